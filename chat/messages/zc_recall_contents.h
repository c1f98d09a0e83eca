// Taking back a sent message: the command that names the message by its UID ("ZC:RcCmd", not
// stored) and the notice that replaces the recalled content in every store ("ZC:RcNtf", stored, not
// counted). A payload that is not a JSON object is kept whole in rawJSONData and sets no field.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "chat/messages/zc_message_content.h"

class ZCRecallCommandMessage : public ZCMessageContent {
  ZC_CONTENT_CLASS()
 public:
  [[nodiscard]] std::optional<std::string> encode() override;
  void decodeWithData(const std::optional<std::string>& data) override;
  std::shared_ptr<ZCMessageContent> clone() const override { return std::make_shared<ZCRecallCommandMessage>(*this); }

  std::optional<std::string> messageUId;
  std::optional<std::string> extra;
};

class ZCRecallNotificationMessage : public ZCMessageContent {
  ZC_CONTENT_CLASS()
 public:
  // "recallTime" is written only when above 0.
  [[nodiscard]] std::optional<std::string> encode() override;
  void decodeWithData(const std::optional<std::string>& data) override;
  std::shared_ptr<ZCMessageContent> clone() const override {
    return std::make_shared<ZCRecallNotificationMessage>(*this);
  }

  std::optional<std::string> operatorId;
  int64_t recallTime = 0;
  std::optional<std::string> originalObjectName;
};
