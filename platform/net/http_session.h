// HTTP sessions with completion blocks: the API clients' style. Every session shares one network
// thread (one libcurl multi handle) that moves the bytes of all requests and connections.
//
// Delivery: a task's progress blocks and its completion run on the session's delivery run loop (the
// main run loop unless the configuration names another), never on the network thread and never
// while a lock of this layer is held. The completion runs exactly once, unless the task was
// cancelled first: after cancel() nothing more of that task is delivered (called on the delivery
// thread this is certain; from another thread a block already running may finish).
//
// Tests: a request in flight counts as pending work for the run loops' manual-clock stepping, so
// RunLoop::runUntil / runFor wait (a bounded real while) for its answer before moving time on.
//
// TLS: certificates and host names are always verified; see setDefaultCABundle in http_types.h.
// Nothing is cached and no cookies are kept. Redirects are followed (http and https only), except
// from https to http: such a redirect fails with kURLErrorSecureConnectionRequired.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/foundation/clock.h"
#include "platform/net/http_types.h"

namespace tavi {

class RunLoop;
class MultipartFormData;

struct HttpSessionConfiguration {
  // Default time-out (seconds without progress) for requests that set none.
  TimeInterval timeout = 60;
  // Default deadline (seconds for the whole request) for requests that set none; 0 for none.
  TimeInterval deadline = kDefaultRequestDeadline;
  // Default limit on an answer body kept in memory (data tasks, uploads, synchronous requests), for
  // requests that set none. See HttpRequest::maxResponseBytes.
  int64_t maxResponseBytes = kDefaultMaxResponseBytes;
  // Default limit on a download written to a file, for requests that set none; a caller that
  // expects larger files raises it here or per request. An answer without a length (or a small
  // compressed one) would otherwise fill the disk. A download also fails when its (unencoded) body
  // runs past the complete length the server announced.
  int64_t maxDownloadBytes = kDefaultMaxDownloadBytes;
  // Trusted CA bundle for this session; "" uses defaultCABundle().
  std::string caBundlePath;
  // Statuses that count as success; others give kURLErrorBadServerResponse (the result still
  // holds the answer, and its JSON when it parses). Empty: any status.
  std::vector<std::pair<long, long>> acceptableStatusRanges = {{200, 299}};
  // Content types (mime type only) that count as success, also sent as the Accept header; a
  // body of another type gives kURLErrorCannotDecodeContentData. Empty: any type.
  std::vector<std::string> acceptableContentTypes;
  // Parse every non-empty answer body as JSON into HttpResult::json; a body that does not parse
  // gives kURLErrorCannotDecodeContentData. Answers with an empty body succeed without JSON.
  bool parseJson = false;
  // Where completions and progress run; null means the main run loop.
  std::shared_ptr<RunLoop> deliveryLoop;

  // The API clients' settings: JSON answers of type application/json or text/html.
  static HttpSessionConfiguration jsonClient();
};

using HttpCompletion = std::function<void(const HttpResult& result)>;
using HttpProgressBlock = std::function<void(const HttpProgress& progress)>;

// A request under way. Hold it only to cancel; the session keeps running tasks alive by itself.
class HttpTask {
 public:
  struct State;
  explicit HttpTask(std::shared_ptr<State> state) : state_(std::move(state)) {}
  HttpTask(const HttpTask&) = delete;
  HttpTask& operator=(const HttpTask&) = delete;

  // Stops the transfer; no block of this task runs afterwards (see the file comment). A download's
  // partial file stays where it is, so it can be resumed. Any thread; idempotent.
  void cancel();
  bool isCancelled() const;
  // True once the completion has run or the task was cancelled.
  bool isFinished() const;

 private:
  std::shared_ptr<State> state_;
};

class HttpSession : public std::enable_shared_from_this<HttpSession> {
 public:
  // Tasks keep running, and deliver, after the last reference to their session is gone.
  static std::shared_ptr<HttpSession> make(HttpSessionConfiguration configuration = {});
  ~HttpSession();
  HttpSession(const HttpSession&) = delete;
  HttpSession& operator=(const HttpSession&) = delete;

  const HttpSessionConfiguration& configuration() const { return configuration_; }

  // Starts `request` at once. `uploadProgress` reports the request body as it is sent;
  // `downloadProgress` the answer body as it arrives (total -1 when the answer gave no length).
  // Any thread.
  std::shared_ptr<HttpTask> dataTask(HttpRequest request, HttpCompletion completion,
                                     HttpProgressBlock uploadProgress = {}, HttpProgressBlock downloadProgress = {});

  // A multipart POST: `request` gives the URL and extra headers; its method becomes POST and its
  // body and Content-Type come from `form`.
  std::shared_ptr<HttpTask> uploadTask(HttpRequest request, const MultipartFormData& form, HttpCompletion completion,
                                       HttpProgressBlock uploadProgress = {});

  // Downloads the answer body into the file at `destinationPath` (its folder must exist) as it
  // arrives. With `resumeOffset` > 0 the first `resumeOffset` bytes already in the file are kept and
  // only the rest is asked for (a Range header); a server that ignores the range and sends the whole
  // body (status 200) has the file written again from its start. Progress counts the whole file
  // (the kept bytes included); its total is the complete length from Content-Range or
  // Content-Length, -1 when the server gave neither. A resume offset beyond the file's size counts
  // as the size. A 206 answer for another range than the one asked for fails with
  // kURLErrorBadServerResponse and leaves the file as it was. The body of an answer outside the
  // acceptable statuses is not written to the file (it is the result's response body instead). On
  // failure or cancel the bytes received so far stay in the file, except when the answer ran past
  // the size limit (kURLErrorDataLengthExceedsMaximum): such a file could never be completed, so it
  // is removed. The result's filePath is the destination. The answer is not parsed as JSON.
  std::shared_ptr<HttpTask> downloadTask(HttpRequest request, std::string destinationPath, int64_t resumeOffset,
                                         HttpCompletion completion, HttpProgressBlock progress = {});

  // Sends `request` and blocks the calling thread until the result is there (real time, bounded by
  // the time-out). Never on the main thread: there it fails at once with
  // kURLErrorSynchronousOnMainThread and sends nothing.
  HttpResult sendSynchronous(HttpRequest request);

  // Cancels every task of this session that is still running. Any thread.
  void cancelAll();
  // Cancels every task whose completion has not run, of every session, also of sessions already
  // gone, also one whose answer is in and waits on its delivery loop: at a test's end, so that no
  // answer to its requests reaches the next test. Any thread.
  static void cancelEveryTask();
  // The entries of the process's list that cancelEveryTask goes through (tests).
  static size_t everyTaskCount();
  // Tasks of this session still running (a task whose answer is in no longer counts).
  size_t runningTaskCount() const;

 private:
  friend class HttpTask;
  explicit HttpSession(HttpSessionConfiguration configuration);
  struct Job;
  std::shared_ptr<HttpTask> start(const std::shared_ptr<Job>& job);
  void forget(uint64_t taskId);
  // Off the running lists, its session's and the process's.
  static void ended(const HttpTask::State& state);

  const HttpSessionConfiguration configuration_;
  mutable std::mutex mutex_;
  std::vector<std::shared_ptr<HttpTask::State>> running_;
};

}  // namespace tavi
