// The region screen opened from the personal-information row, against the API peer, with the
// location stand-in scripted by hand: each way of choosing a region ends on the personal-information
// screen showing what the server accepted (or the refusal).
#include "account/account_test_support.h"
#include "account/profile/zu_profile_manager.h"
#include "account/zu_person_info_setting_view_controller.h"
#include "account/zu_region_view_controller.h"
#include "platform/services/location.h"
#include "platform/ui/label.h"
#include "platform/ui/list_test_helpers.h"

#include <cmath>

namespace {

using account_testing::AccountFixture;
using account_testing::Json;
using tavi::CLAuthorizationStatus;

// Latitude first, then longitude, the order in which withCoordinate takes them below. The cases
// that deliver this fix expect the first section to offer 浙江 杭州.
constexpr double kNearHangzhou[] = {30.28, 120.15};

// The location source and the profile are shared singletons, so the fixture sets both to a known
// state and resets the source again at the end. The screens in info_ and nav_ are built anew by
// each openRegionFromInfo call, which must therefore come before choose, regionRow or
// regionScreenOnStack.
class RegionTest : public ::testing::Test, public AccountFixture {
 protected:
  RegionTest() {
    tavi::LocationSource::shared().reset();
    signInDemoUser();
    auto& profile = ZUProfileManager::manager();
    // No case chooses 四川 成都, so finding it afterwards means that the profile was left alone, and
    // finding anything else means that an update was taken over.
    profile.setProvince_name("四川");
    profile.setCity_name("成都");
  }
  ~RegionTest() override { tavi::LocationSource::shared().reset(); }

  // The personal-information screen on a navigation stack, and its region row chosen.
  std::shared_ptr<ZURegionViewController> openRegionFromInfo() {
    info_ = tavi::makeUI<ZUPersonInfoSettingViewController>();
    nav_ = tavi::makeUI<UINavigationController>();
    // A plain screen lies below the personal-information screen, so returning to the opener
    // differs from popping to the root, and a pop that goes too far shows up as a wrong top
    // screen.
    nav_->setViewControllers({tavi::makeUI<ZUBaseViewController>(), info_}, false);
    window()->setRootViewController(nav_);
    tavi::runPendingTasks();
    EXPECT_TRUE(tavi::selectRow(*info_->tableView.lock(), {1, 1}));
    settle();
    // The cast gives null when the tap did not bring the region screen to the top, which is why
    // callers assert the result before they use it.
    return std::dynamic_pointer_cast<ZURegionViewController>(nav_->topViewController());
  }
  // Moves the test clock on by one transition and then runs the queued work, so that a push or pop
  // begun by a tap is over before the next step looks at the top screen.
  static void settle() {
    tavi::advanceClock(UIViewController::kTransitionDuration);
    tavi::runPendingTasks();
  }
  // The text of a row on screen ("?" when it is not).
  static std::string rowText(UITableView& table, const NSIndexPath& at) {
    // Layout comes first because a table hands out cells only for rows it has laid out on screen.
    // The "?" stands in for a missing cell and matches no region name.
    table.layoutIfNeeded();
    auto cell = table.cellForRowAtIndexPath(at);
    return cell ? cell->textLabel()->text() : "?";
  }
  // Taps the row showing `name` in `section` of the table of the screen on top.
  bool choose(long section, const std::string& name) {
    std::shared_ptr<UITableView> table;
    // The region screen and its deeper pages are separate classes, each with its own tableView, so
    // the top screen is tried as one and then as the other. With neither on top, the result is
    // false.
    if (auto region = std::dynamic_pointer_cast<ZURegionViewController>(nav_->topViewController())) {
      table = region->tableView.lock();
    } else if (auto page = std::dynamic_pointer_cast<ZURegionAreaViewController>(nav_->topViewController())) {
      table = page->tableView.lock();
    }
    if (!table) return false;
    // Rows are found by the text they show, so the cases can name regions without knowing their
    // order in the table. A row outside the visible part reads "?" and is not found.
    for (long row = 0; row < table->numberOfRowsInSection(section); ++row) {
      if (rowText(*table, {section, row}) != name) continue;
      const bool chosen = tavi::selectRow(*table, {section, row});
      settle();
      return chosen;
    }
    ADD_FAILURE() << "no row " << name << " in section " << section << " of " << nav_->topViewController()->className();
    return false;
  }
  std::string regionRow() {
    // Reads the same row, section 1 row 1, that openRegionFromInfo taps. It must be on screen,
    // since the cell is used without a null check.
    return std::dynamic_pointer_cast<ZUPersonInfoSettingTableViewCell>(info_->tableView.lock()->cellForRowAtIndexPath({1, 1}))
        ->informationLable.lock()
        ->text();
  }
  // Searches the whole stack, because a region page left underneath the personal-information
  // screen would not be noticed by looking at the top screen alone.
  bool regionScreenOnStack() const {
    for (const auto& screen : nav_->viewControllers()) {
      if (screen->isKindOfClass("ZURegionViewController") || screen->isKindOfClass("ZURegionAreaViewController")) {
        return true;
      }
    }
    return false;
  }

  std::shared_ptr<ZUPersonInfoSettingViewController> info_;
  std::shared_ptr<UINavigationController> nav_;
};

// Each case starts from 四川 成都, taps its way through the pages and waits for the update to reach
// the peer. It then checks the request, the profile, the stack and the region row. For a refusal
// or a dropped connection the expected region is the old one.
TEST_F(RegionTest, EachWayOfChoosingEndsOnThePersonalInformationScreen) {
  struct Step {
    long section;
    const char* name;
  };
  struct Case {
    const char* what;
    bool located;
    // Scripted for the update call only; nullopt leaves the peer to its ordinary answer, which
    // these cases expect to be an acceptance.
    std::optional<tavi::ApiScript> answer;
    std::vector<Step> steps;
    const char* province;  // the profile afterwards, and what the server was sent
    const char* city;
    // Province and city are joined by one space, so an empty province with the city 日本 reads "
    // 日本", with the space in front.
    const char* row;
    // An empty text marks a case in which the update is accepted; the checks below branch on its
    // first character.
    const char* toast;
  } cases[] = {
      {"a country without provinces", false, std::nullopt, {{1, "日本"}}, "", "日本", " 日本", ""},
      {"the located region", true, std::nullopt, {{0, "浙江 杭州"}}, "浙江", "杭州", "浙江 杭州", ""},
      {"a province, then a city", false, std::nullopt, {{1, "中国"}, {0, "广东"}, {0, "深圳"}}, "广东", "深圳",
       "广东 深圳", ""},
      {"a city the server refuses", false, tavi::ApiScript::failure(1012, "修改太频繁"),
       {{1, "中国"}, {0, "北京"}, {0, "海淀区"}}, "四川", "成都", "四川 成都", "修改太频繁"},
      {"a city while the server is unreachable", false, tavi::ApiScript::of(tavi::ApiScript::Kind::Drop),
       {{1, "中国"}, {0, "江苏"}, {0, "苏州"}}, "四川", "成都", "四川 成都", "无法连接服务器，请稍后再试。"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto& profile = ZUProfileManager::manager();
    // The case before may have changed the profile. Without this, the refused 北京 case would find
    // 广东 深圳 from the previous case where it expects 四川 成都.
    profile.setProvince_name("四川");
    profile.setCity_name("成都");
    peer_.clearScripts();
    if (c.answer) peer_.script("user", "func_account_update", *c.answer);
    auto& source = tavi::LocationSource::shared();
    source.reset();
    if (c.located) {
      source.setAuthorizationStatus(CLAuthorizationStatus::AuthorizedWhenInUse);
      source.deliver(tavi::CLLocation::withCoordinate(kNearHangzhou[0], kNearHangzhou[1]));
    }
    // The peer's record of requests carries over from case to case, so a new request is recognised
    // by the count rising above this value.
    const size_t sentBefore = peer_.requestsFor("user", "func_account_update").size();

    auto region = openRegionFromInfo();
    ASSERT_TRUE(region);
    EXPECT_EQ(region->title(), "地区");
    for (const auto& step : c.steps) ASSERT_TRUE(choose(step.section, step.name)) << step.name;

    // Waiting for the new request first makes sure that lastBody below belongs to this case and
    // not to the one before.
    ASSERT_TRUE(waitFor([&] { return peer_.requestsFor("user", "func_account_update").size() > sentBefore; }));
    if (*c.toast) {
      // The toast is looked for in the opener's view, since the city page that sent the update is
      // on its way off the stack when the refusal is shown.
      ASSERT_TRUE(waitFor([&] { return hudTextIn(info_->view()) == c.toast; })) << hudTextIn(info_->view());
    } else {
      ASSERT_TRUE(waitFor([&] { return profile.city_name() == c.city; }));
    }
    settle();
    const Json sent = peer_.lastBody("user", "func_account_update");
    EXPECT_EQ(sent["access_token"], profile.accessToken().value_or("?"));
    // In the refused cases province and city hold the unchanged profile, not what was sent: the 北京
    // case sends 海淀区 but lists 成都. The body is therefore compared only for accepted updates.
    if (!*c.toast) {
      EXPECT_EQ(sent["province_name"], c.province);
      EXPECT_EQ(sent["city_name"], c.city);
    }
    EXPECT_EQ(peer_.requestsFor("user", "func_account_update").size(), sentBefore + 1) << "one update per choice";
    EXPECT_EQ(profile.province_name(), c.province);
    EXPECT_EQ(profile.city_name(), c.city);
    EXPECT_EQ(nav_->topViewController(), info_) << "back on the screen that opened the region screen";
    EXPECT_FALSE(regionScreenOnStack());
    EXPECT_EQ(regionRow(), c.row);
  }
}

// Taps one row twice with no settling in between, while the screen is still leaving. The first tap
// must count and the second must be dropped, for both ways off the region screen and for the city
// page.
TEST_F(RegionTest, ASecondTapOnTheWayBackSendsNothingMore) {
  struct Case {
    const char* what;
    std::vector<std::pair<long, const char*>> before;  // rows chosen first, each allowed to settle
    std::pair<long, const char*> twice;                // the row tapped twice before anything settles
    const char* city;                                  // the profile's city once the answer came
  } cases[] = {
      {"a country without provinces", {}, {1, "日本"}, "日本"},
      {"the located region", {}, {0, "浙江 杭州"}, "杭州"},
      {"a city", {{1, "中国"}, {0, "浙江"}}, {0, "宁波"}, "宁波"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ZUProfileManager::manager().setCity_name("成都");
    auto& source = tavi::LocationSource::shared();
    source.reset();
    source.setAuthorizationStatus(CLAuthorizationStatus::AuthorizedWhenInUse);
    source.deliver(tavi::CLLocation::withCoordinate(kNearHangzhou[0], kNearHangzhou[1]));
    const size_t sentBefore = peer_.requestsFor("user", "func_account_update").size();
    ASSERT_TRUE(openRegionFromInfo());
    // A further pass after the one in settle, so that both the permission report and the position
    // that follows it have arrived before the located row is looked up.
    tavi::runPendingTasks();
    for (const auto& [section, name] : c.before) ASSERT_TRUE(choose(section, name));
    auto top = nav_->topViewController();
    // The table and the row are fixed before the first tap and held by a strong pointer. Looking
    // up the top screen again between the taps could give a different screen, and the second tap
    // would then test nothing.
    std::shared_ptr<UITableView> table;
    if (auto region = std::dynamic_pointer_cast<ZURegionViewController>(top)) table = region->tableView.lock();
    if (auto page = std::dynamic_pointer_cast<ZURegionAreaViewController>(top)) table = page->tableView.lock();
    ASSERT_TRUE(table);
    std::optional<NSIndexPath> at;
    for (long row = 0; row < table->numberOfRowsInSection(c.twice.first); ++row) {
      if (rowText(*table, {c.twice.first, row}) == c.twice.second) at = NSIndexPath{c.twice.first, row};
    }
    ASSERT_TRUE(at);
    EXPECT_TRUE(tavi::selectRow(*table, *at));
    EXPECT_TRUE(tavi::selectRow(*table, *at));
    ASSERT_TRUE(waitFor([&] { return peer_.requestsFor("user", "func_account_update").size() > sentBefore; }));
    ASSERT_TRUE(waitFor([&] { return ZUProfileManager::manager().city_name() == c.city; }));
    settle();
    // A second update might be sent late, so the clock runs on for another second before the
    // requests are counted.
    tavi::advanceClock(1);
    EXPECT_EQ(peer_.requestsFor("user", "func_account_update").size(), sentBefore + 1);
    EXPECT_EQ(nav_->topViewController(), info_);
  }
}

// The first section has exactly one row in every case. Either it names the located region, or it
// shows some other text and choosing it does nothing.
TEST_F(RegionTest, TheFirstSectionOffersOnlyARegionThatWasLocated) {
  using S = CLAuthorizationStatus;
  struct Case {
    const char* what;
    S status;  // before the screen opens
    S answer;  // to the screen's request while not determined
    // Latitude, then longitude. It is also set in the denied cases, which shows that a position
    // that exists is not offered without permission.
    std::optional<std::pair<double, double>> fix;
    bool fixAfterOpening;
    std::optional<S> laterStatus;  // the person changes the permission while the screen is open
    const char* shown;  // "" when nothing is offered
  } cases[] = {
      {"no position yet", S::AuthorizedWhenInUse, S::AuthorizedWhenInUse, std::nullopt, false, std::nullopt, ""},
      {"a position far from every city", S::AuthorizedWhenInUse, S::AuthorizedWhenInUse, std::pair{48.86, 2.35}, false, std::nullopt, ""},
      {"permission denied", S::Denied, S::Denied, std::pair{30.28, 120.15}, false, std::nullopt, ""},
      {"permission asked and refused", S::NotDetermined, S::Denied, std::pair{30.28, 120.15}, false, std::nullopt, ""},
      {"permission asked and granted", S::NotDetermined, S::AuthorizedWhenInUse, std::pair{30.28, 120.15}, false,
       std::nullopt, "浙江 杭州"},
      {"permission granted later", S::Denied, S::Denied, std::pair{30.28, 120.15}, false, S::AuthorizedWhenInUse,
       "浙江 杭州"},
      {"a position already known", S::AuthorizedWhenInUse, S::AuthorizedWhenInUse, std::pair{22.55, 114.05}, false,
       std::nullopt, "广东 深圳"},
      {"a position arriving while open", S::AuthorizedWhenInUse, S::AuthorizedWhenInUse, std::pair{31.22, 121.55}, true,
       std::nullopt, "上海 浦东新区"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto& source = tavi::LocationSource::shared();
    source.reset();
    source.setAuthorizationStatus(c.status);
    source.setAnswerToRequest(c.answer);
    // Delivered before the screen opens, the position must be picked up as already known;
    // delivered after opening, below, it must arrive as an update. The table has a case for each.
    if (c.fix && !c.fixAfterOpening) source.deliver(tavi::CLLocation::withCoordinate(c.fix->first, c.fix->second));
    tavi::runPendingTasks();
    auto region = openRegionFromInfo();
    ASSERT_TRUE(region);
    if (c.fix && c.fixAfterOpening) source.deliver(tavi::CLLocation::withCoordinate(c.fix->first, c.fix->second));
    if (c.laterStatus) source.setAuthorizationStatus(*c.laterStatus);
    // The status report, then the position it lets through.
    tavi::runPendingTasks();
    tavi::runPendingTasks();
    auto table = region->tableView.lock();
    ASSERT_EQ(table->numberOfRowsInSection(0), 1);
    if (*c.shown) {
      EXPECT_EQ(rowText(*table, {0, 0}), c.shown);
      // An offered region is not tapped here; the first test covers choosing it.
      continue;
    }
    EXPECT_FALSE(region->located);
    // The row must still say something when there is nothing to offer.
    EXPECT_NE(rowText(*table, {0, 0}), "");
    const size_t sentBefore = peer_.requestsFor("user", "func_account_update").size();
    EXPECT_TRUE(tavi::selectRow(*table, {0, 0}));
    settle();
    tavi::advanceClock(1);
    EXPECT_EQ(nav_->topViewController(), region) << "nothing to choose: the screen stays";
    EXPECT_EQ(peer_.requestsFor("user", "func_account_update").size(), sentBefore);
  }
}

// Calls the lookup directly, with no screen or permission involved. A result needs a city centre
// within 50 km, so 0, 0 gives nothing, and NAN must give nothing too, although every ordered
// comparison with it is false.
TEST_F(RegionTest, PositionsNameTheNearestCityWithinReach) {
  struct Case {
    double latitude, longitude;
    std::optional<std::pair<std::string, std::string>> region;
  } cases[] = {
      {39.96, 116.30, std::pair{"北京", "海淀区"}},
      {30.66, 104.07, std::pair{"四川", "成都"}},
      {30.10, 120.50, std::pair{"浙江", "绍兴"}},  // between Hangzhou and Shaoxing, nearer Shaoxing
      {35.68, 139.69, std::nullopt},             // a city of a country without provinces in the table
      {0, 0, std::nullopt},
      {NAN, 120.15, std::nullopt},
  };
  for (const auto& c : cases) {
    const auto found = ZURegionLocate({c.latitude, c.longitude});
    SCOPED_TRACE(std::to_string(c.latitude) + "," + std::to_string(c.longitude));
    // Asserted rather than expected, because the comparison below reads both optionals once one of
    // them is known to be set.
    ASSERT_EQ(found.has_value(), c.region.has_value());
    if (found) {
      EXPECT_EQ(std::pair(found->province, found->city), *c.region);
    }
  }
}

// Goes down to the cities of 浙江 and back again, checking titles and row marks. The pictures are
// written out but not compared with anything here.
TEST_F(RegionTest, PagesAsAPersonSeesThem) {
  auto& source = tavi::LocationSource::shared();
  source.setAuthorizationStatus(CLAuthorizationStatus::AuthorizedWhenInUse);
  source.deliver(tavi::CLLocation::withCoordinate(kNearHangzhou[0], kNearHangzhou[1]));
  auto region = openRegionFromInfo();
  ASSERT_TRUE(region);
  tavi::runPendingTasks();
  auto table = region->tableView.lock();
  std::vector<std::string> countries;
  for (long row = 0; row < table->numberOfRowsInSection(1); ++row) countries.push_back(rowText(*table, {1, row}));
  EXPECT_EQ(countries.front(), "中国");
  EXPECT_GE(countries.size(), 5u);
  // 中国 has provinces, so its row shows that a page follows. The next country has none, so tapping
  // it would be a choice at once, and it carries no mark.
  EXPECT_EQ(table->cellForRowAtIndexPath({1, 0})->accessoryType(), UITableViewCellAccessoryType::DisclosureIndicator);
  EXPECT_EQ(table->cellForRowAtIndexPath({1, 1})->accessoryType(), UITableViewCellAccessoryType::None);
  renderToPng(*window(), "account_region");

  ASSERT_TRUE(choose(1, "中国"));
  auto provinces = std::dynamic_pointer_cast<ZURegionAreaViewController>(nav_->topViewController());
  ASSERT_TRUE(provinces);
  EXPECT_EQ(provinces->title(), "中国");
  renderToPng(*window(), "account_region_provinces");
  ASSERT_TRUE(choose(0, "浙江"));
  auto cities = std::dynamic_pointer_cast<ZURegionAreaViewController>(nav_->topViewController());
  // Both pages are of the same class, so the cast alone would also succeed on the province page;
  // the comparison proves that a second page was pushed.
  ASSERT_TRUE(cities && cities != provinces);
  EXPECT_EQ(cities->title(), "浙江");
  renderToPng(*window(), "account_region_cities");

  // Backing out of the pages chooses nothing.
  cities->actionBack();
  settle();
  provinces->actionBack();
  settle();
  EXPECT_EQ(nav_->topViewController(), region);
  // 中国 and 浙江 were both tapped on the way down, but opening a page is not a choice, so no update
  // may have gone out.
  EXPECT_TRUE(peer_.requestsFor("user", "func_account_update").empty());
}

}  // namespace
