#include "peers/http/http_gate.h"

#include <arpa/inet.h>
#include <httplib.h>
#include <linux/sockios.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <climits>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "peers/acceptor.h"
#include "peers/http/memory_stream.h"
#include "peers/http/request_framing.h"
#include "peers/listen_port.h"
#include "platform/foundation/clock.h"
#include "platform/foundation/clock_wait.h"

namespace tavi {
namespace {

double now() { return Clock::current().monotonic(); }

// The library's request processing is what the gate reuses: reading, routing and answering one
// request on a stream.
class Routes : public httplib::Server {
 public:
  using httplib::Server::process_request;
  // The library stops writing answer bodies as soon as it has no listening socket; the gate's
  // stands in while it serves.
  void setListening(int fd) { svr_sock_ = fd; }
  size_t payloadLimit() const { return payload_max_length_; }
};

// An answer the gate writes itself, which closes the connection.
std::string answerText(int status, std::string_view reason, std::string_view contentType, std::string_view body) {
  return "HTTP/1.1 " + std::to_string(status) + " " + std::string(reason) + "\r\nContent-Type: " +
         std::string(contentType) + "\r\nContent-Length: " + std::to_string(body.size()) + "\r\nConnection: close\r\n" +
         (status == 503 ? "Retry-After: 1\r\n" : "") + "\r\n" + std::string(body);
}

// The answers the gate gives itself, when a request cannot be served.
std::string cannedAnswer(int status, std::string_view reason, std::string_view why) {
  return answerText(status, reason, "application/json", "{\"error\":\"" + std::string(why) + "\"}");
}

// The reason phrase of a status a server refuses a request with; clients go by the status alone.
std::string_view reasonOf(int status) {
  switch (status) {
    case 200: return "OK";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 413: return "Payload Too Large";
    case 500: return "Internal Server Error";
    case 503: return "Service Unavailable";
    default: return "Refused";
  }
}

// What a judge's refusal is answered with. A status line of another status (a verdict that left it
// 0 went out as "HTTP/1.1 0 Refused") is no answer a client reads: the refusal is the server's own
// fault then, and said so.
std::string refusalAnswer(const HttpGate::Verdict& verdict) {
  if (verdict.status == 200 || (verdict.status >= 400 && verdict.status <= 599)) {
    return answerText(verdict.status, reasonOf(verdict.status), verdict.contentType, verdict.body);
  }
  return cannedAnswer(500, reasonOf(500), "the server refused the request with status " + std::to_string(verdict.status));
}

const std::string& busyAnswer() {
  static const std::string answer = cannedAnswer(503, "Service Unavailable", "the server is busy: try again shortly");
  return answer;
}

const std::string& tooLargeAnswer() {
  static const std::string answer = cannedAnswer(413, "Payload Too Large", "the request is larger than the server takes");
  return answer;
}

// The memory that requests being served and answers not yet taken hold together, shared by the
// serving threads and the gate's thread. Thread-safe.
class ServingPool {
 public:
  explicit ServingPool(size_t bound)
      : bound_(bound), headroom_(bound / 16), small_(std::min<size_t>(64 * 1024, bound / 16)) {}

  // `bytes` more for a request that holds `held` already.
  HttpGate::Room take(size_t held, size_t bytes) {
    const bool small = held <= small_ && bytes <= small_ - held;
    if (!small && (bytes > bound_ - headroom_ || held > bound_ - headroom_ - bytes)) return HttpGate::Room::TooLarge;
    std::lock_guard lock(mutex_);
    // The last sixteenth is for requests that stay small: they find room while large ones are refused.
    const size_t limit = small ? bound_ : bound_ - headroom_;
    if (used_ > limit || bytes > limit - used_) return HttpGate::Room::Busy;
    used_ += bytes;
    return HttpGate::Room::Granted;
  }

  void give(size_t bytes) {
    std::lock_guard lock(mutex_);
    used_ -= std::min(bytes, used_);
  }

 private:
  const size_t bound_;
  const size_t headroom_;
  const size_t small_;
  std::mutex mutex_;
  size_t used_ = 0;
};

// What the request a serving thread answers holds from the pool, for HttpGate::reserve().
struct Ticket {
  ServingPool* pool = nullptr;
  size_t* charged = nullptr;
};
thread_local Ticket* currentTicket = nullptr;

// One client's connection, from its accept to its close: its request as it comes, then (after a
// serving thread answered it) what is left of the answer for the client to take.
struct Connection {
  explicit Connection(size_t bodyLimit) : framing(bodyLimit) {}

  int fd = -1;
  SSL* ssl = nullptr;
  double since = 0;          // accepted, by the clock
  bool handshaken = false;
  bool wantsWrite = false;   // TLS: the handshake or a write waits to write; plain: the socket is full
  bool wantsRead = false;    // TLS: a write waits to read
  bool spoke = false;        // anything came at all (a TLS client's first bytes are its handshake)
  RequestFraming framing;    // the request as it comes
  std::string request;       // the whole request, for the routes
  // Progress, against which a slow link is judged. A request arriving: when it last moved by the
  // gate's progressBytes, and how far it had come then. An answer: when it was last looked at, how
  // much of the connection its client had taken by then (see taken()), and how far ahead of the
  // rule's pace that was, which its deadline spends.
  bool marked = false;
  double markTime = 0;
  size_t markBytes = 0;
  double ahead = 0;
  uint64_t answerFrom = 0;   // sent before the answer (a TLS handshake, a "go on"), not its progress
  double answerSince = 0;    // when the answer was written, by the clock
  // The answer the client has not taken yet.
  bool draining = false;
  std::string out;
  size_t outSent = 0;
  uint64_t written = 0;      // plain: every byte sent on the socket, the answer's and any other
  bool answering = false;    // a serving thread writes the answer: counted as work in flight
  bool closeNotify = true;   // TLS: the answer ended as it should, so the session is closed properly
  size_t charged = 0;        // held from the serving pool
  bool judged = false;       // the server's judge will not be asked again
  size_t judgeAt = 0;        // the body's length at which the judge is asked next
  bool vouched = false;      // its judge knows who sent the request: `sender`
  std::string sender;
  // Refused before its whole body came: once the answer went, what the client still sends is read
  // and dropped (see dropTheRest()), up to what its body still owed then.
  bool bodyRefused = false;
  bool discarding = false;
  size_t discarded = 0;
  size_t owed = 0;
};

void mark(Connection& c, size_t bytes) {
  c.marked = true;
  c.markTime = now();
  c.markBytes = bytes;
}

// Every byte the gate sent on the connection, a TLS session's records and all.
uint64_t sentOn(const Connection& c) {
  return c.ssl != nullptr ? BIO_number_written(SSL_get_wbio(c.ssl)) : c.written;
}

// How much of what was sent on the connection its client has taken: what its system acknowledged,
// as no longer queued on ours. What the gate itself wrote says little: the system takes several
// megabytes of an answer at once and tells the gate it may write again only once a third of that
// is gone, far later than a slow reader's steady progress.
size_t taken(const Connection& c) {
  const uint64_t sent = sentOn(c);
  int queued = 0;
  if (::ioctl(c.fd, SIOCOUTQ, &queued) != 0 || queued < 0) queued = 0;
  return static_cast<size_t>(sent - std::min<uint64_t>(sent, static_cast<uint64_t>(queued)));
}

// OpenSSL tells why a call on a connection failed from the calling thread's queue of errors: one that
// another connection left there (a client that hung up in its handshake) made the next connection's
// wait for bytes read as a failure of its own, and the gate cut it. Every call starts with the
// queue empty.
void clearTlsErrors() { ERR_clear_error(); }

// Writes what the client takes now of what is left of the answer, without waiting. False when the
// connection failed.
bool drain(Connection& c) {
  c.wantsRead = c.wantsWrite = false;
  while (c.outSent < c.out.size()) {
    const char* data = c.out.data() + c.outSent;
    const size_t size = c.out.size() - c.outSent;
    if (c.ssl != nullptr) {
      clearTlsErrors();
      const int n = SSL_write(c.ssl, data, static_cast<int>(std::min<size_t>(size, INT_MAX)));
      if (n > 0) {
        c.outSent += static_cast<size_t>(n);
        continue;
      }
      const int error = SSL_get_error(c.ssl, n);
      c.wantsWrite = error == SSL_ERROR_WANT_WRITE;
      c.wantsRead = error == SSL_ERROR_WANT_READ;
      return c.wantsWrite || c.wantsRead;
    }
    const ssize_t n = ::send(c.fd, data, size, MSG_DONTWAIT | MSG_NOSIGNAL);
    if (n > 0) {
      c.outSent += static_cast<size_t>(n);
      c.written += static_cast<size_t>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    c.wantsWrite = n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK);
    return c.wantsWrite;
  }
  return true;
}

// A connection being served: the request is read from memory (and nothing after it, so no read
// waits on the client); the answer is written as far as the socket takes it at once, and the rest
// is kept in the connection for the gate's thread to write as the client reads. An answer of known
// length is charged to the pool before any of it goes, twice over (the routes' copy and the one
// kept), and one the pool has no room for is replaced by the gate's 503.
class GateStream final : public httplib::Stream {
 public:
  GateStream(Connection& c, ServingPool& pool) : c_(c), pool_(pool) {}

  bool is_readable() const override { return taken_ < c_.request.size(); }
  bool is_writable() const override { return !failed_; }

  ssize_t read(char* ptr, size_t size) override {
    const size_t n = std::min(size, c_.request.size() - taken_);
    std::memcpy(ptr, c_.request.data() + taken_, n);
    taken_ += n;
    if (n > 0 && taken_ == c_.request.size()) {
      // Read whole: the routes hold what they need of it.
      const size_t length = c_.request.size();
      std::string().swap(c_.request);
      taken_ = 0;
      pool_.give(std::min(length, c_.charged));
      c_.charged -= std::min(length, c_.charged);
    }
    return static_cast<ssize_t>(n);
  }

  ssize_t write(const char* ptr, size_t size) override {
    if (failed_) return -1;
    if (!headDone_) return writeHead(ptr, size);
    return put(ptr, size) ? static_cast<ssize_t>(size) : -1;
  }

  void get_remote_ip_and_port(std::string& ip, int& port) const override { address(::getpeername, ip, port); }
  void get_local_ip_and_port(std::string& ip, int& port) const override { address(::getsockname, ip, port); }
  socket_t socket() const override { return c_.fd; }

  bool failed() const { return failed_; }
  bool substituted() const { return substituted_; }

 private:
  ssize_t writeHead(const char* ptr, size_t size) {
    if (!c_.answering) {
      // From its first byte until the gate's thread has what is left of it, the answer is work in
      // flight: a test stepping a manual clock waits for it as for the gate's thread, and the
      // answer's deadline is reckoned from when it was written. Handlers that wait (on the clock or
      // for real) do so before they write.
      c_.answering = true;
      PendingWork::begin();
    }
    head_.append(ptr, size);
    const size_t end = head_.find("\r\n\r\n");
    if (end == std::string::npos && head_.size() < RequestFraming::kMostHeadBytes) return static_cast<ssize_t>(size);
    headDone_ = true;
    const std::string head = std::move(head_);
    const std::string_view text(head.data(), end == std::string::npos ? head.size() : end + 4);
    uint64_t length = 0;
    if (const auto value = headerValue(text, "Content-Length")) {
      const auto [at, error] = std::from_chars(value->data(), value->data() + value->size(), length);
      lengthKnown_ = error == std::errc() && at == value->data() + value->size() && length <= SIZE_MAX / 4;
    }
    const size_t charge = head.size() + (lengthKnown_ ? 2 * static_cast<size_t>(length) : 0);
    if (pool_.take(c_.charged, charge) != HttpGate::Room::Granted) {
      substituted_ = lengthKnown_ = true;  // the gate's answer is small: nothing to charge
      (void)put(busyAnswer().data(), busyAnswer().size());  // a connection that failed has nobody to tell
      failed_ = true;  // the routes' answer goes no further
      return -1;
    }
    c_.charged += charge;
    return put(head.data(), head.size()) ? static_cast<ssize_t>(size) : -1;
  }

  // Sends what the socket takes now and keeps the rest; false when the connection failed or the
  // rest of an answer of unknown length finds no room.
  bool put(const char* data, size_t size) {
    if (c_.outSent == c_.out.size()) {
      // Nothing waits before these bytes: they go straight from the routes' copy.
      c_.out.clear();
      c_.outSent = 0;
      if (!sendNow(data, size)) return fail();
    }
    if (size == 0) return true;
    if (!lengthKnown_) {
      if (pool_.take(c_.charged, size) != HttpGate::Room::Granted) return fail();
      c_.charged += size;
    }
    c_.out.append(data, size);
    return true;
  }

  // Sends from `data` what the socket takes at once, moving `data` and `size` past it.
  bool sendNow(const char*& data, size_t& size) {
    while (size > 0) {
      if (c_.ssl != nullptr) {
        clearTlsErrors();
        const int n = SSL_write(c_.ssl, data, static_cast<int>(std::min<size_t>(size, INT_MAX)));
        if (n > 0) {
          data += n;
          size -= static_cast<size_t>(n);
          continue;
        }
        const int error = SSL_get_error(c_.ssl, n);
        return error == SSL_ERROR_WANT_WRITE || error == SSL_ERROR_WANT_READ;
      }
      const ssize_t n = ::send(c_.fd, data, size, MSG_DONTWAIT | MSG_NOSIGNAL);
      if (n > 0) {
        data += n;
        size -= static_cast<size_t>(n);
        c_.written += static_cast<size_t>(n);
        continue;
      }
      if (n < 0 && errno == EINTR) continue;
      return n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK);
    }
    return true;
  }

  bool fail() {
    failed_ = true;
    return false;
  }

  template <typename Query>
  void address(Query query, std::string& ip, int& port) const {
    sockaddr_in a{};
    socklen_t length = sizeof a;
    char text[INET_ADDRSTRLEN] = "";
    if (query(c_.fd, reinterpret_cast<sockaddr*>(&a), &length) == 0 && a.sin_family == AF_INET) {
      ::inet_ntop(AF_INET, &a.sin_addr, text, sizeof text);
      port = ntohs(a.sin_port);
    }
    ip = text;
  }

  Connection& c_;
  ServingPool& pool_;
  size_t taken_ = 0;
  std::string head_;  // the answer's head until it came whole
  bool headDone_ = false;
  bool lengthKnown_ = false;
  bool substituted_ = false;
  bool failed_ = false;
};

// The library builds tables and patterns of its own (the request methods, header and range
// patterns, ...) on their first use, behind guards whose fast path is uninstrumented code. Used
// first on a serving thread, each later serving thread reads them with no order a ThreadSanitizer
// build can see, and it reports the library's tables. Requests of every shape taken once here,
// before any serving thread starts, build them all on the starting thread; every serving thread
// is started after, which orders them. So no suppression has to name the library, under which
// every handler runs.
void buildLibraryTables(int listening) {
  Routes warm;
  warm.setListening(listening);
  auto plain = [](const httplib::Request&, httplib::Response& res) { res.set_content("x", "text/plain"); };
  auto reading = [](const httplib::Request& req, httplib::Response& res, const httplib::ContentReader& reader) {
    if (req.is_multipart_form_data()) {
      reader([](const httplib::MultipartFormData&) { return true; }, [](const char*, size_t) { return true; });
    } else {
      reader([](const char*, size_t) { return true; });
    }
    res.set_content_provider(1, "text/plain", [](size_t, size_t, httplib::DataSink& sink) {
      sink.write("x", 1);
      return true;
    });
  };
  warm.Get(".*", plain);
  warm.Delete(".*", plain);
  warm.Options(".*", plain);
  warm.Post(".*", reading);
  warm.Put(".*", reading);
  warm.Patch(".*", reading);
  const std::string multipart =
      "--b\r\nContent-Disposition: form-data; name=\"f\"; filename=\"a\"\r\nContent-Type: text/plain\r\n\r\n"
      "abc\r\n--b--\r\n";
  const std::string requests[] = {
      "GET /a?x=1&y=%20 HTTP/1.1\r\nHost: h\r\nRange: bytes=0-0\r\nAccept-Encoding: gzip\r\n\r\n",
      "HEAD /a HTTP/1.1\r\nHost: h\r\n\r\n",
      "DELETE /a HTTP/1.1\r\nHost: h\r\n\r\n",
      "OPTIONS * HTTP/1.1\r\nHost: h\r\n\r\n",
      "POST /a HTTP/1.1\r\nHost: h\r\nContent-Type: multipart/form-data; boundary=b\r\nContent-Length: " +
          std::to_string(multipart.size()) + "\r\n\r\n" + multipart,
      "PUT /a HTTP/1.1\r\nHost: h\r\nContent-Type: application/x-www-form-urlencoded\r\nContent-Length: 3\r\n\r\na=b",
      "PATCH /a HTTP/1.1\r\nHost: h\r\nTransfer-Encoding: chunked\r\n\r\n1\r\nx\r\n0\r\n\r\n",
      "BREW /a HTTP/1.1\r\nHost: h\r\n\r\n",
  };
  for (const std::string& request : requests) {
    MemoryStream stream(request);
    bool closed = false;
    // Only warming the library's parsers: what the made-up requests answer does not matter.
    (void)warm.process_request(stream, /*close_connection=*/true, closed, nullptr);
  }
  // Handlers that call other servers (the API server tells the chat server's group service) parse
  // an address with the library's client; made here, it connects nowhere.
  httplib::Client client("http://127.0.0.1:1");
}

// Wakes the gate's thread from other threads and from the clock's listener, which may be called once
// more just after its removal: the descriptor is only written while it is open.
struct Waker {
  std::mutex mutex;
  int fd = -1;
  void poke() {
    std::lock_guard lock(mutex);
    if (fd < 0) return;
    const uint64_t one = 1;
    [[maybe_unused]] const ssize_t n = ::write(fd, &one, sizeof one);
  }
};

}  // namespace

struct HttpGate::Impl {
  Options options;
  Routes routes;
  ServingPool pool{options.maxServingBytes};
  SSL_CTX* context = nullptr;
  int listenFd = -1;
  int port = -1;
  Judge judge;
  std::shared_ptr<Waker> waker = std::make_shared<Waker>();
  Clock::ListenerId clockListener = 0;
  std::thread gate;
  // The gate thread's, for what it reads off the connections it holds.
  std::vector<char> readBuffer = std::vector<char>(64 * 1024);

  std::mutex mutex;  // guards what follows
  std::condition_variable work;
  bool stopping = false;
  std::deque<Connection> spoken;   // whole requests waiting for a serving thread
  std::deque<Connection> drains;   // answers the serving threads left for the gate's thread to write
  std::set<int> serving;           // connections being served, shut down by stop()
  std::vector<std::thread> servers;
  size_t waitingServers = 0;

  explicit Impl(Options o) : options(std::move(o)) {}

  ~Impl() {
    if (context != nullptr) SSL_CTX_free(context);
  }

  bool makeContext() {
    context = SSL_CTX_new(TLS_server_method());
    if (context == nullptr) return false;
    SSL_CTX_set_min_proto_version(context, TLS1_2_VERSION);
    SSL_CTX_set_options(context, SSL_OP_NO_COMPRESSION | SSL_OP_NO_SESSION_RESUMPTION_ON_RENEGOTIATION);
    // Answers are written without waiting, part by part, from buffers that move as they are kept.
    SSL_CTX_set_mode(context, SSL_MODE_ENABLE_PARTIAL_WRITE | SSL_MODE_ACCEPT_MOVING_WRITE_BUFFER);
    return SSL_CTX_use_certificate_chain_file(context, options.certificatePath.c_str()) == 1 &&
           SSL_CTX_use_PrivateKey_file(context, options.privateKeyPath.c_str(), SSL_FILETYPE_PEM) == 1 &&
           SSL_CTX_check_private_key(context) == 1;
  }

  bool listen(int preferredPort) {
    uint16_t bound = 0;
    const auto preferred = static_cast<uint16_t>(preferredPort > 0 && preferredPort < 65536 ? preferredPort : 0);
    listenFd = peers::listenPreferringPort(preferred, SOMAXCONN, SOCK_CLOEXEC | SOCK_NONBLOCK, &bound);
    if (listenFd < 0) return false;
    port = bound;
    waker->fd = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    return waker->fd >= 0;
  }

  void closeSockets() {
    if (listenFd >= 0) ::close(listenFd);
    listenFd = -1;
    std::lock_guard lock(waker->mutex);
    if (waker->fd >= 0) ::close(waker->fd);
    waker->fd = -1;
  }

  // Closes a connection and gives back what it held; `reset` also drops what the client has not
  // read yet, which is how a slow reader is cut off: the answer waiting for it goes at once.
  void drop(Connection& c, bool reset) {
    if (c.ssl != nullptr) SSL_free(c.ssl);
    if (c.fd >= 0) {
      if (reset) {
        const linger now{1, 0};
        ::setsockopt(c.fd, SOL_SOCKET, SO_LINGER, &now, sizeof now);
      }
      ::close(c.fd);
    }
    c.ssl = nullptr;
    c.fd = -1;
    pool.give(c.charged);
    c.charged = 0;
  }

  // The answer went whole: the connection closes as an answer with "Connection: close" ends.
  void finish(Connection& c) {
    if (c.ssl != nullptr && c.closeNotify) {
      clearTlsErrors();
      (void)SSL_shutdown(c.ssl);  // the client's reply is not waited for
    }
    ::shutdown(c.fd, SHUT_RDWR);
    drop(c, false);
  }

  // Bytes a second that the progress rule asks of a transfer.
  double pace() const {
    return static_cast<double>(std::max<size_t>(options.progressBytes, 1)) / std::max(options.progressSeconds, 1e-9);
  }

  // An answer's client is given the rule's first span from the moment it is written, and takes
  // it from its first byte.
  void startAnswer(Connection& c) {
    c.draining = true;
    c.marked = true;
    c.markTime = c.answerSince = now();
    c.markBytes = static_cast<size_t>(c.answerFrom);
    c.ahead = static_cast<double>(options.progressBytes);
  }

  // An answer is judged over its whole time, not span by span: a client's system takes a slow
  // reader's answer in lumps as large as its receive buffer, each once its reader has freed most of
  // it (90 KiB some 45 s apart for a reader of 2 KiB a second), and a span between two lumps saw
  // nothing move however steadily the reader read: readers far above the rule were cut. What the
  // client took beyond the rule's pace carries over, up to progressAheadBytes (at least a span's),
  // so that one that stops after a fast start is still cut once that is spent, not hours later.
  // False when it has fallen behind the pace.
  bool keepsPace(Connection& c, double t) {
    const size_t took = taken(c);
    const double moved = static_cast<double>(took - std::min(took, c.markBytes));
    const double bank = static_cast<double>(std::max(options.progressAheadBytes, options.progressBytes));
    const double ahead = std::min(c.ahead - (t - c.markTime) * pace() + moved, bank);
    if (ahead < 1) return false;  // not a byte ahead: behind, and no deadline a moment away again
    c.markTime = t;
    c.markBytes = took;
    c.ahead = ahead;
    return true;
  }

  double deadline(const Connection& c) const {
    // An answer is looked at every span too, so that what its client took ahead of the pace counts
    // only up to the bound from then on, and one that stops is cut within that of stopping.
    if (c.draining) return c.markTime + std::min(options.progressSeconds, c.ahead / pace());
    if (c.marked) return c.markTime + options.progressSeconds;
    if (!c.spoke) return c.since + options.idleSeconds;
    return c.since + options.requestSeconds;
  }

  // The gate's thread: accepts, holds connections until their client has sent its whole request
  // (after the TLS handshake, for HTTPS), passes on those that did, and writes what serving threads
  // left of their answers as the clients take it. A slow or stalled client costs no serving thread.
  void watch() {
    // A test stepping a manual clock waits for this thread like for a run loop, and stops at its
    // deadlines as at timers.
    const PendingWork::LoopId board = PendingWork::enterLoop(nullptr);
    PendingWork::end();  // begun by start()
    std::deque<Connection> held;  // oldest first
    // The gate wakes on every move of the clock already.
    peers::Acceptor acceptor(listenFd, /*wakeFd=*/-1);
    std::vector<pollfd> fds;
    std::vector<PendingWork::WatchedFd> watched;
    for (;;) {
      const double t = now();
      std::erase_if(held, [&](Connection& c) {
        if (t < deadline(c)) return false;
        if (c.draining && keepsPace(c, t)) return false;
        drop(c, /*reset=*/c.draining);
        return true;
      });
      {
        std::lock_guard lock(mutex);
        for (Connection& c : drains) held.push_back(std::move(c));
        drains.clear();
      }
      // Held full, a new connection still makes room for itself (see makingRoom).
      fds.assign({{waker->fd, POLLIN, 0}, {acceptor.pollFd(), POLLIN, 0}});
      double next = kWaitForever;
      for (const Connection& c : held) {
        const bool out = c.draining ? !c.wantsRead : c.wantsWrite;
        fds.push_back({c.fd, static_cast<short>(out ? POLLOUT : POLLIN), 0});
        next = std::min(next, deadline(c));
      }
      const int timeoutMs = acceptor.pollTimeout(peers::pollTimeoutUntil(-1, next));
      watched.clear();
      for (const pollfd& fd : fds) {
        if (fd.fd >= 0) watched.push_back({fd.fd, fd.events});
      }
      PendingWork::loopIdle(board, next, watched);
      const int ready = ::poll(fds.data(), fds.size(), timeoutMs);
      PendingWork::loopBusy(board);
      if (ready < 0) {
        if (errno == EINTR) continue;
        break;
      }
      if (fds[0].revents != 0) {
        uint64_t value;
        [[maybe_unused]] const ssize_t n = ::read(waker->fd, &value, sizeof value);
        std::lock_guard lock(mutex);
        if (stopping) break;
      }
      // Whole requests go on, in the order they came; answers taken whole end; connections that hung
      // up or failed go.
      std::deque<Connection> still;
      size_t arrivingBytes = 0;
      for (size_t i = 0; i < held.size(); ++i) {
        Connection& c = held[i];
        if (fds[i + 2].revents != 0 && !step(c)) continue;
        if (c.fd < 0) continue;
        if (!c.draining && c.framing.whole()) {
          admit(c);
          if (c.fd < 0) continue;  // passed on, or already answered
        }
        if (!c.draining) arrivingBytes += c.framing.request().size();
        still.push_back(std::move(c));
      }
      // Requests arriving are bounded in memory as connections are: the one held longest makes room,
      // one its server vouched for after every other (see standings()). One that holds nothing of a request (a
      // refused one dropping the rest, a silent one) frees nothing by going.
      if (arrivingBytes > options.maxHeldBytes) {
        const std::vector<Standing> standing = standings(still);
        for (const Standing goes : {Standing::Unvouched, Standing::PastItsFew, Standing::Shielded}) {
          for (size_t i = 0; arrivingBytes > options.maxHeldBytes && i < still.size(); ++i) {
            Connection& c = still[i];
            if (c.fd < 0 || c.draining || c.framing.request().empty() || standing[i] != goes) continue;
            arrivingBytes -= c.framing.request().size();
            drop(c, false);
          }
        }
        std::erase_if(still, [](const Connection& c) { return c.fd < 0; });
      }
      held.swap(still);
      if (fds[1].revents & POLLIN) acceptAll(acceptor, held);
    }
    for (Connection& c : held) drop(c, c.draining);
    PendingWork::leaveLoop(board);
  }

  // Moves a connection the poll found ready; false when it is gone (closed, or passed on whole).
  bool step(Connection& c) {
    if (c.draining) {
      if (!drain(c)) {
        drop(c, true);
        return false;
      }
      if (c.outSent == c.out.size()) {
        answered(c);
        return c.fd >= 0;
      }
      return true;
    }
    if (c.discarding) {
      if (!discard(c)) {
        drop(c, false);
        return false;
      }
      return true;
    }
    c.spoke = true;
    if (!take(c)) {
      drop(c, false);
      return false;
    }
    return true;
  }

  // Moves the handshake on and takes what the client sent of its request, without waiting; false
  // when the client hung up or failed, or cannot be told to go on.
  bool take(Connection& c) {
    if (c.ssl != nullptr && !c.handshaken) {
      clearTlsErrors();
      const int r = SSL_accept(c.ssl);
      c.wantsWrite = false;
      if (r != 1) {
        const int error = SSL_get_error(c.ssl, r);
        c.wantsWrite = error == SSL_ERROR_WANT_WRITE;
        return error == SSL_ERROR_WANT_READ || error == SSL_ERROR_WANT_WRITE;
      }
      c.handshaken = true;
    }
    while (!c.framing.whole()) {
      ssize_t n;
      if (c.ssl != nullptr) {
        clearTlsErrors();
        const int r = SSL_read(c.ssl, readBuffer.data(), static_cast<int>(readBuffer.size()));
        if (r <= 0) {
          const int error = SSL_get_error(c.ssl, r);
          c.wantsWrite = error == SSL_ERROR_WANT_WRITE;
          return error == SSL_ERROR_WANT_READ || error == SSL_ERROR_WANT_WRITE;
        }
        n = r;
      } else {
        n = ::recv(c.fd, readBuffer.data(), readBuffer.size(), MSG_DONTWAIT);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK);
      }
      c.framing.append(std::string_view(readBuffer.data(), static_cast<size_t>(n)));
      if (c.framing.askedToGoOn() && !tellToGoOn(c)) return false;
      if (c.framing.headWhole()) {
        const size_t size = c.framing.request().size();
        if (!c.marked || size - c.markBytes >= options.progressBytes) mark(c, size);
        if (!c.judged && !c.framing.whole() && size - c.framing.headLength() >= c.judgeAt) judgeArrival(c);
        if (c.bodyRefused) return true;  // refused: answered, or being answered
      }
    }
    return true;
  }

  // Shows the server's judge what came of a body, until it gives its verdict or the body is past
  // what it is shown. A refusal is answered at once, and the rest of the body is never read.
  void judgeArrival(Connection& c) {
    const RequestFraming& framing = c.framing;
    const std::string_view request = framing.request();
    const std::string_view body = request.substr(framing.headLength());
    if (!judge || framing.chunked()) {
      c.judged = true;
      return;
    }
    const std::string_view head = request.substr(0, framing.headLength());
    std::string_view line = head.substr(0, head.find('\n'));
    const std::string_view method = line.substr(0, line.find(' '));
    line.remove_prefix(std::min(line.size(), method.size() + 1));
    const std::string_view target = line.substr(0, line.find(' '));
    const Verdict verdict = judge(Arrival{method, target, head, body.substr(0, kJudgedBytes)});
    switch (verdict.kind) {
      case Verdict::Kind::Later:
        // Asked again once what it sees has doubled: a body a byte at a time is judged a dozen times,
        // not after every byte; one whose first bytes came at once is judged as soon as they came.
        c.judged = body.size() >= kJudgedBytes;
        c.judgeAt = std::min(kJudgedBytes, std::max(2 * body.size(), body.size() + 1));
        return;
      case Verdict::Kind::AsAnyOther:
        c.judged = true;
        return;
      case Verdict::Kind::Vouched:
        c.judged = c.vouched = true;
        c.sender = verdict.sender;
        return;
      case Verdict::Kind::Refused:
        c.judged = true;
        c.owed = framing.wholeLength() - request.size();
        // Over TLS the rest is dropped as it comes, records and all, which carry a little more than
        // the body: it is let go a margin past that, enough for records of a few hundred bytes.
        // Decrypting what is only dropped would cost the gate's thread more than the margin does.
        if (c.ssl != nullptr) c.owed += c.owed / 8 + 16 * 1024;
        c.framing = RequestFraming(0);  // nothing of it is kept
        c.bodyRefused = true;
        answerItself(c, refusalAnswer(verdict));
        return;
    }
  }

  // The client waits to be told before it sends its body, which the gate reads: the gate tells it,
  // and the routes, which would tell it again, never see the question.
  static bool tellToGoOn(Connection& c) {
    static constexpr std::string_view kContinue = "HTTP/1.1 100 Continue\r\n\r\n";
    if (c.ssl != nullptr) {
      const int length = static_cast<int>(kContinue.size());
      clearTlsErrors();
      return SSL_write(c.ssl, kContinue.data(), length) == length;
    }
    const ssize_t n = ::send(c.fd, kContinue.data(), kContinue.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
    if (n > 0) c.written += static_cast<size_t>(n);
    return n == static_cast<ssize_t>(kContinue.size());
  }

  // A whole request is passed on to be served when the pool has room for it; otherwise the gate
  // answers it itself.
  void admit(Connection& c) {
    c.request = c.framing.takeRequest();
    const HttpGate::Room room = pool.take(0, c.request.size());
    if (room == HttpGate::Room::Granted) {
      c.answerFrom = sentOn(c);
      c.charged = c.request.size();
      pass(std::move(c));
      c.fd = -1;
      c.ssl = nullptr;
      return;
    }
    std::string().swap(c.request);
    answerItself(c, room == HttpGate::Room::Busy ? busyAnswer() : tooLargeAnswer());
  }

  // The gate's own answer: written at once as far as the client takes it, and the connection stays
  // for the client to take the rest, or ends.
  void answerItself(Connection& c, std::string answer) {
    c.answerFrom = sentOn(c);
    c.out = std::move(answer);
    c.outSent = 0;
    startAnswer(c);
    if (!drain(c)) {
      drop(c, true);
    } else if (c.outSent == c.out.size()) {
      answered(c);
    }
  }

  // The client has the whole answer.
  void answered(Connection& c) {
    if (c.bodyRefused) {
      dropTheRest(c);
    } else {
      finish(c);
    }
  }

  // A client refused before its whole body came may still be sending it, and a connection closed
  // with bytes unread is reset: a client still writing then reports the reset rather than the
  // answer (the API's client told a person with a stale token "the network connection was lost"
  // instead of "请先登录" in one refusal of a dozen). So the connection says its end after the
  // answer, and what the client still sends is read and dropped, raw, until the client closes or has
  // sent what its body owed. It holds nothing but its place, which it keeps only while the client
  // keeps to the progress rule and no newcomer needs it: it is the first to make room.
  void dropTheRest(Connection& c) {
    if (c.ssl != nullptr && c.closeNotify) {
      clearTlsErrors();
      (void)SSL_shutdown(c.ssl);
    }
    ::shutdown(c.fd, SHUT_WR);
    std::string().swap(c.out);
    c.outSent = 0;
    pool.give(c.charged);
    c.charged = 0;
    c.draining = false;
    c.wantsRead = c.wantsWrite = false;
    c.discarding = true;
    mark(c, 0);
  }

  // Drops what a refused client still sent; false once it closed or failed, or sent what its body
  // owed: one that goes on past its length at the rule's pace once held its place for ever.
  bool discard(Connection& c) {
    for (;;) {
      const ssize_t n = ::recv(c.fd, readBuffer.data(), readBuffer.size(), MSG_DONTWAIT);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK);
      c.discarded += static_cast<size_t>(n);
      if (c.discarded >= c.owed) return false;
      if (c.discarded - c.markBytes >= options.progressBytes) mark(c, c.discarded);
    }
  }

  size_t bodyLimit() { return std::min(routes.payloadLimit(), options.maxHeldBytes); }

  // The connection that makes room for a newer one. While transfers (a body arriving, an answer
  // being taken) keep within their share of the places, each is judged by its own deadline alone,
  // and the one held longest of those whose head has not come whole (silent ones among them) goes.
  // Uploads, and then downloads, that each kept to the progress rule once held every place, and
  // newcomers waited in the system's queue (a TLS handshake timed out) for as long as they went on.
  // Past their share, the transfer that has moved slowest since it began goes, before any unfinished
  // head (a newcomer in its handshake is the very request to keep): newcomers are taken, a transfer
  // faster than the others goes on, and whoever holds the places must outpace the transfers it
  // crowds out. Uploads and downloads share the one bound, as either holds a place as long: a share
  // for each would leave newcomers nothing once both are flooded. Refusing transfers past the share
  // would refuse every upload and download begun while a flood lasts, and a bound per address would
  // hold nothing back: every client of these servers comes from one address. Held full, there is
  // always one to close: transfers past their share, or else an unfinished head. Before all of them
  // goes a refused client whose rest is being dropped: it has its answer. A transfer whose server
  // vouched for it goes only once no other is left: a person's upload on a phone's link was the
  // slowest beside a flood of faster ones that carried no sign-in, and the first newcomer closed it,
  // however often the person tried again.
  // Vouching is easy to come by (any signed-in client is vouched for), so only a sender's first
  // kVouchedPerSender transfers held are shielded by it: one program signed in once cannot flood the
  // gate with transfers that all outlast a person's slow upload. The rest of a sender's still go after
  // every unvouched one: a person sending a few pictures at once on a slow link starts an upload for
  // each, and the one past the few was the first closed beside a flood that carried no sign-in.
  enum class Standing { Unvouched, PastItsFew, Shielded };  // in the order they make room
  // Each connection's standing, by its place in `held`.
  static std::vector<Standing> standings(const std::deque<Connection>& held) {
    std::vector<Standing> standing;
    standing.reserve(held.size());
    std::map<std::string_view, size_t> bySender;
    for (const Connection& c : held) {
      if (!c.vouched) {
        standing.push_back(Standing::Unvouched);
      } else {
        standing.push_back(++bySender[c.sender] <= HttpGate::kVouchedPerSender ? Standing::Shielded
                                                                                : Standing::PastItsFew);
      }
    }
    return standing;
  }

  std::deque<Connection>::iterator makingRoom(std::deque<Connection>& held) const {
    if (const auto refused = std::find_if(held.begin(), held.end(), [](const Connection& c) { return c.discarding; });
        refused != held.end()) {
      return refused;
    }
    size_t transfers = 0;
    auto unfinished = held.end();
    for (auto it = held.begin(); it != held.end(); ++it) {
      if (transferring(*it)) {
        ++transfers;
      } else if (unfinished == held.end()) {
        unfinished = it;
      }
    }
    if (transfers <= transfersShare()) return unfinished;
    const std::vector<Standing> standing = standings(held);
    const double t = now();
    std::optional<size_t> slowest;
    Moved slowestMoved;
    for (size_t i = 0; i < held.size(); ++i) {
      if (!transferring(held[i])) continue;
      const Moved m = moved(held[i], t);
      const bool first = !slowest || standing[i] < standing[*slowest];
      if (first || (standing[i] == standing[*slowest] && m.slowerThan(slowestMoved))) {
        slowest = i;
        slowestMoved = m;
      }
    }
    return slowest ? held.begin() + static_cast<std::ptrdiff_t>(*slowest) : held.end();
  }

  static bool transferring(const Connection& c) { return c.draining || c.framing.headWhole(); }

  size_t transfersShare() const {
    const size_t places = std::max<size_t>(options.maxHeldConnections, 1);
    return places - std::max<size_t>(places / 4, 1);
  }

  // How far a transfer has come since it began: a request since its client connected, an answer by
  // what its client took since it was written. Over the whole time, not lately: a slow reader's
  // system takes its answer in lumps tens of seconds apart. And over a second at least: as a flood
  // began, newcomers that had each sent a few kilobytes in no time looked faster than an upload under
  // way at a steady pace, and the first past the share closed it. One that begins at any pace above
  // the others' is past them within moments: its first bytes come, or are taken, at once.
  struct Moved {
    double bytes = 0;
    double seconds = 1;
    bool slowerThan(const Moved& other) const { return bytes * other.seconds < other.bytes * seconds; }
  };
  static Moved moved(const Connection& c, double t) {
    if (!c.draining) return {static_cast<double>(c.framing.request().size()), std::max(t - c.since, 1.0)};
    const uint64_t took = taken(c);
    return {static_cast<double>(took - std::min(took, c.answerFrom)), std::max(t - c.answerSince, 1.0)};
  }

  bool full(const std::deque<Connection>& held) const {
    return held.size() >= std::max<size_t>(options.maxHeldConnections, 1);
  }

  // An answer goes at once, as when its client is cut for falling behind: closed gently, the system
  // would still send its client the megabytes it holds of it.
  void evict(std::deque<Connection>& held, std::deque<Connection>::iterator it) {
    drop(*it, /*reset=*/it->draining);
    held.erase(it);
  }

  void acceptAll(peers::Acceptor& acceptor, std::deque<Connection>& held) {
    for (;;) {
      const int fd = acceptor.accept(SOCK_CLOEXEC | SOCK_NONBLOCK);
      if (fd >= 0) {
        if (full(held)) evict(held, makingRoom(held));
        // Written as it is made: the head and the body of an answer go in separate writes, and
        // the client would hold back its acknowledgement of the head, and so the body, a while.
        const int one = 1;
        ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        Connection c(bodyLimit());
        c.fd = fd;
        c.since = now();
        if (context != nullptr) {
          c.ssl = SSL_new(context);
          if (c.ssl == nullptr || SSL_set_fd(c.ssl, fd) != 1) {
            drop(c, false);
            continue;
          }
        }
        held.push_back(std::move(c));
        continue;
      }
      if (errno == ECONNABORTED) continue;
      // Out of descriptors: a connection that may make room for a newer one does, or accepting stays
      // paused.
      if (!acceptor.paused()) return;
      if (const auto room = makingRoom(held); room != held.end()) {
        evict(held, room);
        acceptor.resume();
        continue;
      }
      return;
    }
  }

  void pass(Connection&& c) {
    {
      std::lock_guard lock(mutex);
      spoken.push_back(std::move(c));
      if (waitingServers == 0 && servers.size() < std::max<size_t>(options.maxServing, 1)) {
        servers.emplace_back([this] { serveConnections(); });
      }
    }
    work.notify_one();
  }

  void serveConnections() {
    std::unique_lock lock(mutex);
    for (;;) {
      ++waitingServers;
      work.wait(lock, [this] { return stopping || !spoken.empty(); });
      --waitingServers;
      if (stopping) return;
      Connection c = std::move(spoken.front());
      spoken.pop_front();
      // Taken now: serving closes a connection whose answer went whole, and its number is reused.
      const int fd = c.fd;
      serving.insert(fd);
      lock.unlock();
      const bool left = serve(c);
      const bool answering = std::exchange(c.answering, false);
      lock.lock();
      serving.erase(fd);
      if (left && !stopping) {
        drains.push_back(std::move(c));
        waker->poke();  // the gate's thread counts as busy from now until it has taken it
        lock.unlock();
      } else {
        // Closed only once stop() no longer knows the number, which the system may give out again.
        lock.unlock();
        if (left) {
          drop(c, true);
        } else {
          finish(c);
        }
      }
      if (answering) PendingWork::end();
      lock.lock();
    }
  }

  // Answers the connection's request. True when the client has not taken the whole answer yet: the
  // connection goes to the gate's thread, holding just what is left; else it is to be finished.
  bool serve(Connection& c) {
    Ticket ticket{&pool, &c.charged};
    currentTicket = &ticket;
    GateStream stream(c, pool);
    bool closed = false;
    SSL* ssl = c.ssl;
    const bool answered = routes.process_request(stream, /*close_connection=*/true, closed,
                                                 [ssl](httplib::Request& request) { request.ssl = ssl; });
    currentTicket = nullptr;
    std::string().swap(c.request);
    const size_t left = c.out.size() - c.outSent;
    pool.give(c.charged - std::min(left, c.charged));
    c.charged = std::min(left, c.charged);
    // An answer the routes cut off (a failed content provider) ends without the session's close, as
    // a lost connection would; what they wrote before it still goes.
    c.closeNotify = answered || stream.substituted();
    if (left == 0) return false;
    startAnswer(c);
    return true;
  }
};

HttpGate::HttpGate(Options options) : impl_(std::make_unique<Impl>(std::move(options))) {}

HttpGate::~HttpGate() { stop(); }

httplib::Server& HttpGate::routes() { return impl_->routes; }

void HttpGate::judgeArrivals(Judge judge) { impl_->judge = std::move(judge); }

bool HttpGate::start(int preferredPort) {
  Impl& impl = *impl_;
  if (impl.gate.joinable()) return true;
  if (!impl.options.certificatePath.empty() && !impl.makeContext()) return false;
  if (!impl.listen(preferredPort)) {
    impl.closeSockets();
    impl.port = -1;
    return false;
  }
  impl.routes.setListening(impl.listenFd);
  buildLibraryTables(impl.listenFd);
  // A manual clock moved, or another installed: the deadlines are looked at again.
  impl.clockListener = Clock::addChangeListener([waker = impl.waker] { waker->poke(); });
  PendingWork::begin();  // until the gate's thread reports for itself
  impl.gate = std::thread([&impl] { impl.watch(); });
  return true;
}

void HttpGate::stop() {
  Impl& impl = *impl_;
  if (!impl.gate.joinable()) return;
  {
    std::lock_guard lock(impl.mutex);
    impl.stopping = true;
    for (const int fd : impl.serving) ::shutdown(fd, SHUT_RDWR);
  }
  impl.routes.setListening(INVALID_SOCKET);
  impl.waker->poke();
  impl.gate.join();
  Clock::removeChangeListener(impl.clockListener);
  impl.work.notify_all();
  std::vector<std::thread> servers;
  {
    std::lock_guard lock(impl.mutex);
    servers.swap(impl.servers);
  }
  for (std::thread& server : servers) server.join();
  for (Connection& c : impl.spoken) impl.drop(c, false);
  for (Connection& c : impl.drains) impl.drop(c, true);
  impl.spoken.clear();
  impl.drains.clear();
  impl.closeSockets();
}

int HttpGate::port() const { return impl_->port; }

bool HttpGate::tls() const { return impl_->context != nullptr; }

HttpGate::Room HttpGate::reserve(size_t bytes) {
  Ticket* ticket = currentTicket;
  if (ticket == nullptr) return Room::Granted;
  const Room room = ticket->pool->take(*ticket->charged, bytes);
  if (room == Room::Granted) *ticket->charged += bytes;
  return room;
}

}  // namespace tavi
