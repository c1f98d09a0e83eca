#include "chat/engine/command.h"

#include <google/protobuf/message.h>

#include <cstring>

#include "chat/engine/client_context.h"
#include "chat/engine/net/channel.h"
#include "chat/engine/net/engine_clock.h"

namespace ZephCloud {

std::string EntryText(const char* entry, size_t size) {
  if (entry == nullptr) return {};
  return std::string(entry, strnlen(entry, size));
}

void CCommand::Start(CCommand* command, CClientContext& context) {
  command->Attach(&context);
  command->Send();
}

void CCommand::Attach(CClientContext* context) {
  if (context == nullptr) return;
  context_ = context;
  userId_ = context->GetUserId();
}

void CCommand::OnData(const uint8_t* bytes, int32_t length) {
  if (bytes == nullptr || length <= 0) return;
  payload_.assign(bytes, bytes + length);
}

void CCommand::OnMessageUId(const char* text) { messageUId_ = text != nullptr ? text : ""; }

void CCommand::OnResult(int32_t status, const char* text) {
  status_ = status;
  if (status == 0) {
    if (text != nullptr && *text != '\0') {
      const int64_t value = std::strtoll(text, nullptr, 10);
      serverTime_ = std::strlen(text) < 11 ? value * 1000 : value;
    }
    if (serverTime_ != 0 && context_ != nullptr) context_->SetClockOffset(NowMilliseconds() - serverTime_);
    Decode();
  }
  // Complete may send a second step whose refusal deletes this command before Complete returns.
  if (Complete()) delete this;
}

void CCommand::Query(const std::string& topic, const std::string& target, const PbMessage* message) {
  const std::string bytes = message != nullptr ? message->SerializeAsString() : std::string();
  CChannel::Query(topic, target, 1, reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), this);
}

void CCommand::Publish(const std::string& topic, const std::string& target, int qos, const PbMessage* message) {
  const std::string bytes = message != nullptr ? message->SerializeAsString() : std::string();
  CChannel::Publish(topic, target, qos, reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), this);
}


bool CCommand::ParsePayloadInto(PbMessage& message) const {
  return message.ParseFromArray(payload_.data(), static_cast<int>(payload_.size()));
}


}  // namespace ZephCloud
