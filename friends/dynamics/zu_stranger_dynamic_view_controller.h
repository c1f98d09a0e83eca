// ZUStrangerDynamicViewController: "动态" of a user who is not a friend: avatar on a blurred
// background, nickname, profile, the two ratios, the inquiry count, a line about the friend request
// and one button that sends it. Opened with the user's id or mobile number (the page then learns the
// id from the lookup and asks the inquiry count once it has it). Asks again on every appearance.
// A page on its own in a navigation stack asks the friendship again when a friend is stored
// ("add_friend", or the friends list stored), and gives its place in the stack to the friend's page
// once the user is a friend (the 动态 container does this for a page it embeds). Main thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include <nlohmann/json_fwd.hpp>

#include "app/zu_base_view_controller.h"
#include "friends/friends_routes.h"
#include "platform/ui/button.h"
#include "platform/ui/image_view.h"
#include "platform/ui/label.h"

class ZUStrangerDynamicViewController : public ZUBaseViewController, public ZUStrangerPageScreen {
 public:
  using ZUBaseViewController::ZUBaseViewController;
  ~ZUStrangerDynamicViewController() override;

  void setUserId(long long value) override { userId = value; }
  void setMobile(const std::string& value) override { mobile = value; }
  void setMatchFlag(long long value) override { matchFlag = value; }
  void setAcceptMatchBlock(std::function<void()> block) override {
    acceptMatchBlock = [block = std::move(block)](long long) {
      if (block) block();
    };
  }

  long long userId = 0;
  std::string mobile;
  // 0 a request may be sent, 1 one was sent; others leave the line and the button as laid out.
  long long matchFlag = 0;
  // Called with the user's id after this page sent a friend request.
  std::function<void(long long userId)> acceptMatchBlock;
  std::shared_ptr<const nlohmann::ordered_json> userInfoDict;
  long long inquireNum = 0;

  std::shared_ptr<UIImageView> avatarImageView, bgImageView;
  std::shared_ptr<UILabel> nicknameLabel, profileLabel, stockRatioLabel, incomeRatioLabel, inquireNumLabel, infoLabel;
  std::shared_ptr<UIButton> addFriendButton;

  void initViews() override;
  void viewWillAppear(bool animated) override;
  // Redraws from the record, the count and the request state; nothing before a record came.
  void updateDatas();
  void actionAddFriend();

 private:
  void requestRecord();
  void requestInquireCount();
  void askFriendship();
  void showFriendsPage();
  bool countAsked_ = false;
  // From the tap on the add button until the request's answer.
  bool adding_ = false;
  // The cover of the latest drawing; an older one still loading or blurring is not shown.
  uint64_t coverRequest_ = 0;
};

// The empty-state view of the stranger pages.
class ZUStrangerDynamicEmptyView : public UIView {
 public:
  using UIView::UIView;
  static std::shared_ptr<ZUStrangerDynamicEmptyView> create();
  std::shared_ptr<UILabel> infoLabel;
  void updateInformation(const std::string& text);
};

void registerStrangerDynamicNibs();
