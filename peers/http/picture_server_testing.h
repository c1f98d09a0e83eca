// A picture server for the tests of rows that show a picture from an address. Header-only.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "peers/http/http_peer.h"
#include "platform/foundation/bundle.h"
#include "platform/foundation/files.h"

namespace tavi {

// Any path under it answers one of the application's PNGs, as an avatar's address does; the
// download goes on the image loader's thread and ends on the main loop.
class PictureServer {
 public:
  PictureServer() {
    auto path = Bundle(Bundle::defaultResourcePath()).pathForResource("fCard@2x", "png");
    EXPECT_TRUE(path);
    png_ = path ? readFile(*path).value_or("") : std::string();
    peer_.on("GET", "/p.png", PeerAnswer::text(png_, "image/png"));
  }
  // The address of the picture; `tag` (letters and digits) tells addresses apart for the caches.
  std::string address(const std::string& tag = "") const { return peer_.baseUrl() + "/p.png" + (tag.empty() ? "" : "?" + tag); }

 private:
  HttpPeer peer_;
  std::string png_;
};

}  // namespace tavi
