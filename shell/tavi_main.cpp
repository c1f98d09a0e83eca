// tavi: the client on this machine. In a window when there is a display, else (or with --headless)
// headless, writing the settled screen to --shot PATH.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/host/host.h"
#include "platform/net/http_types.h"
#include "shell/app_delegate.h"

int main(int argc, char** argv) {
  std::string error;
  auto options = tavi::parseHostArguments(std::vector<std::string>(argv + 1, argv + argc), &error);
  if (!options) {
    std::fprintf(stderr, "tavi: %s\n", error.c_str());
    return 2;
  }
  // The local servers' authority, beside the system's (scripts/run makes the bundle).
  if (const char* bundle = std::getenv("TAVI_CA_BUNDLE")) tavi::setDefaultCABundle(bundle);
  registerApplicationClasses();
  return tavi::runApplication("AppDelegate", *options);
}
