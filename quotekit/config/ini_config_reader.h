// Reads an ini file (section headers in brackets, key=value lines, ";" and "#" comments) into a
// configuration tree.
#pragma once

#include "quotekit/config/config_node.h"

namespace tcore2 {

// Whole file (section ""): the root is named by the file path and has one child per section header,
// in file order, whose attributes are the section's keys. Key lines before the first header belong
// to no section and are skipped. One section ("/name", the rest compared whole): the root is that
// section, the first of the name; the reading stops at the header after it.
//
// Lines are read in pieces of at most 499 bytes, each piece counting as a line; trailing line feeds,
// carriage returns and spaces are cut from lines, keys and values, leading blanks stay. A repeated
// key keeps its first position with the last value; an empty or all-space key is skipped. Bytes are
// stored as they stand, without any character conversion.
//
// No state is kept between calls; any thread may use its own reader.
class CIniConfigReader {
 public:
  // A new tree with a reference count of 0 (the caller adds the first reference), or null for a
  // section path that is neither "" nor begins with "/", a file that cannot be opened, or a
  // selected section that is not in the file.
  CConfigNode* Load(const char* path, const char* section);
};

}  // namespace tcore2
