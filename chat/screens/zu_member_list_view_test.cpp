// The group member grid as a person sees it: how many items stand in how many rows, where the add
// and delete items fall, what each tap reports, and the items' avatars and names.
#include "chat/screens/zu_member_list_view.h"

#include <gtest/gtest.h>

#include "app/app_test_support.h"
#include "app/zu_im_models.h"
#include "platform/foundation/test_output_testing.h"
#include "platform/graphics/graphics_backend.h"
#include "platform/graphics/view_renderer.h"
#include "platform/ui/image.h"
#include "platform/ui/image_view.h"
#include "platform/ui/image_view_web_cache.h"
#include "platform/ui/label.h"
#include "platform/ui/window.h"

namespace zu_member_list_view_test {

// Writes down each delegate call as a word, so one comparison of `seen` checks which calls came,
// how many and in what order.
struct Taps : ZUMemberListViewDelegate {
  void showInventViewController() override { seen.push_back("add"); }
  void showDeleteViewController() override { seen.push_back("delete"); }
  void showUserDetailWithMemberModel(const std::shared_ptr<ZUGroupMemberModel>& member) override {
    seen.push_back("member " + member->uId.value_or("?"));
  }
  std::vector<std::string> seen;
};

// Ids count up from 20001, so the member at index i reports "member " and 20001 + i. The portrait
// is an app image name, which keeps these grids from asking for a download.
std::vector<std::shared_ptr<ZUGroupMemberModel>> members(size_t count) {
  std::vector<std::shared_ptr<ZUGroupMemberModel>> made;
  for (size_t i = 0; i < count; ++i) {
    auto member = std::make_shared<ZUGroupMemberModel>();
    member->groupId = "g1";
    member->uId = std::to_string(20001 + i);
    member->uName = "股友" + std::to_string(i + 1);
    member->uPortraitUrl = "icon_avatar_default";
    made.push_back(member);
  }
  return made;
}

// Relies on the item being the content view's first subview, which holds because the grid empties
// the content view before adding it. Null means no cell at that index, an empty cell, or another
// kind of view.
const MemberItemView* itemAt(ZUMemberListView& grid, long index) {
  auto cell = grid.memberCollectionView->cellForItemAtIndexPath(NSIndexPath::indexPathForItem(index, 0));
  if (!cell || cell->contentView()->subviews().empty()) return nullptr;
  return dynamic_cast<const MemberItemView*>(cell->contentView()->subviews().front().get());
}

// Each test shows grids in the fixture's window, where the main screen is 375 points wide.
class MemberGridTest : public ::testing::Test {
 protected:
  // Both layout passes run before the grid is returned, the grid's first and then the collection
  // view's, so the tests can read frames and cells at once.
  std::shared_ptr<ZUMemberListView> show(size_t count, bool owner) {
    auto grid = ZUMemberListView::initWithMemberList(members(count), owner);
    grid->setDelegate(taps_);
    fixture_.window()->addSubview(grid);
    grid->layoutIfNeeded();
    grid->memberCollectionView->layoutIfNeeded();
    return grid;
  }
  tavi::testing_support::AppFixture fixture_;
  // Owned here because the grid keeps only a weak pointer to its delegate; a recorder made inside
  // show() would be gone before the first tap.
  std::shared_ptr<Taps> taps_ = std::make_shared<Taps>();
};

// (375 − 32 − 30) / 4 = 78.25, and 78.25 × 1.1 = 86.075. The other tests use these two numbers as
// literals.
TEST_F(MemberGridTest, ItemsOfAQuarterOfTheWidthLessMarginsAndGaps) {
  const CGSize item = ZUMemberListView::itemSize(375);
  EXPECT_DOUBLE_EQ(item.width, 78.25);
  EXPECT_DOUBLE_EQ(item.height, 86.075);
}

TEST_F(MemberGridTest, RowsHeightAndWhereTheAddAndDeleteItemsFall) {
  struct Case {
    size_t members;
    bool owner;
    long items;
    int rows;
    // What a tap on each item reports, in order.
    std::vector<std::string> taps;
  };
  // The small cases lie on both sides of a full row: 4 items fill one, a fifth opens a second. An
  // empty group still has its add item. 18 members with an owner and 19 without both come to 20
  // items, the most that five rows take.
  const std::vector<Case> cases{
      {3, false, 4, 1, {"member 20001", "member 20002", "member 20003", "add"}},
      {2, true, 4, 1, {"member 20001", "member 20002", "add", "delete"}},
      {3, true, 5, 2, {"member 20001", "member 20002", "member 20003", "add", "delete"}},
      {0, false, 1, 1, {"add"}},
      {18, true, 20, 5, {}},
      {19, false, 20, 5, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.members << " members, owner " << c.owner);
    // The recorder is shared by all cases, so taps of the case before must go first.
    taps_->seen.clear();
    auto grid = show(c.members, c.owner);
    // The row count is written out in each case, so the rounding up in heightForItems is checked
    // and not merely repeated.
    const CGFloat height = c.rows * (86.075 + 2) + 4;
    EXPECT_NEAR(grid->frame().size.height, height, 1e-9);
    EXPECT_EQ(grid->frame().size.width, 375);
    EXPECT_EQ(grid->memberCollectionView->frame(), grid->bounds());
    EXPECT_EQ(grid->memberCollectionView->numberOfItemsInSection(0), c.items);
    // The items are laid out four to a row; the last one stands on the last row.
    auto last = grid->memberCollectionView->layoutAttributesForItemAtIndexPath(NSIndexPath::indexPathForItem(c.items - 1, 0));
    ASSERT_TRUE(last);
    // The top inset is 2, and each row above adds an item's height and the spacing of 2. With 5
    // items the last is at index 4: y = 2 + 88.075 = 90.075, and its column 4 % 4 = 0 puts x at
    // 16.
    EXPECT_NEAR(last->frame.origin.y, 2 + (c.rows - 1) * (86.075 + 2), 1e-6);
    EXPECT_NEAR(last->frame.origin.x, 16 + ((c.items - 1) % 4) * (78.25 + 10), 1e-6);
    // The add and delete items are pictures without a name.
    const auto* add = itemAt(*grid, c.items - (c.owner ? 2 : 1));
    ASSERT_TRUE(add);
    EXPECT_EQ(add->avatarUrl, "addBtn");
    EXPECT_EQ(add->nameLabel->text(), "");
    ASSERT_TRUE(add->avatarImageView->image());
    EXPECT_EQ(add->avatarImageView->image()->name(), "addBtn");
    if (c.owner) {
      const auto* remove = itemAt(*grid, c.items - 1);
      ASSERT_TRUE(remove);
      EXPECT_EQ(remove->avatarImageView->image()->name(), "delMemberBtn");
    }
    // Taps as many items as the case lists. The two cases of 20 items list none, so for them the
    // comparison below expects an empty record.
    for (long i = 0; i < static_cast<long>(c.taps.size()); ++i) {
      EXPECT_TRUE(grid->memberCollectionView->selectItemByUser(NSIndexPath::indexPathForItem(i, 0)));
    }
    EXPECT_EQ(taps_->seen, c.taps);
    // Takes the grid out of the window, so the next case's grid does not share it with this one.
    grid->removeFromSuperview();
  }
}

// Index 17 is the last member, 20001 + 17 = 20018, followed by add at 18 and delete at 19. The
// height is 5 × 88.075 + 4 = 444.375.
TEST_F(MemberGridTest, AnOwnersFullGridShowsTwentyItemsInFiveRows) {
  // Installed before writePNG, at the end of this test, draws the window into a picture.
  CGGraphicsInstallBackend();
  auto grid = show(18, true);
  EXPECT_NEAR(grid->frame().size.height, 444.375, 1e-9);
  EXPECT_TRUE(grid->memberCollectionView->selectItemByUser(NSIndexPath::indexPathForItem(17, 0)));
  EXPECT_TRUE(grid->memberCollectionView->selectItemByUser(NSIndexPath::indexPathForItem(18, 0)));
  EXPECT_TRUE(grid->memberCollectionView->selectItemByUser(NSIndexPath::indexPathForItem(19, 0)));
  EXPECT_EQ(taps_->seen, (std::vector<std::string>{"member 20018", "add", "delete"}));
  EXPECT_FALSE(grid->memberCollectionView->isScrollEnabled());
  ASSERT_TRUE(UIViewRenderer::writePNG(*fixture_.window(), tavi::testOutputPath("group_member_grid.png"), 2));
}

// Makes items directly, without a grid, at the size they have on a 375 wide screen. The cases
// cover an app image, a web address, a name with no image behind it and an empty name.
TEST_F(MemberGridTest, AnItemShowsItsRoundAvatarOverItsName) {
  struct Case {
    std::string avatar;
    bool picture;       // an app image is shown at once
    std::string asked;  // the address handed to the download, if any
  };
  const std::vector<Case> cases{
      {"icon_avatar_default", true, ""},
      {"http://127.0.0.1:1/avatar/20001.png", true, "http://127.0.0.1:1/avatar/20001.png"},
      {"no_such_picture", false, ""},
      {"", false, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.avatar);
    auto item = tavi::makeUI<MemberItemView>(CGRectMake(0, 0, 78.25, 86.075), c.avatar, "老王");
    fixture_.window()->addSubview(item);
    item->layoutIfNeeded();
    EXPECT_EQ(item->nameLabel->text(), "老王");
    EXPECT_EQ(item->nameLabel->textAlignment(), NSTextAlignment::Center);
    EXPECT_EQ(item->nameLabel->textColor(), UIColor(74.0 / 255, 74.0 / 255, 74.0 / 255, 1));
    EXPECT_EQ(item->nameLabel->font().pointSize(), 12);
    // The height 86.075 leaves 60.075 for the avatar, which is cut to 60, so the radius is 30.
    EXPECT_EQ(item->avatarImageView->layer().cornerRadius(), 30);
    EXPECT_TRUE(item->avatarImageView->clipsToBounds());
    EXPECT_EQ(item->avatarImageView->frame(), CGRectMake((78.25 - 60) / 2, 10, 60, 60));
    // 10 above the avatar, its 60 points and the gap of 2 put the name at 72.
    EXPECT_NEAR(item->nameLabel->frame().origin.y, 72, 1e-9);
    EXPECT_EQ(item->nameLabel->frame().size.width, 78.25);
    EXPECT_EQ(static_cast<bool>(item->avatarImageView->image()), c.picture);
    // Only a web address may reach the download; for app images and missing names the recorded
    // address stays empty.
    EXPECT_EQ(tavi::imageURLOfView(*item->avatarImageView), c.asked);
    if (!c.asked.empty()) {
      EXPECT_EQ(item->avatarImageView->image()->name(), "icon_avatar_default") << "the placeholder first";
    }
    item->removeFromSuperview();
  }
}

// At 320 an item is 64.5 by 70.95, so the avatar gets 70.95 − 26 = 44.95. The name then starts at
// 10 + 44.95 + 2 = 56.95 and its 14 points end at 70.95, exactly the item's height, which is why
// the comparison allows a tiny rounding error.
TEST_F(MemberGridTest, OnANarrowPhoneTheAvatarShrinksSoNoNameRunsIntoTheNextRow) {
  struct Case {
    CGFloat screenWidth;
    CGFloat avatar;
  };
  for (const Case& c : {Case{375, 60}, Case{320, 70.95 - 26}}) {
    SCOPED_TRACE(c.screenWidth);
    const CGSize size = ZUMemberListView::itemSize(c.screenWidth);
    auto item = tavi::makeUI<MemberItemView>(CGRectMake(0, 0, size.width, size.height), "icon_avatar_default", "老王");
    fixture_.window()->addSubview(item);
    item->layoutIfNeeded();
    EXPECT_NEAR(item->avatarImageView->frame().size.width, c.avatar, 1e-9);
    EXPECT_NEAR(item->avatarImageView->layer().cornerRadius(), c.avatar / 2, 1e-9) << "still round";
    EXPECT_NEAR(CGRectGetMidX(item->avatarImageView->frame()), size.width / 2, 1e-9);
    EXPECT_LE(item->nameLabel->frame().origin.y + 14, size.height + 1e-9) << "the name's line ends inside the item";
    item->removeFromSuperview();
  }
  // In the grid, whose new cells have no size yet when their items are made.
  UIScreen::mainScreen().setBounds(CGRectMake(0, 0, 320, 568));
  // Built while the screen is 320 wide, because the grid takes its width from the main screen at
  // that moment.
  auto grid = show(5, true);
  // The main screen is shared, so its size is put back at once. The grid keeps its 320 wide frame,
  // and the item checked below still has the narrow size.
  UIScreen::mainScreen().setBounds(CGRectMake(0, 0, 375, 667));
  const MemberItemView* item = itemAt(*grid, 0);
  ASSERT_TRUE(item);
  EXPECT_NEAR(item->avatarImageView->frame().size.width, 70.95 - 26, 1e-9);
}

}  // namespace zu_member_list_view_test
