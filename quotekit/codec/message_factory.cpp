/*
 * Turns template XML into a loaded template set and hands out pooled messages that point into it.
 * Both public loads end in load, which must find the head template before the factory counts as
 * ready. createMessage depends on that template, because a message's head record is made from it.
 */
#include "quotekit/codec/message_factory.h"

#include <cstdio>

#include "quotekit/codec/record.h"
#include "quotekit/codec/codec_log.h"
#include "quotekit/config/config_service.h"

CCvComMessageFactory::CCvComMessageFactory()
    : m_lpCfgSvr(tcore2::GetConfigService()), msgPool_(std::make_unique<MyObjectList<CCvcommMsg>>(32)) {
  m_TemplateSet.m_lpMessageFactory = this;
  m_TemplateSet.m_lpCfgSvr = m_lpCfgSvr;
}

CCvComMessageFactory::~CCvComMessageFactory() { msgPool_.reset(); }

// The service passed in stays with the template set, while m_lpCfgSvr keeps the factory's own, so
// a later initFactoryWithTemplate goes back to that one.
int32_t CCvComMessageFactory::load(tcore2::ICfgSvr* service, const void* bytes, int32_t len) {
  m_TemplateSet.m_lpCfgSvr = service;
  const int32_t result = m_TemplateSet.Load(bytes, len);
  if (result != 0 && result != 2) return result;
  m_TemplateSet.m_lpHeadTemplate = m_TemplateSet.findTemplate(0, 0, 0);
  if (!m_TemplateSet.m_lpHeadTemplate) {
    cvcodec_detail::codecLog("Error: 包头模板不存在！请检查消息模板文件是否存在!\n");
    return kCvFactoryNoHeadTemplate;
  }
  _ready = true;
  return 0;
}

int32_t CCvComMessageFactory::initFactoryWithTemplate(const void* bytes, int32_t len) {
  return load(m_lpCfgSvr, bytes, len);
}

int32_t CCvComMessageFactory::loadPlaintextTemplate(tcore2::ICfgSvr* service, const void* bytes, int32_t len) {
  return load(service, bytes, len);
}

// Gives null until a load has found the head template, and when the pool can make no message.
ICvCommMessage* CCvComMessageFactory::createMessage() {
  RECORD_TEMPLATE* head = m_TemplateSet.m_lpHeadTemplate;
  if (!head || !msgPool_) return nullptr;
  CCvcommMsg* message = msgPool_->newObject();
  if (!message) return nullptr;
  message->AddRef();
  message->m_lpTemplateSet = &m_TemplateSet;
  // A pooled message may come back with its head still attached, so a record is taken only when
  // none is there.
  if (!message->m_lpHead) message->m_lpHead = head->newRecord();
  return message;
}

ICvCommMessage* CCvComMessageFactory::createMessageWithbizId(int32_t bizId, int32_t functionId, int32_t packetType) {
  ICvCommMessage* message = createMessage();
  if (!message) return nullptr;
  // createMessage gives a message only with its head, so the head writes cannot fail.
  (void)message->setBizID(static_cast<uint32_t>(bizId));
  (void)message->setFunction(static_cast<uint32_t>(functionId));     // as above
  (void)message->setPacketType(static_cast<uint32_t>(packetType));  // as above
  return message;
}
