/*
 * Turns a press of the Match button into a location fix, a search and a list laid over the map.
 * The fix arrives in didUpdateLocations, which writes the position to the profile before it calls
 * startMatch, because the list takes its position from there. startMatch makes a new list and
 * plays the rings until the answer comes. Taps in the list come back through its blocks, as a
 * friend request or a stranger's page. The request callbacks hold the screen weakly and do nothing
 * once it is gone.
 */
#include "match/zu_location_view_controller.h"

#include <nlohmann/json.hpp>

#include "account/profile/zu_profile_manager.h"
#include "api/zu_request_manager.h"
#include "app/uiviewcontroller_navbar.h"
#include "app/zu_hint_tool.h"
#include "app/zu_screen_routes.h"
#include "friends/friends_routes.h"
#include "match/match_routes.h"
#include "match/zu_location_item_view.h"
#include "platform/foundation/text.h"
#include "platform/ui/constraint.h"
#include "match/zu_match_common.h"
#include "platform/foundation/json.h"
#include "platform/foundation/log.h"
#include "platform/ui/button.h"
#include "platform/ui/image.h"
#include "platform/ui/interface_builder.h"
#include "platform/ui/label.h"
#include "platform/ui/navigation_controller.h"
#include "platform/ui/window.h"

namespace {

using Json = nlohmann::ordered_json;
constexpr long kSourceChannel = 2;
constexpr float kRefusalSeconds = 1.5f;

// Gives six decimals of the float, not of the original double: 30.2741 becomes "30.274099".
std::string fixed(float value) {
  return tavi::format("%f", static_cast<double>(value));
}

}  // namespace

ZULocationViewController::ZULocationViewController() : ZUBaseViewController("ZULocationViewController") {}

ZULocationViewController::~ZULocationViewController() {
  // Reads the member directly, because the accessor would create the rings just to stop them.
  if (animationView_) animationView_->animate(false);
}

std::shared_ptr<tavi::CLLocationManager> ZULocationViewController::locationManager() {
  if (!locationManager_) locationManager_ = tavi::CLLocationManager::create();
  return locationManager_;
}

std::shared_ptr<ZULocationSearchAnimateView> ZULocationViewController::animationView() {
  // The size is taken from the view's bounds at the first call. Later calls return the same rings,
  // also after they were taken off the screen.
  if (!animationView_) animationView_ = tavi::makeUI<ZULocationSearchAnimateView>(view()->bounds());
  return animationView_;
}

void ZULocationViewController::initViews() {
  auto self = std::static_pointer_cast<ZULocationViewController>(shared_from_this());
  if (auto match = matchBtn.lock()) {
    // Half the button's side of 100 points, which makes it a circle.
    match->layer().setCornerRadius(50);
    match->setClipsToBounds(true);
  }
  auto manager = locationManager();
  manager->delegate = std::static_pointer_cast<tavi::CLLocationManagerDelegate>(self);
  manager->distanceFilter = 50;
  manager->desiredAccuracy = tavi::kCLLocationAccuracyBest;
  if (auto map = myMapView.lock()) {
    map->delegate = std::static_pointer_cast<MKMapViewDelegate>(self);
    map->mapType = MKMapType::Standard;
    map->zoomEnabled = false;
    // With scrolling, zooming and user tracking off, the region shown is the one
    // didUpdateLocations sets.
    map->scrollEnabled = false;
    map->showsUserLocation = false;
    map->userTrackingMode = MKUserTrackingMode::None;
  }
  manager->requestWhenInUseAuthorization();
  UIViewControllerNavBar::setCustomTitle(*this, "附近的人");
  UIViewControllerNavBar::addLeftBarButtonItem(*this, UIImage::imageNamed("icon_nav_Back-1"),
                                               tavi::bindAction(std::static_pointer_cast<ZUBaseViewController>(self), &ZUBaseViewController::actionBack));
  // The list's prototype screen, presented over this one.
  UIViewControllerNavBar::addRightBarButtonItem(
      *this, nullptr, std::string("列表"), zumatch::pingFang(16), zumatch::grey(74),
      tavi::bindAction(std::static_pointer_cast<ZULocationViewController>(self), &ZULocationViewController::showListPrototype));
}

void ZULocationViewController::showListPrototype() {
  // When the factory gives no screen, the tap does nothing.
  if (auto prototype = ZUViewControllerFactory::viewControllerWithClass(kZULocationItemClass)) {
    presentViewController(prototype, true);
  }
}

// Only starts the updates; the search goes on in didUpdateLocations once a position arrives.
void ZULocationViewController::actionMatchBtn() { locationManager()->startUpdatingLocation(); }

void ZULocationViewController::didUpdateLocations(tavi::CLLocationManager& manager, const std::vector<tavi::CLLocation>& locations) {
  // back() on an empty vector is undefined, so an empty update is dropped and the manager keeps
  // running.
  if (locations.empty()) return;
  // The last location is the most recent one. It is narrowed to float once, so the map and the
  // profile get the same value.
  const float latitude = static_cast<float>(locations.back().coordinate.latitude);
  const float longitude = static_cast<float>(locations.back().coordinate.longitude);
  if (auto map = myMapView.lock()) {
    // A span of 0.1 degrees of latitude is about 11 km from top to bottom.
    map->setRegion(MKCoordinateRegionMake({latitude, longitude}, {0.1, 0.1}), false);
  }
  auto& profile = ZUProfileManager::manager();
  // Both values must be stored before startMatch, since the new list sends its first request while
  // it loads.
  profile.setUserLatitude(fixed(latitude));
  profile.setUserLongitude(fixed(longitude));
  // Ends the updates after one fix; otherwise each later one would build another list and search
  // again.
  manager.stopUpdatingLocation();
  startMatch();
}

void ZULocationViewController::didFailWithError(tavi::CLLocationManager&, int) {
  auto& profile = ZUProfileManager::manager();
  // Both halves are cleared together, so a later list request finds no position instead of an
  // outdated one.
  profile.setUserLatitude(std::nullopt);
  profile.setUserLongitude(std::nullopt);
  zumatch::presentGPSAlert(std::static_pointer_cast<UIViewController>(shared_from_this()));
}

void ZULocationViewController::startMatch() {
  // Takes the list of an earlier press off the screen before the member is pointed at the new one.
  if (locationItemView_ && locationItemView_->superview()) locationItemView_->removeFromSuperview();
  // Loading the list already sends one request, so with the one asked for below a press makes two.
  auto list = ZULocationItemView::create();
  locationItemView_ = list;
  auto rings = animationView();
  // Rings still on screen from a search under way keep playing and are not added a second time.
  if (!rings->superview()) {
    view()->addSubview(rings);
    rings->animate(true);
  }
  // The screen owns the list and the list keeps these blocks, so a strong pointer in them would
  // keep both alive for good.
  std::weak_ptr<ZULocationViewController> weak = std::static_pointer_cast<ZULocationViewController>(shared_from_this());
  std::weak_ptr<ZULocationItemView> weakList = list;
  list->requestNearbyUserNumberWithCompleteBlock([weak, weakList] {
    auto self = weak.lock();
    auto shown = weakList.lock();
    // A list that a later press has replaced and freed is not laid over the map.
    if (!self || !shown) return;
    // The list lies below the navigation bar: over the map, but with its arrow in reach.
    const CGFloat top = tavi::topLayoutGuide(self->sharedAs<UIViewController>())->length();
    const CGRect bounds = self->view()->bounds();
    shown->topInset = top;
    // With a view 667 points high and a top of 64, the list gets y 64 and a height of 603.
    shown->setFrame(CGRectMake(0, top, bounds.size.width, bounds.size.height - top));
    shown->setAutoresizingMask(UIViewAutoresizingFlexibleWidth | UIViewAutoresizingFlexibleHeight);
    self->view()->addSubview(shown);
    self->animationView()->animate(false);
    // Taking the rings off the view also lets the next startMatch add and start them again.
    self->animationView()->removeFromSuperview();
  });
  list->iconBlock = [weak](const Json& user) {
    if (auto self = weak.lock()) self->openStrangerPage(user);
  };
  list->matchBlock = [weak](const Json& userId, const std::shared_ptr<UIButton>&) {
    if (auto self = weak.lock()) self->requestFriendAdd(userId);
  };
}

void ZULocationViewController::openStrangerPage(const Json& user) {
  auto nav = navigationController();
  if (!nav) return;
  const auto* id = tavi::jsonFind(user, "user_id");
  const auto* flag = tavi::jsonFind(user, "match_send_flag");
  // Held weakly, since another press may replace the list while the stranger's page is open; the
  // refresh is then skipped.
  std::weak_ptr<ZULocationItemView> list = locationItemView_;
  auto page = ZUScreenWithClass<ZUStrangerPageScreen>(kZUStrangerDynamicClass, [&](ZUStrangerPageScreen& s) {
    // A user without the field is passed on with 0, and so is one without a match flag.
    s.setUserId(id ? tavi::integerValue(*id) : 0);
    s.setMatchFlag(flag ? tavi::integerValue(*flag) : 0);
    s.setAcceptMatchBlock([list] {
      if (auto l = list.lock()) l->refetchNearbyListWithCompleteBlock(nullptr);
    });
  });
  if (!page) return;
  // Has to be set before the push, which is when the navigation controller reads it.
  page->setHidesBottomBarWhenPushed(true);
  nav->pushViewController(page, true);
}

void ZULocationViewController::requestFriendAdd(const Json& userId) {
  // The text form of the id is the key, so 7 and "7" count as the same user. insert() reports
  // false when the key is already there, and the press ends here without a message or a request.
  if (!requesting_.insert(tavi::stringValue(userId)).second) return;
  ZUHintTool::tool().showTextHUD("Matching...", 10, view());
  std::weak_ptr<ZULocationViewController> weak = std::static_pointer_cast<ZULocationViewController>(shared_from_this());
  ZURequestManager::manager().requestNodeUserWithFunctionName(
      "func_friend_add", nullptr, Json{{"to_user_id", userId}, {"source_channel", kSourceChannel}},
      [weak, userText = tavi::stringValue(userId)](const ZUResult& result, const std::optional<ZUError>& error) {
        auto self = weak.lock();
        if (!self) return;
        const Json answer = zumatch::answerCopy(result);
        // A failed call and an answer with a non-zero error number are both refusals. The key is
        // released so that the user can press Match again.
        if (error || ZUErrorNo(answer) != 0) {
          self->requesting_.erase(userText);
          tavi::logMessage(tavi::LogLevel::Warning, "Match",
                           "error : the friend request failed" + (error ? ": " + error->localizedDescription : std::string()));
          // Told at once why nothing came of the press, instead of "Matching..." standing on.
          // A refusal the request layer told reads in its toast alone.
          const std::string why = !error ? tavi::stringValue(answer, "error_info")
                                  : error->told ? std::string()
                                                : zumatch::refusalText(*error);
          // No text is left when the request layer has already told the error, or when the
          // answer's error_info is empty. Then "Matching..." is only taken away.
          if (why.empty()) {
            ZUHintTool::tool().hideHUDInView(self->view());
          } else {
            ZUHintTool::tool().showTextHUD(why, kRefusalSeconds, self->view());
          }
          return;
        }
        // Comes after the refusal check, so the other user hears through chat only of a request
        // the server accepted.
        zumatch::sendAddFriendCommand(userText);
        // Until the list is asked again, the row still offers Match: the press stays answered.
        if (!self->locationItemView_) {
          // With no list to refresh, nothing would release the key later.
          self->requesting_.erase(userText);
          return;
        }
        self->locationItemView_->requestNearbyUserNumberWithCompleteBlock([weak, userText] {
          auto screen = weak.lock();
          if (!screen) return;
          screen->requesting_.erase(userText);
          ZUHintTool::tool().hideHUDInView(screen->view());
        });
      });
}

void registerZULocationViewControllerNib() {
  // The list is built from its own nibs, so registering this screen registers them too.
  registerZULocationItemViewNibs();
  tavi::InterfaceBuilder::registerNib("ZULocationViewController", [](const std::shared_ptr<UIResponder>& owner) {
    const CGRect screen = UIScreen::mainScreen().bounds();
    const CGFloat w = screen.size.width, h = screen.size.height;
    auto root = tavi::makeUI<UIView>(screen);
    root->setBackgroundColor(zumatch::grey(244));
    auto map = tavi::makeUI<MKMapView>(root->bounds());
    map->setAutoresizingMask(UIViewAutoresizingFlexibleWidth | UIViewAutoresizingFlexibleHeight);
    // On a 375 by 667 screen the button lies at x 137.5 and y 507, which leaves 60 points below
    // it.
    auto match = zumatch::button(CGRectMake((w - 100) / 2, h - 160, 100, 100), "Match", zumatch::pingFangSemibold(22),
                                 UIColor::whiteColor());
    match->setBackgroundColor(zumatch::rgb(0, 155, 255));
    root->addSubview(map);
    // Added after the map, so the button is drawn over it and receives the taps.
    root->addSubview(match);
    if (auto screenOwner = std::dynamic_pointer_cast<ZULocationViewController>(owner)) {
      // The outlets are weak; the views stay alive through the root, which the screen takes over
      // in setView.
      screenOwner->myMapView = map;
      screenOwner->matchBtn = match;
      match->addTarget(screenOwner, &ZULocationViewController::actionMatchBtn, UIControlEventTouchUpInside);
      screenOwner->setView(root);
    }
    return std::vector<std::shared_ptr<tavi::Object>>{root};
  });
}
