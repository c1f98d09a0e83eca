// The one line a list row or a one-line label shows for a text that may hold line breaks: the
// conversation rows' latest message and draft, the chat-record search's hits, a person's signature
// (typed in a text view, so it may span lines), an inquiry's question in its list. Any thread.
#pragma once

#include <string>
#include <string_view>

// `text` read on one line: each run of line breaks (\n, \r\n, \r, the Unicode line and paragraph
// separators, next-line), with the blanks and tabs beside it, becomes one space; breaks at either end
// are dropped with their blanks, so a text that is only breaks gives the empty text. Everything else
// is kept as it is, byte for byte; the label cuts what does not fit its width.
std::string ZCOneLineText(std::string_view text);
