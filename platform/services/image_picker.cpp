#include "platform/services/image_picker.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string_view>

#include "platform/foundation/files.h"
#include "platform/foundation/text.h"
#include "platform/graphics/image.h"
#include "platform/services/photo_album.h"
#include "platform/ui/alert.h"
#include "platform/ui/button.h"
#include "platform/ui/collection_view.h"
#include "platform/ui/image.h"
#include "platform/ui/image_view.h"
#include "platform/ui/label.h"
#include "platform/ui/window.h"

namespace {

std::optional<std::string> configuredFolder;

struct CameraState {
  AVAuthorizationStatus status = AVAuthorizationStatus::Authorized;
  bool present = true;
};
std::optional<CameraState> configuredCamera;

CameraState cameraFromEnvironment() {
  CameraState state;
  const char* value = std::getenv("TAVI_CAMERA");
  if (!value) return state;
  const std::string_view text(value);
  if (text == "denied") state.status = AVAuthorizationStatus::Denied;
  if (text == "restricted") state.status = AVAuthorizationStatus::Restricted;
  if (text == "notDetermined") state.status = AVAuthorizationStatus::NotDetermined;
  if (text == "none") state.present = false;
  return state;
}

const CameraState& camera() {
  if (!configuredCamera) configuredCamera = cameraFromEnvironment();
  return *configuredCamera;
}

bool isPictureName(const std::string& name) {
  const std::string lower = tavi::toLower(name);
  for (const char* suffix : {".png", ".jpg", ".jpeg"}) {
    const std::string_view end(suffix);
    if (lower.size() > end.size() && lower.compare(lower.size() - end.size(), end.size(), end) == 0) return true;
  }
  return false;
}

// The centred square of the picture, as the system's crop gives it when the user moves nothing.
std::shared_ptr<UIImage> centredSquare(const std::string& data) {
  auto decoded = CGImage::imageWithData(data);
  if (!decoded) return nullptr;
  const CGSize size = decoded->size();
  const CGFloat side = std::min(size.width, size.height);
  CGImage square = decoded->cropped(CGRectMake((size.width - side) / 2, (size.height - side) / 2, side, side));
  auto png = square.pngData();
  return png ? UIImage::imageWithData(*png, square.scale()) : nullptr;
}

constexpr long kColumns = 4;
constexpr CGFloat kSpacing = 2;
constexpr char kCellIdentifier[] = "picture";

class PictureCell : public UICollectionViewCell {
 public:
  using UICollectionViewCell::UICollectionViewCell;
  void didInit() override {
    UICollectionViewCell::didInit();
    picture = tavi::makeUI<UIImageView>(contentView()->bounds());
    picture->setAutoresizingMask(UIViewAutoresizingFlexibleWidth | UIViewAutoresizingFlexibleHeight);
    picture->setContentMode(UIViewContentMode::ScaleAspectFill);
    picture->setClipsToBounds(true);
    contentView()->addSubview(picture);
  }
  std::shared_ptr<UIImageView> picture;
};

// The picker's one page: the folder's pictures as a grid of squares, or the words that there are none.
class PictureGridViewController : public UIViewController,
                                  public UICollectionViewDataSource,
                                  public UICollectionViewDelegate {
 public:
  void viewDidLoad() override {
    UIViewController::viewDidLoad();
    auto root = view();
    root->setBackgroundColor(UIColor::whiteColor());
    grid_ = tavi::makeUI<UICollectionView>(root->bounds(), std::make_shared<UICollectionViewLeftAlignedLayout>());
    grid_->setAutoresizingMask(UIViewAutoresizingFlexibleWidth | UIViewAutoresizingFlexibleHeight);
    grid_->setBackgroundColor(UIColor::whiteColor());
    grid_->setAlwaysBounceVertical(true);
    grid_->registerClass(kCellIdentifier, [](const std::string&) { return tavi::makeUI<PictureCell>(CGRectZero); });
    grid_->setDataSource(sharedAs<PictureGridViewController>());
    grid_->setDelegate(sharedAs<PictureGridViewController>());
    root->addSubview(grid_);

    empty_ = tavi::makeUI<UILabel>(root->bounds());
    empty_->setAutoresizingMask(UIViewAutoresizingFlexibleWidth | UIViewAutoresizingFlexibleHeight);
    empty_->setText("没有照片");
    empty_->setTextAlignment(NSTextAlignment::Center);
    empty_->setTextColor(UIColor::grayColor());
    empty_->setFont(UIFont::systemFontOfSize(17));
    root->addSubview(empty_);

    auto back = UINavigationBar::makeBackStyleButton();
    back->addTarget(tavi::bindAction(sharedAs<PictureGridViewController>(), &PictureGridViewController::cancel),
                    UIControlEventTouchUpInside);
    navigationItem().setLeftBarButtonItem(std::make_shared<UIBarButtonItem>(back));
    navigationItem().setRightBarButtonItem(std::make_shared<UIBarButtonItem>(
        "取消", UIBarButtonItemStyle::Plain,
        tavi::bindAction(sharedAs<PictureGridViewController>(), &PictureGridViewController::cancel)));
  }

  // The folder is read each time the picker shows, so a picture added meanwhile is there.
  void viewWillAppear(bool animated) override {
    UIViewController::viewWillAppear(animated);
    auto owner = picker();
    if (!owner) return;
    setTitle(owner->sourceType() == UIImagePickerControllerSourceType::Camera ? "拍照" : "照片");
    paths_ = owner->availableImagePaths();
    empty_->setHidden(!paths_.empty());
    grid_->reloadData();
  }

  long numberOfItemsInSection(UICollectionView&, long) override { return static_cast<long>(paths_.size()); }

  UICollectionViewCellPtr cellForItemAtIndexPath(UICollectionView& view, const NSIndexPath& indexPath) override {
    auto cell = std::dynamic_pointer_cast<PictureCell>(view.dequeueReusableCellWithReuseIdentifier(kCellIdentifier, indexPath));
    if (!cell) return nullptr;
    const auto index = static_cast<size_t>(indexPath.item());
    cell->picture->setImage(index < paths_.size() ? UIImage::imageWithContentsOfFile(paths_[index]) : nullptr);
    return cell;
  }

  std::optional<CGSize> sizeForItemAtIndexPath(UICollectionView& view, const NSIndexPath&) override {
    const CGFloat side = std::floor((view.bounds().size.width - kSpacing * (kColumns - 1)) / kColumns);
    return CGSizeMake(side, side);
  }
  std::optional<CGFloat> minimumLineSpacingForSectionAtIndex(UICollectionView&, long) override { return kSpacing; }
  std::optional<CGFloat> minimumInteritemSpacingForSectionAtIndex(UICollectionView&, long) override { return kSpacing; }

  void didSelectItemAtIndexPath(UICollectionView& view, const NSIndexPath& indexPath) override {
    view.deselectItemAtIndexPath(indexPath, false);
    auto owner = picker();
    if (!owner || owner->isBeingDismissed()) return;
    // An unreadable file picks nothing: the grid stays for another choice.
    (void)owner->pickImageAtIndex(static_cast<size_t>(indexPath.item()));
  }

 private:
  std::shared_ptr<UIImagePickerController> picker() const {
    return std::dynamic_pointer_cast<UIImagePickerController>(navigationController());
  }
  void cancel() {
    auto owner = picker();
    if (owner && !owner->isBeingDismissed()) owner->cancel();
  }

  std::shared_ptr<UICollectionView> grid_;
  std::shared_ptr<UILabel> empty_;
  std::vector<std::string> paths_;
};

}  // namespace

std::string PickerSettings::folder() {
  if (!configuredFolder) {
    const char* value = std::getenv("TAVI_PICKER_FOLDER");
    configuredFolder = value ? value : "";
  }
  return configuredFolder->empty() ? tavi::PhotoAlbum::folder() : *configuredFolder;
}

void PickerSettings::setFolder(const std::string& folder) { configuredFolder = folder; }
void PickerSettings::resetForTesting() { configuredFolder.reset(); }

AVAuthorizationStatus CameraSettings::authorizationStatus() { return camera().status; }
bool CameraSettings::hasCamera() { return camera().present; }
void CameraSettings::set(AVAuthorizationStatus status, bool hasCamera) { configuredCamera = CameraState{status, hasCamera}; }
void CameraSettings::resetForTesting() { configuredCamera.reset(); }

UIImagePickerController::UIImagePickerController() : UINavigationController(tavi::makeUI<PictureGridViewController>()) {}

bool UIImagePickerController::isSourceTypeAvailable(UIImagePickerControllerSourceType type) {
  if (type == UIImagePickerControllerSourceType::Camera) return CameraSettings::hasCamera();
  return true;
}

void UIImagePickerController::alertCameraUnavailable() {
  auto alert = tavi::makeUI<UIAlertView>(std::nullopt, std::string("没有检测到摄像头"), nullptr, std::string("确定"),
                                         std::vector<std::string>{});
  alert->show();
}

std::vector<std::string> UIImagePickerController::availableImagePaths() const {
  std::vector<std::string> paths;
  const std::string folder = PickerSettings::folder();
  if (folder.empty()) return paths;
  for (const auto& name : tavi::contentsOfDirectory(folder)) {
    if (isPictureName(name)) paths.push_back(tavi::joinPath(folder, name));
  }
  return paths;
}

bool UIImagePickerController::pickImageAtIndex(size_t index) {
  const auto paths = availableImagePaths();
  if (index >= paths.size()) return false;
  auto data = tavi::readFile(paths[index]);
  if (!data) return false;
  UIImagePickerMediaInfo info;
  info.mediaType = "public.image";
  info.originalImage = UIImage::imageWithData(*data);
  if (!info.originalImage) return false;
  if (allowsEditing_) info.editedImage = centredSquare(*data);
  if (auto target = delegate()) target->imagePickerControllerDidFinishPickingMediaWithInfo(*this, info);
  return true;
}

void UIImagePickerController::cancel() {
  if (auto target = delegate()) {
    target->imagePickerControllerDidCancel(*this);
  } else {
    dismissViewControllerAnimated(true);
  }
}

bool UIImagePickerController::accessibilityPerformEscape() {
  if (!isBeingDismissed()) cancel();
  return true;
}
