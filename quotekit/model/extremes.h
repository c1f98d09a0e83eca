#pragma once
// The largest and the smallest member of a range of a number list, for the vertical scale of a chart pane.
//
// A list is any std::vector whose members are numbers (arithmetic types) or maybe-numbers
// (std::optional<arithmetic>); an empty optional is a member that is not a number and is skipped. A null list
// pointer stands for an absent list and gives std::nullopt. The list is never changed.
//
// The result is the value of one of the members, or the start value: 0 for the top (so a top is never below 0)
// and the largest finite single-precision value for the bottom. Of equal extremes the lowest index wins.
// A last index at or beyond the list is clamped to the last member; a first index beyond the last index
// examines the member at the last index alone. An empty (non-null) list gives the start value.
//
// Pure functions; any thread.

#include <cfloat>
#include <cstdint>
#include <optional>
#include <type_traits>
#include <vector>

namespace vt_extremes_detail {

template <class T>
inline std::optional<double> numberValue(const T& member) {
  if constexpr (std::is_arithmetic_v<T>) {
    return static_cast<double>(member);
  } else {
    if (!member.has_value()) return std::nullopt;
    return static_cast<double>(*member);
  }
}

template <class T, class Better>
std::optional<double> extremeInArray(const std::vector<T>* list, uint64_t from, uint64_t to, float start,
                                     Better better) {
  if (list == nullptr) return std::nullopt;
  double result = start;
  if (list->empty()) return result;
  if (to >= list->size()) to = list->size() - 1;
  if (from > to) from = to;
  for (uint64_t i = from; i <= to; ++i) {
    std::optional<double> value = numberValue((*list)[i]);
    if (value && better(*value, result)) result = *value;
  }
  return result;
}

}  // namespace vt_extremes_detail

template <class T>
std::optional<double> getTopValueInArray(const std::vector<T>* list, uint64_t from, uint64_t to) {
  return vt_extremes_detail::extremeInArray(list, from, to, 0.0f,
                                            [](double value, double best) { return value > best; });
}

template <class T>
std::optional<double> getBottomValueInArray(const std::vector<T>* list, uint64_t from, uint64_t to) {
  return vt_extremes_detail::extremeInArray(list, from, to, FLT_MAX,
                                            [](double value, double best) { return value < best; });
}
