// A test's wait for the answer to a request sent to a loopback peer on the real clock. On a loaded
// machine such a wait runs out before the answer comes; it must then fail the test and end cleanly:
// the request is cancelled, so its late answer reaches nothing (not the frame of a call long
// returned), and the result is no success, so the test's next look at it fails instead of reading an
// answer that never came.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>

#include "platform/foundation/run_loop.h"
#include "platform/net/http_session.h"

namespace tavi {

// The domain of the error a wait that ran out gives: no answer of any server has it.
inline constexpr char kTestWaitErrorDomain[] = "TestWait";

// How long a test waits for an answer across loopback. Generous: a machine loaded with other builds
// and tests, or a sanitizer, takes seconds to carry one; a wait ends as soon as its answer is there.
inline constexpr TimeInterval kLoopbackAnswerWait = 30;

// Starts a request through `start` (it hands the completion it is given to a session and returns the
// task) and runs the main loop until the answer came or `limit` real seconds passed. Main thread.
inline HttpResult awaitAnswer(const std::function<std::shared_ptr<HttpTask>(HttpCompletion)>& start,
                              TimeInterval limit = kLoopbackAnswerWait) {
  auto answer = std::make_shared<std::optional<HttpResult>>();
  const std::shared_ptr<HttpTask> task = start([answer](const HttpResult& result) { *answer = result; });
  if (RunLoop::main().runUntil([&] { return answer->has_value(); }, limit)) return std::move(**answer);
  if (task) task->cancel();
  ADD_FAILURE() << "no answer within " << limit << " s";
  HttpResult none;
  none.error = HttpError{kTestWaitErrorDomain, 0, "no answer within the test's wait", ""};
  return none;
}

}  // namespace tavi
