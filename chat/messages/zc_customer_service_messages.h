// Customer service (conversation type 5): the visitor profile, the state kept per service account,
// the configuration and skill groups of a hand-shake answer, rating choices, and the nine steering
// contents. None is stored or counted (flag 0). Contents the client only sends decode nothing;
// contents the service only sends encode to no payload. A value of the wrong JSON type ("data",
// "groups", "evaluateList" or their elements) is treated as absent, with a log line.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "chat/messages/zc_message_content.h"

// Plain int32_t values, so they compare directly with the int32_t type fields of the session and
// of the hand-shake answer. Numbering starts at 1, so a type still at its default 0 matches none
// of the four.
enum ZCCSServiceType : int32_t {
  ZCCSServiceTypeRobotOnly = 1,
  ZCCSServiceTypeHumanOnly = 2,
  ZCCSServiceTypeRobotFirst = 3,
  ZCCSServiceTypeHumanFirst = 4,
};

// Values 1 to 3 run parallel to the service types above, but service type 4 (human first) has no
// mode with its number, so a service type cannot simply be passed on as a mode.
enum ZCCSMode : int32_t { ZCCSModeNone = 0, ZCCSModeRobotOnly = 1, ZCCSModeHuman = 2, ZCCSModeRobotFirst = 3 };

// One element of the answer's "groups" array; "id" becomes groupId. An element that is no object
// is dropped rather than kept as an empty item.
struct ZCCustomerServiceGroupItem {
  std::optional<std::string> groupId;
  std::optional<std::string> name;
  bool online = false;
};

// One rating choice from "evaluateList". The value may arrive as text: "5" is read as 5.
struct ZCEvaluateItem {
  std::optional<std::string> describe;
  int32_t value = 0;
};

// Handed to successBlock by const reference, so a callback that needs it later must copy it. Its
// flags, company name and rating choices have counterparts in ZCCSHandShakeResponseMessage;
// companyUrl has none there.
struct ZCCustomerServiceConfig {
  bool isBlack = false;
  std::optional<std::string> companyName;
  std::optional<std::string> companyUrl;
  bool robotSessionNoEva = false;
  bool humanSessionNoEva = false;
  std::vector<ZCEvaluateItem> humanEvaluateItems;
};

// The three ids are those the client contents below send back to the service. The callbacks start
// empty, and calling an empty std::function throws std::bad_function_call, so test each one before
// use.
struct ZCCustomerServiceSession {
  std::optional<std::string> uid;
  std::optional<std::string> cid;
  std::optional<std::string> pid;
  bool isQuited = false;
  // A plain list, while the hand-shake answer holds an optional one; unwrap that before copying it
  // here.
  std::vector<ZCCustomerServiceGroupItem> groupList;
  int32_t type = 0;
  std::optional<std::string> robotName;
  std::optional<std::string> robotLogo;
  std::optional<std::string> robotHelloWord;
  // The mode arrives as a bare int32_t, not as ZCCSMode, so the receiver must be ready for numbers
  // outside the enum.
  std::function<void(int32_t mode)> modeTypeBlock;
  std::function<void(const ZCCustomerServiceConfig&)> successBlock;
  std::function<void(int32_t code, const std::string& text)> errorBlock;
  std::function<void(const std::string& evaluationId)> pullEvaluationBlock;
  std::function<void(const std::vector<ZCCustomerServiceGroupItem>&)> selectGroupBlock;
  std::function<void(const std::string& text)> quitBlock;
};

// The visitor profile of the hand-shake; every property travels under its own name.
struct ZCCustomerServiceInfo {
  // "userInfo" only when one of its members is set; "contactInfo" and "requestInfo" always.
  std::string encode() const;

  // Optional members keep unset apart from empty: an unset one leaves no key. With userId "v1"
  // alone, "userInfo" is {"userId":"v1"}.
  std::optional<std::string> userId, nickName, loginName, name, grade, gender, birthday, age, profession,
      portraitUrl, province, city, memo;
  std::optional<std::string> mobileNo, email, address, QQ, weibo, weixin;
  std::optional<std::string> page, referrer, enterUrl, skillId;
  // Travels inside "requestInfo" as a JSON array in the order given, for example ["a","b"].
  std::optional<std::vector<std::string>> listUrl;
  std::optional<std::string> define;
};

// ---- Sent by the client ----

class ZCCSHandShakeMessage : public ZCMessageContent {
  ZC_CONTENT_CLASS()
 public:
  [[nodiscard]] std::optional<std::string> encode() override;
  void decodeWithData(const std::optional<std::string>&) override {}
  // Copies through the concrete type, so a caller holding a base pointer gets a full hand-shake
  // with its own profile. The other contents here clone the same way.
  std::shared_ptr<ZCMessageContent> clone() const override { return std::make_shared<ZCCSHandShakeMessage>(*this); }
  ZCCustomerServiceInfo info;
};

// Asks for another mode or group. The member cid travels under the key "sid"; ids that are not set
// are left out, so uid "u", cid "c" and groupid "g" without a pid give three keys.
class ZCCSChangeModeMessage : public ZCMessageContent {
  ZC_CONTENT_CLASS()
 public:
  [[nodiscard]] std::optional<std::string> encode() override;
  void decodeWithData(const std::optional<std::string>&) override {}
  std::shared_ptr<ZCMessageContent> clone() const override { return std::make_shared<ZCCSChangeModeMessage>(*this); }
  std::optional<std::string> uid, cid, pid, groupid;
};

// Carries nothing but the ids that are set; with pid alone the payload is {"pid":"p"}.
class ZCCSSuspendMessage : public ZCMessageContent {
  ZC_CONTENT_CLASS()
 public:
  [[nodiscard]] std::optional<std::string> encode() override;
  void decodeWithData(const std::optional<std::string>&) override {}
  std::shared_ptr<ZCMessageContent> clone() const override { return std::make_shared<ZCCSSuspendMessage>(*this); }
  std::optional<std::string> uid, cid, pid;
};

// Unlike the ids, the rating fields are written even at their defaults: source 0, suggest as ""
// when unset, isRobotResolved as the number 0 or 1 under "isresolve".
class ZCCSEvaluateMessage : public ZCMessageContent {
  ZC_CONTENT_CLASS()
 public:
  [[nodiscard]] std::optional<std::string> encode() override;
  void decodeWithData(const std::optional<std::string>&) override {}
  std::shared_ptr<ZCMessageContent> clone() const override { return std::make_shared<ZCCSEvaluateMessage>(*this); }
  std::optional<std::string> uid, cid, pid;
  int32_t source = 0;
  std::optional<std::string> suggest;
  bool isRobotResolved = false;
  // Sent as text, not as a number: 1 becomes "1".
  int32_t type = 0;
};

// ---- Sent by the service ----

class ZCCSHandShakeResponseMessage : public ZCMessageContent {
  ZC_CONTENT_CLASS()
 public:
  std::optional<std::string> encode() override { return std::nullopt; }
  void decodeWithData(const std::optional<std::string>& data) override;
  std::shared_ptr<ZCMessageContent> clone() const override {
    return std::make_shared<ZCCSHandShakeResponseMessage>(*this);
  }
  // Read from "status". With status 0 only msg is kept, and ids and lists in "data" are ignored.
  int32_t code = 0;
  std::optional<std::string> msg, uid, cid, pid;
  // Holds a list after any decoding of present data, empty when "groups" is absent or wrong or the
  // data is no JSON; it is unset only before that.
  std::optional<std::vector<ZCCustomerServiceGroupItem>> groupList;
  std::optional<std::string> companyName;
  bool isBlack = false;
  int32_t type = 0;
  // robotLogo comes from the key "robotIcon", not from a key of its own name.
  std::optional<std::string> robotName, robotLogo, robotHelloWord;
  bool requiredChangMode = false;
  bool robotSessionNoEva = false;
  bool humanSessionNoEva = false;
  std::vector<ZCEvaluateItem> humanEvaluationItems;
};

class ZCCSChangeModeResponseMessage : public ZCMessageContent {
  ZC_CONTENT_CLASS()
 public:
  std::optional<std::string> encode() override { return std::nullopt; }
  void decodeWithData(const std::optional<std::string>& data) override;
  std::shared_ptr<ZCMessageContent> clone() const override {
    return std::make_shared<ZCCSChangeModeResponseMessage>(*this);
  }
  // Merges two fields: "code" false gives 2 with errMsg taken from "msg"; "code" true gives the
  // number in data.status, such as 4, or 0 when "data" is no object.
  int32_t result = 0;
  std::optional<std::string> errMsg;
};

class ZCCSTerminateMessage : public ZCMessageContent {
  ZC_CONTENT_CLASS()
 public:
  std::optional<std::string> encode() override { return std::nullopt; }
  void decodeWithData(const std::optional<std::string>& data) override;
  std::shared_ptr<ZCMessageContent> clone() const override { return std::make_shared<ZCCSTerminateMessage>(*this); }
  // Accepts a number sent as text, so "1" is read as 1.
  int32_t code = 0;
  std::optional<std::string> msg, cid;
};

class ZCCSUpdateMessage : public ZCMessageContent {
  ZC_CONTENT_CLASS()
 public:
  std::optional<std::string> encode() override { return std::nullopt; }
  void decodeWithData(const std::optional<std::string>& data) override;
  std::shared_ptr<ZCMessageContent> clone() const override { return std::make_shared<ZCCSUpdateMessage>(*this); }
  // Read from "sid", as in the other service contents that carry a cid.
  std::optional<std::string> cid;
  int32_t serviceStatus = 0;
};

// Its one value comes from the key "msgId", under which the service names the evaluation it asks
// for.
class ZCCSPullEvaluateMessage : public ZCMessageContent {
  ZC_CONTENT_CLASS()
 public:
  std::optional<std::string> encode() override { return std::nullopt; }
  void decodeWithData(const std::optional<std::string>& data) override;
  std::shared_ptr<ZCMessageContent> clone() const override { return std::make_shared<ZCCSPullEvaluateMessage>(*this); }
  std::optional<std::string> evaluateId;
};
