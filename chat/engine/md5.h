// The engine's digest is the foundation's (tavi::md5HexLower); this name stays only for the engine
// files that still include it, and goes once none does. New code calls the foundation directly.
#pragma once

#include <string>
#include <string_view>

#include "platform/foundation/crypto.h"

namespace ZephCloud {

inline std::string Md5HexLower(std::string_view bytes) { return tavi::md5HexLower(bytes); }

}  // namespace ZephCloud
