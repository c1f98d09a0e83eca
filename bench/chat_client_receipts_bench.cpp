// A read receipt applied through the client's receive chain to a conversation of 10,000 sent
// messages: every one of them goes from sent (30) to read (50) in one store update.
#include <benchmark/benchmark.h>


#include "bench/chat_client_fixture.h"
#include "chat/client/zc_im_client.h"
#include "chat/client/zc_internal_client.h"
#include "chat/messages/zc_media_contents.h"
#include "chat/messages/zc_read_receipt_contents.h"

namespace {

constexpr int kMessages = 10000;
constexpr int64_t kFirstTime = 1700000000000;

// The client signed in to the local chat server, with kMessages sent text messages to "reader".
class Signed : public bench_fixtures::SignedInChatClient {
 public:
  Signed() : SignedInChatClient("zc-receipts-bench") {
    auto& client = ZCIMClient::sharedZCIMClient();
    for (int i = 0; i < kMessages; ++i) {
      auto message = client.insertOutgoingMessage(1, "reader", 30, ZCTextMessage::messageWithContent("m"),
                                                  kFirstTime + i);
      if (message) ids_.push_back(message->messageId);
    }
  }
  const std::vector<int64_t>& ids() const { return ids_; }

 private:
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
    bool stored = true;
    for (int64_t id : instance->ids()) stored = client.setMessageSentStatus(id, 30) && stored;
    state.ResumeTiming();
    if (!stored) {
      state.SkipWithError("sent status not stored");
      break;
    }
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
