#include "platform/services/image_picker.h"

#include <algorithm>
#include <cstdlib>
#include <string_view>

#include "platform/foundation/files.h"
#include "platform/foundation/text.h"
#include "platform/graphics/image.h"
#include "platform/ui/image.h"
#include "platform/ui/image_view.h"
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

}  // namespace

std::string PickerSettings::folder() {
  if (!configuredFolder) {
    const char* value = std::getenv("TAVI_PICKER_FOLDER");
    configuredFolder = value ? value : "";
  }
  return *configuredFolder;
}

void PickerSettings::setFolder(const std::string& folder) { configuredFolder = folder; }
void PickerSettings::resetForTesting() { configuredFolder.reset(); }

AVAuthorizationStatus CameraSettings::authorizationStatus() { return camera().status; }
bool CameraSettings::hasCamera() { return camera().present; }
void CameraSettings::set(AVAuthorizationStatus status, bool hasCamera) { configuredCamera = CameraState{status, hasCamera}; }
void CameraSettings::resetForTesting() { configuredCamera.reset(); }

UIImagePickerController::UIImagePickerController() = default;

bool UIImagePickerController::isSourceTypeAvailable(UIImagePickerControllerSourceType type) {
  if (type == UIImagePickerControllerSourceType::Camera) return CameraSettings::hasCamera();
  return true;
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
  if (auto target = delegate()) target->imagePickerControllerDidCancel(*this);
}

void UIImagePickerController::viewDidLoad() {
  UIViewController::viewDidLoad();
  // The offered pictures as a grid of squares, four to a row.
  auto root = view();
  root->setBackgroundColor(UIColor(0.1, 0.1, 0.1, 1));
  const CGFloat side = root->bounds().size.width / 4;
  size_t index = 0;
  for (const auto& path : availableImagePaths()) {
    auto cell = tavi::makeUI<UIImageView>(
        CGRectMake((index % 4) * side + 1, 64 + (index / 4) * side + 1, side - 2, side - 2));
    cell->setContentMode(UIViewContentMode::ScaleAspectFill);
    cell->setClipsToBounds(true);
    cell->setImage(UIImage::imageWithContentsOfFile(path));
    root->addSubview(cell);
    ++index;
  }
}
