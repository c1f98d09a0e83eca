/*
 * Sets up and steers a demo API server that runs inside the calling process, and lets a test read
 * back what it received. The constructor builds the shared state in Impl from the demo world, adds
 * what earlier runs kept in files, and ties functions and paths to handlers on an HttpPeer;
 * handlers then work on Impl from the server's threads. Callers change the answers afterwards
 * through fixtures, scripts or a trade desk, and inspect requests, files and tokens. State shared
 * with the handlers is guarded by Impl's one mutex, which is not recursive, so callbacks that lock
 * it must be called without it held.
 */
#include "peers/api/api_peer.h"

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

#include "peers/api/api_answer.h"
#include "peers/api/api_peer_internal.h"
#include "peers/api/group_service_link.h"
#include "peers/api/static_map.h"
#include "peers/http/peer_certificates.h"
#include "platform/foundation/files.h"

namespace tavi {
namespace {

using api_answer::passwordDigest;

// The open-API client's credentials the demo server knows: 100 Base64 characters.
constexpr char kDefaultClientCredentials[] =
    "Jr3uRrOjI4jJhUqGtq3yr8HshWz4LEMRBoyNrIRbXBM8uJ9yG1xFhvICl0HURlVIn0xqI9kBmJBmZqpHxqjlK7NfQTPaDFVxFB==";

// User functions the constructor routes under the "user" node in one loop. Other groups of user
// functions are routed further down, next to the object they depend on, so a name that needs such
// an object belongs there instead.
const char* const kUserFunctions[] = {
    "func_login_mobile_passwd", "func_long_login",        "func_account_sendmsg",  "func_check_verify",
    "func_account_register",    "func_access_token_user", "func_account_update",   "func_user_setting_query",
    "func_user_setting_update", "func_user_token_logout", "func_file_upload",      "func_user_update_passwd",
    "func_user_reset_passwd",   "func_qrcode_generate",   "func_user_verified_info", "func_user_check_code",
    "func_social_account_bind", "func_social_account_bind_airline", "func_social_account_unbind",
    "func_device_token_update",
};

}  // namespace

// The two number and text pairs are independent: the first fills errorNo and errorInfo, the second
// the ext fields. Both strings are taken by value and moved, so a caller's temporary is not copied
// again.
ApiScript ApiScript::failure(int64_t errorNo, std::string errorInfo, int64_t extErrorNo, std::string extErrorInfo) {
  ApiScript script;
  script.kind = Kind::Failure;
  script.errorNo = errorNo;
  script.errorInfo = std::move(errorInfo);
  script.extErrorNo = extErrorNo;
  script.extErrorInfo = std::move(extErrorInfo);
  return script;
}

ApiScript ApiScript::signedInElsewhere() {
  ApiScript script;
  script.kind = Kind::SignedInElsewhere;
  return script;
}

// Sets the kind alone and leaves the other fields at their defaults, so a kind that needs details
// has its own factory, as failure() and late() do.
ApiScript ApiScript::of(Kind kind) {
  ApiScript script;
  script.kind = kind;
  return script;
}

// Builds on of() and adds the wait in seconds: late(1.5) gives kind Delay with delay 1.5.
ApiScript ApiScript::late(double seconds) {
  ApiScript script = of(Kind::Delay);
  script.delay = seconds;
  return script;
}

ApiPeer::Impl::~Impl() {
  // Stopped before the pointer is cleared: a responder still running reads `http` itself.
  http->stop();
  http.reset();
  // The name is set only when the constructor made a temporary folder itself. A folder given in
  // the options leaves it empty, so certificates kept for later runs survive this clean-up.
  // Removal errors are swallowed because a destructor has nobody to report them to.
  if (!certificateFolder.empty()) {
    std::error_code ignored;
    std::filesystem::remove_all(certificateFolder, ignored);
  }
}

ApiPeer::ApiPeer() : ApiPeer(Options{}) {}

// The order of the steps matters: the world and its users come first, then what was kept about
// them, then the objects whose callbacks look users up, and the catch-all and upload handlers
// last. The callbacks capture a reference to the Impl held by impl_, whose address does not
// change, so they stay valid after this constructor returns.
ApiPeer::ApiPeer(const Options& options) : impl_(std::make_shared<Impl>()) {
  Impl& impl = *impl_;
  impl.credentials = options.clientCredentials.empty() ? kDefaultClientCredentials : options.clientCredentials;
  HttpPeer::Options httpOptions;
  httpOptions.port = options.port;
  if (options.https) {
    std::optional<PeerCertificates> certificates;
    // A writable array, not a pointer to a literal, because mkdtemp replaces the six X characters
    // in place with the name it chose.
    char folder[] = "/tmp/api_peer_XXXXXX";
    if (!options.certificateFolder.empty()) {
      certificates = PeerCertificates::keep(options.certificateFolder);
    } else if (::mkdtemp(folder)) {
      impl.certificateFolder = folder;  // removed with the server
      certificates = PeerCertificates::create(folder);
    }
    // Without certificates the paths in httpOptions are left as they were and caPath stays empty,
    // which a caller sees as an empty caCertificatePath().
    if (certificates) {
      httpOptions.certificatePath = certificates->serverCertificatePath;
      httpOptions.privateKeyPath = certificates->serverKeyPath;
      impl.caPath = certificates->caCertificatePath;
    }
  }
  // Serving from here on: what a connection may reach is given below only once it is whole (the
  // users are filled without the lock).
  impl.http = std::make_unique<HttpPeer>(httpOptions);
  // The third argument is half of the total, by integer division: a limit of 1000 files passes
  // 500. Files and records have separate budgets, so using up one does not take from the other.
  impl.fileBudget = std::make_unique<KeepingBudget>(options.keeping.filesPerUser, options.keeping.files,
                                                    options.keeping.files / 2);
  impl.recordBudget = std::make_unique<KeepingBudget>(options.keeping.recordsPerUser, options.keeping.records,
                                                      options.keeping.records / 2);

  // A world given in the options is borrowed, not copied: it must outlive this server, since its
  // address is kept and handlers read it later.
  impl.world = options.world ? options.world : &demo::World::shipped();
  // A caller's world gets a market model of its own, owned by ownMarket; the shipped world shares
  // the shipped model. The plain pointer market is what the rest of the code uses, so it need not
  // know which of the two it has.
  if (options.world) {
    impl.ownMarket = std::make_unique<demo::MarketModel>(*options.world);
    impl.market = impl.ownMarket.get();
  } else {
    impl.market = &demo::MarketModel::shipped();
  }
  impl.content = std::make_unique<ApiDemoContent>(*impl.world, *impl.market);
  impl.match = std::make_unique<MatchWorld>(
      *impl.world, [&impl](const std::string& key) { return impl.lastPrice(key); },
      [&impl](const demo::User& u) { return impl.shown(u); });
  impl.match->setCoverOf([&impl](const demo::User& u) { return impl.coverOf(u.id); });
  // Each user of the world becomes a live DemoUser record that can change during the run, while
  // the world itself stays as it was. The password goes in as a digest, so a sign-in has to be
  // compared in that form.
  for (const auto& u : impl.world->users) {
    DemoUser user;
    user.mobile = u.mobile;
    user.password = UserPassword::given(passwordDigest(u.password));
    user.userId = u.id;
    user.nickName = u.nick;
    // A user without a desk gets an empty account. useTradeDesk() relies on this: a non-empty
    // account on such a user means that one was opened later.
    user.businAccount = u.desk ? u.desk->account : "";
    user.companyId = u.desk ? u.desk->broker : "";
    user.profile = Impl::worldProfile(u);
    user.points = u.points;
    impl.users.push_back(user);
    impl.watchLists[u.id] = impl.worldWatchList(u);
    // Ends the turn for users without a picture, so any step meant for every user has to stand
    // above this line.
    if (u.avatar.empty()) continue;
    // The pictures are read once: a person's run should not depend on the working folder later.
    std::ifstream file(impl.world->folder + "/" + u.avatar, std::ios::binary);
    std::stringstream picture;
    picture << file.rdbuf();
    // A file that did not open leaves the stream in a failed state. Only the picture's route is
    // lost then: the user and the watch list are already stored.
    if (!file) {
      impl.log("cannot read the picture " + u.avatar);
      continue;
    }
    impl.http->on("GET", "/demo/" + u.avatar, PeerAnswer::text(picture.str(), "image/png"));
  }

  impl.accountsPath = options.accountsPath;
  impl.registeredPath = options.registeredUsersPath;
  impl.loadAccounts();
  // Before any function is routed: a phone signed in before the restart is not told to sign in again
  // because it called while the server was starting.
  impl.tokensPath = options.tokensPath;
  impl.loadTokens();
  // After the users registered in earlier runs are known again: their friendships are kept too.
  if (!options.friendshipsPath.empty()) impl.match->keepFriendshipsIn(options.friendshipsPath, impl.leftOutIds);
  for (const auto& u : impl.world->users) {
    const ShownUser face = impl.shown(u);
    impl.demoGroups.addUser({u.id, face.nick, face.avatar});
  }
  // Groups follow the users they list as members, and the kept groups are loaded after those of
  // the world. Group ids are numbers in the world but text in demoGroups, so 12 becomes "12".
  for (const auto& g : impl.world->groups) {
    impl.demoGroups.addGroup({std::to_string(g.id), g.name, "", g.owner, g.members});
  }
  impl.groupsPath = options.groupsPath;
  impl.desksPath = options.desksPath;
  impl.loadGroups();
  for (const char* function : kUserFunctions) impl.route("user", function);
  for (const auto& [function, what] : Impl::changesNotKept()) impl.route("user", function);
  // Takes a function for the base address rather than the address itself, so it is asked for at
  // the moment of use. The captured pointer is borrowed from impl.http.
  impl.discover = std::make_unique<ApiDiscover>(*impl.world, sourceTreePath(API_PEER_DISCOVER_CONTENT),
                                                [http = impl.http.get()] { return http->baseUrl(); });
  for (const auto& function : ApiDiscover::functions()) impl.route("user", function);
  impl.discover->setKeepingBudget(impl.recordBudget.get());
  // Whether the server knows a user: of the world or registered, in this run or an earlier one.
  const auto isUser = [&impl](int64_t userId) {
    std::lock_guard lock(impl.mutex);
    return impl.userById(userId) != nullptr;
  };
  if (!options.channelsPath.empty()) impl.discover->keepIn(options.channelsPath, isUser, impl.leftOutIds);
  impl.friendSettings = std::make_unique<FriendSettings>(isUser, *impl.recordBudget);
  // Follows declared by the content are entered before the file of kept settings is attached, so
  // the kept settings meet a list that already has them.
  for (const auto& [viewer, user] : impl.discover->contentFollows()) impl.friendSettings->subscribe(viewer, user);
  if (!options.friendSettingsPath.empty()) impl.friendSettings->keepIn(options.friendSettingsPath, impl.leftOutIds);
  // Discover asks friendSettings whether one user follows another instead of keeping its own list,
  // which is why friendSettings has to exist before this call.
  impl.discover->setPeople({[&impl](const demo::User& u) { return impl.shown(u); },
                            [&impl](int64_t viewer, int64_t userId) {
                              return impl.friendSettings->subscribed(viewer, userId);
                            }});
  for (const char* function : {"func_user_privacy_setting", "func_query_user_privacy_setting"}) {
    impl.route("user", function);
  }
  impl.ranking = std::make_unique<ApiRanking>(
      *impl.world, [&impl](const std::string& key) { return impl.lastPrice(key); },
      [&impl](const demo::User& u) { return impl.shown(u); });
  if (!options.rankingPath.empty()) {
    impl.ranking->keepIn(options.rankingPath, isUser, impl.leftOutIds);
  }
  for (const char* function : {"func_income_ratio_ranking", "func_income_ranking_like"}) impl.route("user", function);
  for (auto& [path, picture] : impl.discover->pictures()) impl.http->on("GET", path, PeerAnswer::text(picture, "image/png"));
  for (auto& [path, page] : impl.discover->pages()) impl.http->on("GET", path, PeerAnswer::text(page, "text/html"));
  for (auto& [path, voice] : impl.discover->voices()) impl.http->on("GET", path, PeerAnswer::text(voice, "audio/mp4"));
  impl.discover->setUploads([&impl](const std::string& fileId) {
    std::lock_guard lock(impl.mutex);
    return impl.files.count(fileId) > 0;
  });
  impl.inquiriesPath = options.inquiriesPath;
  impl.loadInquiries();
  for (const char* path : {kSharedChannelPage, kSharedArticlePage}) {
    // One handler serves both pages and picks the parameter by path. The comparison goes through
    // std::string because comparing two char pointers would compare addresses, not text. An id
    // that yields no page gets a small page with status 404.
    impl.http->on("GET", path, [&impl, path](const PeerRequest& request) {
      const std::string id = request.param(path == std::string(kSharedChannelPage) ? "channel_id" : "article_id");
      auto page = impl.discover->sharePage(path, id);
      return page ? PeerAnswer::text(*page, "text/html") : PeerAnswer::text("<html><body>页面不存在</body></html>", "text/html", 404);
    });
  }
  for (const char* function : {"func_user_query", "func_is_friend_ship", "func_friend_query", "func_query_group_info",
                               "func_query_group_users", "func_query_user_groups", "func_create_group",
                               "func_join_group", "func_quit_group", "func_refresh_group", "func_param_query", "func_track_status_query", "func_track_eavesdrop"}) {
    impl.route("user", function);
  }
  // The six covers a dynamics page offers, at the addresses the client asks for: the pictures it
  // shows as their thumbnails (PNG; the client reads a picture by its bytes, whatever its address ends in).
  for (int i = 1; i <= 6; ++i) {
    std::ifstream file(sourceTreePath(API_PEER_COVERS) + "/Group 1" + std::to_string(i) + "@2x.png", std::ios::binary);
    if (!file) continue;
    std::stringstream picture;
    picture << file.rdbuf();
    impl.http->on("GET", "/user/html/images/position_trends_chang_bg" + std::to_string(i) + ".jpg",
                  PeerAnswer::text(picture.str(), "image/png"));
  }
  impl.http->on("GET", "/user/html/agreement.html", PeerAnswer::text("<html><body>塔维炒股用户协议</body></html>", "text/html"));
  impl.http->on("GET", "/user/html/help/question.html", PeerAnswer::text("<html><body>帮助中心</body></html>", "text/html"));
  // The wallet's "什么是塔豆？" opens the sixth answer of the help centre.
  impl.http->on("GET", "/user/html/help/question_detail.html",
                PeerAnswer::text("<html><body><h1>什么是塔豆？</h1><p>塔豆是塔维炒股的积分：每日签到、回答被采纳可得，打听、偷听时支付。</p></body></html>",
                                 "text/html"));
  impl.http->on("GET", "/apps/minfo/f10.html", [&impl](const PeerRequest& request) { return impl.f10(false, request); });
  impl.http->on("GET", "/apps/minfo/hkf10.html", [&impl](const PeerRequest& request) { return impl.f10(true, request); });
  impl.http->on("POST", "/oauth2/oauth2/token", [&impl](const PeerRequest& request) {
    // The key is the full path, the same form that script() stores when it is given an empty node.
    // The real answer is passed as a function, so it need not be computed when a script takes its
    // place.
    return impl.scripted("/oauth2/oauth2/token", [&] { return impl.token(request); });
  });
  for (const char* path :
       {"/quote/v1/market/list", "/quote/v1/real", "/quote/v1/wizard", "/quote/v1/sort", "/info/v2/news/equity_info",
        "/quote/v1/fundflow", "/info/v2/news/company_news", "/info/v2/news/hkf10_company_news",
        "/info/v2/news/company_interim_announcement", "/info/v2/news/hkf10_company_announcement",
        "/info/v2/news/company_researchreport"}) {
    // All these paths share one handler, so each closure carries its own copy of the path as a
    // std::string to tell openApi() which one was asked for.
    impl.http->on("*", path, [&impl, path = std::string(path)](const PeerRequest& request) {
      return impl.openApi(path, request);
    });
  }
  // The world's trade functions answer whether or not the file has them.
  for (const char* function : {"func_company_query", "func_stock_qry", "func_balanceall_qry"}) impl.route("trade", function);
  for (const char* function : {"func_user_stock_query", "func_user_stock_save", "func_user_stock_delete",
                               "func_stock_position_qry", "func_user_query", "func_query_user_groups",
                               "func_query_group_info", "func_query_group_users", "func_friend_query",
                               "func_query_nearby_user", "func_match_stock_position", "func_match_stock_optional",
                               "func_friend_add", "func_friend_action", "func_new_match_query", "func_new_match_clear",
                               "func_query_match_user", "func_match_word_friend", "func_active_match_word",
                               "func_close_match_word", "func_change_match_word", "func_is_friend_ship",
                               "func_delete_friend_ship",
                               "func_contacts_query", "func_query_friend_transfer", "func_transfer_qry"}) {
    impl.route("user", function);
  }
  // The static map pictures of the location cards.
  impl.http->on("GET", "/staticimage/v2", [](const PeerRequest& request) { return staticMap(request); });
  const std::string fixtures =
      options.fixturesPath.empty() ? sourceTreePath(API_PEER_FIXTURES) : options.fixturesPath;
  // Answers from the file go into fileFixtures, apart from those set by setFixture() and
  // loadFixtureFile(), which go into fixtures. Code that withdraws an answer therefore has to
  // erase it from both maps.
  if (!impl.loadFixtures(fixtures, impl.fileFixtures)) impl.log("cannot read fixtures from " + fixtures);
  // Last, once the users and their kept sign-ins are all there: the upload judge runs on the gate's
  // thread and the downloads on any, both looking users up, which an earlier connection would have
  // done while they were being filled (without the lock, into a vector that moves as it grows), and
  // the judge would have refused a kept sign-in's upload as nobody's.
  impl.http->setDefault([&impl](const PeerRequest& request) {
    if (auto avatar = impl.chosenAvatar(request)) return *avatar;
    return impl.download(request);
  });
  impl.http->onFirstPart("/user/func_file_upload", [&impl](std::string_view name, std::string_view token) {
    return impl.uploadSender(name, token);
  });
}

// Impl is held by a shared_ptr, so its clean-up, which stops the server and removes the temporary
// folder, runs when the last holder lets go.
ApiPeer::~ApiPeer() = default;

bool ApiPeer::isRunning() const { return impl_->http->isRunning(); }
int ApiPeer::port() const { return impl_->http->port(); }
std::string ApiPeer::baseUrl() const { return impl_->http->baseUrl(); }
std::string ApiPeer::caCertificatePath() const { return impl_->caPath; }

void ApiPeer::tellGroupService(const std::string& baseUrl, const std::string& key) {
  // The listener is set before the present members are sent below, so a change in between is
  // reported too. It copies the address and key because it outlives this call.
  impl_->demoGroups.setMembersListener([baseUrl, key](const std::string& groupId, const std::vector<int64_t>& members) {
    // Logged inside: the group is the operator's all the same, as when the real service is down.
    (void)postGroupMembers(baseUrl, key, groupId, members);
  });
  // Held while the users are walked, since that list can change while the server is running.
  std::lock_guard lock(impl_->mutex);
  impl_->chatServiceUrl = baseUrl;
  impl_->chatServiceKey = key;
  // The chat tokens of the sign-ins kept from an earlier run, which their clients still hold, and the
  // members of every group as this server lists them: the chat server's own kept members may be of a
  // groups file this server could not read, or of a world since changed.
  for (const auto& user : impl_->users) {
    if (!user.chatToken.empty()) (void)postChatToken(baseUrl, key, user.userId, user.chatToken);  // logged inside
  }
  for (const auto& group : impl_->demoGroups.groups()) {
    (void)postGroupMembers(baseUrl, key, group.groupId, group.members);  // logged inside
  }
}

ChatWorld& ApiPeer::chatWorld() { return *impl_->chat; }

void ApiPeer::setOpenApiAnswer(const std::string& path, const Json& answer) {
  std::lock_guard lock(impl_->mutex);
  impl_->openApiFixtures[path] = answer;
}

// Stored apart from the scripts, so clearScripts() does not lift it.
void ApiPeer::failUploadData(int64_t errorNo, const std::string& errorInfo) {
  std::lock_guard lock(impl_->mutex);
  impl_->uploadDataFailure = std::make_pair(errorNo, errorInfo);
}

// Erases from both maps, or the answer from the file would take the place of the removed one. The
// route stays registered, so the function is still reachable afterwards.
void ApiPeer::removeFixture(const std::string& node, const std::string& function) {
  std::lock_guard lock(impl_->mutex);
  impl_->fixtures.erase("/" + node + "/" + function);
  impl_->fileFixtures.erase("/" + node + "/" + function);
}

// Drops the canned answers of these functions so that the server's own handling can answer. No
// lock is taken here because removeFixture() takes it for each name.
void ApiPeer::useDemoOutsideAccounts() {
  for (const char* function : {"func_query_mobile_registed", "func_login_social_channel",
                               "func_social_account_bind_status", "func_social_account_bind",
                               "func_social_account_bind_airline", "func_social_account_unbind",
                               "func_social_account_info"}) {
    removeFixture("user", function);
  }
}

void ApiPeer::acceptAccessToken(int64_t userId, const std::string& accessToken) {
  std::lock_guard lock(impl_->mutex);
  // An unknown user id is ignored without a sign to the caller.
  if (DemoUser* user = impl_->userById(userId)) impl_->setAccessToken(*user, accessToken);
}

// Takes no lock on purpose: after useTradeDesk(), discover has a points ledger whose functions
// lock the same mutex, and holding it here would make the thread block on itself.
int64_t ApiPeer::discoverPoints(int64_t userId) const { return impl_->discover->points(userId); }

std::string ApiPeer::deviceToken(int64_t userId) const {
  std::lock_guard lock(impl_->mutex);
  const DemoUser* user = impl_->userById(userId);
  return user ? user->deviceToken : std::string();
}

ApiPeer::SignInName ApiPeer::firstUserSignIn() const {
  std::lock_guard lock(impl_->mutex);
  // The world only says who comes first; the mobile and password state come from the live record,
  // so changes made during the run show. An empty world gives an empty SignInName.
  const DemoUser* user = impl_->world->users.empty() ? nullptr : impl_->userById(impl_->world->users.front().id);
  return user ? SignInName{user->mobile, user->password.isChosen()} : SignInName{};
}

std::vector<Json> ApiPeer::followReports(int64_t userId) const {
  std::lock_guard lock(impl_->mutex);
  // Before useTradeDesk() there is no desk, and the result is an empty list.
  return impl_->desk ? impl_->desk->followReports(userId) : std::vector<Json>();
}

void ApiPeer::setDiscoverTrackStatus(int64_t trackId, int64_t status) {
  // The change is made first and then saved, so the saved inquiries include it.
  impl_->discover->setTrackStatus(trackId, status);
  impl_->saveInquiries();
}

void ApiPeer::useTradeDesk(const std::string& accessToken, int today) {
  impl_->useTradeDesk(accessToken, today, nullptr);
}

void ApiPeer::useTradeDesk(const std::string& accessToken, int today, const TradeDeskSeed& demoUserDesk) {
  impl_->useTradeDesk(accessToken, today, &demoUserDesk);
}

// Works in three stages: builds and fills a desk under the lock, connects discover to its points
// and trades, then routes the desk's functions. The last two run without the lock because the
// functions involved take it themselves.
void ApiPeer::Impl::useTradeDesk(const std::string& accessToken, int today, const TradeDeskSeed* demoUserDesk) {
  // Zero stands for the current local day, packed as year, month, day. tm_year counts from 1900
  // and tm_mon from 0, so 100, 0 and 5 give 2000 * 10000 + 1 * 100 + 5 = 20000105.
  if (today == 0) {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    // The _r form fills the caller's own struct; plain localtime uses a shared buffer that other
    // threads could overwrite.
    localtime_r(&now, &local);
    today = (local.tm_year + 1900) * 10000 + (local.tm_mon + 1) * 100 + local.tm_mday;
  }
  {
    std::lock_guard lock(mutex);
    desk = std::make_unique<TradeDesk>(today, *market);
    desk->setKeepingBudget(recordBudget.get());
    for (const auto& user : world->users) giveDesk(user.id, worldTradeDeskSeed(*world, user));
    // Accounts opened at a sign-in or a registration before the desks were.
    for (const auto& user : users) {
      const demo::User* u = worldUser(user.userId);
      // Users whose desk comes from the world were served by the loop above and are skipped here.
      // What remains are registered users, and world users without a desk, once they have an
      // account number.
      if ((!u || !u->desk) && !user.businAccount.empty()) giveDesk(user.userId, openedDesk(user));
    }
    // Given after the world's desks, so that for this user the caller's seed is the last one
    // applied.
    if (demoUserDesk) giveDesk(kDemoUserId, *demoUserDesk);
    // The file is read only while nothing is held in memory, so a later call does not replace
    // newer kept accounts with those in the file.
    if (keptDesks.empty()) {
      // The nested braces make an object with the single key "users", the shape in which the
      // entries are looked up below.
      Json kept{{"users", readKeptList(desksPath, "users", "trading accounts")}};
      // Those of users left out of the run wait for them in the file.
      desksAside = KeptAside(leftOutIds);
      desksAside.entries(kept, "users", desksAside.naming({"user_id"}));
      for (const auto& entry : kept["users"]) {
        // The world's users' and those registered in earlier runs whom the server knows again.
        const int64_t userId = entry.is_object() ? idIn(entry, "user_id") : 0;
        if (!userById(userId)) continue;
        // Remembered even when the user has no desk yet or the restore below fails. A failed
        // restore is logged and the loop goes on with the next user.
        keptDesks[userId] = entry.value("accounts", Json());
        if (desk->hasUser(userId) && !desk->restoreAccounts(userId, keptDesks[userId])) {
          log("cannot take the kept trading accounts of user " + std::to_string(userId));
        }
      }
    }
    if (!accessToken.empty()) deskTokens[accessToken] = kDemoUserId;
  }
  // One balance of points per user: what inquiries cost is taken from the desk's points.
  if (discover) {
    // Both functions lock for themselves on each call and look at desk again, since another
    // useTradeDesk() may have replaced it. Without a desk the balance is nullopt and spending
    // reports false.
    discover->setPointsLedger(
        {[this](int64_t userId) {
           std::lock_guard lock(mutex);
           return desk ? desk->points(userId) : std::nullopt;
         },
         [this](int64_t userId, int64_t amount, const std::string& source) {
           std::lock_guard lock(mutex);
           return desk && desk->spendPoints(userId, amount, source);
         }});
    discover->setTradesSource([this] {
      std::vector<ApiDiscover::Transfer> trades;
      std::lock_guard lock(mutex);
      if (!desk) return trades;
      // Code and market are joined with a dot: "123456" and "XX" become "123456.XX".
      for (const auto& t : desk->simulatedTrades()) trades.push_back({t.userId, t.code + "." + t.market, t.at, t.buy});
      return trades;
    });
  }
  // Clears canned answers for a function from both maps, so that they do not stand in for the
  // desk, and then routes it. The inner block releases the lock before route() is called, as
  // setFixture() and script() do too.
  auto take = [this](const std::string& node, const std::string& function) {
    {
      std::lock_guard lock(mutex);
      fixtures.erase("/" + node + "/" + function);
      fileFixtures.erase("/" + node + "/" + function);
    }
    route(node, function);
  };
  for (const auto& function : TradeDesk::tradeFunctions()) take("trade", function);
  for (const auto& function : TradeDesk::userFunctions()) take("user", function);
}

// The answer is stored before the function is routed, so a request that arrives as soon as the
// route exists already finds it.
void ApiPeer::setFixture(const std::string& node, const std::string& function, const Json& answer) {
  {
    std::lock_guard lock(impl_->mutex);
    impl_->fixtures["/" + node + "/" + function] = answer;
  }
  impl_->route(node, function);
}

// Fills the same map as setFixture(), so script() counts these answers as known.
bool ApiPeer::loadFixtureFile(const std::string& path) { return impl_->loadFixtures(path, impl_->fixtures); }

void ApiPeer::keepFavourites(int64_t userId, const std::string& accessToken, const Json& list) {
  {
    std::lock_guard lock(impl_->mutex);
    // Replaces the user's whole list. Anything that is not an array becomes an empty one, so
    // readers can rely on an array.
    impl_->favourites[userId] = list.is_array() ? list : Json::array();
    if (!accessToken.empty()) impl_->favouriteTokens[accessToken] = userId;
  }
  for (const char* function : {"func_user_stock_query", "func_user_stock_save", "func_user_stock_delete"}) {
    impl_->route("user", function);
  }
}

// A user without a stored list and one whose list is empty look the same to the caller: both give
// an empty array.
Json ApiPeer::favourites(int64_t userId) const {
  std::lock_guard lock(impl_->mutex);
  auto it = impl_->favourites.find(userId);
  return it == impl_->favourites.end() ? Json::array() : it->second;
}

void ApiPeer::script(const std::string& node, const std::string& function, ApiScript script) {
  // With a node the key is built, so "user" and "func_x" give "/user/func_x"; with an empty node
  // the function is itself the full path. A second script for the same key replaces the first.
  const std::string key = node.empty() ? function : "/" + node + "/" + function;
  {
    std::lock_guard lock(impl_->mutex);
    impl_->scripts[key] = script;
    // Mirrors whether the upload function has a script, so the two must change together;
    // clearScripts() resets both under one lock.
    if (key == "/user/func_file_upload") impl_->uploadScripted = true;
  }
  // A scripted function answers even when it has no fixture.
  if (!node.empty()) {
    bool known;
    {
      std::lock_guard lock(impl_->mutex);
      known = impl_->fixtures.count(key) > 0;
    }
    if (!known) impl_->route(node, function);
  }
}

void ApiPeer::clearScripts() {
  std::lock_guard lock(impl_->mutex);
  impl_->scripts.clear();
  impl_->uploadScripted = false;
}

void ApiPeer::setRecording(bool on) { impl_->http->setRecording(on); }

std::vector<PeerRequest> ApiPeer::requests() const { return impl_->http->requests(); }

std::vector<PeerRequest> ApiPeer::requestsFor(const std::string& node, const std::string& function) const {
  std::vector<PeerRequest> found;
  const std::string path = node.empty() ? function : "/" + node + "/" + function;
  for (auto& request : impl_->http->requests()) {
    // Matches the whole path, built in the same way as the script keys. The order of the recorded
    // requests is kept, and lastBody() depends on it when it takes the last match.
    if (request.path == path) found.push_back(std::move(request));
  }
  return found;
}

Json ApiPeer::lastBody(const std::string& node, const std::string& function) const {
  auto found = requestsFor(node, function);
  // A discarded value means that no such request was recorded. It differs from a JSON null, so
  // callers can test for it with is_discarded().
  if (found.empty()) return Json(Json::value_t::discarded);
  return found.back().json();
}

void ApiPeer::clearRequests() { impl_->http->clearRequests(); }

size_t ApiPeer::requestCount() const { return impl_->http->requestCount(); }

// Calls the answering code directly on the caller's thread, without a connection.
PeerAnswer ApiPeer::answerForTesting(const std::string& node, const std::string& function, const PeerRequest& request) const {
  return impl_->answer(node, function, request);
}

FirstPartVerdict ApiPeer::uploadSenderForTesting(std::string_view name, std::string_view content) const {
  return impl_->uploadSender(name, content);
}

// The returned lock keeps the mutex until it is destroyed. Methods here that lock it wait
// meanwhile, and calling one from the holding thread would block for good.
std::unique_lock<std::mutex> ApiPeer::holdLockForTesting() const { return std::unique_lock(impl_->mutex); }

std::string ApiPeer::lastSmsCode(const std::string& mobile) const {
  std::lock_guard lock(impl_->mutex);
  auto it = impl_->smsCodes.find(mobile);
  return it == impl_->smsCodes.end() ? std::string() : it->second.code;
}

std::vector<std::string> ApiPeer::issuedOpenApiTokens() const {
  // Returns a copy made under the lock, so the caller can read it while the server goes on issuing
  // tokens.
  std::lock_guard lock(impl_->mutex);
  return impl_->openApiTokens;
}

std::optional<PeerPart> ApiPeer::uploadedFile(const std::string& fileId) const {
  std::lock_guard lock(impl_->mutex);
  auto it = impl_->files.find(fileId);
  if (it == impl_->files.end()) return std::nullopt;
  // A kept file stores its description and its bytes separately; the two are joined again here in
  // a copy that stays valid after the lock is released.
  PeerPart part = it->second.info;
  part.content = *it->second.content;
  return part;
}

void ApiPeer::setWebPage(const std::string& path, std::string html) {
  impl_->http->on("GET", path, PeerAnswer::text(std::move(html), "text/html"));
}

void ApiPeer::addAnnouncementDocument(const std::string& prodCode, const std::string& id, std::string content) {
  // The address is put together from the arguments: product code "P1" and id "7" are served under
  // /download/10105031/P1/7.pdf. Both go in unescaped, so they have to be usable in a path as they
  // are.
  impl_->http->on("GET", "/download/10105031/" + prodCode + "/" + id + ".pdf",
                  PeerAnswer::text(std::move(content), "application/pdf"));
}

void ApiPeer::addDownloadableFile(const std::string& fileId, std::string content) {
  std::lock_guard lock(impl_->mutex);
  PeerPart part;
  part.name = "file";
  // A test's own file: the test's word, charged to nobody.
  impl_->files[fileId] = Impl::KeptFile{std::move(part), std::make_shared<const std::string>(std::move(content)), 0, 0};
}

}  // namespace tavi
