/*
 * Builds the form body for a batch of usage records and posts it, either blocking for a yes or no
 * or letting the answer arrive later. The blocking path runs from sendSyncRequestToServer, which
 * checks the URL against the configured base, to postBatch, which sends over one shared session
 * and turns the answer or failure into a bool. The asynchronous path makes the same check, then
 * gives a delegate a buffer it shares with the connection object; the delegate appends under the
 * buffer's mutex and data() reads under it.
 */
#include "usagelog/networks_connection.h"

#include <mutex>
#include <nlohmann/json.hpp>

#include "platform/foundation/bundle.h"
#include "platform/foundation/log.h"
#include "platform/foundation/text.h"
#include "platform/net/http_connection.h"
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

// Owned jointly by the connection and the delegate of its post, so the delegate can still append
// after the connection object is gone or has moved on to another post.
struct NetworksConnection::Received {
  mutable std::mutex mutex;
  std::string data;
};

namespace {

// Collects an asynchronous post's answer for the console log.
class AnswerLogger final : public HttpConnectionDelegate {
 public:
  explicit AnswerLogger(std::shared_ptr<NetworksConnection::Received> received) : received_(std::move(received)) {}

  void connectionDidReceiveData(HttpConnection&, std::string_view chunk) override;
  void connectionDidFinishLoading(HttpConnection&) override;
  void connectionDidFailWithError(HttpConnection&, const HttpError& error) override {
    TAVI_LOG(Warning, kTag, format("%@", error.description));
  }

 private:
  std::shared_ptr<NetworksConnection::Received> received_;
};

}  // namespace

void AnswerLogger::connectionDidReceiveData(HttpConnection&, std::string_view chunk) {
  std::string soFar;
  {
    std::lock_guard lock(received_->mutex);
    received_->data.append(chunk);
    // Copied under the lock so that logging runs without it. With diagnostics on, each chunk logs
    // the whole text so far: chunks "ab" and "cd" log "ab", then "abcd".
    soFar = received_->data;
  }
  if (NetworksTallierConfig::sharedInstance().isDebug()) TAVI_LOG(Info, kTag, format("%@", redact(soFar)));
}

void AnswerLogger::connectionDidFinishLoading(HttpConnection&) {
  if (!NetworksTallierConfig::sharedInstance().isDebug()) return;
  std::lock_guard lock(received_->mutex);
  TAVI_LOG(Info, kTag, format("%@", redact(received_->data)));
}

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
    // Only an array becomes JSON text here; an "event" of another kind goes to parseParams as it
    // is.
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
      TAVI_LOG(Warning, kTag, format("[Networks Tallier]serverUrl is invalid.serverUrl:%@", redact(url)));
      return false;
    }
    return postBatch(url, batch, timeout);
  } catch (const std::exception& e) {
    TAVI_LOG(Warning, kTag, format("error message：%@", e.what()));
    return false;
  }
}

bool NetworksConnection::postBatch(const std::string& url, const nlohmann::ordered_json& batch, TimeInterval timeout) {
  if (url.empty()) {
    TAVI_LOG(Warning, kTag, "[Networks Tallier]serverUrl is invalid.serverUrl:");
    return false;
  }
  // The body is built inside the try, so a std::exception from encoding also ends as false.
  try {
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

void NetworksConnection::sendToServerBatchParams(const std::string& url, const nlohmann::ordered_json& batch) {
  const std::string base = endpointBase();
  if (base.empty() || !hasPrefix(url, base)) {
    TAVI_LOG(Warning, kTag, format("[Networks Tallier]serverUrl is invalid.serverUrl:%@", redact(url)));
    return;
  }
  // A fresh buffer for each post keeps late bytes of an earlier one out of data(). A refused URL
  // returns above, so data() then still gives the previous answer.
  received_ = std::make_shared<Received>();
  HttpConnection::start(HttpRequest::post(url, bodyForBatch(batch), "application/x-www-form-urlencoded"),
                        std::make_shared<AnswerLogger>(received_));
}

void NetworksConnection::sendToServerParams(const std::string& url, const nlohmann::ordered_json& params) {
  nlohmann::ordered_json batch = params;
  // Wrapping makes bodyForBatch take its array branch: "event": R becomes "event": [R]. The
  // contains test has to come first, since operator[] on a const object must not be given a
  // missing key.
  if (batch.is_object() && batch.contains("event")) batch["event"] = nlohmann::ordered_json::array({params["event"]});
  sendToServerBatchParams(url, batch);
}

std::string NetworksConnection::data() const {
  // Null until the first accepted asynchronous post.
  if (!received_) return std::string();
  std::lock_guard lock(received_->mutex);
  return received_->data;
}

}  // namespace tavi
