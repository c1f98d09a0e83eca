/*
 * Holds one process-wide set of hooks; install gives the profile its payload slot before the set
 * is moved away.
 */
#include "api/zu_api_hooks.h"

#include "account/profile/zu_profile_manager.h"

namespace {
ZUApiHooks& installed() {
  static ZUApiHooks hooks;
  return hooks;
}
}  // namespace

void ZUApiHooks::install(ZUApiHooks hooks) {
  ZUProfileManager::setPendingPayloadDropper(hooks.dropPendingPayload);
  installed() = std::move(hooks);
}

const ZUApiHooks& ZUApiHooks::current() { return installed(); }
