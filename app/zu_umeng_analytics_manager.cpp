/*
 * Passes page views and events on to the shared analytics client and takes part in the start-up
 * task reports through initializeDone().
 */
#include "app/zu_umeng_analytics_manager.h"

#include "platform/foundation/bundle.h"
#include "platform/foundation/log.h"
#include "platform/services/analytics.h"

ZUUMengAnalyticsManager& ZUUMengAnalyticsManager::manager() {
  static ZUUMengAnalyticsManager shared;
  return shared;
}

std::optional<std::string> ZUUMengAnalyticsManager::umengKey() {
  auto key = tavi::Bundle::main().currentEnvironmentString("UmengKey");
  // The key is a credential: the log says only whether there is one.
  TAVI_LOG(Debug, "analytics", key ? "umeng key = ***" : "umeng key = (null)");
  return key;
}

void ZUUMengAnalyticsManager::initialize() {
  auto& client = tavi::AnalyticsClient::shared();
  // A missing key goes through as nullopt; the client is still started and done still reported, so
  // start-up does not wait on it.
  client.setAppKey(umengKey());
  client.setChannel("App Store");
  client.start();
  initializeDone();
}

void ZUUMengAnalyticsManager::setEventId(const std::optional<std::string>& eventId) {
  if (!eventId) return;
  tavi::AnalyticsClient::shared().event(*eventId);
  // The sink is empty until one is set, and calling an empty std::function throws.
  if (sink_) sink_(*eventId);
}

void ZUUMengAnalyticsManager::beginLogPageView(const std::string& page) { tavi::AnalyticsClient::shared().beginLogPageView(page); }
void ZUUMengAnalyticsManager::endLogPageView(const std::string& page) { tavi::AnalyticsClient::shared().endLogPageView(page); }
