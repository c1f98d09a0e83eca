// ZUFriendOrderViewController: the A-Z friend picker a chat sends a friend card from. It lists every
// stored user (the official account included) by remark; "取消" closes it, and a tap reports the user
// to the delegate and closes it (without a delegate a tap does nothing). Presented inside a
// navigation controller. Main thread only.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "app/zu_base_view_controller.h"
#include "friends/friends_routes.h"
#include "platform/ui/table_view.h"

class ZUUserModel;
class ZUFriendOrderViewController;


class ZUFriendOrderViewController : public ZUBaseViewController,
                                    public ZUFriendOrderScreen,
                                    public UITableViewDataSource,
                                    public UITableViewDelegate {
 public:
  using ZUBaseViewController::ZUBaseViewController;
  static constexpr const char* kClassName = "ZUFriendOrderViewController";

  void setDelegate(std::weak_ptr<ZUFriendOrderViewControllerDelegate> delegate) override { delegate_ = std::move(delegate); }
  std::shared_ptr<UITableView> tableView;
  const std::vector<std::vector<std::shared_ptr<ZUUserModel>>>& sectionArray() const { return sectionArray_; }
  const std::vector<std::string>& indexTitles() const { return indexTitles_; }

  void initDatas() override;
  void initViews() override;
  void cancel();

  long numberOfSectionsInTableView(UITableView&) override { return static_cast<long>(sectionArray_.size()); }
  long numberOfRowsInSection(UITableView&, long section) override;
  UITableViewCellPtr cellForRowAtIndexPath(UITableView& table, const NSIndexPath& indexPath) override;
  std::vector<std::string> sectionIndexTitlesForTableView(UITableView&) override { return indexTitles_; }
  long sectionForSectionIndexTitle(UITableView&, const std::string&, long index) override { return index; }
  std::optional<CGFloat> heightForRowAtIndexPath(UITableView&, const NSIndexPath&) override { return 52; }
  std::optional<CGFloat> heightForHeaderInSection(UITableView&, long) override { return 20; }
  std::shared_ptr<UIView> viewForHeaderInSection(UITableView& table, long section) override;
  void willDisplayCell(UITableView&, const UITableViewCellPtr& cell, const NSIndexPath& indexPath) override;
  void didSelectRowAtIndexPath(UITableView&, const NSIndexPath& indexPath) override;

 private:
  std::vector<std::shared_ptr<ZUUserModel>> friends_;
  bool friendsRead_ = false;
  std::vector<std::vector<std::shared_ptr<ZUUserModel>>> sectionArray_;
  std::vector<std::string> indexTitles_;
  std::weak_ptr<ZUFriendOrderViewControllerDelegate> delegate_;
};

void registerFriendOrderNib();
