#include "platform/foundation/loop_thread.h"

#include <future>
#include <mutex>
#include <utility>

#include "platform/foundation/process_exit.h"
#include "platform/foundation/run_loop.h"

namespace tavi {

struct LoopThread::State {
  std::shared_ptr<RunLoop> loop;
  std::thread::id id;
  std::mutex mutex;
  std::thread thread;  // guarded by mutex; moved out by the first end
  ExitEndId exitEnd = 0;

  // The first caller takes the thread and waits for it; the loop is abandoned once it has ended.
  void finish(bool forgetAtExit) {
    std::thread ending;
    {
      std::lock_guard lock(mutex);
      ending = std::move(thread);
    }
    if (!ending.joinable()) return;
    loop->stop();
    joinUnlessCurrent(std::move(ending));  // the thread holds what it uses
    loop->abandon();
    if (forgetAtExit) forgetEndAtExit(exitEnd);
  }
};

LoopThread::LoopThread() : state_(std::make_shared<State>()) {
  std::promise<std::shared_ptr<RunLoop>> ready;
  std::future<std::shared_ptr<RunLoop>> started = ready.get_future();
  std::thread thread([&ready] {
    std::shared_ptr<RunLoop> loop = RunLoop::currentRef();
    // Reported from inside the loop, so the loop counts as running once the caller goes on.
    loop->post([&ready, loop] { ready.set_value(loop); });
    loop->run();
  });
  state_->loop = started.get();
  state_->id = thread.get_id();
  {
    std::lock_guard lock(state_->mutex);
    state_->thread = std::move(thread);
  }
  std::weak_ptr<State> weak = state_;
  state_->exitEnd = endAtExit(
      [weak] {
        if (auto state = weak.lock()) state->loop->stop();
      },
      [weak] {
        if (auto state = weak.lock()) state->finish(/*forgetAtExit=*/false);
      });
}

LoopThread::~LoopThread() { end(); }

const std::shared_ptr<RunLoop>& LoopThread::loop() const { return state_->loop; }

std::thread::id LoopThread::id() const { return state_->id; }

void LoopThread::end() { state_->finish(/*forgetAtExit=*/true); }

}  // namespace tavi
