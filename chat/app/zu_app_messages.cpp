/*
 * Turns chat message objects into flat JSON payloads and back, and builds two of the kinds
 * straight from JSON records. Each message's encode and decodeWithData pass a table of JSON keys
 * and member pointers to encodeFields and decodeFields, which do the work for all the kinds.
 * Sending writes the text directly into a string; receiving collects the top-level values with a
 * SAX reader and then hands them to the members. The state that links both directions is
 * numericKeys_: it remembers which fields arrived as JSON numbers, so that a message passed on
 * keeps them as numbers though the members hold text.
 */
#include "chat/app/zu_app_messages.h"

#include <nlohmann/json.hpp>

#include <charconv>
#include <cmath>
#include <cstdlib>

#include "platform/foundation/clock.h"
#include "platform/foundation/json.h"

using Json = nlohmann::ordered_json;

namespace {

// A whole number or a decimal fraction as JSON writes it; nothing else.
std::optional<Json> numberOf(const std::string& text) {
  if (text.empty()) return std::nullopt;
  auto parsed = tavi::parseJson(text);
  // A text such as true or [1] may be valid JSON without being a number, so the parsed type
  // decides.
  if (!parsed || !parsed->is_number()) return std::nullopt;
  return parsed;
}

std::string textOf(const std::optional<std::string>& field) { return field.value_or(""); }

// `text` as a JSON string: quotes, backslashes and control characters escaped, UTF-8 kept, and a byte
// that starts no valid UTF-8 sequence written as U+FFFD, so the receiver can always parse it.
void appendJsonString(std::string& out, const std::string& text) {
  out.push_back('"');
  // Read as unsigned: where char is signed, bytes from 0x80 up would be negative and pass the
  // ASCII test below.
  const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
  const size_t size = text.size();
  for (size_t i = 0; i < size;) {
    const unsigned char c = bytes[i];
    if (c < 0x80) {
      if (c == '"' || c == '\\') {
        out.push_back('\\');
        out.push_back(static_cast<char>(c));
      } else if (c < 0x20) {
        static const char* kHex = "0123456789abcdef";
        out += "\\u00";
        out.push_back(kHex[c >> 4]);
        out.push_back(kHex[c & 15]);
      } else {
        out.push_back(static_cast<char>(c));
      }
      ++i;
      continue;
    }
    const size_t length = c >= 0xF0 && c <= 0xF4 ? 4 : c >= 0xE0 ? 3 : c >= 0xC2 && c <= 0xDF ? 2 : 0;
    // The length test comes first, so a sequence cut off at the end of the text is rejected before
    // the loop could read past it.
    bool valid = length != 0 && i + length <= size;
    for (size_t k = 1; valid && k < length; ++k) valid = (bytes[i + k] & 0xC0) == 0x80;
    if (valid && length == 3) {
      const unsigned c1 = bytes[i + 1];
      // E0 80 80 would spell a character that has a shorter form, and ED A0 80 would spell the
      // surrogate U+D800; UTF-8 allows neither.
      valid = !(c == 0xE0 && c1 < 0xA0) && !(c == 0xED && c1 >= 0xA0);  // overlong, surrogates
    }
    if (valid && length == 4) {
      const unsigned c1 = bytes[i + 1];
      // After F0 a second byte under 0x90 is again an overlong form; after F4 one from 0x90 up
      // would go beyond U+10FFFF, the last code point.
      valid = !(c == 0xF0 && c1 < 0x90) && !(c == 0xF4 && c1 >= 0x90);
    }
    if (valid) {
      out.append(text, i, length);
      i += length;
    } else {
      // Just one byte is given up, so the next one is judged afresh: E4 BD followed by A yields
      // two U+FFFD and then the A, which is not lost.
      out += "\xEF\xBF\xBD";
      ++i;
    }
  }
  out.push_back('"');
}

// A number as JSON writes it: integers without a fraction, others in their shortest form.
void appendJsonNumber(std::string& out, double value) {
  // JSON has no way to write infinity or NaN.
  if (!std::isfinite(value)) value = 0;
  // The shortest form of a double takes at most 24 characters, as in -1.7976931348623157e+308, so
  // it fits. Large round values may get an exponent, 1.7e+12 for instance, which is still a JSON
  // number.
  char buffer[32];
  auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, value);
  out.append(buffer, error == std::errc() ? end : buffer);
}

// The top-level values of one flat JSON object, read without building a document: texts and
// numbers by key (a number also as its decimal text); nested objects and arrays, null and booleans
// are skipped. Nothing is kept unless the whole payload is one object.
class FlatReader : public nlohmann::json_sax<nlohmann::json> {
 public:
  // numeric has a meaning just when number is true; for a text it stays 0 and decodeFields parses
  // the text itself if it needs a number.
  struct Value {
    std::string key;
    bool number = false;
    std::string text;
    double numeric = 0;
  };
  // In payload order, with repeated keys kept as separate entries.
  std::vector<Value> values;
  // Set when the outermost value is an object. A top-level array also puts its elements at depth
  // 1, so this flag is what tells the two apart.
  bool object = false;

  bool null() override { return true; }
  bool boolean(bool) override { return true; }
  // The text keeps every digit while the double may round: 9007199254740993 stays exact as text
  // but becomes 9007199254740992 as numeric. Long ids therefore survive in the text.
  bool number_integer(number_integer_t v) override { return number(std::to_string(v), static_cast<double>(v)); }
  bool number_unsigned(number_unsigned_t v) override { return number(std::to_string(v), static_cast<double>(v)); }
  // The text comes from the parsed double, not from the payload's spelling, so 12.50 is kept as
  // 12.5.
  bool number_float(number_float_t v, const string_t&) override { return number(nlohmann::json(v).dump(), v); }
  bool string(string_t& v) override {
    // Depth 1 means directly inside the outermost object; deeper texts are passed over. The true
    // returned here and in the other handlers tells the parser to go on.
    if (depth_ == 1) values.push_back({key_, false, std::move(v), 0});
    return true;
  }
  bool binary(binary_t&) override { return true; }
  bool start_object(std::size_t) override {
    if (depth_ == 0) object = true;
    ++depth_;
    return true;
  }
  bool key(string_t& v) override {
    // Nested keys are ignored, so key_ still names the current top-level member while its value is
    // read.
    if (depth_ == 1) key_ = std::move(v);
    return true;
  }
  bool end_object() override {
    --depth_;
    return true;
  }
  bool start_array(std::size_t) override {
    // Arrays count as a level too; otherwise the "a" in {"tags":["a"]} would be recorded as the
    // value of tags.
    ++depth_;
    return true;
  }
  bool end_array() override {
    --depth_;
    return true;
  }
  // Stops the parse and makes sax_parse return false. Values gathered before the error are then
  // dropped by decodeFields, which checks that result before it touches a field.
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override { return false; }

 private:
  bool number(std::string text, double value) {
    if (depth_ == 1) values.push_back({key_, true, std::move(text), value});
    return true;
  }
  int depth_ = 0;
  std::string key_;
};

}  // namespace

// Copies one member of a record into a field. A missing key, or a value that is neither text nor
// number, leaves both the field and its numeric mark as they were.
void ZUAppMessageContent::readText(const Json& record, const char* key, std::optional<std::string>& field) {
  const Json* value = tavi::jsonFind(record, key);
  if (value == nullptr) return;
  if (value->is_string()) {
    field = value->get<std::string>();
    numericKeys_.erase(key);
  } else if (value->is_number()) {
    // Some senders write prices and ids as numbers: shown as their text, sent on as numbers.
    field = tavi::stringValue(*value);
    numericKeys_.insert(key);
  }
}

// Writes the fields in table order. An entry whose value pointer is null stands for the number
// argument; an unset field is left out, while an empty one is written as "".
std::string ZUAppMessageContent::encodeFields(std::initializer_list<Field> fields, double number) const {
  std::string out = "{";
  for (const Field& field : fields) {
    if (field.value && !*field.value) continue;
    // More than the opening brace in out means a member was already written; counting table
    // entries would misplace commas when fields are skipped.
    if (out.size() > 1) out.push_back(',');
    appendJsonString(out, field.key);
    out.push_back(':');
    if (!field.value) {
      appendJsonNumber(out, number);
    } else if (numericKeys_.count(field.key) != 0 && numberOf(**field.value)) {
      out += **field.value;  // a number it came as, still a number
    } else {
      appendJsonString(out, **field.value);
    }
  }
  out.push_back('}');
  return out;
}

// Fills the fields from a payload. Missing, unparsable or non-object data changes nothing. In a
// good payload, keys that are absent or hold null leave their text fields untouched, but the
// number argument is reset to 0 first. When a key occurs twice, the later value wins for a text
// field.
void ZUAppMessageContent::decodeFields(const std::optional<std::string>& data, std::initializer_list<Field> fields,
                                       double* number) {
  if (!data) return;
  FlatReader reader;
  if (!nlohmann::json::sax_parse(*data, &reader) || !reader.object) return;
  if (number) *number = 0;
  for (auto& value : reader.values) {
    for (const Field& field : fields) {
      if (value.key != field.key) continue;
      if (!field.value) {
        // The number field: a number, or a text that is one; anything else counts as 0.
        if (!number) break;
        if (value.number) {
          *number = value.numeric;
        } else if (auto parsed = numberOf(value.text)) {
          *number = parsed->get<double>();
        }
        break;
      }
      *field.value = std::move(value.text);
      if (value.number) {
        numericKeys_.insert(field.key);
      } else {
        // Clears a mark left by an earlier payload; otherwise a code that now came as the text
        // "600000" would be sent on without its quotes.
        numericKeys_.erase(field.key);
      }
      break;
    }
  }
  if (number && !std::isfinite(*number)) *number = 0;
}

// ---- ZUStockMessage

ZC_DEFINE_CONTENT_CLASS(ZUStockMessage, "ZU:stock", kZCPersistentStoredCounted)

ZUStockMessage::ZUStockMessage(std::string stockPrice, std::string stockName, std::string stockCode,
                               std::string stockType)
    : stockPrice(std::move(stockPrice)),
      stockCode(std::move(stockCode)),
      stockName(std::move(stockName)),
      stockType(std::move(stockType)) {}

// The keys must match those in decodeWithData: a key changed on one side only would lose the field
// on a round trip. The same holds for each pair below.
std::optional<std::string> ZUStockMessage::encode() { return encodeFields({{"stock_price", &stockPrice}, {"stock_code", &stockCode}, {"stock_name", &stockName}, {"stock_type", &stockType}}); }

void ZUStockMessage::decodeWithData(const std::optional<std::string>& data) { decodeFields(data, {{"stock_price", &stockPrice}, {"stock_code", &stockCode}, {"stock_name", &stockName}, {"stock_type", &stockType}}); }

// ---- ZUInquireMessage

ZC_DEFINE_CONTENT_CLASS(ZUInquireMessage, "ZU:inquireMessage", kZCPersistentStoredCounted)

ZUInquireMessage::ZUInquireMessage(long validity, std::string title, std::string trackId, std::string stockName,
                                   std::string stockCode, std::string stockType, std::string content,
                                   std::string userId, std::string userName, std::string portrait)
    : title(std::move(title)),
      content(std::move(content)),
      validity(std::to_string(validity)),
      inquireId(std::move(trackId)),
      stockName(std::move(stockName)),
      stockCode(std::move(stockCode)),
      stockType(std::move(stockType)),
      beginTime(tavi::Clock::current().now()),
      userId(std::move(userId)),
      userName(std::move(userName)),
      portrait(std::move(portrait)) {}

std::optional<std::string> ZUInquireMessage::encode() {
  // create_time has no text member: its null pointer makes encodeFields write beginTime there as a
  // bare number. validity travels as deadline and inquireId as track_id.
  return encodeFields({{"title", &title}, {"content", &content}, {"deadline", &validity}, {"stock_code", &stockCode}, {"stock_name", &stockName}, {"stock_type", &stockType}, {"track_id", &inquireId}, {"create_time", nullptr}, {"user_id", &userId}, {"user_name", &userName}, {"portrait", &portrait}}, beginTime);
}

void ZUInquireMessage::decodeWithData(const std::optional<std::string>& data) {
  // A payload without create_time sets beginTime to 0, replacing the time taken at construction;
  // one that cannot be parsed leaves it alone. Both 1700 and "1700" are read as 1700.
  decodeFields(data, {{"title", &title}, {"content", &content}, {"deadline", &validity}, {"stock_code", &stockCode}, {"stock_name", &stockName}, {"stock_type", &stockType}, {"track_id", &inquireId}, {"create_time", nullptr}, {"user_id", &userId}, {"user_name", &userName}, {"portrait", &portrait}}, &beginTime);
}

// ---- ZURecommendFriendMessage

ZC_DEFINE_CONTENT_CLASS(ZURecommendFriendMessage, "ZU:recommendFriendMessage", kZCPersistentStoredCounted)

std::shared_ptr<ZURecommendFriendMessage> ZURecommendFriendMessage::initWithUserInfo(const Json& record) {
  auto card = std::make_shared<ZURecommendFriendMessage>();
  // Returns before the empty defaults below are applied, so a record that is no object gives an
  // untouched card.
  if (!record.is_object()) return card;
  card->readText(record, "nick_name", card->name);
  card->readText(record, "user_avatar", card->portraitUrl);
  card->readText(record, "user_id", card->userId);
  card->readText(record, "stock_name", card->position);
  card->readText(record, "income_ratio", card->income);
  // A card always shows a holding and an income line, empty when the user has none.
  if (!card->position) card->position = "";
  // An empty text, unlike an unset one, is written by encodeFields, so the key is present in the
  // payload.
  if (!card->income) card->income = "";
  // The record's keys are not the card's: numbers keep their form under the card's own keys.
  std::set<std::string> numeric;
  // readText marked the record's keys, but encode looks fields up by the card's. With an
  // income_ratio of 12.5 the mark moves from income_ratio to income; without this the card would
  // send "12.5" in quotes.
  const std::pair<const char*, const char*> keys[] = {{"nick_name", "user_name"}, {"user_avatar", "portrait"},
                                                      {"user_id", "user_id"}, {"stock_name", "awkwardness"},
                                                      {"income_ratio", "income"}};
  for (const auto& [recordKey, cardKey] : keys) {
    if (card->numericKeys().count(recordKey) != 0) numeric.insert(cardKey);
  }
  // Replaces the whole set, so no record key remains among the card's.
  card->numericKeys_ = std::move(numeric);
  return card;
}

// Goes back from the card to the record's key names. Every value comes out as text, unset ones as
// "", so an income read as the number 12.5 returns as "12.5".
Json ZURecommendFriendMessage::info() const {
  return Json{{"nick_name", textOf(name)},
              {"user_avatar", textOf(portraitUrl)},
              {"user_id", textOf(userId)},
              {"income_ratio", textOf(income)},
              {"stock_name", textOf(position)}};
}

std::optional<std::string> ZURecommendFriendMessage::encode() { return encodeFields({{"user_name", &name}, {"awkwardness", &position}, {"income", &income}, {"portrait", &portraitUrl}, {"user_id", &userId}}); }

void ZURecommendFriendMessage::decodeWithData(const std::optional<std::string>& data) { decodeFields(data, {{"user_name", &name}, {"awkwardness", &position}, {"income", &income}, {"portrait", &portraitUrl}, {"user_id", &userId}}); }

// ---- ZUInfomationMessage

ZC_DEFINE_CONTENT_CLASS(ZUInfomationMessage, "ZU:informationMessage", kZCPersistentStoredCounted)

std::shared_ptr<ZUInfomationMessage> ZUInfomationMessage::initWithDict(const Json& record) {
  auto information = std::make_shared<ZUInfomationMessage>();
  if (!record.is_object()) return information;
  // These record keys are the same ones encode uses, so the marks set by readText fit without the
  // translation a friend card needs.
  information->readText(record, "title", information->title);
  information->readText(record, "digest", information->summary);
  information->readText(record, "icon", information->thumbUrl);
  information->readText(record, "url", information->url);
  information->readText(record, "channel_id", information->channel_id);
  return information;
}

std::string ZUInfomationMessage::getMessageNameWithTitle(const std::optional<std::string>& title) {
  // The match is exact, and an unset title counts as an article.
  return title && *title == kMatchWordTitle ? kMatchWordName : kArticleName;
}

std::optional<std::string> ZUInfomationMessage::encode() { return encodeFields({{"title", &title}, {"digest", &summary}, {"icon", &thumbUrl}, {"url", &url}, {"channel_id", &channel_id}}); }

void ZUInfomationMessage::decodeWithData(const std::optional<std::string>& data) { decodeFields(data, {{"title", &title}, {"digest", &summary}, {"icon", &thumbUrl}, {"url", &url}, {"channel_id", &channel_id}}); }

// ---- ZUAcceptMessage

ZC_DEFINE_CONTENT_CLASS(ZUAcceptMessage, "ZU:AgreeReq", kZCPersistentStoredCounted)

ZUAcceptMessage::ZUAcceptMessage(std::string friendId, std::string friendName, std::string friendAvatar)
    : friendId(std::move(friendId)),
      friendName(std::move(friendName)),
      friendAvatar(std::move(friendAvatar)),
      message(kGreeting) {}

// The constructor taking the friend's details sets message to kGreeting, so a message built that
// way carries the greeting without a further step.
std::optional<std::string> ZUAcceptMessage::encode() { return encodeFields({{"friendId", &friendId}, {"friendName", &friendName}, {"friendAvatar", &friendAvatar}, {"message", &message}}); }

void ZUAcceptMessage::decodeWithData(const std::optional<std::string>& data) { decodeFields(data, {{"friendId", &friendId}, {"friendName", &friendName}, {"friendAvatar", &friendAvatar}, {"message", &message}}); }

// ---- ZUTradeDynamicMessage

ZC_DEFINE_CONTENT_CLASS(ZUTradeDynamicMessage, "ZU:tradeDynamicMessage", kZCPersistentStoredCounted)

std::optional<std::string> ZUTradeDynamicMessage::encode() { return encodeFields({{"stock_name", &stockName}, {"stock_code", &stockCode}, {"stock_type", &stockType}, {"stock_price", &price}, {"status", &tradeType}}); }

// Two keys differ from their members: price is read from stock_price and tradeType from status.
void ZUTradeDynamicMessage::decodeWithData(const std::optional<std::string>& data) { decodeFields(data, {{"stock_name", &stockName}, {"stock_code", &stockCode}, {"stock_type", &stockType}, {"stock_price", &price}, {"status", &tradeType}}); }

const std::vector<const ZCContentClass*>& ZUAppMessageClasses() {
  // Built once, on the first call, and kept until the program ends, so callers may hold on to the
  // reference. A new message kind has to be added here by hand to appear in the list.
  static const std::vector<const ZCContentClass*> classes = {
      &ZUTradeDynamicMessage::contentClass(), &ZUInquireMessage::contentClass(),
      &ZURecommendFriendMessage::contentClass(), &ZUInfomationMessage::contentClass(),
      &ZUAcceptMessage::contentClass(), &ZUStockMessage::contentClass()};
  return classes;
}
