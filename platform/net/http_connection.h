// A request whose progress goes to a delegate on the run loop of a chosen thread: the style of the
// chat library's navigation lookup and media transfers. It runs on the same network thread as the
// sessions (http_session.h) and shares their TLS rules: certificates and host names are always
// verified against defaultCABundle(); nothing is cached; redirects are followed.
//
// Unlike a session, a connection does not judge the answer: any status reaches the delegate as a
// response followed by data and connectionDidFinishLoading.
#pragma once

#include <cstdint>
#include <memory>
#include <string_view>

#include "platform/net/http_types.h"

namespace tavi {

class RunLoop;
class HttpConnection;

// Every call runs on the connection's run loop, in this order: connectionDidReceiveResponse once
// (when the final answer's head is there), connectionDidReceiveData for each chunk of the body, then
// exactly one of connectionDidFinishLoading and connectionDidFailWithError. A failure may also come
// before any response. connectionDidSendBodyData reports the request body as it goes out.
// After cancel() nothing more is called. Each call has an empty default.
class HttpConnectionDelegate {
 public:
  virtual ~HttpConnectionDelegate() = default;
  virtual void connectionDidReceiveResponse(HttpConnection& connection, const HttpResponse& response);
  virtual void connectionDidReceiveData(HttpConnection& connection, std::string_view data);
  virtual void connectionDidSendBodyData(HttpConnection& connection, int64_t bytesWritten,
                                         int64_t totalBytesWritten, int64_t totalBytesExpectedToWrite);
  virtual void connectionDidFinishLoading(HttpConnection& connection);
  virtual void connectionDidFailWithError(HttpConnection& connection, const HttpError& error);
};

class HttpConnection : public std::enable_shared_from_this<HttpConnection> {
 public:
  // Starts `request` at once. The delegate is held until the connection finishes, fails or is
  // cancelled (so a delegate nobody else keeps lives through its transfer), then released. Calls
  // go to `loop`, or to the calling thread's run loop when null; that loop must be run for them to
  // arrive. The time-out is the request's, 60 s when it sets none. Any thread.
  static std::shared_ptr<HttpConnection> start(HttpRequest request, std::shared_ptr<HttpConnectionDelegate> delegate,
                                               std::shared_ptr<RunLoop> loop = nullptr);
  ~HttpConnection();
  HttpConnection(const HttpConnection&) = delete;
  HttpConnection& operator=(const HttpConnection&) = delete;

  // Stops the transfer; no delegate call follows (certain on the connection's own thread; from
  // another thread a call already under way may finish). Releases the delegate. Idempotent.
  void cancel();

  const HttpRequest& originalRequest() const { return request_; }
  // True once the connection finished, failed or was cancelled.
  bool isDone() const;

 private:
  struct State;
  HttpConnection(HttpRequest request, std::shared_ptr<State> state);
  const HttpRequest request_;
  std::shared_ptr<State> state_;
};

}  // namespace tavi
