/*
 * Builds the share sheet in code, registers that builder under a name, and moves the finished
 * sheet into and out of the application delegate's window. The registration has to run before
 * create, which loads by the same name. The builder fills the weak outlets that awakeFromNib then
 * reads to hide tiles and round corners. show and hide share no member for the backdrop; they meet
 * through its tag in the window. A touch on a tile asks the delegate whether it takes that target
 * before calling it, and cancel is the one touch that leads to hide.
 */
#include "account/zu_thrid_share_view.h"

#include "account/zu_account_support.h"
#include "platform/foundation/dispatch.h"
#include "platform/ui/button.h"
#include "platform/ui/interface_builder.h"
#include "platform/ui/label.h"
#include "platform/ui/window.h"

namespace {

std::shared_ptr<UIWindow> delegateWindow() {
  auto delegate = UIApplication::sharedApplication().delegate();
  return delegate ? delegate->window() : nullptr;
}

// One target: its picture over its name, the whole of it a button.
std::shared_ptr<UIView> makeTarget(CGRect frame, const char* image, const char* name, std::shared_ptr<UIButton>& button) {
  static constexpr zu_account::IconTileStyle kStyle{50, 10, 0.93, 66, 18, 0.4};
  auto tile = zu_account::makeIconTile(frame.origin.x, frame.origin.y, frame.size.width, frame.size.height, image,
                                       name, kStyle);
  button = tile.button;
  return tile.view;
}

}  // namespace

void registerZUThridShareViewNib() {
  tavi::InterfaceBuilder::registerNib("ZUThridShareView", [](const std::shared_ptr<UIResponder>&) {
    const CGRect screen = UIScreen::mainScreen().bounds();
    const CGFloat w = screen.size.width;
    auto sheet = tavi::makeUI<ZUThridShareView>(screen);
    // The box and the cancel button are both placed up from the bottom edge. On a screen 667 high
    // the box runs from 471 to 597 and the button from 607 to 657, which leaves 10 between them
    // and 10 below.
    auto box = tavi::makeUI<UIView>(CGRectMake(10, screen.size.height - 196, w - 20, 126));
    box->setBackgroundColor(UIColor::whiteColor());
    auto title = tavi::makeUI<UILabel>(CGRectMake(0, 8, w - 20, 20));
    title->setText("分享到");
    title->setFont(UIFont::systemFontOfSize(14));
    title->setTextAlignment(NSTextAlignment::Center);
    box->addSubview(title);
    // Four equal columns across the box: a screen 375 wide gives (375 - 20) / 4 = 88.75 each. The
    // columns are fixed, so a tile hidden later leaves its place empty.
    const CGFloat cell = (w - 20) / 4;
    std::shared_ptr<UIButton> buttons[4];
    auto wx = makeTarget(CGRectMake(0, 32, cell, 90), "icon_share_wechat", "微信好友", buttons[0]);
    auto circle = makeTarget(CGRectMake(cell, 32, cell, 90), "icon_share_moments", "朋友圈", buttons[1]);
    auto qq = makeTarget(CGRectMake(2 * cell, 32, cell, 90), "icon_share_qq", "QQ", buttons[2]);
    auto wb = makeTarget(CGRectMake(3 * cell, 32, cell, 90), "icon_share_weibo", "微博", buttons[3]);
    for (const auto& view : {wx, circle, qq, wb}) box->addSubview(view);
    auto cancel = tavi::makeUI<UIButton>(CGRectMake(10, screen.size.height - 60, w - 20, 50));
    cancel->setBackgroundColor(UIColor::whiteColor());
    cancel->setTitle("取消", UIControlStateNormal);
    cancel->setTitleColor(UIColor(0.2, 0.2, 0.2, 1), UIControlStateNormal);
    sheet->addSubview(box);
    sheet->addSubview(cancel);
    // The outlets are weak. After this function's locals go, the tiles live because the box holds
    // them, and the box because the sheet does.
    sheet->boxView = box;
    sheet->wxView = wx;
    sheet->wxcircleView = circle;
    sheet->qqView = qq;
    sheet->wbView = wb;
    sheet->cancelButton = cancel;
    using S = ZUThridShareView;
    // The index is the only link between button and action, so it must follow the order of the
    // makeTarget calls above.
    buttons[0]->addTarget(sheet, &S::actionShareUseWechatFriend, UIControlEventTouchUpInside);
    buttons[1]->addTarget(sheet, &S::actionShareUseWechatCycle, UIControlEventTouchUpInside);
    buttons[2]->addTarget(sheet, &S::actionShareUseQQ, UIControlEventTouchUpInside);
    buttons[3]->addTarget(sheet, &S::actionShareUseWeibo, UIControlEventTouchUpInside);
    cancel->addTarget(sheet, &S::actionHide, UIControlEventTouchUpInside);
    return std::vector<std::shared_ptr<tavi::Object>>{sheet};
  });
}

std::shared_ptr<ZUThridShareView> ZUThridShareView::create() {
  return tavi::InterfaceBuilder::loadObject<ZUThridShareView>("ZUThridShareView");
}

void ZUThridShareView::awakeFromNib() {
  UIView::awakeFromNib();
  auto& application = UIApplication::sharedApplication();
  // Both WeChat tiles depend on the same application, so one check decides for both. It runs once
  // per load: a sheet already built doesn't notice an application installed afterwards.
  if (!application.canOpenURL("weixin://")) {
    if (auto view = wxView.lock()) view->setHidden(true);
    if (auto view = wxcircleView.lock()) view->setHidden(true);
  }
  if (!application.canOpenURL("mqq://")) {
    if (auto view = qqView.lock()) view->setHidden(true);
  }
  if (auto box = boxView.lock()) {
    box->layer().setCornerRadius(6);
    box->setClipsToBounds(true);
  }
  if (auto cancel = cancelButton.lock()) cancel->layer().setCornerRadius(6);
}

void ZUThridShareView::show() {
  auto window = delegateWindow();
  if (!window) return;
  const CGRect bounds = window->bounds();
  auto backdrop = tavi::makeUI<UIView>(bounds);
  backdrop->setBackgroundColor(UIColor(0, 0, 0, 0.5));
  backdrop->setTag(kBackdropTag);
  backdrop->setAlpha(0);
  window->addSubview(backdrop);
  auto self = std::static_pointer_cast<ZUThridShareView>(shared_from_this());
  window->addSubview(self);
  // One full height below the window, so the sheet is out of sight during the wait: in a window
  // 667 high it starts at y 667.
  setFrame(CGRectMake(0, bounds.size.height, bounds.size.width, bounds.size.height));
  std::weak_ptr<ZUThridShareView> weak = self;
  std::weak_ptr<UIView> weakBackdrop = backdrop;
  std::weak_ptr<UIWindow> weakWindow = window;
  tavi::dispatchAfter(0.1, [weak, weakBackdrop, weakWindow] {
    UIView::animateWithDuration(0.2, [weak, weakBackdrop, weakWindow] {
      auto sheet = weak.lock();
      auto shade = weakBackdrop.lock();
      auto window = weakWindow.lock();
      if (!sheet || !window) return;
      // The colour is already half transparent, so full alpha gives a half-dark shade, not black.
      if (shade) shade->setAlpha(1);
      sheet->setFrame(window->bounds());
      window->layoutIfNeeded();
    });
  });
}

void ZUThridShareView::hide() {
  auto window = delegateWindow();
  if (!window) return;
  auto backdrop = window->viewWithTag(kBackdropTag);
  auto self = std::static_pointer_cast<ZUThridShareView>(shared_from_this());
  std::weak_ptr<UIWindow> weakWindow = window;
  UIView::animateWithDuration(
      0.3,
      [self, backdrop, weakWindow] {
        // The captured self keeps the sheet alive until the completion has run, even if the caller
        // lets go of it at once; the window is held weakly.
        auto window = weakWindow.lock();
        if (!window) return;
        if (backdrop) backdrop->setAlpha(0);
        const CGSize size = window->bounds().size;
        self->setFrame(CGRectMake(0, size.height, size.width, size.height));
        window->layoutIfNeeded();
      },
      [self, backdrop](bool) {
        // The finished flag is ignored, so both views leave the window even when the animation is
        // cut short.
        if (backdrop) backdrop->removeFromSuperview();
        self->removeFromSuperview();
      });
}

void ZUThridShareView::actionHide() { hide(); }

void ZUThridShareView::actionShareUseWechatFriend() {
  // The locked pointer keeps the delegate alive from the question to the call. With no delegate,
  // or one that declines, the touch does nothing.
  if (auto target = delegate.lock(); target && target->respondsToShareInWechatFriend()) {
    target->thridShareViewShouldShareInWechatFriend();
  }
}

void ZUThridShareView::actionShareUseWechatCycle() {
  if (auto target = delegate.lock(); target && target->respondsToShareInWechatCycle()) {
    target->thridShareViewShouldShareInWechatCycle();
  }
}

void ZUThridShareView::actionShareUseQQ() {
  if (auto target = delegate.lock(); target && target->respondsToShareInQQ()) target->thridShareViewShouldShareInQQ();
}

void ZUThridShareView::actionShareUseWeibo() {
  if (auto target = delegate.lock(); target && target->respondsToShareInWeibo()) {
    target->thridShareViewShouldShareInWeibo();
  }
}
