/*
 * Checks the engine's commands at two levels: directly, by calling a command's result handling and
 * its static helpers, and end to end, by calling the zc_engine functions against a local peer. An
 * end-to-end test first prepares the peer's answers and statuses, then makes the call and reads
 * the outcome as text from a Recorder. After that it looks at the queries the peer received and,
 * through raw SQL, at what reached the store. Answers must be set before the call that triggers
 * the query, which for some queries is the connect itself. The client context and the store are
 * single shared instances, so state changed in them outlasts a command.
 */
#include "chat/engine/commands.h"

#include <gtest/gtest.h>

#include "platform/foundation/run_loop.h"

#include "chat/engine/engine_testing.h"
#include "chat/engine/store_testing.h"
#include "platform/foundation/crypto.h"

namespace ZephCloud {
namespace commands_test {

using engine_testing::EngineTest;
using engine_testing::Entries;
using engine_testing::Eventually;
using engine_testing::Message;
using engine_testing::Recorder;

// T appears only in the return type, so callers must name it. A body that does not parse fails the
// test but does not stop it; the checks that follow then run on whatever was read.
template <class T>
T Parsed(const chatpeer::QueryRecord& query) {
  T message;
  EXPECT_TRUE(message.ParseFromArray(query.payload.data(), static_cast<int>(query.payload.size())));
  return message;
}

// A command that only records what the common result handling did.
class ProbeCommand final : public CCommand {
 public:
  void Send() override {}
  void Decode() override { ++decoded; }
  bool Complete() override {
    ++completed;
    return false;  // lives on the test's stack
  }
  int decoded = 0, completed = 0;
};

// The clock stands at 1700000100 s, and the expected offset is local time minus server time in
// milliseconds. "1700000000" has 10 characters and is read as seconds, giving an offset of 100000.
// "1700000000007" has 13 and is read as milliseconds, giving 99993.
TEST(CommandResult, TimeTextIsSecondsBelowElevenCharactersAndMillisecondsFromThere) {
  tavi::ScopedManualClock clock(1'700'000'100.0);
  CClientContext& context = CClientContext::Instance();
  struct Case {
    const char* text;
    int64_t serverTime;
  };
  // The order matters: the last case leaves the offset that the checks without a time expect to
  // find unchanged. Its 11 characters are the shortest text read as milliseconds.
  const Case cases[] = {{"1700000000", 1700000000000}, {"1700000000007", 1700000000007}, {"17000000000", 17000000000}};
  for (const Case& c : cases) {
    ProbeCommand command;
    command.Attach(&context);
    command.OnResult(0, c.text);
    EXPECT_EQ(command.ServerTime(), c.serverTime) << c.text;
    EXPECT_EQ(context.GetClockOffset(), 1700000100000 - c.serverTime) << c.text;
    EXPECT_EQ(command.decoded, 1);
  }
  // No time: the offset stays, and the answer is still decoded and completed.
  for (const char* text : {"0", "", static_cast<const char*>(nullptr)}) {
    ProbeCommand command;
    command.Attach(&context);
    command.OnResult(0, text);
    EXPECT_EQ(context.GetClockOffset(), 1700000100000 - 17000000000);
    EXPECT_EQ(command.decoded + command.completed, 2);
  }
  // With an error code the text is a message, not a time. Decoding is skipped, but completion
  // still runs so that the listener can be told.
  ProbeCommand failed;
  failed.Attach(&context);
  failed.OnResult(30003, "response timeout");
  EXPECT_EQ(failed.decoded, 0);
  EXPECT_EQ(failed.completed, 1);
  // The context is shared by the whole process, so the offset is put back for the tests that
  // follow.
  context.SetClockOffset(0);
}

TEST(CommandRoute, TopicAndQosFollowConversationAndTransferType) {
  struct Case {
    int32_t type, transfer;
    const char* topic;
    int qos;
  };
  // Each row is conversation type, transfer type, topic, QoS. The rows 4/3, 8/1 and 7/3 pin the
  // exceptions: a chat room without a suffix, and public services that use N whatever the transfer
  // type. Types 6 and 9 have no case of their own and fall back to ppMsg.
  const Case cases[] = {
      {1, 1, "ppMsgS", 0},  {1, 2, "ppMsgN", 1},   {1, 3, "ppMsgP", 1},   {3, 1, "pgMsgS", 0},
      {3, 3, "pgMsgP", 1},  {2, 3, "pdMsgP", 1},   {4, 1, "chatMsgS", 0}, {4, 3, "chatMsg", 1},
      {5, 3, "pcMsgP", 1},  {8, 1, "pmpMsgN", 1},  {7, 3, "pmcMsgN", 1},  {6, 3, "ppMsgP", 1},
      {9, 1, "ppMsgS", 0},
  };
  for (const Case& c : cases) {
    std::string topic;
    // Starts at a value that Route does not produce, so a branch that forgot to set the QoS would
    // show.
    int qos = -1;
    CMessageCommand::Route(c.type, c.transfer, topic, qos);
    EXPECT_EQ(topic, c.topic) << c.type << "/" << c.transfer;
    EXPECT_EQ(qos, c.qos) << c.type << "/" << c.transfer;
  }
}

// The values combine as bits. Business type 0 covers what the other two give together: 9 | 6 = 15
// for search type 0, and 33 | 18 = 51 for the other search types tried here. Business type 5 shows
// that an unlisted type is still given a value.
TEST(CommandSearch, SearchValueByBusinessAndSearchType) {
  EXPECT_EQ(CSearchAccountCommand::SearchValue(0, 0), 15);
  EXPECT_EQ(CSearchAccountCommand::SearchValue(0, 1), 51);
  EXPECT_EQ(CSearchAccountCommand::SearchValue(1, 0), 9);
  EXPECT_EQ(CSearchAccountCommand::SearchValue(1, 2), 33);
  EXPECT_EQ(CSearchAccountCommand::SearchValue(2, 0), 6);
  EXPECT_EQ(CSearchAccountCommand::SearchValue(5, 1), 18);
}

class CommandsTest : public EngineTest {
 protected:
  // Opens its own connection to the store file for one query, so it sees only what the engine has
  // committed. Call it once the engine has finished writing, not in a polling loop.
  std::string Value(const std::string& sql) { return store_testing::RawDb(CStorage::Instance().Path()).Value(sql); }
};

// Bodies pinned by bytes written from the protocol's field numbers and wire types, so that the engine
// and the peer, which share the message definitions, cannot share a mistake in them.
using Bytes = std::vector<uint8_t>;

// Builds one length-delimited field: tag, length, bytes. Text(0x0A, "u2") gives 0A 02 75 32. The
// length is written as a single byte, which is a valid varint only below 128, so longer texts do
// not fit here.
Bytes Text(uint8_t tag, const std::string& text) {
  Bytes out{tag, static_cast<uint8_t>(text.size())};
  for (char c : text) out.push_back(static_cast<uint8_t>(c));
  return out;
}

// Fields of a message simply follow one another, so joining the parts in field order gives the
// whole body.
Bytes Join(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& part : parts) out.insert(out.end(), part.begin(), part.end());
  return out;
}

TEST_F(CommandsTest, UpstreamBodiesAreTheProtocolsBytes) {
  Connect();
  // The connect pull: syncTime 0 (field 1, varint), ispolling 0 (2), isPull 1 (3).
  EXPECT_EQ(commands_.QueriesOf("pullMsg")[0].payload, (Bytes{0x08, 0x00, 0x10, 0x00, 0x18, 0x01}));

  // A group message: classname (1), sessionId (2) = the registered flags 3, content (3), users (6).
  Recorder sent;
  const std::vector<char> users = Entries({"a1", "b2"});
  zc_engine_send_message("g1", 3, 3, "ZC:TxtMsg", "{}", nullptr, nullptr, 0, users.data(), 2, &sent, false);
  // Only the status is compared; the message id and time that follow are not the subject here.
  EXPECT_EQ(Answer(sent).substr(0, 6), "ack 0 ");
  chatpeer::Frame publish;
  // Keeps the last publish frame, which is the message just sent, should the connect have caused
  // earlier ones.
  for (const chatpeer::Frame& frame : server_.Frames()) {
    if (frame.type == 3) publish = frame;
  }
  EXPECT_EQ(publish.topic, "pgMsgP");
  // A tag is the field number times 8 plus the wire type: users is field 6 with wire type 2, so 6
  // * 8 + 2 = 0x32. A repeated field writes its tag again for each element, hence two 0x32 parts.
  EXPECT_EQ(publish.payload,
            Join({Text(0x0A, "ZC:TxtMsg"), {0x10, 0x03}, Text(0x1A, "{}"), Text(0x32, "a1"), Text(0x32, "b2")}));

  // Joining a group: one groupInfo (1) entry holding an empty userId (1) and userName (2).
  Recorder joined;
  const std::vector<char> group = Entries({"g7|Seven"}, true);
  zc_engine_join_group(group.data(), &joined);
  EXPECT_EQ(Answer(joined), "ack 0  0");
  // 0A 04 opens an entry of four bytes, and 0A 00 12 00 are its two empty texts. Neither the id g7
  // nor the name is in the body.
  EXPECT_EQ(commands_.QueriesOf("joinGrp")[0].payload, (Bytes{0x0A, 0x04, 0x0A, 0x00, 0x12, 0x00}));
}

TEST_F(CommandsTest, DownstreamBodiesAreReadFromTheProtocolsBytes) {
  Connect();
  // A pushed message: fromUserId (1), type (2), classname (4), content (5), dataTime (6) = 1000,
  // status (7) = 0, msgId (8).
  const Bytes pushed = Join({Text(0x0A, "u2"), {0x10, 0x01}, Text(0x22, "ZC:TxtMsg"), Text(0x2A, "{\"a\":1}"),
                             {0x30, 0xE8, 0x07, 0x38, 0x00}, Text(0x42, "m-1")});
  ASSERT_TRUE(server_.SendPublish("s_msg", "", 9, 1, false, pushed));
  ASSERT_TRUE(Eventually([&] { return messages_.Received().size() == 1; }));
  MessageRecord record = messages_.Received()[0];
  EXPECT_EQ(record.targetId, "u2");
  EXPECT_EQ(record.conversationType, 1);
  EXPECT_EQ(record.content, "{\"a\":1}");
  EXPECT_EQ(record.sentTime, 1000);
  EXPECT_EQ(record.messageUId, "m-1");

  // A pull answer: syncTime (1) = 2000, one list (2) entry.
  commands_.HoldAnswers("pullMsg", true);
  ASSERT_TRUE(commands_.Notify(1, 9000));
  // Two, because the connect already sent the first pull.
  ASSERT_TRUE(commands_.WaitForQueries("pullMsg", 2));
  // An answer is matched to its query by id, so the id is taken from the last pullMsg query frame,
  // the one still waiting.
  uint16_t id = 0;
  for (const chatpeer::Frame& frame : server_.Frames()) {
    if (frame.type == 5 && frame.topic == "pullMsg") id = frame.value;
  }
  const Bytes entry = Join({Text(0x0A, "u3"), {0x10, 0x01}, Text(0x22, "ZC:TxtMsg"), Text(0x2A, "{}"),
                            {0x30, 0xD0, 0x0F}, Text(0x42, "m-2")});
  // The list entry is nested: tag 0x12, its length, then its bytes. The entry has 29 bytes, so its
  // length fits in one. D0 0F is 80 + 15 * 128 = 2000.
  ASSERT_TRUE(server_.SendQueryAck(id, 0, Join({{0x08, 0xD0, 0x0F}, {0x12, static_cast<uint8_t>(entry.size())}, entry})));
  ASSERT_TRUE(Eventually([&] { return messages_.Received().size() == 2; }));
  record = messages_.Received()[1];
  EXPECT_EQ(record.targetId, "u3");
  EXPECT_EQ(record.sentTime, 2000);
  EXPECT_EQ(record.messageUId, "m-2");
  // The stored sync time is the 2000 of the answer, not the 9000 of the notification.
  EXPECT_TRUE(Eventually([&] { return SyncTime() == 2000; }));
}

TEST_F(CommandsTest, PrivateMessageCarriesNoUserList) {
  Connect();
  const std::vector<char> users = Entries({"u2"});
  Recorder recorder;
  // A user list is passed on purpose. The command copies it for discussions and groups only, so
  // the body must come out without users.
  zc_engine_send_message("u2", 1, 3, "ZC:TxtMsg", "{}", nullptr, nullptr, 0, users.data(), 1, &recorder, false);
  // The two spaces enclose an empty message id. The time is the one the peer put in its ack, not
  // the engine's clock.
  EXPECT_EQ(Answer(recorder), "ack 0  1700000000007");
  // The frames are kept in a local because the iterator found below points into them.
  const auto frames = server_.Frames();
  auto publish = std::find_if(frames.begin(), frames.end(), [](const chatpeer::Frame& f) { return f.type == 3; });
  ASSERT_NE(publish, frames.end());
  zcproto::UpStreamMessage body;
  body.ParseFromArray(publish->payload.data(), static_cast<int>(publish->payload.size()));
  EXPECT_EQ(body.users_size(), 0);
  EXPECT_EQ(body.sessionid(), 3);
}

TEST_F(CommandsTest, ServerHistoryIsStoredReadAndRefusalsAreMapped) {
  Connect();
  // Both messages are older than the time 1000 asked for below, and the answer lists the newer
  // one, 950, first.
  commands_.AddHistoryMessage("u2", Message("u2", 1, "{\"h\":1}", 900, 0, "h-1"));
  commands_.AddHistoryMessage("u2", Message("u2", 1, "{\"h\":2}", 950, 0, "h-2", "ZC:VcMsg"));
  Recorder history;
  EXPECT_TRUE(zc_engine_get_remote_history_messages("u2", 1, 1000, 10, &history));
  EXPECT_EQ(Answer(history), "history 2 {\"h\":2}/2 {\"h\":1}/1");
  EXPECT_EQ(Parsed<zcproto::HistoryMsgI>(commands_.QueriesOf("qryPMsg")[0]).targetid(), "u2");
  EXPECT_EQ(zc_engine_get_message_count("u2", 1), 1);  // the voice message's kind is not registered
  EXPECT_EQ(zc_engine_get_unread_count("u2", 1), 0);

  Recorder again;  // everything already stored: nothing is kept
  EXPECT_TRUE(zc_engine_get_remote_history_messages("u2", 1, 1000, 10, &again));
  // The message stored by the first read is not handed out again; the one of the unregistered kind
  // is not in the store and comes a second time.
  EXPECT_EQ(Answer(again), "history 1 {\"h\":2}/2");

  Recorder room;
  EXPECT_TRUE(zc_engine_get_remote_history_messages("room", 4, 0, 10, &room));
  // Chat rooms have no history topic, so the error arrives during the call itself and the events
  // can be read at once. The call still returns true.
  EXPECT_EQ(room.Events(), std::vector<std::string>{"error 33003"});

  commands_.SetStatus("qryGMsg", 1);
  Recorder refused;
  EXPECT_TRUE(zc_engine_get_remote_history_messages("g1", 3, 0, 10, &refused));
  // Peer status 1 is turned into the engine's own code for refused history; it does not reach the
  // listener as 1.
  EXPECT_EQ(Answer(refused), "error 33007");
  ASSERT_TRUE(commands_.WaitForQueries("qryGMsg", 1));
  EXPECT_TRUE(commands_.QueriesOf("qryCMsg").empty());
}

// The sync takes two steps: uGcmpr sends a digest of the group ids, and pGrps sends the full list
// only if the answer says that the digests differ. A `nothing` of 1 means different, 0 means the
// same.
TEST_F(CommandsTest, GroupSyncSendsTheDigestInByteOrderAndTheListOnlyWhenItDiffers) {
  Connect();
  const std::vector<char> groups = Entries({"g2|Two", "g10|Ten", "g1|One"}, true);
  zcproto::DownUserExtendO differs;
  differs.set_nothing(1);
  commands_.SetAnswer("uGcmpr", differs);
  Recorder first;
  zc_engine_sync_groups(groups.data(), 3, &first);
  EXPECT_EQ(Answer(first), "ack 0  0");
  const auto compare = Parsed<zcproto::UserInfo>(commands_.QueriesOf("uGcmpr")[0]);
  EXPECT_EQ(compare.userid(), "user-1");
  // The ids are sorted as bytes and joined without a separator. g10 comes before g2 because '1' is
  // less than '2' in the second character, so the digest is taken over g1g10g2.
  EXPECT_EQ(compare.username(), tavi::md5HexLower("g1g10g2"));
  const auto list = Parsed<zcproto::GroupI>(commands_.QueriesOf("pGrps")[0]);
  // The list goes out in the same sorted order, and each name has moved along with its id: Two is
  // now last.
  ASSERT_EQ(list.groupinfo_size(), 3);
  EXPECT_EQ(list.groupinfo(0).userid(), "g1");
  EXPECT_EQ(list.groupinfo(1).userid(), "g10");
  EXPECT_EQ(list.groupinfo(2).username(), "Two");
  EXPECT_EQ(Value("SELECT group_name FROM ZCT_GROUP WHERE group_id='g10' AND category_id=3"), "Ten");

  zcproto::DownUserExtendO same;
  same.set_nothing(0);
  commands_.SetAnswer("uGcmpr", same);
  const std::vector<char> fewer = Entries({"g1|One"}, true);
  Recorder second;
  zc_engine_sync_groups(fewer.data(), 1, &second);
  EXPECT_EQ(Answer(second), "ack 0  0");
  EXPECT_EQ(commands_.QueriesOf("pGrps").size(), 1u);
  // The engine was given one group, but an equal digest ends the sync before the store is touched,
  // so the three earlier rows remain.
  EXPECT_EQ(Value("SELECT count(*) FROM ZCT_GROUP WHERE category_id=3"), "3");  // unchanged

  commands_.SetStatus("uGcmpr", 5);
  Recorder failed;
  zc_engine_sync_groups(fewer.data(), 1, &failed);
  // When the comparison itself fails, its status goes to the listener and no list is sent.
  EXPECT_EQ(Answer(failed), "ack 5  0");
  EXPECT_EQ(commands_.QueriesOf("pGrps").size(), 1u);
}

TEST_F(CommandsTest, JoiningAndQuittingAGroup) {
  Connect();
  const std::vector<char> entry = Entries({"g7|Seven"}, true);
  Recorder join, quit;
  zc_engine_join_group(entry.data(), &join);
  EXPECT_EQ(Answer(join), "ack 0  0");
  const auto request = Parsed<zcproto::GroupI>(commands_.QueriesOf("joinGrp")[0]);
  ASSERT_EQ(request.groupinfo_size(), 1);
  EXPECT_EQ(request.groupinfo(0).userid(), "");
  EXPECT_EQ(request.groupinfo(0).username(), "");
  // The group id travels as the target of the query, while the entry in the body stays empty. The
  // name in the store can therefore only come from the caller's entry.
  EXPECT_EQ(commands_.QueriesOf("joinGrp")[0].target, "g7");
  EXPECT_EQ(Value("SELECT group_name FROM ZCT_GROUP WHERE group_id='g7'"), "Seven");

  zc_engine_quit_group("g7", &quit);
  EXPECT_EQ(Answer(quit), "ack 0  0");
  // Quitting needs no body at all, since the target names the group; the stored row goes once the
  // peer has agreed.
  EXPECT_TRUE(commands_.QueriesOf("exitGrp")[0].payload.empty());
  EXPECT_EQ(Value("SELECT count(*) FROM ZCT_GROUP WHERE group_id='g7'"), "0");
}

TEST_F(CommandsTest, DiscussionCreationWithoutAnIdSendsNoInvitation) {
  Connect();
  // The answer to crDiz carries the new discussion's id in starttime. Left unset, it gives no
  // discussion to invite anyone to, and the listener gets an error although the status is 0.
  zcproto::AddUnpushPeriodI empty;
  commands_.SetAnswer("crDiz", empty);
  const std::vector<char> invited = Entries({"u2"});
  Recorder recorder;
  zc_engine_create_discussion("talk", invited.data(), 1, &recorder);
  EXPECT_EQ(Answer(recorder), "error 0");
  EXPECT_TRUE(commands_.QueriesOf("invtDiz").empty());

  zcproto::AddUnpushPeriodI created;
  created.set_starttime("d-2");
  commands_.SetAnswer("crDiz", created);
  // Here the creation succeeds and the invitation fails. The listener gets the invitation's
  // status, and the discussion is not stored.
  commands_.SetStatus("invtDiz", 9);
  Recorder failed;
  zc_engine_create_discussion("talk", invited.data(), 1, &failed);
  EXPECT_EQ(Answer(failed), "error 9");
  DiscussionRecord record;
  EXPECT_FALSE(zc_engine_get_stored_discussion("d-2", &record));
}

TEST_F(CommandsTest, DiscussionInfoIsStoredWithItsDistinctMembersAndMembersComeAndGo) {
  Connect();
  zcproto::ChannelInfoO info;
  // The id a is listed twice on purpose: the stored count must be 3, not 4.
  for (const char* id : {"a", "b", "a", "c"}) info.add_firsttenuserids(id);
  info.set_channelid("d-1");
  info.set_channelname("talk");
  info.set_type(2);
  info.set_adminuserid("a");
  info.set_openstatus(1);
  commands_.SetAnswer("dizInf", info);
  Recorder recorder;
  zc_engine_get_discussion("d-1", &recorder);
  EXPECT_EQ(Answer(recorder), "discussion d-1 talk 1");
  const std::string count = "SELECT member_count FROM ZCT_GROUP WHERE group_id='d-1' AND category_id=2";
  EXPECT_EQ(Value(count), "3");

  const std::vector<char> more = Entries({"d", "a"});
  Recorder invite, evict;
  zc_engine_add_discussion_members("d-1", more.data(), 2, &invite);
  EXPECT_EQ(Answer(invite), "ack 0  0");
  // Of the two ids invited, a is already a member, so the count rises by one only.
  EXPECT_EQ(Value(count), "4");
  zc_engine_remove_discussion_member("d-1", "a", &evict);
  EXPECT_EQ(Answer(evict), "ack 0  0");
  // The evicted user's id is carried in starttime, the same message type that answers a creation.
  EXPECT_EQ(Parsed<zcproto::AddUnpushPeriodI>(commands_.QueriesOf("evctDiz")[0]).starttime(), "a");
  DiscussionRecord record;
  ASSERT_TRUE(zc_engine_get_stored_discussion("d-1", &record));
  // Member ids are stored as text, each followed by a line break. Searching for "a\n" is exact
  // here because the ids are single letters.
  EXPECT_EQ(record.memberIds.find("a\n"), std::string::npos);
  EXPECT_EQ(record.memberIds.substr(0, 2), "b\n");
}

TEST_F(CommandsTest, ChatroomJoinPullsOnlyWhenAskedAndExistingOnlyUsesItsOwnTopic) {
  Connect();
  Recorder none, ten, existing;
  // A count of -1 asks for no messages, so of the two plain joins only the one with a count of 10
  // may cause a pull.
  zc_engine_join_chatroom("room-1", 4, -1, &none, false);
  EXPECT_EQ(Answer(none), "ack 0  0");
  zc_engine_join_chatroom("room-2", 4, 10, &ten, false);
  EXPECT_EQ(Answer(ten), "ack 0  0");
  zc_engine_join_existing_chatroom("room-3", 4, -1, &existing);
  EXPECT_EQ(Answer(existing), "ack 0  0");
  ASSERT_TRUE(commands_.WaitForQueries("chrmPull", 1));
  const auto pulls = commands_.QueriesOf("chrmPull");
  ASSERT_EQ(pulls.size(), 1u);
  EXPECT_EQ(pulls[0].target, "room-2");
  const auto request = Parsed<zcproto::ChrmPullMsg>(pulls[0]);
  // A first join pulls from time 0, since nothing of the room is known yet.
  EXPECT_EQ(request.synctime(), 0);
  EXPECT_EQ(request.count(), 10);
  EXPECT_EQ(commands_.QueriesOf("joinChrmR").size(), 1u);
  EXPECT_EQ(commands_.QueriesOf("joinChrm").size(), 2u);

  // A rejoin keeps what is stored and pulls from the newest known time, even without a count.
  Recorder unknown, known;
  // Nothing is stored for room-1 at this point, so there is no known time to pull from. The check
  // for exactly two pulls further down proves that this rejoin sent none.
  zc_engine_join_chatroom("room-1", 4, -1, &unknown, true);
  EXPECT_EQ(Answer(unknown), "ack 0  0");
  ASSERT_GT(zc_engine_save_message("room-1", 4, "ZC:TxtMsg", "user-1", "{}", false, 1, 30, 4000), 0);
  zc_engine_join_chatroom("room-1", 4, -1, &known, true);
  EXPECT_EQ(Answer(known), "ack 0  0");
  ASSERT_TRUE(commands_.WaitForQueries("chrmPull", 2));
  const auto rejoin = commands_.QueriesOf("chrmPull");
  ASSERT_EQ(rejoin.size(), 2u);
  EXPECT_EQ(rejoin[1].target, "room-1");
  // 4000 is the time of the message saved just above, the newest one stored for the room.
  EXPECT_EQ(Parsed<zcproto::ChrmPullMsg>(rejoin[1]).synctime(), 4000);
  EXPECT_EQ(zc_engine_get_message_count("room-1", 4), 1);
}

TEST_F(CommandsTest, NotificationBlockAndBlacklistStatusAnswers) {
  Connect();
  // For these queries status 1 is an answer, not a failure: the listener gets 0 with the value
  // 100, and the same value is stored for the user.
  commands_.SetStatus("qryPPush", 1);
  Recorder query, block, status, listed;
  zc_engine_get_conversation_notification_status("u2", 1, &query);
  EXPECT_EQ(Answer(query), "biz 0 100");
  EXPECT_EQ(Value("SELECT block_push FROM ZCT_USER WHERE user_id='u2'"), "100");
  zc_engine_set_conversation_notification_status("g1", 3, true, &block);
  EXPECT_EQ(Answer(block), "biz 0 100");
  EXPECT_EQ(commands_.QueriesOf("blkDPush").size(), 1u);

  commands_.SetStatus("blackStat", 1);
  zc_engine_get_blacklist_status("u3", &status);
  EXPECT_EQ(Answer(status), "biz 0 101");

  zcproto::ChannelInvitationI ids;
  // The empty id in the middle must be left out of the list, without leaving an empty line behind.
  for (const char* id : {"a", "", "c"}) ids.add_users(id);
  commands_.SetAnswer("getBlack", ids);
  zc_engine_get_blacklist(&listed);
  EXPECT_EQ(Answer(listed), "blacklist a\nc");
}

TEST_F(CommandsTest, QuietHoursUserInfoTokensAndUserData) {
  Connect();
  zcproto::QueryUnpushPeriodO quiet;
  quiet.set_isunpush(1);
  quiet.set_starttime("22:00:00");
  quiet.set_period(60);
  commands_.SetAnswer("qryUnpush", quiet);
  zcproto::UserInfo user;
  user.set_userid("u2");
  user.set_username("Two");
  user.set_userportrait("http://p/2");
  commands_.SetAnswer("userInf", user);
  zcproto::QNupTokenO token;
  token.set_token("up-token");
  commands_.SetAnswer("qnTkn", token);
  zcproto::DownUserExtendO data;
  data.set_info("{\"k\":1}");
  commands_.SetAnswer("GuExtend", data);
  commands_.SetStatus("qryVoipK", 4);

  // One recorder serves six calls, so the events must also arrive in the order of the calls. The
  // last call runs into status 4, which reaches the token listener together with an empty token.
  Recorder r;
  zc_engine_set_quiet_hours("22:00:00", 1439, &r);
  zc_engine_get_quiet_hours(&r);
  zc_engine_get_user_info("u2", &r);
  zc_engine_get_upload_token(1, &r);
  zc_engine_get_user_data(&r);
  zc_engine_get_voip_channel_info(1, "ch", nullptr, &r);
  ASSERT_TRUE(r.WaitFor(6));
  EXPECT_EQ(r.Events(), (std::vector<std::string>{"ack 0  0", "quiet 22:00:00 60", "user u2 Two http://p/2",
                                                  "token 0 up-token", "created {\"k\":1}", "token 4 "}));
  EXPECT_EQ(Parsed<zcproto::AddUnpushPeriodI>(commands_.QueriesOf("addUnpush")[0]).period(), 1439);
  EXPECT_EQ(Value("SELECT user_name FROM ZCT_USER WHERE user_id='u2' AND category_id=1"), "Two");
}

// The list of accounts is pulled on connect, so the first answer is prepared before Connect. A
// later answer with status 1 and no entries replaces the list with nothing, which also removes the
// conversation and messages of mc-1.
TEST_F(CommandsTest, AccountPullWithStatusOneDropsEveryAccountAndItsConversations) {
  zcproto::PullMpO first;
  auto* account = first.add_info();
  account->set_type("mc");
  account->set_mpid("mc-1");
  account->set_name("Ours");
  commands_.SetAnswer("pullMp", first);
  Connect();
  EXPECT_EQ(Value("SELECT category_id FROM ZCT_USER WHERE user_id='mc-1'"), "7");
  commands_.PushMessage(Message("mc-1", 7, "{}", 1000, 16, "m-1"), 0);
  ASSERT_TRUE(Eventually([] { return zc_engine_get_message_count("mc-1", 7) == 1; }));

  zcproto::PullMpO reset;
  reset.set_status(1);
  commands_.SetAnswer("pullMp", reset);
  zc_engine_disconnect(2);
  // Disconnecting clears the ready state, so the wait for it below cannot be satisfied by the
  // first pull.
  ASSERT_FALSE(context().PublicServiceAccountsReady());
  tavi::RunLoop::main().runFor(4);
  Recorder again;
  zc_engine_connect("token-1", "127.0.0.1", server_.Port(), &again, false, true);
  EXPECT_EQ(Answer(again), "connect 0 user-1");
  ASSERT_TRUE(commands_.WaitForQueries("pullMp", 2));
  const auto request = Parsed<zcproto::QNupTokenO>(commands_.QueriesOf("pullMp")[1]);
  // The pull sends a digest of the stored account ids, here the single mc-1, still present from
  // the first connection.
  EXPECT_EQ(request.token(), tavi::md5HexLower("mc-1"));
  // Polling the file from a second connection would hold its lock against the engine's writes: wait
  // for the engine to finish instead.
  ASSERT_TRUE(Eventually([] { return context().PublicServiceAccountsReady(); }));
  EXPECT_EQ(Value("SELECT count(*) FROM ZCT_USER WHERE category_id IN(7,8)"), "0");
  EXPECT_EQ(zc_engine_get_message_count("mc-1", 7), 0);
}

TEST_F(CommandsTest, AnAccountListTheStoreRefusesInPartChangesNoAccountAndKeepsTheirMessages) {
  zcproto::PullMpO first;
  for (const char* id : {"mc-1", "mc-2"}) {
    auto* account = first.add_info();
    account->set_type("mc");
    account->set_mpid(id);
    account->set_name(std::string("Old ") + id);
  }
  commands_.SetAnswer("pullMp", first);
  Connect();
  ASSERT_EQ(Value("SELECT count(*) FROM ZCT_USER WHERE category_id=7"), "2");
  commands_.PushMessage(Message("mc-2", 7, "{}", 1000, 16, "m-1"), 0);
  ASSERT_TRUE(Eventually([] { return zc_engine_get_message_count("mc-2", 7) == 1; }));

  // The whole list again: the first account renamed, the second refused by the store.
  zcproto::PullMpO again = first;
  again.set_status(1);
  again.mutable_info(0)->set_name("New mc-1");
  commands_.SetAnswer("pullMp", again);
  // The trigger is added after the first list was stored and refuses mc-2 only. The renamed mc-1
  // comes first in the list, so its old name can survive only if the whole write is rolled back.
  ASSERT_TRUE(store_testing::RawDb(CStorage::Instance().Path())
                  .Exec("CREATE TRIGGER refuse BEFORE INSERT ON ZCT_USER WHEN NEW.user_id='mc-2' "
                        "BEGIN SELECT RAISE(ABORT,'refused'); END"));
  zc_engine_disconnect(2);
  tavi::RunLoop::main().runFor(4);
  Recorder reconnected;
  zc_engine_connect("token-1", "127.0.0.1", server_.Port(), &reconnected, false, true);
  EXPECT_EQ(Answer(reconnected), "connect 0 user-1");
  ASSERT_TRUE(commands_.WaitForQueries("pullMp", 2));
  // The engine becomes ready even though the list was refused, so this wait ends in both outcomes
  // and the checks below decide.
  ASSERT_TRUE(Eventually([] { return context().PublicServiceAccountsReady(); }));
  // Stored in part, the list used to leave the second account out, and the clean-up of accounts no
  // longer stored then deleted its conversation and messages.
  EXPECT_EQ(zc_engine_get_message_count("mc-2", 7), 1);
  EXPECT_EQ(Value("SELECT count(*) FROM ZCT_CONVERSATION WHERE target_id='mc-2'"), "1");
  EXPECT_EQ(Value("SELECT user_name FROM ZCT_USER WHERE user_id='mc-2'"), "Old mc-2");
  EXPECT_EQ(Value("SELECT user_name FROM ZCT_USER WHERE user_id='mc-1'"), "Old mc-1");  // all or nothing
}

TEST_F(CommandsTest, SearchAndFollowPublicServices) {
  Connect();
  zcproto::PullMpO found;
  // The type text selects the conversation type: mc becomes 7 and mp becomes 8, as the expected
  // result shows.
  for (const char* kind : {"mc", "mp"}) {
    auto* info = found.add_info();
    info->set_type(kind);
    info->set_mpid(std::string(kind) + "-9");
  }
  commands_.SetAnswer("schMp", found);
  zcproto::MPFollowO followed;
  auto* info = followed.add_info();
  info->set_mpid("mp-9");
  info->set_name("Nine");
  info->set_time(77);
  commands_.SetAnswer("mpFollow", followed);
  Recorder search, follow, unfollow;
  zc_engine_search_public_service("key", 0, 1, &search);
  EXPECT_EQ(Answer(search), "accounts mc-9/7 mp-9/8");
  // Business type 0 with search type 1 gives 51, the value that SearchValue is checked for above,
  // and it travels in the field `nothing`.
  EXPECT_EQ(Parsed<zcproto::DownUserExtendO>(commands_.QueriesOf("schMp")[0]).nothing(), 51);
  zc_engine_subscribe_public_service("mp-9", 8, true, &follow);
  EXPECT_EQ(Answer(follow), "ack 0  0");
  PublicServiceProfileRecord profile;
  ASSERT_TRUE(zc_engine_get_public_service_profile("mp-9", 8, &profile));
  // The caller passes only the id and type, so the name comes from the peer's answer and was
  // stored before the ack. Unfollowing must remove the profile again.
  EXPECT_EQ(profile.name, "Nine");
  zc_engine_subscribe_public_service("mp-9", 8, false, &unfollow);
  EXPECT_EQ(Answer(unfollow), "ack 0  0");
  EXPECT_EQ(commands_.QueriesOf("mpUnFollow").size(), 1u);
  EXPECT_FALSE(zc_engine_get_public_service_profile("mp-9", 8, &profile));
}

}  // namespace commands_test
}  // namespace ZephCloud
