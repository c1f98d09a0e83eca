#include "quotekit/views/dn_trend_view.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <typeinfo>

#include "platform/graphics/bitmap_context.h"
#include "platform/graphics/text_layout.h"
#include "quotekit/model/quote_format_utils.h"
#include "quotekit/model/quote_utils.h"
#include "quotekit/views/chart_drawing.h"

using dn_chart::hexColor;
using dn_chart::kDotted;
using dn_chart::uiColor;

namespace {

// Session length in minutes; a close at or before the open runs past midnight.
int sessionMinutes(const VTTradeTime& session) {
  int o = session.openTime, e = session.closeTime;
  int len = (e / 100 - o / 100) * 60 + e % 100 - o % 100;
  return e > o ? len : len + 1440;
}

std::string hourMinute(int hhmm) {
  char text[16];
  std::snprintf(text, sizeof text, "%d:%02d", hhmm / 100, hhmm % 100);
  return text;
}

// HHMM plus minutes, minutes past 59 carried into the hour and hours past 23 wrapped to 0.
int addMinutes(int hhmm, int minutes) {
  int total = (hhmm / 100) * 60 + hhmm % 100 + minutes;
  return (total / 60 % 24) * 100 + total % 60;
}

// "MM-dd" of a yyyymmdd date; nothing when it is not a date.
std::optional<std::string> monthDay(int32_t yyyymmdd) {
  int month = yyyymmdd / 100 % 100, day = yyyymmdd % 100;
  if (yyyymmdd < 10000101 || month < 1 || month > 12 || day < 1 || day > 31) return std::nullopt;
  char text[8];
  std::snprintf(text, sizeof text, "%02d-%02d", month, day);
  return text;
}

// The place of scale label k of n rows in `rect`: the top label a point below the top edge, the
// bottom one a point above the bottom edge, the others centred on their row line.
double scaleLabelTop(CGRect rect, int64_t k, int64_t n, const CGFittedText& fitted) {
  double h = fitted.size.height, fs = fitted.fontSize;
  if (k == 0) return rect.origin.y + 1 - (h - fs) / 2;
  if (k == n) return rect.origin.y + rect.size.height - h + (h - fs) / 2 - 1;
  return rect.origin.y + k * rect.size.height / n - h / 2;
}

}  // namespace

DnTrendView::DnTrendView(CGRect frame)
    : UIView(frame),
      boundColor_(hexColor("#d6d6d9")),
      lineColors{hexColor("#50b2e5"), hexColor("#ffa500"), hexColor("#D500BA")},
      calBGColor(hexColor("#ffffff", 0)) {
  setBackgroundColor(UIColor::clearColor());
}

void DnTrendView::setTrendDataPack(std::shared_ptr<VTTrendViewModel> pack) {
  trendDataPack_ = std::move(pack);
  setNeedsDisplay();
}

double DnTrendView::xOfMinute(CGRect rect, double m) const {
  return rect.origin.x + rect.size.width * m / (timeCount - 1);
}

double DnTrendView::yOfPrice(CGRect rect, double price) const {
  return rect.origin.y + rect.size.height * (upLimit - price) / (upLimit - downLimit);
}

// The chart as last drawn into the layer, and what it was drawn from. Two draws from equal keys differ only
// where their minutes differ, and a minute reaches no further left than the drawn point before it: its
// segments of both curves (with their joins), its part of the area and its volume bar all lie right of
// that point, less the reach of a stroke join. So the columns left of it keep their pixels, and the rest
// is cleared and drawn again through a clip, in the order of a full draw. The curves and the area are
// drawn whole (the clip keeps their pixels left of it): Cairo simplifies a stroke's outline as a whole
// and rasterises an edge from both its ends, so a curve begun later is not the same shape near its start.
struct DnTrendView::RedrawLayer {
  struct Minute {
    double price, wavg;
    int64_t vol;
    bool dayStart;
    bool operator==(const Minute&) const = default;
  };
  struct Key {
    CGSize size;
    CGFloat scale;
    double upLimit, downLimit, preClosePrice, maxVolume;
    int32_t timeCount;
    bool volume, preCloseLine, gradient, middleTimeLine, day5;
    std::optional<VTColor> textColor;
    VTColor bound, calBG;
    std::vector<VTColor> lines;
    // The market's colours of a rise, a fall and no change; the scale labels' texts; the sessions and days.
    VTColor rise, fall, level;
    std::string topLabel, bottomLabel;
    std::vector<int> sessions;
    std::vector<int32_t> days;
    bool operator==(const Key&) const = default;
  };

  std::unique_ptr<CGBitmapContext> pixels;
  Key key{};
  std::vector<Minute> minutes;
};

namespace {

// How far left of a curve point a stroke join may reach (the miter limit of 10 times half the line width)
// plus the volume bar's half width, rounded up, in points.
constexpr double kJoinReach = 4;
// How far the clip of a redraw reaches left of the columns drawn again, in pixels.
constexpr int kGuardPixels = 2;

}  // namespace

void DnTrendView::drawRect(CGContext& context, CGRect rect) {
  std::lock_guard<std::recursive_mutex> guard(lock);
  // Only this class's own steps are known to stay within the columns of the minutes they draw; a subclass
  // may replace them, and a recording context keeps the calls.
  auto* bitmap = dynamic_cast<CGBitmapContext*>(&context);
  if (bitmap == nullptr || typeid(*this) != typeid(DnTrendView)) {
    redrawLayer_.reset();
    drawChart(context, rect);
    return;
  }
  // A chart drawn once may never be drawn again: the first draw goes straight into the context, and the
  // layer comes with the second.
  if (!redrawLayer_) {
    redrawLayer_ = std::make_shared<RedrawLayer>();
    drawChart(context, rect);
    return;
  }
  if (!updateLayer(rect, bitmap->scale())) {
    redrawLayer_.reset();
    drawChart(context, rect);
    return;
  }
  bitmap->drawBitmap(*redrawLayer_->pixels, {0, 0});
}

bool DnTrendView::updateLayer(CGRect rect, CGFloat scale) {
  if (!trendDataPack_ || rect.size.width <= 0 || rect.size.height <= 0) return false;
  computeRangeAndAxis();
  RedrawLayer::Key key;
  key.size = rect.size;
  key.scale = scale;
  key.upLimit = upLimit;
  key.downLimit = downLimit;
  key.preClosePrice = preClosePrice;
  key.maxVolume = trendDataPack_->getMaxVolume();
  key.timeCount = timeCount;
  key.volume = showVolume_;
  key.preCloseLine = showPreClosePriceLine();
  key.gradient = drawGradientShadow();
  key.middleTimeLine = drawMiddleTimeLine();
  key.day5 = trendDataPack_->isDay5Trend();
  key.textColor = textColor();
  key.bound = boundColor_;
  key.calBG = calBGColor;
  key.lines = lineColors;
  key.rise = VTQuoteUtils::getColorWithPrevPrice(1, 2);
  key.fall = VTQuoteUtils::getColorWithPrevPrice(2, 1);
  key.level = VTQuoteUtils::getColorWithPrevPrice(1, 1);
  std::shared_ptr<VTStock> stock = trendDataPack_->stock();
  key.topLabel = VTQuoteFormatUtils::priceToString(upLimit, stock.get());
  key.bottomLabel = VTQuoteFormatUtils::priceToString(downLimit, stock.get());
  for (const VTTradeTime& session : trendDataPack_->getOpenCloseTime().value_or(std::vector<VTTradeTime>{})) {
    key.sessions.push_back(session.openTime);
    key.sessions.push_back(session.closeTime);
  }
  std::vector<RedrawLayer::Minute> minutes;
  if (trendDataPack_->trendData) {
    for (const VTStockTrendItemGroup& group : trendDataPack_->trendData->itemGroups) {
      key.days.push_back(group.date);
      for (size_t i = 0; i < group.items.size(); ++i) {
        const VTStockTrendItem& item = group.items[i];
        minutes.push_back({item.price, item.wavg, item.vol, i == 0});
      }
    }
  }
  if (key.day5) {
    std::optional<VTTypeItem> type = stock ? VTQuoteUtils::shareInstance().typeItem(stock->codeType()) : std::nullopt;
    key.days.push_back(type ? type->tradeDate : 0);
  }

  RedrawLayer* layer = redrawLayer_.get();
  const bool sameKey = layer != nullptr && layer->pixels != nullptr && layer->key == key;
  size_t first = 0;  // the first minute that differs from the last draw
  if (sameKey) {
    const size_t common = std::min(minutes.size(), layer->minutes.size());
    while (first < common && minutes[first] == layer->minutes[first]) ++first;
    if (first == minutes.size() && first == layer->minutes.size()) return true;
  }
  // Where the pixels may change: from the drawn point before the first changed minute, or for the
  // average curve from its last drawn point before that minute (minutes without an average are skipped).
  double from = 0;
  if (sameKey && first > 0 && timeCount >= 2) {
    size_t reach = first - 1;
    while (reach > 0 && !(layer->minutes[reach].wavg > 0)) --reach;
    const double plotLeft = 12, plotWidth = rect.size.width - 24;
    from = plotLeft + plotWidth * static_cast<double>(reach) / (timeCount - 1) - kJoinReach;
    from = std::max(0.0, std::floor(from * scale) / scale);
  }
  if (!sameKey) {
    redrawLayer_ = std::make_shared<RedrawLayer>();
    layer = redrawLayer_.get();
    layer->pixels = std::make_unique<CGBitmapContext>(rect.size, scale);
    drawChart(*layer->pixels, CGRectMake(0, 0, rect.size.width, rect.size.height));
  } else {
    CGBitmapContext& pixels = *layer->pixels;
    // Cairo may give the column beside a clip's edge other pixels than an unclipped draw does (it cuts the
    // outlines there): the clip reaches a few pixels further left, and those columns are put back.
    const double guard = std::min(kGuardPixels / scale, from);
    const CGRect band = CGRectMake(from - guard, 0, guard, rect.size.height + 1);
    const CGImage kept = pixels.copyPixels(band);
    // Past the right and bottom edges, so that a size of a fraction of a pixel leaves no column half clipped.
    const CGRect dirty = CGRectMake(from - guard, 0, rect.size.width - from + guard + 1, rect.size.height + 1);
    pixels.saveGState();
    pixels.clipToRect(dirty);
    pixels.clearRect(dirty);
    drawChart(pixels, CGRectMake(0, 0, rect.size.width, rect.size.height));
    pixels.restoreGState();
    pixels.putPixels(kept, band.origin);
  }
  layer->key = std::move(key);
  layer->minutes = std::move(minutes);
  return true;
}

void DnTrendView::drawChart(CGContext& context, CGRect rect) {
  const double W = rect.size.width, H = rect.size.height;
  const bool volume = showVolume_;
  CGRect priceFrame, timeBand, volumeFrame{}, pricePlot, volumePlot{};
  if (volume) {
    priceFrame = CGRectMake(10, 5, W - 20, 0.65 * H);
    timeBand = CGRectMake(10, 0.65 * H + 5, W - 20, 0.1 * H - 10);
    volumeFrame = CGRectMake(10, 0.75 * H - 5, W - 20, 0.25 * H);
    pricePlot = CGRectMake(12, 7, W - 24, 0.65 * H - 4);
    volumePlot = CGRectMake(12, 0.75 * H - 3, W - 24, 0.25 * H - 4);
  } else {
    priceFrame = CGRectMake(10, 5, W - 20, 0.9 * H);
    timeBand = CGRectMake(10, 0.9 * H + 5, W - 20, 0.1 * H - 10);
    pricePlot = CGRectMake(12, 7, W - 24, 0.9 * H - 4);
  }

  context.setStrokeColor(uiColor(boundColor_));
  if (volume) {
    drawBoundsInRect(priceFrame, showPreClosePriceLine() ? 0 : 3, context);
    drawBoundsInRect(volumeFrame, 1, context);
  } else {
    drawBoundsInRect(priceFrame, 3, context);
  }
  if (!trendDataPack_) return;

  computeRangeAndAxis();
  // Without trade minutes (no stock) there is no minute axis to place anything on.
  if (timeCount < 2) return;

  drawTimeLineInRect(priceFrame, context);
  if (volume) drawTimeLineInRect(volumeFrame, context);
  drawTimeCalInRect(timeBand, context);
  if (trendDataPack_->getTrendsCount() == 0 || upLimit == downLimit) return;
  drawPreClosePriceLineInRect(priceFrame, context);
  drawPriceCurvesInRect(pricePlot, context);
  if (volume) drawVolumeChartInRect(volumePlot, context);
  drawPriceCalInRect(pricePlot, 1, context);
  drawPercentCalInRect(pricePlot, 1, context);
}

void DnTrendView::computeRangeAndAxis() {
  preClosePrice = trendDataPack_->getPrevClosePrice();
  double d = std::max(std::fabs(trendDataPack_->getHighestPrice() - preClosePrice),
                      std::fabs(trendDataPack_->getLowestPrice() - preClosePrice));
  if (d == 0) {
    upLimit = preClosePrice * 1.02;
    downLimit = preClosePrice * 0.98;
  } else {
    upLimit = preClosePrice + d;
    downLimit = preClosePrice - d;
  }
  timeCount = trendDataPack_->getTradeMins() * (trendDataPack_->isDay5Trend() ? 5 : 1) + 1;
}

void DnTrendView::drawBoundsInRect(CGRect rect, int64_t innerLine, CGContext& context) {
  dn_chart::drawFrame(context, rect, innerLine, false);
}

void DnTrendView::drawTimeLineInRect(CGRect rect, CGContext& context) {
  if (!trendDataPack_ || timeCount < 2) return;
  std::vector<int> minutes;
  const int tradeMins = trendDataPack_->getTradeMins();
  if (trendDataPack_->isDay5Trend()) {
    for (int k = 1; k <= 4; ++k) minutes.push_back(k * tradeMins);
  } else {
    int c = 0;
    for (const VTTradeTime& session : trendDataPack_->getOpenCloseTime().value_or(std::vector<VTTradeTime>{})) {
      int len = sessionMinutes(session);
      if (drawMiddleTimeLine()) minutes.push_back(c + len / 2);
      c += len;
      if (len >= 1 && c < timeCount - 5) minutes.push_back(c);
    }
  }
  if (minutes.empty()) return;
  context.saveGState();
  context.setStrokeColor(uiColor(boundColor_));
  context.setLineDash(0, kDotted);
  context.beginPath();
  for (int m : minutes) {
    double x = xOfMinute(rect, m);
    context.moveToPoint(x, rect.origin.y);
    context.addLineToPoint(x, rect.origin.y + rect.size.height);
  }
  context.strokePath();
  context.restoreGState();
}

void DnTrendView::drawTimeCalInRect(CGRect rect, CGContext& context) {
  if (!trendDataPack_ || timeCount < 2) return;
  const UIFont font = UIFont::systemFontOfSize(10);
  const UIColor color = uiColor(textColor().value_or(hexColor("#8b8b8b")));
  const double textHeight = CGTextLayout::lineHeight(font);
  const double top = rect.origin.y + rect.size.height / 2 - textHeight / 2;
  const double right = rect.origin.x + rect.size.width;
  auto centredAt = [&](const std::string& text, double x) {
    dn_chart::drawText(context, text, {x - CGTextLayout::widthOfLine(text, font) / 2, top}, font, color);
  };

  if (trendDataPack_->isDay5Trend()) {
    const auto& groups = trendDataPack_->trendData ? trendDataPack_->trendData->itemGroups
                                                   : std::vector<VTStockTrendItemGroup>{};
    for (size_t i = 0; i < 5 && i < groups.size(); ++i) {
      int32_t date = groups[i].date;
      if (i + 1 == groups.size()) {
        // The newest day is named by the market's current trade date.
        std::shared_ptr<VTStock> stock = trendDataPack_->stock();
        std::optional<VTTypeItem> type =
            stock ? VTQuoteUtils::shareInstance().typeItem(stock->codeType()) : std::nullopt;
        if (!type) continue;
        date = type->tradeDate;
      }
      if (std::optional<std::string> text = monthDay(date)) centredAt(*text, rect.origin.x + rect.size.width * (i + 0.5) / 5);
    }
    return;
  }

  std::vector<VTTradeTime> sessions = trendDataPack_->getOpenCloseTime().value_or(std::vector<VTTradeTime>{});
  if (sessions.empty()) return;
  dn_chart::drawText(context, hourMinute(sessions.front().openTime), {rect.origin.x, top}, font, color);
  int c = 0;
  for (size_t k = 0; k + 1 < sessions.size(); ++k) {
    c += sessionMinutes(sessions[k]);
    centredAt(hourMinute(sessions[k].closeTime) + "/" + hourMinute(sessions[k + 1].openTime), xOfMinute(rect, c));
  }
  std::string close = hourMinute(sessions.back().closeTime);
  dn_chart::drawText(context, close, {right - CGTextLayout::widthOfLine(close, font), top}, font, color);
  if (drawMiddleTimeLine()) {
    int start = 0;
    for (const VTTradeTime& session : sessions) {
      int len = sessionMinutes(session);
      centredAt(hourMinute(addMinutes(session.openTime, len / 2)), xOfMinute(rect, start + len / 2));
      start += len;
    }
  }
}

void DnTrendView::drawPreClosePriceLineInRect(CGRect rect, CGContext& context) {
  if (!showPreClosePriceLine()) return;
  double y = yOfPrice(rect, preClosePrice);
  context.saveGState();
  context.setStrokeColor(UIColor::redColor());
  context.setLineDash(0, kDotted);
  context.beginPath();
  context.moveToPoint(rect.origin.x, y);
  context.addLineToPoint(rect.origin.x + rect.size.width, y);
  context.strokePath();
  context.restoreGState();
}

void DnTrendView::drawPriceCurvesInRect(CGRect rect, CGContext& context) {
  if (!trendDataPack_ || !trendDataPack_->trendData || trendDataPack_->getTrendsCount() == 0 || timeCount < 2) return;
  const auto& groups = trendDataPack_->trendData->itemGroups;
  const double bottom = rect.origin.y + rect.size.height;
  context.saveGState();
  context.setLineWidth(0.5);
  context.setLineDash(0, {});

  // Average curve: a day whose first minute has no average draws none; minutes without one are
  // skipped and the line joins their neighbours.
  context.setStrokeColor(uiColor(lineColors[1]));
  context.beginPath();
  uint64_t index = 0;
  for (const VTStockTrendItemGroup& group : groups) {
    bool drawing = !group.items.empty() && group.items.front().wavg > 0;
    for (size_t i = 0; i < group.items.size(); ++i, ++index) {
      const VTStockTrendItem& item = group.items[i];
      if (!drawing || item.wavg <= 0) continue;
      double x = xOfMinute(rect, index), y = yOfPrice(rect, item.wavg);
      if (i == 0) {
        context.moveToPoint(x, y);
      } else {
        context.addLineToPoint(x, y);
      }
    }
  }
  context.strokePath();

  // Price curve, one polyline per day, and the area under all of it.
  CGPath fill;
  fill.moveTo(rect.origin.x, bottom);
  context.setStrokeColor(uiColor(lineColors[0]));
  context.beginPath();
  index = 0;
  for (const VTStockTrendItemGroup& group : groups) {
    for (size_t i = 0; i < group.items.size(); ++i, ++index) {
      double x = xOfMinute(rect, index), y = yOfPrice(rect, group.items[i].price);
      if (i == 0) {
        context.moveToPoint(x, y);
      } else {
        context.addLineToPoint(x, y);
      }
      fill.addLineTo(x, y);
    }
  }
  context.strokePath();
  fill.addLineTo(xOfMinute(rect, static_cast<double>(trendDataPack_->getTrendsCount() - 1)), bottom);
  fill.closeSubpath();

  if (drawGradientShadow()) {
    drawLinearGradient(context, fill, hexColor("#328deb", 0.1), VTColor{1, 1, 1, 1});
  } else {
    context.setFillColor(uiColor(hexColor(lineColors[0].hexString(), 0.2)));
    context.beginPath();
    CGContextAddPath(context, fill);
    context.fillPath();
  }
  context.restoreGState();
}

void DnTrendView::drawLinearGradient(CGContext& context, const CGPath& path, const VTColor& startColor,
                                     const VTColor& endColor) {
  CGRect box = path.boundingBox();
  if (CGRectIsNull(box)) return;
  context.saveGState();
  context.beginPath();
  CGContextAddPath(context, path);
  context.clip();
  double midX = box.origin.x + box.size.width / 2;
  context.drawLinearGradient({uiColor(startColor), uiColor(endColor)}, {0, 1}, {midX, box.origin.y},
                             {midX, box.origin.y + box.size.height});
  context.restoreGState();
}

void DnTrendView::drawVolumeChartInRect(CGRect rect, CGContext& context) {
  if (!trendDataPack_ || !trendDataPack_->trendData || timeCount < 2) return;
  const double maxVolume = trendDataPack_->getMaxVolume();
  if (maxVolume <= 0) return;
  context.saveGState();
  context.setLineDash(0, {});
  if (rect.size.width / timeCount < 1) context.setLineWidth(0.8 * rect.size.width / (timeCount - 1));
  const double bottom = rect.origin.y + rect.size.height;

  // Bars of one colour go into one path; they stand apart, so the order of painting does not show.
  struct Batch {
    VTColor color;
    std::vector<CGPoint> segments;
  };
  std::vector<Batch> batches;
  int64_t previousVolume = 0;
  double previousPrice = preClosePrice;
  uint64_t index = 0;
  for (const VTStockTrendItemGroup& group : trendDataPack_->trendData->itemGroups) {
    for (const VTStockTrendItem& item : group.items) {
      // The previous volume carries over from the day before, so a day's first minute is measured
      // against the last cumulative volume of the previous day.
      int64_t v = item.vol - previousVolume;
      if (v >= 1) {
        double top = rect.origin.y + std::max(1.0, rect.size.height * (maxVolume - v) / maxVolume);
        double x = xOfMinute(rect, static_cast<double>(index));
        VTColor color = VTQuoteUtils::getColorWithPrevPrice(previousPrice, item.price);
        auto batch = std::find_if(batches.begin(), batches.end(), [&](const Batch& b) { return b.color == color; });
        if (batch == batches.end()) batch = batches.insert(batches.end(), Batch{color, {}});
        batch->segments.push_back({x, bottom});
        batch->segments.push_back({x, top});
      }
      previousVolume = item.vol;
      previousPrice = item.price;
      ++index;
    }
  }
  for (const Batch& batch : batches) {
    context.setStrokeColor(uiColor(batch.color));
    context.strokeLineSegments(batch.segments);
  }
  context.restoreGState();
}

void DnTrendView::drawPriceCalInRect(CGRect rect, int64_t rowNumber, CGContext& context) {
  if (rowNumber < 0) return;
  const UIFont font = UIFont::systemFontOfSize(12);
  const int64_t n = rowNumber;
  std::shared_ptr<VTStock> stock = trendDataPack_ ? trendDataPack_->stock() : nullptr;
  for (int64_t k = 0; k <= n; ++k) {
    double v = n == 0 ? upLimit : upLimit - k * (upLimit - downLimit) / n;
    std::string text = VTQuoteFormatUtils::priceToString(v, stock.get());
    CGFittedText fitted = CGTextLayout::fitLine(text, font, 5, rect.size.width, NSLineBreakMode::ByTruncatingHead);
    double y = scaleLabelTop(rect, k, n, fitted);
    dn_chart::fillBox(context, CGRectMake(rect.origin.x, y, fitted.size.width, fitted.size.height), calBGColor);
    VTColor color = textColor().value_or(VTQuoteUtils::getColorWithPrevPrice(preClosePrice, v));
    dn_chart::drawText(context, fitted.text, {rect.origin.x, y}, font.fontWithSize(fitted.fontSize), uiColor(color));
  }
}

void DnTrendView::drawPercentCalInRect(CGRect rect, int64_t rowNumber, CGContext& context) {
  if (rowNumber < 0) return;
  const UIFont font = UIFont::systemFontOfSize(12);
  const int64_t n = rowNumber;
  for (int64_t k = 0; k <= n; ++k) {
    double v = n == 0 ? upLimit : upLimit - k * (upLimit - downLimit) / n;
    // Without a previous close there is no change to show ("inf%" would be the arithmetic's answer).
    char text[64] = "--";
    if (preClosePrice != 0) std::snprintf(text, sizeof text, "%.2f%%", v / preClosePrice * 100 - 100);
    CGFittedText fitted = CGTextLayout::fitLine(text, font, 5, rect.size.width, NSLineBreakMode::ByTruncatingHead);
    double y = scaleLabelTop(rect, k, n, fitted);
    double x = rect.origin.x + rect.size.width - fitted.size.width;
    dn_chart::fillBox(context, CGRectMake(x, y, fitted.size.width, fitted.size.height), calBGColor);
    // Coloured by the number as shown, so a change that rounds to 0.00 takes the stable colour.
    VTColor color = textColor().value_or(VTQuoteUtils::getColorWithPriceChange(std::strtod(text, nullptr)));
    dn_chart::drawText(context, fitted.text, {x, y}, font.fontWithSize(fitted.fontSize), uiColor(color));
  }
}
