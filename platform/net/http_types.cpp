/*
 * Assembles request values and reads facts out of answer headers, without any network work of its
 * own. The GET builder goes through urlWithQuery, the JSON and form builders turn their input into
 * text and meet in post, and the authorisation setters go through setHeader, which replaces
 * instead of adding. Header lookups on requests and answers share findHeader, so both ignore case
 * and take the first match. The default CA path is process-wide state, read and written under one
 * mutex.
 */
#include "platform/net/http_types.h"

#include <strings.h>

#include <cctype>
#include <mutex>
#include <nlohmann/json.hpp>

#include "platform/foundation/crypto.h"
#include "platform/foundation/json.h"
#include "platform/foundation/text.h"

namespace tavi {
namespace {

bool sameName(const std::string& a, const std::string& b) { return ::strcasecmp(a.c_str(), b.c_str()) == 0; }

std::optional<std::string> findHeader(const HttpHeaders& headers, const std::string& name) {
  for (const auto& [key, value] : headers) {
    if (sameName(key, name)) return value;
  }
  return std::nullopt;
}

std::mutex& caMutex() {
  static std::mutex mutex;
  return mutex;
}

std::string& caPath() {
  static std::string path;
  return path;
}

}  // namespace

std::string urlWithQuery(std::string url, const HttpParameters& query) {
  if (query.empty()) return url;
  std::string text;
  for (const auto& [name, value] : query) {
    // Each pair adds at least "=", so the text is empty only before the first pair, even when a
    // name and value are both empty.
    if (!text.empty()) text += '&';
    text += percentEncode(name, PercentSet::Unreserved);
    text += '=';
    text += percentEncode(value, PercentSet::Unreserved);
  }
  // A "?" anywhere in the URL counts as a query already begun: with a=1, "/p" becomes "/p?a=1" and
  // "/p?x=2" becomes "/p?x=2&a=1".
  url += url.find('?') == std::string::npos ? '?' : '&';
  return url + text;
}

HttpRequest HttpRequest::get(std::string url, const HttpParameters& query) {
  HttpRequest request;
  request.url = urlWithQuery(std::move(url), query);
  return request;
}

HttpRequest HttpRequest::postJson(std::string url, const nlohmann::ordered_json& body, bool pretty) {
  return post(std::move(url), pretty ? prettyJsonString(body) : jsonString(body), "application/json");
}

HttpRequest HttpRequest::postForm(std::string url, const HttpParameters& fields) {
  return post(std::move(url), formEncode(fields), "application/x-www-form-urlencoded");
}

HttpRequest HttpRequest::post(std::string url, std::string body, const std::string& contentType) {
  HttpRequest request;
  request.method = "POST";
  request.url = std::move(url);
  request.body = std::move(body);
  if (!contentType.empty()) request.setHeader("Content-Type", contentType);
  return request;
}

void HttpRequest::setHeader(const std::string& name, const std::string& value) {
  removeHeader(name);
  headers.emplace_back(name, value);
}

void HttpRequest::removeHeader(const std::string& name) {
  std::erase_if(headers, [&](const auto& header) { return sameName(header.first, name); });
}

std::optional<std::string> HttpRequest::header(const std::string& name) const { return findHeader(headers, name); }

void HttpRequest::setBasicAuthorization(const std::string& user, const std::string& password) {
  setHeader("Authorization", "Basic " + base64Encode(user + ":" + password));
}

void HttpRequest::setBearerToken(const std::string& token) { setHeader("Authorization", "Bearer " + token); }

std::optional<std::string> HttpResponse::header(const std::string& name) const { return findHeader(headers, name); }

int64_t HttpResponse::contentLength() const {
  auto value = header("Content-Length");
  if (!value || value->empty()) return -1;
  int64_t length = 0;
  for (char c : *value) {
    if (!std::isdigit(static_cast<unsigned char>(c))) return -1;
    // Tested before the multiplication, because signed overflow is undefined. The limit is
    // 922337203685477579, so the largest result is 9223372036854775799, and the few values between
    // that and INT64_MAX also give -1.
    if (length > (INT64_MAX - 9) / 10) return -1;
    length = length * 10 + (c - '0');
  }
  return length;
}

std::string HttpResponse::mimeType() const {
  auto value = header("Content-Type");
  if (!value) return {};
  // Without a ";" find gives npos and substr keeps the whole value; "Text/HTML; charset=utf-8"
  // ends as "text/html".
  std::string type = value->substr(0, value->find(';'));
  return toLower(trim(type));
}

int64_t completeLengthFromContentRange(std::string_view contentRange) {
  auto slash = contentRange.rfind('/');
  if (slash == std::string_view::npos) return -1;
  // "bytes 0-99/1234" leaves "1234"; a "*" fails the digit test below and gives -1.
  std::string_view total = contentRange.substr(slash + 1);
  while (!total.empty() && total.back() == ' ') total.remove_suffix(1);
  if (total.empty()) return -1;
  int64_t length = 0;
  for (char c : total) {
    if (!std::isdigit(static_cast<unsigned char>(c))) return -1;
    if (length > (INT64_MAX - 9) / 10) return -1;
    length = length * 10 + (c - '0');
  }
  return length;
}

void setDefaultCABundle(const std::string& pemPath) {
  std::lock_guard lock(caMutex());
  caPath() = pemPath;
}

std::string defaultCABundle() {
  std::lock_guard lock(caMutex());
  // The copy is made before the lock is released, so a later set cannot change it under the
  // caller.
  return caPath();
}

}  // namespace tavi
