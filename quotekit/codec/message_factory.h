// The message factory: loads the template set from the template XML the quote server hands out, finds
// the head template, and hands out quote messages from its pool.
//
// A factory is loaded once, before it is handed to anyone, and only read afterwards; messages may then
// be taken and released on any thread (the pool locks itself). Messages and records point into the
// factory's template set: none may be used after the factory is gone.
#pragma once

#include <cstdint>
#include <memory>

#include "quotekit/codec/cvcomm_msg.h"
#include "quotekit/codec/msg_template.h"
#include "quotekit/codec/object_list.h"

namespace tcore2 {
class ICfgSvr;
class IRCfgObj;
}  // namespace tcore2

// Result of a load that found no head template (business 0, packet type 0, function 0).
inline constexpr int32_t kCvFactoryNoHeadTemplate = -911;

class ICvComMessageFactory {
 public:
  ICvComMessageFactory() = default;
  ICvComMessageFactory(const ICvComMessageFactory&) = delete;
  ICvComMessageFactory& operator=(const ICvComMessageFactory&) = delete;
  virtual ~ICvComMessageFactory() = default;

  [[nodiscard]] virtual int32_t loadPlaintextTemplate(tcore2::ICfgSvr* service, const void* bytes, int32_t len) = 0;
  [[nodiscard]] virtual ICvCommMessage* createMessageWithbizId(int32_t bizId, int32_t functionId,
                                                               int32_t packetType) = 0;
  [[nodiscard]] virtual ICvCommMessage* createMessage() = 0;
  [[nodiscard]] virtual int32_t initFactoryWithTemplate(const void* bytes, int32_t len) = 0;
};

class CCvComMessageFactory : public ICvComMessageFactory {
 public:
  // Not ready, with the process-wide configuration service and an empty message pool.
  CCvComMessageFactory();
  ~CCvComMessageFactory() override;

  // Loads through the given configuration service instead of the factory's own.
  [[nodiscard]] int32_t loadPlaintextTemplate(tcore2::ICfgSvr* service, const void* bytes, int32_t len) override;
  // A message with one reference, the three head values set; its body is bound when first used.
  // Null when the factory has no head template. The caller releases it (Release).
  [[nodiscard]] ICvCommMessage* createMessageWithbizId(int32_t bizId, int32_t functionId, int32_t packetType) override;
  [[nodiscard]] ICvCommMessage* createMessage() override;
  // Loads the template XML: 0 ready; the loader's result (-1 no data, 1 no maker, 3 not XML, 4 too many
  // businesses, 5 duplicate business) or kCvFactoryNoHeadTemplate. A failed load never makes a ready
  // factory unready.
  [[nodiscard]] int32_t initFactoryWithTemplate(const void* bytes, int32_t len) override;

  bool isReady() const { return _ready; }
  MyObjectList<CCvcommMsg>* m_lpMsgPool() const { return msgPool_.get(); }
  void setM_lpMsgPool(std::unique_ptr<MyObjectList<CCvcommMsg>> pool) { msgPool_ = std::move(pool); }
  CMsgTemplateSet& templateSet() { return m_TemplateSet; }

  int32_t m_iDefaultBizID = 0;
  int32_t m_iMangerFunctionCount = 0;

 private:
  [[nodiscard]] int32_t load(tcore2::ICfgSvr* service, const void* bytes, int32_t len);

  bool _ready = false;
  tcore2::ICfgSvr* m_lpCfgSvr;
  // Declared before the pool, so waiting messages (and their records) go before the templates.
  CMsgTemplateSet m_TemplateSet;
  std::unique_ptr<MyObjectList<CCvcommMsg>> msgPool_;
};
