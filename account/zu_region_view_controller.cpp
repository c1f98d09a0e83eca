/*
 * Lets the user pick a region by location or by walking down from country to province to city. The
 * region screen hands a located city, or a country without provinces, to its opener through a
 * block and then pops itself. Other countries lead to ZURegionAreaViewController, one class that
 * serves as province page and as city page; the city page sends the choice to the server itself
 * and returns past the region screen to whatever opened it. The pages refer to a country or
 * province by its index in the list from ZURegionCountries.
 */
#include "account/zu_region_view_controller.h"

#include <algorithm>
#include <cmath>
#include <nlohmann/json.hpp>

#include "account/profile/zu_profile_manager.h"
#include "api/zu_https_request_manager.h"
#include "app/uiviewcontroller_navbar.h"
#include "app/zu_hint_tool.h"
#include "platform/foundation/json.h"
#include "platform/ui/image.h"
#include "platform/ui/label.h"
#include "platform/ui/navigation_controller.h"

namespace {

const UIColor kBackground(244.0 / 255, 244.0 / 255, 244.0 / 255, 1);
const UIColor kDimmed(117.0 / 255, 117.0 / 255, 117.0 / 255, 1);
// Shown in the first section while no region is located: a mark, not a message.
constexpr char kNothingLocated[] = "—";

// Returns the table for the screen to keep weakly; the screen's view owns it once it has been
// added.
std::shared_ptr<UITableView> addTable(UIViewController& screen, const std::shared_ptr<UITableViewDataSource>& source,
                                      const std::shared_ptr<UITableViewDelegate>& delegate) {
  auto view = screen.view();
  view->setBackgroundColor(kBackground);
  auto table = tavi::makeUI<UITableView>(view->bounds(), UITableViewStyle::Grouped);
  table->setBackgroundColor(kBackground);
  table->setDataSource(source);
  table->setDelegate(delegate);
  // No separator lines under the last row.
  auto footer = tavi::makeUI<UIView>();
  footer->setBackgroundColor(UIColor::clearColor());
  table->setTableFooterView(footer);
  view->addSubview(table);
  return table;
}

// Cells are reused, so text, colour, arrow and selection style are set on each call; a property
// left out would carry over from the row the cell showed before. `choosable` changes the look
// alone, so didSelectRowAtIndexPath has to turn away a tap on the placeholder itself.
UITableViewCellPtr nameCell(UITableView& table, const std::string& name, bool deeper, bool choosable) {
  auto cell = table.dequeueReusableCellWithIdentifier("region");
  if (!cell) cell = tavi::makeUI<UITableViewCell>(UITableViewCellStyle::Default, "region");
  auto label = cell->textLabel();
  label->setText(name);
  label->setFont(UIFont::systemFontOfSize(16));
  label->setTextColor(choosable ? UIColor::blackColor() : kDimmed);
  cell->setAccessoryType(deeper ? UITableViewCellAccessoryType::DisclosureIndicator
                                : UITableViewCellAccessoryType::None);
  cell->setSelectionStyle(choosable ? UITableViewCellSelectionStyle::Default : UITableViewCellSelectionStyle::None);
  return cell;
}

void addBackButton(ZUBaseViewController& screen) {
  UIViewControllerNavBar::addLeftBarButtonItem(
      screen, UIImage::imageNamed("icon_nav_Back-2"),
      tavi::bindAction(screen.sharedAs<ZUBaseViewController>(), &ZUBaseViewController::actionBack));
}

bool authorised(tavi::CLAuthorizationStatus status) {
  return status == tavi::CLAuthorizationStatus::AuthorizedAlways ||
         status == tavi::CLAuthorizationStatus::AuthorizedWhenInUse;
}

// Great-circle distance by the haversine formula, with inputs in degrees. One degree of latitude
// on the same meridian gives 2 × 6371 × asin(sin(0.5°)), about 111.2 km.
double distanceKm(const tavi::CLLocationCoordinate2D& a, double latitude, double longitude) {
  constexpr double kEarthRadiusKm = 6371.0;
  constexpr double kRadians = M_PI / 180.0;
  const double dLat = (latitude - a.latitude) * kRadians;
  const double dLon = (longitude - a.longitude) * kRadians;
  const double h = std::sin(dLat / 2) * std::sin(dLat / 2) +
                   std::cos(a.latitude * kRadians) * std::cos(latitude * kRadians) * std::sin(dLon / 2) *
                       std::sin(dLon / 2);
  // Rounding can lift the root slightly above 1 for opposite points of the globe, where asin would
  // return NaN.
  return 2 * kEarthRadiusKm * std::asin(std::min(1.0, std::sqrt(h)));
}

}  // namespace

// Built on the first call and then returned by reference. The pages keep indices into this list
// and the country rows use its order, so it must not change while the app runs. An empty province
// list makes the country itself the final choice.
const std::vector<ZURegionCountry>& ZURegionCountries() {
  static const std::vector<ZURegionCountry> countries = {
      {"中国",
       {{"北京", {{"东城区", 39.93, 116.42}, {"西城区", 39.91, 116.37}, {"朝阳区", 39.92, 116.49}, {"海淀区", 39.96, 116.30}}},
        {"上海", {{"黄浦区", 31.23, 121.49}, {"徐汇区", 31.19, 121.44}, {"浦东新区", 31.22, 121.54}}},
        {"浙江", {{"杭州", 30.27, 120.16}, {"宁波", 29.87, 121.54}, {"温州", 28.00, 120.67}, {"绍兴", 30.00, 120.58}}},
        {"江苏", {{"南京", 32.06, 118.80}, {"苏州", 31.30, 120.59}, {"无锡", 31.49, 120.31}}},
        {"广东", {{"广州", 23.13, 113.26}, {"深圳", 22.54, 114.06}, {"珠海", 22.27, 113.58}, {"佛山", 23.02, 113.12}}},
        {"湖北", {{"武汉", 30.59, 114.31}, {"宜昌", 30.69, 111.29}}},
        {"四川", {{"成都", 30.66, 104.07}, {"绵阳", 31.47, 104.68}}}}},
      {"美国", {}},
      {"日本", {}},
      {"英国", {}},
      {"法国", {}},
      {"德国", {}},
      {"新加坡", {}},
      {"澳大利亚", {}},
  };
  return countries;
}

// Takes the nearest listed city within kZURegionLocateRadiusKm, or none. For 30.30, 120.20 杭州 is
// about 5 km away and 绍兴 about 50 km, so the result is 浙江 and 杭州, given a radius of at least 5 km.
std::optional<ZULocatedRegion> ZURegionLocate(const tavi::CLLocationCoordinate2D& position) {
  if (!std::isfinite(position.latitude) || !std::isfinite(position.longitude)) return std::nullopt;
  std::optional<ZULocatedRegion> nearest;
  double best = kZURegionLocateRadiusKm;
  for (const auto& country : ZURegionCountries()) {
    for (const auto& province : country.provinces) {
      for (const auto& city : province.cities) {
        const double d = distanceKm(position, city.latitude, city.longitude);
        // `best` starts as the radius and shrinks with each hit, so one test covers both range and
        // nearness. A city exactly on the radius counts, and of two equally distant cities the
        // later one in the list wins.
        if (d <= best) {
          best = d;
          nearest = ZULocatedRegion{province.name, city.name};
        }
      }
    }
  }
  return nearest;
}

// The region screen.

ZURegionViewController::~ZURegionViewController() {
  // The manager is null if location services were off. Otherwise updates may still be running,
  // since they stop only when a region is found.
  if (locationManager_) locationManager_->stopUpdatingLocation();
}

void ZURegionViewController::setChoiceOnlyCountryBlock(std::function<void(const std::string&)> block) {
  choiceOnlyCountryBlock_ = std::move(block);
}

void ZURegionViewController::setChoiseLocationInfoBlock(std::function<void(const nlohmann::ordered_json&)> block) {
  choiseLocationInfoBlock_ = std::move(block);
}

void ZURegionViewController::initViews() {
  setTitle("地区");
  addBackButton(*this);
  auto self = sharedAs<ZURegionViewController>();
  tableView = addTable(*this, self, self);
  // Started once the table exists, so a position that arrives at once has a table to reload.
  startLocating();
}

void ZURegionViewController::startLocating() {
  using tavi::CLLocationManager;
  // Without location services no manager is made; the first section keeps its mark and the country
  // list works as usual.
  if (!CLLocationManager::locationServicesEnabled()) return;
  locationManager_ = CLLocationManager::create();
  // Set before the permission request and the start, so that neither the user's decision nor the
  // first position is missed.
  locationManager_->delegate = std::shared_ptr<tavi::CLLocationManagerDelegate>(sharedAs<ZURegionViewController>());
  if (CLLocationManager::authorizationStatus() == tavi::CLAuthorizationStatus::NotDetermined) {
    locationManager_->requestWhenInUseAuthorization();
  }
  locationManager_->startUpdatingLocation();
}

void ZURegionViewController::didChangeAuthorizationStatus(tavi::CLLocationManager& manager,
                                                          tavi::CLAuthorizationStatus status) {
  // Permission granted after the start: starting again hands over the last position.
  if (authorised(status) && !located) manager.startUpdatingLocation();
}

void ZURegionViewController::didUpdateLocations(tavi::CLLocationManager& manager,
                                                const std::vector<tavi::CLLocation>& locations) {
  // The newest position is last in the list, and back() needs at least one entry. Once a region is
  // located, later positions are ignored.
  if (locations.empty() || located) return;
  located = ZURegionLocate(locations.back().coordinate);
  // No listed city was near enough: updates keep running and the next position is tried.
  if (!located) return;
  manager.stopUpdatingLocation();
  if (auto table = tableView.lock()) table->reloadData();
}

long ZURegionViewController::numberOfRowsInSection(UITableView&, long section) {
  return section == 0 ? 1 : static_cast<long>(ZURegionCountries().size());
}

UITableViewCellPtr ZURegionViewController::cellForRowAtIndexPath(UITableView& table, const NSIndexPath& indexPath) {
  if (indexPath.section == 0) {
    if (!located) return nameCell(table, kNothingLocated, false, false);
    return nameCell(table, located->province + " " + located->city, false, true);
  }
  const auto& country = ZURegionCountries().at(static_cast<size_t>(indexPath.row));
  return nameCell(table, country.name, !country.provinces.empty(), true);
}

std::optional<CGFloat> ZURegionViewController::heightForHeaderInSection(UITableView&, long section) {
  return section == 0 ? 10 : 20;
}

void ZURegionViewController::didSelectRowAtIndexPath(UITableView&, const NSIndexPath& indexPath) {
  // A tap while the screen is already on its way out hands nothing over a second time.
  if (handedOver_) return;
  auto navigation = navigationController();
  if (indexPath.section == 0) {
    // Leaves before handedOver_ is set, so the row can still be chosen after a region has been
    // located.
    if (!located) return;
    // Set before the block runs and never cleared: one region screen hands over at most one
    // choice. Opening a province page leaves it unset, because the user may come back and choose
    // differently.
    handedOver_ = true;
    if (choiseLocationInfoBlock_) {
      choiseLocationInfoBlock_(nlohmann::ordered_json{{"province", located->province}, {"city", located->city}});
    }
    if (navigation) navigation->popViewControllerAnimated(true);
    return;
  }
  const auto& countries = ZURegionCountries();
  if (indexPath.row < 0 || static_cast<size_t>(indexPath.row) >= countries.size()) return;
  const auto& country = countries[static_cast<size_t>(indexPath.row)];
  if (country.provinces.empty()) {
    handedOver_ = true;
    if (choiceOnlyCountryBlock_) choiceOnlyCountryBlock_(country.name);
    if (navigation) navigation->popViewControllerAnimated(true);
    return;
  }
  auto page = tavi::makeUI<ZURegionAreaViewController>();
  // The page needs the region screen later to find the way back to the opener, and both this and
  // the index must be set before the page is shown.
  page->regionScreen = sharedAs<ZURegionViewController>();
  page->countryIndex = static_cast<size_t>(indexPath.row);
  if (navigation) navigation->pushViewController(page, true);
}

// The province and city pages.

void ZURegionAreaViewController::initViews() {
  // countryIndex alone means a province page; with provinceIndex set the page lists cities.
  // Country 0 with province 2 is titled 浙江 and has four rows.
  const auto& country = ZURegionCountries().at(countryIndex);
  setTitle(provinceIndex ? country.provinces.at(*provinceIndex).name : country.name);
  addBackButton(*this);
  auto self = sharedAs<ZURegionAreaViewController>();
  tableView = addTable(*this, self, self);
}

long ZURegionAreaViewController::numberOfRowsInSection(UITableView&, long) {
  const auto& country = ZURegionCountries().at(countryIndex);
  return static_cast<long>(provinceIndex ? country.provinces.at(*provinceIndex).cities.size()
                                         : country.provinces.size());
}

UITableViewCellPtr ZURegionAreaViewController::cellForRowAtIndexPath(UITableView& table, const NSIndexPath& indexPath) {
  const auto& country = ZURegionCountries().at(countryIndex);
  const auto row = static_cast<size_t>(indexPath.row);
  if (provinceIndex) return nameCell(table, country.provinces.at(*provinceIndex).cities.at(row).name, false, true);
  return nameCell(table, country.provinces.at(row).name, true, true);
}

void ZURegionAreaViewController::didSelectRowAtIndexPath(UITableView& table, const NSIndexPath& indexPath) {
  // The same count that fills the table bounds the tap, so the at() calls below cannot throw for
  // the row.
  if (indexPath.row < 0 || indexPath.row >= numberOfRowsInSection(table, 0)) return;
  const auto row = static_cast<size_t>(indexPath.row);
  const auto& country = ZURegionCountries().at(countryIndex);
  if (provinceIndex) {
    const auto& province = country.provinces.at(*provinceIndex);
    sendRegion(province.name, province.cities.at(row).name);
    return;
  }
  auto page = tavi::makeUI<ZURegionAreaViewController>();
  // The city page gets the original region screen, not this page, so returnToOpener works the same
  // from any depth.
  page->regionScreen = regionScreen;
  page->countryIndex = countryIndex;
  page->provinceIndex = row;
  if (auto navigation = navigationController()) navigation->pushViewController(page, true);
}

void ZURegionAreaViewController::sendRegion(const std::string& province, const std::string& city) {
  // One update at a time: a second tap while the first is under way sends nothing.
  if (sending_) return;
  sending_ = true;
  // A strong pointer, unlike in the profile editors: the page stays alive until the answer, so the
  // region is stored and the return is carried out.
  auto self = sharedAs<ZURegionAreaViewController>();
  ZUHttpsRequestManager::manager().requestUpdateRegionWithToken(
      ZUProfileManager::manager().accessToken().value_or(""), province, city,
      [self, province, city](const ZUResult& result, const std::optional<ZUError>& error) {
        self->sending_ = false;
        if (result && ZUErrorNo(*result) == 0) {
          auto& profile = ZUProfileManager::manager();
          profile.setProvince_name(province);
          profile.setCity_name(city);
          self->returnToOpener(std::nullopt);
          return;
        }
        // Any string, even an empty one, marks a failure for returnToOpener; nullopt marks
        // success. Both outcomes leave the region pages.
        self->returnToOpener(result ? tavi::stringValue(*result, "error_info")
                                    : (error ? error->localizedDescription : std::string()));
      });
}

// Pops to the screen beneath the region screen in one step. With the stack opener, region,
// provinces, cities, the region is found at 1 and the target is 0, so three pages go at once.
void ZURegionAreaViewController::returnToOpener(const std::optional<std::string>& failureText) {
  auto region = regionScreen.lock();
  auto navigation = region ? region->navigationController() : navigationController();
  std::shared_ptr<UIViewController> opener;
  if (navigation) {
    const auto& stack = navigation->viewControllers();
    auto at = std::find(stack.begin(), stack.end(), std::static_pointer_cast<UIViewController>(region));
    if (at != stack.end()) {
      // A region screen at the bottom of the stack has nothing beneath it and becomes the target
      // itself. The pointer is copied before popping, since the pop changes the stack that `at`
      // refers to.
      opener = at == stack.begin() ? *at : *(at - 1);
      navigation->popToViewController(opener, true);
    }
  }
  if (!failureText) return;
  // Shown on the screen the person returns to, so it outlives these pages.
  if (opener) {
    ZUHintTool::tool().showTextHUD(*failureText, 1.0f, opener->view());
  } else {
    ZUHintTool::tool().showTextHUD(*failureText, 1.0f);
  }
}
