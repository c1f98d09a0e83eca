// A defaults file as found on the disk at launch: whatever it holds, loading keeps what it can, and
// the next change writes a file that loads again.
#include <cstdlib>
#include <memory>

#include "fuzz/fuzz_support.h"
#include "platform/foundation/files.h"
#include "platform/foundation/log.h"
#include "platform/foundation/user_defaults.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  tavi::setLogLevel(tavi::LogLevel::Off);  // the store's warnings are expected here
  tavi::ScopedTemporaryHome home;
  tavi::UserDefaults& defaults = tavi::UserDefaults::standard();
  const std::string path = tavi::joinPath(home.path(), "Library/Preferences/standard.plist");
  if (!tavi::writeFileAtomically(path, std::string_view(reinterpret_cast<const char*>(data), size), {.sync = false})) {
    return 0;
  }
  const tavi::PlistDictionary loaded = defaults.dictionaryRepresentation();
  if (!defaults.setObject("value", "fuzz.key")) std::abort();
  // The file written after the change reads back with every value.
  const auto reread = tavi::readPlistFile(path);
  if (!reread || !reread->isDictionary() || reread->asDictionary().size() != defaults.dictionaryRepresentation().size()) {
    std::abort();
  }
  (void)loaded;  // surviving the call is the check
  return 0;
}
