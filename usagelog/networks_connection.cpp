#include "usagelog/networks_connection.h"

#include <nlohmann/json.hpp>

#include "platform/foundation/bundle.h"
#include "platform/foundation/log.h"
#include "platform/foundation/text.h"
#include "platform/net/http_session.h"
#include "usagelog/networks_tallier_config.h"
#include "usagelog/networks_utils.h"

namespace tavi {
namespace {

constexpr char kTag[] = "NetworksTallier";

std::shared_ptr<HttpSession> session() {
  static const std::shared_ptr<HttpSession> shared = [] {
    HttpSessionConfiguration configuration;
    configuration.acceptableStatusRanges.clear();  // the status is judged here: 200 alone succeeds
    return HttpSession::make(configuration);
  }();
  return shared;
}

}  // namespace

std::string NetworksConnection::endpointBase() {
  std::optional<std::string> base = Bundle::main().currentEnvironmentString(kNetworksServerUrlKey);
  if (!base || !hasPrefix(*base, "https://") || !hasSuffix(*base, "/")) return std::string();
  // A host between the scheme and the slash.
  if (base->size() <= std::string_view("https://").size() + 1) return std::string();
  if (base->find('/', 8) != base->size() - 1) return std::string();
  return *base;
}

std::string NetworksConnection::endpointUrl() {
  std::string base = endpointBase();
  return base.empty() ? std::string() : base + kNetworksEndpointPath;
}

std::string NetworksConnection::bodyForBatch(const nlohmann::ordered_json& batch) {
  nlohmann::ordered_json form = nlohmann::ordered_json::object();
  for (const auto& [key, value] : batch.items()) {
    if (key == "event" && value.is_array()) {
      form[key] = NetworksUtils::arrayTransToStr(value);
    } else {
      form[key] = value;
    }
  }
  return NetworksUtils::parseParams(form);
}

bool NetworksConnection::sendSyncRequestToServer(const std::string& url, const nlohmann::ordered_json& batch,
                                                 TimeInterval timeout) {
  try {
    const std::string base = endpointBase();
    if (base.empty() || !hasPrefix(url, base)) {
      // Refused rather than reported as sent: the records stay for a post that can reach the service.
      TAVI_LOG(Warning, kTag, format("[Networks Tallier]serverUrl is invalid.serverUrl:%@", url));
      return false;
    }
    HttpRequest request = HttpRequest::post(url, bodyForBatch(batch), "application/x-www-form-urlencoded");
    request.timeout = timeout;
    HttpResult result = session()->sendSynchronous(std::move(request));
    if (result.response.statusCode == 0) return false;  // no answer
    if (result.response.statusCode == 200 && result.ok()) {
      if (NetworksTallierConfig::sharedInstance().isDebug()) {
        TAVI_LOG(Info, kTag, format("%@", redact(result.response.body)));
      }
      return true;
    }
    TAVI_LOG(Warning, kTag, format("error message：%@", redact(result.response.body)));
    return false;
  } catch (const std::exception& e) {
    TAVI_LOG(Warning, kTag, format("error message：%@", e.what()));
    return false;
  }
}

}  // namespace tavi
