// The local servers' throw-away certificate authority: a self-signed CA and a server certificate it
// signed, written as PEM files, so a local server (in a run or in a test) serves HTTPS and its client
// trusts exactly that CA. Nothing here is fit for anything but the local servers and their tests
// (short-lived keys, no revocation). The server's private key is readable by its owner alone.
#pragma once

#include <ctime>
#include <optional>
#include <string>
#include <vector>

namespace tavi {

struct PeerCertificates {
  std::string caCertificatePath;      // the CA to trust
  std::string serverCertificatePath;  // the server's certificate followed by the CA's
  std::string serverKeyPath;          // the server's private key, unencrypted

  // Makes a new CA and a server certificate for `hostNames` (DNS names, or IPv4 literals which
  // become IP address entries) in `folder`, which must exist. nullopt when OpenSSL or a write
  // fails. Each call makes new keys, so two calls give two CAs that do not trust each other.
  [[nodiscard]] static std::optional<PeerCertificates> create(const std::string& folder,
                                                const std::vector<std::string>& hostNames = {"localhost",
                                                                                             "127.0.0.1"});
  // The certificates an earlier call left in `folder` while they still serve (at `now` and a day
  // after it, for every one of `hostNames`, the server's certificate signed by the CA beside it and
  // its key private to the owner), else new ones as create makes them. So a client that trusted the
  // CA of a server's last run still trusts the server when it starts again.
  [[nodiscard]] static std::optional<PeerCertificates> keep(const std::string& folder,
                                              const std::vector<std::string>& hostNames = {"localhost", "127.0.0.1"},
                                              std::time_t now = std::time(nullptr));
};

}  // namespace tavi
