// JSON answers read through the tolerant readers, as every API client does.
#include <nlohmann/json.hpp>

#include "fuzz/fuzz_support.h"
#include "platform/foundation/json.h"

namespace {

void readEverything(const nlohmann::ordered_json& value, int depth) {
  if (depth > 64) return;
  (void)tavi::integerValue(value);  // surviving the call is the check
  (void)tavi::longLongValue(value);  // surviving the call is the check
  (void)tavi::doubleValue(value);  // surviving the call is the check
  (void)tavi::boolValue(value);  // surviving the call is the check
  (void)tavi::stringValue(value);  // surviving the call is the check
  for (const auto& item : tavi::arrayValue(value)) readEverything(item, depth + 1);
  const auto& dict = tavi::dictValue(value);
  for (auto it = dict.begin(); it != dict.end(); ++it) {
    (void)tavi::stringValue(dict, it.key());  // surviving the call is the check
    (void)tavi::integerValue(dict, it.key());  // surviving the call is the check
    (void)tavi::jsonFind(dict, it.key());  // surviving the call is the check
    readEverything(it.value(), depth + 1);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const auto value = tavi::parseJson(std::string_view(reinterpret_cast<const char*>(data), size));
  if (!value) return 0;
  readEverything(*value, 0);
  (void)tavi::jsonString(*value);  // surviving the call is the check
  return 0;
}
