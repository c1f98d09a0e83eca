#include "platform/host/host.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>

#include <nlohmann/json.hpp>

#include "platform/foundation/bundle.h"
#include "platform/foundation/class_registry.h"
#include "platform/foundation/clock.h"
#include "platform/foundation/dispatch.h"
#include "platform/foundation/files.h"
#include "platform/foundation/notification_center.h"
#include "platform/foundation/run_loop.h"
#include "platform/graphics/image.h"
#include "platform/ui/scroll_view.h"
#include "platform/ui/text_input.h"
#include "platform/ui/ui_testing.h"
#include "platform/ui/window.h"

namespace {

// Shows red at once and turns green 2 s after launch, as a launch screen hands over.
class HandOverDelegate : public tavi::Object, public UIApplicationDelegate {
 public:
  bool didFinishLaunchingWithOptions(UIApplication&, const nlohmann::ordered_json&) override {
    window_ = tavi::makeUI<UIWindow>();
    window_->setBackgroundColor(UIColor::redColor());
    window_->makeKeyAndVisible();
    tavi::dispatchAfter(2.0, [window = window_] { window->setBackgroundColor(UIColor::greenColor()); });
    return true;
  }
  std::shared_ptr<UIWindow> window() const override { return window_; }

 private:
  std::shared_ptr<UIWindow> window_;
};

// A screen whose field is being edited from the start, as a search screen opens, and whose title
// comes a little later, so that the screen settles with the caret in its hidden half.
class EditingDelegate : public tavi::Object, public UIApplicationDelegate {
 public:
  bool didFinishLaunchingWithOptions(UIApplication&, const nlohmann::ordered_json&) override {
    window_ = tavi::makeUI<UIWindow>();
    window_->setBackgroundColor(UIColor::whiteColor());
    window_->makeKeyAndVisible();
    auto field = tavi::makeUI<UITextField>(CGRectMake(20, 100, 200, 40));
    field->setText("abc");
    window_->addSubview(field);
    auto title = std::make_shared<UIView>(CGRectMake(0, 0, 375, 64));
    window_->addSubview(title);
    tavi::dispatchAfter(kCaretBlinkInterval * 1.1, [title] { title->setBackgroundColor(UIColor::grayColor()); });
    return field->becomeFirstResponder();
  }
  std::shared_ptr<UIWindow> window() const override { return window_; }

 private:
  std::shared_ptr<UIWindow> window_;
};

class HostTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    tavi::registerClass<HandOverDelegate>("HandOverDelegate");
    tavi::registerClass<EditingDelegate>("EditingDelegate");
  }
  HostTest() { tavi::resetUIState(); }
  ~HostTest() override { tavi::resetUIState(); }
  tavi::ScopedManualClock clock_;
  tavi::ScopedTemporaryHome home_;
};

TEST_F(HostTest, Arguments) {
  const struct {
    std::vector<std::string> arguments;
    bool ok;
    bool headless;
    std::string shot;
  } cases[] = {
      {{}, true, false, ""},
      {{"--headless"}, true, true, ""},
      {{"--shot", "a.png"}, true, true, "a.png"},
      {{"--shot"}, false, false, ""},
      {{"--settle-timeout", "0"}, false, false, ""},
      {{"--colour"}, false, false, ""},
  };
  for (const auto& c : cases) {
    std::string error;
    auto options = tavi::parseHostArguments(c.arguments, &error);
    ASSERT_EQ(options.has_value(), c.ok) << testing::PrintToString(c.arguments);
    if (!options) {
      EXPECT_NE(error, "");
      continue;
    }
    EXPECT_EQ(options->headless, c.headless);
    EXPECT_EQ(options->shotPath, c.shot);
  }
}

TEST_F(HostTest, SettledMeansNoPostedWorkAndNothingDueSoon) {
  auto& loop = tavi::RunLoop::main();
  loop.discardPending();
  EXPECT_TRUE(tavi::applicationIsSettled(2.5));
  loop.post([] {});
  EXPECT_FALSE(tavi::applicationIsSettled(2.5));
  loop.runPending();
  auto soon = loop.scheduleAfter(2.0, [] {});
  EXPECT_FALSE(tavi::applicationIsSettled(2.5));
  loop.unschedule(soon);
  loop.scheduleAfter(3.0, [] {});
  EXPECT_TRUE(tavi::applicationIsSettled(2.5));

  // A caret blinks for as long as its field is edited; the screen has settled all the same.
  auto field = tavi::makeUI<UITextField>(CGRectMake(0, 0, 100, 30));
  ASSERT_TRUE(field->becomeFirstResponder());
  loop.runPending();
  ASSERT_NE(tavi::TextCaret::pendingBlink(), 0u);
  EXPECT_TRUE(tavi::applicationIsSettled(2.5));
  loop.scheduleAfter(1.0, [] {});
  EXPECT_FALSE(tavi::applicationIsSettled(2.5)) << "other work behind the blink still counts";
  loop.discardPending();
}

TEST_F(HostTest, HeadlessShotWaitsForTheHandOver) {
  const std::string shot = tavi::joinPath(tavi::temporaryDirectory(), "shot.png");
  tavi::HostOptions options;
  options.headless = true;
  options.shotPath = shot;
  ASSERT_EQ(tavi::runApplication("HandOverDelegate", options), 0);
  auto image = CGImage::imageWithContentsOfFile(shot);
  ASSERT_TRUE(image);
  EXPECT_EQ(image->pixelWidth(), 750);
  EXPECT_EQ(image->pixelHeight(), 1334);
  EXPECT_EQ(image->pixelAt(10, 10), UIColor::greenColor());
}

// A field edited on the shot's screen: the blink does not keep the screen from settling, and the
// shot shows the caret after the text wherever the blink was.
TEST_F(HostTest, HeadlessShotOfAnEditedFieldShowsItsCaret) {
  const std::string shot = tavi::joinPath(tavi::temporaryDirectory(), "editing.png");
  tavi::HostOptions options;
  options.headless = true;
  options.shotPath = shot;
  options.settleTimeout = 5;
  ASSERT_EQ(tavi::runApplication("EditingDelegate", options), 0);
  auto image = CGImage::imageWithContentsOfFile(shot);
  ASSERT_TRUE(image);
  const UIColor tint(0, 122.0 / 255, 1, 1);
  int caretColumns = 0;
  for (int x = 40; x < 440; ++x) caretColumns += image->pixelAt(x, 240) == tint ? 1 : 0;
  EXPECT_GE(caretColumns, 3) << "the caret, two points wide at two pixels a point";
}

// TAVI_SCREEN for the duration of a test; unset again after it.
class ScopedScreenSetting {
 public:
  explicit ScopedScreenSetting(const char* value) { ::setenv("TAVI_SCREEN", value, 1); }
  ~ScopedScreenSetting() { ::unsetenv("TAVI_SCREEN"); }
};

TEST_F(HostTest, ScreenSizes) {
  const struct {
    const char* value;
    bool ok;
    CGSize size;
  } cases[] = {
      {"320x568", true, {320, 568}},
      {"375x667", true, {375, 667}},
      {"414x736", true, {414, 736}},
      {"320X568", false, {}},
      {"320 x 568", false, {}},
      {"320x", false, {}},
      {"x568", false, {}},
      {"320", false, {}},
      {"320x568x2", false, {}},
      {"-320x568", false, {}},
      {"320.5x568", false, {}},
      {"0x0", false, {}},
      {"99999999999x568", false, {}},
      {"", false, {}},
  };
  for (const auto& c : cases) {
    std::string error;
    const auto size = tavi::parseScreenSize(c.value, &error);
    ASSERT_EQ(size.has_value(), c.ok) << c.value;
    if (size) {
      EXPECT_EQ(*size, c.size) << c.value;
    } else {
      EXPECT_NE(error.find("TAVI_SCREEN"), std::string::npos) << error;
      EXPECT_NE(error.find("320x568"), std::string::npos) << "an example of what it takes: " << error;
    }
  }
}

// A smaller phone is that size from the launch: the window the delegate makes, the keyboard the
// field brings up (as the notifications announce it to the screens that move out of its way) and
// the shot.
TEST_F(HostTest, TheScreenSettingMakesTheHostASmallerPhone) {
  const ScopedScreenSetting small("320x568");
  std::vector<std::string> announced;
  auto token = tavi::NotificationCenter::defaultCenter().addObserverForName(
      UIKeyboardWillShowNotification, nullptr, [&](const tavi::Notification& n) {
        announced.push_back(n.userInfo()["UIKeyboardFrameEndUserInfoKey"].get<std::string>());
      });
  const std::string shot = tavi::joinPath(tavi::temporaryDirectory(), "small.png");
  tavi::HostOptions options;
  options.shotPath = shot;
  options.headless = true;
  options.settleTimeout = 5;
  ASSERT_EQ(tavi::runApplication("EditingDelegate", options), 0);
  tavi::NotificationCenter::defaultCenter().removeObserver(token);
  EXPECT_EQ(UIScreen::mainScreen().bounds(), CGRectMake(0, 0, 320, 568));
  EXPECT_EQ(announced, std::vector<std::string>{"{{0, 352}, {320, 216}}"});
  EXPECT_EQ(UIKeyboard::frame(), CGRectMake(0, 352, 320, 216));
  auto image = CGImage::imageWithContentsOfFile(shot);
  ASSERT_TRUE(image);
  EXPECT_EQ(image->pixelWidth(), 640);
  EXPECT_EQ(image->pixelHeight(), 1136);
}

TEST_F(HostTest, AMalformedScreenSettingIsRefusedBeforeTheLaunch) {
  const ScopedScreenSetting wrong("320*568");
  tavi::HostOptions options;
  options.headless = true;
  EXPECT_EQ(tavi::runApplication("HandOverDelegate", options), 2);
  EXPECT_EQ(UIScreen::mainScreen().bounds(), CGRectMake(0, 0, 375, 667));
  EXPECT_FALSE(UIApplication::sharedApplication().keyWindow()) << "nothing launched";
}

TEST_F(HostTest, ADriverRunsAfterTheLaunchAndTheHostRunsUntilItQuits) {
  tavi::HostOptions options;
  options.headless = true;
  UIColor seen = UIColor::clearColor();
  bool windowed = true;
  options.driver = [&] {
    tavi::RunLoop::main().scheduleAfter(30, [&] {
      seen = UIApplication::sharedApplication().keyWindow()->backgroundColor().value_or(UIColor::clearColor());
      windowed = tavi::applicationHasWindow();
      tavi::quitApplication();
    });
  };
  // Settled long before the driver's 30 s: without a driver the host would have shot and ended.
  ASSERT_EQ(tavi::runApplication("HandOverDelegate", options), 0);
  EXPECT_EQ(seen, UIColor::greenColor());
  EXPECT_FALSE(windowed);  // a program's run, which no person looks at
}

// Ctrl-C at the terminal (SIGINT to the whole foreground group) and SIGTERM end a run that goes on
// until it quits (a window, a driven run) as quitting does, the application told it terminates;
// a Ctrl-C the run was started ignoring (a background job's) goes on being ignored.
TEST_F(HostTest, CtrlCAndTermEndARunUntilItQuitsAndAnIgnoredCtrlCStaysIgnored) {
  for (const int signal : {SIGINT, SIGTERM}) {
    SCOPED_TRACE(signal);
    tavi::HostOptions options;
    options.headless = true;
    bool ranOn = false;
    options.driver = [&] {
      tavi::RunLoop::main().scheduleAfter(30, [signal] { ::raise(signal); });
      tavi::RunLoop::main().scheduleAfter(3600, [&] { ranOn = true; });
    };
    ASSERT_EQ(tavi::runApplication("HandOverDelegate", options), 0);
    EXPECT_FALSE(ranOn) << "ended at the signal";
    struct sigaction after {};
    ::sigaction(signal, nullptr, &after);
    EXPECT_EQ(after.sa_handler, SIG_DFL) << "the signal's own action again once the run ended";
  }

  struct sigaction before {};
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  ::sigaction(SIGINT, &ignore, &before);
  tavi::HostOptions options;
  options.headless = true;
  bool ranOn = false;
  options.driver = [&] {
    tavi::RunLoop::main().scheduleAfter(30, [] { ::raise(SIGINT); });
    tavi::RunLoop::main().scheduleAfter(31, [&] {
      ranOn = true;
      tavi::quitApplication();
    });
  };
  EXPECT_EQ(tavi::runApplication("HandOverDelegate", options), 0);
  EXPECT_TRUE(ranOn);
  ::sigaction(SIGINT, &before, nullptr);
}

TEST_F(HostTest, MissingResourcesOrDelegateExitWithAClearCode) {
  tavi::HostOptions options;
  options.headless = true;
  EXPECT_EQ(tavi::runApplication("NoSuchDelegate", options), 2);
  tavi::ScopedMainBundle empty(tavi::PlistDictionary{});
  EXPECT_EQ(tavi::runApplication("HandOverDelegate", options), 2);
}

}  // namespace

namespace host_input_test {

// A chat bar's text view: its return key sends what was typed, as its delegate decides.
class SendingDelegate : public UITextViewDelegate {
 public:
  bool shouldChangeTextInRange(UITextView& view, tavi::Utf16Range, const std::string& replacement) override {
    if (replacement != "\n" || view.returnKeyType() != UIReturnKeyType::Send) return true;
    sent.push_back(view.text());
    view.setText("");
    return false;
  }
  std::vector<std::string> sent;
};

class ReturnCounter : public UITextFieldDelegate {
 public:
  bool textFieldShouldReturn(UITextField&) override { return ++returns, true; }
  int returns = 0;
};

// A quantity's field on a number pad: digits only, at most six of them, as such a screen's
// delegate keeps it.
class DigitsUpToSix : public UITextFieldDelegate {
 public:
  bool shouldChangeCharactersInRange(UITextField& field, tavi::Utf16Range range, const std::string& replacement) override {
    ++asked;
    if (replacement.find_first_not_of("0123456789") != std::string::npos) return false;
    return tavi::utf16Length(field.text()) - range.length + tavi::utf16Length(replacement) <= 6;
  }
  int asked = 0;
};

}  // namespace host_input_test

// Every text input takes every editing key through the host: single-line fields and multi-line
// views alike, and a text view's Return does what its return key says.
TEST_F(HostTest, EditingKeysReachFieldsAndTextViews) {
  using host_input_test::ReturnCounter;
  using host_input_test::SendingDelegate;
  auto window = tavi::makeUI<UIWindow>();
  window->makeKeyAndVisible();
  auto field = tavi::makeUI<UITextField>(CGRectMake(10, 10, 200, 30));
  auto notes = tavi::makeUI<UITextView>(CGRectMake(10, 50, 200, 80));
  auto chat = tavi::makeUI<UITextView>(CGRectMake(10, 140, 200, 40));
  for (const auto& v : std::vector<std::shared_ptr<UIView>>{field, notes, chat}) window->addSubview(v);
  auto returns = std::make_shared<ReturnCounter>();
  field->setDelegate(returns);
  auto sender = std::make_shared<SendingDelegate>();
  chat->setDelegate(sender);
  chat->setReturnKeyType(UIReturnKeyType::Send);
  field->setNextKeyResponder(notes);

  EXPECT_FALSE(tavi::hostPressKey(UIEditingKey::Backspace)) << "no text input: the key goes nowhere";
  ASSERT_TRUE(field->becomeFirstResponder());
  EXPECT_TRUE(tavi::hostTypeText("abcd"));
  EXPECT_TRUE(tavi::hostPressKey(UIEditingKey::Backspace));
  EXPECT_TRUE(tavi::hostPressKey(UIEditingKey::Left));
  EXPECT_TRUE(tavi::hostPressKey(UIEditingKey::Left));
  EXPECT_TRUE(tavi::hostPressKey(UIEditingKey::Delete));
  EXPECT_TRUE(tavi::hostTypeText("X"));
  EXPECT_EQ(field->text(), "aXc");
  EXPECT_TRUE(tavi::hostPressKey(UIEditingKey::Home));
  EXPECT_TRUE(tavi::hostTypeText("<"));
  EXPECT_TRUE(tavi::hostPressKey(UIEditingKey::End));
  EXPECT_FALSE(tavi::hostPressKey(UIEditingKey::Delete)) << "nothing after the caret";
  EXPECT_TRUE(tavi::hostPressKey(UIEditingKey::Return));
  EXPECT_EQ(field->text(), "<aXc");
  EXPECT_EQ(returns->returns, 1);

  // Tab to the next input the screen named; a multi-line view's Return is a new line, and its
  // arrows move by line, keeping the column.
  EXPECT_TRUE(tavi::hostPressKey(UIEditingKey::Tab));
  ASSERT_TRUE(notes->isFirstResponder());
  EXPECT_TRUE(tavi::hostTypeText("甲乙丙"));
  EXPECT_TRUE(tavi::hostPressKey(UIEditingKey::Return));
  EXPECT_TRUE(tavi::hostTypeText("丁戊"));
  EXPECT_TRUE(tavi::hostPressKey(UIEditingKey::Up));
  EXPECT_TRUE(tavi::hostPressKey(UIEditingKey::Backspace));
  EXPECT_TRUE(tavi::hostPressKey(UIEditingKey::Down));
  EXPECT_TRUE(tavi::hostTypeText("!"));
  EXPECT_EQ(notes->text(), "甲丙\n丁!戊");
  EXPECT_FALSE(tavi::hostPressKey(UIEditingKey::Tab)) << "no next input set";

  // The chat view's Return sends and leaves the bar empty.
  ASSERT_TRUE(chat->becomeFirstResponder());
  EXPECT_TRUE(tavi::hostTypeText("hello"));
  EXPECT_TRUE(tavi::hostPressKey(UIEditingKey::Backspace));
  EXPECT_FALSE(tavi::hostPressKey(UIEditingKey::Return));
  EXPECT_EQ(sender->sent, std::vector<std::string>{"hell"});
  EXPECT_EQ(chat->text(), "");
}

// Keys typed on a computer's keyboard into a field that asks for a number pad: the letters and signs
// the pad has not are keys the person never had, so only the pad's keys reach the field (the mobile
// number on 用户注册 took "139abc0013800" as typed). A paste goes in whole, for the field to judge.
TEST_F(HostTest, ANumberPadTakesOnlyItsKeys) {
  auto window = tavi::makeUI<UIWindow>();
  window->makeKeyAndVisible();
  struct Case {
    const char* name;
    UIKeyboardType keyboard;
    const char* typed;
    const char* text;
  } cases[] = {
      {"a mobile number with letters among the digits", UIKeyboardType::NumberPad, "139abc00138000", "13900138000"},
      {"a letter alone", UIKeyboardType::NumberPad, "x", ""},
      {"a full-width digit and a space", UIKeyboardType::NumberPad, "１2 3", "23"},
      {"a price", UIKeyboardType::DecimalPad, "12.5元", "12.5"},
      {"a phone number with its signs", UIKeyboardType::PhonePad, "+86 138-0013", "+861380013"},
      {"the whole keyboard", UIKeyboardType::Default, "ab 12涨", "ab 12涨"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto field = tavi::makeUI<UITextField>(CGRectMake(10, 10, 200, 30));
    field->setKeyboardType(c.keyboard);
    window->addSubview(field);
    ASSERT_TRUE(field->becomeFirstResponder());
    EXPECT_TRUE(tavi::hostTypeText(c.typed)) << "the key went to the field";
    EXPECT_EQ(field->text(), c.text);
    field->removeFromSuperview();
  }

  auto field = tavi::makeUI<UITextField>(CGRectMake(10, 10, 200, 30));
  field->setKeyboardType(UIKeyboardType::NumberPad);
  window->addSubview(field);
  ASSERT_TRUE(field->becomeFirstResponder());
  tavi::setClipboardText("138 0013 8000");
  EXPECT_TRUE(tavi::hostPressCommand('v'));
  EXPECT_EQ(field->text(), "138 0013 8000") << "pasted, not typed";
}

// Ctrl+V pastes the clipboard as one typed text: the field's delegate is asked once about all of
// it, and what it would refuse typed it refuses pasted.
TEST_F(HostTest, APasteIsCheckedAsTypedText) {
  auto window = tavi::makeUI<UIWindow>();
  window->makeKeyAndVisible();
  struct Case {
    const char* name;
    const char* typed;
    bool selectAll;  // Ctrl+A before the paste
    const char* clipboard;
    bool taken;
    const char* text;
  } cases[] = {
      {"a code", "", false, "600000", true, "600000"},
      {"after what was typed", "12", false, "3400", true, "123400"},
      {"a letter among the digits", "", false, "12a4", false, ""},
      {"a number copied with its spaces", "", false, " 1000 ", false, ""},
      {"past the limit", "1234", false, "567", false, "1234"},
      {"over the whole text, within the limit", "123456", true, "654321", true, "654321"},
      {"an empty clipboard", "12", false, "", false, "12"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto field = tavi::makeUI<UITextField>(CGRectMake(10, 10, 200, 30));
    field->setKeyboardType(UIKeyboardType::NumberPad);
    auto digits = std::make_shared<host_input_test::DigitsUpToSix>();
    field->setDelegate(digits);
    window->addSubview(field);
    ASSERT_TRUE(field->becomeFirstResponder());
    EXPECT_TRUE(tavi::hostTypeText(c.typed));
    if (c.selectAll) {
      EXPECT_TRUE(tavi::hostPressCommand('a'));
    }
    tavi::setClipboardText(c.clipboard);
    digits->asked = 0;
    EXPECT_EQ(tavi::hostPressCommand('v'), c.taken);
    EXPECT_EQ(field->text(), c.text);
    EXPECT_EQ(digits->asked, *c.clipboard ? 1 : 0) << "a paste is one change";
    field->removeFromSuperview();
  }

  // A field holds one line, a text view keeps the pasted lines.
  auto field = tavi::makeUI<UITextField>(CGRectMake(10, 10, 200, 30));
  auto notes = tavi::makeUI<UITextView>(CGRectMake(10, 50, 200, 80));
  window->addSubview(field);
  window->addSubview(notes);
  tavi::setClipboardText("今天买入\r\n浦发银行 600000\n");
  for (const auto& input : std::vector<std::shared_ptr<UIView>>{field, notes}) {
    ASSERT_TRUE(input->becomeFirstResponder());
    EXPECT_TRUE(tavi::hostPressCommand('v'));
  }
  EXPECT_EQ(field->text(), "今天买入 浦发银行 600000 ");
  EXPECT_EQ(notes->text(), "今天买入\r\n浦发银行 600000\n");
}

// Ctrl+A, Ctrl+C and Ctrl+X on what a person typed, and a password that never leaves its field.
TEST_F(HostTest, SelectAllCopyAndCutKeepPasswordsInTheirFields) {
  auto window = tavi::makeUI<UIWindow>();
  window->makeKeyAndVisible();
  auto message = tavi::makeUI<UITextView>(CGRectMake(10, 50, 200, 80));
  auto password = tavi::makeUI<UITextField>(CGRectMake(10, 10, 200, 30));
  password->setSecureTextEntry(true);
  window->addSubview(message);
  window->addSubview(password);

  ASSERT_TRUE(message->becomeFirstResponder());
  EXPECT_TRUE(tavi::hostTypeText("涨停😀\nok"));
  tavi::setClipboardText("earlier");
  EXPECT_FALSE(tavi::hostPressCommand('c')) << "nothing selected";
  EXPECT_EQ(tavi::clipboardText(), "earlier");
  EXPECT_TRUE(tavi::hostPressCommand('a'));
  EXPECT_EQ(message->selectedRange(), (tavi::Utf16Range{0, 7}));
  EXPECT_TRUE(tavi::hostPressCommand('c'));
  EXPECT_EQ(tavi::clipboardText(), "涨停😀\nok");
  EXPECT_TRUE(tavi::hostPressKey(UIEditingKey::Left, true));
  EXPECT_TRUE(tavi::hostPressCommand('x'));
  EXPECT_EQ(message->text(), "k");
  EXPECT_EQ(tavi::clipboardText(), "涨停😀\no");
  EXPECT_TRUE(tavi::hostPressCommand('v'));
  EXPECT_EQ(message->text(), "涨停😀\nok");
  EXPECT_FALSE(tavi::hostPressCommand('q')) << "no command";

  ASSERT_TRUE(password->becomeFirstResponder());
  EXPECT_TRUE(tavi::hostTypeText("s3cret"));
  EXPECT_TRUE(tavi::hostPressCommand('a'));
  EXPECT_FALSE(tavi::hostPressCommand('c'));
  EXPECT_FALSE(tavi::hostPressCommand('x'));
  EXPECT_EQ(password->text(), "s3cret");
  EXPECT_EQ(tavi::clipboardText(), "涨停😀\no") << "the password reached the clipboard";
  tavi::setClipboardText("pa55");
  EXPECT_TRUE(tavi::hostPressCommand('v')) << "a password may be pasted in";
  EXPECT_EQ(password->text(), "pa55");
}

namespace host_escape_test {
// Counts the escapes it is asked for and takes them when told to.
template <class Base>
struct Escaping : Base {
  using Base::Base;
  bool accessibilityPerformEscape() override {
    ++asked;
    return takes;
  }
  bool takes = false;
  int asked = 0;
};
}  // namespace host_escape_test

// Escape asks the screen in front, from the field being edited on it up through that screen, and
// never a screen it covers.
TEST_F(HostTest, EscapeAsksTheFrontScreenNeverTheScreenItCovers) {
  using host_escape_test::Escaping;
  auto window = tavi::makeUI<UIWindow>();
  window->makeKeyAndVisible();
  auto covered = tavi::makeUI<Escaping<UIViewController>>();
  covered->takes = true;
  window->setRootViewController(covered);
  EXPECT_TRUE(tavi::hostPressEscape(window));
  EXPECT_EQ(covered->asked, 1) << "alone, the root is the front screen";

  auto front = tavi::makeUI<Escaping<UIViewController>>();
  covered->presentViewController(front, false);
  auto field = tavi::makeUI<Escaping<UITextField>>(CGRectMake(10, 80, 200, 30));
  front->view()->addSubview(field);
  ASSERT_TRUE(field->becomeFirstResponder());
  EXPECT_FALSE(tavi::hostPressEscape(window)) << "the front screen does not take it";
  EXPECT_EQ(field->asked, 1);
  EXPECT_EQ(front->asked, 1);
  EXPECT_EQ(covered->asked, 1) << "not asked again";

  front->takes = true;
  EXPECT_TRUE(tavi::hostPressEscape(window));
  EXPECT_EQ(front->asked, 2);
  window->setRootViewController(nullptr);
}

// Shift with an arrow, Home or End moves one end of the selection, the other staying where the
// selection began; an arrow without shift ends it.
TEST_F(HostTest, ShiftWithTheArrowsSelects) {
  using Key = UIEditingKey;
  struct Press {
    Key key;
    bool shift;
  };
  struct Case {
    const char* name;
    const char* text;  // a text view's when it has a line break
    std::vector<Press> presses;
    tavi::Utf16Range selection;
  } cases[] = {
      {"left twice", "abcdef", {{Key::Left, true}, {Key::Left, true}}, {4, 2}},
      {"a new selection after an arrow", "abcdef",
       {{Key::Home, false}, {Key::Right, true}, {Key::Right, true}, {Key::End, false}, {Key::Left, true}}, {5, 1}},
      {"back past where it began", "abcdef",
       {{Key::Left, false}, {Key::Left, true}, {Key::Left, true}, {Key::Right, true}, {Key::Right, true}, {Key::Right, true}},
       {5, 1}},
      {"to the start", "abcdef", {{Key::Left, false}, {Key::Home, true}}, {0, 5}},
      {"a composed character whole", "a😀bcd", {{Key::Home, false}, {Key::Right, true}, {Key::Right, true}}, {0, 3}},
      {"ended by an arrow", "abcdef", {{Key::Home, true}, {Key::Right, false}}, {6, 0}},
      {"a line up", "甲乙\n丙丁戊", {{Key::Up, true}}, {2, 4}},
      {"to the line's end", "甲乙\n丙丁戊", {{Key::Up, false}, {Key::Home, false}, {Key::End, true}}, {0, 2}},
  };
  auto window = tavi::makeUI<UIWindow>();
  window->makeKeyAndVisible();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const bool multiline = std::string(c.text).find('\n') != std::string::npos;
    std::shared_ptr<UIView> input;
    if (multiline) {
      input = tavi::makeUI<UITextView>(CGRectMake(10, 10, 200, 80));
    } else {
      input = tavi::makeUI<UITextField>(CGRectMake(10, 10, 200, 30));
    }
    window->addSubview(input);
    ASSERT_TRUE(input->becomeFirstResponder());
    EXPECT_TRUE(tavi::hostTypeText(c.text));
    for (const Press& p : c.presses) (void)tavi::hostPressKey(p.key, p.shift);  // judged by the selection
    if (auto field = std::dynamic_pointer_cast<UITextField>(input)) {
      EXPECT_EQ(field->selectedRange(), c.selection);
    } else {
      EXPECT_EQ(std::dynamic_pointer_cast<UITextView>(input)->selectedRange(), c.selection);
    }
    input->removeFromSuperview();
  }
}

TEST_F(HostTest, TheWheelScrollsTheInnermostScrollViewWithRoomWithinItsContent) {
  auto window = tavi::makeUI<UIWindow>();
  window->makeKeyAndVisible();
  auto outer = tavi::makeUI<UIScrollView>(CGRectMake(0, 0, 375, 600));
  outer->setContentSize(CGSizeMake(375, 700));
  auto inner = tavi::makeUI<UIScrollView>(CGRectMake(0, 100, 375, 200));
  inner->setContentSize(CGSizeMake(375, 290));
  window->addSubview(outer);
  outer->addSubview(inner);

  EXPECT_EQ(tavi::hostScrollWheel(window, CGPointMake(50, 150), 2), inner);
  EXPECT_EQ(inner->contentOffset().y, 80);
  EXPECT_EQ(tavi::hostScrollWheel(window, CGPointMake(50, 150), 5), inner);
  EXPECT_EQ(inner->contentOffset().y, 90) << "stops at the end of the content";
  EXPECT_EQ(tavi::hostScrollWheel(window, CGPointMake(50, 450), 9), outer);
  EXPECT_EQ(outer->contentOffset().y, 100);
  EXPECT_EQ(tavi::hostScrollWheel(window, CGPointMake(50, 650), 1), nullptr);

  // Over a short list whose rows all show, the page around it scrolls.
  auto legend = tavi::makeUI<UIScrollView>(CGRectMake(0, 400, 375, 100));
  legend->setContentSize(CGSizeMake(375, 80));
  legend->setAlwaysBounceVertical(true);
  outer->addSubview(legend);
  outer->setContentOffset(CGPointZero);
  EXPECT_EQ(tavi::hostScrollWheel(window, CGPointMake(50, 450), 1), outer);
  EXPECT_EQ(outer->contentOffset().y, 40);
}
