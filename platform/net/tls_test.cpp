// TLS trust: a server is trusted only through a configured CA and only for the names in its
// certificate. There is no switch that accepts any certificate.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <optional>

#include "peers/http/http_peer.h"
#include "peers/http/peer_certificates.h"
#include "platform/foundation/files.h"
#include "platform/foundation/run_loop.h"
#include "platform/net/http_answer_testing.h"
#include "platform/net/http_connection.h"
#include "platform/net/http_session.h"

namespace tavi {
namespace {

// Runs a local HTTPS server with its own certificate for each test, and makes a second, unrelated
// CA for the refusals. SetUp() uses fatal assertions, which keep the test body from running, so
// the tests use peer and certificates without checking them. TearDown() still runs then.
class TlsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(makeDirectories(joinPath(home.path(), "a")) && makeDirectories(joinPath(home.path(), "b")));
    auto made = PeerCertificates::create(joinPath(home.path(), "a"));
    auto other = PeerCertificates::create(joinPath(home.path(), "b"));
    ASSERT_TRUE(made && other);
    certificates = *made;
    otherCA = other->caCertificatePath;
    peer = std::make_unique<HttpPeer>(HttpPeer::Options{certificates.serverCertificatePath, certificates.serverKeyPath});
    ASSERT_TRUE(peer->isRunning());
    peer->on("GET", "/quote/v1/real", PeerAnswer::json({{"data", "ok"}}));
  }
  void TearDown() override {
    // A request whose wait ran out is still under way: its answer must reach nothing of this test's.
    HttpSession::cancelEveryTask();
    // The default CA is process-wide; left set, it could let a later test connect where it expects
    // a refusal.
    setDefaultCABundle("");
  }

  // Makes one request and waits for its answer. A new session per call lets each one carry its own
  // CA bundle, and host changes the name the certificate is checked against while the server stays
  // the same.
  HttpResult fetch(const std::string& caBundle, const std::string& host = "127.0.0.1") {
    HttpSessionConfiguration configuration = HttpSessionConfiguration::jsonClient();
    configuration.caBundlePath = caBundle;
    auto session = HttpSession::make(configuration);
    return awaitAnswer([&](HttpCompletion completion) {
      return session->dataTask(HttpRequest::get(peer->baseUrlWithHost(host) + "/quote/v1/real"), std::move(completion));
    });
  }

  // Declared first so that it is destroyed last, after the peer that was given certificate files
  // under its path.
  ScopedTemporaryHome home;
  PeerCertificates certificates;
  std::string otherCA;
  std::unique_ptr<HttpPeer> peer;
};

TEST_F(TlsTest, SelfSignedServerIsRefusedUnlessItsCAIsConfigured) {
  HttpResult systemTrust = fetch("");
  ASSERT_TRUE(systemTrust.error);
  EXPECT_EQ(systemTrust.error->code, kURLErrorServerCertificateUntrusted) << systemTrust.error->description;

  // This CA was made the same way but did not sign the server's certificate: naming a CA is not
  // enough, it has to be the right one.
  HttpResult wrongCA = fetch(otherCA);
  ASSERT_TRUE(wrongCA.error);
  EXPECT_EQ(wrongCA.error->code, kURLErrorServerCertificateUntrusted);

  HttpResult trusted = fetch(certificates.caCertificatePath);
  ASSERT_TRUE(trusted.ok()) << trusted.error->description;
  EXPECT_EQ((*trusted.json)["data"], "ok");
  // Three requests were made and two were refused during the handshake, so the server has counted
  // one.
  EXPECT_EQ(peer->requestCount(), 1u) << "refused handshakes must not reach the server";

  // The process-wide setting serves sessions and connections that name no CA of their own.
  setDefaultCABundle(certificates.caCertificatePath);
  // The same call as the first one in this test; only the process-wide default has changed.
  EXPECT_TRUE(fetch("").ok());
}

TEST_F(TlsTest, CertificateForAnotherNameIsRefused) {
  ASSERT_TRUE(makeDirectories(joinPath(home.path(), "c")));
  auto localhostOnly = PeerCertificates::create(joinPath(home.path(), "c"), {"localhost"});
  ASSERT_TRUE(localhostOnly);
  peer = std::make_unique<HttpPeer>(
      HttpPeer::Options{localhostOnly->serverCertificatePath, localhostOnly->serverKeyPath});
  peer->on("GET", "/quote/v1/real", PeerAnswer::json({{"data", "ok"}}));

  EXPECT_TRUE(fetch(localhostOnly->caCertificatePath, "localhost").ok());
  HttpResult byAddress = fetch(localhostOnly->caCertificatePath, "127.0.0.1");
  ASSERT_TRUE(byAddress.error);
  EXPECT_EQ(byAddress.error->code, kURLErrorServerCertificateUntrusted) << byAddress.error->description;
}

// What a secure request carries (a token in its address, its body) must not follow a redirect
// into the clear; a redirect that stays secure is followed as before.
TEST_F(TlsTest, RedirectFromHttpsToHttpIsRefused) {
  // Made without certificate options, so it serves plain HTTP; its request count shows whether
  // anything crossed over.
  HttpPeer plain;
  plain.on("GET", "/quote/v1/real", PeerAnswer::json({{"data", "in the clear"}}));
  auto redirect = [](const std::string& location) {
    PeerAnswer answer = PeerAnswer::text("", "text/plain", 302);
    answer.headers = {{"Location", location}};
    return answer;
  };
  // A relative Location keeps the scheme and host of the request, so this redirect stays on HTTPS.
  peer->on("GET", "/moved-secure", redirect("/quote/v1/real"));
  peer->on("GET", "/moved-plain", redirect(plain.baseUrl() + "/quote/v1/real"));
  std::string shouting = plain.baseUrl() + "/quote/v1/real";
  shouting.replace(0, 4, "HTTP");
  peer->on("GET", "/moved-plain-upper", redirect(shouting));

  HttpSessionConfiguration configuration = HttpSessionConfiguration::jsonClient();
  configuration.caBundlePath = certificates.caCertificatePath;
  auto session = HttpSession::make(configuration);
  auto get = [&](const std::string& path) {
    return awaitAnswer([&](HttpCompletion completion) {
      return session->dataTask(HttpRequest::get(peer->baseUrl() + path), std::move(completion));
    });
  };

  HttpResult secure = get("/moved-secure");
  ASSERT_TRUE(secure.ok()) << secure.error->description;
  EXPECT_EQ((*secure.json)["data"], "ok");
  for (const char* path : {"/moved-plain", "/moved-plain-upper"}) {
    HttpResult refused = get(path);
    ASSERT_TRUE(refused.error) << path;
    EXPECT_EQ(refused.error->code, kURLErrorSecureConnectionRequired) << path << ": " << refused.error->description;
    EXPECT_NE(refused.error->description.find("redirected"), std::string::npos) << refused.error->description;
    EXPECT_FALSE(refused.json) << path;
  }
  EXPECT_EQ(plain.requestCount(), 0u) << "nothing may reach the plain address";

  // Delegate connections share the transfer code and refuse the same way.
  struct Done : HttpConnectionDelegate {
    void connectionDidFinishLoading(HttpConnection&) override { finished = true; }
    void connectionDidFailWithError(HttpConnection&, const HttpError& e) override { error = e; }
    bool finished = false;
    std::optional<HttpError> error;
  };
  // HttpConnection::start() is given no CA here, so the connection takes the process-wide default.
  // Without it the first handshake would fail and the redirect would not be reached.
  setDefaultCABundle(certificates.caCertificatePath);
  auto connection = std::make_shared<Done>();
  HttpConnection::start(HttpRequest::get(peer->baseUrl() + "/moved-plain"), connection);
  ASSERT_TRUE(RunLoop::main().runUntil([&] { return connection->finished || connection->error; }, kLoopbackAnswerWait));
  ASSERT_TRUE(connection->error);
  EXPECT_EQ(connection->error->code, kURLErrorSecureConnectionRequired);
  EXPECT_EQ(plain.requestCount(), 0u);
}

TEST_F(TlsTest, DelegateConnectionsVerifyToo) {
  struct Done : HttpConnectionDelegate {
    void connectionDidFinishLoading(HttpConnection&) override { finished = true; }
    void connectionDidFailWithError(HttpConnection&, const HttpError& e) override { error = e; }
    bool finished = false;
    std::optional<HttpError> error;
  };
  // No default CA has been set in this test yet, so the handshake is refused. This half has to
  // come before the one that sets it.
  auto refused = std::make_shared<Done>();
  HttpConnection::start(HttpRequest::get(peer->baseUrl() + "/quote/v1/real"), refused);
  ASSERT_TRUE(RunLoop::main().runUntil([&] { return refused->error.has_value(); }, kLoopbackAnswerWait));
  EXPECT_EQ(refused->error->code, kURLErrorServerCertificateUntrusted);

  setDefaultCABundle(certificates.caCertificatePath);
  auto trusted = std::make_shared<Done>();
  HttpConnection::start(HttpRequest::get(peer->baseUrl() + "/quote/v1/real"), trusted);
  // Waiting for either outcome ends the wait early on an error; the next line tells which one it
  // was.
  EXPECT_TRUE(RunLoop::main().runUntil([&] { return trusted->finished || trusted->error; }, kLoopbackAnswerWait));
  EXPECT_TRUE(trusted->finished);
}

}  // namespace
}  // namespace tavi
