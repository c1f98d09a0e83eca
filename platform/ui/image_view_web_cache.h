// Image views that show a picture from an address: the placeholder at once, then the image
// downloaded over HTTP(S) (platform/net: certificate and host checks on, 4 MB at most) and kept in
// a process-wide memory cache by address, so the next view asking for the same address shows it at
// once without a request. A failed download, an answer that is not a PNG or JPEG image, or an
// address that is not http(s) leaves the placeholder. A view given another address (or none)
// before its download ended ignores the earlier answer. Main thread only.
#pragma once

#include <memory>
#include <string>

class UIImage;
class UIImageView;

namespace tavi {

void setImageWithURL(const std::shared_ptr<UIImageView>& view, const std::string& url,
                     std::shared_ptr<UIImage> placeholder);
// The address the view was last given ("" for none).
std::string imageURLOfView(const UIImageView& view);

class WebImageCache {
 public:
  static constexpr size_t kCapacity = 200;
  static WebImageCache& shared();
  std::shared_ptr<UIImage> imageForURL(const std::string& url) const;
  // Keeps at most kCapacity images; the oldest stored goes first.
  void storeImage(const std::string& url, std::shared_ptr<UIImage> image);
  void clear();
  // Downloads started so far (tests).
  size_t downloadCount() const { return downloads_; }
  void countDownload() { ++downloads_; }

 private:
  struct Impl;
  WebImageCache();
  std::shared_ptr<Impl> impl_;
  size_t downloads_ = 0;
};

}  // namespace tavi
