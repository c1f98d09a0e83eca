/*
 * Lays out two keyboard pages in code and routes their key presses. Each page computes its frames
 * once from the screen width, in didInit. A key calls its page, the page forwards to the keyboard
 * that is its superview, and that keyboard either swaps pages or informs its delegate. The pages
 * are process-wide statics, so their prefixes and geometry outlast a single keyboard until
 * releaseSharedPages is called.
 */
#include "quotekit/keyboard/dn_keyboard_view.h"

#include <algorithm>

#include "platform/foundation/dispatch.h"
#include "platform/ui/label.h"
#include "platform/ui/window.h"
#include "quotekit/keyboard/dn_keyboard_key.h"

namespace {

const UIColor kHighlight = *UIColor::colorWithHexString("#007aff");
const UIColor kFunction = *UIColor::colorWithHexString("#d3d3d3");

double screenWidth() { return UIScreen::mainScreen().bounds().size.width; }

// The target is the page even when the parent is another view, as for keys in the prefix column.
// With typesItsCaption false only the title is set, so the key reports empty text. The page must
// already be held by a shared_ptr, which is why keys are added in didInit and not in a
// constructor.
template <class Page>
std::shared_ptr<DnKeyboardKey> addKey(Page& page, UIView& parent, CGRect frame, const std::string& text, int32_t type,
                                      double fontSize, bool function, bool typesItsCaption) {
  auto key = tavi::makeUI<DnKeyboardKey>(frame);
  if (typesItsCaption) {
    key->setInputStr(text);
  } else {
    key->setTitle(text, UIControlStateNormal);
  }
  key->setKeyType(type);
  if (function) key->setBackgroundColorForState(kFunction, UIControlStateNormal);
  key->setBackgroundColorForState(kHighlight, UIControlStateHighlighted);
  key->titleLabel()->setFont(UIFont::systemFontOfSize(fontSize));
  key->addTarget(page.template sharedAs<Page>(), &Page::keyPressed, UIControlEventTouchUpInside);
  parent.addSubview(key);
  return key;
}

// The superview is looked up at each press, so a shared page reports to whichever keyboard shows
// it at that moment.
void forward(UIView& page, DnKeyboardKey* key) {
  if (auto keyboard = std::dynamic_pointer_cast<DnKeyboardView>(page.superview())) keyboard->keyPressed(key);
}

std::shared_ptr<DnNumberKeyBoardView>& numberPage() {
  static std::shared_ptr<DnNumberKeyBoardView> page;
  return page;
}

std::shared_ptr<DnAlphabetKeyboardView>& alphabetPage() {
  static std::shared_ptr<DnAlphabetKeyboardView> page;
  return page;
}

}  // namespace

// ---- Number page ----

DnNumberKeyBoardView::DnNumberKeyBoardView(CGRect frame)
    : UIView(frame), stockPrefixes_{"600", "601", "000", "002", "300"} {}

void DnNumberKeyBoardView::didInit() {
  UIView::didInit();
  // Five units and 60 points of margins and gaps fill the width; the right-hand keys end at 5K +
  // 55, five points from the edge.
  const double S = screenWidth(), K = (S - 60) / 5;
  const CGRect column = CGRectMake(5, 4, K, 205);
  // The shadow needs a view of its own: the column above it clips its content to the rounded
  // corners, and that would cut off its own shadow too.
  auto shadow = std::make_shared<UIView>(column);
  shadow->setBackgroundColor(UIColor::whiteColor());
  shadow->layer().setCornerRadius(4);
  shadow->layer().setShadowColor(UIColor::blackColor());
  shadow->layer().setShadowOpacity(0.5);
  shadow->layer().setShadowRadius(1);
  shadow->layer().setShadowOffset(CGSizeMake(0, 1));
  addSubview(shadow);
  leftView_ = std::make_shared<UIView>(column);
  leftView_->setBackgroundColor(UIColor::whiteColor());
  leftView_->layer().setCornerRadius(4);
  leftView_->setClipsToBounds(true);
  addSubview(leftView_);

  for (int i = 0; i < 10; ++i) {
    const bool zero = i == 9;
    // The first nine digits fill a 3 by 3 grid and "0" sits under the middle column. At width 375,
    // K = 63, so "5" (i = 4) gets x = 73 + 78 = 151 and y = 52.5 + 4 = 56.5.
    const double x = zero ? 2 * K + 25 : K + 10 + (i % 3) * (K + 15);
    const double y = zero ? 161.5 : 52.5 * (i / 3) + 4;
    addKey(*this, *this, CGRectMake(x, y, K + 10, 47.5), std::to_string((i + 1) % 10), DnKeyTypeText, 20, false, true);
  }
  struct Function {
    CGRect frame;
    const char* caption;
    int32_t type;
  };
  const Function functions[] = {
      {CGRectMake(4 * K + 55, 4, K, 47.5), "⌫", DnKeyTypeDelete},
      {CGRectMake(4 * K + 55, 56.5, K, 47.5), "隐藏", DnKeyTypeHide},
      {CGRectMake(4 * K + 55, 109, K, 47.5), "清空", DnKeyTypeClear},
      {CGRectMake(K + 10, 161.5, K + 10, 47.5), "ABC", DnKeyTypeSwitchPage},
      {CGRectMake(3 * K + 40, 161.5, 2 * K + 15, 47.5), "确定", DnKeyTypeConfirm},
  };
  for (const Function& f : functions) addKey(*this, *this, f.frame, f.caption, f.type, 20, true, false);
  layoutLeftView();
}

void DnNumberKeyBoardView::setStockPrefixes(std::vector<std::string> prefixes) {
  if (prefixes == stockPrefixes_) return;
  stockPrefixes_ = std::move(prefixes);
  std::weak_ptr<DnNumberKeyBoardView> weak = sharedAs<DnNumberKeyBoardView>();
  // The rebuild is queued, so the old keys stay until the task runs. It reads the list at that
  // time, so after two quick changes both tasks lay out the newer one. The weak pointer lets the
  // page go in the meantime.
  tavi::dispatchMain([weak] {
    if (auto self = weak.lock()) self->layoutLeftView();
  });
}

void DnNumberKeyBoardView::layoutLeftView() {
  // The loop walks a copy because removing a key changes the subview list.
  for (const auto& key : std::vector<std::shared_ptr<UIView>>(leftView_->subviews())) key->removeFromSuperview();
  // Leaving here also avoids dividing by a count of zero below.
  if (stockPrefixes_.empty()) return;
  const double K = leftView_->bounds().size.width, h = leftView_->bounds().size.height;
  const double n = static_cast<double>(stockPrefixes_.size());
  for (const std::string& prefix : stockPrefixes_) {
    // A prefix listed twice sits at its first place.
    const auto first = std::find(stockPrefixes_.begin(), stockPrefixes_.end(), prefix) - stockPrefixes_.begin();
    // With the five default prefixes each key is 205 / 5 = 41 high, and "000", at index 2, starts
    // at y = 82.
    auto key = addKey(*this, *leftView_, CGRectMake(0, static_cast<double>(first) * h / n, K, h / n), prefix,
                      DnKeyTypeText, 16, false, true);
    // Square corners let stacked keys meet without gaps; the column's clipping rounds the outer
    // ones.
    key->layer().setCornerRadius(0);
  }
}

void DnNumberKeyBoardView::keyPressed(DnKeyboardKey* key) { forward(*this, key); }

// ---- Letter page ----

DnAlphabetKeyboardView::DnAlphabetKeyboardView(CGRect frame) : UIView(frame) {}

void DnAlphabetKeyboardView::didInit() {
  UIView::didInit();
  // Ten keys and nine gaps of 6 take S - 6, leaving 3 points at either side. At width 320, u = 26
  // and the pitch is 32, so the rows start at x = 3, 19 and 51.
  const double S = screenWidth(), u = (S - 60) / 10, pitch = u + 6;
  const char* const rows[] = {"QWERTYUIOP", "ASDFGHJKL", "ZXCVBNM"};
  const double offsets[] = {0, pitch / 2, 3 * pitch / 2};
  for (int row = 0; row < 3; ++row) {
    const std::string letters = rows[row];
    for (size_t j = 0; j < letters.size(); ++j) {
      const CGRect frame = CGRectMake(offsets[row] + static_cast<double>(j) * pitch + 3, 12 + 54.0 * row, u, 38);
      addKey(*this, *this, frame, letters.substr(j, 1), DnKeyTypeText, 24, false, true);
    }
  }
  struct Function {
    CGRect frame;
    const char* caption;
    int32_t type;
  };
  // The space between the bottom corner keys is 5u + 36, so this width leaves a gap of 6 on both
  // sides.
  const double clearWidth = 5 * u + 24;
  const Function functions[] = {
      {CGRectMake(3, 120, 1.5 * u + 3, 38), "隐藏", DnKeyTypeHide},
      {CGRectMake(S - 1.5 * u - 6, 120, 1.5 * u + 3, 38), "⌫", DnKeyTypeDelete},
      {CGRectMake(3, 174, 2.5 * u + 9, 38), "123", DnKeyTypeSwitchPage},
      {CGRectMake(S - 2.5 * u - 12, 174, 2.5 * u + 9, 38), "确 认", DnKeyTypeConfirm},
      {CGRectMake(S / 2 - clearWidth / 2, 193 - 19, clearWidth, 38), "清 空", DnKeyTypeClear},
  };
  // Unlike on the number page, function keys here also carry their caption as input text, so
  // receivers should tell them apart by type.
  for (const Function& f : functions) addKey(*this, *this, f.frame, f.caption, f.type, 20, true, true);
}

void DnAlphabetKeyboardView::keyPressed(DnKeyboardKey* key) { forward(*this, key); }

// ---- Keyboard view ----

DnKeyboardView::DnKeyboardView(CGRect) : UIView(CGRectMake(0, 0, screenWidth(), 216)) {
  setBackgroundColor(*UIColor::colorWithHexString("#E9E9E9"));
}

void DnKeyboardView::didInit() {
  UIView::didInit();
  show(sharedNumberPage(bounds()));
}

std::shared_ptr<DnNumberKeyBoardView> DnKeyboardView::sharedNumberPage(CGRect bounds) {
  // The bounds matter only for the call that creates the page; later calls get the existing page
  // unchanged.
  if (!numberPage()) numberPage() = tavi::makeUI<DnNumberKeyBoardView>(bounds);
  return numberPage();
}

std::shared_ptr<DnAlphabetKeyboardView> DnKeyboardView::sharedAlphabetPage(CGRect bounds) {
  if (!alphabetPage()) alphabetPage() = tavi::makeUI<DnAlphabetKeyboardView>(bounds);
  return alphabetPage();
}

void DnKeyboardView::releaseSharedPages() {
  // A page still on display lives on through its keyboard's currentPage_; only the next lookup
  // creates a new one.
  numberPage().reset();
  alphabetPage().reset();
}

void DnKeyboardView::show(const std::shared_ptr<UIView>& page) {
  currentPage_ = page;
  addSubview(page);
}

void DnKeyboardView::setStockPrefixes(std::vector<std::string> prefixes) {
  stockPrefixes_ = std::move(prefixes);
  // While the letter page shows, the list is only stored, and keyPressed passes it on at the
  // switch back.
  if (auto number = std::dynamic_pointer_cast<DnNumberKeyBoardView>(currentPage_)) number->setStockPrefixes(*stockPrefixes_);
}

void DnKeyboardView::keyPressed(DnKeyboardKey* key) {
  if (!key) return;
  if (key->keyType() == DnKeyTypeSwitchPage) {
    // This has to be read before show() replaces currentPage_.
    const bool wasNumber = std::dynamic_pointer_cast<DnNumberKeyBoardView>(currentPage_) != nullptr;
    if (currentPage_) currentPage_->removeFromSuperview();
    if (wasNumber) {
      show(sharedAlphabetPage(bounds()));
    } else {
      auto number = sharedNumberPage(bounds());
      // Only a list the owner set replaces the page's prefixes.
      if (stockPrefixes_) number->setStockPrefixes(*stockPrefixes_);
      show(number);
    }
    // Switch keys end here and never reach the delegate.
    return;
  }
  // The delegate is held weakly; once it is gone, keys are dropped silently.
  if (auto listener = delegate()) listener->keyTapWithType(key->keyType(), key->inputStr());
}
