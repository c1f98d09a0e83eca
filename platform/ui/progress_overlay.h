// The progress and toast overlay: a box with an optional custom view (an animation, say) and a
// details text, laid over a host view, shown and hidden with a fade, hidden after a delay if asked.
//
// What callers may rely on:
//  - showAnimated puts the overlay on screen at once (a fade-in of kFadeDuration on the clock).
//  - hideAnimated(…, delay) starts the fade-out `delay` seconds later; when the fade ends the
//    overlay is hidden and, if removeFromSuperViewOnHide is set, leaves its host. isFinished() is true
//    from the moment the hide starts.
//  - A hide also drops a show that was scheduled with showAfterDelay and has not run yet, so an
//    overlay hidden early never comes back by itself.
//  - Owned by its host view (as a subview) and by whoever keeps the returned pointer; timed steps
//    hold it weakly. Main thread only; make it with tavi::makeUI or showHUDAddedTo.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "platform/foundation/run_loop.h"
#include "platform/ui/font.h"
#include "platform/ui/view.h"

class UILabel;

namespace tavi {

class ProgressOverlay : public UIView {
 public:
  enum class Mode { Indeterminate, Text, CustomView };
  enum class BezelStyle { SolidColor, Blur };
  // Seconds of the fade in and out.
  static constexpr double kFadeDuration = 0.3;

  explicit ProgressOverlay(CGRect frame);
  ~ProgressOverlay() override;
  void didInit() override;

  // A new overlay covering `view`, added on top of its subviews and shown.
  static std::shared_ptr<ProgressOverlay> showHUDAddedTo(const std::shared_ptr<UIView>& view, bool animated);
  // The topmost overlay of `view` that is not hiding already; nullptr when there is none.
  static std::shared_ptr<ProgressOverlay> HUDForView(const std::shared_ptr<UIView>& view);
  // Hides that overlay (marking it for removal from the view); false when there was none.
  static bool hideHUDForView(const std::shared_ptr<UIView>& view, bool animated);

  Mode mode() const { return mode_; }
  void setMode(Mode mode);
  std::shared_ptr<UIView> customView() const { return customView_; }
  void setCustomView(std::shared_ptr<UIView> view);
  const std::string& detailsText() const;
  void setDetailsText(std::string text);
  UIFont detailsFont() const;
  void setDetailsFont(UIFont font);
  UIColor detailsColor() const;
  void setDetailsColor(UIColor color);
  std::shared_ptr<UILabel> detailsLabel() const { return detailsLabel_; }
  // The box behind the content and the layer over the whole host view.
  std::shared_ptr<UIView> bezelView() const { return bezel_; }
  std::shared_ptr<UIView> backgroundView() const { return background_; }
  BezelStyle bezelStyle() const { return bezelStyle_; }
  void setBezelStyle(BezelStyle style) { bezelStyle_ = style; }
  bool removeFromSuperViewOnHide() const { return removeOnHide_; }
  void setRemoveFromSuperViewOnHide(bool remove) { removeOnHide_ = remove; }

  void showAnimated(bool animated);
  void hideAnimated(bool animated);
  void hideAnimated(bool animated, TimeInterval delay);
  // After `wait` seconds: shows the overlay again and asks it to hide `hideDelay` seconds later.
  void showAfterDelay(TimeInterval wait, TimeInterval hideDelay);
  // True from the start of a hide until the next show.
  bool isFinished() const { return finished_; }

  void layoutSubviews() override;
  std::string debugDescription() const override;

 private:
  void cancelScheduled();
  void fadeOut(bool animated);
  void done();

  Mode mode_ = Mode::Indeterminate;
  BezelStyle bezelStyle_ = BezelStyle::Blur;
  std::shared_ptr<UIView> background_;
  std::shared_ptr<UIView> bezel_;
  std::shared_ptr<UIView> customView_;
  std::shared_ptr<UILabel> detailsLabel_;
  bool removeOnHide_ = false;
  bool finished_ = false;
  RunLoop::TaskId hideTask_ = 0;
  RunLoop::TaskId showTask_ = 0;
  uint64_t generation_ = 0;
};

using ProgressOverlayPtr = std::shared_ptr<ProgressOverlay>;

}  // namespace tavi
