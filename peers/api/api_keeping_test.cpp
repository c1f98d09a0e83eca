// What the API server's users can make it keep: each user, and all of them together, within the
// server's bounds, counted by what the server's heap really holds, with a clear refusal past them.
#include <gtest/gtest.h>

#include <malloc.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <functional>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "peers/api/api_peer.h"
#include "peers/api/api_peer_testing.h"
#include "peers/api/keeping_budget.h"
#include "peers/demo/market_model.h"
#include "peers/heap_testing.h"
#include "platform/foundation/clock.h"
#include "platform/foundation/run_loop.h"
#include "platform/net/loopback_testing.h"

namespace api_keeping_test {

using Json = nlohmann::ordered_json;

// One heap for all threads, so that what the servers' threads keep shows (set before any starts).
const bool kOneHeap = peers_testing::useOneHeap();
using peers_testing::heapInUse;

constexpr size_t KiB = 1024;
constexpr size_t MiB = 1024 * KiB;
// What serving leaves on the heap beside what is kept: connections' and threads' own blocks.
constexpr size_t kServingSlack = 512 * KiB;

using api_peer_testing::call;
using api_peer_testing::get;
using api_peer_testing::kDigest;
using api_peer_testing::kFallbackToken;
using api_peer_testing::refusal;
using api_peer_testing::signIn;
using api_peer_testing::upload;

// The day the desks trade on.
constexpr int kToday = 20261214;

// Calls `keep` with 0, 1, 2, … until it answers something else than a success (at most `most`
// times, so that a server that never refuses ends the test soon); that answer, and how many
// succeeded.
std::pair<Json, int> keepUntilRefused(const std::function<Json(int)>& keep, int most = 100) {
  for (int i = 0; i < most; ++i) {
    Json answer = keep(i);
    if (answer.value("error_no", Json(0)) != Json(0)) return {answer, i};
  }
  return {Json(), most};
}

using Refusal = tavi::KeepingBudget::Refusal;

// A step on a budget: what it does, the refusal it meets, and what owner 1 and all owners then hold.
struct BudgetStep {
  const char* what;
  std::function<Refusal()> step;
  Refusal expected;
  size_t heldByOne, held;
};

void walk(const tavi::KeepingBudget& budget, const std::vector<BudgetStep>& steps) {
  for (const BudgetStep& s : steps) {
    SCOPED_TRACE(s.what);
    EXPECT_EQ(s.step(), s.expected);
    EXPECT_EQ(budget.heldBy(1), s.heldByOne);
    EXPECT_EQ(budget.held(), s.held);
  }
}

TEST(KeepingBudgetTest, EachOwnerAndAllOwnersStayWithinTheirBounds) {
  tavi::KeepingBudget budget(100, 250, 250);
  walk(budget, {
      {"one takes up to its bound", [&] { return budget.take(1, 100); }, Refusal::None, 100, 100},
      {"one more byte is past its own bound", [&] { return budget.take(1, 1); }, Refusal::Owner, 100, 100},
      {"a replacement frees before it takes", [&] { return budget.replace(1, 60, 60); }, Refusal::None, 100, 100},
      {"a replacement past the bound changes nothing", [&] { return budget.replace(1, 10, 11); }, Refusal::Owner, 100, 100},
      {"others take up to all owners' bound", [&] { return budget.take(2, 100) == Refusal::None ? budget.take(3, 50) : Refusal::Owner; },
       Refusal::None, 100, 250},
      {"past all owners' bound within its own", [&] { return budget.take(3, 1); }, Refusal::All, 100, 250},
      {"what is given back can be taken again", [&] { budget.give(1, 40); return budget.take(3, 40); }, Refusal::None, 60, 250},
      {"giving back more than held gives back what is held", [&] { budget.give(1, 1000); return Refusal::None; }, Refusal::None, 0, 190},
      {"a size past every bound", [&] { return budget.take(4, static_cast<size_t>(-1)); }, Refusal::Owner, 0, 190},
  });
}

// Owners who joined while the server runs share a part of all owners' bound: once it is full, they
// are refused while the owners the server started with still take the rest.
TEST(KeepingBudgetTest, JoinedOwnersShareAPartOfAllOwnersBound) {
  tavi::KeepingBudget budget(100, 300, 150);
  walk(budget, {
      {"two join up to their share", [&] { return budget.join(10, 100) == Refusal::None ? budget.join(1, 50) : Refusal::Owner; },
       Refusal::None, 50, 150},
      {"a third cannot join", [&] { return budget.join(12, 1); }, Refusal::All, 50, 150},
      {"a joined owner takes no more, within its own bound", [&] { return budget.take(1, 1); }, Refusal::All, 50, 150},
      {"owners from the start take the rest", [&] { return budget.take(2, 100) == Refusal::None ? budget.take(3, 50) : Refusal::Owner; },
       Refusal::None, 50, 300},
      {"what a joined owner gives back others join with", [&] { budget.give(3, 50); budget.give(1, 50); return budget.join(12, 40); },
       Refusal::None, 0, 240},
      {"one who gave everything back still counts as joined", [&] { return budget.take(1, 11); }, Refusal::All, 0, 240},
      {"within the share", [&] { return budget.take(1, 10); }, Refusal::None, 10, 250},
  });
}

// The bytes a value is counted for follow its heap: a text of a kilobyte held in its own block, a
// parsed report far more than its text.
TEST(KeepingBudgetTest, AValueCountsTheHeapItHolds) {
  std::string text(1000, 'x');
  EXPECT_GE(tavi::heldBytes(text), sizeof(std::string) + 1001);
  EXPECT_LE(tavi::heldBytes(text), sizeof(std::string) + 1001 + 32);
  EXPECT_EQ(tavi::heldBytes(std::string("short")), sizeof(std::string)) << "a short text sits in place";
  Json rows = Json::array();
  for (int i = 0; i < 100; ++i) rows.push_back(Json{{"stock_code", "600000"}, {"stock_count", "100"}});
  EXPECT_GT(tavi::heldBytes(rows), 3 * rows.dump().size());
}

// Uploads, signed in or not, are kept within each uploader's bound (everyone signed out sharing one)
// and all uploaders' together; the heap grows by no more than the bounds.
TEST(ApiPeerKeeping, UploadsStayWithinEachUploadersAndAllUploadersBounds) {
  ASSERT_TRUE(kOneHeap);
  tavi::ApiPeer::Options options;
  options.keeping.filesPerUser = 1 * MiB;
  options.keeping.files = 3 * MiB;
  // The world and market every server of this program shares stay loaded.
  delete new tavi::ApiPeer(options);
  const size_t withoutServer = heapInUse();
  {
    tavi::ApiPeer peer(options);
    std::vector<std::string> tokens;
    for (const char* mobile : {"13800138001", "13800138002", "13800138003"}) tokens.push_back(signIn(peer, mobile));
    const std::string picture(200 * KiB, 'p');
    const size_t before = heapInUse();
    // Signed out: one owner for all, however many clients.
    const int fit = static_cast<int>(options.keeping.filesPerUser / picture.size());
    auto [signedOut, kept] = keepUntilRefused([&](int) { return upload(peer, kFallbackToken, picture); }, fit + 2);
    EXPECT_EQ(signedOut, refusal(1011, "您保存的文件已达上限"));
    EXPECT_EQ(kept, fit) << "as many as the bound holds";

    Json last;
    int accepted = 0;
    for (const std::string& token : tokens) {
      auto [answer, n] = keepUntilRefused([&](int) { return upload(peer, token, picture); }, fit + 2);
      last = answer;
      accepted += n;
      if (answer != refusal(1011, "您保存的文件已达上限")) break;
    }
    EXPECT_EQ(last, refusal(1012, "服务器保存的文件已满"));
    EXPECT_EQ(accepted + kept, static_cast<int>(options.keeping.files / picture.size())) << "as many as the bound holds";
    EXPECT_LE(heapInUse(), before + options.keeping.files + kServingSlack);

    // What was kept is still served to a signed-in user.
    const Json mine = upload(peer, signIn(peer, "13800138004"), "small");
    ASSERT_EQ(mine.value("error_no", -1), 0) << mine.dump() << " another uploader within both bounds";
    const std::string fileId = mine["data"]["oss_id"];
    EXPECT_EQ(get(peer, "/user/func_file_download/" + fileId + "/" + tokens[0]), std::make_pair(200, std::string("small")));
  }
  EXPECT_LE(heapInUse(), withoutServer + kServingSlack) << "the server gives back what it kept when it stops";
}

// A download names a file and the token of a user signed in now: a token the user signed out of, or
// one nobody was given, fetches nothing.
TEST(ApiPeerKeeping, ADownloadNeedsATokenOfAUserSignedInNow) {
  tavi::ApiPeer peer;
  const std::string token = signIn(peer, "13800138001");
  const Json answer = upload(peer, token, "picture");
  ASSERT_EQ(answer.value("error_no", -1), 0) << answer.dump();
  const std::string address = "/user/func_file_download/" + answer["data"]["oss_id"].get<std::string>() + "/";
  EXPECT_EQ(get(peer, address + token), std::make_pair(200, std::string("picture")));
  const std::string again = signIn(peer, "13800138001");
  EXPECT_EQ(get(peer, address + again).first, 200);
  EXPECT_EQ(get(peer, address + token).first, 404) << "the token of the sign-in before";
  EXPECT_EQ(get(peer, address + "at-forged").first, 404);
  EXPECT_EQ(get(peer, "/user/func_file_download/file-999/" + again).first, 404);
}

// Profiles, settings, watch lists and groups, each within the user's bound and all users'.
// What the process holds in memory (kB), now or at its highest since the highest was last cleared.
size_t residentKb(const char* field) {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);) {
    if (line.rfind(field, 0) == 0) return std::stoul(line.substr(std::strlen(field)));
  }
  return 0;
}

// A download once copied the whole file into its answer before the server knew whether it had room
// for the answer: forty readers of a 16 MB file took the server from 43 to 788 MB, past the 256 MB
// it may hold for answers being served. The answer is now written from the copy kept, so a download
// costs the server no more than what it keeps of the answer for a reader who has not taken it yet.
TEST(ApiPeerKeeping, ADownloadIsWrittenFromTheKeptFileWithoutACopyOfItsOwn) {
  // Large blocks come from the system and go back to it when freed, and the highest the process held
  // starts from now: a passing copy shows in that highest mark. A sanitizer's allocator keeps freed
  // blocks aside and its shadow grows with them, which hides it.
#ifdef PEERS_TESTING_SANITIZER_HEAP
  GTEST_SKIP() << "a sanitizer's allocator keeps freed blocks";
#endif
  if (mallopt(M_MMAP_THRESHOLD, 256 * 1024) != 1 || !std::ofstream("/proc/self/clear_refs").good()) {
    GTEST_SKIP() << "the allocator keeps large blocks of its own, or the highest mark cannot be cleared";
  }
  constexpr size_t kFile = 16 * MiB;
  tavi::ScopedManualClock clock;
  tavi::ApiPeer peer;
  const std::string token = signIn(peer, "13800138001");
  peer.addDownloadableFile("file-large", std::string(kFile, 'f'));
  std::ofstream("/proc/self/clear_refs") << "5";
  const size_t before = residentKb("VmRSS:");
  // A reader on a slow link: it takes the answer's first bytes, and the rest only once the server
  // has written what it keeps of it for the reader.
  const int reader = tavi::connectToLoopback(static_cast<uint16_t>(peer.port()));
  ASSERT_TRUE(tavi::writeAll(reader, "GET /user/func_file_download/file-large/" + token + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n"));
  ASSERT_EQ(tavi::readUpTo(reader, 12), "HTTP/1.1 200");
  tavi::RunLoop::main().runFor(0);
  size_t taken = 0;
  for (std::string piece; !(piece = tavi::readUpTo(reader, 64 * KiB)).empty();) taken += piece.size();
  ::close(reader);
  EXPECT_GT(taken, kFile);
  // The copy the server kept for its reader, at most the whole file, and never a second one.
  EXPECT_LT((residentKb("VmHWM:") - before) * KiB, kFile + kFile / 2);
}

TEST(ApiPeerKeeping, RecordsStayWithinEachUsersAndAllUsersBounds) {
  tavi::ApiPeer::Options options;
  options.keeping.recordsPerUser = 16 * KiB;
  options.keeping.records = 40 * KiB;
  tavi::ApiPeer peer(options);
  const std::string token = signIn(peer, "13800138001");
  auto with = [&](Json body) {
    body["access_token"] = token;
    return body;
  };
  // A profile takes its own fields only, each of a profile's length.
  struct Case {
    const char* what;
    Json body;
    Json answer;
  };
  const Case cases[] = {
      {"a field of no profile", {{"user_id", 1}}, refusal(1, "参数错误")},
      {"a field that is no text", {{"nick_name", Json::array({1})}}, refusal(1, "参数错误")},
      {"a field too long", {{"profile", std::string(1025, 'x')}}, refusal(1, "资料内容过长")},
      {"a nickname", {{"nick_name", "新名字"}}, Json{{"error_no", 0}, {"error_info", ""}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(call(peer, "func_account_update", with(c.body)), c.answer);
  }
  EXPECT_EQ(call(peer, "func_access_token_user", with(Json::object()))["nick_name"], "新名字");

  // Settings of a kilobyte each, then a watch list, then groups: each user's bound, then all users'.
  const std::string value(900, 'v');
  auto [own, settings] = keepUntilRefused([&](int i) {
    return call(peer, "func_user_setting_update",
                with(Json{{"setting_key", "customsetting.k" + std::to_string(i)}, {"setting_value", value}}));
  });
  EXPECT_EQ(own, refusal(1011, "您保存的内容已达上限"));
  EXPECT_GT(settings, 5);
  EXPECT_LT(settings, 16) << "16 KiB hold fewer than sixteen settings of 900 bytes with their keys";
  // A changed setting of the same size still fits: it replaces what it held.
  EXPECT_EQ(call(peer, "func_user_setting_update", with(Json{{"setting_key", "customsetting.k0"}, {"setting_value", value}}))["error_no"],
            0);
  EXPECT_EQ(call(peer, "func_user_setting_update",
                 with(Json{{"setting_key", "customsetting.k" + std::to_string(settings)}, {"setting_value", value}})),
            own);

  const std::string second = signIn(peer, "13800138002");
  auto [all, groups] = keepUntilRefused([&](int i) {
    return call(peer, "func_create_group",
                Json{{"to_user_ids", "10086,10089"}, {"name", "群" + std::to_string(i)}, {"avatar", ""}, {"access_token", second}});
  });
  const std::string third = signIn(peer, "13800138003");
  auto [allAgain, lists] = keepUntilRefused([&](int i) {
    return call(peer, "func_user_stock_save",
                Json{{"stock_code", std::to_string(600000 + i)}, {"stock_market", "XSHG"}, {"stock_name", "股"}, {"access_token", third}});
  });
  EXPECT_EQ(all, refusal(1011, "您保存的内容已达上限")) << "groups fill the second user's own bound first";
  EXPECT_EQ(allAgain, refusal(1012, "服务器保存的内容已满"));
  EXPECT_GT(groups, 10);
  EXPECT_GT(lists, 10);
  EXPECT_EQ(call(peer, "func_user_stock_save", Json{{"stock_code", std::string(65, '6')}, {"stock_market", "XSHG"}, {"access_token", third}}),
            refusal(1, "参数错误"));
}

// What an account keeps of the calls that change it is of an account's size: a password's digest, a
// nickname, an outside account of one of the three services.
TEST(ApiPeerKeeping, AnAccountKeepsOnlyWhatAnAccountHolds) {
  tavi::ApiPeer peer;
  peer.useDemoOutsideAccounts();
  const std::string token = signIn(peer, "13800138001");
  const std::string longText(300, 'x');
  struct Case {
    const char* what;
    const char* function;
    Json body;
  };
  const Case cases[] = {
      {"a password longer than a digest", "func_user_update_passwd",
       {{"access_token", token}, {"previous_pass_word", kDigest}, {"password", std::string(65, 'A')}}},
      {"a service that is none of the three", "func_social_account_bind_airline",
       {{"access_token", token}, {"channel", "9"}, {"open_id", "x"}, {"open_name", "x"}, {"mobile_tel", "13800138001"},
        {"nick_name", ""}, {"sex", ""}}},
      {"an outside name too long", "func_social_account_bind_airline",
       {{"access_token", token}, {"channel", "1"}, {"open_id", "x"}, {"open_name", longText}, {"mobile_tel", "13800138001"},
        {"nick_name", ""}, {"sex", ""}}},
      {"a registration's nickname too long", "func_account_register",
       {{"mobile_tel", "13900000001"}, {"verify_code", "000000"}, {"password", kDigest}, {"nick_name", std::string(1025, 'n')}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(call(peer, c.function, c.body), refusal(1, "参数错误"));
  }
  EXPECT_EQ(call(peer, "func_social_account_info", Json{{"access_token", token}, {"channel", "1"}})["data_list"], Json::array());
  EXPECT_EQ(signIn(peer, "13800138001").empty(), false) << "the password is as it was";
}

// Copy-buying reports are kept as their text: what the server holds for them is their text, not
// three to five times it. Each user keeps the latest within a bound, and all users together are
// bounded.
TEST(ApiPeerKeeping, CopyReportsStayWithinEachUsersAndAllUsersBoundsAsTheirText) {
  ASSERT_TRUE(kOneHeap);
  tavi::ApiPeer::Options options;
  options.keeping.records = 1 * MiB;
  {
    tavi::ApiPeer peer(options);
    peer.useTradeDesk({}, kToday);
    std::vector<std::string> tokens;
    for (const char* mobile : {"13800138001", "13800138002", "13800138003", "13800138004", "13800138005", "13800138006"}) {
      tokens.push_back(signIn(peer, mobile));
    }
    // A report of 500 rows of 60 KiB: each user keeps the latest four (240 KiB, within 256 KiB).
    Json rows = Json::array();
    for (int i = 0; i < 500; ++i) {
      rows.push_back(Json{{"stock_code", std::to_string(i) + std::string(83, 'x')}, {"stock_count", "100"}});
    }
    ASSERT_LT(rows.dump().size(), 64 * KiB);
    ASSERT_GT(rows.dump().size(), 60 * KiB);
    const size_t before = heapInUse();
    Json last;
    int users = 0;
    for (const std::string& token : tokens) {
      const Json body{{"data_list", rows}, {"access_token", token}};
      for (int i = 0; i < 8; ++i) {
        last = call(peer, "func_follow_stock_position", body);
        if (last.value("error_no", Json(0)) != Json(0)) break;
      }
      if (last.value("error_no", Json(0)) != Json(0)) break;
      ++users;
    }
    EXPECT_EQ(last, refusal(1012, "服务器保存的内容已满"));
    EXPECT_EQ(users, 4) << "1 MiB holds four users' latest four reports, counted by their text";
    EXPECT_LE(heapInUse(), before + options.keeping.records + kServingSlack);
  }
}

// Registers a new user through the two calls of the registration screens; the answer.
Json registerUser(tavi::ApiPeer& peer, const std::string& mobile) {
  (void)call(peer, "func_account_sendmsg", Json{{"mobile", mobile}});
  return call(peer, "func_account_register",
              Json{{"mobile_tel", mobile}, {"verify_code", peer.lastSmsCode(mobile)}, {"password", kDigest}});
}

// The simulated account's keys of a user signed in with `signedIn`, then the call's own.
Json tradeKeys(const Json& signedIn, const Json& own = Json::object()) {
  Json body{{"access_token", signedIn["access_token"]}, {"busin_account", signedIn["busin_account"]},
            {"password", "470258"}, {"company_id", signedIn["company_id"]}};
  body.update(own);
  return body;
}

// An order of `amount` 浦发银行 (bs "1" a buy, "2" a sell) at the day's lower or upper limit.
Json order(const tavi::ApiPeer& peer, const Json& signedIn, const char* bs, bool atLimitUp, int64_t amount = 100) {
  const demo::MarketModel& market = demo::MarketModel::shipped();
  const demo::Quote& quote = *market.quote(*market.world().security("600000.XSHG"));
  const int64_t price = atLimitUp ? quote.limitUp : quote.limitDown;
  return call(peer, "func_entrust_save",
              tradeKeys(signedIn, Json{{"entrust_type", "0"}, {"entrust_prop", "0"}, {"entrust_bs", bs}, {"aasexch_type", "A01"},
                                       {"prod_code", "600000"}, {"entrust_amount", std::to_string(amount)},
                                       {"entrust_price", std::to_string(static_cast<double>(price) / 1000)}}),
              "trade");
}
// A buy of 100 浦发银行 at the day's lower limit: it waits until it is cancelled.
Json waitingBuy(const tavi::ApiPeer& peer, const Json& signedIn) { return order(peer, signedIn, "1", false); }

Json cancel(const tavi::ApiPeer& peer, const Json& signedIn, const Json& placed) {
  return call(peer, "func_entrust_cancel",
              tradeKeys(signedIn, Json{{"entrust_no", std::to_string(placed["entrust_no"].get<int64_t>())},
                                       {"init_date", std::to_string(kToday)}}),
              "trade");
}

// A script registering users that each fill what they may keep (a copy-buying report, an upload)
// meets the bound before the users the server started with do: registrations stop at half of all
// users' bound, and an existing user's orders and uploads go on up to the user's own bound. The heap
// grows by no more than the bounds.
TEST(ApiPeerKeeping, ScriptedRegistrantsMeetTheBoundBeforeTheOtherUsersOrdersAndUploads) {
  ASSERT_TRUE(kOneHeap);
  tavi::ApiPeer::Options options;
  options.keeping.recordsPerUser = 64 * KiB;
  options.keeping.records = 1 * MiB;
  options.keeping.filesPerUser = 256 * KiB;
  options.keeping.files = 1 * MiB;
  {
    tavi::ApiPeer peer(options);
    peer.useTradeDesk({}, kToday);
    const Json existing = call(peer, "func_login_mobile_passwd", Json{{"mobile_no", "13800138001"}, {"pass_word", kDigest}});
    const std::string token = existing["access_token"];
    // A report of some 48 KiB, as its text.
    Json rows = Json::array();
    for (int i = 0; i < 500; ++i) rows.push_back(Json{{"stock_code", std::to_string(i) + std::string(60, 'x')}, {"stock_count", "100"}});
    const std::string picture(200 * KiB, 'p');
    const size_t before = heapInUse();
    auto [refused, registered] = keepUntilRefused([&](int i) {
      const Json signedIn = registerUser(peer, std::to_string(13910000000LL + i));
      if (signedIn.value("error_no", Json(0)) != Json(0)) return signedIn;
      (void)call(peer, "func_follow_stock_position", Json{{"data_list", rows}, {"access_token", signedIn["access_token"]}});
      (void)upload(peer, signedIn["access_token"].get<std::string>(), picture);
      return signedIn;
    });
    EXPECT_EQ(refused, refusal(1012, "服务器保存的内容已满"));
    EXPECT_GE(registered, 6);
    EXPECT_LE(registered, 9) << "registrants hold half of 1 MiB, some 60 KiB each";

    auto [ordersRefused, orders] = keepUntilRefused([&](int) { return waitingBuy(peer, existing); });
    EXPECT_EQ(ordersRefused, refusal(1011, "您保存的内容已达上限"));
    EXPECT_GT(orders, 20);
    auto [uploadRefused, uploads] = keepUntilRefused([&](int) { return upload(peer, token, picture); });
    EXPECT_EQ(uploadRefused, refusal(1011, "您保存的文件已达上限"));
    EXPECT_EQ(uploads, 1);
    EXPECT_LE(heapInUse(), before + options.keeping.records + options.keeping.files + kServingSlack);
  }
}

// The loops below that fill a bound by the hundred reach the server in process: each ask is
// answered there as over a connection of its own, refusals and what the one before kept included.
TEST(ApiPeerKeeping, AnAskInProcessIsAnsweredAsOverAConnection) {
  tavi::ApiPeer peer;
  peer.useTradeDesk({}, kToday);
  const Json signedIn = call(peer, "func_login_mobile_passwd", Json{{"mobile_no", "13800138001"}, {"pass_word", kDigest}});
  // An answer without the number the server gave what it kept, which differs from one ask to the next;
  // that of the order placed in process is kept.
  Json placedInProcess;
  auto numbered = [&](Json answer) {
    EXPECT_TRUE(answer.is_object() && answer.contains("entrust_no")) << answer.dump();
    if (api_peer_testing::InProcessCalls::on()) placedInProcess = answer["entrust_no"];
    answer.erase("entrust_no");
    return answer;
  };
  // Whether today's orders, asked for now, hold the one placed in process.
  auto listsPlacedInProcess = [&] {
    const Json today = call(peer, "func_entrust_qry", tradeKeys(signedIn), "trade")["data_list"];
    const bool listed = std::any_of(today.begin(), today.end(), [&](const Json& order) {
      return order.value("entrust_no", Json()) == placedInProcess;
    });
    EXPECT_TRUE(listed) << placedInProcess.dump() << " in " << today.dump();
    return Json(listed);
  };
  struct Ask {
    const char* what;
    std::function<Json()> ask;
  };
  const Ask asks[] = {
      {"a waiting order", [&] { return numbered(waitingBuy(peer, signedIn)); }},
      {"today's orders, the one placed in process among them", listsPlacedInProcess},
      {"an order without a sign-in", [&] { return call(peer, "func_entrust_save", Json{{"access_token", "at-forged"}}, "trade"); }},
      {"a body that is no object", [&] { return call(peer, "func_entrust_save", Json::array({1}), "trade"); }},
      {"an upload without a sign-in", [&] { return upload(peer, "at-forged", "picture"); }},
  };
  for (const Ask& a : asks) {
    SCOPED_TRACE(a.what);
    const Json overConnection = a.ask();
    api_peer_testing::InProcessCalls inProcess;
    EXPECT_EQ(a.ask(), overConnection);
  }
}

// One person placing and cancelling an order again and again, more often than the person's own
// bound could hold were each pair kept, stays within it: today's list keeps the latest cancelled
// orders with their cancel rows, and the person's next order still goes through.
TEST(ApiPeerKeeping, PlacingAndCancellingAllDayStaysWithinTheUsersBound) {
  // 2,400 calls: a connection each took minutes on a loaded machine. The bound is met over real
  // connections in AnOrderPastTheUsersBoundIsRefusedAndTheWaitingOnesCanStillBeCancelled.
  api_peer_testing::InProcessCalls inProcess;
  tavi::ApiPeer peer;
  peer.useTradeDesk({}, kToday);
  const Json signedIn = call(peer, "func_login_mobile_passwd", Json{{"mobile_no", "13800138001"}, {"pass_word", kDigest}});
  const Json stillWaiting = waitingBuy(peer, signedIn);
  Json placed, cancelled;
  int pairs = 0;
  for (; pairs < 1200; ++pairs) {
    placed = waitingBuy(peer, signedIn);
    if (placed.value("error_no", Json(0)) != Json(0)) break;
    cancelled = cancel(peer, signedIn, placed);
    if (cancelled.value("error_no", Json(0)) != Json(0)) break;
  }
  EXPECT_EQ(pairs, 1200) << placed.dump() << cancelled.dump();
  const Json today = call(peer, "func_entrust_qry", tradeKeys(signedIn), "trade")["data_list"];
  EXPECT_LE(today.size(), 2u * 100 + 10) << "the latest cancelled orders with their cancel rows";
  EXPECT_GE(today.size(), 2u * 100);
  ASSERT_FALSE(today.empty());
  EXPECT_EQ(today.back()["entrust_no"], cancelled["entrust_no"]) << "the latest cancel is there";
  EXPECT_EQ(today.front()["entrust_no"], stillWaiting["entrust_no"]) << "a waiting order stays, however old";
  EXPECT_EQ(today.front()["entrust_status"], "2");
  EXPECT_EQ(waitingBuy(peer, signedIn).value("error_no", Json(-1)), 0);
}

// One person trading day after day, more than the person's own bound could hold were each order
// kept with its deal: buying with all the cash one day and selling it all, a lot at a time, the
// next. The money bounds each day's orders; what is kept over a restart holds the latest filled
// orders with their deals, so every order goes through, and the holding sold whole is kept no more.
TEST(ApiPeerKeeping, TradingDayAfterDayStaysWithinTheUsersBound) {
  api_peer_testing::InProcessCalls inProcess;  // hundreds of orders
  api_peer_testing::KeptServerFiles files;
  tavi::ApiPeer::Options options = files.keptOptions();
  options.keeping.recordsPerUser = 160 * KiB;
  auto trade = [](const tavi::ApiPeer& peer, const Json& signedIn, const char* function, const Json& own = Json::object()) {
    return call(peer, function, tradeKeys(signedIn, own), "trade")["data_list"];
  };
  auto held = [&](const tavi::ApiPeer& peer, const Json& signedIn) {
    int64_t amount = 0;
    for (const auto& row : trade(peer, signedIn, "func_stock_qry")) {
      if (row["stock_code"] == "600000") amount = row["current_amount"].get<int64_t>();
    }
    return amount;
  };
  Json signedIn;
  size_t dealsBefore = 0;
  {
    tavi::ApiPeer peer(options);
    peer.useTradeDesk({}, kToday);
    signedIn = call(peer, "func_login_mobile_passwd", Json{{"mobile_no", "13800138001"}, {"pass_word", kDigest}});
    dealsBefore = trade(peer, signedIn, "func_secu_realtime_qry").size() +
                  trade(peer, signedIn, "func_his_business_qry", Json{{"start_date", "0"}}).size();
    auto [refused, buys] = keepUntilRefused([&](int) { return order(peer, signedIn, "1", true); }, 1000);
    EXPECT_EQ(refused.value("error_no", Json()), 2014) << "the cash ends the buying: " << refused.dump();
    EXPECT_GT(buys, 50);
  }
  tavi::ApiPeer nextDay(options);
  nextDay.useTradeDesk({}, kToday + 1);
  const int64_t lots = held(nextDay, signedIn) / 100;
  ASSERT_GT(lots, 50);
  Json last;
  auto [refused, sells] = keepUntilRefused([&](int) { return last = order(nextDay, signedIn, "2", false); }, static_cast<int>(lots));
  EXPECT_EQ(sells, lots) << refused.dump();
  EXPECT_EQ(held(nextDay, signedIn), 0);
  const Json today = trade(nextDay, signedIn, "func_entrust_qry");
  ASSERT_FALSE(today.empty());
  EXPECT_EQ(today.back()["entrust_no"], last["entrust_no"]) << "the latest order is listed";

  std::ifstream file(options.desksPath);
  const Json kept = Json::parse(file, nullptr, false);
  ASSERT_TRUE(kept.is_object());
  Json simulated;
  for (const auto& user : kept["users"]) {
    if (user["accounts"]["simulated"]["account"] == signedIn["busin_account"]) simulated = user["accounts"]["simulated"];
  }
  ASSERT_TRUE(simulated.is_object()) << kept.dump().substr(0, 400);
  for (const auto& position : simulated["positions"]) EXPECT_NE(position["code"], "600000") << "sold whole";
  size_t filledHere = 0;
  for (const auto& row : simulated["orders"]) filledHere += row["placed_here"] == true && row["status"] == "8" ? 1 : 0;
  EXPECT_EQ(filledHere, 100u);
  EXPECT_EQ(simulated["deals"].size(), dealsBefore + 100) << "the seed's deals and the latest ones placed";
}

// A kept file written before the accounts kept only so much, with more filled orders than an account
// keeps now, is read back within the bound: the latest filled orders with their deals.
TEST(ApiPeerKeeping, AnOlderKeptFileWithEveryFilledOrderIsReadBackWithTheLatest) {
  api_peer_testing::KeptServerFiles files;
  tavi::ApiPeer::Options options = files.keptOptions();
  Json signedIn;
  {
    tavi::ApiPeer peer(options);
    peer.useTradeDesk({}, kToday);
    signedIn = call(peer, "func_login_mobile_passwd", Json{{"mobile_no", "13800138001"}, {"pass_word", kDigest}});
    ASSERT_EQ(order(peer, signedIn, "1", true).value("error_no", Json(-1)), 0);
  }
  // The one filled order and its deal, 300 times over, as such a file held them.
  Json kept = Json::parse(std::ifstream(options.desksPath), nullptr, false);
  ASSERT_TRUE(kept.is_object());
  Json* simulated = nullptr;
  for (auto& user : kept["users"]) {
    if (user["accounts"]["simulated"]["account"] == signedIn["busin_account"]) simulated = &user["accounts"]["simulated"];
  }
  ASSERT_NE(simulated, nullptr);
  Json filled, deal;
  for (const auto& row : (*simulated)["orders"]) {
    if (row["placed_here"] == true) filled = row;
  }
  ASSERT_EQ((*simulated)["deals"].size(), 1u);
  deal = (*simulated)["deals"][0];
  for (int i = 1; i < 300; ++i) {
    filled["no"] = filled["no"].get<int64_t>() + 1;
    filled["time"] = deal["time"] = 93000 + i;
    (*simulated)["orders"].push_back(filled);
    (*simulated)["deals"].push_back(deal);
  }
  std::ofstream(options.desksPath) << kept.dump();

  options.keeping.recordsPerUser = 160 * KiB;
  tavi::ApiPeer again(options);
  again.useTradeDesk({}, kToday);
  const Json deals = call(again, "func_secu_realtime_qry", tradeKeys(signedIn), "trade")["data_list"];
  ASSERT_EQ(deals.size(), 100u) << "read back, the latest";
  EXPECT_EQ(deals.back()["business_time"], 93299);
  EXPECT_EQ(order(again, signedIn, "1", true).value("error_no", Json(-1)), 0);
}

// What a person placed and cancelled is read back whole over a restart: the cancel rows ride on
// their orders' charge there too. Charged again apart, a day of cancels within the person's bound
// came back past it, and the restarted server gave the account back as the world describes it.
TEST(ApiPeerKeeping, CancelledOrdersAreReadBackWithinTheBoundTheyWereKeptIn) {
  api_peer_testing::InProcessCalls inProcess;  // a hundred orders and their cancels
  api_peer_testing::KeptServerFiles files;
  tavi::ApiPeer::Options options = files.keptOptions();
  options.keeping.recordsPerUser = 160 * KiB;
  Json signedIn, before;
  {
    tavi::ApiPeer peer(options);
    peer.useTradeDesk({}, kToday);
    signedIn = call(peer, "func_login_mobile_passwd", Json{{"mobile_no", "13800138001"}, {"pass_word", kDigest}});
    for (int i = 0; i < 100; ++i) ASSERT_EQ(cancel(peer, signedIn, waitingBuy(peer, signedIn)).value("error_no", Json(-1)), 0);
    before = call(peer, "func_entrust_qry", tradeKeys(signedIn), "trade")["data_list"];
  }
  tavi::ApiPeer again(options);
  again.useTradeDesk({}, kToday);
  EXPECT_EQ(call(again, "func_entrust_qry", tradeKeys(signedIn), "trade")["data_list"], before);
}

// A person whose own bound is full of waiting orders is told so for the next order, and can still
// withdraw any of them.
TEST(ApiPeerKeeping, AnOrderPastTheUsersBoundIsRefusedAndTheWaitingOnesCanStillBeCancelled) {
  tavi::ApiPeer::Options options;
  options.keeping.recordsPerUser = 16 * KiB;
  tavi::ApiPeer peer(options);
  peer.useTradeDesk({}, kToday);
  const Json signedIn = call(peer, "func_login_mobile_passwd", Json{{"mobile_no", "13800138001"}, {"pass_word", kDigest}});
  std::vector<Json> waiting;
  auto [refused, placed] = keepUntilRefused([&](int) {
    Json answer = waitingBuy(peer, signedIn);
    if (answer.value("error_no", Json(0)) == Json(0)) waiting.push_back(answer);
    return answer;
  });
  EXPECT_EQ(refused, refusal(1011, "您保存的内容已达上限"));
  EXPECT_GT(placed, 3);
  for (const Json& order : waiting) EXPECT_EQ(cancel(peer, signedIn, order).value("error_no", Json(-1)), 0);
}

}  // namespace api_keeping_test
