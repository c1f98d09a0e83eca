/*
 * Builds a certificate authority and a server certificate signed by it, and uses the set in a
 * folder again while it still passes every check. `keep` has `serves` read the three files back
 * and goes to `create` when they fail. `create` makes both certificates in memory and writes the
 * files only once both are signed. For each certificate the order is fixed: makeCertificate fills
 * the fields, addExtension adds to them, and X509_sign comes last, because the signature covers
 * all that went before.
 */
#include "peers/http/peer_certificates.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <openssl/bn.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <cstdio>
#include <functional>
#include <memory>

namespace tavi {
namespace {

struct KeyFree {
  void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
struct CertFree {
  void operator()(X509* cert) const { X509_free(cert); }
};
using Key = std::unique_ptr<EVP_PKEY, KeyFree>;
using Cert = std::unique_ptr<X509, CertFree>;

// P-256 keys: quick to make, and every TLS stack accepts them.
Key makeKey() { return Key(EVP_EC_gen("P-256")); }

// Parses `value` in OpenSSL's configuration syntax for the extension `nid`. Some values are
// computed from the certificates in the context: "hash" reads the subject's public key, and
// "keyid:always" copies the issuer's key identifier, so both must already be set.
bool addExtension(X509* cert, X509* issuer, int nid, const std::string& value) {
  X509V3_CTX ctx;
  // The context starts uninitialised on the stack; this clears its configuration database pointer,
  // which the next call leaves alone.
  X509V3_set_ctx_nodb(&ctx);
  X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
  X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value.c_str());
  if (ext == nullptr) return false;
  // The certificate takes a copy, so the extension is freed here whether adding it worked or not.
  bool ok = X509_add_ext(cert, ext, -1) == 1;
  X509_EXTENSION_free(ext);
  return ok;
}

// Returns an unsigned certificate; the caller adds extensions and signs it. A null `issuer` means
// self-issued.
Cert makeCertificate(EVP_PKEY* subjectKey, const std::string& commonName, X509* issuer) {
  Cert cert(X509_new());
  if (!cert) return nullptr;
  // The version field counts from zero: 2 means X.509 v3, the version that may carry extensions.
  X509_set_version(cert.get(), 2);
  // A random serial, so certificates of two runs never look alike to a cache.
  unsigned char serial[16];
  RAND_bytes(serial, sizeof serial);
  // With the top bit clear the number encodes in at most 16 bytes; a first byte of 0xff becomes
  // 0x7f and needs no leading zero to stay positive.
  serial[0] &= 0x7f;
  BIGNUM* bn = BN_bin2bn(serial, sizeof serial, nullptr);
  BN_to_ASN1_INTEGER(bn, X509_get_serialNumber(cert.get()));
  BN_free(bn);
  // Valid from a day ago for thirty days: tests that install a manual clock do not touch OpenSSL's time.
  X509_gmtime_adj(X509_getm_notBefore(cert.get()), -86400L);
  X509_gmtime_adj(X509_getm_notAfter(cert.get()), 30L * 86400L);
  X509_set_pubkey(cert.get(), subjectKey);
  X509_NAME* name = X509_get_subject_name(cert.get());
  X509_NAME_add_entry_by_txt(name, "O", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("Tavi tests"), -1, -1, 0);
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>(commonName.c_str()), -1,
                             -1, 0);
  X509_set_issuer_name(cert.get(), issuer ? X509_get_subject_name(issuer) : name);
  return cert;
}

// Written with the owner's reading and writing alone, whatever the process's mask or the file's mode
// before (a key written by an earlier build could be open to all).
bool writePem(const std::string& path, const std::function<bool(FILE*)>& write) {
  // The mode given here counts only when the file is created, so fchmod sets it on an existing
  // file too, before any byte is written. O_NOFOLLOW makes the open fail when the path itself is a
  // symbolic link.
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return false;
  FILE* file = ::fchmod(fd, 0600) == 0 ? ::fdopen(fd, "wb") : nullptr;
  // Until fdopen succeeds the descriptor must be closed by hand; afterwards fclose closes it.
  if (file == nullptr) {
    ::close(fd);
    return false;
  }
  bool ok = write(file);
  // Closing comes first so that it happens even after a failed write; buffered bytes that cannot
  // be flushed show up only in its result.
  return std::fclose(file) == 0 && ok;
}

struct FileClose {
  void operator()(FILE* file) const { std::fclose(file); }
};
using File = std::unique_ptr<FILE, FileClose>;

File openForReading(const std::string& path) { return File(std::fopen(path.c_str(), "rb")); }

// The fixed names are how `keep` finds what an earlier `create` wrote.
PeerCertificates filesIn(const std::string& folder) {
  PeerCertificates files;
  files.caCertificatePath = folder + "/ca.pem";
  files.serverCertificatePath = folder + "/server.pem";
  files.serverKeyPath = folder + "/server-key.pem";
  return files;
}

// True when `cert` is valid from before `now` to a day past it.
bool validAround(X509* cert, std::time_t now) {
  // With a thirty-day certificate, a check made 29 days and an hour after its making looks at day
  // 30 plus an hour, past the end, and fails.
  std::time_t dayLater = now + 86400;
  return X509_cmp_time(X509_get0_notBefore(cert), &now) < 0 && X509_cmp_time(X509_get0_notAfter(cert), &dayLater) > 0;
}

bool serves(const PeerCertificates& files, const std::vector<std::string>& hostNames, std::time_t now) {
  struct stat key {};
  // lstat does not follow links, so a linked key is not a regular file here. A mode of 0644 leaves
  // 044 under the mask and is refused; 0600 leaves 0.
  if (::lstat(files.serverKeyPath.c_str(), &key) != 0 || !S_ISREG(key.st_mode) || key.st_uid != ::geteuid() ||
      (key.st_mode & 077) != 0) {
    return false;
  }
  File caFile = openForReading(files.caCertificatePath);
  File serverFile = openForReading(files.serverCertificatePath);
  File keyFile = openForReading(files.serverKeyPath);
  if (!caFile || !serverFile || !keyFile) return false;
  Cert ca(PEM_read_X509(caFile.get(), nullptr, nullptr, nullptr));
  Cert server(PEM_read_X509(serverFile.get(), nullptr, nullptr, nullptr));
  // The second read goes on where the first stopped, and so takes the CA certificate that `create`
  // appended to the server's.
  Cert chained(PEM_read_X509(serverFile.get(), nullptr, nullptr, nullptr));
  Key serverKey(PEM_read_PrivateKey(keyFile.get(), nullptr, nullptr, nullptr));
  if (!ca || !server || !chained || !serverKey || X509_cmp(ca.get(), chained.get()) != 0) return false;
  // Borrowed from `ca`, so not freed here. X509_verify checks a signature only; dates, key and
  // names need their own checks.
  EVP_PKEY* caKey = X509_get0_pubkey(ca.get());
  if (caKey == nullptr || X509_verify(ca.get(), caKey) != 1 || X509_verify(server.get(), caKey) != 1 ||
      X509_check_private_key(server.get(), serverKey.get()) != 1 || !validAround(ca.get(), now) ||
      !validAround(server.get(), now)) {
    return false;
  }
  for (const auto& host : hostNames) {
    in_addr address{};
    // An IPv4 literal is matched against IP entries and anything else against DNS names, the same
    // split `create` makes when it writes them.
    const bool named = ::inet_pton(AF_INET, host.c_str(), &address) == 1
                           ? X509_check_ip_asc(server.get(), host.c_str(), 0) == 1
                           : X509_check_host(server.get(), host.c_str(), host.size(), 0, nullptr) == 1;
    if (!named) return false;
  }
  return true;
}

}  // namespace

std::optional<PeerCertificates> PeerCertificates::create(const std::string& folder,
                                                         const std::vector<std::string>& hostNames) {
  Key caKey = makeKey();
  Key serverKey = makeKey();
  if (!caKey || !serverKey) return std::nullopt;

  Cert ca = makeCertificate(caKey.get(), "Tavi test CA", nullptr);
  if (!ca) return std::nullopt;
  // The CA is its own issuer here. Its key identifier must exist before the server's certificate
  // refers to it below.
  if (!addExtension(ca.get(), ca.get(), NID_basic_constraints, "critical,CA:TRUE") ||
      !addExtension(ca.get(), ca.get(), NID_key_usage, "critical,keyCertSign,cRLSign") ||
      !addExtension(ca.get(), ca.get(), NID_subject_key_identifier, "hash") ||
      X509_sign(ca.get(), caKey.get(), EVP_sha256()) == 0) {
    return std::nullopt;
  }

  std::string altNames;
  for (const auto& host : hostNames) {
    in_addr address{};
    bool isAddress = ::inet_pton(AF_INET, host.c_str(), &address) == 1;
    if (!altNames.empty()) altNames += ",";
    altNames += (isAddress ? "IP:" : "DNS:") + host;
  }
  Cert server = makeCertificate(serverKey.get(), hostNames.empty() ? "server" : hostNames.front(), ca.get());
  if (!server) return std::nullopt;
  if (!addExtension(server.get(), ca.get(), NID_basic_constraints, "critical,CA:FALSE") ||
      !addExtension(server.get(), ca.get(), NID_key_usage, "critical,digitalSignature,keyEncipherment") ||
      !addExtension(server.get(), ca.get(), NID_ext_key_usage, "serverAuth") ||
      !addExtension(server.get(), ca.get(), NID_authority_key_identifier, "keyid:always") ||
      (!altNames.empty() && !addExtension(server.get(), ca.get(), NID_subject_alt_name, altNames)) ||
      X509_sign(server.get(), caKey.get(), EVP_sha256()) == 0) {
    return std::nullopt;
  }

  // A failure part way leaves the earlier files in place. A new CA beside an old server
  // certificate, or a new certificate beside an old key, does not pass `serves`, so the next
  // `keep` starts afresh.
  const PeerCertificates files = filesIn(folder);
  if (!writePem(files.caCertificatePath, [&](FILE* f) { return PEM_write_X509(f, ca.get()) == 1; }) ||
      !writePem(files.serverCertificatePath,
                [&](FILE* f) { return PEM_write_X509(f, server.get()) == 1 && PEM_write_X509(f, ca.get()) == 1; }) ||
      !writePem(files.serverKeyPath, [&](FILE* f) {
        return PEM_write_PrivateKey(f, serverKey.get(), nullptr, nullptr, 0, nullptr, nullptr) == 1;
      })) {
    return std::nullopt;
  }
  return files;
}

std::optional<PeerCertificates> PeerCertificates::keep(const std::string& folder,
                                                       const std::vector<std::string>& hostNames, std::time_t now) {
  // `now` judges only the files found; new certificates take their dates from the system clock.
  const PeerCertificates files = filesIn(folder);
  if (serves(files, hostNames, now)) return files;
  ERR_clear_error();  // what the reading of unusable files left is no later call's concern
  return create(folder, hostNames);
}

}  // namespace tavi
