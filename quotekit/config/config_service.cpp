/*
 * Routes requests for configuration trees to the ini or XML code and hands the results out with
 * their first reference. A caller gets the process-wide service, asks it for the maker, and
 * creates, loads or saves trees through that, with the file ending choosing the format. Exceptions
 * from loading and from saving to a file end here as null or an error code. Two counted helper
 * objects, owned by the service, lead back to it by interface id.
 */
#include "quotekit/config/config_service.h"

#include <cstdlib>
#include <cstring>
#include <new>

#include "quotekit/config/config_node.h"
#include "quotekit/config/ini_config_reader.h"
#include "quotekit/config/xml_config_reader.h"
#include "quotekit/config/xml_writer.h"

namespace tcore2 {
namespace {

// Compares by content, so an id need not be the same pointer as the constant. A null id matches
// nothing.
bool idIs(const char* iid, const char* expected) { return iid != nullptr && std::strcmp(iid, expected) == 0; }

// Hands a reader's root (count 0) to the caller with the first reference.
IRCfgObj* handOut(CConfigNode* root) {
  if (root == nullptr) return nullptr;
  root->AddRef();
  return root;
}

}  // namespace

ConfigFileKind ConfigFileKindOf(const char* path) {
  if (path == nullptr) return ConfigFileKind::Unsupported;
  const char* dot = std::strrchr(path, '.');
  // The ending runs from the last dot to the end of the path, folders included: "dir.v2/a" has the
  // ending ".v2/a" and is unsupported.
  if (dot == nullptr || dot == path) return ConfigFileKind::Unsupported;
  if (std::strcmp(dot, ".xml") == 0 || std::strcmp(dot, ".fgc") == 0) return ConfigFileKind::Xml;
  if (std::strcmp(dot, ".ini") == 0) return ConfigFileKind::Ini;
  return ConfigFileKind::Unsupported;
}

ICfgSvr* GetConfigService() {
  // Held by pointer and never deleted, so no destructor runs at exit and late shutdown code can
  // still use the service.
  static CConfigService* service = new CConfigService();
  return service;
}

// The service's own reference brings each count to 1. Without it, a caller who queried one of
// these objects and released it would go from 0 to 1 and back to 0, deleting an object the service
// still points to.
CConfigService::CConfigService() : managed_(new CConfigManaged(this)), ioc_(new CConfigIoC(this)) {
  managed_->AddRef();
  ioc_->AddRef();
}

int32_t CConfigService::QueryInterface(const char* iid, void** object) {
  if (object == nullptr) return 0;
  *object = idIs(iid, kIidConfigService) ? static_cast<ICfgSvr*>(this) : nullptr;
  return *object != nullptr ? 1 : 0;
}

ICfgObjMaker* CConfigService::GetMaker() {
  static CConfigMaker* maker = new CConfigMaker();
  return maker;
}

int32_t CConfigMaker::QueryInterface(const char* iid, void** object) {
  if (object == nullptr) return 0;
  *object = idIs(iid, kIidConfigMaker) ? static_cast<ICfgObjMaker*>(this) : nullptr;
  return *object != nullptr ? 1 : 0;
}

IWCfgObj* CConfigMaker::CreateNode(const char* name) {
  if (name == nullptr) return nullptr;
  CConfigNode* node = CConfigNode::New();
  if (node == nullptr) return nullptr;
  // The node is still at count 0 here, the state DiscardUnreferenced needs. The first reference is
  // added only after naming has succeeded.
  if (node->SetName(name) != 0) {
    node->DiscardUnreferenced();
    return nullptr;
  }
  node->AddRef();
  return node;
}

IRCfgObj* CConfigMaker::LoadFile(const char* path, const char* section) {
  if (path == nullptr) return nullptr;
  try {
    // A reader keeps nothing between calls, so a temporary one is enough. An exception ends in the
    // empty handler and falls through to the final null, like a failed read.
    switch (ConfigFileKindOf(path)) {
      case ConfigFileKind::Xml: return handOut(CXmlConfigReader().LoadFile(path, section));
      case ConfigFileKind::Ini: return handOut(CIniConfigReader().Load(path, section));
      case ConfigFileKind::Unsupported: return nullptr;
    }
  } catch (...) {
  }
  return nullptr;
}

// Returns -1 for a null argument, -4 for ini, -5 for an unsupported ending, -2 without memory and
// -3 after an exception; otherwise the writer's own result. The ending is checked before a writer
// exists, so a refused save creates no file.
int32_t CConfigMaker::SaveFile(IRCfgObj* node, const char* path) {
  if (path == nullptr || node == nullptr) return -1;
  switch (ConfigFileKindOf(path)) {
    case ConfigFileKind::Ini: return -4;
    case ConfigFileKind::Unsupported: return -5;
    case ConfigFileKind::Xml: break;
  }
  CXmlWriter* writer = new (std::nothrow) CXmlWriter();
  if (writer == nullptr) return -2;
  int32_t result;
  try {
    result = writer->Write(node, path);
  } catch (...) {
    result = -3;
  }
  delete writer;
  return result;
}

IRCfgObj* CConfigMaker::LoadMemory(const void* data, size_t length, const char* section) {
  // There is no path to tell the kind from, so the data is taken as XML.
  try {
    return handOut(CXmlConfigReader().LoadMemory(data, length, section));
  } catch (...) {
    return nullptr;
  }
}

int32_t CConfigMaker::SaveMemory(IRCfgObj* node, char** buffer, size_t* length) {
  return CXmlWriter().WriteMemory(node, buffer, length);
}

// Frees with std::free, so the buffer must come from malloc or its relatives. Null is accepted and
// does nothing.
void CConfigMaker::FreeMemory(void* buffer) { std::free(buffer); }

int32_t CConfigManaged::QueryInterface(const char* iid, void** object) {
  if (object == nullptr) return 0;
  *object = nullptr;
  if (idIs(iid, kIidManager)) {
    AddRef();
    *object = static_cast<IManager*>(this);
    return 1;
  }
  // The service ignores AddRef, but the call keeps the rule that an answer from this object comes
  // with a reference.
  if (idIs(iid, kIidConfigService)) {
    owner_->AddRef();
    *object = owner_;
    return 1;
  }
  // The service answers only its own id, so this gives 0 and a null object. The same holds for the
  // mirrored branch in CConfigIoC.
  if (idIs(iid, kIidIoC)) return owner_->QueryInterface(iid, object);
  return 0;
}

int32_t CConfigManaged::Release() {
  // The count is copied first because the member no longer exists after the delete.
  int32_t count = --refCount_;
  if (count == 0) delete this;
  return count;
}

int32_t CConfigIoC::QueryInterface(const char* iid, void** object) {
  if (object == nullptr) return 0;
  *object = nullptr;
  if (idIs(iid, kIidIoC)) {
    AddRef();
    *object = static_cast<IIoC*>(this);
    return 1;
  }
  if (idIs(iid, kIidConfigService)) {
    owner_->AddRef();
    *object = owner_;
    return 1;
  }
  if (idIs(iid, kIidManager)) return owner_->QueryInterface(iid, object);
  return 0;
}

int32_t CConfigIoC::Release() {
  int32_t count = --refCount_;
  if (count == 0) delete this;
  return count;
}

}  // namespace tcore2
