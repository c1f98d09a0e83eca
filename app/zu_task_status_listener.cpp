/*
 * Keeps a list of pending start-up tasks by class name and reports when it runs empty.
 * registerTask links both sides: the task stores the listener, the listener stores the name. A
 * task's initializeDone() then passes itself to the listener, which erases one entry.
 */
#include "app/zu_task_status_listener.h"

#include <algorithm>
#include <typeinfo>

#include "platform/foundation/class_registry.h"
#include "platform/foundation/dispatch.h"

TaskStatusReporting::~TaskStatusReporting() = default;

std::shared_ptr<ZUTaskStatusListener> TaskStatusReporting::taskStatusListener() const {
  std::lock_guard lock(mutex_);
  return listener_;
}

void TaskStatusReporting::setTaskStatusListener(std::shared_ptr<ZUTaskStatusListener> listener) {
  std::lock_guard lock(mutex_);
  listener_ = std::move(listener);
}

void TaskStatusReporting::initializeDone() {
  // The getter returns a copy and releases the mutex, so the listener may be replaced during the
  // call without a deadlock.
  if (auto listener = taskStatusListener()) listener->initializeDone(*this);
}

std::string TaskStatusReporting::taskClassName() const {
  if (auto* object = dynamic_cast<const tavi::Object*>(this)) return object->className();
  return typeid(*this).name();
}

void ZUTaskStatusListener::registerTask(TaskStatusReporting& task) {
  // shared_from_this() needs a listener already owned by a shared_ptr.
  task.setTaskStatusListener(shared_from_this());
  std::lock_guard lock(mutex_);
  taskClasses_.push_back(task.taskClassName());
}

void ZUTaskStatusListener::startListen() {
  if (auto d = delegate.lock()) d->taskStatusListenerStart();
}

void ZUTaskStatusListener::initializeDone(const TaskStatusReporting& task) {
  const std::string name = task.taskClassName();
  if (auto d = delegate.lock()) d->taskStatusListenerTaskDone(name);
  bool allDone;
  {
    std::lock_guard lock(mutex_);
    auto it = std::find(taskClasses_.begin(), taskClasses_.end(), name);
    // With two entries of one class, the first report leaves one pending. An unknown name erases
    // nothing, yet the emptiness check still runs.
    if (it != taskClasses_.end()) taskClasses_.erase(it);
    allDone = taskClasses_.empty();
  }
  if (!allDone) return;
  // Captures the delegate, not the listener, so the report still arrives if the listener is gone
  // by then.
  tavi::dispatchMain([weakDelegate = delegate] {
    if (auto d = weakDelegate.lock()) d->taskStatusListenerAllTaskFinished();
  });
}

std::vector<std::string> ZUTaskStatusListener::taskClasses() const {
  std::lock_guard lock(mutex_);
  return taskClasses_;
}
