#include "chat/screens/chat_screens.h"

#include "chat/screens/zu_build_new_group_view_controller.h"
#include "chat/screens/zu_conversation_view_controller.h"
#include "platform/foundation/class_registry.h"

void registerChatScreens() {
  tavi::registerClass<ZUConversationViewController>(kZUConversationClass, "ZUBaseViewController");
  tavi::registerClass<ZUBuildNewGroupViewController>(kZUBuildNewGroupClass, "ZUBaseViewController");
}
