/*
 * Checks the indicator pane under the candlestick chart, mostly by drawing into a recording
 * context and reading back its texts, fills and strokes, and in two tests by sampling the pixels
 * of a bitmap. show() loads bars, picks the pane and runs a full drawRect, which also sets the
 * visible window that a later direct call of a pane's data step depends on. The full draw asks for
 * no value scale, so the tests of scale labels call the data step again with a rectangle for it.
 * Expected positions come from the same layout arithmetic as the view's.
 */
#include <gtest/gtest.h>

#include "quotekit/views/chart_test_support.h"
#include "quotekit/views/dn_kline_view.h"
#include "platform/foundation/test_output_testing.h"

namespace dn_kline_panes_test {

using namespace chart_test;
using Kind = CGRecordedOp::Kind;

// Expected colours for a rise, a fall and no change; bars and candles are matched against these.
const VTColor kRise = hex("#ed3331");
const VTColor kFall = hex("#249b3a");
const VTColor kStable = hex("#a3a3a3");

// 320×470: the indicator pane is (13.5, 348.5, 295.5, 115.5) with 49 bars from x 13.5.
const CGRect kPane = CGRectMake(13.5, 348.5, 295.5, 115.5);
// The last 59 points of the pane: 250 + 59 = 309 is also the pane's right edge, 13.5 + 295.5.
const CGRect kScale = CGRectMake(250, 348.5, 59, 115.5);

class DnKlinePanesTest : public ChartTest {
 protected:
  // Leaves the view drawn once at full size. The recording is replaced on each call, so operations
  // of an earlier show() cannot satisfy a later check, while the view itself is kept between
  // calls.
  void show(std::shared_ptr<VTStockKline> kline, int32_t idxType, const std::string& codeType = "XSHG.ESA") {
    auto model = std::make_shared<VTKlineViewModel>();
    model->setStock(stock(codeType, 10));
    model->setStockKline(std::move(kline));
    view_.setKlineDataPack(model);
    view_.setIdxType(idxType);
    context_ = std::make_unique<CGRecordingContext>();
    view_.drawRect(*context_, view_.bounds());
  }

  // Texts drawn inside `rect`, top to bottom.
  std::vector<std::string> textsIn(CGRect rect) const {
    // Holds pointers into the recording, so they are good only until the next show() replaces
    // context_.
    std::vector<const CGRecordedOp*> runs;
    for (const CGRecordedOp* op : context_->opsOfKind(Kind::Text)) {
      CGPoint centre{op->text.origin.x + op->text.size.width / 2, op->text.origin.y + op->text.size.height / 2};
      // A run counts by its centre, and the rectangle is grown by 12 points above and below
      // because the first and last scale labels straddle its edges.
      if (CGRectContainsPoint(CGRectInset(rect, -1, -12), centre)) runs.push_back(op);
    }
    // Labels are recorded in drawing order; sorting by height lets a test compare them as they are
    // read, top to bottom.
    std::sort(runs.begin(), runs.end(), [](auto* a, auto* b) { return a->text.origin.y < b->text.origin.y; });
    std::vector<std::string> out;
    for (auto* op : runs) out.push_back(op->text.text);
    return out;
  }

  // Rising bars that close at their high: K, D and J run up to 100 and WR sits at 0.
  static std::shared_ptr<VTStockKline> closingAtHighs(int count) {
    auto kline = std::make_shared<VTStockKline>();
    kline->period = 6;
    kline->klineDatas = std::make_shared<VTStockKlineItemList>();
    // Bar 0 opens at 10, closes at its high of 10.05 and has its low at 9.95; each later bar lies
    // 0.1 higher, so the close is also the highest price so far.
    for (int i = 0; i < count; ++i) {
      VTStockKlineItem bar;
      bar.date = 20240102 + i;
      bar.openPrice = 10 + i * 0.1;
      bar.closePrice = bar.highPrice = 10.05 + i * 0.1;
      bar.lowPrice = 9.95 + i * 0.1;
      bar.volume = 1000;
      kline->klineDatas->push_back(bar);
    }
    return kline;
  }

  // The width decides how many bars fit: (320 - 22 + 1) / 6 gives 49, so with 120 bars the window
  // is 71 to 119, the range the tests below ask the indicators for.
  DnKlineView view_{CGRectMake(0, 0, 320, 470)};
  std::unique_ptr<CGRecordingContext> context_;
};

// Runs through the codes 0 to 13 in order, so the titles array has to follow the numbering of the
// indicator types.
TEST_F(DnKlinePanesTest, TitlesAtThePaneCornerAndNoPaneForOtherCodes) {
  const char* titles[] = {"成交量",     "KDJ(9,3,3)",    "MACD(12,26,9)", "PSY(12,6)",     "RSI(6,12,24)",
                          "ASI",        "VR(24)",        "BOLL(20,2)",    "OBV",           "DMA(10,50,10)",
                          "VOL-CV(5,10,20)", "WR(14,28)", "BIAS(6,12,24)", "CCI(14)"};
  for (int32_t code = 0; code < 14; ++code) {
    show(waveKline(120), code);
    const CGRecordedOp* title = context_->textRun(titles[code]);
    ASSERT_NE(title, nullptr) << code;
    EXPECT_EQ(title->text.origin, kPane.origin) << code;
    EXPECT_EQ(title->text.color, ui(hex("#8b8b8b")));
    // The base view passes no scale rectangle: the title is the pane's only text.
    EXPECT_EQ(textsIn(kPane), std::vector<std::string>{titles[code]}) << code;
  }
  show(waveKline(120), 14);
  EXPECT_TRUE(textsIn(kPane).empty());
  // With code 14 the frame is still drawn. A stroke starting below y 348 must therefore have the
  // frame's colour; another colour would mean that an indicator was drawn after all.
  for (const CGRecordedOp* op : context_->opsOfKind(Kind::Stroke)) {
    if (op->path.boundingBox().origin.y > 348) {
      EXPECT_EQ(op->state.strokeColor, ui(hex("#cfcfcf")));
    }
  }
}

// Both windows are flat, which would normally leave the pane empty. The view widens the range
// instead: KDJ becomes 95 to 100 with 97.50 half-way, and WR becomes 0 to 1 with 0.50 half-way.
TEST_F(DnKlinePanesTest, KdjAtOneHundredUsesNinetyFiveToOneHundredAndWrTopZeroBecomesOne) {
  show(closingAtHighs(120), DnKlineIdxTypeKDJ);
  auto kdj = view_.klineDataPack()->getKlineKDJ();
  ASSERT_EQ(kdj->getKDJBottomValueFrom(71, 119), 100.0f) << "fixture: K, D and J at 100 over the window";
  // The call has to follow show(), since drawRect is what sets the first visible bar and the bar
  // count that the data step reads.
  view_.drawKDJDataInRect(kPane, kScale, *context_);
  EXPECT_EQ(textsIn(kScale), (std::vector<std::string>{"100.00", "97.50", "95.00"}));

  show(closingAtHighs(120), DnKlineIdxTypeWR);
  view_.drawWRDataInRect(kPane, kScale, *context_);
  EXPECT_EQ(textsIn(kScale), (std::vector<std::string>{"1.00", "0.50", "0.00"}));
}

// Lines at a pane's top value run along its top edge: they stay inside the pane (half their width
// cut off) rather than spilling over the edge, while a value scale beside the pane still shows.
TEST_F(DnKlinePanesTest, LinesAtThePaneTopStayInsideThePaneAndTheScaleBesideItShows) {
  show(closingAtHighs(120), DnKlineIdxTypeKDJ);  // K, D and J at 100, the pane's top
  // At scale 2 the pane's top edge, y 348.5, falls on pixel row 697 exactly, so the clip cuts
  // between two rows and the rows on either side can be told apart.
  CGBitmapContext c({320, 470}, 2);
  view_.drawRect(c, view_.bounds());
  // The strip from the view's left edge to the pane. A scale drawn while the pane's clip was still
  // in force would be cut away here.
  const CGRect besidePane = CGRectMake(0, kPane.origin.y, kPane.origin.x, kPane.size.height);
  view_.drawKDJDataInRect(kPane, besidePane, c);
  c.writePNG(tavi::testOutputPath("kline_kdj_at_top.png"));
  int above = 0, along = 0;
  // Covers 180 points in half-point steps, about 360 samples for each line colour.
  for (double x = kPane.origin.x + 20; x < kPane.origin.x + 200; x += 0.5) {
    for (const VTColor& line : view_.lineColors()) {
      above += colourNear(c, {x, kPane.origin.y - 0.25}, line, 0, 0.25) ? 1 : 0;
      along += colourNear(c, {x, kPane.origin.y + 0.25}, line, 0, 0.25) ? 1 : 0;
    }
  }
  EXPECT_EQ(above, 0) << "half a point above the pane";
  // The three lines run over one another, so mainly the one drawn last shows its colour; 300 of
  // about 360 samples is a nearly unbroken line.
  EXPECT_GT(along, 300) << "the lines' inner half";
  bool scale = false;
  for (double y = besidePane.origin.y; y < besidePane.origin.y + 10 && !scale; y += 0.5) {
    for (double x = 0; x < besidePane.size.width && !scale; x += 0.5) scale = c.pixelAt({x, y}).alpha() > 0.3;
  }
  EXPECT_TRUE(scale) << "the scale's top label, left of the pane";
}

// Volume-like panes label their scale in lots (Shanghai and Shenzhen) or amounts, negative values
// in the same units as positive ones.
TEST_F(DnKlinePanesTest, ObvScaleUsesVolumeTextsWithUnitsOnBothSides) {
  auto kline = waveKline(120);
  for (size_t i = 0; i < kline->klineDatas->size(); ++i) {
    auto& bar = (*kline->klineDatas)[i];
    // Equal volumes make OBV move by 30000000 shares a bar, down while the closes fall and up once
    // they rise.
    bar.volume = 30000000;
    bar.closePrice = (i < 60 ? 12 - i * 0.02 : 10.8 + (i - 60) * 0.01);  // falling, then rising
  }
  show(kline, DnKlineIdxTypeOBV);
  view_.drawOBVDataInRect(kPane, kScale, *context_);
  std::vector<std::string> labels = textsIn(kScale);
  ASSERT_EQ(labels.size(), 3u);
  auto obv = view_.klineDataPack()->getKlineOBV();
  // Guards the data rather than the view: without a clearly negative OBV the labels below would
  // not exercise negative units.
  ASSERT_LT(obv->getOBVBottomValueFrom(71, 119), -1e7f) << "fixture: a negative OBV below -100000 lots";
  // The OBV top over a window never lies below 0, which is written "0".
  EXPECT_EQ(labels[0], "0");
  EXPECT_EQ(labels[1], "-720.00万手");
  // At 100 shares a lot, 14400000 lots are 1440000000 shares, 48 bars' volume. The label before it
  // is half of that, the middle between 0 and the bottom.
  EXPECT_EQ(labels[2], "-1440.00万手");

  // The same bars under a code of another market must be labelled as plain amounts, without the
  // sign for lots.
  show(kline, DnKlineIdxTypeOBV, "XNAS.ES");
  view_.drawOBVDataInRect(kPane, kScale, *context_);
  for (const std::string& label : textsIn(kScale)) EXPECT_EQ(label.find("手"), std::string::npos) << label;
}

TEST_F(DnKlinePanesTest, VolumeBarsColouredByThePreviousCloseAndKeptBelowThePaneTop) {
  auto kline = std::make_shared<VTStockKline>();
  kline->period = 6;
  kline->klineDatas = std::make_shared<VTStockKlineItemList>();
  // Against the close before, bar 1 rises and bar 2 is unchanged; bar 0 has nothing before it and
  // counts as unchanged. Bar 3 has no volume.
  const double closes[] = {10, 10.2, 10.2, 10.1};
  const int64_t volumes[] = {400, 1000, 200, 0};
  for (int i = 0; i < 4; ++i) {
    VTStockKlineItem bar;
    bar.date = 20240102 + i;
    bar.openPrice = 10.5;  // every bar falls from its open: the pane must not use that
    bar.closePrice = closes[i];
    bar.highPrice = 10.6;
    bar.lowPrice = 9.9;
    bar.volume = volumes[i];
    kline->klineDatas->push_back(bar);
  }
  show(kline, DnKlineIdxTypeVolume);
  struct Bar {
    int index;
    VTColor color;
    double height;
  };
  // The largest volume is 1000, so 400 gives 46.2 points and 200 gives 23.1. The bar of 1000 would
  // fill all 115.5 points but is held 3 points below the top, at 112.5.
  const Bar want[] = {{0, kStable, 115.5 * 0.4}, {1, kRise, 115.5 - 3}, {2, kStable, 115.5 * 0.2}};
  for (const Bar& bar : want) {
    bool found = false;
    for (const CGRecordedOp* op : context_->opsOfKind(Kind::Fill)) {
      std::vector<CGPoint> pts = CGPathPoints(op->path);
      if (op->state.fillColor.alpha() == 0) continue;  // the title's box
      // Bars of one colour share a path, so it is read four corners at a time: the first is the
      // top left and the third the bottom right.
      for (size_t i = 0; i + 3 < pts.size(); i += 4) {
        // Candle bodies stand at the same x as the volume bars; the check on y leaves out those of
        // the price plot.
        if (pts[i].x != 13.5 + 6 * bar.index || pts[i].y < 348) continue;
        found = true;
        EXPECT_EQ(op->state.fillColor, ui(bar.color)) << bar.index;
        EXPECT_NEAR(pts[i + 2].y - pts[i].y, bar.height, 1e-9) << bar.index;
        EXPECT_NEAR(pts[i + 2].y, 464, 1e-9);
      }
    }
    EXPECT_TRUE(found) << bar.index;
  }
}

TEST_F(DnKlinePanesTest, MacdBarsByTheirSignAroundTheZeroLine) {
  show(waveKline(120), DnKlineIdxTypeMACD);
  auto macd = view_.klineDataPack()->getKlineMACD();
  float top = macd->getMACDTopValueFrom(71, 119), bottom = macd->getMACDBottomValueFrom(71, 119);
  // Written in the same order of operations as the view, because the bars' starting points are
  // compared with it exactly below.
  double zero = kPane.origin.y + kPane.size.height * top / (top - bottom);
  int checked = 0;
  for (const VTColor& color : {kRise, kFall}) {
    for (const CGRecordedOp* op : strokesIn(*context_, color)) {
      for (auto [a, b] : CGPathLineSegments(op->path)) {
        // Candle wicks are stroked in the same colours. Only vertical segments that start exactly
        // on the zero line are MACD bars.
        if (a.y != zero || a.x != b.x) continue;
        // Turns a bar's centre back into its index: x 16 is the first visible bar, 71, and x 22 is
        // bar 72.
        uint64_t bar = static_cast<uint64_t>(std::lround((a.x - 2.5 - 13.5) / 6)) + 71;
        float value = macd->getMACD(bar);
        EXPECT_EQ(color == kRise, value > 0) << bar;
        EXPECT_NEAR(b.y, kPane.origin.y + kPane.size.height * (top - value) / (top - bottom), 1e-4);
        ++checked;
      }
    }
  }
  // One segment for each visible bar, so no value in the window is exactly zero and none was left
  // out.
  EXPECT_EQ(checked, 49);
  auto diff = strokesIn(*context_, hex("#a9a9a9"));
  auto dea = strokesIn(*context_, hex("#ffa500"));
  ASSERT_FALSE(diff.empty());
  ASSERT_FALSE(dea.empty());
  // The five-bar average over the candles has the same colour and is stroked earlier, so the last
  // stroke is the pane's own line, with one point for each visible bar.
  EXPECT_EQ(CGPathPoints(diff.back()->path).size(), 49u);
}

// With one price and no volume there is no value range, and dividing by it would give no usable
// position; the data step has to return before it touches the context.
TEST_F(DnKlinePanesTest, FlatPanesDrawNothingNotEvenAScale) {
  auto flat = std::make_shared<VTStockKline>();
  flat->period = 6;
  flat->klineDatas = std::make_shared<VTStockKlineItemList>();
  for (int i = 0; i < 60; ++i) {
    VTStockKlineItem bar;
    bar.date = 20240102 + i;
    bar.openPrice = bar.closePrice = bar.highPrice = bar.lowPrice = 10;
    bar.volume = 0;
    flat->klineDatas->push_back(bar);
  }
  for (int32_t code : {DnKlineIdxTypeMACD, DnKlineIdxTypeBIAS, DnKlineIdxTypeVOLCV}) {
    show(flat, code);
    // Counted after the full draw, so that only what the direct call adds is compared.
    size_t before = context_->ops().size();
    using Step = void (DnKlineView::*)(CGRect, CGRect, CGContext&);
    Step step = code == DnKlineIdxTypeMACD   ? &DnKlineView::drawMACDDataInRect
                : code == DnKlineIdxTypeBIAS ? &DnKlineView::drawBIASDataInRect
                                             : &DnKlineView::drawVOLCVDataInRect;
    (view_.*step)(kPane, kScale, *context_);
    EXPECT_EQ(context_->ops().size(), before) << code;
  }
}

TEST_F(DnKlinePanesTest, RendersCandlesWithVolumeAndMacdPanesToPixels) {
  struct Render {
    int32_t idxType;
    const char* file;
  };
  for (const Render& render : {Render{DnKlineIdxTypeVolume, "kline_vol.png"}, Render{DnKlineIdxTypeMACD, "kline_macd.png"}}) {
    // At width 375 the window holds 59 bars and the centring shift is 0, unlike the 49 bars and
    // 2.5 points of the fixture's view.
    DnKlineView view(CGRectMake(0, 0, 375, 470));
    auto model = std::make_shared<VTKlineViewModel>();
    model->setStock(stock("XSHG.ESA", 10));
    model->setStockKline(waveKline(120));
    view.setKlineDataPack(model);
    view.setIdxType(render.idxType);
    CGBitmapContext c({375, 470}, 2);
    c.setFillColor(UIColor::whiteColor());
    c.fillRect(CGRectMake(0, 0, 375, 470));
    view.drawRect(c, view.bounds());
    c.writePNG(tavi::testOutputPath(render.file));

    // The newest candle's body, in the colour of its open against its close.
    const auto& bars = *model->stockDatas();
    const VTStockKlineItem& last = bars.back();
    uint64_t start = view.getNStartIDX();
    // The plot starts at 11 plus the centring shift, bars are 6 points apart and the centre is 2.5
    // points in. Here the window starts at bar 61, so x is 11 + 6 * 58 + 2.5 = 361.5.
    double x = 11 + view.getOffsetX() + 6 * (119 - start) + 2.5;
    double top = model->getTopPriceFrom(start, 119), bottom = model->getBottomPriceFrom(start, 119);
    double mid = (last.openPrice + last.closePrice) / 2;
    // The price plot starts at y 10 and is 0.65 * 470 - 10 = 295.5 points high; the middle of the
    // body is sampled, away from its edges.
    double y = 10 + (0.65 * 470 - 10) * (top - mid) / (top - bottom);
    VTColor candle = last.closePrice > last.openPrice ? kRise : last.closePrice < last.openPrice ? kFall : kStable;
    EXPECT_TRUE(colourNear(c, {x, y}, candle)) << render.file;
    // The frame's left edge.
    EXPECT_TRUE(colourNear(c, {10, 100}, hex("#cfcfcf"), 0.5)) << render.file;
    if (render.idxType == DnKlineIdxTypeVolume) {
      // The newest volume bar stands on the pane's bottom in the colour against the previous close.
      VTColor bar = last.closePrice > bars[118].closePrice ? kRise : kFall;
      // The pane's bottom is 348.5 + 115.5 = 464, and the sample lies 1 point above it, inside
      // even a short bar.
      EXPECT_TRUE(colourNear(c, {x, 0.75 * 470 - 4 + 0.25 * 470 - 2 - 1}, bar)) << render.file;
    } else {
      auto macd = model->getKlineMACD();
      float mt = macd->getMACDTopValueFrom(start, 119), mb = macd->getMACDBottomValueFrom(start, 119);
      double zero = 0.75 * 470 - 4 + (0.25 * 470 - 2) * mt / (mt - mb);
      // Half-way along the newest MACD bar, in the colour of its sign.
      double end = 0.75 * 470 - 4 + (0.25 * 470 - 2) * (mt - macd->getMACD(119)) / (mt - mb);
      // A bar of 3 points or less is too short for a sample at its middle to be free of the zero
      // line, so it is not checked.
      if (std::fabs(end - zero) > 3) {
        EXPECT_TRUE(colourNear(c, {x, (zero + end) / 2}, macd->getMACD(119) > 0 ? kRise : kFall, 0.5))
            << render.file;
      }
    }
  }
}

}  // namespace dn_kline_panes_test
