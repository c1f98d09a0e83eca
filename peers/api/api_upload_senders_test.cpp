// The API server's uploads judged by their sender as soon as the token came, which the client sends
// first: one from nobody signed in is refused then, and a flood of them leaves a signed-in person's
// slow upload room to arrive whole. On real loopback sockets and the manual clock.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "peers/api/api_peer.h"
#include "peers/api/api_peer_testing.h"
#include "platform/foundation/clock.h"
#include "platform/foundation/run_loop.h"
#include "platform/net/loopback_testing.h"

namespace api_upload_senders_test {

using api_peer_testing::Json;

// A client of the server that sends what it is told and reads the answer.
struct Client {
  explicit Client(const tavi::ApiPeer& peer) : fd(tavi::connectToLoopback(static_cast<uint16_t>(peer.port()))) {}
  ~Client() {
    if (fd >= 0) ::close(fd);
  }
  Client(const Client&) = delete;
  Client& operator=(const Client&) = delete;

  bool send(std::string_view bytes) { return fd >= 0 && tavi::writeAll(fd, bytes); }
  // The answer's JSON body, read until the server ends the connection.
  Json answer() {
    const std::string raw = tavi::readUpTo(fd, 1 << 20);
    const size_t split = raw.find("\r\n\r\n");
    return Json::parse(split == std::string::npos ? "" : raw.substr(split + 4), nullptr, false);
  }
  bool closedNow() const { return tavi::closedByPeerNow(fd); }

  int fd;
};

// The upload's head and parts up to its file's first kilobyte, and the rest.
std::pair<std::string, std::string> uploadInTwo(const std::string& token, size_t fileSize) {
  const std::string request = api_peer_testing::uploadRequest(token, std::string(fileSize, 'f'));
  const size_t file = request.find("image/jpeg\r\n\r\n") + 14 + 1024;
  return {request.substr(0, file), request.substr(file)};
}

class ApiUploadSendersTest : public testing::Test {
 protected:
  tavi::ScopedManualClock clock_;
  tavi::ApiPeer peer_;
};

// The token is read before the file: a token nobody signed in with is refused at once with what the
// whole upload would be told, and a signed-in person's, or a signed-out client's, goes on.
TEST_F(ApiUploadSendersTest, AnUploadFromNobodySignedInIsRefusedAsSoonAsItsTokenCame) {
  struct Case {
    const char* name;
    std::string token;
    bool refused;
  };
  const Case cases[] = {
      {"nobody signed in with it", "at-nobody", true},
      {"signed in", api_peer_testing::signIn(peer_, "13800138001"), false},
      {"signed out", api_peer_testing::kFallbackToken, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_FALSE(c.token.empty());
    const auto [first, rest] = uploadInTwo(c.token, 256 * 1024);
    Client client(peer_);
    ASSERT_TRUE(client.send(first));
    tavi::RunLoop::main().runFor(0);
    ASSERT_EQ(client.closedNow(), c.refused);
    if (c.refused) {
      EXPECT_EQ(client.answer(), api_peer_testing::refusal(1006, "请先登录"));
      continue;
    }
    ASSERT_TRUE(client.send(rest));
    const Json answer = client.answer();
    EXPECT_EQ(answer["data"].value("error_no", -1), 0) << answer.dump();
  }
}

// The judge runs on the gate's one thread, which serves every connection: while another thread holds
// the server over slow work (a wrong password stretched, the chat server told of a sign-in, a kept
// file written), it still answers at once, from the sign-ins' own lock. It took the server's lock,
// and every connection waited with it.
TEST_F(ApiUploadSendersTest, AnUploadsSenderIsJudgedAtOnceWhileTheServerIsBusy) {
  // Replaced five sign-ins back: only the latest four replaced were told so.
  const std::string replaced = api_peer_testing::signIn(peer_, "13800138001");
  std::string token;
  for (int i = 0; i < 5; ++i) token = api_peer_testing::signIn(peer_, "13800138001");
  ASSERT_FALSE(replaced.empty());
  ASSERT_FALSE(token.empty());
  std::promise<void> held, release;
  std::thread busy([&] {
    const auto lock = peer_.holdLockForTesting();
    held.set_value();
    release.get_future().wait();
  });
  held.get_future().wait();
  struct Case {
    const char* name;
    std::string token;
    tavi::FirstPartVerdict::Kind kind;
    Json refusal;
  };
  const Case cases[] = {
      {"signed in", token, tavi::FirstPartVerdict::Kind::Vouched, nullptr},
      {"nobody signed in with it", "at-nobody", tavi::FirstPartVerdict::Kind::Refused,
       api_peer_testing::refusal(1006, "请先登录")},
      {"of a sign-in a newer one replaced", replaced, tavi::FirstPartVerdict::Kind::Refused,
       api_peer_testing::refusal(20, "账号已在其他设备登录")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto judging =
        std::async(std::launch::async, [&] { return peer_.uploadSenderForTesting("access_token", c.token); });
    // A bound on real time only so that a judge waiting on the lock fails here instead of hanging the run.
    if (judging.wait_for(std::chrono::seconds(15)) != std::future_status::ready) {
      release.set_value();
      busy.join();
      FAIL() << "the judge waited for the server's lock";
    }
    const tavi::FirstPartVerdict verdict = judging.get();
    EXPECT_EQ(verdict.kind, c.kind);
    if (verdict.kind != tavi::FirstPartVerdict::Kind::Refused) continue;
    EXPECT_EQ(Json::parse(verdict.refusal.body, nullptr, false), c.refusal);
  }
  release.set_value();
  busy.join();
}

// A flood of 256 uploads without a sign-in at 16 KiB/s, each opened again once the server ended it,
// closed a signed-in person's upload at 8 KiB/s within seconds: the slowest transfer goes for each
// newcomer past the transfers' share. The flood is refused now as its tokens come, and the person's
// upload arrives whole.
TEST_F(ApiUploadSendersTest, ASignedInPersonsSlowUploadArrivesWholeBesideAFloodOfUploadsFromNobody) {
  constexpr size_t kPhoto = 128 * 1024;
  constexpr size_t kPersonEachSecond = 8 * 1024;
  constexpr size_t kFloodEachSecond = 16 * 1024;
  constexpr size_t kFlood = 256;
  const std::string token = api_peer_testing::signIn(peer_, "13800138001");
  ASSERT_FALSE(token.empty());
  const std::string person = api_peer_testing::uploadRequest(token, std::string(kPhoto, 'p'));
  const std::string flooding = uploadInTwo("at-nobody", 32 * 1024 * 1024).first;
  Client uploading(peer_);
  size_t sent = 0;
  std::vector<std::unique_ptr<Client>> flood(kFlood);
  while (sent < person.size()) {
    const size_t piece = std::min(kPersonEachSecond, person.size() - sent);
    ASSERT_TRUE(uploading.send(std::string_view(person).substr(sent, piece))) << "cut after " << sent << " bytes";
    sent += piece;
    for (auto& f : flood) {
      if (f && !f->closedNow() && f->send(std::string(kFloodEachSecond, 'f'))) continue;
      f = std::make_unique<Client>(peer_);
      ASSERT_TRUE(f->send(flooding + std::string(kFloodEachSecond, 'f')));
    }
    tavi::RunLoop::main().runFor(1.0);
  }
  const Json answer = uploading.answer();
  EXPECT_EQ(answer["data"].value("error_no", -1), 0) << answer.dump();
}

}  // namespace api_upload_senders_test
