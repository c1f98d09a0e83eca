// A user signed in on a second phone: the first phone's sign-in is replaced, and every call it makes
// with any of its tokens is answered 20 (signed in elsewhere, so the client signs out and says why),
// also after a restart of the server; a token the server never gave, or one of a sign-in that signed
// out, is answered as before (1006 "请先登录", 1002 for the long login). The first phone was once told
// 1006 and asked to sign in, as if its sign-in had run out.
#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "peers/api/api_peer.h"
#include "peers/api/api_peer_testing.h"

namespace api_sign_ins_test {

using api_peer_testing::as;
using api_peer_testing::call;
using api_peer_testing::kDigest;
using api_peer_testing::kOk;
using api_peer_testing::refusal;
using api_peer_testing::upload;
using Json = nlohmann::ordered_json;

const Json kSignedInElsewhere = refusal(20, "账号已在其他设备登录");
const Json kSignInFirst = refusal(1006, "请先登录");
const Json kLongLoginRefused = refusal(1002, "登录已过期，请重新登录");

// The whole answer of a sign-in of the demo user with the password: the phone's tokens.
Json signInAnswer(const tavi::ApiPeer& peer, const std::string& mobile = "13800138000") {
  const Json answer = call(peer, "func_login_mobile_passwd", Json{{"mobile_no", mobile}, {"pass_word", kDigest}});
  EXPECT_EQ(answer["error_no"], 0) << answer.dump();
  return answer;
}

// Every way a phone proves its sign-in, as the client sends it, each with the answer the server
// gives a sign-in it does not know: the access token on either node and in an upload (also to what
// a signed-out client may call, as the discover tab does with its token), the long token, and the
// user token and auth id of the session's own calls.
struct Proof {
  const char* what;
  std::function<Json(const tavi::ApiPeer& peer, const Json& phone)> send;
  Json unknown;  // the answer to a sign-in the server never gave or that signed out
};
const Proof kProofs[] = {
    {"access token", [](const tavi::ApiPeer& peer, const Json& phone) { return call(peer, "func_access_token_user", as(phone["access_token"])); },
     kSignInFirst},
    {"access token, trade node",
     [](const tavi::ApiPeer& peer, const Json& phone) {
       return call(peer, "func_balanceall_qry",
                   as(phone["access_token"], {{"busin_account", "S10086"}, {"password", "470258"}, {"company_id", "9999"}}), "trade");
     },
     kSignInFirst},
    {"access token, upload",
     [](const tavi::ApiPeer& peer, const Json& phone) { return upload(peer, phone["access_token"], "picture"); }, kSignInFirst},
    // Judged by its first part while the rest still comes.
    {"access token, a photo's upload",
     [](const tavi::ApiPeer& peer, const Json& phone) { return upload(peer, phone["access_token"], std::string(2 << 20, 'p')); },
     kSignInFirst},
    {"long token",
     [](const tavi::ApiPeer& peer, const Json& phone) {
       return call(peer, "func_long_login", Json{{"mobile_tel", "13800138000"}, {"long_token", phone["long_token"]}});
     },
     kLongLoginRefused},
    {"user token, sign-out",
     [](const tavi::ApiPeer& peer, const Json& phone) {
       return call(peer, "func_user_token_logout", as(phone["access_token"], {{"user_token", phone["user_token"]}}));
     },
     kSignInFirst},
    {"user token and auth id, number change",
     [](const tavi::ApiPeer& peer, const Json& phone) {
       return call(peer, "func_user_check_code", as(phone["access_token"], {{"mobile", "13912345678"},
                                                                            {"verify_code", "000000"},
                                                                            {"user_token", phone["user_token"]},
                                                                            {"auth_id", phone["auth_id"]}}));
     },
     kSignInFirst},
};

class SignInsTest : public testing::Test {
 protected:
  SignInsTest() : options_(kept_.keptOptions()) {}

  // What the kept sign-ins file holds.
  Json keptSignIns() const {
    std::stringstream text;
    text << std::ifstream(options_.tokensPath).rdbuf();
    return Json::parse(text.str(), nullptr, false);
  }

  api_peer_testing::KeptServerFiles kept_;
  tavi::ApiPeer::Options options_;
};

TEST_F(SignInsTest, APhoneSignedInAgainElsewhereIsToldSoWithEveryTokenAlsoAfterARestart) {
  Json phone1, phone2;
  const auto check = [&](const tavi::ApiPeer& peer, const char* when) {
    SCOPED_TRACE(when);
    for (const Proof& proof : kProofs) {
      EXPECT_EQ(proof.send(peer, phone1), kSignedInElsewhere) << proof.what;
    }
    EXPECT_EQ(call(peer, "func_banner_query", as(phone1["access_token"])), kSignedInElsewhere)
        << "an open function called with the replaced token";
    const Json me = call(peer, "func_access_token_user", as(phone2["access_token"]));
    EXPECT_EQ(me["user_id"], 10086) << "phone 2 works";
    EXPECT_EQ(call(peer, "func_banner_query", as(phone2["access_token"]))["error_no"], 0);
  };
  {
    tavi::ApiPeer peer(options_);
    peer.useTradeDesk({}, 20261214);
    phone1 = signInAnswer(peer);
    // Phone 1 renews its session as the app does at each start: the renewed tokens are its own.
    const Json renewed = call(peer, "func_long_login", Json{{"mobile_tel", "13800138000"}, {"long_token", phone1["long_token"]}});
    ASSERT_EQ(renewed["error_no"], 0);
    phone1["user_token"] = renewed["user_token"];
    phone1["auth_id"] = renewed["auth_id"];
    phone2 = signInAnswer(peer);
    check(peer, "after the second sign-in");
    // Phone 2's session with one of phone 1's tokens: the token that is not phone 2's is told apart.
    EXPECT_EQ(call(peer, "func_user_token_logout", as(phone2["access_token"], {{"user_token", phone1["user_token"]}})),
              kSignedInElsewhere);
    EXPECT_EQ(call(peer, "func_user_token_logout", as(phone2["access_token"], {{"user_token", "ut-forged"}})), kSignInFirst);
  }
  tavi::ApiPeer again(options_);
  again.useTradeDesk({}, 20261214);
  check(again, "after a restart");
}

TEST_F(SignInsTest, ATokenNeverGivenAndASignedOutOneAreAskedToSignIn) {
  Json signedOut;
  {
    tavi::ApiPeer peer(options_);
    peer.useTradeDesk({}, 20261214);
    signedOut = signInAnswer(peer);
    EXPECT_EQ(call(peer, "func_user_token_logout", as(signedOut["access_token"], {{"user_token", signedOut["user_token"]}})), kOk);
    // A sign-in after the sign-out replaces nothing.
    (void)signInAnswer(peer);
    const Json forged{{"access_token", "at-forged"}, {"user_token", "ut-forged"}, {"auth_id", "auth-forged"}, {"long_token", "lt-forged"}};
    for (const Proof& proof : kProofs) {
      EXPECT_EQ(proof.send(peer, forged), proof.unknown) << "never given: " << proof.what;
      EXPECT_EQ(proof.send(peer, signedOut), proof.unknown) << "signed out: " << proof.what;
    }
  }
  tavi::ApiPeer again(options_);
  again.useTradeDesk({}, 20261214);
  for (const Proof& proof : kProofs) EXPECT_EQ(proof.send(again, signedOut), proof.unknown) << "after a restart: " << proof.what;
}

// A kept sign-ins file of an earlier version filed each sign-in by its user's number: its sign-ins
// are still their users'.
TEST_F(SignInsTest, AnOlderFileFiledByNumberKeepsItsSignIns) {
  const Json older{{"users", Json::array({{{"mobile", "13800138001"},
                                           {"access_token", "at-older"},
                                           {"user_token", "ut-older"},
                                           {"auth_id", "auth-older"},
                                           {"long_token", "lt-older"},
                                           {"zephcloud_token", ""},
                                           {"device_token", ""}}})}};
  ASSERT_TRUE(std::ofstream(options_.tokensPath) << older.dump());
  tavi::ApiPeer peer(options_);
  EXPECT_EQ(call(peer, "func_access_token_user", as("at-older"))["user_id"], 10087);
  EXPECT_EQ(call(peer, "func_long_login", Json{{"mobile_tel", "13800138001"}, {"long_token", "lt-older"}})["error_no"], 0);
}

// However often one user signs in again, the server keeps a few of the sign-ins replaced, the latest:
// a phone replaced longer ago than that is asked to sign in, as one that signed out.
TEST_F(SignInsTest, ManySignInsOfOneUserKeepOnlyTheLatestReplaced) {
  constexpr int kSignIns = 12;
  std::vector<Json> phones;
  tavi::ApiPeer peer(options_);
  for (int i = 0; i < kSignIns; ++i) phones.push_back(signInAnswer(peer));
  const Json kept = keptSignIns();
  ASSERT_TRUE(kept.contains("replaced")) << kept.dump();
  const int replaced = static_cast<int>(kept["replaced"].size());
  EXPECT_GE(replaced, 2);
  EXPECT_LT(replaced, kSignIns - 1) << "a few, not every one";
  const auto answer = [&](int i) { return call(peer, "func_access_token_user", as(phones[i]["access_token"])); };
  EXPECT_EQ(answer(kSignIns - 1 - replaced), kSignedInElsewhere) << "the oldest kept";
  EXPECT_EQ(answer(kSignIns - 2 - replaced), kSignInFirst) << "the one before it is gone";
  EXPECT_EQ(answer(kSignIns - 1)["user_id"], 10086);
}

// Of all users together the server keeps so many replaced sign-ins, the latest: a kept file holding
// more (many users registered, each signed in again on a few phones) is read back to the bound.
TEST_F(SignInsTest, TheReplacedSignInsOfAllUsersAreBoundedTheOldestGoingFirst) {
  constexpr int kUsers = 300, kEach = 4;
  Json registered = Json::array(), replaced = Json::array();
  const Json password{{"salt", std::string(32, '0')}, {"pbkdf2_sha256", std::string(64, '0')}, {"iterations", 1}};
  for (int i = 0; i < kUsers; ++i) {
    registered.push_back(Json{{"user_id", 20001 + i}, {"mobile", std::to_string(13912300000LL + i)}, {"password", password}});
  }
  for (int round = 0; round < kEach; ++round) {
    for (int i = 0; i < kUsers; ++i) {
      replaced.push_back(Json{{"user_id", 20001 + i}, {"access_token", "at-" + std::to_string(round * kUsers + i)}});
    }
  }
  const Json registeredFile{{"users", registered}}, signInsFile{{"users", Json::array()}, {"replaced", replaced}};
  ASSERT_TRUE(std::ofstream(options_.registeredUsersPath) << registeredFile.dump());
  ASSERT_TRUE(std::ofstream(options_.tokensPath) << signInsFile.dump());
  tavi::ApiPeer peer(options_);
  (void)signInAnswer(peer);  // writes the file again
  const size_t kept = keptSignIns()["replaced"].size();
  EXPECT_LT(kept, replaced.size());
  EXPECT_GT(kept, 16u * kEach) << "more than the world's users' few";
  const auto answer = [&](size_t i) { return call(peer, "func_access_token_user", as("at-" + std::to_string(i))); };
  EXPECT_EQ(answer(replaced.size() - 1), kSignedInElsewhere) << "the latest";
  EXPECT_EQ(answer(replaced.size() - kept), kSignedInElsewhere) << "the oldest kept";
  EXPECT_EQ(answer(replaced.size() - kept - 1), kSignInFirst) << "the one before it is gone";
}

}  // namespace api_sign_ins_test
