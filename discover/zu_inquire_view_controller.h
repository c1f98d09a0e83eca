// ZUInquireViewController ("打听"): asks up to ten friends about one stock for points. The user picks
// the stock (typed code searched through the trade screens' search list, or preset by the opener), a
// question of at most 50 UTF-16 units, friends behind the "plus" item, and a price per friend (10 at
// first); the total is the price times the friends. Sending asks for a confirmation, checks the
// day's count, starts the inquiry and announces it in chat, five friends at once and the rest a
// second later; then the screen closes. The server decides whether the points cover it.
// Main thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "app/zu_base_view_controller.h"
#include "chat/screens/chat_routes.h"
#include "discover/discover_routes.h"
#include "platform/ui/collection_view.h"
#include "platform/ui/text_input.h"
#include "trade/trade_routes.h"

class UIButton;
class UIImageView;
class UILabel;
class ZUTextField;

// A friend of the strip; the add placeholder has the portrait "plus" and no id.
struct ZUInquireFriend {
  std::string userId;
  std::string name;
  std::string note;
  std::string portraitUri;
};

class ZUInquireCollectionViewCell : public UICollectionViewCell {
 public:
  using UICollectionViewCell::UICollectionViewCell;
  std::weak_ptr<UIImageView> portraitImageView;
  std::weak_ptr<UILabel> nameLabel;
  void render(const ZUInquireFriend& user);
};

class ZUInquireViewController : public ZUBaseViewController,
                                public ZUInquireScreen,
                                public UICollectionViewDataSource,
                                public UICollectionViewDelegate,
                                public UITextFieldDelegate,
                                public UITextViewDelegate,
                                public ZUBuildNewGroupViewControllerDelegate,
                                public ZUTradeProcessSearchViewDelegate {
 public:
  static constexpr long kMaxFriends = 10;
  static constexpr size_t kMaxQuestion = 50;
  static constexpr size_t kFirstBatch = 5;
  static constexpr const char* kTitle = "向你打听一支股票";

  using ZUBaseViewController::ZUBaseViewController;

  std::string stockCode;
  std::string stockName;
  std::string stockType;  // the code type
  void setStockCode(std::string value) override { stockCode = std::move(value); }
  void setStockName(std::string value) override { stockName = std::move(value); }
  void setStockType(std::string value) override { stockType = std::move(value); }

  std::weak_ptr<UIView> backView;
  std::weak_ptr<ZUTextField> targetTextField;
  std::weak_ptr<UILabel> inquireLabel;
  std::weak_ptr<UITextView> questionDetailTextView;
  std::weak_ptr<UICollectionView> inventFriendCollection;
  std::weak_ptr<UILabel> balanceLabel;
  std::weak_ptr<UILabel> spendLabel;
  std::weak_ptr<UIButton> sendButton;
  std::vector<std::weak_ptr<UIButton>> spendButtons;
  std::shared_ptr<UIView> searchView;

  std::vector<ZUInquireFriend> selectedFriends;
  int32_t integrationBalance = 0;
  int32_t integrationSpend = 0;
  int32_t integrationSpendPer = 10;
  std::string trackId;
  bool isKeepShowSearchView = false;

  void initViews() override;
  void initLayouts() override;
  void viewWillAppear(bool animated) override;

  void requestBalance();
  void setViewStyle();
  bool isBalanceEnough();  // also recomputes integrationSpend, so a call may be for that alone
  void updateIntegrationDisplay();
  void costChoiceAction(UIButton* button);
  void sendInquire();
  void requestInquire();
  void searchStockCode(const std::string& text);
  void showSearchView();

  // The friend strip
  long numberOfItemsInSection(UICollectionView&, long) override { return static_cast<long>(selectedFriends.size()); }
  UICollectionViewCellPtr cellForItemAtIndexPath(UICollectionView& view, const NSIndexPath& indexPath) override;
  void didSelectItemAtIndexPath(UICollectionView& view, const NSIndexPath& indexPath) override;
  void viewControllerDidSelectedItem(ZUBuildNewGroupViewController& controller,
                                     const std::vector<std::shared_ptr<ZUUserModel>>& items) override;

  // The stock field and the question
  bool shouldChangeCharactersInRange(UITextField& field, tavi::Utf16Range range, const std::string& replacement) override;
  void textFieldDidBeginEditing(UITextField& field) override;
  void textFieldDidEndEditing(UITextField& field) override;
  bool shouldChangeTextInRange(UITextView& view, tavi::Utf16Range range, const std::string& replacement) override;
  void tradeProcessSearchViewDidChoseStock(const std::shared_ptr<VTStock>& stock) override;

  // The chosen friends, without the placeholder.
  [[nodiscard]] std::vector<ZUInquireFriend> chosenFriends() const;

 private:
  void ensurePlaceholder();
  void startInquiry();
  // From the confirmation until the start's answer: a second "发送打听" meanwhile is not a second
  // inquiry paid for.
  bool sending_ = false;
  void announce(const std::vector<ZUInquireFriend>& friends);
  [[nodiscard]] std::string stockText() const;
};

void registerZUInquireNibs();
