// Reads a configuration tree from XML held in a file or in memory.
#pragma once

#include <cstddef>

#include "quotekit/config/config_node.h"

namespace tcore2 {

// Every text of the document (names, attribute values, character data) is stored in the process's
// local character set (see charset.h), whatever encoding the document declares. Character data that
// is only blanks, tabs and line ends is dropped; the other chunks of an element are joined.
// Comments and processing instructions are not kept.
//
// The parser never touches the network and expands no entity: a document that declares or uses any
// entity beyond the five predefined ones and character references is refused. The process locale
// is left alone. Errors print "XML parse error: <message>" to standard output.
//
// Section path: "" selects the whole document; "/a/b" selects the first element "b" below the root
// element "a" (later elements of the same name are not searched past a dead end). A path that does
// not begin with "/" or holds "//" is refused. Null is a refusal too.
//
// No state is kept between calls; any thread may use its own reader.
class CXmlConfigReader {
 public:
  // Both return the root of a new tree with a reference count of 0 (the caller adds the first
  // reference), or null for a bad section path, a missing file, an encoding declaration cut off
  // by the first 63 bytes, a malformed or refused document, or a section that is not there.
  CConfigNode* LoadFile(const char* path, const char* section);
  CConfigNode* LoadMemory(const void* data, size_t length, const char* section);
};

}  // namespace tcore2
