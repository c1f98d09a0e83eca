#include "app/zu_umeng_analytics_manager.h"

#include "platform/foundation/log.h"

ZUUMengAnalyticsManager& ZUUMengAnalyticsManager::manager() {
  static ZUUMengAnalyticsManager shared;
  return shared;
}

void ZUUMengAnalyticsManager::setEventId(const std::optional<std::string>& eventId) {
  if (!eventId) return;
  TAVI_LOG(Debug, "analytics", "event " + *eventId);
  if (sink_) sink_(*eventId);
}
