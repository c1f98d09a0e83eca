/*
 * The tests drive UIViewController through windows, containers and modal screens and compare the
 * exact order of life-cycle calls. Logging controllers append to a list held by the fixture; a
 * test clears that list just before the step it checks, so the comparison covers that step alone.
 * Non-animated transitions are checked right after the call, animated ones after the test clock
 * has been advanced. Interface builders live in a registry reached through static calls, so a test
 * that registers a name also removes it.
 */
#include "platform/ui/view_controller.h"

#include <gtest/gtest.h>

#include "platform/ui/button.h"
#include "platform/ui/interface_builder.h"
#include "platform/ui/label.h"
#include "platform/ui/ui_test_fixture.h"

namespace {

// Logs its life-cycle calls into a shared list, prefixed with its name.
class LoggingController : public UIViewController {
 public:
  // The list is borrowed, so it must outlive the controller. The name is only a log prefix: it
  // does not go to the base constructor and so selects no interface builder.
  LoggingController(std::string name, std::vector<std::string>* log) : name_(std::move(name)), log_(log) {}
  void viewDidLoad() override { log_->push_back(name_ + " viewDidLoad"); }
  void viewWillAppear(bool) override { log_->push_back(name_ + " viewWillAppear"); }
  void viewDidAppear(bool) override { log_->push_back(name_ + " viewDidAppear"); }
  void viewWillDisappear(bool) override { log_->push_back(name_ + " viewWillDisappear"); }
  void viewDidDisappear(bool) override { log_->push_back(name_ + " viewDidDisappear"); }

 private:
  std::string name_;
  std::vector<std::string>* log_;
};

class ViewControllerTest : public UITestBase {
 protected:
  // The test framework builds a new fixture object for each test, so the list starts empty.
  // Controllers created in a test body are locals and go away before it does.
  std::vector<std::string> log;
};

TEST_F(ViewControllerTest, ViewIsMadeOnFirstUseAndLoadedOnce) {
  auto controller = std::make_shared<LoggingController>("a", &log);
  // Asking whether the view is loaded must not load it; the call to view() below is the first to
  // do so.
  EXPECT_FALSE(controller->isViewLoaded());
  auto view = controller->view();
  EXPECT_EQ(controller->view(), view);
  EXPECT_EQ(log, std::vector<std::string>{"a viewDidLoad"});
  EXPECT_EQ(view->frame(), UIScreen::mainScreen().bounds());
  // The view hands unhandled events on to its controller, which is how the responder chain leaves
  // the view tree.
  EXPECT_EQ(view->nextResponder(), controller);
}

// A screen with outlets filled by its interface builder.
class NoteController : public UIViewController {
 public:
  // This string is the registry key, so it has to match the name given to registerNib below.
  NoteController() : UIViewController("NoteController") {}
  // The outlets are weak: the root view owns the label and button as subviews, and the controller
  // owns the root.
  std::weak_ptr<UILabel> noteLabel;
  std::weak_ptr<UIButton> confirmButton;
  int confirms = 0;
  bool awoke = false;
  void confirm() { ++confirms; }
  void awakeFromNib() override { awoke = true; }
};

TEST_F(ViewControllerTest, InterfaceBuilderMakesTheViewFillsOutletsAndWiresActions) {
  // The builder receives the controller as a plain responder and casts it back to reach its
  // outlets.
  tavi::InterfaceBuilder::registerNib("NoteController", [](const std::shared_ptr<UIResponder>& owner) {
    auto controller = std::dynamic_pointer_cast<NoteController>(owner);
    auto root = std::make_shared<UIView>(CGRectMake(0, 0, 375, 667));
    auto label = std::make_shared<UILabel>(CGRectMake(10, 10, 200, 20));
    auto button = std::make_shared<UIButton>(CGRectMake(10, 40, 100, 44));
    button->setTitle(std::string("确定"), UIControlStateNormal);
    root->addSubview(label);
    root->addSubview(button);
    controller->noteLabel = label;
    controller->confirmButton = button;
    button->addTarget(controller, &NoteController::confirm, UIControlEventTouchUpInside);
    // The builder has to hand over the root itself; the returned list only names the top-level
    // objects.
    controller->setView(root);
    return std::vector<std::shared_ptr<tavi::Object>>{root};
  });
  auto window = makeWindow();
  auto controller = std::make_shared<NoteController>();
  // Nothing has asked for the view yet, so making the controller the root is what runs the
  // builder.
  window->setRootViewController(controller);
  EXPECT_TRUE(controller->awoke);
  ASSERT_TRUE(controller->noteLabel.lock());
  EXPECT_EQ(controller->noteLabel.lock()->superview(), controller->view());
  // The tap goes from the title text to the button and on to confirm(), so it covers the target
  // wiring as well as the view tree.
  EXPECT_TRUE(tavi::tapView(tavi::findViewWithText(controller->view(), "确定")));
  EXPECT_EQ(controller->confirms, 1);
  tavi::InterfaceBuilder::unregisterNib("NoteController");
}

TEST_F(ViewControllerTest, InterfaceFilesOfferSeveralTopLevelObjects) {
  tavi::InterfaceBuilder::registerNib("Cells", [](const std::shared_ptr<UIResponder>&) {
    std::vector<std::shared_ptr<tavi::Object>> objects;
    for (int i = 0; i < 3; ++i) {
      auto v = std::make_shared<UIView>();
      v->setTag(i + 1);
      objects.push_back(v);
    }
    return objects;
  });
  // Indexes count from 0 and tags from 1, so index 1 gives tag 2. Index 3 is one past the end and
  // gives null, as does a valid index whose object is not of the requested class.
  EXPECT_EQ(tavi::InterfaceBuilder::loadObject<UIView>("Cells", 1)->tag(), 2);
  EXPECT_EQ(tavi::InterfaceBuilder::loadObject<UIView>("Cells", 3), nullptr);
  EXPECT_EQ(tavi::InterfaceBuilder::loadObject<UILabel>("Cells", 0), nullptr);
  EXPECT_TRUE(tavi::InterfaceBuilder::loadNibNamed("Unknown").empty());
  // Each load makes new objects.
  EXPECT_NE(tavi::InterfaceBuilder::loadObject<UIView>("Cells", 0), tavi::InterfaceBuilder::loadObject<UIView>("Cells", 0));
  tavi::InterfaceBuilder::unregisterNib("Cells");
}

TEST_F(ViewControllerTest, WindowRootSwapMovesAppearanceAcross) {
  auto window = tavi::makeUI<UIWindow>();
  auto first = std::make_shared<LoggingController>("first", &log);
  auto second = std::make_shared<LoggingController>("second", &log);
  window->setRootViewController(first);
  EXPECT_EQ(log, std::vector<std::string>{"first viewDidLoad"});  // not visible yet
  window->makeKeyAndVisible();
  EXPECT_TRUE(window->isKeyWindow());
  log.clear();
  // The old root finishes disappearing before the new one even loads its view, so the two
  // sequences never interleave.
  window->setRootViewController(second);
  EXPECT_EQ(log, (std::vector<std::string>{"first viewWillDisappear", "first viewDidDisappear", "second viewDidLoad",
                                           "second viewWillAppear", "second viewDidAppear"}));
  EXPECT_EQ(window->subviews().front(), second->view());
  EXPECT_EQ(first->view()->superview(), nullptr);
}

TEST_F(ViewControllerTest, PresentAndDismissAnimatedFinishOnTheClock) {
  auto window = makeWindow();
  auto root = std::make_shared<LoggingController>("root", &log);
  window->setRootViewController(root);
  auto overlay = std::make_shared<UIView>();  // something added on top earlier, like a HUD
  auto modal = std::make_shared<LoggingController>("modal", &log);
  log.clear();
  int presented = 0, dismissed = 0;
  // An animated presentation makes the first half of the calls at once; the second half and the
  // completion wait for the clock.
  root->presentViewController(modal, true, [&] { ++presented; });
  EXPECT_EQ(root->presentedViewController(), modal);
  EXPECT_EQ(modal->presentingViewController(), root);
  EXPECT_EQ(log, (std::vector<std::string>{"modal viewDidLoad", "modal viewWillAppear", "root viewWillDisappear"}));
  EXPECT_EQ(presented, 0);
  tavi::advanceClock(UIViewController::kTransitionDuration);
  EXPECT_EQ(presented, 1);
  EXPECT_EQ(modal->view()->window(), window);

  // A second presentation while one is up is refused.
  auto other = std::make_shared<UIViewController>();
  // Without animation an accepted presentation would be finished on return, so finding the first
  // modal still in place proves the refusal.
  root->presentViewController(other, false);
  EXPECT_EQ(root->presentedViewController(), modal);

  log.clear();
  // The modal presents nothing itself, so the request passes to its presenter. The leaving screen
  // is told first here, whereas on presenting the arriving one was.
  modal->dismissViewControllerAnimated(true, [&] { ++dismissed; });  // the presented one asks
  tavi::advanceClock(UIViewController::kTransitionDuration);
  EXPECT_EQ(dismissed, 1);
  EXPECT_EQ(log, (std::vector<std::string>{"modal viewWillDisappear", "root viewWillAppear", "modal viewDidDisappear",
                                           "root viewDidAppear"}));
  EXPECT_EQ(root->presentedViewController(), nullptr);
  EXPECT_EQ(modal->view()->superview(), nullptr);

  // Nothing presented: nothing happens, the completion is not called.
  root->dismissViewControllerAnimated(false, [&] { ++dismissed; });
  EXPECT_EQ(dismissed, 1);
}

TEST_F(ViewControllerTest, OverFullScreenLeavesThePresenterOnScreen) {
  auto window = makeWindow();
  auto root = std::make_shared<LoggingController>("root", &log);
  window->setRootViewController(root);
  auto alert = std::make_shared<LoggingController>("alert", &log);
  alert->setModalPresentationStyle(UIModalPresentationStyle::OverFullScreen);
  log.clear();
  root->presentViewController(alert, false);
  // The log holds no call for root: this style keeps the presenter's view up, so its appearance
  // state does not change.
  EXPECT_EQ(log, (std::vector<std::string>{"alert viewDidLoad", "alert viewWillAppear", "alert viewDidAppear"}));
  EXPECT_TRUE(root->isVisible());
}

// A minimal container standing in for a navigation controller.
class Container : public UIViewController {
 public:
  // The pointer serves only as an identity: the test compares its address and calls no navigation
  // member through it.
  UINavigationController* navigationControllerSelf() override { return reinterpret_cast<UINavigationController*>(this); }
};

TEST_F(ViewControllerTest, ChildrenFindTheirContainerAndGetForwardedAppearance) {
  auto window = makeWindow();
  auto container = std::make_shared<Container>();
  auto child = std::make_shared<LoggingController>("child", &log);
  auto hidden = std::make_shared<LoggingController>("offscreen", &log);
  container->addChildViewController(child);
  container->view()->addSubview(child->view());
  child->didMoveToParentViewController(container);
  container->addChildViewController(hidden);  // its view is not inside the container's view
  // Adding the child's view above already loaded it, so its viewDidLoad entry is dropped here.
  log.clear();
  window->setRootViewController(container);
  EXPECT_EQ(log, (std::vector<std::string>{"child viewWillAppear", "child viewDidAppear"}));
  EXPECT_EQ(static_cast<void*>(child->navigationController().get()), static_cast<void*>(container.get()));
  // The search starts at the parent, so a container does not find itself.
  EXPECT_EQ(container->navigationController(), nullptr);

  // The presented screen answers for the container it sits in.
  auto modal = std::make_shared<UIViewController>();
  child->presentViewController(modal, false);
  // The child asked, but the presentation is recorded on the outermost parent, which is also where
  // the dismissal clears it.
  EXPECT_EQ(container->presentedViewController(), modal);
  modal->dismissViewControllerAnimated(false);
  EXPECT_EQ(container->presentedViewController(), nullptr);

  hidden->removeFromParentViewController();
  EXPECT_EQ(container->childViewControllers().size(), 1u);
  EXPECT_EQ(hidden->parentViewController(), nullptr);
}

TEST_F(ViewControllerTest, TitleReachesTheNavigationAndTabItems) {
  UIViewController controller;
  controller.setTitle("行情");
  EXPECT_EQ(controller.navigationItem().title(), "行情");
  auto shared = std::make_shared<UIViewController>();
  // The tab item is created before the title is set, so the later change has to reach an item that
  // already exists.
  shared->tabBarItem();
  shared->setTitle("交易");
  EXPECT_EQ(shared->tabBarItem()->title(), "交易");
  // The default mask is 2 + 8 + 16 = 26; the missing bit, 4, is upside-down portrait.
  EXPECT_EQ(shared->supportedInterfaceOrientations(), UIInterfaceOrientationMaskAllButUpsideDown);
}

}  // namespace
