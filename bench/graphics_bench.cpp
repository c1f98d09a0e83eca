// Time to draw the two quote charts into a phone-sized surface (375×667 points at scale 2) with the
// Cairo backend: a full trend day (241 minutes with volume) and a K-line chart (120 bars, moving
// averages, a volume pane and a MACD pane). A frame at 60 Hz has 16.7 ms; the goal is under 2 ms
// per chart for a first draw, and under 1 ms for the trend chart's redraw after one new minute, which
// draws only the columns from the new minute on into the chart's layer. Also a screen of shadowed
// cards drawn by the view renderer (each shadow is a blurred picture of its card's shape), and a form
// of fields: drawn whole with no field edited, and what one blink of an edited field's caret costs the
// window (the picture's digest and the caret's strip) against painting the screen again. And a long
// article in a web view scrolled to its middle: the digest and the painting of one frame of its scroll.

#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <vector>

#include "bench/chart_fixtures.h"
#include "platform/foundation/clock.h"
#include "platform/foundation/files.h"
#include "platform/foundation/run_loop.h"
#include "platform/graphics/bitmap_context.h"
#include "platform/graphics/graphics_backend.h"
#include "platform/graphics/view_renderer.h"
#include "platform/ui/label.h"
#include "platform/ui/text_input.h"
#include "platform/ui/ui_testing.h"
#include "platform/ui/view.h"
#include "platform/ui/scroll_view.h"
#include "platform/ui/web_view.h"
#include "quotekit/views/dn_kline_view.h"
#include "quotekit/views/dn_trend_view.h"

namespace {

using bench_fixtures::klineBars;
using bench_fixtures::shanghaiStock;

std::shared_ptr<VTTrendViewModel> trendDay() {
  auto model = std::make_shared<VTTrendViewModel>();
  model->setStock(shanghaiStock());
  model->trendData = std::make_shared<VTStockTrendData>();
  VTStockTrendItemGroup day;
  day.date = 20240510;
  int64_t volume = 0;
  for (int i = 0; i < 241; ++i) {
    VTStockTrendItem item;
    item.price = 10 + 0.3 * std::sin(i / 17.0) + 0.1 * std::sin(i / 3.0);
    item.wavg = 10 + 0.2 * std::sin(i / 25.0);
    volume += 20000 + (i * 7919 % 31) * 3000;
    item.vol = volume;
    day.items.push_back(item);
  }
  model->trendData->itemGroups.push_back(day);
  return model;
}

// The K-line chart with the volume pane of the base view and a MACD pane below it.
class TwoPaneKlineView : public DnKlineView {
 public:
  using DnKlineView::DnKlineView;
  void drawRect(CGContext& context, CGRect rect) override {
    DnKlineView::drawRect(context, CGRectMake(0, 0, rect.size.width, 540));
    CGRect pane = CGRectMake(offsetX + 11, 550, rect.size.width - 22 - offsetX, 110);
    drawMACDDataInRect(pane, CGRectNull, context);
    drawMACDInfoInRect(pane, context);
  }
};

// The same chart drawn again and again with its data unchanged: from the second draw on, its layer painted.
void BM_TrendChartUnchanged(benchmark::State& state) {
  tavi::ScopedTemporaryHome home;
  DnTrendView view(CGRectMake(0, 0, 375, 667));
  view.setTrendDataPack(trendDay());
  CGBitmapContext context({375, 667}, 2);
  for (auto _ : state) {
    context.clearRect(CGRectMake(0, 0, 375, 667));
    view.drawRect(context, view.bounds());
  }
  VTQuoteUtils::shareInstance().waitForPendingSaves();
}
BENCHMARK(BM_TrendChartUnchanged)->Unit(benchmark::kMillisecond);

// A new chart every time: the first draw of a trend day.
void BM_TrendChartFirstDraw(benchmark::State& state) {
  tavi::ScopedTemporaryHome home;
  std::shared_ptr<VTTrendViewModel> pack = trendDay();
  CGBitmapContext context({375, 667}, 2);
  for (auto _ : state) {
    DnTrendView view(CGRectMake(0, 0, 375, 667));
    view.setTrendDataPack(pack);
    context.clearRect(CGRectMake(0, 0, 375, 667));
    view.drawRect(context, view.bounds());
  }
  VTQuoteUtils::shareInstance().waitForPendingSaves();
}
BENCHMARK(BM_TrendChartFirstDraw)->Unit(benchmark::kMillisecond);

// The trading day advancing one minute per draw, from minute 120 to the close and over again; the
// session's high, low and largest minute volume come early, so the scales stay.
void BM_TrendChartOneNewMinute(benchmark::State& state) {
  tavi::ScopedTemporaryHome home;
  std::shared_ptr<VTTrendViewModel> pack = trendDay();
  std::vector<VTStockTrendItem>& items = pack->trendData->itemGroups[0].items;
  items[1].price = 10.45;
  items[2].price = 9.55;
  for (size_t i = 3; i < items.size(); ++i) items[i].vol += 400000;  // minute 3 trades the most
  const std::vector<VTStockTrendItem> day = items;
  DnTrendView view(CGRectMake(0, 0, 375, 667));
  view.setTrendDataPack(pack);
  CGBitmapContext context({375, 667}, 2);
  size_t minutes = 120;
  items.assign(day.begin(), day.begin() + minutes);
  view.drawRect(context, view.bounds());
  view.drawRect(context, view.bounds());  // the second draw makes the layer
  for (auto _ : state) {
    if (++minutes > day.size()) {
      state.PauseTiming();
      minutes = 121;
      items.assign(day.begin(), day.begin() + 120);
      view.drawRect(context, view.bounds());
      state.ResumeTiming();
    }
    items.push_back(day[minutes - 1]);
    context.clearRect(CGRectMake(0, 0, 375, 667));
    view.drawRect(context, view.bounds());
  }
  VTQuoteUtils::shareInstance().waitForPendingSaves();
}
BENCHMARK(BM_TrendChartOneNewMinute)->Unit(benchmark::kMillisecond);

void BM_KlineChart(benchmark::State& state) {
  tavi::ScopedTemporaryHome home;
  TwoPaneKlineView view(CGRectMake(0, 0, 375, 667));
  view.setKlineDataPack(klineBars());
  CGBitmapContext context({375, 667}, 2);
  for (auto _ : state) {
    context.clearRect(CGRectMake(0, 0, 375, 667));
    view.drawRect(context, view.bounds());
  }
  VTQuoteUtils::shareInstance().waitForPendingSaves();
}
BENCHMARK(BM_KlineChart)->Unit(benchmark::kMillisecond);

// The K-line chart's window moving by one bar per draw, back and forth over the last bars.
void BM_KlineChartScrollOneBar(benchmark::State& state) {
  tavi::ScopedTemporaryHome home;
  TwoPaneKlineView view(CGRectMake(0, 0, 375, 667));
  std::shared_ptr<VTKlineViewModel> pack = klineBars();
  view.setKlineDataPack(pack);
  CGBitmapContext context({375, 667}, 2);
  const uint64_t last = pack->getDataSize() - 1;
  uint64_t end = last;
  bool back = true;
  for (auto _ : state) {
    if (end == last) back = true;
    if (end == last - 20) back = false;
    end = back ? end - 1 : end + 1;
    view.setNEndIDX(end);
    context.clearRect(CGRectMake(0, 0, 375, 667));
    view.drawRect(context, view.bounds());
  }
  VTQuoteUtils::shareInstance().waitForPendingSaves();
}
BENCHMARK(BM_KlineChartScrollOneBar)->Unit(benchmark::kMillisecond);

// A phone screen with three full-width cards carrying the app's default shadow (black at 0.2, 2 pt
// radius, 2 pt down), drawn whole by the view renderer at scale 2. With `newSizes` the cards' height
// changes on every draw, so no shadow drawn before can serve (a screen coming up, or being resized).
void shadowedCardsScreen(benchmark::State& state, bool newSizes) {
  auto root = std::make_shared<UIView>(CGRectMake(0, 0, 375, 667));
  root->setBackgroundColor(UIColor(0.95, 0.95, 0.95, 1));
  std::vector<std::shared_ptr<UIView>> cards;
  for (int i = 0; i < 3; ++i) {
    auto card = std::make_shared<UIView>(CGRectMake(10, 10 + i * 215, 355, 200));
    card->setBackgroundColor(UIColor::whiteColor());
    CALayer& layer = card->layer();
    layer.setShadowColor(UIColor::blackColor());
    layer.setShadowOffset(CGSizeMake(0, 2));
    layer.setShadowRadius(2);
    layer.setShadowOpacity(0.2f);
    root->addSubview(card);
    cards.push_back(card);
  }
  int draw = 0;
  for (auto _ : state) {
    if (newSizes) {
      ++draw;
      for (auto& card : cards) card->setFrame(CGRectMake(10, card->frame().origin.y, 355, 150 + draw % 50));
    }
    benchmark::DoNotOptimize(UIViewRenderer::imageOfView(*root, 2).isNull());
  }
}
void BM_ShadowedCardsScreen(benchmark::State& state) { shadowedCardsScreen(state, false); }
void BM_ShadowedCardsScreenNewSizes(benchmark::State& state) { shadowedCardsScreen(state, true); }
BENCHMARK(BM_ShadowedCardsScreen)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ShadowedCardsScreenNewSizes)->Unit(benchmark::kMillisecond);

// A phone screen of ten rows, each a label and a bordered field holding a number.
std::shared_ptr<UIView> formScreen(std::vector<std::shared_ptr<UITextField>>& fields) {
  CGGraphicsInstallBackend();
  auto root = std::make_shared<UIView>(CGRectMake(0, 0, 375, 667));
  root->setBackgroundColor(UIColor(0.95, 0.95, 0.95, 1));
  for (int i = 0; i < 10; ++i) {
    auto label = std::make_shared<UILabel>(CGRectMake(15, 20 + i * 60, 80, 40));
    label->setText("手机号" + std::to_string(i + 1));
    auto field = tavi::makeUI<UITextField>(CGRectMake(100, 20 + i * 60, 260, 40));
    field->setBorderStyle(UITextBorderStyle::RoundedRect);
    field->setPlaceholder("请输入手机号");
    field->setText("1380013800" + std::to_string(i));
    root->addSubview(label);
    root->addSubview(field);
    fields.push_back(field);
  }
  return root;
}

// The form drawn whole with no field edited: what every screen with fields costs to paint.
void BM_FormScreen(benchmark::State& state) {
  std::vector<std::shared_ptr<UITextField>> fields;
  auto root = formScreen(fields);
  for (auto _ : state) benchmark::DoNotOptimize(UIViewRenderer::imageOfView(*root, 2).isNull());
}
BENCHMARK(BM_FormScreen)->Unit(benchmark::kMillisecond);

// One blink of the third field's caret as the window shows it: the digest finds the picture
// unchanged, and only the caret's strip is painted; with `whole`, the screen painted again instead.
void caretBlink(benchmark::State& state, bool whole) {
  tavi::ScopedManualClock clock;
  std::vector<std::shared_ptr<UITextField>> fields;
  auto root = formScreen(fields);
  if (!fields[2]->becomeFirstResponder()) {
    state.SkipWithError("the field did not take the focus");
    return;
  }
  for (auto _ : state) {
    tavi::RunLoop::main().runFor(kCaretBlinkInterval);
    if (whole) {
      benchmark::DoNotOptimize(UIViewRenderer::imageOfView(*root, 2).isNull());
      continue;
    }
    benchmark::DoNotOptimize(UIViewRenderer::fingerprintOfView(*root));
    CGPoint origin;
    benchmark::DoNotOptimize(UIViewRenderer::imageOfViewArea(*root, *tavi::TextCaret::frameInView(*root), 2, &origin).isNull());
  }
  tavi::resetUIState();
}
void BM_CaretBlinkStrip(benchmark::State& state) { caretBlink(state, false); }
void BM_CaretBlinkWholeScreen(benchmark::State& state) { caretBlink(state, true); }
BENCHMARK(BM_CaretBlinkStrip)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CaretBlinkWholeScreen)->Unit(benchmark::kMillisecond);

}  // namespace

// A long article in a web view (three hundred paragraphs, some 40,000 characters), scrolled to its
// middle: what the window pays for each frame of a scroll, the digest and the painting.
std::shared_ptr<UIWebView> longArticle() {
  CGGraphicsInstallBackend();
  std::string html = "<html><body><h1>年终行情展望：结构性机会仍在</h1>";
  for (int i = 0; i < 300; ++i) {
    html += "<p>第" + std::to_string(i + 1) +
            "段：分析人士认为，板块估值处于历史中枢下方，机构配置意愿有所回升，后续可关注四季度业绩兑现情况。"
            "Markets closed mixed as investors weighed the outlook. <a href=\"https://example.com/\">详情</a></p>";
  }
  html += "</body></html>";
  auto web = tavi::makeUI<UIWebView>(CGRectMake(0, 0, 375, 667));
  web->loadHTMLString(html, "");
  web->layoutIfNeeded();
  web->scrollView()->setContentOffset(CGPointMake(0, web->scrollView()->contentSize().height / 2), false);
  return web;
}
void BM_LongArticleDigest(benchmark::State& state) {
  auto web = longArticle();
  for (auto _ : state) benchmark::DoNotOptimize(UIViewRenderer::fingerprintOfView(*web));
}
void BM_LongArticlePaint(benchmark::State& state) {
  auto web = longArticle();
  for (auto _ : state) benchmark::DoNotOptimize(UIViewRenderer::imageOfView(*web, 2).isNull());
}
BENCHMARK(BM_LongArticleDigest)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LongArticlePaint)->Unit(benchmark::kMillisecond);
