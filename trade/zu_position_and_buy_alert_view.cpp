/*
 * Shows a confirmation listing the stocks about to be bought, one row per JSON item, and tells a
 * delegate when the user commits. The alert and its rows are loaded by nib name, so
 * registerPositionAndBuyAlertNibs has to run before showInView. showInView checks its input, adds
 * a backdrop, sizes and fills the alert, and registers it as a visible alert and for closing at
 * sign-out. The builders leave the child views without frames; layoutSubviews places them. Each
 * way of closing ends in removeAlertView.
 */
#include "trade/zu_position_and_buy_alert_view.h"

#include <nlohmann/json.hpp>

#include "app/zu_sign_in_alerts.h"
#include "platform/foundation/json.h"
#include "platform/foundation/text.h"
#include "platform/ui/button.h"
#include "platform/ui/interface_builder.h"
#include "platform/ui/label.h"
#include "platform/ui/scroll_view.h"
#include "platform/ui/view_controller.h"
#include "platform/ui/view_frame.h"
#include "platform/ui/window.h"
#include "trade/zu_trade_common.h"

using Json = nlohmann::ordered_json;

namespace {

using trade::rgb;

// Both bars together take 120 of the alert's height. heightForRows adds that amount and
// layoutSubviews takes it off again, so the two must keep using the same constants.
constexpr CGFloat kTitleHeight = 60;
constexpr CGFloat kButtonsHeight = 60;

namespace zu_position_and_buy_alert_view {
// The alert's subviews hold the children, while the outlets only point to them weakly. An outlet
// therefore expires when its view is removed and released, which is why later code locks each one
// before use.
std::vector<std::shared_ptr<tavi::Object>> buildAlert(const std::shared_ptr<UIResponder>&) {
  auto alert = tavi::makeUI<ZUPositionAndBuyAlertView>(CGRectMake(0, 0, 315, 180));
  alert->setBackgroundColor(UIColor::whiteColor());
  auto title = trade::makeLabel(CGRectZero, 17, rgb(51, 51, 51), NSTextAlignment::Center);
  title->setText("确认跟买");
  // The title has no outlet; layoutSubviews finds it by this tag, so no other view in the alert
  // should use 1.
  title->setTag(1);
  alert->addSubview(title);
  auto scroll = tavi::makeUI<UIScrollView>(CGRectZero);
  alert->addSubview(scroll);
  alert->scrollView = scroll;
  auto line = trade::makeLabel(CGRectZero, 1, rgb(229, 229, 229), NSTextAlignment::Center);
  line->setBackgroundColor(rgb(229, 229, 229));
  alert->addSubview(line);
  alert->lineLabel = line;
  auto cancel = trade::makeButton(CGRectZero, "取消", 16, rgb(117, 117, 117));
  cancel->addTarget(alert, &ZUPositionAndBuyAlertView::cancleClick, UIControlEventTouchUpInside);
  auto commit = trade::makeButton(CGRectZero, "确认跟买", 16, UIColor::whiteColor());
  commit->setBackgroundColor(trade::orangeColor());
  commit->addTarget(alert, &ZUPositionAndBuyAlertView::commitClick, UIControlEventTouchUpInside);
  alert->addSubview(cancel);
  alert->addSubview(commit);
  alert->cancleBtn = cancel;
  alert->commitBtn = commit;
  return {alert};
}
}  // namespace zu_position_and_buy_alert_view

std::vector<std::shared_ptr<tavi::Object>> buildRow(const std::shared_ptr<UIResponder>&) {
  auto row = tavi::makeUI<ZUPositionAndBuyAlertViewSubView>(CGRectMake(0, 0, 315, ZUPositionAndBuyAlertView::kRowHeight));
  // Makes a label, gives it to the row and remembers it in the outlet. The row has to take it,
  // because the weak outlet alone would let the label die when the lambda returns.
  auto add = [&](std::weak_ptr<UILabel>& outlet, CGFloat size, UIColor color, NSTextAlignment alignment) {
    auto label = trade::makeLabel(CGRectZero, size, color, alignment);
    row->addSubview(label);
    outlet = label;
  };
  add(row->stockNameLabel, 15, rgb(51, 51, 51), NSTextAlignment::Left);
  add(row->stockCodeLabel, 12, rgb(155, 155, 155), NSTextAlignment::Left);
  add(row->stockAmountLabel, 15, trade::riseColor(), NSTextAlignment::Right);
  add(row->stockPriceLabel, 12, rgb(155, 155, 155), NSTextAlignment::Right);
  return {row};
}

}  // namespace

// Ties the names that create() and createSubView() load to their builders, so it has to run before
// either of them.
void registerPositionAndBuyAlertNibs() {
  tavi::InterfaceBuilder::registerNib("ZUPositionAndBuyAlertView", zu_position_and_buy_alert_view::buildAlert);
  tavi::InterfaceBuilder::registerNib("ZUPositionAndBuyAlertViewSubView", buildRow);
}

// ---- Row

void ZUPositionAndBuyAlertViewSubView::setStockDict(const Json* item) {
  // A null item leaves the row's texts as they were.
  if (!item) return;
  // Skips a label that no longer exists. Prices are written with two decimals, so 12.5 reads
  // "12.50".
  auto set = [](const std::weak_ptr<UILabel>& label, const std::string& text) {
    if (auto l = label.lock()) l->setText(text);
  };
  set(stockNameLabel, tavi::stringValue(*item, "shares"));
  set(stockCodeLabel, tavi::stringValue(*item, "sharesCode"));
  set(stockAmountLabel, tavi::stringValue(*item, "sharesNum"));
  set(stockPriceLabel, tavi::format("%.2f", static_cast<float>(tavi::doubleValue(*item, "price"))));
}

// Two columns with margins of 20. In a row 315 wide the left one runs from 20 to 157.5 and the
// right one from 157.5 to 295, so long names and amounts do not overlap.
void ZUPositionAndBuyAlertViewSubView::layoutSubviews() {
  UIView::layoutSubviews();
  const CGFloat width = bounds().size.width;
  tavi::setFrameIfAlive(stockNameLabel, CGRectMake(20, 10, width / 2 - 20, 22));
  tavi::setFrameIfAlive(stockCodeLabel, CGRectMake(20, 32, width / 2 - 20, 18));
  tavi::setFrameIfAlive(stockAmountLabel, CGRectMake(width / 2, 10, width / 2 - 20, 22));
  tavi::setFrameIfAlive(stockPriceLabel, CGRectMake(width / 2, 32, width / 2 - 20, 18));
}

// ---- Alert

std::shared_ptr<ZUPositionAndBuyAlertView> ZUPositionAndBuyAlertView::create() {
  return tavi::InterfaceBuilder::loadObject<ZUPositionAndBuyAlertView>("ZUPositionAndBuyAlertView");
}

std::shared_ptr<ZUPositionAndBuyAlertViewSubView> ZUPositionAndBuyAlertView::createSubView() {
  return tavi::InterfaceBuilder::loadObject<ZUPositionAndBuyAlertViewSubView>("ZUPositionAndBuyAlertViewSubView");
}

// The height grows with the rows up to kMostRows. Beyond that it stays at 360, which leaves 360 -
// 60 - 60 = 240 for the list, and the remaining rows are reached by scrolling.
CGFloat ZUPositionAndBuyAlertView::heightForRows(size_t rows) {
  if (rows > static_cast<size_t>(kMostRows)) return 360;
  return kRowHeight * static_cast<CGFloat>(rows) + kTitleHeight + kButtonsHeight;
}

// Returns null, with nothing added to the window, when there are no items or the controller's view
// is not in a window. Callers must check the result before setting a delegate on it.
std::shared_ptr<ZUPositionAndBuyAlertView> ZUPositionAndBuyAlertView::showInView(UIViewController& controller, float width,
                                                                                  const Json& items) {
  // Tested before the backdrop is added; otherwise a refused call would leave the window covered
  // with nothing to close it.
  if (!items.is_array() || items.empty()) return nullptr;
  auto window = controller.view()->window();
  if (!window) return nullptr;
  // A plain view without any action: it dims the window, but touching it does not close the alert.
  auto backdrop = std::make_shared<UIView>(window->bounds());
  backdrop->setBackgroundColor(UIColor::grayColor());
  backdrop->setAlpha(0.5);
  window->addSubview(backdrop);
  auto alert = create();
  alert->layer().setCornerRadius(8);
  alert->setClipsToBounds(true);
  const CGFloat height = heightForRows(items.size());
  const CGRect area = window->bounds();
  // Centres the alert. In a window of 375 by 800, an alert 315 wide and 360 high lands at x 30, y
  // 220.
  alert->setFrame(CGRectMake((area.size.width - width) / 2, (area.size.height - height) / 2, width, height));
  if (auto scroll = alert->scrollView.lock()) {
    for (size_t i = 0; i < items.size(); ++i) {
      auto row = createSubView();
      row->setFrame(CGRectMake(0, kRowHeight * static_cast<CGFloat>(i), width, kRowHeight));
      // The row copies its texts out of the item during this call, so the items need not outlive
      // showInView.
      row->setStockDict(&items[i]);
      scroll->addSubview(row);
    }
    // One point more than the rows need. Up to kMostRows the list area is exactly as high as its
    // rows, so the extra point keeps the content taller than the area and the list scrollable.
    scroll->setContentSize(CGSizeMake(width, kRowHeight * static_cast<CGFloat>(items.size()) + 1));
  }
  window->addSubview(alert);
  // removeAlertView needs the backdrop to take it away together with the alert.
  alert->bgView = backdrop;
  alert->layoutIfNeeded();
  tavi::registerVisibleAlert(alert);
  // At sign-out the alert goes away through closeUnanswered, so no purchase is committed for a
  // user who has left.
  ZUSignInAlerts::closeAtSignOut(alert, &ZUPositionAndBuyAlertView::closeUnanswered);
  return alert;
}

void ZUPositionAndBuyAlertView::layoutSubviews() {
  UIView::layoutSubviews();
  const CGSize size = bounds().size;
  if (auto title = viewWithTag(1)) title->setFrame(CGRectMake(0, 0, size.width, kTitleHeight));
  // The list gets what the two bars leave: in an alert 360 high it runs from 60 to 300, and the
  // buttons from 300 to 360.
  if (auto scroll = scrollView.lock()) scroll->setFrame(CGRectMake(0, kTitleHeight, size.width, size.height - kTitleHeight - kButtonsHeight));
  if (auto line = lineLabel.lock()) line->setFrame(CGRectMake(0, size.height - kButtonsHeight, size.width, 0.5));
  if (auto cancel = cancleBtn.lock()) cancel->setFrame(CGRectMake(0, size.height - kButtonsHeight, size.width / 2, kButtonsHeight));
  if (auto commit = commitBtn.lock()) {
    commit->setFrame(CGRectMake(size.width / 2, size.height - kButtonsHeight, size.width / 2, kButtonsHeight));
  }
}

void ZUPositionAndBuyAlertView::removeAlertView() { trade::removeConfirmation(*this, this, bgView); }

// Closes the alert without an answer. Outside a window it has already been removed, and nothing is
// done. The delegate is dropped before the removal, so it can no longer be told of a commit.
void ZUPositionAndBuyAlertView::closeUnanswered() {
  if (!window()) return;
  delegate.reset();
  removeAlertView();
}

// Cancelling only closes the alert; the delegate is not told.
void ZUPositionAndBuyAlertView::cancleClick(UIButton*) { removeAlertView(); }

void ZUPositionAndBuyAlertView::commitClick(UIButton*) {
  // Keeps the alert alive to the end of the method, since the delegate's work or the removal may
  // release the last other reference to it.
  auto self = sharedAs<ZUPositionAndBuyAlertView>();
  // The delegate is told while the alert is still in place. The lock keeps the delegate alive
  // during the call, and without one the alert just closes.
  if (auto d = delegate.lock(); d && d->respondsToCommitPositionBuy()) d->commitPositionBuy();
  removeAlertView();
}

std::vector<std::string> ZUPositionAndBuyAlertView::buttonTitles() const {
  std::vector<std::string> titles;
  // Cancel comes before commit, and a button that no longer exists is left out, so the list may be
  // shorter than two.
  for (const auto* button : {&cancleBtn, &commitBtn}) {
    if (auto b = button->lock()) titles.push_back(b->currentTitle());
  }
  return titles;
}

// Runs the same handler as a tap. Only button titles are compared, so "确认跟买" means the commit
// button even though the heading reads the same. An unknown title returns false and leaves the
// alert open.
bool ZUPositionAndBuyAlertView::chooseButton(const std::string& title) {
  auto cancel = cancleBtn.lock();
  auto commit = commitBtn.lock();
  if (cancel && cancel->currentTitle() == title) {
    cancleClick(cancel.get());
    return true;
  }
  if (commit && commit->currentTitle() == title) {
    commitClick(commit.get());
    return true;
  }
  return false;
}
