/*
 * Draws and arranges two bars: a toolbar that spaces bar items in a row, and a search bar wrapped
 * around a text field. The toolbar keeps its items' custom views as subviews and works out their
 * positions afresh in each layout pass. In the search bar, field events go through a private
 * adapter, which looks up the bar's weakly held delegate at each call and passes the event on in
 * the bar's own terms. The field is created in the constructor but attached and wired in
 * searchField(), while the cancel button is not made until it is first needed.
 */
#include "platform/ui/bars.h"

#include "platform/ui/button.h"
#include "platform/ui/drawing_context.h"
#include "platform/ui/text_input.h"

// ---- UIToolbar

UIToolbar::UIToolbar(CGRect frame) : UIView(frame) {}

// Old custom views come out before the new ones go in, so an item present in both lists ends up
// attached. A view that has since moved to another parent is left there. The items are
// dereferenced unchecked, so none may be null; the animation flag is ignored.
void UIToolbar::setItems(std::vector<UIBarButtonItemPtr> items, bool) {
  for (const auto& item : items_) {
    if (auto v = item->customView(); v && v->superview().get() == this) v->removeFromSuperview();
  }
  items_ = std::move(items);
  for (const auto& item : items_) {
    if (auto v = item->customView()) addSubview(v);
  }
  setNeedsLayout();
}

void UIToolbar::layoutSubviews() {
  UIView::layoutSubviews();
  // Fixed widths and custom views take their room; flexible spaces share what is left.
  CGFloat fixed = 0;
  int flexible = 0;
  for (const auto& item : items_) {
    if (item->isFlexibleSpace()) {
      ++flexible;
    } else if (auto v = item->customView()) {
      fixed += v->frame().size.width;
    } else {
      fixed += item->width();
    }
  }
  // The 16 points are the 8 point margins at the two ends. In a 320 point bar with two 60 point
  // items and two flexible spaces, 304 - 120 leaves 184, so each space gets 92. When the fixed
  // items need more than the width, the share is 0 and the row runs on past the right margin.
  CGFloat width = bounds().size.width - 16;
  CGFloat share = flexible > 0 ? std::max(0.0, width - fixed) / flexible : 0;
  CGFloat x = 8;
  for (const auto& item : items_) {
    if (item->isFlexibleSpace()) {
      x += share;
    } else if (auto v = item->customView()) {
      CGRect f = v->frame();
      // A custom view keeps its own size and is centred vertically: 30 points high in a 44 point
      // bar puts it at y = 7.
      v->setFrame({{x, (bounds().size.height - f.size.height) / 2}, f.size});
      x += f.size.width;
    } else {
      // An item with neither role only reserves its width here; nothing is placed for it.
      x += item->width();
    }
  }
}

void UIToolbar::drawRect(CGContext& context, CGRect) {
  const CGRect b = bounds();
  const UIColor standard = barStyle_ == UIBarStyle::Black ? UIColor::colorWithWhite(0.1, 1) : UIColor::colorWithWhite(0.97, 1);
  context.setFillColor(barTintColor_.value_or(standard));
  context.fillRect(b);
  // The hairline is filled after the tint, which would otherwise cover it.
  context.setFillColor(UIColor(0, 0, 0, 0.3));
  context.fillRect({b.origin, {b.size.width, 0.5}});
}

// ---- UISearchBar

namespace {

// The magnifying glass at the start of the search field: without it an empty search bar, which most
// of its callers leave without a placeholder, reads as a blank box.
class MagnifierGlyph : public UIView {
 public:
  MagnifierGlyph() : UIView(CGRectMake(0, 0, 28, 28)) { setUserInteractionEnabled(false); }
  bool drawsContent() const override { return true; }
  void drawRect(CGContext& context, CGRect) override {
    context.setStrokeColor(UIColor(142.0 / 255, 142.0 / 255, 147.0 / 255, 1));
    context.setLineWidth(1.5);
    context.setLineCap(CGLineCap::Round);
    context.beginPath();
    context.addEllipseInRect(CGRectMake(8, 8, 9, 9));
    context.strokePath();
    // The handle starts on the rim of the lens: the circle is centred on 12.5 with radius 4.5, and
    // 4.5 times the cosine of 45 degrees is about 3.2, giving 15.7 on both axes.
    context.strokeLineSegments({{15.7, 15.7}, {20, 20}});
  }
};

}  // namespace

// Turns the field's delegate calls into the search bar's. With no delegate set, the yes-or-no
// questions answer yes, so the field stays editable. The local shared pointer keeps the delegate
// alive until its call returns.
class UISearchBar::FieldAdapter : public UITextFieldDelegate {
 public:
  explicit FieldAdapter(UISearchBar* bar) : bar_(bar) {}
  bool textFieldShouldBeginEditing(UITextField&) override {
    auto d = bar_->delegate();
    return !d || d->searchBarShouldBeginEditing(*bar_);
  }
  void textFieldDidBeginEditing(UITextField&) override {
    if (auto d = bar_->delegate()) d->searchBarTextDidBeginEditing(*bar_);
  }
  bool textFieldShouldEndEditing(UITextField&) override {
    auto d = bar_->delegate();
    return !d || d->searchBarShouldEndEditing(*bar_);
  }
  void textFieldDidEndEditing(UITextField&) override {
    if (auto d = bar_->delegate()) d->searchBarTextDidEndEditing(*bar_);
  }
  bool shouldChangeCharactersInRange(UITextField&, tavi::Utf16Range range, const std::string& text) override {
    auto d = bar_->delegate();
    return !d || d->shouldChangeTextInRange(*bar_, range, text);
  }
  bool textFieldShouldReturn(UITextField&) override {
    if (auto d = bar_->delegate()) d->searchBarSearchButtonClicked(*bar_);
    return true;
  }
  // Not a delegate override: the editing-changed target registered in searchField() calls it.
  void textChanged() {
    if (auto d = bar_->delegate()) d->textDidChange(*bar_, bar_->text());
  }

 private:
  UISearchBar* bar_;  // the bar owns the adapter
};

UISearchBar::UISearchBar(CGRect frame) : UIView(frame) {
  field_ = std::make_shared<UITextField>();
  field_->setBorderStyle(UITextBorderStyle::RoundedRect);
  field_->setFont(UIFont::systemFontOfSize(14));
  field_->setReturnKeyType(UIReturnKeyType::Search);
  field_->setLeftView(std::make_shared<MagnifierGlyph>());
  field_->setLeftViewMode(UITextFieldViewMode::Always);
  adapter_ = std::make_shared<FieldAdapter>(this);
}

UISearchBar::~UISearchBar() = default;

// Attaching waits until here because the bar cannot hand out a shared pointer to itself while its
// constructor runs.
void UISearchBar::didInit() {
  UIView::didInit();
  searchField();
}

std::shared_ptr<UITextField> UISearchBar::searchField() {
  // Having a superview doubles as the mark that the field is already wired, so later calls just
  // return it.
  if (!field_->superview()) {
    addSubview(field_);
    field_->setDelegate(adapter_);
    // The field holds this block, so a weak pointer keeps it from prolonging the adapter's life;
    // an event arriving after the adapter has gone is dropped.
    std::weak_ptr<FieldAdapter> weak = adapter_;
    field_->addTarget(tavi::bindBlock("searchTextChanged",
                                      [weak](tavi::Object*) {
                                        if (auto a = weak.lock()) a->textChanged();
                                      }),
                      UIControlEventEditingChanged);
  }
  return field_;
}

std::shared_ptr<UIButton> UISearchBar::cancelButton() {
  if (!cancel_) {
    cancel_ = UIButton::buttonWithType(UIButtonType::System);
    cancel_->setTitle(std::string("取消"), UIControlStateNormal);
    // Asking for the button does not reveal it: it starts hidden unless the bar is set to show it.
    cancel_->setHidden(!showsCancelButton_);
    addSubview(cancel_);
    // A raw pointer keeps the block from owning the bar, which itself owns the button.
    UISearchBar* self = this;
    cancel_->addTarget(tavi::bindBlock("cancel", [self](tavi::Object*) { self->cancelButtonTapped(); }),
                       UIControlEventTouchUpInside);
  }
  return cancel_;
}

const std::string& UISearchBar::text() const { return field_->text(); }
void UISearchBar::setText(std::string text) { field_->setText(std::move(text)); }
const std::string& UISearchBar::placeholder() const { return field_->placeholder(); }
void UISearchBar::setPlaceholder(std::string placeholder) { field_->setPlaceholder(std::move(placeholder)); }

void UISearchBar::setShowsCancelButton(bool shows, bool) {
  showsCancelButton_ = shows;
  // Hiding a button that was never made does not create one.
  if (shows || cancel_) cancelButton()->setHidden(!shows);
  setNeedsLayout();
}

void UISearchBar::cancelButtonTapped() {
  // The delegate may drop the last outside reference to the bar during the call; this one keeps it
  // alive until the call is over.
  auto keep = sharedAs<UISearchBar>();
  if (auto d = delegate()) d->searchBarCancelButtonClicked(*this);
}

// Goes through searchField() so that the field is attached before it takes focus.
bool UISearchBar::becomeFirstResponder() { return searchField()->becomeFirstResponder(); }
bool UISearchBar::resignFirstResponder() { return field_->resignFirstResponder(); }

void UISearchBar::drawRect(CGContext& context, CGRect) {
  if (style_ == UISearchBarStyle::Minimal) return;
  if (backgroundImage_) {
    context.drawImage(*backgroundImage_, bounds());
    return;
  }
  context.setFillColor(barTintColor_.value_or(UIColor(201.0 / 255, 201.0 / 255, 206.0 / 255, 1)));
  context.fillRect(bounds());
}

void UISearchBar::layoutSubviews() {
  UIView::layoutSubviews();
  searchField();
  CGRect b = bounds();
  CGFloat cancelWidth = 0;
  // For a 320 point bar and a button that fits in 30, cancelWidth is 38 and the button spans 282
  // to 312. The field then gets 320 - 16 - 38 = 266, ending at 274, which leaves 8 points on both
  // sides of the button.
  if (cancel_ && showsCancelButton_) {
    cancel_->sizeToFit();
    cancelWidth = cancel_->frame().size.width + 8;
    cancel_->setFrame({{b.size.width - cancelWidth, 0}, {cancelWidth - 8, b.size.height}});
  }
  // The clamps keep the size from going negative in a bar smaller than its margins, such as one
  // with the default zero frame.
  field_->setFrame(CGRectMake(8, 8, std::max(0.0, b.size.width - 16 - cancelWidth), std::max(0.0, b.size.height - 16)));
}
