// Where the maker's F10 web content lives: the F10 page host and the announcement document host,
// from the property list ("F10PageHost", "F10DocumentHost"). Both are always reached over HTTPS,
// whatever scheme the configuration names, and the F10 web view navigates nowhere else.
#pragma once

#include <optional>
#include <string>

namespace zu_f10 {

// "https://host[:port]" without a trailing slash; nothing (logged) when not configured.
[[nodiscard]] std::optional<std::string> pageHost();
[[nodiscard]] std::optional<std::string> documentHost();
// The scheme and authority of an absolute address, lower case ("https://host:port"); "" if none.
std::string originOf(const std::string& url);

}  // namespace zu_f10
