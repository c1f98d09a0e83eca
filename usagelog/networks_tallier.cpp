/*
 * Turns application calls and lifecycle notifications into usage records and passes them to the
 * shared server. A start makes a session id, sets the switches, registers the observers and then
 * hands over the first records; later calls stamp their records with the id that the last start or
 * return to the foreground stored. Record calls run inside guarded, so a raise ends that one call
 * and does not reach the caller. One mutex covers the session id and the kept server pointer, and
 * it is not held while a record is handed over.
 */
#include "usagelog/networks_tallier.h"

#include <exception>
#include <nlohmann/json.hpp>

#include "platform/foundation/log.h"
#include "platform/foundation/notification_center.h"
#include "platform/foundation/text.h"
#include "usagelog/networks_server.h"
#include "usagelog/networks_tallier_config.h"
#include "usagelog/networks_utils.h"
#include "usagelog/uncaught_exception_handler.h"

namespace tavi {
namespace {

using Json = nlohmann::ordered_json;
namespace networks_tallier {
constexpr char kTag[] = "NetworksTallier";
}  // namespace networks_tallier
constexpr char kDidEnterBackground[] = "UIApplicationDidEnterBackgroundNotification";
constexpr char kWillEnterForeground[] = "UIApplicationWillEnterForegroundNotification";
constexpr char kWillTerminate[] = "UIApplicationWillTerminateNotification";

void diagnostic(const char* line) {
  if (NetworksTallierConfig::sharedInstance().isDebug()) TAVI_LOG(Info, networks_tallier::kTag, line);
}

// Runs `body`; what it raises is logged and swallowed.
template <typename Body>
void guarded(Body&& body) {
  // A raise skips the rest of the body, but steps already done stay done: a start that fails in
  // checkAppKey keeps its new session id and switches. The second handler takes whatever does not
  // derive from std::exception and so has no text to log.
  try {
    body();
  } catch (const std::exception& e) {
    TAVI_LOG(Warning, networks_tallier::kTag, format("%@", e.what()));
  } catch (...) {
    TAVI_LOG(Warning, networks_tallier::kTag, "unknown exception");
  }
}

}  // namespace

NetworksTallier& NetworksTallier::sharedInstance() {
  // Created on first use and never deleted, so the `this` captured by the notification observers
  // stays valid until the process ends.
  static NetworksTallier* instance = new NetworksTallier();
  return *instance;
}

NetworksServer& NetworksTallier::server() {
  // Must run before the lock below: initServer takes the same mutex, and std::mutex cannot be
  // locked twice by one thread. The pointer is never reset, so it is still set when the lock is
  // taken again.
  initServer();
  std::lock_guard lock(mutex_);
  return *server_;
}

void NetworksTallier::initServer() {
  std::lock_guard lock(mutex_);
  if (!server_) server_ = &NetworksServer::sharedInstance();
}

std::string NetworksTallier::sessionId() const {
  std::lock_guard lock(mutex_);
  return sessionId_;
}

void NetworksTallier::startSession() {
  std::string id = NetworksUtils::getUUID();
  // The crash handler gets the id before it is moved into the member, because the move leaves `id`
  // without a usable value.
  UncaughtExceptionHandler::noteSessionId(id);
  std::lock_guard lock(mutex_);
  sessionId_ = std::move(id);
}

void NetworksTallier::startWithSwitches(const std::string& appKey, const std::string& channel,
                                        const std::string& pageId, bool isDebug, bool isSendBatch,
                                        bool isWifiSendOnly, bool isHandleExceptionLog, const Json& other,
                                        const char* line) {
  guarded([&] {
    // The order matters: the session comes first so that both records below carry the new id, and
    // the switches come before the diagnostic so that its line already follows this start's
    // isDebug.
    startSession();
    NetworksTallierConfig::sharedInstance().setIsDebug(isDebug, isSendBatch, isWifiSendOnly, isHandleExceptionLog);
    diagnostic(line);
    initServer();
    handleAppEvent();
    NetworksServer& kept = server();
    kept.checkAppKey(appKey);
    // Read once, so the runtime and client records share one id even if another thread starts a
    // session between them.
    const std::string session = sessionId();
    kept.sendAppRuntimeInfo(NetworksAppRuntimeInfo(appKey, std::string(), pageId, "0", other, session));
    kept.sendAppClientInfo(NetworksAppClientInfo(appKey, channel, other, session));
    UncaughtExceptionHandler::sendPendingCrashReports();
  });
}

void NetworksTallier::startWithAppKey(const std::string& appKey, const std::string& channel,
                                      const std::string& pageId, bool isDebug, bool isSendBatch,
                                      bool isWifiSendOnly, bool isHandleExceptionLog, const Json& other) {
  startWithSwitches(appKey, channel, pageId, isDebug, isSendBatch, isWifiSendOnly, isHandleExceptionLog, other,
                    "exec init 7");
}

void NetworksTallier::startWithAppKey(const std::string& appKey, const std::string& channel,
                                      const std::string& pageId, const Json& other) {
  // Batch posting is the one switch that is on here, so crash capture is not installed by this
  // start.
  startWithSwitches(appKey, channel, pageId, false, true, false, false, other, "exec init 4");
}

void NetworksTallier::start(const std::string& appKey, const Json& other) {
  startWithSwitches(appKey, std::string(), std::string(), false, true, false, false, other, "exec init 1");
}

void NetworksTallier::destory(const std::string& pageId, const Json& other) {
  guarded([&] {
    initServer();
    diagnostic("exec destory");
    // The app key is left empty here; only a start passes one in its records.
    server().sendAppRuntimeInfo(NetworksAppRuntimeInfo(std::string(), std::string(), pageId, "1", other, sessionId()));
  });
}

void NetworksTallier::openPage(const std::string& pageId, const Json& other) {
  guarded([&] {
    initServer();
    diagnostic("exec openPage");
    server().openPage(NetworksPage(std::string(), pageId, "0", other, sessionId()));
  });
}

void NetworksTallier::closePage(const std::string& pageId, const Json& other) {
  guarded([&] {
    initServer();
    diagnostic("exec closePage");
    server().closePage(NetworksPage(std::string(), pageId, "1", other, sessionId()));
  });
}

void NetworksTallier::sendEvent(const std::string& eventId, int64_t duration, const Json& other) {
  guarded([&] {
    initServer();
    diagnostic("exec sendEvent");
    server().sendEvent(NetworksEvent(std::string(), eventId, duration, other, sessionId()));
  });
}

// The record goes on as the caller built it, so unlike the other calls this one does not stamp the
// current session id.
void NetworksTallier::sendUserInfo(const NetworksUser& user, const Json& /*other*/) {
  guarded([&] {
    initServer();
    diagnostic("exec sendUserInfo");
    server().sendUserInfo(user);
  });
}

void NetworksTallier::sendUserInfoById(const std::string& userId, const std::string& userName, int32_t age,
                                       const std::string& gender, const Json& other) {
  guarded([&] {
    initServer();
    diagnostic("exec sendUserInfoById");
    server().sendUserInfoById(userId, userName, age, gender, other, sessionId());
  });
}

void NetworksTallier::isDebug(bool value) { NetworksTallierConfig::sharedInstance().setIsDebug(value); }
void NetworksTallier::isSendBatch(bool value) { NetworksTallierConfig::sharedInstance().setIsSendBatch(value); }
void NetworksTallier::isWifiSendOnly(bool value) { NetworksTallierConfig::sharedInstance().setIsWifiSendOnly(value); }

void NetworksTallier::handleAppEvent() {
  NotificationCenter& center = NotificationCenter::defaultCenter();
  // Removing before adding leaves one observer for each name however often a start runs. Without
  // it, two starts would send two runtime records for a single move to the background.
  center.removeObserver(this, kDidEnterBackground);
  center.removeObserver(this, kWillEnterForeground);
  center.removeObserver(this, kWillTerminate);
  center.addObserver(this, kDidEnterBackground, nullptr, [this](const Notification&) { didEnterBackgroundCallBack(); });
  center.addObserver(this, kWillEnterForeground, nullptr,
                     [this](const Notification&) { willEnterForegroundCallBack(); });
  center.addObserver(this, kWillTerminate, nullptr, [this](const Notification&) { willTerminateCallBack(); });
}

void NetworksTallier::didEnterBackgroundCallBack() {
  guarded([&] {
    diagnostic("App didEnterBackground");
    // destory has its own guard, so a failure while building or handing over the runtime record
    // still lets the save below run. The save comes second so that the stored batch includes that
    // record.
    destory(std::string(), Json());
    server().saveDataToLocal();
  });
}

void NetworksTallier::willTerminateCallBack() {
  guarded([&] { server().saveDataToLocal(); });
}

void NetworksTallier::willEnterForegroundCallBack() {
  guarded([&] {
    // The new id must be in place before the records are built, or they would count towards the
    // session that ended in the background.
    startSession();
    diagnostic("App willEnterForeground");
    NetworksServer& kept = server();
    // What the move to the background stored is taken back before the new session's records are
    // handed over.
    kept.loadDataFromLocal();
    const std::string session = sessionId();
    kept.sendAppRuntimeInfo(NetworksAppRuntimeInfo(std::string(), std::string(), std::string(), "0", Json(), session));
    kept.sendAppClientInfo(NetworksAppClientInfo(std::string(), std::string(), Json(), session));
  });
}

}  // namespace tavi
