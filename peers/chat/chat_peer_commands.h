// The command side of the local chat server: it answers the client's queries by topic from fixtures
// with the protocol's protobuf bodies, serves message, chat-room and history pulls from stored
// messages, and pushes messages, notices and relays down to the client.
//
// It drives a ChatServerPeer (which keeps the connection and the framing) and takes every QUERY from
// it while it runs, in place of the peer's own canned answers.
//
// Threads: queries are answered on the server peer's thread as they arrive; every public operation
// may be called from any thread.
//
// Bounds: the queries it records are the newest within kMaxRecordedBytes; WaitForQueries counts
// every query all the same.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "chat.pb.h"
#include "peers/chat/chat_peer.h"

namespace chatpeer {

// One query as the client sent it.
struct QueryRecord {
  std::string topic;
  std::string target;
  Bytes payload;
};

class ChatCommandPeer {
 public:
  static constexpr size_t kMaxRecordedBytes = 16u * 1024 * 1024;

  // `server` must outlive this object.
  explicit ChatCommandPeer(ChatServerPeer& server);
  ~ChatCommandPeer();
  ChatCommandPeer(const ChatCommandPeer&) = delete;
  ChatCommandPeer& operator=(const ChatCommandPeer&) = delete;

  // Start takes the server's queries; Stop gives them back and returns once no answer is under way.
  void Start();
  void Stop();

  // ---- Fixtures ----

  // A message waiting on the server for the user's pulls ("pullMsg"): a pull returns up to the batch
  // size of the messages newer than the pull's sync time, oldest first, with the newest time
  // returned as the new sync time.
  void AddInboxMessage(const zcproto::DownStreamMessage& message);
  void SetPullBatch(int batch);
  // A chat room's message ("chrmPull" with the room as target): newer than the pull's time, at most
  // the asked count when it is above 0.
  void AddRoomMessage(const std::string& roomId, const zcproto::DownStreamMessage& message);
  // A conversation's history ("qryPMsg" and its kin): older than the asked time, newest first, at
  // most the asked count.
  void AddHistoryMessage(const std::string& targetId, const zcproto::DownStreamMessage& message);
  // A discussion ("dizInf" with its id as target) and a user ("userInf" with the user id as target).
  // Queries of other targets get the topic's answer below.
  void AddDiscussion(const zcproto::ChannelInfoO& discussion);
  void AddUser(const zcproto::UserInfo& user);
  // The answer of every other topic: its body and status (status 0 and an empty body when unset).
  void SetAnswer(const std::string& topic, const google::protobuf::Message& body, uint16_t status = 0);
  void SetStatus(const std::string& topic, uint16_t status);
  // Queries of `topic` go unanswered (the client's time-out is what is tested).
  void SetSilent(const std::string& topic, bool silent);
  // Only the next `count` queries of `topic` are answered; later ones go unanswered.
  void LimitAnswers(const std::string& topic, int count);
  // While held, queries of `topic` are recorded but their answers wait; releasing answers them in
  // the order they came (as they would have been answered then, limits and fixtures as they are now).
  void HoldAnswers(const std::string& topic, bool held);

  // ---- Downstream ----

  bool PushMessage(const zcproto::DownStreamMessage& message, uint8_t qos = 1);
  bool Notify(int32_t type, int64_t time, const std::string& roomId = "");
  // A message this user sent from another device, relayed on its upstream topic.
  bool Relay(const std::string& topic, const std::string& target, const zcproto::UpStreamMessage& message,
             uint16_t messageId, bool dup);
  // The server's confirmation of a relay: an acknowledgement with the duplicate flag and the UID.
  bool ConfirmRelay(uint16_t messageId, const std::string& uid);

  // ---- What the client asked ----

  // The recorded queries, oldest first.
  std::vector<QueryRecord> Queries() const;
  std::vector<QueryRecord> QueriesOf(const std::string& topic) const;
  // Blocks (real time) until `count` queries of `topic` have arrived since this object was made. A
  // query is counted and recorded before it is answered.
  bool WaitForQueries(const std::string& topic, size_t count, double timeoutSeconds = 5.0) const;

 private:
  void Answer(const Frame& frame);
  void Reply(const Frame& frame);
  Bytes PullAnswer(const Bytes& request);
  Bytes RoomAnswer(const std::string& room, const Bytes& request);
  Bytes HistoryAnswer(const Bytes& request);

  ChatServerPeer& server_;
  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  std::vector<zcproto::DownStreamMessage> inbox_;
  std::map<std::string, std::vector<zcproto::DownStreamMessage>> rooms_;
  std::map<std::string, std::vector<zcproto::DownStreamMessage>> history_;
  std::map<std::string, Bytes> discussions_;
  std::map<std::string, Bytes> users_;
  std::map<std::string, std::pair<uint16_t, Bytes>> answers_;
  std::map<std::string, bool> silent_;
  std::map<std::string, int> limits_;
  std::map<std::string, bool> held_;
  std::vector<Frame> waiting_;  // held queries
  std::deque<QueryRecord> queries_;
  size_t recordedBytes_ = 0;
  std::map<std::string, size_t> counts_;  // every query by topic, recorded or not
  int pullBatch_ = 200;
  uint16_t nextPublishId_ = 0;
};

}  // namespace chatpeer
