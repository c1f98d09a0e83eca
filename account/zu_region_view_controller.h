// ZURegionViewController ("地区"): where the signed-in user says they live. The first section offers
// the region the phone's position falls in (one row, choosable only when a province and city were
// found); the second lists the countries. A country without provinces, or the located region, is
// handed to the opener through its callbacks (ZURegionChoosing) and the screen pops itself. A
// country with provinces opens its province page and then a city page (ZURegionAreaViewController);
// the city page sends the region update itself, keeps the accepted region in the profile, shows a
// refusal as a text toast, and in both cases returns to the screen that opened the region screen.
// Main thread only.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "account/zu_person_info_setting_view_controller.h"
#include "app/zu_base_view_controller.h"
#include "platform/services/location.h"
#include "platform/ui/table_view.h"

// The built-in region table: a handful of countries, some with provinces and their cities. A city's
// position is its centre, used to name where the phone is.
struct ZURegionCity {
  std::string name;
  double latitude = 0;
  double longitude = 0;
};
struct ZURegionProvince {
  std::string name;
  std::vector<ZURegionCity> cities;
};
struct ZURegionCountry {
  std::string name;
  std::vector<ZURegionProvince> provinces;
};
const std::vector<ZURegionCountry>& ZURegionCountries();

struct ZULocatedRegion {
  std::string province;
  std::string city;
};
// The province and city of the table whose centre is nearest to the position, when it lies within
// kZURegionLocateRadiusKm of it; nothing otherwise.
constexpr double kZURegionLocateRadiusKm = 50;
std::optional<ZULocatedRegion> ZURegionLocate(const tavi::CLLocationCoordinate2D& position);

class ZURegionViewController : public ZUBaseViewController,
                               public UITableViewDataSource,
                               public UITableViewDelegate,
                               public tavi::CLLocationManagerDelegate,
                               public ZURegionChoosing {
 public:
  using ZUBaseViewController::ZUBaseViewController;
  ~ZURegionViewController() override;

  std::weak_ptr<UITableView> tableView;
  std::optional<ZULocatedRegion> located;

  void setChoiceOnlyCountryBlock(std::function<void(const std::string& country)> block) override;
  void setChoiseLocationInfoBlock(std::function<void(const nlohmann::ordered_json& location)> block) override;

  void initViews() override;

  long numberOfSectionsInTableView(UITableView&) override { return 2; }
  long numberOfRowsInSection(UITableView&, long section) override;
  UITableViewCellPtr cellForRowAtIndexPath(UITableView& table, const NSIndexPath& indexPath) override;
  std::optional<CGFloat> heightForHeaderInSection(UITableView&, long section) override;
  void didSelectRowAtIndexPath(UITableView& table, const NSIndexPath& indexPath) override;

  void didUpdateLocations(tavi::CLLocationManager&, const std::vector<tavi::CLLocation>& locations) override;
  void didChangeAuthorizationStatus(tavi::CLLocationManager&, tavi::CLAuthorizationStatus status) override;

 private:
  void startLocating();
  std::function<void(const std::string&)> choiceOnlyCountryBlock_;
  std::function<void(const nlohmann::ordered_json&)> choiseLocationInfoBlock_;
  std::shared_ptr<tavi::CLLocationManager> locationManager_;
  bool handedOver_ = false;
};

// A deeper page of the region screen: the provinces of a country, or the cities of one province.
class ZURegionAreaViewController : public ZUBaseViewController,
                                   public UITableViewDataSource,
                                   public UITableViewDelegate {
 public:
  using ZUBaseViewController::ZUBaseViewController;

  std::weak_ptr<UITableView> tableView;
  // The region screen these pages were opened from; the city page returns to the screen below it.
  std::weak_ptr<ZURegionViewController> regionScreen;
  size_t countryIndex = 0;
  // Set on a city page.
  std::optional<size_t> provinceIndex;

  void initViews() override;

  long numberOfRowsInSection(UITableView&, long section) override;
  UITableViewCellPtr cellForRowAtIndexPath(UITableView& table, const NSIndexPath& indexPath) override;
  void didSelectRowAtIndexPath(UITableView& table, const NSIndexPath& indexPath) override;

 private:
  void sendRegion(const std::string& province, const std::string& city);
  void returnToOpener(const std::optional<std::string>& failureText);
  bool sending_ = false;
};
