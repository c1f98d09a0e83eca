/*
 * Builds a stock order form, filters what is typed into it and hands checked orders to its
 * delegate. The builder wires fields and buttons to the cell, and layoutSubviews gives them their
 * frames. renderBidOfferList feeds a quote in: it sets remain_, the number of decimals that
 * formatting, price steps and the price filter share, and keeps the model that the order check and
 * the code field's text depend on. Price changes reach the delegate through whenPriceChange, at
 * once after a rendering or the end of editing, and after a delay for steps and taps in the book.
 */
#include "trade/zu_trade_process_buy_info_cell.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "app/nsstring_verify.h"
#include "app/zu_hint_tool.h"
#include "app/zu_pasted_number.h"
#include "app/zu_stock_code_text.h"
#include "app/zu_text_field.h"
#include "platform/foundation/text.h"
#include "platform/foundation/timer.h"
#include "platform/ui/button.h"
#include "platform/ui/interface_builder.h"
#include "platform/ui/label.h"
#include "platform/ui/view_frame.h"
#include "quotekit/model/realtime_view_model.h"
#include "quotekit/model/stock_string.h"
#include "trade/zu_trade_common.h"
#include "trade/zu_trade_process_search_view.h"

namespace {

using trade::rgb;

// Used for the cell as built and again in layoutSubviews, where the book's box takes it less 10
// points above and below: 220.
constexpr CGFloat kHeight = 240;
constexpr size_t kMaxCode = ZUStockCodeText::kMaxLength;
// The room right of the no-match line, inside the code field.
constexpr CGFloat kNoMatchInset = 8;
// Digits in the amount field, counted on the text as it would read after the edit.
constexpr size_t kMaxAmount = 10;

// The result only adds a mark to the code field's text; it does not switch off the trade button.
bool isHalted(int32_t status) { return status == 7 || status == 21; }

// What the phone's number reading of a text gave: its leading number, 0 without one.
double floatValueOf(const std::string& text) { return static_cast<double>(std::strtof(text.c_str(), nullptr)); }
// Reading stops at the first character that is no digit, and an empty text gives 0, which the
// order check turns down.
long integerValueOf(const std::string& text) { return std::strtol(text.c_str(), nullptr, 10); }

// An empty text passes, so that a deletion, which arrives as an empty replacement, is let through
// by the amount field.
bool allDigits(const std::string& text) {
  for (char c : text) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

// The range counts UTF-16 units, not bytes, so the cuts go through the UTF-16 helpers. "10.13"
// with one unit replaced at 4 by "5" becomes "10.1" + "5" = "10.15"; an empty replacement gives
// what the selection leaves.
std::string replaced(const std::string& text, tavi::Utf16Range range, const std::string& replacement) {
  return tavi::utf16Prefix(text, range.location) + replacement + tavi::utf16SubstringFrom(text, range.end());
}

// The empty left view, 8 points wide, is there as padding: it keeps the text off the border drawn
// on the layer.
std::shared_ptr<ZUTextField> makeField(const char* placeholder) {
  auto field = tavi::makeUI<ZUTextField>(CGRectZero);
  field->setPlaceholder(placeholder);
  field->setFont(trade::regularFont(14));
  field->setTextColor(rgb(51, 51, 51));
  field->setBorderStyle(UITextBorderStyle::None);
  field->layer().setBorderColor(rgb(216, 216, 216));
  field->layer().setBorderWidth(0.5);
  field->layer().setCornerRadius(3);
  field->setLeftView(std::make_shared<UIView>(CGRectMake(0, 0, 8, 8)));
  field->setLeftViewMode(UITextFieldViewMode::Always);
  return field;
}

namespace zu_trade_process_buy_info_cell {
// The cell refers to its controls through weak pointers, so each one has to be added to the
// content view before the locals here go out of scope. Frames stay zero until layoutSubviews sets
// them.
std::vector<std::shared_ptr<tavi::Object>> buildCell(const std::shared_ptr<UIResponder>&) {
  auto cell = tavi::makeUI<ZUTradeProcessBuyInfoCell>(UITableViewCellStyle::Default, ZUTradeProcessBuyInfoCell::kClassName);
  cell->setFrame(CGRectMake(0, 0, 375, kHeight));
  cell->contentView()->setFrame(cell->bounds());
  cell->contentView()->setBackgroundColor(UIColor::whiteColor());
  cell->setSelectionStyle(UITableViewCellSelectionStyle::None);
  auto content = cell->contentView();

  auto code = makeField("股票代码");
  auto price = makeField("委托价格");
  price->setTextAlignment(NSTextAlignment::Center);
  auto volume = makeField("买入数量");
  for (const auto& field : {code, price, volume}) {
    field->setDelegate(cell);
    content->addSubview(field);
  }
  // The code field alone needs this second hook: its edits may be let through too long and are cut
  // once they are in.
  code->addTarget(cell, &ZUTradeProcessBuyInfoCell::textFieldEditingChanged, UIControlEventEditingChanged);
  cell->codeField = code;
  cell->priceField = price;
  cell->volumeField = volume;

  // Both steps share one action, changePrice, which tells them apart by tag.
  auto down = trade::makeButton(CGRectZero, "－", 18, rgb(117, 117, 117));
  down->setTag(ZUTradeProcessBuyInfoCell::kPriceDownTag);
  auto up = trade::makeButton(CGRectZero, "＋", 18, rgb(117, 117, 117));
  up->setTag(ZUTradeProcessBuyInfoCell::kPriceUpTag);
  for (const auto& step : {down, up}) {
    step->layer().setBorderColor(rgb(216, 216, 216));
    step->layer().setBorderWidth(0.5);
    step->addTarget(cell, &ZUTradeProcessBuyInfoCell::changePrice, UIControlEventTouchUpInside);
    content->addSubview(step);
  }
  cell->priceDownButton = down;
  cell->priceUpButton = up;

  auto low = trade::makeLabel(CGRectZero, 11, trade::fallColor(), NSTextAlignment::Left);
  auto high = trade::makeLabel(CGRectZero, 11, trade::riseColor(), NSTextAlignment::Right);
  auto available = trade::makeLabel(CGRectZero, 12, rgb(117, 117, 117), NSTextAlignment::Left);
  available->setText("可买--股");
  for (const auto& label : {low, high, available}) content->addSubview(label);
  cell->lowLimitPriceLabel = low;
  cell->higntLimitPriceLabel = high;
  cell->availableLabel = available;

  auto button = trade::makeButton(CGRectZero, "买入", 16, UIColor::whiteColor());
  button->setBackgroundColor(trade::orangeColor());
  button->layer().setCornerRadius(4);
  button->addTarget(cell, &ZUTradeProcessBuyInfoCell::tradeBtnForStockEntrust, UIControlEventTouchUpInside);
  content->addSubview(button);
  cell->tradeBtn = button;

  // An empty view that marks the place of the book; the book itself is added in awakeFromNib and
  // takes over this frame at layout.
  auto box = std::make_shared<UIView>(CGRectZero);
  content->addSubview(box);
  cell->boxView = box;
  return {cell};
}
}  // namespace zu_trade_process_buy_info_cell

}  // namespace

// Has to run before the cell is loaded by its class name.
void registerTradeProcessBuyInfoCellNib() {
  tavi::InterfaceBuilder::registerNib(ZUTradeProcessBuyInfoCell::kClassName, zu_trade_process_buy_info_cell::buildCell);
}

// A step or a tap in the book may have left the delayed question pending; it is dropped together
// with the cell.
ZUTradeProcessBuyInfoCell::~ZUTradeProcessBuyInfoCell() {
  if (priceChangeTimer_) priceChangeTimer_->invalidate();
}

void ZUTradeProcessBuyInfoCell::awakeFromNib() {
  UITableViewCell::awakeFromNib();
  updatePrice_ = true;
  clearStockCode_ = true;
  // The amount text varies in length within a fixed width: it may shrink to half its size, from 12
  // to 6 points.
  if (auto label = availableLabel.lock()) {
    label->setAdjustsFontSizeToFitWidth(true);
    label->setMinimumScaleFactor(0.5);
  }
  layer().setShadowColor(UIColor::blackColor());
  layer().setShadowRadius(2);
  layer().setShadowOpacity(0.1f);
  layer().setShadowOffset(CGSizeMake(0, 2));
  contentView()->addSubview(bidOfferListView());
}

// Made on first use, so callers need no null check. The cell passes itself as delegate through
// shared_from_this, so a shared_ptr must already own it: do not call this from a constructor.
std::shared_ptr<DnBidOfferListView> ZUTradeProcessBuyInfoCell::bidOfferListView() {
  if (!bidOfferListView_) {
    bidOfferListView_ = tavi::makeUI<DnBidOfferListView>(CGRectZero);
    bidOfferListView_->setDelegate(std::dynamic_pointer_cast<DnBidOfferListViewDelegate>(shared_from_this()));
    // A level fills the price of the stock chosen: until there is one a tap has nothing to fill.
    bidOfferListView_->setRowsEnabled(false);
  }
  return bidOfferListView_;
}

// With a width of 375 the form is floor(210) - 15 = 195 wide, the box starts at 10 + 195 + 10 =
// 215 and is 375 - 215 - 10 = 150 wide.
void ZUTradeProcessBuyInfoCell::layoutSubviews() {
  UITableViewCell::layoutSubviews();
  const CGFloat width = contentView()->bounds().size.width;
  const CGFloat formWidth = std::floor(width * 0.56) - 15;
  const CGFloat x = 10;
  tavi::setFrameIfAlive(codeField, CGRectMake(x, 10, formWidth, 34));
  tavi::setFrameIfAlive(priceDownButton, CGRectMake(x, 52, 34, 34));
  // Starts one point inside the lower button and ends one point inside the upper one, so that
  // neighbouring borders fall on each other instead of doubling.
  tavi::setFrameIfAlive(priceField, CGRectMake(x + 33, 52, formWidth - 66, 34));
  tavi::setFrameIfAlive(priceUpButton, CGRectMake(x + formWidth - 34, 52, 34, 34));
  tavi::setFrameIfAlive(lowLimitPriceLabel, CGRectMake(x, 88, formWidth / 2, 18));
  tavi::setFrameIfAlive(higntLimitPriceLabel, CGRectMake(x + formWidth / 2, 88, formWidth / 2, 18));
  tavi::setFrameIfAlive(volumeField, CGRectMake(x, 110, formWidth, 34));
  tavi::setFrameIfAlive(availableLabel, CGRectMake(x, 148, formWidth, 20));
  tavi::setFrameIfAlive(tradeBtn, CGRectMake(x, 182, formWidth, 42));
  const CGFloat boxX = x + formWidth + 10;
  tavi::setFrameIfAlive(boxView, CGRectMake(boxX, 10, width - boxX - 10, kHeight - 20));
  // The book keeps to the box's edges.
  if (auto box = boxView.lock()) bidOfferListView()->setFrame(box->frame());
}

// ---- Look

void ZUTradeProcessBuyInfoCell::setTradeType(long type) {
  // A new cell has type 0 and is built with the buy look, so asking for type 0 first has nothing
  // to do. The return also spares an available amount already shown, which restyling would set
  // back to "--".
  if (type == tradeType_) return;
  tradeType_ = type;
  auto button = tradeBtn.lock();
  auto volume = volumeField.lock();
  auto available = availableLabel.lock();
  if (!button || !volume || !available) return;
  if (type == 0) {
    button->setBackgroundColor(trade::orangeColor());
    button->setTitle("买入", UIControlStateNormal);
    button->setTitleColor(UIColor::whiteColor(), UIControlStateNormal);
    button->layer().setBorderWidth(0);
    volume->setPlaceholder("买入数量");
    available->setText("可买--股");
  } else if (type == 1) {
    button->setBackgroundColor(UIColor::whiteColor());
    button->setTitle("卖出", UIControlStateNormal);
    button->setTitleColor(trade::orangeColor(), UIControlStateNormal);
    button->layer().setBorderColor(trade::orangeColor());
    button->layer().setBorderWidth(1);
    volume->setPlaceholder("卖出数量");
    available->setText("可卖--股");
  }
}

// The value is rounded to the decimals and padded with zeros: at three decimals 2.7186 reads
// "2.719", at two 10.5 reads "10.50".
std::string ZUTradeProcessBuyInfoCell::formatPrice(double p) const {
  return tavi::format("%.*f", remain_ ? static_cast<int>(remain_) : 2, p);
}

void ZUTradeProcessBuyInfoCell::writeCodeAndName() {
  auto code = codeField.lock();
  if (!code || !realtimeModel_) return;
  std::string text = tavi::format("%s %s", realtimeModel_->getStockCode().c_str(), realtimeModel_->getStockName().c_str());
  if (isHalted(realtimeModel_->getTradeStatus())) text += "(停牌)";
  // A model without code and name leaves just the blank between them; it is written as an empty
  // text so that the placeholder shows.
  code->setText(text == " " ? "" : text);
}

void ZUTradeProcessBuyInfoCell::renderBidOfferList(const std::shared_ptr<VTRealtimeViewModel>& model) {
  if (!model) return;
  // Comes before any price is written, since formatPrice reads remain_.
  remain_ = NSStringStock::getFloatNumberWithStockCode(model->getStockCode(), model->getCodeType());
  // Without a stock (the form cleared after an order) there is no price or limit to show: the
  // fields keep their placeholders rather than read "0.00".
  const bool noStock = model->getStockCode().empty();
  const auto priceText = [&](double value) { return noStock ? std::string() : formatPrice(value); };
  if (updatePrice_) {
    if (clearStockCode_) {
      // Set ahead of the common assignment below because writeCodeAndName takes its text from
      // realtimeModel_.
      realtimeModel_ = model;
      writeCodeAndName();
    }
    if (auto price = priceField.lock()) price->setText(priceText(model->getNewPrice()));
    // The delegate is called from inside the rendering, before the limits and the book below are
    // written.
    whenPriceChange();
  }
  realtimeModel_ = model;
  if (auto high = higntLimitPriceLabel.lock()) high->setText(priceText(model->getHighLimitPrice()));
  if (auto low = lowLimitPriceLabel.lock()) low->setText(priceText(model->getLowLimitPrice()));
  bidOfferListView()->setRowsEnabled(!noStock);
  bidOfferListView()->setRealtime(model);
}

// The code field, the model and the book are left alone; clearing those takes a rendering with an
// empty model.
void ZUTradeProcessBuyInfoCell::resetView() {
  if (auto price = priceField.lock()) price->setText("");
  if (auto volume = volumeField.lock()) volume->setText("");
  updateAviableAmount(tradeType_ == 0 ? "可买--股" : "可卖--股");
}

void ZUTradeProcessBuyInfoCell::updateAviableAmount(const std::string& text) {
  if (auto label = availableLabel.lock()) label->setText(text);
}

// ---- Price

void ZUTradeProcessBuyInfoCell::changePrice(UIButton* button) {
  auto price = priceField.lock();
  if (!price || !button) return;
  // One tick is the last decimal shown: 0.001 with three decimals, 0.01 when remain_ is 0. An
  // empty field reads as 0, so a step up from it gives one tick.
  const double step = remain_ ? std::pow(0.1, remain_) : 0.01;
  double value = std::strtod(price->text().c_str(), nullptr);
  if (button->tag() == kPriceDownTag) {
    value -= step;
    // Keeps the price from going negative: 0.005 less 0.01 becomes 0.
    if (value < step) value = 0;
  } else {
    value += step;
  }
  price->setText(formatPrice(value));
  schedulePriceChange();
}

void ZUTradeProcessBuyInfoCell::schedulePriceChange() {
  // Each new change cancels the question still waiting, so a run of quick steps asks once, for the
  // price the field holds when the timer fires.
  if (priceChangeTimer_) priceChangeTimer_->invalidate();
  // The timer's callback holds the cell weakly, so a pending question does not keep the form
  // alive.
  std::weak_ptr<ZUTradeProcessBuyInfoCell> weak = sharedAs<ZUTradeProcessBuyInfoCell>();
  priceChangeTimer_ = tavi::Timer::scheduledTimer(kPriceChangeDelay, false, [weak](tavi::Timer&) {
    if (auto self = weak.lock()) self->whenPriceChange();
  });
}

void ZUTradeProcessBuyInfoCell::whenPriceChange() {
  auto price = priceField.lock();
  // The text goes out as it stands, and can be empty, as after a rendering without a stock.
  if (auto d = delegate.lock(); d && price) d->tradeProcessSendAvailableVolumeForChangePrice(price->text());
}

void ZUTradeProcessBuyInfoCell::didSelectPriceVolumeItem(const VTPriceVolumeItem* item) {
  if (!item) return;
  if (auto price = priceField.lock()) price->setText(formatPrice(item->price));
  schedulePriceChange();
}

// ---- Order

std::string ZUTradeProcessBuyInfoCell::subStringCodeField() const {
  auto code = codeField.lock();
  if (!code) return {};
  const std::string& text = code->text();
  // Without a blank, find gives npos and substr returns the whole text; "600000 浦发银行" gives
  // "600000".
  return text.substr(0, text.find(' '));
}

void ZUTradeProcessBuyInfoCell::tradeBtnForStockEntrust(UIButton*) {
  auto code = codeField.lock();
  auto price = priceField.lock();
  auto volume = volumeField.lock();
  if (!code || !price || !volume) return;
  // Giving up the focus ends editing, which can rewrite the code field with the code and name of
  // the stock shown. The checks below therefore read the fields after this, not before.
  for (const auto& field : {code, price, volume}) field->resignFirstResponder();
  // The first check that fails decides the message, so the order of the branches is what the
  // person notices.
  const char* failure = nullptr;
  if (code->text().empty()) {
    failure = "证券代码不能为空";
  } else if (!realtimeModel_) {
    // Tests for a model, not for a stock: after a rendering with an empty model this passes and
    // the price check answers.
    failure = kWrongCode;
  } else if (floatValueOf(price->text()) < 0.0001 || integerValueOf(volume->text()) == 0) {
    // The limit lies below a tick of 0.001, so such a price still passes. Empty texts read as 0
    // and fail here.
    failure = "价格或数量应大于0，请确认并重新输入。";
  } else if (!volume->text().empty() && integerValueOf(volume->text()) % 100 != 0) {
    // 150 leaves 50 and is refused, 200 leaves 0. The trade type is not looked at, so the rule
    // holds for selling as well as buying.
    failure = "委托数量必须是100的整数倍，请确认并重新输入。";
  }
  if (failure) {
    trade::showAlert(failure);
    return;
  }
  if (auto d = delegate.lock()) {
    d->tradeProcessTapStockEntrust(tradeType_, subStringCodeField(), price->text(), volume->text());
  }
}

// ---- Typing

void ZUTradeProcessBuyInfoCell::textFieldEditingChanged(UITextField* field) {
  // shouldChangeCharactersInRange lets an edit that makes the code too long go ahead and reports
  // the cut code; this cuts the field to match. A seventh digit after "600000" shows up and is
  // removed here.
  if (field && tavi::utf16Length(field->text()) > kMaxCode) field->setText(tavi::utf16Prefix(field->text(), kMaxCode));
}

void ZUTradeProcessBuyInfoCell::textFieldDidBeginEditing(UITextField& field) {
  // Code, blank and name go back to the bare code for editing.
  if (codeField.lock().get() == &field) {
    const std::string code = ZUStockCodeText::codeOf(field.text());
    if (code != field.text()) field.setText(code);
    setNoMatchShown(false);
  }
  if (auto d = delegate.lock()) d->tradeProcessBuyInfoCellBeginSearchStock();
}

void ZUTradeProcessBuyInfoCell::setAwaitingStock(bool awaiting) {
  // Kept apart from the button's state because nameTheStockShown reads it too.
  awaitingStock_ = awaiting;
  if (auto button = tradeBtn.lock()) {
    button->setEnabled(!awaiting);
    // Both looks keep their colours when off: the button fades instead.
    button->setAlpha(awaiting ? 0.5 : 1.0);
  }
}

void ZUTradeProcessBuyInfoCell::setNoMatchShown(bool shown) {
  auto code = codeField.lock();
  // Asking for the state already shown leaves the field alone, so no second line is built.
  if (!code || shown == noMatchShown()) return;
  if (shown) {
    // Beside the typed code, inside the field: under it the line would cover the price row the
    // person fills next.
    auto line = trade::makeLabel(CGRectZero, 12, rgb(155, 155, 155), NSTextAlignment::Left);
    line->setText(ZUTradeProcessSearchView::kNoMatch);
    // Measured with ample room so that the text does not wrap; the size is then rounded up so that
    // a fraction of a point does not clip it.
    const CGSize fits = line->sizeThatFits(CGSizeMake(10000, 10000));
    line->setFrame(CGRectMake(0, 0, std::ceil(fits.width) + kNoMatchInset, std::ceil(fits.height)));
    code->setRightView(line);
    code->setRightViewMode(UITextFieldViewMode::WhileEditing);
  } else {
    code->setRightView(nullptr);
    code->setRightViewMode(UITextFieldViewMode::Never);
  }
  code->setNeedsLayout();
  code->setNeedsDisplay();
}

// The state is read off the field's right view, so there is no separate flag to keep in step.
bool ZUTradeProcessBuyInfoCell::noMatchShown() const {
  auto code = codeField.lock();
  return code && code->rightView() && code->rightViewMode() != UITextFieldViewMode::Never;
}

void ZUTradeProcessBuyInfoCell::nameTheStockShown() {
  // The stock is checked as well as the model: with an empty model, writeCodeAndName would wipe
  // what the person typed.
  if (!awaitingStock_ && realtimeModel_ && realtimeModel_->realtime && realtimeModel_->realtime->stock) writeCodeAndName();
}

void ZUTradeProcessBuyInfoCell::textFieldDidEndEditing(UITextField& field) {
  if (codeField.lock().get() == &field) {
    // The field no longer holds the code searched.
    setNoMatchShown(false);
    nameTheStockShown();
  } else if (priceField.lock().get() == &field) {
    // Leaving the price field asks at once, without the delay that steps and book taps get.
    whenPriceChange();
  }
}

// Returns true to let the field make the edit itself, and false when the edit is refused or its
// outcome has already been written here. The text is first reduced to a plain number, then judged
// by the rules of the field it is meant for.
bool ZUTradeProcessBuyInfoCell::shouldChangeCharactersInRange(UITextField& field, tavi::Utf16Range range,
                                                              const std::string& replacement) {
  const bool isCode = codeField.lock().get() == &field;
  if (isCode || priceField.lock().get() == &field || volumeField.lock().get() == &field) {
    // The field takes the number in what came; the plain form is asked about in its place. A code
    // copied with its name ("600036 招商银行") is the code.
    std::string plain = ZUPastedNumber::plain(
        replacement, isCode ? ZUPastedNumber::Grouping::Blanks : ZUPastedNumber::Grouping::Thousands);
    if (isCode) plain = plain.substr(0, plain.find(' '));
    if (plain != replacement) {
      // When no number is left in what came, nothing is asked and the field keeps its text: "100股"
      // leaves an empty amount empty.
      if (!plain.empty()) (void)field.replaceText(range, plain);  // refused or not, it was asked
      return false;
    }
  }
  if (isCode) {
    if (!NSStringVerify::checkStockCode(replacement)) {
      // Said, or the person sees the field keep the former stock and takes it for the new one.
      ZUHintTool::tool().showTextHUD(kWrongCode, kWrongCodeShown);
      return false;
    }
    // The field still holds its old text at this point, so the coming one is put together here; a
    // delegate must use the code it is given rather than read the field.
    const std::string code = tavi::utf16Prefix(replaced(field.text(), range, replacement), kMaxCode);
    if (auto d = delegate.lock()) d->tradeProcessBuyInfoCellDidChangeStockCode(code);
    return true;
  }
  if (priceField.lock().get() == &field) return filterPrice(field, range, replacement);
  if (volumeField.lock().get() == &field) {
    if (!allDigits(replacement)) return false;
    // What is typed joins what the selection leaves, not all the field held.
    const std::string kept = replaced(field.text(), range, "");
    // An amount cannot start with 0: typing "01" into an empty field loses the 0 and keeps the 1.
    if (kept.empty() && (replacement == "0" || replacement == "00")) return false;
    return tavi::utf16Length(kept) + tavi::utf16Length(replacement) <= kMaxAmount;
  }
  return true;
}

// May write the field itself and return false; letting the edit go on as well would insert the
// text a second time.
bool ZUTradeProcessBuyInfoCell::filterPrice(UITextField& field, tavi::Utf16Range range, const std::string& r) {
  // A deletion passes whatever price it leaves.
  if (r.empty()) return true;
  for (char c : r) {
    if ((c < '0' || c > '9') && c != '.') return false;
  }
  // The price is judged as it will read: what the selection leaves (t), with r in the selection's
  // place. A person replacing the whole price, or a digit of it, is not adding to it.
  const std::string t = replaced(field.text(), range, "");
  const std::string after = replaced(field.text(), range, r);
  // A price has one point: pasted "10.1.5" is no price, and read as a number it would pass for 10.10.
  if (std::count(after.begin(), after.end(), '.') > 1) return false;
  const size_t decimals = remain_ ? static_cast<size_t>(remain_) : 2;
  const size_t length = after.size();
  if (t.empty() && r == ".") return false;
  const size_t point = t.find('.');
  if (point != std::string::npos && point > 0) {
    // The difference counts the point too, hence decimals + 1. At two decimals "10.135" gives 6 -
    // 2 = 4 and is refused, while "51.23" gives 5 - 2 = 3 and passes, because a digit before the
    // point adds no decimal.
    if (length - after.find('.') > decimals + 1) return false;
  } else if (length >= 9 && r != ".") {
    return false;
  }
  if (!t.empty() && t[0] == '0') {
    // A lone 0 gives way to the digit typed after it: "0" then "5" reads "5", not "05". A point is
    // let through, to allow "0.5".
    if (t == "0" && r != "0" && r != ".") {
      field.setText(r);
      return false;
    }
    if (point == std::string::npos && r == "0") return false;
  }
  if (r.size() >= 2 && r.find('.') != std::string::npos) {
    // A pasted price is cut to the stock's decimals.
    field.setText(formatPrice(floatValueOf(after)));
    return false;
  }
  return true;
}
