#include "chat/engine/client_context.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <filesystem>

#include "chat/engine/net/engine_clock.h"
#include "chat/engine/net/protocol_log.h"
#include "chat/engine/net/kmtp_format.h"
#include "platform/foundation/bundle.h"
#include "platform/foundation/clock.h"
#include "platform/foundation/crypto.h"
#include "platform/foundation/timer.h"

namespace ZephCloud {
namespace {

std::atomic<CClientContext*> gCurrent{nullptr};

// The disconnect reason of a log-out (2 keeps push delivery for the same user).
constexpr int kLogOutReason = 4;

// Creates `path` and every missing parent with mode 0700: the folder holds one user's messages.
bool MakeDirectories(const std::string& path) {
  std::string partial;
  for (size_t i = 0; i <= path.size(); ++i) {
    if (i < path.size() && path[i] != '/') continue;
    partial = path.substr(0, i);
    if (partial.empty()) continue;
    struct stat info {};
    if (stat(partial.c_str(), &info) == 0) {
      if (!S_ISDIR(info.st_mode)) return false;
      continue;
    }
    if (mkdir(partial.c_str(), 0700) != 0 && errno != EEXIST) return false;
  }
  return true;
}

}  // namespace

// ---------------------------------------------------------------------------------------------------
// ConnectCallback

ConnectCallback& ConnectCallback::Instance() { return CClientContext::Instance().connectCallback_; }

void ConnectCallback::OnConnectResult(uint64_t turn, int32_t status, const char* /*text*/,
                                      std::string_view receivedUserId) {
  CClientContext* context;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    context = context_;
  }
  const std::string userId(receivedUserId);
  if (context == nullptr) context = CClientContext::Current();
  std::optional<int32_t> code = status;
  if (context != nullptr) code = context->OnConnectResult(status, userId, turn);
  // Overtaken by a log-out or a later connect: nobody is left to answer, and the listener slot may
  // already hold the later connect's listener, which waits for its own result.
  if (!code) return;
  // The connect's own listener, unless the connect was given up meanwhile: then the result goes to
  // the exception listener.
  const bool answered =
      listener_.InvokeOnce([&](ConnectAckListener& listener) { listener.OnConnectAck(*code, userId.c_str()); });
  if (!answered && context != nullptr) context->OnException(*code, "connect exception");
}

bool ConnectCallback::Begin(ConnectAckListener* listener, CClientContext* context) {
  if (!listener_.SetIfEmpty(listener)) return false;
  std::lock_guard<std::mutex> lock(mutex_);
  context_ = context;
  return true;
}

void ConnectCallback::DropListener() { listener_.Set(nullptr); }

// ---------------------------------------------------------------------------------------------------
// CClientContext

CClientContext& CClientContext::Instance() {
  static CClientContext context;
  return context;
}

CClientContext::CClientContext() {
  // The channels' table is made first, so that it is still there when this object ends them.
  CChannel::Current();
}

CClientContext::~CClientContext() {
  gCurrent = nullptr;
  StopEngineThread();
  CChannel::Shutdown();
}

CClientContext* CClientContext::Current() { return gCurrent.load(); }

int CClientContext::EngineThreads() {
  CClientContext& context = Instance();
  std::lock_guard<std::mutex> lock(context.engineMutex_);
  return context.engineThread_ ? 1 : 0;
}

bool CClientContext::OnEngineThread() const { return engineThreadId_.load() == std::this_thread::get_id(); }

void CClientContext::PostToEngine(std::function<void()> task) {
  if (OnEngineThread()) {
    task();
    return;
  }
  std::unique_lock<std::mutex> lock(engineMutex_);
  if (engineLoop_) {
    engineLoop_->post(std::move(task));
    return;
  }
  // No engine thread: nothing else touches the pull state, and the lock keeps a starting one out.
  task();
}

void CClientContext::RunOnEngine(std::function<void()> task) {
  if (OnEngineThread()) {
    task();
    return;
  }
  std::shared_ptr<tavi::RunLoop> loop;
  {
    std::lock_guard<std::mutex> lock(engineMutex_);
    loop = engineLoop_;
  }
  if (!loop) {
    task();
    return;
  }
  // Signalled when the task is destroyed, after it ran or when a stopping loop drops it unrun.
  struct Done {
    std::mutex mutex;
    std::condition_variable cv;
    bool done = false;
  };
  struct Signal {
    std::shared_ptr<Done> done;
    ~Signal() {
      if (!done) return;
      std::lock_guard<std::mutex> lock(done->mutex);
      done->done = true;
      done->cv.notify_all();
    }
  };
  auto done = std::make_shared<Done>();
  auto signal = std::make_shared<Signal>();
  signal->done = done;
  loop->post([task = std::move(task), signal]() mutable {
    task();
    task = nullptr;
  });
  signal.reset();
  loop.reset();
  std::unique_lock<std::mutex> lock(done->mutex);
  done->cv.wait(lock, [&] { return done->done; });
}

void CClientContext::SetPullStarters(PullStarters starters) {
  std::lock_guard<std::mutex> lock(stateMutex_);
  starters_ = std::move(starters);
}

void CClientContext::SetDownstreamHandler(IncomingPublishHandler handler) {
  std::lock_guard<std::mutex> lock(stateMutex_);
  downstream_ = std::move(handler);
}

std::string CClientContext::AppDirectory() const {
  std::lock_guard<std::mutex> lock(stateMutex_);
  std::string directory = databaseDirectory_;
  if (directory.empty() || directory.back() != '/') directory += '/';
  return directory + appKey_;
}

std::string CClientContext::AppKey() const {
  std::lock_guard<std::mutex> lock(stateMutex_);
  return appKey_;
}

std::string CClientContext::DatabaseDirectory() const {
  std::lock_guard<std::mutex> lock(stateMutex_);
  return databaseDirectory_;
}

std::vector<std::string> CClientContext::UserStoreDirectories() const {
  std::vector<std::string> names;
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator(AppDirectory(), error)) {
    if (entry.is_directory(error) && std::filesystem::exists(entry.path() / "storage", error)) {
      names.push_back(entry.path().filename().string());
    }
  }
  std::sort(names.begin(), names.end());
  return names;
}

void CClientContext::Init(const std::string& appKey, const std::string& appName, const std::string& deviceId,
                          const std::string& databaseDirectory) {
  {
    std::lock_guard<std::mutex> lock(stateMutex_);
    databaseDirectory_ = databaseDirectory;
    appKey_ = appKey;
  }
  if (IContextStore* store = store_.load()) {
    const std::string appDirectory = AppDirectory();
    for (const std::string& user : UserStoreDirectories()) store->Upgrade(appDirectory + "/" + user);
  }
  {
    std::lock_guard<std::mutex> lock(stateMutex_);
    deviceId_ = deviceId;
    appName_ = appName;
  }
  // The body scramble table is shared with the server and kept as a setting, not in the code.
  const tavi::PlistValue* setting = tavi::Bundle::main().objectForInfoDictionaryKey(kKmtpScrambleKeySetting);
  KmtpScrambleTable table{};
  if (setting != nullptr && setting->isString() && ParseKmtpScrambleKey(setting->asString(), table)) {
    SetKmtpScrambleKey(table);
  } else {
    LogError("no valid %s setting", kKmtpScrambleKeySetting);
  }
  CChannel::SetIncomingPublishHandler([](const std::string& topic, const std::string& target, int qos,
                                         const uint8_t* payload, size_t length, const NoticeRecord& notice) {
    CClientContext* context = Current();
    if (context == nullptr) return;
    IncomingPublishHandler handler;
    {
      std::lock_guard<std::mutex> lock(context->stateMutex_);
      handler = context->downstream_;
    }
    if (handler) handler(topic, target, qos, payload, length, notice);
  });
  CChannel::SetExceptionCallback([](int32_t code, const char* text) {
    if (CClientContext* context = Current()) context->OnException(code, text);
  });

  gCurrent = this;
  StartEngineThread();
}

void CClientContext::StartEngineThread() {
  std::lock_guard<std::mutex> lock(engineMutex_);
  if (engineThread_) return;
  lastTickTime_ = 0;
  // The thread also ends when the process exits, should the context never be reset.
  auto thread = std::make_unique<tavi::LoopThread>();
  std::shared_ptr<tavi::RunLoop> loop = thread->loop();
  // Bound before any of the thread's work touches the pull state: that work is posted below.
  engineThreadId_ = thread->id();
  pulls_.BindToThread(thread->id());
  engineThread_ = std::move(thread);
  engineLoop_ = loop;
  CChannel::SetHost(loop);
  // A tick at once, then one every second on the clock.
  loop->post([this] {
    Tick();
    tickTimer_ = tavi::Timer::scheduledTimer(1.0, true, [this](tavi::Timer&) { Tick(); });
  });
}

void CClientContext::StopEngineThread() {
  std::unique_ptr<tavi::LoopThread> thread;
  std::shared_ptr<tavi::RunLoop> loop;
  {
    std::lock_guard<std::mutex> lock(engineMutex_);
    if (!engineThread_) return;
    thread = std::move(engineThread_);
    loop = engineLoop_;
  }
  // The channels on the loop end first, on it: they answer what still waits on them.
  CChannel::ReleaseHost(loop);
  if (loop->isCurrent()) {
    // Reached from the engine thread itself, which no entry point does: it cannot wait for itself,
    // and ends after the current task.
    LogError("engine thread stopped from itself");
    thread->end();
    std::lock_guard<std::mutex> lock(engineMutex_);
    engineLoop_.reset();
    return;
  }
  // Tasks posted once the loop had stopped never run: the loop drops them, which wakes whoever
  // waits for one.
  thread->end();
  if (tickTimer_) tickTimer_->invalidate();
  tickTimer_.reset();
  {
    std::lock_guard<std::mutex> lock(engineMutex_);
    engineLoop_.reset();
    engineThreadId_ = std::thread::id();
    pulls_.BindToThread(std::thread::id());
  }
}

void CClientContext::Reset() {
  {
    std::lock_guard<std::mutex> lock(stateMutex_);
    channel_.reset();
  }
  StopEngineThread();
  pulls_.Reset();
  ClearEchoes();
  clockOffset_ = 0;
  connected_ = false;
  accountsReady_ = false;
  messageListener_.Set(nullptr);
  exceptionListener_.Set(nullptr);
  gCurrent = nullptr;
}

std::string CClientContext::FindCachedUserId(const std::string& sessionId) const {
  IContextStore* store = store_.load();
  if (store == nullptr) return {};
  const std::string appDirectory = AppDirectory();
  for (const std::string& user : UserStoreDirectories()) {
    if (store->HasSession(appDirectory + "/" + user, sessionId)) return user;
  }
  return {};
}

void CClientContext::Connect(const std::string& token, const std::string& host, uint16_t port,
                             ConnectAckListener* listener, bool nat64, bool publicService) {
  ConnectCallback& callback = ConnectCallback::Instance();
  // Taking the pending slot first makes two concurrent connects see each other.
  if (!callback.Begin(listener, this)) {
    if (listener != nullptr) listener->OnConnectAck(kReconnectLater, "");
    return;
  }
  publicService_ = publicService;
  {
    std::lock_guard<std::mutex> lock(stateMutex_);
    userId_.clear();
    token_ = token;
  }
  uint64_t turn = 0;
  {
    std::lock_guard<std::mutex> choice(storeChoiceMutex_);
    turn = ++storeTurn_;
    const std::string cached = FindCachedUserId(tavi::md5HexLower(token));
    if (cached.empty()) {
      // A token no store has seen may be another person's, signed in after the earlier user left: the
      // earlier user's store, still open, would show them that user's conversations and take what they
      // send. It serves nobody until the acknowledgement names the user and opens theirs.
      if (IContextStore* store = store_.load()) store->Close();
    } else if (!OpenUserStore(cached)) {
      // The acknowledgement opens the store again and answers the connect with how that went; until
      // then no user is claimed whose store is not open.
      LogError("store of %s not opened before the acknowledgement", cached.c_str());
      std::lock_guard<std::mutex> lock(stateMutex_);
      userId_.clear();
    }
  }

  std::string appName, deviceId, appKey;
  {
    std::lock_guard<std::mutex> lock(stateMutex_);
    appName = appName_, deviceId = deviceId_, appKey = appKey_;
  }
  std::shared_ptr<CChannel> channel =
      CChannel::Create(appName, deviceId, appKey, token, host, port, &callback, nat64, turn);
  std::lock_guard<std::mutex> lock(stateMutex_);
  channel_ = std::move(channel);
}

bool CClientContext::OpenUserStore(const std::string& userId) {
  std::string databaseDirectory, appKey, token;
  {
    std::lock_guard<std::mutex> lock(stateMutex_);
    if (userId != userId_) userId_ = userId;
    databaseDirectory = databaseDirectory_, appKey = appKey_, token = token_;
  }
  char directory[512];
  const int n = std::snprintf(directory, sizeof directory, "%s/%s/%s/", databaseDirectory.c_str(), appKey.c_str(),
                              userId.c_str());
  if (n < 0 || static_cast<size_t>(n) >= sizeof directory) {
    LogError("db dir too long");
    return false;
  }
  LogTrace("Database Dir:%s", directory);
  struct stat info {};
  if (stat(directory, &info) != 0 && !MakeDirectories(directory)) {
    LogError("failed to create db dir:%s", directory);
    return false;
  }
  IContextStore* store = store_.load();
  if (store == nullptr || !store->Open(directory, userId)) return false;
  // Not recorded: the store still serves this connection, but the next connect with this token finds
  // it only at the acknowledgement.
  if (!store->RecordSession(tavi::md5HexLower(token))) LogError("session of %s not recorded", userId.c_str());
  return true;
}

std::optional<int32_t> CClientContext::OnConnectResult(int32_t status, const std::string& receivedUserId,
                                                       uint64_t turn) {
  bool opened = false;
  {
    std::lock_guard<std::mutex> choice(storeChoiceMutex_);
    if (turn != storeTurn_) return std::nullopt;
    opened = status == 0 && !receivedUserId.empty() && OpenUserStore(receivedUserId);
    // Connected within the turn: a log-out let in after the store opened would otherwise close it and
    // then be undone here, leaving the engine connected and pulling into a closed store.
    if (opened) SetConnected(true, false);
  }
  int32_t code = status;
  if (status != 0) {
    SetConnected(false, false);
  } else if (receivedUserId.empty()) {
    code = kTokenIncorrect;
    SetConnected(false, true);
  } else if (opened) {
    code = 0;
  } else {
    code = kStoreOpenFailed;
    SetConnected(false, true);
  }
  return code;
}

void CClientContext::SetConnected(bool connected, bool dropChannel) {
  if (connected) {
    // The connect acknowledgement: on the engine thread, where the connect pull starts at once.
    PostToEngine([this] {
      pulls_.OnConnectionChanged();
      std::function<void(CClientContext&)> accounts;
      {
        std::lock_guard<std::mutex> lock(stateMutex_);
        accounts = starters_.accounts;
      }
      if (publicService_.load() && accounts) accounts(*this);
      StartPull(true, true);
    });
  } else {
    PostToEngine([this] { pulls_.OnConnectionChanged(); });
    if (IContextStore* store = store_.load()) store->FailSendingMessages();
    if (dropChannel) {
      {
        std::lock_guard<std::mutex> lock(stateMutex_);
        channel_.reset();
      }
      CChannel::Destroy(3);
    }
  }
  connected_ = connected;
}

void CClientContext::OnException(int32_t code, const char* /*text*/) {
  exceptionListener_.Invoke([code](ExceptionListener& listener) { listener.OnException(code); });
  switch (code) {
    case kNetUnavailable:
    case kSocketDisconnect:
    case kPingNoResponse:
    case kServerDisconnectKick:
    case kServerDisconnectException:
      SetConnected(false, false);
      break;
    default:
      break;
  }
}

void CClientContext::Disconnect(int reason) {
  if (reason == kLogOutReason) {
    // The user leaves: until a connect names the next one, nothing of theirs is read or written. Kept
    // open, their conversations would be listed to whoever signs in next, for as long as that
    // person's connect takes to reach the engine (the navigation server asked first, or away).
    std::lock_guard<std::mutex> choice(storeChoiceMutex_);
    ++storeTurn_;
    {
      std::lock_guard<std::mutex> lock(stateMutex_);
      userId_.clear();
    }
    if (IContextStore* store = store_.load()) store->Close();
  }
  ConnectCallback::Instance().DropListener();
  std::shared_ptr<CChannel> channel;
  {
    std::lock_guard<std::mutex> lock(stateMutex_);
    channel = std::move(channel_);
  }
  if (channel) {
    // A connect still waiting on this channel was given up with its listener: the channel's end must
    // not answer the next connect, whose turn and listener the shared callback holds by then.
    CChannel::Destroy(reason);
    (void)channel->TakeConnectCallback();
  }
  SetConnected(false, false);
  accountsReady_ = false;
  PostToEngine([this] { pulls_.OnDisconnected(); });
}

int64_t CClientContext::StartPull(bool force, bool connectPull) {
  const int64_t now = NowSeconds();
  const CPullState::PullOrder order = pulls_.RequestPull(force, connectPull, now);
  if (order.send) SendPull(order);
  return now;
}

void CClientContext::SendPull(const CPullState::PullOrder& order) {
  std::function<void(CClientContext&, bool, uint64_t)> start;
  {
    std::lock_guard<std::mutex> lock(stateMutex_);
    start = starters_.syncMessages;
  }
  if (start) start(*this, order.offline, order.ticket);
}

void CClientContext::OnPullFinished(uint64_t ticket, bool succeeded) {
  IContextStore* store = store_.load();
  const int64_t syncTime = store != nullptr ? store->SyncTime() : 0;
  const CPullState::PullOrder order = pulls_.OnPullFinished(ticket, succeeded, syncTime, NowSeconds());
  if (order.send) SendPull(order);
}

void CClientContext::StartChatroomPull(const std::string& roomId, int64_t startTime, bool force, int32_t count) {
  if (!pulls_.RequestRoomPull(roomId, force, NowSeconds())) return;
  std::function<void(CClientContext&, const std::string&, int64_t, int32_t)> pull;
  {
    std::lock_guard<std::mutex> lock(stateMutex_);
    pull = starters_.chatroomMessages;
  }
  if (pull) pull(*this, roomId, startTime, count);
}

void CClientContext::OnChatroomPullFinished(const std::string& roomId, bool succeeded) {
  IContextStore* store = store_.load();
  const int64_t stored = store != nullptr ? store->NewestChatroomSendTime(roomId) : 0;
  LogTrace("sync:%lld,pull:%lld", static_cast<long long>(stored), static_cast<long long>(pulls_.RoomPullTime(roomId)));
  if (std::optional<int64_t> start = pulls_.OnRoomPullFinished(roomId, succeeded, stored)) {
    LogTrace("tid:%s,%lld", roomId.c_str(), static_cast<long long>(*start));
    StartChatroomPull(roomId, *start, false);
  }
}

void CClientContext::OnRoomJoined(const std::string& roomId) {
  PostToEngine([this, roomId] { pulls_.OnRoomJoined(roomId); });
}

void CClientContext::OnRoomQuit(const std::string& roomId) {
  PostToEngine([this, roomId] { pulls_.OnRoomQuit(roomId); });
}

void CClientContext::OnRoomCleared(const std::string& roomId) {
  PostToEngine([this, roomId] { pulls_.OnRoomCleared(roomId); });
}

bool CClientContext::IsSignalMessage(const std::string& objectName) const {
  std::lock_guard<std::mutex> lock(registryMutex_);
  return signalNames_.count(objectName) != 0;
}

bool CClientContext::RegisterMessageType(const std::string& objectName, int32_t flags) {
  std::lock_guard<std::mutex> lock(registryMutex_);
  objectNames_[objectName] = flags;
  return true;
}

void CClientContext::RegisterSignalMessages(const char* names, int count) {
  std::lock_guard<std::mutex> lock(registryMutex_);
  for (int i = 0; names != nullptr && i < count; ++i) {
    const char* entry = names + static_cast<size_t>(i) * kIdEntrySize;
    signalNames_[std::string(entry, strnlen(entry, kIdEntrySize))] = i;
  }
}

bool CClientContext::MessageTypeFlags(const std::string& objectName, int32_t& flags) const {
  std::lock_guard<std::mutex> lock(registryMutex_);
  auto it = objectNames_.find(objectName);
  if (it == objectNames_.end()) return false;
  flags = it->second;
  return true;
}

std::string CClientContext::GetUserId() const {
  std::lock_guard<std::mutex> lock(stateMutex_);
  return userId_;
}

void CClientContext::SetDeviceToken(const std::string& token) {
  std::lock_guard<std::mutex> lock(stateMutex_);
  deviceId_ = token;
}

void CClientContext::Tick() {
  const int64_t now = NowSeconds();
  const CPullState::TickOrders orders = pulls_.OnTick(connected_.load(), now);
  if (orders.pull.send) SendPull(orders.pull);
  IContextStore* store = store_.load();
  for (const CPullState::StalledRoom& room : orders.rooms) {
    const int64_t stored = store != nullptr ? store->NewestChatroomSendTime(room.roomId) : 0;
    int64_t start = std::max(stored, room.pullTime);
    if (start == 0) start = room.firstPending;
    StartChatroomPull(room.roomId, start, true);
  }
  lastTickTime_ = now;
}

void CClientContext::HoldEcho(uint16_t messageId, MessageRecord record) {
  std::lock_guard<std::mutex> lock(echoMutex_);
  echoes_[messageId] = std::move(record);
}

bool CClientContext::TakeEcho(uint16_t messageId, MessageRecord& record) {
  std::lock_guard<std::mutex> lock(echoMutex_);
  auto it = echoes_.find(messageId);
  if (it == echoes_.end()) return false;
  record = std::move(it->second);
  echoes_.erase(it);
  return true;
}

void CClientContext::ClearEchoes() {
  std::lock_guard<std::mutex> lock(echoMutex_);
  echoes_.clear();
}

}  // namespace ZephCloud
