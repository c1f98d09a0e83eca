/*
 * Checks when a search presents and dismisses, in what order its listeners hear of it, and where
 * the results land. One Recorder plays updater, controller delegate and bar delegate, so all their
 * calls fall into a single list whose order can be compared. The fixture puts the bar into a plain
 * screen inside a navigation controller. The last test builds its own list and container screens
 * instead, where hiding the navigation bar moves the search bar.
 */
#include "platform/ui/search_controller.h"

#include <gtest/gtest.h>

#include "platform/ui/navigation_controller.h"
#include "platform/ui/table_view.h"
#include "platform/ui/text_input.h"
#include "platform/ui/ui_test_fixture.h"

namespace search_controller_test {

// The text is logged with each update and the active state with didDismiss, so the expected lists
// check state as well as order.
struct Recorder : UISearchResultsUpdating, UISearchControllerDelegate, UISearchBarDelegate {
  std::vector<std::string> events;
  UISearchController* controller = nullptr;
  void updateSearchResultsForSearchController(UISearchController& c) override {
    events.push_back("update:" + c.searchBar()->text());
  }
  void willPresentSearchController(UISearchController&) override { events.push_back("willPresent"); }
  void didPresentSearchController(UISearchController&) override { events.push_back("didPresent"); }
  void willDismissSearchController(UISearchController&) override { events.push_back("willDismiss"); }
  void didDismissSearchController(UISearchController& c) override {
    // dismiss clears active_ before this call, so the tests expect inactive here.
    events.push_back("didDismiss:" + std::string(c.isActive() ? "active" : "inactive"));
  }
  void searchBarCancelButtonClicked(UISearchBar&) override { events.push_back("cancel"); }
};

// The controller holds its updater and delegates weakly, so recorder_ must stay a member; as a
// local of SetUp it would be gone before the test body ran.
class SearchControllerTest : public UITestBase {
 protected:
  void SetUp() override {
    UITestBase::SetUp();
    window_ = makeWindow();
    screen_ = tavi::makeUI<UIViewController>();
    navigation_ = tavi::makeUI<UINavigationController>(screen_);
    window_->setRootViewController(navigation_);
    results_ = tavi::makeUI<UIViewController>();
    search_ = tavi::makeUI<UISearchController>(results_);
    recorder_ = std::make_shared<Recorder>();
    search_->setSearchResultsUpdater(recorder_);
    search_->setDelegate(recorder_);
    search_->setSearchBarDelegate(recorder_);
    auto bar = search_->searchBar();
    // Placed at y 64 with height 44, the bar ends at 108, which is where the first test expects
    // the results.
    bar->setFrame(CGRectMake(0, 64, 320, 44));
    // The bar must be in a screen's view before a search starts, since the context is found by
    // walking up its superviews.
    screen_->view()->addSubview(bar);
  }
  std::shared_ptr<UIWindow> window_;
  std::shared_ptr<UIViewController> screen_, results_;
  std::shared_ptr<UINavigationController> navigation_;
  std::shared_ptr<UISearchController> search_;
  std::shared_ptr<Recorder> recorder_;
};

TEST_F(SearchControllerTest, TypingPresentsTheResultsUnderTheBarAndTheCancelButtonDismisses) {
  auto field = search_->searchBar()->searchField();
  // Focusing the field is enough to present; no call to setActive is needed.
  ASSERT_TRUE(field->becomeFirstResponder());
  EXPECT_TRUE(search_->isActive());
  EXPECT_TRUE(navigation_->isNavigationBarHidden());
  EXPECT_EQ(results_->parentViewController(), screen_);
  EXPECT_TRUE(results_->view()->isHidden()) << "nothing typed yet";
  // The bar's y of 64 plus its height of 44.
  EXPECT_EQ(results_->view()->frame().origin.y, 108);

  // Typing goes in one character at a time, hence the two updates, for 1 and then 13, in the list
  // below.
  ASSERT_TRUE(tavi::typeText(field, "13"));
  EXPECT_FALSE(results_->view()->isHidden());
  search_->searchBar()->cancelButtonTapped();
  EXPECT_FALSE(search_->isActive());
  EXPECT_FALSE(navigation_->isNavigationBarHidden());
  EXPECT_FALSE(results_->parentViewController());
  EXPECT_FALSE(field->isFirstResponder());
  EXPECT_EQ(search_->searchBar()->text(), "13") << "the text stays";
  // The empty update comes from presenting itself. The cancel event precedes willDismiss because
  // the adapter forwards the tap before it deactivates the controller.
  const std::vector<std::string> expected = {"willPresent", "update:", "didPresent", "update:1", "update:13",
                                             "cancel", "willDismiss", "didDismiss:inactive"};
  EXPECT_EQ(recorder_->events, expected);
}

TEST_F(SearchControllerTest, TheOwnerDeactivatesItWithoutACancel) {
  search_->setHidesNavigationBarDuringPresentation(false);
  search_->setActive(true);
  EXPECT_FALSE(navigation_->isNavigationBarHidden());
  search_->setActive(false);
  // Repeated on purpose: the controller is already inactive, so no second pair of dismiss events
  // may appear.
  search_->setActive(false);
  const std::vector<std::string> expected = {"willPresent", "update:", "didPresent", "willDismiss",
                                             "didDismiss:inactive"};
  EXPECT_EQ(recorder_->events, expected);
}

// A list screen shown inside a container screen, as a page of it: its table starts at its top
// layout guide and carries the search bar as its header.
class GuidedListScreen : public UIViewController {
 public:
  explicit GuidedListScreen(std::shared_ptr<UISearchBar> bar) : bar_(std::move(bar)) {}
  void viewDidLoad() override {
    UIViewController::viewDidLoad();
    table = tavi::makeUI<UITableView>(view()->bounds());
    // The header takes the bar's frame and holds the bar, so the bar sits several views below the
    // screen's root and the context search has to climb through the table.
    auto header = tavi::makeUI<UIView>(bar_->frame());
    header->addSubview(bar_);
    table->setTableHeaderView(header);
    view()->addSubview(table);
  }
  void viewDidLayoutSubviews() override {
    // Reading the guide on each layout pass lets the table follow when the navigation bar hides
    // and the guide shrinks.
    const CGFloat top = tavi::topLayoutGuide(sharedAs<UIViewController>())->length();
    const CGSize size = view()->bounds().size;
    table->setFrame(CGRectMake(0, top, size.width, size.height - top));
  }
  std::shared_ptr<UITableView> table;

 private:
  std::shared_ptr<UISearchBar> bar_;
};

// Puts a page between the navigation controller and the list, so the list is not itself the pushed
// screen.
class ContainerScreen : public UIViewController {
 public:
  explicit ContainerScreen(std::shared_ptr<UIViewController> page) : page_(std::move(page)) {}
  void viewDidLoad() override {
    UIViewController::viewDidLoad();
    page_->view()->setFrame(view()->bounds());
    view()->addSubview(page_->view());
    addChildViewController(page_);
  }
  // Keeps the page as large as the container, so both share one coordinate space.
  void viewDidLayoutSubviews() override { page_->view()->setFrame(view()->bounds()); }

 private:
  std::shared_ptr<UIViewController> page_;
};

// The bar hides as the search starts, which moves the page's table up under the status bar; the
// results must start where the search bar then ends, covering the rows below it.
TEST_F(SearchControllerTest, InAContainerScreenTheResultsStartRightBelowTheBarWhereItMovedTo) {
  auto results = tavi::makeUI<UIViewController>();
  auto search = tavi::makeUI<UISearchController>(results);
  search->searchBar()->setFrame(CGRectMake(0, 0, 320, 44));
  auto list = tavi::makeUI<GuidedListScreen>(search->searchBar());
  navigation_->pushViewController(tavi::makeUI<ContainerScreen>(list), false);
  window_->layoutIfNeeded();
  // Fixes the starting place, so that the 20 checked later proves the table moved.
  ASSERT_EQ(list->table->frame().origin.y, 64);

  ASSERT_TRUE(tavi::tapView(search->searchBar()->searchField()));
  ASSERT_TRUE(search->isActive());
  // Some text is needed, since the results stay hidden while the field is empty.
  ASSERT_TRUE(tavi::typeText(search->searchBar()->searchField(), "6"));
  window_->layoutIfNeeded();
  // Measured after the layout pass, in the list's view, which is the context and so the space of
  // the results' frame.
  const CGRect bar = search->searchBar()->convertRectToView(search->searchBar()->bounds(), list->view().get());
  EXPECT_EQ(CGRectGetMinY(bar), 20) << "the page follows the hidden navigation bar";
  EXPECT_EQ(results->view()->frame().origin.y, CGRectGetMaxY(bar));
  // With the bar from 20 to 64 this taps (160, 66), two points into the results. A result view
  // left at the old place would let a list row take the tap.
  const auto below = tavi::tapPoint(window_, CGPointMake(160, CGRectGetMaxY(bar) + 2));
  EXPECT_TRUE(below && below->isDescendantOfView(results->view().get())) << "no row of the list shows through";
}

}  // namespace search_controller_test
