/*
 * Builds the ordered JSON answers of the API and reads request fields that may arrive as values or
 * as text. Both ok() forms and fail() put "error_no" and "error_info" first, and the named
 * refusals go through fail(). The readers look a field up with find(), so a body that is no object
 * reads as one without fields. Nothing here keeps state between calls.
 */
#include "peers/api/api_answer.h"

#include <cstdio>
#include <cstdlib>
#include <nlohmann/json.hpp>
#include <openssl/evp.h>

namespace tavi::api_answer {

Json ok() { return ok(Json::object()); }

Json ok(const Json& fields, const std::string& info) {
  Json answer{{"error_no", 0}, {"error_info", info}};
  // Assigning to a key that exists replaces its value in place, and a new key goes to the end, so
  // the two leading keys keep their positions.
  for (const auto& [key, value] : fields.items()) answer[key] = value;
  return answer;
}

Json fail(int64_t errorNo, const std::string& info) { return Json{{"error_no", errorNo}, {"error_info", info}}; }

Json noSuchUser() { return fail(10001, "用户不存在"); }

Json signedInElsewhere() { return fail(20, "账号已在其他设备登录"); }

Json signInFirst() { return fail(1006, "请先登录"); }

std::string textIn(const Json& body, const char* key) {
  auto it = body.find(key);
  if (it == body.end() || it->is_null()) return {};
  return it->is_string() ? it->get<std::string>() : it->dump();
}

int64_t integerIn(const Json& body, const char* key, int64_t fallback) {
  auto it = body.find(key);
  if (it == body.end()) return fallback;
  if (it->is_number_integer()) return it->get<int64_t>();
  if (it->is_number_float()) {
    // A fraction past what a whole number holds would not convert: it is no id nor count.
    const double value = it->get<double>();
    // The bounds lie just inside the int64_t range of about 9.223e18 either way; a cast from
    // beyond it is undefined. 2.9 gives 2, and 1e300 gives the fallback.
    return value > -9.2e18 && value < 9.2e18 ? static_cast<int64_t>(value) : fallback;
  }
  if (it->is_string()) {
    const std::string digits = it->get<std::string>();
    char* end = nullptr;
    const long long value = std::strtoll(digits.c_str(), &end, 10);
    // The whole text must be digits: "12abc" stops at 'a' and falls back. An empty text also ends
    // at '\0', so it needs its own test.
    if (!digits.empty() && end && *end == '\0') return value;
  }
  return fallback;
}

std::optional<double> numberIn(const Json& body, const char* key) {
  auto it = body.find(key);
  if (it == body.end()) return std::nullopt;
  if (it->is_number()) return it->get<double>();
  if (!it->is_string()) return std::nullopt;
  const std::string digits = it->get<std::string>();
  char* end = nullptr;
  const double value = std::strtod(digits.c_str(), &end);
  if (digits.empty() || end == digits.c_str() || *end != '\0') return std::nullopt;
  return value;
}

std::string money(double value) {
  char text[48];
  std::snprintf(text, sizeof text, "%.2f", value);
  return text;
}

std::string passwordDigest(const std::string& password) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int size = 0;
  if (EVP_Digest(password.data(), password.size(), digest, &size, EVP_md5(), nullptr) != 1) return {};
  static const char kHex[] = "0123456789ABCDEF";
  std::string text;
  for (unsigned int i = 0; i < size; ++i) {
    // The high half of the byte goes first: 0x0A is written "0A".
    text += kHex[digest[i] >> 4];
    text += kHex[digest[i] & 15];
  }
  return text;
}

}  // namespace tavi::api_answer
