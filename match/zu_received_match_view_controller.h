// ZUReceivedMatchViewController ("新的Match", the cards): the friend requests waiting, one cover-flow
// card each (ZUMatchDetailCollectionViewCell) with a counter "<middle>/<count>", answered by the drag
// panel: released right accepts ("func_friend_action" "1": the sender stored, the acceptance sent,
// "勾搭成功"), left ignores ("3", "已忽视"); an answered card leaves the strip, already-friends
// counting as answered. "清空" clears the list at once. Opening clears the new-match flag. No screen
// opens it; the factory makes it by class name. Interface file "ZUReceivedMatchViewController".
// Main thread.
#pragma once

#include <memory>
#include <nlohmann/json_fwd.hpp>
#include <set>
#include <string>
#include <vector>

#include "app/zu_base_view_controller.h"
#include "match/zu_match_person_card.h"
#include "match/zu_operation_view.h"
#include "platform/ui/collection_view.h"

class UIButton;
class UIImageView;
class UILabel;

class ZUMatchDetailCellDelegate {
 public:
  virtual ~ZUMatchDetailCellDelegate() = default;
  virtual void shieldButtonTapedAtIdx(long /*index*/) {}
};

class ZUMatchDetailCollectionViewCell : public ZUMatchPersonCard {
 public:
  static constexpr const char* kIdentifier = "match cell";
  using ZUMatchPersonCard::ZUMatchPersonCard;

  std::weak_ptr<UILabel> sourceLabel;
  std::weak_ptr<UIButton> shieldButton;
  std::weak_ptr<ZUMatchDetailCellDelegate> delegate;

  void awakeFromNib() override;
  // Lays the card out at the size the carousel shows it: the avatar centred, the texts stacked
  // below it and the shield button at the bottom.
  void layoutSubviews() override;
  void displayWithModel(const nlohmann::ordered_json& record);
  void actionShield();
};

class ZUReceivedMatchViewController : public ZUBaseViewController,
                                      public UICollectionViewDataSource,
                                      public UICollectionViewDelegate,
                                      public ZUMatchDetailCellDelegate,
                                      public ZUOperationViewDelegate {
 public:
  using Json = nlohmann::ordered_json;
  ZUReceivedMatchViewController();
  ~ZUReceivedMatchViewController() override;

  std::weak_ptr<UIImageView> backgroundImageView;
  std::weak_ptr<UILabel> currentIndexLabel;
  std::weak_ptr<UICollectionView> cardCollectionView;
  std::weak_ptr<UICollectionViewCoverFlowLayout> coverFlowLayout;
  std::weak_ptr<ZUOperationView> operationPanelView;
  std::shared_ptr<UILabel> msgLabel;

  const std::vector<Json>& receviedMatchs() const { return receviedMatchs_; }
  int64_t currentIndex() const { return currentIndex_; }

  void viewDidLoad() override;
  void viewWillLayoutSubviews() override;
  void viewDidLayoutSubviews() override;
  void requestMatches();
  void updateIndexLabel();
  void showWarningNoMessages(bool show);
  void clearoutRecivedMatch();
  void addFriendWithAction(const std::string& action);

  long numberOfItemsInSection(UICollectionView&, long section) override;
  UICollectionViewCellPtr cellForItemAtIndexPath(UICollectionView& view, const NSIndexPath& indexPath) override;
  void willDisplayCell(UICollectionView&, const UICollectionViewCellPtr& cell, const NSIndexPath& indexPath) override;
  void scrollViewDidEndDecelerating(UIScrollView& scroll) override;
  void operationviewResult(bool add) override;

 private:
  void removeAnswered(const Json& userId);

  std::vector<Json> receviedMatchs_;
  // The senders whose request is being answered: another tap on their card meanwhile sends nothing
  // (as the user id's JSON text).
  std::set<std::string> answering_;
  int64_t currentIndex_ = 0;
  ZUMatchCardStrip strip_;
};

void registerZUReceivedMatchViewControllerNib();
