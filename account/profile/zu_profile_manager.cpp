#include "account/profile/zu_profile_manager.h"

#include "platform/foundation/user_defaults.h"

ZUProfileManager& ZUProfileManager::manager() {
  static ZUProfileManager profile;
  return profile;
}

std::optional<std::string> ZUProfileManager::userId() const {
  return tavi::UserDefaults::standard().stringForKey("UserId");
}

std::optional<std::string> ZUProfileManager::authID() const {
  return tavi::UserDefaults::standard().stringForKey("AuthID");
}

std::optional<std::string> ZUProfileManager::userToken() const {
  return tavi::UserDefaults::standard().stringForKey("UserToken");
}
