// The values of the HTTP client: a request, an answer, an error, a result and progress, with the
// request builders (query strings, JSON, form and raw bodies, authorisation) that the API clients
// use. Plain values: copy them freely, use them on any thread.
#pragma once

#include <cstdint>
#include <memory>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/foundation/clock.h"

namespace tavi {

using HttpHeaders = std::vector<std::pair<std::string, std::string>>;
using HttpParameters = std::vector<std::pair<std::string, std::string>>;

// Transport errors carry the home platform's URL error codes, so code that compares against them
// (a time-out, a cancel) reads the same here.
inline constexpr char kURLErrorDomain[] = "NSURLErrorDomain";
enum URLErrorCode : int {
  kURLErrorUnknown = -1,
  kURLErrorCancelled = -999,
  kURLErrorBadURL = -1000,
  kURLErrorTimedOut = -1001,
  kURLErrorUnsupportedURL = -1002,
  kURLErrorCannotFindHost = -1003,
  kURLErrorCannotConnectToHost = -1004,
  kURLErrorNetworkConnectionLost = -1005,
  kURLErrorTooManyRedirects = -1007,
  kURLErrorBadServerResponse = -1011,
  kURLErrorCannotDecodeContentData = -1016,
  // An https request redirected to a plain http address: refused, never followed.
  kURLErrorSecureConnectionRequired = -1022,
  // The answer's body (counted after content decoding) passed the request's size limit.
  kURLErrorDataLengthExceedsMaximum = -1103,
  kURLErrorSecureConnectionFailed = -1200,
  kURLErrorServerCertificateUntrusted = -1202,
  kURLErrorCannotOpenFile = -3000,
  kURLErrorCannotWriteToFile = -3003,
  // A synchronous request made on the main thread, which must never block.
  kURLErrorSynchronousOnMainThread = -3100,
};
// An answer that arrived but was not acceptable: a status outside the accepted range
// (kURLErrorBadServerResponse), a content type not accepted or a body that is not JSON
// (kURLErrorCannotDecodeContentData). The result then still holds the answer.
inline constexpr char kHttpResponseErrorDomain[] = "tavi.net.response";

// Defaults for the limits above: ample for JSON and pages, small beside the memory of a phone.
inline constexpr int64_t kDefaultMaxResponseBytes = 32LL * 1024 * 1024;
inline constexpr int64_t kDefaultMaxDownloadBytes = 64LL * 1024 * 1024;
inline constexpr TimeInterval kDefaultRequestDeadline = 600;

struct HttpError {
  std::string domain;
  int code = kURLErrorUnknown;
  std::string description;
  std::string failingUrl;

  bool isCancelled() const { return domain == kURLErrorDomain && code == kURLErrorCancelled; }
  bool isTimeout() const { return domain == kURLErrorDomain && code == kURLErrorTimedOut; }
};

struct HttpRequest {
  std::string method = "GET";
  std::string url;  // absolute: http or https; other schemes are refused
  HttpHeaders headers;
  std::string body;
  // Seconds without any progress (connecting, sending or receiving) after which the request fails
  // with kURLErrorTimedOut. 0 takes the session's time-out.
  TimeInterval timeout = 0;
  // Seconds the whole request may take, however steadily bytes arrive; past it the request fails
  // with kURLErrorTimedOut. 0 takes the session's (a connection's: kDefaultRequestDeadline).
  TimeInterval deadline = 0;
  // Most bytes of answer body to accept, counted after content decoding (a small gzip answer may
  // inflate to a huge one); past it the request fails with kURLErrorDataLengthExceedsMaximum and
  // no body. 0 takes the session's limit (a connection's: kDefaultMaxResponseBytes).
  int64_t maxResponseBytes = 0;

  // A GET of `url` with `query` appended ("?" or "&"), each name and value percent-encoded as a
  // query component (UTF-8, everything but ALPHA DIGIT - . _ ~ escaped), pairs in the given order.
  static HttpRequest get(std::string url, const HttpParameters& query = {});
  // A POST with a JSON body (compact, or pretty-printed with two spaces) and "Content-Type:
  // application/json".
  static HttpRequest postJson(std::string url, const nlohmann::ordered_json& body, bool pretty = false);
  // A POST with an application/x-www-form-urlencoded body (a space as "+", pairs in the given order).
  static HttpRequest postForm(std::string url, const HttpParameters& fields);
  // A POST of `body` exactly as given, with that content type ("" sends no Content-Type).
  static HttpRequest post(std::string url, std::string body, const std::string& contentType);

  // Headers go out as given, except that line breaks and NULs in a value are dropped and a header
  // whose name is not a valid token is left out, so outside text cannot add headers of its own.
  // Replaces every header of that name (case-insensitive) by one with `value`.
  void setHeader(const std::string& name, const std::string& value);
  void removeHeader(const std::string& name);
  // The first header of that name, or nullopt.
  std::optional<std::string> header(const std::string& name) const;
  // "Authorization: Basic base64(user:password)" and "Authorization: Bearer <token>".
  void setBasicAuthorization(const std::string& user, const std::string& password);
  void setBearerToken(const std::string& token);
};

// Appends `query` to `url` as HttpRequest::get does.
std::string urlWithQuery(std::string url, const HttpParameters& query);

struct HttpResponse {
  long statusCode = 0;  // 0 when no answer arrived
  HttpHeaders headers;  // the final answer's headers, in order
  std::string body;     // empty for downloads to a file
  std::string url;      // the URL that answered (after redirects)

  std::optional<std::string> header(const std::string& name) const;
  // Content-Length as a number, or -1 when absent or not a number.
  int64_t contentLength() const;
  // The type part of Content-Type, lower case, without parameters ("application/json"); "" if none.
  std::string mimeType() const;
};

// Content-Range "bytes first-last/complete": the complete length, or -1 when the header is absent,
// malformed or says "*".
int64_t completeLengthFromContentRange(std::string_view contentRange);

struct HttpResult {
  HttpResponse response;
  std::optional<HttpError> error;
  // The answer parsed as JSON, when the session parses JSON and the body was not empty.
  std::shared_ptr<const nlohmann::ordered_json> json;
  // Downloads: the file the body went to.
  std::string filePath;

  bool ok() const { return !error.has_value(); }
};

// Bytes moved so far and the number expected (-1 when unknown).
struct HttpProgress {
  int64_t completed = 0;
  int64_t total = -1;
  // 0 to 100 in integer arithmetic, or -1 when the total is unknown or 0.
  int percent() const { return total > 0 ? static_cast<int>(completed * 100 / total) : -1; }
};

// The certificate authorities every session and connection trusts unless it names its own: a PEM
// bundle file, or "" for the system's. Certificate and host-name verification are always on; this
// only chooses whom to trust (tests trust a CA they made). Any thread; applies to later requests.
void setDefaultCABundle(const std::string& pemPath);
std::string defaultCABundle();

}  // namespace tavi
