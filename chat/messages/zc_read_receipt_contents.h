// Read information that travels between chat clients: the read position of a conversation
// ("ZC:ReadNtf"), a request for receipts on one message ("ZC:RRReqMsg"), the answer to such requests
// ("ZC:RRRspMsg") and the read position passed to the user's own other devices ("ZC:SRSMsg").
// None of them is stored or counted (flag 0); each set field is written under its key, and a payload
// that is not a JSON object is kept whole in rawJSONData and sets no field.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "chat/messages/zc_message_content.h"

class ZCReadReceiptMessage : public ZCMessageContent {
  ZC_CONTENT_CLASS()
 public:
  // Type 1 (the conversation is read up to the time).
  static std::shared_ptr<ZCReadReceiptMessage> notificationWithLastMessageSendTime(int64_t time);
  [[nodiscard]] std::optional<std::string> encode() override;
  void decodeWithData(const std::optional<std::string>& data) override;
  std::shared_ptr<ZCMessageContent> clone() const override { return std::make_shared<ZCReadReceiptMessage>(*this); }

  int64_t lastMessageSendTime = 0;
  std::optional<std::string> messageUId;
  // Called unsigned, but written and read as a signed 32-bit number on the wire.
  uint64_t type = 0;
};

class ZCReadReceiptRequestMessage : public ZCMessageContent {
  ZC_CONTENT_CLASS()
 public:
  [[nodiscard]] std::optional<std::string> encode() override;
  void decodeWithData(const std::optional<std::string>& data) override;
  std::shared_ptr<ZCMessageContent> clone() const override {
    return std::make_shared<ZCReadReceiptRequestMessage>(*this);
  }

  std::optional<std::string> messageUId;
};

class ZCReadReceiptResponseMessage : public ZCMessageContent {
  ZC_CONTENT_CLASS()
 public:
  using ReceiptMap = std::map<std::string, std::vector<std::string>>;
  [[nodiscard]] std::optional<std::string> encode() override;
  // Keeps, of the parsed object, the members whose values are arrays, and of those the texts.
  void decodeWithData(const std::optional<std::string>& data) override;
  std::shared_ptr<ZCMessageContent> clone() const override {
    return std::make_shared<ZCReadReceiptResponseMessage>(*this);
  }

  // Sender of the read messages -> UIDs of their messages that were read.
  std::optional<ReceiptMap> receiptMessageDic;
};

class ZCSyncReadStatusMessage : public ZCMessageContent {
  ZC_CONTENT_CLASS()
 public:
  static std::shared_ptr<ZCSyncReadStatusMessage> notificationWithLastMessageSendTime(int64_t time);
  [[nodiscard]] std::optional<std::string> encode() override;
  void decodeWithData(const std::optional<std::string>& data) override;
  std::shared_ptr<ZCMessageContent> clone() const override { return std::make_shared<ZCSyncReadStatusMessage>(*this); }

  int64_t lastMessageSendTime = 0;
};
