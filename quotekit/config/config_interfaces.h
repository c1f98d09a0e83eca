// The interfaces of the configuration library: a small COM-like object model. Every interface
// derives from IKnown; a caller asks an object for another face by a text id and keeps objects
// alive by counting references. Texts are zero-terminated 8-bit strings; a null pointer means
// "none" and is distinct from the empty text.
//
// Threads: none of these objects lock. A tree, a maker or a writer is used by one thread at a time.
#pragma once

#include <cstddef>
#include <cstdint>

namespace tcore2 {

// Interface ids answered by QueryInterface. Peers of the library compare them byte for byte.
inline constexpr char kIidReadConfig[] = "com.corvane.tcore.rcfgobj";
inline constexpr char kIidWriteConfig[] = "com.corvane.tcore.wcfgobj";
inline constexpr char kIidConfigService[] = "com.corvane.tcore.config";
inline constexpr char kIidConfigMaker[] = "com.corvane.tcore.cfgobjmaker";
inline constexpr char kIidManager[] = "com.corvane.tcore.Manager";
inline constexpr char kIidIoC[] = "com.corvane.tcore.IoC";

class IWCfgObj;

class IKnown {
 public:
  // Stores the face named by `iid` in *object and returns 1, or stores null and returns 0. Whether a
  // reference is added depends on the object (a configuration node adds none).
  virtual int32_t QueryInterface(const char* iid, void** object) = 0;
  // Returns the new count. Objects that live for the process count nothing and return 0.
  virtual int32_t AddRef() = 0;
  // Returns the new count; the object is destroyed when it drops to 0 and must not be used after.
  virtual int32_t Release() = 0;

 protected:
  ~IKnown() = default;
};

// Read face of a configuration node. Pointers returned here belong to the tree: they carry no
// reference and stay valid while the node that holds them lives.
class IRCfgObj : public IKnown {
 public:
  // The descendant at a slash-separated path relative to this node; "" and "/" give this node.
  // Children sharing a name are searched in order, backtracking past dead ends. Null when none.
  virtual IRCfgObj* GetNode(const char* path) = 0;
  // The attribute name at `index` in insertion order; null when out of range.
  virtual const char* GetAttrName(uint32_t index) = 0;
  // The value of the attribute named exactly `name`; null for a null, empty or absent name.
  virtual const char* GetAttr(const char* name) = 0;
  virtual const char* GetText() = 0;
  virtual const char* GetName() = 0;
  // Children in the order they were added; null at the end.
  virtual IRCfgObj* GetFirstChild() = 0;
  virtual IRCfgObj* GetNextSibling() = 0;
  // The write face of this node, with one reference added that the caller releases.
  virtual IWCfgObj* GetWriter() = 0;

 protected:
  ~IRCfgObj() = default;
};

// Write face of a configuration node. Results: 0 done, -1 refused (or out of memory).
class IWCfgObj : public IKnown {
 public:
  // Refused for a null, empty or all-space name, or a null value. An existing attribute keeps its
  // position and takes the new value; a new one is appended.
  virtual int32_t SetAttr(const char* name, const char* value) = 0;
  // Takes the first `length` bytes of `text` (0: up to its zero byte). A null text, or one made only
  // of blanks, tabs, carriage returns and line feeds, leaves the node without text. Always 0.
  virtual int32_t SetText(const char* text, int32_t length) = 0;
  // Appends a new child named `name` and returns its write face; the parent holds the child's one
  // reference, so the caller must not release it. Null for a null name.
  virtual IWCfgObj* AddChild(const char* name) = 0;
  // Unlinks a direct child and releases the parent's reference to it; -1 when not a direct child.
  virtual int32_t RemoveChild(IRCfgObj* child) = 0;
  // 0 removed, 1 no such attribute, -1 for a null, empty or all-space name.
  virtual int32_t RemoveAttr(const char* name) = 0;

 protected:
  ~IWCfgObj() = default;
};

// Makes, reads and saves configuration trees. Trees handed out carry one reference for the caller.
class ICfgObjMaker : public IKnown {
 public:
  // A new empty node named `name` with one reference; null for a null name.
  virtual IWCfgObj* CreateNode(const char* name) = 0;
  // Reads a ".xml"/".fgc" file (XML) or a ".ini" file; `section` selects part of it ("" = all).
  // Null for any other kind, a missing or malformed file, or a section that is not there.
  virtual IRCfgObj* LoadFile(const char* path, const char* section) = 0;
  // Saves `node` as indented XML. 0 written; -1 null argument; -2/-3 writer failure; -4 an ini path;
  // -5 any path that is not XML; otherwise the error number of the failed open or write.
  virtual int32_t SaveFile(IRCfgObj* node, const char* path) = 0;
  // Reads XML from `length` bytes at `data`; as LoadFile for the result.
  virtual IRCfgObj* LoadMemory(const void* data, size_t length, const char* section) = 0;
  // Writes `node` as compact XML into a new zero-terminated buffer (length without the zero) that
  // the caller hands back to FreeMemory. 0, or -1 with *buffer null.
  virtual int32_t SaveMemory(IRCfgObj* node, char** buffer, size_t* length) = 0;
  virtual void FreeMemory(void* buffer) = 0;

 protected:
  ~ICfgObjMaker() = default;
};

// The configuration service: the one way in to the library. Lives for the process.
class ICfgSvr : public IKnown {
 public:
  // The process-wide maker (same pointer on every call).
  virtual ICfgObjMaker* GetMaker() = 0;

 protected:
  ~ICfgSvr() = default;
};

// Management and inversion-of-control faces kept for peers of the library; their operations do
// nothing and return 0.
class IManager : public IKnown {
 public:
  virtual int32_t Reserved1(void* a, void* b) = 0;
  virtual int32_t Reserved2(void* a) = 0;
  virtual int32_t Reserved3(void* a, void* b, void* c, void* d) = 0;

 protected:
  ~IManager() = default;
};

class IIoC : public IKnown {
 public:
  virtual int32_t Reserved1(void* a, void* b) = 0;
  virtual int32_t Reserved2(void* a, void* b) = 0;

 protected:
  ~IIoC() = default;
};

}  // namespace tcore2
