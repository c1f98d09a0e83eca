// The page loader of the running application: pages come over HTTP(S) through platform/net (same
// certificate and host checks as every request), callbacks on the main run loop.
//
// The toolkit's own web view tests use their own loaders; this one is tested against a local peer.
#pragma once

#include "platform/ui/web_view.h"

namespace tavi {

// The loader itself, for UIWebView::setPageLoader.
WebPageLoader networkWebPageLoader();
// UIWebView::setPageLoader(networkWebPageLoader()).
void installNetworkWebPageLoader();

}  // namespace tavi
