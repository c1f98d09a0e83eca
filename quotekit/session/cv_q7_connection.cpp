/*
 * Runs one non-blocking TCP connection from a run loop: connectToHost starts it, a socket event
 * completes it, then received bytes pass through the packet reader to the delegate while output
 * drains from a locked queue. An attempt number ties loop callbacks to the connect that created
 * them; closing raises it, so stale callbacks drop out. Failure, time-out and a close by the peer
 * tear the connection down before they report, which lets the delegate reconnect from its
 * callback. Because the delegate may also close there, the event code rechecks the descriptor and
 * the attempt before going on.
 */
#include "quotekit/session/cv_q7_connection.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/foundation/log.h"

namespace {

// Larger than a typical answer, so one readable event usually takes everything in one call.
constexpr size_t kReadChunk = 16 * 1024;

std::string errnoText(int error) { return std::string(std::strerror(error)); }

// A non-blocking socket connecting to host:port; -1 with `error` set when none can be started.
int startConnect(const std::string& host, int32_t port, std::string* error) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  const std::string service = std::to_string(port);
  const int rc = ::getaddrinfo(host.c_str(), service.c_str(), &hints, &found);
  if (rc != 0 || !found) {
    *error = std::string("cannot resolve ") + host + ": " + ::gai_strerror(rc);
    return -1;
  }
  int fd = -1;
  // Takes the first address whose connect succeeds or is under way; an address that fails at once
  // leaves its reason in `error` and the next is tried.
  for (addrinfo* a = found; a; a = a->ai_next) {
    fd = ::socket(a->ai_family, a->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, a->ai_protocol);
    if (fd < 0) continue;
    int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    if (::connect(fd, a->ai_addr, a->ai_addrlen) == 0 || errno == EINPROGRESS) break;
    *error = errnoText(errno);
    ::close(fd);
    fd = -1;
  }
  ::freeaddrinfo(found);
  // A failed socket() call sets no text, so the message is still empty if no address got as far as
  // connect.
  if (fd < 0 && error->empty()) *error = "cannot create a socket";
  return fd;
}

}  // namespace

CvQ7Connection::CvQ7Connection() = default;

CvQ7Connection::~CvQ7Connection() {
  // The loop's callbacks hold only weak pointers, so the object can die while still registered;
  // the source goes before the descriptor it watches is closed.
  if (loop_ && source_) loop_->removeSource(source_);
  if (loop_ && timer_) loop_->unschedule(timer_);
  if (fd_ >= 0) ::close(fd_);
}

bool CvQ7Connection::connectToHost(const std::string& host, int32_t port, int32_t timeout) {
  reader_.reset();
  // A failed resolve still waiting to be reported counts as connecting through pendingResolve_,
  // although it has no descriptor.
  if (connected_.load() || timer_ != 0 || isOpenOrConnecting()) return false;
  {
    // Senders on other threads read loop_ in updateInterestLocked, so it changes only under the
    // send lock.
    std::lock_guard lock(sendingLock_);
    loop_ = tavi::RunLoop::currentRef();
  }
  const uint64_t attempt = ++attempt_;
  // Weak, so that neither the loop nor the timer keeps the connection alive.
  std::weak_ptr<CvQ7Connection> weak = weak_from_this();

  std::string error;
  const int fd = startConnect(host, port, &error);
  if (fd < 0) {
    // Reported from the loop, as a stream that failed to open would be.
    pendingResolve_ = true;
    loop_->post([weak, attempt, error] {
      auto self = weak.lock();
      if (!self || self->attempt_ != attempt || !self->pendingResolve_) return;
      self->pendingResolve_ = false;
      if (self->timer_) self->loop_->unschedule(self->timer_);
      self->timer_ = 0;
      if (self->delegate_) self->delegate_->onNetworkStatus(kQ7ConnectionFailed, error);
    });
  } else {
    {
      std::lock_guard lock(sendingLock_);
      // From here sendPacketContent accepts bytes and queues them; before this, fd_ is -1 and it
      // drops them.
      fd_ = fd;
      sendData_.clear();
      wantWrite_ = true;  // a non-blocking connect completes by becoming writable
    }
    const auto source = loop_->addSource(fd, tavi::kIOReadable | tavi::kIOWritable, [weak, attempt](tavi::IOEvents events) {
      // The locked pointer also keeps the object alive through the event, even if the delegate
      // lets go of the last other reference.
      if (auto self = weak.lock()) self->onSocketEvent(attempt, events);
    });
    std::lock_guard lock(sendingLock_);
    source_ = source;
  }
  // Armed after a failed resolve too; the posted report then cancels it.
  timer_ = loop_->scheduleAfter(timeout, [weak, attempt] {
    if (auto self = weak.lock()) self->onConnectionTimeout(attempt);
  });
  return true;
}

void CvQ7Connection::onSocketEvent(uint64_t attempt, tavi::IOEvents events) {
  if (attempt != attempt_ || fd_ < 0) return;
  if (!connected_.load()) {
    // Becoming ready does not mean the connect worked; SO_ERROR holds its outcome, and 0 means
    // success.
    int soError = 0;
    socklen_t len = sizeof soError;
    ::getsockopt(fd_, SOL_SOCKET, SO_ERROR, &soError, &len);
    if (soError != 0) {
      onConnectionFailed(errnoText(soError));
      return;
    }
    if (events & (tavi::kIOWritable | tavi::kIOReadable)) onConnectionOK();
    // The delegate was just told of the open connection and may have closed it or begun another.
    // Otherwise the same event goes on to read and to flush bytes queued while connecting.
    if (fd_ < 0 || attempt != attempt_) return;
  }
  // Reading comes before the error check, so data that arrived ahead of a hang-up is still
  // delivered; recv then reports the end or the error itself.
  if (events & tavi::kIOReadable) {
    readAvailable();
    if (fd_ < 0 || attempt != attempt_) return;
  } else if (events & tavi::kIOError) {
    int soError = 0;
    socklen_t len = sizeof soError;
    ::getsockopt(fd_, SOL_SOCKET, SO_ERROR, &soError, &len);
    if (soError != 0) {
      onConnectionFailed(errnoText(soError));
    } else {
      // An error event with no socket error behind it is treated as the peer hanging up.
      onConnectionClose();
    }
    return;
  }
  if (events & tavi::kIOWritable) sendLeftData();
}

void CvQ7Connection::onConnectionOK() {
  if (timer_) loop_->unschedule(timer_);
  timer_ = 0;
  connected_.store(true);
  {
    std::lock_guard lock(sendingLock_);
    // Drops the write interest that the connect needed, unless bytes queued meanwhile still wait.
    updateInterestLocked();
  }
  if (delegate_) delegate_->onNetworkStatus(kQ7ConnectionOpen, {});
}

void CvQ7Connection::onConnectionFailed(const std::string& error) {
  if (!isOpenOrConnecting()) return;
  closeConnection();
  if (delegate_) delegate_->onNetworkStatus(kQ7ConnectionFailed, error);
}

void CvQ7Connection::onConnectionTimeout(uint64_t attempt) {
  if (attempt != attempt_) return;
  // The task has fired, so its id is spent; clearing it keeps closeConnection from unscheduling
  // it.
  timer_ = 0;
  if (!isOpenOrConnecting()) return;
  closeConnection();
  if (delegate_) delegate_->onNetworkStatus(kQ7ConnectionTimedOut, {});
}

void CvQ7Connection::onConnectionClose() {
  if (!isOpenOrConnecting()) return;
  closeConnection();
  if (delegate_) delegate_->onNetworkStatus(kQ7ConnectionClosedByPeer, {});
}

void CvQ7Connection::closeConnection() {
  ++attempt_;  // late events and time-outs of this connection find a newer attempt and do nothing
  pendingResolve_ = false;
  if (loop_ && timer_) loop_->unschedule(timer_);
  timer_ = 0;
  tavi::RunLoop::SourceId source = 0;
  {
    std::lock_guard lock(sendingLock_);
    // Taken out under the lock so that a concurrent sender no longer updates this source; the
    // removal itself runs outside the lock.
    source = source_;
    source_ = 0;
  }
  // Removed before the descriptor closes, so the loop never polls a closed (or reused) number.
  if (loop_ && source) loop_->removeSource(source);
  {
    // Closing under the lock keeps a sender from writing to a descriptor that has been closed or
    // reused.
    std::lock_guard lock(sendingLock_);
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    sendData_.clear();
    wantWrite_ = false;
  }
  connected_.store(false);
  // Packets already buffered belong to the closed connection; a handler that closed must not get more.
  reader_.reset();
}

void CvQ7Connection::sendPacketContent(const void* bytes, int32_t length) {
  if (!bytes || length <= 0) return;
  std::lock_guard lock(sendingLock_);
  if (fd_ < 0) return;
  // New bytes join the end of the queue and sending starts at its front, so packets keep their
  // order. With 60 bytes waiting, a 40-byte packet and 70 taken by the socket, 30 remain and write
  // interest is switched on.
  sendData_.append(static_cast<const char*>(bytes), static_cast<size_t>(length));
  if (!connected_.load()) return;
  // MSG_NOSIGNAL turns a write to a broken connection into an error return instead of SIGPIPE, and
  // MSG_DONTWAIT keeps the lock from being held by a blocked send.
  const ssize_t n = ::send(fd_, sendData_.data(), sendData_.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
  if (n > 0) sendData_.erase(0, static_cast<size_t>(n));
  updateInterestLocked();
}

void CvQ7Connection::sendLeftData() {
  std::lock_guard lock(sendingLock_);
  if (fd_ >= 0 && !sendData_.empty()) {
    const ssize_t n = ::send(fd_, sendData_.data(), sendData_.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n > 0) sendData_.erase(0, static_cast<size_t>(n));
  }
  updateInterestLocked();
}

void CvQ7Connection::updateInterestLocked() {
  // Asking for writability only while output waits keeps a level-triggered poll from spinning.
  const bool want = !connected_.load() || !sendData_.empty();
  // wantWrite_ mirrors what the loop was last told, so an unchanged wish costs no call.
  if (want == wantWrite_ || !loop_ || !source_) return;
  wantWrite_ = want;
  loop_->updateSource(source_, tavi::kIOReadable | (want ? tavi::kIOWritable : 0));
}

void CvQ7Connection::readAvailable() {
  uint8_t chunk[kReadChunk];
  // Remembered because a delegate that closes and reconnects leaves fd_ valid but pointing at
  // another socket.
  const uint64_t attempt = attempt_;
  for (;;) {
    const ssize_t n = ::recv(fd_, chunk, sizeof chunk, MSG_DONTWAIT);
    if (n == 0) {
      onConnectionClose();
      return;
    }
    if (n < 0) {
      if (errno == EINTR) continue;
      // The socket is drained, which is the normal way out of the loop.
      if (errno == EAGAIN || errno == EWOULDBLOCK) return;
      onConnectionFailed(errnoText(errno));
      return;
    }
    reader_.feed(chunk, static_cast<size_t>(n), [this](const uint8_t* packet, int32_t bodyLength) {
      if (delegate_) delegate_->onRecievePacket(packet, bodyLength);
    });
    if (attempt != attempt_ || fd_ < 0) return;  // the delegate closed the connection
  }
}

size_t CvQ7Connection::pendingOutputBytes() const {
  std::lock_guard lock(sendingLock_);
  return sendData_.size();
}
