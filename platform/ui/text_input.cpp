/*
 * Runs the on-screen keyboard, the blinking caret, and the editing of single-line fields and
 * multi-line text views. Three process-wide records tie it together: the keyboard's state, the
 * caret's single holder, and the clipboard. A key press enters through sendEditingKey, which finds
 * the first responder and calls its editing methods; these clamp the range, ask the delegate,
 * change the text, move the caret and then announce the change. Taking focus raises a "switching"
 * flag around the base class call, so that an input giving up focus meanwhile leaves the keyboard
 * up. Text offsets are UTF-16 units at the interface, and are turned into byte offsets where lines
 * are measured.
 */
#include "platform/ui/text_input.h"

#include <algorithm>
#include <any>
#include <cmath>
#include <nlohmann/json.hpp>
#include <utility>

#include "platform/foundation/notification_center.h"
#include "platform/ui/attributed_string.h"
#include "platform/ui/label.h"
#include "platform/ui/text_measure.h"
#include "platform/ui/window.h"

// ---------------------------------------------------------------------------------------------
// UIKeyboard

namespace {

// The one keyboard's state. While it is hidden, inputView is null and frame is zero, while window
// and systemStandIn are kept for the next show; reset() drops them too.
struct KeyboardState {
  std::shared_ptr<UIWindow> window;
  std::shared_ptr<UIView> inputView;
  std::shared_ptr<UIView> systemStandIn;
  CGRect frame;
  bool visible = false;
  bool switching = false;  // one text input hands the keyboard to another
  std::string language = "en-US";
};

// Never destroyed, like the caret's and the first responder's records: views destroyed at exit (the
// application's, a screen a singleton keeps) still end their editing through them.
KeyboardState& keyboard() {
  static auto* state = new KeyboardState;
  return *state;
}

// Posts one keyboard notification with the same frames and duration in two forms: a typed
// KeyboardNotificationInfo as the object and a JSON dictionary of strings and numbers. The
// duration is written in both places and has to stay equal.
void postKeyboard(const char* name, CGRect begin, CGRect end) {
  nlohmann::ordered_json info;
  info["UIKeyboardFrameBeginUserInfoKey"] = NSStringFromCGRect(begin);
  info["UIKeyboardFrameEndUserInfoKey"] = NSStringFromCGRect(end);
  info["UIKeyboardAnimationDurationUserInfoKey"] = 0.25;
  info["UIKeyboardAnimationCurveUserInfoKey"] = 7;
  tavi::NotificationCenter::defaultCenter().post(name, nullptr, std::any(KeyboardNotificationInfo{begin, end, 0.25}), info);
}

// The object is matched by its exact type when taken out of the std::any, so callers here pass a
// shared_ptr to the concrete input class and not to a base.
void postText(const char* name, const void* sender, std::any object) {
  tavi::NotificationCenter::defaultCenter().post(name, sender, std::move(object));
}

}  // namespace

bool UIKeyboard::isVisible() { return keyboard().visible; }
CGRect UIKeyboard::frame() { return keyboard().visible ? keyboard().frame : CGRectZero; }
std::shared_ptr<UIView> UIKeyboard::inputView() { return keyboard().visible ? keyboard().inputView : nullptr; }
const std::string& UIKeyboard::primaryLanguage() { return keyboard().language; }
void UIKeyboard::setPrimaryLanguage(std::string language) { keyboard().language = std::move(language); }

// Made on first use and again after reset(). Its level is one below the status bar's, and its
// frame stays zero until show() places it.
std::shared_ptr<UIWindow> UIKeyboard::window() {
  KeyboardState& k = keyboard();
  if (!k.window) {
    k.window = std::make_shared<UIWindow>(CGRectZero);
    k.window->setWindowLevel(UIWindowLevelStatusBar - 1);
    k.window->setAccessibilityIdentifier("keyboard");
  }
  return k.window;
}

void UIKeyboard::show(const std::shared_ptr<UIView>& requested) {
  KeyboardState& k = keyboard();
  CGRect screen = UIScreen::mainScreen().bounds();
  std::shared_ptr<UIView> view = requested;
  if (!view) {
    if (!k.systemStandIn) {
      k.systemStandIn = std::make_shared<UIView>(CGRectMake(0, 0, screen.size.width, kSystemKeyboardHeight));
      k.systemStandIn->setAccessibilityIdentifier("system keyboard");
    }
    view = k.systemStandIn;
  }
  // A view without a height of its own gets the system keyboard's height. On a screen 800 high, a
  // view 300 high gives an end frame at y 500, and a first showing begins at y 800, just below the
  // screen.
  CGFloat height = view->frame().size.height > 0 ? view->frame().size.height : kSystemKeyboardHeight;
  CGRect end = CGRectMake(0, screen.size.height - height, screen.size.width, height);
  CGRect begin = k.visible ? k.frame : CGRectMake(0, screen.size.height, screen.size.width, height);
  // Decided before k.frame and k.visible are overwritten below. Two inputs with keyboards of one
  // size can follow each other without a second pair of notifications.
  bool announce = !k.visible || !(end == k.frame);
  auto win = window();
  if (k.inputView != view) {
    // The old view is removed only while it still sits in the keyboard window; one that has since
    // been put elsewhere is left where it is.
    if (k.inputView && k.inputView->superview() == win) k.inputView->removeFromSuperview();
    k.inputView = view;
  }
  // The "will" notification goes out before the frame is recorded, so UIKeyboard::frame() still
  // gives the old frame to its observers, and the new one to those of the "did" notification.
  if (announce) postKeyboard(UIKeyboardWillShowNotification, begin, end);
  win->setFrame(end);
  win->setHidden(false);
  CGRect f = view->frame();
  // The window itself stands at the keyboard's place on the screen, so the view goes to the
  // window's origin, whatever origin it came with.
  view->setFrame({{0, 0}, f.size});
  if (view->superview() != win) win->addSubview(view);
  k.frame = end;
  k.visible = true;
  if (announce) postKeyboard(UIKeyboardDidShowNotification, begin, end);
}

// Does nothing when already hidden, so repeated calls post nothing. The end frame is the current
// one moved down by its own height: y 500 with height 300 ends at y 800.
void UIKeyboard::hide() {
  KeyboardState& k = keyboard();
  if (!k.visible) return;
  CGRect begin = k.frame;
  CGRect end = CGRectOffset(begin, 0, begin.size.height);
  // Posted while the state still says visible. The frames were copied beforehand because k.frame
  // is zeroed before the second notification, which needs them too.
  postKeyboard(UIKeyboardWillHideNotification, begin, end);
  if (k.inputView && k.window && k.inputView->superview() == k.window) k.inputView->removeFromSuperview();
  k.inputView.reset();
  if (k.window) k.window->setHidden(true);
  k.visible = false;
  k.frame = CGRectZero;
  postKeyboard(UIKeyboardDidHideNotification, begin, end);
}

void UIKeyboard::reset() {
  KeyboardState& k = keyboard();
  if (k.inputView && k.window && k.inputView->superview() == k.window) k.inputView->removeFromSuperview();
  k.inputView.reset();
  k.window.reset();
  k.systemStandIn.reset();
  k.visible = false;
  k.switching = false;
  k.frame = CGRectZero;
  k.language = "en-US";
}

// ---------------------------------------------------------------------------------------------
// The caret

namespace {

// At most one view holds the caret at a time. `shown` is the current phase of the blink, and
// `blink` is the pending task, 0 when there is none.
struct CaretState {
  std::weak_ptr<UIView> holder;
  const UIView* raw = nullptr;  // the holder, compared while it is being destroyed
  bool shown = false;
  tavi::RunLoop::TaskId blink = 0;
  // Counts the living ScopedSteadyCaret objects. It belongs to them and not to the holder, so
  // every reset of this record has to carry it over.
  int steady = 0;
};

CaretState& caretState() {
  static auto* state = new CaretState;  // never destroyed: see keyboard()
  return *state;
}

void cancelBlink() {
  CaretState& c = caretState();
  if (c.blink != 0) (void)tavi::RunLoop::main().unschedule(c.blink);  // already run or dropped: nothing to cancel
  c.blink = 0;
}

void blink();

void scheduleBlink() { caretState().blink = tavi::RunLoop::main().scheduleAfter(kCaretBlinkInterval, blink); }

// One step of the blink. The task runs once and schedules its successor, so the chain ends as soon
// as a step returns early.
void blink() {
  CaretState& c = caretState();
  // This task has now run, so its id is dropped first; a later cancelBlink() must not try to
  // unschedule it.
  c.blink = 0;
  auto holder = c.holder.lock();
  // An input that lost the first responder without resigning (editing ended by force) blinks no more.
  if (!holder || !holder->isFirstResponder()) {
    // Forgets the holder but keeps the steady count, since the objects that raised it will still
    // lower it when they go.
    c = CaretState{{}, nullptr, false, 0, c.steady};
    return;
  }
  c.shown = !c.shown;
  holder->setNeedsDisplay();
  scheduleBlink();
}

// The colour a selection is shaded in, behind its text.
UIColor selectionColor(const UIView& input) { return input.tintColor().colorWithAlphaComponent(0.2); }

}  // namespace

namespace tavi {

// Gives `input` the caret, or restarts the blink if it has it already, so that the caret is
// visible right after each keystroke and does not vanish in mid-typing.
void TextCaret::restart(UIView& input) {
  CaretState& c = caretState();
  if (c.raw != &input) {
    // The previous holder has to be drawn again, or the caret last painted in it would remain on
    // the screen.
    if (auto previous = c.holder.lock()) previous->setNeedsDisplay();
    c.holder = input.sharedAs<UIView>();
    c.raw = &input;
  }
  c.shown = true;
  // Cancelled before a new one is scheduled; otherwise each keystroke would add another chain of
  // blinks and the caret would flicker.
  cancelBlink();
  scheduleBlink();
  input.setNeedsDisplay();
}

// Takes the caret away from `input`. Destructors pass redraw as false, since a view that is going
// away has nothing left to draw.
void TextCaret::stop(UIView& input, bool redraw) {
  CaretState& c = caretState();
  // A view that does not hold the caret changes nothing here, so destroying or resigning one input
  // cannot take the caret from another. The raw pointer is compared because the weak one can no
  // longer be locked during destruction.
  if (c.raw != &input) return;
  cancelBlink();
  c = CaretState{{}, nullptr, false, 0, c.steady};
  if (redraw) input.setNeedsDisplay();
}

// A steady caret ignores the blink phase, but the view must still be the holder and the first
// responder.
bool TextCaret::isDrawnIn(const UIView& input) {
  const CaretState& c = caretState();
  return c.raw == &input && (c.shown || c.steady > 0) && input.isFirstResponder();
}

std::shared_ptr<UIView> TextCaret::holder() { return caretState().holder.lock(); }

bool TextCaret::blinkShown() { return caretState().raw != nullptr && caretState().shown; }

// The caret in `view`'s coordinates. With no holder both casts give null and rect stays empty, so
// the return on an empty rect also guards the use of `input` after it.
std::optional<CGRect> TextCaret::frameInView(const UIView& view) {
  const auto input = holder();
  std::optional<CGRect> rect;
  if (const auto* field = dynamic_cast<const UITextField*>(input.get())) rect = field->caretRect();
  if (const auto* text = dynamic_cast<const UITextView*>(input.get())) rect = text->caretRect();
  if (!rect) return std::nullopt;
  return input->convertRectToView(*rect, &view);
}

RunLoop::TaskId TextCaret::pendingBlink() { return caretState().blink; }

// A count and not a flag, so that scopes may nest: the caret blinks again only when the last of
// them ends.
ScopedSteadyCaret::ScopedSteadyCaret() { ++caretState().steady; }
ScopedSteadyCaret::~ScopedSteadyCaret() { --caretState().steady; }

}  // namespace tavi

// ---------------------------------------------------------------------------------------------
// Shared editing helpers

namespace {

// Cuts a range to the text. In a text of 5 units {3, 10} becomes {3, 2}, and {9, 2} becomes {5,
// 0}, an empty range at the end.
tavi::Utf16Range clampRange(const std::string& text, tavi::Utf16Range r) {
  size_t n = tavi::utf16Length(text);
  size_t start = std::min(r.location, n);
  size_t end = std::min(r.end(), n);
  return {start, end - start};
}

// Joins what lies before the range, the new text and what lies after it. "hello" with {1, 3}
// replaced by "a" gives "hao". Callers clamp the range first.
std::string replaced(const std::string& text, tavi::Utf16Range r, std::string_view with) {
  return tavi::utf16Substring(text, 0, r.location) + std::string(with) + tavi::utf16SubstringFrom(text, r.end());
}

// The end of `selection` that moves when it is extended, the other being `anchor`, where it began.
size_t activeEnd(tavi::Utf16Range selection, size_t anchor) {
  // For the selection {2, 3}, anchor 2 gives 5 and anchor 5 gives 2. An empty selection gives its
  // location either way.
  return selection.location == anchor ? selection.end() : selection.location;
}

// The selection from `anchor` to `to`, both clamped to the text.
tavi::Utf16Range spanning(const std::string& text, size_t anchor, size_t to) {
  const size_t end = tavi::utf16Length(text);
  anchor = std::min(anchor, end);
  to = std::min(to, end);
  // The subtraction always takes the smaller from the larger, as size_t cannot go negative: anchor
  // 5 and end 2 give {2, 3}, and so do anchor 2 and end 5.
  return {std::min(anchor, to), anchor > to ? anchor - to : to - anchor};
}

// After an input's text, selection or focus changed: it holds the caret, shown again, while it is
// edited with an empty selection, else not; either way it is drawn again.
void caretMoved(UIView& input, bool editing, tavi::Utf16Range selection) {
  // All three conditions matter: the first responder record can change while editing_ is still
  // set, and a selection that is not empty is shown by its shading in place of a caret.
  if (editing && input.isFirstResponder() && selection.length == 0) {
    tavi::TextCaret::restart(input);
  } else {
    tavi::TextCaret::stop(input);
  }
  input.setNeedsDisplay();
}

// The range deleteBackward removes: the selection, else the composed character before the caret.
std::optional<tavi::Utf16Range> backwardRange(const std::string& text, tavi::Utf16Range selection) {
  if (selection.length > 0) return selection;
  if (selection.location == 0) return std::nullopt;
  // Looks up the sequence holding the unit just before the caret, so that a character of several
  // units goes as a whole. With the caret at 2 after a two-unit emoji this finds {0, 2}.
  tavi::Utf16Range c = tavi::rangeOfComposedCharacterSequence(text, selection.location - 1);
  // The length runs to the caret and not to the sequence's end, so nothing after the caret is
  // removed.
  return tavi::Utf16Range{c.location, selection.location - c.location};
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// UITextField

UITextField::UITextField(CGRect frame) : UIControl(frame) { setOpaque(false); }
UITextField::~UITextField() { tavi::TextCaret::stop(*this, false); }

// Sets the text from code: the delegate is not asked and no change is announced. Any composition
// is dropped, as its range belonged to the old text, and the caret goes to the end.
void UITextField::setText(std::string text) {
  text_ = std::move(text);
  marked_.reset();
  replacesOnEdit_ = false;
  selection_ = {tavi::utf16Length(text_), 0};
  anchor_ = selection_.location;
  caretMoved();
}

// Selecting explicitly cancels the pending replacement of the whole text, so the next edit acts on
// this range. The selection's start becomes the anchor from which it may be extended.
void UITextField::setSelectedRange(tavi::Utf16Range range) {
  replacesOnEdit_ = false;
  selection_ = clampRange(text_, range);
  anchor_ = selection_.location;
  caretMoved();
}

size_t UITextField::selectionActiveEnd() const { return activeEnd(selection_, anchor_); }

// Moves the free end of the selection to `to` while the anchor stays, so the selection can shrink,
// vanish and grow again on the other side.
void UITextField::extendSelection(size_t to) {
  replacesOnEdit_ = false;
  selection_ = spanning(text_, anchor_, to);
  // Clamped just as spanning() clamped it, so that the anchor still equals one end of the
  // selection, which activeEnd() relies on.
  anchor_ = std::min(anchor_, tavi::utf16Length(text_));
  caretMoved();
}

void UITextField::caretMoved() { ::caretMoved(*this, editing_, selection_); }

bool UITextField::isClearButtonVisible() const {
  if (text_.empty()) return false;
  switch (clearButtonMode_) {
    case UITextFieldViewMode::Always: return true;
    case UITextFieldViewMode::WhileEditing: return editing_;
    case UITextFieldViewMode::UnlessEditing: return !editing_;
    case UITextFieldViewMode::Never: return false;
  }
  return false;
}

// What the field shows: the placeholder when empty, else the text, or one bullet per composed
// character when secure. offsetInLine() counts on exactly this mapping of characters to bullets.
std::string UITextField::displayedText() const {
  if (text_.empty()) return placeholder_;
  if (!secure_) return text_;
  std::string bullets;
  for (size_t i = 0; i < tavi::composedCharacterCount(text_); ++i) bullets += "\u2022";
  return bullets;
}

// The old view leaves before the new one is added, and null just removes it. layoutSubviews()
// later gives it its place and decides whether it is hidden.
void UITextField::setLeftView(std::shared_ptr<UIView> view) {
  if (leftView_) leftView_->removeFromSuperview();
  leftView_ = std::move(view);
  if (leftView_) addSubview(leftView_);
}

void UITextField::setRightView(std::shared_ptr<UIView> view) {
  if (rightView_) rightView_->removeFromSuperview();
  rightView_ = std::move(view);
  if (rightView_) addSubview(rightView_);
}

void UITextField::postChange() {
  sendActionsForControlEvents(UIControlEventEditingChanged);
  postText(UITextFieldTextDidChangeNotification, this, std::any(sharedAs<UITextField>()));
}

// The common path of typing, deleting, replacing and composing. In "cat", replacing {1, 1} by "oo"
// gives "coot" with the caret at 3; with keepMarked the marked range becomes {1, 2}. Returns
// false, with nothing changed, if the delegate refuses.
bool UITextField::applyEdit(tavi::Utf16Range range, std::string_view text, bool keepMarked) {
  // Holds the field for the whole edit, as the delegate or an observer may let go of its last
  // other owner.
  auto keep = sharedAs<UITextField>();
  range = clampRange(text_, range);
  std::string replacement(text);
  // The delegate is asked with the clamped range and before any field is touched, so a refusal
  // needs no undoing.
  if (auto d = delegate(); d && !d->shouldChangeCharactersInRange(*this, range, replacement)) return false;
  text_ = replaced(text_, range, replacement);
  replacesOnEdit_ = false;
  size_t added = tavi::utf16Length(replacement);
  selection_ = {range.location + added, 0};
  anchor_ = selection_.location;
  // An empty composition is stored as none at all, so a set marked_ has at least one unit.
  if (keepMarked && added > 0) {
    marked_ = tavi::Utf16Range{range.location, added};
  } else {
    marked_.reset();
  }
  // Text, selection and marking are all settled by now; those told by postChange() may read any of
  // them.
  caretMoved();
  postChange();
  return true;
}

bool UITextField::insertText(std::string_view text) { return applyEdit(editedRange(), text, false); }

// What the next input replaces, in order of precedence: the text being composed, the whole text of
// a secure field just entered, or the selection, which may be an empty range at the caret.
tavi::Utf16Range UITextField::editedRange() const {
  if (marked_) return *marked_;
  if (replacesOnEdit_) return {0, tavi::utf16Length(text_)};
  return selection_;
}

bool UITextField::deleteBackward() {
  // Backspace during a composition removes all of it, and in a secure field just entered the whole
  // text, not one character.
  if (marked_ || replacesOnEdit_) return applyEdit(editedRange(), "", false);
  auto range = backwardRange(text_, selection_);
  // At the start of the text there is nothing to remove, so the delegate is not asked and no
  // change is posted.
  if (!range) return false;
  return applyEdit(*range, "", false);
}

bool UITextField::replaceText(tavi::Utf16Range range, std::string_view text) { return applyEdit(range, text, false); }

// Each step of a composition replaces the one before, since editedRange() returns the marked
// range. Marking "k" in an empty field and then "ka" replaces {0, 1} and leaves {0, 2} marked. An
// empty text removes the composition and ends it.
bool UITextField::setMarkedText(std::string_view text) {
  return applyEdit(editedRange(), text, !text.empty());
}

// Accepts the composition as it stands: the text is unchanged, so nothing is announced.
void UITextField::unmarkText() { marked_.reset(); }

// Clearing asks textFieldShouldClear and not shouldChangeCharactersInRange, which is why it does
// not go through applyEdit(). The change is announced in the same way afterwards.
bool UITextField::clearButtonTapped() {
  auto keep = sharedAs<UITextField>();
  if (auto d = delegate(); d && !d->textFieldShouldClear(*this)) return false;
  text_.clear();
  selection_ = {};
  anchor_ = 0;
  marked_.reset();
  caretMoved();
  postChange();
  return true;
}

// Reports the key and returns the delegate's answer, or true without a delegate. It does not end
// the editing itself; an action or the delegate may do so.
bool UITextField::returnKeyTapped() {
  auto keep = sharedAs<UITextField>();
  sendActionsForControlEvents(UIControlEventEditingDidEndOnExit);
  auto d = delegate();
  return d ? d->textFieldShouldReturn(*this) : true;
}

// Starts editing. A second call while editing returns true at once, so the events, the
// notification and the clearing of the text happen once per editing session.
bool UITextField::becomeFirstResponder() {
  if (editing_) return true;
  if (!canBecomeFirstResponder()) return false;
  auto keep = sharedAs<UITextField>();
  if (auto d = delegate(); d && !d->textFieldShouldBeginEditing(*this)) return false;
  // Raised just around the base class call. An input resigning during it skips UIKeyboard::hide(),
  // so the keyboard stays up for this one and is not hidden and shown again.
  keyboard().switching = true;
  bool ok = UIControl::becomeFirstResponder();
  keyboard().switching = false;
  if (!ok) return false;
  editing_ = true;
  // The side views and the clear button may depend on editing_, so the layout is due again.
  setNeedsLayout();
  if (clearsOnBeginEditing_) text_.clear();
  // Computed after the clearing above: a field that was just emptied has nothing left to replace.
  // Otherwise the first edit of a secure field takes the place of its whole old text, which cannot
  // be read behind the bullets.
  replacesOnEdit_ = secure_ && !text_.empty();
  selection_ = {tavi::utf16Length(text_), 0};
  anchor_ = selection_.location;
  caretMoved();
  if (auto d = delegate()) d->textFieldDidBeginEditing(*this);
  sendActionsForControlEvents(UIControlEventEditingDidBegin);
  postText(UITextFieldTextDidBeginEditingNotification, this, std::any(keep));
  UIKeyboard::show(inputView_);
  return true;
}

// Ends editing unless the delegate refuses. Marked text stays in the field as ordinary text; only
// its marking is dropped.
bool UITextField::resignFirstResponder() {
  if (!editing_) return UIControl::resignFirstResponder();
  auto keep = sharedAs<UITextField>();
  if (auto d = delegate(); d && !d->textFieldShouldEndEditing(*this)) return false;
  // The responder record and editing_ are both cleared before anyone is told, so the delegate and
  // observers already find the field out of editing.
  setFirstResponderRecord(false);
  editing_ = false;
  replacesOnEdit_ = false;
  setNeedsLayout();
  marked_.reset();
  caretMoved();
  if (auto d = delegate()) d->textFieldDidEndEditing(*this);
  sendActionsForControlEvents(UIControlEventEditingDidEnd);
  postText(UITextFieldTextDidEndEditingNotification, this, std::any(keep));
  // Left up when another input is just taking over; that one calls UIKeyboard::show() itself.
  if (!keyboard().switching) UIKeyboard::hide();
  return true;
}

void UITextField::touchesEnded(const UITouchSet& touches, UIEvent* event) {
  UIControl::touchesEnded(touches, event);
  if (isEnabled() && !editing_) becomeFirstResponder();
}

bool UITextField::showsSideView(UITextFieldViewMode mode) const {
  switch (mode) {
    case UITextFieldViewMode::Always: return true;
    case UITextFieldViewMode::WhileEditing: return editing_;
    case UITextFieldViewMode::UnlessEditing: return !editing_;
    case UITextFieldViewMode::Never: return false;
  }
  return false;
}

void UITextField::layoutSubviews() {
  UIControl::layoutSubviews();
  CGRect b = bounds();
  if (leftView_) {
    CGSize s = leftView_->frame().size;
    // Centred vertically at its own size: a view 20 high in a field 44 high is put at y 12.
    leftView_->setFrame({{b.origin.x, b.origin.y + (b.size.height - s.height) / 2}, s});
    leftView_->setHidden(!showsSideView(leftViewMode_));
  }
  if (rightView_) {
    CGSize s = rightView_->frame().size;
    rightView_->setFrame({{CGRectGetMaxX(b) - s.width, b.origin.y + (b.size.height - s.height) / 2}, s});
    rightView_->setHidden(!showsSideView(rightViewMode_));
  }
}

// The text's part of `b`. A visible side view's width takes the place of the border's padding and
// is not added to it: a bordered field 200 wide with a left view of 30 leaves x 30 and width 200 -
// 30 - 7 = 163.
CGRect UITextField::textRectForBounds(CGRect b) const {
  // A bordered field keeps its text off the border, as its fitting size allows for.
  const CGFloat pad = borderStyle_ == UITextBorderStyle::None ? 0 : 7;
  CGFloat left = leftView_ && showsSideView(leftViewMode_) ? leftView_->frame().size.width : pad;
  CGFloat right = rightView_ && showsSideView(rightViewMode_) ? rightView_->frame().size.width : pad;
  return UIEdgeInsetsInsetRect(b, {0, left, 0, right});
}

// For a rounded border the pad is 7 points on each side and half as much in total height added: a
// text 41.3 wide and 19.2 high gives 42 + 14 = 56 by 20 + 7 = 27.
CGSize UITextField::sizeThatFits(CGSize) const {
  const TextMeasurer& m = TextMeasurer::current();
  std::string shown = displayedText();
  CGFloat pad = borderStyle_ == UITextBorderStyle::RoundedRect ? 14 : 0;
  return {std::ceil(m.widthOfLine(shown, font_)) + pad, std::ceil(m.lineHeight(font_)) + pad / 2};
}

CGSize UITextField::intrinsicContentSize() const { return sizeThatFits(CGSizeZero); }

// Draws from back to front: border, selection, text, caret. A field at rest or with a placeholder
// is drawn by alignment; one being edited goes through lineLayout(), whose scroll keeps the caret
// in sight.
void UITextField::drawRect(CGContext& context, CGRect) {
  drawBorder(context);
  const bool placeholder = text_.empty();
  const UIColor color = placeholder ? placeholderColor_.value_or(UIColor::colorWithWhite(0.7, 1)) : textColor_;
  if (!editing_ || placeholder) {
    context.drawText(drawnLine(), lineBand(), {font_, color, alignment_, false});
  } else {
    const LineLayout line = lineLayout();
    context.saveGState();
    // The scrolled line may be wider than the field, so it is cut to its band. The state is
    // restored before the caret is drawn, which caretRect() keeps inside the band by itself.
    context.clipToRect(line.clip);
    if (selection_.length > 0) {
      const CGFloat from = line.origin.x + offsetInLine(line.text, selection_.location);
      const CGFloat to = line.origin.x + offsetInLine(line.text, selection_.end());
      context.setFillColor(selectionColor(*this));
      context.fillRect(CGRectMake(from, line.clip.origin.y, to - from, line.clip.size.height));
    }
    // Wider than the line by a point, so that nothing wraps it.
    context.drawText(line.text, CGRectMake(line.origin.x, line.origin.y, line.width + 1, line.clip.size.height),
                     {font_, color, NSTextAlignment::Left, false});
    context.restoreGState();
  }
  if (!tavi::TextCaret::isDrawnIn(*this)) return;
  if (const auto caret = caretRect()) {
    context.setFillColor(tintColor());
    context.fillRect(*caret);
  }
}

// The strip one line high, centred in the text rectangle: 40 points of height and a line of 20 put
// it 10 below the top.
CGRect UITextField::lineBand() const {
  const CGRect b = textRectForBounds(bounds());
  const CGFloat h = TextMeasurer::current().lineHeight(font_);
  return CGRectMake(b.origin.x, b.origin.y + (b.size.height - h) / 2, b.size.width, h);
}

// Turns a UTF-16 position in text_ into a distance along the displayed line. The measurer takes a
// byte index, and a bullet is three bytes in UTF-8, so the caret after two characters of a secure
// text is at index 6.
CGFloat UITextField::offsetInLine(const std::string& line, size_t at) const {
  const std::string before = tavi::utf16Substring(text_, 0, at);
  // A secure text shows one bullet for each composed character.
  const size_t index = secure_ ? tavi::composedCharacterCount(before) * std::string_view("\u2022").size() : before.size();
  return TextMeasurer::current().caretOffset(line, font_, index);
}

// Where the line is drawn, shared by drawRect() and caretRect() so that the caret matches the
// text. Although const, it updates scroll_, which is remembered between calls.
UITextField::LineLayout UITextField::lineLayout() const {
  const TextMeasurer& m = TextMeasurer::current();
  LineLayout layout;
  layout.clip = lineBand();
  layout.origin = layout.clip.origin;
  const CGFloat room = layout.clip.size.width;
  if (editing_ && !text_.empty()) {
    layout.text = displayedText();
    layout.width = m.widthOfLine(layout.text, font_);
    // The caret's width is counted in, so that a caret after the last character still has a place
    // within the room.
    if (layout.width + kCaretWidth <= room) {
      scroll_ = 0;
      if (alignment_ == NSTextAlignment::Center) layout.origin.x += (room - layout.width) / 2;
      if (alignment_ == NSTextAlignment::Right) layout.origin.x += room - layout.width - kCaretWidth;
      return layout;
    }
    // The text moves only as far as it must to keep the moving end of the selection in the room.
    const CGFloat caret = offsetInLine(layout.text, selectionActiveEnd());
    scroll_ = std::min(scroll_, caret);
    scroll_ = std::max(scroll_, caret + kCaretWidth - room);
    // Pulls the text back after it got shorter, so that no gap opens at the right while text is
    // hidden at the left.
    scroll_ = std::max<CGFloat>(0, std::min(scroll_, layout.width + kCaretWidth - room));
    layout.origin.x -= scroll_;
    return layout;
  }
  scroll_ = 0;
  // As drawText places the drawn line: the first line it wraps into, by the alignment.
  const std::string drawn = drawnLine();
  if (drawn.empty()) return layout;
  const auto wrapped = m.wrapLines(drawn, font_, room);
  layout.text = wrapped.empty() ? drawn : wrapped.front();
  layout.width = m.widthOfLine(layout.text, font_);
  if (alignment_ == NSTextAlignment::Center) layout.origin.x += (room - layout.width) / 2;
  if (alignment_ == NSTextAlignment::Right) layout.origin.x += room - layout.width;
  return layout;
}

// None while something is selected or the field lacks focus. This does not look at the blink;
// isDrawnIn() decides that.
std::optional<CGRect> UITextField::caretRect() const {
  if (!editing_ || !isFirstResponder() || selection_.length > 0) return std::nullopt;
  const LineLayout line = lineLayout();
  const CGRect room = line.clip;
  CGFloat x = room.origin.x;
  // With no text there is no line to measure, since a shown placeholder is not text, so the
  // alignment alone places the caret.
  if (!text_.empty()) {
    x = line.origin.x + offsetInLine(line.text, selection_.location);
  } else if (alignment_ == NSTextAlignment::Center) {
    x = CGRectGetMidX(room) - kCaretWidth / 2;
  } else if (alignment_ == NSTextAlignment::Right) {
    x = CGRectGetMaxX(room) - kCaretWidth;
  }
  // Keeps the whole caret width inside the text's band, so that it is not drawn over a side view
  // or the border.
  x = std::max(room.origin.x, std::min(x, CGRectGetMaxX(room) - kCaretWidth));
  return CGRectMake(x, room.origin.y, kCaretWidth, room.size.height);
}

std::string UITextField::drawnLine() const {
  if (!text_.empty()) return displayedText();
  // A hint longer than the field ends in "…", as a label's text does, rather than being cut off at the
  // edge where a person cannot tell that more was meant.
  return truncateText(placeholder_, font_, textRectForBounds(bounds()).size.width, NSLineBreakMode::ByTruncatingTail);
}

void UITextField::drawBorder(CGContext& context) const {
  if (borderStyle_ == UITextBorderStyle::None) return;
  // Strokes sit half a point inside the bounds so that none of them is cut off.
  const CGRect edge = CGRectInset(bounds(), 0.5, 0.5);
  context.setLineWidth(borderStyle_ == UITextBorderStyle::Bezel ? 1 : 0.5);
  // An empty pattern means a solid line; it clears any dashes left in the context by earlier
  // drawing.
  context.setLineDash(0, {});
  switch (borderStyle_) {
    case UITextBorderStyle::RoundedRect: {
      // A background colour of the field's own stands in for the white box.
      const auto background = backgroundColor();
      context.setFillColor(UIColor::whiteColor());
      context.setStrokeColor(UIColor::colorWithWhite(0.8, 1));
      context.beginPath();
      context.addRoundedRect(edge, 5);
      context.drawPath(background && !background->isClear() ? CGPathDrawingMode::Stroke : CGPathDrawingMode::FillStroke);
      break;
    }
    case UITextBorderStyle::Line:
      context.setStrokeColor(UIColor::blackColor());
      context.strokeRect(edge);
      break;
    case UITextBorderStyle::Bezel:
      context.setStrokeColor(UIColor::grayColor());
      context.strokeRect(edge);
      break;
    case UITextBorderStyle::None:
      break;
  }
}

std::string UITextField::debugDescription() const {
  // A secure field is described by its bullets, which keeps its text out of logs made from this
  // description.
  std::string text = UIView::debugDescription() + " \"" + (secure_ ? displayedText() : text_) + "\"";
  if (!placeholder_.empty()) text += " placeholder=\"" + placeholder_ + "\"";
  if (editing_) text += " editing";
  return text;
}

// ---------------------------------------------------------------------------------------------
// UITextView

UITextView::UITextView(CGRect frame) : UIView(frame) {}
UITextView::~UITextView() { tavi::TextCaret::stop(*this, false); }

// Also takes back the line spacing of an earlier attributed text. As in a field, the delegate is
// not asked and no change is posted.
void UITextView::setText(std::string text) {
  lineSpacing_ = 0;
  text_ = std::move(text);
  selection_ = {tavi::utf16Length(text_), 0};
  anchor_ = selection_.location;
  caretMoved();
}

void UITextView::caretMoved() { ::caretMoved(*this, editing_, selection_); }

// The view has one font, colour and spacing for its whole text, so only the first run's attributes
// are used. What that run leaves unset stays as it was, except the spacing, which becomes 0.
void UITextView::setAttributedText(const NSAttributedString& text) {
  // Has to come first, because setText() resets lineSpacing_ and would wipe out the value set at
  // the end.
  setText(text.string());
  const auto runs = text.runs();
  if (runs.empty()) return;
  const TextAttributes& first = runs.front().attributes;
  if (first.font) font_ = *first.font;
  if (first.foregroundColor) textColor_ = *first.foregroundColor;
  lineSpacing_ = std::max<CGFloat>(0, first.lineSpacing.value_or(0));
}

// Unlike a field, a text view reports each selection set here to its delegate, even when the range
// is the same as before.
void UITextView::setSelectedRange(tavi::Utf16Range range) {
  selection_ = clampRange(text_, range);
  anchor_ = selection_.location;
  caretMoved();
  if (auto d = delegate()) d->textViewDidChangeSelection(*this);
}

size_t UITextView::selectionActiveEnd() const { return activeEnd(selection_, anchor_); }

void UITextView::extendSelection(size_t to) {
  selection_ = spanning(text_, anchor_, to);
  anchor_ = std::min(anchor_, tavi::utf16Length(text_));
  caretMoved();
  if (auto d = delegate()) d->textViewDidChangeSelection(*this);
}

// Typing, deleting and pasting all end here. The order is the same as in a field: clamp, ask,
// change, move the caret, then tell the delegate and post the notification. False means refused
// and unchanged.
bool UITextView::replaceText(tavi::Utf16Range range, std::string_view text) {
  auto keep = sharedAs<UITextView>();
  range = clampRange(text_, range);
  std::string replacement(text);
  if (auto d = delegate(); d && !d->shouldChangeTextInRange(*this, range, replacement)) return false;
  text_ = replaced(text_, range, replacement);
  selection_ = {range.location + tavi::utf16Length(replacement), 0};
  anchor_ = selection_.location;
  caretMoved();
  if (auto d = delegate()) d->textViewDidChange(*this);
  postText(UITextViewTextDidChangeNotification, this, std::any(keep));
  return true;
}

bool UITextView::insertText(std::string_view text) { return replaceText(selection_, text); }

bool UITextView::deleteBackward() {
  auto range = backwardRange(text_, selection_);
  if (!range) return false;
  return replaceText(*range, "");
}

// Takes over the keyboard in the same way as a field does, but leaves the text and the selection
// as they were, so editing resumes where it stopped.
bool UITextView::becomeFirstResponder() {
  if (editing_) return true;
  if (!canBecomeFirstResponder()) return false;
  auto keep = sharedAs<UITextView>();
  if (auto d = delegate(); d && !d->textViewShouldBeginEditing(*this)) return false;
  keyboard().switching = true;
  bool ok = UIView::becomeFirstResponder();
  keyboard().switching = false;
  if (!ok) return false;
  editing_ = true;
  caretMoved();
  if (auto d = delegate()) d->textViewDidBeginEditing(*this);
  postText(UITextViewTextDidBeginEditingNotification, this, std::any(keep));
  UIKeyboard::show(inputView_);
  return true;
}

bool UITextView::resignFirstResponder() {
  if (!editing_) return UIView::resignFirstResponder();
  auto keep = sharedAs<UITextView>();
  if (auto d = delegate(); d && !d->textViewShouldEndEditing(*this)) return false;
  setFirstResponderRecord(false);
  editing_ = false;
  caretMoved();
  if (auto d = delegate()) d->textViewDidEndEditing(*this);
  postText(UITextViewTextDidEndEditingNotification, this, std::any(keep));
  if (!keyboard().switching) UIKeyboard::hide();
  return true;
}

// A tap starts editing only in an editable view; the method itself still works when called from
// code, as far as canBecomeFirstResponder() allows.
void UITextView::touchesEnded(const UITouchSet&, UIEvent*) {
  if (editable_ && !editing_) becomeFirstResponder();
}

// A width of 0 or less means no limit, and the text's own width is returned; otherwise the given
// width is kept. An empty text is measured as a space so that the view stays one line high.
CGSize UITextView::sizeThatFits(CGSize size) const {
  const TextMeasurer& m = TextMeasurer::current();
  const UIEdgeInsets inset = textInsets();
  CGFloat width = size.width > 0 ? size.width - inset.left - inset.right : kUnlimitedTextWidth;
  CGSize text = m.sizeOfText(text_.empty() ? " " : text_, font_, width);
  if (lineSpacing_ > 0) {
    const size_t lines = std::max<size_t>(1, m.wrapLines(text_.empty() ? " " : text_, font_, width).size());
    // Spacing lies between lines and not after the last: three lines of 20 with a spacing of 4
    // give 60 + 8 = 68.
    text.height += lineSpacing_ * static_cast<CGFloat>(lines - 1);
  }
  return {size.width > 0 ? size.width : std::ceil(text.width) + inset.left + inset.right,
          std::ceil(text.height) + inset.top + inset.bottom};
}

void UITextView::drawRect(CGContext& context, CGRect) {
  // Asked for first, since it may move the scroll to the caret; everything below is placed by this
  // one value.
  const CGFloat scroll = scrolledBy();
  const CGRect area = textArea();
  // The text from its first line, moved up by the scroll: a line that starts below the text area is
  // not drawn, and what is moved up past the view's top edge is cut there.
  const CGRect r = CGRectMake(area.origin.x, area.origin.y - scroll, area.size.width, area.size.height + scroll);
  if (scroll > 0) context.clipToRect(bounds());
  if (editing_ && selection_.length > 0) {
    // Each line's part of the selection; a line the selection runs past is shaded to the right edge.
    const size_t from = tavi::utf16Substring(text_, 0, selection_.location).size();
    const size_t to = tavi::utf16Substring(text_, 0, selection_.end()).size();
    const TextMeasurer& m = TextMeasurer::current();
    const CGFloat height = m.lineHeight(font_);
    context.setFillColor(selectionColor(*this));
    for (const WrappedLine& line : wrappedLines()) {
      const CGFloat y = line.origin.y - scroll;
      // `from` equal to the line's end is let through, so that a selected line break is shaded. In
      // "ab\ncd" with {1, 3} selected, the first line is shaded from after "a" to the right edge
      // and the second from its start to after "c".
      if (to <= line.start || from > line.end || y >= CGRectGetMaxY(r)) continue;
      const CGFloat left = line.origin.x + m.caretOffset(line.text, font_, std::max(from, line.start) - line.start);
      const CGFloat right = to > line.end ? CGRectGetMaxX(r) : line.origin.x + m.caretOffset(line.text, font_, to - line.start);
      if (right > left) context.fillRect(CGRectMake(left, y, right - left, height));
    }
  }
  if (lineSpacing_ <= 0) {
    context.drawText(text_, r, {font_, textColor_, alignment_, false});
  } else {
    // Line by line, each the font's line height apart plus the spacing.
    const TextMeasurer& m = TextMeasurer::current();
    const CGFloat lineHeight = m.lineHeight(font_);
    CGFloat y = r.origin.y;
    for (const std::string& line : m.wrapLines(text_, font_, r.size.width)) {
      // Lines go downwards, so once one starts below the area the rest do too.
      if (y >= CGRectGetMaxY(r)) break;
      context.drawText(line, CGRectMake(r.origin.x, y, r.size.width, lineHeight), {font_, textColor_, alignment_, false});
      y += lineHeight + lineSpacing_;
    }
  }
  if (!tavi::TextCaret::isDrawnIn(*this)) return;
  if (const auto caret = caretRect()) {
    context.setFillColor(tintColor());
    context.fillRect(*caret);
  }
}

CGSize UITextView::contentSize() const {
  return {bounds().size.width, sizeThatFits({bounds().size.width, 0}).height};
}

CGPoint UITextView::contentOffset() const { return {0, scrolledBy()}; }

// The current scroll, brought up to date on each call although the method is const. During editing
// the line of the selection's moving end is brought into sight first, so it prevails over an
// earlier scrollRangeToVisible().
CGFloat UITextView::scrolledBy() const {
  if (editing_ && isFirstResponder()) bringIntoSight(caretLine(selectionActiveEnd()));
  // Applied last, as the caret's line may ask for more than there is. Content 300 high in a view
  // of 120 scrolls by 180 at most, and content that fits does not scroll.
  scroll_ = std::clamp<CGFloat>(scroll_, 0, std::max<CGFloat>(0, contentSize().height - bounds().size.height));
  return scroll_;
}

// Expects a line in unscrolled coordinates. In a view 100 high with insets of 8, a line from 150
// to 170 needs 170 + 8 - 100 = 78; a line already in sight changes nothing.
void UITextView::bringIntoSight(CGRect line) const {
  // The line's bottom above the area's lower edge, then its top below the upper edge: a view too
  // short for a line shows the line's top.
  const UIEdgeInsets inset = textInsets();
  scroll_ = std::max(scroll_, CGRectGetMaxY(line) + inset.bottom - bounds().size.height);
  scroll_ = std::min(scroll_, line.origin.y - inset.top);
}

// Brings the line with the range's end into sight; the start of a long range may stay outside.
void UITextView::scrollRangeToVisible(tavi::Utf16Range range) {
  bringIntoSight(caretLine(clampRange(text_, range).end()));
  setNeedsDisplay();
}

UIEdgeInsets UITextView::textInsets() const {
  return {inset_.top, inset_.left + kLineFragmentPadding, inset_.bottom, inset_.right + kLineFragmentPadding};
}

CGRect UITextView::textArea() const { return UIEdgeInsetsInsetRect(bounds(), textInsets()); }

// The lines as drawn, with their byte ranges in text_ and their unscrolled origins. Selection
// shading and caret placement both rest on these.
std::vector<UITextView::WrappedLine> UITextView::wrappedLines() const {
  const TextMeasurer& m = TextMeasurer::current();
  const CGRect r = textArea();
  const CGFloat step = m.lineHeight(font_) + lineSpacing_;
  std::vector<WrappedLine> lines;
  size_t at = 0;
  for (const std::string& text : m.wrapLines(text_, font_, r.size.width)) {
    WrappedLine line;
    // Each line is the text's next bytes; one whose bytes the wrapping changed is looked for.
    line.start = text_.compare(at, text.size(), text) == 0 ? at : std::min(text_.find(text, at), text_.size());
    line.end = std::min(line.start + text.size(), text_.size());
    line.text = text;
    const CGFloat width = m.widthOfLine(text, font_);
    line.origin = CGPointMake(r.origin.x, r.origin.y + step * static_cast<CGFloat>(lines.size()));
    if (alignment_ == NSTextAlignment::Center) line.origin.x += (r.size.width - width) / 2;
    if (alignment_ == NSTextAlignment::Right) line.origin.x += r.size.width - width;
    at = line.end;
    // The line break that ends a line belongs to none.
    if (at < text_.size() && text_[at] == '\r') ++at;
    // In "ab\r\ncd" the first line is bytes 0 to 2 and the next starts at 4. A soft break has
    // neither character, so the next line starts right where this one ended.
    if (at < text_.size() && text_[at] == '\n') ++at;
    lines.push_back(std::move(line));
  }
  return lines;
}

// The caret's rectangle for a UTF-16 position, before scrolling; callers subtract the scroll
// themselves.
CGRect UITextView::caretLine(size_t atUnit) const {
  const TextMeasurer& m = TextMeasurer::current();
  const CGRect r = textArea();
  const CGFloat height = m.lineHeight(font_);
  const size_t at = tavi::utf16Substring(text_, 0, atUnit).size();
  const std::vector<WrappedLine> lines = wrappedLines();
  // The last line starting at or before the caret holds it: at a soft break, the caret begins the next line.
  auto holder = std::find_if(lines.rbegin(), lines.rend(), [&](const WrappedLine& line) { return line.start <= at; });
  CGPoint point;
  // Past the end of the last line the caret is behind a closing break: in "ab\n" it is at 3, while
  // a last line "ab" ends at 2, so it goes one line lower below.
  if (holder != lines.rend() && (at <= holder->end || holder != lines.rbegin())) {
    point = CGPointMake(holder->origin.x + m.caretOffset(holder->text, font_, at - holder->start), holder->origin.y);
  } else {
    // An empty text, or a caret after a closing line break: the start of a line of its own.
    const CGFloat y = lines.empty() ? r.origin.y : lines.back().origin.y + height + lineSpacing_;
    CGFloat x = r.origin.x;
    if (alignment_ == NSTextAlignment::Center) x = CGRectGetMidX(r) - kCaretWidth / 2;
    if (alignment_ == NSTextAlignment::Right) x = CGRectGetMaxX(r) - kCaretWidth;
    point = CGPointMake(x, y);
  }
  // Keeps the caret inside the text area even where the measured offset runs past the right edge.
  point.x = std::max(r.origin.x, std::min(point.x, CGRectGetMaxX(r) - kCaretWidth));
  return CGRectMake(point.x, point.y, kCaretWidth, height);
}

std::optional<CGRect> UITextView::caretRect() const {
  if (!editing_ || !isFirstResponder() || selection_.length > 0) return std::nullopt;
  const CGRect r = textArea();
  CGRect caret = caretLine(selection_.location);
  caret.origin.y -= scrolledBy();
  // Below the text area, where no line is drawn either.
  if (caret.origin.y >= CGRectGetMaxY(r) && caret.origin.y > r.origin.y) return std::nullopt;
  return caret;
}

std::string UITextView::debugDescription() const {
  std::string text = UIView::debugDescription() + " \"" + text_ + "\"";
  if (editing_) text += " editing";
  return text;
}

// ---------------------------------------------------------------------------------------------
// Editing keys

namespace {

// The caret after moving by `key` in `text` from `selection` (UTF-16 units). A selection collapses
// to the side the arrow points at; Up and Down keep the column where the other line allows it.
size_t caretAfter(const std::string& text, tavi::Utf16Range selection, UIEditingKey key, bool multiline) {
  const size_t end = tavi::utf16Length(text);
  // A selection's two ends: Left, Home and Up work from the start, Right, End and Down from the
  // stop.
  const size_t start = selection.location, stop = selection.location + selection.length;
  const std::u16string units = tavi::toUtf16(text);
  // Lines here are those between '\n' characters, not the wrapped ones, so Up, Down, Home and End
  // step over soft breaks.
  auto lineStart = [&](size_t at) {
    while (at > 0 && units[at - 1] != u'\n') --at;
    return at;
  };
  auto lineEnd = [&](size_t at) {
    while (at < units.size() && units[at] != u'\n') ++at;
    return at;
  };
  switch (key) {
    case UIEditingKey::Left:
      if (selection.length > 0) return start;
      return start == 0 ? 0 : tavi::rangeOfComposedCharacterSequence(text, start - 1).location;
    case UIEditingKey::Right: {
      if (selection.length > 0) return stop;
      if (stop >= end) return end;
      const tavi::Utf16Range c = tavi::rangeOfComposedCharacterSequence(text, stop);
      return c.location + c.length;
    }
    case UIEditingKey::Home: return multiline ? lineStart(start) : 0;
    case UIEditingKey::End: return multiline ? lineEnd(stop) : end;
    case UIEditingKey::Up: {
      if (!multiline) return 0;
      const size_t here = lineStart(start);
      if (here == 0) return 0;
      const size_t above = lineStart(here - 1);
      // In "ab\ncdef" with the caret at 7, the column is 4 but the line above ends at 2, so the
      // caret lands at 2. On the first line Up goes to the start of the text.
      return std::min(above + (start - here), here - 1);
    }
    case UIEditingKey::Down: {
      if (!multiline) return end;
      const size_t here = lineStart(stop), there = lineEnd(stop);
      if (there >= units.size()) return end;
      // In "abcd\nef" a caret at 3 would go to 5 + 3 = 8, which is past the line, so it stops at
      // 7. The return above it covers the last line, where there is no line below.
      return std::min(there + 1 + (stop - here), lineEnd(there + 1));
    }
    default: return stop;
  }
}

// The range Delete removes: the selection, else the composed character after the caret.
std::optional<tavi::Utf16Range> forwardRange(const std::string& text, tavi::Utf16Range selection) {
  if (selection.length > 0) return selection;
  if (selection.location >= tavi::utf16Length(text)) return std::nullopt;
  return tavi::rangeOfComposedCharacterSequence(text, selection.location);
}

bool moveTo(const std::shared_ptr<UIResponder>& next) {
  return next && next->becomeFirstResponder();
}

// Text goes through the installed functions where they are set; otherwise it is kept in `own`,
// which is empty until something is copied.
struct Clipboard {
  tavi::TextClipboard installed;
  std::optional<std::string> own;
};
Clipboard& clipboard() {
  static Clipboard board;
  return board;
}

// The edit menu's commands on a field or a text view; false when the command changed nothing.
template <class Input>
bool clipboardCommand(Input& input, UIEditingKey key, bool secure, bool multiline) {
  // Copied before any command runs, so that it still names the original range after Cut has
  // changed the text.
  const tavi::Utf16Range selection = input.selectedRange();
  switch (key) {
    case UIEditingKey::SelectAll: {
      const tavi::Utf16Range all{0, tavi::utf16Length(input.text())};
      // Also true of an empty text, whose selection and whole range are both {0, 0}.
      if (selection == all) return false;
      input.setSelectedRange(all);
      return true;
    }
    case UIEditingKey::Copy:
    case UIEditingKey::Cut: {
      // A password never leaves its field, as the phone's menu offers neither command there.
      if (secure || selection.length == 0) return false;
      const std::string picked = tavi::utf16Substring(input.text(), selection.location, selection.length);
      // The clipboard is written only after the removal went through, so a cut refused by the
      // delegate leaves its old content alone.
      if (key == UIEditingKey::Cut && !input.replaceText(selection, "")) return false;
      tavi::setClipboardText(picked);
      return true;
    }
    case UIEditingKey::Paste: {
      std::optional<std::string> text = tavi::clipboardText();
      if (!text || text->empty()) return false;
      if (!multiline) {
        *text = tavi::replace(*text, "\r\n", " ");
        std::replace_if(text->begin(), text->end(), [](char c) { return c == '\n' || c == '\r'; }, ' ');
      }
      return input.insertText(*text);
    }
    default: return false;
  }
}

}  // namespace

namespace tavi {

// Passes a key to the first responder: a field, a text view, or else an object that takes editing
// keys itself. The result tells whether the key had an effect, so an arrow at the edge of the text
// gives false.
bool sendEditingKey(UIEditingKey key, bool extendSelection) {
  const auto responder = UIResponder::currentFirstResponder();
  if (auto field = std::dynamic_pointer_cast<UITextField>(responder)) {
    switch (key) {
      case UIEditingKey::Backspace: return field->deleteBackward();
      case UIEditingKey::Delete: {
        // Accepts a composition first, so that Delete acts on the selection or the character after
        // the caret.
        if (field->markedTextRange()) field->unmarkText();
        const auto range = forwardRange(field->text(), field->selectedRange());
        return range && field->replaceText(*range, "");
      }
      case UIEditingKey::Return: return field->returnKeyTapped();
      case UIEditingKey::Tab: return moveTo(field->nextKeyResponder());
      case UIEditingKey::SelectAll:
      case UIEditingKey::Copy:
      case UIEditingKey::Cut:
      case UIEditingKey::Paste:
        // Without this, a paste would replace the composed text, as insertText() prefers the
        // marked range to the selection.
        field->unmarkText();
        return clipboardCommand(*field, key, field->isSecureTextEntry(), false);
      default: {
        const tavi::Utf16Range before = field->selectedRange();
        field->unmarkText();
        if (extendSelection) {
          // The moving end is passed as an empty selection, so that caretAfter() takes a step from
          // it and does not collapse the selection. With {2, 3} anchored at 2, Left moves the end
          // from 5 to 4 and leaves {2, 2}.
          field->extendSelection(caretAfter(field->text(), {field->selectionActiveEnd(), 0}, key, false));
        } else {
          // Here the whole old selection is passed, so Left or Right first collapses it to that
          // side without going a character further.
          field->setSelectedRange({caretAfter(field->text(), before, key, false), 0});
        }
        return !(field->selectedRange() == before);
      }
    }
  }
  if (auto view = std::dynamic_pointer_cast<UITextView>(responder)) {
    switch (key) {
      case UIEditingKey::Backspace: return view->deleteBackward();
      case UIEditingKey::Delete: {
        const auto range = forwardRange(view->text(), view->selectedRange());
        return range && view->replaceText(*range, "");
      }
      case UIEditingKey::Return: return view->insertText("\n");
      case UIEditingKey::Tab: return moveTo(view->nextKeyResponder());
      case UIEditingKey::SelectAll:
      case UIEditingKey::Copy:
      case UIEditingKey::Cut:
      // Text views are treated as neither secure nor single-line, so pasted line breaks stay.
      case UIEditingKey::Paste: return clipboardCommand(*view, key, false, true);
      default: {
        const tavi::Utf16Range before = view->selectedRange();
        if (extendSelection) {
          view->extendSelection(caretAfter(view->text(), {view->selectionActiveEnd(), 0}, key, true));
        } else {
          view->setSelectedRange({caretAfter(view->text(), before, key, true), 0});
        }
        return !(view->selectedRange() == before);
      }
    }
  }
  auto target = std::dynamic_pointer_cast<UIEditingKeyTarget>(responder);
  return target != nullptr && target->editingKeyPressed(key);
}

// Returns the functions installed before, so that a caller can put them back afterwards. Text held
// in `own` is not touched.
TextClipboard installTextClipboard(TextClipboard board) { return std::exchange(clipboard().installed, std::move(board)); }

// Reading and writing fall back separately: with only a write function installed, reads still come
// from `own`.
std::optional<std::string> clipboardText() {
  const Clipboard& board = clipboard();
  return board.installed.read ? board.installed.read() : board.own;
}

void setClipboardText(const std::string& text) {
  Clipboard& board = clipboard();
  if (board.installed.write) {
    board.installed.write(text);
  } else {
    board.own = text;
  }
}

}  // namespace tavi
