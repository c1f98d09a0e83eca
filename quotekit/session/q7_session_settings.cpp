/*
 * Looks up a server address by index with a fallback, and folds successive time stamps into
 * interval statistics.
 */
#include "quotekit/session/q7_session_settings.h"

#include <algorithm>

std::optional<Q7NetworkAddr> IQ7SessionSettings::addressAt(uint64_t index) const {
  if (index < networkAddrList_.size()) return networkAddrList_[index];
  return networkAddr_;
}

void CvTimeRecord::updateTimestmp(double stamp) {
  // A timestmp of 0.01 or less means no earlier stamp, so no interval is taken.
  if (timestmp > 0.01) {
    const double interval = stamp - timestmp;
    avergeInterval = (interval + avergeInterval) / 2;
    maxInterVal = std::max(interval, maxInterVal);
    lastInterval = interval;
  }
  timestmp = stamp;
}
