// Real-time location sharing between the members of a conversation: start ("ZC:RLStart", stored and
// counted), join ("ZC:RLJoin", status), quit ("ZC:RLQuit", neither stored nor counted), the periodic
// position ("ZC:RL", status) and the local end notice ("ZC:RLEnd", stored and counted).
// Decoding never fails: data that is no JSON object changes nothing; "extra" is taken only as a text
// and "user" only as an object.
#pragma once

#include <optional>
#include <string>

#include "chat/messages/zc_message_content.h"
#include "platform/services/location.h"

// The fields and coding shared by the five contents.
class ZCRealTimeLocationContent {
 public:
  std::optional<std::string> extra;

 protected:
  static std::optional<std::string> encodeWith(ZCMessageContent& content, const std::optional<std::string>& extra,
                                               const tavi::CLLocation* location);
  // Reads "extra" and "user"; and "latitude"/"longitude" into `location` when given.
  static void decodeInto(ZCMessageContent& content, std::optional<std::string>& extra,
                         const std::optional<std::string>& data, std::optional<tavi::CLLocation>* location);
};

#define ZC_RL_CONTENT(Class, Base)                                                                          \
  class Class : public Base, public ZCRealTimeLocationContent {                                             \
    ZC_CONTENT_CLASS()                                                                                      \
   public:                                                                                                  \
    static std::shared_ptr<Class> messageWithExtra(std::optional<std::string> extra) {                      \
      auto message = std::make_shared<Class>();                                                             \
      message->extra = std::move(extra);                                                                    \
      return message;                                                                                       \
    }                                                                                                       \
    std::optional<std::string> encode() override { return encodeWith(*this, extra, nullptr); }              \
    void decodeWithData(const std::optional<std::string>& data) override {                                  \
      decodeInto(*this, extra, data, nullptr);                                                              \
    }                                                                                                       \
    std::shared_ptr<ZCMessageContent> clone() const override { return std::make_shared<Class>(*this); }    \
    ZC_RL_DIGEST                                                                                            \
  };

#define ZC_RL_DIGEST                                                                        \
  bool respondsToConversationDigest() const override { return digest() != nullptr; }       \
  std::string conversationDigest() const override { return digest() ? digest() : ""; }      \
  static const char* digest();

ZC_RL_CONTENT(ZCRealTimeLocationStartMessage, ZCMessageContent)
ZC_RL_CONTENT(ZCRealTimeLocationJoinMessage, ZCStatusMessage)
ZC_RL_CONTENT(ZCRealTimeLocationQuitMessage, ZCMessageContent)
ZC_RL_CONTENT(ZCRealTimeLocationEndMessage, ZCMessageContent)

#undef ZC_RL_DIGEST
#undef ZC_RL_CONTENT

class ZCRealTimeLocationStatusMessage : public ZCStatusMessage, public ZCRealTimeLocationContent {
  ZC_CONTENT_CLASS()
 public:
  static std::shared_ptr<ZCRealTimeLocationStatusMessage> messageWithLocation(const tavi::CLLocation& location);
  // "latitude" and "longitude" always (0 without a location).
  [[nodiscard]] std::optional<std::string> encode() override;
  void decodeWithData(const std::optional<std::string>& data) override;
  std::shared_ptr<ZCMessageContent> clone() const override {
    return std::make_shared<ZCRealTimeLocationStatusMessage>(*this);
  }

  std::optional<tavi::CLLocation> location;
};
