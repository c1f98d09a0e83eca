/*
 * Drives a text field and a text view through typing, deleting, composing, focus changes and edits
 * made in code, and checks the text, the delegate questions and the notifications that result. Two
 * helpers watch from outside: a delegate that answers edits by a length limit, and a log
 * subscribed to the default notification center for as long as it lives. The log hears nothing
 * posted before it is built, so a test creates it ahead of the steps it measures. Keyboard state
 * is read through static calls, so the fields of a test share it.
 */
#include "platform/ui/text_input.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <nlohmann/json.hpp>

#include "platform/foundation/notification_center.h"
#include "platform/ui/ui_test_fixture.h"

namespace {

// Keeps the questions it is asked and refuses edits that would pass a limit (UTF-16 units).
class LimitDelegate : public UITextFieldDelegate {
 public:
  explicit LimitDelegate(size_t limit) : limit_(limit) {}
  bool shouldChangeCharactersInRange(UITextField& field, tavi::Utf16Range range, const std::string& text) override {
    // Stored before the verdict, so refused edits are in the list too.
    asked.push_back({range, text});
    // The length the edit would leave: the old length, less the replaced range, plus the new text.
    // With a limit of 4, adding "c" to "😀ab" gives 4 - 0 + 1 = 5 and is refused. The subtraction
    // is unsigned, so the range has to lie inside the current text.
    size_t after = tavi::utf16Length(field.text()) - range.length + tavi::utf16Length(text);
    return after <= limit_;
  }
  bool textFieldShouldReturn(UITextField&) override {
    ++returns;
    return false;
  }
  std::vector<std::pair<tavi::Utf16Range, std::string>> asked;
  int returns = 0;

 private:
  size_t limit_;
};

// Records the names (and for keyboard notifications the end frame) of what is posted.
class NotificationLog {
 public:
  NotificationLog() {
    // The callback holds a plain pointer to this log, so the token is kept for the destructor to
    // unsubscribe with; otherwise a later notification would write into a dead object.
    token_ = tavi::NotificationCenter::defaultCenter().addObserverForName("", nullptr, [this](const tavi::Notification& n) {
      // Searching backwards from position 0 can match at the start alone, which makes this a
      // prefix test.
      if (n.name().rfind("UIKeyboard", 0) == 0) {
        names.push_back(n.name() + " " + n.userInfo()["UIKeyboardFrameEndUserInfoKey"].get<std::string>());
      } else if (n.name().rfind("UIText", 0) == 0) {
        names.push_back(n.name());
        // The pointer form of any_cast gives null for another type, so a sender not held as a
        // shared UITextField is skipped instead of throwing. The stored pointers serve to compare
        // identity and keep nothing alive.
        if (auto field = std::any_cast<std::shared_ptr<UITextField>>(&n.object())) senders.push_back((*field).get());
      }
    });
  }
  ~NotificationLog() { tavi::NotificationCenter::defaultCenter().removeObserver(token_); }
  std::vector<std::string> names;
  std::vector<UITextField*> senders;

 private:
  tavi::NotificationCenter::Token token_;
};

class TextInputTest : public UITestBase {};

TEST_F(TextInputTest, TypingAsksTheDelegateWithUtf16RangesAndNotifies) {
  auto field = tavi::makeUI<UITextField>(CGRectMake(0, 0, 200, 30));
  auto delegate = std::make_shared<LimitDelegate>(4);
  field->setDelegate(delegate);
  int changedEvents = 0;
  field->addTarget(tavi::bindBlock("changed", [&](tavi::Object*) { ++changedEvents; }), UIControlEventEditingChanged);
  NotificationLog log;

  EXPECT_TRUE(tavi::typeText(field, "😀a"));
  EXPECT_EQ(delegate->asked[0].first, (tavi::Utf16Range{0, 0}));
  EXPECT_EQ(delegate->asked[1].first, (tavi::Utf16Range{2, 0}));  // after the two-unit emoji
  // The "b" goes in before the "c" is refused, so the call reports failure and still leaves one
  // more character in the field.
  EXPECT_FALSE(tavi::typeText(field, "bc"));                      // "c" would make 5 units
  EXPECT_EQ(field->text(), "😀ab");
  EXPECT_FALSE(tavi::typeText(field, "xy", true));  // a paste that passes the limit is refused whole
  EXPECT_EQ(field->text(), "😀ab");
  // One event for each accepted character: the emoji, "a" and "b". The refused "c" and the refused
  // paste add none.
  EXPECT_EQ(changedEvents, 3);
  EXPECT_EQ(std::count(log.names.begin(), log.names.end(), UITextFieldTextDidChangeNotification), 3);
  EXPECT_EQ(log.senders.back(), field.get());

  // Backspace removes the whole emoji when it is the last character.
  field->setText("a😀");
  EXPECT_TRUE(tavi::deleteBackward(field));
  // In "a😀" the emoji covers units 1 and 2, hence start 1 and length 2; the delegate agrees
  // because 3 - 2 + 0 = 1 is under its limit.
  EXPECT_EQ(delegate->asked.back().first, (tavi::Utf16Range{1, 2}));
  EXPECT_EQ(field->text(), "a");

  // Setting the text in code asks nobody and sends nothing.
  size_t asked = delegate->asked.size();
  // These 14 units are far over the limit of 4, so the limit binds edits by the user and not text
  // set in code.
  field->setText("something long");
  EXPECT_EQ(delegate->asked.size(), asked);
  // The fourth event belongs to the Backspace; neither setText call added one.
  EXPECT_EQ(changedEvents, 4);

  EXPECT_FALSE(tavi::pressReturn(field));
  EXPECT_EQ(delegate->returns, 1);
}

TEST_F(TextInputTest, KeyboardShowsWithTheInputViewAndHidesOnlyWhenEditingEnds) {
  auto window = makeWindow();
  auto first = tavi::makeUI<UITextField>(CGRectMake(0, 0, 200, 30));
  auto second = tavi::makeUI<UITextField>(CGRectMake(0, 40, 200, 30));
  window->addSubview(first);
  window->addSubview(second);

  // A custom input view that records entering a window (keyboards build their keys there).
  struct Pad : UIView {
    using UIView::UIView;
    int windowEntries = 0;
    // The window is null when the view leaves one, so entries alone are counted.
    void willMoveToWindow(const std::shared_ptr<UIWindow>& w) override { windowEntries += w ? 1 : 0; }
  };
  auto pad = std::make_shared<Pad>(CGRectMake(0, 0, 320, 250));
  second->setInputView(pad);
  NotificationLog log;

  EXPECT_TRUE(tavi::tapView(first));
  EXPECT_TRUE(first->isEditing());
  EXPECT_TRUE(UIKeyboard::isVisible());
  // The keyboard sits on the bottom edge of a screen 667 high: 451 + 216 = 667.
  EXPECT_EQ(UIKeyboard::frame(), CGRectMake(0, 451, 375, 216));

  EXPECT_TRUE(second->becomeFirstResponder());
  EXPECT_FALSE(first->isEditing());
  EXPECT_EQ(pad->windowEntries, 1);
  EXPECT_EQ(pad->window(), UIKeyboard::window());
  // The pad's own height of 250 puts the top at 667 - 250 = 417, while its width of 320 gives way
  // to the full 375.
  EXPECT_EQ(UIKeyboard::frame(), CGRectMake(0, 417, 375, 250));

  EXPECT_TRUE(window->endEditing(true));
  EXPECT_FALSE(UIKeyboard::isVisible());
  EXPECT_EQ(pad->window(), nullptr);
  // The whole sequence is compared, so order counts: the first field ends before the second
  // begins, and no hide comes between them, just a second show with the new height. A hide reports
  // where the keyboard ends up, with its top at 667, just below the screen.
  EXPECT_EQ(log.names, (std::vector<std::string>{
                           UITextFieldTextDidBeginEditingNotification,
                           "UIKeyboardWillShowNotification {{0, 451}, {375, 216}}",
                           "UIKeyboardDidShowNotification {{0, 451}, {375, 216}}",
                           UITextFieldTextDidEndEditingNotification,
                           UITextFieldTextDidBeginEditingNotification,
                           "UIKeyboardWillShowNotification {{0, 417}, {375, 250}}",
                           "UIKeyboardDidShowNotification {{0, 417}, {375, 250}}",
                           UITextFieldTextDidEndEditingNotification,
                           "UIKeyboardWillHideNotification {{0, 667}, {375, 250}}",
                           "UIKeyboardDidHideNotification {{0, 667}, {375, 250}}",
                       }));
}

TEST_F(TextInputTest, FieldRefusingToEndKeepsTheKeyboardUnlessForced) {
  struct Sticky : UITextFieldDelegate {
    bool textFieldShouldEndEditing(UITextField&) override { return false; }
  };
  auto sticky = std::make_shared<Sticky>();
  auto field = tavi::makeUI<UITextField>();
  field->setDelegate(sticky);
  auto container = std::make_shared<UIView>();
  container->addSubview(field);
  ASSERT_TRUE(field->becomeFirstResponder());
  // Called on the container, so the edited field has to be found among its subviews. Without force
  // the delegate's refusal stands and the call returns false; with force the refusal is overruled.
  EXPECT_FALSE(container->endEditing(false));
  EXPECT_TRUE(field->isFirstResponder());
  EXPECT_TRUE(container->endEditing(true));
  EXPECT_FALSE(field->isFirstResponder());
}

TEST_F(TextInputTest, SecureEntryClearButtonAndComposition) {
  auto field = tavi::makeUI<UITextField>();
  field->setPlaceholder("请输入密码");
  EXPECT_EQ(field->displayedText(), "请输入密码");
  field->setSecureTextEntry(true);
  field->setText("ab😀");
  // One bullet for each character a person sees: "ab😀" is 4 UTF-16 units but shows 3 bullets.
  EXPECT_EQ(field->displayedText(), "\u2022\u2022\u2022");

  field->setClearButtonMode(UITextFieldViewMode::WhileEditing);
  // This mode needs both an editing session and some text to clear. Here the session is lacking;
  // after the tap below the text is.
  EXPECT_FALSE(field->isClearButtonVisible());
  EXPECT_TRUE(field->becomeFirstResponder());
  EXPECT_TRUE(field->isClearButtonVisible());
  EXPECT_TRUE(field->clearButtonTapped());
  EXPECT_EQ(field->text(), "");
  EXPECT_FALSE(field->isClearButtonVisible());

  // Pinyin composition: marked text stays marked until committed.
  field->setSecureTextEntry(false);
  EXPECT_TRUE(field->insertText("股"));
  EXPECT_TRUE(field->setMarkedText("piao"));
  EXPECT_EQ(field->text(), "股piao");
  EXPECT_EQ(field->markedTextRange(), (tavi::Utf16Range{1, 4}));
  // Inserting replaces the marked range {1, 4} instead of adding after it, so "piao" goes and the
  // mark goes with it.
  EXPECT_TRUE(field->insertText("票"));
  EXPECT_EQ(field->text(), "股票");
  EXPECT_FALSE(field->markedTextRange().has_value());
}

// A password field left with the refused password and tapped again: the person retypes the password,
// and the first key replaces the old one whole instead of adding to it ("abc12345newpass99" signed in
// with nothing). Once replaced, typing goes on as usual; a caret moved first keeps the text, and a
// field that shows its text keeps it too.
TEST_F(TextInputTest, ASecureFieldEditedAgainGivesUpItsTextToTheFirstKey) {
  struct Case {
    const char* name;
    bool secure;
    bool moveCaret;                   // Left arrow first
    std::vector<std::string> typed;   // "\b" is Backspace
    const char* text;
  } cases[] = {
      {"the new password", true, false, {"n", "e", "w"}, "new"},
      {"typed at once", true, false, {"newpass99"}, "newpass99"},
      {"Backspace first", true, false, {"\b", "x"}, "x"},
      {"Backspace twice", true, false, {"\b", "\b"}, ""},
      {"a caret moved first", true, true, {"x"}, "abc1234x5"},
      {"a shown password", false, false, {"x"}, "abc12345x"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto field = tavi::makeUI<UITextField>();
    field->setSecureTextEntry(true);
    ASSERT_TRUE(field->becomeFirstResponder());
    ASSERT_TRUE(field->insertText("abc12345"));
    // The text must be left over from an earlier session, since the rule applies to a field edited
    // again; "new" typed in a single session just grows letter by letter.
    ASSERT_TRUE(field->resignFirstResponder());
    field->setSecureTextEntry(c.secure);
    ASSERT_TRUE(field->becomeFirstResponder());
    // Offset 7 lies between the "4" and the "5" of "abc12345", so the "x" lands there and nothing
    // is replaced.
    if (c.moveCaret) field->setSelectedRange({7, 0});
    // Results are dropped because the second Backspace meets an empty field; the final text is
    // what is judged.
    for (const auto& key : c.typed) (void)(key == "\b" ? field->deleteBackward() : field->insertText(key));
    EXPECT_EQ(field->text(), c.text);
    ASSERT_TRUE(field->resignFirstResponder());
  }
}

TEST_F(TextInputTest, SideViewsFollowTheirModesAndNarrowTheText) {
  auto field = tavi::makeUI<UITextField>(CGRectMake(0, 0, 200, 40));
  auto icon = std::make_shared<UIView>(CGRectMake(0, 0, 30, 20));
  auto eye = std::make_shared<UIView>(CGRectMake(0, 0, 24, 24));
  field->setLeftView(icon);
  field->setLeftViewMode(UITextFieldViewMode::Always);
  field->setRightView(eye);
  field->setRightViewMode(UITextFieldViewMode::WhileEditing);
  field->layoutIfNeeded();
  // Side views keep their size and are centred vertically: (40 - 20) / 2 = 10.
  EXPECT_EQ(icon->frame(), CGRectMake(0, 10, 30, 20));
  EXPECT_TRUE(eye->isHidden());
  EXPECT_EQ(field->textRectForBounds(field->bounds()), CGRectMake(30, 0, 170, 40));
  EXPECT_TRUE(field->becomeFirstResponder());
  // Editing changes which side views show, so the field is laid out again before their frames are
  // read.
  field->layoutIfNeeded();
  EXPECT_FALSE(eye->isHidden());
  // Flush with the right edge: x is 200 - 24 = 176 and y is (40 - 24) / 2 = 8. The text then loses
  // both sides, 200 - 30 - 24 = 146.
  EXPECT_EQ(eye->frame(), CGRectMake(176, 8, 24, 24));
  EXPECT_EQ(field->textRectForBounds(field->bounds()), CGRectMake(30, 0, 146, 40));
}

TEST_F(TextInputTest, TextViewTellsItsDelegateAndNotifies) {
  struct Recorder : UITextViewDelegate {
    std::vector<std::string> texts;
    void textViewDidChange(UITextView& v) override { texts.push_back(v.text()); }
    bool shouldChangeTextInRange(UITextView&, tavi::Utf16Range, const std::string& text) override { return text != "\n"; }
  };
  auto recorder = std::make_shared<Recorder>();
  auto view = tavi::makeUI<UITextView>(CGRectMake(0, 0, 100, 100));
  view->setDelegate(recorder);
  EXPECT_TRUE(tavi::typeText(view, "好"));
  EXPECT_FALSE(tavi::typeText(view, "\n"));
  EXPECT_TRUE(view->isEditing());
  // The newline was refused before it changed anything, so no second change is reported.
  EXPECT_EQ(recorder->texts, std::vector<std::string>{"好"});
  view->setEditable(false);
  EXPECT_TRUE(view->resignFirstResponder());
  EXPECT_FALSE(view->becomeFirstResponder());
}

}  // namespace

#include "platform/ui/attributed_string.h"

namespace {

TEST(TextViewAttributedTextTest, TakesFontColourAndLineSpacingOfItsFirstRunAndPlainTextDropsTheSpacing) {
  auto view = tavi::makeUI<UITextView>(CGRectMake(0, 0, 300, 100));
  const UIFont font = UIFont::systemFontOfSize(16);
  const UIColor grey(74.0 / 255, 74.0 / 255, 74.0 / 255, 1);
  const std::string text = "第一行\n第二行\n第三行";
  view->setText(text);
  view->setFont(font);
  // The reference height, taken with the same font and text but no line spacing.
  const CGFloat plain = view->sizeThatFits(CGSizeMake(300, 0)).height;

  TextAttributes attributes;
  attributes.font = font;
  attributes.foregroundColor = grey;
  attributes.lineSpacing = 5;
  // A different font is set first, so the 16 point font found afterwards can only have come from
  // the attributed string.
  view->setFont(UIFont::systemFontOfSize(9));
  view->setAttributedText(NSAttributedString(text, attributes));
  EXPECT_EQ(view->text(), text);
  EXPECT_EQ(view->font(), font);
  EXPECT_EQ(view->textColor(), grey);
  EXPECT_EQ(view->lineSpacing(), 5);
  EXPECT_EQ(view->sizeThatFits(CGSizeMake(300, 0)).height, plain + 2 * 5) << "between three lines, not after";

  view->setText(text);
  EXPECT_EQ(view->lineSpacing(), 0);
  // Equal to the reference height because plain text drops the spacing but keeps the 16 point
  // font.
  EXPECT_EQ(view->sizeThatFits(CGSizeMake(300, 0)).height, plain);
}

}  // namespace
