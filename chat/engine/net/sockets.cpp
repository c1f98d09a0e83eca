/*
 * Drives non-blocking sockets from a poll loop. SocketHandler::Select admits queued sockets to the
 * table, polls them, dispatches their events, and then handles finished connects, timeouts, lost
 * connections, close requests and removals, in that order. Sockets mostly ask for work by setting
 * flags on themselves and on the handler, and an eventfd wakes a poll already in progress. SendBuf
 * may run on another thread, so outMutex_ guards the output queue and the connecting state. The
 * handler keeps plain pointers and does not delete sockets; it tells them through OnDelete that it
 * is done with them.
 */
#include "chat/engine/net/sockets.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "chat/engine/net/engine_clock.h"
#include "chat/engine/net/protocol_log.h"

namespace ZephCloud {
namespace {

// Serials only rise, so of two sockets with the same descriptor number the larger serial is the
// newer one. ProcessAddQueue decides by that.
std::atomic<uint64_t> gNextSerial{1};

}  // namespace

// ---------------------------------------------------------------------------------------------------
// ZCSocket

ZCSocket::ZCSocket(ISocketHandler* handler) : handler_(handler), serial_(gNextSerial.fetch_add(1)) {}

// The handler must forget the pointer before the object goes. Exchanging the descriptor for -1
// makes sure this destructor closes only one that is still open.
ZCSocket::~ZCSocket() {
  if (handler_ != nullptr) handler_->Remove(this);
  const int fd = fd_.exchange(-1);
  if (fd >= 0) ::close(fd);
}

// Returns 0 even when the system's close fails. Setting fd_ to -1 afterwards makes a second call
// end at the check above.
int ZCSocket::Close() {
  const int fd = fd_.load();
  if (fd < 0) {
    LogTrace("socket close, fd invalid");
    return 0;
  }
  SetInterest(false, false);
  if (::close(fd) != 0) LogError("close,%d,%s", errno, strerror(errno));
  fd_ = -1;
  return 0;
}

bool ZCSocket::Ready() const { return fd_.load() >= 0 && !closeRequested_.load(); }

int ZCSocket::SendBuf(const uint8_t*, size_t) { return -1; }

void ZCSocket::OnException() {
  int error = 0;
  socklen_t size = sizeof error;
  if (getsockopt(fd_.load(), SOL_SOCKET, SO_ERROR, &error, &size) != 0) {
    LogError("getsockopt SO_ERROR:%d,%s", errno, strerror(errno));
  }
  LogError("exception on select,%s", strerror(error));
  RequestClose();
}

// Closes nothing itself: it records the request and its time, then wakes the handler, whose Select
// does the closing. That lets other threads call it while the network thread is polling.
void ZCSocket::RequestClose() {
  {
    std::lock_guard<std::mutex> lock(lock_);
    closeRequested_ = true;
    closeTime_ = NowSeconds();
  }
  if (handler_ != nullptr) {
    handler_->SetCloseFlag(true);
    handler_->Wake();
  }
}

// Zero or a negative value disarms the timer. The handler's flag is left alone then, because
// Select works it out again from the sockets in its table.
void ZCSocket::ArmTimeout(int64_t seconds) {
  if (seconds > 0) {
    timeoutStart_ = NowSeconds();
    timeoutLength_ = seconds;
    if (handler_ != nullptr) handler_->SetTimeoutFlag(true);
  } else {
    timeoutStart_ = 0;
    timeoutLength_ = 0;
  }
}

void ZCSocket::SetCallOnConnect(bool value) {
  callOnConnect_ = value;
  if (handler_ != nullptr) handler_->SetCallOnConnectFlag(value);
}

// SOCK_CLOEXEC keeps the descriptor from leaking into programs the process starts. A failure here
// also requests the socket's close, so callers only need to return.
int ZCSocket::CreateDescriptor(int family, int type, int protocol) {
  const int fd = ::socket(family, type | SOCK_CLOEXEC, protocol);
  if (fd < 0) {
    LogTrace("socket,%d,%s", errno, strerror(errno));
    RequestClose();
    return -1;
  }
  SetOptions(fd);
  return fd;
}

bool ZCSocket::SetNonBlocking(int fd) {
  const int flags = fcntl(fd, F_GETFL, 0);
  // When the flags cannot be read they count as none, and O_NONBLOCK is still set.
  if (fcntl(fd, F_SETFL, (flags < 0 ? 0 : flags) | O_NONBLOCK) != 0) {
    LogError("fcntl(F_SETFL, O_NONBLOCK),%d,%s", errno, strerror(errno));
    return false;
  }
  return true;
}

int64_t ZCSocket::SecondsSinceCloseRequest() const { return NowSeconds() - closeTime_.load(); }

void ZCSocket::SetInterest(bool read, bool write) {
  const bool changed = wantRead_.exchange(read) != read || wantWrite_.exchange(write) != write;
  // A poll in progress keeps the event masks it started with, so a change takes effect only once
  // it is woken.
  if (changed && handler_ != nullptr) handler_->Wake();
}

// ---------------------------------------------------------------------------------------------------
// TcpSocket

TcpSocket::TcpSocket(ISocketHandler* handler) : ZCSocket(handler), receive_(new uint8_t[kBlockSize + 1]) {}

// The handler is detached first, so neither Close nor the base destructor calls it again. Close
// must run here because the base destructor would only close the descriptor, without the shutdown
// and the last read.
TcpSocket::~TcpSocket() {
  if (handler_ != nullptr) {
    handler_->Remove(this);
    handler_ = nullptr;
  }
  Close();
}

void TcpSocket::SetOptions(int fd) {
  // SIGPIPE is suppressed per send (MSG_NOSIGNAL); the socket options are the other two.
  const int one = 1;
  if (setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one) != 0) {
    LogError("setsockopt SO_REUSEADDR:%d,%s", errno, strerror(errno));
  }
  if (setsockopt(fd, SOL_SOCKET, SO_KEEPALIVE, &one, sizeof one) != 0) {
    LogError("setsockopt SO_KEEPALIVE:%d,%s", errno, strerror(errno));
  }
}

bool TcpSocket::Connecting() const {
  std::lock_guard<std::mutex> lock(outMutex_);
  return connecting_;
}

size_t TcpSocket::QueuedBytes() const {
  std::lock_guard<std::mutex> lock(outMutex_);
  return queuedBytes_;
}

bool TcpSocket::Ready() const { return ZCSocket::Ready() && !Connecting(); }

// Resolves the host, which blocks the caller, and starts a connection. True means connected or
// still in progress: the final outcome arrives later through OnConnect, OnConnectFailed or the
// timeout. The fallback between addresses therefore covers only attempts that fail at once.
bool TcpSocket::Open(const std::string& host, uint16_t port, bool nat64) {
  addrinfo hints{};
  hints.ai_flags = AI_V4MAPPED | AI_ADDRCONFIG;
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_protocol = IPPROTO_TCP;
  addrinfo* results = nullptr;
  const std::string service = std::to_string(port);
  const int error = getaddrinfo(host.c_str(), service.c_str(), &hints, &results);
  if (error != 0) {
    LogError("getaddr:%s", gai_strerror(error));
    RequestClose();
    return false;
  }
  // Each family keeps the last address in the result list, since later ones overwrite earlier
  // ones.
  std::string ipv4, ipv6;
  for (addrinfo* a = results; a != nullptr; a = a->ai_next) {
    char text[INET6_ADDRSTRLEN] = {};
    if (a->ai_family == AF_INET) {
      inet_ntop(AF_INET, &reinterpret_cast<sockaddr_in*>(a->ai_addr)->sin_addr, text, sizeof text);
      ipv4 = text;
    } else if (a->ai_family == AF_INET6) {
      inet_ntop(AF_INET6, &reinterpret_cast<sockaddr_in6*>(a->ai_addr)->sin6_addr, text, sizeof text);
      ipv6 = text;
    }
  }
  freeaddrinfo(results);
  if (ipv4.empty() && ipv6.empty()) {
    LogError("no IP available");
    return false;
  }
  if (preferIPv4_ || ipv6.empty()) {
    if (!preferIPv4_) return false;
    if (!ipv4.empty()) {
      // IPv6 text may end in a dotted IPv4 address, so joining the NAT64 prefix and the IPv4 text
      // gives an address that a translating network routes to the IPv4 host.
      if (nat64 && ConnectTo("64:ff9b::" + ipv4, port, AF_INET6)) return true;
      if (ConnectTo(ipv4, port, AF_INET)) return true;
    }
    preferIPv4_ = false;
    if (ipv6.empty()) return false;
  }
  return ConnectTo(ipv6, port, AF_INET6);
}

// Makes one attempt at one address. fd_ is set only once the connect has succeeded or is in
// progress; otherwise the local descriptor is closed and fd_ keeps its value, so Open can try the
// next address.
bool TcpSocket::ConnectTo(const std::string& address, uint16_t port, int family) {
  {
    std::lock_guard<std::mutex> lock(outMutex_);
    // Drops the state of an earlier attempt. If connecting_ stayed true, the new attempt would not
    // get its own timeout below.
    if (connecting_) {
      connecting_ = false;
      ArmTimeout(0);
    }
  }
  const int fd = CreateDescriptor(family, SOCK_STREAM, IPPROTO_TCP);
  if (fd < 0) {
    LogTrace("Failed to create socket");
    return false;
  }
  if (!SetNonBlocking(fd)) {
    ::close(fd);
    return false;
  }
  sockaddr_storage storage{};
  socklen_t size = 0;
  if (family == AF_INET6) {
    auto* a = reinterpret_cast<sockaddr_in6*>(&storage);
    a->sin6_family = AF_INET6;
    a->sin6_port = htons(port);
    inet_pton(AF_INET6, address.c_str(), &a->sin6_addr);
    size = sizeof *a;
  } else {
    auto* a = reinterpret_cast<sockaddr_in*>(&storage);
    a->sin_family = AF_INET;
    a->sin_port = htons(port);
    inet_pton(AF_INET, address.c_str(), &a->sin_addr);
    size = sizeof *a;
  }
  if (::connect(fd, reinterpret_cast<sockaddr*>(&storage), size) == 0) {
    fd_ = fd;
    // An immediate success goes the same way as a delayed one: Select sees the mark and calls
    // OnConnect.
    SetCallOnConnect(true);
    return true;
  }
  // The system reports the outcome by making the socket writable, and OnWrite reads it from there.
  if (errno == EINPROGRESS) {
    fd_ = fd;
    std::lock_guard<std::mutex> lock(outMutex_);
    if (!connecting_) {
      connecting_ = true;
      ArmTimeout(kConnectTimeoutSeconds);
    }
    return true;
  }
  LogError("connect2:%d,%s", errno, strerror(errno));
  ::close(fd);
  return false;
}

void TcpSocket::OnConnectTimeout() {
  LogTrace("onconnecttimeout");
  RequestClose();
  // Called before outMutex_ is taken, because the mutex is not recursive and the callback may use
  // methods that lock it. Connecting() is still true during the callback.
  OnConnectFailed();
  std::lock_guard<std::mutex> lock(outMutex_);
  if (connecting_) {
    connecting_ = false;
    ArmTimeout(0);
  }
}

void TcpSocket::OnRead() {
  // Never more than the ring can hold: what does not fit stays in the socket for the next pass.
  const size_t room = std::min(kBlockSize, ring_.Free());
  // A recv of zero bytes would return 0, which the code below takes for the peer having closed.
  if (room == 0) return;
  const ssize_t n = ::recv(fd_.load(), receive_.get(), room, 0);
  if (n > 0) {
    OnRawData(receive_.get(), static_cast<size_t>(n));
    return;
  }
  // Nothing to read right now, or interrupted by a signal: the connection is intact and a later
  // pass tries again.
  if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) return;
  LogError("read:%d,%s", errno, strerror(errno));
  // Called directly because reading happens on the handler's thread. A failed send cannot do this
  // and leaves a mark instead, see MarkLost.
  OnDisconnect();
  RequestClose();
  flushBeforeClose_ = false;
  lost_ = true;
  if (n == 0) shutDown_ = true;
}

// May run on a sending thread that holds outMutex_, so it calls no event method. Select finds
// disconnectDue_ and delivers OnDisconnect later.
void TcpSocket::MarkLost() {
  flushBeforeClose_ = false;
  lost_ = true;
  disconnectDue_ = true;
  RequestClose();
}

// The caller holds outMutex_. Returns the number of bytes the system took, possibly fewer than
// `length`, -1 when it should be tried again later, or -2 when the connection is lost and already
// marked so.
ssize_t TcpSocket::SendLocked(const uint8_t* bytes, size_t length) {
  const ssize_t n = ::send(fd_.load(), bytes, length, MSG_NOSIGNAL);
  if (n < 0) {
    if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) return -1;
    LogError("send:%d,%s", errno, strerror(errno));
    MarkLost();
    return -2;
  }
  return n;
}

// The caller holds outMutex_. Bytes fill the last block before a new one is added: with 100 bytes
// free in it, 250 bytes put 100 there and the rest into new blocks. queuedBytes_ counts what is
// still unsent over all blocks.
void TcpSocket::QueueLocked(const uint8_t* bytes, size_t length) {
  queuedBytes_ += length;
  while (length > 0) {
    if (queue_.empty() || queue_.back()->filled == kBlockSize) queue_.push_back(std::make_unique<Block>());
    Block& tail = *queue_.back();
    const size_t n = std::min(length, kBlockSize - tail.filled);
    std::memcpy(tail.data + tail.filled, bytes, n);
    tail.filled += n;
    bytes += n;
    length -= n;
  }
}

// Returns 0 when the bytes were sent or queued, -3 when they were queued until the connection is
// up, and -2 when the socket is unusable or the send failed. Bytes that the system does not take
// at once are copied, so the caller may reuse its buffer.
int TcpSocket::SendBuf(const uint8_t* bytes, size_t length) {
  bool wantWrite = false;
  {
    std::lock_guard<std::mutex> lock(outMutex_);
    const bool usable = fd_.load() >= 0 && !closeRequested_.load();
    if (!usable) {
      if (fd_.load() < 0) LogTrace("SendBuf, socket invalid");
      if (connecting_) LogTrace("SendBuf, connecting");
      if (closeRequested_.load()) LogTrace("SendBuf, CloseAndDelete()");
      return -2;
    }
    // connected_ is set by Select only after the connect has finished, so bytes sent in between
    // are queued too and flushed just before OnConnect.
    if (connecting_ || !connected_.load()) {
      LogTrace("SendBuf:-1, Attempt to write to a non-connected socket, will be sent on connect");
      QueueLocked(bytes, length);
      return -3;
    }
    // Older bytes are still waiting. Sending directly now would let the new ones overtake them.
    if (!queue_.empty()) {
      QueueLocked(bytes, length);
      wantWrite = true;
    } else {
      const ssize_t sent = SendLocked(bytes, length);
      if (sent == -2) return -2;
      // A result of -1 counts as nothing sent. If the system takes 600 of 1000 bytes, the last 400
      // are queued and write interest is requested.
      const size_t done = sent > 0 ? static_cast<size_t>(sent) : 0;
      if (done < length) QueueLocked(bytes + done, length - done);
      wantWrite = !queue_.empty();
    }
  }
  SetInterest(true, wantWrite);
  return 0;
}

void TcpSocket::Flush() {
  bool more = false;
  {
    std::lock_guard<std::mutex> lock(outMutex_);
    if (queue_.empty()) {
      LogTrace("OnWrite:%zu, empty output buffer", queuedBytes_);
    }
    while (!queue_.empty()) {
      Block& front = *queue_.front();
      const ssize_t n = SendLocked(front.data + front.offset, front.filled - front.offset);
      // Stops both when the system takes nothing more and when the connection failed; in the
      // second case SendLocked has already marked the socket lost.
      if (n < 1) break;
      front.offset += static_cast<size_t>(n);
      queuedBytes_ -= static_cast<size_t>(n);
      // A block sent only in part means the system's buffer is full. Its offset remembers where
      // the next flush goes on.
      if (front.offset < front.filled) break;
      queue_.pop_front();
    }
    more = !queue_.empty();
  }
  SetInterest(true, more);
}

// Writability has two meanings: during a connect it announces the outcome, afterwards it means
// there is room for queued output.
void TcpSocket::OnWrite() {
  bool wasConnecting = false;
  {
    std::lock_guard<std::mutex> lock(outMutex_);
    wasConnecting = connecting_;
  }
  if (!wasConnecting) {
    Flush();
    return;
  }
  int error = 0;
  socklen_t size = sizeof error;
  getsockopt(fd_.load(), SOL_SOCKET, SO_ERROR, &error, &size);
  {
    std::lock_guard<std::mutex> lock(outMutex_);
    connecting_ = false;
    // Without disarming, the connect timer would later run out on an established connection and be
    // reported as an ordinary timeout.
    ArmTimeout(0);
  }
  if (error != 0) {
    LogError("connect3:%d,%s", error, strerror(error));
    SetInterest(false, false);
    RequestClose();
    OnConnectFailed();
    return;
  }
  SetInterest(true, false);
  // OnConnect is not called from here; Select calls it after all polled events have been handled.
  SetCallOnConnect(true);
}

int TcpSocket::Close() {
  // Held across the close so that a send on another thread never writes to a descriptor number the
  // system has already reused.
  std::lock_guard<std::mutex> lock(outMutex_);
  const int fd = fd_.load();
  if (fd < 0) {
    LogTrace("ZCSocket::Close, fd invalid");
    return 0;
  }
  // Closing goes on either way; a failure is logged where it happens.
  (void)SetNonBlocking(fd);
  // Only an established connection that is neither lost nor already shut down is told that no more
  // data will come.
  if (!lost_.load() && connected_.load() && !shutDown_.load()) {
    if (::shutdown(fd, SHUT_WR) != 0) LogError("shutdown,%d,%s", errno, strerror(errno));
  }
  // Closing with unread input can make the system reset the connection and cost the peer our last
  // bytes, so up to 1000 bytes are read and dropped. The descriptor is non-blocking, so this does
  // not wait.
  if (!lost_.load()) {
    uint8_t discard[1000];
    const ssize_t n = ::recv(fd, discard, sizeof discard, 0);
    if (n > 0) LogTrace("read:%zd bytes after shutdown", n);
  }
  return ZCSocket::Close();
}

// ---------------------------------------------------------------------------------------------------
// SocketHandler

SocketHandler::SocketHandler() : wakeFd_(eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)) {}

// Closes the sockets in the table but does not delete them. The wake descriptor goes last, since
// closing a socket can still call Wake.
SocketHandler::~SocketHandler() {
  for (auto& [fd, socket] : table_) {
    if (socket != nullptr) socket->Close();
  }
  table_.clear();
  {
    std::lock_guard<std::mutex> lock(addMutex_);
    addQueue_.clear();
  }
  refused_.clear();
  deleteList_.clear();
  if (wakeFd_ >= 0) ::close(wakeFd_);
}

// Callable from any thread. The eventfd adds up the writes, so several wakes before the next poll
// cost just one. A write that fails because the counter is full loses nothing: the descriptor is
// readable already.
void SocketHandler::Wake() {
  if (wakeFd_ < 0) return;
  const uint64_t one = 1;
  [[maybe_unused]] const ssize_t n = ::write(wakeFd_, &one, sizeof one);
}

void SocketHandler::DrainWake() {
  // One read returns the whole sum and sets it back to zero: after three wakes it yields 3.
  uint64_t value = 0;
  [[maybe_unused]] const ssize_t n = ::read(wakeFd_, &value, sizeof value);
}

// Only queues the pointer, without waking the poll; the next Select moves the socket into the
// table.
void SocketHandler::Add(ZCSocket* socket) {
  if (socket == nullptr) return;
  std::lock_guard<std::mutex> lock(addMutex_);
  addQueue_.push_back(socket);
}

void SocketHandler::Remove(ZCSocket* socket) {
  for (auto it = table_.begin(); it != table_.end(); ++it) {
    if (it->second == socket || it->second == nullptr) {
      LogTrace("Remove:-1, socket in use");
      table_.erase(it);
      return;
    }
  }
  {
    std::lock_guard<std::mutex> lock(addMutex_);
    auto it = std::find(addQueue_.begin(), addQueue_.end(), socket);
    if (it != addQueue_.end()) {
      LogTrace("Remove:-2, socket in use");
      addQueue_.erase(it);
      return;
    }
  }
  auto it = std::find(refused_.begin(), refused_.end(), socket);
  if (it != refused_.end()) {
    LogTrace("Remove:-3, socket in use");
    refused_.erase(it);
  }
}

// Compares pointers without following them, so it can be asked about a socket that may already be
// gone.
bool SocketHandler::Valid(ZCSocket* socket) const {
  return std::any_of(table_.begin(), table_.end(), [&](const auto& e) { return e.second == socket; });
}

size_t SocketHandler::Count() const {
  std::lock_guard<std::mutex> lock(addMutex_);
  return table_.size() + addQueue_.size() + refused_.size();
}

void SocketHandler::SetInterest(ZCSocket* socket, bool read, bool write) {
  if (socket != nullptr && socket->Fd() >= 0) socket->SetInterest(read, write);
}

// The serial is read after OnDelete, so OnDelete must not destroy the socket. The table entry
// stays until the end of Select.
void SocketHandler::MoveToDeleteList(ZCSocket* socket) {
  socket->OnDelete();
  deleteList_.push_back(socket->Serial());
}

void SocketHandler::ProcessAddQueue() {
  std::list<ZCSocket*> pending;
  {
    std::lock_guard<std::mutex> lock(addMutex_);
    // Takes the whole queue at once, so the lock is not held while sockets are called below and
    // other threads can go on adding.
    pending.swap(addQueue_);
  }
  while (!pending.empty()) {
    if (table_.size() >= Limit()) {
      LogTrace("Select, %zu, socket limit reached", table_.size());
      std::lock_guard<std::mutex> lock(addMutex_);
      // The sockets left over go back in front of any added meanwhile, which keeps the order of
      // arrival.
      addQueue_.splice(addQueue_.begin(), pending);
      return;
    }
    ZCSocket* socket = pending.front();
    pending.pop_front();
    const int fd = socket->Fd();
    if (fd < 0) {
      LogTrace("Add:-1, Invalid socket");
      refused_.push_back(socket);
      continue;
    }
    auto existing = table_.find(fd);
    // The system reuses descriptor numbers, so an entry under this number can belong to a socket
    // that has since been closed. The newer socket takes the place and the old one gets its
    // OnDelete.
    if (existing != table_.end() && existing->second != socket) {
      ZCSocket* old = existing->second;
      if (old != nullptr && old->Serial() < socket->Serial()) {
        LogTrace("Add:%d, Replacing socket already in controlled queue (newer uid)", fd);
        MoveToDeleteList(old);
        table_.erase(existing);
      } else if (old != nullptr && old->Serial() == socket->Serial()) {
        LogTrace("Add:%d, Attempt to add socket already in controlled queue (same uid)", fd);
        refused_.push_back(socket);
        continue;
      } else {
        LogTrace("Add:%d, Attempt to add socket already in controlled queue (older uid)", fd);
        refused_.push_back(socket);
        continue;
      }
    }
    if (socket->CloseRequested()) {
      LogTrace("Add:%d, Added socket with SetCloseAndDelete() true", fd);
      // Entered only so that the removal at the end of Select finds it by serial. Close sets its
      // descriptor to -1, and the poll skips it for that reason.
      table_[fd] = socket;
      MoveToDeleteList(socket);
      socket->Close();
      continue;
    }
    // A pass made while the socket was still queued may have cleared these handler flags without
    // seeing it, so they are raised again here.
    if (socket->CallOnConnect()) callOnConnectFlag_ = true;
    if (socket->HasTimeout()) timeoutFlag_ = true;
    auto* tcp = socket->IsTcp() ? static_cast<TcpSocket*>(socket) : nullptr;
    if (tcp != nullptr && tcp->Connecting()) {
      // During a connect only writability matters, as it signals the outcome.
      socket->SetInterest(false, true);
    } else {
      socket->SetInterest(true, tcp != nullptr && tcp->QueuedBytes() > 0);
    }
    maxFd_ = std::max(maxFd_, fd);
    table_[fd] = socket;
  }
}

// One round of the loop; the result is that of poll. The wait is converted to milliseconds, so 1 s
// and 500000 us give 1500, and less than 1000 us is cut to 0.
int SocketHandler::Select(long seconds, long microseconds) {
  ProcessAddQueue();
  const int result = Select(static_cast<int>(seconds * 1000 + microseconds / 1000));

  // The flag is cleared before the scan, so a request that arrives during the scan is kept for the
  // next round.
  if (callOnConnectFlag_.exchange(false)) {
    for (auto& [fd, socket] : table_) {
      if (socket == nullptr || !socket->CallOnConnect()) continue;
      // Must come before the two calls below: from here on SendBuf sends directly, and output
      // queued during the connect goes out before whatever OnConnect sends.
      socket->SetConnected();
      if (socket->IsTcp()) {
        auto* tcp = static_cast<TcpSocket*>(socket);
        if (tcp->QueuedBytes() > 0) tcp->OnWrite();
        socket->OnConnect();
      }
      socket->SetCallOnConnect(false);
      // Set after SetCallOnConnect(false), which passes false on to the handler. The next round
      // looks once more and leaves the flag off if it finds nothing.
      callOnConnectFlag_ = true;
    }
  }

  if (timeoutFlag_.exchange(false)) {
    const int64_t now = NowSeconds();
    for (auto& [fd, socket] : table_) {
      if (socket == nullptr || !socket->HasTimeout()) continue;
      timeoutFlag_ = true;
      if (!socket->TimeoutExpired(now)) continue;
      // Disarmed before the callback, so that OnTimeout can arm a new timer and have it last.
      socket->ArmTimeout(0);
      auto* tcp = socket->IsTcp() ? static_cast<TcpSocket*>(socket) : nullptr;
      if (tcp != nullptr && tcp->Connecting()) {
        tcp->OnConnectTimeout();
        // Must follow OnConnectTimeout, which disarms the timer itself.
        tcp->ArmTimeout(TcpSocket::kConnectTimeoutSeconds);
      } else {
        socket->OnTimeout();
      }
    }
  }

  // A send that failed on another thread left its disconnect event to this thread.
  for (auto& [fd, socket] : table_) {
    if (socket != nullptr && socket->IsTcp() && static_cast<TcpSocket*>(socket)->TakeDisconnectDue()) {
      // OnRead reports its own disconnects without setting this mark, so one failed read is not
      // reported twice.
      socket->OnDisconnect();
    }
  }

  if (closeFlag_.exchange(false)) {
    for (auto& [fd, socket] : table_) {
      if (socket == nullptr) continue;
      // Set for any socket in the table, so a close that has to wait for output is looked at again
      // in each round.
      closeFlag_ = true;
      if (!socket->CloseRequested()) continue;
      // A socket already on the list has had its OnDelete and must not get a second one.
      if (std::find(deleteList_.begin(), deleteList_.end(), socket->Serial()) != deleteList_.end()) continue;
      auto* tcp = socket->IsTcp() ? static_cast<TcpSocket*>(socket) : nullptr;
      if (socket->Lost()) {
        MoveToDeleteList(socket);
      } else if (tcp == nullptr || !socket->Connected()) {
        socket->SetInterest(false, false);
        socket->Close();
        LogTrace("Closing, %d", fd);
        MoveToDeleteList(socket);
      } else if (tcp->FlushBeforeClose() && socket->SecondsSinceCloseRequest() <= 4) {
        // Within four seconds of the request a graceful close takes several rounds: wait until the
        // queue is empty, then shut down the sending side, then close in a later round.
        if (tcp->QueuedBytes() > 0) {
          LogTrace("Closing:%zu, sending all data before closing", tcp->QueuedBytes());
        } else if (tcp->ShutDown()) {
          socket->SetInterest(false, false);
          socket->Close();
          MoveToDeleteList(socket);
        } else {
          if (::shutdown(fd, SHUT_WR) != 0) LogTrace("graceful shutdown,%d,%s", errno, strerror(errno));
          tcp->SetShutDown();
        }
      }
    }
  }

  // Entries are erased only now because the loops above walk the table. A serial whose entry was
  // already replaced matches nothing.
  if (!deleteList_.empty()) {
    for (uint64_t serial : deleteList_) {
      for (auto it = table_.begin(); it != table_.end(); ++it) {
        if (it->second != nullptr && it->second->Serial() == serial) {
          table_.erase(it);
          break;
        }
      }
    }
    deleteList_.clear();
    // The table is ordered by descriptor, so its last key is the largest.
    maxFd_ = table_.empty() ? 0 : table_.rbegin()->first;
  }

  while (!refused_.empty()) {
    ZCSocket* socket = refused_.front();
    // Taken off the list before the call, and the socket is not used after it.
    refused_.pop_front();
    socket->OnDelete();
  }
  return result;
}

int SocketHandler::Select(int timeoutMilliseconds) {
  // fds[i] belongs to sockets[i]. The wake descriptor is added last and has no partner.
  std::vector<pollfd> fds;
  std::vector<ZCSocket*> sockets;
  fds.reserve(table_.size() + 1);
  for (auto& [fd, socket] : table_) {
    if (socket == nullptr) {
      LogTrace("socket NULL");
      continue;
    }
    // A socket closed while still in the table must not be polled under its old number, which the
    // system may already have handed to another connection.
    if (socket->Fd() != fd) {
      // A socket closed while being admitted is already listed; checking avoids a second OnDelete.
      if (std::find(deleteList_.begin(), deleteList_.end(), socket->Serial()) == deleteList_.end()) {
        LogError("fd_set3:%d", fd);
        MoveToDeleteList(socket);
      }
      continue;
    }
    short events = POLLPRI;
    if (socket->WantRead()) events |= POLLIN;
    if (socket->WantWrite()) events |= POLLOUT;
    fds.push_back(pollfd{fd, events, 0});
    sockets.push_back(socket);
  }
  fds.push_back(pollfd{wakeFd_, POLLIN, 0});
  // A negative timeout would make poll wait without limit, so it becomes 0.
  const int n = ::poll(fds.data(), fds.size(), std::max(0, timeoutMilliseconds));
  if (n < 0) {
    if (errno != EINTR) LogError("select:%d %s", errno, strerror(errno));
    return n;
  }
  if (fds.back().revents != 0) DrainWake();
  for (size_t i = 0; i + 1 < fds.size(); ++i) {
    const short revents = fds[i].revents;
    if (revents == 0) continue;
    ZCSocket* socket = sockets[i];
    if (!Valid(socket)) continue;  // taken out by an earlier event of this pass
    if (revents & POLLNVAL) {
      LogError("fd_set2:%d", fds[i].fd);
      MoveToDeleteList(socket);
      continue;
    }
    // Hang-ups and errors also go to OnRead, where recv returns 0 or fails and the socket is
    // marked lost.
    if ((revents & (POLLIN | POLLHUP | POLLERR)) && socket->WantRead()) socket->OnRead();
    // The descriptor is checked again because OnRead may have closed the socket. POLLERR counts
    // here so that a refused connect, which waits only for writability, reaches OnWrite.
    if ((revents & (POLLOUT | POLLERR)) && socket->WantWrite() && socket->Fd() >= 0) socket->OnWrite();
    if ((revents & POLLPRI) && socket->Fd() >= 0) socket->OnException();
  }
  return n;
}

}  // namespace ZephCloud
