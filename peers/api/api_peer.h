// ApiPeer: a local stand-in for the operator's API and the open API, on 127.0.0.1 with a port the
// system picks, over HTTP or HTTPS, answering from the demo world (peers/demo) unless a test says
// otherwise.
//
// Operator API: POST /<node>/<function> (node "user" or "trade") with a JSON object body. Answers
// come, in this order, from a script set for the function (a failure, error 20, a status, a body that
// is not JSON, a wrong content type, a delay, a dropped or a silent answer), from favourites a test
// keeps, from fixtures a test set, from what the users set about one another (remarks and
// subscriptions, peers/api/friend_settings.h), from the demo users' trading desks (after
// useTradeDesk), from the demo world, from the fixture file (reads only: a change that no part keeps,
// a simulated account opened apart from the sign-in, gets 1020 "本地服务器不支持…"), or from the demo users' built-in functions (sign-in by MD5 digest, long
// login, SMS codes, registration, profile, settings, the number change, sign-out, file upload and
// download, the agreement and help pages; outside accounts after useDemoOutsideAccounts). A body that
// is not a JSON object gets 400 with a JSON error.
//
// The number change takes two steps: func_user_verified_info {"mobile_tel", "password"} checks the
// caller's number and password digest (1001 "原手机号有误", 1007 "登录密码错误"), then
// func_user_check_code {"mobile", "verify_code", "user_token", "auth_id"} takes the code sent to the
// new number (1004 "验证码错误"), refused without the first step (1007 "请先验证登录密码"), for another
// session's tokens (1006) or for a number another user signs in with (1005 "该手机号已注册"). An
// avatar is an upload of the caller's named by func_account_update {"avastar": file id} (1 "头像图片不存在"
// otherwise); from then on every answer that names the user's avatar gives
// "<base>/user/avatars/<user id>/<file id>.png", served to anyone. The cover a user chose for their
// dynamics page (func_user_setting_update "customsetting.background": a picture's address, or an
// upload's file id) is the "backgroud" of the records of their page (func_user_query {"user_id"}) and
// of those the matching side finds them by, an upload as its download address.
//
// The demo world answers for its users: their watch lists (kept as they save and delete, over a
// restart too with Options::accountsPath), groups,
// holdings and the holders of a stock, and their trade desks (positions at the market's prices,
// balance) and brokers; after useTradeDesk the trading desks, opened from the same world, answer the
// trade functions instead; and the matching side (peers/api/match_functions.h, which knows the users
// registered here as the world's): friendships and
// friend requests as the users make and answer them, searches by distance and by the stocks held or
// watched, match words and their switches; and the discover content's trades, as the caller's friends'
// trades of a stock (func_query_friend_transfer) and one user's (func_transfer_qry). It answers when
// the body names one of its users (by token of a signed-in demo user, user id, group id or trade
// account) and leaves anything else to the fixture file.
//
// The tokens of a sign-in name their user and the sign-in's generation (which of the user's sign-ins
// it is) beside 128 random bits from the system's secure source, signed with a key of the server's
// own (peers/api/sign_in_tokens.h), so none can be worked out from another or made up. An SMS code is
// six random digits, written to the peer's log and never into an answer; it is good for one
// registration, password reset, number change or outside-account binding (the binding after a check
// of the code, as the client makes it), and void after five wrong guesses.
//
// Every function on nodes "user" and "trade" acts for the user its access token names, and without a
// token the peer issued (or a test gave it, or a fixture a test set for that function) gets 1006
// "请先登录"; a call carrying any token (access token, user token, auth id, long token) of a sign-in
// that a newer sign-in of the same user replaced gets 20 "账号已在其他设备登录" instead, whatever it
// calls, the long login included. Only what a signed-out client calls on node "user" is open:
// signing in, registering and resetting a password by SMS code, the outside-account sign-in, the
// banners, the latest dynamics and information, and the listen-in price. A read naming a user no world has gets 10001 "用户不存在", a group 111 "该群不存在";
// someone who registered here is a user with nothing held. func_qrcode_generate {"content"} draws
// the caller's QR code and answers where to download it ("data": "oss_prefix", "oss_id", as an
// upload does). The demo users sign in with their world pictures, served at /demo/avatars/<file>;
// GET /staticimage/v2 draws the location cards' static maps (peers/api/static_map.h).
//
// Open API: POST /oauth2/oauth2/token (client credentials in the Basic scheme, a form body with
// grant_type, redirect_uri and open_id; 401 otherwise) and the bearer queries over the demo market:
// /quote/v1/market/list, /quote/v1/real, /quote/v1/wizard, /quote/v1/sort, /quote/v1/fundflow, the
// five news lists of a stock (/info/v2/news/company_news, hkf10_company_news,
// company_interim_announcement, hkf10_company_announcement, company_researchreport) and the market
// news /info/v2/news/equity_info.
//
// Web content of the maker: the F10 pages GET /apps/minfo/f10.html and /apps/minfo/hkf10.html of the
// stock named by "s" (an element "xxx" holds the whole page; a test may set its own page) and
// announcement documents GET /download/10105031/<prod_code>/<id>.pdf added by tests.
//
// Requests are recorded when a test asks. The peer shares no code with the client: requests are taken
// apart by the HTTP server library's own parsers. Every public operation may be called from any
// thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "peers/http/http_peer.h"

namespace demo {
class World;
}

namespace tavi {

struct TradeDeskSeed;
class ChatWorld;

// How the peer answers one function until the script is cleared.
struct ApiScript {
  enum class Kind {
    Failure,            // 200 with error_no / error_info (and ext_error_no / ext_error_info when set)
    SignedInElsewhere,  // 200 with error_no 20
    Status,             // `status` with a short JSON body, `delay` seconds late when set
    NotJson,            // 200 "application/json" whose body is not JSON
    WrongContentType,   // 200 JSON labelled "text/plain"
    Delay,              // the normal answer, `delay` seconds late by the installed clock
    Drop,               // the head, then the connection closes
    Silence,            // no answer until the peer stops
  };
  Kind kind = Kind::Failure;
  int64_t errorNo = 0;
  std::string errorInfo;
  int64_t extErrorNo = 0;
  std::string extErrorInfo;
  int status = 500;
  double delay = 0;
  // When set, the script answers only requests whose JSON body has this key; the rest are answered
  // as usual (one function serving two asks, told apart by their bodies).
  std::string onlyWithBodyKey;

  static ApiScript failure(int64_t errorNo, std::string errorInfo, int64_t extErrorNo = 0,
                           std::string extErrorInfo = {});
  static ApiScript signedInElsewhere();
  static ApiScript of(Kind kind);
  // The normal answer, `seconds` late by the installed clock.
  static ApiScript late(double seconds);
};

class ApiPeer {
 public:
  // The shipped demo world's first user, whom scripts/run names.
  static constexpr const char* kDemoMobile = "13800138000";
  static constexpr const char* kDemoPassword = "123456";
  static constexpr int64_t kDemoUserId = 10086;
  // The most a file the server kept is read to at its start: twice what the records hold in all, a
  // file's text being larger than what it holds. A larger one is not taken up, and said so.
  static constexpr size_t kKeptFileBytes = size_t{64} << 20;

  struct Options {
    // Serve HTTPS with a test CA made in a folder of its own (see caCertificatePath()), or with
    // https, in `certificateFolder` where the last run's are used again while they serve
    // (PeerCertificates::keep), and left there for the next run.
    bool https = false;
    std::string certificateFolder;
    // The 100 Base64 characters the token endpoint expects after "Basic ".
    std::string clientCredentials;
    // Fixtures to load at start ("" for the built-in file beside this source).
    std::string fixturesPath;
    // The world the users, market and content come from (it must outlive the peer); nullptr for
    // the shipped demo world.
    const demo::World* world = nullptr;
    // The port to listen on when it is free; otherwise (and for 0) one the system picks.
    int port = 0;
    // Each file below is read at the start to at most kKeptFileBytes; one that cannot be taken (cut
    // short, of another kind, larger) is set aside beside it as "<path>.unreadable" (".unreadable.2",
    // … when one is there already), not written over at the next change.
    //
    // Where the sign-ins the peer issued are kept ("" for nowhere): read at start, so a client that
    // kept its tokens from an earlier run of the peer is still signed in, and written (readable by
    // its owner only) after every sign-in, renewal and sign-out, and with the push token each user's
    // phone last sent. Each user's sign-in generations are kept there too (the latest, and which
    // before it ended in a sign-out), so a phone signed in again elsewhere is still told so after a
    // restart, however many sign-ins came since; and the key the tokens are signed with, made at the
    // first start, in "<tokensPath>.key" (readable by its owner only).
    std::string tokensPath;
    // Where the friendships, friend requests and match words the users make are kept ("" for nowhere), as the
    // sign-ins are (MatchWorld::keepFriendshipsIn).
    std::string friendshipsPath;
    // Where what the world's users change of their accounts is kept ("" for nowhere), as the sign-ins
    // are: numbers, passwords (salted and stretched, user_password.h), profiles, settings, outside
    // accounts and watch lists in this file, each chosen avatar's and uploaded cover's picture in a
    // file beside it.
    std::string accountsPath;
    // Where the users registered while the peer runs are kept ("" for nowhere: each is gone at the
    // next start), as the sign-ins are: each user's id, number and password (salted and stretched),
    // and what accountsPath keeps of a world user, each chosen avatar's and uploaded cover's picture
    // in a file beside it. Their trading accounts are kept with the world's users' (desksPath), their
    // remarks and subscriptions with theirs (friendSettingsPath). One a start cannot take again (their
    // number another user's, say) is left out of that run, and what every kept file holds for them
    // stays there, unseen, until a start takes them again.
    std::string registeredUsersPath;
    // Where the news channels the users subscribe to, the pushes they turn on and the articles they
    // upvote are kept ("" for nowhere), as the sign-ins are (ApiDiscover::keepIn).
    std::string channelsPath;
    // Where the trading accounts of the demo world's users are kept as they trade ("" for nowhere), as
    // the sign-ins are: cash, positions, orders and deals of the simulated and the brokerage account
    // (TradeDesk::keptAccounts), taken by the desks useTradeDesk makes.
    std::string desksPath;
    // Where the inquiries are kept as the users start, delete, pay for, hear, answer and upvote them
    // ("" for nowhere), as the sign-ins are, with the points the users spent (taken by the desks
    // useTradeDesk makes), each reply's voice in a file beside it and the id the next inquiry takes
    // (a deleted inquiry's id is not given again).
    std::string inquiriesPath;
    // Where the upvotes the users give one another on the daily income ranking are kept ("" for
    // nowhere), as the sign-ins are (ApiRanking::keepIn).
    std::string rankingPath;
    // Where the demo world's groups are kept as its users make, join, leave and rename them ("" for
    // nowhere), as the sign-ins are, each group's chosen picture in a file beside it; the chat
    // server's group service is told the groups' members as kept (tellGroupService).
    std::string groupsPath;
    // Where the remarks the users give one another and their subscriptions to one another's trades
    // are kept ("" for nowhere), as the sign-ins are (FriendSettings::keepIn).
    std::string friendSettingsPath;
    // How much of what its users send the peer keeps, in the bytes it really holds for it
    // (keeping_budget.h), per user (everyone signed out counting as one) and for all of them
    // together. Files: what func_file_upload receives and the QR codes drawn. Records: profiles,
    // settings, watch lists, groups made, inquiries started and replies given, users registered, the
    // desks' orders and copy-buying reports. Users registered while the peer runs hold together at
    // most half of each bound for all users, so that however many a script registers, the others can
    // still save and order.
    // Past a bound the call is refused with error 1011 (the user's own) or 1012 (all users', or the
    // registered users' half), and nothing is kept.
    struct Keeping {
      size_t filesPerUser = 32u * 1024 * 1024;
      size_t files = 128u * 1024 * 1024;
      size_t recordsPerUser = 1024u * 1024;
      size_t records = 32u * 1024 * 1024;
    };
    Keeping keeping;
  };

  // The simulated account a demo user without one in the world gets at sign-in: "S" and the user
  // id, at the world's first broker, with this much cash and nothing else.
  static constexpr double kOpeningCash = 100000;

  ApiPeer();
  explicit ApiPeer(const Options& options);
  ~ApiPeer();
  ApiPeer(const ApiPeer&) = delete;
  ApiPeer& operator=(const ApiPeer&) = delete;

  bool isRunning() const;
  int port() const;
  // "http://127.0.0.1:<port>" (or https), without a trailing slash.
  std::string baseUrl() const;
  // The CA to trust for an HTTPS peer; "" for plain HTTP.
  std::string caCertificatePath() const;

  // The answer of a function (replaces the fixture loaded for it).
  void setFixture(const std::string& node, const std::string& function, const nlohmann::ordered_json& answer);
  // The answer of an open-API path (after the bearer check), in place of the demo world's.
  void setOpenApiAnswer(const std::string& path, const nlohmann::ordered_json& answer);
  // Uploads from now on pass the answer check (error_no 0, `errorInfo` as error_info) but their
  // "data" object carries error_no `errorNo` and no picture.
  void failUploadData(int64_t errorNo, const std::string& errorInfo);
  // Drops the fixture of a function, so the demo users answer it (when they know it).
  void removeFixture(const std::string& node, const std::string& function);
  // The demo users answer the outside-account functions and the registered-number query: accounts
  // bound per channel and open id (by number once the code sent to it passed a check, by a signed-in
  // user, or by a registration that carries "open_id" and "channel"), the bind status "1"/"0", the sign-in of a bound account, the bound
  // accounts as data_list rows {"setting_key": "customsetting.<service>_name", "setting_value": the
  // open name}, and "mobile_registed" "1"/"0" after the number's SMS code is checked.
  void useDemoOutsideAccounts();
  // The demo users' trading desks (trade_desk.h) answer the trade functions and, on node "user",
  // func_follow_stock_position, func_user_point_query and func_user_mod_water from now on, in
  // place of their fixtures (a fixture a test sets afterwards, and scripts, still come first). A
  // demo user's access token names the user; `accessToken`, when given, names the first demo user
  // too (a test's signed-in profile). `today` (yyyymmdd) is the desk's day, the machine's local
  // date when 0. Each user of the world gets the desk the world gives it (worldTradeDeskSeed in
  // trade_desk_seed.h), priced from the world's market.
  void useTradeDesk(const std::string& accessToken = {}, int today = 0);
  // The same, but the first demo user's desk is `demoUserDesk` (a test's own fixture).
  void useTradeDesk(const std::string& accessToken, int today, const TradeDeskSeed& demoUserDesk);
  // {"user": {"func_x": {...}}, "trade": {...}}, as fixtures a test set. False when the file is not
  // such an object.
  [[nodiscard]] bool loadFixtureFile(const std::string& path);

  // What GET `path` answers, as text/html (replaces the built-in F10 pages).
  void setWebPage(const std::string& path, std::string html);
  // Serves `content` as application/pdf at /download/10105031/<prodCode>/<id>.pdf.
  void addAnnouncementDocument(const std::string& prodCode, const std::string& id, std::string content);
  // Favourite stocks kept per user from now on: func_user_stock_query answers the list of its
  // "user_id"; func_user_stock_save appends {"stock_code", "stock_market", "stock_name"} to the list
  // of the user whose access token the body carries (once per code and market) and
  // func_user_stock_delete removes it from there, so the three agree. `accessToken` names the user
  // (a signed-in demo user's token does too); a token of no user gets error 4 "无权限". These
  // answers replace the fixtures of the three functions; scripts still come first.
  void keepFavourites(int64_t userId, const std::string& accessToken, const nlohmann::ordered_json& favourites);
  nlohmann::ordered_json favourites(int64_t userId) const;

  // `accessToken` names demo user `userId` from now on, as if that user had just signed in (tests
  // set the profile's token themselves).
  void acceptAccessToken(int64_t userId, const std::string& accessToken);
  // The points balance the discover content keeps for a demo user (listen-in payments lower it).
  int64_t discoverPoints(int64_t userId) const;
  // The push token the user's phone last sent ("" for none).
  std::string deviceToken(int64_t userId) const;
  // How the world's first user (the demo user scripts/run names) signs in now: the number the kept
  // accounts were settled on, and whether the password is one chosen in an earlier run rather than
  // the world's.
  struct SignInName {
    std::string mobile;
    bool chosenPassword = false;
  };
  SignInName firstUserSignIn() const;
  // The copy-buying reports the trading desk keeps for a user (func_follow_stock_position), oldest
  // first; none before useTradeDesk.
  std::vector<nlohmann::ordered_json> followReports(int64_t userId) const;
  // Moves a demo inquiry to another status (see ApiDiscover::setTrackStatus).
  void setDiscoverTrackStatus(int64_t trackId, int64_t status);
  // From now on every group of the demo world its users make or change is told to the chat server's
  // group service at `baseUrl` with `key` (group_service_link.h), as the operator's server tells the
  // chat service, and so is every chat token a sign-in issues (at once, those of the sign-ins kept
  // from an earlier run too), for a chat server that signs in only whom the operator signed in.
  // At once, the members of every group this server lists (the world's and those kept), over what
  // the chat server started with.
  void tellGroupService(const std::string& baseUrl, const std::string& key);
  // The chat side (users, friendships, groups) that the chat functions answer from before the
  // fixtures (peers/api/chat_functions.h); empty until a test or a world file fills it.
  ChatWorld& chatWorld();

  void script(const std::string& node, const std::string& function, ApiScript script);
  void clearScripts();

  // Off by default (see HttpPeer::setRecording); the three below read the record.
  void setRecording(bool on);
  // The recorded requests, oldest first, and those of one function.
  std::vector<PeerRequest> requests() const;
  std::vector<PeerRequest> requestsFor(const std::string& node, const std::string& function) const;
  // The body of the last request of a function, as JSON (a discarded value when there is none).
  nlohmann::ordered_json lastBody(const std::string& node, const std::string& function) const;
  void clearRequests();
  // Every request since the start or the last clearRequests(), recorded or not.
  size_t requestCount() const;
  // What `request` to `function` on `node` is answered, worked out on the calling thread as the
  // function's route works it out, without a connection; neither counted nor recorded, and a script's
  // delay is left to the caller. For tests that fill what the server keeps a call at a time, where
  // the bound is the point and not the way there (api_peer_testing.h).
  PeerAnswer answerForTesting(const std::string& node, const std::string& function, const PeerRequest& request) const;
  // What the upload judge (HttpPeer::onFirstPart) makes of an upload's first part, on the calling thread.
  FirstPartVerdict uploadSenderForTesting(std::string_view name, std::string_view content) const;
  // The server's own lock, held while the answer lives, as a handler holds it over slow work.
  std::unique_lock<std::mutex> holdLockForTesting() const;

  // The last SMS code sent to `mobile`, used or not; "" when none. The answer to func_account_sendmsg
  // does not carry it: a person reads it in the peer's log ("sms code for <mobile>: <code>").
  std::string lastSmsCode(const std::string& mobile) const;
  // The open-API access tokens issued so far.
  std::vector<std::string> issuedOpenApiTokens() const;
  // Files received through func_file_upload, by file id.
  std::optional<PeerPart> uploadedFile(const std::string& fileId) const;
  // Stores a file for func_file_download under `fileId`.
  void addDownloadableFile(const std::string& fileId, std::string content);

 private:
  struct Impl;
  std::shared_ptr<Impl> impl_;
};

}  // namespace tavi
