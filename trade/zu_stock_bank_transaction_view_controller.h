// ZUStockBankTransactionViewController: bank-securities transfer ("银证转账"), two pages side by side
// in a paging scroller chosen by a segment control: bank to securities, securities to bank. No
// server function exists for it: confirming on a page hands its texts to the page's delegate, and
// the screen sets none, so nothing is sent. Main thread only.
#pragma once

#include <memory>
#include <string>

#include "app/zu_base_view_controller.h"
#include "platform/ui/scroll_view.h"

class UIButton;
class UISegmentedControl;
class UITextField;

class ZUBankToStockViewDelegate {
 public:
  virtual ~ZUBankToStockViewDelegate() = default;
  virtual void bankToStockBalance(const std::string& /*balance*/, const std::string& /*password*/) {}
};

class ZUStockToBankViewDelegate {
 public:
  virtual ~ZUStockToBankViewDelegate() = default;
  virtual void stockToBankBalance(const std::string& /*balance*/, const std::string& /*password*/) {}
};

// One transfer page: the amount, the password and the confirm button.
class ZUTransferPageView : public UIView {
 public:
  using UIView::UIView;
  std::weak_ptr<UITextField> balanceTextField, passwordTextField;
  std::weak_ptr<UIButton> confirmButton;
  virtual void didConfirmBtn(UIButton* button) = 0;
  void layoutSubviews() override;
};

class ZUBankToStockView : public ZUTransferPageView {
 public:
  using ZUTransferPageView::ZUTransferPageView;
  static std::shared_ptr<ZUBankToStockView> create();
  std::weak_ptr<ZUBankToStockViewDelegate> delegate;
  void didConfirmBtn(UIButton* button) override;
};

class ZUStockToBankView : public ZUTransferPageView {
 public:
  using ZUTransferPageView::ZUTransferPageView;
  static std::shared_ptr<ZUStockToBankView> create();
  std::weak_ptr<ZUStockToBankViewDelegate> delegate;
  void didConfirmBtn(UIButton* button) override;
};

class ZUStockBankTransactionViewController : public ZUBaseViewController, public UIScrollViewDelegate {
 public:
  using ZUBaseViewController::ZUBaseViewController;
  void initViews() override;
  void viewWillAppear(bool animated) override;
  void viewDidLayoutSubviews() override;

  std::shared_ptr<UISegmentedControl> segmentControl() const { return segmentControl_; }
  std::shared_ptr<UIScrollView> scrollView() const { return scrollView_; }
  std::shared_ptr<ZUBankToStockView> bankToStockView();
  std::shared_ptr<ZUStockToBankView> stockToBankView();

  void segmentChangeValue(UISegmentedControl* control);
  void actionSearch() {}
  void scrollViewDidScroll(UIScrollView& scrollView) override;
  void scrollViewDidEndDecelerating(UIScrollView& scrollView) override;

 private:
  void placePages(CGFloat extra);
  std::shared_ptr<UISegmentedControl> segmentControl_;
  std::shared_ptr<UIScrollView> scrollView_;
  std::shared_ptr<ZUBankToStockView> bankToStockView_;
  std::shared_ptr<ZUStockToBankView> stockToBankView_;
};

void registerStockBankTransactionNibs();
