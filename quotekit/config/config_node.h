// The in-memory configuration tree: an element with a name, ordered attributes, an optional text and
// ordered children, reached through its read face (IRCfgObj) and its write face (IWCfgObj).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "quotekit/config/config_interfaces.h"

namespace tcore2 {

// A node starts with a reference count of 0 and no name. Whoever creates a node for others adds the
// first reference (AddChild and the maker do; the readers hand out roots at 0 and the maker adds it).
// A parent holds one reference to each child; releasing a root to 0 destroys the whole tree. A
// child that outlives its parent (someone added a reference of their own) becomes a root.
// Texts are stored byte for byte and never interpreted. Counts are plain integers: one thread at a time.
class CConfigNode final : public IRCfgObj, public IWCfgObj {
 public:
  // Returns null when memory runs out.
  static CConfigNode* New();

  CConfigNode(const CConfigNode&) = delete;
  CConfigNode& operator=(const CConfigNode&) = delete;

  // IKnown, answered alike through either face. QueryInterface adds no reference.
  int32_t QueryInterface(const char* iid, void** object) override;
  int32_t AddRef() override;
  int32_t Release() override;

  // IRCfgObj
  IRCfgObj* GetNode(const char* path) override;
  const char* GetAttrName(uint32_t index) override;
  const char* GetAttr(const char* name) override;
  const char* GetText() override;
  const char* GetName() override;
  IRCfgObj* GetFirstChild() override;
  IRCfgObj* GetNextSibling() override;
  IWCfgObj* GetWriter() override;

  // IWCfgObj
  int32_t SetAttr(const char* name, const char* value) override;
  int32_t SetText(const char* text, int32_t length) override;
  IWCfgObj* AddChild(const char* name) override;
  int32_t RemoveChild(IRCfgObj* child) override;
  int32_t RemoveAttr(const char* name) override;

  // Sets the name once, for the node's creator. -1 when memory runs out (or the name is null), else 0.
  int32_t SetName(const char* name);

  // The same as AddChild, for builders that keep working on the concrete node.
  CConfigNode* AddChildNode(const char* name);
  CConfigNode* parent() const { return parent_; }
  // Destroys a tree that nobody has referenced yet (count 0), such as a reader's partial result.
  void DiscardUnreferenced();

 private:
  CConfigNode() = default;
  ~CConfigNode();
  void Unlink(CConfigNode* child);

  std::vector<std::pair<std::string, std::string>> attributes_;
  CConfigNode* parent_ = nullptr;
  CConfigNode* firstChild_ = nullptr;
  CConfigNode* lastChild_ = nullptr;
  CConfigNode* previousSibling_ = nullptr;
  CConfigNode* nextSibling_ = nullptr;
  std::optional<std::string> text_;
  std::optional<std::string> name_;
  int32_t refCount_ = 0;
};

}  // namespace tcore2
