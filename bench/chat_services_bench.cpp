// Services of the chat library: events through the location-sharing state machine (on its queue and
// handled directly, and a sharing session under its own handlers), and a 1 MB picture posted as a
// multipart upload to the local media store.
#include <benchmark/benchmark.h>

#include <atomic>

#include "chat/client/zc_im_client.h"
#include "chat/client/zc_media_transfer.h"
#include "chat/client/zc_real_time_location.h"
#include "chat/messages/zc_location_sharing_messages.h"
#include "chat/messages/zc_state_machine.h"
#include "peers/chat/upload_peer.h"
#include "platform/foundation/dispatch.h"
#include "platform/foundation/files.h"
#include "platform/foundation/run_loop.h"

namespace {

std::shared_ptr<ZCStateMachine> twoStateMachine(std::atomic<int64_t>& handled) {
  auto machine = ZCStateMachine::initWithObject({}, "bench.machine");
  auto idle = ZCState::stateWithName(
      "idle", [](ZCStateMachine&) { return true; },
      [&handled](ZCStateMachine&, int64_t, const std::any&, const std::any&) {
        handled.fetch_add(1, std::memory_order_relaxed);
        return true;
      },
      [](ZCStateMachine&) { return true; });
  (void)machine->registerState(idle);  // the only state of a new machine: never refused
  return machine;
}

// 10,000 events raised from outside and handled on the machine's queue.
void BM_StateMachineQueuedEvents(benchmark::State& state) {
  std::atomic<int64_t> handled{0};
  auto machine = twoStateMachine(handled);
  for (auto _ : state) {
    for (int i = 0; i < 10000; ++i) machine->onEvent(i % 11);
    machine->workQueue().drain();
  }
  state.SetItemsProcessed(state.iterations() * 10000);
}
BENCHMARK(BM_StateMachineQueuedEvents)->Unit(benchmark::kMillisecond);

// The handling alone (what the queue runs per event).
void BM_StateMachineHandleEvent(benchmark::State& state) {
  std::atomic<int64_t> handled{0};
  auto machine = twoStateMachine(handled);
  std::any none;
  for (auto _ : state) {
    for (int i = 0; i < 10000; ++i) machine->handleEvent(i % 11, none, none);
  }
  state.SetItemsProcessed(state.iterations() * 10000);
}
BENCHMARK(BM_StateMachineHandleEvent)->Unit(benchmark::kMillisecond);

// 10,000 received positions of three participants through a connected sharing session: each one
// stores the position and queues the observers' call; sending goes to a client that does nothing.
void BM_LocationSessionEvents(benchmark::State& state) {
  auto client = std::make_shared<ZCLocationShareClient>();
  client->ownUserId = [] { return std::optional<std::string>("me"); };
  client->send = [](uint64_t, const std::string&, const std::shared_ptr<ZCMessageContent>&,
                    const std::optional<std::string>&, ZCLocationShareClient::SendSuccess,
                    ZCLocationShareClient::SendError) { return std::shared_ptr<ZCMessage>(); };
  client->postReceived = [](const std::shared_ptr<ZCMessage>&) {};
  auto work = std::make_shared<tavi::SerialQueue>("bench.location.work");
  auto session = ZCRealTimeLocation::realTimeLocationWithtype(1, "u2", work, client);
  session->setRefreshTimeInterval(5);  // the timer waits on the main loop, which does not run here
  session->startRealTimeLocation();
  auto join = std::make_shared<ZCMessage>(1, "u2", 2, 1, ZCRealTimeLocationJoinMessage::messageWithExtra(std::nullopt));
  join->senderUserId = "u2";
  session->onReveiveLocationShareMessage(join);
  session->machineQueue().drain();
  if (session->currentStateName() != "connectedState") {
    state.SkipWithError("session not connected");
    return;
  }
  std::vector<std::shared_ptr<ZCMessage>> positions;
  for (int i = 0; i < 10000; ++i) {
    auto content = ZCRealTimeLocationStatusMessage::messageWithLocation(tavi::CLLocation::withCoordinate(31 + i * 1e-5, 121.5));
    auto message = std::make_shared<ZCMessage>(1, "u2", 2, 2 + i, content);
    message->senderUserId = "u" + std::to_string(2 + i % 3);
    positions.push_back(message);
  }
  for (auto _ : state) {
    for (const auto& message : positions) session->onReveiveLocationShareMessage(message);
    session->machineQueue().drain();
    work->drain();
  }
  state.SetItemsProcessed(state.iterations() * 10000);
  tavi::RunLoop::main().discardPending();
}
BENCHMARK(BM_LocationSessionEvents)->Unit(benchmark::kMillisecond);

void BM_MultipartBody1MB(benchmark::State& state) {
  const std::string picture(1 << 20, 'p');
  for (auto _ : state) {
    benchmark::DoNotOptimize(ZCUpload::multipartBody("token", "image_jpeg__ZC-2026-01-01_1_1", "image_jpeg", picture));
  }
  state.SetBytesProcessed(state.iterations() * (1 << 20));
}
BENCHMARK(BM_MultipartBody1MB)->Unit(benchmark::kMicrosecond);

void BM_MultipartUpload1MB(benchmark::State& state) {
  tavi::ScopedTemporaryHome home;
  chatpeer::UploadPeer peer;
  if (!ZCIMClient::sharedZCIMClient().setServerInfo("http://127.0.0.1:1/navi.xml", peer.baseUrl())) {
    state.SkipWithError("upload address refused");
    return;
  }
  const std::string picture(1 << 20, 'p');
  for (auto _ : state) {
    bool done = false;
    int32_t code = 0;
    ZCUpload::create()->uploadFileRequest(
        "token", "image_jpeg__ZC-bench", "image_jpeg", picture, nullptr,
        [&](const std::optional<std::string>&) { done = true; }, [&](int32_t c) { code = c, done = true; });
    tavi::RunLoop::main().runUntil([&] { return done; }, 30.0);
    if (code != 0) state.SkipWithError("upload failed");
  }
  state.SetBytesProcessed(state.iterations() * (1 << 20));
}
BENCHMARK(BM_MultipartUpload1MB)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
