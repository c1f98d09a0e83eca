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
#include <chrono>
#include <climits>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

namespace tavi {
namespace {

using Clock = std::chrono::steady_clock;

// The library's request processing is what the gate reuses: reading, routing and answering one
// request on a stream.
class Routes : public httplib::Server {
 public:
  using httplib::Server::process_request;
  // The library stops writing answer bodies as soon as it has no listening socket; the gate's
  // stands in while it serves.
  void setListening(int fd) { svr_sock_ = fd; }
};

// A connected socket, blocking with time-outs on both directions, optionally under TLS.
class GateStream final : public httplib::Stream {
 public:
  GateStream(int fd, SSL* ssl, int timeoutSeconds) : fd_(fd), ssl_(ssl), timeoutMs_(timeoutSeconds * 1000) {}

  bool is_readable() const override {
    if (ssl_ != nullptr && SSL_pending(ssl_) > 0) return true;
    if (ssl_ == nullptr && taken_ < buffered_.size()) return true;
    return wait(POLLIN);
  }
  bool is_writable() const override { return wait(POLLOUT); }

  ssize_t read(char* ptr, size_t size) override {
    if (ssl_ != nullptr) {
      const int n = SSL_read(ssl_, ptr, static_cast<int>(std::min<size_t>(size, INT_MAX)));
      if (n > 0) return n;
      return SSL_get_error(ssl_, n) == SSL_ERROR_ZERO_RETURN ? 0 : -1;
    }
    // The library reads request lines a byte at a time: those come from a buffer, not a call each.
    if (taken_ == buffered_.size()) {
      if (size >= kBuffer) return receive(ptr, size);
      buffered_.resize(kBuffer);
      const ssize_t n = receive(buffered_.data(), kBuffer);
      buffered_.resize(n > 0 ? static_cast<size_t>(n) : 0);
      taken_ = 0;
      if (n <= 0) return n;
    }
    const size_t n = std::min(size, buffered_.size() - taken_);
    std::memcpy(ptr, buffered_.data() + taken_, n);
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
  static constexpr size_t kBuffer = 4096;

  bool wait(short events) const {
    pollfd fd{fd_, events, 0};
    int n;
    do {
      n = ::poll(&fd, 1, timeoutMs_);
    } while (n < 0 && errno == EINTR);
    return n > 0;
  }

  ssize_t receive(char* ptr, size_t size) {
    ssize_t n;
    do {
      n = ::recv(fd_, ptr, size, 0);
    } while (n < 0 && errno == EINTR);
    return n;
  }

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
  std::vector<char> buffered_;
  size_t taken_ = 0;
};

struct Silent {
  int fd;
  Clock::time_point since;
};

}  // namespace

struct HttpGate::Impl {
  Options options;
  Routes routes;
  SSL_CTX* context = nullptr;
  int listenFd = -1;
  int wakeFd = -1;
  int port = -1;
  std::thread gate;

  std::mutex mutex;  // guards what follows
  std::condition_variable work;
  bool stopping = false;
  std::deque<int> spoken;  // connections whose client sent something, waiting for a serving thread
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

  // The gate's thread: accepts, holds silent connections and passes on those that speak.
  void watch() {
    std::deque<Silent> silent;  // oldest first
    const auto idleFor = std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(options.idleSeconds));
    Clock::time_point acceptAgain{};
    std::vector<pollfd> fds;
    for (;;) {
      const Clock::time_point now = Clock::now();
      while (!silent.empty() && now - silent.front().since >= idleFor) {
        ::close(silent.front().fd);
        silent.pop_front();
      }
      const bool accepting = now >= acceptAgain;
      fds.assign({{wakeFd, POLLIN, 0}, {accepting ? listenFd : -1, POLLIN, 0}});
      for (const Silent& s : silent) fds.push_back({s.fd, POLLIN, 0});
      int timeoutMs = -1;
      if (!silent.empty()) timeoutMs = millisecondsUntil(silent.front().since + idleFor, now);
      if (!accepting) timeoutMs = timeoutMs < 0 ? millisecondsUntil(acceptAgain, now)
                                                : std::min(timeoutMs, millisecondsUntil(acceptAgain, now));
      if (::poll(fds.data(), fds.size(), timeoutMs) < 0 && errno != EINTR) break;
      if (fds[0].revents != 0) {
        uint64_t value;
        [[maybe_unused]] const ssize_t n = ::read(wakeFd, &value, sizeof value);
        std::lock_guard lock(mutex);
        if (stopping) break;
      }
      // Those that spoke (or hung up: the serving thread finds out) go on, in the order they came.
      std::deque<Silent> still;
      for (size_t i = 0; i < silent.size(); ++i) {
        if (fds[i + 2].revents != 0) {
          pass(silent[i].fd);
        } else {
          still.push_back(silent[i]);
        }
      }
      silent.swap(still);
      if (fds[1].revents & POLLIN) acceptAll(silent, acceptAgain);
    }
    for (const Silent& s : silent) ::close(s.fd);
  }

  static int millisecondsUntil(Clock::time_point when, Clock::time_point now) {
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(when - now).count();
    return static_cast<int>(std::clamp<long long>(ms + 1, 0, INT_MAX));
  }

  void acceptAll(std::deque<Silent>& silent, Clock::time_point& acceptAgain) {
    for (;;) {
      const int fd = ::accept4(listenFd, nullptr, nullptr, SOCK_CLOEXEC);
      if (fd >= 0) {
        if (silent.size() >= std::max<size_t>(options.maxIdleConnections, 1)) {
          ::close(silent.front().fd);
          silent.pop_front();
        }
        silent.push_back({fd, Clock::now()});
        continue;
      }
      if (errno == EINTR || errno == ECONNABORTED) continue;
      if (errno == EMFILE || errno == ENFILE) {
        // Out of descriptors: the longest-silent connection makes room, or accepting pauses briefly
        // rather than spinning on a listening socket that stays readable.
        if (!silent.empty()) {
          ::close(silent.front().fd);
          silent.pop_front();
          continue;
        }
        acceptAgain = Clock::now() + std::chrono::milliseconds(100);
      }
      return;
    }
  }

  void pass(int fd) {
    {
      std::lock_guard lock(mutex);
      spoken.push_back(fd);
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
      const int fd = spoken.front();
      spoken.pop_front();
      serving.insert(fd);
      lock.unlock();
      serve(fd);
      lock.lock();
      serving.erase(fd);
      ::close(fd);
    }
  }

  void serve(int fd) {
    const timeval timeout{options.ioTimeoutSeconds, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof timeout);
    SSL* ssl = nullptr;
    if (context != nullptr) {
      ssl = SSL_new(context);
      if (ssl == nullptr || SSL_set_fd(ssl, fd) != 1 || SSL_accept(ssl) != 1) {
        if (ssl != nullptr) SSL_free(ssl);
        ::shutdown(fd, SHUT_RDWR);
        return;
      }
    }
    GateStream stream(fd, ssl, options.ioTimeoutSeconds);
    bool closed = false;
    const bool answered = routes.process_request(stream, /*close_connection=*/true, closed,
                                                 [ssl](httplib::Request& request) { request.ssl = ssl; });
    if (ssl != nullptr) {
      if (answered) SSL_shutdown(ssl);
      SSL_free(ssl);
    }
    ::shutdown(fd, SHUT_RDWR);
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
  for (const int fd : impl.spoken) ::close(fd);
  impl.spoken.clear();
  impl.closeSockets();
}

int HttpGate::port() const { return impl_->port; }

bool HttpGate::tls() const { return impl_->context != nullptr; }

}  // namespace tavi
