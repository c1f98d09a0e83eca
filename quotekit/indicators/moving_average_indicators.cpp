/*
 * Computes MACD, BIAS, BOLL and DMA over a bar list and stores one result per bar. In each class
 * the constructor goes through setKlineData(), which stores the bars and runs initialize(); that
 * sizes the results to the bar count and fills them. MACD, BIAS and BOLL pass the closes to
 * vt_indicator kernels, while DMA keeps its running sums here. The range extremes read only stored
 * results, so bars changed afterwards show only once initialize() runs again.
 */
#include "quotekit/indicators/moving_average_indicators.h"

#include <cmath>
#include <cstddef>
#include <cstring>
#include <memory>

#include "quotekit/indicators/bar_lanes.h"

using vt_indicator::f32;

namespace {

namespace moving_average_indicators {
// A null list counts as zero bars, which lets each initialize() return before it dereferences the
// pointer.
size_t barCount(const VTKlineData& data) { return data ? data->size() : 0; }
}  // namespace moving_average_indicators

}  // namespace

// ---- MACD ----

std::array<int32_t, 3> VTKlineMACD::params_ = {12, 26, 9};

VTKlineMACD::VTKlineMACD(VTKlineData klineData) { setKlineData(std::move(klineData)); }

// Reads three values, so the array must hold at least that many. They are stored as given and pass
// through atLeastOne() when initialize() uses them.
void VTKlineMACD::setParam(const int32_t* params) {
  if (params == nullptr) return;
  params_ = {params[0], params[1], params[2]};
}

void VTKlineMACD::setKlineData(VTKlineData klineData) {
  klineData_ = std::move(klineData);
  initialize();
}

void VTKlineMACD::initialize() {
  const size_t n = moving_average_indicators::barCount(klineData_);
  // Bars 1 onwards are written below; a list of the same length as before is reused without clearing it.
  DIFFList_.resize(n);
  DEAList_.resize(n);
  MACDList_.resize(n);
  if (n == 0) return;
  DIFFList_[0] = DEAList_[0] = MACDList_[0] = 0;
  const float periods[3] = {static_cast<float>(vt_indicator::atLeastOne(params_[0])),
                            static_cast<float>(vt_indicator::atLeastOne(params_[1])),
                            static_cast<float>(vt_indicator::atLeastOne(params_[2]))};
  const VTStockKlineItemList& bars = *klineData_;
  const auto closes = std::make_unique_for_overwrite<float[]>(n);  // written whole below
  // Four closes converted at a time: converting one into a register leaves the rest of the register as it was, so
  // each conversion would wait for the one before it.
  size_t i = 0;
  typedef double Doubles4 __attribute__((vector_size(4 * sizeof(double))));
  typedef float Floats4 __attribute__((vector_size(4 * sizeof(float))));
  // With 10 bars this takes 0 to 3 and 4 to 7 and leaves 8 and 9 to the loop after it; fewer than
  // four bars go there entirely.
  for (; i + 4 <= n; i += 4) {
    const Doubles4 wide = {bars[i].closePrice, bars[i + 1].closePrice, bars[i + 2].closePrice, bars[i + 3].closePrice};
    const Floats4 narrow = __builtin_convertvector(wide, Floats4);
    // memcpy() asks for no vector alignment of the float array and avoids writing it through a
    // pointer of another type.
    std::memcpy(closes.get() + i, &narrow, sizeof narrow);
  }
  for (; i < n; ++i) closes[i] = f32(bars[i].closePrice);
  vt_indicator::convergenceDivergence(closes.get(), n, periods, DIFFList_.data(), DEAList_.data(),
                                      MACDList_.data());
}

float VTKlineMACD::getMACDTopValueFrom(uint64_t from, uint64_t to) const {
  if (MACDList_.empty()) return 0;
  return vt_indicator::listsTop(from, to, MACDList_, DEAList_, DIFFList_);
}

float VTKlineMACD::getMACDBottomValueFrom(uint64_t from, uint64_t to) const {
  if (MACDList_.empty()) return 0;
  return vt_indicator::listsBottom(from, to, MACDList_, DEAList_, DIFFList_);
}

float VTKlineMACD::getMACDTopValue() const {
  // Without the empty check, size() - 1 would wrap to the largest unsigned value.
  return MACDList_.empty() ? 0 : getMACDTopValueFrom(0, MACDList_.size() - 1);
}

float VTKlineMACD::getMACDBottomValue() const {
  return MACDList_.empty() ? 0 : getMACDBottomValueFrom(0, MACDList_.size() - 1);
}

// ---- BIAS ----

VTKlineBIAS::VTKlineBIAS(VTKlineData klineData) { setKlineData(std::move(klineData)); }

void VTKlineBIAS::setKlineData(VTKlineData klineData) {
  klineData_ = std::move(klineData);
  initialize();
}

void VTKlineBIAS::initialize() {
  const size_t n = moving_average_indicators::barCount(klineData_);
  biasData_.resize(n);  // every record is written below
  if (n == 0) return;
  biasData_[0] = {};
  const VTStockKlineItemList& bars = *klineData_;
  constexpr size_t kPeriods[3] = {6, 12, 24};
  const auto closes = std::make_unique_for_overwrite<double[]>(n);  // written whole below
  for (size_t i = 0; i < n; ++i) closes[i] = bars[i].closePrice;
  // The records are handed over as one run of floats, three for each bar: bias12 of bar 2 is float
  // 2 x 3 + 1 = 7. A field added or moved stops the build instead of mixing up the values.
  static_assert(sizeof(VTBIASRecord) == 3 * sizeof(float) && offsetof(VTBIASRecord, bias6) == 0 &&
                offsetof(VTBIASRecord, bias12) == sizeof(float) && offsetof(VTBIASRecord, bias24) == 2 * sizeof(float));
  vt_indicator::percentFromRunningMeans(closes.get(), n, kPeriods, reinterpret_cast<float*>(biasData_.data()));
}

namespace {

// Turns a period into the member to read. The cases must match kPeriods in
// VTKlineBIAS::initialize(); null marks a period that is not kept.
float VTBIASRecord::*biasField(int32_t period) {
  switch (period) {
    case 6: return &VTBIASRecord::bias6;
    case 12: return &VTBIASRecord::bias12;
    case 24: return &VTBIASRecord::bias24;
    default: return nullptr;
  }
}

}  // namespace

float VTKlineBIAS::getBIASTopValue(int32_t period, uint64_t from, uint64_t to) const {
  float VTBIASRecord::*field = biasField(period);
  if (field == nullptr) return 100;
  return vt_indicator::bufferTop(biasData_, from, to, field, 100.0f);
}

float VTKlineBIAS::getBIASBottomValue(int32_t period, uint64_t from, uint64_t to) const {
  float VTBIASRecord::*field = biasField(period);
  if (field == nullptr) return 0;
  return vt_indicator::bufferBottom(biasData_, from, to, field, 0.0f);
}

// ---- BOLL ----

VTKlineBOLL::VTKlineBOLL(VTKlineData klineData) { setKlineData(std::move(klineData)); }

void VTKlineBOLL::setKlineData(VTKlineData klineData) {
  klineData_ = std::move(klineData);
  initialize();
}

void VTKlineBOLL::initialize() {
  const size_t n = moving_average_indicators::barCount(klineData_);
  bollData_.resize(n);  // every record is written below
  if (n == 0) return;
  constexpr size_t kWindow = 20;
  const VTStockKlineItemList& bars = *klineData_;

  // The deviation runs over the bars before each bar, around that bar's middle band. The closes are read from the
  // bars as the kernel goes rather than copied out first, so that reading them overlaps its arithmetic.
  static_assert(sizeof(VTBOLLRecord) == 3 * sizeof(float) && offsetof(VTBOLLRecord, MB) == 0 &&
                offsetof(VTBOLLRecord, UP) == sizeof(float) && offsetof(VTBOLLRecord, DN) == 2 * sizeof(float));
  // The stride is the size of a whole bar, so the kernel can step from one closePrice to the next
  // inside the bar structs.
  vt_indicator::bollingerBands(&bars[0].closePrice, sizeof(VTStockKlineItem), n, kWindow,
                               reinterpret_cast<float*>(bollData_.data()));
}

float VTKlineBOLL::getMBTopValueFrom(uint64_t from, uint64_t to) const {
  return vt_indicator::bufferTop(bollData_, from, to, &VTBOLLRecord::MB);
}
float VTKlineBOLL::getMBBottomValueFrom(uint64_t from, uint64_t to) const {
  return vt_indicator::bufferBottom(bollData_, from, to, &VTBOLLRecord::MB);
}
float VTKlineBOLL::getUPTopValueFrom(uint64_t from, uint64_t to) const {
  return vt_indicator::bufferTop(bollData_, from, to, &VTBOLLRecord::UP);
}
float VTKlineBOLL::getUPBottomValueFrom(uint64_t from, uint64_t to) const {
  return vt_indicator::bufferBottom(bollData_, from, to, &VTBOLLRecord::UP);
}
float VTKlineBOLL::getDOWNTopValueFrom(uint64_t from, uint64_t to) const {
  return vt_indicator::bufferTop(bollData_, from, to, &VTBOLLRecord::DN);
}
float VTKlineBOLL::getDOWNBottomValueFrom(uint64_t from, uint64_t to) const {
  return vt_indicator::bufferBottom(bollData_, from, to, &VTBOLLRecord::DN);
}

// ---- DMA ----

VTKlineDMA::VTKlineDMA(VTKlineData klineData) { setKlineData(std::move(klineData)); }

void VTKlineDMA::setKlineData(VTKlineData klineData) {
  klineData_ = std::move(klineData);
  initialize();
}

void VTKlineDMA::initialize() {
  const size_t n = moving_average_indicators::barCount(klineData_);
  // Zeroes the records, since the loop starts at bar 1. Bar 0 keeps a DDD of 0, and bar 10 reads
  // that value when it leaves the AMA window.
  dmaData_.assign(n, VTDMARecord{});
  if (n == 0) return;
  constexpr size_t kShort = 10, kLong = 50, kAverage = 10;
  const VTStockKlineItemList& bars = *klineData_;

  // Both sums start with the same close and grow alike through bar 9, so DDD is 0 there. From bar
  // 10 the short window slides, while the long one still grows until bar 49.
  float shortSum = f32(bars[0].closePrice);
  float longSum = shortSum;
  float dddSum = 0;
  for (size_t i = 1; i < n; ++i) {
    const double close = bars[i].closePrice;
    float maShort, maLong;
    if (i < kShort) {
      shortSum = f32(shortSum + close);
      maShort = shortSum / static_cast<float>(i + 1);
    } else {
      // Bar 10 takes in its own close and drops that of bar 0. The difference is formed in double
      // before it joins the sum, so regrouping the terms could change the last digits.
      shortSum = f32(shortSum + (close - bars[i - kShort].closePrice));
      maShort = shortSum / static_cast<float>(kShort);
    }
    if (i < kLong) {
      longSum = f32(longSum + close);
      maLong = longSum / static_cast<float>(i + 1);
    } else {
      longSum = f32(longSum + (close - bars[i - kLong].closePrice));
      maLong = longSum / static_cast<float>(kLong);
    }
    // For closes 1 to 11, bar 10 has maShort 65 / 10 = 6.5 and maLong 66 / 11 = 6, so DDD is 0.5.
    const float ddd = maShort - maLong;
    float ama;
    if (i < kAverage) {
      dddSum = f32(dddSum + ddd);
      ama = dddSum / static_cast<float>(i + 1);
    } else {
      // Needs the DDD stored ten bars earlier, so the bars must be computed in order. With closes
      // 1 to 11, bar 10 adds 0.5 and drops 0, which gives an AMA of 0.5 / 10 = 0.05.
      dddSum = f32(dddSum + (ddd - dmaData_[i - kAverage].DDD));
      ama = dddSum / static_cast<float>(kAverage);
    }
    dmaData_[i] = {ddd, ama};
  }
}

// DDD and AMA have separate extremes, while the MACD extremes span its three lists together.
float VTKlineDMA::getDDDTopValueFrom(uint64_t from, uint64_t to) const {
  return vt_indicator::bufferTop(dmaData_, from, to, &VTDMARecord::DDD);
}
float VTKlineDMA::getDDDBottomValueFrom(uint64_t from, uint64_t to) const {
  return vt_indicator::bufferBottom(dmaData_, from, to, &VTDMARecord::DDD);
}
float VTKlineDMA::getAMATopValueFrom(uint64_t from, uint64_t to) const {
  return vt_indicator::bufferTop(dmaData_, from, to, &VTDMARecord::AMA);
}
float VTKlineDMA::getAMABottomValueFrom(uint64_t from, uint64_t to) const {
  return vt_indicator::bufferBottom(dmaData_, from, to, &VTDMARecord::AMA);
}
