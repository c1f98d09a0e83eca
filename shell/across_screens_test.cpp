// The client used across screens and in time, as a person does, in one process against the servers
// scripts/run starts: the real launch and sign-in, the tabs chosen and the screens left through the
// window (touches at points, the bar's back button), answers the servers hold back while the person
// goes on, and a sign-out with another user signing in.
#include <gtest/gtest.h>

#include <algorithm>
#include <nlohmann/json.hpp>
#include <optional>

#include "account/profile/zu_profile_manager.h"
#include "account/zu_modify_password_view_controller.h"
#include "account/zu_my_setting_view_controller.h"
#include "account/zu_phone_number_screens.h"
#include "account/zu_privacy_setting_controller.h"
#include "account/zu_qr_code_view.h"
#include "account/zu_profile_editors.h"
#include "account/zu_setting_view_controller.h"
#include "api/zu_request_manager.h"
#include "app/app_test_support.h"
#include "app/zu_alter_text_view_controller.h"
#include "app/zu_core_data_busi_manager.h"
#include "app/zu_core_data_im_manager.h"
#include "app/zu_screen_routes.h"
#include "app/zu_stock_indexes_view.h"
#include "app/zu_view_controller_factory.h"
#include "chat/app/zephyun_manager.h"
#include "chat/app/zu_friends_table_view_cell.h"
#include "chat/client/zc_im_client.h"
#include "chat/client/zc_navi.h"
#include "chat/kit/zc_conversation_view_controller.h"
#include "chat/kit/zc_input_bar.h"
#include "chat/messages/zc_media_contents.h"
#include "chat/screens/zu_app_message_cells.h"
#include "chat/screens/zu_conversation_list_view_controller.h"
#include "chat/screens/zu_conversation_table_view_cell.h"
#include "discover/discover_routes.h"
#include "discover/zu_discover_cells.h"
#include "discover/zu_inquire_list_view_controller.h"
#include "friends/dynamics/zu_my_trade_dynamic_change_background_view_controller.h"
#include "friends/dynamics/zu_my_trade_dynamic_view_controller.h"
#include "friends/dynamics/zu_my_trade_dynamic_views.h"
#include "friends/dynamics/zu_stranger_dynamic_view_controller.h"
#include "friends/friends_routes.h"
#include "friends/qr_code_view_controller.h"
#include "friends/zu_friend_list_that_hold_a_stock_view_controller.h"
#include "match/zu_my_match_word_e3_view_controller.h"
#include "match/zu_received_new_match_view_controller.h"
#include "friends/zu_trade_dynamic_setting_friend_mark_view_controller.h"
#include "platform/foundation/files.h"
#include "platform/foundation/test_output_testing.h"
#include "platform/foundation/timer.h"
#include "platform/foundation/user_defaults.h"
#include "platform/graphics/graphics_backend.h"
#include "platform/graphics/view_renderer.h"
#include "platform/net/http_answer_testing.h"
#include "platform/net/http_session.h"
#include "platform/ui/label.h"
#include "platform/ui/list_test_helpers.h"
#include "platform/ui/navigation_controller.h"
#include "platform/ui/progress_overlay.h"
#include "platform/host/host.h"
#include "platform/services/image_picker_testing.h"
#include "platform/services/qr_code.h"
#include "platform/ui/simple_controls.h"
#include "platform/ui/tab_bar_controller.h"
#include "platform/ui/table_view.h"
#include "platform/ui/ui_testing.h"
#include "market/market_routes.h"
#include "market/zu_my_stock_list_view.h"
#include "market/zu_stock_search_view_controller.h"
#include "quotekit/model/realtime.h"
#include "quotekit/model/stock.h"
#include "shell/app_delegate.h"
#include "shell/screen_walk_testing.h"
#include "shell/shell_test_support.h"
#include "shell/tour_servers_testing.h"
#include "shell/zu_main_view_controller.h"
#include "stock/stock_routes.h"
#include "stock/zu_stock_detail_block_stock_sort_view.h"
#include "stock/zu_stock_detail_f10_list_view.h"
#include "stock/zu_stock_detail_friend_trade_info_view.h"
#include "app/zu_text_field.h"
#include "trade/trade_routes.h"
#include "trade/zu_position_and_buy_alert_view.h"
#include "trade/zu_position_and_buy_view_controller.h"
#include "trade/zu_stock_trade_entrust_commit_alert_view.h"
#include "trade/zu_trade_process_order_view_controller.h"
#include "quotekit/views/dn_bid_offer_list_view.h"

namespace {

using tavi::testing_support::messagesShown;

class AcrossScreensTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    CGGraphicsInstallBackend();
    registerApplicationClasses();
  }
  AcrossScreensTest() {
    tavi::resetUIState();
    ZUProfileManager::manager().resetSessionForTesting();
    ZUViewControllerFactory::factory().setMainViewController(nullptr);
  }
  ~AcrossScreensTest() override { shell_testing::closeApp(); }

  // The launch of a fresh process against this test's servers (chat set up against them too), to
  // the sign-in screen.
  void launch() {
    ASSERT_TRUE(servers_.started);
    servers_.api.setRecording(true);
    ZCNaviDataManager::sharedInstance().clearNaviData();
    ZephYunManager::shareZYManager().InitZCIM();
    delegate_ = std::make_shared<AppDelegate>();
    UIApplication::sharedApplication().setDelegate(delegate_);
    ASSERT_TRUE(delegate_->didFinishLaunchingWithOptions(UIApplication::sharedApplication(), nlohmann::ordered_json::object()));
    tavi::runPendingTasks();
    tavi::advanceClock(2.0);
  }

  std::shared_ptr<UIWindow> window() const { return delegate_->window(); }
  std::shared_ptr<UIViewController> top() const { return screen_walk::topScreen(window()); }
  std::shared_ptr<UITabBarController> tabs() const {
    return std::dynamic_pointer_cast<UITabBarController>(window()->rootViewController());
  }
  // From now on the API server answers `function` (node "user") `seconds` late; gives the seconds.
  double holdBack(const std::string& function, double seconds) {
    tavi::ApiScript late = tavi::ApiScript::of(tavi::ApiScript::Kind::Delay);
    late.delay = seconds;
    servers_.api.script("user", function, late);
    return seconds;
  }
  // As holdBack, for the asks of the whole friends list only: the look-ups of one sender that a sign-in
  // makes are answered at once, as what is held back is the list.
  double holdBackFriendsList(double seconds) {
    tavi::ApiScript late = tavi::ApiScript::of(tavi::ApiScript::Kind::Delay);
    late.delay = seconds;
    late.onlyWithBodyKey = "firendship_status";
    servers_.api.script("user", "func_friend_query", late);
    return seconds;
  }
  // The asks for the whole friends list so far (a look-up of one user names "to_user_id").
  size_t friendsListAsks() const {
    size_t asks = 0;
    for (const auto& request : servers_.api.requestsFor("user", "func_friend_query")) {
      if (request.json().contains("firendship_status")) ++asks;
    }
    return asks;
  }
  // Runs the main loop (and the clock) until `done`, at most 30 s of the clock.
  static bool showsWhen(const std::function<bool()>& done) { return tavi::RunLoop::main().runUntil(done, 30.0); }

  void tap(const std::shared_ptr<UIView>& view) {
    ASSERT_TRUE(view);
    window()->layoutIfNeeded();
    ASSERT_TRUE(tavi::tapView(view)) << view->debugDescription() << " is under the finger";
    tavi::RunLoop::main().runFor(1);
  }
  void tapTab(size_t index) {
    window()->layoutIfNeeded();
    tap(tabs()->tabBar()->itemViews().at(index));
  }
  // The row (or other view) showing `text`, tapped.
  void tapText(const std::string& text) {
    window()->layoutIfNeeded();
    auto view = tavi::findViewWithText(window(), text);
    ASSERT_TRUE(view) << text;
    tavi::Finger finger(window(), screen_walk::centreOf(*view));
    finger.lift();
    tavi::RunLoop::main().runFor(1);
  }
  // The view `find` gives, dragged up into sight on the top screen's list (at most five drags), or
  // nullptr when it does not come where a finger reaches it.
  std::shared_ptr<UIView> inSight(const std::function<std::shared_ptr<UIView>()>& find) {
    const CGSize size = window()->bounds().size;
    for (int drags = 0; drags <= 5; ++drags) {
      window()->layoutIfNeeded();
      auto view = find();
      if (view && screen_walk::centreOnScreen(*view, *window()) && screen_walk::touchReaches(window(), view)) return view;
      // Slow enough not to fling the list past the view.
      tavi::drag(window(), CGPointMake(size.width / 2, size.height * 0.6), CGPointMake(size.width / 2, size.height * 0.35), 10, 0.1);
      tavi::RunLoop::main().runFor(1);
    }
    return nullptr;
  }
  // The "更多 >" button of the discover tab's section titled `title`, dragged into sight and tapped.
  void tapMoreOf(const std::string& title) {
    tap(inSight([&]() -> std::shared_ptr<UIView> {
      for (const auto& header : tavi::findViews<ZUDiscoverTitleHeader>(window())) {
        if (tavi::findViewWithText(header, title)) return header->moreButton.lock();
      }
      return nullptr;
    }));
  }
  // Whether a loading overlay (the one without text) still shows over `screen`.
  static bool loadingOver(const std::shared_ptr<UIViewController>& screen) {
    for (const auto& overlay : tavi::findViews<tavi::ProgressOverlay>(screen->view())) {
      if (!overlay->isFinished() && !overlay->isHidden() && overlay->detailsText().empty()) return true;
    }
    return false;
  }
  // The back button at the left of the top screen's navigation bar.
  void tapBack() {
    window()->layoutIfNeeded();
    auto stack = top()->navigationController();
    ASSERT_TRUE(stack);
    std::shared_ptr<UIControl> back;
    for (const auto& control : tavi::findViews<UIControl>(stack->navigationBar())) {
      if (tavi::isVisibleOnScreen(*control) && screen_walk::centreOf(*control).x < 60) back = control;
    }
    tap(back);
  }
  // Views as a person reads them on the window: top to bottom, left to right.
  template <class View>
  static std::vector<std::shared_ptr<View>> inReadingOrder(std::vector<std::shared_ptr<View>> views) {
    auto at = [](const std::shared_ptr<View>& view) {
      const CGRect frame = view->convertRectToView(view->bounds(), nullptr);
      return std::make_pair(frame.origin.y, frame.origin.x);
    };
    std::stable_sort(views.begin(), views.end(), [&](const auto& a, const auto& b) { return at(a) < at(b); });
    return views;
  }
  // "我的好友" on the chat tab's segmented control.
  void tapMyFriends() {
    auto list = std::dynamic_pointer_cast<ZUConversationListViewController>(top());
    ASSERT_TRUE(list);
    window()->layoutIfNeeded();
    auto control = list->segmentedControl();
    const CGRect box = control->convertRectToView(control->bounds(), nullptr);
    tavi::tapPoint(window(), CGPointMake(box.origin.x + box.size.width * 3 / 4, CGRectGetMidY(box)));
    tavi::RunLoop::main().runFor(1);
  }
  // The names on the friends table's rows on screen, below the fixed rows.
  std::vector<std::string> friendsShown() const {
    std::vector<std::string> names;
    window()->layoutIfNeeded();
    for (const auto& cell : tavi::findViews<ZUFriendsTableViewCell>(window())) {
      if (!tavi::isVisibleOnScreen(*cell)) continue;
      const std::string name = cell->nameLabel->text();
      if (name != "新的Match" && name != "群聊") names.push_back(name);
    }
    std::sort(names.begin(), names.end());
    return names;
  }
  // The texts of the `Cell` rows' name labels (`label` of a cell) on screen, top first.
  template <class Cell, class Label>
  std::vector<std::string> rowNamesShown(Label label) const {
    // The cells come in the order the table took them from its queue, not the order they show in.
    std::vector<std::pair<CGFloat, std::string>> rows;
    window()->layoutIfNeeded();
    for (const auto& cell : tavi::findViews<Cell>(window())) {
      auto name = (cell.get()->*label).lock();
      if (name && tavi::isVisibleOnScreen(*cell)) rows.emplace_back(screen_walk::windowFrame(*cell).origin.y, name->text());
    }
    std::stable_sort(rows.begin(), rows.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<std::string> names;
    for (auto& row : rows) names.push_back(std::move(row.second));
    return names;
  }
  static bool holds(const std::vector<std::string>& names, const std::string& name) {
    return std::find(names.begin(), names.end(), name) != names.end();
  }
  bool showsConversationWith(const std::string& name) const {
    return holds(rowNamesShown<ZUConversationTableViewCell>(&ZUConversationTableViewCell::nameLabel), name);
  }
  // The conversation the chat tab lists as `name`, opened from there; nullptr when it did not open.
  std::shared_ptr<ZCConversationViewController> openConversationWith(const std::string& name) {
    tapTab(1);
    if (!showsWhen([&] { return showsConversationWith(name); })) return nullptr;
    tapText(name);
    return std::dynamic_pointer_cast<ZCConversationViewController>(top());
  }
  // The badge drawn on the chat tab's item, as a person reads it.
  std::optional<std::string> shownChatBadge() const {
    window()->layoutIfNeeded();
    auto badge = std::dynamic_pointer_cast<UILabel>(tabs()->tabBar()->itemViews().at(1)->viewWithTag(1));
    if (!badge || !tavi::isVisibleOnScreen(*badge)) return std::nullopt;
    return badge->text();
  }
  // The names on the watch list's rows on screen, top first.
  std::vector<std::string> watched() const { return rowNamesShown<ZUMyStockListCell>(&ZUMyStockListCell::stockNameLabel); }
  bool watches(const std::string& name) const { return holds(watched(), name); }
  // The stock search opened over the tab shown and `code` typed: whether the stock's row offers to
  // take it off the watch list (else to add it); nullopt when no row of that code came. The search
  // is left again.
  std::optional<bool> searchOffersRemoval(const std::string& code) {
    auto navigation = top()->navigationController();
    if (!navigation) return std::nullopt;
    navigation->pushViewController(ZUViewControllerFactory::viewControllerWithClass(kZUStockSearchClass), true);
    tavi::RunLoop::main().runFor(1);
    std::optional<bool> offersRemoval;
    if (tavi::hostTypeText(code)) {
      (void)showsWhen([&] {
        window()->layoutIfNeeded();
        for (const auto& row : tavi::findViews<ZUStockSearchCell>(window())) {
          if (row->stock && row->stock->stockCode == code && tavi::isVisibleOnScreen(*row)) offersRemoval = row->isStored;
        }
        return offersRemoval.has_value();
      });
    }
    navigation->popViewControllerAnimated(true);
    tavi::RunLoop::main().runFor(1);
    return offersRemoval;
  }
  // A stock's page opened over the tab shown: whether its bar offers to take the stock off the watch
  // list (else to add it); nullopt when the bar did not show. The page is left again.
  std::optional<bool> pageOffersRemoval(const char* code, const char* type) {
    auto navigation = top()->navigationController();
    if (!navigation) return std::nullopt;
    auto stock = VTStock::stockFromJson(nlohmann::ordered_json{{"stockCode", code}, {"codeType", type}});
    navigation->pushViewController(
        ZUScreenWithClass<ZUStockDetailScreen>(kZUStockDetailClass, [&](ZUStockDetailScreen& s) { s.setStock(stock); }),
        true);
    std::optional<bool> offersRemoval;
    (void)showsWhen([&] {
      if (tavi::findViewWithText(window(), "－删除自选")) offersRemoval = true;
      if (tavi::findViewWithText(window(), "＋添加自选")) offersRemoval = false;
      return offersRemoval.has_value();
    });
    tapBack();
    return offersRemoval;
  }
  // `text` typed into `field` of an editor and confirmed with its 确定, until the server has the
  // request for `function`. Callers hold the field only: the editor lives as long as the app keeps it.
  void typeAndConfirm(const std::shared_ptr<UIView>& field, const std::string& text, const std::string& function) {
    tap(field);
    ASSERT_TRUE(tavi::hostTypeText(text));
    tapText("确定");
    ASSERT_TRUE(showsWhen([&] { return !servers_.api.requestsFor("user", function).empty(); }));
  }
  // From a group's conversation: its settings, 群聊名称, `name` confirmed while the server's answer is held
  // back; the seconds it is held. The person is left on the name editor.
  double renameGroupFromItsChatLate(const std::string& name) {
    tapBarRight();
    EXPECT_EQ(top()->className(), "ZUGroupSettingViewController");
    tapText("群聊名称");
    std::shared_ptr<UIView> field;
    if (auto editor = std::dynamic_pointer_cast<ZUAlterTextViewController>(top())) field = editor->noteTextField.lock();
    EXPECT_TRUE(field) << "the editor";
    const double late = holdBack("func_refresh_group", 10);
    if (field) typeAndConfirm(field, name, "func_refresh_group");
    return late;
  }
  // The right-hand button of the top screen's navigation bar.
  void tapBarRight() {
    window()->layoutIfNeeded();
    std::shared_ptr<UIControl> right;
    for (const auto& control : tavi::findViews<UIControl>(top()->navigationController()->navigationBar())) {
      if (tavi::isVisibleOnScreen(*control) && screen_walk::centreOf(*control).x > window()->bounds().size.width / 2) {
        right = control;
      }
    }
    tap(right);
  }
  // 添加好友 from the chat tab's pop-up menu (the inner of the bar's two buttons on the right).
  void openAddFriend() {
    tapTab(1);
    window()->layoutIfNeeded();
    std::vector<std::shared_ptr<UIControl>> bar;  // the bar's buttons on the right, the outermost first
    for (const auto& control : tavi::findViews<UIControl>(top()->navigationController()->navigationBar())) {
      if (tavi::isVisibleOnScreen(*control) && screen_walk::centreOf(*control).x > window()->bounds().size.width / 2) {
        bar.push_back(control);
      }
    }
    std::sort(bar.begin(), bar.end(),
              [](const auto& a, const auto& b) { return screen_walk::centreOf(*a).x > screen_walk::centreOf(*b).x; });
    ASSERT_EQ(bar.size(), 2u);
    tap(bar[1]);
    tapText("添加好友");
    ASSERT_EQ(top()->className(), "ZUAddNewFriendViewController");
  }
  // On 添加好友: `mobile` typed into the number field (over an earlier one) and its suggestion chosen.
  void lookUpMobile(const std::string& mobile) {
    tapText("手机号码");
    for (int i = 0; i < 11; ++i) (void)tavi::hostPressKey(UIEditingKey::Backspace);  // an earlier number; judged below
    ASSERT_TRUE(tavi::hostTypeText(mobile));
    tapText("您要搜索:" + mobile);
  }
  // From the me tab: 头像 opened on the personal page, the album's first picture chosen while its
  // upload is held back, and both screens left by the back button before the answer; gives the
  // seconds held.
  double chooseAvatarLeavingItsUploadLate() {
    tapText(ZUProfileManager::manager().nickName().value_or(""));  // the header row
    tapText("头像");
    EXPECT_EQ(top()->className(), "ZUDisplayHeadViewController");
    const double late = holdBack("func_file_upload", 10);
    tapBarRight();
    tapText("从手机相册选择");
    EXPECT_TRUE(image_picker_testing::tapPicture(window(), 0));
    EXPECT_TRUE(showsWhen([&] { return !servers_.api.requestsFor("user", "func_file_upload").empty(); }));
    tavi::RunLoop::main().runFor(1);
    tapBack();
    tapBack();
    return late;
  }
  // The header row of the me tab (its avatar, nickname and QR button); the menu rows are cells of the
  // same class.
  std::shared_ptr<ZUMySettingTableViewCell> meHeader() const {
    for (const auto& cell : tavi::findViews<ZUMySettingTableViewCell>(window())) {
      if (cell->headImage.lock()) return cell;
    }
    return nullptr;
  }
  // The demo user signed in asks on 交易's 买入 to buy 100 of 600000 at the price the form fills: the
  // confirmation that is then up, in `alert`.
  void askToBuyAHundredOf600000(std::shared_ptr<ZUStockTradeEntrustCommitAlertView>& alert) {
    ASSERT_TRUE(shell_testing::signInDemoUser(*window()));
    ASSERT_NO_FATAL_FAILURE(orderAHundredOf600000(alert));
  }
  // The same for the demo user signed in already.
  void orderAHundredOf600000(std::shared_ptr<ZUStockTradeEntrustCommitAlertView>& alert) {
    tapTab(3);
    tapText("买入");
    ASSERT_EQ(top()->className(), "ZUTradeProcessViewController");
    auto buy = std::dynamic_pointer_cast<ZUTradeProcessOrderViewController>(top()->childViewControllers().at(0));
    ASSERT_TRUE(buy);
    auto cell = [&] {
      buy->tableView()->layoutIfNeeded();
      return buy->orderCell();
    };
    tap(cell()->codeField.lock());
    ASSERT_TRUE(tavi::hostTypeText("600000"));
    ASSERT_TRUE(showsWhen([&] { return buy->formStock() && !cell()->priceField.lock()->text().empty(); }));
    tap(cell()->volumeField.lock());
    ASSERT_TRUE(tavi::hostTypeText("100"));
    tap(cell()->tradeBtn.lock());
    alert = std::dynamic_pointer_cast<ZUStockTradeEntrustCommitAlertView>(tavi::topAlert());
    ASSERT_TRUE(alert) << "the confirmation";
  }

  // The discover tab's dynamics list one inquiry, 股友's (7001), not yet listened in to.
  void showAnInquiryOfGuYousOnDiscover() {
    servers_.api.setFixture("user", "func_latest_dynamic_query",
                            {{"error_no", 0},
                             {"data_list", nlohmann::ordered_json::array({{{"dynamic_type", "Track"}, {"user_id", 10087},
                                                                           {"nick_name", "股友"}, {"track_id", 7001},
                                                                           {"total_count", 1}, {"track_eavesdropd", 0}}})}});
  }

  // 退出登录 on the me tab's settings, to the sign-in screen.
  void signOut() {
    tapTab(4);
    tapText("设置");
    auto settings = std::dynamic_pointer_cast<ZUSettingViewController>(top());
    ASSERT_TRUE(settings);
    tap(settings->exitLoginButton.lock());
    ASSERT_TRUE(showsWhen([&] { return shell_testing::topScreen(*window())->className() == "ZULoginViewController"; }));
    tavi::RunLoop::main().runFor(1);  // the cross-dissolve to the sign-in screen
  }

  // Another demo user's own phone: what it posts to the API server, signed in there by its number.
  class OtherPhone {
   public:
    OtherPhone(const AcrossScreensTest& test, const std::string& mobile)
        : test_(test), session_(tavi::HttpSession::make(tavi::HttpSessionConfiguration::jsonClient())) {
      signedIn_ = post("func_login_mobile_passwd", {{"mobile_no", mobile}, {"pass_word", "E10ADC3949BA59ABBE56E057F20F883E"}});
    }
    // The sign-in's answer (its tokens).
    const nlohmann::ordered_json& signedIn() const { return signedIn_; }
    // `function` asked with the sign-in's access token; the answer, or a discarded value.
    nlohmann::ordered_json ask(const std::string& function, nlohmann::ordered_json body) {
      body["access_token"] = signedIn_.is_object() ? signedIn_.value("access_token", "") : "";
      return post(function, body);
    }

   private:
    nlohmann::ordered_json post(const std::string& name, const nlohmann::ordered_json& fields) {
      const tavi::HttpResult result = tavi::awaitAnswer([&](tavi::HttpCompletion completion) {
        return session_->dataTask(tavi::HttpRequest::postJson(test_.servers_.api.baseUrl() + "/user/" + name, fields),
                                  std::move(completion));
      });
      return result.json ? *result.json : nlohmann::ordered_json(nlohmann::ordered_json::value_t::discarded);
    }

    const AcrossScreensTest& test_;
    std::shared_ptr<tavi::HttpSession> session_;
    nlohmann::ordered_json signedIn_;
  };
  // `function` asked of the API server by another demo user from their own phone, signed in there by
  // their number; the answer, or a discarded value.
  nlohmann::ordered_json askAs(const std::string& mobile, const std::string& function, nlohmann::ordered_json body) {
    return OtherPhone(*this, mobile).ask(function, std::move(body));
  }
  // The demo user of `mobile` moves to `number` on their own phone as its 更换手机号 does: the number
  // and password checked, a code sent to the new number and typed back. Whether the server took it.
  bool changeNumberAs(const std::string& mobile, const std::string& number) {
    OtherPhone phone(*this, mobile);
    const auto ok = [](const nlohmann::ordered_json& answer) { return answer.is_object() && answer.value("error_no", -1) == 0; };
    if (!ok(phone.ask("func_user_verified_info", {{"mobile_tel", mobile}, {"password", "E10ADC3949BA59ABBE56E057F20F883E"}})) ||
        !ok(phone.ask("func_account_sendmsg", {{"mobile", number}}))) {
      return false;
    }
    return ok(phone.ask("func_user_check_code", {{"mobile", number},
                                                 {"verify_code", servers_.api.lastSmsCode(number)},
                                                 {"user_token", phone.signedIn().value("user_token", "")},
                                                 {"auth_id", phone.signedIn().value("auth_id", "")}}));
  }

  // The demo user signs in on another phone, a real sign-in on the API server: from then on the server
  // answers this phone's calls as it answers a sign-in that a newer one replaced.
  void anotherPhoneSignsIn() {
    OtherPhone other(*this, "13800138000");
    ASSERT_EQ(other.signedIn().value("error_no", -1), 0) << other.signedIn().dump();
  }
  // The same, and this phone's next call (the holdings, as its trade pages ask them) learns it.
  // Returns once this phone has signed its user out, the clock where it was.
  void signInOnAnotherPhone() {
    ASSERT_NO_FATAL_FAILURE(anotherPhoneSignsIn());
    ZURequestManager::manager().requestNodeTradeWithFunctionName("func_stock_qry", nullptr, nullptr, nullptr);
    ASSERT_TRUE(showsWhen([] { return !ZUProfileManager::manager().accessToken(); }));
  }

  tavi::ScopedTemporaryHome home_;
  tavi::ScopedManualClock clock_;
  shell_testing::TourServers servers_;
  std::shared_ptr<AppDelegate> delegate_;
};

// The friends list the first user's chat tab asked for comes after that user signed out and another
// signed in: the second user's 我的好友 does not list the first user's friends.
TEST_F(AcrossScreensTest, FriendsAnsweredAfterASignOutAreNotTheNextUsers) {
  launch();
  const double late = holdBackFriendsList(20);
  ASSERT_TRUE(shell_testing::signInDemoUser(*window()));
  tapTab(1);
  ASSERT_TRUE(showsWhen([&] { return friendsListAsks() == 1; }));
  signOut();
  servers_.api.clearScripts();
  // 小鹿 has no friends.
  ASSERT_TRUE(shell_testing::signInUser(*window(), "13800138004", "123456"));
  tavi::RunLoop::main().runFor(late);
  tapTab(1);
  tapMyFriends();
  ASSERT_TRUE(showsWhen([&] { return friendsListAsks() == 2; }));
  tavi::RunLoop::main().runFor(2);
  EXPECT_EQ(friendsShown(), std::vector<std::string>{});

  // The demo user's own list is theirs again once they are back.
  signOut();
  ASSERT_TRUE(shell_testing::signInDemoUser(*window()));
  tapTab(1);
  tapMyFriends();
  std::vector<std::string> friends = {"股友", "老周", "邻座"};
  std::sort(friends.begin(), friends.end());
  EXPECT_TRUE(showsWhen([&] { return friendsShown() == friends; })) << "the demo user's friends";
}

// A friend's record sent to the demo user is checked with the operator before it is stored; when
// the answer comes after the demo user signed out and 小鹿 signed in, it is not stored as 小鹿's friend.
TEST_F(AcrossScreensTest, AFriendRecordCheckedAfterASignOutIsNotTheNextUsersFriend) {
  launch();
  ASSERT_TRUE(servers_.chatWorldSeeded);
  ASSERT_TRUE(shell_testing::signInDemoUser(*window()));
  tavi::RunLoop::main().runFor(2);
  const double late = holdBack("func_is_friend_ship", 10);
  const size_t checks = servers_.api.requestsFor("user", "func_is_friend_ship").size();
  servers_.chat.PublishAsServer("10087", 1, "10086", "ZC:CmdMsg",
                                R"({"name":"add_friend","data":"{\"user_id\":\"10087\",\"nick_name\":\"股友\"}"})");
  ASSERT_TRUE(showsWhen([&] { return servers_.api.requestsFor("user", "func_is_friend_ship").size() > checks; }));
  signOut();
  servers_.api.clearScripts();
  // 小鹿 has no friends.
  ASSERT_TRUE(shell_testing::signInUser(*window(), "13800138004", "123456"));
  tavi::RunLoop::main().runFor(late);
  EXPECT_FALSE(ZUCoreDataIMManager::manager().findUserByID("10087"));
  tapTab(1);
  tapMyFriends();
  tavi::RunLoop::main().runFor(2);
  EXPECT_EQ(friendsShown(), std::vector<std::string>{});
}

// 问问好友 asks the points balance as it opens. While the answer is slow, the bar's back button
// still takes the person back to the discover tab.
TEST_F(AcrossScreensTest, AskingFriendsCanBeLeftWhileItsBalanceIsSlow) {
  launch();
  ASSERT_TRUE(shell_testing::signInDemoUser(*window()));
  const double late = holdBack("func_user_point_query", 20);
  tapTab(0);
  const auto discover = top();
  tapText("问问好友");
  ASSERT_NE(top().get(), discover.get()) << "the asking screen";
  tapBack();
  EXPECT_EQ(top().get(), discover.get()) << "back on the discover tab before the balance came";
  tavi::RunLoop::main().runFor(late);
  EXPECT_EQ(top().get(), discover.get());
  tapText("问问好友");
  EXPECT_NE(top().get(), discover.get()) << "the tab still answers";
}

// 清空聊天记录 in the settings deletes every conversation: the chat tab's badge goes with their
// unread messages at once, on the tab the person is on, not when the chat tab next shows.
TEST_F(AcrossScreensTest, ClearingAllChatsTakesTheBadgeAway) {
  launch();
  ASSERT_TRUE(servers_.chatWorldSeeded);
  ASSERT_TRUE(shell_testing::signInDemoUser(*window()));
  ASSERT_TRUE(showsWhen([&] { return shownChatBadge().has_value(); })) << "the demo user's unread messages";
  tapTab(4);
  tapText("设置");
  tapText("清空聊天记录");
  tapText("确定");
  tavi::RunLoop::main().runFor(1);
  tapBack();
  ASSERT_EQ(top()->className(), "ZUMySettingViewController");
  EXPECT_EQ(shownChatBadge(), std::nullopt);
}

// A conversation opened from the chat tab names the sender above each received message in a group
// only: in a one-to-one chat the title already names the partner.
TEST_F(AcrossScreensTest, OnlyAGroupChatNamesTheSenderOfEachMessage) {
  launch();
  ASSERT_TRUE(servers_.chatWorldSeeded);
  ASSERT_TRUE(shell_testing::signInDemoUser(*window()));
  tapTab(1);
  struct Case {
    const char* row;
    const char* sender;
    bool named;
  };
  for (const Case& c : {Case{"老周", "老周", false}, Case{"价值群", "股友", true}}) {
    SCOPED_TRACE(c.row);
    ASSERT_TRUE(showsWhen([&] { return tavi::findViewWithText(window(), c.row) != nullptr; }));
    tapText(c.row);
    auto chat = std::dynamic_pointer_cast<ZCConversationViewController>(top());
    ASSERT_TRUE(chat);
    size_t names = 0;
    window()->layoutIfNeeded();
    for (const auto& label : tavi::findViews<UILabel>(chat->conversationMessageCollectionView)) {
      names += tavi::isVisibleOnScreen(*label) && label->text() == c.sender;
    }
    EXPECT_EQ(names > 0, c.named) << names << " rows named " << c.sender;
    tapBack();
  }
}

// What a person types in a conversation and leaves unsent is kept when they go back: the chat tab's
// row shows it as a draft, and the conversation opened again has it in its input bar. Emptied by
// hand or sent, the draft is gone and the row shows the latest message again.
TEST_F(AcrossScreensTest, TextLeftUnsentInAConversationIsKeptAsItsDraft) {
  launch();
  ASSERT_TRUE(servers_.chatWorldSeeded);
  ASSERT_TRUE(shell_testing::signInDemoUser(*window()));
  tapTab(1);
  auto input = [&] {
    auto chat = std::dynamic_pointer_cast<ZCConversationViewController>(top());
    return chat ? chat->chatSessionInputBarControl->inputTextView : nullptr;
  };
  struct Case {
    const char* row;
    bool send;           // else emptied with the backspace key
    const char* latest;  // what the row shows once the draft is gone
  };
  for (const Case& c : {Case{"邻座", false, "周末一起去听那场投资讲座吗？"}, Case{"价值群", true, "明天见"}}) {
    SCOPED_TRACE(c.row);
    ASSERT_TRUE(showsWhen([&] { return tavi::findViewWithText(window(), c.row) != nullptr; }));
    tapText(c.row);
    ASSERT_TRUE(input());
    tap(input());
    ASSERT_TRUE(tavi::typeText(input(), "明天见"));
    tapBack();
    EXPECT_TRUE(showsWhen([&] { return tavi::findViewWithText(window(), "[草稿]明天见") != nullptr; })) << "the row's draft";

    tapText(c.row);
    ASSERT_TRUE(input());
    EXPECT_EQ(input()->text(), "明天见");
    tap(input());
    if (c.send) {
      (void)tavi::hostPressKey(UIEditingKey::Return);  // the bar takes the key to send: judged by the text below
    } else {
      for (int i = 0; i < 3; ++i) (void)tavi::hostPressKey(UIEditingKey::Backspace);  // judged by the text below
    }
    EXPECT_EQ(input()->text(), "");
    tapBack();
    EXPECT_TRUE(showsWhen([&] { return tavi::findViewWithText(window(), c.latest) != nullptr; }))
        << "the latest message again";
    EXPECT_EQ(tavi::findViewWithText(window(), "[草稿]明天见"), nullptr);
  }
}

// A text sent to a friend who is not signed in is answered as sent; the servers restart (as each
// scripts/run restarts them) before the friend signs in, and the friend's chat tab has it all the same.
TEST_F(AcrossScreensTest, ATextSentToAFriendWhoIsAwayArrivesAfterTheServersRestart) {
  launch();
  ASSERT_TRUE(servers_.chatWorldSeeded);
  ASSERT_TRUE(shell_testing::signInDemoUser(*window()));
  auto chat = openConversationWith("股友");
  ASSERT_TRUE(chat);
  auto input = chat->chatSessionInputBarControl->inputTextView;
  tap(input);
  ASSERT_TRUE(tavi::typeText(input, "收盘后再聊"));
  (void)tavi::hostPressKey(UIEditingKey::Return);  // the bar takes the key to send: judged by the server below
  auto sentToFriend = [&] {
    for (const auto& message : servers_.chat.Messages()) {
      if (message.fromUserId == "10086" && message.targetId == "10087" &&
          message.content.find("收盘后再聊") != std::string::npos) {
        return true;
      }
    }
    return false;
  };
  ASSERT_TRUE(showsWhen(sentToFriend));
  tapBack();
  signOut();

  const auto restarted = servers_.restartChat();
  ASSERT_TRUE(restarted);
  ASSERT_TRUE(shell_testing::signInUser(*window(), "13800138001", "123456"));
  tapTab(1);
  EXPECT_TRUE(showsWhen([&] { return tavi::findViewWithText(window(), "收盘后再聊") != nullptr; }))
      << "the text on the row of the conversation with the demo user";
}

// The demo user signs out and 股友 signs in on the same phone while the chat's navigation server keeps
// its answer past the client's patience, so the chat cannot yet name whose messages to open; then 股友
// leaves and comes back the same way. Each time the chat tab lists nothing meanwhile, none of the
// earlier user's conversations, and 股友's own once the chat connects, without being shown again, also
// when the connect brings no new message: the store the list reads opens only when the chat names 股友.
TEST_F(AcrossScreensTest, TheNextPersonsChatTabListsNothingOfTheEarlierUsersWhileTheChatIsStillLookedUp) {
  launch();
  ASSERT_TRUE(servers_.chatWorldSeeded);
  ASSERT_TRUE(shell_testing::signInDemoUser(*window()));
  tapTab(1);
  ASSERT_TRUE(showsWhen([&] { return showsConversationWith("价值群"); })) << "the demo user's own list";
  for (const char* next : {"another person", "the same person again"}) {
    SCOPED_TRACE(next);
    signOut();
    servers_.navi.answerAfter(1000);  // well past the client's wait for the navigation
    ASSERT_TRUE(shell_testing::signInUser(*window(), "13800138001", "123456"));
    tapTab(1);
    tavi::RunLoop::main().runFor(2);
    ASSERT_NE(ZCIMClient::sharedZCIMClient().getConnectionStatus(), ZCConnectionStatusConnected);
    EXPECT_EQ(rowNamesShown<ZUConversationTableViewCell>(&ZUConversationTableViewCell::nameLabel),
              std::vector<std::string>{})
        << "the earlier user's conversations, read from their messages";

    servers_.navi.answerAfter(0);
    ASSERT_TRUE(showsWhen([] { return ZCIMClient::sharedZCIMClient().getConnectionStatus() == ZCConnectionStatusConnected; }));
    EXPECT_TRUE(showsWhen([&] { return showsConversationWith("价值群"); })) << "股友's own group, from their own store";
  }
}

// The demo user signs out and 股友 signs in on the same phone while the chat server is away: until the
// chat has named 股友, the chat tab shows none of the demo user's conversations, and a line 股友 sends
// meanwhile shows as not sent, is sent again by its red mark once the chat is back, and is 股友's alone.
TEST_F(AcrossScreensTest, AnotherPersonSigningInBeforeTheChatConnectsGetsNothingOfTheEarlierUsersChats) {
  launch();
  ASSERT_TRUE(servers_.chatWorldSeeded);
  ASSERT_TRUE(shell_testing::signInDemoUser(*window()));
  {
    auto group = openConversationWith("价值群");
    ASSERT_TRUE(group);
    tap(group->chatSessionInputBarControl->inputTextView);
    ASSERT_TRUE(tavi::typeText(group->chatSessionInputBarControl->inputTextView, "只在我手机上"));
    (void)tavi::hostPressKey(UIEditingKey::Return);  // judged by the server below
    ASSERT_TRUE(showsWhen([&] { return servers_.chat.Messages().back().content.find("只在我手机上") != std::string::npos; }));
    tapBack();
  }
  signOut();
  servers_.chat.Stop();
  ASSERT_TRUE(shell_testing::signInUser(*window(), "13800138001", "123456"));
  tapTab(1);
  tavi::RunLoop::main().runFor(2);
  EXPECT_FALSE(showsConversationWith("价值群")) << "the demo user's conversation, read from their store";
  EXPECT_TRUE(tavi::findViewWithText(window(), "只在我手机上") == nullptr) << "the demo user's line";

  tapMyFriends();
  tapText("塔维演示");
  tapText("发消息");
  auto chat = std::dynamic_pointer_cast<ZCConversationViewController>(top());
  ASSERT_TRUE(chat);
  tap(chat->chatSessionInputBarControl->inputTextView);
  ASSERT_TRUE(tavi::typeText(chat->chatSessionInputBarControl->inputTextView, "在吗"));
  (void)tavi::hostPressKey(UIEditingKey::Return);  // judged by the rows below
  tavi::RunLoop::main().runFor(1);
  auto row = [&]() -> std::shared_ptr<ZCMessageModel> {
    for (const auto& model : chat->conversationDataRepository) {
      auto text = std::dynamic_pointer_cast<ZCTextMessage>(model->content);
      if (text && text->content == "在吗" && model->messageDirection == MessageDirection_SEND) return model;
    }
    return nullptr;
  };
  ASSERT_TRUE(row()) << "the bubble of the line sent";
  EXPECT_EQ(row()->sentStatus, SentStatus_FAILED);

  const auto restarted = servers_.restartChat();
  ASSERT_TRUE(restarted);
  ASSERT_TRUE(showsWhen([] { return ZCIMClient::sharedZCIMClient().getConnectionStatus() == ZCConnectionStatusConnected; }));
  std::shared_ptr<ZCMessageCell> cell;
  window()->layoutIfNeeded();
  for (const auto& shown : tavi::findViews<ZCMessageCell>(window())) {
    if (shown->model() == row()) cell = shown;
  }
  ASSERT_TRUE(cell);
  tap(cell->messageFailedStatusView);
  ASSERT_TRUE(showsWhen([&] {
    for (const auto& message : restarted->Messages()) {
      if (message.fromUserId == "10087" && message.targetId == "10086" && message.content.find("在吗") != std::string::npos) return true;
    }
    return false;
  }));
  tavi::RunLoop::main().runFor(1);
  ASSERT_TRUE(row());
  EXPECT_EQ(row()->sentStatus, SentStatus_SENT);
  size_t sentFromHere = 0;
  for (const auto& message : ZCIMClient::sharedZCIMClient().getLatestMessages(ConversationType_PRIVATE, "10086", 20)) {
    auto text = std::dynamic_pointer_cast<ZCTextMessage>(message->content);
    sentFromHere += text && text->content == "在吗" && message->sentStatus == SentStatus_SENT;
  }
  EXPECT_EQ(sentFromHere, 1u) << "股友's store";
}

// A sign-in at once after a sign-out, while the sign-out's dissolve still runs, gives the next user
// a tab screen of their own: not the one the signed-out user left, with their settings on top.
TEST_F(AcrossScreensTest, ASignInRightAfterASignOutGetsAFreshTabScreen) {
  launch();
  ASSERT_TRUE(shell_testing::signInDemoUser(*window()));
  const size_t firstTab = tabs()->selectedIndex();
  const auto signedOut = window()->rootViewController();
  tapTab(4);
  tapText("设置");
  auto settings = std::dynamic_pointer_cast<ZUSettingViewController>(top());
  ASSERT_TRUE(settings);
  // Not tap(): its second of the clock would let the dissolve end.
  window()->layoutIfNeeded();
  ASSERT_TRUE(tavi::tapView(settings->exitLoginButton.lock()));
  ASSERT_TRUE(showsWhen([&] { return shell_testing::topScreen(*window())->className() == "ZULoginViewController"; }));
  ASSERT_TRUE(shell_testing::signInUser(*window(), "13800138004", "123456"));
  EXPECT_NE(window()->rootViewController().get(), signedOut.get());
  EXPECT_NE(top()->className(), "ZUSettingViewController");
  EXPECT_EQ(tabs()->selectedIndex(), firstTab);
  tavi::RunLoop::main().runFor(1);  // the dissolve ends
  EXPECT_EQ(ZUViewControllerFactory::factory().mainViewController().get(), window()->rootViewController().get())
      << "the tab screen shown is the one the factory pushes on";
}

// Whichever way a user is signed out (退出登录, or the profile alone as a changed password or a
// sign-in elsewhere does), the defaults file, which any program of the user's may read, keeps
// nothing of their chat sign-in: not the token, nor the navigation answer asked with it. The next
// user chats at once, also on a sign-in right after the sign-out.
TEST_F(AcrossScreensTest, ASignOutLeavesNoChatSignInInTheDefaultsFile) {
  launch();
  auto& chat = ZCIMClient::sharedZCIMClient();
  const std::string defaultsFile = tavi::UserDefaults::standard().filePath();
  auto chatsAs = [&](const std::string& userId) {
    return showsWhen([&] {
      return chat.getConnectionStatus() == ZCConnectionStatusConnected && chat.currentUserId() == userId;
    });
  };
  const struct {
    const char* way;
    const char* mobile;
    const char* userId;
    std::function<void()> signOut;
  } users[] = {
      {"退出登录", "13800138000", "10086", [&] { signOut(); }},
      {"the profile's sign-out", "13800138004", "10090",
       [&] {
         ZUProfileManager::manager().userLogout();
         ZUViewControllerFactory::factory().showLoginViewControllerAfterSignOut();
         ASSERT_TRUE(showsWhen([&] { return top()->className() == "ZULoginViewController"; }));
       }},
      {"退出登录 again", "13800138000", "10086", [&] { signOut(); }},
  };
  for (const auto& user : users) {
    SCOPED_TRACE(user.way);
    ASSERT_TRUE(shell_testing::signInUser(*window(), user.mobile, "123456"));
    ASSERT_TRUE(chatsAs(user.userId)) << "the chat signs in as " << user.userId;
    const std::string token = ZUProfileManager::manager().zephCloudToken().value_or("");
    ASSERT_FALSE(token.empty());
    // Signed in, the navigation answer is kept with the token it was asked with.
    ASSERT_NE(tavi::readFile(defaultsFile).value_or("").find(token), std::string::npos);
    user.signOut();
    tavi::RunLoop::main().runFor(2);
    const std::string kept = tavi::readFile(defaultsFile).value_or("");
    EXPECT_EQ(kept.find(token), std::string::npos) << "the chat token is still in the defaults file";
    EXPECT_EQ(kept.find("ZC_NAVIDATAINFO"), std::string::npos) << "the navigation answer is still kept";
    EXPECT_NE(chat.getConnectionStatus(), ZCConnectionStatusConnected) << "the chat is still signed in";
  }
  // The signed-out user's way back in.
  ASSERT_TRUE(shell_testing::signInDemoUser(*window()));
  EXPECT_TRUE(chatsAs("10086"));
}

// A nickname or signature saved while the server's answer is slow, and the editor left by the bar's
// back button before it came: once the server has taken it, the me tab shows it, as it would had
// the person waited.
TEST_F(AcrossScreensTest, AProfileFieldSavedAndLeftBeforeItsAnswerIsStillKept) {
  launch();
  ASSERT_TRUE(shell_testing::signInDemoUser(*window()));
  const double late = holdBack("func_account_update", 10);
  struct Case {
    const char* row;     // on the personal page
    const char* editor;  // the screen the row opens
    const char* sent;    // the field's name in the update
    const char* typed;
  };
  for (const Case& c : {Case{"昵称", "ZUNicknameViewController", "nick_name", "慢慢来"},
                        Case{"个性签名", "ZUPersonalizedSignatureViewController", "profile", "长线持有"}}) {
    SCOPED_TRACE(c.row);
    tapTab(4);
    const auto me = top();
    ASSERT_EQ(me->className(), "ZUMySettingViewController");
    tapText(ZUProfileManager::manager().nickName().value_or(""));  // the header row
    tapText(c.row);
    ASSERT_EQ(top()->className(), c.editor);
    std::shared_ptr<UIView> field;
    if (auto nickname = std::dynamic_pointer_cast<ZUNicknameViewController>(top())) field = nickname->nickNameTF.lock();
    if (auto signature = std::dynamic_pointer_cast<ZUPersonalizedSignatureViewController>(top())) {
      field = signature->signatureText.lock();
    }
    ASSERT_TRUE(field);
    tap(field);
    for (int i = 0; i < 20; ++i) (void)tavi::hostPressKey(UIEditingKey::Backspace);  // judged by the saved text below
    ASSERT_TRUE(tavi::hostTypeText(c.typed));
    tapText("确定");
    ASSERT_TRUE(showsWhen([&] { return !servers_.api.requestsFor("user", "func_account_update").empty(); }));
    EXPECT_EQ(servers_.api.lastBody("user", "func_account_update").value(c.sent, ""), c.typed);
    tapBack();
    tavi::RunLoop::main().runFor(late + 1);
    tapBack();
    ASSERT_EQ(top().get(), me.get());
    EXPECT_NE(tavi::findViewWithText(window(), c.typed), nullptr) << "on the me tab";
    servers_.api.clearRequests();
  }
}

// The same for the sex chosen on the personal page, left by the bar's back button before the
// answer: the page opened again shows the new choice.
TEST_F(AcrossScreensTest, ASexChosenAndLeftBeforeItsAnswerIsStillKept) {
  launch();
  ASSERT_TRUE(shell_testing::signInDemoUser(*window()));
  const double late = holdBack("func_account_update", 10);
  tapTab(4);
  const auto me = top();
  const std::string nickname = ZUProfileManager::manager().nickName().value_or("");
  tapText(nickname);  // the header row
  ASSERT_EQ(top()->className(), "ZUPersonInfoSettingViewController");
  ASSERT_NE(tavi::findViewWithText(window(), "男"), nullptr) << "the demo user's sex";
  tapText("性别");
  tapText("女");
  ASSERT_TRUE(showsWhen([&] { return !servers_.api.requestsFor("user", "func_account_update").empty(); }));
  EXPECT_EQ(servers_.api.lastBody("user", "func_account_update").value("sex", ""), "0");
  tapBack();
  ASSERT_EQ(top().get(), me.get());
  tavi::RunLoop::main().runFor(late + 1);
  tapText(nickname);
  ASSERT_EQ(top()->className(), "ZUPersonInfoSettingViewController");
  EXPECT_NE(tavi::findViewWithText(window(), "女"), nullptr);
}

// The same photo's upload answered only after the person signed out and another user signed in: the
// photo becomes nobody's avatar, and nothing is sent with the next user's sign-in.
TEST_F(AcrossScreensTest, AnAvatarUploadAnsweredAfterASignOutIsNotTheNextUsers) {
  image_picker_testing::ScopedPickerFolder photos(tavi::joinPath(tavi::homeDirectory(), "avatar-photos"),
                                                  image_picker_testing::PhonePhotos(1));
  launch();
  ASSERT_TRUE(shell_testing::signInDemoUser(*window()));
  tapTab(4);
  const double late = chooseAvatarLeavingItsUploadLate();
  signOut();
  ASSERT_TRUE(shell_testing::signInUser(*window(), "13800138004", "123456"));  // 小鹿
  const auto avatar = ZUProfileManager::manager().userAvatar();
  tavi::RunLoop::main().runFor(late + 1);
  EXPECT_TRUE(servers_.api.requestsFor("user", "func_account_update").empty());
  EXPECT_EQ(ZUProfileManager::manager().userAvatar(), avatar);
}

// A number change whose answer comes only after the person left it, signed out and another user
// signed in: the next user's personal page shows their own number, not the number the first changed to.
TEST_F(AcrossScreensTest, ANumberChangeAnsweredAfterASignOutIsNotTheNextUsers) {
  launch();
  ASSERT_TRUE(shell_testing::signInDemoUser(*window()));
  tapTab(4);
  tapText(ZUProfileManager::manager().nickName().value_or(""));  // the header row
  tapText("手机号码");
  tapText("更换手机号");
  auto verify = std::dynamic_pointer_cast<ZUVerifyPhoneNumberController>(top());
  ASSERT_TRUE(verify) << top()->className();
  for (const auto& [field, text] : {std::pair{verify->OriginalPhoneNumTF.lock(), "13800138000"},
                                    std::pair{verify->loginPasswordTF.lock(), "123456"}}) {
    tap(field);
    ASSERT_TRUE(tavi::hostTypeText(text));
  }
  tap(verify->nextButton.lock());
  verify.reset();
  std::shared_ptr<ZUChangePhoneNumberController> change;
  ASSERT_TRUE(showsWhen([&] { return (change = std::dynamic_pointer_cast<ZUChangePhoneNumberController>(top())) != nullptr; }));
  const std::string number = "13912345678";
  tap(change->NewPhoneNumberTF.lock());
  ASSERT_TRUE(tavi::hostTypeText(number));
  tap(change->verficationCodeButton.lock());
  ASSERT_TRUE(showsWhen([&] { return !servers_.api.lastSmsCode(number).empty(); }));
  tap(change->VerificationCodeTF.lock());
  ASSERT_TRUE(tavi::hostTypeText(servers_.api.lastSmsCode(number)));
  const double late = holdBack("func_user_check_code", 10);
  tap(change->nextStepButton.lock());
  change.reset();
  ASSERT_TRUE(showsWhen([&] { return !servers_.api.requestsFor("user", "func_user_check_code").empty(); }));
  while (top()->className() != "ZUMySettingViewController") tapBack();
  signOut();
  ASSERT_TRUE(shell_testing::signInUser(*window(), "13800138004", "123456"));  // 小鹿
  tavi::RunLoop::main().runFor(late + 1);
  EXPECT_EQ(ZUProfileManager::manager().mobile_no(), std::optional<std::string>("13800138004"));
  tapTab(4);
  tapText("小鹿");  // the header row
  EXPECT_NE(tavi::findViewWithText(window(), "138****8004"), nullptr);
}

// A privacy switch tapped twice while its first answer is still coming: the server keeps what the
// switch shows once both answers are in, and the page opened again shows it. Each answer turned the
// page's own record over, so after two the switch showed off over a server that kept it on.
TEST_F(AcrossScreensTest, APrivacySwitchTappedTwiceWhileItsAnswerIsLateKeepsWhatItShows) {
  launch();
  ASSERT_TRUE(shell_testing::signInDemoUser(*window()));
  auto openPrivacy = [&] {
    tapTab(4);
    tapText("设置");
    ASSERT_TRUE(showsWhen([&] { return servers_.api.requestsFor("user", "func_user_setting_query").size() >= 3; }));
    tavi::RunLoop::main().runFor(1);
    tapText("隐私");
  };
  openPrivacy();
  auto privacy = std::dynamic_pointer_cast<ZUPrivacySettingController>(top());
  ASSERT_TRUE(privacy) << top()->className();
  auto byMobile = privacy->acceptSwich.lock();  // 可通过手机号搜索到我, on for the demo user
  ASSERT_TRUE(byMobile && byMobile->isOn());
  const double late = holdBack("func_user_setting_update", 5);
  tap(byMobile);
  EXPECT_FALSE(byMobile->isOn());
  tap(byMobile);
  EXPECT_TRUE(byMobile->isOn()) << "the second tap, before the first answer";
  tavi::RunLoop::main().runFor(late + 1);
  ASSERT_EQ(servers_.api.requestsFor("user", "func_user_setting_update").size(), 2u);
  EXPECT_EQ(servers_.api.lastBody("user", "func_user_setting_update").value("setting_value", ""), "1");
  EXPECT_TRUE(byMobile->isOn()) << "once both answers are in";

  servers_.api.clearScripts();
  servers_.api.clearRequests();
  tapBack();
  tapBack();
  openPrivacy();
  privacy = std::dynamic_pointer_cast<ZUPrivacySettingController>(top());
  ASSERT_TRUE(privacy);
  EXPECT_TRUE(privacy->acceptSwich.lock()->isOn()) << "opened again";
}

// 修改密码 left by the bar's back button while the server is slow to answer the change: the person,
// on the settings they went back to, is told the password changed, and the alert's 确定 takes them to
// the sign-in screen, where the new password signs them in.
TEST_F(AcrossScreensTest, APasswordChangeLeftBeforeItsAnswerStillEndsAtTheSignIn) {
  launch();
  ASSERT_TRUE(shell_testing::signInDemoUser(*window()));
  tapTab(4);
  tapText("设置");
  const auto settings = top();
  tapText("修改密码");
  auto modify = std::dynamic_pointer_cast<ZUModifyPasswordViewController>(top());
  ASSERT_TRUE(modify) << top()->className();
  const double late = holdBack("func_user_update_passwd", 10);
  for (const auto& [field, text] : {std::pair{modify->originalPassword.lock(), "123456"},
                                    std::pair{modify->NewPassword.lock(), "654321a"},
                                    std::pair{modify->confirmNewPwd.lock(), "654321a"}}) {
    tap(field);
    ASSERT_TRUE(tavi::hostTypeText(text));
  }
  tap(modify->confirmButtom.lock());
  modify.reset();
  ASSERT_TRUE(showsWhen([&] { return !servers_.api.requestsFor("user", "func_user_update_passwd").empty(); }));
  tapBack();
  ASSERT_EQ(top(), settings);
  tavi::RunLoop::main().runFor(late + 1);
  ASSERT_NE(tavi::findViewWithText(window(), "修改密码成功，请重新登录"), nullptr) << "the person is told";
  tapText("确定");
  EXPECT_TRUE(showsWhen([&] { return shell_testing::topScreen(*window())->className() == "ZULoginViewController"; }));
  tavi::RunLoop::main().runFor(1);
  EXPECT_EQ(tavi::findViewWithText(window(), "修改密码成功，请重新登录"), nullptr) << "the alert is gone";
  servers_.api.clearScripts();
  EXPECT_TRUE(shell_testing::signInUser(*window(), "13800138000", "654321a"));
}

// The QR card of the me tab, opened once, then the nickname changed: the card opened again names the
// user as they are now. The card is kept for the next time and kept the first name.
TEST_F(AcrossScreensTest, TheMeTabsQRCardShowsANicknameChangedSinceItFirstOpened) {
  launch();
  ASSERT_TRUE(shell_testing::signInDemoUser(*window()));
  tapTab(4);
  const auto me = std::dynamic_pointer_cast<ZUMySettingViewController>(top());
  ASSERT_TRUE(me);
  auto openCard = [&] {
    auto header = meHeader();
    tap(header ? header->QRCodeButton.lock() : nullptr);
    return me->QRCodeView();
  };
  auto card = openCard();
  ASSERT_EQ(card->superview(), window());
  EXPECT_EQ(card->nickNameLabel.lock()->text(), "塔维演示");
  tap(card);
  ASSERT_FALSE(card->superview());
  tapText("塔维演示");  // the header row
  tapText("昵称");
  auto editor = std::dynamic_pointer_cast<ZUNicknameViewController>(top());
  ASSERT_TRUE(editor);
  auto field = editor->nickNameTF.lock();
  editor.reset();
  tap(field);
  for (int i = 0; i < 20; ++i) (void)tavi::hostPressKey(UIEditingKey::Backspace);  // judged by the name below
  typeAndConfirm(field, "慢慢来", "func_account_update");
  tavi::RunLoop::main().runFor(2);
  tapBack();
  ASSERT_EQ(top(), me);
  card = openCard();
  ASSERT_EQ(card->superview(), window());
  EXPECT_EQ(card->nickNameLabel.lock()->text(), "慢慢来");
}

// A phone's photo chosen as the avatar on 头像, left by the bar's back button while its upload is
// slow to be answered: the upload answered, the avatar is still changed, on the me tab the person went
// back to and on the server. The upload's answer found the screen gone and went no further.
TEST_F(AcrossScreensTest, AnAvatarLeftWhileItsUploadIsLateIsStillChosen) {
  image_picker_testing::ScopedPickerFolder photos(tavi::joinPath(tavi::homeDirectory(), "avatar-photos"),
                                                  image_picker_testing::PhonePhotos(1));  // red at the top
  launch();
  ASSERT_TRUE(shell_testing::signInDemoUser(*window()));
  tapTab(4);
  const auto me = top();
  auto avatarIsRed = [&] {
    auto header = meHeader();
    auto head = header ? header->headImage.lock() : nullptr;
    if (!head) return false;
    const CGImage shown = UIViewRenderer::imageOfView(*head, 1);
    const UIColor colour = shown.pixelAt(shown.pixelWidth() / 2, shown.pixelHeight() / 5);
    return colour.red() > colour.blue() + 0.3;
  };
  ASSERT_FALSE(avatarIsRed()) << "the demo user's avatar";
  const double late = chooseAvatarLeavingItsUploadLate();
  ASSERT_EQ(top().get(), me.get());
  tavi::RunLoop::main().runFor(late + 1);
  ASSERT_EQ(servers_.api.requestsFor("user", "func_account_update").size(), 1u) << "the avatar chosen";
  EXPECT_TRUE(showsWhen(avatarIsRed)) << "on the me tab";
}

// A nickname or signature editor left by the bar's back button before the answer, the person staying
// on the personal page it opened from: the answer, once in, shows on that page where the person is.
TEST_F(AcrossScreensTest, AFieldSavedLateShowsOnThePersonalPageThePersonWentBackTo) {
  launch();
  ASSERT_TRUE(shell_testing::signInDemoUser(*window()));
  const double late = holdBack("func_account_update", 10);
  tapTab(4);
  tapText(ZUProfileManager::manager().nickName().value_or(""));  // the header row
  const auto page = top();
  ASSERT_EQ(page->className(), "ZUPersonInfoSettingViewController");
  for (const auto& [row, typed] : {std::pair<std::string, std::string>{"昵称", "慢慢来"}, {"个性签名", "长线持有"}}) {
    SCOPED_TRACE(row);
    tapText(row);
    std::shared_ptr<UIView> field;
    if (auto nickname = std::dynamic_pointer_cast<ZUNicknameViewController>(top())) field = nickname->nickNameTF.lock();
    if (auto signature = std::dynamic_pointer_cast<ZUPersonalizedSignatureViewController>(top())) {
      field = signature->signatureText.lock();
    }
    ASSERT_TRUE(field) << top()->className();
    tap(field);
    for (int i = 0; i < 20; ++i) (void)tavi::hostPressKey(UIEditingKey::Backspace);  // judged by the text shown below
    typeAndConfirm(field, typed, "func_account_update");
    tapBack();
    ASSERT_EQ(top().get(), page.get());
    EXPECT_EQ(tavi::findViewWithText(window(), typed), nullptr) << "not before the answer";
    tavi::RunLoop::main().runFor(late + 1);
    EXPECT_NE(tavi::findViewWithText(window(), typed), nullptr) << "once answered";
    servers_.api.clearRequests();
  }
}

// A stock taken off the watch list on its detail screen is gone from the list the person goes back
// to, though the server's list of favourites is slow to come; the other rows keep their order.
TEST_F(AcrossScreensTest, AStockRemovedOnItsDetailLeavesTheWatchListAtOnce) {
  launch();
  ASSERT_TRUE(shell_testing::signInDemoUser(*window()));
  tapTab(2);
  ASSERT_TRUE(showsWhen([&] { return watches("恒生电子"); }));
  auto left = watched();
  left.erase(std::find(left.begin(), left.end(), "恒生电子"));
  const auto market = top();
  tapText("恒生电子");
  ASSERT_NE(top().get(), market.get()) << "the stock's detail";
  holdBack("func_user_stock_query", 20);
  ASSERT_TRUE(showsWhen([&] { return tavi::findViewWithText(window(), "－删除自选") != nullptr; }));
  tapText("－删除自选");
  // The removal answered, as the person sees it: the button offers to add the stock again.
  ASSERT_TRUE(showsWhen([&] { return tavi::findViewWithText(window(), "＋添加自选") != nullptr; }));
  tapBack();
  ASSERT_EQ(top().get(), market.get());
  tavi::RunLoop::main().runFor(1);
  EXPECT_EQ(watched(), left) << "the other stocks stay, in their order";
}

// The watch list stays open under the screens the person goes to from it: a stock taken off on its
// page and one added on the search show on it as the person comes back, and its quote refreshes
// after that, sorted by a column or not, keep a row for each favourite and none for the one taken
// off. The server's list is held back, so only what the client keeps tells the list.
TEST_F(AcrossScreensTest, TheWatchListFollowsStocksAddedAndTakenOffOnOtherScreens) {
  launch();
  ASSERT_TRUE(shell_testing::signInDemoUser(*window()));
  tapTab(2);
  ASSERT_TRUE(showsWhen([&] { return watches("恒生电子"); }));
  const auto market = top();
  holdBack("func_user_stock_query", 1000);
  auto expected = watched();
  expected.erase(std::find(expected.begin(), expected.end(), "恒生电子"));

  tapText("恒生电子");
  ASSERT_TRUE(showsWhen([&] { return tavi::findViewWithText(window(), "－删除自选") != nullptr; }));
  tapText("－删除自选");
  ASSERT_TRUE(showsWhen([&] { return tavi::findViewWithText(window(), "＋添加自选") != nullptr; }));
  tapBack();
  ASSERT_EQ(top().get(), market.get());

  tap(inSight([&] { return tavi::findViewWithText(window(), "+ 添加自选股"); }));
  ASSERT_EQ(top()->className(), kZUStockSearchClass);
  ASSERT_TRUE(tavi::hostTypeText("600030"));
  std::shared_ptr<ZUStockSearchCell> found;
  ASSERT_TRUE(showsWhen([&] {
    window()->layoutIfNeeded();
    for (const auto& row : tavi::findViews<ZUStockSearchCell>(window())) {
      if (row->stock && row->stock->stockCode == "600030" && tavi::isVisibleOnScreen(*row)) found = row;
    }
    return found != nullptr;
  }));
  tap(found->addFavButton.lock());
  ASSERT_TRUE(showsWhen([&] { return found->isStored; })) << "中信证券 added";
  tapText("取消");
  ASSERT_EQ(top().get(), market.get());
  expected.push_back("中信证券");

  for (const char* column : {"", "涨跌幅"}) {
    SCOPED_TRACE(column);
    if (*column) tapText(column);
    tavi::RunLoop::main().runFor(2 * ZUMyStockListView::kRefreshInterval);
    auto shown = watched();
    if (*column) {
      std::sort(shown.begin(), shown.end());
      std::sort(expected.begin(), expected.end());
    }
    EXPECT_EQ(shown, expected);
  }
}

// A list of favourites the watch list asked for before the person took a stock off it (by a swipe
// on its row, or on its detail screen) comes after: the stock stays off the list and out of the
// local store, rather than coming back until the next refresh.
TEST_F(AcrossScreensTest, AFavouritesAnswerAskedBeforeARemovalDoesNotBringTheStockBack) {
  launch();
  // The server keeps the demo user's favourites, so a removal is in its next list.
  servers_.api.keepFavourites(10086, "",
                              nlohmann::ordered_json::array({{{"stock_code", "600570"}, {"stock_market", "XSHG.ESA"}, {"stock_name", "恒生电子"}},
                                                             {{"stock_code", "600519"}, {"stock_market", "XSHG.ESA"}, {"stock_name", "贵州茅台"}},
                                                             {{"stock_code", "000002"}, {"stock_market", "XSHE.ESA"}, {"stock_name", "万科A"}}}));
  ASSERT_TRUE(shell_testing::signInDemoUser(*window()));
  tapTab(2);
  const auto market = top();
  auto stored = [] {
    std::vector<std::string> names;
    for (const auto& stock : ZUCoreDataBusiManager::manager().findAllFavStocks()) names.push_back(stock->stockName);
    return names;
  };
  struct Case {
    const char* stock;
    bool onDetail;  // else swiped off the list
  };
  for (const Case& c : {Case{"恒生电子", false}, Case{"贵州茅台", true}}) {
    SCOPED_TRACE(c.stock);
    ASSERT_TRUE(showsWhen([&] { return watches(c.stock); }));
    servers_.api.clearScripts();
    const size_t asked = servers_.api.requestsFor("user", "func_user_stock_query").size();
    const double late = holdBack("func_user_stock_query", 20);
    ASSERT_TRUE(showsWhen([&] { return servers_.api.requestsFor("user", "func_user_stock_query").size() > asked; }))
        << "the page's refresh asks while the stock is still a favourite";
    const size_t deletes = servers_.api.requestsFor("user", "func_user_stock_delete").size();
    if (c.onDetail) {
      tapText(c.stock);
      ASSERT_TRUE(showsWhen([&] { return tavi::findViewWithText(window(), "－删除自选") != nullptr; }));
      tapText("－删除自选");
    } else {
      // The row dragged towards the left by a finger, on the market tab's pager, and its 删除 tapped.
      const CGPoint at = screen_walk::centreOf(*tavi::findViewWithText(window(), c.stock));
      tavi::drag(window(), CGPointMake(window()->bounds().size.width - 40, at.y), CGPointMake(60, at.y));
      tavi::RunLoop::main().runFor(1);
      EXPECT_EQ(top().get(), market.get());
      tapText("删除");
    }
    ASSERT_TRUE(showsWhen([&] { return servers_.api.requestsFor("user", "func_user_stock_delete").size() > deletes; }));
    // The lists asked from now on stay away while the early one lands.
    holdBack("func_user_stock_query", 1000);
    tavi::RunLoop::main().runFor(1);
    if (c.onDetail) tapBack();
    ASSERT_EQ(top().get(), market.get());
    tavi::RunLoop::main().runFor(late);
    const auto names = stored();
    EXPECT_FALSE(watches(c.stock)) << "on the watch list";
    EXPECT_EQ(std::find(names.begin(), names.end(), c.stock), names.end()) << "in the local store";
    servers_.api.clearScripts();
    tavi::RunLoop::main().runFor(late);  // the refresh answered at once again
    EXPECT_FALSE(watches(c.stock)) << "once the server's own list is in";
    EXPECT_TRUE(watches("万科A"));
  }
}

// On a fresh phone the stock search and a stock's page know the watch list of the user who signed
// in, though the market tab's watch list has not shown yet; after a sign-out the next user finds
// their own list there, not the one before. 贵州茅台 is the demo user's, 中信证券 13800138001's.
TEST_F(AcrossScreensTest, TheSearchAndAStocksPageKnowTheSignedInUsersWatchListBeforeItShows) {
  launch();
  struct Case {
    const char* mobile;
    bool watchesMaotai, watchesCitic;
  };
  for (const Case& c : {Case{"13800138000", true, false}, Case{"13800138001", false, true}}) {
    SCOPED_TRACE(c.mobile);
    if (tabs()) signOut();
    ASSERT_TRUE(shell_testing::signInUser(*window(), c.mobile, "123456"));
    ASSERT_EQ(tabs()->selectedIndex(), 0u) << "on 发现, the market tab never chosen";
    EXPECT_EQ(searchOffersRemoval("600519"), c.watchesMaotai);
    EXPECT_EQ(searchOffersRemoval("600030"), c.watchesCitic);
    EXPECT_EQ(pageOffersRemoval("600519", "XSHG.ESA"), c.watchesMaotai);
    EXPECT_EQ(pageOffersRemoval("600030", "XSHG.ESA"), c.watchesCitic);
  }
}

// The demo user's favourites, asked as they signed in, come only after they signed out and
// 13800138001 signed in: the next user's search does not take the demo user's stocks for theirs.
TEST_F(AcrossScreensTest, AWatchListAnsweredAfterASignOutIsNotTheNextUsers) {
  launch();
  const double late = holdBack("func_user_stock_query", 20);
  ASSERT_TRUE(shell_testing::signInDemoUser(*window()));
  ASSERT_TRUE(showsWhen([&] { return !servers_.api.requestsFor("user", "func_user_stock_query").empty(); }));
  signOut();
  servers_.api.clearScripts();
  ASSERT_TRUE(shell_testing::signInUser(*window(), "13800138001", "123456"));
  tavi::RunLoop::main().runFor(late);
  EXPECT_EQ(searchOffersRemoval("600519"), false) << "贵州茅台, the demo user's";
  EXPECT_EQ(searchOffersRemoval("600030"), true) << "中信证券, 13800138001's own";
}

// The next user's start-up runs out of time before the server renews their session, so the tabs
// show before their own store is opened: the search does not read the store of the user before.
TEST_F(AcrossScreensTest, ASignOutLeavesTheWatchListToNobodyWhileTheNextStartUpIsSlow) {
  launch();
  ASSERT_TRUE(shell_testing::signInDemoUser(*window()));
  ASSERT_EQ(searchOffersRemoval("600519"), true) << "贵州茅台, the demo user's";
  signOut();
  holdBack("func_long_login", 2 * ZUManagerInitializeTool::kRunBound);
  ASSERT_TRUE(shell_testing::signInUser(*window(), "13800138001", "123456"));
  EXPECT_EQ(searchOffersRemoval("600519"), false);
}

// A group renamed on its settings, whose answer comes once the person is back in the group's
// conversation: the conversation's title shows the new name when the answer lands.
TEST_F(AcrossScreensTest, AGroupRenamedLateRetitlesTheConversationThePersonIsIn) {
  launch();
  ASSERT_TRUE(servers_.chatWorldSeeded);
  ASSERT_TRUE(shell_testing::signInDemoUser(*window()));
  tapTab(1);
  ASSERT_TRUE(showsWhen([&] { return tavi::findViewWithText(window(), "价值群") != nullptr; }));
  tapText("价值群");
  const auto chat = top();
  ASSERT_TRUE(std::dynamic_pointer_cast<ZCConversationViewController>(chat));
  // The title the bar draws over the conversation.
  auto titled = [&] {
    auto item = chat->navigationController()->navigationBar()->topItem();
    return item ? item->title() : std::string();
  };
  ASSERT_EQ(titled(), "价值群");
  const double late = renameGroupFromItsChatLate("长线群");
  tapBack();
  tapBack();
  ASSERT_EQ(top().get(), chat.get());
  EXPECT_EQ(titled(), "价值群") << "before the answer";
  tavi::RunLoop::main().runFor(late + 1);
  EXPECT_EQ(titled(), "长线群") << "once the server took the name";
}

// The same rename, begun from the 群聊 list of 我的好友 and answered once the person is back on that
// list: its row takes the new name there, not only when the list is opened again.
TEST_F(AcrossScreensTest, AGroupRenamedLateRenamesItsRowOnTheGroupListThePersonWentBackTo) {
  launch();
  ASSERT_TRUE(servers_.chatWorldSeeded);
  ASSERT_TRUE(shell_testing::signInDemoUser(*window()));
  tapTab(1);
  tapMyFriends();
  ASSERT_TRUE(showsWhen([&] { return !friendsShown().empty(); }));
  tapText("群聊");
  const auto list = top();
  ASSERT_EQ(list->className(), "ZUGroupListViewController");
  auto rows = [&] {
    std::vector<std::string> names;
    window()->layoutIfNeeded();
    for (const auto& cell : tavi::findViews<ZUFriendsTableViewCell>(list->view())) {
      if (tavi::isVisibleOnScreen(*cell)) names.push_back(cell->nameLabel->text());
    }
    return names;
  };
  ASSERT_TRUE(showsWhen([&] { return holds(rows(), "价值群"); }));
  tapText("价值群");
  ASSERT_TRUE(std::dynamic_pointer_cast<ZCConversationViewController>(top()));
  const double late = renameGroupFromItsChatLate("长线群");
  tapBack();
  tapBack();
  tapBack();
  ASSERT_EQ(top().get(), list.get());
  EXPECT_EQ(rows(), std::vector<std::string>{"价值群"}) << "before the answer";
  tavi::RunLoop::main().runFor(late + 1);
  EXPECT_EQ(rows(), std::vector<std::string>{"长线群"}) << "once the server took the name";
}

// A number looked up on 添加好友 opens that user's page when the answer comes; a person who went on
// to another screen meanwhile (MATCH一下) stays there, and a number looked up twice opens one page.
TEST_F(AcrossScreensTest, ALateLookupOnAddFriendOpensNothingOverWhereThePersonWent) {
  launch();
  ASSERT_TRUE(shell_testing::signInDemoUser(*window()));
  const double late = holdBack("func_query_match_user", 10);
  openAddFriend();
  const auto adding = top();
  struct Case {
    const char* mobile;
    bool again;           // looked up once more before the answer
    const char* goesTo;   // the menu row tapped while the answer is slow, or nullptr
    const char* shows;
    size_t pushed;        // screens above 添加好友 once the answers came
  };
  for (const Case& c : {Case{"13800138005", false, "MATCH一下", "ZUMatchViewController", 1},
                        Case{"13800138005", true, nullptr, "ZUStrangerDynamicViewController", 1}}) {
    SCOPED_TRACE(c.goesTo ? c.goesTo : "twice");
    lookUpMobile(c.mobile);
    if (c.again) lookUpMobile(c.mobile);
    if (c.goesTo) tapText(c.goesTo);
    tavi::RunLoop::main().runFor(late + 1);
    EXPECT_EQ(top()->className(), c.shows);
    const auto& stack = adding->navigationController()->viewControllers();
    const auto at = std::find(stack.begin(), stack.end(), adding);
    ASSERT_NE(at, stack.end());
    EXPECT_EQ(static_cast<size_t>(stack.end() - at - 1), c.pushed);
    while (top() != adding) tapBack();
  }
}

// Strangers write to the demo user before the chat tab was ever opened: 小鹿 while the person is on
// 发现, then 阿杰 while they are signed out and another user is signed in, a message that comes with
// the next sign-in. Each time the badge counts the new conversation once, and the chat tab shows
// its row by the stranger's name, with the badge the same before and after.
TEST_F(AcrossScreensTest, AStrangersMessageFromBeforeTheChatTabIsListedByNameAndCountedOnce) {
  launch();
  ASSERT_TRUE(servers_.chatWorldSeeded);
  ASSERT_TRUE(shell_testing::signInDemoUser(*window()));
  tapTab(0);
  auto unread = [] { return ZCIMClient::sharedZCIMClient().getUnreadCount(std::vector<uint64_t>{1, 3}); };
  auto badgeReads = [&](int count) { return shownChatBadge() == ZephYunManager::badgeValueForCount(count); };
  ASSERT_TRUE(showsWhen([&] { return unread() > 0 && badgeReads(unread()); })) << "the lines waiting for the sign-in";
  tavi::RunLoop::main().runFor(5);
  const int waiting = unread();
  ASSERT_TRUE(badgeReads(waiting));
  auto steadily = [&](int count) {
    EXPECT_TRUE(badgeReads(count)) << shownChatBadge().value_or("none");
    tavi::RunLoop::main().runFor(5);
    EXPECT_TRUE(badgeReads(count)) << shownChatBadge().value_or("none");
  };

  servers_.chat.PublishAsServer("10090", 1, "10086", "ZC:TxtMsg", R"({"content":"你好"})");
  ASSERT_TRUE(showsWhen([&] { return badgeReads(waiting + 1); })) << shownChatBadge().value_or("none");
  steadily(waiting + 1);
  tapTab(1);
  EXPECT_TRUE(showsWhen([&] { return showsConversationWith("小鹿"); }));
  steadily(waiting + 1);

  signOut();
  servers_.chat.PublishAsServer("10091", 1, "10086", "ZC:TxtMsg", R"({"content":"在吗"})");
  ASSERT_TRUE(shell_testing::signInUser(*window(), "13800138004", "123456"));
  tavi::RunLoop::main().runFor(2);
  signOut();
  ASSERT_TRUE(shell_testing::signInDemoUser(*window()));
  ASSERT_TRUE(showsWhen([&] { return badgeReads(waiting + 2); })) << shownChatBadge().value_or("none");
  steadily(waiting + 2);
  tapTab(1);
  EXPECT_TRUE(showsWhen([&] { return showsConversationWith("阿杰") && showsConversationWith("小鹿"); }));
  steadily(waiting + 2);
}

// A stranger who wrote is kept for the conversation, not as a friend: their number on 添加好友 opens
// the stranger's page with its button to add them, a friend's number the friend's page.
TEST_F(AcrossScreensTest, TheNumberOfAStrangerWhoWroteOpensTheirPageToAddThem) {
  launch();
  ASSERT_TRUE(shell_testing::signInDemoUser(*window()));
  servers_.chat.PublishAsServer("10090", 1, "10086", "ZC:TxtMsg", R"({"content":"你好"})");
  tapTab(1);
  ASSERT_TRUE(showsWhen([&] { return showsConversationWith("小鹿"); }));
  ASSERT_TRUE(ZUCoreDataIMManager::manager().findUserByMobile("13800138004")) << "kept for the conversation";
  openAddFriend();
  const auto adding = top();
  lookUpMobile("13800138004");
  ASSERT_TRUE(showsWhen([&] { return top()->className() == "ZUStrangerDynamicViewController"; }));
  EXPECT_TRUE(showsWhen([&] { return tavi::findViewWithText(window(), "加好友看持仓") != nullptr; })) << "the add button";
  while (top() != adding) tapBack();
  lookUpMobile("13800138001");
  EXPECT_TRUE(showsWhen([&] { return top()->className() == "ZUMyTradeDynamicViewController"; })) << "股友's page";
}

// A nickname saved by one user whose answer comes after they signed out and another signed in is
// not the next user's: the me tab shows the second user's own name.
TEST_F(AcrossScreensTest, ANicknameAnsweredAfterASignOutIsNotTheNextUsers) {
  launch();
  ASSERT_TRUE(shell_testing::signInDemoUser(*window()));
  const double late = holdBack("func_account_update", 10);
  tapTab(4);
  tapText(ZUProfileManager::manager().nickName().value_or(""));  // the header row
  tapText("昵称");
  std::shared_ptr<UIView> field;
  if (auto editor = std::dynamic_pointer_cast<ZUNicknameViewController>(top())) field = editor->nickNameTF.lock();
  ASSERT_TRUE(field) << "the editor";
  typeAndConfirm(field, "慢", "func_account_update");
  tapBack();
  tapBack();
  signOut();
  servers_.api.clearScripts();
  ASSERT_TRUE(shell_testing::signInUser(*window(), "13800138004", "123456"));  // 小鹿
  tavi::RunLoop::main().runFor(late + 1);
  tapTab(4);
  EXPECT_EQ(ZUProfileManager::manager().nickName(), std::optional<std::string>("小鹿"));
  EXPECT_NE(tavi::findViewWithText(window(), "小鹿"), nullptr) << "on the me tab";
}

// 偷听 on the discover tab, or on its page of all dynamics, pays for an inquiry and opens it when the
// answer comes. An answer slower than the tab's loading overlay finds the person gone on to another
// screen, tapping 偷听 of the same inquiry again, asking about another inquiry whose price is still
// asked, or looking at that other price: the first stays where they went; the second asks and pays
// nothing more and sees the one inquiry; the third sees the inquiry paid for open, and the other
// price, answered over it, asks nothing there; the fourth opens nothing under the other's price
// alert, whose 确定 pays for that other inquiry and opens it.
TEST_F(AcrossScreensTest, ALatePaymentToListenInOpensOneInquiryOnlyOverTheScreenThatPaid) {
  launch();
  // Two inquiries of the demo world's (股友's and 老周's), shown as not heard however often they are
  // paid for.
  servers_.api.setFixture("user", "func_latest_dynamic_query",
                          {{"error_no", 0},
                           {"data_list", nlohmann::ordered_json::array(
                                             {{{"dynamic_type", "Track"}, {"user_id", 10087}, {"nick_name", "股友"},
                                               {"track_id", 7001}, {"total_count", 1}, {"track_eavesdropd", 0}},
                                              {{"dynamic_type", "Track"}, {"user_id", 10089}, {"nick_name", "老周"},
                                               {"track_id", 7002}, {"total_count", 1}, {"track_eavesdropd", 0}}})}});
  auto tapListenIn = [&](int64_t trackId) {
    tap(inSight([&]() -> std::shared_ptr<UIView> {
      for (const auto& cell : tavi::findViews<ZUDiscoverDynamicInquireCell>(window())) {
        auto button = cell->touTingButton.lock();
        if (cell->tractId == trackId && button && screen_walk::touchReaches(window(), button)) return button;
      }
      return nullptr;
    }));
  };
  auto payToListen = [&](int64_t trackId) {
    tapListenIn(trackId);
    ASSERT_TRUE(showsWhen([] { return tavi::topAlert() != nullptr; })) << "the price to pay";
    tapText("确定");
  };
  enum class Then { Nothing, ListenAgain, AskAnother, SeeAnothersPrice };
  struct Case {
    const char* name;
    bool allDynamics;    // paid on the page of all dynamics, else on the tab
    Then then;           // once the overlay went
    const char* goesTo;  // the text tapped once the overlay went, or nullptr
    const char* shows;
    size_t payments;
  };
  const double late = 20;
  for (const Case& c : {Case{"tab, gone to 问问好友", false, Then::Nothing, "问问好友", kZUInquireClass, 1},
                        Case{"tab, 偷听 again", false, Then::ListenAgain, nullptr, kZUCheckInquireClass, 1},
                        Case{"tab, another inquiry asked about", false, Then::AskAnother, nullptr, kZUCheckInquireClass, 1},
                        Case{"tab, another inquiry's price shown", false, Then::SeeAnothersPrice, nullptr,
                             kZUCheckInquireClass, 2},
                        Case{"all dynamics, gone to 股友", true, Then::Nothing, "股友", kZUMyTradeDynamicClass, 1},
                        Case{"all dynamics, 偷听 again", true, Then::ListenAgain, nullptr, kZUCheckInquireClass, 1},
                        Case{"all dynamics, another inquiry asked about", true, Then::AskAnother, nullptr,
                             kZUCheckInquireClass, 1},
                        Case{"all dynamics, another inquiry's price shown", true, Then::SeeAnothersPrice, nullptr,
                             kZUCheckInquireClass, 2}}) {
    SCOPED_TRACE(c.name);
    // A fresh tab each time: what was paid for on a screen opens there without a price.
    ASSERT_TRUE(shell_testing::signInDemoUser(*window()));
    tapTab(0);
    if (c.allDynamics) tapMoreOf("动态");
    const auto paying = top();
    ASSERT_EQ(paying->className(), c.allDynamics ? "ZUDiscoverMoreDynamicViewController" : "ZUDiscoverMainViewController");
    servers_.api.clearRequests();
    holdBack("func_track_eavesdrop", late);
    ASSERT_NO_FATAL_FAILURE(payToListen(7001));
    const double paidAt = tavi::Clock::current().now();  // the payment went a second before
    tavi::RunLoop::main().runFor(11);
    ASSERT_FALSE(loadingOver(paying)) << "the overlay's 10 s are over";
    if (c.then == Then::ListenAgain) {
      tapListenIn(7001);
      EXPECT_EQ(tavi::topAlert(), nullptr) << "no price to pay for what is being paid for";
    }
    if (c.then == Then::AskAnother) {
      holdBack("func_param_query", late);  // the price comes after the payment's answer
      tapListenIn(7002);
    }
    if (c.then == Then::SeeAnothersPrice) {
      holdBack("func_track_eavesdrop", 0);
      tapListenIn(7002);
      ASSERT_TRUE(showsWhen([] { return tavi::topAlert() != nullptr; })) << "the other inquiry's price";
    }
    if (c.goesTo) tapText(c.goesTo);
    // The first payment is answered.
    tavi::RunLoop::main().runFor(paidAt + late - tavi::Clock::current().now() + 0.5);
    if (c.then == Then::SeeAnothersPrice) {
      EXPECT_EQ(paying->navigationController()->topViewController(), paying) << "nothing opens under the price alert";
      tapText("确定");
    }
    if (c.then == Then::AskAnother) {
      EXPECT_EQ(top()->className(), kZUCheckInquireClass) << "the payment's answer opens the inquiry";
    }
    tavi::RunLoop::main().runFor(late + 1);
    EXPECT_EQ(tavi::topAlert(), nullptr) << "a price to pay over the inquiry paid for";
    if (tavi::topAlert()) tapText("确定");
    holdBack("func_param_query", 0);
    tavi::RunLoop::main().runFor(1);
    const bool another = c.then == Then::AskAnother || c.then == Then::SeeAnothersPrice;
    EXPECT_EQ(servers_.api.requestsFor("user", "func_param_query").size(), another ? 2u : 1u);
    EXPECT_EQ(servers_.api.requestsFor("user", "func_track_eavesdrop").size(), c.payments);
    EXPECT_EQ(top()->className(), c.shows);
    const auto& stack = paying->navigationController()->viewControllers();
    const auto at = std::find(stack.begin(), stack.end(), paying);
    ASSERT_NE(at, stack.end());
    EXPECT_EQ(stack.end() - at - 1, 1) << "one screen over the one that paid";
    while (top()->navigationController()->viewControllers().size() > 1) tapBack();
    signOut();
  }
}

// On Ta的打听 the pay cover's 付费偷听 pays for the inquiry of its row and opens it when the answer comes.
// An answer slower than the person finds them tapping 付费偷听 again, or reading another inquiry of the
// list meanwhile: the first asks and pays nothing more and sees the one inquiry; the second stays on
// the inquiry being read, and the one paid for opens from the list at once afterwards.
TEST_F(AcrossScreensTest, ALatePaymentOnTaDeDaTingPaysOnceAndOpensOnlyOverTheList) {
  launch();
  ASSERT_TRUE(shell_testing::signInDemoUser(*window()));
  // 股友's inquiries as the list shows them: 7001 not heard by the demo user, and one open to all.
  const auto row = [](int64_t id, int64_t status) {
    return nlohmann::ordered_json{{"track_id", id},       {"track_stockcode", "600570"}, {"track_stockname", "恒生电子"},
                                  {"track_content", "还能拿吗"}, {"total_count", 1},          {"up_count", 1},
                                  {"down_count", 0},      {"normal_count", 0},          {"user_avastars", nlohmann::ordered_json::array()},
                                  {"track_status", status}, {"create_time", 0},           {"valid_time", 0},
                                  {"track_eavesdropd", 0}};
  };
  servers_.api.setFixture("user", "func_track_query",
                          {{"error_no", 0}, {"data_list", nlohmann::ordered_json::array({row(7001, 3), row(7002, 4)})}});
  const double late = holdBack("func_track_eavesdrop", 20);
  for (const bool readsAnother : {false, true}) {
    SCOPED_TRACE(readsAnother ? "reading another inquiry" : "付费偷听 again");
    tapTab(1);
    auto list = ZUScreenWithClass<ZUInquireListScreen>(kZUInquireListClass, [](ZUInquireListScreen& s) {
      s.setType(0);
      s.setOtherUserId("10087");
    });
    list->setHidesBottomBarWhenPushed(true);
    top()->navigationController()->pushViewController(list, true);
    ASSERT_TRUE(showsWhen([&] { return tavi::findViewWithText(window(), "还能拿吗") != nullptr; }));
    tavi::RunLoop::main().runFor(1);
    servers_.api.clearRequests();
    auto table = std::dynamic_pointer_cast<ZUInquireListViewController>(list)->tableView.lock();
    auto firstRow = [&] { return table->cellForRowAtIndexPath(NSIndexPath::indexPathForRow(0, 0)); };
    tap(firstRow());
    auto cover = ZUInquireListViewController::payCoverOf(*firstRow());
    ASSERT_TRUE(cover);
    const auto payButton = tavi::findView<UIButton>(cover);
    tap(payButton);
    ASSERT_TRUE(showsWhen([] { return tavi::topAlert() != nullptr; })) << "the price to pay";
    tapText("确定");
    const double paidAt = tavi::Clock::current().now();
    if (readsAnother) {
      tap(table->cellForRowAtIndexPath(NSIndexPath::indexPathForRow(1, 0)));  // open to all
      ASSERT_EQ(top()->className(), kZUCheckInquireClass);
    } else {
      tap(payButton);
      EXPECT_EQ(tavi::topAlert(), nullptr) << "no price to pay for what is being paid for";
      if (tavi::topAlert()) tapText("确定");
    }
    tavi::RunLoop::main().runFor(paidAt + late - tavi::Clock::current().now() + 1);
    EXPECT_EQ(servers_.api.requestsFor("user", "func_param_query").size(), 1u);
    EXPECT_EQ(servers_.api.requestsFor("user", "func_track_eavesdrop").size(), 1u);
    const auto& stack = list->navigationController()->viewControllers();
    const auto at = std::find(stack.begin(), stack.end(), list);
    ASSERT_NE(at, stack.end());
    EXPECT_EQ(stack.end() - at - 1, 1) << "one inquiry over the list";
    if (readsAnother) {
      tapBack();
      ASSERT_EQ(top(), list);
      tap(firstRow());
      EXPECT_EQ(top()->className(), kZUCheckInquireClass) << "paid for, it opens at once";
      EXPECT_EQ(servers_.api.requestsFor("user", "func_track_eavesdrop").size(), 1u);
    }
    while (top()->navigationController()->viewControllers().size() > 1) tapBack();
  }
}

// 查看 on an inquiry 老周 recommended in his chat asks whether it may be heard, then its price, then pays
// for it. Each of those answered after the person went on, to 老周's 资料 over the chat or back to the
// chat tab and into another conversation, acts on nothing there: no price to pay comes over where they
// are, and no inquiry opens over it. Back in the chat, 查看 starts again; a payment the server took
// meanwhile is the person's, and 查看 then opens the inquiry at once, with nothing asked or paid again.
TEST_F(AcrossScreensTest, AListenInFromAChatAnsweredAfterThePersonLeftItActsOnNothingElsewhere) {
  launch();
  ASSERT_TRUE(servers_.chatWorldSeeded);
  ASSERT_TRUE(shell_testing::signInDemoUser(*window()));
  // 股友's inquiry about 恒生电子 (7001), as 老周 recommends it.
  servers_.chat.PublishAsServer(
      "10089", 1, "10086", "ZU:inquireMessage",
      R"({"title":"推荐：恒生电子还能拿吗？","content":"恒生电子还能拿吗？","deadline":"360","stock_code":"600570",)"
      R"("stock_name":"恒生电子","stock_type":"XSHG.ESA","track_id":"7001","create_time":1797300000,)"
      R"("user_id":"10087","user_name":"股友","portrait":""})");
  auto tapCheck = [&] {
    tap(inSight([&]() -> std::shared_ptr<UIView> {
      for (const auto& cell : tavi::findViews<ZUInquireMessageCell>(window())) {
        if (screen_walk::touchReaches(window(), cell->checkButton)) return cell->checkButton;
      }
      return nullptr;
    }));
  };
  auto asked = [&](const std::string& function) { return servers_.api.requestsFor("user", function).size(); };
  const std::string payment = "func_track_eavesdrop";
  struct Case {
    std::string held;  // the answer held back
    int64_t status;    // the inquiry's "track_status" as the server tells it: above 3, open to everyone
  };
  const double late = 20;
  for (const Case& c : {Case{"func_track_status_query", 4}, Case{"func_param_query", 3}, Case{payment, 3}}) {
    // Never told as heard, however often it is paid for: only the chat can know it was.
    servers_.api.setFixture("user", "func_track_status_query",
                            {{"error_no", 0}, {"track_status", c.status}, {"track_eavesdropd", 0}});
    const bool opensAgain = c.status > 3 || c.held == payment;
    for (const bool over : {true, false}) {
      SCOPED_TRACE(c.held + (over ? ", 资料 opened over the chat" : ", another conversation opened"));
      auto chat = openConversationWith("老周");
      ASSERT_TRUE(chat);
      servers_.api.clearRequests();
      holdBack(c.held, late);
      tapCheck();
      if (c.held == payment) {
        ASSERT_TRUE(showsWhen([] { return tavi::topAlert() != nullptr; })) << "the price to pay";
        tapText("确定");
      }
      ASSERT_TRUE(showsWhen([&] { return asked(c.held) == 1; }));
      const double askedAt = tavi::Clock::current().now();
      if (over) {
        tapBarRight();
      } else {
        tapBack();
        ASSERT_TRUE(openConversationWith("邻座"));
      }
      const auto where = top();
      ASSERT_NE(where, chat);
      // The late answer, and what would follow it.
      tavi::RunLoop::main().runFor(askedAt + late - tavi::Clock::current().now() + 3);
      EXPECT_TRUE(tavi::visibleAlerts().empty()) << "a price to pay over where the person went";
      if (tavi::topAlert()) tapText("取消");
      EXPECT_EQ(top(), where) << "opened over where the person went: " << top()->className();
      EXPECT_EQ(asked(payment), c.held == payment ? 1u : 0u);
      holdBack(c.held, 0);
      if (over) {
        while (top() != chat && top()->navigationController()->viewControllers().size() > 1) tapBack();
        ASSERT_EQ(top(), chat);
        tapCheck();
        if (opensAgain) {
          EXPECT_TRUE(showsWhen([&] { return top()->className() == kZUCheckInquireClass; })) << "it opens at once";
          EXPECT_TRUE(tavi::visibleAlerts().empty());
        } else {
          EXPECT_TRUE(showsWhen([] { return tavi::topAlert() != nullptr; })) << "查看 starts again";
        }
        EXPECT_EQ(asked(payment), c.held == payment ? 1u : 0u);
      }
      if (tavi::topAlert()) tapText("取消");
      ASSERT_TRUE(top()->navigationController());
      while (top()->navigationController()->viewControllers().size() > 1) tapBack();
    }
  }
}

// A channel subscribed on the discover tab, or on its page of all subscribed news: the loading
// overlay goes with the answer, whether the server takes the change or refuses it, and a refusal is
// told by its text as the screen's other failures are; the button keeps its state then.
TEST_F(AcrossScreensTest, SubscribingAChannelFromTheDiscoverTabEndsItsOverlayWithTheAnswer) {
  launch();
  ASSERT_TRUE(shell_testing::signInDemoUser(*window()));
  tapTab(0);
  const auto discover = top();
  ASSERT_EQ(discover->className(), "ZUDiscoverMainViewController");
  auto firstNews = [&] { return tavi::findView<ZUDiscoverNewsCell>(window()); };
  struct Case {
    const char* name;
    bool allNews;  // on the page of all subscribed news, else on the tab
    bool refused;
  };
  for (const Case& c : {Case{"tab, refused", false, true}, Case{"tab, taken", false, false},
                        Case{"all news, refused", true, true}, Case{"all news, taken", true, false}}) {
    SCOPED_TRACE(c.name);
    if (c.allNews) tapMoreOf("资讯更新");
    const auto subscribing = top();
    ASSERT_EQ(subscribing->className(), c.allNews ? "ZUDiscoverMoreNewsViewController" : "ZUDiscoverMainViewController");
    servers_.api.clearScripts();
    if (c.refused) {
      for (const char* function : {"func_channel_subscribe", "func_channel_unsubscribe"}) {
        servers_.api.script("user", function, tavi::ApiScript::failure(1, "系统繁忙"));
      }
    }
    auto button = inSight([&]() -> std::shared_ptr<UIView> {
      auto cell = firstNews();
      return cell ? cell->subscribeButton.lock() : nullptr;
    });
    ASSERT_TRUE(button);
    const bool was = firstNews()->isSubscribed;
    ASSERT_TRUE(tavi::tapView(button));
    tavi::RunLoop::main().runFor(0.5);
    EXPECT_FALSE(loadingOver(subscribing));
    const char* told = c.refused ? "系统繁忙" : was ? "取消订阅成功" : "订阅成功";
    EXPECT_NE(tavi::findViewWithText(window(), told), nullptr) << told;
    window()->layoutIfNeeded();
    EXPECT_EQ(firstNews()->isSubscribed, c.refused ? was : !was);
    tavi::RunLoop::main().runFor(3);  // the toast goes
    while (top() != discover) tapBack();
  }
}


// 扫一扫 from the chat tab's "+" panel reads a code picked from the album and opens the page of the
// user it names, as the friendship check answers: a friend's page for 股友, the page to add a
// stranger for 小鹿. Both pages show the figures their user's page shows whichever way it was opened:
// 小鹿's by the scanned code and by the number looked up on 添加好友.
TEST_F(AcrossScreensTest, ACodeScannedOnTheChatTabOpensItsUsersPageWithTheFiguresTheNumberShows) {
  launch();
  ASSERT_TRUE(shell_testing::signInDemoUser(*window()));
  const std::string album = tavi::joinPath(home_.path(), "codes");
  ASSERT_TRUE(tavi::makeDirectories(album));
  PickerSettings::setFolder(album);
  // The figures a stranger's page shows, as a person reads them.
  auto figures = [&] {
    auto page = std::dynamic_pointer_cast<ZUStrangerDynamicViewController>(top());
    return page ? std::make_pair(page->stockRatioLabel->text(), page->incomeRatioLabel->text())
                : std::make_pair(std::string("no stranger's page"), std::string());
  };
  std::pair<std::string, std::string> scanned;
  struct Case {
    const char* code;
    const char* opens;
  };
  for (const Case& c : {Case{"TaVi:10087", kZUMyTradeDynamicClass}, Case{"TaVi:10090", kZUStrangerDynamicClass}}) {
    SCOPED_TRACE(c.code);
    ASSERT_TRUE(tavi::qrCodeImage(c.code, 8).writePNG(tavi::joinPath(album, "code.png")));
    tapTab(1);
    const auto chats = top();
    std::shared_ptr<UIControl> plus;  // the outermost of the bar's buttons on the right
    for (const auto& control : tavi::findViews<UIControl>(chats->navigationController()->navigationBar())) {
      if (tavi::isVisibleOnScreen(*control) && (!plus || screen_walk::centreOf(*control).x > screen_walk::centreOf(*plus).x)) {
        plus = control;
      }
    }
    tap(plus);
    tapText("扫一扫");
    auto scanner = std::dynamic_pointer_cast<QRCodeViewController>(top());
    ASSERT_TRUE(scanner) << top()->className();
    tap(scanner->albumButton);
    ASSERT_TRUE(image_picker_testing::tapPicture(window(), 0));
    ASSERT_TRUE(showsWhen([&] { return top()->className() == c.opens; })) << top()->className();
    if (c.opens == std::string(kZUStrangerDynamicClass)) {
      ASSERT_TRUE(showsWhen([&] { return !figures().first.empty(); }));
      scanned = figures();
    }
    while (top() != chats) tapBack();
  }
  PickerSettings::resetForTesting();

  openAddFriend();
  lookUpMobile("13800138004");
  ASSERT_TRUE(showsWhen([&] { return top()->className() == kZUStrangerDynamicClass && !figures().first.empty(); }));
  EXPECT_EQ(figures(), scanned) << "仓位 and 收益率 by the number, and by the code";
}

// 股友 deleted the demo user as a friend while their chat is open: the command that says so arrives in
// the conversation and shows nothing there, no bubble the client cannot show.
TEST_F(AcrossScreensTest, AFriendsDeletionShowsNoBubbleInTheirOpenChat) {
  launch();
  ASSERT_TRUE(servers_.chatWorldSeeded);
  ASSERT_TRUE(shell_testing::signInDemoUser(*window()));
  auto chat = openConversationWith("股友");
  ASSERT_TRUE(chat);
  const size_t rows = chat->conversationDataRepository.size();
  ASSERT_GT(rows, 0u) << "the line 股友 wrote";
  servers_.chat.PublishAsServer("10087", 1, "10086", "ZC:CmdMsg", R"({"name":"delete_friend","user":{"id":"10087","name":"股友"}})");
  // A line after it, which arrives after it: once the line shows, the command has arrived too.
  servers_.chat.PublishAsServer("10087", 1, "10086", "ZC:TxtMsg", R"({"content":"再见"})");
  ASSERT_TRUE(showsWhen([&] { return tavi::findViewWithText(window(), "再见") != nullptr; }));
  tavi::RunLoop::main().runFor(1);
  EXPECT_EQ(chat->conversationDataRepository.size(), rows + 1) << "the line only";
  EXPECT_EQ(tavi::findViewWithText(window(), "当前版本暂不支持查看此消息"), nullptr);
}

// 设置备注 on a friend's 资料设置 when no remark was set opens an empty editor, its hint showing,
// rather than one holding the "未设置" the settings row shows.
TEST_F(AcrossScreensTest, TheRemarkEditorOfAFriendWithoutARemarkOpensEmpty) {
  launch();
  ASSERT_TRUE(shell_testing::signInDemoUser(*window()));
  tapTab(1);
  tapMyFriends();
  tapText("邻座");
  ASSERT_TRUE(showsWhen([&] { return top()->className() == kZUMyTradeDynamicClass; }));
  tapBarRight();
  ASSERT_EQ(top()->className(), kZUMyTradeDynamicSettingClass);
  ASSERT_TRUE(showsWhen([&] { return !servers_.api.requestsFor("user", "func_query_user_privacy_setting").empty(); }));
  tavi::RunLoop::main().runFor(1);
  EXPECT_NE(tavi::findViewWithText(window(), "未设置"), nullptr) << "the settings row";
  tapText("设置备注");
  auto editor = std::dynamic_pointer_cast<ZUTradeDynamicSettingFriendMarkViewController>(top());
  ASSERT_TRUE(editor) << top()->className();
  auto field = editor->inputTextField.lock();
  ASSERT_TRUE(field);
  EXPECT_EQ(field->text(), "");
  EXPECT_EQ(field->placeholder(), "请输入备注");
}

// A cover chosen on one's own 动态 page (更换封面, a preset) is the page's at once when the person comes
// back to it, and still when the page is opened again.
TEST_F(AcrossScreensTest, AChosenCoverIsTheOwnPagesAtOnceAndWhenOpenedAgain) {
  launch();
  ASSERT_TRUE(shell_testing::signInDemoUser(*window()));
  tapTab(4);
  const auto me = top();
  // The colour in the middle of the page's head, left of the avatar: the first preset is blue, the
  // second orange.
  auto coverIsOrange = [&] {
    auto head = tavi::findView<ZUMyTradeDynamicTopHead>(window());
    if (!head) return false;
    const CGImage shown = UIViewRenderer::imageOfView(*head, 1);
    const UIColor colour = shown.pixelAt(shown.pixelWidth() / 6, shown.pixelHeight() / 2);
    return colour.red() > colour.blue() + 0.2;
  };
  tapText("持仓动态");
  ASSERT_TRUE(showsWhen([&] { return tavi::findView<ZUMyTradeDynamicTopHead>(window()) != nullptr; }));
  tavi::RunLoop::main().runFor(2);
  ASSERT_FALSE(coverIsOrange()) << "the page's first cover";
  tap(tavi::findView<ZUMyTradeDynamicTopHead>(window()));
  tapText("更换封面");
  auto covers = std::dynamic_pointer_cast<ZUMyTradeDynamicChangeBackgroundViewController>(top());
  ASSERT_TRUE(covers) << top()->className();
  const auto page = covers->navigationController()->viewControllers().at(covers->navigationController()->viewControllers().size() - 2);
  tap(covers->defaultBgBoxView->viewWithTag(101));
  tapText("设为背景");
  ASSERT_TRUE(showsWhen([&] { return top() == page; }));
  EXPECT_TRUE(showsWhen([&] { return coverIsOrange(); })) << "back on the page";
  tavi::RunLoop::main().runFor(3);
  EXPECT_TRUE(coverIsOrange()) << "and it stays";
  while (top() != me) tapBack();
  tapText("持仓动态");
  EXPECT_TRUE(showsWhen([&] { return tavi::findView<ZUMyTradeDynamicTopHead>(window()) && coverIsOrange(); }))
      << "opened again";
}


// A cover chosen on 更换封面, the screen left by the bar's back button while the server is slow to
// answer, either the upload of a phone's photo or the saving of a preset: the own 动态 page the person
// went back to takes the new cover once the answer is in, and shows it when opened again. The answer
// found the screen gone: an upload went no further, and a saved cover was not announced to the page.
TEST_F(AcrossScreensTest, ACoverLeftWhileItsAnswerIsLateIsStillThePages) {
  image_picker_testing::ScopedPickerFolder photos(tavi::joinPath(tavi::homeDirectory(), "cover-photos"),
                                                  image_picker_testing::PhonePhotos(1));  // red at the top
  launch();
  ASSERT_TRUE(shell_testing::signInDemoUser(*window()));
  tapTab(4);
  const auto me = top();
  // The colour in the middle of the page's head, left of the avatar: the first preset is blue, the
  // second orange, the photo red to blue (its middle purple).
  auto coverColour = [&]() -> std::optional<UIColor> {
    auto head = tavi::findView<ZUMyTradeDynamicTopHead>(window());
    if (!head) return std::nullopt;
    const CGImage shown = UIViewRenderer::imageOfView(*head, 1);
    return shown.pixelAt(shown.pixelWidth() / 6, shown.pixelHeight() / 2);
  };
  auto coverIsRedder = [&] {
    auto colour = coverColour();
    return colour && colour->red() > colour->blue() + 0.1;
  };
  struct Case {
    const char* what;
    const char* held;  // the function answered late
    std::function<void(const std::shared_ptr<ZUMyTradeDynamicChangeBackgroundViewController>&)> choose;
    std::function<bool()> shows;
  };
  const Case cases[] = {
      {"a phone's photo", "func_file_upload",
       [&](const auto&) {
         tapText("从相册选择");
         ASSERT_TRUE(image_picker_testing::tapPicture(window(), 0));
       },
       [&] {
         auto colour = coverColour();
         return colour && colour->red() > 0.5 && colour->blue() > 0.5 && colour->green() < colour->red() - 0.15;
       }},
      {"a preset", "func_user_setting_update",
       [&](const auto& covers) {
         tap(covers->defaultBgBoxView->viewWithTag(101));
         tapText("设为背景");
       },
       coverIsRedder},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    tapText("持仓动态");
    ASSERT_TRUE(showsWhen([&] { return tavi::findView<ZUMyTradeDynamicTopHead>(window()) != nullptr; }));
    tavi::RunLoop::main().runFor(2);
    ASSERT_FALSE(c.shows()) << "the page's cover before";
    const auto page = top();
    tap(tavi::findView<ZUMyTradeDynamicTopHead>(window()));
    tapText("更换封面");
    auto covers = std::dynamic_pointer_cast<ZUMyTradeDynamicChangeBackgroundViewController>(top());
    ASSERT_TRUE(covers) << top()->className();
    const double late = holdBack(c.held, 10);
    c.choose(covers);
    ASSERT_TRUE(showsWhen([&] { return !servers_.api.requestsFor("user", c.held).empty(); }));
    covers.reset();
    while (top() != page) tapBack();
    tavi::RunLoop::main().runFor(late + 3);
    EXPECT_TRUE(c.shows()) << "on the page the person went back to";
    servers_.api.clearScripts();
    while (top() != me) tapBack();
    tapText("持仓动态");
    EXPECT_TRUE(showsWhen([&] { return tavi::findView<ZUMyTradeDynamicTopHead>(window()) && c.shows(); }))
        << "opened again";
    while (top() != me) tapBack();
  }
}

// A phone's photo for the cover whose upload is answered only after the person left, signed out and
// another user signed in: the photo becomes nobody's cover, and no setting goes out with the next
// user's sign-in.
TEST_F(AcrossScreensTest, ACoverUploadAnsweredAfterASignOutIsNotTheNextUsers) {
  image_picker_testing::ScopedPickerFolder photos(tavi::joinPath(tavi::homeDirectory(), "cover-photos"),
                                                  image_picker_testing::PhonePhotos(1));
  launch();
  ASSERT_TRUE(shell_testing::signInDemoUser(*window()));
  tapTab(4);
  tapText("持仓动态");
  ASSERT_TRUE(showsWhen([&] { return tavi::findView<ZUMyTradeDynamicTopHead>(window()) != nullptr; }));
  tap(tavi::findView<ZUMyTradeDynamicTopHead>(window()));
  tapText("更换封面");
  const double late = holdBack("func_file_upload", 10);
  tapText("从相册选择");
  ASSERT_TRUE(image_picker_testing::tapPicture(window(), 0));
  ASSERT_TRUE(showsWhen([&] { return !servers_.api.requestsFor("user", "func_file_upload").empty(); }));
  tapBack();
  tapBack();
  signOut();
  ASSERT_TRUE(shell_testing::signInUser(*window(), "13800138004", "123456"));  // 小鹿
  servers_.api.clearRequests();
  tavi::RunLoop::main().runFor(late + 1);
  for (const auto& request : servers_.api.requestsFor("user", "func_user_setting_update")) {
    EXPECT_NE(request.json().value("setting_key", ""), "customsetting.background");
  }
}
}  // namespace

namespace {

// Back from a stock's detail to the watch list: from the first frame of the pop, the index strip over
// the list shows its tiles over what the market tab lays under them, exactly as once the pop has
// ended, and nothing of the detail's figures.
TEST_F(AcrossScreensTest, ThePopFromAStockDetailShowsNothingOfItThroughTheIndexStrip) {
  launch();
  ASSERT_TRUE(shell_testing::signInDemoUser(*window()));
  tapTab(2);
  ASSERT_TRUE(showsWhen([&] { return watches("恒生电子"); }));
  const auto market = top();
  auto strip = tavi::findView<ZUStockIndexesView>(market->view());
  ASSERT_TRUE(strip);
  tapText("恒生电子");
  const auto detail = top();
  ASSERT_NE(detail.get(), market.get()) << "the stock's detail";
  ASSERT_TRUE(showsWhen([&] { return tavi::findViewWithText(detail->view(), "昨收") != nullptr; })) << "its figures";
  tavi::RunLoop::main().runFor(1);

  window()->layoutIfNeeded();
  auto stack = detail->navigationController();
  std::shared_ptr<UIControl> back;
  for (const auto& control : tavi::findViews<UIControl>(stack->navigationBar())) {
    if (tavi::isVisibleOnScreen(*control) && screen_walk::centreOf(*control).x < 60) back = control;
  }
  ASSERT_TRUE(back && screen_walk::touchReaches(window(), back)) << "the bar's back button";
  tavi::Finger(window(), screen_walk::centreOf(*back)).lift();
  ASSERT_EQ(top().get(), market.get());
  ASSERT_TRUE(stack->isInTransition()) << "the pop is under way";
  // What the window draws next, and once the pop is over, where the strip is.
  const CGRect area = strip->convertRectToView(strip->bounds(), nullptr);
  window()->layoutIfNeeded();
  const CGImage popping = UIViewRenderer::imageOfViewArea(*window(), area, 1, nullptr);
  ASSERT_TRUE(UIViewRenderer::writePNG(*window(), tavi::testOutputPath("across_screens_pop_first_frame.png"), 2));
  tavi::RunLoop::main().runFor(UIViewController::kTransitionDuration + 0.05);
  ASSERT_FALSE(stack->isInTransition());
  window()->layoutIfNeeded();
  const CGImage popped = UIViewRenderer::imageOfViewArea(*window(), area, 1, nullptr);
  ASSERT_EQ(popping.pixelWidth(), popped.pixelWidth());
  ASSERT_EQ(popping.pixelHeight(), popped.pixelHeight());
  int differing = 0;
  for (int y = 0; y < popped.pixelHeight(); ++y) {
    for (int x = 0; x < popped.pixelWidth(); ++x) differing += popping.pixelAt(x, y) == popped.pixelAt(x, y) ? 0 : 1;
  }
  EXPECT_EQ(differing, 0) << "points of the strip drawn otherwise while the pop is under way";
}

}  // namespace

namespace {

// The part of `view` a person sees: inside every view around it that clips, the window, and below
// the top screen's navigation bar and above a tab bar that shows.
CGRect shownPart(const UIView& view, UIWindow& window, const UIViewController& screen) {
  CGRect shown = view.convertRectToView(view.bounds(), nullptr);
  for (auto v = view.superview(); v; v = v->superview()) {
    if (v->clipsToBounds()) shown = CGRectIntersection(shown, v->convertRectToView(v->bounds(), nullptr));
  }
  shown = CGRectIntersection(shown, window.bounds());
  if (auto stack = screen.navigationController(); stack && !stack->isNavigationBarHidden()) {
    auto bar = stack->navigationBar();
    const CGFloat below = CGRectGetMaxY(bar->convertRectToView(bar->bounds(), nullptr));
    shown = CGRectIntersection(shown, CGRectMake(0, below, window.bounds().size.width, window.bounds().size.height));
  }
  if (auto tabs = std::dynamic_pointer_cast<UITabBarController>(window.rootViewController());
      tabs && tavi::isVisibleOnScreen(*tabs->tabBar())) {
    const CGFloat above = tabs->tabBar()->convertRectToView(tabs->tabBar()->bounds(), nullptr).origin.y;
    shown = CGRectIntersection(shown, CGRectMake(0, 0, window.bounds().size.width, above));
  }
  return shown;
}

// The client on a phone of another size.
class AcrossScreensAtSizeTest : public AcrossScreensTest {
 protected:
  ~AcrossScreensAtSizeTest() override {
    shell_testing::closeApp();
    UIScreen::mainScreen().setBounds(screenBefore_);
  }
  void launchAt(CGSize size) {
    UIScreen::mainScreen().setBounds(CGRectMake(0, 0, size.width, size.height));
    launch();
    ASSERT_EQ(window()->bounds().size, size);
  }

  // On the market tab, `page` chosen in its menu when given, the tile showing `tile` tapped: a
  // detail whose page ends with the list `list` finds. Scrolled to its end by a finger, the page
  // shows the last row of that list whole, over the bottom of the window (drawn to a PNG named
  // after `shot`).
  void expectLastRowWholeAtTheEnd(const char* page, const std::string& tile, const std::string& shot,
                                  const std::function<std::shared_ptr<UITableView>(const std::shared_ptr<UIView>&)>& list) {
    const CGSize size = window()->bounds().size;
    ASSERT_TRUE(shell_testing::signInDemoUser(*window()));
    tapTab(2);
    if (page) tapText(page);
    ASSERT_TRUE(showsWhen([&] { return tavi::findViewWithText(window(), tile) != nullptr; }));
    tapText(tile);
    const auto detail = top();
    ASSERT_EQ(detail->className(), "ZUStockDetailViewController");
    auto toTheEnd = [&] {
      for (int drags = 0; drags < 10; ++drags) {
        tavi::drag(window(), CGPointMake(size.width / 2, size.height * 0.7), CGPointMake(size.width / 2, size.height * 0.3), 10, 0.1);
        tavi::RunLoop::main().runFor(1);
      }
    };
    // A list that pages in at its end (an index's news) has its first rows once the end was reached.
    toTheEnd();
    std::shared_ptr<UITableView> rows;
    ASSERT_TRUE(showsWhen([&] { return (rows = list(detail->view())) && rows->numberOfRowsInSection(0) > 0; })) << "its rows";
    toTheEnd();
    const long count = rows->numberOfRowsInSection(0);
    window()->layoutIfNeeded();
    const std::string width = std::to_string(static_cast<int>(size.width));
    ASSERT_TRUE(UIViewRenderer::writePNG(*window(), tavi::testOutputPath("across_screens_" + shot + "_end_" + width + ".png"), 2));
    auto last = rows->cellForRowAtIndexPath(NSIndexPath::indexPathForRow(count - 1, 0));
    ASSERT_TRUE(last) << "the last of " << count << " rows is laid out";
    const CGRect frame = last->convertRectToView(last->bounds(), nullptr);
    EXPECT_EQ(shownPart(*last, *window(), *detail), frame)
        << "the last row, at " << frame.origin.y << " and " << frame.size.height << " high, shows whole";
  }
  static std::shared_ptr<UITableView> sectorMembers(const std::shared_ptr<UIView>& page) {
    auto block = tavi::findView<ZUStockDetailBlockStockSortView>(page);
    return block ? block->tableView.lock() : nullptr;
  }
  static std::shared_ptr<UITableView> indexNews(const std::shared_ptr<UIView>& page) {
    auto news = tavi::findView<ZUStockDetailF10ListView>(page);
    return news ? news->tableView.lock() : nullptr;
  }

 private:
  const CGRect screenBefore_ = UIScreen::mainScreen().bounds();
};

// A sector's member list and an index's news list, each at the end of its detail's page, on a
// 375- and a 320-point phone.
TEST_F(AcrossScreensAtSizeTest, ASectorsMemberListScrolledToItsEndShowsItsLastRowWholeAt375) {
  launchAt(CGSizeMake(375, 667));
  expectLastRowWholeAtTheEnd("板块", "软件与芯片", "sector", sectorMembers);
}

TEST_F(AcrossScreensAtSizeTest, ASectorsMemberListScrolledToItsEndShowsItsLastRowWholeAt320) {
  launchAt(CGSizeMake(320, 568));
  expectLastRowWholeAtTheEnd("板块", "软件与芯片", "sector", sectorMembers);
}

TEST_F(AcrossScreensAtSizeTest, AnIndexsNewsListScrolledToItsEndShowsItsLastRowWholeAt375) {
  launchAt(CGSizeMake(375, 667));
  expectLastRowWholeAtTheEnd(nullptr, "上证指数", "index", indexNews);
}

TEST_F(AcrossScreensAtSizeTest, AnIndexsNewsListScrolledToItsEndShowsItsLastRowWholeAt320) {
  launchAt(CGSizeMake(320, 568));
  expectLastRowWholeAtTheEnd(nullptr, "上证指数", "index", indexNews);
}

}  // namespace

// The trades the discover tab lists are the friends' trades on a stock's detail: a watched stock a
// friend traded shows who with "… 最近交易了该股票" and how many bought and sold; a tap lists the
// friends and their trades, and a friend's avatar there opens their dynamics page with their trades.
TEST_F(AcrossScreensTest, AFriendsTradeShowsOnTheStocksDetailAndOnTheFriendsDynamicsPage) {
  launch();
  ASSERT_TRUE(shell_testing::signInDemoUser(*window()));
  tapTab(2);
  const auto market = top();
  const struct {
    const char* stock;
    const char* first;   // the newest trade's friend
    const char* counts;  // bought | sold
    std::vector<std::string> friends;
  } stocks[] = {{"腾讯控股", "老周", "1位好友买入 | 0位好友卖出", {"老周"}},
                {"贵州茅台", "邻座", "1位好友买入 | 0位好友卖出", {"邻座"}},
                {"恒生电子", "股友", "1位好友买入 | 1位好友卖出", {"股友", "老周"}}};
  for (const auto& s : stocks) {
    SCOPED_TRACE(s.stock);
    ASSERT_TRUE(showsWhen([&] { return watches(s.stock); }));
    tapText(s.stock);
    ASSERT_NE(top().get(), market.get()) << "the stock's detail";
    const std::string line = std::string(s.first) + " 最近交易了该股票";
    auto block = [&]() -> std::shared_ptr<UIView> {
      for (const auto& view : tavi::findViews<ZUStockDetailFriendTradeInfoView>(window())) {
        auto name = view->nicknameLabel.lock();
        if (!view->isHidden() && name && name->text() == line) return view;
      }
      return nullptr;
    };
    ASSERT_TRUE(showsWhen([&] { return block() != nullptr; })) << line;
    EXPECT_EQ(tavi::findViews<ZUStockDetailFriendTradeInfoView>(window()).front()->transferInfoLabel.lock()->text(),
              s.counts);
    tap(inSight(block));
    auto list = std::dynamic_pointer_cast<ZUFriendListThatHoldAStockViewController>(top());
    ASSERT_TRUE(list) << "the friends who traded it";
    std::vector<std::string> shown;
    for (const auto& cell : inReadingOrder(tavi::findViews<ZUFriendListThatHoldAStockCell>(window()))) {
      shown.push_back(cell->nicknameLabel->text());
    }
    EXPECT_EQ(shown, s.friends);
    if (s.friends.size() == 2) {
      // 老周's avatar: his page lists his two trades, newest first.
      for (const auto& cell : tavi::findViews<ZUFriendListThatHoldAStockCell>(window())) {
        if (cell->nicknameLabel->text() == "老周") tap(cell);
      }
      ASSERT_NE(top().get(), list.get()) << "老周's dynamics page";
      auto trades = [&] {
        std::vector<std::string> rows;
        for (const auto& row : inReadingOrder(tavi::findViews<ZUMyTradeDynamicTransferTableCell>(window()))) {
          rows.push_back(row->entrustDirectionLabel->text() + " " + row->stockNameLabel->text());
        }
        return rows;
      };
      EXPECT_TRUE(showsWhen([&] { return trades() == std::vector<std::string>{"买 腾讯控股", "卖 恒生电子"}; }))
          << ::testing::PrintToString(trades());
      tapBack();
    }
    tapBack();
    tapBack();
    ASSERT_EQ(top().get(), market.get());
  }
}

// A stranger's page, in the 动态 container or on its own, waits on "等待对方验证" after the person's
// request. Once the stranger accepts and their record arrives and is stored as a friend's, the page
// gives way to the friend's page, as opening it again would show, without the person leaving it.
TEST_F(AcrossScreensTest, AStrangersPageTurnsIntoTheFriendsPageOnceTheyAccept) {
  launch();
  ASSERT_TRUE(servers_.chatWorldSeeded);
  ASSERT_TRUE(shell_testing::signInDemoUser(*window()));
  tavi::RunLoop::main().runFor(2);
  struct Case {
    const char* how;
    long long id;
    const char* mobile;
    const char* name;
    bool inContainer;  // opened as the 动态 of a member; else by number on 添加好友
    bool greeting;     // told as a client accepting on 新的Match tells it; else by the add_friend command
  };
  for (const Case& c : {Case{"in the container", 10090, "13800138004", "小鹿", true, false},
                        Case{"on its own", 10091, "13800138005", "阿杰", false, false},
                        Case{"on its own, told by the greeting", 10094, "13800138008", "老陈", false, true}}) {
    SCOPED_TRACE(c.how);
    tapTab(1);
    std::shared_ptr<UIViewController> below;
    if (c.inContainer) {
      below = top();
      below->navigationController()->pushViewController(
          ZUScreenWithClass<ZUTradeDymaicScreen>(kZUTradeDymaicClass, [&](ZUTradeDymaicScreen& s) { s.setUserId(c.id); }),
          true);
    } else {
      openAddFriend();
      below = top();
      lookUpMobile(c.mobile);
    }
    const auto opened = top();
    ASSERT_NE(opened, below);
    ASSERT_TRUE(showsWhen([&] { return tavi::findViewWithText(window(), "加好友看持仓") != nullptr; }));
    tapText("加好友看持仓");
    ASSERT_TRUE(showsWhen([&] { return tavi::findViewWithText(window(), "等待对方验证") != nullptr; }));

    ASSERT_EQ(askAs(c.mobile, "func_friend_action", {{"to_user_id", 10086}, {"friend_status", "1"}}).value("error_no", -1), 0);
    if (c.greeting) {
      servers_.chat.PublishAsServer(std::to_string(c.id), 1, "10086", "ZU:AgreeReq",
                                    nlohmann::ordered_json{{"friendId", std::to_string(c.id)},
                                                           {"friendName", c.name},
                                                           {"friendAvatar", ""},
                                                           {"message", "我们已经是好塔维了，可以看对方的持仓动态啦~"}}
                                        .dump());
    } else {
      servers_.chat.PublishAsServer(std::to_string(c.id), 1, "10086", "ZC:CmdMsg",
                                    nlohmann::ordered_json{{"name", "add_friend"},
                                                           {"data", nlohmann::ordered_json{{"user_id", std::to_string(c.id)},
                                                                                           {"nick_name", c.name}}.dump()}}
                                        .dump());
    }
    // The friend's page on screen, where the stranger's was.
    auto friendsPage = [&]() -> std::shared_ptr<ZUMyTradeDynamicViewController> {
      auto shown = top();
      if (auto container = std::dynamic_pointer_cast<ZUTradeDymaicViewController>(shown)) shown = container->dynamicVC;
      auto page = std::dynamic_pointer_cast<ZUMyTradeDynamicViewController>(shown);
      if (!page || page->userId != c.id || page->from != 1 || !page->view()->window()) return nullptr;
      return page;
    };
    ASSERT_TRUE(showsWhen([&] { return friendsPage() != nullptr; })) << top()->className();
    EXPECT_TRUE(ZUCoreDataIMManager::manager().findUserByID(std::to_string(c.id)));
    EXPECT_EQ(tavi::findViewWithText(window(), "等待对方验证"), nullptr);
    if (c.inContainer) {
      EXPECT_EQ(top(), opened) << "the same container";
    }
    const auto& stack = below->navigationController()->viewControllers();
    ASSERT_GE(stack.size(), 2u);
    EXPECT_EQ(stack[stack.size() - 2], below) << "one screen over where the person came from";
    tapBack();
    ASSERT_EQ(top(), below);
    if (!c.inContainer) tapBack();
  }
}

// A friend who moved to another number on their own phone is found on 添加好友 by the number they have
// now and opens as the friend: in the sign-in going on when they moved, whose friends list still holds
// the number they left, and after a sign-out and in. The number they left finds nobody.
TEST_F(AcrossScreensTest, AFriendFoundByTheNumberTheyMovedToOpensAsTheFriend) {
  launch();
  ASSERT_TRUE(shell_testing::signInDemoUser(*window()));
  tapTab(1);  // the chat tab asks for the friends list once a sign-in
  auto& store = ZUCoreDataIMManager::manager();
  ASSERT_TRUE(showsWhen([&] {
    auto found = store.findUserByMobile("13800138001");
    return found && found->isFriend();
  })) << "股友, as the list came";
  tavi::RunLoop::main().runFor(2);
  ASSERT_TRUE(changeNumberAs("13800138001", "13912345678"));
  for (const bool signedInAgain : {false, true}) {
    SCOPED_TRACE(signedInAgain ? "after signing out and in" : "in the same sign-in");
    if (signedInAgain) {
      signOut();
      ASSERT_TRUE(shell_testing::signInDemoUser(*window()));
    }
    openAddFriend();
    const auto adding = top();
    lookUpMobile("13912345678");
    EXPECT_TRUE(showsWhen([&] {
      auto page = std::dynamic_pointer_cast<ZUMyTradeDynamicViewController>(top());
      return page && page->userId == 10087 && page->from == 1;
    })) << top()->className();
    EXPECT_EQ(tavi::findViewWithText(window(), "加好友看持仓"), nullptr);
    while (top() != adding) tapBack();
    lookUpMobile("13800138001");
    EXPECT_TRUE(showsWhen([&] { return tavi::findViewWithText(window(), "该好友还未来到塔维的世界") != nullptr; }));
    EXPECT_EQ(top(), adding) << top()->className();
    tavi::RunLoop::main().runFor(2);  // the toast goes
    tapBack();
  }
}

// A stranger who wrote (kept for the conversation with their number) and whom the person then asked on
// 添加好友 accepts on 新的Match; their client's greeting makes them a friend here. From then on their
// number on 添加好友 opens the friend's page, not the stranger's with its button to ask again, and the
// friend stored keeps the number the greeting did not carry.
TEST_F(AcrossScreensTest, AStrangerWhoAcceptedIsFoundByTheirNumberAsAFriend) {
  launch();
  ASSERT_TRUE(servers_.chatWorldSeeded);
  ASSERT_TRUE(shell_testing::signInDemoUser(*window()));
  servers_.chat.PublishAsServer("10090", 1, "10086", "ZC:TxtMsg", R"({"content":"你好"})");
  tapTab(1);
  ASSERT_TRUE(showsWhen([&] { return showsConversationWith("小鹿"); }));
  auto& store = ZUCoreDataIMManager::manager();
  ASSERT_TRUE(store.findUserByMobile("13800138004")) << "kept for the conversation";
  openAddFriend();
  const auto adding = top();
  lookUpMobile("13800138004");
  ASSERT_TRUE(showsWhen([&] { return tavi::findViewWithText(window(), "加好友看持仓") != nullptr; }));
  tapText("加好友看持仓");
  ASSERT_TRUE(showsWhen([&] { return tavi::findViewWithText(window(), "等待对方验证") != nullptr; }));
  ASSERT_EQ(askAs("13800138004", "func_friend_action", {{"to_user_id", 10086}, {"friend_status", "1"}}).value("error_no", -1), 0);
  servers_.chat.PublishAsServer("10090", 1, "10086", "ZU:AgreeReq",
                                nlohmann::ordered_json{{"friendId", "10090"},
                                                       {"friendName", "小鹿"},
                                                       {"friendAvatar", ""},
                                                       {"message", "我们已经是好塔维了，可以看对方的持仓动态啦~"}}
                                    .dump());
  ASSERT_TRUE(showsWhen([&] { return store.findFriendByID("10090") != nullptr; })) << "the greeting stored the friend";
  auto friendsPage = [&] {
    auto page = std::dynamic_pointer_cast<ZUMyTradeDynamicViewController>(top());
    return page && page->userId == 10090 && page->from == 1;
  };
  ASSERT_TRUE(showsWhen(friendsPage)) << "the stranger's page turned";
  while (top() != adding) tapBack();

  lookUpMobile("13800138004");
  EXPECT_TRUE(showsWhen(friendsPage)) << top()->className();
  EXPECT_EQ(tavi::findViewWithText(window(), "加好友看持仓"), nullptr);
  auto found = store.findUserByMobile("13800138004");
  ASSERT_TRUE(found) << "the friend stored by the greeting lost the number";
  EXPECT_EQ(found->userId, std::optional<std::string>("10090"));
  EXPECT_TRUE(found->isFriend());
}

// A friend request that arrives while 新的Match is open shows there at once, and leaves no mark on its
// row for the list the person is looking at: it waited for the screen to be opened again.
TEST_F(AcrossScreensTest, ARequestArrivingWhileNewMatchIsOpenIsListedThere) {
  launch();
  ASSERT_TRUE(shell_testing::signInDemoUser(*window()));
  tapTab(1);
  auto matches = std::make_shared<ZUReceivedNewMatchViewController>();
  top()->navigationController()->pushViewController(matches, true);
  ASSERT_TRUE(showsWhen([&] { return matches->receviedMatchs().size() == 2; })) << "the two waiting in the world";

  ASSERT_EQ(askAs("13800138004", "func_friend_add", {{"source_channel", 2}, {"to_user_id", 10086}}).value("error_no", -1), 0);
  servers_.chat.PublishAsServer("10090", 1, "10086", "ZC:CmdMsg", R"({"name":"add_friend"})");
  ASSERT_TRUE(showsWhen([&] { return matches->receviedMatchs().size() == 3; })) << matches->receviedMatchs().size();
  EXPECT_TRUE(std::any_of(matches->receviedMatchs().begin(), matches->receviedMatchs().end(),
                          [](const auto& record) { return record.value("user_id", 0) == 10090; }));
  EXPECT_FALSE(tavi::UserDefaults::standard().boolForKey("10086_NewMatch"));
}

// An order confirmed and left before its answer: the person goes back with the bar's button and
// signs out, and another user signs in. The order stands for the first user (it is in their orders
// when they come back), but the next user is not told "委托成功" of an order they never placed.
TEST_F(AcrossScreensTest, AnOrderAnsweredAfterASignOutIsNotToldToTheNextUser) {
  launch();
  std::shared_ptr<ZUStockTradeEntrustCommitAlertView> alert;
  ASSERT_NO_FATAL_FAILURE(askToBuyAHundredOf600000(alert));
  tavi::ApiScript late = tavi::ApiScript::of(tavi::ApiScript::Kind::Delay);
  late.delay = 10;
  servers_.api.script("trade", "func_entrust_save", late);
  tap(alert->entrustBtn.lock());
  alert.reset();
  ASSERT_TRUE(showsWhen([&] { return !servers_.api.requestsFor("trade", "func_entrust_save").empty(); }));
  tapBack();
  signOut();
  ASSERT_TRUE(shell_testing::signInUser(*window(), "13800138004", "123456"));  // 小鹿
  tavi::RunLoop::main().runFor(late.delay + 1);
  EXPECT_EQ(servers_.api.requestsFor("trade", "func_entrust_save").size(), 1u);
  for (const auto& shown : tavi::visibleAlerts()) {
    EXPECT_EQ(shown->alertMessage().value_or("").rfind("委托成功", 0), std::string::npos)
        << "told to 小鹿: " << shown->alertMessage().value_or("");
  }
}

// Signed out from elsewhere (the account signed in on another phone) while an order's confirmation
// is up: the sign-in screen comes without it, and nothing confirmed there afterwards sends the order.
TEST_F(AcrossScreensTest, AConfirmationUpWhenTheUserIsSignedOutGoesWithTheirScreens) {
  launch();
  std::weak_ptr<ZUStockTradeEntrustCommitAlertView> alert;
  {
    std::shared_ptr<ZUStockTradeEntrustCommitAlertView> shown;
    ASSERT_NO_FATAL_FAILURE(askToBuyAHundredOf600000(shown));
    alert = shown;
  }
  // The holdings refresh is the call that learns it.
  ASSERT_NO_FATAL_FAILURE(anotherPhoneSignsIn());
  ASSERT_TRUE(showsWhen([&] { return shell_testing::topScreen(*window())->className() == "ZULoginViewController"; }));
  tavi::RunLoop::main().runFor(1);
  EXPECT_TRUE(tavi::visibleAlerts().empty()) << tavi::visibleAlerts().back()->alertTitle().value_or("");
  if (auto shown = alert.lock(); shown && shown->window()) {
    (void)shown->chooseButton("确定买入");
    tavi::RunLoop::main().runFor(1);
  }
  EXPECT_TRUE(servers_.api.requestsFor("trade", "func_entrust_save").empty());
}

// Signed out from elsewhere while an order's confirmation is up: the sign-in screen comes a second
// later, and for that second the form is still there under the finger. The confirmation goes as the
// sign-in ends, and nothing tapped in that second sends an order without a token: neither a tap where
// 确定买入 was, nor 买入 on the form and then a tap where its confirmation would come.
TEST_F(AcrossScreensTest, AConfirmationGoesTheMomentTheUserIsSignedOutFromElsewhere) {
  launch();
  std::weak_ptr<ZUStockTradeEntrustCommitAlertView> alert;
  CGPoint confirm{}, order{};
  {
    std::shared_ptr<ZUStockTradeEntrustCommitAlertView> shown;
    ASSERT_NO_FATAL_FAILURE(askToBuyAHundredOf600000(shown));
    auto buy = std::dynamic_pointer_cast<ZUTradeProcessOrderViewController>(top()->childViewControllers().at(0));
    ASSERT_TRUE(buy);
    window()->layoutIfNeeded();
    confirm = screen_walk::centreOf(*shown->entrustBtn.lock());
    order = screen_walk::centreOf(*buy->orderCell()->tradeBtn.lock());
    alert = shown;
  }
  // The holdings refresh is the call that learns it.
  ASSERT_NO_FATAL_FAILURE(anotherPhoneSignsIn());
  ASSERT_TRUE(showsWhen([] { return !ZUProfileManager::manager().accessToken(); }));
  ASSERT_EQ(top()->className(), "ZUTradeProcessViewController") << "the form is still there";
  EXPECT_TRUE(tavi::visibleAlerts().empty()) << tavi::visibleAlerts().back()->alertTitle().value_or("");
  if (auto shown = alert.lock()) {
    EXPECT_EQ(shown->window(), nullptr);
  }
  for (const CGPoint point : {confirm, order, confirm}) {
    (void)tavi::tapPoint(window(), point);
    tavi::RunLoop::main().runFor(0.1);
  }
  EXPECT_TRUE(tavi::visibleAlerts().empty()) << "no confirmation opens for nobody";
  ASSERT_TRUE(showsWhen([&] { return shell_testing::topScreen(*window())->className() == "ZULoginViewController"; }));
  tavi::RunLoop::main().runFor(1);
  EXPECT_TRUE(servers_.api.requestsFor("trade", "func_entrust_save").empty())
      << servers_.api.requestsFor("trade", "func_entrust_save").front().json().dump();
}

// The same for the confirmations of the other screens that act for the user: each goes as the
// sign-in ends, and a tap where its button was, in the second before the sign-in screen, sends
// nothing for nobody.
TEST_F(AcrossScreensTest, EveryConfirmationForTheUserGoesTheMomentTheyAreSignedOutFromElsewhere) {
  launch();
  struct Case {
    const char* name;
    std::function<void()> open;  // from the tabs, to the confirmation
    const char* button;
    const char* function;  // node "user"
  };
  // The group first, on the first sign-in, as the other tests open it: under load the chat tab did not
  // always list its conversation again in time after several sign-outs and sign-ins.
  const Case cases[] = {
      {"删除并退出 on a group's settings",
       [&] {
         ASSERT_TRUE(openConversationWith("价值群"));
         tapBarRight();
         tap(inSight([&] { return tavi::findViewWithText(window(), "删除并退出"); }));
       },
       "确定", "func_quit_group"},
      {"性别 on the personal page",
       [&] {
         tapTab(4);
         tapText(ZUProfileManager::manager().nickName().value_or(""));  // the header row
         tapText("性别");
       },
       "女", "func_account_update"},
      {"清空 on 新的Match",
       [&] {
         tapTab(1);
         auto matches = std::make_shared<ZUReceivedNewMatchViewController>();
         top()->navigationController()->pushViewController(matches, true);
         ASSERT_TRUE(showsWhen([&] { return matches->receviedMatchs().size() == 2; }));
         tapBarRight();
       },
       "确定", "func_new_match_clear"},
      {"偷听 on the discover tab",
       [&] {
         showAnInquiryOfGuYousOnDiscover();
         tapTab(0);
         tap(inSight([&]() -> std::shared_ptr<UIView> {
           auto cell = tavi::findView<ZUDiscoverDynamicInquireCell>(window());
           return cell ? cell->touTingButton.lock() : nullptr;
         }));
       },
       "确定", "func_track_eavesdrop"},
      {"删除好友 on a friend's settings",
       [&] {
         tapTab(1);
         tapMyFriends();
         tapText("邻座");
         ASSERT_TRUE(showsWhen([&] { return top()->className() == kZUMyTradeDynamicClass; }));
         tapBarRight();
         tap(inSight([&] { return tavi::findViewWithText(window(), "删除好友"); }));
       },
       "确定", "func_delete_friend_ship"},
      {"关闭 of the match word",
       [&] {
         tapTab(4);
         tapText("Match口令");
         auto word = std::dynamic_pointer_cast<ZUMyMatchWordE3ViewController>(top());
         ASSERT_TRUE(word);
         ASSERT_TRUE(showsWhen([&] { return word->matchWordOpen(); })) << "the demo user's word is on";
         tap(word->offButton.lock());
       },
       "关闭", "func_close_match_word"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(shell_testing::signInDemoUser(*window()));
    ASSERT_NO_FATAL_FAILURE(c.open());
    ASSERT_TRUE(showsWhen([] { return tavi::topAlert() != nullptr; }));
    auto alert = std::dynamic_pointer_cast<UIAlertController>(tavi::topAlert());
    ASSERT_TRUE(alert);
    window()->layoutIfNeeded();
    auto button = tavi::findViewWithText(alert->view(), c.button);
    ASSERT_TRUE(button);
    const CGPoint point = screen_walk::centreOf(*button);
    servers_.api.clearRequests();

    ASSERT_NO_FATAL_FAILURE(signInOnAnotherPhone());
    EXPECT_TRUE(tavi::visibleAlerts().empty()) << tavi::visibleAlerts().back()->alertMessage().value_or("");
    (void)tavi::tapPoint(window(), point);
    ASSERT_TRUE(showsWhen([&] { return shell_testing::topScreen(*window())->className() == "ZULoginViewController"; }));
    tavi::RunLoop::main().runFor(1);
    EXPECT_TRUE(servers_.api.requestsFor("user", c.function).empty());
  }
}

// The same user signs in elsewhere five times (two other phones by turns, or the app set up again)
// before this phone calls again: it is signed out all the same and says why. The server told a phone
// so only for the latest four sign-ins it replaced, and asked this one to sign in on every tab while
// it still looked signed in.
TEST_F(AcrossScreensTest, APhoneReplacedFiveSignInsAgoIsStillSignedOutWhenItCalls) {
  launch();
  ASSERT_TRUE(shell_testing::signInDemoUser(*window()));
  // Asked of the server in this thread, so that none of this phone's calls goes out in between.
  tavi::PeerRequest signIn;
  signIn.method = "POST";
  signIn.headers = {{"Content-Type", "application/json"}};
  signIn.body =
      nlohmann::ordered_json{{"mobile_no", "13800138000"}, {"pass_word", "E10ADC3949BA59ABBE56E057F20F883E"}}.dump();
  for (int i = 0; i < 5; ++i) {
    const auto answer =
        nlohmann::ordered_json::parse(servers_.api.answerForTesting("user", "func_login_mobile_passwd", signIn).body);
    ASSERT_EQ(answer.value("error_no", -1), 0) << answer.dump();
  }
  ZURequestManager::manager().requestNodeTradeWithFunctionName("func_stock_qry", nullptr, nullptr, nullptr);
  ASSERT_TRUE(showsWhen([] { return !ZUProfileManager::manager().accessToken(); }));
  EXPECT_EQ(messagesShown(window()), std::vector<std::string>{"您的账号已经在其他设备登录"});
  EXPECT_TRUE(showsWhen([&] { return shell_testing::topScreen(*window())->className() == "ZULoginViewController"; }));
  EXPECT_EQ(ZCIMClient::sharedZCIMClient().getConnectionStatus(), ZCConnectionStatusSignedOut);
}

// The client on a 320- and a 375-point phone.
class SignInElsewhereTest : public AcrossScreensAtSizeTest, public ::testing::WithParamInterface<CGSize> {};

// The demo user signs in on another phone while this phone shows a confirmation that acts for them:
// this phone's next call learns it from the API server (a real second sign-in, nothing scripted).
// It says "您的账号已经在其他设备登录" once, and nothing tells over it, on the tab shown or on one
// tapped then (the chat tab does not add that its chat is closed); what the finger does as the
// sign-out lands acts for nobody: a tap where the confirmation's button was reaches nothing beneath,
// a choice made just before opens no confirmation, a price answered in the second before the sign-in
// screen asks nobody to pay, a payment answered then opens no inquiry, the chat tab lists no
// conversation of nobody, and nothing is sent for the user. The sign-in screen comes, the chat is
// closed; signed in again, the phone's calls are answered and its chat connects.
TEST_P(SignInElsewhereTest, ASignInOnAnotherPhoneSignsThisOneOutOnceAndNothingIsDoneForItAfterwards) {
  launchAt(GetParam());
  ASSERT_TRUE(servers_.chatWorldSeeded);
  struct Case {
    const char* name;
    std::function<void()> open;            // signed in, on the tabs: up to the confirmation, or the price asked
    std::function<void()> beforeSignOut;   // the finger, just before the sign-out lands
    std::function<void()> atSignOut;       // the finger, as it lands
    std::pair<const char*, const char*> sent;  // the call of the user that nothing may send
  };
  CGPoint confirmed{};
  std::shared_ptr<DnBidOfferListView> book;
  // Where the confirmation the sign-out keeps from coming (copy-buying's 确认跟买, the price's 确定)
  // puts its button: measured on one shown and cancelled before the case's own run.
  CGPoint copyConfirmed{}, priceConfirmed{};
  // 好友 tapped as the sign-out lands.
  const auto tapTheChatTab = [&] {
    window()->layoutIfNeeded();
    ASSERT_TRUE(tavi::tapView(tabs()->tabBar()->itemViews().at(1)));
    // As the tab shows, before anything else ran.
    EXPECT_FALSE(holds(rowNamesShown<ZUConversationTableViewCell>(&ZUConversationTableViewCell::nameLabel),
                       ZUConversationTableViewCell::kNoExtendName))
        << "conversations listed as \"" << ZUConversationTableViewCell::kNoExtendName << "\"";
    tavi::RunLoop::main().runFor(0.1);
  };
  const Case cases[] = {
      {"确定买入 on the order's confirmation",
       [&] {
         std::shared_ptr<ZUStockTradeEntrustCommitAlertView> alert;
         ASSERT_NO_FATAL_FAILURE(orderAHundredOf600000(alert));
         window()->layoutIfNeeded();
         confirmed = screen_walk::centreOf(*alert->entrustBtn.lock());
         auto buy = std::dynamic_pointer_cast<ZUTradeProcessOrderViewController>(top()->childViewControllers().at(0));
         ASSERT_TRUE(buy);
         book = buy->orderCell()->bidOfferListView();
       },
       nullptr,
       [&] {
         (void)tavi::tapPoint(window(), confirmed);
         tavi::RunLoop::main().runFor(0.5);
         // The book itself, once the confirmation is gone: the form takes its price.
         window()->layoutIfNeeded();
         (void)tavi::tapPoint(window(), screen_walk::centreOf(*book->bidArray().back()));
       },
       {"trade", "func_almostbuy_qry"}},
      {"确定 on copy-buying's note of what it leaves out",
       [&] {
         servers_.api.clearRequests();
         // Copy-buying of a stock traded here and one that is not, up to its note of what it leaves out.
         auto noteOfCopying = [&]() -> std::shared_ptr<ZUPositionAndBuyViewController> {
           auto copy = ZUScreenWithClass<ZUPositionAndBuyScreen>(kZUPositionAndBuyClass, [](ZUPositionAndBuyScreen& s) {
             auto row = [](const char* name, const char* code, const char* type, double price) {
               return nlohmann::ordered_json{{"shares", name}, {"sharesCode", code}, {"codeType", type}, {"price", price},
                                             {"priceChangePercent", 0.01}, {"sign", "0"}, {"sharesNum", "100"},
                                             {"selected", "1"}};
             };
             s.setDataArrary(nlohmann::ordered_json::array(
                 {row("浦发银行", "600000", "XSHG.ESA", 10.23), row("腾讯控股", "00700", "XHKG-M.ES", 385.0)}));
           });
           top()->navigationController()->pushViewController(copy, true);
           auto screen = std::dynamic_pointer_cast<ZUPositionAndBuyViewController>(copy);
           EXPECT_TRUE(screen && showsWhen([&] { return screen->AvailableFunds().has_value(); }));
           if (!screen) return nullptr;
           tavi::RunLoop::main().runFor(1);
           tap(screen->footerView()->confirmOrderButton.lock());
           EXPECT_EQ(messagesShown(window()), std::vector<std::string>{"腾讯控股暂不支持跟买，敬请期待"});
           return screen;
         };
         tapTab(3);
         ASSERT_TRUE(noteOfCopying());
         ASSERT_TRUE(tavi::chooseAlertAction("确定"));
         std::shared_ptr<ZUPositionAndBuyAlertView> confirmation;
         ASSERT_TRUE(showsWhen([&] { return (confirmation = tavi::findView<ZUPositionAndBuyAlertView>(window())) != nullptr; }));
         tavi::RunLoop::main().runFor(1);
         window()->layoutIfNeeded();
         copyConfirmed = screen_walk::centreOf(*confirmation->commitBtn.lock());
         ASSERT_TRUE(screen_walk::touchReaches(window(), confirmation->commitBtn.lock()));
         tap(confirmation->cancleBtn.lock());
         ASSERT_TRUE(showsWhen([] { return tavi::visibleAlerts().empty(); }));
         top()->navigationController()->popViewControllerAnimated(false);
         ASSERT_TRUE(noteOfCopying());
       },
       [&] {
         window()->layoutIfNeeded();
         auto told = std::dynamic_pointer_cast<UIAlertController>(tavi::topAlert());
         ASSERT_TRUE(told);
         (void)tavi::tapPoint(window(), screen_walk::centreOf(*tavi::findViewWithText(told->view(), "确定")));
       },
       [&] {
         tavi::RunLoop::main().runFor(0.5);  // the note's leaving, and what its 确定 then does
         EXPECT_TRUE(tavi::visibleAlerts().empty()) << "the confirmation, for nobody";
         (void)tavi::tapPoint(window(), copyConfirmed);
       },
       {"trade", "func_entrust_save"}},
      {"偷听's price on the discover tab, answered as the user is signed out",
       [&] {
         showAnInquiryOfGuYousOnDiscover();
         tapTab(0);
         const auto listen = [&] {
           return inSight([&]() -> std::shared_ptr<UIView> {
             auto cell = tavi::findView<ZUDiscoverDynamicInquireCell>(window());
             return cell ? cell->touTingButton.lock() : nullptr;
           });
         };
         ASSERT_TRUE(tavi::tapView(listen()));
         std::shared_ptr<UIAlertController> price;
         ASSERT_TRUE(showsWhen([&] { return (price = std::dynamic_pointer_cast<UIAlertController>(tavi::topAlert())) != nullptr; }));
         tavi::RunLoop::main().runFor(1);
         window()->layoutIfNeeded();
         auto pay = tavi::findViewWithText(price->view(), "确定");
         ASSERT_TRUE(pay);
         priceConfirmed = screen_walk::centreOf(*pay);
         ASSERT_TRUE(screen_walk::touchReaches(window(), screen_walk::tappableAt(pay)));
         ASSERT_TRUE(tavi::chooseAlertAction("取消"));
         ASSERT_TRUE(showsWhen([] { return tavi::visibleAlerts().empty(); }));
         // The price is answered half a second after it was asked: in the second the sign-out leaves
         // before the sign-in screen.
         holdBack("func_param_query", 0.5);
         const size_t asked = servers_.api.requestsFor("user", "func_param_query").size();
         ASSERT_TRUE(tavi::tapView(listen()));
         ASSERT_TRUE(showsWhen([&] { return servers_.api.requestsFor("user", "func_param_query").size() > asked; }));
       },
       nullptr,
       [&] {
         ASSERT_TRUE(showsWhen([&] { return !loadingOver(top()); })) << "the price's answer";
         EXPECT_TRUE(tavi::visibleAlerts().empty()) << "支付 20塔豆, for nobody";
         window()->layoutIfNeeded();
         (void)tavi::tapPoint(window(), priceConfirmed);
       },
       {"user", "func_track_eavesdrop"}},
      {"付费偷听's payment on the discover tab, answered as the user is signed out",
       [&] {
         showAnInquiryOfGuYousOnDiscover();
         tapTab(0);
         holdBack("func_param_query", 0);
         ASSERT_TRUE(tavi::tapView(inSight([&]() -> std::shared_ptr<UIView> {
           auto cell = tavi::findView<ZUDiscoverDynamicInquireCell>(window());
           return cell ? cell->touTingButton.lock() : nullptr;
         })));
         ASSERT_TRUE(showsWhen([] { return tavi::topAlert() != nullptr; })) << "the price";
         // The payment is answered, taken, half a second after it went: in the second the sign-out
         // leaves before the sign-in screen.
         holdBack("func_track_eavesdrop", 0.5);
         const size_t paid = servers_.api.requestsFor("user", "func_track_eavesdrop").size();
         ASSERT_TRUE(tavi::chooseAlertAction("确定"));
         ASSERT_TRUE(showsWhen([&] { return servers_.api.requestsFor("user", "func_track_eavesdrop").size() > paid; }));
       },
       nullptr, [&] { ASSERT_TRUE(showsWhen([&] { return !loadingOver(top()); })) << "the payment's answer"; },
       {"user", "func_track_eavesdrop"}},
      {"好友, shown before, tapped as the user is signed out",
       [&] {
         tapTab(1);
         ASSERT_TRUE(showsWhen([&] { return showsConversationWith("价值群"); }));
         tapTab(2);
       },
       nullptr, tapTheChatTab, {"user", "func_query_user_groups"}},
      {"好友, never shown, tapped as the user is signed out", [&] { tapTab(2); }, nullptr, tapTheChatTab,
       {"user", "func_query_user_groups"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(shell_testing::signInDemoUser(*window()));
    ASSERT_TRUE(showsWhen([] { return ZCIMClient::sharedZCIMClient().getConnectionStatus() == ZCConnectionStatusConnected; }));
    ASSERT_NO_FATAL_FAILURE(c.open());
    if (c.beforeSignOut) {
      ASSERT_NO_FATAL_FAILURE(c.beforeSignOut());
    }
    ASSERT_NO_FATAL_FAILURE(signInOnAnotherPhone());
    const size_t sentBefore = servers_.api.requestsFor(c.sent.first, c.sent.second).size();
    const double signedOutAt = tavi::Clock::current().now();
    EXPECT_TRUE(tavi::visibleAlerts().empty()) << tavi::visibleAlerts().back()->alertTitle().value_or("");
    // What the person is told (the chat tab's bar over its list among it) and which screens open
    // over a tab's own from the sign-out on, each once in the order they came, looked at every
    // 0.05 s (a toast stays 1.5 s). A loading overlay tells nothing.
    std::vector<std::string> told, opened;
    std::vector<std::shared_ptr<UIViewController>> there;  // every tab's screens at the sign-out
    for (const auto& tab : tabs()->viewControllers()) {
      if (auto stack = std::dynamic_pointer_cast<UINavigationController>(tab)) {
        there.insert(there.end(), stack->viewControllers().begin(), stack->viewControllers().end());
      }
    }
    const auto chatTab = std::dynamic_pointer_cast<UINavigationController>(tabs()->viewControllers().at(1));
    ASSERT_TRUE(chatTab);
    const auto chatList =
        std::dynamic_pointer_cast<ZUConversationListViewController>(chatTab->viewControllers().front());
    const auto look = [&] {
      std::vector<std::string> shown = messagesShown(window());
      const auto bar = chatList ? chatList->networkIndicatorView : nullptr;
      if (bar && tavi::isVisibleOnScreen(*bar)) {
        for (const auto& label : tavi::findViews<UILabel>(bar)) shown.push_back(label->text());
      }
      for (const auto& message : shown) {
        if (!message.empty() && !holds(told, message)) told.push_back(message);
      }
      auto screen = top();
      auto stack = screen ? screen->navigationController() : nullptr;
      const bool own = stack && stack->viewControllers().front() == screen;
      if (screen && !own && !std::dynamic_pointer_cast<UIAlertController>(screen) &&
          std::find(there.begin(), there.end(), screen) == there.end() && !holds(opened, screen->className())) {
        opened.push_back(screen->className());
      }
    };
    const auto looking = tavi::Timer::scheduledTimer(0.05, true, [&](tavi::Timer&) { look(); });
    // Stopped however the case ends: it looks through this case's locals.
    const std::shared_ptr<void> stopLooking(nullptr, [looking](void*) { looking->invalidate(); });
    ASSERT_NO_FATAL_FAILURE(c.atSignOut());
    tavi::RunLoop::main().runFor(0.1);
    EXPECT_TRUE(tavi::visibleAlerts().empty()) << "made for nobody: " << tavi::visibleAlerts().back()->alertTitle().value_or("");
    EXPECT_EQ(messagesShown(window()), std::vector<std::string>{"您的账号已经在其他设备登录"});
    ASSERT_TRUE(showsWhen([&] { return shell_testing::topScreen(*window())->className() == "ZULoginViewController"; }));
    EXPECT_LT(tavi::Clock::current().now() - signedOutAt, 1.5) << "the sign-in screen a second after the sign-out";
    tavi::RunLoop::main().runFor(1);
    EXPECT_EQ(messagesShown(window()), std::vector<std::string>{"您的账号已经在其他设备登录"}) << "over the sign-in screen";
    EXPECT_EQ(told, std::vector<std::string>{"您的账号已经在其他设备登录"}) << "from the sign-out to the sign-in screen";
    EXPECT_TRUE(opened.empty()) << "opened for nobody: " << opened.front();
    EXPECT_EQ(servers_.api.requestsFor(c.sent.first, c.sent.second).size(), sentBefore)
        << servers_.api.requestsFor(c.sent.first, c.sent.second).back().json().dump();
    EXPECT_EQ(ZCIMClient::sharedZCIMClient().getConnectionStatus(), ZCConnectionStatusSignedOut);
    EXPECT_TRUE(showsWhen([&] { return servers_.chat.ConnectedUsers().count("10086") == 0; })) << "the chat closed";
    tavi::RunLoop::main().runFor(3);  // the toast goes
  }

  // A friend writes while the user is away; signed in again, the phone's calls are answered, and the
  // chat connects and brings it.
  servers_.chat.PublishAsServer("10087", 1, "10086", "ZC:TxtMsg", R"({"content":"在另一台手机上看到了吗"})");
  ASSERT_TRUE(shell_testing::signInDemoUser(*window()));
  std::optional<bool> answered;
  ZURequestManager::manager().requestNodeTradeWithFunctionName(
      "func_stock_qry", nullptr, nullptr,
      [&](const ZUResult& result, const std::optional<ZUError>& error) { answered = result && !error; });
  ASSERT_TRUE(showsWhen([&] { return answered.has_value(); }));
  EXPECT_TRUE(*answered);
  EXPECT_TRUE(showsWhen([] { return ZCIMClient::sharedZCIMClient().getConnectionStatus() == ZCConnectionStatusConnected; }));
  EXPECT_TRUE(showsWhen([&] { return servers_.chat.ConnectedUsers().count("10086") == 1; }));
  tapTab(1);
  EXPECT_TRUE(showsWhen([&] { return tavi::findViewWithText(window(), "在另一台手机上看到了吗") != nullptr; }));
}

// The chat tab is on screen when the demo user signs in on another phone: the chat server kicks this
// phone's chat at once, seconds before any call of this phone learns the sign-out from the API server.
// Meanwhile the tab says nothing of the network, which is fine; then the one message says why.
TEST_P(SignInElsewhereTest, TheChatTabShownAsItsChatIsKickedBlamesNoNetwork) {
  launchAt(GetParam());
  ASSERT_TRUE(shell_testing::signInDemoUser(*window()));
  ASSERT_TRUE(showsWhen([] { return ZCIMClient::sharedZCIMClient().getConnectionStatus() == ZCConnectionStatusConnected; }));
  tapTab(1);
  ASSERT_TRUE(showsWhen([&] { return showsConversationWith("价值群"); }));
  const auto chatTab = std::dynamic_pointer_cast<UINavigationController>(tabs()->viewControllers().at(1));
  ASSERT_TRUE(chatTab);
  const auto chatList = std::dynamic_pointer_cast<ZUConversationListViewController>(chatTab->viewControllers().front());
  ASSERT_TRUE(chatList && chatList->networkIndicatorView);
  std::vector<std::string> barSaid;
  const auto looking = tavi::Timer::scheduledTimer(0.05, true, [&](tavi::Timer&) {
    if (!tavi::isVisibleOnScreen(*chatList->networkIndicatorView)) return;
    for (const auto& label : tavi::findViews<UILabel>(chatList->networkIndicatorView)) {
      if (!holds(barSaid, label->text())) barSaid.push_back(label->text());
    }
  });
  const std::shared_ptr<void> stopLooking(nullptr, [looking](void*) { looking->invalidate(); });

  // As the operator's server tells the chat server of each sign-in's chat token (scripts/run links
  // them; these servers are not): this phone's, then the other phone's, which kicks this one.
  servers_.chat.SetUserToken("10086", ZUProfileManager::manager().zephCloudToken().value_or(""));
  servers_.chat.TrustOnlyGivenTokens();
  OtherPhone other(*this, "13800138000");
  ASSERT_EQ(other.signedIn().value("error_no", -1), 0) << other.signedIn().dump();
  servers_.chat.SetUserToken("10086", other.signedIn().value("zephcloud_token", ""));
  ASSERT_TRUE(showsWhen(
      [] { return ZCIMClient::sharedZCIMClient().getConnectionStatus() == ZCConnectionStatusKickedOffline; }));
  tavi::RunLoop::main().runFor(3);
  EXPECT_TRUE(barSaid.empty()) << "the chat tab said \"" << barSaid.front() << "\" of a kick";
  EXPECT_TRUE(messagesShown(window()).empty());

  ZURequestManager::manager().requestNodeTradeWithFunctionName("func_stock_qry", nullptr, nullptr, nullptr);
  ASSERT_TRUE(showsWhen([&] { return shell_testing::topScreen(*window())->className() == "ZULoginViewController"; }));
  EXPECT_EQ(messagesShown(window()), std::vector<std::string>{"您的账号已经在其他设备登录"});
  EXPECT_TRUE(barSaid.empty()) << barSaid.front();
}

INSTANTIATE_TEST_SUITE_P(Phones, SignInElsewhereTest, ::testing::ValuesIn(tavi::testing_support::kPhoneSizes),
                         tavi::testing_support::phoneWidthName);

// How well a mark stands out is read from the opaque pixels of the picture only: where an area runs
// past the picture, or over pixels not wholly covered, nothing is seen to stand out.
TEST(StrongestContrastTest, CountsOnlyTheOpaquePixelsOfThePicture) {
  struct Case {
    const char* name;
    UIColor colour;
    CGRect area;  // on a 10×10 picture at 2
    double contrast;
  };
  const Case cases[] = {
      {"white, inside", UIColor::whiteColor(), CGRectMake(2, 2, 6, 6), 1},
      {"white, running past the right and bottom", UIColor::whiteColor(), CGRectMake(5, 5, 10, 10), 1},
      {"white, running past the left and top", UIColor::whiteColor(), CGRectMake(-5, -5, 10, 10), 1},
      {"transparent", UIColor::clearColor(), CGRectMake(0, 0, 10, 10), 1},
      {"half-covered black", UIColor(0, 0, 0, 0.5), CGRectMake(0, 0, 10, 10), 1},
      {"black", UIColor::blackColor(), CGRectMake(-5, -5, 20, 20), 21},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const CGImage picture = CGImage::imageWithColor(c.colour, CGSizeMake(10, 10), 2);
    EXPECT_NEAR(tavi::testing_support::strongestContrast(picture, c.area, UIColor::whiteColor()), c.contrast, 1e-9);
  }
}
