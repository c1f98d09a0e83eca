// One HTTPS post of a batch to the log-storage service.
//
// Wire form: POST to <endpoint base>logstorage/log/handleWithValid.cvn, where the endpoint base
// ("https://<host>/") is the property list's environment dictionary "NetworksTallierServerUrl".
// The body is an application/x-www-form-urlencoded form of the batch's pairs in its order, each
// "key=value&" (the last one too); "event" carries the JSON text of the record list. Every key and
// value is form-encoded. Only status 200 is success.
#pragma once

#include <memory>
#include <nlohmann/json_fwd.hpp>
#include <string>

#include "platform/foundation/clock.h"

namespace tavi {

inline constexpr char kNetworksEndpointPath[] = "logstorage/log/handleWithValid.cvn";
inline constexpr char kNetworksServerUrlKey[] = "NetworksTallierServerUrl";

class NetworksConnection {
 public:
  // The configured base ("https://host[:port]/"), or "" when the property list names none or names
  // one that is not an https address ending in "/".
  static std::string endpointBase();
  // The endpoint under the configured base, or "" when there is no valid base.
  static std::string endpointUrl();

  // Posts `batch` ({"appKey", "secretCode", "platform", "event": [record text forms]}) and blocks
  // until the answer, a failure or `timeout` seconds without progress (real time). True only for
  // status 200. A URL that is not under the configured base is refused: nothing is sent and the
  // call fails. Never throws; never on the main thread (which fails at once).
  [[nodiscard]] bool sendSyncRequestToServer(const std::string& url, const nlohmann::ordered_json& batch,
                               TimeInterval timeout = 30);
  // The same post to `url` as given (an endpointUrl() read earlier), without reading the property
  // list: for a thread that must not touch the main bundle, which tests replace while it runs. ""
  // fails without sending.
  [[nodiscard]] bool postBatch(const std::string& url, const nlohmann::ordered_json& batch, TimeInterval timeout = 30);

  // The same post sent without waiting; its progress only reaches the console log (the answer
  // text when diagnostics are on, a failure always). The answer's bytes are kept in data() as they
  // arrive, on the calling thread's run loop, which must run for them to arrive. An invalid URL is
  // logged and nothing is sent. Not used by the kit itself.
  void sendToServerBatchParams(const std::string& url, const nlohmann::ordered_json& batch);
  // The same for a dictionary whose "event" is a single record text form, sent as a one-record list.
  void sendToServerParams(const std::string& url, const nlohmann::ordered_json& params);
  // The answer bytes of the last asynchronous post so far.
  std::string data() const;

  // The form body of a batch, as sent.
  static std::string bodyForBatch(const nlohmann::ordered_json& batch);

  // The answer buffer an asynchronous post fills (internal).
  struct Received;

 private:
  std::shared_ptr<Received> received_;
};

}  // namespace tavi
