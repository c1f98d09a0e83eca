// The region picker, a chain of up to three screens titled "地区":
//  - ZURegionViewController: the located place (one fix per screen, from ZULocationManager) and the
//    countries of "LocList.xml" (ZUParseXMLFile);
//  - ZURegionDetailedViewController: the provinces of a country with two or more;
//  - ZURegionCitiesViewController: the cities of a province (or of a country's only province), where
//    a tap saves province and city on the server (func_account_update) and in the profile and
//    returns to the screen below the countries screen, whatever the answer.
// The located place and a country without provinces go back to the opener through the blocks of
// ZURegionChoosing (friends/friends_routes.h) instead, and the countries screen closes itself.
//
// The screens hand the choice on through the defaults keys below, which also keep it for the next
// pass: the provinces and cities screens list the previous choice first (in the place of the first
// row, which takes its place). Main thread only.
#pragma once

#include <functional>
#include <memory>
#include <nlohmann/json_fwd.hpp>
#include <string>

#include "app/zu_base_view_controller.h"
#include "friends/friends_routes.h"
#include "platform/foundation/notification_center.h"
#include "platform/ui/table_view.h"

class UIActivityIndicatorView;
class UIImageView;
class UILabel;
namespace tavi {
class ProgressOverlay;
}  // namespace tavi

namespace zuregion {

inline constexpr const char* kCountryKey = "regionCountryString";
inline constexpr const char* kIsProvincesKey = "isProvinces";
inline constexpr const char* kProvincesKey = "regionProvinces";
inline constexpr const char* kCitiesKey = "regionCities";
inline constexpr const char* kProvinceKey = "regionProvincesString";
inline constexpr const char* kCityKey = "regionCitiesString";
// Values of kIsProvincesKey: the chosen country has no province, exactly one, or more.
inline constexpr const char* kZeroCount = "zeroCount";
inline constexpr const char* kOneCount = "oneCount";
inline constexpr const char* kOtherCount = "otherCount";

// `name` without one trailing `suffix` ("浙江省" → "浙江"); other text is kept as it is.
std::string withoutSuffix(const std::string& name, const std::string& suffix);

}  // namespace zuregion

// A row of the countries screen, from the interface file "ZURegionTableViewCell", which holds two
// cells: 0 the located place, 1 a country.
class ZURegionTableViewCell : public UITableViewCell {
 public:
  static constexpr const char* kNib = "ZURegionTableViewCell";
  using UITableViewCell::UITableViewCell;

  // A new cell of the variant at `index`; nullptr for another index.
  static std::shared_ptr<ZURegionTableViewCell> creat(long index);

  // Variant 0.
  std::shared_ptr<UIImageView> regionImage;
  std::shared_ptr<UILabel> regionTitleLabel;
  std::shared_ptr<UIActivityIndicatorView> activityIndicator;
  // Variant 1; selectedAreaLabel is hidden.
  std::shared_ptr<UILabel> titleLabel;
  std::shared_ptr<UILabel> selectedAreaLabel;
};

// What the three screens share: the look ("地区", the back button "icon_nav_Back-2" that pops, the
// grey ground), the table of the interface file named after the class, 44-point rows, and section
// headers that scroll away with the rows instead of sticking.
class ZURegionPageViewController : public ZUBaseViewController,
                                   public UITableViewDataSource,
                                   public UITableViewDelegate {
 public:
  static constexpr CGFloat kRowHeight = 44;
  // How much of the top the table's inset hides at most while scrolling.
  static constexpr CGFloat kScrollingHeaderHeight = 40;

  using ZUBaseViewController::ZUBaseViewController;

  // From the interface file.
  std::shared_ptr<UITableView> tableView;

  void initViews() override;

  std::optional<CGFloat> heightForRowAtIndexPath(UITableView&, const NSIndexPath&) override { return kRowHeight; }
  void scrollViewDidScroll(UIScrollView& scrollView) override;

 protected:
  // A section header: `height` high on the grouped-table ground, with `title` at (10, labelY).
  static std::shared_ptr<UIView> headerView(const std::string& title, CGFloat height, CGFloat labelY);
};

class ZURegionViewController : public ZURegionPageViewController, public ZURegionChoosing {
 public:
  // Text kept once locating failed; it stays for the life of the screen.
  static constexpr const char* kLocationFailed = "fail";

  using ZURegionPageViewController::ZURegionPageViewController;
  ~ZURegionViewController() override;

  // The countries of "LocList.xml" (an empty array when it could not be read).
  std::shared_ptr<nlohmann::ordered_json> dataArray;
  // The located place {"country", "province", "city"} without "省"/"市"; null until located.
  std::shared_ptr<nlohmann::ordered_json> regionLocationDic;
  // "<country> <province> <city>" of the located place.
  std::string automaticPositioning;
  std::string locationFailure;

  void setChoiceOnlyCountryBlock(std::function<void(const std::string& country)> block) override;
  void setChoiseLocationInfoBlock(std::function<void(const nlohmann::ordered_json& location)> block) override;

  void initDatas() override;

  long numberOfSectionsInTableView(UITableView&) override { return 2; }
  long numberOfRowsInSection(UITableView&, long section) override;
  UITableViewCellPtr cellForRowAtIndexPath(UITableView& table, const NSIndexPath& indexPath) override;
  std::optional<CGFloat> heightForHeaderInSection(UITableView&, long) override { return 30; }
  std::shared_ptr<UIView> viewForHeaderInSection(UITableView&, long section) override;
  void didSelectRowAtIndexPath(UITableView& table, const NSIndexPath& indexPath) override;

  // The "reloadTableViewNotification" of the location manager: the place a fix lies in.
  void reloadLocation(const nlohmann::ordered_json& place);

 private:
  UITableViewCellPtr locatedCell(UITableView& table);
  void chooseCountry(const nlohmann::ordered_json& country);
  void reloadTable();

  std::function<void(const std::string&)> choiceOnlyCountryBlock_;
  std::function<void(const nlohmann::ordered_json&)> choiseLocationInfoBlock_;
  tavi::NotificationCenter::Token locationObserver_;
  // Set once a choice went back to the opener: a second tap on the way out hands nothing over.
  bool handedOver_ = false;
};

class ZURegionDetailedViewController : public ZURegionPageViewController {
 public:
  using ZURegionPageViewController::ZURegionPageViewController;

  // The provinces of "regionProvinces", the previous choice first.
  std::shared_ptr<nlohmann::ordered_json> regionProvincesArray;

  void initDatas() override;

  long numberOfRowsInSection(UITableView&, long section) override;
  UITableViewCellPtr cellForRowAtIndexPath(UITableView& table, const NSIndexPath& indexPath) override;
  std::optional<CGFloat> heightForHeaderInSection(UITableView&, long) override { return 40; }
  std::shared_ptr<UIView> viewForHeaderInSection(UITableView&, long section) override;
  void didSelectRowAtIndexPath(UITableView& table, const NSIndexPath& indexPath) override;
};

class ZURegionCitiesViewController : public ZURegionPageViewController {
 public:
  using ZURegionPageViewController::ZURegionPageViewController;

  // How long the waiting overlay stays at most while the region is saved.
  static constexpr float kWaitingDelay = 10.0f;
  static constexpr float kFailureDelay = 1.0f;

  // The cities of "regionCities", the previous choice first.
  std::shared_ptr<nlohmann::ordered_json> regionCitiesArray;
  // The waiting overlay while the region is saved.
  std::shared_ptr<tavi::ProgressOverlay> hub;

  void initDatas() override;

  long numberOfRowsInSection(UITableView&, long section) override;
  UITableViewCellPtr cellForRowAtIndexPath(UITableView& table, const NSIndexPath& indexPath) override;
  std::optional<CGFloat> heightForHeaderInSection(UITableView&, long) override { return 40; }
  std::shared_ptr<UIView> viewForHeaderInSection(UITableView&, long section) override;
  void didSelectRowAtIndexPath(UITableView& table, const NSIndexPath& indexPath) override;

 private:
  void sendRegion(const std::string& province, const std::string& city);
  void hideWaiting();
  // One save at a time: taps while one is under way send nothing.
  bool sending_ = false;
};

// The interface files of the three screens and of ZURegionTableViewCell.
void registerRegionNibs();
