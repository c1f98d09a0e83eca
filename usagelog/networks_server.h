// The batching server of the usage log kit: keeps the text forms of handed-over records in one
// batch, in hand-over order, and posts the batch to the log-storage service from one sender thread.
//
// Threads: every operation may be called from any thread and returns without waiting for the
// network. Hand-over appends under the batch lock on the caller's thread; the sender thread takes
// a copy of the batch, posts it outside the lock (with a time-out), and on status 200 removes the
// records it carried. After a failure the records stay, in their order, and travel again with the
// next post. Nothing but a hand-over starts a post, and a post never carries an empty list.
//
// Waiting records survive the process: the stored batch ("prepareSendData" in the defaults) is kept
// equal to the records waiting (written by the sender after a failed post and when a record is left
// to wait, and by saveDataToLocal), and a new server takes in what an earlier run stored before it
// writes there. A record posted just before a kill may therefore reach the service twice.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <nlohmann/json_fwd.hpp>
#include <string>

#include "platform/foundation/clock.h"
#include "usagelog/networks_records.h"

namespace tavi {

inline constexpr char kNetworksPlatform[] = "IOS";
// The defaults key of a stored batch.
inline constexpr char kNetworksPrepareSendDataKey[] = "prepareSendData";

class NetworksServer {
 public:
  // Records waiting beyond this many push the oldest out (with a log line), so a service that stays
  // away cannot make the batch grow without bound.
  static constexpr size_t kMaxWaitingRecords = 5000;
  // Seconds after the last post past which a batch-mode record is due (the time rule).
  static constexpr double kSendTimeDistance = 180000;

  // The one instance of the process; it lives for the process. Its sender thread, like that of any
  // server, ends when the process exits, before the exit-time destructors run: a post under way then
  // fails, and the records still waiting are written for the next run.
  static NetworksServer& sharedInstance();

  // A server of its own (tests). Reads the config's isSendBatch: in batch mode the batch exists
  // from the start and the last post counts as now. The destructor waits for a post in flight.
  NetworksServer();
  ~NetworksServer();
  NetworksServer(const NetworksServer&) = delete;
  NetworksServer& operator=(const NetworksServer&) = delete;

  // Keeps the app key, sets the platform "IOS" and the secret code (the bundle identifier), and
  // loads a batch stored in the defaults. Always true.
  bool checkAppKey(const std::string& appKey);

  // Fill an absent app key from the server's, set the user id to the server's, and hand the text
  // form over. The runtime record asks for an immediate post ("Y"). A client record naming a
  // channel makes it the server's channel; one naming none gets the server's.
  void sendAppRuntimeInfo(NetworksAppRuntimeInfo record);
  void sendAppClientInfo(NetworksAppClientInfo record);
  void openPage(NetworksPage record);
  void closePage(NetworksPage record);
  void sendEvent(NetworksEvent record);
  // The server's user id becomes the record's (also when absent); the app key is not filled.
  void sendUserInfo(NetworksUser record);
  // A present user id becomes the server's; the record is built and its absent app key filled.
  void sendUserInfoById(const std::string& userId, const std::string& userName, int32_t age, const std::string& gender,
                        const nlohmann::ordered_json& other, const std::string& sessionId);

  // Appends a record's text form to the batch and asks the sender to post when the rules say so:
  // at once in immediate mode; in batch mode when `isSendImmediately` is "Y", the batch holds more
  // than 10 records or the time rule holds, and (when the Wi-Fi switch is on) Wi-Fi is reachable.
  // "" counts as "N". The first record makes the batch, under its app key; a record without an app
  // key joins a batch that has one, and is dropped (one log line until a keyed record arrives) when
  // there is none.
  void recordEventWithAppKey(const std::string& appKey, const std::string& secretCode, const std::string& platform,
                             const nlohmann::ordered_json& record, const std::string& isSendImmediately);

  // True when more than kSendTimeDistance seconds passed since the last post started.
  bool isSendNowByTimeDistance() const;
  // Writes the records waiting now as the stored batch ("prepareSendData"), or removes it when none
  // wait; a batch stored by an earlier run is taken in first. Blocks for the write (at background
  // and at exit).
  void saveDataToLocal();
  // Takes in the batch an earlier run stored: its records go before the ones waiting in memory.
  // Only once per server: the stored batch is this server's own afterwards, and its records are
  // waiting here already or posted, so loading it again would send them twice.
  void loadDataFromLocal();

  std::string appKey() const;
  void setAppKey(const std::string& value);
  std::string appType() const;
  void setAppType(const std::string& value);
  std::string secretCode() const;
  void setSecretCode(const std::string& value);
  std::string userId() const;
  void setUserId(const std::string& value);
  std::string channel() const;
  void setChannel(const std::string& value);
  // Seconds since 1970 when the last post started (0 before any, unless made in batch mode).
  double latestSendTime() const;

  // The records waiting, oldest first, as a JSON array of text forms.
  nlohmann::ordered_json waitingRecords() const;
  size_t waitingRecordCount() const;
  // Waits (real time) until no post or write of the stored batch is asked for or under way; false
  // when `timeout` seconds passed first (negative: no limit). Not from the sender thread.
  [[nodiscard]] bool drain(double timeout = -1);
  // Waits for the sender, then forgets the batch and the kept fields and starts again as a new
  // server would (tests of the shared instance).
  void resetForTesting();

 private:
  struct Impl;
  std::shared_ptr<Impl> impl_;
};

}  // namespace tavi
