// Image views and buttons that show a picture from an address: the placeholder at once, then the
// image downloaded over HTTP(S) (platform/net: certificate and host checks on, 4 MB at most) and
// kept in a process-wide memory cache by address and on disk (Library/Caches/ImageCache, one file
// per address, named by its digest), so the next view asking for the same address shows it at once,
// also after a restart, without a request. A failed download, an answer that is not a PNG or JPEG
// image, or an address that is not http(s) leaves the placeholder. A view given another address
// (or none) before its download ended ignores the earlier answer. Addresses may carry an access
// token, so they are never logged. Main thread only.
#pragma once

#include <functional>
#include <memory>
#include <string>

class UIButton;
class UIImage;
class UIImageView;

namespace tavi {

// `cacheKey` names the picture in the caches instead of the address (an address that carries a
// token of the moment keeps one picture across tokens, and no token is written into a cache).
void setImageWithURL(const std::shared_ptr<UIImageView>& view, const std::string& url,
                     std::shared_ptr<UIImage> placeholder, const std::string& cacheKey = {});
// Shows one of the application's own pictures (or none) on a view that may have been given an
// address before, as a reused row is: a download still on its way for that address no longer
// lands here, and the view is given no address.
void setImageWithoutURL(const std::shared_ptr<UIImageView>& view, std::shared_ptr<UIImage> image);
// The button's background image for the normal state.
void setBackgroundImageWithURL(const std::shared_ptr<UIButton>& button, const std::string& url,
                               std::shared_ptr<UIImage> placeholder, const std::string& cacheKey = {});
// The picture alone, through the same caches: `completion` gets it at once when kept, else once
// downloaded; nullptr at once for an address that is not http(s). A failed download never calls
// back. Main thread.
void loadImageWithURL(const std::string& url, const std::string& cacheKey,
                      std::function<void(std::shared_ptr<UIImage> image)> completion);
// The cache key the view (or button) was last given, the address when none was ("" for none).
std::string imageURLOfView(const UIImageView& view);
std::string imageURLOfButton(const UIButton& button);

class WebImageCache {
 public:
  static constexpr size_t kCapacity = 200;
  static WebImageCache& shared();
  std::shared_ptr<UIImage> imageForURL(const std::string& url) const;
  // Keeps at most kCapacity images; the oldest stored goes first.
  void storeImage(const std::string& url, std::shared_ptr<UIImage> image);
  // Forgets the images in memory.
  void clear();
  // Removes the pictures kept on disk.
  void clearDisk();
  // Where the picture of `url` is kept on disk.
  static std::string diskPath(const std::string& url);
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
