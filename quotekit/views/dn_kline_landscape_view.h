// DnKlineLandscapeView: the K-line chart a finger can work. On top of DnKlineView it reserves a
// 40-point price column at the left (showPriceScale), focuses the bar under a finger resting 0.15 s
// (a cross-hair and the bar's values in the value rows), scrolls one bar per move event of a
// one-finger drag, asks for older bars when the window reaches the first bar (enablePreviousData),
// and widens or narrows the bars under a two-finger pinch.
//
// The delegate hears focusedOn at the end of every drawing pass that had bars, the focus coming and
// going, and loadPreviousData. Main thread only: touches, the hold timer (main run loop), drawing.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/foundation/timer.h"
#include "quotekit/views/dn_kline_view.h"

class DnKlineViewFocusDelegate {
 public:
  virtual ~DnKlineViewFocusDelegate() = default;
  // The focused bar's index into the bars, or NSNotFound.
  virtual void focusedOn(uint64_t /*index*/) {}
  virtual void loadPreviousData() {}
  virtual void klineViewWillGetFocus() {}
  virtual void klineViewWillLoseFocus() {}
};

class DnKlineLandscapeView : public DnKlineView {
 public:
  // The chart's usual creation: price column on, older bars asked for, clear scale boxes.
  DnKlineLandscapeView();
  // The base's creation alone: no price column and no requests for older bars until set.
  explicit DnKlineLandscapeView(CGRect frame);
  DnKlineLandscapeView(CGRect frame, std::vector<VTColor> lineColors);
  ~DnKlineLandscapeView() override;

  bool showPriceScale() const { return showPriceScale_; }
  // Stores the flag and makes the price column 40 points wide (or 0); no redraw.
  void setShowPriceScale(bool show);
  bool enablePreviousData() const { return enablePreviousData_; }
  void setEnablePreviousData(bool enable) { enablePreviousData_ = enable; }
  std::shared_ptr<DnKlineViewFocusDelegate> delegate() const { return delegate_.lock(); }
  void setDelegate(std::weak_ptr<DnKlineViewFocusDelegate> delegate) { delegate_ = std::move(delegate); }
  bool isFocused() const { return focusIndex != NSNotFound; }
  bool isMultitouchSeen() const { return isMultitouch; }
  bool hasPendingHold() const { return delayTimer != nullptr; }

  // The bar under the point, always inside the window; y plays no part.
  uint64_t focusIndexAtPoint(CGPoint point) const;
  // The hold timer's action; the timer carries the touch.
  void setFocusLineOn(tavi::Timer& timer);

  void touchesBegan(const UITouchSet& touches, UIEvent* event) override;
  void touchesMoved(const UITouchSet& touches, UIEvent* event) override;
  void touchesEnded(const UITouchSet& touches, UIEvent* event) override;
  void touchesCancelled(const UITouchSet& touches, UIEvent* event) override;

  void drawRect(CGContext& context, CGRect rect) override;
  virtual void drawFocusLineInRect(CGRect rect, CGContext& context);
  virtual void drawIndexFocusLineInRect(CGRect rect, CGContext& context);
  // Five right-aligned prices from the window's top to its bottom, in the price column.
  void drawPriceCalInRect(CGRect rect, int64_t rowNumber, CGContext& context) override;

  // With a focus, the focused bar's values; without, the pane's title.
  void drawVolumeInfoInRect(CGRect rect, CGContext& context) override;
  void drawKDJInfoInRect(CGRect rect, CGContext& context) override;
  void drawMACDInfoInRect(CGRect rect, CGContext& context) override;
  void drawPSYInfoInRect(CGRect rect, CGContext& context) override;
  void drawRSIInfoInRect(CGRect rect, CGContext& context) override;
  void drawASIInfoInRect(CGRect rect, CGContext& context) override;
  void drawVRInfoInRect(CGRect rect, CGContext& context) override;
  void drawBOLLInfoInRect(CGRect rect, CGContext& context) override;
  void drawOBVInfoInRect(CGRect rect, CGContext& context) override;
  void drawDMAInfoInRect(CGRect rect, CGContext& context) override;
  void drawVOLCVInfoInRect(CGRect rect, CGContext& context) override;
  void drawWRInfoInRect(CGRect rect, CGContext& context) override;
  void drawBIASInfoInRect(CGRect rect, CGContext& context) override;
  void drawCCIInfoInRect(CGRect rect, CGContext& context) override;

  double getLeftInfoWidth() const { return leftInfoWidth; }
  // How many of the parts a scroll leaves as they were (frames, price labels, pane scale) the last draw
  // put down from layers kept between draws rather than drawing them.
  int stillPartsFromLayers() const { return stillPartsFromLayers_; }

 protected:
  // The window's top and bottom price in single precision, 0.01 apart at least.
  std::pair<float, float> windowPriceRange() const;
  double focusX(CGRect rect) const;
  // A volume as the volume pane shows it: lots for Shanghai and Shenzhen, else plain amounts.
  std::string volumeText(int64_t volume) const;
  // The focused bar's value strings as one row at the right or left edge of the pane.
  void drawValueRow(CGRect rect, CGContext& context, const std::vector<std::string>& texts);

  bool isMultitouch = false;
  bool isLoading = false;
  std::shared_ptr<tavi::Timer> delayTimer;
  double leftInfoWidth = 0;
  bool showPriceScale_ = false;
  bool enablePreviousData_ = false;
  std::weak_ptr<DnKlineViewFocusDelegate> delegate_;

 private:
  // The parts a scroll by a bar leaves as they were: the frames, the price column's labels and the
  // pane's scale, each kept as a layer while what it shows stays (drawing into a bitmap context only).
  struct StillLayers;
  void drawFrames(CGContext& context, CGRect rect);
  std::string priceScaleKey() const;
  std::string paneScaleKey(const std::vector<ScaleCall>& calls) const;

  std::unique_ptr<StillLayers> stillLayers_;
  int stillPartsFromLayers_ = 0;

  void dropHoldTimer();
  void pinch(const UITouchSet& touches);
};
