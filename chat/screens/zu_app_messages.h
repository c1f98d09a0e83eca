// The application's own chat contents that matching sends: the friend-accepted greeting. Its wire
// form is shared with every other client of the chat service.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "chat/messages/zc_message_content.h"

// "ZU:AgreeReq": the greeting sent when a friend request is accepted; it names the one who accepted.
// Stored and counted as unread. Payload: {"friendId", "friendName", "friendAvatar", "message"}
// (absent fields left out) and the sender's "user".
class ZUAcceptMessage : public ZCMessageContent {
  ZC_CONTENT_CLASS()
 public:
  static constexpr const char* kGreeting = "我们已经是好塔维了，可以看对方的持仓动态啦~";
  ZUAcceptMessage() = default;
  // Also sets the greeting.
  ZUAcceptMessage(std::string friendId, std::string friendName, std::string friendAvatar);
  static std::string getMessageName() { return kGreeting; }

  std::optional<std::string> encode() override;
  void decodeWithData(const std::optional<std::string>& data) override;
  std::shared_ptr<ZCMessageContent> clone() const override { return std::make_shared<ZUAcceptMessage>(*this); }

  std::optional<std::string> friendId;      // "friendId"
  std::optional<std::string> friendName;    // "friendName"
  std::optional<std::string> friendAvatar;  // "friendAvatar"
  std::optional<std::string> message;       // "message"
};
