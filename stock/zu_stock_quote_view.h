// ZUStockQuoteView: a self-contained quote view of one stock given by code and code type: two
// pages, a touchable trend chart beside the tick and order-book panel, and a day K-line chart. It
// loads once when the stock is set (snapshot, then trend and 100 day K-lines) and never refreshes.
// While the trend chart is focused paging is off, and the view passes 1 (then 0) up through
// passParam with tag "0".
//
// Answers for a stock set earlier are dropped once another stock was set, so the latest stock's
// data always wins. Main thread only (answers are carried there).
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "app/zu_reusable_controls.h"
#include "quote/zu_q7_data_manager.h"
#include "quotekit/views/dn_kline_view.h"
#include "quotekit/views/dn_trend_view_touchable.h"
#include "app/zu_page_menu_content.h"

class VTStock;
class ZUTickBidView;

class ZUStockQuoteView : public ZUBaseView, public DnTrendViewFocusDelegate {
 public:
  using ZUBaseView::ZUBaseView;

  // The quote data manager asked; the shared one unless set before the stock.
  std::shared_ptr<ZUQ7DataManager> quoteManager;

  void setStockCode(const std::string& code, const std::string& codeType);
  const std::shared_ptr<VTStock>& stock() const { return stock_; }

  std::shared_ptr<ZUPageMenuContent> pageContent();
  std::shared_ptr<DnTrendViewTouchable> trendView();
  std::shared_ptr<ZUTickBidView> tickBidView();
  std::shared_ptr<DnKlineView> klineView();

  void focusedOn(uint64_t index) override;
  static std::shared_ptr<UIViewController> createiVewControllerReplaceWithView(const std::shared_ptr<UIView>& view);

  void layoutSubviews() override;

 protected:
  void initViews() override;

 private:
  std::shared_ptr<ZUQ7DataManager> manager();
  void loadSeries(uint64_t generation);

  std::shared_ptr<VTStock> stock_;
  uint64_t generation_ = 0;
  std::shared_ptr<ZUPageMenuContent> pageContent_;
  std::shared_ptr<UIView> trendPage_;
  std::shared_ptr<DnTrendViewTouchable> trendView_;
  std::shared_ptr<ZUTickBidView> tickBidView_;
  std::shared_ptr<DnKlineView> klineView_;
};
