// Extension modules: parts of the program the chat library knows only by class name. The manager
// makes the modules of its fixed list whose classes are present, forwards to them what the client
// learns, collects their signal messages and lets them hold received messages back.
//
// Threads: modules are loaded on the main thread at set-up; the notifications come on their callers'
// threads (main thread, receive queue, navigation thread), so modules guard their own state.
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "chat/messages/zc_message.h"

struct ZCNaviDataInfo;

class ZCLibExtensionModule {
 public:
  virtual ~ZCLibExtensionModule() = default;
  virtual void destroyModule() {}
  // Object names registered with the engine as signal messages.
  virtual std::vector<std::string> getSignalMessageClassList() { return {}; }
  virtual bool didHoldReceivedMessage(const std::shared_ptr<ZCMessage>&, bool /*isOffline*/) { return false; }
  virtual void setAppKey(const std::string&) {}
  virtual void setConfiguration(const std::shared_ptr<ZCNaviDataInfo>&) {}
  virtual void setUserId(const std::string&) {}
  virtual void setCurrentToken(const std::string&) {}
  virtual void notifyConnectionStatusChanged(int64_t) {}
  virtual void notifyLogoutEvent() {}
};

class ZCLibExtensionManager {
 public:
  using Loader = std::function<std::shared_ptr<ZCLibExtensionModule>()>;

  static ZCLibExtensionManager& sharedManager();
  // The class names the manager looks for, in order.
  static constexpr const char* kModuleList = "ZCCallModule, ZCLogManager";
  // Makes a module class present in the program under its name (its `loadZephExtensionModule`).
  static void registerModuleClass(const std::string& name, Loader loader);

  // Loads the modules of the list whose classes are present, once; later calls add nothing.
  void loadAllExtensionModules();
  std::vector<std::string> getSignalMessageClassList();
  // True at the first module that holds the message; the later ones are not asked.
  bool didHoldReceivedMessage(const std::shared_ptr<ZCMessage>& message, bool isOffline);
  void notifyAppKey(const std::string& appKey);
  void notifyConfiguration(const std::shared_ptr<ZCNaviDataInfo>& info);
  void notifyUserId(const std::string& userId);
  void notifyCurrentToken(const std::string& token);
  void notifyConnectionStatusChanged(int64_t status);
  void notifyLogoutEvent();
  std::vector<std::shared_ptr<ZCLibExtensionModule>> moduleList() const;

 private:
  ZCLibExtensionManager() = default;
  void each(const std::function<void(ZCLibExtensionModule&)>& call);
  mutable std::mutex mutex_;
  bool loaded_ = false;
  std::vector<std::shared_ptr<ZCLibExtensionModule>> modules_;
};
