// The seat of the usage-analytics client: started once at launch with the key of the property
// list's current environment and the channel "App Store"; views that report taps hand their event
// ids here. Main thread only.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "app/zu_task_status_listener.h"

class ZUUMengAnalyticsManager : public TaskStatusReporting {
 public:
  using EventSink = std::function<void(const std::string& eventId)>;

  static ZUUMengAnalyticsManager& manager();

  // The property list's "UmengKey" entry of its current environment; nullopt without one.
  static std::optional<std::string> umengKey();
  // Configures and starts the client, then reports done.
  void initialize();

  // Records an event with the id; no id is ignored.
  void setEventId(const std::optional<std::string>& eventId);
  void beginLogPageView(const std::string& page);
  void endLogPageView(const std::string& page);
  // Where recorded ids go besides the client (a test).
  void setEventSink(EventSink sink) { sink_ = std::move(sink); }

  ZUUMengAnalyticsManager(const ZUUMengAnalyticsManager&) = delete;
  ZUUMengAnalyticsManager& operator=(const ZUUMengAnalyticsManager&) = delete;

 private:
  ZUUMengAnalyticsManager() = default;
  EventSink sink_;
};
