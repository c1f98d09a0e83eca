// The five usage records and their text form: the dictionary of texts that travels, inside the
// batch's "event" list, to the log-storage service. Records are plain values: made on the caller's
// thread, read for their text form, then dropped.
#pragma once

#include <cstdint>
#include <memory>
#include <nlohmann/json_fwd.hpp>
#include <string>

namespace tavi {

inline constexpr char kNetworksSdkVersion[] = "IOS-0.9.10";
inline constexpr char kNetworksBrand[] = "APPLE";

// The fields every record has. An empty text counts as absent (it is written as "").
struct BaseModal {
  std::string type;
  std::string time;  // milliseconds since 1970, a whole number
  std::string userId;
  std::string deviceId;
  std::string appKey;
  // Free extra facts from the caller; null when absent.
  std::shared_ptr<const nlohmann::ordered_json> other;
  std::string sessionId;

  virtual ~BaseModal();
  // Keeps a copy of `value` (a null value leaves "other" absent).
  void setOther(const nlohmann::ordered_json& value);
  // The text form: every member of the type present, every value a text ("other" the JSON text
  // of the dictionary or "{}").
  virtual nlohmann::ordered_json dictionaryValue() const = 0;

 protected:
  // What every new record takes at its making: its type, the time and device now, the caller's
  // application key, extra facts and session.
  void stamp(const char* recordType, const std::string& key, const nlohmann::ordered_json& extra,
             const std::string& session);
  std::string otherText() const;
};

// Runtime record: the application started or came back ("0") or went to the background ("1").
struct NetworksAppRuntimeInfo : BaseModal {
  std::string ipAddr;        // always absent
  std::string netOpr;
  std::string sourceDomain;  // always absent
  std::string location;      // the current locale, whatever the caller gives
  std::string pageId;
  std::string mode;
  std::string sdkVersion;

  NetworksAppRuntimeInfo() = default;
  NetworksAppRuntimeInfo(const std::string& appKey, const std::string& location, const std::string& pageId,
                         const std::string& mode, const nlohmann::ordered_json& other, const std::string& sessionId);
  // From a text form: every field read under its key, the sdk version fixed.
  static NetworksAppRuntimeInfo initWithAttributes(const nlohmann::ordered_json& attributes);
  nlohmann::ordered_json dictionaryValue() const override;
};

// Client record: the installation (channel, version, device, system, screen).
struct NetworksAppClientInfo : BaseModal {
  std::string channel;
  std::string version;
  std::string brand;
  std::string deviceType;
  std::string operSystem;
  std::string resolution;

  NetworksAppClientInfo() = default;
  NetworksAppClientInfo(const std::string& appKey, const std::string& channel, const nlohmann::ordered_json& other,
                        const std::string& sessionId);
  static NetworksAppClientInfo initWithAttributes(const nlohmann::ordered_json& attributes);
  nlohmann::ordered_json dictionaryValue() const override;
};

// User record; its app key is filled by the server.
struct NetworksUser : BaseModal {
  int32_t age = 0;
  std::string userName;
  std::string gender;

  NetworksUser() = default;
  NetworksUser(const std::string& userId, const std::string& userName, int32_t age, const std::string& gender,
               const nlohmann::ordered_json& other, const std::string& sessionId);
  nlohmann::ordered_json dictionaryValue() const override;
};

// Page record: a page shown ("0") or left ("1").
struct NetworksPage : BaseModal {
  std::string pageId;
  std::string mode;

  NetworksPage() = default;
  NetworksPage(const std::string& appKey, const std::string& pageId, const std::string& mode,
               const nlohmann::ordered_json& other, const std::string& sessionId);
  static NetworksPage initWithAttributes(const nlohmann::ordered_json& attributes);
  nlohmann::ordered_json dictionaryValue() const override;
};

// Incident record: a named event with a duration (crash records too).
struct NetworksEvent : BaseModal {
  std::string eventId;
  int64_t duration = 0;

  NetworksEvent() = default;
  NetworksEvent(const std::string& appKey, const std::string& eventId, int64_t duration,
                const nlohmann::ordered_json& other, const std::string& sessionId);
  static NetworksEvent initWithAttributes(const nlohmann::ordered_json& attributes);
  nlohmann::ordered_json dictionaryValue() const override;
};

}  // namespace tavi
