#include "chat/screens/zu_conversation_view_controller.h"

#include <nlohmann/json.hpp>

#include "chat/messages/zc_media_contents.h"
#include "chat/screens/zephyun_manager.h"
#include "chat/screens/zu_image_viewer_view_controller.h"
#include "platform/chatkit/zc_kit_models.h"
#include "platform/ui/navigation_controller.h"

ZUConversationViewController::~ZUConversationViewController() {
  tavi::NotificationCenter::defaultCenter().removeObserver(this);
}

void ZUConversationViewController::viewDidLoad() {
  ZCConversationViewController::viewDidLoad();
  std::weak_ptr<ZUConversationViewController> weak = sharedAs<ZUConversationViewController>();
  tavi::NotificationCenter::defaultCenter().addObserver(this, ZephYunManager::kClearMessageNotification, nullptr,
                                                        [weak](const tavi::Notification& notification) {
                                                          if (auto self = weak.lock()) self->clearMessageAndRefreshView(notification);
                                                        });
}

void ZUConversationViewController::clearMessageAndRefreshView(const tavi::Notification& notification) {
  const auto& info = notification.userInfo();
  // Another conversation's clearing leaves this one as it is.
  if (info.is_object() && info.contains("targetId") &&
      (info.value("targetId", "") != targetId || info.value("conversationType", uint64_t{0}) != conversationType)) {
    return;
  }
  conversationDataRepository.clear();
  reloadMessageList();
}

void ZUConversationViewController::didTapMessageCell(const std::shared_ptr<ZCMessageModel>& model) {
  if (!model || !std::dynamic_pointer_cast<ZCImageMessage>(model->content)) {
    ZCConversationViewController::didTapMessageCell(model);
    return;
  }
  auto navigation = navigationController();
  if (!navigation) return;
  auto& manager = ZephYunManager::shareZYManager();
  auto viewer = tavi::makeUI<ZUImageViewerViewController>();
  viewer->imageMessages = manager.imageMessageWithConversation(*manager.createConverstionModelType(
      static_cast<unsigned>(conversationType), targetId));
  viewer->currentMessageId = model->messageId;
  navigation->pushViewController(viewer, true);
}
