// A colour value for quote texts and charts, with the "#RRGGBB" / "#RRGGBBAA" text form that the
// colour settings use. Components run from 0 to 1.
#pragma once

#include <optional>
#include <string>
#include <string_view>

struct VTColor {
  double red = 0;
  double green = 0;
  double blue = 0;
  double alpha = 1;

  bool operator==(const VTColor&) const = default;

  // "#RRGGBB" (opaque) or "#RRGGBBAA", white space around it ignored. Nothing for any other form;
  // alpha digits that are not hexadecimal count as opaque.
  static std::optional<VTColor> colorWithHex(std::string_view text);
  // The three hexadecimal pairs after the first character, whatever that character is, with the
  // given alpha; characters after the sixth digit are ignored. Nothing when a pair does not read.
  static std::optional<VTColor> colorWithHex(std::string_view text, double alpha);
  // "#RRGGBB" when opaque, else "#RRGGBBAA", upper-case digits, components truncated.
  std::string hexString() const;
};
