// What this program's heap holds, for the tests that hold a local server to what it may keep: the
// server runs in the test's own process, so its heap is the test's.
#pragma once

#include <cstddef>

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define PEERS_TESTING_SANITIZER_HEAP 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define PEERS_TESTING_SANITIZER_HEAP 1
#endif
#endif

#ifdef PEERS_TESTING_SANITIZER_HEAP
// The sanitizers' runtimes give it; GCC ships no header that declares it.
extern "C" size_t __sanitizer_get_current_allocated_bytes();
#else
#include <malloc.h>
#endif

namespace peers_testing {

#ifdef PEERS_TESTING_SANITIZER_HEAP

// A sanitizer's allocator replaces the C library's and refuses its arena settings; it counts every
// thread's blocks in one figure already, so there is nothing to join.
inline bool useOneHeap() { return true; }

// What the program holds now, as the sanitizer counts it: the bytes asked for, without its red zones
// and the freed blocks it keeps aside.
inline size_t heapInUse() { return __sanitizer_get_current_allocated_bytes(); }

#else

// Makes every thread of the program share one heap, so that what a server's threads keep shows in
// what the heap reports. Call it where the program loads (a constant's initializer), before any
// thread starts; true when it took.
inline bool useOneHeap() { return mallopt(M_ARENA_MAX, 1) == 1; }

// What the heap holds now, in the allocator's blocks and its mapped large ones.
inline size_t heapInUse() {
  const struct mallinfo2 info = mallinfo2();
  return info.uordblks + info.hblkhd;
}

#endif

}  // namespace peers_testing
