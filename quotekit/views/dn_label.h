// DnLabel: a label that sets its text at the top, middle or bottom of its bounds instead of always
// in the middle. The quote information panel stacks captions and values with it.
//
// Main thread, like every label; drawing holds `lock` so a subclass drawing under the same lock
// may call it.
#pragma once

#include <cstdint>
#include <mutex>

#include "platform/ui/label.h"

class DnLabel : public UILabel {
 public:
  enum : int32_t { kAlignTop = 0, kAlignMiddle = 1, kAlignBottom = 2 };

  DnLabel() : DnLabel(CGRectZero) {}
  explicit DnLabel(CGRect frame) : UILabel(frame) {}

  // 0 top, 1 middle (the default), 2 bottom; any other value places the text as middle does.
  int32_t textVerticalAlignment() const { return textVerticalAlignment_; }
  void setTextVerticalAlignment(int32_t alignment);

  // The toolkit's text rectangle for the bounds, moved to the top, middle or bottom of them.
  CGRect textRectForBounds(CGRect bounds, int numberOfLines) const override;
  void drawTextInRect(CGContext& context, CGRect rect) override;
  void drawRect(CGContext& context, CGRect rect) override;

 private:
  int32_t textVerticalAlignment_ = kAlignMiddle;
  std::recursive_mutex lock;
};
