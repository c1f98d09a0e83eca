#include "peers/chat/chat_hub.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>

#include "chat.pb.h"
#include "peers/acceptor.h"
#include "peers/chat/upload_peer.h"
#include "peers/held_bytes.h"
#include "peers/listen_port.h"
#include "peers/silent_connections.h"
#include "platform/foundation/clock_wait.h"

namespace chatpeer {
namespace {

constexpr size_t kMaxBody = 16u * 1024 * 1024;
constexpr size_t kMaxPull = 200;

namespace chat_hub {
void PutU16(Bytes& out, uint16_t v) {
  out.push_back(static_cast<uint8_t>(v >> 8));
  out.push_back(static_cast<uint8_t>(v));
}
void PutU32(Bytes& out, uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<uint8_t>(v >> shift));
}
void PutString(Bytes& out, const std::string& s) {
  PutU16(out, static_cast<uint16_t>(s.size()));
  out.insert(out.end(), s.begin(), s.end());
}
}  // namespace chat_hub

struct Reader {
  const Bytes& b;
  size_t at = 0;
  uint16_t U16() {
    if (at + 2 > b.size()) return at = b.size(), 0;
    const auto v = static_cast<uint16_t>(b[at] << 8 | b[at + 1]);
    at += 2;
    return v;
  }
  uint8_t U8() { return at < b.size() ? b[at++] : 0; }
  std::string Str() {
    const size_t n = U16();
    const size_t take = std::min(n, b.size() - at);
    std::string s(b.begin() + static_cast<long>(at), b.begin() + static_cast<long>(at + take));
    at += take;
    return s;
  }
  void Skip(size_t n) { at = std::min(b.size(), at + n); }
  Bytes Rest() const { return Bytes(b.begin() + static_cast<long>(at), b.end()); }
};

namespace chat_hub {
Bytes Serialize(const google::protobuf::Message& message) {
  const std::string bytes = message.SerializeAsString();
  return Bytes(bytes.begin(), bytes.end());
}
}  // namespace chat_hub

int64_t NowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

// The conversation type a publish topic carries, 0 for one the hub does not route.
int32_t TypeOfTopic(const std::string& topic) {
  if (topic.rfind("ppMsg", 0) == 0) return 1;
  if (topic.rfind("pdMsg", 0) == 0) return 2;
  if (topic.rfind("pgMsg", 0) == 0) return 3;
  return 0;
}

}  // namespace

struct ChatHub::Client {
  int fd = -1;
  std::string userId;  // empty until signed in
  std::string token;   // the one it signed in with
  uint64_t signedIn = 0;  // its place in the order of sign-ins, while signed in
  Bytes input;
  Bytes output;
  size_t outputSent = 0;
  bool closing = false;  // dropped by the hub's thread at its next turn
  // Under mutex_. Once dismissed (kicked, or closing), the client is sent nothing more, and what it
  // sends is left unanswered.
  peers::Arrival arrival;
  size_t backlog() const { return output.size() - outputSent; }
};

namespace {
// What the hub's SilentConnections reads of an entry of clients_.
constexpr auto kArrivalOf = [](const auto& entry) -> const peers::Arrival& { return entry.second->arrival; };
}  // namespace

ChatHub::ChatHub(const ScrambleKey& key) : ChatHub(key, Keeping{}, Limits{}) {}

ChatHub::ChatHub(const ScrambleKey& key, Limits limits) : ChatHub(key, Keeping{}, limits) {}

ChatHub::ChatHub(const ScrambleKey& key, const Keeping& keeping) : ChatHub(key, keeping, Limits{}) {}

ChatHub::ChatHub(const ScrambleKey& key, const Keeping& keeping, Limits limits)
    : key_(key), limits_(limits), keeping_(keeping) {
  LoadKept();
  LoadTokens();
}

ChatHub::~ChatHub() { Stop(); }

bool ChatHub::Start(uint16_t port) {
  listenFd_ = peers::listenPreferringPort(port, 16, SOCK_CLOEXEC, &port_);
  if (listenFd_ < 0) return false;
  wakeFd_ = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  tavi::PendingWork::begin();  // until the thread reports for itself
  thread_ = std::thread([this] { Run(); });
  return true;
}

void ChatHub::Stop() {
  if (thread_.joinable()) {
    {
      std::lock_guard lock(mutex_);
      stopping_ = true;
    }
    Wake();
    thread_.join();
    std::lock_guard lock(mutex_);
    silence_.reset();  // its clock listener pokes wakeFd_ no more
    for (auto& [fd, client] : clients_) ::close(fd);
    clients_.clear();
    ::close(listenFd_);
    ::close(wakeFd_);
    listenFd_ = wakeFd_ = -1;  // a later wake writes to no other file that took the number
  }
  SaveKept();  // what changed since the thread's last turn, or while it was not running
}

void ChatHub::Wake() {
  const uint64_t one = 1;
  [[maybe_unused]] ssize_t n = ::write(wakeFd_, &one, sizeof one);
}

void ChatHub::SetToken(const std::string& token, const std::string& userId) {
  std::lock_guard lock(mutex_);
  tokens_[token] = userId;
}

void ChatHub::SetUserToken(const std::string& userId, const std::string& token) {
  {
    std::lock_guard lock(mutex_);
    auto it = userTokens_.find(userId);
    // The operator's server tells again at its start what the file kept already.
    if (it != userTokens_.end() && it->second == token) return;
    if (it != userTokens_.end()) tokens_.erase(it->second);
    userTokens_[userId] = token;
    tokens_[token] = userId;
    // What the sign-in replaced could upload no more than it can chat.
    if (mediaStore_) mediaStore_->dropUserToken(userId);
    // The user signed in on another phone: the first one's connection would go on getting the chats.
    // A token that still signs the user in (the operator stand-in's form) puts nobody out.
    for (auto& [fd, client] : clients_) {
      if (client->userId == userId && UserOfTokenLocked(client->token) != userId) KickLocked(*client);
    }
  }
  if (!keeping_.tokensFile.empty() && keeping_.tokenUsers.count(userId) > 0) SaveTokens();
}

void ChatHub::TrustOnlyGivenTokens() {
  std::lock_guard lock(mutex_);
  onlyGivenTokens_ = true;
}

std::optional<std::string> ChatHub::UserOfToken(const std::string& token) const {
  std::lock_guard lock(mutex_);
  return UserOfTokenLocked(token);
}

void ChatHub::SetGroupMembers(const std::string& groupId, std::vector<std::string> userIds) {
  std::lock_guard lock(mutex_);
  groups_[groupId] = std::move(userIds);
  KeptChangedLocked();
}

bool ChatHub::SetGroupMembersIfUnknown(const std::string& groupId, std::vector<std::string> userIds) {
  std::lock_guard lock(mutex_);
  if (!groups_.try_emplace(groupId, std::move(userIds)).second) return false;
  KeptChangedLocked();
  return true;
}

void ChatHub::SetAnswer(const std::string& topic, const Bytes& body) {
  std::lock_guard lock(mutex_);
  answers_[topic] = body;
}

void ChatHub::HoldAnswers(const std::string& topic, bool held) {
  std::lock_guard lock(mutex_);
  if (held) {
    heldTopics_.insert(topic);
    return;
  }
  heldTopics_.erase(topic);
  std::vector<HeldAnswer> still;
  for (HeldAnswer& waiting : heldAnswers_) {
    if (waiting.topic != topic) {
      still.push_back(std::move(waiting));
      continue;
    }
    auto it = clients_.find(waiting.fd);
    if (it != clients_.end() && it->second->userId == waiting.userId) SendLocked(*it->second, 0x62, waiting.body);
  }
  heldAnswers_ = std::move(still);
}

void ChatHub::SetMediaStore(const std::string& baseUrl, const std::string& uploadToken) {
  std::lock_guard lock(mutex_);
  mediaBaseUrl_ = baseUrl;
  uploadToken_ = uploadToken;
}

void ChatHub::SetMediaStore(UploadPeer& store) {
  store.expectUserTokens();
  std::lock_guard lock(mutex_);
  mediaBaseUrl_ = store.baseUrl();
  mediaStore_ = &store;
}

void ChatHub::SetUidPrefix(const std::string& prefix) {
  std::lock_guard lock(mutex_);
  uidPrefix_ = prefix;
}

std::optional<std::string> ChatHub::UserOfTokenLocked(const std::string& token) const {
  if (auto it = tokens_.find(token); it != tokens_.end()) return it->second;
  // The operator stand-in's tokens name their user: "zc-<user id>.<secret>".
  if (!onlyGivenTokens_ && token.rfind("zc-", 0) == 0) {
    const size_t dot = token.find('.', 3);
    if (dot != std::string::npos && dot > 3) return token.substr(3, dot - 3);
  }
  return std::nullopt;
}

void ChatHub::Run() {
  // A test stepping a manual clock waits for this thread's answers like for a run loop's work.
  tavi::PendingWork::PollingThread board;
  tavi::PendingWork::end();
  peers::Acceptor acceptor(listenFd_, wakeFd_);
  silence_ = std::make_unique<peers::SilentConnections>(limits_.idleSeconds, limits_.maxConnections,
                                                        limits_.signingInPlaces, wakeFd_);
  peers::SilentConnections& silence = *silence_;
  for (;;) {
    SaveKept();  // what the last turn changed, once for all its frames
    std::vector<pollfd> fds = {{acceptor.pollFd(), POLLIN, 0}, {wakeFd_, POLLIN, 0}};
    tavi::TimeInterval deadline;
    {
      std::lock_guard lock(mutex_);
      if (stopping_) return;
      const tavi::TimeInterval now = tavi::Clock::current().monotonic();
      std::vector<int> closing;
      for (auto& [fd, client] : clients_) {
        if (client->closing || silence.due(client->arrival, now)) closing.push_back(fd);
      }
      for (const int fd : closing) CloseLocked(fd);
      if (!silence.hasRoom(clients_, clients_.size(), kArrivalOf)) fds[0].fd = -1;
      deadline = silence.nextDeadline(clients_, kArrivalOf);
      for (auto& [fd, client] : clients_) {
        fds.push_back({fd, static_cast<short>(POLLIN | (client->backlog() > 0 ? POLLOUT : 0)), 0});
      }
    }
    std::vector<tavi::PendingWork::WatchedFd> watched;
    watched.reserve(fds.size());
    for (const pollfd& fd : fds) {
      if (fd.fd >= 0) watched.push_back({fd.fd, fd.events});
    }
    board.idle(std::move(watched), deadline);
    const int ready = ::poll(fds.data(), fds.size(), peers::pollTimeoutUntil(acceptor.pollTimeout(1000), deadline));
    board.busy();
    if (ready <= 0) continue;
    if (fds[1].revents != 0) {
      uint64_t value;
      [[maybe_unused]] ssize_t r = ::read(wakeFd_, &value, sizeof value);
    }
    if (fds[0].revents & POLLIN) {
      if (const int fd = acceptor.accept(SOCK_CLOEXEC | SOCK_NONBLOCK); fd >= 0) {
        {
          std::lock_guard lock(mutex_);
          const auto room = silence.makingRoom(clients_, kArrivalOf);
          if (silence.full(clients_.size()) && room != clients_.end()) CloseLocked(room->first);
        }
        Adopt(fd);
      }
    }
    for (size_t i = 2; i < fds.size(); ++i) {
      if (fds[i].revents == 0) continue;
      std::unique_lock lock(mutex_);
      auto it = clients_.find(fds[i].fd);
      if (it == clients_.end()) continue;
      Client& client = *it->second;
      if (fds[i].revents & POLLOUT) FlushLocked(client);
      if (fds[i].revents & (POLLIN | POLLHUP | POLLERR)) {
        lock.unlock();
        ReadFrom(client);
      }
    }
  }
}

void ChatHub::Adopt(int fd) {
  auto client = std::make_unique<Client>();
  client->fd = fd;
  std::lock_guard lock(mutex_);
  clients_[fd] = std::move(client);
}

void ChatHub::Close(int fd) {
  std::lock_guard lock(mutex_);
  CloseLocked(fd);
}

void ChatHub::CloseLocked(int fd) {
  auto it = clients_.find(fd);
  if (it == clients_.end()) return;
  inputHeld_ -= std::min(inputHeld_, it->second->input.size());
  ::close(fd);
  clients_.erase(it);
  changed_.notify_all();
}

void ChatHub::ReadFrom(Client& client) {
  uint8_t buffer[65536];
  const ssize_t got = ::recv(client.fd, buffer, sizeof buffer, 0);
  if (got == 0 || (got < 0 && errno != EAGAIN && errno != EINTR)) {
    Close(client.fd);
    return;
  }
  if (got < 0) return;
  // Acknowledged at once: a client's next small request waits for the acknowledgement of its last
  // small write, and a delayed one costs every such request 40 ms.
  const int one = 1;
  ::setsockopt(client.fd, IPPROTO_TCP, TCP_QUICKACK, &one, sizeof one);
  client.input.insert(client.input.end(), buffer, buffer + got);
  inputHeld_ += static_cast<size_t>(got);
  if (inputHeld_ > limits_.maxInputHeld) {
    Close(client.fd);  // the client that brings what arriving frames hold past the bound
    return;
  }
  Bytes& input = client.input;
  size_t start = 0;
  for (;;) {
    const size_t available = input.size() - start;
    if (available < 3) break;
    const uint8_t* frame = input.data() + start;
    uint64_t length = 0;
    size_t at = 2;
    bool complete = false;
    while (at < available && at - 2 < 4) {
      const uint8_t byte = frame[at++];
      length |= static_cast<uint64_t>(byte & 0x7F) << (7 * (at - 3));
      if ((byte & 0x80) == 0) {
        complete = true;
        break;
      }
    }
    if ((!complete && at - 2 >= 4) || length > kMaxBody) {
      Close(client.fd);  // a client breaking its own framing rules
      return;
    }
    if (!complete || available - at < length) break;
    Bytes body(frame + at, frame + at + length);
    for (size_t i = 0; i < body.size(); ++i) body[i] ^= key_[i % 8];
    const uint8_t header = frame[0];
    start += at + static_cast<size_t>(length);
    Handle(client, header, body);
  }
  input.erase(input.begin(), input.begin() + static_cast<long>(start));
  inputHeld_ -= std::min(inputHeld_, start);
}

void ChatHub::Handle(Client& client, uint8_t header, const Bytes& body) {
  const uint8_t type = header >> 4;
  Reader reader{body};
  std::lock_guard lock(mutex_);
  client.arrival.frame(tavi::Clock::current().monotonic());
  if (client.arrival.dismissed) return;
  switch (type) {
    case 1: {  // CONNECT
      reader.Str();   // protocol name
      reader.Skip(1); // version
      const uint8_t flags = reader.U8();
      // The one number of the protocol written in the host's order.
      const uint8_t keepAliveLow = reader.U8();
      const double keepAlive = keepAliveLow | reader.U8() << 8;
      reader.Str();    // client id
      if (flags & 0x04) reader.Str(), reader.Str();
      if (flags & 0x80) reader.Str();  // application key
      const std::string token = (flags & 0x40) ? reader.Str() : "";
      Bytes answer;
      const std::optional<std::string> user = UserOfTokenLocked(token);
      if (user) {
        client.userId = *user;
        client.token = token;
        client.signedIn = ++signIns_;
        // A little over the keep-alive, for a ping on its way; never under the client's own ping
        // period, which holds whatever keep-alive it states, nor so long that a client gone holds its
        // place for hours.
        const double stated = std::clamp(keepAlive, limits_.leastKeepAlive,
                                         std::max(limits_.leastKeepAlive, limits_.mostKeepAlive));
        client.arrival.speak(tavi::Clock::current().monotonic(), 1.5 * stated);
        chat_hub::PutU16(answer, 0);
        chat_hub::PutString(answer, *user);
        changed_.notify_all();
      } else {
        chat_hub::PutU16(answer, 4);  // the token is refused
      }
      // Room first: the connections it puts out are told before the newcomer hears it is in.
      if (user) RoomForSignInLocked(client);
      SendLocked(client, 0x20, answer);
      break;
    }
    case 3: {  // PUBLISH
      reader.Skip(8);
      const std::string topic = reader.Str();
      const std::string target = reader.Str();
      const uint16_t id = reader.U16();
      zcproto::UpStreamMessage message;
      const Bytes payload = reader.Rest();
      message.ParseFromArray(payload.data(), static_cast<int>(payload.size()));
      std::string uid;
      const int32_t conversation = TypeOfTopic(topic);
      int64_t time = std::max(NowMs(), lastTime_ + 1);
      // Someone removed from a group (or never in it) writes into it no more: the members would
      // read them still, though the group's settings no longer list them.
      uint16_t status = 0;
      if (conversation == 3 && !client.userId.empty()) {
        const auto group = groups_.find(target);
        if (group != groups_.end() &&
            std::find(group->second.begin(), group->second.end(), client.userId) == group->second.end()) {
          status = kNotAMember;
        }
      }
      if (status == 0 && conversation != 0 && !client.userId.empty()) {
        HubMessage routed = RouteLocked(client.userId, conversation, target, message.classname(), message.content(),
                                        message.pushtext(), "", /*lasting=*/true);
        uid = routed.uid;
        time = routed.time;
      }
      lastTime_ = time;
      Bytes ack;
      chat_hub::PutU16(ack, id);
      chat_hub::PutU32(ack, static_cast<uint32_t>(time / 1000));
      chat_hub::PutU16(ack, status);
      chat_hub::PutU16(ack, static_cast<uint16_t>(time % 1000));
      if (!uid.empty()) chat_hub::PutString(ack, uid);
      SendLocked(client, 0x40, ack);
      break;
    }
    case 5: {  // QUERY
      reader.Skip(8);
      const std::string topic = reader.Str();
      reader.Str();  // target
      const uint16_t id = reader.U16();
      const Bytes payload = reader.Rest();
      const std::optional<uint16_t> quiet = QuietAnswerLocked(client.userId, topic, payload);
      const Bytes answerBody = quiet ? Bytes{} : QueryAnswerLocked(client.userId, topic, payload).value_or(Bytes{});
      const int64_t now = std::max(NowMs(), lastTime_);
      Bytes answer;
      chat_hub::PutU16(answer, id);
      chat_hub::PutU32(answer, static_cast<uint32_t>(now / 1000));
      chat_hub::PutU16(answer, quiet.value_or(0));
      answer.insert(answer.end(), answerBody.begin(), answerBody.end());
      if (heldTopics_.count(topic) != 0) {
        heldAnswers_.push_back({topic, client.fd, client.userId, std::move(answer)});
        break;
      }
      SendLocked(client, 0x62, answer);
      break;
    }
    case 12:  // PINGREQ
      SendLocked(client, 0xD0, {});
      break;
    default:  // acknowledgements of our pushes, DISCONNECT: nothing to answer
      break;
  }
}

void ChatHub::KickLocked(Client& client) {
  SendLocked(client, 0xE0, {0x00, 0x01});  // reason 1: the client reports a kick and stays away
  client.userId.clear();
  client.token.clear();
  // It can never sign in again: it goes as soon as its DISCONNECT is on its way, and first of all for
  // a newcomer.
  client.arrival.dismiss(tavi::Clock::current().monotonic(), 1);
  FlushLocked(client);
  changed_.notify_all();
  Wake();
}

void ChatHub::FlushLocked(Client& client) {
  while (client.outputSent < client.output.size()) {
    const ssize_t n = ::send(client.fd, client.output.data() + client.outputSent,
                             client.output.size() - client.outputSent, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n <= 0) break;
    client.outputSent += static_cast<size_t>(n);
  }
  if (client.outputSent < client.output.size()) return;
  client.output.clear();
  client.outputSent = 0;
  if (client.arrival.dismissed) ::shutdown(client.fd, SHUT_WR);  // after a kick's DISCONNECT
}

void ChatHub::RoomForSignInLocked(Client& newcomer) {
  std::vector<Client*> own;
  std::map<std::string, uint64_t> newest;
  for (auto& [fd, client] : clients_) {
    if (client->userId.empty() || client->closing) continue;
    newest[client->userId] = std::max(newest[client->userId], client->signedIn);
    if (client->userId == newcomer.userId) own.push_back(client.get());
  }
  // One token opened hundreds, each left silent, or one phone reconnected again and again over a
  // network that drops its connections without a word: the user's newest are the ones in use.
  std::sort(own.begin(), own.end(), [](const Client* a, const Client* b) { return a->signedIn < b->signedIn; });
  const size_t perUser = std::max<size_t>(limits_.placesPerUser, 1);
  for (size_t i = 0; i + perUser < own.size(); ++i) KickLocked(*own[i]);
  // Full of others, each within their bound: the newcomer proved a token, so it stays, and one held
  // goes. First a user's older connection, while the user holds a newer one (it keeps chatting on
  // that), then any; among those, the one silent longest. A client in use speaks at least every
  // leastKeepAlive (its ping), so the one silent longest is the likeliest gone without a word, and
  // one person's spare place goes before another person's only one. It is closed, not kicked: a
  // client still there reconnects.
  const auto leaving = silence_->roomToSpeak(clients_, kArrivalOf, newcomer.arrival, [&](const auto& entry) {
    return entry.second->signedIn != newest[entry.second->userId];
  });
  if (leaving != clients_.end()) CloseLocked(leaving->first);
}

bool ChatHub::SendLocked(Client& client, uint8_t header, const Bytes& body) {
  if (client.arrival.dismissed) return false;  // kicked, or closing
  if (client.backlog() > limits_.maxOutput) {
    client.closing = true;  // it has stopped taking what it is sent
    // Its place is free already: a sign-in before the thread's next turn closes no other to make room.
    client.arrival.dismiss(tavi::Clock::current().monotonic(), 0);
    Wake();
    return false;
  }
  const Bytes frame = ChatServerPeer::Encode(header, body, key_);
  client.output.insert(client.output.end(), frame.begin(), frame.end());
  FlushLocked(client);
  if (client.backlog() > 0) Wake();  // the thread flushes the rest when the socket takes it
  return true;
}

std::optional<Bytes> ChatHub::QueryAnswerLocked(const std::string& userId, const std::string& topic,
                                                const Bytes& payload) {
  if (topic == "pullMsg") return PullAnswerLocked(userId, payload);
  if (auto it = answers_.find(topic); it != answers_.end()) return it->second;
  if (mediaBaseUrl_.empty()) return std::nullopt;
  if (topic == "qnTkn") {
    if (mediaStore_ && userId.empty()) return std::nullopt;  // the store takes only a user's own
    zcproto::QNupTokenO token;
    token.set_token(mediaStore_ ? mediaStore_->userToken(userId) : uploadToken_);
    return chat_hub::Serialize(token);
  }
  if (topic == "qnUrl") {
    // The key travels as the class name of an upstream message; the address as a period's start.
    zcproto::UpStreamMessage ask;
    if (!ask.ParseFromArray(payload.data(), static_cast<int>(payload.size())) || ask.classname().empty()) {
      return std::nullopt;
    }
    zcproto::AddUnpushPeriodI address;
    address.set_starttime(mediaBaseUrl_ + "/media/" + ask.classname());
    return chat_hub::Serialize(address);
  }
  return std::nullopt;
}

std::optional<uint16_t> ChatHub::QuietAnswerLocked(const std::string& userId, const std::string& topic,
                                                   const Bytes& payload) {
  static const std::map<std::string, std::pair<char, bool>> kTopics = {
      {"blkPPush", {'+', false}}, {"unblkPPush", {'-', false}}, {"qryPPush", {'?', false}},
      {"blkDPush", {'+', true}},  {"unblkDPush", {'-', true}},  {"qryDPush", {'?', true}}};
  const auto it = kTopics.find(topic);
  if (it == kTopics.end()) return std::nullopt;
  constexpr uint16_t kRefused = 2;
  zcproto::AddUnpushPeriodI ask;
  if (!ask.ParseFromArray(payload.data(), static_cast<int>(payload.size())) || ask.starttime().empty() ||
      ask.starttime().size() > kMostQuietTarget) {
    return kRefused;
  }
  const auto [what, group] = it->second;
  auto key = std::make_tuple(userId, group, ask.starttime());
  if (what == '?') return quiet_.count(key) != 0 ? 1 : 0;
  if (what == '+') {
    if (quiet_.count(key) != 0) return 0;
    if (quiet_.size() >= kMostQuiet) return kRefused;
    quiet_.insert(std::move(key));
  } else if (quiet_.erase(key) == 0) {
    return 0;
  }
  KeptChangedLocked();
  return 0;
}

HubMessage ChatHub::RouteLocked(const std::string& fromUserId, int32_t type, const std::string& target,
                                const std::string& objectName, const std::string& content, const std::string& pushText,
                                const std::string& uid, bool lasting) {
  HubMessage routed;
  routed.fromUserId = fromUserId;
  routed.conversationType = type;
  routed.targetId = target;
  routed.objectName = objectName;
  routed.content = content;
  routed.pushText = pushText;
  routed.uid = uid.empty() ? uidPrefix_ + std::to_string(++nextUid_) : uid;
  // Strictly increasing: a receiver never gets two messages of one sender in the same millisecond.
  routed.time = std::max(NowMs(), lastTime_ + 1);
  lastTime_ = routed.time;
  if (type == 1) {
    routed.recipients.push_back(target);
  } else if (type == 3) {
    for (const auto& member : groups_[target]) {
      if (member != fromUserId) routed.recipients.push_back(member);
    }
  }
  zcproto::DownStreamMessage down;
  down.set_fromuserid(fromUserId);
  down.set_type(type);
  if (type != 1) down.set_groupid(target);
  down.set_classname(objectName);
  down.set_content(content);
  down.set_datatime(routed.time);
  down.set_status(0);
  down.set_msgid(routed.uid);
  Bytes serialized = chat_hub::Serialize(down);
  std::vector<std::string> waiting;
  for (const auto& recipient : routed.recipients) {
    bool handed = false;
    for (auto& [fd, client] : clients_) {
      if (client->userId != recipient) continue;
      Bytes body(8, 's');
      chat_hub::PutU32(body, static_cast<uint32_t>(routed.time / 1000));
      chat_hub::PutString(body, "s_msg");
      chat_hub::PutString(body, "");
      if (++nextPublishId_ == 0) ++nextPublishId_;  // 0 is no message id
      chat_hub::PutU16(body, nextPublishId_);
      body.insert(body.end(), serialized.begin(), serialized.end());
      handed = SendLocked(*client, 0x32, body) || handed;
    }
    if (lasting && !handed) waiting.push_back(recipient);
  }
  // The file names the next UID too: a later run with the same prefix gives no UID twice.
  if (lasting) KeptChangedLocked();
  KeepLocked(routed, std::move(serialized), std::move(waiting));
  ++routed_;
  changed_.notify_all();
  return routed;
}

void ChatHub::KeepLocked(HubMessage message, Bytes body, std::vector<std::string> waiting) {
  size_t bytes = sizeof(Kept) + peers::heapBlock(body.size()) + peers::heapOf(message.fromUserId) +
                 peers::heapOf(message.targetId) + peers::heapOf(message.objectName) + peers::heapOf(message.content) +
                 peers::heapOf(message.pushText) + peers::heapOf(message.uid) +
                 peers::heapBlock(message.recipients.capacity() * sizeof(std::string)) +
                 peers::heapBlock(waiting.capacity() * sizeof(std::string));
  for (const auto& recipient : message.recipients) bytes += peers::heapOf(recipient);
  for (const auto& recipient : waiting) bytes += peers::heapOf(recipient);
  const std::string sender = message.fromUserId;
  // A message past a bound on its own is routed but not kept.
  if (bytes > keeping_.perSender || bytes > keeping_.total) return;
  auto drop = [&](std::deque<Kept>::iterator it) {
    keptBySender_[it->message.fromUserId] -= it->bytes;
    keptBytes_ -= it->bytes;
    if (!it->waiting.empty()) KeptChangedLocked();
    return kept_.erase(it);
  };
  for (auto it = kept_.begin(); it != kept_.end() && keptBySender_[sender] + bytes > keeping_.perSender;) {
    it = it->message.fromUserId == sender ? drop(it) : it + 1;
  }
  while (!kept_.empty() && keptBytes_ + bytes > keeping_.total) drop(kept_.begin());
  keptBySender_[sender] += bytes;
  keptBytes_ += bytes;
  kept_.push_back(Kept{std::move(message), std::move(body), std::move(waiting), bytes});
}

Bytes ChatHub::PullAnswerLocked(const std::string& userId, const Bytes& request) {
  zcproto::SyncRequestMsg ask;
  ask.ParseFromArray(request.data(), static_cast<int>(request.size()));
  zcproto::HistoryMessagesO answer;
  int64_t syncTime = ask.synctime();
  size_t taken = 0;
  for (auto it = kept_.begin(); it != kept_.end() && taken < kMaxPull; ++it) {
    const auto& recipients = it->message.recipients;
    if (it->message.time <= ask.synctime() || std::find(recipients.begin(), recipients.end(), userId) == recipients.end()) {
      continue;
    }
    answer.add_list()->ParseFromArray(it->body.data(), static_cast<int>(it->body.size()));
    if (std::erase(it->waiting, userId) > 0) KeptChangedLocked();
    syncTime = std::max(syncTime, it->message.time);
    ++taken;
  }
  answer.set_synctime(syncTime);
  return chat_hub::Serialize(answer);
}

HubMessage ChatHub::PublishAsServer(const std::string& fromUserId, int32_t conversationType, const std::string& targetId,
                                    const std::string& objectName, const std::string& content,
                                    const std::string& pushText, const std::string& uid, Waits waits) {
  std::lock_guard lock(mutex_);
  return RouteLocked(fromUserId, conversationType, targetId, objectName, content, pushText, uid,
                     /*lasting=*/waits == Waits::UntilHanded);
}

std::vector<HubMessage> ChatHub::Messages() const {
  std::lock_guard lock(mutex_);
  std::vector<HubMessage> messages;
  for (const Kept& kept : kept_) messages.push_back(kept.message);
  return messages;
}

size_t ChatHub::KeptBytes() const {
  std::lock_guard lock(mutex_);
  return keptBytes_;
}

bool ChatHub::WaitForMessages(size_t count, double timeoutSeconds) const {
  std::unique_lock lock(mutex_);
  return changed_.wait_for(lock, std::chrono::duration<double>(timeoutSeconds),
                           [&] { return routed_ >= count; });
}

std::set<std::string> ChatHub::ConnectedUsers() const {
  std::lock_guard lock(mutex_);
  std::set<std::string> users;
  for (const auto& [fd, client] : clients_) {
    if (!client->userId.empty()) users.insert(client->userId);
  }
  return users;
}

bool ChatHub::WaitForUser(const std::string& userId, double timeoutSeconds) const {
  std::unique_lock lock(mutex_);
  return changed_.wait_for(lock, std::chrono::duration<double>(timeoutSeconds), [&] {
    for (const auto& [fd, client] : clients_) {
      if (client->userId == userId) return true;
    }
    return false;
  });
}

}  // namespace chatpeer
