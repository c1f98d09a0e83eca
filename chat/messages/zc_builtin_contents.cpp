/*
 * Gathers the descriptors of the built-in message contents in one list and registers them with the
 * shared message mapper. The registering function walks that list and nothing else, so a content
 * has to be in the list to be registered here. The list stores addresses, not copies, and the
 * descriptors stay owned by their content classes.
 */
#include "chat/messages/zc_builtin_contents.h"

#include "chat/messages/zc_customer_service_messages.h"
#include "chat/messages/zc_media_contents.h"
#include "chat/messages/zc_notification_contents.h"
#include "chat/messages/zc_public_service_messages.h"
#include "chat/messages/zc_read_receipt_contents.h"
#include "chat/messages/zc_recall_contents.h"
#include "chat/messages/zc_typing_status_message.h"

// The list is built on the first call, once even if several threads arrive together, and later
// calls return the same vector. Since it keeps addresses, each contentClass() must return a
// reference to an object that lives as long as the list.
const std::vector<const ZCContentClass*>& ZCBuiltInContentClasses() {
  static const std::vector<const ZCContentClass*> classes = {
      &ZCTextMessage::contentClass(),
      &ZCImageMessage::contentClass(),
      &ZCVoiceMessage::contentClass(),
      &ZCLocationMessage::contentClass(),
      &ZCFileMessage::contentClass(),
      &ZCRichContentMessage::contentClass(),
      &ZCCommandMessage::contentClass(),
      &ZCCommandNotificationMessage::contentClass(),
      &ZCInformationNotificationMessage::contentClass(),
      &ZCGroupNotificationMessage::contentClass(),
      &ZCDiscussionNotificationMessage::contentClass(),
      &ZCContactNotificationMessage::contentClass(),
      &ZCProfileNotificationMessage::contentClass(),
      &ZCReadReceiptMessage::contentClass(),
      &ZCReadReceiptRequestMessage::contentClass(),
      &ZCReadReceiptResponseMessage::contentClass(),
      &ZCSyncReadStatusMessage::contentClass(),
      &ZCRecallCommandMessage::contentClass(),
      &ZCRecallNotificationMessage::contentClass(),
      &ZCTypingStatusMessage::contentClass(),
      &ZCPublicServiceRichContentMessage::contentClass(),
      &ZCPublicServiceMultiRichContentMessage::contentClass(),
      &ZCPublicServiceCommandMessage::contentClass(),
      &ZCCSHandShakeMessage::contentClass(),
      &ZCCSHandShakeResponseMessage::contentClass(),
      &ZCCSChangeModeMessage::contentClass(),
      &ZCCSChangeModeResponseMessage::contentClass(),
      &ZCCSSuspendMessage::contentClass(),
      &ZCCSTerminateMessage::contentClass(),
      &ZCCSUpdateMessage::contentClass(),
      &ZCCSPullEvaluateMessage::contentClass(),
  };
  return classes;
}

void ZCRegisterBuiltInContents() {
  // The pointers are followed without a check, so the list must hold no null.
  for (const ZCContentClass* contentClass : ZCBuiltInContentClasses()) {
    // Every client start registers them again; the first registration stays, as it should.
    (void)ZCMessageMapper::sharedMapper().registerMessageType(*contentClass, contentClass->objectName);
  }
}
