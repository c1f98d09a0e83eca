/*
 * Collects usage reports in memory as uniform records. Each reporting call fills in the fields its
 * kind uses, leaves the rest at their defaults and passes the record to add, which appends it
 * under the mutex. The application key is kept apart from the records, so clearing them leaves it
 * in place.
 */
#include "platform/services/usage_statistics.h"

#include <nlohmann/json.hpp>

namespace tavi {

UsageStatisticsReporter& UsageStatisticsReporter::sharedReporter() {
  // The language makes the first construction of a local static safe when several threads arrive
  // together.
  static UsageStatisticsReporter reporter;
  return reporter;
}

void UsageStatisticsReporter::start(const std::string& appKey) {
  std::lock_guard<std::mutex> lock(mutex_);
  appKey_ = appKey;
}

void UsageStatisticsReporter::setDeviceToken(const std::string& token) {
  Record record;
  record.kind = "deviceToken";
  record.key = token;
  add(std::move(record));
}

void UsageStatisticsReporter::recordEvent(const std::string& key, int32_t count, std::optional<double> sum,
                                          const nlohmann::ordered_json* segmentation) {
  Record record;
  record.kind = "event";
  record.key = key;
  record.count = count;
  record.sum = sum;
  // A null segmentation leaves the text empty, while an empty object is stored as "{}". The JSON
  // is turned into text at once, so later changes by the caller do not reach the record.
  if (segmentation) record.json = segmentation->dump();
  add(std::move(record));
}

void UsageStatisticsReporter::recordLocation(double latitude, double longitude) {
  Record record;
  record.kind = "location";
  record.latitude = latitude;
  record.longitude = longitude;
  add(std::move(record));
}

void UsageStatisticsReporter::recordUserDetails(const nlohmann::ordered_json& details) {
  Record record;
  record.kind = "userDetails";
  record.json = details.dump();
  add(std::move(record));
}

void UsageStatisticsReporter::recordPushOpen(const std::string& pushId) {
  Record record;
  record.kind = "pushOpened";
  record.key = pushId;
  add(std::move(record));
}

// Callers must not hold the mutex, which is not recursive. They build the record first, so the
// lock covers only the append, and records stand in the order their threads obtained it.
void UsageStatisticsReporter::add(Record record) {
  std::lock_guard<std::mutex> lock(mutex_);
  records_.push_back(std::move(record));
}

std::vector<UsageStatisticsReporter::Record> UsageStatisticsReporter::records() const {
  std::lock_guard<std::mutex> lock(mutex_);
  // Returns a copy made under the lock, so a reader can walk it while other threads go on adding.
  return records_;
}

void UsageStatisticsReporter::clear() {
  std::lock_guard<std::mutex> lock(mutex_);
  records_.clear();
}

}  // namespace tavi
