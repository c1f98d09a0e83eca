// ZULocationViewController ("附近的人"): a map around the user with a round Match button. Each press
// takes one fix with the screen's own location manager, keeps it in the profile ("%f" texts), plays
// the searching rings while the nearby list asks for the users within 10000 m, then lays the list
// over the map. A row's Match sends a friend request from channel 2 and then the chat command
// "add_friend", and refreshes the list; its avatar opens the stranger's page. A failed fix clears the
// kept position and offers the settings ("GPS未开启"). Interface file "ZULocationViewController".
// Main thread.
#pragma once

#include <memory>
#include <nlohmann/json_fwd.hpp>
#include <set>
#include <string>
#include <vector>

#include "app/zu_base_view_controller.h"
#include "platform/services/location.h"
#include "platform/services/map_view.h"

class UIButton;
class ZULocationItemView;
class ZULocationSearchAnimateView;

class ZULocationViewController : public ZUBaseViewController,
                                 public tavi::CLLocationManagerDelegate,
                                 public MKMapViewDelegate {
 public:
  ZULocationViewController();
  ~ZULocationViewController() override;

  std::weak_ptr<MKMapView> myMapView;
  std::weak_ptr<UIButton> matchBtn;

  std::shared_ptr<tavi::CLLocationManager> locationManager();
  std::shared_ptr<ZULocationSearchAnimateView> animationView();
  std::shared_ptr<ZULocationItemView> locationItemView() const { return locationItemView_; }

  void initViews() override;
  void actionMatchBtn();
  // "列表" on the bar: presents the list's prototype screen.
  void showListPrototype();
  void startMatch();

  void didUpdateLocations(tavi::CLLocationManager& manager, const std::vector<tavi::CLLocation>& locations) override;
  void didFailWithError(tavi::CLLocationManager& manager, int code) override;

 private:
  // `userId` as the list delivered it: the request echoes it unchanged.
  void requestFriendAdd(const nlohmann::ordered_json& userId);
  void openStrangerPage(const nlohmann::ordered_json& user);

  std::shared_ptr<tavi::CLLocationManager> locationManager_;
  std::shared_ptr<ZULocationSearchAnimateView> animationView_;
  std::shared_ptr<ZULocationItemView> locationItemView_;
  // The users whose friend request is on its way: a second press meanwhile asks nothing.
  std::set<std::string> requesting_;
};

void registerZULocationViewControllerNib();
