#include "quotekit/indicators/oscillator_indicators.h"

#include <cmath>

using vt_indicator::f32;

namespace {

size_t barCount(const VTKlineData& data) { return data ? data->size() : 0; }

// First bar of the last `k` bars at bar i (fewer than k near the start of the series).
size_t windowStart(size_t i, size_t k) { return i + 1 >= k ? i + 1 - k : 0; }

float clampPercent(float value) { return value > 100 ? 100 : (value < 0 ? 0 : value); }

}  // namespace

// ---- KDJ ----

std::array<int32_t, 3> VTKlineKDJ::params_ = {9, 3, 3};

VTKlineKDJ::VTKlineKDJ(VTKlineData klineData) { setKlineData(std::move(klineData)); }

void VTKlineKDJ::setParam(const int32_t* params) {
  if (params == nullptr) return;
  params_ = {params[0], params[1], params[2]};
}

void VTKlineKDJ::setKlineData(VTKlineData klineData) {
  klineData_ = std::move(klineData);
  initialize();
}

void VTKlineKDJ::initialize() {
  Klist_.clear();
  Dlist_.clear();
  Jlist_.clear();
  const size_t n = barCount(klineData_);
  if (n == 0) return;
  Klist_.reserve(n);
  Dlist_.reserve(n);
  Jlist_.reserve(n);
  const size_t window = static_cast<size_t>(vt_indicator::atLeastOne(params_[0]));
  const float m1 = static_cast<float>(vt_indicator::atLeastOne(params_[1]));
  const float m2 = static_cast<float>(vt_indicator::atLeastOne(params_[2]));
  const VTStockKlineItemList& bars = *klineData_;

  float rsv = 0;
  for (size_t i = 0; i < n; ++i) {
    const size_t first = windowStart(i, window);
    float hh = f32(bars[first].highPrice);
    float ll = f32(bars[first].lowPrice);
    for (size_t j = first; j <= i; ++j) {
      if (bars[j].highPrice > hh && bars[j].highPrice > 0) hh = f32(bars[j].highPrice);
      if (bars[j].lowPrice < ll && bars[j].lowPrice > 0) ll = f32(bars[j].lowPrice);
    }
    // A flat window keeps the previous bar's RSV rather than dividing by zero.
    if (hh - ll != 0) rsv = (f32(bars[i].closePrice) - ll) * 100 / (hh - ll);

    float k, d;
    if (i == 0) {
      k = d = rsv;
    } else {
      k = (rsv + (m1 - 1) * Klist_.back()) / m1;
      d = (k + (m2 - 1) * Dlist_.back()) / m2;
    }
    const float j = 3 * k - 2 * d;
    Klist_.push_back(clampPercent(k));
    Dlist_.push_back(clampPercent(d));
    Jlist_.push_back(clampPercent(j));
  }
}

float VTKlineKDJ::getKDJTopValueFrom(uint64_t from, uint64_t to) const {
  if (Klist_.empty()) return 0;
  return vt_indicator::listsTop(from, to, Klist_, Dlist_, Jlist_);
}

float VTKlineKDJ::getKDJBottomValueFrom(uint64_t from, uint64_t to) const {
  if (Klist_.empty()) return 0;
  return vt_indicator::listsBottom(from, to, Klist_, Dlist_, Jlist_);
}

float VTKlineKDJ::getKDJTopValue() const { return Klist_.empty() ? 0 : getKDJTopValueFrom(0, Klist_.size() - 1); }

float VTKlineKDJ::getKDJBottomValue() const {
  return Klist_.empty() ? 0 : getKDJBottomValueFrom(0, Klist_.size() - 1);
}

// ---- RSI ----

VTKlineRSI::VTKlineRSI(VTKlineData klineData) { setKlineData(std::move(klineData)); }

void VTKlineRSI::setParam(const int32_t*) {}

void VTKlineRSI::setKlineData(VTKlineData klineData) {
  klineData_ = std::move(klineData);
  initialize();
}

void VTKlineRSI::initialize() {
  for (std::vector<float>& list : rsiDataList_) list.clear();
  const size_t n = barCount(klineData_);
  if (n == 0) return;
  const VTStockKlineItemList& bars = *klineData_;

  // Bar 0 has no predecessor; its open stands in, taken as open minus close.
  std::vector<float> differences(n);
  differences[0] = f32(bars[0].openPrice - bars[0].closePrice);
  for (size_t i = 1; i < n; ++i) differences[i] = f32(bars[i].closePrice - bars[i - 1].closePrice);

  for (size_t p = 0; p < kPeriods.size(); ++p) {
    const size_t period = static_cast<size_t>(kPeriods[p]);
    const float periodF = static_cast<float>(period);
    std::vector<float>& rsi = rsiDataList_[p];
    rsi.reserve(n);
    float gain = 0, loss = 0;
    for (size_t i = 0; i < n; ++i) {
      const float d = differences[i];
      if (i + 2 <= period) {
        gain = loss = 0;
      } else if (i + 1 == period || i == period) {
        float gains = 0, losses = 0;
        for (size_t j = i + 1 - period; j <= i; ++j) {
          if (differences[j] > 0) gains += differences[j];
          if (differences[j] < 0) losses += -differences[j];
        }
        gain = gains / periodF;
        loss = losses / periodF;
      } else {
        gain = (gain * (periodF - 1) + (d > 0 ? d : 0)) / periodF;
        loss = (loss * (periodF - 1) + (d <= 0 ? -d : 0)) / periodF;
      }
      // The quotient is taken in double: in single precision gain x 100 / gain rounds to 100.00001 for rising
      // closes and pushes the line out of 0..100.
      const double total = static_cast<double>(gain) + loss;
      rsi.push_back(total > 0 ? f32(static_cast<double>(gain) * 100 / total) : 50.0f);
    }
  }
}

const std::vector<float>* VTKlineRSI::getRSIList(int32_t period) const {
  for (size_t p = 0; p < kPeriods.size(); ++p) {
    if (kPeriods[p] == period) return &rsiDataList_[p];
  }
  return nullptr;
}

float VTKlineRSI::getRSI(int32_t period, uint64_t index) const {
  const std::vector<float>* list = getRSIList(period);
  return list ? vt_indicator::listValue(*list, index) : 0;
}

float VTKlineRSI::getRSITopValue(int32_t period, uint64_t from, uint64_t to) const {
  const std::vector<float>* list = getRSIList(period);
  if (list == nullptr) return 0;
  if (list->empty()) return 100;
  return vt_indicator::listsTop(from, to, *list);
}

float VTKlineRSI::getRSIBottomValue(int32_t period, uint64_t from, uint64_t to) const {
  const std::vector<float>* list = getRSIList(period);
  if (list == nullptr || list->empty()) return 0;
  return vt_indicator::listsBottom(from, to, *list);
}

// ---- PSY ----

std::array<int32_t, 3> VTKlinePSY::params_ = {12, 6, 0};

VTKlinePSY::VTKlinePSY(VTKlineData klineData) { setKlineData(std::move(klineData)); }

void VTKlinePSY::setParam(const int32_t* params) {
  if (params == nullptr) return;
  params_ = {params[0], params[1], params[2]};
}

void VTKlinePSY::setKlineData(VTKlineData klineData) {
  klineData_ = std::move(klineData);
  initialize();
}

void VTKlinePSY::initialize() {
  PSYList_.clear();
  PSYMAList_.clear();
  const size_t n = barCount(klineData_);
  if (n == 0) return;
  PSYList_.reserve(n);
  PSYMAList_.reserve(n);
  const int32_t window = vt_indicator::atLeastOne(params_[0]);
  const size_t average = static_cast<size_t>(vt_indicator::atLeastOne(params_[1]));
  const VTStockKlineItemList& bars = *klineData_;

  std::vector<float> closes(n);
  for (size_t i = 0; i < n; ++i) closes[i] = f32(bars[i].closePrice);

  for (size_t i = 0; i < n; ++i) {
    int32_t rises = 0;
    if (i + 1 >= static_cast<size_t>(window)) {
      for (size_t j = windowStart(i, window); j <= i; ++j) {
        if (j >= 1 && closes[j] > closes[j - 1]) ++rises;
      }
    }
    PSYList_.push_back(rises * 100 / window);

    const size_t first = windowStart(i, average);
    int64_t sum = 0;
    for (size_t j = first; j <= i; ++j) sum += PSYList_[j];
    PSYMAList_.push_back(static_cast<float>(sum) / static_cast<float>(i - first + 1));
  }
}

float VTKlinePSY::getPSYAndPSYMATopValueFrom(uint64_t from, uint64_t to) const {
  if (PSYList_.empty()) return 0;
  return vt_indicator::listsTop(from, to, PSYList_, PSYMAList_);
}

float VTKlinePSY::getPSYAndPSYMABottomValueFrom(uint64_t from, uint64_t to) const {
  if (PSYList_.empty()) return 0;
  return vt_indicator::listsBottom(from, to, PSYList_, PSYMAList_);
}

// ---- WR ----

VTKlineWR::VTKlineWR(VTKlineData klineData) { setKlineData(std::move(klineData)); }

void VTKlineWR::setKlineData(VTKlineData klineData) {
  klineData_ = std::move(klineData);
  initialize();
}

namespace {

// Williams %R of bar i over the last `k` bars. Lows of 0 (a bar without a low) never set the window's low.
float williams(const VTStockKlineItemList& bars, size_t i, size_t k) {
  const float close = f32(bars[i].closePrice);
  float hh, ll;
  if (i == 0) {
    hh = f32(bars[0].highPrice);
    ll = f32(bars[0].lowPrice);
    if (bars[0].highPrice == bars[0].lowPrice || hh - ll == 0) return 100;
  } else {
    const size_t first = windowStart(i, k);
    hh = f32(bars[first].highPrice);
    ll = 0;
    for (size_t j = first; j <= i; ++j) {
      const float high = f32(bars[j].highPrice);
      const float low = f32(bars[j].lowPrice);
      if (high > hh) hh = high;
      if (low != 0 && (ll == 0 || low < ll)) ll = low;
    }
    if (hh - ll <= 0) return 100;
  }
  return f32(static_cast<double>(hh - close) * 100 / static_cast<double>(hh - ll));
}

}  // namespace

void VTKlineWR::initialize() {
  const size_t n = barCount(klineData_);
  wrData_.assign(n, VTWRRecord{});
  for (size_t i = 0; i < n; ++i) wrData_[i] = {williams(*klineData_, i, 14), williams(*klineData_, i, 28)};
}

float VTKlineWR::getWR1TopValueFrom(uint64_t from, uint64_t to) const {
  return vt_indicator::bufferTop(wrData_, from, to, &VTWRRecord::WR1, 100.0f);
}
float VTKlineWR::getWR1BottomValueFrom(uint64_t from, uint64_t to) const {
  return vt_indicator::bufferBottom(wrData_, from, to, &VTWRRecord::WR1, 100.0f);
}
float VTKlineWR::getWR2TopValueFrom(uint64_t from, uint64_t to) const {
  return vt_indicator::bufferTop(wrData_, from, to, &VTWRRecord::WR2, 100.0f);
}
float VTKlineWR::getWR2BottomValueFrom(uint64_t from, uint64_t to) const {
  return vt_indicator::bufferBottom(wrData_, from, to, &VTWRRecord::WR2, 100.0f);
}

// ---- CCI ----

VTKlineCCI::VTKlineCCI(VTKlineData klineData) { setKlineData(std::move(klineData)); }

void VTKlineCCI::setKlineData(VTKlineData klineData) {
  klineData_ = std::move(klineData);
  initialize();
}

void VTKlineCCI::initialize() {
  const size_t n = barCount(klineData_);
  cciData_.assign(n, VTCCIRecord{});
  if (n == 0) return;
  constexpr size_t kWindow = 14;
  const VTStockKlineItemList& bars = *klineData_;

  std::vector<float> typical(n), deviation(n);
  // The typical prices are summed and averaged in double: a single-precision sum of equal prices drifts by a
  // unit in the last place from the price itself, and a flat window then shows a CCI in the hundreds
  // instead of 0.
  double typicalSum = 0;
  float deviationSum = 0;
  for (size_t i = 0; i < n; ++i) {
    typical[i] = f32((bars[i].highPrice + bars[i].lowPrice + bars[i].closePrice) / 3000);
    size_t count;
    if (i < kWindow) {
      typicalSum += typical[i];
      count = i + 1;
    } else {
      typicalSum += static_cast<double>(typical[i]) - typical[i - kWindow];
      count = kWindow;
    }
    const float mean = f32(typicalSum / static_cast<double>(count));
    const float dev = typical[i] - mean;
    deviation[i] = std::fabs(dev);
    if (i < kWindow) {
      deviationSum = f32(deviationSum + deviation[i]);
    } else {
      deviationSum = f32(deviationSum + (static_cast<double>(deviation[i]) - deviation[i - kWindow]));
    }
    const float denominator = f32(deviationSum * 0.015 / static_cast<double>(count));
    cciData_[i].CCI = (i == 0 || denominator == 0) ? 0 : dev / denominator;
  }
}

float VTKlineCCI::getCCITopValueFrom(uint64_t from, uint64_t to) const {
  return vt_indicator::bufferTop(cciData_, from, to, &VTCCIRecord::CCI);
}
float VTKlineCCI::getCCIBottomValueFrom(uint64_t from, uint64_t to) const {
  return vt_indicator::bufferBottom(cciData_, from, to, &VTCCIRecord::CCI);
}
