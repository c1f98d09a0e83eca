// The servers scripts/run starts, run in the test's process for the tours of the whole client:
// the API server over HTTPS with the open API and the company pages, the quote server, the chat
// server with its media store and navigation server, all answering from the demo world, their
// addresses in the main bundle's property list.
#pragma once

#include <cstdlib>
#include <memory>
#include <string>

#include "chat/engine/engine_testing.h"
#include "peers/chat/chat_hub.h"
#include "peers/chat/chat_run_world.h"
#include "peers/chat/navi_peer.h"
#include "peers/chat/upload_peer.h"
#include "peers/demo/demo_world.h"
#include "platform/foundation/clock.h"
#include "shell/shell_test_support.h"

namespace shell_testing {

// The servers scripts/run starts, in this process: the API server over HTTPS (the F10 pages are
// only ever fetched over HTTPS) with its certificate authority trusted, and the quote server.
struct TourServers {
  TourServers() : api(httpsOptions()), quotes({"", shell_testing::kQuoteAppSecret, shell_testing::kQuoteAppKey}) {
    started = api.isRunning() && quotes.start() && chat.Start() && media.isRunning() && navi.isRunning();
    chat.SetMediaStore(media.baseUrl(), "tour-upload");
    media.setExpectedToken("tour-upload");
    const char* source = std::getenv("TAVI_SOURCE_DIR");
    chatWorldSeeded = chatpeer::SeedRunWorld(chat, media, demo::World::shipped(),
                                             std::string(source ? source : ".") + "/peers/chat/run");
    inquiriesSeeded = chatpeer::SeedRunInquiries(chat, demo::World::shipped(),
                                                 std::string(source ? source : ".") + "/peers/api/discover_content.json",
                                                 static_cast<int64_t>(tavi::Clock::current().now()));
    navi.setChatServer("127.0.0.1:" + std::to_string(chat.Port()));
    navi.setUploadServer(media.hostAndPort());
    tavi::setDefaultCABundle(api.caCertificatePath());
    tavi::PlistDictionary info = api_testing::infoWithHosts(api.baseUrl());
    auto environment = [](const std::string& value) {
      return tavi::PlistValue(tavi::PlistDictionary{{"current", "test"}, {"test", value}});
    };
    for (const char* key : {"F10PageHost", "F10DocumentHost", "StaticMapHost"}) info.set(key, environment(api.baseUrl()));
    info.set("Q7ServerHost", environment("127.0.0.1"));
    info.set("Q7ServerPort", environment(std::to_string(quotes.port())));
    info.set("Q7ServerAppKey", environment(shell_testing::kQuoteAppKey));
    info.set("Q7ServerAppSecret", environment(shell_testing::kQuoteAppSecret));
    info.set("ZCNaviServer", environment(navi.naviUrl()));
    bundle = std::make_unique<tavi::ScopedMainBundle>(info);
    shell_testing::dropQuoteSession();
  }
  ~TourServers() {
    shell_testing::dropQuoteSession();
    tavi::setDefaultCABundle("");
  }
  static tavi::ApiPeer::Options httpsOptions() {
    tavi::ApiPeer::Options options;
    options.https = true;
    return options;
  }

  tavi::ApiPeer api;
  quotepeer::QuotePeer quotes;
  chatpeer::ChatHub chat{ZephCloud::engine_testing::SettingKey()};
  chatpeer::UploadPeer media;
  chatpeer::NaviPeer navi;
  bool started = false;
  bool chatWorldSeeded = false;
  size_t inquiriesSeeded = 0;
  std::unique_ptr<tavi::ScopedMainBundle> bundle;
};

}  // namespace shell_testing
