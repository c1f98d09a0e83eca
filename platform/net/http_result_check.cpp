/*
 * Builds a request's final result from the answer's head, the collected body and the transport
 * error, for asynchronous tasks and synchronous requests alike. A download also asks the status
 * test alone, before its body arrives, to decide whether to write the file.
 */
#include "platform/net/http_result_check.h"

#include <algorithm>
#include <nlohmann/json.hpp>

#include "platform/foundation/json.h"
#include "platform/foundation/text.h"

namespace tavi::net_detail {

bool statusAcceptable(const HttpSessionConfiguration& configuration, long status) {
  if (configuration.acceptableStatusRanges.empty()) return true;
  // Both ends count: {200, 299} accepts 299 and refuses 300.
  return std::any_of(configuration.acceptableStatusRanges.begin(), configuration.acceptableStatusRanges.end(),
                     [status](const auto& range) { return status >= range.first && status <= range.second; });
}

HttpResult checkedResult(const HttpSessionConfiguration& configuration, HttpResponse head, std::string body,
                         const std::optional<HttpError>& transportError, bool parseBody) {
  HttpResult result;
  result.response = std::move(head);
  // Set before the transport error is looked at, so a broken transfer still returns the body
  // passed in.
  result.response.body = std::move(body);
  if (transportError) {
    result.error = transportError;
    return result;
  }
  const HttpResponse& response = result.response;
  auto fail = [&](int code, std::string description) {
    // The first error stays: a 404 whose body is not JSON still reports its status.
    if (!result.error) result.error = HttpError{kHttpResponseErrorDomain, code, std::move(description), response.url};
  };

  // No return on failure, so an error answer's JSON can still be parsed below.
  if (!statusAcceptable(configuration, response.statusCode)) {
    fail(kURLErrorBadServerResponse, "Request failed: status " + std::to_string(response.statusCode));
  }
  // A download written to its file comes with an empty body here, which skips the content-type
  // check.
  bool hasBody = !isBlank(response.body);
  if (!configuration.acceptableContentTypes.empty() && hasBody) {
    std::string type = response.mimeType();
    const auto& accepted = configuration.acceptableContentTypes;
    if (std::find(accepted.begin(), accepted.end(), type) == accepted.end()) {
      fail(kURLErrorCannotDecodeContentData, "Request failed: unacceptable content-type: " + type);
      return result;
    }
  }
  if (configuration.parseJson && parseBody && hasBody) {
    std::string why;
    if (auto value = parseJson(response.body, &why)) {
      result.json = std::make_shared<const nlohmann::ordered_json>(std::move(*value));
    } else {
      fail(kURLErrorCannotDecodeContentData, "The answer is not valid JSON: " + why);
    }
  }
  return result;
}

}  // namespace tavi::net_detail
