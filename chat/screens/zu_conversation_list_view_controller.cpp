#include "chat/screens/zu_conversation_list_view_controller.h"

#include "chat/messages/zc_message.h"
#include "chat/messages/zc_user_models.h"
#include "chat/screens/zephyun_manager.h"
#include "platform/chatkit/zc_info_cache.h"
#include "platform/chatkit/zcim.h"
#include "platform/ui/navigation_controller.h"

void ZUConversationListViewController::viewDidLoad() {
  displayConversationTypeArray = {ConversationType_PRIVATE, ConversationType_GROUP};
  ZCConversationListViewController::viewDidLoad();
}

void ZUConversationListViewController::viewDidAppear(bool animated) {
  ZCConversationListViewController::viewDidAppear(animated);
  // Back from a conversation: its unread count and latest message have changed. Once it has
  // appeared, the closing screen has queued its read mark ahead of this reload.
  refreshConversationTableViewIfNeeded();
}

void ZUConversationListViewController::onSelectedTableRow(ZCConversationModelType,
                                                          const std::shared_ptr<ZCConversationModel>& model,
                                                          const NSIndexPath&) {
  if (!model) return;
  auto navigation = navigationController();
  const size_t before = navigation ? navigation->viewControllers().size() : 0;
  ZephYunManager::shareZYManager().joinChatControllerWithTarget(
      model->targetId, static_cast<unsigned>(model->conversationType), model, sharedAs<UIViewController>());
  if (!navigation || navigation->viewControllers().size() == before) return;
  // Someone the store does not keep yet (a friend the friends list has not been read for) is still
  // named: by the profile the views show on the row.
  auto opened = navigation->topViewController();
  if (!opened->title().empty()) return;
  auto& cache = ZCIM::shareZCIM().infoCache();
  std::string title;
  if (model->conversationType == ConversationType_GROUP) {
    if (auto group = cache.cachedGroupInfo(model->targetId)) title = group->groupName.value_or("");
  } else if (auto user = cache.cachedUserInfo(model->targetId)) {
    title = user->name();
  }
  opened->setTitle(title.empty() ? model->targetId : title);
}

void ZUConversationListViewController::notifyUpdateUnreadMessageCount() {
  ZephYunManager::shareZYManager().refreshBadge();
}
