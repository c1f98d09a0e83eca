#include "platform/ui/search_controller.h"

#include <gtest/gtest.h>

#include "platform/ui/navigation_controller.h"
#include "platform/ui/text_input.h"
#include "platform/ui/ui_test_fixture.h"

namespace search_controller_test {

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
    events.push_back("didDismiss:" + std::string(c.isActive() ? "active" : "inactive"));
  }
  void searchBarCancelButtonClicked(UISearchBar&) override { events.push_back("cancel"); }
};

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
    bar->setFrame(CGRectMake(0, 64, 320, 44));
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
  ASSERT_TRUE(field->becomeFirstResponder());
  EXPECT_TRUE(search_->isActive());
  EXPECT_TRUE(navigation_->isNavigationBarHidden());
  EXPECT_EQ(results_->parentViewController(), screen_);
  EXPECT_TRUE(results_->view()->isHidden()) << "nothing typed yet";
  EXPECT_EQ(results_->view()->frame().origin.y, 108);

  ASSERT_TRUE(tavi::typeText(field, "13"));
  EXPECT_FALSE(results_->view()->isHidden());
  search_->searchBar()->cancelButtonTapped();
  EXPECT_FALSE(search_->isActive());
  EXPECT_FALSE(navigation_->isNavigationBarHidden());
  EXPECT_FALSE(results_->parentViewController());
  EXPECT_FALSE(field->isFirstResponder());
  EXPECT_EQ(search_->searchBar()->text(), "13") << "the text stays";
  const std::vector<std::string> expected = {"willPresent", "update:", "didPresent", "update:1", "update:13",
                                             "cancel", "willDismiss", "didDismiss:inactive"};
  EXPECT_EQ(recorder_->events, expected);
}

TEST_F(SearchControllerTest, TheOwnerDeactivatesItWithoutACancel) {
  search_->setHidesNavigationBarDuringPresentation(false);
  search_->setActive(true);
  EXPECT_FALSE(navigation_->isNavigationBarHidden());
  search_->setActive(false);
  search_->setActive(false);
  const std::vector<std::string> expected = {"willPresent", "update:", "didPresent", "willDismiss",
                                             "didDismiss:inactive"};
  EXPECT_EQ(recorder_->events, expected);
}

}  // namespace search_controller_test
