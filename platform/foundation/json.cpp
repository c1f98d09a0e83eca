/*
 * Reads loosely typed JSON values as plain C++ types, and parses and prints JSON text. Each reader
 * switches on the stored type and falls back to an empty result. The keyed readers look the key up
 * through member(), which turns a missing key into a shared null, and pass the result to the
 * reader of one value. Parsing reports errors as nullopt with an optional message, so the
 * library's exceptions for bad text stay inside.
 */
#include "platform/foundation/json.h"

#include <cmath>
#include <limits>
#include <nlohmann/json.hpp>

#include "platform/foundation/text.h"

namespace tavi {
namespace {

using Json = nlohmann::ordered_json;

// The outermost container is reported at depth 0, so 512 nested levels pass and the start of the
// 513th is refused.
constexpr int kMaxDepth = 512;

// Converting a double outside the target range to an integer is undefined, so the limits are
// tested before the cast. The literal is 2^63, as INT64_MAX itself has no exact double; hence >=
// and not >. NaN fails both comparisons and needs its own test first.
int64_t clampToInteger(double real) {
  if (std::isnan(real)) return 0;
  if (real >= 9.2233720368547758e18) return std::numeric_limits<int64_t>::max();
  if (real <= -9.2233720368547758e18) return std::numeric_limits<int64_t>::min();
  return static_cast<int64_t>(real);
}

// Allocated once and never freed, so references handed out stay valid even during static
// destruction.
const Json& emptyArray() {
  static const Json* empty = new Json(Json::array());
  return *empty;
}

const Json& emptyObject() {
  static const Json* empty = new Json(Json::object());
  return *empty;
}

const Json& nullJson() {
  static const Json* null = new Json(nullptr);
  return *null;
}

// Makes a missing key and an explicit null look alike to the readers; jsonFind still tells them
// apart.
const Json& member(const Json& object, std::string_view key) {
  const Json* found = jsonFind(object, key);
  return found ? *found : nullJson();
}

}  // namespace

int64_t integerValue(const Json& value) {
  switch (value.type()) {
    case Json::value_t::number_integer:
      return value.get<int64_t>();
    case Json::value_t::number_unsigned: {
      uint64_t unsignedValue = value.get<uint64_t>();
      // Compared while still unsigned: 18446744073709551615 cast directly would become -1 instead
      // of the upper limit.
      if (unsignedValue > static_cast<uint64_t>(std::numeric_limits<int64_t>::max())) {
        return std::numeric_limits<int64_t>::max();
      }
      return static_cast<int64_t>(unsignedValue);
    }
    case Json::value_t::number_float:
      return clampToInteger(value.get<double>());
    case Json::value_t::boolean:
      return value.get<bool>() ? 1 : 0;
    case Json::value_t::string:
      return integerValueOf(value.get_ref<const std::string&>());
    default:
      return 0;
  }
}

// A separate name because int64_t is plain long on some platforms, which makes long long a
// distinct type.
long long longLongValue(const Json& value) { return static_cast<long long>(integerValue(value)); }

double doubleValue(const Json& value) {
  switch (value.type()) {
    case Json::value_t::number_integer:
    case Json::value_t::number_unsigned:
    case Json::value_t::number_float:
      // Integers beyond 2^53 may be rounded here, as a double cannot hold each of them.
      return value.get<double>();
    case Json::value_t::boolean:
      return value.get<bool>() ? 1.0 : 0.0;
    case Json::value_t::string:
      return doubleValueOf(value.get_ref<const std::string&>());
    default:
      return 0.0;
  }
}

bool boolValue(const Json& value) {
  switch (value.type()) {
    case Json::value_t::boolean:
      return value.get<bool>();
    case Json::value_t::number_integer:
      return value.get<int64_t>() != 0;
    case Json::value_t::number_unsigned:
      return value.get<uint64_t>() != 0;
    case Json::value_t::number_float:
      return value.get<double>() != 0.0;
    case Json::value_t::string:
      return boolValueOf(value.get_ref<const std::string&>());
    default:
      return false;
  }
}

// The two integer kinds are printed apart, so values above INT64_MAX keep their digits and do not
// turn negative.
std::string stringValue(const Json& value) {
  switch (value.type()) {
    case Json::value_t::string:
      return value.get<std::string>();
    case Json::value_t::number_integer:
      return std::to_string(value.get<int64_t>());
    case Json::value_t::number_unsigned:
      return std::to_string(value.get<uint64_t>());
    case Json::value_t::number_float:
      // std::to_string would print 100.0 as "100.000000", where the tests expect "100".
      return format("%@", value.get<double>());
    case Json::value_t::boolean:
      return value.get<bool>() ? "1" : "0";
    default:
      return "";
  }
}

// Returns a reference to the argument itself, so passing a temporary leaves the result dangling
// once the full expression ends.
const Json& arrayValue(const Json& value) { return value.is_array() ? value : emptyArray(); }

const Json& dictValue(const Json& value) { return value.is_object() ? value : emptyObject(); }

int64_t integerValue(const Json& object, std::string_view key) { return integerValue(member(object, key)); }
long long longLongValue(const Json& object, std::string_view key) { return longLongValue(member(object, key)); }
double doubleValue(const Json& object, std::string_view key) { return doubleValue(member(object, key)); }
bool boolValue(const Json& object, std::string_view key) { return boolValue(member(object, key)); }
std::string stringValue(const Json& object, std::string_view key) { return stringValue(member(object, key)); }
const Json& arrayValue(const Json& object, std::string_view key) { return arrayValue(member(object, key)); }
const Json& dictValue(const Json& object, std::string_view key) { return dictValue(member(object, key)); }

// The pointer leads into `object` and holds until the object is changed or destroyed; an ordered
// object keeps its members in a vector, so adding a key can move them.
const Json* jsonFind(const Json& object, std::string_view key) {
  if (!object.is_object()) return nullptr;
  auto found = object.find(key);
  return found == object.end() ? nullptr : &*found;
}

std::optional<Json> parseJson(std::string_view text, std::string* error) {
  bool tooDeep = false;
  // Parsing builds iteratively, but printing and the callers' walks recurse: refuse a nesting that
  // could exhaust the stack.
  Json::parser_callback_t limitDepth = [&tooDeep](int depth, nlohmann::json::parse_event_t event, Json&) {
    // Checked for starts of containers alone, as scalars add no level.
    if (depth >= kMaxDepth &&
        (event == nlohmann::json::parse_event_t::object_start || event == nlohmann::json::parse_event_t::array_start)) {
      tooDeep = true;
    }
    // Returning false makes the parser drop the element but not stop reading. The flag stays set,
    // so what follows is dropped too.
    return !tooDeep;
  };
  try {
    Json value = Json::parse(text.begin(), text.end(), limitDepth, /*allow_exceptions=*/true);
    // Must come before the value is returned: after a refusal the parse can still end normally,
    // with parts of the document missing.
    if (tooDeep) {
      if (error) *error = "nesting deeper than " + std::to_string(kMaxDepth) + " levels";
      return std::nullopt;
    }
    return value;
  } catch (const Json::exception& e) {
    if (error) *error = e.what();
    return std::nullopt;
  }
}

// The replace handler is needed because dump's default throws on invalid UTF-8. An indent of -1
// puts everything on one line.
std::string jsonString(const Json& value) { return value.dump(-1, ' ', false, Json::error_handler_t::replace); }

std::string prettyJsonString(const Json& value) { return value.dump(2, ' ', false, Json::error_handler_t::replace); }

}  // namespace tavi
