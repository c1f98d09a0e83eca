/*
 * Lays out an order confirmation, shows it over a window and reports which button ended it.
 * Callers use showInView, then set the delegate and fill the texts with initWithHeadTitle. A real
 * tap and chooseButton both end in didSelectedCancleAndCommit, which removes the alert before it
 * reports, while closeUnanswered drops the delegate first so that nothing is reported. The nib has
 * to be registered before create() can load it.
 */
#include "trade/zu_stock_trade_entrust_commit_alert_view.h"

#include "app/zu_sign_in_alerts.h"
#include "platform/foundation/class_registry.h"
#include "platform/ui/button.h"
#include "platform/ui/image_view.h"
#include "platform/ui/interface_builder.h"
#include "platform/ui/label.h"
#include "platform/ui/view_controller.h"
#include "platform/ui/window.h"
#include "trade/zu_trade_common.h"

namespace {

// Registration and create() share this name.
constexpr const char* kNib = "ZUStockTradeEntrustCommitAlertView";
namespace zu_stock_trade_entrust_commit_alert_view {
constexpr CGFloat kTitleHeight = 40;
}  // namespace zu_stock_trade_entrust_commit_alert_view
// The five rows sit in the middle of the band between the title and the buttons, as much room above
// the first as below the last: at 18 points a row the price line sat on the buttons' top line.
constexpr CGFloat kRowHeight = 17;
// The buttons are 42 high, so they end at 180, the alert's height.
constexpr CGFloat kButtonTop = 138;
// (40 + 138 - 85) / 2 = 46.5: the rows run from 46.5 to 131.5, leaving 6.5 points under the title
// and 6.5 above the buttons.
constexpr CGFloat kRowTop =
    (zu_stock_trade_entrust_commit_alert_view::kTitleHeight + kButtonTop - 5 * kRowHeight) / 2;

std::vector<std::shared_ptr<tavi::Object>> buildAlert(const std::shared_ptr<UIResponder>&) {
  using trade::rgb;
  // The origin is a placeholder; showInView centres the alert.
  auto alert = tavi::makeUI<ZUStockTradeEntrustCommitAlertView>(
      CGRectMake(0, 0, ZUStockTradeEntrustCommitAlertView::kWidth, ZUStockTradeEntrustCommitAlertView::kHeight));
  alert->setBackgroundColor(UIColor::whiteColor());
  auto background = std::make_shared<UIImageView>(alert->bounds());
  alert->addSubview(background);
  alert->bgImageView = background;

  auto title = trade::makeLabel(CGRectMake(0, 0, 300, zu_stock_trade_entrust_commit_alert_view::kTitleHeight), 16,
                                rgb(51, 51, 51), NSTextAlignment::Center);
  title->setBackgroundColor(trade::pageGrey());
  alert->addSubview(title);
  alert->messageTitleLabel = title;

  // The order here must match the assignments of values[0] to values[4] after the loop, or texts
  // would appear beside the wrong caption.
  const char* captions[] = {"交易账户", "证券名称", "证券代码", "委托数量", "委托价格"};
  std::shared_ptr<UILabel> values[5];
  for (int i = 0; i < 5; ++i) {
    const CGFloat y = kRowTop + kRowHeight * i;
    alert->addSubview(trade::makeLabel(CGRectMake(40, y, 80, kRowHeight), 13, rgb(135, 135, 135), NSTextAlignment::Left));
    // The caption has no variable of its own, so it is fetched back as the subview added last;
    // nothing may be added between these two statements.
    std::static_pointer_cast<UILabel>(alert->subviews().back())->setText(std::string(captions[i]) + "：");
    values[i] = trade::makeLabel(CGRectMake(120, y, 150, kRowHeight), 13, rgb(51, 51, 51), NSTextAlignment::Left);
    alert->addSubview(values[i]);
  }
  alert->fundAccountLabel = values[0];
  alert->stockNameLabel = values[1];
  alert->stockCodeLabel = values[2];
  alert->stockVolumeLabel = values[3];
  alert->stockPriceLabel = values[4];

  // Added before the buttons, so the orange confirm button covers its right half.
  auto line = std::make_shared<UIView>(CGRectMake(0, kButtonTop, 300, 0.5));
  line->setBackgroundColor(rgb(229, 229, 229));
  alert->addSubview(line);
  auto cancel = trade::makeButton(CGRectMake(0, kButtonTop, 150, 42), "取消", 16, rgb(117, 117, 117));
  // The tag is what the delegate receives, so it carries the meaning of the tap; both button
  // actions lead to the same method.
  cancel->setTag(ZUStockTradeEntrustCommitAlertView::kCancelTag);
  cancel->addTarget(alert, &ZUStockTradeEntrustCommitAlertView::cancleButtonClick, UIControlEventTouchUpInside);
  auto commit = trade::makeButton(CGRectMake(150, kButtonTop, 150, 42), "确定", 16, UIColor::whiteColor());
  commit->setBackgroundColor(trade::orangeColor());
  commit->setTag(ZUStockTradeEntrustCommitAlertView::kCommitTag);
  commit->addTarget(alert, &ZUStockTradeEntrustCommitAlertView::didSelectedCancleAndCommit,
                    UIControlEventTouchUpInside);
  alert->addSubview(cancel);
  alert->addSubview(commit);
  alert->cancelBtn = cancel;
  alert->entrustBtn = commit;
  return {alert};
}

}  // namespace

void registerStockTradeEntrustCommitAlertViewNib() { tavi::InterfaceBuilder::registerNib(kNib, buildAlert); }

std::shared_ptr<ZUStockTradeEntrustCommitAlertView> ZUStockTradeEntrustCommitAlertView::create() {
  return tavi::InterfaceBuilder::loadObject<ZUStockTradeEntrustCommitAlertView>(kNib);
}

std::shared_ptr<ZUStockTradeEntrustCommitAlertView> ZUStockTradeEntrustCommitAlertView::showInView(
    UIViewController& controller) {
  auto window = controller.view()->window();
  if (!window) return nullptr;
  // Added before the alert, so it lies beneath it and dims the rest of the window.
  auto backdrop = std::make_shared<UIView>(window->bounds());
  backdrop->setBackgroundColor(UIColor::grayColor());
  backdrop->setAlpha(0.5);
  backdrop->setAutoresizingMask(UIViewAutoresizingFlexibleWidth | UIViewAutoresizingFlexibleHeight);
  window->addSubview(backdrop);

  auto alert = create();
  if (!alert) return nullptr;
  alert->layer().setCornerRadius(8);
  // Clipping makes the grey title strip and the orange button follow the rounded corners.
  alert->setClipsToBounds(true);
  const CGRect bounds = window->bounds();
  // In a 375 × 667 window the alert's origin is (37.5, 243.5). The flexible margins set next keep
  // it centred when the window changes size.
  alert->setFrame(CGRectMake((bounds.size.width - kWidth) / 2, (bounds.size.height - kHeight) / 2, kWidth, kHeight));
  alert->setAutoresizingMask(UIViewAutoresizingFlexibleLeftMargin | UIViewAutoresizingFlexibleRightMargin |
                             UIViewAutoresizingFlexibleTopMargin | UIViewAutoresizingFlexibleBottomMargin);
  window->addSubview(alert);
  // removeAlertView needs this reference to take the backdrop away together with the alert.
  alert->bgView = backdrop;
  tavi::registerVisibleAlert(alert);
  // Comes after the alert is in the window, because closeUnanswered ignores an alert that has
  // none.
  ZUSignInAlerts::closeAtSignOut(alert, &ZUStockTradeEntrustCommitAlertView::closeUnanswered);
  return alert;
}

void ZUStockTradeEntrustCommitAlertView::initWithHeadTitle(const std::string& headTitle, const std::string& account,
                                                           const std::string& stockName, const std::string& stockCode,
                                                           const std::string& volume, const std::string& stockPrice) {
  // Pairs of pointers, valid for this call, let one loop fill the six labels; a label that is gone
  // is skipped.
  const std::pair<std::weak_ptr<UILabel>*, const std::string*> fills[] = {
      {&messageTitleLabel, &headTitle}, {&fundAccountLabel, &account},  {&stockNameLabel, &stockName},
      {&stockCodeLabel, &stockCode},    {&stockVolumeLabel, &volume}, {&stockPriceLabel, &stockPrice}};
  for (const auto& [label, value] : fills) {
    if (auto l = label->lock()) l->setText(*value);
  }
  for (const auto* label : {&stockVolumeLabel, &stockPriceLabel}) {
    if (auto l = label->lock()) l->setTextColor(UIColor(1.0, 77.0 / 255, 85.0 / 255, 1.0));
  }
  // Head titles are compared exactly. With another one the button keeps its present title, which
  // on an alert filled before may be that of the earlier order.
  std::optional<std::string> commit;
  if (headTitle == "委托买入确认") commit = "确定买入";
  if (headTitle == "委托卖出确认") commit = "确定卖出";
  if (headTitle == "委托撤单确认") commit = "确定撤单";
  if (auto button = entrustBtn.lock(); button && commit) button->setTitle(*commit, UIControlStateNormal);
}

void ZUStockTradeEntrustCommitAlertView::removeAlertView() { trade::removeConfirmation(*this, this, bgView); }

void ZUStockTradeEntrustCommitAlertView::closeUnanswered() {
  // After a button has removed the alert, or on a second call, there is no window left and nothing
  // happens.
  if (!window()) return;
  // Dropped before the removal, so nothing can be reported while the alert goes.
  delegate.reset();
  removeAlertView();
}

// Takes a weak reference, so a page can call it without knowing whether its alert still exists.
void ZUStockTradeEntrustCommitAlertView::dropWithItsScreens(const std::weak_ptr<ZUStockTradeEntrustCommitAlertView>& shown) {
  if (auto alert = shown.lock()) alert->closeUnanswered();
}

void ZUStockTradeEntrustCommitAlertView::didSelectedCancleAndCommit(UIButton* button) {
  // Kept alive through the delegate's call, which may show another alert or drop its reference.
  auto self = sharedAs<ZUStockTradeEntrustCommitAlertView>();
  removeAlertView();
  // Taken into a local before the call: the delegate stays alive while it runs, a repeated call
  // finds none and reports nothing, and a new alert shown by the delegate is unaffected.
  auto told = std::move(delegate);
  delegate.reset();
  if (told && button) told->stockTradeEntrustCommitOrCancleClickButtonIndex(button->tag());
}

// Empty only when the label is gone; before initWithHeadTitle it is the label's own text.
std::optional<std::string> ZUStockTradeEntrustCommitAlertView::alertTitle() const {
  auto label = messageTitleLabel.lock();
  return label ? std::optional<std::string>(label->text()) : std::nullopt;
}

// The order's details are in separate rows, so there is no single message to give.
std::optional<std::string> ZUStockTradeEntrustCommitAlertView::alertMessage() const { return std::nullopt; }

// Cancel comes first, then confirm, with the titles as they stand: after a buy they are "取消" and
// "确定买入".
std::vector<std::string> ZUStockTradeEntrustCommitAlertView::buttonTitles() const {
  std::vector<std::string> titles;
  for (const auto* button : {&cancelBtn, &entrustBtn}) {
    if (auto b = button->lock()) titles.push_back(b->currentTitle());
  }
  return titles;
}

// Chooses by exact title and takes the same path as a tap. The locked pointer keeps the button
// alive while the alert is removed. Without a match it returns false and the alert stays.
bool ZUStockTradeEntrustCommitAlertView::chooseButton(const std::string& title) {
  for (const auto* button : {&cancelBtn, &entrustBtn}) {
    auto b = button->lock();
    if (b && b->currentTitle() == title) {
      didSelectedCancleAndCommit(b.get());
      return true;
    }
  }
  return false;
}
