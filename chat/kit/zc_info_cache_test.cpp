// The views' profile cache: one provider request per id in flight, an unanswered id asked again,
// answers of nothing kept from nobody, the file of the signed-in user, and providers answering on
// their own threads.
#include "chat/kit/zc_info_cache.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "platform/foundation/clock.h"
#include "platform/foundation/files.h"
#include "platform/foundation/run_loop.h"

namespace {

// Keeps every request until the test answers it.
struct HeldProvider : ZCIMUserInfoDataSource, ZCIMGroupInfoDataSource, ZCIMGroupUserInfoDataSource {
  std::vector<std::pair<std::string, std::function<void(std::shared_ptr<ZCUserInfo>)>>> users;
  std::vector<std::pair<std::string, std::function<void(std::shared_ptr<ZCGroup>)>>> groups;
  std::vector<std::pair<std::string, std::function<void(std::shared_ptr<ZCUserInfo>)>>> members;
  void getUserInfoWithUserId(const std::string& userId, std::function<void(std::shared_ptr<ZCUserInfo>)> done) override {
    users.emplace_back(userId, std::move(done));
  }
  void getGroupInfoWithGroupId(const std::string& groupId, std::function<void(std::shared_ptr<ZCGroup>)> done) override {
    groups.emplace_back(groupId, std::move(done));
  }
  // Differs from the user lookup above only by the group id, so one object can implement both
  // interfaces.
  void getUserInfoWithUserId(const std::string& userId, const std::string& groupId,
                             std::function<void(std::shared_ptr<ZCUserInfo>)> done) override {
    members.emplace_back(groupId + "/" + userId, std::move(done));
  }
};

// Puts one held provider behind all three data sources, with a clock that moves only when a test
// advances it and a temporary home for the files. The cache is declared last, so it is destroyed
// first, while the clock and home are still in place.
class InfoCacheTest : public ::testing::Test {
 protected:
  InfoCacheTest() {
    cache_.setUserInfoDataSource(provider_);
    cache_.setGroupInfoDataSource(provider_);
    cache_.setGroupUserInfoDataSource(provider_);
  }
  // Every kept change queues a notification on the main queue, which these tests do not run; it is
  // emptied so that nothing carries over into the next test.
  ~InfoCacheTest() override { tavi::RunLoop::main().discardPending(); }

  tavi::ScopedManualClock clock_;
  tavi::ScopedTemporaryHome home_;
  std::shared_ptr<HeldProvider> provider_ = std::make_shared<HeldProvider>();
  ZCIMInfoCache cache_;
};

// The provider holds its answer, so the second and third lookups find the first one's entry and
// only join its waiting list. One answer then calls all three.
TEST_F(InfoCacheTest, OneRequestPerIdInFlightAndItsAnswerReachesEveryoneWaiting) {
  std::vector<std::string> heard;
  for (int i = 0; i < 3; ++i) {
    cache_.userInfo("7", [&](std::shared_ptr<ZCUserInfo> user) { heard.push_back(user->name()); });
  }
  ASSERT_EQ(provider_->users.size(), 1u);
  EXPECT_TRUE(heard.empty());
  provider_->users[0].second(std::make_shared<ZCUserInfo>("7", "甲", "http://p/7.png"));
  EXPECT_EQ(heard, (std::vector<std::string>{"甲", "甲", "甲"}));

  bool answeredAtOnce = false;
  cache_.userInfo("7", [&](std::shared_ptr<ZCUserInfo> user) { answeredAtOnce = user->name() == "甲"; });
  EXPECT_TRUE(answeredAtOnce) << "kept: answered before the call returns";
  EXPECT_EQ(provider_->users.size(), 1u);
  EXPECT_EQ(cache_.providerRequests(), 1u);
}

// Steps up to the timeout and then onto it: 29 seconds after the first request the second caller
// only waits, at 30 the third causes a new request. All three sit in one entry, so one answer
// reaches them together.
TEST_F(InfoCacheTest, AnUnansweredIdIsAskedAgainOnlyAfterTheTimeout) {
  int answers = 0;
  cache_.groupInfo("g1", [&](std::shared_ptr<ZCGroup>) { ++answers; });
  clock_.clock().advance(ZCIMInfoCache::kRequestTimeout - 1);
  cache_.groupInfo("g1", [&](std::shared_ptr<ZCGroup>) { ++answers; });
  EXPECT_EQ(provider_->groups.size(), 1u) << "still under way";
  clock_.clock().advance(1);
  cache_.groupInfo("g1", [&](std::shared_ptr<ZCGroup>) { ++answers; });
  ASSERT_EQ(provider_->groups.size(), 2u) << "the first request was lost: asked again";
  provider_->groups[1].second(std::make_shared<ZCGroup>("g1", "长线群", ""));
  EXPECT_EQ(answers, 3) << "everyone who waited hears the new answer";
  provider_->groups[0].second(std::make_shared<ZCGroup>("g1", "旧名", ""));  // late: nobody waits any more
  EXPECT_EQ(answers, 3);
}

// An empty answer removes the entry without calling anyone, so the second lookup counts as new and
// needs no timeout to pass.
TEST_F(InfoCacheTest, AnAnswerOfNothingReachesNobodyAndIsNotKept) {
  int answers = 0;
  cache_.groupUserInfo("7", "g1", [&](std::shared_ptr<ZCUserInfo>) { ++answers; });
  provider_->members[0].second(nullptr);
  EXPECT_EQ(answers, 0);
  EXPECT_FALSE(cache_.cachedGroupUserInfo("7", "g1"));
  cache_.groupUserInfo("7", "g1", [&](std::shared_ptr<ZCUserInfo>) { ++answers; });
  EXPECT_EQ(provider_->members.size(), 2u) << "asked again at once";
}

// Members are keyed by group id, newline, user id. The prefix "g1\n" matches users 7 and 8 of g1
// but not "g10\n7", where a 0 stands in place of the newline.
TEST_F(InfoCacheTest, ForgettingOneGroupsMembersKeepsTheOthers) {
  cache_.refreshGroupUserInfo(std::make_shared<ZCUserInfo>("7", "甲", ""), "7", "g1");
  cache_.refreshGroupUserInfo(std::make_shared<ZCUserInfo>("7", "甲二", ""), "7", "g10");
  cache_.refreshGroupUserInfo(std::make_shared<ZCUserInfo>("8", "乙", ""), "8", "g1");
  cache_.clearGroupUserInfo("g1");
  EXPECT_FALSE(cache_.cachedGroupUserInfo("7", "g1"));
  EXPECT_FALSE(cache_.cachedGroupUserInfo("8", "g1"));
  ASSERT_TRUE(cache_.cachedGroupUserInfo("7", "g10")) << "a group whose id starts alike is another group";
  EXPECT_EQ(cache_.cachedGroupUserInfo("7", "g10")->name(), "甲二");
}

// Each change writes the file at once, so the second cache can read it while the first is still
// open.
TEST_F(InfoCacheTest, ProfilesSurviveARestartOnlyWhilePersistenceIsOn) {
  const std::string path = tavi::joinPath(tavi::libraryDirectory(), "ZCKit/k/7/profiles.json");
  cache_.setPersistent(true);
  cache_.open(path);
  cache_.refreshUserInfo(std::make_shared<ZCUserInfo>("8", "乙", "http://p/8.png"), "8");
  cache_.refreshGroupInfo(std::make_shared<ZCGroup>("g1", "长线群", std::nullopt), "g1");
  cache_.refreshGroupUserInfo(std::make_shared<ZCUserInfo>("9", "丙", std::nullopt), "9", "g1");

  ZCIMInfoCache next;  // the next start of the application
  next.setPersistent(true);
  next.open(path);
  ASSERT_TRUE(next.cachedUserInfo("8"));
  EXPECT_EQ(next.cachedUserInfo("8")->name(), "乙");
  EXPECT_EQ(next.cachedUserInfo("8")->portraitUri, "http://p/8.png");
  ASSERT_TRUE(next.cachedGroupInfo("g1"));
  EXPECT_EQ(next.cachedGroupInfo("g1")->groupName, "长线群");
  // Saved without a portrait, so the field is missing from the file and must read back as unset,
  // not empty.
  EXPECT_FALSE(next.cachedGroupInfo("g1")->portraitUri);
  ASSERT_TRUE(next.cachedGroupUserInfo("9", "g1"));
  EXPECT_EQ(next.cachedGroupUserInfo("9", "g1")->name(), "丙");

  cache_.close();  // sign-out forgets memory; the file stays for the user
  EXPECT_FALSE(cache_.cachedUserInfo("8"));
  EXPECT_TRUE(tavi::fileExists(path));

  // Persistence is off unless switched on, so open() only remembers the path.
  ZCIMInfoCache memoryOnly;
  memoryOnly.open(path);
  EXPECT_FALSE(memoryOnly.cachedUserInfo("8")) << "off: the file is not read";
  const std::string other = tavi::joinPath(tavi::libraryDirectory(), "ZCKit/k/9/profiles.json");
  memoryOnly.open(other);
  memoryOnly.refreshUserInfo(std::make_shared<ZCUserInfo>("8", "乙", ""), "8");
  EXPECT_FALSE(tavi::fileExists(other)) << "off: nothing is written";
}

// The request carries generation 0 and close() raises the cache's to 1, so the answer is dropped
// before it is kept or anyone is called.
TEST_F(InfoCacheTest, AnAnswerToARequestOfAnEarlierSignInIsDropped) {
  int answers = 0;
  cache_.userInfo("7", [&](std::shared_ptr<ZCUserInfo>) { ++answers; });
  cache_.close();
  provider_->users[0].second(std::make_shared<ZCUserInfo>("7", "甲", ""));
  EXPECT_EQ(answers, 0);
  EXPECT_FALSE(cache_.cachedUserInfo("7"));
}

// Providers that answer on threads of their own, as the application's do, while the views read.
struct ThreadedProvider : ZCIMUserInfoDataSource {
  std::vector<std::thread> threads;
  // Guards the list of threads, which several readers may extend at once.
  std::mutex mutex;
  ~ThreadedProvider() override {
    // Joins without taking the mutex, so no lookup may still be using the provider when it is
    // destroyed.
    for (auto& thread : threads) thread.join();
  }
  void getUserInfoWithUserId(const std::string& userId, std::function<void(std::shared_ptr<ZCUserInfo>)> done) override {
    std::lock_guard lock(mutex);
    threads.emplace_back([userId, done = std::move(done)] { done(std::make_shared<ZCUserInfo>(userId, "u" + userId, "")); });
  }
};

// Four readers look up the same 50 ids. Each lookup is heard once, through a kept profile or the
// waiting list, which makes 4 × 50 = 200 answers whichever thread gets there first.
TEST(InfoCacheThreadsTest, ProvidersAnsweringOnTheirOwnThreadsWhileOthersLookUp) {
  ZCIMInfoCache cache;
  {
    auto provider = std::make_shared<ThreadedProvider>();
    cache.setUserInfoDataSource(provider);
    std::atomic<int> answers{0};
    std::vector<std::thread> readers;
    for (int t = 0; t < 4; ++t) {
      readers.emplace_back([&] {
        for (int i = 0; i < 50; ++i) {
          cache.userInfo(std::to_string(i), [&](std::shared_ptr<ZCUserInfo>) { ++answers; });
          (void)cache.cachedUserInfo(std::to_string(i));  // racing the loads is the point, not the answer
        }
      });
    }
    for (auto& reader : readers) reader.join();
    // The order matters: the cache lets go of the provider while the local pointer still holds it.
    // The destructor then runs in reset(), outside the cache's lock, which the threads it joins
    // need to deliver their answers.
    cache.setUserInfoDataSource(nullptr);
    provider.reset();  // joins the answering threads
    // The count is final only now that the answering threads are joined; they also use answers by
    // reference, so they must end before this block does.
    EXPECT_EQ(answers.load(), 200);
  }
  for (int i = 0; i < 50; ++i) EXPECT_EQ(cache.cachedUserInfo(std::to_string(i))->name(), "u" + std::to_string(i));
  tavi::RunLoop::main().discardPending();
}

}  // namespace
