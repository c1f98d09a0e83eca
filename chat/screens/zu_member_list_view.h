// The member grid of a group's settings: up to five rows of four round avatars with names, then the
// add item and, for the group's owner, the delete item. It only shows members and reports taps; the
// screen that holds it decides what they do, and makes a new grid whenever the members change.
//
// Geometry for a screen W points wide and n + o + 1 items (o = 1 for the owner): items of
// w = (W − 62) / 4 by 1.1w in rows of four, ⌈(n + o + 1) / 4⌉ rows, the grid r × (h + 2) + 4 high.
// Main thread only.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/ui/collection_view.h"

class UIImageView;
class UILabel;
class ZUGroupMemberModel;

class ZUMemberListViewDelegate {
 public:
  virtual ~ZUMemberListViewDelegate() = default;
  virtual void showInventViewController() {}
  virtual void showDeleteViewController() {}
  virtual void showUserDetailWithMemberModel(const std::shared_ptr<ZUGroupMemberModel>& /*member*/) {}
};

// One grid item: the round avatar (a web address, or the name of an app image) over the name.
class MemberItemView : public UIView {
 public:
  MemberItemView(CGRect frame, std::string avatar, std::string name);
  void didInit() override;

  std::string avatarUrl;
  std::string name;
  std::shared_ptr<UIImageView> avatarImageView;
  std::shared_ptr<UILabel> nameLabel;

 private:
  void initContent();
};

class ZUMemberListView : public UIView, public UICollectionViewDataSource, public UICollectionViewDelegate {
 public:
  // The grid for these members (already cut by the caller) on a screen as wide as the main screen.
  static std::shared_ptr<ZUMemberListView> initWithMemberList(std::vector<std::shared_ptr<ZUGroupMemberModel>> members,
                                                             bool isOwner);
  ZUMemberListView(std::vector<std::shared_ptr<ZUGroupMemberModel>> members, bool isOwner);
  void didInit() override;

  static CGSize itemSize(CGFloat screenWidth);
  // The grid's height for `items` items (members, add and delete) on a screen `screenWidth` wide.
  static CGFloat heightForItems(size_t items, CGFloat screenWidth);

  void setDelegate(std::weak_ptr<ZUMemberListViewDelegate> value) { delegate = std::move(value); }

  std::vector<std::shared_ptr<ZUGroupMemberModel>> memberList;
  bool isOwner = false;
  std::shared_ptr<UICollectionView> memberCollectionView;
  std::weak_ptr<ZUMemberListViewDelegate> delegate;

  long numberOfItemsInSection(UICollectionView&, long section) override;
  UICollectionViewCellPtr cellForItemAtIndexPath(UICollectionView& view, const NSIndexPath& indexPath) override;
  void didSelectItemAtIndexPath(UICollectionView&, const NSIndexPath& indexPath) override;

 private:
  void buildMemberCollectionView();
  void collectionViewConfig();
  std::vector<std::shared_ptr<ZUGroupMemberModel>> givenMembers_;
};
