// The root of every codec class.
#pragma once

#include <cstdint>

// Answers 0 to all three and leaves the out object of QueryInterface untouched. Messages count
// references with AddRef and Release, records and sequences answer Release by going back to their
// template's pool; nothing in the codec answers QueryInterface. Not copyable.
class ICVKnown {
 public:
  ICVKnown() = default;
  ICVKnown(const ICVKnown&) = delete;
  ICVKnown& operator=(const ICVKnown&) = delete;
  virtual ~ICVKnown() = default;

  virtual uint64_t QueryInterface(const char* /*name*/, void** /*ppv*/) {
    return 0;
  }
  virtual uint64_t AddRef() { return 0; }
  virtual uint64_t Release() { return 0; }
};
