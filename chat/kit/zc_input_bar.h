// The input bar under a conversation: a voice/keyboard switch, the text view, the hold-to-talk
// button, the emoji button and the plugin button; under it, when asked for, the emoji board or the
// plugin board (kBoardHeight). The bar tells its delegate what to send; it sends nothing itself.
//
//   - Emoji: a key of the board puts its face at the end of the text; the board's delete key (or the
//     keyboard's Backspace while the board is up) takes away the character before the caret, a
//     face whole.
//   - Text: the return key (or the emoji board's send button) hands the text to the delegate and
//     empties the view; a text of white space only is not handed over. The bar grows with its text,
//     a line at a time up to kMaximumInputLines, the buttons staying beside its last line; a longer
//     text scrolls within the input, its caret's line in sight. Sent or deleted, the bar shrinks
//     back. Each change of the bar's height is told to the delegate, which gives the bar its room.
//   - Voice: holding the talk button records (tavi::AudioRecorder); lifting the finger on the
//     button hands the recording over, lifting it after dragging off the button throws it away, and
//     a recording shorter than kMinimumRecording is thrown away with the tip "说话时间太短".
//   - Plugins: the board shows items by tag; a tap hands the tag to the delegate. The kit's board
//     starts with 1001 the album, 1002 the camera, 1003 the location; screens change, add and remove
//     items (updateItemWithTag and the others).
//   - resetToDefaultStatus puts the boards away and ends typing, animated over kAnimationDuration.
//
// Main thread only.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/services/audio.h"
#include "platform/ui/text_input.h"
#include "platform/ui/view.h"

class UIButton;
class UILabel;
class UIImage;

enum class ZCBottomBarStatus { Default, Keyboard, Voice, Emoji, Plugin };

class ZCChatSessionInputBarControlDelegate {
 public:
  virtual ~ZCChatSessionInputBarControlDelegate() = default;
  virtual void didTouchSendButton(const std::string& text) = 0;
  // A recording to send: its WAV image and whole seconds.
  virtual void didFinishRecording(const std::string& wav, int64_t seconds) = 0;
  virtual void pluginBoardViewClickedItemWithTag(long tag) = 0;
  // The bar and its board now take `height` points at the bottom of the screen (currentHeight).
  virtual void inputBarHeightDidChange(CGFloat height) { (void)height; }
};

class ZCPluginBoardView : public UIView {
 public:
  struct Item {
    long tag = 0;
    std::shared_ptr<UIImage> image;
    std::string title;
  };

  using UIView::UIView;
  void didInit() override;

  const std::vector<Item>& items() const { return items_; }
  void insertItemWithImage(std::shared_ptr<UIImage> image, std::string title, long tag);
  void insertItemWithImage(std::shared_ptr<UIImage> image, std::string title, size_t index, long tag);
  // False when no item has the tag.
  [[nodiscard]] bool updateItemWithTag(long tag, std::shared_ptr<UIImage> image, std::string title);
  [[nodiscard]] bool removeItemWithTag(long tag);
  // The button of an item (tests tap it as a person would).
  std::shared_ptr<UIButton> buttonWithTag(long tag) const;

  std::function<void(long tag)> onItemTapped;

 private:
  void rebuild();
  void layoutSubviews() override;
  std::vector<Item> items_;
  // The width the items were placed for.
  CGFloat builtWidth_ = -1;
  std::vector<std::shared_ptr<UIButton>> buttons_;
};

class ZCEmojiBoardView : public UIView, public UIEditingKeyTarget {
 public:
  using UIView::UIView;
  static constexpr CGFloat kKeyWidth = 36;
  void didInit() override;
  void layoutSubviews() override;
  static const std::vector<std::string>& emojis();
  // One key a face, in the order of emojis().
  std::vector<std::shared_ptr<UIButton>> emojiButtons;
  std::shared_ptr<UIButton> deleteButton;
  std::shared_ptr<UIButton> sendButton;
  std::function<void(const std::string& emoji)> onEmoji;
  std::function<bool()> onDelete;  // false when there was nothing to take away
  std::function<void()> onSend;

  // While it is shown the board stands in for the keyboard (the bar makes it first responder): the
  // keyboard's Backspace and Delete are its delete key, Return its send button.
  bool canBecomeFirstResponder() const override { return true; }
  bool editingKeyPressed(UIEditingKey key) override;
};

class ZCChatSessionInputBarControl : public UIView, public UITextViewDelegate {
 public:
  // The bar holding one line of text; its input is kInputHeight high then.
  static constexpr CGFloat kBarHeight = 50;
  static constexpr CGFloat kInputHeight = 36;
  static constexpr int kMaximumInputLines = 4;
  static constexpr CGFloat kBoardHeight = 216;
  static constexpr double kAnimationDuration = 0.25;
  static constexpr double kMinimumRecording = 1.0;
  static constexpr long kAlbumTag = 1001;
  static constexpr long kCameraTag = 1002;
  static constexpr long kLocationTag = 1003;

  using UIView::UIView;
  void didInit() override;

  std::weak_ptr<ZCChatSessionInputBarControlDelegate> delegate;
  ZCBottomBarStatus currentBottomBarStatus() const { return status_; }
  // The bar and its board, as high as they stand now at the bar's width.
  CGFloat currentHeight() const;
  // The bar without its board: kBarHeight with the talk button or one line of text, more for each
  // further line up to kMaximumInputLines.
  CGFloat barHeight() const;
  // Puts `text` in the input (a draft restored), fits the bar to it and shows where it ends.
  void setInputText(std::string text);

  void switchInputMode();   // the voice/keyboard switch
  void toggleEmojiBoard();  // the emoji button
  void togglePluginBoard(); // the plus button
  void resetToDefaultStatus(bool animated);
  // The send key: hands the text over (see above).
  void sendText();

  // The hold-to-talk button's phases, as its touches drive them.
  void recordTouchDown();
  void recordDragExit();
  void recordDragEnter();
  void recordTouchUpInside();
  void recordTouchUpOutside();

  std::shared_ptr<UIButton> switchButton;
  std::shared_ptr<UITextView> inputTextView;
  std::shared_ptr<UIButton> recordButton;
  std::shared_ptr<UIButton> emojiButton;
  std::shared_ptr<UIButton> additionalButton;
  std::shared_ptr<ZCEmojiBoardView> emojiBoardView;
  std::shared_ptr<ZCPluginBoardView> pluginBoardView;
  // What the recording shows meanwhile ("手指上滑，取消发送" / "松开手指，取消发送" / "说话时间太短").
  std::shared_ptr<UILabel> recordTipLabel;

  bool shouldChangeTextInRange(UITextView&, tavi::Utf16Range range, const std::string& replacement) override;
  void textViewDidChange(UITextView&) override;
  // A tap on the input while a board is up brings the keyboard in the board's place.
  void textViewDidBeginEditing(UITextView&) override;
  void layoutSubviews() override;

 private:
  // The input's height for its text at the bar's width, between kInputHeight and its
  // kMaximumInputLines.
  CGFloat inputHeight() const;
  // After the text changed: the bar laid out again, and the delegate told when its height changed.
  void fitToText();
  void setStatus(ZCBottomBarStatus status, bool animated);
  void showTip(const std::string& text, double seconds);
  ZCBottomBarStatus status_ = ZCBottomBarStatus::Default;
  tavi::AudioRecorder recorder_;
  bool dragOutside_ = false;
  uint64_t tipTask_ = 0;
  // The height the delegate was last told.
  CGFloat toldHeight_ = kBarHeight;
};
