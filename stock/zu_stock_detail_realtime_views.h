// The snapshot views at the top of the stock detail pages: the realtime header
// (ZUStockDetailRealtimeInfoView, 80 points), the expandable extra figures
// (ZUStockDetailRealtimeExtraInfoView, 110 points expanded) and the header of a Hong Kong industry
// sector (ZUStockDetailRealtimeInfoGangBlockView, 60 points). They fetch nothing; every
// renderRealtime rewrites every value label. Each is loaded from its interface file; the header and
// the extra figures have two variants, 0 for stocks and 1 for indexes and sectors (a variant without
// a label has no outlet). Main thread only.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/ui/button.h"
#include "platform/ui/label.h"
#include "platform/ui/view.h"

class VTRealtime;
class ZUStockDetailRealtimeInfoView;

class ZUStockDetailRealtimeInfoViewDelegate {
 public:
  virtual ~ZUStockDetailRealtimeInfoViewDelegate() = default;
  virtual void stockDetailRealtimeInfoViewShouldExpandMoreInfo(ZUStockDetailRealtimeInfoView& view, bool expand) = 0;
};

// A caption and its value label, side by side at a column and row of a snapshot view's grid; the
// view places them from its own width whenever it is laid out.
struct ZUFigureCell {
  std::weak_ptr<UILabel> caption, value;
  int column = 0, row = 0;
};

// Value colours of the application's own quote views.
struct ZUQuoteColors {
  static UIColor rise();  // #ff4d55
  static UIColor fall();  // #52cc7a
  static UIColor flat();  // #cecece
  // rise above 0, fall below, flat at 0: a figure's colour always agrees with its sign.
  static UIColor ofChange(double change);
};

// "%.2f" for a price of Shanghai and Shenzhen, "%.3f" for one of any other market.
const char* ZUPriceFormat(const VTRealtime& realtime);

class ZUStockDetailRealtimeInfoView : public UIView {
 public:
  static constexpr const char* kHalted = "停牌";

  using UIView::UIView;
  // Variant 0 for a stock, 1 otherwise; nullptr for another index.
  static std::shared_ptr<ZUStockDetailRealtimeInfoView> createWithType(long type);

  std::weak_ptr<ZUStockDetailRealtimeInfoViewDelegate> delegate;
  bool isExpand = true;
  void setHideExpandButton(bool hide);

  void renderRealtime(const std::shared_ptr<VTRealtime>& realtime);
  static void dealTextColorWithLabel(UILabel* label, double price, double preClosePrice);
  void actionMoreInfo(UIButton* sender);
  void layoutSubviews() override;

  std::weak_ptr<UILabel> lastPxLabel, pxChangeInfoLabel, preclosePxLabel, highPxLabel, openPxLabel, turnoverRatioLabel,
      lowPxLabel, businessBalanceLabel, volRatioLabel;
  std::weak_ptr<UIButton> expandBtn;
  std::vector<ZUFigureCell> figureCells;
};

class ZUStockDetailRealtimeExtraInfoView : public UIView {
 public:
  using UIView::UIView;
  static std::shared_ptr<ZUStockDetailRealtimeExtraInfoView> createWithType(long type);
  void awakeFromNib() override;

  void renderRealtime(const std::shared_ptr<VTRealtime>& realtime);
  void layoutSubviews() override;

  std::weak_ptr<UILabel> volumeLabel, amplitudeLabel, PELabel, totalSharesLabel, circulationSharesLabel,
      entrustRateLabel, PBRateLabel, totalValueLabel, totalMoneyLabel, riseCountLabel, pinpanCountLabel, fallCountLabel;
  std::vector<ZUFigureCell> figureCells;
};

class ZUStockDetailRealtimeInfoGangBlockView : public UIView {
 public:
  using UIView::UIView;
  static std::shared_ptr<ZUStockDetailRealtimeInfoGangBlockView> create();

  void renderRealtime(const std::shared_ptr<VTRealtime>& realtime);
  void layoutSubviews() override;

  std::weak_ptr<UILabel> nameLabel, changeLabel, upLabel, downLabel, equalLabel;
};

// Registers the three interface files.
void registerStockDetailRealtimeNibs();
