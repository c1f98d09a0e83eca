// UIImageView: shows an image (or its highlighted image) by content mode, and plays frame
// animations on the clock: with n frames over `animationDuration`, frame i shows from
// start + i·d/n; a repeat count of 0 repeats until stopped, otherwise the animation stops after
// that many cycles.
#pragma once

#include <memory>
#include <vector>

#include "platform/ui/image.h"
#include "platform/ui/view.h"

class UIImageView : public UIView {
 public:
  UIImageView() : UIImageView(CGRectZero) {}
  explicit UIImageView(CGRect frame);
  // The frame takes the image's size.
  explicit UIImageView(std::shared_ptr<UIImage> image);

  std::shared_ptr<UIImage> image() const { return image_; }
  void setImage(std::shared_ptr<UIImage> image);
  std::shared_ptr<UIImage> highlightedImage() const { return highlightedImage_; }
  void setHighlightedImage(std::shared_ptr<UIImage> image) { highlightedImage_ = std::move(image); setNeedsDisplay(); }
  bool isHighlighted() const { return highlighted_; }
  void setHighlighted(bool highlighted) { highlighted_ = highlighted; setNeedsDisplay(); }

  const std::vector<std::shared_ptr<UIImage>>& animationImages() const { return animationImages_; }
  void setAnimationImages(std::vector<std::shared_ptr<UIImage>> images) { animationImages_ = std::move(images); }
  // 0 means one thirtieth of a second per frame.
  double animationDuration() const { return animationDuration_; }
  void setAnimationDuration(double seconds) { animationDuration_ = seconds; }
  int animationRepeatCount() const { return animationRepeatCount_; }
  void setAnimationRepeatCount(int count) { animationRepeatCount_ = count; }
  void startAnimating();
  void stopAnimating();
  bool isAnimating() const;
  // The frame on screen now; -1 when no frame animation runs.
  int currentAnimationFrame() const;
  // What is on screen now: the current frame, else the (highlighted) image.
  std::shared_ptr<UIImage> displayedImage() const;

  CGSize sizeThatFits(CGSize size) const override;
  CGSize intrinsicContentSize() const override;
  void drawRect(CGContext& context, CGRect rect) override;
  bool drawsContent() const override { return true; }
  std::string debugDescription() const override;

  // Where the image lands in the bounds for the content mode.
  CGRect imageRectForBounds(CGRect bounds, CGSize imageSize) const;

 private:
  double effectiveDuration() const;
  std::shared_ptr<UIImage> image_;
  std::shared_ptr<UIImage> highlightedImage_;
  std::vector<std::shared_ptr<UIImage>> animationImages_;
  double animationDuration_ = 0;
  int animationRepeatCount_ = 0;
  bool highlighted_ = false;
  bool animating_ = false;
  double animationStart_ = 0;
};

using UIImageViewPtr = std::shared_ptr<UIImageView>;
