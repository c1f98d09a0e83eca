// What a tap on a row of the conversation screen opens, against the local servers: the paid
// listen-in of a recommended inquiry (charged once, one flow at a time), the detail page or the
// reply panel of other inquiries, the trade screen of a followed trade, the stock page, the user
// page of a card or portrait, and an article's page.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "app/app_test_support.h"
#include "app/zu_base_web_view_controller.h"
#include "app/zu_view_controller_factory.h"
#include "chat/messages/zc_message.h"
#include "chat/app/chat_app_test_support.h"
#include "chat/screens/chat_stand_ins_testing.h"
#include "chat/app/zu_app_messages.h"
#include "chat/screens/zu_conversation_view_controller.h"
#include "app/zu_base_view_controller.h"
#include "discover/discover_routes.h"
#include "friends/friends_routes.h"
#include "platform/foundation/class_registry.h"
#include "platform/ui/alert.h"
#include "platform/ui/list_test_helpers.h"
#include "platform/ui/navigation_controller.h"
#include "platform/ui/progress_overlay.h"
#include "platform/ui/tab_bar_controller.h"
#include "platform/ui/ui_testing.h"
#include "platform/ui/window.h"
#include "quotekit/model/stock.h"
#include "stock/stock_routes.h"
#include "trade/trade_routes.h"

namespace {

using chat_screens_testing::ChatScreensTest;
using Json = nlohmann::ordered_json;

// Stand-ins of the screens a tap opens, keeping what the opener set.
struct CheckInquirePage : ZUBaseViewController, ZUCheckInquireScreen {
  void setTrackId(std::string value) override { trackId = std::move(value); }
  void setMessage(std::shared_ptr<ZUInquireMessage> value) override { message = std::move(value); }
  std::string trackId;
  std::shared_ptr<ZUInquireMessage> message;
};
// A view controller, so the navigation stack can hold it, and the screen interface, whose setters
// record what the opener passed. The tab starts at -9, a value no trade opens, so a tab that was
// never set cannot pass for 0 or 1.
struct TradePage : ZUBaseViewController, ZUTradeProcessScreen {
  void setSelectedTabIndex(long index) override { tab = index; }
  void setQuoteStock(std::shared_ptr<VTStock> value) override { stock = std::move(value); }
  long tab = -9;
  std::shared_ptr<VTStock> stock;
};
struct StockPage : ZUBaseViewController, ZUStockDetailScreen {
  void setStock(std::shared_ptr<VTStock> value) override { stock = std::move(value); }
  void setIsFromSearch(bool) override {}
  std::shared_ptr<VTStock> stock;
};
// The friends pages' stand-ins are shared by every chat test program.
using UserPage = chat_screens_testing::TradeDynamicsStandIn;
// Keeps the channel id as text, so an article without a channel can be seen to arrive as the empty
// string.
struct ChannelPage : ZUBaseViewController, ZUChannelScreen {
  void setChannel_id(const std::string& value) override { channel = value; }
  void setIsPushMessage(bool) override {}
  std::string channel;
};
// Registered before any test makes placeholders under these names.
const bool kRegistered = [] {
  tavi::registerClass<CheckInquirePage>(kZUCheckInquireClass, "ZUBaseViewController");
  tavi::registerClass<TradePage>(kZUTradeProcessClass, "ZUBaseViewController");
  tavi::registerClass<StockPage>(kZUStockDetailClass, "ZUBaseViewController");
  tavi::registerClass<ChannelPage>(kZUConsultationDetailsClass, "ZUBaseViewController");
  return true;
}();

// Puts the chat inside a navigation controller inside a tab bar controller, made the factory's
// main controller. What a tap opens lands on navigation_, where top() finds it and back() removes
// it.
class ConversationTapsTest : public ChatScreensTest {
 protected:
  void SetUp() override {
    ChatScreensTest::SetUp();
    // The registration runs as the initialiser of this constant; asserting it stops a test at once
    // if it did not take place.
    ASSERT_TRUE(kRegistered);
    registerPlaceholderScreens();
    delegate_ = std::make_shared<tavi::testing_support::TestAppDelegate>();
    // The same window is shared with the delegate, so code that asks the application for its
    // window gets the one the tests search for overlays.
    window_ = delegate_->window_ = tavi::makeUI<UIWindow>();
    UIApplication::sharedApplication().setDelegate(delegate_);
    chat_ = tavi::makeUI<ZUConversationViewController>(1, "10087");
    navigation_ = tavi::makeUI<UINavigationController>(chat_);
    tabs_ = tavi::makeUI<UITabBarController>();
    tabs_->setViewControllers({navigation_});
    ZUViewControllerFactory::factory().setMainViewController(tabs_);
    window_->setRootViewController(tabs_);
    window_->makeKeyAndVisible();
    window_->layoutIfNeeded();
    signInThroughTheManager();
    // 10086 is the signed-in user; with 100 points, one listen-in at 5 leaves 95.
    api_.chatWorld().setPoints(10086, 100);
  }
  // The presenter is global and the tests store lambdas in it that refer to their own locals, so
  // it must be emptied once a test ends. The controllers are let go before the base class takes
  // down what they were using.
  void TearDown() override {
    ZUReplyViewPresenter() = nullptr;
    ZUViewControllerFactory::factory().setMainViewController(nullptr);
    window_->setRootViewController(nullptr);
    ChatScreensTest::TearDown();
  }
  // Polls the condition, turning the main run loop for 20 ms before each look, so that answers,
  // timers and transitions can move on. The callers assert the result, so a wait that runs out
  // fails the test.
  static bool until(const std::function<bool()>& done) {
    return zc_e2e::waitFor([&] {
      // Timers too: an alert's action runs when its dismissal ends.
      tavi::RunLoop::main().runFor(0.02);
      return done();
    });
  }
  std::shared_ptr<UIViewController> top() { return navigation_->topViewController(); }
  // Pops without animation, however deep the stack is, then runs the loop briefly so the change
  // settles before the next tap. With the chat already on top there is nothing to pop.
  void back() {
    navigation_->popToRootViewControllerAnimated(false);
    tavi::RunLoop::main().runFor(0.1);
  }
  static std::shared_ptr<ZCMessageModel> row(std::shared_ptr<ZCMessageContent> content, uint64_t direction = 2) {
    auto model = std::make_shared<ZCMessageModel>();
    model->content = std::move(content);
    model->messageDirection = direction;
    model->conversationType = 1;
    model->targetId = "10087";
    model->senderUserId = direction == 1 ? "10086" : "10087";
    return model;
  }
  // The title selects the path: one starting with "推荐：" goes through the paid listen-in, any other
  // opens the detail page or the reply panel. The id is what the server keeps its payment and
  // status under.
  static std::shared_ptr<ZUInquireMessage> inquiry(const std::string& title, const std::string& id) {
    auto made = std::make_shared<ZUInquireMessage>();
    made->title = title;
    made->inquireId = id;
    made->stockCode = "600519";
    made->stockType = "XSHG";
    made->stockName = "贵州茅台";
    return made;
  }
  void tapInquiry(const std::shared_ptr<ZCMessageModel>& model) { chat_->didTappedInquireMessageCell(cell_, model); }
  // The text of the overlay on the window, or "" when there is none, so a check against it fails
  // plainly instead of reaching through a null pointer.
  std::string hudText() {
    auto hud = tavi::ProgressOverlay::HUDForView(window_);
    return hud ? hud->detailsText() : "";
  }

  ZUInquireMessageCell cell_;
  std::shared_ptr<ZUConversationViewController> chat_;
  std::shared_ptr<UINavigationController> navigation_;
  std::shared_ptr<UITabBarController> tabs_;
  std::shared_ptr<UIWindow> window_;
  std::shared_ptr<tavi::testing_support::TestAppDelegate> delegate_;
};

TEST_F(ConversationTapsTest, ARecommendedInquiryIsPaidForOnceAfterTheConfirmationAndThenOpens) {
  // Counted beforehand, so that the check below measures only what the taps add.
  const size_t checks = api_.requestsFor("user", "func_track_status_query").size();
  tapInquiry(row(inquiry("推荐：茅台还能拿吗", "t1")));
  // The loop has not turned yet: the flag and the overlay must be set within the tap itself, or
  // the second tap just below could start another flow.
  EXPECT_TRUE(chat_->isListeningIn());
  EXPECT_EQ(hudText(), "查询中…");
  tapInquiry(row(inquiry("推荐：茅台还能拿吗", "t1")));  // a second tap while the first runs
  ASSERT_TRUE(until([] { return tavi::topAlert() != nullptr; }));
  // Two taps, one query: the second was dropped while the first flow was running.
  EXPECT_EQ(api_.requestsFor("user", "func_track_status_query").size(), checks + 1);
  auto alert = tavi::topAlert();
  EXPECT_EQ(alert->alertTitle(), "付费偷听");
  EXPECT_EQ(alert->alertMessage(), "是否支付 5塔豆 打听此消息");
  EXPECT_EQ(alert->buttonTitles(), (std::vector<std::string>{"确定", "取消"}));

  // Cancelled: nothing is paid, and a new tap may start again.
  ASSERT_TRUE(tavi::chooseAlertAction("取消"));
  // Gives a payment sent by mistake half a second to go out; checking at once would prove nothing.
  tavi::RunLoop::main().runFor(0.5);
  EXPECT_TRUE(api_.requestsFor("user", "func_track_eavesdrop").empty());
  // Cancelling must release the flag too, otherwise every later tap would be ignored.
  EXPECT_FALSE(chat_->isListeningIn());

  tapInquiry(row(inquiry("推荐：茅台还能拿吗", "t1")));
  ASSERT_TRUE(until([] { return tavi::topAlert() != nullptr; }));
  ASSERT_TRUE(tavi::chooseAlertAction("确定"));
  ASSERT_TRUE(until([&] { return std::dynamic_pointer_cast<CheckInquirePage>(top()) != nullptr; }));
  auto page = std::dynamic_pointer_cast<CheckInquirePage>(top());
  EXPECT_EQ(page->trackId, "t1");
  ASSERT_TRUE(page->message);
  EXPECT_EQ(page->message->inquireId, "t1");
  // A JSON number never equals a string, so "5" would fail here, as would a missing field, which
  // reads as null.
  EXPECT_EQ(api_.lastBody("user", "func_track_eavesdrop").value("mod_count", Json()), 5) << "a number";
  EXPECT_EQ(api_.chatWorld().points(10086), 95);
  back();

  // Paid already: the page opens at once, and nothing more is charged.
  tapInquiry(row(inquiry("推荐：茅台还能拿吗", "t1")));
  ASSERT_TRUE(until([&] { return std::dynamic_pointer_cast<CheckInquirePage>(top()) != nullptr; }));
  // Still one payment in total: the cancelled round sent none, the confirmed round sent one and
  // this tap adds none.
  EXPECT_EQ(api_.requestsFor("user", "func_track_eavesdrop").size(), 1u);
  EXPECT_EQ(api_.chatWorld().points(10086), 95);
  back();

  // An inquiry already answered (status above 3) opens without a price.
  api_.chatWorld().setTrackStatus("t2", 4);
  tapInquiry(row(inquiry("推荐：平安还能买吗", "t2")));
  ASSERT_TRUE(until([&] { return std::dynamic_pointer_cast<CheckInquirePage>(top()) != nullptr; }));
  EXPECT_EQ(std::dynamic_pointer_cast<CheckInquirePage>(top())->trackId, "t2");
  // The page is already open by now, so a price alert would have shown before this check.
  EXPECT_FALSE(tavi::topAlert());
}

// A failed status query or payment is told once, and stays on the chat: in the request layer's words
// when it told one (the server's reason), else in the chat's own.
TEST_F(ConversationTapsTest, AFailedListenInIsToldOnceAndStaysOnTheChat) {
  struct Case {
    const char* name;
    const char* failing;  // the call that fails
    const char* reason;   // the server's error_info, "" for none
    int64_t points;
    const char* told;
  };
  // A null call means that no request is scripted to fail: the server itself declines, since 3
  // points do not cover the price of 5. With an empty reason the chat's own words are expected,
  // otherwise the server's.
  const Case cases[] = {
      {"status refused with a reason", "func_track_status_query", "系统繁忙", 100, "系统繁忙"},
      {"status refused without one", "func_track_status_query", "", 100, ZUConversationViewController::kQueryFailed},
      {"not enough points", nullptr, "", 3, "塔豆不足"},
      {"payment refused without a reason", "func_track_eavesdrop", "", 100, ZUConversationViewController::kPayFailed},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Drops the failure scripted for the case before, which would otherwise hit this one as well.
    api_.clearScripts();
    if (c.failing) api_.script("user", c.failing, tavi::ApiScript::failure(1, c.reason));
    api_.chatWorld().setPoints(10086, c.points);
    // A new id for each case, "t3-1" to "t3-4", so no status or payment of an earlier case plays a
    // part.
    tapInquiry(row(inquiry("推荐：茅台还能拿吗", "t3-" + std::to_string(++n))));
    // A refused status query ends the flow before any price appears; the other cases have to
    // confirm the price first. The inner choice is there because a std::string cannot be built
    // from a null pointer.
    if (std::string(c.failing ? c.failing : "") != "func_track_status_query") {
      ASSERT_TRUE(until([] { return tavi::topAlert() != nullptr; }));
      ASSERT_TRUE(tavi::chooseAlertAction("确定"));
    }
    ASSERT_TRUE(until([&] { return !chat_->isListeningIn(); }));
    EXPECT_EQ(hudText(), c.told) << "the message on top";
    EXPECT_EQ(top(), chat_);
    // Whichever step fails, nothing is charged.
    EXPECT_EQ(api_.chatWorld().points(10086), c.points);
  }
}

// A failure answered after the person left the chat (a page pushed over it, say by a notification)
// shows nothing over where they went.
TEST_F(ConversationTapsTest, AListenInFailingAfterThePersonLeftShowsNothingElsewhere) {
  for (const char* failing : {"func_track_status_query", "func_track_eavesdrop"}) {
    SCOPED_TRACE(failing);
    const std::string call = failing;
    api_.clearScripts();
    // Makes the count of 1 further down cover this round only.
    api_.clearRequests();
    api_.script("user", call, tavi::ApiScript::failure(1, ""));
    tapInquiry(row(inquiry("推荐：茅台还能拿吗", "t6-" + call)));
    // The payment can fail only after the price has been confirmed, so this round waits for the
    // alert; the query round leaves without turning the loop.
    if (call == "func_track_eavesdrop") ASSERT_TRUE(until([] { return tavi::topAlert() != nullptr; }));
    // Left before the failure can come: in the same turn as the tap, or while the price is up.
    auto elsewhere = tavi::makeUI<UIViewController>();
    navigation_->pushViewController(elsewhere, false);
    if (call == "func_track_eavesdrop") ASSERT_TRUE(tavi::chooseAlertAction("确定"));
    // The flow must end even though the chat is no longer on top; otherwise the chat would refuse
    // taps after the person returns.
    ASSERT_TRUE(until([&] { return !chat_->isListeningIn(); }));
    // Shows that the failing request was really sent, so the silence checked next is not just a
    // flow that stopped early.
    EXPECT_EQ(api_.requestsFor("user", call).size(), 1u);
    // Looks through every overlay under the window, not just the one hudText() would find, and
    // passes over finished ones that may still be in the view tree.
    for (const auto& overlay : tavi::findViews<tavi::ProgressOverlay>(window_)) {
      if (overlay->isFinished()) continue;
      EXPECT_NE(overlay->detailsText(), ZUConversationViewController::kQueryFailed);
      EXPECT_NE(overlay->detailsText(), ZUConversationViewController::kPayFailed);
    }
    EXPECT_EQ(top(), elsewhere);
    back();
  }
}

TEST_F(ConversationTapsTest, OtherInquiriesOpenTheirDetailOrTheReplyPanelForTheirAsker) {
  std::string asker;
  // Replaces the reply panel with a recorder that keeps only the asker's id. It refers to a local,
  // which TearDown allows for by emptying the presenter.
  ZUReplyViewPresenter() = [&](const std::shared_ptr<UIView>&, const std::shared_ptr<UIViewController>&,
                               const std::shared_ptr<ZUInquireMessage>&, const std::string& askerId) { asker = askerId; };
  const size_t checks = api_.requestsFor("user", "func_track_status_query").size();
  tapInquiry(row(inquiry("茅台还能拿吗", "t4"), 1));  // one I sent
  // No waiting here: this page opens within the tap, without asking the server first.
  auto page = std::dynamic_pointer_cast<CheckInquirePage>(top());
  ASSERT_TRUE(page);
  EXPECT_EQ(page->trackId, "t4");
  back();
  // Asked of me in a group: the asker is the sender, not the group.
  auto asked = row(inquiry("茅台还能拿吗", "t5"));
  asked->conversationType = 3;
  asked->targetId = "g1";
  asked->senderUserId = "10088";
  tapInquiry(asked);
  EXPECT_EQ(asker, "10088");
  // Neither tap asked for a payment status: the paid path was not entered.
  EXPECT_EQ(api_.requestsFor("user", "func_track_status_query").size(), checks);
  // A shared stock's "查看" opens the stock page.
  auto stock = std::make_shared<ZUStockMessage>();
  stock->stockCode = "000001";
  stock->stockType = "XSHE";
  stock->stockName = "平安银行";
  // The handler is named for inquiries but goes by the content it is given, so a stock message
  // passed through it opens the stock page.
  tapInquiry(row(stock));
  auto detail = std::dynamic_pointer_cast<StockPage>(top());
  ASSERT_TRUE(detail);
  EXPECT_EQ(detail->stock->stockCode, "000001");
  EXPECT_EQ(detail->stock->stockName, "平安银行");
}

TEST_F(ConversationTapsTest, AConversationThatOpensOnAnInquiryShowsItsRowWhoseButtonOpensTheReplyPanel) {
  std::shared_ptr<ZUInquireMessage> shown;
  std::string asker;
  ZUReplyViewPresenter() = [&](const std::shared_ptr<UIView>&, const std::shared_ptr<UIViewController>&,
                               const std::shared_ptr<ZUInquireMessage>& message, const std::string& askerId) {
    shown = message;
    asker = askerId;
  };
  // Stored before the screen loads, in the form a friend's ask screen sends.
  auto received = std::make_shared<ZUInquireMessage>();
  // Decodes the JSON text instead of setting fields, so the mapping is tested too: track_id
  // becomes inquireId and create_time becomes beginTime. The adjacent raw strings join into one
  // JSON object.
  received->decodeWithData(std::string(
      R"({"title":"向你打听一支股票","content":"能上车吗？","deadline":"360","stock_code":"600036",)"
      R"("stock_name":"招商银行","stock_type":"XSHG.ESA","track_id":"7000","create_time":1797300000,)"
      R"("user_id":"10088","user_name":"老王","portrait":""})"));
  ASSERT_TRUE(client().insertIncomingMessage(1, "10088", "10088", 0, received));
  auto chat = tavi::makeUI<ZUConversationViewController>(1, "10088");
  navigation_->pushViewController(chat, false);
  window_->layoutIfNeeded();
  auto collection = chat->conversationMessageCollectionView;
  // A collection view returns a cell only for an item it has laid out, so the layout is forced
  // before the cell is asked for.
  collection->layoutIfNeeded();
  auto cell = std::dynamic_pointer_cast<ZUInquireMessageCell>(
      collection->cellForItemAtIndexPath(NSIndexPath::indexPathForItem(0, 0)));
  ASSERT_TRUE(cell) << "the app's cells are registered before the first messages show";
  EXPECT_EQ(cell->titleLabel->text(), "向你打听一支股票");
  // The deadline of "360" is in minutes: 360 / 60 gives the 6 hours shown.
  EXPECT_EQ(cell->validityLabel->text(), "有效期:6小时");
  // Presses the cell's own button rather than calling the handler, so the link from the cell to
  // the chat is tested as well.
  tavi::tapButton(cell->checkButton);
  ASSERT_TRUE(shown);
  EXPECT_EQ(asker, "10088");
  EXPECT_EQ(shown->inquireId, "7000");
  EXPECT_EQ(shown->stockType, "XSHG.ESA");
  EXPECT_DOUBLE_EQ(shown->beginTime, 1797300000);
}

TEST_F(ConversationTapsTest, TradesCardsPortraitsAndArticlesOpenTheirPages) {
  struct Case {
    std::string kind;
    long tab;  // -9: nothing opens
  };
  // Kind "1" opens tab 0 and "2" opens tab 1; "3" opens nothing. For that last one the loop moves
  // on without back(), as there is no page to remove.
  for (const Case& c : {Case{"1", 0}, Case{"2", 1}, Case{"3", -9}}) {
    auto trade = std::make_shared<ZUTradeDynamicMessage>();
    trade->stockCode = "600519";
    trade->stockType = "XSHG";
    trade->stockName = "贵州茅台";
    trade->tradeType = c.kind;
    chat_->didTappedMessageCell(cell_, row(trade));
    auto page = std::dynamic_pointer_cast<TradePage>(top());
    if (c.tab == -9) {
      EXPECT_EQ(top(), chat_) << c.kind;
      continue;
    }
    ASSERT_TRUE(page) << c.kind;
    EXPECT_EQ(page->tab, c.tab);
    EXPECT_EQ(page->stock->stockCode, "600519");
    back();
  }

  auto card = std::make_shared<ZURecommendFriendMessage>();
  card->userId = "10088";
  chat_->didTappedRecommendMessageCell(cell_, row(card));
  ASSERT_TRUE(std::dynamic_pointer_cast<UserPage>(top()));
  // The card carries the id as text and the page takes it as a number, while the chat keeps the
  // text in friendUserId.
  EXPECT_EQ(std::dynamic_pointer_cast<UserPage>(top())->userId, 10088);
  EXPECT_EQ(chat_->friendUserId, "10088");
  back();
  // The signed-in user's own portrait opens a user page just like a friend's.
  chat_->didTapCellPortrait("10086");
  ASSERT_TRUE(std::dynamic_pointer_cast<UserPage>(top()));
  EXPECT_EQ(std::dynamic_pointer_cast<UserPage>(top())->userId, 10086);
  back();

  struct Article {
    std::optional<std::string> channel;
    std::string url;
    std::string opened;  // "web", "channel" or "" for nothing
  };
  // An empty channel and an absent one differ: "" means the article is opened by its address,
  // while nullopt goes to the channel page with an empty id. A filled channel wins over the
  // address, as "12" shows. On the web path a "javascript:" address opens nothing.
  for (const Article& a : {Article{"", "https://example.com/a", "web"}, Article{"", "javascript:alert(1)", ""},
                           Article{"12", "https://example.com/b", "channel"}, Article{std::nullopt, "", "channel"}}) {
    auto info = std::make_shared<ZUInfomationMessage>();
    info->channel_id = a.channel;
    info->url = a.url;
    chat_->didTappedInformationMessageCell(cell_, row(info));
    // Lets the opening finish and, where nothing should open, gives a wrong page the time to
    // appear before the check.
    tavi::RunLoop::main().runFor(0.1);
    if (a.opened == "web") {
      auto web = std::dynamic_pointer_cast<ZUBaseWebViewController>(top());
      ASSERT_TRUE(web) << a.url;
      EXPECT_EQ(web->urlString, a.url);
      EXPECT_EQ(web->title(), "网页");
    } else if (a.opened == "channel") {
      auto channel = std::dynamic_pointer_cast<ChannelPage>(top());
      ASSERT_TRUE(channel) << a.url;
      EXPECT_EQ(channel->channel, a.channel.value_or(""));
    } else {
      EXPECT_EQ(top(), chat_) << a.url;
    }
    back();
  }
}

}  // namespace
