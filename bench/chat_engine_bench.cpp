// Chat engine framing and round trips: encoding and cutting a 200-byte text PUBLISH, and
// PUBLISH -> PUBACK round trips over loopback against the local chat server.
#include <benchmark/benchmark.h>

#include <condition_variable>
#include <mutex>
#include <string>

#include "chat/engine/net/channel.h"
#include "chat/engine/net/engine_clock.h"
#include "chat/engine/net/kmtp_package.h"
#include "chat/engine/net/ring_buffer.h"
#include "peers/chat/chat_peer.h"

namespace {

using namespace ZephCloud;

// One key for both ends: each benchmark sets it in the engine, and those that use the server peer
// copy it into the peer's own key type, since frames scrambled with one key can't be read with
// another.
constexpr KmtpScrambleTable kKey = {0x5a, 0x43, 0xc3, 0xb1, 0xe2, 0xf7, 0x09, 0x6d};

std::string TextPayload() {
  std::string text = R"({"content":")";
  // The opening is 12 characters and the closing quote and brace are 2, so 186 x's bring the JSON
  // to exactly 200 bytes.
  text.append(200 - text.size() - 2, 'x');
  return text + "\"}";
}

void BM_EncodePublish(benchmark::State& state) {
  SetKmtpScrambleKey(kKey);
  const std::string payload = TextPayload();
  // Wraps from 65535 to 0 on long runs; the frames are only built here, so no acknowledgement has
  // to be matched to an id.
  uint16_t id = 1;
  for (auto _ : state) {
    CKmtpPublish publish(id++, reinterpret_cast<const uint8_t*>(payload.data()), payload.size(), "ppMsgP",
                         "friend-0001", 1, nullptr);
    benchmark::DoNotOptimize(publish.Data());
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_EncodePublish);

void BM_DecodePublish(benchmark::State& state) {
  SetKmtpScrambleKey(kKey);
  chatpeer::ScrambleKey key;
  std::copy(kKey.begin(), kKey.end(), key.begin());
  // A server PUBLISH: signature, time, topic, target, message id, 200-byte payload.
  chatpeer::Bytes body(8, 's');
  // Strings carry a two-byte length, high byte first: 0x00 0x05 before the five characters of
  // s_msg. The payload added after these fields has no length and runs to the end of the body.
  const chatpeer::Bytes fields = {0x65, 0x5f, 0x5e, 0x00, 0x00, 0x05, 's', '_', 'm', 's', 'g', 0x00, 0x02, 'm', 'e', 0x00, 0x07};
  body.insert(body.end(), fields.begin(), fields.end());
  const std::string payload = TextPayload();
  body.insert(body.end(), payload.begin(), payload.end());
  const chatpeer::Bytes frame = chatpeer::ChatServerPeer::Encode(0x32, body, key);
  CRingBuffer ring;
  for (auto _ : state) {
    if (!ring.Put(frame.data(), frame.size())) {
      state.SkipWithError("the ring kept an earlier frame");
      break;
    }
    KmtpCutResult cut = ring.Cut();
    cut.frame->Descramble();
    // The fields carry no tags, so the reads must keep the order in which the body was built;
    // after the message id, Remaining() is the 200-byte payload.
    KmtpReader reader(cut.frame->body.get(), cut.frame->length);
    reader.Skip(kKmtpSignatureSize);
    benchmark::DoNotOptimize(reader.ReadUInt32());
    benchmark::DoNotOptimize(reader.ReadString());
    benchmark::DoNotOptimize(reader.ReadString());
    benchmark::DoNotOptimize(reader.ReadUInt16());
    benchmark::DoNotOptimize(reader.Take(reader.Remaining()));
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_DecodePublish);

class Waiter : public ICallback {
 public:
  void OnData(const uint8_t*, int32_t) override {}
  void OnResult(int32_t status, const char*) override {
    std::lock_guard<std::mutex> lock(mutex_);
    status_ = status;
    ++results_;
    cv_.notify_all();
  }
  void OnMessageUId(const char*) override {}
  // `count` is a total since construction, not a number of further results. The wait ends after 5
  // seconds at the latest and returns the latest status, or -1 if no result has come.
  int Wait(int count) {
    std::unique_lock<std::mutex> lock(mutex_);
    cv_.wait_for(lock, std::chrono::seconds(5), [&] { return results_ >= count; });
    return status_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable cv_;
  int results_ = 0;
  int status_ = -1;
};

void BM_PublishRoundTrip(benchmark::State& state) {
  SetKmtpScrambleKey(kKey);
  chatpeer::ScrambleKey key;
  std::copy(kKey.begin(), kKey.end(), key.begin());
  chatpeer::ChatServerPeer peer(key);
  if (!peer.Start()) {
    state.SkipWithError("peer did not start");
    return;
  }
  Waiter connect;
  CChannel::Create("app", "device", "app-key", "token", "127.0.0.1", peer.Port(), &connect, false);
  if (connect.Wait(1) != 0) {
    state.SkipWithError("no connection");
    return;
  }
  const std::string payload = TextPayload();
  Waiter acks;
  int sent = 0;
  for (auto _ : state) {
    CChannel::Publish("ppMsgP", "friend", 1, reinterpret_cast<const uint8_t*>(payload.data()), payload.size(),
                      &acks);
    // One Waiter serves every iteration, so the third waits for three results in all. This keeps a
    // single message in flight and times latency, not throughput.
    acks.Wait(++sent);
  }
  state.SetItemsProcessed(state.iterations());
  // The channel holds pointers to both waiters, so it is torn down before they go out of scope,
  // and before its server stops.
  CChannel::Destroy(4);
  CChannel::Shutdown();
  peer.Stop();
}
// The thread mostly sleeps in Wait, so CPU time would leave out most of the round trip.
BENCHMARK(BM_PublishRoundTrip)->UseRealTime();

}  // namespace
