// TAVI_DCHECK(condition): a check of a contract the code relies on but cannot enforce by its types
// (which thread may call, an invariant a comment states). A failed check prints the condition and
// where it is, then aborts. On in every build but a release one (configured with
// -DTAVI_DCHECKS=OFF, which defines TAVI_DCHECK_IS_ON=0): the tests and the sanitizer builds run
// them. When off, the condition is compiled but never evaluated, so it may be as costly as needed.
#pragma once

#ifndef TAVI_DCHECK_IS_ON
#define TAVI_DCHECK_IS_ON 1
#endif

namespace tavi::detail {
[[noreturn]] void dcheckFailed(const char* condition, const char* file, int line);
}  // namespace tavi::detail

#if TAVI_DCHECK_IS_ON
#define TAVI_DCHECK(condition) \
  ((condition) ? static_cast<void>(0) : ::tavi::detail::dcheckFailed(#condition, __FILE__, __LINE__))
#else
#define TAVI_DCHECK(condition) static_cast<void>(sizeof((condition) ? 1 : 0))
#endif
