// The operator API server's handling of what a client posts: a JSON body to one of its functions,
// signed in or not, or raw bytes as a request. Whatever comes, it answers, and goes on.
#include <string>

#include "fuzz/fuzz_support.h"
#include "fuzz/peer_request_support.h"
#include "peers/api/api_peer.h"

namespace {

constexpr const char* kFunctions[] = {
    "func_access_token_user", "func_account_register", "func_account_sendmsg", "func_account_update",
    "func_active_match_word", "func_almostbuy_qry", "func_article_add_count", "func_article_query",
    "func_article_upvote", "func_balanceall_qry", "func_banner_query", "func_change_match_word",
    "func_channel_info", "func_channel_subscribe", "func_channels_query", "func_check_verify",
    "func_close_match_word", "func_comentrust_detail_qry", "func_create_group", "func_delete_friend_ship",
    "func_entrust_cancel", "func_entrust_qry", "func_entrust_save", "func_follow_stock_position",
    "func_friend_action", "func_friend_add", "func_friend_query", "func_his_business_qry",
    "func_his_entrust_qry", "func_income_ranking_like", "func_income_ratio_ranking", "func_is_friend_ship",
    "func_join_group", "func_latest_dynamic_query", "func_login_mobile_passwd", "func_login_social_channel",
    "func_long_login", "func_match_stock_optional", "func_match_stock_position", "func_match_word_friend",
    "func_new_match_clear", "func_new_match_query", "func_param_query", "func_qrcode_generate",
    "func_query_friend_transfer", "func_query_group_info", "func_query_group_users", "func_query_match_user",
    "func_query_mobile_registed", "func_query_nearby_user", "func_query_user_groups", "func_quit_group",
    "func_refresh_group", "func_secu_realtime_qry", "func_social_account_bind", "func_social_account_bind_status",
    "func_social_account_info", "func_social_account_unbind", "func_stock_position_qry", "func_stock_qry",
    "func_track_daily_count_query", "func_track_del", "func_track_detail_query", "func_track_eavesdrop",
    "func_track_query", "func_track_reply", "func_track_start", "func_track_status_query", "func_track_upvote",
    "func_transfer_qry", "func_user_check_code", "func_user_mod_water", "func_user_point_query",
    "func_user_privacy_setting", "func_user_query", "func_user_reset_passwd", "func_user_setting_query",
    "func_user_setting_update", "func_user_stock_delete", "func_user_stock_query", "func_user_stock_save",
    "func_user_token_logout", "func_user_update_passwd"};

constexpr char kToken[] = "fuzz-token";

// One server for the whole run, answering as the run's server does, with the demo user signed in.
tavi::ApiPeer& server() {
  static tavi::ApiPeer* peer = [] {
    auto* made = new tavi::ApiPeer();
    made->useDemoOutsideAccounts();
    made->useTradeDesk(kToken);
    made->acceptAccessToken(tavi::ApiPeer::kDemoUserId, kToken);
    return made;
  }();
  return *peer;
}

// The body with the demo user's token put first, when it is an object: {"access_token": …, …}.
std::string signedIn(std::string_view body) {
  const size_t open = body.find('{');
  if (open == std::string_view::npos) return std::string(body);
  std::string text(body);
  const bool empty = body.find_first_not_of(" \t\r\n", open + 1) == body.find('}', open + 1);
  text.insert(open + 1, std::string("\"access_token\":\"") + kToken + (empty ? "\"" : "\","));
  return text;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::Input input(data, size);
  const uint8_t how = input.byte();
  const uint8_t which = input.byte();
  const std::string_view rest = input.rest();
  tavi::ApiPeer& peer = server();
  if ((how & 3) == 3) {
    // Raw bytes as the request: the gate's framing and the library's reading of a head and body.
    (void)fuzz::exchange(peer.port(), rest);  // whether it is answered depends on what it says
    return 0;
  }
  const char* node = (how & 4) != 0 ? "/trade/" : "/user/";
  const std::string path = node + std::string(kFunctions[which % std::size(kFunctions)]);
  const std::string body = (how & 3) == 1 ? signedIn(rest) : std::string(rest);
  fuzz::expectAnswered(fuzz::exchange(peer.port(), fuzz::post(path, body)));
  return 0;
}
