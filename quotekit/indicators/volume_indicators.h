#pragma once
// The volume and swing K-line indicators: VOL, OBV, VR and ASI.
//
// The common contract is in kline_indicator.h. Per-bar getters return 0 at or beyond the computed bars; range
// extremes clamp To to the last bar, examine bar To alone when From lies beyond it, and give 0 without bars.
// Every top is at least 0 except those of ASI and ASIMA, which are true maxima.

#include <cstdint>
#include <vector>

#include "quotekit/indicators/kline_indicator.h"

struct VTVOLRecord {
  float VOL5 = 0, VOL10 = 0, VOL20 = 0;
};

// Mean volume of the last 5, 10 and 20 bars, truncated to whole shares.
class VTKlineVOL {
 public:
  explicit VTKlineVOL(VTKlineData klineData);
  VTKlineVOL(const VTKlineVOL&) = delete;
  VTKlineVOL& operator=(const VTKlineVOL&) = delete;

  void setKlineData(VTKlineData klineData);
  void initialize();
  uint64_t dataSize() const { return volData_.size(); }

  float getVOL5(uint64_t index) const { return vt_indicator::bufferValue(volData_, index, &VTVOLRecord::VOL5); }
  float getVOL10(uint64_t index) const { return vt_indicator::bufferValue(volData_, index, &VTVOLRecord::VOL10); }
  float getVOL20(uint64_t index) const { return vt_indicator::bufferValue(volData_, index, &VTVOLRecord::VOL20); }

  float getVOL5TopValueFrom(uint64_t from, uint64_t to) const;
  float getVOL5BottomValueFrom(uint64_t from, uint64_t to) const;
  float getVOL10TopValueFrom(uint64_t from, uint64_t to) const;
  float getVOL10BottomValueFrom(uint64_t from, uint64_t to) const;
  float getVOL20TopValueFrom(uint64_t from, uint64_t to) const;
  float getVOL20BottomValueFrom(uint64_t from, uint64_t to) const;

 private:
  VTKlineData klineData_;
  std::vector<VTVOLRecord> volData_;
};

struct VTOBVRecord {
  float OBV = 0;
};

// On-balance volume: volume added on a rising close, taken away on a falling one.
class VTKlineOBV {
 public:
  explicit VTKlineOBV(VTKlineData klineData);
  VTKlineOBV(const VTKlineOBV&) = delete;
  VTKlineOBV& operator=(const VTKlineOBV&) = delete;

  void setKlineData(VTKlineData klineData);
  void initialize();
  uint64_t dataSize() const { return obvData_.size(); }

  float getOBV(uint64_t index) const { return vt_indicator::bufferValue(obvData_, index, &VTOBVRecord::OBV); }

  float getOBVTopValueFrom(uint64_t from, uint64_t to) const;
  float getOBVBottomValueFrom(uint64_t from, uint64_t to) const;
  float getOBVTopValue() const { return getOBVTopValueFrom(0, lastBar()); }
  float getOBVBottomValue() const { return getOBVBottomValueFrom(0, lastBar()); }

 private:
  uint64_t lastBar() const { return obvData_.empty() ? 0 : obvData_.size() - 1; }
  VTKlineData klineData_;
  std::vector<VTOBVRecord> obvData_;
};

struct VTVRRecord {
  float VR = 0;
};

// Volume ratio over 24 bars: volume of rising bars (plus half the unchanged) against falling bars (plus half the
// unchanged), in percent; 100 when the denominator vanishes.
class VTKlineVR {
 public:
  explicit VTKlineVR(VTKlineData klineData);
  VTKlineVR(const VTKlineVR&) = delete;
  VTKlineVR& operator=(const VTKlineVR&) = delete;

  void setKlineData(VTKlineData klineData);
  void initialize();
  uint64_t dataSize() const { return vrData_.size(); }

  float getVR(uint64_t index) const { return vt_indicator::bufferValue(vrData_, index, &VTVRRecord::VR); }

  float getVRTopValueFrom(uint64_t from, uint64_t to) const;
  float getVRBottomValueFrom(uint64_t from, uint64_t to) const;
  float getVRTopValue() const { return getVRTopValueFrom(0, lastBar()); }
  float getVRBottomValue() const { return getVRBottomValueFrom(0, lastBar()); }

 private:
  uint64_t lastBar() const { return vrData_.empty() ? 0 : vrData_.size() - 1; }
  // Bars 1..n - 1 of a series of n >= 2 bars, the sums over `window` bars.
  void risingAndFalling(const VTStockKlineItemList& bars, size_t window);
  VTKlineData klineData_;
  std::vector<VTVRRecord> vrData_;
};

struct VTASIRecord {
  double ASI = 0, ASIMA = 0;
};

// Accumulation swing index and its 6-bar mean, kept in double and read as single precision.
class VTKlineASI {
 public:
  explicit VTKlineASI(VTKlineData klineData);
  VTKlineASI(const VTKlineASI&) = delete;
  VTKlineASI& operator=(const VTKlineASI&) = delete;

  void setKlineData(VTKlineData klineData);
  void initialize();
  uint64_t dataSize() const { return asiData_.size(); }

  float getASI(uint64_t index) const { return vt_indicator::bufferValue(asiData_, index, &VTASIRecord::ASI); }
  float getASIMA(uint64_t index) const { return vt_indicator::bufferValue(asiData_, index, &VTASIRecord::ASIMA); }

  float getASITopValueFrom(uint64_t from, uint64_t to) const;
  float getASIBottomValueFrom(uint64_t from, uint64_t to) const;
  float getASIMATopValueFrom(uint64_t from, uint64_t to) const;
  float getASIMABottomValueFrom(uint64_t from, uint64_t to) const;
  float getASITopValue() const;
  float getASIBottomValue() const;
  float getASIMATopValue() const;
  float getASIMABottomValue() const;

 private:
  uint64_t lastBar() const { return asiData_.empty() ? 0 : asiData_.size() - 1; }
  // Bars 1..n - 1 of a series of n >= 2 bars, the mean over `average` bars.
  void swingsInPasses(const VTStockKlineItemList& bars, size_t average);
  VTKlineData klineData_;
  std::vector<VTASIRecord> asiData_;
};
