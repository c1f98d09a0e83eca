/*
 * Checks the settings' starting values, the address fallback and the interval arithmetic on plain
 * objects, with no session or server.
 */
#include "quotekit/session/q7_session_settings.h"

#include <gtest/gtest.h>

namespace {

TEST(Q7SessionSettingsTest, StartsWithTheKitDefaults) {
  IQ7SessionSettings settings;
  EXPECT_EQ(settings.heartbeatTime(), 30);
  EXPECT_EQ(settings.timeout(), 5);
  EXPECT_EQ(settings.queueSize(), 30);
  EXPECT_EQ(settings.defaultNetworkAddr(), 0);
  EXPECT_FALSE(settings.addressAt(0));
}

TEST(Q7SessionSettingsTest, TheListEntryWinsOnlyWhenTheIndexIsInsideTheList) {
  IQ7SessionSettings settings;
  settings.setNetworkAddr(Q7NetworkAddr{"single", "10.0.0.5", 9999});
  EXPECT_EQ(settings.addressAt(0)->serverIP, "10.0.0.5") << "an empty list selects the single address";
  settings.setNetworkAddrList({{"a", "10.0.0.1", 1}, {"b", "10.0.0.2", 2}});
  EXPECT_EQ(settings.addressAt(0)->serverIP, "10.0.0.1");
  EXPECT_EQ(settings.addressAt(1)->serverIP, "10.0.0.2");
  // Index 2 is one past the two entries, so the single address set earlier comes back.
  EXPECT_EQ(settings.addressAt(2)->serverIP, "10.0.0.5");
}

TEST(CvTimeRecordTest, TheFirstStampOnlyRecordsAndLaterOnesAverageByHalves) {
  CvTimeRecord record;
  // Whole stamps and their halves are exact in binary, so EXPECT_EQ can compare these doubles.
  record.updateTimestmp(100.0);
  EXPECT_EQ(record.lastInterval, 0.0);
  EXPECT_EQ(record.maxInterVal, 0.0);
  EXPECT_EQ(record.avergeInterval, 0.0);
  record.updateTimestmp(102.0);
  EXPECT_EQ(record.lastInterval, 2.0);
  EXPECT_EQ(record.maxInterVal, 2.0);
  // The average starts from zero, not from the first interval: (2 + 0) / 2 = 1.
  EXPECT_EQ(record.avergeInterval, 1.0);
  record.updateTimestmp(103.0);
  EXPECT_EQ(record.lastInterval, 1.0);
  EXPECT_EQ(record.maxInterVal, 2.0);
  // (1 + 1) / 2 = 1, while the maximum keeps the earlier 2.
  EXPECT_EQ(record.avergeInterval, 1.0);
}

}  // namespace
