// MD5 digests (RFC 1321) of byte blocks and their text form: 32 upper-case hexadecimal digits, two
// per byte in order. Stateless; safe from any thread.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace quotekit {

// Writes the 16-byte digest of all of `data` into `out`.
void MD5Values(std::string_view data, uint8_t out[16]);
// The digest of `data` as text.
std::string MD5HashString(std::string_view data);
// The 16 digest bytes at `value` as text ("%02X" per byte).
std::string MD5HashStringWithValue(const uint8_t value[16]);
// The digest of `length` bytes at `bytes` as text; a null pointer or a negative length counts as no
// bytes.
std::string MD5HashStringWithBytes(const void* bytes, int32_t length);

}  // namespace quotekit
