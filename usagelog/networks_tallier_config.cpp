/*
 * Stores the four switches of a start before installing crash capture, so the handlers come in
 * with the new values in place, and a false fourth switch leaves any handlers installed earlier
 * where they are.
 */
#include "usagelog/networks_tallier_config.h"

#include "usagelog/uncaught_exception_handler.h"

namespace tavi {

NetworksTallierConfig& NetworksTallierConfig::sharedInstance() {
  static NetworksTallierConfig* instance = new NetworksTallierConfig();
  return *instance;
}

void NetworksTallierConfig::setIsDebug(bool isDebug, bool isSendBatch, bool isWifiSendOnly, bool isHandleExceptionLog) {
  setIsDebug(isDebug);
  setIsSendBatch(isSendBatch);
  setIsWifiSendOnly(isWifiSendOnly);
  setIsHandleExceptionLog(isHandleExceptionLog);
  if (isHandleExceptionLog) {
    UncaughtExceptionHandler::installTerminateHandler();
    installUncaughtExceptionHandler();
  }
}

void NetworksTallierConfig::installUncaughtExceptionHandler() { UncaughtExceptionHandler::installSignalHandlers(); }

}  // namespace tavi
