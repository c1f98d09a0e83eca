// Shared pieces of the account screens' tests: the API fixture (peer, manual clock, window), the
// account screens registered, recorders in the account hooks, and readers of what a person sees.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "account/account_screens.h"
#include "account/zu_account_hooks.h"
#include "api/api_test_support.h"
#include "api/zu_https_request_manager.h"
#include "app/zu_base_view_controller.h"
#include "app/zu_view_controller_factory.h"
#include "platform/foundation/crypto.h"
#include "platform/foundation/class_registry.h"
#include "platform/foundation/test_output_testing.h"
#include "platform/graphics/graphics_backend.h"
#include "platform/graphics/recording_context.h"
#include "platform/graphics/view_renderer.h"
#include "platform/ui/button.h"
#include "platform/ui/label.h"
#include "platform/ui/navigation_controller.h"
#include "platform/ui/text_input.h"
#include "platform/ui/ui_testing.h"

namespace account_testing {

using Json = nlohmann::ordered_json;

struct SentEvent {
  std::string eventId;
  int64_t duration = 0;
  Json other;
};

// The wallet the me tab opens belongs to the trade library, which these tests do not link: a
// plain screen stands in under its name.
class WalletStandIn : public ZUBaseViewController {};

class AccountFixture : public api_testing::ApiFixture {
 public:
  explicit AccountFixture(tavi::ApiPeer::Options options = {}) : ApiFixture(std::move(options)) {
    CGGraphicsInstallBackend();
    registerAccountScreens();
    tavi::registerClass<WalletStandIn>("ZUMyWalletViewController", "ZUBaseViewController");
    registerPlaceholderScreens();
    ZUViewControllerFactory::factory().setMainViewController(nullptr);
    ZUAccountHooks hooks;
    hooks.initializeManagers = [this](std::function<void()> allFinished) {
      ++initializeRuns;
      allFinishedReport = std::move(allFinished);
    };
    hooks.sendEvent = [this](const std::string& eventId, int64_t duration, const Json& other) {
      events.push_back({eventId, duration, other});
    };
    ZUAccountHooks::install(std::move(hooks));
  }
  ~AccountFixture() {
    nav_.reset();
    ZUAccountHooks::install({});
    ZUViewControllerFactory::factory().setMainViewController(nullptr);
  }

  // The sign-in tree at the window's root, as the factory makes it; its top screen as T.
  template <class T>
  std::shared_ptr<T> showLoginTree() {
    ZUViewControllerFactory::factory().showLoginViewController();
    tavi::runPendingTasks();
    return std::dynamic_pointer_cast<T>(navigation()->topViewController());
  }
  std::shared_ptr<UINavigationController> navigation() const {
    return std::dynamic_pointer_cast<UINavigationController>(window()->rootViewController());
  }
  // `screens` as the stack of a new navigation controller (nav_) at the window's root, laid out.
  void showStack(std::vector<std::shared_ptr<UIViewController>> screens) {
    nav_ = tavi::makeUI<UINavigationController>();
    nav_->setViewControllers(std::move(screens), false);
    window()->setRootViewController(nav_);
    tavi::runPendingTasks();
  }
  // `screen` over a plain screen it can go back to.
  template <class T>
  std::shared_ptr<T> push(std::shared_ptr<T> screen) {
    showStack({tavi::makeUI<ZUBaseViewController>(), screen});
    return screen;
  }
  // The class name of the window's root screen.
  std::string rootClass() const {
    auto root = window()->rootViewController();
    return root ? root->className() : "";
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
  // The window's toast text now, or "".
  std::string toast() const {
    auto shown = hudShown();
    return shown ? shown->first : "";
  }

  // The demo user signed in through the server, so the server knows the session.
  void signInDemoUser(const std::string& mobile = "13800138000", const std::string& password = "123456") {
    api_testing::Outcome outcome;
    ZUHttpsRequestManager::manager().requestLoginWithMobile(mobile, tavi::md5HexUpper(password), outcome.block());
    ASSERT_TRUE(waitFor(outcome));
    ASSERT_TRUE(outcome.result);
    ZUProfileManager::manager().saveUserInfoFromDictionary(*outcome.result);
  }

  // The one line `field` draws (its placeholder while it is empty), as a renderer records it, in the
  // field's own space.
  static CGTextRun drawnText(UITextField& field) {
    CGRecordingContext context;
    UIViewRenderer::renderInContext(field, context);
    const auto runs = context.opsOfKind(CGRecordedOp::Kind::Text);
    return runs.empty() ? CGTextRun{} : runs.front()->text;
  }
  // An empty field's hint as a person reads it: whole, or cut with "…" so that it shows it goes on,
  // and inside the room the field leaves for text.
  static void expectHintReadable(UITextField& field) {
    SCOPED_TRACE(field.placeholder());
    const CGTextRun run = drawnText(field);
    if (run.text != field.placeholder()) {
      EXPECT_TRUE(run.text.ends_with(UILabel::kEllipsis)) << run.text;
    }
    EXPECT_LE(run.size.width, field.textRectForBounds(field.bounds()).size.width);
  }

  // Whether the sign-in tree's navigation bar shows over its top screen with `title` in it, as a
  // person reads it in the window.
  bool barShowsTitle(const std::string& title) const {
    auto stack = navigation();
    auto bar = stack ? stack->navigationBar() : nullptr;
    if (!bar || stack->isNavigationBarHidden() || !bar->window() || !tavi::isVisibleOnScreen(*bar)) return false;
    auto shown = tavi::findViewWithText(bar, title);
    return shown && tavi::isVisibleOnScreen(*shown);
  }
  // A finger on the back button at the left of the sign-in tree's navigation bar, through the
  // window's hit-testing; false when the bar shows no button there or the touch lands elsewhere.
  [[nodiscard]] bool tapBarBack() const {
    auto stack = navigation();
    auto bar = stack ? stack->navigationBar() : nullptr;
    if (!bar || stack->isNavigationBarHidden()) return false;
    bar->layoutIfNeeded();
    std::shared_ptr<UIButton> back;
    for (const auto& button : tavi::findViews<UIButton>(bar)) {
      if (!tavi::isVisibleOnScreen(*button)) continue;
      if (!back || button->convertRectToView(button->bounds(), nullptr).origin.x <
                       back->convertRectToView(back->bounds(), nullptr).origin.x) {
        back = button;
      }
    }
    if (!back || CGRectGetMaxX(back->convertRectToView(back->bounds(), nullptr)) > bar->bounds().size.width / 3) return false;
    return tavi::tapView(back);
  }

  // Writes the view to <name>.png beside the test program, for a person to look at.
  static void renderToPng(UIView& view, const std::string& name) {
    ASSERT_TRUE(UIViewRenderer::writePNG(view, tavi::testOutputPath(name + ".png"), 1));
  }

  std::shared_ptr<UINavigationController> nav_;
  int initializeRuns = 0;
  std::function<void()> allFinishedReport;
  std::vector<SentEvent> events;
};

}  // namespace account_testing
