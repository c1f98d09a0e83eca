// Shared pieces of the matching tests: the API fixture (local API peer, manual clock, window) with
// the matching screens registered, a signed-in demo user, the location and geocoder stand-ins reset,
// and readers of what a person sees.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "account/account_routes.h"
#include "api/api_test_support.h"
#include "app/app_test_support.h"
#include "api/zu_https_request_manager.h"
#include "platform/foundation/bundle.h"
#include "platform/foundation/class_registry.h"
#include "platform/foundation/crypto.h"
#include "platform/foundation/notification_center.h"
#include "app/zu_base_view_controller.h"
#include "app/zu_view_controller_factory.h"
#include "match/match_screens.h"
#include "app/zu_location_manager.h"
#include "match/zu_match_common.h"
#include "platform/foundation/test_output_testing.h"
#include "platform/graphics/graphics_backend.h"
#include "platform/graphics/view_renderer.h"
#include "platform/services/geocoder.h"
#include "platform/services/location.h"
#include "platform/ui/alert.h"
#include "platform/ui/navigation_controller.h"
#include "platform/ui/ui_testing.h"
#include "platform/ui/window.h"

namespace match_testing {

using Json = nlohmann::ordered_json;

// What the share sheet and the share manager were asked, in order: "show", "hide", and one line per
// share: the operation's name and its arguments but the picture, joined by "|" (the picture's size
// last, so a missing picture shows).
inline std::vector<std::string>& shareLog() {
  static std::vector<std::string> log;
  return log;
}
class RecordingShareSheet : public tavi::Object, public ZUShareSheet {
 public:
  void setShareDelegate(std::weak_ptr<ZUThridShareViewDelegate> delegate) override { delegate_ = std::move(delegate); }
  void show() override { shareLog().push_back("show"); }
  void hide() override { shareLog().push_back("hide"); }
  std::shared_ptr<ZUThridShareViewDelegate> delegate() const { return delegate_.lock(); }

 private:
  std::weak_ptr<ZUThridShareViewDelegate> delegate_;
};
class RecordingShareManager : public tavi::Object, public ZUShareManaging {
 public:
  void shareInWechatSessionWithUrl(const std::string& url, const std::string& content, const std::string& image,
                                   const std::string& title) override {
    shareLog().push_back("wechat|" + url + "|" + content + "|" + title + "|" + std::to_string(image.size()));
  }
  void shareWechatCircleSessionWithTypeAppWithTitle(const std::string& title, const std::string& url, const std::string& image,
                                                    const std::string& content, const std::string& extraInfo) override {
    shareLog().push_back("moments|" + title + "|" + url + "|" + content + "|" + extraInfo + "|" + std::to_string(image.size()));
  }
  void shareInTencentSessionAsTypeAppWithTitle(const std::string& title, const std::string& content, const std::string& image,
                                               const std::string& url) override {
    shareLog().push_back("qq|" + title + "|" + content + "|" + url + "|" + std::to_string(image.size()));
  }
  void shareInWeiboSessionWithTypeAppWithTitle(const std::string& title, const std::string& content, const std::string& image,
                                               bool urlResource) override {
    shareLog().push_back("weibo|" + title + "|" + content + "|" + (urlResource ? "link" : "no link") + "|" +
                         std::to_string(image.size()));
  }
};
// The recorders in place of the account subsystem's sheet and manager.
inline void installShareRecorders() {
  shareLog().clear();
  tavi::registerClass<RecordingShareSheet>(kZUThridShareViewClass);
  tavi::registerClass<RecordingShareManager>(kZUShareManagerClass);
}

class MatchFixture : public api_testing::ApiFixture {
 public:
  MatchFixture() {
    // The location cards' maps come from the API peer's static-map pictures.
    auto info = api_testing::infoWithHosts(peer_.baseUrl());
    info.set("StaticMapHost", tavi::PlistValue(tavi::PlistDictionary{{"current", "test"}, {"test", peer_.baseUrl()}}));
    mapBundle_ = std::make_unique<tavi::ScopedMainBundle>(info);
    CGGraphicsInstallBackend();
    registerMatchScreens();
    registerPlaceholderScreens();
    tavi::LocationSource::shared().reset();
    tavi::GeocoderSource::shared().reset();
    ZULocationManager::sharedLocationManager().resetForTesting();
    zumatch::setAddFriendCommandSender([this](const std::string& userId) { addFriendCommands.push_back(userId); });
    zumatch::setAcceptMessageSender([this](const std::string& userId) { acceptMessages.push_back(userId); });
    refreshFriendObserver_ = tavi::NotificationCenter::defaultCenter().addObserverForName(
        "RefreshFriend", nullptr, [this](const tavi::Notification&) { ++refreshFriendPosts; });
  }
  ~MatchFixture() {
    tavi::NotificationCenter::defaultCenter().removeObserver(refreshFriendObserver_);
    zumatch::setAddFriendCommandSender(nullptr);
    zumatch::setAcceptMessageSender(nullptr);
    nav_.reset();
    ZULocationManager::sharedLocationManager().resetForTesting();
    tavi::LocationSource::shared().reset();
    tavi::GeocoderSource::shared().reset();
  }

  // The demo user signed in through the server, so the server knows who asks.
  void signInDemoUser(const std::string& mobile = "13800138000", const std::string& password = "123456") {
    api_testing::Outcome outcome;
    ZUHttpsRequestManager::manager().requestLoginWithMobile(mobile, tavi::md5HexUpper(password), outcome.block());
    ASSERT_TRUE(waitFor(outcome));
    ASSERT_TRUE(outcome.result);
    ZUProfileManager::manager().saveUserInfoFromDictionary(*outcome.result);
  }
  // Runs the main loop until the peer has answered `count` calls of `function` in all.
  bool waitForCalls(const std::string& function, size_t count = 1) {
    return waitFor([&] {
      size_t n = 0;
      for (const auto& r : peer_.requests()) n += r.path.find(function) != std::string::npos ? 1 : 0;
      return n >= count;
    });
  }

  // Runs `body(width)` with the main screen and the window at 320×568 and then at 375×667, the two
  // phone sizes every screen is laid out for; 375×667 stays afterwards, also when `body` fails.
  template <class Body>
  void atBothWidths(Body body) {
    tavi::testing_support::atBothPhoneWidths(window(), std::move(body));
  }

  // `screen` pushed over a plain screen on a navigation controller at the window's root, laid out.
  template <class T>
  std::shared_ptr<T> push(std::shared_ptr<T> screen) {
    nav_ = tavi::makeUI<UINavigationController>();
    nav_->setViewControllers({tavi::makeUI<ZUBaseViewController>(), screen}, false);
    window()->setRootViewController(nav_);
    tavi::runPendingTasks();
    return screen;
  }
  std::string topClass() const {
    auto top = nav_ ? nav_->topViewController() : nullptr;
    return top ? top->className() : "";
  }
  static std::shared_ptr<tavi::AlertPresentation> topAlert() {
    auto alerts = tavi::visibleAlerts();
    return alerts.empty() ? nullptr : alerts.back();
  }
  // The window's text HUD now, or "".
  std::string toast() const {
    auto shown = hudShown();
    return shown ? shown->first : "";
  }
  // The text of the HUD tool's overlay shown in `view` now (not fading out), or "".
  static std::string hudTextIn(const std::shared_ptr<UIView>& view) {
    std::string text;
    for (const auto& sub : view->subviews()) {
      auto overlay = std::dynamic_pointer_cast<tavi::ProgressOverlay>(sub);
      if (overlay && !overlay->isFinished() && !overlay->isHidden()) text = overlay->detailsText();
    }
    return text;
  }
  // A position the next start of updating delivers, with "when in use" granted.
  static void scriptFix(double longitude, double latitude) {
    tavi::LocationSource::shared().deliver(tavi::CLLocation::withCoordinate(latitude, longitude));
  }
  static void renderToPng(UIView& view, const std::string& name) {
    ASSERT_TRUE(UIViewRenderer::writePNG(view, tavi::testOutputPath(name + ".png"), 1));
  }

  std::shared_ptr<UINavigationController> nav_;
  // The users an "add_friend" chat command went to, in order.
  std::vector<std::string> addFriendCommands;
  // The users a friend-accepted message went to, in order.
  std::vector<std::string> acceptMessages;
  int refreshFriendPosts = 0;
  tavi::NotificationCenter::Token refreshFriendObserver_;
  std::unique_ptr<tavi::ScopedMainBundle> mapBundle_;
};

}  // namespace match_testing
