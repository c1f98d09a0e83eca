// A child process for the crash tests: starts the usage log kit against a log peer in the home
// named by $TAVI_HOME, then crashes the way it is told.
//
//   usagelog_crash_child MODE BASE_URL CA_PATH
//
// MODE: start (start, wait for the posts, exit 0), segv, fpe, abort, exception, uninstalled
// (crash capture off, then segv), eleventh (ten signals already counted, then raise SIGSEGV and
// exit 3 if still alive), chained (a handler of the child's own for SIGSEGV, capture installed
// twice, then segv).
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <string>

#include <nlohmann/json.hpp>

#include "platform/foundation/bundle.h"
#include "platform/foundation/log.h"
#include "platform/net/http_types.h"
#include "usagelog/networks_server.h"
#include "usagelog/networks_tallier.h"
#include "usagelog/uncaught_exception_handler.h"

namespace {

void childOwnHandler(int) {
  const char line[] = "child's own handler ran\n";
  // A signal handler has nowhere to report a failed write.
  [[maybe_unused]] const ssize_t written = ::write(STDERR_FILENO, line, sizeof line - 1);
}

[[noreturn]] void segmentationFault() {
  // An address the process never maps, read through a pointer the compiler cannot see through.
  static volatile uintptr_t address = 8;
  volatile int* nowhere = reinterpret_cast<volatile int*>(address);
  *nowhere = 1;
  ::abort();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: usagelog_crash_child MODE BASE_URL CA_PATH\n");
    return 2;
  }
  const std::string mode = argv[1];
  tavi::PlistDictionary info = tavi::Bundle::main().infoDictionary();
  info.set("NetworksTallierServerUrl", tavi::PlistDictionary{{"current", "local"}, {"local", argv[2]}});
  tavi::ScopedMainBundle bundle(std::move(info));
  tavi::setDefaultCABundle(argv[3]);
  tavi::UncaughtExceptionHandler::setReportWaitForTesting(0);

  if (mode == "chained") {
    struct sigaction own {};
    own.sa_handler = childOwnHandler;
    sigemptyset(&own.sa_mask);
    ::sigaction(SIGSEGV, &own, nullptr);
  }
  const std::string appKey = tavi::Bundle::main().currentEnvironmentString("NetworksTallierAppKey").value_or("");
  auto& tallier = tavi::NetworksTallier::sharedInstance();
  const bool capture = mode != "uninstalled";
  tallier.startWithAppKey(appKey, "Apple Store", "", false, false, false, capture, nlohmann::ordered_json());
  if (mode == "chained") {
    tallier.startWithAppKey(appKey, "Apple Store", "", false, false, false, true, nlohmann::ordered_json());
  }
  if (!tavi::NetworksServer::sharedInstance().drain(30)) {
    TAVI_LOG(Warning, "crash_child", "the stored batch was still being written after 30 s");
  }

  if (mode == "start") return 0;
  if (mode == "segv" || mode == "uninstalled" || mode == "chained") segmentationFault();
  if (mode == "fpe") ::raise(SIGFPE);
  if (mode == "abort") ::abort();
  if (mode == "exception") throw std::runtime_error("the order book is empty");
  if (mode == "eleventh") {
    tavi::UncaughtExceptionHandler::setSignalCountForTesting(tavi::kMaxReportedSignals);
    ::raise(SIGSEGV);
    return 3;
  }
  return 4;
}
