/*
 * Builds resource paths and looks up localized texts for the kit, holding no state of its own.
 */
#include "chat/kit/zc_kit_resources.h"

#include "platform/foundation/bundle.h"
#include "platform/ui/image.h"

std::shared_ptr<UIImage> ZCImageNamedOfBundle(std::string_view name, std::string_view bundle) {
  // ZCKitImage("default_portrait") thus asks for "ZephCloud.bundle/default_portrait".
  return UIImage::imageNamed(std::string(bundle) + ".bundle/" + std::string(name));
}

std::shared_ptr<UIImage> ZCKitImage(std::string_view name) { return ZCImageNamedOfBundle(name, "ZephCloud"); }

std::string ZCKitString(std::string_view key, std::string_view fallback) {
  return tavi::Bundle::main().localizedStringForKey(key, fallback, "ZephCloudKit");
}
