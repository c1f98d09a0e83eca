// The client as a person's hands reach it, in one process against the local servers: the real
// launch, the sign-in typed and tapped through the window, then a walk over every tab and every
// screen a finger reaches from it (screen_walk_testing.h), at the screen size named by
// TAVI_TOUR_SCREEN ("320x568"; 375 x 667 without it). Only the window's ways in are used: touches at
// points (hit-testing and the gesture system), keys and typing through the host, the wheel.
//
// It fails on an enabled, shown control whose centre a touch does not reach; a tap whose action
// changes nothing a person sees (no push, no present, no redraw, no request); a text input that
// does not take typed text, Backspace and Return; content a scroll view cannot be scrolled to.
#include <gtest/gtest.h>

#include <cstdio>
#include <nlohmann/json.hpp>

#include "account/zu_login_view_controller.h"
#include "app/zu_view_controller_factory.h"
#include "platform/foundation/files.h"
#include "platform/graphics/graphics_backend.h"
#include "platform/host/host.h"
#include "platform/services/address_book.h"
#include "shell/app_delegate.h"
#include "shell/screen_walk_testing.h"
#include "shell/shell_test_support.h"
#include "shell/tour_servers_testing.h"
#include "shell/zu_main_view_controller.h"
#include "shell/zu_manager_initialize_tool.h"

namespace {

using screen_walk::Outcome;

CGSize tourScreen() {
  const char* named = std::getenv("TAVI_TOUR_SCREEN");
  int w = 0, h = 0;
  if (named && std::sscanf(named, "%dx%d", &w, &h) == 2 && w > 0 && h > 0) return CGSizeMake(w, h);
  return CGSizeMake(375, 667);
}

// What a screen check found, one line each, with the path that led there.
struct Findings {
  std::vector<std::string> lines;
  void add(const screen_walk::Visit& visit, const std::string& what) { lines.push_back(visit.path + ": " + what); }
};

// Every enabled, shown control on the window whose centre a touch does not reach.
void checkReach(const screen_walk::Visit& visit, Findings& found) {
  for (const auto& control : screen_walk::visibleControls(visit.window)) {
    if (screen_walk::touchReaches(visit.window, control)) continue;
    auto hit = visit.window->hitTest(screen_walk::centreOf(*control), nullptr);
    std::string lands = hit ? hit->debugDescription() : std::string("nothing");
    for (auto v = hit ? hit->superview() : nullptr; v && v != visit.window; v = v->superview()) lands += " in " + v->className();
    found.add(visit, "unreachable " + control->className() + " \"" + screen_walk::labelOf(control) + "\" (the touch lands on " +
                         lands + ")");
  }
}

// Each shown text input takes focus from a tap, typed text, Backspace and Return, through the host.
// What the person typed is taken away again, so the walk's next taps find the screen as it was.
void checkTyping(const screen_walk::Visit& visit, screen_walk::ScreenWalk& walk, Findings& found) {
  std::vector<std::shared_ptr<UIView>> inputs;
  for (const auto& front : screen_walk::frontViews(visit.window)) {
    for (const auto& field : tavi::findViews<UITextField>(front)) {
      if (field->isEnabled()) inputs.push_back(field);
    }
    for (const auto& view : tavi::findViews<UITextView>(front)) {
      if (view->isEditable()) inputs.push_back(view);
    }
  }
  auto textOf = [](const std::shared_ptr<UIView>& input) {
    if (auto field = std::dynamic_pointer_cast<UITextField>(input)) return field->text();
    return std::dynamic_pointer_cast<UITextView>(input)->text();
  };
  for (const auto& input : inputs) {
    const std::string name = input->className() + " \"" + screen_walk::labelOf(input) + "\"";
    // Only what a finger reaches now: an earlier input's Return may have closed the screen, shown an
    // alert or reloaded a list (the reach itself is checkReach's).
    if (!input->window() || !screen_walk::shownAndInteractive(*input) || !screen_walk::centreOnScreen(*input, *visit.window) ||
        !screen_walk::touchReaches(visit.window, input)) {
      continue;
    }
    walk.tap(screen_walk::centreOf(*input));
    tavi::runPendingTasks();
    if (UIResponder::currentFirstResponder() != input) {
      auto hit = visit.window->hitTest(screen_walk::centreOf(*input), nullptr);
      auto responder = UIResponder::currentFirstResponder();
      found.add(visit, name + " does not take focus from a tap (the touch lands on " + (hit ? hit->className() : "nothing") +
                           ", the first responder is " + (responder ? responder->className() : "none") + ")");
      continue;
    }
    const std::string before = textOf(input);
    (void)tavi::hostTypeText("7");  // judged by the text below
    const std::string typed = textOf(input);
    if (typed == before) {
      found.add(visit, name + " does not take typed text");
    } else {
      (void)tavi::hostPressKey(UIEditingKey::Backspace);  // the loop checks the field  // judged by the text below
      if (textOf(input) != before) found.add(visit, name + " does not take Backspace");
      // A text view's Return is a new line, or what its delegate makes of it (a chat bar sends):
      // either way the text changes. A field's Return is its delegate's to answer.
      (void)tavi::hostTypeText("7");
      const bool multiline = std::dynamic_pointer_cast<UITextView>(input) != nullptr;
      (void)tavi::hostPressKey(UIEditingKey::Return);  // judged by the text below
      if (multiline && textOf(input) == typed) found.add(visit, name + " does not take Return");
    }
    if (auto field = std::dynamic_pointer_cast<UITextField>(input)) {
      if (field->text() != before) field->setText(before);
    } else if (auto view = std::dynamic_pointer_cast<UITextView>(input); view && view->text() != before) {
      view->setText(before);
    }
    walk.settle();
    (void)visit.window->endEditing(true);  // the keyboard goes before the next input is tried
  }
}

// Content a person cannot scroll to: a scroll view's subviews reaching past its content size, or a
// scroll view that does not scroll holding more than it shows.
void checkScrolling(const screen_walk::Visit& visit, Findings& found) {
  for (const auto& scroll : tavi::findViews<UIScrollView>(visit.window)) {
    if (!screen_walk::shownAndInteractive(*scroll) || scroll->bounds().size.height < 1) continue;
    const CGSize size = scroll->contentSize();
    const UIEdgeInsets inset = scroll->contentInset();
    CGFloat bottom = 0;
    std::string last;
    for (const auto& sub : scroll->subviews()) {
      if (sub->isHidden() || sub->alpha() < 0.01 || sub->frame().size.height < 1) continue;
      if (sub->frame().origin.x >= std::max(size.width, scroll->bounds().size.width)) continue;  // another page
      if (CGRectGetMaxY(sub->frame()) > bottom) {
        bottom = CGRectGetMaxY(sub->frame());
        last = sub->className() + " \"" + screen_walk::labelOf(sub) + "\"";
      }
    }
    const CGFloat reach = std::max(size.height + inset.bottom, scroll->bounds().size.height);
    if (bottom > reach + 1) {
      found.add(visit, scroll->className() + " ends at " + std::to_string(static_cast<int>(reach)) + " pt but " + last +
                           " reaches " + std::to_string(static_cast<int>(bottom)) + " pt");
    }
    // A scroll view reaching past the window's lower edge hides its last rows for good: at the end
    // of its content they are still below the screen.
    const CGRect onWindow = scroll->convertRectToView(scroll->bounds(), nullptr);
    const CGFloat below = CGRectGetMaxY(onWindow) - visit.window->bounds().size.height;
    bool carried = false;  // an enclosing scroll view can bring it up
    for (auto v = scroll->superview(); v && !carried; v = v->superview()) {
      auto outer = std::dynamic_pointer_cast<UIScrollView>(v);
      carried = outer && outer->isScrollEnabled() && outer->contentSize().height > outer->bounds().size.height;
    }
    if (below > 1 && !carried && scroll->isScrollEnabled() && size.height + inset.bottom > scroll->bounds().size.height &&
        inset.bottom < below && onWindow.origin.y < visit.window->bounds().size.height) {
      found.add(visit, scroll->className() + " reaches " + std::to_string(static_cast<int>(below)) +
                           " pt below the window: the end of its content cannot be scrolled into sight");
    }
    if (!scroll->isScrollEnabled() && scroll->clipsToBounds() && size.height > scroll->bounds().size.height + 1) {
      found.add(visit, scroll->className() + " does not scroll but holds " + std::to_string(static_cast<int>(size.height)) +
                           " pt in " + std::to_string(static_cast<int>(scroll->bounds().size.height)) + " pt");
    }
  }
}

// Findings of screens whose owners have them in hand: each is printed on every run instead of
// failing it, and leaves this table when mended. Anything not listed fails.
struct Known {
  const char* where;  // part of the path
  const char* what;   // part of the finding
  const char* why;
};
const Known kKnown[] = {
    {"tab 2 > ", "dead UIButton|五档", "stock detail: the order book's tab already shown, a re-tap has nothing to do"},
};

const Known* knownFinding(const std::string& line) {
  for (const auto& k : kKnown) {
    if (line.find(k.where) != std::string::npos && line.find(k.what) != std::string::npos) return &k;
  }
  return nullptr;
}

class InputTour : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    CGGraphicsInstallBackend();
    registerApplicationClasses();
  }
  InputTour() {
    tavi::resetUIState();
    UIScreen::mainScreen().setBounds(CGRectMake(0, 0, tourScreen().width, tourScreen().height));
    ZUProfileManager::manager().resetSessionForTesting();
    ZUViewControllerFactory::factory().setMainViewController(nullptr);
  }
  ~InputTour() override {
    tavi::AddressBookSettings::resetForTesting();
    shell_testing::closeApp();
  }

  std::shared_ptr<UIWindow> window() const { return delegate_->window(); }

  void tap(const std::shared_ptr<UIView>& view) {
    tavi::Finger finger(window(), screen_walk::centreOf(*view));
    finger.lift();
    tavi::runPendingTasks();
  }

  // The sign-in as the person makes it: a tap on each field, the number and password typed (a slip
  // mended with Backspace), and a tap on the button.
  bool signIn() {
    auto login = std::dynamic_pointer_cast<ZULoginViewController>(shell_testing::topScreen(*window()));
    if (!login) return false;
    auto phone = login->phoneNumber.lock();
    auto password = login->passwordNumber.lock();
    tap(phone);
    EXPECT_EQ(UIResponder::currentFirstResponder(), phone) << "a tap on the number field";
    for (int i = 0; i < 20 && !phone->text().empty(); ++i) (void)tavi::hostPressKey(UIEditingKey::Backspace);  // the loop checks the field
    EXPECT_TRUE(tavi::hostTypeText("13800138000"));
    tap(password);
    EXPECT_EQ(UIResponder::currentFirstResponder(), password) << "a tap on the password field";
    EXPECT_TRUE(tavi::hostTypeText("123459"));
    EXPECT_TRUE(tavi::hostPressKey(UIEditingKey::Backspace));
    EXPECT_TRUE(tavi::hostTypeText("6"));
    EXPECT_EQ(phone->text(), "13800138000");
    EXPECT_EQ(password->text(), "123456");
    tavi::RunLoop::main().runFor(0.5);  // the keyboard and the form settle
    auto button = login->loginButton.lock();
    EXPECT_TRUE(screen_walk::touchReaches(window(), button)) << "the sign-in button under the finger";
    tap(button);
    return tavi::RunLoop::main().runUntil(
        [&] { return std::dynamic_pointer_cast<ZUMainViewController>(window()->rootViewController()) != nullptr; }, 30.0);
  }

  tavi::ScopedTemporaryHome home_;
  tavi::ScopedManualClock clock_;
  shell_testing::TourServers servers_;
  std::shared_ptr<AppDelegate> delegate_;
};

TEST_F(InputTour, EveryControlTakesATouchAndEveryFieldTakesKeys) {
  ASSERT_TRUE(servers_.started);
  // The address book allowed, as on a phone whose owner said yes: the chat panel's 手机联系人 opens it.
  tavi::AddressBookSettings::set(tavi::ABAuthorizationStatus::Authorized, {});
  SCOPED_TRACE(std::to_string(static_cast<int>(tourScreen().width)) + " x " + std::to_string(static_cast<int>(tourScreen().height)));
  delegate_ = std::make_shared<AppDelegate>();
  UIApplication::sharedApplication().setDelegate(delegate_);
  ASSERT_TRUE(delegate_->didFinishLaunchingWithOptions(UIApplication::sharedApplication(), nlohmann::ordered_json::object()));
  tavi::runPendingTasks();
  tavi::advanceClock(2.0);
  ASSERT_TRUE(signIn());
  tavi::RunLoop::main().runFor(2.0);

  screen_walk::Options options;
  options.requestCount = [this] { return servers_.api.requests().size(); };
  screen_walk::ScreenWalk walk(window(), options);
  Findings found;
  walk.walk([&](const screen_walk::Visit& visit) {
    checkReach(visit, found);
    checkScrolling(visit, found);
    checkTyping(visit, walk, found);
  });

  std::string screens;
  for (const auto& [path, screen] : walk.visited()) screens += "  " + path + "  [" + screen + "]\n";
  std::printf("screens visited (%zu):\n%s", walk.visited().size(), screens.c_str());
  // Every tap and what came of it; a dead control or a tap a recogniser took fails.
  std::string taps;
  for (const auto& outcome : walk.outcomes()) {
    const std::string line = outcome.path + ": " + screen_walk::kindName(outcome.kind) + " " + outcome.target +
                             (outcome.detail.empty() ? "" : " (" + outcome.detail + ")");
    taps += "  " + line + "\n";
    const bool fault = outcome.kind == Outcome::Kind::Missed || (outcome.kind == Outcome::Kind::Dead && outcome.detail.empty());
    if (fault) found.lines.push_back(line);
  }
  std::printf("taps (%zu):\n%s", walk.outcomes().size(), taps.c_str());
  // The chat tab's panel: each of its six items opens its screen.
  for (const char* item : {"发起群聊", "扫一扫", "塔维口令", "相同股票", "附近的人", "手机联系人"}) {
    const bool opens = std::any_of(walk.outcomes().begin(), walk.outcomes().end(), [&](const Outcome& o) {
      return o.target.find(std::string("|") + item + "#") != std::string::npos &&
             (o.kind == Outcome::Kind::Pushed || o.kind == Outcome::Kind::Presented);
    });
    EXPECT_TRUE(opens) << "the panel's " << item << " opens its screen";
  }
  for (const auto& line : found.lines) {
    if (const Known* known = knownFinding(line)) {
      std::printf("known: %s (%s)\n", line.c_str(), known->why);
    } else {
      ADD_FAILURE() << line;
    }
  }
  EXPECT_GE(walk.visited().size(), 5u) << "every tab";
}

}  // namespace
