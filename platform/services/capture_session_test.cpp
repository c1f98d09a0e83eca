/*
 * Feeds a camera session drawn pictures instead of hardware: a page with a QR code and a product
 * code goes onto the shared CameraScene, a running session reads it, and the decoded codes reach a
 * recording delegate through the main run loop. The scene, the camera settings and the run loop
 * outlive a single test, so the fixture sets and clears them around each one. To check codes, a
 * test shows a picture, runs the pending main-loop work and only then looks at what was collected.
 * The last test leaves decoding aside and checks by rendered pixels how the preview layer scales
 * and follows the scene.
 */
#include "platform/services/capture_session.h"

#include <gtest/gtest.h>

#include <array>

#include "platform/foundation/clock.h"
#include "platform/foundation/notification_center.h"
#include "platform/foundation/run_loop.h"
#include "platform/graphics/graphics_backend.h"
#include "platform/graphics/image.h"
#include "platform/graphics/view_renderer.h"
#include "platform/services/barcode_testing.h"
#include "platform/services/image_picker.h"
#include "platform/services/qr_code.h"
#include "platform/ui/window.h"

namespace {

// Appends rather than replaces, so a picture read twice would show up as extra entries; a test
// that reuses the collector for several reads has to empty `seen` itself.
struct Collector : AVCaptureMetadataOutputObjectsDelegate {
  std::vector<AVMetadataMachineReadableCodeObject> seen;
  void captureOutputDidOutputMetadataObjects(AVCaptureMetadataOutput&,
                                             const std::vector<AVMetadataMachineReadableCodeObject>& objects) override {
    seen.insert(seen.end(), objects.begin(), objects.end());
  }
};

// A white page with a QR code in its left half and a product code in its right half.
CGImage page() {
  CGImage page = CGImage::imageWithColor(UIColor(1, 1, 1, 1), CGSizeMake(800, 300));
  auto paste = [&](const CGImage& picture, int left, int top) {
    for (int y = 0; y < picture.pixelHeight(); ++y) {
      // The page is indexed by its own row length of 800 and the picture by its own width. With
      // left 420 and top 100 the first pixel goes to 100 * 800 + 420 = 80420. There is no
      // clipping, so a picture has to fit on the page at its offset.
      for (int x = 0; x < picture.pixelWidth(); ++x) page.data()[(y + top) * 800 + x + left] = picture.data()[y * picture.pixelWidth() + x];
    }
  };
  paste(tavi::qrCodeImage("TaVi:10087", 6), 20, 20);
  // Starts at x 420, past the middle at 400, so a rect of interest from 0.5 with width 0.5 takes
  // in this code and leaves out the QR code.
  paste(tavi::testing_support::ean13Image("6901234567892"), 420, 100);
  return page;
}

class CaptureSessionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    CameraScene::resetForTesting();
    // Setting the camera outright also keeps TAVI_CAMERA from being consulted, so the outcome does
    // not depend on the environment.
    CameraSettings::set(AVAuthorizationStatus::Authorized, true);
  }
  void TearDown() override {
    CameraScene::resetForTesting();
    CameraSettings::resetForTesting();
    // Deliveries still queued are dropped, not run, so none is left over for the next test.
    tavi::RunLoop::main().discardPending();
  }
  // The interest is given in fractions of the picture, so the default covers all of it. Types and
  // rect are in place before the session starts, because a session started with a picture already
  // on the scene reads it at once.
  std::shared_ptr<AVCaptureSession> running(std::vector<std::string> types, CGRect interest = CGRectMake(0, 0, 1, 1)) {
    auto session = std::make_shared<AVCaptureSession>();
    session->addInput(AVCaptureDeviceInput::deviceInputWithDevice(AVCaptureDevice::defaultVideoDevice()));
    auto output = std::make_shared<AVCaptureMetadataOutput>();
    output->setMetadataObjectsDelegate(collector_);
    output->metadataObjectTypes = std::move(types);
    output->rectOfInterest = interest;
    session->addOutput(output);
    session->startRunning();
    return session;
  }
  tavi::ScopedManualClock clock_;
  // googletest builds a new fixture for each test, so the list starts empty; all the sessions that
  // running() makes within one test report to this same collector.
  std::shared_ptr<Collector> collector_ = std::make_shared<Collector>();
};

TEST_F(CaptureSessionTest, ARunningSessionReadsTheAskedTypesInsideItsRectOfInterest) {
  struct Case {
    const char* name;
    std::vector<std::string> types;
    CGRect interest;
    std::vector<std::string> values;
  };
  const Case cases[] = {
      {"every type, whole picture", {AVMetadataObjectTypeQRCode, AVMetadataObjectTypeEAN13Code}, CGRectMake(0, 0, 1, 1),
       {"TaVi:10087", "6901234567892"}},
      {"QR only", {AVMetadataObjectTypeQRCode}, CGRectMake(0, 0, 1, 1), {"TaVi:10087"}},
      {"the right half only", {AVMetadataObjectTypeQRCode, AVMetadataObjectTypeEAN13Code}, CGRectMake(0.5, 0, 0.5, 1),
       {"6901234567892"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    collector_->seen.clear();
    // Has to come before the session starts: it would otherwise read the former case's page at
    // once and add those codes to this case's.
    CameraScene::clear();
    auto session = running(c.types, c.interest);
    CameraScene::show(page());
    EXPECT_TRUE(collector_->seen.empty()) << "delivered on the main loop's next turn";
    tavi::RunLoop::main().runPending();
    std::vector<std::string> values;
    for (const auto& code : collector_->seen) values.push_back(code.stringValue);
    // The order in which codes from one picture arrive is not part of the check, so both lists are
    // sorted; "6901234567892" comes before "TaVi:10087".
    std::sort(values.begin(), values.end());
    auto expected = c.values;
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(values, expected);
    session->stopRunning();
  }
}

TEST_F(CaptureSessionTest, AStoppedSessionAndADeniedCameraReadNothing) {
  auto session = running({AVMetadataObjectTypeQRCode});
  session->stopRunning();
  // This page stays on the scene to the end of the test, and is the picture the late session below
  // finds.
  CameraScene::show(page());
  tavi::RunLoop::main().runPending();
  EXPECT_TRUE(collector_->seen.empty());

  // Permission and presence are separate switches: here a camera exists but access is denied, so
  // no input can be made; next there is no camera, so there is not even a device.
  CameraSettings::set(AVAuthorizationStatus::Denied, true);
  EXPECT_FALSE(AVCaptureDeviceInput::deviceInputWithDevice(AVCaptureDevice::defaultVideoDevice()));
  CameraSettings::set(AVAuthorizationStatus::Restricted, false);
  EXPECT_FALSE(AVCaptureDevice::defaultVideoDevice()) << "no camera";

  // A session started while a picture is on the scene reads it at once.
  CameraSettings::set(AVAuthorizationStatus::Authorized, true);
  auto late = running({AVMetadataObjectTypeQRCode});
  tavi::RunLoop::main().runPending();
  ASSERT_EQ(collector_->seen.size(), 1u);
  EXPECT_EQ(collector_->seen[0].type, AVMetadataObjectTypeQRCode);
}

TEST_F(CaptureSessionTest, TheFormatChangeIsAnnouncedBeforeEachReadSoTheRectOfInterestSetThenCounts) {
  auto session = running({AVMetadataObjectTypeQRCode, AVMetadataObjectTypeEAN13Code});
  int announced = 0;
  auto& centre = tavi::NotificationCenter::defaultCenter();
  // As a scanner does: narrow the output to the right half when the camera's format is known.
  auto token = centre.addObserverForName(AVCaptureInputPortFormatDescriptionDidChangeNotification, session->input().get(),
                                         [&](const tavi::Notification&) {
                                           ++announced;
                                           // The page holds both codes, so a read made with the
                                           // old, full rect would deliver two. Getting just the
                                           // product code proves that the announcement comes
                                           // before the read and that the read uses the rect as it
                                           // stands then.
                                           session->output()->rectOfInterest = CGRectMake(0.5, 0, 0.5, 1);
                                         });
  CameraScene::show(page());
  tavi::RunLoop::main().runPending();
  EXPECT_EQ(announced, 1);
  ASSERT_EQ(collector_->seen.size(), 1u);
  EXPECT_EQ(collector_->seen[0].stringValue, "6901234567892");

  session->stopRunning();
  CameraScene::show(page());
  EXPECT_EQ(announced, 1) << "a stopped session announces nothing";
  // The counter is checked without a turn of the main loop, so the announcement has to come inside
  // startRunning() itself, unlike the codes, which arrive later.
  session->startRunning();
  EXPECT_EQ(announced, 2) << "starting with a picture on the scene";
  // The observer captures locals by reference, so it must be gone before they leave scope.
  centre.removeObserver(token);
}

// The preview keeps a copy of the picture at the size it shows it, so each frame is cheap: it must
// still fill by its gravity, follow a new picture and a new size, and show nothing once the picture goes.
TEST_F(CaptureSessionTest, ThePreviewFillsItsBoundsWithThePictureAndFollowsANewPictureOrSize) {
  CGGraphicsInstallBackend();
  UIScreen::mainScreen().setScale(2);
  // Red on the left, blue on the right; aspect-fill in a square shows the middle half of it.
  CGImage halves = CGImage::imageWithColor(UIColor(1, 0, 0, 1), CGSizeMake(400, 200));
  for (int y = 0; y < 200; ++y) {
    for (int x = 200; x < 400; ++x) halves.data()[y * 400 + x] = 0xFF0000FFu;
  }
  const CGImage green = CGImage::imageWithColor(UIColor(0, 1, 0, 1), CGSizeMake(300, 300));
  auto session = running({});
  auto preview = std::make_shared<AVCaptureVideoPreviewLayer>(session);
  auto view = std::make_shared<UIView>(CGRectMake(0, 0, 100, 100));
  view->setBackgroundColor(UIColor(1, 1, 1, 1));
  view->layer().addSublayer(preview);
  auto colourAt = [&](CGFloat x, CGFloat y) {
    // Draws the view afresh on each call, at scale 1 so that a point is a pixel. Adding 0.5 before
    // the cast rounds each channel to 0 or 1, so 0.98 counts as 1 and slight scaling blur does not
    // matter.
    const CGImage drawn = UIViewRenderer::imageOfView(*view, 1);
    const UIColor c = drawn.pixelAt(static_cast<int>(x), static_cast<int>(y));
    return std::array<int, 3>{static_cast<int>(c.red() + 0.5), static_cast<int>(c.green() + 0.5), static_cast<int>(c.blue() + 0.5)};
  };
  const std::array<int, 3> red{1, 0, 0}, blue{0, 0, 1}, white{1, 1, 1};
  // The 400 by 200 picture fills this square at half size, 200 by 100, losing 50 points on each
  // side. So x 10 shows picture column (10 + 50) * 2 = 120, which is red, and x 90 shows column
  // 280, which is blue.
  preview->setFrame(CGRectMake(0, 0, 100, 100));
  CameraScene::show(halves);
  EXPECT_EQ(colourAt(10, 50), red);
  EXPECT_EQ(colourAt(90, 50), blue);

  CameraScene::show(green);
  EXPECT_EQ(colourAt(10, 50), (std::array<int, 3>{0, 1, 0})) << "a new picture shows";

  CameraScene::show(halves);
  // The height still sets the scale at one half, but now 75 points are cut from each side: x 5
  // shows column 160 and x 45 column 240, either side of the colour change at 200.
  preview->setFrame(CGRectMake(0, 0, 50, 100));
  EXPECT_EQ(colourAt(5, 50), red) << "narrower, it shows a narrower middle";
  EXPECT_EQ(colourAt(45, 50), blue);
  EXPECT_EQ(colourAt(75, 50), white) << "and nothing outside its bounds";

  CameraScene::clear();
  EXPECT_EQ(colourAt(10, 50), white);
}

}  // namespace
