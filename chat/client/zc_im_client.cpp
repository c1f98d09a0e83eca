/*
 * Runs the one client object between the app and the chat engine: set-up, connecting,
 * reconnecting, and the answers to background, foreground and network events. After
 * initWithAppKey(), connect() stores the token and the callbacks, checkCmp() finds the chat server
 * in the navigation data or requests it, and the engine's answer is worked through in
 * handleConnectAck(). A lost connection goes to handleConnectionException(); both can call
 * startRetry(), whose timer leads through reconnect() back to checkCmp(). status_ steers these
 * steps, so the order of its changes matters. mutex_ guards token, user and delegates, and the
 * timers live on the main run loop.
 */
#include "chat/client/zc_im_client.h"

#include <cstring>

#include "chat/client/util/zc_amr_data_converter.h"
#include "chat/client/util/zc_local_configuration.h"
#include "chat/client/util/zc_logger.h"
#include "chat/client/util/zc_utilities.h"
#include "chat/client/zc_extension.h"
#include "chat/client/zc_listeners.h"
#include "chat/client/zc_navi.h"
#include "chat/client/zc_real_time_location_service.h"
#include "chat/engine/engine_api.h"
#include "chat/messages/zc_builtin_contents.h"
#include "platform/foundation/bundle.h"
#include "platform/foundation/class_registry.h"
#include "platform/foundation/dispatch.h"
#include "platform/foundation/files.h"
#include "platform/foundation/log.h"
#include "platform/foundation/notification_center.h"
#include "platform/foundation/run_loop.h"
#include "platform/foundation/text.h"
#include "platform/foundation/user_defaults.h"
#include "platform/net/reachability.h"
#include "platform/ui/window.h"

namespace {

constexpr double kSuspendDelay = 120;
constexpr double kEndTaskDelay = 1;
constexpr double kConnectTimeout = 120;
constexpr double kHeartbeatInterval = 15;
constexpr double kNaviTimeout = 10;

// The flags the engine keeps per object name: every content of the library, including those whose
// classes live with services built elsewhere, so received messages of each kind are stored and
// counted as their kind asks. Status contents are given 0.
struct EngineFlag {
  const char* objectName;
  int32_t flag;
};
constexpr EngineFlag kEngineFlags[] = {
    {"ZC:TxtMsg", 3},      {"ZC:ImgMsg", 3},       {"ZC:VcMsg", 3},        {"ZC:DizNtf", 1},
    {"ZC:ImgTextMsg", 3},  {"ZC:GrpNtf", 1},       {"ZC:ContactNtf", 1},   {"ZC:ProfileNtf", 1},
    {"ZC:CmdNtf", 1},      {"ZC:InfoNtf", 1},      {"ZC:LBSMsg", 3},       {"ZC:PSMultiImgTxtMsg", 3},
    {"ZC:PSImgTxtMsg", 3}, {"ZC:PSCmd", 0},        {"ZC:ReadNtf", 0},      {"ZC:CmdMsg", 0},
    {"ZC:TypSts", 0},      {"ZC:CSCha", 0},        {"ZC:CsChaR", 0},       {"ZC:CsHs", 0},
    {"ZC:CsHsR", 0},       {"ZC:CsSp", 0},         {"ZC:CsEnd", 0},        {"ZC:CsUpdate", 0},
    {"ZC:CsPullEva", 0},   {"ZC:RcCmd", 0},        {"ZC:RcNtf", 1},        {"ZC:FileMsg", 3},
    {"ZC:SRSMsg", 0},      {"ZC:RRRspMsg", 0},     {"ZC:RRReqMsg", 0},
};

const char* kSignalNames[] = {"ZC:CsEva", "ZC:CsUpdate", "ZC:CsPullEva", "ZC:CsChaR", "ZC:CsEnd", "ZC:CsSp",
                              "ZC:CsHsR", "ZC:CsHs",     "ZC:CSCha",     "ZC:RLJoin", "ZC:RL",    "ZC:RLQuit",
                              "ZC:RcCmd", "ZC:TypSts",   "ZC:ReadNtf",   "ZC:RRReqMsg", "ZC:RRRspMsg", "ZC:SRSMsg"};

// Waiting on the main thread for a task queued to that same thread would never end, so there the
// task runs in place. Either way it is finished on return, which lets callers capture local
// variables by reference.
void runOnMainSync(const std::function<void()>& task) {
  if (tavi::RunLoop::isMainThread()) {
    task();
  } else {
    tavi::dispatchMainSync(task);
  }
}

bool hasFormatFault(const std::string& token) {
  return token.find('<') != std::string::npos || token.find('>') != std::string::npos ||
         token.find(' ') != std::string::npos;
}

std::string defaultNaviServer() {
  if (auto configured = tavi::Bundle::main().currentEnvironmentString("ZCNaviServer")) return *configured;
  return "http://127.0.0.1/navi.xml";
}

// New navigation answers reach the extension modules (on the navigation thread).
class NaviForwarder : public ZCNaviObserver {
 public:
  void OnNaviDataRefresh(const std::shared_ptr<ZCNaviDataInfo>& info) override {
    ZCLibExtensionManager::sharedManager().notifyConfiguration(info);
  }
};

}  // namespace

ZCIMClient& ZCIMClient::sharedZCIMClient() {
  // Made on first use and not deleted, so timers, queued tasks and engine listeners that hold a
  // plain pointer into it stay valid until the process ends.
  static ZCIMClient* client = new ZCIMClient();
  return *client;
}

ZCIMClient::ZCIMClient()
    : zcListener_(std::make_unique<ZCReceiveMessageListener>()),
      zcConnectExceptionListener_(std::make_unique<ZCConnectionStatusChangeListener>()),
      zcConnectAckListener_(std::make_unique<ZCConnectAckListener>()),
      sendQueue_(std::make_unique<tavi::SerialQueue>("vez.ivaroruzo.darovodozivUrozi")),
      reconnectQueue_(std::make_unique<tavi::SerialQueue>("zer.adoruroze.reconnectQueue")),
      discussionQueue_(std::make_unique<tavi::SerialQueue>("vav.avezezado.vuzedadiriVover")),
      receiveQueue_(std::make_unique<tavi::SerialQueue>("zer.adoruroze.recivemessageQueue")) {
  ZCMentionedInfo::setCurrentUserIdProvider(
      [] { return ZCIMClient::sharedZCIMClient().currentUserId().value_or(std::string()); });
}

// ---- Set-up ----

void ZCIMClient::initWithAppKey(const std::string& appKey) {
  runOnMainSync([this, appKey] { initIMClientWithAppKey(appKey); });
}

void ZCIMClient::initIMClientWithAppKey(const std::string& appKey) {
  statusDelegate_.reset();
  auto& center = tavi::NotificationCenter::defaultCenter();
  // Init may be called again. Removing the old observers first keeps a notification from being
  // handled twice, and the old reachability monitor is stopped below for the same reason.
  center.removeObserver(this);
  center.addObserver(this, "UIApplicationDidEnterBackgroundNotification", nullptr,
                     [this](const tavi::Notification&) { handleAppSuspend(); });
  center.addObserver(this, "UIApplicationWillEnterForegroundNotification", nullptr,
                     [this](const tavi::Notification&) { handleAppResume(); });
  center.addObserver(this, "kZCNetworkReachabilityChangedNotification", nullptr,
                     [this](const tavi::Notification& note) {
                       int status = 1;
                       if (const auto* monitor = std::any_cast<std::shared_ptr<tavi::Reachability>>(&note.object());
                           monitor && *monitor) {
                         status = static_cast<int>((*monitor)->currentReachabilityStatus());
                       } else {
                         ZCLog("networkChanged: unknown reachabily obj", 6, true);
                       }
                       networkChanged(status);
                     });
  if (reachability_) reachability_->stopNotifier();
  reachability_ = tavi::Reachability::reachabilityForInternetConnection();
  reachability_->startNotifier();
  if (UIApplication::sharedApplication().applicationState() == UIApplicationState::Background) {
    sdkRunningMode_ = 0;
    handleAppSuspend();
  } else {
    sdkRunningMode_ = 1;
  }

  if (appKey.empty()) {
    ZCLog("init error, appkey is error.", 7, true);
    return;
  }
  ZCLog("init start", 4, true);
  auto& defaults = tavi::UserDefaults::standard();
  {
    std::lock_guard<std::mutex> lock(mutex_);
    appKey_ = defaults.stringForKey("zcAppKey").value_or("");
    if (appKey_ != appKey) {
      appKey_ = appKey;
      (void)defaults.setObject(appKey, "zcAppKey");  // a text: never refused
      (void)defaults.synchronize();  // a failed write is logged by the store, and the next change writes again
    }
    deviceId_ = defaults.stringForKey("zcDeviceToken").value_or("");
    voipDeviceToken_ = defaults.stringForKey("zcVoIPDeviceToken").value_or("");
  }
  std::string documents = ZCUtilities::applicationDocumentsDirectory();
  std::string caches = ZCUtilities::zephImageCacheDirectory();
  if (!tavi::makeDirectories(documents) || !tavi::makeDirectories(caches)) {
    ZCLog("cannot make " + documents + " or " + caches, 6);
  }
  std::string bundleId = tavi::Bundle::main().infoDictionary().find("CFBundleIdentifier")
                             ? tavi::Bundle::main().infoDictionary().find("CFBundleIdentifier")->asString()
                             : std::string("tavi");
  ZCLog("CFBundleIdentifier:" + bundleId, 2);
  if (!zc_engine_init(appKey.c_str(), bundleId.c_str(), deviceId_.c_str(), documents.c_str(), caches.c_str())) {
    // Its folders are missing (see above); every later call answers "client uninitialized" (33002).
    ZCLog("the chat engine did not start: no folder " + documents + " or " + caches, 6);
  }
  // The modules must be loaded before notifyAppKey(), which reaches loaded modules only, and
  // before registerAllSignalMessage() below, which asks them for their names.
  ZCLibExtensionManager::sharedManager().loadAllExtensionModules();
  ZCLibExtensionManager::sharedManager().notifyAppKey(appKey);

  // The built-in classes come first and the table after them, so for a name in both the table's
  // flag is the last one the engine is given.
  for (const ZCContentClass* contentClass : ZCBuiltInContentClasses()) registerMessageType(*contentClass);
  // A registration fails only without an engine context, whose failed start is logged above.
  for (const EngineFlag& entry : kEngineFlags) (void)zc_engine_register_message_type(entry.objectName, entry.flag);
  registerAllSignalMessage();
  zc_engine_set_message_listener(zcListener_.get());
  ZCRealTimeLocationService::sharedService().initWithReceiveMessageListener();
  ZCRealTimeLocationService::sharedService().configureWithClientDefaults();
  {
    std::lock_guard<std::mutex> lock(mutex_);
    naviServer_ = defaultNaviServer();
    fileServer_.reset();
  }
  // The observer hears of new answers only, so the one already cached is handed to the modules
  // here by hand. The observer is added once even if init runs again, because a second one would
  // tell the modules twice.
  auto navi = ZCNaviDataManager::sharedInstance().getNaviData();
  if (!naviObserver_) {
    naviObserver_ = std::make_shared<NaviForwarder>();
    ZCNaviDataManager::sharedInstance().addNaviObserver(naviObserver_);
  }
  ZCLibExtensionManager::sharedManager().notifyConfiguration(navi);
  // Clears the status delegate and gives the engine its exception listener. An app has to set its
  // own status delegate after init, or it is lost here.
  setZCConnectionStatusChangeDelegate(nullptr);
}

void ZCIMClient::registerMessageType(const ZCContentClass& contentClass) {
  if (contentClass.objectName.empty()) {
    ZCLog("object name cannot be nil", 7);
    return;
  }
  // A second class under a known name does not replace the first in the mapper, but the method
  // goes on and its flag is still sent to the engine.
  if (!ZCMessageMapper::sharedMapper().registerMessageType(contentClass, contentClass.objectName)) {
    ZCLog("message type already registered, the first class stays: " + contentClass.objectName, 2);
  }
  uint32_t flag = contentClass.persistentFlag;
  if (flag & kZCPersistentStatus) flag = 0;
  // Fails only without an engine context, whose failed start init() logs.
  (void)zc_engine_register_message_type(contentClass.objectName.c_str(), static_cast<int32_t>(flag));
}

std::vector<std::string> ZCIMClient::getSignalMessageClassList() {
  std::vector<std::string> names(std::begin(kSignalNames), std::end(kSignalNames));
  for (auto& name : ZCLibExtensionManager::sharedManager().getSignalMessageClassList()) names.push_back(name);
  return names;
}

void ZCIMClient::registerAllSignalMessage() {
  auto names = getSignalMessageClassList();
  if (names.empty()) return;
  // The engine takes one flat block of equal slots. Name i starts at i * kIdEntrySize, and the
  // copy stops one byte short of the slot's end; since the block is filled with zeros beforehand,
  // a name is terminated even when it is cut. "ZC:CsEva" fills 8 bytes and leaves the rest zero.
  std::vector<char> slots(names.size() * ZephCloud::kIdEntrySize, '\0');
  for (size_t i = 0; i < names.size(); ++i) {
    std::strncpy(slots.data() + i * ZephCloud::kIdEntrySize, names[i].c_str(), ZephCloud::kIdEntrySize - 1);
  }
  zc_engine_register_signal_messages(slots.data(), static_cast<int32_t>(names.size()));
}

void ZCIMClient::setDeviceToken(const std::string& token) {
  if (hasFormatFault(token)) ZCLog("deviceToken格式错误，参考demo的获取deviceToken的处理！", 6);
  zc_engine_set_device_token(token.c_str());
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (token.empty() || token == deviceId_) return;
    deviceId_ = token;
  }
  (void)tavi::UserDefaults::standard().setObject(token, "zcDeviceToken");  // a text: never refused
  // A failed write is logged by the store, and the next change writes again.
  (void)tavi::UserDefaults::standard().synchronize();
  if (status_ != ZCConnectionStatusConnecting && isValidUser()) {
    tavi::logMessage(tavi::LogLevel::Info, "ZephCloud", "device token changed, reconnect");
    // reconnect() does nothing while the status is Connected, so it is set back first. A connect
    // already under way is left alone by the condition above.
    status_ = ZCConnectionStatusUnconnected;
    tavi::dispatchAfter(0.3, [] { ZCIMClient::sharedZCIMClient().reconnect(); });
  }
}

void ZCIMClient::setVoIPDeviceToken(const std::string& token) {
  if (hasFormatFault(token)) ZCLog("VoIPDeviceToken格式错误，参考demo的获取deviceToken的处理！", 6);
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (token.empty() || token == voipDeviceToken_) return;
    voipDeviceToken_ = token;
  }
  (void)tavi::UserDefaults::standard().setObject(token, "zcVoIPDeviceToken");  // a text: never refused
  // A failed write is logged by the store, and the next change writes again.
  (void)tavi::UserDefaults::standard().synchronize();
}

bool ZCIMClient::setServerInfo(const std::string& naviServer, const std::string& fileServer) {
  ZCLog("setServerInfo:" + naviServer + ", fileServer:" + fileServer, 5, true);
  // Both servers are needed, or nothing changes. Call this after init, which puts the default
  // navigation server back and forgets the file server.
  if (naviServer.empty() || fileServer.empty()) return false;
  std::lock_guard<std::mutex> lock(mutex_);
  // A full URL is taken as it is (the local navigation server); a bare host gets the scheme and path.
  naviServer_ = tavi::hasPrefix(naviServer, "http") ? naviServer : "http://" + naviServer + "/navi.xml";
  fileServer_ = tavi::hasPrefix(fileServer, "http") ? fileServer : "http://" + fileServer;
  return true;
}

std::string ZCIMClient::naviServer() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return naviServer_;
}

std::optional<std::string> ZCIMClient::fileServer() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return fileServer_;
}

std::string ZCIMClient::fileStoragePath() const { return ZCUtilities::getFileStoragePath(); }

void ZCIMClient::setCurrentUserInfo(const std::shared_ptr<ZCUserInfo>& user) {
  std::lock_guard<std::mutex> lock(mutex_);
  // While a user id is known, only information for that same id is accepted, and null is refused
  // too. Without an id, the one in the given user becomes the current id.
  if (currentUserId_ && (!user || user->userId != currentUserId_)) {
    ZCLog("Warning：设置的currentUserInfo的userId与当前登录的userId不匹配！", 6);
    return;
  }
  currentUserInfo_ = user;
  if (!currentUserId_ && user) currentUserId_ = user->userId;
}

std::shared_ptr<ZCUserInfo> ZCIMClient::currentUserInfo() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return currentUserInfo_;
}

void ZCIMClient::setCurrentToken(const std::optional<std::string>& token) {
  std::lock_guard<std::mutex> lock(mutex_);
  currentToken_ = token;
  if (token) {
    // A token starts with empty lists, so rooms joined under the former one are not joined again.
    // Without a token the lists are absent rather than empty, which makes rejoinChatRoomList()
    // return and keeps a late join from being recorded. reconnect() does not come through here, so
    // the rooms outlive a lost connection.
    chatRoomList_.emplace();
    conversationNotifyCache_.emplace();
  } else {
    chatRoomList_.reset();
    conversationNotifyCache_.reset();
  }
}

std::optional<std::string> ZCIMClient::currentToken() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return currentToken_;
}

std::optional<std::string> ZCIMClient::currentUserId() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return currentUserId_;
}

std::optional<std::string> ZCIMClient::getUserIdByToken(const std::optional<std::string>& token) {
  ZCLog("getUserIdByToken:", 2);
  if (!token || token->empty()) return std::nullopt;
  std::string userId;
  if (!zc_engine_get_current_user_id(&userId) || userId.empty()) return std::nullopt;
  return userId;
}

bool ZCIMClient::isViewKitPresent() { return tavi::ClassRegistry::shared().containsClass("ZCIM"); }

void ZCIMClient::setReceiveMessageDelegate(const std::shared_ptr<ZCIMClientReceiveMessageDelegate>& delegate,
                                           std::any object) {
  if (zcListener_->delegate() && isViewKitPresent()) {
    ZCLog("The receive delegate belongs on the chat-views kit when the kit is used.", 6);
    ZCLog("Remove the chat-views kit when only the library is used.", 6);
  }
  zcListener_->setDelegate(delegate, std::move(object));
}

void ZCIMClient::setWatchKitStatusDelegate(const std::shared_ptr<ZCWatchKitStatusDelegate>& delegate) {
  std::lock_guard<std::mutex> lock(mutex_);
  watchKitStatusDelegate_ = delegate;
}

std::shared_ptr<ZCWatchKitStatusDelegate> ZCIMClient::watchKitStatusDelegate() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return watchKitStatusDelegate_;
}

void ZCIMClient::setEnviromentChangedListener(int32_t event) { zc_engine_notify_environment(event); }

int ZCIMClient::getCurrentNetworkStatus() const { return static_cast<int>(tavi::currentNetworkStatus()); }

void ZCIMClient::setLogLevel(uint64_t level) {
  // Levels 1, 2 and 3 set the console to 6, 5 and 4; another level is stored but leaves the
  // console as it was.
  logLevel_ = level;
  auto& logger = ZCLogger::sharedLogger();
  if (level == 1) logger.setConsoleLogLevel(6);
  if (level == 2) logger.setConsoleLogLevel(5);
  if (level == 3) logger.setConsoleLogLevel(4);
}

int64_t ZCIMClient::getDeltaTime() const { return zc_engine_get_delta_time(); }

bool ZCIMClient::isValidUser() const {
  // Tells whether reconnecting makes sense, not whether there is a connection: Unconnected with a
  // token counts as valid. In one of the three states below, reconnect() returns without trying.
  int64_t status = status_;
  if (status == ZCConnectionStatusKickedOffline || status == ZCConnectionStatusSignedOut ||
      status == ZCConnectionStatusTokenIncorrect) {
    return false;
  }
  std::lock_guard<std::mutex> lock(mutex_);
  return currentToken_ && !currentToken_->empty();
}

// ---- Timers on the main run loop ----

void ZCIMClient::scheduleMain(uint64_t& task, double delay, std::function<void()> action) {
  // Each slot holds at most one pending timer, as a new one replaces the old. The slot is cleared
  // before the action runs, so the action can schedule again into the same slot, as the heartbeat
  // does, and startRetry() sees that no retry is pending. The timer writes through a pointer to
  // the slot, so `task` must be a member and not a local variable.
  cancelMain(task);
  uint64_t* slot = &task;
  task = tavi::RunLoop::main().scheduleAfter(delay, [slot, action = std::move(action)] {
    *slot = 0;
    action();
  });
}

void ZCIMClient::cancelMain(uint64_t& task) {
  if (task != 0) tavi::RunLoop::main().unschedule(task);
  task = 0;
}

// ---- Life cycle ----

void ZCIMClient::handleAppSuspend() {
  // The connection is kept for kSuspendDelay, 120 seconds, so a short trip to the background need
  // not cost a reconnect. With forceKeepAlive set, no suspend is scheduled.
  ZCLog("app suspend", 4, true);
  sdkRunningMode_ = 0;
  setEnviromentChangedListener(102);
  backgroundTask_ = true;
  cancelMain(suspendTask_);
  if (!ZCLocalConfiguration::sharedInstance().forceKeepAlive) {
    scheduleMain(suspendTask_, kSuspendDelay, [this] { delaySuspend(); });
  }
}

void ZCIMClient::delaySuspend() {
  ZCLog("delay suspend", 4, true);
  cancelMain(suspendTask_);
  stopRetry();
  stopChatRoomHeartbeatTimer();
  if (sdkRunningMode_ == 1) {
    backgroundTask_ = false;
    suspended_ = false;
    return;
  }
  setEnviromentChangedListener(107);
  // From here handleConnectionException(), startRetry() and reconnect() return early, so the loss
  // that follows starts no retry in the background. The status must leave Connected, or
  // reconnect() would do nothing on resume; a kicked or signed-out status is kept by the check.
  suspended_ = true;
  if (isValidUser()) status_ = ZCConnectionStatusUnconnected;
  ZCLog("background task finished", 4, true);
  scheduleMain(endTaskTask_, kEndTaskDelay, [this] { delayEndBackgroundTask(); });
}

void ZCIMClient::delayEndBackgroundTask() {
  ZCLog("delayEndBackgroundTask", 4, true);
  cancelMain(endTaskTask_);
  backgroundTask_ = false;
}

void ZCIMClient::handleAppResume() {
  ZCLog("app resume", 4, true);
  sdkRunningMode_ = 1;
  setEnviromentChangedListener(103);
  cancelMain(suspendTask_);
  cancelMain(endTaskTask_);
  // Resets the retry count, so a later retry begins with the shortest delay again. suspended_ has
  // to be false before reconnect(), which returns otherwise. If the app came back within the 120
  // seconds and is still connected, reconnect() starts nothing.
  stopRetry();
  backgroundTask_ = false;
  suspended_ = false;
  reconnect();
}

void ZCIMClient::networkChanged(int reachability) {
  ZCLog(tavi::format("App NetChanged: %zd", static_cast<long long>(reachability)), 4, true);
  if (!isValidUser()) return;
  // Reachability 0, 1 and 2 are reported as 1, 5 and 4. Then the status is set to Unconnected even
  // if a connection stood, or reconnect() would return. Without a network no attempt is scheduled;
  // the next change brings one. In the background the reconnect waits for the resume.
  tellStatus(mapConnectionCode(reachability));
  status_ = ZCConnectionStatusUnconnected;
  stopRetry();
  if (reachability == 0) {
    setEnviromentChangedListener(101);
    return;
  }
  if (sdkRunningMode_ == 1) reconnect();
}

// ---- Connection ----

int64_t ZCIMClient::mapConnectionCode(int64_t code) {
  // Takes two kinds of number: engine codes and, from networkChanged(), reachability values. For
  // handleConnectionException() the result 0 is special, since it ends the retries instead of
  // starting one; 10004 and 33005 give it. Code 0 itself gives 1, and an unlisted code gives -1.
  switch (code) {
    case 0:
    case 100:
    case 3001:
    case 9002:
      return 1;
    case 1:
      return 5;
    case 2:
      return 4;
    case 2001:
    case 2002:
    case 2004:
      return 9;
    case 2003:
    case 3002:
      return 8;
    case 10004:
    case 33005:
      return 0;
    case 31010:
      return 6;
    default:
      return -1;
  }
}

void ZCIMClient::tellStatus(int64_t status) {
  std::shared_ptr<ZCConnectionStatusChangeDelegate> delegate;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Copied under the lock and called without it, because a delegate may call methods of this
    // class that take mutex_, which is not recursive. status_ is not touched here; callers set it
    // themselves, some before and some after this call.
    delegate = statusDelegate_;
  }
  if (delegate) delegate->onConnectionStatusChanged(status);
  ZCLibExtensionManager::sharedManager().notifyConnectionStatusChanged(status);
  ZCLog(tavi::format("onConnectionStatusChanged: %zd", static_cast<long long>(status)), 5, true);
}

void ZCIMClient::setZCConnectionStatusChangeDelegate(const std::shared_ptr<ZCConnectionStatusChangeDelegate>& delegate) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (statusDelegate_ && isViewKitPresent()) {
      ZCLog("The connection-status delegate belongs on the chat-views kit when the kit is used.", 6);
    }
    statusDelegate_ = delegate;
  }
  zc_engine_set_exception_listener(zcConnectExceptionListener_.get());
}

void ZCIMClient::connectWithToken(const std::optional<std::string>& token, ConnectSuccess success, ErrorCode error,
                                  Callback tokenIncorrect) {
  runOnMainSync([&] { connect(token, std::move(success), std::move(error), std::move(tokenIncorrect)); });
}

void ZCIMClient::connect(const std::optional<std::string>& token, ConnectSuccess success, ErrorCode error,
                         Callback tokenIncorrect) {
  ZCLog("app connect", 5, true);
  // A token with blanks at either end is refused like a missing one. The stored token goes as
  // well, so after such a call the retries have nothing to connect with.
  if (!token || token->empty() || tavi::trim(*token) != *token) {
    if (error) error(-1000);
    tellStatus(ZCConnectionStatusUnconnected);
    status_ = ZCConnectionStatusUnconnected;
    setCurrentToken(std::nullopt);
    // The token itself is a credential: never logged.
    ZCLog("connect error, token is illegal", 7, true);
    return;
  }
  zc_engine_set_device_info("Apple", ZCUtilities::currentDeviceModel().c_str(),
                            ZCUtilities::currentSystemVersion().c_str(), ZCUtilities::currentNetWork().c_str(),
                            ZCUtilities::currentCarrier().c_str());
  // The same token in a session that still counts is answered with 34001 and starts nothing. After
  // a kick or a sign-out isValidUser() is false, so the same token can be used again.
  if (currentToken() == token && isValidUser()) {
    if (error) error(34001);
    ZCLog("Warning: 不要用同一个token多次connect, sdk会自动做好重连工作！！！", 6);
    return;
  }
  // The ack listener has room for one set of callbacks, so a second connect during the first would
  // overwrite those of the first caller. It is turned away with -1000 instead.
  if (status_ == ZCConnectionStatusConnecting) {
    ZCLog("Warning: connect只能调用一次, 仅当token无效时才会再次调用connect。", 6);
    if (error) tavi::dispatchGlobal([error] { error(-1000); });
    return;
  }
  tellStatus(ZCConnectionStatusConnecting);
  status_ = ZCConnectionStatusConnecting;
  setCurrentToken(token);
  zcConnectAckListener_->success = std::move(success);
  zcConnectAckListener_->error = std::move(error);
  zcConnectAckListener_->tokenIncorrect = std::move(tokenIncorrect);
  // Lets handleConnectAck() refresh the navigation data once after this connect. reconnect() does
  // not set it again, so reconnects ask for no such refresh.
  zcConnectAckListener_->firstConnect = true;
  ZCLibExtensionManager::sharedManager().notifyCurrentToken(*token);
  auto cachedToken = ZCNaviDataManager::sharedInstance().getNaviToken();
  if (cachedToken && cachedToken != token) ZCNaviDataManager::sharedInstance().clearNaviData();
  checkCmp();
}

void ZCIMClient::checkCmp() {
  if (ZCNaviDataManager::sharedInstance().isServerAvailable("cmp")) {
    connect();
  } else {
    updateCmp(true);
  }
}

void ZCIMClient::connect() {
  auto server = ZCNaviDataManager::sharedInstance().getNaviServerInfo("cmp");
  // The entry must be exactly host and port. Otherwise the failure goes to the ack listener with
  // 30008, and since engineConnectPending_ is not set here, it is not taken for a failed engine
  // connect.
  if (!server || server->size() != 2) {
    ZCLog("no server info in navi.", 6, true);
    zcConnectAckListener_->OnConnectAck(30008, "no server info found");
    return;
  }
  ZCLog("connect " + (*server)[0] + ":" + (*server)[1], 4, true);
  auto navi = ZCNaviDataManager::sharedInstance().getNaviData();
  bool publicService = navi ? navi->isPublicServiceEnabled : true;
  auto token = currentToken().value_or("");
  // Set before the engine is called, because its answer may come on another thread before
  // zc_engine_connect() returns.
  engineConnectPending_ = true;
  zc_engine_connect(token.c_str(), (*server)[0].c_str(), static_cast<uint16_t>(tavi::intValueOf((*server)[1])),
                    zcConnectAckListener_.get(), false, publicService);
}

// `connecting` has three meanings. True: a connect waits for the server, and success goes on to
// connect(). False: a refresh that is requested in any case and reconnects if the answer changed.
// Missing: the same refresh, but skipped unless needRequestNavi() asks for it.
void ZCIMClient::updateCmp(std::optional<bool> connecting) {
  std::string key = appKey_;
  std::string token = currentToken().value_or("");
  if (!connecting && !ZCNaviDataManager::sharedInstance().needRequestNavi(key, token)) return;
  ZCNaviThread::requestNavi(
      naviServer(), key, token, kSDKVersion, kNaviTimeout,
      [this, connecting](bool changed) {
        ZCLog(tavi::format("get navi success: %d, %d.", changed ? 1 : 0, connecting.value_or(false) ? 1 : 0), 4, true);
        tavi::dispatchMain([this, connecting, changed] {
          if (connecting.value_or(false)) {
            // Asked again because the user may have signed out, or the connect timer may have run
            // out, while the request was under way.
            if (status_ == ZCConnectionStatusConnecting) reconnectQueue_->async([this] { connect(); });
          } else if (changed && isValidUser()) {
            status_ = ZCConnectionStatusUnconnected;
            tavi::logMessage(tavi::LogLevel::Info, "ZephCloud", "cmp changed, sdk reconnect!");
            stopRetry();
            reconnect();
          }
        });
      },
      [this, connecting](int64_t code, const std::string& text) {
        ZCLog(tavi::format("get navi error: %zd, %@.", static_cast<long long>(code), text), 6, true);
        if (connecting) zcConnectAckListener_->OnConnectAck(static_cast<int32_t>(code), text.c_str());
      });
}

void ZCIMClient::handleConnectAck(int32_t code, const std::string& text) {
  clearConnectTimer();
  // exchange() reads and clears the mark in one step, so it counts for this answer only. A failure
  // without the mark came before the engine was called, and by default the navigation data is then
  // only aged, not dropped.
  const bool connectFailed = engineConnectPending_.exchange(false) && code != 0;
  auto* listener = zcConnectAckListener_.get();
  if (status_ == ZCConnectionStatusSignedOut) {
    // Signed out meanwhile: the answer is dropped with its callbacks.
    ZCLog(tavi::format("ZCConnectAckListener status ==>%d", code), 5, true);
  } else if (code != 0) {
    ZCLog(tavi::format("ZCConnectAckListener status ==>%d", code), 5, true);
    {
      switch (code) {
        case 31001: case 31002: case 31004: case 31005: case 31008: case 31009: case 31010: case 33001: case -1000:
          break;
        case 31006:
        case 33003:
          ZCNaviDataManager::sharedInstance().clearNaviData();
          startRetry();
          break;
        default:
          // The retry connects to the cached chat server whatever the cache's age, so merely
          // expiring the answer would retry a server that moved (a restarted service on another
          // port) for ever: a failed engine connect drops the answer, and the retry asks the
          // navigation server first. A failed navigation request keeps the answer it could not
          // refresh.
          if (connectFailed) {
            ZCNaviDataManager::sharedInstance().clearNaviData();
          } else {
            ZCNaviDataManager::sharedInstance().setNaviDataOverTime();
          }
          startRetry();
          break;
      }
      if (code == 31004) {
        clearCurrentToken();
        // The caller's own callback takes the place of the status notice; without one, the status
        // delegate is told. The status set below makes isValidUser() false, which stops later
        // reconnects.
        if (auto incorrect = listener->tokenIncorrect) {
          tavi::dispatchGlobal(incorrect);
        } else {
          tavi::dispatchMain([this] { tellStatus(ZCConnectionStatusTokenIncorrect); });
        }
        status_ = ZCConnectionStatusTokenIncorrect;
      } else {
        auto userId = getUserIdByCurrentToken();
        {
          std::lock_guard<std::mutex> lock(mutex_);
          currentUserId_ = userId;
          if (userId && (!currentUserInfo_ || currentUserInfo_->userId != userId)) {
            currentUserInfo_ = std::make_shared<ZCUserInfo>(userId, std::nullopt, std::nullopt);
          }
        }
        if (auto error = listener->error) tavi::dispatchGlobal([error, code] { error(code); });
        tellStatus(ZCConnectionStatusUnconnected);
        // The navigation data was dropped above for this code. On the first connect it is fetched
        // again at once, and firstConnect is cleared so that repeated failures do not repeat this
        // request.
        if (listener->firstConnect && code == 31006) {
          listener->firstConnect = false;
          updateCmp(false);
        }
        status_ = ZCConnectionStatusUnconnected;
      }
    }
  } else {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      currentUserId_ = text;
      // On success the text is the user id. Information set earlier for the same id is kept;
      // otherwise a bare entry with the id replaces it.
      if (!currentUserInfo_ || currentUserInfo_->userId != text) {
        currentUserInfo_ = std::make_shared<ZCUserInfo>(text, std::nullopt, std::nullopt);
      }
    }
    ZCLibExtensionManager::sharedManager().notifyUserId(text);
    tellStatus(ZCConnectionStatusConnected);
    status_ = ZCConnectionStatusConnected;
    stopRetry();
    if (auto success = listener->success) tavi::dispatchGlobal([success, text] { success(text); });
    uploadVoIPDeviceToken([] { ZCLog("Upload VoIP device token success.", 4); },
                          [](int32_t code) { ZCLog(tavi::format("Upload VoIP device token error - %zd.", code), 5, true); });
    if (listener->firstConnect) {
      listener->firstConnect = false;
      updateCmp(false);
    }
  }
  std::shared_ptr<ZCWatchKitStatusDelegate> watch;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    watch = watchKitStatusDelegate_;
  }
  if (watch) watch->notifyWatchKitConnectionStatusChanged(status_);
  // One set of callbacks is good for one answer. Clearing them keeps a later answer from calling
  // them again, and the tasks queued above hold their own copies.
  listener->success = nullptr;
  listener->error = nullptr;
  listener->tokenIncorrect = nullptr;
}

void ZCIMClient::handleConnectionException(int32_t code) {
  ZCLog(tavi::format("ZCConnectionStatusChangeListener ==>%d", code), 5, true);
  ZCLog(tavi::format("__global_last_connection_status : %ld", static_cast<long>(status_.load())), 5, true);
  // A loss during suspension is expected, and handleAppResume() reconnects. Below, a kicked or
  // signed-out session is final, so only the watch delegate hears of it, and during Connecting the
  // ack decides what happens next.
  if (suspended_) return;
  std::shared_ptr<ZCWatchKitStatusDelegate> watch;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    watch = watchKitStatusDelegate_;
  }
  int64_t status = status_;
  if (status == ZCConnectionStatusKickedOffline || status == ZCConnectionStatusSignedOut) {
    if (watch) watch->notifyWatchKitConnectionStatusChanged(status);
    return;
  }
  if (status == ZCConnectionStatusConnecting) {
    ZCLog("is connecting, wait response", 4, true);
    return;
  }
  int64_t mapped = mapConnectionCode(code);
  status_ = mapped;
  if (mapped != 0) {
    startRetry();
  } else {
    stopRetry();
  }
  tellStatus(mapped);
  if (watch) watch->notifyWatchKitConnectionStatusChanged(mapped);
}

void ZCIMClient::startRetry() {
  // A pending retry is left to run, so repeated failures neither push it back nor raise the count.
  // Nothing is scheduled without a token or in the background, where handleAppResume() takes over.
  if (retryTask_ != 0 || suspended_ || !currentToken() || sdkRunningMode_ != 1) return;
  uint64_t delay = retryDelay(retryCount_, ZCLocalConfiguration::sharedInstance().maxReconnectTimer);
  scheduleMain(retryTask_, static_cast<double>(delay), [this] { reconnect(); });
  ZCLog(tavi::format("schedule reconnect timer: %ds", static_cast<int>(delay)), 4, true);
  ++retryCount_;
}

// With a maximum of 64 the delays are 1, 2, 4, 8, 16 and 32 seconds, then 64 for each further try.
// A maximum of 10 gives 1, 2, 4 and 8, then 10.
uint64_t ZCIMClient::retryDelay(int count, uint64_t maximum) {
  static const uint64_t kDelays[] = {1, 2, 4, 8, 16, 32};
  return count >= 0 && count <= 5 ? std::min(maximum, kDelays[count]) : maximum;
}

void ZCIMClient::stopRetry() {
  retryCount_ = 0;
  cancelMain(retryTask_);
}

void ZCIMClient::reconnect() {
  ZCLog("reconnect timer fired", 4, true);
  cancelMain(retryTask_);
  ZCLog(tavi::format("connection status: %zd", static_cast<long long>(status_.load())), 5, true);
  if (suspended_ || !isValidUser() || status_ == ZCConnectionStatusConnected) return;
  reconnect([](const std::string&) { ZCLog("reconnect success", 5, true); },
            [](int64_t code) { ZCLog(tavi::format("reconnect fail: %zd", static_cast<long long>(code)), 5, true); });
}

void ZCIMClient::reconnect(ConnectSuccess success, ErrorCode error) {
  if (status_ == ZCConnectionStatusConnecting || !isValidUser()) return;
  ZCLog("reconnect:error:", 4, true);
  status_ = ZCConnectionStatusConnecting;
  tellStatus(ZCConnectionStatusConnecting);
  // If no answer comes in 120 seconds, connectTimerExpired() takes the status out of Connecting.
  // While it stays there, a further reconnect returns at the check above.
  scheduleMain(connectTask_, kConnectTimeout, [this] { connectTimerExpired(); });
  zcConnectAckListener_->success = [this, success](const std::string& userId) {
    rejoinChatRoomList();
    if (success) success(userId);
  };
  zcConnectAckListener_->error = std::move(error);
  reconnectQueue_->asyncAfter(0.1, [this] { tavi::dispatchMain([this] { checkCmp(); }); });
}

void ZCIMClient::connectTimerExpired() {
  clearConnectTimer();
  if (status_ == ZCConnectionStatusConnecting) {
    status_ = ZCConnectionStatusUnconnected;
    startRetry();
  }
}

void ZCIMClient::clearConnectTimer() { cancelMain(connectTask_); }

void ZCIMClient::startChatRoomHeartbeatTimer() {
  ZCLog("startChatRoomHeartbeatTimer", 4, true);
  stopChatRoomHeartbeatTimer();
  // The function schedules itself again, so it needs a reference to itself. A strong one would
  // keep it alive for ever; with a weak one heartbeat_ is the owner, and resetting that in
  // stopChatRoomHeartbeatTimer() ends the chain even from within a beat. The first beat comes
  // after 15 seconds, not at once.
  auto beat = std::make_shared<std::function<void()>>();
  *beat = [this, weak = std::weak_ptr<std::function<void()>>(beat)] {
    sendChatRoomHeartbeat();
    if (auto again = weak.lock()) scheduleMain(heartbeatTask_, kHeartbeatInterval, *again);
  };
  heartbeat_ = beat;
  scheduleMain(heartbeatTask_, kHeartbeatInterval, *beat);
}

void ZCIMClient::stopChatRoomHeartbeatTimer() {
  ZCLog("stopChatRoomHeartbeatTimer", 4, true);
  cancelMain(heartbeatTask_);
  heartbeat_.reset();
}

void ZCIMClient::sendChatRoomHeartbeat() {
  if (status_ == ZCConnectionStatusConnected) setEnviromentChangedListener(105);
}

void ZCIMClient::rejoinChatRoom(const std::string& roomId, int32_t messageCount, Callback success, ErrorCode error) {
  if (roomId.empty()) return;
  // Held between -1 and 50: 200 becomes 50 and -5 becomes -1.
  int32_t count = std::clamp(messageCount, -1, 50);
  auto* listener = new ZCOperationAckListener(
      [this, roomId, success] {
        // The timers belong to the main run loop, hence the step to the main queue. If the user
        // has signed out meanwhile, chatRoomList_ is absent and the room is not recorded.
        tavi::dispatchMain([this, roomId] {
          {
            std::lock_guard<std::mutex> lock(mutex_);
            if (chatRoomList_) chatRoomList_->insert(roomId);
          }
          startChatRoomHeartbeatTimer();
        });
        if (success) success();
      },
      std::move(error));
  zc_engine_join_chatroom(roomId.c_str(), 4, count, listener, true);
}

void ZCIMClient::rejoinChatRoomList() {
  std::set<std::string> rooms;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!chatRoomList_) return;
    // Copied so that the joins run without the lock; their success handler takes the same lock to
    // insert into this very set.
    rooms = *chatRoomList_;
  }
  for (const auto& room : rooms) {
    rejoinChatRoom(
        room, -1, [room] { ZCLog("rejoin chatroom: " + room + " success", 4, true); },
        [room](int64_t code) {
          ZCLog(tavi::format("rejoin chatroom: %@ failed, status: %zd", room, static_cast<long long>(code)), 4, true);
        });
  }
}

void ZCIMClient::disconnect(bool keepPush) {
  // Set before the engine is told, because handleConnectAck() and handleConnectionException() look
  // for this status and then start no retry.
  status_ = ZCConnectionStatusSignedOut;
  ZCLog(keepPush ? "disconnect" : "logout", 5, true);
  ZCLibExtensionManager::sharedManager().notifyLogoutEvent();
  zc_engine_disconnect(keepPush ? 2 : 4);
  // setCurrentToken() takes mutex_ itself, so it has to be called before the lock below; the other
  // way round would block for ever.
  setCurrentToken(std::nullopt);
  std::lock_guard<std::mutex> lock(mutex_);
  currentUserId_.reset();
  currentUserInfo_.reset();
}

void ZCIMClient::drainQueues() {
  // The queues are drained one after another: a task that a later queue puts into one drained
  // earlier is not waited for, and tasks posted to the main queue still have to be run by the
  // caller.
  sendQueue_->drain();
  reconnectQueue_->drain();
  receiveQueue_->drain();
  discussionQueue_->drain();
}

std::optional<std::string> ZCIMClient::decodeAMRToWAVE(const std::optional<std::string>& data) const {
  return ZCAMRDataConverter::sharedAMRDataConverter().decodeAMRToWAVE(data);
}

std::optional<std::string> ZCIMClient::encodeWAVEToAMR(const std::optional<std::string>& data, int channels,
                                                       int bitsPerSample) const {
  return ZCAMRDataConverter::sharedAMRDataConverter().encodeWAVEToAMR(data, channels, bitsPerSample);
}

ZephCloud::MessageListener* ZCIMClient::receiveListener() { return zcListener_.get(); }

void ZCIMClient::notifySendCompletion(int64_t messageId, int32_t status) {
  std::shared_ptr<ZCWatchKitStatusDelegate> watch;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    watch = watchKitStatusDelegate_;
  }
  if (watch) watch->notifyWatchKitSendMessageCompletion(messageId, status);
}
