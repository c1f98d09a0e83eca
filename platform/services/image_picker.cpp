#include "platform/services/image_picker.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <map>
#include <set>
#include <string_view>

#include "platform/foundation/dispatch.h"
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
std::function<void()> decodeGate;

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

// The centred square of the picture in `bytes`, at most `side` pixels across (never enlarged): a
// JPEG is decoded straight at about that size. Any thread.
std::optional<CGImage> centredSquare(std::string_view bytes, CGFloat side) {
  auto covering = CGImage::imageWithData(bytes, CGImageFit::Covering, CGSizeMake(side, side));
  if (!covering) return std::nullopt;
  const CGSize size = covering->size();
  const CGFloat square = std::min(size.width, size.height);
  return covering->cropped(CGRectMake(std::floor((size.width - square) / 2), std::floor((size.height - square) / 2),
                                      square, square));
}

constexpr long kColumns = 4;
constexpr CGFloat kSpacing = 2;
constexpr char kCellIdentifier[] = "picture";
// Pictures decoded at once, on the worker pool: two keep a phone's photos coming at about twice the
// pace of one, and hold the bytes of no more than two files at a time.
constexpr size_t kDecodeLanes = 2;
// The most small pictures kept, about three screens of cells (those in sight are never let go): a
// folder of thousands of photos scrolled through holds no more than these.
constexpr size_t kKeptPictures = 84;

class PictureCell : public UICollectionViewCell {
 public:
  using UICollectionViewCell::UICollectionViewCell;
  void didInit() override {
    UICollectionViewCell::didInit();
    // What a cell shows until its picture comes.
    contentView()->setBackgroundColor(UIColor(0.93, 0.93, 0.93, 1));
    picture = tavi::makeUI<UIImageView>(contentView()->bounds());
    picture->setAutoresizingMask(UIViewAutoresizingFlexibleWidth | UIViewAutoresizingFlexibleHeight);
    picture->setContentMode(UIViewContentMode::ScaleAspectFill);
    picture->setClipsToBounds(true);
    contentView()->addSubview(picture);
  }
  std::shared_ptr<UIImageView> picture;
};

// The picker's one page: the folder's pictures as a grid of squares, or the words that there are none.
// Each cell shows its picture's centred square decoded once at the cell's size off the main thread,
// the cells in sight first, so the grid shows, scrolls and takes taps while the pictures come; no
// picture is held at its own size.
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
    auto paths = owner->availableImagePaths();
    if (paths != paths_) {
      paths_ = std::move(paths);
      // Pictures on their way belong to the former list.
      ++listGeneration_;
      pictures_.clear();
      unreadable_.clear();
      decoding_.clear();
    }
    empty_->setHidden(!paths_.empty());
    grid_->reloadData();
  }

  long numberOfItemsInSection(UICollectionView&, long) override { return static_cast<long>(paths_.size()); }

  UICollectionViewCellPtr cellForItemAtIndexPath(UICollectionView& view, const NSIndexPath& indexPath) override {
    auto cell = std::dynamic_pointer_cast<PictureCell>(view.dequeueReusableCellWithReuseIdentifier(kCellIdentifier, indexPath));
    if (!cell) return nullptr;
    const auto found = pictures_.find(static_cast<size_t>(indexPath.item()));
    cell->picture->setImage(found != pictures_.end() ? found->second : nullptr);
    if (found == pictures_.end()) decodeSoon();
    return cell;
  }

  std::optional<CGSize> sizeForItemAtIndexPath(UICollectionView& view, const NSIndexPath&) override {
    const CGFloat side = cellSide(view);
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
  std::weak_ptr<PictureGridViewController> weakSelf() { return sharedAs<PictureGridViewController>(); }
  static CGFloat cellSide(UICollectionView& view) {
    return std::floor((view.bounds().size.width - kSpacing * (kColumns - 1)) / kColumns);
  }
  std::shared_ptr<UIImagePickerController> picker() const {
    return std::dynamic_pointer_cast<UIImagePickerController>(navigationController());
  }
  void cancel() {
    auto owner = picker();
    if (owner && !owner->isBeingDismissed()) owner->cancel();
  }

  // Cells ask while the grid lays out; the pictures in sight are known once it has.
  void decodeSoon() {
    if (decodeScheduled_) return;
    decodeScheduled_ = true;
    tavi::dispatchMain([weak = weakSelf()] {
      if (auto self = weak.lock()) {
        self->decodeScheduled_ = false;
        self->decodeInSight();
      }
    });
  }

  // Starts the decoding of pictures in sight that have none yet, in the grid's order, while lanes
  // are free. A picture scrolled out of sight before its turn is not decoded.
  void decodeInSight() {
    auto owner = picker();
    if (!owner || owner->isBeingDismissed()) return;
    const CGFloat side = std::ceil(cellSide(*grid_) * UIScreen::mainScreen().scale());
    for (const NSIndexPath& indexPath : grid_->indexPathsForVisibleItems()) {
      if (decoding_.size() >= kDecodeLanes) return;
      const auto index = static_cast<size_t>(indexPath.item());
      if (index >= paths_.size() || pictures_.count(index) || decoding_.count(index) || unreadable_.count(index)) continue;
      decoding_.insert(index);
      tavi::dispatchGlobal([weak = weakSelf(), index, path = paths_[index], side, generation = listGeneration_,
                            gate = decodeGate] {
        if (gate) gate();
        std::shared_ptr<const ImageBitmap> pixels;
        if (auto bytes = tavi::readFile(path)) {
          if (auto square = centredSquare(*bytes, side)) pixels = std::move(*square).toBitmap();
        }
        tavi::dispatchMain([weak, index, generation, pixels = std::move(pixels)] {
          if (auto self = weak.lock()) self->pictureDecoded(index, generation, pixels);
        });
      });
    }
  }

  void pictureDecoded(size_t index, uint64_t generation, const std::shared_ptr<const ImageBitmap>& pixels) {
    if (generation != listGeneration_) return;
    decoding_.erase(index);
    if (!pixels) {
      unreadable_.insert(index);
    } else {
      auto picture = UIImage::imageWithBitmap(pixels, UIScreen::mainScreen().scale());
      pictures_[index] = picture;
      const NSIndexPath indexPath = NSIndexPath::indexPathForItem(static_cast<long>(index), 0);
      if (auto cell = std::dynamic_pointer_cast<PictureCell>(grid_->cellForItemAtIndexPath(indexPath))) {
        cell->picture->setImage(picture);
      }
      forgetPicturesOutOfSight(index);
    }
    decodeInSight();
  }

  // Past kKeptPictures, the pictures out of sight farthest from the one that came go first.
  void forgetPicturesOutOfSight(size_t near) {
    if (pictures_.size() <= kKeptPictures) return;
    std::set<size_t> inSight;
    for (const NSIndexPath& indexPath : grid_->indexPathsForVisibleItems()) inSight.insert(static_cast<size_t>(indexPath.item()));
    std::vector<size_t> kept;
    for (const auto& [index, picture] : pictures_) {
      if (!inSight.count(index)) kept.push_back(index);
    }
    const auto distance = [near](size_t index) { return index > near ? index - near : near - index; };
    std::sort(kept.begin(), kept.end(), [&](size_t a, size_t b) { return distance(a) > distance(b); });
    for (size_t i = 0; i < kept.size() && pictures_.size() > kKeptPictures; ++i) pictures_.erase(kept[i]);
  }

  std::shared_ptr<UICollectionView> grid_;
  std::shared_ptr<UILabel> empty_;
  std::vector<std::string> paths_;
  // The small pictures decoded so far, by index in paths_; those being decoded; files that did not
  // decode (not tried again while the list stands).
  std::map<size_t, std::shared_ptr<UIImage>> pictures_;
  std::set<size_t> decoding_;
  std::set<size_t> unreadable_;
  uint64_t listGeneration_ = 0;
  bool decodeScheduled_ = false;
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
void PickerSettings::setDecodeGateForTesting(std::function<void()> gate) { decodeGate = std::move(gate); }
void PickerSettings::resetForTesting() {
  configuredFolder.reset();
  decodeGate = nullptr;
}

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
  if (choosing_) return true;
  const auto paths = availableImagePaths();
  if (index >= paths.size()) return false;
  auto data = tavi::readFile(paths[index]);
  if (!data) return false;
  UIImagePickerMediaInfo info;
  info.mediaType = "public.image";
  info.originalImage = UIImage::imageWithData(std::move(*data));
  if (!info.originalImage) return false;
  if (!allowsEditing_) {
    if (auto target = delegate()) target->imagePickerControllerDidFinishPickingMediaWithInfo(*this, info);
    return true;
  }
  // The square as the crop shows it across the screen, at the screen's pixels; cut off the main
  // thread, which only ever holds the choice itself.
  const CGFloat side = UIScreen::mainScreen().bounds().size.width * UIScreen::mainScreen().scale();
  std::weak_ptr<UIImagePickerController> weak = sharedAs<UIImagePickerController>();
  tavi::dispatchGlobal([weak, choice = ++choice_, bytes = info.originalImage->encodedData(), side] {
    std::shared_ptr<const ImageBitmap> pixels;
    CGFloat scale = 1;
    if (auto square = centredSquare(bytes, side)) {
      scale = square->scale();
      pixels = std::move(*square).toBitmap();
    }
    tavi::dispatchMain([weak, choice, pixels = std::move(pixels), scale] {
      if (auto self = weak.lock()) self->squareMade(choice, pixels, scale);
    });
  });
  choosing_ = std::move(info);
  return true;
}

void UIImagePickerController::squareMade(uint64_t choice, std::shared_ptr<const ImageBitmap> pixels, CGFloat scale) {
  if (choice != choice_ || !choosing_) return;
  UIImagePickerMediaInfo info = std::move(*choosing_);
  choosing_.reset();
  // A file that does not decode picks nothing: the grid stays for another choice.
  if (!pixels || isBeingDismissed()) return;
  info.editedImage = UIImage::imageWithBitmap(std::move(pixels), scale);
  if (auto target = delegate()) target->imagePickerControllerDidFinishPickingMediaWithInfo(*this, info);
}

void UIImagePickerController::cancel() {
  // A choice still being made is given up.
  choosing_.reset();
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
