/*
 * Drives navigation and tab bar controllers inside a window and checks the order of their calls,
 * the frames of bars and pages, and which objects stay alive. The fixture holds the clock, the
 * window and one shared log; its screens and the recording delegate append to that log, so a
 * single list shows how their calls interleave. A test builds its controller, makes it the
 * window's root, clears the log, acts and compares. Will-calls of an animated change come at once,
 * while its did-calls wait for the run loop or for the next operation. Frames are read after a
 * layout pass, because setters alone need not have placed the views yet.
 */
#include "platform/ui/navigation_controller.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "platform/foundation/clock.h"
#include "platform/foundation/run_loop.h"
#include "platform/ui/button.h"
#include "platform/ui/constraint_maker.h"
#include "platform/ui/tab_bar_controller.h"
#include "platform/ui/table_view.h"
#include "platform/ui/ui_testing.h"
#include "platform/ui/web_view.h"
#include "platform/ui/window.h"
#include "platform/ui/wk_web_view.h"

namespace tavi {
namespace {

using Log = std::vector<std::string>;

// Turns the four appearance callbacks into log lines that start with the screen's name. The
// overrides ignore the animated flag, so animated and unanimated runs give the same text and
// differ in when the lines arrive.
class Screen : public UIViewController {
 public:
  Screen(std::string name, std::shared_ptr<Log> log) : name_(std::move(name)), log_(std::move(log)) {}
  void viewWillAppear(bool) override { log_->push_back(name_ + " willAppear"); }
  void viewDidAppear(bool) override { log_->push_back(name_ + " didAppear"); }
  void viewWillDisappear(bool) override { log_->push_back(name_ + " willDisappear"); }
  void viewDidDisappear(bool) override { log_->push_back(name_ + " didDisappear"); }

 private:
  std::string name_;
  // Shared with the fixture and the other recorders, so the log lives for as long as a screen that
  // may still write to it.
  std::shared_ptr<Log> log_;
};

// Puts the delegate's calls into the same log as the screens' calls, which lets a test check their
// order against each other. It names a screen by its title, so a screen without one would leave
// the line without a name.
class RecordingDelegate : public UINavigationControllerDelegate {
 public:
  explicit RecordingDelegate(std::shared_ptr<Log> log) : log_(std::move(log)) {}
  void willShowViewController(UINavigationController&, const std::shared_ptr<UIViewController>& c, bool) override {
    log_->push_back("delegate willShow " + c->title());
  }
  void didShowViewController(UINavigationController&, const std::shared_ptr<UIViewController>& c, bool) override {
    log_->push_back("delegate didShow " + c->title());
  }

 private:
  std::shared_ptr<Log> log_;
};

class NavigationControllerTest : public ::testing::Test {
 protected:
  // Declared before the window because members are built in order and destroyed in reverse: the
  // manual clock is in place before the window exists and outlasts it.
  ScopedManualClock clock;
  std::shared_ptr<Log> log = std::make_shared<Log>();
  // The numbers 320 and 480 in the expected frames below come from this size.
  std::shared_ptr<UIWindow> window = makeUI<UIWindow>(CGRectMake(0, 0, 320, 480));

  // Gives the name twice: the screen logs it from its own field, while the delegate's lines and
  // the back button read it from the title.
  std::shared_ptr<Screen> screen(const std::string& name) {
    auto s = makeUI<Screen>(name, log);
    s->setTitle(name);
    return s;
  }

  // Makes a navigation controller the window's root and clears the log last, so the root screen's
  // first appearance is not part of what a test compares. It can be called again in one test; the
  // new controller then takes the old one's place as root.
  std::shared_ptr<UINavigationController> shownNavigation(const std::shared_ptr<UIViewController>& root) {
    auto nav = makeUI<UINavigationController>(root);
    window->setRootViewController(nav);
    window->makeKeyAndVisible();
    log->clear();
    return nav;
  }

  // Animated transitions and scrolling move on through this call; without it a test sees the state
  // just after the operation began.
  void advance(double seconds) { RunLoop::main().runFor(seconds); }
};

TEST_F(NavigationControllerTest, AnimatedPushAndPopCallAppearanceAndDelegateInOrderOnTheClock) {
  auto root = screen("root");
  auto nav = shownNavigation(root);
  auto delegate = std::make_shared<RecordingDelegate>(log);
  nav->setDelegate(delegate);
  auto next = screen("next");

  // The stack changes at once although the animation has yet to run: the new screen is already on
  // top while the transition is pending.
  nav->pushViewController(next, true);
  EXPECT_EQ(nav->topViewController(), next);
  EXPECT_TRUE(nav->isInTransition());
  // These come before the clock moves: the delegate first, then the screen that leaves, then the
  // one that arrives.
  EXPECT_EQ(*log, (Log{"delegate willShow next", "root willDisappear", "next willAppear"}));
  // Both views are in the controller's view during the transition; the old one is hidden, not
  // removed, until the end.
  EXPECT_EQ(root->view()->superview(), nav->view());
  EXPECT_TRUE(root->view()->isHidden()) << "the screen that goes is not drawn under the one that came";
  EXPECT_FALSE(next->view()->isHidden());
  log->clear();
  // Stops 0.01 s short of the end to show that no did-call comes early. The next step of 0.02 s
  // passes the end by 0.01 s.
  advance(UIViewController::kTransitionDuration - 0.01);
  EXPECT_TRUE(log->empty());
  advance(0.02);
  // The did-calls run in another order than the will-calls: the arriving screen first, then the
  // leaving one, with the delegate last.
  EXPECT_EQ(*log, (Log{"next didAppear", "root didDisappear", "delegate didShow next"}));
  EXPECT_FALSE(nav->isInTransition());
  EXPECT_EQ(root->view()->superview(), nullptr) << "only the top screen's view stays";
  EXPECT_FALSE(root->view()->isHidden()) << "shown again when it comes back";
  EXPECT_EQ(next->view()->superview(), nav->view());
  EXPECT_EQ(nav->navigationBar()->topItem()->title(), "next");
  EXPECT_EQ(nav->navigationBar()->backItem()->title(), "root");

  log->clear();
  // Without animation the whole sequence of six calls is over when the pop returns, so the clock
  // is not moved here.
  EXPECT_EQ(nav->popViewControllerAnimated(false), next);
  // The leaving screen hears of it first: what it does on leaving is done before the uncovered one looks.
  EXPECT_EQ(*log, (Log{"delegate willShow root", "next willDisappear", "root willAppear", "root didAppear",
                       "next didDisappear", "delegate didShow root"}));
  // A popped screen loses its parent, so it can be put into a stack again.
  EXPECT_EQ(next->parentViewController(), nullptr);
}

// Two animated pushes with no time between them: the second has to finish the first before it
// starts its own.
TEST_F(NavigationControllerTest, AnOperationDuringAnAnimatedTransitionEndsItFirst) {
  auto root = screen("root");
  auto nav = shownNavigation(root);
  auto a = screen("a");
  auto b = screen("b");
  nav->pushViewController(a, true);
  nav->pushViewController(b, true);
  // The did-calls for `a` and `root` stand before the first will-call for `b`, so `a` gets a
  // complete appearance before it starts to leave. No delegate is set, hence no delegate lines.
  EXPECT_EQ(*log, (Log{"root willDisappear", "a willAppear", "a didAppear", "root didDisappear", "a willDisappear",
                       "b willAppear"}));
  advance(1);
  // The second transition still ends by the clock, and its last did-call goes to the screen that
  // left.
  EXPECT_EQ(log->back(), "a didDisappear");
  EXPECT_EQ(nav->viewControllers().size(), 3u);
}

// Checks ownership: a transition waiting on the run loop must hold neither the controller nor its
// bar nor its screens.
TEST_F(NavigationControllerTest, ControllerDroppedMidTransitionGoesAtOnceWithItsBar) {
  std::weak_ptr<UINavigationController> weakNav;
  std::weak_ptr<UINavigationBar> weakBar;
  std::weak_ptr<UIViewController> weakDetail;
  {
    // The strong pointers live in this block, so at its closing brace the test itself holds
    // nothing but the weak ones.
    auto nav = shownNavigation(screen("root"));
    auto detail = screen("detail");
    nav->pushViewController(detail, true);
    weakNav = nav;
    weakBar = nav->navigationBar();
    weakDetail = detail;
    // Takes the window's reference away while the push is still pending. The block's own pointers
    // are then the last ones the test knows of.
    window->setRootViewController(screen("other"));
  }
  EXPECT_TRUE(weakNav.expired()) << "the pending transition must not own the controller";
  EXPECT_TRUE(weakBar.expired());
  EXPECT_TRUE(weakDetail.expired());
  log->clear();
  // Runs past the time at which the transition would have ended, so a callback left behind would
  // have had its chance to write to the log.
  advance(UINavigationController::kTransitionDuration + 0.1);
  EXPECT_EQ(*log, Log{}) << "no did-calls from a controller that is gone";
}

TEST_F(NavigationControllerTest, PopToRootAndToAControllerReturnWhatLeft) {
  auto root = screen("root");
  auto nav = shownNavigation(root);
  auto a = screen("a"), b = screen("b"), c = screen("c");
  // Builds a stack of four in one call, from the root up to `c`.
  nav->setViewControllers({root, a, b, c}, false);
  // The screens that left come back in stack order, lowest first: `b`, then `c`. The target `a`
  // stays and is not in the list.
  EXPECT_EQ(nav->popToViewController(a, false), (std::vector<std::shared_ptr<UIViewController>>{b, c}));
  // A screen outside the stack gives an empty list and pops nothing; the next line still finds `a`
  // above the root.
  EXPECT_TRUE(nav->popToViewController(screen("stranger"), false).empty());
  EXPECT_EQ(nav->popToRootViewControllerAnimated(false), (std::vector<std::shared_ptr<UIViewController>>{a}));
  EXPECT_EQ(nav->popViewControllerAnimated(false), nullptr) << "the root never pops";
  EXPECT_EQ(nav->viewControllers(), (std::vector<std::shared_ptr<UIViewController>>{root}));
  EXPECT_EQ(b->parentViewController(), nullptr);
  // `c` was the visible top, so being popped must also have run its disappearance to the end.
  EXPECT_EQ(c->appearState(), UIViewController::AppearState::Disappeared);

  // A screen already in a stack is not pushed again.
  nav->pushViewController(root, false);
  EXPECT_EQ(nav->viewControllers().size(), 1u);
}

// A page held as a child answers for the screen that holds it; a screen out of any stack is on no top.
TEST_F(NavigationControllerTest, TheTopOfItsNavigationIsTheScreenOrThePageItHoldsUntilAnotherIsPushed) {
  auto root = screen("root");
  auto page = screen("page");
  // The page is joined to the root before the controller exists; the check has to find the stack
  // through the page's parent.
  root->addChildViewController(page);
  auto nav = shownNavigation(root);
  EXPECT_TRUE(isTopOfItsNavigation(*root));
  EXPECT_TRUE(isTopOfItsNavigation(*page));
  auto over = screen("over");
  // Covering the root changes the answer for the page as well, since the page has no place of its
  // own in the stack.
  nav->pushViewController(over, false);
  EXPECT_FALSE(isTopOfItsNavigation(*root));
  EXPECT_FALSE(isTopOfItsNavigation(*page));
  EXPECT_TRUE(isTopOfItsNavigation(*over));
  // After the pop the page is on top again through its parent, while `over`, now without a stack,
  // is not.
  nav->popViewControllerAnimated(false);
  EXPECT_TRUE(isTopOfItsNavigation(*page));
  EXPECT_FALSE(isTopOfItsNavigation(*over));
}

TEST_F(NavigationControllerTest, TopLayoutGuideFollowsTheBarAndBarImagesAreKept) {
  auto page = screen("web");
  auto nav = shownNavigation(page);
  auto progress = makeUI<UIView>(CGRectZero);
  page->view()->addSubview(progress);
  auto guide = topLayoutGuide(page);
  makeConstraints(progress, [&](ConstraintMaker& make) {
    make.left().right().equalTo(page->view());
    // Ties the view to the guide and not to a fixed number, so it moves when the bar is hidden,
    // with no new constraint.
    make.top().equalTo(anchor(guide, NSLayoutAttribute::Bottom));
    make.height().equalTo(2);
  });
  window->layoutIfNeeded();
  // 64 is the 20 points of the status bar and the 44 of the navigation bar below it.
  EXPECT_EQ(progress->frame(), CGRectMake(0, 64, 320, 2));

  nav->setNavigationBarHidden(true, true);
  window->layoutIfNeeded();
  // With the bar gone the status bar's 20 points remain. Hiding was asked for with animation, yet
  // the new place is there at the next layout, with no time passed.
  EXPECT_EQ(progress->frame().origin.y, 20);
  EXPECT_TRUE(nav->navigationBar()->isHidden());

  auto white = UIImage::imageWithSize(CGSizeMake(1, 1));
  nav->navigationBar()->setBackgroundImage(white, UIBarPosition::Any, UIBarMetrics::Default);
  // An image set for any position also answers for a particular one. Metrics do not fall back that
  // way: the next line asks for compact and gets null.
  EXPECT_EQ(nav->navigationBar()->backgroundImage(UIBarPosition::TopAttached, UIBarMetrics::Default), white);
  EXPECT_EQ(nav->navigationBar()->backgroundImage(UIBarPosition::Any, UIBarMetrics::Compact), nullptr);
}

// Refuses the screen titled "locked" and notes which index was selected when the controller
// reported a choice.
class TabDelegate : public UITabBarControllerDelegate {
 public:
  bool shouldSelectViewController(UITabBarController&, const std::shared_ptr<UIViewController>& c) override {
    return c->title() != "locked";
  }
  void didSelectViewController(UITabBarController& tabs, const std::shared_ptr<UIViewController>&) override {
    // Reads the index from the controller instead of looking up the screen passed in, so the test
    // also shows that the selection has changed by the time the delegate hears of it.
    selections.push_back(tabs.selectedIndex());
  }
  std::vector<size_t> selections;
};

TEST_F(NavigationControllerTest, TabsSelectByUserThroughTheDelegateAndHideTheBarForPushedScreens) {
  auto home = screen("home");
  auto nav = makeUI<UINavigationController>(home);
  auto locked = screen("locked");
  auto other = screen("other");
  auto tabs = makeUI<UITabBarController>();
  tabs->setViewControllers({nav, locked, other});
  window->setRootViewController(tabs);
  window->makeKeyAndVisible();
  auto delegate = std::make_shared<TabDelegate>();
  tabs->setDelegate(delegate);
  log->clear();

  // The delegate refuses this tab: the call returns false, the index stays at 0, and neither the
  // selections nor the log gains an entry.
  EXPECT_FALSE(tabs->selectItemAtIndexByUser(1));
  EXPECT_EQ(tabs->selectedIndex(), 0u);
  EXPECT_TRUE(tabs->selectItemAtIndexByUser(2));
  // Choosing the selected tab again is still reported to the delegate, hence {2, 2}, but brings no
  // second round of appearance calls.
  EXPECT_TRUE(tabs->selectItemAtIndexByUser(2));
  EXPECT_EQ(delegate->selections, (std::vector<size_t>{2, 2}));
  // On a tab change the leaving screen's did-call comes before the arriving one's, the reverse of
  // a push. `home` hears of it although the tab holds its navigation controller and not `home`
  // itself.
  EXPECT_EQ(*log, (Log{"home willDisappear", "other willAppear", "home didDisappear", "other didAppear"}));
  tabs->setSelectedIndex(0);
  EXPECT_EQ(delegate->selections.size(), 2u) << "selection by code does not ask the delegate";
  other->tabBarItem()->setBadgeValue("3");
  // The badge is set on the screen's own item and read through the bar, so the bar has to show
  // that same item's value.
  EXPECT_EQ(tabs->tabBar()->items()[2]->badgeValue(), "3");

  // The guide belongs to a screen two levels below the tab controller and still measures the tab
  // bar.
  EXPECT_EQ(bottomLayoutGuide(home)->length(), UITabBar::kHeight);
  auto detail = screen("detail");
  // Set before the push, which is when the tab bar's visibility for the new screen is decided; the
  // guide's length then drops to 0.
  detail->setHidesBottomBarWhenPushed(true);
  nav->pushViewController(detail, false);
  window->layoutIfNeeded();
  EXPECT_TRUE(tabs->tabBar()->isHidden());
  EXPECT_EQ(bottomLayoutGuide(detail)->length(), 0);
  nav->popViewControllerAnimated(false);
  window->layoutIfNeeded();
  EXPECT_FALSE(tabs->tabBar()->isHidden());
}

// An animated push of a screen that hides the tab bar, inside a tab frame: the clock steps through
// the transition and returns, with the bar hidden; the animated pop shows it again.
TEST_F(NavigationControllerTest, AnAnimatedPushThatHidesTheTabBarEndsOnTheClock) {
  auto home = screen("home");
  auto nav = makeUI<UINavigationController>(home);
  auto tabs = makeUI<UITabBarController>();
  tabs->setViewControllers({nav, screen("other")});
  window->setRootViewController(tabs);
  window->makeKeyAndVisible();
  window->layoutIfNeeded();
  log->clear();

  auto detail = screen("detail");
  detail->setHidesBottomBarWhenPushed(true);
  nav->pushViewController(detail, true);
  // The limit of 2 seconds turns a transition that does not end into a failed check instead of an
  // endless wait.
  EXPECT_TRUE(RunLoop::main().runUntil([&] { return !nav->isInTransition(); }, 2.0));
  advance(1.0);
  EXPECT_TRUE(tabs->tabBar()->isHidden());
  // Looks for the one line that shows the push was completed, leaving the rest of the order to the
  // tests above.
  EXPECT_NE(std::find(log->begin(), log->end(), "detail didAppear"), log->end());
  nav->popViewControllerAnimated(true);
  advance(1.0);
  EXPECT_FALSE(nav->isInTransition());
  EXPECT_FALSE(tabs->tabBar()->isHidden());
}

// The top item's bar buttons, title view and back button are the bar's subviews: placed from the
// edges in, drawn, and taken by a tap.
TEST_F(NavigationControllerTest, BarButtonsTitleViewAndBackButtonAreInTheBarAndTakeTaps) {
  auto home = screen("行情");
  auto nav = shownNavigation(home);
  auto bar = nav->navigationBar();
  window->layoutIfNeeded();
  EXPECT_EQ(bar->backButton(), nullptr) << "the root has no back button";

  // As the screens make their sides: a negative fixed space, then a container of buttons.
  int searched = 0, shared = 0;
  // Builds one side of the bar and returns its items together with the button inside, so a test
  // can place the former and tap the latter. The button spans 12 to 47, which fills a container 47
  // wide up to its right edge.
  auto side = [](CGFloat width, std::function<void()> tapped) {
    auto container = std::make_shared<UIView>(CGRectMake(0, 0, width, 44));
    auto button = UIButton::buttonWithType(UIButtonType::Custom);
    button->setFrame(CGRectMake(12, 0, 35, 44));
    // The block copies `tapped`, because it runs long after this helper has returned. The counters
    // it changes are captured by reference and live in the test.
    button->addTarget(bindBlock("tap", [tapped](Object*) { tapped(); }), UIControlEventTouchUpInside);
    container->addSubview(button);
    auto space = std::make_shared<UIBarButtonItem>(UIBarButtonSystemItem::FixedSpace);
    space->setWidth(-26);
    return std::pair{std::vector<UIBarButtonItemPtr>{space, std::make_shared<UIBarButtonItem>(container)}, button};
  };
  auto [rightItems, searchButton] = side(47, [&] { ++searched; });
  auto titleView = std::make_shared<UIView>(CGRectMake(0, 0, 160, 40));
  auto detail = screen("详情");
  detail->navigationItem().setRightBarButtonItems(rightItems);
  detail->navigationItem().setTitleView(titleView);
  nav->pushViewController(detail, false);
  window->layoutIfNeeded();
  ASSERT_NE(bar->backButton(), nullptr);
  EXPECT_EQ(bar->backButton()->currentTitle(), "行情") << "the title of the screen below";
  EXPECT_EQ(bar->backButton()->superview(), bar);
  EXPECT_EQ(rightItems[1]->customView()->superview(), bar);
  // Counted from the right edge: 320 less the margin of 16, plus 26 because the space is negative,
  // less the width of 47, makes 283. The container thus ends at 330, 10 points beyond the bar.
  EXPECT_EQ(rightItems[1]->customView()->frame(), CGRectMake(320 - 16 + 26 - 47, 0, 47, 44));
  EXPECT_EQ(titleView->superview(), bar);
  // Centred both ways in a bar of 320 by 44: (320 - 160) / 2 is 80 and (44 - 40) / 2 is 2.
  EXPECT_EQ(titleView->frame(), CGRectMake(80, 2, 160, 40));
  EXPECT_TRUE(tapView(searchButton));
  EXPECT_EQ(searched, 1);

  // Items set after the push (as a screen does when its view loads) show at the next layout; left
  // items take the back button's place.
  auto [leftItems, shareButton] = side(47, [&] { ++shared; });
  detail->navigationItem().setLeftBarButtonItems(leftItems);
  window->layoutIfNeeded();
  EXPECT_EQ(bar->backButton(), nullptr);
  // The same sum from the left: the margin of 16 and the space of -26 put the container at -10, so
  // its button starts at 2.
  EXPECT_EQ(leftItems[1]->customView()->frame(), CGRectMake(16 - 26, 0, 47, 44));
  EXPECT_TRUE(tapView(shareButton));
  EXPECT_EQ(shared, 1);
  // Emptying the list takes the custom view out of the bar and gives the place back to the back
  // button, which is tapped further down.
  detail->navigationItem().setLeftBarButtonItems({});
  window->layoutIfNeeded();
  EXPECT_EQ(leftItems[1]->customView()->superview(), nullptr);

  // A title item becomes a button that sends the item's action; the back button pops.
  int done = 0;
  auto doneItem = std::make_shared<UIBarButtonItem>("完成", UIBarButtonItemStyle::Done,
                                                    bindBlock("done", [&](Object*) { ++done; }));
  detail->navigationItem().setRightBarButtonItems({doneItem});
  window->layoutIfNeeded();
  EXPECT_EQ(rightItems[1]->customView()->superview(), nullptr) << "the replaced side left the bar";
  // The bar makes this button itself, so the test has to find it by its text. The cast gives null
  // if the view found is not a button.
  auto doneButton = std::dynamic_pointer_cast<UIButton>(findViewWithText(bar, "完成"));
  ASSERT_NE(doneButton, nullptr);
  EXPECT_EQ(CGRectGetMaxX(doneButton->frame()), 320 - 16);
  EXPECT_TRUE(tapView(doneButton));
  EXPECT_EQ(done, 1);
  // The tap goes through the button's own action, so this covers the way from the touch to the
  // pop. The second that follows gives the transition time to end.
  EXPECT_TRUE(tapView(bar->backButton()));
  advance(1);
  EXPECT_EQ(nav->viewControllers().size(), 1u);
  window->layoutIfNeeded();
  EXPECT_EQ(bar->backButton(), nullptr);
  EXPECT_EQ(titleView->superview(), nullptr) << "the popped screen's views left with it";
}

// The bar paints the status bar's strip above it in its own colour, over the page, so what the page
// scrolls up under the bar shows nowhere; the strip takes no touches and goes with the bar.
TEST_F(NavigationControllerTest, TheBarPaintsTheStatusStripAboveItOverThePageButTakesNoTouches) {
  auto page = screen("动态");
  auto nav = shownNavigation(page);
  int tapped = 0;
  auto head = UIButton::buttonWithType(UIButtonType::Custom);
  // Starts at the top of the page and is 100 high, so it reaches under both the status strip and
  // the bar.
  head->setFrame(CGRectMake(0, 0, 320, 100));
  head->addTarget(bindBlock("tap", [&](Object*) { ++tapped; }), UIControlEventTouchUpInside);
  page->view()->addSubview(head);
  auto bar = nav->navigationBar();
  window->layoutIfNeeded();
  // What paints the strip: a view drawn after the page, in the bar's colour, over the strip exactly.
  auto stripOver = [&]() -> std::shared_ptr<UIView> {
    for (const auto& view : allViews(bar)) {
      // Compares in window coordinates, where the strip is at 0; in the bar's own coordinates it
      // would lie above the origin, since the bar starts at 20.
      if (view != bar && isVisibleOnScreen(*view) && view->convertRectToView(view->bounds(), nullptr) == CGRectMake(0, 0, 320, 20))
        return view;
    }
    return nullptr;
  };
  EXPECT_EQ(bar->frame(), CGRectMake(0, 20, 320, 44));
  EXPECT_EQ(bar->topStripHeight(), 20);
  auto strip = stripOver();
  ASSERT_NE(strip, nullptr);
  EXPECT_EQ(strip->backgroundColor(), bar->backgroundColor());
  const UIColor dark(74.0 / 255, 74.0 / 255, 74.0 / 255, 1);
  bar->setBackgroundColor(dark);
  // The strip was fetched before the colour changed, so this checks that the same view follows the
  // bar without a layout pass.
  EXPECT_EQ(strip->backgroundColor(), dark) << "a screen that colours the bar colours the strip";

  // A height of 10 is inside the strip (0 to 20) and inside the page's button (0 to 100), so the
  // count shows which of them took the touch.
  tapPoint(window, CGPointMake(160, 10));
  EXPECT_EQ(tapped, 1) << "a touch in the strip reaches the page";

  nav->setNavigationBarHidden(true, false);
  window->layoutIfNeeded();
  EXPECT_EQ(stripOver(), nullptr) << "hidden with the bar";
  nav->setNavigationBarHidden(false, false);
  UIApplication::sharedApplication().setStatusBarHidden(true);
  // Asks for a new layout explicitly, so the check does not depend on the status bar's change
  // causing one.
  nav->view()->setNeedsLayout();
  window->layoutIfNeeded();
  EXPECT_EQ(bar->frame().origin.y, 0);
  EXPECT_EQ(bar->topStripHeight(), 0) << "no status bar, no strip";
  // The application object is shared by the whole process, so the status bar is put back for the
  // tests that run after this one.
  UIApplication::sharedApplication().setStatusBarHidden(false);
}

// The back button reads the back item's title when the screen below has one, and a screen may hide it.
TEST_F(NavigationControllerTest, TheBackButtonTakesTheBackItemsTitleUnlessHidden) {
  auto home = screen("home");
  // The back item is set on the lower screen, because it describes the way back to that screen.
  home->navigationItem().setBackBarButtonItem(
      std::make_shared<UIBarButtonItem>("上一页", UIBarButtonItemStyle::Plain, TargetAction{}));
  auto nav = shownNavigation(home);
  auto detail = screen("detail");
  nav->pushViewController(detail, false);
  window->layoutIfNeeded();
  ASSERT_NE(nav->navigationBar()->backButton(), nullptr);
  EXPECT_EQ(nav->navigationBar()->backButton()->currentTitle(), "上一页");
  // Hiding, in contrast, is set on the screen that is showing. It is changed after the push, so
  // the bar must pick it up at the next layout.
  detail->navigationItem().setHidesBackButton(true);
  window->layoutIfNeeded();
  EXPECT_EQ(nav->navigationBar()->backButton(), nullptr);
  EXPECT_EQ(findViewWithText(nav->navigationBar(), "上一页"), nullptr);
}

}  // namespace
}  // namespace tavi

namespace tavi {
namespace {

// Allows the swipe while there is something to pop and counts how often it was asked. The weak
// pointer keeps the delegate from holding the controller; once that is gone the answer is no.
class PopGestureDelegate : public UIGestureRecognizerDelegate {
 public:
  explicit PopGestureDelegate(std::weak_ptr<UINavigationController> nav) : nav_(std::move(nav)) {}
  bool gestureRecognizerShouldBegin(UIGestureRecognizer&) override {
    // Counted before the decision, so a refused swipe is counted too.
    ++asked;
    auto nav = nav_.lock();
    return nav && nav->viewControllers().size() > 1;
  }
  int asked = 0;

 private:
  std::weak_ptr<UINavigationController> nav_;
};

TEST_F(NavigationControllerTest, SwipeFromTheLeftEdgePopsButNeverTheRootAndAsksTheDelegate) {
  auto root = screen("root");
  auto nav = shownNavigation(root);
  auto delegate = std::make_shared<PopGestureDelegate>(nav);
  nav->interactivePopGestureRecognizer()->setDelegate(delegate);

  // Starts 5 points from the left edge, with the root alone in the stack: the delegate is asked
  // once and refuses.
  drag(window, CGPointMake(5, 200), CGPointMake(250, 200));
  EXPECT_EQ(nav->viewControllers().size(), 1u);
  EXPECT_EQ(delegate->asked, 1);

  nav->pushViewController(screen("detail"), false);
  // The same movement to the right, begun at 160. With two screens the delegate would allow a pop,
  // so it is the starting point that rules it out.
  drag(window, CGPointMake(160, 200), CGPointMake(300, 200));
  EXPECT_EQ(nav->viewControllers().size(), 2u) << "a pan that starts mid-screen is not the edge swipe";
  drag(window, CGPointMake(5, 200), CGPointMake(250, 200));
  EXPECT_EQ(nav->viewControllers().size(), 1u);
  EXPECT_EQ(nav->topViewController(), root);
}

}  // namespace
}  // namespace tavi

namespace tavi {
namespace {

TEST_F(NavigationControllerTest, ATapOnATabBarButtonSelectsThroughTheDelegateAndShowsBadges) {
  auto tabs = makeUI<UITabBarController>();
  auto a = screen("发现"), b = screen("好塔维"), c = screen("行情");
  tabs->setViewControllers({a, b, c});
  window->setRootViewController(tabs);
  window->makeKeyAndVisible();
  auto delegate = std::make_shared<TabDelegate>();
  tabs->setDelegate(delegate);
  // Set before the bar's first layout here, so the badge must be drawn from the item's present
  // value and not just on a change.
  b->tabBarItem()->setBadgeValue("5");
  window->layoutIfNeeded();
  tabs->tabBar()->layoutIfNeeded();

  ASSERT_EQ(tabs->tabBar()->itemViews().size(), 3u);
  EXPECT_NE(findViewWithText(tabs->tabBar(), "5"), nullptr);
  // Taps the view of the third item, so the choice travels by touch through the bar and the
  // delegate. One report of index 2 must come out.
  EXPECT_TRUE(tapView(tabs->tabBar()->itemViews()[2]));
  EXPECT_EQ(tabs->selectedIndex(), 2u);
  EXPECT_EQ(delegate->selections, (std::vector<size_t>{2}));
  EXPECT_EQ(tabs->tabBar()->selectedItem(), c->tabBarItem());

  // A badge changed while the bar shows is drawn at the next layout pass, with nothing else changed.
  for (const std::optional<std::string>& value : {std::optional<std::string>("4"), std::optional<std::string>()}) {
    // The first round changes "5" to "4", the second clears the badge with an empty optional.
    b->tabBarItem()->setBadgeValue(value);
    window->layoutIfNeeded();
    // The badge view is found by its tag and has to exist in both rounds; without a value it is
    // merely not visible.
    auto badge = tabs->tabBar()->itemViews()[1]->viewWithTag(1);
    ASSERT_TRUE(badge);
    EXPECT_EQ(isVisibleOnScreen(*badge), value.has_value());
    EXPECT_EQ(findViewWithText(tabs->tabBar(), "5"), nullptr);
    if (value) {
      EXPECT_NE(findViewWithText(tabs->tabBar(), *value), nullptr);
    }
  }
}

}  // namespace
}  // namespace tavi

namespace tavi {
namespace {

// The table is the screen's view itself, not a subview of it, which is the arrangement whose
// insets the next test reads.
class ListScreen : public UIViewController {
 public:
  void loadView() override { setView(makeUI<UITableView>(CGRectMake(0, 0, 320, 480))); }
};

TEST_F(NavigationControllerTest, ScrollViewInsetsFollowTheBarsUnlessTheScreenSaysNo) {
  auto list = makeUI<ListScreen>();
  auto nav = makeUI<UINavigationController>(list);
  auto tabs = makeUI<UITabBarController>();
  tabs->setViewControllers({nav});
  window->setRootViewController(tabs);
  window->makeKeyAndVisible();
  window->layoutIfNeeded();
  auto table = std::dynamic_pointer_cast<UITableView>(list->view());
  // 64 is the status bar and navigation bar together (20 + 44); 49 at the bottom is the tab bar.
  EXPECT_EQ(table->contentInset(), UIEdgeInsetsMake(64, 0, 49, 0));
  // An offset equal to the negative inset is the resting place at the top: content at 0 is drawn
  // 64 points down.
  EXPECT_EQ(table->contentOffset().y, -64) << "the first row starts under the bar";

  auto plain = makeUI<ListScreen>();
  // Turned off before the push, so that the first layout of this screen already leaves its table
  // alone.
  plain->setAutomaticallyAdjustsScrollViewInsets(false);
  nav->pushViewController(plain, false);
  window->layoutIfNeeded();
  EXPECT_EQ(std::dynamic_pointer_cast<UITableView>(plain->view())->contentInset(), UIEdgeInsetsZero);
}

// A web screen: its page is its view's first subview, either filling the view (laid out by
// constraints, which place it only in the layout pass) or laid out below the bar by the screen.
class WebScreen : public UIViewController {
 public:
  WebScreen(bool newer, bool belowBar) : newer_(newer), belowBar_(belowBar) {}
  // Creates one of the two kinds of web view and keeps it in `content`, with its scroll view in
  // `scroll`. Both are null until the screen's view has loaded.
  void viewDidLoad() override {
    UIViewController::viewDidLoad();
    if (newer_) {
      auto web = makeUI<WKWebView>(view()->bounds());
      web->loadHTMLString(page(), "");
      content = web;
      scroll = web->scrollView();
    } else {
      auto web = makeUI<UIWebView>();
      web->loadHTMLString(page(), "");
      content = web;
      scroll = web->scrollView();
    }
    view()->addSubview(content);
    // A screen that places its page below the bar takes no constraints; its frame is set in
    // viewWillLayoutSubviews instead.
    if (belowBar_) return;
    // The block refers to the view weakly, so holding on to the block would not hold the view.
    std::weak_ptr<UIView> weakView = view();
    makeConstraints(content, [weakView](ConstraintMaker& make) {
      if (auto v = weakView.lock()) make.edges().equalTo(v);
    });
  }
  // Sets the frame again at each layout, so it follows the top guide. With a guide of 64 in a view
  // of 320 by 480 the page becomes 320 by 416, starting at 64.
  void viewWillLayoutSubviews() override {
    if (!belowBar_) return;
    const CGFloat top = topLayoutGuide(sharedAs<UIViewController>())->length();
    content->setFrame(CGRectMake(0, top, view()->bounds().size.width, view()->bounds().size.height - top));
  }
  // Taller than any screen, so that it scrolls.
  static std::string page() {
    std::string html = "<h1>Heading</h1>";
    for (int i = 0; i < 60; ++i) html += "<p>Line " + std::to_string(i) + "</p>";
    return html;
  }
  std::shared_ptr<UIView> content;
  std::shared_ptr<UIScrollView> scroll;

 private:
  bool newer_, belowBar_;
};

TEST_F(NavigationControllerTest, AWebPageStartsBelowTheBarAndScrollsBackThere) {
  struct Case {
    const char* name;
    bool newer, belowBar;
    CGFloat inset;
  };
  // The expected inset differs while the heading's place does not: a page that fills the view
  // needs 64 of inset, one that starts at 64 needs none.
  for (const Case& c : {Case{"web view filling the screen", false, false, 64},
                        Case{"newer web view filling the screen", true, false, 64},
                        Case{"newer web view laid out below the bar", true, true, 0}}) {
    SCOPED_TRACE(c.name);
    auto nav = shownNavigation(screen("home"));
    auto web = makeUI<WebScreen>(c.newer, c.belowBar);
    nav->pushViewController(web, false);
    window->layoutIfNeeded();
    EXPECT_EQ(web->scroll->contentInset().top, c.inset);
    // The scroll view's first subview is taken as the page's content; its top edge in the window
    // tells where the heading is.
    auto text = web->scroll->subviews().front();
    EXPECT_EQ(text->convertRectToView(text->bounds(), window.get()).origin.y, 64) << "the heading shows below the bar";

    // A drag up by 100 points scrolls the page; the 2 seconds let its movement come to rest.
    drag(window, {160, 300}, {160, 200});
    advance(2);
    // Makes sure the page did move, for otherwise the last check would hold without any scrolling
    // back.
    ASSERT_LT(text->convertRectToView(text->bounds(), window.get()).origin.y, 64);
    // Pulls down by 300, more than the 100 dragged before, so the page must settle at its top and
    // not beyond it.
    drag(window, {160, 150}, {160, 450});
    advance(2);
    EXPECT_EQ(text->convertRectToView(text->bounds(), window.get()).origin.y, 64) << "scrolled back to its top";
  }
}

}  // namespace
}  // namespace tavi
