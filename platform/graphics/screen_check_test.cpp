#include "platform/graphics/screen_check.h"

#include <gtest/gtest.h>

#include <functional>

#include "platform/foundation/clock.h"
#include "platform/graphics/graphics_backend.h"
#include "platform/graphics/view_renderer.h"
#include "platform/ui/button.h"
#include "platform/ui/label.h"
#include "platform/ui/scroll_view.h"
#include "platform/ui/table_view.h"
#include "platform/ui/ui_testing.h"
#include "platform/ui/web_view.h"
#include "platform/ui/window.h"

namespace screen_check_test {
namespace {

class ScreenCheckTest : public ::testing::Test {
 protected:
  void SetUp() override {
    CGGraphicsInstallBackend();
    tavi::resetUIState();
  }
  void TearDown() override { tavi::resetUIState(); }

  tavi::ScopedManualClock clock;
};

std::shared_ptr<UILabel> label(CGRect frame, std::string text, NSLineBreakMode mode = NSLineBreakMode::ByTruncatingTail) {
  auto l = std::make_shared<UILabel>(frame);
  l->setText(std::move(text));
  l->setFont(UIFont::systemFontOfSize(15));
  l->setLineBreakMode(mode);
  return l;
}

// Each case builds one screen's content on a white 320×568 window and names what the check finds
// ("kind: view"), nothing for a screen that is right.
TEST_F(ScreenCheckTest, FindsWhatAPersonSeesWrongAndNothingOnARightScreen) {
  struct Case {
    const char* name;
    std::function<void(UIView& root)> build;
    std::vector<std::string> found;
  };
  const Case cases[] = {
      {"a label inside the window", [](UIView& root) { root.addSubview(label(CGRectMake(10, 100, 300, 20), "已添加")); }, {}},
      {"a label running past the right edge",
       [](UIView& root) { root.addSubview(label(CGRectMake(280, 100, 60, 20), "已添加")); },
       {"past edge: UILabel \"已添加\""}},
      {"a button past the left edge",
       [](UIView& root) {
         auto button = std::make_shared<UIButton>(CGRectMake(-20, 100, 60, 30));
         button->setTitle("删除", UIControlStateNormal);
         root.addSubview(button);
       },
       {"past edge: UIButton \"删除\""}},
      {"a row cut by its clipping list, a page wholly outside and an empty label",
       [](UIView& root) {
         auto list = tavi::makeUI<UIScrollView>(CGRectMake(0, 64, 320, 200));
         list->setClipsToBounds(true);
         list->setContentSize({640, 400});
         list->addSubview(label(CGRectMake(300, 10, 100, 20), "一行"));   // cut by the list at 320
         list->addSubview(label(CGRectMake(330, 10, 100, 20), "下一页"));  // the next page
         root.addSubview(list);
         root.addSubview(label(CGRectMake(300, 400, 100, 20), ""));
       },
       {}},
      {"a row laid out wider than its up-and-down list, cut by the list's side",
       [](UIView& root) {
         auto list = tavi::makeUI<UITableView>(CGRectMake(0, 64, 320, 400), UITableViewStyle::Plain);
         auto row = std::make_shared<UIView>(CGRectMake(0, 0, 375, 44));
         auto toggle = std::make_shared<UIButton>(CGRectMake(310, 7, 51, 31));
         toggle->setTitle("开", UIControlStateNormal);
         row->addSubview(toggle);
         list->addSubview(row);
         root.addSubview(list);
       },
       {"past edge: UIButton \"开\""}},
      {"a list wider than the window shows its row past the edge",
       [](UIView& root) {
         auto list = tavi::makeUI<UIScrollView>(CGRectMake(0, 64, 375, 200));
         list->setClipsToBounds(true);
         list->addSubview(label(CGRectMake(300, 10, 70, 20), "开关"));
         root.addSubview(list);
       },
       {"past edge: UILabel \"开关\""}},
      {"text cut without an ellipsis, with one, and a wrapped text short of height",
       [](UIView& root) {
         root.addSubview(label(CGRectMake(10, 100, 30, 20), "15.58%", NSLineBreakMode::ByClipping));
         root.addSubview(label(CGRectMake(10, 130, 30, 20), "15.58%"));
         auto wrapped = label(CGRectMake(10, 160, 60, 20), "一二三四五六七八九十", NSLineBreakMode::ByWordWrapping);
         wrapped->setNumberOfLines(0);
         root.addSubview(wrapped);
       },
       {"cut text: UILabel \"15.58%\"", "cut text: UILabel \"一二三四五六七八九十\""}},
      {"a list over a list: plain lists hide what is behind them; a clear one does not",
       [](UIView& root) {
         root.addSubview(tavi::makeUI<UITableView>(CGRectMake(0, 64, 320, 504), UITableViewStyle::Plain));
         root.addSubview(tavi::makeUI<UITableView>(CGRectMake(0, 64, 320, 504), UITableViewStyle::Plain));
       },
       {}},
      {"a clear list over a list",
       [](UIView& root) {
         root.addSubview(tavi::makeUI<UITableView>(CGRectMake(0, 64, 320, 504), UITableViewStyle::Plain));
         auto clear = tavi::makeUI<UITableView>(CGRectMake(0, 64, 320, 504), UITableViewStyle::Plain);
         clear->setBackgroundColor(UIColor::clearColor());
         root.addSubview(clear);
       },
       {"under page: UITableView"}},
      {"a web page shown as its text",
       [](UIView& root) {
         auto web = tavi::makeUI<UIWebView>(CGRectMake(0, 64, 320, 504));
         root.addSubview(web);
         web->loadHTMLString(
             "<h1>公告</h1><p>今日开市。交易时间为<b>9:30</b>至15:00，详见<a href=\"https://a.cn\">交易规则</a>。</p>"
             "<h2>风险提示</h2><p>股市有风险，投资需谨慎。<br>本页内容仅供参考。</p>",
             "");
       },
       {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto window = tavi::makeUI<UIWindow>(CGRectMake(0, 0, 320, 568));
    window->setBackgroundColor(UIColor::whiteColor());
    window->makeKeyAndVisible();
    c.build(*window);
    std::vector<std::string> found;
    for (const auto& finding : tavi::checkScreen(*window)) {
      const std::string text = finding.toString();
      found.push_back(text.substr(0, text.find(": ", text.find(": ") + 2)));
    }
    EXPECT_EQ(found, c.found);
    EXPECT_TRUE(UIViewRenderer::writePNG(*window, "screen_check_" + std::to_string(&c - cases) + ".png", 2));
  }
}

// A screen whose data is there is judged blank when its content area is one colour; a tab bar's
// strip and the navigation bar's are left out of the area.
TEST_F(ScreenCheckTest, AContentAreaOfOneColourIsBlankWhenContentIsExpected) {
  auto window = tavi::makeUI<UIWindow>(CGRectMake(0, 0, 375, 667));
  window->setBackgroundColor(UIColor::whiteColor());
  window->makeKeyAndVisible();
  auto bar = std::make_shared<UIView>(CGRectMake(0, 0, 375, 64));
  bar->addSubview(label(CGRectMake(150, 30, 80, 20), "标题"));
  window->addSubview(bar);
  tavi::ScreenCheckOptions options;
  EXPECT_TRUE(tavi::checkScreen(*window).empty()) << "not judged unless content is expected";
  options.expectContent = true;
  const auto blank = tavi::checkScreen(*window, options);
  ASSERT_EQ(blank.size(), 1u);
  EXPECT_EQ(blank[0].kind, tavi::ScreenFinding::Kind::BlankContent);
  auto card = std::make_shared<UIView>(CGRectMake(10, 100, 355, 120));
  card->setBackgroundColor(UIColor(0.96, 0.45, 0.2, 1));
  window->addSubview(card);
  for (const auto& finding : tavi::checkScreen(*window, options)) ADD_FAILURE() << finding.toString();
}

}  // namespace
}  // namespace screen_check_test
