// DnNetValueLandscapeView: the fund net-value chart a finger can work. Its own layout puts a
// five-label value scale at the left, month lines at every month change under the plot, and while a
// finger rests 0.15 s on the chart a cross-hair with a value tag at the left and a date tag under the
// plot. A one-finger drag moves the window (at most 121 values) one value per move event and asks
// the delegate for older values when the window nears the oldest loaded one.
//
// Main thread only: touches, the hold timer (main run loop) and drawing (under the base's lock).
#pragma once

#include <cstdint>
#include <memory>

#include "platform/foundation/timer.h"
#include "quotekit/views/chart_drawing.h"
#include "quotekit/views/dn_net_value_view.h"

class DnNetValueViewFocusDelegate {
 public:
  virtual ~DnNetValueViewFocusDelegate() = default;
  virtual void loadPreviousNetValue() {}
};

class DnNetValueLandscapeView : public DnNetValueView {
 public:
  explicit DnNetValueLandscapeView(CGRect frame);
  ~DnNetValueLandscapeView() override;

  // The base's frame, then the width of one of the 120 steps.
  void setFrame(CGRect frame) override;
  std::shared_ptr<DnNetValueViewFocusDelegate> delegate() const { return delegate_.lock(); }
  void setDelegate(std::weak_ptr<DnNetValueViewFocusDelegate> delegate) { delegate_ = std::move(delegate); }
  uint64_t getFocusIndex() const { return focusIndex; }
  double getPointWidth() const { return pointWidth; }
  bool hasPendingHold() const { return delayTimer != nullptr; }

  // The window slot under the point, inside the window; y plays no part.
  uint64_t focusIndexAtPoint(CGPoint point) const;
  void setFocusLineOn(tavi::Timer& timer);

  void touchesBegan(const UITouchSet& touches, UIEvent* event) override;
  void touchesMoved(const UITouchSet& touches, UIEvent* event) override;
  void touchesEnded(const UITouchSet& touches, UIEvent* event) override;
  void touchesCancelled(const UITouchSet& touches, UIEvent* event) override;

  void drawRect(CGContext& context, CGRect rect) override;
  void drawPriceCalInRect(CGRect rect, int64_t rowNumber, CGContext& context) override;
  // Every month change of the window.
  std::vector<uint64_t> getDatePoint() override;
  virtual void drawFocusLineInRect(CGRect rect, CGContext& context);
  virtual void drawFocusPriceInRect(CGRect rect, CGContext& context);
  virtual void drawFocusTimeInRect(CGRect rect, CGContext& context);

 protected:
  // The value index the focused slot shows.
  uint64_t focusedValueIndex() const { return nEndIDX + nStartIDX - focusIndex; }

  bool isLoading = false;
  std::shared_ptr<tavi::Timer> delayTimer;
  uint64_t focusIndex = NSNotFound;
  double pointWidth = 0;
  std::weak_ptr<DnNetValueViewFocusDelegate> delegate_;

 private:
  void dropHoldTimer();
};
