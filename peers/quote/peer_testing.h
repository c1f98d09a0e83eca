// Byte strings written by hand for the quote peer's tests.
#pragma once

#include <initializer_list>
#include <string>

namespace quotepeer {

// The bytes with the given values, in order (each taken modulo 256).
inline std::string bytes(std::initializer_list<int> values) {
  std::string out;
  for (int v : values) out.push_back(static_cast<char>(v));
  return out;
}

}  // namespace quotepeer
