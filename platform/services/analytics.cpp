/*
 * Holds the process's one client, built on the first call.
 */
#include "platform/services/analytics.h"

namespace tavi {

AnalyticsClient& AnalyticsClient::shared() {
  static AnalyticsClient client;
  return client;
}

}  // namespace tavi
