#include "stock/zu_f10_hosts.h"

#include <algorithm>
#include <cctype>

#include "platform/foundation/bundle.h"
#include "platform/foundation/log.h"

namespace zu_f10 {
namespace {

std::optional<std::string> httpsHost(const char* key) {
  auto value = tavi::Bundle::main().currentEnvironmentString(key);
  if (!value || value->empty()) {
    TAVI_LOG(Error, "f10", std::string(key) + " has no entry for its current environment in the property list");
    return std::nullopt;
  }
  std::string host = *value;
  // The pages carry the user's id in their query: never over plain HTTP.
  if (auto scheme = host.find("://"); scheme != std::string::npos) host = host.substr(scheme + 3);
  while (!host.empty() && host.back() == '/') host.pop_back();
  if (host.empty()) return std::nullopt;
  return "https://" + host;
}

}  // namespace

std::optional<std::string> pageHost() { return httpsHost("F10PageHost"); }
std::optional<std::string> documentHost() { return httpsHost("F10DocumentHost"); }

std::string originOf(const std::string& url) {
  const size_t scheme = url.find("://");
  if (scheme == std::string::npos || scheme == 0) return {};
  const size_t end = url.find_first_of("/?#", scheme + 3);
  std::string origin = url.substr(0, end);
  // A user part ("user@host") would let an address name the F10 host while going elsewhere.
  if (origin.find('@') != std::string::npos) return {};
  std::transform(origin.begin(), origin.end(), origin.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return origin;
}

}  // namespace zu_f10
