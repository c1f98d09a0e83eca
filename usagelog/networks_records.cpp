/*
 * Makes usage records and converts them to and from a flat JSON dictionary whose values are all
 * texts. A new record goes through its constructor, which calls stamp for shared fields and then
 * fills its own; one read from a text form goes through initWithAttributes, which sets the type,
 * calls readBase and reads its own keys. dictionaryValue writes either kind out again, with
 * otherText supplying "other". The keys must agree between dictionaryValue and initWithAttributes,
 * or a field is lost on the way back.
 */
#include "usagelog/networks_records.h"

#include <nlohmann/json.hpp>

#include "platform/foundation/json.h"
#include "platform/foundation/text.h"
#include "usagelog/networks_utils.h"

namespace tavi {
namespace {

using Json = nlohmann::ordered_json;

// Reads the fields every record shares from a text form.
void readBase(BaseModal& record, const Json& attributes) {
  // The type is not read here: each initWithAttributes sets its own, whatever the form says. Time
  // and device id come from the form, so a record read back keeps those of its making.
  record.time = stringValue(attributes, "time");
  record.userId = stringValue(attributes, "userId");
  record.deviceId = stringValue(attributes, "deviceId");
  record.appKey = stringValue(attributes, "appKey");
  record.sessionId = stringValue(attributes, "sessionId");
  // In a text form "other" is itself a string, and it is stored unparsed.
  if (const Json* other = jsonFind(attributes, "other"); other && !other->is_null()) record.setOther(*other);
}

}  // namespace

BaseModal::~BaseModal() = default;

void BaseModal::setOther(const Json& value) {
  // Copies of a record share this one constant value. Passing null also clears an "other" set
  // before.
  other = value.is_null() ? nullptr : std::make_shared<const Json>(value);
}

std::string BaseModal::otherText() const {
  if (!other) return "{}";
  // A text form read back keeps its "other" text as it stands.
  if (other->is_string()) return other->get<std::string>();
  // Reached only by a value that is not a string, such as the dictionary a caller passes when
  // making a record.
  return NetworksUtils::dicTransToStr(*other);
}

// ---------------------------------------------------------------------------------------------

void BaseModal::stamp(const char* recordType, const std::string& key, const Json& extra,
                      const std::string& session) {
  // userId is not set here and stays empty until the constructor or a later owner fills it.
  type = recordType;
  time = NetworksUtils::getCurrentTime();
  deviceId = NetworksUtils::getDeviceUDID();
  appKey = key;
  setOther(extra);
  sessionId = session;
}

NetworksAppRuntimeInfo::NetworksAppRuntimeInfo(const std::string& appKey, const std::string& /*location*/,
                                               const std::string& pageId, const std::string& mode, const Json& other,
                                               const std::string& sessionId) {
  stamp("RUNTIME", appKey, other, sessionId);
  sdkVersion = kNetworksSdkVersion;
  netOpr = NetworksUtils::getNetOpr();
  // The constructor's own location parameter is unnamed, so this name means the member. ipAddr and
  // sourceDomain are left empty.
  location = NetworksUtils::getLocale();
  this->pageId = pageId;
  this->mode = mode;
}

NetworksAppRuntimeInfo NetworksAppRuntimeInfo::initWithAttributes(const Json& attributes) {
  NetworksAppRuntimeInfo record;
  record.type = "RUNTIME";
  readBase(record, attributes);
  record.ipAddr = stringValue(attributes, "ipAddr");
  record.netOpr = stringValue(attributes, "netOpr");
  record.sourceDomain = stringValue(attributes, "sourceDomain");
  record.location = stringValue(attributes, "location");
  record.pageId = stringValue(attributes, "pageId");
  record.mode = stringValue(attributes, "mode");
  // Taken from the constant, not the form, so a form written with another version comes back with
  // the current one.
  record.sdkVersion = kNetworksSdkVersion;
  return record;
}

Json NetworksAppRuntimeInfo::dictionaryValue() const {
  // nlohmann::json makes an object from a braced list when every item is a pair starting with a
  // string, and ordered_json keeps the pairs in the order written here.
  return Json{{"ipAddr", ipAddr},     {"netOpr", netOpr},     {"sourceDomain", sourceDomain},
              {"location", location}, {"pageId", pageId},     {"mode", mode},
              {"sdkVersion", sdkVersion}, {"time", time},     {"userId", userId},
              {"deviceId", deviceId}, {"appKey", appKey},     {"type", type},
              {"other", otherText()}, {"sessionId", sessionId}};
}

// ---------------------------------------------------------------------------------------------

NetworksAppClientInfo::NetworksAppClientInfo(const std::string& appKey, const std::string& channel, const Json& other,
                                             const std::string& sessionId) {
  stamp("CLIENT", appKey, other, sessionId);
  this->channel = channel;
  // This and the device facts below are read when the record is made, while initWithAttributes
  // takes them from the form, so a record read back keeps the version and system it was made
  // under.
  version = NetworksUtils::getAppVersion();
  brand = kNetworksBrand;
  deviceType = NetworksUtils::getBrandInfo();
  operSystem = NetworksUtils::getSystemInfo();
  resolution = NetworksUtils::getResolution();
}

NetworksAppClientInfo NetworksAppClientInfo::initWithAttributes(const Json& attributes) {
  NetworksAppClientInfo record;
  record.type = "CLIENT";
  readBase(record, attributes);
  record.channel = stringValue(attributes, "channel");
  record.version = stringValue(attributes, "version");
  record.brand = stringValue(attributes, "brand");
  record.deviceType = stringValue(attributes, "deviceType");
  record.operSystem = stringValue(attributes, "operSystem");
  record.resolution = stringValue(attributes, "resolution");
  return record;
}

Json NetworksAppClientInfo::dictionaryValue() const {
  return Json{{"channel", channel},   {"version", version},       {"brand", brand},
              {"deviceType", deviceType}, {"operSystem", operSystem}, {"resolution", resolution},
              {"time", time},         {"deviceId", deviceId},     {"userId", userId},
              {"type", type},         {"appKey", appKey},         {"other", otherText()},
              {"sessionId", sessionId}};
}

// ---------------------------------------------------------------------------------------------

NetworksUser::NetworksUser(const std::string& userId, const std::string& userName, int32_t age,
                           const std::string& gender, const Json& other, const std::string& sessionId) {
  // The app key starts empty because this constructor takes none; a sender that has one must set
  // it before reading dictionaryValue.
  stamp("USERINFO", "", other, sessionId);
  this->userId = userId;
  this->userName = userName;
  this->age = age;
  this->gender = gender;
}

Json NetworksUser::dictionaryValue() const {
  // Age is a number in the record but a text in the form: 30 is written as "30" and -7 as "-7".
  return Json{{"userName", userName}, {"age", format("%i", age)}, {"gender", gender},
              {"userId", userId},     {"appKey", appKey},         {"type", type},
              {"time", time},         {"deviceId", deviceId},     {"other", otherText()},
              {"sessionId", sessionId}};
}

// ---------------------------------------------------------------------------------------------

NetworksPage::NetworksPage(const std::string& appKey, const std::string& pageId, const std::string& mode,
                           const Json& other, const std::string& sessionId) {
  stamp("PAGE", appKey, other, sessionId);
  this->pageId = pageId;
  this->mode = mode;
}

NetworksPage NetworksPage::initWithAttributes(const Json& attributes) {
  NetworksPage record;
  record.type = "PAGE";
  readBase(record, attributes);
  record.pageId = stringValue(attributes, "pageId");
  record.mode = stringValue(attributes, "mode");
  return record;
}

Json NetworksPage::dictionaryValue() const {
  return Json{{"pageId", pageId},     {"mode", mode},     {"time", time},
              {"userId", userId},     {"deviceId", deviceId}, {"appKey", appKey},
              {"type", type},         {"other", otherText()}, {"sessionId", sessionId}};
}

// ---------------------------------------------------------------------------------------------

NetworksEvent::NetworksEvent(const std::string& appKey, const std::string& eventId, int64_t duration,
                             const Json& other, const std::string& sessionId) {
  // The type text is "INCIDENT", unlike the struct's name, and initWithAttributes must set the
  // same one for forms to read back equal.
  stamp("INCIDENT", appKey, other, sessionId);
  this->eventId = eventId;
  this->duration = duration;
}

NetworksEvent NetworksEvent::initWithAttributes(const Json& attributes) {
  NetworksEvent record;
  record.type = "INCIDENT";
  readBase(record, attributes);
  record.eventId = stringValue(attributes, "eventId");
  // Turns the decimal text back into a number: 200 is written as "200" and read as 200 again.
  record.duration = integerValue(attributes, "duration");
  return record;
}

Json NetworksEvent::dictionaryValue() const {
  return Json{{"eventId", eventId},   {"duration", format("%ld", duration)}, {"time", time},
              {"userId", userId},     {"deviceId", deviceId},               {"appKey", appKey},
              {"type", type},         {"other", otherText()},               {"sessionId", sessionId}};
}

}  // namespace tavi
