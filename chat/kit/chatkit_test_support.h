// The kit's screens against the local chat server: the chat client signed in as "user-1", a window
// with a navigation stack, and helpers that put messages into the store as if they had arrived.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "chat/client/client_e2e_testing.h"
#include "chat/kit/zcim.h"
#include "chat/messages/zc_media_contents.h"
#include "peers/chat/upload_peer.h"
#include "platform/foundation/test_output_testing.h"
#include "platform/graphics/graphics_backend.h"
#include "platform/graphics/view_renderer.h"
#include "platform/ui/navigation_controller.h"
#include "platform/ui/ui_testing.h"
#include "platform/ui/window.h"

namespace chatkit_testing {

class KitScreenTest : public zc_e2e::ClientE2ETest {
 protected:
  static void SetUpTestSuite() { CGGraphicsInstallBackend(); }

  void SetUp() override {
    tavi::resetUIState();
    ZCIM::shareZCIM().resetForTesting();
    startClient(upload_.baseUrl());
    // Through the kit, as the application sets it up: received messages pass the kit's bridge.
    ZCIM::shareZCIM().initWithAppKey("app-key");
    ASSERT_TRUE(client().setServerInfo(navi_.naviUrl(), upload_.baseUrl()));
    // Pictures go to the media store with its token and come back under its address.
    zcproto::QNupTokenO token;
    token.set_token("up-token");
    commands_.SetAnswer("qnTkn", token);
    upload_.setExpectedToken("up-token");
    zcproto::AddUnpushPeriodI download;
    download.set_starttime(upload_.baseUrl() + "/media/picture");
    commands_.SetAnswer("qnUrl", download);
    signIn();
    window_ = tavi::makeUI<UIWindow>();
    window_->makeKeyAndVisible();
  }
  void TearDown() override {
    window_.reset();
    tavi::resetUIState();
    ZCIM::shareZCIM().resetForTesting();
    stopClient();
  }

  // Shows `screen` as the root of a navigation stack in the window, laid out.
  template <class Screen>
  std::shared_ptr<Screen> show(std::shared_ptr<Screen> screen) {
    navigation_ = tavi::makeUI<UINavigationController>(screen);
    window_->setRootViewController(navigation_);
    tavi::runPendingTasks();
    screen->view()->layoutIfNeeded();
    return screen;
  }

  // A message stored as received from `sender` at `ms`.
  std::shared_ptr<ZCMessage> storeReceived(uint64_t type, const std::string& target, const std::string& sender,
                                           std::shared_ptr<ZCMessageContent> content, int64_t ms) {
    auto message = client().insertIncomingMessage(type, target, sender, ReceivedStatus_UNREAD, std::move(content), ms);
    EXPECT_TRUE(message && message->messageId > 0);
    return message;
  }
  std::shared_ptr<ZCMessage> storeSent(uint64_t type, const std::string& target,
                                       std::shared_ptr<ZCMessageContent> content, int64_t ms) {
    auto message = client().insertOutgoingMessage(type, target, SentStatus_SENT, std::move(content), ms);
    EXPECT_TRUE(message && message->messageId > 0);
    return message;
  }
  static std::shared_ptr<ZCTextMessage> text(std::string content) { return ZCTextMessage::messageWithContent(std::move(content)); }

  // Writes the window as a PNG beside the test binary, for a person to look at.
  void renderToPng(const std::string& name) {
    window_->layoutIfNeeded();
    EXPECT_TRUE(UIViewRenderer::writePNG(*window_, tavi::testOutputPath(name + ".png"), 2));
  }

  chatpeer::UploadPeer upload_;
  std::shared_ptr<UIWindow> window_;
  std::shared_ptr<UINavigationController> navigation_;
};

}  // namespace chatkit_testing
