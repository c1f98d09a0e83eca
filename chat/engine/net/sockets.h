// The engine's small socket framework: a socket base (descriptor, flags, time-outs, serial), a TCP
// socket (address lookup with the NAT64 path, non-blocking connect with a time-out, the receive ring,
// an output queue, graceful close) and a handler that runs one poll() pass over its sockets and then
// the sweeps that deliver connect, time-out and close events.
//
// Threads: the handler, its table and every event run on the owning channel's network thread.
// SendBuf and RequestClose may also be called from other threads; they take the socket's locks and
// wake the handler. Events are never run while a socket lock is held.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "chat/engine/net/ring_buffer.h"

namespace ZephCloud {

class ZCSocket;

class ISocketHandler {
 public:
  virtual ~ISocketHandler() = default;
  virtual void Add(ZCSocket* socket) = 0;
  virtual void Remove(ZCSocket* socket) = 0;
  virtual int Select(int timeoutMilliseconds) = 0;
  virtual void SetInterest(ZCSocket* socket, bool read, bool write) = 0;
  virtual int Select(long seconds, long microseconds) = 0;
  virtual bool Valid(ZCSocket* socket) const = 0;
  virtual size_t Count() const = 0;
  virtual size_t Limit() const { return 1024; }
  virtual void SetCallOnConnectFlag(bool value) = 0;
  virtual void SetTimeoutFlag(bool value) = 0;
  virtual void SetCloseFlag(bool value) = 0;
  // Makes a pass that is waiting in poll() return at once. Any thread.
  virtual void Wake() = 0;
};

class ZCSocket {
 public:
  explicit ZCSocket(ISocketHandler* handler);
  virtual ~ZCSocket();
  ZCSocket(const ZCSocket&) = delete;
  ZCSocket& operator=(const ZCSocket&) = delete;

  virtual int Close();
  virtual bool Ready() const;
  [[nodiscard]] virtual int SendBuf(const uint8_t* bytes, size_t length);
  virtual void OnRead() {}
  virtual void OnWrite() {}
  virtual void OnException();
  virtual void OnDelete() {}
  virtual void OnConnect() {}
  virtual void OnConnectFailed() {}
  virtual void SetOptions(int fd) = 0;
  virtual void OnDisconnect() {}
  virtual void OnTimeout() {}
  virtual void OnConnectTimeout() {}
  virtual bool IsTcp() const { return false; }

  // Any thread.
  void RequestClose();
  bool CloseRequested() const { return closeRequested_.load(); }
  void ArmTimeout(int64_t seconds);
  bool HasTimeout() const { return timeoutStart_ > 0 && timeoutLength_ > 0; }
  bool TimeoutExpired(int64_t now) const { return timeoutStart_ > 0 && now - timeoutStart_ > timeoutLength_; }
  void SetCallOnConnect(bool value);
  bool CallOnConnect() const { return callOnConnect_; }
  [[nodiscard]] int CreateDescriptor(int family, int type, int protocol);
  [[nodiscard]] bool SetNonBlocking(int fd);
  int64_t SecondsSinceCloseRequest() const;

  int Fd() const { return fd_.load(); }
  uint64_t Serial() const { return serial_; }
  bool Connected() const { return connected_.load(); }
  void SetConnected() { connected_ = true; }
  bool Lost() const { return lost_.load(); }
  ISocketHandler* Handler() const { return handler_; }

  // Interest as the handler polls it; any thread may raise it (then wakes the handler).
  bool WantRead() const { return wantRead_.load(); }
  bool WantWrite() const { return wantWrite_.load(); }
  void SetInterest(bool read, bool write);

 protected:
  ISocketHandler* handler_;
  std::atomic<int> fd_{-1};
  std::atomic<bool> closeRequested_{false};
  std::atomic<bool> connected_{false};
  std::atomic<int64_t> closeTime_{0};
  int64_t timeoutStart_ = 0;
  int64_t timeoutLength_ = 0;
  std::atomic<bool> lost_{false};
  uint64_t serial_;
  bool callOnConnect_ = false;
  std::mutex lock_;  // the close request

 private:
  std::atomic<bool> wantRead_{false};
  std::atomic<bool> wantWrite_{false};
};

class TcpSocket : public ZCSocket {
 public:
  static constexpr size_t kBlockSize = 20480;
  static constexpr int kConnectTimeoutSeconds = 5;

  explicit TcpSocket(ISocketHandler* handler);
  ~TcpSocket() override;

  // True when a connection was established or is under way.
  [[nodiscard]] bool Open(const std::string& host, uint16_t port, bool nat64);

  int Close() override;
  bool Ready() const override;
  // 0: sent or queued; -3: queued until the connection stands; -2: the socket cannot take them.
  // Bytes a non-blocking send() could not take yet are queued and sent when the socket is writable.
  [[nodiscard]] int SendBuf(const uint8_t* bytes, size_t length) override;
  void OnRead() override;
  void OnWrite() override;
  void SetOptions(int fd) override;
  void OnConnectTimeout() override;
  bool IsTcp() const override { return true; }
  virtual void OnRawData(const uint8_t* /*bytes*/, size_t /*length*/) {}

  bool Connecting() const;
  size_t QueuedBytes() const;
  bool ShutDown() const { return shutDown_.load(); }
  void SetShutDown() { shutDown_ = true; }
  bool FlushBeforeClose() const { return flushBeforeClose_.load(); }
  // A send failed on some thread: the disconnect event is due on the network thread.
  bool TakeDisconnectDue() { return disconnectDue_.exchange(false); }
  CRingBuffer& Ring() { return ring_; }
  // Flush the output queue (network thread).
  void Flush();

 protected:
  // Marks the connection lost after a failed receive or send.
  void MarkLost();

 private:
  struct Block {
    size_t offset = 0;  // bytes already sent
    size_t filled = 0;
    uint8_t data[kBlockSize];
  };
  [[nodiscard]] bool ConnectTo(const std::string& address, uint16_t port, int family);
  // Under outMutex_.
  void QueueLocked(const uint8_t* bytes, size_t length);
  ssize_t SendLocked(const uint8_t* bytes, size_t length);

  CRingBuffer ring_;
  mutable std::mutex outMutex_;  // output queue, queued bytes and the connecting state
  bool connecting_ = false;
  std::list<std::unique_ptr<Block>> queue_;
  size_t queuedBytes_ = 0;
  std::atomic<bool> flushBeforeClose_{true};
  std::atomic<bool> shutDown_{false};
  std::atomic<bool> disconnectDue_{false};
  bool preferIPv4_ = true;
  std::unique_ptr<uint8_t[]> receive_;
};

// Runs the socket table with poll(), which has no limit on descriptor values.
class SocketHandler : public ISocketHandler {
 public:
  SocketHandler();
  ~SocketHandler() override;

  void Add(ZCSocket* socket) override;
  void Remove(ZCSocket* socket) override;
  int Select(int timeoutMilliseconds) override;
  void SetInterest(ZCSocket* socket, bool read, bool write) override;
  int Select(long seconds, long microseconds) override;
  bool Valid(ZCSocket* socket) const override;
  size_t Count() const override;
  void SetCallOnConnectFlag(bool value) override { callOnConnectFlag_ = value; }
  void SetTimeoutFlag(bool value) override { timeoutFlag_ = value; }
  void SetCloseFlag(bool value) override { closeFlag_ = value; }
  void Wake() override;
  // Readable after Wake() until the next Select drains it (a run loop watches it).
  int WakeFd() const { return wakeFd_; }

 private:
  void ProcessAddQueue();
  void MoveToDeleteList(ZCSocket* socket);
  void DrainWake();

  std::map<int, ZCSocket*> table_;
  std::list<ZCSocket*> addQueue_;
  std::list<ZCSocket*> refused_;
  std::vector<uint64_t> deleteList_;
  int maxFd_ = 0;
  std::atomic<bool> callOnConnectFlag_{false};
  std::atomic<bool> timeoutFlag_{false};
  std::atomic<bool> closeFlag_{false};
  int wakeFd_ = -1;
  mutable std::mutex addMutex_;  // the add queue, which Add may fill from another thread
};

}  // namespace ZephCloud
