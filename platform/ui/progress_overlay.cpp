/*
 * Lays a box with a text and an optional custom view over a host view and fades it in and out, at
 * once or through tasks on the main run loop. Every hide ends in fadeOut, which drops waiting
 * tasks, marks the overlay finished and leaves the final hiding to done. A generation counter,
 * raised by each show and each fade-out, lets the end of an old fade see that it has been
 * overtaken. The child views are made in didInit, which must run before the text, font, color or
 * custom view is touched.
 */
#include "platform/ui/progress_overlay.h"

#include <algorithm>

#include "platform/ui/label.h"

namespace tavi {

namespace {
// Used both inside the box, around its content, and outside it, towards the host's edges.
constexpr CGFloat kMargin = 20;
constexpr CGFloat kSpacing = 4;
}  // namespace

// Starts fully transparent, so an added overlay stays invisible until it is shown; the flexible
// size lets it follow its host.
ProgressOverlay::ProgressOverlay(CGRect frame) : UIView(frame) {
  setBackgroundColor(UIColor::clearColor());
  setOpaque(false);
  setAlpha(0);
  setAutoresizingMask(UIViewAutoresizingFlexibleWidth | UIViewAutoresizingFlexibleHeight);
}

// The waiting blocks hold the overlay weakly and could no longer reach it; this takes them off the
// run loop as well.
ProgressOverlay::~ProgressOverlay() { cancelScheduled(); }

void ProgressOverlay::didInit() {
  UIView::didInit();
  background_ = std::make_shared<UIView>(bounds());
  background_->setBackgroundColor(UIColor::clearColor());
  addSubview(background_);
  bezel_ = std::make_shared<UIView>(CGRectZero);
  // The grey a light blur shows over a light page, opaque: nothing blurs here, and a box one could see
  // through let a screen's text behind it read across the message.
  bezel_->setBackgroundColor(UIColor(0.88, 0.88, 0.88, 1));
  bezel_->layer().setCornerRadius(5);
  addSubview(bezel_);
  detailsLabel_ = std::make_shared<UILabel>(CGRectZero);
  detailsLabel_->setFont(UIFont::boldSystemFontOfSize(12));
  detailsLabel_->setTextColor(UIColor(0, 0, 0, 0.7));
  detailsLabel_->setTextAlignment(NSTextAlignment::Center);
  // 0 lines means no limit, so a long text wraps and the box grows in height.
  detailsLabel_->setNumberOfLines(0);
  bezel_->addSubview(detailsLabel_);
}

std::shared_ptr<ProgressOverlay> ProgressOverlay::showHUDAddedTo(const std::shared_ptr<UIView>& view, bool animated) {
  if (!view) return nullptr;
  auto overlay = makeUI<ProgressOverlay>(view->bounds());
  // The overlay was made for this one showing, so it leaves the host when its hide ends.
  overlay->setRemoveFromSuperViewOnHide(true);
  view->addSubview(overlay);
  overlay->showAnimated(animated);
  return overlay;
}

std::shared_ptr<ProgressOverlay> ProgressOverlay::HUDForView(const std::shared_ptr<UIView>& view) {
  if (!view) return nullptr;
  const auto& subviews = view->subviews();
  // Later subviews lie on top, so the search runs from the back of the list. An overlay that is
  // fading out is still a subview and is passed over.
  for (auto it = subviews.rbegin(); it != subviews.rend(); ++it) {
    auto overlay = std::dynamic_pointer_cast<ProgressOverlay>(*it);
    if (overlay && !overlay->isFinished()) return overlay;
  }
  return nullptr;
}

// With two overlays showing, a first call hides the upper one and a second call the lower one,
// even while the first is still fading.
bool ProgressOverlay::hideHUDForView(const std::shared_ptr<UIView>& view, bool animated) {
  auto overlay = HUDForView(view);
  if (!overlay) return false;
  overlay->setRemoveFromSuperViewOnHide(true);
  overlay->hideAnimated(animated);
  return true;
}

void ProgressOverlay::setMode(Mode mode) {
  mode_ = mode;
  setNeedsLayout();
}

// The old view leaves the box before the new one enters; null just clears it.
void ProgressOverlay::setCustomView(std::shared_ptr<UIView> view) {
  if (customView_) customView_->removeFromSuperview();
  customView_ = std::move(view);
  if (customView_) bezel_->addSubview(customView_);
  setNeedsLayout();
}

const std::string& ProgressOverlay::detailsText() const { return detailsLabel_->text(); }
void ProgressOverlay::setDetailsText(std::string text) {
  detailsLabel_->setText(std::move(text));
  // The box is sized from the text, so a new text or font needs a new layout, while a new color
  // does not.
  setNeedsLayout();
}
UIFont ProgressOverlay::detailsFont() const { return detailsLabel_->font(); }
void ProgressOverlay::setDetailsFont(UIFont font) {
  detailsLabel_->setFont(std::move(font));
  setNeedsLayout();
}
UIColor ProgressOverlay::detailsColor() const { return detailsLabel_->textColor(); }
void ProgressOverlay::setDetailsColor(UIColor color) { detailsLabel_->setTextColor(color); }

void ProgressOverlay::showAnimated(bool animated) {
  finished_ = false;
  // Overtakes a fade-out still running: if that one noted 5, the counter is now 6 and its
  // completion will not hide the overlay.
  ++generation_;
  setHidden(false);
  if (animated) {
    animateWithDuration(kFadeDuration, [this] { setAlpha(1); });
  } else {
    setAlpha(1);
  }
}

void ProgressOverlay::hideAnimated(bool animated) { hideAnimated(animated, 0); }

void ProgressOverlay::hideAnimated(bool animated, TimeInterval delay) {
  // At most one delayed hide waits at a time; a later call replaces the earlier one, even with a
  // longer delay.
  if (hideTask_) RunLoop::main().unschedule(hideTask_);
  hideTask_ = 0;
  if (delay <= 0) {
    fadeOut(animated);
    return;
  }
  std::weak_ptr<ProgressOverlay> weak = sharedAs<ProgressOverlay>();
  hideTask_ = RunLoop::main().scheduleAfter(delay, [weak, animated] {
    if (auto self = weak.lock()) {
      // This task is already running, so its id is cleared before fadeOut cancels whatever is
      // still waiting.
      self->hideTask_ = 0;
      self->fadeOut(animated);
    }
  });
}

// With a wait of 1 and a hide delay of 2, the fade-in starts at 1 second, the fade-out at 3, and
// the overlay is gone at about 3.3. A second call before the wait is over replaces the first.
void ProgressOverlay::showAfterDelay(TimeInterval wait, TimeInterval hideDelay) {
  if (showTask_) RunLoop::main().unschedule(showTask_);
  std::weak_ptr<ProgressOverlay> weak = sharedAs<ProgressOverlay>();
  showTask_ = RunLoop::main().scheduleAfter(wait, [weak, hideDelay] {
    if (auto self = weak.lock()) {
      self->showTask_ = 0;
      self->showAnimated(true);
      // Comes after the show, since a show clears the finished mark that a hide without delay sets
      // at once. It also replaces a delayed hide set earlier.
      self->hideAnimated(true, hideDelay);
    }
  });
}

// An id of 0 stands for "nothing waiting", so both are reset and a repeated call does nothing.
void ProgressOverlay::cancelScheduled() {
  if (hideTask_) RunLoop::main().unschedule(hideTask_);
  if (showTask_) RunLoop::main().unschedule(showTask_);
  hideTask_ = showTask_ = 0;
}

void ProgressOverlay::fadeOut(bool animated) {
  // A hide wins over a show still waiting to run: an overlay hidden early stays hidden.
  cancelScheduled();
  finished_ = true;
  // Raised before it is noted, so a second fade-out also overtakes the first and only the latest
  // one reaches done.
  uint64_t generation = ++generation_;
  if (!animated) {
    setAlpha(0);
    done();
    return;
  }
  std::weak_ptr<ProgressOverlay> weak = sharedAs<ProgressOverlay>();
  animateWithDuration(
      kFadeDuration, [this] { setAlpha(0); },
      [weak, generation](bool) {
        // The host may have let go of the overlay during the fade, in which case nothing is left
        // to do.
        auto self = weak.lock();
        // A show that came in between keeps the overlay.
        if (self && self->generation_ == generation) self->done();
      });
}

// Without the removal mark the overlay stays in its host, only hidden, and showAnimated can bring
// it back.
void ProgressOverlay::done() {
  setHidden(true);
  if (removeOnHide_) removeFromSuperview();
}

void ProgressOverlay::layoutSubviews() {
  UIView::layoutSubviews();
  background_->setFrame(bounds());
  // Four margins: two inside the box and two outside. In a host 320 wide the text gets up to 240
  // and the box up to 280, which leaves 20 on each side.
  CGFloat maxWidth = bounds().size.width - 4 * kMargin;
  CGSize custom = (mode_ == Mode::CustomView && customView_) ? customView_->bounds().size : CGSizeZero;
  if (customView_) customView_->setHidden(mode_ != Mode::CustomView);
  // An empty text takes no room; otherwise the large height lets the text wrap as far as it needs
  // within maxWidth.
  CGSize text = detailsLabel_->text().empty() ? CGSizeZero : detailsLabel_->sizeThatFits(CGSizeMake(maxWidth, 10000));
  CGFloat width = std::max(custom.width, text.width) + 2 * kMargin;
  // The spacing counts only when there is something on both sides of it.
  CGFloat gap = (custom.height > 0 && text.height > 0) ? kSpacing : 0;
  CGFloat height = custom.height + gap + text.height + 2 * kMargin;
  // For a 40 by 40 custom view and a text of 100 by 15, the box is 100 + 40 = 140 wide and 40 + 4
  // + 15 + 40 = 99 high, centred in the overlay.
  bezel_->setFrame(CGRectMake((bounds().size.width - width) / 2, (bounds().size.height - height) / 2, width, height));
  if (customView_) {
    customView_->setFrame(CGRectMake((width - custom.width) / 2, kMargin, custom.width, custom.height));
  }
  // In the same example the label starts at 20 + 40 + 4 = 64 and ends at 79, one margin above the
  // box's lower edge.
  detailsLabel_->setFrame(CGRectMake(kMargin, kMargin + custom.height + gap, width - 2 * kMargin, text.height));
}

std::string ProgressOverlay::debugDescription() const {
  return UIView::debugDescription() + " details=\"" + detailsText() + "\"" + (finished_ ? " finished" : "");
}

}  // namespace tavi
