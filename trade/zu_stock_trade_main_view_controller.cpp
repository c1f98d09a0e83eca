/*
 * Puts a two-segment control in the title bar over a pager of two screens named by class, and
 * keeps both on the same index. A change of segment, each appearance and a returning network all
 * run actionSegmentedControlChanged, which sets the account type in the shared ZUProfileManager
 * and then moves the pager. In the other direction the pager reports its page through its delegate
 * callback, which writes the index back to the segment.
 */
#include "trade/zu_stock_trade_main_view_controller.h"

#include "account/profile/zu_profile_manager.h"
#include "app/zu_view_controller_factory.h"
#include "platform/ui/constraint.h"
#include "platform/ui/constraint_maker.h"
#include "platform/ui/simple_controls.h"
#include "trade/zu_trade_common.h"

// Made on first use and kept, so the title bar, the appearance step and the pager callback all
// work on one control and its selection survives between appearances.
std::shared_ptr<UISegmentedControl> ZUStockTradeMainViewController::segmentedControl() {
  if (!segmentedControl_) {
    segmentedControl_ = tavi::makeUI<UISegmentedControl>(std::vector<std::string>{"模拟炒股", "A股实盘"});
    segmentedControl_->setFrame(CGRectMake(0, 0, 180, 28));
    segmentedControl_->setSelectedSegmentIndex(0);
    segmentedControl_->setTintColor(UIColor::darkGrayColor());
    segmentedControl_->addTarget(sharedAs<ZUStockTradeMainViewController>(),
                                 &ZUStockTradeMainViewController::actionSegmentedControlChanged,
                                 UIControlEventValueChanged);
  }
  return segmentedControl_;
}

std::shared_ptr<ZUPageMenuContent> ZUStockTradeMainViewController::pageMenuContent() {
  if (!pageMenuContent_) {
    pageMenuContent_ = tavi::makeUI<ZUPageMenuContent>();
    pageMenuContent_->delegate = sharedAs<ZUStockTradeMainViewController>();
  }
  return pageMenuContent_;
}

// No back button: the screen is a tab's root.
void ZUStockTradeMainViewController::initViews() {
  navigationItem().setTitleView(segmentedControl());
  view()->setBackgroundColor(trade::pageGrey());
  view()->addSubview(pageMenuContent());
  setPageScreens(*pageMenuContent(), *this, {"ZUStockSimulatorHomeViewController", "ZUStockTradingHomeViewController"});
  pageMenuContent()->setEnableScroll(false);
}

void ZUStockTradeMainViewController::initLayouts() {
  std::weak_ptr<UIView> weak = view();
  auto top = tavi::topLayoutGuide(sharedAs<UIViewController>());
  auto bottom = tavi::bottomLayoutGuide(sharedAs<UIViewController>());
  // The block holds the view weakly; if the view is gone when the block runs, no constraint is
  // made.
  tavi::makeConstraints(pageMenuContent(), [weak, top, bottom](tavi::ConstraintMaker& make) {
    auto v = weak.lock();
    if (!v) return;
    make.left().right().equalTo(v);
    make.top().equalTo(tavi::anchor(top, NSLayoutAttribute::Bottom));
    make.bottom().equalTo(tavi::anchor(bottom, NSLayoutAttribute::Top));
  });
}

void ZUStockTradeMainViewController::viewDidAppear(bool animated) {
  ZUBaseViewController::viewDidAppear(animated);
  actionSegmentedControlChanged(segmentedControl().get());
}

void ZUStockTradeMainViewController::networkReachability() { actionSegmentedControlChanged(segmentedControl().get()); }

void ZUStockTradeMainViewController::actionSegmentedControlChanged(UISegmentedControl* control) {
  // A null control counts as segment 0, the simulated page.
  const long index = control ? control->selectedSegmentIndex() : 0;
  auto& profile = ZUProfileManager::manager();
  // Type 0 is written first, so type 1 remains only when a trade login and segment 1 hold
  // together. Segment 1 without a login gives type 0 but still shows page 1. The page index is set
  // last, so the page that wakes finds the account type already decided.
  profile.setCurrentAccountType(0);
  if (profile.isTradeLogin() && index == 1) profile.setCurrentAccountType(1);
  pageMenuContent()->setPageIndex(index);
}

void ZUStockTradeMainViewController::pageMenuContentDidScrollToPageIndex(ZUPageMenuContent&, long pageIndex) {
  segmentedControl()->setSelectedSegmentIndex(pageIndex);
}

void ZUStockTradeMainViewController::actionBrokerageManage() {
  trade::push(*this, ZUViewControllerFactory::viewControllerWithClass("ZUBrokerageManageViewController"), true);
}
