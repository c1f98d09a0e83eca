// Base64 text from answers and stored files.
#include <cstdlib>

#include "fuzz/fuzz_support.h"
#include "platform/foundation/crypto.h"

// Input that doesn't decode is fine; decoded bytes must survive encoding and decoding again
// unchanged, or the run aborts.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const auto decoded = tavi::base64Decode(std::string_view(reinterpret_cast<const char*>(data), size));
  if (decoded && tavi::base64Decode(tavi::base64Encode(*decoded)) != decoded) std::abort();
  return 0;
}
