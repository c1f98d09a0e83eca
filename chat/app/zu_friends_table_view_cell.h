// ZUFriendsTableViewCell: a row of the friends list, also used by the friend search, the friend
// picker and the group list: avatar, the name (the remark when there is one), the mark of a
// subscribed friend's trade dynamics and, on the first fixed row, the new-match mark. Made from the
// interface file "ZUFriendsTableViewCell" (registerFriendsCellNib). Main thread only.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "platform/ui/table_view.h"

class UIImageView;
class UILabel;
class NSLayoutConstraint;
class ZUUserModel;
class ZUGroupModel;

class ZUFriendsTableViewCell : public UITableViewCell {
 public:
  static constexpr const char* kNib = "ZUFriendsTableViewCell";
  using UITableViewCell::UITableViewCell;

  std::shared_ptr<UIImageView> portraintImageView;
  std::shared_ptr<UILabel> nameLabel;
  std::shared_ptr<UILabel> noteLabel;
  std::shared_ptr<UIView> focusView;
  std::shared_ptr<UIImageView> noteView;
  bool isHasNewMatch = false;

  void displayCellWithInfo(const ZUUserModel& user);
  void displayCellWithGroupInfo(const ZUGroupModel& group);

  // The width the new-match mark takes (0 while hidden); the interface file's width constraint.
  CGFloat noteViewWidth() const { return noteViewWidth_; }
  void layoutSubviews() override;

 private:
  // `defaultImage` shows until a picture from an address arrives (none when null).
  void setAvatar(const std::optional<std::string>& portraitUri, const char* defaultImage);
  CGFloat noteViewWidth_ = 0;
};

// The address an avatar is loaded from: an operator picture whose last segment is not a ".png"
// file takes the current access token as that segment, added here at load and only for the
// operator's own host, so no other host sees the token and stored addresses never carry it.
// Anything else comes back unchanged; "" for none.
std::string friendsAvatarLoadingAddress(const std::string& portraitUri);

void registerFriendsCellNib();

// The grey A-Z section header of the friend lists: `width` × `height`, the title at x 14, `top`
// from the top.
std::shared_ptr<UIView> friendsSectionHeader(CGFloat width, CGFloat height, CGFloat top, const std::string& title);
