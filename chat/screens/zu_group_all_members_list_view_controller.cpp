/*
 * Shows the members of one group as rows and lets friends be added to it. viewDidLoad makes the
 * membership object from groupId, which must be set by then, and ties its reloadDisplay callback
 * to the table. Each appearance asks that object for the members, and the row callbacks read its
 * memberModels directly. Friends chosen in the picker return through viewControllerDidSelectedItem
 * and go to the same object. Both layouts are built in code, so they must be registered before the
 * screen or a row is made.
 */
#include "chat/screens/zu_group_all_members_list_view_controller.h"

#include "app/uiviewcontroller_navbar.h"
#include "app/zu_hint_tool.h"
#include "app/zu_im_models.h"
#include "chat/screens/zu_group_membership.h"
#include "platform/ui/image.h"
#include "platform/ui/image_view.h"
#include "platform/ui/image_view_web_cache.h"
#include "platform/ui/interface_builder.h"
#include "platform/ui/label.h"
#include "platform/ui/window.h"

namespace {

constexpr CGFloat kAvatarSide = 40;

std::vector<std::shared_ptr<tavi::Object>> buildMemberRow(const std::shared_ptr<UIResponder>&) {
  const CGFloat width = UIScreen::mainScreen().bounds().size.width;
  auto cell = tavi::makeUI<ZUGroupMemberTableViewCell>(UITableViewCellStyle::Default, ZUGroupMemberTableViewCell::kNib);
  cell->setFrame(CGRectMake(0, 0, width, ZUGroupAllMembersListViewController::kRowHeight));
  // Centred in the row: (60 - 40) / 2 leaves 10 points above and below. The corner radius of half
  // the side, with clipping, makes the square a circle.
  auto avatar = std::make_shared<UIImageView>(
      CGRectMake(15, (ZUGroupAllMembersListViewController::kRowHeight - kAvatarSide) / 2, kAvatarSide, kAvatarSide));
  avatar->layer().setCornerRadius(kAvatarSide / 2);
  avatar->setClipsToBounds(true);
  // The name starts at 15 + 40 + 12 = 67. A width of the screen less 82 makes it end 15 points
  // before the right edge, matching the left margin.
  auto name = std::make_shared<UILabel>(CGRectMake(15 + kAvatarSide + 12, 0, width - 82, ZUGroupAllMembersListViewController::kRowHeight));
  name->setFont(UIFont::fontWithName("PingFangSC-Regular", 15));
  name->setTextColor(UIColor(63.0 / 255, 69.0 / 255, 63.0 / 255, 1));
  cell->contentView()->addSubview(avatar);
  cell->contentView()->addSubview(name);
  // The cell's two fields are weak; the content view keeps the subviews alive, so they have to be
  // added to it before this function returns.
  cell->headImageView = avatar;
  cell->nickNameLabel = name;
  return {cell};
}

}  // namespace

void registerZUGroupAllMembersListViewControllerNib() {
  tavi::InterfaceBuilder::registerNib(ZUGroupMemberTableViewCell::kNib, buildMemberRow);
  tavi::InterfaceBuilder::registerNib("ZUGroupAllMembersListViewController", [](const std::shared_ptr<UIResponder>& owner) {
    auto root = std::make_shared<UIView>(UIScreen::mainScreen().bounds());
    auto table = tavi::makeUI<UITableView>(root->bounds(), UITableViewStyle::Grouped);
    table->setAutoresizingMask(UIViewAutoresizingFlexibleWidth | UIViewAutoresizingFlexibleHeight);
    root->addSubview(table);
    // The screen holds its table weakly, and the root view owns it as a subview. An owner of
    // another type gets the root view back with no fields filled in.
    if (auto screen = std::dynamic_pointer_cast<ZUGroupAllMembersListViewController>(owner)) {
      screen->tableView = table;
      screen->setView(root);
    }
    return std::vector<std::shared_ptr<tavi::Object>>{root};
  });
}

void ZUGroupMemberTableViewCell::renderGroupMemberInfo(const ZUGroupMemberModel& member) {
  if (auto label = nickNameLabel.lock()) label->setText(member.uName.value_or(""));
  if (auto avatar = headImageView.lock()) {
    // A member without a picture address still goes through the loader, with an empty address, so
    // the default avatar replaces whatever a reused row showed before.
    tavi::setImageWithURL(avatar, member.uPortraitUrl.value_or(""), UIImage::imageNamed("icon_avatar_default"));
  }
}

void ZUGroupAllMembersListViewController::viewDidLoad() {
  ZUBaseViewController::viewDidLoad();
  setTitle(kTitle);
  membership = std::make_shared<ZUGroupMembership>(groupId);
  // The screen owns the membership object, which keeps the callback below. A strong pointer
  // captured there would form a cycle and neither would be freed; the same weak pointer serves the
  // button's block.
  std::weak_ptr<ZUGroupAllMembersListViewController> weak = sharedAs<ZUGroupAllMembersListViewController>();
  membership->reloadDisplay = [weak] {
    if (auto self = weak.lock(); self && self->tableView.lock()) self->tableView.lock()->reloadData();
  };
  UIViewControllerNavBar::addRightBarButtonItem(*this, nullptr, std::string("添加"), UIViewControllerNavBar::titleFont(13),
                                                UIColor(63.0 / 255, 69.0 / 255, 63.0 / 255, 1),
                                                tavi::bindBlock("showInventViewController", [weak](tavi::Object*) {
                                                  if (auto self = weak.lock()) self->showInventViewController();
                                                }));
  if (auto table = tableView.lock()) {
    auto self = sharedAs<ZUGroupAllMembersListViewController>();
    table->setDataSource(self);
    table->setDelegate(self);
    // The name serves both as interface file and as reuse identifier; cellForRowAtIndexPath has to
    // dequeue with the same one.
    table->registerNib(ZUGroupMemberTableViewCell::kNib, ZUGroupMemberTableViewCell::kNib);
  }
}

void ZUGroupAllMembersListViewController::viewWillAppear(bool animated) {
  ZUBaseViewController::viewWillAppear(animated);
  // Relies on viewDidLoad having made membership. The callback captures nothing, so it can still
  // run after the screen is gone.
  membership->requestMembersInGroup([](bool loaded) {
    if (!loaded) ZUHintTool::tool().showTextHUD(kLoadFailed, 1.5f);
  });
}

long ZUGroupAllMembersListViewController::numberOfRowsInSection(UITableView&, long) {
  // Zero rows until viewDidLoad has made the membership object, which also lets the other row
  // callbacks use it without a null check.
  return membership ? static_cast<long>(membership->memberModels.size()) : 0;
}

UITableViewCellPtr ZUGroupAllMembersListViewController::cellForRowAtIndexPath(UITableView& table,
                                                                              const NSIndexPath& indexPath) {
  auto cell = std::dynamic_pointer_cast<ZUGroupMemberTableViewCell>(
      table.dequeueReusableCellWithIdentifier(ZUGroupMemberTableViewCell::kNib, indexPath));
  if (!cell) return std::make_shared<UITableViewCell>(UITableViewCellStyle::Default, "cell");
  cell->setSelectionStyle(UITableViewCellSelectionStyle::None);
  cell->renderGroupMemberInfo(*membership->memberModels.at(static_cast<size_t>(indexPath.row)));
  return cell;
}

void ZUGroupAllMembersListViewController::didSelectRowAtIndexPath(UITableView&, const NSIndexPath& indexPath) {
  const auto& members = membership->memberModels;
  // Here members refers to the live list, not a copy, so the row is checked against its present
  // size; a row outside it does nothing.
  if (indexPath.row < 0 || static_cast<size_t>(indexPath.row) >= members.size()) return;
  showMemberDetail(members[static_cast<size_t>(indexPath.row)]->uId.value_or(""));
}

void ZUGroupAllMembersListViewController::showMemberDetail(const std::string& userId) {
  pushGroupMemberDynamics(*this, userId);
}

void ZUGroupAllMembersListViewController::showInventViewController() {
  presentGroupMemberPicker(*this, sharedAs<ZUGroupAllMembersListViewController>(), membership->membersAsUsers());
}

void ZUGroupAllMembersListViewController::viewControllerDidSelectedItem(
    ZUBuildNewGroupViewController&, const std::vector<std::shared_ptr<ZUUserModel>>& items) {
  // An empty choice ends here, with no avatar decided and no request sent.
  if (items.empty()) return;
  membership->decideAvatarForAdding(items);
  membership->requestJonGroupWithIds(items);
}
