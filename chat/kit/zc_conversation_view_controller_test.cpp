// The kit's conversation screen against the local chat server: paging, arrivals and sends shown
// without reloading, the hooks of the screens built on it, default taps, plugins and indicators,
// the input's draft, and a picture of every built-in row.
#include "chat/kit/zc_conversation_view_controller.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <functional>
#include <tuple>

#include "chat/client/zc_public_service_web_view_controller.h"
#include "chat/kit/chatkit_test_support.h"
#include "chat/messages/zc_media_contents.h"
#include "platform/foundation/dispatch.h"
#include "platform/foundation/files.h"
#include "platform/graphics/image.h"
#include "platform/graphics/picture_queue_testing.h"
#include "platform/services/audio.h"
#include "platform/services/image_picker.h"
#include "platform/services/photo_album.h"
#include "platform/ui/button.h"
#include "platform/ui/constraint.h"
#include "platform/ui/image_view.h"
#include "platform/ui/simple_controls.h"
#include "platform/ui/tab_bar_controller.h"
#include "platform/ui/text_input.h"
#include "platform/ui/ui_testing.h"

namespace zc_conversation_view_controller_test {

using chatkit_testing::KitScreenTest;

// Stored and pushed messages are stamped as offsets from this fixed time, so the spacing written
// in a test, not the clock, decides the order of the rows and which of them carry a time.
constexpr int64_t kBase = 1700000000000;  // ms
// In milliseconds like kTimeGap, which is therefore exactly three of these.
constexpr int64_t kMinute = 60000;

// A screen as the application builds one: it answers the hooks and records what it was told.
class RecordingScreen : public ZCConversationViewController {
 public:
  using ZCConversationViewController::ZCConversationViewController;
  std::vector<std::string> portraits;
  // One entry for each call of sendMessage, so its length also counts the sends that passed the
  // hook.
  std::vector<std::string> pushTexts;
  // Counts calls of the display hook, not distinct rows: a row displayed twice adds two.
  size_t displayed = 0;
  // Replaces the push text of every send; while it is unset, sends go out without one and are
  // recorded as "none".
  std::optional<std::string> pushText;

  // The push text the kit suggests is dropped and the screen's own goes on instead. The base call
  // does the sending: without it the text would be recorded but no row would appear.
  void sendMessage(std::shared_ptr<ZCMessageContent> content, std::optional<std::string>) override {
    pushTexts.push_back(pushText.value_or("none"));
    ZCConversationViewController::sendMessage(std::move(content), pushText);
  }
  void didTapCellPortrait(const std::string& userId) override { portraits.push_back(userId); }
  // Answers for rich content only. The nullptr for other contents leaves the choice to the kit,
  // which then draws its tip row. "CardCell" has to be registered before such a row is asked for,
  // and its factory has to make a ZCMessageBaseCell, or the cast yields null.
  std::shared_ptr<ZCMessageBaseCell> cellForUnknownContent(UICollectionView& collection, const NSIndexPath& indexPath) override {
    const auto& model = conversationDataRepository[static_cast<size_t>(indexPath.item())];
    if (model->objectName != ZCRichContentMessage::getObjectName()) return nullptr;
    return std::dynamic_pointer_cast<ZCMessageBaseCell>(collection.dequeueReusableCellWithReuseIdentifier("CardCell", indexPath));
  }
  // Has to accept the same contents as cellForUnknownContent, so that a row with the screen's cell
  // also gets the screen's height. The width follows the collection; 77 is the height the hook
  // test looks for in the layout.
  std::optional<CGSize> sizeForUnknownContent(UICollectionView& collection, const NSIndexPath& indexPath) override {
    const auto& model = conversationDataRepository[static_cast<size_t>(indexPath.item())];
    if (model->objectName != ZCRichContentMessage::getObjectName()) return std::nullopt;
    return CGSizeMake(collection.bounds().size.width, 77);
  }
  void willDisplayMessageCell(const std::shared_ptr<ZCMessageBaseCell>&, const NSIndexPath&) override { ++displayed; }
};

// Opens screens on the inherited fixture's window and reads back what they show. Rows are compared
// by local message id rather than by index, because loading older messages shifts each index while
// the ids stay.
class ConversationScreenTest : public KitScreenTest {
 protected:
  // For screens with the default switches. A test that needs a switch or a registered cell builds
  // the screen itself and calls show afterwards, since those are read as the view loads.
  std::shared_ptr<RecordingScreen> open(uint64_t type, const std::string& target) {
    return show(tavi::makeUI<RecordingScreen>(type, target));
  }
  // Ids in row order, top to bottom, so comparing the whole list also catches a wrong order, a gap
  // or a row shown twice.
  static std::vector<int64_t> ids(const ZCConversationViewController& screen) {
    std::vector<int64_t> list;
    for (const auto& model : screen.conversationDataRepository) list.push_back(model->messageId);
    return list;
  }
  // The first row on screen: below the bar, which the list's top lies under.
  static int64_t firstVisibleId(ZCConversationViewController& screen) {
    auto& list = *screen.conversationMessageCollectionView;
    // Rows may just have been inserted or scrolled; without this pass the lookup below could
    // answer from the earlier layout.
    list.layoutIfNeeded();
    // The point is in content coordinates: the offset is the top edge of the list, the inset skips
    // the strip under the bar, and one point more lands inside the row instead of on its border.
    auto index = list.indexPathForItemAtPoint(CGPointMake(10, list.contentOffset().y + list.contentInset().top + 1));
    // 0 means that no row lies under the point.
    return index ? screen.conversationDataRepository[static_cast<size_t>(index->item())]->messageId : 0;
  }
};

// With 45 messages and pages of 20 the list grows 20, 40, 45, which covers a full page, a short
// last page and the call that finds nothing.
TEST_F(ConversationScreenTest, OpensOnTheNewestPageAndPagesBackKeepingTheRowsInView) {
  std::vector<int64_t> stored;
  // stored[i] is the id of the message i minutes after kBase, so positions in this list can be
  // compared directly with rows.
  for (int i = 0; i < 45; ++i) stored.push_back(storeReceived(1, "u2", "u2", text("第" + std::to_string(i) + "条"), kBase + i * kMinute)->messageId);

  auto screen = open(1, "u2");
  // The last 20 of 45, stored[25] to stored[44], oldest first.
  EXPECT_EQ(ids(*screen), std::vector<int64_t>(stored.end() - 20, stored.end()));
  auto& list = *screen->conversationMessageCollectionView;
  // The largest offset of a list whose end meets its lower edge: content height less visible
  // height.
  EXPECT_NEAR(list.contentOffset().y, list.contentSize().height - list.bounds().size.height, 0.5) << "at the newest";
  // One minute apart: a time every fourth row, the first row always.
  std::vector<bool> times;
  for (const auto& model : screen->conversationDataRepository) times.push_back(model->isDisplayMessageTime);
  // A gap of exactly kTimeGap gets no time. Row 0 shows one, row 3 comes three minutes later and
  // shows none, row 4 comes four minutes later and does; the count then starts again from row 4.
  for (size_t i = 0; i < times.size(); ++i) EXPECT_EQ(times[i], i % 4 == 0) << "row " << i;

  // Away from both ends: the view is no longer at the newest row, and not at the top either, where
  // scrolling loads a page by itself. The 20 rows added below therefore come from the explicit
  // call alone.
  list.setContentOffset(CGPointMake(0, 100), false);
  // Taken as an id because the same message moves 20 places down the list once the older page is
  // in front of it.
  const int64_t before = firstVisibleId(*screen);
  ASSERT_TRUE(screen->loadMoreHistoryMessages());
  EXPECT_EQ(screen->conversationDataRepository.size(), 40u);
  EXPECT_EQ(firstVisibleId(*screen), before) << "the rows above push the view down with them";
  // 45 stored less 40 shown leaves five older ones, stored[0] to stored[4], so the list now starts
  // at stored[5].
  EXPECT_EQ(screen->conversationDataRepository.front()->messageId, stored[5]);
  // A short page still counts as loaded: these last five rows give true, and only the next call,
  // which adds nothing, gives false.
  EXPECT_TRUE(screen->loadMoreHistoryMessages());
  EXPECT_EQ(ids(*screen), stored);
  EXPECT_FALSE(screen->loadMoreHistoryMessages()) << "nothing older is left";
}

TEST_F(ConversationScreenTest, ArrivalsSendsAndOutcomesShowWithoutReloading) {
  // Delivered before the screen exists, so the conversation has one unread message for the opening
  // to clear.
  commands_.PushMessage(ZephCloud::engine_testing::Message("u2", 1, R"({"content":"早"})", kBase, 0, "m-0"));
  ASSERT_TRUE(zc_e2e::waitFor([&] { return client().getUnreadCount(1, "u2") == 1; }));
  auto screen = open(1, "u2");
  // The conversation is marked read on the store queue, not in the call that opens the screen.
  // Reading the count without draining the queue would race with that work.
  ZCConversationViewController::storeQueue().drain();
  EXPECT_EQ(client().getUnreadCount(1, "u2"), 0) << "opened: read";
  auto& list = *screen->conversationMessageCollectionView;
  // Kept to compare by pointer after the next arrival: a row inserted below leaves this cell in
  // place.
  auto firstCell = list.cellForItemAtIndexPath(NSIndexPath::indexPathForItem(0, 0));
  ASSERT_TRUE(firstCell);

  commands_.PushMessage(ZephCloud::engine_testing::Message("u2", 1, R"({"content":"在吗"})", kBase + kMinute, 0, "m-1"));
  // Pushed after the message that belongs here, so the wait for two rows can end before this one
  // has been handled.
  commands_.PushMessage(ZephCloud::engine_testing::Message("u3", 1, R"({"content":"别处"})", kBase + kMinute, 0, "m-2"));
  ASSERT_TRUE(zc_e2e::waitFor([&] { return screen->conversationDataRepository.size() == 2; }));
  // That a row does not appear cannot be waited for. The client's queues and the main thread's
  // pending tasks are run out first, so the count below is taken after the other message had its
  // chance to show.
  client().drainQueues();
  tavi::runPendingTasks();
  EXPECT_EQ(screen->conversationDataRepository.size(), 2u) << "another conversation's message stays out";
  EXPECT_EQ(list.cellForItemAtIndexPath(NSIndexPath::indexPathForItem(0, 0)), firstCell) << "not reloaded";

  ASSERT_TRUE(tavi::typeText(screen->chatSessionInputBarControl->inputTextView, "在"));
  EXPECT_FALSE(tavi::typeText(screen->chatSessionInputBarControl->inputTextView, "\n")) << "return sends, no line break";
  // No wait here: the row is added within the send itself, before the server has answered.
  ASSERT_EQ(screen->conversationDataRepository.size(), 3u);
  // The outcome is written into this same model, so holding it is enough to follow the send.
  auto row = screen->conversationDataRepository.back();
  EXPECT_EQ(row->messageDirection, MessageDirection_SEND);
  auto cell = std::dynamic_pointer_cast<ZCTextMessageCell>(list.cellForItemAtIndexPath(NSIndexPath::indexPathForItem(2, 0)));
  ASSERT_TRUE(cell);
  // Has to be looked at before the wait below, during which the acknowledgement arrives and stops
  // the spinner.
  EXPECT_TRUE(cell->messageActivityIndicatorView->isAnimating()) << "sending";
  ASSERT_TRUE(zc_e2e::waitFor([&] { return row->sentStatus == SentStatus_SENT; }));
  EXPECT_FALSE(cell->messageActivityIndicatorView->isAnimating());
  EXPECT_TRUE(cell->messageFailedStatusView->isHidden());

  // Starts from the server's current behaviour so that only the acknowledgement status changes;
  // the other settings stay as the fixture made them.
  chatpeer::Behaviour refuse = server_.CurrentBehaviour();
  refuse.pubAckStatus = 1;
  server_.SetBehaviour(refuse);
  screen->didTouchSendButton("失败了");
  auto failed = screen->conversationDataRepository.back();
  ASSERT_TRUE(zc_e2e::waitFor([&] { return failed->sentStatus == SentStatus_FAILED; })) ;
  // Row 3 is the refused line: two received messages are rows 0 and 1, the sent "在" is row 2.
  auto failedCell = std::dynamic_pointer_cast<ZCMessageCell>(list.cellForItemAtIndexPath(NSIndexPath::indexPathForItem(3, 0)));
  ASSERT_TRUE(failedCell);
  EXPECT_FALSE(failedCell->messageFailedStatusView->isHidden());

  refuse.pubAckStatus = 0;
  // Has to be back to accepting before the tap, or the line sent again would be refused as well.
  server_.SetBehaviour(refuse);
  tavi::tapButton(failedCell->messageFailedStatusView);
  // Four rows, less the failed one, plus its new copy at the end.
  ASSERT_EQ(screen->conversationDataRepository.size(), 4u) << "the failed copy went, the new one came";
  auto resent = screen->conversationDataRepository.back();
  // Sending again makes a new message with its own id. The old model is still held here although
  // its row is gone, which is what lets the two ids be compared.
  EXPECT_NE(resent->messageId, failed->messageId);
  EXPECT_FALSE(client().getMessage(failed->messageId)) << "removed from the store";
  ASSERT_TRUE(zc_e2e::waitFor([&] { return resent->sentStatus == SentStatus_SENT; }));
  EXPECT_EQ(std::dynamic_pointer_cast<ZCTextMessage>(resent->content)->content, "失败了");
  // Three sends: the typed line, the refused one and its repetition. Each reads "none" because
  // pushText stays unset in this test.
  EXPECT_EQ(screen->pushTexts, (std::vector<std::string>{"none", "none", "none"})) << "every send passes the hook";
}

// Lines written while no user's store is open (someone else has just signed in and the chat has not
// named them yet) are not sent: each shows as not sent, and its mark sends that very line again once
// the store is back.
TEST_F(ConversationScreenTest, LinesTheStoreDidNotTakeShowAsNotSentAndEachMarkSendsItsOwnAgain) {
  auto screen = open(1, "u2");
  // Closed only after the screen has opened, so the screen loads normally and just the two sends
  // meet a closed store.
  ZephCloud::CStorage::Instance().Close();
  screen->didTouchSendButton("一");
  // Two failed lines, so a tap has to find its own row; with a single one, resending the first
  // failed line found would look right too.
  screen->didTouchSendButton("二");
  // Both the client's queues and the main thread's tasks are run out, so late outcomes have
  // reached the rows before these are counted and judged.
  client().drainQueues();
  tavi::runPendingTasks();
  ASSERT_EQ(screen->conversationDataRepository.size(), 2u) << "a bubble for each line";
  auto line = [&](size_t row) { return std::dynamic_pointer_cast<ZCTextMessage>(screen->conversationDataRepository[row]->content)->content; };
  for (const auto& row : screen->conversationDataRepository) EXPECT_EQ(row->sentStatus, SentStatus_FAILED);

  // Has to come before the tap: with the store still closed the repeated line would end as not
  // sent again.
  ASSERT_TRUE(ZephCloud::CStorage::Instance()
                  .Open(tavi::joinPath(tavi::homeDirectory(), "Documents") + "/app-key/user-1/", "user-1")
                  .ok());
  auto& list = *screen->conversationMessageCollectionView;
  list.layoutIfNeeded();
  // The lower of the two rows. Its new copy is added at the bottom, so the order of the texts
  // stays "一", "二" and the checks below can go by row.
  auto second = std::dynamic_pointer_cast<ZCMessageCell>(list.cellForItemAtIndexPath(NSIndexPath::indexPathForItem(1, 0)));
  ASSERT_TRUE(second);
  tavi::tapButton(second->messageFailedStatusView);
  ASSERT_EQ(screen->conversationDataRepository.size(), 2u);
  EXPECT_EQ(line(0), "一");
  EXPECT_EQ(screen->conversationDataRepository[0]->sentStatus, SentStatus_FAILED) << "the line not tapped";
  EXPECT_EQ(line(1), "二");
  // Read from the list again, since the resend put a new model in place of the tapped one.
  auto resent = screen->conversationDataRepository[1];
  // A positive id shows that the store took the line this time.
  EXPECT_GT(resent->messageId, 0);
  ASSERT_TRUE(zc_e2e::waitFor([&] { return resent->sentStatus == SentStatus_SENT; }));
}

// Three rows take the three ways to a cell: text is drawn by the kit, rich content by the screen's
// hooks, and the file, which neither of them draws, falls back to the tip.
TEST_F(ConversationScreenTest, TheScreensHooksGiveCellsToContentsTheKitCannotShowAndSeeEveryRow) {
  storeReceived(3, "g1", "u2", text("文字"), kBase);
  storeReceived(3, "g1", "u2", ZCRichContentMessage::messageWithTitle("卡片", "摘要", std::nullopt, std::nullopt), kBase + 1);
  storeReceived(3, "g1", "u2", ZCFileMessage::messageWithFile("/nonexistent/a.pdf"), kBase + 2);
  auto screen = tavi::makeUI<RecordingScreen>(3, "g1");
  // Registered before the screen is shown, because cells are dequeued as soon as the first rows
  // appear. A tip cell serves as the card: it is a ZCMessageBaseCell, so the hook's cast accepts
  // it.
  screen->registerClass("CardCell", [](const std::string&) {
    return std::static_pointer_cast<UICollectionViewCell>(tavi::makeUI<ZCTipMessageCell>(CGRectZero));
  });
  show(screen);
  auto& list = *screen->conversationMessageCollectionView;
  EXPECT_TRUE(std::dynamic_pointer_cast<ZCTextMessageCell>(list.cellForItemAtIndexPath(NSIndexPath::indexPathForItem(0, 0))));
  EXPECT_EQ(list.layoutAttributesForItemAtIndexPath(NSIndexPath::indexPathForItem(1, 0))->frame.size.height, 77)
      << "the screen's size for its content";
  // The row's model keeps the measured size, so the hook is not needed again for it until
  // reloadMessageList forgets the sizes.
  EXPECT_EQ(screen->conversationDataRepository[1]->cellSize.height, 77) << "kept in the row model";
  EXPECT_TRUE(std::dynamic_pointer_cast<ZCTipMessageCell>(list.cellForItemAtIndexPath(NSIndexPath::indexPathForItem(2, 0))))
      << "no cell from anyone: the tip";
  // The exact count holds because all three rows fit on the screen and each is displayed once; a
  // reload after opening would raise it.
  EXPECT_EQ(screen->displayed, 3u) << "every row, the kit's own included";
}

TEST_F(ConversationScreenTest, DefaultTapsPlayVoiceOpenLocationsLinksAndNumbers) {
  // Two seconds of silence: 8000 × 2 samples at 8000 a second, matching the length given to the
  // message below.
  const std::string wav = tavi::makeWav(std::vector<int16_t>(8000 * 2, 0), 8000);
  storeReceived(1, "u2", "u2", ZCVoiceMessage::messageWithAudio(wav, 2), kBase);
  storeReceived(1, "u2", "u2", text("打 13800138000 或看 http://127.0.0.1/x"), kBase + 1);
  storeReceived(1, "u2", "u2",
                ZCLocationMessage::messageWithLocationImage(CGImage::imageWithColor(UIColor(0.5, 0.7, 0.5, 1), CGSizeMake(90, 60)),
                                                            {31.2, 121.5}, std::string("外滩")),
                kBase + 2);
  auto screen = open(1, "u2");
  auto& list = *screen->conversationMessageCollectionView;

  auto voice = std::dynamic_pointer_cast<ZCVoiceMessageCell>(list.cellForItemAtIndexPath(NSIndexPath::indexPathForItem(0, 0)));
  ASSERT_TRUE(voice);
  // Called as a cell would call its delegate. This covers what the screen does with a tap, not how
  // the cell detects one.
  screen->didTapMessageCell(screen->conversationDataRepository[0]);
  EXPECT_TRUE(tavi::AudioPlayer::shared().isPlaying());
  // The player and the cell are checked separately: the sound can run while its row fails to show
  // it, and the reverse.
  EXPECT_TRUE(voice->isPlaying());
  screen->didTapMessageCell(screen->conversationDataRepository[0]);
  EXPECT_FALSE(tavi::AudioPlayer::shared().isPlaying()) << "a second tap stops it";
  EXPECT_FALSE(voice->isPlaying());
  // Read from the store, not from the row, so the mark has to have been saved. The status is a set
  // of flags, hence the mask: other flags may be set beside this one.
  EXPECT_EQ(client().getMessage(screen->conversationDataRepository[0]->messageId)->receivedStatus & ReceivedStatus_LISTENED,
            ReceivedStatus_LISTENED);

  auto textCell = std::dynamic_pointer_cast<ZCTextMessageCell>(list.cellForItemAtIndexPath(NSIndexPath::indexPathForItem(1, 0)));
  ASSERT_TRUE(textCell);
  // Items come in the order of the text: the phone number is items[0], the link items[1].
  const auto& items = textCell->textLabel->detectedItems();
  ASSERT_EQ(items.size(), 2u);
  screen->didTapPhoneNumberInMessageCell(items[0].value, screen->conversationDataRepository[1]);
  EXPECT_EQ(UIApplication::sharedApplication().openedURLs().back(), "tel:13800138000");
  screen->didTapUrlInMessageCell("javascript:alert(1)", screen->conversationDataRepository[1]);
  // The stack still holds only the conversation, so nothing was pushed for the refused scheme.
  EXPECT_EQ(navigation_->viewControllers().size(), 1u) << "only web pages open";
  screen->didTapUrlInMessageCell(items[1].value, screen->conversationDataRepository[1]);
  EXPECT_TRUE(std::dynamic_pointer_cast<ZCPublicServiceWebViewController>(navigation_->topViewController()));
  // Back to the conversation, so that the top screen looked up next can only be the one the
  // location tap pushed.
  navigation_->popToRootViewControllerAnimated(false);

  screen->didTapMessageCell(screen->conversationDataRepository[2]);
  auto location = std::dynamic_pointer_cast<ZCLocationViewController>(navigation_->topViewController());
  ASSERT_TRUE(location);
  EXPECT_EQ(location->locationName, "外滩");
  ASSERT_TRUE(location->picture) << "the location's own picture";
  navigation_->popToRootViewControllerAnimated(false);

  // A real tap on the portrait this time, so the way from the cell through its delegate to the
  // hook is covered as well.
  EXPECT_TRUE(tavi::tapView(textCell->portraitImageView));
  tavi::advanceClock(0.5);
  EXPECT_EQ(screen->portraits, std::vector<std::string>{"u2"});
}

TEST_F(ConversationScreenTest, ThePluginsPickPicturesAndACameraPictureIsSavedWhenAsked) {
  const std::string folder = tavi::joinPath(tavi::homeDirectory(), "pictures");
  ASSERT_TRUE(tavi::makeDirectories(folder));
  ASSERT_TRUE(CGImage::imageWithColor(UIColor(0.9, 0.4, 0.1, 1), CGSizeMake(200, 150)).writePNG(folder + "/a.png"));
  // The picker, camera and album settings are static and outlive the screen. They are set before a
  // picker opens and put back at the end, so later tests don't inherit them.
  PickerSettings::setFolder(folder);
  CameraSettings::set(AVAuthorizationStatus::Authorized, true);
  tavi::PhotoAlbum::setFolder(tavi::joinPath(tavi::homeDirectory(), "album"));

  auto screen = tavi::makeUI<RecordingScreen>(1, "u2");
  // Only possible before show, which is why this test does not use open.
  screen->enableSaveNewPhotoToLocalSystem = true;
  show(screen);
  // The album goes first and the camera second, through the same steps. The switch is on for both,
  // so the single saved picture at the end shows that an album picture is not saved again.
  for (long tag : {ZCChatSessionInputBarControl::kAlbumTag, ZCChatSessionInputBarControl::kCameraTag}) {
    SCOPED_TRACE(tag);
    tavi::tapButton(screen->pluginBoardView()->buttonWithTag(tag));
    // The picker is presented with an animation; the clock is moved past it before the picker is
    // looked up and used.
    tavi::advanceClock(UIViewController::kTransitionDuration);
    auto picker = std::dynamic_pointer_cast<UIImagePickerController>(navigation_->presentedViewController());
    ASSERT_TRUE(picker);
    // Counted before the pick, so the wait can tell this round's row from the one the previous
    // round left.
    const size_t before = screen->conversationDataRepository.size();
    ASSERT_TRUE(picker->pickImageAtIndex(0));
    // The picture is made ready off the main thread: its row comes after.
    ASSERT_TRUE(zc_e2e::waitFor([&] { return screen->conversationDataRepository.size() > before; }));
    auto row = screen->conversationDataRepository.back();
    EXPECT_EQ(row->objectName, "ZC:ImgMsg");
    ASSERT_TRUE(zc_e2e::waitFor([&] { return row->sentStatus == SentStatus_SENT; })) << "uploaded and sent";
    // Lets the picker finish leaving, so that the next round presents its own.
    tavi::advanceClock(UIViewController::kTransitionDuration);
  }
  // Runs what the sends and the save left on the main loop before the album is counted.
  tavi::RunLoop::main().runPending();
  EXPECT_EQ(tavi::PhotoAlbum::savedImages().size(), 1u) << "only the camera's picture";
  tavi::tapButton(screen->pluginBoardView()->buttonWithTag(ZCChatSessionInputBarControl::kLocationTag));
  EXPECT_FALSE(navigation_->presentedViewController()) << "the location item does nothing by itself";
  PickerSettings::resetForTesting();
  CameraSettings::resetForTesting();
  tavi::PhotoAlbum::setFolder(std::nullopt);
}

// A phone's photo is decoded and scaled off the main thread: the picker goes at once, the picture's
// row comes once it is ready, and two photos picked one after another keep their order.
TEST_F(ConversationScreenTest, APickedPhotoIsMadeReadyOffTheMainThreadAndPhotosKeepTheirOrder) {
  const std::string folder = tavi::joinPath(tavi::homeDirectory(), "photos");
  ASSERT_TRUE(tavi::makeDirectories(folder));
  ASSERT_TRUE(CGImage::imageWithColor(UIColor(0.9, 0.4, 0.1, 1), CGSizeMake(200, 150)).writePNG(folder + "/a.png"));
  ASSERT_TRUE(CGImage::imageWithColor(UIColor(0.1, 0.4, 0.9, 1), CGSizeMake(150, 200)).writePNG(folder + "/b.png"));
  PickerSettings::setFolder(folder);
  auto screen = tavi::makeUI<RecordingScreen>(1, "u2");
  show(screen);
  // Built anew at each call, because rows are added while the test waits.
  const auto pictureRows = [&] {
    std::vector<std::shared_ptr<ZCMessageModel>> rows;
    for (const auto& row : screen->conversationDataRepository) {
      if (row->objectName == "ZC:ImgMsg") rows.push_back(row);
    }
    return rows;
  };
  // Holds back the queue that prepares pictures until release, so the time between picking and
  // showing can be examined without depending on how fast the machine is.
  picture_queue_testing::HeldPictureQueue busy;
  // Both photos are picked while the queue is held, so they wait together and their order after
  // the release is the screen's doing.
  for (size_t index : {0u, 1u}) {
    tavi::tapButton(screen->pluginBoardView()->buttonWithTag(ZCChatSessionInputBarControl::kAlbumTag));
    tavi::advanceClock(UIViewController::kTransitionDuration);
    auto picker = std::dynamic_pointer_cast<UIImagePickerController>(navigation_->presentedViewController());
    ASSERT_TRUE(picker);
    ASSERT_TRUE(picker->pickImageAtIndex(index));
    tavi::advanceClock(UIViewController::kTransitionDuration);
    EXPECT_FALSE(navigation_->presentedViewController()) << "the picker is gone";
  }
  EXPECT_TRUE(pictureRows().empty()) << "the photos are still being made ready";
  busy.release();
  ASSERT_TRUE(zc_e2e::waitFor([&] {
    const auto rows = pictureRows();
    // The size is tested first; it keeps the two index accesses from reading past a shorter list.
    return rows.size() == 2 && rows[0]->sentStatus == SentStatus_SENT && rows[1]->sentStatus == SentStatus_SENT;
  }));
  const auto rows = pictureRows();
  const auto first = std::dynamic_pointer_cast<ZCImageMessage>(rows[0]->content);
  const auto second = std::dynamic_pointer_cast<ZCImageMessage>(rows[1]->content);
  ASSERT_TRUE(first && second);
  // The shape identifies the photo even after scaling: a.png is 200 × 150 and stays wider than
  // high, b.png is 150 × 200 and stays higher than wide.
  EXPECT_GT(first->thumbnailImage().pixelWidth(), first->thumbnailImage().pixelHeight()) << "the wide one first";
  EXPECT_LT(second->thumbnailImage().pixelWidth(), second->thumbnailImage().pixelHeight());
  PickerSettings::resetForTesting();
}

TEST_F(ConversationScreenTest, TheIndicatorsLeadToTheUnreadAndTheNewestMessages) {
  // Of 30 messages the first page shows 10 to 29. With 25 announced as unread, the oldest unread
  // is number 5, so the button has to load the older page before it can scroll there.
  for (int i = 0; i < 30; ++i) storeReceived(1, "u2", "u2", text(std::to_string(i)), kBase + i * 1000);
  auto screen = tavi::makeUI<RecordingScreen>(1, "u2");
  // Announced by the opener and not counted from the store. It has to exceed kUnreadIconThreshold,
  // 10, for the button to show.
  screen->unReadMessage = 25;
  screen->enableUnreadMessageIcon = true;
  screen->enableNewComingMessageIcon = true;
  show(screen);
  tavi::advanceClock(0.1);
  ASSERT_FALSE(screen->unreadMessageButton->isHidden());
  EXPECT_EQ(screen->unreadMessageButton->currentTitle(), "25条新消息");
  ASSERT_TRUE(tavi::tapView(screen->unreadMessageButton)) << "a finger reaches it: not under the bar";
  EXPECT_TRUE(screen->unreadMessageButton->isHidden());
  EXPECT_EQ(screen->conversationDataRepository.size(), 30u) << "the older page came to reach the first unread";
  auto& list = *screen->conversationMessageCollectionView;
  // Row 5, because 30 messages less 25 unread leaves five read ones above it.
  EXPECT_EQ(firstVisibleId(*screen), screen->conversationDataRepository[5]->messageId);
  list.layoutIfNeeded();
  auto firstUnread = list.cellForItemAtIndexPath(NSIndexPath::indexPathForItem(5, 0));
  ASSERT_TRUE(firstUnread);
  // The cell's frame is converted to the screen's view, where the top layout guide gives the lower
  // edge of the bar; in the list's own coordinates the scroll offset would be mixed in.
  EXPECT_NEAR(CGRectGetMinY(firstUnread->convertRectToView(firstUnread->bounds(), screen->view().get())),
              tavi::topLayoutGuide(screen)->length(), 0.5)
      << "the first unread message stands just below the bar, not behind it";

  EXPECT_TRUE(screen->newComingMessageButton->isHidden());
  // One minute after kBase is later than the last stored message, at 29 seconds, so it belongs at
  // the bottom. The list still stands at the unread messages, which is the condition for the
  // button.
  commands_.PushMessage(ZephCloud::engine_testing::Message("u2", 1, R"({"content":"新"})", kBase + kMinute, 0, "m-9"));
  ASSERT_TRUE(zc_e2e::waitFor([&] { return screen->conversationDataRepository.size() == 31; }));
  EXPECT_FALSE(screen->newComingMessageButton->isHidden()) << "scrolled up: the button says so";
  ASSERT_TRUE(tavi::tapView(screen->newComingMessageButton)) << "a finger reaches it, above the input bar";
  EXPECT_NEAR(list.contentOffset().y, list.contentSize().height - list.bounds().size.height, 0.5);
  EXPECT_TRUE(screen->newComingMessageButton->isHidden());
}

// The input's unsent text is stored as the conversation's draft however the screen leaves the
// window, or the application ends under it, and the conversation opened again shows it in its input;
// left empty, the draft goes.
TEST_F(ConversationScreenTest, TheUnsentTextIsTheDraftHoweverTheScreenIsLeft) {
  // One way of leaving the screen. The name labels failures and also becomes part of the
  // conversation's id, so each way has a draft of its own.
  struct Way {
    const char* name;
    std::function<void(UINavigationController&, UITabBarController&)> leave;
  };
  const Way ways[] = {
      {"back", [](UINavigationController& stack, UITabBarController&) { stack.popViewControllerAnimated(false); }},
      {"a screen pushed over it",
       [](UINavigationController& stack, UITabBarController&) {
         stack.pushViewController(tavi::makeUI<UIViewController>(), false);
       }},
      {"another tab", [](UINavigationController&, UITabBarController& tabs) { tabs.setSelectedIndex(1); }},
      {"the window's root replaced", [this](UINavigationController&, UITabBarController&) {
         window_->setRootViewController(tavi::makeUI<UIViewController>());
       }},
      {"the application sent to the background",
       [](UINavigationController&, UITabBarController&) {
         // Only the notification is posted; the screen stays in the window. The draft checked
         // afterwards can therefore come only from the screen's answer to it.
         tavi::NotificationCenter::defaultCenter().post("UIApplicationDidEnterBackgroundNotification", nullptr);
       }},
      {"the application ended", [](UINavigationController&, UITabBarController&) {
         tavi::NotificationCenter::defaultCenter().post("UIApplicationWillTerminateNotification", nullptr);
       }}};
  // The chat tab with the conversation pushed on its list, as the application shows it.
  auto openInTabs = [this](const std::string& target) {
    auto stack = tavi::makeUI<UINavigationController>(tavi::makeUI<UIViewController>());
    auto tabs = tavi::makeUI<UITabBarController>();
    tabs->setViewControllers({stack, tavi::makeUI<UIViewController>()});
    // Replacing the root makes the screen of the previous call leave the window and store its
    // draft. That has to happen before the new screen is made and loads the draft, so this line
    // stands above its creation.
    window_->setRootViewController(tabs);
    auto screen = tavi::makeUI<RecordingScreen>(1, target);
    stack->pushViewController(screen, false);
    tavi::runPendingTasks();
    return std::make_tuple(screen, stack, tabs);
  };
  for (const Way& way : ways) {
    SCOPED_TRACE(way.name);
    const std::string target = std::string("u-") + way.name;
    // The filled round comes first, so the empty one has a stored draft to clear.
    for (const std::string typed : {"明天见", ""}) {
      auto [screen, stack, tabs] = openInTabs(target);
      auto input = screen->chatSessionInputBarControl->inputTextView;
      // The second round empties what the first one left.
      input->setText("");
      // Typing nothing is not an input the helper is asked to accept; in the empty round the
      // cleared bar is left as it is.
      if (!typed.empty()) {
        ASSERT_TRUE(tavi::typeText(input, typed));
      }
      way.leave(*stack, *tabs);
      // No draft and an empty draft both read as "", so the empty round accepts either form of a
      // cleared draft.
      EXPECT_EQ(client().getTextMessageDraft(1, target).value_or(""), typed);
      auto again = std::get<0>(openInTabs(target));
      EXPECT_EQ(again->chatSessionInputBarControl->inputTextView->text(), typed) << "the draft back in the input";
    }
  }
}

// The draft goes as its text is sent, before the screen is left; and a conversation only looked
// into, with nothing typed, stays out of the list: no draft row is made for it.
TEST_F(ConversationScreenTest, ASentTextIsNoLongerTheDraftAndLookingInStoresNothing) {
  auto screen = open(1, "u7");
  // Covering the screen is a way of leaving it, so the draft is handled here with an empty bar.
  navigation_->pushViewController(tavi::makeUI<UIViewController>(), false);
  EXPECT_FALSE(client().getConversation(1, "u7")) << "no row for a conversation with nothing in it";

  // Stored before the screen opens, because the draft is put into the bar only as the view loads.
  ASSERT_TRUE(client().saveTextMessageDraft(1, "u8", "明天见"));
  screen = open(1, "u8");
  auto input = screen->chatSessionInputBarControl->inputTextView;
  EXPECT_EQ(input->text(), "明天见");
  EXPECT_FALSE(tavi::typeText(input, "\n")) << "return sends";
  EXPECT_EQ(input->text(), "");
  // The screen is still in the window, so the sending cleared the draft and not the leaving.
  EXPECT_FALSE(client().getTextMessageDraft(1, "u8")) << "sent, not a draft any more";
  ASSERT_EQ(screen->conversationDataRepository.size(), 1u);
  EXPECT_EQ(std::dynamic_pointer_cast<ZCTextMessage>(screen->conversationDataRepository.back()->content)->content, "明天见");
}

// A long message typed into the input grows the bar a line at a time above the keyboard it brought
// up, and the list ends on the bar's top with its newest row just above it; sent, the bar is one line
// again and the sent row stands above it. A long draft opens the bar grown.
TEST_F(ConversationScreenTest, TheInputGrowsWithALongTextAndTheNewestRowStaysAboveIt) {
  for (int i = 0; i < 12; ++i) storeReceived(1, "u9", "u9", text("第" + std::to_string(i) + "条"), kBase + i * kMinute);
  auto screen = open(1, "u9");
  const CGFloat height = screen->view()->bounds().size.height;
  // The newest row's lower edge on the screen's view, and the bar's top.
  auto expectNewestRowOnTheBar = [&](const std::string& when) {
    // The assertion in this helper ends only the helper, not the test; callers that go on in a
    // loop look at HasFailure themselves.
    auto& bar = *screen->chatSessionInputBarControl;
    auto& list = *screen->conversationMessageCollectionView;
    screen->view()->layoutIfNeeded();
    const CGFloat barTop = bar.frame().origin.y;
    // The keyboard counts only while the input has the focus, so the same check serves the screen
    // just opened, during typing and after sending.
    const CGFloat keyboard = bar.inputTextView->isFirstResponder() ? UIKeyboard::frame().size.height : 0;
    EXPECT_EQ(barTop, height - keyboard - bar.barHeight()) << when;
    EXPECT_EQ(CGRectGetMaxY(list.frame()), barTop) << when;
    auto last = list.cellForItemAtIndexPath(
        NSIndexPath::indexPathForItem(static_cast<long>(screen->conversationDataRepository.size()) - 1, 0));
    ASSERT_TRUE(last) << when;
    // Converted from the cell to the screen's view, where the bar's top is measured too, so the
    // two can be compared however far the list is scrolled.
    const CGRect row = last->convertRectToView(last->bounds(), screen->view().get());
    EXPECT_NEAR(CGRectGetMaxY(row), barTop, 1) << when << ": the newest row just above the bar";
  };
  expectNewestRowOnTheBar("opened");

  const std::string message = "今天恒生电子放量了，你还拿着吗？我看午后券商板块领涨，两市成交明显放大，创业板指数也走得更强，明天开盘要不要再加一点？";
  auto& bar = *screen->chatSessionInputBarControl;
  auto input = bar.inputTextView;
  CGFloat tallest = 0;
  // One whole character at a time, since a Chinese character takes several bytes in UTF-8.
  // Checking after each one covers the very keystroke at which the bar becomes a line higher.
  for (const std::string& c : tavi::composedCharacters(message)) {
    ASSERT_TRUE(tavi::typeText(input, c));
    tallest = std::max(tallest, bar.barHeight());
    expectNewestRowOnTheBar("typed " + c);
    // Stops at the first character that goes wrong, instead of repeating the same failure for the
    // rest of the message.
    if (HasFailure()) return;
  }
  // More than 60 points above the height of a single line.
  EXPECT_GT(tallest, ZCChatSessionInputBarControl::kBarHeight + 3 * 20) << "grown by three lines";
  renderToPng("conversation_input_grown");

  EXPECT_FALSE(tavi::typeText(input, "\n")) << "return sends";
  EXPECT_EQ(bar.barHeight(), ZCChatSessionInputBarControl::kBarHeight);
  expectNewestRowOnTheBar("sent");
  EXPECT_EQ(std::dynamic_pointer_cast<ZCTextMessage>(screen->conversationDataRepository.back()->content)->content, message);

  // Has to come before the draft is saved: the bar is empty after the send, and a screen leaving
  // with an empty bar clears the draft, so the other order would lose the text saved below.
  window_->setRootViewController(tavi::makeUI<UIViewController>());  // the screen leaves, storing no draft
  ASSERT_TRUE(client().saveTextMessageDraft(1, "u9", message));
  screen = open(1, "u9");
  // The height reached by typing and the height from loading the same text at once have to agree.
  EXPECT_EQ(screen->chatSessionInputBarControl->barHeight(), tallest) << "the draft opens the bar grown";
  expectNewestRowOnTheBar("draft");
}

// The keyboard and the emoji board take turns under the bar, on either phone: a tap on the input
// brings the keyboard with the bar right above it, the emoji button puts its board in the keyboard's
// place, and a tap on the input again brings the keyboard back in the board's place, never both.
TEST_F(ConversationScreenTest, TheKeyboardAndTheEmojiBoardTakeTurnsUnderTheBar) {
  for (const CGSize size : {CGSizeMake(320, 568), CGSizeMake(375, 667)}) {
    SCOPED_TRACE(size.width);
    // In force for one round and set before the screen is opened, so the screen is laid out at
    // this size from the start.
    const tavi::ScopedScreenSize phone(size, window_.get());
    auto screen = open(1, "u7");
    auto& bar = *screen->chatSessionInputBarControl;
    const CGFloat height = screen->view()->bounds().size.height;
    auto barTop = [&] {
      // Without the time step and the layout pass the frame could still be the one from before the
      // move.
      tavi::advanceClock(0.3);  // the bar's move, animated
      screen->view()->layoutIfNeeded();
      return bar.frame().origin.y;
    };
    ASSERT_TRUE(tavi::tapView(bar.inputTextView));
    ASSERT_TRUE(UIKeyboard::isVisible());
    EXPECT_EQ(barTop(), height - UIKeyboard::frame().size.height - bar.barHeight()) << "over the keyboard";
    // A separate name for each size, so the second round does not overwrite the first picture.
    renderToPng(size.width == 320 ? "conversation_keyboard_320" : "conversation_keyboard");

    ASSERT_TRUE(tavi::tapView(bar.emojiButton));
    EXPECT_FALSE(UIKeyboard::isVisible()) << "the board in the keyboard's place";
    // Measured with the board's own height: the keyboard's share has to be gone, or the bar would
    // stand on both.
    EXPECT_EQ(barTop(), height - ZCChatSessionInputBarControl::kBoardHeight - bar.barHeight()) << "over the board";

    ASSERT_TRUE(tavi::tapView(bar.inputTextView));
    ASSERT_TRUE(UIKeyboard::isVisible());
    EXPECT_EQ(bar.currentBottomBarStatus(), ZCBottomBarStatus::Keyboard);
    EXPECT_TRUE(bar.emojiBoardView->isHidden());
    EXPECT_EQ(barTop(), height - UIKeyboard::frame().size.height - bar.barHeight()) << "over the keyboard alone";
    (void)window_->endEditing(true);
  }
}

// The keyboard and the emoji board lift the bar; a finger dragging the messages puts either down and
// the bar back at the bottom. Nothing else did, so a keyboard once up stayed up over half the list.
TEST_F(ConversationScreenTest, DraggingTheMessagesPutsTheKeyboardOrTheBoardDown) {
  for (int i = 0; i < 30; ++i) storeReceived(1, "u7", "u7", text("第" + std::to_string(i) + "条"), kBase + i * kMinute);
  auto screen = open(1, "u7");
  auto& bar = *screen->chatSessionInputBarControl;
  // Taken before anything lifts the bar; both rounds have to come back to exactly this position.
  const CGFloat restingTop = screen->view()->bounds().size.height - bar.barHeight();
  auto barTop = [&] {
    tavi::advanceClock(0.3);  // the bar's move, animated
    screen->view()->layoutIfNeeded();
    return bar.frame().origin.y;
  };
  const CGPoint middle = CGPointMake(180, 200);
  // The first round raises the keyboard through the input, the second the emoji board through its
  // button. The casts give the two control types one element type for the list.
  for (const std::shared_ptr<UIView>& lift : {std::shared_ptr<UIView>(bar.inputTextView), std::shared_ptr<UIView>(bar.emojiButton)}) {
    ASSERT_TRUE(tavi::tapView(lift));
    // Makes sure that the bar really went up; otherwise the checks after the drag would pass
    // without anything having been put down.
    ASSERT_LT(barTop(), restingTop - 100) << "lifted";
    // Starts on the messages, above the lifted bar, and moves 80 points down, so the list and not
    // the bar receives the drag.
    tavi::drag(window_, middle, CGPointMake(middle.x, middle.y + 80));
    EXPECT_FALSE(UIKeyboard::isVisible());
    EXPECT_TRUE(bar.emojiBoardView->isHidden());
    EXPECT_EQ(barTop(), restingTop);
    // The focus has to go with the keyboard, so that a later tap on the input raises it again.
    EXPECT_FALSE(bar.inputTextView->isFirstResponder());
  }
}

TEST_F(ConversationScreenTest, EveryBuiltInRowAsAPersonSeesIt) {
  // These settings and the sender's name are in place before the screen opens, so the rows are
  // measured and drawn with them the first time.
  ZCIM::shareZCIM().setGlobalMessagePortraitSize(CGSizeMake(40, 40));
  ZCIM::shareZCIM().setGlobalMessageAvatarStyle(ZCUserAvatarStyle::Cycle);
  ZCIM::shareZCIM().refreshGroupUserInfoCache(std::make_shared<ZCUserInfo>("u2", "老王", ""), "u2", "g1");
  // Seven seconds of silence, 8000 × 7 samples. Both voice rows use it, and each gets its length
  // from the number passed beside it, 7 and 3.
  const std::string wav = tavi::makeWav(std::vector<int16_t>(8000 * 7, 0), 8000);
  storeReceived(3, "g1", "u2", text("大家看看这只股票 http://127.0.0.1/s/600570 怎么样？电话13800138000"), kBase);
  storeSent(3, "g1", text("好的，我晚上看"), kBase + 30000);
  storeReceived(3, "g1", "u2", ZCImageMessage::messageWithImage(CGImage::gradientImage(
                                   UIColor(0.2, 0.5, 0.9, 1), UIColor(0.9, 0.6, 0.2, 1), CGSizeMake(160, 120), true)),
                kBase + 5 * kMinute);
  storeSent(3, "g1", ZCVoiceMessage::messageWithAudio(wav, 7), kBase + 6 * kMinute);
  storeReceived(3, "g1", "u2", ZCVoiceMessage::messageWithAudio(wav, 3), kBase + 6 * kMinute + 1);
  storeReceived(3, "g1", "u2",
                ZCLocationMessage::messageWithLocationImage(CGImage::imageWithColor(UIColor(0.8, 0.85, 0.78, 1), CGSizeMake(180, 135)),
                                                            {31.2, 121.5}, std::string("上海市黄浦区中山东一路")),
                kBase + 7 * kMinute);
  // Gets no time: the last one shown is at five minutes, with the picture, and eight minutes is
  // exactly kTimeGap later, not more.
  storeReceived(3, "g1", "u2", ZCFileMessage::messageWithFile("/nonexistent/a.pdf"), kBase + 8 * kMinute);
  auto screen = open(3, "g1");
  // The rows are drawn in two pictures, from the top and from the end.
  screen->scrollToTop(false);
  renderToPng("kit_conversation_rows");
  screen->scrollToBottom(false);
  renderToPng("kit_conversation_rows_end");
  EXPECT_EQ(screen->conversationDataRepository.size(), 7u);
  // The list has just been scrolled to the end, so the last row has a cell. From this line on the
  // variable hides the helper text used above to build messages.
  auto text = std::dynamic_pointer_cast<ZCTextMessageCell>(
      screen->conversationMessageCollectionView->cellForItemAtIndexPath(NSIndexPath::indexPathForItem(6, 0)));
  EXPECT_FALSE(text) << "the file row is the tip, not a text";
}

}  // namespace zc_conversation_view_controller_test
