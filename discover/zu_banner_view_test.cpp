// The banner carousel on its own: the items around the banners, paging, the 8 s ticks and the wrap
// at either end, taps, and the holder's rendering of server records.
#include "discover/zu_banner_view.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "app/app_test_support.h"
#include "discover/discover_screens.h"
#include "platform/foundation/run_loop.h"
#include "platform/graphics/graphics_backend.h"
#include "platform/ui/interface_builder.h"
#include "platform/ui/list_test_helpers.h"
#include "platform/ui/simple_controls.h"

namespace {

using Json = nlohmann::ordered_json;

class BannerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    CGGraphicsInstallBackend();
    registerZUBannerNibs();  // the views only: screen classes stay free for the fixtures' stand-ins
    ZUBannerItem::seedColours(1);
  }

  std::shared_ptr<ZUBannerView> carousel(const std::vector<std::string>& ids) {
    auto view = tavi::makeUI<ZUBannerView>(CGRectMake(0, 0, 375, 186));
    app_.window()->addSubview(view);
    std::vector<ZUBannerObject> banners;
    for (const auto& id : ids) banners.push_back(ZUBannerObject{"", static_cast<int64_t>(id[0]), id});
    view->setBannerObjs(banners);
    return view;
  }
  // The banners the items show, in order.
  static std::string items(const ZUBannerView& view) {
    std::string out;
    for (const auto& item : view.bannerItems()) out += item->bannerObj->bannerUrl;
    return out;
  }
  // Which item is in view, and the page the dots show.
  static std::pair<long, long> position(const ZUBannerView& view) {
    return {static_cast<long>(view.scrollView()->contentOffset().x / 375), view.pageControl()->currentPage()};
  }

  tavi::testing_support::AppFixture app_;
};

TEST_F(BannerTest, ItemsWrapTheBannersBetweenCopiesOfTheEnds) {
  struct Case {
    std::vector<std::string> banners;
    std::string items;
    long pages;
  };
  const Case cases[] = {{{"A"}, "AAA", 1}, {{"A", "B", "C"}, "CABCA", 3}};
  for (const auto& c : cases) {
    auto view = carousel(c.banners);
    EXPECT_EQ(items(*view), c.items);
    EXPECT_EQ(view->pageControl()->numberOfPages(), c.pages);
    EXPECT_EQ(position(*view), std::make_pair(1L, 0L));
    EXPECT_EQ(view->scrollView()->contentSize().width, 375.0 * static_cast<double>(c.items.size()));
  }
  // An empty list keeps what was shown.
  auto view = carousel({"A", "B"});
  view->setBannerObjs({});
  EXPECT_EQ(items(*view), "BABA");
}

TEST_F(BannerTest, TicksEveryEightSecondsAndGoRoundWithoutAJump) {
  auto view = carousel({"A", "B", "C"});
  view->setAutoSwitch(true);
  // Each row: after one more tick, the item in view and the page.
  const std::pair<long, long> ticks[] = {{2, 1}, {3, 2}, {4, 0}, {2, 1}, {3, 2}};
  tavi::RunLoop::main().runFor(7.9);
  EXPECT_EQ(position(*view), std::make_pair(1L, 0L));
  for (const auto& expected : ticks) {
    tavi::RunLoop::main().runFor(8.0);
    EXPECT_EQ(position(*view), expected);
  }
  // Off: no more ticks.
  view->setAutoSwitch(false);
  tavi::RunLoop::main().runFor(20.0);
  EXPECT_EQ(position(*view), std::make_pair(3L, 2L));
}

TEST_F(BannerTest, DraggingPastEitherEndSettlesOnTheRealBanner) {
  auto view = carousel({"A", "B", "C"});
  // Right from the first A: the leading copy of C with page 0, then the real C with page 2.
  tavi::scrollBy(*view->scrollView(), CGPointMake(-300, 0), CGPointMake(-600, 0));
  EXPECT_EQ(position(*view), std::make_pair(0L, 0L));
  tavi::RunLoop::main().runFor(2.0);
  EXPECT_EQ(position(*view), std::make_pair(3L, 2L));
  // On to the trailing A and back to the first.
  view->scrollView()->setContentOffset(CGPointMake(375 * 4, 0));
  EXPECT_EQ(position(*view), std::make_pair(4L, 0L));
  view->scrollViewDidEndDecelerating(*view->scrollView());
  EXPECT_EQ(position(*view), std::make_pair(1L, 0L));
}

TEST_F(BannerTest, ATickPastTheLastItemWrapsFirst) {
  auto view = carousel({"A", "B"});
  view->scrollView()->setContentOffset(CGPointMake(375 * 3.8, 0));  // pulled past the trailing A
  EXPECT_GE(view->itemIndex(), 4);
  view->switchToNextItem();
  EXPECT_EQ(position(*view), std::make_pair(2L, 1L));
}

TEST_F(BannerTest, TapsReportTheBannerTheItemShows) {
  struct Taps : ZUBannerViewDelegate {
    std::vector<std::string> urls;
    void bannerViewDidTapAtBannerObj(ZUBannerView&, const ZUBannerObject& banner) override { urls.push_back(banner.bannerUrl); }
  };
  auto taps = std::make_shared<Taps>();
  auto view = carousel({"A", "B", "C"});
  view->delegate = taps;
  for (size_t i : {0, 2, 4}) view->bannerItems()[i]->tapBlock(*view->bannerItems()[i]);
  EXPECT_EQ(taps->urls, (std::vector<std::string>{"C", "B", "A"}));
}

TEST_F(BannerTest, TheCellTakesAtMostTenRecordsAndKeepsAnUnchangedList) {
  auto cell = tavi::InterfaceBuilder::loadObject<ZUBannerCell>("ZUBannerCell");
  ASSERT_TRUE(cell);
  Json records = Json::array();
  for (int i = 0; i < 11; ++i) {
    records.push_back({{"banner_content", "http://127.0.0.1:9/b" + std::to_string(i) + ".png"},
                       {"banner_id", std::to_string(i)}, {"banner_url", "https://example.org/" + std::to_string(i)}});
  }
  records.push_back("not a record");
  cell->renderBannerList(records);
  auto view = cell->bannerView.lock();
  ASSERT_EQ(view->bannerObjs().size(), 10u);
  EXPECT_EQ(view->bannerObjs()[3]->bannerId, 3);
  EXPECT_EQ(view->bannerObjs()[9]->bannerUrl, "https://example.org/9");
  EXPECT_TRUE(view->autoSwitch());
  ZUBannerObject tapped;
  cell->tapABannerBlock = [&](const ZUBannerObject& banner) { tapped = banner; };
  view->bannerItems()[11]->tapBlock(*view->bannerItems()[11]);
  EXPECT_EQ(tapped.bannerUrl, "https://example.org/0");

  // The same records again: the same items, and the tick comes 8 s after the first render.
  const auto items = view->bannerItems();
  tavi::RunLoop::main().runFor(5.0);
  cell->renderBannerList(records);
  EXPECT_EQ(view->bannerItems(), items);
  tavi::RunLoop::main().runFor(3.1);
  EXPECT_EQ(view->pageIndex(), 1);
  // Other records rebuild the carousel.
  records.erase(records.begin());
  cell->renderBannerList(records);
  EXPECT_NE(view->bannerItems(), items);
}

}  // namespace
