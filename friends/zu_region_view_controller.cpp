/*
 * Drives three table screens on which a person picks a region: a country (or the place found by
 * positioning), then a province, then a city. The screens pass nothing to each other directly:
 * each one keeps the chosen name and the next level's array in the user defaults, and the next
 * screen reads them back in its initDatas, so every keep must come before the push. The countries
 * screen closes the picker itself for a located place or a country without provinces. Otherwise
 * the cities screen sends the choice to the server and, once the answer is in, pops back to the
 * screen that opened the picker. The kept province count kind decides which kept name is sent as
 * the province.
 */
#include "friends/zu_region_view_controller.h"

#include <algorithm>
#include <nlohmann/json.hpp>

#include "account/profile/zu_profile_manager.h"
#include "api/zu_https_request_manager.h"
#include "app/uiviewcontroller_navbar.h"
#include "app/zu_hint_tool.h"
#include "app/zu_location_manager.h"
#include "friends/zu_parse_xml_file.h"
#include "platform/foundation/json.h"
#include "platform/foundation/log.h"
#include "platform/foundation/user_defaults.h"
#include "platform/ui/image.h"
#include "platform/ui/image_view.h"
#include "platform/ui/interface_builder.h"
#include "platform/ui/label.h"
#include "platform/ui/navigation_controller.h"
#include "platform/ui/simple_controls.h"
#include "platform/ui/window.h"

using Json = nlohmann::ordered_json;

namespace {

constexpr const char* kLogTag = "Region";
constexpr const char* kTitle = "地区";
const UIColor kBackground(244.0 / 255, 244.0 / 255, 244.0 / 255, 1);
const UIColor kDimmed(117.0 / 255, 117.0 / 255, 117.0 / 255, 1);
const UIColor kText(74.0 / 255, 74.0 / 255, 74.0 / 255, 1);

namespace zu_region_view_controller {
CGFloat screenWidth() { return UIScreen::mainScreen().bounds().size.width; }
}  // namespace zu_region_view_controller

UIFont regularFont(CGFloat size) { return UIFont::fontWithName("PingFangSC-Regular", size); }

namespace zu_region_view_controller {
std::shared_ptr<UILabel> makeLabel(CGRect frame, CGFloat size, const UIColor& colour) {
  auto label = std::make_shared<UILabel>(frame);
  label->setFont(regularFont(size));
  label->setTextColor(colour);
  return label;
}
}  // namespace zu_region_view_controller

// The name is also what identifies an entry: the previous choice is found again by comparing
// names, so of two entries with the same name the first one after the top row is taken.
std::string nameOf(const Json& entry) { return tavi::stringValue(entry, "Name"); }

// ---- The defaults through which the screens hand the choice on

void keep(const char* key, tavi::PlistValue value) {
  // Storing and writing out are checked separately, and a failure of either is only logged.
  // Callers get no result and carry on with their push or request.
  auto& defaults = tavi::UserDefaults::standard();
  if (!defaults.setObject(std::move(value), key)) TAVI_LOG(Warning, kLogTag, std::string(key) + " could not be kept");
  if (!defaults.synchronize()) TAVI_LOG(Warning, kLogTag, "the defaults could not be written");
}

// The defaults take property list values, so the JSON has to convert first. When it does not,
// nothing is written and whatever the key held before stays there for the next screen to read.
void keepArray(const char* key, const Json& array) {
  auto value = tavi::PlistValue::fromJson(array);
  if (!value) {
    TAVI_LOG(Warning, kLogTag, std::string(key) + " could not be kept");
    return;
  }
  keep(key, std::move(*value));
}

// A key that was never written reads as an empty text, so callers treat "absent" and "empty"
// alike.
std::string keptText(const char* key) { return tavi::UserDefaults::standard().stringForKey(key).value_or(""); }

// The array kept under `key`, with the entry named by the text kept under `chosenKey` swapped
// with the first, so the previous choice comes first.
std::shared_ptr<Json> keptArrayPreviousFirst(const char* key, const char* chosenKey) {
  // Starting from an empty array means callers get a usable list even when nothing is kept under
  // the key or the kept value does not convert.
  auto list = std::make_shared<Json>(Json::array());
  if (auto kept = tavi::UserDefaults::standard().arrayForKey(key)) {
    Json read;
    if (tavi::PlistValue(std::move(*kept)).toJson(&read) && read.is_array()) *list = std::move(read);
  }
  const std::string chosen = keptText(chosenKey);
  if (chosen.empty()) return list;
  // Starts at 1 because a choice already in front needs no move, which also keeps empty and
  // one-entry lists out of the loop. It is a swap, not a shift: A, B, C, D with C chosen becomes
  // C, B, A, D. Only this copy changes; the kept array keeps its order.
  for (size_t i = 1; i < list->size(); ++i) {
    if (nameOf((*list)[i]) == chosen) {
      std::swap((*list)[0], (*list)[i]);
      break;
    }
  }
  return list;
}

// ---- Interface files

std::vector<std::shared_ptr<tavi::Object>> buildRegionCells(const std::shared_ptr<UIResponder>&) {
  const CGFloat width = zu_region_view_controller::screenWidth();
  const CGFloat height = ZURegionPageViewController::kRowHeight;

  auto located = tavi::makeUI<ZURegionTableViewCell>(UITableViewCellStyle::Default, "ZURegionLocatedCell");
  located->setFrame(CGRectMake(0, 0, width, height));
  // The picture and the spinner share one centre, so one can take the other's place without a
  // jump: 15 + 16/2 = 13 + 20/2 = 23 across, and 14 + 16/2 = 12 + 20/2 = 22 down.
  located->regionImage = std::make_shared<UIImageView>(CGRectMake(15, 14, 16, 16));
  located->regionImage->setContentMode(UIViewContentMode::ScaleAspectFit);
  located->activityIndicator = tavi::makeUI<UIActivityIndicatorView>(UIActivityIndicatorViewStyle::Gray);
  located->activityIndicator->setFrame(CGRectMake(13, 12, 20, 20));
  // Starting at 41 and 56 narrower than the row, the label leaves 15 points free on the right: on
  // a 375 point screen it runs from 41 to 360.
  located->regionTitleLabel = zu_region_view_controller::makeLabel(CGRectMake(41, 12, width - 56, 20), 15, kText);
  for (const std::shared_ptr<UIView>& view : std::vector<std::shared_ptr<UIView>>{
           located->regionImage, located->activityIndicator, located->regionTitleLabel}) {
    located->contentView()->addSubview(view);
  }

  auto country = tavi::makeUI<ZURegionTableViewCell>(UITableViewCellStyle::Default, "ZURegionCountryCell");
  country->setFrame(CGRectMake(0, 0, width, height));
  country->titleLabel = zu_region_view_controller::makeLabel(CGRectMake(15, 12, width - 200, 20), 15, kText);
  // Begins exactly where the title ends and stops 35 points before the edge, which leaves room for
  // the arrow. At a width of 375 the title covers 15 to 190 and this label 190 to 340.
  country->selectedAreaLabel = zu_region_view_controller::makeLabel(CGRectMake(width - 185, 12, 150, 20), 14, kDimmed);
  country->selectedAreaLabel->setTextAlignment(NSTextAlignment::Right);
  country->selectedAreaLabel->setHidden(true);
  country->contentView()->addSubview(country->titleLabel);
  country->contentView()->addSubview(country->selectedAreaLabel);
  // The order is a contract with ZURegionTableViewCell::creat: index 0 is the located row, index 1
  // a country row.
  return {located, country};
}

// Every screen of the picker: a plain table over the whole view, on the grey ground.
std::vector<std::shared_ptr<tavi::Object>> buildRegionPage(const std::shared_ptr<UIResponder>& owner) {
  auto root = std::make_shared<UIView>(UIScreen::mainScreen().bounds());
  root->setBackgroundColor(kBackground);
  auto table = tavi::makeUI<UITableView>(root->bounds(), UITableViewStyle::Plain);
  table->setAutoresizingMask(UIViewAutoresizingFlexibleWidth | UIViewAutoresizingFlexibleHeight);
  table->setBackgroundColor(kBackground);
  // No lines under the last row.
  table->setTableFooterView(std::make_shared<UIView>(CGRectZero));
  root->addSubview(table);
  // One builder serves all three screens, so the owner is matched by their common base class. An
  // owner of another type gets no table or view set and has only the returned root.
  if (auto screen = std::dynamic_pointer_cast<ZURegionPageViewController>(owner)) {
    screen->tableView = table;
    screen->setView(root);
  }
  return {root};
}

// The toolkit lays out room for a disclosure indicator but draws none: the arrow picture shows it.
void setDisclosure(UITableViewCell& cell, bool deeper) {
  cell.setAccessoryType(deeper ? UITableViewCellAccessoryType::DisclosureIndicator : UITableViewCellAccessoryType::None);
  // Cells are reused, so a row without a next level must drop the arrow an earlier row left
  // behind. A cell that already has an accessory view keeps it instead of getting a new picture
  // each time.
  if (!deeper) {
    cell.setAccessoryView(nullptr);
  } else if (!cell.accessoryView()) {
    auto arrow = std::make_shared<UIImageView>(UIImage::imageNamed("icon_arrow_right"));
    arrow->setFrame(CGRectMake(0, 0, 8, 13));
    cell.setAccessoryView(arrow);
  }
}

// A plain row of the provinces and cities screens.
UITableViewCellPtr nameCell(UITableView& table, const char* identifier, const std::string& name, bool deeper) {
  // Text, font, colour and arrow are set on every call, because a dequeued cell still carries what
  // its last row showed.
  auto cell = table.dequeueReusableCellWithIdentifier(identifier);
  if (!cell) cell = tavi::makeUI<UITableViewCell>(UITableViewCellStyle::Default, identifier);
  cell->textLabel()->setText(name);
  cell->textLabel()->setFont(regularFont(15));
  cell->textLabel()->setTextColor(kText);
  setDisclosure(*cell, deeper);
  cell->setSelectionStyle(UITableViewCellSelectionStyle::None);
  return cell;
}

// Gives nullptr for a missing list, a negative row or a row past the end: with three entries row 2
// is the last one and row 3 gives nullptr. The pointer leads into the list itself, so it must not
// be kept beyond a change to that list.
const Json* entryAt(const std::shared_ptr<Json>& list, const NSIndexPath& indexPath) {
  if (!list || indexPath.row < 0 || static_cast<size_t>(indexPath.row) >= list->size()) return nullptr;
  return &(*list)[static_cast<size_t>(indexPath.row)];
}

// A list that has not been loaded yet counts as empty, so the table can ask before initDatas has
// run.
long countOf(const std::shared_ptr<Json>& list) { return list ? static_cast<long>(list->size()) : 0; }

}  // namespace

// Works on bytes, which is sound for UTF-8 as long as the suffix is whole characters: "广东省" is 9
// bytes, the suffix "省" 3, and the first 6 bytes are "广东". At most one suffix is removed, and a
// name equal to the suffix becomes empty. The size check keeps the subtraction below from wrapping
// around.
std::string zuregion::withoutSuffix(const std::string& name, const std::string& suffix) {
  if (suffix.empty() || name.size() < suffix.size()) return name;
  if (name.compare(name.size() - suffix.size(), suffix.size(), suffix) != 0) return name;
  return name.substr(0, name.size() - suffix.size());
}

// Has to run before a cell is loaded through creat, which looks its builder up by the name
// registered here. The three screens share one builder, since their views differ only in the rows.
void registerRegionNibs() {
  tavi::InterfaceBuilder::registerNib(ZURegionTableViewCell::kNib, buildRegionCells);
  for (const char* screen : {"ZURegionViewController", "ZURegionDetailedViewController", "ZURegionCitiesViewController"}) {
    tavi::InterfaceBuilder::registerNib(screen, buildRegionPage);
  }
}

// ---- Cell

std::shared_ptr<ZURegionTableViewCell> ZURegionTableViewCell::creat(long index) {
  // A negative index is turned away here because the cast to size_t would make it a huge position.
  if (index < 0) return nullptr;
  return tavi::InterfaceBuilder::loadObject<ZURegionTableViewCell>(kNib, static_cast<size_t>(index));
}

// ---- What the three screens share

void ZURegionPageViewController::initViews() {
  if (auto root = view()) root->setBackgroundColor(kBackground);
  setTitle(kTitle);
  UIViewControllerNavBar::addLeftBarButtonItem(
      *this, UIImage::imageNamed("icon_nav_Back-2"),
      tavi::bindAction(sharedAs<ZUBaseViewController>(), &ZUBaseViewController::actionBack));
  // The title and back button are already set at this point; without a table only the hookup of
  // rows and taps is left out.
  if (!tableView) return;
  auto self = sharedAs<ZURegionPageViewController>();
  tableView->setDataSource(self);
  tableView->setDelegate(self);
}

// Lets the section headers scroll away with the rows. A plain table pins its headers at the top
// inset, so a negative inset that follows the offset moves the pinning line out of view. If the
// limit were 30, an offset of 10 would give an inset of -10, and an offset of 50 would stay at
// -30.
void ZURegionPageViewController::scrollViewDidScroll(UIScrollView& scrollView) {
  const CGFloat y = scrollView.contentOffset().y;
  // While the table is pulled down past its top the inset stays as it was.
  if (y < 0) return;
  UIEdgeInsets insets = scrollView.contentInset();
  insets.top = y < kScrollingHeaderHeight ? -y : -kScrollingHeaderHeight;
  scrollView.setContentInset(insets);
}

// The label is 20 high, so the caller's numbers place it: height 30 with labelY 5 centres it,
// while 40 with 15 sets it low, with 5 points beneath.
std::shared_ptr<UIView> ZURegionPageViewController::headerView(const std::string& title, CGFloat height, CGFloat labelY) {
  auto header = std::make_shared<UIView>(CGRectMake(0, 0, zu_region_view_controller::screenWidth(), height));
  header->setBackgroundColor(UIColor::groupTableViewBackgroundColor());
  auto label = zu_region_view_controller::makeLabel(CGRectMake(10, labelY, 100, 20), 14, kDimmed);
  label->setText(title);
  header->addSubview(label);
  return header;
}

// ---- Countries

ZURegionViewController::~ZURegionViewController() {
  // The token is empty when initDatas never ran, and then there is nothing to remove.
  if (locationObserver_) tavi::NotificationCenter::defaultCenter().removeObserver(locationObserver_);
}

// Called when the chosen country has no provinces. It may stay unset; the screen then just closes.
void ZURegionViewController::setChoiceOnlyCountryBlock(std::function<void(const std::string&)> block) {
  choiceOnlyCountryBlock_ = std::move(block);
}

// Receives the cleaned place from reloadLocation, with "country", "province" and "city", not the
// raw one from the notification.
void ZURegionViewController::setChoiseLocationInfoBlock(std::function<void(const Json&)> block) {
  choiseLocationInfoBlock_ = std::move(block);
}

void ZURegionViewController::initDatas() {
  // Both callbacks below may fire after the screen has been closed, so they hold it weakly and do
  // nothing once it is gone.
  std::weak_ptr<ZURegionViewController> weak = sharedAs<ZURegionViewController>();
  // Observed before locating starts, so no place can slip past.
  locationObserver_ = tavi::NotificationCenter::defaultCenter().addObserver(
      this, ZULocationManager::kReloadTableViewNotification, nullptr, [weak](const tavi::Notification& notification) {
        auto self = weak.lock();
        // The pointer form of any_cast yields nullptr for an object of another type instead of
        // throwing, so such a notification is ignored.
        const auto* place = std::any_cast<Json>(&notification.object());
        if (self && place) self->reloadLocation(*place);
      });
  auto& location = ZULocationManager::sharedLocationManager();
  location.setLocationFailureBlock([weak] {
    if (auto self = weak.lock()) {
      self->locationFailure = kLocationFailed;
      self->reloadTable();
    }
  });
  location.startLocation();
  // Created before parsing, so that a missing or broken file leaves an empty list rather than
  // none.
  dataArray = std::make_shared<Json>(Json::array());
  // Capturing the bare this is fine here because the block runs, if at all, before
  // startAnalysisWith returns.
  ZUParseXMLFile().startAnalysisWith([this](const Json& countries) { *dataArray = countries; });
}

// Strips the province and city endings and builds the row's text: "中国", "广东省" and "深圳市" become "中国
// 广东 深圳". An empty part keeps its separating space. The cleaned object is also what a tap on the
// row hands over.
void ZURegionViewController::reloadLocation(const Json& place) {
  auto cleaned = std::make_shared<Json>(Json::object());
  (*cleaned)["country"] = tavi::stringValue(place, "country");
  (*cleaned)["province"] = zuregion::withoutSuffix(tavi::stringValue(place, "province"), "省");
  (*cleaned)["city"] = zuregion::withoutSuffix(tavi::stringValue(place, "city"), "市");
  automaticPositioning = (*cleaned)["country"].get<std::string>() + " " + (*cleaned)["province"].get<std::string>() +
                         " " + (*cleaned)["city"].get<std::string>();
  regionLocationDic = std::move(cleaned);
  reloadTable();
}

void ZURegionViewController::reloadTable() {
  if (tableView) tableView->reloadData();
}

// Section 0 is the single row for the located place; the other section lists the countries.
long ZURegionViewController::numberOfRowsInSection(UITableView&, long section) {
  return section == 0 ? 1 : countOf(dataArray);
}

std::shared_ptr<UIView> ZURegionViewController::viewForHeaderInSection(UITableView&, long section) {
  return headerView(section == 0 ? "定位到的位置" : "全部", 30, 5);
}

UITableViewCellPtr ZURegionViewController::locatedCell(UITableView& table) {
  auto cell = std::dynamic_pointer_cast<ZURegionTableViewCell>(table.dequeueReusableCellWithIdentifier("ZURegionLocatedCell"));
  if (!cell) cell = ZURegionTableViewCell::creat(0);
  if (!cell) return std::make_shared<UITableViewCell>();
  cell->setSelectionStyle(UITableViewCellSelectionStyle::None);
  // The order of these checks decides the row: a failure comes before any place, and "no place
  // yet" means still locating. didSelectRowAtIndexPath tests the same two fields, so a tap counts
  // only when the last of the three states is showing. Each branch sets text, colour, picture and
  // spinner in full, as the cell may come from another state.
  if (locationFailure == kLocationFailed) {
    cell->regionTitleLabel->setText("无法获取你的位置信息");
    cell->regionTitleLabel->setTextColor(kDimmed);
    cell->regionImage->setImage(UIImage::imageNamed("icon_locationFiled_warning"));
    cell->activityIndicator->stopAnimating();
    cell->activityIndicator->setHidden(true);
  } else if (!regionLocationDic) {
    cell->regionTitleLabel->setText("定位中...");
    cell->regionTitleLabel->setTextColor(kText);
    cell->regionImage->setImage(nullptr);
    cell->activityIndicator->setHidden(false);
    cell->activityIndicator->startAnimating();
  } else {
    cell->regionTitleLabel->setText(automaticPositioning);
    cell->regionTitleLabel->setTextColor(kText);
    cell->regionImage->setImage(UIImage::imageNamed("icon_Shape_image"));
    cell->activityIndicator->stopAnimating();
    cell->activityIndicator->setHidden(true);
  }
  return cell;
}

UITableViewCellPtr ZURegionViewController::cellForRowAtIndexPath(UITableView& table, const NSIndexPath& indexPath) {
  if (indexPath.section == 0) return locatedCell(table);
  auto cell = std::dynamic_pointer_cast<ZURegionTableViewCell>(table.dequeueReusableCellWithIdentifier("ZURegionCountryCell"));
  if (!cell) cell = ZURegionTableViewCell::creat(1);
  if (!cell) return std::make_shared<UITableViewCell>();
  cell->setSelectionStyle(UITableViewCellSelectionStyle::None);
  cell->selectedAreaLabel->setHidden(true);
  const Json* country = entryAt(dataArray, indexPath);
  cell->titleLabel->setText(country ? nameOf(*country) : "");
  // The arrow follows the branch in chooseCountry: a country without provinces ends the picker, so
  // its row promises no further screen.
  const bool hasProvinces = country && !tavi::arrayValue(*country, "provinces").empty();
  setDisclosure(*cell, hasProvinces);
  return cell;
}

void ZURegionViewController::didSelectRowAtIndexPath(UITableView&, const NSIndexPath& indexPath) {
  // The closing animation leaves the row tappable for a moment; without this flag a second tap
  // would call the block again and pop one more screen. Pushing a further screen does not set it,
  // so a person who comes back can choose another country.
  if (handedOver_) return;
  if (indexPath.section == 0) {
    // Only a place the row shows is handed over: not while locating, not after a failure.
    if (!regionLocationDic || locationFailure == kLocationFailed) return;
    // Set before the block runs, so that even a selection made from inside the block is ignored.
    handedOver_ = true;
    if (choiseLocationInfoBlock_) choiseLocationInfoBlock_(*regionLocationDic);
    if (auto navigation = navigationController()) navigation->popViewControllerAnimated(true);
    return;
  }
  if (const Json* country = entryAt(dataArray, indexPath)) chooseCountry(*country);
}

void ZURegionViewController::chooseCountry(const Json& country) {
  const std::string name = nameOf(country);
  // Kept in every case: the cities screen sends this name as the province when the country has
  // only one.
  keep(zuregion::kCountryKey, name);
  const Json& provinces = tavi::arrayValue(country, "provinces");
  auto navigation = navigationController();
  // The number of provinces picks the way on: none closes the picker here, one goes straight to
  // the cities, and two or more show the provinces first. The kind kept in each branch overwrites
  // the one from an earlier choice.
  if (provinces.empty()) {
    keep(zuregion::kIsProvincesKey, zuregion::kZeroCount);
    handedOver_ = true;
    if (choiceOnlyCountryBlock_) choiceOnlyCountryBlock_(keptText(zuregion::kCountryKey));
    if (navigation) navigation->popViewControllerAnimated(true);
    return;
  }
  if (provinces.size() == 1) {
    // The cities screen reads this array and the kind below, so both are written before the push.
    // The single province's own name is not kept.
    keepArray(zuregion::kCitiesKey, tavi::arrayValue(provinces[0], "citys"));
    keep(zuregion::kIsProvincesKey, zuregion::kOneCount);
    if (navigation) navigation->pushViewController(tavi::makeUI<ZURegionCitiesViewController>(), true);
    return;
  }
  keep(zuregion::kIsProvincesKey, zuregion::kOtherCount);
  keepArray(zuregion::kProvincesKey, provinces);
  if (navigation) navigation->pushViewController(tavi::makeUI<ZURegionDetailedViewController>(), true);
}

// ---- Provinces

void ZURegionDetailedViewController::initDatas() {
  // The previous province goes to the top, so rows follow this reordered list and not the order of
  // the kept array. Rows and taps must both look entries up here.
  regionProvincesArray = keptArrayPreviousFirst(zuregion::kProvincesKey, zuregion::kProvinceKey);
}

long ZURegionDetailedViewController::numberOfRowsInSection(UITableView&, long) { return countOf(regionProvincesArray); }

UITableViewCellPtr ZURegionDetailedViewController::cellForRowAtIndexPath(UITableView& table, const NSIndexPath& indexPath) {
  const Json* province = entryAt(regionProvincesArray, indexPath);
  // The arrow is shown for every province because a tap always leads to the cities, even when the
  // province has none.
  return nameCell(table, "proviesCell", province ? nameOf(*province) : "", true);
}

std::shared_ptr<UIView> ZURegionDetailedViewController::viewForHeaderInSection(UITableView&, long) {
  return headerView("全部", 40, 15);
}

void ZURegionDetailedViewController::didSelectRowAtIndexPath(UITableView&, const NSIndexPath& indexPath) {
  const Json* province = entryAt(regionProvincesArray, indexPath);
  if (!province) return;
  // The cities and the province name belong together and must both be in the defaults before the
  // next screen loads.
  keepArray(zuregion::kCitiesKey, tavi::arrayValue(*province, "citys"));
  keep(zuregion::kProvinceKey, nameOf(*province));
  if (auto navigation = navigationController()) {
    navigation->pushViewController(tavi::makeUI<ZURegionCitiesViewController>(), true);
  }
}

// ---- Cities

void ZURegionCitiesViewController::initDatas() {
  // The kept city may come from another province; when no name matches, the order stays as it was.
  regionCitiesArray = keptArrayPreviousFirst(zuregion::kCitiesKey, zuregion::kCityKey);
}

long ZURegionCitiesViewController::numberOfRowsInSection(UITableView&, long) { return countOf(regionCitiesArray); }

UITableViewCellPtr ZURegionCitiesViewController::cellForRowAtIndexPath(UITableView& table, const NSIndexPath& indexPath) {
  const Json* city = entryAt(regionCitiesArray, indexPath);
  return nameCell(table, "cell", city ? nameOf(*city) : "", false);
}

std::shared_ptr<UIView> ZURegionCitiesViewController::viewForHeaderInSection(UITableView&, long) {
  return headerView("全部", 40, 15);
}

void ZURegionCitiesViewController::didSelectRowAtIndexPath(UITableView&, const NSIndexPath& indexPath) {
  const Json* city = entryAt(regionCitiesArray, indexPath);
  // While a request is under way further taps are ignored, so only one answer at a time can close
  // the picker. The flag falls again when the answer arrives.
  if (!city || sending_) return;
  keep(zuregion::kCityKey, nameOf(*city));
  hub = ZUHintTool::tool().showTextHUDWithIndicator("", kWaitingDelay);
  // Written by chooseCountry on the way here; it tells whether the person passed through the
  // provinces screen.
  const std::string kind = keptText(zuregion::kIsProvincesKey);
  const std::string cityName = keptText(zuregion::kCityKey);
  if (kind == zuregion::kOneCount) {
    // A country of one province: the country stands in the province's place.
    sendRegion(keptText(zuregion::kCountryKey), cityName);
  } else if (kind == zuregion::kOtherCount) {
    sendRegion(keptText(zuregion::kProvinceKey), cityName);
  } else {
    // Nothing to send: the overlay would only wait out its ten seconds.
    TAVI_LOG(Warning, kLogTag, "no country kind kept for the chosen city; nothing sent");
    hideWaiting();
  }
}

namespace {

// The screen the picker was opened from: the one just below the nearest countries screen under
// `page` in the stack (nullptr when there is none, or the countries screen is the root).
std::shared_ptr<UIViewController> pickerOpener(const UINavigationController& navigation, const UIViewController& page) {
  const auto& stack = navigation.viewControllers();
  // Starts one past the end, so if the page is not in the stack the search covers all of it from
  // the top.
  size_t at = stack.size();
  for (size_t i = 0; i < stack.size(); ++i) {
    if (stack[i].get() == &page) at = i;
  }
  // Comparing before decrementing leaves the index usable inside the body, skips the page itself
  // and ends cleanly at 0 with an unsigned type. For opener, countries, provinces, cities the page
  // is at 3; the search tests 2, then finds the countries screen at 1 and returns the screen at 0.
  while (at-- > 0) {
    if (dynamic_cast<ZURegionViewController*>(stack[at].get()) != nullptr) return at > 0 ? stack[at - 1] : nullptr;
  }
  return nullptr;
}

}  // namespace

void ZURegionCitiesViewController::sendRegion(const std::string& province, const std::string& city) {
  sending_ = true;
  auto navigation = navigationController();
  // Taken now: by the time the answer comes the stack may have changed.
  std::weak_ptr<UINavigationController> weakNavigation = navigation;
  auto below = navigation ? pickerOpener(*navigation, *this) : nullptr;
  // Recorded separately because later an empty weak pointer could mean either that there was no
  // opener or that it has since gone. Only the first may pop to the root.
  const bool toRoot = !below;
  std::weak_ptr<UIViewController> opener = below;
  std::weak_ptr<ZURegionCitiesViewController> weak = sharedAs<ZURegionCitiesViewController>();
  ZUHttpsRequestManager::manager().requestUpdateRegionWithToken(
      ZUProfileManager::manager().accessToken().value_or(""), province, city,
      [weak, weakNavigation, opener, toRoot, province, city](const ZUResult& result, const std::optional<ZUError>& error) {
        // Only the flag and the overlay need this screen. The profile update and the closing below
        // go ahead even if it is already gone.
        if (auto self = weak.lock()) {
          self->sending_ = false;
          self->hideWaiting();
        }
        // The profile changes only once the server has accepted the region, and takes the very
        // names that were sent, which the callback holds as its own copies.
        if (result && ZUErrorNo(*result) == 0) {
          auto& profile = ZUProfileManager::manager();
          profile.setProvince_name(province);
          profile.setCity_name(city);
        } else if (result) {
          // The server answered but refused, so its own text is shown; the branch after this
          // covers a request that brought no result at all.
          ZUHintTool::tool().showTextHUD(tavi::stringValue(*result, "error_info"), kFailureDelay);
        } else {
          ZUHintTool::tool().showTextHUD(error ? error->localizedDescription : std::string(), kFailureDelay);
        }
        // Reached after a failure as well, so the picker closes whatever the answer was. The
        // pointer is also empty when the screen had no navigation controller at the time of
        // sending.
        auto navigation = weakNavigation.lock();
        if (!navigation) return;
        if (toRoot) {
          navigation->popToRootViewControllerAnimated(true);
          return;
        }
        auto target = opener.lock();
        const auto& stack = navigation->viewControllers();
        // Gone already when the person went further back meanwhile: nothing left to close.
        if (target && std::find(stack.begin(), stack.end(), target) != stack.end()) {
          navigation->popToViewController(target, true);
        }
      });
}

// Dropping the overlay after hiding it makes a second call do nothing.
void ZURegionCitiesViewController::hideWaiting() {
  if (hub) hub->hideAnimated(true);
  hub.reset();
}
