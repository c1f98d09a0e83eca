/*
 * Builds and fills the row used for friends and for groups, and the grey header drawn above a
 * section. The cell's views are made in code and registered under the nib name, so tables load the
 * cell as they would from an interface file. The two display methods set the pictures, texts and
 * hidden flags and ask for a layout; layoutSubviews then places the views from those flags and
 * from noteViewWidth_. Pictures on the operator's own host are fetched with the current access
 * token but cached under their stored address.
 */
#include "chat/app/zu_friends_table_view_cell.h"

#include <algorithm>

#include "account/profile/zu_profile_manager.h"
#include "api/zu_https_request_manager.h"
#include "app/zu_im_models.h"
#include "platform/ui/image.h"
#include "platform/ui/image_view.h"
#include "platform/ui/image_view_web_cache.h"
#include "platform/ui/interface_builder.h"
#include "platform/ui/label.h"

namespace {
namespace zu_friends_table_view_cell {

constexpr CGFloat kWidth = 375;
constexpr CGFloat kHeight = 52;
constexpr CGFloat kAvatar = 36;

// Searching backwards from position 0 can match only at the very start, so the rest of the text is
// not scanned.
bool startsWith(const std::string& text, std::string_view prefix) { return text.rfind(prefix, 0) == 0; }

// "scheme://host[:port]" of an address, "" when it has none.
std::string originOf(const std::string& address) {
  const size_t scheme = address.find("://");
  if (scheme == std::string::npos) return {};
  const size_t path = address.find('/', scheme + 3);
  return address.substr(0, path);
}

std::vector<std::shared_ptr<tavi::Object>> buildCell(const std::shared_ptr<UIResponder>&) {
  auto cell = tavi::makeUI<ZUFriendsTableViewCell>(UITableViewCellStyle::Default, "cell");
  cell->setFrame(CGRectMake(0, 0, kWidth, kHeight));
  auto avatar = std::make_shared<UIImageView>(CGRectMake(14, (kHeight - kAvatar) / 2, kAvatar, kAvatar));
  avatar->layer().setCornerRadius(18);
  avatar->setClipsToBounds(true);
  auto name = std::make_shared<UILabel>(CGRectMake(62, 0, 220, kHeight));
  name->setFont(UIFont::fontWithName("PingFangSC-Regular", 15));
  name->setTextColor(UIColor(51.0 / 255, 51.0 / 255, 51.0 / 255, 1));
  auto focus = std::make_shared<UIImageView>(CGRectMake(0, (kHeight - 12) / 2, 12, 12));
  std::static_pointer_cast<UIImageView>(focus)->setImage(UIImage::imageNamed("icon_friend_focus"));
  // Starts with no width; layoutSubviews sets the width and the position from noteViewWidth_.
  auto mark = std::make_shared<UIImageView>(CGRectMake(0, (kHeight - 14) / 2, 0, 14));
  auto note = std::make_shared<UILabel>(CGRectMake(0, 0, 120, kHeight));
  note->setFont(UIFont::fontWithName("PingFangSC-Regular", 12));
  note->setTextColor(UIColor(153.0 / 255, 153.0 / 255, 153.0 / 255, 1));
  note->setTextAlignment(NSTextAlignment::Right);
  for (const std::shared_ptr<UIView>& view : std::vector<std::shared_ptr<UIView>>{avatar, name, focus, mark, note}) {
    cell->contentView()->addSubview(view);
  }
  cell->portraintImageView = avatar;
  cell->nameLabel = name;
  cell->focusView = focus;
  cell->noteView = mark;
  cell->noteLabel = note;
  return {cell};
}

}  // namespace zu_friends_table_view_cell
}  // namespace


// Turns a stored picture address into the one to load. Only an http address on exactly the
// operator's origin, port included, gets the token; every other value is returned as it came.
std::string friendsAvatarLoadingAddress(const std::string& portraitUri) {
  if (portraitUri.empty()) return {};
  if (!zu_friends_table_view_cell::startsWith(portraitUri, "http")) return portraitUri;
  const size_t slash = portraitUri.rfind('/');
  if (slash == std::string::npos || portraitUri.ends_with(".png")) return portraitUri;
  const auto base = ZUHttpsRequestManager::hostBaseUrl();
  const std::string operatorOrigin = base ? zu_friends_table_view_cell::originOf(*base) : "";
  const std::string origin = zu_friends_table_view_cell::originOf(portraitUri);
  if (operatorOrigin.empty() || origin != operatorOrigin) return portraitUri;
  // "scheme://host" alone has no path segment to replace.
  if (slash < origin.size()) return portraitUri;
  // Everything after the last slash is replaced: ".../f1/old" and ".../f1/" both become ".../f1/"
  // plus the token. Without a token the address ends at the slash.
  return portraitUri.substr(0, slash + 1) + ZUProfileManager::manager().accessToken().value_or("");
}

void registerFriendsCellNib() {
  tavi::InterfaceBuilder::registerNib(ZUFriendsTableViewCell::kNib, zu_friends_table_view_cell::buildCell);
}

// Takes either a web address or the name of a bundled image. defaultImage is used only while a web
// picture loads; an empty value shows "icon_avatar_default" whatever was passed.
void ZUFriendsTableViewCell::setAvatar(const std::optional<std::string>& portraitUri, const char* defaultImage) {
  const std::string uri = portraitUri.value_or("");
  if (zu_friends_table_view_cell::startsWith(uri, "http")) {
    // The stored address names the picture in the caches, whatever token it was loaded with.
    tavi::setImageWithURL(portraintImageView, friendsAvatarLoadingAddress(uri),
                          defaultImage ? UIImage::imageNamed(defaultImage) : nullptr, uri);
  } else {
    // Through the web cache with no address: a download still coming for the one this reused row
    // showed before is no longer wanted here.
    tavi::setImageWithURL(portraintImageView, "", UIImage::imageNamed(uri.empty() ? "icon_avatar_default" : uri));
  }
}

// Reads isHasNewMatch, so the flag has to be set on the cell before this call. Cells are reused,
// so the mark is hidden and its width zeroed first, then shown again only if the flag is set.
void ZUFriendsTableViewCell::displayCellWithInfo(const ZUUserModel& user) {
  setAvatar(user.portraitUri, nullptr);
  const bool subscribed = user.userId && !user.userId->empty() && user.user_subscribe_status == "1";
  focusView->setHidden(!subscribed);
  nameLabel->setText(user.note && !user.note->empty() ? *user.note : user.name());
  noteView->setHidden(true);
  noteLabel->setHidden(true);
  noteViewWidth_ = 0;
  if (isHasNewMatch) {
    auto mark = UIImage::imageNamed("newMatch");
    noteView->setImage(mark);
    noteViewWidth_ = mark ? mark->size().width : 0;
    noteView->setHidden(false);
  }
  setNeedsLayout();
}

// Sets every view a friend's row may have left behind, since the same cell serves both. The
// new-match flag is not consulted here.
void ZUFriendsTableViewCell::displayCellWithGroupInfo(const ZUGroupModel& group) {
  // A group's picture is the operator's, loaded with the token as the friends' are; the default
  // group picture shows until it arrives.
  setAvatar(group.portraitUri, "groupDefaultPortrait");
  nameLabel->setText(group.groupName.value_or(""));
  noteLabel->setHidden(true);
  focusView->setHidden(true);
  noteView->setHidden(true);
  noteViewWidth_ = 0;
  setNeedsLayout();
}

// Works from the right edge inwards: the mark, then the name, then the focus icon just after the
// text. At width 375 with a mark 30 wide, the mark starts at 330. A name at 62 gets 258, or 238
// when the icon shows. For a text 40 wide the icon lands at 62 + 40 + 6 = 108. The 20 held back
// covers the icon's 12 and its gap of 6, so a long name does not push it into the mark.
void ZUFriendsTableViewCell::layoutSubviews() {
  UITableViewCell::layoutSubviews();
  const CGRect bounds = contentView()->bounds();
  CGFloat right = bounds.size.width - 15;
  CGRect mark = noteView->frame();
  mark.size.width = noteViewWidth_;
  mark.origin.x = right - noteViewWidth_;
  noteView->setFrame(mark);
  CGRect name = nameLabel->frame();
  name.size.width = std::max<CGFloat>(0, mark.origin.x - 10 - name.origin.x - (focusView->isHidden() ? 0 : 20));
  nameLabel->setFrame(name);
  CGRect focus = focusView->frame();
  focus.origin.x = name.origin.x + std::min(name.size.width, nameLabel->intrinsicContentSize().width) + 6;
  focusView->setFrame(focus);
}

// The label is 20 high whatever the header's height, and top moves it down within a taller one.
// Its width stops at 0 when the header is narrower than the two margins of 14.
std::shared_ptr<UIView> friendsSectionHeader(CGFloat width, CGFloat height, CGFloat top, const std::string& title) {
  auto header = std::make_shared<UIView>(CGRectMake(0, 0, width, height));
  header->setBackgroundColor(UIColor(244.0 / 255, 244.0 / 255, 244.0 / 255, 1));
  auto label = std::make_shared<UILabel>(CGRectMake(14, top, std::max<CGFloat>(0, width - 28), 20));
  label->setFont(UIFont::fontWithName("PingFangSC-Regular", 12));
  label->setTextColor(UIColor(117.0 / 255, 117.0 / 255, 117.0 / 255, 1));
  label->setText(title);
  header->addSubview(label);
  return header;
}
