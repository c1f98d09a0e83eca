/*
 * Shows one conversation as a scrolling list above an input bar, and turns what the person types,
 * records, picks or taps into messages and store updates. The rows live in
 * conversationDataRepository, oldest first: loading the view fills it from the store, scrolling up
 * puts older pages in front, and notifications about arrivals and sends append to it. After each
 * change markRows must run before the collection view is told, because row heights depend on the
 * marks it sets. Sending adds no row directly; the row comes back through the sending
 * notification. Views belong to the main thread, while clearing unread state and decoding pictures
 * run on queues.
 */
#include "chat/kit/zc_conversation_view_controller.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <any>

#include "chat/client/util/zc_local_configuration.h"
#include "chat/client/zc_im_client.h"
#include "chat/client/zc_public_service_web_view_controller.h"
#include "chat/kit/zc_kit_resources.h"
#include "chat/kit/zcim.h"
#include "chat/messages/zc_media_contents.h"
#include "platform/foundation/dispatch.h"
#include "platform/foundation/log.h"
#include "platform/foundation/text.h"
#include "platform/graphics/image.h"
#include "platform/graphics/picture_queue.h"
#include "platform/services/audio.h"
#include "platform/services/photo_album.h"
#include "platform/ui/button.h"
#include "platform/ui/constraint.h"
#include "platform/ui/image_view.h"
#include "platform/ui/navigation_controller.h"
#include "platform/ui/text_input.h"
#include "platform/ui/window.h"

namespace {

// How a picked picture is brought to the size pictures are sent at (no larger than it was), decoded
// straight at about that size: a camera's photo decoded whole was 48 MB, copied, scaled on the main
// thread, saved whole beside the message and held by it for as long as the conversation showed it.
// The work holds the picture's bytes or pixels and nothing else, so it runs on any thread.
std::function<CGImage()> pictureToSend(const UIImage& picked) {
  const auto& config = ZCLocalConfiguration::sharedInstance();
  // The limits are multiplied by the picture's scale to give pixels: an imageWidth of 960 at scale
  // 2 makes a box 1920 wide.
  const CGSize box{static_cast<CGFloat>(config.imageWidth) * picked.scale(),
                   static_cast<CGFloat>(config.imageHeight) * picked.scale()};
  if (!picked.encodedData().empty()) {
    return [bytes = picked.encodedData(), box, scale = picked.scale()] {
      // Bytes that cannot be decoded give a null image, which the caller must check for before it
      // builds a message.
      return CGImage::imageWithData(bytes, CGImageFit::Within, box, scale).value_or(CGImage());
    };
  }
  // A picture made in code is sent from its pixels, scaled as the upload scales any.
  return [pixels = picked.bitmap(), scale = picked.scale()] {
    return pixels ? CGImage::fromBitmap(*pixels, scale) : CGImage();
  };
}

// Reuse identifiers. The same constant has to be used when a cell is registered in viewDidLoad and
// when it is dequeued, or the collection view finds no factory for it.
const char* const kTextCell = "ZCTextMessageCell";
const char* const kImageCell = "ZCImageMessageCell";
const char* const kVoiceCell = "ZCVoiceMessageCell";
const char* const kLocationCell = "ZCLocationMessageCell";
const char* const kTipCell = "ZCTipMessageCell";

// The kit's own cell for a content, or nullptr for one it has none for.
const char* kitCellOf(const std::string& objectName) {
  // Both measuring and dequeuing branch on this answer. A content added here also needs its cell
  // registered in viewDidLoad and a size in measuredSize, otherwise its row gets the height of a
  // portrait only.
  if (objectName == ZCTextMessage::getObjectName()) return kTextCell;
  if (objectName == ZCImageMessage::getObjectName()) return kImageCell;
  if (objectName == ZCVoiceMessage::getObjectName()) return kVoiceCell;
  if (objectName == ZCLocationMessage::getObjectName()) return kLocationCell;
  return nullptr;
}

// Makes a floating button that starts hidden; the unread and new-message code shows it when there
// is something to tell.
std::shared_ptr<UIButton> indicatorButton(const std::string& title) {
  auto button = std::make_shared<UIButton>(CGRectZero);
  button->setTitle(title, UIControlStateNormal);
  button->setTitleColor(UIColor(74.0 / 255, 144.0 / 255, 226.0 / 255, 1), UIControlStateNormal);
  button->setBackgroundColor(UIColor::whiteColor());
  // Half of the 28 points of height that layoutBars gives these buttons, so their ends are fully
  // round.
  button->layer().setCornerRadius(14);
  button->layer().setBorderWidth(0.5);
  button->layer().setBorderColor(UIColor(0.85, 0.85, 0.85, 1));
  button->setHidden(true);
  return button;
}

}  // namespace

ZCConversationViewController::~ZCConversationViewController() {
  // The handlers hold only weak references to the screen. A strong one would keep it alive through
  // the notification centre, and this removal would never run.
  for (auto token : observers_) tavi::NotificationCenter::defaultCenter().removeObserver(token);
}

std::shared_ptr<ZCPluginBoardView> ZCConversationViewController::pluginBoardView() const {
  // Null until viewDidLoad has made the input bar.
  return chatSessionInputBarControl ? chatSessionInputBarControl->pluginBoardView : nullptr;
}

// ---- Life cycle

void ZCConversationViewController::viewDidLoad() {
  UIViewController::viewDidLoad();
  auto self = sharedAs<ZCConversationViewController>();
  view()->setBackgroundColor(UIColor(235.0 / 255, 235.0 / 255, 235.0 / 255, 1));
  auto layout = std::make_shared<UICollectionViewFlowLayout>();
  // Rows touch each other; the room between messages is part of each measured row height.
  layout->minimumLineSpacing = 0;
  layout->minimumInteritemSpacing = 0;
  conversationMessageCollectionView = tavi::makeUI<UICollectionView>(CGRectZero, layout);
  conversationMessageCollectionView->setBackgroundColor(UIColor::clearColor());
  // Lets a list shorter than its area be dragged too, which is also how the keyboard is folded
  // away.
  conversationMessageCollectionView->setAlwaysBounceVertical(true);
  conversationMessageCollectionView->registerClass(kTextCell, [](const std::string&) {
    return std::static_pointer_cast<UICollectionViewCell>(tavi::makeUI<ZCTextMessageCell>(CGRectZero));
  });
  conversationMessageCollectionView->registerClass(kImageCell, [](const std::string&) {
    return std::static_pointer_cast<UICollectionViewCell>(tavi::makeUI<ZCImageMessageCell>(CGRectZero));
  });
  conversationMessageCollectionView->registerClass(kVoiceCell, [](const std::string&) {
    return std::static_pointer_cast<UICollectionViewCell>(tavi::makeUI<ZCVoiceMessageCell>(CGRectZero));
  });
  conversationMessageCollectionView->registerClass(kLocationCell, [](const std::string&) {
    return std::static_pointer_cast<UICollectionViewCell>(tavi::makeUI<ZCLocationMessageCell>(CGRectZero));
  });
  conversationMessageCollectionView->registerClass(kTipCell, [](const std::string&) {
    return std::static_pointer_cast<UICollectionViewCell>(tavi::makeUI<ZCTipMessageCell>(CGRectZero));
  });
  conversationMessageCollectionView->setDataSource(self);
  conversationMessageCollectionView->setDelegate(self);
  view()->addSubview(conversationMessageCollectionView);
  // Subclasses add their own cells here. It comes after the collection view exists and before the
  // first reload below, which may already ask for those cells.
  registerCellForCollection();

  chatSessionInputBarControl = tavi::makeUI<ZCChatSessionInputBarControl>(CGRectZero);
  chatSessionInputBarControl->delegate = self;
  view()->addSubview(chatSessionInputBarControl);
  restoreDraft();

  unreadMessageButton = indicatorButton("");
  unreadMessageButton->addTarget(tavi::bindAction(self, &ZCConversationViewController::tapUnreadButton),
                                 UIControlEventTouchUpInside);
  newComingMessageButton = indicatorButton(ZCKitString("NewComingMessages", "有新消息"));
  newComingMessageButton->addTarget(tavi::bindAction(self, &ZCConversationViewController::tapNewComingButton),
                                    UIControlEventTouchUpInside);
  view()->addSubview(unreadMessageButton);
  view()->addSubview(newComingMessageButton);
  // Needs the list, the bar and both buttons, so it waits until all are made. It also gives the
  // list its width before the rows are measured.
  layoutBars();

  auto& client = ZCIMClient::sharedZCIMClient();
  auto latest = client.getLatestMessages(conversationType, targetId, kPageSize);
  conversationDataRepository.clear();
  // The store answers newest first while the list runs oldest to newest, so the page is walked
  // backwards.
  for (auto it = latest.rbegin(); it != latest.rend(); ++it) {
    conversationDataRepository.push_back(std::make_shared<ZCMessageModel>(**it));
  }
  // A page that is not full means the store has nothing older. A history of exactly one page
  // leaves this false, and the next request finds out by coming back empty.
  noMoreHistory_ = latest.size() < static_cast<size_t>(kPageSize);
  reloadMessageList();
  scrollToBottom(false);
  markConversationRead();
  observeMessages();
  observeKeyboard();
  observeApplicationEnd();
}

void ZCConversationViewController::viewWillAppear(bool animated) {
  UIViewController::viewWillAppear(animated);
  // Tells the kit which conversation is on screen; viewWillDisappear takes this back with type 0
  // and an empty target.
  ZCIM::shareZCIM().setVisibleConversation(conversationType, targetId);
}

void ZCConversationViewController::viewDidAppear(bool animated) {
  UIViewController::viewDidAppear(animated);
  // Runs on every appearance, but once the button has been tapped unReadMessage is 0 and it does
  // not come up again.
  showUnreadButtonIfNeeded();
}

void ZCConversationViewController::viewWillDisappear(bool animated) {
  UIViewController::viewWillDisappear(animated);
  keepDraft();
  ZCIM::shareZCIM().setVisibleConversation(0, "");
  // Stopping runs the player's completion, which clears playingVoice_ and the row's playing state.
  if (playingVoice_ != 0) tavi::AudioPlayer::shared().stop();
  if (chatSessionInputBarControl) chatSessionInputBarControl->resetToDefaultStatus(animated);
  // What arrived while the screen was open has been seen.
  markConversationRead();
}

// The kit's shared serial queue. Work runs in the order it was queued, so the unread state cleared
// on leaving is written before a list reload queued after it reads the store.
tavi::SerialQueue& ZCConversationViewController::storeQueue() { return ZCKitStoreQueue(); }

void ZCConversationViewController::restoreDraft() {
  // A conversation without a draft gives an empty input, so text left in the bar is replaced
  // either way.
  chatSessionInputBarControl->setInputText(
      ZCIMClient::sharedZCIMClient().getTextMessageDraft(conversationType, targetId).value_or(""));
}

// On the main thread, before the screen is gone: the list this screen goes back to reloads on the
// store queue as it appears, and must find the draft already there.
void ZCConversationViewController::keepDraft() {
  // The bar exists only once the view has loaded, and an empty target names no conversation to
  // store under.
  if (!chatSessionInputBarControl || targetId.empty()) return;
  const std::string text = chatSessionInputBarControl->inputTextView->text();
  auto& client = ZCIMClient::sharedZCIMClient();
  // Compared with the store, not with what this screen loaded: another screen of the same
  // conversation may have changed it meanwhile. An unchanged empty text writes nothing, as storing
  // it would make a row for a conversation the person only looked into.
  if (text == client.getTextMessageDraft(conversationType, targetId).value_or("")) return;
  // Emptied text is stored as well: with "abc" in the store and nothing in the bar, this writes
  // the empty text and so removes the old draft.
  if (!client.saveTextMessageDraft(conversationType, targetId, text)) {
    tavi::logMessage(tavi::LogLevel::Warning, "ChatKit", "draft of the conversation not stored");
  }
}

void ZCConversationViewController::markConversationRead() {
  // A store write that walks the conversation's messages: off the main thread, the screen does not
  // wait for it.
  storeQueue().async([type = conversationType, target = targetId] {
    // Works from copies of the type and target, because the screen may be gone by the time the
    // queue gets here.
    if (!ZCIMClient::sharedZCIMClient().clearMessagesUnreadStatus(type, target)) {
      tavi::logMessage(tavi::LogLevel::Info, "ChatKit", "unread state of the conversation not cleared");
    }
  });
}

void ZCConversationViewController::viewDidLayoutSubviews() {
  UIViewController::viewDidLayoutSubviews();
  layoutBars();
}

// Places everything from the bottom up: keyboard, bar, list, then the floating buttons. It can be
// called at any time after viewDidLoad has made the views, and repeats without harm because each
// frame is computed from current values.
void ZCConversationViewController::layoutBars() {
  const CGRect area = view()->bounds();
  auto& bar = *chatSessionInputBarControl;
  // The bar is as high as its text at the width it is given; the list ends on its top.
  if (bar.frame().size.width != area.size.width) {
    bar.setFrame(CGRectMake(0, bar.frame().origin.y, area.size.width, bar.frame().size.height));
  }
  // With an area 667 high, a keyboard covering 216 and a bar of 50, the bar starts at 401 and the
  // list is 401 high.
  const CGFloat barTop = area.size.height - keyboardCover_ - bar.currentHeight();
  // Asked before the frame changes, since isAtBottom compares against the list's present height
  // and a shorter list would answer differently.
  const bool wasAtBottom = conversationMessageCollectionView && isAtBottom();
  const CGRect listFrame = CGRectMake(0, 0, area.size.width, barTop);
  if (conversationMessageCollectionView->frame() != listFrame) {
    conversationMessageCollectionView->setFrame(listFrame);
    // Someone reading the latest message keeps seeing it when the keyboard or a taller bar shrinks
    // the list; someone reading further up is not moved.
    if (wasAtBottom) scrollToBottom(false);
  }
  // The frame has room for the bar and the board at all times. While the board is not counted in
  // currentHeight, that part hangs below the visible area.
  bar.setFrame(CGRectMake(0, barTop, area.size.width, bar.barHeight() + ZCChatSessionInputBarControl::kBoardHeight));
  // 14 points below the bar, which the screen lies under here: at 14 the bar hid the button.
  const CGFloat barEnd = tavi::topLayoutGuide(sharedAs<UIViewController>())->length();
  // The button is 140 wide but starts 130 from the right edge, so its last 10 points run off the
  // screen and it looks attached to the side. The other button does the same with 120 and 110.
  unreadMessageButton->setFrame(CGRectMake(area.size.width - 130, barEnd + 14, 140, 28));
  newComingMessageButton->setFrame(CGRectMake(area.size.width - 110, barTop - 40, 120, 28));
}

// The new height is not needed: layoutBars asks the bar for it again.
void ZCConversationViewController::inputBarHeightDidChange(CGFloat) { layoutBars(); }

void ZCConversationViewController::observeKeyboard() {
  auto& center = tavi::NotificationCenter::defaultCenter();
  std::weak_ptr<ZCConversationViewController> weak = sharedAs<ZCConversationViewController>();
  // One handler each for showing and hiding; the captured flag tells keyboardWillMove which of
  // them it was.
  for (const bool showing : {true, false}) {
    observers_.push_back(center.addObserverForName(showing ? UIKeyboardWillShowNotification : UIKeyboardWillHideNotification,
                                                   nullptr, [weak, showing](const tavi::Notification& note) {
                                                     if (auto self = weak.lock()) self->keyboardWillMove(note, showing);
                                                   }));
  }
}

// The application may end with the screen still up (a stop signal, the system's end of a
// background app): what was typed is the draft then as when the screen is left.
void ZCConversationViewController::observeApplicationEnd() {
  auto& center = tavi::NotificationCenter::defaultCenter();
  std::weak_ptr<ZCConversationViewController> weak = sharedAs<ZCConversationViewController>();
  // Both may arrive for one ending. Once the first has stored the draft, keepDraft finds the text
  // unchanged and writes nothing more.
  for (const char* name : {"UIApplicationDidEnterBackgroundNotification", "UIApplicationWillTerminateNotification"}) {
    observers_.push_back(center.addObserverForName(name, nullptr, [weak](const tavi::Notification&) {
      if (auto self = weak.lock(); self && self->isViewLoaded()) self->keepDraft();
    }));
  }
}

void ZCConversationViewController::keyboardWillMove(const tavi::Notification& note, bool showing) {
  // The pointer form of any_cast gives null for another payload type instead of throwing.
  const auto* info = std::any_cast<KeyboardNotificationInfo>(&note.object());
  if (!info || !isViewLoaded()) return;
  // Only the bar's own input: a field of a screen pushed over this one leaves the bar where it is.
  auto input = chatSessionInputBarControl ? chatSessionInputBarControl->inputTextView : nullptr;
  CGFloat cover = 0;
  if (showing && input && input->isFirstResponder() && view()->window()) {
    const CGRect shown = view()->convertRectToView(view()->bounds(), nullptr);
    // The overlap in window coordinates: a view ending at 667 and a keyboard starting at 451 give
    // 216. A keyboard below the view would give a negative number, which becomes 0.
    cover = std::max<CGFloat>(0, CGRectGetMaxY(shown) - CGRectGetMinY(info->endFrame));
  }
  // Nothing is animated when the overlap stays the same, as when the keyboard announces itself
  // again at the same place.
  if (cover == keyboardCover_) return;
  keyboardCover_ = cover;
  // Uses the keyboard's own duration so that the bar and the list travel together with it.
  UIView::animateWithDuration(info->duration, [weak = std::weak_ptr<ZCConversationViewController>(
                                                   sharedAs<ZCConversationViewController>())] {
    if (auto self = weak.lock()) self->layoutBars();
  });
}

// ---- The list

void ZCConversationViewController::markRows() {
  // The time of the last row that shows one. Each run starts again from the first row, as a row's
  // mark depends on the rows before it.
  int64_t lastShown = 0;
  for (size_t i = 0; i < conversationDataRepository.size(); ++i) {
    auto& model = *conversationDataRepository[i];
    const int64_t time = model.displayTime();
    // Measured from the last time shown, not from the previous row. With a gap of 5 and times 0, 3
    // and 6, the rows at 0 and 6 show their time although 6 is only 3 after its neighbour.
    const bool showTime = i == 0 || time - lastShown > kTimeGap;
    const bool showName = displayUserNameInCell && model.messageDirection == MessageDirection_RECEIVE;
    // Only rows whose marks changed lose their measured size, so appending one message does not
    // measure the whole list again.
    if (showTime != model.isDisplayMessageTime || showName != model.isDisplayNickname) {
      model.isDisplayMessageTime = showTime;
      model.isDisplayNickname = showName;
      model.cellSize = CGSizeZero;  // the head room changed
    }
    if (showTime) lastShown = time;
  }
}

void ZCConversationViewController::reloadMessageList() {
  markRows();
  // A full reload also forgets sizes whose marks did not change, because the content or the list's
  // width may be different now.
  for (auto& model : conversationDataRepository) model->cellSize = CGSizeZero;
  conversationMessageCollectionView->reloadData();
  // Laid out at once, so that a scroll to the bottom straight after works with the new content
  // height.
  conversationMessageCollectionView->layoutIfNeeded();
}

void ZCConversationViewController::scrollToTop(bool animated) {
  conversationMessageCollectionView->layoutIfNeeded();
  conversationMessageCollectionView->setContentOffset(conversationMessageCollectionView->minimumContentOffset(), animated);
}

void ZCConversationViewController::scrollToBottom(bool animated) {
  auto& list = *conversationMessageCollectionView;
  list.layoutIfNeeded();
  // Content 1000 high in a list of 600 scrolls to 400. Content of 300 would give -300, so the
  // minimum offset wins and a short list stays at its top.
  const CGFloat bottom = std::max(list.minimumContentOffset().y, list.contentSize().height - list.bounds().size.height);
  list.setContentOffset(CGPointMake(0, bottom), animated);
  newComingMessageButton->setHidden(true);
}

bool ZCConversationViewController::isAtBottom() const {
  const auto& list = *conversationMessageCollectionView;
  // Being within 20 points of the end counts as the bottom: for content 1000 and height 600, from
  // offset 380 on. Content shorter than the list always passes when it rests at its top.
  return list.contentOffset().y >= list.contentSize().height - list.bounds().size.height - 20;
}

bool ZCConversationViewController::loadMoreHistoryMessages() {
  // The oldest loaded row is the starting point of the query, so an empty list has nothing to ask
  // from.
  if (noMoreHistory_ || conversationDataRepository.empty()) return false;
  auto older = ZCIMClient::sharedZCIMClient().getHistoryMessages(conversationType, targetId,
                                                                 conversationDataRepository.front()->messageId, kPageSize);
  // A short page still holds rows to show, so this only stops later requests; the rows are added
  // below.
  if (older.size() < static_cast<size_t>(kPageSize)) noMoreHistory_ = true;
  if (older.empty()) return false;
  auto& list = *conversationMessageCollectionView;
  // Both values are taken before the rows go in. If the content grows from 1000 to 1600 at offset
  // 0, the new offset is 600 and the same row stays under the eye.
  const CGFloat heightBefore = list.contentSize().height;
  const CGFloat offsetBefore = list.contentOffset().y;
  std::vector<std::shared_ptr<ZCMessageModel>> rows;
  // Turned round to oldest first like the initial page, so the new rows can go in front as one
  // block.
  for (auto it = older.rbegin(); it != older.rend(); ++it) rows.push_back(std::make_shared<ZCMessageModel>(**it));
  conversationDataRepository.insert(conversationDataRepository.begin(), rows.begin(), rows.end());
  // The row that used to be first showed its time for that reason alone; with older rows above it,
  // it may have to drop it.
  markRows();
  list.reloadData();
  list.layoutIfNeeded();
  // The rows above push the ones on screen down by their height: the view stays on the same rows.
  list.setContentOffset(CGPointMake(0, offsetBefore + list.contentSize().height - heightBefore), false);
  // True means rows were really added; tapUnreadButton loops on this answer and ends when it turns
  // false.
  return true;
}

// Looks by store id. Callers that deal with rows the store did not take must not rely on it, since
// such ids do not tell rows apart.
std::optional<size_t> ZCConversationViewController::indexOfMessage(int64_t messageId) const {
  for (size_t i = 0; i < conversationDataRepository.size(); ++i) {
    if (conversationDataRepository[i]->messageId == messageId) return i;
  }
  return std::nullopt;
}

void ZCConversationViewController::appendAndDisplayMessage(const std::shared_ptr<ZCMessage>& message) {
  // Notifications cover all conversations, so those for other screens end here, as does a null
  // message.
  if (!message || message->conversationType != conversationType || message->targetId != targetId) return;
  // The same stored message can be announced more than once and gets one row. Ids that are not
  // positive are left out of the check, because two unstored messages could share one.
  if (message->messageId > 0 && indexOfMessage(message->messageId)) return;
  if (!isViewLoaded()) return;
  // Must be read before the new row makes the content taller, after which the old position no
  // longer counts as the bottom.
  const bool wasAtBottom = isAtBottom();
  conversationDataRepository.push_back(std::make_shared<ZCMessageModel>(*message));
  markRows();
  // The row is already in the repository, as the collection view compares its item count with the
  // data source when it inserts.
  conversationMessageCollectionView->insertItemsAtIndexPaths(
      {NSIndexPath::indexPathForItem(static_cast<long>(conversationDataRepository.size()) - 1, 0)});
  // One's own message is always brought into view. A received one scrolls only a reader who was at
  // the bottom; others get the button instead, if it is enabled.
  if (wasAtBottom || message->messageDirection == MessageDirection_SEND) {
    scrollToBottom(false);
  } else if (enableNewComingMessageIcon) {
    newComingMessageButton->setHidden(false);
  }
}

void ZCConversationViewController::registerClass(const std::string& reuseIdentifier, UICollectionView::CellFactory factory) {
  // The collection view is made in viewDidLoad, so registering before the screen was shown has to
  // load the view first.
  loadViewIfNeeded();
  conversationMessageCollectionView->registerClass(reuseIdentifier, std::move(factory));
}

CGSize ZCConversationViewController::measuredSize(const ZCMessageModel& model, long row) {
  // Before the list has a frame its width is 0, and rows measured then take the screen's width.
  const CGFloat width = conversationMessageCollectionView->bounds().size.width > 0
                            ? conversationMessageCollectionView->bounds().size.width
                            : UIScreen::mainScreen().bounds().size.width;
  const CGFloat head = ZCMessageBaseCell::rowHeadRoom(model);
  const CGFloat portrait = ZCIM::shareZCIM().globalMessagePortraitSize().height;
  if (kitCellOf(model.objectName)) {
    CGSize content;
    if (model.objectName == ZCTextMessage::getObjectName()) content = ZCTextMessageCell::sizeForModel(model);
    if (model.objectName == ZCImageMessage::getObjectName()) content = ZCImageMessageCell::sizeForModel(model);
    if (model.objectName == ZCVoiceMessage::getObjectName()) content = ZCVoiceMessageCell::sizeForModel(model);
    if (model.objectName == ZCLocationMessage::getObjectName()) content = ZCLocationMessageCell::kSize;
    // A row is never lower than the portrait beside it: with head room 10, content 30 and portrait
    // 46 it is 56 high, not 40.
    return {width, head + std::max(content.height, portrait)};
  }
  // Contents without a kit cell are first offered to the subclass. With no size from it, the row
  // is measured for the tip cell, which cellForItemAtIndexPath falls back to in the same way.
  if (auto size = sizeForUnknownContent(*conversationMessageCollectionView, NSIndexPath::indexPathForItem(row, 0))) {
    return *size;
  }
  // Counts the time band but no room for a nickname or portrait.
  return {width, ZCMessageBaseCell::kTopMargin + (model.isDisplayMessageTime ? ZCMessageBaseCell::kTimeBandHeight : 0) +
                     ZCTipMessageCell::kTipHeight};
}

long ZCConversationViewController::numberOfItemsInSection(UICollectionView&, long) {
  return static_cast<long>(conversationDataRepository.size());
}

std::optional<CGSize> ZCConversationViewController::sizeForItemAtIndexPath(UICollectionView&, const NSIndexPath& indexPath) {
  // No size is given for a row outside the repository, so the lookup below stays in range.
  if (indexPath.item() < 0 || static_cast<size_t>(indexPath.item()) >= conversationDataRepository.size()) return std::nullopt;
  auto& model = *conversationDataRepository[static_cast<size_t>(indexPath.item())];
  // Measured once per row model.
  if (model.cellSize == CGSizeZero) model.cellSize = measuredSize(model, indexPath.item());
  return model.cellSize;
}

UICollectionViewCellPtr ZCConversationViewController::cellForItemAtIndexPath(UICollectionView& collection,
                                                                            const NSIndexPath& indexPath) {
  const auto& model = conversationDataRepository.at(static_cast<size_t>(indexPath.item()));
  std::shared_ptr<ZCMessageBaseCell> cell;
  if (const char* identifier = kitCellOf(model->objectName)) {
    cell = std::dynamic_pointer_cast<ZCMessageBaseCell>(collection.dequeueReusableCellWithReuseIdentifier(identifier, indexPath));
  } else {
    // The subclass's cell comes first, and the tip cell stands in when it returns none. Its size
    // and cell hooks should answer for the same contents, or a row is drawn at the height of
    // another cell.
    cell = cellForUnknownContent(collection, indexPath);
    if (!cell) {
      cell = std::dynamic_pointer_cast<ZCMessageBaseCell>(collection.dequeueReusableCellWithReuseIdentifier(kTipCell, indexPath));
    }
  }
  if (!cell) return nullptr;
  // The cell gets its frame before its model, so that laying out the content already works with
  // the final size.
  const CGSize size = sizeForItemAtIndexPath(collection, indexPath).value_or(CGSizeZero);
  cell->setFrame(CGRectMake(0, 0, size.width, size.height));
  cell->contentView()->setFrame(cell->bounds());
  cell->delegate = sharedAs<ZCConversationViewController>();
  cell->setDataModel(model);
  if (auto voice = std::dynamic_pointer_cast<ZCVoiceMessageCell>(cell)) {
    // Set on every pass, as a reused cell may still show the playing state of another row. The
    // test against 0 keeps a row with id 0 from looking as if it were playing when nothing is.
    voice->setPlaying(playingVoice_ != 0 && model->messageId == playingVoice_);
  }
  return cell;
}

void ZCConversationViewController::willDisplayCell(UICollectionView&, const UICollectionViewCellPtr& cell,
                                                   const NSIndexPath& indexPath) {
  if (auto messageCell = std::dynamic_pointer_cast<ZCMessageBaseCell>(cell)) willDisplayMessageCell(messageCell, indexPath);
}

// A finger moving the messages means reading them: the keyboard or board folds away, as on every
// chat screen, and gives the room back to the list. It was the one way to put a keyboard down.
void ZCConversationViewController::scrollViewWillBeginDragging(UIScrollView&) {
  if (chatSessionInputBarControl) chatSessionInputBarControl->resetToDefaultStatus(true);
}

void ZCConversationViewController::scrollViewDidScroll(UIScrollView& scrollView) {
  // Reaching the end by hand dismisses the new-message button just as scrollToBottom does.
  if (isAtBottom()) newComingMessageButton->setHidden(true);
  // Only a finger at the very top loads history. Programmatic scrolling, such as the offset
  // correction after a load, must not fetch another page.
  if (loadingHistory_ || !scrollView.isDragging() || scrollView.contentOffset().y > 0) return;
  // Loading changes the content offset, which can call this method again before it has returned;
  // the flag stops a second load inside the first.
  loadingHistory_ = true;
  loadMoreHistoryMessages();
  loadingHistory_ = false;
}

// ---- Arrivals and sends

void ZCConversationViewController::observeMessages() {
  // Shared by the handlers below, which each take a lock on it when they run and do nothing once
  // the screen is gone.
  std::weak_ptr<ZCConversationViewController> weak = sharedAs<ZCConversationViewController>();
  auto& center = tavi::NotificationCenter::defaultCenter();
  observers_.push_back(center.addObserverForName(kZCKitDispatchMessageNotification, nullptr, [weak](const tavi::Notification& n) {
    const auto* message = std::any_cast<std::shared_ptr<ZCMessage>>(&n.object());
    if (!message || !*message) return;
    // Posted on the receive queue; the views are the main thread's.
    tavi::dispatchMain([weak, message = *message] {
      if (auto self = weak.lock()) self->didReceiveMessage(message);
    });
  }));
  observers_.push_back(center.addObserverForName(kZCKitSendingMessageNotification, nullptr, [weak](const tavi::Notification& n) {
    const auto* message = std::any_cast<std::shared_ptr<ZCMessage>>(&n.object());
    // Runs right where the notification is posted. Since it changes views, the sending
    // notification has to be posted on the main thread, unlike the arrivals above.
    if (auto self = weak.lock(); self && message) self->appendAndDisplayMessage(*message);
  }));
  observers_.push_back(center.addObserverForName(kZCKitMessageSentStatusNotification, nullptr, [weak](const tavi::Notification& n) {
    auto self = weak.lock();
    if (!self) return;
    const auto& info = n.userInfo();
    self->sentStatusChanged(info.value("messageId", int64_t{0}), info.value("sentStatus", uint64_t{0}));
  }));
}

void ZCConversationViewController::didReceiveMessage(const std::shared_ptr<ZCMessage>& message) {
  // A content the store does not keep (a friend command, a typing status) is for the application to
  // act on, not a row of the conversation: it would show as a message this version cannot show.
  if (message && message->content && !(message->content->messageClass().persistentFlag & kZCPersistentStored)) return;
  appendAndDisplayMessage(message);
}

void ZCConversationViewController::sentStatusChanged(int64_t messageId, uint64_t status) {
  auto index = indexOfMessage(messageId);
  if (!index) return;
  auto& model = conversationDataRepository[*index];
  // Kept in the model first, so that a row scrolled off screen shows the right status when it gets
  // a cell again.
  model->sentStatus = status;
  // Gives a cell only for a row on screen; otherwise the cast below yields null and there is
  // nothing to redraw.
  auto cell = conversationMessageCollectionView->cellForItemAtIndexPath(NSIndexPath::indexPathForItem(static_cast<long>(*index), 0));
  if (auto messageCell = std::dynamic_pointer_cast<ZCMessageCell>(cell)) messageCell->updateStatusContentView(model);
}

// ---- Indicators

void ZCConversationViewController::showUnreadButtonIfNeeded() {
  // A count equal to the threshold still shows no button; it takes at least one more.
  if (!enableUnreadMessageIcon || unReadMessage <= kUnreadIconThreshold) return;
  // The format reads a long, so the count is cast to match it.
  unreadMessageButton->setTitle(tavi::format(ZCKitString("NewMessages", "%ld条新消息"), static_cast<long>(unReadMessage)),
                                UIControlStateNormal);
  unreadMessageButton->setHidden(false);
}

void ZCConversationViewController::tapUnreadButton() {
  unreadMessageButton->setHidden(true);
  // Fetches page after page until the list holds as many rows as were unread, or until the history
  // ends.
  while (conversationDataRepository.size() < static_cast<size_t>(unReadMessage) && loadMoreHistoryMessages()) {
  }
  // The unread messages are taken as the last ones: 60 rows with 45 unread start at index 15. With
  // fewer rows than unread the list goes to index 0.
  const size_t first = conversationDataRepository.size() > static_cast<size_t>(unReadMessage)
                           ? conversationDataRepository.size() - static_cast<size_t>(unReadMessage)
                           : 0;
  // Cleared only after the index has been worked out from it, and before the empty check, so that
  // the button stays away on the next appearance.
  unReadMessage = 0;
  if (conversationDataRepository.empty()) return;
  conversationMessageCollectionView->scrollToItemAtIndexPath(NSIndexPath::indexPathForItem(static_cast<long>(first), 0),
                                                             UICollectionViewScrollPositionTop, true);
}

void ZCConversationViewController::tapNewComingButton() { scrollToBottom(true); }

// ---- Sending

void ZCConversationViewController::sendMessage(std::shared_ptr<ZCMessageContent> content,
                                               std::optional<std::string> pushContent) {
  // No callbacks are passed: the row and its status changes reach the screen through the
  // notifications that observeMessages listens to.
  ZCIM::shareZCIM().sendMessage(conversationType, targetId, content, pushContent, std::nullopt, nullptr, nullptr);
}

void ZCConversationViewController::sendMediaMessage(std::shared_ptr<ZCMessageContent> content,
                                                    std::optional<std::string> pushContent) {
  ZCIM::shareZCIM().sendMediaMessage(conversationType, targetId, content, pushContent, std::nullopt, nullptr, nullptr);
}

void ZCConversationViewController::resendMessage(std::shared_ptr<ZCMessageContent> content) {
  // Pictures are the only content here that goes the media way; everything else, voice included,
  // is resent as an ordinary message.
  if (std::dynamic_pointer_cast<ZCImageMessage>(content)) {
    sendMediaMessage(std::move(content), std::nullopt);
  } else {
    sendMessage(std::move(content), std::nullopt);
  }
}

void ZCConversationViewController::didTapmessageFailedStatusViewForResend(const std::shared_ptr<ZCMessageModel>& row) {
  // A copy: the reference may be the tapped cell's own, which the relayout below hands another row.
  const std::shared_ptr<ZCMessageModel> model = row;
  // By the row itself: rows the store did not take have no id of their own.
  auto found = std::find(conversationDataRepository.begin(), conversationDataRepository.end(), model);
  if (found == conversationDataRepository.end()) return;
  const std::optional<size_t> index = static_cast<size_t>(found - conversationDataRepository.begin());
  // The failed copy leaves the store and the list; the content goes out again as a new message.
  if (model->messageId > 0 && !ZCIMClient::sharedZCIMClient().deleteMessages(std::vector<int64_t>{model->messageId})) {
    tavi::logMessage(tavi::LogLevel::Warning, "ChatKit", "failed message not removed before resending");
  }
  // The repository shrinks first, then the marks are renewed, then the collection view is told,
  // using the index found before the removal.
  conversationDataRepository.erase(conversationDataRepository.begin() + static_cast<long>(*index));
  markRows();
  conversationMessageCollectionView->deleteItemsAtIndexPaths({NSIndexPath::indexPathForItem(static_cast<long>(*index), 0)});
  // Comes last, so the old row is gone before the sending notification appends the new one at the
  // end.
  resendMessage(model->content);
}

void ZCConversationViewController::didTouchSendButton(const std::string& text) {
  sendMessage(ZCTextMessage::messageWithContent(text), std::nullopt);
  // The sent text was the draft; what the bar holds now (nothing) replaces it.
  keepDraft();
}

void ZCConversationViewController::didFinishRecording(const std::string& wav, int64_t seconds) {
  sendMessage(ZCVoiceMessage::messageWithAudio(wav, seconds), std::nullopt);
}

void ZCConversationViewController::pluginBoardViewClickedItemWithTag(long tag) {
  if (tag == ZCChatSessionInputBarControl::kAlbumTag) {
    openPicker(UIImagePickerControllerSourceType::PhotoLibrary);
  } else if (tag == ZCChatSessionInputBarControl::kCameraTag) {
    openPicker(UIImagePickerControllerSourceType::Camera);
  } else {
    tavi::logMessage(tavi::LogLevel::Info, "ChatKit", "plugin item " + std::to_string(tag) + " has no default action");
  }
}

void ZCConversationViewController::openPicker(UIImagePickerControllerSourceType source) {
  // A missing camera is explained to the person with an alert; a missing album is only logged.
  if (!UIImagePickerController::isSourceTypeAvailable(source)) {
    tavi::logMessage(tavi::LogLevel::Info, "ChatKit", "no picture source");
    if (source == UIImagePickerControllerSourceType::Camera) UIImagePickerController::alertCameraUnavailable();
    return;
  }
  // Held here until the person finishes or cancels, when either callback lets it go.
  picker_ = tavi::makeUI<UIImagePickerController>();
  picker_->setSourceType(source);
  picker_->setDelegate(sharedAs<ZCConversationViewController>());
  // Remembered now because the finishing callback uses it to decide whether the photo is saved to
  // the album.
  pickingFromCamera_ = source == UIImagePickerControllerSourceType::Camera;
  presentViewController(picker_, true);
}

void ZCConversationViewController::imagePickerControllerDidFinishPickingMediaWithInfo(UIImagePickerController& picker,
                                                                                     const UIImagePickerMediaInfo& info) {
  picker.dismissViewControllerAnimated(true);
  // Comes after the dismissal because picker_ may hold the very object the reference stands for.
  picker_.reset();
  if (!info.originalImage) return;
  // A phone's photo takes a large part of a second to decode and scale: that is done on the picture
  // queue, which keeps photos picked one after another in their order, and the message goes out from
  // the main thread. The screen is handed to the main thread whole, so it is never let go elsewhere.
  const bool save = pickingFromCamera_ && enableSaveNewPhotoToLocalSystem;
  tavi::pictureQueue().async(
      [self = sharedAs<ZCConversationViewController>(), make = pictureToSend(*info.originalImage), save]() mutable {
        // Runs on the picture queue. The work made by pictureToSend owns its bytes or pixels, so
        // it does not need the picker or the screen.
        CGImage picture = make();
        auto message = picture.isNull() ? nullptr : ZCImageMessage::messageWithImage(picture);
        // Moves the screen's reference on, so that this queue keeps none; the move out of a
        // capture is why the outer lambda is mutable.
        tavi::dispatchMain([self = std::move(self), message, picture = std::move(picture), save] {
          if (!message) return;
          self->sendMediaMessage(message, std::nullopt);
          // The album gets the picture prepared for sending, and only when it came from the camera
          // and saving is enabled.
          if (save) tavi::PhotoAlbum::saveImage(picture, nullptr);
        });
      });
}

void ZCConversationViewController::imagePickerControllerDidCancel(UIImagePickerController& picker) {
  picker.dismissViewControllerAnimated(true);
  picker_.reset();
}

// ---- Default taps

void ZCConversationViewController::didTapMessageCell(const std::shared_ptr<ZCMessageModel>& model) {
  if (!model) return;
  if (std::dynamic_pointer_cast<ZCVoiceMessage>(model->content)) {
    playVoice(model);
  } else if (auto location = std::dynamic_pointer_cast<ZCLocationMessage>(model->content)) {
    std::shared_ptr<UIImage> picture;
    // A location without a thumbnail opens its page all the same, with a null picture and just the
    // name.
    if (!location->thumbnailImage.isNull()) {
      picture = UIImage::imageWithBitmap(location->thumbnailImage.toBitmap(), location->thumbnailImage.scale());
    }
    if (auto navigation = navigationController()) {
      navigation->pushViewController(
          tavi::makeUI<ZCLocationViewController>(picture, location->locationName.value_or("")), true);
    }
  }
}

void ZCConversationViewController::playVoice(const std::shared_ptr<ZCMessageModel>& model) {
  auto& player = tavi::AudioPlayer::shared();
  // Decided before stopping, since the completion sets playingVoice_ to 0 and the comparison would
  // then always fail.
  const bool same = playingVoice_ == model->messageId;
  if (playingVoice_ != 0) player.stop();  // its completion clears the row
  // A tap on the row that is playing only stops it; a tap on another row goes on to start that
  // one.
  if (same) return;
  // didTapMessageCell calls this only for voice content, which the use of the cast result below
  // relies on.
  auto voice = std::dynamic_pointer_cast<ZCVoiceMessage>(model->content);
  const auto& wav = voice->wavAudioData();
  std::weak_ptr<ZCConversationViewController> weak = sharedAs<ZCConversationViewController>();
  const int64_t id = model->messageId;
  // Looks the row up by id each time, because its index may have shifted through older pages or a
  // resend by the time playback ends.
  auto showPlaying = [weak, id](bool playing) {
    auto self = weak.lock();
    if (!self) return;
    auto index = self->indexOfMessage(id);
    if (!index) return;
    auto cell = self->conversationMessageCollectionView->cellForItemAtIndexPath(
        NSIndexPath::indexPathForItem(static_cast<long>(*index), 0));
    if (auto voiceCell = std::dynamic_pointer_cast<ZCVoiceMessageCell>(cell)) voiceCell->setPlaying(playing);
  };
  // Without audio, or when the player refuses it, nothing is marked as playing or listened to.
  if (!wav || !player.play(*wav, [weak, showPlaying](bool) {
        if (auto self = weak.lock()) self->playingVoice_ = 0;
        showPlaying(false);
      })) {
    return;
  }
  // Set after the earlier clip has been stopped, so that the completion of that clip cannot wipe
  // out the new id.
  playingVoice_ = id;
  showPlaying(true);
  // Only a received message has a listened state to keep, and only one with a store id can be
  // updated.
  if (model->messageDirection == MessageDirection_RECEIVE && model->messageId > 0 &&
      !ZCIMClient::sharedZCIMClient().setMessageReceivedStatus(model->messageId, ReceivedStatus_LISTENED)) {
    tavi::logMessage(tavi::LogLevel::Info, "ChatKit", "listened state not stored");
  }
}

void ZCConversationViewController::didTapUrlInMessageCell(const std::string& url, const std::shared_ptr<ZCMessageModel>&) {
  // Only web pages open here; other schemes in a message are not followed.
  const std::string lower = tavi::toLower(url);
  if (lower.rfind("http://", 0) != 0 && lower.rfind("https://", 0) != 0) return;
  auto navigation = navigationController();
  if (!navigation) return;
  if (auto page = ZCIMClient::sharedZCIMClient().getPublicServiceWebViewController(url)) {
    navigation->pushViewController(page, true);
  }
}

void ZCConversationViewController::didTapPhoneNumberInMessageCell(const std::string& number,
                                                                  const std::shared_ptr<ZCMessageModel>&) {
  // openURL reports false when nothing handles the scheme, as on a device that cannot call; the
  // tap then has no visible effect.
  if (!UIApplication::sharedApplication().openURL("tel:" + number)) {
    TAVI_LOG(Info, "chat", "no application takes the call");
  }
}

// ---- ZCLocationViewController

void ZCLocationViewController::viewDidLoad() {
  UIViewController::viewDidLoad();
  setTitle(ZCKitString("Location", "位置"));
  const CGRect area = view()->bounds();
  view()->setBackgroundColor(UIColor::whiteColor());
  // The picture leaves 60 points at the bottom for the name. In a view 600 high it covers 0 to
  // 540, and the label runs from 550 to 590.
  auto image = std::make_shared<UIImageView>(CGRectMake(0, 0, area.size.width, area.size.height - 60));
  image->setContentMode(UIViewContentMode::ScaleAspectFit);
  image->setImage(picture);
  auto name = std::make_shared<UILabel>(CGRectMake(15, area.size.height - 50, area.size.width - 30, 40));
  name->setText(locationName);
  name->setNumberOfLines(2);
  view()->addSubview(image);
  view()->addSubview(name);
}
