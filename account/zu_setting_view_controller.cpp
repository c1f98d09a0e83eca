/*
 * Builds the settings and "more" screens in code, registers them as nibs, and carries out what
 * their rows and buttons do. Registration has to run before a screen asks for its nib; the builder
 * then creates the views, gives the owner weak references and wires the taps. Privacy queries go
 * out whenever the settings appear, and their answers land in ZUPrivacyCache, not in the screen.
 * Clearing passes through one confirmation alert to the functions in ZUAccountHooks. Sign-out asks
 * the server first and then ends the session locally whatever the answer.
 */
#include "account/zu_setting_view_controller.h"

#include <nlohmann/json.hpp>

#include "account/profile/zu_profile_manager.h"
#include "account/zu_account_hooks.h"
#include "account/zu_account_support.h"
#include "account/zu_modify_password_view_controller.h"
#include "account/zu_privacy_setting_controller.h"
#include "api/zu_https_request_manager.h"
#include "app/uiviewcontroller_navbar.h"
#include "app/zu_base_web_view_controller.h"
#include "app/zu_hint_tool.h"
#include "app/zu_view_controller_factory.h"
#include "chat/kit/zcim.h"
#include "platform/foundation/bundle.h"
#include "platform/foundation/json.h"
#include "platform/foundation/log.h"
#include "platform/foundation/notification_center.h"
#include "platform/foundation/user_defaults.h"
#include "platform/ui/alert.h"
#include "platform/ui/button.h"
#include "platform/ui/interface_builder.h"
#include "platform/ui/label.h"
#include "platform/ui/navigation_controller.h"
#include "platform/ui/window.h"

using Json = nlohmann::ordered_json;

namespace {
namespace zu_setting_view_controller {
// UIColor takes components from 0 to 1, hence the division: 244 / 255 is about 0.957, a light
// grey.
const UIColor kBackground(244.0 / 255, 244.0 / 255, 244.0 / 255, 1);
}  // namespace zu_setting_view_controller

// The words for a privacy setting that could not be read, when the server gave no reason.
constexpr char kSettingsNotReadText[] = "获取隐私设置失败";

// A missing key and a value that is not a string both give empty text, so callers have a single
// case to test: the version label stays blank and the service call is not placed.
std::string infoText(std::string_view key) {
  const tavi::PlistValue* value = tavi::Bundle::main().objectForInfoDictionaryKey(key);
  return value && value->isString() ? value->asString() : "";
}
}  // namespace

// The owner keeps only weak references to the controls, so the root view has to hold them: each
// one is added to root, and root is handed over with setView. An owner of another class gets the
// view tree back without any references or actions set.
void registerZUSettingScreensNibs() {
  tavi::InterfaceBuilder::registerNib("ZUSettingViewController", [](const std::shared_ptr<UIResponder>& owner) {
    const CGRect screen = UIScreen::mainScreen().bounds();
    const CGFloat w = screen.size.width;
    auto root = tavi::makeUI<UIView>(screen);
    // Two headers of 11 points and three rows of 44 take 154 of the 300 points, which leaves the
    // menu clear of the buttons that start at 310.
    auto table = tavi::makeUI<UITableView>(CGRectMake(0, 0, w, 300), UITableViewStyle::Grouped);
    root->addSubview(table);
    auto cache = zu_account::makeTextButton(0, 310, w, 44, "清除缓存", 16);
    auto chats = zu_account::makeTextButton(0, 360, w, 44, "清空聊天记录", 16);
    for (const auto& button : {cache, chats}) button->setBackgroundColor(UIColor::whiteColor());
    // 20 points of margin on both sides: on a screen 375 wide the button is 335 wide.
    auto exit = zu_account::makeTextButton(20, 440, w - 40, 46, "退出登录", 17);
    exit->setTitleColor(UIColor::whiteColor(), UIControlStateNormal);
    exit->setBackgroundColor(UIColor(0.86, 0.2, 0.2, 1));
    root->addSubview(cache);
    root->addSubview(chats);
    root->addSubview(exit);
    if (auto screenOwner = std::dynamic_pointer_cast<ZUSettingViewController>(owner)) {
      using S = ZUSettingViewController;
      screenOwner->tableView = table;
      screenOwner->clearCacheButton = cache;
      screenOwner->emptyChatRecordButton = chats;
      screenOwner->exitLoginButton = exit;
      table->setDataSource(std::shared_ptr<UITableViewDataSource>(screenOwner));
      table->setDelegate(std::shared_ptr<UITableViewDelegate>(screenOwner));
      cache->addTarget(screenOwner, &S::clearCacheClick, UIControlEventTouchUpInside);
      chats->addTarget(screenOwner, &S::emptyChatRecordClick, UIControlEventTouchUpInside);
      exit->addTarget(screenOwner, &S::exitLoginButtonClick, UIControlEventTouchUpInside);
      screenOwner->setView(root);
    }
    return std::vector<std::shared_ptr<tavi::Object>>{root};
  });
  tavi::InterfaceBuilder::registerNib("ZUMoreViewController", [](const std::shared_ptr<UIResponder>& owner) {
    const CGRect screen = UIScreen::mainScreen().bounds();
    const CGFloat w = screen.size.width;
    auto root = tavi::makeUI<UIView>(screen);
    root->setBackgroundColor(zu_setting_view_controller::kBackground);
    auto name = tavi::makeUI<UILabel>(CGRectMake(0, 120, w, 30));
    name->setText("塔维炒股");
    name->setFont(UIFont::boldSystemFontOfSize(22));
    name->setTextAlignment(NSTextAlignment::Center);
    auto version = tavi::makeUI<UILabel>(CGRectMake(0, 156, w, 20));
    version->setFont(UIFont::systemFontOfSize(14));
    version->setTextAlignment(NSTextAlignment::Center);
    auto help = zu_account::makeTextButton(0, 220, w, 44, "帮助中心", 16);
    auto call = zu_account::makeTextButton(0, 265, w, 44, "联系客服", 16);
    for (const auto& button : {help, call}) button->setBackgroundColor(UIColor::whiteColor());
    // Placed from the bottom edge: on a screen 568 high it runs from 508 to 538.
    // ZUMoreViewController::initViews hides it again.
    auto policy = zu_account::makeTextButton(0, screen.size.height - 60, w, 30, "用户协议", 13);
    // The element type is spelled out because labels and buttons are different pointer types, from
    // which a plain braced list could not deduce one.
    for (const auto& view : std::vector<std::shared_ptr<UIView>>{name, version, help, call, policy}) root->addSubview(view);
    // The version label is still empty here; initViews fills it from appVersion.
    if (auto screenOwner = std::dynamic_pointer_cast<ZUMoreViewController>(owner)) {
      using S = ZUMoreViewController;
      screenOwner->versionLabel = version;
      screenOwner->policyButton = policy;
      screenOwner->helpButton = help;
      screenOwner->callButton = call;
      help->addTarget(screenOwner, &S::actionHelp, UIControlEventTouchUpInside);
      call->addTarget(screenOwner, &S::actionCallPhoneNum, UIControlEventTouchUpInside);
      policy->addTarget(screenOwner, &S::actionPolice, UIControlEventTouchUpInside);
      screenOwner->setView(root);
    }
    return std::vector<std::shared_ptr<tavi::Object>>{root};
  });
}

// ---------------------------------------------------------------------------------------------
// Settings

void ZUSettingViewController::viewDidLoad() {
  ZUBaseViewController::viewDidLoad();
  // Must be filled before the table asks for the privacy row: cellForRowAtIndexPath reads
  // datas.at(0), which throws on an empty list.
  datas = {"隐私"};
  if (auto button = exitLoginButton.lock()) {
    // Half of the button's 46 point height, which makes the ends fully round. Change both
    // together.
    button->layer().setCornerRadius(23);
    button->layer().setMasksToBounds(true);
  }
  view()->setBackgroundColor(zu_setting_view_controller::kBackground);
}

void ZUSettingViewController::initViews() {
  setTitle("设置");
  UIViewControllerNavBar::addLeftBarButtonItem(
      *this, UIImage::imageNamed("icon_nav_Back-1"),
      tavi::bindAction(sharedAs<ZUBaseViewController>(), &ZUBaseViewController::actionBack));
}

// Runs on the first showing and again when a pushed screen is left, so coming back from the
// privacy screen sends the queries once more.
void ZUSettingViewController::viewWillAppear(bool animated) {
  ZUBaseViewController::viewWillAppear(animated);
  requestUserSetting();
}

// Builds a new cell on each call instead of reusing one, which is cheap with three rows. The order
// of kRows has to match the branches in didSelectRowAtIndexPath: row 0 changes the password, row 1
// opens the binding screen.
UITableViewCellPtr ZUSettingViewController::cellForRowAtIndexPath(UITableView&, const NSIndexPath& indexPath) {
  static const char* const kRows[] = {"修改密码", "第三方登录绑定"};
  auto cell = tavi::makeUI<UITableViewCell>(UITableViewCellStyle::Default, "setting");
  cell->textLabel()->setText(indexPath.section == 0 ? kRows[indexPath.row % 2] : datas.at(0));
  cell->textLabel()->setFont(UIFont::fontWithName("PingFang SC", 16));
  cell->setAccessoryType(UITableViewCellAccessoryType::DisclosureIndicator);
  cell->setSelectionStyle(UITableViewCellSelectionStyle::None);
  return cell;
}

void ZUSettingViewController::didSelectRowAtIndexPath(UITableView&, const NSIndexPath& indexPath) {
  std::shared_ptr<UIViewController> next;
  if (indexPath.section == 0 && indexPath.row == 0) {
    auto modify = tavi::makeUI<ZUModifyPasswordViewController>();
    // Set before the push, so the screen already knows it serves a signed-in user when it loads.
    modify->isLoginUser = true;
    next = modify;
  } else if (indexPath.section == 0) {
    // Created by class name through the factory, so this file needs no header for that screen.
    next = ZUViewControllerFactory::viewControllerWithClass("ZUThirdPartyLoginBindingController");
  } else {
    next = tavi::makeUI<ZUPrivacySettingController>();
  }
  // Without a navigation controller, or with no screen to show, the tap does nothing.
  if (auto navigation = navigationController(); navigation && next) navigation->pushViewController(next, true);
}

// One request for each setting, sent without waiting for the one before. Answers may come back in
// any order, which is harmless because each callback carries its own key.
void ZUSettingViewController::requestUserSetting() {
  for (const auto& setting : ZUPrivacyCache::kSettings) requesUserSetting(setting.settingKey);
}

void ZUSettingViewController::requesUserSetting(const std::string& settingKey) {
  std::weak_ptr<ZUSettingViewController> weak = sharedAs<ZUSettingViewController>();
  // Taken before the request leaves. It lets storeAnswer tell whether the person turned the switch
  // while the answer was on its way; a mark taken inside the callback would already include that
  // change.
  const uint64_t mark = ZUPrivacyCache::mark(settingKey);
  ZUHttpsRequestManager::manager().requestUserSettingWithToken(
      ZUProfileManager::manager().accessToken().value_or(""), settingKey,
      [weak, settingKey, mark](const ZUResult& result, const std::optional<ZUError>& error) {
        auto self = weak.lock();
        // Stored even when the screen has gone, since the cache does not belong to it; only the
        // messages further down need a living screen.
        if (result && ZUErrorNo(*result) == 0) {
          // Not kept when the person changed the setting since it was asked.
          (void)ZUPrivacyCache::storeAnswer(settingKey, *result, mark);
          return;
        }
        if (!self || (!result && !ZUFailureUntold(error))) return;  // the request layer's toast says why
        // Two kinds of refusal get this far. An answer with a non-zero error number brings its own
        // text in error_info; an error with no answer gets its words from refusalText, with the
        // fixed sentence passed along for when there is no reason to quote.
        const std::string text = result ? tavi::stringValue(*result, "error_info")
                                        : zu_account::refusalText(error, kSettingsNotReadText);
        ZUHintTool::tool().showHUD(text, 1.0f, self->view());
      });
}

void ZUSettingViewController::saveString(const std::string& value, const std::string& key) {
  auto& defaults = tavi::UserDefaults::standard();
  (void)defaults.setObject(tavi::PlistValue(value), key);  // a text: never refused
  (void)defaults.synchronize();  // a failed write is logged by the store, and the next change writes again
}

std::optional<std::string> ZUSettingViewController::takeOutString(const std::string& key) {
  return tavi::UserDefaults::standard().stringForKey(key);
}

void ZUSettingViewController::clearCacheClick() {
  tavi::logMessage(tavi::LogLevel::Info, "account", "--------清除缓存");
  creatAlertView("是否清楚缓存？", "cache");
}

void ZUSettingViewController::emptyChatRecordClick() {
  tavi::logMessage(tavi::LogLevel::Info, "account", "--------清空聊天记录");
  creatAlertView("是否清空所有聊天记录？", "chat");
}

// One confirmation serves both clearing buttons, and sign picks the work: "chat" deletes the
// conversations, and any other value takes the image cache branch. A new kind of clearing
// therefore needs its own test in the handler.
void ZUSettingViewController::creatAlertView(const std::string& message, const std::string& sign) {
  auto alert = UIAlertController::alertControllerWithTitle(std::string("提示"), message, UIAlertControllerStyle::Alert);
  std::weak_ptr<ZUSettingViewController> weak = sharedAs<ZUSettingViewController>();
  // The handler runs after this method has returned, so it keeps a copy of sign and only a weak
  // reference to the screen.
  alert->addAction(UIAlertAction::actionWithTitle("确定", UIAlertActionStyle::Default, [weak, sign](UIAlertAction&) {
    auto self = weak.lock();
    if (!self) return;
    if (sign == "chat") {
      self->clearAllMessage();
      return;
    }
    // The hook is optional and is looked up when the person confirms, not when the alert is built.
    if (const auto& clear = ZUAccountHooks::current().clearImageDiskCache) clear();
    ZUHintTool::tool().showTextHUD("清除成功", 1.0f, self->view());
  }));
  // Has no handler, so choosing it leaves everything as it was. The buttons are listed in the
  // order they are added.
  alert->addAction(UIAlertAction::actionWithTitle("取消", UIAlertActionStyle::Cancel));
  presentViewController(alert, true);
}

// Only conversations of types 1 and 3 are requested, so those of other types stay. For each one
// the messages are cleared first and the entry is removed after. Every hook is checked on its own,
// because an installation may supply some and not others.
void ZUSettingViewController::clearAllMessage() {
  const auto& hooks = ZUAccountHooks::current();
  if (hooks.getConversationList) {
    for (const auto& conversation : hooks.getConversationList({1, 3})) {
      if (hooks.clearMessages) hooks.clearMessages(conversation.conversationType, conversation.targetId);
      if (hooks.removeConversation) hooks.removeConversation(conversation.conversationType, conversation.targetId);
    }
  }
  ZUHintTool::tool().showTextHUD("删除成功", zu_account::kInputToastDelay);
}

void ZUSettingViewController::exitLoginButtonClick() {
  ZUHintTool::tool().showTextHUD("正在登出...", zu_account::kBusyDelay);
  std::weak_ptr<ZUSettingViewController> weak = sharedAs<ZUSettingViewController>();
  ZUHttpsRequestManager::manager().requestUserLogoutCompleteBlock(
      [weak](const ZUResult&, const std::optional<ZUError>& error) {
        // Takes down the "正在登出..." message before the sign-in screen comes up, so it does not
        // linger there.
        ZUHintTool::tool().hideHUD();
        if (error) {
          tavi::logMessage(tavi::LogLevel::Warning, "account",
                           "server sign-out failed (" + error->localizedDescription + "); signing out locally");
        }
        // Whatever the server said, and also without it: a user must be able to leave offline.
        if (auto self = weak.lock()) self->signOutLocally();
      });
}

// The profile goes first, so the later steps already run with nobody signed in. The sign-in tree
// is shown last because it replaces the screens this method belongs to; the caller's shared
// pointer keeps this object alive until it returns.
void ZUSettingViewController::signOutLocally() {
  ZUProfileManager::manager().userLogout();
  ZCIM::shareZCIM().logout();
  if (const auto& unregister = ZUAccountHooks::current().unregisterRemoteNotification) unregister();
  tavi::NotificationCenter::defaultCenter().post(kRegisterAPNS);
  ZUViewControllerFactory::factory().showLoginViewControllerAfterSignOut();
}

// ---------------------------------------------------------------------------------------------
// More

void ZUMoreViewController::initDatas() {
  // Has to run before initViews, which copies appVersion into the label.
  appVersion = infoText("CFBundleShortVersionString");
  // Without a configured host only the path remains.
  helpUrl = ZUHttpsRequestManager::hostBaseUrl().value_or("") + "/user/html/help/question.html";
}

void ZUMoreViewController::initViews() {
  setTitle("更多");
  UIViewControllerNavBar::addLeftBarButtonItem(
      *this, UIImage::imageNamed("icon_nav_Back-1"),
      tavi::bindAction(sharedAs<ZUBaseViewController>(), &ZUBaseViewController::actionBack));
  if (auto policy = policyButton.lock()) policy->setHidden(true);
  if (auto label = versionLabel.lock()) label->setText(appVersion);
}

// Reads the token on every call, so a token renewed while the screen is open is used by the next
// tap: after a change to "at-second" the address ends in "?access_token=at-second". With nobody
// signed in it ends right after the equals sign.
std::string ZUMoreViewController::currentHelpUrl() const {
  return helpUrl + "?access_token=" + ZUProfileManager::manager().accessToken().value_or("");
}

void ZUMoreViewController::actionHelp() {
  auto web = tavi::makeUI<ZUBaseWebViewController>();
  web->urlString = currentHelpUrl();
  web->setTitle("帮助中心");
  // Set before the push, because the navigation controller looks at it while pushing.
  web->setHidesBottomBarWhenPushed(true);
  if (auto navigation = navigationController()) navigation->pushViewController(web, false);
}

void ZUMoreViewController::actionCallPhoneNum() {
  const std::string number = infoText("ServicePhone");
  // With no number configured there is nothing to dial, and a bare "telprompt:" is never opened.
  if (number.empty()) return;
  // A machine without a telephone takes no call.
  if (!UIApplication::sharedApplication().openURL("telprompt:" + number)) {
    tavi::logMessage(tavi::LogLevel::Info, "account", "no application takes the service call");
  }
}
