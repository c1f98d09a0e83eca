/*
 * Puts two overlays on screen: a panel of round icon tiles laid over the application window, and a
 * small three-row menu with an arrow pointing at its source. The panel's tiles are built in
 * didInit at a raised position; show moves them down and dismissFunctionView moves them up again
 * before the panel is removed. View tags carry the item index from building to animation delays
 * and tap handling. The menu builds its views in loadView and places them in
 * viewDidLayoutSubviews. Both overlays hand the chosen index to a weakly held delegate.
 */
#include "chat/screens/zu_conversation_function_view.h"

#include <algorithm>
#include <cmath>

#include "platform/ui/button.h"
#include "platform/ui/constraint_maker.h"
#include "platform/ui/gesture.h"
#include "platform/ui/image.h"
#include "platform/ui/image_view.h"
#include "platform/ui/label.h"
#include "platform/ui/window.h"

namespace {

// Height left uncovered at the top of the screen; the panel fills the rest.
constexpr CGFloat kTop = 64;

std::shared_ptr<UIWindow> applicationWindow() {
  auto delegate = UIApplication::sharedApplication().delegate();
  return delegate ? delegate->window() : nullptr;
}

}  // namespace

// ---- ZUConversationFunctionView

std::shared_ptr<ZUConversationFunctionView> ZUConversationFunctionView::showInView(
    const std::shared_ptr<UIView>&, std::vector<std::shared_ptr<UIImage>> images, std::vector<std::string> titles) {
  auto panel = tavi::makeUI<ZUConversationFunctionView>(std::move(images), std::move(titles));
  // The view passed by the caller is not used: the panel goes on the window. Without a window it
  // is still returned, but belongs to no view.
  if (auto window = applicationWindow()) window->addSubview(panel);
  panel->show();
  return panel;
}

ZUConversationFunctionView::ZUConversationFunctionView(std::vector<std::shared_ptr<UIImage>> imageArray,
                                                       std::vector<std::string> titleArray)
    : images(std::move(imageArray)), titles(std::move(titleArray)) {
  const CGRect screen = UIScreen::mainScreen().bounds();
  // The frame must be set in the constructor, because loadSubViews derives the tile size and the
  // layers' bounds from it.
  setFrame(CGRectMake(0, kTop, screen.size.width, screen.size.height - kTop));
}

void ZUConversationFunctionView::didInit() {
  ZUBaseView::didInit();
  loadSubViews();
  // The recogniser belongs to the panel, so a strong reference in its block would make the panel
  // keep itself alive.
  std::weak_ptr<ZUConversationFunctionView> weak = sharedAs<ZUConversationFunctionView>();
  auto dismiss = tavi::bindBlock("dismissView", [weak](tavi::Object*) {
    if (auto panel = weak.lock()) panel->dismissView();
  });
  // The base view already carries a tap recogniser over the whole panel: the dismissal rides on it.
  if (auto tap = tapGesture()) {
    tap->addTarget(std::move(dismiss));
  } else {
    addGestureRecognizer(std::make_shared<UITapGestureRecognizer>(std::move(dismiss)));
  }
}

void ZUConversationFunctionView::loadSubViews() {
  const CGRect panel = frame();
  const CGFloat side = iconSide(panel.size.width);
  bgImageView = tavi::makeUI<UIImageView>(bounds());
  bgImageView->setAlpha(1);
  // Image views ignore touches by default, and that would cut off the tile buttons nested inside
  // this one.
  bgImageView->setUserInteractionEnabled(true);
  addSubview(bgImageView);
  // The light frosted backdrop.
  backGroundView = tavi::makeUI<UIView>(bounds());
  backGroundView->setBackgroundColor(UIColor(1, 1, 1, 0.92));
  bgImageView->addSubview(backGroundView);
  contentView = tavi::makeUI<UIView>(panel);
  contentView->setBackgroundColor(UIColor::clearColor());
  backGroundView->addSubview(contentView);

  auto self = sharedAs<ZUConversationFunctionView>();
  // Stops at the shorter of the two lists, so a title without an image, or the reverse, gets no
  // tile.
  for (size_t i = 0; i < titles.size() && i < images.size(); ++i) {
    const auto column = static_cast<CGFloat>(i % 3);
    const auto line = static_cast<CGFloat>(i / 3);
    auto item = tavi::makeUI<UIView>(
        CGRectMake(column * (side + 40) + 30, line * (side + 30 + 24) - kDrop, side, side + 30));
    // Tile tags count from 100 and set the animation delays; the button tags below count from 1000
    // and give the index reported to the delegate.
    item->setTag(100 + static_cast<long>(i));
    auto icon = tavi::makeUI<UIImageView>(CGRectMake(0, 0, side, side));
    icon->setImage(images[i]);
    icon->layer().setCornerRadius(side / 2);
    icon->setClipsToBounds(true);
    // Ten points wider than the icon on either side, which keeps the title centred under it.
    auto title = tavi::makeUI<UILabel>(CGRectMake(-10, side + 9, side + 20, 21));
    title->setText(titles[i]);
    title->setFont(UIFont::systemFontOfSize(14));
    title->setTextAlignment(NSTextAlignment::Center);
    title->setTextColor(UIColor::darkGrayColor());
    // Covers the whole tile and is added last, so it lies on top and takes touches on both icon
    // and title.
    auto button = tavi::makeUI<UIButton>(item->bounds());
    button->setTag(1000 + static_cast<long>(i));
    button->addTarget(tavi::bindAction(self, &ZUConversationFunctionView::itemBtnClick), UIControlEventTouchUpInside);
    item->addSubview(icon);
    item->addSubview(title);
    item->addSubview(button);
    contentView->addSubview(item);
  }
}

void ZUConversationFunctionView::show() {
  auto content = contentView;
  for (const auto& item : content->subviews()) {
    item->setTransform(CGAffineTransformMakeScale(0.9, 0.9));
    content->setAlpha(0);
    // Later tiles drop first: tile 0 (tag 100) waits five staggers and tile 5 (tag 105) none. Tile
    // 5 is the last one for which the delay is not negative.
    const double delay = static_cast<double>(105 - item->tag()) * kStagger;
    UIView::animateWithDuration(0.5, 0, UIViewAnimationOptionBeginFromCurrentState, [content, item, delay] {
      content->setAlpha(1);
      UIView::animateWithDuration(0.4, delay, kDamping, 0.2, UIViewAnimationOptionCurveEaseInOut, [item] {
        CGRect frame = item->frame();
        // The move is relative to the current frame, so show is meant to run once on freshly built
        // tiles; a second call would lower them by another kDrop.
        frame.origin.y += kDrop;
        item->setFrame(frame);
      }, {});
    }, {});
  }
}

void ZUConversationFunctionView::itemBtnClick(UIButton* button) {
  if (!button) return;
  button->layer().setMasksToBounds(true);
  const long tag = button->tag();
  // The button fills its tile, so its superview is the tile to enlarge.
  auto tapped = button->superview();
  std::weak_ptr<ZUConversationFunctionView> weak = sharedAs<ZUConversationFunctionView>();
  UIView::animateWithDuration(0.3, 0, UIViewAnimationOptionBeginFromCurrentState, [weak, tapped] {
    auto panel = weak.lock();
    if (!panel || !tapped) return;
    tapped->setAlpha(0);
    UIView::animateWithDuration(0.2, [weak, tapped] {
      auto inner = weak.lock();
      if (!inner) return;
      // The chosen tile grows to one and a half times its size as it fades, while the others
      // shrink to a tenth and vanish.
      for (const auto& item : inner->contentView->subviews()) {
        if (item == tapped) {
          item->setTransform(CGAffineTransformMakeScale(1.5, 1.5));
        } else {
          item->setTransform(CGAffineTransformMakeScale(0.1, 0.1));
          item->setAlpha(0);
        }
      }
    }, [weak](bool) {
      // Makes the panel transparent without detaching it; removeFromSuperview is called in
      // dismissFunctionView.
      if (auto inner = weak.lock()) inner->setAlpha(0);
    });
  }, {});
  // At once: the opener does not wait for the animation.
  if (auto listener = delegate.lock()) listener->itemDidSelected(tag - 1000);
}

void ZUConversationFunctionView::dismissView() {
  dismissFunctionView();
  // The delegate hears of the dismissal as soon as the animation has been started, not when it
  // ends, and only if it says it wants the call.
  if (auto listener = delegate.lock(); listener && listener->respondsToTapForDismissFunctionView()) {
    listener->tapForDismissFunctionView();
  }
}

void ZUConversationFunctionView::dismissFunctionView() {
  auto content = contentView;
  std::weak_ptr<ZUConversationFunctionView> weak = sharedAs<ZUConversationFunctionView>();
  for (const auto& item : content->subviews()) {
    item->setTransform(CGAffineTransformMakeScale(0.9, 0.9));
    content->setAlpha(1);
    // Tiles leave in index order: tile 0 at once, tile 3 after three staggers.
    const double delay = static_cast<double>(item->tag() - 100) * kStagger;
    UIView::animateWithDuration(0.6, 0, UIViewAnimationOptionBeginFromCurrentState, [weak, item, delay] {
      UIView::animateWithDuration(0.5, delay, kDamping, 1.0, UIViewAnimationOptionCurveEaseInOut, [item] {
        CGRect frame = item->frame();
        frame.origin.y -= kDrop;
        item->setFrame(frame);
      }, [weak](bool) {
        auto panel = weak.lock();
        // Each tile has its own completion, but the panel must be taken down once. The first to
        // finish sets removed_ and the later ones return here.
        if (!panel || panel->removed_) return;
        panel->removed_ = true;
        panel->contentView->setAlpha(0);
        panel->backGroundView->setAlpha(0);
        panel->removeFromSuperview();
      });
    }, {});
  }
}

// ---- ZUPopMenuViewController

void ZUPopMenuViewController::loadView() {
  auto root = tavi::makeUI<UIView>(UIScreen::mainScreen().bounds());
  root->setBackgroundColor(UIColor::clearColor());
  // Outside the menu: a clear layer of its own (not the menu's ancestor), so its tap never competes
  // with the rows'.
  auto outside = tavi::makeUI<UIView>(root->bounds());
  outside->setAutoresizingMask(UIViewAutoresizingFlexibleWidth | UIViewAutoresizingFlexibleHeight);
  outside->setBackgroundColor(UIColor::clearColor());
  outside->addGestureRecognizer(std::make_shared<UITapGestureRecognizer>(
      tavi::bindAction(sharedAs<ZUPopMenuViewController>(), &ZUPopMenuViewController::outsideTapped)));
  root->addSubview(outside);
  arrowView = tavi::makeUI<UIView>(CGRectMake(0, 0, 12, 12));
  arrowView->setBackgroundColor(UIColor::whiteColor());
  // The 12-point square becomes a diamond reaching about 8.5 points from its centre. It is added
  // before the menu, so the menu hides its lower half and the upper half shows as the arrow.
  arrowView->setTransform(CGAffineTransformMakeRotation(M_PI / 4));
  root->addSubview(arrowView);
  contentView = tavi::makeUI<UIView>(CGRectMake(0, 0, kContentSize.width, kContentSize.height));
  contentView->setBackgroundColor(UIColor::whiteColor());
  contentView->layer().setShadowColor(UIColor(0, 0, 0, 1));
  contentView->layer().setShadowOpacity(0.2f);
  contentView->layer().setShadowOffset(CGSizeMake(0, 2));
  contentView->layer().setShadowRadius(6);
  root->addSubview(contentView);
  // The root is handed over before the rows are built; initSubviewAndLayout needs contentView to
  // exist already.
  setView(root);
  initSubviewAndLayout();
}

void ZUPopMenuViewController::viewDidLayoutSubviews() {
  ZUBaseViewController::viewDidLayoutSubviews();
  constexpr CGFloat kMargin = 10;
  constexpr CGFloat kArrow = 8;
  const CGRect area = view()->bounds();
  // Without a source rectangle the menu hangs from a 44-point square at the top right. In an area
  // 375 wide its middle is 353, and the menu's top edge is at 20 + 44 + 8 = 72.
  const CGRect source = CGRectIsEmpty(sourceRect) ? CGRectMake(area.size.width - 44, 20, 44, 44) : sourceRect;
  const CGFloat middle = source.origin.x + source.size.width / 2;
  // Centres the menu on the source but keeps it 10 points from the sides. If the menu were 120
  // wide in that area, 353 - 60 = 293 would be cut to 245. The inner max keeps the upper limit
  // from falling below the lower one in a narrow area, which std::clamp does not allow.
  const CGFloat x = std::clamp(middle - kContentSize.width / 2, kMargin,
                               std::max(kMargin, area.size.width - kMargin - kContentSize.width));
  const CGFloat top = source.origin.y + source.size.height + kArrow;
  contentView->setFrame(CGRectMake(x, top, kContentSize.width, kContentSize.height));
  const CGFloat tip = std::clamp(middle, x + 12, x + kContentSize.width - 12);
  // Placed by its centre, because the frame of a rotated view is not a reliable way to position
  // it.
  arrowView->setCenter(CGPointMake(tip, top));
  contentView->layoutIfNeeded();
}

// Closes the menu without reporting an index.
void ZUPopMenuViewController::outsideTapped(UIGestureRecognizer*) { dismissViewControllerAnimated(true); }

void ZUPopMenuViewController::initSubviewAndLayout() {
  auto root = contentView;
  const UIColor grey(135.0 / 255, 135.0 / 255, 135.0 / 255, 1);
  std::vector<std::shared_ptr<UIImageView>> icons;
  std::vector<std::shared_ptr<UILabel>> labels;
  auto self = sharedAs<ZUPopMenuViewController>();
  for (size_t i = 0; i < 3; ++i) {
    auto icon = tavi::makeUI<UIImageView>(CGRectZero);
    // There are three rows whatever the lists hold: a missing name leaves its label blank, and
    // entries after the third are not shown. The lists are read here, during loadView, so they
    // must be filled before the view loads.
    icon->setImage(UIImage::imageNamed(i < itemImages.size() ? itemImages[i] : ""));
    auto label = tavi::makeUI<UILabel>(CGRectZero);
    label->setText(i < itemNames.size() ? itemNames[i] : "");
    label->setTextColor(grey);
    label->setFont(UIFont::fontWithName("PingFangSC-Regular", 14));
    label->setTextAlignment(NSTextAlignment::Left);
    // Labels ignore touches by default, so the tap recogniser needs this. The icons have none and
    // do not react.
    label->setUserInteractionEnabled(true);
    label->setTag(1000 + static_cast<long>(i));
    label->addGestureRecognizer(
        std::make_shared<UITapGestureRecognizer>(tavi::bindAction(self, &ZUPopMenuViewController::tapHandler)));
    // Both views must be inside the root before the constraints below tie them to it.
    root->addSubview(icon);
    root->addSubview(label);
    icons.push_back(icon);
    labels.push_back(label);
  }
  using tavi::ConstraintMaker;
  tavi::makeConstraints(icons[0], [&](ConstraintMaker& make) {
    make.left().equalTo(tavi::anchor(root, NSLayoutAttribute::Left)).offset(24);
    make.top().equalTo(tavi::anchor(root, NSLayoutAttribute::Top)).offset(20);
    make.size().equalTo(CGSizeMake(15, 12));
  });
  tavi::makeConstraints(icons[1], [&](ConstraintMaker& make) {
    make.left().equalTo(tavi::anchor(root, NSLayoutAttribute::Left)).offset(24);
    make.top().equalTo(tavi::anchor(icons[0], NSLayoutAttribute::Bottom)).offset(10);
    make.size().equalTo(CGSizeMake(14, 14));
  });
  // The third row hangs from the bottom edge while the first two hang from the top, so a change of
  // menu height moves this row alone.
  tavi::makeConstraints(icons[2], [&](ConstraintMaker& make) {
    make.left().equalTo(tavi::anchor(root, NSLayoutAttribute::Left)).offset(24);
    make.bottom().equalTo(tavi::anchor(root, NSLayoutAttribute::Bottom)).offset(-16);
    make.size().equalTo(CGSizeMake(14, 14));
  });
  tavi::makeConstraints(labels[0], [&](ConstraintMaker& make) {
    make.right().equalTo(tavi::anchor(root, NSLayoutAttribute::Right)).offset(-20);
    make.top().equalTo(tavi::anchor(root, NSLayoutAttribute::Top)).offset(17);
    make.size().equalTo(CGSizeMake(60, 20));
  });
  // Label tops and heights are chosen to match the icons: this label spans 41 to 61 from the top,
  // centre 51, beside an icon spanning 42 to 56, centre 49.
  tavi::makeConstraints(labels[1], [&](ConstraintMaker& make) {
    make.right().equalTo(tavi::anchor(root, NSLayoutAttribute::Right)).offset(-20);
    make.top().equalTo(tavi::anchor(labels[0], NSLayoutAttribute::Bottom)).offset(4);
    make.size().equalTo(CGSizeMake(60, 20));
  });
  tavi::makeConstraints(labels[2], [&](ConstraintMaker& make) {
    make.right().equalTo(tavi::anchor(root, NSLayoutAttribute::Right)).offset(-20);
    make.bottom().equalTo(tavi::anchor(root, NSLayoutAttribute::Bottom)).offset(-12);
    make.size().equalTo(CGSizeMake(60, 20));
  });
}

void ZUPopMenuViewController::tapHandler(UIGestureRecognizer* recognizer) {
  if (!recognizer || !recognizer->view()) return;
  const long index = recognizer->view()->tag() - 1000;
  // The menu does not close itself on a choice; it passes itself along so that the delegate can
  // act on it.
  if (auto listener = delegate.lock()) listener->popMenuViewController(*this, index);
}
