// DnQuoteBidOfferListView: a self-contained order-book panel in two forms.
//  - Type 0, the level-1 book: five levels a side and a "分笔明细" list of the first eight deals in
//    two columns of four.
//  - Type 1, the level-2 book: ten levels a side, the first-level order queues of both sides (up to
//    50 orders, folded to three rows or unfolded), the order count and average order size at the
//    first level, and a "逐笔明细" list that opens on request with twenty deals in two columns.
// The panel grows and shrinks as its parts open and tells the delegate its new height.
//
// Make it with makeWithType (other types are refused). Threads: the model setters may be called on
// any thread and refill on the main thread; everything else is main-thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>

#include "platform/ui/table_view.h"
#include "quotekit/model/quote_series.h"

class UIButton;
struct VTPriceVolumeItem;
class UIImage;
class UILabel;
class VTRealtimeViewModel;
class VTStock;
class VTTickViewModel;
class DnQuoteBidOfferListView;

class DnQuoteBidOfferListDelegate {
 public:
  virtual ~DnQuoteBidOfferListDelegate() = default;
  // Whether the deal list may open or close by the detail button; a delegate that does not say
  // keeps it as it is.
  virtual bool shouldShowLevel2TransactionList(DnQuoteBidOfferListView& /*listView*/) { return false; }
  // After every fold, unfold, opening or closing, with the new content height.
  virtual void listViewHeightChanged(DnQuoteBidOfferListView& /*listView*/, double /*height*/) {}
};

// A deal row of the panel's tables: time (or ":ss" within the minute of the row above), price and
// volume in lots.
class CvTransactionCell : public UITableViewCell {
 public:
  static constexpr const char* kReuseIdentifier = "CellForSearch";

  explicit CvTransactionCell(UITableViewCellStyle style = UITableViewCellStyle::Default,
                             std::string reuseIdentifier = kReuseIdentifier);
  void didInit() override;

  std::shared_ptr<VTStock> stockInfo() const { return stockInfo_; }
  void setStockInfo(std::shared_ptr<VTStock> stock) { stockInfo_ = std::move(stock); }
  const std::optional<VTStockTickItem>& tickItem() const { return tickItem_; }
  // Fills the row; `lastTime` is the table's last full time, updated when this deal starts a new
  // minute. Nothing without a view model.
  void setTickItem(const VTStockTickItem& item, int32_t* lastTime, const VTRealtimeViewModel* viewModel);
  // Empties the row (a reused row past the end of the deals).
  void clear();

  std::shared_ptr<UILabel> timeLabel() const { return timeLabel_; }
  std::shared_ptr<UILabel> priceLabel() const { return priceLabel_; }
  std::shared_ptr<UILabel> volumeLabel() const { return volumeLabel_; }

 private:
  std::shared_ptr<VTStock> stockInfo_;
  std::optional<VTStockTickItem> tickItem_;
  std::shared_ptr<UILabel> timeLabel_, priceLabel_, volumeLabel_;
};

// The container of the two deal tables, with a dashed divider down its middle.
class DoubleView : public UIView {
 public:
  using UIView::UIView;
  std::optional<UIColor> lineColor() const { return lineColor_; }
  void setLineColor(std::optional<UIColor> color);
  void drawRect(CGContext& context, CGRect rect) override;
  bool drawsContent() const override { return true; }

 private:
  std::optional<UIColor> lineColor_;
};

class DnQuoteBidOfferListView : public UIView, public UITableViewDataSource, public UITableViewDelegate {
 public:
  // Type 0 with 5 levels, type 1 with 10; null (with an error in the log) for any other type.
  static std::shared_ptr<DnQuoteBidOfferListView> makeWithType(int32_t type);
  static std::shared_ptr<DnQuoteBidOfferListView> makeWithType(int32_t type, uint32_t listCount);

  DnQuoteBidOfferListView(int32_t type, uint32_t listCount);
  void didInit() override;

  int32_t bidOfferListType() const { return type_; }
  double listViewHeight() const { return contentHeight; }
  bool isShowTransactionList() const { return showDetail; }
  bool isShowMoreEntrust() const { return showMore; }

  // Any thread: store the model and queue the refill on the main thread.
  void setRealtime(std::shared_ptr<VTRealtimeViewModel> realtime);
  void setLevel1TickViewModel(std::shared_ptr<VTTickViewModel> model);
  void setLevel2TickViewModel(std::shared_ptr<VTTickViewModel> model);
  std::shared_ptr<VTRealtimeViewModel> realtime() const;
  std::shared_ptr<VTTickViewModel> level1TickViewModel() const;
  std::shared_ptr<VTTickViewModel> level2TickViewModel() const;
  // Restarts both tables' last times and reloads them.
  void reloadTransactionData();

  std::shared_ptr<DnQuoteBidOfferListDelegate> delegate() const { return delegate_.lock(); }
  void setDelegate(std::weak_ptr<DnQuoteBidOfferListDelegate> delegate) { delegate_ = std::move(delegate); }

  // Colours take effect at the next layout; unset ones leave their parts at the defaults.
  void setTextColor(UIColor color) { textColor_ = color; setNeedsLayout(); }
  void setInfoColor(UIColor color) { infoColor_ = color; setNeedsLayout(); }
  void setBidBgColor(UIColor color) { bidBgColor_ = color; setNeedsLayout(); }
  void setOfferBgColor(UIColor color) { offerBgColor_ = color; setNeedsLayout(); }
  void setBidHighlightColor(std::optional<UIColor> color) { bidHighlightColor_ = color; }
  void setOfferHighlightColor(std::optional<UIColor> color) { offerHighlightColor_ = color; }
  void setBarBgColor(UIColor color) { barBgColor_ = color; setNeedsLayout(); }
  void setLineColor(UIColor color) { lineColor_ = color; setNeedsLayout(); }
  // The button images; they take effect at once.
  void setFoldIcon(std::shared_ptr<UIImage> icon);
  void setUnfoldIcon(std::shared_ptr<UIImage> icon);

  // The more button: fold or unfold the queues (type 1).
  void showMoreEntrust();
  // The detail button: open or close the deal list when the delegate agrees (type 1).
  void showMoreTransactions();
  // Opens the deal list without asking; nothing when it is open.
  void showTransactionList();
  // The label's background in `color`, back to clear 0.5 s later.
  void highlightLabel(const std::shared_ptr<UILabel>& label, const UIColor& color);

  void layoutSubviews() override;

  long numberOfRowsInSection(UITableView&, long section) override;
  UITableViewCellPtr cellForRowAtIndexPath(UITableView& table, const NSIndexPath& indexPath) override;
  std::optional<CGFloat> heightForRowAtIndexPath(UITableView&, const NSIndexPath&) override { return 20; }
  bool shouldHighlightRowAtIndexPath(UITableView&, const NSIndexPath&) override { return false; }

  std::shared_ptr<UIView> offerView() const { return offerView_; }
  std::shared_ptr<UIView> bidView() const { return bidView_; }
  std::shared_ptr<UIView> bidEntrust() const { return bidEntrust_; }
  std::shared_ptr<UIView> offerEntrust() const { return offerEntrust_; }
  std::shared_ptr<UILabel> bidNum() const { return bidNum_; }
  std::shared_ptr<UILabel> offerNum() const { return offerNum_; }
  std::shared_ptr<UILabel> bidAvg() const { return bidAvg_; }
  std::shared_ptr<UILabel> offerAvg() const { return offerAvg_; }
  std::shared_ptr<UIButton> moreButton() const { return moreButton_; }
  std::shared_ptr<UIButton> detailButton() const { return detailButton_; }
  std::shared_ptr<UIView> tickListHeader() const { return tickListHeader_; }
  std::shared_ptr<UILabel> tickListHeaderLabel() const { return tickListHeaderLabel_; }
  std::shared_ptr<DoubleView> tickListView() const { return tickListView_; }
  std::shared_ptr<UITableView> tickListLeft() const { return tickListLeft_; }
  std::shared_ptr<UITableView> tickListRight() const { return tickListRight_; }

 private:
  void updateOrderLevels();
  void fillQueue(UIView& queue, long firstTag, const VTPriceVolumeItem* level, int32_t hand, UILabel& count, UILabel& average);
  double queueHeight() const { return showMore ? 238 : 58; }
  double dealListHeight() const;
  // Places the deal header and list below the queues (or the levels) and recomputes the height.
  void placeDealList();
  void announceHeight();
  std::shared_ptr<VTTickViewModel> shownTicks() const;

  const int32_t type_;
  const uint32_t listCount;
  bool showMore = false;
  bool showDetail = false;
  int32_t leftTime = 0;
  int32_t rightTime = 0;
  double contentHeight = 0;

  mutable std::mutex modelLock_;  // the models may be handed over on any thread
  std::shared_ptr<VTRealtimeViewModel> realtime_;
  std::shared_ptr<VTTickViewModel> level1TickViewModel_, level2TickViewModel_;
  std::weak_ptr<DnQuoteBidOfferListDelegate> delegate_;

  std::optional<UIColor> textColor_, infoColor_, bidBgColor_, offerBgColor_, bidHighlightColor_, offerHighlightColor_,
      barBgColor_, lineColor_;
  std::shared_ptr<UIImage> unfoldIcon_, foldIcon_;

  std::shared_ptr<UIView> offerView_, bidView_;
  std::shared_ptr<UIView> entrustQueueHeader_;
  std::shared_ptr<UILabel> offerQueueTitle_, bidQueueTitle_;
  std::shared_ptr<UIButton> moreButton_, detailButton_;
  std::shared_ptr<UIView> bidEntrust_, offerEntrust_;
  std::shared_ptr<UILabel> bidNum_, offerNum_, bidAvg_, offerAvg_;
  std::shared_ptr<UIView> tickListHeader_, tickListHeaderLine_;
  std::shared_ptr<UILabel> tickListHeaderLabel_;
  std::shared_ptr<DoubleView> tickListView_;
  std::shared_ptr<UITableView> tickListLeft_, tickListRight_;

 protected:
  // Held while the panel changes its parts (as the trend chart's drawRect holds its own); the delegate
  // is never asked or told while it is held.
  std::recursive_mutex lock;
};
