// UILabel: one or more lines of text, plain or attributed, measured through the installed
// TextMeasurer. displayedLines() answers what a person would read: the lines after wrapping,
// truncation and font shrinking, so tests can check them without pixels.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "platform/ui/attributed_string.h"
#include "platform/ui/drawing_context.h"
#include "platform/ui/view.h"

class UILabel : public UIView {
 public:
  static constexpr const char* kEllipsis = "\u2026";

  UILabel() : UILabel(CGRectZero) {}
  explicit UILabel(CGRect frame);

  // The plain text (that of the attributed text when one is set). Setting it drops the attributes.
  const std::string& text() const { return text_; }
  void setText(std::string text);
  const std::optional<NSAttributedString>& attributedText() const { return attributed_; }
  void setAttributedText(std::optional<NSAttributedString> text);

  const UIFont& font() const { return font_; }
  void setFont(UIFont font);
  UIColor textColor() const { return textColor_; }
  void setTextColor(UIColor color);
  std::optional<UIColor> highlightedTextColor() const { return highlightedTextColor_; }
  void setHighlightedTextColor(std::optional<UIColor> color) { highlightedTextColor_ = color; setNeedsDisplay(); }
  bool isHighlighted() const { return highlighted_; }
  void setHighlighted(bool highlighted) { highlighted_ = highlighted; setNeedsDisplay(); }
  bool isEnabled() const { return enabled_; }
  void setEnabled(bool enabled) { enabled_ = enabled; setNeedsDisplay(); }
  NSTextAlignment textAlignment() const { return alignment_; }
  void setTextAlignment(NSTextAlignment alignment) { alignment_ = alignment; setNeedsDisplay(); }
  // 0: as many lines as the text needs.
  int numberOfLines() const { return numberOfLines_; }
  void setNumberOfLines(int lines);
  NSLineBreakMode lineBreakMode() const { return lineBreakMode_; }
  void setLineBreakMode(NSLineBreakMode mode) { lineBreakMode_ = mode; setNeedsDisplay(); }
  bool adjustsFontSizeToFitWidth() const { return adjustsFontSize_; }
  void setAdjustsFontSizeToFitWidth(bool adjusts) { adjustsFontSize_ = adjusts; setNeedsDisplay(); }
  CGFloat minimumScaleFactor() const { return minimumScaleFactor_; }
  void setMinimumScaleFactor(CGFloat factor) { minimumScaleFactor_ = factor; setNeedsDisplay(); }
  CGFloat preferredMaxLayoutWidth() const { return preferredMaxLayoutWidth_; }
  void setPreferredMaxLayoutWidth(CGFloat width) { preferredMaxLayoutWidth_ = width; invalidateIntrinsicContentSize(); }

  // The font the text is drawn with: font(), shrunk (down to minimumScaleFactor) when
  // adjustsFontSizeToFitWidth is on and one line does not fit the width.
  UIFont effectiveFont() const;
  // The colour drawn: highlighted or disabled colours when they apply.
  UIColor effectiveTextColor() const;
  // The lines as drawn in the current bounds (a width of 0 counts as unlimited).
  std::vector<std::string> displayedLines() const;
  // The lines shown in a box `width` wide, at most numberOfLines, truncated by the break mode.
  std::vector<std::string> linesForWidth(CGFloat width, int maxLines) const;

  // Rounded up to whole points, as the home platform measures labels.
  CGSize sizeThatFits(CGSize size) const override;
  CGSize intrinsicContentSize() const override;
  virtual CGRect textRectForBounds(CGRect bounds, int numberOfLines) const;
  // Draws the lines centred vertically in `rect`.
  virtual void drawTextInRect(CGContext& context, CGRect rect);
  void drawRect(CGContext& context, CGRect rect) override;
  bool drawsContent() const override { return true; }
  std::string debugDescription() const override;

 private:
  void contentChanged();

  std::string text_;
  std::optional<NSAttributedString> attributed_;
  UIFont font_ = UIFont::systemFontOfSize(17);
  UIColor textColor_ = UIColor::blackColor();
  std::optional<UIColor> highlightedTextColor_;
  NSTextAlignment alignment_ = NSTextAlignment::Left;
  int numberOfLines_ = 1;
  NSLineBreakMode lineBreakMode_ = NSLineBreakMode::ByTruncatingTail;
  bool adjustsFontSize_ = false;
  CGFloat minimumScaleFactor_ = 0;
  CGFloat preferredMaxLayoutWidth_ = 0;
  bool highlighted_ = false;
  bool enabled_ = true;
};

using UILabelPtr = std::shared_ptr<UILabel>;

// Cuts `text` to fit `width` with an ellipsis at the end, the start or the middle (a composed
// character is never split); clipping and wrapping modes cut without an ellipsis. The text is
// returned unchanged when it fits.
std::string truncateText(std::string_view text, const UIFont& font, CGFloat width, NSLineBreakMode mode);
