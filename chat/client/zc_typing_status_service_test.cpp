// Typing status on the manual clock: the send throttle, the listing and its 6 s end.
#include "chat/client/zc_typing_status_service.h"

#include <gtest/gtest.h>

#include "chat/messages/zc_media_contents.h"
#include "chat/messages/zc_message.h"
#include "platform/foundation/clock.h"
#include "platform/foundation/run_loop.h"

namespace zc_typing_status_service_test {

// Turns each notification into one line of text, such as "1 peer @22: nil", so a test can compare
// the whole history, order and timing included, with a list of strings.
class Recorder : public ZCTypingStatusDelegate {
 public:
  void onTypingStatusChanged(uint64_t type, const std::string& targetId,
                             const std::optional<std::vector<ZCUserTypingStatus>>& status) override {
    // The cast drops fractions of a second, so a call delivered anywhere from 22.0 up to 23.0
    // after start reads as @22.
    std::string text = std::to_string(type) + " " + targetId + " @" +
                       std::to_string(static_cast<int64_t>(tavi::Clock::current().now() - start)) + ":";
    if (!status) text += " nil";
    for (const auto& s : status.value_or(std::vector<ZCUserTypingStatus>{})) text += " " + s.userId + "=" + s.contentType;
    calls.push_back(text);
  }
  double start = 0;
  std::vector<std::string> calls;
};

// In a private conversation the target of a received message is the peer who sent it, so one name
// fills both fields.
std::shared_ptr<ZCMessage> received(uint64_t type, const std::string& from, std::shared_ptr<ZCMessageContent> content) {
  auto message = std::make_shared<ZCMessage>();
  message->conversationType = type;
  message->targetId = from;
  message->senderUserId = from;
  message->messageDirection = MessageDirection_RECEIVE;
  message->content = std::move(content);
  return message;
}

std::shared_ptr<ZCMessage> typing(const std::string& from, const std::string& what, uint64_t type = 1) {
  auto status = std::make_shared<ZCTypingStatusMessage>();
  status->typingContentType = what;
  return received(type, from, status);
}

class ZCTypingStatusServiceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    tavi::RunLoop::main().discardPending();
    service().reset();
    service().sender = [this](uint64_t type, const std::string& target,
                              const std::shared_ptr<ZCTypingStatusMessage>& status) {
      sent.push_back(std::to_string(type) + " " + target + " " + status->typingContentType.value_or(""));
    };
    recorder = std::make_shared<Recorder>();
    recorder->start = tavi::Clock::current().now();
    // Set after reset(), which drops the delegate. The fixture's shared pointer keeps the recorder
    // alive, as the service holds it weakly.
    service().setDelegate(recorder);
  }
  void TearDown() override {
    service().reset();
    tavi::RunLoop::main().discardPending();
  }
  double elapsed() const { return tavi::Clock::current().now() - recorder->start; }
  static ZCTypingStatusService& service() { return ZCTypingStatusService::sharedService(); }
  // The order matters: work on the service queue posts the delegate calls, so it has to finish
  // before the main loop delivers them.
  void settle() {
    service().drain();
    tavi::RunLoop::main().runPending();
  }
  void wait(double seconds) {
    // Queued statuses must arm their timers before time moves on. Timers that fire during the run
    // queue removals, which the closing settle() carries through to the recorder.
    service().drain();
    tavi::RunLoop::main().runFor(seconds);
    settle();
  }

  tavi::ScopedManualClock clock_;
  std::vector<std::string> sent;
  std::shared_ptr<Recorder> recorder;
};

TEST_F(ZCTypingStatusServiceTest, SendsAtMostOncePerSixSecondsUnlessAStoredMessageWentOut) {
  struct Case {
    double gap;
    bool textBetween;
    // The 6.0 row pins the boundary, where the second status is still held back. In the last row,
    // 2 seconds are enough because a text message went out in between.
    size_t sends;
  } cases[] = {{3.0, false, 1}, {6.0, false, 1}, {6.5, false, 2}, {2.0, true, 2}};
  int n = 0;
  for (const auto& c : cases) {
    // A fresh target for each row keeps the send time recorded by the row before from blocking its
    // first status.
    std::string target = "p" + std::to_string(n++);
    sent.clear();
    service().sendTypingStatus(1, target, "ZC:TxtMsg");
    wait(c.gap);
    if (c.textBetween) service().updateForSendOutMessage(1, target, ZCTextMessage::messageWithContent("x"));
    // A status itself opens nothing.
    service().updateForSendOutMessage(1, target, std::make_shared<ZCTypingStatusMessage>());
    service().sendTypingStatus(1, target, "ZC:TxtMsg");
    settle();
    EXPECT_EQ(sent.size(), c.sends) << c.gap;
  }
  sent.clear();
  for (uint64_t type : {2, 3, 4, 5}) service().sendTypingStatus(type, "g", "ZC:TxtMsg");
  settle();
  EXPECT_TRUE(sent.empty());
  EXPECT_EQ(ZCTypingStatusService::getConversationKey(1, "u42"), "1;;;u42");
}

TEST_F(ZCTypingStatusServiceTest, ListingEndsSixSecondsAfterTheLastStatus) {
  // Statuses arrive at 0, 4, 8, 12 and 16 seconds, each less than 6 after the one before, so the
  // listing never lapses. At 20 it still stands and shows the type from the last status.
  for (int i = 0; i < 5; ++i) {
    service().insertOrUpdateTypingStatus(typing("peer", i < 4 ? "ZC:TxtMsg" : "ZC:VcMsg"));
    wait(4.0);
  }
  auto now = service().getCurrentTypingStatus(1, "peer");
  ASSERT_TRUE(now);
  ASSERT_EQ(now->size(), 1u);
  EXPECT_EQ((*now)[0].contentType, "ZC:VcMsg");
  wait(2.5);
  // The last status came at 16, so the listing ends at 22, within the final wait to 22.5. The
  // renewals and the switch to "ZC:VcMsg" add no calls.
  EXPECT_EQ(recorder->calls, (std::vector<std::string>{"1 peer @0: peer=ZC:TxtMsg", "1 peer @22: nil"}));
  EXPECT_FALSE(service().getCurrentTypingStatus(1, "peer"));
}

TEST_F(ZCTypingStatusServiceTest, AStoredMessageFromTheTyperEndsTheListingAtOnce) {
  service().insertOrUpdateTypingStatus(typing("peer", "ZC:TxtMsg"));
  settle();
  // Not stored: clears nothing.
  service().updateForReceiveMessage(received(1, "peer", std::make_shared<ZCTypingStatusMessage>()));
  settle();
  EXPECT_TRUE(service().getCurrentTypingStatus(1, "peer"));
  service().updateForReceiveMessage(received(1, "peer", ZCTextMessage::messageWithContent("done")));
  settle();
  EXPECT_EQ(recorder->calls, (std::vector<std::string>{"1 peer @0: peer=ZC:TxtMsg", "1 peer @0: nil"}));
  // Its end timer is gone with it.
  wait(7.0);
  // The wait runs past the 6 seconds of the original timer, so a second removal notice would have
  // shown up by now.
  EXPECT_EQ(recorder->calls.size(), 2u);
}

TEST_F(ZCTypingStatusServiceTest, OtherConversationTypesAndNoDelegateChangeNothing) {
  service().insertOrUpdateTypingStatus(typing("grp", "ZC:TxtMsg", 3));
  settle();
  EXPECT_FALSE(service().getCurrentTypingStatus(3, "grp"));
  // The query above refuses type 3 by itself, so it is this empty history that shows the status
  // was never listed.
  EXPECT_TRUE(recorder->calls.empty());
  service().setDelegate(nullptr);
  service().insertOrUpdateTypingStatus(typing("peer", "ZC:TxtMsg"));
  // Long enough for the listing to be made and to end, so both changes pass with no delegate to
  // tell.
  wait(7.0);
  EXPECT_TRUE(recorder->calls.empty());
}

}  // namespace zc_typing_status_service_test
