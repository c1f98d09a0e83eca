// A full descriptor table for the tests of the local servers, and the check every server must pass
// against it: no accept loop that spins while the table is full, and the queued client served once
// descriptors are free again.
#pragma once

#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <string>
#include <string_view>
#include <vector>

#include "peers/acceptor.h"
#include "platform/foundation/run_loop.h"
#include "platform/net/loopback_testing.h"

namespace peers_testing {

// Fills this process's descriptor table for as long as it lives, or until free(): the limit of open
// descriptors is lowered to just above the highest in use, and every free number below it is taken.
class FullDescriptorTable {
 public:
  FullDescriptorTable() {
    if (::getrlimit(RLIMIT_NOFILE, &saved_) != 0) return;
    const int source = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    if (source < 0) return;
    fillers_.push_back(source);
    rlimit lowered = saved_;
    lowered.rlim_cur = static_cast<rlim_t>(highestOpen() + 1);
    if (::setrlimit(RLIMIT_NOFILE, &lowered) != 0) return;
    lowered_ = true;
    for (int fd; (fd = ::fcntl(source, F_DUPFD_CLOEXEC, 0)) >= 0;) fillers_.push_back(fd);
    full_ = errno == EMFILE;
  }
  ~FullDescriptorTable() { release(); }
  FullDescriptorTable(const FullDescriptorTable&) = delete;
  FullDescriptorTable& operator=(const FullDescriptorTable&) = delete;

  bool full() const { return full_; }

  void release() {
    for (const int fd : fillers_) ::close(fd);
    fillers_.clear();
    if (lowered_) (void)::setrlimit(RLIMIT_NOFILE, &saved_);  // raising it back to where it was cannot fail
    lowered_ = full_ = false;
  }

 private:
  static int highestOpen() {
    int highest = 2;
    if (DIR* folder = ::opendir("/proc/self/fd")) {
      while (const dirent* entry = ::readdir(folder)) highest = std::max(highest, ::atoi(entry->d_name));
      ::closedir(folder);
    }
    return highest;
  }

  rlimit saved_{};
  bool lowered_ = false;
  bool full_ = false;
  std::vector<int> fillers_;
};

// Counts the accept() calls every server makes while it lives.
class AcceptCount {
 public:
  AcceptCount() {
    attempts() = 0;
    shortages() = 0;
    peers::acceptWatcher.store(&watch);
  }
  ~AcceptCount() { peers::acceptWatcher.store(nullptr); }
  AcceptCount(const AcceptCount&) = delete;
  AcceptCount& operator=(const AcceptCount&) = delete;

  // Every call; those that failed for want of a descriptor.
  static std::atomic<int>& attempts() {
    static std::atomic<int> count{0};
    return count;
  }
  static std::atomic<int>& shortages() {
    static std::atomic<int> count{0};
    return count;
  }

 private:
  static void watch(int result, int error) {
    ++attempts();
    if (result < 0 && (error == EMFILE || error == ENFILE)) ++shortages();
  }
};

// A client connects to the server on `port` while the table is full and sends `request`: the server
// tries to take it once and then waits, however long the table stays full (it holds still for as long
// as the manual clock the test installed does); once descriptors are free and the pause is over, it
// takes the client and its answer starts with `answerStart`.
inline void expectServesThroughAFullTable(uint16_t port, std::string_view request, std::string_view answerStart) {
  AcceptCount count;
  // Made while there are descriptors for them (the main loop's own among them); connecting takes none.
  tavi::RunLoop::main().runFor(0);
  struct Socket {
    ~Socket() { ::close(fd); }
    int fd;
  } socket{::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)};
  const int client = socket.fd;
  ASSERT_GE(client, 0);
  const timeval limit{15, 0};  // a server that stops serving fails the read below instead of hanging it
  ::setsockopt(client, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
  {
    FullDescriptorTable table;
    ASSERT_TRUE(table.full());
    const sockaddr_in address = tavi::loopbackAddress(port);
    ASSERT_EQ(::connect(client, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
    ASSERT_TRUE(tavi::writeAll(client, request));
    ASSERT_TRUE(tavi::RunLoop::main().runUntil([] { return AcceptCount::shortages() > 0; }, 0))
        << "the server never tried to take the client";
    // Every thread has settled, and the clock has not moved: a server polling the listening socket
    // again would still be trying.
    tavi::RunLoop::main().runFor(0);
    EXPECT_EQ(AcceptCount::attempts(), 1);
  }
  tavi::RunLoop::main().runFor(peers::Acceptor::kPauseSeconds);
  EXPECT_EQ(tavi::readUpTo(client, answerStart.size()), answerStart);
  EXPECT_GE(AcceptCount::attempts(), 2);
}

}  // namespace peers_testing
