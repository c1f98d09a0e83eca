/*
 * Runs the shared profile manager against a temporary home and checks where sign-in values are
 * kept, how they are read back and what a sign-out leaves behind. Answers go in as JSON and come
 * out through the getters, while the tests also look straight into the plain defaults and the
 * secret store to see which of the two holds a key. The manager outlives a single test, so the
 * fixture resets its session and swaps its payload dropper for a counter. Alerts are read from the
 * simulated UI, which needs a key window first.
 */
#include "account/profile/zu_profile_manager.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "platform/foundation/files.h"
#include "platform/foundation/secret_store.h"
#include "platform/foundation/user_defaults.h"
#include "platform/ui/alert.h"
#include "platform/ui/ui_testing.h"
#include "platform/ui/window.h"

namespace {

using Json = nlohmann::ordered_json;

// The temporary home is the first member, so it exists before the manager and the two stores are
// fetched and is destroyed after them. Moving it down would let those references be taken while
// the previous home is still in force.
class ProfileManagerTest : public testing::Test {
 protected:
  // The UI state is cleared before the window is made, or the new window would be wiped with it.
  // The dropper captures this fixture, which ties its life to the destructor below.
  ProfileManagerTest() {
    tavi::resetUIState();
    window_ = std::make_shared<UIWindow>();
    window_->makeKeyAndVisible();
    profile_.resetSessionForTesting();
    ZUProfileManager::setPendingPayloadDropper([this] { ++drops_; });
  }
  // The dropper is held outside the fixture, so it is emptied here; a later call would otherwise
  // increment a counter in a destroyed object.
  ~ProfileManagerTest() override {
    ZUProfileManager::setPendingPayloadDropper({});
    tavi::resetUIState();
  }

  // A full answer, with user_id and mod_count as numbers on purpose: the manager has to turn them
  // into text. The simulated account comes under busin_account and company_id, not under the names
  // of its getters.
  static Json signInAnswer() {
    return Json{{"access_token", "acc-1"}, {"auth_id", "auth-1"},       {"long_token", "long-1"},
                {"nick_name", "老王"},     {"zephcloud_token", "zc-1"}, {"user_avatar", "http://a/1.png"},
                {"user_id", 10086},        {"user_token", "ut-1"},      {"mod_count", 120},
                {"busin_account", "S001"}, {"company_id", "C9"}};
  }
  static size_t alertsShown() { return tavi::visibleAlerts().size(); }

  tavi::ScopedTemporaryHome home_;
  std::shared_ptr<UIWindow> window_;
  ZUProfileManager& profile_ = ZUProfileManager::manager();
  tavi::UserDefaults& defaults_ = tavi::UserDefaults::standard();
  tavi::SecretStore& secrets_ = tavi::SecretStore::standard();
  int drops_ = 0;
};

TEST_F(ProfileManagerTest, SignInAnswerFillsEveryFieldAndKeepsTokensOutOfTheDefaults) {
  profile_.saveUserInfoFromDictionary(signInAnswer());
  EXPECT_EQ(profile_.accessToken(), "acc-1");
  EXPECT_EQ(profile_.authID(), "auth-1");
  EXPECT_EQ(profile_.longToken(), "long-1");
  EXPECT_EQ(profile_.nickName(), "老王");
  EXPECT_EQ(profile_.zephCloudToken(), "zc-1");
  EXPECT_EQ(profile_.userAvatar(), "http://a/1.png");
  // The number 10086 from the answer reads back as the text "10086", the form in which later
  // answers are compared with it.
  EXPECT_EQ(profile_.userId(), "10086");
  EXPECT_EQ(profile_.userToken(), "ut-1");
  EXPECT_EQ(profile_.modCount(), "120");
  EXPECT_EQ(profile_.simulatorAccount(), "S001");
  EXPECT_EQ(profile_.simulatorCompanyId(), "C9");
  EXPECT_TRUE(profile_.isUserLogin());
  EXPECT_EQ(alertsShown(), 0u);

  // A key must be absent from one store and present in the other, so a value written to both fails
  // as well. The nickname checked afterwards is the counterexample that stays in the plain
  // defaults.
  for (const char* key : {"AccessToken", "AuthID", "LongToken", "ZephCloudToken", "UserId", "UserToken",
                          "simulator_account", "simulator_company_id"}) {
    EXPECT_FALSE(defaults_.objectForKey(key)) << key << " must not sit in the plain defaults";
    EXPECT_TRUE(secrets_.objectForKey(key)) << key;
  }
  EXPECT_EQ(defaults_.stringForKey("Nickname"), "老王");
}

TEST_F(ProfileManagerTest, AnswerWithoutKeysRemovesFieldsAndWarnsOfTheMissingSimulatedAccount) {
  profile_.saveUserInfoFromDictionary(signInAnswer());
  // The second answer lands on a filled profile. Keys it lacks, such as auth_id and nick_name,
  // must wipe the values of the first answer, so a new user does not inherit them.
  profile_.saveUserInfoFromDictionary(Json{{"access_token", ""}, {"user_id", 10086}, {"user_token", ""}});
  EXPECT_EQ(profile_.authID(), std::nullopt);
  EXPECT_EQ(profile_.nickName(), std::nullopt);
  EXPECT_EQ(profile_.simulatorAccount(), std::nullopt);
  EXPECT_EQ(profile_.modCount(), std::nullopt);
  EXPECT_TRUE(profile_.isUserLogin()) << "empty texts count as present";

  auto alerts = tavi::visibleAlerts();
  ASSERT_EQ(alerts.size(), 1u);
  EXPECT_EQ(alerts[0]->alertTitle(), "提示");
  EXPECT_EQ(alerts[0]->alertMessage(), "模拟账户生成失败，模拟交易暂不可用，请重新登录或联系客服。");
  EXPECT_EQ(alerts[0]->buttonTitles(), std::vector<std::string>{"确定"});

  // An empty account warns the same way.
  EXPECT_TRUE(alerts[0]->chooseButton("确定"));
  // The first alert has been closed by its button, so a count of 1 after this save can come only
  // from the empty busin_account. The other fields are complete, which rules them out as the
  // cause.
  auto answer = signInAnswer();
  answer["busin_account"] = "";
  profile_.saveUserInfoFromDictionary(answer);
  EXPECT_EQ(alertsShown(), 1u);
}

// The rows show that ids are compared as text, so 10086 and "10086" are the same user. A missing
// id on either side counts as a change and drops the payload.
TEST_F(ProfileManagerTest, PendingPayloadIsDroppedOnlyWhenTheUserChanges) {
  struct Case {
    const char* name;
    std::optional<std::string> stored;
    Json answerId;  // null: no user_id in the answer
    int drops;
  };
  const Case cases[] = {
      {"same id", "10086", 10086, 0},
      {"same id as text", "10086", "10086", 0},
      {"other id", "10086", 10087, 1},
      {"no id in the answer", "10086", nullptr, 1},
      {"nothing stored", std::nullopt, 10086, 1},
  };
  for (const auto& c : cases) {
    // The save at the end of a row stores that row's id, so the starting id is set again here. The
    // counter is cleared after it, leaving the save as the only thing counted.
    profile_.setUserId(c.stored);
    drops_ = 0;
    auto answer = signInAnswer();
    // A null in the table means the key is taken out of the answer, not sent with a null value.
    if (c.answerId.is_null()) {
      answer.erase("user_id");
    } else {
      answer["user_id"] = c.answerId;
    }
    profile_.saveUserInfoFromDictionary(answer);
    EXPECT_EQ(drops_, c.drops) << c.name;
  }
}

// Fills tokens, trade data and the account in use before signing out, so that an empty value
// afterwards proves a removal and not a value that was never there.
TEST_F(ProfileManagerTest, SignOutDropsTheSessionAndEveryTokenButKeepsTheUsersIdentity) {
  profile_.saveUserInfoFromDictionary(signInAnswer());
  profile_.setMobile_no("13800000000");
  profile_.setMatchWord("芝麻");
  // What registration keeps: the digest the sign-in sends, as good as the password itself.
  profile_.setSimulatorPassword("E9127669AE41DA83E319FFEE3B3DE314");
  profile_.setTradeAccount("T77");
  profile_.setTradePassWord("tp");
  profile_.setIsTradeLogin(true);
  profile_.setBrokerDictOnUse(Json{{"company_id", "C1"}});
  // Type 0 copies the simulated account and its password into the current fields, which gives the
  // later checks for empty texts something to clear.
  profile_.setCurrentAccountType(0);
  EXPECT_TRUE(defaults_.setObject(tavi::PlistValue(tavi::PlistArray{"600570"}), "HistorySearchList"));
  // The sign-in above had no stored id to match and so dropped once already. Starting again from
  // zero makes the final count of 1 belong to the sign-out.
  drops_ = 0;

  profile_.userLogout();

  EXPECT_FALSE(profile_.isUserLogin());
  for (auto value : {profile_.accessToken(), profile_.userToken(), profile_.longToken(), profile_.authID(),
                     profile_.zephCloudToken(), profile_.matchWord(), profile_.simulatorPassword()}) {
    EXPECT_EQ(value, std::nullopt);
  }
  // Searches the raw files, not the getters, so a secret left under another key is found too. A
  // file that cannot be read counts as empty and passes.
  for (const auto& store : {defaults_.filePath(), secrets_.filePath()}) {
    const std::string kept = tavi::readFile(store).value_or("");
    for (const char* secret : {"acc-1", "ut-1", "long-1", "auth-1", "zc-1", "E9127669AE41DA83E319FFEE3B3DE314"}) {
      EXPECT_EQ(kept.find(secret), std::string::npos) << secret << " is still in " << store;
    }
  }
  // The user id survives the sign-out, so a later sign-in can still tell whether it is the same
  // user.
  EXPECT_EQ(profile_.userId(), "10086");
  EXPECT_EQ(profile_.mobile_no(), "13800000000");
  EXPECT_EQ(profile_.nickName(), "老王");
  EXPECT_EQ(profile_.simulatorAccount(), "S001");
  EXPECT_EQ(profile_.tradeAccount(), "T77") << "clearTradeAccount keeps the stored fund account";
  EXPECT_FALSE(profile_.isTradeLogin());
  EXPECT_EQ(profile_.tradePassWord(), "");
  EXPECT_EQ(profile_.currentAccount(), "");
  EXPECT_EQ(profile_.currentPassWord(), "");
  EXPECT_TRUE(profile_.brokerDictOnUse().is_null());
  EXPECT_EQ(drops_, 1);
  EXPECT_FALSE(defaults_.objectForKey("HistorySearchList"));
  EXPECT_TRUE(defaults_.boolForKey("login_again"));
}

// Type 1 takes the trade account and gives empty texts until a trade login has filled it. Other
// types, 7 as well as 0, take the simulated account with its fixed password, even while a trade
// login is present.
TEST_F(ProfileManagerTest, AccountInUseIsACopyOfItsSourcesAtTheTimeOfTheCall) {
  struct Case {
    const char* name;
    bool signedInWithAccount;
    bool tradeLogin;
    int32_t type;
    std::string account, password, company;
  };
  const Case cases[] = {
      {"real before any trade login", true, false, 1, "", "", ""},
      {"real after a trade login", true, true, 1, "T77", "tp", "TC"},
      {"simulated", true, false, 0, "S001", "470258", "C9"},
      {"simulated without an account", false, false, 0, "", "470258", ""},
      {"any other type is simulated", true, true, 7, "S001", "470258", "C9"},
  };
  for (const auto& c : cases) {
    profile_.resetSessionForTesting();
    profile_.setSimulatorAccount(c.signedInWithAccount ? std::optional<std::string>("S001") : std::nullopt);
    profile_.setSimulatorCompanyId(c.signedInWithAccount ? std::optional<std::string>("C9") : std::nullopt);
    // Writing nullopt removes an account that an earlier row stored, so row order does not matter.
    // Trade password and company are set just for trade rows; the others rely on the session reset
    // above.
    profile_.setTradeAccount(c.tradeLogin ? std::optional<std::string>("T77") : std::nullopt);
    if (c.tradeLogin) {
      profile_.setTradePassWord("tp");
      profile_.setTradeCompanyId("TC");
    }
    profile_.setCurrentAccountType(c.type);
    EXPECT_EQ(profile_.currentAccountType(), c.type) << c.name;
    EXPECT_EQ(profile_.currentAccount(), c.account) << c.name;
    EXPECT_EQ(profile_.currentPassWord(), c.password) << c.name;
    EXPECT_EQ(profile_.currentCompanyId(), c.company) << c.name;
  }
  // The last row left S001 stored, and this call copies it. Storing S002 afterwards changes the
  // source but not the copy, so code that switches accounts must set the type again.
  profile_.setCurrentAccountType(0);
  profile_.setSimulatorAccount("S002");
  EXPECT_EQ(profile_.currentAccount(), "S001") << "a later change needs another call";
  EXPECT_TRUE(ZUProfileManager::isUseSimulatorAccount());
}

TEST_F(ProfileManagerTest, SettersStoreAndRemoveTheirOwnKeys) {
  EXPECT_FALSE(profile_.matchWordOpen());
  // The getter says false both for a missing key and for a stored false, so the test looks at the
  // stored object to tell them apart.
  profile_.setMatchWordOpen(false);
  ASSERT_TRUE(defaults_.objectForKey("MatchWordOpen")) << "NO is stored, not removed";
  EXPECT_TRUE(defaults_.objectForKey("MatchWordOpen")->isBool());
  profile_.setMatchWordOpen(true);
  EXPECT_TRUE(profile_.matchWordOpen());

  profile_.setTradeAccount("T1");
  EXPECT_EQ(defaults_.stringForKey("trade_account"), "T1");
  profile_.setTradeAccount(std::nullopt);
  EXPECT_FALSE(defaults_.objectForKey("trade_account"));

  profile_.saveUserPersonalInformationFromDictionary(
      Json{{"profile", "签名"}, {"sex", "1"}, {"mobile_no", "13900000000"}, {"province_name", "浙江"}});
  EXPECT_EQ(profile_.profile(), "签名");
  EXPECT_EQ(profile_.sex(), "1");
  EXPECT_EQ(profile_.mobile_no(), "13900000000");
  EXPECT_EQ(profile_.province_name(), "浙江");
  EXPECT_EQ(profile_.city_name(), std::nullopt);
}

TEST_F(ProfileManagerTest, SecretsLeftInTheDefaultsMoveToTheSecretStoreOnce) {
  EXPECT_TRUE(defaults_.setObject(std::string("old-token"), "AccessToken"));
  EXPECT_TRUE(defaults_.setObject(std::string("5f4dcc3b"), "simulator_password"));
  // These reads are what move the values: the plain copies were written after the manager was
  // made. The checks that the old keys are gone therefore have to follow them.
  EXPECT_EQ(profile_.accessToken(), "old-token");
  EXPECT_EQ(profile_.simulatorPassword(), "5f4dcc3b");
  EXPECT_FALSE(defaults_.objectForKey("AccessToken"));
  EXPECT_FALSE(defaults_.objectForKey("simulator_password"));
  EXPECT_EQ(secrets_.stringForKey("AccessToken"), "old-token");

  // A stale plain copy never outlives a removal.
  EXPECT_TRUE(defaults_.setObject(std::string("stale"), "UserToken"));
  // Removal has to clear both stores. If it cleared just the secret one, the next read would find
  // the plain copy and move "stale" back in as a live token.
  profile_.setUserToken(std::nullopt);
  EXPECT_EQ(profile_.userToken(), std::nullopt);
}

TEST_F(ProfileManagerTest, NecessaryInfoCarriesTheUserIdNameAndAvatar) {
  profile_.saveUserInfoFromDictionary(signInAnswer());
  EXPECT_EQ(profile_.currentUserNecessaryInfo(),
            (Json{{"user_id", "10086"}, {"nick_name", "老王"}, {"user_avatar", "http://a/1.png"}}));
}

}  // namespace
