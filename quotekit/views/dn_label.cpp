#include "quotekit/views/dn_label.h"

void DnLabel::setTextVerticalAlignment(int32_t alignment) {
  textVerticalAlignment_ = alignment;
  setNeedsDisplay();
}

CGRect DnLabel::textRectForBounds(CGRect bounds, int numberOfLines) const {
  CGRect rect = UILabel::textRectForBounds(bounds, numberOfLines);
  switch (textVerticalAlignment_) {
    case kAlignTop:
      rect.origin.y = bounds.origin.y;
      break;
    case kAlignBottom:
      rect.origin.y = bounds.origin.y + bounds.size.height - rect.size.height;
      break;
    default:
      rect.origin.y = bounds.origin.y + (bounds.size.height - rect.size.height) / 2;
      break;
  }
  return rect;
}

void DnLabel::drawTextInRect(CGContext& context, CGRect rect) {
  std::lock_guard<std::recursive_mutex> guard(lock);
  // Only the height comes from the text rectangle: the full width keeps centred and right-aligned
  // texts where the label's alignment puts them.
  CGRect textRect = textRectForBounds(rect, numberOfLines());
  textRect.origin.x = rect.origin.x;
  textRect.size.width = rect.size.width;
  UILabel::drawTextInRect(context, textRect);
}

void DnLabel::drawRect(CGContext& context, CGRect rect) { drawTextInRect(context, rect); }
