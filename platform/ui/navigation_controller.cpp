/*
 * Runs a stack of screens under a bar that sits over their views. Pushes, pops and wholesale
 * replacements each build the wanted stack and hand it to transition, which compares it with the
 * current one, swaps the top view, refills the bar's items and then finishes at once or after a
 * delay on the main run loop. The bar turns the top item into subviews in layoutSubviews and
 * records there the space left for a title, which drawRect reads later. Bar and status bar heights
 * also feed the layout guides, from which scroll views get their insets. State belongs to the main
 * thread, and a new transition first completes the pending one.
 */
#include "platform/ui/navigation_controller.h"

#include <algorithm>

#include "platform/foundation/log.h"
#include "platform/foundation/run_loop.h"
#include "platform/ui/button.h"
#include "platform/ui/image_view.h"
#include "platform/ui/label.h"
#include "platform/ui/drawing_context.h"
#include "platform/ui/layout_internal.h"
#include "platform/ui/text_measure.h"
#include "platform/ui/scroll_view.h"
#include "platform/ui/tab_bar_controller.h"
#include "platform/ui/web_view.h"
#include "platform/ui/window.h"
#include "platform/ui/wk_web_view.h"

namespace {

constexpr CGFloat kStatusBarHeight = 20;
// The pop completes when the finger went this share of the width, or moved right this fast.
constexpr CGFloat kPopDistanceShare = 0.3;
constexpr CGFloat kPopVelocity = 300;

// Read afresh on each call, so a status bar that hides or shows takes effect at the next layout:
// the navigation bar then starts at y 0 instead of 20, and the strip above it goes or comes back.
CGFloat statusBarHeight() { return UIApplication::sharedApplication().isStatusBarHidden() ? 0 : kStatusBarHeight; }

// Bar buttons sit this far in from the bar's edges, and this far apart.
CGFloat barMargin(CGFloat barWidth) { return barWidth >= 414 ? 20 : 16; }
// Also kept between the items and the title, on either side.
constexpr CGFloat kBarItemGap = 8;
// The back button's chevron spans x 8 to 20; its title starts at 27.
constexpr CGFloat kBackTitleStart = 27;

// The back button: a chevron before the title of the screen below, in the bar's tint.
class UINavigationBackButton : public UIButton {
 public:
  UINavigationBackButton() : UIButton(CGRectZero, UIButtonType::System) {}
  void drawRect(CGContext& context, CGRect) override {
    const CGFloat middle = bounds().size.height / 2;
    context.setStrokeColor(tintColor());
    context.setLineWidth(3);
    context.setLineCap(CGLineCap::Round);
    context.setLineJoin(CGLineJoin::Round);
    context.beginPath();
    // In a bar 44 high the middle is 22, so the stroke runs (19, 12), (9, 22), (19, 32). The 3
    // point line with round ends adds 1.5 on each side, hence the span of about 8 to 20.
    context.moveToPoint(19, middle - 10);
    context.addLineToPoint(9, middle);
    context.addLineToPoint(19, middle + 10);
    context.strokePath();
  }
  bool drawsContent() const override { return true; }
};

// Gives a button its font and, for the back style, the insets that keep the title clear of the
// chevron. It adds no target: whoever asks for the button decides what a tap does.
std::shared_ptr<UIButton> makeBarButton(bool back) {
  std::shared_ptr<UIButton> button =
      back ? std::make_shared<UINavigationBackButton>() : UIButton::buttonWithType(UIButtonType::System);
  button->titleLabel()->setFont(UIFont::systemFontOfSize(17));
  if (back) {
    button->setContentHorizontalAlignment(UIControlContentHorizontalAlignment::Left);
    button->setContentEdgeInsets({0, kBackTitleStart, 0, 8});
  }
  return button;
}

}  // namespace

namespace tavi::layout_internal {

// Each navigation controller calls this from didInit, but the providers are set once for the whole
// process. They capture nothing and work from the controller passed in, so one pair serves all
// stacks.
void installBarGuideLengths() {
  static bool installed = false;
  if (installed) return;
  installed = true;
  setLayoutGuideLengthProviders(
      [](const UIViewController& c) {
        // With the status bar and the navigation bar both shown the length is 20 + 44 = 64; with
        // only the navigation bar hidden it is 20.
        CGFloat length = statusBarHeight();
        auto nav = c.navigationController();
        // A navigation controller that asks about itself gets no bar height: its bar covers its
        // screens, not its own view's layout.
        if (nav && nav.get() != &c && !nav->isNavigationBarHidden()) length += UINavigationBar::kHeight;
        return length;
      },
      [](const UIViewController& c) { return tabBarCoverage(c); });
}

namespace {

// What scrolls a view's content: the view itself when it is a scroll view, else a web page's own
// scroll view (its content is the page, which must not start under the bar either).
std::shared_ptr<UIScrollView> contentScrollViewOf(const std::shared_ptr<UIView>& view) {
  if (auto scroll = std::dynamic_pointer_cast<UIScrollView>(view)) return scroll;
  if (auto web = std::dynamic_pointer_cast<UIWebView>(view)) return web->scrollView();
  if (auto web = std::dynamic_pointer_cast<WKWebView>(view)) return web->scrollView();
  return nullptr;
}

}  // namespace

// Sets the top and bottom insets of a screen's scrolling view to what the bars cover of it. It
// works on a loaded view only and does not load one. The scrolling view must be the screen's view
// or that view's first subview; one placed deeper or later is left alone.
void adjustScrollViewInsets(UIViewController& controller) {
  auto view = controller.viewIfLoaded();
  if (!controller.automaticallyAdjustsScrollViewInsets() || !view) return;
  std::shared_ptr<UIView> holder = view;
  auto scroll = contentScrollViewOf(view);
  if (!scroll && !view->subviews().empty()) {
    holder = view->subviews().front();
    scroll = contentScrollViewOf(holder);
  }
  if (!scroll) return;
  // Only what the bars cover of the scrolling view is inset: a screen that laid it out below the bar
  // already would otherwise start its content a bar's height lower still.
  const CGRect area = holder == view ? CGRect{CGPointZero, view->bounds().size} : holder->frame();
  auto self = controller.sharedAs<UIViewController>();
  UIEdgeInsets inset = scroll->contentInset();
  // With a guide length of 64, a scroll view starting at y 0 gets 64, one starting at 30 gets 34,
  // and one starting at 64 or lower gets 0.
  inset.top = std::max<CGFloat>(0, topLayoutGuide(self)->length() - CGRectGetMinY(area));
  // The same from below: in a view 500 high with 50 covered, an area ending at 500 gets 50, and
  // one ending at 450 gets 0.
  inset.bottom =
      std::max<CGFloat>(0, bottomLayoutGuide(self)->length() - (view->bounds().size.height - CGRectGetMaxY(area)));
  // Left and right insets were copied from the scroll view and stay as they were. Writing only on
  // a change keeps repeated layout passes from touching a scroll view that is already right.
  if (inset != scroll->contentInset()) {
    scroll->setContentInset(inset);
    scroll->setScrollIndicatorInsets(inset);
  }
}

void viewDidLayout(UIViewController& controller) {
  // Only the containers with bars adjust their screens; a screen's subviews (a web page laid out by
  // constraints, say) have their frames only now, so the inset is measured again.
  auto parent = controller.parentViewController();
  // A navigation controller inside a tab is skipped because it insets its own screens in
  // layoutChildViews. Without a parent both casts give null and nothing happens.
  if (dynamic_cast<UINavigationController*>(parent.get()) ||
      (dynamic_cast<UITabBarController*>(parent.get()) && !dynamic_cast<UINavigationController*>(&controller))) {
    adjustScrollViewInsets(controller);
  }
}

}  // namespace tavi::layout_internal

// ---- UINavigationBar

std::shared_ptr<UIImage> UINavigationBar::backgroundImage(UIBarPosition position, UIBarMetrics metrics) const {
  // An exact match wins, then the same metrics under Any; the second call has position Any, so it
  // cannot recurse further. Metrics have no fallback: a lookup for (Top, Compact) tries (Any,
  // Compact) but not Default.
  for (const auto& b : backgrounds_) {
    if (b.position == position && b.metrics == metrics) return b.image;
  }
  if (position != UIBarPosition::Any) return backgroundImage(UIBarPosition::Any, metrics);
  return nullptr;
}

void UINavigationBar::setBackgroundImage(std::shared_ptr<UIImage> image, UIBarPosition position, UIBarMetrics metrics) {
  // Removing the old entry first keeps at most one image per pair, and makes a null image the way
  // to clear one.
  std::erase_if(backgrounds_, [&](const Background& b) { return b.position == position && b.metrics == metrics; });
  if (image) backgrounds_.push_back({position, metrics, std::move(image)});
  // The strip holds its own reference to the picture, so it has to be told as well.
  if (topStrip_) topStrip_->setImage(backgroundImage(UIBarPosition::Any, UIBarMetrics::Default));
  setNeedsDisplay();
}

void UINavigationBar::setItems(std::vector<std::shared_ptr<UINavigationItem>> items) {
  // Items that leave the bar lose their handler, so later changes to them no longer lay this bar
  // out. Those that stay get a fresh one below.
  for (const auto& old : items_) {
    if (std::find(items.begin(), items.end(), old) == items.end()) old->setChangeHandler(nullptr);
  }
  items_ = std::move(items);
  // The bar owns its items and each item owns its handler, so a strong pointer here would make a
  // cycle that keeps the bar alive.
  std::weak_ptr<UINavigationBar> weak = sharedAs<UINavigationBar>();
  for (const auto& item : items_) {
    item->setChangeHandler([weak] {
      if (auto self = weak.lock()) {
        self->setNeedsLayout();
        self->setNeedsDisplay();
      }
    });
  }
  setNeedsLayout();
  setNeedsDisplay();
}

// The button is kept for reuse while it is not shown, hence the flag. Layout sets that flag, so
// after setItems the answer is still the old one until the bar has been laid out.
std::shared_ptr<UIButton> UINavigationBar::backButton() const { return showsBackButton_ ? backButton_ : nullptr; }

std::shared_ptr<UIButton> UINavigationBar::makeBackStyleButton() {
  auto button = makeBarButton(true);
  button->setFrame(CGRectMake(0, 0, kBackTitleStart, kHeight));
  return button;
}

CGFloat UINavigationBar::topStripHeight() const { return topStrip_ ? topStrip_->frame().size.height : 0; }

// The strip is a subview that exists only while its height is above zero; zero or less removes it.
// It takes the bar's current colour and picture when made, and the two setters keep it in step
// afterwards.
void UINavigationBar::setTopStripHeight(CGFloat height) {
  if (height <= 0) {
    if (topStrip_) topStrip_->removeFromSuperview();
    topStrip_.reset();
    return;
  }
  if (!topStrip_) {
    auto strip = tavi::makeUI<UIImageView>(CGRectZero);
    strip->setImage(backgroundImage(UIBarPosition::Any, UIBarMetrics::Default));
    topStrip_ = strip;
    topStrip_->setUserInteractionEnabled(false);
    topStrip_->setBackgroundColor(backgroundColor());
    // Index 0 puts it beneath the buttons and the title view.
    insertSubview(topStrip_, 0);
  }
  // The strip lies outside the bar's bounds: a height of 20 spans y -20 to 0 here, which is 0 to
  // 20 in the controller's view when the bar starts at 20.
  topStrip_->setFrame(CGRectMake(0, -height, bounds().size.width, height));
}

void UINavigationBar::setBackgroundColor(std::optional<UIColor> color) {
  UIView::setBackgroundColor(color);
  if (topStrip_) topStrip_->setBackgroundColor(color);
}

// Works in a fixed order: turn items into views, decide on the back button, place the left side
// and then the right, derive the title's room, place the title view, and last bring the subviews
// in line with the result. The title view needs the room, and the room needs both sides placed.
void UINavigationBar::layoutSubviews() {
  UIView::layoutSubviews();
  const CGSize size = bounds().size;
  // Setting the same height again looks idle but stretches the strip to the bar's present width.
  if (topStrip_) setTopStripHeight(topStripHeight());
  const CGFloat margin = barMargin(size.width);
  auto top = topItem();
  auto below = backItem();

  // The views of one side in order from the edge inwards; a null view is a fixed space of `space`.
  struct Slot {
    std::shared_ptr<UIView> view;
    CGFloat space = 0;
  };
  // Collects the buttons used in this pass. Whatever is not collected is dropped when the list
  // replaces itemButtons_, so buttons of items that left the bar do not pile up.
  std::vector<std::pair<std::weak_ptr<UIBarButtonItem>, std::shared_ptr<UIButton>>> buttons;
  auto slotsOf = [&](const std::vector<UIBarButtonItemPtr>& items) {
    std::vector<Slot> slots;
    for (const auto& item : items) {
      // Items are packed from the edges, so a flexible space has nothing to push apart and takes
      // no slot.
      if (!item || item->isFlexibleSpace()) continue;
      if (item->isFixedSpace()) {
        slots.push_back({nullptr, item->width()});
        continue;
      }
      std::shared_ptr<UIView> view = item->customView();
      if (!view) {
        // Buttons are matched by item identity and reused. A new button on each pass would count
        // as a changed view in the comparison at the end, and the bar would keep swapping
        // subviews.
        auto it = std::find_if(itemButtons_.begin(), itemButtons_.end(),
                               [&](const auto& entry) { return entry.first.lock() == item; });
        std::shared_ptr<UIButton> button = it != itemButtons_.end() ? it->second : makeBarButton(false);
        // The target is added only to a new button; adding it to a reused one would send the
        // action once more for each layout pass.
        if (it == itemButtons_.end()) {
          // The button does not keep its item alive; once the item is gone a tap does nothing.
          std::weak_ptr<UIBarButtonItem> weakItem = item;
          button->addTarget(tavi::bindBlock("barButtonItem",
                                            [weakItem](tavi::Object*) {
                                              if (auto i = weakItem.lock()) i->sendAction();
                                            }),
                            UIControlEventTouchUpInside);
        }
        button->setTitle(item->title().empty() ? std::nullopt : std::optional<std::string>(item->title()),
                         UIControlStateNormal);
        button->setImage(item->image(), UIControlStateNormal);
        // The item's own tint wins over the bar's. Title, image, colour and enabled state are
        // written on each pass, which is how a change to an item reaches a reused button.
        button->setTitleColor(item->tintColor().value_or(tintColor()), UIControlStateNormal);
        button->setEnabled(item->isEnabled());
        const CGSize fits = button->sizeThatFits(CGSizeZero);
        // The width fits the content while the height is the full bar. The origin is provisional
        // until the placement loops below.
        button->setFrame({button->frame().origin, {fits.width, kHeight}});
        buttons.emplace_back(item, button);
        view = button;
      }
      slots.push_back({view, 0});
    }
    return slots;
  };
  const std::vector<Slot> left = top ? slotsOf(top->leftBarButtonItems()) : std::vector<Slot>{};
  const std::vector<Slot> right = top ? slotsOf(top->rightBarButtonItems()) : std::vector<Slot>{};
  // Replaced only after both sides are done, since slotsOf searches the old list.
  itemButtons_ = std::move(buttons);

  std::vector<std::shared_ptr<UIView>> wanted;
  CGFloat leftEnd = margin, rightStart = size.width - margin;
  // A fixed space alone counts as a left item and suppresses the back button; a flexible one does
  // not, as slotsOf drops it.
  showsBackButton_ = top && below && left.empty() && !top->hidesBackButton();
  if (showsBackButton_) {
    // Made once and kept. Its action is looked up at the tap, so setBackAction may be called
    // before or after the button exists. The bar owns the button, so the block holds the bar
    // weakly.
    if (!backButton_) {
      backButton_ = makeBarButton(true);
      std::weak_ptr<UINavigationBar> weak = sharedAs<UINavigationBar>();
      backButton_->addTarget(tavi::bindBlock("back",
                                             [weak](tavi::Object*) {
                                               auto self = weak.lock();
                                               if (self && self->backAction_) self->backAction_();
                                             }),
                             UIControlEventTouchUpInside);
    }
    auto backItem = below->backBarButtonItem();
    // A back item with an empty title still takes precedence over the screen's title, which leaves
    // the chevron alone.
    const std::string title = backItem ? backItem->title() : below->title();
    backButton_->setTitle(title.empty() ? std::nullopt : std::optional<std::string>(title), UIControlStateNormal);
    backButton_->setTitleColor(tintColor(), UIControlStateNormal);
    // At most a third of the bar, so a long title cannot crowd out the middle: about 107 points on
    // a bar 320 wide. The lower limit on the next line keeps room for the chevron.
    const CGFloat width = std::min(backButton_->sizeThatFits(CGSizeZero).width, size.width / 3);
    backButton_->setFrame(CGRectMake(0, 0, std::max(width, kBackTitleStart), kHeight));
    wanted.push_back(backButton_);
    leftEnd = CGRectGetMaxX(backButton_->frame());
  }

  // On a bar 320 wide, left items of 30 and 40 land at 16 to 46 and 54 to 94, so the title may
  // start at 102. A fixed space moves x by its width and clears afterView, so the usual gap is not
  // added on top of it.
  CGFloat x = margin;
  bool afterView = false;
  for (const auto& slot : left) {
    if (!slot.view) {
      x += slot.space;
      afterView = false;
      continue;
    }
    if (afterView) x += kBarItemGap;
    const CGSize s = slot.view->frame().size;
    slot.view->setFrame({{x, (size.height - s.height) / 2}, s});
    x += s.width;
    leftEnd = x;
    afterView = true;
    wanted.push_back(slot.view);
  }
  // The mirror image: x is the inner edge of what is placed so far, so the width comes off before
  // the frame is set. On a bar 320 wide, a first item of 30 spans 274 to 304.
  x = size.width - margin;
  afterView = false;
  for (const auto& slot : right) {
    if (!slot.view) {
      x -= slot.space;
      afterView = false;
      continue;
    }
    if (afterView) x -= kBarItemGap;
    const CGSize s = slot.view->frame().size;
    x -= s.width;
    slot.view->setFrame({{x, (size.height - s.height) / 2}, s});
    rightStart = x;
    afterView = true;
    wanted.push_back(slot.view);
  }
  // The title is drawn, not laid out, so a change in its room needs a redraw as well. With no
  // items on a bar 320 wide the limits are 24 and 296.
  if (leftEnd + kBarItemGap != titleStart_ || rightStart - kBarItemGap != titleEnd_) {
    titleStart_ = leftEnd + kBarItemGap;
    titleEnd_ = rightStart - kBarItemGap;
    setNeedsDisplay();
  }
  if (auto titleView = top ? top->titleView() : nullptr) {
    // A title view keeps the size it came with; only its position follows from the room.
    const CGSize s = titleView->frame().size;
    titleView->setFrame({{titleX(s.width), (size.height - s.height) / 2}, s});
    wanted.push_back(titleView);
  }

  // Only what changed moves in or out: a removal asks for another pass, which must find nothing to do.
  for (const auto& view : itemViews_) {
    // The superview check leaves alone a view that has meanwhile been placed somewhere else.
    if (std::find(wanted.begin(), wanted.end(), view) == wanted.end() && view->superview().get() == this) {
      view->removeFromSuperview();
    }
  }
  for (const auto& view : wanted) {
    if (view->superview().get() != this) addSubview(view);
  }
  itemViews_ = std::move(wanted);
}

void UINavigationBar::drawRect(CGContext& context, CGRect) {
  // The background picture covers the bar's colour, stretched over the bar as the phone draws it.
  if (auto picture = backgroundImage(UIBarPosition::Any, UIBarMetrics::Default)) context.drawImage(*picture, bounds());
  auto item = topItem();
  if (!item || item->titleView() || item->title().empty()) return;
  const UIFont font = UIFont::boldSystemFontOfSize(17);
  const TextMeasurer& measurer = TextMeasurer::current();
  const CGRect area = bounds();
  // Before the first layout both limits are 0, so there is no room; the limits change in layout
  // and that asks for another draw.
  const CGFloat room = titleEnd_ > titleStart_ ? titleEnd_ - titleStart_ : 0;
  const std::string title = truncateText(item->title(), font, room, NSLineBreakMode::ByTruncatingTail);
  // Measured after truncation, so that the text actually drawn is what gets centred.
  const CGFloat width = std::min(measurer.widthOfLine(title, font), room);
  const CGFloat height = measurer.lineHeight(font);
  context.drawText(title, {{titleX(width), (area.size.height - height) / 2}, {width, height}},
                   TextDrawingAttributes{font, UIColor::blackColor(), NSTextAlignment::Center, false});
}

// On a bar 320 wide, a title of 100 would be centred at 110. If the right items limit it to 180,
// it moves to 80. The left limit is applied last, so it wins when both cannot be met.
CGFloat UINavigationBar::titleX(CGFloat width) const {
  CGFloat x = (bounds().size.width - width) / 2;
  if (x + width > titleEnd_) x = titleEnd_ - width;
  return std::max(x, titleStart_);
}

std::string UINavigationBar::debugDescription() const {
  std::string out = UIView::debugDescription();
  if (auto item = topItem()) out += " title=\"" + item->title() + "\"";
  return out;
}

// ---- UINavigationController

void UINavigationController::didInit() {
  UIViewController::didInit();
  // Comes before the root is set, so the first screen's guides already know about the bars.
  tavi::layout_internal::installBarGuideLengths();
  // The root waits until here because setViewControllers needs a shared pointer to this
  // controller, which its constructor cannot hand out yet.
  if (pendingRoot_) {
    auto root = std::move(pendingRoot_);
    pendingRoot_.reset();
    setViewControllers({root}, false);
  }
}

// Made on first use, which may be before the view exists: syncBarItems fills it as soon as the
// stack changes. The controller owns the bar, so the back action holds the controller weakly.
std::shared_ptr<UINavigationBar> UINavigationController::navigationBar() {
  if (!bar_) {
    bar_ = tavi::makeUI<UINavigationBar>(CGRectZero);
    bar_->setBackgroundColor(UIColor::whiteColor());
    std::weak_ptr<UINavigationController> weak = sharedAs<UINavigationController>();
    bar_->setBackAction([weak] {
      if (auto self = weak.lock()) self->popViewControllerAnimated(true);
    });
  }
  return bar_;
}

std::shared_ptr<UIScreenEdgePanGestureRecognizer> UINavigationController::interactivePopGestureRecognizer() {
  if (!popGesture_) {
    popGesture_ = std::make_shared<UIScreenEdgePanGestureRecognizer>();
    popGesture_->addTarget(tavi::bindAction(sharedAs<UINavigationController>(), &UINavigationController::handlePopGesture));
    if (auto v = viewIfLoaded()) v->addGestureRecognizer(popGesture_);
  }
  return popGesture_;
}

void UINavigationController::loadView() {
  auto v = tavi::makeUI<UIView>(UIScreen::mainScreen().bounds());
  v->setBackgroundColor(UIColor::whiteColor());
  // The view has to be set before attach and layoutChildViews, which return early without one, and
  // the bar has to be in it before attach, which inserts screens below the bar. Of the screens
  // pushed before loading, only the top one is attached here.
  setView(v);
  v->addSubview(navigationBar());
  v->addGestureRecognizer(interactivePopGestureRecognizer());
  if (auto top = topViewController()) attach(top);
  layoutChildViews();
}

void UINavigationController::viewWillLayoutSubviews() {
  UIViewController::viewWillLayoutSubviews();
  layoutChildViews();
}

// Places the bar below the status bar, sizes the strip to fill the space above it, and fits the
// screens that are in the tree. During an animated transition that includes the leaving one.
void UINavigationController::layoutChildViews() {
  auto v = viewIfLoaded();
  if (!v) return;
  CGRect bounds = v->bounds();
  navigationBar()->setFrame(CGRectMake(0, statusBarHeight(), bounds.size.width, UINavigationBar::kHeight));
  navigationBar()->setTopStripHeight(statusBarHeight());
  navigationBar()->setHidden(barHidden_);
  // Screens lie under the (translucent) bar, as the home platform lays them out by default; their
  // top layout guide tells them where the bar ends.
  for (const auto& c : stack_) {
    auto cv = c->viewIfLoaded();
    if (cv && cv->superview() == v) {
      cv->setFrame(bounds);
      tavi::layout_internal::adjustScrollViewInsets(*c);
    }
  }
}

// Puts a screen's view directly beneath the bar, and so above any screen already there. Before the
// controller's own view is loaded it does nothing; loadView attaches the top screen then.
void UINavigationController::attach(const std::shared_ptr<UIViewController>& controller) {
  auto v = viewIfLoaded();
  if (!v) return;
  auto cv = controller->view();
  cv->setFrame(v->bounds());
  if (cv->superview() != v) v->insertSubviewBelow(cv, navigationBar());
  tavi::layout_internal::adjustScrollViewInsets(*controller);
}

// Uses viewIfLoaded so that removing a screen does not load its view, and leaves a view alone that
// has moved to another parent.
void UINavigationController::detach(const std::shared_ptr<UIViewController>& controller) {
  auto v = viewIfLoaded();
  auto cv = controller->viewIfLoaded();
  if (v && cv && cv->superview() == v) cv->removeFromSuperview();
}

void UINavigationController::syncBarItems() {
  std::vector<std::shared_ptr<UINavigationItem>> items;
  for (const auto& c : stack_) items.push_back(c->navigationItemRef());
  navigationBar()->setItems(std::move(items));
}

// Ends a running animated transition early. The timer is cancelled first, or it would later fire
// and cut short the transition that follows.
void UINavigationController::finishPendingTransition() {
  if (!pendingFinish_) return;
  tavi::RunLoop::main().unschedule(pendingTask_);
  pendingTask_ = 0;
  // Taken out and cleared before the call, because the finishing steps call into screens and the
  // delegate, which may push or pop again. That nested call then finds nothing pending and does
  // not run these steps twice.
  auto finish = std::move(pendingFinish_);
  pendingFinish_ = nullptr;
  finish();
}

void UINavigationController::transition(std::vector<std::shared_ptr<UIViewController>> stack, bool animated,
                                        bool isPush) {
  // Must come before the old top and the stack are read, since the code it runs may change them.
  finishPendingTransition();
  auto self = sharedAs<UINavigationController>();
  auto oldTop = topViewController();
  auto newTop = stack.empty() ? nullptr : stack.back();

  // Going from A, B, C to A, D gives D as added and B, C as removed; A is in neither list and
  // keeps its parent.
  std::vector<std::shared_ptr<UIViewController>> added, removed;
  for (const auto& c : stack) {
    if (std::find(stack_.begin(), stack_.end(), c) == stack_.end()) added.push_back(c);
  }
  for (const auto& c : stack_) {
    if (std::find(stack.begin(), stack.end(), c) == stack.end()) removed.push_back(c);
  }
  for (const auto& c : added) addChildViewController(c);
  for (const auto& c : removed) c->willMoveToParentViewController(nullptr);
  // The first flag marks a screen that arrives by a push or as the first one, not one uncovered by
  // a pop. The second, on the old top, marks one that leaves by a pop, not one that is covered.
  // They are set before the appearance calls, so screens can read them there, and cleared after
  // the closing ones.
  if (newTop && newTop != oldTop) newTop->setMovingFlags(isPush || !oldTop, false);
  if (oldTop && oldTop != newTop) oldTop->setMovingFlags(false, !isPush);
  // The stack and the bar's items change before the delegate and the screens are told, so what
  // they do in those calls already sees the new state.
  stack_ = std::move(stack);
  syncBarItems();
  // The tab bar hides or shows with the screens that hide the bottom bar.
  if (auto tabs = tabBarController()) {
    if (auto tv = tabs->viewIfLoaded()) tv->setNeedsLayout();
  }

  // Read once and carried into the finishing steps, so the closing appearance calls match the
  // opening ones even if visibility changes in between.
  bool visible = isViewLoaded() && isVisible();
  bool topChanged = newTop != oldTop;
  // The screen that comes shows at once, over the one that goes, which stays in the tree until the
  // transition ends; it is not drawn meanwhile, so nothing of it shows through the new screen's
  // clear parts (a pop's revealed page, a pushed screen's margins).
  std::shared_ptr<UIView> leaving;
  // A screen may have hidden its view itself, so the earlier state is remembered and put back
  // instead of simply showing it.
  bool leavingWasHidden = false;
  if (topChanged && newTop) {
    attach(newTop);
    if (animated && visible && oldTop && (leaving = oldTop->viewIfLoaded())) {
      leavingWasHidden = leaving->isHidden();
      leaving->setHidden(true);
    }
    if (auto d = delegate()) d->willShowViewController(*this, newTop, animated);
    // The leaving screen is told first, as on the phone: what it does on leaving (a conversation
    // marking itself read) is done before the screen it uncovers reads it on appearing.
    if (visible) {
      if (oldTop) oldTop->beginAppearanceTransition(false, animated);
      newTop->beginAppearanceTransition(true, animated);
    }
  }
  // Screens that leave from below the top never appeared; their views just go.
  for (const auto& c : removed) {
    if (c != oldTop) detach(c);
  }

  // The finishing steps wait inside the controller (pendingFinish_) and on the run loop, so they hold
  // it weakly: a transition still pending when the last owner lets go must not keep it alive.
  std::weak_ptr<UINavigationController> weakSelf = self;
  // Holds the screens strongly, which keeps popped ones alive until they have had their closing
  // calls.
  auto finish = [weakSelf, oldTop, newTop, added, removed, visible, topChanged, animated, leaving, leavingWasHidden] {
    if (leaving) leaving->setHidden(leavingWasHidden);
    auto self = weakSelf.lock();
    if (!self) return;
    if (topChanged) {
      if (oldTop) self->detach(oldTop);
      if (visible) {
        if (newTop) newTop->endAppearanceTransition();
        if (oldTop) oldTop->endAppearanceTransition();
      }
    }
    for (const auto& c : added) c->didMoveToParentViewController(self);
    // Happens after the closing appearance calls, so a removed screen still has its parent while
    // it handles them.
    for (const auto& c : removed) c->removeFromParentViewController();
    if (newTop) newTop->setMovingFlags(false, false);
    if (oldTop) oldTop->setMovingFlags(false, false);
    if (topChanged && newTop) {
      if (auto d = self->delegate()) d->didShowViewController(*self, newTop, animated);
    }
  };
  if (animated && visible && topChanged) {
    ++transitionsInFlight_;
    // The count drops before the finishing steps run, so isInTransition() is already false in the
    // closing calls when no other transition runs.
    pendingFinish_ = [weakSelf, finish] {
      if (auto self = weakSelf.lock()) --self->transitionsInFlight_;
      finish();
    };
    // The task number is cleared on firing, since there is nothing left to cancel. As in
    // finishPendingTransition, the steps are moved out before they run.
    pendingTask_ = tavi::RunLoop::main().scheduleAfter(kTransitionDuration, [weakSelf] {
      auto self = weakSelf.lock();
      if (!self) return;
      self->pendingTask_ = 0;
      if (!self->pendingFinish_) return;
      auto f = std::move(self->pendingFinish_);
      self->pendingFinish_ = nullptr;
      f();
    });
  } else {
    // Without animation the closing calls and didShow have run by the time push or pop returns.
    finish();
  }
}

void UINavigationController::pushViewController(const std::shared_ptr<UIViewController>& controller, bool animated) {
  TAVI_UI_ASSERT_MAIN();
  if (!controller || controller.get() == this) return;
  if (std::find(stack_.begin(), stack_.end(), controller) != stack_.end() || controller->parentViewController()) {
    TAVI_LOG(Warning, "ui", "push refused: " + controller->className() + " is already in a container");
    return;
  }
  // Works on a copy: transition finds what was added and removed by comparing the new stack with
  // stack_, so stack_ must still be the old one.
  auto stack = stack_;
  stack.push_back(controller);
  transition(std::move(stack), animated, true);
}

std::shared_ptr<UIViewController> UINavigationController::popViewControllerAnimated(bool animated) {
  TAVI_UI_ASSERT_MAIN();
  if (stack_.size() < 2) return nullptr;
  // This copy keeps the screen alive for the caller after the stack lets go of it.
  auto popped = stack_.back();
  auto stack = stack_;
  stack.pop_back();
  transition(std::move(stack), animated, false);
  return popped;
}

std::vector<std::shared_ptr<UIViewController>> UINavigationController::popToRootViewControllerAnimated(bool animated) {
  // front() must not be called on an empty stack. With only the root left, popToViewController
  // finds nothing above it and returns an empty list.
  if (stack_.empty()) return {};
  return popToViewController(stack_.front(), animated);
}

std::vector<std::shared_ptr<UIViewController>> UINavigationController::popToViewController(
    const std::shared_ptr<UIViewController>& controller, bool animated) {
  TAVI_UI_ASSERT_MAIN();
  auto it = std::find(stack_.begin(), stack_.end(), controller);
  if (it == stack_.end()) return {};
  // In a stack A, B, C, D, popping to B returns C, D and keeps A, B. Popping to the current top
  // returns nothing and starts no transition.
  std::vector<std::shared_ptr<UIViewController>> popped(it + 1, stack_.end());
  if (popped.empty()) return {};
  std::vector<std::shared_ptr<UIViewController>> stack(stack_.begin(), it + 1);
  transition(std::move(stack), animated, false);
  return popped;
}

void UINavigationController::setViewControllers(std::vector<std::shared_ptr<UIViewController>> controllers,
                                                bool animated) {
  TAVI_UI_ASSERT_MAIN();
  std::vector<std::shared_ptr<UIViewController>> stack;
  for (const auto& c : controllers) {
    // Null entries are skipped, and of a repeated controller the first occurrence counts.
    if (!c || std::find(stack.begin(), stack.end(), c) != stack.end()) continue;
    auto parent = c->parentViewController();
    // Controllers already in this stack pass, so a list may keep, reorder or drop them.
    if (parent && parent.get() != this) {
      TAVI_LOG(Warning, "ui", "setViewControllers: " + c->className() + " is in another container, left out");
      continue;
    }
    stack.push_back(c);
  }
  // The direction follows from the new top: replacing A, B with A, C is a push, as C is new;
  // replacing it with A is a pop.
  bool isPush = !stack.empty() && std::find(stack_.begin(), stack_.end(), stack.back()) == stack_.end();
  transition(std::move(stack), animated, isPush);
}

void UINavigationController::setNavigationBarHidden(bool hidden, bool animated) {
  (void)animated;  // the bar moves at once; nothing reads its position mid-animation
  if (hidden == barHidden_) return;
  barHidden_ = hidden;
  layoutChildViews();
  // Top layout guides depend on the bar, those of the screens held inside a screen too: a container
  // whose own frame stays put would not lay them out again.
  std::vector<std::shared_ptr<UIViewController>> guided = stack_;
  // Walks the tree of child controllers with a list instead of recursion, covering the screens
  // below the top too. Those without a loaded view are passed over, but their children are still
  // visited.
  while (!guided.empty()) {
    auto c = std::move(guided.back());
    guided.pop_back();
    if (auto cv = c->viewIfLoaded()) cv->setNeedsLayout();
    const auto& children = c->childViewControllers();
    guided.insert(guided.end(), children.begin(), children.end());
  }
}

// The screen does not follow the finger: the start of the pan is judged at Began and the pop
// decided at Ended, with nothing done in between.
void UINavigationController::handlePopGesture(UIGestureRecognizer* recognizer) {
  auto* pan = dynamic_cast<UIPanGestureRecognizer*>(recognizer);
  auto v = viewIfLoaded();
  if (!pan || !v) return;
  switch (pan->state()) {
    case UIGestureRecognizerState::Began: {
      CGPoint location = pan->locationInView(v.get());
      CGPoint translation = pan->translationInView(v.get());
      // Location minus translation gives where the finger went down: at x 40 after moving 30, it
      // started at 10.
      popGestureFromEdge_ = location.x - translation.x <= UIScreenEdgePanGestureRecognizer::kEdgeWidth;
      break;
    }
    case UIGestureRecognizerState::Ended: {
      bool fromEdge = popGestureFromEdge_;
      // Cleared before the checks, so the verdict on one pan does not carry over to the next.
      popGestureFromEdge_ = false;
      if (!fromEdge || stack_.size() < 2) return;
      CGFloat distance = pan->translationInView(v.get()).x;
      CGFloat speed = pan->velocityInView(v.get()).x;
      // On a view 320 wide, a pull of 96 points to the right is enough, and so is a shorter one
      // that ends fast enough. A pan ending to the left has negative values and meets neither
      // test.
      if (distance >= v->bounds().size.width * kPopDistanceShare || speed >= kPopVelocity) popViewControllerAnimated(true);
      break;
    }
    default:
      break;
  }
}

bool isTopOfItsNavigation(const UIViewController& screen) {
  // Climbs to the ancestor that sits directly in the navigation stack. For a screen inside a
  // container that was pushed, held ends as the container, which is what the stack's top is
  // compared with. Outside any navigation controller the result is false.
  const UIViewController* held = &screen;
  for (auto parent = held->parentViewController(); parent && !dynamic_cast<UINavigationController*>(parent.get());
       parent = parent->parentViewController()) {
    held = parent.get();
  }
  auto navigation = screen.navigationController();
  return navigation && navigation->topViewController().get() == held;
}

bool isShownOnTop(const UIViewController& screen) {
  // Alerts and presented screens hang off the root of the screen's controllers.
  const UIViewController* root = &screen;
  for (auto parent = screen.parentViewController(); parent; parent = parent->parentViewController()) root = parent.get();
  // The stack changes as soon as a push starts, so the first test already fails while the covering
  // screen is still coming in.
  return isTopOfItsNavigation(screen) && screen.isVisible() && !root->presentedViewController();
}
