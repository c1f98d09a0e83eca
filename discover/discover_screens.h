// Registers the discover screens under their class names, so that the screen factory and other
// subsystems' routes can make them by name. The application shell calls it at launch, before
// registerPlaceholderScreens() (whose stand-ins take only names nobody registered); tests call it in
// their fixtures. Idempotent; main thread.
#pragma once

void registerDiscoverScreens();
