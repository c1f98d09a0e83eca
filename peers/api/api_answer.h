// The answer forms every function family of the local API server shares, and the readers of a
// request's fields. Clients send a field as a JSON value or as its text ("12" for 12), so the readers
// take either. A success carries "error_no" 0 first, then "error_info", then the function's own fields
// in the order given; the client and the peers' tests read them in that order.
//
// Plain functions of their arguments: any thread may call.
#pragma once

#include <cstdint>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>

namespace tavi::api_answer {

using Json = nlohmann::ordered_json;

// The "error_info" of the functions whose successes say so in words, as the server they stand in
// for does; their callers check it.
inline constexpr char kSucceeded[] = "成功";

// A success with no fields of its own and an empty "error_info".
Json ok();
// A success carrying `fields` (an object) after "error_no" 0 and "error_info" `info`.
Json ok(const Json& fields, const std::string& info = "");
// A refusal: "error_no" `errorNo` (not 0) and the text the user is shown.
Json fail(int64_t errorNo, const std::string& info);
// The refusal of a call naming a user the server does not have: 10001 "用户不存在", as every function
// family answers it.
Json noSuchUser();
// The refusal of a call made with a sign-in that a newer sign-in of the same user replaced (on
// another phone): 20 "账号已在其他设备登录", which the client answers by signing out.
Json signedInElsewhere();
// The refusal of a call that only a signed-in user may make, made without a sign-in the server knows:
// 1006 "请先登录", which the client answers by asking the person to sign in.
Json signInFirst();

// The field as text: a string as it is, any other value as its JSON; "" when absent or null.
std::string textIn(const Json& body, const char* key);
// A whole number sent as a number (a fraction loses its part) or as a text of digits; `fallback`
// when absent or anything else.
int64_t integerIn(const Json& body, const char* key, int64_t fallback);
// A number sent as a number or as its whole text; nothing when absent or not a number.
std::optional<double> numberIn(const Json& body, const char* key);

// An amount of money as the wire writes it: two decimals ("12.50").
std::string money(double value);

// The MD5 digest of a password in 32 upper-case hex digits, the form the client sends digests in.
std::string passwordDigest(const std::string& password);

}  // namespace tavi::api_answer
