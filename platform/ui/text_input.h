// Text input: UITextField and UITextView with their delegates, the keyboard and its notifications.
//
// Programmatic setText never asks the delegate and sends no event or notification (as on the home
// platform). Typing goes through insertText / deleteBackward / replaceText (what the keyboard and
// the test helpers call): the delegate's should-change question with a UTF-16 range, then the
// change, then the control's editing-changed event (text fields) and the text-did-change
// notification, posted with the field as sender and as object (std::shared_ptr of its class).
//
// Becoming first responder brings the keyboard: the field's inputView (or a stand-in for the
// system keyboard) is shown in the keyboard window at the bottom of the screen, and
// "UIKeyboardWillShowNotification" / "UIKeyboardDidShowNotification" are posted when it was hidden
// or changes height; resigning without another field taking over hides it with the two hide
// notifications. Their object is a KeyboardNotificationInfo; their user info carries
// "UIKeyboardFrameBeginUserInfoKey" and "UIKeyboardFrameEndUserInfoKey" as rectangle texts in
// screen points, the keyboard as wide as the screen ("{{0, 451}, {375, 216}}" on a 375 x 667 phone,
// "{{0, 352}, {320, 216}}" on a 320 x 568 one) and "UIKeyboardAnimationDurationUserInfoKey" (0.25).
//
// The input that is first responder draws a caret at its insertion point while its selection is
// empty, and shades a selection behind its text, both in its tint colour (tavi::TextCaret).
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/foundation/run_loop.h"
#include "platform/foundation/text.h"
#include "platform/ui/control.h"
#include "platform/ui/drawing_context.h"

class UITextField;
class UITextView;
class NSAttributedString;
class UIWindow;

inline constexpr const char* UITextFieldTextDidBeginEditingNotification = "UITextFieldTextDidBeginEditingNotification";
inline constexpr const char* UITextFieldTextDidChangeNotification = "UITextFieldTextDidChangeNotification";
inline constexpr const char* UITextFieldTextDidEndEditingNotification = "UITextFieldTextDidEndEditingNotification";
inline constexpr const char* UITextViewTextDidBeginEditingNotification = "UITextViewTextDidBeginEditingNotification";
inline constexpr const char* UITextViewTextDidChangeNotification = "UITextViewTextDidChangeNotification";
inline constexpr const char* UITextViewTextDidEndEditingNotification = "UITextViewTextDidEndEditingNotification";
inline constexpr const char* UIKeyboardWillShowNotification = "UIKeyboardWillShowNotification";
inline constexpr const char* UIKeyboardDidShowNotification = "UIKeyboardDidShowNotification";
inline constexpr const char* UIKeyboardWillHideNotification = "UIKeyboardWillHideNotification";
inline constexpr const char* UIKeyboardDidHideNotification = "UIKeyboardDidHideNotification";

// A phone's caret: two points wide, blinking every half second.
inline constexpr CGFloat kCaretWidth = 2;
inline constexpr double kCaretBlinkInterval = 0.5;

enum class UIKeyboardType { Default = 0, ASCIICapable, NumbersAndPunctuation, URL, NumberPad, PhonePad, NamePhonePad,
                            EmailAddress, DecimalPad, Twitter, WebSearch };
enum class UIReturnKeyType { Default, Go, Google, Join, Next, Route, Search, Send, Yahoo, Done, EmergencyCall, Continue };
enum class UITextBorderStyle { None, Line, Bezel, RoundedRect };
enum class UITextFieldViewMode { Never, WhileEditing, UnlessEditing, Always };
enum class UITextAutocorrectionType { Default, No, Yes };
enum class UITextAutocapitalizationType { None, Words, Sentences, AllCharacters };

struct KeyboardNotificationInfo {
  CGRect beginFrame;
  CGRect endFrame;
  double duration = 0.25;
};

// The keyboard: one per process, shown while a text input is first responder.
class UIKeyboard {
 public:
  // Height of the stand-in for the system keyboard.
  static constexpr CGFloat kSystemKeyboardHeight = 216;
  static bool isVisible();
  // Screen coordinates; zero height when hidden.
  static CGRect frame();
  // The window the input view is shown in (made on first use).
  static std::shared_ptr<UIWindow> window();
  // The view shown now (a custom input view or the system stand-in); nullptr when hidden.
  static std::shared_ptr<UIView> inputView();
  // The primary language of the current input mode ("en-US" unless a test sets "zh-Hans").
  static const std::string& primaryLanguage();
  static void setPrimaryLanguage(std::string language);

  // Used by the text inputs.
  static void show(const std::shared_ptr<UIView>& inputView);
  static void hide();
  static void reset();
};

class UITextFieldDelegate {
 public:
  virtual ~UITextFieldDelegate() = default;
  virtual bool textFieldShouldBeginEditing(UITextField&) { return true; }
  virtual void textFieldDidBeginEditing(UITextField&) {}
  virtual bool textFieldShouldEndEditing(UITextField&) { return true; }
  virtual void textFieldDidEndEditing(UITextField&) {}
  // `range` in UTF-16 units of the current text; `replacement` may be empty (a deletion).
  virtual bool shouldChangeCharactersInRange(UITextField&, tavi::Utf16Range /*range*/, const std::string& /*replacement*/) {
    return true;
  }
  virtual bool textFieldShouldClear(UITextField&) { return true; }
  virtual bool textFieldShouldReturn(UITextField&) { return true; }
};

class UITextField : public UIControl {
 public:
  UITextField() : UITextField(CGRectZero) {}
  explicit UITextField(CGRect frame);
  ~UITextField() override;

  const std::string& text() const { return text_; }
  void setText(std::string text);
  const std::string& placeholder() const { return placeholder_; }
  void setPlaceholder(std::string placeholder) { placeholder_ = std::move(placeholder); setNeedsDisplay(); }
  std::optional<UIColor> placeholderColor() const { return placeholderColor_; }
  void setPlaceholderColor(std::optional<UIColor> color) { placeholderColor_ = color; }
  const UIFont& font() const { return font_; }
  void setFont(UIFont font) { font_ = std::move(font); setNeedsDisplay(); }
  UIColor textColor() const { return textColor_; }
  void setTextColor(UIColor color) { textColor_ = color; setNeedsDisplay(); }
  NSTextAlignment textAlignment() const { return alignment_; }
  void setTextAlignment(NSTextAlignment alignment) { alignment_ = alignment; }
  UITextBorderStyle borderStyle() const { return borderStyle_; }
  // None draws no border; RoundedRect a box with a light grey rim and corners of 5 points, white
  // unless the field has a background colour of its own; Line a thin black frame, Bezel a grey
  // one. A bordered field keeps its text 7 points inside.
  void setBorderStyle(UITextBorderStyle style) { borderStyle_ = style; setNeedsDisplay(); }
  UITextFieldViewMode clearButtonMode() const { return clearButtonMode_; }
  void setClearButtonMode(UITextFieldViewMode mode) { clearButtonMode_ = mode; }
  // True when the clear button shows now (by the mode, the editing state and a non-empty text).
  bool isClearButtonVisible() const;
  bool clearsOnBeginEditing() const { return clearsOnBeginEditing_; }
  void setClearsOnBeginEditing(bool clears) { clearsOnBeginEditing_ = clears; }
  bool isSecureTextEntry() const { return secure_; }
  // A secure field that begins editing again over a text it holds gives it up whole to the first key, as
  // the phone's password fields do: the first typed text replaces it, the first Backspace clears it
  // (the person retyping a refused password never sends the old one with the new one after it). A
  // caret moved first keeps the text.
  void setSecureTextEntry(bool secure) {
    secure_ = secure;
    if (!secure) replacesOnEdit_ = false;
    setNeedsDisplay();
  }
  // What the field shows: the text (one bullet per character when secure), else the placeholder.
  std::string displayedText() const;
  // The line drawRect draws: the shown text, or the placeholder ended with "…" where it is wider
  // than the text area (typed text is never cut: it scrolls within the field).
  std::string drawnLine() const;
  // Where drawRect puts its text, in the bounds. While editing, the whole shown text is drawn from
  // `origin` and cut to `clip`: where it is wider than its room it scrolls sideways so the caret
  // stays in sight, and a right-aligned text keeps the caret's width free at its end. Otherwise
  // `text` is the part of the drawn line that fits (its first wrapped line), placed by the
  // alignment. Empty `text` when nothing is drawn.
  struct LineLayout {
    std::string text;
    CGPoint origin;
    CGFloat width = 0;
    CGRect clip;
  };
  LineLayout lineLayout() const;
  // The caret's rectangle in the bounds while the field is being edited with an empty selection,
  // whatever the blink shows (nullopt otherwise): kCaretWidth wide and a line high at the insertion
  // point, kept inside the text area.
  std::optional<CGRect> caretRect() const;
  UIKeyboardType keyboardType() const { return keyboardType_; }
  void setKeyboardType(UIKeyboardType type) { keyboardType_ = type; }
  UIReturnKeyType returnKeyType() const { return returnKeyType_; }
  void setReturnKeyType(UIReturnKeyType type) { returnKeyType_ = type; }
  void setAutocorrectionType(UITextAutocorrectionType type) { autocorrection_ = type; }
  void setAutocapitalizationType(UITextAutocapitalizationType type) { autocapitalization_ = type; }
  std::shared_ptr<UIView> leftView() const { return leftView_; }
  void setLeftView(std::shared_ptr<UIView> view);
  UITextFieldViewMode leftViewMode() const { return leftViewMode_; }
  void setLeftViewMode(UITextFieldViewMode mode) { leftViewMode_ = mode; }
  std::shared_ptr<UIView> rightView() const { return rightView_; }
  void setRightView(std::shared_ptr<UIView> view);
  UITextFieldViewMode rightViewMode() const { return rightViewMode_; }
  void setRightViewMode(UITextFieldViewMode mode) { rightViewMode_ = mode; }
  void setInputView(std::shared_ptr<UIView> view) { inputView_ = std::move(view); }
  std::shared_ptr<UIView> inputView() const override { return inputView_; }
  std::shared_ptr<UIView> inputAccessoryView() const { return inputAccessoryView_; }
  void setInputAccessoryView(std::shared_ptr<UIView> view) { inputAccessoryView_ = std::move(view); }
  std::shared_ptr<UITextFieldDelegate> delegate() const { return delegate_.lock(); }
  void setDelegate(const std::shared_ptr<UITextFieldDelegate>& delegate) { delegate_ = delegate; }
  bool isEditing() const { return editing_; }
  // Where Tab moves the editing (held weakly; nothing when unset).
  std::shared_ptr<UIResponder> nextKeyResponder() const { return nextKeyResponder_.lock(); }
  void setNextKeyResponder(const std::shared_ptr<UIResponder>& responder) { nextKeyResponder_ = responder; }

  // Selection (a caret when empty), UTF-16 units; typing replaces it. Kept at the end by setText.
  tavi::Utf16Range selectedRange() const { return selection_; }
  // Begins the selection at its location: its other end is the one extendSelection moves.
  void setSelectedRange(tavi::Utf16Range range);
  // The end of the selection that extendSelection moves (the caret when the selection is empty).
  size_t selectionActiveEnd() const;
  // Moves the selection's active end to `to` (UTF-16 units, clamped to the text), the end where the
  // selection began staying: what shift with an arrow does.
  void extendSelection(size_t to);
  // Input-method composition (pinyin): the marked part of the text, if any.
  std::optional<tavi::Utf16Range> markedTextRange() const { return marked_; }
  // Replaces the marked text (or the selection) with `text` kept marked, as an input method does
  // while composing; asks the delegate like typing. An empty text ends the composition.
  [[nodiscard]] bool setMarkedText(std::string_view text);
  // Ends the composition, keeping the text.
  void unmarkText();

  // ---- typing (the keyboard's side)
  // Replaces the selection with `text`; false when the delegate refused.
  [[nodiscard]] bool insertText(std::string_view text);
  // Deletes the selection or the composed character before the caret; false when refused or empty.
  [[nodiscard]] bool deleteBackward();
  // Replaces `range` (a paste over a selection, …); false when refused.
  [[nodiscard]] bool replaceText(tavi::Utf16Range range, std::string_view text);
  // The clear button: asks textFieldShouldClear, then empties the text like a deletion.
  [[nodiscard]] bool clearButtonTapped();
  // The return key: textFieldShouldReturn's answer, after sending editing-did-end-on-exit.
  bool returnKeyTapped();

  bool canBecomeFirstResponder() const override { return isEnabled(); }
  bool tapIsDefaultAction() const override { return true; }
  [[nodiscard]] bool becomeFirstResponder() override;
  [[nodiscard]] bool resignFirstResponder() override;
  void touchesEnded(const UITouchSet& touches, UIEvent* event) override;

  // Side views sit at the left and right edges, centred vertically, shown by their modes; the text
  // takes the room between them.
  void layoutSubviews() override;
  CGRect textRectForBounds(CGRect bounds) const;

  CGSize sizeThatFits(CGSize size) const override;
  CGSize intrinsicContentSize() const override;
  void drawRect(CGContext& context, CGRect rect) override;
  bool drawsContent() const override { return true; }
  std::string debugDescription() const override;

 private:
  bool showsSideView(UITextFieldViewMode mode) const;
  void drawBorder(CGContext& context) const;
  // The text rect's strip of one line's height, centred as the line is drawn.
  CGRect lineBand() const;
  // The x of a caret at UTF-16 index `at` of the text, from the start of the shown line.
  CGFloat offsetInLine(const std::string& line, size_t at) const;
  // After the text, the selection or the focus changed: the caret shown again (or taken away).
  void caretMoved();
  [[nodiscard]] bool applyEdit(tavi::Utf16Range range, std::string_view text, bool keepMarked);
  // What the next typed text or Backspace edits: the composition, else the whole text the field gives
  // up (replacesOnEdit_), else the selection.
  tavi::Utf16Range editedRange() const;
  void postChange();

  std::string text_;
  std::string placeholder_;
  std::optional<UIColor> placeholderColor_;
  UIFont font_ = UIFont::systemFontOfSize(17);
  UIColor textColor_ = UIColor::blackColor();
  NSTextAlignment alignment_ = NSTextAlignment::Left;
  UITextBorderStyle borderStyle_ = UITextBorderStyle::None;
  UITextFieldViewMode clearButtonMode_ = UITextFieldViewMode::Never;
  UITextFieldViewMode leftViewMode_ = UITextFieldViewMode::Never;
  UITextFieldViewMode rightViewMode_ = UITextFieldViewMode::Never;
  UIKeyboardType keyboardType_ = UIKeyboardType::Default;
  UIReturnKeyType returnKeyType_ = UIReturnKeyType::Default;
  UITextAutocorrectionType autocorrection_ = UITextAutocorrectionType::Default;
  UITextAutocapitalizationType autocapitalization_ = UITextAutocapitalizationType::Sentences;
  std::shared_ptr<UIView> leftView_;
  std::shared_ptr<UIView> rightView_;
  std::shared_ptr<UIView> inputView_;
  std::shared_ptr<UIView> inputAccessoryView_;
  std::weak_ptr<UITextFieldDelegate> delegate_;
  std::weak_ptr<UIResponder> nextKeyResponder_;
  tavi::Utf16Range selection_;
  size_t anchor_ = 0;  // where the selection began
  std::optional<tavi::Utf16Range> marked_;
  // How far an edited text wider than its room is scrolled (points); kept between drawings so the
  // text moves only when the caret would leave the room.
  mutable CGFloat scroll_ = 0;
  bool clearsOnBeginEditing_ = false;
  bool secure_ = false;
  bool replacesOnEdit_ = false;  // see setSecureTextEntry
  bool editing_ = false;
};

class UITextViewDelegate {
 public:
  virtual ~UITextViewDelegate() = default;
  virtual bool textViewShouldBeginEditing(UITextView&) { return true; }
  virtual void textViewDidBeginEditing(UITextView&) {}
  virtual bool textViewShouldEndEditing(UITextView&) { return true; }
  virtual void textViewDidEndEditing(UITextView&) {}
  virtual bool shouldChangeTextInRange(UITextView&, tavi::Utf16Range /*range*/, const std::string& /*replacement*/) {
    return true;
  }
  virtual void textViewDidChange(UITextView&) {}
  virtual void textViewDidChangeSelection(UITextView&) {}
};

// A multi-line editable text. A view here, not a scroll view, yet its text scrolls within it as a
// phone's does: a text taller than the view is drawn moved up (cut at the view's edges) so that,
// while the view is edited, the line of the caret stays in sight.
class UITextView : public UIView {
 public:
  UITextView() : UITextView(CGRectZero) {}
  explicit UITextView(CGRect frame);
  ~UITextView() override;

  const std::string& text() const { return text_; }
  // Plain text: no paragraph line spacing.
  void setText(std::string text);
  // Attributed text as a text view of uniform text shows it: its characters, and the font, colour
  // and paragraph line spacing of its first run where they are set.
  void setAttributedText(const NSAttributedString& text);
  // Extra space between lines (0: lines follow each other at the font's line height).
  CGFloat lineSpacing() const { return lineSpacing_; }
  const UIFont& font() const { return font_; }
  void setFont(UIFont font) { font_ = std::move(font); setNeedsDisplay(); }
  UIColor textColor() const { return textColor_; }
  void setTextColor(UIColor color) { textColor_ = color; setNeedsDisplay(); }
  NSTextAlignment textAlignment() const { return alignment_; }
  void setTextAlignment(NSTextAlignment alignment) { alignment_ = alignment; }
  bool isEditable() const { return editable_; }
  void setEditable(bool editable) { editable_ = editable; }
  bool isSelectable() const { return selectable_; }
  void setSelectable(bool selectable) { selectable_ = selectable; }
  // Within the container's inset each line keeps this much space on either side, as the system's
  // text views do: text never touches the view's edges.
  static constexpr CGFloat kLineFragmentPadding = 5;
  UIEdgeInsets textContainerInset() const { return inset_; }
  void setTextContainerInset(UIEdgeInsets inset) { inset_ = inset; }
  UIKeyboardType keyboardType() const { return keyboardType_; }
  void setKeyboardType(UIKeyboardType type) { keyboardType_ = type; }
  UIReturnKeyType returnKeyType() const { return returnKeyType_; }
  void setReturnKeyType(UIReturnKeyType type) { returnKeyType_ = type; }
  void setInputView(std::shared_ptr<UIView> view) { inputView_ = std::move(view); }
  std::shared_ptr<UIView> inputView() const override { return inputView_; }
  std::shared_ptr<UITextViewDelegate> delegate() const { return delegate_.lock(); }
  void setDelegate(const std::shared_ptr<UITextViewDelegate>& delegate) { delegate_ = delegate; }
  bool isEditing() const { return editing_; }
  // Where Tab moves the editing (held weakly; nothing when unset).
  std::shared_ptr<UIResponder> nextKeyResponder() const { return nextKeyResponder_.lock(); }
  void setNextKeyResponder(const std::shared_ptr<UIResponder>& responder) { nextKeyResponder_ = responder; }
  tavi::Utf16Range selectedRange() const { return selection_; }
  // As a field's: the selection begins at its location; the delegate hears of the change.
  void setSelectedRange(tavi::Utf16Range range);
  size_t selectionActiveEnd() const;
  void extendSelection(size_t to);
  // The caret's rectangle in the bounds while the view is being edited with an empty selection,
  // whatever the blink shows (nullopt otherwise, or when the view is too short to show its line): on
  // the wrapped line that holds the insertion point, kCaretWidth wide and a line high, where the
  // scrolled text shows that line.
  std::optional<CGRect> caretRect() const;
  // What the view holds at its width: the view's width, and the height of its lines (the empty line
  // after a closing line break among them, where typing goes on) with the container's inset; at
  // least one line's. sizeThatFits gives the same height at the width it is asked for.
  CGSize contentSize() const;
  // How far the text is scrolled up within the view (x is always 0). While the view is edited it is
  // the least that keeps the line of the caret (the moving end of a selection) within the text area,
  // following the caret up and down; otherwise it stays where it was left (scrollRangeToVisible
  // moves it). It never goes past the content below the view: a text that shrinks, or a view that
  // grows, brings it down, to 0 once the text fits.
  CGPoint contentOffset() const;
  // Scrolls the least needed to show the line that holds the end of `range` (UTF-16 units): where
  // text put in by code goes on while the view is not edited (an emoji chosen on a board).
  void scrollRangeToVisible(tavi::Utf16Range range);

  [[nodiscard]] bool insertText(std::string_view text);
  [[nodiscard]] bool deleteBackward();
  [[nodiscard]] bool replaceText(tavi::Utf16Range range, std::string_view text);

  bool canBecomeFirstResponder() const override { return editable_; }
  bool tapIsDefaultAction() const override { return editable_; }
  [[nodiscard]] bool becomeFirstResponder() override;
  [[nodiscard]] bool resignFirstResponder() override;
  void touchesEnded(const UITouchSet& touches, UIEvent* event) override;

  CGSize sizeThatFits(CGSize size) const override;
  void drawRect(CGContext& context, CGRect rect) override;
  bool drawsContent() const override { return true; }
  std::string debugDescription() const override;

 private:
  // One wrapped line as drawRect draws it: its bytes of the text (a line break after it is not
  // part of it), its text and its top-left corner.
  struct WrappedLine {
    size_t start = 0, end = 0;
    std::string text;
    CGPoint origin;
  };
  std::vector<WrappedLine> wrappedLines() const;
  // The line of the caret at UTF-16 index `at`, kCaretWidth wide, as the unscrolled text shows it.
  CGRect caretLine(size_t at) const;
  // contentOffset's y, brought up to date with the text, the caret and the view's height.
  CGFloat scrolledBy() const;
  // The least move of scroll_ that brings `line` (unscrolled) within the text area.
  void bringIntoSight(CGRect line) const;
  CGRect textArea() const;
  // The container's inset with the line padding beside it.
  UIEdgeInsets textInsets() const;
  // After the text, the selection or the focus changed: the caret shown again (or taken away).
  void caretMoved();

  std::string text_;
  UIFont font_ = UIFont::systemFontOfSize(12);
  UIColor textColor_ = UIColor::blackColor();
  NSTextAlignment alignment_ = NSTextAlignment::Left;
  UIEdgeInsets inset_{8, 0, 8, 0};
  CGFloat lineSpacing_ = 0;
  UIKeyboardType keyboardType_ = UIKeyboardType::Default;
  UIReturnKeyType returnKeyType_ = UIReturnKeyType::Default;
  std::shared_ptr<UIView> inputView_;
  std::weak_ptr<UITextViewDelegate> delegate_;
  std::weak_ptr<UIResponder> nextKeyResponder_;
  tavi::Utf16Range selection_;
  size_t anchor_ = 0;  // where the selection began
  // How far the text is scrolled up (points); kept between drawings so the text moves only when the
  // caret would leave the text area.
  mutable CGFloat scroll_ = 0;
  bool editable_ = true;
  bool selectable_ = true;
  bool editing_ = false;
};

// The keys of a keyboard that edit rather than type, and the edit menu's commands a key gives.
enum class UIEditingKey { Backspace, Delete, Left, Right, Up, Down, Home, End, Return, Tab, SelectAll, Copy, Cut, Paste };

// A first responder that is not a text input but takes editing keys: a board standing in for the
// keyboard takes the keys it has.
class UIEditingKeyTarget {
 public:
  virtual ~UIEditingKeyTarget() = default;
  // True when it took the key.
  virtual bool editingKeyPressed(UIEditingKey key) = 0;
};

namespace tavi {
// An editing key for the first responder, as the keyboard sends it, when that is a text input:
// Backspace and Delete remove the selection or the character before / after the caret (asking the
// delegate as typing does); the arrows, Home and End move the caret (Up and Down by line in a text
// view, to the start and end in a field), or with `extendSelection` (the shift key held) move the
// selection's moving end, its other end staying where the selection began; Return is a field's
// return key and a text view's newline, which the view's delegate may take instead (a chat bar
// whose return key sends); Tab makes the input's next key responder the first responder where the
// screen set one. The edit menu's commands: SelectAll selects the whole text; Copy puts the
// selection on the clipboard and Cut does so once the selection is deleted (asking the delegate as
// typing does), neither out of a secure field; Paste replaces the selection with the clipboard's
// text as one typed text, the delegate's one question deciding on all of it (a field takes one
// line: the breaks of a pasted text become spaces). Another first responder that is a
// UIEditingKeyTarget is handed the key. False when no responder took it or the key changed nothing.
bool sendEditingKey(UIEditingKey key, bool extendSelection = false);

// The clipboard Copy, Cut and Paste use: the process's own text until a host installs the window
// system's (the windowed host does, so a person pastes what they copied elsewhere). Main thread.
struct TextClipboard {
  std::function<std::optional<std::string>()> read;
  std::function<void(const std::string&)> write;
};
// Installs `clipboard` (empty functions: the process's own again); returns the one it replaces.
TextClipboard installTextClipboard(TextClipboard clipboard);
std::optional<std::string> clipboardText();
void setClipboardText(const std::string& text);

// The caret of the text input that is first responder: one in the process at a time, held by the
// input while it is edited with an empty selection. It blinks on the main run loop's clock, shown
// then hidden for kCaretBlinkInterval each, and is shown again with its blink started over whenever
// the text, the selection or the focus changes, so a person sees at once where typing goes. Each
// blink marks only the input for display; no blink is pending while no input holds the caret.
// Main thread.
class TextCaret {
 public:
  // Gives the caret to `input` (from any other holder), shown, and starts its blink over.
  static void restart(UIView& input);
  // Takes the caret from `input`, marking it for display unless it is going away (`redraw` false);
  // nothing when another input holds it.
  static void stop(UIView& input, bool redraw = true);
  // Whether `input` holds the caret, is first responder and its caret is to be drawn now: in the
  // blink's shown half, or always while a ScopedSteadyCaret lives.
  static bool isDrawnIn(const UIView& input);
  // The input holding the caret (nullptr when none).
  static std::shared_ptr<UIView> holder();
  // Whether the blink is in its shown half (false when no input holds the caret).
  static bool blinkShown();
  // The caret's rectangle in `view`'s coordinates (an ancestor of the holder, its window), nullopt
  // when no input holds it.
  static std::optional<CGRect> frameInView(const UIView& view);
  // The main run loop's timed task of the next blink, 0 when none. The blink is no work that a
  // screen waits for: a host judging whether the screen has settled leaves it out.
  static RunLoop::TaskId pendingBlink();
};

// While one lives (on the main thread), a caret draws as in the blink's shown half whatever the
// phase: a digest of the picture that a blink does not change, a shot that shows where typing goes.
class ScopedSteadyCaret {
 public:
  ScopedSteadyCaret();
  ~ScopedSteadyCaret();
  ScopedSteadyCaret(const ScopedSteadyCaret&) = delete;
  ScopedSteadyCaret& operator=(const ScopedSteadyCaret&) = delete;
};
}  // namespace tavi


using UITextFieldPtr = std::shared_ptr<UITextField>;
using UITextViewPtr = std::shared_ptr<UITextView>;
