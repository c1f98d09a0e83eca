// ZUReceivedNewMatchViewController ("新的Match"): the friend requests the server keeps for the user,
// fetched each time the screen appears. A row's "接受" accepts ("func_friend_action" "1": the sender
// stored as a friend, the acceptance sent, "勾搭成功"), a swipe's "忽视" ignores ("3": the row goes,
// "已忽视"), the avatar opens the sender's trade dynamics, and "清空" clears the list after asking.
// Opening the screen clears the new-match flag "<user id>_NewMatch". Interface file
// "ZUReceivedNewMatchViewController". Main thread.
#pragma once

#include <memory>
#include <nlohmann/json_fwd.hpp>
#include <set>
#include <string>
#include <vector>

#include "app/zu_base_view_controller.h"
#include "platform/ui/table_view.h"

class UIButton;
class UIImageView;
class UILabel;

class ZUNewMatchTableViewCellDelegate {
 public:
  virtual ~ZUNewMatchTableViewCellDelegate() = default;
  virtual void selectedAcceptBtn(long /*row*/, const std::string& /*friendStatus*/) {}
  virtual void tapHeadImageAction(long /*row*/) {}
};

class ZUNewMatchTableViewCell : public UITableViewCell {
 public:
  static constexpr const char* kIdentifier = "ZUNewMatchTableViewCell";
  using UITableViewCell::UITableViewCell;

  std::weak_ptr<UIImageView> headerImageView;
  std::weak_ptr<UILabel> nameLabel;
  std::weak_ptr<UILabel> stockLabel;
  std::weak_ptr<UILabel> profitLabel;
  std::weak_ptr<UIButton> acceptBtn;
  ZUNewMatchTableViewCellDelegate* delegate = nullptr;

  void awakeFromNib() override;
  // Places the button at the row's own right edge and shares the room before it between the
  // stock and the profit, so "+15.58%" shows whole at 320 points.
  void layoutSubviews() override;
  void renderMatchInfo(const nlohmann::ordered_json& record);
  void acceptClick();
  void tapAvatarView();
};

class ZUReceivedNewMatchViewController : public ZUBaseViewController,
                                         public UITableViewDataSource,
                                         public UITableViewDelegate,
                                         public ZUNewMatchTableViewCellDelegate {
 public:
  using Json = nlohmann::ordered_json;
  ZUReceivedNewMatchViewController();
  ~ZUReceivedNewMatchViewController() override;

  std::weak_ptr<UITableView> tableView;
  // "卡片查看" above the rows: opens the card version of this list.
  std::weak_ptr<UIButton> cardsButton;
  const std::vector<Json>& receviedMatchs() const { return receviedMatchs_; }
  std::shared_ptr<UIView> noMessageView();
  bool placeholderShown() const { return noMessageView_ && !noMessageView_->isHidden(); }

  void viewDidLoad() override;
  void viewWillAppear(bool animated) override;
  void requestMatches();
  void addFriendWithRow(long row, const std::string& action);
  void clearoutRecivedMatch();
  void showMatchCards();
  void showWarningNoMessages(bool show);

  void selectedAcceptBtn(long row, const std::string& friendStatus) override;
  void tapHeadImageAction(long row) override;

  long numberOfRowsInSection(UITableView&, long) override;
  UITableViewCellPtr cellForRowAtIndexPath(UITableView& table, const NSIndexPath& indexPath) override;
  std::optional<CGFloat> heightForRowAtIndexPath(UITableView&, const NSIndexPath&) override { return 75; }
  std::optional<CGFloat> heightForHeaderInSection(UITableView&, long) override { return 0.01; }
  std::optional<CGFloat> heightForFooterInSection(UITableView&, long) override { return 0.01; }
  bool respondsToCommitEditingStyle() const override { return true; }
  void commitEditingStyle(UITableView&, UITableViewCellEditingStyle style, const NSIndexPath& indexPath) override;
  std::optional<std::string> titleForDeleteConfirmationButtonForRowAtIndexPath(UITableView&, const NSIndexPath&) override {
    return "忽视";
  }

 private:
  // The person sees the requests waiting: the mark on 新的Match goes.
  void clearNewMatchFlag();

  std::vector<Json> receviedMatchs_;
  // The senders whose request is being answered: another tap or swipe on their row meanwhile sends
  // nothing (as the user id's JSON text).
  std::set<std::string> answering_;
  std::shared_ptr<UIView> noMessageView_;
};

// The names of the friend-request source channels ("1" "Match面对面" … "0" "系统添加"); nothing for
// any other code.
std::optional<std::string> friendSourceWithTag(const std::string& code);

void registerZUReceivedNewMatchViewControllerNib();
