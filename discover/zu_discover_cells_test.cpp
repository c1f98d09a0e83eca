// The discover rows on their own: what each shows of a record, reuse, and what its taps report.
#include "discover/zu_discover_cells.h"

#include <gtest/gtest.h>

#include "app/app_test_support.h"
#include "discover/discover_screens.h"
#include "platform/foundation/clock.h"
#include "platform/graphics/graphics_backend.h"
#include "platform/ui/button.h"
#include "platform/ui/image.h"
#include "platform/ui/image_view.h"
#include "platform/ui/interface_builder.h"
#include "platform/ui/label.h"
#include "platform/ui/scroll_view.h"

namespace {

using Json = nlohmann::ordered_json;

class DiscoverCellsTest : public ::testing::Test {
 protected:
  // The fixture is ready before any test body runs, so each test can load cells straight away.
  void SetUp() override {
    CGGraphicsInstallBackend();
    registerDiscoverCellNibs();  // the views only: screen classes stay free for the fixtures' stand-ins
  }
  // Gives null when the named object can't be had as a T, which is why each test asserts the cell
  // before using it.
  template <class T>
  static std::shared_ptr<T> load(const char* name) {
    return tavi::InterfaceBuilder::loadObject<T>(name);
  }
  // The clock counts in seconds and the records in milliseconds, so a record made five minutes ago
  // carries nowMillis() - 300000.
  static double nowMillis() { return tavi::Clock::current().now() * 1000; }

  // As a member it is built before SetUp runs and destroyed after the test, so no test sees
  // another's application state.
  tavi::testing_support::AppFixture app_;
};

// One cell renders four records in turn, because a reused cell must undo what the previous record
// left on it as well as show the new one.
TEST_F(DiscoverCellsTest, ATradeRowShowsAtMostThreeStocksAndTheMoreButtonFromThree) {
  auto cell = load<ZUDiscoverDynamicTradeCell>("ZUDiscoverDynamicTradeCell");
  ASSERT_TRUE(cell);
  // The slots carry consecutive tags from kStockSlotTag, so slot(2) is the third stock.
  auto slot = [&](long i) { return cell->stockListView.lock()->viewWithTag(ZUDiscoverDynamicTradeCell::kStockSlotTag + i); };
  // Rendered in this order on the same (reused) cell.
  struct Case {
    size_t transfers;
    long slotsShown;
    bool more;
  };
  // The order matters: 5 fills every slot, 2 must hide the third again, 3 must bring it back, and
  // 0 must hide them all. The more button already shows at exactly 3, when nothing has been left
  // out yet.
  const Case cases[] = {{5, 3, true}, {2, 2, false}, {3, 3, true}, {0, 0, false}};
  for (const auto& c : cases) {
    Json transfers = Json::array();
    for (size_t i = 0; i < c.transfers; ++i) {
      transfers.push_back({{"score", nowMillis() - 300000}, {"stock_name", "股票" + std::to_string(i)},
                           {"stock_code", "60000" + std::to_string(i)}});
    }
    // The user id is text here and a number further down, and both must be read. Only the record
    // with two transfers is followed, so the button has to turn on and then off again.
    cell->render({{"user_id", "10087"}, {"nick_name", "股友"}, {"user_transfer_vos", transfers}}, c.transfers == 2);
    for (long i = 0; i < 3; ++i) EXPECT_EQ(!slot(i)->isHidden(), i < c.slotsShown) << c.transfers << " " << i;
    EXPECT_EQ(!cell->moreButton.lock()->isHidden(), c.more) << c.transfers;
    EXPECT_EQ(cell->attentionButton.lock()->isSelected(), c.transfers == 2);
  }
  EXPECT_EQ(cell->userId, 10087);
  EXPECT_EQ(cell->nameLabel.lock()->text(), "股友");
  // The last record had no transfers, so these labels are checked inside hidden slots: they still
  // hold the text of the three-transfer render, since hiding a slot does not clear it.
  auto name = std::dynamic_pointer_cast<UILabel>(slot(1)->viewWithTag(ZUDiscoverDynamicTradeCell::kStockNameTag));
  EXPECT_EQ(name->text(), "股票1");
  EXPECT_EQ(std::dynamic_pointer_cast<UILabel>(slot(2)->viewWithTag(ZUDiscoverDynamicTradeCell::kStockCodeTag))->text(), "600002");

  // The follow button asks for the opposite of what it shows; it changes only when rendered again.
  std::vector<std::pair<int64_t, bool>> asked;
  cell->attentionUserTransferBlock = [&](int64_t user, bool follow) { asked.emplace_back(user, follow); };
  cell->render({{"user_id", 10089}, {"user_transfer_vos", Json::array()}}, true);
  cell->attentionButton.lock()->sendActionsForControlEvents(UIControlEventTouchUpInside);
  // This record has no transfer array at all, which must render as well as the empty one before
  // it.
  cell->render({{"user_id", 10089}}, false);
  cell->attentionButton.lock()->sendActionsForControlEvents(UIControlEventTouchUpInside);
  EXPECT_EQ(asked, (std::vector<std::pair<int64_t, bool>>{{10089, false}, {10089, true}}));
}

TEST_F(DiscoverCellsTest, AnInquiryRowLaysOutTheAnswerersAndReportsItsIds) {
  auto cell = load<ZUDiscoverDynamicInquireCell>("ZUDiscoverDynamicInquireCell");
  ASSERT_TRUE(cell);
  struct Case {
    size_t avatars;
    double ageSeconds;
    const char* info;
  };
  // The ages sit around the one-minute edge: 30 and 59 seconds still read 刚刚, while 300 seconds is
  // 300 / 60 = 5 minutes. Avatar counts of 4, 0 and 1 on one cell show that old avatars go before
  // new ones are laid out.
  const Case cases[] = {{4, 30, "刚刚 打听完一只股票"}, {0, 300, "5分钟前 打听完一只股票"}, {1, 59, "刚刚 打听完一只股票"}};
  for (const auto& c : cases) {
    Json avatars = Json::array();
    // The pictures need not arrive, as only the frames of their views are checked.
    for (size_t i = 0; i < c.avatars; ++i) avatars.push_back("http://127.0.0.1:9/a" + std::to_string(i) + ".png");
    cell->render({{"nick_name", "股友"}, {"create_time", nowMillis() - c.ageSeconds * 1000}, {"total_count", "2"},
                  {"user_avastars", avatars}, {"track_id", 7001}, {"user_id", 10087}});
    auto strip = cell->iconScrollView.lock();
    ASSERT_EQ(strip->subviews().size() >= c.avatars, true);
    std::vector<CGFloat> xs;
    for (const auto& view : strip->subviews()) {
      // The strip may hold other subviews, so an avatar is told by being an image view 30 wide.
      if (std::dynamic_pointer_cast<UIImageView>(view) && view->frame().size.width == 30) xs.push_back(view->frame().origin.x);
    }
    std::vector<CGFloat> expected;
    // Avatars start 40 apart, which leaves a gap of 10. Four of them begin at 0, 40, 80 and 120,
    // and the content is 160 wide.
    for (size_t i = 0; i < c.avatars; ++i) expected.push_back(40.0 * static_cast<double>(i));
    EXPECT_EQ(xs, expected);
    EXPECT_EQ(strip->contentSize().width, 40.0 * static_cast<double>(c.avatars));
    EXPECT_EQ(cell->infoLabel.lock()->text(), c.info);
    EXPECT_EQ(cell->totalCountLabel.lock()->text(), "2人回答:");
  }
  std::pair<int64_t, int64_t> listened;
  cell->tapListenInBlock = [&](int64_t track, int64_t user) { listened = {track, user}; };
  cell->touTingButton.lock()->sendActionsForControlEvents(UIControlEventTouchUpInside);
  EXPECT_EQ(listened, std::make_pair(int64_t{7001}, int64_t{10087}));
}

TEST_F(DiscoverCellsTest, AChannelRowShowsItsStateAndAsksTheOpposite) {
  auto cell = load<ZUDiscoverNewsCell>("ZUDiscoverNewsCell");
  ASSERT_TRUE(cell);
  std::vector<std::pair<int64_t, bool>> asked;
  cell->tapNewsSubscribeBlock = [&](int64_t id, bool subscribe) { asked.emplace_back(id, subscribe); };
  // A subscribed channel shows the check and its tap asks for false; the other shows the plus and
  // asks for true. The cell doesn't flip itself on a tap, so the second pass depends on the new
  // render.
  for (const bool subscribed : {true, false}) {
    // The channel id is text but is reported as the number 11. The read count is cut, not rounded,
    // so 3210.7 shows 3210, and 120000 ms gives two minutes.
    cell->renderNews({{"channel_id", "11"}, {"channel_title", "宏观视野"}, {"channel_last_article", "年终行情展望"},
                      {"article_readcount", 3210.7}, {"create_time", nowMillis() - 120000}},
                     subscribed);
    EXPECT_EQ(cell->subscribeButton.lock()->imageForState(UIControlStateNormal),
              UIImage::imageNamed(subscribed ? "icon_check" : "icon_add"));
    cell->subscribeButton.lock()->sendActionsForControlEvents(UIControlEventTouchUpInside);
  }
  EXPECT_EQ(asked, (std::vector<std::pair<int64_t, bool>>{{11, false}, {11, true}}));
  EXPECT_EQ(cell->readLabel.lock()->text(), "3210已读");
  EXPECT_EQ(cell->dateLabel.lock()->text(), "2分钟前");
  EXPECT_EQ(cell->contentLabel.lock()->text(), "年终行情展望");
}

TEST_F(DiscoverCellsTest, TheIndexRowKeepsItsIndexesWithoutAnArrayAndHeadersReportTheirSection) {
  auto cell = load<ZUDiscoverIndexCell>("ZUDiscoverIndexCell");
  ASSERT_TRUE(cell);
  auto grid = cell->stockIndexesView.lock();
  EXPECT_EQ(grid->itemHeight(), 80);
  EXPECT_FALSE(grid->shouldShowHeader());
  // Three null quotes are enough, as only the number of entries is checked.
  std::vector<std::shared_ptr<VTRealtime>> three(3);
  cell->renderIndexRealtimeArray(&three);
  // A null array means no new data and must leave the earlier three in place. The main screen
  // passes null while it has no quotes.
  cell->renderIndexRealtimeArray(nullptr);
  ASSERT_EQ(grid->datas().size(), 1u);
  EXPECT_EQ(grid->datas()[0].first, "指数");
  EXPECT_EQ(grid->datas()[0].second.size(), 3u);

  auto header = ZUDiscoverTitleHeader::create();
  // Starts at a value no section has, so a tap that reports nothing fails the check below.
  long more = -1;
  header->tapMoreBlock = [&](long section) { more = section; };
  header->renderTitle("动态", "·DYNAMIC", true, 3);
  header->moreButton.lock()->sendActionsForControlEvents(UIControlEventTouchUpInside);
  EXPECT_EQ(more, 3);
  header->renderTitle("大盘指数", "·INDEX", false, 2);
  EXPECT_TRUE(header->moreButton.lock()->isHidden());

  auto date = tavi::makeUI<ZUDiscoverMoreDateHeadView>(CGRectZero);
  EXPECT_EQ(date->dateLabel->text(), "abc");
  date->renderDateString("今天 10:00");
  EXPECT_EQ(date->dateLabel->text(), "今天 10:00");
  // Rendering without a date must bring back the text of a fresh view, not keep the last date.
  date->renderDate();
  EXPECT_EQ(date->dateLabel->text(), "abc");
}

}  // namespace
