// Helpers of the session's tests: a quote peer on loopback, a session pointed at it, and recorders
// of events and results that a test reads while the session's threads write them.
#pragma once

#include <gtest/gtest.h>

#include <any>
#include <functional>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "peers/quote/quote_peer.h"
#include "platform/foundation/clock.h"
#include "platform/foundation/dispatch.h"
#include "platform/foundation/files.h"
#include "platform/foundation/run_loop.h"
#include "quotekit/codec/record.h"
#include "quotekit/codec/tag_item.h"
#include "quotekit/session/q7_session.h"

namespace session_test {

inline constexpr const char* kAppKey = "6E2B9C14-58D3-4F0A-B7E1-3C9D2A5F8B60";
inline constexpr const char* kAppSecret = "A4D17F3C-92E5-4B8A-8C06-1F5E7B2D9C43";

// Records events and, like the application's data manager, logs in on event 6 (and, when asked,
// again with an auth id and token on event 7).
class EventRecorder : public ISessionEvent {
 public:
  void sessionOnEvent(IQ7Session& session, int32_t event, const std::string& info) override {
    {
      std::lock_guard lock(mutex_);
      events_.emplace_back(event, info);
    }
    if (event == kQ7EventTemplateChecked && loginOnTemplateCheck) session.loginWithUserName("u1", "");
    if (event == kQ7EventLoginRefused && reloginOnRefusal) session.loginWithCvId("auth-1", "token-1");
  }
  void sessionUserOperationCallback(IQ7Session&, const nlohmann::ordered_json& result) override {
    std::lock_guard lock(mutex_);
    results_.push_back(result);
  }
  int count(int32_t event) const {
    std::lock_guard lock(mutex_);
    int n = 0;
    for (const auto& e : events_) n += e.first == event ? 1 : 0;
    return n;
  }
  std::vector<std::pair<int32_t, std::string>> events() const {
    std::lock_guard lock(mutex_);
    return events_;
  }
  std::vector<nlohmann::ordered_json> results() const {
    std::lock_guard lock(mutex_);
    return results_;
  }

  std::atomic<bool> loginOnTemplateCheck{true};
  std::atomic<bool> reloginOnRefusal{false};

 private:
  mutable std::mutex mutex_;
  std::vector<std::pair<int32_t, std::string>> events_;
  std::vector<nlohmann::ordered_json> results_;
};

struct Outcome {
  int32_t error;
  Q7Message message;
  std::string userInfo;
};

// Records every result; `onResult` (when set) runs inside the callback, as a caller's code would.
class ResponseRecorder : public INetworkResponse {
 public:
  void handleMessage(const Q7Message& message, int32_t error, const std::any& userInfo) override {
    const auto* text = std::any_cast<std::string>(&userInfo);
    {
      std::lock_guard lock(mutex_);
      outcomes_.push_back({error, message, text ? *text : std::string()});
    }
    if (onResult) onResult(error);
  }
  std::vector<Outcome> outcomes() const {
    std::lock_guard lock(mutex_);
    return outcomes_;
  }
  size_t size() const {
    std::lock_guard lock(mutex_);
    return outcomes_.size();
  }
  std::function<void(int32_t)> onResult;

 private:
  mutable std::mutex mutex_;
  std::vector<Outcome> outcomes_;
};

class PushRecorder : public INetworkServerPush {
 public:
  void pushCallback(const Q7Message& message) override {
    std::lock_guard lock(mutex_);
    pushes_.push_back(message);
  }
  std::vector<Q7Message> pushes() const {
    std::lock_guard lock(mutex_);
    return pushes_;
  }

 private:
  mutable std::mutex mutex_;
  std::vector<Q7Message> pushes_;
};

// The bytes of a body or record field.
inline std::string fieldBytes(ICvCommTagItem* item) {
  if (!item) return {};
  int32_t len = 0;
  const uint8_t* bytes = item->getRawData(0, &len);
  return bytes && len > 0 ? std::string(reinterpret_cast<const char*>(bytes), static_cast<size_t>(len)) : std::string();
}

class SessionFixture : public ::testing::Test {
 protected:
  // `idleSeconds`: how long the peer keeps a connection that has not signed in.
  explicit SessionFixture(double idleSeconds = quotepeer::QuotePeer::Options().idleSeconds)
      : peer_(peerOptions(idleSeconds)) {}

  static quotepeer::QuotePeer::Options peerOptions(double idleSeconds) {
    quotepeer::QuotePeer::Options options{"", kAppSecret, kAppKey};
    options.idleSeconds = idleSeconds;
    return options;
  }

  void SetUp() override {
    peer_.setRecording(true);
    ASSERT_TRUE(peer_.start());
    session_ = makeSession();
  }

  void TearDown() override {
    tavi::drainGlobal();
    session_.reset();
    peer_.stop();
  }

  std::shared_ptr<IQ7Session> makeSession() {
    auto session = IQ7Session::make();
    IQ7SessionSettings& settings = session->getSessionSettings();
    settings.setNetworkAddr(Q7NetworkAddr{"peer", "127.0.0.1", peer_.port()});
    settings.setAppKey(kAppKey);
    settings.setAppSecret(kAppSecret);
    session->setDelegate(events_);
    return session;
  }

  // Steps the manual clock (and gives the peer real moments to answer) until `pred` holds.
  bool runUntil(const std::function<bool()>& pred, double seconds = 30) {
    return tavi::RunLoop::main().runUntil(pred, seconds);
  }
  // Moves the clock by `seconds`, giving the peer a real moment to answer before every step (the
  // peer lives in real time, so a bare runFor could pass a time-out before its answer arrives).
  void settle(double seconds) { tavi::RunLoop::main().runUntil([] { return false; }, seconds); }

  bool startAndSignIn() {
    if (session_->initiate() != 0) return false;
    return runUntil([&] { return events_->count(kQ7EventSessionReady) >= 1; });
  }

  Q7Message realtimeRequest(const std::string& code = "600000", const std::string& type = "XSHG.ESA") {
    Q7Message message = session_->createMessageWithBizID(kQ7BusinessId, 3001, 0);
    if (!message) return nullptr;
    message->getItem(61)->setInt8(2, 0);
    IGroup* stocks = message->setGroup(20030);
    IRecord* stock = stocks->addRecord();
    stock->getItem(48)->setString(code.c_str(), 0);
    stock->getItem(167)->setString(type.c_str(), 0);
    return message;
  }

  tavi::ScopedTemporaryHome home_;
  tavi::ScopedManualClock clock_;
  quotepeer::QuotePeer peer_;
  std::shared_ptr<EventRecorder> events_ = std::make_shared<EventRecorder>();
  std::shared_ptr<IQ7Session> session_;
};

}  // namespace session_test
