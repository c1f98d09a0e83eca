// Internals of crypto.cpp that its tests reach directly. Not for other callers.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tavi::crypto_internal {

// Blowfish-ECB through the library's low-level block functions, which need no provider: the
// path taken when the legacy provider that carries Blowfish cannot be loaded. Same contract as
// blowfishEcbEncrypt/Decrypt.
std::optional<std::string> blowfishEcbLowLevel(std::string_view input, std::string_view key, bool encrypt);

// Blowfish-ECB through the legacy provider; nullopt also when the provider is unavailable.
std::optional<std::string> blowfishEcbProvider(std::string_view input, std::string_view key, bool encrypt);

// Whether the legacy provider's Blowfish could be loaded in this process.
bool blowfishProviderAvailable();

}  // namespace tavi::crypto_internal
