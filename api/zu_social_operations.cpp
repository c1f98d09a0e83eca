// The operations of matching, friends and settings, stocks and dynamics, groups and inquiries.
#include <nlohmann/json.hpp>

#include "account/profile/zu_profile_manager.h"
#include "api/zu_api_internal.h"
#include "api/zu_https_request_manager.h"
#include "platform/foundation/json.h"
#include "platform/foundation/log.h"

using Json = nlohmann::ordered_json;
using namespace zu_api;

namespace {

// The request-object bodies of these groups start with the profile's access token.
Json withToken(std::initializer_list<std::pair<const char*, Json>> keys) {
  // The token goes in before the loop, and ordered_json keeps insertion order, so the keys follow
  // it in the order the call lists them. withToken({}) gives a body with the token alone. The
  // token is read while the body is built, so a later change of the profile does not reach a
  // request already made.
  Json body{{"access_token", profileText(ZUProfileManager::manager().accessToken())}};
  // Assigning by key overwrites a repeated name in place and never adds a second entry. A call
  // that listed access_token here would therefore replace the profile's token.
  for (const auto& [key, value] : keys) body[key] = value;
  return body;
}

// processParams assigns by name, and operator[] with a string key throws on an array, a text or a
// number. Anything but an object, null included, is therefore swapped for an empty object first.
Json objectOrEmpty(const Json& info) { return info.is_object() ? info : Json::object(); }

}  // namespace

// ---------------------------------------------------------------------------------------------
// Matching

void ZUHttpsRequestManager::requestActiveMatchWordWithCompleteBlock(ZUCompleteBlock completeBlock) {
  // Hand::Answer gives the block the whole answer, where Hand::DataList gives it only the answer's
  // data_list. The pass word itself is not sent: the token is the only key in the body.
  postObject("func_active_match_word", withToken({}), Hand::Answer, std::move(completeBlock));
}

// Sends the same token-only body as the call that switches the word on; the function name alone
// makes the difference.
void ZUHttpsRequestManager::requestCloseMatchWordWithCompleteBlock(ZUCompleteBlock completeBlock) {
  postObject("func_close_match_word", withToken({}), Hand::Answer, std::move(completeBlock));
}

void ZUHttpsRequestManager::requestMatchWordActiveStatusWithCompleteBlock(FlagBlock completeBlock) {
  // The switch is read through the general settings query. No user_id goes along, unlike
  // requestFriendSettingFriendUserId, which asks the same function about a given user.
  postObject("func_user_setting_query", withToken({{"setting_key", "customsetting.active_match"}}), Hand::Answer,
             [completeBlock](const ZUResult& result, const std::optional<ZUError>& error) {
               // The block may be missing; leaving here spares the three calls below a check of
               // their own.
               if (!completeBlock) return;
               // The error has to be tested before *result is read, because a failed call hands on
               // no result. The flag is false in that case, so the caller needs the error to tell
               // a failure from a switch that is off.
               if (error) return completeBlock(false, error);
               const Json& list = tavi::arrayValue(*result, "data_list");
               // No stored setting counts as on: an empty data_list and an answer without one both
               // give true. The check also protects list.front(), which is undefined on an empty
               // array.
               if (list.empty()) return completeBlock(true, std::nullopt);
               // Only the first entry is looked at. Numbers and numeric text read alike, so 1 and
               // "1" give true, while 0 and "2" give false.
               completeBlock(tavi::integerValue(list.front(), "setting_value") == 1, std::nullopt);
             });
}

void ZUHttpsRequestManager::requestMatchWordFriendWithMatchWord(const std::string& matchWord,
                                                                const std::string& matchFlag,
                                                                ZUCompleteBlock completeBlock) {
  // Both values are posted as text, so a flag of "3" stays "3". The nearby search below posts its
  // match_flag as a number instead.
  postObject("func_match_word_friend", withToken({{"user_matchcode", matchWord}, {"match_flag", matchFlag}}),
             Hand::Answer, std::move(completeBlock));
}

void ZUHttpsRequestManager::requestUserInfoWithMatchWord(const std::string& matchWord, ZUCompleteBlock completeBlock) {
  // Shares func_user_query with requestUserInfoWithUserId. The key in the body, match_word here
  // and user_id there, says how the user is looked up.
  postObject("func_user_query", withToken({{"match_word", matchWord}}), Hand::Answer, std::move(completeBlock));
}

// The arguments take longitude first, while the body lists latitude first. Both are doubles, so
// swapping them still compiles: a call with 120.1, 30.2 must send user_lat 30.2 and user_lng
// 120.1.
void ZUHttpsRequestManager::requstNearbyUsersWithMatchFlag(int32_t matchFlag, double longitude, double latitude,
                                                           double distance, ZUCompleteBlock completeBlock) {
  postObject("func_query_nearby_user",
             withToken({{"match_flag", matchFlag}, {"user_lat", latitude}, {"user_lng", longitude}, {"distance", distance}}),
             Hand::DataList, std::move(completeBlock));
}

void ZUHttpsRequestManager::requestNearbyUsersWithInfo(const Json& info, ZUCompleteBlock completeBlock) {
  // Asks the same function as the call above, but in the parameter style: the caller's keys come
  // first and postParams puts the token after them. Values keep the JSON type the caller gave
  // them, so "2" is sent as text.
  postParams("func_query_nearby_user", info, std::move(completeBlock));
}

void ZUHttpsRequestManager::requestUserListOfMatchStockWithStocks(const Json& stocks, double longitude, double latitude,
                                                                  double distance, ZUCompleteBlock completeBlock) {
  // The stocks are posted as they come, normally an array of codes such as ["600570"]. Longitude
  // and latitude change places between arguments and body, as in requstNearbyUsersWithMatchFlag.
  postObject("func_match_stock_position",
             withToken({{"user_stockcodes", stocks}, {"user_lat", latitude}, {"user_lng", longitude}, {"distance", distance}}),
             Hand::DataList, std::move(completeBlock));
}

void ZUHttpsRequestManager::requestNewMatchListCompleteBlock(ZUCompleteBlock completeBlock) {
  // An empty object is passed, not a default Json, which would be null; the token then becomes the
  // body's only key.
  postParams("func_new_match_query", Json::object(), std::move(completeBlock));
}

void ZUHttpsRequestManager::requestMatchCountCompleteBlock(ZUCompleteBlock completeBlock) {
  postParams("func_new_match_count", Json::object(), std::move(completeBlock));
}

void ZUHttpsRequestManager::requestClearMatchListCompleteBlock(ZUCompleteBlock completeBlock) {
  // Takes no selection, so the caller cannot name single matches to clear.
  postParams("func_new_match_clear", Json::object(), std::move(completeBlock));
}

// Works on a copy, so the caller's params stay unchanged. A caller's own api_version is
// overwritten where it stands: {"api_version": "0.9", "q": 1} becomes {"api_version": "1.0", "q":
// 1}. Without one, the key is added at the end.
Json ZUHttpsRequestManager::processParams(const Json& params) {
  Json copy = objectOrEmpty(params);
  copy["api_version"] = "1.0";
  return copy;
}

void ZUHttpsRequestManager::requestTaviServerWithParams(const Json& params, const std::string& nodeName,
                                                        const std::string& apiName, ZUCompleteBlock completeBlock) {
  // The general way in for functions without a method of their own: node and function name make up
  // the path, so "trade" and "func_acct_login" go to /trade/func_acct_login. The token is added
  // further down, after the caller's keys.
  requestOperationWithInfo(processParams(params), urlStrWithNodeName(nodeName, apiName), std::move(completeBlock));
}

// ---------------------------------------------------------------------------------------------
// Friends, user information and settings

void ZUHttpsRequestManager::requestFriendAddWithToUserId(int64_t toUserId, int32_t sourceChannel,
                                                         ZUCompleteBlock completeBlock) {
  // The body names the channel before the user, the reverse of the argument order. The two
  // integers convert into each other silently, so check the order at the call when changing this.
  postObject("func_friend_add", withToken({{"source_channel", sourceChannel}, {"to_user_id", toUserId}}), Hand::Answer,
             std::move(completeBlock));
}

void ZUHttpsRequestManager::requestAddFriendWithInfo(const Json& info, ZUCompleteBlock completeBlock) {
  // Same function as requestFriendAddWithToUserId, with the caller choosing keys and value types;
  // a source_channel of "5" is sent as text.
  postParams("func_friend_add", info, std::move(completeBlock));
}

void ZUHttpsRequestManager::requestAddOrRefuseFriendWithToUserId(int64_t toUserId, int32_t friendStatus,
                                                                 ZUCompleteBlock completeBlock) {
  // One function covers both accepting and refusing. friendStatus carries the choice and is passed
  // on without a range check.
  postObject("func_friend_action", withToken({{"to_user_id", toUserId}, {"friend_status", friendStatus}}),
             Hand::Answer, std::move(completeBlock));
}

void ZUHttpsRequestManager::requestAnswerFriendInventWithInfo(const Json& info, ZUCompleteBlock completeBlock) {
  postParams("func_friend_action", info, std::move(completeBlock));
}

void ZUHttpsRequestManager::requestFirendListWithInfo(const Json& info, ZUCompleteBlock completeBlock) {
  // The keys go out as spelled by the caller, including firendship_status, so correcting the
  // spelling on one side only would change the request.
  postParams("func_friend_query", info, std::move(completeBlock));
}

void ZUHttpsRequestManager::requestContactStatesWithInfo(const Json& info, ZUCompleteBlock completeBlock) {
  postParams("func_contacts_query", info, std::move(completeBlock));
}

void ZUHttpsRequestManager::requestDeleteUserByUserId(int64_t userId, ZUCompleteBlock completeBlock) {
  // The id goes under to_user_id, as in the other calls that act on a friend; the user queries
  // below use user_id.
  postObject("func_delete_friend_ship", withToken({{"to_user_id", userId}}), Hand::Answer, std::move(completeBlock));
}

void ZUHttpsRequestManager::requestUserInfoWithUserId(int64_t userId, ZUCompleteBlock completeBlock) {
  postObject("func_user_query", withToken({{"user_id", userId}}), Hand::Answer, std::move(completeBlock));
}

void ZUHttpsRequestManager::requestUserInfoWithInfo(const Json& info, ZUCompleteBlock completeBlock) {
  postParams("func_user_query", info, std::move(completeBlock));
}

void ZUHttpsRequestManager::requestUserInfoWithModile(const std::string& mobile, ZUCompleteBlock completeBlock) {
  // postArguments sends the same kind of body as postParams, but a network failure comes back
  // without a HUD. The asking screen reports it in its own words. A refusal by the server still
  // shows the server's text.
  postArguments("func_query_match_user", Json{{"mobile", mobile}}, std::move(completeBlock));
}

void ZUHttpsRequestManager::requestUserTradeInfoWithUserId(const Json& userId, ZUCompleteBlock completeBlock) {
  // The id is a Json so that text and number both pass unaltered: "10087" stays text. The quiet
  // handling of network failures is the same as for the lookup by mobile.
  postArguments("func_query_match_user", Json{{"user_id", userId}}, std::move(completeBlock));
}

// Refreshes the points balance held by the profile. There is no completion, so a caller learns of
// the new value only by watching modCount. The user id is sent as text.
void ZUHttpsRequestManager::updateCurrentUserInfo() {
  Json info{{"user_id", profileText(ZUProfileManager::manager().userId())}};
  postParams("func_user_query", info, [](const ZUResult& result, const std::optional<ZUError>& error) {
    // A failed query keeps the last known balance instead of clearing it.
    if (error) return;
    const Json* count = tavi::jsonFind(*result, "mod_count");
    // A missing key and an explicit null both clear the balance. Any other value is stored as
    // text, so the number 88 becomes "88".
    ZUProfileManager::manager().setModCount(count && !count->is_null() ? std::optional(tavi::stringValue(*count))
                                                                       : std::nullopt);
    // The balance may just have been cleared, and value_or keeps the log line from reading an
    // empty optional.
    TAVI_LOG(Info, kTag, "当前余额 " + ZUProfileManager::manager().modCount().value_or(""));
  });
}

void ZUHttpsRequestManager::requestFriendSettingWithInfo(const Json& info, ZUCompleteBlock completeBlock) {
  postParams("func_query_user_privacy_setting", info, std::move(completeBlock));
}

void ZUHttpsRequestManager::requestUpdateFriendSettingWithInfo(const Json& info, ZUCompleteBlock completeBlock) {
  postParams("func_user_privacy_setting", info, std::move(completeBlock));
}

void ZUHttpsRequestManager::requestAttentionUserWithUserId(int64_t userId, bool isAttention,
                                                           ZUCompleteBlock completeBlock) {
  // Writes one key of the settings kept for a friend. The flag is turned into 1 or 0 because a
  // bool put into Json would be sent as true or false.
  postObject("func_user_privacy_setting",
             withToken({{"setting_key", "friendsetting.subscribed"}, {"to_user_id", userId},
                        {"setting_value", isAttention ? 1 : 0}}),
             Hand::Answer, std::move(completeBlock));
}

void ZUHttpsRequestManager::requestAttentionOfUserId(int64_t userId, ZUCompleteBlock completeBlock) {
  // Reads back what requestAttentionUserWithUserId writes. The setting_key has to be identical in
  // both, or the query would look at another setting.
  postObject("func_query_user_privacy_setting",
             withToken({{"setting_key", "friendsetting.subscribed"}, {"to_user_id", userId}}), Hand::Answer,
             std::move(completeBlock));
}

void ZUHttpsRequestManager::requestSettingFriendMarkWithUserId(int64_t userId, const std::string& mark,
                                                               ZUCompleteBlock completeBlock) {
  // The remark uses the same write function as the subscription; only setting_key tells them
  // apart, and here the value is text.
  postObject("func_user_privacy_setting",
             withToken({{"setting_key", "friendsetting.friend_remark"}, {"to_user_id", userId}, {"setting_value", mark}}),
             Hand::Answer, std::move(completeBlock));
}

void ZUHttpsRequestManager::requestGetFriendMarkWithUserId(int64_t userId, ZUCompleteBlock completeBlock) {
  // The reading half of the remark pair; its key must match the one written above.
  postObject("func_query_user_privacy_setting",
             withToken({{"setting_key", "friendsetting.friend_remark"}, {"to_user_id", userId}}), Hand::Answer,
             std::move(completeBlock));
}

void ZUHttpsRequestManager::requestFriendSettingFriendUserId(int64_t userId, const std::string& key,
                                                             ZUCompleteBlock completeBlock) {
  // Reads a setting of the user named by user_id, with the key left to the caller, for example
  // customsetting.background.
  postObject("func_user_setting_query", withToken({{"setting_key", key}, {"user_id", userId}}), Hand::Answer,
             std::move(completeBlock));
}

void ZUHttpsRequestManager::requestUpdateUserSettingWithKey(const Json& key, const Json& value,
                                                            ZUCompleteBlock completeBlock) {
  // Key and value are both Json, so whatever type the caller passes is what the server receives.
  // No user_id is sent, so the token alone says whose setting changes.
  postObject("func_user_setting_update", withToken({{"setting_key", key}, {"setting_value", value}}), Hand::Answer,
             std::move(completeBlock));
}

// ---------------------------------------------------------------------------------------------
// Stocks, dynamics and rankings

void ZUHttpsRequestManager::requestBannerListWithCompleteBlock(ZUCompleteBlock completeBlock) {
  // With no access token in the profile nothing is sent, and the block is called once, with
  // kZUErrorNotSent, before this returns. An empty token still counts as present.
  postObject("func_banner_query", withToken({}), Hand::DataList, std::move(completeBlock));
}

void ZUHttpsRequestManager::requestFavStocksWithUserId(int64_t userId, ZUCompleteBlock completeBlock) {
  // Hand::DataList passes on just the array. A good answer without data_list gives an empty array
  // and no error.
  postObject("func_user_stock_query", withToken({{"user_id", userId}}), Hand::DataList, std::move(completeBlock));
}

void ZUHttpsRequestManager::requestAddFavStockWithStockCode(const std::string& stockCode, const std::string& codeType,
                                                            ZUCompleteBlock completeBlock) {
  // A stock is identified by code and market together, for example "600570" and "XSHG"; deleting
  // it takes the same pair.
  postObject("func_user_stock_save", withToken({{"stock_code", stockCode}, {"stock_market", codeType}}), Hand::Answer,
             std::move(completeBlock));
}

void ZUHttpsRequestManager::requestDeleteFavStockWithStockCode(const std::string& stockCode,
                                                               const std::string& codeType,
                                                               ZUCompleteBlock completeBlock) {
  // The block may be null here: the request still goes out, and a refusal still shows its text in
  // the HUD.
  postObject("func_user_stock_delete", withToken({{"stock_code", stockCode}, {"stock_market", codeType}}),
             Hand::Answer, std::move(completeBlock));
}

void ZUHttpsRequestManager::requestLastestDynamicWithCompleteBlock(ZUCompleteBlock completeBlock) {
  // request_num is the number 50 here but the text "5" in the news query below. The tests pin both
  // types, so do not unify them in passing.
  postObject("func_latest_dynamic_query", withToken({{"request_num", 50}}), Hand::Answer, std::move(completeBlock));
}

void ZUHttpsRequestManager::requestLastestInformationWithCompleteBlock(ZUCompleteBlock completeBlock) {
  postObject("func_latest_information_query", withToken({{"request_num", "5"}}), Hand::DataList,
             std::move(completeBlock));
}

void ZUHttpsRequestManager::requestFriendTransferQueryWithStockNameArray(const Json& stockCodes,
                                                                         ZUCompleteBlock completeBlock) {
  // Despite the word name in the method, the values are posted under stock_codes, unchanged.
  postObject("func_query_friend_transfer", withToken({{"stock_codes", stockCodes}}), Hand::Answer,
             std::move(completeBlock));
}

void ZUHttpsRequestManager::requestIncomeRatioRankingWithSimulated(bool simulated, ZUCompleteBlock completeBlock) {
  // The flag goes out as 1 or 0, not as true or false.
  postObject("func_income_ratio_ranking", withToken({{"simulated", simulated ? 1 : 0}}), Hand::Answer,
             std::move(completeBlock));
}

void ZUHttpsRequestManager::requestIncomeRankingLikeToUserId(int64_t toUserId, int32_t upvoteFlag,
                                                             ZUCompleteBlock completeBlock) {
  postObject("func_income_ranking_like", withToken({{"to_user_id", toUserId}, {"upvote_flag", upvoteFlag}}),
             Hand::Answer, std::move(completeBlock));
}

void ZUHttpsRequestManager::requestUserStockListByUserId(int64_t userId, ZUCompleteBlock completeBlock) {
  // Identical to requestOtherUserStockQueryWithUserId in function, body and result; a change to
  // one has to be made in the other too.
  postObject("func_stock_position_qry", withToken({{"user_id", userId}}), Hand::DataList, std::move(completeBlock));
}

void ZUHttpsRequestManager::requestOtherUserStockQueryWithUserId(int64_t userId, ZUCompleteBlock completeBlock) {
  postObject("func_stock_position_qry", withToken({{"user_id", userId}}), Hand::DataList, std::move(completeBlock));
}

void ZUHttpsRequestManager::requestUserStockQueryWithCompanyId(const std::string& companyId,
                                                               const std::string& busiAccount,
                                                               const std::string& fundationAccount,
                                                               const std::string& password,
                                                               ZUCompleteBlock completeBlock) {
  // The order of the body differs from the arguments: password comes before fund_account. All four
  // are strings, so a mix-up would compile without complaint.
  Json body = withToken({{"company_id", companyId},
                         {"busin_account", busiAccount},
                         {"password", password},
                         {"fund_account", fundationAccount}});
  // Goes to node "trade", while the postObject calls in this group go to "user". It therefore uses
  // requestObject directly and has to pick out data_list itself.
  requestObject("trade", "func_stock_qry", body,
                [completeBlock](const ZUResult& result, const std::optional<ZUError>& error) {
                  // Leaves before *result is read, as there is no result to read after a failure.
                  if (error) return complete(completeBlock, nullptr, error);
                  complete(completeBlock, share(tavi::arrayValue(*result, "data_list")), std::nullopt);
                });
}

void ZUHttpsRequestManager::requestIncomeRatioQueryWithUserId(int64_t userId, ZUCompleteBlock completeBlock) {
  // This function takes the id as to_user_id, whereas the transfer query below wants user_id.
  postObject("func_incomeratio_qry", withToken({{"to_user_id", userId}}), Hand::Answer, std::move(completeBlock));
}

void ZUHttpsRequestManager::requestUserTransferQueryWithUserId(int64_t userId, ZUCompleteBlock completeBlock) {
  postObject("func_transfer_qry", withToken({{"user_id", userId}}), Hand::DataList, std::move(completeBlock));
}

void ZUHttpsRequestManager::requestUserFriendPositionAndBuyWithStocks(const Json& stocks,
                                                                      ZUCompleteBlock completeBlock) {
  // Here data_list is part of the request, filled with the caller's stocks, and not the list of an
  // answer.
  postObject("func_follow_stock_position", withToken({{"data_list", stocks}}), Hand::Answer, std::move(completeBlock));
}

// ---------------------------------------------------------------------------------------------
// Groups

void ZUHttpsRequestManager::requestGroupInfoWithGroupId(const Json& groupId, ZUCompleteBlock completeBlock) {
  // The id keeps its JSON type, so the number 301 is sent as a number.
  postParams("func_query_group_info", Json{{"group_id", groupId}}, std::move(completeBlock));
}

void ZUHttpsRequestManager::requestCreateGroupWithInfo(const Json& info, ZUCompleteBlock completeBlock) {
  // An access_token among the caller's keys is replaced by the profile's and keeps its place in
  // the body.
  postParams("func_create_group", info, std::move(completeBlock));
}

void ZUHttpsRequestManager::requestJoinGroupWithInfo(const Json& info, ZUCompleteBlock completeBlock) {
  postParams("func_join_group", info, std::move(completeBlock));
}

void ZUHttpsRequestManager::requestQuitGroupWithInfo(const Json& info, ZUCompleteBlock completeBlock) {
  postParams("func_quit_group", info, std::move(completeBlock));
}

void ZUHttpsRequestManager::requestGroupMembersWithInfo(const Json& info, ZUCompleteBlock completeBlock) {
  postParams("func_query_group_users", info, std::move(completeBlock));
}

void ZUHttpsRequestManager::requestGroupListWithInfo(const Json& info, ZUCompleteBlock completeBlock) {
  postParams("func_query_user_groups", info, std::move(completeBlock));
}

void ZUHttpsRequestManager::requestRefreshGroupWithInfo(const Json& info, ZUCompleteBlock completeBlock) {
  postParams("func_refresh_group", info, std::move(completeBlock));
}

void ZUHttpsRequestManager::requestGroupUserRemarkWithGroupId(const std::string& groupId,
                                                              ZUCompleteBlock completeBlock) {
  // The group id is joined straight onto the prefix, which already ends in an underscore: "301"
  // gives customsetting.remark_group_301. No user_id is sent.
  postParams("func_user_setting_query", Json{{"setting_key", "customsetting.remark_group_" + groupId}},
             std::move(completeBlock));
}

// ---------------------------------------------------------------------------------------------
// Inquiries

void ZUHttpsRequestManager::requestInquireCountWithInfo(const Json& info, ZUCompleteBlock completeBlock) {
  postParams("func_track_daily_count_query", info, std::move(completeBlock));
}

void ZUHttpsRequestManager::requestSendInquireWithInfo(const Json& info, ZUCompleteBlock completeBlock) {
  postParams("func_track_start", info, std::move(completeBlock));
}

void ZUHttpsRequestManager::requestInqireListWithInfo(const Json& info, ZUCompleteBlock completeBlock) {
  postParams("func_track_query", info, std::move(completeBlock));
}

void ZUHttpsRequestManager::requestTrackCountQueryWithUserId(int64_t userId, ZUCompleteBlock completeBlock) {
  // Unlike the daily count above, this one asks about a given user and puts the token first.
  postObject("func_trackcount_query", withToken({{"user_id", userId}}), Hand::Answer, std::move(completeBlock));
}

void ZUHttpsRequestManager::requestInquireDetailWithInfo(const Json& info, ZUCompleteBlock completeBlock) {
  postParams("func_track_detail_query", info, std::move(completeBlock));
}

void ZUHttpsRequestManager::requestInquireEavesdropWithInfo(const Json& info, ZUCompleteBlock completeBlock) {
  // Only queries the listening status of an inquiry; the calls that listen in are those on
  // func_track_eavesdrop.
  postParams("func_track_status_query", info, std::move(completeBlock));
}

void ZUHttpsRequestManager::requestTrackReplyQueryWithTrackId(const Json& trackId, ZUCompleteBlock completeBlock) {
  // The track id is a Json and is sent as the caller typed it, number or text.
  postParams("func_track_replied_query", Json{{"track_id", trackId}}, std::move(completeBlock));
}

void ZUHttpsRequestManager::requestAnswerInquireWithInfo(const Json& info, ZUCompleteBlock completeBlock) {
  postParams("func_track_reply", info, std::move(completeBlock));
}

void ZUHttpsRequestManager::requestDeleteInquireWithInfo(const Json& info, ZUCompleteBlock completeBlock) {
  postParams("func_track_del", info, std::move(completeBlock));
}

void ZUHttpsRequestManager::requestTrackEavesdropWithTrackId(int64_t trackId, int64_t modCount,
                                                             ZUCompleteBlock completeBlock) {
  // Both values are sent as numbers, for example 701 and 10. The amount comes from the caller and
  // is not compared with the profile's balance here.
  postObject("func_track_eavesdrop", withToken({{"track_id", trackId}, {"mod_count", modCount}}), Hand::Answer,
             std::move(completeBlock));
}

void ZUHttpsRequestManager::requestListenInquireWithInfo(const Json& info, ZUCompleteBlock completeBlock) {
  // Same function as requestTrackEavesdropWithTrackId, but with the caller's own keys first and
  // the token last.
  postParams("func_track_eavesdrop", info, std::move(completeBlock));
}

void ZUHttpsRequestManager::requestTrackReplyEavesdropWithInfo(const Json& info, ZUCompleteBlock completeBlock) {
  // Listening to a reply has its own function and needs track_reply_id besides track_id in the
  // caller's info.
  postParams("func_track_reply_eavesdrop", info, std::move(completeBlock));
}

void ZUHttpsRequestManager::requestUpvoteWithInfo(const Json& info, ZUCompleteBlock completeBlock) {
  postParams("func_track_upvote", info, std::move(completeBlock));
}

void ZUHttpsRequestManager::requestUpvoteCancalWithInfo(const Json& info, ZUCompleteBlock completeBlock) {
  // Withdrawing a like is a separate function, not a flag on func_track_upvote.
  postParams("func_track_upvote_cancel", info, std::move(completeBlock));
}
