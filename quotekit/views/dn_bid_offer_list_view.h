// DnBidOfferListView: the five best offer levels above the five best bid levels of one snapshot,
// each a row of caption, price and volume, and a tapped row reported to the delegate as that
// level (the price a buy or sell form takes).
//
// Make it with tavi::makeUI (the rows are built once it is shared). Threads: setRealtime may be
// called on any thread and refills the rows on the main thread; everything else is main-thread only.
#pragma once

#include <array>
#include <memory>
#include <mutex>

#include "platform/ui/font.h"
#include "platform/ui/view.h"
#include "quotekit/model/realtime.h"

class UIButton;
class UILabel;
class VTRealtimeViewModel;

class DnBidOfferListViewDelegate {
 public:
  virtual ~DnBidOfferListViewDelegate() = default;
  // The tapped level as the snapshot on screen holds it; null for a level the snapshot lacks.
  virtual void didSelectPriceVolumeItem(const VTPriceVolumeItem* /*item*/) {}
};

class DnBidOfferListView : public UIView {
 public:
  static constexpr int kLevels = 5;

  explicit DnBidOfferListView(CGRect frame);
  void didInit() override;

  std::shared_ptr<VTRealtimeViewModel> realtime() const;
  // Any thread: stores the snapshot and queues loadData on the main thread.
  void setRealtime(std::shared_ptr<VTRealtimeViewModel> realtime);
  // Rewrites the ten rows from the snapshot; nothing without one.
  void loadData();

  const UIFont& font() const { return font_; }
  // Every caption, price and volume label takes the font.
  void setFont(UIFont font);
  UIColor textColor() const { return textColor_; }
  // Captions and volumes take the colour; prices keep theirs.
  void setTextColor(UIColor color);

  std::shared_ptr<DnBidOfferListViewDelegate> delegate() const { return delegate_.lock(); }
  void setDelegate(std::weak_ptr<DnBidOfferListViewDelegate> delegate) { delegate_ = std::move(delegate); }

  // A row's tap: tag n is offer level n, tag -n bid level n.
  void didClickButton(UIButton* button);
  // The owner's say whether a tap on a row means anything now (a form without a stock, a panel no
  // one listens to): disabled rows show the levels as before but do not look or act tappable.
  void setRowsEnabled(bool enabled);
  bool rowsEnabled() const { return rowsEnabled_; }

  // Rows and labels, level 1 first.
  const std::array<std::shared_ptr<UIButton>, kLevels>& bidArray() const { return bidArray_; }
  const std::array<std::shared_ptr<UIButton>, kLevels>& offerArray() const { return offerArray_; }
  const std::array<std::shared_ptr<UILabel>, kLevels>& bidLabelArray() const { return bidLabelArray_; }
  const std::array<std::shared_ptr<UILabel>, kLevels>& bidPriceArray() const { return bidPriceArray_; }
  const std::array<std::shared_ptr<UILabel>, kLevels>& bidAmountArray() const { return bidAmountArray_; }
  const std::array<std::shared_ptr<UILabel>, kLevels>& offerLabelArray() const { return offerLabelArray_; }
  const std::array<std::shared_ptr<UILabel>, kLevels>& offerPriceArray() const { return offerPriceArray_; }
  const std::array<std::shared_ptr<UILabel>, kLevels>& offerAmountArray() const { return offerAmountArray_; }

 private:
  struct Row {
    std::shared_ptr<UIButton> button;
    std::shared_ptr<UILabel> caption, price, amount;
  };
  Row makeRow(long tag, const std::string& caption, const std::string& side);
  void fillLevel(const VTRealtimeViewModel& model, const VTPriceVolumeItem* item, UILabel& price, UILabel& amount);

  mutable std::mutex realtimeLock_;  // the snapshot may be handed over on any thread
  std::shared_ptr<VTRealtimeViewModel> realtime_;
  std::array<std::shared_ptr<UIButton>, kLevels> bidArray_, offerArray_;
  std::array<std::shared_ptr<UILabel>, kLevels> bidLabelArray_, bidPriceArray_, bidAmountArray_;
  std::array<std::shared_ptr<UILabel>, kLevels> offerLabelArray_, offerPriceArray_, offerAmountArray_;
  UIFont font_;
  UIColor textColor_;
  std::weak_ptr<DnBidOfferListViewDelegate> delegate_;
  bool rowsEnabled_ = true;
};
