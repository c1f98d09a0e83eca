// Digests, ciphers and byte encodings. Bytes travel in std::string (any byte values) and are read
// from std::string_view, as LevelDB passes them; nothing here treats them as text.
//
// Every function is stateless and safe to call from any thread. Failures are values (nullopt),
// never exceptions. These are the primitives the protocols and stored forms were defined with; none
// of them is a sound choice for new secrets (MD5, ECB mode), and nothing here adds one.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tavi {

// ---------------------------------------------------------------------------------------------
// Digests

// The 16 raw bytes of the MD5 digest of `bytes`.
std::string md5Digest(std::string_view bytes);
// The MD5 digest as 32 hex digits: upper case (what passwords are sent as) or lower case.
std::string md5HexUpper(std::string_view bytes);
std::string md5HexLower(std::string_view bytes);
// The same lower-case digits written to `out` (exactly 32 characters, no terminator) without
// allocating, for callers that digest on every packet.
void md5HexLower(const void* bytes, std::size_t length, char out[32]);

// `bytes` as hex digits, two per byte.
std::string hexString(std::string_view bytes, bool upperCase = false);

// CRC-32 (the zlib/IEEE polynomial) of `bytes`. Pass a previous result as `crc` to continue over
// data that arrives in pieces.
std::uint32_t crc32(std::string_view bytes, std::uint32_t crc = 0);

// ---------------------------------------------------------------------------------------------
// Ciphers

// AES with a 256-bit key, electronic-codebook mode, PKCS#7 padding, no initialisation vector.
// The key is the UTF-8 bytes of `key` placed in a 32-byte block filled with zero bytes behind
// them, as the phone's crypto call was given it: a short key is zero-padded, and a key longer
// than 32 bytes is cut to its first 32 (the phone copied it into a fixed 32-byte buffer).
// encrypt: the padded cipher text (a multiple of 16 bytes, one whole block more when the input
// already was a multiple). decrypt: the plain text; nullopt when the input is not a whole number
// of blocks or its padding is wrong (a wrong key usually shows this way).
[[nodiscard]] std::optional<std::string> aes256EcbEncrypt(std::string_view plain, std::string_view key);
[[nodiscard]] std::optional<std::string> aes256EcbDecrypt(std::string_view cipher, std::string_view key);

// Standard 16-round Blowfish in electronic-codebook mode over whole 8-byte blocks, with no padding
// and the block words big-endian (bytes 0-3 the left half, byte 0 most significant). The result
// has the input's length. nullopt when the input length is not a multiple of 8 (callers with a
// tail of their own handle it themselves) or the key is not 1 to 56 bytes long.
[[nodiscard]] std::optional<std::string> blowfishEcbEncrypt(std::string_view plain, std::string_view key);
[[nodiscard]] std::optional<std::string> blowfishEcbDecrypt(std::string_view cipher, std::string_view key);

// ---------------------------------------------------------------------------------------------
// Encodings and identifiers

// Base64 of RFC 4648 with the standard alphabet and "=" padding, no line breaks.
std::string base64Encode(std::string_view bytes);
// Strict decoding: only the standard alphabet, no white space, "=" only as the final padding.
// The padding may be left off, but a final group of a single character (which cannot carry a
// byte) fails. nullopt for anything else.
[[nodiscard]] std::optional<std::string> base64Decode(std::string_view text);

// A new random (version 4) UUID in its standard text form: 36 characters, upper-case hex digits
// in groups 8-4-4-4-12 joined by "-".
std::string uuidString();

}  // namespace tavi
