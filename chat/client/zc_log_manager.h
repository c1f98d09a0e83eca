// Remote log collection: when the navigation answer asks for the library's logs, file logging is
// switched on for at most three days and the logs are posted, gzip-compressed, to the log-feedback
// server every 7200 s. Only an accepted (2xx) upload empties the log files.
//
// Threads: the switches, the timer and the upload results run on the main thread; the log is
// gathered and posted from the global queue. The module's state is guarded, as the client notifies
// it from several threads.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "chat/client/zc_extension.h"

class ZCLogger;

// One multipart POST of a log file.
class ZCLogUploader {
 public:
  ZCLogUploader();
  const std::string& boundary() const { return boundary_; }
  // The body: one part "fileLog" with `fileName` and the data, then the closing delimiter.
  std::string body(const std::string& fileName, const std::string& data) const;
  // "<device token or 22 random characters>_<ms>.gzip".
  static std::string fileName(const std::optional<std::string>& deviceToken, int64_t milliseconds);
  static std::string getRandomString(size_t count);
  // Posts on the network thread; `completion` (HTTP status, 0 with a transport error code) on the
  // main thread. TLS is verified.
  void uploadFileWithURL(const std::string& url, const std::string& data, const std::string& appKey,
                         const std::optional<std::string>& token,
                         std::function<void(long status, int transportError)> completion);

 private:
  std::string boundary_;
};

class ZCLogManager : public ZCLibExtensionModule, public std::enable_shared_from_this<ZCLogManager> {
 public:
  static constexpr double kUploadInterval = 7200;
  static constexpr double kCollectDays = 259200;

  static std::shared_ptr<ZCLogManager> loadZephExtensionModule();
  // A module over `logger` posting to `uploadUrl` (tests; the singleton uses the shared logger and the
  // "ZCLogServer" setting of the application's property list).
  ZCLogManager(ZCLogger& logger, std::string uploadUrl);
  ~ZCLogManager() override;

  void setAppKey(const std::string& appKey) override;
  void setConfiguration(const std::shared_ptr<ZCNaviDataInfo>& info) override;
  void setUserId(const std::string& userId) override;
  void setCurrentToken(const std::string& token) override;
  void notifyLogoutEvent() override;

  // One upload pass (main thread).
  void onUploadTimerExpired();
  bool logEnabled() const;
  bool isUploadTimerScheduled() const;

 private:
  void scheduleTimer();
  void cancelTimer();
  ZCLogger& logger_;
  std::string uploadUrl_;
  mutable std::mutex mutex_;
  bool logEnabled_ = false;
  std::string appKey_;
  std::optional<std::string> token_;
  std::optional<std::string> userId_;
  uint64_t timerTask_ = 0;  // main run loop
};
