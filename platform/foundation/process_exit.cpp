#include "platform/foundation/process_exit.h"

#include <unistd.h>

#include <cstdlib>
#include <map>
#include <mutex>
#include <utility>
#include <vector>

#include "platform/foundation/run_loop.h"

namespace tavi {
namespace {

struct End {
  std::function<void()> ask;
  std::function<void()> wait;
  pid_t process = 0;  // a forked child has none of its parent's threads to end
};

struct Registry {
  std::mutex mutex;
  std::map<ExitEndId, End> ends;  // by id, which is the order of registration
  ExitEndId nextId = 1;
};

Registry& registry() {
  // Never destroyed: the ends run from exit, and registrations may come from any thread until then.
  static auto* instance = new Registry;
  return *instance;
}

// Runs once per registration (the atexit calls of earlier ones find nothing left to end).
void endRegisteredThreads() {
  std::vector<End> ends;
  {
    Registry& r = registry();
    std::lock_guard lock(r.mutex);
    const pid_t process = ::getpid();
    for (auto it = r.ends.rbegin(); it != r.ends.rend(); ++it) {
      if (it->second.process == process) ends.push_back(std::move(it->second));
    }
    r.ends.clear();
  }
  if (ends.empty()) return;
  for (End& end : ends) {
    if (end.ask) end.ask();
  }
  RunLoop::main().abandon();
  for (End& end : ends) {
    if (end.wait) end.wait();
  }
}

}  // namespace

ExitEndId endAtExit(std::function<void()> ask, std::function<void()> wait) {
  ExitEndId id;
  {
    Registry& r = registry();
    std::lock_guard lock(r.mutex);
    id = r.nextId++;
    r.ends.emplace(id, End{std::move(ask), std::move(wait), ::getpid()});
  }
  // Again at every registration: exit calls the functions registered last first, so the ends run
  // before the teardown of anything made before this thread started (OpenSSL's, say, which it
  // registers on its first use).
  std::atexit(endRegisteredThreads);
  return id;
}

bool joinUnlessCurrent(std::thread thread) {
  if (!thread.joinable()) return false;
  if (thread.get_id() == std::this_thread::get_id()) {
    thread.detach();
    return false;
  }
  thread.join();
  return true;
}

void forgetEndAtExit(ExitEndId id) {
  End forgotten;
  {
    Registry& r = registry();
    std::lock_guard lock(r.mutex);
    auto it = r.ends.find(id);
    if (it == r.ends.end()) return;
    forgotten = std::move(it->second);
    r.ends.erase(it);
  }
  // Destroyed here, outside the lock: what they hold may end threads of its own.
}

}  // namespace tavi
