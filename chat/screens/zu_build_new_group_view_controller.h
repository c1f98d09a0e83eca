// ZUBuildNewGroupViewController: the contact picker used for new groups, for sending a stock and for
// inquiries. This is the part other screens rely on: made by class name and given a delegate, it hands
// the chosen friends to the delegate on confirmation and closes itself; an empty choice shows
// "请选择好友" and keeps it open. The list of friends itself belongs to the chat screens.
// Main thread only.
#pragma once

#include <memory>
#include <vector>

#include "app/zu_base_view_controller.h"
#include "chat/screens/chat_routes.h"

class ZUBuildNewGroupViewController : public ZUBaseViewController, public ZUBuildNewGroupScreen {
 public:
  static constexpr const char* kEmptyChoice = "请选择好友";
  static constexpr const char* kTrackLimit = "打听不能超过10个人";
  static constexpr long kTrackMax = 10;

  using ZUBaseViewController::ZUBaseViewController;

  std::weak_ptr<ZUBuildNewGroupViewControllerDelegate> delegate;
  void setDelegate(std::weak_ptr<ZUBuildNewGroupViewControllerDelegate> value) override { delegate = std::move(value); }
  std::vector<std::shared_ptr<ZUUserModel>> modelsExit;
  long countOfPre = 0;
  bool isTrack = false;
  void setModelsExit(std::vector<std::shared_ptr<ZUUserModel>> models) override { modelsExit = std::move(models); }
  void setCountOfPre(long count) override { countOfPre = count; }
  void setIsTrack(bool value) override { isTrack = value; }
  bool isBuildGroup = false;
  void setIsBuildGroup(bool value) override { isBuildGroup = value; }
  // Removing members of a group: the members to choose from.
  std::vector<std::shared_ptr<ZUGroupMemberModel>> groupMembers;
  void setGroupMembers(std::vector<std::shared_ptr<ZUGroupMemberModel>> members) override { groupMembers = std::move(members); }
  // The friends ticked so far.
  std::vector<std::shared_ptr<ZUUserModel>> selectedItems;

  void viewDidLoad() override;
  // The confirm button.
  void actionConfirm();
};
