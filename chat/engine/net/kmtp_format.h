// The KMTP frame, the chat server's wire unit:
//
//   byte 0      fixed header: bits 7-4 packet type, bit 3 dup flag, bits 2-1 qos, bit 0 zero
//   byte 1      checksum: byte 0 XOR every byte of the length field
//   bytes 2..   body length in 7-bit groups, least significant first, bit 7 set on all but the last
//   then        the body, scrambled with the shared 8-byte table
//
// Numbers in bodies are big-endian except the CONNECT keep-alive; strings are a 16-bit byte count
// followed by the bytes.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace ZephCloud {

enum _KmtpType : uint8_t {
  KMTP_CONNECT = 1,
  KMTP_CONNACK = 2,
  KMTP_PUBLISH = 3,
  KMTP_PUBACK = 4,
  KMTP_QUERY = 5,
  KMTP_QUERYACK = 6,
  KMTP_QUERYCON = 7,
  KMTP_PINGREQ = 12,
  KMTP_PINGRESP = 13,
  KMTP_DISCONNECT = 14,
};

constexpr uint8_t kKmtpDupFlag = 0x08;
constexpr size_t kKmtpSignatureSize = 8;
constexpr uint16_t kKmtpKeepAlive = 10;
constexpr char kKmtpProtocolName[] = "ZCloud";
constexpr uint8_t kKmtpProtocolVersion = 3;
constexpr char kKmtpClientVersion[] = "2.7.2";

// The server never sends bodies this large; a declared length above it is treated as a corrupt stream
// rather than allocated.
constexpr uint32_t kKmtpMaxBodyLength = 16u * 1024 * 1024;
// Four 7-bit groups already reach 2^28, beyond the cap: a fifth length byte means a corrupt stream.
constexpr int kKmtpMaxLengthBytes = 4;

using KmtpScrambleTable = std::array<uint8_t, 8>;

// The table that client and server share. It is a setting (the property-list key below, 16 hex
// digits), installed once at engine initialisation before any channel exists; until then it is all
// zeros, which leaves bodies unchanged.
constexpr char kKmtpScrambleKeySetting[] = "ZCChatScrambleKey";
const KmtpScrambleTable& KmtpScrambleKey();
void SetKmtpScrambleKey(const KmtpScrambleTable& table);
// Parses 16 hexadecimal digits; false (and `out` untouched) for anything else.
[[nodiscard]] bool ParseKmtpScrambleKey(std::string_view hex, KmtpScrambleTable& out);

// XORs `length` bytes that sit at `offset` within a body with the table (self-inverse).
void KmtpScramble(uint8_t* bytes, size_t length, size_t offset = 0);

// Writes the minimal 7-bit-group encoding of `length` into `out` (at least 5 bytes) and returns its size.
int KmtpEncodeLength(uint32_t length, uint8_t* out);

}  // namespace ZephCloud
