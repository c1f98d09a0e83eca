/*
 * Drives the "me" tab on a navigation stack and checks what its rows show and which screens they
 * open. The tests sign in first, then openMeTab makes the screen by its class name and installs it
 * as the root of the stack. Texts are read through cellAt, which asks the screen's data source for
 * a cell, so a profile change shows there once the screen has refreshed. Touches go through the
 * table's selection or a button of the cell itself. Server answers come from peer_, and the clock
 * is moved by hand so that a transition has ended before the top of the stack is read.
 */
#include "account/zu_my_setting_view_controller.h"

#include "account/account_test_support.h"
#include "account/profile/zu_profile_manager.h"
#include "account/zu_qr_code_view.h"
#include "account/zu_setting_view_controller.h"
#include "platform/ui/button.h"
#include "platform/ui/label.h"
#include "platform/ui/list_test_helpers.h"
#include "platform/ui/window.h"

namespace {

using account_testing::AccountFixture;
using account_testing::Json;

class MeTabTest : public ::testing::Test, public AccountFixture {
 protected:
  // The "me" screen on its own navigation controller at the window's root. (Inside a tab frame, an
  // animated push of a screen that hides the bottom bar never lets the manual clock's advance return
  // in this toolkit; left to the toolkit's owner.)
  std::shared_ptr<ZUMySettingViewController> openMeTab() {
    // The factory returns the base type, so the cast is what gives the tests tableView and
    // QRCodeView. It yields null if the name makes another class.
    auto me = std::dynamic_pointer_cast<ZUMySettingViewController>(
        ZUViewControllerFactory::viewControllerWithClass("ZUMySettingViewController"));
    showStack({me});
    return me;
  }
  // Takes the row before the section, the reverse of the case table further down: cellAt(me, 3, 1)
  // is the fourth row of section 1. The table must already exist, so the screen has to be shown
  // first.
  std::shared_ptr<ZUMySettingTableViewCell> cellAt(const std::shared_ptr<ZUMySettingViewController>& me, long row,
                                                   long section) {
    auto table = me->tableView.lock();
    return std::dynamic_pointer_cast<ZUMySettingTableViewCell>(
        me->cellForRowAtIndexPath(*table, NSIndexPath::indexPathForRow(row, section)));
  }
};

TEST_F(MeTabTest, RowsHeightsAndTheHeaderFollowTheProfile) {
  signIn();
  auto& profile = ZUProfileManager::manager();
  profile.setNickName("塔维演示");
  profile.setProfile("价值投资");
  auto me = openMeTab();
  auto table = me->tableView.lock();
  EXPECT_FALSE(table->isScrollEnabled());
  EXPECT_EQ(table->numberOfSections(), 3);
  const long rows[] = {1, 4, 2};
  const CGFloat heights[] = {99, 62, 45};
  const CGFloat headers[] = {0, 10, 10};
  // The three arrays are indexed by section: section 1 has 4 rows of 62 points under a 10 point
  // header, and section 0 has a single 99 point row with no gap above it.
  for (long section = 0; section < 3; ++section) {
    EXPECT_EQ(table->numberOfRowsInSection(section), rows[section]);
    EXPECT_EQ(me->heightForRowAtIndexPath(*table, NSIndexPath::indexPathForRow(0, section)), heights[section]);
    EXPECT_EQ(me->heightForHeaderInSection(*table, section), headers[section]);
  }
  EXPECT_EQ(cellAt(me, 0, 0)->nickName.lock()->text(), "塔维演示");
  EXPECT_EQ(cellAt(me, 3, 1)->title.lock()->text(), "Match口令");
  EXPECT_EQ(cellAt(me, 1, 2)->title.lock()->text(), "更多");
  EXPECT_EQ(cellAt(me, 1, 2)->accessoryType(), UITableViewCellAccessoryType::DisclosureIndicator);

  // A changed nickname and signature show when the screen comes back.
  profile.setNickName("新名字");
  profile.setProfile("长线");
  // Called directly in place of leaving and coming back. The setters above only change the
  // profile; the refresh on appearing carries the new values into the next header cell.
  me->viewWillAppear(false);
  EXPECT_EQ(cellAt(me, 0, 0)->nickName.lock()->text(), "新名字");
  EXPECT_EQ(cellAt(me, 0, 0)->profileSign.lock()->text(), "长线");
  renderToPng(*me->view(), "me_tab");
}

TEST_F(MeTabTest, TheHeaderReadsASignatureOfSeveralLinesOnOneLine) {
  signIn();
  // Three line-break characters in a row, CR LF LF, must shrink to a single space, not to three.
  ZUProfileManager::manager().setProfile("价值\r\n\n只买龙头");
  auto me = openMeTab();
  auto sign = cellAt(me, 0, 0)->profileSign.lock();
  EXPECT_EQ(sign->text(), "价值 只买龙头");
  // The text check proves the breaks are gone from the string; this one proves the label does not
  // wrap the result either.
  EXPECT_EQ(sign->displayedLines(), std::vector<std::string>{"价值 只买龙头"});
}

TEST_F(MeTabTest, RowsOpenTheirScreensWithTheTabBarHidden) {
  signIn();
  auto me = openMeTab();
  auto table = me->tableView.lock();
  struct Case {
    long section, row;
    const char* className;
  } cases[] = {
      {0, 0, "ZUPersonInfoSettingViewController"}, {1, 0, "ZUMyTradeDynamicViewController"},
      {1, 1, "ZUInquireListViewController"},       {1, 2, "ZUMyWalletViewController"},
      {1, 3, "ZUMyMatchWordE3ViewController"},     {2, 0, "ZUSettingViewController"},
  };
  // The rounds share one screen. The half second lets the animated push end before the top is
  // read, and the pop to the root puts the table back in place for the next selection.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.className);
    ASSERT_TRUE(tavi::selectRow(*table, NSIndexPath::indexPathForRow(c.row, c.section)));
    tavi::advanceClock(0.5);
    EXPECT_EQ(nav_->topViewController()->className(), c.className);
    EXPECT_TRUE(nav_->topViewController()->hidesBottomBarWhenPushed());
    nav_->popToRootViewControllerAnimated(false);
    tavi::advanceClock(0.5);
  }
  // The avatar is a button over the header row and takes its touch: it opens what the row opens.
  tavi::tapButton(cellAt(me, 0, 0)->headImage.lock());
  tavi::advanceClock(0.5);
  EXPECT_EQ(nav_->topViewController()->className(), "ZUPersonInfoSettingViewController");
  EXPECT_TRUE(nav_->topViewController()->hidesBottomBarWhenPushed());
}

TEST_F(MeTabTest, TheQRCardLiesOverTheWindowAndIsTheSameCardNextTime) {
  signIn();
  peer_.setFixture("user", "func_qrcode_generate",
                   Json{{"error_no", 0}, {"data", {{"oss_prefix", "http://oss/"}, {"oss_id", "q1"}}}});
  std::vector<std::string> loaded;
  auto hooks = ZUAccountHooks::current();
  // The current hooks are copied and only image loading is replaced, so the address the card asks
  // for is recorded and nothing is fetched.
  hooks.setImageWithURL = [&](const std::string& url, const std::shared_ptr<UIImageView>&) { loaded.push_back(url); };
  ZUAccountHooks::install(hooks);
  auto me = openMeTab();
  auto header = cellAt(me, 0, 0);
  tavi::tapButton(header->QRCodeButton.lock());
  auto card = me->QRCodeView();
  // The card hangs on the window, not on the screen's own view, so it also covers the navigation
  // bar.
  EXPECT_EQ(card->superview(), window());
  EXPECT_EQ(card->frame(), UIScreen::mainScreen().bounds());
  ASSERT_TRUE(waitFor([&] { return !loaded.empty(); }));
  EXPECT_EQ(loaded.back(), "http://oss/q1/at-test");
  EXPECT_EQ(peer_.lastBody("user", "func_qrcode_generate")["content"], "TaVi:10086");
  renderToPng(*window(), "me_tab_qr_card");

  // A tap takes the card off the window but does not end its life, since the screen keeps it. The
  // next tap on the button must bring back the same object.
  EXPECT_TRUE(tavi::tapView(card));
  EXPECT_FALSE(card->superview());
  tavi::tapButton(cellAt(me, 0, 0)->QRCodeButton.lock());
  EXPECT_EQ(me->QRCodeView(), card);
  EXPECT_EQ(card->superview(), window());
}

// A code the server refuses to make reads once over the card: the request layer's toast, no toast
// of the card's own under it.
TEST_F(MeTabTest, ARefusedCodeIsToldOnceOverTheCard) {
  signIn();
  peer_.script("user", "func_qrcode_generate", tavi::ApiScript::failure(5, "生成失败"));
  auto me = openMeTab();
  tavi::tapButton(cellAt(me, 0, 0)->QRCodeButton.lock());
  ASSERT_TRUE(waitFor([&] { return toast() == "生成失败"; }));
  // Comparing the whole list of messages catches a second one, which looking at the current toast
  // alone would miss.
  EXPECT_EQ(messagesShown(), std::vector<std::string>{"生成失败"});
  api_testing::ApiFixture::renderToPng(*window(), "me_tab_qr_refused");
}

}  // namespace
