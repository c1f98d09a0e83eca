#include "peers/http/http_gate.h"

#include "peers/listen_port.h"

#include <arpa/inet.h>
#include <httplib.h>
#include <netinet/in.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <climits>
#include <cctype>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <fcntl.h>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace tavi {
namespace {

using SteadyClock = std::chrono::steady_clock;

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

// A connected socket whose whole request the gate has read: the request is read from memory (and
// nothing after it, so no read waits on the client), the answer is written blocking with a time-out,
// optionally under TLS.
class GateStream final : public httplib::Stream {
 public:
  GateStream(int fd, SSL* ssl, int timeoutSeconds, std::string request)
      : fd_(fd), ssl_(ssl), timeoutMs_(timeoutSeconds * 1000), request_(std::move(request)) {}

  bool is_readable() const override { return taken_ < request_.size(); }
  bool is_writable() const override {
    pollfd fd{fd_, POLLOUT, 0};
    int n;
    do {
      n = ::poll(&fd, 1, timeoutMs_);
    } while (n < 0 && errno == EINTR);
    return n > 0;
  }

  ssize_t read(char* ptr, size_t size) override {
    const size_t n = std::min(size, request_.size() - taken_);
    std::memcpy(ptr, request_.data() + taken_, n);
    taken_ += n;
    return static_cast<ssize_t>(n);
  }

  ssize_t write(const char* ptr, size_t size) override {
    if (ssl_ != nullptr) {
      const int n = SSL_write(ssl_, ptr, static_cast<int>(std::min<size_t>(size, INT_MAX)));
      return n > 0 ? n : -1;
    }
    ssize_t n;
    do {
      n = ::send(fd_, ptr, size, MSG_NOSIGNAL);
    } while (n < 0 && errno == EINTR);
    return n;
  }

  void get_remote_ip_and_port(std::string& ip, int& port) const override { address(::getpeername, ip, port); }
  void get_local_ip_and_port(std::string& ip, int& port) const override { address(::getsockname, ip, port); }
  socket_t socket() const override { return fd_; }

 private:
  template <typename Query>
  void address(Query query, std::string& ip, int& port) const {
    sockaddr_in a{};
    socklen_t length = sizeof a;
    char text[INET_ADDRSTRLEN] = "";
    if (query(fd_, reinterpret_cast<sockaddr*>(&a), &length) == 0 && a.sin_family == AF_INET) {
      ::inet_ntop(AF_INET, &a.sin_addr, text, sizeof text);
      port = ntohs(a.sin_port);
    }
    ip = text;
  }

  int fd_;
  SSL* ssl_;
  int timeoutMs_;
  std::string request_;
  size_t taken_ = 0;
};

// A request held in memory and its answer, for processing without a socket.
class MemoryStream final : public httplib::Stream {
 public:
  explicit MemoryStream(std::string request) : request_(std::move(request)) {}
  bool is_readable() const override { return true; }
  bool is_writable() const override { return true; }
  ssize_t read(char* ptr, size_t size) override {
    const size_t n = std::min(size, request_.size() - taken_);
    std::memcpy(ptr, request_.data() + taken_, n);
    taken_ += n;
    return static_cast<ssize_t>(n);
  }
  ssize_t write(const char*, size_t size) override { return static_cast<ssize_t>(size); }
  void get_remote_ip_and_port(std::string& ip, int& port) const override { ip = "127.0.0.1", port = 1; }
  void get_local_ip_and_port(std::string& ip, int& port) const override { ip = "127.0.0.1", port = 2; }
  socket_t socket() const override { return INVALID_SOCKET; }

 private:
  std::string request_;
  size_t taken_ = 0;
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

// A connection the gate holds until its client has sent the whole request; a TLS client's handshake
// happens here too, without blocking, so none of it costs a serving thread.
struct Held {
  int fd = -1;
  SteadyClock::time_point since;
  SSL* ssl = nullptr;
  bool handshaken = false;
  bool wantsWrite = false;  // the handshake waits to write
  bool spoke = false;       // anything came at all (a TLS client's first bytes are its handshake)
  std::string request;      // what came of the request so far
  size_t scan = 0;          // where the next line of the head, or the next chunk, starts
  size_t headLength = 0;    // 0 until the head is whole
  size_t wholeLength = 0;   // head and body, once the head tells (not for a chunked body)
  bool chunked = false;
  bool trailers = false;    // past a chunked body's last chunk
  bool whole = false;       // the request is all here, or as much of it as the routes will take
};

void drop(Held& h) {
  if (h.ssl != nullptr) SSL_free(h.ssl);
  if (h.fd >= 0) ::close(h.fd);
  h.ssl = nullptr;
  h.fd = -1;
}

// More than any head the routes take; the library refuses it once it is passed on.
constexpr size_t kMostHeadBytes = 64 * 1024;
// More than any chunk-size line a client writes.
constexpr size_t kMostChunkLine = 1024;

bool equalsIgnoringCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

std::string_view trimmed(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r')) text.remove_suffix(1);
  return text;
}

// A header line of a whole head: where the line starts and ends (past its newline) and its value.
struct HeaderLine {
  size_t begin = 0;
  size_t end = 0;
  std::string_view value;
};

// The first header of that name, as the library takes the first.
std::optional<HeaderLine> headerIn(std::string_view head, std::string_view name) {
  size_t at = head.find('\n');
  while (at != std::string_view::npos && at + 1 < head.size()) {
    const size_t begin = at + 1;
    at = head.find('\n', begin);
    const size_t end = at == std::string_view::npos ? head.size() : at + 1;
    const std::string_view line = head.substr(begin, (at == std::string_view::npos ? head.size() : at) - begin);
    const size_t colon = line.find(':');
    if (colon != std::string_view::npos && equalsIgnoringCase(trimmed(line.substr(0, colon)), name)) {
      return HeaderLine{begin, end, trimmed(line.substr(colon + 1))};
    }
  }
  return std::nullopt;
}

// Moves past the head's lines that came whole; true once the blank line that ends it has come.
bool findHeadEnd(Held& h) {
  for (;;) {
    const size_t newline = h.request.find('\n', h.scan);
    if (newline == std::string::npos) return false;
    const size_t length = newline - h.scan;
    const bool blank = h.scan > 0 && (length == 0 || (length == 1 && h.request[h.scan] == '\r'));
    h.scan = newline + 1;
    if (blank) {
      h.headLength = h.scan;
      return true;
    }
  }
}

enum class Chunks { Partial, Whole, Malformed };

// Moves past the chunks of the body that came whole.
Chunks scanChunks(Held& h, size_t bodyLimit) {
  const std::string& r = h.request;
  for (;;) {
    const size_t newline = r.find('\n', h.scan);
    if (newline == std::string::npos) return r.size() - h.scan > kMostChunkLine ? Chunks::Malformed : Chunks::Partial;
    std::string_view line(r.data() + h.scan, newline - h.scan);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (h.trailers) {
      h.scan = newline + 1;
      if (line.empty()) return Chunks::Whole;
      continue;
    }
    line = trimmed(line.substr(0, line.find(';')));
    uint64_t size = 0;
    const auto [end, error] = std::from_chars(line.data(), line.data() + line.size(), size, 16);
    if (line.empty() || error != std::errc() || end != line.data() + line.size() || size > bodyLimit) {
      return Chunks::Malformed;
    }
    if (size == 0) {
      h.trailers = true;
      h.scan = newline + 1;
      continue;
    }
    const size_t dataEnd = newline + 1 + static_cast<size_t>(size);
    if (r.size() < dataEnd + 2) return Chunks::Partial;
    if (r.compare(dataEnd, 2, "\r\n") != 0) return Chunks::Malformed;
    h.scan = dataEnd + 2;
  }
}

}  // namespace

struct HttpGate::Impl {
  Options options;
  Routes routes;
  SSL_CTX* context = nullptr;
  int listenFd = -1;
  int wakeFd = -1;
  int port = -1;
  std::thread gate;
  // The gate thread's, for what it reads off the connections it holds.
  std::vector<char> readBuffer = std::vector<char>(64 * 1024);

  std::mutex mutex;  // guards what follows
  std::condition_variable work;
  bool stopping = false;
  // Connections whose client sent its head (with what the gate read of it), waiting for a serving thread.
  std::deque<Held> spoken;
  std::set<int> serving;   // connections being served, shut down by stop()
  std::vector<std::thread> servers;
  size_t waitingServers = 0;

  ~Impl() {
    if (context != nullptr) SSL_CTX_free(context);
  }

  bool makeContext() {
    context = SSL_CTX_new(TLS_server_method());
    if (context == nullptr) return false;
    SSL_CTX_set_min_proto_version(context, TLS1_2_VERSION);
    SSL_CTX_set_options(context, SSL_OP_NO_COMPRESSION | SSL_OP_NO_SESSION_RESUMPTION_ON_RENEGOTIATION);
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
    wakeFd = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    return wakeFd >= 0;
  }

  void closeSockets() {
    if (listenFd >= 0) ::close(listenFd);
    if (wakeFd >= 0) ::close(wakeFd);
    listenFd = wakeFd = -1;
  }

  // The gate's thread: accepts, holds connections until their client has sent its whole request
  // (after the TLS handshake, for HTTPS), and passes on those that did. A slow or stalled request
  // costs no serving thread, and has until requestSeconds after it connected to arrive whole, however
  // it trickles; a connection that sent nothing is closed after idleSeconds.
  void watch() {
    std::deque<Held> held;  // oldest first
    auto seconds = [](double s) {
      return std::chrono::duration_cast<SteadyClock::duration>(std::chrono::duration<double>(s));
    };
    const auto idleFor = seconds(options.idleSeconds);
    const auto requestFor = seconds(options.requestSeconds);
    auto deadline = [&](const Held& h) { return h.since + (h.spoke ? requestFor : idleFor); };
    SteadyClock::time_point acceptAgain{};
    std::vector<pollfd> fds;
    for (;;) {
      const SteadyClock::time_point now = SteadyClock::now();
      std::erase_if(held, [&](Held& h) {
        if (now < deadline(h)) return false;
        drop(h);
        return true;
      });
      const bool accepting = now >= acceptAgain;
      fds.assign({{wakeFd, POLLIN, 0}, {accepting ? listenFd : -1, POLLIN, 0}});
      int timeoutMs = -1;
      for (const Held& h : held) {
        fds.push_back({h.fd, static_cast<short>(h.wantsWrite ? POLLOUT : POLLIN), 0});
        const int until = millisecondsUntil(deadline(h), now);
        timeoutMs = timeoutMs < 0 ? until : std::min(timeoutMs, until);
      }
      if (!accepting) timeoutMs = timeoutMs < 0 ? millisecondsUntil(acceptAgain, now)
                                                : std::min(timeoutMs, millisecondsUntil(acceptAgain, now));
      if (::poll(fds.data(), fds.size(), timeoutMs) < 0 && errno != EINTR) break;
      if (fds[0].revents != 0) {
        uint64_t value;
        [[maybe_unused]] const ssize_t n = ::read(wakeFd, &value, sizeof value);
        std::lock_guard lock(mutex);
        if (stopping) break;
      }
      // Those whose request is whole go on, in the order they came; those that hung up or failed go.
      std::deque<Held> still;
      size_t heldBytes = 0;
      for (size_t i = 0; i < held.size(); ++i) {
        Held& h = held[i];
        if (fds[i + 2].revents == 0) {
          heldBytes += h.request.size();
          still.push_back(std::move(h));
          continue;
        }
        h.spoke = true;
        if (!take(h)) {
          drop(h);
        } else if (h.whole) {
          pass(std::move(h));
        } else {
          heldBytes += h.request.size();
          still.push_back(std::move(h));
        }
      }
      // Bodies held in memory are bounded as connections are: the one held longest makes room.
      while (heldBytes > options.maxHeldBytes && !still.empty()) {
        heldBytes -= still.front().request.size();
        drop(still.front());
        still.pop_front();
      }
      held.swap(still);
      if (fds[1].revents & POLLIN) acceptAll(held, acceptAgain);
    }
    for (Held& h : held) drop(h);
  }

  // Moves the handshake on and takes what the client sent of its request, without waiting; false
  // when the client hung up or failed.
  bool take(Held& h) {
    if (h.ssl != nullptr && !h.handshaken) {
      const int r = SSL_accept(h.ssl);
      h.wantsWrite = false;
      if (r != 1) {
        const int error = SSL_get_error(h.ssl, r);
        h.wantsWrite = error == SSL_ERROR_WANT_WRITE;
        return error == SSL_ERROR_WANT_READ || error == SSL_ERROR_WANT_WRITE;
      }
      h.handshaken = true;
    }
    while (!h.whole) {
      if (h.ssl != nullptr) {
        const int n = SSL_read(h.ssl, readBuffer.data(), static_cast<int>(readBuffer.size()));
        if (n > 0) {
          h.request.append(readBuffer.data(), static_cast<size_t>(n));
          if (!settle(h)) return false;
          continue;
        }
        const int error = SSL_get_error(h.ssl, n);
        h.wantsWrite = error == SSL_ERROR_WANT_WRITE;
        return error == SSL_ERROR_WANT_READ || error == SSL_ERROR_WANT_WRITE;
      }
      const ssize_t n = ::recv(h.fd, readBuffer.data(), readBuffer.size(), MSG_DONTWAIT);
      if (n > 0) {
        h.request.append(readBuffer.data(), static_cast<size_t>(n));
        if (!settle(h)) return false;
        continue;
      }
      if (n < 0 && errno == EINTR) continue;
      return n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK);
    }
    return true;
  }

  // Judges what came of the request: whether its head is whole, how its body is framed and whether
  // that came whole. What the routes will refuse anyway (a head or body past their limits, a body
  // framed wrongly) is passed on as it is, so they answer it at once. False when the client cannot
  // be told to go on.
  bool settle(Held& h) {
    const size_t bodyLimit = std::min(routes.payloadLimit(), options.maxHeldBytes);
    if (h.headLength == 0) {
      if (!findHeadEnd(h)) {
        h.whole = h.request.size() >= kMostHeadBytes;
        return true;
      }
      const std::string_view head(h.request.data(), h.headLength);
      const auto encoding = headerIn(head, "Transfer-Encoding");
      const auto length = headerIn(head, "Content-Length");
      uint64_t bodyLength = 0;
      if (encoding && equalsIgnoringCase(encoding->value, "chunked")) {
        h.chunked = true;
      } else if (length) {
        const std::string_view text = length->value;
        const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), bodyLength);
        if (error != std::errc() || end != text.data() + text.size() || bodyLength > bodyLimit) {
          h.whole = true;
          return true;
        }
      }
      if (!h.chunked && bodyLength == 0) {
        h.whole = true;
        return true;
      }
      // The client waits to be told before it sends its body, which the gate reads: the gate tells
      // it, and the routes, which would tell it again, never see the question.
      if (const auto expect = headerIn(head, "Expect"); expect && equalsIgnoringCase(expect->value, "100-continue")) {
        const size_t lineLength = expect->end - expect->begin;
        h.request.erase(expect->begin, lineLength);
        h.headLength -= lineLength;
        if (!tellToGoOn(h)) return false;
      }
      h.scan = h.headLength;
      h.wholeLength = h.headLength + static_cast<size_t>(bodyLength);
    }
    if (!h.chunked) {
      h.whole = h.request.size() >= h.wholeLength;
      return true;
    }
    const Chunks chunks = scanChunks(h, bodyLimit);
    h.whole = chunks != Chunks::Partial || h.request.size() - h.headLength > bodyLimit;
    return true;
  }

  static bool tellToGoOn(Held& h) {
    static constexpr std::string_view kContinue = "HTTP/1.1 100 Continue\r\n\r\n";
    if (h.ssl != nullptr) {
      const int length = static_cast<int>(kContinue.size());
      return SSL_write(h.ssl, kContinue.data(), length) == length;
    }
    return ::send(h.fd, kContinue.data(), kContinue.size(), MSG_DONTWAIT | MSG_NOSIGNAL) ==
           static_cast<ssize_t>(kContinue.size());
  }

  static int millisecondsUntil(SteadyClock::time_point when, SteadyClock::time_point now) {
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(when - now).count();
    return static_cast<int>(std::clamp<long long>(ms + 1, 0, INT_MAX));
  }

  void acceptAll(std::deque<Held>& held, SteadyClock::time_point& acceptAgain) {
    for (;;) {
      const int fd = ::accept4(listenFd, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
      if (fd >= 0) {
        if (held.size() >= std::max<size_t>(options.maxIdleConnections, 1)) {
          drop(held.front());
          held.pop_front();
        }
        Held h;
        h.fd = fd;
        h.since = SteadyClock::now();
        if (context != nullptr) {
          h.ssl = SSL_new(context);
          if (h.ssl == nullptr || SSL_set_fd(h.ssl, fd) != 1) {
            drop(h);
            continue;
          }
        }
        held.push_back(std::move(h));
        continue;
      }
      if (errno == EINTR || errno == ECONNABORTED) continue;
      if (errno == EMFILE || errno == ENFILE) {
        // Out of descriptors: the connection held longest makes room, or accepting pauses briefly
        // rather than spinning on a listening socket that stays readable.
        if (!held.empty()) {
          drop(held.front());
          held.pop_front();
          continue;
        }
        acceptAgain = SteadyClock::now() + std::chrono::milliseconds(100);
      }
      return;
    }
  }

  void pass(Held h) {
    {
      std::lock_guard lock(mutex);
      spoken.push_back(std::move(h));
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
      Held h = std::move(spoken.front());
      spoken.pop_front();
      serving.insert(h.fd);
      lock.unlock();
      serve(h);
      lock.lock();
      serving.erase(h.fd);
      drop(h);
    }
  }

  void serve(Held& h) {
    // The request is here; the answer is written blocking, each step within the time-out.
    ::fcntl(h.fd, F_SETFL, ::fcntl(h.fd, F_GETFL) & ~O_NONBLOCK);
    const timeval timeout{options.ioTimeoutSeconds, 0};
    ::setsockopt(h.fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    ::setsockopt(h.fd, SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof timeout);
    GateStream stream(h.fd, h.ssl, options.ioTimeoutSeconds, std::move(h.request));
    bool closed = false;
    SSL* ssl = h.ssl;
    const bool answered = routes.process_request(stream, /*close_connection=*/true, closed,
                                                 [ssl](httplib::Request& request) { request.ssl = ssl; });
    if (ssl != nullptr && answered) SSL_shutdown(ssl);
    ::shutdown(h.fd, SHUT_RDWR);
  }
};

HttpGate::HttpGate(Options options) : impl_(std::make_unique<Impl>()) { impl_->options = std::move(options); }

HttpGate::~HttpGate() { stop(); }

httplib::Server& HttpGate::routes() { return impl_->routes; }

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
  const uint64_t one = 1;
  [[maybe_unused]] const ssize_t n = ::write(impl.wakeFd, &one, sizeof one);
  impl.gate.join();
  impl.work.notify_all();
  std::vector<std::thread> servers;
  {
    std::lock_guard lock(impl.mutex);
    servers.swap(impl.servers);
  }
  for (std::thread& server : servers) server.join();
  for (Held& h : impl.spoken) drop(h);
  impl.spoken.clear();
  impl.closeSockets();
}

int HttpGate::port() const { return impl_->port; }

bool HttpGate::tls() const { return impl_->context != nullptr; }

}  // namespace tavi
