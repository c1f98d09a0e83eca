// The region picker over a plain opener, against the API peer, with the location and geocoder
// stand-ins scripted by hand and the bundled "LocList.xml" (中国 with several provinces, 新加坡 with
// one, 日本 with none).
#include "friends/zu_region_view_controller.h"

#include <algorithm>
#include <map>
#include <nlohmann/json.hpp>

#include "account/profile/zu_profile_manager.h"
#include "api/zu_https_request_manager.h"
#include "platform/foundation/crypto.h"
#include "app/zu_location_manager.h"
#include "app/zu_screen_routes.h"
#include "friends/friends_test_support.h"
#include "friends/zu_parse_xml_file.h"
#include "platform/foundation/files.h"
#include "platform/foundation/log.h"
#include "platform/foundation/user_defaults.h"
#include "platform/services/geocoder.h"
#include "platform/services/location.h"
#include "platform/ui/image_view.h"
#include "platform/ui/label.h"
#include "platform/ui/list_test_helpers.h"
#include "platform/ui/navigation_controller.h"
#include "platform/ui/simple_controls.h"

namespace {

using friends_testing::FriendsFixture;
using friends_testing::Json;
using tavi::CLAuthorizationStatus;

// The tests drive the real screens from outside. openPicker puts the picker over a plain opener,
// choose taps rows by their text, and the outcome is read from three places: what the blocks
// appended to the two handed-back lists, what the peer received, and what the defaults keep. The
// lists are not emptied by openPicker, so a count runs on over several pickers of one test.
class RegionPickerTest : public ::testing::Test, public FriendsFixture {
 protected:
  // Signs in before each test. The checks are EXPECT because gtest's ASSERT macros return from the
  // function, which a constructor does not allow; hence the second test of the result before it is
  // read. Saving the profile supplies the access token that the region update sends.
  RegionPickerTest() {
    resetLocation();
    // The server saves a region only for a session it knows.
    api_testing::Outcome login;
    ZUHttpsRequestManager::manager().requestLoginWithMobile(tavi::ApiPeer::kDemoMobile,
                                                            tavi::md5HexUpper(tavi::ApiPeer::kDemoPassword), login.block());
    EXPECT_TRUE(waitFor(login) && login.result);
    if (login.result) ZUProfileManager::manager().saveUserInfoFromDictionary(*login.result);
  }
  ~RegionPickerTest() override {
    nav_.reset();
    resetLocation();
  }
  // These three are shared by the whole process, so what one test or case scripts would reach the
  // next one. That is why this runs before and after each test and also between cases.
  static void resetLocation() {
    tavi::LocationSource::shared().reset();
    tavi::GeocoderSource::shared().reset();
    ZULocationManager::sharedLocationManager().resetForTesting();
  }
  // A fix the picker's start of locating gets, and the place it lies in.
  static void scriptPlace(const std::string& province, const std::string& city) {
    // Permission, fix and placemark belong together: call this before openPicker, because the
    // picker starts locating as it opens. Pass names with their suffix, such as "浙江省" and "杭州市",
    // to see them stripped to "浙江" and "杭州".
    tavi::LocationSource::shared().setAuthorizationStatus(CLAuthorizationStatus::AuthorizedWhenInUse);
    tavi::LocationSource::shared().deliver(tavi::CLLocation::withCoordinate(30.27, 120.16));
    tavi::GeocoderSource::shared().setPlacemarks({{"中国", province, city}});
  }

  // The picker pushed over a plain opener, as the personal-information screen opens it.
  std::shared_ptr<ZURegionViewController> openPicker() {
    // A second call replaces opener and stack, so a test can go through the picker again with the
    // defaults and the location state left by the first pass.
    opener_ = tavi::makeUI<ZUBaseViewController>();
    nav_ = tavi::makeUI<UINavigationController>();
    nav_->setViewControllers({opener_}, false);
    window()->setRootViewController(nav_);
    auto picker = ZUScreenWithClass<ZURegionChoosing>(kZURegionClass, [this](ZURegionChoosing& choosing) {
      choosing.setChoiceOnlyCountryBlock([this](const std::string& country) { countriesHandedBack.push_back(country); });
      choosing.setChoiseLocationInfoBlock([this](const Json& place) { placesHandedBack.push_back(place); });
    });
    nav_->pushViewController(picker, false);
    settle();
    // Null when the screen made for the class name is of another type, so callers assert the
    // result before using it.
    return std::dynamic_pointer_cast<ZURegionViewController>(picker);
  }
  // Lets one transition's length pass and then runs the tasks that are waiting, so that a push or
  // pop is over before the stack is read.
  static void settle() {
    tavi::advanceClock(UIViewController::kTransitionDuration);
    tavi::runPendingTasks();
  }
  // Null when the screen on top is not one of the picker's, for example once it has closed down to
  // the opener.
  std::shared_ptr<UITableView> topTable() const {
    auto page = std::dynamic_pointer_cast<ZURegionPageViewController>(nav_->topViewController());
    return page ? page->tableView : nullptr;
  }
  // The text a row shows ("?" when there is no such row).
  static std::string rowText(UITableView& table, const NSIndexPath& at) {
    // The layout comes first so that the rows are in place when a cell is asked for.
    table.layoutIfNeeded();
    auto cell = table.cellForRowAtIndexPath(at);
    if (!cell) return "?";
    if (auto region = std::dynamic_pointer_cast<ZURegionTableViewCell>(cell)) {
      // The located row has only regionTitleLabel and a country row only titleLabel, so whichever
      // exists holds the text. Provinces and cities use plain cells and fall through to textLabel.
      return (region->regionTitleLabel ? region->regionTitleLabel : region->titleLabel)->text();
    }
    return cell->textLabel()->text();
  }
  static std::vector<std::string> names(UITableView& table, long section) {
    std::vector<std::string> shown;
    for (long row = 0; row < table.numberOfRowsInSection(section); ++row) shown.push_back(rowText(table, {section, row}));
    return shown;
  }
  // Taps the row showing `name` on the screen on top (the countries are in section 1 there).
  bool choose(const std::string& name, bool andSettle = true) {
    // The last section is the one with the choices: the countries screen has two sections, so 2 -
    // 1 = 1, and the other screens have one, so 0. The first row with the text is tapped. With
    // andSettle false the caller gets control back while the save or the transition is still under
    // way, to look at the overlay or to tap again.
    auto table = topTable();
    if (!table) return false;
    const long section = table->numberOfSections() - 1;
    for (long row = 0; row < table->numberOfRowsInSection(section); ++row) {
      if (rowText(*table, {section, row}) != name) continue;
      const bool chosen = tavi::selectRow(*table, {section, row});
      if (andSettle) settle();
      return chosen;
    }
    // ADD_FAILURE does not stop the test; the false does, through the ASSERT_TRUE around the
    // calls.
    ADD_FAILURE() << "no row " << name << " on " << nav_->topViewController()->className();
    return false;
  }
  // A running total, so a test that saves more than once compares it with the count taken before
  // the tap.
  size_t updatesSent() const { return peer_.requestsFor("user", "func_account_update").size(); }
  // A key that was never set and one holding empty text both read as "".
  static std::string kept(const char* key) { return tavi::UserDefaults::standard().stringForKey(key).value_or(""); }

  std::shared_ptr<UINavigationController> nav_;
  std::shared_ptr<ZUBaseViewController> opener_;
  std::vector<std::string> countriesHandedBack;
  std::vector<Json> placesHandedBack;
};

// Each case walks the whole chain and ends at the opener, but only an accepted save may change the
// profile. The city is kept in the defaults either way.
TEST_F(RegionPickerTest, ACityIsSavedWithItsProvinceAndThePickerClosesWhateverTheAnswer) {
  struct Case {
    const char* what;
    // Without a value the peer gives its ordinary answer.
    std::optional<tavi::ApiScript> answer;
    std::vector<const char*> path;
    std::vector<const char*> screens;  // on top after each tap but the last
    const char* province;              // sent
    const char* city;
    const char* toast;  // "" when the server accepted
  } cases[] = {
      {"a province, then a city", std::nullopt, {"中国", "浙江", "宁波"},
       {"ZURegionDetailedViewController", "ZURegionCitiesViewController"}, "浙江", "宁波", ""},
      {"the country of one province stands in for it", std::nullopt, {"新加坡", "东区"},
       {"ZURegionCitiesViewController"}, "新加坡", "东区", ""},
      {"a refusal", tavi::ApiScript::failure(1012, "修改太频繁"), {"中国", "广东", "深圳"},
       {"ZURegionDetailedViewController", "ZURegionCitiesViewController"}, "广东", "深圳", "修改太频繁"},
      {"an unreachable server", tavi::ApiScript::of(tavi::ApiScript::Kind::Drop), {"美国", "纽约", "纽约"},
       {"ZURegionDetailedViewController", "ZURegionCitiesViewController"}, "纽约", "纽约",
       "无法连接服务器，请稍后再试。"},
      // Last: the fixture stays. A success whose number comes as text is a success all the same.
      {"an error number as text", std::nullopt, {"中国", "湖北", "宜昌"},
       {"ZURegionDetailedViewController", "ZURegionCitiesViewController"}, "湖北", "宜昌", ""},
  };
  // Take the second case: the path has two taps, so the loop below makes one of them, "新加坡", and
  // expects the cities screen at once, because a country with a single province skips the
  // provinces. The last tap, "东区", is made on its own further down, and the country's name is sent
  // as the province.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto& profile = ZUProfileManager::manager();
    // No case chooses this pair, so a changed profile and an untouched one can be told apart.
    profile.setProvince_name("四川");
    profile.setCity_name("成都");
    // Otherwise the refusal or the dropped connection of an earlier case could answer this one.
    peer_.clearScripts();
    if (c.answer) peer_.script("user", "func_account_update", *c.answer);
    if (std::string(c.what) == "an error number as text") {
      peer_.setFixture("user", "func_account_update", Json{{"error_no", "0"}, {"error_info", ""}});
    }
    const size_t before = updatesSent();

    ASSERT_TRUE(openPicker());
    // Writing i + 1 < size leaves out the last tap, and for an empty path it is false at once,
    // where size() - 1 would wrap round to a huge number.
    for (size_t i = 0; i + 1 < c.path.size(); ++i) {
      ASSERT_TRUE(choose(c.path[i]));
      EXPECT_EQ(nav_->topViewController()->className(), c.screens[i]);
      EXPECT_EQ(nav_->topViewController()->title(), "地区");
    }
    // Not settled, because the overlay has to be seen while the save is still waiting for its
    // answer.
    ASSERT_TRUE(choose(c.path.back(), false));
    EXPECT_EQ(hudShown(), std::make_pair(std::string(), true)) << "the waiting overlay while the region is saved";

    // Two waits, because the request reaches the peer before its answer closes the picker. The
    // exact count is checked after settling, when a second request would show as before + 2.
    ASSERT_TRUE(waitFor([&] { return updatesSent() > before; }));
    ASSERT_TRUE(waitFor([&] { return nav_->topViewController() == opener_; }));
    settle();
    EXPECT_EQ(updatesSent(), before + 1);
    // A missing token turns into "?", so the comparison fails with a readable difference.
    EXPECT_EQ(peer_.lastBody("user", "func_account_update"),
              (Json{{"access_token", profile.accessToken().value_or("?")}, {"province_name", c.province}, {"city_name", c.city}}));
    EXPECT_EQ(nav_->viewControllers().size(), 1u) << "the whole picker closed";
    EXPECT_EQ(hudShown() ? hudShown()->first : "", c.toast);
    // An empty toast text stands for an accepted save: its first character is the terminating
    // zero.
    const bool accepted = !*c.toast;
    EXPECT_EQ(profile.province_name(), accepted ? c.province : "四川");
    EXPECT_EQ(profile.city_name(), accepted ? c.city : "成都");
    EXPECT_EQ(kept(zuregion::kCityKey), c.city) << "kept even when refused";
    EXPECT_TRUE(countriesHandedBack.empty() && placesHandedBack.empty());
    // A failure message stays for one second (kFailureDelay), so two seconds clear it before the
    // next case looks at the overlay.
    tavi::advanceClock(2);
  }
}

// Both kinds of choice end in a block of the opener and not in a save by the picker. Each is
// tapped twice without settling in between, so the second tap meets a picker that has already
// handed over but not yet gone.
TEST_F(RegionPickerTest, ACountryWithoutProvincesAndTheLocatedPlaceGoBackToTheOpenerOnce) {
  scriptPlace("浙江省", "杭州市");
  auto picker = openPicker();
  ASSERT_TRUE(picker);
  ASSERT_TRUE(waitFor([&] { return rowText(*picker->tableView, {0, 0}) == "中国 浙江 杭州"; }));

  // A second tap while the picker is on its way out hands nothing over again.
  const auto countries = names(*picker->tableView, 1);
  // The distance from the start is the row number. A name that is not listed would give the row
  // count, which is one past the last row.
  const long japan = std::find(countries.begin(), countries.end(), "日本") - countries.begin();
  ASSERT_TRUE(tavi::selectRow(*picker->tableView, {1, japan}));
  ASSERT_TRUE(tavi::selectRow(*picker->tableView, {1, japan}));
  settle();
  EXPECT_EQ(countriesHandedBack, std::vector<std::string>{"日本"});
  EXPECT_EQ(kept(zuregion::kIsProvincesKey), "zeroCount");
  EXPECT_EQ(nav_->topViewController(), opener_);

  picker = openPicker();
  ASSERT_TRUE(waitFor([&] { return rowText(*picker->tableView, {0, 0}) == "中国 浙江 杭州"; }));
  ASSERT_TRUE(tavi::selectRow(*picker->tableView, {0, 0}));
  ASSERT_TRUE(tavi::selectRow(*picker->tableView, {0, 0}));
  settle();
  ASSERT_EQ(placesHandedBack.size(), 1u);
  // The opener gets the place in its short form: "浙江省" and "杭州市" were scripted, "浙江" and "杭州"
  // arrive.
  EXPECT_EQ(placesHandedBack[0], (Json{{"country", "中国"}, {"province", "浙江"}, {"city", "杭州"}}));
  EXPECT_EQ(nav_->topViewController(), opener_);
  // Still the one entry from the first picker, so choosing the place did not call the country
  // block as well.
  EXPECT_EQ(countriesHandedBack.size(), 1u);
  // Gives a request sent late the time to arrive before the count is read.
  tavi::advanceClock(1);
  EXPECT_EQ(updatesSent(), 0u) << "the opener saves these itself";
}

// The row has three states: locating with a spinner, a place with its icon, and a failure with the
// warning icon and grey text. The tap at the end of each case shows that only the second state
// hands anything back.
TEST_F(RegionPickerTest, TheLocatedRowShowsLocatingThePlaceOrTheFailureAndOnlyAPlaceCanBeChosen) {
  enum class Script { Nothing, Place, ServicesOff, Denied, FailedFix, PlaceThenFailure };
  struct Case {
    const char* what;
    Script script;
    const char* text;
    const char* image;  // "" for none
    bool spinning;
  } cases[] = {
      {"no fix yet", Script::Nothing, "定位中...", "", true},
      {"a place", Script::Place, "中国 广东 深圳", "icon_Shape_image", false},
      {"location services off", Script::ServicesOff, "无法获取你的位置信息", "icon_locationFiled_warning", false},
      {"permission refused", Script::Denied, "无法获取你的位置信息", "icon_locationFiled_warning", false},
      {"a fix that fails", Script::FailedFix, "无法获取你的位置信息", "icon_locationFiled_warning", false},
      {"a failure after a place", Script::PlaceThenFailure, "无法获取你的位置信息", "icon_locationFiled_warning", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    resetLocation();
    auto& source = tavi::LocationSource::shared();
    // Scripted before the picker opens, as are the two settings below, because opening it is what
    // starts the locating.
    if (c.script == Script::Place || c.script == Script::PlaceThenFailure) scriptPlace("广东省", "深圳市");
    if (c.script == Script::ServicesOff) source.setServicesEnabled(false);
    if (c.script == Script::Denied) source.setAuthorizationStatus(CLAuthorizationStatus::Denied);
    auto picker = openPicker();
    ASSERT_TRUE(picker);
    // This failure comes after opening, since it has to meet a picker that is already waiting for
    // a fix.
    if (c.script == Script::FailedFix) source.fail(tavi::kCLErrorLocationUnknown);
    tavi::advanceClock(0.1);
    if (c.script == Script::PlaceThenFailure) {
      // Another screen's fix, after the place came, fails: the failure is what the row shows now.
      ASSERT_TRUE(picker->regionLocationDic);
      // The picker did not ask for this attempt. It hears of the outcome because the location
      // manager is shared between the screens.
      source.setServicesEnabled(false);
      ZULocationManager::sharedLocationManager().startLocation();
      tavi::advanceClock(0.1);
    }
    // Some of the failures may put up an alert; it is closed so that the row can be read and
    // tapped.
    if (tavi::topAlert()) { EXPECT_TRUE(tavi::chooseAlertAction("确定")); }

    auto table = picker->tableView;
    EXPECT_EQ(rowText(*table, {0, 0}), c.text);
    auto cell = std::dynamic_pointer_cast<ZURegionTableViewCell>(table->cellForRowAtIndexPath({0, 0}));
    ASSERT_TRUE(cell);
    // Both sides are true together: an empty name in the table means that the image view must hold
    // no image.
    EXPECT_EQ(cell->regionImage->image() == nullptr, !*c.image);
    if (*c.image) { EXPECT_EQ(cell->regionImage->image(), UIImage::imageNamed(c.image)); }
    EXPECT_EQ(cell->activityIndicator->isAnimating(), c.spinning);
    EXPECT_EQ(cell->activityIndicator->isHidden(), !c.spinning);
    const bool failed = *c.image && std::string(c.image) == "icon_locationFiled_warning";
    if (failed) { EXPECT_EQ(cell->regionTitleLabel->textColor(), UIColor(117.0 / 255, 117.0 / 255, 117.0 / 255, 1)); }

    // The tap itself is taken in each case and only its effect differs. After "a failure after a
    // place" the place found earlier must not be handed over any more.
    ASSERT_TRUE(tavi::selectRow(*table, {0, 0}));
    settle();
    const bool chosen = c.script == Script::Place;
    EXPECT_EQ(nav_->topViewController() == opener_, chosen);
    EXPECT_EQ(placesHandedBack.size(), chosen ? 1u : 0u);
    // The list belongs to the fixture, and the next case counts from zero again.
    placesHandedBack.clear();
    tavi::advanceClock(3);
  }
}

// The first pass records the order of the lists and leaves "浙江" and "温州" as the previous choice;
// the second pass compares with it. The two rows are exchanged and the rest stays put: in 杭州, 宁波,
// 温州, 绍兴 the third and the first change places, which gives 温州, 宁波, 杭州, 绍兴.
TEST_F(RegionPickerTest, ThePreviousChoiceComesFirstAndTheFirstRowTakesItsPlace) {
  ASSERT_TRUE(openPicker());
  ASSERT_TRUE(choose("中国"));
  const auto provinces = names(*topTable(), 0);
  ASSERT_TRUE(choose("浙江"));
  const auto cities = names(*topTable(), 0);
  ASSERT_EQ(cities, (std::vector<std::string>{"杭州", "宁波", "温州", "绍兴"}));
  ASSERT_TRUE(choose("温州", false));
  ASSERT_TRUE(waitFor([&] { return nav_->topViewController() == opener_; }));
  settle();

  ASSERT_TRUE(openPicker());
  ASSERT_TRUE(choose("中国"));
  // The expected order is worked out from the first pass, so the test does not depend on where the
  // bundled list puts "浙江". Were it already first, the exchange would change nothing.
  auto swapped = provinces;
  const auto zhejiang = std::find(swapped.begin(), swapped.end(), "浙江");
  // The end of the list must not be dereferenced by the exchange below, so a missing name stops
  // the test here.
  ASSERT_NE(zhejiang, swapped.end());
  std::iter_swap(swapped.begin(), zhejiang);
  EXPECT_EQ(names(*topTable(), 0), swapped);
  ASSERT_TRUE(choose("浙江"));
  EXPECT_EQ(names(*topTable(), 0), (std::vector<std::string>{"温州", "宁波", "杭州", "绍兴"}));

  // Another province's cities, where the previous city is not listed, keep their order.
  std::dynamic_pointer_cast<ZUBaseViewController>(nav_->topViewController())->actionBack();
  // The pop back to the provinces has to be over before the next row is looked for, because choose
  // works on the screen on top.
  settle();
  ASSERT_TRUE(choose("江苏"));
  EXPECT_EQ(names(*topTable(), 0), (std::vector<std::string>{"南京", "无锡", "苏州"}));
}

// The picker normally closes down to the screen below the countries. Here the countries screen is
// the root and nothing lies below it, so three screens shrink to one and that one is the picker.
TEST_F(RegionPickerTest, TheWayBackIsFoundInTheStackEvenWhenThePickerIsItsRoot) {
  // The picker as the root of its own navigation controller: there is no screen below it, so the
  // chain closes down to the picker itself.
  nav_ = tavi::makeUI<UINavigationController>();
  // Made without any block, which this path does not need: a city is saved by the picker itself.
  nav_->setViewControllers({ZUViewControllerFactory::viewControllerWithClass(kZURegionClass)}, false);
  window()->setRootViewController(nav_);
  settle();
  ASSERT_TRUE(choose("中国"));
  ASSERT_TRUE(choose("浙江"));
  // Two quick taps send one update.
  ASSERT_TRUE(choose("杭州", false));
  // Neither tap is settled, so this one falls into the first save and is dropped. The profile
  // therefore ends with "杭州" and not "绍兴".
  ASSERT_TRUE(choose("绍兴", false));
  ASSERT_TRUE(waitFor([&] { return ZUProfileManager::manager().city_name() == "杭州"; }));
  ASSERT_TRUE(waitFor([&] { return nav_->viewControllers().size() == 1; }));
  settle();
  // Leaves time for a second update to show up before the count is compared with exactly one.
  tavi::advanceClock(1);
  EXPECT_EQ(updatesSent(), 1u);
  EXPECT_EQ(nav_->topViewController()->className(), "ZURegionViewController");
}

// Taps cannot lead here, since a country marked "zeroCount" goes back to the opener without a
// cities screen. The test writes that mark and a one-city list into the defaults itself and pushes
// the cities screen by hand. With neither "oneCount" nor "otherCount" there is no province to
// send, so the tap must leave the screen as it was.
TEST_F(RegionPickerTest, ACityWithoutAKnownKindOfCountrySendsNothingAndLeavesNoOverlay) {
  ASSERT_TRUE(tavi::UserDefaults::standard().setObject(tavi::PlistValue("zeroCount"), zuregion::kIsProvincesKey));
  ASSERT_TRUE(tavi::UserDefaults::standard().setObject(
      tavi::PlistValue(tavi::PlistArray{tavi::PlistValue(tavi::PlistDictionary{{"Name", "杭州"}})}), zuregion::kCitiesKey));
  // Supplies the navigation stack. The defaults written above survive this, because the picker
  // rewrites them only when a country is chosen.
  ASSERT_TRUE(openPicker());
  auto cities = tavi::makeUI<ZURegionCitiesViewController>();
  nav_->pushViewController(cities, false);
  settle();
  ASSERT_TRUE(choose("杭州"));
  tavi::advanceClock(1);
  EXPECT_EQ(updatesSent(), 0u);
  EXPECT_FALSE(hudShown()) << "no overlay waiting out its ten seconds for nothing";
  // The screen stays on top, as there is no answer to close it.
  EXPECT_EQ(nav_->topViewController(), cities);
}

// Pins the measures of the three screens: header heights and label frames, row height, the arrows
// and the inset while scrolling.
TEST_F(RegionPickerTest, HeadersRowsAndScrollingAsLaidOut) {
  scriptPlace("浙江省", "杭州市");
  auto picker = openPicker();
  ASSERT_TRUE(picker);
  auto table = picker->tableView;
  struct Header {
    long section;
    CGFloat height;
    const char* title;
  };
  for (const auto& h : {Header{0, 30, "定位到的位置"}, Header{1, 30, "全部"}}) {
    EXPECT_EQ(picker->heightForHeaderInSection(*table, h.section), h.height);
    auto header = picker->viewForHeaderInSection(*table, h.section);
    ASSERT_TRUE(header && header->subviews().size() == 1u);
    auto label = std::dynamic_pointer_cast<UILabel>(header->subviews()[0]);
    ASSERT_TRUE(label);
    EXPECT_EQ(label->text(), h.title);
    // With 5 points above and 20 for the label, the 30-point header has 5 left below. The
    // provinces header is 40 high and puts its label at 15, which leaves the same 5.
    EXPECT_EQ(label->frame(), CGRectMake(10, 5, 100, 20));
    EXPECT_EQ(label->font().pointSize(), 14);
  }
  EXPECT_EQ(picker->heightForRowAtIndexPath(*table, {1, 0}), 44);
  // The arrow tells whether another screen follows: "中国" in the first row has provinces, "日本" has
  // none and closes the picker.
  EXPECT_EQ(table->cellForRowAtIndexPath({1, 0})->accessoryType(), UITableViewCellAccessoryType::DisclosureIndicator);
  const auto countries = names(*table, 1);
  const long japan = std::find(countries.begin(), countries.end(), "日本") - countries.begin();
  EXPECT_EQ(table->cellForRowAtIndexPath({1, japan})->accessoryType(), UITableViewCellAccessoryType::None);
  tavi::advanceClock(0.1);
  // Only draws a picture to look at; nothing here compares it.
  friends_testing::FriendsFixture::renderToPng(*window(), "region_countries");

  // The header scrolls away with the rows, at most 40 points of it.
  struct Scroll {
    CGFloat offset;
    CGFloat inset;
  };
  // The inset is the negative offset held between 0 and 40: 20 gives -20, 60 stops at -40, and a
  // pull down to -15 gives 0. The steps run one after another on the same table, so the 0 after 60
  // also shows that the inset comes back.
  for (const auto& s : {Scroll{20, -20}, Scroll{60, -40}, Scroll{0, 0}, Scroll{-15, 0}}) {
    SCOPED_TRACE(s.offset);
    table->setContentOffset(CGPointMake(0, s.offset), false);
    EXPECT_EQ(table->contentInset().top, s.inset);
  }

  ASSERT_TRUE(choose("中国"));
  auto provinces = std::dynamic_pointer_cast<ZURegionDetailedViewController>(nav_->topViewController());
  ASSERT_TRUE(provinces);
  EXPECT_EQ(provinces->heightForHeaderInSection(*provinces->tableView, 0), 40);
  auto label = std::dynamic_pointer_cast<UILabel>(provinces->viewForHeaderInSection(*provinces->tableView, 0)->subviews()[0]);
  EXPECT_EQ(label->text(), "全部");
  EXPECT_EQ(label->frame(), CGRectMake(10, 15, 100, 20));
  EXPECT_EQ(provinces->tableView->cellForRowAtIndexPath({0, 0})->reuseIdentifier(), "proviesCell");
  friends_testing::FriendsFixture::renderToPng(*window(), "region_provinces");
  ASSERT_TRUE(choose("广东"));
  auto cities = std::dynamic_pointer_cast<ZURegionCitiesViewController>(nav_->topViewController());
  ASSERT_TRUE(cities);
  auto city = cities->tableView->cellForRowAtIndexPath({0, 0});
  // The two plain lists use identifiers of their own, "proviesCell" for provinces and "cell" for
  // cities.
  EXPECT_EQ(city->reuseIdentifier(), "cell");
  EXPECT_EQ(city->accessoryType(), UITableViewCellAccessoryType::None);
  friends_testing::FriendsFixture::renderToPng(*window(), "region_cities");
}

// Draws the located row while locating and after a refusal.
TEST_F(RegionPickerTest, ScreensOfTheLocatedRowAsAPersonSeesThem) {
  auto picker = openPicker();
  ASSERT_TRUE(picker);
  friends_testing::FriendsFixture::renderToPng(*window(), "region_locating");
  // Forgets the first picker's attempt, so that the second starts afresh and meets the refused
  // permission set below.
  resetLocation();
  tavi::LocationSource::shared().setAuthorizationStatus(CLAuthorizationStatus::Denied);
  picker = openPicker();
  tavi::advanceClock(0.1);
  ASSERT_EQ(rowText(*picker->tableView, {0, 0}), "无法获取你的位置信息");
  // Three seconds let a passing message disappear, so that the picture shows the row alone.
  tavi::advanceClock(3);
  friends_testing::FriendsFixture::renderToPng(*window(), "region_location_failed");
}

// ---- The region list

TEST(RegionListTest, CountriesProvincesAndCitiesAreReadByNestingAndBrokenListsGiveNothing) {
  // A missing value means that the document must be refused as a whole. Nesting decides what
  // counts: a State outside a country, a City directly under a country and a country inside a
  // State are dropped with what they hold, while an unknown element such as Group is looked
  // through. "&amp;" is resolved, but a document that declares entities or names an outside type
  // is refused.
  struct Case {
    const char* what;
    const char* document;
    std::optional<Json> countries;
  } cases[] = {
      {"levels, attributes and file order",
       R"(<?xml version="1.0" encoding="UTF-8"?><Location>
            <CountryRegion Name="甲" Code="1"><State Name="乙"><City Name="丙" Code="3"/><City Name="丁"/></State>
              <State Name="戊"/></CountryRegion>
            <CountryRegion Name="己"/></Location>)",
       Json::parse(R"([{"Name":"甲","Code":"1","provinces":[{"Name":"乙","citys":[{"Name":"丙","Code":"3"},{"Name":"丁"}]},
                                                       {"Name":"戊","citys":[]}]},
                       {"Name":"己","provinces":[]}])")},
      {"levels out of place, nested levels and text are skipped",
       R"(<Location>text<State Name="无国"><City Name="无省"/></State>
            <CountryRegion Name="甲"><City Name="无省"/><Group><State Name="乙">
              <CountryRegion Name="套"><State Name="套省"/></CountryRegion>
              <City Name="丙">上城</City></State></Group></CountryRegion></Location>)",
       Json::parse(R"([{"Name":"甲","provinces":[{"Name":"乙","citys":[{"Name":"丙"}]}]}])")},
      {"predefined entities", R"(<Location><CountryRegion Name="A &amp; B"/></Location>)",
       Json::parse(R"([{"Name":"A & B","provinces":[]}])")},
      {"an empty list", "<Location/>", Json::array()},
      {"cut short", R"(<Location><CountryRegion Name="甲"><State Name="乙">)", std::nullopt},
      {"not XML", "中国,浙江,杭州", std::nullopt},
      {"an empty file", "", std::nullopt},
      {"an entity of its own",
       R"(<?xml version="1.0"?><!DOCTYPE Location [<!ENTITY a "aaaaaaaaaa"><!ENTITY b "&a;&a;&a;&a;&a;&a;">]>
          <Location><CountryRegion Name="&b;"/></Location>)",
       std::nullopt},
      {"an outside document type", R"(<!DOCTYPE Location SYSTEM "http://127.0.0.1:1/loc.dtd"><Location/>)",
       std::nullopt},
      {"an undeclared entity", R"(<Location><CountryRegion Name="&x;"/></Location>)", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // A new capture for each case, so that a message of an earlier refusal is not counted here.
    tavi::ScopedLogCapture log;
    const auto countries = ZUParseXMLFile::parse(c.document);
    // ASSERT, because the next line reads both values and may do so only when they agree on being
    // there.
    ASSERT_EQ(countries.has_value(), c.countries.has_value());
    if (countries) { EXPECT_EQ(*countries, *c.countries); }
    EXPECT_EQ(log.contains("region list"), !c.countries.has_value());
  }
}

// Adds nothing to the fixture; the separate name puts the tests that need the bundled file and a
// picker into a suite of their own.
class RegionListFileTest : public RegionPickerTest {};

TEST_F(RegionListFileTest, TheBundledListHasEachKindOfCountryAndABrokenOneLeavesTheListEmpty) {
  std::optional<Json> bundled;
  // The block runs before the call returns, which is why the result can be checked on the next
  // line.
  ZUParseXMLFile().startAnalysisWith([&](const Json& countries) { bundled = countries; });
  ASSERT_TRUE(bundled);
  std::map<std::string, size_t> provinces;
  // Keeps the number of provinces by country name, which is what decides between the three kinds:
  // none, exactly one, or two and more.
  for (const auto& country : *bundled) provinces[country["Name"].get<std::string>()] = country["provinces"].size();
  EXPECT_EQ((*bundled)[0]["Name"], "中国");
  EXPECT_GE(provinces["中国"], 2u);
  EXPECT_EQ(provinces["新加坡"], 1u);
  EXPECT_EQ(provinces["日本"], 0u);

  // The cast gives both entries the type const char*; a bare nullptr has a type of its own and the
  // list could not be deduced.
  for (const char* document : {"<Location><CountryRegion Name=\"中国\">", static_cast<const char*>(nullptr)}) {
    SCOPED_TRACE(document ? "a broken file" : "no file");
    // Two directories, so that the file written for the first round is not found in the second.
    const std::string resources = tavi::joinPath(tavi::temporaryDirectory(), document ? "broken-list" : "no-list");
    ASSERT_TRUE(tavi::makeDirectories(resources));
    if (document) { ASSERT_TRUE(tavi::writeFileAtomically(tavi::joinPath(resources, "LocList.xml"), document)); }
    // Puts a bundle with the temporary resources in place of the main one for this round, keeping
    // the real info dictionary. The picker below has to open while it is in force.
    tavi::ScopedMainBundle bundle(std::make_unique<tavi::Bundle>(resources, tavi::Bundle::main().infoDictionary()));
    tavi::ScopedLogCapture log;
    bool called = false;
    ZUParseXMLFile().startAnalysisWith([&](const Json&) { called = true; });
    // On failure the block is not called at all, not even with an empty list. The picker therefore
    // has to start out with an empty array of its own.
    EXPECT_FALSE(called);
    EXPECT_TRUE(log.contains(document ? "not a well-formed list" : "not among the resources"));
    auto picker = openPicker();
    ASSERT_TRUE(picker);
    EXPECT_EQ(picker->tableView->numberOfRowsInSection(1), 0);
    EXPECT_EQ(picker->tableView->numberOfRowsInSection(0), 1) << "the located row stays";
  }
}

}  // namespace
