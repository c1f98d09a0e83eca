// ZUTradeProcessBuyInfoCell: the order form of the buy and sell pages (trade type 0 and 1): the
// code field, the price field with its two steps, the amount field, the available amount, the two
// limit prices, the five-level book and the trade button. It filters what is typed, steps the
// price, checks an order and tells its page through ZUTradeProcessBuyInfoCellDelegate; it sends no
// request itself. Loaded from the interface file "ZUTradeProcessBuyInfoCell". Main thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/ui/table_view.h"
#include "platform/ui/text_input.h"
#include "quotekit/views/dn_bid_offer_list_view.h"

class UIButton;
class UILabel;
class VTRealtimeViewModel;
class ZUTextField;
namespace tavi {
class Timer;
}

class ZUTradeProcessBuyInfoCellDelegate {
 public:
  virtual ~ZUTradeProcessBuyInfoCellDelegate() = default;
  // Any of the three fields began editing.
  virtual void tradeProcessBuyInfoCellBeginSearchStock() {}
  // The code field is about to hold `code` (at most 6 characters).
  virtual void tradeProcessBuyInfoCellDidChangeStockCode(const std::string& /*code*/) {}
  // The trade button passed every check.
  virtual void tradeProcessTapStockEntrust(long /*tradeType*/, const std::string& /*stockCode*/,
                                           const std::string& /*stockPrice*/, const std::string& /*stockNum*/) {}
  // The price changed: the available amount is to be asked again.
  virtual void tradeProcessSendAvailableVolumeForChangePrice(const std::string& /*price*/) {}
};

class ZUTradeProcessBuyInfoCell : public UITableViewCell,
                                  public UITextFieldDelegate,
                                  public DnBidOfferListViewDelegate {
 public:
  static constexpr const char* kClassName = "ZUTradeProcessBuyInfoCell";
  static constexpr long kPriceDownTag = 100;
  static constexpr long kPriceUpTag = 101;
  static constexpr double kPriceChangeDelay = 0.5;
  // An order for a code without its stock's quote on the form.
  static constexpr const char* kWrongCode = "您输入的证券代码不正确,请重新输入";
  // How long the code field says kWrongCode of what it did not take.
  static constexpr float kWrongCodeShown = 1.5f;

  using UITableViewCell::UITableViewCell;
  ~ZUTradeProcessBuyInfoCell() override;
  void awakeFromNib() override;
  void layoutSubviews() override;

  std::weak_ptr<UIView> boxView;
  std::weak_ptr<ZUTextField> codeField, priceField, volumeField;
  std::weak_ptr<UIButton> tradeBtn, priceDownButton, priceUpButton;
  std::weak_ptr<UILabel> availableLabel, higntLimitPriceLabel, lowLimitPriceLabel;
  std::weak_ptr<ZUTradeProcessBuyInfoCellDelegate> delegate;

  std::shared_ptr<DnBidOfferListView> bidOfferListView();
  const std::shared_ptr<VTRealtimeViewModel>& realtimeModel() const { return realtimeModel_; }
  int16_t remain() const { return remain_; }

  long tradeType() const { return tradeType_; }
  // 0 the buy look ("买入", orange), 1 the sell look ("卖出", white with an orange border); only a
  // change of type restyles.
  void setTradeType(long type);
  bool updatePrice() const { return updatePrice_; }
  void setUpdatePrice(bool update) { updatePrice_ = update; }
  bool clearStockCode() const { return clearStockCode_; }
  void setClearStockCode(bool clear) { clearStockCode_ = clear; }
  // While the page awaits the quote of a stock asked for, the code field keeps what was typed when
  // editing ends (rather than naming the stock still on the form), and the trade button is off and
  // faded.
  void setAwaitingStock(bool awaiting);
  // While the code field is edited, a grey line at its right says that the search for the code it
  // holds found nothing; it goes when editing begins or ends, and on `false`.
  void setNoMatchShown(bool shown);
  // The code field names the stock whose snapshot the form shows, as when editing ends; it keeps
  // what it holds while a stock is awaited or before any stock was shown.
  void nameTheStockShown();

  // Renders the limits and the book of `model`; with updatePrice also the price (and, with
  // clearStockCode, the code field), then asks the available amount at once.
  void renderBidOfferList(const std::shared_ptr<VTRealtimeViewModel>& model);
  // Empty price and amount, the available text back to "可买--股" / "可卖--股".
  void resetView();
  void updateAviableAmount(const std::string& text);

  // Actions.
  void changePrice(UIButton* button);
  void tradeBtnForStockEntrust(UIButton* button);
  void textFieldEditingChanged(UITextField* field);
  void whenPriceChange();
  // The code up to the first blank of the code field.
  std::string subStringCodeField() const;
  // `p` with `remain` decimals (2 when `remain` is 0).
  std::string formatPrice(double p) const;

  // UITextFieldDelegate
  void textFieldDidBeginEditing(UITextField& field) override;
  void textFieldDidEndEditing(UITextField& field) override;
  bool shouldChangeCharactersInRange(UITextField& field, tavi::Utf16Range range, const std::string& replacement) override;
  // DnBidOfferListViewDelegate
  void didSelectPriceVolumeItem(const VTPriceVolumeItem* item) override;

 private:
  void writeCodeAndName();
  bool noMatchShown() const;
  void schedulePriceChange();
  [[nodiscard]] bool filterPrice(UITextField& field, tavi::Utf16Range range, const std::string& replacement);

  std::shared_ptr<DnBidOfferListView> bidOfferListView_;
  std::shared_ptr<VTRealtimeViewModel> realtimeModel_;
  std::shared_ptr<tavi::Timer> priceChangeTimer_;
  int16_t remain_ = 0;
  long tradeType_ = 0;
  bool updatePrice_ = true;
  bool clearStockCode_ = true;
  bool awaitingStock_ = false;
};

void registerTradeProcessBuyInfoCellNib();
