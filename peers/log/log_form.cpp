/*
 * Turns a posted form body into decoded name and value pairs, and the JSON text from one of them
 * into log records. readForm() cuts the raw bytes apart before it decodes them, while
 * readRecords() expects text that is decoded already. Both are all or nothing: the first fault
 * ends the reading with nullopt and a reason, and what was read before it is dropped.
 */
#include "peers/log/log_form.h"

#include <nlohmann/json.hpp>

#include "platform/foundation/json.h"

namespace logpeer {
namespace {

int hexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::optional<std::string> decode(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '+') {
      out.push_back(' ');
    } else if (c == '%') {
      // Both digits must still follow: "%4" at the very end of the text fails here.
      if (i + 2 >= text.size()) return std::nullopt;
      const int high = hexDigit(text[i + 1]);
      const int low = hexDigit(text[i + 2]);
      if (high < 0 || low < 0) return std::nullopt;
      // "%4B" gives 4 * 16 + 11 = 75, the byte 'K'.
      out.push_back(static_cast<char>(high * 16 + low));
      i += 2;
    } else {
      out.push_back(c);
    }
  }
  return out;
}

}  // namespace

std::optional<FormFields> readForm(std::string_view body, std::string* problem) {
  FormFields fields;
  size_t start = 0;
  // An empty body, or one ending in "&", still gets a pass with an empty piece; the last pass
  // leaves start at size + 1, which ends the loop. An empty body therefore gives an empty list,
  // not a failure.
  while (start <= body.size()) {
    size_t end = body.find('&', start);
    if (end == std::string_view::npos) end = body.size();
    std::string_view piece = body.substr(start, end - start);
    start = end + 1;
    if (piece.empty()) continue;
    const size_t equals = piece.find('=');
    if (equals == std::string_view::npos) {
      if (problem) *problem = "a pair without '='";
      return std::nullopt;
    }
    // Decoded only after both splits, so that "%26" and "%3D" stay inside a name or value instead
    // of cutting it.
    auto name = decode(piece.substr(0, equals));
    auto value = decode(piece.substr(equals + 1));
    if (!name || !value) {
      if (problem) *problem = "a malformed escape";
      return std::nullopt;
    }
    fields.emplace_back(std::move(*name), std::move(*value));
  }
  return fields;
}

std::optional<std::vector<LogRecord>> readRecords(std::string_view event, std::string* problem) {
  auto fail = [problem](const char* why) {
    if (problem) *problem = why;
    return std::nullopt;
  };
  // Bounded in depth: the field comes from outside, and nesting without end exhausted the stack.
  const std::optional<nlohmann::ordered_json> parsed = tavi::parseJson(event);
  if (!parsed) return fail("the event field is not JSON (or nests too deep)");
  const nlohmann::ordered_json& list = *parsed;
  if (!list.is_array()) return fail("the event field is not a list");
  std::vector<LogRecord> records;
  // An empty array passes as a list of no records.
  for (const auto& element : list) {
    if (!element.is_object()) return fail("a record that is not an object");
    LogRecord record;
    for (const auto& [key, value] : element.items()) {
      if (!value.is_string()) return fail("a record member that is not a text");
      record[key] = value.get<std::string>();
    }
    records.push_back(std::move(record));
  }
  return records;
}

}  // namespace logpeer
