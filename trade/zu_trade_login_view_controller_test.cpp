// The trade login, the brokers and the transfer screen against the desk: what the login sends and
// keeps, which broker shows as in use, and a transfer that sends nothing.
#include "trade/zu_trade_login_view_controller.h"

#include "app/uiview_indicator.h"
#include "app/zu_text_field.h"
#include "platform/host/host.h"
#include "platform/ui/button.h"
#include "platform/ui/image_view.h"
#include "platform/ui/label.h"
#include "platform/ui/simple_controls.h"
#include "platform/ui/text_input.h"
#include "trade/trade_test_support.h"
#include "trade/zu_brokerage_manage_view_controller.h"
#include "trade/zu_stock_bank_transaction_view_controller.h"

namespace {

using trade_test::Json;

// Each login screen is opened above a plain root screen, so a successful login can be seen as the
// stack shrinking to one controller.
class TradeLoginTest : public trade_test::TradeFixture {
 protected:
  std::shared_ptr<ZUTradeLoginViewController> openLogin(const std::string& presetAccount = "",
                                                        const std::string& presetCompany = "") {
    root_ = tavi::makeUI<ZUBaseViewController>();
    show(root_);
    auto login = std::dynamic_pointer_cast<ZUTradeLoginViewController>(
        ZUViewControllerFactory::viewControllerWithClass("ZUTradeLoginViewController"));
    // Presets go in before the push, as the opener does it: the account field is filled from them
    // when the screen's views are set up.
    if (!presetAccount.empty()) login->setFundAccount(presetAccount);
    if (!presetCompany.empty()) login->setCompanyId(presetCompany);
    navigation_->pushViewController(login, false);
    tavi::runPendingTasks();
    return login;
  }
  // Sets the texts directly, without focus or keyboard; the paste test below goes through real
  // input instead.
  static void fill(ZUTradeLoginViewController& login, const std::string& account, const std::string& password) {
    login.accountTextField.lock()->setText(account);
    login.passwdTextField.lock()->setText(password);
  }
  std::shared_ptr<ZUBaseViewController> root_;
};

TEST_F(TradeLoginTest, TheAccountFieldShowsThePresetElseTheStoredAccount) {
  struct Case {
    const char* stored;
    const char* preset;
    const char* shows;
  };
  // The four combinations of stored and preset account. The last one, with both present, settles
  // which of them wins.
  const Case cases[] = {{"", "", ""}, {"31000123", "", "31000123"}, {"", "58001234", "58001234"}, {"31000123", "58001234", "58001234"}};
  for (const auto& c : cases) {
    // An empty string in the table stands for no stored account at all, so it is turned into
    // nullopt and not stored as an empty text.
    ZUProfileManager::manager().setTradeAccount(std::string(c.stored).empty() ? std::nullopt : std::optional<std::string>(c.stored));
    auto login = openLogin(c.preset);
    EXPECT_EQ(login->accountTextField.lock()->text(), c.shows) << c.stored << "/" << c.preset;
    EXPECT_EQ(login->passwdTextField.lock()->text(), "");
    EXPECT_EQ(login->title(), "交易登录");
  }
}

TEST_F(TradeLoginTest, EmptyFieldsAlertAndSendNothing) {
  auto login = openLogin();
  // With both fields empty the alert is about the account, because that field is checked first;
  // the password's alert needs an account that passes.
  const std::pair<const char*, const char*> cases[] = {{"", ""}, {"", "135790"}, {"31000123", ""}};
  const char* messages[] = {"请输入资金账号", "请输入资金账号", "请输入交易密码"};
  for (size_t i = 0; i < 3; ++i) {
    fill(*login, cases[i].first, cases[i].second);
    tavi::tapButton(login->loginButton.lock());
    EXPECT_EQ(topAlertMessage(), messages[i]);
    // The alert has to be dismissed before the next round, so that topAlertMessage reads the new
    // one.
    EXPECT_TRUE(tavi::chooseAlertAction("确定"));
  }
  // There is no event to wait for when nothing should be sent, so some time is let pass before
  // counting the requests.
  settle(0.2);
  EXPECT_EQ(count("func_acct_login"), 0u);
}

TEST_F(TradeLoginTest, ALoginKeepsItsOwnAccountAndMakesTheBrokerageAccountTheOneInUse) {
  // The preset account and company both differ from what the login uses: the account is overtyped,
  // and the company serves to show where "91001" ends up and where it does not.
  auto login = openLogin("58001234", "91001");
  fill(*login, "31000123", "135790");
  tavi::tapButton(login->loginButton.lock());
  ASSERT_TRUE(waitForCount("func_acct_login", 1));
  // The screen supplies the first three keys. The access token and the password key are added on
  // the way out, and that password is not yet the trade password typed here.
  EXPECT_EQ(bodies("func_acct_login").at(0), (Json{{"busin_account", "31000123"},
                                                   {"fundaccount_pwd", "135790"},
                                                   {"company_id", "91000"},
                                                   {"access_token", "at-test"},
                                                   {"password", "470258"}}));
  ASSERT_TRUE(runUntil([&] { return navigation_->viewControllers().size() == 1; })) << "back to the root";
  auto& profile = ZUProfileManager::manager();
  EXPECT_TRUE(profile.isTradeLogin());
  EXPECT_EQ(profile.tradeAccount(), "31000123");
  EXPECT_EQ(profile.tradePassWord(), "135790");
  EXPECT_EQ(profile.tradeCompanyId(), "91000") << "whatever company was preset";
  // Account type 1 is what makes the three current values below follow the trade account, password
  // and company.
  EXPECT_EQ(profile.currentAccountType(), 1);
  EXPECT_EQ(profile.currentAccount(), "31000123");
  EXPECT_EQ(profile.currentPassWord(), "135790");
  EXPECT_EQ(profile.currentCompanyId(), "91000");
  EXPECT_EQ(profile.brokerDictOnUse(), (Json{{"busin_account", "31000123"},
                                             {"company_id", "91001"},
                                             {"client_id", "31000123"},
                                             {"client_name", "31000123"},
                                             {"asset_prop", "0"}}))
      << "the broker in use records the preset company";

  // The next trade call of any page goes out for the brokerage account.
  ZURequestManager::manager().requestNodeTradeWithFunctionName("func_stock_qry", nullptr, nullptr, nullptr);
  // The call passed no body, so the account, password and company in it come from the profile: the
  // password is now the trade password "135790".
  ASSERT_TRUE(waitForCount("func_stock_qry", 1));
  EXPECT_EQ(bodies("func_stock_qry").at(0),
            (Json{{"access_token", "at-test"}, {"busin_account", "31000123"}, {"password", "135790"}, {"company_id", "91000"}}));
}

// An account number pasted from a message comes with blanks around it (a line break is a blank once
// in the field): the login is for the number, not refused as an account that does not exist. Only
// blanks are no account at all.
TEST_F(TradeLoginTest, AnAccountPastedWithBlanksSignsInAsTheNumber) {
  auto login = openLogin();
  // A lone blank is stripped to nothing by the check, so it gets the same alert as an empty field.
  fill(*login, " ", "135790");
  tavi::tapButton(login->loginButton.lock());
  EXPECT_EQ(topAlertMessage(), "请输入资金账号");
  EXPECT_TRUE(tavi::chooseAlertAction("确定"));
  // A tab and blanks on both sides, set straight into the field; the request must carry the bare
  // eight digits.
  fill(*login, " 31000123\t ", "135790");
  tavi::tapButton(login->loginButton.lock());
  ASSERT_TRUE(waitForCount("func_acct_login", 1));
  EXPECT_EQ(lastBody("func_acct_login")["busin_account"], "31000123");
  ASSERT_TRUE(runUntil([&] { return navigation_->viewControllers().size() == 1; })) << "signed in, back to the root";
  EXPECT_EQ(ZUProfileManager::manager().tradeAccount(), "31000123");
  EXPECT_EQ(ZUProfileManager::manager().currentAccount(), "31000123");
}

// An account number pasted (Ctrl+V) with a blank between its groups, or in full-width digits: the
// login is for the number, as the order form takes such a number, not refused as an account that
// does not exist.
TEST_F(TradeLoginTest, AnAccountPastedInGroupsOrFullWidthSignsInAsTheNumber) {
  // The desk counts logins over the whole test, so each round waits for one more than the last: 1,
  // 2, 3, then 4.
  size_t logins = 0;
  for (const char* pasted : {"3100 0123", "３１０００１２３", "31 00 01 23\n", "3100　0123"}) {
    SCOPED_TRACE(pasted);
    auto login = openLogin();
    auto account = login->accountTextField.lock();
    // The tap gives the field the focus, which the select-all and paste commands need to reach it.
    ASSERT_TRUE(tavi::tapView(account));
    (void)tavi::hostPressCommand('a');  // the account stored by the last login, if any, is replaced
    tavi::setClipboardText(pasted);
    ASSERT_TRUE(tavi::hostPressCommand('v'));
    ASSERT_TRUE(tavi::tapView(login->passwdTextField.lock()));
    ASSERT_TRUE(tavi::hostTypeText("135790"));
    ASSERT_TRUE(tavi::tapView(login->loginButton.lock()));
    ASSERT_TRUE(waitForCount("func_acct_login", ++logins));
    EXPECT_EQ(lastBody("func_acct_login")["busin_account"], "31000123");
    // The local pointer keeps the field readable even after the screen has been popped.
    EXPECT_EQ(account->text(), "31000123") << "the field shows the number signed in with";
    ASSERT_TRUE(runUntil([&] { return navigation_->viewControllers().size() == 1; })) << "signed in, back to the root";
    EXPECT_EQ(ZUProfileManager::manager().tradeAccount(), "31000123");
  }
}

TEST_F(TradeLoginTest, ARefusedLoginLeavesTheProfileAndTheScreen) {
  auto login = openLogin();
  // A password the test desk refuses; the request still goes out, since the screen checks only
  // that the field is filled.
  fill(*login, "31000123", "000000");
  tavi::tapButton(login->loginButton.lock());
  ASSERT_TRUE(waitForCount("func_acct_login", 1));
  // A refusal changes neither the stack nor the profile, so there is no state to wait for; the
  // pause gives the answer time to arrive.
  settle(0.3);
  EXPECT_EQ(navigation_->topViewController(), login);
  EXPECT_FALSE(ZUProfileManager::manager().isTradeLogin());
  EXPECT_EQ(ZUProfileManager::manager().currentAccountType(), 0);
  auto indicator = UIViewIndicator::waitingIndicatorView(*login->view());
  // Either outcome will do: the indicator has been removed, or it is still there but stopped.
  EXPECT_TRUE(!indicator || !indicator->isAnimating());
}

TEST_F(TradeLoginTest, TheBrokersShowTheirBindingAndTheOneInUse) {
  auto& profile = ZUProfileManager::manager();
  // Set before the list opens, with the account alone: that is enough for the first row to be
  // recognised as the one in use.
  profile.setBrokerDictOnUse(Json{{"busin_account", "31000123"}});
  root_ = tavi::makeUI<ZUBaseViewController>();
  show(root_);
  auto brokers = std::dynamic_pointer_cast<ZUBrokerageManageViewController>(
      ZUViewControllerFactory::viewControllerWithClass("ZUBrokerageManageViewController"));
  navigation_->pushViewController(brokers, false);
  tavi::runPendingTasks();
  // The rows come from the server's answer, so the cells can be read only once all four brokers
  // are in the profile.
  ASSERT_TRUE(runUntil([&] { return profile.brokerArray().size() == 4; }));
  EXPECT_EQ(bodies("func_company_query").at(0), trade_test::simulatedKeys()) << "no body of its own";
  brokers->tableView()->layoutIfNeeded();
  auto cell = [&](long i) {
    return std::dynamic_pointer_cast<ZUBrokerageManageCell>(brokers->tableView()->cellForRowAtIndexPath({0, i}));
  };
  struct Case {
    long row;
    bool cornerShown;
    const char* title;
  };
  // "0031000123" is the account in use read as a number; 滨江 shows in use by its company status;
  // 东湖's binding lapsed; 南山 is not bound.
  const Case cases[] = {{0, true, ""}, {1, true, ""}, {2, false, "绑定失效"}, {3, false, "绑定"}};
  // A row in use shows the corner mark and a button without a title; the other two rows have no
  // mark and name their state on the button.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.row);
    EXPECT_EQ(!cell(c.row)->onUserCornerIcon.lock()->isHidden(), c.cornerShown);
    EXPECT_EQ(cell(c.row)->controlButton.lock()->currentTitle(), c.title);
  }
  EXPECT_EQ(cell(0)->fundAccount, "31000123");
  EXPECT_EQ(cell(1)->fundAccount, "58001234");

  // Without a login 汇岚 offers its login, preset with the row's account and company.
  profile.setBrokerDictOnUse(nullptr);
  // The change in the profile does not redraw the rows by itself here, so the table is reloaded
  // and laid out before its cells are read again.
  brokers->tableView()->reloadData();
  brokers->tableView()->layoutIfNeeded();
  EXPECT_EQ(cell(0)->controlButton.lock()->currentTitle(), "登录");
  // With no broker in use, no account can match, whatever number the row carries; here it is given
  // as a number and not as text.
  EXPECT_TRUE(ZUBrokerageManageViewController::checkBrokerIsOnUse(Json{{"fund_account_no", 1}}) == false);
  tavi::tapButton(cell(0)->controlButton.lock());
  auto login = std::dynamic_pointer_cast<ZUTradeLoginViewController>(navigation_->topViewController());
  ASSERT_TRUE(login);
  // The presets are the row's own values, which is how the login's account field comes to show the
  // account that was tapped.
  EXPECT_EQ(login->fundAccount, "31000123");
  EXPECT_EQ(login->companyId, "91000");
  navigation_->popViewControllerAnimated(false);
  // The login was popped first, so the broker list is on top again and a push by the unbound row
  // would be noticed.
  tavi::tapButton(cell(3)->controlButton.lock());
  EXPECT_EQ(navigation_->topViewController(), brokers) << "binding does nothing";

  brokers->actionOpenAccount();
  EXPECT_EQ(topAlertMessage(), "此功能暂未开通，敬请关注。");
}

TEST_F(TradeLoginTest, TheTransferPagesFollowTheSegmentAndSendNothing) {
  root_ = tavi::makeUI<ZUBaseViewController>();
  show(root_);
  auto transfer = std::dynamic_pointer_cast<ZUStockBankTransactionViewController>(
      ZUViewControllerFactory::viewControllerWithClass("ZUStockBankTransactionViewController"));
  navigation_->pushViewController(transfer, false);
  tavi::runPendingTasks();
  // The pages get their frames in layout, so it is forced before the second page's position is
  // read.
  transfer->view()->layoutIfNeeded();
  EXPECT_EQ(transfer->title(), "银证转账");
  const CGFloat width = UIScreen::mainScreen().bounds().size.width;
  EXPECT_EQ(transfer->stockToBankView()->frame().origin.x, width);
  transfer->segmentControl()->setSelectedSegmentIndex(1);
  // Setting the index in code sends no event, so the test sends the one a finger would cause. The
  // scroll view then moves by one screen width to the second page.
  transfer->segmentControl()->sendActionsForControlEvents(UIControlEventValueChanged);
  EXPECT_EQ(transfer->scrollView()->contentOffset().x, width);
  transfer->scrollView()->setContentOffset(CGPointMake(0, 0));
  // Moving the offset in code does not end a deceleration either, so the delegate call is made by
  // hand; at offset 0 the segment goes back to the first page.
  transfer->scrollViewDidEndDecelerating(*transfer->scrollView());
  EXPECT_EQ(transfer->segmentControl()->selectedSegmentIndex(), 0);

  auto page = transfer->bankToStockView();
  page->balanceTextField.lock()->setText("1000");
  page->passwordTextField.lock()->setText("654321");
  tavi::tapButton(page->confirmButton.lock());
  settle(0.2);
  // Checks for no request of any kind, not just for the absence of a transfer: opening the screen
  // and switching its pages must not send one either.
  EXPECT_TRUE(apiPeer().requests().empty());
  EXPECT_EQ(navigation_->topViewController(), transfer);
  // The amount is still in the field after the tap, so confirming neither clears the form nor
  // leaves the screen.
  EXPECT_EQ(page->balanceTextField.lock()->text(), "1000");
}

}  // namespace
