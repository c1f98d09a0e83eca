/*
 * Drives the listener with two small task classes and a delegate that writes down what it hears.
 * Reports are made by hand and the main loop is pumped with runPending(), so each test can look at
 * the events before and after the posted all-finished step.
 */
#include "app/zu_task_status_listener.h"

#include <gtest/gtest.h>

#include "platform/foundation/class_registry.h"
#include "platform/foundation/clock.h"
#include "platform/foundation/run_loop.h"

namespace zu_task_status_listener_test {

// Both bases are needed: taskClassName() finds the tavi::Object side by a cast and takes its
// className(), which the expected events spell out.
class QuoteTask : public tavi::Object, public TaskStatusReporting {};
class OpenApiTask : public tavi::Object, public TaskStatusReporting {};

// One list for all three calls, so comparing it checks order and number together.
struct Recorder : TaskStatusListenerDelegate {
  std::vector<std::string> events;
  void taskStatusListenerStart() override { events.push_back("start"); }
  void taskStatusListenerTaskDone(const std::string& name) override { events.push_back("done " + name); }
  void taskStatusListenerAllTaskFinished() override { events.push_back("all"); }
};

class TaskStatusListenerTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    tavi::registerClass<QuoteTask>("QuoteTask");
    tavi::registerClass<OpenApiTask>("OpenApiTask");
  }
  tavi::ScopedManualClock clock_;
  std::shared_ptr<Recorder> recorder_ = std::make_shared<Recorder>();
  std::shared_ptr<ZUTaskStatusListener> listener_ = std::make_shared<ZUTaskStatusListener>();
};

TEST_F(TaskStatusListenerTest, AllFinishedFollowsTheLastReportOnTheMainLoopAndRepeats) {
  listener_->delegate = recorder_;
  QuoteTask quote;
  OpenApiTask openApi;
  listener_->registerTask(quote);
  listener_->registerTask(openApi);
  listener_->startListen();
  // Entries stand in registration order, and startListen() leaves them untouched.
  EXPECT_EQ(listener_->taskClasses(), (std::vector<std::string>{"QuoteTask", "OpenApiTask"}));

  // "OpenApiTask" is still pending, so pumping the loop adds no "all".
  quote.initializeDone();
  tavi::RunLoop::main().runPending();
  EXPECT_EQ(recorder_->events, (std::vector<std::string>{"start", "done QuoteTask"}));

  openApi.initializeDone();
  EXPECT_EQ(recorder_->events.back(), "done OpenApiTask");  // the all-finished step waits for the loop
  tavi::RunLoop::main().runPending();
  EXPECT_EQ(recorder_->events.back(), "all");

  // A repeated report finds the list empty again.
  quote.initializeDone();
  tavi::RunLoop::main().runPending();
  EXPECT_EQ(recorder_->events, (std::vector<std::string>{"start", "done QuoteTask", "done OpenApiTask", "all",
                                                         "done QuoteTask", "all"}));
}

TEST_F(TaskStatusListenerTest, ATaskWithoutListenerOrAGoneDelegateReportsNothing) {
  QuoteTask unregistered;
  unregistered.initializeDone();  // no listener stored: nothing happens

  QuoteTask quote;
  listener_->registerTask(quote);
  {
    // The listener holds its delegate weakly, so this recorder dies with the block and the report
    // below finds none.
    auto shortLived = std::make_shared<Recorder>();
    listener_->delegate = shortLived;
  }
  quote.initializeDone();
  tavi::RunLoop::main().runPending();
  // The entry is erased even though nobody was there to be told.
  EXPECT_TRUE(listener_->taskClasses().empty());
  EXPECT_TRUE(recorder_->events.empty());
}

TEST_F(TaskStatusListenerTest, ANewListenerTakesTheTaskOver) {
  QuoteTask quote;
  listener_->registerTask(quote);
  auto next = std::make_shared<ZUTaskStatusListener>();
  next->delegate = recorder_;
  next->registerTask(quote);
  quote.initializeDone();
  tavi::RunLoop::main().runPending();
  // The task keeps one listener, so the second registration replaces the first. The old listener
  // never hears the report and its entry stays pending.
  EXPECT_EQ(listener_->taskClasses(), std::vector<std::string>{"QuoteTask"});
  EXPECT_EQ(recorder_->events, (std::vector<std::string>{"done QuoteTask", "all"}));
}

}  // namespace zu_task_status_listener_test
