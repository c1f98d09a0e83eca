#include "platform/foundation/test_output_testing.h"
#include "platform/services/image_picker.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/dispatch.h"
#include "platform/foundation/files.h"
#include "platform/foundation/run_loop.h"
#include "platform/graphics/graphics_backend.h"
#include "platform/graphics/image.h"
#include "platform/graphics/picture_queue.h"
#include "platform/graphics/view_renderer.h"
#include "platform/services/image_picker_testing.h"
#include "platform/services/photo_album.h"
#include "platform/ui/image.h"
#include "platform/ui/image_view.h"
#include "platform/ui/label.h"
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

// The square edit is made on the worker pool and handed over on the main loop.
void handOverMade() {
  tavi::drainGlobal();
  tavi::RunLoop::main().runPending();
}

// What a picker with editing allowed hands over for the picture at `index`; nothing when it hands
// over nothing, or more than once.
std::optional<UIImagePickerMediaInfo> pickEdited(size_t index) {
  auto picker = tavi::makeUI<UIImagePickerController>();
  auto recorder = std::make_shared<Recorder>();
  picker->setDelegate(recorder);
  picker->setAllowsEditing(true);
  if (!picker->pickImageAtIndex(index)) return std::nullopt;
  handOverMade();
  if (recorder->picked.size() != 1) return std::nullopt;
  return recorder->picked[0];
}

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
  handOverMade();
  ASSERT_EQ(recorder->picked.size(), 2u);
  ASSERT_TRUE(recorder->picked[1].editedImage);
  EXPECT_EQ(recorder->picked[1].editedImage->size(), CGSizeMake(40, 40));

  EXPECT_FALSE(picker->pickImageAtIndex(2));
  picker->cancel();
  EXPECT_EQ(recorder->cancels, 1);
}

// A phone's photo is handed over as its file holds it, undecoded; its square edit is the crop as
// it shows across the screen, at the screen's pixels, not the photo's 3024 across.
TEST_F(ImagePickerTest, APhonesPhotoComesAsItsFileAndItsSquareEditAtTheScreensPixels) {
  image_picker_testing::ScopedPickerFolder photos(folder_ + "-photos", image_picker_testing::PhonePhotos(1));
  const auto picked = pickEdited(0);
  ASSERT_TRUE(picked);
  const auto& info = *picked;
  EXPECT_EQ(info.originalImage->size(), image_picker_testing::kPhonePhotoSize);
  EXPECT_EQ(info.originalImage->encodedData(), image_picker_testing::phonePhoto(false));
  ASSERT_TRUE(info.editedImage);
  const CGFloat side = UIScreen::mainScreen().bounds().size.width * UIScreen::mainScreen().scale();
  EXPECT_EQ(info.editedImage->size(), CGSizeMake(side, side)) << "at one pixel a point, as the system's edit";
  auto pixels = info.editedImage->bitmap();
  ASSERT_TRUE(pixels);
  const CGImage square = CGImage::fromBitmap(*pixels);
  EXPECT_GT(square.pixelAt(pixels->width / 2, 1).red(), 0.6) << "red at the top";
  EXPECT_GT(square.pixelAt(pixels->width / 2, pixels->height - 2).blue(), 0.6) << "blue at the bottom";
}

// Cutting a phone's photo to its square takes a large part of a second: the tap hands back at once
// and the choice comes on a later turn of the main loop; a second tap meanwhile chooses nothing more.
TEST_F(ImagePickerTest, TheSquareEditIsMadeOffTheMainThreadAndATapMeanwhileChoosesNothingMore) {
  image_picker_testing::ScopedPickerFolder photos(folder_ + "-square", image_picker_testing::PhonePhotos(2));
  auto picker = tavi::makeUI<UIImagePickerController>();
  auto recorder = std::make_shared<Recorder>();
  picker->setDelegate(recorder);
  picker->setAllowsEditing(true);
  ASSERT_TRUE(picker->pickImageAtIndex(0));
  EXPECT_TRUE(recorder->picked.empty()) << "the square is still being made";
  EXPECT_TRUE(picker->pickImageAtIndex(1)) << "taken, as the choice on its way";
  handOverMade();
  ASSERT_EQ(recorder->picked.size(), 1u) << "one choice, handed over once";
  EXPECT_EQ(recorder->picked[0].originalImage->encodedData(), image_picker_testing::phonePhoto(false)) << "the first";
  auto pixels = recorder->picked[0].editedImage ? recorder->picked[0].editedImage->bitmap() : nullptr;
  ASSERT_TRUE(pixels);
  EXPECT_GT(CGImage::fromBitmap(*pixels).pixelAt(pixels->width / 2, 1).red(), 0.6) << "the first photo's square";

  ASSERT_TRUE(picker->pickImageAtIndex(1));
  handOverMade();
  EXPECT_EQ(recorder->picked.size(), 2u) << "a choice after the hand-over is a new one";
}

// The picker as a screen in a window, its delegate dismissing it as every opener does.
class PickerScreenTest : public UITestBase {
 protected:
  class Opener : public UIViewController, public UIImagePickerControllerDelegate {
   public:
    void imagePickerControllerDidFinishPickingMediaWithInfo(UIImagePickerController& picker,
                                                            const UIImagePickerMediaInfo& info) override {
      picked.push_back(info.originalImage ? info.originalImage->size() : CGSizeZero);
      picker.dismissViewControllerAnimated(true);
    }
    void imagePickerControllerDidCancel(UIImagePickerController& picker) override {
      ++cancels;
      picker.dismissViewControllerAnimated(true);
    }
    void viewWillAppear(bool animated) override {
      UIViewController::viewWillAppear(animated);
      if (whileAppearing) whileAppearing();
    }
    std::vector<CGSize> picked;
    int cancels = 0;
    // What getting ready to show again costs the turn that uncovers the opener.
    std::function<void()> whileAppearing;
  };

  void SetUp() override {
    UITestBase::SetUp();
    CGGraphicsInstallBackend();
    window_ = makeWindow();
    opener_ = tavi::makeUI<Opener>();
    window_->setRootViewController(opener_);
  }
  void TearDown() override {
    window_->setRootViewController(nullptr);
    UITestBase::TearDown();
  }
  std::shared_ptr<UIImagePickerController> present() {
    auto picker = tavi::makeUI<UIImagePickerController>();
    picker->setDelegate(opener_);
    opener_->presentViewController(picker, true);
    tavi::advanceClock(UIViewController::kTransitionDuration);
    return picker;
  }
  std::string folder(const std::string& name) const {
    return tavi::joinPath(tavi::temporaryDirectory(), name + "-" + std::to_string(::getpid()));
  }

  std::shared_ptr<UIWindow> window_;
  std::shared_ptr<Opener> opener_;
};

TEST_F(PickerScreenTest, ATappedPictureIsHandedOverOnceAndTheBarOrEscapeCancels) {
  image_picker_testing::ScopedPickerFolder pictures(folder("grid"),
                                                    {CGSizeMake(30, 20), CGSizeMake(40, 90), CGSizeMake(50, 50)});
  auto picker = present();
  EXPECT_EQ(image_picker_testing::frontPicker(window_), picker);
  EXPECT_EQ(picker->topViewController()->title(), "照片");
  ASSERT_TRUE(image_picker_testing::tapPicture(window_, 1));
  ASSERT_EQ(opener_->picked, std::vector<CGSize>{CGSizeMake(40, 90)});
  // A second tap or an Escape while the picker slides away changes nothing.
  (void)image_picker_testing::tapPicture(window_, 2);  // judged by what the opener heard below
  (void)window_->performEscape();                      // as above
  tavi::advanceClock(UIViewController::kTransitionDuration);
  EXPECT_EQ(opener_->picked.size(), 1u);
  EXPECT_EQ(opener_->cancels, 0);
  EXPECT_FALSE(opener_->presentedViewController());

  for (const auto& way : image_picker_testing::waysOut()) {
    SCOPED_TRACE(way.name);
    const int before = opener_->cancels;
    present();
    ASSERT_TRUE(way.leave(window_));
    tavi::advanceClock(UIViewController::kTransitionDuration);
    EXPECT_EQ(opener_->cancels, before + 1);
    EXPECT_FALSE(opener_->presentedViewController()) << "back on the opener";
  }
  EXPECT_EQ(opener_->picked.size(), 1u);
  EXPECT_FALSE(window_->performEscape()) << "nothing in front takes Escape";
}

// Twenty of a phone's photos: each cell shows its photo's middle decoded once at the cell's size,
// away from the main thread, so the grid is there and answers a tap, 取消 and Escape at the next
// frame while the pictures come; the picked photo is handed over as its file holds it.
TEST_F(PickerScreenTest, APhonesPhotosShowAtTheCellsSizeAndTheGridAnswersAtTheNextFrame) {
  image_picker_testing::ScopedPickerFolder photos(folder("photos"), image_picker_testing::PhonePhotos{20});
  const auto nextFrame = [&] {
    tavi::RunLoop::main().runFor(1.0 / 60);
    (void)UIViewRenderer::fingerprintOfView(*window_);  // the window's digest, then its painting
    (void)UIViewRenderer::imageOfView(*window_, 2);
  };

  // At each phone width, in a window of its own.
  std::shared_ptr<UIImagePickerController> picker;
  for (const CGSize screen : {CGSizeMake(375, 667), CGSizeMake(320, 568)}) {
    SCOPED_TRACE(screen.width);
    window_->setRootViewController(nullptr);
    UIScreen::mainScreen().setBounds(CGRectMake(0, 0, screen.width, screen.height));
    window_ = makeWindow();
    opener_ = tavi::makeUI<Opener>();
    window_->setRootViewController(opener_);
    picker = present();
    auto grid = image_picker_testing::pickerGrid(window_);
    ASSERT_TRUE(grid);
    ASSERT_EQ(grid->numberOfItemsInSection(0), 20);
    const auto cells = grid->visibleCells();
    ASSERT_EQ(cells.size(), 20u) << "all in sight";
    const int side = static_cast<int>(cells[0]->bounds().size.width * UIScreen::mainScreen().scale());
    for (size_t i = 0; i < cells.size(); ++i) {
      SCOPED_TRACE(i);
      auto picture = tavi::findView<UIImageView>(cells[i]);
      ASSERT_TRUE(picture && picture->image()) << "the photo shows";
      auto pixels = picture->image()->bitmap();
      ASSERT_TRUE(pixels);
      EXPECT_EQ(pixels->width, side) << "decoded at the cell's size, not at the photo's";
      EXPECT_EQ(pixels->height, side);
      // The photo's middle: red over blue, or blue over red every other one.
      const CGImage shown = CGImage::fromBitmap(*pixels);
      const UIColor top = shown.pixelAt(side / 2, 2), bottom = shown.pixelAt(side / 2, side - 3);
      EXPECT_EQ(top.red() > top.blue(), i % 2 == 0) << "the top";
      EXPECT_EQ(bottom.red() > bottom.blue(), i % 2 == 1) << "the bottom";
    }
    ASSERT_TRUE(UIViewRenderer::writePNG(
        *window_, tavi::testOutputPath("picker_phone_photos_" + std::to_string(static_cast<int>(screen.width)) + ".png"), 2));
  }
  for (const auto& way : image_picker_testing::waysOut()) {
    SCOPED_TRACE(way.name);
    const int before = opener_->cancels;
    ASSERT_TRUE(way.leave(window_));
    nextFrame();
    EXPECT_EQ(opener_->cancels, before + 1);
    EXPECT_TRUE(picker->isBeingDismissed() || !opener_->presentedViewController());
    tavi::advanceClock(UIViewController::kTransitionDuration);
    EXPECT_FALSE(opener_->presentedViewController());
    picker = present();
  }

  // Shown at once, with no picture yet: a tap picks at the next frame, and the pictures still on
  // their way come to nothing.
  opener_->dismissViewControllerAnimated(false);
  picker = tavi::makeUI<UIImagePickerController>();
  picker->setDelegate(opener_);
  opener_->presentViewController(picker, false);
  auto grid = image_picker_testing::pickerGrid(window_);
  ASSERT_TRUE(grid && grid->cellForItemAtIndexPath(NSIndexPath::indexPathForItem(5, 0)));
  EXPECT_FALSE(tavi::findView<UIImageView>(grid->cellForItemAtIndexPath(NSIndexPath::indexPathForItem(5, 0)))->image());
  ASSERT_TRUE(image_picker_testing::tapPicture(window_, 5));
  nextFrame();
  ASSERT_EQ(opener_->picked, std::vector<CGSize>{image_picker_testing::kPhonePhotoSize});
  tavi::advanceClock(UIViewController::kTransitionDuration);
  EXPECT_FALSE(opener_->presentedViewController());
}

// Leaving the picker of twenty phone photos while none has been decoded yet: from the next frame on
// it slides down off the window, each frame drawn lower than the one before, the whole way, and
// then the opener shows; the photos still on their way hold none of it. Also when the turn that
// uncovers the opener takes long: the slide starts after it, so none of it is skipped.
TEST_F(PickerScreenTest, TheWayOutSlidesThePickerDownFromTheNextFrameWhileItsPhotosAreOnTheirWay) {
  image_picker_testing::ScopedPickerFolder photos(folder("leaving"), image_picker_testing::PhonePhotos{20});
  image_picker_testing::HeldPictureDecoding held;
  opener_->view()->setBackgroundColor(UIColor::blackColor());
  const int height = static_cast<int>(window_->bounds().size.height);
  // Where the picker's top edge is drawn, down the window's middle over the black opener; the
  // window's height once the picker is not drawn at all.
  const auto pickerTop = [&] {
    const CGImage frame = UIViewRenderer::imageOfView(*window_, 1);
    for (int y = 0; y < frame.pixelHeight(); ++y) {
      const UIColor c = frame.pixelAt(frame.pixelWidth() / 2, y);
      if (c.red() + c.green() + c.blue() > 0.1) return y;
    }
    return height;
  };
  for (const double readying : {0.0, 0.3}) {
    for (const auto& way : image_picker_testing::waysOut()) {
      SCOPED_TRACE(std::string(way.name) + ", the opener ready in " + std::to_string(readying) + " s");
      auto picker = present();
      auto grid = image_picker_testing::pickerGrid(window_);
      auto cell = grid ? grid->cellForItemAtIndexPath(NSIndexPath::indexPathForItem(0, 0)) : nullptr;
      auto firstPhoto = cell ? tavi::findView<UIImageView>(cell) : nullptr;
      ASSERT_TRUE(firstPhoto);
      ASSERT_EQ(pickerTop(), 0);
      opener_->whileAppearing = [&] { clock_.clock().advance(readying); };
      ASSERT_TRUE(way.leave(window_));
      opener_->whileAppearing = nullptr;
      std::vector<int> drawn;  // the picker's top, frame by frame, until it is gone
      while (opener_->presentedViewController() && drawn.size() < 60) {
        tavi::RunLoop::main().runFor(1.0 / 60);
        drawn.push_back(pickerTop());
        EXPECT_FALSE(firstPhoto->image()) << "its photo is still on the way";
      }
      ASSERT_GE(drawn.size(), 2u);
      EXPECT_GT(drawn.front(), 0) << "moving at the next frame";
      EXPECT_LT(drawn.front(), height / 10) << "from where it stood";
      EXPECT_EQ(drawn.back(), height) << "gone once dismissed";
      for (size_t i = 1; i + 1 < drawn.size(); ++i) EXPECT_GT(drawn[i], drawn[i - 1]) << "frame " << i;
      EXPECT_GE(drawn.size(), 20u) << "a frame each sixtieth of its 0.35 s";
      EXPECT_GT(drawn[drawn.size() - 2], height * 9 / 10) << "all the way down";
    }
  }
  held.release();
  tavi::drainGlobal();  // the photos let through end here, not in a later test
}

// A photo taken upright, which the camera stores lying on its side with the turn beside it: its cell
// shows it upright, and it is picked upright, whole and as the square edit, with the turn reported.
TEST_F(PickerScreenTest, APortraitPhotoShowsAndIsPickedUpright) {
  image_picker_testing::ScopedPickerFolder photos(folder("portrait"), std::vector<CGSize>{});
  ASSERT_TRUE(tavi::writeFileAtomically(tavi::joinPath(photos.path(), "01.jpg"), image_picker_testing::portraitPhonePhoto()));
  present();
  auto grid = image_picker_testing::pickerGrid(window_);
  auto cell = grid ? grid->cellForItemAtIndexPath(NSIndexPath::indexPathForItem(0, 0)) : nullptr;
  ASSERT_TRUE(cell);
  auto picture = tavi::findView<UIImageView>(cell);
  ASSERT_TRUE(picture && picture->image()) << "the photo shows";
  const CGImage shown = CGImage::fromBitmap(*picture->image()->bitmap());
  const int side = shown.pixelWidth();
  EXPECT_GT(shown.pixelAt(side / 2, 1).red(), 0.6) << "red at the top";
  EXPECT_GT(shown.pixelAt(side / 2, side - 2).blue(), 0.6) << "blue at the bottom";
  ASSERT_TRUE(image_picker_testing::tapPicture(window_, 0));
  EXPECT_EQ(opener_->picked, std::vector<CGSize>{CGSizeMake(3024, 4032)});
  tavi::advanceClock(UIViewController::kTransitionDuration);

  const auto edited = pickEdited(0);
  ASSERT_TRUE(edited);
  EXPECT_EQ(edited->originalImage->imageOrientation(), UIImageOrientation::Right);
  const CGImage original = CGImage::fromBitmap(*edited->originalImage->bitmap());
  EXPECT_EQ(original.pixelWidth(), 3024);
  EXPECT_GT(original.pixelAt(1512, 1).red(), 0.6) << "the whole photo upright";
  const CGImage square = CGImage::fromBitmap(*edited->editedImage->bitmap());
  EXPECT_GT(square.pixelAt(square.pixelWidth() / 2, 1).red(), square.pixelAt(square.pixelWidth() / 2, 1).blue())
      << "the square edit upright";
  EXPECT_GT(square.pixelAt(square.pixelWidth() / 2, square.pixelHeight() - 2).blue(),
            square.pixelAt(square.pixelWidth() / 2, square.pixelHeight() - 2).red());
}

TEST_F(PickerScreenTest, AnEmptyOrMissingFolderSaysSoAndWithoutOneCancelStillLeaves) {
  image_picker_testing::ScopedPickerFolder empty(folder("empty"), {});
  struct Case {
    std::string folder;
    bool hasPictures;
  };
  image_picker_testing::ScopedPickerFolder one(folder("one"), {CGSizeMake(10, 10)});
  const Case cases[] = {{empty.path(), false}, {folder("missing"), false}, {one.path(), true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.folder);
    PickerSettings::setFolder(c.folder);
    auto picker = present();
    auto grid = image_picker_testing::pickerGrid(window_);
    ASSERT_TRUE(grid);
    EXPECT_EQ(grid->numberOfItemsInSection(0), c.hasPictures ? 1 : 0);
    auto words = tavi::findViewWithText(picker->view(), "没有照片");
    EXPECT_EQ(static_cast<bool>(words), !c.hasPictures) << "the words show only over an empty grid";
    picker->setDelegate(nullptr);
    ASSERT_TRUE(image_picker_testing::tapCancel(window_));
    tavi::advanceClock(UIViewController::kTransitionDuration);
    EXPECT_FALSE(opener_->presentedViewController()) << "without a delegate the picker leaves by itself";
  }
}

TEST_F(PickerScreenTest, WithoutAFolderTheAlbumIsOfferedWithWhatWasSavedThere) {
  PickerSettings::setFolder("");
  tavi::PhotoAlbum::setFolder(folder("album"));
  tavi::PhotoAlbum::saveImage(CGImage::imageWithColor(UIColor(0, 1, 0, 1), CGSizeMake(12, 12)), nullptr);
  tavi::pictureQueue().drain();  // written off the main thread
  tavi::runPendingTasks();
  auto picker = present();
  ASSERT_TRUE(image_picker_testing::tapPicture(window_, 0));
  EXPECT_EQ(opener_->picked, std::vector<CGSize>{CGSizeMake(12, 12)});
  EXPECT_TRUE(tavi::removeItem(tavi::PhotoAlbum::folder()));
  tavi::PhotoAlbum::setFolder(std::nullopt);
  PickerSettings::resetForTesting();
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
