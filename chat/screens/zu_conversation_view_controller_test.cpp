// The conversation screen against the local servers: the push texts of group messages, the sizes of
// the app's own rows, the plugin items and the settings button, the partner's record and the group's
// members mirrored into the store, the friend card, and a prepared message list.
#include "chat/screens/zu_conversation_view_controller.h"

#include <gtest/gtest.h>

#include <atomic>

#include <nlohmann/json.hpp>

#include "app/app_test_support.h"
#include "chat/app/chat_app_test_support.h"
#include "chat/app/zu_app_messages.h"
#include "chat/client/util/zc_utilities.h"
#include "chat/kit/zcim.h"
#include "chat/messages/zc_media_contents.h"
#include "chat/screens/zu_conversation_list_view_controller.h"
#include "chat/screens/zu_conversation_main_view_controller.h"
#include "platform/foundation/notification_center.h"
#include "platform/foundation/test_output_testing.h"
#include "platform/graphics/graphics_backend.h"
#include "platform/graphics/image.h"
#include "platform/graphics/recording_context.h"
#include "platform/graphics/view_renderer.h"
#include "platform/services/image_picker_testing.h"
#include "platform/ui/alert.h"
#include "platform/ui/bar_item.h"
#include "platform/ui/button.h"
#include "platform/ui/image.h"
#include "platform/ui/image_view.h"
#include "platform/ui/image_view_web_cache.h"
#include "platform/ui/navigation_controller.h"
#include "platform/ui/progress_overlay.h"
#include "platform/ui/ui_testing.h"
#include "platform/ui/window.h"

namespace {

using chat_screens_testing::ChatScreensTest;
using Json = nlohmann::ordered_json;

// Runs the conversation screen inside a real window and navigation stack and checks it against
// what the local servers recorded. A test opens a chat, acts on it by taps or direct calls, pumps
// the main run loop until the answer has landed, then reads the request bodies, the hub's
// messages, the uploads, the local store or the drawn window. The test body holds the main thread,
// so nothing posted there runs unless the test pumps the loop. The window belongs to both the
// fixture and the application delegate, and sign-in happens before the test body starts.
class ConversationScreenTest : public ChatScreensTest {
 protected:
  static void SetUpTestSuite() { CGGraphicsInstallBackend(); }  // pictures decode, as in the application
  void SetUp() override {
    ChatScreensTest::SetUp();
    delegate_ = std::make_shared<tavi::testing_support::TestAppDelegate>();
    window_ = delegate_->window_ = tavi::makeUI<UIWindow>();
    UIApplication::sharedApplication().setDelegate(delegate_);
    window_->makeKeyAndVisible();
    signInThroughTheManager();
  }
  void TearDown() override {
    // The window lets go of its navigation stack before the base fixture tears down its part. The
    // test body's own pointers have ended by now, so the window no longer keeps the screens alive.
    window_->setRootViewController(nullptr);
    ChatScreensTest::TearDown();
  }
  // Returns once the screen is laid out and the main work queued so far has run. Server answers
  // may still be on their way, so a test that depends on one has to wait with until().
  std::shared_ptr<ZUConversationViewController> open(unsigned type, const std::string& target) {
    auto chat = tavi::makeUI<ZUConversationViewController>();
    chat->conversationType = type;
    chat->targetId = target;
    // Assigned to the field directly, not through setConversation, so the unread count and the
    // indicators are left untouched. It happens before the screen becomes the root, because its
    // view loads from these values.
    chat->conversation = ZephYunManager::shareZYManager().createConverstionModelType(type, target);
    window_->setRootViewController(tavi::makeUI<UINavigationController>(chat));
    window_->layoutIfNeeded();
    tavi::RunLoop::main().runPending();
    return chat;
  }
  // Runs the pending main-thread work before each look at the condition; a plain wait would block
  // the very thread the answers are delivered on. The result has to be checked by the caller,
  // since a wait that runs out only returns false.
  static bool until(const std::function<bool()>& done) {
    return zc_e2e::waitFor([&] {
      tavi::RunLoop::main().runPending();
      return done();
    });
  }
  static std::shared_ptr<ZCTextMessage> text(const std::string& value) {
    auto content = std::make_shared<ZCTextMessage>();
    content->content = value;
    return content;
  }

  std::shared_ptr<UIWindow> window_;
  std::shared_ptr<tavi::testing_support::TestAppDelegate> delegate_;
};

TEST_F(ConversationScreenTest, GroupMessagesCarryMyGroupNicknameOrMyProfileNameAsPushText) {
  // The group has to be in the store first: the loop below reads it back and dereferences it
  // without a null check.
  ZUCoreDataIMManager::manager().insertGroup(ZUGroupModel::initWithGroupInfo({{"id", "g1"}, {"name", "长线群"}}));
  auto group = open(3, "g1");
  auto friendChat = open(1, "10087");
  struct Case {
    std::shared_ptr<ZUConversationViewController> chat;
    std::string groupNote;
    std::shared_ptr<ZCMessageContent> content;
    std::optional<std::string> push;
  };
  // A text's push text is the name, a colon and the words; a picture or a voice message has a
  // fixed sentence after the name. The stock row has none although a group nickname is set, and
  // the private chat has none even for a text.
  const Case cases[] = {
      {group, "", text("早盘"), "塔维演示:早盘"},
      {group, "", std::make_shared<ZCImageMessage>(), "塔维演示在群聊中发送了一张图片"},
      {group, "", std::make_shared<ZCVoiceMessage>(), "塔维演示在群聊中发送了一段语音"},
      {group, "小塔", text("早盘"), "小塔:早盘"},
      {group, "小塔", std::make_shared<ZUStockMessage>(), std::nullopt},
      {friendChat, "", text("早盘"), std::nullopt},
  };
  for (const auto& c : cases) {
    auto stored = ZUCoreDataIMManager::manager().findGroupByID("g1");
    // Written for each case, blank ones included, so that a nickname set by an earlier case does
    // not carry over. The changed group goes back through insertGroup so that the screen finds it
    // in the store.
    stored->note = c.groupNote;
    ZUCoreDataIMManager::manager().insertGroup(stored);
    EXPECT_EQ(c.chat->pushTextFor(*c.content), c.push) << c.groupNote;
  }
  // Sent through the screen, the push text travels with the message.
  group->sendMessage(text("收盘"), std::nullopt);
  ASSERT_TRUE(hub_.WaitForMessages(1));
  // The last case left the group nickname blank, so the profile nickname stands in front. The
  // caller passed no push text, which means sendMessage filled it in.
  EXPECT_EQ(hub_.Messages().back().pushText, "塔维演示:收盘");
}

// Needs neither window nor servers, as both functions are static. The content height takes only
// the content, so the time label, the direction and the conversation type can change a row's
// height only through the head room. Direction 2 is received and 1 is sent; type 1 is private and
// 3 a group.
TEST(AppRowSizeTest, ContentHeightPlusHeadRoomByTimeDirectionAndConversation) {
  struct Case {
    std::shared_ptr<ZCMessageContent> content;
    bool time;
    uint64_t direction;
    uint64_t type;
    std::optional<CGFloat> height;
  };
  const Case cases[] = {
      {std::make_shared<ZUStockMessage>(), false, 2, 1, 63},
      {std::make_shared<ZUInquireMessage>(), true, 2, 3, 113},
      {std::make_shared<ZUTradeDynamicMessage>(), false, 1, 1, 70},
      {std::make_shared<ZURecommendFriendMessage>(), true, 2, 1, 127},
      {std::make_shared<ZUInfomationMessage>(), false, 2, 3, 106},
      {std::make_shared<ZUAcceptMessage>(), true, 1, 3, 98},
      {std::make_shared<ZCTextMessage>(), false, 1, 1, std::nullopt},
  };
  for (const auto& c : cases) {
    ZCMessageModel model;
    model.content = c.content;
    model.isDisplayMessageTime = c.time;
    model.messageDirection = c.direction;
    model.conversationType = c.type;
    auto height = ZUConversationViewController::appContentHeight(*c.content);
    // A kit content such as a text has no height from the app, so there is no sum to check and the
    // optional must not be dereferenced.
    if (!c.height) {
      EXPECT_FALSE(height);
      continue;
    }
    ASSERT_TRUE(height);
    EXPECT_EQ(*height + ZUConversationViewController::appContentHeadRoom(model), *c.height);
  }
}

TEST_F(ConversationScreenTest, TheBoardAndBarsAndThePartnersRecord) {
  // Forgets the requests made during sign-in, so the body read further down comes from this
  // screen.
  api_.clearRequests();
  auto chat = open(1, "10087");
  auto board = chat->pluginBoardView();
  ASSERT_TRUE(board);
  std::vector<std::string> titles;
  for (const auto& item : board->items()) titles.push_back(item.title);
  EXPECT_EQ(titles, (std::vector<std::string>{"照片", "拍照", "名片"}));
  for (const auto& item : board->items()) {
    ASSERT_NE(item.image, nullptr) << item.title;
    EXPECT_FALSE(item.image->isPlaceholder()) << item.title << "'s picture is in the resources";
    EXPECT_EQ(item.image->size(), CGSizeMake(60, 60)) << item.title << " fills the board's 60-point tile";
  }
  const auto& right = chat->navigationItem().rightBarButtonItems();
  ASSERT_EQ(right.size(), 2u);
  // The right items run from the bar's edge inwards. The first is a spacer whose negative width
  // pulls the button towards the edge, and the position check further down bounds how far.
  EXPECT_EQ(right[0]->width(), -26);
  ASSERT_TRUE(right[1]->customView());
  ASSERT_EQ(right[1]->customView()->subviews().size(), 1u);
  auto button = std::dynamic_pointer_cast<UIButton>(right[1]->customView()->subviews().front());
  ASSERT_TRUE(button);
  EXPECT_EQ(button->titleForState(UIControlStateNormal), "资料");
  EXPECT_EQ(button->frame().size, CGSizeMake(44, 44));
  ASSERT_NE(button->imageForState(UIControlStateNormal), nullptr);
  EXPECT_FALSE(button->imageForState(UIControlStateNormal)->isPlaceholder()) << "the picture beside 资料 is in the resources";
  EXPECT_FALSE(chat->displayUserNameInCell);
  window_->layoutIfNeeded();
  // Converting to a null view gives window coordinates, and the layout just before makes the
  // frames final. On a window 375 points wide, the button's right edge has to lie above 355 and at
  // most at 367.
  const CGRect onWindow = button->convertRectToView(button->bounds(), nullptr);
  EXPECT_LE(CGRectGetMaxX(onWindow), window_->bounds().size.width - 8) << "资料 lies inside the bar, past the space before it";
  EXPECT_GT(CGRectGetMaxX(onWindow), window_->bounds().size.width - 20);

  // The partner's record comes from the operator into the store, the cache and the title.
  ASSERT_TRUE(until([&] { return chat->title() == "股友"; }));
  // The default is an integer, so the id has to be a JSON number here: reading a string this way
  // throws. The friend request further down sends the same key as a string.
  EXPECT_EQ(api_.lastBody("user", "func_friend_query").value("to_user_id", 0), 10087);
  // Looked up without another wait, so the record has to be in the store by the time the title
  // changes.
  ASSERT_TRUE(ZUCoreDataIMManager::manager().findUserByID("10087"));
  ASSERT_TRUE(UIViewRenderer::writePNG(*window_, tavi::testOutputPath("conversation_private.png"), 2));
}

// The plugin board's item `tag` tapped through the window, the board opened by the input bar's "+".
void tapPluginItem(ZUConversationViewController& chat, long tag) {
  auto bar = chat.chatSessionInputBarControl;
  // The + button toggles the board, so tapping it while the board is already open would close it.
  // The clock then moves past the animation, so that the item is tapped where the board comes to
  // rest.
  if (bar->currentBottomBarStatus() != ZCBottomBarStatus::Plugin) {
    EXPECT_TRUE(tavi::tapView(bar->additionalButton)) << "the + takes the tap";
    tavi::advanceClock(ZCChatSessionInputBarControl::kAnimationDuration);
  }
  EXPECT_TRUE(tavi::tapView(chat.pluginBoardView()->buttonWithTag(tag))) << "the item takes the tap";
  // Lets the presentation finish, so that callers find the picker, or an alert, settled on the
  // window.
  tavi::advanceClock(UIViewController::kTransitionDuration);
}

// 照片 opens the picker over the conversation; the picture a person taps there goes to the partner.
TEST_F(ConversationScreenTest, APictureTappedInThePickerGoesToThePartner) {
  // The two pictures differ in size so that the upload tells which one was chosen. Index 1 is the
  // second, 90 by 60.
  image_picker_testing::ScopedPickerFolder pictures(tavi::joinPath(tavi::homeDirectory(), "pictures"),
                                                    {CGSizeMake(200, 150), CGSizeMake(90, 60)});
  auto chat = open(1, "10087");
  tapPluginItem(*chat, ZCChatSessionInputBarControl::kAlbumTag);
  ASSERT_TRUE(image_picker_testing::frontPicker(window_)) << "照片 opens the picker";
  ASSERT_TRUE(UIViewRenderer::writePNG(*window_, tavi::testOutputPath("conversation_picker.png"), 2));
  ASSERT_TRUE(image_picker_testing::tapPicture(window_, 1));
  // Waits for the last message to be a picture, not for just any message. The upload is then read
  // without a further wait, so the file has to be uploaded by the time the hub has the message.
  ASSERT_TRUE(until([&] {
    const auto messages = hub_.Messages();
    return !messages.empty() && messages.back().objectName == "ZC:ImgMsg";
  }));
  const auto sent = hub_.Messages().back();
  EXPECT_EQ(sent.fromUserId, "10086");
  EXPECT_EQ(sent.targetId, "10087");
  ASSERT_FALSE(upload_.uploads().empty());
  // Decodes the bytes the upload server received, so the size checked is the one that really left
  // the client.
  const auto picture = CGImage::imageWithData(upload_.uploads().back().content);
  ASSERT_TRUE(picture);
  EXPECT_EQ(picture->pixelWidth(), 90) << "the tapped picture, not another";
  EXPECT_EQ(picture->pixelHeight(), 60);
  tavi::advanceClock(UIViewController::kTransitionDuration);
  EXPECT_FALSE(image_picker_testing::frontPicker(window_)) << "the picker is gone";
  EXPECT_EQ(chat->conversationDataRepository.back()->objectName, "ZC:ImgMsg") << "the picture shows in the chat";
}

// Twenty of a phone's photos: each way out of the picker acts at the next frame, and so does a tap
// on a photo, which is in the chat then and goes to the partner at the size the chat sends pictures
// at. Neither the message nor the file kept beside it holds the photo at its own size.
TEST_F(ConversationScreenTest, APhonesPhotoTappedInThePickerGoesOutAtTheChatsPictureSizeAtTheNextFrame) {
  image_picker_testing::ScopedPickerFolder photos(tavi::joinPath(tavi::homeDirectory(), "photos"),
                                                  image_picker_testing::PhonePhotos(20));
  auto chat = open(1, "10087");
  // Runs the main loop for a single frame of 1/60 second and then paints the window, discarding
  // the results. Checks that follow it without until() therefore require the effect to be there by
  // that frame.
  const auto nextFrame = [&] {
    tavi::RunLoop::main().runFor(1.0 / 60);
    (void)UIViewRenderer::fingerprintOfView(*window_);  // the window's digest, then its painting
    (void)UIViewRenderer::imageOfView(*window_, 2);
  };
  for (const auto& way : image_picker_testing::waysOut()) {
    SCOPED_TRACE(way.name);
    tapPluginItem(*chat, ZCChatSessionInputBarControl::kAlbumTag);
    auto picker = image_picker_testing::frontPicker(window_);
    ASSERT_TRUE(picker);
    ASSERT_TRUE(way.leave(window_));
    nextFrame();
    // One frame after leaving, the dismissal may still be animating, so either state passes. After
    // the full transition time only a picker that is gone will do.
    EXPECT_TRUE(picker->isBeingDismissed() || !image_picker_testing::frontPicker(window_)) << "leaving";
    tavi::advanceClock(UIViewController::kTransitionDuration);
    EXPECT_FALSE(image_picker_testing::frontPicker(window_));
  }

  // Counted after the rounds of leaving the picker, so the one extra row expected below can only
  // be the tapped photo.
  const size_t rows = chat->conversationDataRepository.size();
  tapPluginItem(*chat, ZCChatSessionInputBarControl::kAlbumTag);
  auto picker = image_picker_testing::frontPicker(window_);
  ASSERT_TRUE(picker);
  ASSERT_TRUE(image_picker_testing::tapPicture(window_, 1));
  nextFrame();
  EXPECT_TRUE(picker->isBeingDismissed() || !image_picker_testing::frontPicker(window_)) << "leaving";
  // Checked before any wait for the upload or the hub: the row has to appear at once, not when the
  // message has gone out.
  ASSERT_EQ(chat->conversationDataRepository.size(), rows + 1) << "the photo is in the chat";
  const auto row = chat->conversationDataRepository.back();
  auto content = std::dynamic_pointer_cast<ZCImageMessage>(row->content);
  ASSERT_TRUE(content);
  // The content in the row is already the reduced picture, so the full-size photo is not kept in
  // memory with the message.
  EXPECT_EQ(content->originalImage.pixelWidth(), 960) << "the message holds the photo at the size it is sent";
  EXPECT_EQ(content->originalImage.pixelHeight(), 720);
  ASSERT_TRUE(until([&] {
    const auto messages = hub_.Messages();
    return !messages.empty() && messages.back().objectName == "ZC:ImgMsg";
  }));
  ASSERT_FALSE(upload_.uploads().empty());
  const auto sent = CGImage::imageWithData(upload_.uploads().back().content);
  ASSERT_TRUE(sent);
  EXPECT_EQ(sent->pixelWidth(), 960) << "at the chat's picture size";
  EXPECT_EQ(sent->pixelHeight(), 720);
  EXPECT_GT(sent->pixelAt(480, 2).blue(), sent->pixelAt(480, 2).red()) << "the tapped photo, blue at the top";
  // The kept file lies in the signed-in user's folder and is named by the local message id, which
  // is why the row is needed to find it.
  const auto kept = CGImage::imageWithContentsOfFile(ZCUtilities::zephImageCacheDirectory() + "/10086/ZCImageCache/Image_" +
                                                     std::to_string(row->messageId));
  ASSERT_TRUE(kept) << "the picture kept beside the message";
  EXPECT_EQ(kept->pixelWidth(), 960);
  EXPECT_EQ(kept->pixelHeight(), 720);
}

// A photo a phone's camera took upright (4032 x 3024 pixels on their side, orientation 6) goes to the
// partner and is kept beside the message upright, at the chat's picture size, with no turn left to
// make: the bytes sent carry no orientation of their own.
TEST_F(ConversationScreenTest, APortraitCameraPhotoGoesOutAndIsKeptUpright) {
  image_picker_testing::ScopedPickerFolder photos(tavi::joinPath(tavi::homeDirectory(), "portrait"), std::vector<CGSize>{});
  // The folder was made with no sizes, so this photo is the only one in it and has index 0. It has
  // to be written before the picker opens.
  ASSERT_TRUE(tavi::writeFileAtomically(tavi::joinPath(photos.path(), "01.jpg"), image_picker_testing::portraitPhonePhoto()));
  auto chat = open(1, "10087");
  tapPluginItem(*chat, ZCChatSessionInputBarControl::kAlbumTag);
  ASSERT_TRUE(image_picker_testing::tapPicture(window_, 0));
  ASSERT_TRUE(until([&] {
    const auto messages = hub_.Messages();
    return !messages.empty() && messages.back().objectName == "ZC:ImgMsg";
  }));
  const auto row = chat->conversationDataRepository.back();
  ASSERT_FALSE(upload_.uploads().empty());
  // Both copies go through the same checks. A missing kept file turns into empty bytes, so the
  // failure shows up in the loop under the name "kept" and does not end the test here.
  const std::pair<const char*, std::string> pictures[] = {
      {"sent", upload_.uploads().back().content},
      {"kept", tavi::readFile(ZCUtilities::zephImageCacheDirectory() + "/10086/ZCImageCache/Image_" +
                              std::to_string(row->messageId))
                   .value_or("")}};
  for (const auto& [what, bytes] : pictures) {
    SCOPED_TRACE(what);
    // The orientation and the pixel size have to agree. 4032 by 3024 shrinks by 4.2 to 960 by 720,
    // and standing upright that is 720 wide and 960 high. If the pixels still lay on their side
    // the decoded size would be 960 by 720, whatever orientation the file carried.
    EXPECT_EQ(UIImage::readOrientation(bytes), UIImageOrientation::Up);
    const auto picture = CGImage::imageWithData(bytes);
    ASSERT_TRUE(picture);
    EXPECT_EQ(picture->pixelWidth(), 720);
    EXPECT_EQ(picture->pixelHeight(), 960);
    EXPECT_GT(picture->pixelAt(360, 2).red(), 0.6) << "red at the top";
    // Rows run from 0 to 959, so 957 is as far from the bottom edge as 2 is from the top. Checking
    // both ends also catches a photo turned upside down, which has the right size.
    EXPECT_GT(picture->pixelAt(360, 957).blue(), 0.6) << "blue at the bottom";
  }
}

// The picker's back button, its 取消 and the Escape key each bring the conversation back, and it
// answers taps again; with no camera, 拍照 says so and the conversation stays.
TEST_F(ConversationScreenTest, EveryWayOutOfThePickerLeavesTheConversationAnswering) {
  image_picker_testing::ScopedPickerFolder pictures(tavi::joinPath(tavi::homeDirectory(), "pictures"),
                                                    {CGSizeMake(40, 40)});
  auto chat = open(1, "10087");
  // Taken before the picker first opens and compared at the very end, so a picture sent by any way
  // out, or by the camera item, would show.
  const size_t messages = hub_.Messages().size();
  for (const auto& way : image_picker_testing::waysOut()) {
    SCOPED_TRACE(way.name);
    tapPluginItem(*chat, ZCChatSessionInputBarControl::kAlbumTag);
    ASSERT_TRUE(image_picker_testing::frontPicker(window_));
    ASSERT_TRUE(way.leave(window_));
    tavi::advanceClock(UIViewController::kTransitionDuration);
    EXPECT_FALSE(image_picker_testing::frontPicker(window_));
    // The bar's + still takes a finger: nothing of the picker lies over the conversation.
    const auto before = chat->chatSessionInputBarControl->currentBottomBarStatus();
    EXPECT_TRUE(tavi::tapView(chat->chatSessionInputBarControl->additionalButton));
    tavi::advanceClock(ZCChatSessionInputBarControl::kAnimationDuration);
    EXPECT_NE(chat->chatSessionInputBarControl->currentBottomBarStatus(), before);
  }

  // Permission is granted but there is no camera, so the alert has to be about the missing device
  // and not about access.
  CameraSettings::set(AVAuthorizationStatus::Authorized, false);
  tapPluginItem(*chat, ZCChatSessionInputBarControl::kCameraTag);
  // back() on an empty list is undefined, so an absence of alerts becomes null and fails the next
  // check cleanly.
  auto alert = tavi::visibleAlerts().empty() ? nullptr : tavi::visibleAlerts().back();
  ASSERT_TRUE(alert) << "拍照 says there is no camera";
  EXPECT_EQ(alert->alertMessage(), "没有检测到摄像头");
  EXPECT_TRUE(alert->chooseButton("确定"));
  tavi::advanceClock(UIViewController::kTransitionDuration);
  EXPECT_FALSE(image_picker_testing::frontPicker(window_));
  EXPECT_EQ(std::dynamic_pointer_cast<UINavigationController>(window_->rootViewController())->topViewController(), chat);
  EXPECT_TRUE(tavi::tapView(chat->chatSessionInputBarControl->additionalButton)) << "and it still answers";
  // The camera settings are static and outlive this test, so they are put back for the ones that
  // follow.
  CameraSettings::resetForTesting();
  EXPECT_EQ(hub_.Messages().size(), messages) << "nothing was sent";
}

TEST_F(ConversationScreenTest, AGroupChatMirrorsItsMembersEvenWhenOpenedWithoutAConversation) {
  // Neither `conversation` nor userId is set, so the target falls through to the kit's own, given
  // in the constructor. The request body at the end proves that "g1" was found this way.
  auto chat = tavi::makeUI<ZUConversationViewController>(3, "g1");
  window_->setRootViewController(tavi::makeUI<UINavigationController>(chat));
  window_->layoutIfNeeded();
  ASSERT_TRUE(until([&] { return chat->memberModels.size() == 4; }));
  auto members = ZUCoreDataIMManager::manager().findMembersByGroupId("g1");
  // Read straight after the screen has its four members, so they have to be saved in the store by
  // then.
  ASSERT_TRUE(members);
  EXPECT_EQ(members->size(), 4u);
  EXPECT_EQ(api_.lastBody("user", "func_query_group_users").value("id", ""), "g1");
}

TEST_F(ConversationScreenTest, AMembersPictureIsBackAfterEveryMemberReloadOfTheGroupChat) {
  // 股友's picture is kept, so it shows without a download whenever the row asks for it.
  const std::string address = "http://127.0.0.1:1/avatar/10087.png";
  auto picture = UIImage::imageNamed("fCard");
  // The comparison below is by pointer. If this were the placeholder image, a portrait fallen back
  // to that same object could pass for the member's picture.
  ASSERT_FALSE(picture->isPlaceholder());
  tavi::WebImageCache::shared().storeImage(address, picture);
  auto received = std::make_shared<ZCTextMessage>();
  received->content = "开盘";
  // Stored before the chat opens, so that the list has a row 0 with the member's portrait beside
  // it.
  ASSERT_TRUE(client().insertIncomingMessage(3, "g1", "10087", 0, received));
  auto chat = open(3, "g1");
  // Asks the list for the cell on each call, because a reload may have put another cell in that
  // place. No cell counts as no picture, so the wait goes on.
  auto portrait = [&]() -> std::shared_ptr<UIImage> {
    auto collection = chat->conversationMessageCollectionView;
    collection->layoutIfNeeded();
    auto cell = std::dynamic_pointer_cast<ZCMessageCell>(collection->cellForItemAtIndexPath(NSIndexPath::indexPathForItem(0, 0)));
    return cell ? cell->portraitImageView->image() : nullptr;
  };
  // Each appearance loads the members again, and the chat views forget them meanwhile.
  for (int visit = 0; visit < 3; ++visit) {
    SCOPED_TRACE(visit);
    // Counted before the appearance is triggered, so the wait below needs a new request. On the
    // first visit open() may already have made it, which is why visit 0 does not wait for one.
    const size_t loads = api_.requestsFor("user", "func_query_group_users").size();
    if (visit > 0) chat->viewWillAppear(false);
    ASSERT_TRUE(until([&] { return api_.requestsFor("user", "func_query_group_users").size() > loads || visit == 0; }));
    ASSERT_TRUE(until([&] { return chat->memberModels.size() == 4; }));
    // Four members may still be there from the visit before, so the count alone does not show that
    // the new answer has arrived. The fixed time lets the whole reload pass before the portrait is
    // judged.
    tavi::RunLoop::main().runFor(0.3);  // the answer, the views forgetting the members, and asking again
    EXPECT_TRUE(until([&] { return portrait() == picture; })) << "the member's picture, not the grey placeholder";
  }
  // The cache is shared by the whole process, so the stored picture would otherwise still be there
  // for later tests.
  tavi::WebImageCache::shared().clear();
}

TEST_F(ConversationScreenTest, AFriendCardWithoutTradeFiguresGoesToThePartnerEvenIfNotStored) {
  // The query succeeds with an empty list: there are no trade figures for the card, and it has to
  // be sent all the same.
  api_.setFixture("user", "func_query_match_user", {{"error_no", 0}, {"error_info", "成功"}, {"data_list", Json::array()}});
  auto chat = open(1, "10089");  // a partner the store does not keep
  // Stands in for the friend list; the delegate method is called directly, as if a friend had been
  // chosen there.
  UIViewController picker;
  chat->friendOrderController(picker, std::make_shared<ZUUserModel>("10088", "老王", "http://127.0.0.1:1/a.png"));
  ASSERT_TRUE(until([&] { return !hub_.Messages().empty(); }));
  const auto sent = hub_.Messages().back();
  EXPECT_EQ(sent.targetId, "10089");
  EXPECT_EQ(sent.objectName, "ZU:recommendFriendMessage");
  EXPECT_NE(sent.content.find("老王"), std::string::npos);
  // The figures are asked for the person on the card, 10088, while the message goes to the
  // partner, 10089.
  EXPECT_EQ(api_.lastBody("user", "func_query_match_user").value("user_id", ""), "10088");
}

TEST_F(ConversationScreenTest, AFriendRequestSendsTheCommandAndTakesDownTheCardOnlyWhenAccepted) {
  auto chat = open(1, "10089");
  struct Case {
    const char* what;
    std::optional<tavi::ApiScript> answer;  // none: accepted
    const char* shown;
    bool cardGone;
  };
  // For 10040 the screen puts its own words in place of the server's; for 10001 it shows the
  // server's text as it came. Only acceptance removes the card.
  const Case cases[] = {
      {"friends already", tavi::ApiScript::failure(10040, "已是好友关系"), "已经是好友", false},
      {"refused", tavi::ApiScript::failure(10001, "用户不存在"), "用户不存在", false},
      {"accepted", std::nullopt, nullptr, true},
  };
  // The standing answer is acceptance. A refusal is scripted over it for one case, and
  // clearScripts removes it before the next.
  api_.setFixture("user", "func_friend_add", Json{{"error_no", 0}, {"error_info", ""}});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Made anew for each case, since acceptance takes them down. The screen is given only the card
    // and has to reach the backdrop through the card's superview.
    auto backdrop = tavi::makeUI<UIView>(chat->view()->bounds());
    auto card = tavi::makeUI<UIView>(CGRectMake(0, 0, 300, 400));
    backdrop->addSubview(card);
    chat->view()->addSubview(backdrop);
    chat->friendInfoView = card;
    api_.clearScripts();
    if (c.answer) api_.script("user", "func_friend_add", *c.answer);
    const size_t asked = api_.requestsFor("user", "func_friend_add").size();
    const size_t sent = hub_.Messages().size();
    chat->addFriendByUserId("10089");
    // Waits for exactly one request more than before, so a request sent twice in quick succession
    // can fail the case.
    ASSERT_TRUE(until([&] { return api_.requestsFor("user", "func_friend_add").size() == asked + 1; }));
    // A refusal sends nothing that could be waited for, so a fixed time lets the answer be handled
    // before the overlay, the card and the hub are looked at.
    tavi::RunLoop::main().runFor(0.3);
    const Json body = api_.lastBody("user", "func_friend_add");
    EXPECT_EQ(body.value("to_user_id", ""), "10089");
    EXPECT_EQ(body.value("source_channel", ""), "8");
    if (c.shown) {
      auto hud = tavi::ProgressOverlay::HUDForView(window_);
      ASSERT_TRUE(hud);
      EXPECT_EQ(hud->detailsText(), c.shown);
    }
    EXPECT_EQ(backdrop->superview() == nullptr, c.cardGone);
    EXPECT_EQ(chat->friendInfoView == nullptr, c.cardGone);
    if (c.cardGone) {
      ASSERT_TRUE(until([&] { return hub_.Messages().size() == sent + 1; }));
      EXPECT_EQ(hub_.Messages().back().targetId, "10089");
      EXPECT_EQ(Json::parse(hub_.Messages().back().content).value("name", ""), "add_friend");
      EXPECT_TRUE(chat->view()->window()) << "only the card's backdrop left the screen";
    } else {
      EXPECT_EQ(hub_.Messages().size(), sent) << "no command after a refusal";
      // After a refusal the card is still up, so the test removes it itself and the next case
      // starts with a single backdrop.
      backdrop->removeFromSuperview();
    }
  }
}

TEST_F(ConversationScreenTest, AwayFromTheChatTabAConversationLeadsToEveryConversation) {
  storeFriend("10087", "股友");
  hub_.PublishAsServer("10087", 1, "10086", "ZC:TxtMsg", R"({"content":"在吗"})");
  // The list opened later shows stored conversations, so the message has to have reached the
  // client before the chat opens.
  ASSERT_TRUE(until([&] { return client().getConversation(1, "10087") != nullptr; }));
  auto chat = open(1, "10087");  // on a stack of its own, as from a stock page
  auto navigation = chat->navigationController();
  const auto& left = chat->navigationItem().leftBarButtonItems();
  ASSERT_FALSE(left.empty());
  // The left items run from the edge inwards: the back button comes first and this one last.
  auto button = std::dynamic_pointer_cast<UIButton>(left.back()->customView());
  ASSERT_TRUE(button);
  EXPECT_EQ(button, chat->conversationsButton);
  EXPECT_EQ(button->titleForState(UIControlStateNormal), "消息");
  EXPECT_TRUE(tavi::tapView(button)) << "beside the back button, in the bar";
  tavi::RunLoop::main().runFor(0.5);
  auto conversations = std::dynamic_pointer_cast<ZUConversationMainViewController>(navigation->topViewController());
  ASSERT_TRUE(conversations);
  EXPECT_EQ(conversations->title(), "消息");
  EXPECT_TRUE(conversations->hidesBottomBarWhenPushed());
  // Each round empties the list's refresh queue and asks for a refresh before looking at the rows.
  // Rows delivered through the main loop are then seen in a later round, as until() pumps it
  // first.
  ASSERT_TRUE(until([&] {
    ZCConversationListViewController::refreshQueue().drain();
    conversations->conversationListVC->refreshConversationTableViewIfNeeded();
    return !conversations->conversationListVC->conversationListDataSource.empty();
  }));
  ASSERT_TRUE(UIViewRenderer::writePNG(*window_, tavi::testOutputPath("conversation_all_from_a_chat.png"), 2));

  // A conversation opened from that list is one step from it: no second way there.
  auto next = tavi::makeUI<ZUConversationViewController>(1, "10087");
  navigation->pushViewController(next, false);
  window_->layoutIfNeeded();
  // The conversation list now lies below this chat on the same stack, so going back reaches it.
  // That is the difference from the first chat, which was the root.
  EXPECT_FALSE(next->conversationsButton);
}

// A long name as the title, beside the back and 消息 buttons on the left and 资料 on the right: it ends
// in "…" and stays clear of both sides.
TEST_F(ConversationScreenTest, ALongTitleBesideTheConversationsButtonEndsInAnEllipsis) {
  const std::string name = "价值投资长期持有的老股民张先生";
  storeFriend("10087", name);
  // The screen also asks the server for the partner as it opens and retitles itself with the answer
  // (the demo world's 股友): held back, so the title is the stored name however loaded the machine.
  tavi::ApiScript late = tavi::ApiScript::of(tavi::ApiScript::Kind::Delay);
  late.delay = 3600;
  api_.script("user", "func_friend_query", late);
  tavi::testing_support::atBothPhoneWidths(window_, [&](CGFloat width) {
    auto chat = open(1, "10087");
    ASSERT_EQ(chat->title(), name);
    ASSERT_TRUE(chat->conversationsButton);
    auto bar = chat->navigationController()->navigationBar();
    // Records the drawing calls instead of pixels, so the shortened text and its exact place can
    // be read. The pointers collected below point into this context and are valid only while it
    // lives.
    CGRecordingContext context;
    UIViewRenderer::renderInContext(*window_, context);
    std::vector<const CGRecordedOp*> titles;
    for (const CGRecordedOp* op : context.opsOfKind(CGRecordedOp::Kind::Text)) {
      // Matched by its opening characters, because the shortened title no longer equals the name.
      if (op->text.text.starts_with("价值投资")) titles.push_back(op);
    }
    ASSERT_EQ(titles.size(), 1u) << "one line";
    EXPECT_TRUE(titles[0]->text.text.ends_with("…")) << titles[0]->text.text;
    // A text is recorded in the coordinates of the view that drew it. The transform in force at
    // that moment takes it to window coordinates, the same space the two buttons are converted to.
    const CGRect drawn =
        CGRectApplyAffineTransform({titles[0]->text.origin, titles[0]->text.size}, titles[0]->state.ctm);
    auto inWindow = [&](const std::shared_ptr<UIView>& view) {
      return view->convertRectToView(view->bounds(), window_.get());
    };
    EXPECT_GE(CGRectGetMinX(drawn), CGRectGetMaxX(inWindow(chat->conversationsButton))) << "clear of 消息";
    auto profile = tavi::findViewWithText(bar, ZUConversationViewController::kSettingsTitle);
    ASSERT_TRUE(profile);
    EXPECT_LE(CGRectGetMaxX(drawn), CGRectGetMinX(inWindow(profile))) << "clear of 资料";
    ASSERT_TRUE(UIViewRenderer::writePNG(*window_, tavi::testOutputPath("conversation_long_title_" + std::to_string(int(width)) + ".png"), 2));
  });
}

TEST_F(ConversationScreenTest, APreparedListReplacesTheKitsAndShowsFromItsFirstRow) {
  // Every arrival handed on to the screens before one opens: a late one would be appended to it.
  std::atomic<int> dispatched{0};
  auto& center = tavi::NotificationCenter::defaultCenter();
  // With no queue given, the block runs on the thread that posts the notification, hence the
  // atomic counter.
  auto counting = center.addObserverForName(kZCKitDispatchMessageNotification, nullptr,
                                            [&](const tavi::Notification&) { ++dispatched; });
  for (const char* value : {"一", "二", "三"}) hub_.PublishAsServer("10087", 1, "10086", "ZC:TxtMsg", std::string(R"({"content":")") + value + "\"}");
  ASSERT_TRUE(until([&] { return dispatched.load() == 3; }));
  // The block refers to the counter on this stack frame, so it has to stop being called before the
  // test returns.
  center.removeObserver(counting);
  ASSERT_EQ(ZCIMClient::sharedZCIMClient().getMessageCount(1, "10087"), 3);
  std::vector<std::shared_ptr<ZCMessageModel>> prepared;
  // The latest messages come newest first, 三 then 二. Inserting each at the front turns them round
  // to the oldest-first order of the chat, 二 then 三.
  for (const auto& message : ZCIMClient::sharedZCIMClient().getLatestMessages(1, "10087", 2)) {
    prepared.insert(prepared.begin(), std::make_shared<ZCMessageModel>(*message));
  }
  auto chat = tavi::makeUI<ZUConversationViewController>(1, "10087");
  // Set before the screen becomes the root and loads its view, so that the list is filled from it
  // at the start.
  chat->dataRepository = prepared;
  window_->setRootViewController(tavi::makeUI<UINavigationController>(chat));
  window_->layoutIfNeeded();
  tavi::RunLoop::main().runPending();
  // Three messages are stored but two were prepared, so a count of 2 shows that the kit's own list
  // was not used or added.
  ASSERT_EQ(chat->conversationDataRepository.size(), 2u);
  EXPECT_EQ(std::static_pointer_cast<ZCTextMessage>(chat->conversationDataRepository[0]->content)->content, "二");
}

}  // namespace
namespace {

// An inquiry's time stands clear of a tall bubble above it and of its own bubble below, received
// in a group or sent: the time of an app's own row moves up, and moved up 12 points it touched the
// five-line text above it.
TEST_F(ConversationScreenTest, TheTimeOfAnAppsOwnRowStandsClearOfTheTallBubbleAbove) {
  // Builds a row without any server. The sender follows the direction: 10087 for a received row
  // and 10086, the signed-in user, for a sent one.
  auto row = [](int64_t id, uint64_t direction, std::shared_ptr<ZCMessageContent> content, const std::string& name,
                int64_t ms) {
    auto m = std::make_shared<ZCMessageModel>();
    m->conversationType = 3;
    m->targetId = "20001";
    m->messageId = id;
    m->messageDirection = direction;
    m->senderUserId = direction == 2 ? "10087" : "10086";
    m->sentTime = ms;
    m->objectName = name;
    m->content = std::move(content);
    return m;
  };
  // Times are in milliseconds. The rows stand 300000 apart, far enough for the inquiries to carry
  // the time label that is required below.
  constexpr int64_t kBase = 1700000000000, kFiveMinutes = 5 * 60000;
  const std::string lines = "第一行\n第二行\n第三行\n第四行\n第五行";
  auto inquiry = std::make_shared<ZUInquireMessage>(360, "向你打听一支股票", "1", "恒生电子", "600570", "1", "看好吗",
                                                    "10087", "股友", "");
  auto chat = tavi::makeUI<ZUConversationViewController>(3, "20001");
  chat->dataRepository = {row(1, 2, text(lines), ZCTextMessage::getObjectName(), kBase),
                          row(2, 2, inquiry, ZUInquireMessage::getMessageName(), kBase + kFiveMinutes),
                          row(3, 1, text(lines), ZCTextMessage::getObjectName(), kBase + 2 * kFiveMinutes),
                          row(4, 1, inquiry, ZUInquireMessage::getMessageName(), kBase + 3 * kFiveMinutes)};
  window_->setRootViewController(tavi::makeUI<UINavigationController>(chat));
  window_->layoutIfNeeded();
  tavi::RunLoop::main().runPending();
  auto& list = *chat->conversationMessageCollectionView;
  auto inWindow = [&](const std::shared_ptr<UIView>& view) { return view->convertRectToView(view->bounds(), window_.get()); };
  // Rows 0 and 2 are the tall texts, and the inquiry measured against each is the next row, 1 or
  // 3. The first pair is received and the second sent.
  for (long text : {0L, 2L}) {
    SCOPED_TRACE(text == 0 ? "received" : "sent");
    // The list gives no cell for a row that is off the screen. With the text scrolled to the top,
    // the inquiry below it comes into view too, and the layout that follows creates both cells.
    list.scrollToItemAtIndexPath(NSIndexPath::indexPathForItem(text, 0), UICollectionViewScrollPositionTop, false);
    list.layoutIfNeeded();
    auto above = std::dynamic_pointer_cast<ZCMessageCell>(list.cellForItemAtIndexPath(NSIndexPath::indexPathForItem(text, 0)));
    auto below = std::dynamic_pointer_cast<ZCMessageCell>(list.cellForItemAtIndexPath(NSIndexPath::indexPathForItem(text + 1, 0)));
    ASSERT_TRUE(above && below);
    ASSERT_FALSE(below->messageTimeLabel->isHidden());
    const CGRect bubble = inWindow(above->messageContentView), time = inWindow(below->messageTimeLabel),
                 card = inWindow(below->messageContentView);
    // All three rectangles are in window coordinates, so cells of different rows can be compared.
    // If the bubble ends at y 200, the time may start at 204 at the earliest; an overlap would
    // give a negative gap and fail.
    EXPECT_GE(CGRectGetMinY(time) - CGRectGetMaxY(bubble), 4) << "clear of the five lines above";
    EXPECT_GE(CGRectGetMinY(card) - CGRectGetMaxY(time), 4) << "clear of its own bubble";
  }
  ASSERT_TRUE(UIViewRenderer::writePNG(*window_, tavi::testOutputPath("conversation_app_row_time.png"), 2));
}

}  // namespace
