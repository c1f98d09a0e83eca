// The servers scripts/run starts, run in the test's process for the tours of the whole client:
// the API server over HTTPS with the open API and the company pages, the quote server, the chat
// server with its media store and navigation server, all answering from the demo world, their
// addresses in the main bundle's property list.
#pragma once

#include <stdlib.h>

#include <cstdlib>
#include <memory>
#include <string>

#include <nlohmann/json.hpp>

#include "chat/app/zephyun_manager.h"
#include "chat/client/zc_navi.h"
#include "chat/engine/engine_testing.h"
#include "chat/engine/store_testing.h"
#include "peers/chat/chat_hub.h"
#include "peers/chat/chat_run_world.h"
#include "peers/chat/navi_peer.h"
#include "peers/chat/upload_peer.h"
#include "peers/demo/demo_world.h"
#include "platform/foundation/clock.h"
#include "platform/foundation/files.h"
#include "platform/services/photo_album.h"
#include "platform/ui/ui_testing.h"
#include "shell/app_delegate.h"
#include "shell/shell_test_support.h"

namespace shell_testing {

// The chat server keeps the messages waiting for a receiver in `folder` (as scripts/run keeps them in
// the home), made for the servers and gone with them.
inline chatpeer::ChatHub::Keeping keptChatIn(const ZephCloud::store_testing::TempDir& folder) {
  chatpeer::ChatHub::Keeping keeping;
  if (!folder.path().empty()) keeping.file = folder.path() + "/chat-messages.json";
  return keeping;
}

// The servers scripts/run starts, in this process: the API server over HTTPS (the F10 pages are
// only ever fetched over HTTPS) with its certificate authority trusted, and the quote server.
struct TourServers {
  TourServers() : api(httpsOptions()), quotes({"", shell_testing::kQuoteAppSecret, shell_testing::kQuoteAppKey}) {
    started = !keptChat.path().empty() && api.isRunning() && quotes.start() && chat.Start() && media.isRunning() &&
              navi.isRunning();
    media.setExpectedToken("tour-upload");
    seedChat(chat);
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
  // What scripts/run gives the chat server at each start: the media store and the demo world's
  // groups, lines and inquiries.
  void seedChat(chatpeer::ChatHub& hub) {
    hub.SetMediaStore(media.baseUrl(), "tour-upload");
    const char* source = std::getenv("TAVI_SOURCE_DIR");
    chatWorldSeeded = chatpeer::SeedRunWorld(hub, media, demo::World::shipped(),
                                             std::string(source ? source : ".") + "/peers/chat/run");
    inquiriesSeeded = chatpeer::SeedRunInquiries(hub, demo::World::shipped(),
                                                 std::string(source ? source : ".") + "/peers/api/discover_content.json",
                                                 static_cast<int64_t>(tavi::Clock::current().now()));
  }
  // The chat server stopped and started again as the next scripts/run starts it: on what it kept, on
  // its port while that is free, seeded anew. The client talks to the new one while it lives (the
  // stopped one stays, unasked); nullptr when it cannot listen.
  std::unique_ptr<chatpeer::ChatHub> restartChat() {
    chat.Stop();
    auto restarted = std::make_unique<chatpeer::ChatHub>(ZephCloud::engine_testing::SettingKey(), keptChatIn(keptChat));
    if (!restarted->Start(chat.Port())) return nullptr;
    seedChat(*restarted);
    navi.setChatServer("127.0.0.1:" + std::to_string(restarted->Port()));
    return restarted;
  }

  // The program's launch against these servers, up to the sign-in screen, as a fresh process makes
  // it: chat is set up for this test's navigation server again (the chat manager sets it up once a
  // process, and an earlier test set it up against its own), and the photo album holds the demo
  // world's pictures, as scripts/run gives a new home. The delegate, or nullptr when the launch failed.
  std::shared_ptr<AppDelegate> launchClient() const {
    ZCNaviDataManager::sharedInstance().clearNaviData();
    ZephYunManager::shareZYManager().InitZCIM();
    const char* source = std::getenv("TAVI_SOURCE_DIR");
    const std::string album = std::string(source ? source : ".") + "/peers/demo/album";
    if (!tavi::makeDirectories(tavi::PhotoAlbum::folder())) return nullptr;
    for (const auto& name : tavi::contentsOfDirectory(album)) {
      auto picture = tavi::readFile(tavi::joinPath(album, name));
      if (!picture || !tavi::writeFileAtomically(tavi::joinPath(tavi::PhotoAlbum::folder(), name), *picture)) return nullptr;
    }
    auto delegate = std::make_shared<AppDelegate>();
    UIApplication::sharedApplication().setDelegate(delegate);
    if (!delegate->didFinishLaunchingWithOptions(UIApplication::sharedApplication(), nlohmann::ordered_json::object())) {
      return nullptr;
    }
    tavi::runPendingTasks();
    tavi::advanceClock(2.0);  // the launch screen hands over to the sign-in screen
    return delegate;
  }

  tavi::ApiPeer api;
  quotepeer::QuotePeer quotes;
  ZephCloud::store_testing::TempDir keptChat;
  chatpeer::ChatHub chat{ZephCloud::engine_testing::SettingKey(), keptChatIn(keptChat)};
  chatpeer::UploadPeer media;
  chatpeer::NaviPeer navi;
  bool started = false;
  bool chatWorldSeeded = false;
  size_t inquiriesSeeded = 0;
  std::unique_ptr<tavi::ScopedMainBundle> bundle;
};

}  // namespace shell_testing
