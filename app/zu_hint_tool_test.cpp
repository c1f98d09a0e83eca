/*
 * Drives the hint tool's toasts and mascot overlays, and the waiting indicator, by moving a clock
 * by hand and looking at the view tree between steps. A typical test shows an overlay in a host
 * view, advances to just before and just after a deadline, and checks whether the overlay is
 * showing, finished or gone from its host. Finished and gone are separate states: hiding marks the
 * overlay finished at once, and it leaves the host only after the fade. Two tests also render the
 * window and compare pixels, which needs the graphics backend installed and the layout done first.
 */
#include "app/zu_hint_tool.h"

#include <gtest/gtest.h>

#include "app/app_test_support.h"
#include "app/uiview_indicator.h"
#include "platform/foundation/test_output_testing.h"
#include "platform/graphics/graphics_backend.h"
#include "platform/graphics/image.h"
#include "platform/graphics/view_renderer.h"
#include "platform/ui/button.h"
#include "platform/ui/gesture.h"
#include "platform/ui/image_view.h"
#include "platform/ui/label.h"
#include "platform/ui/simple_controls.h"

namespace {

using tavi::advanceClock;
using tavi::ProgressOverlay;
using tavi::ProgressOverlayPtr;

// AppFixture is a base class, so it is built before the members and window() can already be used
// in the constructor body. gtest makes a new fixture for every test, so each one starts with its
// own empty host view.
class HintToolTest : public testing::Test, public tavi::testing_support::AppFixture {
 protected:
  HintToolTest() : host_(std::make_shared<UIView>(CGRectMake(0, 0, 375, 667))) { window()->addSubview(host_); }

  // False for a null overlay as well, so a failed show fails the check instead of crashing it.
  // Still true during the fade-out, when showing() is already false.
  static bool inView(const ProgressOverlayPtr& overlay, const std::shared_ptr<UIView>& view) {
    return overlay && overlay->superview() == view;
  }
  // Stricter than being in the view tree: an overlay whose hiding has begun is finished and no
  // longer counts, even while it is still fading.
  static bool showing(const ProgressOverlayPtr& overlay) {
    return overlay && !overlay->isHidden() && !overlay->isFinished() && overlay->alpha() > 0;
  }
  // Counts direct subviews by their type, so a button or label in the same view does not disturb
  // the number.
  static size_t overlaysIn(const std::shared_ptr<UIView>& view) {
    size_t n = 0;
    for (const auto& sub : view->subviews()) n += std::dynamic_pointer_cast<ProgressOverlay>(sub) ? 1 : 0;
    return n;
  }

  ZUHintTool& tool_ = ZUHintTool::tool();
  std::shared_ptr<UIView> host_;
};

TEST_F(HintToolTest, ToastIsSeenForItsDelayFromTheShowStepThenLeaves) {
  auto toast = tool_.showTextHUD("密码错误", 1.5f, host_);
  ASSERT_TRUE(inView(toast, host_));
  EXPECT_TRUE(showing(toast));
  EXPECT_EQ(toast->mode(), ProgressOverlay::Mode::Text);
  EXPECT_EQ(toast->detailsText(), "密码错误");
  EXPECT_EQ(toast->detailsFont(), UIFont::systemFontOfSize(15));

  // 1.69 s after the call, just short of the deadline at 0.2 + 1.5 = 1.7 s; the next step of 0.02
  // s goes to 1.71 s, just past it.
  advanceClock(0.2 + 1.5 - 0.01);
  EXPECT_TRUE(showing(toast));
  advanceClock(0.02);
  EXPECT_TRUE(toast->isFinished()) << "hiding starts 1.5 s after the 0.2 s step";
  // Hiding began at 1.70 s and the clock stood at 1.71 s, so one whole fade more is enough for the
  // toast to have left.
  advanceClock(ProgressOverlay::kFadeDuration);
  EXPECT_FALSE(inView(toast, host_));
}

// A toast's box hides what lies behind it, as a blur would: over a black page and over a white one it
// reads the same, so no text of the screen crosses the message.
TEST_F(HintToolTest, AToastsBoxHidesWhatLiesBehindIt) {
  CGGraphicsInstallBackend();
  std::vector<UIColor> boxes;
  for (const UIColor& ground : {UIColor::blackColor(), UIColor::whiteColor()}) {
    host_->setBackgroundColor(ground);
    auto toast = tool_.showTextHUD("密码错误", 1.5f, host_);
    // Past the show step and a whole fade, so no transition can still mix the ground into the box
    // when the picture is taken.
    advanceClock(ZUHintTool::kShowStep + ProgressOverlay::kFadeDuration);
    window()->layoutIfNeeded();
    // Rendered at scale 1, so a position in points is also the pixel to read.
    const CGImage shot = UIViewRenderer::imageOfView(*window(), 1);
    // The picture is of the whole window, so the box is converted from its own coordinates to the
    // window's before a pixel is looked up.
    const CGRect box = toast->bezelView()->convertRectToView(toast->bezelView()->bounds(), nullptr);
    // Inside the box, clear of its rounded corner and of the text.
    boxes.push_back(shot.pixelAt(static_cast<int>(box.origin.x) + 6, static_cast<int>(box.origin.y) + 6));
    // The old toast gets a second to leave, so the next ground is drawn with only its own toast
    // above it.
    tool_.hideHUDInView(host_);
    advanceClock(1);
  }
  // The first entry was taken over black, the second over white; equal colours mean that nothing
  // of the ground came through.
  EXPECT_EQ(boxes[0], boxes[1]);
}

// The network lost, a request left unanswered: told over whatever screen shows, in the tool's form for
// it, as the base screen and the request layer tell them. The message stands on the toast's box, as a
// toast's text does: the box reads the same over a black page and a white one, and the letters stand
// out from it, on either phone.
TEST_F(HintToolTest, AMessageToldOverTheScreenReadsOnTheToastsBox) {
  CGGraphicsInstallBackend();
  const char* const texts[] = {"当前网络不可用，请检查网络", "当前无网络，请检查网络设置"};
  for (size_t t = 0; t < std::size(texts); ++t) {
    const char* text = texts[t];
    SCOPED_TRACE(text);
    tavi::testing_support::atBothPhoneWidths(window(), [&](CGFloat width) {
      // The host was built 375 points wide; it has to follow the window to each phone width for
      // its ground to lie behind the whole message.
      host_->setFrame(window()->bounds());
      std::vector<UIColor> boxes;
      for (const UIColor& ground : {UIColor::blackColor(), UIColor::whiteColor()}) {
        host_->setBackgroundColor(ground);
        // This form takes no view, so the message goes into the window, above host_. That is why
        // the hides below name window().
        auto message = tool_.showTextBottomHUD(text, 2);
        advanceClock(ZUHintTool::kShowStep + ProgressOverlay::kFadeDuration);
        window()->layoutIfNeeded();
        const CGImage shot = UIViewRenderer::imageOfView(*window(), 2);
        // At scale 2 each point is two pixels: a box starting at x = 100 is read at (100 + 6) * 2
        // = 212.
        const CGRect box = message->bezelView()->convertRectToView(message->bezelView()->bounds(), nullptr);
        // Inside the box, clear of its rounded corner, the mascot and the text.
        const UIColor boxColour = shot.pixelAt(static_cast<int>((box.origin.x + 6) * 2), static_cast<int>((box.origin.y + 6) * 2));
        boxes.push_back(boxColour);
        auto letters = message->detailsLabel();
        // The contrast is measured inside the label's own area against the box colour just
        // sampled, so the page outside the box cannot help the result.
        EXPECT_GE(tavi::testing_support::strongestContrast(shot, letters->convertRectToView(letters->bounds(), nullptr), boxColour),
                  4.5);
        tool_.hideHUDInView(window());
        advanceClock(1);
      }
      EXPECT_EQ(boxes[0], boxes[1]) << "the box hides the page behind it";

      // For a person to look at: the message over a page of text.
      auto page = std::make_shared<UILabel>(host_->bounds());
      page->setNumberOfLines(0);
      std::string lines;
      for (int i = 0; i < 30; ++i) lines += "上证指数 3231.02 +0.52% 深证成指 10398.11 创业板指 2080.45\n";
      page->setText(lines);
      // The page goes into host_ while the message is added to the window afterwards, so the
      // message lies over the text.
      host_->addSubview(page);
      tool_.showTextBottomHUD(text, 2);
      advanceClock(ZUHintTool::kShowStep + ProgressOverlay::kFadeDuration);
      window()->layoutIfNeeded();
      // Only the writing of the file is checked. Width and text index are both in the name, so the
      // runs do not overwrite each other's pictures.
      EXPECT_TRUE(UIViewRenderer::writePNG(
          *window(),
          tavi::testOutputPath("message_over_page_" + std::to_string(static_cast<int>(width)) + "_" + std::to_string(t) + ".png"),
          2));
      // The page must go before the next width is tried, or its letters would lie behind the
      // sampled box instead of a plain ground.
      page->removeFromSuperview();
      tool_.hideHUDInView(window());
      advanceClock(1);
    });
  }
}

TEST_F(HintToolTest, FormsWithoutViewOrDelayUseTheMainWindowAndHalfASecond) {
  struct Case {
    const char* name;
    std::function<ProgressOverlayPtr()> show;
    ProgressOverlay::Mode mode;
  };
  const Case cases[] = {
      {"showTextHUD", [this] { return tool_.showTextHUD("t"); }, ProgressOverlay::Mode::Text},
      {"showHUD", [this] { return tool_.showHUD("t"); }, ProgressOverlay::Mode::CustomView},
      {"showTextHUDWithIndicator", [this] { return tool_.showTextHUDWithIndicator("t"); },
       ProgressOverlay::Mode::CustomView},
  };
  for (const auto& c : cases) {
    auto overlay = c.show();
    ASSERT_TRUE(inView(overlay, window())) << c.name;
    EXPECT_EQ(overlay->mode(), c.mode) << c.name;
    // 0.69 s after the call, with the end due at 0.2 + 0.5 = 0.7 s. Each case then runs until its
    // overlay has left, so the next one starts with a free window.
    advanceClock(0.2 + 0.5 - 0.01);
    EXPECT_TRUE(showing(overlay)) << c.name;
    advanceClock(0.02 + ProgressOverlay::kFadeDuration);
    EXPECT_FALSE(inView(overlay, window())) << c.name;
  }
}

TEST_F(HintToolTest, OverlayHiddenBeforeTheShowStepStaysHidden) {
  // The delayed step used to show an overlay again that the caller had already hidden.
  for (bool mascot : {false, true}) {
    auto overlay = mascot ? tool_.showHUD("加载中", 10, host_) : tool_.showTextHUD("t", 1.5f, host_);
    // 0.1 s lies before the 0.2 s show step, so the step is still pending when the overlay is
    // hidden.
    advanceClock(0.1);
    tool_.hideHUDInView(host_);
    EXPECT_TRUE(overlay->isFinished());
    // Now 0.3 s after the call: a step that had not been cancelled would have shown the overlay
    // again.
    advanceClock(0.2);
    EXPECT_FALSE(showing(overlay)) << (mascot ? "mascot" : "toast");
    // Reaches 11.3 s, beyond the longer of the two lifetimes, the mascot's 0.2 + 10 = 10.2 s.
    advanceClock(11);
    EXPECT_FALSE(inView(overlay, host_)) << (mascot ? "mascot" : "toast");
    EXPECT_EQ(ProgressOverlay::HUDForView(host_), nullptr);
  }
}

TEST_F(HintToolTest, MascotOverlayPlaysEightFramesAndLeavesWhenHidden) {
  using Show = ProgressOverlayPtr (ZUHintTool::*)(const std::string&, float, const std::shared_ptr<UIView>&);
  // The member pointer type picks the three-argument overloads. The order matters: shows[1] is
  // compared below to tell the busy form from the message form.
  const Show shows[] = {&ZUHintTool::showTextBottomHUD, &ZUHintTool::showHUD};
  for (Show show : shows) {
    auto overlay = (tool_.*show)("网络连接成功", 2, host_);
    ASSERT_TRUE(inView(overlay, host_));
    EXPECT_EQ(overlay->mode(), ProgressOverlay::Mode::CustomView);
    auto mascot = std::dynamic_pointer_cast<UIImageView>(overlay->customView());
    ASSERT_TRUE(mascot);
    EXPECT_EQ(mascot->image()->name(), ZUHintTool::kMascotImage);
    // Frames 2 to 9 make eight; over 0.5 s each stays for 0.0625 s. A repeat count of 0 means the
    // animation runs until it is stopped.
    EXPECT_EQ(mascot->animationImages().size(), 8u);
    EXPECT_EQ(mascot->animationDuration(), 0.5);
    EXPECT_EQ(mascot->animationRepeatCount(), 0);
    EXPECT_TRUE(mascot->isAnimating());
    EXPECT_EQ(overlay->detailsText(), "网络连接成功");
    EXPECT_TRUE(overlay->backgroundColor()->isClear());
    EXPECT_TRUE(overlay->backgroundView()->backgroundColor()->isClear());
    if (show == shows[1]) {
      // The busy form: grey letters on a clear ground. The message form stands on the toast's box.
      EXPECT_EQ(overlay->detailsColor(), UIColor(135.0 / 255, 135.0 / 255, 135.0 / 255, 1));
      EXPECT_TRUE(overlay->bezelView()->backgroundColor()->isClear());
    }
    EXPECT_EQ(overlay->bezelStyle(), ProgressOverlay::BezelStyle::SolidColor);

    advanceClock(0.2 + 2 + ProgressOverlay::kFadeDuration + 0.01);
    EXPECT_FALSE(inView(overlay, host_)) << "a mascot overlay no longer stays behind once hidden";
  }
  EXPECT_EQ(overlaysIn(host_), 0u);
}

TEST_F(HintToolTest, OneOverlayAtATimePerView) {
  auto first = tool_.showTextHUD("一", 1.5f, host_);
  auto second = tool_.showHUD("二", 10, host_);
  // The second show finishes the first at once. The first may still be fading in the host, yet the
  // lookup already has to give the second.
  EXPECT_TRUE(first->isFinished());
  EXPECT_EQ(ProgressOverlay::HUDForView(host_), second);
  advanceClock(ProgressOverlay::kFadeDuration + 0.01);
  EXPECT_EQ(overlaysIn(host_), 1u);
  EXPECT_TRUE(showing(second));
  // Well past the 0.2 s at which the first overlay's own step would have brought it back.
  advanceClock(1.5);
  EXPECT_FALSE(showing(first)) << "the first one's delayed step was cancelled by the second show";
}

// A toast only tells: a back tap under "请先登录" reaches the button. A busy overlay stands for work
// under way, and the screen under it waits.
TEST_F(HintToolTest, TouchesPassThroughAToastButNotABusyOverlay) {
  auto back = std::make_shared<UIButton>(CGRectMake(0, 20, 60, 44));
  host_->addSubview(back);
  int taps = 0;
  back->addTarget(tavi::bindBlock("back", [&](tavi::Object*) { ++taps; }), UIControlEventTouchUpInside);

  auto toast = tool_.showTextHUD("请先登录", 1.5f, host_);
  // Past the show step but before the toast's end at 1.7 s, so the tap happens while the toast is
  // really up.
  advanceClock(0.3);
  ASSERT_TRUE(showing(toast));
  EXPECT_TRUE(tavi::tapView(back));
  EXPECT_EQ(taps, 1);

  // Showing the busy overlay hides the toast first, so it alone can be what holds the tap back. An
  // empty text still gives an overlay.
  auto busy = tool_.showHUD("", 10, host_);
  advanceClock(0.3);
  ASSERT_TRUE(showing(busy));
  EXPECT_FALSE(tavi::tapView(back));
  EXPECT_EQ(taps, 1);
}

TEST_F(HintToolTest, NilViewShowsNothingAndTapDismisses) {
  EXPECT_EQ(tool_.showTextHUD("x", 1, nullptr), nullptr);

  auto overlay = tool_.showHUD("busy", 10, host_);
  tool_.addTapDismiss(overlay);
  advanceClock(0.3);
  // About the middle of the 375 by 667 window, so the tap lands on the overlay. The delay is 10 s,
  // so only the tap can have finished it this early.
  tavi::tapPoint(window(), CGPointMake(187, 333));
  advanceClock(0.01);
  EXPECT_TRUE(overlay->isFinished());
  advanceClock(ProgressOverlay::kFadeDuration);
  EXPECT_FALSE(inView(overlay, host_));
}

TEST_F(HintToolTest, WaitingIndicatorStopsAfterFiveSecondsOrWhenHidden) {
  auto list = std::make_shared<UIView>(CGRectMake(0, 0, 200, 100));
  window()->addSubview(list);
  // A child covering the whole list makes the check for being in front mean something: the
  // indicator must come after it.
  list->addSubview(std::make_shared<UIView>(CGRectMake(0, 0, 200, 100)));
  UIViewIndicator::showWaittingIndicator(list);
  auto indicator = UIViewIndicator::waitingIndicatorView(*list);
  ASSERT_TRUE(indicator);
  EXPECT_EQ(list->subviews().back(), indicator) << "in front";
  EXPECT_TRUE(indicator->isAnimating());
  EXPECT_FALSE(indicator->isHidden());
  EXPECT_EQ(indicator->color(), UIColor::lightGrayColor());
  list->layoutIfNeeded();
  // Half of the 200 by 100 list; the position is read only after a layout pass.
  EXPECT_EQ(indicator->center(), CGPointMake(100, 50));
  advanceClock(UIViewIndicator::kAutoStop - 0.01);
  EXPECT_TRUE(indicator->isAnimating());
  advanceClock(0.02);
  EXPECT_FALSE(indicator->isAnimating());
  EXPECT_TRUE(indicator->isHidden());
  EXPECT_EQ(indicator->superview(), list) << "stopped, not removed";

  UIViewIndicator::showWaittingIndicator(list);
  auto second = UIViewIndicator::waitingIndicatorView(*list);
  UIViewIndicator::hideWaittingIndicator(list);
  EXPECT_FALSE(second->isAnimating());
  // The indicator was hidden by hand; letting the whole automatic period pass shows that it does
  // not start again.
  advanceClock(UIViewIndicator::kAutoStop);
  EXPECT_FALSE(second->isAnimating());
}

}  // namespace
