// The peer checked with the server library's own client, so these tests do not lean on the
// client code the peer exists to test.
#include "peers/http/http_peer.h"

#include <gtest/gtest.h>
#include <httplib.h>

#include <nlohmann/json.hpp>

#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "peers/http/hostile_input_testing.h"
#include "platform/net/loopback_testing.h"

namespace tavi {
namespace {

TEST(HttpPeerTest, AnswersByPathThenFunctionNameThenDefault) {
  HttpPeer peer;
  peer.setRecording(true);
  ASSERT_TRUE(peer.isRunning());
  ASSERT_TRUE(peer.loadFixtures(R"({
    "POST /user/func_login": {"error_no": 0, "who": "path"},
    "func_login": {"error_no": 0, "who": "function"},
    "GET /info/v2/news": {"list": []}
  })"));
  EXPECT_FALSE(peer.loadFixtures("[1, 2]"));

  httplib::Client client("127.0.0.1", peer.port());
  auto byPath = client.Post("/user/func_login", "{}", "application/json");
  ASSERT_TRUE(byPath);
  EXPECT_EQ(nlohmann::json::parse(byPath->body)["who"], "path");

  auto byFunction = client.Post("/trade/func_login", "{}", "application/json");
  ASSERT_TRUE(byFunction);
  EXPECT_EQ(nlohmann::json::parse(byFunction->body)["who"], "function");

  auto head = client.Head("/info/v2/news");
  ASSERT_TRUE(head);
  EXPECT_EQ(head->status, 200);

  auto unknown = client.Get("/nothing");
  ASSERT_TRUE(unknown);
  EXPECT_EQ(unknown->status, 404);
  peer.setDefault(PeerAnswer::failure(503));
  EXPECT_EQ(client.Get("/nothing")->status, 503);

  EXPECT_EQ(peer.requestCount(), 5u);
  EXPECT_EQ(peer.requestsFor("func_login").size(), 2u);
  EXPECT_EQ(peer.requestsFor("/user/func_login").size(), 1u);
  peer.clearRequests();
  EXPECT_FALSE(peer.lastRequest());
}

// A port free just now: one the system picked, let go again.
int freePort() {
  HttpPeer probe;
  return probe.port();
}

TEST(HttpPeerTest, ListensOnThePreferredPortWhenFreeAndAloneOnAnotherWhenTaken) {
  HttpPeer::Options options;
  options.port = freePort();
  HttpPeer first(options);
  ASSERT_TRUE(first.isRunning());
  EXPECT_EQ(first.port(), options.port);

  // A second server asking for the same port must not share it: requests would go to either.
  HttpPeer second(options);
  ASSERT_TRUE(second.isRunning());
  EXPECT_NE(second.port(), options.port);
  first.on("GET", "/who", PeerAnswer::text("first"));
  second.on("GET", "/who", PeerAnswer::text("second"));
  for (int i = 0; i < 8; ++i) {
    httplib::Client client("127.0.0.1", options.port);
    auto answer = client.Get("/who");
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->body, "first");
  }
}

TEST(HttpPeerTest, RecordsHeadersParamsAndPartsAndCanCutAnAnswer) {
  HttpPeer peer;
  peer.setRecording(true);
  PeerAnswer cut = PeerAnswer::text(std::string(1000, 'x'), "application/octet-stream");
  cut.cutAfter = 100;
  peer.on("GET", "/cut", cut);
  peer.on("POST", "/up", [](const PeerRequest& r) { return PeerAnswer::json({{"got", r.parts.size()}}); });

  httplib::Client client("127.0.0.1", peer.port());
  httplib::MultipartFormDataItems items = {{"type", "img", "", ""}, {"file", "\x01\x02", "a.jpg", "image/jpeg"}};
  auto up = client.Post("/up?x=1", {{"X-Test", "yes"}}, items);
  ASSERT_TRUE(up);
  EXPECT_EQ(up->body, R"({"got":2})");
  auto request = peer.lastRequest();
  EXPECT_EQ(request->param("x"), "1");
  EXPECT_EQ(request->header("x-test"), "yes");
  EXPECT_EQ(request->part("type")->content, "img");
  EXPECT_EQ(request->part("file")->filename, "a.jpg");
  EXPECT_EQ(request->part("file")->content, "\x01\x02");

  auto truncated = client.Get("/cut");
  EXPECT_FALSE(truncated) << "a cut answer must not arrive whole";
}

// An upload refused by its first part never reached the handlers, so it was neither counted nor
// recorded, and a test asserting that no upload was sent passed though one was. It is both now, as
// far as it came. A refusal asking for more than a status, a type and a body lost the rest unsaid;
// it is a 500 now.
TEST(HttpPeerTest, AnUploadRefusedByItsFirstPartIsCountedAndRecorded) {
  HttpPeer peer;
  peer.setRecording(true);
  peer.onFirstPart("/up", [](std::string_view, std::string_view token) {
    if (token == "stale") return FirstPartVerdict::refused(PeerAnswer::json({{"error", "stale"}}, 401));
    PeerAnswer withHeader = PeerAnswer::failure(403);
    withHeader.headers.emplace_back("X-Why", "unknown");
    return FirstPartVerdict::refused(withHeader);
  });
  const std::pair<std::string, std::string> cases[] = {{"stale", "HTTP/1.1 401"}, {"unknown", "HTTP/1.1 500"}};
  for (size_t i = 0; i < std::size(cases); ++i) {
    const auto& [token, status] = cases[i];
    SCOPED_TRACE(token);
    const int fd = connectToLoopback(static_cast<uint16_t>(peer.port()));
    ASSERT_GE(fd, 0);
    // The first part, of a body far longer.
    ASSERT_TRUE(writeAll(fd, "POST /up?x=1 HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Test: yes\r\n"
                             "Content-Type: multipart/form-data; boundary=B\r\nContent-Length: 100000\r\n\r\n"
                             "--B\r\nContent-Disposition: form-data; name=\"token\"\r\n\r\n" + token + "\r\n--B\r\n"));
    const std::string answer = readUpTo(fd, 4096);
    ::close(fd);
    EXPECT_TRUE(answer.starts_with(status)) << answer;
    EXPECT_EQ(peer.requestCount(), i + 1);
  }
  const std::vector<PeerRequest> recorded = peer.requestsFor("up");
  ASSERT_EQ(recorded.size(), std::size(cases));
  for (size_t i = 0; i < recorded.size(); ++i) {
    const PeerRequest& r = recorded[i];
    EXPECT_EQ(r.method, "POST");
    EXPECT_EQ(r.target, "/up?x=1");
    EXPECT_EQ(r.param("x"), "1");
    EXPECT_EQ(r.header("x-test"), "yes");
    ASSERT_NE(r.part("token"), nullptr);
    EXPECT_EQ(r.part("token")->content, cases[i].first);
  }
}

TEST(HttpPeerTest, RefusesABodyPastItsBoundUnreadAndUnrecorded) {
  HttpPeer::Options options;
  options.maxRequestBody = 1024;
  HttpPeer peer(options);
  ASSERT_TRUE(peer.isRunning());
  peer.setRecording(true);
  httplib::Client client("127.0.0.1", peer.port());
  auto large = client.Post("/upload", std::string(4096, 'x'), "application/octet-stream");
  ASSERT_TRUE(large);
  EXPECT_EQ(large->status, 413);
  EXPECT_EQ(peer.requestCount(), 0u);
  auto small = client.Post("/upload", std::string(1024, 'x'), "application/octet-stream");
  ASSERT_TRUE(small);
  EXPECT_EQ(peer.lastRequest()->body.size(), 1024u);
}

TEST(HttpPeerTest, RecordsOnlyWhenAskedAndThenWithinItsBoundInBytes) {
  HttpPeer peer;
  httplib::Client client("127.0.0.1", peer.port());
  ASSERT_TRUE(client.Post("/a", std::string(1000, 'a'), "text/plain"));
  EXPECT_EQ(peer.requestCount(), 1u) << "counted all the same";
  EXPECT_TRUE(peer.requests().empty());

  peer.setRecording(true, 2500);
  for (const char* path : {"/b", "/c", "/d"}) ASSERT_TRUE(client.Post(path, std::string(1000, 'b'), "text/plain"));
  auto kept = peer.requests();
  ASSERT_FALSE(kept.empty());
  EXPECT_LT(kept.size(), 3u) << "the oldest went";
  EXPECT_EQ(kept.back().path, "/d");
  // One request larger than the whole bound is kept alone.
  ASSERT_TRUE(client.Post("/e", std::string(10000, 'e'), "text/plain"));
  kept = peer.requests();
  ASSERT_EQ(kept.size(), 1u);
  EXPECT_EQ(kept[0].body.size(), 10000u);
  EXPECT_EQ(peer.requestCount(), 5u);
}

// A body read as JSON nests at most as deep as the client's own parser reads; one nested without end
// once overflowed the serving thread's stack and took the whole server down.
TEST(HttpPeerTest, ReadsJsonBodiesOnlyAsDeepAsTheClientDoes) {
  HttpPeer peer;
  peer.on("POST", "/echo", [](const PeerRequest& request) {
    BodyRefusal refusal;
    const nlohmann::ordered_json body = request.json(&refusal);
    if (body.is_discarded()) return PeerAnswer::text(refusal.why, "text/plain", refusal.status);
    return PeerAnswer::json({{"members", body.size()}});
  });
  struct Case {
    const char* name;
    std::string body;
    int status;
  } cases[] = {
      {"as deep as the client reads", nestedJsonObject(kDeepestReadArrays), 200},
      {"a level deeper", nestedJsonObject(kDeepestReadArrays + 1), 400},
      {"without end", nestedJsonObject(kStackBreakingDepth), 400},
      {"not JSON", "{\"a\":", 400},
  };
  httplib::Client client("127.0.0.1", peer.port());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto answer = client.Post("/echo", c.body, "application/json");
    ASSERT_TRUE(answer) << "the server went down";
    EXPECT_EQ(answer->status, c.status) << answer->body;
    if (c.status == 200) {
      EXPECT_EQ(answer->body, R"({"members":3})");
    }
  }
}

// The gate bounded only the requests still arriving: a dozen large bodies that had come whole were
// each read, copied and parsed at once, and the server's memory grew with them. A body's copies and
// its parsed JSON now count against a bound on what requests being served hold: past it a request
// is answered 503 with the reason, and a small request is still answered meanwhile.
TEST(HttpPeerTest, ManyLargeBodiesAtOnceStayWithinTheMemoryBoundWhileASmallRequestIsAnswered) {
  HttpPeer::Options options;
  options.maxServingBytes = 32u * 1024 * 1024;
  HttpPeer peer(options);
  std::mutex mutex;
  std::condition_variable changed;
  int holding = 0;
  int refused = 0;
  bool release = false;
  // Each body that is read and parsed is held until the test lets go, so that all are in memory at once.
  peer.on("POST", "/big", [&](const PeerRequest& request) {
    BodyRefusal refusal;
    const nlohmann::ordered_json body = request.json(&refusal);
    if (body.is_discarded()) return PeerAnswer::json({{"error", refusal.why}}, refusal.status);
    std::unique_lock lock(mutex);
    ++holding;
    changed.notify_all();
    changed.wait(lock, [&] { return release; });
    return PeerAnswer::json({{"values", body.size()}});
  });
  peer.on("GET", "/small", PeerAnswer::text("small"));

  constexpr size_t kValues = 512 * 1024;
  std::string big = "[";
  for (size_t i = 0; i < kValues; ++i) big += i == 0 ? "0" : ",0";
  big += "]";
  constexpr int kBodies = 12;
  std::vector<int> statuses(kBodies, 0);
  std::vector<std::string> answers(kBodies);
  std::vector<std::thread> posters;
  for (int i = 0; i < kBodies; ++i) {
    posters.emplace_back([&, i] {
      httplib::Client client("127.0.0.1", peer.port());
      client.set_read_timeout(60, 0);
      auto answer = client.Post("/big", big, "application/json");
      std::lock_guard lock(mutex);
      if (answer) statuses[i] = answer->status, answers[i] = answer->body;
      if (!answer || answer->status != 200) ++refused;
      changed.notify_all();
    });
  }
  {
    std::unique_lock lock(mutex);
    EXPECT_TRUE(changed.wait_for(lock, std::chrono::seconds(60), [&] { return holding + refused == kBodies; }));
  }
  httplib::Client client("127.0.0.1", peer.port());
  auto small = client.Get("/small");
  ASSERT_TRUE(small);
  EXPECT_EQ(small->body, "small");
  {
    std::lock_guard lock(mutex);
    release = true;
  }
  changed.notify_all();
  for (std::thread& poster : posters) poster.join();

  int admitted = 0;
  for (int i = 0; i < kBodies; ++i) {
    SCOPED_TRACE(i);
    if (statuses[i] == 200) {
      ++admitted;
      continue;
    }
    EXPECT_EQ(statuses[i], 503) << answers[i];
    EXPECT_EQ(nlohmann::json::parse(answers[i], nullptr, false).value("error", ""), "the server is busy: try again shortly");
  }
  EXPECT_GE(admitted, 1);
  // Each one held at least its body and a value slot per value parsed.
  EXPECT_LE(admitted * (big.size() + kValues * sizeof(nlohmann::ordered_json)), options.maxServingBytes)
      << admitted << " held at once";
}

}  // namespace
}  // namespace tavi
