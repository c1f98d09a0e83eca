// Chat engine soak: the engine against the local chat server under load, in real time.
//
//   chat_engine_soak [messages]      (default 20000)
//
// Receiving: the server keeps `messages` messages for the user and pushes each as it arrives, in 50
// conversations, with a notice after every hundred; once without drops and once with the server
// dropping the connection every 0.5 to 2.5 s (the program connects again, as the client library does).
// Sending: `messages` stored messages sent with 200 in flight, without and with drops.
// Each run prints its rate and the counts of lost and doubled messages (and of sends not answered
// exactly once); any of them other than 0 makes the program exit with 1.
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "chat.pb.h"
#include "chat/engine/client_context.h"
#include "chat/engine/engine_api.h"
#include "chat/engine/net/kmtp_format.h"
#include "peers/chat/chat_peer.h"
#include "peers/chat/chat_peer_commands.h"
#include "platform/foundation/bundle.h"

namespace {

using namespace ZephCloud;
using Clock = std::chrono::steady_clock;

constexpr int kConversations = 50;
constexpr int kInFlight = 200;

chatpeer::ScrambleKey SettingKey() {
  const tavi::PlistValue* setting = tavi::Bundle::main().objectForInfoDictionaryKey(kKmtpScrambleKeySetting);
  KmtpScrambleTable table{};
  if (setting == nullptr || !setting->isString() || !ParseKmtpScrambleKey(setting->asString(), table)) {
    std::fprintf(stderr, "soak: no scramble key setting\n");
    std::exit(2);
  }
  chatpeer::ScrambleKey key{};
  std::copy(table.begin(), table.end(), key.begin());
  return key;
}

double Seconds(Clock::time_point since) { return std::chrono::duration<double>(Clock::now() - since).count(); }

class Deliveries : public MessageListener {
 public:
  void OnReceived(const MessageRecord& record, int32_t, bool, bool, int32_t) override {
    std::lock_guard<std::mutex> lock(mutex_);
    ++count_[record.messageUId];
    ++total_;
  }
  size_t Distinct() {
    std::lock_guard<std::mutex> lock(mutex_);
    return count_.size();
  }
  size_t Total() {
    std::lock_guard<std::mutex> lock(mutex_);
    return total_;
  }

 private:
  std::mutex mutex_;
  std::map<std::string, int> count_;
  size_t total_ = 0;
};

class ConnectWaiter : public ConnectAckListener {
 public:
  void OnConnectAck(int32_t code, const char*) override {
    std::lock_guard<std::mutex> lock(mutex_);
    code_ = code;
    answered_ = true;
    cv_.notify_all();
  }
  // The code of the answer; -1 when none came within `seconds`.
  int Wait(double seconds) {
    std::unique_lock<std::mutex> lock(mutex_);
    cv_.wait_for(lock, std::chrono::duration<double>(seconds), [&] { return answered_; });
    return answered_ ? code_ : -1;
  }

 private:
  std::mutex mutex_;
  std::condition_variable cv_;
  bool answered_ = false;
  int code_ = 0;
};

class SendAck : public PublishAckListener {
 public:
  void OnPublishAck(int32_t status, const char*, int64_t) override {
    answers_.fetch_add(1);
    status_ = status;
  }
  std::atomic<int> answers_{0};
  std::atomic<int32_t> status_{-1};
};

// The server, the engine signed in as `user`, and a thread that keeps the engine connected.
class Session {
 public:
  explicit Session(const std::string& user) : server_(SettingKey()), commands_(server_), user_(user) {
    if (!server_.Start()) {
      std::fprintf(stderr, "soak: server did not start\n");
      std::exit(2);
    }
    chatpeer::Behaviour behaviour;
    behaviour.userId = user;
    server_.SetBehaviour(behaviour);
    commands_.Start();
    keeper_ = std::thread([this] { KeepConnected(); });
  }

  ~Session() {
    stopping_ = true;
    keeper_.join();
    zc_engine_disconnect(4);
    commands_.Stop();
    server_.Stop();
  }

  chatpeer::ChatServerPeer& server() { return server_; }
  chatpeer::ChatCommandPeer& commands() { return commands_; }
  int Connects() const { return connects_.load(); }
  bool Connected() const {
    CClientContext* context = CClientContext::Current();
    return context != nullptr && context->IsConnected();
  }

 private:
  void KeepConnected() {
    while (!stopping_.load()) {
      if (!Connected()) {
        // Kept to the end: an answer may come after the wait gave up.
        ConnectWaiter& waiter = waiters_.emplace_back();
        zc_engine_connect(("token-" + user_).c_str(), "127.0.0.1", server_.Port(), &waiter, false, false);
        if (waiter.Wait(10.0) == 0) ++connects_;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  }

  chatpeer::ChatServerPeer server_;
  chatpeer::ChatCommandPeer commands_;
  std::string user_;
  std::atomic<bool> stopping_{false};
  std::atomic<int> connects_{0};
  std::deque<ConnectWaiter> waiters_;  // keeper thread only
  std::thread keeper_;
};

// Drops the server's connection every 0.5 to 2.5 s while it lives.
class Dropper {
 public:
  explicit Dropper(chatpeer::ChatServerPeer& server) {
    thread_ = std::thread([this, &server] {
      std::mt19937 random(7);
      std::uniform_int_distribution<int> pause(500, 2500);
      std::unique_lock<std::mutex> lock(mutex_);
      while (!cv_.wait_for(lock, std::chrono::milliseconds(pause(random)), [&] { return stopping_; })) {
        server.DropConnection();
        ++drops_;
      }
    });
  }
  ~Dropper() { Stop(); }
  void Stop() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      stopping_ = true;
    }
    cv_.notify_all();
    if (thread_.joinable()) thread_.join();
  }
  int drops() const { return drops_; }

 private:
  std::mutex mutex_;
  std::condition_variable cv_;
  bool stopping_ = false;
  int drops_ = 0;
  std::thread thread_;
};

std::string Target(int i) { return "peer-" + std::to_string(i % kConversations); }

// Waits until `done()` or `progress()` has not moved for `stallSeconds`.
template <typename Done, typename Progress>
void WaitForProgress(Done done, Progress progress, double stallSeconds) {
  auto last = progress();
  auto movedAt = Clock::now();
  while (!done()) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    const auto now = progress();
    if (now != last) {
      last = now;
      movedAt = Clock::now();
    } else if (Seconds(movedAt) > stallSeconds) {
      return;
    }
  }
}

bool Receive(int messages, bool drops) {
  const std::string user = drops ? "soak-receive-drops" : "soak-receive";
  Deliveries deliveries;
  zc_engine_set_message_listener(&deliveries);
  Session session(user);
  while (!session.Connected()) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  const auto start = Clock::now();
  std::unique_ptr<Dropper> dropper;
  if (drops) dropper = std::make_unique<Dropper>(session.server());
  const int64_t base = 1'700'000'000'000;
  for (int i = 0; i < messages; ++i) {
    zcproto::DownStreamMessage message;
    message.set_fromuserid(Target(i));
    message.set_type(1);
    message.set_classname("ZC:TxtMsg");
    message.set_content(R"({"content":"soak )" + std::to_string(i) + R"("})");
    message.set_datatime(base + i);
    message.set_status(1);  // a push moves the sync time
    message.set_msgid("r-" + std::to_string(i));
    session.commands().AddInboxMessage(message);
    session.commands().PushMessage(message, 1);  // lost when the connection is down: the pull has it
    if (i % 100 == 99) session.commands().Notify(1, base + i);
  }
  session.commands().Notify(1, base + messages - 1);
  WaitForProgress([&] { return deliveries.Distinct() >= static_cast<size_t>(messages); },
                  [&] { return deliveries.Total(); }, 20.0);
  const double elapsed = Seconds(start);
  if (dropper) dropper->Stop();
  // Late doubles would show up now.
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  int32_t stored = 0;
  for (int i = 0; i < kConversations; ++i) stored += std::max(0, zc_engine_get_message_count(Target(i).c_str(), 1));
  const size_t distinct = deliveries.Distinct();
  const size_t lost = static_cast<size_t>(messages) - std::min(distinct, static_cast<size_t>(messages));
  const size_t doubled = deliveries.Total() - distinct;
  std::printf("receive %-10s %7d messages %8.0f/s  drops %4d  connects %4d  lost %zu  doubled %zu  stored %d\n",
              drops ? "with drops" : "no drops", messages, messages / elapsed, dropper ? dropper->drops() : 0,
              session.Connects(), lost, doubled, stored);
  zc_engine_set_message_listener(nullptr);
  return lost == 0 && doubled == 0 && stored == messages;
}

bool Send(int messages, bool drops) {
  const std::string user = drops ? "soak-send-drops" : "soak-send";
  Session session(user);
  while (!session.Connected()) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  std::vector<std::unique_ptr<SendAck>> acks;
  acks.reserve(static_cast<size_t>(messages));
  std::atomic<int> answered{0};
  auto countAnswered = [&] {
    int n = 0;
    for (const auto& ack : acks) n += ack->answers_.load() > 0 ? 1 : 0;
    return n;
  };
  const auto start = Clock::now();
  std::unique_ptr<Dropper> dropper;
  if (drops) dropper = std::make_unique<Dropper>(session.server());
  int known = 0;
  for (int i = 0; i < messages; ++i) {
    while (i - known >= kInFlight) {
      known = countAnswered();
      if (i - known >= kInFlight) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    const std::string target = Target(i);
    const std::string content = R"({"content":"sent )" + std::to_string(i) + R"("})";
    // A time of its own each: the store takes equal messages without a UID for one.
    const int64_t id = zc_engine_save_message(target.c_str(), 1, "ZC:TxtMsg", user.c_str(), content.c_str(), false, 0,
                                              10, 1'700'000'000'000 + i);
    acks.push_back(std::make_unique<SendAck>());
    zc_engine_send_message(target.c_str(), 1, 3, "ZC:TxtMsg", content.c_str(), nullptr, nullptr, id, nullptr, 0,
                           acks.back().get(), false);
  }
  WaitForProgress([&] { return countAnswered() >= messages; }, countAnswered, 40.0);
  const double elapsed = Seconds(start);
  if (dropper) dropper->Stop();
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  int unanswered = 0, twice = 0, failed = 0;
  for (const auto& ack : acks) {
    const int n = ack->answers_.load();
    unanswered += n == 0 ? 1 : 0;
    twice += n > 1 ? 1 : 0;
    failed += n == 1 && ack->status_.load() != 0 ? 1 : 0;
  }
  answered = messages - unanswered;
  int32_t stored = 0;
  for (int i = 0; i < kConversations; ++i) stored += std::max(0, zc_engine_get_message_count(Target(i).c_str(), 1));
  std::printf("send    %-10s %7d messages %8.0f/s  drops %4d  connects %4d  unanswered %d  answered twice %d  "
              "failed %d  stored %d\n",
              drops ? "with drops" : "no drops", messages, answered.load() / elapsed, dropper ? dropper->drops() : 0,
              session.Connects(), unanswered, twice, failed, stored);
  return unanswered == 0 && twice == 0 && stored == messages && (drops || failed == 0);
}

}  // namespace

int main(int argc, char** argv) {
  const int messages = argc > 1 ? std::max(1, std::atoi(argv[1])) : 20000;
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  // Memory-backed where the system has it, so the figures are the engine's and not the disk's syncs.
  std::error_code error;
  const std::filesystem::path base = std::filesystem::is_directory("/dev/shm", error)
                                         ? std::filesystem::path("/dev/shm")
                                         : std::filesystem::temp_directory_path();
  const std::filesystem::path dir = base / ("chat-soak-" + std::to_string(getpid()));
  std::filesystem::create_directories(dir / "db");
  std::filesystem::create_directories(dir / "logs");
  if (zc_engine_init("soak-app", "soak", "soak-device", (dir / "db").c_str(), (dir / "logs").c_str()) == nullptr) {
    std::fprintf(stderr, "soak: engine did not start\n");
    return 2;
  }
  if (!zc_engine_register_message_type("ZC:TxtMsg", 3)) {
    std::fprintf(stderr, "soak: the text message type was refused\n");
    return 2;
  }
  bool ok = true;
  ok = Receive(messages, false) && ok;
  ok = Receive(messages, true) && ok;
  ok = Send(messages, false) && ok;
  ok = Send(messages, true) && ok;
  std::filesystem::remove_all(dir, error);
  std::printf("%s\n", ok ? "soak: no message lost or doubled" : "soak: FAILED");
  return ok ? 0 : 1;
}
