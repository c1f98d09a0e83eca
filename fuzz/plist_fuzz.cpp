// Property lists as read from Info.plist, the defaults, the secret store and cached files.
#include <cstdlib>

#include "fuzz/fuzz_support.h"
#include "platform/foundation/plist.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view xml(reinterpret_cast<const char*>(data), size);
  size_t dropped = 0;
  const auto strict = tavi::parsePlist(xml);
  const auto lenient = tavi::parsePlist(xml, nullptr, &dropped);
  // A lenient read never does worse than a strict one, and what is written always reads back.
  if (strict && !lenient) std::abort();
  for (const auto* value : {&strict, &lenient}) {
    if (!*value) continue;
    const auto text = tavi::serializePlist(**value);
    if (!text || !tavi::parsePlist(*text)) std::abort();
  }
  return 0;
}
