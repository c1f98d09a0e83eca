/*
 * Turns the JSON of public-service accounts into profiles, menus and article lists, and menu items
 * into commands to send. Menus are read by two functions that call each other, one for an item and
 * one for a list, passing the depth along to bound the recursion. A profile is built from its
 * properties first and can then be updated from a settings text, which uses different keys for
 * some of the same fields. Malformed input is skipped or leaves the target as it was; it is not
 * reported to the caller, apart from a log line in some cases.
 */
#include "chat/messages/zc_public_service_messages.h"

#include <nlohmann/json.hpp>

#include "chat/client/util/zc_logger.h"
#include "chat/messages/zc_user_models.h"
#include "platform/foundation/json.h"

using json = nlohmann::ordered_json;

ZC_DEFINE_CONTENT_CLASS(ZCPublicServiceRichContentMessage, "ZC:PSImgTxtMsg", kZCPersistentStoredCounted)
ZC_DEFINE_CONTENT_CLASS(ZCPublicServiceMultiRichContentMessage, "ZC:PSMultiImgTxtMsg", kZCPersistentStoredCounted)
ZC_DEFINE_CONTENT_CLASS(ZCPublicServiceCommandMessage, "ZC:PSCmd", kZCPersistentNone)

namespace {

namespace zc_public_service_messages {
// Checks the type before reading, because get<std::string>() throws on a value that is not a text.
// A missing key and a value of another type both give nothing.
std::optional<std::string> textOf(const json& object, const char* key) {
  auto it = object.find(key);
  if (it == object.end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}
}  // namespace zc_public_service_messages

// Declared ahead because itemAt and itemsAt call each other.
std::vector<ZCPublicServiceMenuItem> itemsAt(const json& array, int depth);

// `depth` is the level of this item, counted from 1. Something that is not an object gives a
// default item, which has type 0 and so looks like an empty group.
ZCPublicServiceMenuItem itemAt(const json& dictionary, int depth) {
  ZCPublicServiceMenuItem item;
  if (!dictionary.is_object()) return item;
  item.id = zc_public_service_messages::textOf(dictionary, "id");
  item.name = zc_public_service_messages::textOf(dictionary, "name");
  item.url = zc_public_service_messages::textOf(dictionary, "url");
  auto type = dictionary.find("type");
  // A missing type counts as 0, a group. A negative number becomes a very large unsigned one, so
  // it is not taken for a group and gets no children.
  item.type = type == dictionary.end() ? 0 : static_cast<uint64_t>(tavi::integerValue(*type));
  // With the cap of 8, an item at level 7 still reads its children as level 8, and those read
  // none. Children of items that are not groups are ignored.
  if (item.type == 0 && depth < ZCPublicServiceMenuItem::kMaxDepth) {
    if (auto children = dictionary.find("children"); children != dictionary.end()) {
      item.subMenuItems = itemsAt(*children, depth + 1);
    }
  }
  return item;
}

std::vector<ZCPublicServiceMenuItem> itemsAt(const json& array, int depth) {
  std::vector<ZCPublicServiceMenuItem> items;
  if (!array.is_array()) return items;
  for (const auto& entry : array) {
    // Filtered here so that a stray entry does not become a blank item: [5,{"id":"a"}] gives one
    // item.
    if (entry.is_object()) items.push_back(itemAt(entry, depth));
  }
  return items;
}

// Shared by both article contents, so a change of keys here affects single and multiple articles
// alike. The picture's key is "picurl".
ZCRichContentItem article(const ZCDictionary& dict) {
  ZCRichContentItem item;
  item.title = dict.stringObjectForKey("title");
  item.digest = dict.stringObjectForKey("digest");
  item.imageURL = dict.stringObjectForKey("picurl");
  item.url = dict.stringObjectForKey("url");
  return item;
}

}  // namespace

ZCPublicServiceMenuItem ZCPublicServiceMenuItem::menuItemFromJsonDic(const json& dictionary) {
  return itemAt(dictionary, 1);
}

std::vector<ZCPublicServiceMenuItem> ZCPublicServiceMenuItem::menuItemsFromJsonArray(const json& array) {
  return itemsAt(array, 1);
}

void ZCPublicServiceMenu::decodeWithJsonDictionaryArray(const json& array) {
  menuItems = ZCPublicServiceMenuItem::menuItemsFromJsonArray(array);
}

// The result is not null, even for properties that are no object; then just `jsonDict` is filled.
// `publicServiceType` is not read from the properties and stays 0.
std::shared_ptr<ZCPublicServiceProfile> ZCPublicServiceProfile::publicServiceWithProperties(const json& properties) {
  auto profile = std::make_shared<ZCPublicServiceProfile>();
  // A copy of its own, taken before the type check, so the raw value is kept whatever it is and
  // does not depend on the argument's lifetime.
  profile->jsonDict = std::make_shared<const json>(properties);
  if (!properties.is_object()) return profile;
  profile->name = zc_public_service_messages::textOf(properties, "name");
  profile->introduction = zc_public_service_messages::textOf(properties, "descriptions");
  profile->publicServiceId = zc_public_service_messages::textOf(properties, "userID");
  profile->portraitUrl = zc_public_service_messages::textOf(properties, "thumbnailUrl");
  profile->owner = zc_public_service_messages::textOf(properties, "owner");
  profile->ownerUrl = zc_public_service_messages::textOf(properties, "ownerUrl");
  profile->publicServiceTel = zc_public_service_messages::textOf(properties, "serviceTel");
  profile->histroyMsgUrl = zc_public_service_messages::textOf(properties, "histroyMsgUrl");
  profile->scope = zc_public_service_messages::textOf(properties, "scope");
  profile->followed = tavi::boolValue(properties, "followed");
  profile->global = tavi::boolValue(properties, "isGlobal");
  // A missing coordinate becomes 0, so an account without a location cannot be told from one at
  // 0,0.
  auto number = [&](const char* key) {
    auto it = properties.find(key);
    return it == properties.end() ? 0.0 : tavi::doubleValue(*it);
  };
  profile->location = {number("latitude"), number("longitude")};
  return profile;
}

// No text, or a text that is not a JSON object, changes nothing in the profile.
void ZCPublicServiceProfile::initContent(const std::optional<std::string>& text) {
  if (!text) return;
  auto parsed = tavi::parseJson(*text);
  if (!parsed || !parsed->is_object()) {
    ZCLog("ERROR: ZCPublicServiceProfile JSON is nil!!", 6);
    return;
  }
  // Assigned even when the key is missing, so a settings text without "introduction" clears the
  // one that came from "descriptions".
  introduction = zc_public_service_messages::textOf(*parsed, "introduction");
  followed = tavi::boolValue(*parsed, "follow");
  global = tavi::boolValue(*parsed, "isGlobal");
  // A missing or empty menu keeps the one already held. The test is on the array, not on the items
  // read from it: [5] is not empty, so it sets a menu with no items.
  if (auto items = parsed->find("menu"); items != parsed->end() && items->is_array() && !items->empty()) {
    ZCPublicServiceMenu newMenu;
    newMenu.decodeWithJsonDictionaryArray(*items);
    menu = std::move(newMenu);
  }
}

// Takes the first entry that is an object: for [5,{"title":"t"},{"title":"x"}] the article is "t".
// If there is none, `extra` has been updated but the earlier article stays.
void ZCPublicServiceRichContentMessage::decodeWithData(const std::optional<std::string>& data) {
  if (!data) return;
  auto parsed = tavi::parseJson(*data);
  if (!parsed) return;
  auto dict = ZCDictionary::initWithDictionary(*parsed);
  if (!dict) return;
  extra = dict->stringObjectForKey("extra");
  const json* articles = dict->objectForKey("articles");
  if (!articles || !articles->is_array()) return;
  for (const auto& entry : *articles) {
    if (auto item = ZCDictionary::initWithDictionary(entry)) {
      richConent = article(*item);
      return;
    }
  }
}

void ZCPublicServiceMultiRichContentMessage::decodeWithData(const std::optional<std::string>& data) {
  if (!data) return;
  auto parsed = tavi::parseJson(*data);
  if (!parsed) return;
  auto dict = ZCDictionary::initWithDictionary(*parsed);
  if (!dict) return;
  std::vector<ZCRichContentItem> items;
  if (const json* articles = dict->objectForKey("articles"); articles && articles->is_array()) {
    for (const auto& entry : *articles) {
      if (auto item = ZCDictionary::initWithDictionary(entry)) items.push_back(article(*item));
    }
  }
  // Replaces the list even when no article was found, so decoding "{}" into a used message empties
  // it; the single-article content keeps its old article there.
  richConents = std::move(items);
  extra = dict->stringObjectForKey("extra");
  if (const json* user = dict->objectForKey("user")) decodeUserInfo(*user);
}

// Groups and unknown types give null, so callers must check the result before using it. An item
// without the id or url it needs still gives a message, with `data` unset.
std::shared_ptr<ZCPublicServiceCommandMessage> ZCPublicServiceCommandMessage::messageFromMenuItem(
    const ZCPublicServiceMenuItem& item) {
  if (item.type == 2) return messageWithCommand("CLICK", item.id);
  if (item.type == 1) return messageWithCommand("VIEW", item.url);
  ZCLog("fata error, this type message should not send", 6);
  return nullptr;
}

std::shared_ptr<ZCPublicServiceCommandMessage> ZCPublicServiceCommandMessage::messageWithCommand(
    std::optional<std::string> command, std::optional<std::string> data) {
  auto message = std::make_shared<ZCPublicServiceCommandMessage>();
  message->command = std::move(command);
  message->data = std::move(data);
  return message;
}

// For a click item with id "c1" this gives {"cmd":"CLICK","data":"c1"}. Unset `data` and `extra`
// are left out, while a set but empty text is written.
std::optional<std::string> ZCPublicServiceCommandMessage::encode() {
  json payload = json::object();
  payload["cmd"] = command.value_or("");
  if (data) payload["data"] = *data;
  if (extra) payload["extra"] = *extra;
  encodeUserInfo(payload);
  return tavi::jsonString(payload);
}
