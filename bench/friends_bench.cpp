// Main-thread time of the friends subsystem's hot paths, drawn with the Cairo backend at 375×667,
// scale 2, against the API peer on loopback:
//  - A-Z sectioning on the pinyin collation of 500 and 5,000 users by remark (the friends list, the
//    pickers; goal under 8 ms for 500);
//  - the friends table rebuilt from 2,000 friends (under 8 ms);
//  - the address-book screen opened over 2,000 people: the book read, the numbers cleaned, the
//    store written and the contacts sectioned (under 50 ms), and its first screen rendered once the
//    states arrived (under 8 ms);
//  - the holdings analysis of 20 and 200 holdings (under 1 ms for 20).
#include <benchmark/benchmark.h>

#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "account/profile/zu_profile_manager.h"
#include "api/zu_request_manager.h"
#include "app/app_test_support.h"
#include "app/zu_core_data_im_manager.h"
#include "app/zu_core_data_manager.h"
#include "app/zu_im_models.h"
#include "app/zu_screen_routes.h"
#include "app/zu_view_controller_factory.h"
#include "friends/dynamics/zu_holdings_analysis.h"
#include "friends/friends_routes.h"
#include "friends/friends_screens.h"
#include "app/zu_collation_manager.h"
#include "friends/zu_contact_view_controller.h"
#include "chat/app/zu_friends_data_source.h"
#include "peers/api/api_peer.h"
#include "platform/foundation/bundle.h"
#include "platform/foundation/files.h"
#include "platform/foundation/run_loop.h"
#include "platform/graphics/bitmap_context.h"
#include "platform/graphics/graphics_backend.h"
#include "platform/graphics/view_renderer.h"
#include "platform/services/address_book.h"
#include "platform/ui/navigation_controller.h"
#include "platform/ui/ui_testing.h"
#include "platform/ui/window.h"

namespace {

using Json = nlohmann::ordered_json;

constexpr int kBookSize = 2000;

tavi::PlistValue environment(const std::string& value) {
  return tavi::PlistValue(tavi::PlistDictionary{{"current", "local"}, {"local", value}});
}

bool waitFor(const std::function<bool()>& pred) { return tavi::RunLoop::main().runUntil(pred, 20.0); }

// Names as an address book or a friends list holds them: Chinese, Latin and digits mixed.
std::string nameOf(int i) {
  static const char* const kFamily[] = {"王", "李", "张", "刘", "陈", "杨", "赵", "黄", "周", "吴", "Amy", "Zoe", "老", "小"};
  static const char* const kGiven[] = {"伟", "芳", "娜", "敏", "静", "强", "磊", "洋", "艳", "勇", "军", "杰"};
  return std::string(kFamily[i % 14]) + kGiven[(i / 14) % 12] + std::to_string(i % 97);
}

std::string mobileOf(int i) { return "139" + std::to_string(10000000 + i); }

std::vector<std::shared_ptr<ZUUserModel>> users(int count) {
  std::vector<std::shared_ptr<ZUUserModel>> made;
  for (int i = 0; i < count; ++i) {
    made.push_back(ZUUserModel::initWithUserInfo(
        Json{{"user_id", 20000 + i}, {"nick_name", nameOf(i)}, {"friend_remark", i % 3 ? "" : nameOf(i + 7)},
             {"mobile_no", mobileOf(i)}}));
  }
  return made;
}

// The API peer, a signed-in user with an open store, the friends screens, a window of 375 × 667.
class World {
 public:
  World() {
    CGGraphicsInstallBackend();
    UIScreen::mainScreen().setBounds(CGRectMake(0, 0, 375, 667));
    UIScreen::mainScreen().setScale(2);
    tavi::PlistDictionary info = tavi::Bundle(tavi::Bundle::defaultResourcePath()).infoDictionary();
    info.set("HostBaseUrl", environment(api_.baseUrl()));
    bundle_ = std::make_unique<tavi::ScopedMainBundle>(info);
    ZURequestManager::manager().resetSessionForTesting();
    // Signed in as the demo user with a token the server knows: it answers 1006 to any other.
    api_.acceptAccessToken(tavi::ApiPeer::kDemoUserId, "at-bench");
    auto& profile = ZUProfileManager::manager();
    profile.resetSessionForTesting();
    profile.setAccessToken("at-bench");
    profile.setUserId("10086");
    profile.setNickName(std::string("塔维演示"));
    registerFriendsScreens();
    registerPlaceholderScreens();
    ZUCoreDataIMManager::manager().initializeWithStoreFileName("10086");
    // Every other number of the book belongs to a user; a third of those are friends already.
    Json states = Json::array();
    for (int i = 0; i < kBookSize; i += 2) {
      Json entry{{"mobile_no", mobileOf(i)}, {"user_id", 30000 + i}, {"nick_name", nameOf(i)}};
      if (i % 3 == 0) entry["friend_status"] = 1;
      states.push_back(entry);
    }
    api_.setFixture("user", "func_contacts_query", Json{{"error_no", 0}, {"error_info", ""}, {"data_list", states}});
    std::vector<tavi::ABPerson> book;
    for (int i = 0; i < kBookSize; ++i) {
      tavi::ABPerson person;
      person.recordId = i + 1;
      person.lastName = nameOf(i);
      person.phones.push_back({"手机", "(139) " + std::to_string(1000 + i / 10000) + "-" + std::to_string(10000000 + i).substr(4)});
      person.phones.push_back({"手机", mobileOf(i)});
      book.push_back(std::move(person));
    }
    tavi::AddressBookSettings::set(tavi::ABAuthorizationStatus::Authorized, std::move(book));
  }
  ~World() {
    tavi::AddressBookSettings::resetForTesting();
    ZUCoreDataManager::manager().initializeWithStoreFileName("");
  }
  std::shared_ptr<UIWindow> window() const { return app_.window(); }

 private:
  tavi::ScopedTemporaryHome home_;
  tavi::testing_support::AppFixture app_;
  tavi::ApiPeer api_;
  std::unique_ptr<tavi::ScopedMainBundle> bundle_;
};

World& world() {
  static auto* made = new World();
  return *made;
}

void BM_SectionUsersByRemark(benchmark::State& state) {
  const auto all = users(static_cast<int>(state.range(0)));
  const std::vector<ZUCollationManager::Item> items(all.begin(), all.end());
  auto& collation = ZUCollationManager::sharedCollationManager();
  for (auto _ : state) {
    collation.setUnCollatedDatas(items);
    collation.setCollationStringSelector("note");
    benchmark::DoNotOptimize(collation.finalSections().size());
  }
}
BENCHMARK(BM_SectionUsersByRemark)->Arg(500)->Arg(5000)->Unit(benchmark::kMillisecond);

void BM_FriendsTableFrom2000Friends(benchmark::State& state) {
  world();
  const auto all = users(2000);
  auto& source = *ZUFriendsDataSource::sharedInstance();
  for (auto _ : state) {
    source.setFriends(all);
    benchmark::DoNotOptimize(source.sectionArray().size());
  }
}
BENCHMARK(BM_FriendsTableFrom2000Friends)->Unit(benchmark::kMillisecond);

std::shared_ptr<ZUContactViewController> openContacts(const std::shared_ptr<UINavigationController>& navigation) {
  auto screen = std::dynamic_pointer_cast<ZUContactViewController>(
      ZUScreenWithClass<ZUContactScreen>(kZUContactClass, [](ZUContactScreen& s) { s.setType(0); }));
  navigation->pushViewController(screen, false);
  screen->view()->layoutIfNeeded();
  return screen;
}

void BM_OpenAddressBookOf2000(benchmark::State& state) {
  world();
  auto navigation = tavi::makeUI<UINavigationController>(tavi::makeUI<UIViewController>());
  world().window()->setRootViewController(navigation);
  for (auto _ : state) {
    auto screen = openContacts(navigation);
    benchmark::DoNotOptimize(screen->dividedContacts.size());
    state.PauseTiming();
    // Untimed: only lets the screen settle before it is popped; a slow answer still ends the pass.
    (void)waitFor([&] { return !screen->statusInfo.empty(); });
    navigation->popToRootViewControllerAnimated(false);
    tavi::runPendingTasks();
    state.ResumeTiming();
  }
}
BENCHMARK(BM_OpenAddressBookOf2000)->Unit(benchmark::kMillisecond);

void BM_RenderAddressBookFirstScreen(benchmark::State& state) {
  world();
  auto navigation = tavi::makeUI<UINavigationController>(tavi::makeUI<UIViewController>());
  world().window()->setRootViewController(navigation);
  auto screen = openContacts(navigation);
  if (!waitFor([&] { return !screen->statusInfo.empty(); })) state.SkipWithError("no contact states");
  tavi::runPendingTasks();
  CGBitmapContext context(CGSizeMake(375, 667), 2);
  for (auto _ : state) {
    screen->tableView->reloadData();
    UIViewRenderer::renderInContext(*world().window(), context);
  }
}
BENCHMARK(BM_RenderAddressBookFirstScreen)->Unit(benchmark::kMillisecond);

void BM_HoldingsAnalysis(benchmark::State& state) {
  const int count = static_cast<int>(state.range(0));
  Json holdings = Json::array();
  Json industries = Json::array();
  static const char* const kIndustries[] = {"银行", "证券", "白酒", "医药", "半导体", "汽车", "电力"};
  for (int i = 0; i < count; ++i) {
    const std::string code = std::to_string(600000 + i);
    holdings.push_back(Json{{"stock_code", code}, {"stock_type", "XSHG.ESA"}, {"stock_count", 1 + i % 9},
                            {"lastPrice", 5.0 + i % 40}});
    industries.push_back(Json{{code, kIndustries[i % 7]}});
  }
  for (auto _ : state) {
    auto entries = ZUHoldingsAnalysis::analysisEntries(holdings, industries, 1, 0.8);
    benchmark::DoNotOptimize(entries.size());
  }
}
BENCHMARK(BM_HoldingsAnalysis)->Arg(20)->Arg(200)->Unit(benchmark::kMicrosecond);

}  // namespace
