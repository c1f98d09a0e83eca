// ZUStockTradeEntrustCommitAlertView: the modal alert that repeats an order (buy, sell or cancel)
// before it is sent. showInView puts a dimming backdrop and the 300 × 180 alert over the window of
// the calling screen; the first button tapped removes both, then tells the delegate the button's
// tag (1 the confirm button, 0 the cancel button), and for the platform's alert dismissal time nothing
// where the backdrop was takes a touch. The alert sends nothing itself. While shown it is
// one of the toolkit's visible alerts (its buttons can be chosen by title). Main thread only.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/ui/alert.h"
#include "platform/ui/view.h"

class UIButton;
class UIImageView;
class UILabel;
class UIViewController;

class ZUStockTradeEntrustCommitAlertViewDelegate {
 public:
  virtual ~ZUStockTradeEntrustCommitAlertViewDelegate() = default;
  virtual void stockTradeEntrustCommitOrCancleClickButtonIndex(long /*index*/) {}
};

class ZUStockTradeEntrustCommitAlertView : public UIView, public tavi::AlertPresentation {
 public:
  static constexpr CGFloat kWidth = 300;
  static constexpr CGFloat kHeight = 180;
  static constexpr long kCommitTag = 1;
  static constexpr long kCancelTag = 0;

  using UIView::UIView;
  // A new alert from its interface file.
  static std::shared_ptr<ZUStockTradeEntrustCommitAlertView> create();
  // The backdrop and a new alert over the window of `controller`'s view; nullptr when that view is
  // in no window. The alert acts for the signed-in user: it goes, unanswered, when they are signed
  // out (ZUSignInAlerts).
  static std::shared_ptr<ZUStockTradeEntrustCommitAlertView> showInView(UIViewController& controller);

  // Fills the shown alert: the six texts, the volume and price in red, and the confirm button's
  // title for the three head titles the pages use (any other keeps the layout's).
  void initWithHeadTitle(const std::string& headTitle, const std::string& account, const std::string& stockName,
                         const std::string& stockCode, const std::string& volume, const std::string& stockPrice);
  // Takes the alert and its backdrop away; a tap where they were reaches nothing beneath while the
  // alert leaves (tavi::absorbTouchesWhileLeaving), however it was closed.
  void removeAlertView();
  // Takes the shown alert and its backdrop away without telling the delegate; nothing when it is no
  // longer shown.
  void closeUnanswered();
  // The screens of the page that showed `shown` gave way (another root replaced them in the window):
  // the alert goes with them, unanswered, rather than stay over what came and send from there.
  static void dropWithItsScreens(const std::weak_ptr<ZUStockTradeEntrustCommitAlertView>& shown);
  // Both buttons' action: removes the alert, then reports the button's tag.
  void didSelectedCancleAndCommit(UIButton* button);
  void cancleButtonClick(UIButton* button) { didSelectedCancleAndCommit(button); }

  // Held until the alert is removed.
  std::shared_ptr<ZUStockTradeEntrustCommitAlertViewDelegate> delegate;
  std::shared_ptr<UIView> bgView;

  std::weak_ptr<UIImageView> bgImageView;
  std::weak_ptr<UILabel> messageTitleLabel;
  std::weak_ptr<UILabel> fundAccountLabel;
  std::weak_ptr<UILabel> stockNameLabel;
  std::weak_ptr<UILabel> stockCodeLabel;
  std::weak_ptr<UILabel> stockVolumeLabel;
  std::weak_ptr<UILabel> stockPriceLabel;
  std::weak_ptr<UIButton> entrustBtn;
  std::weak_ptr<UIButton> cancelBtn;

  // tavi::AlertPresentation
  std::optional<std::string> alertTitle() const override;
  std::optional<std::string> alertMessage() const override;
  std::vector<std::string> buttonTitles() const override;
  bool chooseButton(const std::string& title) override;
};

void registerStockTradeEntrustCommitAlertViewNib();
