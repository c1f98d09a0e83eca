// The chat client of the chat client benchmarks, signed in to a local chat server through the
// navigation server. Its store lives in memory where the machine has it (/dev/shm), like the
// engine's own benchmark, so disk syncs of the store do not stand in for the library's cost.
#pragma once

#include <atomic>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>

#include <unistd.h>

#include "chat/client/zc_im_client.h"
#include "chat/engine/net/wait_testing.h"
#include "peers/chat/chat_peer.h"
#include "peers/chat/chat_peer_commands.h"
#include "peers/chat/navi_peer.h"
#include "platform/foundation/bundle.h"
#include "platform/foundation/run_loop.h"

namespace bench_fixtures {

class SignedInChatClient {
 public:
  // `name` names the store's folder: <name>-<process id>.
  explicit SignedInChatClient(const std::string& name) {
    std::error_code error;
    std::filesystem::path base = std::filesystem::is_directory("/dev/shm", error)
                                     ? std::filesystem::path("/dev/shm")
                                     : std::filesystem::temp_directory_path();
    dir_ = base / (name + "-" + std::to_string(::getpid()));
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_);
    ::setenv("TAVI_HOME", dir_.c_str(), 1);
    const tavi::PlistValue* setting = tavi::Bundle::main().objectForInfoDictionaryKey("ZCChatScrambleKey");
    chatpeer::ScrambleKey key{};
    std::string hex = setting ? setting->asString() : "";
    for (size_t i = 0; i < key.size() && 2 * i + 1 < hex.size(); ++i) {
      key[i] = static_cast<uint8_t>(std::stoi(hex.substr(2 * i, 2), nullptr, 16));
    }
    server_ = std::make_unique<chatpeer::ChatServerPeer>(key);
    server_->Start();
    commands_ = std::make_unique<chatpeer::ChatCommandPeer>(*server_);
    commands_->Start();
    navi_.setChatServer("127.0.0.1:" + std::to_string(server_->Port()));
    auto& client = ZCIMClient::sharedZCIMClient();
    client.initWithAppKey("bench-key");
    if (!client.setServerInfo(navi_.naviUrl(), navi_.baseUrl())) throw std::runtime_error("chat server addresses refused");
    std::atomic<bool> done{false};
    client.connectWithToken("bench-token", [&](const std::string&) { done = true; }, [&](int64_t) { done = true; },
                            nullptr);
    ZephCloud::Eventually(
        [&] {
          tavi::RunLoop::main().runPending();
          return done.load();
        },
        20);
    commands_->WaitForQueries("pullMsg", 1);
  }
  chatpeer::ChatServerPeer& server() { return *server_; }

 private:
  std::filesystem::path dir_;
  std::unique_ptr<chatpeer::ChatServerPeer> server_;
  std::unique_ptr<chatpeer::ChatCommandPeer> commands_;
  chatpeer::NaviPeer navi_;
};

}  // namespace bench_fixtures
