#pragma once
// What the thirteen K-line indicators share: the bar list they read, single-precision rounding, and the
// range-extreme rules of their two storage kinds.
//
// Every indicator takes the bar list of a K-line series (oldest bar first), keeps a shared reference to it
// without copying, computes every output for every bar at construction and at each setKlineData(), and then
// answers per-bar values and value ranges by index. A changed bar list shows only after setKlineData().
// Indicators take no locks and are not safe for use from two threads at once. Nothing here reports errors:
// an absent or empty bar list gives empty outputs, an index at or beyond the computed bars gives 0, and a
// range over nothing gives the class's fallback.

#include <algorithm>
#include <cfloat>
#include <cstdint>
#include <memory>
#include <vector>

#include "quotekit/model/extremes.h"
#include "quotekit/model/quote_series.h"

// The bar list an indicator reads; null stands for an absent list.
using VTKlineData = std::shared_ptr<const VTStockKlineItemList>;

namespace vt_indicator {

// Outputs and running sums are kept in single precision; every update is done in double and rounded here.
inline float f32(double value) { return static_cast<float>(value); }

// A class-level period below 1 would divide by zero or leave a window without bars; such periods count as 1.
inline int32_t atLeastOne(int32_t period) { return period < 1 ? 1 : period; }

// Per-bar value of a record buffer: 0 at or beyond the bars of the last computation.
template <class Record, class Field>
float bufferValue(const std::vector<Record>& buffer, uint64_t index, Field Record::*field) {
  if (index >= buffer.size()) return 0.0f;
  return static_cast<float>(buffer[index].*field);
}

// Range extremes of a record buffer: To is clamped to the last bar, From beyond To examines bar To alone.
// A top starts at `topStart` (0 for all but the swing index, whose top is a true maximum); a bottom starts at
// FLT_MAX. Without bars the class's fallback answers.
template <class Record, class Field>
float bufferTop(const std::vector<Record>& buffer, uint64_t from, uint64_t to, Field Record::*field,
                float fallback = 0.0f, Field topStart = 0) {
  if (buffer.empty()) return fallback;
  if (to >= buffer.size()) to = buffer.size() - 1;
  if (from > to) from = to;
  Field top = topStart;
  for (uint64_t i = from; i <= to; ++i) {
    if (buffer[i].*field > top) top = buffer[i].*field;
  }
  return static_cast<float>(top);
}

template <class Record, class Field>
float bufferBottom(const std::vector<Record>& buffer, uint64_t from, uint64_t to, Field Record::*field,
                   float fallback = 0.0f) {
  if (buffer.empty()) return fallback;
  if (to >= buffer.size()) to = buffer.size() - 1;
  if (from > to) from = to;
  Field bottom = FLT_MAX;
  for (uint64_t i = from; i <= to; ++i) {
    if (buffer[i].*field < bottom) bottom = buffer[i].*field;
  }
  return static_cast<float>(bottom);
}

// Per-bar value of an output list: 0 at or beyond its length.
template <class T>
float listValue(const std::vector<T>& list, uint64_t index) {
  return index < list.size() ? static_cast<float>(list[index]) : 0.0f;
}

// The largest of the tops (or the smallest of the bottoms) of several output lists over From..To, read as
// single precision. The caller answers its own fallback when its first list is empty.
template <class... Lists>
float listsTop(uint64_t from, uint64_t to, const Lists&... lists) {
  float top = -FLT_MAX;
  ((top = std::max(top, static_cast<float>(getTopValueInArray(&lists, from, to).value_or(0.0)))), ...);
  return top;
}

template <class... Lists>
float listsBottom(uint64_t from, uint64_t to, const Lists&... lists) {
  float bottom = FLT_MAX;
  ((bottom = std::min(bottom, static_cast<float>(getBottomValueInArray(&lists, from, to).value_or(0.0)))), ...);
  return bottom;
}

}  // namespace vt_indicator
