// ZUGroupAvatarManager: a group's picture, composed on the phone from the avatars of its first
// members, and the addresses of uploaded pictures.
//
// mixImagesWithUrls draws up to three avatars as overlapping round portraits (2-point white border)
// on a white 180 × 180 square, in index order (a later one covers an earlier one):
//     one:   (10, 2, side 163)
//     two:   (8, 22.375, 93.5), (81.5, 67.125, 93.5)
//     three: (8, 75.5, 89.5), (87.5, 75.5, 89.5), (46.75, 2, 89.5)
// Each avatar is downloaded once per process run, in parallel off the main thread, whatever comes
// of it; an address that is not http or https, a failed download or an answer that is no picture
// draws "icon_avatar_default". Every call keeps its own addresses and places and gets its own
// picture, exactly once, on the main queue; calls may overlap.
//
// Addresses of uploaded pictures carry the access token as their last path part. It is never
// logged; a stored address is shown with the current token in that place.
//
// Main thread, except the downloads.
#pragma once

#include <functional>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/class_registry.h"
#include "platform/ui/geometry.h"

class CGImage;
class UIImage;
class ZUGroupMemberModel;

class ZUGroupAvatarManager {
 public:
  static constexpr CGFloat kCanvasSide = 180;
  static constexpr CGFloat kBorderWidth = 2;
  using Completion = std::function<void(std::shared_ptr<UIImage> image)>;

  static ZUGroupAvatarManager& manager();

  // Composes the first three of `urls`; nothing (and no call of `block`) without a block or an address.
  void mixImagesWithUrls(const std::vector<std::string>& urls, Completion block);
  // The places of 1, 2 or 3 avatars (empty for any other count).
  static std::vector<CGRect> positionForCount(size_t count);

  // Whether adding (isAdd) or removing `users` (ZUUserModel compared by userId, anything else that
  // is a ZUGroupMemberModel by uId) changes the group's picture: yes when a group of fewer than 3
  // grows or one of fewer than 4 shrinks, else when one of them is among the first three members.
  [[nodiscard]] static bool needUpdateGroupAvatarWithUsers(const std::vector<std::shared_ptr<tavi::Object>>& users,
                                             const std::vector<std::shared_ptr<ZUGroupMemberModel>>& members,
                                             bool isAdd);

  // The PNG bytes of a composed picture for the upload; empty when it has no pixels.
  static std::string pngData(const UIImage& image);

  // "<base>/user/func_file_download/<ossId>/<access token>".
  static std::string groupAvatarWithOssid(const std::string& ossId);
  // A stored address to load now: a picture whose last part ends in ".png" as it is, else, for an
  // address on the operator's own host, the address with its last part (the token it was stored
  // with) replaced by the current token; any other host's address unchanged (no token leaves for
  // it); "" for none.
  static std::string portraitUriWithString(const std::optional<std::string>& text);

  // Downloads started so far (tests).
  size_t downloadCount() const;
  // Forgets every avatar (tests).
  void resetForTesting();

 private:
  ZUGroupAvatarManager() = default;
  // The avatar of `url`: known, or being fetched now.
  std::shared_future<std::optional<CGImage>> avatarOf(const std::string& url);

  mutable std::mutex mutex_;
  std::map<std::string, std::shared_future<std::optional<CGImage>>> imagesMap_;
  size_t downloads_ = 0;
};
