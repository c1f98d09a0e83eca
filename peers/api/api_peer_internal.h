// The inside of the local API server (ApiPeer), shared by its sources. Internal to peers/api/:
//   api_peer.cpp         the server's own operations, its start and what tests set;
//   api_peer_routes.cpp  the HTTP routes: how a function is answered, uploads and downloads, the open API;
//   api_peer_users.cpp   the users and their secrets: sign-ins, tokens, SMS codes, accounts;
//   api_peer_kept.cpp    what is kept on disk across runs;
//   api_peer_kept_inquiries.cpp  the inquiries and the points spent on them, kept on disk across runs;
//   api_peer_world.cpp   what the demo world answers for its users.
#pragma once

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <variant>
#include <vector>

#include "peers/api/api_demo_content.h"
#include "peers/api/api_discover.h"
#include "peers/api/api_peer.h"
#include "peers/api/api_ranking.h"
#include "peers/api/chat_functions.h"
#include "peers/api/friend_settings.h"
#include "peers/api/keeping_budget.h"
#include "peers/api/kept_aside.h"
#include "peers/api/match_functions.h"
#include "peers/api/sign_in_tokens.h"
#include "peers/api/trade_desk.h"
#include "peers/api/user_password.h"
#include "peers/demo/market_model.h"

namespace tavi {

using Json = nlohmann::ordered_json;

// Whether an outside account (its channel "1", "2" or "3", open id and name) is one a user makes the
// server keep: as a call binds it and as the kept file gives it back.
bool isOutsideAccount(const std::string& channel, const std::string& openId, const std::string& openName);

// A user the server signs in: one of the world's, or someone who registered here.
struct DemoUser {
  std::string mobile;
  UserPassword password;
  int64_t userId = 0;
  std::string nickName;
  std::string longToken;
  std::string accessToken;  // set only by ApiPeer::Impl::setAccessToken, which keeps accessTokens in step
  std::string userToken;
  std::string authId;
  std::string chatToken;  // what the chat server signs the user in by
  std::string businAccount;
  std::string companyId;
  Json profile = Json::object();  // profile, sex, mobile_no, province_name, city_name, avastar, nick_name
  Json settings = Json::object();
  // The session (its user token) in which the password was checked for a number change, its first
  // step: only that session may take the second. The change, a sign-out or another session ends it.
  std::string numberCheckedIn;
  int64_t points = 100;
  // Outside accounts bound to this user: channel ("1", "2", "3") → open id, and the name it came with.
  std::map<std::string, std::pair<std::string, std::string>> social;
  // The phone's push token, as the client last sent it: where the operator's pushes would go (the
  // local servers send none).
  std::string deviceToken;
};

struct ApiPeer::Impl {
  mutable std::mutex mutex;
  std::map<std::string, Json> fixtures;         // "/node/function": set by a test
  std::map<std::string, Json> fileFixtures;     // "/node/function": from the fixture file
  const demo::World* world = nullptr;
  std::unique_ptr<demo::MarketModel> ownMarket;  // for a world of a test's own
  const demo::MarketModel* market = nullptr;
  std::unique_ptr<ApiDemoContent> content;
  std::unique_ptr<ApiDiscover> discover;  // banners, channels, dynamics, inquiries
  std::unique_ptr<ApiRanking> ranking;    // the daily income ranking and its upvotes
  std::unique_ptr<MatchWorld> match;
  std::map<int64_t, Json> watchLists;  // demo users' watch lists, as they change them
  std::map<std::string, Json> openApiFixtures;  // open-API path
  std::map<std::string, ApiScript> scripts;
  std::vector<DemoUser> users;
  // The code last sent to each number; it is good until it is used, replaced or guessed wrong too
  // often. A code that a check or the registered-number query accepted stands for the number in the
  // binding that follows them (which carries no code).
  struct SmsCode {
    std::string code;
    uint64_t sent = 0;  // the order codes were sent in
    int wrongGuesses = 0;
    bool good = true;
    bool checked = false;
  };
  std::map<std::string, SmsCode> smsCodes;
  uint64_t smsCodesSent = 0;
  std::vector<std::string> openApiTokens;  // oldest first
  // Files received through func_file_upload and drawn QR codes, by file id, with whom they are
  // charged to.
  struct KeptFile {
    PeerPart info;  // the part's name, file name and type, without its content
    std::shared_ptr<const std::string> content;  // held once: every answer serving it shares it
    int64_t owner = 0;
    size_t bytes = 0;
  };
  std::map<std::string, KeptFile> files;
  // What the users make the peer keep (Options::Keeping).
  std::unique_ptr<KeepingBudget> fileBudget;
  std::unique_ptr<KeepingBudget> recordBudget;
  // Set: the upload is judged a success but its data object carries this failure.
  std::optional<std::pair<int64_t, std::string>> uploadDataFailure;
  std::map<int64_t, Json> favourites;               // user id -> the user's list, in order saved
  std::map<std::string, int64_t> favouriteTokens;  // access token -> user id
  // The demo users' trading desks, after useTradeDesk.
  std::unique_ptr<TradeDesk> desk;
  std::map<std::string, int64_t> deskTokens;  // access token -> user id
  // The brokerage passwords the users chose (user id -> it): their one holder beside the accounts
  // using them, kept over a restart and given to each desk a user is given.
  std::map<int64_t, UserPassword> tradePasswords;
  // Where the world's users' trading accounts are kept as they trade ("" for nowhere), and what is
  // kept there (user id -> TradeDesk::keptAccounts): a desk given to one of them takes it.
  std::string desksPath;
  std::map<int64_t, Json> keptDesks;
  int64_t counter = 0;
  std::string tokensPath;  // where the sign-ins are kept; "" for nowhere
  // The key the sign-ins' tokens are signed with (sign_in_tokens.h): kept beside the sign-ins, and
  // new when they were not (a first start, or a file set aside), so that no token signed before is
  // taken for one of a sign-in replaced since. Set before any route is served, read-only after.
  SignInTokens signInTokens = SignInTokens::withNewKey();
  // The tokens a client sends as the proof of its sign-in, under the keys it sends them by, and the
  // kind each is of.
  struct SignInTokenKey {
    const char* key;
    const char* kind;
  };
  static constexpr SignInTokenKey kSignInTokenKeys[] = {
      {"access_token", "at-"}, {"user_token", "ut-"}, {"auth_id", "auth-"}, {"long_token", "lt-"}};
  static std::map<std::string, std::string> tokensOf(const DemoUser& user);
  // The sign-ins a newer sign-in of the same user replaced whose tokens name no generation (issued by
  // an earlier version of the server and kept, or given by a test), oldest first, each with its tokens
  // under the keys a client sends them by: the phone still holding one is told its account was signed
  // in elsewhere (error 20) rather than to sign in (1006), also after a restart. Every sign-in issued
  // now names its generation, so a user's are at most the four replaced sign-ins an earlier version
  // kept of a user and the one it held for the user; a test's tokens given again and again stay within
  // kEarlierFormSignInsPerUser of each user too, the oldest going first.
  struct ReplacedSignIn {
    int64_t userId = 0;
    std::map<std::string, std::string> tokens;
  };
  std::deque<ReplacedSignIn> replacedSignIns;
  static constexpr size_t kEarlierFormSignInsPerUser = 5;
  // Who each access token signs in, each user's sign-in generations (user id -> them) and the tokens
  // of the replaced sign-ins of the earlier form, again: under a lock of their own, held for a lookup
  // or a change of them and nothing else. An upload's sender is judged (uploadSender) on the HTTP
  // gate's one thread, which serves every connection, so it must never wait for `mutex`, which
  // handlers hold over slow work (a password stretched at every wrong guess of anyone's, the chat
  // server told of a sign-in, a kept file written). Changed only with `mutex` held too
  // (setAccessToken, replaceSignIn, endSignIn, keepReplaced), so that under `mutex` they agree
  // with `users` and `replacedSignIns`; and every request with a token nobody holds is looked up here
  // rather than walking those.
  mutable std::mutex signInsMutex;
  std::unordered_map<std::string, int64_t> accessTokens;  // access token -> user id
  std::unordered_map<int64_t, SignInGenerations> generations;
  std::unordered_multiset<std::string> replacedTokens;    // replacedKey(key, token) of each replaced sign-in
  static std::string replacedKey(const char* key, const std::string& token) { return std::string(key) + '\n' + token; }
  // Whether a test scripted the answer of uploads: the gate then leaves each to be answered whole.
  std::atomic<bool> uploadScripted{false};
  std::string accountsPath;  // where what the users change of their accounts is kept; "" for nowhere
  // Where the users registered here are kept with what they change of their accounts; "" for nowhere.
  std::string registeredPath;
  // The id the next registration takes at the least, as the accounts' file kept it: past every id
  // registered before, also when the registered users' file was set aside (it could be had back by
  // hand, and its users' ids must still be theirs).
  int64_t registeredIdsFrom = 1;
  // The kept entries of registered users a start left out (their number or id another user's, past
  // the registered users' share, or damaged), as they were read: they stay in the file until they
  // fit again, and their ids and numbers are nobody else's meanwhile.
  std::vector<Json> leftOutRegistered;
  // Their ids (but one another user has): what the other kept files hold for them is set aside as
  // each is read, and written back at every save of it (kept_aside.h); that of the sign-ins, the
  // trading accounts, the inquiries and the groups here, the others' in the parts keeping them.
  std::set<int64_t> leftOutIds;
  KeptAside tokensAside;
  KeptAside desksAside;
  KeptAside inquiriesAside;
  KeptAside groupsAside;
  std::string groupsPath;    // where the demo world's groups are kept as the users change them; "" for nowhere
  std::map<std::string, std::string> keptGroupPictures;  // group id -> the upload whose picture is kept
  // Where the inquiries are kept as the users leave them, with the points they spent ("" for nowhere);
  // the voices of the replies (reply id -> the upload) kept in files beside it; the points each user
  // spent as kept (user id -> TradeDesk::keptPoints), taken by the desk given to the user.
  std::string inquiriesPath;
  std::map<int64_t, std::string> keptVoices;
  std::map<int64_t, Json> keptPoints;
  // One save of the inquiries at a time, taken before the other locks: each writes them as they are
  // when it begins, so the last written holds every change before it.
  std::mutex inquiriesSaveMutex;
  // What the users set about one another: remarks and subscriptions to trades.
  std::unique_ptr<FriendSettings> friendSettings;
  // The upload each user chose as avatar (user id -> file id). Its own lock, taken last: the
  // avatar is asked for from under the other parts' locks.
  mutable std::mutex avatarsMutex;
  std::map<int64_t, std::string> chosenAvatars;
  // The nickname and signature each world user chose (user id -> them), as others see them. Its own
  // lock, taken last, for the same reason.
  mutable std::mutex namesMutex;
  std::map<int64_t, std::pair<std::string, std::string>> chosenNames;
  // The cover each user chose for their dynamics page (user id -> the setting's value). Its own
  // lock, taken last, for the same reason.
  mutable std::mutex coversMutex;
  std::map<int64_t, std::string> chosenCovers;
  // The chat server's group service, told of every chat token issued ("" until tellGroupService).
  std::string chatServiceUrl;
  std::string chatServiceKey;
  std::string credentials;
  std::string caPath;
  std::string certificateFolder;
  std::shared_ptr<ChatWorld> chat = std::make_shared<ChatWorld>();
  // The demo world's groups as its users change them: created, joined, left, renamed.
  ChatWorld demoGroups;
  // Last: stopped first, so no responder runs on a half-destroyed peer.
  std::unique_ptr<HttpPeer> http;

  // A group change naming a group that no world has (110 is kept for a caller who left the group).
  static constexpr int64_t kUnknownGroup = 111;
  // A change this server does not keep (changesNotKept).
  static constexpr int64_t kNotKeptHere = 1020;
  // The longest group name (and group avatar's file id) a user makes the server keep.
  static constexpr size_t kMostGroupName = 256;
  // What one group made by a user holds at most: its record with a name of the longest, its members.
  static size_t groupBytes(size_t members);
  // The longest watch-list code, market or name (in UTF-8 bytes) a user makes the server keep.
  static constexpr size_t kMostStockText = 64;
  // The longest push token kept: a phone's is 64 hex digits.
  static constexpr size_t kMostDeviceTokenText = 256;
  // What a user registered here holds: the user's record, the watch list and the desk opened for the
  // user (both accounts, the brokers offered), rounded up.
  static constexpr size_t kRegisteredUserBytes = 12 * 1024;
  // What the file id of every upload begins with.
  static constexpr char kUploadPrefix[] = "file-";

  ~Impl();

  std::string next(const char* prefix) { return prefix + std::to_string(++counter); }
  // A token of the kind `prefix` names ("oa-", "at-", …): the prefix and 128 random bits.
  static std::string secret(const char* prefix);

  void log(const std::string& line) { std::fprintf(stderr, "api_peer: %s\n", line.c_str()); }

  static int64_t ZUErrorNumber(const Json& answer) {
    auto it = answer.find("error_no");
    return it != answer.end() && it->is_number_integer() ? it->get<int64_t>() : 0;
  }

  // --- the HTTP routes (api_peer_routes.cpp) ---------------------------------------------------
  void route(const std::string& node, const std::string& function);
  bool loadFixtures(const std::string& path, std::map<std::string, Json>& into);
  PeerAnswer scripted(const std::string& key, const std::function<PeerAnswer()>& normal,
                      const PeerRequest* request = nullptr);
  PeerAnswer answer(const std::string& node, const std::string& function, const PeerRequest& request);
  static const std::map<std::string, std::string>& changesNotKept();
  std::optional<Json> unservedWorldCall(const std::string& function, const Json& body);
  bool tokenKnown(const Json& body);
  bool testFixture(const std::string& node, const std::string& function);
  std::optional<int64_t> callerOf(const Json& body);
  PeerAnswer upload(const PeerRequest& request);
  // Whom an upload sent with the access token `token` is charged to: the user signed in with it, of
  // this server or of the chat world (0 for a signed-out client's, everyone's who is not signed in);
  // else what the upload is answered. Takes no lock but the sign-ins' and the chat world's own.
  std::variant<int64_t, Json> uploadOwner(const std::string& token) const;
  FirstPartVerdict uploadSender(std::string_view name, std::string_view token);
  KeepingBudget::Refusal keepFile(const std::string& id, PeerPart part, int64_t owner);
  PeerAnswer download(const PeerRequest& request);
  std::optional<PeerAnswer> chosenAvatar(const PeerRequest& request);
  PeerAnswer token(const PeerRequest& request);
  bool bearerOk(const PeerRequest& request);
  PeerAnswer openApi(const std::string& path, const PeerRequest& request);
  PeerAnswer f10(bool hongKong, const PeerRequest& request);
  std::string downloadPrefix() const { return http->baseUrl() + "/user/func_file_download/"; }

  // --- the users and their secrets (api_peer_users.cpp) ----------------------------------------
  enum class CodeUse { Check, UseUp };
  // Called with the lock held: the user signed in with the access token `token`.
  DemoUser* userByToken(const std::string& token);
  // Called with the lock held: the user's access token is `token` from now on ("" for none).
  void setAccessToken(DemoUser& user, std::string token);
  DemoUser* userBySocial(const std::string& channel, const std::string& openId);
  DemoUser* userByMobile(const std::string& mobile);
  DemoUser* userById(int64_t id);
  bool codeSentTo(const std::string& mobile, const std::string& code, CodeUse use = CodeUse::UseUp);
  bool numberProven(const std::string& mobile);
  std::string sendSmsCode(const std::string& mobile);
  void openAccount(DemoUser& user);
  TradeDeskSeed openedDesk(const DemoUser& user) const;
  // Called with the lock held: the user's desk from `seed`, as kept from an earlier run when it was.
  void giveDesk(int64_t userId, const TradeDeskSeed& seed);
  void saveDesks(int64_t changed);
  Json signInAnswer(DemoUser& user);
  // Called with the lock held: the user's sign-in, if there is one, is replaced by a newer one being
  // issued, of the generation this returns.
  uint64_t replaceSignIn(const DemoUser& user);
  // Called with the lock held: the user's sign-in ends with a sign-out.
  void endSignIn(DemoUser& user);
  // Called with the lock held: `replaced`, a sign-in whose tokens name no generation, joins the
  // replaced sign-ins of that form, within their bound.
  void keepReplaced(ReplacedSignIn replaced);
  // Whether `token`, sent under `key` ("access_token", "user_token", "auth_id", "long_token"), is of
  // a sign-in a newer one replaced. Takes no lock but the sign-ins'.
  bool replacedToken(const char* key, const std::string& token) const;
  // Whether any token the body carries is of a sign-in a newer one replaced.
  bool carriesReplacedToken(const Json& body) const;
  // Called with the lock held: whether a user signs in with `mobile`, or a registered user's entry
  // left out names it (theirs again once it fits).
  bool numberTaken(const std::string& mobile);
  // Called with the lock held: the id the next registration takes, past every user's and every
  // left-out entry's, and from registeredIdsFrom on.
  int64_t nextRegisteredId();
  std::optional<Json> demoUser(const std::string& function, const Json& body);
  void changeNumber(DemoUser& user, const std::string& mobile);
  bool ownUpload(const std::string& fileId, int64_t userId) const;
  void chooseAvatar(DemoUser& user, const std::string& fileId);
  // The user's nickname, signature and avatar as they are now, for everyone who lists the user.
  void showChanged(const DemoUser& user);

  // --- what is kept on disk (api_peer_kept.cpp) ------------------------------------------------
  void loadTokens();
  // Called at the start, before any route: the key of the sign-ins kept (`signInsKept`), or a new one.
  void takeSignInKey(bool signInsKept);
  void saveTokens();
  // The world's users' kept accounts and the users registered in earlier runs, their numbers settled
  // together (takeKeptNumbers).
  void loadAccounts();
  void takeKeptNumbers(std::map<DemoUser*, std::string> moves, std::map<int64_t, std::string>& registered);
  // Writes the world's users' accounts, and the registered users' (saveRegistered).
  void saveAccounts();
  // What every user changed of the account in the form both files keep, and taking it back.
  Json keptChanges(const DemoUser& user) const;
  void takeKeptChanges(DemoUser& user, const Json& entry);
  // The file beside which the user's chosen avatar and cover are kept ("" for nowhere).
  const std::string& picturesBeside(int64_t userId) const;
  // --- the users registered here (api_peer_registered.cpp) -------------------------------------
  // A user registered now, or again from the kept file, with nothing changed yet; the caller has
  // charged the user to the registered users' share.
  DemoUser& addRegistered(int64_t userId, const std::string& mobile, UserPassword password, const std::string& nickName);
  // A kept registered user's entry that may be taken, with the password read from it.
  struct RegisteredCandidate {
    const Json* entry = nullptr;
    UserPassword password;
  };
  // Called with the lock held: the kept registered users' entries that may be taken (an id of
  // nobody else's, a number, a password a registration makes, room in their share), by id; the rest
  // are left out.
  std::map<int64_t, RegisteredCandidate> registeredCandidates(const Json& entries);
  // Called with the lock held: the registered user of the kept entry, with their settled number.
  void takeRegistered(const RegisteredCandidate& candidate);
  void saveRegistered();
  // `kind` "avatar" or "cover": the picture of the upload the user chose as that.
  void keepPicture(int64_t userId, const char* kind, const std::string& picture);
  // The list under `key` of the object kept at `path` ("" for nowhere); empty when there is none yet
  // (a first run) or the file is not such an object, which is set aside (readKeptJson).
  static Json readKeptList(const std::string& path, const char* key, const char* what);
  void loadGroups();
  void saveGroups();
  // A kept watch list's rows, each as a save makes it; null when the value is not such a list.
  static Json keptWatchList(const Json& kept);
  // Uploads of this run take ids after `fileId`, an upload's id that a kept file names.
  void keepUploadIdsPast(const std::string& fileId);
  // The upload `fileId` of `owner` again, from the file kept at `path`; false when it is not there.
  [[nodiscard]] bool readKeptPicture(const std::string& path, int64_t owner, const std::string& fileId, const std::string& type);
  // The object kept at `path` ("" for nowhere); nullopt when there is none yet (a first run) or the
  // file is not such an object or past ApiPeer::kKeptFileBytes, which is set aside (readKeptJson).
  static std::optional<Json> readKept(const std::string& path, const char* what);
  // The inquiries and the points spent on them (api_peer_kept_inquiries.cpp). Saved without a lock
  // held, after each change of them.
  void loadInquiries();
  void setInquiriesAside(Json& kept);
  void saveInquiries();

  // --- the demo world (api_peer_world.cpp) -------------------------------------------------------
  std::optional<Json> favouriteAnswer(const std::string& function, const Json& body);
  std::optional<Json> deskAnswer(const std::string& node, const std::string& function, const Json& body);
  static int64_t idIn(const Json& body, const char* key);
  // How a world user shows to everyone now: the name, avatar and signature they chose, else the world's.
  ShownUser shown(const demo::User& u) const;
  // A user's avatar address now: the upload the user chose, else the world's picture; "" for none.
  std::string avatarOf(int64_t userId) const;
  static std::string avatarPath(int64_t userId, const std::string& fileId);
  std::string groupAvatar(const std::string& fileId) const;
  // The profile a world user starts with, as DemoUser holds it.
  static Json worldProfile(const demo::User& u);
  Json userRecord(const demo::User& u) const;
  static Json userRecord(int64_t id, const std::string& nick, const std::string& avatar, const std::string& profile,
                         const std::string& mobile, int64_t points);
  Json newcomerPage(const DemoUser& user) const;
  Json memberRecord(int64_t userId);
  Json stockRow(const std::string& key) const;
  // The watch list a world user starts with.
  Json worldWatchList(const demo::User& u) const;
  Json holdingRow(const demo::Holding& h) const;
  Json userPage(const demo::User& u) const;
  // The address of the cover the user chose for their dynamics page ("" for none).
  std::string coverOf(int64_t userId) const;
  double lastPrice(const std::string& key) const;
  const demo::User* deskOwner(const Json& body) const;
  std::optional<Json> worldAnswer(const std::string& node, const std::string& function, const Json& body);
  std::optional<Json> transferAnswer(const std::string& function, const Json& body);
  double dealPrice(const demo::Security& s, int64_t millis) const;
  static int beijingDate(int64_t millis);
  const demo::User* worldUser(int64_t id) const { return world->user(id); }
  // The desks of the world's users (the demo user's `demoUserDesk` when given), from now on in
  // place of the desk functions' fixtures.
  void useTradeDesk(const std::string& accessToken, int today, const TradeDeskSeed* demoUserDesk);
};

}  // namespace tavi
