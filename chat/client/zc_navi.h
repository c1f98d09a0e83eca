// Finding the chat server: the navigation request with the chat token and application key, the
// reading of its XML answer, and the answer's cache in the defaults with its validity rules.
//
// Threads: every request, its completion and the observers' OnNaviDataRefresh run on the one
// navigation thread. The manager's other operations run on the caller's thread; its state is guarded.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

// One decoded navigation answer.
struct ZCNaviDataInfo {
  // Reads an answer (root `navi` or `error`); an unreadable text is scanned for its elements.
  // Never null.
  static std::shared_ptr<ZCNaviDataInfo> decodeWithXmlString(const std::string& xml);
  static void parserLocation(const std::string& json, ZCNaviDataInfo& info);
  static void parserVoIPConfig(const std::string& json, ZCNaviDataInfo& info);

  bool isSuccess = false;
  int64_t responseCode = 0;
  std::optional<std::string> server;  // chat server "host:port"
  std::optional<std::string> uploadServer;
  std::optional<std::string> voipServer;
  std::optional<std::vector<std::string>> voipCallInfoList;  // JSON texts of the call engines
  bool isOpenLocation = true;
  std::vector<int64_t> locationSupportConversationTypes;
  int32_t locationMaxParticipant = 0;
  int32_t locationRefreshInterval = 0;
  int32_t locationDistanceFilter = 0;
  bool uploadErrorLog = false;
  bool uploadAllLog = false;
  bool isPublicServiceEnabled = true;
  bool isHistoryMessageStoreEnabled = false;
  bool isChatroomMessageStoreEnabled = false;
};

class ZCNaviObserver {
 public:
  virtual ~ZCNaviObserver() = default;
  virtual void OnNaviDataRefresh(const std::shared_ptr<ZCNaviDataInfo>& info) = 0;
};

class ZCNaviDataManager {
 public:
  static ZCNaviDataManager& sharedInstance();

  // Caches the answer and tells the observers; true when the chat server changed.
  bool saveNavi(const std::string& xml, const std::shared_ptr<ZCNaviDataInfo>& info, const std::string& key,
                const std::string& token);
  // The same for an answer to a request asked when clearCount() was `askedAt` (none: whenever); none,
  // and nothing kept or told, when the cache was cleared since: a sign-out's clearing must not be
  // undone by an answer still on its way, which would write the signed-out user's token back.
  [[nodiscard]] std::optional<bool> saveNaviAskedAt(std::optional<uint64_t> askedAt, const std::string& xml,
                                      const std::shared_ptr<ZCNaviDataInfo>& info, const std::string& key,
                                      const std::string& token);
  // How often the cache was cleared in this process.
  uint64_t clearCount();
  // False only for a cached answer with a chat server, for this key and token, at most 7200 s old.
  bool needRequestNavi(const std::string& key, const std::string& token);
  // Makes the cached answer count as expired.
  void setNaviDataOverTime();
  // Removes the cache (the answer held in memory stays until the next save); answers to requests
  // asked before are not kept.
  void clearNaviData();
  std::shared_ptr<ZCNaviDataInfo> getNaviData();
  // "cmp" chat server, "upload" upload server, "voip" (always none): host and port parts.
  bool isServerAvailable(const std::string& name);
  std::optional<std::vector<std::string>> getNaviServerInfo(const std::string& name);
  static std::optional<std::vector<std::string>> getNaviServerInfo(const std::string& name,
                                                                   const std::optional<std::string>& xml);
  std::optional<std::string> getNaviKey();
  std::optional<std::string> getNaviToken();
  int64_t getNaviTimestamp();
  // Observers are held weakly; a gone observer is skipped.
  void addNaviObserver(const std::shared_ptr<ZCNaviObserver>& observer);
  void removeNaviObserver(const std::shared_ptr<ZCNaviObserver>& observer);

 private:
  ZCNaviDataManager() = default;
  // Held while the cache in the defaults is written or cleared, so that an answer judged fresh is
  // written before a clearing, never after it.
  std::mutex cacheMutex_;
  uint64_t clearCount_ = 0;
  std::mutex mutex_;
  std::shared_ptr<ZCNaviDataInfo> naviData_;
  std::vector<std::weak_ptr<ZCNaviObserver>> observerArray_;
};

// One navigation request, sent and answered on the navigation thread.
class ZCNaviThread {
 public:
  using Success = std::function<void(bool changed)>;
  using Failure = std::function<void(int64_t code, const std::string& text)>;

  // POST "token=<encoded>&v=<version>" to `url` with the "ZephCloud" user agent and the "appId"
  // header; TLS is verified. Answers exactly one of the callbacks, on the navigation thread:
  // 30004 transport failure, 30007 a bad status, 30008 no usable answer, 31004 token refused.
  static void requestNavi(const std::string& url, const std::string& appKey, const std::string& token,
                          const std::string& version, double timeout, Success success, Failure failure);
  // Requests sent and not yet answered (tests wait for 0 before taking their clock away).
  static int inFlight();
  // The body of the request (tests).
  static std::string requestBody(const std::string& token, const std::string& version);
  // How one answer is judged (tests): status, body; calls one of the callbacks. `askedAt` is the
  // cache's clearCount() when the request was asked (none: the answer is kept whenever it comes); an
  // answer the cache was cleared after is not kept and fails with 30008.
  static void complete(long status, const std::optional<std::string>& body, int64_t transportError,
                       const std::string& appKey, const std::string& token, const Success& success,
                       const Failure& failure, std::optional<uint64_t> askedAt = std::nullopt);
};
