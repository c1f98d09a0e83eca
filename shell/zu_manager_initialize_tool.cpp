#include "shell/zu_manager_initialize_tool.h"

#include "account/profile/zu_profile_manager.h"
#include "app/zu_hint_tool.h"
#include "platform/foundation/dispatch.h"
#include "platform/foundation/log.h"

namespace {
namespace zu_manager_initialize_tool {
constexpr const char* kTag = "startup";
}  // namespace zu_manager_initialize_tool
}

// One run of the chain: the listener's delegate while it is the current run, so reports that reach
// an earlier run (its listener's all-finished step was already posted) find it gone or finished.
class ZUManagerInitializeTool::Run : public TaskStatusListenerDelegate {
 public:
  explicit Run(ZUManagerInitializeTool& tool) : tool_(tool) {}
  void taskStatusListenerTaskDone(const std::string& taskClass) override { tool_.taskDone(*this, taskClass); }
  void taskStatusListenerAllTaskFinished() override { tool_.finish(*this); }

  bool finished = false;

 private:
  ZUManagerInitializeTool& tool_;
};

ZUManagerInitializeTool& ZUManagerInitializeTool::manager() {
  static ZUManagerInitializeTool tool;
  return tool;
}

void ZUManagerInitializeTool::initializeManagers() {
  if (!ZUProfileManager::manager().isUserLogin()) {
    if (auto d = delegate.lock()) d->managerInitializeToolDidAllFinished(*this);
    return;
  }
  // A report meant for the previous run must not end this one.
  if (steps_.waitedTasks) {
    for (auto* task : steps_.waitedTasks()) {
      if (task) task->setTaskStatusListener(nullptr);
    }
  }
  auto run = std::make_shared<Run>(*this);
  run_ = run;
  listener_.reset();

  ZUHintTool::tool().showTextHUD(kHUDText, static_cast<float>(kRunBound));
  tavi::dispatchAfter(kRunBound, [this, weak = std::weak_ptr<Run>(run)] {
    auto expired = weak.lock();
    if (!expired || expired->finished || expired != run_) return;
    std::string missing;
    if (listener_) {
      for (const auto& name : listener_->taskClasses()) missing += (missing.empty() ? "" : ", ") + name;
    }
    tavi::logMessage(tavi::LogLevel::Warning, zu_manager_initialize_tool::kTag,
                     "start-up tasks did not report within 10 s: " + (missing.empty() ? "(none started)" : missing));
    finish(*expired);
  });

  auto afterLongLogin = [this, weak = std::weak_ptr<Run>(run)] {
    auto current = weak.lock();
    if (!current || current != run_) return;
    // The bound ended the waiting, not the session: a renewal that answers after it still starts the user's
    // tasks (the run has reported and nothing waits for them), unless the user signed out meanwhile.
    if (current->finished) {
      if (ZUProfileManager::manager().isUserLogin() && steps_.startTasks) steps_.startTasks();
      return;
    }
    listener_ = std::make_shared<ZUTaskStatusListener>();
    listener_->delegate = current;
    if (steps_.waitedTasks) {
      for (auto* task : steps_.waitedTasks()) {
        if (task) listener_->registerTask(*task);
      }
    }
    listener_->startListen();
    if (steps_.startTasks) steps_.startTasks();
  };
  if (steps_.longLogin) {
    // The long login answers on the main queue; its result is not examined.
    steps_.longLogin([afterLongLogin] { tavi::dispatchMainSync(afterLongLogin); });
  } else {
    afterLongLogin();
  }
}

void ZUManagerInitializeTool::taskDone(const Run& run, const std::string& taskClass) {
  if (&run != run_.get() || run.finished) return;
  tavi::logMessage(tavi::LogLevel::Info, zu_manager_initialize_tool::kTag,
                   "taskStatusListenerTaskDone ====> " + taskClass);
  if (auto d = delegate.lock()) d->managerInitializeToolDidFinish(taskClass);
}

void ZUManagerInitializeTool::finish(Run& run) {
  if (&run != run_.get() || run.finished) return;
  run.finished = true;
  tavi::logMessage(tavi::LogLevel::Info, zu_manager_initialize_tool::kTag, "初始化结束");
  ZUHintTool::tool().hideHUD();
  initializeFinished_ = true;
  if (auto d = delegate.lock()) d->managerInitializeToolDidAllFinished(*this);
}
