// The chat tab's search over friends and chat records, against the chat store the engine wrote:
// which chats a text finds, what the result list shows, and what a chosen result opens.
#include <gtest/gtest.h>

#include <map>
#include <nlohmann/json.hpp>

#include "app/app_test_support.h"
#include "app/zu_view_controller_factory.h"
#include "chat/app/chat_app_test_support.h"
#include "chat/app/zu_app_messages.h"
#include "chat/app/zu_message_filter_manager.h"
#include "chat/messages/zc_media_contents.h"
#include "chat/screens/chat_screens.h"
#include "chat/screens/chat_stand_ins_testing.h"
#include "chat/screens/zu_conversation_list_view_controller.h"
#include "chat/screens/zu_conversation_main_view_controller.h"
#include "chat/screens/zu_conversation_search_result_view_controller.h"
#include "chat/screens/zu_conversation_table_view_cell.h"
#include "chat/screens/zu_conversation_view_controller.h"
#include "chat/screens/zu_multi_message_view_controller.h"
#include "platform/foundation/dispatch.h"
#include "platform/foundation/test_output_testing.h"
#include "platform/foundation/user_defaults.h"
#include "platform/graphics/graphics_backend.h"
#include "platform/graphics/screen_check.h"
#include "platform/graphics/view_renderer.h"
#include "platform/ui/label.h"
#include "platform/ui/navigation_controller.h"
#include "platform/ui/window.h"

namespace {

using chat_screens_testing::ChatScreensTest;
using Json = nlohmann::ordered_json;

// Signs in and stores two friends and one group, so a test only has to add messages and read back
// what a search yields. Chats 10089 and g9, which some tests write to, are not stored here.
class ChatRecordSearchTest : public ChatScreensTest {
 protected:
  void SetUp() override {
    ChatScreensTest::SetUp();
    CGGraphicsInstallBackend();  // pictures decode, as in the application
    registerChatScreens();
    registerPlaceholderScreens();
    tavi::UserDefaults::standard().setBool(false, ZUConversationListViewController::kLoginAgainKey);
    signInThroughTheManager();
    storeFriend("10087", "股友");
    storeFriend("10088", "老王", "王哥");
    ZUCoreDataIMManager::manager().insertGroup(ZUGroupModel::initWithGroupInfo({{"id", "g1"}, {"name", "长线群"}}));
  }

  // A text said in a chat: by me to a friend or group, or by the friend to me.
  int64_t say(uint64_t type, const std::string& target, const std::string& text, bool mine = false) {
    auto content = ZCTextMessage::messageWithContent(text);
    // Type 1 is a chat with one person, type 3 a group. An incoming private message has the chat's
    // target as its sender; in a group the sender is fixed to 10087. The clock is advanced before
    // use, so no two messages share a time and their times follow the order of the calls.
    auto message = mine ? client().insertOutgoingMessage(type, target, SentStatus_SENT, content, ++clock_)
                        : client().insertIncomingMessage(type, target, type == 1 ? target : "10087",
                                                         ReceivedStatus_READ, content, ++clock_);
    EXPECT_TRUE(message);
    return message ? message->messageId : 0;
  }
  // What the store finds, by chat: target id -> number of matching messages.
  static std::map<std::string, int> found(const std::string& text, uint64_t type) {
    // A chat without a hit has no key at all, so an expected empty map means that nothing was
    // found. With three hits in 10087 and one in 10088 the map is {10087: 3, 10088: 1}.
    std::map<std::string, int> chats;
    for (const auto& row : ZUMessageFilterManager::manager().groupedMessagesWithContent(text, type)) {
      chats[row.value("targetId", "")] = row.value("count", 0);
    }
    return chats;
  }
  // Runs the main loop until the result screen shows the search's sections.
  static bool settled(const std::function<bool()>& done) {
    // Search answers arrive through the main loop, so each try first runs the pending blocks and
    // then asks the condition. The outcome of waitFor is passed on, and callers assert it before
    // they read the results.
    return zc_e2e::waitFor([&] {
      tavi::RunLoop::main().runPending();
      return done();
    });
  }

  int64_t clock_ = 1700000000000;
};

// Stores texts whose characters would mislead a search built on patterns or pasted SQL, then
// compares the hits text by text. The second half asks for the fuller records, which carry names.
TEST_F(ChatRecordSearchTest, TextMessagesAreFoundByChatWithTheSearchTextTakenLiterally) {
  say(1, "10087", "今天买茅台");
  say(1, "10087", "茅台又涨了", true);
  say(1, "10087", "明天卖茅台");
  say(1, "10087", "不说了");
  say(1, "10088", "茅台分红多少");
  // With % as a wildcard the search for "%" would hit all the texts; as a plain character it
  // occurs in this one alone.
  say(1, "10088", "仓位50%了");
  say(1, "10088", "it's 5-10 days", true);
  say(1, "10088", "Buy ABC now");
  say(1, "10088", "a\"quoted\" word \\o/");
  // 10089 was never stored as a friend. The grouped finder still counts this message, while the
  // whole-info records below leave it out; g9 plays the same part among the groups.
  say(1, "10089", "陌生人也说茅台");
  say(3, "g1", "群里聊茅台");
  say(3, "g9", "别的群的茅台");
  // Bait for the "a_b" case: an underscore read as a one-character wildcard would match this text.
  say(3, "g1", "axb");
  // Contents of other kinds never match, whatever their JSON holds.
  client().insertIncomingMessage(1, "10087", "10087", ReceivedStatus_READ,
                                 std::make_shared<ZUStockMessage>("1700.00", "贵州茅台", "600519", "XSHG"), ++clock_);

  struct Case {
    std::string text;
    std::map<std::string, int> privates;
    std::map<std::string, int> groups;
  };
  const Case cases[] = {
      {"茅台", {{"10087", 3}, {"10088", 1}, {"10089", 1}}, {{"g1", 1}, {"g9", 1}}},
      {"abc", {{"10088", 1}}, {}},  // ASCII letters in either case
      {"50%", {{"10088", 1}}, {}},
      {"%", {{"10088", 1}}, {}},  // a percent sign is only itself
      {"a_b", {}, {}},             // so is an underscore
      {"it's", {{"10088", 1}}, {}},
      {"\"quoted\" word \\o", {{"10088", 1}}, {}},
      {"'); delete from zct_message; --", {}, {}},
      {"content", {}, {}},  // the JSON's own key is not a text
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(found(c.text, ZUMessageFilterManager::kPrivate), c.privates);
    EXPECT_EQ(found(c.text, ZUMessageFilterManager::kGroup), c.groups);
  }
  // Chat 10088 received five texts above, and the case with the delete statement has run by now,
  // so five shows that the statement was not carried out.
  EXPECT_EQ(client().getMessageCount(1, "10088"), 5) << "the store is untouched";

  // Hit records only for stored friends and groups.
  const Json privates = ZUMessageFilterManager::manager().privateMessageWholeInfoWithContent("茅台");
  ASSERT_EQ(privates.size(), 2u);
  for (const auto& hit : privates) {
    EXPECT_NE(hit.value("targetId", ""), "10089") << "a stranger's chat is not offered";
    EXPECT_TRUE(hit.contains("userName"));
  }
  const Json groups = ZUMessageFilterManager::manager().groupMessageWholeInfoWithContent("茅台");
  ASSERT_EQ(groups.size(), 1u);
  EXPECT_EQ(groups[0].value("groupName", ""), "长线群");
  // The row takes the presence of userName as the sign of a private chat and falls back to
  // groupName otherwise, so a group's record must not carry the key.
  EXPECT_FALSE(groups[0].contains("userName"));
}

// One word is made to hit a friend, a group chat and private chats at once, which fills three
// sections. The end covers an empty text and two searches in quick succession.
TEST_F(ChatRecordSearchTest, TheResultListShowsFriendsGroupChatsAndPrivateChatsInThatOrder) {
  say(1, "10087", "今天买茅台");
  say(1, "10087", "茅台又涨了", true);
  say(1, "10087", "明天卖茅台");
  say(1, "10088", "茅台分红多少");
  say(3, "g1", "群里聊茅台");
  // This friend has sent no message; the search word is in the third argument alone, so the friend
  // can appear under contacts and not under the chat records.
  storeFriend("10090", "小李", "茅台粉");
  // A stranger who wrote, kept for the conversation, is no contact: a contact opens as a friend.
  auto stranger = std::make_shared<ZUUserModel>("10089", "茅台老股民", std::nullopt);
  stranger->relationStatus = ZUUserModel::kRelationConversationOnly;
  ZUCoreDataIMManager::manager().insertUesr(stranger);
  auto results = ZUConversationSearchResultViewController::createInstance();
  auto window = tavi::makeUI<UIWindow>();
  window->setRootViewController(results);
  window->makeKeyAndVisible();

  results->refreshResultWithSearchText("茅台");
  EXPECT_TRUE(results->displayedResults.empty()) << "emptied at once, filled when the store answers";
  ASSERT_TRUE(settled([&] { return results->displayedResults.size() == 3; }));
  EXPECT_EQ(results->titleForSection(0), "联系人");
  EXPECT_EQ(results->titleForSection(1), "群聊");
  EXPECT_EQ(results->titleForSection(2), "聊天记录");
  ASSERT_EQ(results->displayedResults[0].size(), 1u);
  EXPECT_EQ(results->displayedResults[0][0].user->userId, "10090");
  auto table = results->tableView();
  table->layoutIfNeeded();
  std::map<std::string, std::string> shown;  // name -> second line
  for (long row = 0; row < table->numberOfRowsInSection(2); ++row) {
    auto cell = std::dynamic_pointer_cast<ZUConversationTableViewCell>(
        table->cellForRowAtIndexPath(NSIndexPath::indexPathForRow(row, 2)));
    ASSERT_TRUE(cell);
    shown[cell->nameLabel.lock()->text()] = cell->messageLabel.lock()->text();
    EXPECT_TRUE(cell->timeLabel.lock()->isHidden());
  }
  // Chat 10087 has three hits and shows their number; 10088 has one and shows its text.
  EXPECT_EQ(shown, (std::map<std::string, std::string>{{"股友", "3条记录"}, {"老王", "茅台分红多少"}}));
  EXPECT_EQ(results->heightForHeaderInSection(*table, 0), 20);
  EXPECT_EQ(results->heightForHeaderInSection(*table, 1), 22);
  tavi::RunLoop::main().runFor(0.5);
  ASSERT_TRUE(UIViewRenderer::writePNG(*window, tavi::testOutputPath("chat_record_search.png"), 2));

  // An empty text keeps what is shown; a later text wins over an earlier one still being read.
  results->refreshResultWithSearchText("");
  EXPECT_EQ(results->displayedResults.size(), 3u);
  results->refreshResultWithSearchText("茅台");
  results->refreshResultWithSearchText("分红");
  ASSERT_TRUE(settled([&] { return !results->displayedResults.empty(); }));
  // The extra half second gives a late answer to the earlier text time to arrive. If it were not
  // dropped, it would bring three sections back, whereas 分红 occurs only in 10088's message and
  // gives one.
  tavi::RunLoop::main().runFor(0.5);
  ASSERT_EQ(results->displayedResults.size(), 1u);
  EXPECT_EQ(results->displayedResults[0][0].info->value("targetId", ""), "10088");
  EXPECT_EQ(results->searchText, "分红");
}

// The section titles ("联系人", "群聊", "聊天记录") stay inside the window on both phone sizes, and the
// screen check finds nothing on the result list.
TEST_F(ChatRecordSearchTest, TheResultListFitsBothPhoneSizes) {
  say(1, "10087", "今天买茅台");
  say(3, "g1", "群里聊茅台");
  storeFriend("10090", "小李", "茅台粉");
  auto window = tavi::makeUI<UIWindow>();
  // An ASSERT in this lambda leaves the lambda alone and not the test, so a failure at one width
  // does not by itself stop the helper from trying the other.
  tavi::testing_support::atBothPhoneWidths(window, [&](CGFloat width) {
    auto results = ZUConversationSearchResultViewController::createInstance();
    window->setRootViewController(results);
    window->makeKeyAndVisible();
    results->refreshResultWithSearchText("茅台");
    ASSERT_TRUE(settled([&] { return results->displayedResults.size() == 3; }));
    tavi::RunLoop::main().runFor(0.5);
    window->layoutIfNeeded();
    auto title = tavi::findViewWithText(results->view(), "聊天记录");
    ASSERT_TRUE(title) << "the private chats' title shows";
    // A null view converts the title's bounds to window coordinates, where the right edge can be
    // compared with the window's width.
    EXPECT_LE(CGRectGetMaxX(title->convertRectToView(title->bounds(), nullptr)), width);
    for (const auto& finding : tavi::checkScreen(*window)) ADD_FAILURE() << finding.toString();
    ASSERT_TRUE(UIViewRenderer::writePNG(*window, tavi::testOutputPath("chat_record_search_" + std::to_string(static_cast<int>(width)) + ".png"), 1));
    window->setRootViewController(nullptr);
  });
}

// The conversations on a screen of their own hold the list as a child: the search hides the bar,
// the list follows it up, and the results must start right below the search field, over the rows.
TEST_F(ChatRecordSearchTest, InTheConversationsScreenTheResultsStartRightBelowTheField) {
  for (const char* text : {"茅台分红多少", "今天收盘了", "明天见"}) say(1, "10088", text);
  auto delegate = std::make_shared<tavi::testing_support::TestAppDelegate>();
  UIApplication::sharedApplication().setDelegate(delegate);
  // The screen's bounds are shared by the whole process. A destructor puts them back even when an
  // ASSERT returns early, so later tests do not lay out at 320 points.
  struct Restore {
    ~Restore() { UIScreen::mainScreen().setBounds(CGRectMake(0, 0, 375, 667)); }
  } restore;
  for (const CGSize size : {CGSizeMake(320, 568), CGSizeMake(375, 667)}) {
    SCOPED_TRACE(size.width);
    // Set before the screen is built, because rows take their width from the main screen when
    // their interface is loaded.
    UIScreen::mainScreen().setBounds(CGRectMake(0, 0, size.width, size.height));
    auto main = tavi::makeUI<ZUConversationMainViewController>();
    main->setTitle("消息");
    auto window = delegate->window_ = tavi::makeUI<UIWindow>();
    window->setRootViewController(tavi::makeUI<UINavigationController>(main));
    window->makeKeyAndVisible();
    window->layoutIfNeeded();
    auto list = main->conversationListVC;
    // The condition does the work itself: each try finishes queued refreshes, asks for another and
    // then looks for a row, until the stored messages show up in the list.
    ASSERT_TRUE(settled([&] {
      ZCConversationListViewController::refreshQueue().drain();
      list->refreshConversationTableViewIfNeeded();
      return !list->conversationListDataSource.empty();
    }));

    auto bar = list->conversationSearchController()->searchBar();
    ASSERT_TRUE(tavi::tapView(bar->searchField()));
    ASSERT_TRUE(tavi::typeText(bar->searchField(), "分红"));
    auto results = list->conversationResultController();
    ASSERT_TRUE(settled([&] { return !results->displayedResults.empty(); }));
    tavi::RunLoop::main().runFor(0.5);
    window->layoutIfNeeded();
    const CGRect field = bar->convertRectToView(bar->bounds(), window.get());
    EXPECT_EQ(CGRectGetMinY(field), 20) << "in the place of the hidden navigation bar";
    EXPECT_EQ(results->view()->convertRectToView(results->view()->bounds(), window.get()).origin.y, CGRectGetMaxY(field));
    // The probe sits two points below the field in the middle of the width, at x 160 on the small
    // screen and 187.5 on the large one. The topmost view there must belong to the results; a list
    // row lying above them would be returned instead.
    const auto below = window->hitTest(CGPointMake(size.width / 2, CGRectGetMaxY(field) + 2), nullptr);
    EXPECT_TRUE(below && below->isDescendantOfView(results->view().get())) << "no row of the list shows through";
    ASSERT_TRUE(UIViewRenderer::writePNG(
        *window, tavi::testOutputPath("chat_record_search_in_conversations_" + std::to_string(int(size.width)) + ".png"), 2));
    list->conversationSearchController()->setActive(false);
    window->setRootViewController(nullptr);
  }
}

// Puts the conversation list in a navigation controller on a key window, so that choosing a result
// really pushes a screen and a test can read it as the top view controller.
class ChatRecordOpeningTest : public ChatRecordSearchTest {
 protected:
  void SetUp() override {
    ChatRecordSearchTest::SetUp();
    list_ = tavi::makeUI<ZUConversationListViewController>();
    navigation_ = tavi::makeUI<UINavigationController>(list_);
    delegate_ = std::make_shared<tavi::testing_support::TestAppDelegate>();
    window_ = delegate_->window_ = tavi::makeUI<UIWindow>();
    UIApplication::sharedApplication().setDelegate(delegate_);
    window_->setRootViewController(navigation_);
    window_->makeKeyAndVisible();
    window_->layoutIfNeeded();
  }
  void TearDown() override {
    window_->setRootViewController(nullptr);
    ChatRecordSearchTest::TearDown();
  }
  // Types the text into the chat-record search and chooses the result whose chat is `target`.
  void searchAndChoose(const std::string& text, const std::string& target) {
    // Sets the text in code and calls the update method directly, where the conversations test
    // above types. An ASSERT here returns from this helper only, so callers check the top view
    // controller themselves before using it.
    auto search = list_->conversationSearchController();
    search->setActive(true);
    search->searchBar()->setText(text);
    list_->updateSearchResultsForSearchController(*search);
    auto results = list_->conversationResultController();
    std::optional<NSIndexPath> path;
    ASSERT_TRUE(settled([&] {
      for (size_t s = 0; s < results->displayedResults.size(); ++s) {
        for (size_t r = 0; r < results->displayedResults[s].size(); ++r) {
          const auto& item = results->displayedResults[s][r];
          // Contacts have a user and no info, so they are passed over and only chat results can
          // match. The section is recorded with the row, since a chat may sit among the groups or
          // among the private chats.
          if (item.info && item.info->value("targetId", "") == target) path = NSIndexPath::indexPathForRow(long(r), long(s));
        }
      }
      return path.has_value();
    }));
    results->didSelectRowAtIndexPath(*results->tableView(), *path);
    tavi::RunLoop::main().runFor(0.5);
  }
  std::vector<int64_t> loadedIds(ZUConversationViewController& chat) {
    std::vector<int64_t> ids;
    for (const auto& model : chat.conversationDataRepository) ids.push_back(model->messageId);
    return ids;
  }

  std::shared_ptr<ZUConversationListViewController> list_;
  std::shared_ptr<UINavigationController> navigation_;
  std::shared_ptr<UIWindow> window_;
  std::shared_ptr<tavi::testing_support::TestAppDelegate> delegate_;
};

// A chat with one hit skips the list of messages and opens at once. The found text is the second
// of five, so four messages are loaded, from it to the newest; in the group the hit is the second
// of three and two are loaded.
TEST_F(ChatRecordOpeningTest, ASingleHitOpensItsChatLoadedBackToTheFoundMessage) {
  std::vector<int64_t> ids;
  for (const char* text : {"早", "茅台分红多少", "不知道", "看公告", "好"}) ids.push_back(say(1, "10088", text));
  say(3, "g1", "再见");
  const int64_t groupHit = say(3, "g1", "群里聊分红");
  say(3, "g1", "收到", true);
  EXPECT_EQ(list_->conversationListTableView->tableHeaderView()->subviews().front(),
            list_->conversationSearchController()->searchBar());
  list_->refreshConversationTableViewIfNeeded();
  // The refresh leaves work on its queue; draining it and then running the main loop brings the
  // rows in before the picture is taken.
  ZCConversationListViewController::refreshQueue().drain();
  tavi::RunLoop::main().runFor(0.5);
  ASSERT_TRUE(UIViewRenderer::writePNG(*window_, tavi::testOutputPath("chat_tab_with_search.png"), 2));

  searchAndChoose("分红", "10088");
  auto chat = std::dynamic_pointer_cast<ZUConversationViewController>(navigation_->topViewController());
  ASSERT_TRUE(chat);
  EXPECT_EQ(chat->conversationType, 1u);
  EXPECT_EQ(chat->targetId, "10088");
  EXPECT_EQ(loadedIds(*chat), (std::vector<int64_t>(ids.begin() + 1, ids.end()))) << "the found message is the oldest";
  EXPECT_TRUE(chat->hidesBottomBarWhenPushed());
  EXPECT_FALSE(list_->conversationSearchController()->isActive());
  navigation_->popViewControllerAnimated(false);

  searchAndChoose("分红", "g1");
  chat = std::dynamic_pointer_cast<ZUConversationViewController>(navigation_->topViewController());
  ASSERT_TRUE(chat);
  EXPECT_EQ(chat->conversationType, 3u);
  ASSERT_EQ(chat->conversationDataRepository.size(), 2u);
  EXPECT_EQ(chat->conversationDataRepository.front()->messageId, groupHit);
}

// Three of six texts match, at positions 0, 2 and 4, with other talk between them. That lets the
// test tell the number of hits, 3, from the number of messages that a tapped row must load.
TEST_F(ChatRecordOpeningTest, SeveralHitsOpenTheirMessageListWhoseRowsOpenTheChatAtThatMessage) {
  std::vector<int64_t> ids;
  for (const char* text : {"茅台一", "闲聊", "茅台二", "再聊", "茅台三", "最后"}) ids.push_back(say(1, "10087", text));
  searchAndChoose("茅台", "10087");
  auto messages = std::dynamic_pointer_cast<ZUMultiMessageViewController>(navigation_->topViewController());
  ASSERT_TRUE(messages);
  EXPECT_EQ(messages->title(), "消息列表");
  EXPECT_EQ(messages->conversationType, 1u);
  EXPECT_EQ(messages->conversationId, "10087");
  EXPECT_EQ(messages->content, "茅台");
  EXPECT_FALSE(list_->searchText) << "the several-records path forgets the text";
  ASSERT_EQ(messages->messages().size(), 3u);
  auto table = messages->tableView;
  table->layoutIfNeeded();
  auto first = std::dynamic_pointer_cast<ZUConversationTableViewCell>(table->cellForRowAtIndexPath(NSIndexPath::indexPathForRow(0, 0)));
  ASSERT_TRUE(first);
  EXPECT_EQ(first->nameLabel.lock()->text(), "股友");
  EXPECT_EQ(first->messageLabel.lock()->text(), "茅台一");
  ASSERT_TRUE(UIViewRenderer::writePNG(*window_, tavi::testOutputPath("chat_record_messages.png"), 2));

  struct Case {
    long row;
    size_t loaded;  // messages loaded: from the tapped one to the newest
  };
  // Row 2 is the third hit, ids[4]: it and the last text make 2. Row 0 is ids[0], from which all 6
  // are loaded. Hits stand at every second place, hence row times two as the index below.
  for (const Case& c : {Case{2, 2}, Case{0, 6}}) {
    SCOPED_TRACE(c.row);
    messages->didSelectRowAtIndexPath(*table, NSIndexPath::indexPathForRow(c.row, 0));
    tavi::RunLoop::main().runFor(0.5);
    auto chat = std::dynamic_pointer_cast<ZUConversationViewController>(navigation_->topViewController());
    ASSERT_TRUE(chat);
    ASSERT_EQ(chat->conversationDataRepository.size(), c.loaded);
    EXPECT_EQ(chat->conversationDataRepository.front()->messageId, ids[static_cast<size_t>(c.row * 2)]);
    navigation_->popViewControllerAnimated(false);
  }
  // The count includes the message itself, so it is 1 and not 0 for the newest.
  EXPECT_EQ(ZUMessageFilterManager::manager().countOfGapWithMessage(ids.back(), "10087"), 1) << "the newest alone";
  EXPECT_EQ(ZUMessageFilterManager::manager().countOfGapWithMessage(ids.back() + 100, "10087"), 1)
      << "a message gone meanwhile still opens the chat with one";
}

// Found messages typed over several lines read on one line in the list of a chat's hits, as they do
// in the conversation rows.
TEST_F(ChatRecordOpeningTest, HitsTypedOverSeveralLinesReadOnOneLineInTheMessageList) {
  // Covers a break before the text, a CR LF pair inside it and two breaks after it. Outer breaks
  // vanish and the pair becomes a single space, which gives "茅台 涨了" and "看好茅台".
  say(1, "10087", "\n茅台\r\n涨了");
  say(1, "10087", "看好茅台\n\n");
  // Two hits in one chat are needed to reach the message list; a single one would open the chat
  // itself.
  searchAndChoose("茅台", "10087");
  auto messages = std::dynamic_pointer_cast<ZUMultiMessageViewController>(navigation_->topViewController());
  ASSERT_TRUE(messages);
  auto table = messages->tableView;
  table->layoutIfNeeded();
  std::vector<std::vector<std::string>> shown;
  for (long row = 0; row < 2; ++row) {
    auto cell = std::dynamic_pointer_cast<ZUConversationTableViewCell>(
        table->cellForRowAtIndexPath(NSIndexPath::indexPathForRow(row, 0)));
    ASSERT_TRUE(cell);
    shown.push_back(cell->messageLabel.lock()->displayedLines());
  }
  EXPECT_EQ(shown, (std::vector<std::vector<std::string>>{{"茅台 涨了"}, {"看好茅台"}}));
}

}  // namespace
