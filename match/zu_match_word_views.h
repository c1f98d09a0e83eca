// The views of the match word screens: the one-character box ZUMatchWordSingleInputView (status 0 grey,
// any other status green; the text shown in a display-only field) and the result card
// ZUMatchWordUserInfoView (the user a word belongs to, with OK and cancel). Both are made from their
// interface files ("ZUMatchWordSingleInputView" through a screen's file, the card by create()).
// Main thread.
#pragma once

#include <functional>
#include <memory>
#include <nlohmann/json_fwd.hpp>
#include <string>

#include "platform/ui/view.h"

class UIButton;
class UIImageView;
class UILabel;
class UITextField;

class ZUMatchWordSingleInputView : public UIView {
 public:
  using UIView::UIView;

  long status() const { return status_; }
  const std::string& text() const { return text_; }
  // A 40 × 40 picture of one colour behind the character: grey 216 for 0, green (108, 211, 141) at
  // alpha 0.68 for any other status.
  void setStatus(long status);
  void setText(const std::string& text);

  std::shared_ptr<UIImageView> bgImageView();
  std::shared_ptr<UITextField> inputTextField();

  void awakeFromNib() override;

 private:
  long status_ = 0;
  std::string text_;
  std::shared_ptr<UIImageView> bgImageView_;
  std::shared_ptr<UITextField> inputTextField_;
};

class ZUMatchWordUserInfoView : public UIView {
 public:
  using UIView::UIView;
  static std::shared_ptr<ZUMatchWordUserInfoView> create();

  std::weak_ptr<UIView> titleView;
  std::weak_ptr<UIImageView> titleBgImageView;
  std::weak_ptr<UILabel> titleLabel;
  std::weak_ptr<UIImageView> avatarImageView;
  std::weak_ptr<UILabel> nameLabel;
  std::weak_ptr<UILabel> profileLabel;
  std::weak_ptr<UILabel> stockLabel;
  std::weak_ptr<UILabel> incomeRatioLabel;
  std::weak_ptr<UIButton> okButton;
  std::weak_ptr<UIButton> cancelButton;

  // OK (the card passes nil, here nothing) and cancel.
  std::function<void()> addFriendBlock;
  std::function<void()> cancelFriendBlock;

  void awakeFromNib() override;
  // The first user of the lookup answer's "data_list"; nothing changes when the list has none.
  void renderUserInfo(const nlohmann::ordered_json& answer);
  // "您将添加此用户为好友" in grey on no background.
  void renderAppearanceWhenUserFind();
  // "✓ 已添加对方为好友" in white on the green gradient.
  void renderAppearanceWhenUserRequestSend();
  void actionOK();
  void actionCancel();
};

void registerZUMatchWordViewsNibs();
