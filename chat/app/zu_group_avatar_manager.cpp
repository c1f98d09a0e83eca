/*
 * Composes a group's picture from avatars and builds the addresses of uploaded pictures. A
 * composition asks for one shared future per address, lets worker threads wait for the unfinished
 * ones, and draws on the main queue when all have their answer. The map of futures is the state
 * that calls share, guarded by the mutex together with the download counter. Drawing uses only
 * what its block captured, so it needs no lock. The address helpers read the base address and the
 * token at each call and keep nothing.
 */
#include "chat/app/zu_group_avatar_manager.h"

#include <algorithm>

#include "account/profile/zu_profile_manager.h"
#include "api/zu_https_request_manager.h"
#include "app/zu_im_models.h"
#include "platform/foundation/dispatch.h"
#include "platform/foundation/log.h"
#include "platform/foundation/text.h"
#include "platform/graphics/image.h"
#include "platform/graphics/view_renderer.h"
#include "platform/net/http_session.h"
#include "platform/ui/image.h"
#include "platform/ui/image_view.h"
#include "platform/ui/image_view_web_cache.h"
#include "platform/ui/window.h"

namespace {

bool isWebAddress(const std::string& url) {
  const std::string lower = tavi::toLower(url);
  return lower.rfind("http://", 0) == 0 || lower.rfind("https://", 0) == 0;
}

// One download on a worker thread: the picture, or nothing for a failure or an answer that is none.
std::optional<CGImage> download(const std::string& url) {
  // One session serves the downloads of all worker threads. The send blocks its caller until the
  // answer or the timeout, so this must not run on the main thread.
  static std::shared_ptr<tavi::HttpSession> session = tavi::HttpSession::make();
  tavi::HttpRequest request;
  request.url = url;
  request.timeout = 15;
  const tavi::HttpResult result = session->sendSynchronous(std::move(request));
  if (!result.ok()) return std::nullopt;
  return CGImage::imageWithData(result.response.body);
}

// Keeps empty parts: "a//b/" gives "a", "", "b", "". Joining with "/" therefore restores the exact
// text, and there is at least one part, so front() and back() are valid.
std::vector<std::string> split(const std::string& text) {
  std::vector<std::string> parts;
  size_t start = 0;
  for (;;) {
    const size_t slash = text.find('/', start);
    parts.push_back(text.substr(start, slash == std::string::npos ? std::string::npos : slash - start));
    if (slash == std::string::npos) break;
    start = slash + 1;
  }
  return parts;
}

}  // namespace

ZUGroupAvatarManager& ZUGroupAvatarManager::manager() {
  static ZUGroupAvatarManager composer;
  return composer;
}

std::vector<CGRect> ZUGroupAvatarManager::positionForCount(size_t count) {
  switch (count) {
    case 1:
      return {CGRectMake(10, 2, 163, 163)};
    case 2: {
      const CGRect first = CGRectMake(8, 22.375, 93.5, 93.5);
      // The second portrait starts 20 points before the first one's right edge: 8 + 93.5 - 20 =
      // 81.5.
      return {first, CGRectMake(first.origin.x + first.size.width - 20, 67.125, 93.5, 93.5)};
    }
    case 3: {
      const CGFloat side = 89.5;
      const CGRect top = CGRectMake(46.75, 2, side, side);
      // The bottom row begins 16 points above the top portrait's lower edge: 2 + 89.5 - 16 = 75.5.
      // The right one overlaps the left by 10: 8 + 89.5 - 10 = 87.5. The top one is returned last
      // so that it is drawn over both.
      const CGFloat bottomY = top.origin.y + side - 16;
      const CGRect left = CGRectMake(8, bottomY, side, side);
      return {left, CGRectMake(left.origin.x + side - 10, bottomY, side, side), top};
    }
    default:
      return {};
  }
}

// Lookup and insertion happen under one lock, so two compositions asking for the same address
// share one future. An empty answer stays in the map as well and is not tried again.
std::shared_future<std::optional<CGImage>> ZUGroupAvatarManager::avatarOf(const std::string& url) {
  std::lock_guard lock(mutex_);
  if (auto it = imagesMap_.find(url); it != imagesMap_.end()) return it->second;
  // A std::promise cannot be copied; the shared pointer lets the worker's lambda own it after this
  // method has returned.
  auto promise = std::make_shared<std::promise<std::optional<CGImage>>>();
  std::shared_future<std::optional<CGImage>> future = promise->get_future().share();
  imagesMap_[url] = future;
  if (!isWebAddress(url)) {
    // Only web addresses are fetched: anything else (a file, another scheme) draws the default.
    promise->set_value(std::nullopt);
    return future;
  }
  // Counts fetches only; a refused address has returned above.
  ++downloads_;
  tavi::dispatchGlobal([url, promise] { promise->set_value(download(url)); });
  return future;
}

void ZUGroupAvatarManager::mixImagesWithUrls(const std::vector<std::string>& urls, Completion block) {
  if (!block) return;
  if (urls.empty()) {
    tavi::logMessage(tavi::LogLevel::Info, "GroupAvatar", "url为空");
    return;
  }
  // This call's own addresses, places and avatars: another composition cannot change them.
  const std::vector<std::string> avatarUrls(urls.begin(), urls.begin() + static_cast<long>(std::min<size_t>(3, urls.size())));
  // Made from the shortened list, so each address has a place at the same index.
  const std::vector<CGRect> positions = positionForCount(avatarUrls.size());
  std::vector<std::shared_future<std::optional<CGImage>>> avatars;
  for (const auto& url : avatarUrls) avatars.push_back(avatarOf(url));
  auto group = std::make_shared<tavi::DispatchGroup>();
  for (const auto& avatar : avatars) {
    // A zero wait only asks whether the answer is there. Known avatars add no work to the group;
    // the others block a worker thread instead of the main one.
    if (avatar.wait_for(std::chrono::seconds(0)) != std::future_status::ready) {
      group->asyncGlobal([avatar] { avatar.wait(); });
    }
  }
  // Everything is captured by value because the caller has returned by the time this runs. Each
  // future is ready by now, so get() below does not block the main queue.
  group->notify([group, avatarUrls, positions, avatars, block = std::move(block)] {
    const CGFloat side = kCanvasSide;
    auto canvas = std::make_shared<UIView>(CGRectMake(0, 0, side, side));
    canvas->setBackgroundColor(UIColor::whiteColor());
    canvas->setOpaque(true);
    auto fallback = UIImage::imageNamed("icon_avatar_default");
    for (size_t i = 0; i < avatarUrls.size(); ++i) {
      // The reference points into the future's shared state, which the captured `avatars` keeps
      // alive.
      const std::optional<CGImage>& picture = avatars[i].get();
      std::shared_ptr<UIImage> image = fallback;
      if (picture && !picture->isNull()) image = UIImage::imageWithBitmap(picture->toBitmap(), picture->scale());
      // Image views elsewhere find the avatar without asking again.
      tavi::WebImageCache::shared().storeImage(avatarUrls[i], image);
      auto portrait = std::make_shared<UIImageView>(positions[i]);
      portrait->setImage(image);
      portrait->setContentMode(UIViewContentMode::ScaleAspectFill);
      // The places are square, so half the width makes a circle, for example 163 / 2 = 81.5.
      portrait->layer().setCornerRadius(positions[i].size.width / 2);
      portrait->layer().setBorderWidth(kBorderWidth);
      portrait->layer().setBorderColor(UIColor::whiteColor());
      portrait->setClipsToBounds(true);
      canvas->addSubview(portrait);
    }
    // Drawn at the screen's scale: 180 points become 360 pixels at scale 2.
    const CGImage composed = UIViewRenderer::imageOfView(*canvas, UIScreen::mainScreen().scale());
    block(UIImage::imageWithBitmap(composed.toBitmap(), composed.scale()));
  });
}

bool ZUGroupAvatarManager::needUpdateGroupAvatarWithUsers(const std::vector<std::shared_ptr<tavi::Object>>& users,
                                                          const std::vector<std::shared_ptr<ZUGroupMemberModel>>& members,
                                                          bool isAdd) {
  // A group of three shrinks to two and needs the two-avatar layout, while one of four still fills
  // three places, so there only the first three members matter.
  if ((isAdd && members.size() < 3) || (!isAdd && members.size() < 4)) return true;
  for (const auto& user : users) {
    std::optional<std::string> id;
    if (auto model = std::dynamic_pointer_cast<ZUUserModel>(user)) {
      id = model->userId;
    } else if (auto member = std::dynamic_pointer_cast<ZUGroupMemberModel>(user)) {
      id = member->uId;
    }
    // An entry of neither type, or a null one, has no id and decides nothing.
    if (!id) continue;
    // Past the early return there are at least three members, so this looks at indexes 0 to 2.
    for (size_t i = 0; i < std::min<size_t>(3, members.size()); ++i) {
      if (members[i] && members[i]->uId == id) return true;
    }
  }
  return false;
}

std::string ZUGroupAvatarManager::pngData(const UIImage& image) {
  auto bitmap = image.bitmap();
  return bitmap ? CGImage::fromBitmap(*bitmap, image.scale()).pngData().value_or("") : std::string();
}

std::string ZUGroupAvatarManager::groupAvatarWithOssid(const std::string& ossId) {
  return ZUHttpsRequestManager::hostBaseUrl().value_or("") + "/user/func_file_download/" + ossId + "/" +
         ZUProfileManager::manager().accessToken().value_or("");
}

namespace {

// "scheme://host[:port]" of an address, "" when it has none.
std::string originOf(const std::string& address) {
  const size_t scheme = address.find("://");
  if (scheme == std::string::npos) return {};
  return address.substr(0, address.find('/', scheme + 3));
}

}  // namespace

std::string ZUGroupAvatarManager::portraitUriWithString(const std::optional<std::string>& text) {
  if (!text) return "";
  if (tavi::hasSuffix(*text, ".png")) return *text;
  // The token of the moment goes only to the operator's own host, and only where a path segment
  // stands to take it; any other address is shown as stored.
  const std::string origin = originOf(*text);
  // With no base address this is empty and equals no origin found above, so no token is added.
  const std::string operatorOrigin = originOf(ZUHttpsRequestManager::hostBaseUrl().value_or(""));
  if (origin.empty() || origin != operatorOrigin || text->rfind('/') < origin.size()) return *text;
  std::vector<std::string> parts = split(*text);
  parts.back() = ZUProfileManager::manager().accessToken().value_or("");
  std::string joined = parts.front();
  for (size_t i = 1; i < parts.size(); ++i) joined += "/" + parts[i];
  return joined;
}

size_t ZUGroupAvatarManager::downloadCount() const {
  std::lock_guard lock(mutex_);
  return downloads_;
}

// A download still running keeps its own promise and finishes, but its answer no longer reaches
// the map.
void ZUGroupAvatarManager::resetForTesting() {
  std::lock_guard lock(mutex_);
  imagesMap_.clear();
  downloads_ = 0;
}
