/*
 * Builds and fills the two kinds of row in an inquiry's detail. A registered block lays out a
 * cell's subviews and leaves weak pointers to them in the cell, so the methods here lock a pointer
 * first and skip a view that is gone. A reply's record sets the texts, the key and the length; the
 * length then takes effect in layoutSubviews, where it decides the bubble's width. Taps change
 * nothing in the cell: they go to the delegate, and the cell offers update and animation methods
 * for showing the outcome. The ring chart redraws whenever its items are set.
 */
#include "discover/inquiries/zu_inquire_tips_cells.h"

#include <algorithm>
#include <cmath>
#include <nlohmann/json.hpp>

#include "app/nsstring_addition.h"
#include "quotekit/views/rise_fall_colors.h"
#include "discover/zu_discover_view_kit.h"
#include "platform/foundation/dispatch.h"
#include "platform/foundation/json.h"
#include "platform/foundation/text.h"
#include "platform/ui/button.h"
#include "platform/ui/drawing_context.h"
#include "platform/ui/image.h"
#include "platform/ui/image_view.h"
#include "platform/ui/image_view_web_cache.h"
#include "platform/ui/interface_builder.h"
#include "platform/ui/label.h"
#include "platform/ui/target_action.h"

using namespace discover_kit;

namespace {

using Json = nlohmann::ordered_json;

namespace zu_inquire_tips_cells {
constexpr CGFloat kCardInset = 10;
}  // namespace zu_inquire_tips_cells
// The name and time labels stand at the same 54. The registered layout and layoutSubviews both use
// this value, so the bubble keeps its left edge when its width is set.
constexpr CGFloat kBubbleLeft = 54;
constexpr CGFloat kShortestBubble = 52;

// The card both rows sit on: rounded, with a soft grey shadow outside its bounds.
std::shared_ptr<UIView> card(UITableViewCell& cell) {
  auto back = box(*cell.contentView(), CGRectMake(zu_inquire_tips_cells::kCardInset, 5,
                                                  screenWidth() - 2 * zu_inquire_tips_cells::kCardInset, 98));
  back->layer().setCornerRadius(5);
  back->layer().setShadowOpacity(0.5f);
  back->layer().setShadowColor(rgb(74, 74, 74));
  back->layer().setShadowRadius(5);
  back->layer().setShadowOffset(CGSizeMake(2, 2));
  back->layer().setMasksToBounds(false);
  return back;
}

// Only the middle stretches: the 10 points at each edge keep their size, so the bubble's corners
// hold their shape at whatever width. Gives null when the image is missing.
std::shared_ptr<UIImage> stretched(const char* name) {
  auto image = UIImage::imageNamed(name);
  return image ? image->resizableImageWithCapInsets(UIEdgeInsets{10, 10, 10, 10}, UIImageResizingMode::Stretch) : nullptr;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Ring chart

void ZURingChartView::setItems(std::vector<Item> items) {
  items_ = std::move(items);
  setNeedsDisplay();
}

// Starts at angle -π/2 and gives each positive value its share of the full turn, in the order of
// the items. Counts of 3, 1 and 0 make a total of 4: the first ends at -π/2 + 2π · 3/4 = π, the
// second runs from there to 3π/2, and the third draws nothing.
void ZURingChartView::drawRect(CGContext& context, CGRect rect) {
  double total = 0;
  for (const auto& item : items_) total += std::max(0.0, item.value);
  const CGFloat cx = rect.origin.x + rect.size.width / 2, cy = rect.origin.y + rect.size.height / 2;
  if (total <= 0) {
    // No opinion yet: an empty grey ring keeps the place.
    context.setFillColor(rgb(234, 234, 234));
    context.beginPath();
    context.addArc(cx, cy, outerRadius, 0, 2 * M_PI, true);
    context.addArc(cx, cy, innerRadius, 2 * M_PI, 0, false);
    context.closePath();
    // The even-odd rule leaves the hole open, since a point in it lies inside both circles.
    context.drawPath(CGPathDrawingMode::EOFill);
    return;
  }
  double start = -M_PI / 2;
  for (const auto& item : items_) {
    if (item.value <= 0) continue;
    const double end = start + 2 * M_PI * item.value / total;
    context.setFillColor(item.color);
    context.beginPath();
    context.addArc(cx, cy, outerRadius, start, end, true);
    context.addArc(cx, cy, innerRadius, end, start, false);
    context.closePath();
    context.drawPath(CGPathDrawingMode::Fill);
    start = end;
  }
}

// ---------------------------------------------------------------------------------------------
// Reply row

double ZUInquireTipsTableViewCell::durationOf(const Json& info) {
  // A missing length counts as 0 and so becomes 1; 75 becomes 60. layoutSubviews relies on this
  // range: above 60 the bubble would outgrow its longest form.
  const Json* seconds = tavi::jsonFind(info, "msg_content");
  return std::clamp(seconds ? tavi::doubleValue(*seconds) : 0.0, 1.0, 60.0);
}

// Overwrites what an earlier record left in a reused cell, selected states included.
// currentIndexPath and delegate do not come from the record and have to be set apart from it, as
// the taps report through them.
void ZUInquireTipsTableViewCell::displayCellWithInfo(const Json& info, int64_t trackStatus) {
  if (auto portrait = portraitImageView.lock()) {
    tavi::setImageWithURL(portrait, tavi::stringValue(info, "user_avastar"), UIImage::imageNamed("icon_avatar_default"));
  }
  if (auto l = nameLabel.lock()) l->setText(tavi::stringValue(info, "nick_name"));
  if (auto l = timeLabel.lock()) {
    l->setText(NSStringAddition::timeStringWithTime(tavi::doubleValue(info, "reply_time"), "HH:mm"));
  }
  updateCountLabelsVoteCount(tavi::stringValue(info, "upvote_count"), tavi::stringValue(info, "eavesdrop_count"));
  duration_ = durationOf(info);
  if (auto l = durationLabel.lock()) l->setText(tavi::format("%.0f\"", duration_));
  ossid = tavi::stringValue(info, "msg_key");
  if (auto bubble = bubbleButton.lock()) {
    bubble->setBackgroundImage(stretched("bubble"), UIControlStateNormal);
    bubble->setBackgroundImage(stretched("bubbleSel"), UIControlStateSelected);
    bubble->setSelected(tavi::integerValue(info, "reply_eavesdrop") == 1);
  }
  if (auto good = goodButton.lock()) {
    // Outside the voting period both states get the same grey image, so a vote given earlier no
    // longer shows on the button, though isSelected still reports it.
    const bool voting = trackStatus == 3;
    good->setImage(UIImage::imageNamed(voting ? "good" : "goodGray"), UIControlStateNormal);
    good->setImage(UIImage::imageNamed(voting ? "goodSel" : "goodGray"), UIControlStateSelected);
    good->setSelected(tavi::integerValue(info, "reply_upvoted") == 1);
  }
  // The bubble's width depends on duration_, so a new record needs a new layout even when the cell
  // keeps its size.
  setNeedsLayout();
}

void ZUInquireTipsTableViewCell::layoutSubviews() {
  UITableViewCell::layoutSubviews();
  auto back = shadowBackView.lock();
  auto bubble = bubbleButton.lock();
  if (!back || !bubble) return;
  // A 60 s reply has the longest bubble, a 1 s reply (nearly) the shortest.
  const CGFloat full = back->bounds().size.width - kBubbleLeft - bubbleBaseRightMargin;
  // The margin grows from its base by the part missing to 60 s, spread over the difference between
  // the longest and the shortest bubble. In a card 355 wide with a base margin of 50, full is 251:
  // 60 s gives a width of 251, 30 s a margin of 149.5 and a width of 151.5, and 1 s a width of
  // about 55.3.
  bubbleBtnRightMarginConstraint = bubbleBaseRightMargin + (1 - duration_ / 60) * (full - kShortestBubble);
  const CGRect frame = bubble->frame();
  const CGFloat width = back->bounds().size.width - kBubbleLeft - bubbleBtnRightMarginConstraint;
  bubble->setFrame(CGRectMake(kBubbleLeft, frame.origin.y, width, frame.size.height));
  if (auto l = durationLabel.lock()) {
    const CGRect d = l->frame();
    l->setFrame(CGRectMake(kBubbleLeft + width + 6, d.origin.y, d.size.width, d.size.height));
  }
}

void ZUInquireTipsTableViewCell::updateCountLabelsVoteCount(const std::string& voteCount, const std::string& eavesdropCount) {
  if (auto l = goodCountLabel.lock()) l->setText(voteCount);
  if (auto l = earCountLabel.lock()) l->setText(eavesdropCount);
}

void ZUInquireTipsTableViewCell::updateBubbleStatus() {
  if (auto bubble = bubbleButton.lock()) bubble->setSelected(true);
}

void ZUInquireTipsTableViewCell::updateVoteWithStatus(bool upvoted) {
  if (auto good = goodButton.lock()) good->setSelected(upvoted);
}

// Advances the run number even when no waves play, so a stop still pending from
// animationWithDuration finds a different number and does nothing.
void ZUInquireTipsTableViewCell::stopAnimation() {
  ++animation_;
  if (auto waves = animationImageView.lock(); waves && waves->isAnimating()) waves->stopAnimating();
}

void ZUInquireTipsTableViewCell::animationWithDuration(double seconds) {
  auto waves = animationImageView.lock();
  if (!waves) return;
  if (waves->isAnimating()) return stopAnimation();
  std::vector<std::shared_ptr<UIImage>> frames;
  for (int i = 0; i < kAnimationFrames; ++i) {
    // The number is appended without padding: a0000 to a0009, then a00010 to a00030. A missing
    // image is left out, which shortens the sequence but not the duration set for the loop.
    if (auto image = UIImage::imageNamed("a000" + std::to_string(i))) frames.push_back(image);
  }
  waves->setAnimationImages(frames);
  waves->setAnimationDuration(kAnimationLoop);
  waves->startAnimating();
  // Only this run's end stops the waves: a pause and a new play in between start a run of their own.
  const uint64_t run = ++animation_;
  std::weak_ptr<ZUInquireTipsTableViewCell> weak = sharedAs<ZUInquireTipsTableViewCell>();
  // The first play is run 1, a pause makes the count 2 and a new play is run 3; when the first
  // play's time is up, its block holds 1, not 3, and leaves the waves alone. The weak pointer lets
  // the cell go before then.
  tavi::dispatchAfter(seconds, [weak, run] {
    auto self = weak.lock();
    if (self && self->animation_ == run) self->stopAnimation();
  });
}

void ZUInquireTipsTableViewCell::bubbleTapped() {
  if (auto d = delegate.lock()) d->tipsTableViewCellPlaySoundAtURL(*this, ossid, currentIndexPath);
}

void ZUInquireTipsTableViewCell::goodTapped() {
  auto good = goodButton.lock();
  // Passes the state from before the tap and does not flip it: updateVoteWithStatus sets the new
  // one. With the button gone it passes false.
  if (auto d = delegate.lock()) d->tipsTableViewCellEavesdropDidtappedAtIndexPath(*this, currentIndexPath, good && good->isSelected());
}

// ---------------------------------------------------------------------------------------------
// Summary row

void ZUInquireOtherTipsTableViewCell::dispalyCellWithInfo(const Json* info) {
  if (!info) return;
  if (auto l = goodCountLabel.lock()) l->setText("看好:" + tavi::stringValue(*info, "up_count"));
  if (auto l = badCountLabel.lock()) l->setText("看衰:" + tavi::stringValue(*info, "down_count"));
  if (auto l = normalCountLabel.lock()) l->setText("无感:" + tavi::stringValue(*info, "normal_count"));
  if (auto chart = chartView.lock()) {
    chart->innerRadius = 30;
    chart->outerRadius = 41;
    // The order and colours must match the dots and labels made in registerZUInquireTipsNibs,
    // which act as the chart's legend; the three colours are written out in both places.
    chart->setItems({{tavi::doubleValue(*info, "up_count"), tavi::kInquiryRiseColor},
                     {tavi::doubleValue(*info, "down_count"), tavi::kFallColor},
                     {tavi::doubleValue(*info, "normal_count"), rgb(245, 166, 35)}});
  }
}

// ---------------------------------------------------------------------------------------------
// Interface files

void registerZUInquireTipsNibs() {
  tavi::InterfaceBuilder::registerNib("ZUInquireTipsTableViewCell", [](const std::shared_ptr<UIResponder>&) {
    auto cell = makeCell<ZUInquireTipsTableViewCell>("tips cell", 108);
    cell->setSelectionStyle(UITableViewCellSelectionStyle::None);
    cell->setBackgroundColor(rgb(234, 234, 234));
    cell->contentView()->setBackgroundColor(rgb(234, 234, 234));
    auto back = card(*cell);
    const CGFloat w = back->bounds().size.width;
    auto portrait = imageView(*back, CGRectMake(10, 10, 34, 34));
    portrait->layer().setCornerRadius(17);
    portrait->setClipsToBounds(true);
    auto name = label(*back, CGRectMake(54, 10, w - 180, 18), 14, kDark);
    auto time = label(*back, CGRectMake(54, 29, 80, 15), 11, kGrey);
    // The right-hand group is measured from the card's right edge: button, count, ear and count
    // start 112, 86, 54 and 36 points from it. The flexible left margin keeps those distances when
    // the card's width changes.
    auto good = imageButton(*back, CGRectMake(w - 112, 10, 24, 24), "good");
    good->setAutoresizingMask(UIViewAutoresizingFlexibleLeftMargin);
    auto goodCount = label(*back, CGRectMake(w - 86, 14, 30, 16), 12, kGrey);
    goodCount->setAutoresizingMask(UIViewAutoresizingFlexibleLeftMargin);
    auto ear = imageView(*back, CGRectMake(w - 54, 14, 16, 16));
    ear->setBackgroundColor(std::nullopt);
    ear->setImage(UIImage::imageNamed("icon_seeImageView"));
    ear->setAutoresizingMask(UIViewAutoresizingFlexibleLeftMargin);
    auto earCount = label(*back, CGRectMake(w - 36, 14, 30, 16), 12, kGrey);
    earCount->setAutoresizingMask(UIViewAutoresizingFlexibleLeftMargin);
    // Leaves the same 50 points on the right as bubbleBaseRightMargin below; layoutSubviews later
    // changes the width and keeps this y and height.
    auto bubble = tavi::makeUI<UIButton>(CGRectMake(kBubbleLeft, 54, w - kBubbleLeft - 50, 34));
    back->addSubview(bubble);
    // Over the bubble's left end (the bubble grows to the right), letting taps through to it.
    auto waves = tavi::makeUI<UIImageView>(CGRectMake(kBubbleLeft + 10, 61, 20, 20));
    waves->setImage(UIImage::imageNamed("a0002"));
    waves->setUserInteractionEnabled(false);
    back->addSubview(waves);
    auto duration = label(*back, CGRectMake(w - 44, 63, 40, 16), 12, kGrey);
    cell->shadowBackView = back;
    cell->portraitImageView = portrait;
    cell->nameLabel = name;
    cell->timeLabel = time;
    cell->goodButton = good;
    cell->goodCountLabel = goodCount;
    cell->earCountLabel = earCount;
    cell->bubbleButton = bubble;
    cell->animationImageView = waves;
    cell->durationLabel = duration;
    cell->bubbleBaseRightMargin = 50;
    bubble->addTarget(tavi::bindAction(cell, &ZUInquireTipsTableViewCell::bubbleTapped), UIControlEventTouchUpInside);
    good->addTarget(tavi::bindAction(cell, &ZUInquireTipsTableViewCell::goodTapped), UIControlEventTouchUpInside);
    return std::vector<std::shared_ptr<tavi::Object>>{cell};
  });

  tavi::InterfaceBuilder::registerNib("ZUInquireOtherTipsTableViewCell", [](const std::shared_ptr<UIResponder>&) {
    auto cell = makeCell<ZUInquireOtherTipsTableViewCell>("other tips cell", 108);
    cell->setSelectionStyle(UITableViewCellSelectionStyle::None);
    cell->setBackgroundColor(rgb(234, 234, 234));
    cell->contentView()->setBackgroundColor(rgb(234, 234, 234));
    auto back = card(*cell);
    auto chart = tavi::makeUI<ZURingChartView>(CGRectMake(14, 4, 90, 90));
    back->addSubview(chart);
    const UIColor colours[] = {tavi::kInquiryRiseColor, tavi::kFallColor, rgb(245, 166, 35)};
    std::vector<std::shared_ptr<UILabel>> labels;
    for (int i = 0; i < 3; ++i) {
      // Dot and text share a centre line: for the first, 22 + 4 and 17 + 9 both give 26, and each
      // further row is 22 lower.
      auto dot = box(*back, CGRectMake(130, 22 + i * 22, 8, 8));
      dot->setAutoresizingMask(0);
      dot->setBackgroundColor(colours[i]);
      dot->layer().setCornerRadius(4);
      labels.push_back(label(*back, CGRectMake(146, 17 + i * 22, 120, 18), 13, kDark));
    }
    cell->shadowBackView = back;
    cell->chartView = chart;
    cell->goodCountLabel = labels[0];
    cell->badCountLabel = labels[1];
    cell->normalCountLabel = labels[2];
    return std::vector<std::shared_ptr<tavi::Object>>{cell};
  });
}
