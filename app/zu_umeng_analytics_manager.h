// The seat of the usage-analytics client: views that report taps hand their event ids here.
// Only the event recording is here so far; the client itself (key, channel, start) joins with the
// application delegate. Until then recorded ids go to the log and to an optional sink.
// Main thread only.
#pragma once

#include <functional>
#include <optional>
#include <string>

class ZUUMengAnalyticsManager {
 public:
  using EventSink = std::function<void(const std::string& eventId)>;

  static ZUUMengAnalyticsManager& manager();

  // Records an event with the id; no id is ignored.
  void setEventId(const std::optional<std::string>& eventId);
  // Where recorded ids go besides the log (the analytics client, or a test).
  void setEventSink(EventSink sink) { sink_ = std::move(sink); }

  ZUUMengAnalyticsManager(const ZUUMengAnalyticsManager&) = delete;
  ZUUMengAnalyticsManager& operator=(const ZUUMengAnalyticsManager&) = delete;

 private:
  ZUUMengAnalyticsManager() = default;
  EventSink sink_;
};
