#include "platform/services/capture_session.h"

#include <gtest/gtest.h>

#include "platform/foundation/clock.h"
#include "platform/foundation/notification_center.h"
#include "platform/foundation/run_loop.h"
#include "platform/graphics/image.h"
#include "platform/services/barcode_testing.h"
#include "platform/services/image_picker.h"
#include "platform/services/qr_code.h"

namespace {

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
      for (int x = 0; x < picture.pixelWidth(); ++x) page.data()[(y + top) * 800 + x + left] = picture.data()[y * picture.pixelWidth() + x];
    }
  };
  paste(tavi::qrCodeImage("TaVi:10087", 6), 20, 20);
  paste(tavi::testing_support::ean13Image("6901234567892"), 420, 100);
  return page;
}

class CaptureSessionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    CameraScene::resetForTesting();
    CameraSettings::set(AVAuthorizationStatus::Authorized, true);
  }
  void TearDown() override {
    CameraScene::resetForTesting();
    CameraSettings::resetForTesting();
    tavi::RunLoop::main().discardPending();
  }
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
    CameraScene::clear();
    auto session = running(c.types, c.interest);
    CameraScene::show(page());
    EXPECT_TRUE(collector_->seen.empty()) << "delivered on the main loop's next turn";
    tavi::RunLoop::main().runPending();
    std::vector<std::string> values;
    for (const auto& code : collector_->seen) values.push_back(code.stringValue);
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
  CameraScene::show(page());
  tavi::RunLoop::main().runPending();
  EXPECT_TRUE(collector_->seen.empty());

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
  session->startRunning();
  EXPECT_EQ(announced, 2) << "starting with a picture on the scene";
  centre.removeObserver(token);
}

}  // namespace
