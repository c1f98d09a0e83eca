#pragma once
// The moving-average family of K-line indicators: MACD, BIAS, BOLL and DMA.
//
// The common contract is in kline_indicator.h. Per-bar getters take a bar index and return 0 at or beyond the
// bars of the last computation. Range extremes take the first and the last visible bar (From, To); To beyond
// the last bar is clamped to it and From beyond To examines bar To alone. Whole-series extremes (no arguments)
// span bar 0 to the last bar.

#include <array>
#include <cstdint>
#include <vector>

#include "quotekit/indicators/kline_indicator.h"

// Moving average convergence and divergence: DIFF (short EMA - long EMA), DEA (signal EMA of DIFF) and the
// MACD bar 2 x (DIFF - DEA). Periods come from a process-wide table (short, long, signal = 12, 26, 9).
class VTKlineMACD {
 public:
  explicit VTKlineMACD(VTKlineData klineData);
  VTKlineMACD(const VTKlineMACD&) = delete;
  VTKlineMACD& operator=(const VTKlineMACD&) = delete;

  // Copies the three periods into the class table when `params` is not null. Objects computed afterwards use
  // them; existing objects keep their values until their next setKlineData(). Not synchronised: set it before
  // indicators are computed, on the thread that computes them.
  static void setParam(const int32_t* params);

  void setKlineData(VTKlineData klineData);
  void initialize();
  const VTKlineData& klineData() const { return klineData_; }

  float getDIFF(uint64_t index) const { return vt_indicator::listValue(DIFFList_, index); }
  float getDea(uint64_t index) const { return vt_indicator::listValue(DEAList_, index); }
  float getMACD(uint64_t index) const { return vt_indicator::listValue(MACDList_, index); }

  // Over the MACD, DEA and DIFF lists together; 0 without bars. A top is never below 0.
  float getMACDTopValueFrom(uint64_t from, uint64_t to) const;
  float getMACDBottomValueFrom(uint64_t from, uint64_t to) const;
  float getMACDTopValue() const;
  float getMACDBottomValue() const;

  const std::vector<float>& DIFFList() const { return DIFFList_; }
  const std::vector<float>& DEAList() const { return DEAList_; }
  const std::vector<float>& MACDList() const { return MACDList_; }

 private:
  static std::array<int32_t, 3> params_;
  VTKlineData klineData_;
  std::vector<float> DIFFList_, DEAList_, MACDList_;
};

struct VTBIASRecord {
  float bias6 = 0, bias12 = 0, bias24 = 0;
};

// Bias of the close from its 6-, 12- and 24-bar mean close, in percent.
class VTKlineBIAS {
 public:
  explicit VTKlineBIAS(VTKlineData klineData);
  VTKlineBIAS(const VTKlineBIAS&) = delete;
  VTKlineBIAS& operator=(const VTKlineBIAS&) = delete;

  void setKlineData(VTKlineData klineData);
  void initialize();
  uint64_t dataSize() const { return biasData_.size(); }

  float getBIAS1(uint64_t index) const { return vt_indicator::bufferValue(biasData_, index, &VTBIASRecord::bias6); }
  float getBIAS2(uint64_t index) const { return vt_indicator::bufferValue(biasData_, index, &VTBIASRecord::bias12); }
  float getBIAS3(uint64_t index) const { return vt_indicator::bufferValue(biasData_, index, &VTBIASRecord::bias24); }

  // `period` is 6, 12 or 24; any other period, or no bars, gives 100 (top) and 0 (bottom).
  float getBIASTopValue(int32_t period, uint64_t from, uint64_t to) const;
  float getBIASBottomValue(int32_t period, uint64_t from, uint64_t to) const;

 private:
  VTKlineData klineData_;
  std::vector<VTBIASRecord> biasData_;
};

struct VTBOLLRecord {
  float MB = 0, UP = 0, DN = 0;
};

// Bollinger bands over 20 bars and 2 deviations. The deviation is taken over the bars before the current one
// (bars i - 20 to i - 1) around the current middle band, as the charts have always drawn it.
class VTKlineBOLL {
 public:
  explicit VTKlineBOLL(VTKlineData klineData);
  VTKlineBOLL(const VTKlineBOLL&) = delete;
  VTKlineBOLL& operator=(const VTKlineBOLL&) = delete;

  void setKlineData(VTKlineData klineData);
  void initialize();
  uint64_t dataSize() const { return bollData_.size(); }

  float getBOLLDataMB(uint64_t index) const { return vt_indicator::bufferValue(bollData_, index, &VTBOLLRecord::MB); }
  float getBOLLDataUP(uint64_t index) const { return vt_indicator::bufferValue(bollData_, index, &VTBOLLRecord::UP); }
  float getBOLLDataDN(uint64_t index) const { return vt_indicator::bufferValue(bollData_, index, &VTBOLLRecord::DN); }

  // 0 without bars.
  float getMBTopValueFrom(uint64_t from, uint64_t to) const;
  float getMBBottomValueFrom(uint64_t from, uint64_t to) const;
  float getUPTopValueFrom(uint64_t from, uint64_t to) const;
  float getUPBottomValueFrom(uint64_t from, uint64_t to) const;
  float getDOWNTopValueFrom(uint64_t from, uint64_t to) const;
  float getDOWNBottomValueFrom(uint64_t from, uint64_t to) const;
  float getMBTopValue() const { return getMBTopValueFrom(0, lastBar()); }
  float getMBBottomValue() const { return getMBBottomValueFrom(0, lastBar()); }
  float getUPTopValue() const { return getUPTopValueFrom(0, lastBar()); }
  float getUPBottomValue() const { return getUPBottomValueFrom(0, lastBar()); }
  float getDOWNTopValue() const { return getDOWNTopValueFrom(0, lastBar()); }
  float getDOWNBottomValue() const { return getDOWNBottomValueFrom(0, lastBar()); }

 private:
  uint64_t lastBar() const { return bollData_.empty() ? 0 : bollData_.size() - 1; }
  VTKlineData klineData_;
  std::vector<VTBOLLRecord> bollData_;
};

struct VTDMARecord {
  float DDD = 0, AMA = 0;
};

// Different of moving averages: DDD = mean close of 10 bars - mean close of 50 bars; AMA = mean DDD of 10 bars.
class VTKlineDMA {
 public:
  explicit VTKlineDMA(VTKlineData klineData);
  VTKlineDMA(const VTKlineDMA&) = delete;
  VTKlineDMA& operator=(const VTKlineDMA&) = delete;

  void setKlineData(VTKlineData klineData);
  void initialize();
  uint64_t dataSize() const { return dmaData_.size(); }

  float getDMA_DDD(uint64_t index) const { return vt_indicator::bufferValue(dmaData_, index, &VTDMARecord::DDD); }
  float getDMA_AMA(uint64_t index) const { return vt_indicator::bufferValue(dmaData_, index, &VTDMARecord::AMA); }

  // 0 without bars.
  float getDDDTopValueFrom(uint64_t from, uint64_t to) const;
  float getDDDBottomValueFrom(uint64_t from, uint64_t to) const;
  float getAMATopValueFrom(uint64_t from, uint64_t to) const;
  float getAMABottomValueFrom(uint64_t from, uint64_t to) const;
  float getDDDTopValue() const { return getDDDTopValueFrom(0, lastBar()); }
  float getDDDBottomValue() const { return getDDDBottomValueFrom(0, lastBar()); }
  float getAMATopValue() const { return getAMATopValueFrom(0, lastBar()); }
  float getAMABottomValue() const { return getAMABottomValueFrom(0, lastBar()); }

 private:
  uint64_t lastBar() const { return dmaData_.empty() ? 0 : dmaData_.size() - 1; }
  VTKlineData klineData_;
  std::vector<VTDMARecord> dmaData_;
};
