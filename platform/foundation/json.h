// JSON values (nlohmann::ordered_json: keys keep the order they arrived in) and readers that
// coerce the way the phone's number and string objects did, so that code written against loosely
// typed server answers reads them the same way here. Include <nlohmann/json.hpp> where values are
// built or walked.
#pragma once

#include <cstdint>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <string_view>

namespace tavi {

// Tolerant readers of one value. A missing key, a null, or a value of an unrelated type gives the
// empty result (0, 0.0, false, "", an empty array or object); they never throw.
//   integerValue / longLongValue: integers as they are; unsigned beyond the range and reals clamp
//     to the 64-bit limits (reals truncate toward zero, NaN is 0); true is 1; a text is read by its
//     longest numeric prefix: "007" is 7, "12abc" is 12, "abc" is 0.
//   doubleValue: numbers; true is 1.0; a text by its numeric prefix (" 3.5x" is 3.5).
//   boolValue: a boolean; a number is true when not 0; a text as the phone read it ("YES", "true",
//     "1" are true; "NO", "0", "" are false).
//   stringValue: the one way a screen takes the text of a field, whether the server sent it as a
//     text or a number. A text as it is; an integer exactly ("2017000001"); a real in its shortest
//     form, without a trailing ".0" (2.5, 100, 1e+100); a boolean as "1"/"0"; null, a missing key,
//     arrays and objects give "" (a container's JSON is never shown as a label's text).
//   arrayValue / dictValue: the value when it is an array / object, else a shared empty one. The
//     reference lives as long as `value` (or for the process for the empty one).
int64_t integerValue(const nlohmann::ordered_json& value);
long long longLongValue(const nlohmann::ordered_json& value);
double doubleValue(const nlohmann::ordered_json& value);
bool boolValue(const nlohmann::ordered_json& value);
std::string stringValue(const nlohmann::ordered_json& value);
const nlohmann::ordered_json& arrayValue(const nlohmann::ordered_json& value);
const nlohmann::ordered_json& dictValue(const nlohmann::ordered_json& value);

// The same readers applied to object[key]; `object` that is not an object counts as empty.
int64_t integerValue(const nlohmann::ordered_json& object, std::string_view key);
long long longLongValue(const nlohmann::ordered_json& object, std::string_view key);
double doubleValue(const nlohmann::ordered_json& object, std::string_view key);
bool boolValue(const nlohmann::ordered_json& object, std::string_view key);
std::string stringValue(const nlohmann::ordered_json& object, std::string_view key);
const nlohmann::ordered_json& arrayValue(const nlohmann::ordered_json& object, std::string_view key);
const nlohmann::ordered_json& dictValue(const nlohmann::ordered_json& object, std::string_view key);

// object[key] when `object` is an object holding the key (a null counts as present), else nullptr.
const nlohmann::ordered_json* jsonFind(const nlohmann::ordered_json& object, std::string_view key);

// Parses a whole JSON text (any value at the top, surrounding white space allowed). nullopt on a
// syntax error, trailing garbage, or nesting deeper than 512 levels; `error` (if given) says why.
[[nodiscard]] std::optional<nlohmann::ordered_json> parseJson(std::string_view text, std::string* error = nullptr);

// Compact ({"a":1,"b":[true]}) and pretty (two-space indentation) output. Non-ASCII text is written
// as UTF-8, not escaped; broken UTF-8 in a text becomes U+FFFD instead of failing.
std::string jsonString(const nlohmann::ordered_json& value);
std::string prettyJsonString(const nlohmann::ordered_json& value);

}  // namespace tavi
