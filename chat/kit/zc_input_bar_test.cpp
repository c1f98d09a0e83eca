// The input bar as a person uses it: typing and the return key, holding the talk button, the
// boards, and the plugin items a screen changes.
#include "chat/kit/zc_input_bar.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include "platform/foundation/test_output_testing.h"
#include "platform/graphics/caret_testing.h"
#include "platform/graphics/graphics_backend.h"
#include "platform/graphics/image.h"
#include "platform/graphics/text_layout.h"
#include "platform/graphics/view_renderer.h"
#include "platform/services/audio.h"
#include "platform/ui/button.h"
#include "platform/ui/label.h"
#include "platform/ui/ui_test_fixture.h"

namespace {

struct Heard : ZCChatSessionInputBarControlDelegate {
  std::vector<std::string> texts;
  std::vector<std::pair<size_t, int64_t>> recordings;  // WAV size, seconds
  std::vector<long> tags;
  std::vector<CGFloat> heights;
  void didTouchSendButton(const std::string& text) override { texts.push_back(text); }
  void didFinishRecording(const std::string& wav, int64_t seconds) override { recordings.emplace_back(wav.size(), seconds); }
  void pluginBoardViewClickedItemWithTag(long tag) override { tags.push_back(tag); }
  void inputBarHeightDidChange(CGFloat height) override { heights.push_back(height); }
};

class InputBarTest : public UITestBase {
 protected:
  // The bar's input measures its text as it is drawn.
  static void SetUpTestSuite() { CGGraphicsInstallBackend(); }
  InputBarTest() {
    window_ = makeWindow();
    root_ = std::make_shared<UIView>(CGRectMake(0, 0, 375, 667));
    window_->addSubview(root_);
    bar_ = tavi::makeUI<ZCChatSessionInputBarControl>(CGRectMake(0, 617, 375, 266));
    bar_->delegate = heard_;
    root_->addSubview(bar_);
    bar_->layoutIfNeeded();
  }
  ~InputBarTest() override { tavi::AudioRecorder::setPermissionGranted(std::nullopt); }

  std::shared_ptr<UIWindow> window_;
  std::shared_ptr<UIView> root_;
  std::shared_ptr<ZCChatSessionInputBarControl> bar_;
  std::shared_ptr<Heard> heard_ = std::make_shared<Heard>();
};

TEST_F(InputBarTest, TheReturnKeySendsTheTextAndBlankTextStays) {
  ASSERT_TRUE(tavi::typeText(bar_->inputTextView, "你好 http://a.cn"));
  EXPECT_FALSE(tavi::typeText(bar_->inputTextView, "\n")) << "the return key is not typed";
  EXPECT_EQ(heard_->texts, std::vector<std::string>{"你好 http://a.cn"});
  EXPECT_EQ(bar_->inputTextView->text(), "");
  EXPECT_TRUE(tavi::typeText(bar_->inputTextView, "  "));
  bar_->sendText();
  EXPECT_EQ(heard_->texts.size(), 1u) << "white space alone is not sent";

  // The keyboard's own keys: Backspace edits, the Send key sends.
  bar_->inputTextView->setText("");
  EXPECT_EQ(bar_->inputTextView->returnKeyType(), UIReturnKeyType::Send);
  ASSERT_TRUE(tavi::typeText(bar_->inputTextView, "好吗"));
  EXPECT_TRUE(tavi::sendEditingKey(UIEditingKey::Backspace));
  EXPECT_FALSE(tavi::sendEditingKey(UIEditingKey::Return)) << "the return key is not typed";
  EXPECT_EQ(heard_->texts, (std::vector<std::string>{"你好 http://a.cn", "好"}));
}

// A message longer than a line, typed a character at a time on a 320 and a 375 point phone: the bar
// grows by a line at a time up to its most, its buttons beside the last line, then the input scrolls
// with the caret drawn on its last line; Backspace and sending bring it back to one line, and each
// change of height is told once.
TEST_F(InputBarTest, TheBarGrowsWithItsTextUpToItsLinesThenScrollsAndShrinksWhenSentOrDeleted) {
  const std::string message =
      "今天恒生电子放量了，你还拿着吗？我看午后券商板块领涨，两市成交明显放大，创业板指数也走得更强，"
      "明天开盘要不要再加一点仓位，还是先等回调再说？";
  const CGFloat line = CGTextLayout::lineHeight(bar_->inputTextView->font());
  for (const CGFloat width : {320.0, 375.0}) {
    SCOPED_TRACE(width);
    bar_->setFrame(CGRectMake(0, 617, width, 266));
    bar_->layoutIfNeeded();
    heard_->heights.clear();
    auto input = bar_->inputTextView;
    ASSERT_TRUE(input->becomeFirstResponder());
    EXPECT_EQ(input->frame().size.height, ZCChatSessionInputBarControl::kInputHeight);
    size_t typed = 0;
    for (const std::string& c : tavi::composedCharacters(message)) {
      ASSERT_TRUE(tavi::typeText(input, c));
      ++typed;
      bar_->layoutIfNeeded();
      const CGFloat bar = bar_->barHeight();
      EXPECT_EQ(input->frame().size.height, bar - 14) << "after " << typed;
      EXPECT_EQ(CGRectGetMaxY(bar_->emojiButton->frame()), bar - 8) << "the buttons beside the last line";
      EXPECT_EQ(CGRectGetMaxY(bar_->switchButton->frame()), bar - 8);
      const auto caret = input->caretRect();
      ASSERT_TRUE(caret) << "the caret out of sight after " << typed;
      EXPECT_LE(CGRectGetMaxY(*caret), input->bounds().size.height - input->textContainerInset().bottom + 0.01);
      EXPECT_GE(caret->origin.y, 0);
    }
    // One height more for each line the text took, up to the most lines; each told once.
    ASSERT_EQ(heard_->heights.size(), static_cast<size_t>(ZCChatSessionInputBarControl::kMaximumInputLines - 1));
    for (size_t i = 0; i < heard_->heights.size(); ++i) {
      EXPECT_NEAR(heard_->heights[i], 50 + (i + 1) * line, 1) << "line " << i + 2;
    }
    EXPECT_GT(input->contentSize().height, input->bounds().size.height) << "the message is longer than the most lines";
    EXPECT_GT(input->contentOffset().y, 0) << "scrolled to the caret";

    // The caret drawn on the input's last line, in the picture.
    root_->layoutIfNeeded();
    const CGImage picture = UIViewRenderer::imageOfView(*bar_, 2);
    EXPECT_TRUE(picture.writePNG(tavi::testOutputPath("input_bar_grown_" + std::to_string(static_cast<int>(width)) + ".png")));
    const CGRect caret = input->convertRectToView(*input->caretRect(), bar_.get());
    EXPECT_TRUE(caret_testing::caretOn(picture, caret, input->tintColor())) << "no caret drawn";
    EXPECT_GT(CGRectGetMaxY(caret), CGRectGetMaxY(input->frame()) - line - input->textContainerInset().bottom)
        << "on the last line";

    // Backspace back to one line: the bar shrinks a line at a time.
    while (tavi::utf16Length(input->text()) > 5) ASSERT_TRUE(tavi::sendEditingKey(UIEditingKey::Backspace));
    bar_->layoutIfNeeded();
    EXPECT_EQ(bar_->barHeight(), 50);
    EXPECT_EQ(input->frame().size.height, ZCChatSessionInputBarControl::kInputHeight);
    EXPECT_EQ(input->contentOffset().y, 0);
    ASSERT_EQ(heard_->heights.size(), static_cast<size_t>(2 * (ZCChatSessionInputBarControl::kMaximumInputLines - 1)));
    EXPECT_EQ(heard_->heights.back(), 50);

    // Grown again and sent: back to one line.
    ASSERT_TRUE(tavi::typeText(input, message));
    EXPECT_GT(bar_->barHeight(), 50);
    EXPECT_FALSE(tavi::sendEditingKey(UIEditingKey::Return)) << "Return sends";
    EXPECT_EQ(heard_->texts.back(), tavi::utf16Prefix(message, 5) + message);
    bar_->layoutIfNeeded();
    EXPECT_EQ(bar_->barHeight(), 50);
    EXPECT_EQ(heard_->heights.back(), 50);
    EXPECT_EQ(input->frame().size.height, ZCChatSessionInputBarControl::kInputHeight);
  }
}

// The talk button stands in a bar of one line whatever the text; the keyboard brings the grown
// input back. A draft put in by the screen, and emoji chosen on the board, grow the bar as typing
// does, the end of the text in sight.
TEST_F(InputBarTest, TheTalkButtonFoldsTheBarAndTextPutInByCodeGrowsIt) {
  const std::string draft = "一\n二\n三\n四\n五\n六";
  bar_->setInputText(draft);
  bar_->layoutIfNeeded();
  const CGFloat grown = bar_->barHeight();
  EXPECT_GT(grown, 50);
  ASSERT_FALSE(heard_->heights.empty());
  EXPECT_EQ(heard_->heights.back(), grown);
  auto input = bar_->inputTextView;
  EXPECT_NEAR(input->contentOffset().y, input->contentSize().height - input->bounds().size.height, 1) << "六 in sight";

  bar_->switchInputMode();
  tavi::advanceClock(ZCChatSessionInputBarControl::kAnimationDuration);
  bar_->layoutIfNeeded();
  EXPECT_EQ(bar_->currentHeight(), 50);
  EXPECT_EQ(heard_->heights.back(), 50);
  EXPECT_EQ(CGRectGetMaxY(bar_->recordButton->frame()), 43);
  bar_->switchInputMode();
  tavi::advanceClock(ZCChatSessionInputBarControl::kAnimationDuration);
  EXPECT_EQ(heard_->heights.back(), grown);

  bar_->setInputText("");
  bar_->layoutIfNeeded();
  EXPECT_EQ(heard_->heights.back(), 50);
  bar_->toggleEmojiBoard();
  tavi::advanceClock(ZCChatSessionInputBarControl::kAnimationDuration);
  for (int i = 0; i < 40; ++i) tavi::tapButton(bar_->emojiBoardView->emojiButtons[static_cast<size_t>(i % 10)]);
  bar_->layoutIfNeeded();
  EXPECT_GT(bar_->barHeight(), 50);
  EXPECT_EQ(bar_->currentHeight(), bar_->barHeight() + ZCChatSessionInputBarControl::kBoardHeight);
  EXPECT_EQ(bar_->emojiBoardView->frame().origin.y, bar_->barHeight()) << "the board under the grown bar";
  EXPECT_EQ(heard_->heights.back(), bar_->currentHeight());
  EXPECT_NEAR(input->contentOffset().y, std::max<CGFloat>(0, input->contentSize().height - input->bounds().size.height), 1)
      << "the last emoji in sight";
}

TEST_F(InputBarTest, HoldingTheTalkButtonRecordsAndLiftingItSendsUnlessTooShortOrDraggedOff) {
  bar_->switchInputMode();
  EXPECT_EQ(bar_->currentBottomBarStatus(), ZCBottomBarStatus::Voice);
  EXPECT_FALSE(bar_->recordButton->isHidden());
  EXPECT_TRUE(bar_->inputTextView->isHidden());
  auto& button = *bar_->recordButton;

  button.sendActionsForControlEvents(UIControlEventTouchDown);
  EXPECT_EQ(bar_->recordTipLabel->text(), "手指上滑，取消发送");
  tavi::advanceClock(3.2);
  button.sendActionsForControlEvents(UIControlEventTouchUpInside);
  ASSERT_EQ(heard_->recordings.size(), 1u);
  EXPECT_EQ(heard_->recordings[0].second, 3);
  EXPECT_EQ(heard_->recordings[0].first, 44u + 2 * 25600) << "3.2 s of 8 kHz, 16-bit samples";

  button.sendActionsForControlEvents(UIControlEventTouchDown);
  tavi::advanceClock(0.5);
  button.sendActionsForControlEvents(UIControlEventTouchUpInside);
  EXPECT_EQ(heard_->recordings.size(), 1u);
  EXPECT_EQ(bar_->recordTipLabel->text(), "说话时间太短");
  EXPECT_FALSE(bar_->recordTipLabel->isHidden());
  tavi::advanceClock(1.1);
  EXPECT_TRUE(bar_->recordTipLabel->isHidden());

  button.sendActionsForControlEvents(UIControlEventTouchDown);
  tavi::advanceClock(2);
  button.sendActionsForControlEvents(UIControlEventTouchDragExit);
  EXPECT_EQ(bar_->recordTipLabel->text(), "松开手指，取消发送");
  button.sendActionsForControlEvents(UIControlEventTouchUpOutside);
  EXPECT_EQ(heard_->recordings.size(), 1u) << "dragged off: thrown away";

  tavi::AudioRecorder::setPermissionGranted(false);
  button.sendActionsForControlEvents(UIControlEventTouchDown);
  tavi::advanceClock(2);
  button.sendActionsForControlEvents(UIControlEventTouchUpInside);
  EXPECT_EQ(heard_->recordings.size(), 1u) << "no microphone: nothing recorded";
}

// The emoji board on a 320 and a 375 point phone: every key, the delete and the send button on the board, the
// faces drawn in their own colours on the light board (a custom button's white title was a faint
// outline there).
TEST_F(InputBarTest, TheEmojiBoardFitsThePhonesWidthAndDrawsItsFacesInColour) {
  for (const CGFloat width : {320.0, 375.0}) {
    SCOPED_TRACE(width);
    auto board = tavi::makeUI<ZCEmojiBoardView>(CGRectMake(0, 0, width, ZCChatSessionInputBarControl::kBoardHeight));
    board->layoutIfNeeded();
    ASSERT_EQ(board->emojiButtons.size(), ZCEmojiBoardView::emojis().size());
    std::vector<std::shared_ptr<UIButton>> keys = board->emojiButtons;
    keys.push_back(board->deleteButton);
    keys.push_back(board->sendButton);
    for (const auto& key : keys) {
      EXPECT_TRUE(CGRectContainsRect(board->bounds(), key->frame())) << key->currentTitle();
      for (const auto& other : keys) {
        if (other != key) {
          EXPECT_FALSE(CGRectIntersectsRect(key->frame(), other->frame())) << key->currentTitle();
        }
      }
    }
    const CGImage picture = UIViewRenderer::imageOfView(*board, 2);
    EXPECT_TRUE(picture.writePNG(tavi::testOutputPath("emoji_board_" + std::to_string(static_cast<int>(width)) + ".png")));
    for (const size_t index : {size_t{26}, size_t{27}}) {  // the thumbs up and the clapping hands
      const CGRect key = board->emojiButtons[index]->frame();
      double strongest = 0;  // the largest spread between a pixel's channels: 0 for greys
      for (int y = static_cast<int>(key.origin.y) * 2; y < static_cast<int>(CGRectGetMaxY(key)) * 2; ++y) {
        for (int x = static_cast<int>(key.origin.x) * 2; x < static_cast<int>(CGRectGetMaxX(key)) * 2; ++x) {
          const UIColor c = picture.pixelAt(x, y);
          strongest = std::max(strongest, std::max({c.red(), c.green(), c.blue()}) - std::min({c.red(), c.green(), c.blue()}));
        }
      }
      EXPECT_GT(strongest, 0.4) << ZCEmojiBoardView::emojis()[index] << " in colour";
    }
  }
}

// With the emoji board up (the keyboard down) a person takes back what they picked or typed: the
// board's delete key and the keyboard's Backspace each take away the character before the caret, a
// face whole, Chinese and Latin alike, and nothing once the input is empty; Return sends.
TEST_F(InputBarTest, OnTheEmojiBoardTheDeleteKeyAndBackspaceTakeBackACharacterAFaceWhole) {
  ASSERT_TRUE(tavi::typeText(bar_->inputTextView, "你好a"));
  bar_->toggleEmojiBoard();
  tavi::advanceClock(ZCChatSessionInputBarControl::kAnimationDuration);
  ASSERT_FALSE(bar_->emojiBoardView->isHidden());
  tavi::tapButton(bar_->emojiBoardView->emojiButtons[0]);
  tavi::tapButton(bar_->emojiBoardView->emojiButtons[26]);
  ASSERT_EQ(bar_->inputTextView->text(), "你好a😀👍");
  const auto deleteKey = [&] { tavi::tapButton(bar_->emojiBoardView->deleteButton); };
  const auto backspace = [&] { EXPECT_TRUE(tavi::sendEditingKey(UIEditingKey::Backspace)); };
  const struct {
    const char* how;
    std::function<void()> press;
    const char* left;
  } steps[] = {
      {"the delete key", deleteKey, "你好a😀"}, {"Backspace", backspace, "你好a"}, {"the delete key", deleteKey, "你好"},
      {"Backspace", backspace, "你"},          {"the delete key", deleteKey, ""},
  };
  for (const auto& step : steps) {
    SCOPED_TRACE(step.how);
    step.press();
    EXPECT_EQ(bar_->inputTextView->text(), step.left);
    EXPECT_EQ(bar_->currentBottomBarStatus(), ZCBottomBarStatus::Emoji) << "the board stays up";
  }
  tavi::tapButton(bar_->emojiBoardView->deleteButton);
  EXPECT_FALSE(tavi::sendEditingKey(UIEditingKey::Backspace)) << "nothing left to take";
  EXPECT_EQ(bar_->inputTextView->text(), "");

  tavi::tapButton(bar_->emojiBoardView->emojiButtons[27]);
  EXPECT_TRUE(tavi::sendEditingKey(UIEditingKey::Return));
  EXPECT_EQ(heard_->texts, std::vector<std::string>{"👏"});
  EXPECT_EQ(bar_->inputTextView->text(), "");

  bar_->toggleEmojiBoard();  // back to the keyboard: its keys are the input's again
  ASSERT_TRUE(tavi::typeText(bar_->inputTextView, "好的"));
  EXPECT_TRUE(tavi::sendEditingKey(UIEditingKey::Backspace));
  EXPECT_EQ(bar_->inputTextView->text(), "好");
}

TEST_F(InputBarTest, TheBoardsOpenOneAtATimeAndTheResetFoldsThemAwayAnimated) {
  bar_->togglePluginBoard();
  tavi::advanceClock(ZCChatSessionInputBarControl::kAnimationDuration);
  EXPECT_FALSE(bar_->pluginBoardView->isHidden());
  EXPECT_EQ(bar_->currentHeight(), 50 + 216);
  bar_->toggleEmojiBoard();
  tavi::advanceClock(ZCChatSessionInputBarControl::kAnimationDuration);
  EXPECT_TRUE(bar_->pluginBoardView->isHidden());
  EXPECT_FALSE(bar_->emojiBoardView->isHidden());
  tavi::tapButton(std::dynamic_pointer_cast<UIButton>(bar_->emojiBoardView->subviews()[0]));
  EXPECT_EQ(bar_->inputTextView->text(), "😀");
  tavi::tapButton(bar_->emojiBoardView->sendButton);
  EXPECT_EQ(heard_->texts, std::vector<std::string>{"😀"});
  bar_->resetToDefaultStatus(true);
  tavi::advanceClock(ZCChatSessionInputBarControl::kAnimationDuration);
  EXPECT_TRUE(bar_->emojiBoardView->isHidden());
  EXPECT_EQ(bar_->currentBottomBarStatus(), ZCBottomBarStatus::Default);
  ASSERT_FALSE(heard_->heights.empty());
  EXPECT_EQ(heard_->heights.back(), 50);
}

TEST_F(InputBarTest, PluginItemsAreTappedByTagAndChangedByTheScreen) {
  auto& board = *bar_->pluginBoardView;
  std::vector<long> tags;
  for (const auto& item : board.items()) tags.push_back(item.tag);
  EXPECT_EQ(tags, (std::vector<long>{1001, 1002, 1003}));
  EXPECT_EQ(board.items()[0].title, "照片");

  EXPECT_TRUE(board.updateItemWithTag(1003, nullptr, "名片"));
  EXPECT_FALSE(board.updateItemWithTag(1004, nullptr, "x"));
  board.insertItemWithImage(nullptr, "第五", 0, 1005);
  EXPECT_EQ(board.items()[0].tag, 1005);
  EXPECT_EQ(board.items()[3].title, "名片");
  EXPECT_TRUE(board.removeItemWithTag(1005));
  tavi::tapButton(board.buttonWithTag(1003));
  tavi::tapButton(board.buttonWithTag(1001));
  EXPECT_EQ(heard_->tags, (std::vector<long>{1003, 1001}));
  EXPECT_TRUE(tavi::findViewWithText(bar_->pluginBoardView, "名片", true));
}

}  // namespace
