#pragma once
// The oscillator K-line indicators: KDJ, RSI, PSY, WR and CCI.
//
// The common contract is in kline_indicator.h. Per-bar getters return 0 at or beyond the computed bars; range
// extremes clamp To to the last bar and examine bar To alone when From lies beyond it.

#include <array>
#include <cstdint>
#include <vector>

#include "quotekit/indicators/kline_indicator.h"

// Stochastic K, D and J, each kept within 0..100. Periods come from a process-wide table (window, K smoothing,
// D smoothing = 9, 3, 3).
class VTKlineKDJ {
 public:
  explicit VTKlineKDJ(VTKlineData klineData);
  VTKlineKDJ(const VTKlineKDJ&) = delete;
  VTKlineKDJ& operator=(const VTKlineKDJ&) = delete;

  // Copies the three periods into the class table when `params` is not null; later computations use them.
  // Not synchronised. Periods below 1 count as 1.
  static void setParam(const int32_t* params);

  void setKlineData(VTKlineData klineData);
  void initialize();

  float getKData(uint64_t index) const { return vt_indicator::listValue(Klist_, index); }
  float getDData(uint64_t index) const { return vt_indicator::listValue(Dlist_, index); }
  float getJData(uint64_t index) const { return vt_indicator::listValue(Jlist_, index); }

  // Over K, D and J together; 0 without bars.
  float getKDJTopValueFrom(uint64_t from, uint64_t to) const;
  float getKDJBottomValueFrom(uint64_t from, uint64_t to) const;
  float getKDJTopValue() const;
  float getKDJBottomValue() const;

  const std::vector<float>& Klist() const { return Klist_; }
  const std::vector<float>& Dlist() const { return Dlist_; }
  const std::vector<float>& Jlist() const { return Jlist_; }

 private:
  static std::array<int32_t, 3> params_;
  VTKlineData klineData_;
  std::vector<float> Klist_, Dlist_, Jlist_;
};

// Relative strength over 6, 12 and 24 bars (Wilder's smoothing), within 0..100; 50 while a period has
// neither gains nor losses.
class VTKlineRSI {
 public:
  explicit VTKlineRSI(VTKlineData klineData);
  VTKlineRSI(const VTKlineRSI&) = delete;
  VTKlineRSI& operator=(const VTKlineRSI&) = delete;

  // The periods are fixed; this accepts the family's argument and changes nothing.
  static void setParam(const int32_t* params);

  void setKlineData(VTKlineData klineData);
  void initialize();

  // `period` is 6, 12 or 24; any other period gives 0.
  float getRSI(int32_t period, uint64_t index) const;
  // 0 for another period; 100 (top) and 0 (bottom) without bars.
  float getRSITopValue(int32_t period, uint64_t from, uint64_t to) const;
  float getRSIBottomValue(int32_t period, uint64_t from, uint64_t to) const;
  // The list of the period, or null for a period other than 6, 12, 24. Valid until the next computation.
  const std::vector<float>* getRSIList(int32_t period) const;

 private:
  static constexpr std::array<int32_t, 3> kPeriods = {6, 12, 24};
  VTKlineData klineData_;
  std::array<std::vector<float>, 3> rsiDataList_;
};

// Psychological line: the share of rising closes among the last N bars in whole percent, and its M-bar mean.
// Periods come from a process-wide table (N, M and an unused third entry = 12, 6, 0).
class VTKlinePSY {
 public:
  explicit VTKlinePSY(VTKlineData klineData);
  VTKlinePSY(const VTKlinePSY&) = delete;
  VTKlinePSY& operator=(const VTKlinePSY&) = delete;

  // Copies the three entries into the class table when `params` is not null. Not synchronised. Periods below
  // 1 count as 1.
  static void setParam(const int32_t* params);

  void setKlineData(VTKlineData klineData);
  void initialize();
  uint64_t getSize() const { return PSYList_.size(); }

  float getPSY(uint64_t index) const { return vt_indicator::listValue(PSYList_, index); }
  float getPSYMA(uint64_t index) const { return vt_indicator::listValue(PSYMAList_, index); }

  // Over PSY and PSYMA together; 0 without bars.
  float getPSYAndPSYMATopValueFrom(uint64_t from, uint64_t to) const;
  float getPSYAndPSYMABottomValueFrom(uint64_t from, uint64_t to) const;

  const std::vector<int32_t>& PSYList() const { return PSYList_; }
  const std::vector<float>& PSYMAList() const { return PSYMAList_; }

 private:
  static std::array<int32_t, 3> params_;
  VTKlineData klineData_;
  std::vector<int32_t> PSYList_;
  std::vector<float> PSYMAList_;
};

struct VTWRRecord {
  float WR1 = 0, WR2 = 0;
};

// Williams %R over 14 (WR1) and 28 (WR2) bars; 100 for a window with one price level.
class VTKlineWR {
 public:
  explicit VTKlineWR(VTKlineData klineData);
  VTKlineWR(const VTKlineWR&) = delete;
  VTKlineWR& operator=(const VTKlineWR&) = delete;

  void setKlineData(VTKlineData klineData);
  void initialize();
  uint64_t dataSize() const { return wrData_.size(); }

  float getWR1(uint64_t index) const { return vt_indicator::bufferValue(wrData_, index, &VTWRRecord::WR1); }
  float getWR2(uint64_t index) const { return vt_indicator::bufferValue(wrData_, index, &VTWRRecord::WR2); }

  // 100 for top and bottom without bars.
  float getWR1TopValueFrom(uint64_t from, uint64_t to) const;
  float getWR1BottomValueFrom(uint64_t from, uint64_t to) const;
  float getWR2TopValueFrom(uint64_t from, uint64_t to) const;
  float getWR2BottomValueFrom(uint64_t from, uint64_t to) const;

 private:
  VTKlineData klineData_;
  std::vector<VTWRRecord> wrData_;
};

struct VTCCIRecord {
  float CCI = 0;
};

// Commodity channel index over 14 bars with the constant 0.015; 0 on bar 0 and wherever the window is flat.
class VTKlineCCI {
 public:
  explicit VTKlineCCI(VTKlineData klineData);
  VTKlineCCI(const VTKlineCCI&) = delete;
  VTKlineCCI& operator=(const VTKlineCCI&) = delete;

  void setKlineData(VTKlineData klineData);
  void initialize();
  uint64_t dataSize() const { return cciData_.size(); }

  float getCCI(uint64_t index) const { return vt_indicator::bufferValue(cciData_, index, &VTCCIRecord::CCI); }

  // 0 without bars.
  float getCCITopValueFrom(uint64_t from, uint64_t to) const;
  float getCCIBottomValueFrom(uint64_t from, uint64_t to) const;
  float getCCITopValue() const { return getCCITopValueFrom(0, cciData_.size()); }
  float getCCIBottomValue() const { return getCCIBottomValueFrom(0, cciData_.size()); }

 private:
  VTKlineData klineData_;
  std::vector<VTCCIRecord> cciData_;
};
