#include "match/match_screens.h"

#include "platform/foundation/class_registry.h"

void registerMatchScreens() {
}
