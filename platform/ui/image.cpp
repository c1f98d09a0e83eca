#include "platform/ui/image.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <map>
#include <vector>

#include "platform/foundation/bundle.h"
#include "platform/foundation/files.h"
#include "platform/foundation/log.h"
#include "platform/foundation/text.h"

struct UIImageDecodedPixels {
  std::shared_ptr<const ImageBitmap> bitmap;
  // Pixels let go that someone else may still hold: found again rather than decoded a second time.
  std::weak_ptr<const ImageBitmap> letGo;
  // The drawing pass that last asked for them, and whether the keeper below lists them.
  uint64_t lastPass = 0;
  bool tracked = false;
};

namespace {

UIImage::Decoder& decoder() {
  static UIImage::Decoder d;
  return d;
}

std::map<std::string, std::shared_ptr<UIImage>, std::less<>>& namedCache() {
  static std::map<std::string, std::shared_ptr<UIImage>, std::less<>> cache;
  return cache;
}

// The images whose decoded pixels are held, with the last drawing pass that asked for them. A photo
// or avatar left on a screen the person went past lets its pixels go after a few passes and decodes
// them again, to the same pixels, should it be drawn again; an image that goes takes its pixels with
// it, passes or not.
class DecodedKeeper {
 public:
  void use(const std::shared_ptr<UIImageDecodedPixels>& held) {
    held->lastPass = pass_;
    if (held->tracked) return;
    held->tracked = true;
    // Without passes (no window) nothing is let go here; only the entries of images gone are pruned.
    if (entries_.size() >= 2 * pruneAt_) {
      std::erase_if(entries_, [](const std::weak_ptr<UIImageDecodedPixels>& entry) { return entry.expired(); });
      pruneAt_ = std::max<size_t>(kFirstPrune, entries_.size());
    }
    entries_.push_back(held);
  }
  void beginPass() {
    ++pass_;
    std::erase_if(entries_, [this](const std::weak_ptr<UIImageDecodedPixels>& entry) {
      std::shared_ptr<UIImageDecodedPixels> held = entry.lock();
      if (!held) return true;
      if (pass_ - held->lastPass <= kPassesKept) return false;
      held->letGo = held->bitmap;
      held->bitmap.reset();
      held->tracked = false;
      return true;
    });
  }

 private:
  // The digest and the painting of one picture are two passes.
  static constexpr uint64_t kPassesKept = 2;
  static constexpr size_t kFirstPrune = 64;
  std::vector<std::weak_ptr<UIImageDecodedPixels>> entries_;
  size_t pruneAt_ = kFirstPrune;
  uint64_t pass_ = 0;
};

DecodedKeeper& decodedKeeper() {
  static thread_local DecodedKeeper keeper;
  return keeper;
}

uint32_t be32(std::string_view d, size_t at) {
  return static_cast<uint32_t>(static_cast<uint8_t>(d[at])) << 24 | static_cast<uint32_t>(static_cast<uint8_t>(d[at + 1])) << 16 |
         static_cast<uint32_t>(static_cast<uint8_t>(d[at + 2])) << 8 | static_cast<uint8_t>(d[at + 3]);
}
uint32_t be16(std::string_view d, size_t at) {
  return static_cast<uint32_t>(static_cast<uint8_t>(d[at])) << 8 | static_cast<uint8_t>(d[at + 1]);
}

uint8_t byteAt(std::string_view d, size_t at) { return static_cast<uint8_t>(d[at]); }

// Hands `visit(marker, body)` each marker segment of JPEG bytes in turn, up to the first scan, the
// body cut to the bytes there are; stops when `visit` returns true or the bytes stop making sense.
template <class Visit>
void forEachJpegSegment(std::string_view d, Visit visit) {
  if (d.size() < 4 || byteAt(d, 0) != 0xFF || byteAt(d, 1) != 0xD8) return;
  size_t at = 2;
  while (at + 4 <= d.size()) {
    if (byteAt(d, at) != 0xFF) return;
    const uint8_t marker = byteAt(d, at + 1);
    if (marker == 0xFF) {  // fill byte
      ++at;
      continue;
    }
    if (marker == 0xD8 || marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7)) {
      at += 2;
      continue;
    }
    if (marker == 0xD9) return;
    const size_t length = be16(d, at + 2);
    const std::string_view body = d.substr(at + 4, std::min<size_t>(length < 2 ? 0 : length - 2, d.size() - (at + 4)));
    if (visit(marker, body) || marker == 0xDA || length < 2) return;
    at += 2 + length;
  }
}

// ---- EXIF: an APP1 segment of "Exif\0\0" and a TIFF structure whose first directory (IFD0) may
// hold the orientation. Offsets count from the TIFF header; either byte order.
constexpr uint8_t kApp1 = 0xE1;
constexpr std::string_view kExifHeader("Exif\0\0", 6);
constexpr size_t kTiffHeaderSize = 8;
constexpr size_t kDirectoryEntrySize = 12;
constexpr uint32_t kTiffMagic = 42;
constexpr uint32_t kOrientationTag = 0x0112;
constexpr uint32_t kShortType = 3;

UIImageOrientation orientationOfExifNumber(uint32_t number) {
  switch (number) {
    case 1: return UIImageOrientation::Up;
    case 2: return UIImageOrientation::UpMirrored;
    case 3: return UIImageOrientation::Down;
    case 4: return UIImageOrientation::DownMirrored;
    case 5: return UIImageOrientation::LeftMirrored;
    case 6: return UIImageOrientation::Right;
    case 7: return UIImageOrientation::RightMirrored;
    case 8: return UIImageOrientation::Left;
    default: return UIImageOrientation::Up;
  }
}

// The orientation in the TIFF structure `tiff`. Only IFD0 is read, so no chain of directories is
// followed: a block whose offsets loop costs no more than one that does not.
UIImageOrientation orientationInTiff(std::string_view tiff) {
  if (tiff.size() < kTiffHeaderSize) return UIImageOrientation::Up;
  bool little;
  if (tiff.substr(0, 2) == "II") {
    little = true;
  } else if (tiff.substr(0, 2) == "MM") {
    little = false;
  } else {
    return UIImageOrientation::Up;
  }
  // Callers keep `at + 2` (or `at + 4`) within `tiff`.
  auto u16 = [&](size_t at) -> uint32_t {
    return little ? byteAt(tiff, at) | static_cast<uint32_t>(byteAt(tiff, at + 1)) << 8 : be16(tiff, at);
  };
  auto u32 = [&](size_t at) -> uint32_t {
    return little ? u16(at) | u16(at + 2) << 16 : be32(tiff, at);
  };
  if (u16(2) != kTiffMagic) return UIImageOrientation::Up;
  const size_t directory = u32(4);
  if (directory < kTiffHeaderSize || directory > tiff.size() - 2) return UIImageOrientation::Up;
  const size_t entries = u16(directory);
  if (entries > (tiff.size() - directory - 2) / kDirectoryEntrySize) return UIImageOrientation::Up;
  for (size_t i = 0; i < entries; ++i) {
    const size_t entry = directory + 2 + i * kDirectoryEntrySize;
    if (u16(entry) != kOrientationTag) continue;
    // One SHORT, held in the first two bytes of the entry's value.
    if (u16(entry + 2) != kShortType || u32(entry + 4) != 1) return UIImageOrientation::Up;
    return orientationOfExifNumber(u16(entry + 8));
  }
  return UIImageOrientation::Up;
}

CGFloat scaleOfFileName(std::string_view file) {
  size_t dot = file.rfind('.');
  std::string_view stem = file.substr(0, dot);
  if (tavi::hasSuffix(stem, "@2x")) return 2;
  if (tavi::hasSuffix(stem, "@3x")) return 3;
  return 1;
}

}  // namespace

bool UIImage::readPixelSize(std::string_view d, int* width, int* height) {
  static const char kPng[] = "\x89PNG\r\n\x1a\n";
  if (d.size() >= 24 && d.substr(0, 8) == std::string_view(kPng, 8) && d.substr(12, 4) == "IHDR") {
    *width = static_cast<int>(be32(d, 16));
    *height = static_cast<int>(be32(d, 20));
    return *width > 0 && *height > 0;
  }
  bool found = false;
  forEachJpegSegment(d, [&](uint8_t marker, std::string_view body) {
    const bool isFrame = marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
    if (!isFrame) return false;
    if (body.size() >= 5) {
      *height = static_cast<int>(be16(body, 1));
      *width = static_cast<int>(be16(body, 3));
      found = *width > 0 && *height > 0;
    }
    return true;
  });
  return found;
}

UIImageOrientation UIImage::readOrientation(std::string_view data) {
  UIImageOrientation orientation = UIImageOrientation::Up;
  forEachJpegSegment(data, [&](uint8_t marker, std::string_view body) {
    // Other APP1 segments (XMP) may come first.
    if (marker != kApp1 || body.substr(0, kExifHeader.size()) != kExifHeader) return false;
    orientation = orientationInTiff(body.substr(kExifHeader.size()));
    return true;
  });
  return orientation;
}

std::shared_ptr<UIImage> UIImage::imageWithData(std::string data, CGFloat scale) {
  int w = 0, h = 0;
  if (!readPixelSize(data, &w, &h)) return nullptr;
  auto image = std::make_shared<UIImage>();
  image->orientation_ = readOrientation(data);
  if (UIImageOrientationSwapsSides(image->orientation_)) std::swap(w, h);
  if (scale <= 0) scale = 1;
  image->scale_ = scale;
  image->size_ = {w / scale, h / scale};
  image->encoded_ = std::make_shared<const std::string>(std::move(data));
  image->decoded_ = std::make_shared<UIImageDecodedPixels>();
  return image;
}

std::shared_ptr<UIImage> UIImage::imageWithContentsOfFile(const std::string& path) {
  std::optional<std::string> data = tavi::readFile(path);
  if (!data) return nullptr;
  size_t slash = path.rfind('/');
  auto image = imageWithData(std::move(*data), scaleOfFileName(slash == std::string::npos ? path : path.substr(slash + 1)));
  if (image) image->path_ = path;
  return image;
}

std::shared_ptr<UIImage> UIImage::imageWithBitmap(std::shared_ptr<const ImageBitmap> bitmap, CGFloat scale) {
  if (!bitmap) return nullptr;
  auto image = std::make_shared<UIImage>();
  if (scale <= 0) scale = 1;
  image->scale_ = scale;
  image->size_ = {bitmap->width / scale, bitmap->height / scale};
  image->bitmap_ = std::move(bitmap);
  image->decodeTried_ = true;
  return image;
}

std::shared_ptr<UIImage> UIImage::imageWithSize(CGSize size, CGFloat scale) {
  auto image = std::make_shared<UIImage>();
  image->size_ = size;
  image->scale_ = scale > 0 ? scale : 1;
  return image;
}

std::shared_ptr<UIImage> UIImage::imageNamed(std::string_view name) {
  if (name.empty()) return nullptr;
  auto& cache = namedCache();
  if (auto it = cache.find(name); it != cache.end()) return it->second;

  const std::string base = tavi::Bundle::main().resourcePath();
  std::vector<std::string> candidates;
  std::string n(name);
  bool hasExtension = tavi::hasSuffix(n, ".png") || tavi::hasSuffix(n, ".jpg") || tavi::hasSuffix(n, ".jpeg");
  if (hasExtension) {
    candidates.push_back(n);
  } else {
    for (const char* ext : {".png", ".jpg"}) {
      candidates.push_back(n + "@2x" + ext);
      candidates.push_back(n + ext);
      candidates.push_back(n + "@3x" + ext);
    }
  }
  std::shared_ptr<UIImage> image;
  for (const std::string& file : candidates) {
    std::string path = tavi::joinPath(base, file);
    if (!tavi::fileExists(path)) continue;
    image = imageWithContentsOfFile(path);
    if (image) break;
  }
  if (!image) {
    TAVI_LOG(Warning, "ui", "no image named " + n + ", a placeholder stands in");
    image = std::make_shared<UIImage>();
    image->size_ = kPlaceholderSize;
    image->placeholder_ = true;
  }
  image->name_ = n;
  cache.emplace(n, image);
  return image;
}

void UIImage::setDecoder(Decoder d) { decoder() = std::move(d); }
void UIImage::clearNamedCache() { namedCache().clear(); }

const std::string& UIImage::encodedData() const {
  static const std::string empty;
  return encoded_ ? *encoded_ : empty;
}

std::shared_ptr<const ImageBitmap> UIImage::bitmap() const {
  if (bitmap_ || decodeTried_ || !encoded_ || !decoded_ || !decoder()) return bitmap_;
  if (!decoded_->bitmap) decoded_->bitmap = decoded_->letGo.lock();
  if (!decoded_->bitmap) {
    decoded_->bitmap = decoder()(*encoded_);
    // Bytes that do not decode are not tried again.
    if (!decoded_->bitmap) {
      decodeTried_ = true;
      return nullptr;
    }
  }
  decodedKeeper().use(decoded_);
  return decoded_->bitmap;
}

void UIImage::beginDrawingPass() { decodedKeeper().beginPass(); }

uint64_t UIImage::contentDigest() const {
  if (contentDigest_ != 0) return contentDigest_;
  const void* data = nullptr;
  size_t size = 0;
  uint64_t h = 14695981039346656037ull;
  if (encoded_) {
    data = encoded_->data();
    size = encoded_->size();
  } else if (bitmap_) {
    data = bitmap_->pixels.data();
    size = bitmap_->pixels.size() * sizeof(uint32_t);
    h = (h ^ static_cast<uint64_t>(bitmap_->width)) * 0x9E3779B97F4A7C15ull;
  } else {
    return 0;
  }
  // Eight bytes at a time: a photo's bytes are hashed once, not for every frame that shows it.
  const auto* p = static_cast<const unsigned char*>(data);
  size_t i = 0;
  for (; i + 8 <= size; i += 8) {
    uint64_t word;
    std::memcpy(&word, p + i, 8);
    h = (h ^ word) * 0x9E3779B97F4A7C15ull;
    h ^= h >> 29;
  }
  for (; i < size; ++i) h = (h ^ p[i]) * 1099511628211ull;
  contentDigest_ = h != 0 ? h : 1;
  return contentDigest_;
}

void UIImage::keepDecodedPixels() const {
  if (decoded_ && decoded_->bitmap) decodedKeeper().use(decoded_);
}

std::shared_ptr<UIImage> UIImage::resizableImageWithCapInsets(UIEdgeInsets insets, UIImageResizingMode mode) const {
  auto copy = std::make_shared<UIImage>(*this);
  copy->capInsets_ = insets;
  copy->resizingMode_ = mode;
  return copy;
}

std::shared_ptr<UIImage> UIImage::imageWithRenderingMode(UIImageRenderingMode mode) const {
  auto copy = std::make_shared<UIImage>(*this);
  copy->renderingMode_ = mode;
  return copy;
}
