#include "chat/engine/pull_state.h"

#include <gtest/gtest.h>

#include <thread>

#include "platform/foundation/dcheck.h"

namespace ZephCloud {
namespace pull_state_test {

constexpr int64_t kNow = 1'700'000'000;

// A connection opened and its offline pull sent.
CPullState::PullOrder Connected(CPullState& pulls) {
  pulls.OnConnectionChanged();
  return pulls.RequestPull(true, true, kNow);
}

TEST(PullStateTest, FullBatchesPullOnAtOnceUntilAShortOneAndPushesWaitForTheEnd) {
  CPullState pulls;
  const CPullState::PullOrder first = Connected(pulls);
  ASSERT_TRUE(first.send);
  EXPECT_TRUE(first.offline);
  EXPECT_FALSE(pulls.OnPushAdvancesSync(kNow, 9000));  // the connect pull is under way

  pulls.OnPullAnswered(first.ticket, 200, true);
  const CPullState::PullOrder second = pulls.OnPullFinished(first.ticket, true, 2000, kNow);
  ASSERT_TRUE(second.send);  // the rest of the backlog, at once
  EXPECT_FALSE(second.offline);  // only the first pull of a connection is the offline one
  EXPECT_FALSE(pulls.OnPushAdvancesSync(kNow, 9000));

  pulls.OnPullAnswered(second.ticket, 200, true);
  const CPullState::PullOrder third = pulls.OnPullFinished(second.ticket, true, 4000, kNow);
  ASSERT_TRUE(third.send);
  pulls.OnPullAnswered(third.ticket, 37, true);
  EXPECT_FALSE(pulls.OnPullFinished(third.ticket, true, 4500, kNow).send);
  EXPECT_FALSE(pulls.CatchingUp());
  EXPECT_TRUE(pulls.OnPushAdvancesSync(kNow + 5, 9000));
  EXPECT_EQ(pulls.LastPullTime(), kNow + 5);
}

TEST(PullStateTest, FullBatchThatDoesNotAdvanceEndsTheBacklog) {
  CPullState pulls;
  const CPullState::PullOrder first = Connected(pulls);
  pulls.OnPullAnswered(first.ticket, 200, false);
  EXPECT_FALSE(pulls.OnPullFinished(first.ticket, true, 2000, kNow).send);
  EXPECT_FALSE(pulls.Pulling());
}

TEST(PullStateTest, FailedPullEndsPullingStartsNothingAndTheTimerRetriesWithBackOff) {
  CPullState pulls;
  CPullState::PullOrder order = Connected(pulls);
  EXPECT_FALSE(pulls.OnPullFinished(order.ticket, false, 0, kNow).send);
  EXPECT_FALSE(pulls.Pulling());
  EXPECT_FALSE(pulls.OnPushAdvancesSync(kNow, 9000));  // the backlog is still unknown

  EXPECT_FALSE(pulls.OnTick(true, kNow + 1).pull.send);
  order = pulls.OnTick(true, kNow + 2).pull;
  ASSERT_TRUE(order.send);
  EXPECT_TRUE(order.offline);  // the connection's offline pull has not got through yet
  pulls.OnPullFinished(order.ticket, false, 0, kNow + 2);
  EXPECT_FALSE(pulls.OnTick(true, kNow + 5).pull.send);
  EXPECT_FALSE(pulls.OnTick(false, kNow + 6).pull.send);  // nothing while not connected
  order = pulls.OnTick(true, kNow + 6).pull;
  ASSERT_TRUE(order.send);

  // A notice may start the next attempt before the timer does.
  pulls.OnPullFinished(order.ticket, false, 0, kNow + 6);
  EXPECT_TRUE(pulls.OnNotice(5000, 1000));
}

TEST(PullStateTest, NoticesDuringAPullKeepOnlyTheNewestAndPullOnceMoreWhenItIsNewer) {
  CPullState pulls;
  const CPullState::PullOrder order = Connected(pulls);
  for (int64_t time = 1; time <= 200'000; ++time) EXPECT_FALSE(pulls.OnNotice(time, 0));
  EXPECT_TRUE(pulls.HasPendingNotice());
  EXPECT_FALSE(pulls.OnNotice(500, 1000));  // not newer than the sync time: nothing waits for it
  pulls.OnPullAnswered(order.ticket, 3, true);
  const CPullState::PullOrder again = pulls.OnPullFinished(order.ticket, true, 150'000, kNow);
  EXPECT_TRUE(again.send);
  EXPECT_FALSE(pulls.HasPendingNotice());

  // A waiting notice the finished pull already covered starts nothing.
  EXPECT_FALSE(pulls.OnNotice(180'000, 150'000));
  pulls.OnPullAnswered(again.ticket, 3, true);
  EXPECT_FALSE(pulls.OnPullFinished(again.ticket, true, 200'000, kNow).send);
  EXPECT_FALSE(pulls.HasPendingNotice());
}

TEST(PullStateTest, AnswerOfAPullThatWasGivenUpDoesNotEndTheOneUnderWay) {
  CPullState pulls;
  const CPullState::PullOrder old = Connected(pulls);
  const CPullState::PullOrder current = Connected(pulls);  // reconnected: the old pull is given up
  ASSERT_NE(old.ticket, current.ticket);
  pulls.OnPullAnswered(old.ticket, 200, true);
  EXPECT_FALSE(pulls.OnPullFinished(old.ticket, false, 0, kNow).send);
  EXPECT_TRUE(pulls.Pulling());
  pulls.OnPullAnswered(current.ticket, 200, true);
  EXPECT_TRUE(pulls.OnPullFinished(current.ticket, true, 3000, kNow).send);
}

TEST(PullStateTest, TimerPullsAfterMoreThanThreeMinutesEvenOverAHangingPull) {
  CPullState pulls;
  Connected(pulls);
  EXPECT_FALSE(pulls.OnTick(true, kNow + 180).pull.send);
  EXPECT_TRUE(pulls.OnTick(true, kNow + 181).pull.send);
}

TEST(PullStateTest, UnstoredMessageIsDeliveredOnceUntilTheSyncTimePassesIt) {
  CPullState pulls;
  const CPullState::PullOrder order = Connected(pulls);
  EXPECT_TRUE(pulls.FirstDelivery("cmd-1", 5000));   // pushed during the catch-up
  EXPECT_FALSE(pulls.FirstDelivery("cmd-1", 5000));  // pulled again
  EXPECT_TRUE(pulls.FirstDelivery("", 5000));        // without a UID nothing can be told apart
  EXPECT_TRUE(pulls.FirstDelivery("", 5000));
  pulls.OnPullAnswered(order.ticket, 1, true);
  pulls.OnPullFinished(order.ticket, true, 5000, kNow);
  // Past the sync time no pull returns it again, so it is forgotten.
  EXPECT_TRUE(pulls.FirstDelivery("cmd-1", 5000));
}

TEST(PullStateTest, RoomNoticesWaitForTheRoomsPullAndAFailedPullLeavesThemToTheTimer) {
  CPullState pulls;
  pulls.OnConnectionChanged();
  ASSERT_TRUE(pulls.RequestRoomPull("r", false, kNow));
  EXPECT_FALSE(pulls.RequestRoomPull("r", false, kNow));
  EXPECT_FALSE(pulls.OnRoomNotice("r", 3000, 1000));
  EXPECT_FALSE(pulls.OnRoomNotice("r", 2000, 1000));
  EXPECT_FALSE(pulls.OnRoomNotice("r", 900, 1000));  // older than what the room has
  CPullState::RoomView room = pulls.Room("r");
  EXPECT_TRUE(room.hasPending);
  EXPECT_EQ(room.firstPending, 2000);
  EXPECT_EQ(room.lastPending, 3000);

  EXPECT_FALSE(pulls.OnRoomPullFinished("r", false, 0));
  EXPECT_TRUE(pulls.OnTick(true, kNow + 3).rooms.empty());
  const auto stalled = pulls.OnTick(true, kNow + 4).rooms;
  ASSERT_EQ(stalled.size(), 1u);
  EXPECT_EQ(stalled[0].firstPending, 2000);

  ASSERT_TRUE(pulls.RequestRoomPull("r", true, kNow + 4));
  pulls.OnRoomPullAnswered("r", 2500);
  EXPECT_EQ(pulls.OnRoomPullFinished("r", true, 2400), std::optional<int64_t>(2500));
  EXPECT_FALSE(pulls.Room("r").hasPending);

  pulls.OnRoomQuit("r");
  EXPECT_FALSE(pulls.OnRoomNotice("r", 9000, 0));
  pulls.OnRoomJoined("r");
  EXPECT_TRUE(pulls.OnRoomNotice("r", 9000, 0));
}

}  // namespace pull_state_test
}  // namespace ZephCloud

namespace ZephCloud {
namespace pull_state_test {

#if TAVI_DCHECK_IS_ON
// Bound to its owning thread, the state stops a call from any other thread at once (an event, or a
// view read) instead of racing the owner; unbound again, any one thread may use it.
TEST(PullStateDeathTest, ACallFromAnotherThreadThanTheOwnerFailsItsCheck) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  CPullState pulls;
  pulls.BindToThread(std::this_thread::get_id());
  pulls.OnConnectionChanged();
  EXPECT_DEATH(std::thread([&pulls] { pulls.OnRoomCleared("room-1"); }).join(), "check failed: owner");
  // Only the call matters: it dies before it could answer.
  EXPECT_DEATH(std::thread([&pulls] { (void)pulls.Pulling(); }).join(), "check failed: owner");
  pulls.BindToThread(std::thread::id());
  std::thread([&pulls] { pulls.OnRoomCleared("room-1"); }).join();
}
#endif

}  // namespace pull_state_test
}  // namespace ZephCloud
