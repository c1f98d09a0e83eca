/*
 * Builds ten button rows and a separator once the view is shared, then only rewrites their labels.
 * A new snapshot is stored under the lock and a main-thread task copies its levels into the
 * labels, offers and bids alike through one helper. Each button's tag carries side and level, so a
 * tap can be turned back into an entry of the snapshot held at that moment. Font, text colour and
 * the enabled state are kept as fields and pushed to the rows when they change.
 */
#include "quotekit/views/dn_bid_offer_list_view.h"

#include <map>
#include <string>

#include "platform/foundation/dispatch.h"
#include "platform/ui/button.h"
#include "platform/ui/constraint.h"
#include "platform/ui/label.h"
#include "quotekit/model/quote_format_utils.h"
#include "quotekit/model/quote_utils.h"
#include "quotekit/model/realtime_view_model.h"
#include "quotekit/views/chart_drawing.h"

using dn_chart::uiColor;

namespace {

using Views = std::map<std::string, std::shared_ptr<UIView>>;

// Each name in a format must be a key of `views`, as the visual format language looks views up by
// name.
void constrain(const std::vector<std::string>& formats, const Views& views) {
  for (const std::string& format : formats) {
    NSLayoutConstraint::activateConstraints(NSLayoutConstraint::constraintsWithVisualFormat(format, 0, {}, views));
  }
}

std::shared_ptr<UILabel> rowLabel(const UIFont& font) {
  auto label = std::make_shared<UILabel>();
  label->setTranslatesAutoresizingMaskIntoConstraints(false);
  label->setFont(font);
  return label;
}

}  // namespace

// Builds no rows here: makeRow needs a shared pointer to this view as the button's target, which a
// constructor cannot give. didInit does that work.
DnBidOfferListView::DnBidOfferListView(CGRect frame)
    : UIView(frame), font_(UIFont::systemFontOfSize(9)), textColor_(uiColor(dn_chart::hexColor("#8e8e8e"))) {
  setBackgroundColor(UIColor::clearColor());
}

// Each row's labels are laid out inside their own button, so the same names, such as "offerPrice",
// serve all five rows of a side. rowsEnabled_ is read here so that a setRowsEnabled made before
// the rows exist still takes effect.
DnBidOfferListView::Row DnBidOfferListView::makeRow(long tag, const std::string& caption, const std::string& side) {
  Row row;
  row.button = UIButton::buttonWithType(UIButtonType::Custom);
  row.button->setTranslatesAutoresizingMaskIntoConstraints(false);
  row.button->setTag(tag);
  row.button->setEnabled(rowsEnabled_);
  row.button->addTarget(sharedAs<DnBidOfferListView>(), &DnBidOfferListView::didClickButton, UIControlEventTouchUpInside);
  row.caption = rowLabel(font_);
  row.caption->setText(caption);
  row.caption->setTextColor(textColor_);
  row.price = rowLabel(font_);
  row.price->setTextAlignment(NSTextAlignment::Right);
  row.price->setAdjustsFontSizeToFitWidth(true);
  row.amount = rowLabel(font_);
  row.amount->setTextColor(textColor_);
  row.amount->setAdjustsFontSizeToFitWidth(true);
  row.amount->setTextAlignment(NSTextAlignment::Right);
  row.button->addSubview(row.caption);
  row.button->addSubview(row.price);
  row.button->addSubview(row.amount);
  const std::string label = side + "Label", price = side + "Price", amount = side + "Amount";
  // The caption takes 20 points and the other two labels share the rest equally: a row 150 wide
  // gives 65 to the price and 65 to the volume.
  constrain({"H:|-0-[" + label + "(20)]-0-[" + price + "]-0-[" + amount + "(==" + price + ")]-0-|",
             "V:|-0-[" + label + "]-0-|", "V:|-0-[" + price + "]-0-|", "V:|-0-[" + amount + "]-0-|"},
            {{label, row.caption}, {price, row.price}, {amount, row.amount}});
  addSubview(row.button);
  return row;
}

void DnBidOfferListView::didInit() {
  UIView::didInit();
  Views views;
  for (int n = 1; n <= kLevels; ++n) {
    // Offers get tags 1 to 5 and bids -1 to -5. didClickButton reads the side from the sign, so no
    // row may have tag 0.
    Row row = makeRow(n, "卖" + std::to_string(n), "offer");
    offerArray_[n - 1] = row.button;
    offerLabelArray_[n - 1] = row.caption;
    offerPriceArray_[n - 1] = row.price;
    offerAmountArray_[n - 1] = row.amount;
    views["offer" + std::to_string(n)] = row.button;
  }
  for (int n = 1; n <= kLevels; ++n) {
    Row row = makeRow(-n, "买" + std::to_string(n), "bid");
    bidArray_[n - 1] = row.button;
    bidLabelArray_[n - 1] = row.caption;
    bidPriceArray_[n - 1] = row.price;
    bidAmountArray_[n - 1] = row.amount;
    views["bid" + std::to_string(n)] = row.button;
  }
  auto separator = std::make_shared<UIView>();
  separator->setTranslatesAutoresizingMaskIntoConstraints(false);
  separator->setBackgroundColor(uiColor(dn_chart::hexColor("#b9b9b9")));
  addSubview(separator);
  views["sp"] = separator;

  // Offers run from level 5 down to level 1 so that the two best prices meet at the separator.
  // Every row is tied to the height of offer5: a view 215 high gives (215 - 10 - 0.5) / 10 = 20.45
  // points each.
  std::vector<std::string> formats = {
      "V:|-5-[offer5]-0-[offer4(==offer5)]-0-[offer3(==offer5)]-0-[offer2(==offer5)]-0-[offer1(==offer5)]-0-[sp(0.5)]"
      "-0-[bid1(==offer5)]-0-[bid2(==offer5)]-0-[bid3(==offer5)]-0-[bid4(==offer5)]-0-[bid5(==offer5)]-5-|"};
  for (const char* name : {"offer5", "offer4", "offer3", "offer2", "offer1", "sp", "bid1", "bid2", "bid3", "bid4", "bid5"}) {
    formats.push_back(std::string("H:|-5-[") + name + "]-5-|");
  }
  constrain(formats, views);
}

// Returns a copy of the pointer, so the caller's snapshot stays alive even if another thread
// replaces it right afterwards.
std::shared_ptr<VTRealtimeViewModel> DnBidOfferListView::realtime() const {
  std::lock_guard<std::mutex> guard(realtimeLock_);
  return realtime_;
}

void DnBidOfferListView::setRealtime(std::shared_ptr<VTRealtimeViewModel> realtime) {
  {
    std::lock_guard<std::mutex> guard(realtimeLock_);
    realtime_ = std::move(realtime);
  }
  // The queued task holds the view weakly, so a view released before the task runs is skipped. The
  // task reads the snapshot when it runs, so after several quick calls the labels end up with the
  // latest one.
  std::weak_ptr<DnBidOfferListView> weak = sharedAs<DnBidOfferListView>();
  tavi::dispatchMain([weak] {
    if (auto self = weak.lock()) self->loadData();
  });
}

// A null `item` stands for a level the snapshot lacks and is treated as price 0 and volume 0. Its
// price reads "--", and its colour still comes from comparing 0 with the previous close.
void DnBidOfferListView::fillLevel(const VTRealtimeViewModel& model, const VTPriceVolumeItem* item, UILabel& price,
                                   UILabel& amount) {
  std::shared_ptr<VTStock> stock = model.stock();
  const double preClose = stock ? stock->preClosePrice : 0;
  const double p = item ? item->price : 0;
  price.setTextColor(uiColor(VTQuoteUtils::getColorWithPrevPrice(preClose, p)));
  price.setText(p > 0 ? VTQuoteFormatUtils::priceToString(p, stock.get()) : "--");
  const uint64_t volume = item ? item->volume : 0;
  amount.setText(VTQuoteFormatUtils::amountToHand(static_cast<int64_t>(volume), static_cast<uint64_t>(model.getHand())));
}

void DnBidOfferListView::loadData() {
  std::shared_ptr<VTRealtimeViewModel> model = realtime();
  if (!model) return;
  const std::vector<VTPriceVolumeItem> bids = model->getBuyPriceList();
  const std::vector<VTPriceVolumeItem> offers = model->getSellPriceList();
  // Either list may hold fewer than five levels; the bounds test turns the rest into null, which
  // clears values left by an earlier, fuller snapshot.
  for (size_t i = 0; i < kLevels; ++i) {
    fillLevel(*model, i < bids.size() ? &bids[i] : nullptr, *bidPriceArray_[i], *bidAmountArray_[i]);
    fillLevel(*model, i < offers.size() ? &offers[i] : nullptr, *offerPriceArray_[i], *offerAmountArray_[i]);
  }
}

// Needs the labels built by didInit, since they are used without a null test.
void DnBidOfferListView::setFont(UIFont font) {
  font_ = std::move(font);
  for (const auto* labels : {&bidLabelArray_, &bidPriceArray_, &bidAmountArray_, &offerLabelArray_, &offerPriceArray_,
                             &offerAmountArray_}) {
    for (const auto& label : *labels) label->setFont(font_);
  }
}

// The price labels are left out because fillLevel colours them by their relation to the previous
// close.
void DnBidOfferListView::setTextColor(UIColor color) {
  textColor_ = color;
  for (const auto* labels : {&bidLabelArray_, &bidAmountArray_, &offerLabelArray_, &offerAmountArray_}) {
    for (const auto& label : *labels) label->setTextColor(textColor_);
  }
}

void DnBidOfferListView::setRowsEnabled(bool enabled) {
  rowsEnabled_ = enabled;
  for (const auto* rows : {&bidArray_, &offerArray_}) {
    for (const auto& row : *rows) {
      // The slots are null until didInit has run; makeRow then applies the stored flag.
      if (row) row->setEnabled(enabled);
    }
  }
}

// Works on copies of the snapshot's lists. The item handed to the delegate points into the local
// `side`, so it is valid only during the call and a delegate that wants to keep it must copy it.
void DnBidOfferListView::didClickButton(UIButton* button) {
  std::shared_ptr<DnBidOfferListViewDelegate> listener = delegate();
  if (!listener || !button) return;
  std::shared_ptr<VTRealtimeViewModel> model = realtime();
  const long tag = button->tag();
  std::vector<VTPriceVolumeItem> side;
  if (model) side = tag > 0 ? model->getSellPriceList() : model->getBuyPriceList();
  // Tag 3 gives index 2 of the offers and tag -1 gives index 0 of the bids. Tag 0 would wrap to a
  // huge index, and the test below turns it into null.
  const size_t index = static_cast<size_t>((tag > 0 ? tag : -tag) - 1);
  listener->didSelectPriceVolumeItem(tag != 0 && index < side.size() ? &side[index] : nullptr);
}
