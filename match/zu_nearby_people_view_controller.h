// ZUNearbyPeopleViewController ("附近的人", the cards): the users within 10000 m of the position the
// location service gives, ten to a page on cover-flow cards (ZUNeabyPeopleCollectionViewCell: portrait,
// gender, name, self-description, stock, income and a static map with the two positions). The drag
// panel under the cards sends a friend request for the card in view (released right: channel "2",
// then the chat command "add_friend", "勾搭成功") or dismisses it (left: "已忽视", the server is not
// told). "换一批" shows the next ten until "没有更多了". Without a position: the GPS warning, then the
// screen closes. Interface file "ZUNearbyPeopleViewController". Main thread.
#pragma once

#include <memory>
#include <nlohmann/json_fwd.hpp>
#include <string>
#include <vector>

#include "app/zu_base_view_controller.h"
#include "match/zu_match_person_card.h"
#include "match/zu_operation_view.h"
#include "platform/ui/collection_view.h"

class UIImageView;
class UILabel;

class ZUNeabyPeopleCollectionViewCell : public ZUMatchPersonCard {
 public:
  static constexpr const char* kIdentifier = "nearby cell";
  using ZUMatchPersonCard::ZUMatchPersonCard;

  std::weak_ptr<UIImageView> mapImageView;

  // Lays the card out at the size the carousel shows it: the avatar centred, the texts stacked
  // below it and the map in the room left under the stock line.
  void layoutSubviews() override;
  void displayWithModel(const nlohmann::ordered_json& user, const std::string& myPosition);
  // The static map of the own position (marker A) and the other's (marker B, red; left out when
  // `position` is empty), from the configured map service, its query percent-encoded ("|" too).
  static std::string mapUrlWithPosition(const std::string& position, const std::string& myPosition);
};

class ZUNearbyPeopleViewController : public ZUBaseViewController,
                                     public UICollectionViewDataSource,
                                     public UICollectionViewDelegate,
                                     public ZUOperationViewDelegate {
 public:
  using Json = nlohmann::ordered_json;
  ZUNearbyPeopleViewController();
  ~ZUNearbyPeopleViewController() override;

  std::weak_ptr<UIImageView> backgroundImageView;
  std::weak_ptr<UICollectionView> cardCollectionView;
  std::weak_ptr<UICollectionViewCoverFlowLayout> coverFlowLayout;
  std::weak_ptr<ZUOperationView> operationPanelView;

  const std::vector<Json>& receviedMatchs() const { return receviedMatchs_; }
  // The users of the page on screen.
  const std::vector<Json>& displayMatchs() const;
  long currentIndex() const { return currentIndex_; }
  int currentPage() const { return currentPage_; }
  const std::string& myPostion() const { return myPostion_; }

  void initViews() override;
  void viewWillLayoutSubviews() override;
  void viewDidLayoutSubviews() override;
  void requestNearbyUsers();
  void nextPage();

  long numberOfItemsInSection(UICollectionView&, long section) override;
  UICollectionViewCellPtr cellForItemAtIndexPath(UICollectionView& view, const NSIndexPath& indexPath) override;
  void willDisplayCell(UICollectionView&, const UICollectionViewCellPtr& cell, const NSIndexPath& indexPath) override;
  void scrollViewDidEndDecelerating(UIScrollView& scroll) override;
  void operationviewResult(bool add) override;

 private:
  void showGPSWarning();
  void removeCurrentCard();
  void setPanelHidden(bool hidden);
  // The page on screen: the whole list while it has ten users or fewer.
  std::vector<Json>& page();

  std::vector<Json> receviedMatchs_;
  std::unique_ptr<std::vector<Json>> displayMatchs_;
  bool pageIsWholeList_ = false;
  long currentIndex_ = 0;
  int currentPage_ = 0;
  ZUMatchCardStrip strip_;
  std::string myPostion_;
};

void registerZUNearbyPeopleViewControllerNib();
