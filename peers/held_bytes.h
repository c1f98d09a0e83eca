// What a local server's kept values hold on the heap, as the allocator hands blocks out: the sizes a
// server counts what its users make it keep by. Header-only, like the servers' file keeping.
#pragma once

#include <cstddef>
#include <string>

namespace peers {

// One heap block of `bytes`: the allocator's header, its rounding to 16 bytes and its smallest block.
inline size_t heapBlock(size_t bytes) {
  constexpr size_t kHeader = sizeof(size_t), kAlign = 16, kSmallest = 32;
  const size_t rounded = (bytes + kHeader + kAlign - 1) / kAlign * kAlign;
  return rounded < kSmallest ? kSmallest : rounded;
}

// The heap blocks a string owns beyond itself: none while it fits in place.
inline size_t heapOf(const std::string& text) {
  return text.capacity() > std::string().capacity() ? heapBlock(text.capacity() + 1) : 0;
}

// A string made by std::make_shared, as the one copy several holders share: the block of its
// counts and itself, and the blocks it owns.
inline size_t sharedString(const std::string& text) {
  return heapBlock(2 * sizeof(void*) + sizeof(std::string)) + heapOf(text);
}

// The node a std::map or std::set allocates for an element of `elementBytes`: its colour, parent and
// two children before the element.
inline size_t treeNode(size_t elementBytes) { return heapBlock(4 * sizeof(void*) + elementBytes); }

}  // namespace peers
