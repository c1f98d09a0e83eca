// The other side of the chat end-to-end test: a second chat client in a process of its own, as the
// friend 10087 on another phone. It signs in through the navigation server it is given, sends every
// content and command to its peer, then prints each message it receives, one line each:
//   ready
//   sent <object name>                 (for each acknowledged send)
//   received <object name> <payload>   (for each message the peer sends it)
// and ends after `--expect` messages arrived (or 60 s). Exit status 0 when all went as expected.
// Without --to it sends nothing: the user's other phone, that only receives.
//
//   chat_e2e_partner --navi URL --upload URL --token TOKEN [--to USER --group GROUP] --expect N
#include <atomic>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <map>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "chat/app/zu_app_messages.h"
#include "chat/client/zc_im_client.h"
#include "chat/messages/zc_media_contents.h"
#include "chat/messages/zc_notification_contents.h"
#include "platform/foundation/files.h"
#include "platform/foundation/run_loop.h"
#include "platform/graphics/graphics_backend.h"
#include "platform/graphics/image.h"
#include "platform/services/audio.h"

namespace {

std::mutex outputMutex;
void say(const std::string& line) {
  std::lock_guard lock(outputMutex);
  std::printf("%s\n", line.c_str());
  std::fflush(stdout);
}

struct Printer : ZCIMClientReceiveMessageDelegate {
  std::atomic<int> count{0};
  void onReceived(const std::shared_ptr<ZCMessage>& message, int32_t, const std::any&) override {
    std::string payload = message->content ? ZCIMClient::payloadOfMessageContent(message->content) : "";
    for (char& c : payload) {
      if (c == '\n') c = ' ';
    }
    say("received " + message->objectName.value_or("?") + " " + payload);
    ++count;
  }
};

}  // namespace

int main(int argc, char** argv) {
  std::map<std::string, std::string> args;
  for (int i = 1; i + 1 < argc; i += 2) args[argv[i]] = argv[i + 1];
  const int expect = std::stoi(args.count("--expect") ? args["--expect"] : "0");
  tavi::ScopedTemporaryHome home;
  CGGraphicsInstallBackend();

  auto& client = ZCIMClient::sharedZCIMClient();
  client.initWithAppKey("app-key");
  if (!client.setServerInfo(args["--navi"], args["--upload"])) return 2;
  for (const ZCContentClass* contentClass : ZUAppMessageClasses()) client.registerMessageType(*contentClass);
  auto printer = std::make_shared<Printer>();
  client.setReceiveMessageDelegate(printer);

  std::atomic<int> connected{0};
  client.connectWithToken(
      args["--token"], [&](const std::string&) { connected = 1; }, [&](int64_t) { connected = -1; }, [&] { connected = -1; });
  if (!tavi::RunLoop::main().runUntil([&] { return connected.load() != 0; }, 30) || connected.load() != 1) return 3;
  client.setCurrentUserInfo(std::make_shared<ZCUserInfo>(std::string("10087"), std::string("股友"), std::string("")));
  say("ready");

  const std::string to = args["--to"];
  const std::string group = args["--group"];
  std::atomic<int> acknowledged{0}, failed{0};
  auto send = [&](uint64_t type, const std::string& target, std::shared_ptr<ZCMessageContent> content,
                  std::optional<std::string> push = std::nullopt) {
    const std::string name = content->messageClass().objectName;
    // Commands carry their sender's profile, as the chat views attach it.
    if (std::dynamic_pointer_cast<ZCCommandMessage>(content)) content->senderUserInfo = client.currentUserInfo();
    auto done = [&, name](int64_t) { say("sent " + name), ++acknowledged; };
    auto refused = [&, name](int32_t code, int64_t) { say("failed " + name + " " + std::to_string(code)), ++failed; };
    if (std::dynamic_pointer_cast<ZCImageMessage>(content)) {
      client.sendImageMessage(type, target, content, push, ZCIMClient::MediaProgress{}, done, refused);
    } else {
      client.sendMessage(type, target, content, push, std::nullopt, done, refused);
    }
  };
  if (!to.empty()) {
    const CGImage picture = CGImage::gradientImage(UIColor(0.2, 0.5, 0.9, 1), UIColor(0.9, 0.6, 0.2, 1), CGSizeMake(64, 48), true);
    send(1, to, ZCTextMessage::messageWithContent("你好，看看这个 http://127.0.0.1/s"));
    send(1, to, ZCImageMessage::messageWithImage(picture));
    send(1, to, ZCVoiceMessage::messageWithAudio(tavi::makeWav(std::vector<int16_t>(8000 * 2, 500), 8000), 2));
    send(1, to, ZCLocationMessage::messageWithLocationImage(picture, {31.24, 121.49}, std::string("外滩")));
    send(1, to, std::make_shared<ZUStockMessage>("35.50", "恒生电子", "600570", "XSHG.ESA"), "[股票分享]");
    send(1, to, std::make_shared<ZUInquireMessage>(360, "问问", "t-7", "恒生电子", "600570", "XSHG.ESA", "还能拿吗", "10087", "股友", ""));
    send(1, to, ZURecommendFriendMessage::initWithUserInfo(nlohmann::ordered_json{{"nick_name", "老王"}, {"user_id", "10088"}}));
    send(1, to, ZUInfomationMessage::initWithDict(nlohmann::ordered_json{{"title", "和身边的朋友一起炒股"}, {"url", "http://127.0.0.1/w"}}));
    send(1, to, std::make_shared<ZUAcceptMessage>("10087", "股友", ""));
    send(3, group, ZCTextMessage::messageWithContent("群里好"));
    send(1, to, ZCCommandMessage::messageWithName(std::string("add_friend"), std::nullopt));
    send(1, to, ZCCommandMessage::messageWithName(
                    std::string("add_friend"), std::string(R"({"user_id": 10087, "nick_name": "股友", "friend_remark": "老股友"})")));
    send(1, to, ZCCommandMessage::messageWithName(std::string("delete_friend"), std::nullopt));
  }
  const int sends = to.empty() ? 0 : 13;
  if (!tavi::RunLoop::main().runUntil([&] { return acknowledged.load() + failed.load() == sends; }, 30)) return 4;

  const bool all = tavi::RunLoop::main().runUntil([&] { return printer->count.load() >= expect; }, 60);
  client.drainQueues();
  client.logout();
  return all && failed.load() == 0 ? 0 : 5;
}
