#include "platform/ui/text_input.h"

#include <algorithm>
#include <any>
#include <cmath>
#include <nlohmann/json.hpp>

#include "platform/foundation/notification_center.h"
#include "platform/ui/attributed_string.h"
#include "platform/ui/label.h"
#include "platform/ui/text_measure.h"
#include "platform/ui/window.h"

// ---------------------------------------------------------------------------------------------
// UIKeyboard

namespace {

struct KeyboardState {
  std::shared_ptr<UIWindow> window;
  std::shared_ptr<UIView> inputView;
  std::shared_ptr<UIView> systemStandIn;
  CGRect frame;
  bool visible = false;
  bool switching = false;  // one text input hands the keyboard to another
  std::string language = "en-US";
};

KeyboardState& keyboard() {
  static KeyboardState state;
  return state;
}

void postKeyboard(const char* name, CGRect begin, CGRect end) {
  nlohmann::ordered_json info;
  info["UIKeyboardFrameBeginUserInfoKey"] = NSStringFromCGRect(begin);
  info["UIKeyboardFrameEndUserInfoKey"] = NSStringFromCGRect(end);
  info["UIKeyboardAnimationDurationUserInfoKey"] = 0.25;
  info["UIKeyboardAnimationCurveUserInfoKey"] = 7;
  tavi::NotificationCenter::defaultCenter().post(name, nullptr, std::any(KeyboardNotificationInfo{begin, end, 0.25}), info);
}

void postText(const char* name, const void* sender, std::any object) {
  tavi::NotificationCenter::defaultCenter().post(name, sender, std::move(object));
}

}  // namespace

bool UIKeyboard::isVisible() { return keyboard().visible; }
CGRect UIKeyboard::frame() { return keyboard().visible ? keyboard().frame : CGRectZero; }
std::shared_ptr<UIView> UIKeyboard::inputView() { return keyboard().visible ? keyboard().inputView : nullptr; }
const std::string& UIKeyboard::primaryLanguage() { return keyboard().language; }
void UIKeyboard::setPrimaryLanguage(std::string language) { keyboard().language = std::move(language); }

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
  CGFloat height = view->frame().size.height > 0 ? view->frame().size.height : kSystemKeyboardHeight;
  CGRect end = CGRectMake(0, screen.size.height - height, screen.size.width, height);
  CGRect begin = k.visible ? k.frame : CGRectMake(0, screen.size.height, screen.size.width, height);
  bool announce = !k.visible || !(end == k.frame);
  auto win = window();
  if (k.inputView != view) {
    if (k.inputView && k.inputView->superview() == win) k.inputView->removeFromSuperview();
    k.inputView = view;
  }
  if (announce) postKeyboard(UIKeyboardWillShowNotification, begin, end);
  win->setFrame(end);
  win->setHidden(false);
  CGRect f = view->frame();
  view->setFrame({{0, 0}, f.size});
  if (view->superview() != win) win->addSubview(view);
  k.frame = end;
  k.visible = true;
  if (announce) postKeyboard(UIKeyboardDidShowNotification, begin, end);
}

void UIKeyboard::hide() {
  KeyboardState& k = keyboard();
  if (!k.visible) return;
  CGRect begin = k.frame;
  CGRect end = CGRectOffset(begin, 0, begin.size.height);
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
// Shared editing helpers

namespace {

tavi::Utf16Range clampRange(const std::string& text, tavi::Utf16Range r) {
  size_t n = tavi::utf16Length(text);
  size_t start = std::min(r.location, n);
  size_t end = std::min(r.end(), n);
  return {start, end - start};
}

std::string replaced(const std::string& text, tavi::Utf16Range r, std::string_view with) {
  return tavi::utf16Substring(text, 0, r.location) + std::string(with) + tavi::utf16SubstringFrom(text, r.end());
}

// The range deleteBackward removes: the selection, else the composed character before the caret.
std::optional<tavi::Utf16Range> backwardRange(const std::string& text, tavi::Utf16Range selection) {
  if (selection.length > 0) return selection;
  if (selection.location == 0) return std::nullopt;
  tavi::Utf16Range c = tavi::rangeOfComposedCharacterSequence(text, selection.location - 1);
  return tavi::Utf16Range{c.location, selection.location - c.location};
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// UITextField

UITextField::UITextField(CGRect frame) : UIControl(frame) { setOpaque(false); }
UITextField::~UITextField() = default;

void UITextField::setText(std::string text) {
  text_ = std::move(text);
  marked_.reset();
  selection_ = {tavi::utf16Length(text_), 0};
  setNeedsDisplay();
}

void UITextField::setSelectedRange(tavi::Utf16Range range) { selection_ = clampRange(text_, range); }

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

std::string UITextField::displayedText() const {
  if (text_.empty()) return placeholder_;
  if (!secure_) return text_;
  std::string bullets;
  for (size_t i = 0; i < tavi::composedCharacterCount(text_); ++i) bullets += "\u2022";
  return bullets;
}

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

bool UITextField::applyEdit(tavi::Utf16Range range, std::string_view text, bool keepMarked) {
  auto keep = sharedAs<UITextField>();
  range = clampRange(text_, range);
  std::string replacement(text);
  if (auto d = delegate(); d && !d->shouldChangeCharactersInRange(*this, range, replacement)) return false;
  text_ = replaced(text_, range, replacement);
  size_t added = tavi::utf16Length(replacement);
  selection_ = {range.location + added, 0};
  if (keepMarked && added > 0) {
    marked_ = tavi::Utf16Range{range.location, added};
  } else {
    marked_.reset();
  }
  setNeedsDisplay();
  postChange();
  return true;
}

bool UITextField::insertText(std::string_view text) { return applyEdit(marked_ ? *marked_ : selection_, text, false); }

bool UITextField::deleteBackward() {
  if (marked_) return applyEdit(*marked_, "", false);
  auto range = backwardRange(text_, selection_);
  if (!range) return false;
  return applyEdit(*range, "", false);
}

bool UITextField::replaceText(tavi::Utf16Range range, std::string_view text) { return applyEdit(range, text, false); }

bool UITextField::setMarkedText(std::string_view text) {
  return applyEdit(marked_ ? *marked_ : selection_, text, !text.empty());
}

void UITextField::unmarkText() { marked_.reset(); }

bool UITextField::clearButtonTapped() {
  auto keep = sharedAs<UITextField>();
  if (auto d = delegate(); d && !d->textFieldShouldClear(*this)) return false;
  text_.clear();
  selection_ = {};
  marked_.reset();
  setNeedsDisplay();
  postChange();
  return true;
}

bool UITextField::returnKeyTapped() {
  auto keep = sharedAs<UITextField>();
  sendActionsForControlEvents(UIControlEventEditingDidEndOnExit);
  auto d = delegate();
  return d ? d->textFieldShouldReturn(*this) : true;
}

bool UITextField::becomeFirstResponder() {
  if (editing_) return true;
  if (!canBecomeFirstResponder()) return false;
  auto keep = sharedAs<UITextField>();
  if (auto d = delegate(); d && !d->textFieldShouldBeginEditing(*this)) return false;
  keyboard().switching = true;
  bool ok = UIControl::becomeFirstResponder();
  keyboard().switching = false;
  if (!ok) return false;
  editing_ = true;
  setNeedsLayout();
  if (clearsOnBeginEditing_) text_.clear();
  selection_ = {tavi::utf16Length(text_), 0};
  if (auto d = delegate()) d->textFieldDidBeginEditing(*this);
  sendActionsForControlEvents(UIControlEventEditingDidBegin);
  postText(UITextFieldTextDidBeginEditingNotification, this, std::any(keep));
  UIKeyboard::show(inputView_);
  return true;
}

bool UITextField::resignFirstResponder() {
  if (!editing_) return UIControl::resignFirstResponder();
  auto keep = sharedAs<UITextField>();
  if (auto d = delegate(); d && !d->textFieldShouldEndEditing(*this)) return false;
  setFirstResponderRecord(false);
  editing_ = false;
  setNeedsLayout();
  marked_.reset();
  if (auto d = delegate()) d->textFieldDidEndEditing(*this);
  sendActionsForControlEvents(UIControlEventEditingDidEnd);
  postText(UITextFieldTextDidEndEditingNotification, this, std::any(keep));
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
    leftView_->setFrame({{b.origin.x, b.origin.y + (b.size.height - s.height) / 2}, s});
    leftView_->setHidden(!showsSideView(leftViewMode_));
  }
  if (rightView_) {
    CGSize s = rightView_->frame().size;
    rightView_->setFrame({{CGRectGetMaxX(b) - s.width, b.origin.y + (b.size.height - s.height) / 2}, s});
    rightView_->setHidden(!showsSideView(rightViewMode_));
  }
}

CGRect UITextField::textRectForBounds(CGRect b) const {
  // A bordered field keeps its text off the border, as its fitting size allows for.
  const CGFloat pad = borderStyle_ == UITextBorderStyle::None ? 0 : 7;
  CGFloat left = leftView_ && showsSideView(leftViewMode_) ? leftView_->frame().size.width : pad;
  CGFloat right = rightView_ && showsSideView(rightViewMode_) ? rightView_->frame().size.width : pad;
  return UIEdgeInsetsInsetRect(b, {0, left, 0, right});
}

CGSize UITextField::sizeThatFits(CGSize) const {
  const TextMeasurer& m = TextMeasurer::current();
  std::string shown = displayedText();
  CGFloat pad = borderStyle_ == UITextBorderStyle::RoundedRect ? 14 : 0;
  return {std::ceil(m.widthOfLine(shown, font_)) + pad, std::ceil(m.lineHeight(font_)) + pad / 2};
}

CGSize UITextField::intrinsicContentSize() const { return sizeThatFits(CGSizeZero); }

void UITextField::drawRect(CGContext& context, CGRect) {
  drawBorder(context);
  CGRect b = textRectForBounds(bounds());
  const TextMeasurer& m = TextMeasurer::current();
  CGFloat h = m.lineHeight(font_);
  CGRect line{{b.origin.x, b.origin.y + (b.size.height - h) / 2}, {b.size.width, h}};
  bool placeholder = text_.empty();
  TextDrawingAttributes a{font_, placeholder ? placeholderColor_.value_or(UIColor::colorWithWhite(0.7, 1)) : textColor_,
                          alignment_, false};
  context.drawText(drawnLine(), line, a);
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
  std::string text = UIView::debugDescription() + " \"" + (secure_ ? displayedText() : text_) + "\"";
  if (!placeholder_.empty()) text += " placeholder=\"" + placeholder_ + "\"";
  if (editing_) text += " editing";
  return text;
}

// ---------------------------------------------------------------------------------------------
// UITextView

UITextView::UITextView(CGRect frame) : UIView(frame) {}
UITextView::~UITextView() = default;

void UITextView::setText(std::string text) {
  lineSpacing_ = 0;
  text_ = std::move(text);
  selection_ = {tavi::utf16Length(text_), 0};
  setNeedsDisplay();
}

void UITextView::setAttributedText(const NSAttributedString& text) {
  setText(text.string());
  const auto runs = text.runs();
  if (runs.empty()) return;
  const TextAttributes& first = runs.front().attributes;
  if (first.font) font_ = *first.font;
  if (first.foregroundColor) textColor_ = *first.foregroundColor;
  lineSpacing_ = std::max<CGFloat>(0, first.lineSpacing.value_or(0));
}

void UITextView::setSelectedRange(tavi::Utf16Range range) {
  selection_ = clampRange(text_, range);
  if (auto d = delegate()) d->textViewDidChangeSelection(*this);
}

bool UITextView::replaceText(tavi::Utf16Range range, std::string_view text) {
  auto keep = sharedAs<UITextView>();
  range = clampRange(text_, range);
  std::string replacement(text);
  if (auto d = delegate(); d && !d->shouldChangeTextInRange(*this, range, replacement)) return false;
  text_ = replaced(text_, range, replacement);
  selection_ = {range.location + tavi::utf16Length(replacement), 0};
  setNeedsDisplay();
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
  if (auto d = delegate()) d->textViewDidEndEditing(*this);
  postText(UITextViewTextDidEndEditingNotification, this, std::any(keep));
  if (!keyboard().switching) UIKeyboard::hide();
  return true;
}

void UITextView::touchesEnded(const UITouchSet&, UIEvent*) {
  if (editable_ && !editing_) becomeFirstResponder();
}

CGSize UITextView::sizeThatFits(CGSize size) const {
  const TextMeasurer& m = TextMeasurer::current();
  CGFloat width = size.width > 0 ? size.width - inset_.left - inset_.right : kUnlimitedTextWidth;
  CGSize text = m.sizeOfText(text_.empty() ? " " : text_, font_, width);
  if (lineSpacing_ > 0) {
    const size_t lines = std::max<size_t>(1, m.wrapLines(text_.empty() ? " " : text_, font_, width).size());
    text.height += lineSpacing_ * static_cast<CGFloat>(lines - 1);
  }
  return {size.width > 0 ? size.width : std::ceil(text.width) + inset_.left + inset_.right,
          std::ceil(text.height) + inset_.top + inset_.bottom};
}

void UITextView::drawRect(CGContext& context, CGRect) {
  CGRect r = UIEdgeInsetsInsetRect(bounds(), inset_);
  if (lineSpacing_ <= 0) {
    context.drawText(text_, r, {font_, textColor_, alignment_, false});
    return;
  }
  // Line by line, each the font's line height apart plus the spacing.
  const TextMeasurer& m = TextMeasurer::current();
  const CGFloat lineHeight = m.lineHeight(font_);
  CGFloat y = r.origin.y;
  for (const std::string& line : m.wrapLines(text_, font_, r.size.width)) {
    if (y >= CGRectGetMaxY(r)) break;
    context.drawText(line, CGRectMake(r.origin.x, y, r.size.width, lineHeight), {font_, textColor_, alignment_, false});
    y += lineHeight + lineSpacing_;
  }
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
  const size_t start = selection.location, stop = selection.location + selection.length;
  const std::u16string units = tavi::toUtf16(text);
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
      return std::min(above + (start - here), here - 1);
    }
    case UIEditingKey::Down: {
      if (!multiline) return end;
      const size_t here = lineStart(stop), there = lineEnd(stop);
      if (there >= units.size()) return end;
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

}  // namespace

namespace tavi {

bool sendEditingKey(UIEditingKey key) {
  const auto responder = UIResponder::currentFirstResponder();
  if (auto field = std::dynamic_pointer_cast<UITextField>(responder)) {
    switch (key) {
      case UIEditingKey::Backspace: return field->deleteBackward();
      case UIEditingKey::Delete: {
        if (field->markedTextRange()) field->unmarkText();
        const auto range = forwardRange(field->text(), field->selectedRange());
        return range && field->replaceText(*range, "");
      }
      case UIEditingKey::Return: return field->returnKeyTapped();
      case UIEditingKey::Tab: return moveTo(field->nextKeyResponder());
      default: {
        const tavi::Utf16Range before = field->selectedRange();
        field->unmarkText();
        field->setSelectedRange({caretAfter(field->text(), before, key, false), 0});
        field->setNeedsDisplay();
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
      default: {
        const tavi::Utf16Range before = view->selectedRange();
        view->setSelectedRange({caretAfter(view->text(), before, key, true), 0});
        view->setNeedsDisplay();
        return !(view->selectedRange() == before);
      }
    }
  }
  return false;
}

}  // namespace tavi
