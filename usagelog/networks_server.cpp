#include "usagelog/networks_server.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <nlohmann/json.hpp>
#include <thread>

#include "platform/foundation/json.h"
#include "platform/foundation/log.h"
#include "platform/foundation/process_exit.h"
#include "platform/foundation/text.h"
#include "platform/foundation/user_defaults.h"
#include "usagelog/networks_connection.h"
#include "usagelog/networks_tallier_config.h"
#include "usagelog/networks_utils.h"

namespace tavi {
namespace {

using Json = nlohmann::ordered_json;
namespace networks_server {
constexpr char kTag[] = "NetworksTallier";
}  // namespace networks_server

// A record's text form with the user and device ids hidden, for the diagnostic dumps.
Json withoutIds(Json record) {
  for (const char* key : {"userId", "deviceId"}) {
    auto it = record.find(key);
    if (it != record.end() && it->is_string() && !it->get_ref<const std::string&>().empty()) *it = "***";
  }
  auto other = record.find("other");
  if (other != record.end() && other->is_string()) {
    std::optional<Json> parsed = parseJson(other->get_ref<const std::string&>());
    if (parsed && parsed->is_object() && parsed->contains("userid")) {
      (*parsed)["userid"] = "***";
      *other = jsonString(*parsed);
    }
  }
  return record;
}

std::string diagnosticText(const Json& value) { return redact(jsonString(value)); }

}  // namespace

struct NetworksServer::Impl {
  struct Entry {
    uint64_t seq;
    Json record;
  };

  mutable std::mutex mutex;
  std::condition_variable wake;  // the sender: a post or a write is asked for, or stop
  std::condition_variable idle;  // drain: the sender has nothing to do
  bool stopping = false;
  bool postRequested = false;
  bool posting = false;
  bool persistRequested = false;
  bool persisting = false;

  // The stored batch ("prepareSendData") mirrors the records waiting here, so a restart after an
  // exit, a kill or a crash finds them. Until this server has taken in what an earlier run stored,
  // it writes nothing there; from then on the stored batch is its own and is never loaded back
  // (everything in it is either waiting here or posted already). Guarded by `mutex`.
  bool storeAdopted = false;
  bool storeHoldsRecords = false;
  // Serialises writing the stored batch, the snapshot included: the later writer always writes the
  // newer records. Taken before `mutex`, never while holding it.
  std::mutex persistMutex;

  // The batch.
  bool hasBatch = false;
  std::string batchAppKey;
  std::string batchSecretCode;
  std::string batchPlatform;
  std::deque<Entry> events;
  uint64_t nextSeq = 1;
  double latestSendTime = 0;
  // Seconds a post may go without progress before it fails.
  const double postTimeout = 30;
  bool droppedWithoutKey = false;
  // The endpoint as of the latest hand-over. Read on the handing-over thread, so the sender never
  // touches the main bundle (a test's bundle may be gone while the sender lives on).
  std::string endpoint;

  // The kept fields.
  std::string appKey;
  std::string appType;
  std::string secretCode;
  std::string userId;
  std::string channel;

  std::thread sender;  // guarded by `mutex` once started; moved out by the first end
  ExitEndId exitEnd = 0;

  void askToStop() {
    {
      std::lock_guard lock(mutex);
      stopping = true;
    }
    wake.notify_all();
  }

  // Once asked to stop: waits for the sender (a post under way ends first, by its time-out or with
  // the network thread at exit), then writes what still waits for the next run. The first caller
  // does it; later calls return at once.
  void end() {
    std::thread ending;
    bool pending = false;
    {
      std::lock_guard lock(mutex);
      ending = std::move(sender);
    }
    if (!joinUnlessCurrent(std::move(ending))) return;
    {
      std::lock_guard lock(mutex);
      pending = persistRequested;
    }
    if (pending) persist();
  }

  void startFresh() {
    storeAdopted = false;
    storeHoldsRecords = false;
    hasBatch = false;
    batchAppKey.clear();
    batchSecretCode.clear();
    batchPlatform.clear();
    events.clear();
    latestSendTime = 0;
    droppedWithoutKey = false;
    appKey.clear();
    appType.clear();
    secretCode.clear();
    userId.clear();
    channel.clear();
    if (NetworksTallierConfig::sharedInstance().isSendBatch()) {
      hasBatch = true;
      latestSendTime = Clock::current().now();
    }
  }

  Json batchLocked() const {
    Json list = Json::array();
    for (const Entry& entry : events) list.push_back(entry.record);
    return Json{{"appKey", batchAppKey}, {"secretCode", batchSecretCode}, {"platform", batchPlatform},
                {"event", std::move(list)}};
  }

  bool timeRuleLocked() const { return Clock::current().now() - latestSendTime > kSendTimeDistance; }

  // Takes in the batch an earlier run stored: its records are older than any waiting here and go
  // first. Once per server; what the store holds afterwards is this server's own.
  void adoptStoredLocked() {
    if (storeAdopted) return;
    storeAdopted = true;
    std::optional<PlistValue> stored = NetworksUtils::loadLocalDataByKey(kNetworksPrepareSendDataKey);
    if (!stored || !stored->isDictionary()) return;
    Json batch;
    if (!stored->toJson(&batch)) return;
    hasBatch = true;
    batchAppKey = stringValue(batch, "appKey");
    batchSecretCode = stringValue(batch, "secretCode");
    batchPlatform = stringValue(batch, "platform");
    const Json& list = arrayValue(batch, "event");
    for (auto it = list.rbegin(); it != list.rend(); ++it) {
      if (it->is_object()) {
        events.push_front(Entry{nextSeq++, *it});
        storeHoldsRecords = true;
      }
    }
  }

  // Writes the waiting records as the stored batch, or removes it when none wait. Any thread but
  // with neither lock held.
  void persist() {
    std::lock_guard persistLock(persistMutex);
    std::optional<PlistValue> stored;
    {
      std::lock_guard lock(mutex);
      persistRequested = false;
      adoptStoredLocked();
      const bool waiting = hasBatch && !batchAppKey.empty() && !events.empty();
      if (!waiting && !storeHoldsRecords) return;
      if (waiting) {
        stored = PlistValue::fromJson(batchLocked());
        if (!stored) return;  // a record the store cannot hold; the last stored batch stays
      }
      storeHoldsRecords = waiting;
    }
    if (stored) {
      NetworksUtils::saveLocalData(*stored, kNetworksPrepareSendDataKey);
    } else {
      NetworksUtils::removeLocalDataByKey(kNetworksPrepareSendDataKey);
    }
  }

  // Sender thread, `lock` held on entry and on return.
  void persistIfAsked(std::unique_lock<std::mutex>& lock) {
    if (!persistRequested) return;
    persisting = true;
    lock.unlock();
    persist();
    lock.lock();
    persisting = false;
  }

  void run() {
    std::unique_lock lock(mutex);
    for (;;) {
      wake.wait(lock, [this] { return stopping || postRequested || persistRequested; });
      if (stopping) return;
      if (!postRequested) {
        persistIfAsked(lock);
        idle.notify_all();
        continue;
      }
      postRequested = false;
      if (!hasBatch || events.empty() || batchAppKey.empty()) {
        persistIfAsked(lock);
        idle.notify_all();
        continue;
      }
      Json batch = batchLocked();
      std::vector<uint64_t> carried;
      carried.reserve(events.size());
      for (const Entry& entry : events) carried.push_back(entry.seq);
      std::sort(carried.begin(), carried.end());
      latestSendTime = Clock::current().now();
      posting = true;
      const double timeout = postTimeout;
      const std::string url = endpoint;
      lock.unlock();

      bool ok = false;
      try {
        ok = NetworksConnection().postBatch(url, batch, timeout);
      } catch (...) {
        ok = false;
      }
      batch = Json();

      lock.lock();
      posting = false;
      if (ok) {
        // Records pushed out by the bound or put in front by a load are found by number, not place.
        std::erase_if(events, [&carried](const Entry& entry) {
          return std::binary_search(carried.begin(), carried.end(), entry.seq);
        });
        if (NetworksTallierConfig::sharedInstance().isDebug()) {
          TAVI_LOG(Info, networks_server::kTag, "====[SEND LOG DATA Successfully. 999]====");
        }
      }
      // After a failure the records wait, and are written so a restart still has them; after a
      // success the stored batch loses the posted ones.
      persistRequested = true;
      persistIfAsked(lock);
      idle.notify_all();
    }
  }
};

NetworksServer& NetworksServer::sharedInstance() {
  // Never destroyed: records may come from any thread until the process is gone. Its sender ends
  // when the process exits.
  static NetworksServer* instance = new NetworksServer();
  return *instance;
}

// The end of a server, or of the process, is the end of its run: what still waits is written for
// the next one.
NetworksServer::NetworksServer() : impl_(std::make_shared<Impl>()) {
  impl_->startFresh();
  Impl* impl = impl_.get();
  {
    std::lock_guard lock(impl_->mutex);
    impl_->sender = std::thread([impl] { impl->run(); });
  }
  std::weak_ptr<Impl> weak = impl_;
  impl_->exitEnd = endAtExit(
      [weak] {
        if (auto impl = weak.lock()) impl->askToStop();
      },
      [weak] {
        if (auto impl = weak.lock()) impl->end();
      });
}

NetworksServer::~NetworksServer() {
  impl_->askToStop();
  impl_->end();
  forgetEndAtExit(impl_->exitEnd);
}

bool NetworksServer::checkAppKey(const std::string& appKey) {
  {
    std::lock_guard lock(impl_->mutex);
    impl_->appKey = appKey;
    impl_->appType = kNetworksPlatform;
    impl_->secretCode = NetworksUtils::getBundleIdentifier();
  }
  loadDataFromLocal();
  return true;
}

void NetworksServer::sendAppRuntimeInfo(NetworksAppRuntimeInfo record) {
  if (record.appKey.empty()) record.appKey = appKey();
  record.userId = userId();
  recordEventWithAppKey(record.appKey, secretCode(), appType(), record.dictionaryValue(), "Y");
}

void NetworksServer::sendAppClientInfo(NetworksAppClientInfo record) {
  if (record.appKey.empty()) record.appKey = appKey();
  if (!record.channel.empty()) {
    setChannel(record.channel);
  } else {
    record.channel = channel();
  }
  record.userId = userId();
  recordEventWithAppKey(record.appKey, secretCode(), appType(), record.dictionaryValue(), "");
}

void NetworksServer::openPage(NetworksPage record) {
  if (record.appKey.empty()) record.appKey = appKey();
  record.userId = userId();
  recordEventWithAppKey(record.appKey, secretCode(), appType(), record.dictionaryValue(), "");
}

void NetworksServer::closePage(NetworksPage record) { openPage(std::move(record)); }

void NetworksServer::sendEvent(NetworksEvent record) {
  if (record.appKey.empty()) record.appKey = appKey();
  record.userId = userId();
  recordEventWithAppKey(record.appKey, secretCode(), appType(), record.dictionaryValue(), "");
}

void NetworksServer::sendUserInfo(NetworksUser record) {
  record.userId = userId();
  recordEventWithAppKey(record.appKey, secretCode(), appType(), record.dictionaryValue(), "");
}

void NetworksServer::sendUserInfoById(const std::string& userId, const std::string& userName, int32_t age,
                                      const std::string& gender, const Json& other, const std::string& sessionId) {
  if (!userId.empty()) setUserId(userId);
  NetworksUser record(userId, userName, age, gender, other, sessionId);
  if (record.appKey.empty()) record.appKey = appKey();
  recordEventWithAppKey(record.appKey, secretCode(), appType(), record.dictionaryValue(), "");
}

void NetworksServer::recordEventWithAppKey(const std::string& appKey, const std::string& secretCode,
                                           const std::string& platform, const Json& record,
                                           const std::string& isSendImmediately) {
  const std::string flag = isSendImmediately.empty() ? "N" : isSendImmediately;
  std::string endpoint = NetworksConnection::endpointUrl();
  const NetworksTallierConfig& config = NetworksTallierConfig::sharedInstance();
  const bool debug = config.isDebug();
  size_t pushedOut = 0;
  {
    std::lock_guard lock(impl_->mutex);
    if (appKey.empty() && impl_->batchAppKey.empty()) {
      // The batch is keyed by the app key, and the service files records under it: a record
      // without one cannot make a batch and has nowhere to go.
      if (!impl_->droppedWithoutKey) {
        impl_->droppedWithoutKey = true;
        TAVI_LOG(Warning, networks_server::kTag, "no app key (NetworksTallierAppKey): usage records are dropped");
      }
      return;
    }
    if (!appKey.empty()) impl_->droppedWithoutKey = false;
    if (!impl_->hasBatch) impl_->hasBatch = true;
    if (impl_->batchAppKey.empty()) {
      impl_->batchAppKey = appKey;
      impl_->batchSecretCode = secretCode;
      impl_->batchPlatform = platform;
      impl_->events.clear();
    }
    impl_->events.push_back(Impl::Entry{impl_->nextSeq++, record});
    impl_->endpoint = std::move(endpoint);
    while (impl_->events.size() > kMaxWaitingRecords) {
      impl_->events.pop_front();
      ++pushedOut;
    }

    if (!config.isSendBatch()) {
      if (debug) TAVI_LOG(Info, networks_server::kTag, format("[SEND LOG DATA]%@", diagnosticText(withoutIds(record))));
      impl_->postRequested = true;
    } else {
      const bool due = flag == "Y" || impl_->events.size() > 10 || impl_->timeRuleLocked();
      if (due && (!config.isWifiSendOnly() || NetworksUtils::IsEnableWIFI())) {
        if (debug) {
          Json batch = impl_->batchLocked();
          for (Json& entry : batch["event"]) entry = withoutIds(std::move(entry));
          TAVI_LOG(Info, networks_server::kTag, format("[SEND LOG DATA]%@", diagnosticText(batch)));
        }
        impl_->postRequested = true;
      }
    }
    // A record left to wait is written (by the sender, off this thread) so a restart still has it;
    // one about to be posted is written only if the post fails.
    if (!impl_->postRequested) impl_->persistRequested = true;
  }
  if (pushedOut > 0) {
    TAVI_LOG(Warning, networks_server::kTag,
             format("%@ waiting usage records dropped (more than %@ waiting)", pushedOut, kMaxWaitingRecords));
  }
  impl_->wake.notify_one();
}

bool NetworksServer::isSendNowByTimeDistance() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->timeRuleLocked();
}

void NetworksServer::saveDataToLocal() { impl_->persist(); }

void NetworksServer::loadDataFromLocal() {
  {
    std::lock_guard lock(impl_->mutex);
    if (impl_->storeAdopted) return;
    impl_->adoptStoredLocked();
    // The stored copy now also has to carry the records that were waiting before the load.
    impl_->persistRequested = true;
  }
  impl_->wake.notify_one();
}

std::string NetworksServer::appKey() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->appKey;
}
void NetworksServer::setAppKey(const std::string& value) {
  std::lock_guard lock(impl_->mutex);
  impl_->appKey = value;
}
std::string NetworksServer::appType() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->appType;
}
void NetworksServer::setAppType(const std::string& value) {
  std::lock_guard lock(impl_->mutex);
  impl_->appType = value;
}
std::string NetworksServer::secretCode() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->secretCode;
}
void NetworksServer::setSecretCode(const std::string& value) {
  std::lock_guard lock(impl_->mutex);
  impl_->secretCode = value;
}
std::string NetworksServer::userId() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->userId;
}
void NetworksServer::setUserId(const std::string& value) {
  std::lock_guard lock(impl_->mutex);
  impl_->userId = value;
}
std::string NetworksServer::channel() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->channel;
}
void NetworksServer::setChannel(const std::string& value) {
  std::lock_guard lock(impl_->mutex);
  impl_->channel = value;
}
double NetworksServer::latestSendTime() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->latestSendTime;
}

Json NetworksServer::waitingRecords() const {
  std::lock_guard lock(impl_->mutex);
  Json list = Json::array();
  for (const Impl::Entry& entry : impl_->events) list.push_back(entry.record);
  return list;
}

size_t NetworksServer::waitingRecordCount() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->events.size();
}

bool NetworksServer::drain(double timeout) {
  std::unique_lock lock(impl_->mutex);
  auto done = [this] {
    return !impl_->postRequested && !impl_->posting && !impl_->persistRequested && !impl_->persisting;
  };
  if (timeout < 0) {
    impl_->idle.wait(lock, done);
    return true;
  }
  return impl_->idle.wait_for(lock, std::chrono::duration<double>(timeout), done);
}

void NetworksServer::resetForTesting() {
  (void)drain();  // no time limit: it returns only once idle
  std::lock_guard lock(impl_->mutex);
  impl_->startFresh();
}

}  // namespace tavi
