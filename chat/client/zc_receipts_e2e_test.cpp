// Recall, read notifications, receipt requests and responses and read-status sync through the client,
// the real engine and the local chat server.
#include <gtest/gtest.h>

#include <atomic>
#include <nlohmann/json.hpp>

#include "chat/client/client_e2e_testing.h"
#include "chat/client/zc_im_client.h"
#include "chat/client/zc_internal_client.h"
#include "chat/client/zc_navi.h"
#include "chat/engine/engine_testing.h"
#include "chat/messages/zc_media_contents.h"
#include "chat/messages/zc_read_receipt_contents.h"
#include "chat/messages/zc_recall_contents.h"
#include "peers/chat/navi_peer.h"
#include "platform/foundation/files.h"
#include "platform/foundation/notification_center.h"
#include "platform/foundation/run_loop.h"

namespace zc_receipts_e2e_test {

using zc_e2e::waitFor;

using ZephCloud::engine_testing::Message;

// Records what the client reports so a test can compare it afterwards. Recall and receipt
// callbacks are flattened into one list of strings, which lets a single equality check cover the
// kind of event, its arguments, the order and the absence of extra events. Callbacks and test code
// share the containers, hence the mutex.
class Delegate : public ZCIMClientReceiveMessageDelegate {
 public:
  void onReceived(const std::shared_ptr<ZCMessage>& message, int32_t, const std::any&) override {
    std::lock_guard<std::mutex> lock(mutex);
    received.push_back(message);
  }
  void onMessageRecalled(int64_t id) override {
    std::lock_guard<std::mutex> lock(mutex);
    events.push_back("recalled " + std::to_string(id));
  }
  void onMessageReceiptRequest(uint64_t type, const std::string& target, const std::string& uid) override {
    std::lock_guard<std::mutex> lock(mutex);
    events.push_back("request " + std::to_string(type) + " " + target + " " + uid);
  }
  // The readers are appended as name@time in the map's key order, so the text is deterministic:
  // one reader u2 at 1700000005000 for q1 gives "response 1 u2 q1 u2@1700000005000".
  void onMessageReceiptResponse(uint64_t type, const std::string& target, const std::string& uid,
                                const std::map<std::string, int64_t>& readers) override {
    std::lock_guard<std::mutex> lock(mutex);
    std::string text = "response " + std::to_string(type) + " " + target + " " + uid;
    for (const auto& [reader, time] : readers) text += " " + reader + "@" + std::to_string(time);
    events.push_back(text);
  }
  // Returns a copy taken under the lock, so the caller can compare it while callbacks may still
  // append.
  std::vector<std::string> eventsNow() {
    std::lock_guard<std::mutex> lock(mutex);
    return events;
  }
  std::mutex mutex;
  std::vector<std::shared_ptr<ZCMessage>> received;
  std::vector<std::string> events;
};

class ZCReceiptsE2ETest : public zc_e2e::ClientE2ETest {
 protected:
  // The delegate is registered before signing in, so a message delivered as soon as the connection
  // is up is already recorded.
  void SetUp() override {
    startClient();
    delegate_ = std::make_shared<Delegate>();
    client().setReceiveMessageDelegate(delegate_);
    signIn();
  }

  void TearDown() override {
    // The internal client's queue is drained before the delegate is cleared, so work still pending
    // there finishes while the delegate is registered.
    stopClient([] {
      ZCIMInternalClient::sharedZCIMInternalClient().drain();
      client().setReceiveMessageDelegate(nullptr);
    });
  }

  // The next acknowledgement carries `uid` and a server time one second later than the last; the
  // manual clock moves too, so locally stored rows differ in time.
  void setUid(const std::string& uid) {
    // Copies the current behaviour and changes two fields, leaving the server's other settings as
    // they were. The first call yields server time 1700000001 and the second 1700000002, which is
    // what lets tests rely on a later send having a later sent time.
    auto behaviour = server_.CurrentBehaviour();
    behaviour.pubAckUid = uid;
    behaviour.serverTime = 1700000000 + ++acks_;
    server_.SetBehaviour(behaviour);
    clock_.clock().advance(0.01);
  }
  int acks_ = 0;

  // Sends a text and waits for its acknowledgement.
  std::shared_ptr<ZCMessage> sendText(uint64_t type, const std::string& target, const std::string& uid) {
    // Must come before the send, because the acknowledgement takes its uid and time from the
    // server's behaviour at that point.
    setUid(uid);
    std::atomic<bool> done{false};
    // Both callbacks set the flag, so a failed send ends the wait at once; a caller that needs
    // success has to check the status itself.
    auto message = client().sendMessage(type, target, ZCTextMessage::messageWithContent("hello"), std::nullopt,
                                        std::nullopt, [&](int64_t) { done = true; },
                                        [&](int32_t, int64_t) { done = true; });
    EXPECT_TRUE(waitFor([&] { return done.load(); }));
    return message;
  }

  // Pushes messages down and waits until the receive queue has handled them.
  void push(const std::vector<zcproto::DownStreamMessage>& messages, size_t delivered) {
    // The delivered count is a total since the fixture was set up, not the number for this call.
    // It counts what reaches onReceived, so command messages the client consumes must be left out.
    // With an empty list the method only waits for messages pushed earlier.
    for (const auto& m : messages) commands_.PushMessage(m);
    EXPECT_TRUE(waitFor([&] {
      std::lock_guard<std::mutex> lock(delegate_->mutex);
      return delegate_->received.size() >= delivered;
    }));
    client().drainQueues();
  }

  // An ordinary text pushed last in a batch: once it has been delivered, the commands pushed ahead
  // of it have been handled too. The number keeps uids and times distinct, so marker(2) is
  // "mark-2" at 1700000100002.
  zcproto::DownStreamMessage marker(int n) {
    return Message("u2", 1, R"({"content":"end"})", 1700000100000 + n, 0, "mark-" + std::to_string(n));
  }

  std::shared_ptr<Delegate> delegate_;
};


TEST_F(ZCReceiptsE2ETest, RecallReplacesTheStoredContentAndKeepsTheMessage) {
  auto sent = sendText(1, "u2", "uid-own");
  ASSERT_EQ(sent->sentStatus, SentStatus_SENT);
  // The recall command gets a uid of its own, so the later check for "uid-own" proves that the
  // stored message kept its uid and did not take over the command's.
  setUid("uid-cmd");
  std::atomic<bool> done{false};
  int64_t recalled = 0;
  // The id is written before the atomic flag, so it is visible to the test once the wait sees the
  // flag.
  client().recallMessage(sent, [&](int64_t id) { recalled = id, done = true; }, [&](int32_t) { done = true; });
  ASSERT_TRUE(waitFor([&] { return done.load(); }));
  EXPECT_EQ(recalled, sent->messageId);
  auto stored = client().getMessage(sent->messageId);
  EXPECT_EQ(stored->objectName, "ZC:RcNtf");
  auto notice = std::dynamic_pointer_cast<ZCRecallNotificationMessage>(stored->content);
  ASSERT_TRUE(notice);
  EXPECT_EQ(notice->originalObjectName, "ZC:TxtMsg");
  EXPECT_EQ(notice->operatorId, "user-1");
  EXPECT_GT(notice->recallTime, 0);
  EXPECT_EQ(stored->messageUId, "uid-own");
  EXPECT_EQ(sent->objectName, "ZC:TxtMsg");  // the caller's object is not changed

  // Received: u2 recalls its own picture; u3 cannot recall it; a second recall changes nothing.
  commands_.PushMessage(Message("u2", 1, R"({"content":"x"})", 1700000001000, 0, "uid-pic", "ZC:ImgMsg"));
  // The three commands carry different times, so the stored recall time tells which one took
  // effect: 1700000003000 is the second, while the first would leave 1700000002000 and the third
  // 1700000004000.
  commands_.PushMessage(Message("u3", 1, R"({"messageUId":"uid-pic"})", 1700000002000, 0, "c1", "ZC:RcCmd"));
  commands_.PushMessage(Message("u2", 1, R"({"messageUId":"uid-pic"})", 1700000003000, 0, "c2", "ZC:RcCmd"));
  commands_.PushMessage(Message("u2", 1, R"({"messageUId":"uid-pic"})", 1700000004000, 0, "c3", "ZC:RcCmd"));
  commands_.PushMessage(marker(1));
  // Two deliveries are expected from five pushes: the picture and the marker.
  push({}, 2);
  auto picture = client().getMessageByUId("uid-pic");
  ASSERT_TRUE(picture);
  EXPECT_EQ(picture->objectName, "ZC:RcNtf");
  auto received = std::dynamic_pointer_cast<ZCRecallNotificationMessage>(picture->content);
  ASSERT_TRUE(received);
  EXPECT_EQ(received->operatorId, "u2");
  EXPECT_EQ(received->recallTime, 1700000003000);
  EXPECT_EQ(received->originalObjectName, "ZC:ImgMsg");
  // Exactly one event also shows that this user's own recall above did not reach the delegate as a
  // recall.
  EXPECT_EQ(delegate_->eventsNow(), std::vector<std::string>{"recalled " + std::to_string(picture->messageId)});
  for (const auto& m : delegate_->received) EXPECT_NE(m->objectName, "ZC:RcCmd");
}

TEST_F(ZCReceiptsE2ETest, ReadNotificationsMarkSentMessagesUpToTheirTimeAndArePostedOncePerConversation) {
  auto first = sendText(1, "u2", "a1");
  auto second = sendText(1, "u2", "a2");
  // A message read up to the first one's time: only the first becomes 50.
  std::vector<nlohmann::ordered_json> posted;
  std::mutex postedMutex;
  auto token = tavi::NotificationCenter::defaultCenter().addObserverForName(
      "kZCLibDispatchReadReceiptNotification", nullptr, [&](const tavi::Notification& n) {
        std::lock_guard<std::mutex> lock(postedMutex);
        posted.push_back(n.userInfo());
      });
  // The times are read back from storage, since those are the values the read notification is
  // compared with.
  int64_t t1 = client().getMessage(first->messageId)->sentTime;
  int64_t t2 = client().getMessage(second->messageId)->sentTime;
  // Carries exactly the first message's time, which tests that the limit is inclusive: the first
  // message becomes read and the later one stays sent.
  std::string receipt = R"({"lastMessageSendTime":)" + std::to_string(t1) + R"(,"type":1})";
  // Names conversation type 2 although it arrives in a type 1 conversation. It must not produce a
  // post, so three notifications lead to two posts.
  std::string other = R"({"lastMessageSendTime":5,"type":2})";
  commands_.PushMessage(Message("u2", 1, receipt, 1700000001000, 0, "r1", "ZC:ReadNtf"));
  commands_.PushMessage(Message("u2", 1, other, 1700000001500, 0, "r2", "ZC:ReadNtf"));
  commands_.PushMessage(Message("u5", 1, R"({"lastMessageSendTime":9,"type":1})", 1700000002000, 0, "r3",
                                "ZC:ReadNtf"));
  commands_.PushMessage(marker(2));
  push({}, 1);
  // The posts are checked only after the internal client's queue has been drained as well as the
  // receive queue.
  ZCIMInternalClient::sharedZCIMInternalClient().drain();
  // Without distinct times the checks below could not tell the two messages apart.
  ASSERT_LT(t1, t2);
  EXPECT_EQ(client().getMessage(first->messageId)->sentStatus, SentStatus_READ);
  EXPECT_EQ(client().getMessage(second->messageId)->sentStatus, SentStatus_SENT);
  {
    std::lock_guard<std::mutex> lock(postedMutex);
    ASSERT_EQ(posted.size(), 2u);
    // The posts are told apart by target, so the test does not depend on their order. The one for
    // u5 is expected even though nothing was sent to u5 here.
    for (const auto& info : posted) {
      if (info["tId"] == "u2") {
        EXPECT_EQ(info["cType"], 1);
        EXPECT_EQ(info["messageTime"], t1);
        EXPECT_EQ(info["fId"], "u2");
      } else {
        EXPECT_EQ(info["tId"], "u5");
        EXPECT_EQ(info["messageTime"], 9);
      }
    }
  }
  // The observer captures local variables by reference, so it has to be removed before they go out
  // of scope.
  tavi::NotificationCenter::defaultCenter().removeObserver(token);
}

TEST_F(ZCReceiptsE2ETest, SendingReadNotificationsMarksOnSuccessAndSendsNothingToChatRooms) {
  auto first = sendText(1, "u7", "b1");
  int64_t t1 = client().getMessage(first->messageId)->sentTime;
  // The baseline is taken after the text was sent, so any extra frame could only come from the
  // chat room call. Draining the queues first gives such a frame the chance to appear.
  size_t before = server_.Frames().size();
  client().sendReadReceiptMessage(4, "room", t1);
  client().drainQueues();
  EXPECT_EQ(server_.Frames().size(), before);

  client().sendReadReceiptMessage(1, "u7", t1);
  // This call takes no callbacks, so the test polls the stored status to learn that the send
  // succeeded.
  ASSERT_TRUE(waitFor([&] { return client().getMessage(first->messageId)->sentStatus == SentStatus_READ; }));
  zcproto::UpStreamMessage body;
  auto frames = server_.Frames();
  body.ParseFromArray(frames.back().payload.data(), static_cast<int>(frames.back().payload.size()));
  EXPECT_EQ(body.classname(), "ZC:ReadNtf");
  // Both sides are compared as parsed JSON, so key order does not matter.
  EXPECT_EQ(nlohmann::json::parse(body.content()),
            nlohmann::json::parse(R"({"lastMessageSendTime":)" + std::to_string(t1) + R"(,"type":1,"messageUId":""})"));
}

TEST_F(ZCReceiptsE2ETest, ReceiptRequestsAndResponsesKeepTheirRecords) {
  auto mine = sendText(1, "u2", "q1");
  std::atomic<bool> done{false};
  int32_t code = 0;
  // The uid is removed from a copy, because the original is needed for the valid request below.
  auto noUid = std::make_shared<ZCMessage>(*mine);
  noUid->messageUId.reset();
  client().sendReadReceiptRequest(noUid, nullptr, [&](int32_t c) { code = c; });
  // Checked without waiting: the error callback for a missing uid runs before the call returns.
  EXPECT_EQ(code, 33003);
  setUid("req");
  client().sendReadReceiptRequest(mine, [&] { done = true; }, [&](int32_t) { done = true; });
  ASSERT_TRUE(waitFor([&] { return done.load(); }));
  // The success callback alone does not show that the record is stored, so the test polls the
  // store too.
  ASSERT_TRUE(waitFor([&] {
    auto m = client().getMessageByUId("q1");
    return m && m->readReceiptInfo && m->readReceiptInfo->isReceiptRequestMessage;
  }));

  // u2 answers for q1; a response keyed to another user, or from another conversation, changes nothing.
  commands_.PushMessage(Message("u2", 1, R"({"receiptMessageDic":{"user-1":["q1"]}})", 1700000005000, 0, "x1",
                                "ZC:RRRspMsg"));
  commands_.PushMessage(Message("u2", 1, R"({"receiptMessageDic":{"u9":["q1"]}})", 1700000006000, 0, "x2",
                                "ZC:RRRspMsg"));
  commands_.PushMessage(Message("u8", 1, R"({"receiptMessageDic":{"user-1":["q1"]}})", 1700000007000, 0, "x3",
                                "ZC:RRRspMsg"));
  // A request from u2 about its own message, and one about this user's message (refused).
  commands_.PushMessage(Message("u2", 1, R"({"content":"hi"})", 1700000008000, 0, "theirs"));
  commands_.PushMessage(Message("u2", 1, R"({"messageUId":"theirs"})", 1700000009000, 0, "x4", "ZC:RRReqMsg"));
  commands_.PushMessage(marker(3));
  // The two deliveries are the text "theirs" and the marker; the receipt messages are not counted.
  push({}, 2);

  auto q1 = client().getMessageByUId("q1");
  ASSERT_TRUE(q1 && q1->readReceiptInfo);
  // Only the first response may count. The second would have changed u2's time to 1700000006000,
  // and the third would have added u8.
  EXPECT_EQ(q1->readReceiptInfo->userIdList, (std::map<std::string, int64_t>{{"u2", 1700000005000}}));
  EXPECT_FALSE(q1->readReceiptInfo->hasRespond);
  auto theirs = client().getMessageByUId("theirs");
  ASSERT_TRUE(theirs && theirs->readReceiptInfo);
  EXPECT_TRUE(theirs->readReceiptInfo->isReceiptRequestMessage);
  EXPECT_FALSE(theirs->readReceiptInfo->hasRespond);
  EXPECT_EQ(delegate_->eventsNow(), (std::vector<std::string>{"response 1 u2 q1 u2@1700000005000",
                                                              "request 1 u2 theirs"}));

  // This user answers: the record gains the sender and the answered flag; an empty list sends nothing.
  bool called = false;
  // An empty list calls neither callback, so the flag can be checked straight away.
  client().sendReadReceiptResponse(1, "u2", {}, [&] { called = true; }, [&](int32_t) { called = true; });
  EXPECT_FALSE(called);
  std::atomic<bool> answered{false};
  client().sendReadReceiptResponse(1, "u2", {theirs}, [&] { answered = true; }, [&](int32_t) { answered = true; });
  ASSERT_TRUE(waitFor([&] { return answered.load(); }));
  ASSERT_TRUE(waitFor([&] {
    auto m = client().getMessageByUId("theirs");
    return m && m->readReceiptInfo && m->readReceiptInfo->hasRespond;
  }));
  // The recorded time is the sent time of the message being answered, not the time of the answer.
  EXPECT_EQ(client().getMessageByUId("theirs")->readReceiptInfo->userIdList,
            (std::map<std::string, int64_t>{{"u2", theirs->sentTime}}));
  auto frames = server_.Frames();
  zcproto::UpStreamMessage body;
  body.ParseFromArray(frames.back().payload.data(), static_cast<int>(frames.back().payload.size()));
  EXPECT_EQ(body.classname(), "ZC:RRRspMsg");
  // The dictionary is keyed by the author of the messages, just as the incoming response listed q1
  // under user-1.
  EXPECT_EQ(nlohmann::json::parse(body.content()), nlohmann::json::parse(R"({"receiptMessageDic":{"u2":["theirs"]}})"));
}

TEST_F(ZCReceiptsE2ETest, ReadStatusSyncGoesToThisUserAlone) {
  std::atomic<bool> done{false};
  // Starts at -1 so that 0 can only come from the success callback.
  int32_t code = -1;
  client().syncConversationReadStatus(3, "g1", 1700000000555, [&] { code = 0, done = true; },
                                      [&](int32_t c) { code = c, done = true; });
  ASSERT_TRUE(waitFor([&] { return done.load(); }));
  EXPECT_EQ(code, 0);
  auto frames = server_.Frames();
  zcproto::UpStreamMessage body;
  body.ParseFromArray(frames.back().payload.data(), static_cast<int>(frames.back().payload.size()));
  EXPECT_EQ(body.classname(), "ZC:SRSMsg");
  // The conversation is group g1, yet the message is addressed to a single user, the signed-in
  // one, so other members do not receive it.
  ASSERT_EQ(body.users_size(), 1);
  EXPECT_EQ(body.users(0), "user-1");
  EXPECT_EQ(nlohmann::json::parse(body.content()), nlohmann::json::parse(R"({"lastMessageSendTime":1700000000555})"));
}

}  // namespace zc_receipts_e2e_test
