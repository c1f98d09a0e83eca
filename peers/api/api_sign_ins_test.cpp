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
  std::vector<std::pair<std::string, Json>> never;
  {
    tavi::ApiPeer peer(options_);
    peer.useTradeDesk({}, 20261214);
    signedOut = signInAnswer(peer);
    EXPECT_EQ(call(peer, "func_user_token_logout", as(signedOut["access_token"], {{"user_token", signedOut["user_token"]}})), kOk);
    // A sign-in after the sign-out replaces nothing; the one after it replaces the second.
    (void)signInAnswer(peer);
    const Json latest = signInAnswer(peer);
    never.emplace_back("forged", Json{{"access_token", "at-forged"}, {"user_token", "ut-forged"},
                                      {"auth_id", "auth-forged"}, {"long_token", "lt-forged"}});
    // Tokens of the form the server gives, naming a sign-in that a newer one replaced, but not signed
    // by this server: another server's of the same user and generation, and the latest sign-in's
    // with the generation before it written in.
    {
      tavi::ApiPeer other;
      (void)signInAnswer(other);
      never.emplace_back("another server's", signInAnswer(other));
    }
    Json edited = latest;
    for (auto& [key, token] : edited.items()) {
      if (key == "access_token" || key == "user_token" || key == "auth_id" || key == "long_token") {
        std::string text = token.get<std::string>();
        const size_t generation = text.find(".3.");
        ASSERT_NE(generation, std::string::npos) << text;
        token = text.replace(generation, 3, ".2.");
      }
    }
    never.emplace_back("its generation changed", edited);
    for (const Proof& proof : kProofs) {
      for (const auto& [what, phone] : never) {
        EXPECT_EQ(proof.send(peer, phone), proof.unknown) << what << ": " << proof.what;
      }
      EXPECT_EQ(proof.send(peer, signedOut), proof.unknown) << "signed out: " << proof.what;
    }
  }
  tavi::ApiPeer again(options_);
  again.useTradeDesk({}, 20261214);
  for (const Proof& proof : kProofs) {
    for (const auto& [what, phone] : never) {
      EXPECT_EQ(proof.send(again, phone), proof.unknown) << "after a restart, " << what << ": " << proof.what;
    }
    EXPECT_EQ(proof.send(again, signedOut), proof.unknown) << "after a restart: " << proof.what;
  }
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

// However often the user signed in again since, a phone whose sign-in a newer one replaced is told
// so with every token, also after a restart, and one that signed out on the way is asked to sign in;
// what the server keeps of the user's sign-ins stays the same size. It kept the latest four replaced
// sign-ins of a user: the phone five sign-ins back was asked to sign in, and looked signed in.
TEST_F(SignInsTest, EveryReplacedSignInIsToldSoHoweverManyCameSinceAndWhatIsKeptDoesNotGrow) {
  constexpr size_t kFirst = 10, kAll = 60;
  constexpr size_t kSignedOut = 2;  // signs out before the next sign-in
  std::vector<Json> phones;
  const auto check = [&](const tavi::ApiPeer& peer) {
    for (const Proof& proof : kProofs) {
      EXPECT_EQ(proof.send(peer, phones.front()), kSignedInElsewhere) << "the first phone: " << proof.what;
      EXPECT_EQ(proof.send(peer, phones[kSignedOut]), proof.unknown) << "signed out: " << proof.what;
    }
    for (size_t i = 1; i + 1 < phones.size(); ++i) {
      if (i == kSignedOut) continue;
      EXPECT_EQ(call(peer, "func_access_token_user", as(phones[i]["access_token"])), kSignedInElsewhere)
          << "phone " << i;
    }
    EXPECT_EQ(call(peer, "func_access_token_user", as(phones.back()["access_token"]))["user_id"], 10086);
  };
  {
    tavi::ApiPeer peer(options_);
    peer.useTradeDesk({}, 20261214);
    const auto signInUpTo = [&](size_t count) {
      while (phones.size() < count) {
        phones.push_back(signInAnswer(peer));
        if (phones.size() - 1 == kSignedOut) {
          const Json& phone = phones.back();
          const Json signOut = as(phone["access_token"], {{"user_token", phone["user_token"]}});
          ASSERT_EQ(call(peer, "func_user_token_logout", signOut), kOk);
        }
      }
    };
    signInUpTo(kFirst);
    SCOPED_TRACE("after " + std::to_string(phones.size()) + " sign-ins");
    check(peer);
    const std::string keptAtFirst = keptSignIns().dump();
    signInUpTo(kAll);
    SCOPED_TRACE("after " + std::to_string(phones.size()) + " sign-ins");
    check(peer);
    EXPECT_EQ(keptSignIns().dump().size(), keptAtFirst.size()) << keptSignIns().dump();
  }
  tavi::ApiPeer again(options_);
  again.useTradeDesk({}, 20261214);
  SCOPED_TRACE("after a restart");
  check(again);
}

// Each user's sign-ins are judged apart: a sign-in of one user replaces none of another's, and
// every user's replaced phones are told so, however many users sign in again and again.
TEST_F(SignInsTest, ManyUsersEachKeepTheirOwnSignIns) {
  constexpr int kUsers = 8, kRounds = 6;
  std::vector<std::vector<std::string>> tokens(kUsers);
  tavi::ApiPeer peer(options_);
  for (int round = 0; round < kRounds; ++round) {
    for (int i = 0; i < kUsers; ++i) {
      tokens[i].push_back(signInAnswer(peer, std::to_string(13800138000LL + i))["access_token"]);
    }
  }
  for (int i = 0; i < kUsers; ++i) {
    SCOPED_TRACE("user " + std::to_string(10086 + i));
    for (int round = 0; round + 1 < kRounds; ++round) {
      EXPECT_EQ(call(peer, "func_access_token_user", as(tokens[i][round])), kSignedInElsewhere) << "round " << round;
    }
    EXPECT_EQ(call(peer, "func_access_token_user", as(tokens[i].back()))["user_id"], 10086 + i);
  }
}

// A kept file of an earlier version kept each replaced sign-in's tokens as they were, the latest
// few of each user and 1,024 in all (many users registered, each signed in again on a few phones):
// every one of them is still told so, also once their users signed in many times more and after a
// restart, and so is a sign-in it kept as held that a newer one replaces.
TEST_F(SignInsTest, AnOlderFilesReplacedSignInsAreAllStillToldSo) {
  constexpr int kUsers = 300, kEach = 4, kSignInsSince = 6;
  Json registered = Json::array(), replaced = Json::array();
  const Json password{{"salt", std::string(32, '0')}, {"pbkdf2_sha256", std::string(64, '0')}, {"iterations", 1}};
  for (int i = 0; i < kUsers; ++i) {
    registered.push_back(Json{{"user_id", 20001 + i}, {"mobile", std::to_string(13912300000LL + i)}, {"password", password}});
  }
  // The demo user's four among them, the sign-in held the demo user's too.
  for (int round = 0; round < kEach; ++round) {
    for (int i = 0; i < kUsers; ++i) {
      const int userId = i == kUsers - 1 ? 10086 : 20001 + i;
      replaced.push_back(Json{{"user_id", userId}, {"access_token", "at-" + std::to_string(round * kUsers + i)}});
    }
  }
  const Json held{{"user_id", 10086},         {"access_token", "at-held"}, {"user_token", "ut-held"},
                  {"auth_id", "auth-held"},   {"long_token", "lt-held"},   {"zephcloud_token", ""},
                  {"device_token", ""}};
  const Json registeredFile{{"users", registered}}, signInsFile{{"users", Json::array({held})}, {"replaced", replaced}};
  ASSERT_TRUE(std::ofstream(options_.registeredUsersPath) << registeredFile.dump());
  ASSERT_TRUE(std::ofstream(options_.tokensPath) << signInsFile.dump());
  const auto check = [&](const tavi::ApiPeer& peer) {
    api_peer_testing::InProcessCalls inProcess;
    for (size_t i = 0; i < replaced.size(); ++i) {
      EXPECT_EQ(call(peer, "func_access_token_user", as("at-" + std::to_string(i))), kSignedInElsewhere) << i;
    }
  };
  {
    tavi::ApiPeer peer(options_);
    EXPECT_EQ(call(peer, "func_access_token_user", as("at-held"))["user_id"], 10086) << "still signed in";
    for (int i = 0; i < kSignInsSince; ++i) (void)signInAnswer(peer);
    SCOPED_TRACE("after sign-ins since");
    check(peer);
    for (const Proof& proof : kProofs) EXPECT_EQ(proof.send(peer, held), kSignedInElsewhere) << "held: " << proof.what;
  }
  tavi::ApiPeer again(options_);
  SCOPED_TRACE("after a restart");
  check(again);
  EXPECT_EQ(call(again, "func_access_token_user", as("at-held")), kSignedInElsewhere);
}

}  // namespace api_sign_ins_test
