// The static map picture service the location cards ask, for the local API server: GET
// /staticimage/v2 with "width" and "height" (pixels, 1 to 1024; 400 × 200 when absent), "zoom" (3 to
// 18), "markers" ("<longitude>,<latitude>" pairs joined by "|") and "markerStyles" answers a PNG of
// that size: a plain street grid with one dot per marker, the first in the middle. "ak" and "mcode"
// (the key and the package identifier the key was registered for) must be present; a request
// without them gets 401, one whose markers do not read gets 400.
#pragma once

#include "peers/http/http_peer.h"

namespace tavi {

PeerAnswer staticMap(const PeerRequest& request);

}  // namespace tavi
