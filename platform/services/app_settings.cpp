/*
 * Reads the environment at each call; an empty variable counts as unset.
 */
#include "platform/services/app_settings.h"

#include <cstdlib>

namespace tavi {

std::string applicationOpenSettingsURLString() {
  const char* setting = std::getenv("TAVI_SETTINGS_URL");
  return setting && *setting ? setting : "app-settings:";
}

}  // namespace tavi
