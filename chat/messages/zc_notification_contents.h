// Machine-made contents: commands (not stored), stored commands, information lines and the notices
// about groups, discussions, contacts and profiles. Each set field is written under its key; a
// payload that is not a JSON object is kept whole in rawJSONData and sets no field.
#pragma once

#include <optional>
#include <string>

#include "chat/messages/zc_message_content.h"

// Does not override the digest methods, so respondsToConversationDigest() stays false and the
// command offers no line for a conversation.
class ZCCommandMessage : public ZCMessageContent {
  ZC_CONTENT_CLASS()
 public:
  static std::shared_ptr<ZCCommandMessage> messageWithName(std::optional<std::string> name,
                                                           std::optional<std::string> data);
  // Builds the text anew on each call from the current fields, so a sender or field changed after
  // creation shows up in the next result.
  [[nodiscard]] std::optional<std::string> encode() override;
  void decodeWithData(const std::optional<std::string>& data) override;
  // Copies through the concrete type, which keeps name and data when the caller holds only a base
  // pointer. A class derived from this one needs its own override, or its added fields would be
  // cut off.
  std::shared_ptr<ZCMessageContent> clone() const override { return std::make_shared<ZCCommandMessage>(*this); }

  std::optional<std::string> name;
  // Always text. A nested value is decoded to its JSON text, so {"data":{"k":[1,2]}} gives
  // {"k":[1,2]}; encoding it again writes a quoted string, not an object.
  std::optional<std::string> data;
};

// Shares its fields with ZCCommandMessage but not its type: a cast to that class fails, and a
// change to the common payload has to be made in both.
class ZCCommandNotificationMessage : public ZCMessageContent {
  ZC_CONTENT_CLASS()
 public:
  static std::shared_ptr<ZCCommandNotificationMessage> notificationWithName(std::optional<std::string> name,
                                                                            std::optional<std::string> data);
  [[nodiscard]] std::optional<std::string> encode() override;
  void decodeWithData(const std::optional<std::string>& data) override;
  std::shared_ptr<ZCMessageContent> clone() const override {
    return std::make_shared<ZCCommandNotificationMessage>(*this);
  }

  std::optional<std::string> name;
  std::optional<std::string> data;
};

class ZCInformationNotificationMessage : public ZCMessageContent {
  ZC_CONTENT_CLASS()
 public:
  static std::shared_ptr<ZCInformationNotificationMessage> notificationWithMessage(std::optional<std::string> message,
                                                                                   std::optional<std::string> extra);
  [[nodiscard]] std::optional<std::string> encode() override;
  void decodeWithData(const std::optional<std::string>& data) override;
  // Goes with conversationDigest() below: this announces that a digest exists, the other supplies
  // it, so the two should be overridden together.
  bool respondsToConversationDigest() const override { return true; }
  // An unset message gives an empty digest, the same as a message set to "".
  std::string conversationDigest() const override { return message.value_or(""); }
  std::shared_ptr<ZCMessageContent> clone() const override {
    return std::make_shared<ZCInformationNotificationMessage>(*this);
  }

  std::optional<std::string> message;
  std::optional<std::string> extra;
};

// Five independent optional texts. The operation is carried as given and not checked against a
// list, so unknown operations survive decoding and encoding.
class ZCGroupNotificationMessage : public ZCMessageContent {
  ZC_CONTENT_CLASS()
 public:
  // All five parameters have the same type, so the compiler accepts swapped arguments; keep to
  // operation, operator, data, message, extra.
  static std::shared_ptr<ZCGroupNotificationMessage> notificationWithOperation(
      std::optional<std::string> operation, std::optional<std::string> operatorUserId,
      std::optional<std::string> data, std::optional<std::string> message, std::optional<std::string> extra);
  [[nodiscard]] std::optional<std::string> encode() override;
  void decodeWithData(const std::optional<std::string>& data) override;
  std::shared_ptr<ZCMessageContent> clone() const override { return std::make_shared<ZCGroupNotificationMessage>(*this); }

  std::optional<std::string> operation;
  std::optional<std::string> operatorUserId;
  std::optional<std::string> data;
  std::optional<std::string> message;
  std::optional<std::string> extra;
};

// Unlike the other notices, its kind is a number, and the meaning of extension depends on it, so
// read type before interpreting the text.
class ZCDiscussionNotificationMessage : public ZCMessageContent {
  ZC_CONTENT_CLASS()
 public:
  // An operator or extension not given becomes the empty text.
  static std::shared_ptr<ZCDiscussionNotificationMessage> notificationWithType(int64_t type,
                                                                               std::optional<std::string> operatorId,
                                                                               std::optional<std::string> extension);
  [[nodiscard]] std::optional<std::string> encode() override;
  void decodeWithData(const std::optional<std::string>& data) override;
  std::shared_ptr<ZCMessageContent> clone() const override {
    return std::make_shared<ZCDiscussionNotificationMessage>(*this);
  }
  // True only makes sense with both coder overrides below, which must agree on their keys.
  bool supportsArchiving() const override { return true; }
  void encodeWithCoder(nlohmann::ordered_json& archive) const override;
  // Fills this existing object instead of making a new one, and returns nothing; an archive that
  // gives no dictionary changes no field.
  void initWithCoder(const nlohmann::ordered_json& archive) override;

  // 1 invited (extension: the ids), 2 quit, 3 renamed (the name), 4 removed (the ids),
  // 5 invitation setting ("1" closed).
  int64_t type = 0;
  // Unset in a default-made object, but "" after notificationWithType without an operator.
  // encode() omits the first and writes the second.
  std::optional<std::string> operatorId;
  std::optional<std::string> extension;
};

// An archive holds the five fields and nothing more, so neither the sender nor a payload kept raw
// comes back from it.
class ZCContactNotificationMessage : public ZCMessageContent {
  ZC_CONTENT_CLASS()
 public:
  static std::shared_ptr<ZCContactNotificationMessage> notificationWithOperation(
      std::optional<std::string> operation, std::optional<std::string> sourceUserId,
      std::optional<std::string> targetUserId, std::optional<std::string> message, std::optional<std::string> extra);
  [[nodiscard]] std::optional<std::string> encode() override;
  void decodeWithData(const std::optional<std::string>& data) override;
  std::shared_ptr<ZCMessageContent> clone() const override {
    return std::make_shared<ZCContactNotificationMessage>(*this);
  }
  bool supportsArchiving() const override { return true; }
  void encodeWithCoder(nlohmann::ordered_json& archive) const override;
  void initWithCoder(const nlohmann::ordered_json& archive) override;

  std::optional<std::string> operation;
  std::optional<std::string> sourceUserId;
  std::optional<std::string> targetUserId;
  std::optional<std::string> message;
  std::optional<std::string> extra;
};

// Has no archive overrides, so its fields travel through the payload only.
class ZCProfileNotificationMessage : public ZCMessageContent {
  ZC_CONTENT_CLASS()
 public:
  static std::shared_ptr<ZCProfileNotificationMessage> notificationWithOperation(std::optional<std::string> operation,
                                                                                 std::optional<std::string> data,
                                                                                 std::optional<std::string> extra);
  // Never writes the sender's profile.
  [[nodiscard]] std::optional<std::string> encode() override;
  // Does read "user" into the sender, so the round trip is one-sided:
  // {"operation":"o","user":{"id":"u9"}} encodes again as {"operation":"o"}.
  void decodeWithData(const std::optional<std::string>& data) override;
  std::shared_ptr<ZCMessageContent> clone() const override {
    return std::make_shared<ZCProfileNotificationMessage>(*this);
  }

  std::optional<std::string> operation;
  std::optional<std::string> data;
  std::optional<std::string> extra;
};
