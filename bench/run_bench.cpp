// The client as a person meets it, measured: run by bench/run_bench.sh through scripts/run (in tavi's
// place, against the local servers), it launches the application exactly as tavi does, in a window
// or headless, and drives it through a tour while it measures:
//  - launch to the settled sign-in screen (from the process's start; the launch screen hands over
//    after its fixed 2 s),
//  - CPU seconds per idle minute on the settled sign-in screen,
//  - sign-in (the tap) to the tab frame,
//  - the five tabs, then every area's screens opened from their tabs, each with the pages a person
//    goes on to from it, and left again (trade and the brokerage sign-in; the group chat with its
//    picture opened, the group's settings, two friends' chats, the inquiry waiting in one, a friend's
//    trade dynamics; adding friends and every way of matching; each of the six screens of the chat
//    tab's "+" panel, tapped on the panel; an inquiry about a stock sent to a friend and paid; the
//    discover tab's banner page, a news channel with an article, the daily income ranking), a second
//    sign-in (signing out from the settings and in as another demo user), then three stock details
//    opened from the market tab,
//  - CPU seconds per idle minute on the live stock detail left open,
//  - the peak resident set (VmHWM) and the threads after the tour, with the five largest holders of
//    memory at the end (the allocator's blocks in use and kept free, the caches of pictures and
//    drawing, the mapped libraries and fonts).
//
//   run_bench [--headless] [--idle SECONDS] [--stock CODE:TYPE]... [--maps]
//
// With --maps it also lists where the resident memory lies at the end (by mapped file, the heap and
// anonymous memory), which is where to start looking when the peak grows.
//
// The tour's steps are timers on the main run loop, so the host's own loop (the window's included)
// runs the application meanwhile; during an idle minute the tour schedules nothing at all.

#include <malloc.h>
#include <sys/resource.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "account/zu_login_view_controller.h"
#include "shell/app_delegate.h"
#include "shell/zu_main_view_controller.h"
#include "app/zu_screen_routes.h"
#include "platform/foundation/run_loop.h"
#include "platform/host/host.h"
#include "platform/net/http_types.h"
#include "platform/ui/button.h"
#include "platform/ui/collection_view.h"
#include "platform/ui/image_view.h"
#include "platform/ui/navigation_controller.h"
#include "platform/ui/table_view.h"
#include "platform/ui/ui_testing.h"
#include "platform/ui/window.h"
#include "quotekit/model/stock.h"
#include "chat/kit/zc_message_cells.h"
#include "chat/screens/chat_routes.h"
#include "chat/screens/zu_app_message_cells.h"
#include "chat/screens/zu_conversation_view_controller.h"
#include "discover/zu_banner_view.h"
#include "discover/discover_routes.h"
#include "friends/friends_routes.h"
#include "match/match_routes.h"
#include "stock/stock_routes.h"
#include "trade/trade_routes.h"

namespace {

// How far ahead timed work may lie for the screen to count as settled (a periodic refresh a few
// seconds away does not count; a hand-over or an animation does).
constexpr double kSettleHorizon = 1.0;
// How often the tour looks whether a step is done, outside the idle minutes.
constexpr double kPollInterval = 0.02;

double bootSeconds() {
  timespec now{};
  clock_gettime(CLOCK_BOOTTIME, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

// The process's start, on the boot clock (the 22nd field of /proc/self/stat, in clock ticks).
double processStart() {
  std::ifstream stat("/proc/self/stat");
  std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
  std::istringstream fields(text.substr(text.rfind(')') + 2));
  std::string field;
  for (int i = 3; i <= 22 && fields >> field; ++i) {
  }
  return std::strtod(field.c_str(), nullptr) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

double cpuSeconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6; };
  return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

// A "Key:  value kB" line of /proc/self/status, as its number.
long statusValue(const std::string& key) {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind(key + ":", 0) == 0) return std::strtol(line.c_str() + key.size() + 1, nullptr, 10);
  }
  return -1;
}

// The resident kilobytes of the process by what is mapped: a file's name, "[heap]", or "[anonymous]"
// for nameless mappings (the allocator's large blocks, thread stacks), largest first.
std::vector<std::pair<long, std::string>> residentByMapping() {
  std::ifstream smaps("/proc/self/smaps");
  std::map<std::string, long> sizes;
  std::string line;
  std::string current = "[anonymous]";
  while (std::getline(smaps, line)) {
    if (line.empty()) continue;
    if (std::isxdigit(static_cast<unsigned char>(line[0])) && line.find('-') < line.find(' ')) {
      // "start-end perms offset dev inode   name": the name is the sixth field, when there is one.
      std::istringstream fields(line);
      std::string skip, name;
      for (int i = 0; i < 5; ++i) fields >> skip;
      std::getline(fields >> std::ws, name);
      current = name.empty() ? "[anonymous]" : name;
    } else if (line.rfind("Rss:", 0) == 0) {
      sizes[current] += std::strtol(line.c_str() + 4, nullptr, 10);
    }
  }
  std::vector<std::pair<long, std::string>> sorted;
  for (const auto& [name, kilobytes] : sizes) sorted.emplace_back(kilobytes, name);
  std::sort(sorted.rbegin(), sorted.rend());
  return sorted;
}

// The largest holders of resident memory, in kilobytes: the allocator's view (the blocks in use, the
// freed blocks it keeps, its large blocks of their own) and, for what it does not hold, the mapped
// files by name and the rest of the anonymous memory (thread stacks, pixel buffers of the display).
std::vector<std::pair<long, std::string>> largestHolders() {
  const struct mallinfo2 heap = mallinfo2();
  const long inUse = static_cast<long>(heap.uordblks / 1024);
  const long keptFree = static_cast<long>(heap.fordblks / 1024);
  const long large = static_cast<long>(heap.hblkhd / 1024);
  std::vector<std::pair<long, std::string>> holders = {
      {inUse, "allocator: blocks in use"},
      {keptFree, "allocator: freed blocks it keeps (resident or not)"},
      {large, "allocator: large blocks of their own"},
  };
  long anonymous = 0;
  for (const auto& [kilobytes, name] : residentByMapping()) {
    if (name == "[heap]" || name == "[anonymous]") {
      anonymous += kilobytes;
    } else {
      holders.emplace_back(kilobytes, "mapped " + name);
    }
  }
  // The allocator's blocks lie in the heap and in anonymous mappings; freed ones need not be resident.
  const long other = anonymous - inUse - large;
  if (other > 0) holders.emplace_back(other, "anonymous memory besides the allocator's blocks in use");
  std::sort(holders.rbegin(), holders.rend());
  return holders;
}

std::shared_ptr<UIViewController> topScreen() {
  auto window = UIApplication::sharedApplication().keyWindow();
  auto root = window ? window->rootViewController() : nullptr;
  if (auto navigation = std::dynamic_pointer_cast<UINavigationController>(root)) return navigation->topViewController();
  return root;
}

std::shared_ptr<ZUMainViewController> tabScreen() {
  auto window = UIApplication::sharedApplication().keyWindow();
  return std::dynamic_pointer_cast<ZUMainViewController>(window ? window->rootViewController() : nullptr);
}

bool settled() { return tavi::applicationIsSettled(kSettleHorizon); }

class Tour {
 public:
  Tour(double idleSeconds, std::vector<std::shared_ptr<VTStock>> stocks, bool maps)
      : idleSeconds_(idleSeconds), stocks_(std::move(stocks)), maps_(maps), start_(processStart()) {}

  bool gaveUp() const { return gaveUp_; }

  void begin() {
    waitFor("the sign-in screen", 60, [] { return std::dynamic_pointer_cast<ZULoginViewController>(topScreen()) != nullptr; },
            [this] {
              handOver_ = sinceStart();
              waitFor("the settled sign-in screen", 30, [] { return settled(); }, [this] {
                signInSettled_ = sinceStart();
                idle(&idleSignIn_, [this] {
                  signIn("13800138000", [this](double seconds) {
                    tabFrame_ = seconds;
                    visitTab(0);
                  });
                });
              });
            });
  }

 private:
  double sinceStart() const { return bootSeconds() - start_; }

  // Runs `next` once `done` holds (looked at every kPollInterval); gives up the tour after `timeout`.
  void waitFor(std::string what, double timeout, std::function<bool()> done, std::function<void()> next) {
    const double deadline = bootSeconds() + timeout;
    auto check = std::make_shared<std::function<void()>>();
    *check = [this, what, timeout, deadline, done, next, weak = std::weak_ptr<std::function<void()>>(check)] {
      auto self = weak.lock();
      if (done()) {
        pending_.reset();
        next();
      } else if (bootSeconds() > deadline) {
        giveUp("waited " + std::to_string(static_cast<int>(timeout)) + " s for " + what);
      } else if (self) {
        tavi::RunLoop::main().scheduleAfter(kPollInterval, *self);
      }
    };
    pending_ = check;
    tavi::RunLoop::main().scheduleAfter(kPollInterval, *check);
  }

  // Waits for the screen to settle, at most `timeout`, then runs `next` either way.
  void settle(double timeout, std::function<void()> next) {
    const double deadline = bootSeconds() + timeout;
    waitFor("a settled screen", timeout + 1, [deadline] { return settled() || bootSeconds() > deadline; }, std::move(next));
  }

  struct Idle {
    double cpu = 0;
    uint64_t work = 0;
  };
  // Measures CPU and main-loop work over the idle time, scheduling nothing meanwhile.
  void idle(Idle* result, std::function<void()> next) {
    const double cpu = cpuSeconds();
    const uint64_t work = tavi::RunLoop::main().workDoneCount();
    tavi::RunLoop::main().scheduleAfter(idleSeconds_, [=, this] {
      result->cpu = cpuSeconds() - cpu;
      // The tour's own timer is the one task that ends the idle time.
      result->work = tavi::RunLoop::main().workDoneCount() - work - 1;
      next();
    });
  }

  // Types the user's number and the demo password into the sign-in screen and taps 登录; `next` runs
  // once the tab frame shows, given the seconds from the tap.
  void signIn(const char* mobile, std::function<void(double)> next) {
    step_ = std::string("signing in as ") + mobile;
    auto login = std::dynamic_pointer_cast<ZULoginViewController>(topScreen());
    if (!login) return giveUp("no sign-in screen");
    login->phoneNumber.lock()->setText("");
    login->passwordNumber.lock()->setText("");
    if (!tavi::typeText(login->phoneNumber.lock(), mobile) || !tavi::typeText(login->passwordNumber.lock(), "123456")) {
      return giveUp("the sign-in screen refused the input");
    }
    const double tapped = sinceStart();
    tavi::tapButton(login->loginButton.lock());
    waitFor("the tab frame", 60, [] { return tabScreen() != nullptr; }, [this, tapped, next] { next(sinceStart() - tapped); });
  }

  void visitTab(long index) {
    if (index > 4) return visitArea(0);
    step_ = "tab " + std::to_string(index + 1) + " of 5";
    tabScreen()->changeSelectedIndex(index);
    settle(5, [this, index] { visitTab(index + 1); });
  }

  // What a person does on the shown screen to go one page further (a tap on a picture, a banner, a
  // row, a bar button), on the tab's navigation; false when what is tapped is not there.
  using Further = std::function<bool(UINavigationController&)>;

  // A screen of an area, opened from its tab's navigation as the area's rows and buttons do, and the
  // pages a person goes on to from it.
  struct Area {
    const char* what;
    long tab;
    // Null: the tab's own first screen.
    std::function<std::shared_ptr<UIViewController>()> make;
    std::vector<Further> further = {};
  };

  static std::shared_ptr<UIViewController> named(const char* className) {
    return ZUScreenWithClass<UIViewController>(className);
  }
  static std::shared_ptr<UIViewController> conversation(unsigned type, const char* target) {
    return ZUScreenWithClass<ZUConversationScreen>(kZUConversationClass, [&](ZUConversationScreen& screen) {
      screen.setConversationType(type);
      screen.setTargetId(target);
    });
  }
  // A tap through the window at the centre of the first view of type T on the top screen (or of the
  // part of it `part` names).
  template <class T>
  static Further tapFirst(std::function<std::shared_ptr<UIView>(T&)> part = {}) {
    return [part](UINavigationController& navigation) {
      auto top = navigation.topViewController();
      auto found = top ? tavi::findView<T>(top->view()) : nullptr;
      if (!found) return false;
      // The hit may land on the view's container, which handles the tap.
      (void)tavi::tapView(part ? part(*found) : found);
      return true;
    };
  }
  // A tap on a text of the top screen, or else of the window (a panel laid over the window, such as the chat
  // tab's "+" panel, is no screen's). The hit may land on the control around the text, which handles it.
  static Further tapText(const char* text) {
    return [text](UINavigationController& navigation) {
      auto top = navigation.topViewController();
      auto found = top ? tavi::findViewWithText(top->view(), text) : nullptr;
      if (auto window = UIApplication::sharedApplication().keyWindow(); !found && window) {
        found = tavi::findViewWithText(window, text);
      }
      if (!found) return false;
      (void)tavi::tapView(found);
      return true;
    };
  }
  // A person's tap on a row of the top screen's first table.
  static Further tapRow(long section, long row) {
    return [section, row](UINavigationController& navigation) {
      auto top = navigation.topViewController();
      auto table = top ? tavi::findView<UITableView>(top->view()) : nullptr;
      if (!table || section >= table->numberOfSections() || row >= table->numberOfRowsInSection(section)) return false;
      return table->selectRowByUser(NSIndexPath::indexPathForRow(row, section));
    };
  }
  // A tap through the window on the navigation bar's right-most button: the chat tab's "+".
  static Further tapFarRightBarButton() {
    return [](UINavigationController& navigation) {
      auto bar = navigation.navigationBar();
      std::shared_ptr<UIButton> farRight;
      CGFloat farRightX = -1;
      for (const auto& button : bar ? tavi::findViews<UIButton>(bar) : std::vector<std::shared_ptr<UIButton>>{}) {
        if (!tavi::isVisibleOnScreen(*button)) continue;
        const CGFloat x = button->convertRectToView(button->bounds(), nullptr).origin.x;
        if (x > farRightX) farRight = button, farRightX = x;
      }
      return farRight && tavi::tapView(farRight);
    };
  }
  // Holds once an inquiry was sent: the screen goes back by itself when the server takes it.
  static Further inquirySent() {
    return [](UINavigationController& navigation) {
      return std::dynamic_pointer_cast<ZUInquireScreen>(navigation.topViewController()) == nullptr;
    };
  }
  // The screen presented over the window's tabs, the top one of a chain (an alert over a sheet).
  static std::shared_ptr<UIViewController> presentedScreen() {
    auto tabs = tabScreen();
    std::shared_ptr<UIViewController> top;
    for (auto next = tabs ? tabs->presentedViewController() : nullptr; next; next = next->presentedViewController()) {
      top = next;
    }
    return top;
  }
  // A tap on a text of what is presented over the window (an alert's button), else of the top screen.
  static Further tapPresentedText(const char* text) {
    return [text](UINavigationController& navigation) {
      auto presented = presentedScreen();
      auto top = presented ? presented : navigation.topViewController();
      auto found = top ? tavi::findViewWithText(top->view(), text) : nullptr;
      if (!found) return false;
      (void)tavi::tapView(found);
      return true;
    };
  }
  static Further back() {
    return [](UINavigationController& navigation) { return navigation.popViewControllerAnimated(true) != nullptr; };
  }
  // The top-right button of a conversation: the friend's or the group's settings.
  static Further conversationSettings() {
    return [](UINavigationController& navigation) {
      auto screen = std::dynamic_pointer_cast<ZUConversationViewController>(navigation.topViewController());
      if (!screen) return false;
      screen->friendSettingController();
      return true;
    };
  }

  std::vector<Area> areas() const {
    auto firstStock = stocks_.front();
    return {
        {"trade", 3,
         [firstStock] {
           return ZUScreenWithClass<ZUTradeProcessScreen>(kZUTradeProcessClass, [&](ZUTradeProcessScreen& screen) {
             screen.setSelectedTabIndex(0);
             screen.setQuoteStock(firstStock);
           });
         }},
        // What 沪深A股 of A股实盘 opens: the brokers, and 登录 beside one.
        {"the brokerage sign-in", 3, [] { return named("ZUBrokerageManageViewController"); }, {tapText("登录")}},
        // The demo user's group, where a member's picture of the day's chart waits: the picture opened
        // full size, then the group's settings.
        {"group chat", 1, [] { return conversation(3, "301"); },
         {tapFirst<ZCImageMessageCell>([](ZCImageMessageCell& cell) { return cell.pictureView; }), back(),
          conversationSettings()}},
        {"a friend's chat", 1, [] { return conversation(1, "10087"); }, {conversationSettings()}},
        {"another friend's chat", 1, [] { return conversation(1, "10088"); }},
        // 老周's inquiry waits to be answered: its panel opens over the conversation.
        {"an inquiry to answer", 1, [] { return conversation(1, "10089"); }, {tapFirst<ZUInquireMessageCell>([](ZUInquireMessageCell& cell) { return cell.checkButton; })}},
        {"a friend's trade dynamics", 1,
         [] {
           return ZUScreenWithClass<ZUTradeDymaicScreen>(kZUTradeDymaicClass,
                                                         [](ZUTradeDymaicScreen& screen) { screen.setUserId(10087); });
         }},
        {"adding friends", 1, [] { return named(kZUAddNewFriendClass); }},
        {"matching", 1, [] { return named(kZUMatchClass); }},
        {"match words", 1, [] { return named(kZUMatchWordClass); }},
        {"a match word on a card", 1, [] { return named(kZUMatchCodeClass); }},
        {"the user's own match word", 1, [] { return named(kZUMyMatchWordE3Class); }},
        {"same stocks", 1, [] { return named(kZUMatchStockClass); }},
        {"same stocks on cards", 1, [] { return named(kZUMatchSameStockClass); }},
        {"the nearby map", 1, [] { return named(kZULocationClass); }},
        {"the nearby list", 1, [] { return named(kZULocationItemClass); }},
        {"the nearby cards", 1, [] { return named("ZUNearbyPeopleViewController"); }},
        {"recommendations by place", 1, [] { return named(kZUMatchLocationClass); }},
        {"received requests", 1, [] { return named(kZUReceivedNewMatchClass); }},
        {"received requests on cards", 1, [] { return named(kZUReceivedMatchClass); }},
        {"the me tab's match word", 4, [] { return named("ZUMyMatchWordViewController"); }},
        // The chat tab's "+" panel, each of its six items tapped as a person does.
        {"the + panel's new group", 1, nullptr, {tapFarRightBarButton(), tapText("发起群聊")}},
        {"the + panel's scanner", 1, nullptr, {tapFarRightBarButton(), tapText("扫一扫")}},
        {"the + panel's match word", 1, nullptr, {tapFarRightBarButton(), tapText("塔维口令")}},
        {"the + panel's same stocks", 1, nullptr, {tapFarRightBarButton(), tapText("相同股票")}},
        {"the + panel's nearby people", 1, nullptr, {tapFarRightBarButton(), tapText("附近的人")}},
        {"the + panel's phone contacts", 1, nullptr, {tapFarRightBarButton(), tapText("手机联系人")}},
        // Asking a friend about a stock: "+" opens the friend picker, 股友 is chosen and confirmed, then 发送打听,
        // and the points are paid at the alert's 确定.
        {"sending an inquiry", 0,
         [] {
           return ZUScreenWithClass<ZUInquireScreen>(kZUInquireClass, [](ZUInquireScreen& screen) {
             screen.setStockCode("600519");
             screen.setStockName("贵州茅台");
             screen.setStockType("XSHG.ESA");
           });
         },
         {tapFirst<UICollectionViewCell>(), tapPresentedText("股友"), tapPresentedText("确定"), tapText("发送打听"),
          tapPresentedText("确定"), inquirySent()}},
        // The discover tab's banner page, then the first news row's channel and its first article.
        {"the discover pages", 0, nullptr, {tapFirst<ZUBannerView>(), back(), tapRow(4, 0), tapRow(0, 0)}},
        {"the discover ranking", 0, [] { return named(kZUDayIncomeRankClass); }},
    };
  }

  // Opens each area's screen, goes on to its further pages, lets each one's answers land, and goes
  // back to the tab's first screen.
  void visitArea(size_t index) {
    const auto all = areas();
    if (index >= all.size()) return signInAgain();
    const Area& area = all[index];
    step_ = "area " + std::to_string(index + 1) + " of " + std::to_string(all.size()) + " (" + area.what + ")";
    auto tabs = tabScreen();
    tabs->changeSelectedIndex(area.tab);
    auto navigation = std::dynamic_pointer_cast<UINavigationController>(tabs->selectedViewController());
    auto screen = area.make ? area.make() : navigation ? navigation->topViewController() : nullptr;
    if (!navigation || !screen) return giveUp("no screen to open");
    if (area.make) {
      screen->setHidesBottomBarWhenPushed(true);
      navigation->pushViewController(screen, true);
    }
    afterAnswers(area.what, [=, this] { goFurther(index, navigation, screen, 0); });
  }

  void goFurther(size_t index, std::shared_ptr<UINavigationController> navigation, std::shared_ptr<UIViewController> screen,
                 size_t step) {
    const auto all = areas();
    const Area& area = all[index];
    if (step < area.further.size()) {
      step_ = "area " + std::to_string(index + 1) + " of " + std::to_string(all.size()) + " (" + area.what +
              "), page " + std::to_string(step + 1) + " of " + std::to_string(area.further.size()) + " further";
      if (!area.further[step](*navigation)) return giveUp("nothing to tap, or the page did not come");
      return afterAnswers(area.what, [=, this] { goFurther(index, navigation, screen, step + 1); });
    }
    for (const auto& shown : navigation->viewControllers()) {
      if (shown != navigation->viewControllers().front()) left_.emplace_back(area.what, shown);
    }
    if (auto presented = presentedScreen()) {
      left_.emplace_back(area.what, presented);
      if (auto tabs = tabScreen()) tabs->dismissViewControllerAnimated(false);
    }
    (void)navigation->popToRootViewControllerAnimated(true);  // the screens popped are kept in left_ only weakly
    settle(5, [this, index] { visitArea(index + 1); });
  }

  // Runs `next` once a page just shown had time for its answers and settled.
  void afterAnswers(const char* what, std::function<void()> next) {
    const double shown = bootSeconds();
    waitFor(what, 10, [shown] { return bootSeconds() - shown > 2 && settled(); }, std::move(next));
  }

  // Signs out from the me tab's settings (退出登录) and in again as another demo user.
  void signInAgain() {
    step_ = "signing out";
    auto tabs = tabScreen();
    tabs->changeSelectedIndex(4);
    auto navigation = std::dynamic_pointer_cast<UINavigationController>(tabs->selectedViewController());
    auto settings = named("ZUSettingViewController");
    if (!navigation || !settings) return giveUp("no settings screen");
    settings->setHidesBottomBarWhenPushed(true);
    navigation->pushViewController(settings, true);
    afterAnswers("the settings", [this, settings] {
      if (!tavi::tapView(tavi::findViewWithText(settings->view(), "退出登录"))) return giveUp("no sign-out button");
      left_.emplace_back("the tab frame of the first sign-in", tabScreen());
      waitFor("the sign-in screen", 30, [] { return std::dynamic_pointer_cast<ZULoginViewController>(topScreen()) != nullptr; },
              [this] {
                settle(5, [this] { signIn("13800138001", [this](double) { settle(5, [this] { openStock(0); }); }); });
              });
    });
  }

  // Opens each stock's detail from the market tab as its rows do; the last one stays open.
  void openStock(size_t index) {
    step_ = "stock detail " + std::to_string(index + 1) + " of " + std::to_string(stocks_.size());
    auto tabs = tabScreen();
    tabs->changeSelectedIndex(2);
    auto navigation = std::dynamic_pointer_cast<UINavigationController>(tabs->selectedViewController());
    auto detail = ZUScreenWithClass<ZUStockDetailScreen>(kZUStockDetailClass, [&](ZUStockDetailScreen& screen) {
      screen.setStock(stocks_[index]);
      screen.setIsFromSearch(false);
    });
    if (!navigation || !detail) return giveUp("no stock detail screen");
    detail->setHidesBottomBarWhenPushed(true);
    navigation->pushViewController(detail, true);
    // The detail's answers come from the quote server: give them time to land before moving on.
    afterAnswers("the stock detail", [=, this] {
      if (index + 1 < stocks_.size()) {
        navigation->popViewControllerAnimated(true);
        left_.emplace_back("a stock detail", detail);
        settle(5, [this, index] { openStock(index + 1); });
      } else {
        step_ = "idle on the stock detail";
        idle(&idleStock_, [this] { finish(); });
      }
    });
  }

  // A tour that did not reach its end measured less than the tour: it prints where it stopped and no figures,
  // and the program fails.
  void giveUp(const std::string& why) {
    pending_.reset();
    gaveUp_ = true;
    std::printf("bench: the tour gave up at %s: %s; no figures\n", step_.c_str(), why.c_str());
    std::fflush(stdout);
    tavi::quitApplication();
  }

  void finish() {
    const double perMinute = 60 / idleSeconds_;
    std::printf("bench: launch to settled sign-in   %.2f s (the hand-over at %.2f s, settled %.2f s after it)\n",
                signInSettled_, handOver_, signInSettled_ - handOver_);
    std::printf("bench: sign-in to the tab frame    %.2f s\n", tabFrame_);
    std::printf("bench: idle on the sign-in screen  %.3f s CPU per minute (%.0f s measured, %llu main-loop tasks)\n",
                idleSignIn_.cpu * perMinute, idleSeconds_, static_cast<unsigned long long>(idleSignIn_.work));
    std::printf("bench: idle on a live stock detail %.3f s CPU per minute (%.0f s measured, %llu main-loop tasks)\n",
                idleStock_.cpu * perMinute, idleSeconds_, static_cast<unsigned long long>(idleStock_.work));
    std::printf("bench: peak RSS after the tour     %.1f MB (VmHWM; %.1f MB now), %ld threads\n",
                static_cast<double>(statusValue("VmHWM")) / 1024, static_cast<double>(statusValue("VmRSS")) / 1024,
                statusValue("Threads"));
    std::string kept;
    for (const auto& [what, screen] : left_) {
      if (!screen.expired()) kept += (kept.empty() ? "" : ", ") + what;
    }
    std::printf("bench: screens left and still held %s\n", kept.empty() ? "none" : kept.c_str());
    const auto holders = largestHolders();
    for (size_t i = 0; i < holders.size() && i < 5; ++i) {
      std::printf("bench:   holder %7.1f MB %s\n", static_cast<double>(holders[i].first) / 1024, holders[i].second.c_str());
    }
    if (maps_) {
      const auto mappings = residentByMapping();
      for (size_t i = 0; i < mappings.size() && i < 12; ++i) {
        std::printf("bench:   %7.1f MB %s\n", static_cast<double>(mappings[i].first) / 1024, mappings[i].second.c_str());
      }
    }
    std::fflush(stdout);
    tavi::quitApplication();
  }

  double idleSeconds_;
  std::vector<std::shared_ptr<VTStock>> stocks_;
  // Where the tour is, for a tour that gives up to say.
  std::string step_ = "the launch";
  bool gaveUp_ = false;
  // The screens the tour left, to tell whether leaving a screen released it.
  std::vector<std::pair<std::string, std::weak_ptr<UIViewController>>> left_;
  bool maps_;
  double start_;
  std::shared_ptr<std::function<void()>> pending_;
  double handOver_ = 0;
  double signInSettled_ = 0;
  double tabFrame_ = 0;
  Idle idleSignIn_;
  Idle idleStock_;
};

std::shared_ptr<VTStock> stock(const std::string& code, const std::string& codeType) {
  auto s = std::make_shared<VTStock>();
  s->stockCode = code;
  s->setCodeType(codeType);
  return s;
}

}  // namespace

int main(int argc, char** argv) {
  tavi::HostOptions options;
  double idleSeconds = 60;
  bool maps = false;
  std::vector<std::shared_ptr<VTStock>> stocks;
  for (int i = 1; i < argc; ++i) {
    const std::string argument = argv[i];
    if (argument == "--headless") {
      options.headless = true;
    } else if (argument == "--maps") {
      maps = true;
    } else if (argument == "--idle" && i + 1 < argc) {
      idleSeconds = std::strtod(argv[++i], nullptr);
    } else if (argument == "--stock" && i + 1 < argc) {
      const std::string value = argv[++i];
      const size_t colon = value.find(':');
      if (colon == std::string::npos) return 2;
      stocks.push_back(stock(value.substr(0, colon), value.substr(colon + 1)));
    } else {
      std::fprintf(stderr, "usage: run_bench [--headless] [--idle SECONDS] [--stock CODE:TYPE]... [--maps]\n");
      return 2;
    }
  }
  if (!(idleSeconds > 0)) return 2;
  if (stocks.empty()) {
    stocks = {stock("600519", "XSHG.ESA"), stock("000001", "XSHE.ESA"), stock("00700", "XHKG-M.ES")};
  }
  if (const char* bundle = std::getenv("TAVI_CA_BUNDLE")) tavi::setDefaultCABundle(bundle);
  registerApplicationClasses();
  Tour tour(idleSeconds, std::move(stocks), maps);
  options.driver = [&tour] { tour.begin(); };
  const int status = tavi::runApplication("AppDelegate", options);
  return tour.gaveUp() ? 1 : status;
}
