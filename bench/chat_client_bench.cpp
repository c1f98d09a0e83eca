// The chat client library: content encoding and decoding, voice conversion, the conversation list of
// 1,000 conversations, sends acknowledged through library, engine and the local chat server with 100
// in flight, and received messages delivered to the delegate.
#include <benchmark/benchmark.h>

#include <atomic>
#include <cmath>
#include <thread>

#include "bench/chat_client_fixture.h"
#include "chat/client/util/zc_amr_data_converter.h"
#include "chat/client/zc_im_client.h"
#include "chat/engine/engine_api.h"
#include "chat/messages/zc_builtin_contents.h"
#include "chat/messages/zc_media_contents.h"
#include "platform/foundation/files.h"

namespace {

// The codec benchmarks work on content objects and PCM strings alone, with their input prepared
// before the timed loop. The conversation list, engine list and send benchmarks go through
// signedIn(), which makes one client and keeps it for the process. The engine list benchmark
// inserts nothing itself and counts on what BM_ConversationList1000 left behind, so it belongs
// after it. The receive benchmark hands records straight to the client's listener and polls a
// counting delegate until each batch has come through.
std::string speech(int seconds) {
  std::string out;
  for (int i = 0; i < seconds * 8000; ++i) {
    auto s = static_cast<int16_t>(12000 * std::sin(i * 2 * M_PI * 300 / 8000.0) * std::sin(i * 2 * M_PI * 3 / 8000.0));
    // Low byte first: a sample of -2 becomes FE FF. Sixty seconds give 60 * 8000 * 2 = 960,000
    // bytes.
    out.push_back(static_cast<char>(s & 0xFF));
    out.push_back(static_cast<char>((s >> 8) & 0xFF));
  }
  return out;
}

void BM_TextEncode(benchmark::State& state) {
  auto text = ZCTextMessage::messageWithContent(std::string(100, 'x'));
  text->senderUserInfo = std::make_shared<ZCUserInfo>("u1", "Ann", "http://p/a.png");
  for (auto _ : state) benchmark::DoNotOptimize(text->encode());
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_TextEncode);

void BM_TextDecode(benchmark::State& state) {
  ZCRegisterBuiltInContents();
  std::string payload = *ZCTextMessage::messageWithContent(std::string(100, 'x'))->encode();
  for (auto _ : state) {
    benchmark::DoNotOptimize(ZCMessageMapper::sharedMapper().messageContentWithTypeIdentifier("ZC:TxtMsg", payload));
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_TextDecode);

// A received picture sent on: its thumbnail is already encoded.
void BM_ImageEncode(benchmark::State& state) {
  auto image = ZCImageMessage::messageWithImage(CGImage(300, 200));
  ZCImageMessage received;
  // The round trip through encode and decode happens once, before the loop, so only the received
  // object's own encoding is timed.
  received.decodeWithData(image->encode());
  for (auto _ : state) benchmark::DoNotOptimize(received.encode());
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ImageEncode);

void BM_ImageDecode(benchmark::State& state) {
  ZCRegisterBuiltInContents();
  std::string payload = *ZCImageMessage::messageWithImage(CGImage(300, 200))->encode();
  for (auto _ : state) {
    benchmark::DoNotOptimize(ZCMessageMapper::sharedMapper().messageContentWithTypeIdentifier("ZC:ImgMsg", payload));
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ImageDecode);

// 60 s of speech to AMR and back; the counter is how many times faster than real time.
void BM_Voice60Seconds(benchmark::State& state) {
  std::string pcm = speech(60);
  auto& converter = ZCAMRDataConverter::sharedAMRDataConverter();
  for (auto _ : state) {
    auto amr = converter.encodeWAVEToAMR(pcm, 1, 16);
    benchmark::DoNotOptimize(converter.decodeAMRToWAVE(amr));
  }
  // kIsRate divides by the elapsed time: 10 iterations in 2 s give 600 / 2 = 300 times real time.
  state.counters["realtime_x"] = benchmark::Counter(60.0 * static_cast<double>(state.iterations()),
                                                    benchmark::Counter::kIsRate);
}
BENCHMARK(BM_Voice60Seconds)->Unit(benchmark::kMillisecond);

// The client signed in to the local chat server through the navigation server.
using Signed = bench_fixtures::SignedInChatClient;

Signed& signedIn() {
  // Made on the first call and never deleted, so no destructor runs at process exit.
  static Signed* instance = new Signed("zc-client-bench");
  return *instance;
}

void BM_ConversationList1000(benchmark::State& state) {
  signedIn();
  auto& client = ZCIMClient::sharedZCIMClient();
  // The benchmark library may call this function several times while it settles the iteration
  // count; the flag keeps later calls from inserting the messages again.
  static bool filled = false;
  if (!filled) {
    for (int i = 0; i < 1000; ++i) {
      // A separate target id for each message is what makes 1,000 conversations rather than one.
      client.insertIncomingMessage(1, "friend-" + std::to_string(i), "friend-" + std::to_string(i), 0,
                                   ZCTextMessage::messageWithContent("hello " + std::to_string(i)),
                                   1700000000000 + i);
    }
    filled = true;
  }
  size_t count = 0;
  for (auto _ : state) count = client.getConversationList({1, 2, 3}).size();
  state.counters["conversations"] = static_cast<double>(count);
}
BENCHMARK(BM_ConversationList1000)->Unit(benchmark::kMillisecond);

// The engine's own list query, for comparison.
void BM_EngineConversationList1000(benchmark::State& state) {
  signedIn();
  const int32_t types[] = {1, 2, 3};
  for (auto _ : state) {
    ZephCloud::ConversationRecord* records = nullptr;
    int32_t count = 0;
    if (!zc_engine_get_conversation_list(types, 3, &records, &count)) state.SkipWithError("no conversations");
    // The caller owns the array. The pointer starts as null in each pass, so deleting it is
    // harmless when the call sets nothing.
    delete[] records;
  }
}
BENCHMARK(BM_EngineConversationList1000)->Unit(benchmark::kMillisecond);

// Sends acknowledged per second with up to 100 in flight.
void BM_SendAcknowledged(benchmark::State& state) {
  signedIn();
  auto& client = ZCIMClient::sharedZCIMClient();
  // Atomic because the callbacks may run on another thread. They hold a reference to this local,
  // so the function waits for all of them before it returns.
  std::atomic<int64_t> acked{0};
  int64_t sent = 0;
  for (auto _ : state) {
    while (sent - acked.load() >= 100) std::this_thread::yield();
    // Both callbacks count, so a failed send also frees its place in flight and the final wait can
    // end. With 250 sent and 150 answered the loop waits; one more answer lets the next send go.
    client.sendMessage(1, "friend-1", ZCTextMessage::messageWithContent("bench"), std::nullopt, std::nullopt,
                       [&](int64_t) { ++acked; }, [&](int32_t, int64_t) { ++acked; });
    ++sent;
  }
  while (acked.load() < sent) std::this_thread::yield();
  state.SetItemsProcessed(state.iterations());
}
// The wall clock is used because much of the time passes waiting for answers, which this thread's
// CPU time would not measure properly.
BENCHMARK(BM_SendAcknowledged)->Iterations(20000)->UseRealTime();

class CountingDelegate : public ZCIMClientReceiveMessageDelegate {
 public:
  void onReceived(const std::shared_ptr<ZCMessage>&, int32_t, const std::any&) override { ++count; }
  std::atomic<int64_t> count{0};
};

// Received records through the library's listener, the receive queue and on to the delegate.
void BM_Receive100000(benchmark::State& state) {
  ZCRegisterBuiltInContents();
  auto& client = ZCIMClient::sharedZCIMClient();
  auto delegate = std::make_shared<CountingDelegate>();
  client.setReceiveMessageDelegate(delegate);
  ZephCloud::MessageRecord record;
  record.targetId = "friend-1";
  record.senderUserId = "friend-1";
  record.objectName = "ZC:TxtMsg";
  record.content = R"({"content":"hello there"})";
  record.conversationType = 1;
  record.isReceived = true;
  record.messageUId = "uid";
  for (auto _ : state) {
    // The count runs on across iterations, so each batch waits for its own share: the second
    // starts at 100,000 and ends at 200,000.
    int64_t before = delegate->count.load();
    for (int i = 0; i < 100000; ++i) {
      record.messageId = i + 1;
      // The second argument counts down the records still to come in the batch, from 99999 for the
      // first to 0 for the last.
      client.receiveListener()->OnReceived(record, 99999 - i, false, false, 0);
    }
    while (delegate->count.load() < before + 100000) std::this_thread::yield();
  }
  state.SetItemsProcessed(state.iterations() * 100000);
  // The shared client outlives this function, so the local delegate is detached before it goes.
  client.setReceiveMessageDelegate(nullptr);
}
BENCHMARK(BM_Receive100000)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
