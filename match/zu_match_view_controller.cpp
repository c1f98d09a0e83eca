/*
 * Shows the hub from which the ways of finding friends are opened, and decides where a scanned QR
 * text leads. The nib builder at the end lays out the buttons and wires them to the action
 * methods, which push their screens through pushScreen(). Scanning differs: the scanner is
 * presented over the hub in a navigation controller of its own, and its text comes back through
 * handleScanResult(), which opens a web page, a friend's page, the user's own page or a stranger's
 * page.
 */
#include "match/zu_match_view_controller.h"

#include <cstdlib>

#include "account/profile/zu_profile_manager.h"
#include "app/uiviewcontroller_navbar.h"
#include "app/zu_base_navigation_controller.h"
#include "app/zu_base_web_view_controller.h"
#include "app/zu_core_data_im_manager.h"
#include "app/zu_im_models.h"
#include "app/zu_screen_routes.h"
#include "friends/friends_routes.h"
#include "match/match_routes.h"
#include "match/zu_match_common.h"
#include "platform/ui/button.h"
#include "platform/ui/image.h"
#include "platform/ui/interface_builder.h"
#include "platform/ui/label.h"
#include "platform/ui/navigation_controller.h"
#include "platform/ui/window.h"

namespace {

// Reads the leading decimal digits and stops at the first other character; text that does not
// start with a number gives 0, and a number out of range gives the nearest limit.
long long userIdNumber(const std::string& text) { return std::strtoll(text.c_str(), nullptr, 10); }

}  // namespace

ZUMatchViewController::ZUMatchViewController() : ZUBaseViewController("ZUMatchViewController") {}

void ZUMatchViewController::initViews() {
  ZUBaseViewController::initViews();
  // shared_from_this() needs an owning shared_ptr, so this work cannot move into the constructor.
  // The cast to the base class below is needed because actionBack is a member of
  // ZUBaseViewController.
  auto self = std::static_pointer_cast<ZUMatchViewController>(shared_from_this());
  UIViewControllerNavBar::addLeftBarButtonItem(*this, UIImage::imageNamed("icon_nav_Back-1"),
                                               tavi::bindAction(std::static_pointer_cast<ZUBaseViewController>(self), &ZUBaseViewController::actionBack));
  setTitle("Match一下");
}

// Does nothing without a screen, as when a class name yields none, or while the hub is in no
// navigation controller. The bottom bar flag is set before the push, which is when it takes
// effect; passing false leaves the screen's own setting alone.
void ZUMatchViewController::pushScreen(const std::shared_ptr<UIViewController>& screen, bool hidesBottomBar) {
  auto nav = navigationController();
  if (!screen || !nav) return;
  if (hidesBottomBar) screen->setHidesBottomBarWhenPushed(true);
  nav->pushViewController(screen, true);
}

void ZUMatchViewController::actionMatchQRCode() {
  // The scanner's callbacks hold the hub weakly, so they neither keep it alive nor touch it once
  // it is gone; a text scanned after that is dropped.
  std::weak_ptr<ZUMatchViewController> weak = std::static_pointer_cast<ZUMatchViewController>(shared_from_this());
  auto scanner = ZUScreenWithClass<ZUQRCodeScanner>(kQRCodeViewControllerClass, [weak](ZUQRCodeScanner& s) {
    s.scanQRAtDelegateController(nullptr, [weak](const std::string& text) {
      if (auto self = weak.lock()) self->handleScanResult(text);
    });
  });
  if (!scanner) return;
  auto nav = tavi::makeUI<ZUBaseNavigationController>();
  nav->setViewControllers({scanner}, false);
  presentViewController(nav, true);
}

// The order of the tests matters. Text starting with "http" is a page and is never looked up as an
// id; then friends are tried, then the user's own id, and whatever is left is taken for a
// stranger's id.
void ZUMatchViewController::handleScanResult(const std::string& text) {
  if (text.starts_with("http")) {
    auto web = tavi::makeUI<ZUBaseWebViewController>();
    web->urlString = text;
    pushScreen(web, true);
    return;
  }
  if (auto friendModel = ZUCoreDataIMManager::manager().findFriendByID(text)) {
    // The lambda captures the friend record and the text by reference, so it may run only during
    // this call and must not be stored. The scanned text serves as the id when the record has
    // none.
    pushScreen(ZUScreenWithClass<ZUUserPageScreen>(kZUMyTradeDynamicClass,
                                                   [&](ZUUserPageScreen& s) {
                                                     s.setUserId(userIdNumber(friendModel->userId.value_or(text)));
                                                     s.setFrom(1);
                                                   }),
               true);
    return;
  }
  if (text == ZUProfileManager::manager().userId().value_or("")) {
    ZUViewControllerFactory::factory().showMyTradeDynamicViewController();
    return;
  }
  pushScreen(ZUScreenWithClass<ZUStrangerPageScreen>(kZUStrangerDynamicClass,
                                                     [&](ZUStrangerPageScreen& s) { s.setUserId(userIdNumber(text)); }),
             true);
}

void ZUMatchViewController::actionMatchCode() { pushScreen(ZUViewControllerFactory::viewControllerWithClass(kZUMatchWordClass), false); }
void ZUMatchViewController::actionMatchStock() { pushScreen(ZUViewControllerFactory::viewControllerWithClass(kZUMatchSameStockClass), false); }
// The location constants are easily swapped: this button opens kZULocationClass, while the
// recommendation button opens kZUMatchLocationClass.
void ZUMatchViewController::actionMatchLocation() { pushScreen(ZUViewControllerFactory::viewControllerWithClass(kZULocationClass), false); }
void ZUMatchViewController::actionRecommendFriends() {
  pushScreen(ZUViewControllerFactory::viewControllerWithClass(kZUMatchLocationClass), false);
}

void registerZUMatchViewControllerNib() {
  tavi::InterfaceBuilder::registerNib("ZUMatchViewController", [](const std::shared_ptr<UIResponder>& owner) {
    const CGRect screen = UIScreen::mainScreen().bounds();
    const CGFloat w = screen.size.width;
    auto root = tavi::makeUI<UIView>(screen);
    root->setBackgroundColor(zumatch::grey(244));
    // The order here is tied to the wiring below, where buttons are picked by index: moving an
    // entry without its target would put one caption on another's action.
    struct Entry {
      const char *image, *caption;
    } entries[] = {{"icon_match_face", "面对面"}, {"icon_match_code", "塔维口令"}, {"icon_match_stock", "相同股票"}, {"icon_match_location", "附近的人"}};
    std::shared_ptr<UIButton> buttons[4];
    // Two squares and three gaps of 15 fill the width: at 375 the side is (375 - 45) / 2 = 165.
    const CGFloat side = (w - 45) / 2;
    for (int i = 0; i < 4; ++i) {
      // i % 2 is the column and i / 2 the row. With a side of 165 the last button (i = 3) starts
      // at x = 15 + 180 = 195 and y = 84 + 180 = 264, and ends at x = 360, 15 short of the edge.
      auto button = tavi::makeUI<UIButton>(CGRectMake(15 + (i % 2) * (side + 15), 84 + (i / 2) * (side + 15), side, side));
      button->setBackgroundColor(UIColor::whiteColor());
      button->layer().setCornerRadius(6);
      button->setImage(UIImage::imageNamed(entries[i].image), UIControlStateNormal);
      auto caption = zumatch::label(CGRectMake(0, side - 40, side, 22), UIFont::systemFontOfSize(15), zumatch::grey(74), 1);
      caption->setText(entries[i].caption);
      button->addSubview(caption);
      root->addSubview(button);
      buttons[i] = button;
    }
    // Under the four ways, small: friends recommended by place.
    auto recommend = zumatch::button(CGRectMake((w - 120) / 2, 84 + 2 * (side + 15), 120, 32), "好友推荐",
                                     UIFont::systemFontOfSize(15), zumatch::grey(74));
    root->addSubview(recommend);
    // With another owner, or none, the view is still built and returned, but no button is stored
    // or given an action.
    if (auto hub = std::dynamic_pointer_cast<ZUMatchViewController>(owner)) {
      using S = ZUMatchViewController;
      hub->matchFaceBtn = buttons[0];
      hub->matchCodeBtn = buttons[1];
      hub->matchStockBtn = buttons[2];
      hub->matchLocationBtn = buttons[3];
      buttons[0]->addTarget(hub, &S::actionMatchQRCode, UIControlEventTouchUpInside);
      buttons[1]->addTarget(hub, &S::actionMatchCode, UIControlEventTouchUpInside);
      buttons[2]->addTarget(hub, &S::actionMatchStock, UIControlEventTouchUpInside);
      buttons[3]->addTarget(hub, &S::actionMatchLocation, UIControlEventTouchUpInside);
      recommend->addTarget(hub, &S::actionRecommendFriends, UIControlEventTouchUpInside);
      hub->recommendBtn = recommend;
      hub->setView(root);
    }
    return std::vector<std::shared_ptr<tavi::Object>>{root};
  });
}
