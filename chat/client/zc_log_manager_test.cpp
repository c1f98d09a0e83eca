/*
 * Drives the uploader and the log manager against a local navigation peer under a manual clock, so
 * hours of schedule pass without waiting. The switches turn file logging on, the main run loop is
 * advanced to fire the timer, and the peer's recorded requests show which headers and log data
 * were posted. The logger's file, the user defaults and the peer's chosen answer status are the
 * state the steps share, so each test depends on the order in which it sets them.
 */
#include "chat/client/zc_log_manager.h"

#include <gtest/gtest.h>

#include "chat/client/util/zc_logger.h"
#include "chat/client/zc_navi.h"
#include "peers/chat/navi_peer.h"
#include "platform/foundation/clock.h"
#include "platform/foundation/compression.h"
#include "platform/foundation/files.h"
#include "platform/foundation/text.h"
#include "platform/foundation/run_loop.h"
#include "platform/foundation/user_defaults.h"

namespace {

// Both switches are set explicitly, so switches(false, false) is a real "off" answer rather than
// an absent one.
std::shared_ptr<ZCNaviDataInfo> switches(bool errors, bool all) {
  auto info = std::make_shared<ZCNaviDataInfo>();
  info->uploadErrorLog = errors;
  info->uploadAllLog = all;
  return info;
}

class ZCLogManagerTest : public ::testing::Test {
 protected:
  // The main run loop outlives each test. Tasks left on it, such as an upload timer, would
  // otherwise fire in the next test as soon as that test advances time.
  void SetUp() override {
    tavi::RunLoop::main().discardPending();
    peer_.setRecording(true);
  }
  void TearDown() override { tavi::RunLoop::main().discardPending(); }

  // Runs the main loop until the peer has `count` uploads and their answers were handled.
  bool waitForUploads(size_t count) {
    // The request count rises when the peer records the post, before the module has handled the
    // answer. The extra 0.5 s lets that result run, and the comma expression makes this half yield
    // true, so only the wait for the count can fail.
    return tavi::RunLoop::main().runUntil([&] { return peer_.logRequests().size() >= count; }, 10) &&
           (tavi::RunLoop::main().runFor(0.5), true);
  }

  // Members are built in this order, and logger_ derives its directory from homeDirectory(), so
  // the temporary home has to be in place before it.
  tavi::ScopedTemporaryHome home_;
  tavi::ScopedManualClock clock_;
  chatpeer::NaviPeer peer_;
  ZCLogger logger_{tavi::joinPath(tavi::homeDirectory(), "logs")};
};

}  // namespace

TEST(ZCLogUploaderTest, BodyAndFileName) {
  ZCLogUploader uploader;
  ASSERT_EQ(uploader.boundary().size(), 32u);
  std::string body = uploader.body("f.gzip", "DATA");
  EXPECT_EQ(body, "--" + uploader.boundary() +
                      "\r\nContent-Disposition: form-data; name=\"fileLog\"; filename=\"f.gzip\"\r\n"
                      "Content-Type: application/octet-stream\r\n\r\nDATA\r\n--" +
                      uploader.boundary() + "--\r\n");
  EXPECT_EQ(ZCLogUploader::fileName(std::string("tok"), 1234), "tok_1234.gzip");
  std::string random = ZCLogUploader::fileName(std::nullopt, 5);
  // 22 random characters stand in for the missing token, and "_5.gzip" adds 7, giving 29.
  EXPECT_EQ(random.size(), 22u + 7);
  EXPECT_TRUE(tavi::hasSuffix(random, "_5.gzip"));
}

TEST_F(ZCLogManagerTest, CollectsAndUploadsEveryTwoHoursOnlyDeletingAcceptedLogs) {
  auto module = std::make_shared<ZCLogManager>(logger_, peer_.logUrl());
  module->setAppKey("app-key");
  module->setCurrentToken("secret-token");
  module->setConfiguration(switches(true, false));
  EXPECT_TRUE(module->logEnabled());
  EXPECT_TRUE(logger_.loging());
  auto& defaults = tavi::UserDefaults::standard();
  // An unset double reads as 0, so a value above 1 shows that switching on stored a time of
  // collection.
  EXPECT_GT(defaults.doubleForKey("zcLogCatchTime"), 1);
  EXPECT_GT(defaults.doubleForKey("zcLogStartTime"), 1);
  logger_.log("private line", 4, true);

  // The server refuses the first upload: the logs stay.
  peer_.setLogStatus(500);
  // 7199 s is one second short of the interval and nothing may be posted yet. The next single
  // second reaches 7200 and fires the timer.
  tavi::RunLoop::main().runFor(7199);
  EXPECT_TRUE(peer_.logRequests().empty());
  tavi::RunLoop::main().runFor(1);
  ASSERT_TRUE(waitForUploads(1));
  auto first = peer_.logRequests()[0];
  EXPECT_EQ(first.header("ZC-App-Key"), "app-key");
  EXPECT_EQ(first.header("ZC-User-Token"), "secret-token");
  ASSERT_EQ(first.parts.size(), 1u);
  EXPECT_EQ(first.parts[0].name, "fileLog");
  auto log = tavi::inflate(first.parts[0].content, tavi::CompressionFormat::Gzip);
  ASSERT_TRUE(log);
  EXPECT_NE(log->find("private line"), std::string::npos);
  // After the 500 the line must still be in the file, so that the next pass can send it again.
  EXPECT_NE(tavi::readFile(logger_.logFilePath()).value_or("").find("private line"), std::string::npos);
  EXPECT_TRUE(logger_.loging());

  // Accepted: the logs go.
  peer_.setLogStatus(200);
  tavi::RunLoop::main().runFor(7200);
  ASSERT_TRUE(waitForUploads(2));
  // The fallback "x" lacks the line too, so the check holds whether the accepted upload empties
  // the file or removes it.
  EXPECT_EQ(tavi::readFile(logger_.logFilePath()).value_or("x").find("private line"), std::string::npos);
  EXPECT_TRUE(logger_.loging());

  module->setConfiguration(switches(false, false));
  EXPECT_FALSE(module->logEnabled());
  EXPECT_FALSE(logger_.loging());
  EXPECT_FALSE(module->isUploadTimerScheduled());
  // Switching off also forgets the collection start, so a later switch-on isn't measured against
  // the old three days.
  EXPECT_FALSE(defaults.objectForKey("zcLogCatchTime"));
}

// A sign-out takes the user's chat token out of the uploads: an upload before the next sign-in names nobody, and
// the next user's token is the one sent after it.
TEST_F(ZCLogManagerTest, AnUploadAfterASignOutCarriesNoTokenOfTheUserWhoLeft) {
  auto module = std::make_shared<ZCLogManager>(logger_, peer_.logUrl());
  module->setAppKey("app-key");
  module->setCurrentToken("leaving-token");
  module->setConfiguration(switches(true, false));
  peer_.setLogStatus(200);
  // The sign-out comes after the switch-on, so the timer is already set and the pass at 7200 s
  // still happens.
  module->notifyLogoutEvent();
  tavi::RunLoop::main().runFor(7200);
  ASSERT_TRUE(waitForUploads(1));
  EXPECT_EQ(peer_.logRequests()[0].header("ZC-User-Token"), "");

  module->setCurrentToken("next-token");
  tavi::RunLoop::main().runFor(7200);
  ASSERT_TRUE(waitForUploads(2));
  EXPECT_EQ(peer_.logRequests()[1].header("ZC-User-Token"), "next-token");
}

TEST_F(ZCLogManagerTest, StaleStartUploadsAtOnceAndThreeDaysEndCollection) {
  auto& defaults = tavi::UserDefaults::standard();
  double now = clock_.clock().now();
  defaults.setDouble(now - 100, "zcLogCatchTime");
  // Collection began 100 s ago, well within three days, but the last start lies 7201 s back, one
  // second over the interval. The upload is therefore due at once, and no clock advance is needed
  // here.
  defaults.setDouble(now - 7201, "zcLogStartTime");
  auto module = std::make_shared<ZCLogManager>(logger_, peer_.logUrl());
  module->setConfiguration(switches(false, true));
  EXPECT_TRUE(logger_.saveAllLog());
  ASSERT_TRUE(waitForUploads(1));

  auto late = std::make_shared<ZCLogManager>(logger_, peer_.logUrl());
  // 259201 s is one second beyond the three-day limit, so the new manager must stay off although
  // its switch says on. It reads the same defaults as the first one.
  defaults.setDouble(now - 259201, "zcLogCatchTime");
  late->setConfiguration(switches(true, false));
  EXPECT_FALSE(late->logEnabled());
  module->setConfiguration(nullptr);
}

TEST(ZCLibExtensionManagerTest, OnlyTheLogModuleIsPresent) {
  auto& manager = ZCLibExtensionManager::sharedManager();
  manager.loadAllExtensionModules();
  // The second load checks that loading is repeatable: the list must still hold one module.
  manager.loadAllExtensionModules();
  ASSERT_EQ(manager.moduleList().size(), 1u);
  EXPECT_TRUE(std::dynamic_pointer_cast<ZCLogManager>(manager.moduleList()[0]));
  EXPECT_TRUE(manager.getSignalMessageClassList().empty());
  EXPECT_FALSE(manager.didHoldReceivedMessage(std::make_shared<ZCMessage>(), false));
}
