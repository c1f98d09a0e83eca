/*
 * Builds the landscape chart screen once in didInit with empty frames, then gives every part its
 * place in layoutSubviews from the current bounds. Data comes in through the render methods, which
 * hand it to the header labels or to the chart views. A menu tap goes through menuTapped to
 * pageMenuDidChoseMenuItemAtIndex, which records selectedMenu_, swaps the two halves of the
 * content area and, for a K-line period, posts a notification. Fresh bars then have to come back
 * through renderKline. The stock set by setStock decides whether the trend chart shares its width
 * with the tick panel.
 */
#include "stock/zu_stock_detail_landscape_view.h"

#include "platform/foundation/dispatch.h"
#include "platform/foundation/notification_center.h"
#include "platform/foundation/text.h"
#include "platform/ui/device.h"
#include "platform/ui/font.h"
#include "platform/ui/image.h"
#include "quotekit/indicators/kline_view_model.h"
#include "quotekit/model/quote_format_utils.h"
#include "quotekit/model/quote_utils.h"
#include "quotekit/model/realtime.h"
#include "quotekit/model/realtime_view_model.h"
#include "quotekit/model/stock.h"
#include "quotekit/model/view_model.h"
#include "stock/zu_stock_detail_kline_view.h"
#include "stock/zu_stock_detail_realtime_views.h"
#include "stock/zu_stock_detail_trend_info_view.h"
#include "stock/zu_tick_bid_view.h"

namespace {

constexpr const char* kMenuTitles[] = {"分时", "日K", "周K", "月K", "5分", "15分", "30分", "60分"};
// Runs parallel to kMenuTitles: the same index picks the title and the period number that is
// posted. A tap on "5分", item 4, posts 2. The first entry only keeps the arrays aligned, since
// item 0 returns before anything is posted.
constexpr int kMenuPeriods[] = {0, 6, 7, 8, 2, 3, 4, 5};

UIFont labelFont(CGFloat size) {
  const std::string& version = UIDevice::currentDevice().systemVersion();
  // rfind with position 0 matches at the start only, so "8.4" takes the system font while "18.1"
  // does not.
  if (version.rfind("8.", 0) == 0) return UIFont::systemFontOfSize(size);
  return UIFont::fontWithName("PingFangSC-Regular", size);
}

// The label joins its parent without a size; layoutSubviews fits it once it has text.
std::shared_ptr<UILabel> makeLabel(UIView& parent, CGFloat size, UIColor colour) {
  auto label = tavi::makeUI<UILabel>(CGRectZero);
  label->setFont(labelFont(size));
  label->setTextColor(colour);
  parent.addSubview(label);
  return label;
}

}  // namespace

void ZUStockDetailLandscapeView::didInit() {
  UIView::didInit();
  setUserInteractionEnabled(true);
  setBackgroundColor(UIColor::colorWithHex(0xe5e5e5));
  // shared_from_this needs a view already owned by a shared_ptr, so this setup cannot move into a
  // constructor.
  auto self = std::dynamic_pointer_cast<ZUStockDetailLandscapeView>(shared_from_this());

  topView = tavi::makeUI<UIView>(CGRectZero);
  topView->setBackgroundColor(UIColor::whiteColor());
  addSubview(topView);
  backButton = UIButton::buttonWithType(UIButtonType::Custom);
  backButton->setImage(UIImage::imageNamed("icon_nav_Back-1"), UIControlStateNormal);
  backButton->addTarget(self, &ZUStockDetailLandscapeView::actionBack, UIControlEventTouchUpInside);
  topView->addSubview(backButton);
  const UIColor red = UIColor::colorWithHex(0xff4d55);
  stockNameLabel = makeLabel(*topView, 16, UIColor::colorWithHex(0x565656));
  stockCodeLabel = makeLabel(*topView, 12, UIColor::colorWithHex(0x9b9b9b));
  lastPriceLabel = makeLabel(*topView, 15, red);
  priceChangeLabel = makeLabel(*topView, 15, red);
  priceChangeRateLabel = makeLabel(*topView, 15, red);
  volumeLabel = makeLabel(*topView, 13, UIColor::blackColor());
  totalMoneyLabel = makeLabel(*topView, 13, UIColor::blackColor());
  turnoverRationLabel = makeLabel(*topView, 13, UIColor::blackColor());
  preClosePriceLabel = makeLabel(*topView, 13, UIColor::blackColor());

  // The chart menu: eight items sharing the width, a line under the chosen one.
  pageMenu = tavi::makeUI<UIView>(CGRectZero);
  pageMenu->setBackgroundColor(UIColor::whiteColor());
  addSubview(pageMenu);
  for (size_t i = 0; i < std::size(kMenuTitles); ++i) {
    auto item = UIButton::buttonWithType(UIButtonType::Custom);
    item->setTitle(std::string(kMenuTitles[i]), UIControlStateNormal);
    item->setTitleColor(UIColor::colorWithHex(0x565656), UIControlStateNormal);
    item->titleLabel()->setFont(UIFont::systemFontOfSize(13));
    // The tag carries the item's index back to menuTapped, so it must match the position in
    // kMenuTitles and kMenuPeriods.
    item->setTag(static_cast<long>(i));
    item->addTarget(self, &ZUStockDetailLandscapeView::menuTapped, UIControlEventTouchUpInside);
    pageMenu->addSubview(item);
    menuItems.push_back(item);
  }
  menuLine_ = tavi::makeUI<UIView>(CGRectZero);
  menuLine_->setBackgroundColor(UIColor::colorWithHex(0x4a4a4a));
  pageMenu->addSubview(menuLine_);

  contentView = tavi::makeUI<UIView>(CGRectZero);
  addSubview(contentView);
  trendView = tavi::makeUI<ZUTrendViewTouchable>(CGRectZero);
  trendView->setBackgroundColor(UIColor::whiteColor());
  trendView->setShowPriceScale(true);
  contentView->addSubview(trendView);
  // create may give no panel, and setStock may drop it later, so every use of tickBidView tests it
  // first.
  tickBidView = ZUTickBidView::create();
  if (tickBidView) {
    tickBidView->setBackgroundColor(UIColor::whiteColor());
    contentView->addSubview(tickBidView);
  }
  klineView = tavi::makeUI<ZUStockDetailKLineView>(CGRectZero);
  klineView->setBackgroundColor(UIColor::whiteColor());
  // The settings panel's row number is passed straight to setIdxType, so this 1 and
  // curIdxTypeIndex below have to change together.
  klineView->setIdxType(1);
  klineView->setShowVolume(false);
  contentView->addSubview(klineView);
  klineConfigView = tavi::makeUI<ZUKlineConfigView>(CGRectZero);
  klineConfigView->delegate = self;
  // The panel marks what the chart shows: KDJ.
  klineConfigView->curIdxTypeIndex = 1;
  contentView->addSubview(klineConfigView);
  // Agrees with selectedMenu_ starting at 0, so the menu line and the visible chart match from the
  // first layout.
  showTrendView();
}

// True only for a share of the Shanghai, Shenzhen or United States markets. Without a stock it is
// false, and the trend chart then takes the full width.
bool ZUStockDetailLandscapeView::hasTickPanel() const {
  if (!stock_) return false;
  const auto market = VTQuoteUtils::getMarketType(stock_->codeType());
  return stock_->productType() == VTProductType::Stock &&
         (market == VTMarketType::ShanghaiShenzhen || market == VTMarketType::UnitedStates);
}

void ZUStockDetailLandscapeView::setStock(std::shared_ptr<VTStock> stock) {
  stock_ = std::move(stock);
  // The panel is made only in didInit, so dropping it here lasts for the life of the view. A null
  // stock drops it too.
  if (!hasTickPanel() && tickBidView) {
    tickBidView->removeFromSuperview();
    tickBidView.reset();
  }
  setNeedsLayout();
}

// Changes only the mark in the settings panel. It does not go through
// klineConfigViewChoseCandleMode, so no notification is posted from here.
void ZUStockDetailLandscapeView::setCandleMode(long mode) {
  klineConfigView->curCandleModeIndex = mode;
  klineConfigView->candleModeTableView->reloadData();
}

void ZUStockDetailLandscapeView::layoutSubviews() {
  UIView::layoutSubviews();
  const CGFloat W = bounds().size.width, H = bounds().size.height;
  // The width comes from the current text and the rest from the arguments. A change of text
  // therefore needs a new layout pass, which renderRealtime asks for.
  auto fit = [](const std::shared_ptr<UILabel>& label, CGFloat x, CGFloat y, CGFloat h) {
    label->sizeToFit();
    label->setFrame(CGRectMake(x, y, label->frame().size.width, h));
  };
  topView->setFrame(CGRectMake(0, 0, W, 41.5));
  backButton->setFrame(CGRectMake(0, 0, 60, 42));
  fit(stockNameLabel, 55, 3, 22);
  fit(stockCodeLabel, 55, 21, 17);
  fit(lastPriceLabel, 140, 10, 21);
  fit(priceChangeLabel, 220, 10, 21);
  fit(priceChangeRateLabel, 285, 10, 21);
  fit(volumeLabel, 350, 3, 21);
  fit(totalMoneyLabel, 350, 21, 21);
  fit(turnoverRationLabel, 460, 3, 21);
  fit(preClosePriceLabel, 460, 21, 21);
  pageMenu->setFrame(CGRectMake(0, 42, W, 30));
  // With a width of 640 each of the eight items gets 80 points, so item 3 and the line under it
  // start at x 240. didInit has filled menuItems by now, which keeps the divisor above zero.
  const CGFloat itemWidth = W / static_cast<CGFloat>(menuItems.size());
  for (size_t i = 0; i < menuItems.size(); ++i) menuItems[i]->setFrame(CGRectMake(itemWidth * i, 0, itemWidth, 28));
  menuLine_->setFrame(CGRectMake(itemWidth * selectedMenu_, 28, itemWidth, 2));
  // The content starts under the header and the menu, 42 + 30 = 72 points down. A height of 375
  // leaves 303, and bounds lower than 72 give an empty area instead of a negative height.
  contentView->setFrame(CGRectMake(0, 72, W, std::max<CGFloat>(0, H - 72)));
  const CGFloat C = contentView->bounds().size.height;
  if (hasTickPanel() && tickBidView) {
    trendView->setFrame(CGRectMake(0, 0, W - 106, C));
    tickBidView->setFrame(CGRectMake(W - 106, 0, 106, C));
  } else {
    trendView->setFrame(CGRectMake(0, 0, W, C));
  }
  // The K-line half is framed even while hidden, as is the trend half, so switching between them
  // needs no new frames.
  klineView->setFrame(CGRectMake(0, 0, W - 60, C));
  klineConfigView->setFrame(CGRectMake(W - 60, 0, 60, C));
}

void ZUStockDetailLandscapeView::renderRealtime(const std::shared_ptr<VTRealtime>& realtime) {
  if (!realtime) return;
  const VTRealtime& r = *realtime;
  // The price and its change as the upright header shows them, in the colour of the change's sign:
  // a fall in red beside a negative change read as a rise.
  const char* d = ZUPriceFormat(r);
  lastPriceLabel->setText(tavi::format(d, r.newPrice));
  priceChangeLabel->setText(tavi::format(d, static_cast<double>(r.priceChange)));
  // The change is held as a fraction: 0.0123 is shown as "1.23%".
  priceChangeRateLabel->setText(
      tavi::format("%.2f%%", static_cast<double>(r.priceChangePercent) * 100));
  const UIColor colour = ZUQuoteColors::ofChange(r.priceChange);
  for (const auto& label : {lastPriceLabel, priceChangeLabel, priceChangeRateLabel}) label->setTextColor(colour);
  stockNameLabel->setText(r.stock ? r.stock->stockName : std::string());
  stockCodeLabel->setText(r.stock ? r.stock->stockCode : std::string());
  volumeLabel->setText("成交量:" + VTQuoteFormatUtils::amountToString(r.volume, 1));
  totalMoneyLabel->setText("成交额:" + VTQuoteFormatUtils::amountToString(r.totalMoney, 1));
  turnoverRationLabel->setText(tavi::format("换手率:%.2f%%", r.turnoverRation * 100));
  preClosePriceLabel->setText(tavi::format("昨收:%.2f", r.preClosePrice));
  // The new texts may be wider or narrower, and the label frames are fitted only in
  // layoutSubviews.
  setNeedsLayout();
}

void ZUStockDetailLandscapeView::renderTrend(const std::shared_ptr<VTTrendViewModel>& trend) {
  trendView->setTrendDataPack(trend);
}

void ZUStockDetailLandscapeView::renderTick(const std::shared_ptr<VTTickViewModel>& tick,
                                            const std::shared_ptr<VTRealtimeViewModel>& bidOffer) {
  if (!tickBidView) return;
  tickBidView->renderTick(tick);
  tickBidView->renderBidOffer(bidOffer);
}

void ZUStockDetailLandscapeView::renderKline(const std::shared_ptr<VTKlineViewModel>& kline) {
  klineView->setKlineDataPack(kline);
}

void ZUStockDetailLandscapeView::menuTapped(UIButton* sender) {
  if (sender) pageMenuDidChoseMenuItemAtIndex(sender->tag());
}

// An index outside the menu is ignored and leaves the current choice alone. Otherwise the index is
// stored before the layout request, because layoutSubviews reads it to move the line.
void ZUStockDetailLandscapeView::pageMenuDidChoseMenuItemAtIndex(long index) {
  if (index < 0 || index >= static_cast<long>(std::size(kMenuPeriods))) return;
  selectedMenu_ = index;
  setNeedsLayout();
  if (index == 0) {
    showTrendView();
    return;
  }
  showKlineView();
  // Clears the bars of the previous period so that they do not stand under the newly chosen item.
  // This comes before the post, so that bars an observer delivers during the post are not wiped.
  klineView->setKlineDataPack(nullptr);
  tavi::NotificationCenter::defaultCenter().post(kLandscapeKLinePeriodChange, nullptr,
                                                 static_cast<long>(kMenuPeriods[index]));
}

// Counterpart of showKlineView: each sets the hidden flag of all four views, so one half shows
// whatever the state before. Hidden views stay alive and still receive data from the render
// methods.
void ZUStockDetailLandscapeView::showTrendView() {
  trendView->setHidden(false);
  if (tickBidView) tickBidView->setHidden(false);
  klineView->setHidden(true);
  klineConfigView->setHidden(true);
}

void ZUStockDetailLandscapeView::showKlineView() {
  trendView->setHidden(true);
  if (tickBidView) tickBidView->setHidden(true);
  klineView->setHidden(false);
  klineConfigView->setHidden(false);
}

// Unlike an indicator choice, which goes directly to klineView, a candle mode is only announced
// here; the chart changes when renderKline brings other bars.
void ZUStockDetailLandscapeView::klineConfigViewChoseCandleMode(long row) {
  tavi::NotificationCenter::defaultCenter().post(kKLineCandleModeChange, nullptr, row);
}

void ZUStockDetailLandscapeView::klineConfigViewChoseIdxType(long row) { klineView->setIdxType(static_cast<int32_t>(row)); }

void ZUStockDetailLandscapeView::actionBack(UIButton*) {
  // The delayed block holds the view weakly, so it neither keeps a discarded view alive nor
  // touches one that is gone. The turn to portrait is requested straight away, and the view stays
  // up for kRemoveDelay, half a second, after the tap.
  std::weak_ptr<UIView> weak = sharedAs<UIView>();
  tavi::dispatchAfter(kRemoveDelay, [weak] {
    if (auto view = weak.lock()) view->removeFromSuperview();
  });
  UIDevice::currentDevice().setOrientation(UIDeviceOrientation::Portrait);
}
