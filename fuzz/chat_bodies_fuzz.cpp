// Chat message bodies: a frame's payload parsed as each message type the engine reads, and its
// fields read by name as the engine reads them.
#include <memory>

#include <google/protobuf/message.h>

#include "chat/engine/pb_env.h"
#include "fuzz/fuzz_support.h"

namespace {

const ZephCloud::CPbEnv& schema() {
  static ZephCloud::CPbEnv* env = [] {
    auto* e = new ZephCloud::CPbEnv;
    (void)e->Register(ZephCloud::DecodeSchemaText(ZephCloud::SchemaText(), ZephCloud::SchemaAlphabet()));
    return e;
  }();
  return *env;
}

void readFields(const ZephCloud::PbMessage& message, int depth) {
  using ZephCloud::CPbEnv;
  static constexpr const char* kNames[] = {"fromUserId", "type", "groupId", "classname", "content", "dataTime",
                                           "status", "msgId", "direction", "time", "chrmId", "sessionId",
                                           "list", "userInfos", "channelId", "name", "token", "data"};
  for (const char* name : kNames) {
    (void)CPbEnv::Has(message, name);
    (void)CPbEnv::GetInt32(message, name);
    (void)CPbEnv::GetInt64(message, name);
    (void)CPbEnv::GetString(message, name);
    const int count = CPbEnv::Count(message, name);
    for (int i = 0; i < count && i < 8; ++i) {
      (void)CPbEnv::GetRepeatedString(message, name, i);
      if (depth < 4) {
        if (const auto* inner = CPbEnv::GetRepeatedMessage(message, name, i)) readFields(*inner, depth + 1);
      }
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static constexpr const char* kTypes[] = {"DownStreamMessage", "NotifyMsg", "UpStreamMessage", "HistoryMessagesO",
                                           "UserInfo", "DownUserExtendO", "ChatroomInfoO", "QNupTokenO",
                                           "ChannelInfoO", "QueryUnpushPeriodO", "MPFollowO", "PullMpO"};
  fuzz::Input input(data, size);
  const char* type = kTypes[input.byte() % (sizeof kTypes / sizeof *kTypes)];
  const std::string_view payload = input.rest();
  if (auto message = schema().Parse(type, payload.data(), payload.size())) {
    readFields(*message, 0);
    (void)ZephCloud::CPbEnv::Serialize(*message);
  }
  return 0;
}
