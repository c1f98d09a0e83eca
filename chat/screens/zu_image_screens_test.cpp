// The image viewer and the image preview as a person uses them: the starting page, zoom, the long
// press's actions and what a QR code opens, choosing a picture; and both as pictures.
#include "chat/screens/zu_image_preview_view_controller.h"
#include "chat/screens/zu_image_viewer_view_controller.h"

#include <gtest/gtest.h>

#include "app/app_test_support.h"
#include "app/zu_base_web_view_controller.h"
#include "app/zu_core_data_im_manager.h"
#include "app/zu_core_data_manager.h"
#include "app/zu_hint_tool.h"
#include "app/zu_view_controller_factory.h"
#include "chat/messages/zc_media_contents.h"
#include "chat/messages/zc_message.h"
#include "chat/screens/chat_screens.h"
#include "chat/screens/chat_stand_ins_testing.h"
#include "peers/http/http_peer.h"
#include "platform/foundation/files.h"
#include "platform/foundation/test_output_testing.h"
#include "platform/graphics/graphics_backend.h"
#include "platform/foundation/log.h"
#include "platform/graphics/image.h"
#include "platform/graphics/picture_queue_testing.h"
#include "platform/graphics/view_renderer.h"
#include "platform/services/photo_album.h"
#include "platform/services/qr_code.h"
#include "platform/ui/alert.h"
#include "platform/ui/image_view.h"
#include "platform/ui/label.h"
#include "platform/ui/button.h"
#include "platform/ui/list_test_helpers.h"
#include "platform/ui/navigation_controller.h"
#include "platform/ui/progress_overlay.h"

namespace {

// Runs both screens in the test app's window, with a plain root screen under a navigation
// controller, so that pushes, pops and the bar work together as they do in use. Pictures and the
// album go under a temporary home, and most waits move the test clock with tavi::advanceClock, so
// an animation or a delay is over when its result is checked.
class ImageScreensTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // Done once, before the suite's first fixture is built: the tests draw and write images, and
    // openQRCodeText finds the pages it pushes by their class, so the backend and the screens have
    // to be in place by then.
    CGGraphicsInstallBackend();
    registerChatScreens();
    registerPlaceholderScreens();
  }
  ImageScreensTest() {
    UIScreen::mainScreen().setScale(2);
    // openQRCodeText looks friends up in this store, so it is opened before a test can make a
    // viewer.
    ZUCoreDataIMManager::manager().initializeWithStoreFileName("10086");
    folder_ = tavi::joinPath(tavi::homeDirectory(), "pictures");
    EXPECT_TRUE(tavi::makeDirectories(folder_));
    root_ = tavi::makeUI<UIViewController>();
    navigation_ = tavi::makeUI<UINavigationController>(root_);
    fixture_.window()->setRootViewController(navigation_);
    tavi::runPendingTasks();
  }
  ~ImageScreensTest() override {
    // The store manager and the album's folder outlive the test, so both are reset for the next
    // one. This body runs before the members are destroyed, while the temporary home is still
    // there.
    ZUCoreDataManager::manager().initializeWithStoreFileName("");
    tavi::PhotoAlbum::setFolder(std::nullopt);
  }

  // A picture of ours, written to a file as a sent picture is.
  std::shared_ptr<ZCMessage> sentPicture(int64_t id, const CGImage& image) {
    // The id names both the file and the message, so a test needs a different id for each picture
    // or the later file replaces the earlier. The path does not begin with http and the direction
    // is SEND, which together make the viewer's cell read the file instead of loading from the
    // web.
    const std::string path = tavi::joinPath(folder_, "p" + std::to_string(id) + ".png");
    EXPECT_TRUE(image.writePNG(path));
    auto message = std::make_shared<ZCMessage>(1, "10087", MessageDirection_SEND, id, ZCImageMessage::messageWithImageURI(path));
    return message;
  }
  std::shared_ptr<ZUImageViewerViewController> openViewer(std::vector<std::shared_ptr<ZCMessage>> messages, int64_t tapped) {
    auto viewer = tavi::makeUI<ZUImageViewerViewController>();
    // The messages and the tapped id are set before the push, because viewWillAppear reads both to
    // choose the starting page.
    viewer->imageMessages = std::move(messages);
    viewer->currentMessageId = tapped;
    navigation_->pushViewController(viewer, false);
    tavi::runPendingTasks();
    // The screen is laid out first, which moves the pager below the bar, and then the pager
    // itself, which gives its visible page a cell for the test to look at.
    viewer->view()->layoutIfNeeded();
    viewer->imageviewer->layoutIfNeeded();
    return viewer;
  }
  static long pageOf(ZUImageViewerViewController& viewer) {
    // Adding a half before the cast rounds to the nearest page: with pages 400 points wide, an
    // offset of 620 gives 1.55 + 0.5 = 2.05, so page 2, while 580 gives 1.95, so page 1.
    return static_cast<long>(viewer.imageviewer->contentOffset().x / viewer.imageviewer->bounds().size.width + 0.5);
  }
  std::shared_ptr<ZUImageViewerCollectionViewCell> visiblePage(ZUImageViewerViewController& viewer) {
    // After a scroll the new page may have no cell until the pager is laid out. The result is null
    // when there is still none, which is why callers assert on it before using the page.
    viewer.imageviewer->layoutIfNeeded();
    return std::dynamic_pointer_cast<ZUImageViewerCollectionViewCell>(
        viewer.imageviewer->cellForItemAtIndexPath(NSIndexPath::indexPathForItem(pageOf(viewer), 0)));
  }
  // A finger held on the page's middle past a long press's time, then lifted, as a person asks for
  // what the picture offers.
  void longPress(const std::shared_ptr<ZUImageViewerCollectionViewCell>& page) {
    const CGRect bounds = page->bounds();
    tavi::Finger finger(fixture_.window(), page->convertPointToView({CGRectGetMidX(bounds), CGRectGetMidY(bounds)}, nullptr));
    // The clock passes the press's time while the finger is still down, since handleLongPress acts
    // on the Began state. Lifting the finger then only ends the press and asks for nothing more.
    tavi::advanceClock(0.6);
    finger.lift();
  }
  std::vector<std::string> sheetButtons() const {
    // With no alert or sheet presented the list is empty, so a comparison with the expected titles
    // fails plainly instead of reading through a null pointer.
    auto sheet = std::dynamic_pointer_cast<UIAlertController>(navigation_->presentedViewController());
    return sheet ? sheet->buttonTitles() : std::vector<std::string>{};
  }

  // Members are built in this order and destroyed in reverse: the temporary home is there before
  // the app fixture starts and goes after the window and the screens are gone.
  tavi::ScopedTemporaryHome home_;
  tavi::testing_support::AppFixture fixture_;
  std::string folder_;
  std::shared_ptr<UIViewController> root_;
  std::shared_ptr<UINavigationController> navigation_;
};

TEST_F(ImageScreensTest, TheViewerOpensOnTheTappedPictureOrTheFirstAndPaintsTheBarGrey) {
  std::vector<std::shared_ptr<ZCMessage>> five;
  // The red part grows with the id, from 0.2 to 1.0, so the five pictures can be told apart in the
  // written image.
  for (int i = 1; i <= 5; ++i) five.push_back(sentPicture(i, CGImage::imageWithColor(UIColor(0.2 * i, 0.3, 0.5, 1), CGSizeMake(40, 30))));
  auto viewer = openViewer(five, 3);
  // Id 3 is the third of the ids 1 to 5, so its index counted from zero is 2.
  EXPECT_EQ(viewer->findIndexCurrentTapped(), 2u);
  EXPECT_EQ(pageOf(*viewer), 2);
  const CGRect screen = UIScreen::mainScreen().bounds();
  const CGFloat barEnd = navigation_->navigationBar()->frame().origin.y + UINavigationBar::kHeight;
  // The height is the one initViews gave the pager; viewDidLayoutSubviews changes only its
  // vertical position, so moving it below the bar does not shrink it.
  EXPECT_EQ(viewer->imageviewer->frame(), CGRectMake(0, barEnd + 20, screen.size.width, screen.size.height - 168))
      << "20 points below the bar";
  auto bar = navigation_->navigationBar()->backgroundImage(UIBarPosition::Any, UIBarMetrics::Default);
  ASSERT_TRUE(bar);
  // The bar's colour is a plain image, so one pixel tells it. 74 / 255 is about 0.290, and the
  // margin of 0.01 covers rounding to 8 bits a channel.
  EXPECT_NEAR(CGImage::fromBitmap(*bar->bitmap(), bar->scale()).pixelAt(0, 0).red(), 74.0 / 255, 0.01);
  auto page = visiblePage(*viewer);
  ASSERT_TRUE(page);
  ASSERT_TRUE(page->mainImageView->image()) << "a sent picture from its file";
  EXPECT_EQ(page->mainImageView->image()->size(), CGSizeMake(40, 30));
  ASSERT_TRUE(UIViewRenderer::writePNG(*fixture_.window(), tavi::testOutputPath("image_viewer.png"), 2));

  // The pop makes the viewer disappear, which is when it gives back the bar it shares with the
  // other screens.
  navigation_->popViewControllerAnimated(false);
  bar = navigation_->navigationBar()->backgroundImage(UIBarPosition::Any, UIBarMetrics::Default);
  EXPECT_NEAR(CGImage::fromBitmap(*bar->bitmap(), bar->scale()).pixelAt(0, 0).red(), 1.0, 0.01) << "white again";

  // No message has the id 99, so the search runs to the end of the list and falls back to the
  // first picture.
  auto stray = openViewer(five, 99);
  EXPECT_EQ(stray->findIndexCurrentTapped(), 0u);
  EXPECT_EQ(pageOf(*stray), 0);
}

// A portrait photo, as a phone's camera takes most, shows whole: from its top edge below the grey bar
// down to its bottom edge, none of it under the bar or cut off below.
TEST_F(ImageScreensTest, APortraitPhotoShowsWholeBelowTheGreyBar) {
  const UIColor red(0.9, 0.1, 0.1, 1), blue(0.1, 0.1, 0.9, 1);
  // Red at the top and blue at the bottom make the two ends of the photo distinguishable, so a cut
  // edge shows as a wrong colour and not just as a missing row.
  auto viewer = openViewer({sentPicture(1, CGImage::gradientImage(red, blue, CGSizeMake(720, 960), true))}, 1);
  fixture_.window()->layoutIfNeeded();
  // Drawn at scale 1, so a pixel row is a point row and barEnd can be used as a row number without
  // conversion.
  const CGImage picture = UIViewRenderer::imageOfView(*fixture_.window(), 1);
  const int x = picture.pixelWidth() / 2;
  const CGFloat barEnd = navigation_->navigationBar()->frame().origin.y + UINavigationBar::kHeight;
  EXPECT_NEAR(picture.pixelAt(x, static_cast<int>(barEnd) - 10).red(), 74.0 / 255, 0.02) << "the bar is grey";
  // The rows of the photo: neither the black page nor the bar.
  int first = -1, last = -1;
  for (int y = static_cast<int>(barEnd); y < picture.pixelHeight(); ++y) {
    const UIColor c = picture.pixelAt(x, y);
    // Red and blue add up to 1.0 at both ends of the gradient and to 0 on the black page, so 0.3
    // separates them. The grey bar would pass too, at about 0.58, which is why the scan starts
    // below it.
    if (c.red() + c.blue() < 0.3) continue;
    if (first < 0) first = y;
    last = y;
  }
  ASSERT_GE(first, 0) << "the photo shows";
  // A screen 667 points high less 168 leaves the page 499. The photo is fitted to that height, and
  // 4 rows are allowed for edges blended with black.
  EXPECT_GE(last - first + 1, 495) << "as tall as the page, 499 points";
  EXPECT_GT(picture.pixelAt(x, first).red(), 0.8) << "its top edge shows";
  EXPECT_GT(picture.pixelAt(x, last).blue(), 0.8) << "its bottom edge shows";
  EXPECT_LE(last, picture.pixelHeight() - 1);
}

TEST_F(ImageScreensTest, ADoubleTapZoomsOnThePointButNeverPastTheEdgesAndAnotherZoomsOut) {
  auto viewer = openViewer({sentPicture(1, CGImage::imageWithColor(UIColor(0.5, 0.5, 0.5, 1), CGSizeMake(80, 80)))}, 1);
  auto page = visiblePage(*viewer);
  ASSERT_TRUE(page);
  const CGSize area = page->scrollView->bounds().size;
  // Two points from the right edge, centring would ask for too much: on a page 375 wide, 373 * 5 -
  // 187.5 = 1677.5, while the furthest offset is 1875 - 375 = 1500. The height is tapped in its
  // middle, so there the offset is not limited.
  page->doubleTapAt(CGPointMake(area.width - 2, area.height / 2));
  tavi::advanceClock(0.3);
  EXPECT_EQ(page->scrollView->zoomScale(), 5);
  EXPECT_EQ(page->scrollView->contentOffset().x, area.width * 5 - area.width) << "stopped at the right edge";
  EXPECT_NEAR(page->scrollView->contentOffset().y, area.height * 5 / 2 - area.height / 2, 0.5);
  // Once zoomed in, the tapped point no longer matters: doubleTapAt goes back to the smallest zoom
  // and leaves the centring to scrollViewDidZoom.
  page->doubleTapAt(CGPointMake(10, 10));
  tavi::advanceClock(0.3);
  EXPECT_EQ(page->scrollView->zoomScale(), 1);
  EXPECT_EQ(page->mainImageView->center(), CGPointMake(area.width / 2, area.height / 2)) << "centred";
}

TEST_F(ImageScreensTest, ALongPressSavesThePictureAndReadsItsCodeWhenItHasOne) {
  // The album is a folder under the temporary home, so saving can be checked by listing what it
  // holds.
  tavi::PhotoAlbum::setFolder(tavi::joinPath(tavi::homeDirectory(), "album"));
  auto viewer = openViewer({sentPicture(1, CGImage::imageWithColor(UIColor(0.1, 0.6, 0.3, 1), CGSizeMake(50, 50))),
                            sentPicture(2, tavi::qrCodeImage("http://127.0.0.1/share", 6))},
                           1);
  auto page = visiblePage(*viewer);
  ASSERT_TRUE(page);
  longPress(page);
  EXPECT_EQ(sheetButtons(), (std::vector<std::string>{"保存图片", "取消"})) << "no code: no reading";
  ASSERT_TRUE(tavi::chooseAlertAction("保存图片"));
  // Saving reports through a callback, and the hint is shown from there, so the clock moves on
  // before either is looked at.
  tavi::advanceClock(0.5);
  const std::vector<std::string> saved = tavi::PhotoAlbum::savedImages();
  ASSERT_EQ(saved.size(), 1u);
  auto hud = tavi::ProgressOverlay::HUDForView(fixture_.window());
  ASSERT_TRUE(hud);
  EXPECT_EQ(hud->detailsText(), "保存成功");
  // The hint stays for 1.5 seconds. Going past that keeps the next check from finding this one
  // instead of its own.
  tavi::advanceClock(2);

  tavi::PhotoAlbum::setFolder(saved.front());  // a file, not a folder
  longPress(page);
  ASSERT_TRUE(tavi::chooseAlertAction("保存图片"));
  tavi::advanceClock(0.5);
  hud = tavi::ProgressOverlay::HUDForView(fixture_.window());
  ASSERT_TRUE(hud);
  EXPECT_EQ(hud->detailsText(), "保存失败");
  tavi::advanceClock(2);

  // The scroll is not animated, so the offset is already at the second page when visiblePage works
  // out which cell to return.
  viewer->imageviewer->scrollToItemAtIndexPath(NSIndexPath::indexPathForItem(1, 0), UICollectionViewScrollPositionLeft, false);
  auto codePage = visiblePage(*viewer);
  ASSERT_TRUE(codePage);
  longPress(codePage);
  EXPECT_EQ(sheetButtons(), (std::vector<std::string>{"保存图片", "识别二维码", "取消"}));
  ASSERT_TRUE(tavi::chooseAlertAction("识别二维码"));
  // Time for the sheet to go and the web page to be pushed, so that the top screen is the final
  // one.
  tavi::advanceClock(1);
  auto web = std::dynamic_pointer_cast<ZUBaseWebViewController>(navigation_->topViewController());
  ASSERT_TRUE(web);
  EXPECT_EQ(web->urlString, "http://127.0.0.1/share");
}

// Searching a chat picture for a code takes tens of milliseconds: it is done on the picture queue, so
// the press hands back at once and the sheet comes when the search is done. A second press meanwhile
// is the same press; a viewer closed meanwhile shows no sheet and opens nothing.
TEST_F(ImageScreensTest, ALongPressSearchesThePictureForACodeOffTheMainThread) {
  auto viewer = openViewer({sentPicture(1, tavi::qrCodeImage("TaVi:10087", 6))}, 1);
  auto page = visiblePage(*viewer);
  ASSERT_TRUE(page);
  {
    tavi::ScopedLogCapture log;
    // Work given to the picture queue waits until release, which holds the viewer in the state
    // between the press and the sheet for as long as the test needs.
    picture_queue_testing::HeldPictureQueue held;
    longPress(page);
    EXPECT_FALSE(tavi::findViewWithText(fixture_.window(), "保存图片")) << "no sheet before the search is done";
    // The first press has set readingCode_ and its search is still held, so this one returns at
    // once and queues no second search.
    longPress(page);
    held.release();
    tavi::advanceClock(1);
    EXPECT_EQ(sheetButtons(), (std::vector<std::string>{"保存图片", "识别二维码", "取消"}));
    EXPECT_FALSE(log.contains("present refused")) << "one sheet for the two presses";
    // The sheet is closed before the next part, which starts from a viewer with nothing presented
    // and its reading flag cleared.
    ASSERT_TRUE(tavi::chooseAlertAction("取消"));
    tavi::advanceClock(1);
  }

  picture_queue_testing::HeldPictureQueue held;
  longPress(page);
  // The back arrow in the bar, tapped through the window.
  fixture_.window()->layoutIfNeeded();
  const auto& left = viewer->navigationItem().leftBarButtonItems();
  ASSERT_TRUE(left.size() >= 2 && left[1]->customView() && !left[1]->customView()->subviews().empty());
  ASSERT_TRUE(tavi::tapView(left[1]->customView()->subviews().front()));
  tavi::advanceClock(1);
  ASSERT_EQ(navigation_->topViewController(), root_) << "the viewer closed";
  // The test still holds the viewer, so the weak pointer in the finished search can be locked and
  // showLongPressSheet does run. What stops the sheet is its check that the viewer is still the
  // top screen.
  held.release();
  tavi::advanceClock(1);
  EXPECT_FALSE(tavi::findViewWithText(fixture_.window(), "保存图片")) << "no sheet over the screen under it";
  EXPECT_EQ(navigation_->topViewController(), root_);
}

TEST_F(ImageScreensTest, AnApplicationCodeOpensAUserPageOnlyForANumericId) {
  auto friendModel = std::make_shared<ZUUserModel>("10087", "股友", std::nullopt);
  // With this user in the store findFriendByID finds 10087, which sends the code to the user's
  // page instead of the stranger's.
  ZUCoreDataIMManager::manager().insertUesr(friendModel);
  auto viewer = openViewer({sentPicture(1, CGImage::imageWithColor(UIColor(0.5, 0.5, 0.5, 1), CGSizeMake(10, 10)))}, 1);

  viewer->openQRCodeText("TaVi:10087");
  tavi::advanceClock(1);
  auto friendPage = std::dynamic_pointer_cast<chat_screens_testing::UserPageStandIn>(navigation_->topViewController());
  ASSERT_TRUE(friendPage);
  EXPECT_EQ(friendPage->userId, 10087);
  EXPECT_EQ(friendPage->from, 1);
  EXPECT_TRUE(friendPage->hidesBottomBarWhenPushed());
  // openQRCodeText pushes on top of whatever is shown, so the page is popped to leave the viewer
  // on top for the next code.
  navigation_->popViewControllerAnimated(false);

  // Anyone else, a stranger kept for a conversation too, opens the page to add them.
  auto kept = std::make_shared<ZUUserModel>("20002", "小鹿", std::nullopt);
  // This user is in the store, yet the relation keeps findFriendByID from counting them as a
  // friend; 20001, by contrast, is not stored at all. Both have to end on the same page.
  kept->relationStatus = ZUUserModel::kRelationConversationOnly;
  ZUCoreDataIMManager::manager().insertUesr(kept);
  for (const long long id : {20001, 20002}) {
    SCOPED_TRACE(id);
    viewer->openQRCodeText("TaVi:" + std::to_string(id));
    tavi::advanceClock(1);
    auto stranger = std::dynamic_pointer_cast<chat_screens_testing::StrangerPageStandIn>(navigation_->topViewController());
    ASSERT_TRUE(stranger);
    EXPECT_EQ(stranger->userId, id);
    navigation_->popViewControllerAnimated(false);
  }

  // Each text fails at a different place: letters in the id, no separator, nothing after it, more
  // than the 18 digits accepted, and a prefix that is neither TaVi nor http. They share the final
  // alert.
  for (const char* text : {"TaVi:abc", "TaVi", "TaVi:", "TaVi:99999999999999999999", "weixin://x"}) {
    SCOPED_TRACE(text);
    viewer->openQRCodeText(text);
    tavi::advanceClock(1);
    EXPECT_EQ(navigation_->topViewController(), viewer) << "no page opens";
    const auto alerts = tavi::visibleAlerts();
    ASSERT_EQ(alerts.size(), 1u);
    EXPECT_EQ(alerts[0]->alertTitle(), "提示");
    EXPECT_EQ(alerts[0]->alertMessage(), text) << "the text is shown";
    // The alert is dismissed before the next text, or the count of visible alerts would no longer
    // be one.
    ASSERT_TRUE(tavi::chooseAlertAction("确定"));
    tavi::advanceClock(1);
  }
}

// A tap on the picture does not close the viewer or the preview: the back arrow is the way out, and it
// stands out from the grey bar and the black page it is drawn on, on either phone.
TEST_F(ImageScreensTest, TheWayBackStandsOutFromTheBarItIsOn) {
  const auto picture = sentPicture(1, CGImage::imageWithColor(UIColor(0.5, 0.3, 0.5, 1), CGSizeMake(40, 30)));
  // The strongest contrast of the arrow's button with the ground at `groundAt`, on the window as drawn.
  auto arrowContrast = [&](UIView& back, CGPoint groundAt) {
    fixture_.window()->layoutIfNeeded();
    // Two pixels to a point, which is why the ground's coordinates are doubled before the pixel is
    // read.
    const CGImage shot = UIViewRenderer::imageOfView(*fixture_.window(), 2);
    const UIColor ground = shot.pixelAt(static_cast<int>(groundAt.x * 2), static_cast<int>(groundAt.y * 2));
    return tavi::testing_support::strongestContrast(shot, back.convertRectToView(back.bounds(), nullptr), ground);
  };
  tavi::testing_support::atBothPhoneWidths(fixture_.window(), [&](CGFloat width) {
    auto viewer = openViewer({picture}, 1);
    auto item = viewer->navigationItem().leftBarButtonItems();
    ASSERT_FALSE(item.empty());
    auto back = tavi::findViews<UIButton>(item.back()->customView());
    ASSERT_EQ(back.size(), 1u);
    const CGRect bar = navigation_->navigationBar()->frame();
    // The ground is sampled 10 points from the bar's right end, well away from the arrow at its
    // left.
    EXPECT_GE(arrowContrast(*back[0], CGPointMake(width - 10, CGRectGetMidY(bar))), 4.5) << "on the grey bar";
    const std::string suffix = std::to_string(static_cast<int>(width)) + ".png";
    ASSERT_TRUE(UIViewRenderer::writePNG(*fixture_.window(), tavi::testOutputPath("image_viewer_" + suffix), 2));
    navigation_->popViewControllerAnimated(false);

    auto preview = tavi::makeUI<ZUImagePreviewViewController>();
    // This test serves no pictures, so the page stays black and the arrow is measured against the
    // page itself.
    preview->setImageUrlArray({"http://127.0.0.1:1/a.jpg"});
    navigation_->pushViewController(preview, false);
    tavi::runPendingTasks();
    auto way = preview->backButton.lock();
    ASSERT_TRUE(way);
    const CGRect frame = way->convertRectToView(way->bounds(), nullptr);
    // The ground is taken 4 points to the left of the button, just outside its frame, so the
    // arrow's own pixels are not mistaken for it.
    EXPECT_GE(arrowContrast(*way, CGPointMake(frame.origin.x - 4, CGRectGetMidY(frame))), 4.5) << "on the black page";
    ASSERT_TRUE(UIViewRenderer::writePNG(*fixture_.window(), tavi::testOutputPath("image_preview_" + suffix), 2));
    // Both screens are popped before the next width, so each pass starts from the root screen.
    navigation_->popViewControllerAnimated(false);
    tavi::runPendingTasks();
  });
}

TEST_F(ImageScreensTest, ThePreviewStartsOnItsPageFollowsTheScrollAndChoosesThePictureOnScreen) {
  tavi::HttpPeer pictures;
  std::vector<std::string> urls;
  for (const char* name : {"a", "b", "c", "d"}) {
    // The shades run from 0.2 for a to 0.8 for d, so each address answers with a picture of its
    // own.
    const double shade = (name[0] - 'a' + 1) / 5.0;
    pictures.on("GET", std::string("/") + name + ".png",
                tavi::PeerAnswer::text(*CGImage::gradientImage(UIColor(shade, 0.4, 0.8, 1), UIColor(0.9, shade, 0.3, 1),
                                                               CGSizeMake(300, 200), true).pngData(),
                                       "image/png"));
    urls.push_back(pictures.baseUrl() + "/" + name + ".png");
  }
  std::vector<std::string> chosen;
  auto preview = tavi::makeUI<ZUImagePreviewViewController>();
  // The addresses, the starting page and the block are given before the push, so the preview has
  // them when its view is first built.
  preview->setImageUrlArray(urls);
  preview->setPageIndex(2);
  preview->setChoseBlock([&](const std::string& url) { chosen.push_back(url); });
  navigation_->pushViewController(preview, false);
  tavi::runPendingTasks();
  preview->view()->layoutIfNeeded();
  const CGFloat width = UIScreen::mainScreen().bounds().size.width;
  auto pager = preview->outerScrollView.lock();
  ASSERT_TRUE(pager);
  EXPECT_EQ(pager->contentOffset().x, 2 * width);
  EXPECT_EQ(preview->titleLabel.lock()->text(), "3/4") << "after the first scroll event";
  EXPECT_EQ(preview->previewArray.size(), 4u);
  EXPECT_EQ(preview->previewArray[3]->frame().origin.x, 3 * width);
  EXPECT_TRUE(navigation_->isNavigationBarHidden());
  // The picture comes over HTTP from the local peer, so the main loop is run until it arrives,
  // with a limit, instead of moving the clock by a fixed time.
  ASSERT_TRUE(tavi::RunLoop::main().runUntil([&] { return preview->previewArray[2]->bgImageView->image() != nullptr; }, 10));
  ASSERT_TRUE(UIViewRenderer::writePNG(*fixture_.window(), tavi::testOutputPath("image_preview.png"), 2));

  // On a page 375 wide the offset is 225, and the switch comes at 187.5 - 10 = 177.5, so the
  // second page counts as current although the scroll has not settled on it.
  pager->setContentOffset(CGPointMake(width * 0.6, 0));
  EXPECT_EQ(preview->pageIndex, 1) << "past the middle less 10 points";
  EXPECT_EQ(preview->titleLabel.lock()->text(), "2/4");
  tavi::tapButton(preview->settingButton.lock());
  tavi::advanceClock(1);
  // One tap gives one address, and it is that of the page scrolled to, not of the page the preview
  // started on.
  EXPECT_EQ(chosen, std::vector<std::string>{urls[1]});
  EXPECT_EQ(navigation_->topViewController(), root_) << "popped";
  EXPECT_FALSE(navigation_->isNavigationBarHidden());

  // No block is set here, so choosing has nobody to tell and must leave the preview open.
  auto silent = tavi::makeUI<ZUImagePreviewViewController>();
  silent->setImageUrlArray({"http://127.0.0.1:1/a.jpg"});
  navigation_->pushViewController(silent, false);
  tavi::runPendingTasks();
  silent->actionChoseOne();
  tavi::advanceClock(1);
  EXPECT_EQ(navigation_->topViewController(), silent) << "without a completion nothing happens";
  EXPECT_EQ(silent->titleLabel.lock()->text(), "1/1");
}

}  // namespace
