/*
 * Builds protobuf messages from a schema supplied at run time and reads and writes their fields by
 * name through reflection. Register fills a descriptor pool, New turns a descriptor from that pool
 * into an empty message, and Parse fills one made by New. The static accessors need no
 * environment, only the message, whose own descriptor resolves the names. The schema text
 * functions at the end turn a serialized descriptor set into text and back, so decoding SchemaText
 * with SchemaAlphabet gives bytes that Register takes.
 */
#include "chat/engine/pb_env.h"

#include <google/protobuf/descriptor.h>
#include <google/protobuf/descriptor.pb.h>
#include <google/protobuf/dynamic_message.h>
#include <google/protobuf/message.h>

#include "chat.pb.h"

namespace ZephCloud {

namespace gp = google::protobuf;

// The factory keeps a pointer to the pool, so the pool is declared first and destroyed last.
// Messages from New rest on both and must be destroyed before the environment.
struct CPbEnv::Impl {
  gp::DescriptorPool pool;
  gp::DynamicMessageFactory factory{&pool};
  std::string package;
};

CPbEnv::CPbEnv() : impl_(std::make_unique<Impl>()) {}
// Defined here because destroying the unique_ptr needs the complete Impl, which the header only
// declares.
CPbEnv::~CPbEnv() = default;

bool CPbEnv::Register(std::string_view descriptorSet) {
  gp::FileDescriptorSet set;
  if (!set.ParseFromArray(descriptorSet.data(), static_cast<int>(descriptorSet.size()))) {
    lastError_ = "descriptor set does not parse";
    return false;
  }
  // Files must come after the ones they import, since BuildFile resolves imports from what the
  // pool already holds. When one fails, those built before it stay registered.
  for (const gp::FileDescriptorProto& file : set.file()) {
    if (impl_->pool.BuildFile(file) == nullptr) {
      lastError_ = "cannot build " + file.name();
      return false;
    }
    // The first non-empty package wins and becomes the prefix New tries; types of other packages
    // need their full name.
    if (impl_->package.empty()) impl_->package = file.package();
  }
  return true;
}

std::unique_ptr<PbMessage> CPbEnv::New(std::string_view type) const {
  // The name is tried as given, then with the package in front: with package "p", "T" is looked up
  // as "T" and then as "p.T".
  const gp::Descriptor* descriptor = impl_->pool.FindMessageTypeByName(std::string(type));
  if (descriptor == nullptr && !impl_->package.empty()) {
    descriptor = impl_->pool.FindMessageTypeByName(impl_->package + "." + std::string(type));
  }
  if (descriptor == nullptr) return nullptr;
  // The factory owns the prototype; the caller owns only the fresh copy that New() makes from it.
  const PbMessage* prototype = impl_->factory.GetPrototype(descriptor);
  return prototype == nullptr ? nullptr : std::unique_ptr<PbMessage>(prototype->New());
}

std::unique_ptr<PbMessage> CPbEnv::Parse(std::string_view type, const void* bytes, size_t length) const {
  std::unique_ptr<PbMessage> message = New(type);
  if (!message || !message->ParseFromArray(bytes, static_cast<int>(length))) return nullptr;
  return message;
}

namespace {

// Reflection aborts the process when an accessor does not fit the field, so type and repeatedness
// are checked here and a mismatch looks like a missing field. Names are matched exactly, including
// case. The type is the C++ one: STRING covers both string and bytes fields, while an enum field
// does not pass as INT32.
const gp::FieldDescriptor* Field(const PbMessage& message, std::string_view name, gp::FieldDescriptor::CppType type,
                                 bool repeated) {
  const gp::FieldDescriptor* field = message.GetDescriptor()->FindFieldByName(std::string(name));
  if (field == nullptr || field->cpp_type() != type || field->is_repeated() != repeated) return nullptr;
  return field;
}

}  // namespace

bool CPbEnv::SetInt32(PbMessage& message, std::string_view field, int32_t value) {
  const auto* f = Field(message, field, gp::FieldDescriptor::CPPTYPE_INT32, false);
  if (f == nullptr) return false;
  message.GetReflection()->SetInt32(&message, f, value);
  return true;
}

bool CPbEnv::SetInt64(PbMessage& message, std::string_view field, int64_t value) {
  const auto* f = Field(message, field, gp::FieldDescriptor::CPPTYPE_INT64, false);
  if (f == nullptr) return false;
  message.GetReflection()->SetInt64(&message, f, value);
  return true;
}

bool CPbEnv::SetString(PbMessage& message, std::string_view field, std::string_view value) {
  const auto* f = Field(message, field, gp::FieldDescriptor::CPPTYPE_STRING, false);
  if (f == nullptr) return false;
  message.GetReflection()->SetString(&message, f, std::string(value));
  return true;
}

bool CPbEnv::AddString(PbMessage& message, std::string_view field, std::string_view value) {
  const auto* f = Field(message, field, gp::FieldDescriptor::CPPTYPE_STRING, true);
  if (f == nullptr) return false;
  message.GetReflection()->AddString(&message, f, std::string(value));
  return true;
}

PbMessage* CPbEnv::AddMessage(PbMessage& message, std::string_view field) {
  const auto* f = Field(message, field, gp::FieldDescriptor::CPPTYPE_MESSAGE, true);
  // The parent message owns the new entry; the caller fills it in place and must not delete it.
  return f == nullptr ? nullptr : message.GetReflection()->AddMessage(&message, f);
}

bool CPbEnv::Has(const PbMessage& message, std::string_view field) {
  const gp::FieldDescriptor* f = message.GetDescriptor()->FindFieldByName(std::string(field));
  if (f == nullptr) return false;
  // HasField may not be called on a repeated field, so presence there means at least one entry.
  if (f->is_repeated()) return message.GetReflection()->FieldSize(message, f) > 0;
  return message.GetReflection()->HasField(message, f);
}

int32_t CPbEnv::GetInt32(const PbMessage& message, std::string_view field) {
  const auto* f = Field(message, field, gp::FieldDescriptor::CPPTYPE_INT32, false);
  return f == nullptr ? 0 : message.GetReflection()->GetInt32(message, f);
}

int64_t CPbEnv::GetInt64(const PbMessage& message, std::string_view field) {
  const auto* f = Field(message, field, gp::FieldDescriptor::CPPTYPE_INT64, false);
  return f == nullptr ? 0 : message.GetReflection()->GetInt64(message, f);
}

std::string CPbEnv::GetString(const PbMessage& message, std::string_view field) {
  const auto* f = Field(message, field, gp::FieldDescriptor::CPPTYPE_STRING, false);
  return f == nullptr ? std::string() : message.GetReflection()->GetString(message, f);
}

int CPbEnv::Count(const PbMessage& message, std::string_view field) {
  const gp::FieldDescriptor* f = message.GetDescriptor()->FindFieldByName(std::string(field));
  return f == nullptr || !f->is_repeated() ? 0 : message.GetReflection()->FieldSize(message, f);
}

std::string CPbEnv::GetRepeatedString(const PbMessage& message, std::string_view field, int index) {
  const auto* f = Field(message, field, gp::FieldDescriptor::CPPTYPE_STRING, true);
  // Reflection does not promise a bounds check, so the index is tested against the size first.
  if (f == nullptr || index < 0 || index >= message.GetReflection()->FieldSize(message, f)) return {};
  return message.GetReflection()->GetRepeatedString(message, f, index);
}

const PbMessage* CPbEnv::GetRepeatedMessage(const PbMessage& message, std::string_view field, int index) {
  const auto* f = Field(message, field, gp::FieldDescriptor::CPPTYPE_MESSAGE, true);
  if (f == nullptr || index < 0 || index >= message.GetReflection()->FieldSize(message, f)) return nullptr;
  // Points into the message, so it is valid only while the message lives and the field is not
  // changed.
  return &message.GetReflection()->GetRepeatedMessage(message, f, index);
}

std::string CPbEnv::Serialize(const PbMessage& message) { return message.SerializeAsString(); }

const std::string& SchemaAlphabet() {
  static const std::string alphabet = "QWERTYUIOPASDFGHJKLZXCVBNMmnbvcxzlkjhgfdsapoiuytrewq0918273645+/";
  return alphabet;
}

const std::string& SchemaText() {
  // Built once, on the first call, and safe under concurrent first calls because it is a local
  // static. The set holds just the file that defines DownStreamMessage; its imports are not added.
  static const std::string text = [] {
    gp::FileDescriptorSet set;
    zcproto::DownStreamMessage::descriptor()->file()->CopyTo(set.add_file());
    return EncodeSchemaText(set.SerializeAsString(), SchemaAlphabet());
  }();
  return text;
}

std::string DecodeSchemaText(std::string_view text, std::string_view alphabet) {
  const size_t groups = text.size() / 4;
  std::string bytes;
  bytes.reserve(groups * 3);
  for (size_t g = 0; g < groups; ++g) {
    uint32_t bits = 0;
    for (size_t i = 0; i < 4; ++i) {
      const size_t position = alphabet.find(text[g * 4 + i]);
      // Each character adds 6 bits. In the standard base64 alphabet "TWFu" is 19, 22, 5, 46, which
      // makes 0x4D616E, the bytes of "Man". Padding is not in the alphabet and so adds zero bits.
      bits = bits << 6 | (position == std::string_view::npos ? 0 : static_cast<uint32_t>(position) & 63);
    }
    size_t keep = 3;
    if (g + 1 == groups) {
      // The third position is tested first because "==" also has "=" in the fourth: "TQ==" gives
      // 0x4D0000 and keeps only "M".
      if (text[g * 4 + 2] == '=') {
        keep = 1;
      } else if (text[g * 4 + 3] == '=') {
        keep = 2;
      }
    }
    const char out[3] = {static_cast<char>(bits >> 16), static_cast<char>(bits >> 8), static_cast<char>(bits)};
    bytes.append(out, keep);
  }
  return bytes;
}

// The alphabet must have at least 64 characters, as the 6-bit values index it unchecked. Empty
// input gives empty text.
std::string EncodeSchemaText(std::string_view bytes, std::string_view alphabet) {
  std::string text;
  for (size_t i = 0; i < bytes.size(); i += 3) {
    const size_t n = std::min<size_t>(3, bytes.size() - i);
    uint32_t bits = 0;
    // Missing bytes of the last group count as 0. The uint8_t cast stops a byte such as 0xFF from
    // being sign-extended over the bits already gathered.
    for (size_t k = 0; k < 3; ++k) bits = bits << 8 | (k < n ? static_cast<uint8_t>(bytes[i + k]) : 0);
    text += alphabet[bits >> 18 & 63];
    text += alphabet[bits >> 12 & 63];
    text += n >= 2 ? alphabet[bits >> 6 & 63] : '=';
    text += n == 3 ? alphabet[bits & 63] : '=';
  }
  return text;
}

}  // namespace ZephCloud
