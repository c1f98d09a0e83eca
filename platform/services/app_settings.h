// Where the system's settings page of the application is: the address a screen opens (through
// UIApplication::openURL) to send the user to switch a permission on. It comes from the setting
// TAVI_SETTINGS_URL, read at each call, and is "app-settings:" without one.
#pragma once

#include <string>

namespace tavi {

std::string applicationOpenSettingsURLString();

}  // namespace tavi
