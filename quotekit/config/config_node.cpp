/*
 * Keeps a configuration tree in memory: each node has ordered attributes, an optional text and a
 * doubly linked list of children, and one object serves both the read and the write face. A parent
 * holds one reference to each child, while the child's pointer back to its parent counts nothing,
 * so the two never keep each other alive. Releasing the last reference to a root therefore frees
 * the tree, apart from nodes that someone else still holds. AddChildNode and Unlink keep the
 * sibling links, both list ends and the parent pointer in step.
 */
#include "quotekit/config/config_node.h"

#include <cstring>
#include <new>

namespace tcore2 {
namespace {

// Only spaces count as blank here, so a name made of a tab is accepted; an empty name is blank.
bool isBlankName(const char* name) {
  if (name == nullptr) return true;
  for (const char* p = name; *p != '\0'; ++p) {
    if (*p != ' ') return false;
  }
  return true;
}

bool isBlankText(const char* text, size_t length) {
  for (size_t i = 0; i < length; ++i) {
    char c = text[i];
    if (c != ' ' && c != '\t' && c != '\r' && c != '\n') return false;
  }
  return true;
}

}  // namespace

CConfigNode* CConfigNode::New() { return new (std::nothrow) CConfigNode(); }

CConfigNode::~CConfigNode() {
  // A node destroyed while still linked takes itself out of the list, so the parent keeps no
  // pointer to freed memory.
  if (parent_ != nullptr) parent_->Unlink(this);
  // Children lose their parent before the release, so one that someone else still holds becomes a
  // root instead of pointing at freed memory.
  CConfigNode* child = firstChild_;
  firstChild_ = lastChild_ = nullptr;
  while (child != nullptr) {
    // Read before the links are cleared and before Release, which may delete the child.
    CConfigNode* next = child->nextSibling_;
    child->parent_ = nullptr;
    child->previousSibling_ = child->nextSibling_ = nullptr;
    child->Release();
    child = next;
  }
}

int32_t CConfigNode::QueryInterface(const char* iid, void** object) {
  if (object == nullptr) return 0;
  *object = nullptr;
  if (iid == nullptr) return 0;
  // Each face is a separate base subobject with its own address, so the cast to the exact
  // interface must come before the pointer turns into void*.
  if (std::strcmp(iid, kIidReadConfig) == 0) {
    *object = static_cast<IRCfgObj*>(this);
    return 1;
  }
  if (std::strcmp(iid, kIidWriteConfig) == 0) {
    *object = static_cast<IWCfgObj*>(this);
    return 1;
  }
  return 0;
}

int32_t CConfigNode::AddRef() { return ++refCount_; }

int32_t CConfigNode::Release() {
  int32_t count = --refCount_;
  if (count == 0) delete this;
  return count;
}

// Handles one path component and leaves the rest to the matching child. For "/a/b", child "a" is
// asked for "/b", and its child "b" for "", which returns "b" itself. A leading slash still means
// this node, not the root; "a/" gives "a", while "a//b" finds nothing.
IRCfgObj* CConfigNode::GetNode(const char* path) {
  if (path == nullptr) return nullptr;
  if (path[0] == '\0' || std::strcmp(path, "/") == 0) return this;
  const char* component = path[0] == '/' ? path + 1 : path;
  const char* slash = std::strchr(component, '/');
  size_t componentLength = slash != nullptr ? size_t(slash - component) : std::strlen(component);
  if (componentLength == 0) return nullptr;
  const char* rest = slash != nullptr ? slash : "";
  for (CConfigNode* child = firstChild_; child != nullptr; child = child->nextSibling_) {
    if (!child->name_ || child->name_->size() != componentLength ||
        std::memcmp(child->name_->data(), component, componentLength) != 0) {
      continue;
    }
    // A match with a dead end below it does not stop the search; the next child of the same name
    // is tried.
    if (IRCfgObj* found = child->GetNode(rest)) return found;
  }
  return nullptr;
}

const char* CConfigNode::GetAttrName(uint32_t index) {
  if (index >= attributes_.size()) return nullptr;
  return attributes_[index].first.c_str();
}

const char* CConfigNode::GetAttr(const char* name) {
  if (name == nullptr || name[0] == '\0') return nullptr;
  for (const auto& [key, value] : attributes_) {
    // Points into the stored string, so changing or removing this attribute can invalidate it.
    if (key == name) return value.c_str();
  }
  return nullptr;
}

const char* CConfigNode::GetText() { return text_ ? text_->c_str() : nullptr; }

const char* CConfigNode::GetName() { return name_ ? name_->c_str() : nullptr; }

IRCfgObj* CConfigNode::GetFirstChild() { return firstChild_; }

IRCfgObj* CConfigNode::GetNextSibling() { return nextSibling_; }

IWCfgObj* CConfigNode::GetWriter() {
  AddRef();
  return this;
}

int32_t CConfigNode::SetAttr(const char* name, const char* value) {
  if (isBlankName(name) || value == nullptr) return -1;
  try {
    for (auto& [key, existing] : attributes_) {
      if (key == name) {
        existing = value;
        return 0;
      }
    }
    attributes_.emplace_back(name, value);
  } catch (const std::bad_alloc&) {
    return -1;
  }
  return 0;
}

int32_t CConfigNode::SetText(const char* text, int32_t length) {
  if (text == nullptr) {
    text_.reset();
    return 0;
  }
  // Never read past a terminator even when the caller's length is longer than the text.
  size_t size = length > 0 ? strnlen(text, size_t(length)) : std::strlen(text);
  // Only text that is blank throughout is dropped; otherwise surrounding spaces and line breaks
  // are kept.
  if (isBlankText(text, size)) {
    text_.reset();
    return 0;
  }
  try {
    text_.emplace(text, size);
  } catch (const std::bad_alloc&) {
    text_.reset();
  }
  return 0;
}

IWCfgObj* CConfigNode::AddChild(const char* name) { return AddChildNode(name); }

CConfigNode* CConfigNode::AddChildNode(const char* name) {
  if (name == nullptr) return nullptr;
  CConfigNode* child = New();
  if (child == nullptr) return nullptr;
  if (child->SetName(name) != 0) {
    // Nothing refers to the child yet and it is not linked, so it is deleted directly, without
    // Release.
    delete child;
    return nullptr;
  }
  child->parent_ = this;
  child->previousSibling_ = lastChild_;
  if (lastChild_ != nullptr) {
    lastChild_->nextSibling_ = child;
  } else {
    firstChild_ = child;
  }
  lastChild_ = child;
  // This is the parent's reference, given back by RemoveChild or by the parent's destructor.
  child->AddRef();
  return child;
}

int32_t CConfigNode::RemoveChild(IRCfgObj* child) {
  if (child == nullptr) return -1;
  for (CConfigNode* node = firstChild_; node != nullptr; node = node->nextSibling_) {
    if (static_cast<IRCfgObj*>(node) != child) continue;
    // Unlink first, because Release may delete the node; if someone else holds it, it lives on as
    // a root.
    Unlink(node);
    node->Release();
    return 0;
  }
  return -1;
}

int32_t CConfigNode::RemoveAttr(const char* name) {
  if (isBlankName(name)) return -1;
  for (auto it = attributes_.begin(); it != attributes_.end(); ++it) {
    if (it->first == name) {
      // SetAttr keeps names unique, so the first match is the only one and the loop can end here.
      attributes_.erase(it);
      return 0;
    }
  }
  return 1;
}

int32_t CConfigNode::SetName(const char* name) {
  if (name == nullptr) return -1;
  try {
    name_.emplace(name);
  } catch (const std::bad_alloc&) {
    return -1;
  }
  return 0;
}

void CConfigNode::DiscardUnreferenced() {
  // Raising the count from 0 to 1 and back makes Release delete a node that nobody holds; a node
  // with references keeps them.
  AddRef();
  Release();
}

// The child must be in this node's list. Taking B out of A, B, C joins A and C; taking out an only
// child sets both list ends to null. The reference is left to the caller.
void CConfigNode::Unlink(CConfigNode* child) {
  if (child->previousSibling_ != nullptr) {
    child->previousSibling_->nextSibling_ = child->nextSibling_;
  } else {
    firstChild_ = child->nextSibling_;
  }
  if (child->nextSibling_ != nullptr) {
    child->nextSibling_->previousSibling_ = child->previousSibling_;
  } else {
    lastChild_ = child->previousSibling_;
  }
  child->parent_ = nullptr;
  child->previousSibling_ = child->nextSibling_ = nullptr;
}

}  // namespace tcore2
