/*
 * Builds and runs a screen of two transfer pages, where a segment control and a horizontal paging
 * scroller steer each other. One template lays out both pages and is registered under two nib
 * names, so registerStockBankTransactionNibs has to run before create() can load a page by its
 * name. A tap on a page's confirm button reaches its didConfirmBtn, which passes the amount and
 * password texts to that page's weak delegate. The screen makes each page once and places the two
 * side by side again after each layout; initViews has to come first, since the other screen
 * methods use the scroller unchecked.
 */
#include "trade/zu_stock_bank_transaction_view_controller.h"

#include <cmath>

#include "app/uiviewcontroller_navbar.h"
#include "platform/ui/button.h"
#include "platform/ui/constraint.h"
#include "platform/ui/image.h"
#include "platform/ui/interface_builder.h"
#include "platform/ui/label.h"
#include "platform/ui/simple_controls.h"
#include "platform/ui/target_action.h"
#include "platform/ui/text_input.h"
#include "platform/ui/window.h"
#include "trade/zu_trade_common.h"

namespace {

using trade::rgb;

// The segment control starts 10 points under the top guide and is 30 high, so a band of 50 leaves
// 10 points between it and the scroller.
constexpr CGFloat kSegmentHeight = 50;

// Makes one page with its caption, two fields and confirm button, and returns it as the nib's sole
// top-level object. The page refers to its fields and button weakly, so its subview list is what
// keeps them alive. Their frames stay zero until layoutSubviews.
template <class Page>
std::vector<std::shared_ptr<tavi::Object>> buildPage(const char* direction, const char* passwordHint) {
  // A provisional size; placePages sets the real frame from the screen and the scroller.
  auto page = tavi::makeUI<Page>(CGRectMake(0, 0, 375, 400));
  page->setBackgroundColor(trade::pageGrey());
  auto caption = trade::makeLabel(CGRectZero, 13, rgb(135, 135, 135), NSTextAlignment::Left);
  caption->setText(direction);
  // layoutSubviews finds the caption by this tag, as no member refers to it, so no other view in
  // the page should carry tag 1.
  caption->setTag(1);
  page->addSubview(caption);
  auto field = [&](const char* placeholder, bool secure) {
    auto f = tavi::makeUI<UITextField>(CGRectZero);
    f->setPlaceholder(placeholder);
    f->setSecureTextEntry(secure);
    f->setBackgroundColor(UIColor::whiteColor());
    f->setFont(trade::regularFont(16));
    // An empty 12-point view serves as the text's left inset; without the mode set below it would
    // not show.
    f->setLeftView(std::make_shared<UIView>(CGRectMake(0, 0, 12, 12)));
    f->setLeftViewMode(UITextFieldViewMode::Always);
    page->addSubview(f);
    return f;
  };
  page->balanceTextField = field("请输入转账金额", false);
  page->passwordTextField = field(passwordHint, true);
  auto confirm = trade::makeButton(CGRectZero, "确认转账", 17, UIColor::whiteColor());
  confirm->setBackgroundColor(trade::riseColor());
  confirm->layer().setCornerRadius(6);
  // The cast makes the target's type match the base class's method pointer. The call is virtual,
  // so the concrete page's didConfirmBtn runs.
  confirm->addTarget(std::static_pointer_cast<ZUTransferPageView>(page), &ZUTransferPageView::didConfirmBtn,
                     UIControlEventTouchUpInside);
  page->addSubview(confirm);
  page->confirmButton = confirm;
  return {page};
}

}  // namespace

void registerStockBankTransactionNibs() {
  // The name must equal the one in the page's create(). The two pages differ in caption and
  // password hint: the bank's password for money coming in, the fund password for money going out.
  tavi::InterfaceBuilder::registerNib("ZUBankToStockView", [](const std::shared_ptr<UIResponder>&) {
    return buildPage<ZUBankToStockView>("从银行卡转入证券账户", "请输入银行密码");
  });
  tavi::InterfaceBuilder::registerNib("ZUStockToBankView", [](const std::shared_ptr<UIResponder>&) {
    return buildPage<ZUStockToBankView>("从证券账户转出到银行卡", "请输入资金密码");
  });
}

// ---- Pages

void ZUTransferPageView::layoutSubviews() {
  UIView::layoutSubviews();
  const CGFloat width = bounds().size.width;
  // Controls keep 15 points on both sides: on a page 375 wide they are 345 wide. A reference that
  // is empty is skipped.
  if (auto caption = viewWithTag(1)) caption->setFrame(CGRectMake(15, 14, width - 30, 20));
  if (auto f = balanceTextField.lock()) f->setFrame(CGRectMake(15, 44, width - 30, 46));
  if (auto f = passwordTextField.lock()) f->setFrame(CGRectMake(15, 100, width - 30, 46));
  if (auto b = confirmButton.lock()) b->setFrame(CGRectMake(15, 172, width - 30, 46));
}

std::shared_ptr<ZUBankToStockView> ZUBankToStockView::create() {
  return tavi::InterfaceBuilder::loadObject<ZUBankToStockView>("ZUBankToStockView");
}

std::shared_ptr<ZUStockToBankView> ZUStockToBankView::create() {
  return tavi::InterfaceBuilder::loadObject<ZUStockToBankView>("ZUStockToBankView");
}

void ZUBankToStockView::didConfirmBtn(UIButton*) {
  auto balance = balanceTextField.lock();
  auto password = passwordTextField.lock();
  // The texts go over as typed, with no parsing or check here. Without a live delegate a tap does
  // nothing.
  if (auto d = delegate.lock(); d && balance && password) d->bankToStockBalance(balance->text(), password->text());
}

void ZUStockToBankView::didConfirmBtn(UIButton*) {
  auto balance = balanceTextField.lock();
  auto password = passwordTextField.lock();
  if (auto d = delegate.lock(); d && balance && password) d->stockToBankBalance(balance->text(), password->text());
}

// ---- Screen

std::shared_ptr<ZUBankToStockView> ZUStockBankTransactionViewController::bankToStockView() {
  // Made on first use and then kept, so initViews, placePages and outside callers all get the same
  // page.
  if (!bankToStockView_) bankToStockView_ = ZUBankToStockView::create();
  return bankToStockView_;
}

std::shared_ptr<ZUStockToBankView> ZUStockBankTransactionViewController::stockToBankView() {
  if (!stockToBankView_) stockToBankView_ = ZUStockToBankView::create();
  return stockToBankView_;
}

void ZUStockBankTransactionViewController::initViews() {
  setTitle("银证转账");
  view()->setBackgroundColor(rgb(244, 244, 244));
  UIViewControllerNavBar::addLeftBarButtonItem(*this, UIImage::imageNamed("icon_nav_Back-1"),
                                               tavi::bindAction(sharedAs<ZUBaseViewController>(), &ZUBaseViewController::actionBack));
  UIViewControllerNavBar::addRightBarButtonItem(
      *this, nullptr, std::string("查询"), UIViewControllerNavBar::titleFont(16), rgb(117, 117, 117),
      tavi::bindAction(sharedAs<ZUStockBankTransactionViewController>(), &ZUStockBankTransactionViewController::actionSearch));
  segmentControl_ = tavi::makeUI<UISegmentedControl>(std::vector<std::string>{"银行转证券", "证券转银行"});
  // Index 0 matches the scroller's starting offset, which shows the bank-to-securities page.
  segmentControl_->setSelectedSegmentIndex(0);
  segmentControl_->setTintColor(trade::riseColor());
  segmentControl_->addTarget(sharedAs<ZUStockBankTransactionViewController>(),
                             &ZUStockBankTransactionViewController::segmentChangeValue, UIControlEventValueChanged);
  scrollView_ = tavi::makeUI<UIScrollView>(CGRectZero);
  scrollView_->setPagingEnabled(true);
  scrollView_->setShowsHorizontalScrollIndicator(false);
  scrollView_->setDelegate(sharedAs<ZUStockBankTransactionViewController>());
  view()->addSubview(segmentControl_);
  view()->addSubview(scrollView_);
  const CGFloat width = UIScreen::mainScreen().bounds().size.width;
  // Provisional as well: placePages replaces it with a height taken from the scroller.
  scrollView_->setContentSize(CGSizeMake(width * 2, view()->bounds().size.height));
  scrollView_->addSubview(bankToStockView());
  scrollView_->addSubview(stockToBankView());
}

// Puts the pages next to each other, one screen width each: at 375 the content is 750 wide and the
// second page starts at x = 375. Both callers pass 1 as `extra`, making the content one point
// taller than the scroller. segmentChangeValue and scrollViewDidEndDecelerating count in the same
// screen width, so the three must change together.
void ZUStockBankTransactionViewController::placePages(CGFloat extra) {
  const CGFloat width = UIScreen::mainScreen().bounds().size.width;
  const CGFloat height = scrollView_->bounds().size.height;
  scrollView_->setContentSize(CGSizeMake(width * 2, height + extra));
  bankToStockView()->setFrame(CGRectMake(0, 0, width, height));
  stockToBankView()->setFrame(CGRectMake(width, 0, width, height));
}

void ZUStockBankTransactionViewController::viewWillAppear(bool animated) {
  ZUBaseViewController::viewWillAppear(animated);
  placePages(1);
}

void ZUStockBankTransactionViewController::viewDidLayoutSubviews() {
  ZUBaseViewController::viewDidLayoutSubviews();
  const CGRect bounds = view()->bounds();
  const CGFloat top = tavi::topLayoutGuide(sharedAs<UIViewController>())->length();
  segmentControl_->setFrame(CGRectMake(15, top + 10, bounds.size.width - 30, 30));
  // With a guide of 64 in a 375 × 667 view, the segment control spans 74 to 104 and the scroller
  // starts at 114 with a height of 553.
  scrollView_->setFrame(CGRectMake(0, top + kSegmentHeight, bounds.size.width, bounds.size.height - top - kSegmentHeight));
  scrollView_->layoutIfNeeded();
  // Has to follow the scroller's setFrame, because the pages take their height from its bounds.
  placePages(1);
}

void ZUStockBankTransactionViewController::segmentChangeValue(UISegmentedControl* control) {
  if (!control) return;
  const CGFloat width = UIScreen::mainScreen().bounds().size.width;
  scrollView_->setContentOffset(CGPointMake(width * static_cast<CGFloat>(control->selectedSegmentIndex()), 0), false);
}

// Scrolling ends editing, so the keyboard does not stay up for a field on the page being left.
void ZUStockBankTransactionViewController::scrollViewDidScroll(UIScrollView&) { view()->endEditing(true); }

void ZUStockBankTransactionViewController::scrollViewDidEndDecelerating(UIScrollView& scrollView) {
  const CGFloat width = UIScreen::mainScreen().bounds().size.width;
  // At a width of 375 an offset of 375 gives segment 1 and 374 gives 0, so the division relies on
  // paging having come to rest on a page edge. The width check keeps it from dividing by zero.
  if (width > 0) segmentControl_->setSelectedSegmentIndex(static_cast<long>(std::floor(scrollView.contentOffset().x / width)));
}
