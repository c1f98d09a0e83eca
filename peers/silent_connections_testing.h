// The check every local server that keeps the rule of silent_connections.h must pass, with bare
// sockets and the manual clock the test installed.
#pragma once

#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/foundation/run_loop.h"
#include "platform/net/loopback_testing.h"

namespace peers_testing {

// The server on `port` holds at most three connections and closes silent ones after `idleSeconds`;
// `request` is what a client says first, and the server's answer to it starts with `answerStart`.
// Past the bound, a newcomer closes the silent one held longest; silent ones go at their idle time
// and not before; while all three held have spoken, a newcomer waits to be taken, however long,
// until one leaves; and those that spoke are not closed at the silent ones' idle time.
inline void expectSilentConnectionsClosedAndRoomMade(uint16_t port, double idleSeconds, std::string_view request,
                                                     std::string_view answerStart) {
  struct Sockets {
    ~Sockets() {
      for (const int fd : fds) ::close(fd);
    }
    // A server that stops serving fails a read instead of hanging it.
    int open() { return fds.emplace_back(tavi::connectWithReadLimit(port, 15)); }
    uint16_t port;
    std::vector<int> fds;
  } sockets{port, {}};
  auto speaking = [&] {
    const int fd = sockets.open();
    EXPECT_TRUE(tavi::writeAll(fd, request));
    EXPECT_EQ(tavi::readUpTo(fd, answerStart.size()), answerStart);
    return fd;
  };
  const int first = speaking();
  std::vector<int> silent;
  for (int i = 0; i < 4; ++i) {
    silent.push_back(sockets.open());
    tavi::RunLoop::main().runFor(0);
  }
  // Held: the first and the two newest silent ones.
  for (size_t i = 0; i < silent.size(); ++i) EXPECT_EQ(tavi::closedByPeerNow(silent[i]), i < 2) << i;
  tavi::RunLoop::main().runFor(idleSeconds - 1);
  EXPECT_FALSE(tavi::closedByPeerNow(silent.back())) << "closed before its idle time";
  tavi::RunLoop::main().runFor(1);
  for (size_t i = 0; i < silent.size(); ++i) EXPECT_TRUE(tavi::closedByPeerNow(silent[i])) << i;

  const int second = speaking();
  const int third = speaking();
  const int waiting = sockets.open();
  ASSERT_TRUE(tavi::writeAll(waiting, request));
  tavi::RunLoop::main().runFor(idleSeconds * 2);
  pollfd answered{waiting, POLLIN, 0};
  EXPECT_EQ(::poll(&answered, 1, 0), 0) << "the newcomer was taken past the bound";
  for (const int fd : {first, second, third}) EXPECT_FALSE(tavi::closedByPeerNow(fd));
  ::shutdown(second, SHUT_RDWR);
  EXPECT_EQ(tavi::readUpTo(waiting, answerStart.size()), answerStart) << "not taken once one left";
}

// Connections that each sent the server one whole frame and nothing after, open until this goes: what
// once held every place of a server for good. Each is opened once the one before was taken: `taken`
// waits, bounded, for the server's sign that it read connection `index`'s frame (its answer, its
// count). One not taken fails the test and ends the filling.
class OneFrameConnections {
 public:
  OneFrameConnections(uint16_t port, size_t count, const std::vector<std::string>& frames,
                      const std::function<bool(int fd, size_t index)>& taken) {
    for (size_t i = 0; i < count; ++i) {
      const int fd = tavi::connectToLoopback(port);
      if (fd < 0) {
        ADD_FAILURE() << "connection " << i << " cannot connect";
        return;
      }
      fds_.push_back(fd);
      if (!tavi::writeAll(fd, frames[i % frames.size()]) || !taken(fd, i)) {
        ADD_FAILURE() << "connection " << i << " was not taken";
        return;
      }
    }
  }
  ~OneFrameConnections() {
    for (const int fd : fds_) ::close(fd);
  }
  OneFrameConnections(const OneFrameConnections&) = delete;
  OneFrameConnections& operator=(const OneFrameConnections&) = delete;

 private:
  std::vector<int> fds_;
};

}  // namespace peers_testing
