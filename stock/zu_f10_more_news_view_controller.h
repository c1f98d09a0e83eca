// ZUF10MoreNewsViewController: every page of one news list (news, announcements or research) of a
// stock, paged forward: page 1 after id "0" first, then each time the load-more footer starts
// (the list scrolled to its end) the next page after the last item's "id". Pages are appended as
// they come. A row opens the item's text.
//
// The footer hides while the list has no rows. An answer or a failure ends its refreshing, a
// failure also shows the error's text; there is no end of the list, so an empty page leaves the
// footer ready to ask again. Main thread only; make it with makeUI and the nib name of its class,
// call setupStock before it loads.
#pragma once

#include <memory>
#include <string>

#include <nlohmann/json.hpp>

#include "app/zu_base_view_controller.h"
#include "app/zu_custom_refresh.h"
#include "platform/ui/table_view.h"

class VTStock;

class ZUF10MoreNewsViewController : public ZUBaseViewController,
                                    public UITableViewDataSource,
                                    public UITableViewDelegate {
 public:
  static constexpr CGFloat kRowHeight = 75;

  using ZUBaseViewController::ZUBaseViewController;

  void setupStock(std::shared_ptr<VTStock> stock, long newsType);
  std::shared_ptr<VTStock> stock;
  long newsType = 0;
  std::string urlString;
  nlohmann::ordered_json newsList = nlohmann::ordered_json::array();
  long pageNo = 1;
  std::string startId = "0";
  std::weak_ptr<UITableView> tableView;

  // The path and the title of a news type ("" for others).
  static std::string pathForNewsType(long newsType);
  static std::string titleForNewsType(long newsType);

  // The list's load-more footer (made by initViews).
  std::shared_ptr<ZUCustomPushRefreshFooter> refreshFooter() const { return footer_; }

  void initDatas() override;
  void initViews() override;
  void viewWillLayoutSubviews() override;

  long numberOfRowsInSection(UITableView&, long) override;
  UITableViewCellPtr cellForRowAtIndexPath(UITableView& table, const NSIndexPath& indexPath) override;
  std::optional<CGFloat> heightForRowAtIndexPath(UITableView&, const NSIndexPath&) override { return kRowHeight; }
  void didSelectRowAtIndexPath(UITableView&, const NSIndexPath& indexPath) override;

 private:
  void requestNews();
  void endRefreshing();

  std::shared_ptr<ZUCustomPushRefreshFooter> footer_;
};

void registerZUF10MoreNewsViewControllerNib();
