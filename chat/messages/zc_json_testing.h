// Test helper: JSON compared as parsed values with their types, so 7 and 7.0, 1 and true, "7" and 7
// differ, and key order does not matter.
#pragma once

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <optional>
#include <string>

namespace zctest {

// Compares the JSON types first at each level, because nlohmann's own == treats 7 and 7.0 as
// equal. Arrays must match in order.
inline bool sameTyped(const nlohmann::json& a, const nlohmann::json& b) {
  if (a.type() != b.type()) return false;
  if (a.is_object()) {
    // With equal sizes and unique keys, finding each key of a in b is enough; no second pass from
    // b to a is needed.
    if (a.size() != b.size()) return false;
    for (auto it = a.begin(); it != a.end(); ++it) {
      auto other = b.find(it.key());
      if (other == b.end() || !sameTyped(*it, *other)) return false;
    }
    return true;
  }
  if (a.is_array()) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
      if (!sameTyped(a[i], b[i])) return false;
    }
    return true;
  }
  return a == b;
}

inline ::testing::AssertionResult PayloadIs(const std::optional<std::string>& payload, const std::string& expected) {
  if (!payload) return ::testing::AssertionFailure() << "no payload";
  // The false argument turns off exceptions, so bad input gives a discarded value and a readable
  // failure instead.
  auto actual = nlohmann::json::parse(*payload, nullptr, false);
  if (actual.is_discarded()) return ::testing::AssertionFailure() << "not JSON: " << *payload;
  // The search also covers string values, so texts used in tests must not contain a colon followed
  // by a space.
  if (payload->find('\n') != std::string::npos || payload->find(": ") != std::string::npos) {
    return ::testing::AssertionFailure() << "not compact: " << *payload;
  }
  auto wanted = nlohmann::json::parse(expected);
  if (sameTyped(actual, wanted)) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "payload " << *payload << "\n expected " << wanted.dump();
}

}  // namespace zctest
