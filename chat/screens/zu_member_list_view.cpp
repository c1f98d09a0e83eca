/*
 * Builds a grid that never scrolls, sized once from the main screen's width, and turns taps into
 * delegate calls. The constructor only stores its arguments; didInit first makes the collection
 * view, with a frame high enough for every item, then fills memberList and connects the grid as
 * data source and delegate. memberList holds the members first and the action entries last, and
 * the tap handler tells them apart by position alone, so the order of filling and the index tests
 * must change together. Each cell is given a new MemberItemView, whose avatar side follows from
 * the item's height.
 */
#include "chat/screens/zu_member_list_view.h"

#include <algorithm>

#include <cmath>

#include "app/zu_im_models.h"
#include "platform/ui/constraint_maker.h"
#include "platform/ui/device.h"
#include "platform/ui/image.h"
#include "platform/ui/image_view.h"
#include "platform/ui/image_view_web_cache.h"
#include "platform/ui/label.h"
#include "platform/ui/window.h"

namespace {

constexpr const char* kMemberCell = "member cell";
namespace zu_member_list_view {
// The upper limit of the avatar's side. An item 86.075 high leaves 86.075 − 10 − 16 = 60.075,
// which is cut to 60; one 70.95 high leaves 44.95, which is used as it is.
constexpr CGFloat kAvatarSide = 60;
// Below the avatar: 2 points, then the name's line.
constexpr CGFloat kAvatarTop = 10;
// The gap of 2 must match the offset between avatar and name in MemberItemView::didInit; 14 is the
// height kept for the 12 point name.
constexpr CGFloat kNameBand = 2 + 14;
// The avatar's side in an item `height` tall: 60, or less where the items are shorter than that
// and the name (on a narrow phone), so no name runs into the next row.
CGFloat avatarSide(CGFloat height) { return std::clamp<CGFloat>(height - kAvatarTop - kNameBand, 0, kAvatarSide); }
}  // namespace zu_member_list_view

UIFont itemFont(CGFloat size) {
  // The match is at the start of the version only, so "8.4" counts and "18.4" does not. PingFang
  // SC came with iOS 9, hence the system font on 8.
  const bool system8 = UIDevice::currentDevice().systemVersion().rfind("8.", 0) == 0;
  return system8 ? UIFont::systemFontOfSize(size) : UIFont::fontWithName("PingFangSC-Regular", size);
}

// The add and delete items are entries of the grid only: no name, an app image as their picture.
std::shared_ptr<ZUGroupMemberModel> gridEntry(const char* imageName) {
  // memberList holds one type of entry, so the action items are members too. An image name does
  // not start with "http", which sends it down the app image branch of
  // MemberItemView::initContent.
  auto entry = std::make_shared<ZUGroupMemberModel>();
  entry->uName = "";
  entry->uPortraitUrl = imageName;
  return entry;
}

}  // namespace

// ---- MemberItemView

MemberItemView::MemberItemView(CGRect frame, std::string avatar, std::string text)
    : UIView(frame), avatarUrl(std::move(avatar)), name(std::move(text)) {}

// The frame given to the constructor must already have the item's height: the avatar's side and
// corner radius are worked out here once and do not follow a later resize.
void MemberItemView::didInit() {
  UIView::didInit();
  avatarImageView = tavi::makeUI<UIImageView>(CGRectZero);
  const CGFloat side = zu_member_list_view::avatarSide(frame().size.height);
  // Half the side makes the square a circle, and clipping to bounds is what cuts the picture to
  // it. The radius must come from the same `side` as the size constraint below.
  avatarImageView->layer().setCornerRadius(side / 2);
  avatarImageView->setClipsToBounds(true);
  addSubview(avatarImageView);
  nameLabel = tavi::makeUI<UILabel>(CGRectZero);
  nameLabel->setTextColor(UIColor(74.0 / 255, 74.0 / 255, 74.0 / 255, 1));
  nameLabel->setFont(itemFont(12));
  nameLabel->setTextAlignment(NSTextAlignment::Center);
  addSubview(nameLabel);
  initContent();

  using tavi::ConstraintMaker;
  using Attr = NSLayoutAttribute;
  auto self = sharedAs<UIView>();
  tavi::makeConstraints(avatarImageView, [&](ConstraintMaker& make) {
    make.size().equalTo(CGSizeMake(side, side));
    make.centerX().equalTo(tavi::anchor(self, Attr::CenterX));
    make.top().equalTo(tavi::anchor(self, Attr::Top)).offset(zu_member_list_view::kAvatarTop);
  });
  tavi::makeConstraints(nameLabel, [&](ConstraintMaker& make) {
    make.top().equalTo(tavi::anchor(avatarImageView, Attr::Bottom)).offset(2);
    make.centerX().equalTo(tavi::anchor(self, Attr::CenterX));
    make.left().equalTo(tavi::anchor(self, Attr::Left));
    make.right().equalTo(tavi::anchor(self, Attr::Right));
  });
}

// Needs both subviews to exist, so didInit calls it after making them. Anything that starts with
// "http", "https" included, is treated as a web address and shows the default avatar until its
// picture is there.
void MemberItemView::initContent() {
  if (avatarUrl.rfind("http", 0) == 0) {
    tavi::setImageWithURL(avatarImageView, avatarUrl, UIImage::imageNamed("icon_avatar_default"));
  } else {
    // The add and delete pictures; any other name that is no app image leaves the item bare.
    auto picture = avatarUrl.empty() ? nullptr : UIImage::imageNamed(avatarUrl);
    // An empty name is never looked up, and a lookup that yields a placeholder is dropped, so in
    // both cases the image view holds no image.
    avatarImageView->setImage(picture && !picture->isPlaceholder() ? picture : nullptr);
  }
  nameLabel->setText(name);
}

// ---- ZUMemberListView

std::shared_ptr<ZUMemberListView> ZUMemberListView::initWithMemberList(
    std::vector<std::shared_ptr<ZUGroupMemberModel>> members, bool owner) {
  return tavi::makeUI<ZUMemberListView>(std::move(members), owner);
}

ZUMemberListView::ZUMemberListView(std::vector<std::shared_ptr<ZUGroupMemberModel>> members, bool owner)
    : UIView(CGRectZero), isOwner(owner), givenMembers_(std::move(members)) {}

// The order matters: collectionViewConfig sets the data source and delegate on the view that
// buildMemberCollectionView creates.
void ZUMemberListView::didInit() {
  UIView::didInit();
  buildMemberCollectionView();
  collectionViewConfig();
}

// 32 is the two side insets of 16, and 30 leaves 10 for each of the three gaps in a row. A 375
// wide screen gives 313 / 4 = 78.25 by 86.075.
CGSize ZUMemberListView::itemSize(CGFloat screenWidth) {
  const CGFloat width = (screenWidth - 32 - 30) * 0.25;
  return CGSizeMake(width, width * 1.1);
}

// Adding 3 before the division rounds up: 4 items make one row, 5 make two. Each row brings 2
// points, which cover the top inset and the spacing between rows, and the last 4 are the bottom
// inset. Twenty items at 375 give 5 × 88.075 + 4 = 444.375.
CGFloat ZUMemberListView::heightForItems(size_t items, CGFloat screenWidth) {
  const auto rows = static_cast<CGFloat>((items + 3) / 4);
  return rows * (itemSize(screenWidth).height + 2) + 4;
}

void ZUMemberListView::buildMemberCollectionView() {
  const CGFloat width = UIScreen::mainScreen().bounds().size.width;
  // Must equal the size memberList gets in collectionViewConfig, which runs later. Were it
  // smaller, a last row could fall outside the frame, and with scrolling off it could not be
  // reached.
  const size_t items = givenMembers_.size() + (isOwner ? 1 : 0) + 1;
  const CGRect frame = CGRectMake(0, 0, width, heightForItems(items, width));
  setFrame(frame);

  auto layout = std::make_shared<UICollectionViewFlowLayout>();
  // Only a minimum: four items of 78.25 and the insets leave 30 points of a 375 wide row, so the
  // gaps come out at 10.
  layout->minimumInteritemSpacing = 1;
  layout->minimumLineSpacing = 2;
  layout->itemSize = itemSize(width);
  // The top 2 and bottom 4, like the line spacing of 2, are counted in heightForItems, and the
  // sides of 16 in itemSize; change them together.
  layout->sectionInset = UIEdgeInsets{2, 16, 4, 16};
  memberCollectionView = tavi::makeUI<UICollectionView>(frame, layout);
  memberCollectionView->setBackgroundColor(UIColor::clearColor());
  memberCollectionView->setScrollEnabled(false);
  memberCollectionView->registerClass(kMemberCell, [](const std::string&) {
    return tavi::makeUI<UICollectionViewCell>(CGRectZero);
  });
  addSubview(memberCollectionView);
}

void ZUMemberListView::collectionViewConfig() {
  memberList = givenMembers_;
  // Add goes before delete. didSelectItemAtIndexPath relies on this order and on nothing following
  // them.
  memberList.push_back(gridEntry("addBtn"));
  if (isOwner) memberList.push_back(gridEntry("delMemberBtn"));
  auto self = sharedAs<ZUMemberListView>();
  memberCollectionView->setDataSource(std::static_pointer_cast<UICollectionViewDataSource>(self));
  memberCollectionView->setDelegate(std::static_pointer_cast<UICollectionViewDelegate>(self));
}

long ZUMemberListView::numberOfItemsInSection(UICollectionView&, long) { return static_cast<long>(memberList.size()); }

UICollectionViewCellPtr ZUMemberListView::cellForItemAtIndexPath(UICollectionView& view, const NSIndexPath& indexPath) {
  auto cell = view.dequeueReusableCellWithReuseIdentifier(kMemberCell, indexPath);
  if (!cell) return nullptr;
  // A reused cell still holds the item of its former entry; without this the two would lie on top
  // of each other.
  for (const auto& old : cell->contentView()->subviews()) old->removeFromSuperview();
  const auto& entry = memberList.at(static_cast<size_t>(indexPath.item()));
  // The width is the grid's own, fixed when it was built, so a later change of the screen's size
  // does not alter the items.
  auto content = cell->contentView();
  // Made at the size the layout gives every item (a new cell has none yet), which sizes its avatar.
  const CGRect frame = CGRectIsEmpty(content->bounds()) ? CGRect{CGPointZero, itemSize(bounds().size.width)} : content->bounds();
  auto item = tavi::makeUI<MemberItemView>(frame, entry->uPortraitUrl.value_or(""), entry->uName.value_or(""));
  content->addSubview(item);
  // A new cell has no size until the layout places it: the item follows the cell's bounds.
  tavi::makeConstraints(item, [&](tavi::ConstraintMaker& make) { make.edges().equalTo(content); });
  return cell;
}

// Works from the end of the list. With an owner and 2 members the count is 4: index 2 is add, 3 is
// delete, 0 and 1 are members. Without an owner only the last index is special. The delegate is
// held weakly, so once its screen is gone a tap does nothing.
void ZUMemberListView::didSelectItemAtIndexPath(UICollectionView&, const NSIndexPath& indexPath) {
  auto listener = delegate.lock();
  if (!listener) return;
  const long count = static_cast<long>(memberList.size());
  const long index = indexPath.item();
  if (index < 0 || index >= count) return;
  if (isOwner && index == count - 2) {
    listener->showInventViewController();
  } else if (isOwner && index == count - 1) {
    listener->showDeleteViewController();
  } else if (!isOwner && index == count - 1) {
    listener->showInventViewController();
  } else {
    listener->showUserDetailWithMemberModel(memberList[static_cast<size_t>(index)]);
  }
}
