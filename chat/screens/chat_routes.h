// What other subsystems open of the chat screens, by class name through the screen factory
// (app/zu_screen_routes.h). Header only: no link to the chat screens library needed. Sending goes
// through the chat manager (chat/app/zephyun_manager.h), which opens the conversation this way too.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

// ---- Conversation

// The conversation list on a screen of its own, for a navigation stack other than the chat tab's.
inline constexpr const char* kZUConversationMainClass = "ZUConversationMainViewController";

// One conversation with a friend (type 1) or a group (type 3).
inline constexpr const char* kZUConversationClass = "ZUConversationViewController";

class ZCConversationModel;

// Set before the screen's view loads; the opener titles it.
class ZUConversationScreen {
 public:
  virtual ~ZUConversationScreen() = default;
  virtual void setConversationType(unsigned conversationType) = 0;
  virtual void setTargetId(std::string targetId) = 0;
  // The conversation as its list row has it: the screen announces its unread messages and marks
  // new ones that arrive while the list is scrolled up.
  virtual void setConversation(std::shared_ptr<ZCConversationModel> conversation) = 0;
};

// ---- Contact picker

// The contact picker used for new groups, for sending a stock and for inquiries.
inline constexpr const char* kZUBuildNewGroupClass = "ZUBuildNewGroupViewController";

class ZUBuildNewGroupViewController;
class ZUGroupMemberModel;
class ZUUserModel;

// Hears the friends chosen on confirmation (the per-user store's models, in the order they were
// ticked); the picker then closes itself.
class ZUBuildNewGroupViewControllerDelegate {
 public:
  virtual ~ZUBuildNewGroupViewControllerDelegate() = default;
  virtual void viewControllerDidSelectedItem(ZUBuildNewGroupViewController& controller,
                                             const std::vector<std::shared_ptr<ZUUserModel>>& items) = 0;
  // Member-removal mode: the members chosen, in the order they were ticked. A delegate that does not
  // hear them (respondsToDidSelectedMembers false) leaves the picker open.
  virtual bool respondsToDidSelectedMembers() const { return false; }
  virtual void viewControllerDidSelectedMembers(ZUBuildNewGroupViewController& /*controller*/,
                                                const std::vector<std::shared_ptr<ZUGroupMemberModel>>& /*members*/) {}
};

// Set before the picker is shown.
class ZUBuildNewGroupScreen {
 public:
  virtual ~ZUBuildNewGroupScreen() = default;
  virtual void setDelegate(std::weak_ptr<ZUBuildNewGroupViewControllerDelegate> delegate) = 0;
  // Friends already chosen: shown but not to be chosen again.
  virtual void setModelsExit(std::vector<std::shared_ptr<ZUUserModel>> models) { (void)models; }
  // How many friends are already chosen.
  virtual void setCountOfPre(long count) { (void)count; }
  // Inquiry mode: at most 10 friends in all, "打听不能超过10个人" past that.
  virtual void setIsTrack(bool isTrack) { (void)isTrack; }
  // Building a group: at least two friends must be chosen.
  virtual void setIsBuildGroup(bool isBuildGroup) = 0;
  // Group members already in the group: shown but not to be chosen (inviting to a group).
  virtual void setMembersExit(std::vector<std::shared_ptr<ZUGroupMemberModel>> members) { (void)members; }
  // Member-removal mode: the list shows these members instead of the friends, without a limit.
  virtual void setGroupMembers(std::vector<std::shared_ptr<ZUGroupMemberModel>> members) { (void)members; }
};

// ---- Image preview

// Pages through pictures by address and lets the user choose the one on screen.
inline constexpr const char* kZUImagePreviewClass = "ZUImagePreviewViewController";

// Set before the screen is pushed.
class ZUImagePreviewScreen {
 public:
  virtual ~ZUImagePreviewScreen() = default;
  virtual void setImageUrlArray(std::vector<std::string> urls) = 0;
  // The page shown first (0 for the first picture).
  virtual void setPageIndex(long long pageIndex) = 0;
  // Gets the chosen address; the preview then closes.
  virtual void setChoseBlock(std::function<void(const std::string& url)> block) = 0;
};
