/*
 * Runs a bar of tabs and the child screens behind it, one shown at a time. The bar builds one
 * button per item, and an item's position, its button's position and the index of its controller
 * in the controller list are the same number. A tap travels from the button through the bar's tap
 * handler to the controller, which asks the delegate and then switches; selection from code joins
 * at the switching step and skips the delegate. Each switch first brings the bar's items and
 * highlight into line, then swaps the child views and lays out again. Selection is held as an
 * index into the controller list, and an index past its end means nothing is selected.
 */
#include "platform/ui/tab_bar_controller.h"

#include <algorithm>
#include <cmath>

#include "platform/ui/button.h"
#include "platform/ui/image_view.h"
#include "platform/ui/label.h"
#include "platform/ui/layout_internal.h"
#include "platform/ui/navigation_controller.h"
#include "platform/ui/text_measure.h"
#include "platform/ui/window.h"

namespace tavi::layout_internal {

// Tests the same condition layoutChildViews uses to hide the bar, so the reported height and the
// visible bar agree. The tab bar controller itself counts as uncovered.
CGFloat tabBarCoverage(const UIViewController& controller) {
  auto tabs = controller.tabBarController();
  if (!tabs || tabs.get() == &controller || tabs->isTabBarHiddenForSelection()) return 0;
  return UITabBar::kHeight;
}

}  // namespace tavi::layout_internal

// An item titled Home with badge 3 that is selected adds " [Home (3) *]".
std::string UITabBar::debugDescription() const {
  std::string out = UIView::debugDescription();
  for (const auto& item : items_) {
    out += " [" + item->title();
    if (item->badgeValue()) out += " (" + *item->badgeValue() + ")";
    if (item == selected_) out += " *";
    out += "]";
  }
  return out;
}

namespace {

// An item of the bar: its picture above its title, both centred, as on the phone.
class TabBarItemButton : public UIButton {
 public:
  using UIButton::UIButton;
  // Runs after the base layout so that these frames replace the ones it set. Picture, gap and
  // title are centred as one block: in a height of 50, a picture 25 high and a title 12 high leave
  // a top of (50 - 25 - 2 - 12) / 2 = 5.5, and the title starts at 32.5. If either has no height
  // the gap drops to 0 and the other is centred alone.
  void layoutSubviews() override {
    UIButton::layoutSubviews();
    auto image = imageView();
    auto title = titleLabel();
    const CGSize size = bounds().size;
    const CGSize imageSize = image && image->image() ? image->image()->size() : CGSizeZero;
    const CGSize titleSize = title ? title->sizeThatFits(size) : CGSizeZero;
    const CGFloat gap = imageSize.height > 0 && titleSize.height > 0 ? 2 : 0;
    const CGFloat top = (size.height - imageSize.height - gap - titleSize.height) / 2;
    if (image) image->setFrame(CGRectMake((size.width - imageSize.width) / 2, top, imageSize.width, imageSize.height));
    if (title) {
      title->setFrame(CGRectMake(0, top + imageSize.height + gap, size.width, titleSize.height));
      title->setTextAlignment(NSTextAlignment::Center);
    }
  }
};

}  // namespace

// Throws away the old buttons and builds new ones; titles, images, badges and frames are filled in
// later by layoutSubviews. The selected item is left as it was, so the caller sets it afterwards,
// as syncItems does.
void UITabBar::setItems(std::vector<std::shared_ptr<UITabBarItem>> items) {
  items_ = std::move(items);
  for (const auto& v : itemViews_) v->removeFromSuperview();
  itemViews_.clear();
  std::weak_ptr<UITabBar> weak = sharedAs<UITabBar>();
  for (const auto& item : items_) {
    // A badge set while the bar shows stays unseen until the bar lays its buttons out again.
    item->setChangeHandler([weak] {
      if (auto self = weak.lock()) self->setNeedsLayout();
    });
  }
  for (size_t i = 0; i < items_.size(); ++i) {
    auto button = tavi::makeUI<TabBarItemButton>(CGRectZero);
    button->titleLabel()->setFont(UIFont::systemFontOfSize(10));
    // The index is fixed when the button is built, so a new order of items needs new buttons. The
    // bar is held weakly because it keeps the button itself.
    button->addTarget(tavi::bindBlock("tabItem", [weak, i](tavi::Object*) {
                        auto self = weak.lock();
                        if (self && self->onTap_) self->onTap_(i);
                      }),
                      UIControlEventTouchUpInside);
    auto badge = tavi::makeUI<UILabel>(CGRectZero);
    // layoutSubviews finds the badge by this tag and casts it to a label without checking, so no
    // other subview of the button may carry tag 1.
    badge->setTag(1);
    badge->setTextAlignment(NSTextAlignment::Center);
    badge->setFont(UIFont::systemFontOfSize(13));
    badge->setTextColor(UIColor::whiteColor());
    badge->setBackgroundColor(UIColor::redColor());
    button->addSubview(badge);
    addSubview(button);
    itemViews_.push_back(button);
  }
  setNeedsLayout();
}

void UITabBar::layoutSubviews() {
  UIView::layoutSubviews();
  if (itemViews_.empty()) return;
  CGSize size = bounds().size;
  CGFloat width = size.width / static_cast<CGFloat>(itemViews_.size());
  for (size_t i = 0; i < itemViews_.size() && i < items_.size(); ++i) {
    auto button = std::static_pointer_cast<UIButton>(itemViews_[i]);
    const auto& item = items_[i];
    // Compared by identity: two items with equal titles are still different tabs.
    bool selected = item == selected_;
    // Equal shares of the width: four items in 320 points get 80 each, and the third starts at
    // 160.
    button->setFrame(CGRectMake(width * static_cast<CGFloat>(i), 0, width, size.height));
    // A button told its title or image lays itself and this bar out again: only changes may reach
    // it, or a layout pass never settles.
    if (button->titleForState(UIControlStateNormal) != item->title()) button->setTitle(item->title(), UIControlStateNormal);
    auto image = selected && item->selectedImage() ? item->selectedImage() : item->image();
    if (button->imageForState(UIControlStateNormal) != image) button->setImage(image, UIControlStateNormal);
    // As the phone's bar: the item's own colour, else the bar's tint when selected and a grey when not.
    const UIColor grey = UIColor::colorWithRed(146 / 255.0, 146 / 255.0, 146 / 255.0, 1);
    const UIColor titleColor = item->titleColor(selected).value_or(selected ? tintColor() : grey);
    if (button->titleColorForState(UIControlStateNormal) != titleColor) {
      button->setTitleColor(titleColor, UIControlStateNormal);
    }
    button->setSelected(selected);
    auto badge = std::static_pointer_cast<UILabel>(button->viewWithTag(1));
    badge->setHidden(!item->badgeValue());
    const std::string value = item->badgeValue().value_or("");
    badge->setText(value);
    // A round badge for one character, a pill as long as its text for more: a count is never cut.
    const CGFloat badgeHeight = value.empty() ? 8 : 18;
    // A text measuring 15.2 gives 16 + 10 = 26 points; one measuring 7 gives 17 and is raised to
    // 18, which with the height of 18 makes a circle. A badge set to empty text shows as a dot of
    // 8 points.
    const CGFloat badgeWidth =
        value.empty() ? 8 : std::max<CGFloat>(18, std::ceil(TextMeasurer::current().widthOfLine(value, badge->font())) + 10);
    badge->setFrame(CGRectMake(width / 2 + 8, 2, badgeWidth, badgeHeight));
    badge->layer().setCornerRadius(badgeHeight / 2);
    badge->setClipsToBounds(true);
  }
}

void UITabBarController::didInit() {
  UIViewController::didInit();
  tavi::layout_internal::installBarGuideLengths();
  std::weak_ptr<UITabBarController> weak = sharedAs<UITabBarController>();
  tabBar()->setItemTapHandler([weak](size_t index) {
    // A tab the delegate declines stays unselected: that is the tap's whole answer.
    if (auto self = weak.lock()) (void)self->selectItemAtIndexByUser(index);
  });
}

// Created on first use, so items and selection can be set before the controller's view is loaded.
std::shared_ptr<UITabBar> UITabBarController::tabBar() {
  if (!tabBar_) {
    tabBar_ = tavi::makeUI<UITabBar>(CGRectZero);
    tabBar_->setBackgroundColor(UIColor::whiteColor());
  }
  return tabBar_;
}

// The lists are compared by item identity and order, so a mere change of selection keeps the
// buttons and moves only the highlight.
void UITabBarController::syncItems() {
  std::vector<std::shared_ptr<UITabBarItem>> items;
  for (const auto& c : controllers_) items.push_back(c->tabBarItem());
  // Rebuilding the buttons while one of them reports a tap would pull it away under its own feet.
  if (items != tabBar()->items()) tabBar()->setItems(items);
  auto selected = selectedViewController();
  tabBar()->setSelectedItem(selected ? selected->tabBarItem() : nullptr);
}

void UITabBarController::setViewControllers(std::vector<std::shared_ptr<UIViewController>> controllers,
                                           bool /*animated*/) {
  TAVI_UI_ASSERT_MAIN();
  auto previous = selectedViewController();
  bool visible = isViewLoaded() && isVisible();
  // Children that leave.
  for (const auto& c : controllers_) {
    if (std::find(controllers.begin(), controllers.end(), c) != controllers.end()) continue;
    bool shown = c == previous;
    if (shown && visible) c->beginAppearanceTransition(false, false);
    c->willMoveToParentViewController(nullptr);
    if (auto v = c->viewIfLoaded(); v && view() && v->superview() == viewIfLoaded()) v->removeFromSuperview();
    if (shown && visible) c->endAppearanceTransition();
    c->removeFromParentViewController();
  }
  std::vector<std::shared_ptr<UIViewController>> added;
  for (const auto& c : controllers) {
    // Compared with the old list, which is why controllers_ is replaced only after this loop.
    if (std::find(controllers_.begin(), controllers_.end(), c) != controllers_.end()) continue;
    addChildViewController(c);
    added.push_back(c);
  }
  controllers_ = std::move(controllers);
  for (const auto& c : added) c->didMoveToParentViewController(sharedAs<UIViewController>());
  auto keep = std::find(controllers_.begin(), controllers_.end(), previous);
  // The old index must not be read against the new list. Going from A, B with A selected to C, D,
  // index 0 would now name C, and select(0) would take C for already shown and return before
  // inserting its view.
  selectedIndex_ = NSNotFound;
  if (controllers_.empty()) {
    syncItems();
    return;
  }
  // The selection follows the controller, not the position: with B selected, going from A, B, C to
  // B, C gives index 0. If the selected controller has left, the first one is taken.
  size_t index = keep != controllers_.end() ? static_cast<size_t>(keep - controllers_.begin()) : 0;
  if (keep != controllers_.end()) {
    selectedIndex_ = index;  // still shown; nothing to swap
    syncItems();
  } else {
    select(index);
  }
}

std::shared_ptr<UIViewController> UITabBarController::selectedViewController() const {
  return selectedIndex_ < controllers_.size() ? controllers_[selectedIndex_] : nullptr;
}

void UITabBarController::setSelectedIndex(size_t index) {
  if (index >= controllers_.size()) return;
  select(index);
}

void UITabBarController::setSelectedViewController(const std::shared_ptr<UIViewController>& controller) {
  auto it = std::find(controllers_.begin(), controllers_.end(), controller);
  if (it != controllers_.end()) select(static_cast<size_t>(it - controllers_.begin()));
}

// The delegate can refuse before anything changes and is told after the switch. It is also told
// when the tab already selected is tapped, although select then swaps nothing.
bool UITabBarController::selectItemAtIndexByUser(size_t index) {
  if (index >= controllers_.size()) return false;
  auto target = controllers_[index];
  auto d = delegate();
  if (d && !d->shouldSelectViewController(*this, target)) return false;
  select(index);
  if (d) d->didSelectViewController(*this, target);
  return true;
}

// The index must be below the number of controllers; the callers check it. The old controller is
// read before the index changes, and the items are synced before the early return, so selecting
// the same tab again still refreshes the bar.
void UITabBarController::select(size_t index) {
  auto old = selectedViewController();
  auto next = controllers_[index];
  selectedIndex_ = index;
  syncItems();
  if (old == next) return;
  auto v = viewIfLoaded();
  bool visible = v && isVisible();
  // The appearance calls bracket the swap of views: both begin before it and both end after it.
  // They are left out while this controller is not visible.
  if (visible) {
    if (old) old->beginAppearanceTransition(false, false);
    next->beginAppearanceTransition(true, false);
  }
  // Without a loaded view only the index and the bar change; loadView inserts the selected child
  // later.
  if (v) {
    if (old && old->viewIfLoaded() && old->viewIfLoaded()->superview() == v) old->viewIfLoaded()->removeFromSuperview();
    auto nv = next->view();
    nv->setFrame(v->bounds());
    v->insertSubviewBelow(nv, tabBar());
  }
  if (visible) {
    if (old) old->endAppearanceTransition();
    next->endAppearanceTransition();
  }
  layoutChildViews();
}

bool UITabBarController::isTabBarHiddenForSelection() const {
  auto selected = selectedViewController();
  auto nav = std::dynamic_pointer_cast<UINavigationController>(selected);
  if (!nav) return false;
  const auto& stack = nav->viewControllers();
  // Starts at 1 because the root was not pushed. One flagged screen anywhere above it is enough:
  // root, A with the flag, then B without it still hides the bar while B is on top.
  for (size_t i = 1; i < stack.size(); ++i) {
    if (stack[i]->hidesBottomBarWhenPushed()) return true;
  }
  return false;
}

void UITabBarController::loadView() {
  auto v = tavi::makeUI<UIView>(UIScreen::mainScreen().bounds());
  // The view must be set before layoutChildViews, which returns at once when none is loaded.
  setView(v);
  v->addSubview(tabBar());
  if (auto selected = selectedViewController()) {
    auto sv = selected->view();
    sv->setFrame(v->bounds());
    v->insertSubviewBelow(sv, tabBar());
  }
  layoutChildViews();
}

void UITabBarController::viewWillLayoutSubviews() {
  UIViewController::viewWillLayoutSubviews();
  layoutChildViews();
}

// The child gets the full bounds and runs beneath the bar, so its height stays the same whether
// the bar is hidden or shown; scroll insets make up for the covered strip.
void UITabBarController::layoutChildViews() {
  auto v = viewIfLoaded();
  if (!v) return;
  CGRect b = v->bounds();
  tabBar()->setFrame(CGRectMake(0, b.size.height - UITabBar::kHeight, b.size.width, UITabBar::kHeight));
  tabBar()->setHidden(isTabBarHiddenForSelection());
  if (auto selected = selectedViewController()) {
    if (auto sv = selected->viewIfLoaded(); sv && sv->superview() == v) {
      sv->setFrame(b);
      // A navigation controller adjusts its own screens.
      if (!std::dynamic_pointer_cast<UINavigationController>(selected)) tavi::layout_internal::adjustScrollViewInsets(*selected);
    }
  }
}
