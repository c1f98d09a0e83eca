/*
 * Carries one engine transfer to a delegate as calls posted to a run loop. start() hands the
 * engine handlers that copy what they get and post it; the posted call looks at the shared State
 * again when it runs, so a cancel also silences calls already queued. The caller, the handlers and
 * the posted calls share that State, and the handlers hold the connection too, so the caller may
 * drop the returned pointer.
 */
#include "platform/net/http_connection.h"

#include <atomic>
#include <mutex>

#include "platform/foundation/clock_wait.h"
#include "platform/foundation/run_loop.h"
#include "platform/net/http_engine.h"

namespace tavi {

using net_detail::HttpEngine;

void HttpConnectionDelegate::connectionDidReceiveResponse(HttpConnection&, const HttpResponse&) {}
void HttpConnectionDelegate::connectionDidReceiveData(HttpConnection&, std::string_view) {}
void HttpConnectionDelegate::connectionDidSendBodyData(HttpConnection&, int64_t, int64_t, int64_t) {}
void HttpConnectionDelegate::connectionDidFinishLoading(HttpConnection&) {}
void HttpConnectionDelegate::connectionDidFailWithError(HttpConnection&, const HttpError&) {}

struct HttpConnection::State {
  std::atomic<bool> cancelled{false};
  std::atomic<bool> done{false};
  // The engine's ids begin at 1, so 0 means that start() has not stored the id yet.
  std::atomic<uint64_t> transfer{0};
  std::atomic<bool> pending{false};
  std::shared_ptr<RunLoop> loop;
  std::mutex mutex;  // guards delegate
  std::shared_ptr<HttpConnectionDelegate> delegate;

  // Hands out a reference of its own, so a cancel() on another thread cannot destroy the delegate
  // in the middle of a call.
  std::shared_ptr<HttpConnectionDelegate> currentDelegate() {
    std::lock_guard lock(mutex);
    return delegate;
  }
  void releaseDelegate() {
    std::shared_ptr<HttpConnectionDelegate> released;
    {
      std::lock_guard lock(mutex);
      released.swap(delegate);
    }
    // `released` goes here, outside the lock: its destructor may do anything.
  }
  // Both the done handler and cancel() come here; the exchange lets the first one through, so one
  // begin() gets one end().
  void endPending() {
    if (pending.exchange(false)) PendingWork::end();
  }
};

HttpConnection::HttpConnection(HttpRequest request, std::shared_ptr<State> state)
    : request_(std::move(request)), state_(std::move(state)) {}

HttpConnection::~HttpConnection() = default;

// `done` is set before the last delegate call, so this is already true inside
// connectionDidFinishLoading.
bool HttpConnection::isDone() const { return state_->done.load() || state_->cancelled.load(); }

void HttpConnection::cancel() {
  if (state_->cancelled.exchange(true)) return;
  if (uint64_t transfer = state_->transfer.load()) HttpEngine::shared().cancel(transfer);
  // The engine drops a cancelled transfer without calling its done handler, so the pending work
  // has to be ended here.
  state_->endPending();
  state_->releaseDelegate();
}

std::shared_ptr<HttpConnection> HttpConnection::start(HttpRequest request,
                                                      std::shared_ptr<HttpConnectionDelegate> delegate,
                                                      std::shared_ptr<RunLoop> loop) {
  auto state = std::make_shared<State>();
  state->loop = loop ? std::move(loop) : RunLoop::currentRef();
  state->delegate = std::move(delegate);
  auto connection = std::shared_ptr<HttpConnection>(new HttpConnection(request, state));

  // Each call is posted with the connection, which therefore lives until its last call ran.
  auto deliver = [connection, state](std::function<void(HttpConnectionDelegate&, HttpConnection&)> call,
                                     bool final) {
    state->loop->post([connection, state, call = std::move(call), final] {
      if (state->cancelled.load() || state->done.load()) return;
      auto delegate = state->currentDelegate();
      if (final) {
        // Set before the call, with the stored reference dropped; the local `delegate` keeps the
        // object alive until the call returns.
        state->done.store(true);
        state->releaseDelegate();
      }
      if (delegate) call(*delegate, *connection);
    });
  };

  net_detail::TransferHandlers handlers;
  handlers.response = [deliver](const HttpResponse& head) {
    deliver([head](HttpConnectionDelegate& d, HttpConnection& c) { d.connectionDidReceiveResponse(c, head); }, false);
  };
  handlers.data = [deliver](std::string_view chunk) {
    // The chunk is a view of a buffer that is valid during this handler alone, and the call runs
    // later, so the bytes are copied.
    deliver([data = std::string(chunk)](HttpConnectionDelegate& d, HttpConnection& c) {
      d.connectionDidReceiveData(c, data);
    }, false);
    // False would make the engine end the transfer with a write error.
    return true;
  };
  auto lastSent = std::make_shared<int64_t>(0);
  // The engine reports running totals, the delegate also wants the step: totals of 16384 and then
  // 65536 give steps of 16384 and 49152.
  handlers.uploadProgress = [deliver, lastSent](int64_t sent, int64_t total) {
    int64_t written = sent - *lastSent;
    *lastSent = sent;
    deliver([written, sent, total](HttpConnectionDelegate& d, HttpConnection& c) {
      d.connectionDidSendBodyData(c, written, sent, total);
    }, false);
  };
  handlers.done = [deliver, state](const HttpResponse&, const std::optional<HttpError>& error) {
    if (error) {
      deliver([error = *error](HttpConnectionDelegate& d, HttpConnection& c) { d.connectionDidFailWithError(c, error); },
              true);
    } else {
      deliver([](HttpConnectionDelegate& d, HttpConnection& c) { d.connectionDidFinishLoading(c); }, true);
    }
    // Comes after the last call is posted, so a normal end is already in the loop's queue when the
    // pending work ends.
    state->endPending();
  };

  net_detail::TransferOptions options;
  // The engine reads a limit of 0 as no limit, so unset values are replaced here.
  options.timeout = request.timeout > 0 ? request.timeout : 60;
  options.deadline = request.deadline > 0 ? request.deadline : kDefaultRequestDeadline;
  options.maxBodyBytes = request.maxResponseBytes > 0 ? request.maxResponseBytes : kDefaultMaxResponseBytes;
  options.caBundle = defaultCABundle();
  // Must precede the engine's start: the done handler can run before that returns, and would find
  // nothing to end.
  state->pending.store(true);
  PendingWork::begin();
  uint64_t transfer = HttpEngine::shared().start(std::move(request), std::move(options), std::move(handlers));
  state->transfer.store(transfer);
  // cancel() sets its flag and then reads the id; here the id is stored and then the flag read, so
  // at least one side sees the other. If both do, the engine skips the id it no longer knows.
  if (state->cancelled.load()) HttpEngine::shared().cancel(transfer);  // cancelled while starting
  return connection;
}

}  // namespace tavi
