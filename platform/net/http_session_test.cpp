#include "platform/net/http_session.h"

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <memory>
#include <optional>
#include <thread>

#include "peers/http/http_peer.h"
#include "platform/foundation/clock_wait.h"
#include "platform/foundation/compression.h"
#include "platform/foundation/files.h"
#include "platform/foundation/log.h"
#include "platform/foundation/loop_thread.h"
#include "platform/foundation/run_loop.h"
#include "platform/net/http_answer_testing.h"
#include "platform/net/loopback_testing.h"
#include "platform/net/multipart_form_data.h"

namespace tavi {
namespace {

using nlohmann::ordered_json;

// Real sockets, real clock: every wait is bounded and ends as soon as the answer is there.
bool runMainUntil(const std::function<bool()>& done, TimeInterval limit = kLoopbackAnswerWait) {
  return RunLoop::main().runUntil(done, limit);
}

// A delivery loop's turn held by a test's task until the gate opens; OpenAtEnd opens it as the test
// leaves, at the latest, before the loop's thread is ended.
struct Gate {
  std::mutex mutex;
  std::condition_variable opened;
  bool open = false;
  void letThrough() {
    {
      std::lock_guard lock(mutex);
      open = true;
    }
    opened.notify_all();
  }
  void waitOpen() {
    std::unique_lock lock(mutex);
    opened.wait(lock, [&] { return open; });
  }
};
struct OpenAtEnd {
  std::shared_ptr<Gate> gate;
  ~OpenAtEnd() { gate->letThrough(); }
};

class HttpSessionTest : public ::testing::Test {
 protected:
  HttpSessionTest() { peer.setRecording(true); }
  // A test that gave up waiting (its wait ran out on a loaded machine) leaves its request under way,
  // with blocks that write into that test's frames: its answer must reach none of them.
  ~HttpSessionTest() override { HttpSession::cancelEveryTask(); }

  HttpResult send(HttpRequest request, std::shared_ptr<HttpSession> using_ = nullptr,
                  TimeInterval limit = kLoopbackAnswerWait) {
    auto through = using_ ? using_ : session;
    return awaitAnswer(
        [&](HttpCompletion completion) { return through->dataTask(std::move(request), std::move(completion)); },
        limit);
  }

  HttpPeer peer;
  std::shared_ptr<HttpSession> session = HttpSession::make(HttpSessionConfiguration::jsonClient());
};

TEST_F(HttpSessionTest, JsonPostArrivesAsJsonAndTheOrderedAnswerComesBackOnTheMainLoop) {
  peer.on("POST", "/user/func_long_login", PeerAnswer::text(R"({"error_no":"0","b":1,"a":[true,"塔维"]})", "text/html"));
  ordered_json body = {{"access_token", "t0k"}, {"mobile", "13800000000"}, {"nick", "塔维"}};

  bool onMain = false;
  std::optional<HttpResult> result;
  session->dataTask(HttpRequest::postJson(peer.baseUrl() + "/user/func_long_login", body, /*pretty=*/true),
                    [&](const HttpResult& r) {
                      onMain = RunLoop::isMainThread();
                      result = r;
                    });
  ASSERT_TRUE(runMainUntil([&] { return result.has_value(); }));

  EXPECT_TRUE(onMain);
  ASSERT_TRUE(result->ok()) << result->error->description;
  EXPECT_EQ(result->response.statusCode, 200);
  ASSERT_TRUE(result->json);
  // Keys keep the server's order: some callers read the first key.
  EXPECT_EQ(result->json->begin().key(), "error_no");
  EXPECT_EQ((*result->json)["a"][1], "塔维");

  auto received = peer.lastRequest();
  ASSERT_TRUE(received);
  EXPECT_EQ(received->method, "POST");
  EXPECT_EQ(received->header("Content-Type"), "application/json");
  EXPECT_EQ(received->header("Accept"), "application/json, text/html");
  EXPECT_EQ(received->json(), body);
  EXPECT_NE(received->body.find("\n  \"mobile\""), std::string::npos) << "pretty-printed body expected";
}

TEST_F(HttpSessionTest, QueryAndFormValuesSurviveEncoding) {
  const HttpParameters values = {
      {"name", "塔维炒股"},        // UTF-8, several bytes per character
      {"a&b", "c=d"},              // separators inside a name and a value
      {"plus", "1+1 2"},           // a plus must not become a space
      {"reserved", "/?#[]@!$'()*,;%"},
      {"empty", ""},
  };
  peer.on("*", "/q", PeerAnswer::json({{"ok", true}}));

  ASSERT_TRUE(send(HttpRequest::get(peer.baseUrl() + "/q", values)).ok());
  auto get = peer.lastRequest();
  ASSERT_TRUE(get);
  EXPECT_NE(get->target.find("name=%E5%A1%94%E7%BB%B4"), std::string::npos) << get->target;
  for (const auto& [name, value] : values) EXPECT_EQ(get->param(name), value) << "query " << name;
  EXPECT_EQ(get->params.size(), values.size());

  ASSERT_TRUE(send(HttpRequest::postForm(peer.baseUrl() + "/q", values)).ok());
  auto form = peer.lastRequest();
  ASSERT_TRUE(form);
  EXPECT_EQ(form->header("Content-Type"), "application/x-www-form-urlencoded");
  for (const auto& [name, value] : values) EXPECT_EQ(form->param(name), value) << "form " << name;

  const std::string longValue(20000, 'x');  // above the 8 KB that some servers refuse
  ASSERT_TRUE(send(HttpRequest::postForm(peer.baseUrl() + "/q", {{"event", longValue}})).ok());
  EXPECT_EQ(peer.lastRequest()->param("event"), longValue);
}

TEST_F(HttpSessionTest, QueryIsAppendedToAUrlThatAlreadyHasOne) {
  EXPECT_EQ(HttpRequest::get("http://h/p?x=1", {{"y", "2 3"}}).url, "http://h/p?x=1&y=2%203");
  EXPECT_EQ(HttpRequest::get("http://h/p", {}).url, "http://h/p");
}

TEST_F(HttpSessionTest, AuthorisationAndCustomHeadersAreSent) {
  peer.on("GET", "/h", PeerAnswer::json(ordered_json::object()));
  HttpRequest basic = HttpRequest::get(peer.baseUrl() + "/h");
  basic.setBasicAuthorization("client", "se:cret");
  basic.setHeader("appId", "key-1");
  basic.setHeader("appid", "key-2");  // replaces, names are case-insensitive
  ASSERT_TRUE(send(basic).ok());
  auto first = peer.lastRequest();
  EXPECT_EQ(first->header("Authorization"), "Basic Y2xpZW50OnNlOmNyZXQ=");
  EXPECT_EQ(first->header("appId"), "key-2");

  HttpRequest injected = HttpRequest::get(peer.baseUrl() + "/h");
  injected.setHeader("ZC-User-Token", "tok\r\nX-Evil: 1");
  injected.setHeader("Bad Name", "v");
  ASSERT_TRUE(send(injected).ok());
  EXPECT_EQ(peer.lastRequest()->header("ZC-User-Token"), "tokX-Evil: 1");
  EXPECT_FALSE(peer.lastRequest()->hasHeader("X-Evil"));
  EXPECT_FALSE(peer.lastRequest()->hasHeader("Bad Name"));

  HttpRequest bearer = HttpRequest::get(peer.baseUrl() + "/h");
  bearer.setBearerToken("abc.def");
  ASSERT_TRUE(send(bearer).ok());
  EXPECT_EQ(peer.lastRequest()->header("Authorization"), "Bearer abc.def");
}

TEST_F(HttpSessionTest, AnswersAreJudgedByStatusContentTypeAndJson) {
  struct Case {
    const char* name;
    PeerAnswer answer;
    std::optional<int> errorCode;  // nullopt: success
    bool hasJson;
  };
  const Case cases[] = {
      {"json", PeerAnswer::json({{"error_no", 0}}), std::nullopt, true},
      {"html holding json", PeerAnswer::text(R"({"k":1})", "text/html"), std::nullopt, true},
      {"no content", PeerAnswer::text("", "text/plain", 204), std::nullopt, false},
      {"server failure with json", PeerAnswer::json({{"error_no", 500}}, 500), kURLErrorBadServerResponse, true},
      {"plain text", PeerAnswer::text("hello", "text/plain"), kURLErrorCannotDecodeContentData, false},
      {"broken json", PeerAnswer::text("{\"k\":", "application/json"), kURLErrorCannotDecodeContentData, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    peer.on("GET", "/judge", c.answer);
    HttpResult result = send(HttpRequest::get(peer.baseUrl() + "/judge"));
    EXPECT_EQ(result.response.statusCode, c.answer.status);
    if (c.errorCode) {
      ASSERT_TRUE(result.error);
      EXPECT_EQ(result.error->domain, kHttpResponseErrorDomain);
      EXPECT_EQ(result.error->code, *c.errorCode);
    } else {
      EXPECT_FALSE(result.error);
    }
    EXPECT_EQ(result.json != nullptr, c.hasJson);
  }
}

TEST_F(HttpSessionTest, SlowSilentDroppedAndRefusedRequestsFail) {
  peer.on("GET", "/slow", [](const PeerRequest&) {
    PeerAnswer answer = PeerAnswer::json({{"late", true}});
    answer.delay = 0.3;
    return answer;
  });
  HttpRequest slow = HttpRequest::get(peer.baseUrl() + "/slow");
  slow.timeout = 0.1;
  HttpResult timedOut = send(slow);
  ASSERT_TRUE(timedOut.error);
  EXPECT_TRUE(timedOut.error->isTimeout()) << timedOut.error->description;
  EXPECT_EQ(timedOut.response.statusCode, 0);

  peer.on("GET", "/silent", PeerAnswer::silent());
  HttpRequest silent = HttpRequest::get(peer.baseUrl() + "/silent");
  silent.timeout = 0.1;
  HttpResult unanswered = send(silent);
  ASSERT_TRUE(unanswered.error);
  EXPECT_TRUE(unanswered.error->isTimeout());

  peer.on("GET", "/dropped", PeerAnswer::dropped());
  HttpResult dropped = send(HttpRequest::get(peer.baseUrl() + "/dropped"));
  ASSERT_TRUE(dropped.error);
  EXPECT_EQ(dropped.error->code, kURLErrorNetworkConnectionLost);

  std::string closedUrl;
  {
    HttpPeer gone;
    closedUrl = gone.baseUrl() + "/x";
  }
  HttpResult refused = send(HttpRequest::get(closedUrl));
  ASSERT_TRUE(refused.error);
  EXPECT_EQ(refused.error->domain, kURLErrorDomain);
  EXPECT_EQ(refused.error->code, kURLErrorCannotConnectToHost);
}

// On a loaded machine a test's wait runs out before the answer comes. The test fails there, rather
// than reading an answer that never came, and the request waited for in vain is over: its late
// answer reaches nothing.
TEST_F(HttpSessionTest, AWaitThatRunsOutFailsWithNoAnswerAndEndsItsRequest) {
  PeerAnswer slow = PeerAnswer::json({{"late", true}});
  slow.delay = 0.3;
  peer.on("GET", "/slow", slow);

  HttpResult late;
  EXPECT_NONFATAL_FAILURE(late = send(HttpRequest::get(peer.baseUrl() + "/slow"), nullptr, /*limit=*/0.01),
                          "no answer within");
  ASSERT_TRUE(late.error) << "a wait that ran out reads as an answer";
  EXPECT_EQ(late.error->domain, kTestWaitErrorDomain);
  EXPECT_EQ(session->runningTaskCount(), 0u) << "the request waited for in vain is still under way";
}

TEST_F(HttpSessionTest, FailuresAreLoggedWithoutTheirSecrets) {
  std::string closedUrl;
  {
    HttpPeer gone;
    closedUrl = gone.baseUrl();
  }
  ScopedLogCapture log;
  HttpRequest request = HttpRequest::get(closedUrl + "/user/func_x", {{"access_token", "SECRET-1"}, {"n", "2"}});
  request.setBearerToken("SECRET-2");
  ASSERT_TRUE(send(request).error);
  ASSERT_TRUE(log.contains("/user/func_x"));
  EXPECT_FALSE(log.contains("SECRET"));
}

TEST_F(HttpSessionTest, RedirectsAreFollowedOnlyToHttpAndHttps) {
  auto redirect = [](const std::string& location) {
    PeerAnswer answer = PeerAnswer::text("", "text/plain", 302);
    answer.headers = {{"Location", location}};
    return answer;
  };
  peer.on("GET", "/moved", redirect("/final"));
  peer.on("GET", "/final", PeerAnswer::json({{"at", "final"}}));
  peer.on("GET", "/escape", redirect("file:///etc/passwd"));

  HttpResult moved = send(HttpRequest::get(peer.baseUrl() + "/moved"));
  ASSERT_TRUE(moved.ok());
  EXPECT_EQ((*moved.json)["at"], "final");
  EXPECT_EQ(moved.response.url, peer.baseUrl() + "/final");

  for (const std::string& url : {std::string("file:///etc/passwd"), peer.baseUrl() + "/escape"}) {
    HttpResult refused = send(HttpRequest::get(url));
    ASSERT_TRUE(refused.error) << url;
    EXPECT_EQ(refused.error->code, kURLErrorUnsupportedURL) << url;
    EXPECT_EQ(refused.response.body.find("root:"), std::string::npos);
  }
}

TEST_F(HttpSessionTest, CancelledTasksDeliverNothing) {
  PeerAnswer slow = PeerAnswer::json({{"late", true}});
  slow.delay = 0.2;
  peer.on("GET", "/slow", slow);
  peer.on("GET", "/fast", PeerAnswer::json({{"fast", true}}));

  int cancelledCalls = 0;
  auto one = session->dataTask(HttpRequest::get(peer.baseUrl() + "/slow"), [&](const HttpResult&) { ++cancelledCalls; });
  auto two = session->dataTask(HttpRequest::get(peer.baseUrl() + "/slow"), [&](const HttpResult&) { ++cancelledCalls; });
  auto three = session->dataTask(HttpRequest::get(peer.baseUrl() + "/slow"), [&](const HttpResult&) { ++cancelledCalls; });
  EXPECT_EQ(session->runningTaskCount(), 3u);
  one->cancel();
  session->cancelAll();
  EXPECT_EQ(session->runningTaskCount(), 0u);
  EXPECT_TRUE(two->isCancelled() && three->isFinished());

  // Long enough for the slow answers to have arrived had they not been cancelled.
  auto other = HttpSession::make(HttpSessionConfiguration::jsonClient());
  bool slowDone = false;
  other->dataTask(HttpRequest::get(peer.baseUrl() + "/slow"), [&](const HttpResult&) { slowDone = true; });
  ASSERT_TRUE(runMainUntil([&] { return slowDone; }));
  RunLoop::main().runPending();
  EXPECT_EQ(cancelledCalls, 0);
}

// What a test's end does: every task still running is cancelled, also one whose session is gone,
// so no answer of that test reaches the next.
TEST_F(HttpSessionTest, EveryTaskCanBeCancelledAlsoOfASessionAlreadyGone) {
  PeerAnswer slow = PeerAnswer::json({{"late", true}});
  slow.delay = 0.2;
  peer.on("GET", "/slow", slow);
  int cancelledCalls = 0;
  std::shared_ptr<HttpTask> orphan;
  {
    auto gone = HttpSession::make(HttpSessionConfiguration::jsonClient());
    orphan = gone->dataTask(HttpRequest::get(peer.baseUrl() + "/slow"), [&](const HttpResult&) { ++cancelledCalls; });
  }
  auto kept = session->dataTask(HttpRequest::get(peer.baseUrl() + "/slow"), [&](const HttpResult&) { ++cancelledCalls; });
  HttpSession::cancelEveryTask();
  EXPECT_TRUE(orphan->isCancelled() && kept->isCancelled());
  EXPECT_EQ(session->runningTaskCount(), 0u);

  // Long enough for the slow answers to have arrived had they not been cancelled.
  bool slowDone = false;
  session->dataTask(HttpRequest::get(peer.baseUrl() + "/slow"), [&](const HttpResult&) { slowDone = true; });
  ASSERT_TRUE(runMainUntil([&] { return slowDone; }));
  RunLoop::main().runPending();
  EXPECT_EQ(cancelledCalls, 0);
}

// A test may end just as the answer to one of its requests is in but not yet delivered (its wait ran
// out a moment before): that answer reaches nothing of the test either.
TEST_F(HttpSessionTest, EveryTaskCancelledAlsoReachesAnAnswerWaitingOnItsLoop) {
  peer.on("GET", "/quick", PeerAnswer::json({{"quick", true}}));
  // The answers go to a loop held up by a task of this test's until the gate opens (at the latest
  // as the test leaves, before the thread is ended).
  LoopThread delivery;
  auto gate = std::make_shared<Gate>();
  OpenAtEnd openAtEnd{gate};
  delivery.loop()->post([gate] {
    gate->waitOpen();
  });
  HttpSessionConfiguration configuration = HttpSessionConfiguration::jsonClient();
  configuration.deliveryLoop = delivery.loop();
  auto held = HttpSession::make(configuration);

  auto calls = std::make_shared<std::atomic<int>>(0);
  held->dataTask(HttpRequest::get(peer.baseUrl() + "/quick"), [calls](const HttpResult&) { ++*calls; });
  ASSERT_TRUE(runMainUntil([&] { return held->runningTaskCount() == 0; })) << "no answer came";
  HttpSession::cancelEveryTask();
  gate->letThrough();
  auto drained = std::make_shared<std::atomic<bool>>(false);
  delivery.loop()->post([drained] { *drained = true; });
  ASSERT_TRUE(runMainUntil([&] { return drained->load(); }));
  EXPECT_EQ(calls->load(), 0) << "an answer on its way when every task was cancelled was delivered";
}

// A delivery loop may end with an answer in but not yet delivered: the delivery is dropped, and the
// task leaves the process's list with it, though whoever started it still keeps it.
TEST_F(HttpSessionTest, ATaskWhoseDeliveryItsLoopDroppedLeavesTheListOfEveryTask) {
  peer.on("GET", "/quick", PeerAnswer::json({{"quick", true}}));
  const size_t listed = HttpSession::everyTaskCount();
  // The loop is held by a task of this test's until the gate opens, and then stops: the answer's
  // delivery, queued behind that task, never runs.
  LoopThread delivery;
  auto gate = std::make_shared<Gate>();
  OpenAtEnd openAtEnd{gate};
  std::weak_ptr<RunLoop> loop = delivery.loop();
  delivery.loop()->post([gate, loop] {
    gate->waitOpen();
    if (auto held = loop.lock()) held->stop();
  });
  HttpSessionConfiguration configuration = HttpSessionConfiguration::jsonClient();
  configuration.deliveryLoop = delivery.loop();
  auto session = HttpSession::make(configuration);

  auto calls = std::make_shared<std::atomic<int>>(0);
  auto task = session->dataTask(HttpRequest::get(peer.baseUrl() + "/quick"), [calls](const HttpResult&) { ++*calls; });
  ASSERT_TRUE(runMainUntil([&] { return session->runningTaskCount() == 0; })) << "no answer came";
  EXPECT_EQ(HttpSession::everyTaskCount(), listed + 1) << "an answer waiting on its loop is listed";
  gate->letThrough();
  delivery.end();
  EXPECT_EQ(calls->load(), 0);
  EXPECT_FALSE(task->isFinished());
  EXPECT_EQ(HttpSession::everyTaskCount(), listed) << "listed after its delivery was dropped";
}

TEST_F(HttpSessionTest, MultipartUploadParsesOnTheServerAndReportsProgress) {
  peer.on("POST", "/user/func_file_upload", PeerAnswer::json({{"error_no", 0}}));
  std::string image(200 * 1024, '\0');
  for (size_t i = 0; i < image.size(); ++i) image[i] = static_cast<char>(i * 7 % 256);
  image.replace(1000, 8, "\r\n--\r\n--");  // delimiter-like bytes inside the data

  MultipartFormData form;
  form.appendField("access_token", "c4b8e05d");
  form.appendField("file_mark", "user_headImage 头像");
  form.appendFile("file", "file", "image/jpeg", image);

  std::vector<HttpProgress> progress;
  std::optional<HttpResult> result;
  session->uploadTask(
      HttpRequest::get(peer.baseUrl() + "/user/func_file_upload"), form, [&](const HttpResult& r) { result = r; },
      [&](const HttpProgress& p) { progress.push_back(p); });
  ASSERT_TRUE(runMainUntil([&] { return result.has_value(); }));
  ASSERT_TRUE(result->ok()) << result->error->description;

  auto received = peer.lastRequest();
  ASSERT_TRUE(received);
  EXPECT_EQ(received->method, "POST");
  ASSERT_EQ(received->parts.size(), 3u);
  EXPECT_EQ(received->part("access_token")->content, "c4b8e05d");
  EXPECT_EQ(received->part("file_mark")->content, "user_headImage 头像");
  const PeerPart* file = received->part("file");
  ASSERT_TRUE(file);
  EXPECT_EQ(file->filename, "file");
  EXPECT_EQ(file->contentType, "image/jpeg");
  EXPECT_TRUE(file->content == image) << "file part differs";

  ASSERT_FALSE(progress.empty());
  EXPECT_EQ(progress.back().completed, static_cast<int64_t>(form.body().size()));
  EXPECT_EQ(progress.back().total, static_cast<int64_t>(form.body().size()));
  for (size_t i = 1; i < progress.size(); ++i) EXPECT_GE(progress[i].completed, progress[i - 1].completed);
}

TEST(MultipartFormDataTest, NamesCannotBreakOutOfTheirHeader) {
  MultipartFormData form("B");
  form.appendField("a\"b", "v");
  form.appendFile("f", "x\"\r\nX-Evil: 1.jpg", "image/jpeg\r\nX-Evil: 2", "data");
  EXPECT_EQ(form.body(),
            "--B\r\nContent-Disposition: form-data; name=\"a%22b\"\r\n\r\nv\r\n"
            "--B\r\nContent-Disposition: form-data; name=\"f\"; filename=\"x%22%0D%0AX-Evil: 1.jpg\"\r\n"
            "Content-Type: image/jpegX-Evil: 2\r\n\r\ndata\r\n--B--\r\n");
  EXPECT_EQ(form.contentType(), "multipart/form-data; boundary=B");
  EXPECT_NE(MultipartFormData().boundary(), MultipartFormData().boundary());
}

class HttpDownloadTest : public HttpSessionTest {
 protected:
  void SetUp() override {
    body.resize(150 * 1024);
    for (size_t i = 0; i < body.size(); ++i) body[i] = static_cast<char>('a' + i % 26);
    path = joinPath(home.path(), "file.bin");
  }

  HttpResult download(const std::string& url, int64_t offset, std::vector<HttpProgress>* progress = nullptr) {
    return awaitAnswer([&](HttpCompletion completion) {
      return session->downloadTask(HttpRequest::get(url), path, offset, std::move(completion),
                                   [progress](const HttpProgress& p) {
                                     if (progress) progress->push_back(p);
                                   });
    });
  }

  ScopedTemporaryHome home;
  std::string body;
  std::string path;
};

TEST_F(HttpDownloadTest, CutOffDownloadResumesFromItsOffset) {
  PeerAnswer cut = PeerAnswer::text(body, "application/octet-stream");
  cut.cutAfter = 60000;
  peer.on("GET", "/cut", cut);
  peer.on("GET", "/file", PeerAnswer::text(body, "application/octet-stream"));

  std::vector<HttpProgress> first;
  HttpResult broken = download(peer.baseUrl() + "/cut", 0, &first);
  ASSERT_TRUE(broken.error);
  EXPECT_EQ(broken.error->code, kURLErrorNetworkConnectionLost);
  ASSERT_EQ(fileSize(path), 60000);
  ASSERT_FALSE(first.empty());
  EXPECT_EQ(first.back().total, static_cast<int64_t>(body.size()));

  std::vector<HttpProgress> second;
  HttpResult resumed = download(peer.baseUrl() + "/file", fileSize(path), &second);
  ASSERT_TRUE(resumed.ok()) << resumed.error->description;
  EXPECT_EQ(resumed.response.statusCode, 206);
  EXPECT_EQ(resumed.filePath, path);
  EXPECT_EQ(peer.lastRequest()->header("Range"), "bytes=60000-");
  EXPECT_TRUE(readFile(path) == body) << "file differs";
  ASSERT_FALSE(second.empty());
  EXPECT_GT(second.front().completed, 60000);
  EXPECT_EQ(second.back().completed, static_cast<int64_t>(body.size()));
  EXPECT_EQ(second.back().total, static_cast<int64_t>(body.size()));
  EXPECT_EQ(second.back().percent(), 100);
}

TEST_F(HttpDownloadTest, UnknownLengthAndIgnoredRangeStillGiveTheWholeFile) {
  PeerAnswer chunked = PeerAnswer::text(body, "application/octet-stream");
  chunked.unknownLength = true;
  peer.on("GET", "/chunked", chunked);
  ASSERT_TRUE(writeFileAtomically(path, "stale bytes that must go"));

  // The chunked answer ignores the range and sends everything with status 200.
  std::vector<HttpProgress> progress;
  HttpResult result = download(peer.baseUrl() + "/chunked", 11, &progress);
  ASSERT_TRUE(result.ok()) << result.error->description;
  EXPECT_EQ(result.response.statusCode, 200);
  EXPECT_TRUE(readFile(path) == body) << "file differs";
  ASSERT_FALSE(progress.empty());
  EXPECT_EQ(progress.back().total, -1);
  EXPECT_EQ(progress.back().percent(), -1);
  EXPECT_EQ(progress.back().completed, static_cast<int64_t>(body.size()));
}

TEST_F(HttpDownloadTest, AnswerForAnotherRangeLeavesThePartialFileAlone) {
  peer.on("GET", "/wrong", [](const PeerRequest&) {
    PeerAnswer answer = PeerAnswer::text("0123456789", "application/octet-stream", 206);
    answer.headers = {{"Content-Range", "bytes 0-9/10"}};
    return answer;
  });
  ASSERT_TRUE(writeFileAtomically(path, "01234"));
  HttpResult result = download(peer.baseUrl() + "/wrong", 5);
  ASSERT_TRUE(result.error);
  EXPECT_EQ(result.error->code, kURLErrorBadServerResponse);
  EXPECT_EQ(readFile(path), "01234");
}

TEST_F(HttpDownloadTest, ErrorStatusWritesNothingAndMissingFolderFails) {
  peer.on("GET", "/missing", PeerAnswer::text("not here", "text/plain", 404));
  HttpResult notFound = download(peer.baseUrl() + "/missing", 0);
  ASSERT_TRUE(notFound.error);
  EXPECT_EQ(notFound.error->code, kURLErrorBadServerResponse);
  EXPECT_EQ(notFound.response.body, "not here");
  EXPECT_FALSE(fileExists(path));

  peer.on("GET", "/file", PeerAnswer::text(body, "application/octet-stream"));
  path = joinPath(home.path(), "no/such/folder/file.bin");
  HttpResult unwritable = download(peer.baseUrl() + "/file", 0);
  ASSERT_TRUE(unwritable.error);
  EXPECT_EQ(unwritable.error->code, kURLErrorCannotWriteToFile);
}

// Without a length, or compressed, an answer's size is only known once it has been written; the
// limit stops it, and the file it filled goes with the error.
TEST_F(HttpDownloadTest, DownloadsPastTheLimitFailAndLeaveNoFile) {
  PeerAnswer bomb = PeerAnswer::text(*gzip(std::string(kDefaultMaxDownloadBytes + 1, '\0')), "application/octet-stream");
  bomb.headers.emplace_back("Content-Encoding", "gzip");
  peer.on("GET", "/bomb", bomb);
  PeerAnswer chunked = PeerAnswer::text(body, "application/octet-stream");
  chunked.unknownLength = true;
  peer.on("GET", "/chunked", chunked);

  // The default a caller gets when it sets nothing.
  HttpResult inflated = download(peer.baseUrl() + "/bomb", 0);
  ASSERT_TRUE(inflated.error);
  EXPECT_EQ(inflated.error->code, kURLErrorDataLengthExceedsMaximum) << inflated.error->description;
  EXPECT_FALSE(fileExists(path));

  HttpSessionConfiguration configuration;
  configuration.maxDownloadBytes = 65536;
  session = HttpSession::make(configuration);
  ASSERT_TRUE(writeFileAtomically(path, "kept bytes"));
  HttpResult resumed = download(peer.baseUrl() + "/chunked", 10);
  ASSERT_TRUE(resumed.error);
  EXPECT_EQ(resumed.error->code, kURLErrorDataLengthExceedsMaximum);
  EXPECT_FALSE(fileExists(path));

  // A caller expecting a larger file raises the limit for its request.
  std::optional<HttpResult> raised;
  HttpRequest larger = HttpRequest::get(peer.baseUrl() + "/chunked");
  larger.maxResponseBytes = 1 << 20;
  session->downloadTask(larger, path, 0, [&](const HttpResult& r) { raised = r; });
  ASSERT_TRUE(runMainUntil([&] { return raised.has_value(); }));
  ASSERT_TRUE(raised->ok()) << raised->error->description;
  EXPECT_TRUE(readFile(path) == body) << "file differs";
}

TEST_F(HttpSessionTest, SynchronousRequestsBlockAWorkerButNeverTheMainThread) {
  peer.on("GET", "/sync", PeerAnswer::json({{"n", 1}}));
  HttpResult onMain = session->sendSynchronous(HttpRequest::get(peer.baseUrl() + "/sync"));
  ASSERT_TRUE(onMain.error);
  EXPECT_EQ(onMain.error->code, kURLErrorSynchronousOnMainThread);
  EXPECT_EQ(peer.requestCount(), 0u);

  HttpResult onWorker;
  std::thread worker([&] { onWorker = session->sendSynchronous(HttpRequest::get(peer.baseUrl() + "/sync")); });
  worker.join();
  ASSERT_TRUE(onWorker.ok()) << onWorker.error->description;
  ASSERT_TRUE(onWorker.json);
  EXPECT_EQ((*onWorker.json)["n"], 1);
}

// A small compressed answer may inflate without bound: the limit counts the decoded bytes, on every
// path that keeps a body in memory, and a refused answer leaves no partial body behind.
TEST_F(HttpSessionTest, AnswersPastTheSizeLimitFailWithoutABody) {
  const std::string zeros(1 << 20, '\0');
  PeerAnswer bomb = PeerAnswer::text(*gzip(zeros), "application/octet-stream");
  bomb.headers.emplace_back("Content-Encoding", "gzip");
  peer.on("GET", "/bomb", bomb);
  peer.on("GET", "/long", PeerAnswer::text(std::string(100000, 'x'), "application/octet-stream"));
  PeerAnswer chunked = PeerAnswer::text(std::string(100000, 'x'), "application/octet-stream");
  chunked.unknownLength = true;
  peer.on("GET", "/chunked", chunked);
  peer.on("GET", "/fits", PeerAnswer::text(std::string(65536, 'y'), "application/octet-stream"));

  HttpSessionConfiguration configuration;
  configuration.maxResponseBytes = 65536;
  auto limited = HttpSession::make(configuration);
  for (const char* path : {"/bomb", "/long", "/chunked"}) {
    HttpResult result = send(HttpRequest::get(peer.baseUrl() + path), limited);
    ASSERT_TRUE(result.error) << path;
    EXPECT_EQ(result.error->code, kURLErrorDataLengthExceedsMaximum) << path << ": " << result.error->description;
    EXPECT_TRUE(result.response.body.empty()) << path;

    // Not the chunked answer a second time: the server library writes chunked answers through a
    // buffer of its own that two answers at once share (ThreadSanitizer sees it), and the first
    // one, cut off by this client, may still be writing.
    if (std::string_view(path) == "/chunked") continue;
    HttpResult synchronous;
    std::thread worker([&] { synchronous = limited->sendSynchronous(HttpRequest::get(peer.baseUrl() + path)); });
    worker.join();
    ASSERT_TRUE(synchronous.error) << path;
    EXPECT_EQ(synchronous.error->code, kURLErrorDataLengthExceedsMaximum) << path;
    EXPECT_TRUE(synchronous.response.body.empty()) << path;
  }
  HttpResult fits = send(HttpRequest::get(peer.baseUrl() + "/fits"), limited);
  ASSERT_TRUE(fits.ok()) << fits.error->description;
  EXPECT_EQ(fits.response.body.size(), 65536u);

  // A request may ask for more than its session's limit, or less.
  HttpRequest larger = HttpRequest::get(peer.baseUrl() + "/bomb");
  larger.maxResponseBytes = 2 << 20;
  HttpResult inflated = send(larger, limited);
  ASSERT_TRUE(inflated.ok()) << inflated.error->description;
  EXPECT_EQ(inflated.response.body, zeros);
  HttpRequest smaller = HttpRequest::get(peer.baseUrl() + "/fits");
  smaller.maxResponseBytes = 100;
  EXPECT_EQ(send(smaller, limited).error->code, kURLErrorDataLengthExceedsMaximum);
}

TEST_F(HttpSessionTest, TheDeadlineEndsARequestThatKeepsTheIdleTimeOutAtBay) {
  peer.on("GET", "/late", [](const PeerRequest&) {
    PeerAnswer answer = PeerAnswer::json({{"late", true}});
    answer.delay = 2.0;
    return answer;
  });
  HttpRequest request = HttpRequest::get(peer.baseUrl() + "/late");
  request.timeout = 30;
  request.deadline = 0.2;
  HttpResult result = send(request);
  ASSERT_TRUE(result.error);
  EXPECT_TRUE(result.error->isTimeout()) << result.error->description;
}

TEST_F(HttpSessionTest, AHeadLineWithoutEndIsABadAnswerNotOutOfMemory) {
  uint16_t port = 0;
  const int listener = listenOnLoopback(1, &port);
  ASSERT_GE(listener, 0);
  std::thread server([listener] {
    const int client = ::accept(listener, nullptr, nullptr);
    if (client < 0) return;
    readUpTo(client, 16);
    std::string head = "HTTP/1.1 200 OK\r\nX-Endless: " + std::string(300000, 'a');
    [[maybe_unused]] bool sent = writeAll(client, head);
    ::shutdown(client, SHUT_RDWR);
    ::close(client);
  });
  HttpResult result = send(HttpRequest::get("http://127.0.0.1:" + std::to_string(port) + "/"));
  server.join();
  ::close(listener);
  ASSERT_TRUE(result.error);
  EXPECT_EQ(result.error->code, kURLErrorBadServerResponse) << result.error->description;
}

// API tests run in simulated time: a request in flight holds the manual clock until it answered.
TEST_F(HttpSessionTest, ManualClockWaitsForARequestInFlight) {
  ScopedManualClock clock;
  PeerAnswer slow = PeerAnswer::json({{"error_no", 0}});
  slow.delay = 0.15;
  peer.on("POST", "/user/func_x", slow);

  std::optional<HttpResult> result;
  session->dataTask(HttpRequest::postJson(peer.baseUrl() + "/user/func_x", {{"k", 1}}),
                    [&](const HttpResult& r) { result = r; });
  TimeInterval before = clock.clock().now();
  RunLoop::main().runFor(0.5);
  ASSERT_TRUE(result.has_value());
  EXPECT_TRUE(result->ok());
  EXPECT_DOUBLE_EQ(clock.clock().now() - before, 0.5);
}

// An answer held by the peer on the installed clock is not work a step waits for: time moves to it,
// and the answer comes neither sooner nor later. One still held when the peer stops is let go.
// Whether every loop and queue comes to rest within `realSeconds`. A single look can catch the
// transfer thread handling a wake-up of its own, which a loaded machine stretches out.
bool settlesWithin(double realSeconds) {
  // Shared with the wake-up, which the board may still be calling as the stepper is removed.
  struct Changes {
    std::mutex mutex;
    std::condition_variable changed;
    uint64_t count = 0;
  };
  auto changes = std::make_shared<Changes>();
  const uint64_t stepper = PendingWork::addStepper(0, [changes] {
    std::lock_guard lock(changes->mutex);
    ++changes->count;
    changes->changed.notify_all();
  });
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(realSeconds);
  bool settled = false;
  for (;;) {
    std::unique_lock lock(changes->mutex);
    const uint64_t seen = changes->count;
    lock.unlock();
    if ((settled = PendingWork::picture(0).settled)) break;
    lock.lock();
    if (!changes->changed.wait_until(lock, deadline, [&] { return changes->count != seen; })) break;
  }
  PendingWork::removeStepper(stepper);
  return settled;
}

TEST_F(HttpSessionTest, AnAnswerHeldOnTheManualClockComesWhenTimeReachesIt) {
  ScopedManualClock clock;
  PeerAnswer late = PeerAnswer::json({{"late", true}});
  late.clockDelay = 4;
  peer.on("GET", "/late", late);
  PeerAnswer never = PeerAnswer::json({{"never", true}});
  never.clockDelay = 3600;
  peer.on("GET", "/never", never);

  std::optional<HttpResult> result;
  std::optional<TimeInterval> answeredAt;
  session->dataTask(HttpRequest::get(peer.baseUrl() + "/late"), [&](const HttpResult& r) {
    result = r;
    answeredAt = clock.clock().monotonic();
  });
  const TimeInterval start = clock.clock().monotonic();
  RunLoop::main().runFor(3.9);
  EXPECT_FALSE(result.has_value()) << "answered before its time";
  EXPECT_TRUE(settlesWithin(10)) << "a request held for time is no work a step should wait for";
  ASSERT_TRUE(RunLoop::main().runUntil([&] { return result.has_value(); }, 30.0));
  ASSERT_TRUE(result->ok());
  EXPECT_DOUBLE_EQ(*answeredAt - start, 4.0);

  std::optional<HttpResult> cut;
  HttpRequest request = HttpRequest::get(peer.baseUrl() + "/never");
  session->dataTask(request, [&](const HttpResult& r) { cut = r; });
  RunLoop::main().runFor(1);
  peer.stop();
  EXPECT_TRUE(RunLoop::main().runUntil([&] { return cut.has_value(); }, 30.0));
}

// A test waits for a session's running list to empty and then reads what the answer did. The step
// may move time the moment the request stops counting as pending work, with no real-time grace, so
// by then the list must already be empty: otherwise the wait runs out its whole manual time-out.
TEST_F(HttpSessionTest, ARequestLeavesTheRunningListBeforeTheManualClockMayMoveOn) {
  ScopedManualClock clock;
  peer.on("GET", "/quick", PeerAnswer::json({{"ok", true}}));
  RunLoop::setStepGrace(0);
  struct RestoreGrace {
    ~RestoreGrace() { RunLoop::setStepGrace(0); }
  } restore;
  const TimeInterval start = clock.clock().monotonic();
  for (int i = 0; i < 40; ++i) {
    session->dataTask(HttpRequest::get(peer.baseUrl() + "/quick"), [](const HttpResult&) {});
    ASSERT_TRUE(RunLoop::main().runUntil([&] { return session->runningTaskCount() == 0; }, 30.0)) << i;
    ASSERT_DOUBLE_EQ(clock.clock().monotonic(), start) << i;
  }
  RunLoop::main().runPending();
}

TEST(HttpTypesTest, ContentRangeGivesTheCompleteLength) {
  EXPECT_EQ(completeLengthFromContentRange("bytes 100-199/1000"), 1000);
  EXPECT_EQ(completeLengthFromContentRange("bytes 0-0/*"), -1);
  EXPECT_EQ(completeLengthFromContentRange("bytes 0-9"), -1);
  EXPECT_EQ(completeLengthFromContentRange("bytes 0-9/99999999999999999999999"), -1);
}

}  // namespace
}  // namespace tavi
