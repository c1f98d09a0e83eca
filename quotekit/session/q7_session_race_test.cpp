// Many requests from several threads while a changer thread keeps answering the queue with result 3
// (a template change), a third of the writes fail to encode (result 2) and the rest are answered
// (result 0): every request gets exactly one result. The drain used to give result 2 to a request a
// template change had already answered. Runs under ThreadSanitizer with the other threaded tests.
#include <gtest/gtest.h>

#include <any>
#include <array>
#include <atomic>
#include <memory>
#include <thread>
#include <vector>

#include "platform/foundation/clock.h"
#include "platform/foundation/dispatch.h"
#include "platform/foundation/files.h"
#include "platform/foundation/loop_thread.h"
#include "platform/foundation/run_loop.h"
#include "quotekit/codec/record.h"
#include "quotekit/codec/tag_item.h"
#include "quotekit/session/q7_session.h"
#include "quotekit/session/scripted_quote_server.h"

namespace session_test {
namespace {

constexpr int kSenders = 4;
constexpr int kRequestsPerSender = 1500;
constexpr int kRequests = kSenders * kRequestsPerSender;
constexpr int kWaitForDrainsEvery = 10;
constexpr int kMaxTemplateChanges = 1000000;

class SignIn : public ISessionEvent {
 public:
  void sessionOnEvent(IQ7Session& session, int32_t event, const std::string&) override {
    if (event == kQ7EventTemplateChecked) session.loginWithUserName("u1", "");
    if (event == kQ7EventSessionReady) ready = true;
  }
  std::atomic<bool> ready{false};
};

// Counts results per request (the request's number is its user info) and per result code.
class Tally : public INetworkResponse {
 public:
  Tally() : perRequest(kRequests) {}
  void handleMessage(const Q7Message&, int32_t error, const std::any& userInfo) override {
    const int* id = std::any_cast<int>(&userInfo);
    if (!id || *id < 0 || *id >= kRequests) {
      ++strays;
      return;
    }
    ++perRequest[static_cast<size_t>(*id)];
    if (error >= 0 && error < static_cast<int32_t>(perCode.size())) ++perCode[static_cast<size_t>(error)];
  }
  std::vector<std::atomic<int>> perRequest;
  std::array<std::atomic<int>, 6> perCode{};
  std::atomic<int> strays{0};
};

// A loop on a thread of its own for the server, so it answers while the test thread waits.
class ServerThread {
 public:
  ServerThread() {
    loop_->perform([this] { server_ = std::make_unique<ScriptedQuoteServer>(loop_); }, true);
  }
  ~ServerThread() {
    loop_->perform([this] { server_.reset(); }, true);
    thread_.end();
  }
  ScriptedQuoteServer& server() { return *server_; }
  bool start() {
    bool started = false;
    loop_->perform([&] { started = server_->start(); }, true);
    return started;
  }

 private:
  tavi::LoopThread thread_;
  std::shared_ptr<tavi::RunLoop> loop_ = thread_.loop();
  std::unique_ptr<ScriptedQuoteServer> server_;
};

TEST(Q7SessionRaceTest, EveryRequestGetsOneResultWhileTemplatesChangeAndWritesFail) {
  tavi::ScopedTemporaryHome home;
  tavi::ScopedManualClock clock;
  ServerThread server;
  ASSERT_TRUE(server.start());

  auto session = IQ7Session::make();
  IQ7SessionSettings& settings = session->getSessionSettings();
  settings.setNetworkAddr(Q7NetworkAddr{"scripted", "127.0.0.1", server.server().port()});
  settings.setAppKey("6E2B9C14-58D3-4F0A-B7E1-3C9D2A5F8B60");
  settings.setAppSecret("A4D17F3C-92E5-4B8A-8C06-1F5E7B2D9C43");
  settings.setQueueSize(kRequests + 100);
  auto signIn = std::make_shared<SignIn>();
  session->setDelegate(signIn);
  ASSERT_EQ(session->initiate(), 0);
  ASSERT_TRUE(tavi::RunLoop::main().runUntil([&] { return signIn->ready.load(); }, 60));

  // The clock stands still from here on (nothing steps it), so no request times out: every result
  // comes from an answer, a failed write or a template change.
  auto tally = std::make_shared<Tally>();
  std::vector<std::thread> senders;
  std::atomic<int> sending{kSenders};
  for (int t = 0; t < kSenders; ++t) {
    senders.emplace_back([&, t] {
      for (int i = 0; i < kRequestsPerSender; ++i) {
        const int id = t * kRequestsPerSender + i;
        Q7Message message = session->createMessageWithBizID(kQ7BusinessId, 3001, 0);
        if (message) {
          IRecord* stock = message->setGroup(20030)->addRecord();
          stock->getItem(48)->setString("600000", 0);
          // A code type is ASCII on the wire: this one cannot be encoded, so its write fails.
          stock->getItem(167)->setString(id % 3 == 0 ? "上证" : "XSHG.ESA", 0);
        }
        session->sendMessage(message, tally, id, 30, 1);
        // Senders outrun the drains; now and then one waits for them, so that drains take and fail
        // writes while the template changer empties the queue.
        if (i % kWaitForDrainsEvery == kWaitForDrainsEvery - 1) tavi::drainGlobal();
      }
      --sending;
    });
  }
  // Template changes, one after another until the senders are done (and never more than a bound).
  std::thread changer([&] {
    for (int k = 0; k < kMaxTemplateChanges && sending.load() > 0; ++k) {
      session->cancelAllQ7RequestsWithTemplateError();
      std::this_thread::yield();
    }
  });
  for (auto& sender : senders) sender.join();
  changer.join();

  // Whatever is still queued ends with the last template change; drains and answers under way finish first.
  tavi::drainGlobal();
  session->cancelAllQ7RequestsWithTemplateError();
  session->performOnNetworkThread([] {});
  tavi::drainGlobal();

  int none = 0, several = 0;
  for (const auto& count : tally->perRequest) {
    none += count.load() == 0 ? 1 : 0;
    several += count.load() > 1 ? 1 : 0;
  }
  EXPECT_EQ(none, 0);
  EXPECT_EQ(several, 0);
  EXPECT_EQ(tally->strays.load(), 0);
  EXPECT_EQ(tally->perCode[kQ7ResultTimedOut].load(), 0);
  // How the results fell depends on the scheduling (a starved pool can leave every request to a
  // template change), so it is reported, not asserted.
  ::testing::Test::RecordProperty("answered", tally->perCode[kQ7ResultAnswered].load());
  ::testing::Test::RecordProperty("notWritten", tally->perCode[kQ7ResultNotWritten].load());
  ::testing::Test::RecordProperty("templateChange", tally->perCode[kQ7ResultBadMessage].load());
  session.reset();
}

}  // namespace
}  // namespace session_test
