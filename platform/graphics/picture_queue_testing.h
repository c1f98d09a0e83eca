// Holds the picture queue for a test: what a screen puts on it waits until release() or the end of the
// scope, so the test sees the screen while its picture is on the way. Tests only.
#pragma once

#include <memory>

#include "platform/foundation/dispatch.h"
#include "platform/graphics/picture_queue.h"

namespace picture_queue_testing {

class HeldPictureQueue {
 public:
  HeldPictureQueue() {
    // The queue's task keeps the gate alive: it may still be returning from its wait when this goes.
    tavi::pictureQueue().async([gate = gate_] { gate->wait(3600); });  // a wait the manual clock sees
  }
  ~HeldPictureQueue() { release(); }
  HeldPictureQueue(const HeldPictureQueue&) = delete;
  HeldPictureQueue& operator=(const HeldPictureQueue&) = delete;

  void release() {
    if (released_) return;
    released_ = true;
    gate_->signal();
  }

 private:
  std::shared_ptr<tavi::Semaphore> gate_ = std::make_shared<tavi::Semaphore>();
  bool released_ = false;
};

}  // namespace picture_queue_testing
