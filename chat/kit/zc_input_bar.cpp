/*
 * Builds the chat input bar and the two boards that open beneath it, and turns taps, typed text
 * and touches on the talk button into calls on a weakly held delegate. Taps on a board reach the
 * bar through std::function members that the bar sets after making the boards, and the bar changes
 * its text view or passes the event on. The mode lives in status_, which setStatus alone changes;
 * visibility, first responder and the bar's height follow from it. Text changes go through
 * fitToText instead, which compares the new height with toldHeight_ before telling the delegate.
 * The views are made in didInit, mostly with provisional frames, and get their places in
 * layoutSubviews once a width is known.
 */
#include "chat/kit/zc_input_bar.h"

#include <algorithm>
#include <cmath>

#include "chat/kit/zc_kit_resources.h"
#include "platform/foundation/run_loop.h"
#include "platform/foundation/text.h"
#include "platform/ui/button.h"
#include "platform/ui/label.h"
#include "platform/ui/text_measure.h"

namespace {

const UIColor kBarBackground(0.96, 0.96, 0.96, 1);
const UIColor kBorder(0.85, 0.85, 0.85, 1);

namespace zc_input_bar {
UIFont kitFont(CGFloat size) { return UIFont::fontWithName("PingFangSC-Regular", size); }
}  // namespace zc_input_bar

// The button sits at the origin until the bar's layoutSubviews moves it; 34 by 34 is also the size
// used there.
std::shared_ptr<UIButton> imageButton(const char* image) {
  auto button = std::make_shared<UIButton>(CGRectMake(0, 0, 34, 34));
  button->setImage(ZCKitImage(image), UIControlStateNormal);
  return button;
}

// True for empty text as well, since all_of holds on an empty range. The four ASCII characters
// listed are what counts as white space: a full-width space (U+3000) has other bytes in UTF-8 and
// makes the text sendable.
bool isBlank(const std::string& text) {
  return std::all_of(text.begin(), text.end(), [](char c) { return c == ' ' || c == '\n' || c == '\t' || c == '\r'; });
}

}  // namespace

// ---- ZCPluginBoardView

void ZCPluginBoardView::didInit() {
  UIView::didInit();
  setBackgroundColor(kBarBackground);
  // These tags equal kAlbumTag, kCameraTag and kLocationTag of the bar. The delegate receives
  // nothing but the tag, so a change here must be made there too.
  items_ = {{1001, ZCKitImage("plugin_album"), ZCKitString("Album", "照片")},
            {1002, ZCKitImage("plugin_camera"), ZCKitString("Camera", "拍摄")},
            {1003, ZCKitImage("plugin_location"), ZCKitString("Location", "位置")}};
  rebuild();
}

// Tags are not checked for duplicates. With two items of one tag, updating, removing and
// buttonWithTag reach the first in board order, and a tap on either reports the same tag.
void ZCPluginBoardView::insertItemWithImage(std::shared_ptr<UIImage> image, std::string title, long tag) {
  items_.push_back({tag, std::move(image), std::move(title)});
  rebuild();
}

// The position comes before the tag here, and both are integers, so swapped arguments still
// compile.
void ZCPluginBoardView::insertItemWithImage(std::shared_ptr<UIImage> image, std::string title, size_t index, long tag) {
  // An index past the end appends: with three items, 9 becomes 3. Without the clamp the iterator
  // would run beyond end(), which is undefined.
  index = std::min(index, items_.size());
  items_.insert(items_.begin() + static_cast<long>(index), Item{tag, std::move(image), std::move(title)});
  rebuild();
}

// Picture and title are both replaced, so a null image takes the old picture away rather than
// keeping it. The item keeps its place and tag.
bool ZCPluginBoardView::updateItemWithTag(long tag, std::shared_ptr<UIImage> image, std::string title) {
  auto it = std::find_if(items_.begin(), items_.end(), [tag](const Item& item) { return item.tag == tag; });
  if (it == items_.end()) return false;
  it->image = std::move(image);
  it->title = std::move(title);
  rebuild();
  return true;
}

bool ZCPluginBoardView::removeItemWithTag(long tag) {
  auto it = std::find_if(items_.begin(), items_.end(), [tag](const Item& item) { return item.tag == tag; });
  if (it == items_.end()) return false;
  items_.erase(it);
  rebuild();
  return true;
}

// The pointer is good until the next rebuild, which replaces the buttons; look the button up again
// after changing items or the board's width.
std::shared_ptr<UIButton> ZCPluginBoardView::buttonWithTag(long tag) const {
  for (const auto& button : buttons_) {
    if (button->tag() == tag) return button;
  }
  return nullptr;
}

// Makes the whole board anew from items_, so the methods that change items edit the vector and
// then call this. State set on a button from outside is lost with the old button.
void ZCPluginBoardView::rebuild() {
  for (const auto& button : buttons_) button->removeFromSuperview();
  // The titles are not in buttons_, so they are cleared as subviews. The loop walks a copy because
  // removing a view changes the list of subviews.
  for (const auto& sub : std::vector<std::shared_ptr<UIView>>(subviews())) sub->removeFromSuperview();
  buttons_.clear();
  // Four items a row across the board's width, each a 60-point picture above its title.
  builtWidth_ = bounds().size.width;
  // Before the board has a width, 375 stands in, while builtWidth_ keeps the real 0, so the first
  // layout with a width builds again. At 375 a column is 93.75: item 5 goes to column 1 of row 1,
  // x = 93.75 + 16.875 = 110.625 and y = 15 + 95 = 110. Its title ends at 110 + 64 + 18 = 192,
  // within the 216-point board; a third row would start at 205 and run past it.
  const CGFloat column = (builtWidth_ > 0 ? builtWidth_ : 375.0) / 4;
  for (size_t i = 0; i < items_.size(); ++i) {
    const CGFloat x = column * static_cast<CGFloat>(i % 4) + (column - 60) / 2;
    const CGFloat y = 15 + 95 * static_cast<CGFloat>(i / 4);
    auto button = std::make_shared<UIButton>(CGRectMake(x, y, 60, 60));
    button->setImage(items_[i].image, UIControlStateNormal);
    button->setTag(items_[i].tag);
    const long tag = items_[i].tag;
    // Held weakly so that a button owned by the board does not keep the board alive. The tag is
    // captured by value, so the handler does not depend on where the item lies in items_ later.
    std::weak_ptr<ZCPluginBoardView> weak = sharedAs<ZCPluginBoardView>();
    button->addTarget(tavi::bindBlock("plugin " + std::to_string(tag),
                                      [weak, tag](tavi::Object*) {
                                        // The callback is looked up at the tap, not when the
                                        // button is made: didInit builds the first buttons before
                                        // the bar has set onItemTapped.
                                        if (auto board = weak.lock(); board && board->onItemTapped) board->onItemTapped(tag);
                                      }),
                      UIControlEventTouchUpInside);
    auto title = std::make_shared<UILabel>(CGRectMake(x - 10, y + 64, 80, 18));
    title->setText(items_[i].title);
    title->setFont(zc_input_bar::kitFont(12));
    title->setTextColor(UIColor(0.45, 0.45, 0.45, 1));
    title->setTextAlignment(NSTextAlignment::Center);
    addSubview(button);
    addSubview(title);
    buttons_.push_back(button);
  }
}

void ZCPluginBoardView::layoutSubviews() {
  UIView::layoutSubviews();
  // A layout pass at an unchanged width keeps the buttons, and with them a touch in progress.
  // builtWidth_ starts at -1, which no real width equals.
  if (bounds().size.width != builtWidth_) rebuild();
}

// ---- ZCEmojiBoardView

const std::vector<std::string>& ZCEmojiBoardView::emojis() {
  // Built once on the first call, so the returned reference stays valid. The order is the order of
  // the keys, and the tests pick faces by index.
  static const std::vector<std::string> list = {"😀", "😁", "😂", "😃", "😄", "😅", "😆", "😉", "😊", "😋",
                                                "😎", "😍", "😘", "😐", "😑", "😶", "😏", "😣", "😥", "😮",
                                                "😪", "😫", "😴", "😌", "😛", "😜", "👍", "👏"};
  return list;
}

void ZCEmojiBoardView::didInit() {
  UIView::didInit();
  setBackgroundColor(kBarBackground);
  std::weak_ptr<ZCEmojiBoardView> weak = sharedAs<ZCEmojiBoardView>();
  const auto& list = emojis();
  for (size_t i = 0; i < list.size(); ++i) {
    // The keys differ only in position, which layoutSubviews gives them from their index in
    // emojiButtons; the order of push_back therefore decides where a face appears.
    auto button = std::make_shared<UIButton>(CGRectMake(0, 0, kKeyWidth - 2, 40));
    button->setTitle(list[i], UIControlStateNormal);
    // A custom button's title is white by default: on the light board a glyph drawn without its own
    // colours would be a faint outline.
    button->setTitleColor(UIColor(0.2, 0.2, 0.2, 1), UIControlStateNormal);
    button->titleLabel()->setFont(UIFont::systemFontOfSize(24));
    const std::string emoji = list[i];
    button->addTarget(tavi::bindBlock("emoji", [weak, emoji](tavi::Object*) {
                        if (auto board = weak.lock(); board && board->onEmoji) board->onEmoji(emoji);
                      }),
                      UIControlEventTouchUpInside);
    addSubview(button);
    emojiButtons.push_back(button);
  }
  deleteButton = std::make_shared<UIButton>(CGRectMake(375 - 140, 216 - 44, 60, 34));
  deleteButton->setTitleColor(UIColor(0.2, 0.2, 0.2, 1), UIControlStateNormal);
  deleteButton->setTitle(ZCKitString("Delete", "删除"), UIControlStateNormal);
  deleteButton->setBackgroundColor(UIColor::whiteColor());
  deleteButton->layer().setCornerRadius(4);
  deleteButton->addTarget(tavi::bindBlock("delete", [weak](tavi::Object*) {
                            // A tap has no use for the result. editingKeyPressed calls the same
                            // callback and does pass it on.
                            if (auto board = weak.lock(); board && board->onDelete) (void)board->onDelete();
                          }),
                          UIControlEventTouchUpInside);
  addSubview(deleteButton);
  sendButton = std::make_shared<UIButton>(CGRectMake(375 - 70, 216 - 44, 60, 34));
  sendButton->setTitleColor(UIColor::whiteColor(), UIControlStateNormal);
  sendButton->setTitle(ZCKitString("Send", "发送"), UIControlStateNormal);
  sendButton->setBackgroundColor(UIColor(74.0 / 255, 144.0 / 255, 226.0 / 255, 1));
  sendButton->layer().setCornerRadius(4);
  sendButton->addTarget(tavi::bindBlock("send", [weak](tavi::Object*) {
                          if (auto board = weak.lock(); board && board->onSend) board->onSend();
                        }),
                        UIControlEventTouchUpInside);
  addSubview(sendButton);
}

void ZCEmojiBoardView::layoutSubviews() {
  UIView::layoutSubviews();
  // As many keys a row as the board's width holds (ten on a 375-point phone, eight on a 320-point
  // one), the send button in the bottom right corner.
  const CGFloat width = bounds().size.width > 0 ? bounds().size.width : 375;
  // 8 points are kept free on either side: 320 gives floor(304 / 36) = 8 columns, 375 gives
  // floor(359 / 36) = 9. The minimum of 1 keeps the % and / below from dividing by zero on a very
  // narrow board.
  const auto columns = static_cast<size_t>(std::max<CGFloat>(1, std::floor((width - 16) / kKeyWidth)));
  for (size_t i = 0; i < emojiButtons.size(); ++i) {
    emojiButtons[i]->setFrame(CGRectMake(8 + kKeyWidth * static_cast<CGFloat>(i % columns),
                                         12 + 44 * static_cast<CGFloat>(i / columns), kKeyWidth - 2, 40));
  }
  // The fourth row of keys (y from 144 to 184) reaches down beside these two buttons, which start
  // at 172. At 320 points that row holds four faces and ends at x = 150, with the delete button at
  // 180. A 29th face would span 152 to 186 and run into it, so check the narrow width when adding
  // to emojis().
  deleteButton->setFrame(CGRectMake(width - 140, 216 - 44, 60, 34));
  sendButton->setFrame(CGRectMake(width - 70, 216 - 44, 60, 34));
}

// Returns whether the key was used. Backspace reports false once there is nothing to delete,
// whereas Return reports true whenever onSend is set, even if sendText then holds back a blank
// text.
bool ZCEmojiBoardView::editingKeyPressed(UIEditingKey key) {
  if (key == UIEditingKey::Backspace || key == UIEditingKey::Delete) return onDelete && onDelete();
  if (key != UIEditingKey::Return || !onSend) return false;
  onSend();
  return true;
}

// ---- ZCChatSessionInputBarControl

void ZCChatSessionInputBarControl::didInit() {
  UIView::didInit();
  setBackgroundColor(kBarBackground);
  auto self = sharedAs<ZCChatSessionInputBarControl>();
  switchButton = imageButton("chat_voice_mode");
  switchButton->addTarget(tavi::bindAction(self, &ZCChatSessionInputBarControl::switchInputMode),
                          UIControlEventTouchUpInside);
  inputTextView = tavi::makeUI<UITextView>(CGRectZero);
  // The font has to be set before the inset below, which is worked out from its line height.
  inputTextView->setFont(zc_input_bar::kitFont(16));
  {
    // One line fills the input's height, with as much room above it as below.
    const CGFloat line = std::ceil(TextMeasurer::current().lineHeight(inputTextView->font()));
    // A line of 23 points leaves 13, so pad is 6 above and below; the point lost to rounding is
    // made up by the lower bound in inputHeight. A font taller than the input gets no padding
    // instead of a negative one.
    const CGFloat pad = std::max<CGFloat>(0, std::floor((kInputHeight - line) / 2));
    inputTextView->setTextContainerInset({pad, 0, pad, 0});
  }
  inputTextView->setBackgroundColor(UIColor::whiteColor());
  inputTextView->layer().setCornerRadius(5);
  inputTextView->layer().setBorderWidth(0.5);
  inputTextView->layer().setBorderColor(kBorder);
  inputTextView->setDelegate(std::static_pointer_cast<UITextViewDelegate>(self));
  inputTextView->setReturnKeyType(UIReturnKeyType::Send);  // its Return sends (shouldChangeTextInRange)
  recordButton = std::make_shared<UIButton>(CGRectZero);
  recordButton->setTitle(ZCKitString("HoldToTalk", "按住 说话"), UIControlStateNormal);
  recordButton->setTitle(ZCKitString("ReleaseToSend", "松开 结束"), UIControlStateHighlighted);
  recordButton->setTitleColor(UIColor(0.3, 0.3, 0.3, 1), UIControlStateNormal);
  recordButton->setBackgroundColor(UIColor::whiteColor());
  recordButton->layer().setCornerRadius(5);
  recordButton->layer().setBorderWidth(0.5);
  recordButton->layer().setBorderColor(kBorder);
  // The talk button shares the input's place. It starts hidden to match the Default status, and
  // setStatus then shows exactly one of the two.
  recordButton->setHidden(true);
  recordButton->addTarget(tavi::bindAction(self, &ZCChatSessionInputBarControl::recordTouchDown), UIControlEventTouchDown);
  recordButton->addTarget(tavi::bindAction(self, &ZCChatSessionInputBarControl::recordDragExit),
                          UIControlEventTouchDragExit);
  recordButton->addTarget(tavi::bindAction(self, &ZCChatSessionInputBarControl::recordDragEnter),
                          UIControlEventTouchDragEnter);
  recordButton->addTarget(tavi::bindAction(self, &ZCChatSessionInputBarControl::recordTouchUpInside),
                          UIControlEventTouchUpInside);
  // A touch that is cancelled counts as lifted outside, so an interrupted hold discards the
  // recording instead of sending it.
  recordButton->addTarget(tavi::bindAction(self, &ZCChatSessionInputBarControl::recordTouchUpOutside),
                          UIControlEventTouchUpOutside | UIControlEventTouchCancel);
  emojiButton = imageButton("chat_emoji");
  emojiButton->addTarget(tavi::bindAction(self, &ZCChatSessionInputBarControl::toggleEmojiBoard),
                         UIControlEventTouchUpInside);
  additionalButton = imageButton("chat_plugin");
  additionalButton->addTarget(tavi::bindAction(self, &ZCChatSessionInputBarControl::togglePluginBoard),
                              UIControlEventTouchUpInside);
  emojiBoardView = tavi::makeUI<ZCEmojiBoardView>(CGRectZero);
  std::weak_ptr<ZCChatSessionInputBarControl> weak = self;
  emojiBoardView->onEmoji = [weak](const std::string& emoji) {
    // Going through setInputText also fits the bar to the longer text and scrolls to its end. The
    // face is appended wherever the caret stood, while the delete key works at the caret.
    if (auto bar = weak.lock()) bar->setInputText(bar->inputTextView->text() + emoji);
  };
  emojiBoardView->onDelete = [weak] {
    auto bar = weak.lock();
    // The false travels back through onDelete to editingKeyPressed, which reports the key as
    // unused.
    if (!bar || !bar->inputTextView->deleteBackward()) return false;
    bar->inputTextView->scrollRangeToVisible(bar->inputTextView->selectedRange());
    return true;
  };
  emojiBoardView->onSend = [weak] {
    if (auto bar = weak.lock()) bar->sendText();
  };
  pluginBoardView = tavi::makeUI<ZCPluginBoardView>(CGRectZero);
  pluginBoardView->onItemTapped = [weak](long tag) {
    auto bar = weak.lock();
    if (!bar) return;
    if (auto target = bar->delegate.lock()) target->pluginBoardViewClickedItemWithTag(tag);
  };
  emojiBoardView->setHidden(true);
  pluginBoardView->setHidden(true);
  recordTipLabel = std::make_shared<UILabel>(CGRectZero);
  recordTipLabel->setFont(zc_input_bar::kitFont(14));
  recordTipLabel->setTextColor(UIColor::whiteColor());
  recordTipLabel->setBackgroundColor(UIColor(0, 0, 0, 0.6));
  recordTipLabel->setTextAlignment(NSTextAlignment::Center);
  recordTipLabel->layer().setCornerRadius(6);
  recordTipLabel->setClipsToBounds(true);
  recordTipLabel->setHidden(true);
  // recordTipLabel is left out on purpose of this list: showTip adds it to the bar's superview,
  // where it can stand in the middle of the screen area.
  for (const auto& view : std::vector<std::shared_ptr<UIView>>{switchButton, inputTextView, recordButton, emojiButton,
                                                               additionalButton, emojiBoardView, pluginBoardView}) {
    addSubview(view);
  }
}

// With one line of text and a board open this is 50 + 216 = 266. It is computed from status_ and
// the text at each call, so it can already differ from toldHeight_ before the delegate hears of
// it.
CGFloat ZCChatSessionInputBarControl::currentHeight() const {
  return barHeight() + (status_ == ZCBottomBarStatus::Emoji || status_ == ZCBottomBarStatus::Plugin ? kBoardHeight : 0);
}

// The bar is the input plus 14 points, 7 above and 7 below: an input of 59 makes a bar of 73. In
// Voice the text stays in the hidden input but does not count, so leaving Voice brings the grown
// height back.
CGFloat ZCChatSessionInputBarControl::barHeight() const {
  return status_ == ZCBottomBarStatus::Voice ? kBarHeight : kBarHeight + inputHeight() - kInputHeight;
}

CGFloat ZCChatSessionInputBarControl::inputHeight() const {
  // The same width that layoutSubviews gives the input, 245 on a 375-point bar. The two must stay
  // equal, or the text would be measured with other line breaks than it is shown with.
  const CGFloat width = bounds().size.width - 46 - 84;
  // Before the bar has a usable width there is nothing to wrap against, so one line is assumed.
  if (width <= 0) return kInputHeight;
  const UIEdgeInsets inset = inputTextView->textContainerInset();
  // With a line height of 22.4 and insets of 6 the limit is ceil(89.6) + 12 = 102; longer text
  // scrolls.
  const CGFloat most = std::ceil(TextMeasurer::current().lineHeight(inputTextView->font()) * kMaximumInputLines) +
                       inset.top + inset.bottom;
  // std::clamp is undefined when its upper bound is below the lower one; the max keeps them in
  // order even for a tiny font.
  return std::clamp(inputTextView->sizeThatFits({width, 0}).height, kInputHeight, std::max(kInputHeight, most));
}

void ZCChatSessionInputBarControl::layoutSubviews() {
  UIView::layoutSubviews();
  const CGFloat width = bounds().size.width;
  const CGFloat bar = barHeight();
  // The buttons stay beside the last line as the input grows.
  const CGFloat buttons = bar - kBarHeight + 8;
  // At one line the buttons span 8 to 42 in a bar of 50. In a bar of 95 they start at 53 and end
  // at 87, still 8 above the bottom.
  switchButton->setFrame(CGRectMake(6, buttons, 34, 34));
  inputTextView->setFrame(CGRectMake(46, 7, width - 46 - 84, inputHeight()));
  // Fixed at one line's height, because barHeight returns kBarHeight in Voice whatever text is
  // waiting.
  recordButton->setFrame(CGRectMake(46, 7, width - 46 - 84, kInputHeight));
  emojiButton->setFrame(CGRectMake(width - 80, buttons, 34, 34));
  additionalButton->setFrame(CGRectMake(width - 42, buttons, 34, 34));
  // Both boards are placed even while hidden, so setStatus merely has to reveal one. They begin
  // where the grown bar ends, outside the bar's first 50 points, which is why the delegate must
  // give the view currentHeight.
  emojiBoardView->setFrame(CGRectMake(0, bar, width, kBoardHeight));
  pluginBoardView->setFrame(CGRectMake(0, bar, width, kBoardHeight));
}

// Layout is requested even if the height is unchanged. toldHeight_ is stored before the delegate
// is called, so a delegate that changes the text from within the call is compared with the new
// height and not told the same one twice.
void ZCChatSessionInputBarControl::fitToText() {
  setNeedsLayout();
  const CGFloat height = currentHeight();
  if (height == toldHeight_) return;
  toldHeight_ = height;
  if (auto target = delegate.lock()) target->inputBarHeightDidChange(height);
}

void ZCChatSessionInputBarControl::setInputText(std::string text) {
  inputTextView->setText(std::move(text));
  fitToText();
  // Its end, the last line, stays in sight however the input's height comes to fit it.
  inputTextView->scrollRangeToVisible(inputTextView->selectedRange());
}

void ZCChatSessionInputBarControl::textViewDidChange(UITextView&) { fitToText(); }

void ZCChatSessionInputBarControl::textViewDidBeginEditing(UITextView&) {
  // With no board open the status is left alone, so a person can be typing while it is still
  // Default.
  if (status_ == ZCBottomBarStatus::Emoji || status_ == ZCBottomBarStatus::Plugin) {
    setStatus(ZCBottomBarStatus::Keyboard, true);
  }
}

// Every change of mode passes through here. First responder and the input's visibility change at
// once; the boards, the layout and the height go into one block that can be animated.
void ZCChatSessionInputBarControl::setStatus(ZCBottomBarStatus status, bool animated) {
  // Set before the responder calls below: becomeFirstResponder can lead to
  // textViewDidBeginEditing, which would call setStatus again if it still saw Emoji or Plugin.
  status_ = status;
  const bool voice = status == ZCBottomBarStatus::Voice;
  switchButton->setImage(ZCKitImage(voice ? "chat_keyboard_mode" : "chat_voice_mode"), UIControlStateNormal);
  recordButton->setHidden(!voice);
  inputTextView->setHidden(voice);
  if (status == ZCBottomBarStatus::Keyboard) {
    inputTextView->becomeFirstResponder();
  } else if (status == ZCBottomBarStatus::Emoji) {
    // The board takes the keyboard's place, and its keys: the input's keyboard goes down.
    (void)emojiBoardView->becomeFirstResponder();
  } else if (inputTextView->isFirstResponder()) {
    inputTextView->resignFirstResponder();
  }
  // Going from Emoji to Voice, Plugin or Default gives the keys up here. Otherwise a hidden board
  // would go on receiving Backspace and Return.
  if (status != ZCBottomBarStatus::Emoji && emojiBoardView->isFirstResponder()) {
    (void)emojiBoardView->resignFirstResponder();
  }
  // The delegate is told inside the block, so the room it makes moves together with the board.
  // Unlike fitToText this reports even an unchanged height, such as 50 again when going from
  // Default to Voice with one line; storing toldHeight_ keeps later text changes comparing with
  // what was last reported.
  auto apply = [this, status] {
    emojiBoardView->setHidden(status != ZCBottomBarStatus::Emoji);
    pluginBoardView->setHidden(status != ZCBottomBarStatus::Plugin);
    setNeedsLayout();
    toldHeight_ = currentHeight();
    if (auto target = delegate.lock()) target->inputBarHeightDidChange(toldHeight_);
  };
  if (animated) {
    UIView::animateWithDuration(kAnimationDuration, apply);
  } else {
    apply();
  }
}

// From Default, Keyboard or either board this goes to Voice; leaving Voice opens the keyboard, not
// the board that was up before.
void ZCChatSessionInputBarControl::switchInputMode() {
  setStatus(status_ == ZCBottomBarStatus::Voice ? ZCBottomBarStatus::Keyboard : ZCBottomBarStatus::Voice, true);
}

void ZCChatSessionInputBarControl::toggleEmojiBoard() {
  setStatus(status_ == ZCBottomBarStatus::Emoji ? ZCBottomBarStatus::Keyboard : ZCBottomBarStatus::Emoji, true);
}

// Closing this board leaves the keyboard down, whereas closing the emoji board in toggleEmojiBoard
// returns to typing.
void ZCChatSessionInputBarControl::togglePluginBoard() {
  setStatus(status_ == ZCBottomBarStatus::Plugin ? ZCBottomBarStatus::Default : ZCBottomBarStatus::Plugin, true);
}

// Runs the whole of setStatus even when nothing is open, so the delegate hears the current height
// again.
void ZCChatSessionInputBarControl::resetToDefaultStatus(bool animated) {
  // The talk button stays where the person left it; everything else folds away.
  setStatus(status_ == ZCBottomBarStatus::Voice ? ZCBottomBarStatus::Voice : ZCBottomBarStatus::Default, animated);
}

void ZCChatSessionInputBarControl::sendText() {
  // A copy, since the input is emptied before the text is handed over. That order lets a delegate
  // put new text into the bar from didTouchSendButton without having it wiped. The text goes out
  // as typed, with spaces around it kept.
  const std::string text = inputTextView->text();
  if (isBlank(text)) return;
  inputTextView->setText("");
  fitToText();
  if (auto target = delegate.lock()) target->didTouchSendButton(text);
}

bool ZCChatSessionInputBarControl::shouldChangeTextInRange(UITextView&, tavi::Utf16Range, const std::string& replacement) {
  // Just a lone line break counts as the return key; longer text containing breaks, such as a
  // paste, is let in. False keeps the break out of the input, also when sendText finds the text
  // blank and leaves it standing.
  if (replacement == "\n") {
    sendText();
    return false;
  }
  return true;
}

// With seconds at 0 the tip stays until a release hides it or another tip replaces it; a positive
// value hides it after that time.
void ZCChatSessionInputBarControl::showTip(const std::string& text, double seconds) {
  // Placed in the parent, over the conversation: 375 by 667 gives x = 87.5 and y = 293.5. Without
  // a parent the label keeps its last frame and only its text and visibility change.
  if (auto parent = superview()) {
    parent->addSubview(recordTipLabel);
    const CGRect area = parent->bounds();
    recordTipLabel->setFrame(CGRectMake((area.size.width - 200) / 2, area.size.height / 2 - 40, 200, 40));
  }
  recordTipLabel->setText(text);
  recordTipLabel->setHidden(false);
  // Drops the timer of an earlier tip. Without this, the one-second timer of the too-short tip
  // would hide the slide-up tip of a recording begun within that second. A tipTask_ of 0 means no
  // timer is waiting.
  if (tipTask_ != 0) tavi::RunLoop::main().unschedule(tipTask_);
  tipTask_ = 0;
  if (seconds > 0) {
    std::weak_ptr<UILabel> weak = recordTipLabel;
    tipTask_ = tavi::RunLoop::main().scheduleAfter(seconds, [this, weak] {
      tipTask_ = 0;
      if (auto label = weak.lock()) label->setHidden(true);
    });
  }
}

void ZCChatSessionInputBarControl::recordTouchDown() {
  dragOutside_ = false;
  // If recording cannot start, for example without microphone permission, no tip appears, and the
  // isRecording checks in the later phases make the rest of the touch do nothing.
  if (!recorder_.record()) return;
  showTip(ZCKitString("SlideUpToCancel", "手指上滑，取消发送"), 0);
}

void ZCChatSessionInputBarControl::recordDragExit() {
  dragOutside_ = true;
  if (recorder_.isRecording()) showTip(ZCKitString("ReleaseToCancel", "松开手指，取消发送"), 0);
}

void ZCChatSessionInputBarControl::recordDragEnter() {
  dragOutside_ = false;
  if (recorder_.isRecording()) showTip(ZCKitString("SlideUpToCancel", "手指上滑，取消发送"), 0);
}

void ZCChatSessionInputBarControl::recordTouchUpInside() {
  if (!recorder_.isRecording()) return;
  // Read before stop, while the recording it measures is still running.
  const double seconds = recorder_.currentTime();
  auto wav = recorder_.stop();
  // The unrounded length is compared: 0.9 seconds would round to 1 but is refused. A recorder that
  // returns no data ends with the same tip.
  if (seconds < kMinimumRecording || !wav) {
    showTip(ZCKitString("MessageTooShort", "说话时间太短"), 1.0);
    return;
  }
  recordTipLabel->setHidden(true);
  // Rounds to the nearest second, halves upward: 3.2 becomes 3 and 1.5 becomes 2. The minimum
  // above ensures that the delegate gets at least 1.
  if (auto target = delegate.lock()) target->didFinishRecording(*wav, static_cast<int64_t>(std::lround(seconds)));
}

// Ends a hold without calling the delegate, and takes down whichever tip is showing.
void ZCChatSessionInputBarControl::recordTouchUpOutside() {
  recorder_.cancel();
  recordTipLabel->setHidden(true);
}
