// Stand-in for the usage-analytics client: configured with an application key and a channel,
// started, then told of events and of pages begun and ended. It keeps what it is told, in order,
// for whoever reads it (tests, a later sender); it sends nothing itself. Main thread only.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace tavi {

class AnalyticsClient {
 public:
  struct Record {
    std::string kind;  // "event", "beginPage", "endPage"
    std::string name;
  };

  static AnalyticsClient& shared();

  void setAppKey(std::optional<std::string> key) { appKey_ = std::move(key); }
  void setChannel(std::string channel) { channel_ = std::move(channel); }
  void start() { started_ = true; }
  void event(const std::string& eventId) { records_.push_back({"event", eventId}); }
  void beginLogPageView(const std::string& page) { records_.push_back({"beginPage", page}); }
  void endLogPageView(const std::string& page) { records_.push_back({"endPage", page}); }

  const std::optional<std::string>& appKey() const { return appKey_; }
  const std::string& channel() const { return channel_; }
  bool isStarted() const { return started_; }
  const std::vector<Record>& records() const { return records_; }
  void reset() { *this = AnalyticsClient(); }

 private:
  std::optional<std::string> appKey_;
  std::string channel_;
  bool started_ = false;
  std::vector<Record> records_;
};

}  // namespace tavi
