// The client as a person's hands reach it, in one process against the local servers: the real
// launch, the sign-in typed and tapped through the window, then a walk over every tab and every
// screen a finger reaches from it (screen_walk_testing.h), at the screen size named by
// TAVI_TOUR_SCREEN ("320x568"; 375 x 667 without it). Only the window's ways in are used: touches at
// points (hit-testing and the gesture system), keys and typing through the host, the wheel.
//
// It fails on an enabled, shown control whose centre a touch does not reach; a tap whose action
// changes nothing a person sees (no push, no present, no redraw, no request); a text input that
// does not take typed text, Backspace and Return, or draws no blinking caret; content a scroll view
// cannot be scrolled to. Beside the walk, paths a person takes on purpose, each judged by what the
// window shows: the ways back from 忘记密码? and 完成注册 with the fields' caret and selection, the
// chat tab's badge as conversations are read, the photo picker of a conversation, and 我的好友 after
// all the conversations were opened away from the chat tab.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <nlohmann/json.hpp>

#include "account/zu_complete_register_view_controller.h"
#include "account/zu_login_view_controller.h"
#include "account/zu_profile_editors.h"
#include "account/zu_reset_password_view_controller.h"
#include "account/zu_user_register_view_controller.h"
#include "app/zu_alter_text_view_controller.h"
#include "app/zu_view_controller_factory.h"
#include "chat/kit/zcim.h"
#include "chat/screens/zu_conversation_list_view_controller.h"
#include "chat/screens/zu_conversation_main_view_controller.h"
#include "chat/screens/zu_conversation_table_view_cell.h"
#include "chat/screens/zu_conversation_view_controller.h"
#include "discover/zu_inquire_view_controller.h"
#include "friends/dynamics/zu_my_trade_dynamic_view_controller.h"
#include "friends/friends_routes.h"
#include "match/match_routes.h"
#include "match/zu_match_word_view_controller.h"
#include "platform/foundation/files.h"
#include "platform/foundation/test_output_testing.h"
#include "platform/foundation/text.h"
#include "platform/graphics/caret_testing.h"
#include "platform/graphics/graphics_backend.h"
#include "platform/graphics/text_layout.h"
#include "platform/host/host.h"
#include "platform/services/address_book.h"
#include "platform/services/image_picker_testing.h"
#include "platform/services/photo_album.h"
#include "platform/ui/alert.h"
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
  if (named) {
    if (const auto size = tavi::parseScreenSize(named, nullptr)) return *size;
  }
  return CGSizeMake(375, 667);
}

// Where the tour draws `name`: in a folder of the screen's size beside the program
// ("input_tour_375x667/…").
std::string picturePath(const std::string& name) {
  const CGSize screen = tourScreen();
  const std::string folder =
      tavi::format("input_tour_%dx%d/", static_cast<int>(screen.width), static_cast<int>(screen.height));
  return tavi::testOutputPath(folder + name);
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

// Where the typing goes, as a person sees it: the picture of the input's box in the blink's shown
// half (just after a key) and in its hidden half differ in one upright stroke of the input's tint,
// a caret wide and a line high.
void checkCaret(const screen_walk::Visit& visit, const std::shared_ptr<UIView>& input, const std::string& name,
                Findings& found) {
  constexpr CGFloat kScale = 2;
  const CGRect box = CGRectIntersection(screen_walk::windowFrame(*input), visit.window->bounds());
  CGPoint origin, again;
  // What the key started lands first, with the clock still (a code field's search answers inside
  // the field): the two pictures then differ by the blink alone.
  tavi::RunLoop::main().runFor(0);
  visit.window->layoutIfNeeded();
  // What the key did is an alert (a full code naming no stock): that, not the caret, is before the
  // person now.
  for (const auto& alert : tavi::findViews<UIAlertView>(visit.window)) {
    if (tavi::isVisibleOnScreen(*alert)) return;
  }
  const CGImage shown = UIViewRenderer::imageOfViewArea(*visit.window, box, kScale, &origin);
  tavi::RunLoop::main().runFor(kCaretBlinkInterval * 1.5);  // into the blink's hidden half
  if (UIResponder::currentFirstResponder() != input) return;  // what the key did took the focus away
  visit.window->layoutIfNeeded();
  const CGImage hidden = UIViewRenderer::imageOfViewArea(*visit.window, box, kScale, &again);
  if (shown.pixelWidth() != hidden.pixelWidth() || shown.pixelHeight() != hidden.pixelHeight() || origin != again) return;
  int left = shown.pixelWidth(), right = -1, top = shown.pixelHeight(), bottom = -1;
  for (int y = 0; y < shown.pixelHeight(); ++y) {
    for (int x = 0; x < shown.pixelWidth(); ++x) {
      if (shown.data()[y * shown.pixelWidth() + x] == hidden.data()[y * shown.pixelWidth() + x]) continue;
      left = std::min(left, x), right = std::max(right, x), top = std::min(top, y), bottom = std::max(bottom, y);
    }
  }
  if (right < 0) {
    auto hit = visit.window->hitTest(screen_walk::centreOf(*input), nullptr);
    const bool covered = hit && hit != input && !hit->isDescendantOfView(input.get());
    found.add(visit, name + " draws no caret where the typing goes" +
                         (covered ? " (the input lies under " + hit->className() + ")" : std::string()));
    return;
  }
  const CGFloat width = (right - left + 1) / kScale, height = (bottom - top + 1) / kScale;
  const UIColor middle = shown.pixelAt((left + right) / 2, (top + bottom) / 2);
  if (width > kCaretWidth + 1 || height < 8 || !caret_testing::near(middle, input->tintColor(), 0.12)) {
    found.add(visit, name + "'s blink changes " + std::to_string(static_cast<int>(width)) + " x " +
                         std::to_string(static_cast<int>(height)) + " pt, not a caret in its tint");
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
      // A field at its limit (a code's six digits, a price's two decimals) takes no more digits, but
      // takes one again after a Backspace: it is full, not deaf.
      (void)tavi::hostPressKey(UIEditingKey::Backspace);  // judged by the text below
      const std::string shorter = textOf(input);
      (void)tavi::hostTypeText("7");  // judged by the text below
      if (before.empty() || shorter == before || textOf(input) == shorter) {
        found.add(visit, name + " does not take typed text");
      }
    } else {
      checkCaret(visit, input, name, found);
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
  std::shared_ptr<UIViewController> top() const { return screen_walk::topScreen(window()); }
  // The walk, and the hand of the paths the tests take themselves: taps at points of the window.
  screen_walk::ScreenWalk& hand() { return *walk_; }

  // The launch against the tour's servers, up to the sign-in screen.
  void launch() {
    ASSERT_TRUE(servers_.started);
    delegate_ = servers_.launchClient();
    ASSERT_TRUE(delegate_);
    screen_walk::Options options;
    options.requestCount = [this] { return servers_.api.requests().size(); };
    walk_ = std::make_unique<screen_walk::ScreenWalk>(window(), options);
  }
  // The launch and the demo user's sign-in, settled on the tab screen.
  void launchAndSignIn() {
    ASSERT_NO_FATAL_FAILURE(launch());
    ASSERT_TRUE(signIn());
    tavi::RunLoop::main().runFor(2.0);
  }

  // A tap on `field` and `text` typed through the host, after Backspace took away what it held.
  bool typeInto(const std::shared_ptr<UITextField>& field, const std::string& text) {
    if (!hand().tapOn(field) || UIResponder::currentFirstResponder() != field) return false;
    for (int i = 0; i < 20 && !field->text().empty(); ++i) (void)tavi::hostPressKey(UIEditingKey::Backspace);  // the loop checks the field
    return tavi::hostTypeText(text) && field->text() == text;
  }

  // The window's picture, and the caret of `field` in it: right after `before` (the text left of the
  // insertion point, as drawn), in the field's tint, a caret wide; nothing of the kind in `other`.
  void expectCaretAfter(const std::shared_ptr<UITextField>& field, const std::string& before,
                        const std::shared_ptr<UITextField>& other) {
    window()->layoutIfNeeded();
    const CGImage picture = UIViewRenderer::imageOfView(*window(), 2);
    const CGRect band = caret_testing::bandOf(*field, nullptr);
    const auto caret = caret_testing::caretOn(picture, band, field->tintColor());
    ASSERT_TRUE(caret) << "no caret in " << field->placeholder();
    EXPECT_NEAR(caret->left, band.origin.x + CGTextLayout::widthOfLine(before, field->font()), 0.5) << field->placeholder();
    EXPECT_NEAR(caret->right - caret->left, kCaretWidth, 0.5);
    EXPECT_FALSE(caret_testing::caretOn(picture, caret_testing::bandOf(*other, nullptr), other->tintColor()))
        << "a caret in " << other->placeholder() << " too";
  }
  // Shift+Home selects the typed text: the picture shades it in the field's tint, from the text's
  // start to its end, and shows no caret; End puts the caret back after the text.
  void expectSelectionShaded(const std::shared_ptr<UITextField>& field) {
    ASSERT_TRUE(tavi::hostPressKey(UIEditingKey::Home, true));
    window()->layoutIfNeeded();
    const CGImage picture = UIViewRenderer::imageOfView(*window(), 2);
    const CGRect band = caret_testing::bandOf(*field, nullptr);
    const UIColor tint = field->tintColor();
    // A fifth of the tint over the white field.
    const UIColor shade(0.8 + 0.2 * tint.red(), 0.8 + 0.2 * tint.green(), 0.8 + 0.2 * tint.blue(), 1);
    const auto shaded = caret_testing::spanOf(picture, band.origin.y + 1, band.origin.x - 4, CGRectGetMaxX(band),
                                              [&](const UIColor& c) { return caret_testing::near(c, shade, 0.05); });
    ASSERT_TRUE(shaded) << "no selection shown";
    EXPECT_NEAR(shaded->left, band.origin.x, 0.5);
    EXPECT_NEAR(shaded->right, band.origin.x + CGTextLayout::widthOfLine(field->text(), field->font()), 0.5);
    EXPECT_FALSE(caret_testing::caretOn(picture, band, tint)) << "a caret beside the selection";
    ASSERT_TRUE(tavi::hostPressKey(UIEditingKey::End));
  }

  // The sign-in as the person makes it: a tap on each field, the number and password typed (a slip
  // mended with Backspace), each field's caret where the typing goes and the number selected once
  // on the way, and a tap on the button.
  bool signIn() {
    auto login = std::dynamic_pointer_cast<ZULoginViewController>(shell_testing::topScreen(*window()));
    if (!login) return false;
    auto phone = login->phoneNumber.lock();
    auto password = login->passwordNumber.lock();
    EXPECT_TRUE(typeInto(phone, "13800138000")) << "the number typed into its field";
    expectCaretAfter(phone, phone->text(), password);
    expectSelectionShaded(phone);
    EXPECT_TRUE(hand().tapOn(password)) << "a tap on the password field";
    EXPECT_EQ(UIResponder::currentFirstResponder(), password) << "a tap on the password field";
    EXPECT_TRUE(tavi::hostTypeText("123459"));
    EXPECT_TRUE(tavi::hostPressKey(UIEditingKey::Backspace));
    EXPECT_TRUE(tavi::hostTypeText("6"));
    EXPECT_EQ(phone->text(), "13800138000");
    EXPECT_EQ(password->text(), "123456");
    expectCaretAfter(password, "\u2022\u2022\u2022\u2022\u2022\u2022", phone);
    tavi::RunLoop::main().runFor(0.5);  // the keyboard and the form settle
    EXPECT_TRUE(hand().tapOn(login->loginButton.lock())) << "the sign-in button under the finger";
    return tavi::RunLoop::main().runUntil(
        [&] { return std::dynamic_pointer_cast<ZUMainViewController>(window()->rootViewController()) != nullptr; }, 30.0);
  }

  // The chat with `name`, opened by its row on the chat tab; nullptr when it did not open.
  std::shared_ptr<ZUConversationViewController> openChatWith(const std::string& name) {
    if (!hand().tapTab(1) || !tavi::RunLoop::main().runUntil([&] { return hand().showing(name) != nullptr; }, 30.0) ||
        !hand().tapShowing(name)) {
      return nullptr;
    }
    return std::dynamic_pointer_cast<ZUConversationViewController>(top());
  }

  // Where the typing goes shows on the window after a key: the caret of `input` drawn in its tint,
  // within the part of the input the window shows, and nothing over it.
  void expectCaretInSight(const std::shared_ptr<UIView>& input, const std::string& when) {
    window()->layoutIfNeeded();
    const auto caret = tavi::TextCaret::frameInView(*window());
    ASSERT_TRUE(caret && tavi::TextCaret::holder() == input) << when << ": no caret";
    const CGRect shown = CGRectIntersection(screen_walk::windowFrame(*input), window()->bounds());
    ASSERT_TRUE(CGRectContainsRect(shown, *caret)) << when << ": the caret outside what the input shows";
    const auto hit = window()->hitTest(CGPointMake(CGRectGetMidX(*caret), CGRectGetMidY(*caret)), nullptr);
    EXPECT_TRUE(hit && (hit == input || hit->isDescendantOfView(input.get()))) << when << ": the caret under something";
    CGPoint origin;
    const CGImage picture = UIViewRenderer::imageOfViewArea(*window(), shown, 2, &origin);
    const CGRect band = CGRectOffset(*caret, -origin.x / 2, -origin.y / 2);
    EXPECT_TRUE(caret_testing::caretOn(picture, band, input->tintColor())) << when << ": no caret drawn";
  }
  // `text` typed a character at a time into the first responder, Return for each line break, the
  // caret in sight after every key.
  void typeWatchingTheCaret(const std::shared_ptr<UIView>& input, const std::string& text) {
    for (const std::string& c : tavi::composedCharacters(text)) {
      if (c == "\n") {
        ASSERT_TRUE(tavi::hostPressKey(UIEditingKey::Return));
      } else {
        ASSERT_TRUE(tavi::hostTypeText(c));
      }
      ASSERT_NO_FATAL_FAILURE(expectCaretInSight(input, "typed " + (c == "\n" ? std::string("Return") : c)));
    }
  }

  // Whether the top screen's navigation bar shows, with `title` on it: the title the bar draws, or
  // a title view's text.
  bool barShows(const std::string& title) const {
    auto screen = top();
    auto stack = screen ? screen->navigationController() : nullptr;
    auto bar = stack ? stack->navigationBar() : nullptr;
    if (!bar || stack->isNavigationBarHidden() || !tavi::isVisibleOnScreen(*bar)) return false;
    auto item = bar->topItem();
    if (item && !item->titleView() && item->title() == title) return true;
    auto shown = tavi::findViewWithText(bar, title);
    return shown && tavi::isVisibleOnScreen(*shown);
  }

  tavi::ScopedTemporaryHome home_;
  tavi::ScopedManualClock clock_;
  shell_testing::TourServers servers_;
  std::shared_ptr<AppDelegate> delegate_;
  std::unique_ptr<screen_walk::ScreenWalk> walk_;
};

// The walk goes over a few tabs at a time, each from its own launch and sign-in: over all five it was
// most of the program's time. 发现 and the chat tab go together: a chat 发现 opened leaves the message
// typed into it, whose avatar the chat tab's walk then taps. The groups follow one another from the
// first tab and the last runs to the bar's end, so a tab the bar gains is walked too.
struct TabGroup {
  size_t first;
  size_t last;  // kToTheEnd: the bar's last tab
};
constexpr size_t kToTheEnd = SIZE_MAX;
constexpr TabGroup kTabGroups[] = {{0, 1}, {2, kToTheEnd}};
constexpr bool groupsCoverTheBar() {
  size_t next = 0;
  for (const TabGroup& group : kTabGroups) {
    if (group.first != next || group.last < group.first) return false;
    next = group.last == kToTheEnd ? kToTheEnd : group.last + 1;
  }
  return next == kToTheEnd;
}
static_assert(groupsCoverTheBar(), "the tab groups follow one another from tab 0 to the bar's end");
void PrintTo(const TabGroup& group, std::ostream* out) {
  *out << "tabs " << group.first << " to " << (group.last == kToTheEnd ? std::string("the end") : std::to_string(group.last));
}

class TabsWalk : public InputTour, public ::testing::WithParamInterface<TabGroup> {
 protected:
  // The group's tabs on the bar shown; none when the bar has no tab the group names.
  std::vector<size_t> tabsOfGroup() {
    auto bar = std::dynamic_pointer_cast<UITabBarController>(window()->rootViewController());
    const size_t count = bar ? bar->tabBar()->itemViews().size() : 0;
    const TabGroup group = GetParam();
    std::vector<size_t> tabs;
    for (size_t tab = group.first; tab < count && tab <= group.last; ++tab) tabs.push_back(tab);
    EXPECT_TRUE(group.last == kToTheEnd || group.last < count) << "tab " << group.last << " of a bar of " << count;
    return tabs;
  }
};

TEST_P(TabsWalk, EveryControlTakesATouchAndEveryFieldTakesKeys) {
  // The address book allowed, as on a phone whose owner said yes: the chat panel's 手机联系人 opens it.
  tavi::AddressBookSettings::set(tavi::ABAuthorizationStatus::Authorized, {});
  ASSERT_NO_FATAL_FAILURE(launchAndSignIn());
  const std::vector<size_t> tabs = tabsOfGroup();
  ASSERT_FALSE(tabs.empty()) << "the walk would go over every tab";

  screen_walk::ScreenWalk& walk = hand();
  Findings found;
  walk.walk(
      [&](const screen_walk::Visit& visit) {
        checkReach(visit, found);
        checkScrolling(visit, found);
        checkTyping(visit, walk, found);
      },
      tabs);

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
  const bool chatTab = std::find(tabs.begin(), tabs.end(), size_t{1}) != tabs.end();
  for (const char* item : {"发起群聊", "扫一扫", "塔维口令", "相同股票", "附近的人", "手机联系人"}) {
    if (!chatTab) break;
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
  EXPECT_GE(walk.visited().size(), tabs.size()) << "every tab walked";
}

INSTANTIATE_TEST_SUITE_P(Tabs, TabsWalk, ::testing::ValuesIn(kTabGroups), [](const ::testing::TestParamInfo<TabGroup>& info) {
  return "tab_" + std::to_string(info.param.first) + "_" +
         (info.param.last == kToTheEnd ? std::string("on") : "to_" + std::to_string(info.param.last));
});


// 忘记密码? and 注册新用户 on the sign-in screen each lead to a screen under a bar with its title,
// whose back button comes back the way the person came: to the sign-in screen from 重置密码, and
// from 完成注册 to the registration screen, whose own back button leads to the sign-in screen.
TEST_F(InputTour, TheSignInScreensOwnBarsLeadBack) {
  ASSERT_NO_FATAL_FAILURE(launch());
  auto login = std::dynamic_pointer_cast<ZULoginViewController>(top());
  ASSERT_TRUE(login);
  ASSERT_TRUE(hand().tapShowing("忘记密码?"));
  ASSERT_TRUE(std::dynamic_pointer_cast<ZUResetPasswordViewController>(top()));
  EXPECT_TRUE(barShows("重置密码"));
  ASSERT_TRUE(hand().tapBack()) << "the bar's back button";
  EXPECT_EQ(top(), login);
  EXPECT_TRUE(login->navigationController()->isNavigationBarHidden()) << "the sign-in screen draws its own top";

  ASSERT_TRUE(hand().tapShowing("注册新用户"));
  auto registration = std::dynamic_pointer_cast<ZUUserRegisterViewController>(top());
  ASSERT_TRUE(registration);
  const std::string mobile = "13900000001";  // nobody's in the demo world
  ASSERT_TRUE(typeInto(registration->phoneTF.lock(), mobile));
  ASSERT_TRUE(hand().tapShowing("获取验证码"));
  std::string code;
  ASSERT_TRUE(tavi::RunLoop::main().runUntil([&] { return !(code = servers_.api.lastSmsCode(mobile)).empty(); }, 30.0));
  ASSERT_TRUE(typeInto(registration->smsTF.lock(), code));
  ASSERT_TRUE(hand().tapShowing("下一步"));
  ASSERT_TRUE(tavi::RunLoop::main().runUntil(
      [&] { return std::dynamic_pointer_cast<ZUCompleteRegisterViewController>(top()) != nullptr; }, 30.0));
  tavi::RunLoop::main().runFor(1.0);
  EXPECT_TRUE(barShows("完成注册"));
  ASSERT_TRUE(hand().tapBack()) << "the bar's back button";
  EXPECT_EQ(top(), registration);
  EXPECT_TRUE(registration->navigationController()->isNavigationBarHidden()) << "the registration screen draws its own top";
  ASSERT_TRUE(hand().tapOn(registration->backBtn.lock()));
  EXPECT_EQ(top(), login);
  EXPECT_TRUE(signIn()) << "the sign-in goes on from there";
}

// What the chat tab's rows show: each conversation's name and the unread count drawn on it.
std::vector<std::pair<std::string, int>> rowsShown(const std::shared_ptr<UIWindow>& window) {
  std::vector<std::pair<std::string, int>> rows;
  window->layoutIfNeeded();
  for (const auto& cell : tavi::findViews<ZUConversationTableViewCell>(window)) {
    if (!tavi::isVisibleOnScreen(*cell) || !screen_walk::centreOnScreen(*cell, *window)) continue;
    auto name = cell->nameLabel.lock();
    auto count = cell->circleBtn.lock();
    const bool drawn = count && tavi::isVisibleOnScreen(*count);
    rows.emplace_back(name ? name->text() : "", drawn ? std::stoi(count->currentTitle()) : 0);
  }
  return rows;
}
int unreadShown(const std::shared_ptr<UIWindow>& window) {
  int unread = 0;
  for (const auto& [name, count] : rowsShown(window)) unread += count;
  return unread;
}
// The badge drawn on the chat tab's bar item, as a person reads it.
std::optional<std::string> drawnBadge(const std::shared_ptr<UIWindow>& window) {
  window->layoutIfNeeded();
  auto tabs = std::dynamic_pointer_cast<UITabBarController>(window->rootViewController());
  auto badge = tabs ? std::dynamic_pointer_cast<UILabel>(tabs->tabBar()->itemViews().at(1)->viewWithTag(1)) : nullptr;
  if (!badge || !tavi::isVisibleOnScreen(*badge)) return std::nullopt;
  return badge->text();
}

// Each unread conversation opened by its row (价值群 first), a message more arriving while it is read,
// and left by the bar's back button: the badge drawn on the chat tab is lowered by that
// conversation's count as the list slides back in, is then the unread count the rows show, and
// still is five seconds on.
TEST_F(InputTour, ReadingConversationsLowersTheDrawnBadgeToTheRowsShown) {
  ASSERT_NO_FATAL_FAILURE(launchAndSignIn());
  ASSERT_TRUE(hand().tapTab(1));
  const demo::User& demoUser = *demo::World::shipped().userByMobile(tavi::ApiPeer::kDemoMobile);
  const size_t conversations = demoUser.friends.size() + demoUser.groups.size();
  ASSERT_TRUE(tavi::RunLoop::main().runUntil([&] {
    return rowsShown(window()).size() == conversations && drawnBadge(window()) == ZephYunManager::badgeValueForCount(unreadShown(window()));
  }, 30.0)) << "the badge reads " << drawnBadge(window()).value_or("none") << " beside " << unreadShown(window()) << " unread";
  std::string next = "价值群";
  for (size_t read = 0; read < conversations && !next.empty(); ++read) {
    SCOPED_TRACE(next);
    int opened = 0;
    for (const auto& [name, count] : rowsShown(window())) opened += name == next ? count : 0;
    const int before = unreadShown(window());
    ASSERT_TRUE(hand().tapShowing(next));
    auto chat = std::dynamic_pointer_cast<ZUConversationViewController>(top());
    ASSERT_TRUE(chat);
    // One more comes while the person reads: seen on the screen, it is read as the screen is left.
    const size_t shown = chat->conversationDataRepository.size();
    const bool group = chat->conversationType == 3;
    (void)servers_.chat.PublishAsServer(group ? "10087" : chat->targetId, group ? 3 : 1, group ? chat->targetId : "10086",
                                        "ZC:TxtMsg", R"({"content":"还在吗"})");  // judged by the chat below
    ASSERT_TRUE(tavi::RunLoop::main().runUntil([&] { return chat->conversationDataRepository.size() > shown; }, 30.0));
    auto back = hand().backButton();
    ASSERT_TRUE(back && screen_walk::touchReaches(window(), back)) << "the bar's back button";
    hand().tap(screen_walk::centreOf(*back));
    tavi::RunLoop::main().runFor(0.1);
    EXPECT_EQ(drawnBadge(window()), ZephYunManager::badgeValueForCount(before - opened)) << "while the list slides back in";
    hand().settle();
    ASSERT_TRUE(std::dynamic_pointer_cast<ZUConversationListViewController>(top()));
    const int unread = unreadShown(window());
    EXPECT_EQ(drawnBadge(window()), ZephYunManager::badgeValueForCount(unread)) << "beside " << unread << " unread";
    tavi::RunLoop::main().runFor(5.0);
    EXPECT_EQ(drawnBadge(window()), ZephYunManager::badgeValueForCount(unreadShown(window()))) << "five seconds on";
    next.clear();
    for (const auto& [name, count] : rowsShown(window())) {
      if (count > 0 && next.empty()) next = name;
    }
  }
  EXPECT_EQ(unreadShown(window()), 0);
  EXPECT_EQ(drawnBadge(window()), std::nullopt) << "nothing left unread";
}

// 照片 in a conversation shows the album's pictures as a grid; the picture a person taps goes to the
// partner through the chat server and shows in the chat. The picker's back button, its 取消 and
// Escape each bring the conversation back, answering, with nothing sent.
TEST_F(InputTour, ThePhotoPickerSendsTheTappedPictureAndEveryWayOutLeavesTheChatAnswering) {
  ASSERT_NO_FATAL_FAILURE(launchAndSignIn());
  auto chat = openChatWith("股友");
  ASSERT_TRUE(chat);
  ASSERT_EQ(chat->targetId, "10087");
  auto bar = chat->chatSessionInputBarControl;
  auto openPicker = [&] {
    if (bar->currentBottomBarStatus() != ZCBottomBarStatus::Plugin) {
      EXPECT_TRUE(hand().tapOn(bar->additionalButton)) << "the bar's +";
    }
    EXPECT_TRUE(hand().tapOn(chat->pluginBoardView()->buttonWithTag(ZCChatSessionInputBarControl::kAlbumTag))) << "照片";
    return image_picker_testing::pickerGrid(window());
  };

  std::vector<std::string> album;
  for (const auto& name : tavi::contentsOfDirectory(tavi::PhotoAlbum::folder())) album.push_back(name);
  std::sort(album.begin(), album.end());
  ASSERT_GE(album.size(), 2u) << "the demo world's pictures in the album";
  auto grid = openPicker();
  ASSERT_TRUE(grid) << "照片 opens the picker";
  ASSERT_EQ(grid->numberOfItemsInSection(0), static_cast<long>(album.size()));
  for (long item = 0; item < static_cast<long>(album.size()); ++item) {
    auto cell = grid->cellForItemAtIndexPath(NSIndexPath::indexPathForItem(item, 0));
    ASSERT_TRUE(cell && screen_walk::centreOnScreen(*cell, *window())) << "picture " << item << " in sight";
    auto picture = tavi::findView<UIImageView>(cell);
    EXPECT_TRUE(picture && picture->image()) << "picture " << item << " drawn";
  }
  ASSERT_TRUE(UIViewRenderer::writePNG(*window(), picturePath("input_tour_picker.png"), 2));
  const size_t messages = servers_.chat.Messages().size();
  ASSERT_TRUE(image_picker_testing::tapPicture(window(), 1));
  ASSERT_TRUE(tavi::RunLoop::main().runUntil([&] { return servers_.chat.Messages().size() > messages; }, 30.0));
  const auto sent = servers_.chat.Messages().back();
  EXPECT_EQ(sent.objectName, "ZC:ImgMsg");
  EXPECT_EQ(sent.fromUserId, "10086");
  EXPECT_EQ(sent.targetId, "10087");
  ASSERT_FALSE(servers_.media.uploads().empty());
  const auto uploaded = CGImage::imageWithData(servers_.media.uploads().back().content);
  const auto tapped = CGImage::imageWithData(tavi::readFile(tavi::joinPath(tavi::PhotoAlbum::folder(), album[1])).value_or(""));
  ASSERT_TRUE(uploaded && tapped);
  EXPECT_EQ(uploaded->pixelWidth(), tapped->pixelWidth()) << "the tapped picture, " << album[1];
  EXPECT_EQ(uploaded->pixelHeight(), tapped->pixelHeight());
  tavi::RunLoop::main().runFor(1.0);
  EXPECT_FALSE(image_picker_testing::frontPicker(window())) << "the picker is gone";
  EXPECT_EQ(top(), chat);
  const auto pictureRows = tavi::findViews<ZCImageMessageCell>(chat->view());
  EXPECT_TRUE(std::any_of(pictureRows.begin(), pictureRows.end(), [&](const auto& row) {
    return tavi::isVisibleOnScreen(*row) && screen_walk::centreOnScreen(*row, *window()) && row->pictureView->image();
  })) << "the picture shows in the chat";

  const size_t before = servers_.chat.Messages().size();
  for (const auto& way : image_picker_testing::waysOut()) {
    SCOPED_TRACE(way.name);
    ASSERT_TRUE(openPicker());
    ASSERT_TRUE(way.leave(window()));
    tavi::RunLoop::main().runFor(1.0);
    EXPECT_FALSE(image_picker_testing::frontPicker(window()));
    EXPECT_EQ(top(), chat);
    const auto status = bar->currentBottomBarStatus();
    EXPECT_TRUE(hand().tapOn(bar->additionalButton)) << "the bar's + takes a finger";
    EXPECT_NE(bar->currentBottomBarStatus(), status);
  }
  EXPECT_EQ(servers_.chat.Messages().size(), before) << "nothing more was sent";
}

// A message longer than a line, typed a key at a time into 股友's chat after a few short ones: the
// caret stays in sight after every key, the bar grows a line at a time to its most with the
// conversation's newest row just above it, then its input scrolls; Backspace brings it back to one
// line, and so does Return, which sends the text. The question of 问问好友 and the signature, typed
// with line breaks past their boxes, keep their caret in sight too, and so does a friend's 备注.
TEST_F(InputTour, TextsLongerThanTheirBoxesAreTypedInSight) {
  ASSERT_NO_FATAL_FAILURE(launchAndSignIn());
  auto chat = openChatWith("股友");
  ASSERT_TRUE(chat);
  auto bar = chat->chatSessionInputBarControl;
  auto input = bar->inputTextView;
  ASSERT_TRUE(hand().tapOn(input));
  ASSERT_EQ(UIResponder::currentFirstResponder(), input);
  // The newest row of the conversation wholly above the bar.
  auto expectNewestRowAboveTheBar = [&](const std::string& when) {
    window()->layoutIfNeeded();
    const auto rows = chat->conversationDataRepository.size();
    ASSERT_GT(rows, 0u);
    auto row = chat->conversationMessageCollectionView->cellForItemAtIndexPath(NSIndexPath::indexPathForItem(static_cast<long>(rows) - 1, 0));
    ASSERT_TRUE(row && tavi::isVisibleOnScreen(*row)) << when;
    const CGFloat barTop = screen_walk::windowFrame(*bar).origin.y;
    EXPECT_NEAR(CGRectGetMaxY(screen_walk::windowFrame(*row)), barTop, 0.5) << when;
  };
  // Short messages first, until the conversation fills its list.
  auto& list = *chat->conversationMessageCollectionView;
  for (int i = 0; i < 20 && list.contentSize().height < list.bounds().size.height + 100; ++i) {
    const size_t before = servers_.chat.Messages().size();
    ASSERT_TRUE(tavi::hostTypeText("好的" + std::to_string(i)));
    (void)tavi::hostPressKey(UIEditingKey::Return);  // sends: no line break is typed, judged by the server
    ASSERT_TRUE(tavi::RunLoop::main().runUntil([&] { return servers_.chat.Messages().size() > before; }, 30.0));
  }
  ASSERT_NO_FATAL_FAILURE(expectNewestRowAboveTheBar("before"));

  const std::string message =
      "今天恒生电子放量了，你还拿着吗？我看午后券商板块领涨，两市成交明显放大，创业板指数也走得更强，"
      "明天开盘要不要再加一点仓位，还是先等回调再说？";
  std::vector<CGFloat> heights{bar->barHeight()};
  for (const std::string& c : tavi::composedCharacters(message)) {
    ASSERT_TRUE(tavi::hostTypeText(c));
    ASSERT_NO_FATAL_FAILURE(expectCaretInSight(input, "typed " + c));
    if (bar->barHeight() != heights.back()) {
      heights.push_back(bar->barHeight());
      ASSERT_NO_FATAL_FAILURE(expectNewestRowAboveTheBar("grown to " + std::to_string(heights.back())));
    }
  }
  EXPECT_EQ(heights.size(), static_cast<size_t>(ZCChatSessionInputBarControl::kMaximumInputLines))
      << "a line at a time up to the most lines";
  EXPECT_TRUE(std::is_sorted(heights.begin(), heights.end()));
  EXPECT_GT(input->contentOffset().y, 0) << "the input scrolled past its first lines";
  ASSERT_TRUE(UIViewRenderer::writePNG(*window(), picturePath("input_tour_chat_long_text.png"), 2));

  for (int i = 0; i < 50; ++i) {
    ASSERT_TRUE(tavi::hostPressKey(UIEditingKey::Backspace));
    ASSERT_NO_FATAL_FAILURE(expectCaretInSight(input, "Backspace " + std::to_string(i)));
  }
  ASSERT_TRUE(tavi::hostTypeText("，先这样"));
  const std::string sent = input->text();
  const size_t before = servers_.chat.Messages().size();
  (void)tavi::hostPressKey(UIEditingKey::Return);  // sends: judged by the server
  ASSERT_TRUE(tavi::RunLoop::main().runUntil([&] { return servers_.chat.Messages().size() > before; }, 30.0));
  EXPECT_EQ(nlohmann::json::parse(servers_.chat.Messages().back().content).value("content", ""), sent) << "all of it sent";
  EXPECT_EQ(input->text(), "");
  EXPECT_EQ(bar->barHeight(), ZCChatSessionInputBarControl::kBarHeight) << "one line again";
  ASSERT_NO_FATAL_FAILURE(expectNewestRowAboveTheBar("sent"));
  ASSERT_NO_FATAL_FAILURE(expectCaretInSight(input, "sent"));
  (void)window()->endEditing(true);  // the keyboard goes with the chat
  ASSERT_TRUE(hand().tapBack());

  // 问问好友's question: eight short lines in a box that shows about four, then back up to the first.
  ASSERT_TRUE(hand().tapTab(0));
  ASSERT_TRUE(hand().scrollToShow("问问好友"));
  ASSERT_TRUE(hand().tapShowing("问问好友"));
  auto ask = std::dynamic_pointer_cast<ZUInquireViewController>(top());
  ASSERT_TRUE(ask);
  tavi::RunLoop::main().runFor(2.0);  // the balance comes
  auto question = ask->questionDetailTextView.lock();
  ASSERT_TRUE(hand().tapOn(question));
  ASSERT_EQ(UIResponder::currentFirstResponder(), question);
  ASSERT_NO_FATAL_FAILURE(typeWatchingTheCaret(question, "第一行\n第二行\n第三行\n第四行\n第五行\n第六行\n第七行\n第八行"));
  EXPECT_GT(question->contentOffset().y, 0);
  ASSERT_TRUE(UIViewRenderer::writePNG(*window(), picturePath("input_tour_question.png"), 2));
  for (int i = 0; i < 7; ++i) {
    ASSERT_TRUE(tavi::hostPressKey(UIEditingKey::Up));
    ASSERT_NO_FATAL_FAILURE(expectCaretInSight(question, "Up " + std::to_string(i)));
  }
  EXPECT_EQ(question->contentOffset().y, 0) << "back at the first line";
  (void)window()->endEditing(true);
  ASSERT_TRUE(hand().tapBack());

  // The signature: seven lines in its box.
  ASSERT_TRUE(hand().tapTab(4));
  ASSERT_TRUE(hand().tapShowing(ZUProfileManager::manager().nickName().value_or(""))) << "the header row";
  ASSERT_TRUE(hand().tapShowing("个性签名"));
  auto signatureScreen = std::dynamic_pointer_cast<ZUPersonalizedSignatureViewController>(top());
  ASSERT_TRUE(signatureScreen);
  auto signature = signatureScreen->signatureText.lock();
  if (UIResponder::currentFirstResponder() != signature) {
    ASSERT_TRUE(hand().tapOn(signature));
  }
  for (int i = 0; i < 20; ++i) (void)tavi::hostPressKey(UIEditingKey::Backspace);  // judged by the text below
  ASSERT_EQ(signature->text(), "");
  ASSERT_NO_FATAL_FAILURE(typeWatchingTheCaret(signature, "长线\n持有\n价值\n投资\n耐心\n等待\n复利"));
  EXPECT_GT(signature->contentOffset().y, 0);
  ASSERT_TRUE(UIViewRenderer::writePNG(*window(), picturePath("input_tour_signature.png"), 2));
  (void)window()->endEditing(true);
  ASSERT_TRUE(hand().tapBack());
  ASSERT_TRUE(hand().tapBack());

  // A friend's 备注: one line of sixteen characters, wider than the field at 320 points.
  ASSERT_TRUE(hand().tapTab(1));
  ASSERT_TRUE(hand().tapSegment("我的好友"));
  ASSERT_TRUE(tavi::RunLoop::main().runUntil([&] { return hand().showing("老周") != nullptr; }, 30.0));
  ASSERT_TRUE(hand().swipe(screen_walk::tappableAt(hand().showing("老周")), -200)) << "老周's row under the finger";
  ASSERT_TRUE(hand().tapShowing("备注"));
  auto editor = std::dynamic_pointer_cast<ZUAlterTextViewController>(top());
  ASSERT_TRUE(editor);
  auto remark = editor->noteTextField.lock();
  ASSERT_TRUE(typeInto(remark, "老周是我在杭州认识的第一位股友"));
  ASSERT_NO_FATAL_FAILURE(expectCaretInSight(remark, "the remark typed"));
  ASSERT_TRUE(UIViewRenderer::writePNG(*window(), picturePath("input_tour_remark.png"), 2));
}

// As a person went: on 发现 a friend's page, its 发消息, that chat's 消息 (all the conversations) and
// back through the bars; then 好友 and 我的好友, whose rows each open their screen, whose friend's row
// swiped offers 备注, and whose table draws a friend made afterwards in the friend's section.
TEST_F(InputTour, AfterAllConversationsWereOpenedMyFriendsAnswersItsRows) {
  ASSERT_NO_FATAL_FAILURE(launchAndSignIn());
  ASSERT_TRUE(hand().tapTab(0));
  ASSERT_TRUE(hand().scrollToShow("老周")) << "老周's trade on 发现";
  ASSERT_TRUE(hand().tapShowing("老周"));
  auto page = std::dynamic_pointer_cast<ZUMyTradeDynamicViewController>(top());
  ASSERT_TRUE(page);
  ASSERT_TRUE(hand().tapShowing("发消息"));
  auto chat = std::dynamic_pointer_cast<ZUConversationViewController>(top());
  ASSERT_TRUE(chat);
  EXPECT_EQ(chat->targetId, "10089");
  ASSERT_TRUE(hand().tapShowing(ZUConversationViewController::kConversationsTitle)) << "消息 in the chat's bar";
  ASSERT_TRUE(std::dynamic_pointer_cast<ZUConversationMainViewController>(top()));
  ASSERT_TRUE(hand().tapBack());
  EXPECT_EQ(top(), chat);
  ASSERT_TRUE(hand().tapBack());
  EXPECT_EQ(top(), page);
  ASSERT_TRUE(hand().tapBack());

  ASSERT_TRUE(hand().tapTab(1));
  auto list = std::dynamic_pointer_cast<ZUConversationListViewController>(top());
  ASSERT_TRUE(list);
  struct Row {
    const char* name;
    std::string opens;
  };
  const Row rows[] = {{"老周", kZUMyTradeDynamicClass}, {"群聊", "ZUGroupListViewController"}, {"新的Match", kZUReceivedNewMatchClass}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    // The list comes back with the conversations in front while any is unread, as on every return.
    ASSERT_TRUE(hand().tapSegment("我的好友"));
    ASSERT_TRUE(tavi::RunLoop::main().runUntil([&] { return hand().showing(row.name) != nullptr; }, 30.0));
    ASSERT_TRUE(hand().tapShowing(row.name));
    ASSERT_EQ(top()->className(), row.opens);
    if (auto friendPage = std::dynamic_pointer_cast<ZUMyTradeDynamicViewController>(top())) {
      EXPECT_EQ(friendPage->userId, 10089);
    }
    ASSERT_TRUE(hand().tapBack());
    ASSERT_EQ(top(), list);
  }

  // A friend's row swiped towards the left offers 备注, which opens the remark editor on that friend.
  ASSERT_TRUE(hand().tapSegment("我的好友"));
  ASSERT_TRUE(hand().swipe(screen_walk::tappableAt(hand().showing("老周")), -200)) << "老周's row under the finger";
  ASSERT_TRUE(UIViewRenderer::writePNG(*window(), picturePath("input_tour_friend_swiped.png"), 2));
  ASSERT_TRUE(hand().tapShowing("备注"));
  auto editor = std::dynamic_pointer_cast<ZUAlterTextViewController>(top());
  ASSERT_TRUE(editor) << "the remark editor";
  EXPECT_TRUE(barShows("备注"));
  EXPECT_EQ(editor->noteTextField.lock()->text(), "老周");
  ASSERT_TRUE(hand().tapBack());
  ASSERT_EQ(top(), list);

  // 小鹿 becomes a friend by her 塔维口令, typed on the screen the chat tab's panel opens: the table
  // draws her in her section.
  const auto& right = list->navigationItem().rightBarButtonItems();
  ASSERT_GE(right.size(), 2u);
  ASSERT_TRUE(hand().tapOn(right[1]->customView())) << "the panel's button";
  ASSERT_TRUE(hand().tapShowing("塔维口令"));
  auto words = std::dynamic_pointer_cast<ZUMatchWordViewController>(top());
  ASSERT_TRUE(words);
  if (UIResponder::currentFirstResponder() != words->hiddenInputTextField.lock()) {
    ASSERT_TRUE(hand().tapOn(words->matchWordInputView.lock())) << "the boxes of the word";
  }
  ASSERT_TRUE(tavi::hostTypeText("xl090"));
  ASSERT_TRUE(tavi::RunLoop::main().runUntil([&] { return hand().showing("加为好友") != nullptr; }, 30.0)) << "小鹿's card";
  ASSERT_TRUE(hand().tapShowing("加为好友"));
  ASSERT_TRUE(hand().tapBack());
  ASSERT_EQ(top(), list);
  ASSERT_TRUE(hand().tapSegment("我的好友"));
  ASSERT_TRUE(tavi::RunLoop::main().runUntil([&] { return hand().showing("小鹿") != nullptr; }, 30.0)) << "小鹿 in 我的好友";
  auto friends = list->friendsTableView();
  auto added = std::dynamic_pointer_cast<UITableViewCell>(screen_walk::tappableAt(hand().showing("小鹿")));
  const auto path = added ? friends->indexPathForCell(*added) : std::nullopt;
  ASSERT_TRUE(path);
  auto header = friends->headerViewForSection(path->section);
  EXPECT_TRUE(header && tavi::findViewWithText(header, "X")) << "under X";
}

}  // namespace
