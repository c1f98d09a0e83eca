// ZUFriendInfoView: a card about a user (avatar, name, gender, profile, mobile number, heaviest-held
// stock, income ratio) laid over a screen on a dimmed backdrop, with an optional match button. The
// card reports its buttons to the delegate and never hides itself. Main thread only.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include <nlohmann/json_fwd.hpp>

#include "platform/ui/button.h"
#include "platform/ui/image_view.h"
#include "platform/ui/label.h"
#include "platform/ui/view.h"

class UIViewController;
class ZUFriendInfoView;

class ZUFriendInfoViewDelegate {
 public:
  virtual ~ZUFriendInfoViewDelegate() = default;
  // 1 the match button, 0 the cancel button.
  virtual void friendInfoViewBtnDidTouchedAtIndex(ZUFriendInfoView& view, long index) = 0;
};

// The owner of the interface file while it loads; its one outlet receives the card.
class ZUFriendInfoViewOwner {
 public:
  std::weak_ptr<ZUFriendInfoView> friendInfoView;
};

class ZUFriendInfoView : public UIView {
 public:
  static constexpr const char* kNib = "ZUFriendInfoView";
  using UIView::UIView;

  // Shows a card over `controller`'s view (which must adopt ZUFriendInfoViewDelegate to hear the
  // buttons): the user dictionary ("user_avatar", "nick_name", "profile", "sex", "stock_name",
  // "income_ratio"), the number shown or nothing, the card's frame (its size; the card is centred
  // 10 points below the view's centre) and whether the match button is offered. nullptr when the
  // screen has no view.
  static std::shared_ptr<ZUFriendInfoView> presentInfoViewAtController(const std::shared_ptr<UIViewController>& controller,
                                                                      const nlohmann::ordered_json& info,
                                                                      const std::optional<std::string>& mobile,
                                                                      CGRect frame, bool matchFun);
  // Takes the card (with its backdrop) off the screen.
  void hiddenView();
  void matchAction();
  void cancelAction();

  std::shared_ptr<UIImageView> avatarImageView, genderImageView;
  std::shared_ptr<UILabel> nameLabel, profileLabel, mobileLabel, positionLabel, incomeLabel;
  std::shared_ptr<UIButton> matchButton, cancelButton;
  // The backdrop; the screen's view holds it (and it the card) while shown.
  std::weak_ptr<UIView> backView;
  std::optional<std::string> mobile;
  bool hasMatch = false;
  std::weak_ptr<ZUFriendInfoViewDelegate> delegateViewController;

  // Fills the content from the user dictionary.
  void setFriendInfo(const nlohmann::ordered_json& info);
};

void registerFriendInfoViewNib();
