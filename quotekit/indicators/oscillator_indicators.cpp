#include "quotekit/indicators/oscillator_indicators.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

#include "quotekit/indicators/bar_lanes.h"

using vt_indicator::f32;

namespace {

size_t barCount(const VTKlineData& data) { return data ? data->size() : 0; }

// First bar of the last `k` bars at bar i (fewer than k near the start of the series).
size_t windowStart(size_t i, size_t k) { return i + 1 >= k ? i + 1 - k : 0; }

float clampPercent(float value) { return value > 100 ? 100 : (value < 0 ? 0 : value); }

// The smoothed gains and losses of the three periods of the relative strength index over the changes of the closes of
// n bars, for bars [from, n) (from >= 1), continuing gain[p] and loss[p], and each bar's share of gains written to
// out[p][i]: every operation the one-bar loop does for a period, done for the three periods at once in the lanes of
// one register (a fourth lane smooths nothing of use). The smoothings wait on their divisions bar after bar; the
// changes and the quotients, which nothing waits on, fill the time.
void smoothedSharesInLanes(const VTStockKlineItemList& bars, size_t from, const std::array<int32_t, 3>& periods,
                           const float (&gain)[3], const float (&loss)[3], float* const (&out)[3]) {
  const size_t n = bars.size();
  typedef float Floats4 __attribute__((vector_size(4 * sizeof(float))));
  typedef float Floats2 __attribute__((vector_size(2 * sizeof(float))));
  typedef double Doubles2 __attribute__((vector_size(2 * sizeof(double))));
  const Floats4 period = {static_cast<float>(periods[0]), static_cast<float>(periods[1]),
                          static_cast<float>(periods[2]), 1};
  const Floats4 kept = period - 1;
  Floats4 gains = {gain[0], gain[1], gain[2], 0}, losses = {loss[0], loss[1], loss[2], 0};
  // The share of gains of two periods, in double as shareOfGains() takes it.
  auto shares = [](Floats2 gain32, Floats2 loss32) __attribute__((always_inline)) {
    const Doubles2 gain = __builtin_convertvector(gain32, Doubles2);
    const Doubles2 total = gain + __builtin_convertvector(loss32, Doubles2);
    return __builtin_convertvector(total > 0 ? gain * 100 / total : Doubles2{} + 50, Floats2);
  };
  auto step = [&](size_t i) __attribute__((always_inline)) {
    const float difference = f32(bars[i].closePrice - bars[i - 1].closePrice);
    const float up = std::max(difference, 0.0f), down = -std::min(difference, 0.0f);
    gains = (gains * kept + up) / period;
    losses = (losses * kept + down) / period;
  };
  // Two bars at a time, so that their six quotients fill three registers.
  size_t i = from;
  for (; i + 2 <= n; i += 2) {
    step(i);
    const Floats4 firstGains = gains, firstLosses = losses;
    step(i + 1);
    const Floats2 a = shares(__builtin_shufflevector(firstGains, firstGains, 0, 1),
                             __builtin_shufflevector(firstLosses, firstLosses, 0, 1));
    const Floats2 b = shares(__builtin_shufflevector(firstGains, gains, 2, 4),
                             __builtin_shufflevector(firstLosses, losses, 2, 4));
    const Floats2 c =
        shares(__builtin_shufflevector(gains, gains, 1, 2), __builtin_shufflevector(losses, losses, 1, 2));
    out[0][i] = a[0];
    out[1][i] = a[1];
    out[2][i] = b[0];
    out[0][i + 1] = b[1];
    out[1][i + 1] = c[0];
    out[2][i + 1] = c[1];
  }
  if (i < n) {
    step(i);
    const Floats2 low =
        shares(__builtin_shufflevector(gains, gains, 0, 1), __builtin_shufflevector(losses, losses, 0, 1));
    const Floats2 high =
        shares(__builtin_shufflevector(gains, gains, 2, 3), __builtin_shufflevector(losses, losses, 2, 3));
    out[0][i] = low[0];
    out[1][i] = low[1];
    out[2][i] = high[0];
  }
}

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
  const size_t n = barCount(klineData_);
  if (n == 0) {
    Klist_.clear();
    Dlist_.clear();
    Jlist_.clear();
    return;
  }
  const size_t window = static_cast<size_t>(vt_indicator::atLeastOne(params_[0]));
  const float m1 = static_cast<float>(vt_indicator::atLeastOne(params_[1]));
  const float m2 = static_cast<float>(vt_indicator::atLeastOne(params_[2]));
  const VTStockKlineItemList& bars = *klineData_;

  // The prices in single precision, read from the bars in one pass. A bar replaces the window's high (low) only
  // when its own is greater (less) and above 0; the first bar of the window seeds both whatever its values. Since
  // rounding to single precision keeps the order, the result is the single-precision maximum (minimum) of the
  // seed and the eligible bars.
  // Seven lists of n, written whole before they are read.
  const auto lists = std::make_unique_for_overwrite<float[]>(7 * n);
  float* const high32 = lists.get();
  float* const low32 = high32 + n;
  float* const close32 = low32 + n;
  float* const eligibleHighs = close32 + n;
  float* const eligibleLows = eligibleHighs + n;
  float* const highs = eligibleLows + n;
  float* const lows = highs + n;
  for (size_t i = 0; i < n; ++i) {
    const VTStockKlineItem& bar = bars[i];
    high32[i] = f32(bar.highPrice);
    low32[i] = f32(bar.lowPrice);
    close32[i] = f32(bar.closePrice);
    eligibleHighs[i] = bar.highPrice > 0 ? high32[i] : -FLT_MAX;
    eligibleLows[i] = bar.lowPrice > 0 ? low32[i] : FLT_MAX;
  }
  vt_indicator::windowHighs(eligibleHighs, n, window, highs);
  vt_indicator::windowLows(eligibleLows, n, window, lows);

  // The ratio of every bar first, several bars at a time; then the smoothing, which goes bar after bar. The
  // window's first bar is bar 0 until the window fills.
  const size_t filled = std::min(window - 1, n);
  for (size_t i = 0; i < filled; ++i) {
    highs[i] = std::max(high32[0], highs[i]);
    lows[i] = std::min(low32[0], lows[i]);
  }
  for (size_t i = filled; i < n; ++i) {
    highs[i] = std::max(high32[i + 1 - window], highs[i]);
    lows[i] = std::min(low32[i + 1 - window], lows[i]);
  }
  float* const ratios = eligibleHighs;
  float* const ranges = eligibleLows;
  for (size_t i = 0; i < n; ++i) {
    ranges[i] = highs[i] - lows[i];
    ratios[i] = (close32[i] - lows[i]) * 100 / ranges[i];
  }

  // A flat window keeps the previous bar's RSV rather than dividing by zero.
  float rsv = 0;
  for (size_t i = 0; i < n; ++i) {
    if (ranges[i] != 0) rsv = ratios[i];
    ratios[i] = rsv;
  }
  // Every bar is written below.
  Klist_.resize(n);
  Dlist_.resize(n);
  Jlist_.resize(n);
  // Bar 0 seeds K and D with its RSV; the smoothing goes on from their limited values.
  const float j0 = 3 * ratios[0] - 2 * ratios[0];
  Klist_[0] = clampPercent(ratios[0]);
  Dlist_[0] = clampPercent(ratios[0]);
  Jlist_[0] = clampPercent(j0);
  vt_indicator::stochasticSmoothing(ratios, n, m1, m2, Klist_.data(), Dlist_.data(), Jlist_.data());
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
  const size_t n = barCount(klineData_);
  if (n == 0) {
    for (std::vector<float>& list : rsiDataList_) list.clear();
    return;
  }
  const VTStockKlineItemList& bars = *klineData_;

  // Bar 0 has no predecessor; its open stands in, taken as open minus close. Every list below is written whole, so
  // a series as long as the one before keeps its lists as they are.
  // Up to the longest period each period is at a different stage; past it all three only smooth.
  const size_t steady = static_cast<size_t>(*std::max_element(kPeriods.begin(), kPeriods.end())) + 1;
  // The lanes keep the changes and the smoothed values of the bars before the steady part only, and take the
  // changes of the others as they go.
  const bool lanes = vt_indicator::kernelPath() == vt_indicator::KernelPath::lanes;
  const size_t kept = lanes ? std::min(n, steady) : n;
  const auto differences = std::make_unique_for_overwrite<float[]>(kept);
  differences[0] = f32(bars[0].openPrice - bars[0].closePrice);
  for (size_t i = 1; i < kept; ++i) differences[i] = f32(bars[i].closePrice - bars[i - 1].closePrice);

  // The three periods advance together bar by bar, so that their smoothing chains overlap in time; on the one-bar
  // loop the quotients, which depend on nothing but their own bar, are taken afterwards several bars at a time.
  float gain[3] = {0, 0, 0}, loss[3] = {0, 0, 0};
  std::vector<float> gains[3], losses[3];
  for (size_t p = 0; p < kPeriods.size(); ++p) {
    gains[p].resize(kept);
    losses[p].resize(kept);
  }
  for (size_t i = 0; i < n && i < steady; ++i) {
    const float d = differences[i];
    for (size_t p = 0; p < kPeriods.size(); ++p) {
      const size_t period = static_cast<size_t>(kPeriods[p]);
      const float periodF = static_cast<float>(period);
      if (i + 2 <= period) {
        gain[p] = loss[p] = 0;
      } else if (i + 1 == period || i == period) {
        float sumOfGains = 0, sumOfLosses = 0;
        for (size_t j = i + 1 - period; j <= i; ++j) {
          sumOfGains += std::max(differences[j], 0.0f);
          sumOfLosses += -std::min(differences[j], 0.0f);
        }
        gain[p] = sumOfGains / periodF;
        loss[p] = sumOfLosses / periodF;
      } else {
        gain[p] = (gain[p] * (periodF - 1) + std::max(d, 0.0f)) / periodF;
        loss[p] = (loss[p] * (periodF - 1) + -std::min(d, 0.0f)) / periodF;
      }
      gains[p][i] = gain[p];
      losses[p][i] = loss[p];
    }
  }
  static_assert(kPeriods.size() == 3);
  for (size_t p = 0; p < kPeriods.size(); ++p) rsiDataList_[p].resize(n);
  if (lanes) {
    smoothedSharesInLanes(bars, kept, kPeriods, gain, loss,
                          {rsiDataList_[0].data(), rsiDataList_[1].data(), rsiDataList_[2].data()});
  } else {
    const float period0 = static_cast<float>(kPeriods[0]), period1 = static_cast<float>(kPeriods[1]),
                period2 = static_cast<float>(kPeriods[2]);
    float gain0 = gain[0], gain1 = gain[1], gain2 = gain[2], loss0 = loss[0], loss1 = loss[1], loss2 = loss[2];
    for (size_t i = steady; i < n; ++i) {
      const float up = std::max(differences[i], 0.0f), down = -std::min(differences[i], 0.0f);
      gain0 = (gain0 * (period0 - 1) + up) / period0;
      loss0 = (loss0 * (period0 - 1) + down) / period0;
      gain1 = (gain1 * (period1 - 1) + up) / period1;
      loss1 = (loss1 * (period1 - 1) + down) / period1;
      gain2 = (gain2 * (period2 - 1) + up) / period2;
      loss2 = (loss2 * (period2 - 1) + down) / period2;
      gains[0][i] = gain0;
      gains[1][i] = gain1;
      gains[2][i] = gain2;
      losses[0][i] = loss0;
      losses[1][i] = loss1;
      losses[2][i] = loss2;
    }
  }
  // The quotient is taken in double: in single precision gain x 100 / gain rounds to 100.00001 for rising
  // closes and pushes the line out of 0..100. The lanes have taken those of the steady part.
  for (size_t p = 0; p < kPeriods.size(); ++p) {
    vt_indicator::shareOfGains(gains[p].data(), losses[p].data(), kept, rsiDataList_[p].data());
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
  const size_t n = barCount(klineData_);
  // Every entry is written below; a series as long as the one before keeps the lists.
  PSYList_.resize(n);
  PSYMAList_.resize(n);
  if (n == 0) return;
  const int32_t window = vt_indicator::atLeastOne(params_[0]);
  const size_t average = static_cast<size_t>(vt_indicator::atLeastOne(params_[1]));
  const VTStockKlineItemList& bars = *klineData_;

  // Whether the close of bar j (j >= 1) is above the one before it, read once per bar. Counts over a window are
  // exact in integers, so they slide.
  std::vector<uint8_t> rises(n);
  for (size_t j = 1; j < n; ++j) rises[j] = f32(bars[j].closePrice) > f32(bars[j - 1].closePrice) ? 1 : 0;
  // count x 100 / window for every count the bars can reach, divided once rather than at every bar.
  const size_t windowLength = static_cast<size_t>(window);
  std::vector<int32_t> shares(std::min(windowLength, n) + 1);
  for (size_t count = 0; count < shares.size(); ++count) shares[count] = static_cast<int32_t>(count) * 100 / window;

  // Through pointers held in registers: writing through the lists' own would reload them at every bar.
  int32_t* const psyList = PSYList_.data();
  float* const psyMA = PSYMAList_.data();
  int32_t windowRises = 0;
  int64_t psySum = 0;
  for (size_t i = 0; i < n; ++i) {
    windowRises += rises[i];
    if (i >= windowLength) windowRises -= rises[i - windowLength];
    const int32_t psy = shares[i + 1 >= windowLength ? windowRises : 0];
    psyList[i] = psy;

    psySum += psy;
    if (i >= average) psySum -= psyList[i - average];
    const size_t first = windowStart(i, average);
    psyMA[i] = static_cast<float>(psySum) / static_cast<float>(i - first + 1);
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

// Williams %R over the last `k` bars at each bar. Lows of 0 (a bar without a low) never set the window's low;
// a window without any low keeps 0.
void williams(const VTStockKlineItemList& bars, const std::vector<float>& highs, const std::vector<float>& lows,
              std::vector<VTWRRecord>& out, float VTWRRecord::*field) {
  const size_t n = bars.size();
  for (size_t i = 0; i < n; ++i) {
    const float close = f32(bars[i].closePrice);
    float hh, ll;
    if (i == 0) {
      hh = f32(bars[0].highPrice);
      ll = f32(bars[0].lowPrice);
      if (bars[0].highPrice == bars[0].lowPrice || hh - ll == 0) {
        out[i].*field = 100;
        continue;
      }
    } else {
      hh = highs[i];
      ll = lows[i] == FLT_MAX ? 0 : lows[i];
      if (hh - ll <= 0) {
        out[i].*field = 100;
        continue;
      }
    }
    out[i].*field = f32(static_cast<double>(hh - close) * 100 / static_cast<double>(hh - ll));
  }
}

}  // namespace

void VTKlineWR::initialize() {
  const size_t n = barCount(klineData_);
  wrData_.assign(n, VTWRRecord{});
  if (n == 0) return;
  const VTStockKlineItemList& bars = *klineData_;
  std::vector<float> highValues(n), lowValues(n), highs(n), lows(n);
  // Prices as the bars give them: a NaN, or a zero (a zero high, a price too small for single precision), makes the
  // extremes depend on the order of comparison, and such series keep the blocks' order.
  bool ordinary = true;
  for (size_t i = 0; i < n; ++i) {
    highValues[i] = f32(bars[i].highPrice);
    lowValues[i] = bars[i].lowPrice != 0 ? f32(bars[i].lowPrice) : FLT_MAX;
    ordinary &= highValues[i] == highValues[i] && highValues[i] != 0 && lowValues[i] == lowValues[i] &&
                lowValues[i] != 0;
  }
  for (auto [k, field] : {std::pair{size_t{14}, &VTWRRecord::WR1}, std::pair{size_t{28}, &VTWRRecord::WR2}}) {
    vt_indicator::windowHighs(highValues.data(), n, k, highs.data(), !ordinary);
    vt_indicator::windowLows(lowValues.data(), n, k, lows.data(), !ordinary);
    williams(bars, highs, lows, wrData_, field);
  }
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

  // The last 14 typical prices and absolute deviations, by bar index modulo 14.
  float typical[kWindow] = {}, deviation[kWindow] = {};
  // The typical prices are summed and averaged in double: a single-precision sum of equal prices drifts by a
  // unit in the last place from the price itself, and a flat window then shows a CCI in the hundreds
  // instead of 0.
  double typicalSum = 0;
  float deviationSum = 0;
  for (size_t i = 0; i < n; ++i) {
    const size_t slot = i % kWindow;
    const float tp = f32((bars[i].highPrice + bars[i].lowPrice + bars[i].closePrice) / 3000);
    size_t count;
    if (i < kWindow) {
      typicalSum += tp;
      count = i + 1;
    } else {
      typicalSum += static_cast<double>(tp) - typical[slot];
      count = kWindow;
    }
    typical[slot] = tp;
    const float mean = f32(typicalSum / static_cast<double>(count));
    const float dev = tp - mean;
    const float absolute = std::fabs(dev);
    if (i < kWindow) {
      deviationSum = f32(deviationSum + absolute);
    } else {
      deviationSum = f32(deviationSum + (static_cast<double>(absolute) - deviation[slot]));
    }
    deviation[slot] = absolute;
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
