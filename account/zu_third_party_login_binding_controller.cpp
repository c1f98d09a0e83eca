/*
 * Runs three service rows through one shared set of steps, driven by a static table that pairs a
 * channel code with its texts, controls and profile accessors. A switch tap records the row's tag
 * and opens a question; the confirm handlers find the row again through that tag, while later
 * callbacks carry a reference to the table entry. Authorisation stores the outside identity in the
 * profile, and the bind request reads it back from there, so the two must run in that order.
 * Status answers pass through the shared ifBinded field, which is set and shown within one
 * callback.
 */
#include "account/zu_third_party_login_binding_controller.h"

#include <nlohmann/json.hpp>

#include "account/profile/zu_profile_manager.h"
#include "account/zu_account_support.h"
#include "account/zu_umeng_auth_share_manager.h"
#include "api/zu_https_request_manager.h"
#include "app/uiviewcontroller_navbar.h"
#include "app/zu_hint_tool.h"
#include "platform/foundation/json.h"
#include "platform/foundation/log.h"
#include "platform/ui/alert.h"
#include "platform/ui/interface_builder.h"
#include "platform/ui/label.h"
#include "platform/ui/simple_controls.h"
#include "platform/ui/window.h"

// Holds member pointers instead of controls or values, so an entry carries no state of a
// particular screen or user. The caller supplies the object, such as this or the profile manager,
// when it follows a pointer.
struct ZUThirdPartyLoginBindingController::Row {
  int tag;
  const char* channel;
  tavi::ShareService service;
  // Compared with the "setting_key" of the entries in the status answer; a match means the service
  // is bound.
  const char* statusKey;
  const char* bindQuestion;
  const char* unbindQuestion;
  const char* scheme;        // installed check, or nullptr for none
  const char* notInstalled;  // its text
  const char* authorisedLog;
  std::weak_ptr<UISwitch> ZUThirdPartyLoginBindingController::*switchOutlet;
  std::weak_ptr<UILabel> ZUThirdPartyLoginBindingController::*labelOutlet;
  ZUProfileManager::Text (ZUProfileManager::*nickName)() const;
  void (ZUProfileManager::*setNickName)(const ZUProfileManager::Text&);
  ZUProfileManager::Text (ZUProfileManager::*openID)() const;
  void (ZUProfileManager::*setOpenID)(const ZUProfileManager::Text&);
};

namespace {

using Controller = ZUThirdPartyLoginBindingController;

// Colour components run from 0 to 1, so the grey level 155 becomes 155 / 255, about 0.61.
const UIColor kLabelGrey(155.0 / 255, 155.0 / 255, 155.0 / 255, 1);
constexpr float kHintDelay = 1.5f;

namespace zu_third_party_login_binding_controller {
void log(const std::string& line) { tavi::logMessage(tavi::LogLevel::Info, "account", line); }
}  // namespace zu_third_party_login_binding_controller

}  // namespace

// The table is a function-local static, so a returned reference stays valid until the program
// ends. That is why asynchronous callbacks may capture a row by reference. The returns use fixed
// indexes, so the entries must stay in the order WeChat, QQ, Weibo.
const Controller::Row& Controller::rowForTag(int tag) {
  static const Row kRows[] = {
      {kTagWechat, "1", tavi::ShareService::WeChat, "customsetting.wechat_name",
       "绑定微信账号后你将可以使用微信账号登录塔维炒股，你确定要绑定吗？",
       "解绑微信账号后你将无法使用微信账号登录塔维炒股，你确定要解绑吗？", "weixin://", "未安装微信APP",
       "微信授权成功！", &Controller::wxSwitch, &Controller::wxLabel, &ZUProfileManager::wechatNickName,
       &ZUProfileManager::setWechatNickName, &ZUProfileManager::wechatOpenID, &ZUProfileManager::setWechatOpenID},
      {kTagQQ, "2", tavi::ShareService::QQ, "customsetting.qq_name",
       "绑定QQ账号后你将可以使用QQ账号登录塔维炒股，你确定要绑定吗？",
       "解绑QQ账号后你将无法使用QQ账号登录塔维炒股，你确定要解绑吗？", nullptr, "", "QQ授权成功！",
       &Controller::QQSwitch, &Controller::QQLabel, &ZUProfileManager::QQNickName, &ZUProfileManager::setQQNickName,
       &ZUProfileManager::QQOpenID, &ZUProfileManager::setQQOpenID},
      {kTagWeibo, "3", tavi::ShareService::Weibo, "customsetting.weibo_name",
       "绑定微博账号后你将可以使用微博账号登录塔维炒股，你确定要绑定吗？",
       "解绑微博账号后你将无法使用微博账号登录塔维炒股，你确定要解绑吗？", "sinaweibo://", "未安装微博APP",
       "微博授权成功！", &Controller::wbSwitch, &Controller::wbLaebl, &ZUProfileManager::weiboNickName,
       &ZUProfileManager::setWeiboNickName, &ZUProfileManager::weiboOpenID, &ZUProfileManager::setWeiboOpenID},
  };
  // Any other tag is Weibo's, as the paths of the screen read it.
  if (tag == kTagWechat) return kRows[0];
  if (tag == kTagQQ) return kRows[1];
  return kRows[2];
}

// Goes through the tag so that the table is indexed in one place: "2" gives kTagQQ, which gives
// the second entry, whose channel is "2" again. Text other than "1" or "2" ends at the Weibo row.
const Controller::Row& Controller::rowForChannel(const std::string& channel) {
  if (channel == "1") return rowForTag(kTagWechat);
  if (channel == "2") return rowForTag(kTagQQ);
  return rowForTag(kTagWeibo);
}

// Builds the view tree in code under the interface name. An owner of another type still gets the
// views, but no outlets, actions or root view are set on it.
void registerZUThirdPartyLoginBindingControllerNib() {
  tavi::InterfaceBuilder::registerNib("ZUThirdPartyLoginBindingController", [](const std::shared_ptr<UIResponder>& owner) {
    const CGFloat w = UIScreen::mainScreen().bounds().size.width;
    auto root = tavi::makeUI<UIView>(UIScreen::mainScreen().bounds());
    auto screen = std::dynamic_pointer_cast<Controller>(owner);
    // The three arrays are read with the same index, so a name, its tag and its action must keep
    // the same position.
    const char* names[] = {"微信", "QQ", "微博"};
    const int tags[] = {Controller::kTagWechat, Controller::kTagQQ, Controller::kTagWeibo};
    void (Controller::*actions[])() = {&Controller::wxSwichClick, &Controller::QQSwichClick, &Controller::wbSwichClick};
    for (int i = 0; i < 3; ++i) {
      // Rows are 44 high at a pitch of 45, so they start at 74, 119 and 164 with a one-point gap
      // that lets the background show as a divider. At a width of 375 the status label spans 80 to
      // 285 and the switch 309 to 360.
      auto rowView = tavi::makeUI<UIView>(CGRectMake(0, 74 + i * 45, w, 44));
      rowView->setBackgroundColor(UIColor::whiteColor());
      auto name = tavi::makeUI<UILabel>(CGRectMake(15, 0, 60, 44));
      name->setText(names[i]);
      name->setFont(UIFont::systemFontOfSize(16));
      auto status = tavi::makeUI<UILabel>(CGRectMake(80, 0, w - 170, 44));
      status->setFont(UIFont::systemFontOfSize(14));
      status->setTextAlignment(NSTextAlignment::Right);
      auto toggle = tavi::makeUI<UISwitch>(CGRectMake(w - 66, 6, 51, 31));
      rowView->addSubview(name);
      rowView->addSubview(status);
      rowView->addSubview(toggle);
      // The screen's outlets are weak, so the view tree is what keeps the label and switch alive
      // after this loop turn.
      root->addSubview(rowView);
      if (screen) {
        const auto& row = Controller::rowForTag(tags[i]);
        (*screen).*(row.switchOutlet) = toggle;
        (*screen).*(row.labelOutlet) = status;
        // If setOn raised this event too, showRow's correction of a switch would itself open a
        // question.
        toggle->addTarget(screen, actions[i], UIControlEventValueChanged);
      }
    }
    if (screen) screen->setView(root);
    return std::vector<std::shared_ptr<tavi::Object>>{root};
  });
}

void Controller::viewDidLoad() {
  ZUBaseViewController::viewDidLoad();
  view()->setBackgroundColor(UIColor(244.0 / 255, 244.0 / 255, 244.0 / 255, 1));
}

void Controller::initViews() {
  setTitle("第三方登录绑定");
  for (const auto& label : {wxLabel.lock(), QQLabel.lock(), wbLaebl.lock()}) {
    if (label) label->setTextColor(kLabelGrey);
  }
  UIViewControllerNavBar::addLeftBarButtonItem(
      *this, UIImage::imageNamed("icon_nav_Back-1"),
      tavi::bindAction(sharedAs<ZUBaseViewController>(), &ZUBaseViewController::actionBack));
}

// The three queries start without waiting for one another. Their answers may come in any order,
// because each callback sets ifBinded and shows its own row before another can run on the main
// thread.
void Controller::initDatas() {
  initWxDatas();
  initQQDatas();
  initWbDatas();
}

void Controller::initWxDatas() { queryRow(rowForTag(kTagWechat)); }
void Controller::initQQDatas() { queryRow(rowForTag(kTagQQ)); }
void Controller::initWbDatas() { queryRow(rowForTag(kTagWeibo)); }

// Gives null when the control does not exist, so callers test the result before use.
std::shared_ptr<UISwitch> Controller::switchOf(const Row& row) const { return (this->*(row.switchOutlet)).lock(); }
std::shared_ptr<UILabel> Controller::labelOf(const Row& row) const { return (this->*(row.labelOutlet)).lock(); }

void Controller::queryRow(const Row& row) {
  std::weak_ptr<Controller> weak = sharedAs<Controller>();
  ifThirdPartBindedWithChannel(row.channel, [weak, &row] {
    if (auto self = weak.lock()) self->showRow(row);
  });
}

// Must run straight after a query has set ifBinded, since the field holds the last answer for
// whichever row. If WeChat answers bound and QQ then answers unbound, showing the WeChat row now
// would mark it unbound.
void Controller::showRow(const Row& row) {
  auto toggle = switchOf(row);
  auto label = labelOf(row);
  // Also puts back a switch the user moved when the question was cancelled or the request failed.
  if (toggle) toggle->setOn(ifBinded);
  // The answer is used for the status alone; the nickname comes from the local profile.
  if (label) label->setText(ifBinded ? (ZUProfileManager::manager().*(row.nickName))().value_or("") : "未绑定");
}

void Controller::ifThirdPartBindedWithChannel(const std::string& channel, std::function<void()> completeBlock) {
  // Copied into a string that the callback owns, so the answer is matched without the caller's
  // channel argument, which may be gone by then.
  const std::string statusKey = rowForChannel(channel).statusKey;
  std::weak_ptr<Controller> weak = sharedAs<Controller>();
  ZUHttpsRequestManager::manager().requestUserBindInfoWithToken(
      ZUProfileManager::manager().accessToken().value_or(""), channel,
      [weak, statusKey, completeBlock](const ZUResult& result, const std::optional<ZUError>&) {
        auto self = weak.lock();
        if (!self) return;
        // Every row is searched: the status may stand anywhere in the list.
        bool bound = false;
        if (result) {
          const auto& list = tavi::arrayValue(*result, "data_list");
          // Once a match is found, the || skips the comparison for later entries, so a different
          // key further on cannot reset the result.
          for (const auto& entry : list) bound = bound || tavi::stringValue(entry, "setting_key") == statusKey;
        }
        // Set before the block runs, because showRow reads it there.
        self->ifBinded = bound;
        if (completeBlock) completeBlock();
      });
}

void Controller::wxSwichClick() { switchClicked(kTagWechat); }
void Controller::QQSwichClick() { switchClicked(kTagQQ); }
void Controller::wbSwichClick() { switchClicked(kTagWeibo); }

void Controller::switchClicked(int newTag) {
  // Stored before the question opens, since the confirm handlers pick their row from it.
  tag = newTag;
  const Row& row = rowForTag(newTag);
  auto toggle = switchOf(row);
  std::weak_ptr<Controller> weak = sharedAs<Controller>();
  auto requery = [weak, &row] {
    if (auto self = weak.lock()) self->queryRow(row);
  };
  // The control has already moved when this runs, so isOn is the state the user wants, not the one
  // before the tap.
  if (toggle && toggle->isOn()) {
    createBindAlertView(row.bindQuestion, requery);
  } else {
    createUnbindAlertView(row.unbindQuestion, requery);
  }
}

// The block runs on cancel alone. After a confirmation the bind request asks for the status
// itself, so running the block as well would only repeat the query.
void Controller::createBindAlertView(const std::string& message, std::function<void()> completeBlock) {
  std::weak_ptr<Controller> weak = sharedAs<Controller>();
  auto alert = UIAlertController::alertControllerWithTitle(std::string("提示"), message, UIAlertControllerStyle::Alert);
  alert->addAction(UIAlertAction::actionWithTitle("确定", UIAlertActionStyle::Default, [weak](UIAlertAction&) {
    auto self = weak.lock();
    if (!self) return;
    const Row& row = rowForTag(self->tag);
    // A row without a scheme, here QQ, skips this check and goes straight to authorisation.
    if (row.scheme && !UIApplication::sharedApplication().canOpenURL(row.scheme)) {
      // The tap had just turned the switch on, so off is its earlier state and no query is needed.
      if (auto toggle = self->switchOf(row)) toggle->setOn(false);
      ZUHintTool::tool().showTextHUD(row.notInstalled, kHintDelay);
      return;
    }
    std::weak_ptr<Controller> again = self;
    // Binding waits for authorisation because bindPhoneNumWithChannel reads the open id and
    // nickname that oauth has just put into the profile.
    self->oauth(row, [again, &row] {
      if (auto screen = again.lock()) screen->bindPhoneNumWithChannel(row.channel);
    });
  }));
  alert->addAction(UIAlertAction::actionWithTitle("取消", UIAlertActionStyle::Cancel, [completeBlock](UIAlertAction&) {
    if (completeBlock) completeBlock();
  }));
  presentViewController(alert, true);
}

// Unlike the bind question, both answers receive the block: cancel runs it at once, while confirm
// passes it down through the unbind request and the revocation.
void Controller::createUnbindAlertView(const std::string& message, std::function<void()> completeBlock) {
  std::weak_ptr<Controller> weak = sharedAs<Controller>();
  auto alert = UIAlertController::alertControllerWithTitle(std::string("提示"), message, UIAlertControllerStyle::Alert);
  alert->addAction(UIAlertAction::actionWithTitle("确定", UIAlertActionStyle::Default, [weak, completeBlock](UIAlertAction&) {
    if (auto self = weak.lock()) self->unbindingPhoneNumWithChannel(rowForTag(self->tag).channel, completeBlock);
  }));
  alert->addAction(UIAlertAction::actionWithTitle("取消", UIAlertActionStyle::Cancel, [completeBlock](UIAlertAction&) {
    if (completeBlock) completeBlock();
  }));
  presentViewController(alert, true);
}

void Controller::wechatOauthWithCompleteBlock(std::function<void()> completeBlock) {
  oauth(rowForTag(kTagWechat), std::move(completeBlock));
}
void Controller::QQOauthWithCompleteBlock(std::function<void()> completeBlock) {
  oauth(rowForTag(kTagQQ), std::move(completeBlock));
}
void Controller::weiboOauthWithCompleteBlock(std::function<void()> completeBlock) {
  oauth(rowForTag(kTagWeibo), std::move(completeBlock));
}

// Handles three outcomes: an account, a cancellation and any other failure. The block runs for the
// first alone, so a bind request never follows a failed authorisation.
void Controller::oauth(const Row& row, std::function<void()> completeBlock) {
  std::weak_ptr<Controller> weak = sharedAs<Controller>();
  auto handle = [weak, &row, completeBlock](const std::optional<tavi::ShareAccount>& account,
                                            const std::optional<std::string>& message, int code) {
    auto self = weak.lock();
    if (!self) return;
    if (account) {
      zu_third_party_login_binding_controller::log(row.authorisedLog);
      // Weibo accounts are identified by uid, the other two by openId. Both fields are written
      // before the server has accepted the bind; showRow displays the nickname only once the
      // server reports the row as bound.
      auto& profile = ZUProfileManager::manager();
      (profile.*(row.setNickName))(account->userName);
      (profile.*(row.setOpenID))(row.service == tavi::ShareService::Weibo ? account->uid : account->openId);
      if (completeBlock) completeBlock();
      return;
    }
    if (code == tavi::kShareResultCancel) {
      if (auto toggle = self->switchOf(row)) toggle->setOn(false);
      return;
    }
    self->showAlertWithMessage(message.value_or(""));
    // Lets the server's status decide where the switch belongs after a failure.
    self->queryRow(row);
  };
  auto& manager = ZUUMengAuthShareManager::manager();
  switch (row.service) {
    case tavi::ShareService::WeChat: manager.authorizeWeChatWithCompleteBlock(handle); break;
    case tavi::ShareService::QQ: manager.authorizeQQWithCompleteBlock(handle); break;
    case tavi::ShareService::Weibo: manager.authorizeWeboWithCompleteBlock(handle); break;
  }
}

// Sends two nicknames: the signed-in user's own, and the service account's taken through the row.
// The channel selects the matching open id, so the profile fields must have been filled for that
// same service.
void Controller::bindPhoneNumWithChannel(const std::string& channel) {
  const Row& row = rowForChannel(channel);
  auto& profile = ZUProfileManager::manager();
  std::weak_ptr<Controller> weak = sharedAs<Controller>();
  ZUHttpsRequestManager::manager().requestLoginThirdPartBindWithMobileNum(
      profile.mobile_no().value_or(""), profile.nickName().value_or(""), profile.sex().value_or(""), channel,
      (profile.*(row.openID))().value_or(""), (profile.*(row.nickName))().value_or(""),
      profile.accessToken().value_or(""), [weak, &row](const ZUResult& result, const std::optional<ZUError>&) {
        // Success needs both an answer and error number 0; the && keeps an empty result from being
        // dereferenced.
        const bool bound = result && ZUErrorNo(*result) == 0;
        ZUHintTool::tool().showTextHUD(bound ? "用户绑定成功！" : "用户绑定失败！", kHintDelay);
        // Queried after either outcome: success brings the nickname into the label, failure turns
        // the switch back off. The hint above does not depend on the screen still being open.
        if (auto self = weak.lock()) self->queryRow(row);
      });
}

// The server comes first and the local authorisation is revoked only after it agrees, so a refused
// unbind leaves the authorisation in place.
void Controller::unbindingPhoneNumWithChannel(const std::string& channel, std::function<void()> completeBlock) {
  const Row& row = rowForChannel(channel);
  std::weak_ptr<Controller> weak = sharedAs<Controller>();
  ZUHttpsRequestManager::manager().requestThirdPartUnbindingWithToken(
      ZUProfileManager::manager().accessToken().value_or(""), channel,
      [weak, &row, completeBlock](const ZUResult& result, const std::optional<ZUError>&) {
        auto self = weak.lock();
        if (!self) return;
        if (result && ZUErrorNo(*result) == 0) {
          ZUHintTool::tool().showTextHUD("用户解绑成功！", kHintDelay);
          // The block travels on and runs after the kit has replied, which makes the status query
          // the last step.
          self->unOauth(row, completeBlock);
          return;
        }
        ZUHintTool::tool().showTextHUD("用户解绑失败！", kHintDelay);
        // The block is not run on this path; the direct query returns the switch to the server's
        // state.
        self->queryRow(row);
      });
}

void Controller::wechatUnOauthWithCompleteBlock(std::function<void()> completeBlock) {
  unOauth(rowForTag(kTagWechat), std::move(completeBlock));
}
void Controller::QQUnOauthWithCompleteBlock(std::function<void()> completeBlock) {
  unOauth(rowForTag(kTagQQ), std::move(completeBlock));
}
void Controller::weiboUnOauthWithCompleteBlock(std::function<void()> completeBlock) {
  unOauth(rowForTag(kTagWeibo), std::move(completeBlock));
}

// The kit's code is logged but does not change the flow: the server has already dropped the
// binding when the unbind path gets here, so the block runs whatever the code is.
void Controller::unOauth(const Row& row, std::function<void()> completeBlock) {
  tavi::ShareKit::shared().cancelAuthorize(row.service, [completeBlock](int code) {
    zu_third_party_login_binding_controller::log("unOauth response is " + std::to_string(code));
    if (completeBlock) completeBlock();
  });
}
