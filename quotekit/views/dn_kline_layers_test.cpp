// The touchable K-line chart keeps the parts a scroll leaves as they were (frames, price labels, the
// pane's scale) as layers between draws. Whatever the scroll, its pixels must be those of a chart that
// draws everything.
#include <gtest/gtest.h>

#include <cctype>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "quotekit/views/dn_kline_landscape_view.h"
#include "quotekit/views/view_test_support.h"

namespace {

using namespace view_test;

// What decides a chart's picture, set the same way on the chart that keeps layers and on a fresh one.
struct ChartState {
  CGSize size{375, 667};
  uint64_t end = 119;
  int32_t idxType = DnKlineIdxTypeMACD;
};

struct ScrollCase {
  const char* name;
  double scale;
  std::optional<UIColor> background;  // under the chart, as a superview's fill
  // Whether layers serve at all: partly covered frame pixels over a fill are drawn straight.
  bool fromLayers;
  std::vector<std::function<void(ChartState&)>> steps;
};

class DnKlineLayersTest : public ViewTest {
 protected:
  static std::shared_ptr<VTKlineViewModel> bars() {
    auto model = std::make_shared<VTKlineViewModel>();
    model->setStock(stock("XSHG.ESA", 10));
    model->setStockKline(chart_test::waveKline(120));
    return model;
  }

  static void apply(DnKlineLandscapeView& view, const ChartState& state) {
    view.setFrame(CGRectMake(0, 0, state.size.width, state.size.height));
    view.setIdxType(state.idxType);
    view.setNEndIDX(state.end);
  }

  static CGImage draw(DnKlineLandscapeView& view, const ChartState& state, double scale,
                      const std::optional<UIColor>& background, CGBitmapContext* into = nullptr) {
    std::optional<CGBitmapContext> own;
    if (into == nullptr || into->size() != state.size) own.emplace(state.size, scale);
    CGBitmapContext& context = into != nullptr && !own ? *into : *own;
    context.clearRect(CGRectMake(0, 0, state.size.width, state.size.height));
    if (background) {
      context.setFillColor(*background);
      context.fillRect(CGRectMake(0, 0, state.size.width, state.size.height));
    }
    view.drawRect(context, view.bounds());
    return context.image();
  }

  // The first pixel where two pictures differ, or "" when they agree.
  static std::string difference(const CGImage& a, const CGImage& b) {
    if (a.pixelWidth() != b.pixelWidth() || a.pixelHeight() != b.pixelHeight()) return "sizes differ";
    for (int y = 0; y < a.pixelHeight(); ++y) {
      for (int x = 0; x < a.pixelWidth(); ++x) {
        const uint32_t p = a.data()[y * a.pixelWidth() + x], q = b.data()[y * b.pixelWidth() + x];
        if (p != q) {
          char text[96];
          std::snprintf(text, sizeof text, "pixel %d,%d: %08x, drawn whole %08x", x, y, p, q);
          return text;
        }
      }
    }
    return "";
  }
};

// What a chart that keeps layers is put through, each a test of its own: scrolled, switched and resized,
// at two scales, over nothing and over a superview's fill.
std::vector<ScrollCase> scrollCases() {
  auto back = [](uint64_t bars) { return [bars](ChartState& s) { s.end -= bars; }; };
  auto same = [](ChartState&) {};
  return {
      {"one bar at a time", 2, std::nullopt, true, {same, back(1), back(1), back(1), back(1), back(1), back(1), same}},
      {"many bars at a time", 2, std::nullopt, true, {same, back(7), back(9), same, back(13)}},
      {"the range jumps", 2, std::nullopt, true, {same, back(40), same, [](ChartState& s) { s.end = 119; }, same}},
      {"indicator switch", 2, std::nullopt, true,
       {same, [](ChartState& s) { s.idxType = DnKlineIdxTypeVolume; }, same,
        [](ChartState& s) { s.idxType = DnKlineIdxTypeBOLL; }, back(1), [](ChartState& s) { s.idxType = DnKlineIdxTypeKDJ; },
        same, [](ChartState& s) { s.idxType = DnKlineIdxTypeVOLCV; }, same}},
      {"resize", 2, std::nullopt, true,
       {same, [](ChartState& s) { s.size = {667, 375}; }, same, back(1), [](ChartState& s) { s.size = {320, 568}; },
        same}},
      {"partly covered pixels at scale 3", 3, std::nullopt, true, {same, back(1), same, back(5), same}},
      {"over a superview's fill", 2, UIColor(0.95, 0.9, 0.2, 1), true, {same, back(1), same, back(3), same}},
      {"over a translucent fill at scale 3", 3, UIColor(0.2, 0.5, 0.9, 0.4), false, {same, back(2), same}},
  };
}

class DnKlineScrollTest : public DnKlineLayersTest, public ::testing::WithParamInterface<size_t> {};

TEST_P(DnKlineScrollTest, ScrolledChartMatchesAWholeDrawPixelForPixel) {
  const std::vector<ScrollCase> cases = scrollCases();
  ASSERT_LT(GetParam(), cases.size());
  const ScrollCase& c = cases[GetParam()];
  SCOPED_TRACE(c.name);
  auto pack = bars();
  auto kept = std::make_shared<DnKlineLandscapeView>();
  kept->setKlineDataPack(pack);
  ChartState state;
  std::optional<CGBitmapContext> context;
  int fromLayers = 0;
  for (size_t step = 0; step < c.steps.size(); ++step) {
    c.steps[step](state);
    apply(*kept, state);
    auto whole = std::make_shared<DnKlineLandscapeView>();
    whole->setKlineDataPack(pack);
    apply(*whole, state);
    const CGImage expected = draw(*whole, state, c.scale, c.background);
    if (!context || context->size() != state.size) context.emplace(state.size, c.scale);
    // A part is drawn straight the first time it is met, and painted apart and put down from the second.
    for (int draw = 0; draw < 3; ++draw) {
      const CGImage drawn = DnKlineLayersTest::draw(*kept, state, c.scale, c.background, &*context);
      ASSERT_EQ(difference(drawn, expected), "") << "step " << step << ", draw " << draw;
      fromLayers += kept->stillPartsFromLayers();
    }
  }
  // A case meant to put parts down from layers did, or it proved nothing.
  EXPECT_EQ(fromLayers > 0, c.fromLayers);
}

// Named by what the case does ("one_bar_at_a_time"), so a failure and a filter read as the case.
std::string caseName(const ::testing::TestParamInfo<size_t>& info) {
  std::string name = scrollCases()[info.param].name;
  for (char& c : name) {
    if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
  }
  return name;
}

INSTANTIATE_TEST_SUITE_P(Cases, DnKlineScrollTest, ::testing::Range<size_t>(0, scrollCases().size()), caseName);

// The base chart keeps only its curves' coverage between draws. Scrolled a bar at a time and back, with every
// indicator pane, each draw must be the pixels of a chart drawn afresh, and the curves must have been moved
// rather than rasterised again where the value range held.
class DnKlineBaseScrollTest : public DnKlineLayersTest, public ::testing::WithParamInterface<int32_t> {};

TEST_P(DnKlineBaseScrollTest, BaseChartScrolledMatchesAWholeDrawInThePane) {
  const int32_t type = GetParam();
  SCOPED_TRACE(DnKlineView::paneTitle(type));
  auto pack = bars();
  const CGSize size{375, 667};
  auto kept = std::make_shared<DnKlineView>(CGRectMake(0, 0, size.width, size.height));
  kept->setKlineDataPack(pack);
  kept->setIdxType(type);
  CGBitmapContext context(size, 2);
  int moved = 0;
  for (uint64_t end : {119, 118, 117, 116, 115, 109, 110, 111, 111}) {
    kept->setNEndIDX(end);
    auto whole = std::make_shared<DnKlineView>(CGRectMake(0, 0, size.width, size.height));
    whole->setKlineDataPack(pack);
    whole->setIdxType(type);
    whole->setNEndIDX(end);
    CGBitmapContext fresh(size, 2);
    whole->drawRect(fresh, whole->bounds());
    context.clearRect(CGRectMake(0, 0, size.width, size.height));
    kept->drawRect(context, kept->bounds());
    ASSERT_EQ(difference(context.image(), fresh.image()), "") << "window ending at " << end;
    moved += kept->curvesMovedLastDraw();
  }
  EXPECT_GT(moved, 0);
}

INSTANTIATE_TEST_SUITE_P(EveryPane, DnKlineBaseScrollTest,
                         ::testing::Range<int32_t>(DnKlineIdxTypeVolume, DnKlineIdxTypeCCI + 1),
                         [](const ::testing::TestParamInfo<int32_t>& info) { return std::to_string(info.param); });

// A chart drawn through a transform that does not land on whole pixels, or into a recording, draws
// everything every time.
TEST_F(DnKlineLayersTest, DrawsEverythingWhereALayerWouldNotLandExactly) {
  auto view = std::make_shared<DnKlineLandscapeView>();
  view->setKlineDataPack(bars());
  apply(*view, ChartState{});
  CGBitmapContext context({375, 667}, 2);
  context.translateCTM(0.25, 0);
  for (int draw = 0; draw < 3; ++draw) {
    view->drawRect(context, view->bounds());
    EXPECT_EQ(view->stillPartsFromLayers(), 0);
  }
  CGRecordingContext recording;
  for (int draw = 0; draw < 3; ++draw) {
    view->drawRect(recording, view->bounds());
    EXPECT_EQ(view->stillPartsFromLayers(), 0);
  }
}

}  // namespace
