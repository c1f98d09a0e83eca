/*
 * Shows ten offer and ten bid levels together with the order queues of the first level, in an
 * upright and a landscape view. Both create their labels in didInit and find the level labels
 * again by tag, so filling and layout depend on didInit having run. A snapshot is stored under a
 * lock, and a block queued to the main thread then reads it back and writes the texts. Frames and
 * text colours are applied separately in layoutSubviews, and drawRect strokes outlines whose
 * numbers must agree with those frames. Helpers shared by both views rely on the same tag scheme.
 */
#include "quotekit/views/dn_level2_quote_view.h"

#include <string>
#include <vector>

#include "platform/foundation/dispatch.h"
#include "platform/ui/label.h"
#include "platform/ui/text_input.h"
#include "platform/ui/window.h"
#include "quotekit/model/realtime_view_model.h"
#include "quotekit/views/dn_trend_view.h"
#include "quotekit/views/order_book_levels.h"

using dn_order_book::generateLabel;

namespace {

// A label's tag is its column base plus the zero-based row, so the third offer price is 3202.
// Bases must stay at least kLevels apart or lookups would find the wrong label.
constexpr long kOfferName = 3100, kOfferPrice = 3200, kOfferVolume = 3300;
constexpr long kBidName = 2100, kBidPrice = 2200, kBidVolume = 2300;
// The two queue bases are only 10 apart, so kUprightQueue may not exceed 10. With nine entries the
// tags are 4000 to 4008 and 4010 to 4018.
constexpr long kBidQueue = 4000, kOfferQueue = 4010;
constexpr size_t kLevels = 10;
constexpr size_t kUprightQueue = 9;

// This is the width of the main screen, not of the view. Callers compare it exactly with 320 or
// 414, so a width in between takes the general case.
double screenWidth() { return UIScreen::mainScreen().bounds().size.width; }

std::shared_ptr<UILabel> countLabel(NSTextAlignment alignment) {
  auto label = std::make_shared<UILabel>();
  label->setBackgroundColor(UIColor::clearColor());
  label->setFont(UIFont::systemFontOfSize(12));
  label->setAdjustsFontSizeToFitWidth(true);
  label->setTextAlignment(alignment);
  return label;
}

// Rows count from zero in tags but from one in names, hence i + 1. Prices and volumes show "--"
// until a snapshot with levels on that side arrives.
void makeLevelLabels(UIView& view) {
  for (size_t i = 0; i < kLevels; ++i) {
    const long k = static_cast<long>(i);
    generateLabel(view, kOfferName + k, NSTextAlignment::Left, dn_order_book::levelName("卖", i + 1));
    generateLabel(view, kOfferPrice + k, NSTextAlignment::Right, "--");
    generateLabel(view, kOfferVolume + k, NSTextAlignment::Right, "--");
    generateLabel(view, kBidName + k, NSTextAlignment::Left, dn_order_book::levelName("买", i + 1));
    generateLabel(view, kBidPrice + k, NSTextAlignment::Right, "--");
    generateLabel(view, kBidVolume + k, NSTextAlignment::Right, "--");
  }
}

void setFrameOfTag(UIView& view, long tag, CGRect frame) {
  // A tag without a view is skipped silently, so a mistyped tag shows up only as a label that
  // never gets a frame.
  if (auto found = view.viewWithTag(tag)) found->setFrame(frame);
}

void colourNames(UIView& view, const std::optional<UIColor>& color) {
  // Without a colour the labels keep the one they have, so clearing the colour does not restore an
  // earlier one.
  if (!color) return;
  for (size_t i = 0; i < kLevels; ++i) {
    for (long base : {kOfferName, kBidName}) {
      if (auto label = std::dynamic_pointer_cast<UILabel>(view.viewWithTag(base + static_cast<long>(i)))) {
        label->setTextColor(*color);
      }
    }
  }
}

// Levels of both sides; a snapshot without any level leaves that side's rows as they were.
void fillBothSides(UIView& view, const VTRealtimeViewModel& model, const std::vector<VTPriceVolumeItem>& bids,
                   const std::vector<VTPriceVolumeItem>& offers) {
  if (!offers.empty()) dn_order_book::fillLevels(view, offers, kLevels, kOfferPrice, kOfferVolume, model);
  if (!bids.empty()) dn_order_book::fillLevels(view, bids, kLevels, kBidPrice, kBidVolume, model);
}

void strokeOutline(CGContext& context, const std::optional<UIColor>& color, const std::vector<std::vector<CGPoint>>& shapes) {
  // Saving and restoring the state keeps the colour, width and cleared dash pattern from leaking
  // into later drawing.
  context.saveGState();
  context.setStrokeColor(color.value_or(UIColor::grayColor()));
  context.setLineWidth(1);
  context.setLineDash(0, {});
  context.beginPath();
  for (const auto& shape : shapes) {
    // A shape must have at least one point. closePath adds the last edge, so corners are listed
    // once, without repeating the first.
    context.moveToPoint(shape.front().x, shape.front().y);
    for (size_t i = 1; i < shape.size(); ++i) context.addLineToPoint(shape[i].x, shape[i].y);
    context.closePath();
  }
  context.strokePath();
  context.restoreGState();
}

}  // namespace

// ---- Upright ----

DnLevel2QuoteView::DnLevel2QuoteView(CGRect frame) : UIView(frame) { setBackgroundColor(UIColor::whiteColor()); }

void DnLevel2QuoteView::didInit() {
  UIView::didInit();
  makeLevelLabels(*this);
  for (size_t k = 0; k < kUprightQueue; ++k) {
    // Queue labels start without text, unlike the level rows, because a queue may hold fewer than
    // nine orders.
    generateLabel(*this, kBidQueue + static_cast<long>(k), NSTextAlignment::Left)->setBackgroundColor(UIColor::clearColor());
    generateLabel(*this, kOfferQueue + static_cast<long>(k), NSTextAlignment::Right)->setBackgroundColor(UIColor::clearColor());
  }
  bidNum_ = countLabel(NSTextAlignment::Left);
  offerNum_ = countLabel(NSTextAlignment::Right);
  addSubview(bidNum_);
  addSubview(offerNum_);
}

std::shared_ptr<VTRealtimeViewModel> DnLevel2QuoteView::realtime() const {
  // Returns a shared pointer copied under the lock, so the caller can go on using the snapshot
  // while another thread replaces it.
  std::lock_guard<std::mutex> guard(realtimeLock_);
  return realtime_;
}

void DnLevel2QuoteView::setRealtime(std::shared_ptr<VTRealtimeViewModel> realtime) {
  {
    // The inner scope releases the mutex before the refill is queued. The refill locks it again
    // through realtime(), and a std::mutex must not be locked twice by one thread.
    std::lock_guard<std::mutex> guard(realtimeLock_);
    realtime_ = std::move(realtime);
  }
  // The weak pointer keeps a queued refill from prolonging the view's life; if the view is gone,
  // the block does nothing. The view must already be owned by a shared pointer here.
  std::weak_ptr<DnLevel2QuoteView> weak = sharedAs<DnLevel2QuoteView>();
  tavi::dispatchMain([weak] {
    if (auto self = weak.lock()) self->updateOrderLevels();
  });
}

void DnLevel2QuoteView::updateOrderLevels() {
  // Reads the snapshot stored now, not the one that queued this call. After two quick updates both
  // refills may show the newer one, which is harmless.
  std::shared_ptr<VTRealtimeViewModel> model = realtime();
  // A null snapshot leaves the old texts standing; it does not clear the view.
  if (!model) return;
  const std::vector<VTPriceVolumeItem> bids = model->getBuyPriceList();
  const std::vector<VTPriceVolumeItem> offers = model->getSellPriceList();
  const int32_t hand = model->getHand();
  // These pointers refer into the local lists above, which must therefore outlive the loop and the
  // count texts.
  const VTPriceVolumeItem* bid = bids.empty() ? nullptr : &bids.front();
  const VTPriceVolumeItem* offer = offers.empty() ? nullptr : &offers.front();
  for (size_t k = 0; k < kUprightQueue; ++k) {
    auto bidEntry = std::dynamic_pointer_cast<UILabel>(viewWithTag(kBidQueue + static_cast<long>(k)));
    auto offerEntry = std::dynamic_pointer_cast<UILabel>(viewWithTag(kOfferQueue + static_cast<long>(k)));
    // Entries past the end of the queue are blanked, so a shorter queue leaves no old orders
    // behind: with four orders, labels 4 to 8 become empty.
    bidEntry->setText(bid && bid->entrustQueue.size() > k ? dn_order_book::queueEntryText(bid->entrustQueue[k], hand) : "");
    offerEntry->setText(offer && offer->entrustQueue.size() > k ? dn_order_book::queueEntryText(offer->entrustQueue[k], hand)
                                                                : "");
  }
  bidNum_->setText(dn_order_book::orderCountText(bid ? bid->entrustCount : 0));
  offerNum_->setText(dn_order_book::orderCountText(offer ? offer->entrustCount : 0));
  // An empty side blanks its queue and passes 0 as its count above, but its level rows keep their
  // previous values.
  fillBothSides(*this, *model, bids, offers);
}

void DnLevel2QuoteView::layoutSubviews() {
  UIView::layoutSubviews();
  const double W = bounds().size.width;
  const double s = screenWidth() == 320 ? 4 : 10;
  // Q is the share of one queue column once the level columns, margins and middle gap s are taken
  // off. For W = 375 and s = 10 it is 52.5, so offers span 135 to 177.5 and bids 197.5 to 240. W
  // must exceed 280 + s, or the label width Q - 10 is not positive.
  const double Q = (W - 20 - s - 240) / 2;
  for (size_t k = 0; k < kUprightQueue; ++k) {
    // Queue rows start below the 20-point count label and share the 16-point pitch of the levels,
    // so the ninth, at 158, stands beside the tenth level at 154.
    const double y = 30 + 16.0 * static_cast<double>(k);
    setFrameOfTag(*this, kBidQueue + static_cast<long>(k), CGRectMake(W - Q - 125, y, Q - 10, 12.8));
    setFrameOfTag(*this, kOfferQueue + static_cast<long>(k), CGRectMake(135, y, Q - 10, 12.8));
  }
  offerNum_->setFrame(CGRectMake(135, 10, Q - 10, 20));
  bidNum_->setFrame(CGRectMake(W - Q - 125, 10, Q - 10, 20));
  for (size_t i = 0; i < kLevels; ++i) {
    const long k = static_cast<long>(i);
    const double y = 10 + 16.0 * static_cast<double>(i);
    setFrameOfTag(*this, kOfferName + k, CGRectMake(10, y, 30, 20));
    setFrameOfTag(*this, kOfferPrice + k, CGRectMake(40, y, 42, 20));
    setFrameOfTag(*this, kOfferVolume + k, CGRectMake(86, y, 43, 20));
    setFrameOfTag(*this, kBidName + k, CGRectMake(W - 130, y, 30, 20));
    setFrameOfTag(*this, kBidPrice + k, CGRectMake(W - 100, y, 42, 20));
    setFrameOfTag(*this, kBidVolume + k, CGRectMake(W - 54, y, 43, 20));
  }
  // Colours the names, queues and counts; price and volume labels are left alone here.
  if (textColor_) {
    for (size_t k = 0; k < kUprightQueue; ++k) {
      for (long base : {kBidQueue, kOfferQueue}) {
        std::dynamic_pointer_cast<UILabel>(viewWithTag(base + static_cast<long>(k)))->setTextColor(*textColor_);
      }
    }
    bidNum_->setTextColor(*textColor_);
    offerNum_->setTextColor(*textColor_);
    colourNames(*this, textColor_);
  }
}

void DnLevel2QuoteView::drawRect(CGContext& context, CGRect rect) {
  const double w = rect.size.width, h = rect.size.height;
  const double s = screenWidth() == 320 ? 4 : 10;
  // Each outline is c wide, and the gap between the two comes out as s. With w = 375 and s = 10, c
  // is 174.5: the left shape ends at 182.5 and the right one starts at 192.5.
  const double c = (w - 20 - s) / 2 + 2;
  const double a = w - 8 - c;
  // Each shape is an L turned upside down: a bar around the first level row, 10 to 28, and a leg
  // around the queue below the count. The leg's edge at 133 passes between the volume column,
  // ending at 129, and the queue at 135.
  strokeOutline(context, lineColor_,
                {{{8, 10}, {c + 8, 10}, {c + 8, h - 6}, {133, h - 6}, {133, 28}, {8, 28}},
                 {{a, 10}, {w - 8, 10}, {w - 8, 28}, {w - 131, 28}, {w - 131, h - 6}, {a, h - 6}}});
}

// ---- Landscape ----

double DnLevel2QuoteLandScapeView::levelHeight() { return screenWidth() == 320 ? 16 : 20; }
double DnLevel2QuoteLandScapeView::levelSeparate() { return screenWidth() == 320 ? 4 : 5; }
double DnLevel2QuoteLandScapeView::levelRowHeight() { return screenWidth() == 320 ? 20 : 25; }
// Level rows, counts, chart and outline all take their vertical position from this height, so the
// 40 extra points at 414 move them down together.
double DnLevel2QuoteLandScapeView::queueHeight() { return screenWidth() == 414 ? 90 : 50; }

DnLevel2QuoteLandScapeView::DnLevel2QuoteLandScapeView(CGRect frame) : UIView(frame) {
  setBackgroundColor(UIColor::clearColor());
}

void DnLevel2QuoteLandScapeView::didInit() {
  UIView::didInit();
  trendView_ = std::make_shared<DnTrendView>(CGRectZero);
  // Set before the chart is added, so it first appears without its volume part.
  trendView_->setShowVolume(false);
  addSubview(trendView_);
  for (auto* queue : {&bidQueueLabel_, &offerQueueLabel_}) {
    *queue = tavi::makeUI<UITextView>();
    (*queue)->setBackgroundColor(UIColor::clearColor());
    (*queue)->setTextContainerInset({0, 0, 0, 0});
    (*queue)->setEditable(false);
    (*queue)->setSelectable(false);
    (*queue)->setFont(UIFont::systemFontOfSize(14));
    addSubview(*queue);
  }
  bidNum_ = countLabel(NSTextAlignment::Left);
  offerNum_ = countLabel(NSTextAlignment::Right);
  addSubview(bidNum_);
  addSubview(offerNum_);
  makeLevelLabels(*this);
  // Gives the rows frames straight away from the initial width; layoutSubviews places them again
  // when the width is final.
  placeLevels(bounds().size.width);
}

void DnLevel2QuoteLandScapeView::placeLevels(double W) {
  const double Qh = queueHeight(), r = levelRowHeight(), lh = levelHeight(), g = levelSeparate();
  for (size_t i = 0; i < kLevels; ++i) {
    const long k = static_cast<long>(i);
    // Rows start 10 points under the queue height. With a queue height of 50 and a row height of
    // 25 they begin at 60, 85 and so on to 285.
    const double y = Qh + 10 + r * static_cast<double>(i);
    setFrameOfTag(*this, kOfferName + k, CGRectMake(20, y, 30, lh));
    setFrameOfTag(*this, kOfferPrice + k, CGRectMake(50, y, 42, lh));
    // With g = 5 the offer columns end at 5 + 92 + 43 = 140, where the chart begins; the bid names
    // start at W - 140, where it ends.
    setFrameOfTag(*this, kOfferVolume + k, CGRectMake(g + 92, y, 43, lh));
    setFrameOfTag(*this, kBidName + k, CGRectMake(W - 140, y, 30, lh));
    setFrameOfTag(*this, kBidPrice + k, CGRectMake(W - 110, y, 42, lh));
    setFrameOfTag(*this, kBidVolume + k, CGRectMake(W - 68 + g, y, 43, lh));
  }
}

std::shared_ptr<VTRealtimeViewModel> DnLevel2QuoteLandScapeView::realtime() const {
  std::lock_guard<std::mutex> guard(realtimeLock_);
  return realtime_;
}

void DnLevel2QuoteLandScapeView::setRealtime(std::shared_ptr<VTRealtimeViewModel> realtime) {
  {
    std::lock_guard<std::mutex> guard(realtimeLock_);
    realtime_ = std::move(realtime);
  }
  // Works as in the upright view: the lock is already released, and the block holds the view only
  // weakly.
  std::weak_ptr<DnLevel2QuoteLandScapeView> weak = sharedAs<DnLevel2QuoteLandScapeView>();
  tavi::dispatchMain([weak] {
    if (auto self = weak.lock()) self->updateOrderLevels();
  });
}

void DnLevel2QuoteLandScapeView::setTrendViewModel(std::shared_ptr<VTTrendViewModel> model) {
  trendViewModel_ = std::move(model);
  // The chart exists only after didInit, so a series cannot be set before that.
  trendView_->setTrendDataPack(trendViewModel_);
}

void DnLevel2QuoteLandScapeView::updateOrderLevels() {
  std::shared_ptr<VTRealtimeViewModel> model = realtime();
  if (!model) return;
  const std::vector<VTPriceVolumeItem> bids = model->getBuyPriceList();
  const std::vector<VTPriceVolumeItem> offers = model->getSellPriceList();
  const int32_t hand = model->getHand();
  // Joins the whole first-level queue, without the nine-entry limit of the upright view. Two
  // spaces follow each entry, the last one too; an empty side gives an empty string, which clears
  // the old text.
  auto queueText = [hand](const std::vector<VTPriceVolumeItem>& side) {
    std::string text;
    if (side.empty()) return text;
    for (int64_t entry : side.front().entrustQueue) text += dn_order_book::queueEntryText(entry, hand) + "  ";
    return text;
  };
  bidQueueLabel_->setText(queueText(bids));
  offerQueueLabel_->setText(queueText(offers));
  bidNum_->setText(dn_order_book::orderCountText(bids.empty() ? 0 : bids.front().entrustCount));
  offerNum_->setText(dn_order_book::orderCountText(offers.empty() ? 0 : offers.front().entrustCount));
  fillBothSides(*this, *model, bids, offers);
}

void DnLevel2QuoteLandScapeView::layoutSubviews() {
  UIView::layoutSubviews();
  const double W = bounds().size.width, H = bounds().size.height;
  const double Qh = queueHeight(), lh = levelHeight();
  // b sizes each half. For W = 568 it is 254: offer text spans 20 to 264 and bid text 304 to 548,
  // both ending at Qh + 10, where the first level row begins.
  const double b = (W - 60) / 2;
  offerQueueLabel_->setFrame(CGRectMake(20, 15, b - 10, Qh - 5));
  bidQueueLabel_->setFrame(CGRectMake(W - 10 - b, 15, b - 10, Qh - 5));
  // Right-aligned in 204 to 264 for W = 568, so the offer count ends flush with the queue text
  // above it; the bid count starts flush with its own at 304.
  offerNum_->setFrame(CGRectMake(b - 50, Qh + 15, 60, 10));
  bidNum_->setFrame(CGRectMake(W - 10 - b, Qh + 15, 60, 10));
  trendView_->setFrame(CGRectMake(140, Qh + 10 + lh, W - 280, H - Qh - 20));
  placeLevels(W);
  if (textColor_) {
    colourNames(*this, textColor_);
    for (auto* label : {&bidNum_, &offerNum_}) (*label)->setTextColor(*textColor_);
    bidQueueLabel_->setTextColor(*textColor_);
    offerQueueLabel_->setTextColor(*textColor_);
  }
}

void DnLevel2QuoteLandScapeView::drawRect(CGContext& context, CGRect rect) {
  const double w = rect.size.width;
  // The outline's bottom is the lower edge of the first level row, so the box holds queue, count
  // and first level. A queue height of 50 and a level height of 20 give 80.
  const double yb = levelHeight() + queueHeight() + 10;
  // This equals w / 2 - 10, and the right box starts at w / 2 + 10, which leaves 20 points between
  // them: 274 and 294 for w = 568.
  const double leftRight = (w - 60) / 2 + 20;
  strokeOutline(context, lineColor_,
                {{{10, 10}, {leftRight, 10}, {leftRight, yb}, {10, yb}},
                 {{w / 2 + 10, 10}, {w - 10, 10}, {w - 10, yb}, {w / 2 + 10, yb}}});
}
