#include "platform/services/image_picker.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include "platform/foundation/files.h"
#include "platform/graphics/graphics_backend.h"
#include "platform/graphics/image.h"
#include "platform/ui/image.h"
#include "platform/ui/ui_test_fixture.h"

namespace image_picker_test {

class Recorder : public UIImagePickerControllerDelegate {
 public:
  void imagePickerControllerDidFinishPickingMediaWithInfo(UIImagePickerController&,
                                                          const UIImagePickerMediaInfo& info) override {
    picked.push_back(info);
  }
  void imagePickerControllerDidCancel(UIImagePickerController&) override { ++cancels; }
  std::vector<UIImagePickerMediaInfo> picked;
  int cancels = 0;
};

class ImagePickerTest : public UITestBase {
 protected:
  void SetUp() override {
    UITestBase::SetUp();
    CGGraphicsInstallBackend();
    folder_ = tavi::joinPath(tavi::temporaryDirectory(), "picker-" + std::to_string(::getpid()));
    EXPECT_TRUE(tavi::removeItem(folder_));
    ASSERT_TRUE(tavi::makeDirectories(folder_));
    ASSERT_TRUE(CGImage::imageWithColor(UIColor(1, 0, 0, 1), CGSizeMake(300, 200)).writePNG(folder_ + "/b.png"));
    ASSERT_TRUE(CGImage::imageWithColor(UIColor(0, 0, 1, 1), CGSizeMake(40, 90)).writePNG(folder_ + "/a.png"));
    ASSERT_TRUE(tavi::writeFileAtomically(folder_ + "/notes.txt", "not a picture"));
    PickerSettings::setFolder(folder_);
  }
  void TearDown() override {
    PickerSettings::resetForTesting();
    CameraSettings::resetForTesting();
    EXPECT_TRUE(tavi::removeItem(folder_));
    UITestBase::TearDown();
  }
  std::string folder_;
};

TEST_F(ImagePickerTest, OffersTheFolderPicturesInNameOrderAndHandsOverTheSquareEdit) {
  auto picker = tavi::makeUI<UIImagePickerController>();
  auto recorder = std::make_shared<Recorder>();
  picker->setDelegate(recorder);
  const auto paths = picker->availableImagePaths();
  ASSERT_EQ(paths.size(), 2u);
  EXPECT_EQ(paths[0], folder_ + "/a.png");

  ASSERT_TRUE(picker->pickImageAtIndex(1));
  ASSERT_EQ(recorder->picked.size(), 1u);
  EXPECT_EQ(recorder->picked[0].mediaType, "public.image");
  EXPECT_EQ(recorder->picked[0].originalImage->size(), CGSizeMake(300, 200));
  EXPECT_FALSE(recorder->picked[0].editedImage) << "no edit without editing allowed";

  picker->setAllowsEditing(true);
  ASSERT_TRUE(picker->pickImageAtIndex(0));
  ASSERT_TRUE(recorder->picked[1].editedImage);
  EXPECT_EQ(recorder->picked[1].editedImage->size(), CGSizeMake(40, 40));

  EXPECT_FALSE(picker->pickImageAtIndex(2));
  picker->cancel();
  EXPECT_EQ(recorder->cancels, 1);
}

TEST_F(ImagePickerTest, CameraPresenceAndPermissionComeFromTheSetting) {
  CameraSettings::set(AVAuthorizationStatus::Denied, true);
  EXPECT_EQ(AVCaptureDeviceAuthorizationStatusForVideo(), AVAuthorizationStatus::Denied);
  EXPECT_TRUE(UIImagePickerController::isSourceTypeAvailable(UIImagePickerControllerSourceType::Camera));
  CameraSettings::set(AVAuthorizationStatus::Authorized, false);
  EXPECT_FALSE(UIImagePickerController::isSourceTypeAvailable(UIImagePickerControllerSourceType::Camera));
  EXPECT_TRUE(UIImagePickerController::isSourceTypeAvailable(UIImagePickerControllerSourceType::PhotoLibrary));
}

}  // namespace image_picker_test
