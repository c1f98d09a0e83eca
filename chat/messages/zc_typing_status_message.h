// The typing status of a private conversation ("ZC:TypSts"): a status message (flag 16), neither
// stored nor counted. The service that sends and lists them is ZCTypingStatusService.
#pragma once

#include <optional>
#include <string>

#include "chat/messages/zc_message_content.h"

class ZCTypingStatusMessage : public ZCStatusMessage {
  ZC_CONTENT_CLASS()
 public:
  [[nodiscard]] std::optional<std::string> encode() override;
  void decodeWithData(const std::optional<std::string>& data) override;
  std::shared_ptr<ZCMessageContent> clone() const override { return std::make_shared<ZCTypingStatusMessage>(*this); }

  // Object name of the content being composed ("ZC:TxtMsg", "ZC:VcMsg").
  std::optional<std::string> typingContentType;
  std::optional<std::string> data;
};

// One entry of a reported typing list.
struct ZCUserTypingStatus {
  ZCUserTypingStatus(std::string userId, std::string contentType)
      : userId(std::move(userId)), contentType(std::move(contentType)) {}
  std::string userId;
  std::string contentType;
};
