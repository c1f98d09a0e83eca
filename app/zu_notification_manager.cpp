/*
 * Keeps an ordered list of class and tag pairs and answers lookups with the name built from each
 * pair. Lookups by class and tag all go through itemWithClass, a linear search that returns the
 * first match, so registration order decides between duplicates.
 */
#include "app/zu_notification_manager.h"

#include <algorithm>

// The name is built from the members, since the parameters are already moved from; cls_ and tag_
// must therefore stay declared before notificationName_. "Feed" and "1" give "NotificationFeed_1".
RegisterClassItem::RegisterClassItem(std::string cls, std::string tag)
    : cls_(std::move(cls)), tag_(std::move(tag)), notificationName_("Notification" + cls_ + "_" + tag_) {}

ZUNotificationManager& ZUNotificationManager::manager() {
  static ZUNotificationManager instance;
  return instance;
}

// Duplicates are not checked: registering a pair twice stores two entries.
void ZUNotificationManager::registerClass(const std::string& cls, const std::string& tag) {
  items_.push_back(std::make_shared<RegisterClassItem>(cls, tag));
}

void ZUNotificationManager::unregisterClass(const std::string& cls, const std::optional<std::string>& tag) {
  auto item = itemWithClass(cls, tag);
  // Compares pointers, so one entry goes per call; a duplicate pair stays registered until it is
  // removed too.
  if (item) std::erase(items_, item);
}

std::optional<std::string> ZUNotificationManager::notificationNameClass(const std::string& cls,
                                                                        const std::optional<std::string>& tag) const {
  auto item = itemWithClass(cls, tag);
  if (!item) return std::nullopt;
  return item->notificationName();
}

std::shared_ptr<RegisterClassItem> ZUNotificationManager::itemWithClass(const std::string& cls,
                                                                        const std::optional<std::string>& tag) const {
  if (!tag) return nullptr;
  auto found = std::find_if(items_.begin(), items_.end(),
                            [&](const auto& item) { return item->tag() == *tag && item->cls() == cls; });
  return found == items_.end() ? nullptr : *found;
}
