// Where the chat views' own pictures and texts live: pictures in the resource bundle folder
// "ZephCloud.bundle" of the resources, texts in the "ZephCloudKit" string table. Main thread (the
// pictures are the toolkit's images).
#pragma once

#include <memory>
#include <string>
#include <string_view>

class UIImage;

// The picture `name` of the resource bundle folder `bundle` ("ZephCloud" for "ZephCloud.bundle").
// A missing picture gives the toolkit's placeholder, as imageNamed does.
std::shared_ptr<UIImage> ZCImageNamedOfBundle(std::string_view name, std::string_view bundle);
// A picture of the kit's own folder.
std::shared_ptr<UIImage> ZCKitImage(std::string_view name);
// The kit's text for `key`, `fallback` when the table has none.
std::string ZCKitString(std::string_view key, std::string_view fallback);
