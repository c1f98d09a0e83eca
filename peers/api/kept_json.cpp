#include "peers/api/kept_json.h"

#include <cstdio>

#include "peers/api/api_peer.h"
#include "peers/kept_file.h"
#include "platform/foundation/json.h"

namespace tavi {
namespace {

void setAside(const std::string& path, const char* what, const std::string& why) {
  if (const auto aside = peers::setAsideKeptFile(path)) {
    std::fprintf(stderr, "api_peer: cannot read the kept %s in %s (%s): set aside as %s\n", what, path.c_str(),
                 why.c_str(), aside->c_str());
    return;
  }
  std::fprintf(stderr, "api_peer: cannot read the kept %s in %s (%s), nor set it aside\n", what, path.c_str(),
               why.c_str());
}

}  // namespace

std::optional<nlohmann::ordered_json> readKeptJson(const std::string& path, const char* what,
                                                   const std::function<bool(const nlohmann::ordered_json&)>& readable) {
  if (path.empty()) return std::nullopt;
  std::string why;
  const std::optional<std::string> text = peers::readKeptFile(path, ApiPeer::kKeptFileBytes, &why);
  if (!text) {
    if (!why.empty()) setAside(path, what, why);  // else a first run: there is nothing yet
    return std::nullopt;
  }
  // Bounded in depth as a request's body is: a file nested without end is no risk to the stack.
  std::optional<nlohmann::ordered_json> kept = parseJson(*text, &why);
  if (!kept || !kept->is_object() || (readable && !readable(*kept))) {
    setAside(path, what, kept ? "it holds something else" : why);
    return std::nullopt;
  }
  return kept;
}

}  // namespace tavi
