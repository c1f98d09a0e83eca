/*
 * Exercises the shared internal client: the has-read batch in the first test, the public-service
 * menu parser in the second. The batch is worked on a serial queue, so the test queues its puts
 * and flush and calls drain() before it reads what the observer gathered.
 */
#include "chat/client/zc_internal_client.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "chat/messages/zc_read_receipt_contents.h"
#include "platform/foundation/notification_center.h"

namespace {

std::shared_ptr<ZCMessage> readMessage(const std::string& target, int64_t time, bool sync = false) {
  auto message = std::make_shared<ZCMessage>();
  message->conversationType = 1;
  message->targetId = target;
  message->senderUserId = target;
  if (sync) {
    message->content = ZCSyncReadStatusMessage::notificationWithLastMessageSendTime(time);
  } else {
    message->content = ZCReadReceiptMessage::notificationWithLastMessageSendTime(time);
  }
  return message;
}

}  // namespace

TEST(ZCIMInternalClientTest, OneNotificationPerConversationCarryingTheLatest) {
  auto& internal = ZCIMInternalClient::sharedZCIMInternalClient();
  std::vector<nlohmann::ordered_json> posted;
  auto token = tavi::NotificationCenter::defaultCenter().addObserverForName(
      "kZCLibDispatchReadReceiptNotification", nullptr,
      [&](const tavi::Notification& n) { posted.push_back(n.userInfo()); });

  // Nothing has been put yet, so a flush of the empty batch posts no notification.
  internal.sendHadReadNotification();
  internal.drain();
  EXPECT_TRUE(posted.empty());

  internal.setConversationHasRead(readMessage("a", 1));
  internal.setConversationHasRead(readMessage("a", 2));
  // The sync message falls under the same conversation key as the two receipts, so it replaces
  // time 2 and "a" is posted once, with messageTime 3.
  internal.setConversationHasRead(readMessage("a", 3, true));
  internal.setConversationHasRead(readMessage("b", 9));
  internal.sendHadReadNotification();
  internal.drain();
  ASSERT_EQ(posted.size(), 2u);
  // The batch is a std::map: the key ending in "a" sorts before the one ending in "b", whatever
  // the order of the puts. Comparing ordered_json values also checks the order of the fields.
  EXPECT_EQ(posted[0], nlohmann::ordered_json::parse(R"({"cType":1,"messageTime":3,"tId":"a","fId":"a"})"));
  EXPECT_EQ(posted[1]["tId"], "b");

  // The first flush emptied the batch, so the count stays at 2.
  internal.sendHadReadNotification();
  internal.drain();
  EXPECT_EQ(posted.size(), 2u);
  tavi::NotificationCenter::defaultCenter().removeObserver(token);
}

TEST(ZCIMInternalClientTest, MenuItemsOfAGroupAndItsChildren) {
  // Child "a" gives its type as the text "2" and child "b" as the number 0; the parser has to take
  // both forms.
  auto items = ZCIMInternalClient::sharedZCIMInternalClient().generatePublicServiceMenuItems(nlohmann::ordered_json::parse(
      R"([{"id":"g","name":"G","type":0,"children":[{"id":"a","type":"2"},{"id":"b","type":0}]}])"));
  ASSERT_EQ(items.size(), 1u);
  ASSERT_EQ(items[0].subMenuItems.size(), 2u);
  EXPECT_EQ(items[0].subMenuItems[0].type, 2u);
  EXPECT_TRUE(items[0].subMenuItems[1].subMenuItems.empty());
}
