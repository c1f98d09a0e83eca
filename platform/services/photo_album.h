// Stand-in for the system's photo album, as screens save a picture into it: each saved picture is
// written as a PNG file into the album's folder (the setting TAVI_ALBUM_FOLDER, else "Album" in the
// home folder; PhotoAlbum::setFolder in tests), off the main thread on the picture queue
// (tavi::pictureQueue). The completion runs on the main loop once the file is written, in the order
// the pictures were saved, with nothing on success or the reason of a failure (a folder that cannot
// be made or written, a picture without pixels). Main thread only.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

class CGImage;

namespace tavi {

class PhotoAlbum {
 public:
  static void saveImage(const CGImage& image, std::function<void(std::optional<std::string> error)> completion);
  static std::string folder();
  static void setFolder(std::optional<std::string> folder);
  // The album's pictures, oldest first (file paths).
  static std::vector<std::string> savedImages();
};

}  // namespace tavi
