// The gate checked with the server library's own client and with bare sockets that connect and
// say nothing.
#include "peers/http/http_gate.h"

#include <gtest/gtest.h>
#include <httplib.h>
#include <openssl/ssl.h>
#include <stdlib.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <filesystem>
#include <memory>
#include <string_view>
#include <vector>

#include "peers/acceptor_testing.h"
#include "peers/http/peer_certificates.h"
#include "platform/foundation/clock.h"
#include "platform/foundation/run_loop.h"
#include "platform/net/loopback_testing.h"

namespace tavi {
namespace {

// A generous limit on every wait of these tests, so a gate that stops serving fails them instead of
// hanging them; the old accept loop kept a client waiting a minute behind a hundred silent sockets.
constexpr int kDeadlineSeconds = 15;

// A connected socket (with a receive buffer of `receiveBuffer` bytes when given: a client that
// takes an answer slowly) that never sends; its reads give up at the deadline.
struct SilentSocket {
  explicit SilentSocket(int port, int receiveBuffer = 0) : fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
    if (receiveBuffer > 0) ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof receiveBuffer);
    const sockaddr_in address = loopbackAddress(static_cast<uint16_t>(port));
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
      ::close(fd);
      fd = -1;
    }
    const timeval limit{kDeadlineSeconds, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
  }
  ~SilentSocket() {
    if (fd >= 0) ::close(fd);
  }
  // True when the gate closed the connection (rather than the wait running out).
  bool closedByGate() const {
    char byte;
    return ::recv(fd, &byte, 1, 0) == 0;
  }
  // Whether the gate has closed the connection by now, without waiting.
  bool closedNow() const { return closedByPeerNow(fd); }
  int fd;
};

// A client that says what a test tells it to, over TLS when given a context for it.
struct RawClient {
  RawClient(int port, SSL_CTX* tls, int receiveBuffer = 0) : socket(port, receiveBuffer) {
    if (tls != nullptr) connected = handshake(tls);
  }
  // Over TLS from now on; false when the handshake failed.
  bool handshake(SSL_CTX* tls) {
    ssl = SSL_new(tls);
    return ssl != nullptr && SSL_set_fd(ssl, socket.fd) == 1 && SSL_connect(ssl) == 1;
  }
  ~RawClient() {
    if (ssl != nullptr) SSL_free(ssl);
  }
  // Each piece goes as it is written, not held back until the gate acknowledges the one before,
  // which its system does in real time.
  bool sendingAtOnce() {
    const int one = 1;
    return ::setsockopt(socket.fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one) == 0;
  }
  bool send(std::string_view text) {
    if (ssl == nullptr) return writeAll(socket.fd, text);
    return SSL_write(ssl, text.data(), static_cast<int>(text.size())) == static_cast<int>(text.size());
  }
  // Everything the gate sends until it closes the connection (or the wait runs out); endedCleanly
  // then says whether it closed it as an answer ends, rather than resetting it.
  std::string readAll() {
    std::string all;
    char buffer[65536];
    for (;;) {
      const int n = ssl != nullptr ? SSL_read(ssl, buffer, sizeof buffer)
                                   : static_cast<int>(::recv(socket.fd, buffer, sizeof buffer, 0));
      if (n <= 0) {
        endedCleanly = ssl != nullptr ? SSL_get_error(ssl, n) == SSL_ERROR_ZERO_RETURN : n == 0;
        return all;
      }
      all.append(buffer, static_cast<size_t>(n));
    }
  }
  // Up to `n` bytes of what the gate sends: fewer only when it closed the connection (or the wait ran out).
  std::string read(size_t n) {
    std::string got(n, '\0');
    size_t at = 0;
    while (at < n) {
      const int r = ssl != nullptr ? SSL_read(ssl, got.data() + at, static_cast<int>(n - at))
                                   : static_cast<int>(::recv(socket.fd, got.data() + at, n - at, 0));
      if (r <= 0) break;
      at += static_cast<size_t>(r);
    }
    got.resize(at);
    return got;
  }
  bool closedNow() const { return socket.closedNow(); }
  // True when the gate closed the connection rather than the wait running out; what it sent before
  // (a TLS session ticket) is read past. A reset counts: bytes sent as it closed were never read.
  bool closedByGate() const {
    char buffer[4096];
    ssize_t n;
    while ((n = ::recv(socket.fd, buffer, sizeof buffer, 0)) > 0) {
    }
    return n == 0 || (n < 0 && errno == ECONNRESET);
  }

  SilentSocket socket;
  SSL* ssl = nullptr;
  bool connected = true;
  bool endedCleanly = false;
};

class HttpGateTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char folder[] = "/tmp/http_gate_XXXXXX";
    ASSERT_NE(::mkdtemp(folder), nullptr);
    folder_ = folder;
    auto made = PeerCertificates::create(folder_);
    ASSERT_TRUE(made);
    certificates_ = *made;
    tlsClients_ = SSL_CTX_new(TLS_client_method());
    ASSERT_NE(tlsClients_, nullptr);
  }
  void TearDown() override {
    if (tlsClients_ != nullptr) SSL_CTX_free(tlsClients_);
    std::error_code ignored;
    std::filesystem::remove_all(folder_, ignored);
  }

  std::unique_ptr<HttpGate> Start(HttpGate::Options options) {
    auto gate = std::make_unique<HttpGate>(options);
    gate->routes().Get("/hello", [](const httplib::Request&, httplib::Response& res) {
      res.set_content("hello", "text/plain");
    });
    EXPECT_TRUE(gate->start());
    return gate;
  }

  // One GET of /hello with the library's client; the body, or "" when it failed.
  static std::string Hello(const HttpGate& gate) {
    std::unique_ptr<httplib::ClientImpl> client;
    if (gate.tls()) {
      auto tls = std::make_unique<httplib::SSLClient>("127.0.0.1", gate.port());
      tls->enable_server_certificate_verification(false);
      client = std::move(tls);
    } else {
      client = std::make_unique<httplib::ClientImpl>("127.0.0.1", gate.port());
    }
    client->set_connection_timeout(kDeadlineSeconds, 0);
    client->set_read_timeout(kDeadlineSeconds, 0);
    auto answer = client->Get("/hello");
    return answer && answer->status == 200 ? answer->body : std::string();
  }

  // A gate with two serving threads, giving up on heads that are not whole `seconds` after they
  // connected and on bodies that do not move by the default progress in `seconds`.
  HttpGate::Options SlowClientOptions(bool tls, double seconds) const {
    HttpGate::Options options;
    if (tls) {
      options.certificatePath = certificates_.serverCertificatePath;
      options.privateKeyPath = certificates_.serverKeyPath;
    }
    options.maxServing = 2;
    options.idleSeconds = 60;
    options.requestSeconds = seconds;
    options.progressSeconds = seconds;
    return options;
  }

  // The gate answers GET /big with `big`, which must outlive it.
  static void ServeBig(HttpGate& gate, const std::string& big) {
    gate.routes().Get("/big", [&big](const httplib::Request&, httplib::Response& res) {
      res.set_content(big, "application/octet-stream");
    });
  }
  HttpGate::Options TlsOptions(bool tls) const {
    HttpGate::Options options;
    if (tls) {
      options.certificatePath = certificates_.serverCertificatePath;
      options.privateKeyPath = certificates_.serverKeyPath;
    }
    return options;
  }

  // `count` clients of the gate that each sent `text` and then nothing.
  std::vector<std::unique_ptr<RawClient>> Stalled(const HttpGate& gate, int count, const std::string& text) {
    std::vector<std::unique_ptr<RawClient>> clients;
    for (int i = 0; i < count; ++i) {
      clients.push_back(std::make_unique<RawClient>(gate.port(), gate.tls() ? tlsClients_ : nullptr));
      EXPECT_TRUE(clients.back()->connected && clients.back()->send(text));
    }
    return clients;
  }

  std::string folder_;
  PeerCertificates certificates_;
  SSL_CTX* tlsClients_ = nullptr;
};

TEST_F(HttpGateTest, AnswersAtOnceWhileManySilentConnectionsAreHeld) {
  for (const bool tls : {false, true}) {
    HttpGate::Options options;
    if (tls) {
      options.certificatePath = certificates_.serverCertificatePath;
      options.privateKeyPath = certificates_.serverKeyPath;
    }
    auto gate = Start(options);
    ASSERT_EQ(gate->tls(), tls);
    std::vector<std::unique_ptr<SilentSocket>> silent;
    for (int i = 0; i < 100; ++i) silent.push_back(std::make_unique<SilentSocket>(gate->port()));
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(Hello(*gate), "hello") << (tls ? "https" : "http");
    // Far below one silent connection's idle time: nobody waited for them.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5)) << (tls ? "https" : "http");
  }
}

TEST_F(HttpGateTest, ClosesTheLongestSilentConnectionPastItsBound) {
  HttpGate::Options options;
  options.maxHeldConnections = 3;
  auto gate = Start(options);
  std::vector<std::unique_ptr<SilentSocket>> silent;
  for (int i = 0; i < 4; ++i) silent.push_back(std::make_unique<SilentSocket>(gate->port()));
  EXPECT_TRUE(silent.front()->closedByGate());
  EXPECT_EQ(Hello(*gate), "hello");
}

TEST_F(HttpGateTest, ClosesAConnectionSilentForItsIdleTime) {
  HttpGate::Options options;
  options.idleSeconds = 0.05;
  auto gate = Start(options);
  SilentSocket silent(gate->port());
  EXPECT_TRUE(silent.closedByGate());
}

// A client that stops in the middle of its request must not hold stop() for its read time-out.
TEST_F(HttpGateTest, StopCutsShortAConnectionStalledInARequest) {
  auto gate = Start(HttpGate::Options{});
  SilentSocket stalled(gate->port());
  ASSERT_TRUE(writeAll(stalled.fd, "GET /hello HTTP/1.1\r\nHost: 127.0.0.1\r\n"));
  // An answer never comes without the blank line. The gate sees the stalled connection speak before
  // it accepts the one after it, so once that one is answered the stalled one is held or served.
  EXPECT_EQ(Hello(*gate), "hello");
  const auto start = std::chrono::steady_clock::now();
  gate->stop();
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(kDeadlineSeconds));
  EXPECT_TRUE(stalled.closedByGate());
}

// Clients that send a head announcing a body and then nothing once held every serving thread for a
// read's time-out each, and one that trickled its body was never cut off: the whole request, body
// and all, now comes to the gate, which answers a plain request at once and closes each slow one when
// its request is late, however it trickles.
TEST_F(HttpGateTest, SlowBodiesNeitherHoldTheServingThreadsNorOutliveTheirDeadline) {
  const std::string head = "POST /hello HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: 100000\r\n\r\n";
  for (const bool tls : {false, true}) {
    SCOPED_TRACE(tls ? "https" : "http");
    auto gate = Start(SlowClientOptions(tls, 1));
    const auto stalled = Stalled(*gate, 100, head + "x");
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(Hello(*gate), "hello");
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));

    if (!tls) {
      // A byte at a time, as long as the connection lasts (bounded by the test's deadline).
      RawClient trickle(gate->port(), nullptr);
      ASSERT_TRUE(trickle.send(head));
      bool closed = false;
      const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(kDeadlineSeconds);
      while (!closed && std::chrono::steady_clock::now() < giveUp) {
        pollfd answer{trickle.socket.fd, POLLIN, 0};
        closed = !trickle.send("x") || (::poll(&answer, 1, 20) > 0 && trickle.closedByGate());
      }
      EXPECT_TRUE(closed);
    }
    for (const auto& s : stalled) {
      if (!s->closedByGate()) {
        ADD_FAILURE() << "a stalled body outlived its deadline";
        break;
      }
    }
  }
}

// The body is read before a serving thread takes the request: one that comes in pieces, by its
// length or in chunks, reaches the routes whole; a client that waits to be told to go on is told
// once; a body past the routes' limit is refused without waiting for it.
TEST_F(HttpGateTest, BodiesReachTheRoutesWhole) {
  auto gate = std::make_unique<HttpGate>(HttpGate::Options{});
  gate->routes().Post("/echo", [](const httplib::Request& req, httplib::Response& res) {
    res.set_content("[" + req.body + "]", "text/plain");
  });
  gate->routes().set_payload_max_length(100);
  ASSERT_TRUE(gate->start());
  const std::string post = "POST /echo HTTP/1.1\r\nHost: 127.0.0.1\r\n";
  const std::string goOn = "HTTP/1.1 100 Continue\r\n\r\n";
  struct Case {
    const char* name;
    std::vector<std::string> pieces;
    std::string interim;  // what the client waits for after the first piece
    const char* status;
    const char* body;
  };
  const Case cases[] = {
      {"by length", {post + "Content-Length: 11\r\n", "\r\nhello", " world"}, "", "200", "[hello world]"},
      {"chunked",
       {post + "Transfer-Encoding: chunked\r\n\r\n5\r\nhel", "lo\r\n6;x=1\r\n world\r\n", "0\r\n\r\n"},
       "",
       "200",
       "[hello world]"},
      {"told to go on", {post + "Expect: 100-continue\r\nContent-Length: 5\r\n\r\n", "hello"}, goOn, "200", "[hello]"},
      {"past the limit", {post + "Content-Length: 1000\r\n\r\n"}, "", "413", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RawClient client(gate->port(), nullptr);
    for (size_t i = 0; i < c.pieces.size(); ++i) {
      ASSERT_TRUE(client.send(c.pieces[i]));
      if (i == 0 && !c.interim.empty()) {
        ASSERT_EQ(readUpTo(client.socket.fd, c.interim.size()), c.interim);
      }
    }
    const std::string answer = readUpTo(client.socket.fd, 4096);
    EXPECT_EQ(answer.rfind(std::string("HTTP/1.1 ") + c.status, 0), 0u) << answer;
    EXPECT_TRUE(answer.ends_with(c.body)) << answer;
  }
}

// What requests being served may hold is bounded, and the last sixteenth of the bound is kept for
// requests that stay small: requests that take all the room they are given still leave a small one
// answered, and one asking for more than the bound is told it never fits.
TEST_F(HttpGateTest, RequestsHoldingAllTheRoomTheyGetLeaveASmallRequestAnswered) {
  HttpGate::Options options;
  options.maxServingBytes = 16 * 1024 * 1024;
  HttpGate gate(options);
  std::mutex mutex;
  std::condition_variable changed;
  int full = 0;
  bool release = false;
  HttpGate::Room whole = HttpGate::Room::Granted;
  gate.routes().Get("/hold", [&](const httplib::Request&, httplib::Response& res) {
    std::unique_lock lock(mutex);  // one at a time
    whole = HttpGate::reserve(options.maxServingBytes);
    // All it is given, down to the byte.
    for (size_t piece = options.maxServingBytes; piece > 0; piece /= 2) {
      while (HttpGate::reserve(piece) == HttpGate::Room::Granted) {
      }
    }
    ++full;
    changed.notify_all();
    changed.wait(lock, [&] { return release; });
    res.set_content("held", "text/plain");
  });
  gate.routes().Get("/hello", [](const httplib::Request&, httplib::Response& res) { res.set_content("hello", "text/plain"); });
  ASSERT_TRUE(gate.start());
  std::vector<std::thread> holders;
  for (int i = 0; i < 2; ++i) {
    holders.emplace_back([&] {
      httplib::Client client("127.0.0.1", gate.port());
      client.set_read_timeout(kDeadlineSeconds, 0);
      // Answered, if only that the server is busy: they left little room for their own answers.
      auto answer = client.Get("/hold");
      EXPECT_TRUE(answer && (answer->status == 200 || answer->status == 503));
    });
  }
  {
    std::unique_lock lock(mutex);
    ASSERT_TRUE(changed.wait_for(lock, std::chrono::seconds(kDeadlineSeconds), [&] { return full == 2; }));
  }
  EXPECT_EQ(whole, HttpGate::Room::TooLarge);
  EXPECT_EQ(Hello(gate), "hello");
  {
    std::lock_guard lock(mutex);
    release = true;
  }
  changed.notify_all();
  for (std::thread& holder : holders) holder.join();
}

// The gate's deadlines on the manual clock: they move only as the test moves time, and a step
// waits for the gate to have taken what was sent before it.
class HttpGateClockTest : public HttpGateTest {
 protected:
  ScopedManualClock clock_;
};

// Half-sent heads, which once held every serving thread for their read time-out, wait on the gate
// and are closed once their whole head is late; a client that sends its request is served at once.
// Over TLS the handshake is the gate's too. On the manual clock, so that a handshake slowed by a
// loaded machine is never late by the deadline itself.
TEST_F(HttpGateClockTest, HalfSentHeadsNeitherHoldTheServingThreadsNorOutliveTheirDeadline) {
  for (const bool tls : {false, true}) {
    SCOPED_TRACE(tls ? "https" : "http");
    auto gate = Start(SlowClientOptions(tls, 0.2));
    const auto halves = Stalled(*gate, 8, "GET /hello HTTP/1.1\r\nHost: 127.0.0.1\r\n");
    ASSERT_EQ(Hello(*gate), "hello");
    for (const auto& h : halves) EXPECT_FALSE(h->closedNow()) << "closed before its deadline";
    // Each is closed at its head's deadline, far before the idle time or a read's time-out.
    RunLoop::main().runFor(0.3);
    for (const auto& h : halves) EXPECT_TRUE(h->closedByGate());
  }

  // A request whose head comes in pieces is still served whole.
  auto gate = Start(HttpGate::Options{});
  SilentSocket pieces(gate->port());
  ASSERT_TRUE(writeAll(pieces.fd, "GET /hello HTTP/1.1\r\n"));
  ASSERT_TRUE(writeAll(pieces.fd, "Host: 127.0.0.1\r\n\r\n"));
  const std::string answer = readUpTo(pieces.fd, 4096);
  EXPECT_NE(answer.find("200 OK"), std::string::npos) << answer;
  EXPECT_NE(answer.find("hello"), std::string::npos) << answer;
}

// Out of descriptors with no connection of its own to close, the gate pauses accepting and takes the
// queued client once descriptors are free.
TEST_F(HttpGateClockTest, OutOfDescriptorsItPausesAcceptingAndServesTheQueuedClientOnceTheyAreFree) {
  auto gate = Start(HttpGate::Options{});
  peers_testing::expectServesThroughAFullTable(static_cast<uint16_t>(gate->port()),
                                               "GET /hello HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n", "HTTP/1.1 200");
}

// The whole request once had ten seconds to come, so an upload arriving steadily over twelve was
// cut however fast it kept coming. A body now has to move by progressBytes every progressSeconds:
// a slow link's steady upload arrives whole, and a trickle is closed once it has moved too little.
TEST_F(HttpGateClockTest, ASteadySlowUploadArrivesWholeWhileATrickleIsCut) {
  constexpr size_t kPiece = 64 * 1024;
  constexpr int kSeconds = 13;
  auto post = [](size_t length) {
    return "POST /upload HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: " + std::to_string(length) + "\r\n\r\n";
  };
  for (const bool tls : {false, true}) {
    SCOPED_TRACE(tls ? "https" : "http");
    HttpGate::Options options = TlsOptions(tls);
    ASSERT_EQ(options.progressSeconds, 10);
    ASSERT_EQ(options.progressBytes, 16u * 1024);
    HttpGate gate(options);
    gate.routes().Post("/upload", [](const httplib::Request& req, httplib::Response& res) {
      res.set_content(std::to_string(req.body.size()), "text/plain");
    });
    gate.routes().set_payload_max_length(64 * 1024 * 1024);
    ASSERT_TRUE(gate.start());
    RawClient steady(gate.port(), tls ? tlsClients_ : nullptr);
    RawClient trickle(gate.port(), tls ? tlsClients_ : nullptr);
    ASSERT_TRUE(steady.connected && trickle.connected);
    ASSERT_TRUE(steady.send(post(kPiece * kSeconds)));
    ASSERT_TRUE(trickle.send(post(100000)));
    for (int second = 1; second <= kSeconds; ++second) {
      ASSERT_TRUE(steady.send(std::string(kPiece, 's')));
      (void)trickle.send(std::string(1024, 't'));  // a kilobyte a second; fails once it is cut
      RunLoop::main().runFor(1.0);
      if (second == 9) {
        EXPECT_FALSE(trickle.closedNow()) << "cut before it had too little progress";
      }
    }
    EXPECT_TRUE(trickle.closedNow()) << "still open after too little progress for too long";
    const std::string answer = steady.readAll();
    EXPECT_TRUE(answer.starts_with("HTTP/1.1 200")) << answer;
    EXPECT_TRUE(answer.ends_with("\r\n\r\n" + std::to_string(kPiece * kSeconds))) << answer;
  }
}

// Writing an answer once held its serving thread until the client had taken it, with a time-out for
// each write but none for the whole: clients reading a large answer slowly held every serving thread
// and a good request waited. What a client does not take at once is now written by the gate's
// thread as it reads: slow readers hold no serving thread, each gets its whole answer, and one that
// stops taking is cut once progressSeconds pass without progressBytes of it taken.
TEST_F(HttpGateClockTest, SlowReadersHoldNoServingThreadAndOneThatStopsIsCut) {
  // Larger than what the system's buffers take on their own, so that its clients have to read it.
  constexpr size_t kAnswer = 8 * 1024 * 1024;
  constexpr int kReaders = 6;
  std::string big(kAnswer, '\0');
  for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>('a' + i % 26);
  for (const bool tls : {false, true}) {
    SCOPED_TRACE(tls ? "https" : "http");
    HttpGate::Options options = TlsOptions(tls);
    options.maxServing = 2;
    auto gate = std::make_unique<HttpGate>(options);
    std::mutex mutex;
    std::condition_variable served;
    int answered = 0;
    gate->routes().Get("/big", [&](const httplib::Request&, httplib::Response& res) {
      res.set_content(big, "application/octet-stream");
      std::lock_guard lock(mutex);
      ++answered;
      served.notify_all();
    });
    gate->routes().Get("/hello", [](const httplib::Request&, httplib::Response& res) {
      res.set_content("hello", "text/plain");
    });
    ASSERT_TRUE(gate->start());
    std::vector<std::unique_ptr<RawClient>> readers;
    for (int i = 0; i < kReaders; ++i) {
      readers.push_back(std::make_unique<RawClient>(gate->port(), tls ? tlsClients_ : nullptr, 4096));
      ASSERT_TRUE(readers.back()->connected);
      ASSERT_TRUE(readers.back()->send("GET /big HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n"));
    }
    {
      // Two serving threads answer all of them while none has read a byte.
      std::unique_lock lock(mutex);
      EXPECT_TRUE(served.wait_for(lock, std::chrono::seconds(kDeadlineSeconds), [&] { return answered == kReaders; }));
    }
    EXPECT_EQ(Hello(*gate), "hello");
    // Half of them take their answers now, whole.
    for (int i = 0; i < kReaders / 2; ++i) {
      const std::string answer = readers[i]->readAll();
      EXPECT_TRUE(answer.starts_with("HTTP/1.1 200")) << i;
      EXPECT_TRUE(answer.ends_with("\r\n\r\n" + big)) << i << ": " << answer.size() << " bytes";
    }
    // The others never do: they are cut once the rule's first span and what their systems took
    // ahead of it are spent, however much that was.
    RunLoop::main().runFor(options.progressSeconds *
                               (1 + static_cast<double>(options.progressAheadBytes) / options.progressBytes) +
                           1);
    for (int i = kReaders / 2; i < kReaders; ++i) EXPECT_TRUE(readers[i]->closedNow()) << i;
  }
}

// A reader on a slow link takes its answer a little each second. The gate once judged it by what
// the gate wrote, and the system lets a writer go on only once a third of its buffer, megabytes
// large, is free: a reader taking 16 KiB each second was cut after ten seconds, however steadily it
// read. It is now judged by what its client took: a steady reader gets its whole answer however long
// it takes, and one that takes less than the rule, or stops, is cut. What one took ahead of the rule
// carries over only so far: one that stops after taking far more is cut once the most that counts
// is spent, not hours later.
TEST_F(HttpGateClockTest, ASteadySlowReaderGetsItsWholeAnswerWhileOneTakingTooLittleIsCut) {
  constexpr size_t kAnswer = 8 * 1024 * 1024;
  constexpr int kSeconds = 240;
  std::string big(kAnswer, '\0');
  for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>('a' + i % 26);
  struct Reader {
    const char* name;
    size_t eachSecond;
    int seconds;  // how long it goes on taking
    bool whole;
  };
  const Reader readers[] = {
      {"steady", 16 * 1024, kSeconds, true},
      {"below the rule", 1024, kSeconds, false},
      {"stops", 64 * 1024, 10, false},
  };
  for (const bool tls : {false, true}) {
    SCOPED_TRACE(tls ? "https" : "http");
    HttpGate::Options options = TlsOptions(tls);
    ASSERT_EQ(options.progressBytes, 16u * 1024);
    ASSERT_EQ(options.progressSeconds, 10);
    // The stopping reader took more than counts, and is cut once that is spent: by 10 s + 160 s.
    ASSERT_EQ(options.progressAheadBytes, 256u * 1024);
    HttpGate gate(options);
    ServeBig(gate, big);
    ASSERT_TRUE(gate.start());
    std::vector<std::unique_ptr<RawClient>> clients;
    std::vector<std::string> got;
    for (const Reader& reader : readers) {
      // A small receive buffer, as a slow link's: the client's system takes little ahead of its reader.
      clients.push_back(std::make_unique<RawClient>(gate.port(), tls ? tlsClients_ : nullptr, 16 * 1024));
      ASSERT_TRUE(clients.back()->connected && clients.back()->send("GET /big HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n"));
      // Its first bytes came: the answer is being written, which a step of the clock waits for.
      got.push_back(clients.back()->read(reader.eachSecond));
    }
    for (int second = 1; second <= kSeconds; ++second) {
      RunLoop::main().runFor(1.0);
      for (size_t i = 0; i < std::size(readers); ++i) {
        if (second > readers[i].seconds) continue;
        got[i] += clients[i]->read(readers[i].eachSecond);
        if (readers[i].whole) {
          ASSERT_EQ(got[i].size(), (second + 1) * readers[i].eachSecond) << "cut at " << second << " s";
        }
      }
    }
    for (size_t i = 0; i < std::size(readers); ++i) {
      SCOPED_TRACE(readers[i].name);
      if (readers[i].whole) {
        got[i] += clients[i]->readAll();
        EXPECT_TRUE(got[i].starts_with("HTTP/1.1 200")) << got[i].substr(0, 100);
        EXPECT_TRUE(got[i].ends_with("\r\n\r\n" + big)) << got[i].size() << " bytes";
      } else {
        EXPECT_TRUE(clients[i]->closedNow());
      }
    }
  }
}

// A slow reader's system takes its answer in lumps: it takes as much as its receive buffer holds,
// then nothing until its reader has freed a large piece of it (with a buffer of the usual size,
// 90 KiB some 12 s apart for a reader of 8 KiB a second, 45 s for one of 2 KiB). The gate judged
// each span of the rule alone and cut readers at 8, 4 and 2 KiB/s at their first span without a
// lump, far above the rule's 1.6 KiB a second. An answer is now judged over its whole time: each
// reader faster than the rule takes its answer whole, and one slower is cut.
TEST_F(HttpGateClockTest, ReadersAboveTheRuleGetTheirAnswersThoughTheirSystemTakesThemInLumps) {
  constexpr size_t kAnswer = 8 * 1024 * 1024;
  constexpr int kSeconds = 300;
  std::string big(kAnswer, '\0');
  for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>('a' + i % 26);
  struct Reader {
    size_t eachSecond;
    bool whole;
  };
  const Reader readers[] = {{8 * 1024, true}, {4 * 1024, true}, {2 * 1024, true}, {1024, false}};
  for (const bool tls : {false, true}) {
    SCOPED_TRACE(tls ? "https" : "http");
    // The rule's pace in spans of 5 s, and a buffer of 64 KiB (the system doubles what it is asked
    // for), whose lumps of 48 KiB come 6 s apart to the fastest reader: the same fault at a smaller
    // scale. The reader never empties so small a buffer, so its system opens its window again as it
    // frees a piece, never later by a timer of its own, which would run in real time.
    HttpGate::Options options = TlsOptions(tls);
    ASSERT_EQ(options.progressBytes * 10.0 / options.progressSeconds, 16.0 * 1024);
    options.progressSeconds = 5;
    options.progressBytes = 8 * 1024;
    HttpGate gate(options);
    ServeBig(gate, big);
    ASSERT_TRUE(gate.start());
    std::vector<std::unique_ptr<RawClient>> clients;
    std::vector<std::string> got;
    // Each read is acknowledged at once rather than when the client's system gets round to it, so
    // the gate sees a lump in the step of the clock it came in.
    auto take = [](RawClient& client, size_t n) {
      std::string taken = client.read(n);
      const int one = 1;
      ::setsockopt(client.socket.fd, IPPROTO_TCP, TCP_QUICKACK, &one, sizeof one);
      return taken;
    };
    for (const Reader& reader : readers) {
      clients.push_back(std::make_unique<RawClient>(gate.port(), tls ? tlsClients_ : nullptr, 32 * 1024));
      ASSERT_TRUE(clients.back()->connected && clients.back()->send("GET /big HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n"));
      // Its first bytes came: the answer is being written, which a step of the clock waits for.
      got.push_back(take(*clients.back(), reader.eachSecond));
    }
    std::vector<int> cutAt(std::size(readers), 0);
    for (int second = 1; second <= kSeconds; ++second) {
      RunLoop::main().runFor(1.0);
      for (size_t i = 0; i < std::size(readers); ++i) {
        if (cutAt[i] != 0) continue;
        if (clients[i]->closedNow()) {
          cutAt[i] = second;
          continue;
        }
        got[i] += take(*clients[i], readers[i].eachSecond);
      }
    }
    for (size_t i = 0; i < std::size(readers); ++i) {
      SCOPED_TRACE(std::to_string(readers[i].eachSecond) + " B/s");
      if (readers[i].whole) {
        EXPECT_EQ(cutAt[i], 0) << "cut at " << cutAt[i] << " s";
        got[i] += clients[i]->readAll();
        EXPECT_TRUE(got[i].starts_with("HTTP/1.1 200")) << got[i].substr(0, 100);
        EXPECT_TRUE(got[i].ends_with("\r\n\r\n" + big)) << got[i].size() << " bytes";
      } else {
        EXPECT_NE(cutAt[i], 0) << "still open after taking too little for " << kSeconds << " s";
      }
    }
  }
}

// The gate holds a bounded number of connections, and a newer one once closed the one held longest,
// whatever it was doing: a burst of connections that never sent a byte cut every download and upload
// under way. Now, while transfers keep within their share of the places, a newcomer makes room only
// by closing the longest held of those that have not sent a whole head; an answer being taken and a
// body arriving go on. Past their share, held full of them, a newcomer is still taken, and closes
// the transfer that has moved slowest.
TEST_F(HttpGateClockTest, ABurstOfSilentConnectionsClosesOnlySilentOnesAndUnfinishedHeads) {
  constexpr size_t kAnswer = 8 * 1024 * 1024;
  constexpr size_t kBody = 1024 * 1024;
  const std::string big(kAnswer, 'b');
  const std::string post =
      "POST /upload HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: " + std::to_string(kBody) + "\r\n\r\n";
  for (const bool tls : {false, true}) {
    SCOPED_TRACE(tls ? "https" : "http");
    HttpGate::Options options = TlsOptions(tls);
    options.maxHeldConnections = 3;
    HttpGate gate(options);
    ServeBig(gate, big);
    gate.routes().Post("/upload", [](const httplib::Request& req, httplib::Response& res) {
      res.set_content(std::to_string(req.body.size()), "text/plain");
    });
    ASSERT_TRUE(gate.start());
    SSL_CTX* context = tls ? tlsClients_ : nullptr;
    RawClient download(gate.port(), context, 16 * 1024);
    ASSERT_TRUE(download.connected && download.send("GET /big HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n"));
    ASSERT_EQ(download.read(1).size(), 1u);  // the answer is being written
    RawClient upload(gate.port(), context);
    ASSERT_TRUE(upload.connected && upload.send(post + std::string(kBody / 2, 'u')));
    RawClient half(gate.port(), context);
    ASSERT_TRUE(half.connected && half.send("GET /big HTTP/1.1\r\n"));
    RunLoop::main().runFor(0);
    // Three held: the download, the upload, and the half head; then each silent newcomer in turn.
    std::vector<std::unique_ptr<SilentSocket>> silent;
    for (int i = 0; i < 20; ++i) silent.push_back(std::make_unique<SilentSocket>(gate.port()));
    RunLoop::main().runFor(0);
    EXPECT_TRUE(half.closedNow()) << "the unfinished head, held longest of those that may go";
    for (size_t i = 0; i < silent.size(); ++i) EXPECT_EQ(silent[i]->closedNow(), i + 1 < silent.size()) << i;
    EXPECT_FALSE(download.closedNow());
    EXPECT_FALSE(upload.closedNow());

    // Held full of transfers, two places of three being their share, a newcomer is taken and closes
    // the download: its client took a few dozen kilobytes in the second each upload sent half a
    // megabyte.
    silent.clear();
    RawClient second(gate.port(), context);
    ASSERT_TRUE(second.connected && second.send(post + std::string(kBody / 2, 'v')));
    RunLoop::main().runFor(1.0);
    RawClient newcomer(gate.port(), context);
    ASSERT_TRUE(newcomer.connected);
    RunLoop::main().runFor(0);
    EXPECT_TRUE(download.closedNow());
    for (RawClient* sender : {&upload, &second}) {
      EXPECT_FALSE(sender->closedNow());
      ASSERT_TRUE(sender->send(std::string(kBody / 2, 'u')));
      const std::string answer = sender->readAll();
      EXPECT_TRUE(answer.starts_with("HTTP/1.1 200") && answer.ends_with("\r\n\r\n1048576")) << answer;
    }
    EXPECT_TRUE(newcomer.send("GET /big HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n"));
    EXPECT_TRUE(newcomer.readAll().ends_with(big));
  }
}

// Uploads that each kept to the progress rule once held every place of the gate, and a newcomer
// waited in the system's queue for as long as they went on (its TLS handshake timed out). Bodies
// arriving now fill at most three quarters of the places: past that a newcomer closes the one that
// has come slowest, so each newcomer is answered, and a faster upload under way still arrives whole.
TEST_F(HttpGateClockTest, UploadsKeepingToTheRuleLeaveRoomForNewcomersWhileAFasterOneArrivesWhole) {
  constexpr size_t kHonest = 1024 * 1024;
  constexpr size_t kHonestEachSecond = 64 * 1024;
  auto post = [](size_t length) {
    return "POST /user/func_file_upload HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: " + std::to_string(length) +
           "\r\n\r\n";
  };
  for (const bool tls : {false, true}) {
    SCOPED_TRACE(tls ? "https" : "http");
    HttpGate::Options options = TlsOptions(tls);
    options.maxHeldConnections = 8;  // six for bodies arriving
    auto gate = Start(options);
    gate->routes().Post("/user/func_file_upload", [](const httplib::Request& req, httplib::Response& res) {
      res.set_content(std::to_string(req.body.size()), "text/plain");
    });
    SSL_CTX* context = tls ? tlsClients_ : nullptr;
    // Each piece goes as it is written, not held back until the gate acknowledges the one before,
    // which its system does in real time.
    auto sendingAtOnce = [](RawClient& client) {
      const int one = 1;
      return ::setsockopt(client.socket.fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one) == 0;
    };
    RawClient honest(gate->port(), context);
    ASSERT_TRUE(honest.connected && sendingAtOnce(honest) && honest.send(post(kHonest)));
    // The others say they bring 32 MiB, at 2 to 8 KiB a second: each more than the rule asks.
    std::vector<std::unique_ptr<RawClient>> slow;
    for (size_t i = 0; i < 7; ++i) {
      slow.push_back(std::make_unique<RawClient>(gate->port(), context));
      ASSERT_TRUE(slow.back()->connected && sendingAtOnce(*slow.back()) && slow.back()->send(post(32 * 1024 * 1024)));
    }
    auto eachSecond = [](size_t i) { return (2 + i) * 1024; };
    size_t sent = 0;
    auto oneSecond = [&] {
      ASSERT_TRUE(honest.send(std::string(kHonestEachSecond, 'h')));
      sent += kHonestEachSecond;
      for (size_t i = 0; i < slow.size(); ++i) (void)slow[i]->send(std::string(eachSecond(i), 's'));  // fails once closed
      RunLoop::main().runFor(1.0);
    };
    for (int second = 0; second < 3; ++second) oneSecond();
    // A newcomer is answered: it closed the slowest upload, the others past their share go on.
    EXPECT_EQ(Hello(*gate), "hello");
    for (size_t i = 0; i < slow.size(); ++i) EXPECT_EQ(slow[i]->closedNow(), i == 0) << eachSecond(i) << " B/s";
    while (sent < kHonest) oneSecond();
    const std::string answer = honest.readAll();
    EXPECT_TRUE(answer.starts_with("HTTP/1.1 200") && answer.ends_with("\r\n\r\n" + std::to_string(kHonest))) << answer;
  }
}

// As a flood begins, newcomers each send the head of an upload and a few kilobytes at once: having
// had no time, they looked faster than an upload under way at a steady pace, and the first newcomer
// past the transfers' share closed that upload. A rate is now reckoned over a second at least: one
// of the newcomers goes, and the steady upload arrives whole.
TEST_F(HttpGateClockTest, ABurstOfNewUploadsClosesOneOfThemRatherThanASteadyUploadUnderWay) {
  constexpr size_t kHonest = 256 * 1024;
  constexpr size_t kHonestEachSecond = 64 * 1024;
  auto post = [](size_t length) {
    return "POST /upload HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: " + std::to_string(length) + "\r\n\r\n";
  };
  for (const bool tls : {false, true}) {
    SCOPED_TRACE(tls ? "https" : "http");
    HttpGate::Options options = TlsOptions(tls);
    options.maxHeldConnections = 4;  // three for transfers
    auto gate = Start(options);
    gate->routes().Post("/upload", [](const httplib::Request& req, httplib::Response& res) {
      res.set_content(std::to_string(req.body.size()), "text/plain");
    });
    SSL_CTX* context = tls ? tlsClients_ : nullptr;
    RawClient honest(gate->port(), context);
    ASSERT_TRUE(honest.connected && honest.send(post(kHonest) + std::string(kHonestEachSecond, 'h')));
    RunLoop::main().runFor(1.0);
    std::vector<std::unique_ptr<RawClient>> burst;
    for (int i = 0; i < 4; ++i) {
      burst.push_back(std::make_unique<RawClient>(gate->port(), context));
      ASSERT_TRUE(burst.back()->connected && burst.back()->send(post(32 * 1024 * 1024) + std::string(4096, 'b')));
      RunLoop::main().runFor(0);
    }
    EXPECT_FALSE(honest.closedNow());
    EXPECT_EQ(std::count_if(burst.begin(), burst.end(), [](const auto& b) { return b->closedNow(); }), 1);
    for (size_t sent = kHonestEachSecond; sent < kHonest; sent += kHonestEachSecond) {
      ASSERT_TRUE(honest.send(std::string(kHonestEachSecond, 'h')));
      RunLoop::main().runFor(1.0);
    }
    const std::string answer = honest.readAll();
    EXPECT_TRUE(answer.starts_with("HTTP/1.1 200") && answer.ends_with("\r\n\r\n" + std::to_string(kHonest))) << answer;
  }
}

// Downloads that each kept to the progress rule (a picture taken at a few kilobytes a second) held
// every place of the gate as uploads once did, and a newcomer waited in the system's queue for as
// long as they went on. Uploads and downloads together now fill at most three quarters of the
// places: past that each newcomer is answered and closes the transfer that has moved slowest since
// it began, whichever way it goes, and a faster upload and download under way arrive whole.
TEST_F(HttpGateClockTest, TransfersKeepingToTheRuleLeaveRoomForNewcomersWhileFasterOnesArriveWhole) {
  constexpr size_t kAnswer = 8 * 1024 * 1024;  // more than the systems' buffers take at once
  constexpr size_t kHonestUpload = 2 * 1024 * 1024;
  constexpr size_t kHonestEachSecond = 64 * 1024;
  constexpr int kSeconds = kHonestUpload / kHonestEachSecond;
  std::string big(kAnswer, '\0');
  for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>('a' + i % 26);
  struct Transfer {
    bool upload;
    size_t eachSecond;
    int closedAt;  // the newcomer's second that closes it, 0 for none
  };
  // Newcomers come at 10 s and at 20 s. Each slow one moves more than the rule asks (1.6 KB a
  // second), and they alternate, so that the slowest is a download once and an upload once. Rates
  // far apart: a TLS reader's system and library take its answer a whole record (16 KiB) ahead.
  const Transfer transfers[] = {
      {false, kHonestEachSecond, 0}, {true, kHonestEachSecond, 0}, {false, 2 * 1024, 10}, {true, 6 * 1024, 20},
      {false, 8 * 1024, 0},          {true, 10 * 1024, 0},         {false, 12 * 1024, 0}, {true, 14 * 1024, 0},
  };
  auto post = [](size_t length) {
    return "POST /upload HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: " + std::to_string(length) + "\r\n\r\n";
  };
  for (const bool tls : {false, true}) {
    SCOPED_TRACE(tls ? "https" : "http");
    HttpGate::Options options = TlsOptions(tls);
    options.maxHeldConnections = std::size(transfers);  // six for transfers
    auto gate = Start(options);
    gate->routes().Get("/big", [&](const httplib::Request&, httplib::Response& res) {
      res.set_content(big, "application/octet-stream");
    });
    gate->routes().Post("/upload", [](const httplib::Request& req, httplib::Response& res) {
      res.set_content(std::to_string(req.body.size()), "text/plain");
    });
    SSL_CTX* context = tls ? tlsClients_ : nullptr;
    std::vector<std::unique_ptr<RawClient>> clients;
    std::vector<std::string> got(std::size(transfers));
    // A slow reader's small buffer, each read acknowledged at once and each upload's piece sent as
    // it is written, so that what the gate sees move in a step of the clock is what moved in it.
    auto move = [&](size_t i) {
      RawClient& client = *clients[i];
      if (transfers[i].upload) return client.send(std::string(transfers[i].eachSecond, 'u'));
      got[i] += client.read(transfers[i].eachSecond);
      const int one = 1;
      ::setsockopt(client.socket.fd, IPPROTO_TCP, TCP_QUICKACK, &one, sizeof one);
      return true;
    };
    for (size_t i = 0; i < std::size(transfers); ++i) {
      const Transfer& t = transfers[i];
      const bool honest = t.eachSecond == kHonestEachSecond;
      clients.push_back(std::make_unique<RawClient>(gate->port(), context, t.upload || honest ? 0 : 4096));
      const int one = 1;
      ASSERT_TRUE(clients[i]->connected &&
                  ::setsockopt(clients[i]->socket.fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one) == 0);
      ASSERT_TRUE(clients[i]->send(!t.upload             ? "GET /big HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n"
                                   : honest              ? post(kHonestUpload)
                                                         : post(32 * 1024 * 1024)));
      if (!t.upload) {
        ASSERT_TRUE(move(i));  // its first bytes came: the answer is being written
      }
    }
    std::vector<bool> closed(std::size(transfers), false);
    for (int second = 1; second <= kSeconds; ++second) {
      RunLoop::main().runFor(1.0);
      std::unique_ptr<RawClient> silent;
      if (second == 10 || second == 20) {
        SCOPED_TRACE("newcomer at " + std::to_string(second) + " s");
        // At 20 s one place is free since the first newcomer: a silent connection takes it, and
        // stays, as the transfers are past their share.
        if (second == 20) silent = std::make_unique<RawClient>(gate->port(), nullptr);
        RunLoop::main().runFor(0);
        EXPECT_EQ(Hello(*gate), "hello");
        for (size_t i = 0; i < std::size(transfers); ++i) {
          closed[i] = clients[i]->closedNow();
          const int closedAt = transfers[i].closedAt;
          EXPECT_EQ(closed[i], closedAt != 0 && closedAt <= second) << transfers[i].eachSecond << " B/s";
        }
        if (silent) {
          EXPECT_FALSE(silent->closedNow());
        }
      }
      for (size_t i = 0; i < std::size(transfers); ++i) {
        if (!closed[i]) {
          ASSERT_TRUE(move(i)) << i;
        }
      }
    }
    const std::string uploaded = clients[1]->readAll();
    EXPECT_TRUE(uploaded.starts_with("HTTP/1.1 200") && uploaded.ends_with("\r\n\r\n" + std::to_string(kHonestUpload)))
        << uploaded;
    got[0] += clients[0]->readAll();
    EXPECT_TRUE(got[0].starts_with("HTTP/1.1 200")) << got[0].substr(0, 100);
    EXPECT_TRUE(got[0].ends_with("\r\n\r\n" + big)) << got[0].size() << " bytes";
  }
}

// The judge of the tests below: a POST to /upload whose body names "person" or "robot" is someone
// the server knows, by that name; one that names "nobody" is refused, and one that names "nostatus"
// is refused with no status.
HttpGate::Verdict JudgeBySender(const HttpGate::Arrival& arrival) {
  HttpGate::Verdict verdict;
  if (arrival.method != "POST" || arrival.target != "/upload") {
    verdict.kind = HttpGate::Verdict::Kind::AsAnyOther;
    return verdict;
  }
  for (const char* sender : {"person", "robot"}) {
    if (arrival.body.find(sender) != std::string_view::npos) {
      verdict.kind = HttpGate::Verdict::Kind::Vouched;
      verdict.sender = sender;
    }
  }
  if (arrival.body.find("nobody") != std::string_view::npos) {
    verdict.kind = HttpGate::Verdict::Kind::Refused;
    verdict.status = 401;
    verdict.contentType = "application/json";
    verdict.body = R"({"who":"nobody"})";
  } else if (arrival.body.find("nostatus") != std::string_view::npos) {
    verdict.kind = HttpGate::Verdict::Kind::Refused;
  }
  return verdict;
}

// Every pair of one of `as` and one of `bs`: a table of cases over two of their traits.
template <typename A, size_t N, typename B, size_t M>
std::vector<std::pair<A, B>> Pairs(const A (&as)[N], const B (&bs)[M]) {
  std::vector<std::pair<A, B>> pairs;
  for (const A& a : as) {
    for (const B& b : bs) pairs.emplace_back(a, b);
  }
  return pairs;
}

// Whether the gate let go of the connection entirely, rather than only ending its side after its
// answer: a byte sent now is answered with a reset, where one the gate still reads is taken. Waits
// for the reset up to the deadline when `wait`.
bool ResetBySending(int fd, bool wait) {
  if (::send(fd, "x", 1, MSG_NOSIGNAL) != 1) return errno == EPIPE || errno == ECONNRESET;
  pollfd polled{fd, 0, 0};  // a hang-up or an error only: the answer waits unread
  return ::poll(&polled, 1, wait ? kDeadlineSeconds * 1000 : 0) > 0 && (polled.revents & (POLLERR | POLLHUP)) != 0;
}

std::string PostToUpload(size_t length) {
  return "POST /upload HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: " + std::to_string(length) + "\r\n\r\n";
}

// An upload its server would refuse once held the gate until its whole body had come. Its server
// now judges it from its first bytes: refused, it is answered as soon as they came, and a client
// that goes on sending the rest (more than the systems' buffers take) is not reset but gets the
// answer and its end. The judge sees no more than the first bytes, and no chunked body; an upload
// it knows, or never judged, comes whole to the routes.
TEST_F(HttpGateClockTest, AnUploadItsServerRefusesIsAnsweredAsSoonAsItsFirstBytesCame) {
  constexpr size_t kBody = 16 * 1024 * 1024;
  const std::string rest(kBody, 'r');
  struct Case {
    const char* name;
    std::vector<std::string> pieces;
    std::string answer;  // how the answer begins and ends, after the last piece
    std::string body;
  };
  const std::string chunked = "POST /upload HTTP/1.1\r\nHost: 127.0.0.1\r\nTransfer-Encoding: chunked\r\n\r\n";
  const Case cases[] = {
      {"refused once its first bytes came", {PostToUpload(kBody) + "nob", "ody", rest.substr(6)},
       "HTTP/1.1 401 Unauthorized", R"({"who":"nobody"})"},
      {"known", {PostToUpload(kBody) + "person", rest.substr(6)}, "HTTP/1.1 200", std::to_string(kBody)},
      {"named past what the judge sees",
       {PostToUpload(kBody) + std::string(HttpGate::kJudgedBytes, 'x') + "nobody",
        rest.substr(HttpGate::kJudgedBytes + 6)},
       "HTTP/1.1 200", std::to_string(kBody)},
      {"chunked", {chunked + "6\r\nnobody\r\n", "0\r\n\r\n"}, "HTTP/1.1 200", "6"},
      // Once sent as "HTTP/1.1 0 Refused".
      {"refused with no status", {PostToUpload(kBody) + "nost", "atus", rest.substr(8)},
       "HTTP/1.1 500 Internal Server Error", R"({"error":"the server refused the request with status 0"})"},
  };
  for (const bool tls : {false, true}) {
    SCOPED_TRACE(tls ? "https" : "http");
    HttpGate gate(TlsOptions(tls));
    gate.judgeArrivals(JudgeBySender);
    std::atomic<int> served{0};
    gate.routes().Post("/upload", [&served](const httplib::Request& req, httplib::Response& res) {
      ++served;
      res.set_content(std::to_string(req.body.size()), "text/plain");
    });
    ASSERT_TRUE(gate.start());
    for (const Case& c : cases) {
      SCOPED_TRACE(c.name);
      served = 0;
      RawClient client(gate.port(), tls ? tlsClients_ : nullptr);
      ASSERT_TRUE(client.connected && client.sendingAtOnce());
      const bool refused = !c.answer.ends_with("200");
      for (size_t i = 0; i < c.pieces.size(); ++i) {
        RunLoop::main().runFor(0);
        if (refused && i == 2) {
          // Answered before the rest of the body, which is never read.
          ASSERT_TRUE(client.closedNow());
          ASSERT_EQ(served, 0);
        } else {
          ASSERT_FALSE(client.closedNow()) << "answered before its piece " << i;
        }
        ASSERT_TRUE(client.send(c.pieces[i])) << "piece " << i;
      }
      const std::string answer = client.readAll();
      EXPECT_TRUE(answer.starts_with(c.answer) && answer.ends_with("\r\n\r\n" + c.body)) << answer;
      EXPECT_TRUE(client.endedCleanly);
      EXPECT_EQ(served, refused ? 0 : 1);
    }
  }
}

// A person's upload on a phone's link was the slowest transfer beside a flood of faster uploads that
// carried no sign-in, and the first newcomer past the transfers' share closed it; the flood's bodies
// held longer filled the gate's memory, and the one held longest went too, the person's. An upload
// its server vouched for is now the last to go either way: it arrives whole beside any flood of
// others, which make room among themselves. So does a flood its server vouches for, all from one
// sender (a program signed in once): only that sender's first few are the last to go, and the
// person's upload was the slowest of all those. A person sending a few pictures at once has an upload
// for each: those past the sender's first few still go after the unvouched flood.
TEST_F(HttpGateClockTest, UploadsItsServerKnowsArriveWholeBesideAFasterFloodItDoesNot) {
  constexpr size_t kPerson = 128 * 1024;
  constexpr size_t kPersonEachSecond = 8 * 1024;
  constexpr size_t kFloodEachSecond = 16 * 1024;
  constexpr size_t kFlood = 8;
  constexpr size_t kFloodBody = 1024 * 1024;
  struct Bound {
    const char* name;
    size_t connections;
    size_t bytes;
  };
  const Bound bounds[] = {{"places", 8, HttpGate::Options{}.maxHeldBytes},
                          {"memory", HttpGate::Options{}.maxHeldConnections, kFloodBody}};
  // What the flood's first bytes say (nothing its server knows, or one sender it knows), and how many
  // uploads the person has under way at once.
  struct Crowd {
    std::string flooding;
    size_t uploads;
  };
  const Crowd crowds[] = {{"f", 1}, {"robot", 1}, {"f", HttpGate::kVouchedPerSender + 1}};
  for (const bool tls : {false, true}) {
    for (const auto& [bound, crowd] : Pairs(bounds, crowds)) {
      SCOPED_TRACE(std::string(tls ? "https, " : "http, ") + bound.name + ", flood of " + crowd.flooding + ", " +
                   std::to_string(crowd.uploads) + " of the person's");
      HttpGate::Options options = TlsOptions(tls);
      options.maxHeldConnections = bound.connections;
      options.maxHeldBytes = bound.bytes;
      HttpGate gate(options);
      gate.judgeArrivals(JudgeBySender);
      gate.routes().Post("/upload", [](const httplib::Request& req, httplib::Response& res) {
        res.set_content(std::to_string(req.body.size()), "text/plain");
      });
      ASSERT_TRUE(gate.start());
      SSL_CTX* context = tls ? tlsClients_ : nullptr;
      std::vector<std::unique_ptr<RawClient>> person;
      for (size_t i = 0; i < crowd.uploads; ++i) {
        person.push_back(std::make_unique<RawClient>(gate.port(), context));
        ASSERT_TRUE(person.back()->connected && person.back()->sendingAtOnce() &&
                    person.back()->send(PostToUpload(kPerson) + "person" + std::string(kPersonEachSecond - 6, 'p')));
      }
      size_t sent = kPersonEachSecond;
      RunLoop::main().runFor(1.0);
      // Each a body the judge never knows, and one closed comes again the next second.
      std::vector<std::unique_ptr<RawClient>> flood(kFlood);
      size_t closed = 0;
      while (sent < kPerson) {
        for (auto& f : flood) {
          if (f && !f->closedNow() && f->send(std::string(kFloodEachSecond, 'f'))) continue;
          closed += f ? 1 : 0;
          f = std::make_unique<RawClient>(gate.port(), context);
          ASSERT_TRUE(f->connected && f->sendingAtOnce() &&
                      f->send(PostToUpload(kFloodBody) + crowd.flooding +
                              std::string(kFloodEachSecond - crowd.flooding.size(), 'f')));
        }
        for (size_t i = 0; i < person.size(); ++i) {
          ASSERT_TRUE(person[i]->send(std::string(kPersonEachSecond, 'p'))) << "the person's upload " << i;
        }
        sent += kPersonEachSecond;
        RunLoop::main().runFor(1.0);
      }
      for (size_t i = 0; i < person.size(); ++i) {
        const std::string answer = person[i]->readAll();
        EXPECT_TRUE(answer.starts_with("HTTP/1.1 200") && answer.ends_with("\r\n\r\n" + std::to_string(kPerson)))
            << "the person's upload " << i << ": " << answer;
      }
      EXPECT_GT(closed, 0u) << "the flood never reached the bound";
    }
  }
}

// A client refused before its body came, and still sending it, holds a place only while nobody needs
// it: past the transfers' share, a newcomer closes it rather than the slowest upload.
TEST_F(HttpGateClockTest, ARefusedClientStillSendingIsTheFirstToMakeRoom) {
  HttpGate::Options options;
  options.maxHeldConnections = 8;  // six for transfers
  HttpGate gate(options);
  gate.judgeArrivals(JudgeBySender);
  gate.routes().Get("/hello", [](const httplib::Request&, httplib::Response& res) { res.set_content("hello", "text/plain"); });
  ASSERT_TRUE(gate.start());
  std::vector<std::unique_ptr<RawClient>> uploads;
  for (int i = 0; i < 7; ++i) {
    uploads.push_back(std::make_unique<RawClient>(gate.port(), nullptr));
    ASSERT_TRUE(uploads.back()->send(PostToUpload(1024 * 1024) + std::string(1024, 'u')));
  }
  RawClient refused(gate.port(), nullptr);
  ASSERT_TRUE(refused.send(PostToUpload(1024 * 1024) + "nobody"));
  RunLoop::main().runFor(0);
  ASSERT_TRUE(refused.send(std::string(1024, 'r')));
  RunLoop::main().runFor(0);
  ASSERT_FALSE(ResetBySending(refused.socket.fd, false)) << "let go before anyone needed its place";
  RunLoop::main().runFor(0);
  EXPECT_EQ(Hello(gate), "hello");
  for (const auto& upload : uploads) EXPECT_FALSE(upload->closedNow());
  EXPECT_TRUE(ResetBySending(refused.socket.fd, true)) << "the refused client still holds its place";
}

// A refused client was read and its bytes dropped for as long as it kept the pace, past the length
// its head said and for ever. Once it sent that length, the gate lets it go.
TEST_F(HttpGateClockTest, ARefusedClientIsLetGoOnceItSentTheLengthItSaid) {
  constexpr size_t kBody = 64 * 1024;
  HttpGate gate(HttpGate::Options{});
  gate.judgeArrivals(JudgeBySender);
  ASSERT_TRUE(gate.start());
  RawClient refused(gate.port(), nullptr);
  ASSERT_TRUE(refused.sendingAtOnce() && refused.send(PostToUpload(kBody) + "nobody"));
  RunLoop::main().runFor(0);
  // All but the last byte, which the check sends.
  ASSERT_TRUE(refused.send(std::string(kBody - 7, 'r')));
  RunLoop::main().runFor(0);
  ASSERT_FALSE(ResetBySending(refused.socket.fd, false)) << "let go before its body's end";
  RunLoop::main().runFor(0);
  EXPECT_TRUE(ResetBySending(refused.socket.fd, true)) << "still read past its body's end";
  EXPECT_TRUE(refused.readAll().starts_with("HTTP/1.1 401"));
}

// A body arriving a byte at a time was judged after every byte, each time over its head and all
// that came: a few such clients kept the gate's one thread busy judging. Its judge is asked again
// only once what came has doubled, and what it is asked about reaches the routes whole.
TEST_F(HttpGateClockTest, ABodyArrivingAByteAtATimeIsJudgedAFewTimes) {
  constexpr size_t kTrickled = 1024;
  constexpr size_t kBody = 2 * kTrickled;
  HttpGate gate(HttpGate::Options{});
  std::atomic<size_t> asked{0};
  gate.judgeArrivals([&asked](const HttpGate::Arrival&) {
    ++asked;
    return HttpGate::Verdict{};  // later
  });
  gate.routes().Post("/upload", [](const httplib::Request& req, httplib::Response& res) {
    res.set_content(std::to_string(req.body.size()), "text/plain");
  });
  ASSERT_TRUE(gate.start());
  RawClient client(gate.port(), nullptr);
  ASSERT_TRUE(client.sendingAtOnce() && client.send(PostToUpload(kBody)));
  for (size_t i = 0; i < kTrickled; ++i) {
    RunLoop::main().runFor(0);
    ASSERT_TRUE(client.send("b"));
  }
  RunLoop::main().runFor(0);
  // At the head, and at 1, 2, 4, ... 1024 bytes.
  EXPECT_LE(asked, 12u);
  EXPECT_GE(asked, 2u);
  ASSERT_TRUE(client.send(std::string(kBody - kTrickled, 'b')));
  const std::string answer = client.readAll();
  EXPECT_TRUE(answer.starts_with("HTTP/1.1 200") && answer.ends_with("\r\n\r\n" + std::to_string(kBody))) << answer;
}

// The library that speaks TLS tells why a call failed from the thread's queue of errors, where a
// client that hung up in its handshake left one: the gate read the next connection's wait for more
// bytes as a failure of its own and cut an upload under way.
TEST_F(HttpGateClockTest, AClientThatHangsUpInItsHandshakeCutsNoOtherConnection) {
  constexpr size_t kBody = 1024 * 1024;
  HttpGate gate(TlsOptions(true));
  gate.routes().Post("/upload", [](const httplib::Request& req, httplib::Response& res) {
    res.set_content(std::to_string(req.body.size()), "text/plain");
  });
  ASSERT_TRUE(gate.start());
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE(round);
    // Held before the upload, so that the gate hears of its hanging up first.
    auto hangsUp = std::make_unique<SilentSocket>(gate.port());
    ASSERT_TRUE(writeAll(hangsUp->fd, std::string("\x16\x03\x01\x02\x00", 5)));  // a handshake's first bytes
    RunLoop::main().runFor(0);
    RawClient upload(gate.port(), tlsClients_);
    ASSERT_TRUE(upload.connected);
    ASSERT_TRUE(upload.send("POST /upload HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: " + std::to_string(kBody) +
                            "\r\n\r\n" + std::string(kBody / 2, 'u')));
    RunLoop::main().runFor(0);
    hangsUp.reset();
    // The gate reads these, and then waits for more.
    ASSERT_TRUE(upload.send(std::string(1024, 'u')));
    RunLoop::main().runFor(0);
    EXPECT_FALSE(upload.closedNow());
    ASSERT_TRUE(upload.send(std::string(kBody / 2 - 1024, 'u')));
    const std::string answer = upload.readAll();
    EXPECT_TRUE(answer.starts_with("HTTP/1.1 200") && answer.ends_with("\r\n\r\n1048576")) << answer;
  }
}

}  // namespace
}  // namespace tavi
