// ZUHttpsRequestManager: the operator API client with one operation per server function.
//
// Every function is a POST of a JSON object to "<base>/<node>/<function>" (node "user" or "trade")
// that answers with a JSON object carrying error_no / error_info (and optionally ext_error_no /
// ext_error_info). Operations send in one of three styles:
//  - request-object: the operation builds the whole body (pretty-printed JSON); a transport failure
//    gives ZUServerErrorDomain -1 "无法连接服务器，请稍后再试。" with no HUD;
//  - parameter: the caller's dictionary plus access_token (the empty text when signed out); a
//    transport failure shows the mascot overlay "当前网络不可用，请检查网络" and passes the HTTP
//    client's error on; a failed answer gives a "Tavi" error carrying the answer;
//  - trade parameter: the parameter style with the account in use (access_token, busin_account,
//    password, company_id replace the caller's); not sent while the simulated account is in use
//    but missing.
// Every failed answer shows its text (ext_error_info before error_info) as a 1 s toast, when it has
// one; error_no 20 signs the user out locally, stops the realtime polling, shows
// "您的账号已经在其他设备登录" for 3 s and replaces the screens by the sign-in tree 1 s later. An error
// whose message was shown here (a failed answer, the parameter styles' transport failure) is marked
// `told`. Both are only for the sign-in the call went out under: a call answered after its user
// signed out tells nothing over the sign-in screen or the next user's screens, and its 20 signs
// nobody out again; its caller still hears the answer, marked told, as there is nobody to tell.
//
// A call that acts for the signed-in user (the parameter and trade styles, and a request-object body
// carrying access_token) is not sent while nobody is signed in: it completes at once with a
// kZUErrorNotSent error marked told, and shows nothing.
//
// What callers may rely on:
//  - Main thread only. Each completion runs at most once, on the main run loop; a call that is not
//    sent (a guard, no base URL) completes once with a kZUErrorNotSent error naming the cause.
//  - Certificates and host names are always verified.
//  - The base URL is looked up in the main bundle's property list at every call.
//  - Nothing is retried, queued or cached.
#pragma once

#include <cstdint>
#include <memory>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>

#include "api/zu_api_types.h"

namespace tavi {
class HttpSession;
struct HttpRequest;
struct HttpResult;
}  // namespace tavi

class ZUHttpsRequestManager {
 public:
  using Json = nlohmann::ordered_json;
  // Completion of the match-word status query.
  using FlagBlock = std::function<void(bool flag, const std::optional<ZUError>& error)>;

  // The shared client; the first call starts its reachability reaction.
  static ZUHttpsRequestManager& manager();

  // The base URL of the environment named by "current" under HostBaseUrl; nothing (with an error
  // in the log) when it is not configured.
  [[nodiscard]] static std::optional<std::string> hostBaseUrl();
  // The usage log kit's application key under NetworksTallierAppKey; nothing (logged) when missing.
  [[nodiscard]] static std::optional<std::string> networksTallierAppKey();

  // "<base>/<node>/<function>"; the empty text when there is no base URL.
  std::string urlStrWithNodeName(const std::string& node, const std::string& function) const;
  // The file URL of an operator download, built at each call because it carries the access token:
  // "<base>/user/func_file_download/<fileId>/<token>". Never store or log it.
  std::string fileDownloadUrl(const std::string& fileId) const;
  // Pretty-printed JSON.
  static std::string dictionaryToJson(const Json& dictionary);
  // POST with "Content-Type: application/json" and the pretty-printed body.
  static tavi::HttpRequest requestWithUrl(const std::string& url, const Json& bodyParams);
  static tavi::HttpRequest regionRequestWithUrl(const std::string& url, const Json& bodyParams);
  // A copy with access_token from the profile (the empty text when signed out).
  static Json addCommonParamWithParam(const Json& param);
  // A copy with access_token, busin_account, password and company_id of the account in use.
  static Json addCommonTradeParamWithParam(const Json& param);

  // The senders of the parameter styles.
  void requestOperationWithInfo(const Json& info, const std::string& requestURL, ZUCompleteBlock completeBlock);
  void requestOperationTradeWithInfo(const Json& info, const std::string& requestURL, ZUCompleteBlock completeBlock);
  // The request-object sender: posts `body` to the function and judges the answer with
  // processResponseObject.
  void requestObject(const std::string& node, const std::string& function, const Json& body,
                     ZUCompleteBlock completeBlock);

  // Judges an answer of the parameter styles; `told` when a message of its failure was shown already.
  // `sameSignIn`: the call went out under the sign-in still in force (see above).
  void successInfo(const Json& answer, const ZUCompleteBlock& completeBlock, bool told = false, bool sameSignIn = true);
  // Transport failure of the parameter styles.
  void failureError(const ZUError& error, const ZUCompleteBlock& completeBlock, bool sameSignIn = true);
  // The answer check: true on success; shows the failure's toast or runs the signed-in-elsewhere
  // sequence, and then sets `*told` (when given) when the person has heard of the failure. For a
  // sign-in that ended it does nothing of that: its sender's completion marks the failure told.
  [[nodiscard]] bool checkErrorNo(const Json& answer, bool* told = nullptr, bool sameSignIn = true);
  // Judges a data task's outcome for the request-object style and the upload.
  void processResponseObject(const tavi::HttpResult& result, const ZUCompleteBlock& completeBlock,
                             bool sameSignIn = true);
  // ZUServerErrorDomain errors.
  static ZUError errorFromResponseObject(const Json& answer);
  static ZUError errorFromErroNo(int64_t code, const std::string& errorInfo);

  // Multipart upload to func_file_upload: access_token (the fallback token of the property list
  // when signed out), type, file_mark and the part "file", labelled by its content.
  void requestUploadFile(std::string fileData, const std::string& type, const std::string& fileMark,
                         ZUCompleteBlock completeBlock);
  // Downloads `fileUrl` to `path`, making its folder (with parents); the result is {"filePath": path}.
  void requestDownloadFile(const std::string& fileUrl, const std::string& ossid, const std::string& path,
                           ZUCompleteBlock completeBlock);
  // Starts the reachability reaction: a loss stops the realtime polling, anything else starts it.
  void moniterNetStatus();

  std::shared_ptr<tavi::HttpSession> sessionManager();

  // --- Trade ---
  void requestCreateFundAccountWithAccessToken(const std::string& accessToken, ZUCompleteBlock completeBlock);
  // Completes with the answer's data_list.
  void requestBorkerListWithCompleteBlock(ZUCompleteBlock completeBlock);
  // Types 0 to 7 name the eight trade queries; any other is not sent.
  void requestQueryWithQueryType(int32_t queryType, const Json& dataParam, ZUCompleteBlock completeBlock);
  void requestTradeLoginParams(const Json& params, ZUCompleteBlock completeBlock);
  void requestTradeEntrustParams(const Json& params, ZUCompleteBlock completeBlock);
  void requestAviableVolumeWithStockCode(const Json& stockCode, const Json& exchangeType, const Json& entrustPrice,
                                         const Json& entrustProp, ZUCompleteBlock completeBlock);
  void requestWithDrawWithEntrustNo(const Json& entrustNo, const Json& initDate, ZUCompleteBlock completeBlock);
  // The trade password change: `oldPassword` is the current trade password as the user typed it, and
  // goes under "password" in place of the stored one the other trade calls carry, so that the server
  // judges what was typed; `newPassword` is the new one's digest, under "new_password".
  void requestModifyPasswordWithOldPassword(const std::string& oldPassword, const std::string& newPassword,
                                            ZUCompleteBlock completeBlock);

  // --- Account and sign-in ---
  // Not judged: (answer, nothing) whatever error_no says; authID and userToken are renewed only
  // from a successful answer that carries them.
  void requestLongLoginWithCompleteBlock(ZUCompleteBlock completeBlock);
  void requestUpdateDeviceTokenWithToken(const std::string& token, int32_t terminalType, ZUCompleteBlock completeBlock);
  // Completes with the answer's verify_code (the empty text when the answer has none).
  void requestSMSWithMobile(const std::string& mobile, ZUCompleteBlock completeBlock);
  void requestCheckSMSWithMobile(const std::string& mobile, const std::string& smsCode, ZUCompleteBlock completeBlock);
  void requestRegisterUserWithDataDictionary(const Json& data, ZUCompleteBlock completeBlock);
  void requestLoginWithMobile(const std::string& mobile, const std::string& passwd, ZUCompleteBlock completeBlock);
  // Not judged: the decoded answer and the transport error as they came.
  void requestUserLogoutCompleteBlock(ZUCompleteBlock completeBlock);
  void requestResetPasswdWithMobile(const std::string& mobile, const std::string& newPasswd,
                                    const std::string& smsCode, ZUCompleteBlock completeBlock);
  void requestIfMobileRegisteredWithMobile(const std::string& mobile, const std::string& verifyCode,
                                           ZUCompleteBlock completeBlock);
  void requestThirdPartyLoginWithOpenID(const std::string& openID, const std::string& channel,
                                        ZUCompleteBlock completeBlock);
  void requestThirdPartIfBindedWithChannel(const std::string& channel, const std::string& openID,
                                           ZUCompleteBlock completeBlock);
  void requestThirdPartBindWithMobileNum(const std::string& mobileNum, const std::string& nickName,
                                         const std::string& sex, const std::string& channel,
                                         const std::string& openID, const std::string& openName,
                                         ZUCompleteBlock completeBlock);
  void requestLoginThirdPartBindWithMobileNum(const std::string& mobileNum, const std::string& nickName,
                                              const std::string& sex, const std::string& channel,
                                              const std::string& openID, const std::string& openName,
                                              const std::string& accessToken, ZUCompleteBlock completeBlock);
  void requestThirdPartUnbindingWithToken(const std::string& token, const std::string& channel,
                                          ZUCompleteBlock completeBlock);
  void requestUserBindInfoWithToken(const std::string& token, const std::string& channel,
                                    ZUCompleteBlock completeBlock);

  // --- Profile and news channels ---
  void requestSearchUserDataWithToken(const std::string& token, ZUCompleteBlock completeBlock);
  // `distinguish` is one of "avastar", "nick_name", "profile", "sex", "mobile_no" (any other is not sent).
  void requestUpdateUserDataWithToken(const std::string& token, const std::string& distinguish,
                                      const Json& changeUserInfo, ZUCompleteBlock completeBlock);
  void requestUpdateRegionWithToken(const std::string& token, const std::string& province, const std::string& city,
                                    ZUCompleteBlock completeBlock);
  void requestUpdateUserPasswdWithToken(const std::string& token, const std::string& newPasswd,
                                        const std::string& oldPasswd, ZUCompleteBlock completeBlock);
  void requestUserSettingWithToken(const std::string& token, const Json& settingKey, ZUCompleteBlock completeBlock);
  void requestUpdateUserSettingWithToken(const std::string& token, const Json& settingKey, const Json& settingValue,
                                         ZUCompleteBlock completeBlock);
  void requestchangePhoneNumberCheckInformation(const std::string& mobile, const std::string& password,
                                                ZUCompleteBlock completeBlock);
  void requestchangePhoneNumberCheckVerificationCode(const std::string& code, const std::string& mobile,
                                                     ZUCompleteBlock completeBlock);
  void requestConsultingClassificationQueryWithToken(const std::string& token, ZUCompleteBlock completeBlock);
  void requestConsultingClassificationDetailsWithToken(const std::string& token, const Json& channelGroupId,
                                                       ZUCompleteBlock completeBlock);
  void requestConsuilingDetailsHeaderInfoWithToken(const std::string& token, const Json& channelId,
                                                   ZUCompleteBlock completeBlock);
  void requestConsuilingDetailsWithToken(const std::string& token, const Json& channelId, const Json& requestNum,
                                         ZUCompleteBlock completeBlock);
  void requestConsuilingDetailsPraiseWithToken(const std::string& token, const Json& articleId,
                                               ZUCompleteBlock completeBlock);
  void requestConsuilingDetailsCanlePraiseWithToken(const std::string& token, const Json& articleId,
                                                    ZUCompleteBlock completeBlock);
  void requestConsultingSubscriptionWithToken(const std::string& token, const Json& channelId,
                                              const std::string& functionNumber, ZUCompleteBlock completeBlock);

  // --- Matching ---
  void requestActiveMatchWordWithCompleteBlock(ZUCompleteBlock completeBlock);
  void requestCloseMatchWordWithCompleteBlock(ZUCompleteBlock completeBlock);
  void requestMatchWordActiveStatusWithCompleteBlock(FlagBlock completeBlock);
  void requestMatchWordFriendWithMatchWord(const std::string& matchWord, const std::string& matchFlag,
                                           ZUCompleteBlock completeBlock);
  void requestUserInfoWithMatchWord(const std::string& matchWord, ZUCompleteBlock completeBlock);
  // Completes with data_list.
  void requstNearbyUsersWithMatchFlag(int32_t matchFlag, double longitude, double latitude, double distance,
                                      ZUCompleteBlock completeBlock);
  void requestNearbyUsersWithInfo(const Json& info, ZUCompleteBlock completeBlock);
  // Completes with data_list.
  void requestUserListOfMatchStockWithStocks(const Json& stocks, double longitude, double latitude, double distance,
                                             ZUCompleteBlock completeBlock);
  void requestNewMatchListCompleteBlock(ZUCompleteBlock completeBlock);
  void requestMatchCountCompleteBlock(ZUCompleteBlock completeBlock);
  void requestClearMatchListCompleteBlock(ZUCompleteBlock completeBlock);
  // The caller's dictionary with api_version "1.0", in the parameter style.
  void requestTaviServerWithParams(const Json& params, const std::string& nodeName, const std::string& apiName,
                                   ZUCompleteBlock completeBlock);
  static Json processParams(const Json& params);

  // --- Friends, user information and settings ---
  void requestFriendAddWithToUserId(int64_t toUserId, int32_t sourceChannel, ZUCompleteBlock completeBlock);
  void requestAddFriendWithInfo(const Json& info, ZUCompleteBlock completeBlock);
  void requestAddOrRefuseFriendWithToUserId(int64_t toUserId, int32_t friendStatus, ZUCompleteBlock completeBlock);
  void requestAnswerFriendInventWithInfo(const Json& info, ZUCompleteBlock completeBlock);
  void requestFirendListWithInfo(const Json& info, ZUCompleteBlock completeBlock);
  void requestContactStatesWithInfo(const Json& info, ZUCompleteBlock completeBlock);
  void requestDeleteUserByUserId(int64_t userId, ZUCompleteBlock completeBlock);
  void requestUserInfoWithUserId(int64_t userId, ZUCompleteBlock completeBlock);
  void requestUserInfoWithInfo(const Json& info, ZUCompleteBlock completeBlock);
  void requestUserInfoWithModile(const std::string& mobile, ZUCompleteBlock completeBlock);
  void requestUserTradeInfoWithUserId(const Json& userId, ZUCompleteBlock completeBlock);
  // Refreshes the profile's points balance (modCount) from the user query.
  void updateCurrentUserInfo();
  void requestFriendSettingWithInfo(const Json& info, ZUCompleteBlock completeBlock);
  void requestUpdateFriendSettingWithInfo(const Json& info, ZUCompleteBlock completeBlock);
  void requestAttentionUserWithUserId(int64_t userId, bool isAttention, ZUCompleteBlock completeBlock);
  void requestAttentionOfUserId(int64_t userId, ZUCompleteBlock completeBlock);
  void requestSettingFriendMarkWithUserId(int64_t userId, const std::string& mark, ZUCompleteBlock completeBlock);
  void requestGetFriendMarkWithUserId(int64_t userId, ZUCompleteBlock completeBlock);
  void requestFriendSettingFriendUserId(int64_t userId, const std::string& key, ZUCompleteBlock completeBlock);
  void requestUpdateUserSettingWithKey(const Json& key, const Json& value, ZUCompleteBlock completeBlock);

  // --- Stocks, dynamics and rankings ---
  void requestBannerListWithCompleteBlock(ZUCompleteBlock completeBlock);  // data_list
  void requestFavStocksWithUserId(int64_t userId, ZUCompleteBlock completeBlock);  // data_list
  void requestAddFavStockWithStockCode(const std::string& stockCode, const std::string& codeType,
                                       ZUCompleteBlock completeBlock);
  void requestDeleteFavStockWithStockCode(const std::string& stockCode, const std::string& codeType,
                                          ZUCompleteBlock completeBlock);
  void requestLastestDynamicWithCompleteBlock(ZUCompleteBlock completeBlock);
  void requestLastestInformationWithCompleteBlock(ZUCompleteBlock completeBlock);  // data_list
  void requestFriendTransferQueryWithStockNameArray(const Json& stockCodes, ZUCompleteBlock completeBlock);
  void requestIncomeRatioRankingWithSimulated(bool simulated, ZUCompleteBlock completeBlock);
  void requestIncomeRankingLikeToUserId(int64_t toUserId, int32_t upvoteFlag, ZUCompleteBlock completeBlock);
  void requestUserStockListByUserId(int64_t userId, ZUCompleteBlock completeBlock);          // data_list
  void requestOtherUserStockQueryWithUserId(int64_t userId, ZUCompleteBlock completeBlock);  // data_list
  // Node "trade", exactly these four keys and access_token; data_list.
  void requestUserStockQueryWithCompanyId(const std::string& companyId, const std::string& busiAccount,
                                          const std::string& fundationAccount, const std::string& password,
                                          ZUCompleteBlock completeBlock);
  void requestIncomeRatioQueryWithUserId(int64_t userId, ZUCompleteBlock completeBlock);
  void requestUserTransferQueryWithUserId(int64_t userId, ZUCompleteBlock completeBlock);  // data_list
  void requestUserFriendPositionAndBuyWithStocks(const Json& stocks, ZUCompleteBlock completeBlock);

  // --- Groups (parameter style) ---
  void requestGroupInfoWithGroupId(const Json& groupId, ZUCompleteBlock completeBlock);
  void requestCreateGroupWithInfo(const Json& info, ZUCompleteBlock completeBlock);
  void requestJoinGroupWithInfo(const Json& info, ZUCompleteBlock completeBlock);
  void requestQuitGroupWithInfo(const Json& info, ZUCompleteBlock completeBlock);
  void requestGroupMembersWithInfo(const Json& info, ZUCompleteBlock completeBlock);
  void requestGroupListWithInfo(const Json& info, ZUCompleteBlock completeBlock);
  void requestRefreshGroupWithInfo(const Json& info, ZUCompleteBlock completeBlock);
  void requestGroupUserRemarkWithGroupId(const std::string& groupId, ZUCompleteBlock completeBlock);

  // --- Inquiries ---
  void requestInquireCountWithInfo(const Json& info, ZUCompleteBlock completeBlock);
  void requestSendInquireWithInfo(const Json& info, ZUCompleteBlock completeBlock);
  void requestInqireListWithInfo(const Json& info, ZUCompleteBlock completeBlock);
  void requestTrackCountQueryWithUserId(int64_t userId, ZUCompleteBlock completeBlock);
  void requestInquireDetailWithInfo(const Json& info, ZUCompleteBlock completeBlock);
  void requestInquireEavesdropWithInfo(const Json& info, ZUCompleteBlock completeBlock);
  void requestTrackReplyQueryWithTrackId(const Json& trackId, ZUCompleteBlock completeBlock);
  void requestAnswerInquireWithInfo(const Json& info, ZUCompleteBlock completeBlock);
  void requestDeleteInquireWithInfo(const Json& info, ZUCompleteBlock completeBlock);
  void requestTrackEavesdropWithTrackId(int64_t trackId, int64_t modCount, ZUCompleteBlock completeBlock);
  void requestListenInquireWithInfo(const Json& info, ZUCompleteBlock completeBlock);
  void requestTrackReplyEavesdropWithInfo(const Json& info, ZUCompleteBlock completeBlock);
  void requestUpvoteWithInfo(const Json& info, ZUCompleteBlock completeBlock);
  void requestUpvoteCancalWithInfo(const Json& info, ZUCompleteBlock completeBlock);

  // Test helper: the next call makes a new session client (a test that changed the trusted CA).
  void resetSessionForTesting();

  ZUHttpsRequestManager(const ZUHttpsRequestManager&) = delete;
  ZUHttpsRequestManager& operator=(const ZUHttpsRequestManager&) = delete;

 private:
  ZUHttpsRequestManager() = default;

  // How a request-object operation hands on a good answer.
  enum class Hand { Answer, DataList };
  void postObject(const std::string& function, const Json& body, Hand hand, ZUCompleteBlock completeBlock);
  // The parameter-style sender on node "user".
  void postParams(const std::string& function, const Json& info, ZUCompleteBlock completeBlock);
  // The parameter-style sender for an operation that takes its values as separate arguments: the
  // same body and answers, but a transport failure reaches the completion as the request-object
  // style's "cannot connect" error, without a HUD, so the calling screen's own message is the only one.
  void postArguments(const std::string& function, const Json& info, ZUCompleteBlock completeBlock);
  // The parameter and trade styles after their body is built; `quietTransport` as for postArguments.
  // Nothing is sent while nobody is signed in, nor for `trade` while the simulated account is in use
  // but there is none (the completion is told so).
  void sendParams(const Json& body, const std::string& requestURL, bool trade, ZUCompleteBlock completeBlock,
                  bool quietTransport = false);
  void runSignedInElsewhereSequence();
  // The text toast shown for a failed answer (not 20).
  static std::string failureText(const Json& answer);

  std::shared_ptr<tavi::HttpSession> session_;
  bool monitoring_ = false;
};
