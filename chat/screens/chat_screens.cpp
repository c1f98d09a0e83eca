/*
 * Ties the class names that screens are opened by to their C++ types, and registers the nibs that
 * go with them. Everything happens in one function, which has to run before a chat screen is asked
 * for by name. Each class registration also names its parent class as a string, so neither name is
 * checked by the compiler.
 */
#include "chat/screens/chat_screens.h"

#include "app/zu_alter_text_view_controller.h"
#include "app/zu_common_table_view_cell.h"
#include "chat/app/zu_friends_table_view_cell.h"
#include "chat/kit/zcim.h"
#include "chat/screens/zu_build_new_group_view_controller.h"
#include "chat/screens/zu_conversation_list_view_controller.h"
#include "chat/screens/zu_conversation_main_view_controller.h"
#include "chat/screens/zu_conversation_view_controller.h"
#include "chat/screens/zu_group_all_members_list_view_controller.h"
#include "chat/screens/zu_group_list_view_controller.h"
#include "chat/screens/zu_group_setting_view_controller.h"
#include "chat/screens/zu_image_preview_view_controller.h"
#include "chat/screens/zu_image_viewer_view_controller.h"
#include "platform/foundation/class_registry.h"

void registerChatScreens() {
  // The kit goes first, ahead of the two classes below whose parents carry the ZC prefix.
  ZCIM::registerKit();
  tavi::registerClass<ZUConversationListViewController>("ZUConversationListViewController",
                                                       "ZCConversationListViewController");
  // Names other subsystems open come from the constants in chat_routes.h, so opener and
  // registration cannot drift apart. The ones spelled out as literals have to be kept equal to
  // their callers by hand.
  tavi::registerClass<ZUConversationMainViewController>(kZUConversationMainClass, "ZUBaseViewController");
  tavi::registerClass<ZUConversationViewController>(kZUConversationClass, "ZCConversationViewController");
  tavi::registerClass<ZUBuildNewGroupViewController>(kZUBuildNewGroupClass, "ZUBaseViewController");
  tavi::registerClass<ZUImageViewerViewController>("ZUImageViewerViewController", "ZUBaseViewController");
  tavi::registerClass<ZUImagePreviewViewController>(kZUImagePreviewClass, "ZUBaseViewController");
  registerZUImagePreviewViewControllerNib();
  tavi::registerClass<ZUGroupAllMembersListViewController>("ZUGroupAllMembersListViewController", "ZUBaseViewController");
  registerZUGroupAllMembersListViewControllerNib();
  registerZUCommonTableViewCellNib();  // the group settings rows
  registerZUAlterTextViewControllerNib();  // the remark, group name and nickname editors
  registerFriendsCellNib();  // the chat tab's friends table and friend search
  tavi::registerClass<ZUGroupSettingViewController>("ZUGroupSettingViewController", "ZUBaseViewController");
  registerZUGroupSettingViewControllerNib();
  tavi::registerClass<ZUGroupListViewController>("ZUGroupListViewController", "ZUBaseViewController");
  registerZUGroupListViewControllerNib();
  // Belongs to the picker class registered further up; a screen's class and its nib are separate
  // registrations, and adding a screen that has a nib takes both.
  registerZUBuildNewGroupViewControllerNib();
}
