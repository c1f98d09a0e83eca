// The threads that live as long as the process (the network engine's, the worker pool's, a sender's,
// a session's loop) end when the process exits, before the exit-time destructors run: libraries
// tear themselves down at exit (libxml2 frees its locks, OpenSSL its tables), and a thread still
// running then races with that teardown.
//
// An owner registers how to end its thread when the thread starts. At exit (a return from main or
// exit()) every registered `ask` runs, newest first, and then every registered `wait`, newest
// first, all on the exiting thread. Asking all before waiting for any lets one thread's end release
// another: a request in flight fails once the network thread is asked to stop, so a sender waiting
// on it goes on to its own end. The main run loop is abandoned between the two steps (see
// RunLoop::abandon): it never runs again, so a thread waiting on a perform there goes on too.
//
// The ends run before the destructors of everything made before the newest registration (each
// registration puts them last in line again), so what a thread uses must be made before its owner
// registers; statics the process keeps for good (the usual `new` singletons) are never torn down.
// A child forked without exec has none of its parent's threads, and ends none of them.
#pragma once

#include <cstdint>
#include <functional>
#include <thread>

namespace tavi {

using ExitEndId = uint64_t;  // 0 is never a valid id

// Registers the end of a thread (or of a set of threads). `ask` tells it to stop without waiting for
// it; `wait` returns once it has ended (joined), and must not wait for the main run loop. Either may
// be empty. Any thread.
ExitEndId endAtExit(std::function<void()> ask, std::function<void()> wait);
// Forgets a registration whose thread its owner has ended already. Unknown ids are ignored. Any
// thread.
void forgetEndAtExit(ExitEndId id);

// Waits for `thread` to end. The thread itself cannot (it ends a thread from one of its own tasks,
// or exits the process from there): it is let go to end after what it is doing. True when it waited.
bool joinUnlessCurrent(std::thread thread);

}  // namespace tavi
