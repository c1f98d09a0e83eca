// Every change the client asks of the local API server, set up as scripts/run starts it, through
// the client's own requests, for the demo user and for a user registered in the run: the server
// keeps it and the read a person's next look makes shows it, or it refuses it and the HUD says why.
// The fixture file, which answers what no world of the server does, holds reads only.
#include <algorithm>
#include <cmath>
#include <fstream>
#include <set>

#include "api/api_test_support.h"
#include "api/zu_https_request_manager.h"
#include "api/zu_request_manager.h"
#include "peers/demo/market_model.h"
#include "platform/foundation/crypto.h"
#include "platform/foundation/files.h"
#include "platform/foundation/json.h"

namespace local_server_changes_test {

using api_testing::Json;
using api_testing::Outcome;
using Call = std::function<void(ZUHttpsRequestManager&, ZUCompleteBlock)>;

// What the fixture file may answer: what changes nothing.
const std::set<std::string> kReads = {
    "func_query_mobile_registed", "func_login_social_channel", "func_social_account_bind_status",
    "func_social_account_info", "func_channel_class_query", "func_channels_query", "func_channel_info",
    "func_article_query", "func_user_query", "func_new_match_count", "func_friend_query", "func_contacts_query",
    "func_query_user_privacy_setting", "func_banner_query", "func_user_stock_query", "func_latest_dynamic_query",
    "func_latest_information_query", "func_income_ratio_ranking", "func_stock_position_qry", "func_incomeratio_qry",
    "func_query_group_info", "func_query_group_users", "func_query_user_groups", "func_track_daily_count_query",
    "func_track_query", "func_trackcount_query", "func_track_detail_query", "func_track_status_query",
    "func_track_replied_query",
    // node "trade"; the sign-in to the brokerage account checks its password and keeps nothing
    "func_company_query", "func_secu_realtime_qry", "func_his_business_qry", "func_entrust_qry",
    "func_his_entrust_qry", "func_balanceall_qry", "func_income_balance_qry", "func_stock_qry",
    "func_comentrust_detail_qry", "func_acct_login", "func_almostbuy_qry"};

// A change, and how it shows: the read a person's next look makes, and what each kind of user is
// told when the server refuses it (nullptr: kept).
struct Change {
  // Names the row in a failure's trace and is matched against the fixture file's functions. It
  // need not be unique: func_user_privacy_setting has two rows.
  const char* function;
  // Makes the change and returns the outcome of the request under test. Preparing requests, such
  // as asking for an SMS code, are made inside it and their outcomes dropped.
  std::function<Outcome()> send;
  // Called only when the change was answered without an error. It may be empty where both kinds of
  // user are refused, as for func_account_trade_register.
  std::function<bool()> shows;
  const char* demoRefusal = nullptr;
  // A row that gives only this one must write nullptr for demoRefusal before it, because the
  // fields are filled in order.
  const char* newcomerRefusal = nullptr;
};

class LocalServerChangesTest : public testing::Test, public api_testing::ApiFixture {
 protected:
  LocalServerChangesTest() {
    // Both request managers are reached through a shared manager(), so a session left by an
    // earlier test would otherwise carry over into this one.
    client_.resetSessionForTesting();
    ZURequestManager::manager().resetSessionForTesting();
    // As scripts/run starts it.
    peer_.useDemoOutsideAccounts();
    peer_.useTradeDesk();
  }

  Outcome ask(const Call& call) {
    Outcome outcome;
    // The block keeps the address of the local outcome, which is why the answer is waited for
    // before the function returns a copy.
    call(client_, outcome.block());
    EXPECT_TRUE(waitFor(outcome));
    return outcome;
  }
  // The list of a read's answer: the answer itself or its data_list.
  Json list(const Call& call) {
    const Outcome read = ask(call);
    // A read that failed counts as an empty list. ask() only checks that an answer came, not that
    // it was a good one.
    if (!read.result) return Json::array();
    return read.result->is_array() ? *read.result : tavi::arrayValue(*read.result, "data_list");
  }
  // The entry of `rows` whose `key` is `value` (compared as text), or null.
  static Json entry(const Json& rows, const char* key, const std::string& value) {
    for (const auto& row : rows) {
      // Both sides are compared as text, so an id the server sends as the number 521 is found with
      // "521".
      if (tavi::stringValue(row, key) == value) return row;
    }
    // Null means not found. The rows below use is_null() both ways: to see that something arrived
    // and to see that something is gone.
    return Json();
  }

  // Signed in as the sign-in screen does it, the profile kept from the answer.
  void useAnswer(const Outcome& signedIn, const std::string& mobile) {
    // Stops before the result is read, since a refused sign-in may carry none.
    ASSERT_FALSE(signedIn.error) << signedIn.error->localizedDescription;
    auto& profile = ZUProfileManager::manager();
    profile.saveUserInfoFromDictionary(*signedIn.result);
    profile.setCurrentAccountType(0);
    // The number comes from the caller. The id and the token come from the answer, because a user
    // registered in the run gets them only then.
    mobile_ = mobile;
    me_ = tavi::stringValue(*signedIn.result, "user_id");
    token_ = tavi::stringValue(*signedIn.result, "access_token");
  }

  ZUHttpsRequestManager& client_ = ZUHttpsRequestManager::manager();
  // The current user. The rows read these when they run and not when the list is built, so one
  // list serves both users; at the time it is built all three are still empty.
  std::string mobile_, me_, token_;
};

// Builds the list of changes once, checks that the fixture file answers no change the list leaves
// out, then runs the whole list for the demo user and again for a new one. To add a change, add a
// row with the read that shows it, at a place where the state it needs already exists.
TEST_F(LocalServerChangesTest, EveryChangeIsKeptForTheNextLookOrRefusedWithWhatIsNotSupported) {
  const auto& market = demo::MarketModel::shipped();
  const demo::Quote* hundsun = market.quote(*market.world().security("600570.XSHG"));
  // The waiting price below is limitDown divided by 1000 and rounded up to two decimals: 45671
  // gives 4567.1, then 4568, then 45.68. Rounding up keeps the order from falling under the limit.
  ASSERT_TRUE(hundsun);
  // A buy that waits: at the day's lowest price the limits allow, under the last.
  const double waitingPrice = std::ceil(static_cast<double>(hundsun->limitDown) / 10) / 100;
  // The newcomer registers with the same digest, so the rows that ask for the password work for
  // both users.
  const std::string digest = tavi::md5HexUpper("123456");  // the demo users' password, as sent
  // Carried from one row to a later one: the row that creates something fills them in and the rows
  // that change or remove it read them. The second user's pass overwrites them.
  std::string groupId, trackId, entrustNo, entrustDate, newMobile;
  auto matchWordOn = [&] {
    // This request's completion takes a bool and not a result, so ask() cannot be used. The
    // optional tells "no answer yet" from an answer of false.
    std::optional<bool> on;
    client_.requestMatchWordActiveStatusWithCompleteBlock([&](bool flag, const std::optional<ZUError>&) { on = flag; });
    EXPECT_TRUE(waitFor([&] { return on.has_value(); }));
    return on.value_or(false);
  };
  auto friends = [&] { return list([](auto& c, auto d) { c.requestFirendListWithInfo(Json::object(), d); }); };
  auto bindings = [&] { return list([&](auto& c, auto d) { c.requestUserBindInfoWithToken(token_, "2", d); }); };
  auto article = [&] {
    return entry(list([&](auto& c, auto d) { c.requestConsuilingDetailsWithToken(token_, 13, 10, d); }), "article_id", "521");
  };
  // A change of channel 12 (全球市场) through its page's buttons, and the flag of its page it sets.
  auto channelChange = [&](const char* function, const char* flag, int64_t value) {
    // The inner functions copy function, flag and value, because these parameters are gone by the
    // time the row runs. Everything else they use lives as long as the test and is held by
    // reference.
    return Change{function,
                  [&, function] {
                    return ask([&](auto& c, auto d) { c.requestConsultingSubscriptionWithToken(token_, 12, function, d); });
                  },
                  [&, flag, value] {
                    const Outcome page = ask([&](auto& c, auto d) { c.requestConsuilingDetailsHeaderInfoWithToken(token_, 12, d); });
                    // Without a page the change counts as not shown, whichever value was expected.
                    return page.result && tavi::integerValue(*page.result, flag) == value;
                  }};
  };
  auto watched = [&] {
    return list([&](auto& c, auto d) { c.requestFavStocksWithUserId(std::stoll(me_), d); });
  };
  auto groups = [&] { return list([](auto& c, auto d) { c.requestGroupListWithInfo(Json::object(), d); }); };
  auto reply = [&] {
    return entry(list([](auto& c, auto d) { c.requestInquireDetailWithInfo(Json{{"track_id", 7001}}, d); }),
                 "track_reply_id", "700101");
  };
  auto orders = [&] { return list([](auto& c, auto d) { c.requestQueryWithQueryType(2, Json::object(), d); }); };
  // The order matters. Most undoing rows follow the row they undo, and several use ids an earlier
  // row received, so moving or removing one can break those after it.
  const std::vector<Change> changes = {
      {"func_device_token_update", [&] { return ask([](auto& c, auto d) { c.requestUpdateDeviceTokenWithToken("ab01", 0, d); }); },
       // Where pushes would go: the local servers send none, and no screen reads it back.
       [&] { return peer_.deviceToken(std::stoll(me_)) == "ab01"; }},
      {"func_account_trade_register",
       [&] { return ask([&](auto& c, auto d) { c.requestCreateFundAccountWithAccessToken(token_, d); }); }, nullptr,
       "本地服务器不支持单独开通模拟账户", "本地服务器不支持单独开通模拟账户"},
      {"func_social_account_bind",
       [&] {
         (void)ask([&](auto& c, auto d) { c.requestSMSWithMobile(mobile_, d); });
         (void)ask([&](auto& c, auto d) { c.requestCheckSMSWithMobile(mobile_, peer_.lastSmsCode(mobile_), d); });
         // The user's id is part of the outside account's name, so the demo user and the newcomer
         // each bind an account of their own.
         return ask([&](auto& c, auto d) { c.requestThirdPartBindWithMobileNum(mobile_, "昵称", "1", "3", "wb-" + me_, "微博名", d); });
       },
       [&] {
         const Outcome status = ask([&](auto& c, auto d) { c.requestThirdPartIfBindedWithChannel("3", "wb-" + me_, d); });
         return status.result && tavi::stringValue(*status.result, "bind_status") == "1";
       }},
      {"func_social_account_bind_airline",
       [&] {
         // Binds channel "2" for a user who is already signed in. The row after it unbinds the
         // same channel and looks for the same name, so the two belong together.
         return ask([&](auto& c, auto d) { c.requestLoginThirdPartBindWithMobileNum(mobile_, "昵称", "1", "2", "qq-" + me_, "QQ名", token_, d); });
       },
       [&] { return !entry(bindings(), "setting_value", "QQ名").is_null(); }},
      {"func_social_account_unbind", [&] { return ask([&](auto& c, auto d) { c.requestThirdPartUnbindingWithToken(token_, "2", d); }); },
       [&] { return entry(bindings(), "setting_value", "QQ名").is_null(); }},
      {"func_article_upvote", [&] { return ask([&](auto& c, auto d) { c.requestConsuilingDetailsPraiseWithToken(token_, 521, d); }); },
       [&] { return tavi::integerValue(article(), "upvoted") == 1; }},
      {"func_article_upvote_cancel",
       [&] { return ask([&](auto& c, auto d) { c.requestConsuilingDetailsCanlePraiseWithToken(token_, 521, d); }); },
       [&] { return tavi::integerValue(article(), "upvoted") == 0; }},
      channelChange("func_channel_subscribe", "channel_subscribed", 1),
      channelChange("func_channel_push", "channel_pushed", 1),
      channelChange("func_channel_unpush", "channel_pushed", 0),
      channelChange("func_channel_unsubscribe", "channel_subscribed", 0),
      {"func_user_stock_save", [&] { return ask([](auto& c, auto d) { c.requestAddFavStockWithStockCode("600036", "XSHG.ESA", d); }); },
       [&] { return !entry(watched(), "stock_code", "600036").is_null(); }},
      {"func_user_stock_delete",
       [&] { return ask([](auto& c, auto d) { c.requestDeleteFavStockWithStockCode("600036", "XSHG.ESA", d); }); },
       [&] { return entry(watched(), "stock_code", "600036").is_null(); }},
      {"func_income_ranking_like", [&] { return ask([](auto& c, auto d) { c.requestIncomeRankingLikeToUserId(10087, 1, d); }); },
       [&] {
         // Shown by the ranking itself: the entry of user 10087 carries the viewer's own like in
         // upvote_status.
         const Json ranked = list([](auto& c, auto d) { c.requestIncomeRatioRankingWithSimulated(true, d); });
         return tavi::integerValue(entry(ranked, "user_id", "10087"), "upvote_status") == 1;
       }},
      {"func_follow_stock_position",
       [&] {
         return ask([](auto& c, auto d) {
           c.requestUserFriendPositionAndBuyWithStocks(Json::array({{{"stock_code", "600570"}, {"stock_count", "100"}}}), d);
         });
       },
       // Kept for the operator's own use: no screen reads it back.
       [&] {
         const auto reports = peer_.followReports(std::stoll(me_));
         // The emptiness check comes first because back() on an empty list is undefined. The last
         // report is the one just sent, and its first stock is compared.
         return !reports.empty() && reports.back()[0].value("stock_code", "") == "600570";
       }},
      {"func_delete_friend_ship", [&] { return ask([](auto& c, auto d) { c.requestDeleteUserByUserId(10088, d); }); },
       [&] { return entry(friends(), "user_id", "10088").is_null(); }, nullptr, "不是好友关系"},
      {"func_create_group",
       [&] {
         const Outcome made = ask([](auto& c, auto d) {
           c.requestCreateGroupWithInfo(Json{{"name", "新群"}, {"to_user_ids", "10087,10089"}}, d);
         });
         // Kept for the join, rename and quit rows below. A refused creation leaves the earlier
         // value in place.
         if (made.result) groupId = tavi::stringValue(*made.result, "group_id");
         return made;
       },
       [&] { return !entry(groups(), "group_id", groupId).is_null(); }},
      {"func_join_group",
       [&] { return ask([&](auto& c, auto d) { c.requestJoinGroupWithInfo(Json{{"id", groupId}, {"to_user_ids", "10090"}}, d); }); },
       [&] {
         // 10090 was not among the members the group was created with (10087 and 10089), so
         // finding this user shows that the join was kept.
         const Json members = list([&](auto& c, auto d) { c.requestGroupMembersWithInfo(Json{{"id", groupId}}, d); });
         return !entry(members, "user_id", "10090").is_null();
       }},
      {"func_refresh_group",
       [&] { return ask([&](auto& c, auto d) { c.requestRefreshGroupWithInfo(Json{{"id", groupId}, {"name", "改名群"}}, d); }); },
       [&] {
         // The group was created as "新群", so the new name can only come from the refresh.
         const Outcome info = ask([&](auto& c, auto d) { c.requestGroupInfoWithGroupId(groupId, d); });
         return info.result && tavi::stringValue(*info.result, "name") == "改名群";
       }},
      {"func_quit_group", [&] { return ask([&](auto& c, auto d) { c.requestQuitGroupWithInfo(Json{{"id", groupId}}, d); }); },
       [&] { return entry(groups(), "group_id", groupId).is_null(); }},
      {"func_track_start",
       [&] {
         const Outcome started = ask([](auto& c, auto d) {
           c.requestSendInquireWithInfo(Json{{"user_list", Json::array({10087})}, {"mod_avg", 10}, {"mod_total", 10},
                                             {"track_stockcode", "600036"}, {"track_stocktype", "XSHG"},
                                             {"track_content", "分红前能上车吗？"}},
                                        d);
         });
         // The delete row sends this id as a number. It falls back to 0 when the text is empty,
         // because std::stoll throws on an empty string.
         if (started.result) trackId = tavi::stringValue(*started.result, "track_id");
         return started;
       },
       [&] {
         return !entry(list([&](auto& c, auto d) { c.requestInqireListWithInfo(Json{{"user_id", me_}}, d); }), "track_id", trackId)
                     .is_null();
       }},
      {"func_track_del",
       [&] { return ask([&](auto& c, auto d) { c.requestDeleteInquireWithInfo(Json{{"track_id", trackId.empty() ? 0 : std::stoll(trackId)}}, d); }); },
       [&] {
         return entry(list([&](auto& c, auto d) { c.requestInqireListWithInfo(Json{{"user_id", me_}}, d); }), "track_id", trackId)
             .is_null();
       }},
      {"func_track_eavesdrop", [&] { return ask([](auto& c, auto d) { c.requestTrackEavesdropWithTrackId(7001, 20, d); }); },
       [&] {
         const Outcome status = ask([](auto& c, auto d) { c.requestInquireEavesdropWithInfo(Json{{"track_id", 7001}}, d); });
         // Asks for the track's own flag; the next row checks the flag of one reply in the same
         // track, which is a separate change.
         return status.result && tavi::integerValue(*status.result, "track_eavesdropd") == 1;
       }},
      {"func_track_reply_eavesdrop",
       [&] {
         return ask([](auto& c, auto d) {
           c.requestTrackReplyEavesdropWithInfo(Json{{"track_id", 7001}, {"track_reply_id", 700101}}, d);
         });
       },
       [&] { return tavi::integerValue(reply(), "reply_eavesdrop") == 1; }},
      {"func_track_upvote",
       [&] {
         // Set on the peer before the vote is sent. The cancelling row below sets no status of its
         // own.
         peer_.setDiscoverTrackStatus(7001, 3);  // its voting period
         return ask([&](auto& c, auto d) {
           c.requestUpvoteWithInfo(Json{{"track_id", 7001}, {"track_reply_id", 700101}, {"upvote_user_id", std::stoll(me_)}}, d);
         });
       },
       [&] { return tavi::integerValue(reply(), "reply_upvoted") == 1; }},
      {"func_track_upvote_cancel",
       [&] {
         // Names the same track and reply as the vote above, so the flag has to go from 1 back to
         // 0.
         return ask([](auto& c, auto d) { c.requestUpvoteCancalWithInfo(Json{{"track_id", 7001}, {"track_reply_id", 700101}}, d); });
       },
       [&] { return tavi::integerValue(reply(), "reply_upvoted") == 0; }},
      {"func_track_reply",
       [&] {
         // Two steps: the recording is uploaded first, and the file_id the server returns becomes
         // the msg_key of the answer. If the upload fails, the answer goes out with an empty key.
         const Outcome voice = ask([](auto& c, auto d) { c.requestUploadFile("ADIF voice", "audio", "track_reply", d); });
         const std::string fileId = voice.result ? tavi::stringValue(*voice.result, "file_id") : "";
         return ask([&](auto& c, auto d) {
           c.requestAnswerInquireWithInfo(Json{{"track_id", 7000}, {"track_reply_flag", 1}, {"msg_key", fileId}, {"msg_content", 3}}, d);
         });
       },
       [&] {
         const Outcome replied = ask([](auto& c, auto d) { c.requestTrackReplyQueryWithTrackId(7000, d); });
         // A missing has_replied reads as false, so the row fails unless the server says so
         // outright.
         return replied.result && replied.result->value("has_replied", false);
       },
       nullptr, "没有向你打听"},
      {"func_friend_add", [&] { return ask([](auto& c, auto d) { c.requestFriendAddWithToUserId(10090, 1, d); }); },
       [&] {
         const Json found = list([](auto& c, auto d) {
           c.requestContactStatesWithInfo(Json{{"contact_mobile_list", Json::array({"13800138004"})}}, d);
         });
         // Looked up by mobile number as the contacts page does, and not in the friend list: the
         // row expects friend_status 2 for user 10090.
         return tavi::integerValue(entry(found, "user_id", "10090"), "friend_status") == 2;
       }},
      {"func_friend_action", [&] { return ask([](auto& c, auto d) { c.requestAddOrRefuseFriendWithToUserId(10093, 1, d); }); },
       [&] { return !entry(friends(), "user_id", "10093").is_null(); }, nullptr, "没有该好友请求"},
      {"func_new_match_clear", [&] { return ask([](auto& c, auto d) { c.requestClearMatchListCompleteBlock(d); }); },
       [&] { return list([](auto& c, auto d) { c.requestNewMatchListCompleteBlock(d); }).empty(); }},
      {"func_match_word_friend", [&] { return ask([](auto& c, auto d) { c.requestMatchWordFriendWithMatchWord("qt092", "1", d); }); },
       [&] { return !entry(friends(), "user_id", "10092").is_null(); }},
      {"func_close_match_word", [&] { return ask([](auto& c, auto d) { c.requestCloseMatchWordWithCompleteBlock(d); }); },
       [&] { return !matchWordOn(); }},
      {"func_active_match_word", [&] { return ask([](auto& c, auto d) { c.requestActiveMatchWordWithCompleteBlock(d); }); },
       [&] { return matchWordOn(); }},
      {"func_change_match_word",
       [&] {
         // Goes through the other request manager by function name, so it makes its own outcome
         // and waits for it; ask() hands its callers only the HTTPS client.
         Outcome changed;
         ZURequestManager::manager().requestNodeUserWithFunctionName("func_change_match_word", nullptr, nullptr, changed.block());
         EXPECT_TRUE(waitFor(changed));
         return changed;
       },
       [&] {
         const Outcome own = ask([&](auto& c, auto d) { c.requestSearchUserDataWithToken(token_, d); });
         // The row does not fix what the new word is, only that the user's own data shows one
         // other than "tavi6".
         return own.result && tavi::stringValue(*own.result, "match_word") != "tavi6";
       }},
      {"func_entrust_save",
       [&] {
         const Outcome placed = ask([&](auto& c, auto d) {
           c.requestTradeEntrustParams(Json{{"aasexch_type", "A01"}, {"prod_code", "600570"}, {"entrust_bs", "1"},
                                            {"entrust_amount", 100}, {"entrust_price", waitingPrice}, {"entrust_prop", "0"}},
                                       d);
         });
         // The server's number for the order, by which this row's check and the cancelling row
         // find it again.
         if (placed.result) entrustNo = tavi::stringValue(*placed.result, "entrust_no");
         return placed;
       },
       [&] {
         const Json order = entry(orders(), "entrust_no", entrustNo);
         // Stored here as well as checked: the cancelling row needs the order's date, and only
         // this read supplies it. The check must therefore run before the cancellation is sent.
         entrustDate = tavi::stringValue(order, "init_date");
         return tavi::stringValue(order, "entrust_status") == "2";
       }},
      {"func_entrust_cancel", [&] { return ask([&](auto& c, auto d) { c.requestWithDrawWithEntrustNo(entrustNo, entrustDate, d); }); },
       [&] {
         const Json order = entry(orders(), "entrust_no", entrustNo);
         // The null check is needed: an order missing from the list has no status "2" either and
         // would pass as cancelled.
         return !order.is_null() && tavi::stringValue(order, "entrust_status") != "2";
       }},
      {"func_fundaccount_resetpwd",
       [&] {
         // The brokerage account every user has, its password as the server knows it from the start.
         auto& profile = ZUProfileManager::manager();
         profile.setTradeAccount("31000123");
         profile.setTradePassWord("135790");
         profile.setTradeCompanyId("91000");
         // The password change is sent with the brokerage account in use; the profile fields above
         // must be set first.
         profile.setCurrentAccountType(1);
         return ask([](auto& c, auto d) { c.requestModifyPasswordWithOldPassword("135790", tavi::md5HexUpper("246810"), d); });
       },
       [&] {
         // Proves the change by signing in with the new password, since no read returns a
         // password.
         const Outcome login = ask([](auto& c, auto d) {
           c.requestTradeLoginParams(Json{{"busin_account", "31000123"}, {"company_id", "91000"}, {"fundaccount_pwd", "246810"}}, d);
         });
         // Back to the simulated account before the remaining rows run, whatever the sign-in
         // answered.
         ZUProfileManager::manager().setCurrentAccountType(0);
         return !login.error;
       }},
      {"func_user_privacy_setting", [&] { return ask([](auto& c, auto d) { c.requestSettingFriendMarkWithUserId(10089, "周老师", d); }); },
       [&] {
         const Json set = list([](auto& c, auto d) { c.requestGetFriendMarkWithUserId(10089, d); });
         return !entry(set, "setting_value", "周老师").is_null();
       }},
      {"func_user_privacy_setting", [&] { return ask([](auto& c, auto d) { c.requestAttentionUserWithUserId(10089, true, d); }); },
       [&] {
         const Json set = list([](auto& c, auto d) { c.requestAttentionOfUserId(10089, d); });
         // The mark of the row above is stored through the same function, so this one is told
         // apart by its setting_key.
         return tavi::stringValue(entry(set, "setting_key", "friendsetting.subscribed"), "setting_value") == "1";
       }},
      // Last: from here on the user signs in with another number.
      {"func_user_verified_info",
       [&] { return ask([&](auto& c, auto d) { c.requestchangePhoneNumberCheckInformation(mobile_, digest, d); }); },
       [&] {
         // It opens the change: the code sent to the new number is taken.
         newMobile = "1390" + me_ + "01";
         (void)ask([&](auto& c, auto d) { c.requestSMSWithMobile(newMobile, d); });
         // Taking the code already moves the user to newMobile. With the id 10086 that is 1390,
         // 10086 and 01, so 13901008601, eleven digits.
         return !ask([&](auto& c, auto d) { c.requestchangePhoneNumberCheckVerificationCode(peer_.lastSmsCode(newMobile), newMobile, d); }).error;
       }},
      {"func_user_check_code",
       [&] {
         (void)ask([&](auto& c, auto d) { c.requestchangePhoneNumberCheckInformation(newMobile, digest, d); });
         // Replaced only after the line above has used the old value, which is the number the user
         // signs in with by now. The ending 02 makes the next number differ from it.
         newMobile = "1390" + me_ + "02";
         (void)ask([&](auto& c, auto d) { c.requestSMSWithMobile(newMobile, d); });
         // The same request as in the check of the row before, here as the change under test;
         // signing in with the newest number then shows it was kept.
         return ask([&](auto& c, auto d) { c.requestchangePhoneNumberCheckVerificationCode(peer_.lastSmsCode(newMobile), newMobile, d); });
       },
       [&] { return !ask([&](auto& c, auto d) { c.requestLoginWithMobile(newMobile, digest, d); }).error; }},
  };

  // Every function the fixture file answers is a read, or a change of the list above.
  std::ifstream file(tavi::sourceTreePath("peers/api/fixtures.json"));
  // With exceptions off, a file that is missing or not valid JSON gives a discarded value, and the
  // is_object check below ends the test there.
  const Json fixtures = Json::parse(file, nullptr, /*allow_exceptions=*/false);
  ASSERT_TRUE(fixtures.is_object());
  for (const auto& [node, functions] : fixtures.items()) {
    for (const auto& [function, answer] : functions.items()) {
      // function is a std::string, so this compares the text with the row's name and not two
      // pointers.
      const bool listed = std::any_of(changes.begin(), changes.end(), [&](const Change& c) { return function == c.function; });
      // A function found in neither place fails. A new fixture answer therefore needs an entry in
      // kReads if it changes nothing, or else a row in the list.
      EXPECT_TRUE(kReads.count(function) || listed) << "/" << node << "/" << function
                                                    << " changes something: list it with the read that shows it";
    }
  }

  // Both passes run against the same peer, which is not reset between them, so the newcomer meets
  // a server the demo user has already changed.
  for (const bool newcomer : {false, true}) {
    SCOPED_TRACE(newcomer ? "a user registered in the run" : "the demo user");
    if (newcomer) {
      const std::string mobile = "13900000077";
      (void)ask([&](auto& c, auto d) { c.requestSMSWithMobile(mobile, d); });
      // Registering answers with the same user_id and access_token that a sign-in gives, so the
      // newcomer needs no separate sign-in.
      useAnswer(ask([&](auto& c, auto d) {
                  c.requestRegisterUserWithDataDictionary(
                      Json{{"mobile", mobile}, {"verify_code", peer_.lastSmsCode(mobile)}, {"password", digest}, {"nick_name", "新人"}}, d);
                }),
                mobile);
    } else {
      useAnswer(ask([&](auto& c, auto d) { c.requestLoginWithMobile(tavi::ApiPeer::kDemoMobile, digest, d); }),
                tavi::ApiPeer::kDemoMobile);
    }
    for (const Change& change : changes) {
      SCOPED_TRACE(change.function);
      // For func_delete_friend_ship this is null for the demo user, who has that friend, and
      // "不是好友关系" for the newcomer, who does not.
      const char* refusal = newcomer ? change.newcomerRefusal : change.demoRefusal;
      const Outcome sent = change.send();
      if (!sent.error) {
        // The message is put together only when the check fails, that is when refusal is not null,
        // so streaming it is fine for the rows that expect none.
        EXPECT_FALSE(refusal) << "answered \"ok\", where " << refusal << " was expected";
        // Also fails for a row without a check: a change expected to be refused for everyone must
        // not be answered "ok".
        EXPECT_TRUE(change.shows && change.shows()) << "answered \"ok\", and the next look does not show it";
        continue;
      }
      const std::string said = sent.error->localizedDescription;
      // The word "(kept)" stands in for the missing refusal, so an unexpected one fails with the
      // server's reason printed beside it.
      EXPECT_EQ(said, refusal ? refusal : "(kept)");
      // The HUD must repeat the server's reason word for word, so the person learns why nothing
      // changed.
      EXPECT_EQ(hudShown(), std::make_pair(said, false)) << "what the person is told";
    }
  }
}

}  // namespace local_server_changes_test
