/*
 * Runs the socket framework against loopback peers and bare eventfd descriptors. Each test calls
 * handler.Select itself, so events fire inside those calls on the test thread and the recorded
 * fields need no lock. Handlers are declared before their sockets, because a socket's destructor
 * still calls Remove on its handler.
 */
#include "chat/engine/net/sockets.h"

#include <gtest/gtest.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "chat/engine/net/kmtp_format.h"
#include "peers/chat/chat_peer.h"
#include "platform/foundation/clock.h"
#include "platform/net/loopback_testing.h"

namespace ZephCloud {
namespace {

class RecordingSocket : public TcpSocket {
 public:
  using TcpSocket::TcpSocket;
  // Removal happens here so that the handler, which is destroyed later, keeps no pointer to a dead
  // socket.
  ~RecordingSocket() override { Handler()->Remove(this); }
  void OnConnect() override {
    events.push_back("connect");
    // Read inside the event, since later passes could empty the queue and hide the order under
    // test.
    queuedAtConnect = QueuedBytes();
  }
  void OnConnectFailed() override { events.push_back("connect-failed"); }
  void OnDisconnect() override { events.push_back("disconnect"); }
  void OnDelete() override { events.push_back("delete"); }
  void OnRawData(const uint8_t* bytes, size_t length) override { received.append(bytes, bytes + length); }
  bool Saw(const std::string& event) const { return std::find(events.begin(), events.end(), event) != events.end(); }

  std::vector<std::string> events;
  // Starts at SIZE_MAX so that a connect event that never ran cannot pass for an empty queue.
  size_t queuedAtConnect = SIZE_MAX;
  std::string received;
};

// Runs handler passes (10 ms each at most) until `done` or about two seconds have gone.
template <typename Done>
bool Pass(SocketHandler& handler, Done done) {
  for (int i = 0; i < 200; ++i) {
    handler.Select(0, 10000);
    // Checked after the pass, so at least one pass runs even if the condition already holds.
    if (done()) return true;
  }
  return false;
}

class SocketsTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(peer_.Start()); }
  void TearDown() override { peer_.Stop(); }
  chatpeer::ChatServerPeer peer_{chatpeer::ScrambleKey{}};
};

TEST_F(SocketsTest, BytesSentWhileConnectingGoOutBeforeTheConnectEvent) {
  SocketHandler handler;
  RecordingSocket socket(&handler);
  ASSERT_TRUE(socket.Open("127.0.0.1", peer_.Port(), false));
  const uint8_t ping[] = {0xC0, 0xC0, 0x00};
  // No handler pass has run since Open, so the socket still counts as connecting and queues the
  // bytes.
  EXPECT_EQ(socket.SendBuf(ping, sizeof ping), -3);
  handler.Add(&socket);
  ASSERT_TRUE(Pass(handler, [&] { return socket.Saw("connect"); }));
  EXPECT_EQ(socket.queuedAtConnect, 0u);
  ASSERT_TRUE(Pass(handler, [&] { return socket.received.size() >= 3; }));
  // The explicit length keeps the trailing zero byte; without it the string would end after two
  // bytes.
  EXPECT_EQ(socket.received, std::string("\xD0\xD0\x00", 3));  // the peer answered the ping

  // The peer goes away: the disconnect event, then the socket leaves the table.
  peer_.DropConnection();
  ASSERT_TRUE(Pass(handler, [&] { return socket.Saw("disconnect"); }));
  ASSERT_TRUE(Pass(handler, [&] { return !handler.Valid(&socket); }));
  EXPECT_TRUE(socket.Saw("delete"));
}

TEST_F(SocketsTest, ConnectStillInProgressAfterFiveSecondsFails) {
  tavi::ScopedManualClock clock;
  tavi::FullLoopbackListener full;
  ASSERT_TRUE(full.valid());

  SocketHandler handler;
  RecordingSocket socket(&handler);
  ASSERT_TRUE(socket.Open("127.0.0.1", full.port(), false));
  handler.Add(&socket);
  for (int i = 0; i < 5; ++i) handler.Select(0, 1000);
  // A system may complete this connect although the listener is full, and then nothing is left to
  // time out.
  if (socket.Saw("connect")) {
    GTEST_SKIP() << "this system completed the connect";
  }
  ASSERT_TRUE(socket.Connecting());
  // The time-out test is strict: 5 > 5 is false, and one more second gives 6 > 5.
  clock.clock().advance(5);
  handler.Select(0, 0);
  EXPECT_FALSE(socket.Saw("connect-failed"));  // not more than five seconds yet
  clock.clock().advance(1);
  handler.Select(0, 0);
  EXPECT_TRUE(socket.Saw("connect-failed"));
  EXPECT_TRUE(socket.CloseRequested());
}

TEST_F(SocketsTest, AfterIPv4FailedAtOnceTheSocketNoLongerTriesIt) {
  SocketHandler handler;
  RecordingSocket socket(&handler);
  // A broadcast address is refused by connect() itself.
  EXPECT_FALSE(socket.Open("255.255.255.255", 9, false));
  // The peer does listen here, yet the same socket object must refuse, as its first failure ruled
  // out IPv4.
  EXPECT_FALSE(socket.Open("127.0.0.1", peer_.Port(), false));
  EXPECT_EQ(peer_.Connections(), 0u);
}

// A socket over a descriptor it does not own, for the table's bookkeeping.
class PlainSocket : public ZCSocket {
 public:
  PlainSocket(ISocketHandler* handler, int fd) : ZCSocket(handler) { fd_ = fd; }
  ~PlainSocket() override {
    Handler()->Remove(this);
    // Cleared after Remove, which still sees the real number, and before the base destructor,
    // which then finds no descriptor to close.
    fd_ = -1;
  }
  void SetOptions(int) override {}
  void OnDelete() override { deleted = true; }
  bool deleted = false;
};

TEST(SocketHandlerTest, NewerSocketOnTheSameDescriptorReplacesTheOlder) {
  const int fd = eventfd(0, EFD_NONBLOCK);
  SocketHandler handler;
  PlainSocket older(&handler, fd);
  // Construction decides which socket is newer, not the order of Add: `older` is added last below
  // and still loses.
  PlainSocket newer(&handler, fd);
  handler.Add(&older);
  handler.Select(0, 0);
  ASSERT_TRUE(handler.Valid(&older));
  handler.Add(&newer);
  handler.Select(0, 0);
  EXPECT_TRUE(older.deleted);
  EXPECT_FALSE(handler.Valid(&older));
  EXPECT_TRUE(handler.Valid(&newer));

  // The older one coming back is refused.
  handler.Add(&older);
  // Reset so that the check below sees a second delete event and not the one from the replacement.
  older.deleted = false;
  handler.Select(0, 0);
  EXPECT_TRUE(older.deleted);
  EXPECT_TRUE(handler.Valid(&newer));
  ::close(fd);
}

TEST(SocketHandlerTest, DescriptorsAboveTheSelectLimitArePolled) {
  // The old select() sets held 1,024 descriptors; poll() has no such bound.
  std::vector<int> spare;
  int high = -1;
  // The kernel hands out the lowest free number, so the descriptors stay open to make the numbers
  // climb.
  for (int fd = ::eventfd(0, EFD_NONBLOCK); fd >= 0; fd = ::eventfd(0, EFD_NONBLOCK)) {
    spare.push_back(fd);
    if (fd >= 1100) {
      high = fd;
      break;
    }
  }
  if (high < 0) {
    for (int fd : spare) ::close(fd);
    GTEST_SKIP() << "descriptor limit too low";
  }
  SocketHandler handler;
  struct Readable : PlainSocket {
    using PlainSocket::PlainSocket;
    void OnRead() override { ++reads; }
    int reads = 0;
  } socket(&handler, high);
  const uint64_t one = 1;
  ASSERT_EQ(::write(high, &one, sizeof one), 8);
  handler.Add(&socket);
  handler.Select(0, 0);
  // The first pass may only take the socket from the add queue. OnRead never drains the eventfd,
  // so it is still readable for the second.
  handler.Select(0, 0);
  EXPECT_GT(socket.reads, 0);
  for (int fd : spare) ::close(fd);
}

}  // namespace
}  // namespace ZephCloud
