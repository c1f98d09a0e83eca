// Stand-in for the chat library's usage-statistics reporter: it is started with an application key
// and told of the device token, of events with counts, sums and segmentations, of the user's
// position and details and of opened pushes. It keeps what it is told, in order, for whoever reads
// it (tests, a later sender); it sends nothing itself.
//
// Threads: every operation may be called from any thread.
#pragma once

#include <mutex>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <vector>

namespace tavi {

class UsageStatisticsReporter {
 public:
  struct Record {
    std::string kind;  // "event", "location", "userDetails", "pushOpened", "deviceToken"
    std::string key;   // the event key, the push id or the token
    int32_t count = 0;
    std::optional<double> sum;
    std::string json;  // segmentation or user details as compact JSON; "" when none
    double latitude = 0;
    double longitude = 0;
  };

  static UsageStatisticsReporter& sharedReporter();
  UsageStatisticsReporter(const UsageStatisticsReporter&) = delete;
  UsageStatisticsReporter& operator=(const UsageStatisticsReporter&) = delete;

  void start(const std::string& appKey);
  const std::string& appKey() const { return appKey_; }
  void setDeviceToken(const std::string& token);
  void recordEvent(const std::string& key, int32_t count, std::optional<double> sum,
                   const nlohmann::ordered_json* segmentation);
  void recordLocation(double latitude, double longitude);
  void recordUserDetails(const nlohmann::ordered_json& details);
  void recordPushOpen(const std::string& pushId);

  std::vector<Record> records() const;
  void clear();

 private:
  UsageStatisticsReporter() = default;
  void add(Record record);
  mutable std::mutex mutex_;
  std::string appKey_;
  std::vector<Record> records_;
};

}  // namespace tavi
