// ZUMultiMessageViewController ("消息列表"): every text message of one chat that holds the searched
// text, oldest first, each row with the chat's name and avatar. A tap opens the chat with its
// history reaching back exactly to the tapped message. Pushed by the chat tab's search. Main thread
// only.
#pragma once

#include <cstdint>
#include <memory>
#include <nlohmann/json_fwd.hpp>
#include <string>

#include "app/zu_base_view_controller.h"
#include "platform/ui/table_view.h"

class ZUConversationViewController;

class ZUMultiMessageViewController : public ZUBaseViewController,
                                     public UITableViewDataSource,
                                     public UITableViewDelegate {
 public:
  static constexpr const char* kTitle = "消息列表";

  using ZUBaseViewController::ZUBaseViewController;

  // ---- Set by the opener before the push
  std::string conversationId;
  uint64_t conversationType = 1;
  // The search text.
  std::string content;
  // The chosen hit record: names the chat and gives its avatar.
  void setOwnerInfo(const nlohmann::ordered_json& info);
  const nlohmann::ordered_json& ownerInfo() const;

  // {"id": local id as text, "content"} of each matching message.
  const nlohmann::ordered_json& messages() const;
  std::shared_ptr<UITableView> tableView;

  void viewDidLoad() override;
  void fetchMessages();

  // A conversation screen of the chat whose loaded history starts at the message and runs to the
  // newest one.
  static std::shared_ptr<ZUConversationViewController> conversationFromMessage(uint64_t conversationType,
                                                                              const std::string& targetId,
                                                                              int64_t messageId);

  long numberOfRowsInSection(UITableView&, long section) override;
  UITableViewCellPtr cellForRowAtIndexPath(UITableView& table, const NSIndexPath& indexPath) override;
  std::optional<CGFloat> heightForRowAtIndexPath(UITableView&, const NSIndexPath&) override;
  void didSelectRowAtIndexPath(UITableView& table, const NSIndexPath& indexPath) override;

 private:
  std::shared_ptr<const nlohmann::ordered_json> ownerInfo_;
  std::shared_ptr<const nlohmann::ordered_json> messages_;
};
