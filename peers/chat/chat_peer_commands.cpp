/*
 * Answers a chat client's queries from fixtures held in memory and pushes messages down to it. A
 * query enters through Answer, which counts and records it, then either parks it in waiting_ or
 * hands it to Reply, and Reply picks a status and body and acknowledges it through server_. Inbox,
 * room and history pulls are built from the stored messages at the moment of the reply, so later
 * fixtures count for held queries too. All of this state sits behind mutex_, which is released
 * before anything is sent.
 */
#include "peers/chat/chat_peer_commands.h"

#include <algorithm>
#include <chrono>

namespace chatpeer {
namespace {

Bytes Serialize(const google::protobuf::Message& message) {
  const std::string bytes = message.SerializeAsString();
  return Bytes(bytes.begin(), bytes.end());
}

// Strictly less, so messages of equal time count as equivalent and the stable sorts below keep
// them in the order they were added.
bool Older(const zcproto::DownStreamMessage& a, const zcproto::DownStreamMessage& b) {
  return a.datatime() < b.datatime();
}

}  // namespace

ChatCommandPeer::ChatCommandPeer(ChatServerPeer& server) : server_(server) {}

// The installed handler captures this object, so it must be gone before the members it uses are
// destroyed.
ChatCommandPeer::~ChatCommandPeer() { Stop(); }

// Queries are handed over as they arrive rather than read back from the server's record, which
// keeps only what a test asks for and forgets the oldest.
void ChatCommandPeer::Start() {
  server_.SetQueryHandler([this](const Frame& frame) { Answer(frame); });
}

// Held queries stay in waiting_ after this; releasing their topic still answers them.
void ChatCommandPeer::Stop() { server_.SetQueryHandler({}); }

void ChatCommandPeer::Answer(const Frame& frame) {
  {
    // Recorded before it is answered: a client that has its answer finds its query here.
    std::lock_guard<std::mutex> lock(mutex_);
    ++counts_[frame.topic];
    // Counts the struct as well as its contents, so queries with empty fields also use up the
    // bound. Adding and evicting use the same measure, which keeps recordedBytes_ exact.
    const auto size = [](const QueryRecord& q) {
      return sizeof(QueryRecord) + q.topic.size() + q.target.size() + q.payload.size();
    };
    queries_.push_back({frame.topic, frame.target, frame.payload});
    recordedBytes_ += size(queries_.back());
    // The newest record stays even when it alone exceeds the bound: a 20 MiB payload pushes out
    // all older ones and remains until the next query arrives.
    while (queries_.size() > 1 && recordedBytes_ > kMaxRecordedBytes) {
      recordedBytes_ -= size(queries_.front());
      queries_.pop_front();
    }
    // Comes before the hold check, so a test can wait for a query whose answer is being held.
    changed_.notify_all();
    auto held = held_.find(frame.topic);
    if (held != held_.end() && held->second) {
      // The whole frame is kept because Reply needs its message id as well as its topic, target
      // and payload.
      waiting_.push_back(frame);
      return;
    }
  }
  Reply(frame);
}

void ChatCommandPeer::HoldAnswers(const std::string& topic, bool held) {
  std::vector<Frame> release;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // The flag changes under the same lock that empties waiting_, so a query arriving meanwhile is
    // either among those released or sees the topic open. None is left behind.
    held_[topic] = held;
    if (held) return;
    for (auto it = waiting_.begin(); it != waiting_.end();) {
      if (it->topic == topic) {
        release.push_back(std::move(*it));
        it = waiting_.erase(it);
      } else {
        ++it;
      }
    }
  }
  // Runs on the caller's thread and after the lock is gone, since Reply takes mutex_ itself.
  for (const Frame& frame : release) Reply(frame);
}

// Sources are applied in rising priority: the topic's set answer, then a discussion or user known
// by target, which also resets the status to 0, then a pull's stored messages. A pull replaces
// only the body, so a status set for "pullMsg" still goes out with the messages.
void ChatCommandPeer::Reply(const Frame& frame) {
  uint16_t status = 0;
  Bytes payload;
  bool silent = false;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    auto quiet = silent_.find(frame.topic);
    silent = quiet != silent_.end() && quiet->second;
    auto limit = limits_.find(frame.topic);
    // With a limit of 2 the comparison sees 2, 1, 0: two queries are answered and the third is
    // not. A topic already silent skips the decrement and uses up none of its limit.
    if (limit != limits_.end()) silent = silent || limit->second-- <= 0;
    auto it = answers_.find(frame.topic);
    if (it != answers_.end()) std::tie(status, payload) = it->second;
    const std::map<std::string, Bytes>* byTarget =
        frame.topic == "dizInf" ? &discussions_ : frame.topic == "userInf" ? &users_ : nullptr;
    if (byTarget != nullptr) {
      auto known = byTarget->find(frame.target);
      if (known != byTarget->end()) status = 0, payload = known->second;
    }
  }
  if (!silent) {
    // The pull builders lock mutex_ themselves, so they must run outside the block above.
    if (frame.topic == "pullMsg") {
      payload = PullAnswer(frame.payload);
    } else if (frame.topic == "chrmPull") {
      payload = RoomAnswer(frame.target, frame.payload);
    } else if (frame.topic.rfind("qry", 0) == 0 && frame.topic.size() == 7 && frame.topic.substr(4) == "Msg") {
      payload = HistoryAnswer(frame.payload);
    }
    // The query's own message id goes back with the answer, which is how the two are matched.
    server_.SendQueryAck(frame.value, status, payload);
  }
}

Bytes ChatCommandPeer::PullAnswer(const Bytes& request) {
  zcproto::SyncRequestMsg ask;
  ask.ParseFromArray(request.data(), static_cast<int>(request.size()));
  zcproto::HistoryMessagesO answer;
  // Starts from the asked time, so a pull that finds nothing returns it unchanged.
  int64_t syncTime = ask.synctime();
  std::lock_guard<std::mutex> lock(mutex_);
  std::vector<zcproto::DownStreamMessage> waiting;
  for (const auto& message : inbox_) {
    if (message.datatime() > ask.synctime()) waiting.push_back(message);
  }
  std::stable_sort(waiting.begin(), waiting.end(), Older);
  // Cuts the newest, which the next pull fetches: times 10, 20, 30 with a batch of 2 give 10 and
  // 20 and sync time 20, then 30.
  if (waiting.size() > static_cast<size_t>(pullBatch_)) waiting.resize(static_cast<size_t>(pullBatch_));
  for (const auto& message : waiting) {
    *answer.add_list() = message;
    syncTime = std::max(syncTime, message.datatime());
  }
  answer.set_synctime(syncTime);
  return Serialize(answer);
}

Bytes ChatCommandPeer::RoomAnswer(const std::string& room, const Bytes& request) {
  zcproto::ChrmPullMsg ask;
  ask.ParseFromArray(request.data(), static_cast<int>(request.size()));
  zcproto::HistoryMessagesO answer;
  int64_t syncTime = ask.synctime();
  std::lock_guard<std::mutex> lock(mutex_);
  std::vector<zcproto::DownStreamMessage> newer;
  for (const auto& message : rooms_[room]) {
    if (message.datatime() > ask.synctime()) newer.push_back(message);
  }
  std::stable_sort(newer.begin(), newer.end(), Older);
  // A count asks for the room's latest messages only.
  if (ask.count() > 0 && newer.size() > static_cast<size_t>(ask.count())) {
    // Unlike the inbox, this drops the oldest: times 10, 20, 30 with a count of 2 leave 20 and 30,
    // still oldest first.
    newer.erase(newer.begin(), newer.end() - ask.count());
  }
  for (const auto& message : newer) {
    *answer.add_list() = message;
    syncTime = std::max(syncTime, message.datatime());
  }
  answer.set_synctime(syncTime);
  return Serialize(answer);
}

Bytes ChatCommandPeer::HistoryAnswer(const Bytes& request) {
  zcproto::HistoryMsgI ask;
  ask.ParseFromArray(request.data(), static_cast<int>(request.size()));
  zcproto::HistoryMessagesO answer;
  std::lock_guard<std::mutex> lock(mutex_);
  std::vector<zcproto::DownStreamMessage> older;
  // Looked up by target id alone, so every history topic shares one store. An unknown id gives an
  // empty list.
  for (const auto& message : history_[ask.targetid()]) {
    // A time of 0 or less starts from the latest message.
    if (ask.time() <= 0 || message.datatime() < ask.time()) older.push_back(message);
  }
  // Swapped arguments sort newest first, so the resize below drops the oldest: times 10, 20, 30
  // asked before 30 with a count of 1 give 20.
  std::stable_sort(older.begin(), older.end(), [](const auto& a, const auto& b) { return Older(b, a); });
  if (ask.count() > 0 && older.size() > static_cast<size_t>(ask.count())) older.resize(static_cast<size_t>(ask.count()));
  for (const auto& message : older) *answer.add_list() = message;
  return Serialize(answer);
}

void ChatCommandPeer::AddInboxMessage(const zcproto::DownStreamMessage& message) {
  std::lock_guard<std::mutex> lock(mutex_);
  // Pulls copy from the inbox and never empty it, so an older sync time gets the same messages
  // again.
  inbox_.push_back(message);
}

void ChatCommandPeer::SetPullBatch(int batch) {
  std::lock_guard<std::mutex> lock(mutex_);
  pullBatch_ = batch;
}

void ChatCommandPeer::AddRoomMessage(const std::string& roomId, const zcproto::DownStreamMessage& message) {
  std::lock_guard<std::mutex> lock(mutex_);
  rooms_[roomId].push_back(message);
}

void ChatCommandPeer::AddHistoryMessage(const std::string& targetId, const zcproto::DownStreamMessage& message) {
  std::lock_guard<std::mutex> lock(mutex_);
  history_[targetId].push_back(message);
}

void ChatCommandPeer::AddDiscussion(const zcproto::ChannelInfoO& discussion) {
  std::lock_guard<std::mutex> lock(mutex_);
  discussions_[discussion.channelid()] = Serialize(discussion);
}

void ChatCommandPeer::AddUser(const zcproto::UserInfo& user) {
  std::lock_guard<std::mutex> lock(mutex_);
  users_[user.userid()] = Serialize(user);
}

void ChatCommandPeer::SetAnswer(const std::string& topic, const google::protobuf::Message& body, uint16_t status) {
  std::lock_guard<std::mutex> lock(mutex_);
  answers_[topic] = {status, Serialize(body)};
}

void ChatCommandPeer::SetStatus(const std::string& topic, uint16_t status) {
  std::lock_guard<std::mutex> lock(mutex_);
  // Keeps a body set earlier, or creates an entry with an empty one. A later SetAnswer replaces
  // both.
  answers_[topic].first = status;
}

void ChatCommandPeer::LimitAnswers(const std::string& topic, int count) {
  std::lock_guard<std::mutex> lock(mutex_);
  limits_[topic] = count;
}

void ChatCommandPeer::SetSilent(const std::string& topic, bool silent) {
  std::lock_guard<std::mutex> lock(mutex_);
  silent_[topic] = silent;
}

bool ChatCommandPeer::PushMessage(const zcproto::DownStreamMessage& message, uint8_t qos) {
  uint16_t id;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Shared with Notify, so the two never take the same id in a row; the first is 1, and 65535 is
    // followed by 0.
    id = ++nextPublishId_;
  }
  return server_.SendPublish("s_msg", "", id, qos, false, Serialize(message));
}

bool ChatCommandPeer::Notify(int32_t type, int64_t time, const std::string& roomId) {
  zcproto::NotifyMsg notice;
  notice.set_type(type);
  notice.set_time(time);
  if (!roomId.empty()) notice.set_chrmid(roomId);
  uint16_t id;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    id = ++nextPublishId_;
  }
  return server_.SendPublish("s_ntf", "", id, 0, false, Serialize(notice));
}

bool ChatCommandPeer::Relay(const std::string& topic, const std::string& target,
                            const zcproto::UpStreamMessage& message, uint16_t messageId, bool dup) {
  return server_.SendPublish(topic, target, messageId, 1, dup, Serialize(message));
}

bool ChatCommandPeer::ConfirmRelay(uint16_t messageId, const std::string& uid) {
  return server_.SendPubAck(messageId, 0, uid, true);
}

std::vector<QueryRecord> ChatCommandPeer::Queries() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return std::vector<QueryRecord>(queries_.begin(), queries_.end());
}

std::vector<QueryRecord> ChatCommandPeer::QueriesOf(const std::string& topic) const {
  std::vector<QueryRecord> out;
  // Queries returns a copy, so its records can be moved out without touching the store.
  for (QueryRecord& query : Queries()) {
    if (query.topic == topic) out.push_back(std::move(query));
  }
  return out;
}

bool ChatCommandPeer::WaitForQueries(const std::string& topic, size_t count, double timeoutSeconds) const {
  std::unique_lock<std::mutex> lock(mutex_);
  // The condition is tested before waiting, so queries that came earlier count at once; on
  // time-out the result is its last value.
  return changed_.wait_for(lock, std::chrono::duration<double>(timeoutSeconds), [&] {
    auto it = counts_.find(topic);
    return it != counts_.end() && it->second >= count;
  });
}

}  // namespace chatpeer
