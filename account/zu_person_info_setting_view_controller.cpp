/*
 * Builds the page's view tree and its cell in code, fills the rows from ZUProfileManager, and
 * sends sex and region changes to the server. Nickname, phone and signature are copied into
 * members by initKeyString, while avatar, sex and region are read from the manager as a cell is
 * filled; a bare reloadData therefore refreshes the second group but not the first. A sex or
 * region change goes from a sheet or pushed picker to a request, and the manager is written once
 * the server accepts, before the table reloads. Cells are loaded by a name registered in
 * registerZUPersonInfoSettingNibs, so that has to run before the first cell is needed.
 */
#include "account/zu_person_info_setting_view_controller.h"

#include <nlohmann/json.hpp>

#include "account/profile/zu_profile_manager.h"
#include "account/zu_account_hooks.h"
#include "account/zu_account_support.h"
#include "api/zu_https_request_manager.h"
#include "app/uiviewcontroller_navbar.h"
#include "app/zu_hint_tool.h"
#include "app/zu_screen_routes.h"
#include "app/zu_sign_in_alerts.h"
#include "app/zu_view_controller_factory.h"
#include "platform/foundation/text.h"
#include "friends/friends_routes.h"
#include "platform/foundation/json.h"
#include "platform/foundation/notification_center.h"
#include "platform/graphics/image.h"
#include "platform/ui/alert.h"
#include "platform/ui/button.h"
#include "platform/ui/image.h"
#include "platform/ui/image_view.h"
#include "platform/ui/interface_builder.h"
#include "platform/ui/label.h"
#include "platform/ui/navigation_controller.h"
#include "platform/ui/window.h"

namespace {

namespace zu_person_info_setting_view_controller {
const UIColor kBackground(244.0 / 255, 244.0 / 255, 244.0 / 255, 1);
}  // namespace zu_person_info_setting_view_controller
// Stands for a missing sex or region. The signature row has its own text for a missing value, 未填写.
constexpr char kNotChosen[] = "未选择";

}  // namespace

void registerZUPersonInfoSettingNibs() {
  tavi::InterfaceBuilder::registerNib("ZUPersonInfoSettingViewController", [](const std::shared_ptr<UIResponder>& owner) {
    const CGRect screen = UIScreen::mainScreen().bounds();
    auto root = tavi::makeUI<UIView>(screen);
    auto table = tavi::makeUI<UITableView>(screen, UITableViewStyle::Grouped);
    root->addSubview(table);
    if (auto screenOwner = std::dynamic_pointer_cast<ZUPersonInfoSettingViewController>(owner)) {
      // The screen's outlet is a weak pointer, so the table lives through root, which the screen
      // receives in setView below.
      screenOwner->tableView = table;
      table->setDataSource(std::shared_ptr<UITableViewDataSource>(screenOwner));
      table->setDelegate(std::shared_ptr<UITableViewDelegate>(screenOwner));
      screenOwner->setView(root);
    }
    return std::vector<std::shared_ptr<tavi::Object>>{root};
  });
  tavi::InterfaceBuilder::registerNib("ZUPersonInfoSettingTableViewCell", [](const std::shared_ptr<UIResponder>&) {
    const CGFloat w = UIScreen::mainScreen().bounds().size.width;
    // The identifier "cell" must match the one cellForRowAtIndexPath dequeues. With another name
    // no loaded cell would be found for reuse.
    auto cell = tavi::makeUI<ZUPersonInfoSettingTableViewCell>(UITableViewCellStyle::Default, "cell");
    cell->setFrame(CGRectMake(0, 0, w, 44));
    auto content = cell->contentView();
    auto title = tavi::makeUI<UILabel>(CGRectMake(15, 0, 100, 44));
    title->setFont(UIFont::systemFontOfSize(16));
    // The value views share one area that ends about 40 points from the right edge, leaving room
    // for the disclosure arrow. With w = 375 the label spans 110 to 335, the avatar button 295 to
    // 335 and the QR icon 313 to 333, so a row has to hide what it does not use.
    auto info = tavi::makeUI<UILabel>(CGRectMake(110, 0, w - 150, 44));
    info->setFont(UIFont::systemFontOfSize(15));
    info->setTextAlignment(NSTextAlignment::Right);
    auto header = tavi::makeUI<UIButton>(CGRectMake(w - 80, 10, 40, 40));
    header->setBackgroundColor(UIColor(0.85, 0.85, 0.85, 1));
    auto code = tavi::makeUI<UIImageView>(CGRectMake(w - 62, 12, 20, 20));
    code->setImage(UIImage::imageNamed("icon_qrcode"));
    for (const auto& view : std::vector<std::shared_ptr<UIView>>{title, info, header, code}) content->addSubview(view);
    cell->titleLable = title;
    cell->informationLable = info;
    cell->headerButton = header;
    cell->QRCodeImage = code;
    return std::vector<std::shared_ptr<tavi::Object>>{cell};
  });
}

// Sets the looks that do not depend on the row. It reads the outlets the builder assigned, so it
// must run after them; an outlet that is not set skips its step without an error.
void ZUPersonInfoSettingTableViewCell::awakeFromNib() {
  UITableViewCell::awakeFromNib();
  if (auto header = headerButton.lock()) {
    // 20 is half of the button's 40 points, which makes the avatar a circle; clipping then cuts
    // the picture to it.
    header->layer().setCornerRadius(20);
    header->setClipsToBounds(true);
    header->setHidden(true);
  }
  if (auto code = QRCodeImage.lock()) code->setHidden(true);
  if (auto title = titleLable.lock()) title->setTextColor(UIColor::blackColor());
  if (auto info = informationLable.lock()) info->setTextColor(UIColor(117.0 / 255, 117.0 / 255, 117.0 / 255, 1));
}

// Only the number 1 reads as male. Another non-empty value, such as "0" or "2", reads as female.
std::string ZUPersonInfoSettingViewController::sexText(const std::optional<std::string>& sex) {
  // An absent value shows as not chosen, as the empty text does.
  if (!sex || sex->empty()) return kNotChosen;
  return tavi::integerValue(nlohmann::ordered_json(*sex)) == 1 ? "男" : "女";
}

std::string ZUPersonInfoSettingViewController::regionText(const std::optional<std::string>& province,
                                                          const std::optional<std::string>& city) {
  const std::string p = province.value_or("");
  const std::string c = city.value_or("");
  if (p.empty() && c.empty()) return kNotChosen;
  // A country chosen without a province is stored as the city, so province "" and city "日本" give "
  // 日本", with the leading space kept.
  return p + " " + c;
}

void ZUPersonInfoSettingViewController::initViews() {
  setTitle("个人信息");
  UIViewControllerNavBar::addLeftBarButtonItem(
      *this, UIImage::imageNamed("icon_nav_Back-2"),
      tavi::bindAction(sharedAs<ZUBaseViewController>(), &ZUBaseViewController::actionBack));
}

void ZUPersonInfoSettingViewController::viewDidLoad() {
  ZUAvatarChangingViewController::viewDidLoad();
  initInterfaceView();
  // An editor left before its answer stores the value when the answer comes, maybe while this page
  // shows by then: it shows the value at once.
  std::weak_ptr<ZUPersonInfoSettingViewController> weak = sharedAs<ZUPersonInfoSettingViewController>();
  // The observer is registered under the raw this pointer, which the destructor uses to remove it,
  // and the block holds the page weakly so that the registration does not keep it alive. It calls
  // initKeyString instead of just reloading, because the nickname, phone and signature rows show
  // copies.
  tavi::NotificationCenter::defaultCenter().addObserver(this, zu_account::kProfileKeptWithoutScreenNotification, nullptr,
                                                        [weak](const tavi::Notification&) {
                                                          if (auto self = weak.lock()) self->initKeyString();
                                                        });
}

ZUPersonInfoSettingViewController::~ZUPersonInfoSettingViewController() {
  tavi::NotificationCenter::defaultCenter().removeObserver(this);
}

void ZUPersonInfoSettingViewController::initInterfaceView() {
  view()->setBackgroundColor(zu_person_info_setting_view_controller::kBackground);
  if (auto table = tableView.lock()) {
    table->setBackgroundColor(zu_person_info_setting_view_controller::kBackground);
    // The rows and the gap between the sections add up to 60 + 4 * 44 + 10 + 2 * 44 = 334 points.
    // Adding rows means looking at this again, since what falls below the screen could not be
    // scrolled to.
    table->setScrollEnabled(false);
    auto footer = tavi::makeUI<UIView>();
    footer->setBackgroundColor(UIColor::clearColor());
    table->setTableFooterView(footer);
  }
}

// Runs on the first showing and again when a pushed editor is popped, which is how a nickname or
// signature saved there reaches its row.
void ZUPersonInfoSettingViewController::viewWillAppear(bool animated) {
  ZUAvatarChangingViewController::viewWillAppear(animated);
  initKeyString();
}

// Refreshes the copies and then the table, in that order, because the cells read the members while
// they are filled.
void ZUPersonInfoSettingViewController::initKeyString() {
  auto& profileManager = ZUProfileManager::manager();
  nickName = profileManager.nickName().value_or("");
  phoneNumber = profileManager.mobile_no().value_or("");
  // Stays optional, unlike the two above: an absent signature shows 未填写, while one saved as empty
  // shows an empty row.
  profile = profileManager.profile();
  if (auto table = tableView.lock()) table->reloadData();
}

// Fills a row in three steps: reset what a former row may have left, set the texts and pictures
// for this row, then lay the views out for its height. A new kind of row content needs a matching
// reset at the top, or it shows up in other rows after reuse.
UITableViewCellPtr ZUPersonInfoSettingViewController::cellForRowAtIndexPath(UITableView& table,
                                                                            const NSIndexPath& indexPath) {
  auto cell = std::dynamic_pointer_cast<ZUPersonInfoSettingTableViewCell>(table.dequeueReusableCellWithIdentifier("cell"));
  if (!cell) cell = tavi::InterfaceBuilder::loadObject<ZUPersonInfoSettingTableViewCell>("ZUPersonInfoSettingTableViewCell");
  auto title = cell->titleLable.lock();
  auto info = cell->informationLable.lock();
  auto header = cell->headerButton.lock();
  auto code = cell->QRCodeImage.lock();
  // A reused cell starts from its loaded state.
  header->setHidden(true);
  code->setHidden(true);
  info->setHidden(false);
  info->setText("");
  auto& stored = ZUProfileManager::manager();
  if (indexPath.section == 0) {
    switch (indexPath.row) {
      case 0:
        title->setText("头像");
        header->setHidden(false);
        info->setHidden(true);
        ZUAccountHooks::loadButtonImage(stored.userAvatar().value_or(""), header);
        // A reused cell may carry the target already: one target, one source choice per tap.
        header->removeTarget(this, &ZUPersonInfoSettingViewController::headerImageClick, UIControlEventTouchUpInside);
        header->addTarget(sharedAs<ZUPersonInfoSettingViewController>(), &ZUPersonInfoSettingViewController::headerImageClick,
                          UIControlEventTouchUpInside);
        break;
      case 1:
        title->setText("昵称");
        info->setText(nickName);
        break;
      case 2:
        title->setText("手机号码");
        // Shows the number with its middle hidden: 13800138000 reads 138****8000. The member
        // itself keeps the full number.
        info->setText(ZUMaskedMobile(phoneNumber));
        break;
      case 3:
        title->setText("二维码");
        code->setHidden(false);
        break;
      default:
        title->setText("个性签名");
        // The signature may hold line breaks, which oneLine turns into one line for this row:
        // "价值", a break and "只买龙头" read "价值 只买龙头".
        info->setText(profile ? tavi::oneLine(*profile) : "未填写");
        break;
    }
  } else if (indexPath.row == 0) {
    title->setText("性别");
    info->setText(sexText(stored.sex()));
  } else {
    title->setText("地区");
    info->setText(regionText(stored.province_name(), stored.city_name()));
  }
  // The labels and pictures stay centred in the taller avatar row.
  const CGFloat height = *heightForRowAtIndexPath(table, indexPath);
  // Labels are stretched to the full row height. This is done for 44-point rows too, since a
  // reused cell may come from the 60-point avatar row.
  for (const auto& view : std::vector<std::shared_ptr<UIView>>{title, info}) {
    CGRect frame = view->frame();
    frame.size.height = height;
    view->setFrame(frame);
  }
  // Pictures keep their size and move instead: the avatar gets y = (60 - 40) / 2 = 10, the QR icon
  // y = (44 - 20) / 2 = 12.
  for (const auto& view : std::vector<std::shared_ptr<UIView>>{header, code}) {
    CGRect frame = view->frame();
    frame.origin.y = (height - frame.size.height) / 2;
    view->setFrame(frame);
  }
  cell->setAccessoryType(UITableViewCellAccessoryType::DisclosureIndicator);
  cell->setSelectionStyle(UITableViewCellSelectionStyle::None);
  return cell;
}

// The section is checked as well as the row, because row 0 of section 1 is the sex row and keeps
// 44 points. A value is returned for every index path, which lets cellForRowAtIndexPath
// dereference the result directly.
std::optional<CGFloat> ZUPersonInfoSettingViewController::heightForRowAtIndexPath(UITableView&,
                                                                                  const NSIndexPath& indexPath) {
  return indexPath.section == 0 && indexPath.row == 0 ? 60 : 44;
}

std::optional<CGFloat> ZUPersonInfoSettingViewController::heightForHeaderInSection(UITableView&, long section) {
  return section == 0 ? 0 : 10;
}

// Does nothing when the screen could not be made or the page is not in a navigation controller, so
// callers pass a factory's result straight in.
void ZUPersonInfoSettingViewController::push(const std::shared_ptr<UIViewController>& screen) {
  if (auto navigation = navigationController(); navigation && screen) navigation->pushViewController(screen, true);
}

// Tapping the avatar row opens the avatar screen, whereas tapping the avatar button inside that
// row reaches headerImageClick and changes the picture from this page.
void ZUPersonInfoSettingViewController::didSelectRowAtIndexPath(UITableView&, const NSIndexPath& indexPath) {
  using Factory = ZUViewControllerFactory;
  if (indexPath.section == 0) {
    // Indexed by row, so the order must follow the rows in cellForRowAtIndexPath, and the bound 5
    // below must follow the length of this list.
    static const char* const kScreens[] = {"ZUDisplayHeadViewController", "ZUNicknameViewController",
                                           "ZUPhoneNumViewController", "ZUQRCodeInfoViewController",
                                           "ZUPersonalizedSignatureViewController"};
    if (indexPath.row >= 0 && indexPath.row < 5) push(Factory::viewControllerWithClass(kScreens[indexPath.row]));
    return;
  }
  if (indexPath.row == 0) {
    creatAlertController();
    return;
  }
  std::weak_ptr<ZUPersonInfoSettingViewController> weak = sharedAs<ZUPersonInfoSettingViewController>();
  // The picker is created by class name and reached through ZURegionChoosing alone. Its two blocks
  // are set before it is pushed and hold this page weakly, so a choice made after the page is gone
  // does nothing.
  push(ZUScreenWithClass<ZURegionChoosing>(kZURegionClass, [weak](ZURegionChoosing& choosing) {
    choosing.setChoiceOnlyCountryBlock([weak](const std::string& country) {
      if (auto self = weak.lock()) self->selectOnlyCountry(country);
    });
    choosing.setChoiseLocationInfoBlock([weak](const nlohmann::ordered_json& location) {
      if (auto self = weak.lock()) self->selectLocationInformation(location);
    });
  }));
}

// Offers the two values as "1" and "0", the form sexText reads back. The choice is sent as the
// field "sex", and an accepted change comes back through fieldUpdated.
void ZUPersonInfoSettingViewController::creatAlertController() {
  std::weak_ptr<ZUPersonInfoSettingViewController> weak = sharedAs<ZUPersonInfoSettingViewController>();
  auto sheet = UIAlertController::alertControllerWithTitle(std::nullopt, std::nullopt, UIAlertControllerStyle::ActionSheet);
  sheet->addAction(UIAlertAction::actionWithTitle("取消", UIAlertActionStyle::Cancel));
  for (const auto& [title, value] : {std::pair<const char*, const char*>{"男", "1"}, {"女", "0"}}) {
    // The closure runs after the loop has ended, so it takes its own string; a lambda cannot
    // capture a structured binding before C++20.
    const std::string sex = value;
    sheet->addAction(UIAlertAction::actionWithTitle(title, UIAlertActionStyle::Default, [weak, sex](UIAlertAction&) {
      if (auto self = weak.lock()) {
        self->loadAnimation();
        self->requestUpdateUserInfo("sex", sex, "");
      }
    }));
  }
  presentViewController(sheet, true);
  ZUSignInAlerts::closeAtSignOut(sheet);
}

// Called with the field that was changed. The sex is stored before the reload because its row
// reads the manager; region changes do not pass here, as requestUpdateRegionInfo handles its own
// answer.
void ZUPersonInfoSettingViewController::fieldUpdated(const std::string& field, const std::string& value) {
  if (field == "sex") {
    ZUProfileManager::manager().setSex(value);
    completeHints("更改成功");
  }
  if (auto table = tableView.lock()) table->reloadData();
}

// Besides the hint, the cached user entry is refreshed so that it carries the new portrait, and
// the reload makes the avatar row load its picture again.
void ZUPersonInfoSettingViewController::avatarUpdated() {
  completeHints("上传成功");
  refreshUserInfoCache();
  if (auto table = tableView.lock()) table->reloadData();
}

void ZUPersonInfoSettingViewController::avatarUpdateFailed(const std::string& text) { completeHints(text); }

// Returns a function instead of the bytes, so that a costly PNG encoding can run later and away
// from the main thread. The closures own copies of what they need and do not refer to edited,
// which may be gone by then.
std::function<std::string()> ZUPersonInfoSettingViewController::pictureData(const UIImage& edited) const {
  // The edited image as the picker gives it, at its own size.
  if (!edited.encodedData().empty()) return [bytes = edited.encodedData()] { return bytes; };
  // Reached when the image has no encoded bytes: the bitmap is written as PNG at its own scale.
  // Missing pixels or a failed encoding give an empty string.
  return [pixels = edited.bitmap(), scale = edited.scale()] {
    return pixels ? CGImage::fromBitmap(*pixels, scale).pngData().value_or("") : std::string();
  };
}

// A country has no province here, so it travels in the city argument: "日本" is sent as province ""
// and city "日本".
void ZUPersonInfoSettingViewController::selectOnlyCountry(const std::string& country) {
  loadAnimation();
  // An empty name sends nothing; the overlay goes by itself.
  if (!country.empty()) requestUpdateRegionInfo("", country);
}

// Needs both names: a location with province "浙江" and an empty or absent city sends nothing. The
// country in the location is not read.
void ZUPersonInfoSettingViewController::selectLocationInformation(const nlohmann::ordered_json& location) {
  const std::string province = tavi::stringValue(location, "province");
  const std::string city = tavi::stringValue(location, "city");
  loadAnimation();
  if (!province.empty() && !city.empty()) requestUpdateRegionInfo(province, city);
}

// Sends the pair and keeps it in the callback, so the values stored on success are the ones that
// were sent, whatever the page shows by then.
void ZUPersonInfoSettingViewController::requestUpdateRegionInfo(const std::string& province, const std::string& city) {
  std::weak_ptr<ZUPersonInfoSettingViewController> weak = sharedAs<ZUPersonInfoSettingViewController>();
  ZUHttpsRequestManager::manager().requestUpdateRegionWithToken(
      ZUProfileManager::manager().accessToken().value_or(""), province, city,
      [weak, province, city](const ZUResult& result, const std::optional<ZUError>& error) {
        auto self = weak.lock();
        if (!self) return;
        // Comes before the outcome is examined, so success, refusal and the silent return below
        // all take the overlay away.
        self->hideWaiting();
        if (result && ZUErrorNo(*result) == 0) {
          auto& profile = ZUProfileManager::manager();
          // The province is written even when empty. Otherwise choosing "日本" after "浙江 杭州" would
          // leave the row at "浙江 日本".
          profile.setProvince_name(province);
          profile.setCity_name(city);
          if (auto table = self->tableView.lock()) table->reloadData();
          return;
        }
        if (!result && !ZUFailureUntold(error)) return;  // the request layer's toast says why
        // Two cases are left: an answer with a non-zero error number shows the server's own
        // error_info, and a failure without an answer that nobody has reported yet gets a text
        // made from the error.
        self->completeHints(result ? tavi::stringValue(*result, "error_info")
                                   : zu_account::refusalText(error, zu_account::kProfileNotChangedText));
      });
}

void ZUPersonInfoSettingViewController::headerImageClick() { creatActionSheet("拍照", albumTitle()); }

void ZUPersonInfoSettingViewController::loadAnimation() { showWaiting(""); }

void ZUPersonInfoSettingViewController::completeHints(const std::string& text) {
  ZUHintTool::tool().showTextHUD(text, 1.0f, view());
}
