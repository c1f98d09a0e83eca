// The buy and sell pages of the trade screen (pages 0 and 1). On one the user picks a stock (typing
// its code, from the search list, or tapping a holding), sees its intraday chart, book and limits,
// enters price and amount, confirms, and the page sends the order for the account in use. Under the
// form, the account's holdings, refreshed every 8 s while the page is the visible one (paused while
// the table is dragged). A chosen stock's snapshot is polled every 3 s while the page shows; polling
// updates re-render only the order cell and leave the user's price alone.
//
// ZUTradeProcessOrderViewController holds what both pages share; ZUTradeProcessBuyViewController and
// ZUTradeProcessSellViewController differ in the order's direction, how the available amount is
// found and how a complete code with several matches is taken.
//
// The form is for one stock at a time, the one whose snapshot it shows: the code field names it once
// editing ends, the available amount, the confirmation and the order are its. A stock asked for (a
// complete code typed, a result or holding chosen, the page coming back) is awaited until its
// snapshot lands: meanwhile the form stays as it was but takes no order, and the code field keeps
// what was typed. Typing on gives the awaited stock up; so does an ask that gets no answer, which
// the page says, the field then naming the form's stock again. A code that names no stock (a
// search finding nothing, a complete code without a match) empties the form and keeps the code.
//
// Main thread only. Quote answers arrive on the quote thread and are applied on the main queue:
// a look-up or snapshot only while the stock it asked for is still awaited, a search only while the
// code field still holds the text it was asked for.
#pragma once

#include <functional>
#include <memory>
#include <nlohmann/json_fwd.hpp>
#include <string>
#include <vector>

#include "app/zu_base_view_controller.h"
#include "platform/foundation/notification_center.h"
#include "platform/ui/table_view.h"
#include "quote/zu_q7_stock_realtime_register_polling_manager.h"
#include "quotekit/views/dn_trend_view_touchable.h"
#include "trade/zu_stock_trade_entrust_commit_alert_view.h"
#include "trade/zu_trade_common.h"
#include "trade/zu_trade_process_buy_info_cell.h"
#include "trade/zu_trade_process_search_view.h"

class VTRealtime;
class VTRealtimeViewModel;
class VTStock;

class ZUTradeProcessOrderViewController : public ZUBaseViewController,
                                          public UITableViewDataSource,
                                          public UITableViewDelegate,
                                          public ZUTradeProcessBuyInfoCellDelegate,
                                          public ZUTradeProcessSearchViewDelegate,
                                          public ZUStockTradeEntrustCommitAlertViewDelegate,
                                          public DnTrendViewFocusDelegate,
                                          public Q7StockRealtimeSubscriber {
 public:
  static constexpr double kRefreshInterval = 8.0;
  static constexpr CGFloat kChartHeight = 180;
  static constexpr double kPlacement = 0.3;
  static constexpr const char* kFocusedOn = "FocusedOn";
  static constexpr const char* kNoSuchCode = "股票代码不存在";
  // No answer came for the stock asked for: its look-up or its snapshot timed out.
  static constexpr const char* kNoQuote = "获取行情失败，请稍后再试";
  static constexpr float kNoQuoteShown = 1.5f;
  // A stock of a market the accounts do not trade, told as the stock's own page tells its buttons.
  static constexpr const char* kOtherMarket = "该功能正在拼命开发中";
  static constexpr float kOtherMarketShown = 1.0f;

  using ZUBaseViewController::ZUBaseViewController;
  ~ZUTradeProcessOrderViewController() override;

  // 0 buy, 1 sell.
  virtual long tradeType() const = 0;

  void initDatas() override;
  void initViews() override;
  void viewDidLoad() override;
  void viewWillAppear(bool animated) override;
  void viewDidDisappear(bool animated) override;
  void simulateViewDidAppear() override;
  void simulateViewDidDisappear() override;

  std::shared_ptr<UITableView> tableView() const { return tableView_; }
  std::shared_ptr<ZUTradeProcessStockTrendView> stockTrendView();
  std::shared_ptr<ZUTradeProcessSearchView> searchView();
  // The order cell while its row is on screen.
  std::shared_ptr<ZUTradeProcessBuyInfoCell> orderCell() const;

  bool shouldShowKLine = false;
  bool updatePrice = true;
  // The stock chosen: the one on the form, or the one awaited.
  std::shared_ptr<VTStock> stock;
  std::shared_ptr<VTRealtime> stockRealtime;
  std::shared_ptr<VTRealtimeViewModel> realtimeViewModel;
  // The order waiting for confirmation: an object, empty when none.
  std::shared_ptr<nlohmann::ordered_json> entrustInfoDic;
  // The holding rows of the last answer (an array).
  std::shared_ptr<nlohmann::ordered_json> holdStockArray;
  const trade::PausableRefresh& refresh() const { return refresh_; }
  // The stock whose snapshot is on the form; nullptr while it is for none.
  const std::shared_ptr<VTStock>& formStock() const { return formStock_; }

  // A stock to show (chart, snapshot, polling), or nullptr for none.
  void setStock(std::shared_ptr<VTStock> s);
  void updateKLineViewPositionWithAnimate(bool animate);
  void resetTableViewWithClearStockCode(bool clearStockCode);
  void requestHoldList();
  void showSearchView();
  // The answer of a search: the list shows `stocks` down to the page's bottom, or, when there are
  // none, goes, the form lets a loaded stock go (keeping the code typed), and the code field says
  // that nothing matches.
  void showSearchResults(const std::vector<std::shared_ptr<VTStock>>& stocks);
  void hideSearchView();
  void sendEntrust();

  // ZUTradeProcessBuyInfoCellDelegate
  void tradeProcessBuyInfoCellBeginSearchStock() override;
  void tradeProcessBuyInfoCellDidChangeStockCode(const std::string& code) override;
  void tradeProcessTapStockEntrust(long tradeType, const std::string& stockCode, const std::string& stockPrice,
                                   const std::string& stockNum) override;
  void tradeProcessSendAvailableVolumeForChangePrice(const std::string& price) override { requestAvailableAmount(price); }
  // ZUTradeProcessSearchViewDelegate
  void tradeProcessSearchViewDidChoseStock(const std::shared_ptr<VTStock>& stock) override;
  // ZUStockTradeEntrustCommitAlertViewDelegate
  void stockTradeEntrustCommitOrCancleClickButtonIndex(long index) override;
  // DnTrendViewFocusDelegate
  void focusedOn(uint64_t index) override;
  // The polling notification: one snapshot per registered stock, this page's first.
  void updateStockRealtime(const std::shared_ptr<VTRealtimeList>& list);

  // UITableView
  long numberOfSectionsInTableView(UITableView&) override { return 2; }
  long numberOfRowsInSection(UITableView&, long section) override;
  UITableViewCellPtr cellForRowAtIndexPath(UITableView& table, const NSIndexPath& indexPath) override;
  std::optional<CGFloat> heightForRowAtIndexPath(UITableView&, const NSIndexPath& indexPath) override;
  std::optional<CGFloat> heightForHeaderInSection(UITableView&, long section) override;
  std::optional<CGFloat> heightForFooterInSection(UITableView&, long) override { return 10; }
  std::shared_ptr<UIView> viewForHeaderInSection(UITableView&, long section) override;
  std::shared_ptr<UIView> viewForFooterInSection(UITableView&, long) override;
  void didSelectRowAtIndexPath(UITableView&, const NSIndexPath& indexPath) override;
  void scrollViewWillBeginDragging(UIScrollView&) override;
  void scrollViewDidEndDragging(UIScrollView& scrollView, bool decelerate) override;
  void scrollViewDidScroll(UIScrollView&) override;

 protected:
  // Asks and shows the amount the account may trade at `price`.
  virtual void requestAvailableAmount(const std::string& price) = 0;
  // A complete code the search matched with `stocks` (two or more).
  virtual void takeSeveralMatches(const std::vector<std::shared_ptr<VTStock>>& stocks) = 0;
  virtual const char* confirmationTitle() const = 0;
  virtual const char* entrustBs() const = 0;

  void showAvailable(const std::string& text);
  // Whether an answer about `asked` still concerns the form: it is still the form's stock.
  bool formIsFor(const std::shared_ptr<VTStock>& asked) const { return asked && asked == formStock_; }
  // Awaits the one stock `code` matches and loads it; "股票代码不存在" when none does.
  void lookUpCompleteCode(const std::string& code);
  void holdingsArrived(const nlohmann::ordered_json& answer);

 private:
  void requestTrend();
  void requestSnapshot();
  // Asks the snapshot of the stock awaited; `then` gets it (nullptr: no answer) on the main queue,
  // only while the page is there and no later ask has replaced that one.
  using RealtimeStep = std::function<void(ZUTradeProcessOrderViewController&, const std::shared_ptr<VTStock>&,
                                          std::shared_ptr<VTRealtime>)>;
  void withRealtimeOfStock(RealtimeStep then);
  // A stock is asked for: answers of earlier asks no longer count, and the form takes no order.
  // Returns the ask's number, which its answers bring back.
  uint64_t awaitStock();
  void setAwaitingStock(bool awaiting);
  // The stock awaited will not land (the user typed on): the page goes back to the stock on the
  // form, or to none.
  void dropAwaitedStock();
  // No answer came for the stock awaited: besides going back, the page says so, and the code field
  // names the form's stock again (or, with none, the form is emptied).
  void quoteNotHad();
  // Searches the A shares for `code`; `then` gets the answer (nullptr: none came) on the main queue,
  // only while the page is there and `stillWanted` holds.
  using StocksStep = std::function<void(ZUTradeProcessOrderViewController&, const std::shared_ptr<VTStockList>&)>;
  using StillWanted = std::function<bool(const ZUTradeProcessOrderViewController&)>;
  void queryTradeStocks(const std::string& code, StillWanted stillWanted, StocksStep then);
  std::shared_ptr<ZUTextField> codeField() const;
  bool codeFieldHolds(const std::string& key) const;
  void updateStockInfomartions();
  // Polls the stock's snapshot; each answer renews the bid/offer list, never the code or price.
  void followStockRealtime();
  void stopRefreshing();

  std::shared_ptr<UITableView> tableView_;
  std::shared_ptr<ZUTradeProcessStockTrendView> stockTrendView_;
  std::shared_ptr<ZUTradeProcessSearchView> searchView_;
  trade::PausableRefresh refresh_;
  tavi::NotificationCenter::Token pollingToken_;
  std::string pollingName_;
  std::shared_ptr<VTStock> formStock_;
  // Numbers the asks for a stock and the ones given up: an answer counts only for the ask in force.
  uint64_t stockAsk_ = 0;
  bool awaitingStock_ = false;
  // Whether the polling follows the form's stock (it stops while the page is hidden).
  bool following_ = false;
  // An order sent and not answered yet: the form takes no other until the answer, so that a second
  // tap while the answer is late does not send the same order twice.
  bool entrustSending_ = false;
  // The confirmation shown for the order, while the window holds it.
  std::weak_ptr<ZUStockTradeEntrustCommitAlertView> confirmation_;
};

class ZUTradeProcessBuyViewController : public ZUTradeProcessOrderViewController {
 public:
  using ZUTradeProcessOrderViewController::ZUTradeProcessOrderViewController;
  long tradeType() const override { return 0; }

 protected:
  // func_almostbuy_qry at a price other than 0; "可买--股" at once otherwise.
  void requestAvailableAmount(const std::string& price) override;
  // Shows them in the search list for the user to choose.
  void takeSeveralMatches(const std::vector<std::shared_ptr<VTStock>>& stocks) override;
  const char* confirmationTitle() const override { return "委托买入确认"; }
  const char* entrustBs() const override { return "1"; }
};

class ZUTradeProcessSellViewController : public ZUTradeProcessOrderViewController {
 public:
  using ZUTradeProcessOrderViewController::ZUTradeProcessOrderViewController;
  long tradeType() const override { return 1; }

 protected:
  // The holdings again at a price above 0: the stock's sellable amount, "可卖0股" when not held;
  // "可卖--股" at once otherwise.
  void requestAvailableAmount(const std::string& price) override;
  // Takes the first.
  void takeSeveralMatches(const std::vector<std::shared_ptr<VTStock>>& stocks) override;
  const char* confirmationTitle() const override { return "委托卖出确认"; }
  const char* entrustBs() const override { return "2"; }
};
