#include "shell/zu_manager_initialize_tool.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "account/profile/zu_profile_manager.h"
#include "shell/app_delegate.h"
#include "app/app_test_support.h"
#include "platform/foundation/class_registry.h"
#include "platform/foundation/files.h"
#include "platform/foundation/log.h"
#include "platform/ui/progress_overlay.h"
#include "platform/ui/ui_testing.h"

namespace zu_manager_initialize_tool_test {

// Two distinct classes are needed because the tool reports tasks by class name. The names come
// from the registration in SetUpTestSuite, and the expectations on taskClasses() and on the
// recorder rely on them.
class QuoteTask : public tavi::Object, public TaskStatusReporting {};
class TokenTask : public tavi::Object, public TaskStatusReporting {};

struct ToolRecorder : ZUManagerInitializeToolDelegate {
  std::vector<std::string> done;
  int allFinished = 0;
  void managerInitializeToolDidFinish(const std::string& taskClass) override { done.push_back(taskClass); }
  void managerInitializeToolDidAllFinished(ZUManagerInitializeTool&) override { ++allFinished; }
};

class InitializeToolTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    tavi::registerClass<QuoteTask>("QuoteTask");
    tavi::registerClass<TokenTask>("TokenTask");
  }
  InitializeToolTest() {
    tool_.delegate = recorder_;
    // The steps capture this and are stored in the shared tool, so they must not outlive the
    // fixture; the destructor replaces them. The login step only counts and keeps its callback,
    // which leaves the run waiting until answerLongLogin().
    tool_.setSteps({
        [this](std::function<void()> done) {
          ++longLogins_;
          pendingLogin_ = std::move(done);
        },
        [this] { return std::vector<TaskStatusReporting*>{&quote_, &token_}; },
        [this] { ++starts_; },
    });
  }
  // The body runs while the members are still alive. Emptying the steps drops the lambdas that
  // point at this fixture, and moving the clock by the full bound ends a run that a test left
  // waiting, so it cannot reach into the next test.
  ~InitializeToolTest() override {
    tool_.setSteps({});
    tavi::advanceClock(ZUManagerInitializeTool::kRunBound);
  }

  void signIn() {
    ZUProfileManager::manager().saveUserInfoFromDictionary(nlohmann::ordered_json{
        {"access_token", "a"}, {"user_token", "u"}, {"user_id", "10086"}, {"busin_account", "s"}});
  }
  // The callback is moved out before it is called, so one login is answered once. Calling this
  // with no login pending fails the assertion instead of invoking an empty function.
  void answerLongLogin() {
    auto done = std::move(pendingLogin_);
    ASSERT_TRUE(done);
    done();
  }
  std::string hudText() {
    auto overlay = tavi::ProgressOverlay::HUDForView(app_.window());
    return overlay ? overlay->detailsText() : "";
  }

  tavi::ScopedTemporaryHome home_;
  tavi::testing_support::AppFixture app_;
  ZUManagerInitializeTool& tool_ = ZUManagerInitializeTool::manager();
  // The tool keeps its delegate as a weak_ptr, so the fixture has to own the recorder for the
  // reports to arrive.
  std::shared_ptr<ToolRecorder> recorder_ = std::make_shared<ToolRecorder>();
  QuoteTask quote_;
  TokenTask token_;
  int longLogins_ = 0;
  int starts_ = 0;
  std::function<void()> pendingLogin_;
};

TEST_F(InitializeToolTest, SignedOutFinishesAtOnceWithoutHUDOrRequest) {
  tool_.initializeManagers();
  EXPECT_EQ(recorder_->allFinished, 1);
  EXPECT_EQ(longLogins_, 0);
  EXPECT_EQ(hudText(), "");
}

TEST_F(InitializeToolTest, ASignedInRunWaitsForItsTasksAndReportsOnce) {
  signIn();
  tool_.initializeManagers();
  EXPECT_EQ(hudText(), "正在前往塔维");
  EXPECT_EQ(longLogins_, 1);
  // The tasks may start only after the login has answered, even though the HUD is already up.
  EXPECT_EQ(starts_, 0);
  answerLongLogin();
  EXPECT_EQ(starts_, 1);
  EXPECT_EQ(tool_.taskStatusListener()->taskClasses(), (std::vector<std::string>{"QuoteTask", "TokenTask"}));

  quote_.initializeDone();
  token_.initializeDone();
  EXPECT_EQ(recorder_->allFinished, 0);  // the all-finished step comes on the main loop
  tavi::runPendingTasks();
  EXPECT_EQ(recorder_->done, (std::vector<std::string>{"QuoteTask", "TokenTask"}));
  EXPECT_EQ(recorder_->allFinished, 1);
  EXPECT_TRUE(tool_.initializeFinished());

  quote_.initializeDone();  // a later re-login of the quote session
  tavi::advanceClock(ZUManagerInitializeTool::kRunBound);
  EXPECT_EQ(recorder_->allFinished, 1);
}

TEST_F(InitializeToolTest, ATaskThatNeverReportsEndsTheRunAfterTenSeconds) {
  signIn();
  tool_.initializeManagers();
  answerLongLogin();
  token_.initializeDone();
  tavi::ScopedLogCapture log;
  // No time passes before this point, so 9.9 s is just inside the bound of 10 s and the further
  // 0.1 s reaches it.
  tavi::advanceClock(9.9);
  EXPECT_EQ(recorder_->allFinished, 0);
  tavi::advanceClock(0.1);
  EXPECT_EQ(recorder_->allFinished, 1);
  bool named = false;
  for (const auto& line : log.lines()) named |= line.find("QuoteTask") != std::string::npos;
  EXPECT_TRUE(named) << "the missing task is logged";

  quote_.initializeDone();  // too late: forgotten
  tavi::runPendingTasks();
  EXPECT_EQ(recorder_->allFinished, 1);
}

TEST_F(InitializeToolTest, AReportFromThePreviousRunDoesNotEndTheNextOne) {
  signIn();
  tool_.initializeManagers();
  answerLongLogin();
  quote_.initializeDone();
  token_.initializeDone();
  tavi::runPendingTasks();
  ASSERT_EQ(recorder_->allFinished, 1);

  // Both runs wait for the same two task objects, so only the listener a report reaches can tell
  // the runs apart.
  tool_.initializeManagers();  // a sign-in after the first run
  quote_.initializeDone();     // a quote re-login before the new long login answered
  tavi::runPendingTasks();
  EXPECT_EQ(recorder_->allFinished, 1);
  EXPECT_EQ(hudText(), "正在前往塔维");

  answerLongLogin();
  quote_.initializeDone();
  token_.initializeDone();
  tavi::runPendingTasks();
  EXPECT_EQ(recorder_->allFinished, 2);
}

// The bound ends the waiting, not the session: a long login that answers after it still starts the user's tasks
// (chat, quotes, the store), without a second report; a user who signed out meanwhile gets none.
TEST_F(InitializeToolTest, ALongLoginAnsweredAfterTheBoundStillStartsTheTasksOfAUserStillSignedIn) {
  for (bool signedOutMeanwhile : {false, true}) {
    SCOPED_TRACE(signedOutMeanwhile ? "signed out meanwhile" : "still signed in");
    // Both rounds share one fixture and one tool, so the counters start again from zero and
    // signIn() is repeated for each.
    starts_ = 0;
    recorder_->allFinished = 0;
    signIn();
    tool_.initializeManagers();
    tavi::advanceClock(ZUManagerInitializeTool::kRunBound);
    ASSERT_EQ(recorder_->allFinished, 1);
    EXPECT_EQ(starts_, 0);
    if (signedOutMeanwhile) ZUProfileManager::manager().userLogout();
    answerLongLogin();
    EXPECT_EQ(starts_, signedOutMeanwhile ? 0 : 1);
    quote_.initializeDone();
    token_.initializeDone();
    tavi::runPendingTasks();
    EXPECT_EQ(recorder_->allFinished, 1);
  }
}

TEST(ApplicationStartupTest, TheChainWaitsForTheQuoteDataManagerAndTheOpenAPIClientByName) {
  // These names reach the launch screen as "<name> Done".
  std::vector<std::string> names;
  // Only waitedTasks is called here. No login is made and no task is started, and the order of the
  // names is checked too.
  for (const TaskStatusReporting* task : applicationStartupSteps().waitedTasks()) names.push_back(task->taskClassName());
  EXPECT_EQ(names, (std::vector<std::string>{"ZUQ7DataManager", "ZUOpenAPIRequestManager"}));
}

}  // namespace zu_manager_initialize_tool_test
