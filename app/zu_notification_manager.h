// ZUNotificationManager: a registry of notification names made from a class and a tag
// ("Notification<class>_<tag>"), for screens that want a name of their own per instance kind.
// Classes are named by their registered names. Main thread only.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

class RegisterClassItem {
 public:
  RegisterClassItem(std::string cls, std::string tag);
  const std::string& cls() const { return cls_; }
  const std::string& tag() const { return tag_; }
  const std::string& notificationName() const { return notificationName_; }

 private:
  std::string cls_;
  std::string tag_;
  std::string notificationName_;
};

class ZUNotificationManager {
 public:
  static ZUNotificationManager& manager();

  void registerClass(const std::string& cls, const std::string& tag);
  void unregisterClass(const std::string& cls, const std::optional<std::string>& tag);
  std::optional<std::string> notificationNameClass(const std::string& cls, const std::optional<std::string>& tag) const;
  // The first entry of the class with the tag; null for no tag.
  std::shared_ptr<RegisterClassItem> itemWithClass(const std::string& cls, const std::optional<std::string>& tag) const;
  const std::vector<std::shared_ptr<RegisterClassItem>>& registerClassArray() const { return items_; }

 private:
  std::vector<std::shared_ptr<RegisterClassItem>> items_;
};
