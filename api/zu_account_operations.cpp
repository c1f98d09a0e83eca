// The operations for trading accounts, sign-in and the account, the user's profile and settings,
// and the news channels.
#include <nlohmann/json.hpp>

#include "account/profile/zu_profile_manager.h"
#include "api/zu_api_internal.h"
#include "api/zu_https_request_manager.h"
#include "platform/foundation/json.h"
#include "platform/net/http_session.h"

using Json = nlohmann::ordered_json;
using namespace zu_api;

namespace {

// Turns each operation into a JSON body and a server function name, and passes both to the request
// layer with the caller's completion block. Trade calls go to the "trade" node, while account,
// profile and news calls mostly go through postObject. Long login and sign-out drive the session
// manager themselves, so they check for a signed-in user and an empty URL before sending. The
// shared state is the profile singleton: it supplies tokens and the current trading account where
// the caller passes none, and only the long login writes to it. An operation that is turned down
// here still reports to its block, through completeNotSent.
ZUProfileManager& profile() { return ZUProfileManager::manager(); }
// Reads the profile anew on each call, so a body carries the token held at the moment it was
// built. A later change of token does not reach a request that is already under way.
std::string accessToken() { return profileText(profile().accessToken()); }

// Maps the caller's query number to a server function by its position in the table, so 2 gives
// func_entrust_qry and 6 gives func_stock_qry. The order is a contract with the callers: inserting
// or sorting entries would silently send existing numbers to other queries.
const char* queryFunction(int32_t type) {
  static const char* const kFunctions[] = {
      "func_secu_realtime_qry", "func_his_business_qry", "func_entrust_qry",  "func_his_entrust_qry",
      "func_balanceall_qry",    "func_income_balance_qry", "func_stock_qry", "func_comentrust_detail_qry",
  };
  // The bound 8 is the table's length written by hand and must change together with it. The range
  // test runs before the index is used, so -1 and 8 both yield nullptr without touching the array.
  return type >= 0 && type < 8 ? kFunctions[type] : nullptr;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Trade

void ZUHttpsRequestManager::requestCreateFundAccountWithAccessToken(const std::string& token,
                                                                    ZUCompleteBlock completeBlock) {
  // The function sits under the "user" node although it concerns a trading account, and the token
  // comes from the caller, not from the profile.
  requestOperationWithInfo(Json{{"access_token", token}}, urlStrWithNodeName("user", "func_account_trade_register"),
                           std::move(completeBlock));
}

void ZUHttpsRequestManager::requestBorkerListWithCompleteBlock(ZUCompleteBlock completeBlock) {
  // Wraps the caller's block in a lambda that unpacks the answer. The lambda holds its own copy of
  // the block, so it does not depend on this call's parameter staying alive.
  requestObject("trade", "func_company_query", Json{{"access_token", accessToken()}},
                [completeBlock](const ZUResult& result, const std::optional<ZUError>& error) {
                  // The error has to be handled first, because the next line dereferences result.
                  if (error) return complete(completeBlock, nullptr, error);
                  // The caller gets the data_list array alone, without the answer object around
                  // it.
                  complete(completeBlock, share(tavi::arrayValue(*result, "data_list")), std::nullopt);
                });
}

void ZUHttpsRequestManager::requestQueryWithQueryType(int32_t queryType, const Json& dataParam,
                                                      ZUCompleteBlock completeBlock) {
  // The name is looked up before anything is sent, and nullptr marks a number outside the table.
  const char* function = queryFunction(queryType);
  // An unknown type still completes the block, with the rejected number in the message, so the
  // caller is not left waiting.
  if (!function) return completeNotSent(completeBlock, "no trade query of type " + std::to_string(queryType));
  // The block is moved only here, after the early exit that also needs it. dataParam goes on as
  // given, so the fields a query needs are the caller's responsibility.
  requestOperationTradeWithInfo(dataParam, urlStrWithNodeName("trade", function), std::move(completeBlock));
}

void ZUHttpsRequestManager::requestTradeLoginParams(const Json& params, ZUCompleteBlock completeBlock) {
  // No field is checked or added in this method; the caller's params must already hold what the
  // login function expects.
  requestOperationTradeWithInfo(params, urlStrWithNodeName("trade", "func_acct_login"), std::move(completeBlock));
}

void ZUHttpsRequestManager::requestTradeEntrustParams(const Json& params, ZUCompleteBlock completeBlock) {
  // The order fields are passed on unchecked, so price, amount and direction must be right before
  // this call.
  requestOperationTradeWithInfo(params, urlStrWithNodeName("trade", "func_entrust_save"), std::move(completeBlock));
}

void ZUHttpsRequestManager::requestAviableVolumeWithStockCode(const Json& stockCode, const Json& exchangeType,
                                                              const Json& entrustPrice, const Json& entrustProp,
                                                              ZUCompleteBlock completeBlock) {
  // The four arguments keep their JSON type, so a price given as a string stays a string and a
  // number stays a number. The account is the one current in the profile at the time of the call.
  Json body{{"stock_code", stockCode},
            {"exchange_type", exchangeType},
            {"entrust_price", entrustPrice},
            {"entrust_prop", entrustProp},
            {"fund_account", profile().currentAccount()}};
  requestOperationTradeWithInfo(body, urlStrWithNodeName("trade", "func_almostbuy_qry"), std::move(completeBlock));
}

void ZUHttpsRequestManager::requestWithDrawWithEntrustNo(const Json& entrustNo, const Json& initDate,
                                                         ZUCompleteBlock completeBlock) {
  // The order to withdraw is named by its number together with init_date, and both are sent just
  // as the caller supplies them.
  requestOperationTradeWithInfo(Json{{"entrust_no", entrustNo}, {"init_date", initDate}},
                                urlStrWithNodeName("trade", "func_entrust_cancel"), std::move(completeBlock));
}

void ZUHttpsRequestManager::requestModifyPasswordWithOldPassword(const std::string& oldPassword,
                                                                 const std::string& newPassword,
                                                                 ZUCompleteBlock completeBlock) {
  // The common trade fields are added here by hand instead of through
  // requestOperationTradeWithInfo, because the password has to be set again after they are merged.
  // The current account is sent under two keys, busin_account and fund_account, which must hold
  // the same value.
  Json body = addCommonTradeParamWithParam(Json{{"busin_account", profile().currentAccount()},
                                                {"password", oldPassword},
                                                {"new_password", newPassword},
                                                {"company_id", profile().currentCompanyId()},
                                                {"fund_account", profile().currentAccount()}});
  // The stored trade password would prove nothing of the current password the user typed.
  body["password"] = oldPassword;
  // The body already holds the common trade fields, so it goes straight to sendParams. The
  // assignment above must stay between the merge and this call.
  sendParams(body, urlStrWithNodeName("trade", "func_fundaccount_resetpwd"), /*trade=*/true, std::move(completeBlock));
}

// ---------------------------------------------------------------------------------------------
// Account and sign-in

void ZUHttpsRequestManager::requestLongLoginWithCompleteBlock(ZUCompleteBlock completeBlock) {
  // Tests the stored access token, though the body below is built from the mobile number and the
  // long token.
  if (!profile().accessToken()) return completeNotSent(completeBlock, "long login: nobody is signed in");
  const std::string url = urlStrWithNodeName("user", "func_long_login");
  // An empty URL means the host is not configured; stopping here gives the caller a clear reason
  // instead of a failed transfer.
  if (url.empty()) return completeNotSent(completeBlock, "func_long_login: HostBaseUrl is not configured");
  Json body{{"mobile_tel", profileText(profile().mobile_no())}, {"long_token", profileText(profile().longToken())}};
  // The lambda captures the block by value because it may run after this method has returned. It
  // reaches the profile through the singleton, so nothing else needs capturing.
  sessionManager()->dataTask(requestWithUrl(url, body), [completeBlock](const tavi::HttpResult& result) {
    // Must come before the answer is read: result.json is dereferenced on the next line, and on
    // failure the block gets the error with a null result.
    if (auto failure = transportFailure(result)) return complete(completeBlock, nullptr, failure);
    const Json& answer = *result.json;
    // Only a successful answer that carries the pair may replace it: a failed one would wipe the
    // quote session's sign-in.
    const Json* authId = tavi::jsonFind(answer, "auth_id");
    const Json* userToken = tavi::jsonFind(answer, "user_token");
    // Presence and null are tested separately, since a key may exist with a null value. A
    // successful answer with auth_id but no user_token, for example, leaves both stored values as
    // they were, so the pair never mixes old and new.
    if (ZUAnswerSucceeded(answer) && authId && userToken && !authId->is_null() && !userToken->is_null()) {
      profile().setAuthID(tavi::stringValue(*authId));
      profile().setUserToken(tavi::stringValue(*userToken));
    }
    // Runs after the profile is updated, so the caller's block already sees the new pair. An
    // answer in which the server refuses the login also arrives here without an error, so the
    // caller must inspect the answer itself.
    complete(completeBlock, result.json, std::nullopt);
  });
}

void ZUHttpsRequestManager::requestUpdateDeviceTokenWithToken(const std::string& token, int32_t terminalType,
                                                              ZUCompleteBlock completeBlock) {
  // Its body names access_token: signed out, the request layer sends nothing.
  postObject("func_device_token_update",
             Json{{"access_token", accessToken()}, {"terminal_type", terminalType}, {"device_token", token}},
             Hand::Answer, std::move(completeBlock));
}

void ZUHttpsRequestManager::requestSMSWithMobile(const std::string& mobile, ZUCompleteBlock completeBlock) {
  // The lambda narrows the answer to the verify_code value, so the caller does not see the
  // surrounding object.
  postObject("func_account_sendmsg", Json{{"mobile", mobile}}, Hand::Answer,
             [completeBlock](const ZUResult& result, const std::optional<ZUError>& error) {
               if (error) return complete(completeBlock, nullptr, error);
               const Json* code = tavi::jsonFind(*result, "verify_code");
               // A missing or null code becomes an empty string, so a request without an error
               // still hands over a value. A code that is present keeps its JSON type, so a number
               // is not turned into text.
               complete(completeBlock, share(code && !code->is_null() ? *code : Json("")), std::nullopt);
             });
}

void ZUHttpsRequestManager::requestCheckSMSWithMobile(const std::string& mobile, const std::string& smsCode,
                                                      ZUCompleteBlock completeBlock) {
  // The function expects the number under "mobile"; other functions here use "mobile_tel" or
  // "mobile_no", so the key cannot be copied from one call to another.
  postObject("func_check_verify", Json{{"mobile", mobile}, {"verify_code", smsCode}}, Hand::Answer,
             std::move(completeBlock));
}

void ZUHttpsRequestManager::requestRegisterUserWithDataDictionary(const Json& data, ZUCompleteBlock completeBlock) {
  // Anything but an object, such as null or an array, is replaced by an empty object, so the body
  // always has named fields. The registration fields themselves are not checked.
  postObject("func_account_register", data.is_object() ? data : Json::object(), Hand::Answer,
             std::move(completeBlock));
}

void ZUHttpsRequestManager::requestLoginWithMobile(const std::string& mobile, const std::string& passwd,
                                                   ZUCompleteBlock completeBlock) {
  // Here the keys are mobile_no and pass_word, unlike the password reset, which uses mobile_tel
  // and password. The answer goes to the caller; this method stores no token from it in the
  // profile.
  postObject("func_login_mobile_passwd", Json{{"mobile_no", mobile}, {"pass_word", passwd}}, Hand::Answer,
             std::move(completeBlock));
}

void ZUHttpsRequestManager::requestUserLogoutCompleteBlock(ZUCompleteBlock completeBlock) {
  // Signed out, there is no session to end, so the block is completed without a request.
  if (!profile().isUserLogin()) return completeNotSent(completeBlock, "sign-out: nobody is signed in");
  const std::string url = urlStrWithNodeName("user", "func_user_token_logout");
  if (url.empty()) return completeNotSent(completeBlock, "func_user_token_logout: HostBaseUrl is not configured");
  // Both tokens are copied into the body before sending, so a later change to the profile does not
  // affect the request. This method clears nothing in the profile.
  Json body{{"access_token", accessToken()}, {"user_token", profileText(profile().userToken())}};
  sessionManager()->dataTask(requestWithUrl(url, body), [completeBlock](const tavi::HttpResult& result) {
    // Unlike the long login, this passes result.json on even when there is an error, so the caller
    // must look at the error before using the result.
    complete(completeBlock, result.json, result.error ? std::optional<ZUError>(fromHttpError(*result.error))
                                                      : std::nullopt);
  });
}

void ZUHttpsRequestManager::requestResetPasswdWithMobile(const std::string& mobile, const std::string& newPasswd,
                                                         const std::string& smsCode, ZUCompleteBlock completeBlock) {
  // The new password comes before the SMS code in the parameter list. Both are strings, so
  // swapping them compiles without complaint.
  postObject("func_user_reset_passwd", Json{{"mobile_tel", mobile}, {"verify_code", smsCode}, {"password", newPasswd}},
             Hand::Answer, std::move(completeBlock));
}

void ZUHttpsRequestManager::requestIfMobileRegisteredWithMobile(const std::string& mobile,
                                                                const std::string& verifyCode,
                                                                ZUCompleteBlock completeBlock) {
  postObject("func_query_mobile_registed", Json{{"mobile", mobile}, {"verify_code", verifyCode}}, Hand::Answer,
             std::move(completeBlock));
}

void ZUHttpsRequestManager::requestThirdPartyLoginWithOpenID(const std::string& openID, const std::string& channel,
                                                             ZUCompleteBlock completeBlock) {
  // This method takes the open id first and the channel second, the reverse of the bind status
  // query below. Both are strings, so the compiler will not catch a mix-up.
  postObject("func_login_social_channel", Json{{"channel", channel}, {"open_id", openID}}, Hand::Answer,
             std::move(completeBlock));
}

void ZUHttpsRequestManager::requestThirdPartIfBindedWithChannel(const std::string& channel, const std::string& openID,
                                                                ZUCompleteBlock completeBlock) {
  postObject("func_social_account_bind_status", Json{{"channel", channel}, {"open_id", openID}}, Hand::Answer,
             std::move(completeBlock));
}

namespace {
// Shared by the two bind requests so that their common fields keep the same keys. All six
// parameters are strings, so only their order tells them apart.
Json bindBody(const std::string& mobileNum, const std::string& nickName, const std::string& sex,
              const std::string& channel, const std::string& openID, const std::string& openName) {
  return Json{{"mobile_tel", mobileNum}, {"nick_name", nickName}, {"sex", sex},
              {"channel", channel},      {"open_id", openID},     {"open_name", openName}};
}
}  // namespace

void ZUHttpsRequestManager::requestThirdPartBindWithMobileNum(const std::string& mobileNum, const std::string& nickName,
                                                              const std::string& sex, const std::string& channel,
                                                              const std::string& openID, const std::string& openName,
                                                              ZUCompleteBlock completeBlock) {
  postObject("func_social_account_bind", bindBody(mobileNum, nickName, sex, channel, openID, openName), Hand::Answer,
             std::move(completeBlock));
}

void ZUHttpsRequestManager::requestLoginThirdPartBindWithMobileNum(
    const std::string& mobileNum, const std::string& nickName, const std::string& sex, const std::string& channel,
    const std::string& openID, const std::string& openName, const std::string& token, ZUCompleteBlock completeBlock) {
  Json body = bindBody(mobileNum, nickName, sex, channel, openID, openName);
  // The token is the only field this request adds to the shared bind body; the plain bind sends
  // none.
  body["access_token"] = token;
  postObject("func_social_account_bind_airline", body, Hand::Answer, std::move(completeBlock));
}

void ZUHttpsRequestManager::requestThirdPartUnbindingWithToken(const std::string& token, const std::string& channel,
                                                               ZUCompleteBlock completeBlock) {
  // Names the binding by token and channel alone. The info query below sends the same body, so
  // only the function name separates reading a binding from removing it.
  postObject("func_social_account_unbind", Json{{"access_token", token}, {"channel", channel}}, Hand::Answer,
             std::move(completeBlock));
}

void ZUHttpsRequestManager::requestUserBindInfoWithToken(const std::string& token, const std::string& channel,
                                                         ZUCompleteBlock completeBlock) {
  postObject("func_social_account_info", Json{{"access_token", token}, {"channel", channel}}, Hand::Answer,
             std::move(completeBlock));
}

// ---------------------------------------------------------------------------------------------
// Profile, settings and news channels

void ZUHttpsRequestManager::requestSearchUserDataWithToken(const std::string& token, ZUCompleteBlock completeBlock) {
  postObject("func_access_token_user", Json{{"access_token", token}}, Hand::Answer, std::move(completeBlock));
}

void ZUHttpsRequestManager::requestUpdateUserDataWithToken(const std::string& token, const std::string& distinguish,
                                                           const Json& changeUserInfo, ZUCompleteBlock completeBlock) {
  // The profile fields that may be changed through this method. The entry is also used as the JSON
  // key, so its spelling must match what the server expects.
  static const char* const kFields[] = {"avastar", "nick_name", "profile", "sex", "mobile_no"};
  for (const char* field : kFields) {
    // Compares the text, not the pointers, and is case-sensitive: "sex" matches, "Sex" does not.
    if (distinguish == field) {
      // Sends one field per request beside the token. With distinguish "sex" and the value "1",
      // the body holds access_token and sex "1". Returning at once also ensures that the block is
      // moved only once.
      return postObject("func_account_update", Json{{"access_token", token}, {field, changeUserInfo}}, Hand::Answer,
                        std::move(completeBlock));
    }
  }
  // Reached when no entry matched. The block has not been moved on this path, so it can still
  // report the unknown name.
  completeNotSent(completeBlock, "func_account_update: no profile field named " + distinguish);
}

void ZUHttpsRequestManager::requestUpdateRegionWithToken(const std::string& token, const std::string& province,
                                                         const std::string& city, ZUCompleteBlock completeBlock) {
  // Uses the same server function as the single-field update but sends province and city together,
  // so the two change in one request.
  postObject("func_account_update", Json{{"access_token", token}, {"province_name", province}, {"city_name", city}},
             Hand::Answer, std::move(completeBlock));
}

void ZUHttpsRequestManager::requestUpdateUserPasswdWithToken(const std::string& token, const std::string& newPasswd,
                                                             const std::string& oldPasswd,
                                                             ZUCompleteBlock completeBlock) {
  // "password" carries the new password and "previous_pass_word" the old one. The parameters
  // follow the same order, new before old, which is the opposite of the trade password change.
  postObject("func_user_update_passwd",
             Json{{"access_token", token}, {"password", newPasswd}, {"previous_pass_word", oldPasswd}}, Hand::Answer,
             std::move(completeBlock));
}

void ZUHttpsRequestManager::requestUserSettingWithToken(const std::string& token, const Json& settingKey,
                                                        ZUCompleteBlock completeBlock) {
  // settingKey stays JSON, so its type reaches the request unchanged.
  postObject("func_user_setting_query", Json{{"access_token", token}, {"setting_key", settingKey}}, Hand::Answer,
             std::move(completeBlock));
}

void ZUHttpsRequestManager::requestUpdateUserSettingWithToken(const std::string& token, const Json& settingKey,
                                                              const Json& settingValue, ZUCompleteBlock completeBlock) {
  // The value is sent as JSON without a check against the key, so the caller must pair them
  // correctly.
  postObject("func_user_setting_update",
             Json{{"access_token", token}, {"setting_key", settingKey}, {"setting_value", settingValue}}, Hand::Answer,
             std::move(completeBlock));
}

void ZUHttpsRequestManager::requestchangePhoneNumberCheckInformation(const std::string& mobile,
                                                                     const std::string& password,
                                                                     ZUCompleteBlock completeBlock) {
  // Takes the access token from the profile, while the mobile number and password come from the
  // caller.
  postObject("func_user_verified_info",
             Json{{"access_token", accessToken()}, {"mobile_tel", mobile}, {"password", password}}, Hand::Answer,
             std::move(completeBlock));
}

void ZUHttpsRequestManager::requestchangePhoneNumberCheckVerificationCode(const std::string& code,
                                                                          const std::string& mobile,
                                                                          ZUCompleteBlock completeBlock) {
  // Sends the stored user token and auth id along with the access token. The long login can
  // replace these two, so the values are read at the time of the call.
  postObject("func_user_check_code",
             Json{{"access_token", accessToken()},
                  {"mobile", mobile},
                  {"verify_code", code},
                  {"user_token", profileText(profile().userToken())},
                  {"auth_id", profileText(profile().authID())}},
             Hand::Answer, std::move(completeBlock));
}

void ZUHttpsRequestManager::requestConsultingClassificationQueryWithToken(const std::string& token,
                                                                          ZUCompleteBlock completeBlock) {
  postObject("func_channel_class_query", Json{{"access_token", token}}, Hand::Answer, std::move(completeBlock));
}

void ZUHttpsRequestManager::requestConsultingClassificationDetailsWithToken(const std::string& token,
                                                                            const Json& channelGroupId,
                                                                            ZUCompleteBlock completeBlock) {
  // The token comes from the caller, as in the other channel and article requests, so the
  // profile's token is not consulted.
  postObject("func_channels_query", Json{{"access_token", token}, {"channel_group_id", channelGroupId}}, Hand::Answer,
             std::move(completeBlock));
}

void ZUHttpsRequestManager::requestConsuilingDetailsHeaderInfoWithToken(const std::string& token, const Json& channelId,
                                                                        ZUCompleteBlock completeBlock) {
  postObject("func_channel_info", Json{{"access_token", token}, {"channel_id", channelId}}, Hand::Answer,
             std::move(completeBlock));
}

void ZUHttpsRequestManager::requestConsuilingDetailsWithToken(const std::string& token, const Json& channelId,
                                                              const Json& requestNum, ZUCompleteBlock completeBlock) {
  // request_num is passed on as given; no default or upper limit is applied here.
  postObject("func_article_query",
             Json{{"access_token", token}, {"channel_id", channelId}, {"request_num", requestNum}}, Hand::Answer,
             std::move(completeBlock));
}

void ZUHttpsRequestManager::requestConsuilingDetailsPraiseWithToken(const std::string& token, const Json& articleId,
                                                                    ZUCompleteBlock completeBlock) {
  // Shares its body with the cancel request below; the function name alone decides whether the
  // upvote is added or withdrawn.
  postObject("func_article_upvote", Json{{"access_token", token}, {"article_id", articleId}}, Hand::Answer,
             std::move(completeBlock));
}

void ZUHttpsRequestManager::requestConsuilingDetailsCanlePraiseWithToken(const std::string& token,
                                                                         const Json& articleId,
                                                                         ZUCompleteBlock completeBlock) {
  postObject("func_article_upvote_cancel", Json{{"access_token", token}, {"article_id", articleId}}, Hand::Answer,
             std::move(completeBlock));
}

void ZUHttpsRequestManager::requestConsultingSubscriptionWithToken(const std::string& token, const Json& channelId,
                                                                   const std::string& functionNumber,
                                                                   ZUCompleteBlock completeBlock) {
  // The caller supplies the server function name itself, and it is used without a check against a
  // list. The body is the same whichever function is named, so this fits only functions that take
  // a token and a channel id.
  postObject(functionNumber, Json{{"access_token", token}, {"channel_id", channelId}}, Hand::Answer,
             std::move(completeBlock));
}
