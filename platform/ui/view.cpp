/*
 * Implements layers and views: geometry, the view hierarchy, layout, coordinate conversion and
 * hit-testing. A view keeps its geometry in its CALayer; animatable setters call willChange()
 * before they write there, and a change of size marks the view for layout and resizes its subviews
 * by their masks. Marked views wait for one shared pass on the main loop, which lays out the
 * windows from the top down. Attaching and detaching go through attachSubview() and
 * detachFromSuperview(), which call the will-hooks before the tree changes and the did-hooks
 * after.
 */
#include "platform/ui/view.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "platform/foundation/run_loop.h"
#include "platform/ui/animation_internal.h"
#include "platform/ui/gesture.h"
#include "platform/ui/layout_internal.h"
#include "platform/ui/view_controller.h"
#include "platform/ui/window.h"

using tavi::ui_detail::AnimatedProperty;
using tavi::ui_detail::willChange;

// ---------------------------------------------------------------------------------------------
// CALayer

CGRect CALayer::frame() const {
  // The rectangle relative to the anchor point, where transforms apply. Size 100 x 40 with anchor
  // (0.5, 0.5) gives {-50, -20, 100, 40}; adding position (60, 30) gives the frame {10, 10, 100,
  // 40}.
  CGRect local{{-anchorPoint_.x * bounds_.size.width, -anchorPoint_.y * bounds_.size.height}, bounds_.size};
  if (CATransform3DIsIdentity(transform_)) return CGRectOffset(local, position_.x, position_.y);
  CGRect box = CGRectApplyAffineTransform(local, CATransform3DGetAffineTransform(transform_));
  // Perspective moves the corners unevenly, so they are projected one by one and the frame becomes
  // the box around the results.
  if (!CATransform3DIsAffine(transform_)) {
    CGPoint corners[4] = {local.origin,
                          {CGRectGetMaxX(local), local.origin.y},
                          {local.origin.x, CGRectGetMaxY(local)},
                          {CGRectGetMaxX(local), CGRectGetMaxY(local)}};
    // The null rectangle adds nothing to a union; starting from a zero rectangle would force the
    // anchor point into the box.
    box = CGRectNull;
    for (CGPoint c : corners) {
      CGPoint p = CATransform3DProjectPoint(transform_, c);
      box = CGRectUnion(box, CGRectMake(p.x, p.y, 0, 0));
    }
  }
  return CGRectOffset(box, position_.x, position_.y);
}

void CALayer::setFrame(CGRect frame) {
  // Turns a negative size into a positive one before it is stored: {100, 0, -40, 20} becomes {60,
  // 0, 40, 20}.
  frame = CGRectStandardize(frame);
  if (CATransform3DIsIdentity(transform_)) {
    bounds_.size = frame.size;
  }
  // The reverse of frame() for an untransformed layer: frame {10, 10, 100, 40} with anchor (0.5,
  // 0.5) puts the position at (60, 30).
  position_ = {frame.origin.x + anchorPoint_.x * frame.size.width, frame.origin.y + anchorPoint_.y * frame.size.height};
}

void CALayer::setBounds(CGRect bounds) { bounds_ = bounds; }
void CALayer::setPosition(CGPoint position) { position_ = position; }
void CALayer::setAnchorPoint(CGPoint anchor) { anchorPoint_ = anchor; }
void CALayer::setTransform(const CATransform3D& transform) { transform_ = transform; }

void CALayer::addSublayer(const std::shared_ptr<CALayer>& layer) { insertSublayer(layer, sublayers_.size()); }

void CALayer::insertSublayer(const std::shared_ptr<CALayer>& layer, size_t index) {
  if (!layer || layer.get() == this) return;
  // `layer` may refer to an entry of the very list that the removal erases from, so a copy of the
  // pointer keeps the layer alive until it is inserted.
  std::shared_ptr<CALayer> keep = layer;
  keep->removeFromSuperlayer();
  keep->superlayer_ = this;
  // Clamped after the removal, because taking the layer out of this same list shortens it:
  // re-adding one of three sublayers asks for index 3 and gets 2, the new end.
  sublayers_.insert(sublayers_.begin() + static_cast<long>(std::min(index, sublayers_.size())), keep);
}

void CALayer::removeFromSuperlayer() {
  if (!superlayer_) return;
  auto& list = superlayer_->sublayers_;
  CALayer* self = this;
  // Written before the erase, which may drop the last reference and destroy this layer; no member
  // is touched afterwards.
  superlayer_ = nullptr;
  list.erase(std::remove_if(list.begin(), list.end(), [self](const auto& l) { return l.get() == self; }), list.end());
}

void CALayer::drawInContext(CGContext&) {}

// ---------------------------------------------------------------------------------------------
// Layout pass and engine hooks

namespace {

// Built on first use, so setting the engine during static initialisation elsewhere does not meet
// an unconstructed function object.
UIView::LayoutEngine& layoutEngine() {
  static UIView::LayoutEngine engine;
  return engine;
}
std::function<void(UIView&)>& intrinsicObserver() {
  static std::function<void(UIView&)> observer;
  return observer;
}

// Task of the pending layout pass, 0 when none is pending. One pass serves all the application's
// windows.
tavi::RunLoop::TaskId g_layoutPass = 0;

}  // namespace

void tavi::ui_detail::scheduleLayoutPass() {
  auto& loop = tavi::RunLoop::main();
  // Replaces the pending pass instead of trusting it. After resetUIState() has discarded queued
  // work the id may name a task that no longer exists, and returning early would leave views
  // without a pass.
  if (g_layoutPass != 0) loop.unschedule(g_layoutPass);
  g_layoutPass = loop.scheduleAfter(0, [] {
    // Cleared before the windows are laid out, so that a request made during the pass schedules a
    // new one and its id is not overwritten.
    g_layoutPass = 0;
    for (const auto& window : UIApplication::sharedApplication().windows()) window->layoutIfNeeded();
  });
}

void UIView::setLayoutEngine(LayoutEngine engine) { layoutEngine() = std::move(engine); }
void UIView::setIntrinsicSizeObserver(std::function<void(UIView&)> observer) { intrinsicObserver() = std::move(observer); }

// ---------------------------------------------------------------------------------------------
// UIView

UIView::UIView(CGRect frame) : layer_(std::make_unique<CALayer>()) {
  layer_->delegate_ = this;
  // Goes to the layer rather than through UIView::setFrame(), so construction neither reports an
  // animatable change nor schedules layout.
  layer_->setFrame(frame);
  layer_->bounds_.origin = CGPointZero;
}

UIView::~UIView() {
  tavi::ui_detail::forget(this);
  // Subviews held elsewhere outlive this view and become roots of their own trees.
  for (auto& sub : subviews_) sub->superview_.reset();
}

void UIView::setFrame(CGRect frame) {
  TAVI_UI_ASSERT_MAIN();
  // Has to come before the write, while the old value can still be read from the view.
  willChange(this, AnimatedProperty::Frame);
  CGSize old = layer_->bounds().size;
  layer_->setFrame(frame);
  // A move alone needs no layout, since subviews are placed relative to this view's bounds.
  if (!(old == layer_->bounds().size)) {
    setNeedsLayout();
    applyAutoresizing(old);
  }
}

void UIView::setBounds(CGRect bounds) {
  willChange(this, AnimatedProperty::Frame);
  CGSize old = layer_->bounds().size;
  layer_->setBounds(bounds);
  // Changing just the origin, as scrolling does, shifts where the subviews appear without laying
  // them out again.
  if (!(old == bounds.size)) {
    setNeedsLayout();
    applyAutoresizing(old);
  }
}

void UIView::setCenter(CGPoint center) {
  willChange(this, AnimatedProperty::Frame);
  // Places the layer's anchor point, which is the middle of the view as long as the anchor is
  // (0.5, 0.5).
  layer_->setPosition(center);
}

void UIView::setTransform(CGAffineTransform transform) {
  willChange(this, AnimatedProperty::Transform);
  layer_->setTransform(CATransform3DMakeAffineTransform(transform));
}

void UIView::setAlpha(CGFloat alpha) {
  willChange(this, AnimatedProperty::Alpha);
  layer_->setOpacity(std::clamp(alpha, 0.0, 1.0));
}

void UIView::setHidden(bool hidden) { layer_->setHidden(hidden); }

void UIView::setBackgroundColor(std::optional<UIColor> color) {
  willChange(this, AnimatedProperty::BackgroundColor);
  layer_->setBackgroundColor(color);
}

UIColor UIView::tintColor() const {
  // Resolved on each call, starting with the view itself, so a view that moves to another parent
  // takes on that parent's tint without any update.
  for (const UIView* v = this; v; v = v->superview_.lock().get()) {
    if (v->tintColor_) return *v->tintColor_;
  }
  return UIColor(0, 122.0 / 255, 1, 1);
}

std::shared_ptr<UIView> UIView::viewWithTag(long tag) {
  if (tag_ == tag) return sharedAs<UIView>();
  for (const auto& sub : subviews_) {
    if (auto found = sub->viewWithTag(tag)) return found;
  }
  return nullptr;
}

// ---- hierarchy

std::shared_ptr<UIWindow> UIView::window() const {
  // A view is in a window when the root of its tree is one. Nothing is cached, so relinking
  // superview_ is enough to change the answer for a whole subtree.
  const UIView* v = this;
  while (auto parent = v->superview_.lock()) v = parent.get();
  if (auto* window = dynamic_cast<const UIWindow*>(v)) {
    return std::static_pointer_cast<UIWindow>(std::const_pointer_cast<UIResponder>(window->shared_from_this()));
  }
  return nullptr;
}

bool UIView::isDescendantOfView(const UIView* view) const {
  if (!view) return false;
  for (const UIView* v = this; v;) {
    // A view counts as its own descendant; the cycle check in attachSubview() and the editing
    // checks depend on that.
    if (v == view) return true;
    auto parent = v->superview_.lock();
    v = parent.get();
  }
  return false;
}

void UIView::moveToWindowRecursive(const std::shared_ptr<UIWindow>& window, bool will) {
  if (will) {
    willMoveToWindow(window);
  } else {
    didMoveToWindow();
  }
  // Copied because the hooks may add or remove subviews during the walk.
  std::vector<std::shared_ptr<UIView>> subs = subviews_;
  for (const auto& sub : subs) sub->moveToWindowRecursive(window, will);
}

void UIView::attachSubview(const std::shared_ptr<UIView>& view, size_t index) {
  TAVI_UI_ASSERT_MAIN();
  // Refuses the view itself and its ancestors, which would close a loop in the tree and make walks
  // to the root endless.
  if (!view || view.get() == this || isDescendantOfView(view.get())) return;
  // The argument may be a reference into a subview list that is edited below, so this copy keeps
  // the view alive and the pointer valid.
  std::shared_ptr<UIView> keep = view;
  auto self = sharedAs<UIView>();
  auto oldSuper = keep->superview();
  if (oldSuper.get() == this) {
    // Reordering among siblings only.
    auto it = std::find(subviews_.begin(), subviews_.end(), keep);
    size_t from = static_cast<size_t>(it - subviews_.begin());
    subviews_.erase(it);
    // The index was counted with the view still in the list. Moving A in [A, B, C] to index 2
    // leaves [B, C] after the erase, so index 1 is used and the result is [B, A, C].
    if (index > from) --index;
    subviews_.insert(subviews_.begin() + static_cast<long>(std::min(index, subviews_.size())), keep);
    return;
  }
  // Both windows are read before any link changes, since window() follows superview_.
  auto oldWindow = keep->window();
  auto newWindow = window();
  bool windowChanges = oldWindow != newWindow;
  if (oldSuper) {
    // Moving between parents: index may refer to this view's list, unaffected by the removal.
    oldSuper->willRemoveSubview(keep);
    auto& list = oldSuper->subviews_;
    list.erase(std::remove(list.begin(), list.end(), keep), list.end());
    keep->superview_.reset();
  }
  keep->willMoveToSuperview(self);
  // The will-hooks run before the link is made and the did-hooks after it, so didMoveToWindow()
  // already sees the new window. Moves within one window skip both.
  if (windowChanges) keep->moveToWindowRecursive(newWindow, true);
  keep->superview_ = self;
  // Clamped here because the hooks above may have shortened the list since the index was chosen.
  subviews_.insert(subviews_.begin() + static_cast<long>(std::min(index, subviews_.size())), keep);
  if (windowChanges) keep->moveToWindowRecursive(newWindow, false);
  keep->didMoveToSuperview();
  didAddSubview(keep);
  keep->setNeedsLayout();
  setNeedsLayout();
  // Views made fresh already wait for layout; make sure a pass comes for them.
  if (newWindow) tavi::ui_detail::scheduleLayoutPass();
}

// For a view that is already a subview this brings it to the front: adding A to [A, B, C] gives
// [B, C, A].
void UIView::addSubview(const std::shared_ptr<UIView>& view) { attachSubview(view, subviews_.size()); }

void UIView::insertSubview(const std::shared_ptr<UIView>& view, size_t index) { attachSubview(view, index); }

void UIView::insertSubviewAbove(const std::shared_ptr<UIView>& view, const std::shared_ptr<UIView>& sibling) {
  auto it = std::find(subviews_.begin(), subviews_.end(), sibling);
  // Without the sibling in the list the view goes to the front; insertSubviewBelow() puts it at
  // the back instead.
  if (it == subviews_.end()) {
    addSubview(view);
    return;
  }
  attachSubview(view, static_cast<size_t>(it - subviews_.begin()) + 1);
}

void UIView::insertSubviewBelow(const std::shared_ptr<UIView>& view, const std::shared_ptr<UIView>& sibling) {
  auto it = std::find(subviews_.begin(), subviews_.end(), sibling);
  if (it == subviews_.end()) {
    insertSubview(view, 0);
    return;
  }
  attachSubview(view, static_cast<size_t>(it - subviews_.begin()));
}

void UIView::detachFromSuperview(bool notify) {
  auto parent = superview();
  if (!parent) return;
  auto self = sharedAs<UIView>();  // keeps this alive through the calls
  // Noted before unlinking, after which window() no longer leads to the old window.
  bool hadWindow = window() != nullptr;
  if (notify) parent->willRemoveSubview(self);
  willMoveToSuperview(nullptr);
  if (hadWindow) moveToWindowRecursive(nullptr, true);
  auto& list = parent->subviews_;
  list.erase(std::remove(list.begin(), list.end(), self), list.end());
  superview_.reset();
  if (hadWindow) moveToWindowRecursive(nullptr, false);
  didMoveToSuperview();
  parent->setNeedsLayout();
}

void UIView::removeFromSuperview() {
  TAVI_UI_ASSERT_MAIN();
  // A view that is editing stops when it leaves its tree.
  if (auto first = UIResponder::currentFirstResponder()) {
    // Done before detaching, so the field gives up editing while it is still in its tree and
    // window.
    if (auto* v = dynamic_cast<UIView*>(first.get()); v && v->isDescendantOfView(this)) first->resignFirstResponder();
  }
  detachFromSuperview(true);
}

void UIView::bringSubviewToFront(const std::shared_ptr<UIView>& view) {
  auto it = std::find(subviews_.begin(), subviews_.end(), view);
  if (it == subviews_.end()) return;
  // Moves one view to the end and keeps the order of the others: bringing A forward in [A, B, C]
  // gives [B, C, A].
  std::rotate(it, it + 1, subviews_.end());
}

void UIView::sendSubviewToBack(const std::shared_ptr<UIView>& view) {
  auto it = std::find(subviews_.begin(), subviews_.end(), view);
  if (it == subviews_.end()) return;
  // Moves one view to the start and keeps the order of the others: sending C back in [A, B, C]
  // gives [C, A, B].
  std::rotate(subviews_.begin(), it, it + 1);
}

// ---- layout

void UIView::layoutSubviews() {
  // Without an installed engine this does nothing. An override that does not call it leaves the
  // engine out for that view.
  if (layoutEngine()) layoutEngine()(*this);
}

void UIView::setNeedsLayout() {
  // Relies on the pass scheduled when the flag was first set. That pass may have run while the
  // view was outside a window, which is why attachSubview() schedules one itself.
  if (needsLayout_) return;
  needsLayout_ = true;
  tavi::ui_detail::scheduleLayoutPass();
}

void UIView::layoutTree() {
  if (needsLayout_) {
    // Cleared before the callbacks, so a call to setNeedsLayout() during layout marks the view
    // again and gets a further pass.
    needsLayout_ = false;
    auto controller = viewController();
    // Only the controller's own root view triggers its layout callbacks. viewIfLoaded() is
    // compared so that the check does not load a view.
    if (controller && controller->viewIfLoaded().get() != this) controller = nullptr;
    if (controller) controller->viewWillLayoutSubviews();
    layoutSubviews();
    if (controller) {
      controller->viewDidLayoutSubviews();
      tavi::layout_internal::viewDidLayout(*controller);
    }
  }
  // Descends even when this view needed no layout, since a subview may be marked on its own; the
  // copy allows layout code to change the list.
  std::vector<std::shared_ptr<UIView>> subs = subviews_;
  for (const auto& sub : subs) sub->layoutTree();
}

void UIView::layoutIfNeeded() {
  TAVI_UI_ASSERT_MAIN();
  // Start from the outermost ancestor that waits for layout, so that its layout (which may move
  // this view) comes first.
  UIView* top = this;
  // Does not stop at the first marked ancestor: if both the parent and the grandparent wait, the
  // grandparent is chosen.
  for (auto v = superview(); v; v = v->superview()) {
    if (v->needsLayout_) top = v.get();
  }
  auto keep = top->sharedAs<UIView>();
  top->layoutTree();
}

// The default answer is the current size, so sizeToFit() changes nothing for a view that does not
// override this.
CGSize UIView::sizeThatFits(CGSize) const { return bounds().size; }

void UIView::sizeToFit() {
  CGRect f = frame();
  CGSize size = sizeThatFits(bounds().size);
  setFrame({f.origin, size});
}

void UIView::invalidateIntrinsicContentSize() {
  // The observer hears of the change before the parent is marked; the parent is the one to lay out
  // again because it places this view.
  if (intrinsicObserver()) intrinsicObserver()(*this);
  if (auto parent = superview()) parent->setNeedsLayout();
}

void UIView::applyAutoresizing(CGSize oldSize) {
  if (!autoresizesSubviews_) return;
  CGSize newSize = bounds().size;
  CGFloat dw = newSize.width - oldSize.width, dh = newSize.height - oldSize.height;
  for (const auto& sub : subviews_) {
    // The mask names what may stretch; the parent's change in size is divided among those parts of
    // each axis, and the rest stays fixed.
    UIViewAutoresizing m = sub->autoresizingMask_;
    if (m == UIViewAutoresizingNone) continue;
    CGRect f = sub->frame();
    auto distribute = [](CGFloat delta, bool flexA, bool flexSize, bool flexB, CGFloat a, CGFloat size, CGFloat b,
                         CGFloat* outA, CGFloat* outSize) {
      // Flexible parts grow in proportion to their old length. A parent going from 100 to 200 with
      // a child at x = 20, width 60, and flexible width and right margin has total 80: the width
      // gains 75 and the right margin 25.
      CGFloat total = (flexA ? a : 0) + (flexSize ? size : 0) + (flexB ? b : 0);
      int count = flexA + flexSize + flexB;
      if (count == 0) return;
      auto share = [&](bool flex, CGFloat part) -> CGFloat {
        if (!flex) return 0;
        // With no length to be proportional to, the change is split evenly: a flexible-width child
        // of width 0 in a parent growing from 0 to 320 receives all 320.
        return total > 0 ? delta * part / total : delta / count;
      };
      *outA += share(flexA, a);
      *outSize += share(flexSize, size);
    };
    CGFloat x = f.origin.x, w = f.size.width, y = f.origin.y, h = f.size.height;
    distribute(dw, m & UIViewAutoresizingFlexibleLeftMargin, m & UIViewAutoresizingFlexibleWidth,
               m & UIViewAutoresizingFlexibleRightMargin, f.origin.x, f.size.width,
               oldSize.width - CGRectGetMaxX(f), &x, &w);
    distribute(dh, m & UIViewAutoresizingFlexibleTopMargin, m & UIViewAutoresizingFlexibleHeight,
               m & UIViewAutoresizingFlexibleBottomMargin, f.origin.y, f.size.height,
               oldSize.height - CGRectGetMaxY(f), &y, &h);
    // Goes through setFrame(), so a resized child passes the change on to its own subviews.
    // Shrinking stops at size 0.
    sub->setFrame(CGRectMake(x, y, std::max(0.0, w), std::max(0.0, h)));
  }
}

// ---- drawing

void UIView::setNeedsDisplay() { layer_->setNeedsDisplay(); }
void UIView::drawRect(CGContext&, CGRect) {}

// ---- coordinates

namespace {

CGPoint toSuperview(const UIView& v, CGPoint p) {
  const CALayer& l = v.layer();
  CGRect b = l.bounds();
  // Measured from the anchor point, where the transform applies. Subtracting the bounds origin
  // produces scrolling: with origin (0, 30), the point (0, 30) lands on the view's top-left
  // corner.
  CGPoint q{p.x - b.origin.x - l.anchorPoint().x * b.size.width, p.y - b.origin.y - l.anchorPoint().y * b.size.height};
  if (!CATransform3DIsIdentity(l.transform())) q = CATransform3DProjectPoint(l.transform(), q);
  return {q.x + l.position().x, q.y + l.position().y};
}

CGPoint fromSuperview(const UIView& v, CGPoint p) {
  const CALayer& l = v.layer();
  CGRect b = l.bounds();
  // Undoes toSuperview() in the opposite order: position first, then the transform, then anchor
  // and bounds origin.
  CGPoint q{p.x - l.position().x, p.y - l.position().y};
  if (!CATransform3DIsIdentity(l.transform())) {
    q = CGPointApplyAffineTransform(q, CGAffineTransformInvert(CATransform3DGetAffineTransform(l.transform())));
  }
  return {q.x + b.origin.x + l.anchorPoint().x * b.size.width, q.y + b.origin.y + l.anchorPoint().y * b.size.height};
}

// Into the coordinates of the root of v's tree (the window's).
CGPoint toRoot(const UIView* v, CGPoint p) {
  // Stops at the root without applying the root's own position, so the result is in the root's
  // coordinates.
  while (auto parent = v->superview()) {
    p = toSuperview(*v, p);
    v = parent.get();
  }
  return p;
}

CGPoint fromRoot(const UIView* v, CGPoint p) {
  std::vector<const UIView*> chain;
  for (const UIView* x = v; x->superview(); x = x->superview().get()) chain.push_back(x);
  // The chain was collected from the view upwards, but the outermost step has to be undone first.
  for (auto it = chain.rbegin(); it != chain.rend(); ++it) p = fromSuperview(**it, p);
  return p;
}

}  // namespace

CGPoint UIView::convertPointToView(CGPoint point, const UIView* view) const {
  // Goes by way of the root, so both views must be in the same tree for the result to mean
  // anything; a null view asks for root coordinates.
  CGPoint root = toRoot(this, point);
  return view ? fromRoot(view, root) : root;
}

CGPoint UIView::convertPointFromView(CGPoint point, const UIView* view) const {
  CGPoint root = view ? toRoot(view, point) : point;
  return fromRoot(this, root);
}

CGRect UIView::convertRectToView(CGRect rect, const UIView* view) const {
  CGPoint a = convertPointToView(rect.origin, view);
  CGPoint b = convertPointToView({CGRectGetMaxX(rect), CGRectGetMaxY(rect)}, view);
  // A flip can put the converted far corner before the near one, which gives a negative size until
  // it is standardized.
  return CGRectStandardize(CGRectMake(a.x, a.y, b.x - a.x, b.y - a.y));
}

// ---- touches

bool UIView::pointInside(CGPoint point, UIEvent*) const { return CGRectContainsPoint(bounds(), point); }

std::shared_ptr<UIView> UIView::hitTest(CGPoint point, UIEvent* event) {
  if (!userInteractionEnabled_ || isHidden() || alpha() < 0.01) return nullptr;
  // A point outside the bounds ends the search here, so a subview sticking out of its parent is
  // not hit there.
  if (!pointInside(point, event)) return nullptr;
  std::vector<std::shared_ptr<UIView>> subs = subviews_;
  // Back to front, because later subviews lie on top and should receive the touch first.
  for (auto it = subs.rbegin(); it != subs.rend(); ++it) {
    if (auto hit = (*it)->hitTest(fromSuperview(**it, point), event)) return hit;
  }
  return sharedAs<UIView>();
}

bool UIView::endEditing(bool force) {
  auto first = UIResponder::currentFirstResponder();
  auto* v = dynamic_cast<UIView*>(first.get());
  // Returns true when nothing inside this view is being edited, since there is nothing left to
  // end.
  if (!v || !v->isDescendantOfView(this)) return true;
  if (force) {
    // Forced: taken away even from a field that refuses.
    if (!first->resignFirstResponder()) v->setFirstResponderRecord(false);
    return true;
  }
  return first->resignFirstResponder();
}

std::shared_ptr<UIResponder> UIView::nextResponder() const {
  // The root view of a controller passes events to the controller; other views pass them to their
  // superview.
  if (auto controller = viewController(); controller && controller->viewIfLoaded().get() == this) return controller;
  return superview();
}

void UIView::setAssociatedObject(const std::string& key, std::any value) {
  // Storing an empty value removes the key, so a lookup never finds an entry without content.
  if (!value.has_value()) {
    associated_.erase(key);
  } else {
    associated_[key] = std::move(value);
  }
}

const std::any* UIView::associatedObject(const std::string& key) const {
  auto it = associated_.find(key);
  // The pointer leads into the stored entry and must not be used after that key has been removed.
  return it == associated_.end() ? nullptr : &it->second;
}

std::string UIView::debugDescription() const {
  std::string text = className() + " " + NSStringFromCGRect(frame());
  if (tag_ != 0) text += " tag=" + std::to_string(tag_);
  if (isHidden()) text += " hidden";
  if (alpha() < 1) {
    char buf[32];
    // Two significant digits: an alpha of 0.456 is printed as 0.46. Full opacity is left out.
    std::snprintf(buf, sizeof buf, " alpha=%.2g", alpha());
    text += buf;
  }
  if (!accessibilityIdentifier_.empty()) text += " id=" + accessibilityIdentifier_;
  return text;
}
