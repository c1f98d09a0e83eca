// How the local servers read a request's body: through the server library's content reader, which
// leaves it unbounded, so the length is bounded here, and the memory it takes is asked of the gate
// first (HttpGate::reserve), for the whole body when its length is known, else piece by piece.
#pragma once

#include <httplib.h>

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "peers/http/http_peer.h"

namespace tavi {

// Reads the body into `body`, or, for a multipart body when `parts` is given, into `parts`. Nothing
// is read of a body announced past `maxBody`, and reading stops once one goes past it (413), or the
// gate has no room for it (503, or 413 when it never will); the refusal is returned then.
std::optional<BodyRefusal> readBody(const httplib::Request& request, const httplib::ContentReader& reader,
                                    size_t maxBody, std::string& body,
                                    std::vector<httplib::MultipartFormData>* parts = nullptr);

// A refusal as the answer to give: its status, and {"error": why} (with "Retry-After" when busy).
void answerRefusal(const BodyRefusal& refusal, httplib::Response& response);

}  // namespace tavi
