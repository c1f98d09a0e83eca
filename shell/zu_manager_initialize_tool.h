// ZUManagerInitializeTool: the start-up task chain. For a signed-in user it shows "正在前往塔维",
// renews the session with the long login and then starts the quote session, the open-API token, the
// chat sign-in and the per-user store, waiting for the tasks that matter (the quote data manager and
// the open-API client) through a ZUTaskStatusListener.
//
// What callers may rely on:
//  - Signed out: the delegate hears all-finished at once; no HUD, no request.
//  - Each run reports all-finished to the delegate exactly once, on the main run loop: when every
//    waited task has reported, or 10 s after the HUD showed, whichever comes first (the tasks still
//    missing are logged and forgotten). Reports from a task after that, or from an earlier run, change
//    nothing. A long login that answers after the 10 s still starts the tasks of a user still signed in.
//  - A new run detaches the waited tasks from the previous run's listener before anything else.
//  - Main thread only.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/zu_task_status_listener.h"

class ZUManagerInitializeTool;

// Both optional.
class ZUManagerInitializeToolDelegate {
 public:
  virtual ~ZUManagerInitializeToolDelegate() = default;
  virtual void managerInitializeToolDidFinish(const std::string& /*taskClass*/) {}
  virtual void managerInitializeToolDidAllFinished(ZUManagerInitializeTool& /*tool*/) {}
};

// What a run does, step by step; the application's steps by default, recorders in tests.
struct ZUStartupSteps {
  // The long login; `done` is called once whatever its result.
  std::function<void(std::function<void()> done)> longLogin;
  // The tasks a run waits for, registered in this order.
  std::function<std::vector<TaskStatusReporting*>()> waitedTasks;
  // Starts the work once the listener listens: chat sign-in, open-API token, quote session, store.
  std::function<void()> startTasks;
};

class ZUManagerInitializeTool {
 public:
  // Seconds the HUD bounds a run: after them the run ends whatever the tasks did.
  static constexpr double kRunBound = 10.0;
  static constexpr const char* kHUDText = "正在前往塔维";

  static ZUManagerInitializeTool& manager();

  std::weak_ptr<ZUManagerInitializeToolDelegate> delegate;
  // True from the first all-finished report on.
  bool initializeFinished() const { return initializeFinished_; }
  std::shared_ptr<ZUTaskStatusListener> taskStatusListener() const { return listener_; }

  void initializeManagers();

  // Replaces what runs do (empty slots do nothing); tests install recorders, the shell the real steps.
  void setSteps(ZUStartupSteps steps) { steps_ = std::move(steps); }

  ZUManagerInitializeTool(const ZUManagerInitializeTool&) = delete;
  ZUManagerInitializeTool& operator=(const ZUManagerInitializeTool&) = delete;

 private:
  class Run;
  ZUManagerInitializeTool() = default;
  void taskDone(const Run& run, const std::string& taskClass);
  void finish(Run& run);

  ZUStartupSteps steps_;
  std::shared_ptr<Run> run_;
  std::shared_ptr<ZUTaskStatusListener> listener_;
  bool initializeFinished_ = false;
};
