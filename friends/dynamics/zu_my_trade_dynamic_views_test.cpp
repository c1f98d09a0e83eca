// The page's views: ratios and their colours, a transfer row, prices by market, the grid's chip
// widths, holdings before their quotes, and what taps post.
#include <gtest/gtest.h>

#include <any>

#include <nlohmann/json.hpp>

#include "friends/dynamics/zu_my_trade_dynamic_views.h"
#include "friends/friends_test_support.h"
#include "platform/foundation/notification_center.h"
#include "platform/graphics/image.h"
#include "platform/graphics/picture_queue_testing.h"
#include "platform/ui/image.h"
#include "platform/ui/image_view.h"
#include "platform/ui/image_view_web_cache.h"
#include "platform/ui/interface_builder.h"
#include "quotekit/model/realtime.h"
#include "quotekit/model/stock.h"

namespace zu_my_trade_dynamic_views_test {

using friends_testing::Json;

// A label colour is compared with these by ==, so they must be the very fractions of 255 that the
// views use; a merely similar shade would fail the test.
const UIColor kRed(255.0 / 255, 77.0 / 255, 85.0 / 255, 1), kGreen(82.0 / 255, 204.0 / 255, 122.0 / 255, 1),
    kGrey206(206.0 / 255, 206.0 / 255, 206.0 / 255, 1);

// Each caller passes the class's own name, so that the interface file loaded and T agree.
template <class T>
std::shared_ptr<T> load(const char* name) {
  return tavi::InterfaceBuilder::loadObject<T>(name);
}

// The type decides how many decimals the price shows, and the change is a fraction: 0.0123 reads
// as "1.23%". The name is built from the code, so two quotes never share one unless their codes
// match.
std::shared_ptr<VTRealtime> quote(const std::string& code, const std::string& type, double price) {
  auto made = std::make_shared<VTRealtime>();
  made->stock = std::make_shared<VTStock>();
  made->stock->stockCode = code;
  made->stock->setCodeType(type);
  made->stock->stockName = "名" + code;
  made->newPrice = price;
  made->priceChangePercent = 0.0123f;
  return made;
}

class DynamicViewsTest : public ::testing::Test, public friends_testing::FriendsFixture {};

TEST_F(DynamicViewsTest, RatiosTransfersAndPricesShowAsAPersonReadsThem) {
  auto brief = load<ZUMyTradeDynamicBriefInfoCell>("ZUMyTradeDynamicBriefInfoCell");
  ASSERT_TRUE(brief);
  struct Ratio {
    double value;
    const char* text;
    UIColor colour;
  };
  // A ratio is a fraction, so 0.3512 reads as 35.12%. The three values take the three branches of
  // the colour rule: above 0 red, below 0 green, and 0 the grey passed for it.
  for (const Ratio& r : {Ratio{0.3512, "35.12%", kRed}, Ratio{-0.05, "-5.00%", kGreen}, Ratio{0, "0.00%", kGrey206}}) {
    brief->renderStockRatio(r.value);
    brief->renderIncomeRatio(r.value);
    EXPECT_EQ(brief->stockRatioLabel->text(), r.text);
    EXPECT_EQ(brief->incomeRatioLabel->textColor(), r.colour) << r.text;
  }
  brief->renderInquireNum(12);
  EXPECT_EQ(brief->inquireNumLabel->text(), "12");
  int asked = 0;
  brief->showInquireListBlock = [&] { ++asked; };
  tavi::tapButton(brief->inquireButton);
  EXPECT_EQ(asked, 1);

  auto row = load<ZUMyTradeDynamicTransferTableCell>("ZUMyTradeDynamicTransferTableCell");
  struct Transfer {
    Json dict;
    const char* direction;
    const char* price;
  };
  // The fields may come as numbers, as strings, as null or not at all. Direction 1 is a buy, while
  // "2" and a missing direction both read as a sell. 7.125 is exact in binary, so its two-decimal
  // form is a true tie, and it comes out as 7.12.
  for (const Transfer& t : {Transfer{Json{{"entrust_bs", 1}, {"deal_price", 10.5}, {"stock_name", "恒生电子"}}, "买", "10.50成交"},
                            Transfer{Json{{"entrust_bs", "2"}, {"deal_price", "7.125"}}, "卖", "7.12成交"},
                            Transfer{Json{{"deal_price", nullptr}}, "卖", "0.00成交"}}) {
    // One row takes all three transfers in turn, as a reused cell does, so each render must
    // overwrite what the one before it left.
    row->renderTransferDict(t.dict);
    EXPECT_EQ(row->entrustDirectionLabel->text(), t.direction);
    EXPECT_EQ(row->dealPriceLabel->text(), t.price);
  }
  // A friend's trade of 贵州茅台 or 腾讯控股 shows its whole price at both widths.
  tavi::testing_support::atBothPhoneWidths(window(), [&](CGFloat) {
    // The cell is loaded anew for each width. A single displayed line with the full text means
    // that the price neither wrapped nor was cut short.
    auto narrow = load<ZUMyTradeDynamicTransferTableCell>("ZUMyTradeDynamicTransferTableCell");
    narrow->renderTransferDict(Json{{"entrust_bs", 1}, {"deal_price", 1731.67}, {"stock_name", "贵州茅台"}});
    EXPECT_EQ(narrow->dealPriceLabel->displayedLines(), std::vector<std::string>{"1731.67成交"});
  });
  Json bought;
  // The cast needs the posted object to hold exactly a Json; a pointer or another type inside
  // would throw std::bad_any_cast.
  auto token = tavi::NotificationCenter::defaultCenter().addObserverForName(
      kZUBuyStockNotification, nullptr, [&](const tavi::Notification& n) { bought = std::any_cast<Json>(n.object()); });
  row->renderTransferDict(Json{{"stock_code", "600570"}, {"stock_type", "XSHG.ESA"}});
  tavi::tapButton(row->orderButton);
  // The centre outlives this test and the observer writes to a local by reference, so it must be
  // gone before the test returns.
  tavi::NotificationCenter::defaultCenter().removeObserver(token);
  EXPECT_EQ(bought["stock_code"], "600570");

  auto favourite = load<ZUMyTradeDynamicMyFavoriteStockInnerCell>("ZUMyTradeDynamicMyFavoriteStockInnerCell");
  // The same price of 123.4 shows three decimals for the Hong Kong type and two for the Shanghai
  // one, in the same reused cell.
  favourite->renderStockRealtime(*quote("00700", "XHKG-M.ES", 123.4));
  EXPECT_EQ(favourite->lastPriceLabel->text(), "123.400");
  favourite->renderStockRealtime(*quote("600570", "XSHG.ESA", 123.4));
  EXPECT_EQ(favourite->lastPriceLabel->text(), "123.40");
  EXPECT_EQ(favourite->changeRateLabel->text(), "1.23%");
}

TEST_F(DynamicViewsTest, HoldingsBeforeAndAfterTheirQuotesAndWhatTheirTapsOpen) {
  auto cell = load<ZUMyTradeDynamicStockHoldCell>("ZUMyTradeDynamicStockHoldCell");
  ASSERT_TRUE(cell);
  // The table hands out cells only for rows it has laid out, so the size comes first. A header of
  // 5 and two rows of 30 take 65 of the 90.
  cell->setFrame(CGRectMake(0, 0, 375, 90));
  cell->layoutIfNeeded();
  // Json::array keeps the outer list an array; each inner list of pairs that start with a string
  // becomes an object.
  const auto holdings = std::make_shared<const Json>(Json::array(
      {{{"stock_code", "600570"}, {"stock_name", "恒生电子"}, {"stock_type", "XSHG.ESA"}},
       {{"stock_code", "300059"}, {"stock_name", "东方财富"}, {"stock_type", "XSHE.ESA"}}}));
  cell->renderStockTradeBaseInfo(holdings);
  std::vector<std::string> opened;
  cell->tapStockBlock = [&](const std::shared_ptr<VTStock>& stock) { opened.push_back(stock->stockCode + "." + stock->codeType()); };
  // The row is looked up afresh on each call, since a render may reload the table and leave an
  // earlier pointer on a stale cell. It is null when there is no such row or its cell has another
  // class.
  auto row = [&](long i) {
    return std::dynamic_pointer_cast<ZUMyTradeDynamicStockHoldTableCell>(
        cell->tableView->cellForRowAtIndexPath(NSIndexPath::indexPathForRow(i, 0)));
  };
  ASSERT_TRUE(row(0) && row(1));
  EXPECT_EQ(row(0)->stockNameLabel->text(), "恒生电子");
  EXPECT_FALSE(row(0)->maskLabel->isHidden()) << "the most-held tag on the first row only";
  EXPECT_TRUE(row(1)->maskLabel->isHidden());
  // A tap before the quotes opens the holding's own code.
  cell->didSelectRowAtIndexPath(*cell->tableView, NSIndexPath::indexPathForRow(1, 0));
  // Only one quote comes for two holdings. Quotes match holdings by index, so this one belongs to
  // row 0.
  cell->renderStockRealtimeArray(std::make_shared<const std::vector<std::shared_ptr<VTRealtime>>>(
      std::vector{quote("600570", "XSHG.ESA", 34.6)}));
  EXPECT_EQ(row(0)->changeRateLabel->text(), "1.23%");
  cell->didSelectRowAtIndexPath(*cell->tableView, NSIndexPath::indexPathForRow(0, 0));
  // The order is that of the taps: row 1 from its holding before any quote, then row 0 from its
  // quote.
  EXPECT_EQ(opened, (std::vector<std::string>{"300059.XSHE.ESA", "600570.XSHG.ESA"}));
}

TEST_F(DynamicViewsTest, TheGridFillsARowWithFourChipsAndTheOwnPageAddsTheAddChip) {
  auto grid = load<ZUMyTradeDynamicMyFavStockCell>("ZUMyTradeDynamicMyFavStockCell");
  ASSERT_TRUE(grid);
  // The four widths add up to 353.5, the last being 1.5 wider. They are asked for before any
  // quotes are rendered, so a chip's width follows from its index alone.
  const CGFloat widths[] = {88, 88, 88, 89.5};
  for (long i = 0; i < 4; ++i) {
    EXPECT_FLOAT_EQ(grid->sizeForItemAtIndexPath(*grid->collectionView, NSIndexPath::indexPathForItem(i, 0))->width, widths[i]) << i;
  }
  auto quotes = std::make_shared<const std::vector<std::shared_ptr<VTRealtime>>>(
      std::vector{quote("600570", "XSHG.ESA", 34.6), quote("00700", "XHKG-M.ES", 380)});
  std::vector<std::string> posted;
  auto detail = tavi::NotificationCenter::defaultCenter().addObserverForName(
      kZUStockDetailNotification, nullptr, [&](const tavi::Notification& n) {
        posted.push_back(std::any_cast<std::shared_ptr<VTStock>>(n.object())->stockCode);
      });
  auto add = tavi::NotificationCenter::defaultCenter().addObserverForName(
      kZUAddNewStockNotification, nullptr, [&](const tavi::Notification&) { posted.push_back("add"); });
  grid->renderFavoriteStockRealtimeArray(quotes, 1);
  EXPECT_EQ(grid->numberOfItemsInSection(*grid->collectionView, 0), 2);
  // The own page comes last so that the taps below meet the add chip. It follows the stocks, so
  // with two quotes its index is 2.
  grid->renderFavoriteStockRealtimeArray(quotes, 0);
  EXPECT_EQ(grid->numberOfItemsInSection(*grid->collectionView, 0), 3);
  grid->didSelectItemAtIndexPath(*grid->collectionView, NSIndexPath::indexPathForItem(1, 0));
  grid->didSelectItemAtIndexPath(*grid->collectionView, NSIndexPath::indexPathForItem(2, 0));
  tavi::NotificationCenter::defaultCenter().removeObserver(detail);
  tavi::NotificationCenter::defaultCenter().removeObserver(add);
  EXPECT_EQ(posted, (std::vector<std::string>{"00700", "add"}));
  grid->setFrame(CGRectMake(0, 0, 375, 100));
  grid->layoutIfNeeded();
  renderToPng(*grid, "dynamics_fav_grid_375");

  // A head without a background address shows the blurred default at once; a title head its title.
  auto head = ZUMyTradeDynamicTopHead::create();
  head->renderUserInfo(Json{{"nick_name", "股友"}, {"profile", "短线\r\n快进快出"}});
  EXPECT_EQ(head->nicknameLabel->text(), "股友");
  EXPECT_EQ(head->profileLabel->displayedLines(), std::vector<std::string>{"短线 快进快出"})
      << "a signature of two lines reads on the head's one line";
  // The fade takes 0.2 s, so 0.3 s on the clock is enough to finish it.
  tavi::advanceClock(0.3);
  EXPECT_EQ(head->backgroundImageView->alpha(), 1);
  // Without this check the size comparison below could pass by matching one placeholder with
  // another.
  ASSERT_FALSE(UIImage::imageNamed("Group 11")->isPlaceholder()) << "the default cover is in the resources";
  ASSERT_NE(head->backgroundImageView->image(), nullptr);
  EXPECT_EQ(head->backgroundImageView->image()->size(), UIImage::imageNamed("Group 11")->size()) << "the cover, blurred";
  auto title = ZUMyTradeDynamicTitleHead::create();
  title->renderTitle("持仓");
  EXPECT_EQ(title->titleLabel->text(), "持仓");
  auto empty = ZUMyTradeEmptyView::showEmptyViewIn(head, "暂无数据");
  // The empty view is a child of the head, so its frame is in the head's own coordinates and
  // equals the bounds, not the frame.
  EXPECT_EQ(empty->frame(), head->bounds());
  EXPECT_EQ(empty->infoLabel()->text(), "暂无数据");
}

// A new cover is blurred off the main thread: the head keeps what it showed until the blur is ready.
// The newest cover asked for is the one that stays, also when an older one's download and blur end
// after it.
TEST_F(DynamicViewsTest, ANewCoverIsBlurredOffTheMainThreadAndTheNewestStays) {
  // A blurred cover keeps its size, so the side of the square, 64 or 48, tells later which cover
  // is shown.
  const auto png = [](const UIColor& colour, CGFloat side) {
    return CGImage::imageWithColor(colour, CGSizeMake(side, side)).pngData().value_or("");
  };
  peer_.setWebPage("/covers/older.png", png(kRed, 64));
  const std::string older = peer_.baseUrl() + "/covers/older.png";
  // Kept already, as the screen that chose it showed it: it comes at once.
  const std::string newer = "http://covers.example/newer.png";
  tavi::WebImageCache::shared().storeImage(newer, UIImage::imageWithData(png(kGreen, 48)));
  auto head = ZUMyTradeDynamicTopHead::create();
  // This is off by default, and without it the head would ignore both announcements.
  head->followsBackgroundUpdates = true;
  head->renderUserInfo(Json{{"nick_name", "股友"}});
  tavi::advanceClock(0.3);
  // Holding the pointer keeps the old picture alive, so a new one cannot reuse its address and
  // pass for it in the comparison.
  const auto before = head->backgroundImageView->image();
  ASSERT_TRUE(before);
  const auto announce = [](const std::string& address) {
    tavi::NotificationCenter::defaultCenter().post(kZUUpdateBackgroundNotification, nullptr, address);
  };
  {
    // While this object lives no blur can run; the end of the block lets the queue go on.
    picture_queue_testing::HeldPictureQueue busy;
    announce(older);
    announce(newer);
    tavi::advanceClock(0.3);
    EXPECT_EQ(head->backgroundImageView->image().get(), before.get()) << "the head waits for the blur";
    // The older download must end while the queue is still held. Running the pending tasks then
    // lets its completion ask for a blur, by which time the newer cover has already raised the
    // request count.
    ASSERT_TRUE(waitFor([&] { return tavi::WebImageCache::shared().imageForURL(older) != nullptr; }));
    tavi::runPendingTasks();
  }
  // The order matters: the drain finishes the blurs, the pending tasks bring their results to the
  // main thread, and the clock then completes the fade.
  tavi::pictureQueue().drain();
  tavi::runPendingTasks();
  tavi::advanceClock(0.3);
  const auto shown = head->backgroundImageView->image();
  ASSERT_TRUE(shown);
  EXPECT_EQ(shown->size(), CGSizeMake(48, 48)) << "the newer cover, blurred";
  EXPECT_EQ(head->backgroundImageView->alpha(), 1);
  // The cache is shared by the whole process and also kept on disk, so covers left here could be
  // found by a later test.
  tavi::WebImageCache::shared().clear();
  tavi::WebImageCache::shared().clearDisk();
}

}  // namespace zu_my_trade_dynamic_views_test
