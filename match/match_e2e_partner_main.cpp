// The other phone of the matching end-to-end test: a demo user who asks the test's user to be
// friends. It signs in to the operator as that user, connects to the chat server with the chat token
// the sign-in gave, asks the operator to add the friend ("func_friend_add", channel 2) and sends the
// "add_friend" chat command, then waits for the answer on the chat and asks the operator whether the
// two are friends now. One line each on its output:
//   asked                              (the request is with the operator and the command sent)
//   received <object name> <payload>   (for each message that arrives)
//   friends <is_friend>                (the operator's word once the accept message arrived)
// Exit status 0 when the accept message came and the operator reports the friendship.
//
//   match_e2e_partner --api URL --navi URL --upload URL --mobile MOBILE --password PASSWORD --to USER
#include <atomic>
#include <cstdio>
#include <map>
#include <mutex>
#include <string>

#include <nlohmann/json.hpp>

#include "account/profile/zu_profile_manager.h"
#include "api/zu_https_request_manager.h"
#include "api/zu_request_manager.h"
#include "chat/app/zu_app_messages.h"
#include "chat/client/zc_im_client.h"
#include "chat/messages/zc_notification_contents.h"
#include "platform/foundation/bundle.h"
#include "platform/foundation/crypto.h"
#include "platform/foundation/files.h"
#include "platform/foundation/json.h"
#include "platform/foundation/run_loop.h"

namespace {

using Json = nlohmann::ordered_json;

std::mutex outputMutex;
void say(const std::string& line) {
  std::lock_guard lock(outputMutex);
  std::printf("%s\n", line.c_str());
  std::fflush(stdout);
}

struct Listener : ZCIMClientReceiveMessageDelegate {
  std::atomic<bool> accepted{false};
  void onReceived(const std::shared_ptr<ZCMessage>& message, int32_t, const std::any&) override {
    std::string payload = message->content ? ZCIMClient::payloadOfMessageContent(message->content) : "";
    for (char& c : payload) {
      if (c == '\n') c = ' ';
    }
    const std::string name = message->objectName.value_or("?");
    say("received " + name + " " + payload);
    if (name == "ZU:AgreeReq") accepted = true;
  }
};

// Runs the main loop until `block`'s call completed; false after 30 s.
template <class Call>
bool complete(Call call, ZUResult& result, std::optional<ZUError>& error) {
  bool done = false;
  call([&](const ZUResult& r, const std::optional<ZUError>& e) { result = r, error = e, done = true; });
  return tavi::RunLoop::main().runUntil([&] { return done; }, 30) && !error;
}

}  // namespace

int main(int argc, char** argv) {
  std::map<std::string, std::string> args;
  for (int i = 1; i + 1 < argc; i += 2) args[argv[i]] = argv[i + 1];
  tavi::ScopedTemporaryHome home;
  tavi::PlistDictionary info = tavi::Bundle(tavi::Bundle::defaultResourcePath()).infoDictionary();
  info.set("HostBaseUrl", tavi::PlistValue(tavi::PlistDictionary{{"current", "e2e"}, {"e2e", args["--api"]}}));
  tavi::ScopedMainBundle bundle(info);

  // The operator's sign-in, as the sign-in screen makes it.
  ZUResult result;
  std::optional<ZUError> error;
  auto& api = ZUHttpsRequestManager::manager();
  if (!complete([&](ZUCompleteBlock block) { api.requestLoginWithMobile(args["--mobile"], tavi::md5HexUpper(args["--password"]), block); },
                result, error) || !result) {
    return 2;
  }
  auto& profile = ZUProfileManager::manager();
  profile.saveUserInfoFromDictionary(*result);

  auto& client = ZCIMClient::sharedZCIMClient();
  client.initWithAppKey("app-key");
  if (!client.setServerInfo(args["--navi"], args["--upload"])) return 3;
  for (const ZCContentClass* contentClass : ZUAppMessageClasses()) client.registerMessageType(*contentClass);
  auto listener = std::make_shared<Listener>();
  client.setReceiveMessageDelegate(listener);
  std::atomic<int> connected{0};
  client.connectWithToken(
      profile.zephCloudToken().value_or(""), [&](const std::string&) { connected = 1; }, [&](int64_t) { connected = -1; },
      [&] { connected = -1; });
  if (!tavi::RunLoop::main().runUntil([&] { return connected.load() != 0; }, 30) || connected.load() != 1) return 4;
  client.setCurrentUserInfo(std::make_shared<ZCUserInfo>(profile.userId(), profile.nickName(), profile.userAvatar()));

  // The request: first with the operator, then the command that tells the other phone.
  const std::string to = args["--to"];
  if (!complete([&](ZUCompleteBlock block) { api.requestFriendAddWithToUserId(std::stoll(to), 2, block); }, result, error)) return 5;
  auto command = ZCCommandMessage::messageWithName(std::string("add_friend"), std::nullopt);
  command->senderUserInfo = client.currentUserInfo();
  std::atomic<int> sent{0};
  client.sendMessage(
      1, to, command, std::nullopt, std::nullopt, [&](int64_t) { sent = 1; }, [&](int32_t, int64_t) { sent = -1; });
  if (!tavi::RunLoop::main().runUntil([&] { return sent.load() != 0; }, 30) || sent.load() != 1) return 6;
  say("asked");

  const bool accepted = tavi::RunLoop::main().runUntil([&] { return listener->accepted.load(); }, 60);
  std::string friends = "?";
  if (accepted &&
      complete([&](ZUCompleteBlock block) {
        ZURequestManager::manager().requestNodeUserWithFunctionName("func_is_friend_ship", Json(), Json{{"to_user_id", to}}, block);
      }, result, error) && result) {
    friends = tavi::stringValue(*result, "is_friend");
  }
  say("friends " + friends);
  client.drainQueues();
  client.logout();
  return accepted && friends == "1" ? 0 : 7;
}
