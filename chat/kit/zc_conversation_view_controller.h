// ZCConversationViewController: the chat views' conversation screen for one conversation (type,
// target): its messages in a collection view, oldest at the top, the input bar under them. Screens
// of the application derive from it and answer its hooks.
//
// What the screen does by itself:
//   - On load it shows the newest kPageSize stored messages, scrolled to the newest, and marks the
//     conversation read (on its store queue, again when it disappears); scrolling to the top loads kPageSize older ones above, keeping the view
//     where it was. A row shows its time when it is the first one or comes kTimeGap after the last
//     time shown.
//   - Messages of this conversation that arrive, that are sent through ZCIM (from here or anywhere
//     else) and the outcomes of those sends show at once, without reloading: a sending row gets its
//     spinner, then loses it (sent) or gets the failure mark (failed). Only contents the store keeps
//     are rows: a command or a status that arrives shows nothing.
//   - With enableNewComingMessageIcon, a message arriving while the list is scrolled up shows the
//     button "有新消息" (newComingMessageButton), which scrolls to the newest. With
//     enableUnreadMessageIcon and more than kUnreadIconThreshold unread messages announced
//     (unReadMessage, set before the view loads), the button "N条新消息" (unreadMessageButton) shows;
//     it loads what is needed and scrolls to the oldest unread message.
//   - The input bar sends text, voice (recorded, AMR on the wire), album pictures (1001) and camera
//     pictures (1002; a phone without a camera says so and the screen stays), each at the size the
//     chat sends pictures at (ZCLocalConfiguration's imageWidth x imageHeight, never enlarged); with
//     enableSaveNewPhotoToLocalSystem a sent camera picture is also saved to the photo album as it
//     was sent (its outcome ignored).
//   - The input bar stands at the bottom as high as its text makes it; the list ends on its top,
//     keeping its newest rows in sight when it was scrolled to them.
//   - The input's unsent text is the conversation's draft: the screen puts the stored draft into the
//     input bar as its view loads, and stores what the bar holds whenever the screen leaves the
//     window (back, another tab, a screen over it, the window's root replaced) and after the bar's
//     text is sent; an empty bar clears the draft.
//   - Default taps: a voice plays (again: stops); a location opens its picture and name; a link
//     (http and https only) opens in the web screen; a phone number opens "tel:…". A tap on a sent
//     row's failure mark removes the row and sends its content again (resendMessage).
//
// Hooks for subclasses: sendMessage / sendMediaMessage (every send passes there, with the push text
// to use), resendMessage, pluginBoardViewClickedItemWithTag, didTapMessageCell, didTapCellPortrait,
// didTapUrlInMessageCell, didTapPhoneNumberInMessageCell, cellForUnknownContent and
// sizeForUnknownContent (rows of contents the kit has no cell for; register their cells with
// registerClass in registerCellForCollection), and willDisplayMessageCell before every row shows, the kit's own included.
//
// The message list is the screen's to replace: set conversationDataRepository, then
// reloadMessageList(); scrollToTop / scrollToBottom place it.
//
// Main thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "chat/kit/zc_input_bar.h"
#include "chat/kit/zc_kit_models.h"
#include "chat/kit/zc_message_cells.h"
#include "platform/foundation/notification_center.h"
#include "platform/services/image_picker.h"
#include "platform/ui/collection_view.h"
#include "platform/ui/view_controller.h"

class ZCMessage;
class ZCMessageContent;
namespace tavi {
class SerialQueue;
}

class ZCConversationViewController : public UIViewController,
                                     public UICollectionViewDataSource,
                                     public UICollectionViewDelegate,
                                     public ZCMessageCellDelegate,
                                     public ZCChatSessionInputBarControlDelegate,
                                     public UIImagePickerControllerDelegate {
 public:
  static constexpr int kPageSize = 20;
  static constexpr int64_t kTimeGap = 3 * 60 * 1000;  // ms
  static constexpr int kUnreadIconThreshold = 10;

  ZCConversationViewController() = default;
  ZCConversationViewController(uint64_t conversationType, std::string targetId)
      : conversationType(conversationType), targetId(std::move(targetId)) {}
  ~ZCConversationViewController() override;

  uint64_t conversationType = 1;
  std::string targetId;

  // ---- Switches, set before the view loads.
  // Unread messages the opener announces (the row model's count).
  int unReadMessage = 0;
  bool enableNewComingMessageIcon = false;
  bool enableUnreadMessageIcon = false;
  // Received rows show their sender's name.
  bool displayUserNameInCell = true;
  bool enableSaveNewPhotoToLocalSystem = false;

  // ---- What the screen shows
  std::vector<std::shared_ptr<ZCMessageModel>> conversationDataRepository;
  std::shared_ptr<UICollectionView> conversationMessageCollectionView;
  std::shared_ptr<ZCChatSessionInputBarControl> chatSessionInputBarControl;
  std::shared_ptr<ZCPluginBoardView> pluginBoardView() const;
  std::shared_ptr<UIButton> unreadMessageButton;
  std::shared_ptr<UIButton> newComingMessageButton;

  // Marks the rows' times and names, forgets their measured sizes and reloads the collection.
  void reloadMessageList();
  void scrollToTop(bool animated);
  void scrollToBottom(bool animated);
  // Loads up to kPageSize messages older than the oldest shown, above it; false when none are left.
  bool loadMoreHistoryMessages();
  // Shows a message of this conversation at the bottom (nothing for another conversation or a
  // message already shown).
  void appendAndDisplayMessage(const std::shared_ptr<ZCMessage>& message);
  // Cell registration for the contents the screen draws itself, by reuse identifier.
  void registerClass(const std::string& reuseIdentifier, UICollectionView::CellFactory factory);
  // The row of a local message id, if shown.
  std::optional<size_t> indexOfMessage(int64_t messageId) const;

  // ---- Hooks
  virtual void sendMessage(std::shared_ptr<ZCMessageContent> content, std::optional<std::string> pushContent);
  virtual void sendMediaMessage(std::shared_ptr<ZCMessageContent> content, std::optional<std::string> pushContent);
  virtual void resendMessage(std::shared_ptr<ZCMessageContent> content);
  virtual void pluginBoardViewClickedItemWithTag(long tag) override;
  virtual std::shared_ptr<ZCMessageBaseCell> cellForUnknownContent(UICollectionView&, const NSIndexPath&) {
    return nullptr;
  }
  virtual std::optional<CGSize> sizeForUnknownContent(UICollectionView&, const NSIndexPath&) { return std::nullopt; }
  // Registers the cells cellForUnknownContent dequeues. Called while the view loads, before the
  // first messages are shown: a conversation that opens on such a content has its cell already.
  virtual void registerCellForCollection() {}
  virtual void willDisplayMessageCell(const std::shared_ptr<ZCMessageBaseCell>& /*cell*/, const NSIndexPath& /*indexPath*/) {}
  void didTapMessageCell(const std::shared_ptr<ZCMessageModel>& model) override;
  void didTapUrlInMessageCell(const std::string& url, const std::shared_ptr<ZCMessageModel>& model) override;
  void didTapPhoneNumberInMessageCell(const std::string& number, const std::shared_ptr<ZCMessageModel>& model) override;
  void didTapCellPortrait(const std::string& /*userId*/) override {}
  void didTapmessageFailedStatusViewForResend(const std::shared_ptr<ZCMessageModel>& model) override;

  // ---- Life cycle
  void viewDidLoad() override;
  void viewWillAppear(bool animated) override;
  void viewDidAppear(bool animated) override;
  void viewWillDisappear(bool animated) override;
  void viewDidLayoutSubviews() override;

  // ---- The collection's and the input bar's questions (the screen answers them itself)
  long numberOfItemsInSection(UICollectionView&, long section) override;
  UICollectionViewCellPtr cellForItemAtIndexPath(UICollectionView&, const NSIndexPath&) override;
  std::optional<CGSize> sizeForItemAtIndexPath(UICollectionView&, const NSIndexPath&) override;
  void willDisplayCell(UICollectionView&, const UICollectionViewCellPtr&, const NSIndexPath&) override;
  std::optional<CGFloat> minimumLineSpacingForSectionAtIndex(UICollectionView&, long) override { return 0; }
  void scrollViewDidScroll(UIScrollView&) override;
  void scrollViewWillBeginDragging(UIScrollView&) override;
  void didTouchSendButton(const std::string& text) override;
  void didFinishRecording(const std::string& wav, int64_t seconds) override;
  void inputBarHeightDidChange(CGFloat height) override;
  void imagePickerControllerDidFinishPickingMediaWithInfo(UIImagePickerController&, const UIImagePickerMediaInfo&) override;
  void imagePickerControllerDidCancel(UIImagePickerController&) override;

  // The kit's store queue (ZCKitStoreQueue), where the screen marks its conversation read.
  static tavi::SerialQueue& storeQueue();

  // The voice playing now (local message id; 0 for none).
  int64_t playingVoiceMessageId() const { return playingVoice_; }

 protected:
  // The row's model (the kit measures it once).
  CGSize measuredSize(const ZCMessageModel& model, long row);

 private:
  void observeMessages();
  void markConversationRead();
  void restoreDraft();
  void keepDraft();
  // Every row is judged again from the first: a row's time mark depends on the last one shown above it.
  void markRows();
  void didReceiveMessage(const std::shared_ptr<ZCMessage>& message);
  void sentStatusChanged(int64_t messageId, uint64_t status);
  void layoutBars();
  // The keyboard brought up by the input bar lifts the bar above it.
  void observeKeyboard();
  void observeApplicationEnd();
  void keyboardWillMove(const tavi::Notification& note, bool showing);
  bool isAtBottom() const;
  void showUnreadButtonIfNeeded();
  void tapUnreadButton();
  void tapNewComingButton();
  void playVoice(const std::shared_ptr<ZCMessageModel>& model);
  void openPicker(UIImagePickerControllerSourceType source);

  std::vector<tavi::NotificationCenter::Token> observers_;
  // How far the keyboard reaches up over the screen's view (0 while it is down).
  CGFloat keyboardCover_ = 0;
  bool loadingHistory_ = false;
  bool noMoreHistory_ = false;
  int64_t playingVoice_ = 0;
  std::shared_ptr<UIImagePickerController> picker_;
  bool pickingFromCamera_ = false;
};

// The kit's screen of a location: its picture and its name.
class ZCLocationViewController : public UIViewController {
 public:
  ZCLocationViewController(std::shared_ptr<UIImage> picture, std::string name)
      : picture(std::move(picture)), locationName(std::move(name)) {}
  void viewDidLoad() override;
  std::shared_ptr<UIImage> picture;
  std::string locationName;
};
