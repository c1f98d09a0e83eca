// Fixtures shared by the chart view tests: a market-information cache in a temporary home, stocks,
// trend days and K-line series made from simple formulas, and pixel probes.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "platform/foundation/files.h"
#include "platform/graphics/bitmap_context.h"
#include "platform/graphics/recording_context.h"
#include "quotekit/indicators/kline_view_model.h"
#include "quotekit/model/quote_utils.h"
#include "quotekit/model/view_model.h"

namespace chart_test {

inline VTColor hex(const char* text) { return *VTColor::colorWithHex(text); }
inline UIColor ui(const VTColor& c) { return {c.red, c.green, c.blue, c.alpha}; }

// The shared cache knows "XSHG.ESA" (2 decimals, sessions 930-1130 and 1300-1500, trade date
// 20240510) and "XNAS.ES" (one session past midnight, 2130-400, 3 decimals).
class ChartTest : public ::testing::Test {
 protected:
  void SetUp() override {
    VTTypeItem shares;
    shares.marketCode = "XSHG";
    shares.marketTypeCode = "ESA";
    shares.priceScale = 1000;
    shares.priceDecimal = 2;
    shares.tradeDate = 20240510;
    shares.tradeTimes = {{930, 1130}, {1300, 1500}};
    VTMarket shanghai;
    shanghai.marketCode = "XSHG";
    shanghai.typeItems = {shares};
    VTTypeItem us;
    us.marketCode = "XNAS";
    us.marketTypeCode = "ES";
    us.priceScale = 1000;
    us.priceDecimal = 3;
    us.tradeTimes = {{2130, 400}};
    VTMarket nasdaq;
    nasdaq.marketCode = "XNAS";
    nasdaq.typeItems = {us};
    VTQuoteUtils::shareInstance().updateMaketInfo({{"XSHG", shanghai}, {"XNAS", nasdaq}});
  }
  void TearDown() override { VTQuoteUtils::shareInstance().waitForPendingSaves(); }

  static std::shared_ptr<VTStock> stock(const std::string& codeType, double preClose) {
    auto s = std::make_shared<VTStock>();
    s->stockCode = "600000";
    s->setCodeType(codeType);
    s->preClosePrice = preClose;
    return s;
  }

  tavi::ScopedTemporaryHome home_;
};

// A day of `minutes` items: price(i), wavg(i) and the cumulative volume after minute-volume(i).
template <class Price, class Avg, class Vol>
VTStockTrendItemGroup day(int32_t date, int minutes, Price price, Avg avg, Vol minuteVolume) {
  VTStockTrendItemGroup group;
  group.date = date;
  int64_t cumulative = 0;
  for (int i = 0; i < minutes; ++i) {
    VTStockTrendItem item;
    item.price = price(i);
    item.wavg = avg(i);
    cumulative += minuteVolume(i);
    item.vol = cumulative;
    group.items.push_back(item);
  }
  return group;
}

// `count` daily bars with a gentle wave, dates from 2024-01-02 on.
inline std::shared_ptr<VTStockKline> waveKline(int count, int32_t period = 6) {
  auto kline = std::make_shared<VTStockKline>();
  kline->period = period;
  kline->klineDatas = std::make_shared<VTStockKlineItemList>();
  for (int i = 0; i < count; ++i) {
    VTStockKlineItem bar;
    bar.date = 20240102 + (i / 28) * 100 + i % 28;
    double mid = 10 + 1.5 * std::sin(i / 9.0) + i * 0.01;
    bar.openPrice = mid + ((i % 3) - 1) * 0.1;
    bar.closePrice = mid + ((i % 5) - 2) * 0.08;
    bar.highPrice = std::max(bar.openPrice, bar.closePrice) + 0.15;
    bar.lowPrice = std::min(bar.openPrice, bar.closePrice) - 0.12;
    bar.volume = 2000000 + (i * 7919 % 13) * 350000;
    kline->klineDatas->push_back(bar);
  }
  return kline;
}

// True when some pixel within `radius` points of `at` is close to `color` and mostly opaque.
inline bool colourNear(const CGBitmapContext& c, CGPoint at, const VTColor& color, double radius = 1.0,
                       double tolerance = 0.06) {
  for (double dy = -radius; dy <= radius; dy += 0.5) {
    for (double dx = -radius; dx <= radius; dx += 0.5) {
      UIColor p = c.pixelAt({at.x + dx, at.y + dy});
      if (p.alpha() > 0.6 && std::abs(p.red() - color.red) <= tolerance &&
          std::abs(p.green() - color.green) <= tolerance && std::abs(p.blue() - color.blue) <= tolerance) {
        return true;
      }
    }
  }
  return false;
}

// The stroke operations painted in `color`.
inline std::vector<const CGRecordedOp*> strokesIn(const CGRecordingContext& c, const VTColor& color) {
  std::vector<const CGRecordedOp*> out;
  for (const CGRecordedOp* op : c.opsOfKind(CGRecordedOp::Kind::Stroke)) {
    if (op->state.strokeColor == ui(color)) out.push_back(op);
  }
  return out;
}

}  // namespace chart_test
