// A quote message body (packet header removed) decoded with the template set, then read and
// encoded again, as the session does with every answer and push.
#include <memory>
#include <string>

#include "fuzz/fuzz_support.h"
#include "platform/foundation/files.h"
#include "platform/foundation/log.h"
#include "quotekit/codec/cvcomm_msg.h"
#include "quotekit/codec/message_factory.h"
#include "quotekit/codec/record.h"

namespace {

CCvComMessageFactory& factory() {
  static CCvComMessageFactory* loaded = [] {
    tavi::setLogLevel(tavi::LogLevel::Off);
    auto* f = new CCvComMessageFactory;
    const auto xml = tavi::readFile(tavi::sourceTreePath("quotekit/codec/testdata/quote_templates.xml"));
    // Surviving the call is the check.
    if (xml) (void)f->initFactoryWithTemplate(xml->data(), static_cast<int32_t>(xml->size()));
    return f;
  }();
  return *loaded;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  ICvCommMessage* message = factory().createMessage();
  if (!message) return 0;
  if (message->setBuffer(data, static_cast<int32_t>(size)) == 0) {
    int32_t length = 0;
    (void)message->getSessionID(&length);  // surviving the call is the check
    (void)message->getHeadErrorInfo(&length);  // surviving the call is the check
    for (int32_t tag : {1, 2, 3, 10, 48, 100, 200}) {
      if (IGroup* group = message->getGroup(tag)) (void)group;  // surviving the call is the check
      (void)message->getItem(tag)->getInt32(0);  // surviving the call is the check
    }
    (void)message->getBuffer(&length);  // surviving the call is the check
  }
  (void)message->getLastErrInfo();  // surviving the call is the check
  message->Release();
  return 0;
}
