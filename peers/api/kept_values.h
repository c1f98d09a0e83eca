// The values of what the API server kept on disk, read strictly: a file damaged or written by hand
// gives a value of the kind asked for, or none.
#pragma once

#include <cmath>
#include <cstddef>
#include <nlohmann/json.hpp>
#include <string>

namespace tavi {

// A kept row's value of `key` into `out`: a finite number, a whole number, a text of at most `most`
// bytes; false, and `out` as it was, for anything else.
inline bool keptNumber(const nlohmann::ordered_json& row, const char* key, double& out) {
  const auto it = row.find(key);
  if (it == row.end() || !it->is_number() || !std::isfinite(it->get<double>())) return false;
  out = it->get<double>();
  return true;
}
template <typename Whole>
bool keptWhole(const nlohmann::ordered_json& row, const char* key, Whole& out) {
  const auto it = row.find(key);
  if (it == row.end() || !it->is_number_integer()) return false;
  out = it->get<Whole>();
  return true;
}
inline bool keptText(const nlohmann::ordered_json& row, const char* key, std::string& out, size_t most = 64) {
  const auto it = row.find(key);
  if (it == row.end() || !it->is_string() || it->get_ref<const std::string&>().size() > most) return false;
  out = it->get<std::string>();
  return true;
}

}  // namespace tavi
