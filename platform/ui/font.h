// Fonts by name and size. Every face the client names (the system font, its bold form,
// "PingFangSC-Regular", "PingFangSC-Semibold", …) maps to one pinned CJK family so that measures and
// pictures are the same on every machine; the name asked for is kept for code that reads it back.
// A value type: copy freely, any thread.
#pragma once

#include <string>
#include <string_view>

#include "platform/ui/geometry.h"

// The one family every font is drawn with (installed by the fonts-noto-cjk package).
inline constexpr const char* kPinnedFontFamily = "Noto Sans CJK SC";

class UIFont {
 public:
  enum class Weight { Regular, Bold };

  UIFont() : UIFont(".SFUI-Regular", 17, Weight::Regular) {}

  static UIFont systemFontOfSize(CGFloat size);
  static UIFont boldSystemFontOfSize(CGFloat size);
  // Any name gives a font: names that say Semibold, Bold, Medium or Heavy are drawn bold, others regular.
  static UIFont fontWithName(std::string_view name, CGFloat size);

  const std::string& fontName() const { return name_; }
  std::string familyName() const { return kPinnedFontFamily; }
  CGFloat pointSize() const { return size_; }
  Weight weight() const { return weight_; }
  bool isBold() const { return weight_ == Weight::Bold; }
  UIFont fontWithSize(CGFloat size) const { return UIFont(name_, size, weight_); }

  // Vertical metrics of the default measure (see text_measure.h); the graphics backend's measurer
  // answers its own through TextMeasurer::lineHeight.
  CGFloat lineHeight() const;

  bool operator==(const UIFont&) const = default;

 private:
  UIFont(std::string name, CGFloat size, Weight weight) : name_(std::move(name)), size_(size), weight_(weight) {}
  std::string name_;
  CGFloat size_;
  Weight weight_;
};
