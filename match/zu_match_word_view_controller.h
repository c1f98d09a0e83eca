// ZUMatchWordViewController ("塔维口令"): another user's five-character match word typed into a hidden
// field and shown upper-cased in five boxes (tags 100-104). At five characters the word goes to the
// server as typed ("func_query_match_user") and the keyboard closes 0.1 s later; the user found comes
// up on a card, and OK adds the user at once ("func_match_word_friend", match_flag "3"): the
// friend-accepted message goes to the new friend, who is stored, and "RefreshFriend" is posted. OK
// stays disabled while the add runs and after it succeeded; an answer without a user shows no card.
// The control bar leads to the nearby list and to the own match word. Interface file
// "ZUMatchWordViewController". Main thread.
#pragma once

#include <memory>
#include <nlohmann/json_fwd.hpp>
#include <string>

#include "app/zu_base_view_controller.h"
#include "platform/foundation/notification_center.h"
#include "platform/ui/text_input.h"

class UIButton;
class UIImageView;
class UILabel;
class UIScrollView;
class ZUMatchWordSingleInputView;
class ZUMatchWordUserInfoView;

class ZUMatchWordViewController : public ZUBaseViewController, public UITextFieldDelegate {
 public:
  using Json = nlohmann::ordered_json;
  ZUMatchWordViewController();
  ~ZUMatchWordViewController() override;

  std::weak_ptr<UIScrollView> scrollView;
  std::weak_ptr<UIView> scrollContentView;
  std::weak_ptr<UILabel> titleLabel;
  std::weak_ptr<UIView> matchWordInputView;
  std::weak_ptr<UITextField> hiddenInputTextField;
  std::weak_ptr<UIView> controlBarView;
  std::weak_ptr<UIButton> matchNearByButton;
  std::weak_ptr<UIButton> myMatchWordButton;

  std::shared_ptr<UIImageView> bgImageView();
  std::shared_ptr<ZUMatchWordUserInfoView> userInfoView();
  // The content view's height now (the height constraint of the interface file).
  CGFloat scrollContentHeight() const { return contentHeight_; }
  const std::string& matchWord() const { return matchWord_; }
  // The last successful lookup's answer; null while the word is incomplete or after cancel.
  const Json& userInfoDictByMatchWord() const;
  std::shared_ptr<ZUMatchWordSingleInputView> box(int index) const;

  void initViews() override;
  void initLayouts() override;
  void viewDidLoad() override;
  void viewWillAppear(bool animated) override;

  void actionBeginEdit();
  void actionEndEditting();
  void actionMatchNearby();
  void actionMyMatchWord();
  void notificationInputMatchWord(const tavi::Notification& notification);
  void requestUserByMatchWord(const std::string& word);
  void requestAddFriend();
  void showUserInfoCard(const Json& answer);
  void hideUserInfoCard();

  bool shouldChangeCharactersInRange(UITextField& field, tavi::Utf16Range range, const std::string& replacement) override;
  bool textFieldShouldReturn(UITextField& field) override;

 private:
  // Places the heading, the boxes, the card and the control bar below the heading's top.
  void layoutContent();
  void setContentHeight(CGFloat height);

  std::shared_ptr<UIImageView> bgImageView_;
  std::shared_ptr<ZUMatchWordUserInfoView> userInfoView_;
  std::string matchWord_;
  std::unique_ptr<Json> userInfoDictByMatchWord_;
  CGFloat titleTop_ = 72;
  CGFloat contentHeight_ = 0;
  unsigned cardSerial_ = 0;
  unsigned lookupSerial_ = 0;
  tavi::NotificationCenter::Token inputObserver_;
};

void registerZUMatchWordViewControllerNib();
