// ZUPositionAndBuyAlertView: the confirmation of copy-buying, listing the stocks about to be bought
// (name, code, shares, price) over a dimmed window: 60 points per row under a 60-point title and
// above 60 points of buttons, scrolling past three rows. Commit tells the delegate, then both the
// alert and its backdrop go; cancel only removes them. While shown it is one of the toolkit's visible
// alerts. Main thread only.
#pragma once

#include <memory>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <vector>

#include "platform/ui/alert.h"
#include "platform/ui/view.h"

class UIButton;
class UILabel;
class UIScrollView;
class UIViewController;

class ZUPositionAndBuyAlertViewDelegate {
 public:
  virtual ~ZUPositionAndBuyAlertViewDelegate() = default;
  virtual bool respondsToCommitPositionBuy() const { return true; }
  virtual void commitPositionBuy() = 0;
};

// One listed stock.
class ZUPositionAndBuyAlertViewSubView : public UIView {
 public:
  using UIView::UIView;
  std::weak_ptr<UILabel> stockNameLabel, stockCodeLabel, stockAmountLabel, stockPriceLabel;
  // From an item: "shares", "sharesCode", "sharesNum", and the price (read in single precision)
  // as "%.2f"; nullptr leaves the row empty.
  void setStockDict(const nlohmann::ordered_json* item);
  void layoutSubviews() override;
};

class ZUPositionAndBuyAlertView : public UIView, public tavi::AlertPresentation {
 public:
  static constexpr CGFloat kRowHeight = 60;
  static constexpr int kMostRows = 3;

  using UIView::UIView;
  static std::shared_ptr<ZUPositionAndBuyAlertView> create();
  static std::shared_ptr<ZUPositionAndBuyAlertViewSubView> createSubView();
  // The shown alert `width` wide over the window of `controller`'s view; nullptr for no items. It
  // acts for the signed-in user: it goes, unanswered, when they are signed out (ZUSignInAlerts).
  static std::shared_ptr<ZUPositionAndBuyAlertView> showInView(UIViewController& controller, float width,
                                                               const nlohmann::ordered_json& items);
  // 60 × n + 120 for up to three rows, else 360.
  static CGFloat heightForRows(size_t rows);

  std::weak_ptr<ZUPositionAndBuyAlertViewDelegate> delegate;
  std::weak_ptr<UIScrollView> scrollView;
  std::weak_ptr<UIButton> commitBtn, cancleBtn;
  std::weak_ptr<UILabel> lineLabel;
  std::shared_ptr<UIView> bgView;

  void cancleClick(UIButton* button);
  void commitClick(UIButton* button);
  // Takes the alert and its backdrop away; a tap where they were reaches nothing beneath while the
  // alert leaves (tavi::absorbTouchesWhileLeaving), however it was closed.
  void removeAlertView();
  // Takes the shown alert and its backdrop away without telling the delegate; nothing when it is no
  // longer shown.
  void closeUnanswered();
  void layoutSubviews() override;

  std::optional<std::string> alertTitle() const override { return std::string("确认跟买"); }
  std::optional<std::string> alertMessage() const override { return std::nullopt; }
  std::vector<std::string> buttonTitles() const override;
  bool chooseButton(const std::string& title) override;
};

void registerPositionAndBuyAlertNibs();
