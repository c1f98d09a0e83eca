// Staged timelines against a scripted server on the manual clock. Each asserts the packets the
// server saw, the events the app saw, and exactly one result for every request: the roads where a
// request used to get two results or none, or the session sat in a state only a server close ends.
#include <gtest/gtest.h>

#include <condition_variable>
#include <map>
#include <mutex>
#include <string>
#include <tuple>
#include <vector>

#include "platform/foundation/clock.h"
#include "platform/foundation/dispatch.h"
#include "platform/foundation/files.h"
#include "platform/foundation/run_loop.h"
#include "platform/net/reachability.h"
#include "quotekit/codec/record.h"
#include "quotekit/codec/tag_item.h"
#include "quotekit/session/q7_session.h"
#include "quotekit/session/scripted_quote_server.h"

namespace session_test {
namespace {

constexpr const char* kKey = "6E2B9C14-58D3-4F0A-B7E1-3C9D2A5F8B60";
constexpr const char* kSecret = "A4D17F3C-92E5-4B8A-8C06-1F5E7B2D9C43";

// The app's side, as the quote data manager does it: log in on event 6; hooks for 7 and 8.
class App : public ISessionEvent {
 public:
  void sessionOnEvent(IQ7Session& session, int32_t event, const std::string& info) override {
    {
      std::lock_guard lock(mutex_);
      events_.push_back(event == kQ7EventLoginRefused ? "7 " + info : std::to_string(event));
    }
    if (event == kQ7EventTemplateChecked) session.loginWithUserName("u1", "");
    if (event == kQ7EventLoginRefused && onRefused) onRefused(session);
    if (event == kQ7EventSessionReady && onReady) onReady(session);
  }
  std::vector<std::string> events() const {
    std::lock_guard lock(mutex_);
    return events_;
  }
  int count(int32_t event) const {
    const std::string code = std::to_string(event);
    int n = 0;
    for (const auto& e : events()) n += e == code || e.rfind(code + " ", 0) == 0 ? 1 : 0;
    return n;
  }
  std::function<void(IQ7Session&)> onRefused;
  std::function<void(IQ7Session&)> onReady;

 private:
  mutable std::mutex mutex_;
  std::vector<std::string> events_;
};

class Results : public INetworkResponse {
 public:
  void handleMessage(const Q7Message&, int32_t error, const std::any&) override {
    std::lock_guard lock(mutex_);
    codes_.push_back(error);
  }
  std::vector<int32_t> codes() const {
    std::lock_guard lock(mutex_);
    return codes_;
  }

 private:
  mutable std::mutex mutex_;
  std::vector<int32_t> codes_;
};

// One timeline's world: the server, the app, the session and the requests by name. A request
// carries its name as the stock code, so the server's trace shows it as "3001:<name>@<session id>".
class Stage {
 public:
  Stage() {
    started_ = server.start();
    IQ7SessionSettings& settings = session->getSessionSettings();
    settings.setNetworkAddr(Q7NetworkAddr{"scripted", "127.0.0.1", server.port()});
    settings.setAppKey(kKey);
    settings.setAppSecret(kSecret);
    session->setDelegate(app);
  }
  ~Stage() {
    tavi::drainGlobal();
    session.reset();
  }

  void start() {
    ASSERT_TRUE(started_);
    ASSERT_EQ(session->initiate(), 0);
  }

  // Queues a realtime request; any thread.
  void request(const std::string& name, int32_t timeout = 5, int32_t resends = 1) {
    auto results = std::make_shared<Results>();
    {
      std::lock_guard lock(mutex_);
      requests_[name] = results;
    }
    Q7Message message = session->createMessageWithBizID(kQ7BusinessId, 3001, 0);
    if (message) {
      IRecord* stock = message->setGroup(20030)->addRecord();
      stock->getItem(48)->setString(name.c_str(), 0);
      stock->getItem(167)->setString("XSHG.ESA", 0);
    }
    session->sendMessage(message, results, name, timeout, resends);
  }
  std::vector<int32_t> results(const std::string& name) const {
    std::lock_guard lock(mutex_);
    auto it = requests_.find(name);
    return it == requests_.end() ? std::vector<int32_t>{} : it->second->codes();
  }
  bool answered(const std::string& name) const { return !results(name).empty(); }
  std::map<std::string, std::vector<int32_t>> allResults() const {
    std::lock_guard lock(mutex_);
    std::map<std::string, std::vector<int32_t>> all;
    for (const auto& [name, results] : requests_) all[name] = results->codes();
    return all;
  }

  // Steps the manual clock until `pred` holds; a timeline that never gets there fails here.
  void until(const std::function<bool()>& pred, double seconds = 120) {
    EXPECT_TRUE(tavi::RunLoop::main().runUntil(pred, seconds)) << "still waiting at " << now() << " s";
  }
  void settle(double seconds) { tavi::RunLoop::main().runUntil([] { return false; }, seconds); }
  double now() const { return tavi::Clock::current().monotonic(); }

  // The server's view, heartbeats left out: "<connection> sync:0|sync:cached", "<connection> login",
  // "<connection> <function>:<name>@<session id>".
  std::vector<std::string> trace() const {
    std::vector<std::string> out;
    for (const SeenPacket& p : server.packets()) {
      const std::string connection = std::to_string(p.connection) + " ";
      if (p.kind == 'S') {
        out.push_back(connection + (p.syncCrc == 0                      ? "sync:0"
                                    : p.syncCrc == server.templateCrc() ? "sync:cached"
                                                                        : "sync:other"));
      } else if (p.function == Q7FunctionLogin) {
        out.push_back(connection + "login");
      } else if (p.function != Q7FunctionHeartbeat) {
        const auto& stocks = p.record.records(20030);
        const std::string name = stocks.empty() ? "?" : stocks[0].text(48);
        out.push_back(connection + std::to_string(p.function) + ":" + name + "@" + p.sessionId);
      }
    }
    return out;
  }

  tavi::ScopedTemporaryHome home;
  tavi::ScopedManualClock clock;
  ScriptedQuoteServer server;
  std::shared_ptr<App> app = std::make_shared<App>();
  std::shared_ptr<IQ7Session> session = IQ7Session::make();

 private:
  bool started_ = false;
  mutable std::mutex mutex_;
  std::map<std::string, std::shared_ptr<Results>> requests_;
};

struct Timeline {
  const char* name;
  std::function<void(Stage&)> stage;
  std::vector<std::string> packets;
  std::vector<std::string> events;
  std::map<std::string, int32_t> results;  // every request's one result
};

std::vector<std::string> repeat(const std::string& text, int times) { return std::vector<std::string>(times, text); }
std::vector<std::string> join(std::initializer_list<std::vector<std::string>> parts) {
  std::vector<std::string> out;
  for (const auto& part : parts) out.insert(out.end(), part.begin(), part.end());
  return out;
}

const std::vector<Timeline>& timelines() {
  static const std::vector<Timeline> table = {
      {"NormalRoad",
       [](Stage& s) {
         s.start();
         s.until([&] { return s.app->count(kQ7EventSessionReady) == 1; });
         s.request("a");
         s.until([&] { return s.answered("a"); });
       },
       {"1 sync:0", "1 login", "1 3001:a@S1"},
       {"6", "8"},
       {{"a", kQ7ResultAnswered}}},

      // With no set in hand, "nothing new" is a failed synchronisation: no event 6, no login that
      // cannot be built, no status stuck at "connecting"; the check is asked again on the retry timer.
      {"NothingNewWithoutASetAsksAgain",
       [](Stage& s) {
         s.server.react([&s, syncs = 0](const SeenPacket& p) mutable {
           if (p.kind == 'S' && syncs++ == 0) {
             s.server.send(p.connection, s.server.templateAnswer(false));
           } else {
             s.server.standard(p);
           }
         });
         s.start();
         s.until([&] { return s.server.count('S', 1) == 1; });
         const double firstCheck = s.now();
         s.settle(1);
         EXPECT_EQ(s.session->sessionStatus(), kQ7StatusConnecting);
         EXPECT_FALSE(s.session->createMessageWithBizID(kQ7BusinessId, 3001, 0));
         s.session->performOnNetworkThread([] {});
         EXPECT_EQ(s.session->sessionStatus(), kQ7StatusConnecting) << "a refused connect changes nothing";
         s.until([&] { return s.server.count('S', 1) == 2; });
         EXPECT_NEAR(s.now() - firstCheck, 3.0, 0.01);
         s.until([&] { return s.app->count(kQ7EventSessionReady) == 1; });
         EXPECT_EQ(s.server.connectionsAccepted(), 1);
       },
       {"1 sync:0", "1 sync:0", "1 login"},
       {"6", "8"},
       {}},

      // A server that never sends a set: three checks per connection, then the reconnect tries run
      // out (failed checks do not refill them) and the app hears event 0.
      {"ASetNeverSentEndsInEvent0",
       [](Stage& s) {
         s.server.react([&s](const SeenPacket& p) {
           if (p.kind == 'S') s.server.send(p.connection, s.server.templateAnswer(false));
         });
         s.start();
         s.until([&] { return s.app->count(kQ7EventCannotConnect) == 1; });
         EXPECT_EQ(s.session->sessionStatus(), kQ7StatusIdle);
       },
       join({repeat("1 sync:0", 3), repeat("2 sync:0", 3), repeat("3 sync:0", 3), repeat("4 sync:0", 3),
             repeat("5 sync:0", 3)}),
       {"0"},
       {}},

      // Refused logins: the fifth of one pair closes the connection, and a relogin asked for then hears
      // event 7 once more to say so. While the session waits, a request does not connect and ends at
      // its deadline; new credentials get their own tries, and their login reconnects and signs in.
      {"LoginLimitClosesTheConnectionAndNewCredentialsStartAfresh",
       [](Stage& s) {
         auto refusing = std::make_shared<std::atomic<bool>>(true);
         s.server.react([&s, refusing](const SeenPacket& p) {
           if (p.function == Q7FunctionLogin && *refusing) {
             s.server.send(p.connection, s.server.loginAnswer("", 5, "密码错误"));
           } else {
             s.server.standard(p);
           }
         });
         s.app->onRefused = [](IQ7Session& session) { session.loginWithCvId("auth-1", "token-1"); };
         s.start();
         s.until([&] { return s.app->count(kQ7EventLoginRefused) == 7; });
         s.until([&] { return !s.session->isConnected(); });
         EXPECT_EQ(s.server.count('M', Q7FunctionLogin), 6u) << "the default login, then five with the auth id";
         s.request("a");
         s.until([&] { return s.answered("a"); });
         EXPECT_EQ(s.server.connectionsAccepted(), 1);

         *refusing = false;
         s.session->loginWithCvId("auth-2", "token-2");
         s.until([&] { return s.app->count(kQ7EventSessionReady) == 1; });
       },
       join({{"1 sync:0"}, repeat("1 login", 6), {"2 sync:cached", "2 login"}}),
       join({{"6"}, repeat("7 密码错误", 6), {"7 login refused too often.", "6", "8"}}),
       {{"a", kQ7ResultTimedOut}}},

      // A pair the server keeps refusing: each connection closes at the fifth refusal and the next one
      // comes after a wait that grows (16 s, then 32 s); the session used to sit on the first
      // connection for good. Once the server takes the pair, the session signs in.
      {"TheLoginLimitClosesAndTheSessionConnectsAgainAfterAWait",
       [](Stage& s) {
         s.server.react([&s](const SeenPacket& p) {
           if (p.function == Q7FunctionLogin && p.connection < 3) {
             s.server.send(p.connection, s.server.loginAnswer("", 5, "密码错误"));
           } else {
             s.server.standard(p);
           }
         });
         s.app->onRefused = [](IQ7Session& session) { session.loginWithCvId("auth-1", "token-1"); };
         s.start();
         for (const auto& [refusals, connection, wait] : {std::tuple{7, 2, 16.0}, std::tuple{13, 3, 32.0}}) {
           s.until([&, refusals = refusals] { return s.app->count(kQ7EventLoginRefused) == refusals; });
           const double refused = s.now();
           s.until([&, connection = connection] { return s.server.connectionsAccepted() == connection; });
           EXPECT_NEAR(s.now() - refused, wait, 0.5) << "connection " << connection;
         }
         s.until([&] { return s.app->count(kQ7EventSessionReady) == 1; });
         s.request("a");
         s.until([&] { return s.answered("a"); });
       },
       join({{"1 sync:0"}, repeat("1 login", 6), {"2 sync:cached"}, repeat("2 login", 5),
             {"3 sync:cached", "3 login", "3 3001:a@S1"}}),
       join({{"6"}, repeat("7 密码错误", 6), {"7 login refused too often.", "6"}, repeat("7 密码错误", 5),
             {"7 login refused too often.", "6", "8"}}),
       {{"a", kQ7ResultAnswered}}},

      // Two logins under way; the first is refused, and the app's relogin waits its second of back-off;
      // the second is accepted meanwhile. The waiting relogin used to go out anyway on the ready session
      // and, unanswered, its time-out closed the working connection.
      {"AnAcceptedLoginEndsTheBackOffOfAnEarlierRefusal",
       [](Stage& s) {
         std::vector<SeenPacket> logins;
         s.server.react([&s, &logins](const SeenPacket& p) {
           if (p.function == Q7FunctionLogin) {
             logins.push_back(p);
           } else {
             s.server.standard(p);
           }
         });
         s.app->onRefused = [](IQ7Session& session) { session.sendLoginMessage(); };
         s.start();
         s.until([&] { return logins.size() == 1; });
         s.session->sendLoginMessage();
         s.until([&] { return logins.size() == 2; });
         s.server.send(logins[0].connection, s.server.loginAnswer("", 5, "密码错误"));
         s.until([&] { return s.app->count(kQ7EventLoginRefused) == 1; });
         s.server.send(logins[1].connection, s.server.loginAnswer("S1"));
         s.until([&] { return s.app->count(kQ7EventSessionReady) == 1; });
         s.settle(10);  // past the back-off's second and a login's five-second time-out
         EXPECT_TRUE(s.session->isConnected());
         s.request("a");
         s.until([&] { return s.answered("a"); });
         s.server.react([&s](const SeenPacket& p) { s.server.standard(p); });
       },
       {"1 sync:0", "1 login", "1 login", "1 3001:a@S1"},
       {"6", "7 密码错误", "8"},
       {{"a", kQ7ResultAnswered}}},

      // The queue is reset before event 8, so a request the app queues there (and whose drain runs
      // before the app returns) is written once, on the first login and on a relogin alike.
      {"ARequestQueuedOnEvent8IsWrittenOnce",
       [](Stage& s) {
         s.app->onReady = [&s, readies = 0](IQ7Session&) mutable {
           s.request("r" + std::to_string(++readies));
           tavi::drainGlobal();
         };
         s.start();
         s.until([&] { return s.answered("r1"); });
         s.session->loginWithUserName("u2", "p2");
         s.until([&] { return s.answered("r2"); });
       },
       {"1 sync:0", "1 login", "1 3001:r1@S1", "1 login", "1 3001:r2@S2"},
       {"6", "8", "8"},
       {{"r1", kQ7ResultAnswered}, {"r2", kQ7ResultAnswered}}},

      // After a stream error the status still says ready for the 3 s before the retry; a request made
      // then waits for the next session instead of failing with result 2.
      {"ARequestMadeAfterAStreamErrorGoesOutUnderTheNextSession",
       [](Stage& s) {
         s.start();
         s.until([&] { return s.app->count(kQ7EventSessionReady) == 1; });
         s.server.resetConnection(1);
         s.until([&] { return !s.session->isConnected(); });
         EXPECT_EQ(s.session->sessionStatus(), kQ7StatusReady);
         s.request("a");
         s.settle(1);
         EXPECT_TRUE(s.results("a").empty());
         s.until([&] { return s.answered("a"); });
       },
       {"1 sync:0", "1 login", "2 sync:cached", "2 login", "2 3001:a@S2"},
       {"6", "8", "6", "8"},
       {{"a", kQ7ResultAnswered}}},

      // Half an answer and then a reset: the half is never taken for a packet, and the request goes
      // out again under the next session, spending its one resend.
      {"APartialAnswerCutByAResetIsWrittenAgainUnderTheNextSession",
       [](Stage& s) {
         s.server.react([&s](const SeenPacket& p) {
           if (p.function == 3001 && p.connection == 1) {
             const std::string answer = s.server.answer(p);
             s.server.send(p.connection, std::string_view(answer).substr(0, answer.size() / 2));
             s.server.resetConnection(p.connection);
           } else {
             s.server.standard(p);
           }
         });
         s.start();
         s.until([&] { return s.app->count(kQ7EventSessionReady) == 1; });
         s.request("a", 5, 1);
         s.until([&] { return s.answered("a"); });
       },
       {"1 sync:0", "1 login", "1 3001:a@S1", "2 sync:cached", "2 login", "2 3001:a@S2"},
       {"6", "8", "6", "8"},
       {{"a", kQ7ResultAnswered}}},

      // Between the template answer and the login answer a request waits, then goes out.
      {"ARequestMadeBeforeTheLoginAnswerGoesOutAfterIt",
       [](Stage& s) {
         std::vector<SeenPacket> held;
         s.server.react([&s, &held](const SeenPacket& p) {
           if (p.function == Q7FunctionLogin) {
             held.push_back(p);
           } else {
             s.server.standard(p);
           }
         });
         s.start();
         s.until([&] { return held.size() == 1; });
         s.request("a");
         s.settle(1);
         EXPECT_TRUE(s.results("a").empty());
         EXPECT_EQ(s.server.count('M', 3001), 0u);
         s.server.standard(held[0]);
         s.until([&] { return s.answered("a"); });
         s.server.react([&s](const SeenPacket& p) { s.server.standard(p); });
       },
       {"1 sync:0", "1 login", "1 3001:a@S1"},
       {"6", "8"},
       {{"a", kQ7ResultAnswered}}},

      // A request whose deadline passes while the login is held back ends at that moment and is never
      // written, even though the session signs in right after.
      {"ARequestPastItsDeadlineEndsThenAndIsNeverWritten",
       [](Stage& s) {
         std::vector<SeenPacket> held;
         s.server.react([&s, &held](const SeenPacket& p) {
           if (p.function == Q7FunctionLogin) {
             held.push_back(p);
           } else {
             s.server.standard(p);
           }
         });
         s.start();
         s.until([&] { return held.size() == 1; });
         const double queued = s.now();
         s.request("a", 2, 0);
         s.until([&] { return s.answered("a"); });
         EXPECT_NEAR(s.now() - queued, 2.0, 0.05);
         s.server.standard(held[0]);
         s.until([&] { return s.app->count(kQ7EventSessionReady) == 1; });
         s.server.react([&s](const SeenPacket& p) { s.server.standard(p); });
       },
       {"1 sync:0", "1 login"},
       {"6", "8"},
       {{"a", kQ7ResultTimedOut}}},

      // Written late in its budget (the login came 4 s into 6) and never answered: no resend past the
      // deadline, and the result when that one write's time-out ends, not a time-out and a sweep later.
      {"ARequestWrittenLateEndsOneTimeOutAfterItsWriteAtTheLatest",
       [](Stage& s) {
         std::vector<SeenPacket> held;
         s.server.react([&s, &held](const SeenPacket& p) {
           if (p.function == Q7FunctionLogin) {
             held.push_back(p);
           } else if (p.function != 3001) {
             s.server.standard(p);
           }
         });
         s.start();
         s.until([&] { return held.size() == 1; });
         const double queued = s.now();
         s.request("a", 3, 1);
         s.settle(4);
         s.server.standard(held[0]);
         s.until([&] { return s.server.count('M', 3001) == 1; });
         s.until([&] { return s.answered("a"); });
         EXPECT_NEAR(s.now() - queued, 7.0, 0.1) << "the write at 4 s, plus its time-out of 3 s";
         s.server.react([&s](const SeenPacket& p) { s.server.standard(p); });
       },
       {"1 sync:0", "1 login", "1 3001:a@S1"},
       {"6", "8"},
       {{"a", kQ7ResultTimedOut}}},

      // The status says ready from the template check on, so a request made while the login is under
      // way starts a drain that finds no session id and puts the request back among the waiting ones.
      // When that drain was slow and the login's own drain had meanwhile written the request, putting
      // it back hid a written request where answers are not looked for: its answer was dropped and it
      // ended at its time-out. A drain now leaves alone a request that a login's reset has freed.
      {"ASlowDrainWithoutASessionDoesNotHideTheRequestTheLoginWrote",
       [](Stage& s) {
         struct Gate {
           std::mutex mutex;
           std::condition_variable changed;
           bool reached = false, released = false;
         };
         auto gate = std::make_shared<Gate>();
         s.session->setUnwrittenHookForTesting([gate] {
           std::unique_lock lock(gate->mutex);
           gate->reached = true;
           gate->changed.notify_all();
           gate->changed.wait(lock, [&] { return gate->released; });
         });
         std::vector<SeenPacket> logins, requests;
         s.server.react([&s, &logins, &requests](const SeenPacket& p) {
           if (p.function == Q7FunctionLogin) {
             logins.push_back(p);
           } else if (p.function == 3001) {
             requests.push_back(p);
           } else {
             s.server.standard(p);
           }
         });
         auto reached = [gate] {
           std::lock_guard lock(gate->mutex);
           return gate->reached;
         };
         s.start();
         s.until([&] { return logins.size() == 1; });
         s.request("a", 5, 0);
         s.until(reached);  // the first drain holds "a" and found no session id
         s.server.standard(logins[0]);
         s.until([&] { return requests.size() == 1; });  // the login's drain wrote "a"
         {
           std::lock_guard lock(gate->mutex);
           gate->released = true;
         }
         gate->changed.notify_all();
         tavi::drainGlobal();
         s.session->setUnwrittenHookForTesting(nullptr);
         const double written = s.now();
         s.server.standard(requests[0]);
         s.until([&] { return s.answered("a"); });
         EXPECT_LT(s.now() - written, 1.0);
         s.server.react([&s](const SeenPacket& p) { s.server.standard(p); });
       },
       {"1 sync:0", "1 login", "1 3001:a@S1"},
       {"6", "8"},
       {{"a", kQ7ResultAnswered}}},

      // Event 0 used to leave a queued request without any result until the next initiate.
      {"AfterEvent0ARequestEndsAtItsDeadline",
       [](Stage& s) {
         s.start();
         s.until([&] { return s.app->count(kQ7EventSessionReady) == 1; });
         s.server.stopListening();
         s.server.closeConnection(1);
         s.until([&] { return s.app->count(kQ7EventCannotConnect) == 1; });
         const double queued = s.now();
         s.request("a", 5, 1);
         s.until([&] { return s.answered("a"); });
         EXPECT_GE(s.now() - queued, 10.0);
         EXPECT_LE(s.now() - queued, 13.0);
       },
       {"1 sync:0", "1 login"},
       {"6", "8", "0", "0"},
       {{"a", kQ7ResultTimedOut}}},

      // While the server is out of reach nothing connects, and a request still ends at its deadline.
      {"WhileUnreachableARequestEndsAtItsDeadline",
       [](Stage& s) {
         const std::string cache =
             tavi::joinPath(tavi::documentsDirectory(), "127.0.0.1_" + std::to_string(s.server.port()));
         ASSERT_TRUE(tavi::writeFileAtomically(cache, s.server.templateData()));
         tavi::ScopedNetworkStatus offline(tavi::NetworkStatus::NotReachable);
         s.start();
         const double queued = s.now();
         s.request("a", 4, 2);
         s.until([&] { return s.answered("a"); });
         EXPECT_GE(s.now() - queued, 12.0);
         EXPECT_LE(s.now() - queued, 15.0);
         EXPECT_EQ(s.server.connectionsAccepted(), 0);
         tavi::setNetworkStatus(tavi::NetworkStatus::ReachableViaWiFi);
         s.until([&] { return s.app->count(kQ7EventSessionReady) == 1; });
       },
       {"1 sync:cached", "1 login"},
       {"6", "8"},
       {{"a", kQ7ResultTimedOut}}},

      // Every answer is a session error, every relogin is accepted: the request is written under a
      // new session only while its resends last, then times out; it used to go round without end.
      {"RepeatedReloginsSpendTheRequestsResends",
       [](Stage& s) {
         s.server.react([&s](const SeenPacket& p) {
           if (p.function == 3001) {
             s.server.send(p.connection, s.server.answer(p, {}, 2));
           } else {
             s.server.standard(p);
           }
         });
         s.start();
         s.until([&] { return s.app->count(kQ7EventSessionReady) == 1; });
         s.request("a", 5, 1);
         s.until([&] { return s.answered("a"); });
       },
       {"1 sync:0", "1 login", "1 3001:a@S1", "1 login", "1 3001:a@S2", "1 login"},
       {"6", "8", "8", "8"},
       {{"a", kQ7ResultTimedOut}}},

      // The retry 3 s after a stream error asks the monitor first.
      {"TheRetryAfterAStreamErrorWaitsForTheMonitor",
       [](Stage& s) {
         s.start();
         s.until([&] { return s.app->count(kQ7EventSessionReady) == 1; });
         tavi::ScopedNetworkStatus offline(tavi::NetworkStatus::NotReachable);
         s.until([&] { return s.app->count(kQ7EventNetworkUnavailable) == 1; });
         s.server.resetConnection(1);
         s.settle(30);
         EXPECT_EQ(s.server.connectionsAccepted(), 1);
         EXPECT_EQ(s.session->sessionStatus(), kQ7StatusIdle);
         tavi::setNetworkStatus(tavi::NetworkStatus::ReachableViaWiFi);
         s.until([&] { return s.app->count(kQ7EventSessionReady) == 2; });
       },
       {"1 sync:0", "1 login", "2 sync:cached", "2 login"},
       {"6", "8", "2", "6", "8"},
       {}},

      // So does the reconnect after the template check times out.
      {"TheReconnectAfterATimeOutWaitsForTheMonitor",
       [](Stage& s) {
         s.server.react([&s](const SeenPacket& p) {
           if (p.connection > 1) s.server.standard(p);
         });
         s.start();
         s.until([&] { return s.server.count('S', 1) == 1; });
         tavi::ScopedNetworkStatus offline(tavi::NetworkStatus::NotReachable);
         s.until([&] { return s.app->count(kQ7EventNetworkUnavailable) == 1; });
         s.settle(30);
         EXPECT_EQ(s.server.connectionsAccepted(), 1);
         tavi::setNetworkStatus(tavi::NetworkStatus::ReachableViaWiFi);
         s.until([&] { return s.app->count(kQ7EventSessionReady) == 1; });
       },
       {"1 sync:0", "2 sync:0", "2 login"},
       {"2", "6", "8"},
       {}},
  };
  return table;
}

// Every thread a stage runs (the session's and the scripted server's run loops) reports its work, so
// the steps need no real-time grace; with one, a timeline paid it before each of its many steps.
class Q7SessionTimelineTest : public ::testing::TestWithParam<Timeline> {
 protected:
  void SetUp() override { tavi::RunLoop::setStepGrace(0); }
  void TearDown() override { tavi::RunLoop::setStepGrace(0); }
};

TEST_P(Q7SessionTimelineTest, PacketsEventsAndOneResultPerRequest) {
  const Timeline& timeline = GetParam();
  Stage stage;
  timeline.stage(stage);
  // Late second results, stray connects or packets would show up here.
  stage.settle(60);
  EXPECT_EQ(stage.trace(), timeline.packets);
  EXPECT_EQ(stage.app->events(), timeline.events);
  std::map<std::string, std::vector<int32_t>> expected;
  for (const auto& [name, result] : timeline.results) expected[name] = {result};
  EXPECT_EQ(stage.allResults(), expected);
}

INSTANTIATE_TEST_SUITE_P(Staged, Q7SessionTimelineTest, ::testing::ValuesIn(timelines()),
                         [](const ::testing::TestParamInfo<Timeline>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace session_test
