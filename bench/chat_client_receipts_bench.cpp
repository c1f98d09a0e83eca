// A read receipt applied through the client's receive chain to a conversation of 10,000 sent
// messages: every one of them goes from sent (30) to read (50) in one store update.
#include <benchmark/benchmark.h>

#include <atomic>
#include <filesystem>

#include "chat/client/zc_im_client.h"
#include "chat/client/zc_internal_client.h"
#include "chat/engine/net/wait_testing.h"
#include "chat/messages/zc_media_contents.h"
#include "chat/messages/zc_read_receipt_contents.h"
#include "peers/chat/chat_peer.h"
#include "peers/chat/chat_peer_commands.h"
#include "peers/chat/navi_peer.h"
#include "platform/foundation/bundle.h"
#include "platform/foundation/run_loop.h"

namespace {

constexpr int kMessages = 10000;
constexpr int64_t kFirstTime = 1700000000000;

// The client signed in to the local chat server, its store in memory where the machine has it.
class Signed {
 public:
  Signed() {
    std::error_code error;
    std::filesystem::path base = std::filesystem::is_directory("/dev/shm", error)
                                     ? std::filesystem::path("/dev/shm")
                                     : std::filesystem::temp_directory_path();
    dir_ = base / ("zc-receipts-bench-" + std::to_string(::getpid()));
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
    client.setServerInfo(navi_.naviUrl(), navi_.baseUrl());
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
    for (int i = 0; i < kMessages; ++i) {
      auto message = client.insertOutgoingMessage(1, "reader", 30, ZCTextMessage::messageWithContent("m"),
                                                  kFirstTime + i);
      if (message) ids_.push_back(message->messageId);
    }
  }
  const std::vector<int64_t>& ids() const { return ids_; }

 private:
  std::filesystem::path dir_;
  std::unique_ptr<chatpeer::ChatServerPeer> server_;
  std::unique_ptr<chatpeer::ChatCommandPeer> commands_;
  chatpeer::NaviPeer navi_;
  std::vector<int64_t> ids_;
};

void BM_ReadReceiptOver10000SentMessages(benchmark::State& state) {
  static Signed* instance = new Signed();
  auto& client = ZCIMClient::sharedZCIMClient();
  if (instance->ids().size() != kMessages) {
    state.SkipWithError("messages not stored");
    return;
  }
  auto receipt = std::make_shared<ZCMessage>(
      1, "reader", 2, 0, ZCReadReceiptMessage::notificationWithLastMessageSendTime(kFirstTime + kMessages - 1));
  receipt->senderUserId = "reader";
  for (auto _ : state) {
    state.PauseTiming();
    for (int64_t id : instance->ids()) client.setMessageSentStatus(id, 30);
    state.ResumeTiming();
    client.handleServiceMessage(receipt);
  }
  ZCIMInternalClient::sharedZCIMInternalClient().drain();
  if (client.getMessage(instance->ids().front())->sentStatus != 50 ||
      client.getMessage(instance->ids().back())->sentStatus != 50) {
    state.SkipWithError("receipt not applied");
  }
  state.SetItemsProcessed(state.iterations() * kMessages);
}
BENCHMARK(BM_ReadReceiptOver10000SentMessages)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace

BENCHMARK_MAIN();
