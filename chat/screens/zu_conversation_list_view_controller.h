// ZUConversationListViewController: the chat tab's root screen, on the chat views' conversation
// list. Here its least form: the private and group conversations as the kit lists them (refreshed
// on every appearance and arrival), the chat tab's badge kept after every change, and a tap opening
// the conversation through the chat manager, titled by the stored friend or group or else by the
// name the views know. The friends view, the searches, the function panel, its own row cell and the
// store checks of arrivals build on this. Main thread only.
#pragma once

#include "platform/chatkit/zc_conversation_list_view_controller.h"

class ZUConversationListViewController : public ZCConversationListViewController {
 public:
  using ZCConversationListViewController::ZCConversationListViewController;

  void viewDidLoad() override;
  void viewDidAppear(bool animated) override;
  void onSelectedTableRow(ZCConversationModelType kind, const std::shared_ptr<ZCConversationModel>& model,
                          const NSIndexPath& indexPath) override;
  void notifyUpdateUnreadMessageCount() override;
};
