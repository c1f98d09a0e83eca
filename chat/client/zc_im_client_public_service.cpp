// ZCIMClient: public-service accounts, the user's extended data, the user-info upload, VoIP and the
// device description.
#include "chat/client/util/zc_logger.h"
#include "chat/client/util/zc_utilities.h"
#include "chat/client/zc_im_client.h"
#include "chat/client/zc_user_data.h"
#include "chat/engine/engine_api.h"
#include "chat/engine/engine_types.h"
#include "chat/messages/zc_public_service_messages.h"

namespace {

// Connects the client's calls to the engine's C-style functions and turns the answers into
// callbacks or profile objects. Searches, subscriptions, user data and uploads are asynchronous:
// each hands the engine a heap-allocated listener that holds the caller's callbacks, reports one
// answer and then deletes itself. Profile and list lookups are synchronous and return what the
// engine has at once. Both search results and lookups go through the same conversion from engine
// record to profile. A few calls return early on missing input, and then neither callback runs.
std::shared_ptr<ZCPublicServiceProfile> profileOf(const std::string& id, const std::string& name,
                                                  const std::string& portrait, int32_t type,
                                                  const std::string& settings) {
  auto profile = std::make_shared<ZCPublicServiceProfile>();
  profile->publicServiceId = id;
  profile->name = name;
  profile->portraitUrl = portrait;
  // The engine's type is signed and the profile's is unsigned, so a negative value would wrap: -1
  // becomes 18446744073709551615.
  profile->publicServiceType = static_cast<uint64_t>(type);
  profile->initContent(settings);
  return profile;
}

namespace zc_im_client_public_service {
// Walks the text one sequence at a time: the lead byte gives the length n, then n - 1 continuation
// bytes must follow. For E2 82 AC, E2 >> 4 is 0xE, so n is 3; 82 and AC both give 0x80 under the
// mask 0xC0, and i moves to 3, the end. Empty text is valid because the loop never runs.
bool validUtf8(const std::string& text) {
  size_t i = 0;
  while (i < text.size()) {
    auto c = static_cast<unsigned char>(text[i]);
    size_t n = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : (c >> 3) == 0x1E ? 4 : 0;
    // A length of 0 means the byte cannot start a sequence, such as a lone 0x80. The bounds test
    // must come before the inner loop, which reads up to text[i + n - 1]; E2 82 alone fails here,
    // as 0 + 3 > 2.
    if (n == 0 || i + n > text.size()) return false;
    for (size_t k = 1; k < n; ++k) {
      if ((static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80) return false;
    }
    i += n;
  }
  return true;
}
}  // namespace zc_im_client_public_service

// One-shot answer to a search. It must be created with new, because either callback ends in delete
// this; it relies on the engine calling exactly one of them, once.
class ZCPublicServiceSearchListener : public ZephCloud::AccountListener {
 public:
  ZCPublicServiceSearchListener(ZCIMClient::ProfilesSuccess success, ZCIMClient::ErrorCode32 error)
      : success_(std::move(success)), error_(std::move(error)) {}
  void OnAccounts(const ZephCloud::PublicServiceRecord* accounts, int32_t count) override {
    if (success_) {
      std::vector<std::shared_ptr<ZCPublicServiceProfile>> profiles;
      // A count of zero or less skips the loop, so a search without hits still reaches success,
      // with an empty list.
      for (int32_t i = 0; i < count; ++i) {
        const auto& r = accounts[i];
        profiles.push_back(profileOf(r.id, r.name, r.portraitUrl, r.type, r.settings));
      }
      success_(profiles);
    }
    delete this;
  }
  void OnError(int32_t code) override {
    if (error_) error_(code);
    delete this;
  }

 private:
  ZCIMClient::ProfilesSuccess success_;
  ZCIMClient::ErrorCode32 error_;
};

// Status 0: success(); else error(status). `alsoSuccess` is a second code counted as success.
class ZCStatusListener : public ZephCloud::PublishAckListener, public ZephCloud::TokenListener {
 public:
  // The default of 0 for alsoSuccess adds no second code, since 0 already counts as success.
  ZCStatusListener(ZCIMClient::Callback success, ZCIMClient::ErrorCode32 error, int32_t alsoSuccess = 0)
      : success_(std::move(success)), error_(std::move(error)), alsoSuccess_(alsoSuccess) {}
  void OnPublishAck(int32_t status, const char*, int64_t) override { answer(status); }
  void OnToken(int32_t code, const char*) override { answer(code); }

 private:
  void answer(int32_t code) {
    if (code == 0 || code == alsoSuccess_) {
      if (success_) success_();
    } else if (error_) {
      error_(code);
    }
    // Must stay the last statement: the callbacks are members and are gone after it.
    delete this;
  }
  ZCIMClient::Callback success_;
  ZCIMClient::ErrorCode32 error_;
  int32_t alsoSuccess_;
};

// Decodes the user data before handing it on. Text that is not valid UTF-8 is reported through
// success with nullopt, not through error, so callers have to check the optional.
class ZCGetUserDataListener : public ZephCloud::CreateDiscussionListener {
 public:
  ZCGetUserDataListener(std::function<void(const std::optional<ZCUserData>&)> success, ZCIMClient::ErrorCode32 error)
      : success_(std::move(success)), error_(std::move(error)) {}
  void OnCreated(const char* text) override {
    if (success_) {
      // Building a std::string from a null pointer is undefined, so a null text becomes an empty
      // body.
      std::string body = text ? text : "";
      if (!zc_im_client_public_service::validUtf8(body)) {
        success_(std::nullopt);
      } else {
        success_(ZCUserData::decodeWithJsonString(body));
      }
    }
    delete this;
  }
  void OnError(int32_t code) override {
    if (error_) error_(code);
    delete this;
  }

 private:
  std::function<void(const std::optional<ZCUserData>&)> success_;
  ZCIMClient::ErrorCode32 error_;
};

// Code 0 with a text: success(text); otherwise error(code, "") (or error(code)).
class ZCTextTokenListener : public ZephCloud::TokenListener {
 public:
  ZCTextTokenListener(std::function<void(const std::string&)> success,
                      std::function<void(int32_t, const std::string&)> error)
      : success_(std::move(success)), error_(std::move(error)) {}
  void OnToken(int32_t code, const char* text) override {
    if (code == 0 && text) {
      if (success_) success_(text);
    } else if (error_) {
      error_(code, "");
    }
    delete this;
  }

 private:
  std::function<void(const std::string&)> success_;
  std::function<void(int32_t, const std::string&)> error_;
};

}  // namespace

void ZCIMClient::searchPublicService(uint64_t searchType, const std::string& searchKey, ProfilesSuccess success,
                                     ErrorCode32 error) {
  zc_engine_search_public_service(searchKey.c_str(), 0, static_cast<int32_t>(searchType),
                                  new ZCPublicServiceSearchListener(std::move(success), std::move(error)));
}

void ZCIMClient::searchPublicServiceByType(uint64_t type, uint64_t searchType, const std::string& searchKey,
                                           ProfilesSuccess success, ErrorCode32 error) {
  // Maps the public service type to the engine's business argument: 7 gives 1, 8 gives 2, and
  // other types give 0, the value searchPublicService passes for an unrestricted call.
  int32_t business = type == 7 ? 1 : type == 8 ? 2 : 0;
  zc_engine_search_public_service(searchKey.c_str(), business, static_cast<int32_t>(searchType),
                                  new ZCPublicServiceSearchListener(std::move(success), std::move(error)));
}

void ZCIMClient::subscribePublicService(uint64_t type, const std::string& id, Callback success, ErrorCode32 error) {
  zc_engine_subscribe_public_service(id.c_str(), static_cast<int32_t>(type), true,
                                     new ZCStatusListener(std::move(success), std::move(error)));
}

void ZCIMClient::unsubscribePublicService(uint64_t type, const std::string& id, Callback success, ErrorCode32 error) {
  zc_engine_subscribe_public_service(id.c_str(), static_cast<int32_t>(type), false,
                                     new ZCStatusListener(std::move(success), std::move(error)));
}

// Synchronous lookup; nullptr means the engine returned no profile. The arguments are type then
// id, the reverse of the callback overload below.
std::shared_ptr<ZCPublicServiceProfile> ZCIMClient::getPublicServiceProfile(uint64_t type, const std::string& id) {
  ZephCloud::PublicServiceProfileRecord record;
  if (!zc_engine_get_public_service_profile(id.c_str(), static_cast<int32_t>(type), &record)) return nullptr;
  return profileOf(record.id, record.name, record.portraitUrl, record.type, record.settings);
}

// Wraps the synchronous overload, so the callback runs on the calling thread before this method
// returns. A failed lookup carries no engine code and is reported as 0.
void ZCIMClient::getPublicServiceProfile(const std::string& id, uint64_t type,
                                         std::function<void(const std::shared_ptr<ZCPublicServiceProfile>&)> onSuccess,
                                         ErrorCode32 onError) {
  auto profile = getPublicServiceProfile(type, id);
  if (!profile) {
    if (onError) onError(0);
    return;
  }
  if (onSuccess) onSuccess(profile);
}

// Returns nullopt both when the engine call fails and when the list is empty, so callers never get
// an empty vector.
std::optional<std::vector<std::shared_ptr<ZCPublicServiceProfile>>> ZCIMClient::getPublicServiceList() {
  ZephCloud::PublicServiceRecord* records = nullptr;
  int32_t count = 0;
  if (!zc_engine_get_public_service_list(&records, &count) || count <= 0) {
    // The array belongs to this method once the engine has filled it in, so both exits free it.
    // Deleting a null pointer is harmless if nothing was allocated.
    delete[] records;
    return std::nullopt;
  }
  std::vector<std::shared_ptr<ZCPublicServiceProfile>> out;
  for (int32_t i = 0; i < count; ++i) {
    out.push_back(profileOf(records[i].id, records[i].name, records[i].portraitUrl, records[i].type,
                            records[i].settings));
  }
  delete[] records;
  return out;
}

void ZCIMClient::getUserData(std::function<void(const std::optional<ZCUserData>&)> success, ErrorCode32 error) {
  zc_engine_get_user_data(new ZCGetUserDataListener(std::move(success), std::move(error)));
}

// Without user data nothing is sent and neither callback runs.
void ZCIMClient::syncUserData(const std::optional<ZCUserData>& userData, Callback success, ErrorCode32 error) {
  if (!userData) return;
  // The encoded string is a temporary that lives until the engine call returns, so its pointer is
  // valid only for the duration of that call.
  zc_engine_sync_user_data(userData->encode().c_str(), new ZCStatusListener(std::move(success), std::move(error)));
}

void ZCIMClient::uploadUserInfoWithName(const std::string& name, const std::string& data,
                                        std::function<void(const std::string&)> success,
                                        std::function<void(int32_t, const std::string&)> error) {
  zc_engine_upload_user_info(name.c_str(), data.c_str(), 1, new ZCTextTokenListener(std::move(success), std::move(error)));
}

// Sends the stored VoIP token. With no token yet it returns without calling either callback.
void ZCIMClient::uploadVoIPDeviceToken(Callback success, ErrorCode32 error) {
  std::string token;
  {
    // The token is copied under the lock and the lock is released before the engine call, so a
    // callback that needs mutex_ cannot deadlock on it.
    std::lock_guard<std::mutex> lock(mutex_);
    token = voipDeviceToken_;
  }
  if (token.empty()) return;
  // Code 24002 is counted as success here, next to 0.
  zc_engine_upload_voip_token(token.c_str(), new ZCStatusListener(std::move(success), std::move(error), 24002));
}

void ZCIMClient::getVoIPMediaChannelInfo(int32_t engineType, const std::string& channelId,
                                         const std::optional<std::string>& channelExtra,
                                         std::function<void(const std::string&)> success, ErrorCode32 error) {
  if (channelId.empty()) return;
  // Adapts the one-argument error callback to the two-argument form the listener expects; the
  // dropped text is empty anyway.
  auto failed = [error](int32_t code, const std::string&) {
    if (error) error(code);
  };
  // A missing channelExtra is passed as a null pointer, which keeps it distinct from an extra that
  // is present but empty.
  zc_engine_get_voip_channel_info(engineType, channelId.c_str(), channelExtra ? channelExtra->c_str() : nullptr,
                                  new ZCTextTokenListener(std::move(success), failed));
}

void ZCIMClient::setDeviceInfo() {
  std::string carrier = ZCUtilities::currentCarrier();
  std::string model = ZCUtilities::currentDeviceModel();
  std::string network = ZCUtilities::currentNetWork();
  std::string os = ZCUtilities::currentSystemVersion();
  // The engine takes model, system version, network and carrier in this order, which differs from
  // the order they are read in above; all are plain strings, so the compiler would not catch a
  // swap.
  zc_engine_set_device_info("Apple", model.c_str(), os.c_str(), network.c_str(), carrier.c_str());
}
