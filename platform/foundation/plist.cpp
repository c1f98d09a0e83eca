#include "platform/foundation/plist.h"

#include <libxml/parser.h>
#include <libxml/tree.h>
#include <openssl/evp.h>

#include <charconv>
#include <cmath>
#include <cstring>
#include <ctime>
#include <limits>
#include <mutex>
#include <nlohmann/json.hpp>

#include "platform/foundation/xml_errors.h"

namespace tavi {

// ---------------------------------------------------------------------------------------------
// PlistDictionary

PlistDictionary::PlistDictionary() = default;
PlistDictionary::PlistDictionary(std::initializer_list<Entry> entries) {
  for (const Entry& entry : entries) set(entry.first, entry.second);
}
PlistDictionary::PlistDictionary(const PlistDictionary&) = default;
PlistDictionary::PlistDictionary(PlistDictionary&&) noexcept = default;
PlistDictionary& PlistDictionary::operator=(const PlistDictionary&) = default;
PlistDictionary& PlistDictionary::operator=(PlistDictionary&&) noexcept = default;
PlistDictionary::~PlistDictionary() = default;

size_t PlistDictionary::size() const { return entries_.size(); }
bool PlistDictionary::empty() const { return entries_.empty(); }

const PlistValue* PlistDictionary::find(std::string_view key) const {
  auto it = index_.find(std::string(key));
  return it == index_.end() ? nullptr : &entries_[it->second].second;
}

PlistValue* PlistDictionary::find(std::string_view key) {
  auto it = index_.find(std::string(key));
  return it == index_.end() ? nullptr : &entries_[it->second].second;
}

void PlistDictionary::set(std::string key, PlistValue value) {
  auto it = index_.find(key);
  if (it != index_.end()) {
    entries_[it->second].second = std::move(value);
    return;
  }
  index_.emplace(key, entries_.size());
  entries_.emplace_back(std::move(key), std::move(value));
}

bool PlistDictionary::remove(std::string_view key) {
  auto it = index_.find(std::string(key));
  if (it == index_.end()) return false;
  entries_.erase(entries_.begin() + static_cast<std::ptrdiff_t>(it->second));
  reindex();
  return true;
}

void PlistDictionary::clear() {
  entries_.clear();
  index_.clear();
}

bool PlistDictionary::operator==(const PlistDictionary& other) const { return entries_ == other.entries_; }

void PlistDictionary::reindex() {
  index_.clear();
  for (size_t i = 0; i < entries_.size(); ++i) index_[entries_[i].first] = i;
}

// ---------------------------------------------------------------------------------------------
// PlistValue

namespace {

const std::string& emptyString() {
  static const std::string* empty = new std::string;
  return *empty;
}

}  // namespace

const std::string& PlistValue::asString() const {
  if (const auto* value = std::get_if<std::string>(&value_)) return *value;
  return emptyString();
}

int64_t PlistValue::asInteger() const {
  switch (type()) {
    case Type::Integer:
      return std::get<int64_t>(value_);
    case Type::Real: {
      double real = std::get<double>(value_);
      if (std::isnan(real)) return 0;
      if (real >= 9.2233720368547758e18) return std::numeric_limits<int64_t>::max();
      if (real <= -9.2233720368547758e18) return std::numeric_limits<int64_t>::min();
      return static_cast<int64_t>(real);
    }
    case Type::Boolean:
      return std::get<bool>(value_) ? 1 : 0;
    default:
      return 0;
  }
}

double PlistValue::asDouble() const {
  switch (type()) {
    case Type::Integer:
      return static_cast<double>(std::get<int64_t>(value_));
    case Type::Real:
      return std::get<double>(value_);
    case Type::Boolean:
      return std::get<bool>(value_) ? 1.0 : 0.0;
    default:
      return 0.0;
  }
}

bool PlistValue::asBool() const {
  if (const auto* value = std::get_if<bool>(&value_)) return *value;
  return false;
}

double PlistValue::asDate() const {
  if (const auto* value = std::get_if<PlistDate>(&value_)) return value->seconds;
  return 0.0;
}

const std::string& PlistValue::asData() const {
  if (const auto* value = std::get_if<PlistData>(&value_)) return value->bytes;
  return emptyString();
}

const PlistArray& PlistValue::asArray() const {
  static const PlistArray* empty = new PlistArray;
  if (const auto* value = std::get_if<PlistArray>(&value_)) return *value;
  return *empty;
}

const PlistDictionary& PlistValue::asDictionary() const {
  static const PlistDictionary* empty = new PlistDictionary;
  if (const auto* value = std::get_if<PlistDictionary>(&value_)) return *value;
  return *empty;
}

PlistDictionary* PlistValue::mutableDictionary() { return std::get_if<PlistDictionary>(&value_); }

const PlistValue* PlistValue::find(std::string_view key) const {
  if (const auto* dictionary = std::get_if<PlistDictionary>(&value_)) return dictionary->find(key);
  return nullptr;
}

bool PlistValue::toJson(nlohmann::ordered_json* out) const {
  switch (type()) {
    case Type::String:
      *out = asString();
      return true;
    case Type::Integer:
      *out = std::get<int64_t>(value_);
      return true;
    case Type::Real:
      *out = std::get<double>(value_);
      return true;
    case Type::Boolean:
      *out = std::get<bool>(value_);
      return true;
    case Type::Date:
    case Type::Data:
      return false;
    case Type::Array: {
      nlohmann::ordered_json array = nlohmann::ordered_json::array();
      for (const PlistValue& item : asArray()) {
        nlohmann::ordered_json converted;
        if (!item.toJson(&converted)) return false;
        array.push_back(std::move(converted));
      }
      *out = std::move(array);
      return true;
    }
    case Type::Dictionary: {
      nlohmann::ordered_json object = nlohmann::ordered_json::object();
      for (const auto& [key, item] : asDictionary()) {
        nlohmann::ordered_json converted;
        if (!item.toJson(&converted)) return false;
        object[key] = std::move(converted);
      }
      *out = std::move(object);
      return true;
    }
  }
  return false;
}

std::optional<PlistValue> PlistValue::fromJson(const nlohmann::ordered_json& json) {
  using Json = nlohmann::ordered_json;
  switch (json.type()) {
    case Json::value_t::string:
      return PlistValue(json.get_ref<const std::string&>());
    case Json::value_t::boolean:
      return PlistValue(json.get<bool>());
    case Json::value_t::number_integer:
      return PlistValue(static_cast<long long>(json.get<int64_t>()));
    case Json::value_t::number_unsigned: {
      uint64_t value = json.get<uint64_t>();
      if (value > static_cast<uint64_t>(std::numeric_limits<int64_t>::max())) return std::nullopt;
      return PlistValue(static_cast<long long>(value));
    }
    case Json::value_t::number_float:
      return PlistValue(json.get<double>());
    case Json::value_t::array: {
      PlistArray array;
      array.reserve(json.size());
      for (const Json& item : json) {
        auto converted = fromJson(item);
        if (!converted) return std::nullopt;
        array.push_back(std::move(*converted));
      }
      return PlistValue(std::move(array));
    }
    case Json::value_t::object: {
      PlistDictionary dictionary;
      for (auto it = json.begin(); it != json.end(); ++it) {
        auto converted = fromJson(it.value());
        if (!converted) return std::nullopt;
        dictionary.set(it.key(), std::move(*converted));
      }
      return PlistValue(std::move(dictionary));
    }
    default:  // null, binary, discarded
      return std::nullopt;
  }
}

// ---------------------------------------------------------------------------------------------
// XML form

namespace {

constexpr std::string_view kHeader =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" \"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
    "<plist version=\"1.0\">\n";

bool isXmlChar(uint32_t c) {
  return c == 0x9 || c == 0xA || c == 0xD || (c >= 0x20 && c <= 0xD7FF) || (c >= 0xE000 && c <= 0xFFFD) ||
         (c >= 0x10000 && c <= 0x10FFFF);
}

// Decodes one UTF-8 sequence at text[i]; returns its length, or 0 when it is malformed.
size_t decodeUtf8(std::string_view text, size_t i, uint32_t* codePoint) {
  unsigned char lead = static_cast<unsigned char>(text[i]);
  size_t length;
  uint32_t value;
  if (lead < 0x80) {
    *codePoint = lead;
    return 1;
  } else if ((lead & 0xE0) == 0xC0) {
    length = 2;
    value = lead & 0x1F;
  } else if ((lead & 0xF0) == 0xE0) {
    length = 3;
    value = lead & 0x0F;
  } else if ((lead & 0xF8) == 0xF0) {
    length = 4;
    value = lead & 0x07;
  } else {
    return 0;
  }
  if (i + length > text.size()) return 0;
  for (size_t k = 1; k < length; ++k) {
    unsigned char next = static_cast<unsigned char>(text[i + k]);
    if ((next & 0xC0) != 0x80) return 0;
    value = (value << 6) | (next & 0x3F);
  }
  static constexpr uint32_t kMinimum[] = {0, 0, 0x80, 0x800, 0x10000};
  if (value < kMinimum[length] || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return 0;
  *codePoint = value;
  return length;
}

void appendEscaped(std::string& out, std::string_view text) {
  for (size_t i = 0; i < text.size();) {
    uint32_t c = 0;
    size_t length = decodeUtf8(text, i, &c);
    if (length == 0 || !isXmlChar(c)) {
      out += "\xEF\xBF\xBD";
      i += length == 0 ? 1 : length;
      continue;
    }
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      // A raw carriage return would come back as a line feed.
      case '\r': out += "&#13;"; break;
      default: out.append(text.substr(i, length));
    }
    i += length;
  }
}

std::string base64Encode(std::string_view bytes) {
  std::string out(4 * ((bytes.size() + 2) / 3), '\0');
  int written = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<int>(bytes.size()));
  out.resize(written < 0 ? 0 : static_cast<size_t>(written));
  return out;
}

std::optional<std::string> base64Decode(std::string_view text) {
  std::string compact;
  compact.reserve(text.size());
  for (char c : text) {
    if (c != ' ' && c != '\t' && c != '\n' && c != '\r') compact += c;
  }
  if (compact.size() % 4 != 0) return std::nullopt;
  if (compact.empty()) return std::string();
  std::string out(compact.size() / 4 * 3, '\0');
  int written = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                reinterpret_cast<const unsigned char*>(compact.data()), static_cast<int>(compact.size()));
  if (written < 0) return std::nullopt;
  size_t padding = 0;
  if (compact.back() == '=') ++padding;
  if (compact.size() >= 2 && compact[compact.size() - 2] == '=') ++padding;
  out.resize(static_cast<size_t>(written) - padding);
  return out;
}

// The XML form carries years 0000 to 9999 in whole seconds; the reader takes exactly that form.
constexpr double kFirstDate = -62167219200.0;  // 0000-01-01T00:00:00Z
constexpr double kLastDate = 253402300799.0;   // 9999-12-31T23:59:59Z

std::string formatDate(double seconds) {
  time_t whole = static_cast<time_t>(std::floor(seconds));
  struct tm parts;
  gmtime_r(&whole, &parts);
  char buffer[96];
  std::snprintf(buffer, sizeof buffer, "%04d-%02d-%02dT%02d:%02d:%02dZ", parts.tm_year + 1900, parts.tm_mon + 1,
                parts.tm_mday, parts.tm_hour, parts.tm_min, parts.tm_sec);
  return buffer;
}

// `digits` decimal digits at `at`, nothing else; -1 otherwise.
int fixedNumber(std::string_view text, size_t at, size_t digits) {
  if (at + digits > text.size()) return -1;
  int value = 0;
  for (size_t i = at; i < at + digits; ++i) {
    if (text[i] < '0' || text[i] > '9') return -1;
    value = value * 10 + (text[i] - '0');
  }
  return value;
}

int daysInMonth(int year, int month) {
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  return month == 2 && leap ? 29 : kDays[month - 1];
}

// "YYYY-MM-DDTHH:MM:SSZ" and nothing else: what formatDate writes.
std::optional<double> parseDate(std::string_view text) {
  if (text.size() != 20 || text[4] != '-' || text[7] != '-' || text[10] != 'T' || text[13] != ':' ||
      text[16] != ':' || text[19] != 'Z') {
    return std::nullopt;
  }
  int year = fixedNumber(text, 0, 4), month = fixedNumber(text, 5, 2), day = fixedNumber(text, 8, 2);
  int hour = fixedNumber(text, 11, 2), minute = fixedNumber(text, 14, 2), second = fixedNumber(text, 17, 2);
  if (year < 0 || month < 1 || month > 12 || day < 1 || day > daysInMonth(year, month) || hour < 0 || hour > 23 ||
      minute < 0 || minute > 59 || second < 0 || second > 59) {
    return std::nullopt;
  }
  struct tm parts = {};
  parts.tm_year = year - 1900;
  parts.tm_mon = month - 1;
  parts.tm_mday = day;
  parts.tm_hour = hour;
  parts.tm_min = minute;
  parts.tm_sec = second;
  return static_cast<double>(timegm(&parts));
}

std::string formatReal(double value) {
  if (std::isnan(value)) return "nan";
  if (std::isinf(value)) return value > 0 ? "+infinity" : "-infinity";
  char buffer[64];
  auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
  return std::string(buffer, result.ptr);
}

std::string_view trimmed(std::string_view text) {
  const char* spaces = " \t\r\n";
  size_t first = text.find_first_not_of(spaces);
  if (first == std::string_view::npos) return {};
  size_t last = text.find_last_not_of(spaces);
  return text.substr(first, last - first + 1);
}

std::optional<double> parseReal(std::string_view text) {
  text = trimmed(text);
  std::string lower;
  for (char c : text) lower += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (lower == "nan") return std::numeric_limits<double>::quiet_NaN();
  if (lower == "+infinity" || lower == "infinity" || lower == "inf" || lower == "+inf") {
    return std::numeric_limits<double>::infinity();
  }
  if (lower == "-infinity" || lower == "-inf") return -std::numeric_limits<double>::infinity();
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  double value = 0;
  auto result = std::from_chars(text.data(), text.data() + text.size(), value);
  if (result.ec != std::errc() || result.ptr != text.data() + text.size() || text.empty()) return std::nullopt;
  return value;
}

std::optional<int64_t> parseInteger(std::string_view text) {
  text = trimmed(text);
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  int64_t value = 0;
  auto result = std::from_chars(text.data(), text.data() + text.size(), value);
  if (result.ec != std::errc() || result.ptr != text.data() + text.size() || text.empty()) return std::nullopt;
  return value;
}

void writeValue(std::string& out, const PlistValue& value, int depth) {
  std::string indent(static_cast<size_t>(depth), '\t');
  out += indent;
  switch (value.type()) {
    case PlistValue::Type::String:
      out += "<string>";
      appendEscaped(out, value.asString());
      out += "</string>\n";
      break;
    case PlistValue::Type::Integer:
      out += "<integer>" + std::to_string(value.asInteger()) + "</integer>\n";
      break;
    case PlistValue::Type::Real:
      out += "<real>" + formatReal(value.asDouble()) + "</real>\n";
      break;
    case PlistValue::Type::Boolean:
      out += value.asBool() ? "<true/>\n" : "<false/>\n";
      break;
    case PlistValue::Type::Date:
      out += "<date>" + formatDate(value.asDate()) + "</date>\n";
      break;
    case PlistValue::Type::Data:
      out += "<data>" + base64Encode(value.asData()) + "</data>\n";
      break;
    case PlistValue::Type::Array:
      if (value.asArray().empty()) {
        out += "<array/>\n";
        break;
      }
      out += "<array>\n";
      for (const PlistValue& item : value.asArray()) writeValue(out, item, depth + 1);
      out += indent + "</array>\n";
      break;
    case PlistValue::Type::Dictionary:
      if (value.asDictionary().empty()) {
        out += "<dict/>\n";
        break;
      }
      out += "<dict>\n";
      for (const auto& [key, item] : value.asDictionary()) {
        out += indent + "\t<key>";
        appendEscaped(out, key);
        out += "</key>\n";
        writeValue(out, item, depth + 1);
      }
      out += indent + "</dict>\n";
      break;
  }
}

bool isElement(const xmlNode* node) { return node->type == XML_ELEMENT_NODE; }

std::string_view nameOf(const xmlNode* node) { return reinterpret_cast<const char*>(node->name); }

// Only text and CDATA children: an entity reference is left out rather than expanded.
std::string textOf(const xmlNode* node) {
  std::string text;
  for (const xmlNode* child = node->children; child; child = child->next) {
    if ((child->type == XML_TEXT_NODE || child->type == XML_CDATA_SECTION_NODE) && child->content) {
      text += reinterpret_cast<const char*>(child->content);
    }
  }
  return text;
}

const xmlNode* nextElement(const xmlNode* node) {
  while (node && !isElement(node)) node = node->next;
  return node;
}

// With `dropped` set, a child value that cannot be read is left out of its array or dictionary and
// counted, so one damaged value does not cost its neighbours.
std::optional<PlistValue> readValue(const xmlNode* node, std::string* error, size_t* dropped) {
  auto fail = [&](const std::string& why) -> std::optional<PlistValue> {
    if (error) *error = why + " (line " + std::to_string(node->line) + ")";
    return std::nullopt;
  };
  std::string_view name = nameOf(node);
  if (name == "string") return PlistValue(textOf(node));
  if (name == "integer") {
    auto value = parseInteger(textOf(node));
    if (!value) return fail("bad integer");
    return PlistValue(static_cast<long long>(*value));
  }
  if (name == "real") {
    auto value = parseReal(textOf(node));
    if (!value) return fail("bad real");
    return PlistValue(*value);
  }
  if (name == "true") return PlistValue(true);
  if (name == "false") return PlistValue(false);
  if (name == "date") {
    auto value = parseDate(trimmed(textOf(node)));
    if (!value) return fail("bad date");
    return PlistValue::date(*value);
  }
  if (name == "data") {
    auto value = base64Decode(textOf(node));
    if (!value) return fail("bad data");
    return PlistValue::data(std::move(*value));
  }
  if (name == "array") {
    PlistArray array;
    for (const xmlNode* child = nextElement(node->children); child; child = nextElement(child->next)) {
      auto item = readValue(child, error, dropped);
      if (!item && dropped) {
        ++*dropped;
        continue;
      }
      if (!item) return std::nullopt;
      array.push_back(std::move(*item));
    }
    return PlistValue(std::move(array));
  }
  if (name == "dict") {
    PlistDictionary dictionary;
    for (const xmlNode* child = nextElement(node->children); child; child = nextElement(child->next)) {
      if (nameOf(child) != "key") {
        node = child;
        return fail("expected <key> in <dict>");
      }
      const xmlNode* valueNode = nextElement(child->next);
      if (!valueNode) {
        node = child;
        return fail("<key> without a value");
      }
      auto item = readValue(valueNode, error, dropped);
      if (item) {
        dictionary.set(textOf(child), std::move(*item));
      } else if (dropped) {
        ++*dropped;
      } else {
        return std::nullopt;
      }
      child = valueNode;
    }
    return PlistValue(std::move(dictionary));
  }
  return fail("unknown element <" + std::string(name) + ">");
}

}  // namespace

std::optional<PlistValue> parsePlist(std::string_view xml, std::string* error, size_t* dropped) {
  quietXmlErrors();
  if (xml.size() > static_cast<size_t>(std::numeric_limits<int>::max())) {
    if (error) *error = "too large";
    return std::nullopt;
  }
  xmlParserCtxtPtr context = xmlNewParserCtxt();
  if (!context) {
    if (error) *error = "out of memory";
    return std::nullopt;
  }
  // No XML_PARSE_NOENT and no XML_PARSE_DTDLOAD: entities stay unexpanded and no DTD is fetched.
  xmlDocPtr document = xmlCtxtReadMemory(context, xml.data(), static_cast<int>(xml.size()), "plist", nullptr,
                                         XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING);
  if (!document) {
    if (error) {
      // libxml2's own message quotes the text around the fault, which may be a secret.
      *error = "not well-formed XML (error " + std::to_string(context->lastError.code) + ", line " +
               std::to_string(context->lastError.line) + ")";
    }
    xmlFreeParserCtxt(context);
    return std::nullopt;
  }
  std::optional<PlistValue> result;
  const xmlNode* root = xmlDocGetRootElement(document);
  if (root && nameOf(root) == "plist") {
    const xmlNode* value = nextElement(root->children);
    if (!value) {
      if (error) *error = "empty <plist>";
    } else if (nextElement(value->next)) {
      if (error) *error = "more than one value in <plist>";
    } else {
      result = readValue(value, error, dropped);
    }
  } else if (root) {
    result = readValue(root, error, dropped);
  }
  xmlFreeDoc(document);
  xmlFreeParserCtxt(context);
  return result;
}

std::optional<PlistValue> readPlistFile(const std::string& path, std::string* error, size_t* dropped) {
  auto content = readFile(path);
  if (!content) {
    if (error) *error = "cannot read " + path;
    return std::nullopt;
  }
  return parsePlist(*content, error, dropped);
}

bool isPlistDateWritable(double secondsSince1970) {
  // Also false for NaN and the infinities, which no calendar date stands for.
  return secondsSince1970 >= kFirstDate && secondsSince1970 < kLastDate + 1;
}

bool isPlistWritable(const PlistValue& value) {
  switch (value.type()) {
    case PlistValue::Type::Date:
      return isPlistDateWritable(value.asDate());
    case PlistValue::Type::Array:
      for (const PlistValue& item : value.asArray()) {
        if (!isPlistWritable(item)) return false;
      }
      return true;
    case PlistValue::Type::Dictionary:
      for (const auto& entry : value.asDictionary()) {
        if (!isPlistWritable(entry.second)) return false;
      }
      return true;
    default:
      return true;
  }
}

std::optional<std::string> serializePlist(const PlistValue& value) {
  if (!isPlistWritable(value)) return std::nullopt;
  std::string out(kHeader);
  writeValue(out, value, 0);
  out += "</plist>\n";
  return out;
}

bool writePlistFile(const std::string& path, const PlistValue& value, const AtomicWriteOptions& options) {
  auto text = serializePlist(value);
  return text && writeFileAtomically(path, *text, options);
}

}  // namespace tavi
