// The protocol-buffer environment of the engine: the message schema registered at run time, and
// messages made, filled, serialised, parsed and read by type name and field name. The commands work
// through it so that the schema stays data.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace google::protobuf {
class Message;
}  // namespace google::protobuf

namespace ZephCloud {

using PbMessage = google::protobuf::Message;

// Thread-safe once Register has returned: any thread may make and parse messages.
class CPbEnv {
 public:
  CPbEnv();
  ~CPbEnv();
  CPbEnv(const CPbEnv&) = delete;
  CPbEnv& operator=(const CPbEnv&) = delete;

  // Registers a serialized FileDescriptorSet. False (LastError() says why) when it does not parse or
  // build. Call before sharing the environment.
  bool Register(std::string_view descriptorSet);
  const std::string& LastError() const { return lastError_; }

  // A new empty message of the named type (with or without the schema's package), or null.
  std::unique_ptr<PbMessage> New(std::string_view type) const;
  // The bytes parsed as the named type, or null when the type is unknown or the bytes do not parse.
  std::unique_ptr<PbMessage> Parse(std::string_view type, const void* bytes, size_t length) const;

  // Field access by name. Writing a field that does not exist (or has another type) does nothing and
  // yields false; reading one yields 0 or the empty text.
  static bool SetInt32(PbMessage& message, std::string_view field, int32_t value);
  static bool SetInt64(PbMessage& message, std::string_view field, int64_t value);
  static bool SetString(PbMessage& message, std::string_view field, std::string_view value);
  static bool AddString(PbMessage& message, std::string_view field, std::string_view value);
  // Appends a sub-message to a repeated message field; null when there is no such field.
  static PbMessage* AddMessage(PbMessage& message, std::string_view field);

  static bool Has(const PbMessage& message, std::string_view field);
  static int32_t GetInt32(const PbMessage& message, std::string_view field);
  static int64_t GetInt64(const PbMessage& message, std::string_view field);
  static std::string GetString(const PbMessage& message, std::string_view field);
  static int Count(const PbMessage& message, std::string_view field);
  static std::string GetRepeatedString(const PbMessage& message, std::string_view field, int index);
  static const PbMessage* GetRepeatedMessage(const PbMessage& message, std::string_view field, int index);

  static std::string Serialize(const PbMessage& message);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
  std::string lastError_;
};

// The engine's schema as it is stored: a text in the program's own 64-character alphabet. The text
// is made before first use from the message definitions compiled into chat_proto.
const std::string& SchemaText();
const std::string& SchemaAlphabet();
// Decodes a schema text: groups of 4 characters give 3 bytes, first character highest; "=" in the
// third or fourth position of the last group drops two or one bytes; a trailing remainder of fewer
// than 4 characters is ignored. Characters outside the alphabet count as 0.
std::string DecodeSchemaText(std::string_view text, std::string_view alphabet);
std::string EncodeSchemaText(std::string_view bytes, std::string_view alphabet);

}  // namespace ZephCloud
