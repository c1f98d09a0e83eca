// The stock style of a label (the StockStyle category of the label class): colours a label that
// shows a stock's change from the stock's snapshot. Rising red, falling green, unchanged grey,
// halted greyed out; the second form also fills a badge when the price stands at its daily limit.
//
// The colours are the rise and fall of rise_fall_colors.h and the style's own grey (206, 206, 206), not
// the shared quote colours. Main thread, like the labels. A null snapshot leaves the label as it is.
#pragma once

class UILabel;
class VTRealtime;

class UILabelStockStyle {
 public:
  UILabelStockStyle() = delete;

  // Halted (status 7 or 21): white "--" on grey. Otherwise the text keeps its value and takes the
  // rise, fall or grey colour by the sign of the change percent, on a clear background.
  static void settingAppearanceWithStockRealtime(UILabel& label, const VTRealtime* realtime);
  // Halted: white "停牌" on grey. A rise at the upper limit or a fall at the lower limit: white text
  // on a rise or fall badge; other rises and falls: coloured text on clear; no change: white on grey.
  static void settingAppearance2WithStockRealtime(UILabel& label, const VTRealtime* realtime);

  // The new price has reached a known (non-zero) upper or lower limit.
  static bool isHighLimited(const VTRealtime* realtime);
  static bool isLowLimited(const VTRealtime* realtime);
};
