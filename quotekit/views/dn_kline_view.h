// DnKlineView: the candlestick (K-line) chart: a price pane with one candle per bar of a window, the
// 5-, 10- and 30-bar moving averages with their legend and a price scale; a date band with the
// first and last visible dates; and one indicator pane below, chosen by idxType (volume and thirteen
// indicators, DnKlineIdxType).
//
// The window ends at the bar nEndIDX and holds as many bars as fit the width at stickWidth; its
// other numbers (nStartIDX, nSticks, offsetX) are recomputed at every draw. Every drawing step is a
// separate virtual operation drawing only into the rectangle it is given from the protected fields,
// so subclasses (the touchable chart, the application's detail charts) replace single steps or the
// whole drawRect.
//
// Main thread only; the view takes no lock.
#pragma once

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <string>
#include <memory>
#include <optional>
#include <vector>

#include "platform/ui/view.h"
#include "quotekit/indicators/kline_view_model.h"
#include "quotekit/model/quote_color.h"
#include "quotekit/model/quote_utils.h"
#include "quotekit/views/chart_drawing.h"

// The indicator pane of a K-line chart.
enum DnKlineIdxType : int32_t {
  DnKlineIdxTypeVolume = 0,
  DnKlineIdxTypeKDJ = 1,
  DnKlineIdxTypeMACD = 2,
  DnKlineIdxTypePSY = 3,
  DnKlineIdxTypeRSI = 4,
  DnKlineIdxTypeASI = 5,
  DnKlineIdxTypeVR = 6,
  DnKlineIdxTypeBOLL = 7,
  DnKlineIdxTypeOBV = 8,
  DnKlineIdxTypeDMA = 9,
  DnKlineIdxTypeVOLCV = 10,
  DnKlineIdxTypeWR = 11,
  DnKlineIdxTypeBIAS = 12,
  DnKlineIdxTypeCCI = 13,
};

class DnKlineView : public UIView {
 public:
  // The default curve colours "#a9a9a9", "#ffa500", "#D500BA".
  explicit DnKlineView(CGRect frame);
  DnKlineView(CGRect frame, std::vector<VTColor> lineColors);
  ~DnKlineView() override;

  std::shared_ptr<VTKlineViewModel> klineDataPack() const { return klineDataPack_; }
  // A new series: a change of period (or the first series) shows the newest bars and clears the
  // focus; a refresh of the same period keeps the window unless it ended at bar 0 or past the data.
  // Null drops the series. Redraws.
  void setKlineDataPack(std::shared_ptr<VTKlineViewModel> pack);

  virtual int32_t idxType() const { return idxType_; }
  // Stores the pane code and redraws.
  void setIdxType(int32_t type);
  uint64_t nEndIDX() const { return nEndIDX_; }
  // Stores the last visible bar when it is below the bar count, and redraws either way.
  void setNEndIDX(uint64_t index);
  double stickWidth() const { return stickWidth_; }
  // Stores the width and redraws only when it is between 2 and 20 points inclusive.
  void setStickWidth(double width);

  const VTColor& boundColor() const { return boundColor_; }
  void setBoundColor(const VTColor& color) { boundColor_ = color; }
  const std::vector<VTColor>& lineColors() const { return lineColors_; }
  void setLineColors(std::vector<VTColor> colors);
  // Colours of candles and volume bars in place of the shared rise, fall and stable colours.
  const std::optional<VTColorOptions>& kLineColors() const { return kLineColors_; }
  void setKLineColors(std::optional<VTColorOptions> colors) { kLineColors_ = std::move(colors); }

  void drawRect(CGContext& context, CGRect rect) override;
  bool drawsContent() const override { return true; }

  // ---- Drawing steps of the price pane and the date band ----
  // As the trend chart's frame, every coordinate cut to whole points.
  virtual void drawBoundsInRect(CGRect rect, int64_t innerLine, CGContext& context);
  virtual void drawTimeCalInRect(CGRect rect, CGContext& context);
  virtual void drawDayDatasInRect(CGRect rect, CGContext& context);
  virtual void drawMACurvesInRect(CGRect rect, CGContext& context);
  virtual void drawMAInfoInRect(CGRect rect, CGContext& context);
  virtual void drawPriceCalInRect(CGRect rect, int64_t rowNumber, CGContext& context);

  // ---- The indicator panes: a data step (bars and lines in `rect`, then a two-row scale in
  // `calRect`, which may be CGRectNull for none) and a title step per pane ----
  virtual void drawVolumeDataInRect(CGRect rect, CGRect calRect, CGContext& context);
  virtual void drawKDJDataInRect(CGRect rect, CGRect calRect, CGContext& context);
  virtual void drawMACDDataInRect(CGRect rect, CGRect calRect, CGContext& context);
  virtual void drawPSYDataInRect(CGRect rect, CGRect calRect, CGContext& context);
  virtual void drawRSIDataInRect(CGRect rect, CGRect calRect, CGContext& context);
  virtual void drawASIDataInRect(CGRect rect, CGRect calRect, CGContext& context);
  virtual void drawVRDataInRect(CGRect rect, CGRect calRect, CGContext& context);
  virtual void drawBOLLDataInRect(CGRect rect, CGRect calRect, CGContext& context);
  virtual void drawOBVDataInRect(CGRect rect, CGRect calRect, CGContext& context);
  virtual void drawDMADataInRect(CGRect rect, CGRect calRect, CGContext& context);
  virtual void drawVOLCVDataInRect(CGRect rect, CGRect calRect, CGContext& context);
  virtual void drawWRDataInRect(CGRect rect, CGRect calRect, CGContext& context);
  virtual void drawBIASDataInRect(CGRect rect, CGRect calRect, CGContext& context);
  virtual void drawCCIDataInRect(CGRect rect, CGRect calRect, CGContext& context);

  virtual void drawVolumeInfoInRect(CGRect rect, CGContext& context);
  virtual void drawKDJInfoInRect(CGRect rect, CGContext& context);
  virtual void drawMACDInfoInRect(CGRect rect, CGContext& context);
  virtual void drawPSYInfoInRect(CGRect rect, CGContext& context);
  virtual void drawRSIInfoInRect(CGRect rect, CGContext& context);
  virtual void drawASIInfoInRect(CGRect rect, CGContext& context);
  virtual void drawVRInfoInRect(CGRect rect, CGContext& context);
  virtual void drawBOLLInfoInRect(CGRect rect, CGContext& context);
  virtual void drawOBVInfoInRect(CGRect rect, CGContext& context);
  virtual void drawDMAInfoInRect(CGRect rect, CGContext& context);
  virtual void drawVOLCVInfoInRect(CGRect rect, CGContext& context);
  virtual void drawWRInfoInRect(CGRect rect, CGContext& context);
  virtual void drawBIASInfoInRect(CGRect rect, CGContext& context);
  virtual void drawCCIInfoInRect(CGRect rect, CGContext& context);
  // The pane of the current idxType: its data (with its value scale in `calRect`, none for a null
  // rectangle) and its info row; nothing for a code without a pane.
  void drawIndicatorPaneInRect(CGRect rect, CGRect calRect, CGContext& context);

  // The value scale of a pane: rowNumber + 1 labels from upLimit down to downLimit; nothing for a
  // null or empty rectangle or a negative row count.
  virtual void drawCalInRect(CGRect rect, int64_t rowNumber, float upLimit, float downLimit, CGContext& context);

  // The title text of a pane code; "" for a code without a pane.
  static std::string paneTitle(int32_t idxType);

  // Read-only views of the window, for subclasses' owners and tests.
  uint64_t getNStartIDX() const { return nStartIDX; }
  uint64_t getNSticks() const { return nSticks; }
  double getOffsetX() const { return offsetX; }
  uint64_t getFocusIndex() const { return focusIndex; }
  // How many curves the last draw painted mostly from what the draw before rasterised (a scroll by a
  // few bars with the value range unchanged), for tests.
  int curvesMovedLastDraw() const;

 protected:
  // The left edge and the centre line of bar i in `rect`.
  double barX(CGRect rect, uint64_t i) const;
  double barCentre(CGRect rect, uint64_t i) const;
  // Bars i with nStartIDX <= i <= nEndIDX that exist.
  uint64_t lastVisibleBar() const;
  // A line through the centres of the visible bars from `from` at the heights of value(i).
  template <class Value>
  void strokeSeries(CGContext& context, CGRect rect, double top, double bottom, const VTColor& color, uint64_t from,
                    Value value);
  // Candles of the window scaled to top … bottom; `ownColour` colours every bar by its open against
  // its close (the BOLL pane), else a bar without change is coloured against the previous close.
  void drawCandles(CGContext& context, CGRect rect, double top, double bottom, bool ownColour);
  // Volume bars scaled to `top`; `ownColour` as above, else coloured against the previous close.
  void drawVolumeBars(CGContext& context, CGRect rect, double top, bool ownColour);
  void drawTitle(CGRect rect, CGContext& context, const std::string& title);
  // Where the bars and lines of a pane `rect` may go: its height, and across only the window's bar
  // places. (A pane rectangle starts at the first place but is as wide as the frame, so with the
  // bars centred it reaches past the frame on the right; a line at a pane's extreme would stroke
  // half its width over the edge.)
  CGRect paneMarkArea(CGRect rect) const;
  // Clips what is drawn while it lives to paneMarkArea of a pane; the scale beside a pane is drawn
  // after it ends.
  class PaneClip {
   public:
    PaneClip(const DnKlineView& view, CGContext& context, CGRect pane);
    ~PaneClip();
    PaneClip(const PaneClip&) = delete;
    PaneClip& operator=(const PaneClip&) = delete;

   private:
    CGContext& context_;
  };
  // A pane of lines: nothing when the limits meet; else one line per series through every visible
  // bar in the curve colours in order, then the two-row scale.
  void drawLinePane(CGRect rect, CGRect calRect, CGContext& context, float top, float bottom,
                    std::initializer_list<std::function<float(uint64_t)>> series);
  VTColor barColor(double previous, double price) const;

  // One call for a pane's value scale. While heldScales_ points at a list, drawCalInRect adds its
  // calls there instead of drawing, so that a caller can put the scale down from a layer.
  struct ScaleCall {
    CGRect rect;
    int64_t rowNumber;
    float upLimit, downLimit;
  };
  std::vector<ScaleCall>* heldScales_ = nullptr;

  // The curves of the last draws, kept so that a scroll by a bar rasterises only their ends again
  // (CGBitmapContext::strokePathKeepingCoverage), whatever order a subclass strokes them in.
  // startKeptCurves begins the count of curvesMovedLastDraw.
  struct KeptCurves;
  std::unique_ptr<KeptCurves> keptCurves_;
  void startKeptCurves();

  std::shared_ptr<VTKlineViewModel> klineDataPack_;
  VTColor boundColor_;
  VTColor calBGColor;
  VTColor fontColor;
  VTColor infoBGColor;
  double stickWidth_ = 5;
  double offsetX = 0;
  std::vector<VTColor> lineColors_;
  int32_t idxType_ = 0;
  uint64_t nStartIDX = 0;
  uint64_t nEndIDX_ = 0;
  uint64_t nSticks = 0;
  uint64_t focusIndex = NSNotFound;
  std::optional<VTColorOptions> kLineColors_;
};
