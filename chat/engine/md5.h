// The engine's digest: MD5 (RFC 1321) rendered as 32 lower-case hexadecimal characters. Used for
// packet signatures, token session ids, group-sync digests and query de-duplication.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace ZephCloud {

// Thread-safe. Writes 32 characters (no terminator) to `out`.
void Md5HexLower(const void* bytes, size_t length, char out[32]);
std::string Md5HexLower(std::string_view bytes);

}  // namespace ZephCloud
