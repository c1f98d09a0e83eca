#include "quotekit/indicators/volume_indicators.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "quotekit/indicators/bar_lanes.h"

using vt_indicator::f32;

namespace {

namespace volume_indicators {
size_t barCount(const VTKlineData& data) { return data ? data->size() : 0; }
}  // namespace volume_indicators

// The truncated mean volume of the last k bars at every bar i >= 1, written to `field`.
template <uint64_t k>
void movingVolumeMean(const VTStockKlineItemList& bars, float VTVOLRecord::*field, std::vector<VTVOLRecord>& out) {
  const size_t n = bars.size();
  uint64_t sum = static_cast<uint64_t>(bars[0].volume);
  size_t i = 1;
  for (; i < n && i < k; ++i) {
    sum += static_cast<uint64_t>(bars[i].volume);
    out[i].*field = static_cast<float>(sum / (i + 1));
  }
  for (; i < n; ++i) {
    sum += static_cast<uint64_t>(bars[i].volume);
    sum -= static_cast<uint64_t>(bars[i - k].volume);
    out[i].*field = static_cast<float>(sum / k);
  }
}

}  // namespace

// ---- VOL ----

VTKlineVOL::VTKlineVOL(VTKlineData klineData) { setKlineData(std::move(klineData)); }

void VTKlineVOL::setKlineData(VTKlineData klineData) {
  klineData_ = std::move(klineData);
  initialize();
}

void VTKlineVOL::initialize() {
  const size_t n = volume_indicators::barCount(klineData_);
  volData_.assign(n, VTVOLRecord{});
  if (n == 0) return;
  const VTStockKlineItemList& bars = *klineData_;

  // Whole shares in unsigned arithmetic, so each mean truncates as a share count would. Each length runs on
  // its own with its divisor a constant, which the compiler turns into a multiplication.
  const uint64_t first = static_cast<uint64_t>(bars[0].volume);
  volData_[0] = {static_cast<float>(first), static_cast<float>(first), static_cast<float>(first)};
  movingVolumeMean<5>(bars, &VTVOLRecord::VOL5, volData_);
  movingVolumeMean<10>(bars, &VTVOLRecord::VOL10, volData_);
  movingVolumeMean<20>(bars, &VTVOLRecord::VOL20, volData_);
}

float VTKlineVOL::getVOL5TopValueFrom(uint64_t from, uint64_t to) const {
  return vt_indicator::bufferTop(volData_, from, to, &VTVOLRecord::VOL5);
}
float VTKlineVOL::getVOL5BottomValueFrom(uint64_t from, uint64_t to) const {
  return vt_indicator::bufferBottom(volData_, from, to, &VTVOLRecord::VOL5);
}
float VTKlineVOL::getVOL10TopValueFrom(uint64_t from, uint64_t to) const {
  return vt_indicator::bufferTop(volData_, from, to, &VTVOLRecord::VOL10);
}
float VTKlineVOL::getVOL10BottomValueFrom(uint64_t from, uint64_t to) const {
  return vt_indicator::bufferBottom(volData_, from, to, &VTVOLRecord::VOL10);
}
float VTKlineVOL::getVOL20TopValueFrom(uint64_t from, uint64_t to) const {
  return vt_indicator::bufferTop(volData_, from, to, &VTVOLRecord::VOL20);
}
float VTKlineVOL::getVOL20BottomValueFrom(uint64_t from, uint64_t to) const {
  return vt_indicator::bufferBottom(volData_, from, to, &VTVOLRecord::VOL20);
}

// ---- OBV ----

VTKlineOBV::VTKlineOBV(VTKlineData klineData) { setKlineData(std::move(klineData)); }

void VTKlineOBV::setKlineData(VTKlineData klineData) {
  klineData_ = std::move(klineData);
  initialize();
}

void VTKlineOBV::initialize() {
  const size_t n = volume_indicators::barCount(klineData_);
  obvData_.assign(n, VTOBVRecord{});
  if (n == 0) return;
  const VTStockKlineItemList& bars = *klineData_;
  float obv = static_cast<float>(bars[0].volume);
  obvData_[0].OBV = obv;
  for (size_t i = 1; i < n; ++i) {
    const float volume = static_cast<float>(bars[i].volume);
    if (bars[i].closePrice > bars[i - 1].closePrice) {
      obv = obv + volume;
    } else if (bars[i].closePrice < bars[i - 1].closePrice) {
      obv = obv - volume;
    }
    obvData_[i].OBV = obv;
  }
}

float VTKlineOBV::getOBVTopValueFrom(uint64_t from, uint64_t to) const {
  return vt_indicator::bufferTop(obvData_, from, to, &VTOBVRecord::OBV);
}
float VTKlineOBV::getOBVBottomValueFrom(uint64_t from, uint64_t to) const {
  return vt_indicator::bufferBottom(obvData_, from, to, &VTOBVRecord::OBV);
}

// ---- VR ----

VTKlineVR::VTKlineVR(VTKlineData klineData) { setKlineData(std::move(klineData)); }

void VTKlineVR::setKlineData(VTKlineData klineData) {
  klineData_ = std::move(klineData);
  initialize();
}

void VTKlineVR::initialize() {
  const size_t n = volume_indicators::barCount(klineData_);
  vrData_.assign(n, VTVRRecord{});
  if (n == 0) return;
  constexpr size_t kWindow = 24;
  const VTStockKlineItemList& bars = *klineData_;

  if (vt_indicator::kernelPath() == vt_indicator::KernelPath::lanes && n > 1) {
    risingAndFalling(bars, kWindow);
    return;
  }
  float rising = 0, falling = 0, unchanged = static_cast<float>(bars[0].volume);
  // The running sum that bar i (i >= 1) belongs to, by its close against the close before it.
  auto sumOf = [&](size_t i) -> float& {
    if (bars[i].closePrice > bars[i - 1].closePrice) return rising;
    if (bars[i].closePrice < bars[i - 1].closePrice) return falling;
    return unchanged;
  };
  for (size_t i = 1; i < n; ++i) {
    float& sum = sumOf(i);
    sum = sum + static_cast<float>(bars[i].volume);
    if (i == kWindow) {
      unchanged = unchanged - static_cast<float>(bars[0].volume);  // bar 0 counted as unchanged
    } else if (i > kWindow) {
      float& leaving = sumOf(i - kWindow);
      leaving = leaving - static_cast<float>(bars[i - kWindow].volume);
    }
    const double denominator = falling + unchanged * 0.5;
    vrData_[i].VR = (denominator > -1e-8 && denominator < 1e-8)
                        ? 100.0f
                        : f32((unchanged * 0.5 + rising) / denominator * 100);
  }
}

// The same sums without a branch on the closes, which rise and fall at random: every bar adds its volume, or 0, to
// each of the three sums, and takes away the volume, or 0, of the bar leaving the window. Adding or taking away 0
// leaves a sum as it was, bit for bit: the sums start at +0 or at a volume and gain and lose volumes, which are
// never -0, so no sum is ever -0 either.
void VTKlineVR::risingAndFalling(const VTStockKlineItemList& bars, size_t window) {
  typedef float Floats4 __attribute__((vector_size(4 * sizeof(float))));
  typedef int32_t Ints4 __attribute__((vector_size(4 * sizeof(int32_t))));
  typedef float Floats2 __attribute__((vector_size(2 * sizeof(float))));
  typedef double Doubles2 __attribute__((vector_size(2 * sizeof(double))));
  typedef int64_t Masks2 __attribute__((vector_size(2 * sizeof(int64_t))));
  const size_t n = bars.size();
  // Per bar, its volume in the lane of the sum it belongs to (rising, falling, unchanged) and 0 in the other lanes
  // (bar 0 counts as unchanged), kept for the bar's leaving the window; then the three sums at every bar, side by
  // side in one register: each lane adds and takes away what the one-bar loop's sum does. Every entry is written
  // before it is read.
  const auto lists = std::make_unique_for_overwrite<Floats4[]>(2 * n);
  Floats4* const volumes = lists.get();
  Floats4* const sums = volumes + n;
  volumes[0] = Floats4{0, 0, static_cast<float>(bars[0].volume), 0};
  // By masks rather than branches, which the closes would take either way at random: the close against the one
  // before and the one before against the close give the rising and the falling lanes at once. A volume kept by no
  // mask is +0, as the one-bar loop's lists hold.
  auto sortVolume = [&](size_t i) __attribute__((always_inline)) {
    const Doubles2 closes = {bars[i].closePrice, bars[i - 1].closePrice};
    const Ints4 order = (Ints4)(Masks2)(closes > __builtin_shufflevector(closes, closes, 1, 0));
    // rises, falls, rises or falls, rises or falls; then the third lane turned over and the fourth cleared.
    const Ints4 either =
        __builtin_shufflevector(order, order, 0, 2, 0, 2) | __builtin_shufflevector(order, order, 0, 2, 2, 0);
    const Ints4 lane = (either ^ Ints4{0, 0, -1, 0}) & Ints4{-1, -1, -1, 0};
    volumes[i] = (Floats4)((Ints4)(Floats4{} + static_cast<float>(bars[i].volume)) & lane);
  };
  // The sums wait on one another's additions, and the sorting, which does not, fills the time.
  Floats4 sum = volumes[0];
  const size_t full = std::min(window, n);
  for (size_t i = 1; i < full; ++i) {
    sortVolume(i);
    sum = sum + volumes[i];
    sums[i] = sum;
  }
  for (size_t i = full; i < n; ++i) {
    sortVolume(i);
    sum = sum + volumes[i];
    sum = sum - volumes[i - window];
    sums[i] = sum;
  }
  // The ratios two bars at a time, each the same expression as one bar's.
  auto ratio = [](auto up, auto down, auto flat) __attribute__((always_inline)) {
    const auto denominator = down + flat * 0.5;
    return std::pair{(denominator > -1e-8) & (denominator < 1e-8), (flat * 0.5 + up) / denominator * 100};
  };
  size_t i = 1;
  for (; i + 2 <= n; i += 2) {
    // up, up', down, down' and flat, flat', 0, 0 of bars i and i + 1.
    const Floats4 upsAndDowns = __builtin_shufflevector(sums[i], sums[i + 1], 0, 4, 1, 5);
    const Floats4 flats = __builtin_shufflevector(sums[i], sums[i + 1], 2, 6, 3, 7);
    const Doubles2 ups = __builtin_convertvector(__builtin_shufflevector(upsAndDowns, upsAndDowns, 0, 1), Doubles2);
    const Doubles2 downs = __builtin_convertvector(__builtin_shufflevector(upsAndDowns, upsAndDowns, 2, 3), Doubles2);
    const auto [nearZero, value] =
        ratio(ups, downs, __builtin_convertvector(__builtin_shufflevector(flats, flats, 0, 1), Doubles2));
    const Floats2 vr = __builtin_convertvector(nearZero ? Doubles2{} + 100 : value, Floats2);
    vrData_[i].VR = vr[0];
    vrData_[i + 1].VR = vr[1];
  }
  if (i < n) {
    const auto [nearZero, value] = ratio(sums[i][0], sums[i][1], sums[i][2]);
    vrData_[i].VR = nearZero ? 100.0f : f32(value);
  }
}

float VTKlineVR::getVRTopValueFrom(uint64_t from, uint64_t to) const {
  return vt_indicator::bufferTop(vrData_, from, to, &VTVRRecord::VR);
}
float VTKlineVR::getVRBottomValueFrom(uint64_t from, uint64_t to) const {
  return vt_indicator::bufferBottom(vrData_, from, to, &VTVRRecord::VR);
}

// ---- ASI ----

VTKlineASI::VTKlineASI(VTKlineData klineData) { setKlineData(std::move(klineData)); }

void VTKlineASI::setKlineData(VTKlineData klineData) {
  klineData_ = std::move(klineData);
  initialize();
}

void VTKlineASI::initialize() {
  const size_t n = volume_indicators::barCount(klineData_);
  asiData_.assign(n, VTASIRecord{});
  if (n == 0) return;
  constexpr size_t kAverage = 6;
  const VTStockKlineItemList& bars = *klineData_;

  if (vt_indicator::kernelPath() == vt_indicator::KernelPath::lanes && n > 1) {
    swingsInPasses(bars, kAverage);
    return;
  }
  double asi = 0, asiSum = 0;
  for (size_t i = 1; i < n; ++i) {
    const VTStockKlineItem& bar = bars[i];
    const VTStockKlineItem& previous = bars[i - 1];
    const double a = std::fabs(bar.highPrice - previous.closePrice);
    const double b = std::fabs(bar.lowPrice - previous.closePrice);
    const double cc = std::fabs(bar.highPrice - previous.lowPrice);
    const double d = std::fabs(bar.closePrice - previous.openPrice);
    double r;
    if (a > b && a > cc) {
      r = a + b * 0.5 + d * 0.25;
    } else if (b > a && b > cc) {
      r = b + a * 0.5 + d * 0.25;
    } else {
      r = cc + d * 0.25;
    }
    const double x = (bar.closePrice - previous.closePrice) + (bar.closePrice - bar.openPrice) * 0.5 +
                     (previous.closePrice - previous.openPrice);
    const double k = a > b ? a : b;
    const double si = r == 0 ? k * 0.016 : k * 0.016 * x / r;
    asi = asi + si;

    asiSum = asiSum + asi;
    double asima;
    if (i < kAverage) {
      asima = asiSum / static_cast<double>(i);
    } else {
      asiSum = asiSum - asiData_[i - kAverage].ASI;
      asima = asiSum / static_cast<double>(kAverage);
    }
    asiData_[i] = {asi, asima};
  }
}

// The same values in three passes: the swing of every bar, two bars at a time and without a branch on the prices,
// whose comparisons go either way at random; the running sums, which are all that goes from bar to bar; and the
// means, whose divisions overlap the sums' additions. Each value is the same expression of the same operands
// as in the one-bar loop, so every bit is as it was.
void VTKlineASI::swingsInPasses(const VTStockKlineItemList& bars, size_t average) {
  typedef double Doubles2 __attribute__((vector_size(2 * sizeof(double))));
  typedef int64_t Masks2 __attribute__((vector_size(2 * sizeof(int64_t))));
  const size_t n = bars.size();
  auto magnitude = [](Doubles2 value) { return (Doubles2)((Masks2)value & ~(Masks2{} + INT64_MIN)); };
  // The swings of bars i and j (both >= 1).
  auto swings = [&](size_t i, size_t j) __attribute__((always_inline)) {
    auto pair = [&](size_t back, double VTStockKlineItem::*field) {
      return Doubles2{bars[i - back].*field, bars[j - back].*field};
    };
    const Doubles2 close = pair(0, &VTStockKlineItem::closePrice), open = pair(0, &VTStockKlineItem::openPrice);
    const Doubles2 high = pair(0, &VTStockKlineItem::highPrice), low = pair(0, &VTStockKlineItem::lowPrice);
    const Doubles2 previousClose = pair(1, &VTStockKlineItem::closePrice);
    const Doubles2 previousOpen = pair(1, &VTStockKlineItem::openPrice);
    const Doubles2 previousLow = pair(1, &VTStockKlineItem::lowPrice);
    const Doubles2 a = magnitude(high - previousClose), b = magnitude(low - previousClose);
    const Doubles2 cc = magnitude(high - previousLow), d = magnitude(close - previousOpen);
    const Masks2 aLargest = (a > b) & (a > cc), bLargest = (b > a) & (b > cc);
    const Doubles2 r = aLargest ? a + b * 0.5 + d * 0.25 : (bLargest ? b + a * 0.5 + d * 0.25 : cc + d * 0.25);
    const Doubles2 x = (close - previousClose) + (close - open) * 0.5 + (previousClose - previousOpen);
    const Doubles2 k = a > b ? a : b;
    // Both quotients are made; a lane whose r is 0 takes the first.
    return r == 0 ? k * 0.016 : k * 0.016 * x / r;
  };
  // The swings go to the records' ASI, which the sums then overwrite bar by bar.
  size_t i = 1;
  for (; i + 2 <= n; i += 2) {
    const Doubles2 si = swings(i, i + 1);
    asiData_[i].ASI = si[0];
    asiData_[i + 1].ASI = si[1];
  }
  if (i < n) asiData_[i].ASI = swings(i, i)[0];
  // The divisions of the means overlap the additions of the sums, which wait on one another.
  double asi = 0, asiSum = 0;
  for (i = 1; i < std::min(average, n); ++i) {
    asi = asi + asiData_[i].ASI;
    asiData_[i].ASI = asi;
    asiSum = asiSum + asi;
    asiData_[i].ASIMA = asiSum / static_cast<double>(i);
  }
  const double divisor = static_cast<double>(average);
  for (; i < n; ++i) {
    asi = asi + asiData_[i].ASI;
    asiData_[i].ASI = asi;
    asiSum = asiSum + asi;
    asiSum = asiSum - asiData_[i - average].ASI;
    asiData_[i].ASIMA = asiSum / divisor;
  }
}

float VTKlineASI::getASITopValueFrom(uint64_t from, uint64_t to) const {
  return vt_indicator::bufferTop(asiData_, from, to, &VTASIRecord::ASI, 0.0f, -static_cast<double>(FLT_MAX));
}
float VTKlineASI::getASIBottomValueFrom(uint64_t from, uint64_t to) const {
  return vt_indicator::bufferBottom(asiData_, from, to, &VTASIRecord::ASI);
}
float VTKlineASI::getASIMATopValueFrom(uint64_t from, uint64_t to) const {
  return vt_indicator::bufferTop(asiData_, from, to, &VTASIRecord::ASIMA, 0.0f, -static_cast<double>(FLT_MAX));
}
float VTKlineASI::getASIMABottomValueFrom(uint64_t from, uint64_t to) const {
  return vt_indicator::bufferBottom(asiData_, from, to, &VTASIRecord::ASIMA);
}
float VTKlineASI::getASITopValue() const { return getASITopValueFrom(0, lastBar()); }
float VTKlineASI::getASIBottomValue() const { return getASIBottomValueFrom(0, lastBar()); }
float VTKlineASI::getASIMATopValue() const { return getASIMATopValueFrom(0, lastBar()); }
float VTKlineASI::getASIMABottomValue() const { return getASIMABottomValueFrom(0, lastBar()); }
