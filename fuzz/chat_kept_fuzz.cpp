// The chat server's kept messages and users' tokens: the files an earlier run left
// (ChatHub::Keeping::file and tokensFile), or whatever else lies there when it starts. Whatever they
// hold, the hub is made, and what it takes up is whole messages for someone, within the hub's bounds.
#include <stdlib.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "fuzz/fuzz_support.h"
#include "peers/chat/chat_hub.h"

namespace {

// A folder of the run's own, gone when it ends.
struct Folder {
  Folder() {
    char made[] = "/tmp/chat_kept_fuzz_XXXXXX";
    if (::mkdtemp(made) != nullptr) path = made;
  }
  ~Folder() {
    if (!path.empty()) std::filesystem::remove_all(path);
  }
  std::string path;
};

const std::string& keptFile() {
  static const Folder folder;
  static const std::string file = folder.path.empty() ? "" : folder.path + "/messages.json";
  return file;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (keptFile().empty()) std::abort();
  std::ofstream(keptFile(), std::ios::binary | std::ios::trunc).write(reinterpret_cast<const char*>(data),
                                                                     static_cast<std::streamsize>(size));
  chatpeer::ChatHub::Keeping keeping;
  keeping.file = keptFile();
  keeping.fileBytes = 256 * 1024;
  keeping.perSender = 64 * 1024;
  keeping.total = 1024 * 1024;
  keeping.tokensFile = keptFile();
  keeping.tokensFileBytes = 256 * 1024;
  keeping.tokenUsers = {"10086", "10087"};
  const chatpeer::ChatHub hub(chatpeer::ScrambleKey{1, 2, 3, 4, 5, 6, 7, 8}, keeping);
  for (const auto& message : hub.Messages()) {
    if (message.uid.empty() || message.time <= 0 || message.recipients.empty()) std::abort();
  }
  if (hub.KeptBytes() > keeping.total) std::abort();
  return 0;
}
