#include "platform/host/host.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <iterator>

#include <nlohmann/json.hpp>

#include "platform/foundation/bundle.h"
#include "platform/foundation/class_registry.h"
#include "platform/foundation/clock.h"
#include "platform/foundation/files.h"
#include "platform/foundation/log.h"
#include "platform/foundation/notification_center.h"
#include "platform/foundation/run_loop.h"
#include "platform/graphics/graphics_backend.h"
#include "platform/graphics/view_renderer.h"
#include "platform/host/host_internal.h"
#include "platform/ui/responder.h"
#include "platform/ui/text_input.h"
#include "platform/ui/view.h"
#include "platform/ui/window.h"

namespace tavi {

namespace {

// Timed work further away than this (a poll every few seconds, a HUD's upper bound) does not keep
// the screen from counting as settled; a launch screen's 2-s hand-over does.
constexpr double kSettleHorizon = 2.5;
// The screen must stay quiet this long (real seconds) before it is shot, so answers from the local
// servers, which arrive from other threads, have landed.
constexpr double kQuietPeriod = 0.3;

bool quitAsked = false;
bool windowShown = false;

void complain(const std::string& text) { TAVI_LOG(Error, "host", text); }

std::shared_ptr<UIWindow> screenWindow(UIApplicationDelegate& delegate) {
  if (auto window = delegate.window()) return window;
  return UIApplication::sharedApplication().keyWindow();
}

int shootWhenSettled(const std::shared_ptr<UIWindow>& window, const HostOptions& options) {
  const double deadline = Clock::current().monotonic() + options.settleTimeout;
  double quietSince = -1;
  for (;;) {
    RunLoop::main().runFor(0.05);
    const double now = Clock::current().monotonic();
    if (applicationIsSettled(kSettleHorizon)) {
      if (quietSince < 0) quietSince = now;
      if (now - quietSince >= kQuietPeriod) break;
    } else {
      quietSince = -1;
    }
    if (now > deadline) {
      complain("the screen did not settle within " + std::to_string(options.settleTimeout) + " s");
      return 3;
    }
  }
  if (options.shotPath.empty()) return 0;
  if (!window) {
    complain("the application shows no window");
    return 3;
  }
  // The caret shown, wherever its blink is: the shot says where typing goes, the same each run.
  const ScopedSteadyCaret steady;
  if (!UIViewRenderer::writePNG(*window, options.shotPath, 2)) {
    complain("cannot write " + options.shotPath);
    return 3;
  }
  return 0;
}

// The headless loop of a driven application: until it quits, sleeping between work (stepping a
// manual clock as a test's loop would).
void runUntilQuit() {
  auto& loop = RunLoop::main();
  while (!quitAsked) {
    if (Clock::current().isManual()) {
      loop.runFor(0.05);
    } else {
      // Everything that can wake the loop does (posts, timers, sources, quitApplication).
      loop.runOnce(60.0);
    }
  }
}

}  // namespace

namespace host_detail {
bool quitRequested() { return quitAsked; }

namespace {
constexpr int kQuitSignals[] = {SIGINT, SIGTERM};
volatile sig_atomic_t quitSignalFd = -1;
struct sigaction signalActionsBefore[2];
bool signalHandled[2] = {false, false};

void onQuitSignal(int) {
  const int saved = errno;
  const char byte = 1;
  if (quitSignalFd >= 0) (void)!::write(quitSignalFd, &byte, 1);
  errno = saved;
}
}  // namespace

QuitOnSignals::QuitOnSignals() {
  if (::pipe2(pipe_, O_CLOEXEC | O_NONBLOCK) != 0) return;
  const int readEnd = pipe_[0];
  source_ = RunLoop::main().addSource(readEnd, kIOReadable, [readEnd](IOEvents) {
    char bytes[16];
    while (::read(readEnd, bytes, sizeof bytes) > 0) {
    }
    quitApplication();
  });
  quitSignalFd = pipe_[1];
  for (size_t i = 0; i < std::size(kQuitSignals); ++i) {
    struct sigaction current {};
    ::sigaction(kQuitSignals[i], nullptr, &current);
    if (current.sa_handler == SIG_IGN) continue;
    struct sigaction action {};
    action.sa_handler = onQuitSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    signalHandled[i] = ::sigaction(kQuitSignals[i], &action, &signalActionsBefore[i]) == 0;
  }
}

QuitOnSignals::~QuitOnSignals() {
  for (size_t i = 0; i < std::size(kQuitSignals); ++i) {
    if (signalHandled[i]) ::sigaction(kQuitSignals[i], &signalActionsBefore[i], nullptr);
    signalHandled[i] = false;
  }
  quitSignalFd = -1;
  if (source_ != 0) RunLoop::main().removeSource(source_);
  for (int fd : pipe_) {
    if (fd >= 0) ::close(fd);
  }
}
}  // namespace host_detail

void quitApplication() {
  quitAsked = true;
  // Wakes a loop asleep until work comes.
  RunLoop::main().post([] {});
}

std::optional<HostOptions> parseHostArguments(const std::vector<std::string>& arguments, std::string* error) {
  HostOptions options;
  for (size_t i = 0; i < arguments.size(); ++i) {
    const std::string& argument = arguments[i];
    const bool hasValue = i + 1 < arguments.size();
    if (argument == "--headless") {
      options.headless = true;
    } else if (argument == "--shot" && hasValue) {
      options.shotPath = arguments[++i];
      options.headless = true;
    } else if (argument == "--settle-timeout" && hasValue) {
      char* end = nullptr;
      options.settleTimeout = std::strtod(arguments[++i].c_str(), &end);
      if (*end != '\0' || !(options.settleTimeout > 0)) {
        if (error) *error = "--settle-timeout takes a number of seconds above 0";
        return std::nullopt;
      }
    } else {
      if (error) *error = "unknown argument " + argument + " (usage: [--headless] [--shot PATH] [--settle-timeout S])";
      return std::nullopt;
    }
  }
  return options;
}

std::optional<CGSize> parseScreenSize(std::string_view value, std::string* error) {
  const auto side = [](std::string_view digits) -> std::optional<int> {
    if (digits.empty() || digits.size() > 4) return std::nullopt;
    int points = 0;
    for (const char c : digits) {
      if (c < '0' || c > '9') return std::nullopt;
      points = points * 10 + (c - '0');
    }
    if (points < kMinScreenSide || points > kMaxScreenSide) return std::nullopt;
    return points;
  };
  const size_t by = value.find('x');
  std::optional<int> width, height;
  if (by != std::string_view::npos) {
    width = side(value.substr(0, by));
    height = side(value.substr(by + 1));
  }
  if (!width || !height) {
    if (error) {
      *error = "TAVI_SCREEN \"" + std::string(value) + "\" is not a screen size: WIDTHxHEIGHT in points, each from " +
               std::to_string(kMinScreenSide) + " to " + std::to_string(kMaxScreenSide) + " (e.g. 320x568)";
    }
    return std::nullopt;
  }
  return CGSizeMake(*width, *height);
}

bool applicationHasWindow() { return windowShown; }

ScopedApplicationWindowForTesting::ScopedApplicationWindowForTesting(bool shown) : previous_(windowShown) {
  windowShown = shown;
}

ScopedApplicationWindowForTesting::~ScopedApplicationWindowForTesting() { windowShown = previous_; }

bool applicationIsSettled(double horizon) {
  auto& loop = RunLoop::main();
  if (loop.postedCount() > 0 || UIView::anyAnimationRunning()) return false;
  // A caret blinks for as long as its input is edited: no change a screen waits for.
  const auto next = loop.nextTimedTaskTime(TextCaret::pendingBlink());
  return !next || *next - Clock::current().monotonic() > horizon;
}

int runApplication(const std::string& delegateClassName, const HostOptions& options) {
  if (const char* setting = std::getenv("TAVI_SCREEN"); setting && *setting) {
    std::string error;
    const auto size = parseScreenSize(setting, &error);
    if (!size) {
      complain(error);
      return 2;
    }
    // Before anything is made: the launch's windows, the keyboard and the pictures take their sizes from it.
    UIScreen::mainScreen().setBounds({{0, 0}, *size});
  }
  const Bundle& bundle = Bundle::main();
  if (!isDirectory(bundle.resourcePath()) || bundle.infoDictionary().empty()) {
    complain("missing resources: no readable Info.plist in \"" + bundle.resourcePath() +
             "\" (TAVI_RESOURCES names the resources folder)");
    return 2;
  }
  tavi::registerToolkitClasses();
  CGGraphicsInstallBackend();
  auto delegate = std::dynamic_pointer_cast<UIApplicationDelegate>(ClassRegistry::shared().createObject(delegateClassName));
  if (!delegate) {
    complain("no application delegate registered as " + delegateClassName);
    return 2;
  }
  auto& application = UIApplication::sharedApplication();
  application.setDelegate(delegate);

  quitAsked = false;
  if (!delegate->didFinishLaunchingWithOptions(application, nlohmann::ordered_json::object())) return 0;
  delegate->applicationDidBecomeActive(application);
  if (options.driver) options.driver();

  // Opened after the launch, so the launch screen's hand-over time runs while the window comes up.
  std::unique_ptr<host_detail::Display> display;
  if (!options.headless) {
    display = host_detail::openDisplay();
    if (!display) complain("no display: running headless");
  }

  int status = 0;
  if (display) {
    // A driven application (the speed bench's tour) is a program's, even in a window.
    windowShown = !options.driver;
    const host_detail::QuitOnSignals quitOnSignals;
    display->run(screenWindow(*delegate));
    windowShown = false;
  } else if (options.driver) {
    const host_detail::QuitOnSignals quitOnSignals;
    runUntilQuit();
  } else {
    status = shootWhenSettled(screenWindow(*delegate), options);
  }
  delegate->applicationWillTerminate(application);
  // As the system does after the delegate: observers (the usage log kit) get their last word.
  NotificationCenter::defaultCenter().post("UIApplicationWillTerminateNotification", &application);
  // The window holds the application, which holds the delegate and so the window: let go of the
  // delegate here, while the application is alive, not in the exit handlers' destruction.
  application.setDelegate(nullptr);
  return status;
}

}  // namespace tavi
