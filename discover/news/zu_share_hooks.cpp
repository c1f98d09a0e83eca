/*
 * Keeps one process-wide set of share callbacks; an install replaces the whole set, and readers
 * get a reference.
 */
#include "discover/news/zu_share_hooks.h"

namespace {
ZUDiscoverShareHooks& installed() {
  static ZUDiscoverShareHooks hooks;
  return hooks;
}
}  // namespace

void ZUDiscoverShareHooks::install(ZUDiscoverShareHooks hooks) { installed() = std::move(hooks); }
const ZUDiscoverShareHooks& ZUDiscoverShareHooks::hooks() { return installed(); }
