/*
 * Builds and runs an order-book panel: price levels for both sides, optional first-level order
 * queues, and a deal list split over two tables. Model setters store a pointer under modelLock_
 * and post the refill to the main thread, where level and queue labels are found again by tag and
 * the tables reload. Layout runs top to bottom, each part placed from the one above it, and ends
 * in placeDealList, which derives contentHeight. The fold and open actions flip showMore or
 * showDetail, place the deal list again and then report the height to the delegate. Both flags
 * also decide sizes, row counts and which tick model is read.
 */
#include "quotekit/views/dn_quote_bid_offer_list_view.h"

#include <cmath>
#include <cstdio>
#include <map>
#include <string>

#include "platform/foundation/dispatch.h"
#include "platform/foundation/log.h"
#include "platform/ui/button.h"
#include "platform/ui/constraint.h"
#include "platform/ui/label.h"
#include "platform/ui/window.h"
#include "quotekit/model/quote_format_utils.h"
#include "quotekit/model/quote_utils.h"
#include "quotekit/model/realtime_view_model.h"
#include "quotekit/model/view_model.h"
#include "quotekit/views/chart_drawing.h"
#include "quotekit/views/order_book_levels.h"

using dn_chart::uiColor;
using dn_order_book::generateLabel;

namespace {

namespace dn_quote_bid_offer_list_view {
// First tags of each label block; level i adds i. The name, price and volume blocks of a side must
// stay exactly 100 apart, because layoutSubviews reaches price and volume as name + 100 and name +
// 200. Offer level 3 (i = 2) is therefore 3102, 3202 and 3302.
constexpr long kOfferName = 3100, kOfferPrice = 3200, kOfferVolume = 3300;
constexpr long kBidName = 2100, kBidPrice = 2200, kBidVolume = 2300;
// The queue blocks need kQueueEntries free tags each, so bids use 4000 to 4049 and offers 5000 to
// 5049.
constexpr long kBidQueue = 4000, kOfferQueue = 5000;
}  // namespace dn_quote_bid_offer_list_view
// Labels created per queue. At four to a row, 50 entries take 13 rows, and 4 + 13 × 18 = 238 is
// the unfolded value in queueHeight, so the two must change together.
constexpr int kQueueEntries = 50;

// An exact comparison: only a 320-point width picks the tighter fonts and column widths in
// CvTransactionCell.
bool narrowScreen() { return UIScreen::mainScreen().bounds().size.width == 320; }

std::shared_ptr<UILabel> plainLabel(NSTextAlignment alignment) {
  auto label = std::make_shared<UILabel>();
  label->setBackgroundColor(UIColor::clearColor());
  label->setTextAlignment(alignment);
  label->setFont(UIFont::systemFontOfSize(14));
  label->setAdjustsFontSizeToFitWidth(true);
  return label;
}

std::shared_ptr<UIButton> barButton() {
  auto button = UIButton::buttonWithType(UIButtonType::Custom);
  button->titleLabel()->setFont(UIFont::systemFontOfSize(14));
  return button;
}

// Scrolling is off because the list area is sized to the rows: at 20 points, four rows fill 80 and
// ten fill 200, the heights dealListHeight gives.
std::shared_ptr<UITableView> dealTable() {
  auto table = tavi::makeUI<UITableView>(CGRectZero, UITableViewStyle::Plain);
  table->setBackgroundColor(UIColor::whiteColor());
  table->setScrollEnabled(false);
  table->setSeparatorStyle(UITableViewCellSeparatorStyle::None);
  table->setRowHeight(20);
  return table;
}

}  // namespace

// ---- CvTransactionCell ----

CvTransactionCell::CvTransactionCell(UITableViewCellStyle style, std::string reuseIdentifier)
    : UITableViewCell(style, std::move(reuseIdentifier)) {}

// Makes the three labels first and constrains them afterwards, since the constraints need labels
// that already sit in contentView. Time and price have fixed widths and the volume takes what is
// left: in a 159-point column of a 320-point screen that is 159 - 110 - 10 = 39 points.
void CvTransactionCell::didInit() {
  UITableViewCell::didInit();
  const bool narrow = narrowScreen();
  const UIFont font = UIFont::systemFontOfSize(narrow ? 12 : 14);
  auto make = [&](NSTextAlignment alignment, bool shrink) {
    auto label = std::make_shared<UILabel>();
    // Without this the label's autoresizing mask would add constraints of its own, which conflict
    // with the ones activated below.
    label->setTranslatesAutoresizingMaskIntoConstraints(false);
    label->setBackgroundColor(UIColor::clearColor());
    label->setTextAlignment(alignment);
    label->setAdjustsFontSizeToFitWidth(shrink);
    label->setFont(font);
    contentView()->addSubview(label);
    return label;
  };
  timeLabel_ = make(NSTextAlignment::Right, false);
  timeLabel_->setTextColor(uiColor(dn_chart::hexColor("#8e8e8e")));
  priceLabel_ = make(NSTextAlignment::Left, true);
  volumeLabel_ = make(NSTextAlignment::Right, true);
  // The keys must match the names inside the format strings exactly, as that is how a format finds
  // its view.
  const std::map<std::string, std::shared_ptr<UIView>> views = {
      {"_timeLabel", timeLabel_}, {"_priceLabel", priceLabel_}, {"_volumeLabel", volumeLabel_}};
  const char* horizontal = narrow ? "H:|-10-[_timeLabel(54)]-6-[_priceLabel(36)]-4-[_volumeLabel]-10-|"
                                  : "H:|-10-[_timeLabel(62)]-10-[_priceLabel(40)]-10-[_volumeLabel]-10-|";
  for (const char* format : {horizontal, "V:|-1-[_timeLabel]-1-|", "V:|-1-[_priceLabel]-1-|", "V:|-1-[_volumeLabel]-1-|"}) {
    NSLayoutConstraint::activateConstraints(NSLayoutConstraint::constraintsWithVisualFormat(format, 0, {}, views));
  }
}

// Times are packed as hour, minute, second and milliseconds, so 93015500 is 09:30:15. The stock
// must be set beforehand, because both the price text and the price colour read stockInfo_.
void CvTransactionCell::setTickItem(const VTStockTickItem& item, int32_t* lastTime, const VTRealtimeViewModel* viewModel) {
  if (!viewModel) return;
  tickItem_ = item;
  const int32_t time = item.time;
  char text[32];
  // Dividing by 100000 drops seconds and milliseconds. After 93015500 a deal at 93042000 gives 930
  // again and shows ":42", while 93101000 gives 931, shows "09:31:01" and becomes the new
  // reference. The short form is only readable if rows are filled from top to bottom.
  if (lastTime && time / 100000 == *lastTime / 100000) {
    std::snprintf(text, sizeof text, ":%02d", time % 100000 / 1000);
  } else {
    if (lastTime) *lastTime = time;
    std::snprintf(text, sizeof text, "%02d:%02d:%02d", time / 10000000, time % 10000000 / 100000, time % 100000 / 1000);
  }
  timeLabel_->setText(text);
  // Without a stock the previous close counts as 0 in the colour comparison.
  const double preClose = stockInfo_ ? stockInfo_->preClosePrice : 0;
  priceLabel_->setText(VTQuoteFormatUtils::priceToString(item.price, stockInfo_.get()));
  priceLabel_->setTextColor(uiColor(VTQuoteUtils::getColorWithPrevPrice(preClose, item.price)));
  const int32_t hand = viewModel->getHand();
  // Volumes below one lot show "<1": with a lot of 100, 60 does so and 300 goes through
  // amountToHand. The clamp to 0 keeps a negative lot size from becoming a huge number in the
  // unsigned cast.
  volumeLabel_->setText(item.volume < hand ? "<1"
                                           : VTQuoteFormatUtils::amountToHand(item.volume, static_cast<uint64_t>(std::max(hand, 0))));
  const VTQuoteUtils& utils = VTQuoteUtils::shareInstance();
  // The volume colour follows the deal's trade flag, not its price, so it can differ from the
  // colour of the price beside it.
  volumeLabel_->setTextColor(uiColor(item.tradeFlag != 0 ? utils.riseColor() : utils.fallColor()));
}

// Leaves stockInfo_ in place; cellForRowAtIndexPath sets the stock again before it fills the row
// with another deal.
void CvTransactionCell::clear() {
  tickItem_.reset();
  timeLabel_->setText("");
  priceLabel_->setText("");
  volumeLabel_->setText("");
}

// ---- DoubleView ----

void DoubleView::setLineColor(std::optional<UIColor> color) {
  // The colour is only read in drawRect, so a change needs a redraw to become visible.
  lineColor_ = color;
  setNeedsDisplay();
}

// Strokes a one-point vertical line, two points on and two off, in light gray until a colour is
// set. The line shows because placeDealList leaves a two-point gap between the tables, whose white
// backgrounds would otherwise cover it. Saving and restoring the state keeps the dash and colour
// from later drawing in the same context.
void DoubleView::drawRect(CGContext& context, CGRect rect) {
  const double x = rect.origin.x + rect.size.width / 2;
  context.saveGState();
  context.setStrokeColor(lineColor_.value_or(UIColor::lightGrayColor()));
  context.setLineWidth(1);
  context.setLineDash(0, {2, 2});
  context.beginPath();
  context.moveToPoint(x, rect.origin.y);
  context.addLineToPoint(x, rect.origin.y + rect.size.height);
  context.strokePath();
  context.restoreGState();
}

// ---- DnQuoteBidOfferListView ----

std::shared_ptr<DnQuoteBidOfferListView> DnQuoteBidOfferListView::makeWithType(int32_t type) {
  return makeWithType(type, type == 1 ? 10 : 5);
}

// Checks the type before anything is built, so callers must be ready for null. A count above 10 is
// cut to 10, which also keeps the level tags well inside their blocks of 100.
std::shared_ptr<DnQuoteBidOfferListView> DnQuoteBidOfferListView::makeWithType(int32_t type, uint32_t listCount) {
  if (type != 0 && type != 1) {
    tavi::logMessage(tavi::LogLevel::Error, "DnQuoteBidOfferListView",
                     "order book type " + std::to_string(type) + " is neither 0 (level 1) nor 1 (level 2)");
    return nullptr;
  }
  return tavi::makeUI<DnQuoteBidOfferListView>(type, std::min<uint32_t>(listCount, 10));
}

DnQuoteBidOfferListView::DnQuoteBidOfferListView(int32_t type, uint32_t count)
    : UIView(CGRectZero), type_(type), listCount(count) {
  // Gives listViewHeight a valid answer before the first layout, and must agree with placeDealList
  // for a folded, closed panel. Type 0 with 5 levels: 104 for levels, 30 for the header and 80 for
  // deals make 214 = 100 + 114. Type 1 with 10: 204 + 58 + 58 + 30 make 350 = 200 + 150.
  contentHeight = count * 20.0 + (type == 0 ? 114 : 150);
  setClipsToBounds(true);
}

// Creates every subview once; later code only moves, fills and colours them. The queue parts and
// both buttons exist for type 1 alone and stay null for type 0, so code touching them must test
// type_ or the pointer.
void DnQuoteBidOfferListView::didInit() {
  UIView::didInit();
  offerView_ = std::make_shared<UIView>();
  bidView_ = std::make_shared<UIView>();
  for (auto* half : {&offerView_, &bidView_}) {
    (*half)->setBackgroundColor(UIColor::clearColor());
    addSubview(*half);
  }
  // Prices and volumes start as "--" and keep it until fillLevels writes to them. The level names
  // are numbered from 1 while the tags count from 0.
  for (uint32_t i = 0; i < listCount; ++i) {
    generateLabel(*offerView_, dn_quote_bid_offer_list_view::kOfferName + i, NSTextAlignment::Left,
                  dn_order_book::levelName("卖", i + 1));
    generateLabel(*offerView_, dn_quote_bid_offer_list_view::kOfferPrice + i, NSTextAlignment::Right, "--");
    generateLabel(*offerView_, dn_quote_bid_offer_list_view::kOfferVolume + i, NSTextAlignment::Right, "--");
    generateLabel(*bidView_, dn_quote_bid_offer_list_view::kBidName + i, NSTextAlignment::Left,
                  dn_order_book::levelName("买", i + 1));
    generateLabel(*bidView_, dn_quote_bid_offer_list_view::kBidPrice + i, NSTextAlignment::Right, "--");
    generateLabel(*bidView_, dn_quote_bid_offer_list_view::kBidVolume + i, NSTextAlignment::Right, "--");
  }
  // Buttons and tables need a shared pointer to the panel, which is not available during
  // construction, so this wiring belongs here and not in the constructor.
  std::shared_ptr<DnQuoteBidOfferListView> self = sharedAs<DnQuoteBidOfferListView>();
  if (type_ == 1) {
    entrustQueueHeader_ = std::make_shared<UIView>();
    offerQueueTitle_ = plainLabel(NSTextAlignment::Left);
    offerQueueTitle_->setText("卖一队列");
    bidQueueTitle_ = plainLabel(NSTextAlignment::Left);
    bidQueueTitle_->setText("买一队列");
    moreButton_ = barButton();
    moreButton_->addTarget(self, &DnQuoteBidOfferListView::showMoreEntrust, UIControlEventTouchUpInside);
    entrustQueueHeader_->addSubview(offerQueueTitle_);
    entrustQueueHeader_->addSubview(bidQueueTitle_);
    entrustQueueHeader_->addSubview(moreButton_);
    addSubview(entrustQueueHeader_);
    bidEntrust_ = std::make_shared<UIView>();
    offerEntrust_ = std::make_shared<UIView>();
    for (auto* queue : {&bidEntrust_, &offerEntrust_}) {
      (*queue)->setBackgroundColor(UIColor::clearColor());
      (*queue)->setClipsToBounds(true);
      addSubview(*queue);
    }
    // All 50 labels per side are made up front and never removed. fillQueue blanks the unused
    // ones, and folding just shortens the container, which clips the lower rows.
    for (int i = 0; i < kQueueEntries; ++i) {
      generateLabel(*bidEntrust_, dn_quote_bid_offer_list_view::kBidQueue + i, NSTextAlignment::Left)
          ->setBackgroundColor(UIColor::clearColor());
      generateLabel(*offerEntrust_, dn_quote_bid_offer_list_view::kOfferQueue + i, NSTextAlignment::Left)
          ->setBackgroundColor(UIColor::clearColor());
    }
    bidNum_ = plainLabel(NSTextAlignment::Left);
    offerNum_ = plainLabel(NSTextAlignment::Left);
    bidAvg_ = plainLabel(NSTextAlignment::Right);
    offerAvg_ = plainLabel(NSTextAlignment::Right);
    for (auto* label : {&bidNum_, &offerNum_, &bidAvg_, &offerAvg_}) addSubview(*label);
  }
  tickListHeader_ = std::make_shared<UIView>();
  tickListHeaderLabel_ = plainLabel(NSTextAlignment::Left);
  tickListHeaderLabel_->setText(type_ == 1 ? "逐笔明细" : "分笔明细");
  tickListHeaderLine_ = std::make_shared<UIView>();
  tickListHeader_->addSubview(tickListHeaderLabel_);
  tickListHeader_->addSubview(tickListHeaderLine_);
  if (type_ == 1) {
    detailButton_ = barButton();
    detailButton_->addTarget(self, &DnQuoteBidOfferListView::showMoreTransactions, UIControlEventTouchUpInside);
    tickListHeader_->addSubview(detailButton_);
  }
  addSubview(tickListHeader_);
  tickListView_ = std::make_shared<DoubleView>();
  tickListView_->setBackgroundColor(UIColor::whiteColor());
  tickListLeft_ = dealTable();
  tickListRight_ = dealTable();
  // One object serves both tables, so cellForRowAtIndexPath tells them apart by address.
  for (auto* table : {&tickListLeft_, &tickListRight_}) {
    (*table)->setDataSource(self);
    (*table)->setDelegate(self);
    tickListView_->addSubview(*table);
  }
  addSubview(tickListView_);
}

// ---- Models ----

std::shared_ptr<VTRealtimeViewModel> DnQuoteBidOfferListView::realtime() const {
  // Returns a shared pointer copied under the lock, so the caller's model stays alive even if
  // another thread replaces it right after.
  std::lock_guard<std::mutex> guard(modelLock_);
  return realtime_;
}
std::shared_ptr<VTTickViewModel> DnQuoteBidOfferListView::level1TickViewModel() const {
  std::lock_guard<std::mutex> guard(modelLock_);
  return level1TickViewModel_;
}
std::shared_ptr<VTTickViewModel> DnQuoteBidOfferListView::level2TickViewModel() const {
  std::lock_guard<std::mutex> guard(modelLock_);
  return level2TickViewModel_;
}

// The lock covers just the swap, not the refill. The posted task holds the panel weakly, so a
// panel destroyed in the meantime is skipped. It reads the model again through realtime(), so
// after several quick calls each task shows the newest model.
void DnQuoteBidOfferListView::setRealtime(std::shared_ptr<VTRealtimeViewModel> realtime) {
  {
    std::lock_guard<std::mutex> guard(modelLock_);
    realtime_ = std::move(realtime);
  }
  std::weak_ptr<DnQuoteBidOfferListView> weak = sharedAs<DnQuoteBidOfferListView>();
  tavi::dispatchMain([weak] {
    if (auto self = weak.lock()) self->updateOrderLevels();
  });
}

void DnQuoteBidOfferListView::setLevel1TickViewModel(std::shared_ptr<VTTickViewModel> model) {
  {
    std::lock_guard<std::mutex> guard(modelLock_);
    level1TickViewModel_ = std::move(model);
  }
  std::weak_ptr<DnQuoteBidOfferListView> weak = sharedAs<DnQuoteBidOfferListView>();
  tavi::dispatchMain([weak] {
    if (auto self = weak.lock()) self->reloadTransactionData();
  });
}

void DnQuoteBidOfferListView::setLevel2TickViewModel(std::shared_ptr<VTTickViewModel> model) {
  {
    std::lock_guard<std::mutex> guard(modelLock_);
    level2TickViewModel_ = std::move(model);
  }
  std::weak_ptr<DnQuoteBidOfferListView> weak = sharedAs<DnQuoteBidOfferListView>();
  tavi::dispatchMain([weak] {
    if (auto self = weak.lock()) self->reloadTransactionData();
  });
}

void DnQuoteBidOfferListView::reloadTransactionData() {
  // The reset must come before the reload, so that each column starts with a full time. A deal at
  // 93015500 gives 930 in the minute comparison, which differs from the 0 left here.
  leftTime = rightTime = 0;
  tickListLeft_->reloadData();
  tickListRight_->reloadData();
}

// ---- Levels and queues ----

void DnQuoteBidOfferListView::fillQueue(UIView& queue, long firstTag, const VTPriceVolumeItem* level, int32_t hand,
                                        UILabel& count, UILabel& average) {
  // Visits every label, not just those with an order, so that a queue shrinking from 30 orders to
  // 12 blanks labels 12 to 29. A null level blanks them all.
  for (int i = 0; i < kQueueEntries; ++i) {
    auto label = std::dynamic_pointer_cast<UILabel>(queue.viewWithTag(firstTag + i));
    if (!label) continue;
    const bool has = level && static_cast<size_t>(i) < level->entrustQueue.size();
    label->setText(has ? dn_order_book::queueEntryText(level->entrustQueue[static_cast<size_t>(i)], hand) : "");
  }
  // A missing level counts as 0 orders, so a nonzero count also proves that level is not null
  // where its volume is read below.
  const uint64_t orders = level ? level->entrustCount : 0;
  count.setText(dn_order_book::orderCountText(orders));
  if (orders != 0) average.setText(dn_order_book::averageOrderText(level->volume, orders, hand));
}

// Works on its own copies of both lists, and the level pointers passed to fillQueue point into
// them, so they are good for this call only. A null model leaves everything on the panel as it
// was.
void DnQuoteBidOfferListView::updateOrderLevels() {
  std::shared_ptr<VTRealtimeViewModel> model = realtime();
  if (!model) return;
  const std::vector<VTPriceVolumeItem> bids = model->getBuyPriceList();
  const std::vector<VTPriceVolumeItem> offers = model->getSellPriceList();
  const int32_t hand = model->getHand();
  // The queues belong to the best level of each side, the front of its list; an empty side passes
  // null and is blanked, unlike the level rows further down.
  if (type_ == 1) {
    fillQueue(*bidEntrust_, dn_quote_bid_offer_list_view::kBidQueue, bids.empty() ? nullptr : &bids.front(), hand,
              *bidNum_, *bidAvg_);
    fillQueue(*offerEntrust_, dn_quote_bid_offer_list_view::kOfferQueue, offers.empty() ? nullptr : &offers.front(),
              hand, *offerNum_, *offerAvg_);
  }
  // Builds the callback that fillLevels gets for labels to highlight. The colour is captured by
  // value, and without one the callback does nothing. highlightLabel needs an owning pointer, so
  // it is recovered from the label reference.
  auto flash = [this](const std::optional<UIColor>& color) {
    return [this, color](UILabel& label) {
      if (!color) return;
      highlightLabel(std::dynamic_pointer_cast<UILabel>(label.sharedAs<UIView>()), *color);
    };
  };
  // With no levels at all the rows keep what they showed (a snapshot without a book).
  if (!offers.empty()) {
    dn_order_book::fillLevels(*offerView_, offers, listCount, dn_quote_bid_offer_list_view::kOfferPrice,
                              dn_quote_bid_offer_list_view::kOfferVolume, *model, flash(offerHighlightColor_));
  }
  if (!bids.empty()) {
    dn_order_book::fillLevels(*bidView_, bids, listCount, dn_quote_bid_offer_list_view::kBidPrice,
                              dn_quote_bid_offer_list_view::kBidVolume, *model, flash(bidHighlightColor_));
  }
}

void DnQuoteBidOfferListView::highlightLabel(const std::shared_ptr<UILabel>& label, const UIColor& color) {
  if (!label) return;
  label->setBackgroundColor(color);
  // Held weakly so that the pending timer does not keep a label alive after its panel is gone.
  std::weak_ptr<UILabel> weak = label;
  tavi::dispatchAfter(0.5, [weak] {
    if (auto strong = weak.lock()) strong->setBackgroundColor(UIColor::clearColor());
  });
}

// ---- Layout ----

double DnQuoteBidOfferListView::dealListHeight() const {
  if (type_ == 0) return showDetail ? 200 : 80;
  return showDetail ? 200 : 0;
}

// Places everything from the current bounds and applies the colours that are set. Sections go from
// top to bottom because later ones read earlier frames: the queues take their x from the level
// halves, and placeDealList reads the bottom of the bid queue.
void DnQuoteBidOfferListView::layoutSubviews() {
  UIView::layoutSubviews();
  const double W = bounds().size.width;
  // Each level takes 20 points under a 4-point top margin, so 5 levels end at 104 and 10 at 204.
  const double H1 = listCount * 20.0 + 4;
  offerView_->setFrame(CGRectMake(0, 0, W / 2, H1));
  bidView_->setFrame(CGRectMake(W / 2, 0, W / 2, H1));
  if (offerBgColor_) offerView_->setBackgroundColor(offerBgColor_);
  if (bidBgColor_) bidView_->setBackgroundColor(bidBgColor_);

  // B is what a half has left after 50 points for name and margins, and the price gets two fifths
  // of it. At W = 320, B is 110 and P is 44: the price spans 45 to 79 and the volume 89 to 150,
  // ten points short of the half's edge at 160.
  const double B = W / 2 - 50, P = 2 * B / 5;
  for (uint32_t i = 0; i < listCount; ++i) {
    const double y = 4 + 20.0 * i;
    for (auto [half, base] : {std::pair{offerView_.get(), dn_quote_bid_offer_list_view::kOfferName},
                              std::pair{bidView_.get(), dn_quote_bid_offer_list_view::kBidName}}) {
      // The lookups rely on didInit having made a label for every index below listCount; both
      // loops must keep the same bound and tags.
      auto name = std::dynamic_pointer_cast<UILabel>(half->viewWithTag(base + i));
      name->setFrame(CGRectMake(10, y, 30, 16));
      if (textColor_) name->setTextColor(*textColor_);
      half->viewWithTag(base + 100 + i)->setFrame(CGRectMake(45, y, P - 10, 16));
      half->viewWithTag(base + 200 + i)->setFrame(CGRectMake(P + 45, y, std::floor(B - P) - 5, 16));
    }
  }

  tickListHeaderLabel_->setFrame(CGRectMake(10, 5, 100, 20));
  tickListHeaderLine_->setFrame(CGRectMake(0, 29.5, W, 0.5));
  if (lineColor_) {
    tickListHeaderLine_->setBackgroundColor(lineColor_);
    tickListView_->setLineColor(lineColor_);
  }
  if (textColor_) tickListHeaderLabel_->setTextColor(*textColor_);
  if (barBgColor_) tickListHeader_->setBackgroundColor(barBgColor_);

  if (type_ == 1) {
    entrustQueueHeader_->setFrame(CGRectMake(0, H1, W, 30));
    bidQueueTitle_->setFrame(CGRectMake(W / 2 + 10, 5, 100, 20));
    offerQueueTitle_->setFrame(CGRectMake(10, 5, 100, 20));
    // Top, left, bottom, right: inside the 80 × 30 button this leaves a 22 × 22 square for the
    // icon, near the right edge.
    const UIEdgeInsets insets{4, 48, 4, 10};
    for (auto* button : {&moreButton_, &detailButton_}) {
      (*button)->setFrame(CGRectMake(W - 80, 0, 80, 30));
      (*button)->setImageEdgeInsets(insets);
    }
    // Half of a side without its 10-point margins, so count and average meet without overlap. At W
    // = 320, w is 70: the offer count spans 10 to 80 and its average 80 to 150.
    const double w = (W / 2 - 20) / 2;
    offerNum_->setFrame(CGRectMake(10, H1 + 34, w, 16));
    offerAvg_->setFrame(CGRectMake(W / 2 - w - 10, H1 + 34, w, 16));
    bidNum_->setFrame(CGRectMake(W / 2 + 10, H1 + 34, w, 16));
    bidAvg_->setFrame(CGRectMake(W - w - 10, H1 + 34, w, 16));
    if (textColor_) {
      for (auto* label : {&offerQueueTitle_, &bidQueueTitle_, &offerNum_, &bidNum_}) (*label)->setTextColor(*textColor_);
    }
    if (infoColor_) {
      offerAvg_->setTextColor(*infoColor_);
      bidAvg_->setTextColor(*infoColor_);
    }
    if (barBgColor_) entrustQueueHeader_->setBackgroundColor(barBgColor_);
    // 58 below the levels is the 30-point header, a 4-point gap, the 16-point count line and 8
    // points of space.
    offerEntrust_->setFrame(CGRectMake(offerView_->frame().origin.x, H1 + 58, W / 2, queueHeight()));
    bidEntrust_->setFrame(CGRectMake(bidView_->frame().origin.x, H1 + 58, W / 2, queueHeight()));
    if (offerBgColor_) offerEntrust_->setBackgroundColor(offerBgColor_);
    if (bidBgColor_) bidEntrust_->setBackgroundColor(bidBgColor_);
    // Four entries, three 5-point gaps and two 10-point margins fill a half: 4E + 35 = W / 2. At W
    // = 320, E is 31.25, and entry 5 (second row, second column) lands at x = 46.25, y = 22.
    const double E = (W - 70) / 8;
    for (int i = 0; i < kQueueEntries; ++i) {
      const CGRect entry = CGRectMake((E + 5) * (i % 4) + 10, 18.0 * (i / 4) + 4, E, 14);
      for (auto [queue, base] : {std::pair{bidEntrust_.get(), dn_quote_bid_offer_list_view::kBidQueue},
                                 std::pair{offerEntrust_.get(), dn_quote_bid_offer_list_view::kOfferQueue}}) {
        auto label = std::dynamic_pointer_cast<UILabel>(queue->viewWithTag(base + i));
        label->setFrame(entry);
        if (textColor_) label->setTextColor(*textColor_);
      }
    }
  }
  placeDealList();
}

// Needs the bid queue's frame to be current for type 1, so it runs after that frame is set, both
// in layout and when folding. Type 0 has no queue and starts right below the levels.
void DnQuoteBidOfferListView::placeDealList() {
  const double W = bounds().size.width;
  const double top = type_ == 1 ? bidEntrust_->frame().origin.y + bidEntrust_->frame().size.height : listCount * 20.0 + 4;
  tickListHeader_->setFrame(CGRectMake(0, top, W, 30));
  tickListView_->setFrame(CGRectMake(0, top + 30, W, dealListHeight()));
  const double h = tickListView_->frame().size.height;
  // Each table gives up one point at the middle, which leaves the gap where the dashed divider
  // shows.
  tickListLeft_->setFrame(CGRectMake(0, 0, W / 2 - 1, h));
  tickListRight_->setFrame(CGRectMake(W / 2 + 1, 0, W / 2 - 1, h));
  // The height is where the deal list ends, which for type 1 is the level count × 20 + 62 + queue
  // + header + list.
  contentHeight = top + 30 + h;
}

// Copies the height under the lock and calls out after releasing it. It must follow placeDealList,
// or the delegate would get the height from before the change.
void DnQuoteBidOfferListView::announceHeight() {
  double height;
  {
    std::lock_guard<std::recursive_mutex> guard(lock);
    height = contentHeight;
  }
  if (auto listener = delegate()) listener->listViewHeightChanged(*this, height);
}

// ---- Buttons ----

void DnQuoteBidOfferListView::setFoldIcon(std::shared_ptr<UIImage> icon) {
  // The fold icon belongs to an open part and the unfold icon to a closed one, so each setter
  // touches only buttons in its own state. The pointer tests cover type 0, which has no buttons.
  foldIcon_ = std::move(icon);
  if (showMore && moreButton_) moreButton_->setImage(foldIcon_, UIControlStateNormal);
  if (showDetail && detailButton_) detailButton_->setImage(foldIcon_, UIControlStateNormal);
}

void DnQuoteBidOfferListView::setUnfoldIcon(std::shared_ptr<UIImage> icon) {
  unfoldIcon_ = std::move(icon);
  if (!showMore && moreButton_) moreButton_->setImage(unfoldIcon_, UIControlStateNormal);
  if (!showDetail && detailButton_) detailButton_->setImage(unfoldIcon_, UIControlStateNormal);
}

// The delegate is asked and told outside the view's lock: no callback runs while it is held.

void DnQuoteBidOfferListView::showMoreEntrust() {
  if (type_ != 1) return;
  {
    std::lock_guard<std::recursive_mutex> guard(lock);
    // Chosen before the flip, so the test is on the old state: a queue that is now open is about
    // to close and gets the unfold icon. An unset icon leaves the button's image alone.
    std::shared_ptr<UIImage> icon = showMore ? unfoldIcon_ : foldIcon_;
    if (icon) moreButton_->setImage(icon, UIControlStateNormal);
    // The order matters from here: queueHeight reads the new flag, and placeDealList reads the
    // resized frame. Unfolding adds 238 - 58 = 180, so ten levels with a closed list go from 350
    // to 530.
    showMore = !showMore;
    for (auto* queue : {&offerEntrust_, &bidEntrust_}) {
      CGRect frame = (*queue)->frame();
      (*queue)->setFrame(CGRectMake(frame.origin.x, frame.origin.y, frame.size.width, queueHeight()));
    }
    placeDealList();
  }
  announceHeight();
}

void DnQuoteBidOfferListView::showMoreTransactions() {
  if (type_ != 1) return;
  {
    std::lock_guard<std::recursive_mutex> guard(lock);
    leftTime = rightTime = 0;
  }
  std::shared_ptr<DnQuoteBidOfferListDelegate> listener = delegate();
  // Without a delegate, or when it declines, the list stays in its present state and no height is
  // reported.
  if (!listener || !listener->shouldShowLevel2TransactionList(*this)) return;
  {
    std::lock_guard<std::recursive_mutex> guard(lock);
    std::shared_ptr<UIImage> icon = showDetail ? unfoldIcon_ : foldIcon_;
    if (icon) detailButton_->setImage(icon, UIControlStateNormal);
    // The flag must change before placeDealList and the reloads, since it decides the list height,
    // the rows per table and the tick model. Opening adds 200 points.
    showDetail = !showDetail;
    placeDealList();
  }
  announceHeight();
  // Reloaded last, once the tables have their new frames and the delegate has heard the new
  // height.
  tickListRight_->reloadData();
  tickListLeft_->reloadData();
}

void DnQuoteBidOfferListView::showTransactionList() {
  if (showDetail) return;
  {
    std::lock_guard<std::recursive_mutex> guard(lock);
    // The button test is needed because this method does not check the type, and type 0 has no
    // detail button.
    if (foldIcon_ && detailButton_) detailButton_->setImage(foldIcon_, UIControlStateNormal);
    showDetail = true;
    placeDealList();
  }
  announceHeight();
  tickListRight_->reloadData();
  tickListLeft_->reloadData();
}

// ---- Deal tables ----

std::shared_ptr<VTTickViewModel> DnQuoteBidOfferListView::shownTicks() const {
  // An open list reads the level-2 deals and a closed one the level-1 deals, whatever the panel's
  // type.
  return showDetail ? level2TickViewModel() : level1TickViewModel();
}

// Must match n in cellForRowAtIndexPath, where the right table continues after the left one's
// rows.
long DnQuoteBidOfferListView::numberOfRowsInSection(UITableView&, long) { return showDetail ? 10 : 4; }

UITableViewCellPtr DnQuoteBidOfferListView::cellForRowAtIndexPath(UITableView& table, const NSIndexPath& indexPath) {
  auto cell = std::dynamic_pointer_cast<CvTransactionCell>(
      table.dequeueReusableCellWithIdentifier(CvTransactionCell::kReuseIdentifier));
  if (!cell) cell = tavi::makeUI<CvTransactionCell>();
  const bool left = &table == tickListLeft_.get();
  const long n = showDetail ? 10 : 4;
  // One deal vector runs down the left column and then the right. With n = 4, right row 0 is deal
  // 4; with the list open n is 10 and the same row is deal 10.
  const long index = indexPath.row + (left ? 0 : n);
  std::shared_ptr<VTTickViewModel> model = shownTicks();
  // Checks every link before following it; a gap anywhere gives null, which is treated like a row
  // past the end.
  const std::vector<VTStockTickItem>* deals =
      model && model->dealDetails && model->dealDetails->dealItems ? model->dealDetails->dealItems.get() : nullptr;
  if (!deals || index < 0 || static_cast<size_t>(index) >= deals->size()) {
    // A reused row past the end of the deals would otherwise keep showing an old deal.
    cell->clear();
    return cell;
  }
  // Set before setTickItem, which formats and colours the price with this stock.
  cell->setStockInfo(model->stock());
  std::shared_ptr<VTRealtimeViewModel> snapshot = realtime();
  // Each table has its own last time, so filling one column does not shorten times in the other.
  // The snapshot supplies the lot size for the volume.
  cell->setTickItem((*deals)[static_cast<size_t>(index)], left ? &leftTime : &rightTime, snapshot.get());
  return cell;
}
