// The TCP connection to the quote server: writes packets and cuts the received stream back into
// whole packets (q7_packet.h).
//
// Threads: connectToHost, closeConnection and every callback belong to the thread that connected
// (the session's network thread), whose RunLoop watches the socket and runs the connect time-out.
// sendPacketContent and isConnected may be called from any thread; every write happens under the
// send lock, which is never held while the delegate is called.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "platform/foundation/run_loop.h"
#include "quotekit/session/q7_packet.h"

// Statuses reported by onNetworkStatus.
enum : int32_t {
  kQ7ConnectionOpen = 0,
  kQ7ConnectionFailed = 1,
  kQ7ConnectionTimedOut = 2,
  kQ7ConnectionClosedByPeer = 3,
};

class CvQ7ConnectionDelegate {
 public:
  virtual ~CvQ7ConnectionDelegate() = default;
  // 0 connected; 1 connect or socket failure (`error` says why); 2 connect time-out; 3 closed by the
  // peer. A status other than 0 comes after the connection closed itself.
  virtual void onNetworkStatus(int32_t /*status*/, const std::string& /*error*/) {}
  // One whole packet: `packet` points at its 15-byte header, the body follows. Valid only during the call.
  virtual void onRecievePacket(const uint8_t* /*packet*/, int32_t /*bodyLength*/) {}
};

class CvQ7Connection : public std::enable_shared_from_this<CvQ7Connection> {
 public:
  CvQ7Connection();
  // Closes the socket without telling the delegate.
  ~CvQ7Connection();
  CvQ7Connection(const CvQ7Connection&) = delete;
  CvQ7Connection& operator=(const CvQ7Connection&) = delete;

  // Starts connecting to host (a dotted address or a name) and port, with a time-out in seconds, on
  // the calling thread's run loop. Always forgets a partly received packet. False, changing nothing
  // else, when the connection is open or connecting. A host that cannot be resolved or a socket that
  // cannot be made reports status 1 from the loop. The connection must be held by a shared_ptr.
  [[nodiscard]] bool connectToHost(const std::string& host, int32_t port, int32_t timeout);
  // Queues a whole packet and writes what the socket takes at once; the rest goes out as the socket
  // drains. Bytes are kept while connecting; bytes handed to a closed connection are dropped, so
  // nothing meant for a dead connection reaches the next one. Any thread.
  void sendPacketContent(const void* bytes, int32_t length);
  // Closes the socket, stops the connect time-out and forgets pending output. Reports nothing.
  // On the connecting thread.
  void closeConnection();
  bool isConnected() const { return connected_.load(); }

  // Non-owning; the delegate must outlive the connection or be replaced first. Set before connecting.
  void setDelegate(CvQ7ConnectionDelegate* delegate) { delegate_ = delegate; }
  CvQ7ConnectionDelegate* delegate() const { return delegate_; }

  // Bytes waiting to be written (tests, benchmarks).
  size_t pendingOutputBytes() const;

 private:
  void onSocketEvent(uint64_t attempt, tavi::IOEvents events);
  void onConnectionOK();
  void onConnectionFailed(const std::string& error);
  void onConnectionTimeout(uint64_t attempt);
  void onConnectionClose();
  void sendLeftData();
  void readAvailable();
  void updateInterestLocked();
  bool isOpenOrConnecting() const { return fd_ >= 0 || pendingResolve_; }

  CvQ7ConnectionDelegate* delegate_ = nullptr;
  std::shared_ptr<tavi::RunLoop> loop_;
  tavi::RunLoop::SourceId source_ = 0;
  tavi::RunLoop::TaskId timer_ = 0;
  uint64_t attempt_ = 0;
  bool pendingResolve_ = false;
  Q7PacketReader reader_;

  mutable std::mutex sendingLock_;  // guards fd_ for writers, sendData_ and the write interest
  int fd_ = -1;
  std::string sendData_;
  bool wantWrite_ = false;
  std::atomic<bool> connected_{false};
};
