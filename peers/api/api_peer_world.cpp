// What the local API server's demo world answers for its users.
#include "peers/api/api_peer_internal.h"

#include <algorithm>
#include <cstdlib>

#include "peers/api/api_answer.h"

namespace tavi {
namespace {

using api_answer::fail;
using api_answer::money;
using api_answer::noSuchUser;
using api_answer::ok;
using api_answer::textIn;

// When the demo world's members joined their groups (its groups have no history).
constexpr int64_t kGroupJoinTime = 1700000000;

}  // namespace

std::optional<Json> ApiPeer::Impl::favouriteAnswer(const std::string& function, const Json& body) {
  if (function != "func_user_stock_query" && function != "func_user_stock_save" &&
      function != "func_user_stock_delete") {
    return std::nullopt;
  }
  std::lock_guard lock(mutex);
  if (favourites.empty()) return std::nullopt;
  if (function == "func_user_stock_query") {
    const std::string id = textIn(body, "user_id");
    int64_t userId = 0;
    try {
      userId = id.empty() ? 0 : std::stoll(id);
    } catch (...) {
      return fail(4, "无权限");
    }
    auto it = favourites.find(userId);
    return ok(Json{{"data_list", it == favourites.end() ? Json::array() : it->second}});
  }
  const std::string token = textIn(body, "access_token");
  std::optional<int64_t> userId;
  if (auto it = favouriteTokens.find(token); it != favouriteTokens.end()) userId = it->second;
  if (!userId) {
    if (DemoUser* user = userByToken(token)) userId = user->userId;
  }
  if (!userId) return fail(4, "无权限");
  Json& list = favourites[*userId];
  const std::string code = textIn(body, "stock_code");
  const std::string market = textIn(body, "stock_market");
  auto same = [&](const Json& f) { return f.value("stock_code", "") == code && f.value("stock_market", "") == market; };
  if (function == "func_user_stock_save") {
    if (code.empty() || market.empty()) return fail(1, "参数错误");
    if (std::none_of(list.begin(), list.end(), same)) {
      list.push_back(Json{{"stock_code", code}, {"stock_market", market}, {"stock_name", textIn(body, "stock_name")}});
    }
    return ok();
  }
  Json kept = Json::array();
  for (const auto& f : list) {
    if (!same(f)) kept.push_back(f);
  }
  list = kept;
  return ok();
}

std::optional<Json> ApiPeer::Impl::deskAnswer(const std::string& node, const std::string& function, const Json& body) {
  const auto& functions = node == "trade" ? TradeDesk::tradeFunctions() : TradeDesk::userFunctions();
  if (std::find(functions.begin(), functions.end(), function) == functions.end()) return std::nullopt;
  std::lock_guard lock(mutex);
  if (!desk) return std::nullopt;
  const std::string token = textIn(body, "access_token");
  std::optional<int64_t> userId;
  if (DemoUser* user = userByToken(token)) {
    userId = user->userId;
    if (!desk->hasUser(user->userId) && !user->businAccount.empty()) giveDesk(user->userId, openedDesk(*user));
  } else if (auto it = deskTokens.find(token); !token.empty() && it != deskTokens.end()) {
    userId = it->second;
  }
  Json answer = desk->answer(node, function, body, userId);
  if (!userId || ZUErrorNumber(answer) != 0) return answer;
  if (function == "func_fundaccount_resetpwd") {
    if (auto chosen = desk->tradePassword(*userId)) tradePasswords[*userId] = *chosen;
    saveAccounts();
  } else if (function == "func_entrust_save" || function == "func_entrust_cancel" ||
             function == "func_follow_stock_position") {
    saveDesks(*userId);
  }
  return answer;
}

int64_t ApiPeer::Impl::idIn(const Json& body, const char* key) {
  auto it = body.find(key);
  if (it == body.end()) return 0;
  if (it->is_number_integer()) return it->get<int64_t>();
  if (it->is_string()) {
    char* end = nullptr;
    const std::string digits = it->get<std::string>();
    const long long value = std::strtoll(digits.c_str(), &end, 10);
    return end && *end == '\0' && !digits.empty() ? value : 0;
  }
  return 0;
}

Json ApiPeer::Impl::worldWatchList(const demo::User& u) const {
  Json watch = Json::array();
  for (const auto& key : u.watch) watch.push_back(stockRow(key));
  return watch;
}

size_t ApiPeer::Impl::groupBytes(size_t members) {
  return treeNode(sizeof(std::pair<const std::string, ChatWorld::Group>)) + heapBlock(kMostGroupName + 1) +
         heapBlock(members * sizeof(int64_t));
}

ShownUser ApiPeer::Impl::shown(const demo::User& u) const {
  ShownUser shown{u.nick, avatarOf(u.id), u.profile};
  std::lock_guard namesLock(namesMutex);
  if (auto it = chosenNames.find(u.id); it != chosenNames.end()) std::tie(shown.nick, shown.profile) = it->second;
  return shown;
}

std::string ApiPeer::Impl::avatarOf(int64_t userId) const {
  {
    std::lock_guard avatarsLock(avatarsMutex);
    if (auto it = chosenAvatars.find(userId); it != chosenAvatars.end()) {
      return http->baseUrl() + avatarPath(userId, it->second);
    }
  }
  const demo::User* u = worldUser(userId);
  return u && !u->avatar.empty() ? http->baseUrl() + "/demo/" + u->avatar : std::string();
}

std::string ApiPeer::Impl::avatarPath(int64_t userId, const std::string& fileId) {
  return "/user/avatars/" + std::to_string(userId) + "/" + fileId + ".png";
}

// A group picture's address from its file id: the download address, whose last part stands where
// the client puts its own access token.
std::string ApiPeer::Impl::groupAvatar(const std::string& fileId) const {
  return fileId.empty() ? std::string() : http->baseUrl() + "/user/func_file_download/" + fileId + "/-";
}

Json ApiPeer::Impl::worldProfile(const demo::User& u) {
  return Json{{"profile", u.profile}, {"sex", u.sex}, {"mobile_no", u.mobile}, {"province_name", u.province},
              {"city_name", u.city}};
}

// A user record as the friend, group and match lists carry it.
Json ApiPeer::Impl::userRecord(const demo::User& u) const {
  // The number the user has now: one changed in the run, or the world's.
  std::string mobile = u.mobile;
  for (const auto& user : users) {
    if (user.userId == u.id) mobile = user.mobile;
  }
  const ShownUser face = shown(u);
  return userRecord(u.id, face.nick, face.avatar, face.profile, mobile, u.points);
}

Json ApiPeer::Impl::userRecord(int64_t id, const std::string& nick, const std::string& avatar, const std::string& profile,
                       const std::string& mobile, int64_t points) {
  return Json{{"user_id", id},          {"nick_name", nick},     {"user_avatar", avatar},
              {"user_profile", profile}, {"mobile_no", mobile}, {"friend_remark", ""},
              {"user_subscribe_status", "0"}, {"mod_count", points}};
}

// A user record of a group's member, of the world or registered here; null for no user.
Json ApiPeer::Impl::memberRecord(int64_t userId) {
  if (const demo::User* u = worldUser(userId)) return userRecord(*u);
  const DemoUser* user = userById(userId);
  if (!user) return Json();
  return userRecord(userId, user->nickName, avatarOf(userId), textIn(user->profile, "profile"), user->mobile, user->points);
}

// The page of someone who registered here: who they are, and nothing held or gained yet.
Json ApiPeer::Impl::newcomerPage(const DemoUser& user) const {
  const std::string profile = textIn(user.profile, "profile");
  Json record = userRecord(user.userId, user.nickName, avatarOf(user.userId), profile, user.mobile, user.points);
  record["profile"] = profile;
  record["stock_ratio"] = 0.0;
  record["income_ratio"] = 0.0;
  record["backgroud"] = coverOf(user.userId);
  return record;
}

// A preset cover is kept as its address, an uploaded one as its file id, which the page fetches from
// the download address with the token of the moment.
std::string ApiPeer::Impl::coverOf(int64_t userId) const {
  std::lock_guard coversLock(coversMutex);
  auto it = chosenCovers.find(userId);
  if (it == chosenCovers.end()) return {};
  const std::string& cover = it->second;
  if (cover.empty() || cover.rfind("http://", 0) == 0 || cover.rfind("https://", 0) == 0) return cover;
  return downloadPrefix() + cover;
}

Json ApiPeer::Impl::stockRow(const std::string& key) const {
  const demo::Security* s = world->security(key);
  return Json{{"stock_code", s->code}, {"stock_market", s->type}, {"stock_name", s->name}};
}

// A holding as the dynamics pages read it: also "stock_type" and "stock_count" (lots of 100).
Json ApiPeer::Impl::holdingRow(const demo::Holding& h) const {
  Json row = stockRow(h.stock);
  row["stock_type"] = row["stock_market"];
  row["stock_count"] = h.amount / 100;
  return row;
}

// The user query of a dynamics page: the user record with "profile", the figures of the account
// (the same as the matched records carry) and the cover.
Json ApiPeer::Impl::userPage(const demo::User& u) const {
  Json record = userRecord(u);
  record["profile"] = record["user_profile"];
  const MatchWorld::Figures figures = match->figuresOf(u);
  record["stock_ratio"] = figures.stockRatio;
  record["income_ratio"] = figures.incomeRatio;
  record["backgroud"] = coverOf(u.id);
  return record;
}

// The price a holding is valued at: today's last, in price units.
double ApiPeer::Impl::lastPrice(const std::string& key) const {
  const demo::Security* s = world->security(key);
  const demo::Quote* q = s ? market->quote(*s) : nullptr;
  return q ? static_cast<double>(q->price) / 1000 : 0;
}

const demo::User* ApiPeer::Impl::deskOwner(const Json& body) const {
  for (const char* key : {"fund_account", "busin_account"}) {
    const std::string account = textIn(body, key);
    for (const auto& u : world->users) {
      if (!account.empty() && u.desk && u.desk->account == account) return &u;
    }
  }
  return nullptr;
}

// What the demo world answers for one of its users; nothing when the body names none of them.
std::optional<Json> ApiPeer::Impl::worldAnswer(const std::string& node, const std::string& function, const Json& body) {
  std::lock_guard lock(mutex);
  DemoUser* signedIn = userByToken(textIn(body, "access_token"));
  const demo::User* me = signedIn ? worldUser(signedIn->userId) : nullptr;
  if (node == "trade") {
    if (function == "func_company_query") {
      Json list = Json::array();
      for (const auto& b : world->brokers) list.push_back(Json{{"company_id", b.id}, {"company_name", b.name}});
      return ok(Json{{"data_list", list}});
    }
    const demo::User* owner = deskOwner(body);
    if (!owner) return std::nullopt;
    const demo::Desk& desk = *owner->desk;
    double value = 0;
    Json rows = Json::array();
    for (const auto& h : desk.positions) {
      const double price = lastPrice(h.stock);
      value += price * static_cast<double>(h.amount);
      Json row = stockRow(h.stock);
      row["stock_type"] = row["stock_market"];
      row["current_amount"] = h.amount;
      row["enable_amount"] = h.amount;
      row["last_price"] = money(price);
      row["cost_price"] = money(h.cost);
      row["market_value"] = money(price * static_cast<double>(h.amount));
      row["income_balance"] = money((price - h.cost) * static_cast<double>(h.amount));
      rows.push_back(row);
    }
    if (function == "func_stock_qry") return ok(Json{{"data_list", rows}});
    if (function == "func_balanceall_qry") {
      return ok(Json{{"data_list", Json::array({Json{{"money_type", "0"},
                                                     {"current_balance", money(desk.cash)},
                                                     {"enable_balance", money(desk.available)},
                                                     {"fetch_cash", money(desk.available)},
                                                     {"fetch_balance", money(desk.available)},
                                                     {"begin_balance", money(desk.cash)},
                                                     {"market_value", money(value)},
                                                     {"fund_balance", money(desk.cash)},
                                                     {"asset_balance", money(desk.cash + value)}}})}});
    }
    return std::nullopt;
  }
  if (node != "user") return std::nullopt;
  if (function == "func_user_stock_query") {
    auto it = watchLists.find(idIn(body, "user_id"));
    if (it == watchLists.end()) return noSuchUser();
    return ok(Json{{"data_list", it->second}});
  }
  if (function == "func_user_stock_save" || function == "func_user_stock_delete") {
    if (!signedIn) return std::nullopt;
    Json& saved = watchLists[signedIn->userId];
    Json list = saved;
    const std::string code = textIn(body, "stock_code"), type = textIn(body, "stock_market");
    const std::string name = textIn(body, "stock_name");
    if (code.empty() || type.empty() || code.size() > kMostStockText || type.size() > kMostStockText ||
        name.size() > kMostStockText) {
      return fail(1, "参数错误");
    }
    // A stock is one whatever form of its market the client writes ("XSHG" or "XSHG.ESA").
    auto same = [&](const Json& f) {
      const std::string other = f.value("stock_market", "");
      return f.value("stock_code", "") == code && other.substr(0, other.find('.')) == type.substr(0, type.find('.'));
    };
    if (function == "func_user_stock_save") {
      if (std::none_of(list.begin(), list.end(), same)) {
        const demo::Security* s = world->find(code, type);
        list.push_back(Json{{"stock_code", code}, {"stock_market", s ? s->type : type}, {"stock_name", s ? s->name : name}});
      }
    } else {
      Json left = Json::array();
      for (const auto& f : list) {
        if (!same(f)) left.push_back(f);
      }
      list = left;
    }
    // The list as it is now is what the user has made the server keep.
    const auto refusal = recordBudget->replace(signedIn->userId, heldBytes(saved), heldBytes(list));
    if (refusal != KeepingBudget::Refusal::None) return keepingRefused(refusal, "内容");
    saved = std::move(list);
    saveAccounts();
    return ok();
  }
  if (function == "func_stock_position_qry") {
    const demo::User* u = worldUser(idIn(body, "user_id"));
    // Someone who registered here holds nothing the community sees yet.
    if (!u && userById(idIn(body, "user_id"))) return ok(Json{{"data_list", Json::array()}});
    if (!u) return noSuchUser();
    Json rows = Json::array();
    for (const auto& h : u->holdings) {
      Json row = holdingRow(h);
      row["current_amount"] = h.amount;
      row["cost_price"] = money(h.cost);
      rows.push_back(row);
    }
    return ok(Json{{"data_list", rows}});
  }
  if (function == "func_user_query" && body.contains("user_id")) {
    const int64_t id = idIn(body, "user_id");
    if (const demo::User* u = worldUser(id)) return ok(userPage(*u));
    if (const DemoUser* newcomer = userById(id)) return ok(newcomerPage(*newcomer));
    return noSuchUser();
  }
  if (function == "func_query_user_groups" || function == "func_query_group_info" ||
      function == "func_query_group_users") {
    // Groups are asked for by "group_id" or, as the member lists do, by "id".
    auto numeric = [](const std::string& id) -> Json { return idIn(Json{{"id", id}}, "id") != 0 ? Json(std::stoll(id)) : Json(id); };
    if (function == "func_query_group_info" || function == "func_query_group_users") {
      const std::string id = body.contains("group_id") ? textIn(body, "group_id") : textIn(body, "id");
      auto g = demoGroups.group(id);
      if (!g) return fail(kUnknownGroup, "该群不存在");
      if (function == "func_query_group_info") return ok(Json{{"name", g->name}, {"avatar", groupAvatar(g->avatar)}, {"admin_id", g->adminId}});
      const int64_t only = idIn(body, "to_user_ids");
      Json members = Json::array();
      for (int64_t member : g->members) {
        if (only != 0 && only != member) continue;
        Json row = memberRecord(member);
        if (row.is_null()) continue;
        row["create_time"] = kGroupJoinTime;
        members.push_back(row);
      }
      return ok(Json{{"data_list", members}, {"admin_id", g->adminId}});
    }
    const demo::User* u = worldUser(idIn(body, "admin_id"));
    if (!u) u = me;
    const int64_t whose = u ? u->id : signedIn ? signedIn->userId : 0;
    if (whose == 0) return std::nullopt;
    Json list = Json::array();
    for (const auto& g : demoGroups.groupsOf(whose)) {
      list.push_back(Json{{"group_id", numeric(g.groupId)}, {"group_name", g.name}, {"admin_id", g.adminId},
                          {"group_avatar", groupAvatar(g.avatar)}});
    }
    return ok(Json{{"data_list", list}});
  }
  // Anyone signed in, of the world or registered here.
  if (signedIn && (function == "func_create_group" || function == "func_join_group" || function == "func_quit_group" ||
                   function == "func_refresh_group")) {
    const int64_t maker = signedIn->userId;
    if (textIn(body, "name").size() > kMostGroupName || textIn(body, "avatar").size() > kMostGroupName) {
      return fail(1, "群名称过长");
    }
    if (function != "func_create_group") {
      auto changed = demoGroups.answer(function, body, maker);
      if (changed && ZUErrorNumber(*changed) == 0) saveGroups();
      return changed;
    }
    // A group made is kept for the rest of the run, charged to its maker: its name at its
    // longest, and as many members as were asked for or the server has users.
    const std::string asked = textIn(body, "to_user_ids");
    const size_t members = std::min<size_t>(std::count(asked.begin(), asked.end(), ',') + 2, users.size() + 1);
    if (auto refusal = recordBudget->take(maker, groupBytes(members)); refusal != KeepingBudget::Refusal::None) {
      return keepingRefused(refusal, "内容");
    }
    auto made = demoGroups.answer(function, body, maker);
    if (!made || ZUErrorNumber(*made) != 0) {
      recordBudget->give(maker, groupBytes(members));
    } else {
      saveGroups();
    }
    return made;
  }
  if (!me) return std::nullopt;
  if (function == "func_friend_query") {
    const int64_t only = idIn(body, "to_user_id");
    Json list = Json::array();
    for (int64_t id : me->friends) {
      if (only == 0 || only == id) list.push_back(userRecord(*worldUser(id)));
    }
    return ok(Json{{"data_list", list}});
  }
  if (function == "func_active_match_word") return ok(Json{{"match_word", me->matchWord}});
  if (function == "func_match_stock_position") {
    // Everyone else holding one of the asked stocks, once, with the first of them they hold.
    std::vector<std::string> codes;
    if (auto it = body.find("user_stockcodes"); it != body.end() && it->is_array()) {
      for (const auto& code : *it) {
        if (code.is_string()) codes.push_back(code.get<std::string>());
      }
    }
    Json list = Json::array();
    for (const auto& u : world->users) {
      if (u.id == me->id) continue;
      for (const auto& h : u.holdings) {
        const demo::Security* s = world->security(h.stock);
        if (!s || std::find(codes.begin(), codes.end(), s->code) == codes.end()) continue;
        Json row = userRecord(u);
        row["stock_code"] = s->code;
        row["stock_name"] = s->name;
        row["friend_status"] = std::find(me->friends.begin(), me->friends.end(), u.id) != me->friends.end() ? 1 : 0;
        list.push_back(row);
        break;
      }
    }
    return ok(Json{{"data_list", list}});
  }
  return std::nullopt;
}

// The trades of the discover content (the same the discover tab lists), newest first:
// func_query_friend_transfer {"stock_codes": [codes]} the caller's friends' trades of those stocks in
// the world's last seven days, func_transfer_qry {"user_id"} that user's trades.
std::optional<Json> ApiPeer::Impl::transferAnswer(const std::string& function, const Json& body) {
  if (function != "func_query_friend_transfer" && function != "func_transfer_qry") return std::nullopt;
  const std::optional<int64_t> caller = callerOf(body);
  if (!caller) return std::nullopt;
  // Asked before the lock below: the discover content calls back into this peer under its own lock.
  std::vector<ApiDiscover::Transfer> transfers = discover->transfers();
  std::stable_sort(transfers.begin(), transfers.end(), [](const auto& a, const auto& b) { return a.time > b.time; });
  std::function<bool(const ApiDiscover::Transfer&)> wanted;
  std::vector<std::string> codes;
  if (function == "func_transfer_qry") {
    const int64_t id = idIn(body, "user_id");
    {
      std::lock_guard lock(mutex);
      if (!worldUser(id) && !userById(id)) return noSuchUser();
    }
    wanted = [id](const ApiDiscover::Transfer& t) { return t.user == id; };
  } else {
    if (auto it = body.find("stock_codes"); it != body.end() && it->is_array()) {
      for (const auto& code : *it) codes.push_back(code.is_string() ? code.get<std::string>() : code.dump());
    }
    const int64_t firstDay = demo::dayNumber(world->today) - 6;
    wanted = [this, &codes, firstDay, me = *caller](const ApiDiscover::Transfer& t) {
      const demo::Security* s = world->security(t.stock);
      return s && std::find(codes.begin(), codes.end(), s->code) != codes.end() &&
             demo::dayNumber(beijingDate(t.time)) >= firstDay && match->areFriends(me, t.user);
    };
  }
  Json list = Json::array();
  for (const auto& t : transfers) {
    const demo::User* u = worldUser(t.user);
    const demo::Security* s = world->security(t.stock);
    if (!u || !s || !wanted(t)) continue;
    const ShownUser face = shown(*u);
    list.push_back(Json{{"user_id", u->id},
                        {"nick_name", face.nick},
                        {"user_avatar", face.avatar},
                        {"stock_code", s->code},
                        {"stock_name", s->name},
                        {"stock_type", s->type},
                        {"entrust_bs", t.buy ? 1 : 2},
                        {"deal_price", dealPrice(*s, t.time)},
                        {"score", t.time}});
  }
  return ok(Json{{"data_list", list}});
}

// The price the market traded at when a trade was made: the close of its five-minute bar, or of
// its day when the minutes are too old (the last day's before a trade outside the trading days).
double ApiPeer::Impl::dealPrice(const demo::Security& s, int64_t millis) const {
  const int date = beijingDate(millis);
  const int64_t seconds = millis / 1000 + 8 * 3600;
  const int time = static_cast<int>(seconds % 86400 / 3600 * 100 + seconds % 3600 / 60);
  const auto& dates = market->dates();
  const auto day = std::upper_bound(dates.begin(), dates.end(), date);
  if (day == dates.begin()) return s.close;
  const size_t back = static_cast<size_t>(dates.end() - day);
  int64_t price = 0;
  if (*(day - 1) == date && back <= demo::MarketModel::kMinuteDays) {
    // No market has more than a hundred five-minute bars a day.
    for (const auto& bar : market->minuteBars(s, demo::MarketModel::kBarGrid, (back + 1) * 100)) {
      if (bar.date != date) continue;
      price = bar.close;
      if (bar.time >= time) break;
    }
  }
  if (price == 0) {
    const auto& bars = market->days(s);
    if (back < bars.size()) price = bars[bars.size() - 1 - back].close;
  }
  return price > 0 ? static_cast<double>(price) / 1000 : s.close;
}

// The Beijing date (YYYYMMDD) of a time in milliseconds since 1970.
int ApiPeer::Impl::beijingDate(int64_t millis) {
  return demo::dateOfDay((millis / 1000 + 8 * 3600) / 86400);
}

}  // namespace tavi
