// The network thread ends when the process exits, before the exit-time destructors (libcurl's TLS
// library tears itself down then), and a request still in flight ends with an error instead of
// holding on to whoever waits for it. Each case runs in a process of its own.
#include "platform/net/http_engine.h"

#include <sys/socket.h>

#include <gtest/gtest.h>

#include <future>
#include <optional>
#include <string>
#include <thread>

#include "platform/foundation/exit_testing.h"
#include "platform/net/http_session.h"
#include "platform/net/loopback_testing.h"

namespace tavi {
namespace {

class HttpEngineExitTest : public ::testing::Test {
 protected:
  HttpEngineExitTest() { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};

TEST_F(HttpEngineExitTest, TheNetworkThreadEndsAtExit) {
  EXPECT_EXIT(
      {
        exit_testing::expectNoThreadLeftAtExit();
        std::promise<void> done;
        net_detail::TransferHandlers handlers;
        handlers.done = [&done](const HttpResponse&, const std::optional<HttpError>&) { done.set_value(); };
        net_detail::HttpEngine::shared().start(HttpRequest::get("http://127.0.0.1:1/refused"), {}, std::move(handlers));
        done.get_future().wait();
        std::exit(0);
      },
      ::testing::ExitedWithCode(0), "");
}

std::thread* waiting = nullptr;
std::optional<HttpResult> waited;

TEST_F(HttpEngineExitTest, ARequestInFlightAtExitFailsAndReleasesItsCaller) {
  EXPECT_EXIT(
      {
        exit_testing::expectNoThreadLeftAtExit([] {
          waiting->join();
          return waited && waited->error && waited->error->isCancelled();
        });
        // A server that takes the connection and never answers.
        uint16_t port = 0;
        const int listener = listenOnLoopback(4, &port);
        waiting = new std::thread([url = "http://127.0.0.1:" + std::to_string(port) + "/never"] {
          waited = HttpSession::make(HttpSessionConfiguration())->sendSynchronous(HttpRequest::get(url));
        });
        if (::accept(listener, nullptr, nullptr) < 0) std::_Exit(3);
        std::exit(0);
      },
      ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace tavi
