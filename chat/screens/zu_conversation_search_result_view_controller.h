// ZUConversationSearchResultViewController: the results of the chat tab's search over friends and
// chat records, shown by the conversation list's search controller. Sections, each only when it has
// something: "联系人" (friends whose remark holds the text), "群聊" (group chats with matching text
// messages), "聊天记录" (one-to-one chats with matching text messages). A chat row shows the found
// text, or "%d条记录" when several messages match.
//
// refreshResultWithSearchText empties the list at once, reads the chat store off the main thread,
// then on the main thread joins the finds with the per-user store and shows them; the finds of an
// earlier text that arrive after a later one was asked for are dropped, so the list always shows
// the latest text's. A tap tells the delegate what was chosen and its kind. Main thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <nlohmann/json_fwd.hpp>
#include <string>
#include <vector>

#include "app/zu_base_view_controller.h"
#include "platform/ui/table_view.h"

class ZUUserModel;
class ZUConversationSearchResultViewController;

// One row: a friend, or a chat's hit record (ZUMessageFilterManager::formInfoWithMessages).
struct ZUConversationSearchItem {
  std::shared_ptr<ZUUserModel> user;
  std::shared_ptr<const nlohmann::ordered_json> info;
  // What a tap means: 0 a friend, 1 a chat with one matching message, 2 a chat with several.
  long type() const;
};

class ZUConversationSearchResultDelegate {
 public:
  virtual ~ZUConversationSearchResultDelegate() = default;
  virtual void searchResultControllerDidSelectedWithInfo(ZUConversationSearchResultViewController& controller,
                                                         const ZUConversationSearchItem& item, long type) = 0;
};

class ZUConversationSearchResultViewController : public ZUBaseViewController,
                                                 public UITableViewDataSource,
                                                 public UITableViewDelegate {
 public:
  static constexpr const char* kFriendsTitle = "联系人";
  static constexpr const char* kPrivateTitle = "聊天记录";
  static constexpr const char* kGroupTitle = "群聊";
  static constexpr CGFloat kFriendRowHeight = 52;

  using ZUBaseViewController::ZUBaseViewController;
  static std::shared_ptr<ZUConversationSearchResultViewController> createInstance();

  std::weak_ptr<ZUConversationSearchResultDelegate> delegate;
  void setDelegate(std::weak_ptr<ZUConversationSearchResultDelegate> value) { delegate = std::move(value); }
  // The last text searched.
  std::string searchText;
  // The sections shown.
  std::vector<std::vector<ZUConversationSearchItem>> displayedResults;
  std::shared_ptr<UITableView> tableView();

  // An empty text changes nothing.
  void refreshResultWithSearchText(const std::string& text);
  // The title of a section (by its first item).
  std::string titleForSection(long section) const;

  void viewDidLoad() override;
  long numberOfSectionsInTableView(UITableView&) override { return static_cast<long>(displayedResults.size()); }
  long numberOfRowsInSection(UITableView&, long section) override;
  UITableViewCellPtr cellForRowAtIndexPath(UITableView& table, const NSIndexPath& indexPath) override;
  std::optional<CGFloat> heightForRowAtIndexPath(UITableView&, const NSIndexPath& indexPath) override;
  std::optional<CGFloat> heightForHeaderInSection(UITableView&, long section) override { return section == 0 ? 20 : 22; }
  std::shared_ptr<UIView> viewForHeaderInSection(UITableView& table, long section) override;
  void didSelectRowAtIndexPath(UITableView& table, const NSIndexPath& indexPath) override;

 private:
  const ZUConversationSearchItem* itemAt(const NSIndexPath& indexPath) const;

  std::shared_ptr<UITableView> tableView_;
  // Bumped by every refresh: finds of an earlier one are dropped.
  uint64_t generation_ = 0;
};
