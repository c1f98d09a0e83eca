// The load-more footer under a list: a pull past the end by its height starts it once, it follows
// the content's end, and with automatic hiding it hides while the list is empty.
#include "market/zu_custom_push_refresh_footer.h"

#include <gtest/gtest.h>

#include "platform/ui/list_test_helpers.h"
#include "platform/ui/ui_test_fixture.h"

namespace {

class PushRefreshFooterTest : public UITestBase {};

TEST_F(PushRefreshFooterTest, APullPastTheEndStartsOneRefreshUntilItEnds) {
  auto scroll = tavi::makeUI<UIScrollView>(CGRectMake(0, 0, 320, 400));
  scroll->setContentSize(CGSizeMake(320, 1000));
  int refreshes = 0;
  auto footer = ZUCustomPushRefreshFooter::footerWithRefreshingBlock([&] { ++refreshes; });
  footer->setAutomaticallyHidden(true);
  footer->attachTo(scroll);
  footer->listDidReload(20);
  EXPECT_EQ(footer->frame().origin.y, 1000) << "under the content";
  EXPECT_FALSE(footer->isHidden());

  struct Case {
    const char* what;
    CGFloat offset;
    int refreshes;
  };
  for (const Case& c : {Case{"inside the content", 500, 0}, Case{"at the end", 600, 0}, Case{"past the end by 50", 650, 1},
                        Case{"again while refreshing", 660, 1}}) {
    scroll->setContentOffset(CGPointMake(0, c.offset));
    footer->scrollViewDidEndDragging(*scroll);
    EXPECT_EQ(refreshes, c.refreshes) << c.what;
  }
  EXPECT_TRUE(footer->isRefreshing());
  footer->endRefreshing();
  footer->scrollViewDidEndDragging(*scroll);
  EXPECT_EQ(refreshes, 2);

  footer->endRefreshing();
  footer->listDidReload(0);
  EXPECT_TRUE(footer->isHidden());
  footer->scrollViewDidEndDragging(*scroll);
  EXPECT_EQ(refreshes, 2) << "a hidden footer never starts";
}

}  // namespace
