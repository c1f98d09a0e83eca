// Test fixture of the usage log kit: a fresh home, a log peer, the property list pointing the kit's
// endpoint at the peer (whose certificate authority is trusted), the switches off and the shared
// server reset.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <nlohmann/json.hpp>
#include <string>

#include "peers/log/log_peer.h"
#include "platform/foundation/bundle.h"
#include "platform/foundation/files.h"
#include "platform/foundation/json.h"
#include "platform/net/http_types.h"
#include "usagelog/networks_server.h"
#include "usagelog/networks_tallier_config.h"

namespace tavi::testing {

inline constexpr char kTestAppKey[] = "local-networks-tallier-app-key";

class UsageLogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(peer.isRunning());
    peer.setRecording(true);
    previousCABundle_ = defaultCABundle();
    setDefaultCABundle(peer.caCertificatePath());
    useEndpoint(peer.baseUrl());
    setSwitches(false, false, false);
    NetworksServer::sharedInstance().resetForTesting();
  }

  void TearDown() override {
    NetworksServer::sharedInstance().drain();
    NetworksServer::sharedInstance().resetForTesting();
    setSwitches(false, false, false);
    bundle_.reset();
    setDefaultCABundle(previousCABundle_);
  }

  // The property list with the endpoint base `base` ("" leaves the key out).
  void useEndpoint(const std::string& base) {
    bundle_.reset();
    PlistDictionary info = Bundle::main().infoDictionary();
    info.remove("NetworksTallierServerUrl");
    if (!base.empty()) info.set("NetworksTallierServerUrl", PlistDictionary{{"current", "local"}, {"local", base}});
    bundle_ = std::make_unique<ScopedMainBundle>(std::move(info));
  }

  static void setSwitches(bool isDebug, bool isSendBatch, bool isWifiSendOnly) {
    auto& config = NetworksTallierConfig::sharedInstance();
    config.setIsDebug(isDebug);
    config.setIsSendBatch(isSendBatch);
    config.setIsWifiSendOnly(isWifiSendOnly);
    config.setIsHandleExceptionLog(false);
  }

  // A record member that holds JSON text, read as JSON.
  static nlohmann::ordered_json jsonMember(const logpeer::LogRecord& record, const std::string& key) {
    auto it = record.find(key);
    if (it == record.end()) return nlohmann::ordered_json();
    return parseJson(it->second).value_or(nlohmann::ordered_json("<not JSON>"));
  }

  ScopedTemporaryHome home;
  logpeer::LogPeer peer;

 private:
  std::unique_ptr<ScopedMainBundle> bundle_;
  std::string previousCABundle_;
};

}  // namespace tavi::testing
