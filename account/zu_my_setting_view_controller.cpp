/*
 * Shows the user's own page as a table: a profile row, a section of personal entries and a section
 * of settings. Each appearance of the screen, and a notification about a profile kept without its
 * screen, go through updatePersonInfo, which copies the profile into members and reloads the
 * table; the cells then read those copies. Cells are built in code for each request and not
 * reused. Taps on rows or the avatar mostly end in push, while the QR button lays a card over the
 * window. The row arrays are filled in initViews and matched by position in
 * didSelectRowAtIndexPath.
 */
#include "account/zu_my_setting_view_controller.h"

#include <cstdlib>

#include "account/profile/zu_profile_manager.h"
#include "account/zu_account_hooks.h"
#include "account/zu_account_support.h"
#include "account/zu_qr_code_view.h"
#include "app/uiviewcontroller_navbar.h"
#include "app/zu_screen_routes.h"
#include "app/zu_view_controller_factory.h"
#include "platform/foundation/text.h"
#include "discover/discover_routes.h"
#include "friends/friends_routes.h"
#include "platform/foundation/notification_center.h"
#include "platform/ui/button.h"
#include "platform/ui/image_view.h"
#include "platform/ui/interface_builder.h"
#include "platform/ui/label.h"
#include "platform/ui/navigation_controller.h"
#include "platform/ui/window.h"

namespace {
namespace zu_my_setting_view_controller {
const UIColor kBackground(244.0 / 255, 244.0 / 255, 244.0 / 255, 1);
}  // namespace zu_my_setting_view_controller
}  // namespace

// ---------------------------------------------------------------------------------------------
// Cells

std::shared_ptr<ZUMySettingTableViewCell> ZUMySettingTableViewCell::create(int index) {
  // Index 0 builds the profile layout and any other index the icon and text layout. The weak
  // members of the layout not built stay empty, which is why the methods of the cell lock before
  // use.
  const CGFloat w = UIScreen::mainScreen().bounds().size.width;
  auto cell = tavi::makeUI<ZUMySettingTableViewCell>(UITableViewCellStyle::Default,
                                                     index == 0 ? "header" : "row");
  if (index == 0) {
    cell->setFrame(CGRectMake(0, 0, w, 99));
    auto head = tavi::makeUI<UIButton>(CGRectMake(15, 20, 58, 58));
    head->setBackgroundColor(UIColor(0.85, 0.85, 0.85, 1));
    // Starts at 88 and ends at w - 72, two points short of the QR button at w - 70, so a long name
    // cannot run under it.
    auto name = tavi::makeUI<UILabel>(CGRectMake(88, 26, w - 160, 24));
    name->setFont(UIFont::systemFontOfSize(17));
    auto sign = tavi::makeUI<UILabel>(CGRectMake(88, 54, w - 160, 20));
    sign->setFont(UIFont::systemFontOfSize(13));
    auto qr = tavi::makeUI<UIButton>(CGRectMake(w - 70, 35, 30, 30));
    qr->setImage(UIImage::imageNamed("icon_setting_QRCode"), UIControlStateNormal);
    for (const auto& view : std::vector<std::shared_ptr<UIView>>{head, name, sign, qr}) cell->contentView()->addSubview(view);
    cell->headImage = head;
    cell->nickName = name;
    cell->profileSign = sign;
    cell->QRCodeButton = qr;
    qr->addTarget(cell, &ZUMySettingTableViewCell::QRCodeClick, UIControlEventTouchUpInside);
  } else {
    // The frame is set before the subviews go in, because their autoresizing works from the size
    // the cell has at that moment.
    cell->setFrame(CGRectMake(0, 0, w, 62));
    auto icon = tavi::makeUI<UIImageView>(CGRectMake(15, 20, 22, 22));
    // The settings rows are 45 high, not 62. The 17 points lost come off both margins equally,
    // from 20 to 11.5 each, and the icon stays 22 high and centred.
    icon->setAutoresizingMask(UIViewAutoresizingFlexibleTopMargin | UIViewAutoresizingFlexibleBottomMargin);
    auto text = tavi::makeUI<UILabel>(CGRectMake(50, 0, w - 100, 62));
    text->setFont(UIFont::systemFontOfSize(15));
    text->setAutoresizingMask(UIViewAutoresizingFlexibleHeight);
    cell->contentView()->addSubview(icon);
    cell->contentView()->addSubview(text);
    cell->iconImage = icon;
    cell->title = text;
  }
  // Called by hand because the cell is built in code, and last because it styles whatever the weak
  // members point to by then.
  cell->awakeFromNib();
  return cell;
}

void ZUMySettingTableViewCell::awakeFromNib() {
  if (auto head = headImage.lock()) {
    // Half of the avatar's side of 58, so the square button is clipped to a circle.
    head->layer().setCornerRadius(29);
    head->layer().setMasksToBounds(true);
  }
  if (auto label = nickName.lock()) label->setTextColor(UIColor(50.0 / 255, 53.0 / 255, 55.0 / 255, 1));
  if (auto label = profileSign.lock()) label->setTextColor(UIColor(117.0 / 255, 117.0 / 255, 117.0 / 255, 1));
  if (auto label = title.lock()) label->setTextColor(UIColor(74.0 / 255, 74.0 / 255, 74.0 / 255, 1));
}

// Does nothing on a profile cell, where both pointers are empty.
void ZUMySettingTableViewCell::renderIcon(const std::string& icon, const std::string& text) {
  if (auto image = iconImage.lock()) image->setImage(UIImage::imageNamed(icon));
  if (auto label = title.lock()) label->setText(text);
}

void ZUMySettingTableViewCell::QRCodeClick() {
  if (tapQRCodeBlock) tapQRCodeBlock();
}

// ---------------------------------------------------------------------------------------------
// The screen

void registerZUMySettingViewControllerNib() {
  tavi::InterfaceBuilder::registerNib("ZUMySettingViewController", [](const std::shared_ptr<UIResponder>& owner) {
    const CGRect screen = UIScreen::mainScreen().bounds();
    auto root = tavi::makeUI<UIView>(screen);
    auto table = tavi::makeUI<UITableView>(screen, UITableViewStyle::Plain);
    root->addSubview(table);
    // One object serves as data source, delegate and owner. An owner of another class gets the
    // root with an unconnected table.
    if (auto screenOwner = std::dynamic_pointer_cast<ZUMySettingViewController>(owner)) {
      screenOwner->tableView = table;
      table->setDataSource(std::shared_ptr<UITableViewDataSource>(screenOwner));
      table->setDelegate(std::shared_ptr<UITableViewDelegate>(screenOwner));
      screenOwner->setView(root);
    }
    return std::vector<std::shared_ptr<tavi::Object>>{root};
  });
}

void ZUMySettingViewController::initDatas() {
  // The position is the meaning: didSelectRowAtIndexPath switches on the row number, so a
  // reordered or inserted entry needs the same change there.
  datas = {{"icon_setting_PositionDynamics", "持仓动态"},
           {"icon_setting_Inquire", "我的打听"},
           {"icon_setting_wallet", "我的钱包"},
           {"icon_setting_macthPwd", "Match口令"}};
  otherArr = {{"icon_setting_image", "设置"}, {"icon_setting_more_image", "更多"}};
}

void ZUMySettingViewController::initViews() {
  UIViewControllerNavBar::setCustomTitle(*this, "我的");
  if (auto table = tableView.lock()) {
    // With scrolling off, all the content has to fit the screen. Rows and gaps add up to 99 + 10 +
    // 4 × 62 + 10 + 2 × 45 = 457 points, and an added row raises that.
    table->setScrollEnabled(false);
    table->setBackgroundColor(zu_my_setting_view_controller::kBackground);
    auto footer = tavi::makeUI<UIView>(CGRectZero);
    footer->setBackgroundColor(zu_my_setting_view_controller::kBackground);
    table->setTableFooterView(footer);
  }
  initDatas();
  // An update answered after its screen was left reaches the profile while this tab may already show.
  std::weak_ptr<ZUMySettingViewController> weak = sharedAs<ZUMySettingViewController>();
  tavi::NotificationCenter::defaultCenter().addObserver(this, zu_account::kProfileKeptWithoutScreenNotification, nullptr,
                                                        [weak](const tavi::Notification&) {
                                                          if (auto self = weak.lock()) self->updatePersonInfo();
                                                        });
}

// Removes by the same this that was given as the observer in initViews.
ZUMySettingViewController::~ZUMySettingViewController() { tavi::NotificationCenter::defaultCenter().removeObserver(this); }

void ZUMySettingViewController::viewWillAppear(bool animated) {
  ZUBaseViewController::viewWillAppear(animated);
  // Runs on each appearance, since the screens pushed from here can change the avatar, the
  // nickname or the signature.
  updatePersonInfo();
}

// Missing values become empty strings. The reload comes last because the cells read the members
// and not the profile.
void ZUMySettingViewController::updatePersonInfo() {
  auto& profile = ZUProfileManager::manager();
  personaHeaderPicture = profile.userAvatar().value_or("");
  personalNickname = profile.nickName().value_or("");
  personalProfileSign = profile.profile().value_or("");
  if (auto table = tableView.lock()) table->reloadData();
}

long ZUMySettingViewController::numberOfRowsInSection(UITableView&, long section) {
  if (section == 0) return 1;
  return section == 1 ? static_cast<long>(datas.size()) : static_cast<long>(otherArr.size());
}

std::optional<CGFloat> ZUMySettingViewController::heightForRowAtIndexPath(UITableView&, const NSIndexPath& indexPath) {
  // The profile row's 99 must match the frame in the cell's create. The 45 of the last section
  // differs from the built 62 and relies on the autoresizing masks there.
  return indexPath.section == 0 ? 99 : indexPath.section == 1 ? 62 : 45;
}

std::optional<CGFloat> ZUMySettingViewController::heightForHeaderInSection(UITableView&, long section) {
  return section == 0 ? 0 : 10;
}

// Made at the first tap and kept by the member, so later taps get the same card back. The
// half-transparent black lets the page show through dimmed.
std::shared_ptr<ZUQRCodeView> ZUMySettingViewController::QRCodeView() {
  if (!qrCodeView_) {
    qrCodeView_ = ZUQRCodeView::create();
    qrCodeView_->setFrame(UIScreen::mainScreen().bounds());
    qrCodeView_->setBackgroundColor(UIColor(0, 0, 0, 0.5));
  }
  return qrCodeView_;
}

UITableViewCellPtr ZUMySettingViewController::cellForRowAtIndexPath(UITableView&, const NSIndexPath& indexPath) {
  std::shared_ptr<ZUMySettingTableViewCell> cell;
  if (indexPath.section == 0) {
    cell = ZUMySettingTableViewCell::create(0);
    // Without an avatar address the button keeps the grey background it was created with.
    if (!personaHeaderPicture.empty()) ZUAccountHooks::loadButtonImage(personaHeaderPicture, cell->headImage.lock());
    if (auto label = cell->nickName.lock()) label->setText(personalNickname);
    // The signature may hold line breaks, and the label has room for a single line.
    if (auto label = cell->profileSign.lock()) label->setText(tavi::oneLine(personalProfileSign));
    // The screen holds the table and the table its cells, so a strong reference in the cell's
    // blocks would close a cycle and the screen would never be freed.
    std::weak_ptr<ZUMySettingViewController> weak = sharedAs<ZUMySettingViewController>();
    cell->tapQRCodeBlock = [weak] {
      auto self = weak.lock();
      if (!self) return;
      auto card = self->QRCodeView();
      card->loadInfo();  // the card is kept; the avatar or nickname may have changed since it was made
      // Added to the window and not to the view, so the card also covers the bars around the page.
      // If the view has left its window, nothing is shown.
      if (auto window = self->view()->window()) window->addSubview(card);
    };
    // The avatar is a button and takes the touch from the row under it: it opens what the row opens.
    if (auto head = cell->headImage.lock()) {
      head->addTarget(tavi::bindBlock("personInfo",
                                      [weak](tavi::Object*) {
                                        if (auto self = weak.lock())
                                          self->push(ZUViewControllerFactory::viewControllerWithClass(
                                              "ZUPersonInfoSettingViewController"));
                                      }),
                      UIControlEventTouchUpInside);
    }
  } else {
    cell = ZUMySettingTableViewCell::create(1);
    // The row counts come from these same arrays, so at() stays in range as long as the table asks
    // for no more rows than it was told.
    const Row& row = indexPath.section == 1 ? datas.at(indexPath.row) : otherArr.at(indexPath.row);
    cell->renderIcon(row.icon, row.title);
  }
  cell->setAccessoryType(UITableViewCellAccessoryType::DisclosureIndicator);
  cell->setSelectionStyle(UITableViewCellSelectionStyle::None);
  return cell;
}

// A null screen is ignored, so callers can pass on a factory result unchecked.
void ZUMySettingViewController::push(const std::shared_ptr<UIViewController>& screen) {
  if (!screen) return;
  // Set before the push, since the tab bar's hiding is decided as the screen goes in.
  screen->setHidesBottomBarWhenPushed(true);
  if (auto navigation = navigationController()) navigation->pushViewController(screen, true);
}

void ZUMySettingViewController::didSelectRowAtIndexPath(UITableView&, const NSIndexPath& indexPath) {
  using Factory = ZUViewControllerFactory;
  if (indexPath.section == 0) return push(Factory::viewControllerWithClass("ZUPersonInfoSettingViewController"));
  if (indexPath.section == 2) {
    if (indexPath.row == 0) return push(Factory::viewControllerWithClass("ZUSettingViewController"));
    // Reached for any row but the first of this section. The factory opens the screen itself, so
    // push is not used.
    Factory::factory().showMoreViewController();
    return;
  }
  switch (indexPath.row) {
    case 0: {
      // A missing id counts as "0", and strtoll also gives 0 for text that does not start with a
      // number.
      const long long userId = std::strtoll(ZUProfileManager::manager().userId().value_or("0").c_str(), nullptr, 10);
      return push(ZUScreenWithClass<ZUUserPageScreen>(kZUMyTradeDynamicClass, [&](ZUUserPageScreen& page) {
        page.setUserId(userId);
        page.setFrom(0);
      }));
    }
    case 1:
      return push(ZUScreenWithClass<ZUInquireListScreen>(kZUInquireListClass, [](ZUInquireListScreen& list) {
        list.setType(1);
      }));
    case 2:
      return push(Factory::viewControllerWithClass("ZUMyWalletViewController"));
    // Takes the fourth entry of datas, and would also take any entry added after it without a case
    // of its own.
    default:
      return push(Factory::viewControllerWithClass("ZUMyMatchWordE3ViewController"));
  }
}
