// Property lists: the value tree that the defaults, the secret store, Info.plist and the cached
// files hold, and its XML form. The XML reader never touches the network, never loads a DTD and
// never expands entities, so a file can be read whatever its origin.
#pragma once

#include <cstdint>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <variant>
#include <vector>

#include "platform/foundation/files.h"

namespace tavi {

class PlistValue;

// A dictionary that keeps its keys in insertion order (replacing a key keeps its place). A value.
class PlistDictionary {
 public:
  using Entry = std::pair<std::string, PlistValue>;

  PlistDictionary();
  PlistDictionary(std::initializer_list<Entry> entries);
  PlistDictionary(const PlistDictionary&);
  PlistDictionary(PlistDictionary&&) noexcept;
  PlistDictionary& operator=(const PlistDictionary&);
  PlistDictionary& operator=(PlistDictionary&&) noexcept;
  ~PlistDictionary();

  // Out of line: PlistValue is still incomplete here.
  size_t size() const;
  bool empty() const;
  bool contains(std::string_view key) const { return find(key) != nullptr; }
  // The value under `key`, or nullptr. The pointer lives until the dictionary is next changed.
  const PlistValue* find(std::string_view key) const;
  PlistValue* find(std::string_view key);
  void set(std::string key, PlistValue value);
  // True when the key was there.
  bool remove(std::string_view key);
  void clear();

  const std::vector<Entry>& entries() const { return entries_; }
  std::vector<Entry>::const_iterator begin() const { return entries_.begin(); }
  std::vector<Entry>::const_iterator end() const { return entries_.end(); }

  // Same keys in the same order with equal values.
  bool operator==(const PlistDictionary& other) const;

 private:
  void reindex();
  std::vector<Entry> entries_;
  std::unordered_map<std::string, size_t> index_;
};

using PlistArray = std::vector<PlistValue>;

// Seconds since 1970-01-01 UTC. The XML form keeps whole seconds only.
struct PlistDate {
  double seconds = 0;
  bool operator==(const PlistDate&) const = default;
};

// Raw bytes (Base64 in the XML form).
struct PlistData {
  std::string bytes;
  bool operator==(const PlistData&) const = default;
};

// One property-list value. A value type: copies are deep.
class PlistValue {
 public:
  enum class Type { String, Integer, Real, Boolean, Date, Data, Array, Dictionary };

  PlistValue() : value_(std::string()) {}  // the empty string
  PlistValue(std::string value) : value_(std::move(value)) {}
  PlistValue(std::string_view value) : value_(std::string(value)) {}
  PlistValue(const char* value) : value_(std::string(value ? value : "")) {}
  PlistValue(int value) : value_(int64_t{value}) {}
  PlistValue(long value) : value_(int64_t{value}) {}
  PlistValue(long long value) : value_(int64_t{value}) {}
  PlistValue(unsigned value) : value_(int64_t{value}) {}
  // Values beyond the signed 64-bit range wrap; property lists carry signed integers.
  PlistValue(unsigned long value) : value_(static_cast<int64_t>(value)) {}
  PlistValue(unsigned long long value) : value_(static_cast<int64_t>(value)) {}
  PlistValue(double value) : value_(value) {}
  PlistValue(bool value) : value_(value) {}
  PlistValue(PlistDate value) : value_(value) {}
  PlistValue(PlistData value) : value_(std::move(value)) {}
  PlistValue(PlistArray value) : value_(std::move(value)) {}
  PlistValue(PlistDictionary value) : value_(std::move(value)) {}

  static PlistValue date(double secondsSince1970) { return PlistValue(PlistDate{secondsSince1970}); }
  static PlistValue data(std::string bytes) { return PlistValue(PlistData{std::move(bytes)}); }
  static PlistValue array() { return PlistValue(PlistArray{}); }
  static PlistValue dictionary() { return PlistValue(PlistDictionary{}); }

  Type type() const { return static_cast<Type>(value_.index()); }
  bool isString() const { return type() == Type::String; }
  bool isInteger() const { return type() == Type::Integer; }
  bool isReal() const { return type() == Type::Real; }
  bool isNumber() const { return isInteger() || isReal(); }
  bool isBool() const { return type() == Type::Boolean; }
  bool isDate() const { return type() == Type::Date; }
  bool isData() const { return type() == Type::Data; }
  bool isArray() const { return type() == Type::Array; }
  bool isDictionary() const { return type() == Type::Dictionary; }

  // Strict readers: the value when it has that type, else the empty value (""/0/false/empty).
  // asInteger() also truncates a real and gives 0/1 for a boolean; asDouble() takes an integer.
  const std::string& asString() const;
  int64_t asInteger() const;
  double asDouble() const;
  bool asBool() const;
  double asDate() const;
  const std::string& asData() const;
  const PlistArray& asArray() const;
  const PlistDictionary& asDictionary() const;
  // Mutable access; nullptr when the value has another type.
  PlistDictionary* mutableDictionary();

  // Shortcut for a dictionary entry; nullptr when this is not a dictionary or the key is missing.
  const PlistValue* find(std::string_view key) const;

  bool operator==(const PlistValue& other) const { return value_ == other.value_; }

  // JSON has no date or data and property lists have no null: these convert only when nothing is
  // lost. toJson fails (false, `out` unspecified) on a date or data anywhere in the tree; fromJson
  // fails (nullopt) on a null or an unsigned number beyond the signed 64-bit range.
  [[nodiscard]] bool toJson(nlohmann::ordered_json* out) const;
  [[nodiscard]] static std::optional<PlistValue> fromJson(const nlohmann::ordered_json& json);

 private:
  std::variant<std::string, int64_t, double, bool, PlistDate, PlistData, PlistArray, PlistDictionary> value_;
};

// Reads the XML form. nullopt on anything that is not a well-formed property list; `error` (if
// given) then says why, without quoting the input. Entity references are not expanded (their text
// is dropped). Dates read only in the form serializePlist writes. With `dropped` given, a value
// inside an array or dictionary that cannot be read is left out and counted instead of failing
// the whole list (the XML itself must still be well-formed).
[[nodiscard]] std::optional<PlistValue> parsePlist(std::string_view xml, std::string* error = nullptr,
                                                   size_t* dropped = nullptr);
[[nodiscard]] std::optional<PlistValue> readPlistFile(const std::string& path, std::string* error = nullptr,
                                                      size_t* dropped = nullptr);

// Dates the XML form can carry: years 0000 to 9999 (whole seconds are kept). False for NaN and the
// infinities.
bool isPlistDateWritable(double secondsSince1970);
// True when every date in the tree is writable.
bool isPlistWritable(const PlistValue& value);

// The standard XML form (declaration, DOCTYPE, plist version 1.0, tab indentation), readable by
// other property-list tools. Text that XML cannot carry (control characters, broken UTF-8) is
// written as U+FFFD so that the file always reads back. nullopt when the tree holds a date the form
// cannot carry (see isPlistDateWritable): nothing is written that would not read back.
[[nodiscard]] std::optional<std::string> serializePlist(const PlistValue& value);
// serializePlist written with writeFileAtomically; false (the file untouched) when it cannot be.
[[nodiscard]] bool writePlistFile(const std::string& path, const PlistValue& value,
                                  const AtomicWriteOptions& options = {});

}  // namespace tavi
