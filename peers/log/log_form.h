// The log-storage service's own reading of a post: the form body and the record list inside its
// "event" field. Written from the wire description alone; it shares nothing with the client.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace logpeer {

using FormFields = std::vector<std::pair<std::string, std::string>>;
// One usage record: every member is a text.
using LogRecord = std::map<std::string, std::string>;

// Reads an application/x-www-form-urlencoded body: pairs split at "&" (an empty piece, such as
// after the trailing "&", is skipped), name and value split at the first "=", then "+" read as a
// space and "%XX" as a byte. nullopt (with `problem` set) for a piece without "=" or a bad escape.
std::optional<FormFields> readForm(std::string_view body, std::string* problem = nullptr);

// Reads the "event" text: a JSON array of objects whose members are all texts. nullopt (with
// `problem` set) for anything else.
std::optional<std::vector<LogRecord>> readRecords(std::string_view event, std::string* problem = nullptr);

}  // namespace logpeer
