#include "platform/ui/image_view_web_cache.h"

#include <deque>
#include <map>
#include <unordered_map>

#include "platform/foundation/log.h"
#include "platform/net/http_session.h"
#include "platform/ui/image.h"
#include "platform/ui/image_view.h"

namespace tavi {

namespace {

constexpr int64_t kMaxImageBytes = 4 * 1024 * 1024;

// The address each living view was given last; entries of views gone are swept on the way.
std::unordered_map<const UIImageView*, std::pair<std::weak_ptr<UIImageView>, std::string>>& addresses() {
  static std::unordered_map<const UIImageView*, std::pair<std::weak_ptr<UIImageView>, std::string>> map;
  return map;
}

void rememberAddress(const std::shared_ptr<UIImageView>& view, const std::string& url) {
  auto& map = addresses();
  for (auto it = map.begin(); it != map.end();) {
    it = it->second.first.expired() ? map.erase(it) : std::next(it);
  }
  map[view.get()] = {view, url};
}

std::shared_ptr<HttpSession> imageSession() {
  static std::shared_ptr<HttpSession> session = [] {
    HttpSessionConfiguration configuration;
    configuration.maxResponseBytes = kMaxImageBytes;
    return HttpSession::make(configuration);
  }();
  return session;
}

}  // namespace

struct WebImageCache::Impl {
  std::map<std::string, std::shared_ptr<UIImage>> images;
  std::deque<std::string> order;
};

WebImageCache::WebImageCache() : impl_(std::make_shared<Impl>()) {}

WebImageCache& WebImageCache::shared() {
  static WebImageCache* cache = new WebImageCache();
  return *cache;
}

std::shared_ptr<UIImage> WebImageCache::imageForURL(const std::string& url) const {
  auto it = impl_->images.find(url);
  return it == impl_->images.end() ? nullptr : it->second;
}

void WebImageCache::storeImage(const std::string& url, std::shared_ptr<UIImage> image) {
  if (!image) return;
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

std::string imageURLOfView(const UIImageView& view) {
  auto it = addresses().find(&view);
  return it != addresses().end() && !it->second.first.expired() ? it->second.second : std::string();
}

void setImageWithURL(const std::shared_ptr<UIImageView>& view, const std::string& url,
                     std::shared_ptr<UIImage> placeholder) {
  if (!view) return;
  rememberAddress(view, url);
  auto& cache = WebImageCache::shared();
  if (auto cached = cache.imageForURL(url)) {
    view->setImage(cached);
    return;
  }
  view->setImage(std::move(placeholder));
  if (url.rfind("http://", 0) != 0 && url.rfind("https://", 0) != 0) return;
  cache.countDownload();
  std::weak_ptr<UIImageView> weak = view;
  imageSession()->dataTask(HttpRequest::get(url), [weak, url](const HttpResult& result) {
    if (!result.ok()) {
      TAVI_LOG(Info, "image", "no image from " + url + ": " + result.error->description);
      return;
    }
    auto image = UIImage::imageWithData(result.response.body);
    if (!image) {
      TAVI_LOG(Info, "image", "the answer of " + url + " is not an image");
      return;
    }
    WebImageCache::shared().storeImage(url, image);
    auto view = weak.lock();
    if (view && imageURLOfView(*view) == url) view->setImage(image);
  });
}

}  // namespace tavi
