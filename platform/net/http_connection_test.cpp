/*
 * Runs connections against a loopback peer and checks the order and thread of the delegate calls,
 * how an error status differs from a refused connection, and what a cancel leaves behind. Each
 * test starts its requests on a thread of its own and runs that thread's loop until the Recorder
 * has ended. The Recorder needs no lock: the calls arrive on that thread, and the test reads the
 * fields after the join.
 */
#include "platform/net/http_connection.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "peers/http/http_peer.h"
#include "platform/foundation/run_loop.h"
#include "platform/net/http_answer_testing.h"

namespace tavi {
namespace {

// Records every call with the thread it ran on.
class Recorder : public HttpConnectionDelegate {
 public:
  void connectionDidReceiveResponse(HttpConnection&, const HttpResponse& response) override {
    note("response");
    status = response.statusCode;
  }
  void connectionDidReceiveData(HttpConnection&, std::string_view data) override {
    // A body may come in one chunk or several; neighbouring chunks share one entry, so the
    // expected list does not depend on the split. Chunks "<na" and "vi>" leave one "data" and the
    // body "<navi>".
    if (events.empty() || events.back() != "data") note("data");
    body.append(data);
  }
  void connectionDidSendBodyData(HttpConnection&, int64_t, int64_t total, int64_t expected) override {
    // Notes the thread but no event, since the number of progress calls varies and would upset the
    // exact comparison of events.
    threads.push_back(std::this_thread::get_id());
    sent = total;
    sentExpected = expected;
  }
  void connectionDidFinishLoading(HttpConnection&) override {
    note("finish");
    // The wait's condition reads this on the same thread that runs the calls, so a plain bool will
    // do.
    ended = true;
  }
  void connectionDidFailWithError(HttpConnection&, const HttpError& e) override {
    note("fail");
    error = e;
    ended = true;
  }

  std::vector<std::string> events;
  std::vector<std::thread::id> threads;
  long status = 0;
  std::string body;
  int64_t sent = 0;
  int64_t sentExpected = 0;
  std::optional<HttpError> error;
  bool ended = false;

 private:
  void note(const std::string& event) {
    events.push_back(event);
    threads.push_back(std::this_thread::get_id());
  }
};

// Runs `body` on a thread of its own with its own run loop, as the chat library's navigation
// thread does, and returns when it is done.
void onNetworkThread(const std::function<void()>& body) {
  std::thread thread(body);
  // The join lets `body` capture the test's locals by reference and makes its writes visible to
  // the checks that follow.
  thread.join();
}

TEST(HttpConnectionTest, DelegateHearsResponseDataAndFinishOnTheStartingThread) {
  HttpPeer peer;
  peer.setRecording(true);
  std::string navi = "<navi><code>200</code><server>127.0.0.1:9001</server></navi>";
  peer.on("POST", "/navi.xml", PeerAnswer::text(navi, "text/xml"));

  auto recorder = std::make_shared<Recorder>();
  std::thread::id networkThread;
  std::string requestBody(64 * 1024, 't');
  onNetworkThread([&] {
    networkThread = std::this_thread::get_id();
    HttpRequest request = HttpRequest::post(peer.baseUrl() + "/navi.xml", requestBody, "application/octet-stream");
    request.setHeader("appId", "key");
    // No loop is given, so the calls go to the loop of this thread; start() must therefore be
    // called in here and not in the test's own thread.
    HttpConnection::start(request, recorder);
    // The result of the wait is not looked at: if it runs out, "finish" is missing from the events
    // and the comparison below fails.
    RunLoop::current().runUntil([&] { return recorder->ended; }, kLoopbackAnswerWait);
  });

  EXPECT_EQ(recorder->events, (std::vector<std::string>{"response", "data", "finish"}));
  for (auto id : recorder->threads) EXPECT_EQ(id, networkThread);
  EXPECT_EQ(recorder->status, 200);
  EXPECT_EQ(recorder->body, navi);
  // `sent` keeps the last running total, so this asks that the final progress call covered all
  // 65536 bytes.
  EXPECT_EQ(recorder->sent, static_cast<int64_t>(requestBody.size()));
  EXPECT_EQ(recorder->sentExpected, static_cast<int64_t>(requestBody.size()));
  EXPECT_EQ(peer.lastRequest()->header("appId"), "key");
}

TEST(HttpConnectionTest, ErrorStatusIsAnAnswerAndRefusalIsAFailure) {
  HttpPeer peer;
  peer.on("POST", "/navi.xml", PeerAnswer::text("<error><code>403</code></error>", "text/xml", 401));
  auto answered = std::make_shared<Recorder>();
  auto refused = std::make_shared<Recorder>();
  std::string closedUrl;
  {
    // This peer lives to the end of the block; its address is kept so that the second request
    // finds nobody listening there.
    HttpPeer gone;
    closedUrl = gone.baseUrl() + "/navi.xml";
  }
  onNetworkThread([&] {
    HttpConnection::start(HttpRequest::post(peer.baseUrl() + "/navi.xml", "token=x", ""), answered);
    HttpConnection::start(HttpRequest::post(closedUrl, "token=x", ""), refused);
    // Both connections share this loop and may end in either order, so the wait asks for both.
    RunLoop::current().runUntil([&] { return answered->ended && refused->ended; }, kLoopbackAnswerWait);
  });

  EXPECT_EQ(answered->events, (std::vector<std::string>{"response", "data", "finish"}));
  EXPECT_EQ(answered->status, 401);
  // A failure before any answer gives no "response", and `status` would stay 0.
  EXPECT_EQ(refused->events, (std::vector<std::string>{"fail"}));
  ASSERT_TRUE(refused->error);
  EXPECT_EQ(refused->error->code, kURLErrorCannotConnectToHost);
}

TEST(HttpConnectionTest, CancelledConnectionCallsNothingAndLetsItsDelegateGo) {
  HttpPeer peer;
  PeerAnswer slow = PeerAnswer::text("late", "text/plain");
  // Holds the answer back long enough for the cancel to come first.
  slow.delay = 0.2;
  peer.on("GET", "/slow", slow);

  auto cancelled = std::make_shared<Recorder>();
  std::weak_ptr<Recorder> weakCancelled = cancelled;
  auto witness = std::make_shared<Recorder>();
  onNetworkThread([&] {
    // The test's own reference is moved in, leaving a weak one; from here on the connection alone
    // keeps the delegate alive.
    auto connection = HttpConnection::start(HttpRequest::get(peer.baseUrl() + "/slow"), std::move(cancelled));
    connection->cancel();
    EXPECT_TRUE(connection->isDone());
    // A second slow request shows the time in which the first would have answered.
    HttpConnection::start(HttpRequest::get(peer.baseUrl() + "/slow"), witness);
    RunLoop::current().runUntil([&] { return witness->ended; }, kLoopbackAnswerWait);
    // Runs whatever is still queued behind the witness's last call, so nothing left waiting in the
    // loop can blur the check of the released delegate.
    RunLoop::current().runPending();
  });
  EXPECT_EQ(witness->events, (std::vector<std::string>{"response", "data", "finish"}));
  // Expiry covers both halves of the test: a delegate that is gone cannot be called either.
  EXPECT_TRUE(weakCancelled.expired()) << "a cancelled connection must release its delegate";
}

}  // namespace
}  // namespace tavi
