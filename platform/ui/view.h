// UIView and its layer: the tree of rectangles every screen is made of.
//
// What subclasses and other parts of the toolkit may rely on:
//  - Geometry lives in the layer (bounds, position, anchor point, transform); frame and center are
//    derived from it exactly as on the home platform. Changing the bounds size marks the view for
//    layout and resizes subviews by their autoresizing masks.
//  - addSubview / insertSubview… / removeFromSuperview call willMoveToSuperview, willMoveToWindow,
//    didMoveToWindow (over the whole moved subtree), didMoveToSuperview, didAddSubview and
//    willRemoveSubview in the home order. Adding a view that has a superview moves it.
//  - layoutSubviews runs from layoutIfNeeded or the queued layout pass, top-down; the default
//    layoutSubviews hands the view to the installed layout engine (constraints), if any; overrides
//    call the base first. A controller's view tells its controller viewWillLayoutSubviews before
//    and viewDidLayoutSubviews after.
//  - drawRect(context, rect) is called by a renderer (never by the toolkit itself) with the view's
//    bounds; setNeedsDisplay only marks the view.
//  - Hit-testing skips hidden views, views with alpha below 0.01 and views that do not take user
//    interaction, and never finds a point outside the receiver's bounds.
#pragma once

#include <any>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/ui/color.h"
#include "platform/ui/geometry.h"
#include "platform/ui/image.h"
#include "platform/ui/responder.h"

class CGContext;
class UIViewController;
class UIGestureRecognizer;

// A layer: the view's geometry and its look. A view's layer belongs to the view (layer().delegate()
// is the view); stand-alone layers can be added as sublayers to draw extra things.
class CALayer {
 public:
  CALayer() = default;
  virtual ~CALayer() = default;
  CALayer(const CALayer&) = delete;
  CALayer& operator=(const CALayer&) = delete;

  CGRect bounds() const { return bounds_; }
  void setBounds(CGRect bounds);
  CGPoint position() const { return position_; }
  void setPosition(CGPoint position);
  // Relative to the bounds: (0.5, 0.5) is the centre.
  CGPoint anchorPoint() const { return anchorPoint_; }
  void setAnchorPoint(CGPoint anchor);
  CATransform3D transform() const { return transform_; }
  void setTransform(const CATransform3D& transform);
  // The bounding box of the transformed bounds around the position, in the superlayer's space.
  CGRect frame() const;
  void setFrame(CGRect frame);

  CGFloat opacity() const { return opacity_; }
  void setOpacity(CGFloat opacity) { opacity_ = opacity; }
  bool isHidden() const { return hidden_; }
  void setHidden(bool hidden) { hidden_ = hidden; }
  std::optional<UIColor> backgroundColor() const { return backgroundColor_; }
  void setBackgroundColor(std::optional<UIColor> color) { backgroundColor_ = color; }

  CGFloat cornerRadius() const { return cornerRadius_; }
  void setCornerRadius(CGFloat radius) { cornerRadius_ = radius; }
  CGFloat borderWidth() const { return borderWidth_; }
  void setBorderWidth(CGFloat width) { borderWidth_ = width; }
  UIColor borderColor() const { return borderColor_; }
  void setBorderColor(UIColor color) { borderColor_ = color; }
  bool masksToBounds() const { return masksToBounds_; }
  void setMasksToBounds(bool masks) { masksToBounds_ = masks; }

  std::optional<UIColor> shadowColor() const { return shadowColor_; }
  void setShadowColor(std::optional<UIColor> color) { shadowColor_ = color; }
  CGSize shadowOffset() const { return shadowOffset_; }
  void setShadowOffset(CGSize offset) { shadowOffset_ = offset; }
  CGFloat shadowRadius() const { return shadowRadius_; }
  void setShadowRadius(CGFloat radius) { shadowRadius_ = radius; }
  float shadowOpacity() const { return shadowOpacity_; }
  void setShadowOpacity(float opacity) { shadowOpacity_ = opacity; }

  CGFloat zPosition() const { return zPosition_; }
  void setZPosition(CGFloat z) { zPosition_ = z; }
  // An image shown over the whole bounds (layers that show a picture).
  std::shared_ptr<UIImage> contents() const { return contents_; }
  void setContents(std::shared_ptr<UIImage> image) { contents_ = std::move(image); }
  const std::string& name() const { return name_; }
  void setName(std::string name) { name_ = std::move(name); }

  // Extra layers drawn above the view's own content and below its subviews, in order.
  const std::vector<std::shared_ptr<CALayer>>& sublayers() const { return sublayers_; }
  void addSublayer(const std::shared_ptr<CALayer>& layer);
  void insertSublayer(const std::shared_ptr<CALayer>& layer, size_t index);
  void removeFromSuperlayer();
  CALayer* superlayer() const { return superlayer_; }
  // The view whose layer this is; nullptr for a stand-alone layer.
  UIView* delegate() const { return delegate_; }

  // Stand-alone layers draw here (the graphics backend calls it); the default draws nothing.
  virtual void drawInContext(CGContext& context);
  void setNeedsDisplay() { needsDisplay_ = true; }
  bool needsDisplay() const { return needsDisplay_; }
  void clearNeedsDisplay() { needsDisplay_ = false; }

 private:
  friend class UIView;
  CGRect bounds_;
  CGPoint position_;
  CGPoint anchorPoint_{0.5, 0.5};
  CATransform3D transform_;
  CGFloat opacity_ = 1;
  bool hidden_ = false;
  std::optional<UIColor> backgroundColor_;
  CGFloat cornerRadius_ = 0;
  CGFloat borderWidth_ = 0;
  UIColor borderColor_ = UIColor::blackColor();
  bool masksToBounds_ = false;
  std::optional<UIColor> shadowColor_;
  CGSize shadowOffset_{0, -3};
  CGFloat shadowRadius_ = 3;
  float shadowOpacity_ = 0;
  CGFloat zPosition_ = 0;
  std::shared_ptr<UIImage> contents_;
  std::string name_;
  std::vector<std::shared_ptr<CALayer>> sublayers_;
  CALayer* superlayer_ = nullptr;
  UIView* delegate_ = nullptr;
  bool needsDisplay_ = true;
};

enum class UIViewContentMode {
  ScaleToFill, ScaleAspectFit, ScaleAspectFill, Redraw, Center, Top, Bottom, Left, Right,
  TopLeft, TopRight, BottomLeft, BottomRight
};

using UIViewAutoresizing = unsigned;
inline constexpr UIViewAutoresizing UIViewAutoresizingNone = 0;
inline constexpr UIViewAutoresizing UIViewAutoresizingFlexibleLeftMargin = 1 << 0;
inline constexpr UIViewAutoresizing UIViewAutoresizingFlexibleWidth = 1 << 1;
inline constexpr UIViewAutoresizing UIViewAutoresizingFlexibleRightMargin = 1 << 2;
inline constexpr UIViewAutoresizing UIViewAutoresizingFlexibleTopMargin = 1 << 3;
inline constexpr UIViewAutoresizing UIViewAutoresizingFlexibleHeight = 1 << 4;
inline constexpr UIViewAutoresizing UIViewAutoresizingFlexibleBottomMargin = 1 << 5;

using UIViewAnimationOptions = unsigned;
inline constexpr UIViewAnimationOptions UIViewAnimationOptionLayoutSubviews = 1 << 0;
inline constexpr UIViewAnimationOptions UIViewAnimationOptionAllowUserInteraction = 1 << 1;
inline constexpr UIViewAnimationOptions UIViewAnimationOptionBeginFromCurrentState = 1 << 2;
inline constexpr UIViewAnimationOptions UIViewAnimationOptionRepeat = 1 << 3;
inline constexpr UIViewAnimationOptions UIViewAnimationOptionAutoreverse = 1 << 4;
inline constexpr UIViewAnimationOptions UIViewAnimationOptionCurveEaseInOut = 0 << 16;
inline constexpr UIViewAnimationOptions UIViewAnimationOptionCurveEaseIn = 1 << 16;
inline constexpr UIViewAnimationOptions UIViewAnimationOptionCurveEaseOut = 2 << 16;
inline constexpr UIViewAnimationOptions UIViewAnimationOptionCurveLinear = 3 << 16;
inline constexpr UIViewAnimationOptions UIViewAnimationOptionTransitionNone = 0 << 20;
inline constexpr UIViewAnimationOptions UIViewAnimationOptionTransitionFlipFromLeft = 1 << 20;
inline constexpr UIViewAnimationOptions UIViewAnimationOptionTransitionFlipFromRight = 2 << 20;
inline constexpr UIViewAnimationOptions UIViewAnimationOptionTransitionCurlUp = 3 << 20;
inline constexpr UIViewAnimationOptions UIViewAnimationOptionTransitionCurlDown = 4 << 20;
inline constexpr UIViewAnimationOptions UIViewAnimationOptionTransitionCrossDissolve = 5 << 20;
inline constexpr UIViewAnimationOptions UIViewAnimationOptionTransitionFlipFromTop = 6 << 20;
inline constexpr UIViewAnimationOptions UIViewAnimationOptionTransitionFlipFromBottom = 7 << 20;

inline constexpr CGFloat UIViewNoIntrinsicMetric = -1;

class UIView : public UIResponder {
 public:
  UIView() : UIView(CGRectZero) {}
  explicit UIView(CGRect frame);
  ~UIView() override;

  // ---- geometry
  CGRect frame() const { return layer_->frame(); }
  virtual void setFrame(CGRect frame);
  CGRect bounds() const { return layer_->bounds(); }
  virtual void setBounds(CGRect bounds);
  CGPoint center() const { return layer_->position(); }
  void setCenter(CGPoint center);
  CGAffineTransform transform() const { return CATransform3DGetAffineTransform(layer_->transform()); }
  void setTransform(CGAffineTransform transform);
  CALayer& layer() const { return *layer_; }

  // ---- look
  CGFloat alpha() const { return layer_->opacity(); }
  void setAlpha(CGFloat alpha);
  bool isHidden() const { return layer_->isHidden(); }
  virtual void setHidden(bool hidden);
  std::optional<UIColor> backgroundColor() const { return layer_->backgroundColor(); }
  virtual void setBackgroundColor(std::optional<UIColor> color);
  bool clipsToBounds() const { return layer_->masksToBounds(); }
  void setClipsToBounds(bool clips) { layer_->setMasksToBounds(clips); }
  bool isOpaque() const { return opaque_; }
  void setOpaque(bool opaque) { opaque_ = opaque; }
  UIViewContentMode contentMode() const { return contentMode_; }
  virtual void setContentMode(UIViewContentMode mode) { contentMode_ = mode; }
  // The tint colour: the nearest one set on this view or an ancestor, else the system blue.
  UIColor tintColor() const;
  void setTintColor(std::optional<UIColor> color) { tintColor_ = color; }

  // ---- identity
  long tag() const { return tag_; }
  void setTag(long tag) { tag_ = tag; }
  // This view or the first descendant (depth first, in subview order) with the tag.
  std::shared_ptr<UIView> viewWithTag(long tag);
  const std::string& accessibilityIdentifier() const { return accessibilityIdentifier_; }
  void setAccessibilityIdentifier(std::string id) { accessibilityIdentifier_ = std::move(id); }
  const std::string& accessibilityLabel() const { return accessibilityLabel_; }
  void setAccessibilityLabel(std::string label) { accessibilityLabel_ = std::move(label); }

  // ---- interaction
  bool isUserInteractionEnabled() const { return userInteractionEnabled_; }
  void setUserInteractionEnabled(bool enabled) { userInteractionEnabled_ = enabled; }
  bool isMultipleTouchEnabled() const { return multipleTouchEnabled_; }
  void setMultipleTouchEnabled(bool enabled) { multipleTouchEnabled_ = enabled; }
  bool isExclusiveTouch() const { return exclusiveTouch_; }
  void setExclusiveTouch(bool exclusive) { exclusiveTouch_ = exclusive; }

  // ---- hierarchy
  std::shared_ptr<UIView> superview() const { return superview_.lock(); }
  const std::vector<std::shared_ptr<UIView>>& subviews() const { return subviews_; }
  // The window at the root of this view's tree; nullptr when the root is not a window.
  std::shared_ptr<UIWindow> window() const;
  void addSubview(const std::shared_ptr<UIView>& view);
  void insertSubview(const std::shared_ptr<UIView>& view, size_t index);
  void insertSubviewAbove(const std::shared_ptr<UIView>& view, const std::shared_ptr<UIView>& sibling);
  void insertSubviewBelow(const std::shared_ptr<UIView>& view, const std::shared_ptr<UIView>& sibling);
  void removeFromSuperview();
  void bringSubviewToFront(const std::shared_ptr<UIView>& view);
  void sendSubviewToBack(const std::shared_ptr<UIView>& view);
  // True for the view itself too.
  bool isDescendantOfView(const UIView* view) const;

  virtual void willMoveToSuperview(const std::shared_ptr<UIView>& /*newSuperview*/) {}
  virtual void didMoveToSuperview() {}
  virtual void willMoveToWindow(const std::shared_ptr<UIWindow>& /*newWindow*/) {}
  virtual void didMoveToWindow() {}
  virtual void didAddSubview(const std::shared_ptr<UIView>& /*subview*/) {}
  virtual void willRemoveSubview(const std::shared_ptr<UIView>& /*subview*/) {}

  // ---- layout
  virtual void layoutSubviews();
  void setNeedsLayout();
  void layoutIfNeeded();
  bool needsLayout() const { return needsLayout_; }
  // The size that fits best within `size`; the default keeps the current size.
  virtual CGSize sizeThatFits(CGSize size) const;
  // Resizes to sizeThatFits(bounds size), keeping the origin.
  virtual void sizeToFit();
  // The natural size for constraint layout; UIViewNoIntrinsicMetric where there is none.
  virtual CGSize intrinsicContentSize() const { return {UIViewNoIntrinsicMetric, UIViewNoIntrinsicMetric}; }
  void invalidateIntrinsicContentSize();
  UIViewAutoresizing autoresizingMask() const { return autoresizingMask_; }
  void setAutoresizingMask(UIViewAutoresizing mask) { autoresizingMask_ = mask; }
  bool autoresizesSubviews() const { return autoresizesSubviews_; }
  void setAutoresizesSubviews(bool on) { autoresizesSubviews_ = on; }
  bool translatesAutoresizingMaskIntoConstraints() const { return translatesAutoresizingMask_; }
  void setTranslatesAutoresizingMaskIntoConstraints(bool on) { translatesAutoresizingMask_ = on; }

  // The constraint layout engine: called by the default layoutSubviews with the view whose subviews
  // it places. `layoutEngineData` is a slot the engine keeps per view (constraints, guides).
  using LayoutEngine = std::function<void(UIView&)>;
  static void setLayoutEngine(LayoutEngine engine);
  std::shared_ptr<void>& layoutEngineData() { return layoutEngineData_; }
  // Called when a view's intrinsic size changed, so the engine can relayout its superview.
  static void setIntrinsicSizeObserver(std::function<void(UIView&)> observer);

  // ---- drawing
  void setNeedsDisplay();
  bool needsDisplay() const { return layer_->needsDisplay(); }
  // Draws the view's own content into `context`, whose origin is the bounds origin. Default: nothing.
  virtual void drawRect(CGContext& context, CGRect rect);
  // True when a subclass draws in drawRect (renderers skip the call otherwise).
  virtual bool drawsContent() const { return false; }

  // ---- coordinates (a null view means the window's coordinates)
  CGPoint convertPointToView(CGPoint point, const UIView* view) const;
  CGPoint convertPointFromView(CGPoint point, const UIView* view) const;
  CGRect convertRectToView(CGRect rect, const UIView* view) const;

  // ---- touches
  // The deepest visible, interactive descendant containing `point` (receiver's coordinates).
  virtual std::shared_ptr<UIView> hitTest(CGPoint point, UIEvent* event);
  virtual bool pointInside(CGPoint point, UIEvent* event) const;
  void addGestureRecognizer(const std::shared_ptr<UIGestureRecognizer>& recognizer);
  void removeGestureRecognizer(const std::shared_ptr<UIGestureRecognizer>& recognizer);
  const std::vector<std::shared_ptr<UIGestureRecognizer>>& gestureRecognizers() const { return recognizers_; }
  // Asked before one of this view's recognisers begins; NO makes it fail.
  virtual bool gestureRecognizerShouldBegin(UIGestureRecognizer& /*recognizer*/) { return true; }
  // Whether a single one-finger tap is this view's own action (a button's press, a switch's toggle,
  // a segment's choice, a text input taking focus). Such a tap belongs to the view: a plain tap
  // recogniser of a view above it (a tap-to-dismiss) fails rather than cancel the view's touch.
  virtual bool tapIsDefaultAction() const { return false; }

  // Makes the first responder resign when it is this view or inside it; true when none is left there.
  // Forced, it always ends the editing and returns true, which is why the result may be dropped;
  // without force, read it.
  bool endEditing(bool force);

  std::shared_ptr<UIResponder> nextResponder() const override;

  // The controller whose view this is (set by the controller).
  std::shared_ptr<UIViewController> viewController() const { return viewController_.lock(); }
  void setViewController(const std::shared_ptr<UIViewController>& controller) { viewController_ = controller; }

  // ---- animation (animation.cpp). Inside `animations`, changes of frame, bounds, center,
  // transform, alpha and background colour take their new values at once (code that reads them back
  // sees the end state); presentation values run from the old to the new over the duration on the
  // clock. `completion(finished)` runs on the main run loop when the clock passes delay + duration
  // (finished false when a later animation of the same property on the same view took over).
  using Animations = std::function<void()>;
  using Completion = std::function<void(bool finished)>;
  static void animateWithDuration(double duration, Animations animations, Completion completion = {});
  static void animateWithDuration(double duration, double delay, UIViewAnimationOptions options,
                                  Animations animations, Completion completion);
  static void animateWithDuration(double duration, double delay, double dampingRatio, double initialVelocity,
                                  UIViewAnimationOptions options, Animations animations, Completion completion);
  // Runs `animations` now and `completion` after `duration` (a cross-dissolve or flip of `view`).
  static void transitionWithView(const std::shared_ptr<UIView>& view, double duration,
                                 UIViewAnimationOptions options, Animations animations, Completion completion);
  static void performWithoutAnimation(const Animations& animations);
  static void setAnimationsEnabled(bool enabled);
  // True inside an animations block.
  static bool isAnimating();
  // What the screen shows now, mid-animation (the model value when nothing animates).
  CGRect presentationFrame() const;
  CGFloat presentationAlpha() const;
  CGAffineTransform presentationTransform() const;
  // Animations of this view still running.
  size_t runningAnimationCount() const;
  // Whether any view has an animation running (a host keeps redrawing while one does).
  static bool anyAnimationRunning();

  // Values that additions to every view keep per view (the home platform's associated objects),
  // under a key of the caller's choosing. Store a weak_ptr for an unretained reference.
  void setAssociatedObject(const std::string& key, std::any value);
  // nullptr when nothing is stored under the key.
  const std::any* associatedObject(const std::string& key) const;

  // A short description for dumps: class, frame and what the view shows.
  virtual std::string debugDescription() const;

 private:
  friend class UIWindow;
  friend class UIViewController;
  void applyAutoresizing(CGSize oldSize);
  void moveToWindowRecursive(const std::shared_ptr<UIWindow>& window, bool will);
  void layoutTree();
  void attachSubview(const std::shared_ptr<UIView>& view, size_t index);
  void detachFromSuperview(bool notify);

  std::unique_ptr<CALayer> layer_;
  std::weak_ptr<UIView> superview_;
  std::vector<std::shared_ptr<UIView>> subviews_;
  std::vector<std::shared_ptr<UIGestureRecognizer>> recognizers_;
  std::weak_ptr<UIViewController> viewController_;
  std::shared_ptr<void> layoutEngineData_;
  std::map<std::string, std::any> associated_;
  std::optional<UIColor> tintColor_;
  std::string accessibilityIdentifier_;
  std::string accessibilityLabel_;
  long tag_ = 0;
  UIViewContentMode contentMode_ = UIViewContentMode::ScaleToFill;
  UIViewAutoresizing autoresizingMask_ = UIViewAutoresizingNone;
  bool autoresizesSubviews_ = true;
  bool translatesAutoresizingMask_ = true;
  bool opaque_ = true;
  bool userInteractionEnabled_ = true;
  bool multipleTouchEnabled_ = false;
  bool exclusiveTouch_ = false;
  bool needsLayout_ = true;
};

using UIViewPtr = std::shared_ptr<UIView>;
