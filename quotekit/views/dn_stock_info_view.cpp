/*
 * Shows a stock's quote as a large last price with its change, four captioned values beside it, a
 * grid of further values and, for US stocks, an after-hours line. Layout and content are separate
 * steps: layoutWithFrame throws the old views away and builds new labels from the key lists, then
 * refreshData fills those labels from the current model. A key is both the caption on screen and,
 * after an optional mapping, the name looked up in a table that tells which model value to show
 * and how to tint it. The width comes from the owner, while the height follows from the content.
 * Models may arrive on another thread; they are stored under their own lock and shown from the
 * main queue.
 */
#include "quotekit/views/dn_stock_info_view.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <functional>

#include "platform/foundation/dispatch.h"
#include "platform/foundation/log.h"
#include "quotekit/model/quote_format_utils.h"
#include "quotekit/model/quote_utils.h"
#include "quotekit/model/realtime_view_model.h"
#include "quotekit/views/chart_drawing.h"
#include "quotekit/views/dn_label.h"

using dn_chart::uiColor;

namespace {

// Which value a caption shows, and how it is coloured while rise and fall colours are on.
enum class Tint { None, AgainstPreClose, Rise, Stable, Fall };

// An entry sets either price or text. If price is set it wins and text is never called; an entry
// with neither would throw when its label is updated.
struct Caption {
  const char* caption;
  // A price (formatted with the stock's decimals) or a ready text.
  std::function<double(const VTRealtimeViewModel&)> price;
  std::function<std::string(const VTRealtimeViewModel&)> text;
  Tint tint = Tint::None;
};

using M = VTRealtimeViewModel;

// Entries are found by caption, so their order doesn't matter, but a second entry with the same
// caption would never be reached. The wide spaces inside captions are part of the key: a key
// written without them finds nothing.
const std::vector<Caption>& captions() {
  static const std::vector<Caption> table = {
      {"今　开", &M::getOpenPrice, nullptr, Tint::AgainstPreClose},
      {"昨　收", &M::getPrevClosePrice, nullptr},
      {"成交量", nullptr, &M::getVolume},
      {"总市值", nullptr, &M::getTotalValue},
      {"最　高", &M::getHighPrice, nullptr, Tint::AgainstPreClose},
      {"最　低", &M::getLowPrice, nullptr, Tint::AgainstPreClose},
      {"市盈率", nullptr, &M::getPE},
      {"每股收益", nullptr, &M::getEPS},
      {"52周高", nullptr, &M::get52WeekHigh},
      {"52周低", nullptr, &M::get52WeekLow},
      {"换手率", nullptr, &M::getTurnoverRate},
      {"流通值", nullptr, &M::getCirculationValue},
      {"成交额", nullptr, &M::getTotalMoney},
      {"振　幅", nullptr, &M::getAmplitude},
      {"涨家数", nullptr, [](const M& m) { return m.getRiseCount().value_or("--"); }, Tint::Rise},
      {"平家数", nullptr, [](const M& m) { return m.getUnchangedCount().value_or("--"); }, Tint::Stable},
      {"跌家数", nullptr, [](const M& m) { return m.getFallCount().value_or("--"); }, Tint::Fall},
      {"内　盘", nullptr, &M::getInside},
      {"外　盘", nullptr, &M::getOutside},
      {"现　手", nullptr, &M::getCurrent},
      {"持仓量", nullptr, &M::getFuturesAmount},
      {"日增仓", nullptr, &M::getFuturesAmountDelta},
      {"昨　结", &M::getFuturesPrevSettlement, nullptr},
      {"涨停价", &M::getHighLimitPrice, nullptr},
      {"跌停价", &M::getLowLimitPrice, nullptr},
      {"量　比", nullptr, &M::getVolumeRatio},
      {"均　价", &M::getAveragePrice, nullptr},
      {"加权均价", &M::getWeightingAveragePrice, nullptr},
      {"委　比", nullptr, &M::getEntrustRate},
      {"委　差", nullptr, &M::getEntrustDiff},
      {"流通股", nullptr, &M::getCirculationShares},
      {"总股本", nullptr, &M::getTotalShares},
      {"市净率", nullptr, &M::getPBRate},
      {"净　值", nullptr, &M::getIOPV},
      {"溢　价", nullptr, &M::getPremium},
      {"溢价率", nullptr, &M::getPremiumRate},
  };
  return table;
}

// The font shrinks when the text is wider than the label, so long numbers stay inside their fixed
// cells.
std::shared_ptr<DnLabel> makeLabel(CGRect frame, std::optional<UIColor> background, const UIFont& font) {
  auto label = std::make_shared<DnLabel>(frame);
  label->setBackgroundColor(background);
  label->setFont(font);
  label->setAdjustsFontSizeToFitWidth(true);
  return label;
}

// A missing model or a model without a stock counts as not US.
bool isUS(const VTRealtimeViewModel* model) {
  std::shared_ptr<VTStock> stock = model ? model->stock() : nullptr;
  return stock && stock->marketType() == VTMarketType::UnitedStates;
}

}  // namespace

DnStockInfoView::DnStockInfoView(CGRect frame)
    : UIView(frame),
      priceKeys_{"今　开", "昨　收", "成交额", "振　幅"},
      fieldNameColor_(uiColor(dn_chart::hexColor("#8e8e8e"))),
      fieldValueColor_(uiColor(dn_chart::hexColor("#494949"))) {
  setBackgroundColor(UIColor::whiteColor());
  priceValueLabels_.reserve(4);
  dataValueLabels_.reserve(2);
}

void DnStockInfoView::didInit() {
  UIView::didInit();
  // The first layout goes through the frame setter, like every later one.
  CGRect initial = frame();
  // The frame is cleared through the base class so that setFrame sees a change. With the initial
  // frame still in place, an equal result would skip the first layout.
  UIView::setFrame(CGRectZero);
  setFrame(initial);
}

// Returns a shared copy, so the caller's model stays alive even if another thread replaces it
// right after the lock is released.
std::shared_ptr<VTRealtimeViewModel> DnStockInfoView::viewModel() const {
  std::lock_guard<std::mutex> guard(viewModelLock_);
  return viewModel_;
}

void DnStockInfoView::setViewModel(std::shared_ptr<VTRealtimeViewModel> viewModel) {
  {
    std::lock_guard<std::mutex> guard(viewModelLock_);
    viewModel_ = std::move(viewModel);
  }
  // The queued task holds only a weak pointer, so it neither keeps a closed view alive nor touches
  // a destroyed one. It reads the model when it runs, so after two quick calls both refreshes show
  // the later model.
  std::weak_ptr<DnStockInfoView> weak = sharedAs<DnStockInfoView>();
  tavi::dispatchMain([weak] {
    if (auto self = weak.lock()) self->refreshData();
  });
}

void DnStockInfoView::setPriceKeys(std::vector<std::string> keys) {
  // Captions are written during layout, so a changed list means rebuilding the views; an equal
  // list costs nothing.
  if (keys == priceKeys_) return;
  priceKeys_ = std::move(keys);
  layoutWithFrame(frame());
}

void DnStockInfoView::setDataKeys(std::vector<std::vector<std::string>> keys) {
  if (keys == dataKeys_) return;
  dataKeys_ = std::move(keys);
  layoutWithFrame(frame());
}

void DnStockInfoView::setFrame(CGRect frame) {
  CGRect before = this->frame();
  // The height passed in is ignored in favour of totalHeight. The comparison below uses the stored
  // frame for that reason: a caller that changes nothing but the height causes no new layout.
  UIView::setFrame(CGRectMake(frame.origin.x, frame.origin.y, frame.size.width, totalHeight));
  CGRect after = this->frame();
  if (!CGRectIsEmpty(after) && !CGRectEqualToRect(after, before)) {
    layoutWithFrame(after);
    // The layout has just replaced the labels with blank ones, so the values must be written again
    // after it.
    refreshData();
  }
}

void DnStockInfoView::setBounds(CGRect bounds) {
  CGRect before = this->bounds();
  UIView::setBounds(CGRectMake(bounds.origin.x, bounds.origin.y, bounds.size.width, totalHeight));
  if (!CGRectIsEmpty(bounds) && !CGRectEqualToRect(this->bounds(), before)) {
    layoutWithFrame(this->bounds());
    refreshData();
  }
}

UIFont DnStockInfoView::nameFont() const { return fieldNameFont_.value_or(UIFont::systemFontOfSize(12)); }
UIFont DnStockInfoView::valueFont() const { return fieldValueFont_.value_or(UIFont::systemFontOfSize(14)); }

void DnStockInfoView::layoutWithFrame(CGRect frame) {
  // A null or empty frame keeps the existing views. Only the width is used below; the position and
  // height of the frame have no effect on the layout.
  if (CGRectIsNull(frame) || CGRectIsEmpty(frame)) return;
  // viewModel() takes the model's lock further down while this one is held. Code holding the
  // model's lock must therefore not wait for this one, or the two could deadlock.
  std::lock_guard<std::recursive_mutex> guard(lock);
  // The labels live inside these four containers, so removing the containers takes every old label
  // off the screen.
  for (auto* block : {&newPriceView_, &dataView_, &priceView_, &afterHoursView_}) {
    if (*block) (*block)->removeFromSuperview();
    block->reset();
  }
  const double W = frame.size.width;
  const std::optional<UIColor> panel = backgroundColor();

  // Last price and change.
  const double w1 = static_cast<double>(static_cast<int64_t>(W - 30) / 2);
  newPriceView_ = std::make_shared<UIView>(CGRectMake(15, 8, w1, 66));
  newPriceView_->setBackgroundColor(UIColor::clearColor());
  newPriceView_->setClipsToBounds(true);
  newPriceLabel_ = makeLabel(CGRectMake(0, 0, w1, 45), panel, lastPriceFont_.value_or(UIFont::systemFontOfSize(45)));
  newPriceLabel_->setTextAlignment(NSTextAlignment::Center);
  newPriceLabel_->setTextVerticalAlignment(DnLabel::kAlignTop);
  newPriceView_->addSubview(newPriceLabel_);
  changeLabel_ = makeLabel(CGRectMake(0, 0, w1, 18), panel, UIFont::systemFontOfSize(18));
  // Centred at 57 with a height of 18, the change line covers 48 to 66 and ends at the bottom edge
  // of its container.
  changeLabel_->setCenter({w1 / 2, 57});
  changeLabel_->setTextAlignment(NSTextAlignment::Center);
  changeLabel_->setTextVerticalAlignment(DnLabel::kAlignBottom);
  newPriceView_->addSubview(changeLabel_);
  addSubview(newPriceView_);

  // Four captioned values; missing captions leave their cells empty.
  const double h = (W - 30) / 2;
  priceView_ = std::make_shared<UIView>(CGRectMake(h + 30, 12, h - 15, 66));
  priceView_->setBackgroundColor(UIColor::clearColor());
  priceValueLabels_.clear();
  const double pw = priceView_->frame().size.width;
  const double cw = std::trunc(pw / 2);
  for (int i = 0; i < 4; ++i) {
    // Cells fill row by row. Cell 3 is column 1, row 1: its caption starts at y = 36 and its value
    // at 51, ending at 66 with the container.
    const int c = i % 2, r = i / 2;
    const double x = c * pw / 2;
    auto caption = makeLabel(CGRectMake(x, 36 * r, cw, 15), panel, nameFont());
    caption->setText(i < static_cast<int>(priceKeys_.size()) ? priceKeys_[i] : "");
    caption->setTextColor(fieldNameColor_);
    caption->setTextVerticalAlignment(DnLabel::kAlignTop);
    priceView_->addSubview(caption);
    auto value = makeLabel(CGRectMake(x, 36 * r + 15, cw, 15), panel, valueFont());
    value->setTextColor(fieldValueColor_);
    value->setTextVerticalAlignment(DnLabel::kAlignBottom);
    priceView_->addSubview(value);
    // All four labels are stored, even those without a caption, so the label index always matches
    // the index in priceKeys_.
    priceValueLabels_.push_back(value);
  }
  addSubview(priceView_);

  // The after-hours line hangs below the grid, so without data rows neither of them is built.
  if (dataKeys_.empty()) return;
  const auto R = static_cast<float>(dataKeys_.size());
  // Rows are 15 high with 6 between them: three rows take 45 + 12 = 57. The last gap is left out,
  // and the row step of 21 below must stay equal to 15 + 6.
  const double gridHeight = static_cast<double>(15 * R + 6 * (R - 1));
  dataView_ = std::make_shared<UIView>(CGRectMake(15, 86, W - 30, gridHeight));
  tavi::logMessage(tavi::LogLevel::Debug, "DnStockInfoView", NSStringFromCGRect(dataView_->frame()));
  dataView_->setBackgroundColor(UIColor::clearColor());
  dataValueLabels_.clear();
  const double dw = dataView_->frame().size.width;
  for (size_t j = 0; j < dataKeys_.size(); ++j) {
    const std::vector<std::string>& row = dataKeys_[j];
    const double C = static_cast<double>(row.size());
    const double y = 21.0 * static_cast<double>(j);
    // A cell is a 38 wide caption and a 60 wide value, with G before, between and after them. For
    // dw = 345 and two cells, G = (345 - 196) / 5 = 29.8. Four cells need 392, so G stops at 0; a
    // negative gap would push captions and values over each other.
    const double G = C > 0 ? std::max(0.0, (dw - 98 * C) / (2 * C + 1)) : 0;
    std::vector<std::shared_ptr<UILabel>> values;
    for (size_t k = 0; k < row.size(); ++k) {
      const double x = G + (2 * G + 98) * static_cast<double>(k);
      auto caption = makeLabel(CGRectMake(x, y, 38, 15), panel, nameFont());
      caption->setText(row[k]);
      caption->setTextColor(fieldNameColor_);
      dataView_->addSubview(caption);
      auto value = std::make_shared<UILabel>(CGRectMake(x + 38 + G, y, 60, 15));
      value->setBackgroundColor(panel);
      value->setAdjustsFontSizeToFitWidth(true);
      value->setFont(valueFont());
      value->setTextColor(fieldValueColor_);
      value->setTextAlignment(NSTextAlignment::Right);
      dataView_->addSubview(value);
      values.push_back(value);
    }
    // An empty row still adds an empty list, which keeps the row index in step with dataKeys_.
    dataValueLabels_.push_back(std::move(values));
  }
  addSubview(dataView_);
  // For three rows this is 86 + 57 + 10 = 153. The after-hours line replaces it with 57 + 92 + 20
  // + 10 = 179.
  totalHeight = 86 + gridHeight + 10;

  // The after-hours line exists only for a stock that is a US stock when the layout runs.
  if (isUS(viewModel().get())) {
    afterHoursView_ = std::make_shared<UIView>(CGRectMake(15, gridHeight + 92, std::trunc(W - 30), 20));
    afterHoursView_->setBackgroundColor(panel);
    POPCLabel_ = makeLabel(afterHoursView_->bounds(), panel, UIFont::systemFontOfSize(10));
    POPCLabel_->setTextAlignment(NSTextAlignment::Center);
    afterHoursView_->addSubview(POPCLabel_);
    auto separator = std::make_shared<UIView>(CGRectMake(0, 0, afterHoursView_->bounds().size.width, 1));
    separator->setBackgroundColor(uiColor(dn_chart::hexColor("#b9b9b9")));
    afterHoursView_->addSubview(separator);
    addSubview(afterHoursView_);
    totalHeight = gridHeight + 92 + 20 + 10;
  }
  CGRect current = this->frame();
  // The base setter is called directly, because this class's own setFrame would answer the new
  // height with another layout and refresh.
  UIView::setFrame(CGRectMake(current.origin.x, current.origin.y, current.size.width, totalHeight));
}

void DnStockInfoView::refreshData() {
  std::shared_ptr<VTRealtimeViewModel> model = viewModel();
  // Without a model the labels keep what they last showed, and before the first layout there is
  // nothing to write to.
  if (!model || !newPriceLabel_) return;
  std::shared_ptr<VTStock> stock = model->stock();
  const double preClose = stock ? stock->preClosePrice : 0;

  const double newPrice = model->getNewPrice();
  std::string priceText = VTQuoteFormatUtils::priceToString(newPrice, stock.get());
  const int32_t status = model->getTradeStatus();
  // For these two states the status text takes the place of the price, but the colour is still
  // worked out from the price.
  if (status == 7 || status == 21) priceText = VTQuoteFormatUtils::formatTradeStatus(status);
  newPriceLabel_->setText(priceText);
  newPriceLabel_->setTextColor(uiColor(VTQuoteUtils::getColorWithPrevPrice(preClose, newPrice)));

  const std::string change = model->getPriceChange();
  changeLabel_->setText(change + "　" + model->getPriceChangePercent());
  // The change comes as text, so its sign is read back from it. Text that doesn't start with a
  // number counts as 0.
  changeLabel_->setTextColor(uiColor(VTQuoteUtils::getColorWithPriceChange(std::strtod(change.c_str(), nullptr))));

  // Both limits are needed: there are always four labels but there may be fewer keys, and keys
  // beyond the fourth have no label.
  for (size_t i = 0; i < priceValueLabels_.size() && i < priceKeys_.size(); ++i) {
    updateValueLabel(*priceValueLabels_[i], standardKeyWithKey(priceKeys_[i]));
  }
  for (size_t j = 0; j < dataValueLabels_.size() && j < dataKeys_.size(); ++j) {
    for (size_t k = 0; k < dataValueLabels_[j].size() && k < dataKeys_[j].size(); ++k) {
      updateValueLabel(*dataValueLabels_[j][k], standardKeyWithKey(dataKeys_[j][k]));
    }
  }

  if (isUS(model.get()) && POPCLabel_) {
    const std::string after = model->getAfterPrice();
    // A price that is missing, unreadable or zero parses to 0 and leads to the line saying there
    // is no after-hours data.
    if (std::strtod(after.c_str(), nullptr) > 0) {
      const std::string afterChange = model->getAfterPriceChange();
      POPCLabel_->setText("盘后　" + after + "　" + afterChange + "　" + model->getAfterPriceChangePercent());
      POPCLabel_->setTextColor(
          uiColor(VTQuoteUtils::getColorWithPriceChange(std::strtod(afterChange.c_str(), nullptr))));
    } else {
      POPCLabel_->setText("无盘后数据");
      POPCLabel_->setTextColor(uiColor(VTQuoteUtils::shareInstance().stableColor()));
    }
  }
}

// The mapping lets a screen caption differ from the one in the table. A key without a mapping is
// looked up as it stands.
std::string DnStockInfoView::standardKeyWithKey(const std::string& key) const {
  auto found = mapping_.find(key);
  return found != mapping_.end() ? found->second : key;
}

void DnStockInfoView::updateValueLabel(UILabel& label, const std::string& key) {
  std::shared_ptr<VTRealtimeViewModel> model = viewModel();
  if (!model) return;
  const auto& table = captions();
  auto entry = std::find_if(table.begin(), table.end(), [&](const Caption& c) { return key == c.caption; });
  // An unknown key leaves the label as it was, so the caption appears with no value beside it.
  if (entry == table.end()) return;
  std::shared_ptr<VTStock> stock = model->stock();
  if (entry->price) {
    const double value = entry->price(*model);
    label.setText(VTQuoteFormatUtils::priceToString(value, stock.get()));
    // Without the colour switch, or for an entry with no tint, the label keeps the value colour
    // given to it at layout.
    if (showRSFColor_ && entry->tint == Tint::AgainstPreClose) {
      label.setTextColor(uiColor(VTQuoteUtils::getColorWithPrevPrice(stock ? stock->preClosePrice : 0, value)));
    }
    return;
  }
  label.setText(entry->text(*model));
  if (!showRSFColor_) return;
  const VTQuoteUtils& utils = VTQuoteUtils::shareInstance();
  // These tints are fixed by the caption and don't depend on the number: the count of rising
  // stocks is in the rise colour whatever its value.
  switch (entry->tint) {
    case Tint::Rise:
      label.setTextColor(uiColor(utils.riseColor()));
      break;
    case Tint::Stable:
      label.setTextColor(uiColor(utils.stableColor()));
      break;
    case Tint::Fall:
      label.setTextColor(uiColor(utils.fallColor()));
      break;
    default:
      break;
  }
}
