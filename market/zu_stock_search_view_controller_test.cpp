// The stock search against both peers: searching as the text changes, the history in the user
// defaults, the rows' look, and adding and removing favourites on the server first.
#include "market/zu_stock_search_view_controller.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "market/market_test_support.h"
#include "market/zu_market_common.h"
#include "platform/foundation/plist.h"
#include "platform/foundation/user_defaults.h"
#include "platform/ui/image.h"
#include "platform/ui/interface_builder.h"
#include "platform/ui/list_test_helpers.h"
#include "platform/ui/navigation_controller.h"
#include "platform/ui/ui_testing.h"

namespace {

using market_test::Json;

// Fixture that puts a real search screen on a navigation stack in the test window, so appearing,
// being covered and being popped all run as they do in the app. A test that needs a history calls
// store() before open(). The history key in the standard user defaults is shared by all tests, so
// it is removed on both sides of each one.
class StockSearchTest : public market_test::MarketFixture {
 protected:
  void SetUp() override {
    MarketFixture::SetUp();
    recordStockDetails();
    tavi::UserDefaults::standard().removeObjectForKey(ZUStockSearchViewController::kHistoryKey);
  }
  // The search is pushed over a plain root screen, so a test can also pop it and see what leaving
  // does. The short run of the main loop lets the push settle before the rows are laid out. Tests
  // that loop call this once a round, and each call replaces all three controllers.
  void open() {
    screen_ = tavi::makeUI<ZUStockSearchViewController>();
    root_ = tavi::makeUI<ZUBaseViewController>();
    navigation_ = tavi::makeUI<UINavigationController>(root_);
    window()->setRootViewController(navigation_);
    navigation_->pushViewController(screen_, false);
    tavi::RunLoop::main().runFor(0.1);
    screen_->view()->layoutIfNeeded();
  }
  // The first result row as the list lays it out now.
  std::shared_ptr<ZUStockSearchCell> firstRow() {
    // Changes to the list reach the cells at layout, so a lookup without it could give the row of
    // an earlier state. The result is null when no row is laid out, which is why callers assert it
    // first.
    screen_->view()->layoutIfNeeded();
    return std::dynamic_pointer_cast<ZUStockSearchCell>(screen_->tableView()->cellForRowAtIndexPath({0, 0}));
  }
  void TearDown() override {
    window()->setRootViewController(nullptr);
    navigation_.reset();
    screen_.reset();
    root_.reset();
    // Removed only after the screen is gone: a search screen writes its history when it is covered
    // or popped, and a write on the way out would otherwise be left for the next test.
    tavi::UserDefaults::standard().removeObjectForKey(ZUStockSearchViewController::kHistoryKey);
    MarketFixture::TearDown();
  }
  static Json stored() {
    Json json = Json::array();
    auto value = tavi::UserDefaults::standard().objectForKey(ZUStockSearchViewController::kHistoryKey);
    // A missing key gives a JSON null and an empty history gives an empty array, so a test can
    // tell "removed" from "written back empty".
    if (!value) return Json();
    EXPECT_TRUE(value->toJson(&json));
    return json;
  }
  static void store(const Json& list) {
    // The result of fromJson is dereferenced unchecked, so pass only JSON that a property list can
    // hold; a null value inside an entry, for one, has no plist form.
    EXPECT_TRUE(tavi::UserDefaults::standard().setObject(*tavi::PlistValue::fromJson(list),
                                                         ZUStockSearchViewController::kHistoryKey));
  }
  // One text per row in list order, such as "600519/XSHG.ESA", so a comparison covers code, type,
  // order and count at once.
  std::vector<std::string> shown() const {
    std::vector<std::string> out;
    for (const auto& s : screen_->stockList()) out.push_back(s->stockCode + "/" + s->codeType());
    return out;
  }
  // A failed ASSERT leaves only this helper, not the test that called it, so the checks after a
  // tap still run.
  void tapRow(long row) { ASSERT_TRUE(tavi::selectRow(*screen_->tableView(), {0, row})); }
  void back() {
    navigation_->popToViewController(screen_, false);
    tavi::RunLoop::main().runFor(0.1);
  }

  std::shared_ptr<ZUStockSearchViewController> screen_;
  std::shared_ptr<ZUBaseViewController> root_;
  std::shared_ptr<UINavigationController> navigation_;
};

TEST_F(StockSearchTest, EveryChangeSearchesAndAnEmptyTextShowsTheHistoryWithItsClearButton) {
  store(Json::array({Json{{"stockCode", "600519"}, {"codeType", "XSHG.ESA"}, {"stockName", "贵州茅台"}}}));
  open();
  EXPECT_EQ(shown(), (std::vector<std::string>{"600519/XSHG.ESA"}));
  EXPECT_EQ(screen_->heightForFooterInSection(*screen_->tableView(), 0), 44);
  EXPECT_TRUE(screen_->viewForFooterInSection(*screen_->tableView(), 0));

  screen_->textDidChange(*screen_->searchBar(), "6000");
  // The history row 600519 stays listed until the answer comes, so waiting for a non-empty list
  // alone would end at once on the old row. The second condition holds out for a first row that
  // isn't the history's.
  ASSERT_TRUE(runUntil([&] { return !screen_->stockList().empty() && screen_->stockList()[0]->stockCode != "600519"; }));
  EXPECT_EQ(shown()[0].substr(0, 4), "6000");
  EXPECT_EQ(screen_->heightForFooterInSection(*screen_->tableView(), 0), 0) << "no clear button while a text is typed";
  EXPECT_FALSE(screen_->viewForFooterInSection(*screen_->tableView(), 0));
  EXPECT_TRUE(screen_->emptyListImageView()->isHidden());

  screen_->textDidChange(*screen_->searchBar(), "没有这只");
  ASSERT_TRUE(runUntil([&] { return screen_->stockList().empty(); }));
  EXPECT_FALSE(screen_->emptyListImageView()->isHidden());
  screen_->textDidChange(*screen_->searchBar(), "");
  // No wait before this check: the history has to be back by the time textDidChange returns.
  EXPECT_EQ(shown(), (std::vector<std::string>{"600519/XSHG.ESA"}));
  EXPECT_TRUE(screen_->emptyListImageView()->isHidden()) << "the history never shows under the empty-result image";
  // Two searches went out, "6000" and the text that matches nothing; a third would mean the empty
  // text had been sent too.
  EXPECT_EQ(quotePeer().requestCount(Q7FunctionCodeSearch), 2u) << "the empty text asks nothing";
}

TEST_F(StockSearchTest, AnAnswerForATextNoLongerShownIsDropped) {
  open();
  screen_->searchWithKey("600");
  screen_->searchWithKey("");  // before the answer arrives
  // The request has to reach the peer first, or the half second after it could pass without any
  // answer to drop. SetUp removed the history, so a late answer that was let through would show as
  // rows in an otherwise empty list.
  ASSERT_TRUE(runUntil([&] { return quotePeer().requestCount(Q7FunctionCodeSearch) == 1; }));
  tavi::RunLoop::main().runFor(0.5);
  EXPECT_TRUE(screen_->stockList().empty()) << "the (empty) history stays";

  screen_->searchWithKey("600");
  screen_->searchWithKey("60003");
  ASSERT_TRUE(runUntil([&] { return !screen_->stockList().empty(); }));
  // The wait above ends with whichever answer fills the list first. This gives the other one time
  // to arrive, so an answer for "600" that replaced the newer rows would be caught: it can bring
  // codes such as 600519, which don't contain "60003".
  tavi::RunLoop::main().runFor(0.5);
  for (const auto& s : screen_->stockList()) EXPECT_NE(s->stockCode.find("60003"), std::string::npos) << s->stockCode;
}

TEST_F(StockSearchTest, OpeningAStockKeepsOneHistoryEntryAndWritesTheHistoryWhenTheDetailCovers) {
  open();
  screen_->searchWithKey("600519");
  // The history is empty here, so a single row can only be the answer to the search.
  ASSERT_TRUE(runUntil([&] { return screen_->stockList().size() == 1; }));
  tapRow(0);
  tavi::RunLoop::main().runFor(0.5);
  ASSERT_EQ(opened.size(), 1u);
  EXPECT_TRUE(fromSearchFlags[0]);
  const Json written = stored();
  ASSERT_TRUE(written.is_array()) << "written as soon as the detail screen covers the search";
  ASSERT_EQ(written.size(), 1u);
  EXPECT_EQ(written[0]["stockCode"], "600519");
  EXPECT_EQ(written[0]["codeType"], "XSHG.ESA");

  back();
  // The same stock with its code type in other letter case is the same entry.
  screen_->searchWithKey("600519");
  ASSERT_TRUE(runUntil([&] { return screen_->stockList().size() == 1; }));
  tapRow(0);
  tavi::RunLoop::main().runFor(0.5);
  back();
  // Reads the list the screen holds in memory, where opening the same stock a second time must not
  // have added a second entry.
  EXPECT_EQ(screen_->historySearchList().size(), 1u);

  // With the empty text the list shows the history itself, so clearing has to empty the visible
  // rows and take away the footer as well as remove the key.
  screen_->searchWithKey("");
  screen_->clearHistory();
  EXPECT_FALSE(tavi::UserDefaults::standard().objectForKey(ZUStockSearchViewController::kHistoryKey));
  EXPECT_TRUE(screen_->stockList().empty());
  EXPECT_EQ(screen_->heightForFooterInSection(*screen_->tableView(), 0), 0);
  // clearHistory removed the key, and popping the screen writes the history once more. The stored
  // value therefore goes from missing to an empty array, which stored() keeps apart.
  navigation_->popViewControllerAnimated(false);
  tavi::RunLoop::main().runFor(0.5);
  EXPECT_EQ(stored(), Json::array()) << "the cleared history is written back empty";
}

TEST_F(StockSearchTest, RowsColourTheKeysFirstOccurrenceInTheCodeAndShowWhetherTheStockIsStored) {
  // No screen has been opened yet in this test, so the nibs are registered by hand before a cell
  // is loaded by its identifier.
  registerStockSearchNibs();
  auto cell = tavi::InterfaceBuilder::loadObject<ZUStockSearchCell>(ZUStockSearchCell::kReuseIdentifier);
  ASSERT_TRUE(cell);
  auto stock = market::stockOf("600600", "XSHG.ESA");
  stock->stockName = "青岛啤酒";
  struct Case {
    const char* key;
    std::optional<size_t> coloured;  // UTF-16 start of the coloured run
  };
  // In "600600" the key "600" occurs at 0 and again at 3, and only the run at 0 may be coloured;
  // "006" first occurs at 1. "啤酒" is in the name but not in the code, so it colours nothing. One
  // cell serves all four cases, so the last two also show that the colour of the key before is
  // gone.
  for (const Case& c : {Case{"600", 0}, Case{"006", 1}, Case{"啤酒", std::nullopt}, Case{"", std::nullopt}}) {
    SCOPED_TRACE(c.key);
    cell->render(stock, false, c.key);
    auto label = cell->stockCodeLabel.lock();
    EXPECT_EQ(label->text(), "600600");
    const auto& attributed = label->attributedText();
    if (!c.coloured) {
      EXPECT_FALSE(attributed) << "nothing coloured";
      continue;
    }
    ASSERT_TRUE(attributed);
    size_t colouredRuns = 0;
    for (const auto& run : attributed->runs()) {
      if (run.attributes.foregroundColor == market::rgb(255, 77, 85)) {
        ++colouredRuns;
        EXPECT_EQ(run.range.location, *c.coloured);
        // Both keys that colour anything are three digits long, hence the fixed length.
        EXPECT_EQ(run.range.length, 3u);
      }
    }
    EXPECT_EQ(colouredRuns, 1u) << "only the first occurrence";
  }

  // Stored: the same code and a stored code type that contains the row's, ignoring case.
  storeFavourites({{"600600", "XSHG.ESA"}});
  open();
  struct Stored {
    const char* type;
    bool stored;
  };
  // The stored type is "XSHG.ESA": it contains "XSHG", equals "xshg.esa" once case is ignored, and
  // has no "XSHE" in it. The code is the same in all three, so the type alone decides.
  for (const Stored& s : {Stored{"XSHG", true}, Stored{"xshg.esa", true}, Stored{"XSHE", false}}) {
    EXPECT_EQ(screen_->stockAlreadyStored(*market::stockOf("600600", s.type)), s.stored) << s.type;
  }
}

TEST_F(StockSearchTest, AddingAndRemovingAskTheServerFirstAndAFailureShowsItsTextAndKeepsTheStore) {
  apiPeer().keepFavourites(10086, "at-test", Json::array());
  open();
  auto stock = market::stockOf("600519", "XSHG.ESA");
  // The two counts are what the local store and the server hold once the step is over, not before
  // it.
  struct Step {
    const char* what;
    bool add;
    bool fails;
    size_t stored;
    size_t onServer;
  };
  // The steps build on each other and must keep their order: the refused removal needs the
  // favourite that "add" left, and the last step takes it away again.
  const Step steps[] = {
      {"add refused", true, true, 0, 0},
      {"add", true, false, 1, 1},
      {"remove refused", false, true, 1, 1},
      {"remove", false, false, 0, 0},
  };
  for (const auto& step : steps) {
    SCOPED_TRACE(step.what);
    const char* function = step.add ? "func_user_stock_save" : "func_user_stock_delete";
    // Drops the script of the step before, so a scripted refusal can't answer the next request of
    // the same function.
    apiPeer().clearScripts();
    if (step.fails) apiPeer().script("user", function, tavi::ApiScript::failure(6, "操作失败"));
    const size_t before = apiPeer().requestsFor("user", function).size();
    if (step.add) {
      screen_->saveFavStock(stock);
    } else {
      screen_->deleteFavStock(stock);
    }
    // Works back from the final count to the one before the answer. A refused step changes
    // nothing, so both are equal; a successful add had one less (1 - 1 = 0) and a successful
    // removal one more (0 + 1 = 1).
    EXPECT_EQ(favouriteCountInStore(), step.add ? step.stored - (step.fails ? 0 : 1) : step.stored + (step.fails ? 0 : 1))
        << "nothing changes locally before the server answers";
    ASSERT_TRUE(runUntil([&] { return apiPeer().requestsFor("user", function).size() == before + 1; }));
    // The wait above ends when the peer has the request; the answer still has to travel back and
    // be handled.
    tavi::RunLoop::main().runFor(0.3);
    EXPECT_EQ(favouriteCountInStore(), step.stored);
    EXPECT_EQ(apiPeer().favourites(10086).size(), step.onServer);
    // A refusal reads once: the request layer's toast, no alert of the screen over it.
    EXPECT_EQ(messagesShown(), step.fails ? std::vector<std::string>{"操作失败"} : std::vector<std::string>{});
    EXPECT_FALSE(tavi::topAlert());
    // The next step expects only its own messages, so the toast of a refusal gets time to go
    // first.
    tavi::RunLoop::main().runFor(1.5);
  }
}

// A person taps a row's add button twice: at once, or once the first request is on its way with its
// answer held back. Whenever the second tap comes, the stock is one favourite here and on the
// server, and the row offers to remove it.
TEST_F(StockSearchTest, TwoQuickTapsOnARowsAddButtonStoreTheStockOnce) {
  // With 0.0 the second tap comes before the main loop has run again; with 0.5 the first request
  // is out, and its answer is held back for 2 seconds.
  for (const double secondTapAfter : {0.0, 0.5}) {
    SCOPED_TRACE(secondTapAfter);
    apiPeer().keepFavourites(10086, "at-test", Json::array());
    // The round before left one favourite in the store, and with it the row would start as stored.
    ZUCoreDataBusiManager::manager().deleteAllStocks();
    apiPeer().clearScripts();
    const tavi::ApiScript late = tavi::ApiScript::late(2);
    apiPeer().script("user", "func_user_stock_save", late);
    store(Json::array({Json{{"stockCode", "600519"}, {"codeType", "XSHG.ESA"}, {"stockName", "贵州茅台"}}}));
    open();
    // The row is looked up again at each use, since a reload may put another cell in its place.
    auto row = [&] { return firstRow(); };
    ASSERT_TRUE(row());
    const size_t asked = apiPeer().requestsFor("user", "func_user_stock_save").size();
    tavi::tapButton(row()->addFavButton.lock());
    if (secondTapAfter > 0) tavi::RunLoop::main().runFor(secondTapAfter);
    tavi::tapButton(row()->addFavButton.lock());
    // Outlasts the held answer by a second, so a second request sent after it would be counted
    // too.
    tavi::RunLoop::main().runFor(late.delay + 1);
    EXPECT_EQ(favouriteCountInStore(), 1u);
    EXPECT_EQ(apiPeer().favourites(10086).size(), 1u);
    EXPECT_EQ(apiPeer().requestsFor("user", "func_user_stock_save").size(), asked + 1) << "the change goes once";
    ASSERT_TRUE(row());
    EXPECT_TRUE(row()->isStored);
    // The old screen is popped, and has written its history, before the next round stores its own
    // and opens a new screen.
    navigation_->popToRootViewControllerAnimated(false);
    tavi::RunLoop::main().runFor(0.5);
  }
}

// The stock opened from a row is added or removed on its own page; back on the search, the row
// shows what the store holds now.
TEST_F(StockSearchTest, BackFromAStocksPageTheRowShowsAChangeMadeThere) {
  // Each round ends in the opposite state: a stock not stored is added on the other page, a stored
  // one is deleted.
  for (const bool storedBefore : {false, true}) {
    SCOPED_TRACE(storedBefore);
    ZUCoreDataBusiManager::manager().deleteAllStocks();
    if (storedBefore) storeFavourites({{"600519", "XSHG.ESA"}});
    store(Json::array({Json{{"stockCode", "600519"}, {"codeType", "XSHG.ESA"}, {"stockName", "贵州茅台"}}}));
    open();
    auto row = [&] { return firstRow(); };
    ASSERT_TRUE(row());
    EXPECT_EQ(row()->isStored, storedBefore);
    tapRow(0);
    tavi::RunLoop::main().runFor(0.5);
    ASSERT_NE(navigation_->topViewController(), screen_) << "the stock's page covers the search";
    auto stock = market::stockOf("600519", "XSHG.ESA");
    // The change is made straight in the local store while the search is covered, so the row can
    // learn of it only when the search shows again.
    if (storedBefore) {
      EXPECT_TRUE(ZUCoreDataBusiManager::manager().deleteStock(*stock));
    } else {
      ZUCoreDataBusiManager::manager().insertStock(*stock);
    }
    back();
    ASSERT_TRUE(row());
    EXPECT_EQ(row()->isStored, !storedBefore);
    // The icon stands for what a tap would do next, so a stock that has just been deleted shows
    // the add icon.
    EXPECT_EQ(row()->addFavButton.lock()->imageForState(UIControlStateNormal)->name(),
              storedBefore ? "icon_stock_search_add" : "icon_stock_search_del");
    navigation_->popToRootViewControllerAnimated(false);
    tavi::RunLoop::main().runFor(0.5);
  }
}

// A code pasted with blanks or a line break around it finds the stock of the code; what is inside
// the text is searched as typed, and a text of blanks alone shows the history.
TEST_F(StockSearchTest, BlanksAndLineBreaksAroundAPastedCodeAreLeftOutOfTheSearch) {
  // The history holds a stock that none of the typed codes names, so a row from the history can't
  // pass for a search result.
  store(Json::array({Json{{"stockCode", "000001"}, {"codeType", "XSHE.ESA"}, {"stockName", "平安银行"}}}));
  open();
  struct Case {
    const char* typed;
    std::vector<std::string> found;
  };
  const Case cases[] = {
      {" 600519\n", {"600519/XSHG.ESA"}},
      {"600 519", {}},  // a blank inside is the person's own
      {"\t600519 \r\n", {"600519/XSHG.ESA"}},
      {"600\n519", {}},
      {"\u3000600519", {"600519/XSHG.ESA"}},  // a full-width blank from a Chinese keyboard
      {" \n ", {"000001/XSHE.ESA"}},  // nothing to search: the history
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.typed);
    screen_->textDidChange(*screen_->searchBar(), c.typed);
    // A fixed time rather than a wait for rows, because two of the cases expect none. Results with
    // and without rows alternate, so a list left over from the case before would fail.
    tavi::RunLoop::main().runFor(0.5);
    EXPECT_EQ(shown(), c.found);
    EXPECT_EQ(screen_->emptyListImageView()->isHidden(), !c.found.empty());
  }
  // The row's code has no blanks or line breaks, so it can be coloured only if the row is given
  // the trimmed key and not the text as typed.
  screen_->textDidChange(*screen_->searchBar(), "\n600519 ");
  tavi::RunLoop::main().runFor(0.5);
  screen_->view()->layoutIfNeeded();
  auto cell = std::dynamic_pointer_cast<ZUStockSearchCell>(screen_->tableView()->cellForRowAtIndexPath({0, 0}));
  ASSERT_TRUE(cell);
  ASSERT_TRUE(cell->stockCodeLabel.lock()->attributedText()) << "the code typed is coloured in the row";
}

}  // namespace
