// The content of a chat message: the base class every content derives from, the registry of object
// names, and the typed reader of decoded payloads.
//
// A content class is described by a ZCContentClass: its class name, the object name receivers
// decode by ("ZC:TxtMsg"), its persistent flag (bit 1 stored, 2 counted as unread, 16 status
// message) and how to make one. Contents are plain values used by one thread at a time.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>

#include "platform/foundation/class_registry.h"

class ZCMessageContent;
class ZCUserInfo;
class ZCMentionedInfo;

enum ZCPersistentFlag : uint32_t {
  kZCPersistentNone = 0,
  kZCPersistentStored = 1,
  kZCPersistentCounted = 2,
  kZCPersistentStoredCounted = 3,
  kZCPersistentStatus = 16,
};

struct ZCContentClass {
  std::string className;
  std::string objectName;
  uint32_t persistentFlag = kZCPersistentStoredCounted;
  // False for a class that does not take part in encoding and decoding: the registry hands out
  // plain objects of it.
  bool coding = true;
  std::function<std::shared_ptr<ZCMessageContent>()> make;

  template <class T>
  static ZCContentClass of(std::string className, std::string objectName, uint32_t flag, bool coding = true) {
    return ZCContentClass{std::move(className), std::move(objectName), flag, coding,
                          [] { return std::static_pointer_cast<ZCMessageContent>(std::make_shared<T>()); }};
  }
};

// Declares the class-level description of a content class.
#define ZC_CONTENT_CLASS()                                                     \
 public:                                                                       \
  static const ZCContentClass& contentClass();                                 \
  const ZCContentClass& messageClass() const override { return contentClass(); } \
  static const std::string& getObjectName() { return contentClass().objectName; } \
  static uint32_t persistentFlag() { return contentClass().persistentFlag; }

// Defines it, in the class's source file.
#define ZC_DEFINE_CONTENT_CLASS(Class, objectName, flag)                                \
  const ZCContentClass& Class::contentClass() {                                         \
    static const ZCContentClass c = ZCContentClass::of<Class>(#Class, objectName, flag); \
    return c;                                                                           \
  }

class ZCMessageContent : public tavi::Object {
 public:
  ZCMessageContent();
  ~ZCMessageContent() override;

  // "ZC:UdfMsg", flag 3.
  static const ZCContentClass& contentClass();
  virtual const ZCContentClass& messageClass() const { return contentClass(); }
  static const std::string& getObjectName() { return contentClass().objectName; }
  static uint32_t persistentFlag() { return contentClass().persistentFlag; }

  // The payload: one compact JSON object. The base has none.
  [[nodiscard]] virtual std::optional<std::string> encode();
  // Fills a fresh content from a payload; never throws. The base keeps the data in rawJSONData.
  virtual void decodeWithData(const std::optional<std::string>& data);
  // The line that stands for the message in lists; only contents that answer it.
  virtual bool respondsToConversationDigest() const { return false; }
  virtual std::string conversationDigest() const { return {}; }
  // A new content of the same class with the same values (the send path encodes a copy).
  virtual std::shared_ptr<ZCMessageContent> clone() const;

  // Keyed archiving for the classes that support it.
  virtual bool supportsArchiving() const { return false; }
  virtual void encodeWithCoder(nlohmann::ordered_json& archive) const;
  virtual void initWithCoder(const nlohmann::ordered_json& archive);

  // "user": a JSON object sets a new profile; anything else leaves it unchanged.
  void decodeUserInfo(const nlohmann::ordered_json& value);
  // "mentionedInfo": a JSON object sets new mention data; anything else leaves it unchanged.
  void decodeMentionedInfo(const nlohmann::ordered_json& value);

  std::shared_ptr<ZCUserInfo> senderUserInfo;
  std::shared_ptr<ZCMentionedInfo> mentionedInfo;
  std::optional<std::string> rawJSONData;

 protected:
  // Writes "user" / "mentionedInfo" into `payload` when set.
  void encodeUserInfo(nlohmann::ordered_json& payload) const;
  void encodeMentionedInfo(nlohmann::ordered_json& payload) const;
  // Parses a payload into an object, or nullopt (not JSON, not an object); `error` as parseJson's.
  [[nodiscard]] static std::optional<nlohmann::ordered_json> parseObject(const std::string& data, std::string* error = nullptr);
  // The payload as an object; a payload that is not one is kept whole in rawJSONData and sets nothing.
  [[nodiscard]] std::optional<nlohmann::ordered_json> objectOrKeepRaw(const std::optional<std::string>& data);
};

// Base of status messages (flag 16): sent with transfer type 1, never stored by the sender.
class ZCStatusMessage : public ZCMessageContent {
  ZC_CONTENT_CLASS()
 public:
  std::shared_ptr<ZCMessageContent> clone() const override { return std::make_shared<ZCStatusMessage>(*this); }
};

// "ZC:UnknownMsg". Never registered and never made by the library.
class ZCUnknownMessage : public ZCMessageContent {
  ZC_CONTENT_CLASS()
 public:
  std::shared_ptr<ZCMessageContent> clone() const override { return std::make_shared<ZCUnknownMessage>(*this); }
};

// The process's map from object names to content classes. The first registration of a name wins;
// nothing is removed. Guarded by a lock, so any thread may register and look up.
class ZCMessageMapper {
 public:
  static ZCMessageMapper& sharedMapper();
  ZCMessageMapper(const ZCMessageMapper&) = delete;
  ZCMessageMapper& operator=(const ZCMessageMapper&) = delete;

  [[nodiscard]] bool registerMessageType(const ZCContentClass& contentClass, const std::string& identifier);
  // The object name under which a class of that class name is registered.
  std::optional<std::string> messageTypeIdentifierForClass(const ZCContentClass* contentClass) const;
  std::optional<ZCContentClass> messageClassWithTypeIdenfifier(const std::string& identifier) const;
  // A new content decoded from the payload; nullptr when the name is not registered.
  std::shared_ptr<ZCMessageContent> messageContentWithTypeIdentifier(const std::string& identifier,
                                                                     const std::optional<std::string>& data) const;
  static std::shared_ptr<ZCMessageContent> messageContentWithClass(const ZCContentClass* contentClass,
                                                                   const std::optional<std::string>& data);

 private:
  ZCMessageMapper() = default;
  mutable std::mutex mutex_;
  std::map<std::string, ZCContentClass> messageTypeIdentifierMapping_;
};

// Typed reads of a decoded payload object. Made only over a JSON object; borrows it.
class ZCDictionary {
 public:
  // nullopt unless `value` is a JSON object.
  [[nodiscard]] static std::optional<ZCDictionary> initWithDictionary(const nlohmann::ordered_json& value);

  // A text as it is; an object as its compact JSON text; anything else none.
  std::optional<std::string> stringObjectForKey(const char* key) const;
  // A number (true and false count as 1 and 0), else none.
  const nlohmann::ordered_json* numberObjectForKey(const char* key) const;
  int64_t int64ForKey(const char* key) const;
  double doubleForKey(const char* key) const;
  const nlohmann::ordered_json* objectForKey(const char* key) const;
  const nlohmann::ordered_json& dictionary() const { return *dictionary_; }

 private:
  explicit ZCDictionary(const nlohmann::ordered_json* dictionary) : dictionary_(dictionary) {}
  const nlohmann::ordered_json* dictionary_;
};
