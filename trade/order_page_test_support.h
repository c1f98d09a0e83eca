// The buy and sell pages' tests: one page alone on a navigation stack, woken as the trade screen
// wakes it, with helpers to type into its order form and read what it shows.
#pragma once

#include "app/uiview_indicator.h"
#include "app/zu_screen_routes.h"
#include "app/zu_text_field.h"
#include "platform/ui/button.h"
#include "platform/ui/label.h"
#include "platform/ui/simple_controls.h"
#include "quote/q7_functions.h"
#include "quotekit/model/realtime_view_model.h"
#include "trade/trade_routes.h"
#include "trade/trade_test_support.h"
#include "trade/zu_trade_process_order_view_controller.h"

namespace trade_test {

class OrderPageFixture : public TradeFixture {
 protected:
  template <class Page>
  std::shared_ptr<Page> openPage(const char* className) {
    auto page = std::dynamic_pointer_cast<Page>(ZUViewControllerFactory::viewControllerWithClass(className));
    show(page);
    page->simulateViewDidAppear();
    settleOn(page);
    return page;
  }
  // The trade screen as the trade bar pushes it, on its page `index` (0 buy, 1 sell): the page sits
  // under the menu, where a finger reaches its form.
  std::shared_ptr<ZUTradeProcessOrderViewController> openOnTradeScreen(long index) {
    auto screen = ZUScreenWithClass<ZUTradeProcessScreen>(kZUTradeProcessClass,
                                                          [&](ZUTradeProcessScreen& s) { s.setSelectedTabIndex(index); });
    show(screen);
    auto page = std::dynamic_pointer_cast<ZUTradeProcessOrderViewController>(
        screen->childViewControllers().at(static_cast<size_t>(index)));
    settleOn(page);
    return page;
  }
  ZUTradeProcessOrderViewController& page() const { return *page_; }
  void freshWindow() override {
    page_.reset();
    TradeFixture::freshWindow();
  }
  std::shared_ptr<ZUTradeProcessBuyInfoCell> cell() const {
    page_->tableView()->layoutIfNeeded();
    return page_->orderCell();
  }
  std::shared_ptr<ZUTextField> codeField() const { return cell()->codeField.lock(); }
  std::shared_ptr<ZUTextField> priceField() const { return cell()->priceField.lock(); }
  std::shared_ptr<ZUTextField> volumeField() const { return cell()->volumeField.lock(); }
  std::string available() const { return cell()->availableLabel.lock()->text(); }
  // Types into the code field one character at a time, as the code keyboard does.
  void typeCode(const std::string& code) const {
    for (char c : code) EXPECT_TRUE(tavi::typeText(codeField(), std::string(1, c))) << code;
  }
  // Waits until the page shows the stock's snapshot in the form (and the amount question is back).
  bool loaded(const std::string& code) {
    return runUntil([&] {
      return page_->stock && page_->stock->stockCode == code && page_->realtimeViewModel &&
             page_->realtimeViewModel->realtime && codeField()->text().rfind(code + " ", 0) == 0;
    });
  }
  size_t searches() { return quotePeer().requestCount(Q7FunctionCodeSearch); }
  // The snapshot requests once none is on its way any more.
  // The snapshot count once every request the session holds has its answer: the peer has counted
  // each of them by then, however long a loaded machine took to carry them.
  size_t quietSnapshots() {
    auto session = ZUQ7DataManager::manager().q7Session();
    EXPECT_TRUE(runUntil([&] { return !session || session->queuedOperationCount() == 0; }));
    settle();
    return snapshots();
  }
  size_t snapshots() { return quotePeer().requestCount(Q7FunctionRealtime); }
  bool indicatorSpinning() const {
    auto indicator = UIViewIndicator::waitingIndicatorView(*page_->view());
    return indicator && indicator->isAnimating();
  }
  // The trade button, then the confirmation's button titled `choice`; the alert's message when the
  // form refused the order instead.
  std::string order(const std::string& price, const std::string& amount, const std::string& choice) {
    priceField()->setText(price);
    volumeField()->setText(amount);
    tavi::tapButton(cell()->tradeBtn.lock());
    auto alert = tavi::topAlert();
    if (!alert) return "no alert";
    if (alert->alertMessage()) {
      const std::string refused = *alert->alertMessage();
      EXPECT_TRUE(tavi::chooseAlertAction("确定"));
      return refused;
    }
    confirmation = alert->alertTitle().value_or("") + "|" + alert->buttonTitles().back();
    EXPECT_TRUE(tavi::chooseAlertAction(choice));
    return "";
  }
  std::string confirmation;

 private:
  // The holdings the page's wake asked for, and the placement of the chart; then the helpers
  // read that page.
  void settleOn(const std::shared_ptr<ZUTradeProcessOrderViewController>& page) {
    EXPECT_TRUE(runUntil([&] { return page->holdStockArray != nullptr; }));
    tavi::RunLoop::main().runFor(0.4);
    page_ = page;
  }
  std::shared_ptr<ZUTradeProcessOrderViewController> page_;
};

}  // namespace trade_test
