// How the keyboard layout file ("keysdefine.txt") writes colours and rectangles.
//
// Rectangles are "x,y,width,height" in a design 320 points wide; only the horizontal values are
// scaled to the main screen's width. Colours are a named colour ("red", "clear", … case matters) or
// "#RRGGBB" / "#RRGGBBAA"; anything else that is not empty reads as red, the empty text as clear.
// Main thread (the screen width is the main screen's).
#pragma once

#include <string_view>

#include "platform/ui/color.h"
#include "platform/ui/geometry.h"

// Missing numbers count as 0.
CGRect CvKeyboardRectFromString(std::string_view text);
UIColor CvKeyboardColorFromString(std::string_view text);
