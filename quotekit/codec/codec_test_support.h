// Helpers shared by the codec's tests: the hand-written template fixture and byte formatting.
#pragma once

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "platform/foundation/files.h"
#include "quotekit/codec/message_factory.h"

namespace codec_test {

using Bytes = std::vector<uint8_t>;

inline std::string fixtureText() {
  const auto path = tavi::sourceTreePath("quotekit/codec/testdata/quote_templates.xml");
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A factory loaded with the fixture (ready, or the test fails on its result).
inline std::unique_ptr<CCvComMessageFactory> loadedFactory(int32_t* result = nullptr) {
  auto factory = std::make_unique<CCvComMessageFactory>();
  const std::string xml = fixtureText();
  const int32_t r = factory->initFactoryWithTemplate(xml.data(), static_cast<int32_t>(xml.size()));
  if (result) *result = r;
  return factory;
}

inline std::string hex(const Bytes& bytes) {
  std::ostringstream out;
  static const char* digits = "0123456789ABCDEF";
  for (size_t i = 0; i < bytes.size(); ++i) {
    if (i) out << ' ';
    out << digits[bytes[i] >> 4] << digits[bytes[i] & 15];
  }
  return out.str();
}

// An encode buffer in the codec's (pointer, used, allocated) form.
struct Buffer {
  uint8_t* data = nullptr;
  int32_t used = 0;
  int32_t size = 0;
  Buffer() = default;
  Buffer(const Buffer&) = delete;
  Buffer& operator=(const Buffer&) = delete;
  ~Buffer() { std::free(data); }
  Bytes bytes() const { return Bytes(data, data + used); }
};

// Random bits from a fixed seed, so that the input a check fails on comes again on every run.
struct SeededBits {
  uint32_t seed;
  uint32_t operator()() {
    seed = seed * 1664525u + 1013904223u;
    return seed >> 8;
  }
};

}  // namespace codec_test
