// Inputs a hostile client sends the local servers, for their tests. Header-only.
#pragma once

#include <string>

namespace tavi {

// A JSON object whose first member nests `depth` arrays and which has two members after it:
// {"a":[[[…]]],"b":0,"c":0}. The members after the deep one make the parser move it, which copied
// it level by level on the stack.
inline std::string nestedJsonObject(size_t depth) {
  return "{\"a\":" + std::string(depth, '[') + std::string(depth, ']') + ",\"b\":0,\"c\":0}";
}

// Far deeper than a serving thread's stack can copy level by level.
inline constexpr size_t kStackBreakingDepth = 200000;

// As deep as the client's own parser reads (512 levels, the object counted), and one level more.
inline constexpr size_t kDeepestReadArrays = 511;

}  // namespace tavi
