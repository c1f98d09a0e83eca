/*
 * Puts a search bar above a table and edits the bar's text from key taps on one keyboard kept for
 * the whole process. A tap arrives in keyTapWithType, which rewrites the text and passes typing
 * and deleting on through textDidChange to the owner's delegate. Row selections take the same way
 * out, while a drag of the table closes the keyboard. The subviews are made in didInit, so setters
 * that reach into the bar or the table need it to have run first.
 */
#include "quotekit/keyboard/dn_search_view.h"

#include "platform/foundation/text.h"
#include "platform/ui/text_input.h"
#include "quotekit/keyboard/dn_keyboard_key.h"

namespace {

// Returned by reference so that sharedKeyboard can fill the slot and releaseSharedKeyboard can
// empty it.
std::shared_ptr<DnKeyboardView>& keyboardSlot() {
  static std::shared_ptr<DnKeyboardView> keyboard;
  return keyboard;
}

}  // namespace

// ---- DnSearchBar ----

std::shared_ptr<UITextField> DnSearchBar::findTextFieldInView(const std::shared_ptr<UIView>& view) {
  if (!view) return nullptr;
  if (auto field = std::dynamic_pointer_cast<UITextField>(view)) return field;
  for (const auto& subview : view->subviews()) {
    if (auto field = findTextFieldInView(subview)) return field;
  }
  return nullptr;
}

// The weak reference keeps this cache from owning the field; once the field is gone, the next call
// looks it up again. A field found in the view tree wins over the one searchField() returned.
std::shared_ptr<UITextField> DnSearchBar::textField() {
  if (auto kept = textField_.lock()) return kept;
  std::shared_ptr<UITextField> field = searchField();  // the bar makes its field on first use
  if (auto found = findTextFieldInView(sharedAs<UIView>())) field = found;
  textField_ = field;
  return field;
}

void DnSearchBar::setInputView(std::shared_ptr<UIView> view) {
  if (auto field = textField()) field->setInputView(std::move(view));
}

void DnSearchBar::setTextFieldBackgroundColor(const UIColor& color) {
  if (auto field = textField()) field->setBackgroundColor(color);
}

void DnSearchBar::setTextColor(const UIColor& color) {
  if (auto field = textField()) field->setTextColor(color);
}

// ---- DnSearchView ----

std::shared_ptr<DnKeyboardView> DnSearchView::sharedKeyboard(double width) {
  // The width counts only when the keyboard is made. Later calls get the same view whatever width
  // they pass, until the slot is released.
  if (!keyboardSlot()) keyboardSlot() = tavi::makeUI<DnKeyboardView>(CGRectMake(0, 0, width, 216));
  return keyboardSlot();
}

void DnSearchView::releaseSharedKeyboard() { keyboardSlot().reset(); }

DnSearchView::DnSearchView(CGRect frame) : UIView(frame) { setBackgroundColor(UIColor::clearColor()); }

// The wiring is done here and not in the constructor because sharedAs needs a shared owner, which
// doesn't exist yet during construction. Taking the keyboard's delegate as the last step makes the
// newest view the one that receives keys.
void DnSearchView::didInit() {
  UIView::didInit();
  const CGRect frame = this->frame();
  searchBar_ = tavi::makeUI<DnSearchBar>(CGRectMake(0, 0, frame.size.width, 44));
  std::shared_ptr<DnSearchView> self = sharedAs<DnSearchView>();
  searchBar_->setDelegate(self);
  addSubview(searchBar_);
  tableView_ = tavi::makeUI<UITableView>(CGRectMake(0, 44, frame.size.width, frame.size.height - 44),
                                             UITableViewStyle::Grouped);
  tableView_->setBackgroundColor(UIColor::clearColor());
  tableView_->setDelegate(self);
  tableView_->setDataSource(dataSource_.lock());
  addSubview(tableView_);
  sharedKeyboard(frame.size.width)->setDelegate(self);
}

// tableView() hands out shared ownership, so the table can outlive this view; it is detached here
// first. The pointer is null when didInit never ran.
DnSearchView::~DnSearchView() {
  if (tableView_) {
    tableView_->setDelegate(nullptr);
    tableView_->setDataSource(nullptr);
  }
}

void DnSearchView::setFrame(CGRect frame) {
  UIView::setFrame(frame);
  // Before didInit there are no subviews to place. Afterwards the table gets what the bar leaves:
  // a height of 400 gives 44 for the bar and 356 for the table.
  if (!searchBar_) return;
  searchBar_->setFrame(CGRectMake(0, 0, frame.size.width, 44));
  tableView_->setFrame(CGRectMake(0, 44, frame.size.width, frame.size.height - 44));
}

void DnSearchView::didMoveToWindow() {
  UIView::didMoveToWindow();
  std::shared_ptr<DnKeyboardView> keyboard = sharedKeyboard(frame().size.width);
  // The keyboard belongs to the search view on screen, not only to the one made last.
  if (window()) keyboard->setDelegate(sharedAs<DnSearchView>());
  searchBar_->setInputView(keyboard);
  searchBar_->becomeFirstResponder();
}

void DnSearchView::setDataSource(const std::shared_ptr<UITableViewDataSource>& dataSource) {
  dataSource_ = dataSource;
  tableView_->setDataSource(dataSource);
}

void DnSearchView::setSearchBarBackgroundColor(const UIColor& color) {
  searchBarBackgroundColor_ = color;
  searchBar_->setBarTintColor(color);
  searchBar_->setBackgroundColor(color);
}

void DnSearchView::setInputViewBackgroundColor(const UIColor& color) {
  inputViewBackgroundColor_ = color;
  searchBar_->setTextFieldBackgroundColor(color);
}

void DnSearchView::setInputViewTextColor(const UIColor& color) {
  inputViewTextColor_ = color;
  searchBar_->setTextColor(color);
}

void DnSearchView::setSeparaterLineColor(const UIColor& color) { tableView_->setSeparatorColor(color); }

// The prefixes land on the shared keyboard, so they show for other search views too, not just this
// one.
void DnSearchView::setStockPrefixes(std::vector<std::string> prefixes) {
  sharedKeyboard(frame().size.width)->setStockPrefixes(std::move(prefixes));
}

void DnSearchView::reloadData() { tableView_->reloadData(); }

void DnSearchView::clearSearchField() { searchBar_->setText(""); }

void DnSearchView::textDidChange(UISearchBar&, const std::string& searchText) {
  if (auto listener = delegate()) listener->searchTextDidChange(searchText);
}

void DnSearchView::didSelectRowAtIndexPath(UITableView&, const NSIndexPath& indexPath) {
  if (auto listener = delegate()) listener->searchViewUserSelectedRowAtIndexPath(*this, indexPath);
}

void DnSearchView::scrollViewWillBeginDragging(UIScrollView&) { searchBar_->resignFirstResponder(); }

// Setting the bar's text from code doesn't report a change, so typing and deleting call
// textDidChange themselves, after the bar already holds the new text. Clearing empties the bar
// without telling the delegate.
void DnSearchView::keyTapWithType(int32_t keyType, const std::string& inputText) {
  switch (keyType) {
    case DnKeyTypeText: {
      std::string text = searchBar_->text() + inputText;
      searchBar_->setText(text);
      textDidChange(*searchBar_, text);
      break;
    }
    case DnKeyTypeHide:
    case DnKeyTypeConfirm:
      searchBar_->resignFirstResponder();
      break;
    case DnKeyTypeDelete: {
      const std::string& current = searchBar_->text();
      const size_t units = tavi::utf16Length(current);
      // Stops before units - 1 could wrap below zero, and keeps an empty field from reporting a
      // change. With "600123" there are 6 units, so the first 5 are kept: "60012".
      if (units == 0) break;
      std::string text = tavi::utf16Substring(current, 0, units - 1);
      searchBar_->setText(text);
      textDidChange(*searchBar_, text);
      break;
    }
    case DnKeyTypeClear:
      searchBar_->setText("");
      break;
    default:
      break;
  }
}
