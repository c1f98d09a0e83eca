// The client against the local chat server through the real engine on loopback, with the navigation
// server beside it.
#include "chat/client/client_e2e_testing.h"
#include "chat/client/zc_im_client.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <set>

#include "chat/client/zc_navi.h"
#include "chat/engine/engine_testing.h"
#include "chat/engine/store_testing.h"
#include "chat/messages/zc_media_contents.h"
#include "chat/messages/zc_notification_contents.h"
#include "peers/chat/navi_peer.h"
#include "platform/foundation/files.h"
#include "platform/foundation/notification_center.h"
#include "platform/foundation/run_loop.h"
#include "platform/foundation/user_defaults.h"

namespace zc_im_client_test {

using ZephCloud::engine_testing::Message;

// Plays both delegate roles and guards its lists with one lock, as callbacks can arrive while a
// test is polling. Tests wait on receivedCount() and read the vectors directly only once
// deliveries have settled.
class Delegate : public ZCIMClientReceiveMessageDelegate, public ZCConnectionStatusChangeDelegate {
 public:
  void onReceived(const std::shared_ptr<ZCMessage>& message, int32_t left, const std::any&) override {
    std::lock_guard<std::mutex> lock(mutex_);
    received.push_back(message);
    lefts.push_back(left);
  }
  void onConnectionStatusChanged(int64_t status) override {
    std::lock_guard<std::mutex> lock(mutex_);
    statuses.push_back(status);
  }
  size_t receivedCount() {
    std::lock_guard<std::mutex> lock(mutex_);
    return received.size();
  }
  std::mutex mutex_;
  std::vector<std::shared_ptr<ZCMessage>> received;
  std::vector<int32_t> lefts;
  std::vector<int64_t> statuses;
};

using zc_e2e::waitFor;

class ZCIMClientTest : public zc_e2e::ClientE2ETest {
 protected:
  // The client is started before the delegates are attached, and a test signs in only afterwards,
  // so the delegates see the sign-in's statuses from the first one.
  void SetUp() override {
    startClient();
    delegate_ = std::make_shared<Delegate>();
    client().setReceiveMessageDelegate(delegate_);
    client().setZCConnectionStatusChangeDelegate(delegate_);
  }

  void TearDown() override {
    // The delegates are detached inside stopClient through the function given to it, which leaves
    // the moment of detaching to the base fixture's shutdown.
    stopClient([] {
      client().setReceiveMessageDelegate(nullptr);
      client().setZCConnectionStatusChangeDelegate(nullptr);
    });
  }

  // Collects one send's result. The callbacks hold a reference to it, so it must live until done
  // is true; a test that leaves earlier would let them write into a dead object.
  struct Outcome {
    std::atomic<bool> done{false};
    int64_t id = 0;
    int32_t code = 0;
  };
  ZCIMClient::SendSuccess succeed(Outcome& o) {
    return [&o](int64_t id) {
      o.id = id;
      // done is set last. It is atomic, so a test that has seen it true may read the plain id and
      // code without a lock.
      o.done = true;
    };
  }
  // Fills code as well as id, so a code still at 0 after done means that the success callback was
  // the one that ran.
  ZCIMClient::SendError fail(Outcome& o) {
    return [&o](int32_t code, int64_t id) {
      o.code = code;
      o.id = id;
      o.done = true;
    };
  }

  std::shared_ptr<Delegate> delegate_;
};

TEST_F(ZCIMClientTest, SignsInThroughTheNavigationServer) {
  signIn();
  EXPECT_EQ(client().getConnectionStatus(), ZCConnectionStatusConnected);
  EXPECT_EQ(client().currentUserId(), "user-1");
  EXPECT_EQ(client().currentUserInfo()->userId, "user-1");
  auto requests = navi_.naviRequests();
  ASSERT_GE(requests.size(), 1u);
  // The version in the request is the same 2.7.2 that getSDKVersion returns.
  EXPECT_EQ(requests[0].body, "token=token-1&v=2.7.2");
  EXPECT_EQ(requests[0].header("appId"), "app-key");
  EXPECT_EQ(tavi::UserDefaults::standard().stringForKey("zcAppKey"), "app-key");
  // Only the first and last statuses are fixed; others may lie between them, hence at least two
  // and no exact list.
  ASSERT_GE(delegate_->statuses.size(), 2u);
  EXPECT_EQ(delegate_->statuses.front(), ZCConnectionStatusConnecting);
  EXPECT_EQ(delegate_->statuses.back(), ZCConnectionStatusConnected);

  // The same token again while signed in is refused at once.
  int64_t code = 0;
  client().connectWithToken("token-1", nullptr, [&](int64_t c) { code = c; }, nullptr);
  // The code is read straight after the call, so the refusal has to come synchronously. The check
  // below shows that it does not disturb the live connection.
  EXPECT_EQ(code, 34001);
  EXPECT_EQ(client().getConnectionStatus(), ZCConnectionStatusConnected);
}

TEST_F(ZCIMClientTest, IllegalTokensAreRefusedAtOnce) {
  for (const char* token : {"", "token\n", " token"}) {
    // The code is declared inside the loop so that each token must produce its own -1000; a value
    // left from the previous round cannot pass for it.
    int64_t code = 0;
    client().connectWithToken(std::string(token), nullptr, [&](int64_t c) { code = c; }, nullptr);
    EXPECT_EQ(code, -1000) << token;
    EXPECT_EQ(client().getConnectionStatus(), ZCConnectionStatusUnconnected);
    // A refused token is not kept, so no later retry could use it.
    EXPECT_FALSE(client().currentToken());
  }
  // Checked after the loop, so it covers all the tokens: none of them caused a navigation request.
  EXPECT_TRUE(navi_.naviRequests().empty());
}

TEST_F(ZCIMClientTest, RefusedNavigationTokenGoesToTheTokenCallback) {
  navi_.refuseToken();
  std::atomic<bool> incorrect{false};
  // Only the token callback is given. The wait below can end in no other way than through it.
  client().connectWithToken("token-1", nullptr, nullptr, [&] { incorrect = true; });
  ASSERT_TRUE(waitFor([&] { return incorrect.load(); }));
  EXPECT_EQ(client().getConnectionStatus(), ZCConnectionStatusTokenIncorrect);
  EXPECT_FALSE(client().isValidUser());
}

TEST_F(ZCIMClientTest, SendsAndReceivesTextInAPrivateChatAndAGroup) {
  signIn();
  chatpeer::Behaviour behaviour = server_.CurrentBehaviour();
  // The server puts this uid in its acknowledgement, so finding it on the message later proves
  // that the acknowledgement was applied to the object the caller holds.
  behaviour.pubAckUid = "uid-1";
  server_.SetBehaviour(behaviour);

  Outcome sent;
  auto message = client().sendMessage(1, "u2", ZCTextMessage::messageWithContent("你好"), std::nullopt, std::string(),
                                      succeed(sent), fail(sent));
  // The id is there as soon as sendMessage returns, because the message is stored locally before
  // the server answers.
  ASSERT_GT(message->messageId, 0);
  ASSERT_TRUE(waitFor([&] { return sent.done.load(); }));
  EXPECT_EQ(sent.id, message->messageId);
  EXPECT_EQ(message->sentStatus, SentStatus_SENT);
  EXPECT_EQ(message->messageUId, "uid-1");
  // The store is read again because the status lives in two places, the caller's object and the
  // database row, and both have to become SENT.
  auto stored = client().getMessage(message->messageId);
  ASSERT_TRUE(stored);
  EXPECT_EQ(stored->sentStatus, SentStatus_SENT);
  EXPECT_EQ(std::dynamic_pointer_cast<ZCTextMessage>(stored->content)->content, "你好");

  Outcome group;
  auto groupMessage = client().sendMessage(3, "g1", ZCTextMessage::messageWithContent("all"), std::nullopt,
                                           std::nullopt, succeed(group), fail(group));
  ASSERT_TRUE(waitFor([&] { return group.done.load(); }));
  EXPECT_EQ(groupMessage->sentStatus, SentStatus_SENT);

  // A command is never stored.
  Outcome command;
  auto commandMessage = client().sendMessage(1, "u2", ZCCommandMessage::messageWithName("add_friend", "x"),
                                             std::nullopt, std::nullopt, succeed(command), fail(command));
  // 0 marks a message that was not stored by design. A store that refuses a message gives -1
  // instead.
  EXPECT_EQ(commandMessage->messageId, 0);
  ASSERT_TRUE(waitFor([&] { return command.done.load(); }));

  // Received: a private text, a group text, a typing status (swallowed) and an unregistered name.
  commands_.PushMessage(Message("u2", 1, R"({"content":"hi"})", 1700000001000, 0, "m-1"));
  commands_.PushMessage(Message("u3", 3, R"({"content":"grp"})", 1700000002000, 0, "m-2"), 1);
  ASSERT_TRUE(waitFor([&] { return delegate_->receivedCount() >= 2; }));
  // Waits for the client's remaining work, so the received vector can then be read without the
  // delegate's lock.
  client().drainQueues();
  auto first = delegate_->received[0];
  EXPECT_EQ(first->messageDirection, MessageDirection_RECEIVE);
  EXPECT_EQ(first->senderUserId, "u2");
  EXPECT_EQ(std::dynamic_pointer_cast<ZCTextMessage>(first->content)->content, "hi");

  // The text sent to "u2" earlier does not count: only the one received message is unread.
  EXPECT_EQ(client().getUnreadCount(1, "u2"), 1);
  auto conversations = client().getConversationList({1, 3});
  ASSERT_GE(conversations.size(), 2u);
  EXPECT_TRUE(client().clearMessagesUnreadStatus(1, "u2"));
  EXPECT_EQ(client().getUnreadCount(1, "u2"), 0);
}

// Messages written back to back share their millisecond on a fast machine: target, type, time and
// sender alike, which for a received message would mark a copy.
TEST_F(ZCIMClientTest, MessagesOfOneMillisecondAreAllStoredAndSent) {
  signIn();
  const int64_t sameTime = 1700000000123;
  auto first = client().insertOutgoingMessage(1, "u2", SentStatus_SENT, ZCTextMessage::messageWithContent("a"), sameTime);
  auto second = client().insertOutgoingMessage(1, "u2", SentStatus_SENT, ZCTextMessage::messageWithContent("b"), sameTime);
  ASSERT_GT(first->messageId, 0);
  // The ids have to differ and grow, which shows that the second insert made a row of its own and
  // was not taken for a copy of the first.
  EXPECT_GT(second->messageId, first->messageId);
  EXPECT_EQ(client().getMessageCount(1, "u2"), 2);

  constexpr int kSends = 100;
  // The vector gets its full size at once because each callback keeps a reference to its element.
  // Growing it later would move the elements, which the atomic member forbids anyway.
  std::vector<Outcome> outcomes(kSends);
  std::vector<std::shared_ptr<ZCMessage>> messages;
  for (int i = 0; i < kSends; ++i) {
    messages.push_back(client().sendMessage(1, "u3", ZCTextMessage::messageWithContent(std::to_string(i)),
                                            std::nullopt, std::string(), succeed(outcomes[i]), fail(outcomes[i])));
  }
  // Waiting for every outcome also keeps the vector alive until the last callback has written into
  // it.
  ASSERT_TRUE(waitFor([&] {
    return std::all_of(outcomes.begin(), outcomes.end(), [](const Outcome& o) { return o.done.load(); });
  }));
  // A set drops duplicates, so 100 entries at the end prove 100 different ids.
  std::set<int64_t> ids;
  for (int i = 0; i < kSends; ++i) {
    EXPECT_GT(messages[i]->messageId, 0) << i;
    EXPECT_EQ(outcomes[i].code, 0) << i;
    EXPECT_EQ(outcomes[i].id, messages[i]->messageId) << i;
    ids.insert(messages[i]->messageId);
  }
  EXPECT_EQ(ids.size(), static_cast<size_t>(kSends));
  EXPECT_EQ(client().getMessageCount(1, "u3"), kSends);
}

// Whatever the reason the store refuses a message (here a full disk, as a trigger plays it), the
// message does not go out and nobody is told it did.
TEST_F(ZCIMClientTest, AMessageTheStoreRefusesIsNeitherSentNorReportedAsSent) {
  // Signing in comes first because the search below looks for the store in a directory named after
  // the user.
  signIn();
  std::string storePath;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(context().DatabaseDirectory())) {
    if (entry.path().filename() == "storage" && entry.path().parent_path().filename() == "user-1") {
      storePath = entry.path().string();
    }
  }
  ASSERT_FALSE(storePath.empty());
  {
    // The raw connection lives only in this block, so it is closed before the client writes. The
    // trigger stays in the database file and keeps refusing inserts for the rest of the test.
    ZephCloud::store_testing::RawDb db(storePath);
    ASSERT_TRUE(db.Rows("CREATE TRIGGER full_disk BEFORE INSERT ON ZCT_MESSAGE BEGIN "
                        "SELECT RAISE(ABORT, 'database or disk is full'); END")
                    .empty());
  }
  // Signing in already produced frames, so only those from this index on are examined.
  const size_t framesBefore = server_.Frames().size();
  Outcome outcome;
  auto message = client().sendMessage(1, "u2", ZCTextMessage::messageWithContent("lost?"), std::nullopt,
                                      std::string(), succeed(outcome), fail(outcome));
  // The refusal is visible at once as id -1, while the error callback is waited for separately
  // below.
  EXPECT_EQ(message->messageId, -1);
  ASSERT_TRUE(waitFor([&] { return outcome.done.load(); }));
  EXPECT_EQ(outcome.code, ZephCloud::kStoreOpenFailed);
  EXPECT_EQ(message->sentStatus, SentStatus_FAILED);
  // Draining gives a wrongly queued publication the chance to go out; without it the frame check
  // could pass merely by being early.
  client().drainQueues();
  for (size_t i = framesBefore; i < server_.Frames().size(); ++i) {
    EXPECT_NE(server_.Frames()[i].type, 3) << "a publication went out";
  }

  // A command is never stored, so the store has no say in it.
  Outcome command;
  // The trigger is still in place here, so a result of 0 shows that a command does not pass
  // through the message table.
  client().sendMessage(1, "u2", ZCCommandMessage::messageWithName("add_friend", "x"), std::nullopt, std::nullopt,
                       succeed(command), fail(command));
  ASSERT_TRUE(waitFor([&] { return command.done.load(); }));
  EXPECT_EQ(command.code, 0);
}

// Whichever way a send ends, its callback finds the message's sent status final: the status is
// written before the outcome is reported.
TEST_F(ZCIMClientTest, ASendsCallbackFindsTheMessagesSentStatusFinal) {
  struct Case {
    const char* name;
    bool signedIn;
    uint64_t status;
  };
  // The signed-out case has to come first, as the second one signs in and the client then stays
  // connected.
  const Case cases[] = {{"refused while signed out", false, SentStatus_FAILED}, {"sent", true, SentStatus_SENT}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.signedIn) signIn();
    std::atomic<bool> done{false};
    uint64_t seen = 0;
    auto message = client().insertOutgoingMessage(1, "u2", SentStatus_SENDING, ZCTextMessage::messageWithContent("终"));
    // The status is captured inside the callback and not after the wait. Read later, it could have
    // become final in the meantime and hide a wrong order.
    auto record = [&done, &seen, message] {
      seen = message->sentStatus;
      done = true;
    };
    // Both callbacks record in the same way, so the test does not depend on which of them a case
    // ends in; only the status seen tells the cases apart.
    client().sendSavedMessage(message, std::nullopt, std::nullopt, std::string(), [record](int64_t) { record(); },
                              [record](int32_t, int64_t) { record(); });
    ASSERT_TRUE(waitFor([&] { return done.load(); }));
    EXPECT_EQ(seen, c.status);
  }
}

TEST_F(ZCIMClientTest, ControlMessagesAreSwallowedAndUnregisteredNamesStillArrive) {
  signIn();
  // The typing status is pushed before the custom message. Once everything is drained, a count of
  // one shows that it was swallowed and not just still on its way.
  commands_.PushMessage(Message("u2", 1, "{}", 1700000001000, 0, "m-1", "ZC:TypSts"));
  commands_.PushMessage(Message("u2", 1, R"({"x":1})", 1700000002000, 16, "m-2", "App:Custom"));
  ASSERT_TRUE(waitFor([&] { return delegate_->receivedCount() >= 1; }));
  client().drainQueues();
  ASSERT_EQ(delegate_->receivedCount(), 1u);
  EXPECT_EQ(delegate_->received[0]->objectName, "App:Custom");
  // With no class registered for the name, the message is delivered with its object name but null
  // content, so receivers must test content before using it.
  EXPECT_FALSE(delegate_->received[0]->content);
}

TEST_F(ZCIMClientTest, SendingWhileDisconnectedFailsAndIsStoredAsFailed) {
  Outcome outcome;
  auto message = client().sendMessage(1, "u2", ZCTextMessage::messageWithContent("a"), std::nullopt, std::nullopt,
                                      succeed(outcome), fail(outcome));
  // Without a sign-in the send still reports its outcome through the callback, so a caller may
  // wait for one here just as when connected.
  ASSERT_TRUE(waitFor([&] { return outcome.done.load(); }));
  EXPECT_NE(outcome.code, 0);
  EXPECT_EQ(message->sentStatus, SentStatus_FAILED);
  // This refusal is told by the null return alone, and both callbacks are null, so it must not try
  // to call them.
  EXPECT_EQ(client().sendMessageObject(1, "", ZCTextMessage::messageWithContent("a"), std::nullopt, std::nullopt,
                                       nullptr, nullptr),
            nullptr);
}

TEST_F(ZCIMClientTest, HistoryUnreadCountsAndDrafts) {
  signIn();
  std::vector<int64_t> ids;
  // The times are one second apart, from 1700000000000 to 1700000004000, which makes the expected
  // order unambiguous. The image at 1700000009000 is the newest.
  for (int i = 0; i < 5; ++i) {
    auto m = client().insertIncomingMessage(1, "u9", "u9", 0,
                                            ZCTextMessage::messageWithContent("m" + std::to_string(i)),
                                            1700000000000 + i * 1000);
    ids.push_back(m->messageId);
  }
  client().insertOutgoingMessage(1, "u9", SentStatus_SENT, ZCImageMessage::messageWithImage(CGImage(10, 10)),
                                 1700000009000);
  auto latest = client().getLatestMessages(1, "u9", 20);
  ASSERT_EQ(latest.size(), 6u);
  EXPECT_EQ(latest[0]->objectName, "ZC:ImgMsg");
  EXPECT_EQ(std::dynamic_pointer_cast<ZCTextMessage>(latest[1]->content)->content, "m4");
  // History runs backwards from the given message and leaves it out: two messages before ids[3]
  // are ids[2] and then ids[1].
  auto older = client().getHistoryMessages(1, "u9", ids[3], 2);
  ASSERT_EQ(older.size(), 2u);
  EXPECT_EQ(older[0]->messageId, ids[2]);
  EXPECT_EQ(older[1]->messageId, ids[1]);
  EXPECT_TRUE(client().getHistoryMessages(1, "u9", -2, 2).empty());
  EXPECT_TRUE(client().getLatestMessages(1, "u9", 0).empty());
  // An anchor of -1 searches from the newest message, whereas the -2 above finds nothing. The
  // object name filter leaves only the image out of six messages.
  EXPECT_EQ(client().getHistoryMessages(1, "u9", "ZC:ImgMsg", -1, 10).size(), 1u);

  EXPECT_TRUE(client().saveTextMessageDraft(1, "u9", "draft"));
  EXPECT_EQ(client().getTextMessageDraft(1, "u9"), "draft");
  EXPECT_TRUE(client().clearTextMessageDraft(1, "u9"));
  EXPECT_FALSE(client().getTextMessageDraft(1, "u9"));

  EXPECT_TRUE(client().setConversationToTop(1, "u9", true));
  // This message is newer than all of "u9", so by time alone "u8" would lead the list. That "u9"
  // is still first shows that pinning outranks time.
  client().insertIncomingMessage(1, "u8", "u8", 0, ZCTextMessage::messageWithContent("newer"), 1700000099000);
  auto list = client().getConversationList({1});
  ASSERT_GE(list.size(), 2u);
  EXPECT_EQ(list[0]->targetId, "u9");
  EXPECT_TRUE(list[0]->isTop);
  EXPECT_EQ(list[1]->targetId, "u8");
}

TEST_F(ZCIMClientTest, ReconnectsAfterThePeerDropsTheConnection) {
  signIn();
  server_.DropConnection();
  // The drop is noticed on another path than this test's, so the scheduled retry is awaited before
  // the clock is moved. Moving it earlier could use up the time before the timer exists.
  ASSERT_TRUE(waitFor([&] { return client().isRetryScheduled(); }));
  EXPECT_NE(client().getConnectionStatus(), ZCConnectionStatusConnected);
  // The first retry comes after 1 s; the reconnection starts 0.1 s later.
  tavi::RunLoop::main().runFor(1.2);
  ASSERT_TRUE(waitFor([&] { return client().getConnectionStatus() == ZCConnectionStatusConnected; }));
  EXPECT_GE(server_.Connections(), 2u);
  // The connect timer has to be gone after success, or it could still fire against the new
  // connection.
  EXPECT_FALSE(client().isConnectTimerScheduled());
}

// The server closes the connection with its kick (the user signed in on another phone): the client
// tells 6 and stays off, whatever else would bring it back (the retry's back-off, the app coming back
// to the foreground, a change of network); a sign-in connects it again.
TEST_F(ZCIMClientTest, AKickedClientStaysOffUntilItSignsInAgain) {
  signIn();
  // The count is taken before the kick and compared at the end, so even a short-lived reconnection
  // would be noticed.
  const size_t connections = server_.Connections();
  ASSERT_TRUE(server_.SendDisconnect(1));
  ASSERT_TRUE(waitFor([] { return client().getConnectionStatus() == ZCConnectionStatusKickedOffline; }));
  {
    std::lock_guard<std::mutex> lock(delegate_->mutex_);
    EXPECT_EQ(delegate_->statuses.back(), ZCConnectionStatusKickedOffline);
  }
  // The delays 1, 2, 4, 8, 16, 32 and 64 add up to 127 seconds, so 200 covers the whole climb to
  // the limit.
  tavi::RunLoop::main().runFor(200);  // past the back-off's longest wait
  client().handleAppResume();
  client().networkChanged(1);
  tavi::RunLoop::main().runFor(5);
  EXPECT_EQ(client().getConnectionStatus(), ZCConnectionStatusKickedOffline);
  EXPECT_EQ(server_.Connections(), connections) << "the kicked client connected again";

  // A fatal failure inside signIn ends only that function; the wrapper makes it end this test as
  // well.
  ASSERT_NO_FATAL_FAILURE(signIn());
  EXPECT_GT(server_.Connections(), connections);
}

// The chat server moves to another port (a restarted service) while the navigation answer that names
// the old one stays cached: the client has to find the new one through the navigation server.
class ZCIMClientMovedServerTest : public ZCIMClientTest {
 protected:
  // Stops the chat server and starts it again on another port, which the navigation server names.
  void moveChatServer() {
    // The refresh after the sign-in must not answer with the new server on its own.
    ASSERT_TRUE(waitFor([] { return ZCNaviThread::inFlight() == 0; }));
    // Kept for the loop below: the system may hand out the same port again, and the server is
    // restarted until it differs, as otherwise the cached answer would still be right.
    const uint16_t old = server_.Port();
    server_.Stop();
    while (true) {
      ASSERT_TRUE(server_.Start());
      if (server_.Port() != old) break;
      server_.Stop();
    }
    // Done only once the server is listening, because the port in the answer is the one it was
    // just given.
    navi_.setChatServer("127.0.0.1:" + std::to_string(server_.Port()));
  }
  std::string cachedChatPort() {
    auto server = ZCNaviDataManager::sharedInstance().getNaviServerInfo("cmp");
    // The cached server is a pair of host and port. No entry, or one of another size, gives an
    // empty string, which the tests read as nothing cached.
    return server && server->size() == 2 ? (*server)[1] : "";
  }
  // Lets the retries come on the manual clock until connected; false when the first few back-off
  // steps were not enough. Each step waits for the client's, the engine's and the peers' work, so no
  // real time passes waiting for a retry.
  bool connectedAfterRetries() {
    // The delays 1, 2 and 4 add up to 7 seconds, so several retries fit into the 15 seconds
    // allowed.
    return tavi::RunLoop::main().runUntil(
        [] { return client().getConnectionStatus() == ZCConnectionStatusConnected; }, 15);
  }
};

TEST_F(ZCIMClientMovedServerTest, ASignInWithTheOldServerCachedAsksTheNavigationAgainAfterTheFailedConnect) {
  signIn();
  // Signing out before the move means that no live connection breaks; the moved server is met only
  // by the next sign-in.
  client().logout();
  moveChatServer();
  const size_t naviRequests = navi_.naviRequests().size();
  const size_t connections = server_.Connections();

  std::atomic<int64_t> firstError{0};
  client().connectWithToken("token-1", nullptr, [&](int64_t code) { firstError = code; }, nullptr);
  // The first attempt is expected to fail, since it goes to the old port from the cache. Its error
  // callback marks the moment when the cached answer should have been dropped.
  ASSERT_TRUE(waitFor([&] { return firstError.load() != 0; }));
  EXPECT_EQ(cachedChatPort(), "") << "the answer naming the old server was kept";
  ASSERT_TRUE(connectedAfterRetries());
  EXPECT_GT(navi_.naviRequests().size(), naviRequests);
  // Exactly one more connection reaches the server: the failed attempt went to the old port and
  // the successful one does not repeat.
  EXPECT_EQ(server_.Connections(), connections + 1);
  EXPECT_EQ(cachedChatPort(), std::to_string(server_.Port()));
}

TEST_F(ZCIMClientMovedServerTest, AServerThatMovesWhileConnectedIsFoundAgain) {
  signIn();
  moveChatServer();
  // Stopping the server breaks the open connection, and here that loss alone has to start the
  // search for the new port; the test does not call connectWithToken again.
  ASSERT_TRUE(waitFor([&] { return client().isRetryScheduled(); }));
  ASSERT_TRUE(connectedAfterRetries());
  EXPECT_EQ(cachedChatPort(), std::to_string(server_.Port()));
}

// A status read sent before the person's mute reached the server but answered after the mute was
// acknowledged: the cache keeps the acknowledged mute, so a page opened later shows it.
TEST_F(ZCIMClientTest, ALateStatusReadLeavesTheAcknowledgedMuteInTheCache) {
  signIn();
  // Holding the answers fixes an order that is otherwise down to chance: read sent, mute sent,
  // mute acknowledged, read answered.
  commands_.HoldAnswers("qryPPush", true);
  std::atomic<int> read{-1};
  client().getConversationNotificationStatus(1, "u2", [&](int32_t s) { read = s; }, nullptr);
  // The read has to be at the server before the mute is sent; otherwise it could be answered with
  // the new state and prove nothing.
  ASSERT_TRUE(commands_.WaitForQueries("qryPPush", 1));
  client().setConversationNotificationStatus(1, "u2", true, nullptr, nullptr);
  // A cached 0 means that the mute was acknowledged and its write on the main queue has run, so
  // the late reading now meets an existing entry.
  ASSERT_TRUE(waitFor([&] { return client().cachedNotificationStatus(1, "u2") == 0; }));
  commands_.HoldAnswers("qryPPush", false);
  ASSERT_TRUE(waitFor([&] { return read.load() != -1; }));
  EXPECT_EQ(read.load(), 1) << "the reading itself is told as the server answered it";
  // The late reading's cache write is queued on the main loop. Without running it, the next check
  // would pass before the write had its chance to do harm.
  tavi::RunLoop::main().runPending();
  EXPECT_EQ(client().cachedNotificationStatus(1, "u2"), 0);
}

TEST_F(ZCIMClientTest, MuteAndQuietHours) {
  signIn();
  std::atomic<int> status{-1};
  client().setConversationNotificationStatus(1, "u2", true, [&](int32_t s) { status = s; }, nullptr);
  ASSERT_TRUE(waitFor([&] { return status.load() != -1; }));
  // Blocking is asked for with true but reported as 0, do not disturb, since the listener inverts
  // the engine's value.
  EXPECT_EQ(status.load(), 0);
  // The callback can run before the queued cache write, so the cache is awaited separately.
  ASSERT_TRUE(waitFor([&] { return client().cachedNotificationStatus(1, "u2").has_value(); }));
  // Type 3 with the same target has a key of its own and stays unknown.
  EXPECT_FALSE(client().cachedNotificationStatus(3, "u2"));
  size_t queries = commands_.Queries().size();
  int32_t cached = -1;
  client().getConversationNotificationStatus(1, "u2", [&](int32_t s) { cached = s; }, nullptr);
  EXPECT_EQ(cached, 0);  // from the cache, at once
  // An unchanged query count proves that the answer came from the cache and not from a fast
  // server.
  EXPECT_EQ(commands_.Queries().size(), queries);
  std::atomic<int> room{-1};
  client().getConversationNotificationStatus(4, "room", [&](int32_t s) { room = s; }, nullptr);
  // Read without any wait, so for conversation type 4 the answer, 1 for notify, has to be there
  // when the call returns.
  EXPECT_EQ(room.load(), 1);

  std::atomic<int> posts{0};
  auto token = tavi::NotificationCenter::defaultCenter().addObserverForName(
      "ZCLibDispatchResetNotificationQuietStatusNotification", nullptr, [&](const tavi::Notification&) { ++posts; });
  std::atomic<bool> set{false};
  client().setConversationNotificationQuietHours("22:00:00", 1439, [&] { set = true; }, nullptr);
  ASSERT_TRUE(waitFor([&] { return set.load(); }));
  // The count can be checked as soon as the callback has run, because the notification is posted
  // before it.
  EXPECT_EQ(posts.load(), 1);
  ASSERT_EQ(commands_.QueriesOf("addUnpush").size(), 1u);
  int32_t refused = 0;
  // 1439 minutes is accepted above, and 1440, a full day, is refused with 33003 before the call
  // returns.
  client().setNotificationQuietHours("22:00:00", 1440, nullptr, [&](int32_t code) { refused = code; });
  EXPECT_EQ(refused, 33003);
  std::atomic<bool> read{false};
  std::optional<std::string> start;
  int32_t span = -1;
  client().getNotificationQuietHours(
      [&](const std::optional<std::string>& s, int32_t m) {
        start = s;
        span = m;
        read = true;
      },
      nullptr);
  ASSERT_TRUE(waitFor([&] { return read.load(); }));
  EXPECT_EQ(start, "");
  EXPECT_EQ(span, 0);
  // The observer refers to the local counter, so it must be removed before the test ends.
  tavi::NotificationCenter::defaultCenter().removeObserver(token);
}

TEST_F(ZCIMClientTest, ChatRoomsGroupsAndDiscussions) {
  signIn();
  std::atomic<bool> joined{false};
  client().joinChatRoom("room-1", 80, [&] { joined = true; }, nullptr);
  // The callback and the room list are awaited together, as one may be updated before the other.
  ASSERT_TRUE(waitFor([&] { return joined.load() && client().chatRoomList().count("room-1") == 1; }));
  EXPECT_TRUE(client().isChatRoomHeartbeatRunning());
  std::atomic<bool> quit{false};
  client().quitChatRoom("room-1", [&] { quit = true; }, nullptr);
  ASSERT_TRUE(waitFor([&] { return quit.load() && client().chatRoomList().empty(); }));
  // The heartbeat belongs to the rooms joined: it runs after the first join and stops when the
  // last room is left.
  EXPECT_FALSE(client().isChatRoomHeartbeatRunning());

  int32_t code = 0;
  client().getChatRoomInfo("room-1", 10, 3, nullptr, [&](int32_t c) { code = c; });
  EXPECT_EQ(code, 33003);

  bool synced = false;
  client().syncGroups({}, [&] { synced = true; }, nullptr);
  // An empty list of groups succeeds at once. A group without an id is refused with 33003 further
  // down.
  EXPECT_TRUE(synced);
  int32_t refused = 0;
  client().syncGroups({ZCGroup(std::nullopt, std::string("no id"), std::nullopt)}, nullptr,
                      [&](int32_t c) { refused = c; });
  EXPECT_EQ(refused, 33003);
  bool called = false;
  client().createDiscussion("d", {}, [&](const std::shared_ptr<ZCDiscussion>&) { called = true; },
                            [&](int32_t) { called = true; });
  // With no members neither callback runs, so a caller cannot count on hearing back from such a
  // call.
  EXPECT_FALSE(called);
}

TEST_F(ZCIMClientTest, StoreOperationsWithCallbacksAndTheirRefusals) {
  signIn();
  client().insertIncomingMessage(1, "u7", "u7", 0, ZCTextMessage::messageWithContent("x"), 1700000000000);
  int errors = 0;
  int32_t code = 0;
  // Counting the calls as well as keeping the code shows that the error is reported exactly once.
  client().deleteMessages(1, "", nullptr, [&](int32_t c) { code = c, ++errors; });
  EXPECT_EQ(errors, 1);
  EXPECT_EQ(code, 33003);

  std::atomic<int> posted{0};
  auto token = tavi::NotificationCenter::defaultCenter().addObserverForName(
      "KNotificationclearTheConversationMessages", nullptr, [&](const tavi::Notification& note) {
        EXPECT_EQ(note.userInfo().value("targetId", std::string()), "u7");
        ++posted;
      });
  std::atomic<bool> cleared{false};
  client().deleteMessages(1, "u7", [&] { cleared = true; }, nullptr);
  ASSERT_TRUE(waitFor([&] { return cleared.load(); }));
  // The count is already 1 when the success callback has been seen, so the notification has to be
  // posted before that callback.
  EXPECT_EQ(posted.load(), 1);
  EXPECT_EQ(client().getMessageCount(1, "u7"), 0);
  tavi::NotificationCenter::defaultCenter().removeObserver(token);

  EXPECT_TRUE(client().getUnreadMentionedMessages(1, "u7").empty());
  EXPECT_FALSE(client().getConversationMessageReceiptStatus(3));
  // Clearing a chat room's unread status reports success although no chat room was joined in this
  // test.
  EXPECT_TRUE(client().clearMessagesUnreadStatus(4, "room", 0));

  // The navigation answer keeps no server history: refused before the engine is asked.
  int32_t history = 0;
  client().getRemoteHistoryMessages(1, "u7", 0, 10, nullptr, [&](int32_t c) { history = c; });
  EXPECT_EQ(history, 33007);
  bool called = false;
  client().getUserInfo("", [&](const std::shared_ptr<ZCUserInfo>&) { called = true; }, [&](int32_t) { called = true; });
  EXPECT_FALSE(called);
}

TEST_F(ZCIMClientTest, ABatchArrivesInOrderCountingOnlyOrdinaryMessagesStillToCome) {
  for (int i = 0; i < 3; ++i) {
    // The messages are put in the inbox before the sign-in, so the client fetches all five
    // together instead of getting them pushed singly.
    commands_.AddInboxMessage(
        Message("u2", 1, R"({"content":"m)" + std::to_string(i) + R"("})", 1700000001000 + i, 0, "b-" + std::to_string(i)));
  }
  commands_.AddInboxMessage(Message("u2", 1, "{}", 1700000001010, 0, "s-1", "ZC:TypSts"));
  commands_.AddInboxMessage(Message("u2", 1, "{}", 1700000001011, 0, "s-2", "ZC:TypSts"));
  signIn();
  ASSERT_TRUE(waitFor([&] { return delegate_->receivedCount() >= 3; }));
  client().drainQueues();
  ASSERT_EQ(delegate_->receivedCount(), 3u);
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(std::dynamic_pointer_cast<ZCTextMessage>(delegate_->received[i]->content)->content,
              "m" + std::to_string(i));
  }
  // Five messages are waiting, but the two typing statuses are not counted: the first text reports
  // 2 left and not 4, and the last one reports 0.
  EXPECT_EQ(delegate_->lefts, (std::vector<int32_t>{2, 1, 0}));
  EXPECT_EQ(client().getUnreadCount(1, "u2"), 3);
}

TEST_F(ZCIMClientTest, TheBackgroundLimitDisconnectsAndTheForegroundReconnects) {
  signIn();
  size_t connections = server_.Connections();
  client().handleAppSuspend();
  // One second past the 120-second background limit.
  tavi::RunLoop::main().runFor(121);
  EXPECT_TRUE(client().isSuspended());
  EXPECT_EQ(client().getConnectionStatus(), ZCConnectionStatusUnconnected);
  client().handleAppResume();
  // Moves the clock past the short delay before the reconnection starts; the connection itself is
  // then awaited.
  tavi::RunLoop::main().runFor(0.2);
  ASSERT_TRUE(waitFor([&] { return client().getConnectionStatus() == ZCConnectionStatusConnected; }));
  EXPECT_GT(server_.Connections(), connections);
}

TEST_F(ZCIMClientTest, WhatGoesOnTheWire) {
  signIn();
  // Reads all the frames anew on each call, so the list is cumulative: one body after the first
  // send, two after the second. Only frames of type 3 carry a publication.
  auto published = [&]() {
    std::vector<zcproto::UpStreamMessage> bodies;
    for (const auto& frame : server_.Frames()) {
      if (frame.type != 3) continue;
      zcproto::UpStreamMessage body;
      if (body.ParseFromArray(frame.payload.data(), static_cast<int>(frame.payload.size()))) bodies.push_back(body);
    }
    return bodies;
  };

  // A file's local path stays on the device.
  auto file = ZCFileMessage::messageWithFile(std::string("/tmp/report.pdf"));
  Outcome fileSent;
  client().sendMessage(1, "u2", file, std::nullopt, std::nullopt, succeed(fileSent), fail(fileSent));
  ASSERT_TRUE(waitFor([&] { return fileSent.done.load(); }));
  auto bodies = published();
  ASSERT_EQ(bodies.size(), 1u);
  EXPECT_EQ(bodies[0].classname(), "ZC:FileMsg");
  EXPECT_EQ(bodies[0].content().find("localPath"), std::string::npos);
  EXPECT_TRUE(file->localPath());  // kept on the object (moved under the home, as the file is gone)
  // A push text given as nullopt leaves the field out altogether, while the directional send below
  // sets it.
  EXPECT_FALSE(bodies[0].has_pushtext());

  // A directional send carries all 300 members in list order; 301 are refused before the engine.
  std::vector<std::string> members;
  for (int i = 0; i < 300; ++i) members.push_back("member-" + std::to_string(i));
  Outcome directed;
  client().sendDirectionalMessage(3, "g1", members, ZCTextMessage::messageWithContent("hi"), std::string("push"),
                                  std::nullopt, succeed(directed), fail(directed));
  ASSERT_TRUE(waitFor([&] { return directed.done.load(); }));
  bodies = published();
  ASSERT_EQ(bodies.size(), 2u);
  ASSERT_EQ(bodies[1].users_size(), 300);
  // Comparing each position, and not just the count, proves that the order survived.
  for (int i = 0; i < 300; ++i) EXPECT_EQ(bodies[1].users(i), members[static_cast<size_t>(i)]);
  EXPECT_EQ(bodies[1].pushtext(), "push");
  // This takes the list to 301 entries, one above the limit.
  members.push_back("one-too-many");
  Outcome refused;
  auto message = client().sendDirectionalMessage(3, "g1", members, ZCTextMessage::messageWithContent("hi"),
                                                 std::nullopt, std::nullopt, succeed(refused), fail(refused));
  // Read without a wait: the refusal has to come before sendDirectionalMessage returns. The
  // message still comes back, marked as failed.
  EXPECT_EQ(refused.code, 33003);
  EXPECT_EQ(message->sentStatus, SentStatus_FAILED);
  EXPECT_EQ(published().size(), 2u);
}

TEST_F(ZCIMClientTest, ServerHistoryWhenTheNavigationAnswerKeepsIt) {
  // Has to be set before the sign-in, as that is when the navigation answer with the history
  // switch is fetched.
  navi_.setExtraElements("<historyMsg>true</historyMsg>\n");
  commands_.AddHistoryMessage("u2", Message("u2", 1, R"({"content":"old"})", 1699999990000, 0, "h-1"));
  commands_.AddHistoryMessage("u2", Message("u2", 1, R"({"content":"older"})", 1699999980000, 0, "h-2"));
  signIn();
  ASSERT_TRUE(ZCNaviDataManager::sharedInstance().getNaviData()->isHistoryMessageStoreEnabled);
  std::atomic<bool> done{false};
  std::vector<std::shared_ptr<ZCMessage>> history;
  client().getRemoteHistoryMessages(
      1, "u2", 1700000000000, 10,
      [&](const std::vector<std::shared_ptr<ZCMessage>>& messages) {
        history = messages;
        done = true;
      },
      [&](int32_t) { done = true; });
  ASSERT_TRUE(waitFor([&] { return done.load(); }));
  // Both messages are older than the given time of 1700000000000, and the newer of them comes
  // first.
  ASSERT_EQ(history.size(), 2u);
  EXPECT_EQ(std::dynamic_pointer_cast<ZCTextMessage>(history[0]->content)->content, "old");
  EXPECT_EQ(history[0]->messageUId, "h-1");
  EXPECT_FALSE(history[0]->extra);
}

TEST_F(ZCIMClientTest, DiscussionNamesAreCutAndTheCompanionHearsOfIt) {
  signIn();
  class Watch : public ZCWatchKitStatusDelegate {
   public:
    void notifyWatchKitCreateDiscussion(const std::string& n, const std::vector<std::string>& ids) override {
      name = n;
      count = ids.size();
    }
    void notifyWatchKitQuitDiscussion(const std::string& id) override { quit = id; }
    std::string name, quit;
    size_t count = 0;
  };
  auto watch = std::make_shared<Watch>();
  client().setWatchKitStatusDelegate(watch);
  std::string longName;
  // 45 characters of 3 bytes make 135 bytes. Cutting to 40 characters leaves 120, while a cut by
  // bytes could split a character.
  for (int i = 0; i < 45; ++i) longName += "讨";
  client().createDiscussion(longName, {"u2", "u3"}, nullptr, nullptr);
  // Read directly after the call, so the companion is told before the server has answered, and
  // with the shortened name.
  EXPECT_EQ(watch->name.size(), 40u * 3);  // 40 characters of 3 UTF-8 bytes each
  EXPECT_EQ(watch->count, 2u);
  ASSERT_TRUE(commands_.WaitForQueries("crDiz", 1));
  client().quitDiscussion("d1", nullptr, nullptr);
  EXPECT_EQ(watch->quit, "d1");
  // The client outlives this test, so the companion delegate is taken away again.
  client().setWatchKitStatusDelegate(nullptr);
}

TEST_F(ZCIMClientTest, ADiscussionNoticeRefreshesTheDiscussionFromTheServerAndChangesTheStoredOneItself) {
  signIn();
  zcproto::ChannelInfoO discussion;
  discussion.set_channelid("d9");
  discussion.set_channelname("New name");  // the server answers after the rename it announces
  discussion.set_type(2);
  discussion.set_adminuserid("u2");
  discussion.set_openstatus(1);
  for (const char* member : {"u2", "user-1", "u3"}) discussion.add_firsttenuserids(member);
  commands_.AddDiscussion(discussion);

  std::mutex mutex;
  std::vector<ZCDiscussion> reloads;
  auto token = tavi::NotificationCenter::defaultCenter().addObserverForName(
      "kZCNeedReloadDiscussionListNotification", nullptr, [&](const tavi::Notification& note) {
        std::lock_guard<std::mutex> lock(mutex);
        // The pointer form of any_cast gives null for another type instead of throwing, and the
        // second test rejects an empty shared_ptr.
        if (auto* d = std::any_cast<std::shared_ptr<ZCDiscussion>>(&note.object()); d != nullptr && *d) {
          // A copy is kept, so the checks below see the discussion as it was announced even if the
          // object changes later.
          reloads.push_back(**d);
        }
      });
  // "u2" renamed the discussion: the notice arrives in the discussion's conversation.
  auto notice = Message("u2", 2, R"({"type":3,"operator":"u2","extension":"New name"})", 1700000003000, 0, "dn-1",
                        "ZC:DizNtf");
  // The sender is "u2", but the group id decides the conversation: the message arrives under
  // target "d9" with type 2.
  notice.set_groupid("d9");
  commands_.PushMessage(notice, 1);
  ASSERT_TRUE(waitFor([&] {
    std::lock_guard<std::mutex> lock(mutex);
    return !reloads.empty();
  }));
  ASSERT_TRUE(waitFor([&] { return delegate_->receivedCount() == 1; }));
  client().drainQueues();
  tavi::NotificationCenter::defaultCenter().removeObserver(token);

  const auto asked = commands_.QueriesOf("dizInf");
  // One notice leads to exactly one request to the server.
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_EQ(asked[0].target, "d9");
  {
    std::lock_guard<std::mutex> lock(mutex);
    ASSERT_EQ(reloads.size(), 1u);
    EXPECT_EQ(reloads[0].discussionId, "d9");
    EXPECT_EQ(reloads[0].discussionName, "New name");
    EXPECT_EQ(reloads[0].creatorId, "u2");
    EXPECT_EQ(reloads[0].memberIdList, (std::vector<std::string>{"u2", "user-1", "u3"}));
    EXPECT_EQ(reloads[0].inviteStatus, 1);
  }
  // Read from the engine's own store, to show that the change was saved and not only announced in
  // the notification.
  ZephCloud::DiscussionRecord stored;
  ASSERT_TRUE(zc_engine_get_stored_discussion("d9", &stored));
  EXPECT_EQ(stored.name, "New name");
  EXPECT_EQ(stored.adminId, "u2");
  auto received = delegate_->received[0];
  EXPECT_EQ(received->targetId, "d9");
  EXPECT_EQ(received->conversationType, 2);

  // While the server does not answer, the notice still changes the stored discussion: "u2" removed "u3".
  commands_.SetSilent("dizInf", true);
  auto removal = Message("u2", 2, R"({"type":4,"operator":"u2","extension":"u3"})", 1700000004000, 0, "dn-2",
                         "ZC:DizNtf");
  removal.set_groupid("d9");
  commands_.PushMessage(removal, 1);
  // The count is cumulative: the first notice made one request and this removal makes the second,
  // which stays unanswered.
  ASSERT_TRUE(commands_.WaitForQueries("dizInf", 2));
  ASSERT_TRUE(waitFor([&] { return delegate_->receivedCount() == 2; }));
  client().drainQueues();
  ASSERT_TRUE(zc_engine_get_stored_discussion("d9", &stored));
  // The members are stored joined by newlines. "u3" is gone although the server said nothing, so
  // the change came from the notice itself.
  EXPECT_EQ(stored.memberIds, "u2\nuser-1");
  std::lock_guard<std::mutex> lock(mutex);
  // Still one reload: the second notice got no server answer, and changing the stored record alone
  // posts none.
  EXPECT_EQ(reloads.size(), 1u);
}

TEST_F(ZCIMClientTest, UserInfoComesFromTheServerAndAnUnknownUserIsAnError) {
  signIn();
  zcproto::UserInfo user;
  user.set_userid("u5");
  user.set_username("小王");
  user.set_userportrait("https://example.invalid/u5.png");
  commands_.AddUser(user);
  // Only the user added above is known. The name "nobody" further down therefore meets this
  // status.
  commands_.SetStatus("userInf", 404);  // every other user

  std::atomic<bool> done{false};
  std::shared_ptr<ZCUserInfo> info;
  client().getUserInfo(
      "u5", [&](const std::shared_ptr<ZCUserInfo>& i) { info = i, done = true; }, [&](int32_t) { done = true; });
  ASSERT_TRUE(waitFor([&] { return done.load(); }));
  ASSERT_TRUE(info);
  EXPECT_EQ(info->userId, "u5");
  EXPECT_EQ(info->name(), "小王");
  EXPECT_EQ(info->portraitUri, "https://example.invalid/u5.png");
  ASSERT_EQ(commands_.QueriesOf("userInf").size(), 1u);
  EXPECT_EQ(commands_.QueriesOf("userInf")[0].target, "u5");

  std::atomic<int32_t> code{0};
  // The success callback writes -1, so a wrong success also ends the wait and then fails the
  // comparison with 404.
  client().getUserInfo(
      "nobody", [&](const std::shared_ptr<ZCUserInfo>&) { code = -1; }, [&](int32_t c) { code = c; });
  ASSERT_TRUE(waitFor([&] { return code.load() != 0; }));
  EXPECT_EQ(code.load(), 404);
}

TEST_F(ZCIMClientTest, AContentThatIsNoMediaIsRefusedByTheMediaSendBeforeItIsStored) {
  signIn();
  int errors = 0;
  int32_t code = 0;
  int64_t id = -1;
  auto message = client().sendMediaMessage(
      1, "u9", ZCTextMessage::messageWithContent("not a picture"), std::nullopt, std::nullopt, nullptr,
      [&](int64_t) { ++errors; }, [&](int32_t c, int64_t i) { code = c, id = i, ++errors; });
  EXPECT_FALSE(message);
  // The success callback raises the same counter, so together with the code below a count of 1
  // shows that only the error callback ran.
  EXPECT_EQ(errors, 1);
  EXPECT_EQ(code, 33003);
  // An id of 0 tells the caller that no stored message belongs to this error.
  EXPECT_EQ(id, 0);
  // Stored, it would have stayed "sending" for good.
  EXPECT_EQ(client().getMessageCount(1, "u9"), 0);
}

}  // namespace zc_im_client_test
