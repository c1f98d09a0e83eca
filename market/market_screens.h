// Registers the market's screens and the interface files of their views under their class names, so
// that the screen factory and other subsystems' routes can make them by name. The application shell
// calls it at launch, before registerPlaceholderScreens() (whose stand-ins take only names nobody
// registered); tests call it in their fixtures. Idempotent; main thread.
#pragma once

void registerMarketScreens();
