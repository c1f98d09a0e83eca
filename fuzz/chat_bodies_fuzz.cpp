// Chat message bodies: a frame's payload parsed as each message type the engine reads, every field
// read back (nested ones to a bounded depth) and the message written again.
#include <string_view>
#include <vector>

#include <google/protobuf/descriptor.h>
#include <google/protobuf/message.h>

#include "chat.pb.h"
#include "fuzz/fuzz_support.h"

namespace {

using google::protobuf::FieldDescriptor;
using google::protobuf::Message;

void readFields(const Message& message, int depth) {
  const auto* reflection = message.GetReflection();
  std::vector<const FieldDescriptor*> fields;
  reflection->ListFields(message, &fields);
  for (const auto* field : fields) {
    const bool nested = field->cpp_type() == FieldDescriptor::CPPTYPE_MESSAGE;
    const bool text = field->cpp_type() == FieldDescriptor::CPPTYPE_STRING;
    if (field->is_repeated()) {
      const int count = reflection->FieldSize(message, field);
      for (int i = 0; i < count && i < 8; ++i) {
        if (nested && depth < 4) readFields(reflection->GetRepeatedMessage(message, field, i), depth + 1);
        if (text) (void)reflection->GetRepeatedString(message, field, i);  // surviving the call is the check
      }
    } else if (nested && depth < 4) {
      readFields(reflection->GetMessage(message, field), depth + 1);
    } else if (text) {
      (void)reflection->GetString(message, field);  // surviving the call is the check
    }
  }
}

template <class M>
void parseAs(std::string_view payload) {
  M message;
  if (!message.ParseFromArray(payload.data(), static_cast<int>(payload.size()))) return;
  readFields(message, 0);
  (void)message.SerializeAsString();  // surviving the call is the check
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using Parse = void (*)(std::string_view);
  static constexpr Parse kTypes[] = {
      parseAs<zcproto::DownStreamMessage>, parseAs<zcproto::NotifyMsg>,     parseAs<zcproto::UpStreamMessage>,
      parseAs<zcproto::HistoryMessagesO>,  parseAs<zcproto::UserInfo>,      parseAs<zcproto::DownUserExtendO>,
      parseAs<zcproto::ChatroomInfoO>,     parseAs<zcproto::QNupTokenO>,    parseAs<zcproto::ChannelInfoO>,
      parseAs<zcproto::QueryUnpushPeriodO>, parseAs<zcproto::MPFollowO>,    parseAs<zcproto::PullMpO>,
  };
  fuzz::Input input(data, size);
  const Parse parse = kTypes[input.byte() % (sizeof kTypes / sizeof *kTypes)];
  parse(input.rest());
  return 0;
}
