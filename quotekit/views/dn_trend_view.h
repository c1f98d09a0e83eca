// DnTrendView: the intraday (trend) chart of one or five trading days: a price pane with the price
// curve, the average curve and the area under the price, a volume pane with one bar per minute, a
// time axis from the market's sessions, and a price and a percent scale about the previous close.
//
// The view holds no data of its own: it draws the VTTrendViewModel handed to it and recomputes the
// price range (symmetric about the previous close) and the time axis at every draw. It is also a
// base class: every drawing step is a separate virtual operation that reads only the rectangle it
// is given and the protected fields, so a subclass can replace single steps or call them in a
// layout of its own (setting preClosePrice, upLimit, downLimit and timeCount first when it
// replaces drawRect without calling this one).
//
// Main thread only. drawRect holds `lock` (recursive) for its whole run, so a subclass's drawRect
// holding the same lock may call it; the setters take no lock.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "platform/graphics/path.h"
#include "platform/ui/view.h"
#include "quotekit/model/quote_color.h"
#include "quotekit/model/view_model.h"

class DnTrendView : public UIView {
 public:
  explicit DnTrendView(CGRect frame);

  std::shared_ptr<VTTrendViewModel> trendDataPack() const { return trendDataPack_; }
  // Stores the view model and asks for a redraw. The other setters only store.
  void setTrendDataPack(std::shared_ptr<VTTrendViewModel> pack);

  const VTColor& boundColor() const { return boundColor_; }
  void setBoundColor(const VTColor& color) { boundColor_ = color; }
  bool showVolume() const { return showVolume_; }
  void setShowVolume(bool show) { showVolume_ = show; }
  // Read through these accessors while drawing, so a subclass may override them.
  virtual bool showPreClosePriceLine() const { return showPreClosePriceLine_; }
  void setShowPreClosePriceLine(bool show) { showPreClosePriceLine_ = show; }
  virtual bool drawGradientShadow() const { return drawGradientShadow_; }
  void setDrawGradientShadow(bool draw) { drawGradientShadow_ = draw; }
  virtual bool drawMiddleTimeLine() const { return drawMiddleTimeLine_; }
  void setDrawMiddleTimeLine(bool draw) { drawMiddleTimeLine_ = draw; }
  // When set, the one colour of every scale and time label.
  virtual std::optional<VTColor> textColor() const { return textColor_; }
  void setTextColor(std::optional<VTColor> color) { textColor_ = color; }

  // Lays out the panes from the rectangle's size (its origin is not used) and draws the chart. Drawn again
  // into a bitmap context, the chart is kept in a layer of its own between draws (see RedrawLayer in the
  // source): while the size, the scale, the price and volume range and the settings stay, only the columns
  // from the first changed minute on are drawn again, with exactly the pixels of a full draw, and the layer
  // is painted into the context.
  void drawRect(CGContext& context, CGRect rect) override;
  bool drawsContent() const override { return true; }

  // ---- Drawing steps ----
  // The pane frame: solid top and bottom, `innerLine` dashed lines between, solid sides; in the
  // context's stroke colour and width.
  virtual void drawBoundsInRect(CGRect rect, int64_t innerLine, CGContext& context);
  virtual void drawTimeLineInRect(CGRect rect, CGContext& context);
  virtual void drawTimeCalInRect(CGRect rect, CGContext& context);
  virtual void drawPreClosePriceLineInRect(CGRect rect, CGContext& context);
  virtual void drawPriceCurvesInRect(CGRect rect, CGContext& context);
  // Fills the path's area with a vertical gradient from its bounding box's top to its bottom.
  virtual void drawLinearGradient(CGContext& context, const CGPath& path, const VTColor& startColor,
                                  const VTColor& endColor);
  virtual void drawVolumeChartInRect(CGRect rect, CGContext& context);
  virtual void drawPriceCalInRect(CGRect rect, int64_t rowNumber, CGContext& context);
  virtual void drawPercentCalInRect(CGRect rect, int64_t rowNumber, CGContext& context);

  // The fields a subclass reads after a draw.
  double getUpLimit() const { return upLimit; }
  double getDownLimit() const { return downLimit; }
  double getPreClosePrice() const { return preClosePrice; }
  int32_t getTimeCount() const { return timeCount; }

 protected:
  // preClosePrice, upLimit, downLimit and timeCount from the view model (which must be set).
  void computeRangeAndAxis();
  // The x of minute position m in `rect`, and the y of a price.
  double xOfMinute(CGRect rect, double m) const;
  double yOfPrice(CGRect rect, double price) const;

  std::shared_ptr<VTTrendViewModel> trendDataPack_;
  VTColor boundColor_;
  // [0] price curve and its fill, [1] average curve, [2] not used here.
  std::vector<VTColor> lineColors;
  VTColor calBGColor;
  double upLimit = 0;
  double downLimit = 0;
  double preClosePrice = 0;
  int32_t timeCount = 0;
  bool showVolume_ = true;
  bool showPreClosePriceLine_ = false;
  bool drawGradientShadow_ = false;
  bool drawMiddleTimeLine_ = false;
  std::optional<VTColor> textColor_;
  std::recursive_mutex lock;

 private:
  struct RedrawLayer;
  // Every drawing step in order, straight into `context`.
  void drawChart(CGContext& context, CGRect rect);
  // Brings the layer up to date for the current data and settings; false when the layer cannot serve.
  bool updateLayer(CGRect rect, CGFloat scale);
  std::shared_ptr<RedrawLayer> redrawLayer_;
};
