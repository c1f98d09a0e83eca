// The library's built-in contents, as the client registers them at set-up.
#pragma once

#include <vector>

#include "chat/messages/zc_message_content.h"

// Text, picture, voice, location, file, link card, then the commands and notices.
const std::vector<const ZCContentClass*>& ZCBuiltInContentClasses();
// Registers every built-in content with the registry alone (the client also tells the engine).
void ZCRegisterBuiltInContents();
