// NetworksTallier: the usage log kit's facade. It keeps the session id, builds each record on the
// caller's thread and hands it to the batching server (networks_server.h).
//
// Every record operation runs under an exception guard: whatever it raises is logged and the call
// returns normally; the facade reports nothing to its callers. Any thread may call it (in the
// application every call comes from the main thread, and crash capture calls sendEvent from the
// thread that met the crash).
//
// Absent values: an empty text counts as absent, and so does a null `other`.
#pragma once

#include <cstdint>
#include <mutex>
#include <nlohmann/json_fwd.hpp>
#include <string>

#include "usagelog/networks_records.h"

namespace tavi {

class NetworksServer;

class NetworksTallier {
 public:
  static NetworksTallier& sharedInstance();

  // Starts the kit: a new session id, the four switches (crash capture installed when the fourth
  // is true), the observers of the background and foreground notifications, the server keeps the
  // app key and loads a stored batch, then a runtime record (mode "0", posted at once) and a client
  // record are handed on, and records that an earlier crash left behind are posted.
  void startWithAppKey(const std::string& appKey, const std::string& channel, const std::string& pageId,
                       bool isDebug, bool isSendBatch, bool isWifiSendOnly, bool isHandleExceptionLog,
                       const nlohmann::ordered_json& other);
  // The same with the switches (false, true, false, false).
  void startWithAppKey(const std::string& appKey, const std::string& channel, const std::string& pageId,
                       const nlohmann::ordered_json& other);
  // The same with no channel and no page id.
  void start(const std::string& appKey, const nlohmann::ordered_json& other);

  // Runtime record mode "1" under the current session (the application went to the background).
  void destory(const std::string& pageId, const nlohmann::ordered_json& other);
  // Page records: mode "0" shown, "1" left.
  void openPage(const std::string& pageId, const nlohmann::ordered_json& other);
  void closePage(const std::string& pageId, const nlohmann::ordered_json& other);
  // Incident record.
  void sendEvent(const std::string& eventId, int64_t duration, const nlohmann::ordered_json& other);
  // Hands the given user record on; `other` is not used.
  void sendUserInfo(const NetworksUser& user, const nlohmann::ordered_json& other);
  void sendUserInfoById(const std::string& userId, const std::string& userName, int32_t age,
                        const std::string& gender, const nlohmann::ordered_json& other);

  // Set one switch of the config; there is no such setter for crash capture.
  void isDebug(bool value);
  void isSendBatch(bool value);
  void isWifiSendOnly(bool value);

  // Takes the server's shared instance if none is kept yet.
  void initServer();
  // Observes the application's background, foreground and termination notifications, never twice.
  void handleAppEvent();
  // The notification handlers: a runtime record "1", then the waiting records written for a
  // restart (a process in the background may be ended without notice); a new session with runtime
  // "0" and client records (the server fills in the key and channel it remembered); at termination
  // the waiting records written.
  void didEnterBackgroundCallBack();
  void willEnterForegroundCallBack();
  void willTerminateCallBack();

  // The current session id ("" before the first start).
  std::string sessionId() const;

  NetworksTallier(const NetworksTallier&) = delete;
  NetworksTallier& operator=(const NetworksTallier&) = delete;

 private:
  NetworksTallier() = default;
  void startSession();
  void startWithSwitches(const std::string& appKey, const std::string& channel, const std::string& pageId,
                         bool isDebug, bool isSendBatch, bool isWifiSendOnly, bool isHandleExceptionLog,
                         const nlohmann::ordered_json& other, const char* diagnostic);
  NetworksServer& server();

  mutable std::mutex mutex_;
  NetworksServer* server_ = nullptr;
  std::string sessionId_;
};

}  // namespace tavi
