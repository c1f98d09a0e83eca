// Public-service accounts (conversation types 7 and 8): the profile, its menu and menu items, and the
// three contents of their conversations: one article ("ZC:PSImgTxtMsg") and several articles
// ("ZC:PSMultiImgTxtMsg"), only received, and the command sent back ("ZC:PSCmd").
#pragma once

#include <cstdint>
#include <memory>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <vector>

#include "chat/messages/zc_media_contents.h"
#include "chat/messages/zc_message_content.h"

struct ZCPublicServiceMenuItem {
  // Menus nest no deeper than this: deeper groups get no children (a menu of an account is two
  // levels in practice; the cap keeps a hostile settings text from recursing without end).
  static constexpr int kMaxDepth = 8;

  static ZCPublicServiceMenuItem menuItemFromJsonDic(const nlohmann::ordered_json& dictionary);
  // Items of the dictionaries of the array, in order; anything that is no array gives none.
  static std::vector<ZCPublicServiceMenuItem> menuItemsFromJsonArray(const nlohmann::ordered_json& array);

  std::optional<std::string> id;
  std::optional<std::string> name;
  std::optional<std::string> url;
  uint64_t type = 0;  // 0 group, 1 view, 2 click
  std::vector<ZCPublicServiceMenuItem> subMenuItems;
};

struct ZCPublicServiceMenu {
  void decodeWithJsonDictionaryArray(const nlohmann::ordered_json& array);
  std::vector<ZCPublicServiceMenuItem> menuItems;
};

struct ZCPublicServiceLocation {
  double latitude = 0;
  double longitude = 0;
};

class ZCPublicServiceProfile {
 public:
  static std::shared_ptr<ZCPublicServiceProfile> publicServiceWithProperties(const nlohmann::ordered_json& properties);
  // From the account's settings JSON: introduction, followed, global and a non-empty menu.
  void initContent(const std::optional<std::string>& text);
  bool isFollowed() const { return followed; }
  bool isGlobal() const { return global; }

  std::optional<std::string> name, introduction, publicServiceId, portraitUrl, owner, ownerUrl, publicServiceTel,
      histroyMsgUrl;
  ZCPublicServiceLocation location;
  std::optional<std::string> scope;
  uint64_t publicServiceType = 0;
  bool followed = false;
  bool global = false;
  std::optional<ZCPublicServiceMenu> menu;
  std::shared_ptr<const nlohmann::ordered_json> jsonDict;
};

class ZCPublicServiceRichContentMessage : public ZCMessageContent {
  ZC_CONTENT_CLASS()
 public:
  std::optional<std::string> encode() override { return std::nullopt; }
  void decodeWithData(const std::optional<std::string>& data) override;
  std::shared_ptr<ZCMessageContent> clone() const override {
    return std::make_shared<ZCPublicServiceRichContentMessage>(*this);
  }
  std::optional<ZCRichContentItem> richConent;
  std::optional<std::string> extra;
};

class ZCPublicServiceMultiRichContentMessage : public ZCMessageContent {
  ZC_CONTENT_CLASS()
 public:
  std::optional<std::string> encode() override { return std::nullopt; }
  void decodeWithData(const std::optional<std::string>& data) override;
  std::shared_ptr<ZCMessageContent> clone() const override {
    return std::make_shared<ZCPublicServiceMultiRichContentMessage>(*this);
  }
  // Never unset when read: an empty list until articles are decoded.
  std::vector<ZCRichContentItem> richConents;
  std::optional<std::string> extra;
};

class ZCPublicServiceCommandMessage : public ZCMessageContent {
  ZC_CONTENT_CLASS()
 public:
  // "CLICK" with the id for a click item, "VIEW" with the url for a view item; nothing (and a log line)
  // for any other kind.
  static std::shared_ptr<ZCPublicServiceCommandMessage> messageFromMenuItem(const ZCPublicServiceMenuItem& item);
  static std::shared_ptr<ZCPublicServiceCommandMessage> messageWithCommand(std::optional<std::string> command,
                                                                           std::optional<std::string> data);
  // "cmd" always (the empty text when unset).
  [[nodiscard]] std::optional<std::string> encode() override;
  void decodeWithData(const std::optional<std::string>&) override {}
  std::shared_ptr<ZCMessageContent> clone() const override {
    return std::make_shared<ZCPublicServiceCommandMessage>(*this);
  }
  std::optional<std::string> command, data, extra;
};
