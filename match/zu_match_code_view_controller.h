// ZUMatchCodeViewController ("塔维口令"): another user's match word typed into five boxes (text fields,
// tags 100-104, shown upper-cased; the word kept as typed, five UTF-16 units at most) and looked up on
// the Match button ("func_user_query" {"match_word"}: the user at the answer's top level). The owner
// comes up on a card over the window (ZUMatchCodeTipView, on the backdrop of tag 2016); OK adds the
// owner at once ("func_match_word_friend", match_flag "3"), then "添加成功", the friend-accepted
// message, the friend stored and "RefreshFriend". Each Match makes a new card, which takes the place
// of a card still shown. Interface file "ZUMatchCodeViewController". Main thread.
#pragma once

#include <functional>
#include <memory>
#include <nlohmann/json_fwd.hpp>
#include <string>

#include "app/zu_base_view_controller.h"
#include "platform/ui/scroll_view.h"
#include "platform/ui/text_input.h"

class UIButton;
class UIImageView;
class UILabel;

class ZUMatchCodeTipView : public UIView {
 public:
  using UIView::UIView;
  static std::shared_ptr<ZUMatchCodeTipView> create();

  std::weak_ptr<UIImageView> avatarImageView;
  std::weak_ptr<UILabel> nameLabel;
  std::weak_ptr<UILabel> profileLabel;
  std::weak_ptr<UIButton> cancelButton;
  std::weak_ptr<UIButton> okButton;
  std::function<void()> tapOkBlock;

  void awakeFromNib() override;
  // Over the application's window, centred, 267 × 224, on a backdrop fading in over 0.2 s.
  void showWithUserInfoDict(const nlohmann::ordered_json& user);
  // Card and backdrop fade out over 0.3 s and leave the window.
  void hide();
  void actionOk();
  void actionCancel();

 private:
  std::weak_ptr<UIView> backdrop_;
};

class ZUMatchCodeViewController : public ZUBaseViewController, public UITextFieldDelegate, public UIScrollViewDelegate {
 public:
  using Json = nlohmann::ordered_json;
  ZUMatchCodeViewController();
  ~ZUMatchCodeViewController() override;

  std::weak_ptr<UIScrollView> scrollView;
  std::weak_ptr<UIView> scrollContentView;
  std::weak_ptr<UIView> inputBoxView;
  std::weak_ptr<UITextField> inputField;
  std::weak_ptr<UIButton> matchBtn;
  std::weak_ptr<UIButton> matchLocationBtn;
  std::weak_ptr<UIButton> matchCodeBtn;

  const std::string& matchCode() const { return matchCode_; }
  long long targetUserId() const { return targetUserId_; }
  std::shared_ptr<ZUMatchCodeTipView> tipView() const { return tipView_; }
  std::shared_ptr<UITextField> box(int index) const;

  void initViews() override;
  void actionBeginEdit();
  void actionEndEditting();
  void actionMatch();
  void actionShowMatchLocation();
  void actionShowMyTaViCode();

  bool shouldChangeCharactersInRange(UITextField& field, tavi::Utf16Range range, const std::string& replacement) override;
  void scrollViewDidScroll(UIScrollView& scroll) override;

 private:
  void requestAddFriend();

  std::string matchCode_;
  std::unique_ptr<Json> targetUserDict_;
  long long targetUserId_ = 0;
  std::shared_ptr<ZUMatchCodeTipView> tipView_;
};

void registerZUMatchCodeViewControllerNib();
