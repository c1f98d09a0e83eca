#include "platform/foundation/secret_store.h"

namespace tavi {

SecretStore::SecretStore() : KeyValueStore("Library/Secrets/secrets.plist", 0600, 0700) {}

SecretStore& SecretStore::standard() {
  // Leaked on purpose, like the defaults.
  static SecretStore* store = new SecretStore;
  return *store;
}

}  // namespace tavi
