// Tokens and passwords the client keeps for the user: the defaults' shape, in a file of its own
// that only the user can read. Values from here must never reach the log or the defaults.
#pragma once

#include "platform/foundation/user_defaults.h"

namespace tavi {

// The process's secret store, in <home>/Library/Secrets/secrets.plist. The folder is kept at mode
// 0700 and the file at 0600: both are written so, and looser ones found at load are tightened. Same
// reading, writing, threading and reload rules as KeyValueStore. The file is not encrypted: it
// relies on the user's file permissions.
class SecretStore final : public KeyValueStore {
 public:
  static SecretStore& standard();

 private:
  SecretStore();
};

}  // namespace tavi
