// Turning what the network thread collected into the result a caller sees: the session's status,
// content-type and JSON checks. Internal to platform/net.
#pragma once

#include <optional>
#include <string>

#include "platform/net/http_session.h"

namespace tavi::net_detail {

bool statusAcceptable(const HttpSessionConfiguration& configuration, long status);

// `transportError` wins over every check. Without one the status is checked, then the content type
// (when the body is not empty), then, with parseJson and `parseBody`, the JSON of a non-empty body.
HttpResult checkedResult(const HttpSessionConfiguration& configuration, HttpResponse head, std::string body,
                         const std::optional<HttpError>& transportError, bool parseBody);

}  // namespace tavi::net_detail
