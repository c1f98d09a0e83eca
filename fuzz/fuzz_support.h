// Shared by the fuzz targets: each target is one LLVMFuzzerTestOneInput over one decoder of outside
// input. Built with libFuzzer by scripts/fuzz, and with corpus_main.cpp into the normal and sanitizer
// builds, where CTest runs it over its seed corpus (fuzz/corpus/<target>/).
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

namespace fuzz {

// Takes bytes off the front of the input for a target's own choices, then hands out the rest.
class Input {
 public:
  Input(const uint8_t* data, size_t size) : data_(data), size_(size) {}
  uint8_t byte() {
    if (size_ == 0) return 0;
    --size_;
    return *data_++;
  }
  std::string_view rest() const { return {reinterpret_cast<const char*>(data_), size_}; }
  // Splits the rest at a point chosen by one more byte; both halves stay readable.
  std::pair<std::string_view, std::string_view> split() {
    const uint8_t choice = byte();
    const std::string_view all = rest();
    const size_t at = all.empty() ? 0 : choice % (all.size() + 1);
    return {all.substr(0, at), all.substr(at)};
  }

 private:
  const uint8_t* data_;
  size_t size_;
};

}  // namespace fuzz
