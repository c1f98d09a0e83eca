// The calls the account screens make into parts of the application built elsewhere: the start-up
// task chain that runs after a sign-in, and the usage log kit that receives the sign-in and
// registration events. The application shell installs them at launch; tests install recorders.
// Main thread.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <nlohmann/json_fwd.hpp>
#include <string>
#include <vector>

class UIButton;
class UIImageView;

// A stored chat conversation, as the chat client lists it.
struct ZUChatConversationRef {
  int conversationType = 0;
  std::string targetId;
};

struct ZUAccountHooks {
  // Runs the start-up task chain (initializeManagers of the shared initializer) and calls
  // `allFinished` on its all-finished report. Empty: nothing runs and `allFinished` is never called.
  std::function<void(std::function<void()> allFinished)> initializeManagers;
  // Receives usage events instead of the usage log kit (tests). Empty: the kit's sendEvent.
  std::function<void(const std::string& eventId, int64_t duration, const nlohmann::ordered_json& other)> sendEvent;

  // The image cache's clean-up of the pictures it keeps on disk.
  std::function<void()> clearImageDiskCache;
  // The push manager's unregisterRemoteNotification.
  std::function<void()> unregisterRemoteNotification;
  // The chat client's stored conversations of the given types, and its clear and remove of one.
  std::function<std::vector<ZUChatConversationRef>(const std::vector<int>& types)> getConversationList;
  std::function<void(int type, const std::string& targetId)> clearMessages;
  std::function<void(int type, const std::string& targetId)> removeConversation;

  // The image download-and-cache extension: shows the picture at `url` in the image view (or as the
  // button's background image for the normal state). Screens call loadImage / loadButtonImage,
  // which hand these the address ready for use (the token of the moment added to a stored address).
  std::function<void(const std::string& url, const std::shared_ptr<UIImageView>& view)> setImageWithURL;
  std::function<void(const std::string& url, const std::shared_ptr<UIButton>& button)> setButtonBackgroundImageWithURL;

  // Replaces every slot.
  static void install(ZUAccountHooks hooks);
  static const ZUAccountHooks& current();

  static void runInitializeManagers(std::function<void()> allFinished);
  // The stored picture address made ready for use (zu_account::pictureAddressForUse), then the slot.
  static void loadImage(const std::string& storedUrl, const std::shared_ptr<UIImageView>& view);
  static void loadButtonImage(const std::string& storedUrl, const std::shared_ptr<UIButton>& button);
  // Sends one of the named usage events with duration 200 and {<time key>, "userid", "terminal": "0"},
  // the user id read from the profile now.
  static void sendUsageEvent(const std::string& eventId);
};
