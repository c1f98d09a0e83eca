// The stock detail tests' fixture: a quote peer with its demo market and a data manager signed in
// to it (manual clock), a fresh toolkit with a key window of the screen's size and the drawing
// backend, and the screen classes registered. Screens are pushed on a navigation stack in the
// window. A fixture made with an HTTPS API peer also serves the F10 pages from it.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "account/profile/zu_profile_manager.h"
#include "api/zu_open_api_request_manager.h"
#include "app/app_test_support.h"
#include "peers/api/api_peer.h"
#include "app/zu_base_navigation_controller.h"
#include "app/zu_view_controller_factory.h"
#include "chat/screens/chat_screens.h"
#include "platform/graphics/graphics_backend.h"
#include "platform/graphics/view_renderer.h"
#include "platform/net/http_types.h"
#include "platform/ui/device.h"
#include "platform/ui/navigation_controller.h"
#include "platform/ui/ui_testing.h"
#include "platform/ui/web_view.h"
#include "platform/ui/web_view_net_loader.h"
#include "quote/quote_test_support.h"
#include "stock/stock_screens.h"
#include "stock/zu_stock_detail_view_controller.h"

namespace stock_test {

class StockDetailFixture : public quote_test::PeerFixture {
 protected:
  StockDetailFixture() = default;
  explicit StockDetailFixture(tavi::ApiPeer::Options api) : api_(std::move(api)) {}

  void SetUp() override {
    PeerFixture::SetUp();
    api_.setRecording(true);
    tavi::resetUIState();
    UIScreen::mainScreen().setBounds(CGRectMake(0, 0, screenSize_.width, screenSize_.height));
    UIDevice::currentDevice().reset();
    CGGraphicsInstallBackend();
    // The operator's API and the open API are the API peer.
    bundle_.reset();
    tavi::PlistDictionary plist = info(peer_.port());
    auto environment = [](const std::string& value) {
      return tavi::PlistValue(tavi::PlistDictionary{{"current", "local"}, {"local", value}});
    };
    for (const char* key : {"HostBaseUrl", "OpenAPIOAuthHost", "OpenAPIHost"}) plist.set(key, environment(api_.baseUrl()));
    if (api_.baseUrl().starts_with("https:")) {
      plist.set("F10PageHost", environment(api_.baseUrl()));
      tavi::setDefaultCABundle(api_.caCertificatePath());
      tavi::installNetworkWebPageLoader();
    }
    const tavi::PlistDictionary shipped = tavi::Bundle(tavi::Bundle::defaultResourcePath()).infoDictionary();
    if (auto* credentials = shipped.find("OpenAPIClientCredentials")) plist.set("OpenAPIClientCredentials", *credentials);
    bundle_ = std::make_unique<tavi::ScopedMainBundle>(plist);
    auto& profile = ZUProfileManager::manager();
    profile.resetSessionForTesting();
    profile.setAccessToken("at-test");
    profile.setUserId("10086");
    profile.setSimulatorAccount("S10086");
    registerStockScreens();
    registerChatScreens();  // the share button opens the contact picker through its route
    registerPlaceholderScreens();
    delegate_ = std::make_shared<tavi::testing_support::TestAppDelegate>();
    delegate_->window_ = tavi::makeUI<UIWindow>();
    delegate_->window_->makeKeyAndVisible();
    UIApplication::sharedApplication().setDelegate(delegate_);
    ASSERT_TRUE(startAndSignIn());
    navigation_ = tavi::makeUI<ZUBaseNavigationController>(tavi::makeUI<ZUBaseViewController>());
    window()->setRootViewController(navigation_);
    tavi::runPendingTasks();
    peer_.clearRecords();
  }

  void TearDown() override {
    navigation_.reset();
    UIWebView::setPageLoader({});
    UIDevice::currentDevice().reset();
    tavi::resetUIState();
    PeerFixture::TearDown();
  }

  std::shared_ptr<UIWindow> window() const { return delegate_->window_; }

  std::shared_ptr<ZUStockDetailViewController> open(const std::string& code, const std::string& codeType,
                                                    const std::string& name) {
    auto screen = tavi::makeUI<ZUStockDetailViewController>();
    screen->setStock(quote_test::stock(code, codeType, name));
    screen->quoteManager = manager_;
    navigation_->pushViewController(screen, false);
    tavi::runPendingTasks();
    lastScreen_ = screen;
    return screen;
  }

  // Waits until every request sent so far was answered and, for the screen opened last, its
  // answers stored on the main queue.
  bool settle() {
    auto screen = lastScreen_.lock();
    return runUntil([&] {
      return manager_->pendingBlockCount() == 0 && (!screen || screen->answersInFlight() == 0);
    }) && (tavi::RunLoop::main().runPending(), true);
  }

  size_t count(int function) const { return peer_.requestCount(function); }

  std::vector<quotepeer::PeerRecord> bodies(int function) const {
    std::vector<quotepeer::PeerRecord> out;
    for (const auto& r : peer_.requests()) {
      if (r.function == function) out.push_back(r.body);
    }
    return out;
  }

  // Fetches the open API's token from the API peer.
  bool openApiToken() {
    auto& client = ZUOpenAPIRequestManager::manager();
    client.resetSessionForTesting();
    const size_t before = api_.issuedOpenApiTokens().size();
    client.requestAccessToken();
    return runUntil([&] { return api_.issuedOpenApiTokens().size() > before; }) &&
           (tavi::RunLoop::main().runFor(0.01), true);
  }

  // The window's size: set it before SetUp runs.
  CGSize screenSize_ = CGSizeMake(375, 667);
  tavi::ApiPeer api_;
  std::weak_ptr<ZUStockDetailViewController> lastScreen_;
  std::shared_ptr<tavi::testing_support::TestAppDelegate> delegate_;
  std::shared_ptr<ZUBaseNavigationController> navigation_;
};

}  // namespace stock_test
