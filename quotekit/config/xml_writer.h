// Writes a configuration tree as XML: indented into a file, or compact into a memory buffer.
#pragma once

#include <cstddef>
#include <cstdint>

#include "quotekit/config/config_interfaces.h"

namespace tcore2 {

class IWriter {
 public:
  virtual ~IWriter() = default;
  virtual int32_t Write(IRCfgObj* node, const char* path) = 0;
};

// Texts are written in the tree's own (local) character set, which the declaration names; the
// characters XML reserves are written as references in values and text, so reading the output back
// gives the same tree. Element and attribute names are written as they stand. Stateless: one thread
// at a time per writer.
class CXmlWriter final : public IWriter {
 public:
  // Declaration, then each element on a line of its own (CR LF), indented by one tab per level;
  // nothing after the last end tag. 0 written; -1 for a null node or path; otherwise the C library's
  // error number of the open, write or close that failed.
  int32_t Write(IRCfgObj* node, const char* path) override;
  // The same XML on one line, after the declaration `<?xml  version="1.0" encoding="..."?>`. 0 with
  // a new zero-terminated buffer from malloc (the caller frees it) and its length without the zero;
  // -1 with *buffer null for a null node or when memory runs out.
  int32_t WriteMemory(IRCfgObj* node, char** buffer, size_t* length);
};

}  // namespace tcore2
