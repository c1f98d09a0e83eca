#include "quotekit/session/q7_session.h"

#include <arpa/inet.h>
#include <sys/utsname.h>

#include <algorithm>
#include <cstring>
#include <nlohmann/json.hpp>

#include "platform/foundation/bundle.h"
#include "platform/foundation/clock.h"
#include "platform/foundation/crypto.h"
#include "platform/foundation/dispatch.h"
#include "platform/foundation/files.h"
#include "platform/foundation/json.h"
#include "platform/foundation/log.h"
#include "platform/foundation/notification_center.h"
#include "platform/foundation/timer.h"
#include "platform/net/reachability.h"
#include "quotekit/codec/message_factory.h"
#include "quotekit/codec/record.h"
#include "quotekit/codec/tag_item.h"
#include "quotekit/session/byte_transforms.h"
#include "quotekit/session/q7_packet.h"

using nlohmann::ordered_json;

namespace {

constexpr const char* kTag = "Q7Session";
constexpr double kCheckInterval = 3.0;
constexpr double kSyncTimeout = 15.0;
constexpr double kLoginTimeout = 5.0;
constexpr double kRetryDelay = 3.0;
constexpr int32_t kMaxReconnectTries = 4;
constexpr int32_t kMaxTimeoutsBeforeReconnect = 4;
constexpr int32_t kMaxLoginAttempts = 5;
constexpr double kMaxLoginBackoff = 8.0;
constexpr double kMaxLoginRetryWait = 60.0;
constexpr int32_t kMaxBadTemplateAnswers = 3;
constexpr size_t kDrainBatchBytes = 64 * 1024;
// sendQ7Operation: the request's deadline has passed, so it is not written.
constexpr int32_t kPastDeadline = -3;
// The user name of an anonymous login when no credentials are held.
constexpr const char* kDefaultUserName = "guest";
constexpr const char* kWillEnterForeground = "UIApplicationWillEnterForegroundNotification";

// Body tags of login and register.
constexpr int32_t kTagCipheredJson = 20123;
constexpr int32_t kTagAppKey = 20124;
constexpr int32_t kTagVersion = 20005;
constexpr int32_t kTagErrorNo = 20016;
constexpr int32_t kTagErrorText = 20017;
constexpr int32_t kTagHeartbeat = 108;
constexpr int32_t kTagAccessGroup = 30065;
constexpr int32_t kTagAccessCode = 20018;

double wallNow() { return tavi::Clock::current().now(); }
double monotonicNow() { return tavi::Clock::current().monotonic(); }

// Settings that the kit once carried in its code live in the application's property list.
std::string infoString(const char* key) {
  const tavi::PlistValue* value = tavi::Bundle::main().objectForInfoDictionaryKey(key);
  if (!value || !value->isString()) {
    TAVI_LOG(Warning, kTag, std::string("no ") + key + " in Info.plist");
    return {};
  }
  return value->asString();
}

const std::string& deviceIdentifier() {
  static const std::string uuid = tavi::uuidString();
  return uuid;
}

std::string osType() {
  utsname name{};
  if (::uname(&name) != 0) return "Linux";
  return std::string(name.sysname) + " " + name.release;
}

std::string bytesOf(ICvCommTagItem* item) {
  if (!item) return {};
  int32_t len = 0;
  const uint8_t* bytes = item->getRawData(0, &len);
  if (!bytes || len <= 0) return {};
  std::string text(reinterpret_cast<const char*>(bytes), static_cast<size_t>(len));
  // A stop-bit text arrives with its terminating byte cleared to 0.
  while (!text.empty() && text.back() == '\0') text.pop_back();
  return text;
}

// Takes one resend from the operation's budget; false when none is left.
bool spendResend(CvQ7Operation& operation) {
  int32_t left = operation.weight.load();
  do {
    if (left <= 0) return false;
  } while (!operation.weight.compare_exchange_weak(left, left - 1));
  return true;
}

// The session's own heartbeats need a delegate; their results mean nothing to it.
class HeartbeatResponder final : public INetworkResponse {
 public:
  void handleMessage(const Q7Message&, int32_t, const std::any&) override {}
};

}  // namespace

struct IQ7Session::Result {
  std::shared_ptr<INetworkResponse> delegate;
  Q7Message message;
  int32_t error;
  std::any userInfo;
};

// ---------------------------------------------------------------------------------------------
// CvQ7Operation

CvQ7Operation::CvQ7Operation(Q7Message packet, std::shared_ptr<INetworkResponse> delegate, std::any userInfo)
    : packet(std::move(packet)), delegate(std::move(delegate)), userInfo(std::move(userInfo)) {}

bool CvQ7Operation::isTimeout() const {
  const double sent = sendingTime.load();
  return sent >= 0 && monotonicNow() - sent >= timeout;
}

// ---------------------------------------------------------------------------------------------
// Construction and the network thread

std::shared_ptr<IQ7Session> IQ7Session::make() { return std::shared_ptr<IQ7Session>(new IQ7Session()); }

IQ7Session::IQ7Session()
    : settings_(std::make_unique<IQ7SessionSettings>()), heartbeatResponder_(std::make_shared<HeartbeatResponder>()) {}

IQ7Session::~IQ7Session() {
  tavi::NotificationCenter::defaultCenter().removeObserver(this);
  status_.store(kQ7StatusDestroyed);
  std::shared_ptr<tavi::RunLoop> loop;
  std::shared_ptr<CvQ7Connection> connection;
  {
    std::lock_guard lock(stateMutex_);
    loop = loop_;
    connection = q7Connection_;
  }
  if (loop) {
    loop->perform(
        [this, connection] {
          if (connection) {
            connection->closeConnection();
            connection->setDelegate(nullptr);
          }
          stopQ7Checking();
          stopConnectionTimers();
        },
        true);
    networkThread_->end();
  }
  shutdownQueue();
}

void IQ7Session::createNetworkThread() {
  std::lock_guard lock(stateMutex_);
  if (loop_) return;
  networkThread_ = std::make_unique<tavi::LoopThread>();
  loop_ = networkThread_->loop();
}

std::shared_ptr<tavi::RunLoop> IQ7Session::networkLoop() const {
  std::lock_guard lock(stateMutex_);
  return loop_;
}

void IQ7Session::onNetworkThread(std::function<void()> task) {
  createNetworkThread();
  auto loop = networkLoop();
  if (loop->isCurrent()) {
    task();
    return;
  }
  std::weak_ptr<IQ7Session> weak = weak_from_this();
  loop->post([weak, task = std::move(task)] {
    if (auto self = weak.lock()) task();
  });
}

void IQ7Session::performOnNetworkThread(const std::function<void()>& task) {
  createNetworkThread();
  networkLoop()->perform(task, true);
}

void IQ7Session::setUnwrittenHookForTesting(std::function<void()> hook) {
  std::lock_guard lock(stateMutex_);
  unwrittenHook_ = std::move(hook);
}

// ---------------------------------------------------------------------------------------------
// Accessors

void IQ7Session::setDelegate(std::weak_ptr<ISessionEvent> delegate) {
  std::lock_guard lock(stateMutex_);
  delegate_ = std::move(delegate);
}

void IQ7Session::setPushHandleDelegate(std::weak_ptr<INetworkServerPush> delegate) {
  std::lock_guard lock(stateMutex_);
  pushHandleDelegate_ = std::move(delegate);
}

std::string IQ7Session::name() const {
  std::lock_guard lock(stateMutex_);
  return name_;
}

void IQ7Session::setName(std::string name) {
  std::lock_guard lock(stateMutex_);
  name_ = std::move(name);
}

std::string IQ7Session::templateFilePath() const {
  std::lock_guard lock(stateMutex_);
  return templateFilePath_;
}

bool IQ7Session::isConnected() const {
  std::lock_guard lock(stateMutex_);
  return q7Connection_ && q7Connection_->isConnected();
}

std::shared_ptr<CCvComMessageFactory> IQ7Session::factory() const {
  std::lock_guard lock(stateMutex_);
  return messageFactory_;
}

Q7Message IQ7Session::wrap(const std::shared_ptr<CCvComMessageFactory>& factory, ICvCommMessage* message) const {
  if (!message) return nullptr;
  return Q7Message(message, [factory](ICvCommMessage* m) { m->Release(); });
}

std::optional<Q7NetworkAddr> IQ7Session::currentNetworkAddr() const { return settings_->addressAt(currentHost_.load()); }

std::string IQ7Session::templateFileName() const {
  const auto addr = currentNetworkAddr();
  if (!addr) return {};
  return addr->serverIP + "_" + std::to_string(addr->serverPort);
}

bool IQ7Session::setStatusUnlessDestroyed(int32_t status) {
  int32_t current = status_.load();
  do {
    if (current == kQ7StatusDestroyed) return false;
  } while (!status_.compare_exchange_weak(current, status));
  return true;
}

void IQ7Session::sendEvent(int32_t event, const std::string& info) {
  std::shared_ptr<ISessionEvent> delegate;
  {
    std::lock_guard lock(stateMutex_);
    delegate = delegate_.lock();
  }
  if (delegate) delegate->sessionOnEvent(*this, event, info);
}

// ---------------------------------------------------------------------------------------------
// Life cycle

int32_t IQ7Session::initiate() {
  const int32_t status = status_.load();
  if (status == kQ7StatusDestroyed) return -1;
  if (status == kQ7StatusConnecting || status == kQ7StatusReady) return 0;
  if (!currentNetworkAddr()) return -1;

  q7ConnRetryTime_.store(0);
  loginWaitUntil_.store(0);
  if (!setStatusUnlessDestroyed(kQ7StatusConnecting)) return -1;
  currentHost_.store(static_cast<uint64_t>(std::max(0, settings_->defaultNetworkAddr())));
  _initQ7Objects();
  _initReachability();

  const std::string path = tavi::joinPath(tavi::documentsDirectory(), templateFileName());
  {
    std::lock_guard lock(stateMutex_);
    templateFilePath_ = path;
  }
  templateCRC_.store(0);
  loadCachedTemplates();

  timeoutCount_.store(0);
  connectToQ7Server();
  // Observed once for the life of the session, however often it is started.
  if (!observingForeground_.exchange(true)) {
    std::weak_ptr<IQ7Session> weak = weak_from_this();
    tavi::NotificationCenter::defaultCenter().addObserver(this, kWillEnterForeground, nullptr,
                                                          [weak](const tavi::Notification&) {
                                                            if (auto self = weak.lock()) self->resumeQ7Connection();
                                                          });
  }
  return 0;
}

void IQ7Session::_initQ7Objects() {
  createNetworkThread();
  // A session started again replaces its connection: the old one is closed on its own thread first,
  // and the requests of the old run end with a result instead of vanishing.
  performOnNetworkThread([this] {
    std::shared_ptr<CvQ7Connection> old;
    {
      std::lock_guard lock(stateMutex_);
      old = q7Connection_;
    }
    if (old) {
      old->closeConnection();
      old->setDelegate(nullptr);
    }
    stopQ7Checking();
    stopConnectionTimers();
    ++connectionEpoch_;
    auto connection = std::make_shared<CvQ7Connection>();
    connection->setDelegate(this);
    std::lock_guard lock(stateMutex_);
    q7Connection_ = std::move(connection);
  });
  shutdownQueue();
}

void IQ7Session::loadCachedTemplates() {
  const std::string path = templateFilePath();
  const auto cached = tavi::readFile(path);
  if (!cached) return;
  const auto xml = zuncompress(*cached);
  if (factory()) {
    templateCRC_.store(tavi::crc32(*cached));
    return;
  }
  auto fresh = std::make_shared<CCvComMessageFactory>();
  if (xml && fresh->initFactoryWithTemplate(xml->data(), static_cast<int32_t>(xml->size())) == 0) {
    templateCRC_.store(tavi::crc32(*cached));
    std::lock_guard lock(stateMutex_);
    messageFactory_ = std::move(fresh);
    return;
  }
  // An unreadable cache must not be reported as current, or the server would never send a new set.
  TAVI_LOG(Warning, kTag, "cached template set unreadable; asking for a new one");
}

void IQ7Session::destroy() {
  status_.store(kQ7StatusDestroyed);
  std::shared_ptr<tavi::Reachability> monitor;
  {
    std::lock_guard lock(stateMutex_);
    monitor = std::move(reachability_);
  }
  if (monitor) {
    tavi::NotificationCenter::defaultCenter().removeObserver(this, tavi::kReachabilityChangedNotification);
    monitor->stopNotifier();
  }
  closeQ7Connection();
  shutdownQueue();
}

bool IQ7Session::switchServer(uint64_t index) {
  if (index >= settings_->networkAddrList().size()) return false;
  currentHost_.store(index);
  loginWaitUntil_.store(0);
  closeQ7Connection();
  _initReachability();
  connectToQ7Server();
  return true;
}

void IQ7Session::_initReachability() {
  const auto addr = currentNetworkAddr();
  std::shared_ptr<tavi::Reachability> monitor;
  {
    std::lock_guard lock(stateMutex_);
    if (reachability_ || !addr || status_.load() == kQ7StatusDestroyed) return;
    // The monitor takes the dotted form only; a host name watches the broadcast address instead.
    in_addr parsed{};
    const bool dotted = ::inet_pton(AF_INET, addr->serverIP.c_str(), &parsed) == 1;
    monitor = tavi::Reachability::reachabilityWithAddress(dotted ? addr->serverIP : "255.255.255.255",
                                                          static_cast<uint16_t>(addr->serverPort));
    reachability_ = monitor;
  }
  std::weak_ptr<IQ7Session> weak = weak_from_this();
  tavi::NotificationCenter::defaultCenter().addObserver(
      this, tavi::kReachabilityChangedNotification, monitor.get(), [weak](const tavi::Notification& note) {
        if (auto self = weak.lock()) self->reachabilityChanged(note.sender());
      });
  monitor->startNotifier();
}

// Without a monitor (never started, or destroyed) the server counts as unreachable.
bool IQ7Session::serverReachable() const {
  std::lock_guard lock(stateMutex_);
  return reachability_ && reachability_->isReachable();
}

void IQ7Session::connectToQ7Server() {
  if (status_.load() == kQ7StatusDestroyed || !serverReachable()) return;
  onNetworkThread([this] { _directConnectToQ7Server(); });
}

void IQ7Session::_directConnectToQ7Server() {
  if (status_.load() == kQ7StatusDestroyed) return;
  auto loop = networkLoop();
  if (retryTimer_) loop->unschedule(retryTimer_);
  retryTimer_ = 0;
  const auto addr = currentNetworkAddr();
  std::shared_ptr<CvQ7Connection> connection;
  {
    std::lock_guard lock(stateMutex_);
    connection = q7Connection_;
  }
  // A session never started has nothing to connect; marking it connecting would make its first
  // initiate believe it was already under way.
  if (!addr || !connection) return;
  // A connect refused because one is open or under way changes nothing: marking a ready session
  // "connecting" would leave it there, with no connect to end it.
  if (connection->connectToHost(addr->serverIP, static_cast<int32_t>(addr->serverPort), settings_->timeout())) {
    // Destroyed meanwhile, the connect is the last thing it did: nothing follows to skip.
    (void)setStatusUnlessDestroyed(kQ7StatusConnecting);
  }
}

void IQ7Session::reconnectToQ7Server() {
  sessionIdLen_.store(0);
  if (q7ConnRetryTime_.load() < kMaxReconnectTries) {
    // Like every other road to a connect, a retry asks the monitor first; while the server is out of
    // reach nothing is tried (and no try is spent) until the monitor reports it back.
    if (!serverReachable()) {
      (void)setStatusUnlessDestroyed(kQ7StatusIdle);  // it returns either way
      return;
    }
    ++q7ConnRetryTime_;
    onNetworkThread([this] { _directConnectToQ7Server(); });
    return;
  }
  // A destroyed session has stopped trying, so it has nothing to give up on.
  if (!setStatusUnlessDestroyed(kQ7StatusIdle)) return;
  sendEvent(kQ7EventCannotConnect, "cannot connect to server.");
}

void IQ7Session::closeQ7Connection() {
  // A destroyed session's connection is closed all the same.
  (void)setStatusUnlessDestroyed(kQ7StatusIdle);
  sessionIdLen_.store(0);
  if (!networkLoop()) return;
  onNetworkThread([this] { closeOnNetworkThread(); });
}

void IQ7Session::closeOnNetworkThread() {
  ++connectionEpoch_;
  std::shared_ptr<CvQ7Connection> connection;
  {
    std::lock_guard lock(stateMutex_);
    connection = q7Connection_;
  }
  if (connection) connection->closeConnection();
  stopQ7Checking();
  stopConnectionTimers();
  unsendAll();
}

void IQ7Session::stopConnectionTimers() {
  auto loop = networkLoop();
  if (!loop) return;
  for (tavi::RunLoop::TaskId* timer : {&syncTimer_, &loginTimer_, &retryTimer_, &loginBackoffTimer_, &syncRetryTimer_}) {
    if (*timer) loop->unschedule(*timer);
    *timer = 0;
  }
  loginPending_.store(false);
}

void IQ7Session::delayRetry() {
  std::weak_ptr<IQ7Session> weak = weak_from_this();
  auto loop = networkLoop();
  if (retryTimer_) loop->unschedule(retryTimer_);
  retryTimer_ = loop->scheduleAfter(kRetryDelay, [weak] {
    if (auto self = weak.lock()) {
      self->retryTimer_ = 0;
      self->reconnectToQ7Server();
    }
  });
}

void IQ7Session::onNetworkStatus(int32_t status, const std::string& error) {
  if (status == kQ7ConnectionOpen) {
    ++connectionEpoch_;
    timeoutCount_.store(0);
    loginRefusals_.store(0);
    loginLimitReported_.store(false);
    // A login of an earlier connection will never be answered; it must not hold back the next one.
    loginAnswered_.store(loginSequence_.load());
    badTemplateAnswers_ = 0;
    startQ7Checking();
    // Every connection starts with the template check, whatever session id was held: the id of a
    // lost connection means nothing to the new one.
    sessionIdLen_.store(0);
    unsendAll();
    q7TemplateSync();
    lastConnTimestmp_.store(wallNow());
    return;
  }
  if (!error.empty()) TAVI_LOG(Info, kTag, "connection failed: " + error);
  ++connectionEpoch_;
  sessionIdLen_.store(0);
  stopQ7Checking();
  stopConnectionTimers();
  unsendAll();
  if (status == kQ7ConnectionFailed) {
    delayRetry();
  } else if (status == kQ7ConnectionTimedOut) {
    reconnectToQ7Server();
  } else if (status == kQ7ConnectionClosedByPeer && serverReachable()) {
    reconnectToQ7Server();
  }
}

void IQ7Session::reachabilityChanged(const void* monitor) {
  bool reachable;
  {
    std::lock_guard lock(stateMutex_);
    // A change of a monitor this session dropped (destroyed) is no news to it.
    if (!reachability_ || reachability_.get() != monitor) return;
    reachable = reachability_->isReachable();
  }
  if (status_.load() == kQ7StatusDestroyed) return;
  if (reachable) {
    closeQ7Connection();
    connectToQ7Server();
  } else {
    sendEvent(kQ7EventNetworkUnavailable, "network unavaliable.");
  }
}

void IQ7Session::resumeQ7Connection() {
  // The foreground arrives on the main thread; the check timer lives on the network thread.
  onNetworkThread([this] { startQ7Checking(); });
  sendQ7Heartbeat();
}

void IQ7Session::startQ7Checking() {
  if (checkTimer_ && checkTimer_->isValid()) return;
  scheduleCheck(&IQ7Session::checkTimer_, &IQ7Session::checkQ7Operatons);
}

void IQ7Session::scheduleCheck(std::shared_ptr<tavi::Timer> IQ7Session::*slot, void (IQ7Session::*check)()) {
  std::weak_ptr<IQ7Session> weak = weak_from_this();
  this->*slot = tavi::Timer::scheduledTimer(kCheckInterval, true, [weak, slot, check](tavi::Timer& timer) {
    auto self = weak.lock();
    if (!self) {
      timer.invalidate();
      return;
    }
    if (&timer == ((*self).*slot).get()) ((*self).*check)();
  });
}

void IQ7Session::stopQ7Checking() {
  if (checkTimer_) checkTimer_->invalidate();
  checkTimer_.reset();
}

void IQ7Session::onRecievePacket(const uint8_t* packet, int32_t bodyLength) {
  const uint8_t* body = packet + kQ7PacketHeaderSize;
  if (Q7PacketKind(packet) == kQ7PacketKindSync && Q7PacketFunction(packet) == static_cast<int32_t>(kQ7SyncFunction)) {
    // A template answer that leaves the session without a usable set is no sign of a working server:
    // it must not refill the reconnect tries, or a server that never sends a set is retried forever.
    if (responeForTemplateSync(body, bodyLength)) q7ConnRetryTime_.store(0);
    return;
  }
  q7ConnRetryTime_.store(0);
  if (Q7PacketKind(packet) == kQ7PacketKindMessage) onRecieveQ7Message(body, bodyLength);
}

void IQ7Session::q7TemplateSync() {
  uint8_t body[8];
  const uint32_t crc = templateCRC_.load();
  const uint32_t version = static_cast<uint32_t>(q7SDKVersion());
  for (int i = 0; i < 4; ++i) {
    body[i] = static_cast<uint8_t>(crc >> (8 * i));
    body[4 + i] = static_cast<uint8_t>(version >> (8 * i));
  }
  const std::string packet =
      Q7MakePacket(kQ7PacketKindSync, kQ7SyncFunction, std::string_view(reinterpret_cast<char*>(body), 8));
  std::shared_ptr<CvQ7Connection> connection;
  {
    std::lock_guard lock(stateMutex_);
    connection = q7Connection_;
  }
  if (connection) connection->sendPacketContent(packet.data(), static_cast<int32_t>(packet.size()));

  auto loop = networkLoop();
  if (syncTimer_) loop->unschedule(syncTimer_);
  std::weak_ptr<IQ7Session> weak = weak_from_this();
  const uint64_t epoch = connectionEpoch_.load();
  syncTimer_ = loop->scheduleAfter(kSyncTimeout, [weak, epoch] {
    auto self = weak.lock();
    if (!self || self->connectionEpoch_.load() != epoch) return;
    self->syncTimer_ = 0;
    self->syncTimeout();
  });
}

void IQ7Session::syncTimeout() {
  closeQ7Connection();
  reconnectToQ7Server();
}

bool IQ7Session::responeForTemplateSync(const uint8_t* body, int32_t length) {
  auto u32 = [](const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
           static_cast<uint32_t>(p[3]) << 24;
  };
  // An answer whose data runs past its packet is ignored; the synchronisation time-out reconnects.
  if (length < 13) return false;
  const uint8_t flag = body[0];
  const uint32_t crc = u32(body + 1);
  const uint32_t dataLength = u32(body + 9);
  if (dataLength > static_cast<uint32_t>(length - 13)) return false;

  auto loop = networkLoop();
  if (syncTimer_) loop->unschedule(syncTimer_);
  syncTimer_ = 0;

  if (flag == 1 && dataLength != 0) {
    const std::string data(reinterpret_cast<const char*>(body + 13), dataLength);
    std::shared_ptr<CCvComMessageFactory> fresh;
    if (tavi::crc32(data) == crc) {
      if (const auto xml = zuncompress(data)) {
        auto candidate = std::make_shared<CCvComMessageFactory>();
        if (candidate->initFactoryWithTemplate(xml->data(), static_cast<int32_t>(xml->size())) == 0) {
          fresh = std::move(candidate);
        }
      }
    }
    if (!fresh) {
      // A set that does not match its CRC, does not inflate whole or does not load is never used:
      // the session keeps what it has and asks again.
      templateSyncFailed("template set rejected (CRC, inflate or load failed)");
      return false;
    }
    if (factory()) cancelAllQ7RequestsWithTemplateError();
    {
      std::lock_guard lock(stateMutex_);
      messageFactory_ = fresh;
    }
    updateTemplateFileWithData(data, crc);
  } else if (!factory()) {
    // "Nothing new" while no set is in hand: there is nothing to build a login or a request with, so
    // this is a failed synchronisation, not a ready session.
    templateSyncFailed("no template set in hand and none sent");
    return false;
  }
  badTemplateAnswers_ = 0;
  // Destroyed while this answer was read (a result 3 above may have done it): no login follows.
  if (!setStatusUnlessDestroyed(kQ7StatusReady)) return false;
  sendEvent(kQ7EventTemplateChecked, "template check finished.");
  return true;
}

void IQ7Session::templateSyncFailed(const char* why) {
  TAVI_LOG(Warning, kTag, why);
  if (++badTemplateAnswers_ >= kMaxBadTemplateAnswers) {
    closeQ7Connection();
    reconnectToQ7Server();
    return;
  }
  auto loop = networkLoop();
  if (syncRetryTimer_) loop->unschedule(syncRetryTimer_);
  std::weak_ptr<IQ7Session> weak = weak_from_this();
  const uint64_t epoch = connectionEpoch_.load();
  syncRetryTimer_ = loop->scheduleAfter(kRetryDelay, [weak, epoch] {
    auto self = weak.lock();
    if (!self || self->connectionEpoch_.load() != epoch) return;
    self->syncRetryTimer_ = 0;
    self->q7TemplateSync();
  });
}

void IQ7Session::scheduleExpiry(const std::shared_ptr<CvQ7Operation>& operation, double at) {
  auto loop = networkLoop();
  if (!loop) return;
  std::weak_ptr<IQ7Session> weakSelf = weak_from_this();
  std::weak_ptr<CvQ7Operation> weakOperation = operation;
  // The expiry is never cancelled: it finds the operation gone once answered, so its handle is not kept.
  (void)loop->scheduleAt(at, [weakSelf, weakOperation] {
    auto self = weakSelf.lock();
    auto operation = weakOperation.lock();
    if (self && operation) self->expireOperation(operation);
  });
}

void IQ7Session::expireOperation(const std::shared_ptr<CvQ7Operation>& operation) {
  const double sent = operation->sendingTime.load();
  bool onWire = false;
  {
    std::lock_guard lock(q7AccessLock_);
    auto it = std::find(q7SendingArray_.begin(), q7SendingArray_.end(), operation);
    if (it == q7SendingArray_.end()) return;  // answered or given up meanwhile
    onWire = static_cast<size_t>(it - q7SendingArray_.begin()) < q7SendingIndex_ && sent >= 0;
  }
  // Written before its deadline with the answer still due: it gets the rest of that write's time-out.
  // Nothing is written past the deadline, so this is at most one time-out after it.
  if (onWire && monotonicNow() < sent + operation->timeout) {
    scheduleExpiry(operation, sent + operation->timeout);
    return;
  }
  if (!takeOperation(operation)) return;
  if (onWire) ++timeoutCount_;  // an unanswered write, as the check sweep counts one
  std::vector<Result> expired{{operation->delegate, operation->packet, kQ7ResultTimedOut, operation->userInfo}};
  deliver(expired);
}

void IQ7Session::updateTemplateFileWithData(const std::string& data, uint32_t crc) {
  if (tavi::crc32(data) != crc) return;
  templateCRC_.store(crc);
  if (!tavi::writeFileAtomically(templateFilePath(), data)) TAVI_LOG(Warning, kTag, "cannot write the template cache");
}

Q7Message IQ7Session::createMessageWithBizID(int32_t bizId, int32_t functionId, int32_t packetType) {
  auto current = factory();
  if (current && current->isReady()) return wrap(current, current->createMessageWithbizId(bizId, functionId, packetType));
  connectToQ7Server();
  return nullptr;
}

// ---------------------------------------------------------------------------------------------
// Login, heartbeat, register

void IQ7Session::loginWithUserName(const std::string& userName, const std::string& password) {
  if (!userName.empty() && !password.empty()) {
    bool changed;
    {
      std::lock_guard lock(stateMutex_);
      const std::string before = loginCredentialsLocked();
      userName_ = userName;
      password_ = password;
      changed = loginCredentialsLocked() != before;
    }
    if (changed) startFreshLoginCount();
  }
  sendLoginMessage();
}

void IQ7Session::loginWithCvId(const std::string& cvId, const std::string& token) {
  if (!cvId.empty() && !token.empty()) {
    bool changed;
    {
      std::lock_guard lock(stateMutex_);
      const std::string before = loginCredentialsLocked();
      cvId_ = cvId;
      token_ = token;
      changed = loginCredentialsLocked() != before;
    }
    if (changed) startFreshLoginCount();
  }
  sendLoginMessage();
}

std::string IQ7Session::loginCredentialsLocked() const {
  if (!cvId_.empty() && !token_.empty()) return "auth\n" + cvId_ + "\n" + token_;
  if (!userName_.empty() && !password_.empty()) return "user\n" + userName_ + "\n" + password_;
  return {};
}

// The refusals counted so far were for other credentials: the new ones get their own tries, and a
// delayed login of the old ones is dropped.
void IQ7Session::startFreshLoginCount() {
  ++credentialsGeneration_;
  loginRefusals_.store(0);
  loginLimitReported_.store(false);
  loginPending_.store(false);
  limitedConnections_.store(0);
  loginWaitUntil_.store(0);
}

std::string IQ7Session::loginJson() {
  ordered_json body;
  body["uuid"] = deviceIdentifier();
  body["os_type"] = osType();
  body["request"] = "login";
  body["client_type"] = "mobile";
  std::lock_guard lock(stateMutex_);
  if (!cvId_.empty() && !token_.empty()) {
    body["auth_id"] = cvId_;
    body["token"] = token_;
  } else if (!userName_.empty() && !password_.empty()) {
    body["user_name"] = userName_;
    body["password"] = password_;
  } else {
    body["user_name"] = kDefaultUserName;
    body["password"] = infoString("Q7DefaultPassword");
  }
  return tavi::jsonString(body);
}

void IQ7Session::sendLoginMessage() {
  lastRequestTime_.store(wallNow());
  if (status_.load() == kQ7StatusDestroyed) return;
  const int32_t refusals = loginRefusals_.load();
  if (refusals >= kMaxLoginAttempts) {
    // The app hears once that this connection takes no more logins, so it is not left waiting for an
    // answer that will never come; repeating the event would only feed a delegate that logs in on it.
    if (!loginLimitReported_.exchange(true)) {
      TAVI_LOG(Warning, kTag, "login refused too often on this connection; no further login until reconnect");
      // Like every other event 7, on the network thread (at once when the call came from there).
      onNetworkThread([this] { sendEvent(kQ7EventLoginRefused, "login refused too often."); });
    }
    return;
  }
  if (refusals == 0) {
    sendLoginNow();
    return;
  }
  // After a refusal the next try waits, doubling each time, so a refusing server is not hammered.
  if (loginPending_.exchange(true)) return;
  const double delay = std::min(kMaxLoginBackoff, static_cast<double>(1 << (refusals - 1)));
  const uint64_t epoch = connectionEpoch_.load();
  const uint64_t credentials = credentialsGeneration_.load();
  const uint64_t accepted = loginsAccepted_.load();
  std::weak_ptr<IQ7Session> weak = weak_from_this();
  onNetworkThread([this, weak, delay, epoch, credentials, accepted] {
    auto loop = networkLoop();
    if (loginBackoffTimer_) loop->unschedule(loginBackoffTimer_);
    loginBackoffTimer_ = loop->scheduleAfter(delay, [weak, epoch, credentials, accepted] {
      auto self = weak.lock();
      if (!self) return;
      self->loginBackoffTimer_ = 0;
      // New credentials have a login of their own; an acceptance meanwhile (of a login already under
      // way when the refusal came) leaves nothing to retry, and a login on the ready session that went
      // unanswered would close it.
      if (self->credentialsGeneration_.load() != credentials || self->loginsAccepted_.load() != accepted) return;
      self->loginPending_.store(false);
      if (self->connectionEpoch_.load() == epoch) self->sendLoginNow();
    });
  });
}

void IQ7Session::sendLoginNow() {
  Q7Message message = createMessageWithBizID(kQ7BusinessId, Q7FunctionLogin, 0);
  if (!message) return;
  const auto ciphered = BlowfishEncryptWithKey(loginJson(), settings_->appSecret());
  if (!ciphered) {
    TAVI_LOG(Error, kTag, "no usable application secret; login not sent");
    return;
  }
  const std::string& appKey = settings_->appKey();
  message->getItem(kTagCipheredJson)->setRawData(reinterpret_cast<const uint8_t*>(ciphered->data()), 0,
                                                 static_cast<int32_t>(ciphered->size()));
  message->getItem(kTagAppKey)->setRawData(reinterpret_cast<const uint8_t*>(appKey.data()), 0,
                                           static_cast<int32_t>(appKey.size()));
  message->getItem(kTagVersion)->setInt32(static_cast<uint32_t>(q7SDKVersion()), 0);

  const uint64_t sequence = ++loginSequence_;
  const uint64_t epoch = connectionEpoch_.load();
  std::weak_ptr<IQ7Session> weak = weak_from_this();
  onNetworkThread([this, weak, epoch, sequence] {
    auto loop = networkLoop();
    if (loginTimer_) loop->unschedule(loginTimer_);
    loginTimer_ = loop->scheduleAfter(kLoginTimeout, [weak, epoch, sequence] {
      if (auto self = weak.lock()) self->loginTimeout(epoch, sequence);
    });
  });
  sendMessageImmediately(message);
}

void IQ7Session::loginTimeout(uint64_t epoch, uint64_t sequence) {
  loginTimer_ = 0;
  // A timer of an older connection, or of a login already answered, has nothing to say.
  if (connectionEpoch_.load() != epoch || loginAnswered_.load() >= sequence) return;
  closeQ7Connection();
  reconnectToQ7Server();
}

std::optional<ordered_json> IQ7Session::decipherUserInfo(const uint8_t* bytes, int32_t length) const {
  const std::string_view data(reinterpret_cast<const char*>(bytes), static_cast<size_t>(length));
  for (const std::string& key : {settings_->appSecret(), infoString("Q7AnswerKey")}) {
    const auto plain = BlowfishDecryptWithKey(data, key);
    if (!plain) continue;
    if (auto parsed = tavi::parseJson(*plain)) return parsed;
  }
  return std::nullopt;
}

void IQ7Session::loginFailed(const std::string& info) {
  const int32_t refusals = ++loginRefusals_;
  const uint64_t epoch = connectionEpoch_.load();
  if (!setStatusUnlessDestroyed(kQ7StatusIdle)) return;
  sendEvent(kQ7EventLoginRefused, info);
  // Unless the app answered with new credentials, which get their own tries on this connection.
  if (refusals >= kMaxLoginAttempts && loginRefusals_.load() >= kMaxLoginAttempts &&
      connectionEpoch_.load() == epoch && status_.load() != kQ7StatusDestroyed) {
    waitAfterLoginLimit();
  }
}

// This connection takes no more logins, and staying on it would leave every request to fail at its
// deadline for as long as the app runs. It is closed, and a new one (with its own template check and
// login) follows after a wait that carries the logins' back-off on: 16, 32, then 60 s. Meanwhile a
// request does not connect early; new credentials end the wait.
void IQ7Session::waitAfterLoginLimit() {
  const int32_t rounds = std::min(++limitedConnections_, 4);
  const double wait = std::min(kMaxLoginRetryWait, kMaxLoginBackoff * static_cast<double>(1 << rounds));
  TAVI_LOG(Warning, kTag, "login refused too often; connecting again in " + std::to_string(static_cast<int>(wait)) + " s");
  loginWaitUntil_.store(monotonicNow() + wait);
  closeQ7Connection();
  auto loop = networkLoop();
  if (loginRetryTimer_) loop->unschedule(loginRetryTimer_);
  std::weak_ptr<IQ7Session> weak = weak_from_this();
  loginRetryTimer_ = loop->scheduleAfter(wait, [weak] {
    auto self = weak.lock();
    if (!self) return;
    self->loginRetryTimer_ = 0;
    self->loginWaitUntil_.store(0);
    self->connectToQ7Server();
  });
}

bool IQ7Session::waitingAfterLoginLimit() const { return monotonicNow() < loginWaitUntil_.load(); }

void IQ7Session::responseForLogin(const Q7Message& answer) {
  loginAnswered_.store(loginSequence_.load());
  auto loop = networkLoop();
  if (loginTimer_) loop->unschedule(loginTimer_);
  loginTimer_ = 0;

  const int32_t errorNo = static_cast<int32_t>(answer->getItem(kTagErrorNo)->getInt32(0));
  if (errorNo != 0) {
    loginFailed(bytesOf(answer->getItem(kTagErrorText)));
    return;
  }
  int32_t idLength = 0;
  const uint8_t* id = answer->getSessionID(&idLength);
  if (!id || idLength <= 0) {
    // Without an id every request would fail until the next reconnect: count it as a refusal.
    loginFailed("login answer without session id.");
    return;
  }
  {
    std::lock_guard lock(stateMutex_);
    sessionId_.assign(reinterpret_cast<const char*>(id), static_cast<size_t>(idLength));
    ++sessionGeneration_;
  }
  sessionIdLen_.store(idLength);
  const int32_t heartbeat = static_cast<int32_t>(answer->getItem(kTagHeartbeat)->getInt32(0));
  if (heartbeat > 0) settings_->setHeartBeatTime(heartbeat);

  ordered_json result = ordered_json::object();
  int32_t infoLength = 0;
  const uint8_t* info = answer->getItem(kTagCipheredJson)->getRawData(0, &infoLength);
  if (info && infoLength > 0) {
    if (auto parsed = decipherUserInfo(info, infoLength)) result["userInfo"] = std::move(*parsed);
  }
  if (IGroup* access = answer->getGroup(kTagAccessGroup); access && access->getRecordCount() > 0) {
    ordered_json codes = ordered_json::array();
    for (int32_t i = 0; i < access->getRecordCount(); ++i) {
      IRecord* record = access->getRecord(i);
      const std::string code = record ? bytesOf(record->getItem(kTagAccessCode)) : std::string();
      if (!code.empty()) codes.push_back(code);
    }
    result["access"] = std::move(codes);
  }
  loginRefusals_.store(0);
  loginLimitReported_.store(false);
  limitedConnections_.store(0);
  // A back-off of an earlier refusal has nothing left to retry.
  ++loginsAccepted_;
  if (loginBackoffTimer_) loop->unschedule(loginBackoffTimer_);
  loginBackoffTimer_ = 0;
  loginPending_.store(false);
  // Requests written under an earlier session (or not at all) go out again under this one. The queue
  // is reset before the app hears of the login, so a request it queues on event 8 is written once.
  resetSendingStatus();
  // An accepted login makes the session ready again, also after a refusal had made it idle; one
  // destroyed meanwhile stays so and tells no one it is ready.
  if (!setStatusUnlessDestroyed(kQ7StatusReady)) return;

  std::shared_ptr<ISessionEvent> delegate;
  {
    std::lock_guard lock(stateMutex_);
    delegate = delegate_.lock();
  }
  if (delegate) delegate->sessionUserOperationCallback(*this, result);
  sendEvent(kQ7EventSessionReady, "session ready.");
  sendQ7OperationsAsync();
}

void IQ7Session::registerWithUserName(const std::string& userName, const std::string& password,
                                      const ordered_json& userInfo) {
  if (userName.empty() || password.empty()) return;
  ordered_json body;
  body["request"] = "register";
  body["client_type"] = "mobile";
  body["uuid"] = deviceIdentifier();
  body["user_name"] = userName;
  body["password"] = password;
  if (userInfo.is_object()) {
    for (const auto& [key, value] : userInfo.items()) body[key] = value;
  }
  const auto ciphered = BlowfishEncryptWithKey(tavi::jsonString(body), settings_->appSecret());
  Q7Message message = createMessageWithBizID(kQ7BusinessId, Q7FunctionRegister, 0);
  if (!message || !ciphered) return;
  static const uint8_t kRegisterKey[] = {'r', 'e', 'g', 'i', 's', 't', 'e', 'r'};
  if (message->setUsrKey(kRegisterKey, 8) != 0) return;  // a message without its head is not sent
  const std::string& appKey = settings_->appKey();
  message->getItem(kTagCipheredJson)->setRawData(reinterpret_cast<const uint8_t*>(ciphered->data()), 0,
                                                 static_cast<int32_t>(ciphered->size()));
  message->getItem(kTagAppKey)->setRawData(reinterpret_cast<const uint8_t*>(appKey.data()), 0,
                                           static_cast<int32_t>(appKey.size()));
  message->getItem(kTagVersion)->setInt32(static_cast<uint32_t>(q7SDKVersion()), 0);
  sendMessageImmediately(message);
}

void IQ7Session::responseForRegister(const Q7Message& answer) {
  int32_t length = 0;
  const uint8_t* bytes = answer->getItem(kTagCipheredJson)->getRawData(0, &length);
  if (!bytes || length <= 0) return;
  const auto parsed = decipherUserInfo(bytes, length);
  if (!parsed) return;
  int32_t keyLength = 0;
  const uint8_t* key = answer->getUsrKey(&keyLength);
  if (!key || keyLength <= 0) {
    const std::string userName = tavi::stringValue(*parsed, "user_name");
    const std::string password = tavi::stringValue(*parsed, "password");
    if (!userName.empty() && !password.empty()) loginWithUserName(userName, password);
    return;
  }
  std::shared_ptr<ISessionEvent> delegate;
  {
    std::lock_guard lock(stateMutex_);
    delegate = delegate_.lock();
  }
  if (delegate) delegate->sessionUserOperationCallback(*this, *parsed);
}

void IQ7Session::sendQ7Heartbeat() {
  Q7Message message = createMessageWithBizID(kQ7BusinessId, Q7FunctionHeartbeat, 0);
  sendMessage(message, heartbeatResponder_, std::string("HEARTBEAT"));
}

// ---------------------------------------------------------------------------------------------
// The request queue

uint32_t IQ7Session::getQ7UsrKey() {
  static std::atomic<uint32_t> counter{1000};
  return counter.fetch_add(1);
}

void IQ7Session::deliver(std::vector<Result>& results) {
  for (auto& result : results) {
    if (result.delegate) result.delegate->handleMessage(result.message, result.error, result.userInfo);
  }
  results.clear();
}

void IQ7Session::sendMessage(const Q7Message& message, const std::shared_ptr<INetworkResponse>& delegate,
                             const std::any& userInfo) {
  sendMessage(message, delegate, userInfo, settings_->timeout(), 1);
}

void IQ7Session::sendMessage(const Q7Message& message, const std::shared_ptr<INetworkResponse>& delegate,
                             const std::any& userInfo, int32_t timeout, int32_t resendTimes) {
  if (!message) {
    if (delegate) delegate->handleMessage(nullptr, kQ7ResultBadMessage, userInfo);
    return;
  }
  auto operation = std::make_shared<CvQ7Operation>(message, delegate, userInfo);
  const uint32_t key = getQ7UsrKey();
  operation->identifier = static_cast<int32_t>(key);
  const uint8_t keyBytes[4] = {static_cast<uint8_t>(key), static_cast<uint8_t>(key >> 8),
                               static_cast<uint8_t>(key >> 16), static_cast<uint8_t>(key >> 24)};
  if (message->setUsrKey(keyBytes, 4) != 0) {
    if (delegate) delegate->handleMessage(nullptr, kQ7ResultBadMessage, userInfo);
    return;
  }
  operation->timeout = timeout >= 1 ? timeout : settings_->timeout();
  if (resendTimes >= 0) operation->weight = resendTimes;
  operation->deadline = monotonicNow() + static_cast<double>(operation->timeout) * (operation->weight.load() + 1.0);
  addQ7Operation(operation);
  if (status_.load() == kQ7StatusReady) {
    sendQ7OperationsAsync();
  } else if (!isConnected() && !waitingAfterLoginLimit()) {
    connectToQ7Server();
  }
}

void IQ7Session::addQ7Operation(const std::shared_ptr<CvQ7Operation>& operation) {
  if (!networkLoop()) {
    createNetworkThread();
    closeQ7Connection();
    reconnectToQ7Server();
  }
  int32_t refusal;
  {
    std::lock_guard lock(q7AccessLock_);
    // Checked under the lock that destroy's final sweep of the queue takes, so a request queued while
    // the session is destroyed is either swept with the rest or refused here.
    if (status_.load() == kQ7StatusDestroyed) {
      refusal = kQ7ResultNotWritten;
    } else if (q7SendingArray_.size() < static_cast<size_t>(std::max(0, settings_->queueSize()))) {
      q7SendingArray_.push_back(operation);
      refusal = kQ7ResultAnswered;
    } else {
      refusal = kQ7ResultQueueFull;
    }
  }
  if (refusal == kQ7ResultAnswered) {
    scheduleExpiry(operation, operation->deadline);
    return;
  }
  if (operation->delegate) operation->delegate->handleMessage(operation->packet, refusal, operation->userInfo);
}

std::shared_ptr<CvQ7Operation> IQ7Session::getQ7Operation(uint64_t* epoch) {
  std::lock_guard lock(q7AccessLock_);
  *epoch = q7QueueEpoch_;
  if (q7SendingIndex_ >= q7SendingArray_.size()) return nullptr;
  return q7SendingArray_[q7SendingIndex_++];
}

void IQ7Session::sendQ7OperationsAsync() {
  // One drain at a time is enough: a drain takes every waiting operation, and a request queued
  // after it cleared the flag starts the next one.
  if (drainScheduled_.exchange(true)) return;
  auto self = shared_from_this();
  tavi::dispatchGlobal([self] { self->sendQ7OperationData(); });
}

void IQ7Session::sendQ7OperationData() {
  drainScheduled_.store(false);
  lastRequestTime_.store(-1);
  std::vector<Result> failed;
  // Packets of one drain go to the socket together, in queue order.
  std::string batch;
  uint64_t epoch = 0;
  while (auto operation = getQ7Operation(&epoch)) {
    const int32_t written = sendQ7Operation(*operation, &batch, true);
    if (written == -2) {
      // Not signed in (a reconnect or a login is under way): the request waits for the next session
      // or its deadline; failing it here would fail requests in every normal reconnect.
      std::function<void()> hook;
      {
        std::lock_guard lock(stateMutex_);
        hook = unwrittenHook_;
      }
      if (hook) hook();
      unsendOperation(operation, epoch);
      break;
    }
    // A template change may have answered it meanwhile; only the path that removes it answers it.
    if (written < 0 && takeOperation(operation)) {
      const int32_t error = written == kPastDeadline ? kQ7ResultTimedOut : kQ7ResultNotWritten;
      failed.push_back({operation->delegate, operation->packet, error, operation->userInfo});
    }
    if (batch.size() >= kDrainBatchBytes) writeToConnection(&batch);
  }
  writeToConnection(&batch);
  deliver(failed);
  lastRequestTime_.store(wallNow());
}

void IQ7Session::writeToConnection(std::string* bytes) {
  if (bytes->empty()) return;
  std::shared_ptr<CvQ7Connection> connection;
  {
    std::lock_guard lock(stateMutex_);
    connection = q7Connection_;
  }
  if (connection) connection->sendPacketContent(bytes->data(), static_cast<int32_t>(bytes->size()));
  bytes->clear();
}

int32_t IQ7Session::sendQ7Operation(CvQ7Operation& operation, std::string* batch, bool fromDrain) {
  std::lock_guard writing(operation.writeMutex);
  // Its whole budget is spent: an answer now would come after the caller was told it timed out.
  if (monotonicNow() >= operation.deadline) return kPastDeadline;
  if (sessionIdLen_.load() <= 0) return -2;
  std::string sessionId;
  uint64_t generation;
  {
    std::lock_guard lock(stateMutex_);
    sessionId = sessionId_;
    generation = sessionGeneration_;
  }
  if (fromDrain) {
    const uint64_t last = operation.writtenSession.load();
    // Already on the wire under this session (a drain that raced a relogin wrote it).
    if (last == generation) return 0;
    // Written under an earlier session: writing it again spends a resend, so relogins cannot resend
    // one request without end. With none left it stays as it is and its time-out ends it.
    if (last != 0 && !spendResend(operation)) return 0;
  }
  if (operation.packet->setSessionID(reinterpret_cast<const uint8_t*>(sessionId.data()),
                                     static_cast<int32_t>(sessionId.size())) != 0) {
    return -1;
  }
  int32_t length = 0;
  const uint8_t* encoded = operation.packet->getBuffer(&length);
  if (!encoded) return -1;
  uint8_t header[kQ7PacketHeaderSize];
  Q7WritePacketHeader(header, kQ7PacketKindMessage, static_cast<uint32_t>(length), kQ7PacketHeaderVersion,
                      static_cast<uint32_t>(operation.packet->getFunction()));
  operation.sendingTime.store(monotonicNow());
  operation.writtenSession.store(generation);
  if (batch) {
    batch->append(reinterpret_cast<const char*>(header), sizeof header);
    batch->append(reinterpret_cast<const char*>(encoded), static_cast<size_t>(length));
    return 0;
  }
  std::string packet(reinterpret_cast<const char*>(header), sizeof header);
  packet.append(reinterpret_cast<const char*>(encoded), static_cast<size_t>(length));
  writeToConnection(&packet);
  return 0;
}

void IQ7Session::sendMessageImmediately(const Q7Message& message) {
  if (!message) return;
  int32_t length = 0;
  const uint8_t* encoded = message->getBuffer(&length);
  if (!encoded) return;
  const std::string packet =
      Q7MakePacket(kQ7PacketKindMessage, static_cast<uint32_t>(message->getFunction()),
                   std::string_view(reinterpret_cast<const char*>(encoded), static_cast<size_t>(length)));
  std::shared_ptr<CvQ7Connection> connection;
  {
    std::lock_guard lock(stateMutex_);
    connection = q7Connection_;
  }
  if (connection) connection->sendPacketContent(packet.data(), static_cast<int32_t>(packet.size()));
}

void IQ7Session::checkQ7Operatons() {
  std::vector<std::shared_ptr<CvQ7Operation>> resend;
  std::vector<Result> givenUp;
  const bool signedIn = sessionIdLen_.load() > 0;
  const double now = monotonicNow();
  {
    std::lock_guard lock(q7AccessLock_);
    for (size_t i = q7SendingIndex_; i-- > 0;) {
      auto& operation = q7SendingArray_[i];
      if (!operation->isTimeout()) continue;
      const bool beforeDeadline = now < operation->deadline;
      if (beforeDeadline && signedIn && spendResend(*operation)) {
        resend.push_back(operation);
        continue;
      }
      // Not signed in: a resend would not be written; it waits for the next session, up to its deadline.
      if (!signedIn && operation->weight.load() > 0 && beforeDeadline) continue;
      ++timeoutCount_;
      givenUp.push_back({operation->delegate, operation->packet, kQ7ResultTimedOut, operation->userInfo});
      q7SendingArray_.erase(q7SendingArray_.begin() + static_cast<std::ptrdiff_t>(i));
      --q7SendingIndex_;
    }
  }
  // A resend that finds the session gone is not written; the next session writes it again.
  for (auto& operation : resend) (void)sendQ7Operation(*operation);
  deliver(givenUp);
  if (timeoutCount_.load() > kMaxTimeoutsBeforeReconnect) {
    closeQ7Connection();
    reconnectToQ7Server();
  }
  if (wallNow() - lastRequestTime_.load() > settings_->heartbeatTime()) {
    sendQ7Heartbeat();
    lastRequestTime_.store(wallNow());
  }
}

void IQ7Session::onRecieveQ7Message(const uint8_t* body, int32_t size) {
  timeoutCount_.store(0);
  auto current = factory();
  if (!current) return;
  Q7Message message = wrap(current, current->createMessage());
  if (!message || message->setBuffer(body, size) != 0) return;

  if (message->getPacketType() == kQ7PacketTypePush) {
    std::shared_ptr<INetworkServerPush> push;
    {
      std::lock_guard lock(stateMutex_);
      push = pushHandleDelegate_.lock();
    }
    if (push) push->pushCallback(message);
    return;
  }
  const int32_t headError = message->getHeadErrorNo();
  if (headError > 0) {
    // Session errors ask for a new login; one login at a time, and the refusal back-off applies.
    const bool loginInFlight = loginPending_.load() || loginAnswered_.load() < loginSequence_.load();
    if (headError <= 3 && !loginInFlight) sendLoginMessage();
    return;
  }
  const int32_t function = message->getFunction();
  if (function == Q7FunctionLogin) {
    responseForLogin(message);
    return;
  }
  if (function == Q7FunctionRegister) {
    responseForRegister(message);
    return;
  }
  int32_t keyLength = 0;
  const uint8_t* key = message->getUsrKey(&keyLength);
  if (!key || keyLength < 4) return;
  const int32_t identifier = static_cast<int32_t>(static_cast<uint32_t>(key[0]) | static_cast<uint32_t>(key[1]) << 8 |
                                                  static_cast<uint32_t>(key[2]) << 16 |
                                                  static_cast<uint32_t>(key[3]) << 24);
  std::shared_ptr<CvQ7Operation> answered;
  {
    std::lock_guard lock(q7AccessLock_);
    for (size_t i = 0; i < q7SendingIndex_; ++i) {
      if (q7SendingArray_[i]->identifier == identifier) {
        answered = q7SendingArray_[i];
        q7SendingArray_.erase(q7SendingArray_.begin() + static_cast<std::ptrdiff_t>(i));
        --q7SendingIndex_;
        break;
      }
    }
  }
  if (answered && answered->delegate) answered->delegate->handleMessage(message, kQ7ResultAnswered, answered->userInfo);
}

void IQ7Session::removeOperation(const std::shared_ptr<CvQ7Operation>& operation) {
  (void)takeOperation(operation);  // an operation already answered or expired is simply not there
}

bool IQ7Session::takeOperation(const std::shared_ptr<CvQ7Operation>& operation) {
  std::lock_guard lock(q7AccessLock_);
  auto it = std::find(q7SendingArray_.begin(), q7SendingArray_.end(), operation);
  if (it == q7SendingArray_.end()) return false;
  if (static_cast<size_t>(it - q7SendingArray_.begin()) < q7SendingIndex_) --q7SendingIndex_;
  q7SendingArray_.erase(it);
  return true;
}

void IQ7Session::unsendOperation(const std::shared_ptr<CvQ7Operation>& operation, uint64_t epoch) {
  std::lock_guard lock(q7AccessLock_);
  // A login's reset made it waiting again meanwhile, and the login's own drain may already have
  // written it: moving it back now would hide a written request where its answer is not looked for.
  if (epoch != q7QueueEpoch_) return;
  auto it = std::find(q7SendingArray_.begin(), q7SendingArray_.begin() + static_cast<std::ptrdiff_t>(q7SendingIndex_),
                      operation);
  if (it == q7SendingArray_.begin() + static_cast<std::ptrdiff_t>(q7SendingIndex_)) return;
  // It becomes the first waiting operation; the others keep their order.
  std::rotate(it, it + 1, q7SendingArray_.begin() + static_cast<std::ptrdiff_t>(q7SendingIndex_));
  --q7SendingIndex_;
}

void IQ7Session::unsendAll() {
  std::lock_guard lock(q7AccessLock_);
  q7SendingIndex_ = 0;
  ++q7QueueEpoch_;
}

void IQ7Session::cancelPreviousQ7RequestsWithDelegate(const INetworkResponse* delegate) {
  std::vector<std::shared_ptr<CvQ7Operation>> dropped;  // released after the lock
  std::lock_guard lock(q7AccessLock_);
  for (size_t i = q7SendingArray_.size(); i-- > 0;) {
    if (q7SendingArray_[i]->delegate.get() != delegate) continue;
    dropped.push_back(q7SendingArray_[i]);
    q7SendingArray_.erase(q7SendingArray_.begin() + static_cast<std::ptrdiff_t>(i));
    if (i < q7SendingIndex_) --q7SendingIndex_;
  }
}

void IQ7Session::cancelAllQ7Requests() {
  std::vector<std::shared_ptr<CvQ7Operation>> dropped;
  std::lock_guard lock(q7AccessLock_);
  dropped.swap(q7SendingArray_);
  q7SendingIndex_ = 0;
  ++q7QueueEpoch_;
}

void IQ7Session::cancelAllQ7RequestsWithTemplateError() { answerEveryQueuedRequest(kQ7ResultBadMessage); }

void IQ7Session::shutdownQueue() { answerEveryQueuedRequest(kQ7ResultNotWritten); }

void IQ7Session::answerEveryQueuedRequest(int32_t error) {
  std::vector<std::shared_ptr<CvQ7Operation>> taken;
  {
    std::lock_guard lock(q7AccessLock_);
    taken.swap(q7SendingArray_);
    q7SendingIndex_ = 0;
    ++q7QueueEpoch_;
  }
  std::vector<Result> results;
  for (auto& operation : taken) {
    results.push_back({operation->delegate, operation->packet, error, operation->userInfo});
  }
  deliver(results);
}

void IQ7Session::removeSendOperations() {
  std::vector<std::shared_ptr<CvQ7Operation>> dropped;
  std::lock_guard lock(q7AccessLock_);
  const size_t sent = std::min(q7SendingIndex_, q7SendingArray_.size());
  dropped.assign(q7SendingArray_.begin(), q7SendingArray_.begin() + static_cast<std::ptrdiff_t>(sent));
  q7SendingArray_.erase(q7SendingArray_.begin(), q7SendingArray_.begin() + static_cast<std::ptrdiff_t>(sent));
  q7SendingIndex_ = 0;
  ++q7QueueEpoch_;
}

void IQ7Session::resetSendingStatus(bool) {
  // The session id goes into each message when it is written, so nothing here touches a message
  // another thread may be encoding. Resends are not refilled: the budget belongs to the request.
  std::lock_guard lock(q7AccessLock_);
  q7SendingIndex_ = 0;
  ++q7QueueEpoch_;
}

size_t IQ7Session::queuedOperationCount() const {
  std::lock_guard lock(q7AccessLock_);
  return q7SendingArray_.size();
}

// ---------------------------------------------------------------------------------------------
// Registry

namespace {

std::mutex& registryMutex() {
  static std::mutex mutex;
  return mutex;
}

std::map<std::string, std::shared_ptr<IQ7Session>>& registry() {
  static auto* sessions = new std::map<std::string, std::shared_ptr<IQ7Session>>();
  return *sessions;
}

}  // namespace

std::shared_ptr<IQ7Session> Q7SessionManager::createSession(const std::string& name) {
  std::lock_guard lock(registryMutex());
  auto& slot = registry()[name];
  if (!slot) {
    slot = IQ7Session::make();
    slot->setName(name);
  }
  return slot;
}

void Q7SessionManager::destroySession(const std::string& name) {
  std::shared_ptr<IQ7Session> session;
  {
    std::lock_guard lock(registryMutex());
    auto it = registry().find(name);
    if (it == registry().end()) return;
    session = std::move(it->second);
    registry().erase(it);
  }
  session->destroy();
}
