/*
 * Tests the engine's flat functions from the caller's side: what the listener hears, what reaches
 * a scripted chat server, and what the user's store holds afterwards. A typical test signs in with
 * Connect(), which opens the store of user-1, changes one field of the server's behaviour, saves a
 * message or sends a request, and then waits for the result with Answer(). The recorder turns
 * callbacks into text lines, so one string comparison covers a whole answer; answers due on the
 * caller's thread are read from Events() without waiting. Context, store and server are shared
 * within a test, so the order of connecting, changing behaviour and disconnecting matters.
 */
#include "chat/engine/engine_api.h"

#include <gtest/gtest.h>

#include "platform/foundation/run_loop.h"

#include "chat/engine/engine_testing.h"
#include "chat/engine/store_testing.h"

namespace ZephCloud {
namespace {

using engine_testing::EngineTest;
using engine_testing::Entries;
using engine_testing::Eventually;
using engine_testing::Recorder;

// Each row calls one request function with a bad argument; the answer comes before the call returns.
struct RefusalCase {
  // Printed when a row fails, since all rows share one assertion.
  const char* name;
  std::function<void(Recorder&)> call;
  // The complete text of the single expected event. An empty field leaves two spaces in a row:
  // "ack 33003  0" is the status, an empty UID and the time 0.
  const char* answer;
};

// There is no Connect() here on purpose: a bad argument has to be found before the connection is
// looked for, or the rows would answer 30001 instead of 33003.
TEST_F(EngineTest, BadArgumentsAreAnsweredAtOnceWith33003AndNothingIsSent) {
  // The numeric rows sit just outside the accepted ranges: spans of 1 to 1439 minutes give 0 and
  // 1440, account types 7 and 8 give 6, and orders 0 to 2 give 3.
  const std::vector<RefusalCase> cases = {
      {"send without target", [](Recorder& r) {
         zc_engine_send_message(nullptr, 1, 3, "ZC:TxtMsg", "{}", "", "", 0, nullptr, 0, &r, false);
       }, "ack 33003  0"},
      {"quiet hours span 0", [](Recorder& r) { zc_engine_set_quiet_hours("22:00:00", 0, &r); }, "ack 33003  0"},
      {"quiet hours span 1440", [](Recorder& r) { zc_engine_set_quiet_hours("22:00:00", 1440, &r); },
       "ack 33003  0"},
      {"subscribe type 6", [](Recorder& r) { zc_engine_subscribe_public_service("mp-1", 6, true, &r); },
       "ack 33003  0"},
      {"chat-room info order 3", [](Recorder& r) { zc_engine_get_chatroom_info("room", 10, 3, &r); }, "error 33003"},
      {"chat-room info count -1", [](Recorder& r) { zc_engine_get_chatroom_info("room", -1, 0, &r); },
       "error 33003"},
      {"notification status of an empty target", [](Recorder& r) {
         // An empty target counts as a missing one, just like a null pointer.
         zc_engine_get_conversation_notification_status("", 1, &r);
       }, "biz 33003 0"},
      {"notification status of a chat room", [](Recorder& r) {
         // The one row that is not refused: for a chat room the engine answers success with value
         // 0 by itself, even though no connection exists.
         zc_engine_get_conversation_notification_status("room", 4, &r);
       }, "biz 0 0"},
      {"group sync of no groups", [](Recorder& r) { zc_engine_sync_groups(nullptr, 0, &r); }, "ack 33003  0"},
      {"upload token for media 0", [](Recorder& r) { zc_engine_get_upload_token(0, &r); }, "token 33003 parameter error"},
      {"user info upload without data", [](Recorder& r) { zc_engine_upload_user_info("n", nullptr, 1, &r); },
       "token 33003 parameter invalid"},
      {"remote history without target", [](Recorder& r) {
         // This function reports the failure twice, by its result and through the listener, so
         // both are checked.
         EXPECT_FALSE(zc_engine_get_remote_history_messages(nullptr, 1, 0, 10, &r));
       }, "error 33003"},
  };
  for (const RefusalCase& c : cases) {
    // A fresh recorder for each row keeps the events of one row out of the next.
    Recorder recorder;
    c.call(recorder);
    // Comparing the whole list without waiting fails on a late answer and also on a second one.
    EXPECT_EQ(recorder.Events(), std::vector<std::string>{c.answer}) << c.name;
  }
  EXPECT_TRUE(commands_.Queries().empty());
}

TEST_F(EngineTest, WithoutContextRequestsAnswer33001AndWithoutListenerNothingAtAll) {
  // Puts the engine back to the state before zc_engine_init, while the test's server keeps
  // running.
  context().Reset();
  Recorder recorder;
  zc_engine_add_to_blacklist("u2", &recorder);
  zc_engine_get_user_info("u2", &recorder);
  // The host and port are those of a live server, so the refusal can only come from the missing
  // context.
  zc_engine_connect("token", "127.0.0.1", server_.Port(), &recorder, false, true);
  zc_engine_get_voip_channel_info(1, "channel", nullptr, &recorder);
  // These two promise no answer without a context: the caller must not wait for one.
  zc_engine_get_upload_token(1, &recorder);
  zc_engine_upload_voip_token("voip", &recorder);
  // Six calls give four events, in call order. The text after the status differs by listener:
  // connect gets a message, while the VoIP channel request gets an empty one.
  EXPECT_EQ(recorder.Events(), (std::vector<std::string>{"ack 33001  0", "error 33001",
                                                         "connect 33001 client uninitialized", "token 33001 "}));
  EXPECT_EQ(zc_engine_get_delta_time(), 0);
  EXPECT_FALSE(zc_engine_register_message_type("ZC:TxtMsg", 3));

  // A missing listener is only logged, whatever else is wrong.
  zc_engine_send_message(nullptr, 1, 3, nullptr, nullptr, nullptr, nullptr, 0, nullptr, 0, nullptr, false);
  zc_engine_get_blacklist(nullptr);
  EXPECT_EQ(recorder.Events().size(), 4u);
}

TEST_F(EngineTest, InitRefusesMissingDirectoriesAndKeepsTheContextOfTheSameKey) {
  const std::string missing = (dir_ / "nowhere").string();
  EXPECT_EQ(zc_engine_init("app-key", "app", "device", Db().c_str(), missing.c_str()), nullptr);
  // Both directories exist here, so the missing device id alone causes the refusal.
  EXPECT_EQ(zc_engine_init("app-key", "app", nullptr, Db().c_str(), Db().c_str()), nullptr);
  // A refused init leaves the earlier context current.
  EXPECT_EQ(CClientContext::Current(), &context());
  // Leaves a mark in the context: the registration would be lost if the next init started afresh.
  EXPECT_TRUE(zc_engine_register_message_type("ZC:ImgMsg", 1));
  // The log directory differs from a usual setup, yet the context is kept, because only the app
  // key and the database directory are compared.
  EXPECT_EQ(zc_engine_init("app-key", "app", "device", Db().c_str(), Db().c_str()), &context());
  int32_t flags = 0;
  EXPECT_TRUE(context().MessageTypeFlags("ZC:ImgMsg", flags));
}

// A new home (the same app key over another database directory) is not served from the old one.
TEST_F(EngineTest, InitOverAnotherDatabaseDirectoryStartsTheContextAfreshThere) {
  Connect();
  // Without an open store at this point, finding it closed after the second init would prove
  // nothing.
  ASSERT_TRUE(CStorage::Instance().IsOpen());
  const std::filesystem::path other = dir_ / "db-2";
  // The directory has to exist before init, which refuses a missing one.
  std::filesystem::create_directories(other);
  EXPECT_EQ(zc_engine_init("app-key", "app", "device", other.c_str(), (dir_ / "logs").c_str()), &context());
  EXPECT_EQ(context().DatabaseDirectory(), other.string());
  // Init only closes the old store; the new one is opened by the connect below.
  EXPECT_FALSE(CStorage::Instance().IsOpen());

  Recorder again;
  zc_engine_connect("token-1", "127.0.0.1", server_.Port(), &again, false, true);
  EXPECT_EQ(Answer(again), "connect 0 user-1");
  // The user's store lies under database directory, app key and user id, here db-2/app-key/user-1.
  EXPECT_TRUE(std::filesystem::exists(other / "app-key" / "user-1"));
}

TEST_F(EngineTest, RequestsWithoutAConnectionAreRefusedOnTheCallersThread) {
  Recorder recorder;
  zc_engine_add_to_blacklist("u2", &recorder);  // no channel at all
  ASSERT_EQ(recorder.Events().size(), 1u);
  EXPECT_EQ(recorder.Events()[0], "ack 30001  0");

  Connect();
  zc_engine_disconnect(2);
  // Lets the run loop outlast the time in which the old channel could still be reused; a request
  // made earlier might find that channel and not be refused.
  tavi::RunLoop::main().runFor(4);
  zc_engine_get_blacklist(&recorder);
  ASSERT_EQ(recorder.Events().size(), 2u);
  EXPECT_EQ(recorder.Events()[1], "error 30001");  // the channel is gone
}

// Nothing connects here, so no store is open. Note that the count by types and the send time fail
// with 0, which a caller cannot tell from a real 0, while the other numbers fail with -1.
TEST_F(EngineTest, StoreFunctionsOnAClosedStoreGiveTheirFailureValues) {
  EXPECT_EQ(zc_engine_get_total_unread_count(), -1);
  EXPECT_EQ(zc_engine_get_unread_count("u2", 1), -1);
  const int32_t types[] = {1, 3};
  EXPECT_EQ(zc_engine_get_unread_count_by_types(types, 2), 0);
  EXPECT_EQ(zc_engine_get_message_count("u2", 1), -1);
  EXPECT_EQ(zc_engine_save_message("u2", 1, "ZC:TxtMsg", "user-1", "{}", false, 0, 10, 0), -1);
  EXPECT_EQ(zc_engine_get_message_send_time(1), 0);
  ConversationRecord* records = nullptr;
  int32_t count = 5;
  EXPECT_FALSE(zc_engine_get_conversation_list(types, 2, &records, &count));
  EXPECT_EQ(records, nullptr);
}

// Sent status 10 means sending, 20 failed and 30 sent. A message saved as sending cannot leave
// without a connection, so it is stored as failed at once.
TEST_F(EngineTest, SavedSendingMessageFailsWhileOfflineAndStaysSendingWhileConnected) {
  Connect();
  const int64_t online = zc_engine_save_message("u2", 1, "ZC:TxtMsg", "user-1", "{\"a\":1}", false, 0, 10, 100);
  ASSERT_GT(online, 0);
  // Reason 2 drops the connection but keeps the store open, which is what lets the next save
  // succeed.
  zc_engine_disconnect(2);
  const int64_t offline = zc_engine_save_message("u2", 1, "ZC:TxtMsg", "user-1", "{\"a\":2}", false, 0, 10, 200);
  ASSERT_GT(offline, 0);

  MessageRecord record;
  ASSERT_TRUE(zc_engine_get_message(offline, &record));
  EXPECT_EQ(record.sentStatus, 20);
  // Disconnecting failed the message that was on its way too.
  ASSERT_TRUE(zc_engine_get_message(online, &record));
  EXPECT_EQ(record.sentStatus, 20);
  EXPECT_EQ(zc_engine_get_unread_count("u2", 1), 0);  // saved messages never count
}

// Another person signs in on the same phone: until the server names the user of the new token, the
// earlier user's messages are neither read nor written, and what the new user saves meanwhile never
// lands among them.
TEST_F(EngineTest, AConnectWithATokenOfNoKnownUserLeavesTheEarlierUsersStoreAlone) {
  Connect();
  ASSERT_GT(zc_engine_save_message("u2", 1, "ZC:TxtMsg", "user-1", "{\"content\":\"mine\"}", false, 0, 30, 100), 0);
  zc_engine_disconnect(4);
  tavi::RunLoop::main().runFor(4);  // past the window in which a channel is reused

  chatpeer::Behaviour behaviour = server_.CurrentBehaviour();
  // Holding back the connect answer stops the test in the interval where the user behind token-2
  // is still unknown.
  behaviour.answerConnect = false;
  server_.SetBehaviour(behaviour);
  Recorder second;
  zc_engine_connect("token-2", "127.0.0.1", server_.Port(), &second, false, true);
  // Connect() sent the first connect frame, so the second one shows that the new connect has
  // reached the server.
  ASSERT_TRUE(server_.WaitForFrames(1, 2));
  ConversationRecord conversation;
  EXPECT_FALSE(zc_engine_get_conversation("u2", 1, &conversation)) << "the earlier user's conversation";
  EXPECT_EQ(zc_engine_save_message("u2", 1, "ZC:TxtMsg", "user-2", "{\"content\":\"theirs\"}", false, 0, 10, 200), -1);

  ASSERT_TRUE(server_.SendConnAck(0, std::string("user-2")));
  EXPECT_EQ(Answer(second), "connect 0 user-2");
  // The target is the same u2 in every step, so finding nothing shows both that the message of
  // user-1 stays hidden and that the refused save was not kept for later.
  EXPECT_FALSE(zc_engine_get_conversation("u2", 1, &conversation)) << "user-2's own store";
}

// Signing out ends every read and write of the user's messages at once, however long the next
// person's connect takes to reach the engine: the store is not the next person's to read. Going to
// the background (reason 2) keeps it for the same user, and that user's own token opens it again.
TEST_F(EngineTest, ALogOutClosesTheUsersStoreUntilAConnectNamesTheUserAgain) {
  Connect();
  ASSERT_GT(zc_engine_save_message("u2", 1, "ZC:TxtMsg", "user-1", "{\"content\":\"mine\"}", false, 0, 30, 100), 0);
  ConversationRecord conversation;
  zc_engine_disconnect(2);
  EXPECT_TRUE(zc_engine_get_conversation("u2", 1, &conversation)) << "kept in the background";

  // The connection is already gone by now, so the log-out must close the store without relying on
  // a live channel.
  zc_engine_disconnect(4);
  EXPECT_FALSE(zc_engine_get_conversation("u2", 1, &conversation)) << "read after the log-out";
  EXPECT_EQ(zc_engine_save_message("u2", 1, "ZC:TxtMsg", "user-2", "{}", false, 0, 10, 200), -1)
      << "written after the log-out";
  // The planted text shows that the call empties the string when nobody is signed in, and does not
  // merely leave it alone.
  std::string userId = "unchanged";
  (void)zc_engine_get_current_user_id(&userId);  // false for none: judged by the id
  EXPECT_EQ(userId, "");

  tavi::RunLoop::main().runFor(4);  // past the window in which a channel is reused
  chatpeer::Behaviour behaviour = server_.CurrentBehaviour();
  // With no acknowledgement coming, the store can open below only because the engine remembers
  // which user token-1 belongs to.
  behaviour.answerConnect = false;
  server_.SetBehaviour(behaviour);
  Recorder again;
  zc_engine_connect("token-1", "127.0.0.1", server_.Port(), &again, false, true);
  EXPECT_TRUE(zc_engine_get_conversation("u2", 1, &conversation))
      << "the same user's token, before its acknowledgement";
}

TEST_F(EngineTest, SavedSendingMessageKeepsItsStatusWhileConnected) {
  Connect();
  const int64_t id = zc_engine_save_message("u2", 1, "ZC:TxtMsg", "user-1", "{}", false, 0, 10, 0);
  MessageRecord record;
  ASSERT_TRUE(zc_engine_get_message(id, &record));
  EXPECT_EQ(record.sentStatus, 10);
}

TEST_F(EngineTest, SentMessageIsPublishedOnItsTopicAndStoredAsSentWithServerTimeAndUid) {
  Connect();
  chatpeer::Behaviour behaviour = server_.CurrentBehaviour();
  behaviour.pubAckUid = "uid-42";
  server_.SetBehaviour(behaviour);
  const int64_t id = zc_engine_save_message("g1", 3, "ZC:TxtMsg", "user-1", "{\"t\":1}", false, 0, 10, 0);
  // Packs the ids into the fixed-size entries that the send function expects; the number of
  // entries is passed separately.
  const std::vector<char> users = Entries({"u2", "u3"});
  Recorder recorder;
  // The local id links the later acknowledgement to the stored row. Push text is null and push
  // data empty, to check both forms of nothing.
  zc_engine_send_message("g1", 3, 3, "ZC:TxtMsg", "{\"t\":1}", nullptr, "", id, users.data(), 2, &recorder, true);
  // The message was saved with time 0, so this time and the UID come from the acknowledgement.
  EXPECT_EQ(Answer(recorder), "ack 0 uid-42 1700000000007");

  std::vector<chatpeer::Frame> publishes;
  // The server also recorded the connect frame; type 3 selects the publishes.
  for (const auto& frame : server_.Frames()) {
    if (frame.type == 3) publishes.push_back(frame);
  }
  ASSERT_EQ(publishes.size(), 1u);
  EXPECT_EQ(publishes[0].topic, "pgMsgP");
  EXPECT_EQ(publishes[0].target, "g1");
  EXPECT_EQ(publishes[0].qos, 1);
  zcproto::UpStreamMessage body;
  ASSERT_TRUE(body.ParseFromArray(publishes[0].payload.data(), static_cast<int>(publishes[0].payload.size())));
  EXPECT_EQ(body.sessionid(), 7);  // registered 3, plus 4 for the mention
  EXPECT_EQ(body.users_size(), 2);
  // Null push text and empty push data are both left out of the message, not sent as empty fields.
  EXPECT_FALSE(body.has_pushtext());
  EXPECT_FALSE(body.has_appdata());

  MessageRecord record;
  ASSERT_TRUE(zc_engine_get_message(id, &record));
  // Read with no further wait, so the row must already carry the result when the listener has been
  // answered.
  EXPECT_EQ(record.sentStatus, 30);
  EXPECT_EQ(record.sentTime, 1700000000007);
  EXPECT_EQ(record.messageUId, "uid-42");
}

TEST_F(EngineTest, RefusedSendMarksTheStoredMessageFailedAndAnswersItsStoredTime) {
  Connect();
  chatpeer::Behaviour behaviour = server_.CurrentBehaviour();
  behaviour.pubAckStatus = 7;
  server_.SetBehaviour(behaviour);
  const int64_t id = zc_engine_save_message("u2", 1, "ZC:TxtMsg", "user-1", "{}", false, 0, 10, 1234);
  // Two sends are under way together, so each gets its own recorder.
  Recorder stored, unstored;
  zc_engine_send_message("u2", 1, 3, "ZC:TxtMsg", "{}", "push", "data", id, nullptr, 0, &stored, false);
  // Local id 0 stands for a message without a stored row, so its refusal has no stored time to
  // give and answers 0.
  zc_engine_send_message("u2", 1, 1, "ZC:TypSts", "{}", nullptr, nullptr, 0, nullptr, 0, &unstored, false);
  EXPECT_EQ(Answer(stored), "ack 7  1234");
  EXPECT_EQ(Answer(unstored), "ack 7  0");
  MessageRecord record;
  ASSERT_TRUE(zc_engine_get_message(id, &record));
  EXPECT_EQ(record.sentStatus, 20);
}

TEST_F(EngineTest, UnacknowledgedSendTimesOutAndFails) {
  Connect();
  chatpeer::Behaviour behaviour = server_.CurrentBehaviour();
  behaviour.answerPublish = false;
  server_.SetBehaviour(behaviour);
  const int64_t id = zc_engine_save_message("u2", 1, "ZC:TxtMsg", "user-1", "{}", false, 0, 10, 0);
  Recorder recorder;
  zc_engine_send_message("u2", 1, 3, "ZC:TxtMsg", "{}", nullptr, nullptr, id, nullptr, 0, &recorder, false);
  // Makes sure the publish has left, so that the failure below is a missing acknowledgement and
  // not a message that was never sent.
  ASSERT_TRUE(server_.WaitForFrames(3, 1));
  // Runs the loop in up to 40 short steps and stops at the first event, so the test waits no
  // longer than the timeout needs.
  for (int i = 0; i < 40 && recorder.Events().empty(); ++i) {
    tavi::RunLoop::main().runFor(1);
  }
  ASSERT_EQ(recorder.Events().size(), 1u);
  // Only the first ten characters, the status with its closing space, are compared; the UID and
  // time after them are left open.
  EXPECT_EQ(recorder.Events()[0].substr(0, 10), "ack 30003 ");
  MessageRecord record;
  ASSERT_TRUE(zc_engine_get_message(id, &record));
  EXPECT_EQ(record.sentStatus, 20);
}

TEST_F(EngineTest, StoredValuesWithQuotesAndContentCutAfterTheLastBrace) {
  Connect();
  // Values reach SQLite only as bound parameters: quotes in ids and texts are plain characters.
  const char* target = "o'brien\"; DROP TABLE ZCT_MESSAGE; --";
  // The content ends after its last closing brace, so "tail" is dropped before storing. The next
  // message has no brace and is kept whole.
  const int64_t first = zc_engine_save_message(target, 1, "ZC:TxtMsg", "user-1", "{\"a\":\"x'y\"}tail", false, 0, 30, 100);
  const int64_t second = zc_engine_save_message(target, 1, "ZC:TxtMsg", "user-1", "no braces", false, 0, 30, 200);
  ASSERT_GT(first, 0);
  ASSERT_GT(second, 0);
  EXPECT_EQ(zc_engine_get_message_count(target, 1), 2);

  MessageRecord* records = nullptr;
  int32_t count = 0;
  // Base id -1 starts at the newest message instead of going back from a given one.
  ASSERT_TRUE(zc_engine_get_history_messages(target, 1, "", -1, 10, &records, &count, true));
  ASSERT_EQ(count, 2);
  EXPECT_EQ(records[0].content, "no braces");  // newest first
  EXPECT_EQ(records[1].content, "{\"a\":\"x'y\"}");
  delete[] records;

  ConversationRecord conversation;
  ASSERT_TRUE(zc_engine_get_conversation(target, 1, &conversation));
  // The conversation shows the message with the later time, 200.
  EXPECT_EQ(conversation.messageId, second);
}

TEST_F(EngineTest, ConversationWithoutMessagesShowsItsOwnTimeAndMissingOnesAreNotFound) {
  Connect();
  ConversationRecord record;
  EXPECT_FALSE(zc_engine_get_conversation("u9", 1, &record));
  // Saving a draft creates the conversation, so the same lookup that just failed now succeeds.
  ASSERT_TRUE(zc_engine_save_draft("u9", 1, "half a thought"));
  ASSERT_TRUE(zc_engine_get_conversation("u9", 1, &record));
  EXPECT_EQ(record.messageId, -1);
  EXPECT_EQ(record.sentTime, record.lastTime);
  EXPECT_EQ(record.draft, "half a thought");
  std::string draft;
  ASSERT_TRUE(zc_engine_get_draft("u9", 1, &draft));
  EXPECT_EQ(draft, "half a thought");
}

TEST_F(EngineTest, DiscussionCreatedLocallyCountsDistinctMembersAndAnyMemberCanBeRemoved) {
  Connect();
  // The new discussion's id travels in the starttime field of this message type; the listener then
  // reports it as "d-1".
  zcproto::AddUnpushPeriodI created;
  created.set_starttime("d-1");
  commands_.SetAnswer("crDiz", created);
  // Four entries but three members: u2 appears twice, and user-1 is the creator, who belongs to
  // the discussion anyway.
  const std::vector<char> invited = Entries({"u2", "u3", "u2", "user-1"});
  Recorder recorder;
  zc_engine_create_discussion("talk", invited.data(), 4, &recorder);
  EXPECT_EQ(Answer(recorder), "created d-1");
  // Creating takes two requests: the invitation goes out after the create answer, because it is
  // addressed to the id from that answer.
  const auto invitations = commands_.QueriesOf("invtDiz");
  ASSERT_EQ(invitations.size(), 1u);
  EXPECT_EQ(invitations[0].target, "d-1");

  DiscussionRecord record;
  ASSERT_TRUE(zc_engine_get_stored_discussion("d-1", &record));
  // The creator comes first, then the invited users in their given order without repeats,
  // separated by line breaks.
  EXPECT_EQ(record.memberIds, "user-1\nu2\nu3");
  EXPECT_EQ(record.adminId, "user-1");
  // Opens the store's file directly, so the saved count is checked apart from the engine's own
  // reading of the members.
  store_testing::RawDb db(CStorage::Instance().Path());
  const std::string count = "SELECT member_count FROM ZCT_GROUP WHERE group_id='d-1'";
  EXPECT_EQ(db.Value(count), "3");

  // The creator stands first in the list; removing the first entry works like any other.
  EXPECT_TRUE(zc_engine_remove_discussion_members_locally("d-1", "user-1"));
  ASSERT_TRUE(zc_engine_get_stored_discussion("d-1", &record));
  EXPECT_EQ(record.memberIds, "u2\nu3");
  // The count has to follow the list: three ids less one leaves 2.
  EXPECT_EQ(db.Value(count), "2");
}

}  // namespace
}  // namespace ZephCloud
