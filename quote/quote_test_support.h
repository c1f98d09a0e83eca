// Helpers of the quote data tests: answers encoded by the quote peer's own encoder and decoded by
// the client's codec (so the converters read what they read in the application), the market
// information the converters scale by, and a manager signed in to a quote peer on loopback.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "peers/quote/peer_codec.h"
#include "peers/quote/quote_peer.h"
#include "platform/foundation/bundle.h"
#include "platform/foundation/clock.h"
#include "platform/foundation/dispatch.h"
#include "platform/foundation/files.h"
#include "platform/foundation/run_loop.h"
#include "quote/zu_q7_data_manager.h"
#include "quote/zu_q7_hooks.h"
#include "quotekit/codec/message_factory.h"
#include "quotekit/model/quote_utils.h"
#include "quotekit/model/stock.h"

namespace quote_test {

inline constexpr const char* kAppKey = "6E2B9C14-58D3-4F0A-B7E1-3C9D2A5F8B60";
inline constexpr const char* kAppSecret = "A4D17F3C-92E5-4B8A-8C06-1F5E7B2D9C43";

inline std::shared_ptr<VTStock> stock(const std::string& code, const std::string& codeType,
                                      const std::string& name = {}) {
  auto s = std::make_shared<VTStock>();
  s->stockCode = code;
  s->setCodeType(codeType);
  s->stockName = name;
  return s;
}

// Decodes answers (packet type 1) that the peer's encoder wrote from records.
class AnswerDecoder {
 public:
  explicit AnswerDecoder(const std::string& xml = quotepeer::defaultTemplateXml())
      : peerSet_(*quotepeer::PeerTemplateSet::parse(xml)), factory_(std::make_shared<CCvComMessageFactory>()) {
    EXPECT_EQ(factory_->initFactoryWithTemplate(xml.data(), static_cast<int32_t>(xml.size())), 0);
  }

  Q7Message decode(int function, const quotepeer::PeerRecord& body) const {
    quotepeer::PeerMessage answer;
    answer.head.set(quotepeer::kHeadBusiness, 3).set(quotepeer::kHeadFunction, function);
    answer.head.set(quotepeer::kHeadPacketType, 1);
    answer.body = body;
    const auto bytes = quotepeer::encodeMessage(peerSet_, answer);
    EXPECT_TRUE(bytes) << "the peer cannot encode this answer of " << function;
    if (!bytes) return nullptr;
    auto factory = factory_;
    Q7Message message(factory_->createMessage(), [factory](ICvCommMessage* m) { m->Release(); });
    EXPECT_EQ(message->setBuffer(reinterpret_cast<const uint8_t*>(bytes->data()), static_cast<int32_t>(bytes->size())), 0);
    return message;
  }

 private:
  quotepeer::PeerTemplateSet peerSet_;
  std::shared_ptr<CCvComMessageFactory> factory_;
};

// The shared market-information cache knows the A shares and indexes of Shanghai and Shenzhen
// (scale 1000), one sector type (scale 1000), "XHKG-M.ES" (scale 1000, 3 decimals) and a test type
// "XTST.ONE" whose prices are not scaled.
class MarketInfoFixture : public ::testing::Test {
 protected:
  void SetUp() override { installMarkets(); }
  void TearDown() override { VTQuoteUtils::shareInstance().waitForPendingSaves(); }

  static void installMarkets() {
    VTMarketDictionary markets;
    auto add = [&](const std::string& market, const std::string& type, int32_t scale, int32_t decimals) {
      VTTypeItem item;
      item.marketCode = market;
      item.marketTypeCode = type;
      item.priceScale = scale;
      item.priceDecimal = decimals;
      markets[market].marketCode = market;
      markets[market].typeItems.push_back(item);
    };
    add("XSHG", "ESA", 1000, 2);
    add("XSHG", "MRI", 1000, 2);
    add("XSHE", "ESA", 1000, 2);
    add("XSHE", "MRI", 1000, 2);
    add("XBHS", "HY", 1000, 2);
    add("XHKG-M", "ES", 1000, 3);
    add("XTST", "ONE", 1, 2);
    VTQuoteUtils::shareInstance().updateMaketInfo(markets);
  }

  tavi::ScopedTemporaryHome home_;
};

// A manager signed in to a quote peer on loopback, driven by the manual clock.
class PeerFixture : public ::testing::Test {
 protected:
  PeerFixture() : peer_({"", kAppSecret, kAppKey}) {}

  void SetUp() override {
    peer_.setRecording(true);
    ASSERT_TRUE(peer_.start());
    bundle_ = std::make_unique<tavi::ScopedMainBundle>(info(peer_.port()));
    manager_ = std::make_shared<ZUQ7DataManager>();
    ZUQ7Hooks hooks;
    hooks.userId = [this] { return signedIn(&SignedIn::userId); };
    hooks.authID = [this] { return signedIn(&SignedIn::authID); };
    hooks.userToken = [this] { return signedIn(&SignedIn::userToken); };
    hooks.startupDone = [done = done_] { ++*done; };
    ZUQ7Hooks::install(std::move(hooks));
  }

  void TearDown() override {
    Q7SessionManager::destroySession(ZUQ7DataManager::kSessionName);
    tavi::drainGlobal();
    tavi::RunLoop::main().runPending();
    manager_.reset();
    peer_.stop();
    VTQuoteUtils::shareInstance().waitForPendingSaves();
    tavi::RunLoop::main().discardPending();
    ZUQ7Hooks::install({});
  }

  static tavi::PlistDictionary environment(const std::string& value) {
    return tavi::PlistDictionary{{"current", "local"}, {"local", value}};
  }
  static tavi::PlistDictionary info(uint16_t port) {
    return tavi::PlistDictionary{{"Q7ServerHost", environment("127.0.0.1")},
                                 {"Q7ServerPort", environment(std::to_string(port))},
                                 {"Q7ServerAppKey", environment(kAppKey)},
                                 {"Q7ServerAppSecret", environment(kAppSecret)}};
  }

  bool runUntil(const std::function<bool()>& pred, double seconds = 30) {
    return tavi::RunLoop::main().runUntil(pred, seconds);
  }

  // Runs the main queue past what is posted to it so far: answers hand their naming of the asked
  // stocks over to the main thread, where screens read them.
  bool mainQueueCaughtUp() {
    auto ran = std::make_shared<std::atomic<bool>>(false);
    tavi::dispatchMain([ran] { *ran = true; });
    return runUntil([ran] { return ran->load(); });
  }

  // Starts the manager and waits until the market information has been handled.
  bool startAndSignIn() {
    manager_->initQ7SDK();
    return runUntil([&] { return tasksDone() > 0; });
  }
  // Start-up reports of the manager (each after a market-information result).
  int tasksDone() const { return done_->load(); }

  // Who the hooks say is signed in; set before the manager starts.
  struct SignedIn {
    std::string userId, authID, userToken;
  };
  void signIn(SignedIn user) {
    std::lock_guard lock(signedInMutex_);
    signedIn_ = std::move(user);
  }

  tavi::ScopedTemporaryHome home_;
  tavi::ScopedManualClock clock_;
  quotepeer::QuotePeer peer_;
  std::unique_ptr<tavi::ScopedMainBundle> bundle_;
  std::shared_ptr<ZUQ7DataManager> manager_;

 private:
  // Read on the session's network thread.
  std::string signedIn(std::string SignedIn::*field) const {
    std::lock_guard lock(signedInMutex_);
    return signedIn_.*field;
  }

  std::shared_ptr<std::atomic<int>> done_ = std::make_shared<std::atomic<int>>(0);
  mutable std::mutex signedInMutex_;
  SignedIn signedIn_;
};

// Collects what a block receives, from any thread.
template <class T>
class Received {
 public:
  std::function<void(std::shared_ptr<T>)> block() {
    return [this](std::shared_ptr<T> value) {
      std::lock_guard lock(mutex_);
      values_.push_back(std::move(value));
    };
  }
  size_t count() const {
    std::lock_guard lock(mutex_);
    return values_.size();
  }
  std::shared_ptr<T> at(size_t i) const {
    std::lock_guard lock(mutex_);
    return i < values_.size() ? values_[i] : nullptr;
  }

 private:
  mutable std::mutex mutex_;
  std::vector<std::shared_ptr<T>> values_;
};

}  // namespace quote_test
