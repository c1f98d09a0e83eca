// Small controls: switch, segmented control, page control, activity indicator, progress bar.
// A touch that ends inside changes the value and sends value-changed; setting the value in code
// sends nothing (as on the home platform).
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/ui/control.h"
#include "platform/ui/font.h"
#include "platform/ui/image.h"

class UISwitch : public UIControl {
 public:
  static constexpr CGSize kSize{51, 31};
  UISwitch() : UISwitch(CGRectZero) {}
  // The size is always kSize; the origin is kept.
  explicit UISwitch(CGRect frame);
  bool isOn() const { return on_; }
  bool tapIsDefaultAction() const override { return true; }
  void setOn(bool on, bool animated = false);
  std::optional<UIColor> onTintColor() const { return onTint_; }
  void setOnTintColor(std::optional<UIColor> color) { onTint_ = color; setNeedsDisplay(); }
  std::optional<UIColor> thumbTintColor() const { return thumbTint_; }
  void setThumbTintColor(std::optional<UIColor> color) { thumbTint_ = color; setNeedsDisplay(); }
  void setFrame(CGRect frame) override;
  CGSize sizeThatFits(CGSize) const override { return kSize; }
  CGSize intrinsicContentSize() const override { return kSize; }
  void touchesEnded(const UITouchSet& touches, UIEvent* event) override;
  std::string debugDescription() const override;
  // The rounded track (the on tint when on; white inside a light grey rim when off) and the white
  // thumb at the end the switch is set to.
  void drawRect(CGContext& context, CGRect rect) override;
  bool drawsContent() const override { return true; }

 private:
  bool on_ = false;
  std::optional<UIColor> onTint_;
  std::optional<UIColor> thumbTint_;
};

class UISegmentedControl : public UIControl {
 public:
  static constexpr long kNoSegment = -1;
  UISegmentedControl() : UISegmentedControl(std::vector<std::string>{}) {}
  explicit UISegmentedControl(std::vector<std::string> titles);

  size_t numberOfSegments() const { return segments_.size(); }
  bool tapIsDefaultAction() const override { return true; }
  long selectedSegmentIndex() const { return selected_; }
  // kNoSegment clears the selection; out of range is ignored.
  void setSelectedSegmentIndex(long index);
  std::string titleForSegmentAtIndex(size_t index) const;
  void setTitle(std::string title, size_t index);
  void setImage(std::shared_ptr<UIImage> image, size_t index);
  bool isMomentary() const { return momentary_; }
  void setMomentary(bool momentary) { momentary_ = momentary; setNeedsDisplay(); }
  // Title colour and font per state (normal, selected).
  void setTitleColor(std::optional<UIColor> color, UIControlState state);
  std::optional<UIColor> titleColor(UIControlState state) const;
  void setTitleFont(std::optional<UIFont> font, UIControlState state);
  std::optional<UIFont> titleFont(UIControlState state) const;
  // The segment under a point of the control (equal widths); -1 outside.
  long segmentAtPoint(CGPoint point) const;

  CGSize sizeThatFits(CGSize size) const override;
  void touchesEnded(const UITouchSet& touches, UIEvent* event) override;
  std::string debugDescription() const override;
  // Equal segments in a rounded outline of the tint colour with dividers between them; the
  // selected one (none while momentary) filled with the tint. Titles are centred, in the state's
  // colour and font (unset: the tint, white on the selected segment, 13 points); a segment with an
  // image shows the image instead. Disabled segments are faded, and so is the whole control when
  // it is disabled.
  void drawRect(CGContext& context, CGRect rect) override;
  bool drawsContent() const override { return true; }

 private:
  struct Segment {
    std::string title;
    std::shared_ptr<UIImage> image;
    bool enabled = true;
  };
  std::vector<Segment> segments_;
  long selected_ = kNoSegment;
  bool momentary_ = false;
  std::optional<UIColor> normalColor_, selectedColor_;
  std::optional<UIFont> normalFont_, selectedFont_;
};

class UIPageControl : public UIControl {
 public:
  using UIControl::UIControl;
  bool tapIsDefaultAction() const override { return true; }
  long numberOfPages() const { return pages_; }
  void setNumberOfPages(long pages);
  long currentPage() const { return current_; }
  // Clamped to 0 … numberOfPages − 1.
  void setCurrentPage(long page);
  bool hidesForSinglePage() const { return hidesForSinglePage_; }
  void setHidesForSinglePage(bool hides) { hidesForSinglePage_ = hides; updateHidden(); }
  std::optional<UIColor> pageIndicatorTintColor() const { return tint_; }
  void setPageIndicatorTintColor(std::optional<UIColor> color) { tint_ = color; setNeedsDisplay(); }
  std::optional<UIColor> currentPageIndicatorTintColor() const { return currentTint_; }
  void setCurrentPageIndicatorTintColor(std::optional<UIColor> color) { currentTint_ = color; setNeedsDisplay(); }
  CGSize sizeForNumberOfPages(long pages) const;
  // A tap left of the current dot goes back a page, right of it forward (value changed).
  void touchesEnded(const UITouchSet& touches, UIEvent* event) override;
  std::string debugDescription() const override;
  // A row of dots 7 points wide, 16 apart, centred: the current page's in its tint (white when
  // unset), the others in theirs (translucent white when unset).
  void drawRect(CGContext& context, CGRect rect) override;
  bool drawsContent() const override { return true; }

 private:
  void updateHidden();
  long pages_ = 0;
  long current_ = 0;
  bool hidesForSinglePage_ = false;
  std::optional<UIColor> tint_, currentTint_;
};

enum class UIActivityIndicatorViewStyle { WhiteLarge, White, Gray };

// Spinning indicator. With hidesWhenStopped (the default) it is hidden while stopped.
class UIActivityIndicatorView : public UIView {
 public:
  explicit UIActivityIndicatorView(UIActivityIndicatorViewStyle style = UIActivityIndicatorViewStyle::White);
  UIActivityIndicatorViewStyle activityIndicatorViewStyle() const { return style_; }
  std::optional<UIColor> color() const { return color_; }
  void setColor(std::optional<UIColor> color) { color_ = color; setNeedsDisplay(); }
  bool hidesWhenStopped() const { return hidesWhenStopped_; }
  void setHidesWhenStopped(bool hides);
  void startAnimating();
  void stopAnimating();
  bool isAnimating() const { return animating_; }
  CGSize sizeThatFits(CGSize) const override;
  CGSize intrinsicContentSize() const override { return sizeThatFits({}); }
  std::string debugDescription() const override;
  // Twelve spokes around the centre fading from the top one round, in the colour (unset: grey for
  // the grey style, else white); thicker for the large style.
  void drawRect(CGContext& context, CGRect rect) override;
  bool drawsContent() const override { return true; }

 private:
  UIActivityIndicatorViewStyle style_;
  std::optional<UIColor> color_;
  bool hidesWhenStopped_ = true;
  bool animating_ = false;
};

enum class UIProgressViewStyle { Default, Bar };

class UIProgressView : public UIView {
 public:
  explicit UIProgressView(UIProgressViewStyle style = UIProgressViewStyle::Default);
  float progress() const { return progress_; }
  // Clamped to 0 … 1.
  void setProgress(float progress, bool animated = false);
  std::optional<UIColor> progressTintColor() const { return progressTint_; }
  void setProgressTintColor(std::optional<UIColor> color) { progressTint_ = color; setNeedsDisplay(); }
  std::optional<UIColor> trackTintColor() const { return trackTint_; }
  void setTrackTintColor(std::optional<UIColor> color) { trackTint_ = color; setNeedsDisplay(); }
  std::shared_ptr<UIImage> progressImage() const { return progressImage_; }
  void setProgressImage(std::shared_ptr<UIImage> image) { progressImage_ = std::move(image); setNeedsDisplay(); }
  std::shared_ptr<UIImage> trackImage() const { return trackImage_; }
  void setTrackImage(std::shared_ptr<UIImage> image) { trackImage_ = std::move(image); setNeedsDisplay(); }
  CGSize sizeThatFits(CGSize size) const override;
  std::string debugDescription() const override;
  // The track across the bounds (its image, else its tint; unset: light grey, none for the bar
  // style) and over it the done part from the left (its image, else its tint; unset: the tint colour).
  void drawRect(CGContext& context, CGRect rect) override;
  bool drawsContent() const override { return true; }

 private:
  UIProgressViewStyle style_;
  float progress_ = 0;
  std::optional<UIColor> progressTint_, trackTint_;
  std::shared_ptr<UIImage> progressImage_, trackImage_;
};
