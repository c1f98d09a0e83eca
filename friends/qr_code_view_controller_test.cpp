// "扫一扫": what a code seen by the camera or picked from the album comes to, the camera's permission,
// the own code's screen, and the QR pictures the class reads and makes.
#include <gtest/gtest.h>

#include <filesystem>

#include "app/zu_screen_routes.h"
#include "friends/friends_routes.h"
#include "friends/friends_test_support.h"
#include "friends/qr_code_view_controller.h"
#include "platform/foundation/files.h"
#include "platform/graphics/bitmap_context.h"
#include "platform/graphics/image.h"
#include "platform/graphics/picture_queue_testing.h"
#include "platform/services/barcode_testing.h"
#include "platform/services/image_picker_testing.h"
#include "platform/services/photo_library.h"
#include "platform/services/qr_code.h"
#include "platform/ui/button.h"
#include "platform/ui/label.h"
#include "platform/ui/navigation_controller.h"
#include "platform/ui/window.h"

namespace {

// What the camera sees: a white scene the size of the screen with the picture at `origin` (pixels
// and points alike), so the scanner's window (x 97.5 to 277.5, y 164 to 344 on a 375-point screen,
// below the bars) covers it or not.
CGImage sceneWith(const CGImage& picture, CGPoint origin) {
  // The scene is sized in points and filled with one pixel per point, so a picture pixel lands on
  // the screen point of the same number. A picture that reaches past the right or bottom edge is
  // cut there by the test in the loop. The origin must not be negative, because the left and top
  // edges have no such test.
  const CGSize screen = UIScreen::mainScreen().bounds().size;
  CGImage scene = CGImage::imageWithColor(UIColor(1, 1, 1, 1), screen);
  const int width = scene.pixelWidth();
  for (int y = 0; y < picture.pixelHeight(); ++y) {
    for (int x = 0; x < picture.pixelWidth(); ++x) {
      const int sx = x + static_cast<int>(origin.x), sy = y + static_cast<int>(origin.y);
      if (sx < width && sy < scene.pixelHeight()) scene.data()[sy * width + sx] = picture.data()[y * picture.pixelWidth() + x];
    }
  }
  return scene;
}

// From here 152.5 points remain to the window's right edge (277.5) and 150 to its bottom (344), so
// a picture up to 150 pixels square lies wholly inside. A longer text makes a larger code at the
// same module size, so check this room before adding one to the tests.
const CGPoint kInWindow = CGPointMake(125, 194);

// A phone's photo of 小鹿's user code, a seventh of the photo's width across, written as a
// JPEG at `path`.
bool writePhotographedCode(const std::string& path) {
  CGImage photo = CGImage::gradientImage(UIColor(0.8, 0.8, 0.7, 1), UIColor(0.5, 0.5, 0.45, 1),
                                         image_picker_testing::kPhonePhotoSize, true);
  {
    // The inner block ends the context, which draws through a pointer to the photo, before the
    // photo is encoded below.
    CGBitmapContext context(&photo);
    context.drawImage(tavi::qrCodeImage("TaVi:10090", 20), CGRectMake(1800, 1300, 580, 580));
  }
  return tavi::writeFileAtomically(path, photo.jpegData(0.9).value_or(""));
}

// Shares one scanner and its opener among the tests. Camera, photo library and picker are
// simulated through process-wide settings, so the constructor sets a known start and the
// destructor puts them back for whichever test runs next. A test that needs another permission or
// an album folder overrides them in its body.
class ScannerTest : public ::testing::Test, public friends_testing::FriendsFixture {
 protected:
  ScannerTest() {
    CameraScene::resetForTesting();
    CameraSettings::set(AVAuthorizationStatus::Authorized, true);
    PhotoLibrarySettings::set(PHAuthorizationStatus::Authorized);
  }
  ~ScannerTest() override {
    CameraScene::resetForTesting();
    CameraSettings::resetForTesting();
    PhotoLibrarySettings::resetForTesting();
    PickerSettings::resetForTesting();
  }

  // The opener presents the scanner in its own navigation controller, as the chat tab does.
  void open() {
    // Starts each round with no handed texts and an empty scene. A code left from the previous
    // case would otherwise be read as soon as the new camera runs.
    handed.clear();
    CameraScene::clear();
    opener = tavi::makeUI<UIViewController>();
    window()->setRootViewController(opener);
    auto made = ZUScreenWithClass<ZUQRCodeScanner>(kQRCodeViewControllerClass, [this](ZUQRCodeScanner& s) {
      s.scanQRAtDelegateController(nullptr, [this](const std::string& text) {
        handed.push_back(text);
        // Looks at the opener at the very moment of the call, since a check made after the call
        // could not tell whether the scanner had gone before or after it. The field starts as
        // true, so a first false proves that the block ran and found nothing presented.
        presentedWhenHanded = opener->presentedViewController() != nullptr;
      });
    });
    scanner = std::dynamic_pointer_cast<QRCodeViewController>(made);
    ASSERT_TRUE(scanner);
    opener->presentViewController(tavi::makeUI<UINavigationController>(scanner), false);
    tavi::advanceClock(0.5);
    // The permission answer comes from a worker thread through the main queue.
    ASSERT_TRUE(waitFor([&] { return scanner->session != nullptr || hudShown().has_value(); }));
  }
  // Shows the picture to the camera, then lets queued callbacks run and half a second pass, so
  // that a handover and the closing of the scanner are finished when this returns.
  void see(const CGImage& picture, CGPoint origin = kInWindow) {
    CameraScene::show(sceneWith(picture, origin));
    tavi::runPendingTasks();
    tavi::advanceClock(0.5);
  }
  std::string hudText() const { return hudShown().value_or(std::make_pair(std::string(), false)).first; }

  std::shared_ptr<UIViewController> opener;
  std::shared_ptr<QRCodeViewController> scanner;
  std::vector<std::string> handed;
  bool presentedWhenHanded = true;
};

TEST_F(ScannerTest, ACodeInTheWindowIsSortedAndOnlyOwnCodesAndLinksCloseTheScanner) {
  struct Case {
    const char* name;
    std::optional<std::string> qr;  // nothing: the product code
    std::optional<std::string> handed;  // nothing: the hint shows and scanning goes on
  };
  // The first five characters are dropped from an own code, whatever the fifth is: "TaVi:123456"
  // gives "123456", and "TaViABCDEF" loses "TaViA" and gives "BCDEF". "TaVi:" is exactly five
  // characters long, leaves no user id and falls to the hint like plain text. A link is handed
  // over whole, query included.
  const Case cases[] = {
      {"own code", "TaVi:123456", "123456"},
      {"own code without the colon", "TaViABCDEF", "BCDEF"},
      {"web link", "https://example.com/a?b=1", "https://example.com/a?b=1"},
      {"plain text", "hello", std::nullopt},
      {"the prefix and no user", "TaVi:", std::nullopt},
      {"product code", std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    open();
    ASSERT_TRUE(scanner->session);
    ASSERT_TRUE(scanner->session->isRunning());
    see(c.qr ? tavi::qrCodeImage(*c.qr, 4) : tavi::testing_support::ean13Image("6901234567892", 1, 60));
    if (c.handed) {
      EXPECT_EQ(handed, std::vector<std::string>{*c.handed});
      EXPECT_FALSE(presentedWhenHanded) << "the opener hears once the scanner is gone";
      EXPECT_FALSE(scanner->session->isRunning());
      EXPECT_FALSE(opener->presentedViewController());
    } else {
      EXPECT_TRUE(handed.empty());
      EXPECT_EQ(hudText(), "不属于塔维炒股的二维码");
      EXPECT_TRUE(scanner->session->isRunning());
      EXPECT_TRUE(opener->presentedViewController());
    }
    // Closes the scanner in the cases where it stayed open. The clock then runs on because a hint
    // still showing would satisfy the wait in open() before the next scanner has its session.
    opener->dismissViewControllerAnimated(false);
    tavi::advanceClock(2.0);
  }
}

TEST_F(ScannerTest, OnlyTheWindowReadsAndAnOwnCodeIsHandedOnce) {
  open();
  // The picture's top edge is at y 420 and the window ends at 344, so no part of the code is
  // inside. Neither a handover nor the hint may follow, which shows that the code was ignored and
  // not merely sorted as foreign.
  see(tavi::qrCodeImage("TaVi:10087", 4), CGPointMake(120, 420));
  EXPECT_TRUE(handed.empty()) << "a code below the window is not read";
  EXPECT_FALSE(hudShown());
  see(tavi::qrCodeImage("TaVi:10087", 4));
  // A different user id arrives after the first was handed over. The list must still hold "10087"
  // alone; a second entry would mean the opener is called again for a scanner it has already seen
  // close.
  see(tavi::qrCodeImage("TaVi:10088", 4));
  EXPECT_EQ(handed, std::vector<std::string>{"10087"});
}

TEST_F(ScannerTest, TheCameraPermissionDecidesWhetherTheCameraStarts) {
  struct Case {
    AVAuthorizationStatus status;
    bool hasCamera;
    bool started;
    std::string hud;
  };
  // Only an outright denial brings the hint. Restricted and undecided permissions start the camera
  // just as a granted one does, while a phone without a camera gets neither a session nor a hint.
  const Case cases[] = {{AVAuthorizationStatus::Denied, true, false, "请到 设置>隐私>相机 开启相机权限."},
                        {AVAuthorizationStatus::Restricted, true, true, ""},
                        {AVAuthorizationStatus::NotDetermined, true, true, ""},
                        {AVAuthorizationStatus::Authorized, false, false, ""}};
  for (const auto& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.status));
    CameraSettings::set(c.status, c.hasCamera);
    handed.clear();
    opener = tavi::makeUI<UIViewController>();
    window()->setRootViewController(opener);
    scanner = std::dynamic_pointer_cast<QRCodeViewController>(
        ZUViewControllerFactory::viewControllerWithClass(kQRCodeViewControllerClass));
    ASSERT_TRUE(scanner);
    opener->presentViewController(tavi::makeUI<UINavigationController>(scanner), false);
    // Here the scan is requested after the presentation, the reverse of open(), so the permission
    // check has to work in both orders.
    scanner->scanQRAtDelegateController(nullptr, [this](const std::string& text) { handed.push_back(text); });
    drain();
    EXPECT_EQ(scanner->session != nullptr, c.started);
    if (c.started) { EXPECT_TRUE(scanner->session->isRunning()); }
    EXPECT_EQ(hudText(), c.hud);
    EXPECT_EQ(scanner->albumButton->titleForState(UIControlStateNormal), "从相册选择") << "the bar stays";
    // Lets the hint of the denied case run out, because the next case expects no hint at all.
    tavi::advanceClock(3.0);
  }
}

TEST_F(ScannerTest, AnAlbumPictureIsSortedLikeTheCamerasCode) {
  // The pictures are picked by position, counted from 0 in the order of the file names, so
  // position 4 is "5.jpg". A file added between them shifts the positions in the table below.
  const std::string folder = std::filesystem::path(home_.path()) / "album";
  std::filesystem::create_directories(folder);
  ASSERT_TRUE(tavi::qrCodeImage("TaVi:10090", 6).writePNG(folder + "/1.png"));
  ASSERT_TRUE(tavi::qrCodeImage("hello", 6).writePNG(folder + "/2.png"));
  ASSERT_TRUE(CGImage::imageWithColor(UIColor(1, 1, 1, 1), CGSizeMake(100, 100)).writePNG(folder + "/3.png"));
  ASSERT_TRUE(tavi::testing_support::ean13Image("6901234567892").writePNG(folder + "/4.png"));
  ASSERT_TRUE(writePhotographedCode(folder + "/5.jpg"));
  PickerSettings::setFolder(folder);
  struct Case {
    size_t picture;
    std::optional<std::string> handed;
    std::string hud;
  };
  // Two hints are told apart: a QR code that was read but is foreign, and a picture that yields no
  // QR text. The product code falls under the second here, although the camera answers the same
  // kind of code with the first, because the album path looks for QR codes alone.
  const Case cases[] = {{0, "10090", ""},
                        {1, std::nullopt, "不属于塔维炒股的二维码"},
                        {2, std::nullopt, "未识别的图片"},
                        {3, std::nullopt, "未识别的图片"},
                        {4, "10090", ""}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.picture);
    open();
    ASSERT_TRUE(tavi::tapView(scanner->albumButton));
    tavi::advanceClock(1.0);
    auto picker = image_picker_testing::frontPicker(window());
    ASSERT_TRUE(picker);
    EXPECT_EQ(picker->sourceType(), UIImagePickerControllerSourceType::PhotoLibrary);
    EXPECT_FALSE(picker->allowsEditing());
    ASSERT_TRUE(image_picker_testing::tapPicture(window(), c.picture));
    tavi::advanceClock(1.0);
    // A handed-over code has closed the scanner by now and may have left it without a navigation
    // controller, so that pointer is tested before it is used.
    EXPECT_FALSE(scanner->navigationController() && scanner->navigationController()->presentedViewController())
        << "the picker is gone";
    if (c.handed) {
      EXPECT_EQ(handed, std::vector<std::string>{*c.handed});
      EXPECT_FALSE(opener->presentedViewController());
    } else {
      EXPECT_TRUE(handed.empty());
      EXPECT_EQ(hudText(), c.hud);
      EXPECT_TRUE(opener->presentedViewController());
    }
    opener->dismissViewControllerAnimated(false);
    tavi::advanceClock(2.0);
  }
}

// A phone's photo is read off the main thread: the picker goes at once and the scanner stays,
// answering, until the code is read; a second photo picked meanwhile hands over nothing more.
TEST_F(ScannerTest, AnAlbumPhotoIsReadOffTheMainThread) {
  const std::string folder = std::filesystem::path(home_.path()) / "album-photo";
  std::filesystem::create_directories(folder);
  ASSERT_TRUE(writePhotographedCode(folder + "/1.jpg"));
  PickerSettings::setFolder(folder);
  // Holds back the picture work until release(), which makes "still being read" a lasting state
  // that the loop can examine, not a race with a worker thread.
  picture_queue_testing::HeldPictureQueue busy;
  open();
  // Both rounds pick the same photo, so two reads are waiting when the queue is released and each
  // of them would yield "10090".
  for (int pick = 0; pick < 2; ++pick) {
    ASSERT_TRUE(tavi::tapView(scanner->albumButton));
    tavi::advanceClock(1.0);
    ASSERT_TRUE(image_picker_testing::tapPicture(window(), 0));
    tavi::advanceClock(1.0);
    EXPECT_FALSE(image_picker_testing::frontPicker(window())) << "the picker is gone";
    EXPECT_TRUE(handed.empty()) << "the photo is still being read";
    EXPECT_EQ(opener->presentedViewController(), scanner->navigationController()) << "the scanner stays";
  }
  busy.release();
  ASSERT_TRUE(waitFor([&] { return !handed.empty(); }));
  // The wait above ends with the first handover. This extra second gives the second read time to
  // arrive, so a duplicate would show in the list or as a hint.
  tavi::advanceClock(1.0);
  EXPECT_EQ(handed, std::vector<std::string>{"10090"});
  EXPECT_FALSE(opener->presentedViewController());
  EXPECT_EQ(hudText(), "");
}

TEST_F(ScannerTest, LooksLikeAScannerAndOpensTheOwnCode) {
  open();
  // Puts a code in the camera's view but below the window, so the rendered screen has something to
  // show while the scanner stays open for the checks that follow.
  CameraScene::show(sceneWith(tavi::qrCodeImage("https://example.com", 4), CGPointMake(120, 420)));
  tavi::runPendingTasks();
  auto navigation = scanner->navigationController();
  ASSERT_TRUE(navigation);
  // On a 375-point screen the left edge is (375 - 180) / 2 = 97.5. The line's expected frame below
  // is the end of its run, 164 + 180 = 344, the window's bottom edge.
  EXPECT_EQ(scanner->cropRect, CGRectMake((UIScreen::mainScreen().bounds().size.width - 180) / 2, 164, 180, 180));
  EXPECT_EQ(scanner->scanIndicater->frame(), CGRectMake(scanner->cropRect.origin.x, 344, 180, 1))
      << "the line runs down the window";
  renderToPng(*navigation->view(), "qr_scanner");
  // The bar and its navigation controller are held in local pointers, so the colour can still be
  // read after the scanner has been dismissed at the end of the test.
  auto bar = navigation->navigationBar();
  const UIColor dark(74.0 / 255, 74.0 / 255, 74.0 / 255, 1);
  EXPECT_EQ(bar->backgroundColor(), dark) << "the scanner's bar is dark";
  tavi::tapButton(scanner->myQRCodeButton);
  tavi::advanceClock(1.0);
  EXPECT_EQ(navigation->topViewController()->className(), "ZUQRCodeInfoViewController");
  // The screens after the scanner get the bar as it was before it.
  EXPECT_NE(bar->backgroundColor(), dark);
  EXPECT_EQ(bar->backgroundImage(UIBarPosition::Any, UIBarMetrics::Default), nullptr);
  // Returning to the scanner must darken the bar a second time, so the saved look has to be taken
  // and given back on every appearance, not once in the scanner's life.
  navigation->popViewControllerAnimated(false);
  tavi::advanceClock(1.0);
  EXPECT_EQ(bar->backgroundColor(), dark) << "back on the scanner";
  opener->dismissViewControllerAnimated(false);
  tavi::advanceClock(1.0);
  EXPECT_NE(bar->backgroundColor(), dark) << "the closed scanner leaves its bar as it found it";
}

TEST(QRPictureTest, AMadePictureReadsBackThroughItsLogo) {
  tavi::testing_support::AppFixture app;
  CGGraphicsInstallBackend();
  // The link is the harder case: a longer text needs more modules in the same 300 points, so the
  // logo, whose size is fixed, hides more of them.
  for (const std::string text : {"TaVi:10086", "https://example.com/user/html/index.html"}) {
    SCOPED_TRACE(text);
    // The logo's size follows the logo picture, not the code: at this side it covers few enough
    // modules for the error correction to restore them.
    auto picture = QRCodeViewController::createQRForString(text, UIColor::redColor(), 300);
    ASSERT_TRUE(picture);
    EXPECT_EQ(picture->size(), CGSizeMake(300, 300));
    EXPECT_EQ(QRCodeViewController::stringFromImage(*picture), text);
  }
  // A picture without a code must give no value, which callers can tell from an empty text.
  auto blank = UIImage::imageWithBitmap(CGImage::imageWithColor(UIColor(1, 1, 1, 1), CGSizeMake(50, 50)).toBitmap());
  EXPECT_FALSE(QRCodeViewController::stringFromImage(*blank));
}

}  // namespace
