/*
 * Fills the price and volume labels of an order book and builds its short texts. Labels are
 * created once with a tag, and fillLevels finds them again by base tag plus level index, so the
 * tags used at creation must match those passed later. Volumes and queue entries go through the
 * same lot conversion, which keeps their figures comparable.
 */
#include "quotekit/views/order_book_levels.h"

#include <cstdio>

#include "quotekit/model/quote_format_utils.h"
#include "quotekit/model/quote_utils.h"
#include "quotekit/model/realtime_view_model.h"
#include "quotekit/views/chart_drawing.h"

namespace dn_order_book {

std::shared_ptr<UILabel> generateLabel(UIView& parent, long tag, NSTextAlignment alignment, std::string text) {
  auto label = std::make_shared<UILabel>();
  label->setTag(tag);
  label->setTextAlignment(alignment);
  label->setFont(UIFont::systemFontOfSize(14));
  label->setAdjustsFontSizeToFitWidth(true);
  label->setText(std::move(text));
  parent.addSubview(label);
  return label;
}

// `level` counts from 1, unlike the indexes in fillLevels. Anything outside 1 to 10 is written in
// digits, so 11 after "卖" gives "卖11".
std::string levelName(const char* side, size_t level) {
  static const char* const kNumbers[] = {"一", "二", "三", "四", "五", "六", "七", "八", "九", "十"};
  return std::string(side) + (level >= 1 && level <= 10 ? kNumbers[level - 1] : std::to_string(level).c_str());
}

void fillLevels(UIView& root, const std::vector<VTPriceVolumeItem>& levels, size_t count, long priceTag, long volumeTag,
                const VTRealtimeViewModel& model, const std::function<void(UILabel& volume)>& volumeChanged) {
  std::shared_ptr<VTStock> stock = model.stock();
  const double preClose = stock ? stock->preClosePrice : 0;
  const VTQuoteUtils& utils = VTQuoteUtils::shareInstance();
  const UIColor stable = dn_chart::uiColor(utils.stableColor());
  for (size_t i = 0; i < count; ++i) {
    auto price = std::dynamic_pointer_cast<UILabel>(root.viewWithTag(priceTag + static_cast<long>(i)));
    auto volume = std::dynamic_pointer_cast<UILabel>(root.viewWithTag(volumeTag + static_cast<long>(i)));
    if (!price || !volume) continue;
    if (i >= levels.size()) {
      price->setText("--");
      volume->setText("--");
      price->setTextColor(stable);
      volume->setTextColor(stable);
      continue;
    }
    const VTPriceVolumeItem& level = levels[i];
    // A negative lot size is raised to 0 before the cast, which would otherwise turn it into a
    // huge unsigned number.
    std::string lots = VTQuoteFormatUtils::amountToHand(static_cast<int64_t>(level.volume),
                                                        static_cast<uint64_t>(std::max(model.getHand(), 0)));
    // The callback has to run before setText, while the label still shows its old text. Rows
    // beyond the list never get here and so never trigger it.
    if (lots != volume->text() && volumeChanged) volumeChanged(*volume);
    volume->setText(lots);
    UIColor color = stable;
    if (preClose != 0 && preClose != level.price) {
      color = dn_chart::uiColor(preClose > level.price ? utils.fallColor() : utils.riseColor());
    }
    // A price of 0 is below any positive previous close and has just been given the fall colour,
    // so the stable colour is put back for both labels.
    if (level.price != 0) {
      price->setText(VTQuoteFormatUtils::priceToString(level.price, stock.get()));
    } else {
      price->setText("--");
      color = stable;
    }
    price->setTextColor(color);
    volume->setTextColor(color);
  }
}

std::string queueEntryText(int64_t shares, int32_t hand) {
  return VTQuoteFormatUtils::amountToHand(shares, static_cast<uint64_t>(std::max(hand, 0)));
}

std::string orderCountText(uint64_t orders) {
  char text[32];
  std::snprintf(text, sizeof text, "%llu笔", static_cast<unsigned long long>(orders));
  return text;
}

std::string averageOrderText(uint64_t volume, uint64_t orders, int32_t hand) {
  // The division drops the remainder before the lots are worked out: 1000 shares in 3 orders are
  // 333 each, shown as 3.3 at a lot size of 100. No orders gives 0.0 instead of a division by
  // zero.
  const uint64_t perOrder = orders == 0 ? 0 : volume / orders;
  char text[48];
  std::snprintf(text, sizeof text, "%.1f手/笔", static_cast<double>(perOrder) / (hand > 0 ? hand : 1));
  return text;
}

}  // namespace dn_order_book
