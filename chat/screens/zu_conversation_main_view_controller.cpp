/*
 * Embeds one conversation list as a child screen: loading creates it and adds its view over this
 * one's, and every layout pass sets its frame to the current bounds again.
 */
#include "chat/screens/zu_conversation_main_view_controller.h"

#include "chat/screens/zu_conversation_list_view_controller.h"
#include "platform/ui/view.h"

void ZUConversationMainViewController::viewDidLoad() {
  ZUBaseViewController::viewDidLoad();
  setAutomaticallyAdjustsScrollViewInsets(false);
  conversationListVC = tavi::makeUI<ZUConversationListViewController>();
  auto list = conversationListVC->view();
  list->setFrame(view()->bounds());
  list->setAutoresizingMask(UIViewAutoresizingFlexibleWidth | UIViewAutoresizingFlexibleHeight);
  view()->addSubview(list);
  addChildViewController(conversationListVC);
}

void ZUConversationMainViewController::viewDidLayoutSubviews() {
  ZUBaseViewController::viewDidLayoutSubviews();
  // The pointer stays null until viewDidLoad has made the list.
  if (conversationListVC) conversationListVC->view()->setFrame(view()->bounds());
}
