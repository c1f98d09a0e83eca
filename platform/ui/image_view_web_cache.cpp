/*
 * Finds the picture for an address in memory, then on disk, then over HTTP, and hands it to a
 * view, a button or a callback. The public functions differ only in how they apply the picture;
 * fetchImage does the search and fills both caches. Beside the caches, a table remembers the key
 * each view was given last, and a late answer is shown only if that key is still the same. The
 * table, the memory cache and the session are process-wide and have no locks, so calls must stay
 * on the main thread.
 */
#include "platform/ui/image_view_web_cache.h"

#include <deque>
#include <map>
#include <unordered_map>

#include "platform/foundation/crypto.h"
#include "platform/foundation/files.h"
#include "platform/foundation/log.h"
#include "platform/net/http_session.h"
#include "platform/ui/button.h"
#include "platform/ui/image.h"
#include "platform/ui/image_view.h"

namespace tavi {

namespace {

constexpr int64_t kMaxImageBytes = 4 * 1024 * 1024;

// The address each living view or button was given last; entries of views gone are swept on the way.
std::unordered_map<const UIView*, std::pair<std::weak_ptr<UIView>, std::string>>& addresses() {
  // Keyed by raw pointer for lookup. The weak pointer beside it tells a living view from one that
  // is gone, whose memory a new view may have taken.
  static std::unordered_map<const UIView*, std::pair<std::weak_ptr<UIView>, std::string>> map;
  return map;
}

void rememberAddress(const std::shared_ptr<UIView>& view, const std::string& url) {
  auto& map = addresses();
  for (auto it = map.begin(); it != map.end();) {
    // erase returns the following entry, so the walk goes on without touching the removed one.
    it = it->second.first.expired() ? map.erase(it) : std::next(it);
  }
  map[view.get()] = {view, url};
}

std::string addressOf(const UIView& view) {
  auto it = addresses().find(&view);
  return it != addresses().end() && !it->second.first.expired() ? it->second.second : std::string();
}

std::string diskFolder() { return joinPath(cachesDirectory(), "ImageCache"); }

std::shared_ptr<HttpSession> imageSession() {
  // Made on first use and shared by later downloads; the size limit is fixed at that point.
  static std::shared_ptr<HttpSession> session = [] {
    HttpSessionConfiguration configuration;
    configuration.maxResponseBytes = kMaxImageBytes;
    return HttpSession::make(configuration);
  }();
  return session;
}

}  // namespace

// `order` holds each key of `images` once, first stored at the front. The two must change
// together, or eviction would miss entries.
struct WebImageCache::Impl {
  std::map<std::string, std::shared_ptr<UIImage>> images;
  std::deque<std::string> order;
};

WebImageCache::WebImageCache() : impl_(std::make_shared<Impl>()) {}

WebImageCache& WebImageCache::shared() {
  // Allocated and not deleted, so it can still be used while other statics are destroyed at exit.
  static WebImageCache* cache = new WebImageCache();
  return *cache;
}

std::shared_ptr<UIImage> WebImageCache::imageForURL(const std::string& url) const {
  auto it = impl_->images.find(url);
  return it == impl_->images.end() ? nullptr : it->second;
}

void WebImageCache::storeImage(const std::string& url, std::shared_ptr<UIImage> image) {
  if (!image) return;
  // Storing a known key again replaces the picture but keeps its place in the queue. Lookups do
  // not move it either: with 200 pictures held, a new key pushes out the one first stored, however
  // recently it was shown.
  if (!impl_->images.count(url)) impl_->order.push_back(url);
  impl_->images[url] = std::move(image);
  while (impl_->order.size() > kCapacity) {
    impl_->images.erase(impl_->order.front());
    impl_->order.pop_front();
  }
}

void WebImageCache::clear() {
  impl_->images.clear();
  impl_->order.clear();
  downloads_ = 0;
}

void WebImageCache::clearDisk() {
  if (!removeItem(diskFolder())) TAVI_LOG(Warning, "image", "cache folder not cleared: " + diskFolder());
}

std::string WebImageCache::diskPath(const std::string& url) { return joinPath(diskFolder(), md5HexLower(url)); }

std::string imageURLOfView(const UIImageView& view) { return addressOf(view); }
std::string imageURLOfButton(const UIButton& button) { return addressOf(button); }

namespace {

// The picture of `url`, kept under `key`: from memory, else from disk, else downloaded. `ready` runs
// at once with a kept picture (true); otherwise `missing` runs at once (the placeholder goes up) and,
// for an http(s) address, `ready` once the download brought a picture.
void fetchImage(const std::string& url, const std::string& key,
                const std::function<void(std::shared_ptr<UIImage>, bool kept)>& ready,
                const std::function<void()>& missing) {
  auto& cache = WebImageCache::shared();
  if (auto cached = cache.imageForURL(key)) return ready(cached, true);
  if (auto bytes = readFile(WebImageCache::diskPath(key))) {
    // A file that does not read as an image is passed over; a later successful download writes
    // over it.
    if (auto image = UIImage::imageWithData(std::move(*bytes))) {
      cache.storeImage(key, image);
      return ready(image, true);
    }
  }
  // Must come before the request starts, so that the placeholder cannot replace a downloaded
  // picture.
  if (missing) missing();
  // rfind from position 0 can only match at the start, so this is a prefix test; it is
  // case-sensitive.
  if (url.rfind("http://", 0) != 0 && url.rfind("https://", 0) != 0) return;
  cache.countDownload();
  // `key` and `ready` are copied because the answer comes after this function has returned.
  // `missing` must not be kept the same way: callers let it refer to their locals.
  imageSession()->dataTask(HttpRequest::get(url), [key, ready](const HttpResult& result) {
    if (!result.ok()) {
      TAVI_LOG(Info, "image", "no image: " + result.error->description);
      return;
    }
    auto image = UIImage::imageWithData(result.response.body);
    if (!image) {
      TAVI_LOG(Info, "image", "an image address answered something that is not an image");
      return;
    }
    // Stored before `ready` decides whether anyone still wants it, so an answer too late for its
    // view still serves the next request.
    WebImageCache::shared().storeImage(key, image);
    if (makeDirectories(diskFolder()) && !writeFileAtomically(WebImageCache::diskPath(key), result.response.body)) {
      TAVI_LOG(Info, "image", "an image could not be kept on disk");
    }
    ready(image, false);
  });
}

// Shows the picture of `url` through `apply`: from memory, else from disk, else the placeholder
// until the download comes, if the view still wants that picture then.
void loadImage(const std::shared_ptr<UIView>& view, const std::string& url, const std::string& key,
               std::shared_ptr<UIImage> placeholder, const std::function<void(UIView&, std::shared_ptr<UIImage>)>& apply) {
  // Must precede fetchImage: a kept picture runs the callback at once, and its check against the
  // remembered key would fail with the previous one still there.
  rememberAddress(view, key);
  std::weak_ptr<UIView> weak = view;
  fetchImage(
      url, key,
      [weak, key, apply](std::shared_ptr<UIImage> image, bool) {
        auto target = weak.lock();
        // Drops the picture if the view is gone or has since been given another key. Two addresses
        // under one cache key count as the same picture.
        if (target && addressOf(*target) == key) apply(*target, std::move(image));
      },
      [&] { apply(*view, std::move(placeholder)); });
}

}  // namespace

void setImageWithURL(const std::shared_ptr<UIImageView>& view, const std::string& url,
                     std::shared_ptr<UIImage> placeholder, const std::string& cacheKey) {
  if (!view) return;
  // The cast in the callback holds because the only view it is applied to is the UIImageView
  // passed here.
  loadImage(view, url, cacheKey.empty() ? url : cacheKey, std::move(placeholder),
            [](UIView& target, std::shared_ptr<UIImage> image) { static_cast<UIImageView&>(target).setImage(std::move(image)); });
}

void setImageWithoutURL(const std::shared_ptr<UIImageView>& view, std::shared_ptr<UIImage> image) {
  // The image goes up by the placeholder path, and the remembered key is replaced, so an earlier
  // download's answer fails the comparison in loadImage.
  setImageWithURL(view, "", std::move(image));
}

void setBackgroundImageWithURL(const std::shared_ptr<UIButton>& button, const std::string& url,
                               std::shared_ptr<UIImage> placeholder, const std::string& cacheKey) {
  if (!button) return;
  loadImage(button, url, cacheKey.empty() ? url : cacheKey, std::move(placeholder), [](UIView& target, std::shared_ptr<UIImage> image) {
    static_cast<UIButton&>(target).setBackgroundImage(std::move(image), UIControlStateNormal);
  });
}

void loadImageWithURL(const std::string& url, const std::string& cacheKey,
                      std::function<void(std::shared_ptr<UIImage> image)> completion) {
  if (!completion) return;
  const std::string key = cacheKey.empty() ? url : cacheKey;
  const bool web = url.rfind("http://", 0) == 0 || url.rfind("https://", 0) == 0;
  fetchImage(
      url, key, [completion](std::shared_ptr<UIImage> image, bool) { completion(std::move(image)); },
      [&] {
        // For a web address the callback waits for the download; calling it here as well would run
        // it twice.
        if (!web) completion(nullptr);
      });
}

}  // namespace tavi
