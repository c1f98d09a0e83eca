/*
 * Drives the share sheet with a hand-advanced clock and a share kit whose installed applications
 * the tests set, so the timing checks don't wait in real time. Each test builds its own sheet, by
 * create or by class name, and checks tile visibility, the two slides, the forwarding of choices
 * or the posts that reach the kit. The clock moves in small steps, so an expectation depends on
 * the sum of the steps since show or hide.
 */
#include "account/zu_thrid_share_view.h"

#include "account/account_test_support.h"
#include "platform/services/share_kit.h"
#include "platform/ui/button.h"
#include "platform/ui/window.h"

namespace {

using account_testing::AccountFixture;

// One answer serves all four questions, so a recorder takes either every target or none; calls
// keeps the order as well as the names.
class Recorder : public ZUThridShareViewDelegate {
 public:
  explicit Recorder(bool answers) : answers_(answers) {}
  bool respondsToShareInWechatFriend() const override { return answers_; }
  bool respondsToShareInWechatCycle() const override { return answers_; }
  bool respondsToShareInQQ() const override { return answers_; }
  bool respondsToShareInWeibo() const override { return answers_; }
  void thridShareViewShouldShareInWechatFriend() override { calls.push_back("wechat friend"); }
  void thridShareViewShouldShareInWechatCycle() override { calls.push_back("wechat cycle"); }
  void thridShareViewShouldShareInQQ() override { calls.push_back("qq"); }
  void thridShareViewShouldShareInWeibo() override { calls.push_back("weibo"); }
  std::vector<std::string> calls;

 private:
  bool answers_;
};

class ShareSheetTest : public ::testing::Test, public AccountFixture {
 protected:
  // The kit is shared by the whole process. Resetting it on both sides keeps installed flags and
  // recorded posts from leaking between tests; the last test counts posts exactly.
  ShareSheetTest() { tavi::ShareKit::shared().resetForTesting(); }
  ~ShareSheetTest() override { tavi::ShareKit::shared().resetForTesting(); }
};

TEST_F(ShareSheetTest, OffersOnlyTheInstalledTargetsAndWeiboAlways) {
  struct Case {
    bool wechat, qq;
  } cases[] = {{false, false}, {true, false}, {false, true}, {true, true}};
  for (const auto& c : cases) {
    tavi::ShareKit::shared().setInstalled(tavi::ShareService::WeChat, c.wechat);
    tavi::ShareKit::shared().setInstalled(tavi::ShareService::QQ, c.qq);
    // A new sheet for each case, made after the flags are set, because visibility is decided while
    // the sheet loads.
    auto sheet = ZUThridShareView::create();
    ASSERT_TRUE(sheet);
    EXPECT_EQ(sheet->wxView.lock()->isHidden(), !c.wechat);
    EXPECT_EQ(sheet->wxcircleView.lock()->isHidden(), !c.wechat);
    EXPECT_EQ(sheet->qqView.lock()->isHidden(), !c.qq);
    EXPECT_FALSE(sheet->wbView.lock()->isHidden());
    EXPECT_EQ(sheet->boxView.lock()->layer().cornerRadius(), 6);
  }
}

TEST_F(ShareSheetTest, SlidesInOverADimmedBackdropAndLeavesWithIt) {
  auto sheet = ZUThridShareView::create();
  const CGRect bounds = window()->bounds();
  sheet->show();
  auto backdrop = window()->viewWithTag(ZUThridShareView::kBackdropTag);
  ASSERT_TRUE(backdrop);
  EXPECT_EQ(backdrop->backgroundColor(), UIColor(0, 0, 0, 0.5));
  EXPECT_EQ(backdrop->alpha(), 0);
  EXPECT_EQ(sheet->frame().origin.y, bounds.size.height) << "starts one window height below";
  // 0.09 s is still within the 0.1 s wait. The next step brings the total to 0.24 s, which is 0.14
  // s into the 0.2 s slide, and the one after to 0.31 s, just past the end.
  tavi::advanceClock(0.09);
  EXPECT_EQ(sheet->presentationFrame().origin.y, bounds.size.height) << "still waiting";
  tavi::advanceClock(0.15);
  // The position in mid-slide is checked against bounds alone, so the test doesn't depend on the
  // easing curve.
  EXPECT_GT(sheet->presentationFrame().origin.y, 0);
  EXPECT_LT(sheet->presentationFrame().origin.y, bounds.size.height);
  tavi::advanceClock(0.07);
  EXPECT_EQ(sheet->presentationFrame(), bounds);
  EXPECT_EQ(backdrop->presentationAlpha(), 1);
  renderToPng(*window(), "account_share_sheet");

  sheet->hide();
  tavi::advanceClock(0.15);
  EXPECT_GT(sheet->presentationFrame().origin.y, 0);
  // 0.29 s after hide the 0.3 s slide still runs and the sheet is attached; 0.02 s more lets the
  // completion remove it and the backdrop.
  tavi::advanceClock(0.14);
  EXPECT_TRUE(sheet->superview());
  tavi::advanceClock(0.02);
  EXPECT_FALSE(sheet->superview());
  EXPECT_FALSE(window()->viewWithTag(ZUThridShareView::kBackdropTag));
}

TEST_F(ShareSheetTest, TargetsReachOnlyADelegateThatAnswersThem) {
  auto sheet = ZUThridShareView::create();
  sheet->show();
  tavi::advanceClock(0.3);
  auto silent = std::make_shared<Recorder>(false);
  auto listening = std::make_shared<Recorder>(true);
  // The same four calls run in the same order against no delegate, a silent one and a listening
  // one.
  void (ZUThridShareView::*actions[])() = {&ZUThridShareView::actionShareUseWechatFriend,
                                            &ZUThridShareView::actionShareUseWechatCycle,
                                            &ZUThridShareView::actionShareUseQQ, &ZUThridShareView::actionShareUseWeibo};
  for (auto action : actions) ((*sheet).*action)();  // no delegate
  sheet->delegate = silent;
  for (auto action : actions) ((*sheet).*action)();
  EXPECT_TRUE(silent->calls.empty());
  sheet->delegate = listening;
  for (auto action : actions) ((*sheet).*action)();
  EXPECT_EQ(listening->calls, (std::vector<std::string>{"wechat friend", "wechat cycle", "qq", "weibo"}));
  tavi::advanceClock(1);
  EXPECT_TRUE(sheet->superview()) << "the sheet never hides itself after a choice";
  tavi::tapButton(sheet->cancelButton.lock());
  tavi::advanceClock(0.31);
  EXPECT_FALSE(sheet->superview());
}

}  // namespace

namespace {

// Other subsystems reach the sheet and the share manager by name only.
TEST_F(ShareSheetTest, TheSheetAndTheManagerAreReachedByName) {
  auto& registry = tavi::ClassRegistry::shared();
  auto object = registry.createObject(kZUThridShareViewClass);
  // The cast pointer owns nothing; object has to outlive its use.
  auto* sheet = dynamic_cast<ZUShareSheet*>(object.get());
  ASSERT_TRUE(sheet);
  auto recorder = std::make_shared<Recorder>(true);
  sheet->setShareDelegate(recorder);
  sheet->show();
  tavi::advanceClock(0.5);
  std::dynamic_pointer_cast<ZUThridShareView>(object)->actionShareUseWeibo();
  EXPECT_EQ(recorder->calls, std::vector<std::string>{"weibo"});
  sheet->hide();
  tavi::advanceClock(0.5);
  EXPECT_FALSE(window()->viewWithTag(ZUThridShareView::kBackdropTag));

  auto manager = registry.createObject(kZUShareManagerClass);
  auto* sharing = dynamic_cast<ZUShareManaging*>(manager.get());
  ASSERT_TRUE(sharing);
  // Weibo gets the address as its first argument, which must arrive in the title with its percent
  // escapes unchanged. QQ's address is the last argument and must land in url.
  sharing->shareInWeiboSessionWithTypeAppWithTitle("http://a/b?c=%E5%A1%94", "内容", "", false);
  sharing->shareInTencentSessionAsTypeAppWithTitle("标题", "内容", "", "http://a");
  const auto& posts = tavi::ShareKit::shared().posts();
  ASSERT_EQ(posts.size(), 2u);
  EXPECT_EQ(posts[0].target, tavi::ShareTarget::Weibo);
  EXPECT_EQ(posts[0].title, "http://a/b?c=%E5%A1%94");
  EXPECT_EQ(posts[1].target, tavi::ShareTarget::QQ);
  EXPECT_EQ(posts[1].url, "http://a");
}

}  // namespace
