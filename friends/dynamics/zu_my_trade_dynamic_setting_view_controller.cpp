/*
 * Builds the settings page of one friend and carries out its actions: subscribing, opening the
 * remark editor, recommending the friend and deleting the friend. The registered builder creates
 * the controls, gives them to the page and wires them to its methods; initViews then ties the
 * switch to a ZUServerSwitch, which sends the turns and sets the switch back when needed. Every
 * appearance reads the remark and the subscription from the server, and each reading has its own
 * guard against a late answer. Answers hold the page weakly, so work that needs no screen, such as
 * updating the stored friend or removing local records, is done even after the page has gone.
 */
#include "friends/dynamics/zu_my_trade_dynamic_setting_view_controller.h"

#include <nlohmann/json.hpp>

#include "api/zu_request_manager.h"
#include "app/uiviewcontroller_navbar.h"
#include "app/zu_base_navigation_controller.h"
#include "app/zu_core_data_im_manager.h"
#include "app/zu_hint_tool.h"
#include "app/zu_im_models.h"
#include "app/zu_screen_routes.h"
#include "app/zu_sign_in_alerts.h"
#include "chat/app/zephyun_manager.h"
#include "chat/client/zc_im_client.h"
#include "friends/zu_friend_chat_commands.h"
#include "friends/zu_trade_dynamic_setting_friend_mark_view_controller.h"
#include "platform/foundation/log.h"
#include "platform/foundation/json.h"
#include "platform/ui/interface_builder.h"
#include "platform/ui/navigation_controller.h"
#include "platform/ui/table_view.h"
#include "platform/ui/window.h"

using Json = nlohmann::ordered_json;

namespace {

// The subscription is read and written under this one key, so the switch shows the same setting it
// changes.
constexpr const char* kSubscribed = "friendsetting.subscribed";
constexpr const char* kRemark = "friendsetting.friend_remark";
namespace zu_my_trade_dynamic_setting_view_controller {
constexpr float kHintSeconds = 1.5f;
}  // namespace zu_my_trade_dynamic_setting_view_controller

// Gives null for a missing result, a `data_list` that is absent, empty or no array, and a first
// entry that is no object. The pointer leads into `result`, so it may be used only while that
// lives, here inside the answer's callback.
const Json* firstEntry(const ZUResult& result) {
  if (!result) return nullptr;
  auto list = result->find("data_list");
  if (list == result->end() || !list->is_array() || list->empty() || !list->front().is_object()) return nullptr;
  return &list->front();
}

namespace zu_my_trade_dynamic_setting_view_controller {
// A JSON boolean is taken as it is; anything else goes through integerValue, where 0 is off and
// any other number on.
bool isOn(const Json& value) {
  if (value.is_boolean()) return value.get<bool>();
  return tavi::integerValue(value) != 0;
}
}  // namespace zu_my_trade_dynamic_setting_view_controller

std::shared_ptr<UILabel> rowLabel(CGRect frame, const char* text) {
  auto label = std::make_shared<UILabel>(frame);
  label->setFont(UIFont::fontWithName("PingFangSC-Regular", 15));
  label->setTextColor(UIColor(63.0 / 255, 69.0 / 255, 63.0 / 255, 1));
  label->setText(text);
  return label;
}

}  // namespace

// The builder runs with the page as owner and sets its controls, its targets and its view. With an
// owner of another class the views are still built and returned, but nothing is wired to them.
void registerMyTradeDynamicSettingNib() {
  tavi::InterfaceBuilder::registerNib(kZUMyTradeDynamicSettingClass, [](const std::shared_ptr<UIResponder>& owner) {
    const CGRect screen = UIScreen::mainScreen().bounds();
    const CGFloat width = screen.size.width;
    auto root = std::make_shared<UIView>(screen);
    root->setBackgroundColor(UIColor(244.0 / 255, 244.0 / 255, 244.0 / 255, 1));
    // Three rows of 50 make the height of 150. The block ends at 84 + 150 = 234, and the delete
    // button at 264 leaves a gap of 30.
    auto rows = std::make_shared<UIView>(CGRectMake(0, 84, width, 150));
    rows->setBackgroundColor(UIColor::whiteColor());
    rows->addSubview(rowLabel(CGRectMake(15, 0, 200, 50), "订阅Ta的交易动态"));
    // Its right margin is 15, as the labels' left one: at a width of 375 the switch runs from 309
    // to 360.
    auto toggle = tavi::makeUI<UISwitch>(CGRectMake(width - 66, 10, 51, 31));
    rows->addSubview(toggle);
    rows->addSubview(rowLabel(CGRectMake(15, 50, 120, 50), "设置备注"));
    // The remark ends where the row's chevron begins.
    auto mark = std::make_shared<UILabel>(CGRectMake(width - UITableViewCell::kAccessoryWidth - 200, 50, 200, 50));
    mark->setFont(UIFont::fontWithName("PingFangSC-Regular", 14));
    mark->setTextColor(UIColor(142.0 / 255, 142.0 / 255, 142.0 / 255, 1));
    mark->setTextAlignment(NSTextAlignment::Right);
    mark->setText("未设置");
    rows->addSubview(mark);
    // A button without a title, added after the labels, lies over the whole row, so a tap anywhere
    // in the row reaches it.
    auto markButton = tavi::makeUI<UIButton>(CGRectMake(0, 50, width, 50));
    rows->addSubview(markButton);
    rows->addSubview(rowLabel(CGRectMake(15, 100, 200, 50), "把Ta推荐给好友"));
    auto share = tavi::makeUI<UIButton>(CGRectMake(0, 100, width, 50));
    rows->addSubview(share);
    // The two rows that lead on read as a list's rows do: the table's own chevron at their right edge,
    // over the buttons that take their taps.
    for (const CGFloat top : {50, 100}) {
      auto chevron = UITableViewCell::makeAccessoryMark(UITableViewCellAccessoryType::DisclosureIndicator);
      chevron->setFrame(CGRectMake(width - UITableViewCell::kAccessoryWidth, top, UITableViewCell::kAccessoryWidth, 50));
      rows->addSubview(chevron);
    }
    auto remove = tavi::makeUI<UIButton>(CGRectMake(40, 264, width - 80, 46));
    remove->setTitle("删除好友", UIControlStateNormal);
    remove->setTitleColor(UIColor::whiteColor(), UIControlStateNormal);
    remove->setBackgroundColor(UIColor(255.0 / 255, 77.0 / 255, 85.0 / 255, 1));
    root->addSubview(rows);
    root->addSubview(remove);
    // The page's members are filled before its view is set, as initViews and viewWillAppear work
    // with these controls.
    if (auto page = std::dynamic_pointer_cast<ZUMyTradeDynamicSettingViewController>(owner)) {
      page->statusSwitch = toggle;
      page->friendMarkLabel = mark;
      page->markButton = markButton;
      page->shareButton = share;
      page->deleteButton = remove;
      toggle->addTarget(page, &ZUMyTradeDynamicSettingViewController::actionAttention, UIControlEventValueChanged);
      markButton->addTarget(page, &ZUMyTradeDynamicSettingViewController::actionSettingFriendMark, UIControlEventTouchUpInside);
      share->addTarget(page, &ZUMyTradeDynamicSettingViewController::actionShare, UIControlEventTouchUpInside);
      remove->addTarget(page, &ZUMyTradeDynamicSettingViewController::actionDeleteUser, UIControlEventTouchUpInside);
      page->setView(root);
    }
    return std::vector<std::shared_ptr<tavi::Object>>{root};
  });
}

void ZUMyTradeDynamicSettingViewController::initViews() {
  ZUBaseViewController::initViews();
  UIViewControllerNavBar::setCustomTitle(*this, "资料设置");
  // 23 is half the button's height of 46, which makes its ends fully round.
  if (deleteButton) deleteButton->layer().setCornerRadius(23);
  // The page owns subscription_, and subscription_ keeps the callbacks below. A strong pointer in
  // them would be a cycle that keeps the page alive for good.
  std::weak_ptr<ZUMyTradeDynamicSettingViewController> weak = sharedAs<ZUMyTradeDynamicSettingViewController>();
  // The id is copied once here, so a setUserId called later does not reach the switch's requests.
  const long long id = userId;
  // Takes the switch's present position, a function that sends a turn and one that shows a value.
  // The sender holds only the id, so a turn already sent is still recorded when the page has
  // closed.
  subscription_.emplace(
      statusSwitch && statusSwitch->isOn(),
      [id](bool on, std::function<void(bool)> done) {
        ZURequestManager::manager().requestNodeUserWithFunctionName(
            "func_user_privacy_setting", Json(),
            Json{{"setting_key", kSubscribed}, {"to_user_id", id}, {"setting_value", on ? 1 : 0}},
            [id, on, done](const ZUResult&, const std::optional<ZUError>& error) {
              if (!error) {
                // The stored friend changes only after the server has accepted, so a refused turn
                // leaves the local record alone. A friend who is not stored is not added.
                if (auto stored = ZUCoreDataIMManager::manager().findUserByID(std::to_string(id))) {
                  stored->user_subscribe_status = on ? "1" : "0";
                  ZUCoreDataIMManager::manager().insertUesr(stored);
                }
              }
              // Called on success and on failure alike, since the switch object learns from it
              // whether the turn was kept.
              done(!error);
            });
      },
      [weak](bool on) {
        // A refusal or the server's reading: the switch shows what the server keeps.
        if (auto page = weak.lock(); page && page->statusSwitch) page->statusSwitch->setOn(on);
      });
}

void ZUMyTradeDynamicSettingViewController::viewWillAppear(bool animated) {
  ZUBaseViewController::viewWillAppear(animated);
  std::weak_ptr<ZUMyTradeDynamicSettingViewController> weak = sharedAs<ZUMyTradeDynamicSettingViewController>();
  auto& client = ZURequestManager::manager();
  // Back from the remark editor the page reads again: an answer to an earlier reading may be older
  // than the remark just set.
  const uint64_t reading = ++readings_;
  client.requestNodeUserWithFunctionName("func_query_user_privacy_setting", Json(),
                                         Json{{"setting_key", kRemark}, {"to_user_id", userId}},
                                         [weak, reading](const ZUResult& result, const std::optional<ZUError>& error) {
    auto page = weak.lock();
    const Json* entry = error ? nullptr : firstEntry(result);
    // A failed, outdated or incomplete answer leaves the shown remark alone. If reading 1 is still
    // out when the page appears again, readings_ becomes 2 and the answer to 1 is dropped.
    if (!page || page->readings_ != reading || !entry || !entry->contains("setting_value")) return;
    page->friendMark = tavi::stringValue(*entry, "setting_value");
    page->friendMarkLabel->setText(page->friendMark);
  });
  // The mark has to be taken before the request goes out, as it stands for the state of the switch
  // at that moment.
  const uint64_t mark = subscription_ ? subscription_->fetchMark() : 0;
  client.requestNodeUserWithFunctionName("func_query_user_privacy_setting", Json(),
                                         Json{{"setting_key", kSubscribed}, {"to_user_id", userId}},
                                         [weak, mark](const ZUResult& result, const std::optional<ZUError>& error) {
    auto page = weak.lock();
    if (!page || error || !result || !page->subscription_) return;
    // After an error the switch stays as it is, but a successful answer without an entry or a
    // value counts as not subscribed.
    const Json* entry = firstEntry(result);
    // Taken only when the person has not turned the switch since this reading was sent.
    page->subscription_->fetched(mark, entry && entry->contains("setting_value") &&
                                           zu_my_trade_dynamic_setting_view_controller::isOn((*entry)["setting_value"]));
  });
  // Applied at each appearance, so setCanDelete takes effect when it is called before the page
  // appears.
  if (deleteButton) deleteButton->setHidden(!canDelete);
}

void ZUMyTradeDynamicSettingViewController::actionAttention() {
  // The control has already moved when this runs, so its position is the value the person wants.
  if (statusSwitch && subscription_) subscription_->turn(statusSwitch->isOn());
}

void ZUMyTradeDynamicSettingViewController::actionSettingFriendMark() {
  auto editor = std::dynamic_pointer_cast<ZUTradeDynamicSettingFriendMarkViewController>(
      ZUViewControllerFactory::viewControllerWithClass(kZUTradeDynamicSettingFriendMarkClass));
  if (!editor) return;
  // The remark itself: the row's "未设置" is no text to edit.
  editor->setMarkString(friendMark);
  editor->setUserId(userId);
  if (auto navigation = navigationController()) navigation->pushViewController(editor, true);
}

void ZUMyTradeDynamicSettingViewController::actionShare() {
  std::weak_ptr<ZUBuildNewGroupViewControllerDelegate> me = sharedAs<ZUMyTradeDynamicSettingViewController>();
  // The delegate is set while the picker is being made, before it is presented, so no selection
  // can come without a receiver. It is held weakly and does not keep this page alive.
  auto picker = ZUScreenWithClass<ZUBuildNewGroupScreen>(kZUBuildNewGroupClass, [&](ZUBuildNewGroupScreen& s) { s.setDelegate(me); });
  if (picker) presentViewController(tavi::makeUI<ZUBaseNavigationController>(picker), true);
}

void ZUMyTradeDynamicSettingViewController::viewControllerDidSelectedItem(ZUBuildNewGroupViewController&,
                                                                          const std::vector<std::shared_ptr<ZUUserModel>>& picked) {
  // The picked people receive the card; the friend of this page is its subject. Their ids are
  // copied out here, so the sending does not depend on the page or the picker staying open.
  std::vector<std::string> users;
  for (const auto& chatUser : ZephYunManager::chatUsers(picked)) users.push_back(chatUser.userId);
  ZURequestManager::manager().requestNodeUserWithFunctionName(
      "func_query_match_user", Json(), Json{{"user_id", std::to_string(userId)}},
      [users](const ZUResult& result, const std::optional<ZUError>& error) {
        // Points into the answer and is valid only within this callback. A failed request and a
        // missing or empty list both leave it null and end in the same message.
        const Json* card = nullptr;
        if (!error && result) {
          auto list = result->find("data_list");
          if (list != result->end() && list->is_array() && !list->empty()) card = &list->back();
        }
        if (!card) {
          ZUHintTool::tool().showTextHUD("查询用户失败",
                                               zu_my_trade_dynamic_setting_view_controller::kHintSeconds);
          return;
        }
        zufriends::sendFriendCard(users, *card);
      });
}

void ZUMyTradeDynamicSettingViewController::actionDeleteUser() {
  std::weak_ptr<ZUMyTradeDynamicSettingViewController> weak = sharedAs<ZUMyTradeDynamicSettingViewController>();
  // Deletion goes ahead only for index 1 and only while the page still exists; any other answer
  // changes nothing.
  const auto alert = showAlertMessage("是否要删除该好友", std::string("确定"), std::string("取消"), [weak](int index) {
    if (auto page = weak.lock(); page && index == 1) page->deleteConfirmed();
  }, sharedAs<ZUMyTradeDynamicSettingViewController>());
  ZUSignInAlerts::closeAtSignOut(alert);
}

void ZUMyTradeDynamicSettingViewController::deleteConfirmed() {
  // The text ends by itself after 1.5 seconds, and the answer takes it away sooner if it comes
  // first.
  ZUHintTool::tool().showTextHUD("正在删除…", zu_my_trade_dynamic_setting_view_controller::kHintSeconds, view());
  std::weak_ptr<ZUMyTradeDynamicSettingViewController> weak = sharedAs<ZUMyTradeDynamicSettingViewController>();
  // The local stores take the id as text while the request sends it as a number. The copy also
  // keeps the cleanup possible once the page has gone.
  const std::string id = std::to_string(userId);
  ZURequestManager::manager().requestNodeUserWithFunctionName(
      "func_delete_friend_ship", Json(), Json{{"to_user_id", userId}}, [weak, id](const ZUResult&, const std::optional<ZUError>& error) {
        auto page = weak.lock();
        if (page) ZUHintTool::tool().hideHUDInView(page->view());
        if (error) {
          // Shown without a view of the page, so the failure is told even after the person has
          // left. The local records are untouched at this point.
          ZUHintTool::tool().showTextHUD("删除失败", zu_my_trade_dynamic_setting_view_controller::kHintSeconds);
          return;
        }
        // The friendship is gone on the server already; what stays behind here is only logged.
        auto& chat = ZCIMClient::sharedZCIMClient();
        // Each record is removed whether or not another could be.
        const bool userRemoved = ZUCoreDataIMManager::manager().deleteUserById(id);
        const bool conversationRemoved = chat.removeConversation(1, id);
        const bool messagesRemoved = chat.clearMessages(1, id);
        // The results were stored before being joined here. With the calls inside this condition,
        // || would stop at the first failed removal and skip the others.
        if (!userRemoved || !conversationRemoved || !messagesRemoved) {
          TAVI_LOG(Warning, "friends", "local records of an ended friendship not all removed");
        }
        // Sent even when a local removal failed or the page has closed; only the return to the
        // root below needs the page.
        zufriends::sendDeleteFriendCommand(id);
        if (page) {
          if (auto navigation = page->navigationController()) navigation->popToRootViewControllerAnimated(true);
        }
      });
}
