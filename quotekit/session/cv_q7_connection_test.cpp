/*
 * Drives the connection against real loopback sockets, with the test playing the server and the
 * main run loop delivering the events. A recording delegate collects statuses and packet bodies,
 * and the tests run the loop until the expected record appears. They cover queueing while
 * connecting, packet reassembly, closing from inside a callback, a refused connect and the
 * time-out.
 */
#include "quotekit/session/cv_q7_connection.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "platform/net/loopback_testing.h"

namespace {

// Delegate that keeps statuses, error texts and packet bodies in order of arrival. Bodies are
// copied because the packet pointer is valid only during the call. With closeOnPacket set it
// closes the connection from inside the callback, so `connection` must be set first.
class Recorder : public CvQ7ConnectionDelegate {
 public:
  void onNetworkStatus(int32_t status, const std::string& error) override {
    statuses.push_back(status);
    errors.push_back(error);
  }
  void onRecievePacket(const uint8_t* packet, int32_t bodyLength) override {
    bodies.emplace_back(reinterpret_cast<const char*>(packet) + kQ7PacketHeaderSize, static_cast<size_t>(bodyLength));
    if (closeOnPacket) connection->closeConnection();
  }
  std::vector<int32_t> statuses;
  std::vector<std::string> errors;
  std::vector<std::string> bodies;
  bool closeOnPacket = false;
  CvQ7Connection* connection = nullptr;
};

class CvQ7ConnectionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    listener_ = tavi::listenOnLoopback(4, &port_);
    ASSERT_GE(listener_, 0);
    connection_->setDelegate(&recorder_);
    recorder_.connection = connection_.get();
  }
  void TearDown() override {
    // Closed first, so the main loop, which outlives the test, stops watching this socket.
    connection_->closeConnection();
    if (peer_ >= 0) ::close(peer_);
    if (listener_ >= 0) ::close(listener_);
  }
  bool runUntil(const std::function<bool()>& pred) { return tavi::RunLoop::main().runUntil(pred, 5); }
  void accept() { peer_ = ::accept(listener_, nullptr, nullptr); }
  void peerWrite(const std::string& bytes) { ASSERT_TRUE(tavi::writeAll(peer_, bytes)); }
  std::string peerRead(size_t n) { return tavi::readUpTo(peer_, n); }

  int listener_ = -1;
  int peer_ = -1;
  uint16_t port_ = 0;
  // Declared before connection_ and so destroyed after it, as the connection's plain delegate
  // pointer requires.
  Recorder recorder_;
  std::shared_ptr<CvQ7Connection> connection_ = std::make_shared<CvQ7Connection>();
};

TEST_F(CvQ7ConnectionTest, BytesSentWhileConnectingGoOutOnceOpenAndPacketsComeBackWhole) {
  ASSERT_TRUE(connection_->connectToHost("127.0.0.1", port_, 5));
  EXPECT_FALSE(connection_->connectToHost("127.0.0.1", port_, 5)) << "already connecting";
  const std::string request = Q7MakePacket('S', 1, std::string(8, '\x01'));
  connection_->sendPacketContent(request.data(), static_cast<int32_t>(request.size()));
  // The loop has not run since the connect began, so the connection is not yet marked open and the
  // whole request must still be queued.
  EXPECT_EQ(connection_->pendingOutputBytes(), request.size());
  accept();
  // Waits for the empty queue as well as the status, since the delegate hears of the opening
  // before the queued bytes are flushed.
  ASSERT_TRUE(runUntil([&] { return !recorder_.statuses.empty() && connection_->pendingOutputBytes() == 0; }));
  EXPECT_EQ(recorder_.statuses, std::vector<int32_t>{kQ7ConnectionOpen});
  EXPECT_TRUE(connection_->isConnected());
  EXPECT_EQ(peerRead(request.size()), request);

  // Two packets in one write, then one split across writes.
  const std::string second = Q7MakePacket('M', 3001, std::string(2000, 'b'));
  // The last packet is 15 + 2000 = 2015 bytes; its first 700 carry the header and 685 body bytes,
  // so only two bodies can be complete at this point.
  peerWrite(Q7MakePacket('M', 1, "one") + Q7MakePacket('S', 1, "two") + second.substr(0, 700));
  ASSERT_TRUE(runUntil([&] { return recorder_.bodies.size() == 2; }));
  peerWrite(second.substr(700));
  ASSERT_TRUE(runUntil([&] { return recorder_.bodies.size() == 3; }));
  EXPECT_EQ(recorder_.bodies, (std::vector<std::string>{"one", "two", std::string(2000, 'b')}));

  EXPECT_FALSE(connection_->connectToHost("127.0.0.1", port_, 5)) << "already open";

  ::close(peer_);
  // Marked as closed so that TearDown does not close the same number again.
  peer_ = -1;
  ASSERT_TRUE(runUntil([&] { return recorder_.statuses.size() == 2; }));
  EXPECT_EQ(recorder_.statuses.back(), kQ7ConnectionClosedByPeer);
  EXPECT_FALSE(connection_->isConnected());

  // Nothing handed to a closed connection waits for the next one.
  connection_->sendPacketContent(request.data(), static_cast<int32_t>(request.size()));
  EXPECT_EQ(connection_->pendingOutputBytes(), 0u);
}

TEST_F(CvQ7ConnectionTest, ADelegateThatClosesInsideAPacketGetsNoMoreOfThatRead) {
  recorder_.closeOnPacket = true;
  ASSERT_TRUE(connection_->connectToHost("127.0.0.1", port_, 5));
  accept();
  ASSERT_TRUE(runUntil([&] { return !recorder_.statuses.empty(); }));
  // Sent in one write so that both packets can land in a single read, where the reader must stop
  // after the first.
  peerWrite(Q7MakePacket('M', 1, "first") + Q7MakePacket('M', 2, "second"));
  ASSERT_TRUE(runUntil([&] { return !recorder_.bodies.empty(); }));
  // Gives a wrongly kept second packet or a stray status the chance to show up before the checks.
  tavi::RunLoop::main().runPending();
  EXPECT_EQ(recorder_.bodies, std::vector<std::string>{"first"});
  EXPECT_EQ(recorder_.statuses, std::vector<int32_t>{kQ7ConnectionOpen}) << "a close asked for reports nothing";
}

TEST_F(CvQ7ConnectionTest, ARefusedConnectReportsAFailureWithItsReason) {
  ::close(listener_);
  // With the listener gone, nothing accepts on the port and the connect is refused; -1 keeps
  // TearDown from closing it twice.
  listener_ = -1;
  ASSERT_TRUE(connection_->connectToHost("127.0.0.1", port_, 5));
  ASSERT_TRUE(runUntil([&] { return !recorder_.statuses.empty(); }));
  EXPECT_EQ(recorder_.statuses, std::vector<int32_t>{kQ7ConnectionFailed});
  EXPECT_FALSE(recorder_.errors[0].empty());
  // Closed again, the connection may connect anew.
  EXPECT_TRUE(connection_->connectToHost("127.0.0.1", port_, 5));
}

}  // namespace

namespace {

// Uses its own listener and recorder rather than the fixture, because here the connect must stay
// unfinished. The elapsed time is read from the clock that the test installs.
TEST(CvQ7ConnectionTimeoutTest, AConnectThatNeverCompletesTimesOutOnTheClock) {
  tavi::ScopedManualClock clock;
  tavi::FullLoopbackListener full;
  ASSERT_TRUE(full.valid());
  Recorder recorder;
  auto connection = std::make_shared<CvQ7Connection>();
  connection->setDelegate(&recorder);
  ASSERT_TRUE(connection->connectToHost("127.0.0.1", full.port(), 5));
  const double start = tavi::Clock::current().monotonic();
  // The limit of 10 lies beyond the connect time-out of 5, so the time-out has room to fire first.
  ASSERT_TRUE(tavi::RunLoop::main().runUntil([&] { return !recorder.statuses.empty(); }, 10));
  // Whether a full listener holds a connect back depends on the kernel, so an opened connection
  // skips the test instead of failing it.
  if (recorder.statuses[0] == kQ7ConnectionOpen) GTEST_SKIP() << "this kernel completed the handshake anyway";
  EXPECT_EQ(recorder.statuses, std::vector<int32_t>{kQ7ConnectionTimedOut});
  EXPECT_NEAR(tavi::Clock::current().monotonic() - start, 5.0, 0.01);
  EXPECT_FALSE(connection->isConnected());
}

}  // namespace
