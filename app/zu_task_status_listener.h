// The start-up task listener: start-up work (the quote data manager, the open-API client) reports
// "done" through any object's initializeDone(); the listener stored on that object collects the
// reports and tells its delegate when every registered task has answered.
//
// What callers may rely on:
//  - A task is identified by its class name (tavi::Object::className() where the object is one,
//    else its C++ type name): two objects of one class count as one task each registration.
//  - initializeDone() may be called from any thread. taskStatusListenerTaskDone runs on the
//    reporting thread; taskStatusListenerAllTaskFinished runs later on the main run loop, once for
//    every report that leaves the pending list empty (a repeated report repeats it).
//  - No lock is held while a delegate runs.
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <vector>

class ZUTaskStatusListener;

// All optional: empty bodies.
class TaskStatusListenerDelegate {
 public:
  virtual ~TaskStatusListenerDelegate() = default;
  virtual void taskStatusListenerStart() {}
  virtual void taskStatusListenerTaskDone(const std::string& /*taskClass*/) {}
  virtual void taskStatusListenerAllTaskFinished() {}
};

// What every object that can be a start-up task answers. The task keeps its listener alive until
// another is set on it.
class TaskStatusReporting {
 public:
  virtual ~TaskStatusReporting();

  std::shared_ptr<ZUTaskStatusListener> taskStatusListener() const;
  void setTaskStatusListener(std::shared_ptr<ZUTaskStatusListener> listener);
  // Tells the stored listener that this task is done; without one nothing happens.
  void initializeDone();
  // The name the listener keeps for this task. An object that reports on behalf of another one
  // (a stand-in for a class below the application) answers the name of the one it stands for.
  virtual std::string taskClassName() const;

 private:
  mutable std::mutex mutex_;
  std::shared_ptr<ZUTaskStatusListener> listener_;
};

class ZUTaskStatusListener : public std::enable_shared_from_this<ZUTaskStatusListener> {
 public:
  std::weak_ptr<TaskStatusListenerDelegate> delegate;

  // Stores this listener on the task and appends the task's class to the pending list.
  void registerTask(TaskStatusReporting& task);
  void startListen();
  // Removes the task's class from the pending list (its first entry); when the list is then
  // empty, the all-finished report follows on the main run loop.
  void initializeDone(const TaskStatusReporting& task);

  std::vector<std::string> taskClasses() const;

 private:
  mutable std::mutex mutex_;
  std::vector<std::string> taskClasses_;
};
