/*
 * Builds the drag panel and turns a pan on its handle into a yes or no for the delegate. Both
 * factories end in subviewConfig, which makes the handle and labels and binds the pan to
 * panGestureHandler. While the finger moves, the handler shifts the handle and lights a label; on
 * release it sends both back and reports the side. Positions are measured in the track's
 * coordinates, and the last one is kept between calls to decide the release.
 */
#include "match/zu_operation_view.h"

#include <cmath>

#include "match/zu_match_common.h"
#include "platform/ui/gesture.h"
#include "platform/ui/image.h"
#include "platform/ui/image_view.h"
#include "platform/ui/label.h"

namespace {
constexpr double kIdleLabelAlpha = 0.1;
}  // namespace

std::shared_ptr<ZUOperationView> ZUOperationView::createWithTrack(CGRect frame) {
  // The set-up runs after construction because subviewConfig calls shared_from_this, which needs a
  // shared owner.
  auto panel = tavi::makeUI<ZUOperationView>(frame);
  panel->viewConfig();
  return panel;
}

std::shared_ptr<ZUOperationView> ZUOperationView::create(CGRect frame) {
  auto panel = tavi::makeUI<ZUOperationView>(frame);
  panel->subviewConfig();
  return panel;
}

void ZUOperationView::viewConfig() {
  const CGFloat w = bounds().size.width, h = bounds().size.height;
  auto track = tavi::makeUI<UIView>(CGRectMake(60, 10, w - 120, h - 20));
  track->setBackgroundColor(UIColor(1, 1, 1, 0.5));
  track->setClipsToBounds(true);
  track->layer().setCornerRadius((h - 20) / 2);
  // The track goes in before the handle and labels: the pan handler takes the first subview as the
  // track, and later subviews are drawn on top.
  addSubview(track);
  subviewConfig();
}

void ZUOperationView::subviewConfig() {
  const CGFloat w = bounds().size.width, h = bounds().size.height;
  handle = tavi::makeUI<UIImageView>(CGRectMake(0, 10, h - 20, h - 20));
  handle->setImage(UIImage::imageNamed("operation"));
  handle->setCenter(CGPointMake(w / 2, h / 2));
  // Image views ignore touches by default in UIKit, and then the pan would not start.
  handle->setUserInteractionEnabled(true);
  auto self = std::static_pointer_cast<ZUOperationView>(shared_from_this());
  handle->addGestureRecognizer(std::make_shared<UIPanGestureRecognizer>(tavi::bindAction(self, &ZUOperationView::panGestureHandler)));
  auto makeLabel = [](CGRect frame, const char* text) {
    auto label = zumatch::label(frame, zumatch::pingFang(12), UIColor::whiteColor(), 1);
    label->setText(text);
    label->setAlpha(kIdleLabelAlpha);
    return label;
  };
  leftLabel = makeLabel(CGRectMake(10, 20, 45, 30), "无视");
  // On a panel 375 wide the labels span 10 to 55 and 325 to 370, clear of the track at 60 to 315.
  rightLabel = makeLabel(CGRectMake(w - 50, 20, 45, 30), "Match");
  addSubview(handle);
  addSubview(leftLabel);
  addSubview(rightLabel);
}

void ZUOperationView::updateLabelAlphaWithOffset(CGFloat offset, CGFloat length) {
  const CGFloat m = length / 2;
  // A track without width has no middle to measure from, and the division below would be by zero.
  if (m <= 0) return;
  const CGFloat a = std::fabs(offset - m) / m;
  if (offset < m) leftLabel->setAlpha(a);
  if (offset > m) rightLabel->setAlpha(a);
}

void ZUOperationView::reSetLabelAlpha() {
  leftLabel->setAlpha(kIdleLabelAlpha);
  rightLabel->setAlpha(kIdleLabelAlpha);
}

void ZUOperationView::panGestureHandler(UIGestureRecognizer* recognizer) {
  if (!recognizer || subviews().empty()) return;
  auto track = subviews().front();
  // Once lifted the touch has left the recogniser: the release is where it was last seen.
  const bool ended = recognizer->state() == UIGestureRecognizerState::Ended;
  const CGFloat x = ended ? lastTrackX_ : recognizer->locationInView(track.get()).x;
  // Stored before the range check below, so a finger released beyond the handle's travel still
  // counts for its side.
  lastTrackX_ = x;
  const CGFloat half = handle->bounds().size.width / 2;
  const CGFloat length = track->bounds().size.width;
  auto self = std::static_pointer_cast<ZUOperationView>(shared_from_this());
  switch (recognizer->state()) {
    case UIGestureRecognizerState::Began:
      // The place the handle springs back to on release.
      originCenter = handle->center();
      break;
    case UIGestureRecognizerState::Changed:
      // Keeps the handle's edges inside the track: with a length of 255 and a half width of 25, x
      // may run from 25 to 230.
      if (x < half || x > length - half) break;
      UIView::animateWithDuration(0.1, [self, track, x, length] {
        self->updateLabelAlphaWithOffset(x, length);
        // Only the x is converted, as 230 in a track starting at 60 becomes 290 in the panel; the
        // handle keeps its height.
        const CGPoint inPanel = track->convertPointToView(CGPointMake(x, 0), self.get());
        self->handle->setCenter(CGPointMake(inPanel.x, self->handle->center().y));
      });
      break;
    case UIGestureRecognizerState::Ended: {
      UIView::animateWithDuration(0.2, [self] {
        self->handle->setCenter(self->originCenter);
        self->reSetLabelAlpha();
      });
      auto d = delegate.lock();
      // Told as soon as the animation is started, and not at all if the delegate is gone.
      if (d && x != length / 2) d->operationviewResult(x > length / 2);
      break;
    }
    default:
      break;
  }
}
