// The quote connection's receive path: a byte stream cut into packets in pieces of any size, each
// message packet's body decoded with the template set, as the session does.
#include <memory>

#include "fuzz/fuzz_support.h"
#include "platform/foundation/compression.h"
#include "platform/foundation/files.h"
#include "platform/foundation/log.h"
#include "quotekit/codec/cvcomm_msg.h"
#include "quotekit/codec/message_factory.h"
#include "quotekit/session/q7_packet.h"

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
  fuzz::Input input(data, size);
  const size_t piece = 1 + input.byte() % 64;
  const std::string_view stream = input.rest();
  Q7PacketReader reader;
  auto handle = [&](const uint8_t* packet, int32_t bodyLength) {
    const uint8_t* body = packet + kQ7PacketHeaderSize;
    if (Q7PacketKind(packet) == kQ7PacketKindMessage) {
      if (ICvCommMessage* message = factory().createMessage()) {
        (void)message->setBuffer(body, bodyLength);  // surviving the call is the check
        message->Release();
      }
    } else if (bodyLength > 13) {
      // A template answer: flag, CRC, version and length, then the compressed set.
      (void)tavi::inflate(std::string_view(reinterpret_cast<const char*>(body) + 13, static_cast<size_t>(bodyLength) - 13));
    }
  };
  for (size_t at = 0; at < stream.size(); at += piece) {
    const std::string_view chunk = stream.substr(at, piece);
    reader.feed(reinterpret_cast<const uint8_t*>(chunk.data()), chunk.size(), handle);
  }
  return 0;
}
