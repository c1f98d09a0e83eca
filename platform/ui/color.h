// Colours as plain RGBA values (components 0…1, not premultiplied), in the home platform's names.
// A value type: copy freely, any thread. "No colour" is written std::optional<UIColor> where the
// difference matters (a title colour left unset for a state).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

class UIColor {
 public:
  constexpr UIColor() = default;  // clear
  constexpr UIColor(double r, double g, double b, double a) : r_(r), g_(g), b_(b), a_(a) {}

  static UIColor colorWithRed(double r, double g, double b, double a) { return {r, g, b, a}; }
  static UIColor colorWithWhite(double white, double a) { return {white, white, white, a}; }
  // 0xRRGGBB with the given alpha.
  static UIColor colorWithHex(uint32_t rgb, double alpha = 1.0);
  // "#RRGGBB", "#RRGGBBAA", "RRGGBB" or "0xRRGGBB" (case-insensitive); nullopt for anything else.
  [[nodiscard]] static std::optional<UIColor> colorWithHexString(std::string_view text);

  static UIColor blackColor() { return {0, 0, 0, 1}; }
  static UIColor whiteColor() { return {1, 1, 1, 1}; }
  static UIColor clearColor() { return {0, 0, 0, 0}; }
  static UIColor redColor() { return {1, 0, 0, 1}; }
  static UIColor greenColor() { return {0, 1, 0, 1}; }
  static UIColor blueColor() { return {0, 0, 1, 1}; }
  static UIColor yellowColor() { return {1, 1, 0, 1}; }
  static UIColor orangeColor() { return {1, 0.5, 0, 1}; }
  static UIColor grayColor() { return {0.5, 0.5, 0.5, 1}; }
  static UIColor lightGrayColor() { return {2.0 / 3, 2.0 / 3, 2.0 / 3, 1}; }
  static UIColor darkGrayColor() { return {1.0 / 3, 1.0 / 3, 1.0 / 3, 1}; }
  static UIColor groupTableViewBackgroundColor() { return {239.0 / 255, 239.0 / 255, 244.0 / 255, 1}; }

  double red() const { return r_; }
  double green() const { return g_; }
  double blue() const { return b_; }
  double alpha() const { return a_; }
  UIColor colorWithAlphaComponent(double a) const { return {r_, g_, b_, a}; }
  // The components rounded to 0…255, for comparisons that should not depend on float noise.
  uint32_t rgba8() const;
  bool isClear() const { return a_ == 0; }

  // "#RRGGBBAA" (upper case), for dumps and test messages.
  std::string hexString() const;
  // Equal when the 8-bit components are equal.
  bool operator==(const UIColor& other) const { return rgba8() == other.rgba8(); }

 private:
  double r_ = 0, g_ = 0, b_ = 0, a_ = 0;
};
