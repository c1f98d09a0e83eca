// Serves the routes of an HTTP server library object (cpp-httplib's Server) on connections the gate
// accepts and watches itself. A connection costs a serving thread only once its client has sent
// something: until then it waits, with every other silent connection, on the gate's one thread. The
// library's own accept loop hands each new connection to a fixed pool of threads that wait on it for
// the first bytes, so a hundred silent connections there kept every other client waiting for a minute.
//
// One request per connection (the answer says "Connection: close"), so stopping never waits for a
// kept-alive connection.
//
// A connection reaches a serving thread only once the gate has read its whole request, head and body
// (after the TLS handshake, which the gate also does without blocking), so clients that send half a
// request, or trickle it, wait on the gate's thread and never keep a serving thread from a client
// that sent its request. A client that asks to be told to go on ("Expect: 100-continue") is told by
// the gate.
//
// Bounds: at most maxIdleConnections connections are held before their request is whole (a newer one
// closes the one held longest), holding at most maxHeldBytes of requests together (past that the one
// held longest goes too); one that sent nothing is closed after idleSeconds, one whose request has not
// come whole requestSeconds after it connected is closed then; a body longer than the routes' payload
// limit is not waited for (the routes refuse it unread). At most maxServing threads serve, and
// requests beyond that wait their turn; a write stalled for ioTimeoutSeconds ends its connection.
//
// Threads: the gate runs one thread of its own and up to maxServing serving threads, on which the
// routes' handlers run. start() and stop() are called by the owner; port() and tls() from any thread.
#pragma once

#include <cstddef>
#include <memory>
#include <string>

namespace httplib {
class Server;
}

namespace tavi {

class HttpGate {
 public:
  struct Options {
    // HTTPS with this certificate chain and key (PEM files); plain HTTP when empty.
    std::string certificatePath;
    std::string privateKeyPath;
    double idleSeconds = 10;
    double requestSeconds = 10;
    size_t maxIdleConnections = 256;
    size_t maxHeldBytes = 256u * 1024 * 1024;
    size_t maxServing = 32;
    int ioTimeoutSeconds = 5;
  };

  explicit HttpGate(Options options);
  // Stops serving.
  ~HttpGate();
  HttpGate(const HttpGate&) = delete;
  HttpGate& operator=(const HttpGate&) = delete;

  // Where handlers and limits (payload length, …) are set, before start(). Its listening and
  // time-out settings are not used: the gate's own apply.
  httplib::Server& routes();

  // Binds 127.0.0.1 on `preferredPort` when it is free, else (and for 0) on a port the system picks,
  // and starts serving. False when the certificate, the key or the socket fails; nothing runs then.
  bool start(int preferredPort = 0);
  // Stops accepting, closes every connection (reads and writes under way fail at once) and waits
  // for the serving threads. A handler still waiting on something of its owner's must be released
  // by the owner first.
  void stop();

  int port() const;  // -1 before a successful start()
  bool tls() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace tavi
