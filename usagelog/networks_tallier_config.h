// The usage log kit's four switches: diagnostics, batch posting, Wi-Fi-only posting and crash
// capture. They live in memory only; every start sets them again.
#pragma once

#include <atomic>

namespace tavi {

// One instance for the process. Every switch may be read and written from any thread; a switch
// changed while records are in flight applies to the records handed over after the change.
class NetworksTallierConfig {
 public:
  static NetworksTallierConfig& sharedInstance();

  // Stores the four switches in this order; when the fourth is true it then installs crash capture
  // (the terminate handler first, then the signal handlers). Calling it again with the fourth true
  // installs the same handlers again.
  void setIsDebug(bool isDebug, bool isSendBatch, bool isWifiSendOnly, bool isHandleExceptionLog);
  // Installs the signal handlers of crash capture (see uncaught_exception_handler.h).
  void installUncaughtExceptionHandler();

  bool isDebug() const { return isDebug_.load(std::memory_order_relaxed); }
  bool isSendBatch() const { return isSendBatch_.load(std::memory_order_relaxed); }
  bool isWifiSendOnly() const { return isWifiSendOnly_.load(std::memory_order_relaxed); }
  bool isHandleExceptionLog() const { return isHandleExceptionLog_.load(std::memory_order_relaxed); }

  // Set one switch; none of them installs anything.
  void setIsDebug(bool value) { isDebug_.store(value, std::memory_order_relaxed); }
  void setIsSendBatch(bool value) { isSendBatch_.store(value, std::memory_order_relaxed); }
  void setIsWifiSendOnly(bool value) { isWifiSendOnly_.store(value, std::memory_order_relaxed); }
  void setIsHandleExceptionLog(bool value) { isHandleExceptionLog_.store(value, std::memory_order_relaxed); }

  NetworksTallierConfig(const NetworksTallierConfig&) = delete;
  NetworksTallierConfig& operator=(const NetworksTallierConfig&) = delete;

 private:
  NetworksTallierConfig() = default;
  std::atomic<bool> isDebug_{false};
  std::atomic<bool> isSendBatch_{false};
  std::atomic<bool> isWifiSendOnly_{false};
  std::atomic<bool> isHandleExceptionLog_{false};
};

}  // namespace tavi
