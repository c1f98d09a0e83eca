// ZUConversationTableViewCell: the 70-point row of the chat tab's conversation list and of the
// chat-record search. From its interface file "ZUConversationTableViewCell": the round avatar, the
// name, a one-line digest of the latest message (or the draft, "[草稿]" in red), the time, the unread
// count on a button coloured by the conversation's notification status (red while notifications are
// on, grey while it is set to do-not-disturb) and the subscription mark of a subscribed friend;
// pinned rows are grey.
//
// The notification status is asked of the chat client for every display; its answer may come on any
// thread and colours the button on the main queue only while the cell still shows the conversation
// that asked (a reused cell keeps the colour of its new row). Main thread only otherwise.
#pragma once

#include <memory>
#include <nlohmann/json_fwd.hpp>
#include <string>

#include "chat/kit/zc_conversation_list_view_controller.h"

class UIButton;
class UIImageView;
class UILabel;
class ZCMessageContent;
class ZUUserModel;

class ZUConversationTableViewCell : public ZCConversationBaseCell {
 public:
  static constexpr const char* kNibName = "ZUConversationTableViewCell";
  static constexpr CGFloat kHeight = 70;
  static constexpr const char* kDraftPrefix = "[草稿]";
  static constexpr const char* kNoExtendName = "你的好友";

  using ZCConversationBaseCell::ZCConversationBaseCell;
  // Registers the interface file (idempotent).
  static void registerNib();
  // A new cell from the interface file.
  static std::shared_ptr<ZUConversationTableViewCell> create();

  std::weak_ptr<UIImageView> portraintImageView;
  std::weak_ptr<UILabel> nameLabel;
  std::weak_ptr<UILabel> messageLabel;
  std::weak_ptr<UIView> focusView;
  std::weak_ptr<UILabel> timeLabel;
  std::weak_ptr<UIButton> circleBtn;

  void awakeFromNib() override;
  // Fills the row from a conversation row model whose extend is a ZUUserModel, a ZUGroupModel or none.
  void displayCellWithModel(const std::shared_ptr<ZCConversationModel>& model);
  // Search mode: {"userName" | "groupName", "content", "count", "avatar"}.
  void displayCellWithInfo(const nlohmann::ordered_json& info);
  void customMessageSummaryWithModel(const ZCConversationModel& model);
  // The digest of a latest message content (the empty text for none).
  static std::string messageSummary(const ZCMessageContent* content);
  static std::string userNickName(const ZUUserModel& user);
  // Red (255, 77, 85) while notifications are on, grey 155 while not.
  void updateTipSpotByUnreadNotiStatus(bool notificationsOn);

 private:
  // Bumped by every display: a status answer for an earlier display is dropped.
  uint64_t displayGeneration_ = 0;
};
