/*
 * Drives the app's base screens (plain, navigation, web and text-editing) through a real window
 * and checks what a person would see or what the screens call back. Time is a manual clock:
 * animations, delays and HUD lifetimes move only when a test advances it, and queued main-loop
 * work such as a page's answer is let through by runPendingTasks. A typical test shows a screen in
 * a navigation stack, lets the pending work run, acts by tap, drag or typing, advances the clock
 * past the animation and then reads the state. Web pages come from loaders installed for the
 * length of one test, so no request leaves the process.
 */
#include <gtest/gtest.h>

#include <map>
#include <optional>

#include "app/app_test_support.h"
#include "app/zu_alter_text_view_controller.h"
#include "app/zu_base_navigation_controller.h"
#include "app/zu_base_view_controller.h"
#include "app/zu_base_web_view_controller.h"
#include "platform/foundation/dispatch.h"
#include "platform/foundation/test_output_testing.h"
#include "platform/graphics/image.h"
#include "platform/graphics/recording_context.h"
#include "platform/graphics/screen_check.h"
#include "platform/graphics/view_renderer.h"
#include "platform/ui/alert.h"
#include "platform/ui/button.h"
#include "platform/ui/progress_overlay.h"

namespace {

using tavi::advanceClock;
using tavi::makeUI;
using tavi::ProgressOverlay;

// Inheriting AppFixture beside testing::Test gives each test a new window, clock and delegate,
// built before its body and torn down after it, so no screen or HUD carries over.
class BaseScreensTest : public testing::Test, public tavi::testing_support::AppFixture {
 protected:
  // Posts the reachability change straight to the default center with the flag as its payload, so
  // a test picks the moment of loss or return without any real network.
  void post(bool reachable) {
    tavi::NotificationCenter::defaultCenter().post(ZUBaseViewController::kNetworkReachability, nullptr, reachable);
  }
  // Makes the stack the window's root and then asks for its view, so that it is loaded before the
  // caller looks at bars, recognizers or buttons.
  std::shared_ptr<ZUBaseNavigationController> showInNavigation(const std::shared_ptr<UIViewController>& root) {
    auto navigation = makeUI<ZUBaseNavigationController>(root);
    window()->setRootViewController(navigation);
    navigation->view();
    return navigation;
  }
};

// Records which hooks ran and when. The overrides of initDatas and initLayouts do not call the
// base; initViews does so only on request, because the base version is what puts the back button
// there.
class HookedScreen : public ZUBaseViewController {
 public:
  std::vector<std::string> calls;
  int reachability = 0;
  // Monotonic time of the latest callback; -1 until there has been one, which no elapsed time can
  // be mistaken for.
  double reachedAt = -1;
  void initDatas() override { calls.push_back("initDatas"); }
  void initViews() override {
    calls.push_back("initViews");
    if (withBackButton) ZUBaseViewController::initViews();
  }
  void initLayouts() override { calls.push_back("initLayouts"); }
  void networkReachability() override {
    ++reachability;
    reachedAt = tavi::Clock::current().monotonic();
  }
  // Read inside initViews, so it has to be set before the view is first loaded; a later change has
  // no effect on that screen.
  bool withBackButton = true;
};

// The button sits as first subview in the custom view of the second left item, so index 0 is
// passed over. Gives nullptr when there are fewer than two items, no custom view, an empty one, or
// a first subview that is no button, which lets a test assert that no back button exists.
std::shared_ptr<UIButton> leftButton(UIViewController& screen) {
  const auto& items = screen.navigationItem().leftBarButtonItems();
  if (items.size() < 2 || !items[1]->customView() || items[1]->customView()->subviews().empty()) return nullptr;
  return std::dynamic_pointer_cast<UIButton>(items[1]->customView()->subviews()[0]);
}

TEST_F(BaseScreensTest, LoadingRunsTheHooksInOrderAndPutsTheBackButton) {
  auto screen = makeUI<HookedScreen>();
  // Light is set first so that finding Default afterwards proves the appearing screen changed it,
  // and not that it was so from the start.
  UIApplication::sharedApplication().setStatusBarStyle(UIStatusBarStyle::LightContent);
  window()->setRootViewController(screen);
  EXPECT_EQ(UIApplication::sharedApplication().statusBarStyle(), UIStatusBarStyle::Default) << "dark text on appearing";
  EXPECT_EQ(screen->calls, (std::vector<std::string>{"initDatas", "initViews", "initLayouts"}));
  auto back = leftButton(*screen);
  ASSERT_TRUE(back);
  EXPECT_EQ(back->currentImage()->name(), "icon_nav_backBtn");
  // 2 is the portrait bit alone, 1 << 1.
  EXPECT_EQ(screen->supportedInterfaceOrientations(), 2u);
  EXPECT_TRUE(screen->shouldAutorotate());

  auto bare = makeUI<HookedScreen>();
  bare->withBackButton = false;
  // Asking for the view is enough to run the hooks; the screen never has to be in a window.
  bare->view();
  EXPECT_EQ(leftButton(*bare), nullptr);
}

TEST_F(BaseScreensTest, BackPopsAPushedScreenAndDismissesAPresentedOne) {
  auto root = makeUI<HookedScreen>();
  auto navigation = showInNavigation(root);
  auto pushed = makeUI<HookedScreen>();
  navigation->pushViewController(pushed, false);
  // The back button is made while the view loads, so the view is forced before leftButton looks
  // for it.
  pushed->view();
  tavi::tapButton(leftButton(*pushed));
  // Leaving is animated; the second on the clock lets the pop end before the stack is counted.
  advanceClock(1);
  EXPECT_EQ(navigation->viewControllers().size(), 1u);

  // Presented inside its own navigation stack, and not its root there: dismissed, not popped.
  auto modalRoot = makeUI<HookedScreen>();
  auto modalNavigation = makeUI<ZUBaseNavigationController>(modalRoot);
  auto modal = makeUI<HookedScreen>();
  // With two screens in the modal stack both ways out are open, a pop and a dismissal, so the test
  // can tell which one actionBack prefers. A pop would leave one screen in the stack and the modal
  // still presented.
  modalNavigation->pushViewController(modal, false);
  root->presentViewController(modalNavigation, false);
  modal->actionBack();
  advanceClock(1);
  EXPECT_EQ(root->presentedViewController(), nullptr);
  EXPECT_EQ(modalNavigation->viewControllers().size(), 2u) << "the stack was left as it was";
}

TEST_F(BaseScreensTest, NetworkLossAndReturnShowTheHudAndCallBackOncePerReturn) {
  auto first = makeUI<HookedScreen>();
  auto second = makeUI<HookedScreen>();
  // Both screens are loaded but shown nowhere: a loaded view is enough to be told of the network.
  first->view();
  second->view();

  post(false);
  auto hud = ProgressOverlay::HUDForView(window());
  ASSERT_TRUE(hud);
  EXPECT_EQ(hud->detailsText(), "当前无网络，请检查网络设置");
  EXPECT_EQ(hud->mode(), ProgressOverlay::Mode::CustomView) << "the mascot overlay, whatever the name says";
  // 0.2 s of show step plus the 2 s stay, less 0.01: the last moment at which the HUD must still
  // be there.
  advanceClock(0.2 + 2 - 0.01);
  EXPECT_FALSE(hud->isFinished()) << "shown for 2 s";
  advanceClock(3);
  EXPECT_EQ(first->reachability, 0) << "a loss calls nothing back";

  // Timeline from here: return at 0, again at 0.6, nothing at 1.59, called by 1.61. The first
  // return alone would have called back at 1.0, so the second one must replace the waiting call
  // and not add to it.
  double start = tavi::Clock::current().monotonic();
  post(true);
  EXPECT_EQ(ProgressOverlay::HUDForView(window())->detailsText(), "网络连接成功");
  advanceClock(0.6);
  post(true);
  advanceClock(0.99);
  EXPECT_EQ(first->reachability, 0);
  advanceClock(0.02);
  EXPECT_EQ(first->reachability, 1);
  EXPECT_EQ(second->reachability, 1);
  EXPECT_NEAR(first->reachedAt - start, 1.6, 1e-6) << "one second after the second return";
  // Five more seconds with the count still 1 show that the first return's call was dropped, not
  // merely late.
  advanceClock(5);
  EXPECT_EQ(first->reachability, 1);

  // A released screen hears nothing and leaves nothing scheduled.
  post(true);
  // Drops the test's reference while the one-second wait is running, so the pending call meets a
  // screen that is gone. The other screen still gets its own call and goes from 1 to 2.
  second.reset();
  advanceClock(2);
  EXPECT_EQ(first->reachability, 2);
}

TEST_F(BaseScreensTest, AlertHelpers) {
  auto screen = makeUI<HookedScreen>();
  window()->setRootViewController(screen);
  screen->showAlertWithMessage("余额不足");
  auto alerts = tavi::visibleAlerts();
  ASSERT_EQ(alerts.size(), 1u);
  EXPECT_EQ(alerts[0]->alertTitle(), "提示");
  EXPECT_EQ(alerts[0]->alertMessage(), "余额不足");
  EXPECT_EQ(alerts[0]->buttonTitles(), std::vector<std::string>{"确定"});
  EXPECT_TRUE(alerts[0]->chooseButton("确定"));
  // Lets the dismissal finish; until then the screen still has something presented and the next
  // alert could not be told from this one.
  advanceClock(1);

  // Collects every answer, so a handler called twice would show as two entries. The first button,
  // 删除, answers 1.
  std::vector<int> answers;
  ZUBaseViewController::showAlertMessage(
      "确定删除？", std::string("删除"), std::string("取消"), [&](int index) { answers.push_back(index); }, screen);
  advanceClock(1);
  auto choice = std::dynamic_pointer_cast<UIAlertController>(screen->presentedViewController());
  ASSERT_TRUE(choice);
  EXPECT_EQ(choice->alertTitle(), std::nullopt);
  ASSERT_EQ(choice->actions().size(), 2u);
  EXPECT_EQ(choice->actions()[0]->title(), "删除");
  EXPECT_EQ(choice->actions()[0]->style(), UIAlertActionStyle::Default);
  EXPECT_EQ(choice->actions()[1]->style(), UIAlertActionStyle::Cancel);
  EXPECT_TRUE(choice->chooseButton("删除"));
  advanceClock(1);
  EXPECT_EQ(answers, std::vector<int>{1});

  // Without button titles the alert gets no actions at all, and so nothing that could call the
  // null handler.
  ZUBaseViewController::showAlertMessage("只有消息", std::nullopt, std::nullopt, nullptr, screen);
  advanceClock(1);
  auto bare = std::dynamic_pointer_cast<UIAlertController>(screen->presentedViewController());
  ASSERT_TRUE(bare);
  EXPECT_TRUE(bare->actions().empty());
}

TEST_F(BaseScreensTest, SwipeBackNeverStartsOnATabRoot) {
  auto root = makeUI<HookedScreen>();
  auto navigation = showInNavigation(root);
  auto pop = navigation->interactivePopGestureRecognizer();
  // The recognizer holds its delegate as the interface type; the cast takes the navigation's
  // address as that base, which may differ from the address of the whole object.
  ASSERT_EQ(pop->delegate().get(), static_cast<UIGestureRecognizerDelegate*>(navigation.get()));
  EXPECT_FALSE(navigation->gestureRecognizerShouldBegin(*pop));
  // A drag from 2 points off the left edge, the place where a back swipe begins. With a single
  // screen in the stack there is nothing to go back to, and the count stays 1.
  tavi::drag(window(), CGPointMake(2, 300), CGPointMake(300, 300), 10, 0.02);
  advanceClock(1);
  EXPECT_EQ(navigation->viewControllers().size(), 1u);

  navigation->pushViewController(makeUI<HookedScreen>(), false);
  EXPECT_TRUE(navigation->gestureRecognizerShouldBegin(*pop));
  // The very same drag with two screens in the stack now pops one, which shows that the refusal
  // above came from the depth of the stack and not from a drag too weak to count.
  tavi::drag(window(), CGPointMake(2, 300), CGPointMake(300, 300), 10, 0.02);
  advanceClock(1);
  EXPECT_EQ(navigation->viewControllers().size(), 1u) << "the pushed screen was swiped away";
  // The stack is back to its root here, where the pop recognizer is refused, yet another
  // recognizer may begin: the rule is about the pop gesture alone.
  auto other = std::make_shared<UITapGestureRecognizer>();
  EXPECT_TRUE(navigation->gestureRecognizerShouldBegin(*other));
}

// A screen that turns.
class TurningScreen : public HookedScreen {
 public:
  UIInterfaceOrientationMask supportedInterfaceOrientations() const override { return UIInterfaceOrientationMaskAll; }
};

TEST_F(BaseScreensTest, NavigationBarLookAndRotation) {
  auto navigation = showInNavigation(makeUI<HookedScreen>());
  EXPECT_EQ(navigation->view()->backgroundColor(), UIColor::whiteColor());
  auto bar = navigation->navigationBar();
  auto shadow = bar->shadowImage();
  // Both the image and its bitmap are required before the pixel is read, since the next line
  // dereferences the bitmap.
  ASSERT_TRUE(shadow && shadow->bitmap());
  EXPECT_EQ(CGImage::fromBitmap(*shadow->bitmap()).pixelAt(0, 0), UIColor(216.0 / 255, 216.0 / 255, 216.0 / 255, 1));
  auto background = bar->backgroundImage(UIBarPosition::Top, UIBarMetrics::Default);
  ASSERT_TRUE(background && background->bitmap());
  EXPECT_EQ(CGImage::fromBitmap(*background->bitmap()).pixelAt(0, 0), UIColor::whiteColor());

  // The navigation answers for the screen on top: portrait under a HookedScreen, all orientations
  // once a TurningScreen is pushed.
  EXPECT_EQ(navigation->supportedInterfaceOrientations(), UIInterfaceOrientationMaskPortrait);
  navigation->pushViewController(makeUI<TurningScreen>(), false);
  EXPECT_EQ(navigation->supportedInterfaceOrientations(), UIInterfaceOrientationMaskAll);
}

// Pages served from memory, one turn of the main loop after the request: the body given for the
// address, else an empty page titled with it.
struct FakePages {
  // Addresses in the order they were asked for, repeats included, so reloads can be counted.
  std::vector<std::string> requested;
  std::map<std::string, std::string> bodies;
  // The loader keeps a pointer to this object, so the object must stay alive and in place while
  // installed. The queued answer holds its own copies of address and body and does not need it.
  void install() {
    UIWebView::setPageLoader([this](const WebViewRequest& request, tavi::WebPageCallbacks callbacks) {
      requested.push_back(request.url);
      const auto body = bodies.find(request.url);
      // Answering in a later turn lets the web view receive its load handle first; the head goes
      // before the body, as from a server.
      tavi::dispatchMain([callbacks, url = request.url,
                          html = body != bodies.end() ? body->second : "<html><title>" + request.url + "</title></html>"] {
        callbacks.response(200, url);
        callbacks.finished(html);
      });
      struct Load : tavi::WebPageLoad {
        // Does nothing, so a cancelled load still delivers its answer.
        void cancel() override {}
      };
      return std::make_shared<Load>();
    });
  }
  // Takes the loader out again, since it would otherwise point to a destroyed object.
  ~FakePages() { UIWebView::setPageLoader({}); }
};

TEST_F(BaseScreensTest, WebScreenWalksBackThroughItsPagesBeforeLeaving) {
  FakePages pages;
  pages.install();
  auto root = makeUI<HookedScreen>();
  auto navigation = showInNavigation(root);
  auto web = makeUI<ZUBaseWebViewController>();
  web->urlString = "https://example.test/a";
  navigation->pushViewController(web, false);
  // Runs the queued answer; before this the page is requested but not in, and the progress could
  // not be 1.
  tavi::runPendingTasks();
  EXPECT_EQ(pages.requested, std::vector<std::string>{"https://example.test/a"});
  EXPECT_FLOAT_EQ(web->progressView()->progress(), 1.0f);
  auto back = leftButton(*web);
  ASSERT_TRUE(back);
  EXPECT_EQ(back->currentImage()->name(), "icon_nav_Back-1");
  EXPECT_EQ(web->webView()->superview(), web->view());
  // Last among the subviews means drawn on top, so the web view cannot cover the bar.
  EXPECT_EQ(web->view()->subviews().back(), web->progressView());
  web->view()->layoutIfNeeded();
  EXPECT_EQ(web->progressView()->frame().size.height, 2);
  EXPECT_EQ(web->progressView()->frame().size.width, web->view()->bounds().size.width);

  // Every appearance loads the page again.
  navigation->pushViewController(makeUI<HookedScreen>(), false);
  // Coming back makes the web screen appear a second time, which is what triggers the reload.
  navigation->popViewControllerAnimated(false);
  tavi::runPendingTasks();
  EXPECT_EQ(pages.requested, (std::vector<std::string>{"https://example.test/a", "https://example.test/a"}));

  web->webView()->loadRequest(WebViewRequest{"https://example.test/b"});
  tavi::runPendingTasks();
  // The history is a, a (the reload on appearing), b: two backs walk it, the third leaves.
  ASSERT_EQ(web->webView()->history().size(), 3u);
  for (int step = 0; step < 2; ++step) {
    tavi::tapButton(back);
    tavi::runPendingTasks();
    EXPECT_EQ(navigation->topViewController(), web) << "back goes one page back first";
    // Both steps land on the same address, as the history holds it twice, so this line cannot tell
    // them apart; canGoBack turning false after the loop proves that both entries were walked.
    EXPECT_EQ(web->webView()->request()->url, "https://example.test/a");
  }
  EXPECT_FALSE(web->webView()->canGoBack());
  tavi::tapButton(back);
  advanceClock(1);
  EXPECT_EQ(navigation->topViewController(), root);
}

// A page whose body comes `seconds` after its head, on the clock.
struct SlowPages {
  // Read at each request and counted from it, on the manual clock.
  double seconds = 2;
  void install() {
    UIWebView::setPageLoader([this](const WebViewRequest& request, tavi::WebPageCallbacks callbacks) {
      struct Load : tavi::WebPageLoad {
        // Only raises a flag shared with the two queued tasks. They stay scheduled but check it
        // before answering, and the shared pointer keeps it valid after the load itself is gone.
        void cancel() override { *cancelled = true; }
        std::shared_ptr<bool> cancelled = std::make_shared<bool>(false);
      };
      auto load = std::make_shared<Load>();
      tavi::dispatchMain([callbacks, url = request.url, cancelled = load->cancelled] {
        if (!*cancelled) callbacks.response(200, url);
      });
      tavi::dispatchAfter(seconds, [callbacks, cancelled = load->cancelled] {
        if (!*cancelled) callbacks.finished("<p>页面</p>");
      });
      return load;
    });
  }
  ~SlowPages() { UIWebView::setPageLoader({}); }
};

// The load bar shows while a page loads and fades away once it is in; the next load shows it again.
TEST_F(BaseScreensTest, TheLoadBarShowsWhileAPageLoadsAndFadesOnceItIsIn) {
  SlowPages pages;
  pages.install();
  auto navigation = showInNavigation(makeUI<HookedScreen>());
  auto web = makeUI<ZUBaseWebViewController>();
  web->urlString = "https://example.test/slow";
  navigation->pushViewController(web, false);
  // Lets only the head through; the body waits for the clock, which holds the progress strictly
  // between 0 and 1.
  tavi::runPendingTasks();
  auto bar = web->progressView();
  // What the screen shows now, mid-fade too.
  auto shown = [&] { return bar->presentationAlpha() > 0.01 && !bar->isHidden(); };
  // The second pass starts from a bar that has already faded, so it fails if a new load does not
  // bring the bar back.
  for (int load = 0; load < 2; ++load) {
    SCOPED_TRACE(load);
    EXPECT_GT(bar->progress(), 0.0f);
    EXPECT_LT(bar->progress(), 1.0f);
    EXPECT_TRUE(shown()) << "loading";
    // Exactly the wait of the body, so the bar is seen full before any of its fade delay has
    // passed.
    advanceClock(pages.seconds);
    EXPECT_FLOAT_EQ(bar->progress(), 1.0f);
    EXPECT_TRUE(shown()) << "full for a moment";
    advanceClock(tavi::WebProgressView::kFadeDelay + tavi::WebProgressView::kFadeDuration);
    EXPECT_FALSE(shown()) << "gone once the page is in";
    EXPECT_FALSE(tavi::isVisibleOnScreen(*bar));
    // Every appearance loads the page again.
    navigation->pushViewController(makeUI<HookedScreen>(), false);
    navigation->popViewControllerAnimated(false);
    tavi::runPendingTasks();
  }
}

// A banner page of one heading and an article whose title is followed by its text: each shows its
// first line whole below the navigation bar, and a person who scrolled comes back to it there.
TEST_F(BaseScreensTest, AWebPageShowsItsFirstLineBelowTheBarAndScrollsBackToIt) {
  FakePages pages;
  std::string article = "<h2>茅台分红方案出炉</h2>";
  // Forty paragraphs make the article taller than either phone, so the drags below really move it;
  // the banner covers the page that has next to nothing to scroll.
  for (int i = 0; i < 40; ++i) article += "<p>第" + std::to_string(i + 1) + "段：公司公告每十股派现金红利。</p>";
  pages.bodies = {{"https://example.test/banner", "<h1>新春开户礼</h1>"}, {"https://example.test/article", article}};
  pages.install();
  struct Case {
    const char* url;
    const char* firstLine;
  };
  // An ASSERT that fails in here returns from the lambda only: the rest of this width is skipped
  // and the other width still runs.
  tavi::testing_support::atBothPhoneWidths(window(), [&](CGFloat width) {
    for (const Case& c : {Case{"https://example.test/banner", "新春开户礼"},
                          Case{"https://example.test/article", "茅台分红方案出炉"}}) {
      SCOPED_TRACE(c.url);
      auto navigation = showInNavigation(makeUI<HookedScreen>());
      auto web = makeUI<ZUBaseWebViewController>();
      web->urlString = c.url;
      web->setTitle("网页");
      navigation->pushViewController(web, false);
      tavi::runPendingTasks();
      window()->layoutIfNeeded();
      const CGFloat barBottom = CGRectGetMaxY(navigation->navigationBar()->frame());
      // Where the line is drawn in the window, or nothing when it is not drawn whole.
      auto lineTop = [&]() -> std::optional<CGFloat> {
        // Draws the window afresh on each call, so the answer follows the current scroll position.
        // The run's own rectangle is mapped through the transform it was drawn with, which gives
        // window coordinates comparable with barBottom.
        CGRecordingContext context;
        UIViewRenderer::renderInContext(*window(), context);
        const CGRecordedOp* run = context.textRun(c.firstLine);
        if (!run) return std::nullopt;
        return CGRectApplyAffineTransform({run->text.origin, run->text.size}, run->state.ctm).origin.y;
      };
      ASSERT_TRUE(lineTop());
      EXPECT_GE(*lineTop(), barBottom);
      EXPECT_LT(*lineTop(), barBottom + 20) << "the page starts at the bar, not lower";
      const std::string name = std::string(c.url).substr(std::string(c.url).rfind('/') + 1);
      ASSERT_TRUE(UIViewRenderer::writePNG(*window(), tavi::testOutputPath("web_" + name + "_" + std::to_string(int(width)) + ".png"), 2));

      const CGFloat shown = *lineTop();
      // Up by 150 points, then down by 300: the way back is twice as long, so it pulls past the
      // top, and the page must settle on exactly the old position. The two seconds after each drag
      // give it time to come to rest.
      tavi::drag(window(), {width / 2, 400}, {width / 2, 250});
      advanceClock(2);
      tavi::drag(window(), {width / 2, 150}, {width / 2, 450});
      advanceClock(2);
      ASSERT_TRUE(lineTop());
      EXPECT_EQ(*lineTop(), shown) << "scrolled back to the top";
    }
  });
}

// Keeps the text and the controller's type at the moment of the call, at the same index in both
// lists.
class FreshTextRecorder : public ZUAlterTextViewControllerDelegate {
 public:
  void controllerFreshText(ZUAlterTextViewController& controller, const std::string& text) override {
    texts.push_back(text);
    types.push_back(controller.type);
  }
  std::vector<std::string> texts;
  std::vector<long> types;
};

// Holds strong references to the field and label of the screen last opened, which the screen
// itself gives out only weakly.
class AlterTextTest : public BaseScreensTest {
 protected:
  // The nib is registered and the old text and type are set before the screen is shown, because
  // loading the view fills the field and counter from them. For the same reason the outlets are
  // locked only afterwards. The type 3 is there to be recognised when the delegate hands it back.
  std::shared_ptr<ZUAlterTextViewController> open(const std::string& old) {
    registerZUAlterTextViewControllerNib();
    auto screen = makeUI<ZUAlterTextViewController>();
    screen->oldNickname = old;
    screen->type = 3;
    showInNavigation(screen);
    field_ = screen->noteTextField.lock();
    label_ = screen->noteLabel.lock();
    return screen;
  }
  std::shared_ptr<UITextField> field_;
  std::shared_ptr<UILabel> label_;
};

TEST_F(AlterTextTest, SixteenUnitsAtMostWithACounter) {
  auto screen = open("老王");
  ASSERT_TRUE(field_ && label_);
  EXPECT_EQ(field_->text(), "老王");
  EXPECT_TRUE(field_->isFirstResponder());
  // The old name takes two units, and 16 - 2 leaves 14.
  EXPECT_EQ(label_->text(), "还剩14个字");

  // Fourteen characters of one UTF-16 unit each: 2 + 14 fills the limit exactly.
  EXPECT_TRUE(tavi::typeText(field_, "一二三四五六七八九十一二三四"));
  EXPECT_EQ(tavi::utf16Length(field_->text()), 16u);
  EXPECT_EQ(label_->text(), "还剩0个字");
  EXPECT_FALSE(tavi::typeText(field_, "a")) << "a 17th character is refused";

  EXPECT_TRUE(tavi::deleteBackward(field_));
  EXPECT_TRUE(tavi::deleteBackward(field_));
  // Two deletions left 14 units; 14 + 3 is 17, and a paste is not cut to fit, so the length stays
  // 14.
  EXPECT_FALSE(tavi::typeText(field_, "abc", true)) << "a paste that would pass 16 is refused whole";
  EXPECT_EQ(tavi::utf16Length(field_->text()), 14u);
  // Typed one by one: the first emoji brings 14 to 16 and stays, the second would make 18 and is
  // refused. Hence the false result together with a full field.
  EXPECT_FALSE(tavi::typeText(field_, "😀😀")) << "an emoji counts two units";
  EXPECT_EQ(label_->text(), "还剩0个字");
  EXPECT_EQ(tavi::utf16Length(field_->text()), 16u);

  auto recorder = std::make_shared<FreshTextRecorder>();
  // The delegate is attached only now, so the recorder sees the confirmation and none of the
  // typing before it.
  screen->delegate = recorder;
  const auto& right = screen->navigationItem().rightBarButtonItems();
  auto confirm = std::dynamic_pointer_cast<UIButton>(right[1]->customView()->subviews()[0]);
  EXPECT_EQ(confirm->currentTitle(), "确定");
  EXPECT_EQ(confirm->currentTitleColor(), UIColor(117.0 / 255, 117.0 / 255, 117.0 / 255, 1));
  tavi::tapButton(confirm);
  EXPECT_EQ(recorder->texts, std::vector<std::string>{field_->text()});
  EXPECT_EQ(recorder->types, std::vector<long>{3});
}

// The edited text (a group's name, a nickname, a remark) starts as far in as the counter under it
// ends before the other edge, on both phone sizes, and the screen check finds nothing on it.
TEST_F(AlterTextTest, TheTextKeepsTheInsetOfTheCounterAtBothPhoneSizes) {
  tavi::testing_support::atBothPhoneWidths(window(), [&](CGFloat width) {
    open("价值群");
    advanceClock(0.5);
    window()->layoutIfNeeded();
    // The rectangle where the field draws its text, not its frame, since a field may inset its
    // text. A null target view means window coordinates, so both rectangles can be compared.
    const CGRect text = field_->convertRectToView(field_->textRectForBounds(field_->bounds()), nullptr);
    const CGRect counter = label_->convertRectToView(label_->bounds(), nullptr);
    EXPECT_EQ(text.origin.x, counter.origin.x) << "the text starts where the counter's line does";
    EXPECT_EQ(width - CGRectGetMaxX(counter), counter.origin.x);
    // Adds one failure per finding and goes on, so a run lists them all.
    for (const auto& finding : tavi::checkScreen(*window())) ADD_FAILURE() << finding.toString();
    ASSERT_TRUE(UIViewRenderer::writePNG(*window(), tavi::testOutputPath("alter_text_" + std::to_string(static_cast<int>(width)) + ".png"), 1));
  });
}

TEST_F(AlterTextTest, ALongOldTextCanBeShortened) {
  const std::string old = "一二三四五六七八九十一二三四五六七八九十";  // 20 characters
  open(old);
  EXPECT_EQ(field_->text(), old) << "shown whole";
  // 16 - 20 would be negative; the counter stops at 0.
  EXPECT_EQ(label_->text(), "还剩0个字");
  EXPECT_FALSE(tavi::typeText(field_, "a"));
  // Deleting used to be refused too, leaving the text stuck; now it brings the text within reach.
  EXPECT_TRUE(tavi::deleteBackward(field_));
  // Taking off one character alone would leave 19, still too long, so the first deletion also cuts
  // the text down to the limit.
  EXPECT_LE(tavi::utf16Length(field_->text()), 16u);
  EXPECT_TRUE(tavi::deleteBackward(field_));
  // One unit left means 15 in the field, so the text has come back under the limit and the x typed
  // next fits as the 16th.
  EXPECT_EQ(label_->text(), "还剩1个字");
  EXPECT_TRUE(tavi::typeText(field_, "x"));
}

}  // namespace
