// Helpers of the engine's end-to-end tests: the engine initialised through its flat functions against
// the local chat server (framing peer plus command peer) on loopback, under a manual clock, and a
// listener that records every answer as text.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <functional>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "chat.pb.h"
#include "chat/engine/client_context.h"
#include "chat/engine/engine_api.h"
#include "chat/engine/net/channel.h"
#include "chat/engine/net/engine_clock.h"
#include "chat/engine/net/kmtp_format.h"
#include "chat/engine/net/protocol_log.h"
#include "chat/engine/net/wait_testing.h"
#include "chat/engine/notices.h"
#include "chat/engine/store.h"
#include "peers/chat/chat_peer.h"
#include "peers/chat/chat_peer_commands.h"
#include "platform/foundation/bundle.h"
#include "platform/foundation/clock.h"
#include "platform/foundation/run_loop.h"

namespace ZephCloud::engine_testing {

// Reads the scramble table from the main bundle's info dictionary and copies it into the peer's
// key type. The parser runs only on a setting that exists and is a string. EXPECT_TRUE records a
// failure without leaving, so a key is returned even then and the fixture's server_ member can
// still be constructed.
inline chatpeer::ScrambleKey SettingKey() {
  const tavi::PlistValue* setting = tavi::Bundle::main().objectForInfoDictionaryKey(kKmtpScrambleKeySetting);
  KmtpScrambleTable table{};
  EXPECT_TRUE(setting != nullptr && setting->isString() && ParseKmtpScrambleKey(setting->asString(), table));
  chatpeer::ScrambleKey key{};
  std::copy(table.begin(), table.end(), key.begin());
  return key;
}

// The engine's threads run in real time whatever the clock says; tests wait for them with this.
using ::ZephCloud::Eventually;

// Every listener interface at once; each answer becomes one line of text.
class Recorder : public ConnectAckListener,
                 public MessageListener,
                 public ExceptionListener,
                 public PublishAckListener,
                 public TokenListener,
                 public BizAckListener,
                 public UserInfoListener,
                 public DiscussionInfoListener,
                 public CreateDiscussionListener,
                 public ChatroomInfoListener,
                 public BlacklistInfoListener,
                 public PushSettingListener,
                 public AccountListener,
                 public HistoryMessageListener {
 public:
  // Builds, for example, "connect 0 user-1", which Connect() compares literally, so a change of
  // this format breaks the fixture.
  void OnConnectAck(int32_t code, const char* text) override { Add("connect " + std::to_string(code) + " " + text); }
  // Does the work of Add by hand so that the record and its event line appear under one lock: a
  // test that has waited for the event also finds the record in Received(). Calling Add here would
  // lock mutex_ a second time on the same thread. The booleans print as 0 or 1.
  void OnReceived(const MessageRecord& r, int32_t left, bool offline, bool more, int32_t signalsLeft) override {
    std::lock_guard<std::mutex> lock(mutex_);
    threads_.insert(std::this_thread::get_id());
    received_.push_back(r);
    events_.push_back("received " + r.targetId + " left=" + std::to_string(left) + " offline=" +
                      std::to_string(offline) + " more=" + std::to_string(more) +
                      " signals=" + std::to_string(signalsLeft));
    cv_.notify_all();
  }
  void OnException(int32_t code) override { Add("exception " + std::to_string(code)); }
  // An empty text still leaves its two separators: status 0, "" and time 5 give "ack 0  5", with
  // two spaces.
  void OnPublishAck(int32_t status, const char* text, int64_t time) override {
    Add("ack " + std::to_string(status) + " " + text + " " + std::to_string(time));
  }
  void OnToken(int32_t code, const char* text) override { Add("token " + std::to_string(code) + " " + text); }
  void OnBizAck(int32_t code, int32_t value) override {
    Add("biz " + std::to_string(code) + " " + std::to_string(value));
  }
  void OnUserInfo(const char* id, const char* name, const char* portrait) override {
    Add(std::string("user ") + id + " " + name + " " + portrait);
  }
  void OnDiscussionInfo(const DiscussionRecord& r, int32_t count) override {
    Add("discussion " + r.discussionId + " " + r.name + " " + std::to_string(count));
  }
  void OnCreated(const char* text) override { Add(std::string("created ") + text); }
  // The total is the listener's own number and may differ from the members listed: total 3 with u1
  // joined at 5 and u2 at 9 gives "room total=3 u1@5 u2@9".
  void OnChatroomInfo(int32_t total, const ChatroomMemberRecord* members, int32_t count) override {
    std::string line = "room total=" + std::to_string(total);
    for (int32_t i = 0; i < count; ++i) line += " " + members[i].userId + "@" + std::to_string(members[i].joinTime);
    Add(line);
  }
  // The ids come joined by newlines, so this one event can span several lines of text.
  void OnBlacklist(const char* ids) override { Add(std::string("blacklist ") + ids); }
  void OnPushSetting(const char* start, int32_t span) override {
    Add(std::string("quiet ") + start + " " + std::to_string(span));
  }
  void OnAccounts(const PublicServiceRecord* accounts, int32_t count) override {
    std::string line = "accounts";
    for (int32_t i = 0; i < count; ++i) line += " " + accounts[i].id + "/" + std::to_string(accounts[i].type);
    Add(line);
  }
  // One record with content "hi" and read status 0 gives "history 1 hi/0"; an empty answer gives
  // "history 0".
  void OnHistoryMessages(const MessageRecord* records, int32_t count) override {
    std::string line = "history " + std::to_string(count);
    for (int32_t i = 0; i < count; ++i) line += " " + records[i].content + "/" + std::to_string(records[i].readStatus);
    Add(line);
  }
  // This single override serves all the listener interfaces that declare OnError, so an error
  // event does not tell which request it belongs to. Use one Recorder per request where that
  // matters.
  void OnError(int32_t code) override { Add("error " + std::to_string(code)); }

  // Counts all events since construction, not new ones, so it returns at once when enough have
  // already arrived. The limit is real time, independent of the manual clock; false means it ran
  // out.
  bool WaitFor(size_t count, double seconds = 5.0) {
    std::unique_lock<std::mutex> lock(mutex_);
    return cv_.wait_for(lock, std::chrono::duration<double>(seconds), [&] { return events_.size() >= count; });
  }
  // Gives a copy, because an engine thread may append while the test reads.
  std::vector<std::string> Events() {
    std::lock_guard<std::mutex> lock(mutex_);
    return events_;
  }
  std::vector<MessageRecord> Received() {
    std::lock_guard<std::mutex> lock(mutex_);
    return received_;
  }
  // The threads the answers came on.
  std::set<std::thread::id> Threads() {
    std::lock_guard<std::mutex> lock(mutex_);
    return threads_;
  }
  std::string Last() {
    auto events = Events();
    return events.empty() ? std::string() : events.back();
  }

 private:
  // Shared path of the text-only answers. The thread id is recorded with the event, so Threads()
  // also covers answers given on the caller's own thread.
  void Add(std::string event) {
    std::lock_guard<std::mutex> lock(mutex_);
    threads_.insert(std::this_thread::get_id());
    events_.push_back(std::move(event));
    cv_.notify_all();
  }
  // Guards the three containers below; cv_ is signalled after each event is added.
  std::mutex mutex_;
  std::condition_variable cv_;
  std::vector<std::string> events_;
  std::vector<MessageRecord> received_;
  std::set<std::thread::id> threads_;
};

inline zcproto::DownStreamMessage Message(const std::string& from, int32_t type, const std::string& content,
                                          int64_t time, int32_t status = 0, const std::string& uid = "",
                                          const std::string& objectName = "ZC:TxtMsg") {
  zcproto::DownStreamMessage m;
  m.set_fromuserid(from);
  m.set_type(type);
  m.set_classname(objectName);
  m.set_content(content);
  m.set_datatime(time);
  m.set_status(status);
  // An empty uid leaves the field unset instead of setting it to an empty string.
  if (!uid.empty()) m.set_msgid(uid);
  return m;
}

// A fixed-size id entry list of the boundary.
inline std::vector<char> Entries(const std::vector<std::string>& ids, bool groups = false) {
  // The buffer starts zeroed and each copy below stops one byte short of its field, so every text
  // stays NUL-terminated even when it is cut.
  std::vector<char> entries(ids.size() * kIdEntrySize, '\0');
  for (size_t i = 0; i < ids.size(); ++i) {
    char* entry = entries.data() + i * kIdEntrySize;
    if (groups) {
      // "g1|Friends" puts "g1" at offset 0 and "Friends" at offset 64. Without a bar, find gives
      // npos, and npos + 1 wraps to 0, so "g1" becomes both the id and the name.
      const size_t bar = ids[i].find('|');
      std::strncpy(entry, ids[i].substr(0, bar).c_str(), kGroupIdSize - 1);
      std::strncpy(entry + kGroupIdSize, ids[i].substr(bar + 1).c_str(), kGroupNameSize - 1);
    } else {
      std::strncpy(entry, ids[i].c_str(), kIdEntrySize - 1);
    }
  }
  return entries;
}

// The engine initialised against the local chat server, signed in as "user-1" by Connect().
class EngineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Recording is switched on before the server starts, so that it covers the traffic from the
    // beginning.
    server_.SetRecording(true);
    ASSERT_TRUE(server_.Start());
    commands_.Start();
    std::error_code error;
    // The overload with an error code does not throw where /dev/shm is absent; the test then falls
    // back to the temporary directory.
    const std::filesystem::path base = std::filesystem::is_directory("/dev/shm", error)
                                           ? std::filesystem::path("/dev/shm")
                                           : std::filesystem::temp_directory_path();
    // The process id keeps test processes running side by side out of each other's databases. What
    // an earlier test with the same id left behind is removed first.
    dir_ = base / ("zc-engine-" + std::to_string(::getpid()));
    std::filesystem::remove_all(dir_, error);
    std::filesystem::create_directories(dir_ / "db");
    std::filesystem::create_directories(dir_ / "logs");
    ASSERT_EQ(zc_engine_init("app-key", "app", "device", Db().c_str(), (dir_ / "logs").c_str()),
              &CClientContext::Instance());
    ASSERT_TRUE(zc_engine_register_message_type("ZC:TxtMsg", 3));
    zc_engine_set_message_listener(&messages_);
  }

  // Ends the engine before the things it uses: threads first, then the store and handlers, then
  // the peers and the log, and the directory last. The singletons outlive the fixture, so whatever
  // is not cleared here would leak into the next test.
  void TearDown() override {
    zc_engine_disconnect(4);
    // The network thread may still be decoding an answer with the context's schema: let it end first.
    WaitForThreads([] { return CChannel::LiveThreads() == 0; });
    CClientContext::Instance().Reset();
    WaitForThreads([] { return CClientContext::EngineThreads() == 0; });
    EXPECT_EQ(CChannel::LiveThreads(), 0);
    EXPECT_EQ(CClientContext::EngineThreads(), 0);
    CDownstream::Clear();
    CStorage::Instance().Close();
    CClientContext::Instance().SetStore(nullptr);
    CClientContext::Instance().SetPullStarters({});
    CClientContext::Instance().SetDownstreamHandler({});
    // The command peer was built on server_, so it is stopped first.
    commands_.Stop();
    server_.Stop();
    CloseProtocolLog();
    std::error_code error;
    std::filesystem::remove_all(dir_, error);
    SetKmtpScrambleKey({});
  }

  // Threads of the engine end after pauses on its clock: move it on until they have.
  void WaitForThreads(const std::function<bool()>& ended) {
    // Gives up silently after ten steps of one second; TearDown therefore checks the thread counts
    // itself afterwards.
    for (int i = 0; i < 10 && !ended(); ++i) tavi::RunLoop::main().runFor(1.0);
  }

  std::string Db() const { return (dir_ / "db").string(); }
  static CClientContext& context() { return CClientContext::Instance(); }
  // Whether a message pull is under way, read where the pull state lives.
  static bool Pulling() {
    return context().OnEngine([] { return context().Pulls().Pulling(); });
  }

  // Connects as user-1 and waits until the connect pull and the account pull are over.
  void Connect() {
    // A failed ASSERT in here returns from this helper only, and the calling test goes on.
    zc_engine_connect("token-1", "127.0.0.1", server_.Port(), &connect_, false, true);
    ASSERT_TRUE(connect_.WaitFor(1));
    ASSERT_EQ(connect_.Events().front(), "connect 0 user-1");
    ASSERT_TRUE(commands_.WaitForQueries("pullMsg", 1));
    ASSERT_TRUE(commands_.WaitForQueries("pullMp", 1));
    // A query seen by the server does not mean its answer has been processed, so the engine's own
    // state is awaited as well.
    ASSERT_TRUE(Eventually([] { return !Pulling() && context().PublicServiceAccountsReady(); }));
  }

  // Waits for the listener's `n`-th answer and gives it.
  std::string Answer(Recorder& recorder, size_t n = 1) {
    EXPECT_TRUE(recorder.WaitFor(n));
    auto events = recorder.Events();
    return events.size() >= n ? events[n - 1] : std::string("<none>");
  }

  int64_t SyncTime() {
    int64_t time = 0;
    (void)CStorage::Instance().GetSyncTime(time);  // 0 when none
    return time;
  }

  // Declaration order matters: the manual clock is built before the peers and destroyed after
  // them, and commands_ needs server_ to exist already.
  tavi::ScopedManualClock clock_;
  chatpeer::ChatServerPeer server_{SettingKey()};
  chatpeer::ChatCommandPeer commands_{server_};
  std::filesystem::path dir_;
  Recorder connect_;
  Recorder messages_;
};

}  // namespace ZephCloud::engine_testing
