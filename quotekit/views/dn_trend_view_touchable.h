// DnTrendViewTouchable: the trend chart with a focus cross-hair. A finger resting 0.15 s on the chart
// focuses the minute under it: a vertical line, a horizontal line at that minute's price with a dot,
// and boxed price, percent and time tags; the cross-hair follows the finger until it lifts. Beside
// the chart, two 40-point columns carry a five-label price and percent scale and a two-label volume
// scale (showPriceScale).
//
// The delegate hears focusedOn on every redraw (NSNotFound without focus), and when the focus comes
// and goes. Main thread only: touches, the hold timer (main run loop) and drawing; drawRect holds the
// base's recursive lock while it draws and lets it go before the delegate hears the focus.
#pragma once

#include <cstdint>
#include <memory>

#include "platform/foundation/timer.h"
#include "quotekit/views/dn_trend_view.h"

class DnTrendViewFocusDelegate {
 public:
  virtual ~DnTrendViewFocusDelegate() = default;
  // The focused item's overall index, or NSNotFound.
  virtual void focusedOn(uint64_t /*index*/) {}
  virtual void trendViewWillGetFocus() {}
  virtual void trendViewWillLoseFocus() {}
};

class DnTrendViewTouchable : public DnTrendView {
 public:
  // With the label columns (the chart's usual creation); give it a frame afterwards.
  DnTrendViewTouchable();
  // The base's creation alone: no label columns until setShowPriceScale.
  explicit DnTrendViewTouchable(CGRect frame);
  ~DnTrendViewTouchable() override;

  bool showPriceScale() const { return showPriceScale_; }
  // Stores the flag and makes both columns 40 points wide (or 0); no redraw.
  void setShowPriceScale(bool show);
  std::shared_ptr<DnTrendViewFocusDelegate> delegate() const { return delegate_.lock(); }
  void setDelegate(std::weak_ptr<DnTrendViewFocusDelegate> delegate) { delegate_ = std::move(delegate); }
  bool isFocused() const { return showFocusline; }
  bool isMultitouchSeen() const { return isMultitouch; }
  bool hasPendingHold() const { return delayTimer != nullptr; }
  uint64_t getFocusIndex() const { return focusIndex; }
  double getFocusX() const { return focusX; }

  // The hold timer's action; the timer carries the touch.
  void setFocusLineOn(tavi::Timer& timer);

  void touchesBegan(const UITouchSet& touches, UIEvent* event) override;
  void touchesMoved(const UITouchSet& touches, UIEvent* event) override;
  void touchesEnded(const UITouchSet& touches, UIEvent* event) override;
  void touchesCancelled(const UITouchSet& touches, UIEvent* event) override;

  void drawRect(CGContext& context, CGRect rect) override;

  // Scales in the label columns (replacing the base's scales in the plot).
  void drawPriceCalInRect(CGRect rect, int64_t rowNumber, CGContext& context) override;
  void drawPercentCalInRect(CGRect rect, int64_t rowNumber, CGContext& context) override;
  virtual void drawVolumeCalInRect(CGRect rect, int64_t rowNumber, float upLimit, CGContext& context);
  // The cross-hair: sets focusIndex from focusX (clamped into the plot) and draws the lines and dot.
  virtual void drawFocusPriceLineInRect(CGRect rect, CGContext& context);
  virtual void drawFocusVolumeLineInRect(CGRect rect, CGContext& context);
  virtual void drawFocusPriceInRect(CGRect rect, CGContext& context);
  virtual void drawFocusPercentInRect(CGRect rect, CGContext& context);
  virtual void drawFocusTimeInRect(CGRect rect, CGContext& context);

 protected:
  // The x of the focused item in `rect`; the left edge when the axis has fewer than two positions.
  double focusedX(CGRect rect) const;
  std::optional<VTStockTrendItem> focusedItem() const;

  bool isMultitouch = false;
  std::shared_ptr<tavi::Timer> delayTimer;
  double focusX;
  uint64_t focusIndex = 0;
  bool showFocusline = false;
  double leftInfoWidth = 0;
  double rightInfoWidth = 0;
  bool showPriceScale_ = false;
  std::weak_ptr<DnTrendViewFocusDelegate> delegate_;

 private:
  void dropHoldTimer();
};
