// Gesture recognisers: tap, long press, pan, pinch and swipe, with the home platform's states,
// target-actions, delegate questions, require-to-fail and cancels-touches-in-view.
//
// How they meet touches (driven by UIWindow::sendEvent): at touch-down the recognisers of the hit
// view and of its ancestors receive the touch, innermost first, before the view does. A recogniser
// that recognises (Began for continuous gestures, Ended for discrete ones) makes the other
// recognisers of those touches fail unless a delegate allows them to recognise together, and, when
// cancelsTouchesInView is on, the view gets touchesCancelled and no further touches. A recogniser
// that requires another to fail waits in its recognised state until that one fails (then it fires)
// or recognises (then it fails). A single one-finger tap recogniser fails when the touch landed in an
// enabled control or a text input below its view whose own action is a tap
// (UIView::tapIsDefaultAction): that view keeps the touch; touches elsewhere are the recogniser's.
// Timed decisions (long press, double-tap windows) run on the main
// run loop's clock. Main thread only.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/ui/responder.h"
#include "platform/ui/target_action.h"

class UIView;
class UIGestureRecognizer;

enum class UIGestureRecognizerState { Possible, Began, Changed, Ended, Cancelled, Failed };
inline constexpr UIGestureRecognizerState UIGestureRecognizerStateRecognized = UIGestureRecognizerState::Ended;

// Optional questions; the defaults answer as the home platform does without a delegate.
class UIGestureRecognizerDelegate {
 public:
  virtual ~UIGestureRecognizerDelegate() = default;
  virtual bool gestureRecognizerShouldBegin(UIGestureRecognizer&) { return true; }
  virtual bool shouldRecognizeSimultaneouslyWith(UIGestureRecognizer&, UIGestureRecognizer&) { return false; }
  // YES: `recognizer` waits for `other` to fail.
  virtual bool shouldRequireFailureOf(UIGestureRecognizer& /*recognizer*/, UIGestureRecognizer& /*other*/) { return false; }
  virtual bool shouldBeRequiredToFailBy(UIGestureRecognizer& /*recognizer*/, UIGestureRecognizer& /*other*/) { return false; }
  virtual bool shouldReceiveTouch(UIGestureRecognizer&, UITouch&) { return true; }
};

class UIGestureRecognizer : public tavi::Object, public std::enable_shared_from_this<UIGestureRecognizer> {
 public:
  UIGestureRecognizer() = default;
  explicit UIGestureRecognizer(tavi::TargetAction action) { addTarget(std::move(action)); }
  ~UIGestureRecognizer() override;
  UIGestureRecognizer(const UIGestureRecognizer&) = delete;
  UIGestureRecognizer& operator=(const UIGestureRecognizer&) = delete;

  // Actions run with the recogniser as sender on every state change to Began, Changed, Ended or
  // Cancelled (a discrete gesture: once, at Ended).
  void addTarget(tavi::TargetAction action);
  // Removes the target's actions (all of them when `action` is empty).
  void removeTarget(const void* target, const std::string& action = {});

  UIGestureRecognizerState state() const { return state_; }
  std::shared_ptr<UIView> view() const { return view_.lock(); }
  bool isEnabled() const { return enabled_; }
  // Disabling cancels a gesture under way.
  void setEnabled(bool enabled);
  bool cancelsTouchesInView() const { return cancelsTouchesInView_; }
  void setCancelsTouchesInView(bool cancels) { cancelsTouchesInView_ = cancels; }
  bool delaysTouchesEnded() const { return delaysTouchesEnded_; }
  void setDelaysTouchesEnded(bool delays) { delaysTouchesEnded_ = delays; }
  std::shared_ptr<UIGestureRecognizerDelegate> delegate() const { return delegate_.lock(); }
  void setDelegate(const std::shared_ptr<UIGestureRecognizerDelegate>& delegate) { delegate_ = delegate; }
  // This recogniser waits until `other` has failed.
  void requireGestureRecognizerToFail(const std::shared_ptr<UIGestureRecognizer>& other);

  // The centroid of the touches in `view`'s coordinates (nullptr: the window's).
  virtual CGPoint locationInView(const UIView* view) const;
  size_t numberOfTouches() const { return touches_.size(); }

  // ---- driven by the window's event delivery (and by subclasses)
  virtual void touchesBegan(const UITouchSet& touches, UIEvent* event);
  virtual void touchesMoved(const UITouchSet& touches, UIEvent* event);
  virtual void touchesEnded(const UITouchSet& touches, UIEvent* event);
  virtual void touchesCancelled(const UITouchSet& touches, UIEvent* event);
  // Back to Possible, forgetting touches (after a gesture ended or failed).
  virtual void reset();
  // True for tap and swipe (recognised in one step), false for continuous gestures.
  virtual bool isDiscrete() const { return false; }
  // The touches the recogniser is following.
  const UITouchSet& trackedTouches() const { return touches_; }
  // Set by UIView::addGestureRecognizer.
  void setView(const std::shared_ptr<UIView>& view) { view_ = view; }
  // Moves the state as the rules above allow; subclasses call it.
  void setState(UIGestureRecognizerState state);
  // True while waiting for a required recogniser to fail.
  bool isWaitingForFailure() const { return pending_.has_value(); }
  // Re-checks a waiting recognition after a required recogniser changed state.
  void requiredRecognizerChanged();
  bool canPreventOrBePrevented(const UIGestureRecognizer& other) const;

 protected:
  // Shared with recognisers of the same touches while they compete.
  void sendActions();

 private:
  void applyState(UIGestureRecognizerState state);
  bool requiredStillPossible() const;
  bool requiredRecognized() const;

  std::weak_ptr<UIView> view_;
  std::vector<tavi::TargetAction> targets_;
  std::weak_ptr<UIGestureRecognizerDelegate> delegate_;
  std::vector<std::weak_ptr<UIGestureRecognizer>> required_;
  std::vector<std::weak_ptr<UIGestureRecognizer>> dependents_;
  UIGestureRecognizerState state_ = UIGestureRecognizerState::Possible;
  std::optional<UIGestureRecognizerState> pending_;
  bool enabled_ = true;
  bool cancelsTouchesInView_ = true;
  bool delaysTouchesEnded_ = true;

 protected:
  UITouchSet touches_;
};

class UITapGestureRecognizer : public UIGestureRecognizer {
 public:
  using UIGestureRecognizer::UIGestureRecognizer;
  // Greatest time between the taps of a multiple tap, and greatest movement of a tap.
  static constexpr double kMultipleTapWindow = 0.35;
  static constexpr CGFloat kAllowableMovement = 10;

  int numberOfTapsRequired() const { return tapsRequired_; }
  void setNumberOfTapsRequired(int taps) { tapsRequired_ = taps < 1 ? 1 : taps; }
  int numberOfTouchesRequired() const { return touchesRequired_; }
  void setNumberOfTouchesRequired(int touches) { touchesRequired_ = touches < 1 ? 1 : touches; }
  CGPoint locationInView(const UIView* view) const override;

  void touchesBegan(const UITouchSet& touches, UIEvent* event) override;
  void touchesMoved(const UITouchSet& touches, UIEvent* event) override;
  void touchesEnded(const UITouchSet& touches, UIEvent* event) override;
  void reset() override;
  bool isDiscrete() const override { return true; }

 private:
  void armTimeout();
  bool yieldsToControl() const;
  int tapsRequired_ = 1;
  int touchesRequired_ = 1;
  int taps_ = 0;
  size_t maxTouches_ = 0;
  CGPoint start_;
  CGPoint last_;
  uint64_t timeout_ = 0;
  // The views under the touches of this tap that own a tap of their own.
  std::vector<std::weak_ptr<UIView>> controls_;
};

class UILongPressGestureRecognizer : public UIGestureRecognizer {
 public:
  using UIGestureRecognizer::UIGestureRecognizer;
  double minimumPressDuration() const { return minimumPressDuration_; }
  void setMinimumPressDuration(double seconds) { minimumPressDuration_ = seconds; }
  CGFloat allowableMovement() const { return allowableMovement_; }
  void setAllowableMovement(CGFloat points) { allowableMovement_ = points; }

  void touchesBegan(const UITouchSet& touches, UIEvent* event) override;
  void touchesMoved(const UITouchSet& touches, UIEvent* event) override;
  void touchesEnded(const UITouchSet& touches, UIEvent* event) override;
  void touchesCancelled(const UITouchSet& touches, UIEvent* event) override;
  void reset() override;

 private:
  double minimumPressDuration_ = 0.5;
  CGFloat allowableMovement_ = 10;
  CGPoint start_;
  uint64_t timer_ = 0;
};

class UIPanGestureRecognizer : public UIGestureRecognizer {
 public:
  using UIGestureRecognizer::UIGestureRecognizer;
  // Movement before a pan begins.
  static constexpr CGFloat kHysteresis = 10;

  // Movement since the pan began, in `view`'s coordinate space (scale and rotation applied).
  CGPoint translationInView(const UIView* view) const;
  void setTranslation(CGPoint translation, const UIView* view);
  // Points per second over the latest movement, measured on the clock.
  CGPoint velocityInView(const UIView* view) const;
  size_t minimumNumberOfTouches() const { return minTouches_; }
  void setMinimumNumberOfTouches(size_t n) { minTouches_ = n; }
  size_t maximumNumberOfTouches() const { return maxTouches_; }
  void setMaximumNumberOfTouches(size_t n) { maxTouches_ = n; }

  void touchesBegan(const UITouchSet& touches, UIEvent* event) override;
  void touchesMoved(const UITouchSet& touches, UIEvent* event) override;
  void touchesEnded(const UITouchSet& touches, UIEvent* event) override;
  void touchesCancelled(const UITouchSet& touches, UIEvent* event) override;
  void reset() override;

 protected:
  // Window coordinates.
  CGPoint startPoint() const { return start_; }
  // Whether movement so far may begin the pan (a subclass that only pans one way says no).
  virtual bool shouldBeginWithMovement(CGPoint delta) const;

 private:
  bool isTerminalOrFailed() const;
  CGPoint start_;         // centroid at touch-down, window coordinates
  CGPoint origin_;        // translation zero point, window coordinates
  CGPoint lastPoint_;
  double lastTime_ = 0;
  CGPoint velocity_;      // window coordinates per second
  size_t minTouches_ = 1;
  size_t maxTouches_ = 100;
};

// A pan that begins only from a finger that came down this close to the window's left edge. A pan
// anywhere else is left to the views under the finger: a chart followed by a held finger, a list
// scrolled sideways.
class UIScreenEdgePanGestureRecognizer : public UIPanGestureRecognizer {
 public:
  using UIPanGestureRecognizer::UIPanGestureRecognizer;
  static constexpr CGFloat kEdgeWidth = 30;

 protected:
  bool shouldBeginWithMovement(CGPoint delta) const override;
};

class UIPinchGestureRecognizer : public UIGestureRecognizer {
 public:
  using UIGestureRecognizer::UIGestureRecognizer;
  CGFloat scale() const { return scale_; }
  void setScale(CGFloat scale);
  // Scale per second.
  CGFloat velocity() const { return velocity_; }

  void touchesBegan(const UITouchSet& touches, UIEvent* event) override;
  void touchesMoved(const UITouchSet& touches, UIEvent* event) override;
  void touchesEnded(const UITouchSet& touches, UIEvent* event) override;
  void touchesCancelled(const UITouchSet& touches, UIEvent* event) override;
  void reset() override;

 private:
  CGFloat spread() const;
  CGFloat initialSpread_ = 0;
  CGFloat scale_ = 1;
  CGFloat scaleBase_ = 1;
  CGFloat velocity_ = 0;
  double lastTime_ = 0;
};

using UISwipeGestureRecognizerDirection = unsigned;
inline constexpr UISwipeGestureRecognizerDirection UISwipeGestureRecognizerDirectionRight = 1 << 0;
inline constexpr UISwipeGestureRecognizerDirection UISwipeGestureRecognizerDirectionLeft = 1 << 1;
inline constexpr UISwipeGestureRecognizerDirection UISwipeGestureRecognizerDirectionUp = 1 << 2;
inline constexpr UISwipeGestureRecognizerDirection UISwipeGestureRecognizerDirectionDown = 1 << 3;

class UISwipeGestureRecognizer : public UIGestureRecognizer {
 public:
  using UIGestureRecognizer::UIGestureRecognizer;
  // Distance along the direction that makes a swipe, and the time it must be covered in.
  static constexpr CGFloat kMinimumDistance = 50;
  static constexpr double kMaximumDuration = 0.5;

  UISwipeGestureRecognizerDirection direction() const { return direction_; }
  void setDirection(UISwipeGestureRecognizerDirection d) { direction_ = d; }
  size_t numberOfTouchesRequired() const { return touchesRequired_; }
  void setNumberOfTouchesRequired(size_t n) { touchesRequired_ = n; }

  void touchesBegan(const UITouchSet& touches, UIEvent* event) override;
  void touchesMoved(const UITouchSet& touches, UIEvent* event) override;
  void touchesEnded(const UITouchSet& touches, UIEvent* event) override;
  void reset() override;
  bool isDiscrete() const override { return true; }

 private:
  void check(bool ended);
  UISwipeGestureRecognizerDirection direction_ = UISwipeGestureRecognizerDirectionRight;
  size_t touchesRequired_ = 1;
  CGPoint start_;
  double startTime_ = 0;
};

using UIGestureRecognizerPtr = std::shared_ptr<UIGestureRecognizer>;
