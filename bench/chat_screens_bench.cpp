// The chat tab's own work over a large store: the conversation list reloaded with many
// conversations (the kit's read off the main thread plus the tab's check of every row against the
// per-user store on it), its badge counted for a received message, and the chat-record search over 100,000 stored messages (the grouped
// search of both chat kinds joined with the stored friends and groups, and the matching messages of
// one chat).
#include <benchmark/benchmark.h>

#include <memory>
#include <nlohmann/json.hpp>
#include <string>

#include "account/profile/zu_profile_manager.h"
#include "app/zu_core_data_im_manager.h"
#include "app/zu_im_models.h"
#include "bench/chat_client_fixture.h"
#include "chat/app/zephyun_manager.h"
#include "chat/app/zu_message_filter_manager.h"
#include "chat/client/zc_im_client.h"
#include "chat/kit/zc_kit_models.h"
#include "chat/kit/zcim.h"
#include "chat/messages/zc_media_contents.h"
#include "chat/screens/chat_screens.h"
#include "chat/screens/zu_conversation_list_view_controller.h"
#include "platform/foundation/dispatch.h"
#include "platform/foundation/run_loop.h"
#include "platform/foundation/user_defaults.h"
#include "platform/ui/navigation_controller.h"
#include "platform/ui/window.h"

namespace {

constexpr int kConversations = 1000;
constexpr int kMessages = 100000;
constexpr int kGroups = 50;

std::string friendId(int i) { return std::to_string(200000 + i); }
std::string groupId(int i) { return "bench-group-" + std::to_string(i); }

// The client signed in; the per-user store holds a friend per private chat and the groups; the chat
// store holds 100,000 text messages spread over the chats, one in 50 naming a stock.
bench_fixtures::SignedInChatClient& chat() {
  static auto* signedIn = [] {
    // The chat manager sets the kit up as the application does, before the client signs in: its
    // set-up opens the client afresh.
    ZephYunManager::shareZYManager();
    auto* made = new bench_fixtures::SignedInChatClient("chat-screens-bench");
    UIScreen::mainScreen().setBounds(CGRectMake(0, 0, 375, 667));
    ZCIM::shareZCIM().initWithAppKey("bench-key");
    registerChatScreens();
    auto& client = ZCIMClient::sharedZCIMClient();
    const std::string me = client.currentUserId().value_or("bench-user");
    ZUProfileManager::manager().setUserId(me);
    // The search reads the chat store of the signed-in chat user; the per-user store wants a numeric
    // name, which the local chat server's user is not.
    ZUCoreDataIMManager::manager().initializeWithStoreFileName("10086");
    for (int i = 0; i < kConversations; ++i) {
      ZUCoreDataIMManager::manager().insertUesr(std::make_shared<ZUUserModel>(friendId(i), "股友" + std::to_string(i), std::nullopt));
    }
    for (int i = 0; i < kGroups; ++i) {
      ZUCoreDataIMManager::manager().insertGroup(
          ZUGroupModel::initWithGroupInfo({{"id", groupId(i)}, {"name", "群" + std::to_string(i)}}));
    }
    for (int i = 0; i < kMessages; ++i) {
      const bool group = i % 10 == 0;
      const std::string target = group ? groupId((i / 10) % kGroups) : friendId(i % kConversations);
      const std::string text = i % 50 == 0 || i % 50 == 7 ? "第" + std::to_string(i) + "条：茅台今天涨了吗" : "第" + std::to_string(i) + "条：收盘了";
      client.insertIncomingMessage(group ? 3 : 1, target, group ? friendId(0) : target, ReceivedStatus_READ,
                                   ZCTextMessage::messageWithContent(text), 1700000000000 + 1000LL * i);
    }
    tavi::UserDefaults::standard().setBool(false, ZUConversationListViewController::kLoginAgainKey);
    return made;
  }();
  return *signedIn;
}

// From the kit's read of the stored conversations to the rows applied on the main thread.
void BM_ConversationListReloadWithManyConversations(benchmark::State& state) {
  chat();
  auto list = tavi::makeUI<ZUConversationListViewController>();
  auto window = tavi::makeUI<UIWindow>();
  window->setRootViewController(tavi::makeUI<UINavigationController>(list));
  window->makeKeyAndVisible();
  list->view()->layoutIfNeeded();
  tavi::RunLoop::main().runFor(0.5);
  for (auto _ : state) {
    list->refreshConversationTableViewIfNeeded();
    ZCConversationListViewController::refreshQueue().drain();
    tavi::RunLoop::main().runPending();
    benchmark::DoNotOptimize(list->conversationListDataSource.size());
  }
  state.counters["rows"] = static_cast<double>(list->conversationListDataSource.size());
  window->setRootViewController(nullptr);
  tavi::RunLoop::main().runPending();
}
BENCHMARK(BM_ConversationListReloadWithManyConversations)->Unit(benchmark::kMillisecond);

// What each received message costs the main thread for the chat tab's badge, every conversation
// read but one: the count read on the kit's store queue, then judged against the per-user store.
void BM_BadgeRefreshWithManyConversations(benchmark::State& state) {
  chat();
  static const bool oneUnread = [] {
    return ZCIMClient::sharedZCIMClient().insertIncomingMessage(1, friendId(1), friendId(1), ReceivedStatus_UNREAD,
                                                                ZCTextMessage::messageWithContent("在吗"),
                                                                1700000000000 + 1000LL * kMessages) != nullptr;
  }();
  if (!oneUnread) state.SkipWithError("the unread message was not stored");
  for (auto _ : state) {
    ZephYunManager::shareZYManager().refreshBadge();
    ZCKitStoreQueue().drain();
    tavi::RunLoop::main().runPending();
  }
}
BENCHMARK(BM_BadgeRefreshWithManyConversations)->Unit(benchmark::kMillisecond);

// What one keystroke costs the search: the group and private chats holding the text, joined with
// the per-user store.
void BM_ChatRecordSearchOver100000Messages(benchmark::State& state) {
  chat();
  auto& filter = ZUMessageFilterManager::manager();
  size_t hits = 0;
  for (auto _ : state) {
    hits = filter.groupMessageWholeInfoWithContent("茅台").size() + filter.privateMessageWholeInfoWithContent("茅台").size();
    benchmark::DoNotOptimize(hits);
  }
  state.counters["chats"] = static_cast<double>(hits);
}
BENCHMARK(BM_ChatRecordSearchOver100000Messages)->Unit(benchmark::kMillisecond);

// The message list of one chat's matches: every one of its 100 messages names the stock.
void BM_ChatRecordMessagesOfOneChat(benchmark::State& state) {
  chat();
  auto& filter = ZUMessageFilterManager::manager();
  size_t found = 0;
  for (auto _ : state) {
    found = filter.messagesInConversationId(friendId(7), "茅台", 1).size();
    benchmark::DoNotOptimize(found);
  }
  state.counters["messages"] = static_cast<double>(found);
}
BENCHMARK(BM_ChatRecordMessagesOfOneChat)->Unit(benchmark::kMillisecond);

}  // namespace
