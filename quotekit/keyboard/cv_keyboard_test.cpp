/*
 * Checks the keyboard host by tapping its keys, and the layout parsing with texts and with files
 * written to a temporary folder. The host shows a keyboard only once it is in a window, so tests
 * attach it first, then tap, then run the pending tasks before reading the received keys. Layout
 * tests must install their resources folder before a keyboard is built. The screen and the main
 * bundle are shared beyond a single test, which is why the fixtures reset or restore them.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <vector>

#include "platform/foundation/bundle.h"
#include "platform/foundation/clock.h"
#include "platform/foundation/files.h"
#include "platform/ui/ui_testing.h"
#include "platform/ui/window.h"
#include "quotekit/keyboard/cv_keyboard_format.h"
#include "quotekit/keyboard/cv_keyboard_trans_view.h"

namespace {

using tavi::makeUI;

// Supplies a visible window and a host that is not yet attached to it, so each test can choose a
// keyboard type first. Keys passed on by the host are collected in received_ in order of arrival.
class KeyboardTest : public testing::Test {
 protected:
  void SetUp() override {
    // Reset before the window is made, so that it starts from fresh toolkit state.
    tavi::resetUIState();
    window_ = makeUI<UIWindow>();
    window_->makeKeyAndVisible();
    host_ = makeUI<CvKeyboardTransView>(CGRectMake(0, 0, 320, 216));
    host_->setKeyPressedBlock([this](const CvKeyboardKeyPtr& key) { received_.push_back(key); });
  }
  void TearDown() override { tavi::resetUIState(); }

  // The key of the current keyboard that shows `caption`.
  std::shared_ptr<CvKeyboardKey> keyWithCaption(const std::string& caption) {
    for (const auto& key : tavi::findViews<CvKeyboardKey>(host_->keyboardView())) {
      if (key->titleForState(UIControlStateNormal) == caption) return key;
    }
    return nullptr;
  }
  // Searches the keyboard shown at the moment of the call and gives its first switch key, or null.
  // After a swap it must be called again, since a key found earlier belongs to the old keyboard.
  std::shared_ptr<CvKeyboardKey> switchKey() {
    for (const auto& key : tavi::findViews<CvKeyboardKey>(host_->keyboardView())) {
      if (key->keyType() == CvKeyTypeSwitchKeyboard) return key;
    }
    return nullptr;
  }

  // Declared first, so it is constructed before the window and host and destroyed after them.
  tavi::ScopedManualClock clock_;
  std::shared_ptr<UIWindow> window_;
  CvKeyboardTransViewPtr host_;
  std::vector<CvKeyboardKeyPtr> received_;
};

TEST_F(KeyboardTest, SwitchKeyTogglesStockAndLetterKeyboardsAndIsPassedOn) {
  window_->addSubview(host_);
  ASSERT_TRUE(std::dynamic_pointer_cast<CvStockV2KeyboardView>(host_->keyboardView()));
  EXPECT_EQ(host_->keyboardView()->superview(), host_);

  // Kept in a variable because the same key is needed after the swap: to compare with the one
  // received, and to see that it has left the host.
  auto toLetters = switchKey();
  ASSERT_TRUE(toLetters);
  tavi::tapButton(toLetters);
  EXPECT_TRUE(std::dynamic_pointer_cast<CvSystemKeyboardView>(host_->keyboardView())) << "swapped at once";
  EXPECT_TRUE(received_.empty()) << "the receiver hears the key on a later turn";
  tavi::runPendingTasks();
  ASSERT_EQ(received_.size(), 1u);
  EXPECT_EQ(received_[0], toLetters);
  EXPECT_EQ(host_->keyboardType(), 1);

  // Looks the key up afresh, this time on the letter keyboard, and so checks the way back.
  tavi::tapButton(switchKey());
  EXPECT_TRUE(std::dynamic_pointer_cast<CvStockV2KeyboardView>(host_->keyboardView()));
  EXPECT_EQ(toLetters->superview(), nullptr) << "the old keyboard left the host";
}

TEST_F(KeyboardTest, NumberKeyboardSwitchesToLetters) {
  // The type is chosen while the host is still outside a window; the number keyboard appears when
  // the host is attached.
  host_->setKeyboardType(5);
  window_->addSubview(host_);
  ASSERT_TRUE(std::dynamic_pointer_cast<CvNumberKeyboardView>(host_->keyboardView()));
  tavi::tapButton(switchKey());
  EXPECT_TRUE(std::dynamic_pointer_cast<CvSystemKeyboardView>(host_->keyboardView()));
  EXPECT_EQ(host_->keyboardType(), 1);
}

TEST_F(KeyboardTest, KeyboardIsBuiltOnlyInAWindow) {
  host_->setKeyboardType(1);
  EXPECT_EQ(host_->keyboardView(), nullptr);
  window_->addSubview(host_);
  auto letters = std::dynamic_pointer_cast<CvSystemKeyboardView>(host_->keyboardView());
  ASSERT_TRUE(letters);
  // The host was made 320 wide, yet the keyboard measures 375, the same screen width that the
  // scaled rectangles below rely on.
  EXPECT_EQ(letters->frame(), CGRectMake(0, 0, 375, 216));
  host_->setKeyboardType(1);
  EXPECT_EQ(host_->keyboardView(), letters) << "the same type keeps the keyboard";

  // Leaving and coming back shows the same keyboard again.
  host_->removeFromSuperview();
  window_->addSubview(host_);
  EXPECT_EQ(host_->keyboardView(), letters);
  EXPECT_EQ(letters->superview(), host_);

  // The host is still in the window here, so this also shows that an unknown type takes away a
  // keyboard already on show.
  host_->setKeyboardType(9);
  EXPECT_EQ(host_->keyboardView(), nullptr) << "an unknown type shows nothing";
}

TEST_F(KeyboardTest, PressesArriveInOrderWithTheirKeys) {
  window_->addSubview(host_);
  auto one = keyWithCaption("1");
  auto backspace = keyWithCaption("⌫");
  auto exit = keyWithCaption("隐藏");
  ASSERT_TRUE(one && backspace && exit);
  // Three taps are queued before any pending task runs, so the checks below cover the order of
  // delivery as well as the keys.
  tavi::tapButton(one);
  tavi::tapButton(backspace);
  tavi::tapButton(exit);
  tavi::runPendingTasks();
  ASSERT_EQ(received_.size(), 3u);
  EXPECT_EQ(received_[0]->inputStr(), "1");
  EXPECT_EQ(received_[0]->keyType(), CvKeyTypeText);
  EXPECT_EQ(received_[1]->keyType(), CvKeyTypeBackspace);
  EXPECT_EQ(received_[2]->keyType(), CvKeyTypeExit);
  // A market head key types its own text too: the type and the input string are set independently.
  auto head = keyWithCaption("600");
  ASSERT_TRUE(head);
  EXPECT_EQ(head->keyType(), CvKeyTypeMarketHead);
  EXPECT_EQ(head->inputStr(), "600");
}

TEST_F(KeyboardTest, ReleasedHostHearsNothing) {
  window_->addSubview(host_);
  // These local pointers keep the keyboard and the key alive after the host is gone, so the later
  // tap still reaches a live button.
  auto keyboard = host_->keyboardView();
  auto one = keyWithCaption("1");
  // Detaching comes first, because the window would otherwise still hold the host after host_ is
  // reset.
  host_->removeFromSuperview();
  host_.reset();
  tavi::tapButton(one);  // the keyboard holds the host weakly
  tavi::runPendingTasks();
  EXPECT_TRUE(received_.empty());
}

TEST(KeyboardFormatTest, Rectangles) {
  tavi::resetUIState();
  EXPECT_EQ(CvKeyboardRectFromString("10,20,30,40"), CGRectMake(11.71875, 20, 35.15625, 40));
  EXPECT_EQ(CvKeyboardRectFromString("10,20"), CGRectMake(11.71875, 20, 0, 0));
  // At the design width the scale is 1, so a fractional x of 10.5 must come back unchanged.
  UIScreen::mainScreen().setBounds(CGRectMake(0, 0, 320, 568));
  EXPECT_EQ(CvKeyboardRectFromString("10.5,20,30,40"), CGRectMake(10.5, 20, 30, 40));
  // This test has no fixture to tidy up after it, so it undoes the changed screen bounds itself.
  tavi::resetUIState();
}

TEST(KeyboardFormatTest, Colours) {
  const UIColor red = UIColor::redColor();
  struct Case {
    const char* text;
    UIColor color;
  };
  const Case cases[] = {
      {"#FF0000", red},
      {"red", red},
      {"#00FF0080", UIColor(0, 1, 0, 128.0 / 255)},
      {"clear", UIColor(0, 0, 0, 0)},
      {"", UIColor::clearColor()},
      {"green", UIColor(0, 128.0 / 255, 0, 1)},
      {"00FF00", red},    // no "#"
      {"#0F0", red},      // four characters
      {"#00FF00F", red},  // eight characters
      {"Red", red},       // names are case-sensitive
      {"#GG0000", red},   // not hexadecimal
      {"x#00FF00", red},  // "#" not first
  };
  for (const auto& c : cases) EXPECT_EQ(CvKeyboardColorFromString(c.text), c.color) << '"' << c.text << '"';
  // Checks the alpha on its own: the last two digits, 80, are 128 in decimal, giving 128 / 255.
  EXPECT_DOUBLE_EQ(CvKeyboardColorFromString("#00FF0080").alpha(), 128.0 / 255);
}

// Layout files written by the test, in a resources folder of its own.
class KeyboardLayoutFileTest : public KeyboardTest {
 protected:
  // Makes a new folder the main bundle. A null text leaves the folder without a layout file, which
  // stands for a missing one. Call it before attaching the host or making a keyboard, as the
  // layout has to be in place by then.
  void useLayoutFile(const std::string* text) {
    // A writable array, because mkdtemp replaces the X characters in place with the name it picks.
    char pattern[] = "/tmp/keyboard-test-XXXXXX";
    folder_ = mkdtemp(pattern);
    if (text) {
      // A failed ASSERT leaves only this helper; the calling test carries on.
      ASSERT_TRUE(tavi::writeFileAtomically(folder_ + "/keysdefine.txt", *text));
    }
    bundle_ = std::make_unique<tavi::ScopedMainBundle>(std::make_unique<tavi::Bundle>(folder_));
  }
  void TearDown() override {
    // The bundle override ends before its folder is deleted, and the base fixture resets the
    // toolkit last.
    bundle_.reset();
    EXPECT_TRUE(tavi::removeItem(folder_));
    KeyboardTest::TearDown();
  }
  std::string folder_;
  std::unique_ptr<tavi::ScopedMainBundle> bundle_;
};

TEST_F(KeyboardLayoutFileTest, KeyEntriesAndDecorators) {
  const std::string text = R"({"stockv2": {
    "decorators": [{"image": "line", "rect": "0,54,320,1"}],
    "keys": [
      {"type": "normal", "rect": "0,0,64,50", "caption": "7", "input_string": "7", "text_color": "green",
       "text_color_hi": "blue", "tag": "12"},
      {"type": "bogus", "input_func": "teleport", "caption": "x", "tag": 40},
      {"type": "function", "input_func": "return", "bg_img": "mine"},
      {"type": "sys_normal", "input_func": "switch_keyboard", "caption_image": "globe"}
    ]}})";
  useLayoutFile(&text);
  window_->addSubview(host_);
  auto keyboard = host_->keyboardView();
  auto keys = tavi::findViews<CvKeyboardKey>(keyboard);
  ASSERT_EQ(keys.size(), 4u);

  auto seven = keys[0];
  EXPECT_TRUE(std::dynamic_pointer_cast<CvNormalKeyboardKey>(seven));
  EXPECT_EQ(seven->keyType(), CvKeyTypeText);
  EXPECT_EQ(seven->inputStr(), "7");
  EXPECT_EQ(seven->tag(), 12);
  // Only horizontal values scale: the width 64 becomes 64 * 375 / 320 = 75, while the height stays
  // 50.
  EXPECT_EQ(seven->frame(), CGRectMake(0, 0, 75, 50));
  EXPECT_EQ(seven->titleColorForState(UIControlStateNormal), UIColor::blackColor()) << "the keyboard's colours win";
  EXPECT_EQ(seven->titleColorForState(UIControlStateHighlighted), UIColor::whiteColor());
  EXPECT_EQ(seven->backgroundImageForState(UIControlStateNormal)->name(), "keyCaption_normal");

  auto plain = keys[1];
  EXPECT_TRUE(std::dynamic_pointer_cast<CvDefineKeyboardKey>(plain));
  // The cast above would succeed for a subclass as well; this line shows that an unknown "type"
  // gives the plain configurable key.
  EXPECT_FALSE(std::dynamic_pointer_cast<CvNormalKeyboardKey>(plain));
  EXPECT_EQ(plain->keyType(), CvKeyTypeText);
  EXPECT_EQ(plain->tag(), 40);
  EXPECT_EQ(plain->frame(), CGRectZero);

  EXPECT_EQ(keys[2]->keyType(), CvKeyTypeReturn);
  EXPECT_EQ(keys[2]->backgroundImageForState(UIControlStateNormal)->name(), "keyCaption_normal_e")
      << "the function look replaces the entry's background";
  EXPECT_EQ(keys[3]->keyType(), CvKeyTypeSwitchKeyboard);
  EXPECT_EQ(keys[3]->imageForState(UIControlStateNormal)->name(), "globe");
  EXPECT_EQ(keys[3]->backgroundImageForState(UIControlStateHighlighted)->name(), "KBsmallH");

  // Background first, then the decorator, then the keys in file order.
  ASSERT_EQ(keyboard->subviews().size(), 6u);
  EXPECT_EQ(keyboard->subviews()[1]->frame(), CGRectMake(0, 54, 375, 1));
  EXPECT_EQ(keyboard->subviews()[2], seven);
}

TEST_F(KeyboardLayoutFileTest, MissingOrBrokenFilesGiveTheBackgroundOnly) {
  const std::string broken = "{\"stockv2\": [";
  const std::string otherLayout = R"({"number": {"keys": [{"caption": "1"}]}})";
  // The cast gives the list a single element type; a bare nullptr beside the string pointers would
  // not compile. The three passes cover no file, invalid JSON, and valid JSON without the
  // "stockv2" layout.
  for (const std::string* text : {static_cast<const std::string*>(nullptr), &broken, &otherLayout}) {
    useLayoutFile(text);
    // Made directly, without the host, so that its subviews depend on the layout file alone.
    auto keyboard = makeUI<CvStockV2KeyboardView>(CGRectMake(0, 0, 375, 216));
    EXPECT_TRUE(tavi::findViews<CvKeyboardKey>(keyboard).empty());
    EXPECT_EQ(keyboard->subviews().size(), 1u) << "background only";
    // Ends this pass's override before the next one starts; otherwise the new one would be
    // constructed while the old was still alive.
    bundle_.reset();
    EXPECT_TRUE(tavi::removeItem(folder_));
  }
}

}  // namespace
