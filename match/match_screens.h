// Registers the matching screens under their class names, with their interface files, so the screen
// factory and other screens can make them by name (the routes of match_routes.h, and the screens no
// other screen opens: the match by holdings, the face-to-face radar, the received-match cards, the
// location carousel, the older own match word and the nearby cards). Call before
// registerPlaceholderScreens(), whose stand-ins only take names nobody registered. Idempotent; main
// thread.
#pragma once

void registerMatchScreens();
