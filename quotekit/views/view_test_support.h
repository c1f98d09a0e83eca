// Fixtures of the quote views that are built from labels and buttons: the chart fixture's market
// information, a manual clock, a fresh toolkit with real text measures, snapshots with levels, and
// rendering a view tree to pixels (written as PNG under the build folder).
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/foundation/clock.h"
#include "platform/foundation/test_output_testing.h"
#include "platform/graphics/bitmap_context.h"
#include "platform/graphics/graphics_backend.h"
#include "platform/graphics/view_renderer.h"
#include "platform/ui/label.h"
#include "platform/ui/ui_testing.h"
#include "quotekit/model/realtime_view_model.h"
#include "quotekit/views/chart_test_support.h"

namespace view_test {

class ViewTest : public chart_test::ChartTest {
 protected:
  void SetUp() override {
    ChartTest::SetUp();
    tavi::resetUIState();
    CGGraphicsInstallBackend();
  }
  void TearDown() override {
    tavi::resetUIState();
    ChartTest::TearDown();
  }

  // A Shanghai stock ("XSHG.ESA", 2 decimals, lot 100) with the previous close.
  static std::shared_ptr<VTRealtimeViewModel> realtime(double preClose, double newPrice,
                                                       const std::string& codeType = "XSHG.ESA") {
    auto model = std::make_shared<VTRealtimeViewModel>();
    model->setStock(stock(codeType, preClose));
    model->realtime->preClosePrice = preClose;
    model->realtime->newPrice = newPrice;
    model->realtime->hand = 100;
    model->realtime->priceChange = static_cast<float>(newPrice - preClose);
    model->realtime->priceChangePercent = preClose > 0 ? static_cast<float>((newPrice - preClose) / preClose) : 0;
    return model;
  }

  static VTPriceVolumeItem level(double price, uint64_t volume, std::vector<int64_t> queue = {}, uint64_t orders = 0) {
    VTPriceVolumeItem item;
    item.price = price;
    item.volume = volume;
    item.entrustQueue = std::move(queue);
    item.entrustCount = orders;
    return item;
  }

  // Renders the tree at scale 2 and writes it as `png` beside the test program.
  static std::unique_ptr<CGBitmapContext> render(UIView& view, const std::string& png) {
    auto context = std::make_unique<CGBitmapContext>(view.bounds().size, 2);
    UIViewRenderer::renderInContext(view, *context);
    context->writePNG(tavi::testOutputPath(png));
    return context;
  }

  tavi::ScopedManualClock clock_;
};

inline UIColor ui(const char* hex) { return chart_test::ui(chart_test::hex(hex)); }

// True when some pixel of the rectangle is within `tolerance` of the colour.
inline bool anyPixel(const CGBitmapContext& c, CGRect rect, const UIColor& color, double tolerance = 0.08) {
  for (double y = rect.origin.y; y < rect.origin.y + rect.size.height; y += 0.5) {
    for (double x = rect.origin.x; x < rect.origin.x + rect.size.width; x += 0.5) {
      UIColor p = c.pixelAt({x, y});
      if (p.alpha() > 0.6 && std::abs(p.red() - color.red()) <= tolerance &&
          std::abs(p.green() - color.green()) <= tolerance && std::abs(p.blue() - color.blue()) <= tolerance) {
        return true;
      }
    }
  }
  return false;
}

}  // namespace view_test
