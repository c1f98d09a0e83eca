/*
 * Parses the rectangle and colour texts of a keyboard layout into toolkit values. Both functions
 * accept malformed text: missing rectangle numbers stay 0, and an unreadable colour becomes red. A
 * colour name is first swapped for its "#" form, so names and literals share one decoding path.
 */
#include "quotekit/keyboard/cv_keyboard_format.h"

#include <array>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "platform/foundation/text.h"
#include "platform/ui/window.h"

namespace {

constexpr CGFloat kDesignWidth = 320;

// "clear" carries its own alpha digits; the other entries have six digits and are made opaque
// later.
constexpr std::array<std::pair<std::string_view, std::string_view>, 18> kNamedColors{{
    {"aqua", "#00FFFF"},
    {"black", "#000000"},
    {"blue", "#0000FF"},
    {"fuchsia", "#FF00FF"},
    {"gray", "#808080"},
    {"green", "#008000"},
    {"lime", "#00FF00"},
    {"maroon", "#800000"},
    {"navy", "#000080"},
    {"olive", "#808000"},
    {"orange", "#FFA500"},
    {"purple", "#800080"},
    {"red", "#FF0000"},
    {"silver", "#C0C0C0"},
    {"teal", "#008080"},
    {"white", "#FFFFFF"},
    {"yellow", "#FFFF00"},
    {"clear", "#00000000"},
}};

bool isHexDigit(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

}  // namespace

CGRect CvKeyboardRectFromString(std::string_view text) {
  std::vector<std::string> parts = tavi::split(text, ",");
  float values[4] = {0, 0, 0, 0};
  for (size_t i = 0; i < 4 && i < parts.size(); ++i) values[i] = tavi::floatValueOf(parts[i]);
  // Read on each call, so the result follows the current screen: at 375 points an x of 10 becomes
  // 10 * 375 / 320 = 11.71875.
  CGFloat scale = UIScreen::mainScreen().bounds().size.width / kDesignWidth;
  return CGRectMake(values[0] * scale, values[1], values[2] * scale, values[3]);
}

UIColor CvKeyboardColorFromString(std::string_view text) {
  if (text.empty()) return UIColor::clearColor();
  std::string hex(text);
  for (const auto& [name, value] : kNamedColors) {
    if (text == name) {
      hex = value;
      break;
    }
  }
  // The empty text has already returned, so hex[0] exists; unknown names end here.
  if (hex[0] != '#') return UIColor::redColor();
  if (hex.size() == 7) hex += "FF";
  if (hex.size() != 9) return UIColor::redColor();
  uint32_t rgba = 0;
  for (size_t i = 1; i < hex.size(); ++i) {
    // A "#" text with other characters than hexadecimal digits reads as red, like any unreadable one.
    if (!isHexDigit(hex[i])) return UIColor::redColor();
    // Eight digits of four bits fill the 32 bits exactly, red in the top byte and alpha in the
    // lowest.
    rgba = rgba * 16 + static_cast<uint32_t>(std::stoul(std::string(1, hex[i]), nullptr, 16));
  }
  return UIColor((rgba >> 24 & 0xFF) / 255.0, (rgba >> 16 & 0xFF) / 255.0, (rgba >> 8 & 0xFF) / 255.0,
                 (rgba & 0xFF) / 255.0);
}
