// JSON answers read through the tolerant readers, as every API client does.
#include <nlohmann/json.hpp>

#include "fuzz/fuzz_support.h"
#include "platform/foundation/json.h"

namespace {

void readEverything(const nlohmann::ordered_json& value, int depth) {
  if (depth > 64) return;
  (void)tavi::integerValue(value);
  (void)tavi::longLongValue(value);
  (void)tavi::doubleValue(value);
  (void)tavi::boolValue(value);
  (void)tavi::stringValue(value);
  for (const auto& item : tavi::arrayValue(value)) readEverything(item, depth + 1);
  const auto& dict = tavi::dictValue(value);
  for (auto it = dict.begin(); it != dict.end(); ++it) {
    (void)tavi::stringValue(dict, it.key());
    (void)tavi::integerValue(dict, it.key());
    (void)tavi::jsonFind(dict, it.key());
    readEverything(it.value(), depth + 1);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const auto value = tavi::parseJson(std::string_view(reinterpret_cast<const char*>(data), size));
  if (!value) return 0;
  readEverything(*value, 0);
  (void)tavi::jsonString(*value);
  return 0;
}
