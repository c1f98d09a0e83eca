// The user's extended-data record kept by the chat service (personal, account, contact and client
// details, application version and a free extra text) and its JSON text; and the profile that
// renders itself as the small {"name":...} text of the public-service token request.
#pragma once

#include <optional>
#include <string>

#include "chat/messages/zc_user_models.h"

struct ZCPersonalInfo {
  std::optional<std::string> realName, sex, birthday, age, job, portraitUri, comment;
};

struct ZCAccountInfo {
  std::optional<std::string> userName, nickName, appUserId;
};

struct ZCContactInfo {
  std::optional<std::string> tel, email, address, qq, weiBo, weiXin;
};

struct ZCClientInfo {
  std::optional<std::string> network, carrier, systemVersion, os, device, mobilePhoneManufacturers;
};

struct ZCUserData {
  // Compact JSON; a set group is written even with no field set.
  std::string encode() const;
  // Never fails: text that is no JSON object gives an empty record. A group value that is no object
  // leaves the group unset; a value that is no text is read as its natural text.
  static ZCUserData decodeWithJsonString(const std::optional<std::string>& text);

  std::optional<ZCPersonalInfo> personalInfo;
  std::optional<ZCAccountInfo> accountInfo;
  std::optional<ZCContactInfo> contactInfo;
  std::optional<ZCClientInfo> clientInfo;
  std::optional<std::string> appVersion;
  std::optional<std::string> extra;
};

class ZCDetailUserInfo : public ZCUserInfo {
 public:
  using ZCUserInfo::ZCUserInfo;
  // {"name":"<stored name>"}, the empty text when none is stored.
  std::string jsonString() const;
};
