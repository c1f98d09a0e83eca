/*
 * Turns a page request into an HTTP GET and feeds the outcome back through the web view's
 * callbacks. One object per load serves as both the connection's delegate and the handle returned
 * for cancelling. It gathers the body piece by piece and hands it over whole when the connection
 * finishes.
 */
#include "platform/ui/web_view_net_loader.h"

#include "platform/foundation/run_loop.h"
#include "platform/net/http_connection.h"

namespace tavi {
namespace {

class PageConnection : public HttpConnectionDelegate, public WebPageLoad {
 public:
  explicit PageConnection(WebPageCallbacks callbacks) : callbacks_(std::move(callbacks)) {}

  void connectionDidReceiveResponse(HttpConnection&, const HttpResponse& response) override {
    if (callbacks_.response) callbacks_.response(response.statusCode, response.url);
  }
  void connectionDidReceiveData(HttpConnection&, std::string_view data) override { body_.append(data); }
  void connectionDidFinishLoading(HttpConnection&) override {
    if (callbacks_.finished) callbacks_.finished(body_);
  }
  void connectionDidFailWithError(HttpConnection&, const HttpError& error) override {
    if (callbacks_.failed) callbacks_.failed({error.domain, error.code, error.description, error.failingUrl});
  }
  void cancel() override {
    // Emptied before the connection is cancelled, so an event that still arrives finds no callback
    // to run.
    callbacks_ = {};
    if (auto c = connection_.lock()) c->cancel();
  }
  void setConnection(const std::shared_ptr<HttpConnection>& c) { connection_ = c; }

 private:
  WebPageCallbacks callbacks_;
  std::string body_;
  std::weak_ptr<HttpConnection> connection_;
};

}  // namespace

WebPageLoader networkWebPageLoader() {
  return [](const WebViewRequest& request, WebPageCallbacks callbacks) -> std::shared_ptr<WebPageLoad> {
    auto page = std::make_shared<PageConnection>(std::move(callbacks));
    HttpRequest http = HttpRequest::get(request.url);
    http.timeout = request.timeoutInterval;
    // The connection needs its delegate at the start, so the page is made first and learns of its
    // connection afterwards.
    page->setConnection(HttpConnection::start(std::move(http), page, RunLoop::mainRef()));
    return page;
  };
}

void installNetworkWebPageLoader() { UIWebView::setPageLoader(networkWebPageLoader()); }

}  // namespace tavi
