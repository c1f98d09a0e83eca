// The chat tab's search over chat records: what a chosen result opens.
#include <nlohmann/json.hpp>

#include "app/zu_core_data_im_manager.h"
#include "app/zu_im_models.h"
#include "chat/client/zc_im_client.h"
#include "chat/screens/zu_conversation_list_view_controller.h"
#include "chat/screens/zu_conversation_view_controller.h"
#include "chat/screens/zu_multi_message_view_controller.h"
#include "platform/foundation/json.h"
#include "platform/ui/navigation_controller.h"

using Json = nlohmann::ordered_json;

void ZUConversationListViewController::searchResultControllerDidSelectedWithInfo(ZUConversationSearchResultViewController&,
                                                                                const ZUConversationSearchItem& item,
                                                                                long type) {
  // Kept before the search closes: closing it opens the result.
  recordResult = item;
  // The type decides which way openChosenRecordResult goes, so it too has to be set before the
  // search is closed below.
  resultType = type;
  conversationSearchController()->setActive(false);
}

void ZUConversationListViewController::openChosenRecordResult() {
  // The choice is taken out and cleared before anything opens. A search closed later without a
  // choice then finds neither user nor info and opens nothing, even though resultType keeps its
  // old value.
  const ZUConversationSearchItem chosen = recordResult;
  recordResult = {};
  // Type 0 needs a user, while types 1 and 2 need the record's info. A type 0 result without a
  // user falls through the checks below and opens nothing.
  if (resultType == 0 && chosen.user) return joinChatWithUserInfo(chosen.user);
  if (!chosen.info) return;
  if (resultType == 1) return joinChatWithRecordInfo(*chosen.info);
  if (resultType != 2) return;
  auto list = tavi::makeUI<ZUMultiMessageViewController>();
  // The record does not name its kind of chat: a "userName" key marks a private one, the same test
  // joinChatWithRecordInfo uses for a conversation that is no longer listed.
  list->conversationType = chosen.info->contains("userName") ? 1 : 3;
  list->conversationId = tavi::stringValue(*chosen.info, "targetId");
  // The searched text has to be copied before it is reset below.
  list->content = searchText.value_or("");
  list->setOwnerInfo(*chosen.info);
  searchText.reset();
  searchCanceled = false;
  if (auto navigation = navigationController()) navigation->pushViewController(list, true);
}

void ZUConversationListViewController::joinChatWithRecordInfo(const Json& info) {
  const std::string targetId = tavi::stringValue(info, "targetId");
  auto& client = ZCIMClient::sharedZCIMClient();
  auto conversation = client.getConversation(ConversationType_PRIVATE, targetId);
  // A private conversation is looked for first, so it wins if a group has the same id.
  if (!conversation) conversation = client.getConversation(ConversationType_GROUP, targetId);
  if (!conversation) {
    // Left the list, but its messages are still stored: the hit tells which kind of chat it is.
    conversation = std::make_shared<ZCConversation>();
    conversation->conversationType = info.contains("userName") ? ConversationType_PRIVATE : ConversationType_GROUP;
    conversation->targetId = targetId;
  }
  std::shared_ptr<tavi::Object> extend;
  if (conversation->conversationType == ConversationType_PRIVATE) {
    extend = ZUCoreDataIMManager::manager().findUserByID(targetId);
  } else {
    extend = ZUCoreDataIMManager::manager().findGroupByID(targetId);
  }
  auto model = std::make_shared<ZCConversationModel>(ZC_CONVERSATION_MODEL_TYPE_CUSTOMIZATION, *conversation, extend);
  // The record's "id" goes along so that the chat is built around the message that was found, not
  // just for the conversation as a whole.
  auto chat = ZUMultiMessageViewController::conversationFromMessage(conversation->conversationType, targetId,
                                                                    tavi::integerValue(info, "id"));
  chat->conversation = model;
  chat->enableNewComingMessageIcon = true;
  chat->enableUnreadMessageIcon = true;
  // Only a private hit carries the name for the title; for a group the title stays as
  // conversationFromMessage left it.
  if (info.contains("userName")) chat->setTitle(tavi::stringValue(info, "userName"));
  chat->setHidesBottomBarWhenPushed(true);
  if (auto navigation = navigationController()) navigation->pushViewController(chat, true);
}
