// ZCConversationListViewController: the chat views' list of conversations, newest first with the
// pinned ones on top, in a plain table. Screens of the application derive from it and answer its
// hooks.
//
// What the list does by itself:
//   - refreshConversationTableViewIfNeeded reads the stored conversations of the displayed types
//     off the main thread, hands them to willReloadTableData there (the screen may change, drop or
//     add rows and mark rows as its own kind, ZC_CONVERSATION_MODEL_TYPE_CUSTOMIZATION), then shows
//     the result on the main queue, with the empty view when there are no rows and the unread hook.
//     It runs when the view loads, when a message arrives (unless didReceiveMessageNotification is
//     answered: then that hook runs instead, on the receive queue) and when the screen calls it.
//   - refreshConversationTableViewWithConversationModel replaces (or puts on top) one row.
//   - A person's swipe offers "删除": the conversation leaves the stored list (its messages stay),
//     the row goes, then didDeleteConversationCell and the unread hook run.
//   - With isShowNetworkIndicatorView, a bar "当前网络不可用…" stands over the table while the chat
//     client is not connected, but for one signed out on purpose; with showConnectingStatusOnNavigatorBar
//     the title reads "连接中..." while it connects.
// Normal rows use the kit's ZCConversationCell (ZCConversationBaseCell is the base of row cells,
// with the row model); customised rows get their cell and height from the screen
// (rcConversationListTableView…). A tap on any row goes to onSelectedTableRow.
//
// Main thread only, except the hooks said to run elsewhere.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "chat/kit/zc_kit_models.h"
#include "platform/foundation/notification_center.h"
#include "platform/ui/table_view.h"
#include "platform/ui/view_controller.h"

class UIImageView;
class UILabel;
namespace tavi {
class SerialQueue;
}

// Base of every conversation row: the row model and its time text.
class ZCConversationBaseCell : public UITableViewCell {
 public:
  using UITableViewCell::UITableViewCell;
  virtual void setDataModel(const std::shared_ptr<ZCConversationModel>& model) { model_ = model; }
  std::shared_ptr<ZCConversationModel> model() const { return model_; }

 protected:
  std::shared_ptr<ZCConversationModel> model_;
};

// The kit's own row: portrait, title (the profile's name), the latest message's digest, its time
// and the unread count.
class ZCConversationCell : public ZCConversationBaseCell {
 public:
  static constexpr CGFloat kHeight = 66;
  ZCConversationCell() : ZCConversationBaseCell(UITableViewCellStyle::Default, "ZCConversationCell") {}
  void didInit() override;
  void setDataModel(const std::shared_ptr<ZCConversationModel>& model) override;

  std::shared_ptr<UIImageView> headerImageView;
  std::shared_ptr<UILabel> conversationTitle;
  std::shared_ptr<UILabel> messageContentLabel;
  std::shared_ptr<UILabel> messageCreatedTimeLabel;
  std::shared_ptr<UILabel> bubbleTipLabel;

 private:
  void showProfile();
};

class ZCConversationListViewController : public UIViewController,
                                         public UITableViewDataSource,
                                         public UITableViewDelegate {
 public:
  ZCConversationListViewController() = default;
  ~ZCConversationListViewController() override;

  // The conversation types listed (1 private, 3 group by default).
  std::vector<uint64_t> displayConversationTypeArray{1, 3};
  bool isShowNetworkIndicatorView = true;
  bool showConnectingStatusOnNavigatorBar = false;

  std::shared_ptr<UITableView> conversationListTableView;
  std::vector<std::shared_ptr<ZCConversationModel>> conversationListDataSource;
  // Shown over the table when there are no rows; the screen may move it or put another in place.
  std::shared_ptr<UIView> emptyConversationView;
  std::shared_ptr<UIView> networkIndicatorView;

  void refreshConversationTableViewIfNeeded();
  // Where reloads read the conversations: the kit's store queue (ZCKitStoreQueue), after any read
  // mark a closing conversation screen queued.
  static tavi::SerialQueue& refreshQueue();
  void refreshConversationTableViewWithConversationModel(const std::shared_ptr<ZCConversationModel>& model);
  // Reloads done since the view loaded (tests).
  int reloadCount() const { return reloads_; }

  // ---- Hooks
  // The rows about to show, on the reload queue (not the main thread): change and return them.
  virtual std::vector<std::shared_ptr<ZCConversationModel>> willReloadTableData(
      std::vector<std::shared_ptr<ZCConversationModel>> dataSource) {
    return dataSource;
  }
  // The same rows on the main thread, just before they show: where a screen checks them against
  // what lives on the main thread (its per-user store).
  virtual std::vector<std::shared_ptr<ZCConversationModel>> willApplyTableData(
      std::vector<std::shared_ptr<ZCConversationModel>> dataSource) {
    return dataSource;
  }
  virtual std::shared_ptr<ZCConversationBaseCell> rcConversationListTableViewCellForRowAtIndexPath(UITableView&,
                                                                                                 const NSIndexPath&) {
    return nullptr;
  }
  virtual CGFloat rcConversationListTableViewHeightForRowAtIndexPath(UITableView&, const NSIndexPath&) {
    return ZCConversationCell::kHeight;
  }
  virtual void onSelectedTableRow(ZCConversationModelType /*kind*/, const std::shared_ptr<ZCConversationModel>& /*model*/,
                                  const NSIndexPath& /*indexPath*/) {}
  virtual void didDeleteConversationCell(const std::shared_ptr<ZCConversationModel>& /*model*/) {}
  // True when the screen handles received messages itself (the kit then does not reload); called
  // on the receive queue with the message and {"left"}.
  virtual bool respondsToDidReceiveMessageNotification() const { return false; }
  virtual void didReceiveMessageNotification(const tavi::Notification& /*notification*/) {}
  // After every reload and deletion, on the main thread.
  virtual void notifyUpdateUnreadMessageCount() {}
  virtual void willDisplayConversationTableCell(const UITableViewCellPtr& /*cell*/, const NSIndexPath& /*indexPath*/) {}

  // ---- Life cycle and the table's questions
  void viewDidLoad() override;
  void viewDidLayoutSubviews() override;
  long numberOfRowsInSection(UITableView&, long section) override;
  UITableViewCellPtr cellForRowAtIndexPath(UITableView&, const NSIndexPath&) override;
  std::optional<CGFloat> heightForRowAtIndexPath(UITableView&, const NSIndexPath&) override;
  void didSelectRowAtIndexPath(UITableView&, const NSIndexPath&) override;
  bool respondsToCommitEditingStyle() const override { return true; }
  void commitEditingStyle(UITableView&, UITableViewCellEditingStyle, const NSIndexPath&) override;
  std::optional<std::string> titleForDeleteConfirmationButtonForRowAtIndexPath(UITableView&, const NSIndexPath&) override;
  void willDisplayCell(UITableView&, const UITableViewCellPtr&, const NSIndexPath&) override;

 private:
  void applyRows(std::vector<std::shared_ptr<ZCConversationModel>> rows);
  void updateEmptyView();
  void connectionStatusChanged(int64_t status);
  std::vector<tavi::NotificationCenter::Token> observers_;
  int reloads_ = 0;
  uint64_t reloadGeneration_ = 0;
  bool connected_ = false;  // the last status seen
};
