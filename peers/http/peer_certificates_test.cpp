// The local servers' certificates over restarts: the folder's certificates are used again while they
// serve, so a client that trusted the CA of the last run trusts the new run; what no longer serves is
// made anew. The private key is its owner's alone.
#include "peers/http/peer_certificates.h"

#include <gtest/gtest.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509_vfy.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>

#include "platform/foundation/files.h"

namespace tavi {
namespace {

std::string readAll(const std::string& path) {
  std::stringstream text;
  text << std::ifstream(path, std::ios::binary).rdbuf();
  return text.str();
}

// Whether the server certificate in `serverPem` (followed by its CA) verifies under the CA in `caPem`
// alone, as a client holding that CA checks it.
bool trustedBy(const std::string& caPem, const std::string& serverPem) {
  X509_STORE* store = X509_STORE_new();
  BIO* caBio = BIO_new_mem_buf(caPem.data(), static_cast<int>(caPem.size()));
  X509* ca = PEM_read_bio_X509(caBio, nullptr, nullptr, nullptr);
  BIO* serverBio = BIO_new_mem_buf(serverPem.data(), static_cast<int>(serverPem.size()));
  X509* server = PEM_read_bio_X509(serverBio, nullptr, nullptr, nullptr);
  X509_STORE_CTX* context = X509_STORE_CTX_new();
  const bool trusted = ca != nullptr && server != nullptr && X509_STORE_add_cert(store, ca) == 1 &&
                       X509_STORE_CTX_init(context, store, server, nullptr) == 1 && X509_verify_cert(context) == 1;
  X509_STORE_CTX_free(context);
  X509_free(server);
  X509_free(ca);
  BIO_free(serverBio);
  BIO_free(caBio);
  X509_STORE_free(store);
  return trusted;
}

mode_t modeOf(const std::string& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 ? info.st_mode & 0777 : 0;
}

class PeerCertificatesTest : public testing::Test {
 protected:
  std::string folder(const std::string& name) const {
    const std::string path = joinPath(home_.path(), name);
    EXPECT_TRUE(makeDirectories(path));
    return path;
  }
  ScopedTemporaryHome home_;
};

TEST_F(PeerCertificatesTest, AFreshFolderGetsNewCertificatesWithAKeyOnlyItsOwnerReads) {
  const mode_t was = ::umask(022);  // a shell's usual mask: new files readable by all
  const auto first = PeerCertificates::keep(folder("a"));
  const auto second = PeerCertificates::keep(folder("b"));
  ::umask(was);
  ASSERT_TRUE(first && second);
  EXPECT_EQ(modeOf(first->serverKeyPath), 0600u);
  EXPECT_TRUE(trustedBy(readAll(first->caCertificatePath), readAll(first->serverCertificatePath)));
  EXPECT_FALSE(trustedBy(readAll(first->caCertificatePath), readAll(second->serverCertificatePath)))
      << "two folders, two authorities";
}

// What a run finds in the folder the last run left, and whether a client that trusted the last run's CA
// still trusts the server.
TEST_F(PeerCertificatesTest, ARunKeepsTheLastRunsAuthorityWhileItServesAndMakesANewOneWhenItDoesNot) {
  const std::time_t now = std::time(nullptr);
  const std::string other = folder("other");
  ASSERT_TRUE(PeerCertificates::create(other));
  struct Case {
    const char* name;
    std::function<void(const PeerCertificates&)> change;
    std::time_t at;
    std::vector<std::string> hostNames;
    bool kept;
  };
  const std::vector<std::string> usual = {"localhost", "127.0.0.1"};
  const auto nothing = [](const PeerCertificates&) {};
  const Case cases[] = {
      {"left as it was", nothing, now, usual, true},
      {"a week later", nothing, now + 7 * 86400, usual, true},
      {"ending within a day", nothing, now + 29 * 86400 + 3600, usual, false},
      {"ended", nothing, now + 40 * 86400, usual, false},
      {"for another name", nothing, now, {"localhost", "10.0.0.1"}, false},
      {"the CA damaged", [](const PeerCertificates& c) { std::ofstream(c.caCertificatePath) << "-----BEGIN"; }, now,
       usual, false},
      {"the key gone", [](const PeerCertificates& c) { std::filesystem::remove(c.serverKeyPath); }, now, usual, false},
      {"the key open to others", [](const PeerCertificates& c) { ::chmod(c.serverKeyPath.c_str(), 0644); }, now, usual,
       false},
      {"another authority's server certificate",
       [&](const PeerCertificates& c) {
         std::filesystem::copy_file(other + "/server.pem", c.serverCertificatePath,
                                    std::filesystem::copy_options::overwrite_existing);
       },
       now, usual, false},
      {"another server's key",
       [&](const PeerCertificates& c) {
         std::filesystem::copy_file(other + "/server-key.pem", c.serverKeyPath,
                                    std::filesystem::copy_options::overwrite_existing);
       },
       now, usual, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string here = folder(c.name);
    const auto last = PeerCertificates::keep(here);
    ASSERT_TRUE(last);
    const std::string lastCA = readAll(last->caCertificatePath);
    c.change(*last);

    const auto next = PeerCertificates::keep(here, c.hostNames, c.at);
    ASSERT_TRUE(next);
    EXPECT_EQ(trustedBy(lastCA, readAll(next->serverCertificatePath)), c.kept);
    EXPECT_EQ(readAll(next->caCertificatePath) == lastCA, c.kept);
    EXPECT_TRUE(trustedBy(readAll(next->caCertificatePath), readAll(next->serverCertificatePath)));
    EXPECT_EQ(modeOf(next->serverKeyPath), 0600u);
  }
}

}  // namespace
}  // namespace tavi
