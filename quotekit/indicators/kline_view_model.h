#pragma once
// The data pack of the K-line (candlestick) chart: the bars, their 5-, 10- and 30-bar moving averages, the
// price and volume scales over the visible bars, the bar under the cross-hair, and the thirteen indicator
// objects, each created the first time its pane asks for it and kept until the next series.
//
// A screen makes a new view model for every K-line answer, fills it (setStockKline(), setStock()) and hands
// it to a chart view, which then only reads it. No locks: one thread at a time. The view model does not watch
// its series: a changed bar list shows in the moving averages and indicators only after setStockKline().
// Nothing reports an error: missing data gives 0 (or null for lists) and ranges outside the bars are clamped
// or give the fallbacks stated below.

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "quotekit/indicators/moving_average_indicators.h"
#include "quotekit/indicators/oscillator_indicators.h"
#include "quotekit/indicators/volume_indicators.h"
#include "quotekit/model/quote_series.h"
#include "quotekit/model/view_model.h"

class VTKlineViewModel : public VTViewModel {
 public:
  VTKlineViewModel() = default;

  // Stores the series, shares its bar list (not a copy), drops the indicator objects and rebuilds the moving
  // averages. A null series leaves the view model without bars.
  void setStockKline(std::shared_ptr<VTStockKline> stockKline);
  const std::shared_ptr<VTStockKline>& stockKline() const { return stockKline_; }
  const std::shared_ptr<VTStockKlineItemList>& stockDatas() const { return stockDatas_; }

  uint64_t getDataSize() const { return stockDatas_ ? stockDatas_->size() : 0; }
  // The period code of the series; 0 without one.
  int32_t getPeriod() const { return stockKline_ ? stockKline_->period : 0; }

  // ---- Moving averages of the close over 5, 10 and 30 bars ----

  // Rebuilds the three lists (one value per bar, 0 before a period has enough bars).
  void initMA();
  // The moving average of `period` closes ending at bar `index`, computed from the bars: 0 without bars,
  // outside the bars, or before `period` bars exist.
  float getMaPrice(int32_t period, int32_t index) const;
  // The stored average of period 5, 10 or 30 at a bar; 0 for another period or outside the lists.
  float getMA(int32_t period, uint64_t index) const;
  // The list of period 5, 10 or 30; null for another period or before setStockKline(). Valid until the next
  // setStockKline().
  const std::vector<float>* getMAList(int32_t period) const;
  // The largest (smallest) value of a list over min(from, to)..to: a true extreme. 0 for a null list, a
  // negative index, or `to` beyond the list.
  static float getMATopValueIn(const std::vector<float>* list, int32_t from, int32_t to);
  static float getMABottomValueIn(const std::vector<float>* list, int32_t from, int32_t to);
  float getMATopValue(int32_t period, int32_t from, int32_t to) const;
  float getMABottomValue(int32_t period, int32_t from, int32_t to) const;
  // The largest of the three averages of a bar (at least 0), and the smallest that is not 0 (0 when all
  // are 0); 0 outside the lists.
  float getMaxMaValue(uint64_t index) const;
  float getMinMaValue(uint64_t index) const;

  // ---- Scales over the visible bars ----

  // Price-pane limits over bars from..to, averages included. `to` beyond the bars stops at the last bar; a
  // `from` beyond the bars starts at bar 0. Without bars both give 0; an empty range gives 0 (top) and FLT_MAX
  // (bottom). A low of 0 (no low) and an average of 0 (too few bars) never lower the bottom.
  double getTopPriceFrom(uint64_t from, uint64_t to) const;
  double getBottomPriceFrom(uint64_t from, uint64_t to) const;
  // The largest bar volume over from..to (0 when to < from), and the smallest (FLT_MAX when to < from); bars
  // that do not exist are passed over.
  float getTopDealAmountDuringDaysFrom(uint64_t from, uint64_t to) const;
  float getBottomDealAmountDuringDaysFrom(int32_t from, int32_t to) const;

  // ---- The bar under the cross-hair ----

  void setIndex(int32_t index) { currentIndex_ = index; }
  int32_t currentIndex() const { return currentIndex_; }
  // Prices of any bar, as single precision; 0 outside the bars.
  float getClosePrice(int32_t index) const;
  float getOpenPrice(int32_t index) const;
  // The same for the current bar, and its high, low, volume, money and date; 0 outside the bars.
  float getClosePrice() const { return getClosePrice(currentIndex_); }
  float getOpenPrice() const { return getOpenPrice(currentIndex_); }
  float getHighPrice() const;
  float getLowPrice() const;
  int64_t getTotalDealAmount() const;
  int64_t getTotalDealAmountOfMoney() const;
  int32_t getDate() const;
  // The change of the current close against the previous bar's as a fraction (0.1 for 10 then 11); 0 for
  // the first bar, outside the bars, and when the previous close is 0.
  double getUpDownPercent() const;
  // "--" for the first bar; otherwise the change as a percent text with two decimals.
  std::string getUpDownPercentStr() const;

  // ---- Indicator panes ----
  // Each returns the indicator over the current bars, computing it on the first call; the same object until
  // the next setStockKline(). Never null.

  std::shared_ptr<VTKlineMACD> getKlineMACD();
  std::shared_ptr<VTKlineKDJ> getKlineKDJ();
  std::shared_ptr<VTKlinePSY> getKlinePSY();
  std::shared_ptr<VTKlineRSI> getKlineRSI();
  std::shared_ptr<VTKlineASI> getKlineASI();
  std::shared_ptr<VTKlineVR> getKlineVR();
  std::shared_ptr<VTKlineBOLL> getKlineBOLL();
  std::shared_ptr<VTKlineOBV> getKlineOBV();
  std::shared_ptr<VTKlineDMA> getKlineDMA();
  std::shared_ptr<VTKlineVOL> getKlineVOL();
  std::shared_ptr<VTKlineWR> getKlineWR();
  std::shared_ptr<VTKlineBIAS> getKlineBIAS();
  std::shared_ptr<VTKlineCCI> getKlineCCI();

 private:
  // The bar at `index`, or null outside the bars.
  const VTStockKlineItem* bar(int64_t index) const;
  template <class Indicator>
  std::shared_ptr<Indicator> indicator(std::shared_ptr<Indicator>& field);

  std::shared_ptr<VTStockKline> stockKline_;
  std::shared_ptr<VTStockKlineItemList> stockDatas_;
  int32_t currentIndex_ = 0;

  std::shared_ptr<VTKlineMACD> klineMACD_;
  std::shared_ptr<VTKlineKDJ> klineKDJ_;
  std::shared_ptr<VTKlinePSY> klinePSY_;
  std::shared_ptr<VTKlineRSI> klineRSI_;
  std::shared_ptr<VTKlineASI> klineASI_;
  std::shared_ptr<VTKlineVR> klineVR_;
  std::shared_ptr<VTKlineBOLL> klineBOLL_;
  std::shared_ptr<VTKlineOBV> klineOBV_;
  std::shared_ptr<VTKlineDMA> klineDMA_;
  std::shared_ptr<VTKlineVOL> klineVOL_;
  std::shared_ptr<VTKlineWR> klineWR_;
  std::shared_ptr<VTKlineBIAS> klineBIAS_;
  std::shared_ptr<VTKlineCCI> klineCCI_;

  // The averages of the periods 5, 10 and 30, in that order; empty until the first setStockKline().
  std::vector<std::vector<float>> maDataList_;
};
