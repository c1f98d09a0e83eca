// A file the API server kept, read back as JSON at its start, through the one bounded reader every
// kept file goes through.
#pragma once

#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

namespace tavi {

// The JSON object kept at `path` (`what` names it in the log), when `readable` (nothing: any
// object) takes it; nothing when there is no file. A file that is no such object, cannot be read or
// is past ApiPeer::kKeptFileBytes is set aside beside it as "<path>.unreadable" (".unreadable.2", …
// when an earlier one is there) and logged: the next change writes a new file in its place rather
// than over what the file may still hold.
std::optional<nlohmann::ordered_json> readKeptJson(
    const std::string& path, const char* what,
    const std::function<bool(const nlohmann::ordered_json&)>& readable = {});

}  // namespace tavi
