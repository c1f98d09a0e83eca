/*
 * Plays the server end of a scrambled, framed chat protocol for one client at a time, so that
 * tests can script the answers. One thread accepts, reads, records and answers frames, while other
 * threads may change the scripted behaviour, send frames of their own or wait for something to
 * arrive. Everything sent goes through one output buffer, which is written at once where possible
 * and otherwise finished by the polling thread. Locks are taken in the order handlerMutex_,
 * sendMutex_, mutex_. Other threads may only shut the client's descriptor down, because closing it
 * is left to the polling thread, or to Stop once that thread has ended.
 */
#include "peers/chat/chat_peer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>

#include "peers/acceptor.h"
#include "peers/listen_port.h"
#include "platform/foundation/clock_wait.h"

namespace chatpeer {
namespace {

// High byte first, so 0x0102 goes out as 01 02. Cursor::U16 reads the same order back.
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

// Reads the body fields of client frames; a short body simply yields what is there.
struct Cursor {
  // Held by reference, so the frame whose body is being read must not be moved or changed while
  // the cursor is in use.
  const Bytes& b;
  size_t at = 0;
  uint16_t U16() {
    // With fewer than two bytes left the result is 0, and a single leftover byte is skipped, so
    // later reads find nothing either. Since at never passes the end, the subtractions below
    // cannot wrap.
    if (at + 2 > b.size()) return at = b.size(), 0;
    const uint16_t v = static_cast<uint16_t>(b[at] << 8 | b[at + 1]);
    at += 2;
    return v;
  }
  std::string Str() {
    const size_t n = U16();
    // The announced length is cut to what remains: a length of 5 with three bytes left gives those
    // three.
    const size_t take = std::min(n, b.size() - at);
    std::string s(b.begin() + static_cast<long>(at), b.begin() + static_cast<long>(at + take));
    at += take;
    return s;
  }
  std::string Raw(size_t n) {
    const size_t take = std::min(n, b.size() - at);
    std::string s(b.begin() + static_cast<long>(at), b.begin() + static_cast<long>(at + take));
    at += take;
    return s;
  }
};

}  // namespace

ChatServerPeer::ChatServerPeer(const ScrambleKey& key) : key_(key) {}

ChatServerPeer::~ChatServerPeer() { Stop(); }

// Lays out header, checksum, body length and scrambled body. The length goes seven bits at a time,
// lowest first, with the top bit set while more follow: 300 is 44 + 2 * 128 and becomes AC 02. The
// checksum is the header XORed with the length bytes, and does not cover the body.
Bytes ChatServerPeer::Encode(uint8_t header, const Bytes& body, const ScrambleKey& key) {
  Bytes out;
  Bytes length;
  size_t n = body.size();
  // The loop runs at least once, because an empty body still needs its single length byte of 0.
  do {
    uint8_t byte = n % 128;
    n /= 128;
    if (n > 0) byte |= 0x80;
    length.push_back(byte);
  } while (n > 0);
  uint8_t checksum = header;
  for (uint8_t b : length) checksum ^= b;
  out.push_back(header);
  out.push_back(checksum);
  out.insert(out.end(), length.begin(), length.end());
  for (size_t i = 0; i < body.size(); ++i) out.push_back(body[i] ^ key[i % 8]);
  return out;
}

// Fails when the thread is already running or no listening socket could be had. After Stop it can
// be called again; frames and counts from the earlier run are kept.
bool ChatServerPeer::Start(uint16_t port) {
  if (thread_.joinable()) return false;
  listenFd_ = peers::listenPreferringPort(port, 8, SOCK_CLOEXEC, &port_);
  if (listenFd_ < 0) return false;
  wakeFd_ = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // A previous Stop leaves this true, and the new thread would return on its first round.
    stopping_ = false;
  }
  tavi::PendingWork::begin();  // until the thread reports for itself
  thread_ = std::thread([this] { Run(); });
  return true;
}

// Does nothing when the thread is not running, so the destructor may follow an explicit call. It
// must not be called from the query handler, which runs on the very thread joined here.
void ChatServerPeer::Stop() {
  if (!thread_.joinable()) return;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
  }
  const uint64_t one = 1;
  // Gets the thread out of poll, which would otherwise sleep until its timeout before looking at
  // stopping_.
  [[maybe_unused]] ssize_t n = ::write(wakeFd_, &one, sizeof one);
  // The descriptors are closed only after the join, since the thread polls them until it returns.
  thread_.join();
  std::lock_guard<std::mutex> sendLock(sendMutex_);
  std::lock_guard<std::mutex> lock(mutex_);
  if (clientFd_ >= 0) ::close(clientFd_);
  clientFd_ = -1;
  ::close(listenFd_);
  ::close(wakeFd_);
}

void ChatServerPeer::SetBehaviour(const Behaviour& behaviour) {
  std::lock_guard<std::mutex> lock(mutex_);
  behaviour_ = behaviour;
}

Behaviour ChatServerPeer::CurrentBehaviour() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return behaviour_;
}

void ChatServerPeer::Run() {
  // A test stepping a manual clock waits for this thread's answers like for a run loop's work.
  tavi::PendingWork::PollingThread board;
  // Gives back the count taken in Start, but only once this thread has a board of its own to
  // report with.
  tavi::PendingWork::end();
  peers::Acceptor acceptor(listenFd_, wakeFd_);
  for (;;) {
    int client;
    bool reading;
    bool writing;
    {
      std::lock_guard<std::mutex> sendLock(sendMutex_);
      // The state is read afresh each round under the locks, then both are released so that poll
      // never sleeps holding one.
      writing = outputSent_ < output_.size();
      std::lock_guard<std::mutex> lock(mutex_);
      if (stopping_) return;
      client = clientFd_;
      reading = reading_;
    }
    // Room to write is asked for only while output is waiting; an idle socket is nearly always
    // writable and poll would return at once every time.
    const short events = static_cast<short>((reading ? POLLIN : 0) | (writing ? POLLOUT : 0));
    pollfd fds[3] = {{acceptor.pollFd(), POLLIN, 0}, {wakeFd_, POLLIN, 0}, {client, events, 0}};
    // With no events wanted the client is left out altogether, because poll reports a hangup even
    // when not asked, and a client that is not being read would keep the loop spinning.
    const nfds_t count = client >= 0 && events != 0 ? 3 : 2;
    std::vector<tavi::PendingWork::WatchedFd> watched;
    for (nfds_t i = 0; i < count; ++i) {
      if (fds[i].fd >= 0) watched.push_back({fds[i].fd, fds[i].events});
    }
    // Listed while not polled too, so that bytes still on their way to it are waited for.
    if (client >= 0 && count == 2) watched.push_back({client, 0});
    board.idle(std::move(watched));
    const int n = ::poll(fds, count, acceptor.pollTimeout(1000));
    board.busy();
    if (n <= 0) continue;
    // Reading resets the eventfd's counter, without which poll would keep returning. The wake
    // carries no message: the next round picks up whatever changed.
    if (fds[1].revents != 0) {
      uint64_t value;
      [[maybe_unused]] ssize_t r = ::read(wakeFd_, &value, sizeof value);
    }
    if (fds[0].revents & POLLIN) {
      const int accepted = acceptor.accept(SOCK_CLOEXEC | SOCK_NONBLOCK);
      if (accepted >= 0) {
        // Frames go out as they are made: a small answer written behind an unacknowledged one would
        // otherwise wait for the client's delayed acknowledgement.
        const int one = 1;
        ::setsockopt(accepted, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        // One client at a time: the newest wins, but what the old one sent before it went (a
        // DISCONNECT, typically) is still recorded.
        if (client >= 0) {
          uint8_t buffer[65536];
          ssize_t got;
          while ((got = ::recv(client, buffer, sizeof buffer, MSG_DONTWAIT)) > 0) {
            // A broken frame needs no separate close here, as the old descriptor is closed just
            // below. HandleBytes has to run before sendMutex_ is taken, because its answers take
            // that lock.
            if (!HandleBytes(buffer, static_cast<size_t>(got))) break;
          }
        }
        std::lock_guard<std::mutex> sendLock(sendMutex_);
        // Unsent output, like the unfinished input cleared below, belongs to the old connection
        // and would corrupt the new client's stream.
        output_.clear();
        outputSent_ = 0;
        std::lock_guard<std::mutex> lock(mutex_);
        if (clientFd_ >= 0) ::close(clientFd_);
        clientFd_ = accepted;
        ++connections_;
        input_.clear();
        changed_.notify_all();
        // The events in fds[2] were reported for the old client, so they must not be applied to
        // the new one.
        continue;
      }
    }
    if (client < 0 || fds[2].revents == 0) continue;
    if (fds[2].revents & POLLOUT) {
      std::lock_guard<std::mutex> sendLock(sendMutex_);
      if (!FlushLocked(client)) {
        CloseClient(client);
        continue;
      }
    }
    if (reading && (fds[2].revents & (POLLIN | POLLHUP | POLLERR))) {
      uint8_t buffer[65536];
      const ssize_t got = ::recv(client, buffer, sizeof buffer, 0);
      if (got > 0) {
        // Acknowledged at once, as a server under real traffic would by sending: a client that writes
        // a small acknowledgement and then its next request holds the request until the first is
        // acknowledged, and a delayed acknowledgement makes every such request wait 40 ms.
        const int one = 1;
        ::setsockopt(client, IPPROTO_TCP, TCP_QUICKACK, &one, sizeof one);
        if (!HandleBytes(buffer, static_cast<size_t>(got))) {
          std::lock_guard<std::mutex> sendLock(sendMutex_);
          CloseClient(client);
        }
      } else if (got == 0 || (errno != EAGAIN && errno != EINTR)) {
        // Zero bytes mean the client ended its stream. EAGAIN and EINTR only mean nothing was read
        // this time, so the connection stays.
        std::lock_guard<std::mutex> sendLock(sendMutex_);
        CloseClient(client);
      }
    }
  }
}

void ChatServerPeer::CloseClient(int fd) {
  // The caller holds sendMutex_: a send copies the descriptor under it and writes to it after, so
  // closing without it could close, and a new client reuse, the number a send is about to write to.
  std::lock_guard<std::mutex> lock(mutex_);
  // Acts only if fd is still the current client. Its unsent output goes with it, while a partly
  // received frame stays in input_ until the next accept clears it.
  if (clientFd_ == fd) {
    ::close(clientFd_);
    clientFd_ = -1;
    output_.clear();
    outputSent_ = 0;
  }
  changed_.notify_all();
}

// Adds the bytes to input_ and handles each frame that is now whole, keeping an unfinished tail
// for the next call. False means the stream broke the size rules and the connection should go;
// frames ahead of the bad one have been handled by then.
bool ChatServerPeer::HandleBytes(const uint8_t* bytes, size_t length) {
  input_.insert(input_.end(), bytes, bytes + length);
  // Frames are taken by offset and the buffer shortened once, so a burst of small frames costs
  // linear time.
  size_t start = 0;
  bool ok = true;
  for (;;) {
    const size_t available = input_.size() - start;
    // The shortest frame is three bytes: header, checksum and one length byte.
    if (available < 3) break;
    const uint8_t* frameStart = input_.data() + start;
    uint64_t value = 0;
    size_t at = 2;
    bool complete = false;
    while (at < available && at - 2 < kMaxLengthBytes) {
      const uint8_t byte = frameStart[at++];
      // at has already moved on, so the first length byte, at offset 2, is shifted by 0 and the
      // next by 7: AC 02 gives 44 + 256 = 300.
      value |= static_cast<uint64_t>(byte & 0x7F) << (7 * (at - 3));
      if ((byte & 0x80) == 0) {
        complete = true;
        break;
      }
    }
    // The client's own rules: more length bytes or a longer body than it would ever send.
    if ((!complete && at - 2 >= kMaxLengthBytes) || value > kMaxBody) {
      ok = false;
      break;
    }
    if (!complete || available - at < value) break;
    const size_t total = at + static_cast<size_t>(value);
    Frame frame;
    frame.header = frameStart[0];
    frame.type = frameStart[0] >> 4;
    frame.qos = (frameStart[0] >> 1) & 3;
    frame.raw.assign(frameStart, frameStart + total);
    frame.body.assign(frameStart + at, frameStart + total);
    // XOR with the same repeating eight key bytes undoes the scrambling in Encode. raw keeps the
    // bytes as they came.
    for (size_t i = 0; i < frame.body.size(); ++i) frame.body[i] ^= key_[i % 8];
    start += total;
    HandleFrame(std::move(frame));
  }
  if (!ok) {
    input_.clear();
    return false;
  }
  input_.erase(input_.begin(), input_.begin() + static_cast<long>(start));
  return true;
}

// Parses the fields its type carries, records the frame, then answers it. It runs on the polling
// thread with no lock held, since recording and sending each take their own.
void ChatServerPeer::HandleFrame(Frame frame) {
  Cursor c{frame.body};
  switch (frame.type) {
    case 1: {  // CONNECT
      c.Str();   // protocol name
      c.Raw(1);  // version
      // Raw has just stepped past the flags byte, so it lies at c.at - 1; an empty result means
      // the body ended before it.
      frame.connectFlags = c.Raw(1).empty() ? 0 : static_cast<uint8_t>(frame.body[c.at - 1]);
      const std::string keepAlive = c.Raw(2);
      if (keepAlive.size() == 2) {
        // Low byte first, unlike the other numbers here: 3C 00 is 60.
        frame.keepAlive = static_cast<uint16_t>(static_cast<uint8_t>(keepAlive[0]) |
                                                static_cast<uint8_t>(keepAlive[1]) << 8);
      }
      frame.clientId = c.Str();
      // The optional strings have no markers of their own and must be read in this order. Flags of
      // C0 mean a user name and a password but no will.
      if (frame.connectFlags & 0x04) {
        frame.willTopic = c.Str();
        frame.willMessage = c.Str();
      }
      if (frame.connectFlags & 0x80) frame.userName = c.Str();
      if (frame.connectFlags & 0x40) frame.password = c.Str();
      break;
    }
    case 3:
    case 5:  // PUBLISH, QUERY
      frame.signature = c.Raw(8);
      frame.topic = c.Str();
      frame.target = c.Str();
      frame.value = c.U16();
      frame.payload.assign(frame.body.begin() + static_cast<long>(c.at), frame.body.end());
      break;
    case 4:
    case 7:
    case 14:
      frame.value = c.U16();
      break;
    default:
      break;
  }
  // A copy, so that mutex_ is free again when the answers below take it.
  const Behaviour b = CurrentBehaviour();
  const uint8_t type = frame.type;
  const uint16_t id = frame.value;
  const std::string topic = frame.topic;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Counted even when recording is off, and before the answer goes out, so a test that has seen
    // the answer also finds the frame counted.
    ++received_[type & 0x0F];
    if (recording_) RecordLocked(frame);
    changed_.notify_all();
  }
  if (type == 5) {
    // Held while the handler runs, so SetQueryHandler returns only when the old handler is no
    // longer in use. The handler may send frames but must not replace itself.
    std::lock_guard<std::mutex> handlerLock(handlerMutex_);
    if (queryHandler_) {
      queryHandler_(frame);
      return;
    }
  }
  switch (type) {
    case 1:
      if (b.answerConnect) SendConnAck(b.connAckCode, b.userId);
      break;
    case 3:
      if (b.answerPublish) SendPubAck(id, b.pubAckStatus, b.pubAckUid);
      break;
    case 5:
      if (b.answerQuery) {
        auto it = b.queryAnswers.find(topic);
        // A topic with no prepared answer still gets its acknowledgement, with an empty payload.
        SendQueryAck(id, b.queryAckStatus, it == b.queryAnswers.end() ? Bytes{} : it->second, b.queryAckQos);
      }
      break;
    case 12:
      // An empty frame written out: with length byte 00 the checksum equals the header, D0.
      if (b.answerPing) SendRaw({0xD0, 0xD0, 0x00});
      break;
    default:
      break;
  }
}

// True means the bytes were sent or queued, not that the client has them. sendMutex_ is held
// throughout, so frames from different threads never mix.
bool ChatServerPeer::SendRaw(const Bytes& bytes) {
  std::lock_guard<std::mutex> sendLock(sendMutex_);
  int fd;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    fd = clientFd_;
  }
  if (fd < 0) return false;
  if (outputSent_ > 0 && outputSent_ == output_.size()) {
    output_.clear();
    outputSent_ = 0;
  }
  // A client that does not read must not stall the peer (whose thread also answers) nor grow its
  // memory without end.
  if (output_.size() - outputSent_ + bytes.size() > kMaxPendingOutput) {
    std::lock_guard<std::mutex> lock(mutex_);
    // Only shut down, not closed: the polling thread may be using the descriptor and closes it
    // itself.
    if (clientFd_ == fd) ::shutdown(fd, SHUT_RDWR);
    return false;
  }
  output_.insert(output_.end(), bytes.begin(), bytes.end());
  if (!FlushLocked(fd)) return false;
  if (outputSent_ < output_.size()) {
    const uint64_t one = 1;
    // The polling thread may be asleep without having asked for room to write, and has to go round
    // again to do so.
    [[maybe_unused]] ssize_t n = ::write(wakeFd_, &one, sizeof one);
  }
  return true;
}

// The caller holds sendMutex_. A full socket is no failure: the rest stays in output_ from
// outputSent_ on and the result is still true. False means the connection is broken, and closing
// it is left to the polling thread.
bool ChatServerPeer::FlushLocked(int fd) {
  while (outputSent_ < output_.size()) {
    // MSG_NOSIGNAL turns a write to a closed connection into an error instead of a SIGPIPE that
    // would end the process.
    const ssize_t n = ::send(fd, output_.data() + outputSent_, output_.size() - outputSent_, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
    if (n <= 0) return false;
    outputSent_ += static_cast<size_t>(n);
  }
  if (outputSent_ == output_.size()) {
    output_.clear();
    outputSent_ = 0;
  }
  return true;
}

bool ChatServerPeer::SendFrame(uint8_t header, const Bytes& body) { return SendRaw(Encode(header, body, key_)); }

bool ChatServerPeer::SendConnAck(uint16_t code, const std::optional<std::string>& userId) {
  Bytes body;
  PutU16(body, code);
  if (code == 0 && userId) PutString(body, *userId);
  return SendFrame(0x20, body);
}

bool ChatServerPeer::SendPublish(const std::string& topic, const std::string& target, uint16_t messageId, uint8_t qos,
                                 bool dup, const Bytes& payload, uint32_t time) {
  // Eight filler bytes stand where the signature goes.
  Bytes body(8, 's');
  PutU32(body, time);
  PutString(body, topic);
  PutString(body, target);
  PutU16(body, messageId);
  body.insert(body.end(), payload.begin(), payload.end());
  // The low header bits carry the flags: qos 1 with dup gives 30 | 08 | 02 = 3A.
  return SendFrame(static_cast<uint8_t>(0x30 | (dup ? 0x08 : 0) | (qos & 3) << 1), body);
}

bool ChatServerPeer::SendPubAck(uint16_t messageId, uint16_t status, const std::string& uid, bool dup) {
  const Behaviour b = CurrentBehaviour();
  Bytes body;
  PutU16(body, messageId);
  PutU32(body, b.serverTime);
  PutU16(body, status);
  PutU16(body, b.milliseconds);
  if (!uid.empty()) PutString(body, uid);
  return SendFrame(dup ? 0x48 : 0x40, body);
}

// Message id, time and status take 2 + 4 + 2 = 8 bytes, so the payload starts at offset 8. Unlike
// SendPubAck, no milliseconds are sent. With qos 1 the header is 62.
bool ChatServerPeer::SendQueryAck(uint16_t messageId, uint16_t status, const Bytes& payload, uint8_t qos) {
  const Behaviour b = CurrentBehaviour();
  Bytes body;
  PutU16(body, messageId);
  PutU32(body, b.serverTime);
  PutU16(body, status);
  body.insert(body.end(), payload.begin(), payload.end());
  return SendFrame(static_cast<uint8_t>(0x60 | (qos & 3) << 1), body);
}

bool ChatServerPeer::SendDisconnect(uint16_t reason) {
  Bytes body;
  PutU16(body, reason);
  return SendFrame(0xE0, body);
}

// While reading is off, the client's bytes stay in the socket, though a newly accepted client
// still causes the old one to be drained. The wake makes a sleeping poll take up the change; it
// needs the eventfd made by Start.
void ChatServerPeer::SetReading(bool reading) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    reading_ = reading;
  }
  const uint64_t one = 1;
  [[maybe_unused]] ssize_t n = ::write(wakeFd_, &one, sizeof one);
}

void ChatServerPeer::DropConnection() {
  std::lock_guard<std::mutex> lock(mutex_);
  // The peer thread sees the end of the stream and closes the descriptor itself.
  if (clientFd_ >= 0) ::shutdown(clientFd_, SHUT_RDWR);
}

std::vector<Frame> ChatServerPeer::Frames() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return std::vector<Frame>(frames_.begin(), frames_.end());
}

size_t ChatServerPeer::Connections() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return connections_;
}

// The count runs over the peer's whole life, not from this call, so frames that came earlier
// satisfy it at once. False means the time ran out.
bool ChatServerPeer::WaitForFrames(uint8_t type, size_t count, double timeoutSeconds) const {
  std::unique_lock<std::mutex> lock(mutex_);
  return changed_.wait_for(lock, std::chrono::duration<double>(timeoutSeconds),
                           [&] { return received_[type & 0x0F] >= count; });
}

// The caller holds mutex_. The oldest frames are dropped until the total fits, but the newest is
// kept even if it alone is too big: with a limit of 1000, sizes 600 and then 500 make 1100, and
// the first goes.
void ChatServerPeer::RecordLocked(Frame frame) {
  // What a frame holds: its bytes twice (raw and descrambled), the payload and the fields.
  const auto size = [](const Frame& f) {
    return sizeof(Frame) + f.raw.size() + f.body.size() + f.payload.size() + f.clientId.size() +
           f.willTopic.size() + f.willMessage.size() + f.userName.size() + f.password.size() + f.signature.size() +
           f.topic.size() + f.target.size();
  };
  recordedBytes_ += size(frame);
  frames_.push_back(std::move(frame));
  while (frames_.size() > 1 && recordedBytes_ > maxRecordedBytes_) {
    recordedBytes_ -= size(frames_.front());
    frames_.pop_front();
  }
}

// A lower limit takes effect when the next frame is recorded. Turning recording off keeps the
// frames already held.
void ChatServerPeer::SetRecording(bool on, size_t maxBytes) {
  std::lock_guard<std::mutex> lock(mutex_);
  recording_ = on;
  maxRecordedBytes_ = maxBytes;
}

void ChatServerPeer::SetQueryHandler(QueryHandler handler) {
  std::lock_guard<std::mutex> handlerLock(handlerMutex_);
  queryHandler_ = std::move(handler);
}

// Counts clients accepted so far, including those that have since gone.
bool ChatServerPeer::WaitForConnections(size_t count, double timeoutSeconds) const {
  std::unique_lock<std::mutex> lock(mutex_);
  return changed_.wait_for(lock, std::chrono::duration<double>(timeoutSeconds),
                           [&] { return connections_ >= count; });
}

}  // namespace chatpeer
