// A template set as the quote server sends it: the loader builds a factory from any bytes.
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "fuzz/fuzz_support.h"
#include "platform/foundation/files.h"
#include "platform/foundation/log.h"
#include "quotekit/codec/cvcomm_msg.h"
#include "quotekit/codec/message_factory.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool ready = [] {
    tavi::setLogLevel(tavi::LogLevel::Off);
    // Unreadable bytes are kept as "1.xml" in the current folder: keep that out of the checkout.
    static tavi::ScopedTemporaryHome home;
    return ::chdir(home.path().c_str()) == 0;
  }();
  if (!ready) std::abort();
  CCvComMessageFactory factory;
  (void)factory.initFactoryWithTemplate(data, static_cast<int32_t>(size));  // surviving the call is the check
  if (ICvCommMessage* message = factory.createMessageWithbizId(3, 1001, 0)) {
    int32_t length = 0;
    (void)message->getBuffer(&length);  // surviving the call is the check
    message->Release();
  }
  return 0;
}
