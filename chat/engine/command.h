// CCommand: one request of the engine to the chat server. The client context makes it, attaches it
// (Start) and sends it; from then on the command lives on its answer path only: the channel answers it
// through ICallback (OnData, OnMessageUId, then OnResult exactly once), OnResult decodes a success and
// completes, and the command deletes itself when Complete says it is done. Nothing else holds it.
//
// Threads: Send runs on the starting thread; the answer calls run on the channel's network thread
// (the engine thread while the client context runs), or inside Send on the starting thread when the
// channel refuses the request (30001, 30002). Because the answer may run before the channel call
// returns, Send never touches the command after handing it over. What an answer tells the pull state
// goes through the context, which hands it to the engine thread when the answer runs elsewhere. A
// command holds no lock; listeners are called from Decode or Complete with no engine lock held.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "chat/engine/net/icallback.h"

namespace google::protobuf {
class Message;
}  // namespace google::protobuf

namespace ZephCloud {

class CClientContext;
// The protocol bodies are the generated types of proto/chat.proto.
using PbMessage = google::protobuf::Message;

class CCommand : public ICallback {
 public:
  ~CCommand() override = default;
  CCommand(const CCommand&) = delete;
  CCommand& operator=(const CCommand&) = delete;

  // Takes ownership of `command` (made with new): attaches it to `context` and sends it. After this
  // call the caller must not touch the command; it may already be answered and gone.
  static void Start(CCommand* command, CClientContext& context);

  void OnData(const uint8_t* bytes, int32_t length) override;
  // Status 0: a time text shorter than 11 characters is seconds, a longer one milliseconds; a time
  // other than 0 updates the context's clock offset; then Decode. Always Complete last.
  void OnResult(int32_t status, const char* text) override;
  void OnMessageUId(const char* text) override;

  virtual void Attach(CClientContext* context);
  virtual void Send() = 0;
  // Success only, before Complete.
  virtual void Decode() = 0;
  // Answers (or goes on with a second step). True when the command is finished and may be deleted.
  virtual bool Complete() = 0;

  int32_t Status() const { return status_; }
  int64_t ServerTime() const { return serverTime_; }

 protected:
  CCommand() = default;

  // Serialises `message` (null: no payload at all) and hands it to the channel as a QUERY with qos 1.
  void Query(const std::string& topic, const std::string& target, const PbMessage* message);
  void Publish(const std::string& topic, const std::string& target, int qos, const PbMessage* message);
  // The answer parsed into a message of a generated type; an answer without payload leaves it
  // empty. False when the bytes do not parse.
  [[nodiscard]] bool ParsePayloadInto(PbMessage& message) const;
  bool HasPayload() const { return !payload_.empty(); }

  std::vector<uint8_t> payload_;
  int64_t serverTime_ = 0;
  int32_t status_ = 0;
  CClientContext* context_ = nullptr;
  std::string userId_;
  std::string messageUId_;
};

// Conversation types of the protocol.
enum ConversationType : int32_t {
  kPrivate = 1,
  kDiscussion = 2,
  kGroup = 3,
  kChatroom = 4,
  kCustomerService = 5,
  kSystem = 6,
  kAppPublicService = 7,
  kPublicService = 8,
};

// The text of a fixed-size id entry (NUL-terminated within `size` bytes).
std::string EntryText(const char* entry, size_t size);

}  // namespace ZephCloud
