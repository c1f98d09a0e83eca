/*
 * Shows the brokerage login form, checks its two fields, sends the login and records the account
 * once the server accepts it. The builder creates the views and stores them in the screen's weak
 * outlets; initViews then styles and fills them, so it relies on the builder having run. A press
 * on the login button goes through checkUserInfo, the request and loginArrived, which writes the
 * shared profile and leaves the screen. A refused login leaves that profile as it was. Taps and
 * scrolling also put the keyboard away.
 */
#include "trade/zu_trade_login_view_controller.h"

#include <nlohmann/json.hpp>

#include "account/profile/zu_profile_manager.h"
#include "api/zu_request_manager.h"
#include "app/uiview_indicator.h"
#include "app/uiviewcontroller_navbar.h"
#include "app/zu_pasted_number.h"
#include "app/zu_text_field.h"
#include "app/zu_view_controller_factory.h"
#include "platform/ui/button.h"
#include "platform/ui/gesture.h"
#include "platform/ui/image.h"
#include "platform/ui/image_view.h"
#include "platform/ui/interface_builder.h"
#include "platform/ui/label.h"
#include "platform/ui/navigation_controller.h"
#include "platform/ui/target_action.h"
#include "trade/zu_trade_common.h"

using Json = nlohmann::ordered_json;

namespace {

using trade::rgb;

// Lays the form out for a 375-point width; the flexible masks stretch it on other widths. With an
// owner of another type the view is still built and returned, but no outlet is filled and no
// button is wired.
std::vector<std::shared_ptr<tavi::Object>> buildLogin(const std::shared_ptr<UIResponder>& owner) {
  auto view = std::make_shared<UIView>(CGRectMake(0, 0, 375, 603));
  view->setBackgroundColor(trade::pageGrey());
  auto scroll = tavi::makeUI<UIScrollView>(view->bounds());
  scroll->setAutoresizingMask(UIViewAutoresizingFlexibleWidth | UIViewAutoresizingFlexibleHeight);
  view->addSubview(scroll);
  auto avatar = std::make_shared<UIImageView>(CGRectMake(15, 24, 44, 44));
  avatar->setBackgroundColor(trade::riseColor());
  avatar->layer().setCornerRadius(22);
  avatar->setClipsToBounds(true);
  auto name = trade::makeLabel(CGRectMake(70, 24, 290, 44), 18, rgb(51, 51, 51), NSTextAlignment::Left);
  name->setText("汇岚证券");
  name->setAutoresizingMask(UIViewAutoresizingFlexibleWidth);
  auto box = std::make_shared<UIView>(CGRectMake(15, 88, 345, 100));
  box->setBackgroundColor(UIColor::whiteColor());
  box->setAutoresizingMask(UIViewAutoresizingFlexibleWidth);
  auto account = tavi::makeUI<ZUTextField>(CGRectMake(15, 0, 315, 50));
  account->setPlaceholder("请输入资金账号");
  account->setAutoresizingMask(UIViewAutoresizingFlexibleWidth);
  auto line = std::make_shared<UIView>(CGRectMake(15, 50, 315, 0.5));
  line->setBackgroundColor(rgb(229, 229, 229));
  line->setAutoresizingMask(UIViewAutoresizingFlexibleWidth);
  auto password = tavi::makeUI<UITextField>(CGRectMake(15, 50, 315, 50));
  password->setPlaceholder("请输入交易密码");
  password->setSecureTextEntry(true);
  password->setAutoresizingMask(UIViewAutoresizingFlexibleWidth);
  // The two fields have different static types, and a braced list needs one, hence the cast of the
  // account field to its base.
  for (const auto& field : {std::static_pointer_cast<UITextField>(account), password}) field->setFont(trade::regularFont(16));
  box->addSubview(account);
  box->addSubview(line);
  box->addSubview(password);
  auto login = trade::makeButton(CGRectMake(15, 212, 345, 46), "登录", 17, UIColor::whiteColor());
  login->setBackgroundColor(trade::riseColor());
  login->setAutoresizingMask(UIViewAutoresizingFlexibleWidth);
  auto open = trade::makeButton(CGRectMake(15, 272, 345, 30), "还没有账户？立即开户", 14, rgb(74, 144, 226));
  open->setAutoresizingMask(UIViewAutoresizingFlexibleWidth);
  for (const auto& v : std::vector<std::shared_ptr<UIView>>{avatar, name, box, login, open}) scroll->addSubview(v);
  if (auto screen = std::dynamic_pointer_cast<ZUTradeLoginViewController>(owner)) {
    // The outlets below are weak, so the screen has to hold the root view: it owns the scroll
    // view, which owns the rest of the form.
    screen->setView(view);
    screen->scrollView = scroll;
    screen->brokerageAvatar = avatar;
    screen->brokerageNameLabel = name;
    screen->loginBoxView = box;
    screen->accountTextField = account;
    screen->passwdTextField = password;
    screen->loginButton = login;
    screen->openAccountButton = open;
    login->addTarget(screen, &ZUTradeLoginViewController::actionTradeLogin, UIControlEventTouchUpInside);
    open->addTarget(screen, &ZUTradeLoginViewController::actionQuickOpenAccount, UIControlEventTouchUpInside);
  }
  return {view};
}

}  // namespace

void registerTradeLoginNib() { tavi::InterfaceBuilder::registerNib("ZUTradeLoginViewController", buildLogin); }

// Needs the presets in place already, since the account field is filled here once and a later
// setFundAccount would not reach it.
void ZUTradeLoginViewController::initViews() {
  setTitle("交易登录");
  UIViewControllerNavBar::addLeftBarButtonItem(*this, UIImage::imageNamed("icon_nav_Back-1"),
                                               tavi::bindAction(sharedAs<ZUBaseViewController>(), &ZUBaseViewController::actionBack));
  if (auto box = loginBoxView.lock()) {
    box->layer().setCornerRadius(6);
    box->layer().setShadowColor(UIColor::blackColor());
    box->layer().setShadowOffset(CGSizeMake(0, 0));
    box->layer().setShadowRadius(3);
    box->layer().setShadowOpacity(0.2f);
  }
  if (auto button = loginButton.lock()) button->layer().setCornerRadius(6);
  if (auto account = accountTextField.lock()) {
    const std::string stored = ZUProfileManager::manager().tradeAccount().value_or("");
    // The preset wins over the stored account: with "58001234" preset and "31000123" stored the
    // field shows "58001234". With neither it is empty.
    account->setText(!fundAccount.empty() ? fundAccount : stored);
  }
  if (auto password = passwdTextField.lock()) password->setText("");
  auto tap = std::make_shared<UITapGestureRecognizer>(
      tavi::bindAction(sharedAs<ZUTradeLoginViewController>(), &ZUTradeLoginViewController::keyboardHide));
  // The recognizer covers the whole view, so it must let touches through; otherwise a tap meant
  // for a button would be cancelled while it hides the keyboard.
  tap->setCancelsTouchesInView(false);
  view()->addGestureRecognizer(tap);
  if (auto scroll = scrollView.lock()) scroll->setDelegate(sharedAs<ZUTradeLoginViewController>());
}

void ZUTradeLoginViewController::viewDidLayoutSubviews() {
  ZUBaseViewController::viewDidLayoutSubviews();
  const CGSize size = view()->bounds().size;
  // The content is 150 points taller than the view, so the form can be scrolled whatever the
  // screen's height: a 603-point view gets 753 points of content.
  if (auto scroll = scrollView.lock()) scroll->setContentSize(CGSizeMake(size.width, size.height + 150));
}

bool ZUTradeLoginViewController::checkUserInfo() {
  auto account = accountTextField.lock();
  auto password = passwdTextField.lock();
  // A number pasted from a message brings the blanks and the line break around it, full-width digits
  // or blanks between its groups ("3100 0123"): the account is the number. The password is taken as
  // typed.
  if (account) {
    const std::string number = ZUPastedNumber::plain(account->text(), ZUPastedNumber::Grouping::Blanks);
    // The cleaned number goes back into the field because actionTradeLogin reads the account from
    // there after this check. "3100 0123" becomes "31000123", and a field of blanks becomes empty
    // and meets the alert below.
    if (number != account->text()) account->setText(number);
  }
  if (!account || account->text().empty()) {
    showAlertWithMessage("请输入资金账号");
    return false;
  }
  if (!password || password->text().empty()) {
    showAlertWithMessage("请输入交易密码");
    return false;
  }
  return true;
}

void ZUTradeLoginViewController::actionTradeLogin() {
  if (!checkUserInfo()) return;
  // Both outlets can be locked without a test here: checkUserInfo returns true only when it has
  // found both fields, and nothing in between releases them.
  const std::string account = accountTextField.lock()->text();
  const std::string password = passwdTextField.lock()->text();
  UIViewIndicator::showWaittingIndicator(view());
  // The login names its own account and company; the server's contract takes the trade password
  // as typed.
  const Json body{{"busin_account", account}, {"fundaccount_pwd", password}, {"company_id", kTradeCompanyId}};
  // The pending request holds the screen weakly, so a screen closed meanwhile can go away; its
  // answer is then dropped and the profile is not written.
  std::weak_ptr<ZUTradeLoginViewController> weak = sharedAs<ZUTradeLoginViewController>();
  ZURequestManager::manager().requestNodeTradeKeepingAccountWithFunctionName(
      "func_acct_login", nullptr, body,
      [weak, account, password](const ZUResult& result, const std::optional<ZUError>&) {
        // The account and password are captured as copies, so what gets recorded is what was sent,
        // even if the fields were edited while waiting.
        auto self = weak.lock();
        if (!self) return;
        // Hidden before the result is looked at, so that a refusal also stops the indicator and
        // the form can be used again.
        UIViewIndicator::hideWaittingIndicator(self->view());
        if (result) self->loginArrived(account, password);
      });
}

void ZUTradeLoginViewController::loginArrived(const std::string& account, const std::string& password) {
  auto& profile = ZUProfileManager::manager();
  profile.setIsTradeLogin(true);
  profile.setTradeAccount(account);
  profile.setTradePassWord(password);
  profile.setTradeCompanyId(std::string(kTradeCompanyId));
  // Switches the profile's current account to the brokerage one. The account, password and company
  // are set before it, so the switch finds them complete.
  profile.setCurrentAccountType(1);
  profile.setBrokerDictOnUse(nullptr);
  // The company recorded here may differ from the one logged in with: a preset "91001" is kept in
  // this entry, while the trade company above stays "91000". The account also serves as client id
  // and client name.
  profile.setBrokerDictOnUse(Json{{"busin_account", account},
                                  {"company_id", companyId.empty() ? std::string(kTradeCompanyId) : companyId},
                                  {"client_id", account},
                                  {"client_name", account},
                                  {"asset_prop", "0"}});
  // Leaving comes last, when the profile is complete for the pages underneath. Outside a
  // navigation stack the screen stays where it is.
  if (auto navigation = navigationController()) navigation->popToRootViewControllerAnimated(true);
}

void ZUTradeLoginViewController::actionQuickOpenAccount() {
  trade::push(*this, ZUViewControllerFactory::viewControllerWithClass("ZUQuickOpenAccountViewController"), true);
}

void ZUTradeLoginViewController::keyboardHide() {
  // Locks both outlets up front; one whose field is gone gives a null entry, which the test in the
  // loop passes over.
  for (const auto& field : {std::static_pointer_cast<UITextField>(accountTextField.lock()), passwdTextField.lock()}) {
    if (field && field->isFirstResponder()) field->resignFirstResponder();
  }
}

// Runs on any scroll of the form, so moving it while typing ends the editing.
void ZUTradeLoginViewController::scrollViewDidScroll(UIScrollView&) { view()->endEditing(true); }
