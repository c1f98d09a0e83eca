/*
 * Exercises the message store through its public calls, against real SQLite files in a temporary
 * directory. The StoreTest fixture opens a store for the user "me" under a clock that moves only
 * when a test advances it, so stored times can be compared exactly. Most tests put messages in
 * with Receive or InsertMessage, change them, and read them back through the store; where the
 * stored row itself matters, a RawDb reads the file beside it. The threaded tests use
 * WaitingWriters to catch the moment another thread is held back by a transaction. The last two
 * tests work below the store, on Statement, StatementCache and Connection directly.
 */
#include "chat/engine/store.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <atomic>
#include <functional>
#include <memory>
#include <set>
#include <thread>

#include "chat/engine/store_context.h"
#include "chat/engine/store_format.h"
#include "chat/engine/store_statement.h"
#include "chat/engine/store_testing.h"
#include "chat/engine/store_upgrade.h"
#include "platform/foundation/clock.h"
#include "platform/foundation/crypto.h"

namespace ZephCloud {
namespace store_test {

using store_testing::RawDb;
using store_testing::TempDir;
using Rows = std::vector<std::vector<std::string>>;

// Expected times below are built from this value, so it must stay equal to the clock's start.
constexpr int64_t kNow = 1'700'000'000'000;  // ScopedManualClock's default start, in milliseconds

// Gives each test its own directory, clock and open store. Conversation types are passed as plain
// numbers throughout, and the same target under another type is another conversation.
class StoreTest : public ::testing::Test {
 protected:
  // A StoreStatus converts to true for kOk alone, so a store that opened only partially stops the
  // test here as well.
  void SetUp() override { ASSERT_TRUE(storage_.Open(dir_.UserDirectory("me"), "me")); }

  // A received, unread private message from u1 unless the arguments say otherwise.
  int64_t Receive(const std::string& target, int64_t sentTime, const std::string& uid = "", int32_t type = 1,
                  const std::string& content = "{\"content\":\"hi\"}", const std::string& objectName = "ZC:TxtMsg") {
    StoredMessage message;
    message.targetId = target;
    message.conversationType = type;
    message.objectName = objectName;
    message.senderId = "u1";
    message.content = content;
    message.sentTime = sentTime;
    // Five milliseconds after the sent time, so that a mix-up of the two columns shows: a message
    // sent at 1000 must read back as received at 1005.
    message.receivedTime = sentTime + 5;
    message.uid = uid;
    return Id(storage_.InsertMessage(message));
  }

  // The new id; -1 for a duplicate; 0 when the message was not stored for any other reason.
  static int64_t Id(const StoreResult<int64_t>& inserted) {
    // Ids of stored rows are above 0, so a check for greater than 0 fails on a duplicate and on an
    // error alike, while a check for -1 accepts only a duplicate.
    if (inserted.ok()) return inserted.value();
    return inserted.code() == StoreCode::kDuplicate ? -1 : 0;
  }

  // Keeps the order of the records, so a comparison of the result checks the sorting of a page as
  // well as its contents.
  std::vector<int64_t> Ids(const std::vector<MessageRecord>& records) {
    std::vector<int64_t> ids;
    for (const MessageRecord& record : records) ids.push_back(record.messageId);
    return ids;
  }

  // Members are destroyed in reverse order: the store goes first, while the directory object and
  // the clock still exist.
  tavi::ScopedManualClock clock_;
  TempDir dir_;
  CStorage storage_;
};

// ---------------------------------------------------------------------------------------------------
// Storing messages

TEST_F(StoreTest, EachMessageIsStoredOnce) {
  const int64_t first = Receive("u1", 1000, "UID-1");
  ASSERT_GT(first, 0);
  // The same UID with anything else changed is the same message.
  EXPECT_EQ(Receive("u2", 2000, "UID-1"), -1);
  // Without a UID: same target, type, sent time and sender.
  ASSERT_GT(Receive("u1", 3000), 0);
  // Both messages have an empty UID, so this match rests on the other four values, which are all
  // equal.
  EXPECT_EQ(Receive("u1", 3000), -1);
  EXPECT_GT(Receive("u1", 3000, "", 2), 0);  // another type
  // Two rows: UID-1 and the message sent at 3000. The type 2 message belongs to another
  // conversation. The fallback of -1 keeps a failed count from passing as an expected number,
  // above all where 0 is expected.
  EXPECT_EQ(storage_.CountMessages("u1", 1, false).valueOr(-1), 2);
  EXPECT_EQ(storage_.CountMessages("u2", 1, false).valueOr(-1), 0);
}

// The clock stands still here, as it does between two sends in one millisecond: every sent message
// gets the same time, target and sender, which for a received one would make it a copy.
TEST_F(StoreTest, ASentMessageIsNeverTheDuplicateOfTheOneBefore) {
  // Only the time and the UID vary between calls; target, sender and type stay equal, which is
  // what would make received messages copies of each other.
  auto send = [this](int64_t sentTime, const std::string& uid = "") {
    StoredMessage message;
    message.targetId = "u1";
    message.senderId = "me";
    message.direction = 0;
    message.sentStatus = 10;
    message.sentTime = sentTime;
    message.uid = uid;
    return Id(storage_.InsertMessage(message));
  };
  const int64_t first = send(0);
  const int64_t second = send(0);
  // Given outright, kNow equals the time the two sends before got from the clock in place of their
  // 0, so this one collides with both.
  const int64_t third = send(kNow);
  ASSERT_GT(first, 0);
  EXPECT_GT(second, first);
  EXPECT_GT(third, second);
  EXPECT_EQ(storage_.CountMessages("u1", 1, false).valueOr(-1), 3);

  // A sent message that comes back with its UID (from another device of this user) is found by it.
  ASSERT_GT(send(kNow, "UID-own"), 0);
  // The UID is compared for sent messages too, so this second send adds no row and the count stays
  // at the three without a UID plus one.
  EXPECT_EQ(send(kNow, "UID-own"), -1);
  EXPECT_EQ(storage_.CountMessages("u1", 1, false).valueOr(-1), 4);
}

// The message claims another sender and an unread state on purpose: for a sent message the store
// must override both, with its own user and with read.
TEST_F(StoreTest, SentAndChatRoomMessagesNeverCountAsUnread) {
  StoredMessage sent;
  sent.targetId = "u1";
  sent.senderId = "someone else";
  sent.direction = 0;
  sent.readStatus = 0;
  sent.sentTime = 1000;
  const int64_t sentId = Id(storage_.InsertMessage(sent));
  const int64_t roomId = Receive("room", 2000, "", 4);
  const int64_t privateId = Receive("u1", 3000);

  MessageRecord record;
  ASSERT_TRUE(storage_.GetMessage(sentId, record));
  EXPECT_EQ(record.senderUserId, "me");
  EXPECT_EQ(record.readStatus, 1);
  EXPECT_FALSE(record.isReceived);
  ASSERT_TRUE(storage_.GetMessage(roomId, record));
  EXPECT_EQ(record.readStatus, 1);
  ASSERT_TRUE(storage_.GetMessage(privateId, record));
  EXPECT_EQ(record.readStatus, 0);
  // Three messages are stored, but only the private one counts: the sent one and the type 4 one
  // were stored as read.
  EXPECT_EQ(storage_.CountTotalUnread().valueOr(-1), 1);
}

TEST_F(StoreTest, MissingTimesComeFromTheServerCorrectedClockWhenItIsSane) {
  struct Case {
    int64_t offset;
    int64_t expected;
  };
  // The corrected time is the local time minus the offset: kNow - (-2000) gives kNow + 2000. The
  // last two cases sit one millisecond apart around the limit: 157679999999 is refused and
  // replaced by the local time, 157680000000 is accepted.
  const Case cases[] = {
      {1000, kNow - 1000},                  // local clock a second ahead of the server
      {-2000, kNow + 2000},                 // behind
      {kNow - 157679999999, kNow},          // server now would be 1974-12-31: local time instead
      {kNow - 157680000000, 157680000000},  // just after it: the corrected time
  };
  int n = 0;
  for (const Case& c : cases) {
    StoredMessage message;
    // A target of its own for each case, t0 to t3, so that no message can be taken for a copy of
    // another.
    message.targetId = "t" + std::to_string(n++);
    message.senderId = "u1";
    message.clockOffset = c.offset;
    // Neither time is set on the message, so both the sent and the received time have to be filled
    // in by the store.
    const int64_t id = Id(storage_.InsertMessage(message));
    MessageRecord record;
    ASSERT_TRUE(storage_.GetMessage(id, record));
    EXPECT_EQ(record.sentTime, c.expected) << c.offset;
    EXPECT_EQ(record.receivedTime, c.expected) << c.offset;
  }
}

TEST_F(StoreTest, FirstMessageCreatesTheConversationExceptForUnknownAccounts) {
  // The conversation takes its last time from this message. The title is empty because nothing has
  // been saved about u1.
  Receive("u1", 5000);
  ConversationRecord conversation;
  ASSERT_TRUE(storage_.GetConversation("u1", 1, conversation));
  EXPECT_EQ(conversation.lastTime, 5000);
  EXPECT_EQ(conversation.conversationTitle, "");
  Receive("u1", 9000);
  ASSERT_TRUE(storage_.GetConversation("u1", 1, conversation));
  EXPECT_EQ(conversation.lastTime, 5000);  // an existing row is not touched

  // Type 8 with no saved account: the message is kept and counted, but no conversation appears for
  // it.
  Receive("mp-unknown", 6000, "", 8);
  EXPECT_FALSE(storage_.HasConversation("mp-unknown", 8));
  EXPECT_EQ(storage_.CountMessages("mp-unknown", 8, false).valueOr(-1), 1);

  // With the account saved first, the conversation is created and takes the account's name as its
  // title.
  ASSERT_TRUE(storage_.SavePublicService("mp1", 7, 1, "http://p", "Daily News", "{}"));
  Receive("mp1", 7000, "", 7);
  ASSERT_TRUE(storage_.GetConversation("mp1", 7, conversation));
  EXPECT_EQ(conversation.conversationTitle, "Daily News");
}

// Many threads store through one connection: every message is stored once and every id returned is
// the id of the row stored for that message.
TEST_F(StoreTest, ConcurrentInsertsKeepIdsAndDuplicatesStraight) {
  constexpr int kThreads = 4;
  constexpr int kMessages = 50;
  // Sized before the threads start and written by each thread only in its own entry, so it needs
  // no lock.
  std::vector<std::vector<std::pair<int64_t, std::string>>> stored(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    // The index is captured by value because the loop goes on changing t while the threads run.
    threads.emplace_back([this, t, &stored] {
      for (int i = 0; i < kMessages; ++i) {
        // Every thread offers the same UIDs; each also retitles and reads in between.
        const std::string uid = "UID-" + std::to_string(i);
        // For a given i all threads send the same target, time and UID, so of four attempts one
        // must get an id and three must be refused as duplicates.
        const int64_t id = Receive("peer" + std::to_string(i % 5), 1000 + i, uid);
        // Refused duplicates come back as -1 and are dropped here, which leaves the claims of the
        // threads that really stored a row.
        if (id > 0) stored[t].push_back({id, uid});
        ASSERT_TRUE(storage_.SaveDraft("draft" + std::to_string(t), 1, "x"));
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  std::set<std::string> uids;
  for (const auto& list : stored) {
    for (const auto& [id, uid] : list) {
      // A failed insertion into the set means that two threads were both told they had stored this
      // UID.
      EXPECT_TRUE(uids.insert(uid).second) << uid;
      MessageRecord record;
      ASSERT_TRUE(storage_.GetMessage(id, record));
      // An id picked up from another thread's insert would lead to a row with a different UID.
      EXPECT_EQ(record.messageUId, uid);
    }
  }
  // Fewer than 50 would mean that a UID was refused to all threads and so lost.
  EXPECT_EQ(uids.size(), static_cast<size_t>(kMessages));
}

// ---------------------------------------------------------------------------------------------------
// Reading messages

TEST_F(StoreTest, HistoryPagesAroundABaseMessage) {
  std::vector<int64_t> ids;
  for (int i = 1; i <= 5; ++i) ids.push_back(Receive("u1", i * 1000));
  // Only its UID keeps this message from being a copy of ids[2], which has the same target, type,
  // sent time and sender.
  const int64_t twin = Receive("u1", 3000, "twin-uid");  // same sent time as ids[2]
  const int64_t image = Receive("u1", 6000, "", 1, "{}", "ZC:ImgMsg");
  Receive("u2", 9000);  // another conversation, the newest message of all

  struct Case {
    const char* name;
    int64_t base;
    int32_t count;
    bool older;
    const char* objectName;
    std::vector<int64_t> expected;
  };
  // A base of -1 starts at the newest message. Paging from a base compares sent times strictly:
  // before ids[2], at 3000, come 2000 and 1000, and the twin at 3000 is in neither direction. A
  // base that does not exist gives nothing towards older messages, but reads from the oldest when
  // going forward.
  const Case cases[] = {
      {"newest first", -1, 3, true, "", {image, ids[4], ids[3]}},
      {"nothing after the newest", -1, 3, false, "", {}},
      {"before a base, same time left out", ids[2], 10, true, "", {ids[1], ids[0]}},
      {"after a base, oldest first", ids[1], 2, false, "", {ids[2], twin}},
      {"missing base, older", 999, 10, true, "", {}},
      {"missing base, forward from the start", 999, 2, false, "", {ids[0], ids[1]}},
      {"one type only", -1, 10, true, "ZC:ImgMsg", {image}},
  };
  for (const Case& c : cases) {
    std::vector<MessageRecord> page;
    // An empty page is reported as not ok, so success is expected exactly where the case lists
    // messages.
    EXPECT_EQ(storage_.GetHistoryMessages("u1", 1, c.objectName, c.base, c.count, c.older, page).ok(),
              !c.expected.empty())
        << c.name;
    std::vector<int64_t> got = Ids(page);
    // Sorting by id matches the expected order, since the twin was stored after ids[2]. The other
    // cases are compared unsorted, because their order is part of what is tested.
    if (std::string(c.name) == "after a base, oldest first") {
      // ids[2] and the twin share a sent time: their order is SQLite's.
      std::sort(got.begin(), got.end());
    }
    EXPECT_EQ(got, c.expected) << c.name;
  }
}

TEST_F(StoreTest, RecordsReadBackEveryColumnWithContentCutAfterTheLastBrace) {
  // The bytes after the brace stand for a tail that readers must not see. The hex escape ends
  // before the g, which is no hex digit, so the tail starts with the single byte 1.
  const int64_t id = Receive("u1", 1000, "UID-1", 1, "{\"content\":\"hi\"}\x01garbage");
  ASSERT_TRUE(storage_.SetMessageExtra(id, "extra"));
  ASSERT_TRUE(storage_.SetMessageReceipt("UID-1", "{\"readers\":2}"));

  MessageRecord byId, byUid;
  ASSERT_TRUE(storage_.GetMessage(id, byId));
  ASSERT_TRUE(storage_.GetMessageByUid("UID-1", byUid));
  // Both lookups are held to the same list, so a column missing or shifted in one of them is
  // noticed.
  for (const MessageRecord* record : {&byId, &byUid}) {
    EXPECT_EQ(record->targetId, "u1");
    EXPECT_EQ(record->conversationType, 1);
    EXPECT_EQ(record->content, "{\"content\":\"hi\"}");
    EXPECT_EQ(record->objectName, "ZC:TxtMsg");
    EXPECT_EQ(record->senderUserId, "u1");
    EXPECT_EQ(record->extra, "extra");
    EXPECT_EQ(record->messageUId, "UID-1");
    EXPECT_EQ(record->messageId, id);
    EXPECT_TRUE(record->isReceived);
    EXPECT_EQ(record->sentTime, 1000);
    EXPECT_EQ(record->receivedTime, 1005);
    EXPECT_EQ(record->readReceipt, "{\"readers\":2}");
  }
  // This is the only message stored so far, so the next id belongs to no row.
  EXPECT_FALSE(storage_.GetMessage(id + 1, byId));
  EXPECT_FALSE(storage_.GetMessageByUid("nope", byId));

  // A text without a brace stays whole.
  const int64_t plain = Receive("u1", 2000, "", 1, "no json");
  ASSERT_TRUE(storage_.GetMessage(plain, byId));
  EXPECT_EQ(byId.content, "no json");
}

// Twelve messages at 1000 to 12000 are two more than the limit. The ten newest are 3000 to 12000,
// and they must come back in rising order, although choosing them means counting from the newest.
TEST_F(StoreTest, MentionsAreTheTenNewestOldestFirst) {
  for (int i = 1; i <= 12; ++i) {
    StoredMessage message;
    message.targetId = "g1";
    message.conversationType = 3;
    message.senderId = "u" + std::to_string(i);
    message.sentTime = i * 1000;
    message.mentioned = 1;
    ASSERT_GT(Id(storage_.InsertMessage(message)), 0);
  }
  std::vector<MessageRecord> mentions;
  ASSERT_TRUE(storage_.GetMentionedMessages("g1", 3, mentions));
  ASSERT_EQ(mentions.size(), 10u);
  EXPECT_EQ(mentions.front().sentTime, 3000);
  EXPECT_EQ(mentions.back().sentTime, 12000);
  EXPECT_EQ(mentions.front().readReceipt, "");
}

TEST_F(StoreTest, LatestSentTimeByKind) {
  // Three times that must be told apart: 4000 received in the room, 6000 sent to the room once
  // acknowledged, and 9000 in a different conversation.
  Receive("room", 4000, "", 4);
  StoredMessage sent;
  sent.targetId = "room";
  sent.conversationType = 4;
  sent.direction = 0;
  sent.sentTime = 5000;
  const int64_t sentId = Id(storage_.InsertMessage(sent));
  // The acknowledgement replaces the sent time, so 5000 must not show up in any answer below.
  ASSERT_TRUE(storage_.SetMessageSent(sentId, 6000, "U"));
  Receive("u1", 9000);

  int64_t time = -1;
  // With true only received messages count, so the room answers 4000 although a sent message at
  // 6000 is newer; with false it answers 6000.
  ASSERT_TRUE(storage_.GetLatestSentTime(4, "room", true, time));
  EXPECT_EQ(time, 4000);
  ASSERT_TRUE(storage_.GetLatestSentTime(4, "room", false, time));
  EXPECT_EQ(time, 6000);
  // Type 0 with an empty target looks across all conversations, which brings in the 9000 of u1.
  ASSERT_TRUE(storage_.GetLatestSentTime(0, "", false, time));
  EXPECT_EQ(time, 9000);
  // No message at all is a successful answer of 0, which overwrites the variable. The lookup of a
  // single message below reports not found instead.
  ASSERT_TRUE(storage_.GetLatestSentTime(4, "empty room", true, time));
  EXPECT_EQ(time, 0);
  EXPECT_EQ(storage_.GetMessageSentTime(sentId).valueOr(-1), 6000);
  EXPECT_TRUE(storage_.GetMessageSentTime(0).notFound());
}

// ---------------------------------------------------------------------------------------------------
// Changing messages

TEST_F(StoreTest, AcknowledgementStoresUidAndTimeOrFailure) {
  StoredMessage message;
  message.targetId = "u1";
  message.direction = 0;
  // The status numbers seen in this test are 10 while sending, 20 once failed, 30 once
  // acknowledged and 50 once read by the peer.
  message.sentStatus = 10;
  message.sentTime = 1000;
  const int64_t ok = Id(storage_.InsertMessage(message));
  message.sentTime = 2000;
  const int64_t failed = Id(storage_.InsertMessage(message));

  EXPECT_TRUE(storage_.SetMessageSent(ok, 5555, "UID-OK"));
  // A time of 0 marks the send as failed. The UID is stored all the same, and the old sent time of
  // 2000 is kept instead of being overwritten with 0.
  EXPECT_TRUE(storage_.SetMessageSent(failed, 0, "UID-LATE"));
  MessageRecord record;
  ASSERT_TRUE(storage_.GetMessage(ok, record));
  EXPECT_EQ(record.sentStatus, 30);
  EXPECT_EQ(record.sentTime, 5555);
  EXPECT_EQ(record.messageUId, "UID-OK");
  ASSERT_TRUE(storage_.GetMessage(failed, record));
  EXPECT_EQ(record.sentStatus, 20);
  EXPECT_EQ(record.sentTime, 2000);
  EXPECT_EQ(record.messageUId, "UID-LATE");

  // Read by the peer up to a time: only acknowledged sent messages at or before it.
  EXPECT_TRUE(storage_.MarkSentMessagesRead("u1", 1, 5555));
  ASSERT_TRUE(storage_.GetMessage(ok, record));
  EXPECT_EQ(record.sentStatus, 50);
  ASSERT_TRUE(storage_.GetMessage(failed, record));
  EXPECT_EQ(record.sentStatus, 20);
}

TEST_F(StoreTest, ReceivedStatusAndContentControlUnreadAndMentionFlags) {
  StoredMessage message;
  message.targetId = "g1";
  message.conversationType = 3;
  message.senderId = "u1";
  message.sentTime = 1000;
  message.mentioned = 1;
  // Two unread mentions, a at 1000 and b at 2000; b is the newest, so its object name is the one
  // the conversation shows.
  const int64_t a = Id(storage_.InsertMessage(message));
  message.sentTime = 2000;
  const int64_t b = Id(storage_.InsertMessage(message));
  ConversationRecord conversation;
  ASSERT_TRUE(storage_.GetConversation("g1", 3, conversation));
  EXPECT_EQ(conversation.unreadCount, 2);
  EXPECT_EQ(conversation.mentionedCount, 2);

  // Reading a clears its mention together with its unread state, which leaves b as the only one in
  // both counts.
  EXPECT_TRUE(storage_.SetMessageReceivedStatus(a, 2));  // above 0: read
  EXPECT_TRUE(storage_.UpdateMessageContent(b, "{\"new\":1}", ""));  // content alone keeps the mention
  ASSERT_TRUE(storage_.GetConversation("g1", 3, conversation));
  EXPECT_EQ(conversation.unreadCount, 1);
  EXPECT_EQ(conversation.mentionedCount, 1);

  // An object name given along with the content turns the message into another kind and drops its
  // mention. With a unread again, the counts become two unread and no mentions.
  EXPECT_TRUE(storage_.UpdateMessageContent(b, "{\"recalled\":1}", "ZC:RcNtf"));
  EXPECT_TRUE(storage_.SetMessageReceivedStatus(a, 0));  // unread again, mention stays cleared
  ASSERT_TRUE(storage_.GetConversation("g1", 3, conversation));
  EXPECT_EQ(conversation.unreadCount, 2);
  EXPECT_EQ(conversation.mentionedCount, 0);
  EXPECT_EQ(conversation.objectName, "ZC:RcNtf");

  // Only messages up to 1000 are marked, so b at 2000 stays unread until the whole conversation is
  // marked.
  EXPECT_TRUE(storage_.MarkReceivedMessagesRead("g1", 3, 1000));
  EXPECT_EQ(storage_.CountMessages("g1", 3, true).valueOr(-1), 1);
  EXPECT_TRUE(storage_.MarkConversationRead("g1", 3));
  EXPECT_EQ(storage_.CountMessages("g1", 3, true).valueOr(-1), 0);
  MessageRecord record;
  ASSERT_TRUE(storage_.GetMessage(a, record));
  EXPECT_EQ(record.readStatus, 1);
}

TEST_F(StoreTest, UnreadCountsByType) {
  Receive("u1", 1000);
  Receive("cs", 2000, "", 5);
  Receive("g1", 3000, "", 3);
  // Three unread messages exist, but the total skips type 5. Asked for by its type, that message
  // is counted, so it was stored as unread.
  EXPECT_EQ(storage_.CountTotalUnread().valueOr(-1), 2);  // customer service left out
  EXPECT_EQ(storage_.CountUnreadByTypes({5}).valueOr(-1), 1);
  EXPECT_EQ(storage_.CountUnreadByTypes({1, 3, 5}).valueOr(-1), 3);
  // An empty list of types is an error and not a count of 0, so a caller can't mistake it for
  // "nothing unread".
  EXPECT_EQ(storage_.CountUnreadByTypes({}).code(), StoreCode::kFailed);
  EXPECT_EQ(storage_.CountMessages("u1", 1, true).valueOr(-1), 1);
}

TEST_F(StoreTest, DeletingAndClearing) {
  const int64_t a = Receive("u1", 1000);
  const int64_t b = Receive("u1", 2000);
  const int64_t c = Receive("u1", 3000);
  Receive("u2", 4000);
  // Deletes the messages on either side of b, so a deletion by range instead of by id would be
  // noticed.
  EXPECT_TRUE(storage_.DeleteMessages({a, c}));
  EXPECT_EQ(storage_.CountMessages("u1", 1, false).valueOr(-1), 1);
  MessageRecord record;
  EXPECT_TRUE(storage_.GetMessage(b, record));
  EXPECT_TRUE(storage_.ClearMessages("u1", 1, true));
  EXPECT_EQ(storage_.CountMessages("u1", 1, false).valueOr(-1), 0);
  EXPECT_EQ(storage_.CountMessages("u2", 1, false).valueOr(-1), 1);

  Receive("g1", 5000, "", 3);
  // Clearing a type removes both its conversations and their messages: u2 loses its message, and
  // g1, of type 3, is the only conversation left.
  EXPECT_TRUE(storage_.ClearConversationsByTypes({1}));
  std::vector<ConversationRecord> list;
  ASSERT_TRUE(storage_.GetConversationList({1, 3}, list));
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0].targetId, "g1");
  EXPECT_EQ(storage_.CountMessages("u2", 1, false).valueOr(-1), 0);
  EXPECT_FALSE(storage_.ClearConversationsByTypes({}));
}

// ---------------------------------------------------------------------------------------------------
// Conversations

TEST_F(StoreTest, ConversationListPutsTopFirstThenTheMostRecentlyActive) {
  // Stored in an order that is neither the expected one nor its reverse, so the result can't come
  // from insertion order.
  Receive("old-top", 1000);
  Receive("new-top", 3000);
  Receive("recent", 9000);
  Receive("older", 2000);
  // One second on, so the draft's conversation gets kNow + 1000, later than any message time here
  // and different from the clock's start.
  clock_.clock().advance(1.0);
  ASSERT_TRUE(storage_.SaveDraft("draft-only", 1, ""));  // no message: ordered by its last time, now
  ASSERT_TRUE(storage_.SetConversationTop("old-top", 1, true));
  ASSERT_TRUE(storage_.SetConversationTop("new-top", 1, true));

  std::vector<ConversationRecord> list;
  ASSERT_TRUE(storage_.GetConversationList({1}, list));
  std::vector<std::string> order;
  for (const ConversationRecord& c : list) order.push_back(c.targetId);
  // Pinned conversations come first, by their messages at 3000 and 1000. The others follow by
  // activity: the draft at kNow + 1000, then 9000, then 2000.
  EXPECT_EQ(order, (std::vector<std::string>{"new-top", "old-top", "draft-only", "recent", "older"}));

  // A conversation without messages still needs a complete record: id -1, status 30 and read, so
  // that it looks neither pending nor unread, and its last time standing in for the sent time.
  const ConversationRecord& empty = list[2];
  EXPECT_EQ(empty.messageId, -1);
  EXPECT_EQ(empty.sentStatus, 30);
  EXPECT_EQ(empty.readStatus, 1);
  EXPECT_EQ(empty.lastTime, kNow + 1000);
  EXPECT_EQ(empty.sentTime, kNow + 1000);

  const ConversationRecord& recent = list[3];
  EXPECT_EQ(recent.sentTime, 9000);
  EXPECT_EQ(recent.unreadCount, 1);
  EXPECT_TRUE(recent.isReceived);
  EXPECT_EQ(recent.content, "{\"content\":\"hi\"}");

  // An empty list of types and a type without any conversation both answer as not ok.
  EXPECT_FALSE(storage_.GetConversationList({}, list));
  EXPECT_FALSE(storage_.GetConversationList({7}, list));
}

TEST_F(StoreTest, TopFlagSetsTimesAndClearingLeavesThem) {
  Receive("u1", 1000);
  // Advancing before each of the two calls gives them different times, kNow + 5000 and kNow +
  // 10000, so the row shows which call wrote last.
  clock_.clock().advance(5.0);
  ASSERT_TRUE(storage_.SetConversationTop("u1", 1, true));
  clock_.clock().advance(5.0);
  ASSERT_TRUE(storage_.SetConversationTop("u1", 1, false));
  RawDb db(storage_.Path());
  // Pinning moved the last time from the message's 1000 to the moment of pinning. Unpinning
  // changes the flag alone; otherwise kNow + 10000 would appear here.
  EXPECT_EQ(db.Rows("SELECT is_top,last_time,top_time FROM ZCT_CONVERSATION"),
            (Rows{{"0", std::to_string(kNow + 5000), std::to_string(kNow + 5000)}}));
}

TEST_F(StoreTest, ConversationCarriesDraftBlockAndReadReceipt) {
  ConversationRecord conversation;
  // Nothing is stored for u1 yet. The draft saved below creates the conversation, which the later
  // calls then only change.
  EXPECT_FALSE(storage_.GetConversation("u1", 1, conversation));
  std::string draft = "unchanged";
  EXPECT_FALSE(storage_.GetDraft("u1", 1, draft));
  EXPECT_TRUE(storage_.SaveDraft("u1", 1, "half a thought"));
  // A second draft replaces the first in the same row instead of adding another.
  EXPECT_TRUE(storage_.SaveDraft("u1", 1, "a whole thought"));
  ASSERT_TRUE(storage_.GetDraft("u1", 1, draft));
  EXPECT_EQ(draft, "a whole thought");
  EXPECT_TRUE(storage_.SetBlockPush("u1", 1, 100));
  // The flag goes in as text and reads back as the number 1 below.
  EXPECT_TRUE(storage_.MarkReadReceiptPending("u1", 1, 4242, "1"));
  EXPECT_TRUE(storage_.SetConversationTitle("u1", 1, "Friend"));

  ASSERT_TRUE(storage_.GetConversation("u1", 1, conversation));
  EXPECT_EQ(conversation.draft, "a whole thought");
  EXPECT_EQ(conversation.conversationTitle, "Friend");
  EXPECT_EQ(conversation.blockStatus, 100);
  EXPECT_EQ(conversation.readReceiptTime, 4242);
  EXPECT_EQ(conversation.readReceiptFlag, 1);
  // The row came from a draft and not from a message, so its last time is the clock's, which has
  // not moved.
  EXPECT_EQ(conversation.lastTime, kNow);

  // Removing the conversation keeps its messages, which stop counting as unread.
  Receive("u1", 2000);
  // The message survives without its conversation, so it has to be marked read; otherwise the
  // total would count something no list shows.
  EXPECT_TRUE(storage_.DeleteConversationAndMarkRead("u1", 1));
  EXPECT_FALSE(storage_.HasConversation("u1", 1));
  EXPECT_EQ(storage_.CountMessages("u1", 1, false).valueOr(-1), 1);
  EXPECT_EQ(storage_.CountTotalUnread().valueOr(-1), 0);
  // With the conversation gone, the next message creates it again, as a first message does.
  Receive("u1", 3000);
  EXPECT_TRUE(storage_.HasConversation("u1", 1));
}

TEST_F(StoreTest, TextsWithQuotesAreStoredAsGiven) {
  // The text would end a quoted SQL literal early and start a second statement. It serves as
  // target, draft and UID, so it has to pass unchanged through writes and through the conditions
  // of lookups.
  const std::string tricky = "it's \"quoted\"'); DROP TABLE ZCT_MESSAGE; --";
  EXPECT_TRUE(storage_.SaveDraft(tricky, 1, tricky));
  std::string draft;
  ASSERT_TRUE(storage_.GetDraft(tricky, 1, draft));
  EXPECT_EQ(draft, tricky);
  EXPECT_GT(Receive(tricky, 1000, tricky), 0);
  MessageRecord record;
  ASSERT_TRUE(storage_.GetMessageByUid(tricky, record));
  EXPECT_EQ(record.targetId, tricky);
}

// ---------------------------------------------------------------------------------------------------
// Users, public services, groups, discussions

TEST_F(StoreTest, UserRowsAreReplacedWhole) {
  Receive("u1", 1000);
  // Set before the user is saved, to show that saving replaces the row instead of updating it: the
  // block status goes from 100 back to 0, and a caller that wants to keep it must set it again.
  ASSERT_TRUE(storage_.SetBlockPush("u1", 1, 100));
  ASSERT_TRUE(storage_.SaveUserInfo("u1", 1, "Friend", "http://p/u1"));
  PublicServiceProfileRecord profile;
  ASSERT_TRUE(storage_.GetUserProfile("u1", 1, profile));
  EXPECT_EQ(profile.name, "Friend");
  EXPECT_EQ(profile.portraitUrl, "http://p/u1");
  EXPECT_EQ(profile.blockStatus, 0);
  ConversationRecord conversation;
  ASSERT_TRUE(storage_.GetConversation("u1", 1, conversation));
  EXPECT_EQ(conversation.conversationTitle, "Friend");
  EXPECT_FALSE(storage_.GetUserProfile("", 1, profile));
}

TEST_F(StoreTest, PublicServicesListDigestAndOrphans) {
  std::string digest = "kept";
  int64_t latest = -1;
  // Without any account the call succeeds and leaves the digest string alone, while the latest
  // time is still set, to 0.
  ASSERT_TRUE(storage_.GetPublicServiceDigest(digest, latest));
  EXPECT_EQ(digest, "kept");
  EXPECT_EQ(latest, 0);

  // Saved with mp2 first, while the digest is taken over "mp1mp2": the ids are joined in sorted
  // order, so the digest doesn't depend on the order of saving. The latest time is the larger of
  // 2000 and 3000.
  ASSERT_TRUE(storage_.SavePublicService("mp2", 8, 2000, "http://p/2", "{\"n\":\"Two\"}tail", "{\"s\":2}"));
  ASSERT_TRUE(storage_.SavePublicService("mp1", 7, 3000, "http://p/1", "One", "{}"));
  ASSERT_TRUE(storage_.GetPublicServiceDigest(digest, latest));
  EXPECT_EQ(digest, tavi::md5HexLower("mp1mp2"));
  EXPECT_EQ(latest, 3000);

  std::vector<PublicServiceRecord> list;
  ASSERT_TRUE(storage_.GetPublicServiceList(list));
  ASSERT_EQ(list.size(), 2u);
  // Finds the account by its id, so the test does not depend on the order of the list.
  for (const PublicServiceRecord& account : list) {
    if (account.id == "mp2") {
      EXPECT_EQ(account.name, "{\"n\":\"Two\"}");
      EXPECT_EQ(account.type, 8);
      EXPECT_EQ(account.settings, "{\"s\":2}");
    }
  }

  Receive("mp1", 1000, "", 7);
  Receive("mp2", 1000, "", 8);
  // Deleting the accounts leaves their conversations behind, and saving only mp1 again makes mp2's
  // data the orphan. The cleanup must therefore come after the new accounts are saved, or mp1's
  // conversation would go as well.
  ASSERT_TRUE(storage_.DeletePublicServices());
  ASSERT_TRUE(storage_.SavePublicService("mp1", 7, 3000, "http://p/1", "One", "{}"));
  ASSERT_TRUE(storage_.DeleteOrphanPublicServiceData());
  EXPECT_TRUE(storage_.HasConversation("mp1", 7));
  EXPECT_FALSE(storage_.HasConversation("mp2", 8));
  EXPECT_EQ(storage_.CountMessages("mp2", 8, false).valueOr(-1), 0);

  // Unlike the orphan cleanup, this takes a single account and removes its saved entry too, along
  // with the conversation and the messages.
  ASSERT_TRUE(storage_.RemoveConversationData("mp1", 7));
  EXPECT_FALSE(storage_.HasConversation("mp1", 7));
  EXPECT_FALSE(storage_.HasUser("mp1", 7));
  EXPECT_EQ(storage_.CountMessages("mp1", 7, false).valueOr(-1), 0);
}

TEST_F(StoreTest, GroupSyncReplacesGroupsButNotDiscussions) {
  ASSERT_TRUE(storage_.JoinGroup({"g1", "One"}));
  ASSERT_TRUE(storage_.JoinGroup({"g2", "Two"}));
  DiscussionRecord discussion;
  discussion.discussionId = "d1";
  discussion.name = "Talk";
  // Member ids are kept in one text, separated by line breaks.
  discussion.memberIds = "me\nu1";
  // Stored in the same table as the groups, which is why replacing the groups has to spare it.
  ASSERT_TRUE(storage_.SaveDiscussion("d1", discussion, 2, false));
  Receive("g2", 1000, "", 3);
  EXPECT_EQ(storage_.CountTotalUnread().valueOr(-1), 1);

  // Joining a stored group fails on its key but still retitles.
  EXPECT_FALSE(storage_.JoinGroup({"g2", "Two again"}));
  ConversationRecord conversation;
  ASSERT_TRUE(storage_.GetConversation("g2", 3, conversation));
  EXPECT_EQ(conversation.conversationTitle, "Two again");

  // Covers the three outcomes at once: g1 stays under a new name, g2 disappears and g3 is new.
  ASSERT_TRUE(storage_.ReplaceGroups({{"g1", "One renamed"}, {"g3", "Three"}}));
  std::vector<std::string> ids;
  ASSERT_TRUE(storage_.GetGroupIds(ids));
  std::sort(ids.begin(), ids.end());
  EXPECT_EQ(ids, (std::vector<std::string>{"d1", "g1", "g3"}));
  EXPECT_FALSE(storage_.HasConversation("g2", 3));
  // Leaving g2 out removes its conversation but keeps its message, now marked read, so the unread
  // total falls from 1 to 0.
  EXPECT_EQ(storage_.CountMessages("g2", 3, false).valueOr(-1), 1);
  EXPECT_EQ(storage_.CountTotalUnread().valueOr(-1), 0);
  RawDb db(storage_.Path());
  EXPECT_EQ(db.Value("SELECT group_name FROM ZCT_GROUP WHERE group_id='g1'"), "One renamed");
}

TEST_F(StoreTest, DiscussionMembersAreCountedOnceAndAnyCanBeRemoved) {
  DiscussionRecord discussion;
  discussion.discussionId = "d1";
  discussion.name = "Talk";
  discussion.adminId = "me";
  discussion.memberIds = "me\nu1\nu2";
  discussion.inviteStatus = 0;
  ASSERT_TRUE(storage_.SaveDiscussion("d1", discussion, 3, false));
  // This and the block status are set before members are added, so the checks below show that
  // adding members leaves both alone.
  ASSERT_TRUE(storage_.SetDiscussionInviteStatus("d1", 1));
  ASSERT_TRUE(storage_.SetBlockPush("d1", 2, 100));

  // Of the four names, u1 is a member already and u3 appears twice, so only u3 and u4 are added:
  // three members become five, and the stored count has to agree with the text.
  ASSERT_TRUE(storage_.AddDiscussionMembers("d1", {"u3", "u1", "u3", "u4"}));
  DiscussionRecord stored;
  ASSERT_TRUE(storage_.GetDiscussion("d1", stored));
  EXPECT_EQ(stored.memberIds, "me\nu1\nu2\nu3\nu4");
  EXPECT_EQ(stored.adminId, "me");
  EXPECT_EQ(stored.inviteStatus, 1);
  EXPECT_EQ(stored.blockStatus, 100);
  EXPECT_EQ(stored.conversationType, 2);
  RawDb db(storage_.Path());
  EXPECT_EQ(db.Value("SELECT member_count FROM ZCT_GROUP WHERE group_id='d1'"), "5");

  struct Case {
    const char* member;
    bool removed;
    const char* left;
    const char* count;
  };
  // Each case starts from the list the one before it left, so their order matters. The positions
  // differ because the separator to remove lies after the first entry but before the last.
  const Case cases[] = {
      {"me", true, "u1\nu2\nu3\nu4", "4"},  // the first entry
      {"u4", true, "u1\nu2\nu3", "3"},      // the last
      {"u2", true, "u1\nu3", "2"},          // one in the middle
      {"u", false, "u1\nu3", "2"},          // a prefix of entries is not an entry
      {"nobody", false, "u1\nu3", "2"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(storage_.RemoveDiscussionMembers("d1", c.member).ok(), c.removed) << c.member;
    std::string ids;
    ASSERT_TRUE(storage_.GetDiscussionMemberIds("d1", ids));
    EXPECT_EQ(ids, c.left) << c.member;
    EXPECT_EQ(db.Value("SELECT member_count FROM ZCT_GROUP WHERE group_id='d1'"), c.count) << c.member;
  }

  // A discussion without a member text is left alone.
  ASSERT_TRUE(storage_.SetDiscussionInviteStatus("d2", 0));
  EXPECT_TRUE(storage_.AddDiscussionMembers("d2", {"u1"}).notFound());
  std::string ids = "unchanged";
  // The row exists, so reading succeeds and overwrites the variable with an empty text; adding or
  // removing members of it still fails.
  ASSERT_TRUE(storage_.GetDiscussionMemberIds("d2", ids));
  EXPECT_EQ(ids, "");
  EXPECT_FALSE(storage_.RemoveDiscussionMembers("d2", "u1"));

  EXPECT_TRUE(storage_.RenameGroup("d1", 2, "Renamed"));
  ASSERT_TRUE(storage_.GetDiscussion("d1", stored));
  EXPECT_EQ(stored.name, "Renamed");
  EXPECT_TRUE(storage_.QuitGroup("d1", 2));
  EXPECT_FALSE(storage_.GetDiscussion("d1", stored));
}

// ---------------------------------------------------------------------------------------------------
// Sync time and a closed store

TEST_F(StoreTest, SyncTimeOnlyMovesForward) {
  RawDb db(storage_.Path());
  // A row left by someone else must not be taken for this user's time, so the first read reports
  // not found and leaves -1 in place.
  ASSERT_TRUE(db.Exec("INSERT INTO ZCT_SYNC VALUES('previous user',99)"));
  int64_t time = -1;
  EXPECT_TRUE(storage_.GetSyncTime(time).notFound());
  EXPECT_EQ(time, -1);
  // The first time stored for this user also clears the other user's row, so the table holds a
  // single one.
  EXPECT_TRUE(storage_.SetSyncTime(5000));
  EXPECT_EQ(db.Rows("SELECT user_id,sync_time FROM ZCT_SYNC"), (Rows{{"me", "5000"}}));
  // The same or an older time is no failure; nothing is written.
  EXPECT_TRUE(storage_.SetSyncTime(5000));
  EXPECT_TRUE(storage_.SetSyncTime(4000));
  ASSERT_TRUE(storage_.GetSyncTime(time));
  EXPECT_EQ(time, 5000);
  EXPECT_TRUE(storage_.SetSyncTime(6000));
  ASSERT_TRUE(storage_.GetSyncTime(time));
  EXPECT_EQ(time, 6000);
}

TEST_F(StoreTest, AnUnreadableSyncTimeIsAFailureNeitherZeroNorAFirstTime) {
  ASSERT_TRUE(storage_.SetSyncTime(5000));
  int64_t time = -1;
  EXPECT_TRUE(storage_.GetSyncTime(time).ok());
  // The read fails while a delete of the table would still work.
  ASSERT_TRUE(storage_.Exec("ALTER TABLE ZCT_SYNC RENAME COLUMN sync_time TO hidden"));
  time = -1;
  const StoreStatus read = storage_.GetSyncTime(time);
  EXPECT_TRUE(read.failed());
  EXPECT_FALSE(read.notFound());
  EXPECT_EQ(time, -1);
  // Setting a time has to read the stored one first to keep it from moving back, so a failed read
  // must stop the write.
  EXPECT_TRUE(storage_.SetSyncTime(6000).failed());
  ASSERT_TRUE(storage_.Exec("ALTER TABLE ZCT_SYNC RENAME COLUMN hidden TO sync_time"));
  // Taken for a first time, the failed read used to wipe the table (and this user's time with it).
  ASSERT_TRUE(storage_.GetSyncTime(time).ok());
  EXPECT_EQ(time, 5000);

  int64_t latest = -1;
  ASSERT_TRUE(storage_.Exec("ALTER TABLE ZCT_MESSAGE RENAME COLUMN send_time TO hidden"));
  // The same distinction for messages: an unreadable column is a failure that leaves -1, whereas a
  // room without messages gives 0 and success.
  EXPECT_TRUE(storage_.GetLatestSentTime(4, "room", true, latest).failed());
  EXPECT_EQ(latest, -1);
  ASSERT_TRUE(storage_.Exec("ALTER TABLE ZCT_MESSAGE RENAME COLUMN hidden TO send_time"));
  EXPECT_TRUE(storage_.GetLatestSentTime(4, "room", true, latest).ok());
  EXPECT_EQ(latest, 0);  // no message of the room
}

TEST_F(StoreTest, TransactionRollsBackUnlessCommitted) {
  {
    StoreTransaction transaction(storage_);
    ASSERT_TRUE(transaction.Begun());
    ASSERT_GT(Receive("u1", 1000, "UID-T1"), 0);
  }  // given up: nothing of it stays
  EXPECT_EQ(storage_.CountMessages("u1", 1, false).valueOr(-1), 0);
  {
    StoreTransaction transaction(storage_);
    // The same UID as in the block before. Had the rollback left the row behind, this would come
    // back as a duplicate with -1.
    ASSERT_GT(Receive("u1", 1000, "UID-T1"), 0);
    EXPECT_TRUE(transaction.Commit());
  }
  EXPECT_EQ(storage_.CountMessages("u1", 1, false).valueOr(-1), 1);
}

// The connection has one transaction: a write of another thread made while it is open would be taken
// into it and rolled back with it. It waits for the transaction to end instead.
TEST_F(StoreTest, AnotherThreadsWriteWaitsForATransactionAndOutlivesItsRollback) {
  // Declared outside the block so that it can be joined after the transaction has ended; joined
  // inside, the two would wait for each other.
  std::thread writer;
  std::atomic<bool> written{false};
  {
    StoreTransaction transaction(storage_);
    ASSERT_TRUE(transaction.Begun());
    ASSERT_GT(Receive("u1", 1000, "UID-GIVEN-UP"), 0);
    writer = std::thread([this, &written] {
      EXPECT_GT(Receive("u2", 2000, "UID-OTHER"), 0);
      written = true;
    });
    // Once it waits (or, were it let in, once it is written), the transaction is given up.
    while (storage_.WaitingWriters() == 0 && !written.load()) std::this_thread::yield();
  }
  writer.join();
  EXPECT_EQ(storage_.CountMessages("u1", 1, false).valueOr(-1), 0);
  // Had the write of u2 joined the open transaction, it would have vanished along with u1's.
  EXPECT_EQ(storage_.CountMessages("u2", 1, false).valueOr(-1), 1);
  // A second transaction begins once the first has ended.
  StoreTransaction again(storage_);
  EXPECT_TRUE(again.Begun());
  EXPECT_TRUE(again.Commit());
}

// A pull batch is one transaction on the engine thread; the client context may close the store
// meanwhile (a sign-out) or open the next user's. The file changes only once the batch has ended: the
// batch lands whole, with its sync time, in the file it began in, and nothing of it in the next one.
TEST_F(StoreTest, AStoreClosedOrOpenedAgainDuringABatchChangesOnlyOnceTheBatchEnded) {
  const std::string me = dir_.UserDirectory("me");
  const std::string other = dir_.UserDirectory("other");
  struct Case {
    const char* name;
    std::function<void()> change;
    std::string userAfter;  // whose file is open then; "" for none
  };
  const Case cases[] = {
      {"closed", [&] { storage_.Close(); }, ""},
      {"the next user's opened", [&] { (void)storage_.Open(other, "other"); }, "other"},
  };
  int64_t syncTime = 5000;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(storage_.Open(me, "me"));
    const std::string target = std::string("batch ") + c.name;
    // Raised for each case, to 6000 and then 7000, because both batches write to the same file and
    // a time that isn't newer would be left unwritten.
    syncTime += 1000;
    std::atomic<bool> changed{false};
    std::thread changer;
    int64_t before = 0, after = 0;
    bool committed = false;
    {
      StoreTransaction batch(storage_);
      ASSERT_TRUE(batch.Begun());
      // The two messages lie on either side of the attempted change, which shows that the batch
      // can still write once another thread is waiting to close the file.
      before = Receive(target, syncTime - 10, target + " 1");
      changer = std::thread([&] {
        c.change();
        changed = true;
      });
      // Once the change waits for the batch (or, were it let in, once it is done), the batch goes on.
      while (storage_.WaitingWriters() == 0 && !changed.load()) std::this_thread::yield();
      after = Receive(target, syncTime - 5, target + " 2");
      // The sync time is set before the commit, so it belongs to the same transaction as the
      // messages and can't be stored without them.
      committed = storage_.SetSyncTime(syncTime).ok() && batch.Commit().ok();
    }
    // Joined after the batch's block, since the change can finish only once the transaction has
    // ended.
    changer.join();
    EXPECT_GT(before, 0);
    EXPECT_GT(after, 0) << "written after the change began";
    EXPECT_TRUE(committed);
    EXPECT_EQ(storage_.IsOpen() ? storage_.UserId() : "", c.userAfter);
    if (!c.userAfter.empty()) {
      EXPECT_EQ(storage_.CountMessages(target, 1, false).valueOr(-1), 0) << "the batch in the next user's file";
    }

    // Going back to the first file shows where the batch went: both messages and the sync time
    // must be there.
    ASSERT_TRUE(storage_.Open(me, "me"));
    EXPECT_EQ(storage_.CountMessages(target, 1, false).valueOr(-1), 2);
    int64_t stored = 0;
    EXPECT_TRUE(storage_.GetSyncTime(stored).ok());
    EXPECT_EQ(stored, syncTime);
  }
}

TEST_F(StoreTest, OpenGoesOnPastFailingStepsAndSaysWhichFailed) {
  // A current file whose message table lacks the columns its indexes and repairs need.
  const std::string directory = dir_.UserDirectory("broken");
  {
    RawDb db(directory + "storage");
    ASSERT_TRUE(db.Exec(store_format::kCreateVersion));
    // Marked with the current version, so that the missing columns are met by the steps of opening
    // and not by an upgrade.
    ASSERT_TRUE(db.Exec("INSERT INTO ZCT_VERSION VALUES('1.2000','2000',0)"));
    ASSERT_TRUE(db.Exec("CREATE TABLE ZCT_MESSAGE (id INTEGER PRIMARY KEY)"));
  }
  CStorage other;
  const StoreStatus status = other.Open(directory, "broken");
  EXPECT_EQ(status.code(), StoreCode::kPartial);
  // Two different steps appear in the same text, so opening went on after the first failure and
  // collected the later one.
  EXPECT_NE(status.what().find("uid index"), std::string::npos) << status.what();
  EXPECT_NE(status.what().find("failing sending messages"), std::string::npos) << status.what();
  EXPECT_TRUE(other.IsOpen());
  // A partial open counts as open: a second call for the same user answers kOk and no longer
  // mentions the failed steps.
  EXPECT_EQ(other.Open(directory, "broken").code(), StoreCode::kOk);  // already open for this user
}

TEST_F(StoreTest, ClosedStoreAnswersWithFailureValues) {
  storage_.Close();
  StoredMessage message;
  message.targetId = "u1";
  EXPECT_EQ(storage_.InsertMessage(message).code(), StoreCode::kNotOpen);
  EXPECT_EQ(storage_.CountTotalUnread().code(), StoreCode::kNotOpen);
  EXPECT_EQ(storage_.CountMessages("u1", 1, false).code(), StoreCode::kNotOpen);
  EXPECT_FALSE(storage_.SaveDraft("u1", 1, "x"));
  EXPECT_FALSE(storage_.SetBlockPush("u1", 1, 100));
  EXPECT_EQ(storage_.SetSyncTime(1).code(), StoreCode::kNotOpen);
  // An arbitrary value that no read would return, so any write to it by a failed call is noticed.
  int64_t time = 77;
  EXPECT_EQ(storage_.GetSyncTime(time).code(), StoreCode::kNotOpen);
  EXPECT_EQ(time, 77);
  EXPECT_EQ(storage_.GetLatestSentTime(0, "", false, time).code(), StoreCode::kNotOpen);
  EXPECT_EQ(time, 77);
  std::vector<ConversationRecord> list;
  EXPECT_FALSE(storage_.GetConversationList({1}, list));
  EXPECT_FALSE(storage_.Exec("SELECT 1"));
}

// Each store configures nothing global at its open: a second store opening while the first is in use
// leaves the first working.
TEST_F(StoreTest, TwoStoresWorkSideBySide) {
  CStorage other;
  std::atomic<bool> opened{false};
  std::thread writer([&] {
    for (int i = 0; i < 200; ++i) {
      ASSERT_GT(Receive("u1", 1000 + i), 0);
      // The writer pauses halfway until the second store is open, so at least the inserts from 101
      // on run after that opening, whichever thread is faster.
      if (i == 100) {
        while (!opened.load()) std::this_thread::yield();
      }
    }
  });
  ASSERT_TRUE(other.Open(dir_.UserDirectory("other"), "other"));
  opened = true;
  StoredMessage message;
  message.targetId = "x";
  message.senderId = "x";
  EXPECT_GT(Id(other.InsertMessage(message)), 0);
  writer.join();
  // The sent times 1000 to 1199 all differ, so none of the 200 messages can be dropped as a copy.
  EXPECT_EQ(storage_.CountMessages("u1", 1, false).valueOr(-1), 200);
  EXPECT_EQ(other.CountMessages("x", 1, false).valueOr(-1), 1);
}

TEST_F(StoreTest, ContextStoreReachesTheOpenStoreAndOtherUsersFiles) {
  CContextStore context(storage_);
  ASSERT_TRUE(context.RecordSession("sess-me"));
  Receive("room", 4000, "", 4);
  EXPECT_EQ(context.NewestChatroomSendTime("room"), 4000);
  EXPECT_EQ(context.NewestChatroomSendTime("elsewhere"), 0);

  StoredMessage sending;
  sending.targetId = "u1";
  sending.direction = 0;
  sending.sentStatus = 10;
  const int64_t id = Id(storage_.InsertMessage(sending));
  // Works on the store that is already open: the message moves from sending, 10, to failed, 20.
  context.FailSendingMessages();
  MessageRecord record;
  ASSERT_TRUE(storage_.GetMessage(id, record));
  EXPECT_EQ(record.sentStatus, 20);

  // Another user's file, as the context finds it: a folder without a trailing "/".
  const std::string bob = store_testing::InstallFixture(dir_, "v1000.db", "bob");
  context.Upgrade(dir_.path() + "/bob");
  RawDb db(bob);
  EXPECT_EQ(db.Value("SELECT database_version FROM ZCT_VERSION"), "1.2000");
  EXPECT_TRUE(context.HasSession(dir_.path() + "/bob", "0123456789abcdef0123456789abcdef"));
  // Folders are accepted with and without a trailing slash. The last lookup shows that a session
  // is searched for only in the folder named.
  EXPECT_TRUE(context.HasSession(dir_.path() + "/me/", "sess-me"));
  EXPECT_FALSE(context.HasSession(dir_.path() + "/bob", "sess-me"));

  ASSERT_TRUE(context.Open(dir_.path() + "/bob/", "bob"));
  // Opening through the context switches the store this test holds, so the count of three that
  // follows comes from bob's file.
  EXPECT_EQ(storage_.UserId(), "bob");
  EXPECT_EQ(storage_.CountMessages("u1", 1, false).valueOr(-1), 3);
}

// A statement without a connection, or whose text did not prepare, steps as SQLite's own misuse code,
// so a caller that tells "a row", "no row" and "failed" apart reads it as failed and never as "none found".
TEST(StoreStatementTest, AStatementThatDidNotPrepareStepsAsAFailure) {
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(":memory:", &db), SQLITE_OK);
  // The cast gives both list entries the same type. The two cases reach a null statement by
  // different ways: no connection at all, and a text naming a table that doesn't exist.
  for (sqlite3* connection : {static_cast<sqlite3*>(nullptr), db}) {
    store_detail::Statement statement(connection, "SELECT nothing FROM no_such_table");
    EXPECT_FALSE(statement.ok());
    EXPECT_EQ(statement.Step(), SQLITE_MISUSE);
    EXPECT_FALSE(statement.Next());
    EXPECT_FALSE(statement.Run());
  }
  // A plain close is enough here, since a text that didn't prepare leaves no statement behind to
  // finalize.
  sqlite3_close(db);
}

// The store closes on one thread (a user signs out) while another thread runs a statement on it (a
// list read for the badge): the statement reads on to its end on the connection it began with, and
// that connection closes only as the statement lets go of it, never under it.
TEST(StoreStatementTest, AConnectionClosedByTheStoreLivesUntilItsStatementUnderWayEnds) {
  TempDir dir;
  const std::string path = dir.UserDirectory("me") + store_format::kFileName;
  sqlite3* raw = nullptr;
  ASSERT_TRUE(store_detail::OpenConnection(path, &raw));
  store_detail::Connection db = store_detail::AdoptConnection(raw, path);
  // Two rows, so that after the first step the statement is still under way when the connection is
  // let go.
  ASSERT_EQ(sqlite3_exec(db.get(), "CREATE TABLE t(v);INSERT INTO t VALUES(1),(2);", nullptr, nullptr, nullptr), SQLITE_OK);
  store_detail::StatementCache cache;
  cache.Reset(db.get());
  // A weak pointer watches the connection without holding it, so it expires exactly when the last
  // real holder is gone.
  const std::weak_ptr<sqlite3> connection = db;
  {
    // The statement takes its own copy of the connection pointer, which makes it the second
    // holder.
    store_detail::Statement rows(cache, db, "SELECT v FROM t ORDER BY v");
    ASSERT_TRUE(rows.Next());
    EXPECT_EQ(rows.Int(0), 1);
    // As CStorage::Close lets go of it.
    cache.Reset(nullptr);
    db.reset();
    EXPECT_FALSE(connection.expired()) << "closed under the statement";
    ASSERT_TRUE(rows.Next());
    EXPECT_EQ(rows.Int(0), 2);
  }
  // At the end of the block the statement is finalized first and its hold on the connection
  // dropped after that, which closes it.
  EXPECT_TRUE(connection.expired()) << "still open after its last statement";
}

}  // namespace store_test
}  // namespace ZephCloud
