// Registers the account screens under their class names, with their interface files, so the screen
// factory and other screens can make them by name. Call before registerPlaceholderScreens(), whose
// stand-ins only take names nobody registered. Idempotent; main thread.
#pragma once

void registerAccountScreens();
