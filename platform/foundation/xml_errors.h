// libxml2 writes some faults (encoding errors, with the offending bytes) to standard error even
// when a parse asks for no messages. Those bytes are outside input and must not reach a terminal or
// a log unredacted, so every reader of outside XML calls quietXmlErrors() before it parses.
#pragma once

namespace tavi {

// Drops libxml2's generic and structured messages on this thread and on threads that start using
// libxml2 later. Cheap after the first call on a thread; any thread.
void quietXmlErrors();

}  // namespace tavi
