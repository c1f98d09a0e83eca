#include "chat/engine/notices.h"

#include <gtest/gtest.h>

#include <map>
#include <set>

#include "chat/engine/engine_testing.h"
#include "chat/engine/store_testing.h"

namespace ZephCloud {
namespace {

using engine_testing::EngineTest;
using engine_testing::Eventually;
using engine_testing::Message;
using engine_testing::Recorder;

class NoticesTest : public EngineTest {
 protected:
  std::vector<std::string> Deliveries() {
    std::vector<std::string> out;
    for (const std::string& event : messages_.Events()) {
      if (event.rfind("received", 0) == 0) out.push_back(event);
    }
    return out;
  }
  bool WaitForDeliveries(size_t n) { return Eventually([&] { return Deliveries().size() >= n; }); }
  size_t Pulls() { return commands_.QueriesOf("pullMsg").size(); }
  int64_t PullSyncTime(size_t index) {
    zcproto::SyncRequestMsg request;
    const auto pulls = commands_.QueriesOf("pullMsg");
    request.ParseFromArray(pulls[index].payload.data(), static_cast<int>(pulls[index].payload.size()));
    return request.synctime();
  }
};

TEST_F(NoticesTest, PushedMessageIsStoredAndDeliveredOnceAndMovesTheSyncTime) {
  Connect();
  commands_.PushMessage(Message("u2", 1, "{\"n\":1}", 1700000001000, 1, "m-1"), 1);
  commands_.PushMessage(Message("u2", 1, "{\"n\":1}", 1700000001000, 1, "m-1"), 1);  // the server repeats it
  // Quality of service 0: delivered, but the sync time stays.
  commands_.PushMessage(Message("u2", 1, "{\"n\":2}", 1700000002000, 1, "m-2"), 0);
  ASSERT_TRUE(WaitForDeliveries(2));
  ASSERT_TRUE(Eventually([&] { return messages_.Received().size() == 2; }));
  const auto received = messages_.Received();
  EXPECT_EQ(received[0].messageUId, "m-1");
  EXPECT_EQ(received[1].messageUId, "m-2");
  EXPECT_TRUE(received[0].isReceived);
  EXPECT_EQ(received[0].targetId, "u2");
  EXPECT_EQ(received[0].readStatus, 0);
  EXPECT_GT(received[0].messageId, 0);
  EXPECT_EQ(Deliveries()[0], "received u2 left=0 offline=0 more=0 signals=0");
  EXPECT_EQ(zc_engine_get_message_count("u2", 1), 2);
  EXPECT_EQ(zc_engine_get_unread_count("u2", 1), 2);
  EXPECT_EQ(SyncTime(), 1700000001000);

  // A late push of an older message never moves the sync time back.
  commands_.PushMessage(Message("u2", 1, "{\"n\":3}", 1700000000500, 1, "m-3"), 1);
  ASSERT_TRUE(WaitForDeliveries(3));
  EXPECT_EQ(SyncTime(), 1700000001000);
}

// The user's store opens at the connect acknowledgement: a push that comes before it waits for it, so
// that it is stored and the connect pull, which brings it again, does not deliver it a second time.
TEST_F(NoticesTest, PushBeforeTheConnectAcknowledgementReachesTheAppOnceAndStored) {
  const zcproto::DownStreamMessage early = Message("u2", 1, "{\"n\":1}", 5000, 1, "m-1");
  commands_.AddInboxMessage(early);
  chatpeer::Behaviour behaviour;
  behaviour.answerConnect = false;
  server_.SetBehaviour(behaviour);
  zc_engine_connect("token-1", "127.0.0.1", server_.Port(), &connect_, false, true);
  ASSERT_TRUE(server_.WaitForFrames(1, 1));  // the connect
  ASSERT_TRUE(commands_.PushMessage(early, 1));
  ASSERT_TRUE(server_.SendConnAck(0, std::string("user-1")));
  ASSERT_TRUE(connect_.WaitFor(1));
  EXPECT_EQ(connect_.Events().front(), "connect 0 user-1");
  ASSERT_TRUE(commands_.WaitForQueries("pullMsg", 1));
  ASSERT_TRUE(Eventually([] { return !Pulling(); }));
  commands_.PushMessage(Message("u3", 1, "{}", 6000, 0, "marker"), 0);  // everything before it is handled
  ASSERT_TRUE(Eventually([&] { return messages_.Received().size() >= 2; }));

  const auto received = messages_.Received();
  ASSERT_EQ(received.size(), 2u);
  EXPECT_EQ(received[0].messageUId, "m-1");
  EXPECT_GT(received[0].messageId, 0);
  EXPECT_EQ(received[1].messageUId, "marker");
  EXPECT_EQ(zc_engine_get_message_count("u2", 1), 1);
  // Acknowledged once it was handled, like any other push.
  EXPECT_TRUE(server_.WaitForFrames(4, 1));
}

// The connect result, pushed messages, notices and the pulls they start are all handled on one
// thread, the engine's (the pull state checks every call against it), and every listener is called
// there, never on the test's thread.
TEST_F(NoticesTest, ServerTrafficAndListenersShareTheEngineThread) {
  commands_.AddInboxMessage(Message("u2", 1, "{}", 5000, 0, "m-1"));
  Connect();
  commands_.PushMessage(Message("u2", 1, "{}", 5500, 1, "m-2"), 1);
  commands_.AddInboxMessage(Message("u2", 1, "{}", 6000, 0, "m-3"));
  commands_.Notify(1, 6000);
  ASSERT_TRUE(WaitForDeliveries(3));
  const std::thread::id engine = context().OnEngine([] { return std::this_thread::get_id(); });
  EXPECT_NE(engine, std::this_thread::get_id());
  EXPECT_EQ(messages_.Threads(), std::set<std::thread::id>{engine});
  EXPECT_EQ(connect_.Threads(), std::set<std::thread::id>{engine});
}

TEST_F(NoticesTest, NoticeStartsAPullOnlyWhenNewerThanTheSyncTime) {
  commands_.AddInboxMessage(Message("u2", 1, "{}", 5000, 0, "m-1"));
  Connect();
  ASSERT_EQ(SyncTime(), 5000);
  ASSERT_EQ(Pulls(), 1u);
  commands_.Notify(1, 5000);  // nothing new
  commands_.AddInboxMessage(Message("u2", 1, "{}", 6000, 0, "m-2"));
  commands_.Notify(1, 6000);
  ASSERT_TRUE(commands_.WaitForQueries("pullMsg", 2));
  ASSERT_TRUE(WaitForDeliveries(2));
  EXPECT_EQ(Pulls(), 2u);
  EXPECT_EQ(PullSyncTime(1), 5000);
  EXPECT_EQ(Deliveries()[0], "received u2 left=0 offline=1 more=0 signals=0");
  EXPECT_EQ(Deliveries()[1], "received u2 left=0 offline=0 more=0 signals=0");
  EXPECT_TRUE(Eventually([&] { return SyncTime() == 6000; }));
}

TEST_F(NoticesTest, FullBatchSaysMoreEvenWithDuplicatesAndCountsDown) {
  for (int i = 0; i < 200; ++i) {
    // The last two entries are the same message: the store keeps one.
    const std::string uid = "m-" + std::to_string(i < 199 ? i : 198);
    commands_.AddInboxMessage(Message("u2", 1, "{}", 1000 + i, 0, uid));
  }
  Connect();
  ASSERT_TRUE(WaitForDeliveries(199));
  const auto deliveries = Deliveries();
  ASSERT_EQ(deliveries.size(), 199u);
  EXPECT_EQ(deliveries.front(), "received u2 left=198 offline=1 more=1 signals=0");
  EXPECT_EQ(deliveries.back(), "received u2 left=0 offline=1 more=1 signals=0");
  EXPECT_EQ(SyncTime(), 1199);
}

TEST_F(NoticesTest, BatchOfOneFewerThanFullSaysNoMore) {
  for (int i = 0; i < 199; ++i) commands_.AddInboxMessage(Message("u2", 1, "{}", 1000 + i, 0, "m-" + std::to_string(i)));
  Connect();
  ASSERT_TRUE(WaitForDeliveries(199));
  EXPECT_EQ(Deliveries().front(), "received u2 left=198 offline=1 more=0 signals=0");
}

TEST_F(NoticesTest, SignalMessagesAreCountedAmongThoseStillToCome) {
  char names[kIdEntrySize] = "ZC:TypSts";
  zc_engine_register_signal_messages(names, 1);
  const char* kinds[] = {"ZC:TypSts", "ZC:TxtMsg", "ZC:TypSts", "ZC:TxtMsg", "ZC:TypSts"};
  for (int i = 0; i < 5; ++i) {
    commands_.AddInboxMessage(Message("u2", 1, "{}", 1000 + i, 16, "m-" + std::to_string(i), kinds[i]));
  }
  Connect();
  ASSERT_TRUE(WaitForDeliveries(5));
  EXPECT_EQ(Deliveries(), (std::vector<std::string>{
                              "received u2 left=4 offline=1 more=0 signals=2",
                              "received u2 left=3 offline=1 more=0 signals=2",
                              "received u2 left=2 offline=1 more=0 signals=1",
                              "received u2 left=1 offline=1 more=0 signals=1",
                              "received u2 left=0 offline=1 more=0 signals=0",
                          }));
}

TEST_F(NoticesTest, NoticesDuringAPullStartExactlyOneMorePullWhenTheyAreNewer) {
  Connect();
  commands_.AddInboxMessage(Message("u2", 1, "{}", 2000, 0, "m-1"));
  // The pull started by the first notice stays unanswered until three more notices are in.
  commands_.HoldAnswers("pullMsg", true);
  commands_.Notify(1, 2000);
  commands_.Notify(1, 3000);
  commands_.Notify(1, 4000);
  commands_.Notify(1, 5000);
  commands_.PushMessage(Message("u3", 1, "{}", 1500, 0, "marker"), 0);  // behind the notices
  ASSERT_TRUE(WaitForDeliveries(1));
  EXPECT_TRUE(context().OnEngine([] { return context().Pulls().HasPendingNotice(); }));
  commands_.LimitAnswers("pullMsg", 1);
  commands_.HoldAnswers("pullMsg", false);
  ASSERT_TRUE(commands_.WaitForQueries("pullMsg", 3));
  EXPECT_EQ(PullSyncTime(2), 2000);  // the second pull starts from what the first one stored
  // The newest notice is what that pull is for.
  EXPECT_FALSE(context().OnEngine([] { return context().Pulls().HasPendingNotice(); }));
  EXPECT_EQ(Pulls(), 3u);
}

TEST_F(NoticesTest, BacklogOfSeveralBatchesArrivesOnceInOrderThroughPushesAndADrop) {
  // 650 waiting messages in four conversations; the two pushed during the catch-up are in a fifth,
  // one of them a command that is not stored.
  std::set<std::string> waiting;
  for (int i = 0; i < 650; ++i) {
    const std::string uid = "m-" + std::to_string(i);
    commands_.AddInboxMessage(Message("u" + std::to_string(i % 4), 1, "{}", 1000 + i, 0, uid));
    waiting.insert(uid);
  }
  const auto command = Message("u9", 1, "{}", 1300, 1, "cmd-1", "Test:Cmd");
  const auto pushed = Message("u9", 1, "{}", 5000, 1, "p-1");
  commands_.AddInboxMessage(command);
  commands_.AddInboxMessage(pushed);
  waiting.insert("cmd-1");
  waiting.insert("p-1");

  // The first batch is answered; the pull for the next one hangs until the connection drops.
  commands_.LimitAnswers("pullMsg", 1);
  Recorder first;
  zc_engine_connect("token-1", "127.0.0.1", server_.Port(), &first, false, true);
  EXPECT_EQ(Answer(first), "connect 0 user-1");
  ASSERT_TRUE(commands_.WaitForQueries("pullMsg", 2));
  ASSERT_TRUE(WaitForDeliveries(200));

  // Pushed meanwhile (the server pushes what it also keeps): delivered at once, but the sync time
  // must not jump past the 451 messages not handed over yet.
  commands_.PushMessage(command, 1);
  commands_.PushMessage(pushed, 1);
  ASSERT_TRUE(WaitForDeliveries(202));
  EXPECT_EQ(SyncTime(), 1199);

  server_.DropConnection();
  WaitForThreads([] { return CChannel::LiveThreads() == 0; });
  ASSERT_EQ(CChannel::LiveThreads(), 0);
  commands_.LimitAnswers("pullMsg", 100);
  Recorder second;
  zc_engine_connect("token-1", "127.0.0.1", server_.Port(), &second, false, true);
  EXPECT_EQ(Answer(second), "connect 0 user-1");
  ASSERT_TRUE(WaitForDeliveries(652));
  ASSERT_TRUE(Eventually([] { return !Pulling(); }));

  std::map<std::string, int64_t> lastTime;
  std::map<std::string, int> seen;
  for (const MessageRecord& record : messages_.Received()) {
    ++seen[record.messageUId];
    EXPECT_GT(record.sentTime, lastTime[record.targetId]) << record.messageUId;
    lastTime[record.targetId] = record.sentTime;
  }
  EXPECT_EQ(seen.size(), waiting.size());
  for (const auto& [uid, times] : seen) EXPECT_EQ(times, 1) << uid;
  int stored = 0;
  for (const char* target : {"u0", "u1", "u2", "u3", "u9"}) stored += zc_engine_get_message_count(target, 1);
  EXPECT_EQ(stored, 651);
  EXPECT_EQ(SyncTime(), 5000);

  // Only the first pull of each connection is the offline one.
  std::vector<int> offline;
  for (const auto& query : commands_.QueriesOf("pullMsg")) {
    zcproto::SyncRequestMsg request;
    request.ParseFromArray(query.payload.data(), static_cast<int>(query.payload.size()));
    offline.push_back(request.ispull());
  }
  EXPECT_EQ(offline, (std::vector<int>{1, 0, 1, 0, 0}));
}

TEST_F(NoticesTest, PushTheStoreRefusesIsNotDeliveredNorPassedByTheSyncTimeAndComesWithTheNextPull) {
  Connect();
  {
    store_testing::RawDb db(CStorage::Instance().Path());
    ASSERT_TRUE(db.Exec("CREATE TRIGGER refuse BEFORE INSERT ON ZCT_MESSAGE WHEN NEW.extra_column5='m-bad' "
                        "BEGIN SELECT RAISE(ABORT,'refused'); END"));
  }
  const auto refused = Message("u2", 1, "{}", 5000, 1, "m-bad");
  commands_.AddInboxMessage(refused);
  commands_.PushMessage(refused, 1);
  commands_.PushMessage(Message("u3", 1, "{}", 4000, 0, "marker"), 0);
  ASSERT_TRUE(WaitForDeliveries(1));
  EXPECT_EQ(messages_.Received()[0].messageUId, "marker");
  EXPECT_EQ(SyncTime(), 0);

  {
    store_testing::RawDb db(CStorage::Instance().Path());
    ASSERT_TRUE(db.Exec("DROP TRIGGER refuse"));
  }
  commands_.Notify(1, 5000);
  ASSERT_TRUE(WaitForDeliveries(2));
  EXPECT_EQ(messages_.Received()[1].messageUId, "m-bad");
  EXPECT_TRUE(Eventually([&] { return SyncTime() == 5000; }));
}

TEST_F(NoticesTest, APullWhoseSyncTimeCannotBeReadIsNotSentFromZeroButRetried) {
  commands_.AddInboxMessage(Message("u2", 1, "{}", 5000, 0, "m-1"));
  Connect();
  ASSERT_EQ(SyncTime(), 5000);
  ASSERT_TRUE(CStorage::Instance().Exec("ALTER TABLE ZCT_SYNC RENAME COLUMN sync_time TO hidden"));
  commands_.AddInboxMessage(Message("u2", 1, "{}", 6000, 0, "m-2"));
  commands_.Notify(1, 6000);
  // Handled in order: once the marker is delivered, the notice's pull has failed inside its send.
  commands_.PushMessage(Message("u3", 1, "{}", 4000, 0, "marker"), 0);
  ASSERT_TRUE(WaitForDeliveries(2));
  EXPECT_FALSE(Pulling());
  EXPECT_EQ(Pulls(), 1u);  // a pull from 0 would fetch the whole history again

  ASSERT_TRUE(CStorage::Instance().Exec("ALTER TABLE ZCT_SYNC RENAME COLUMN hidden TO sync_time"));
  for (int i = 0; i < 3 && Pulls() < 2; ++i) tavi::RunLoop::main().runFor(1.0);  // the timer's retry
  ASSERT_TRUE(commands_.WaitForQueries("pullMsg", 2));
  EXPECT_EQ(PullSyncTime(1), 5000);
  ASSERT_TRUE(WaitForDeliveries(3));
  EXPECT_EQ(messages_.Received()[2].messageUId, "m-2");
}

TEST_F(NoticesTest, APublicServiceMessageIsStoredUnlessItsAccountIsKnownToBeGone) {
  Connect();
  CClientContext::Instance().SetPublicServiceAccountsReady(true);
  commands_.PushMessage(Message("mp-1", 8, "{}", 5000, 0, "p-1"), 0);  // no such account
  ASSERT_TRUE(WaitForDeliveries(1));
  EXPECT_EQ(messages_.Received()[0].messageId, 0);

  // The account table cannot be read: the message is kept rather than taken for one of a gone account.
  ASSERT_TRUE(CStorage::Instance().Exec("ALTER TABLE ZCT_USER RENAME COLUMN user_id TO hidden"));
  commands_.PushMessage(Message("mp-1", 8, "{}", 6000, 0, "p-2"), 0);
  ASSERT_TRUE(WaitForDeliveries(2));
  EXPECT_GT(messages_.Received()[1].messageId, 0);
  ASSERT_TRUE(CStorage::Instance().Exec("ALTER TABLE ZCT_USER RENAME COLUMN hidden TO user_id"));
}

TEST_F(NoticesTest, RelayFromAnotherDeviceIsASentMessageDeliveredAtOnceOrAfterItsConfirmation) {
  Connect();
  zcproto::UpStreamMessage up;
  up.set_classname("ZC:TxtMsg");
  up.set_content("{\"r\":1}");
  commands_.Relay("pgMsgP", "g1", up, 0, false);
  ASSERT_TRUE(WaitForDeliveries(1));
  MessageRecord first = messages_.Received()[0];
  EXPECT_EQ(first.conversationType, 3);
  EXPECT_FALSE(first.isReceived);
  EXPECT_EQ(first.senderUserId, "user-1");
  EXPECT_EQ(first.readStatus, 1);
  EXPECT_GT(first.messageId, 0);

  up.set_content("{\"r\":2}");
  commands_.Relay("MsgP", "u2", up, 9, true);
  commands_.Relay("xx", "u2", up, 0, false);  // not a message topic: dropped
  commands_.PushMessage(Message("u3", 1, "{}", 1700000000500, 0, "m-9"), 0);  // a marker behind them
  ASSERT_TRUE(WaitForDeliveries(2));
  EXPECT_EQ(messages_.Received()[1].targetId, "u3");  // the relay waits for its confirmation

  commands_.ConfirmRelay(9, "uid-9");
  ASSERT_TRUE(WaitForDeliveries(3));
  const MessageRecord confirmed = messages_.Received()[2];
  EXPECT_EQ(confirmed.conversationType, 1);
  EXPECT_EQ(confirmed.targetId, "u2");
  EXPECT_EQ(confirmed.messageUId, "uid-9");
  EXPECT_EQ(confirmed.sentTime, 1700000000007);
  MessageRecord stored;
  ASSERT_TRUE(zc_engine_get_message_by_uid("uid-9", &stored));
  EXPECT_EQ(stored.sentStatus, 30);
  EXPECT_EQ(stored.sentTime, 1700000000007);
}

TEST_F(NoticesTest, PublicServiceMessageFromAnUnknownAccountIsDeliveredButNotStored) {
  zcproto::PullMpO accounts;
  accounts.set_status(0);
  auto* known = accounts.add_info();
  known->set_type("mp");
  known->set_mpid("mp-1");
  known->set_name("Known");
  commands_.SetAnswer("pullMp", accounts);
  Connect();
  commands_.PushMessage(Message("mp-2", 8, "{}", 1000, 16, "m-1"), 0);
  commands_.PushMessage(Message("mp-1", 8, "{}", 1001, 16, "m-2"), 0);
  ASSERT_TRUE(WaitForDeliveries(2));
  EXPECT_EQ(messages_.Received()[0].messageId, 0);
  EXPECT_GT(messages_.Received()[1].messageId, 0);
}

TEST_F(NoticesTest, ChatroomMessagesOfTheUserAreSentAndAQuitRoomTakesNoNotices) {
  commands_.AddRoomMessage("room-1", [] {
    auto m = Message("user-1", 4, "{\"mine\":1}", 1000, 16, "c-1");
    m.set_groupid("room-1");
    return m;
  }());
  Connect();
  Recorder join;
  zc_engine_join_chatroom("room-1", 4, 10, &join, false);
  EXPECT_EQ(Answer(join), "ack 0  0");
  ASSERT_TRUE(WaitForDeliveries(1));
  const MessageRecord mine = messages_.Received()[0];
  EXPECT_FALSE(mine.isReceived);
  EXPECT_EQ(mine.readStatus, 1);
  EXPECT_EQ(mine.targetId, "room-1");

  Recorder quit;
  zc_engine_quit_chatroom("room-1", 4, &quit);
  EXPECT_EQ(Answer(quit), "ack 0  0");
  EXPECT_EQ(zc_engine_get_message_count("room-1", 4), 0);
  commands_.Notify(2, 9000, "room-1");
  commands_.PushMessage(Message("u3", 1, "{}", 1700000000500, 0, "m-9"), 0);  // a marker behind the notice
  ASSERT_TRUE(WaitForDeliveries(2));
  EXPECT_EQ(commands_.QueriesOf("chrmPull").size(), 1u);
}

TEST_F(NoticesTest, ChatroomNoticesPullFromTheNewestKnownTimeAndOnceMoreAfterAPullWhenNewerOnesWaited) {
  auto roomMessage = [](int64_t time) {
    auto m = Message("u5", 4, "{}", time, 16, "c-" + std::to_string(time));
    m.set_groupid("room-1");
    return m;
  };
  auto since = [&](size_t index) -> int64_t {
    zcproto::ChrmPullMsg request;
    const auto pulls = commands_.QueriesOf("chrmPull");
    if (index >= pulls.size()) return -1;
    request.ParseFromArray(pulls[index].payload.data(), static_cast<int>(pulls[index].payload.size()));
    return request.synctime();
  };
  Connect();
  Recorder join;
  zc_engine_join_chatroom("room-1", 4, 0, &join, false);
  EXPECT_EQ(Answer(join), "ack 0  0");
  ASSERT_TRUE(commands_.WaitForQueries("chrmPull", 1));
  // The join's pull is answered before the room gets a message.
  ASSERT_TRUE(Eventually([] {
    std::shared_ptr<CChannel> channel = CChannel::Current();
    return channel && channel->Session()->PendingCount() == 0;
  }));

  commands_.AddRoomMessage("room-1", roomMessage(6000));
  commands_.Notify(2, 5000, "room-1");  // nothing known of the room yet: from the notice's time
  ASSERT_TRUE(WaitForDeliveries(1));
  EXPECT_EQ(since(1), 5000);

  commands_.AddRoomMessage("room-1", roomMessage(7000));
  commands_.HoldAnswers("chrmPull", true);
  commands_.Notify(2, 7000, "room-1");
  commands_.Notify(2, 8000, "room-1");
  commands_.Notify(2, 9000, "room-1");
  ASSERT_TRUE(Eventually([&] {
    return context().OnEngine([] { return context().Pulls().Room("room-1").lastPending; }) == 9000;
  }));
  commands_.LimitAnswers("chrmPull", 1);
  commands_.HoldAnswers("chrmPull", false);
  ASSERT_TRUE(commands_.WaitForQueries("chrmPull", 4));
  EXPECT_EQ(since(2), 6000);
  EXPECT_EQ(since(3), 7000);  // the newest stored message of the room
  ASSERT_TRUE(WaitForDeliveries(2));
  EXPECT_EQ(messages_.Received()[1].sentTime, 7000);
}

}  // namespace
}  // namespace ZephCloud
