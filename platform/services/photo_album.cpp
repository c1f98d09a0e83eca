#include "platform/services/photo_album.h"

#include <cstdlib>

#include "platform/foundation/files.h"
#include "platform/foundation/run_loop.h"
#include "platform/graphics/image.h"
#include "platform/graphics/picture_queue.h"

namespace tavi {
namespace {

std::optional<std::string>& folderSetting() {
  static std::optional<std::string> folder;
  return folder;
}

int& counter() {
  static int count = 0;
  return count;
}

}  // namespace

std::string PhotoAlbum::folder() {
  if (folderSetting()) return *folderSetting();
  if (const char* setting = std::getenv("TAVI_ALBUM_FOLDER")) return setting;
  return joinPath(homeDirectory(), "Album");
}

void PhotoAlbum::setFolder(std::optional<std::string> folder) { folderSetting() = std::move(folder); }

std::vector<std::string> PhotoAlbum::savedImages() {
  std::vector<std::string> paths;
  for (const auto& name : contentsOfDirectory(folder())) paths.push_back(joinPath(folder(), name));
  return paths;
}

void PhotoAlbum::saveImage(const CGImage& image, std::function<void(std::optional<std::string> error)> completion) {
  std::optional<std::string> error;
  std::string path;
  if (image.isNull()) {
    error = "the picture has no pixels";
  } else if (!makeDirectories(folder())) {
    error = "the album cannot be made";
  } else {
    // Names sort in the order saved: the count of this run after the pictures already there.
    const size_t index = contentsOfDirectory(folder()).size() + static_cast<size_t>(++counter());
    char name[32];
    std::snprintf(name, sizeof name, "IMG_%06zu.png", index);
    path = joinPath(folder(), name);
  }
  // Encoding a camera's photo as PNG takes a large part of a second: it is done on the picture queue,
  // which also keeps the outcomes in the order saved.
  pictureQueue().async([image = path.empty() ? CGImage() : image, path, error, completion = std::move(completion)]() mutable {
    if (!error && !image.writePNG(path)) error = "the picture cannot be written";
    RunLoop::main().post([completion = std::move(completion), error] {
      if (completion) completion(error);
    });
  });
}

}  // namespace tavi
