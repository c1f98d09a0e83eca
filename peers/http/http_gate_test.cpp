// The gate checked with the server library's own client and with bare sockets that connect and
// say nothing.
#include "peers/http/http_gate.h"

#include <gtest/gtest.h>
#include <httplib.h>
#include <openssl/ssl.h>
#include <stdlib.h>
#include <sys/socket.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <vector>

#include "peers/http/test_certificates.h"
#include "platform/net/loopback_testing.h"

namespace tavi {
namespace {

// A generous limit on every wait of these tests, so a gate that stops serving fails them instead of
// hanging them; the old accept loop kept a client waiting a minute behind a hundred silent sockets.
constexpr int kDeadlineSeconds = 15;

// A connected socket that never sends; its reads give up at the deadline.
struct SilentSocket {
  explicit SilentSocket(int port) : fd(connectToLoopback(static_cast<uint16_t>(port))) {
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
  int fd;
};

class HttpGateTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char folder[] = "/tmp/http_gate_XXXXXX";
    ASSERT_NE(::mkdtemp(folder), nullptr);
    folder_ = folder;
    auto made = TestCertificates::create(folder_);
    ASSERT_TRUE(made);
    certificates_ = *made;
  }
  void TearDown() override {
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

  std::string folder_;
  TestCertificates certificates_;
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
  options.maxIdleConnections = 3;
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
  HttpGate::Options options;
  options.ioTimeoutSeconds = 60;
  auto gate = Start(options);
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

// Half-sent heads, which once held every serving thread for their read time-out, wait on the gate
// and are closed once their whole head is late; a client that sends its request is served at once.
// Over TLS the handshake is the gate's too.
TEST_F(HttpGateTest, HalfSentHeadsNeitherHoldTheServingThreadsNorOutliveTheirDeadline) {
  SSL_CTX* tlsClients = SSL_CTX_new(TLS_client_method());
  ASSERT_NE(tlsClients, nullptr);
  for (const bool tls : {false, true}) {
    SCOPED_TRACE(tls ? "https" : "http");
    HttpGate::Options options;
    if (tls) {
      options.certificatePath = certificates_.serverCertificatePath;
      options.privateKeyPath = certificates_.serverKeyPath;
    }
    options.maxServing = 2;
    options.ioTimeoutSeconds = 60;
    options.idleSeconds = 60;
    options.headSeconds = 0.2;
    auto gate = Start(options);
    const std::string half = "GET /hello HTTP/1.1\r\nHost: 127.0.0.1\r\n";
    std::vector<std::unique_ptr<SilentSocket>> halves;
    std::vector<SSL*> sessions;
    for (int i = 0; i < 8; ++i) {
      halves.push_back(std::make_unique<SilentSocket>(gate->port()));
      if (!tls) {
        ASSERT_TRUE(writeAll(halves.back()->fd, half));
        continue;
      }
      SSL* ssl = SSL_new(tlsClients);
      sessions.push_back(ssl);
      ASSERT_EQ(SSL_set_fd(ssl, halves.back()->fd), 1);
      ASSERT_EQ(SSL_connect(ssl), 1);
      ASSERT_EQ(SSL_write(ssl, half.data(), static_cast<int>(half.size())), static_cast<int>(half.size()));
    }
    ASSERT_EQ(Hello(*gate), "hello");
    // Each is closed at its head's deadline, far before the idle time or a read's time-out (what
    // came before the end, a TLS session ticket, is read past).
    for (const auto& h : halves) {
      char buffer[4096];
      ssize_t n;
      while ((n = ::recv(h->fd, buffer, sizeof buffer, 0)) > 0) {
      }
      EXPECT_EQ(n, 0) << "closed by the gate, not by the wait running out";
    }
    for (SSL* ssl : sessions) SSL_free(ssl);
  }
  SSL_CTX_free(tlsClients);

  // A request whose head comes in pieces is still served whole.
  auto gate = Start(HttpGate::Options{});
  SilentSocket pieces(gate->port());
  ASSERT_TRUE(writeAll(pieces.fd, "GET /hello HTTP/1.1\r\n"));
  ASSERT_TRUE(writeAll(pieces.fd, "Host: 127.0.0.1\r\n\r\n"));
  const std::string answer = readUpTo(pieces.fd, 4096);
  EXPECT_NE(answer.find("200 OK"), std::string::npos) << answer;
  EXPECT_NE(answer.find("hello"), std::string::npos) << answer;
}

}  // namespace
}  // namespace tavi
