// Settings of a quote session and the small records of the kit's public types.
//
// The settings are filled before the session starts (initiate) and only read afterwards, from the
// session's threads; they take no lock, except the heartbeat time, which a login answer replaces
// while other threads read it.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

// One quote server.
struct Q7NetworkAddr {
  std::string serverName;  // display only
  std::string serverIP;    // dotted IPv4 address or a host name
  uint64_t serverPort = 0;
};

class IQ7SessionSettings {
 public:
  IQ7SessionSettings() = default;
  IQ7SessionSettings(const IQ7SessionSettings&) = delete;
  IQ7SessionSettings& operator=(const IQ7SessionSettings&) = delete;

  // Seconds of send silence after which the session sends a heartbeat; a login answer replaces it.
  int32_t heartbeatTime() const { return heartbeatTime_.load(); }
  void setHeartBeatTime(int32_t seconds) { heartbeatTime_.store(seconds); }
  // Connect time-out and default request time-out, seconds.
  int32_t timeout() const { return timeout_; }
  void setTimeout(int32_t seconds) { timeout_ = seconds; }
  // Most requests queued at once, sent and waiting together.
  int32_t queueSize() const { return queueSize_; }
  void setQueueSize(int32_t size) { queueSize_ = size; }
  int32_t defaultNetworkAddr() const { return defaultNetworkAddr_; }
  void setDefaultNetworkAddr(int32_t index) { defaultNetworkAddr_ = index; }
  const std::optional<Q7NetworkAddr>& networkAddr() const { return networkAddr_; }
  void setNetworkAddr(std::optional<Q7NetworkAddr> addr) { networkAddr_ = std::move(addr); }
  const std::vector<Q7NetworkAddr>& networkAddrList() const { return networkAddrList_; }
  void setNetworkAddrList(std::vector<Q7NetworkAddr> list) { networkAddrList_ = std::move(list); }
  // Sent in clear at login and register.
  const std::string& appKey() const { return appKey_; }
  void setAppKey(std::string key) { appKey_ = std::move(key); }
  // The cipher key of the login body and of the answers' user information.
  const std::string& appSecret() const { return appSecret_; }
  void setAppSecret(std::string secret) { appSecret_ = std::move(secret); }
  // Kept for the application; the session never reads it.
  const std::string& clientVersion() const { return clientVersion_; }
  void setClientVersion(std::string version) { clientVersion_ = std::move(version); }

  // The address at `index`: the list's entry when the index is inside the list, else the single
  // address; nullopt with neither.
  std::optional<Q7NetworkAddr> addressAt(uint64_t index) const;

 private:
  std::atomic<int32_t> heartbeatTime_{30};
  int32_t timeout_ = 5;
  int32_t queueSize_ = 30;
  int32_t defaultNetworkAddr_ = 0;
  std::optional<Q7NetworkAddr> networkAddr_;
  std::vector<Q7NetworkAddr> networkAddrList_;
  std::string appKey_;
  std::string appSecret_;
  std::string clientVersion_;
};

// A record of one server session (a public type of the kit that nothing else creates). A value.
struct CvQ7NetSession {
  std::string sessionData;
  int32_t weight = 0;
  double lastUpdatedTimestmp = 0;
  uint32_t sessionId = 0;
  uint32_t heartbtInterval = 30;
};

// Running statistics of the intervals between successive time stamps (seconds). A value.
struct CvTimeRecord {
  double maxInterVal = 0;
  double lastInterval = 0;
  double avergeInterval = 0;
  double timestmp = 0;

  // The first stamp is only recorded; each later one updates the intervals, the average being an
  // exponential mean with weight one half.
  void updateTimestmp(double stamp);
};
