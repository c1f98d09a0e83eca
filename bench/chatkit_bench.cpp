// The chat views and the chat manager's own pieces: a conversation of 10,000 stored messages opened
// with its first screen laid out and rendered (375 × 667 points at scale 2), a received message shown
// in an open conversation (main-thread time), a group avatar composed from three avatars already
// fetched, and an application content encoded and decoded.
#include <benchmark/benchmark.h>

#include <memory>

#include "bench/chat_client_fixture.h"
#include "chat/app/zu_app_messages.h"
#include "chat/app/zu_group_avatar_manager.h"
#include "chat/client/zc_im_client.h"
#include "chat/kit/zc_conversation_view_controller.h"
#include "chat/kit/zcim.h"
#include "chat/messages/zc_media_contents.h"
#include "peers/http/http_peer.h"
#include "platform/foundation/dispatch.h"
#include "platform/foundation/run_loop.h"
#include "platform/graphics/graphics_backend.h"
#include "platform/graphics/image.h"
#include "platform/graphics/view_renderer.h"
#include "platform/ui/ui_testing.h"
#include "platform/ui/window.h"

namespace {

constexpr const char* kTarget = "bench-friend";
constexpr int kStored = 10000;

// The client signed in, the views set up on it, and a conversation of 10,000 stored messages.
bench_fixtures::SignedInChatClient& chat() {
  static auto* signedIn = [] {
    auto* made = new bench_fixtures::SignedInChatClient("chatkit-bench");
    CGGraphicsInstallBackend();
    UIScreen::mainScreen().setBounds(CGRectMake(0, 0, 375, 667));
    UIScreen::mainScreen().setScale(2);
    ZCIM::shareZCIM().initWithAppKey("bench-key");
    auto& client = ZCIMClient::sharedZCIMClient();
    for (int i = 0; i < kStored; ++i) {
      auto text = ZCTextMessage::messageWithContent("第" + std::to_string(i) + "条：今天收盘怎么样？看看 http://127.0.0.1/s");
      client.insertIncomingMessage(1, kTarget, kTarget, ReceivedStatus_READ, text, 1700000000000 + 60000LL * i);
    }
    return made;
  }();
  return *signedIn;
}

void BM_OpenConversationOf10000AndRenderFirstScreen(benchmark::State& state) {
  chat();
  auto window = tavi::makeUI<UIWindow>();
  window->makeKeyAndVisible();
  for (auto _ : state) {
    // The screen marks its conversation read on the kit's store queue, beside the main thread: held
    // back while the opening is timed, so only the main thread's work counts.
    state.PauseTiming();
    tavi::Semaphore gate;
    ZCConversationViewController::storeQueue().async([&gate] { gate.wait(); });
    state.ResumeTiming();
    auto screen = tavi::makeUI<ZCConversationViewController>(1, kTarget);
    window->setRootViewController(screen);
    screen->view()->layoutIfNeeded();
    benchmark::DoNotOptimize(UIViewRenderer::imageOfView(*window, 2).isNull());
    state.PauseTiming();
    gate.signal();
    window->setRootViewController(nullptr);
    tavi::RunLoop::main().runPending();
    ZCConversationViewController::storeQueue().drain();
    state.ResumeTiming();
  }
}
BENCHMARK(BM_OpenConversationOf10000AndRenderFirstScreen)->Unit(benchmark::kMillisecond);

void BM_ReceivedMessageShownInOpenConversation(benchmark::State& state) {
  chat();
  auto window = tavi::makeUI<UIWindow>();
  window->makeKeyAndVisible();
  auto screen = tavi::makeUI<ZCConversationViewController>(1, kTarget);
  window->setRootViewController(screen);
  screen->view()->layoutIfNeeded();
  int64_t id = 1000000;
  for (auto _ : state) {
    auto message = std::make_shared<ZCMessage>(1, kTarget, MessageDirection_RECEIVE, ++id,
                                               ZCTextMessage::messageWithContent("刚收到的消息"));
    message->senderUserId = kTarget;
    message->sentTime = 1800000000000 + id;
    // What the receive queue does, then the main queue's share: the row inserted and laid out.
    ZCIM::shareZCIM().dispatchReceivedMessage(message, 1);
    tavi::RunLoop::main().runPending();
    screen->conversationMessageCollectionView->layoutIfNeeded();
  }
  benchmark::DoNotOptimize(screen->conversationDataRepository.size());
  window->setRootViewController(nullptr);
  tavi::RunLoop::main().runPending();
}
BENCHMARK(BM_ReceivedMessageShownInOpenConversation)->Unit(benchmark::kMicrosecond);

void BM_GroupAvatarFromThreeCachedAvatars(benchmark::State& state) {
  CGGraphicsInstallBackend();
  UIScreen::mainScreen().setScale(2);
  tavi::HttpPeer avatars;
  std::vector<std::string> urls;
  for (const char* name : {"a", "b", "c"}) {
    avatars.on("GET", std::string("/") + name + ".png",
               tavi::PeerAnswer::text(*CGImage::imageWithColor(UIColor(0.2, 0.4, 0.8, 1), CGSizeMake(120, 120)).pngData(),
                                      "image/png"));
    urls.push_back(avatars.baseUrl() + "/" + name + ".png");
  }
  auto& composer = ZUGroupAvatarManager::manager();
  bool done = false;
  composer.mixImagesWithUrls(urls, [&](std::shared_ptr<UIImage>) { done = true; });  // fetched once here
  tavi::RunLoop::main().runUntil([&] { return done; }, 10);
  for (auto _ : state) {
    done = false;
    composer.mixImagesWithUrls(urls, [&](std::shared_ptr<UIImage> image) { done = image != nullptr; });
    while (!done) tavi::RunLoop::main().runPending();
  }
}
BENCHMARK(BM_GroupAvatarFromThreeCachedAvatars)->Unit(benchmark::kMillisecond);

void BM_AppContentEncodeAndDecode(benchmark::State& state) {
  ZUInquireMessage inquiry(360, "问问大家", "t-9", "浦发银行", "600000", "XSHG.ESA", "能买吗", "10086", "塔维演示",
                           "http://127.0.0.1/p/10086.png");
  for (auto _ : state) {
    auto payload = inquiry.encode();
    ZUInquireMessage decoded;
    decoded.decodeWithData(payload);
    benchmark::DoNotOptimize(decoded.stockCode);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_AppContentEncodeAndDecode);

}  // namespace
