// The demo market the quote peer answers from when a test sets no fixture of its own: a handful of
// Shanghai, Shenzhen and Hong Kong securities with snapshots, trends, K-lines, ticks, rankings,
// sectors, market information and code search (Chinese names included).
#pragma once

#include <optional>

#include "peers/quote/quote_peer.h"

namespace quotepeer {

// The answer body for a request of business 3, or nullopt for a function the demo does not serve.
std::optional<PeerRecord> demoAnswer(const PeerRequest& request);

// The snapshot record of one demo security (code and code type as the request gave them when the
// security is unknown).
PeerRecord demoSnapshot(const std::string& code, const std::string& codeType);

}  // namespace quotepeer
