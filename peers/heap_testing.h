// What this program's heap holds, for the tests that hold a local server to what it may keep: the
// server runs in the test's own process, so its heap is the test's.
#pragma once

#include <malloc.h>

#include <cstddef>

namespace peers_testing {

// Makes every thread of the program share one heap, so that what a server's threads keep shows in
// what the heap reports. Call it where the program loads (a constant's initializer), before any
// thread starts; true when it took.
inline bool useOneHeap() { return mallopt(M_ARENA_MAX, 1) == 1; }

// What the heap holds now, in the allocator's blocks and its mapped large ones.
inline size_t heapInUse() {
  const struct mallinfo2 info = mallinfo2();
  return info.uordblks + info.hblkhd;
}

}  // namespace peers_testing
