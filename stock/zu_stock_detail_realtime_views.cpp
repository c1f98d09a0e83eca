/*
 * Builds the three snapshot views in code and registers the builders under the names of their
 * interface files, which has to happen before the create functions load them. A builder adds
 * labels to the root view, which keeps them alive, and stores weak outlets and grid cells that
 * point to them. After that, renderRealtime writes texts and colours through the outlets, while
 * layoutSubviews places the same labels from the view's width. Outlets that a variant leaves unset
 * are skipped, so one render method serves both variants.
 */
#include "stock/zu_stock_detail_realtime_views.h"

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <utility>
#include <vector>

#include "quotekit/views/rise_fall_colors.h"
#include "app/uiview_shadow.h"
#include "platform/foundation/text.h"
#include "platform/ui/interface_builder.h"
#include "quotekit/model/quote_format_utils.h"
#include "quotekit/model/quote_utils.h"
#include "quotekit/model/realtime.h"
#include "quotekit/model/stock.h"
#include "quotekit/model/stock_string.h"
#include "stock/zu_stock_layout.h"

UIColor ZUQuoteColors::rise() { return tavi::kRiseColor; }
UIColor ZUQuoteColors::fall() { return tavi::kFallColor; }
UIColor ZUQuoteColors::flat() { return UIColor::colorWithHex(0xcecece); }
// Hands the sign test to the quote kit and supplies only the colour for no change, so these
// figures follow the same rise and fall colours as the kit.
UIColor ZUQuoteColors::ofChange(double change) { return tavi::changeColor(change, flat()); }

// A price of 10.5 reads "10.50" for the mainland and "10.500" elsewhere; a snapshot without a
// stock also gets three decimals. The result points to a string literal, so callers may keep it.
const char* ZUPriceFormat(const VTRealtime& realtime) {
  const bool mainland = realtime.stock && VTQuoteUtils::getMarketType(realtime.stock->codeType()) ==
                                              VTMarketType::ShanghaiShenzhen;
  return mainland ? "%.2f" : "%.3f";
}

namespace {

// An outlet that was never set, or whose label is gone, is passed over silently. The render
// methods rely on this to write figures that only one variant shows.
void setText(const std::weak_ptr<UILabel>& outlet, const std::string& text) {
  if (auto label = outlet.lock()) label->setText(text);
}

// The figure as "--" when it reads as 0, as the home platform's floatValue of the text would.
std::string nonZeroOrDash(const std::string& text) { return std::strtof(text.c_str(), nullptr) == 0 ? "--" : text; }

UIFont regular(CGFloat size) { return UIFont::fontWithName("PingFangSC-Regular", size); }

// One caption and its value label at a cell of the grid; the view places them when laid out.
std::shared_ptr<UILabel> addCell(UIView& root, std::vector<ZUFigureCell>& cells, const char* caption, int column, int row) {
  auto name = tavi::makeUI<UILabel>(CGRectZero);
  name->setText(caption);
  name->setFont(regular(11));
  name->setTextColor(UIColor::colorWithHex(0x8e8e8e));
  root.addSubview(name);
  auto value = tavi::makeUI<UILabel>(CGRectZero);
  value->setFont(regular(12));
  value->setTextColor(UIColor::colorWithHex(0x494949));
  // A long figure shrinks to fit the cell, whose width is fixed by the grid.
  value->setAdjustsFontSizeToFitWidth(true);
  root.addSubview(value);
  // The cell stores weak pointers; the labels live through root, so they must be added to it
  // before the local pointers go.
  cells.push_back({name, value, column, row});
  return value;
}

// The longest captions here have three characters, which at 11 points take about 33 of these 36
// points.
constexpr CGFloat kCaptionWidth = 36;

// Each cell's caption, then its value in the rest of the cell.
void placeCells(const std::vector<ZUFigureCell>& cells, const std::function<CGRect(int column, int row)>& cellFrame) {
  // The grid arithmetic belongs to the caller: cellFrame turns a column and row into a frame, and
  // this loop only splits that frame between caption and value.
  for (const auto& cell : cells) {
    const CGRect frame = cellFrame(cell.column, cell.row);
    if (auto caption = cell.caption.lock()) {
      caption->setFrame(CGRectMake(frame.origin.x, frame.origin.y, kCaptionWidth, frame.size.height));
    }
    if (auto value = cell.value.lock()) {
      // A cell 95.5 points wide leaves 59.5 for the value. One narrower than the caption gives a
      // zero width, not a negative one.
      value->setFrame(CGRectMake(frame.origin.x + kCaptionWidth, frame.origin.y,
                                 std::max<CGFloat>(0, frame.size.width - kCaptionWidth), frame.size.height));
    }
  }
}

// Only the height of the frame counts here; the width is 0 until the owner sizes the view, and
// layoutSubviews does the placing.
std::shared_ptr<ZUStockDetailRealtimeInfoView> buildHeader(bool stock) {
  auto root = tavi::makeUI<ZUStockDetailRealtimeInfoView>(CGRectMake(0, 0, 0, 80));
  root->setBackgroundColor(UIColor::whiteColor());
  auto last = tavi::makeUI<UILabel>(CGRectZero);
  last->setFont(regular(30));
  // An index's price has more digits than a share's; on a narrow phone it shrinks a little rather
  // than lose its last digit.
  last->setAdjustsFontSizeToFitWidth(true);
  root->addSubview(last);
  auto change = tavi::makeUI<UILabel>(CGRectZero);
  change->setFont(regular(13));
  change->setAdjustsFontSizeToFitWidth(true);
  root->addSubview(change);
  // The outlets are weak, so they are set from labels that root already holds as subviews.
  root->lastPxLabel = last;
  root->pxChangeInfoLabel = change;
  auto& cells = root->figureCells;
  root->preclosePxLabel = addCell(*root, cells, "昨收", 0, 0);
  root->openPxLabel = addCell(*root, cells, "今开", 1, 0);
  root->highPxLabel = addCell(*root, cells, "最高", 0, 1);
  root->lowPxLabel = addCell(*root, cells, "最低", 1, 1);
  root->businessBalanceLabel = addCell(*root, cells, "成交额", 0, 2);
  // The index variant stops at five cells and leaves these two outlets empty, so renderRealtime
  // skips turnover and volume ratio there.
  if (stock) {
    root->turnoverRatioLabel = addCell(*root, cells, "换手", 1, 2);
    root->volRatioLabel = addCell(*root, cells, "量比", 0, 3);
  }
  auto expand = UIButton::buttonWithType(UIButtonType::Custom);
  // The arrow follows the button's selected state, which actionMoreInfo flips. The unselected
  // arrow goes with isExpand starting as true.
  expand->setTitle(std::string("⌃"), UIControlStateNormal);
  expand->setTitle(std::string("⌄"), UIControlStateSelected);
  expand->setTitleColor(UIColor::colorWithHex(0x8e8e8e), UIControlStateNormal);
  expand->addTarget(root, &ZUStockDetailRealtimeInfoView::actionMoreInfo, UIControlEventTouchUpInside);
  root->addSubview(expand);
  root->expandBtn = expand;
  return root;
}

std::shared_ptr<ZUStockDetailRealtimeExtraInfoView> buildExtra(bool stock) {
  auto root = tavi::makeUI<ZUStockDetailRealtimeExtraInfoView>(CGRectMake(0, 0, 0, 110));
  root->setBackgroundColor(UIColor::whiteColor());
  // The cells keep their positions whatever the height, so clipping is what hides them when the
  // view is made lower than its rows.
  root->setClipsToBounds(true);
  auto& cells = root->figureCells;
  root->volumeLabel = addCell(*root, cells, "成交量", 0, 0);
  root->amplitudeLabel = addCell(*root, cells, "振幅", 1, 0);
  root->totalMoneyLabel = addCell(*root, cells, "成交额", 2, 0);
  // Both variants share the first row. Below it a stock gets two rows of its own figures, and an
  // index or sector gets one row of rise, flat and fall counts.
  if (stock) {
    root->PELabel = addCell(*root, cells, "市盈率", 0, 1);
    root->PBRateLabel = addCell(*root, cells, "市净率", 1, 1);
    root->entrustRateLabel = addCell(*root, cells, "委比", 2, 1);
    root->totalSharesLabel = addCell(*root, cells, "总股本", 0, 2);
    root->circulationSharesLabel = addCell(*root, cells, "流通股", 1, 2);
    root->totalValueLabel = addCell(*root, cells, "总市值", 2, 2);
  } else {
    root->riseCountLabel = addCell(*root, cells, "上涨", 0, 1);
    root->pinpanCountLabel = addCell(*root, cells, "平盘", 1, 1);
    root->fallCountLabel = addCell(*root, cells, "下跌", 2, 1);
  }
  return root;
}

}  // namespace

// ---- Header

std::shared_ptr<ZUStockDetailRealtimeInfoView> ZUStockDetailRealtimeInfoView::createWithType(long type) {
  // The type is used as a position in the list the registered builder returns, so the order in
  // registerStockDetailRealtimeNibs defines what 0 and 1 mean.
  return tavi::InterfaceBuilder::loadObject<ZUStockDetailRealtimeInfoView>("ZUStockDetailRealtimeInfoView",
                                                                          static_cast<size_t>(type));
}

// The price column keeps its share of the row; the two columns of figures and the expand button
// share the rest.
void ZUStockDetailRealtimeInfoView::layoutSubviews() {
  UIView::layoutSubviews();
  const CGFloat width = bounds().size.width;
  // x0 is the scaled right edge of the price column, and the figure grid starts there.
  const CGFloat x0 = zu_stock_layout::across(140, width);
  if (auto label = lastPxLabel.lock()) label->setFrame(CGRectMake(12, 8, std::max<CGFloat>(0, x0 - 20), 36));
  if (auto label = pxChangeInfoLabel.lock()) label->setFrame(CGRectMake(12, 48, std::max<CGFloat>(0, x0 - 10), 20));
  // The 36 points taken off are the strip for the expand button. With a width of 375 and x0 at
  // 140, each column is 99.5 wide, the second ends at 339 and the button starts at 341. The fourth
  // row ends at 4 + 3 * 18 + 18 = 76, inside the 80 points of the header.
  const CGFloat w = std::max<CGFloat>(0, (width - x0 - 36) / 2);
  // A value ends 4 points short of the next caption, which it would otherwise touch when it is long.
  placeCells(figureCells, [&](int column, int row) { return CGRectMake(x0 + column * w, 4 + row * 18, w - 4, 18); });
  if (auto button = expandBtn.lock()) button->setFrame(CGRectMake(width - 34, 26, 28, 28));
}

void ZUStockDetailRealtimeInfoView::setHideExpandButton(bool hide) {
  if (auto button = expandBtn.lock()) button->setHidden(hide);
}

void ZUStockDetailRealtimeInfoView::dealTextColorWithLabel(UILabel* label, double price, double preClosePrice) {
  if (!label) return;
  // Equal prices give a difference of 0 and so the flat colour.
  label->setTextColor(ZUQuoteColors::ofChange(price - preClosePrice));
}

void ZUStockDetailRealtimeInfoView::renderRealtime(const std::shared_ptr<VTRealtime>& realtime) {
  if (!realtime) return;
  const VTRealtime& r = *realtime;
  const char* d = ZUPriceFormat(r);
  const double pre = r.preClosePrice;
  // Open, high, low and last price are each coloured against the previous close, not against one
  // another: with a close of 10, a high of 10.2 shows as a rise and a low of 9.9 as a fall.
  auto price = [&](const std::weak_ptr<UILabel>& outlet, double value) {
    if (auto label = outlet.lock()) {
      label->setText(tavi::format(d, value));
      dealTextColorWithLabel(label.get(), value, pre);
    }
  };
  // With either of these status values the halted text replaces the last price, in the flat
  // colour; the other figures are still written.
  if (r.tradeStatus == 7 || r.tradeStatus == 21) {
    if (auto label = lastPxLabel.lock()) {
      label->setText(kHalted);
      label->setTextColor(ZUQuoteColors::flat());
    }
  } else {
    price(lastPxLabel, r.newPrice);
  }
  if (auto label = pxChangeInfoLabel.lock()) {
    // A change of 0.12 and a fraction of 0.0123 give "0.12  1.23%" with the two-decimal format.
    const float percent = r.priceChangePercent * 100.0f;
    label->setText(tavi::format(d, static_cast<double>(r.priceChange)) +
                   tavi::format("  %.2f%%", static_cast<double>(percent)));
    dealTextColorWithLabel(label.get(), r.newPrice, pre);
  }
  price(highPxLabel, r.highPrice);
  price(lowPxLabel, r.lowPrice);
  price(openPxLabel, r.openPrice);
  setText(preclosePxLabel, tavi::format("%.2f", pre));
  setText(turnoverRatioLabel, tavi::format("%.2f%%", r.turnoverRation * 100));
  setText(businessBalanceLabel, NSStringStock::formatPrice(static_cast<double>(r.totalMoney)));
  setText(volRatioLabel, tavi::format("%.2f", static_cast<double>(r.volumeRatio)));
}

// A null sender skips only the arrow. The flag is flipped before the call, so the delegate hears
// the state to move to: the first tap reports false, because isExpand starts as true.
void ZUStockDetailRealtimeInfoView::actionMoreInfo(UIButton* sender) {
  if (sender) sender->setSelected(!sender->isSelected());
  auto target = delegate.lock();
  if (!target) return;
  isExpand = !isExpand;
  target->stockDetailRealtimeInfoViewShouldExpandMoreInfo(*this, isExpand);
}

// ---- Extra figures

std::shared_ptr<ZUStockDetailRealtimeExtraInfoView> ZUStockDetailRealtimeExtraInfoView::createWithType(long type) {
  return tavi::InterfaceBuilder::loadObject<ZUStockDetailRealtimeExtraInfoView>("ZUStockDetailRealtimeExtraInfoView",
                                                                               static_cast<size_t>(type));
}

void ZUStockDetailRealtimeExtraInfoView::awakeFromNib() {
  UIView::awakeFromNib();
  // The shadow is added when the view wakes from its interface file, so buildExtra does not set it
  // up.
  UIViewShadow::addDefaultShadow(*this);
}

void ZUStockDetailRealtimeExtraInfoView::layoutSubviews() {
  UIView::layoutSubviews();
  // Margins of 12 points on both sides leave 351 of a width of 375, or 117 for each of three
  // columns. The third starts at 246, and its value ends 4 points before the right margin.
  const CGFloat w = std::max<CGFloat>(0, (bounds().size.width - 24) / 3);
  placeCells(figureCells, [&](int column, int row) { return CGRectMake(12 + column * w, 6 + row * 25, w - 4, 22); });
}

void ZUStockDetailRealtimeExtraInfoView::renderRealtime(const std::shared_ptr<VTRealtime>& realtime) {
  if (!realtime) return;
  const VTRealtime& r = *realtime;
  setText(volumeLabel, VTQuoteFormatUtils::amountToHand(r.volume, 100));
  setText(amplitudeLabel, tavi::format("%.2f%%", static_cast<double>(r.amplitude)));
  // Text that does not start with a number also parses as 0, so an empty ratio shows "--" just as
  // "0.00" does, while "-12.5" is kept as it is.
  setText(PELabel, nonZeroOrDash(r.financial.PE));
  setText(totalSharesLabel, r.financial.totalShares);
  setText(circulationSharesLabel, r.financial.circulationShares);
  // Percentages come in different scales: this one is divided by 100, so 2550 reads "25.50%", the
  // amplitude above is printed unscaled, and the header's turnover is multiplied by 100.
  setText(entrustRateLabel, tavi::format("%.2f%%", static_cast<double>(r.entrustRate) / 100));
  setText(PBRateLabel, nonZeroOrDash(r.financial.PBRate));
  setText(totalValueLabel, r.financial.totalValue);
  setText(totalMoneyLabel, VTQuoteFormatUtils::amountToString(r.totalMoney, 1));
  setText(riseCountLabel, tavi::format("%d", r.riseCount));
  // The flat count is what remains of the total: 100 stocks with 60 up and 30 down leave 10. In
  // the stock variant the three count labels do not exist and these writes do nothing.
  setText(pinpanCountLabel, tavi::format("%d", r.totalStocks - r.riseCount - r.fallCount));
  setText(fallCountLabel, tavi::format("%d", r.fallCount));
}

// ---- Hong Kong sector header

std::shared_ptr<ZUStockDetailRealtimeInfoGangBlockView> ZUStockDetailRealtimeInfoGangBlockView::create() {
  return tavi::InterfaceBuilder::loadObject<ZUStockDetailRealtimeInfoGangBlockView>(
      "ZUStockDetailRealtimeInfoGangBlockView");
}

void ZUStockDetailRealtimeInfoGangBlockView::renderRealtime(const std::shared_ptr<VTRealtime>& realtime) {
  if (!realtime) return;
  const VTRealtime& r = *realtime;
  setText(nameLabel, r.stock ? r.stock->stockName : std::string());
  if (auto label = changeLabel.lock()) {
    label->setText(tavi::format("%.2f%%", static_cast<double>(r.priceChangePercent * 100.0f)));
    // The colour follows the same value as the text, so the sign and the colour agree.
    label->setTextColor(ZUQuoteColors::ofChange(r.priceChangePercent));
  }
  setText(upLabel, tavi::format("上涨家数：%d", r.riseCount));
  setText(downLabel, tavi::format("下跌家数：%d", r.fallCount));
  setText(equalLabel, tavi::format("平盘家数：%d", r.totalStocks - r.riseCount - r.fallCount));
}

void ZUStockDetailRealtimeInfoGangBlockView::layoutSubviews() {
  UIView::layoutSubviews();
  const CGFloat width = bounds().size.width;
  // Pairs each outlet with its frame in design coordinates, which the loop below scales to the
  // actual width. The table keeps pointers to the outlets, so it must not outlive this call.
  const std::pair<const std::weak_ptr<UILabel>*, CGRect> placed[] = {
      {&nameLabel, CGRectMake(12, 8, 180, 24)},   {&changeLabel, CGRectMake(200, 8, 160, 24)},
      {&upLabel, CGRectMake(12, 34, 115, 20)},    {&equalLabel, CGRectMake(130, 34, 115, 20)},
      {&downLabel, CGRectMake(250, 34, 115, 20)},
  };
  for (const auto& [outlet, frame] : placed) {
    if (auto label = outlet->lock()) label->setFrame(zu_stock_layout::across(frame, width));
  }
}

// The names registered here must match those passed to loadObject in the create functions.
void registerStockDetailRealtimeNibs() {
  using Objects = std::vector<std::shared_ptr<tavi::Object>>;
  tavi::InterfaceBuilder::registerNib("ZUStockDetailRealtimeInfoView", [](const std::shared_ptr<UIResponder>&) {
    // The position in the list is the variant number: 0 is built with stock set to true, 1 with
    // false. The extra figures below follow the same order, so one type value suits both views.
    return Objects{buildHeader(true), buildHeader(false)};
  });
  tavi::InterfaceBuilder::registerNib("ZUStockDetailRealtimeExtraInfoView", [](const std::shared_ptr<UIResponder>&) {
    return Objects{buildExtra(true), buildExtra(false)};
  });
  tavi::InterfaceBuilder::registerNib("ZUStockDetailRealtimeInfoGangBlockView", [](const std::shared_ptr<UIResponder>&) {
    auto root = tavi::makeUI<ZUStockDetailRealtimeInfoGangBlockView>(CGRectMake(0, 0, 0, 60));
    root->setBackgroundColor(UIColor::whiteColor());
    // Each label is added to root before it is returned, since the outlets it is assigned to do
    // not keep it alive.
    auto label = [&](CGFloat size) {
      auto l = tavi::makeUI<UILabel>(CGRectZero);
      l->setFont(regular(size));
      l->setTextColor(UIColor::colorWithHex(0x494949));
      root->addSubview(l);
      return l;
    };
    root->nameLabel = label(17);
    root->changeLabel = label(17);
    root->upLabel = label(12);
    root->equalLabel = label(12);
    root->downLabel = label(12);
    return Objects{root};
  });
}
