// The byte transforms of the quote session: the Blowfish cipher of the login and register bodies
// (whole blocks in ECB mode, the tail masked), inflating the template set, and AES-256-ECB.
// Stateless, thread-safe; failures are nullopt.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// The constant the tail mask adds to the tail length. The quote server applies the same mask; it is
// part of the wire form, not a secret (the tail is only masked, never enciphered).
inline constexpr uint8_t kQ7BlowfishTailConstant = 0x5A;

// Largest template set the session inflates; a compressed set that expands beyond it is refused.
inline constexpr size_t kQ7MaxInflatedTemplateSize = 32u << 20;

// Enciphers / deciphers with Blowfish under the key's bytes (1 to 56; as many UTF-8 bytes as the
// key has UTF-16 units): whole 8-byte blocks in ECB mode with big-endian block words, and each of the 0 to 7 tail bytes XORed with (tail length +
// kQ7BlowfishTailConstant) mod 256. The result has the input's length; both directions are the
// inverse of each other. nullopt for a key of 0 or more than 56 bytes.
[[nodiscard]] std::optional<std::string> BlowfishEncryptWithKey(std::string_view data, std::string_view key);
[[nodiscard]] std::optional<std::string> BlowfishDecryptWithKey(std::string_view data, std::string_view key);

// Inflates one complete zlib stream (not gzip). nullopt for corrupt data, a stream that does not
// reach its end, or output beyond `maxOutput`.
[[nodiscard]] std::optional<std::string> zuncompress(std::string_view data, size_t maxOutput = kQ7MaxInflatedTemplateSize);

// AES-256-ECB with PKCS#7 padding, the key's UTF-8 bytes zero-filled to 32 bytes.
[[nodiscard]] std::optional<std::string> AES256EncryptWithKey(std::string_view data, std::string_view key);
[[nodiscard]] std::optional<std::string> AES256DecryptWithKey(std::string_view data, std::string_view key);
