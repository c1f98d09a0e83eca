// DnNetValueView: a fund's unit net value over its most recent 121 published values: a line with a
// tinted area under it, a two-label value scale, and dashed month marks with "yyyy-MM" labels. The
// view model holds the values newest first; the chart puts the oldest shown value on the left, on a
// fixed horizontal scale of 120 steps whatever the window holds.
//
// A base class like the trend chart: each drawing step is a separate virtual operation over the
// rectangle it is given and the protected fields. Main thread; drawRect holds `lock` (recursive).
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/ui/view.h"
#include "quotekit/model/quote_color.h"
#include "quotekit/model/view_model.h"

class DnNetValueView : public UIView {
 public:
  explicit DnNetValueView(CGRect frame);

  std::shared_ptr<VTNetValueViewModel> netValueViewModel() const { return netValueViewModel_; }
  // Stores the model, pulls the window's end back inside the values and redraws. A model without
  // values leaves the window as it was.
  void setNetValueViewModel(std::shared_ptr<VTNetValueViewModel> model);
  const VTColor& boundColor() const { return boundColor_; }
  void setBoundColor(const VTColor& color) { boundColor_ = color; }

  void drawRect(CGContext& context, CGRect rect) override;
  bool drawsContent() const override { return true; }

  virtual void drawBoundsInRect(CGRect rect, int64_t innerLine, CGContext& context);
  virtual void drawPriceCalInRect(CGRect rect, int64_t rowNumber, CGContext& context);
  virtual void drawPriceCurvesInRect(CGRect rect, CGContext& context);
  virtual void drawTimeLineInRect(CGRect rect, CGContext& context);
  // The indexes that get a month mark: the earliest shown value of a newer month at the first
  // month change of the window and at every second one after it.
  virtual std::vector<uint64_t> getDatePoint();

  uint64_t getNStartIDX() const { return nStartIDX; }
  uint64_t getNEndIDX() const { return nEndIDX; }
  double getUpLimit() const { return upLimit; }
  double getDownLimit() const { return downLimit; }

 protected:
  // The calendar month of a value (0 for a value without a date or past the data).
  int monthOf(uint64_t index) const;
  double valueAt(uint64_t index) const;

  VTColor boundColor_;
  VTColor calBGColor;
  VTColor fontColor;
  double upLimit = 0;
  double downLimit = 0;
  uint64_t nStartIDX = 0;
  uint64_t nEndIDX = 120;
  std::shared_ptr<VTNetValueViewModel> netValueViewModel_;
  std::recursive_mutex lock;
};
