// Taking one long text member out of a content's JSON payload before the payload is parsed.
//
// Picture and voice payloads are mostly one Base64 text; the general JSON reader goes through it
// character by character, which was most of the time of decoding such a payload. This finds that
// member with a structural scan, checks that its text needs no decoding (printable ASCII without
// escapes, so it is valid JSON exactly as it stands), and hands back the payload with the member's
// text emptied, for the ordinary reader to parse the rest.
//
// Anything the scan is not sure of (the member missing, given twice, not a text, escaped or not
// ASCII, a payload that is not an object) gives false, and the caller parses the whole payload as
// before: the results are the same either way.
#pragma once

#include <string>
#include <string_view>

namespace zc_payload {

// On true: `value` is the text of the top-level member `key` of the object `payload`, and `rest` is
// `payload` with that text replaced by "".
[[nodiscard]] bool splitTopLevelText(std::string_view payload, std::string_view key, std::string& rest, std::string& value);

// The other way: `encoded` is a compact object text whose first member is `key` with the text "";
// puts `value` there when it needs no escaping (printable ASCII without quotes or backslashes), so
// the result is what encoding the object with `value` gives. False, with `encoded` untouched,
// otherwise.
[[nodiscard]] bool fillFirstText(std::string& encoded, std::string_view key, std::string_view value);

}  // namespace zc_payload
