/*
 * Chooses which image the view shows at a given moment and where it lands in the bounds. Starting
 * an animation only records the monotonic clock; the frame is worked out afresh from the elapsed
 * time on each call, so no frame counter is kept. displayedImage puts a running frame ahead of the
 * highlighted image and that ahead of the plain one, and both drawing and the debug text go
 * through it. Sizing looks at the plain image alone, so neither frames nor highlighting change the
 * layout.
 */
#include "platform/ui/image_view.h"

#include <algorithm>
#include <cmath>

#include "platform/foundation/clock.h"
#include "platform/ui/drawing_context.h"

UIImageView::UIImageView(CGRect frame) : UIView(frame) {
  setUserInteractionEnabled(false);
  setOpaque(false);
}

// The delegated constructor reads the size before the body moves `image` away. A null image gives
// an empty frame at the origin.
UIImageView::UIImageView(std::shared_ptr<UIImage> image)
    : UIImageView(CGRect{CGPointZero, image ? image->size() : CGSizeZero}) {
  image_ = std::move(image);
}

void UIImageView::setImage(std::shared_ptr<UIImage> image) {
  // Compares pointers, not pixels: setting the same object again costs neither a redraw nor a new
  // layout.
  if (image == image_) return;
  image_ = std::move(image);
  setNeedsDisplay();
  invalidateIntrinsicContentSize();
}

double UIImageView::effectiveDuration() const {
  // Zero and negative durations both fall through to the default: 15 images then last 0.5 s.
  if (animationDuration_ > 0) return animationDuration_;
  return static_cast<double>(animationImages_.size()) / 30.0;
}

void UIImageView::startAnimating() {
  if (animationImages_.empty()) return;
  animating_ = true;
  animationStart_ = tavi::Clock::current().monotonic();
  setNeedsDisplay();
}

void UIImageView::stopAnimating() {
  animating_ = false;
  setNeedsDisplay();
}

bool UIImageView::isAnimating() const {
  if (!animating_ || animationImages_.empty()) return false;
  if (animationRepeatCount_ <= 0) return true;
  double elapsed = tavi::Clock::current().monotonic() - animationStart_;
  // With a cycle of 0.5 s and a count of 3 this holds while elapsed is below 1.5. animating_ stays
  // set after that; the end is only worked out here.
  return elapsed < effectiveDuration() * animationRepeatCount_;
}

int UIImageView::currentAnimationFrame() const {
  if (!isAnimating()) return -1;
  double cycle = effectiveDuration();
  if (cycle <= 0) return 0;
  double elapsed = tavi::Clock::current().monotonic() - animationStart_;
  // Eight frames in 0.5 s, asked at 0.7 s: within is 0.2, and 0.2 / 0.5 × 8 = 3.2 gives frame 3.
  double within = std::fmod(elapsed, cycle);
  size_t n = animationImages_.size();
  // A small epsilon keeps a frame boundary reached exactly (0.0625 × 8 = 0.5) on the later frame.
  auto index = static_cast<size_t>(std::floor(within / cycle * static_cast<double>(n) + 1e-9));
  // The epsilon can lift a value just under n to n itself, one past the last image.
  return static_cast<int>(std::min(index, n - 1));
}

std::shared_ptr<UIImage> UIImageView::displayedImage() const {
  int frame = currentAnimationFrame();
  if (frame >= 0) return animationImages_[static_cast<size_t>(frame)];
  if (highlighted_ && highlightedImage_) return highlightedImage_;
  return image_;
}

CGSize UIImageView::sizeThatFits(CGSize) const { return image_ ? image_->size() : CGSizeZero; }

CGSize UIImageView::intrinsicContentSize() const {
  if (!image_) return {UIViewNoIntrinsicMetric, UIViewNoIntrinsicMetric};
  return image_->size();
}

CGRect UIImageView::imageRectForBounds(CGRect b, CGSize s) const {
  // An empty image size would divide by zero below.
  if (s.width <= 0 || s.height <= 0) return b;
  CGFloat sx = b.size.width / s.width, sy = b.size.height / s.height;
  auto centred = [&](CGSize size) {
    return CGRect{{b.origin.x + (b.size.width - size.width) / 2, b.origin.y + (b.size.height - size.height) / 2}, size};
  };
  switch (contentMode()) {
    case UIViewContentMode::ScaleToFill:
    case UIViewContentMode::Redraw: return b;
    case UIViewContentMode::ScaleAspectFit: {
      // A 100×50 image in 44×44 bounds has sx 0.44 and sy 0.88. Fit takes 0.44: 44×22, placed 11
      // down. Fill takes 0.88: 88×44, starting 22 left of the bounds.
      CGFloat k = std::min(sx, sy);
      return centred({s.width * k, s.height * k});
    }
    case UIViewContentMode::ScaleAspectFill: {
      CGFloat k = std::max(sx, sy);
      return centred({s.width * k, s.height * k});
    }
    case UIViewContentMode::Center: return centred(s);
    case UIViewContentMode::Top: return {{b.origin.x + (b.size.width - s.width) / 2, b.origin.y}, s};
    case UIViewContentMode::Bottom: return {{b.origin.x + (b.size.width - s.width) / 2, CGRectGetMaxY(b) - s.height}, s};
    case UIViewContentMode::Left: return {{b.origin.x, b.origin.y + (b.size.height - s.height) / 2}, s};
    case UIViewContentMode::Right: return {{CGRectGetMaxX(b) - s.width, b.origin.y + (b.size.height - s.height) / 2}, s};
    case UIViewContentMode::TopLeft: return {b.origin, s};
    case UIViewContentMode::TopRight: return {{CGRectGetMaxX(b) - s.width, b.origin.y}, s};
    case UIViewContentMode::BottomLeft: return {{b.origin.x, CGRectGetMaxY(b) - s.height}, s};
    case UIViewContentMode::BottomRight: return {{CGRectGetMaxX(b) - s.width, CGRectGetMaxY(b) - s.height}, s};
  }
  return b;
}

void UIImageView::drawRect(CGContext& context, CGRect) {
  auto image = displayedImage();
  if (!image) return;
  CGRect b = bounds();
  // An image with cap insets covers the whole bounds, whatever the content mode.
  CGRect target = (image->capInsets() == UIEdgeInsetsZero) ? imageRectForBounds(b, image->size()) : b;
  context.drawImage(*image, target);
}

std::string UIImageView::debugDescription() const {
  auto image = displayedImage();
  std::string text = UIView::debugDescription();
  if (image) text += " image=" + (image->name().empty() ? std::string("(unnamed)") : image->name());
  return text;
}
