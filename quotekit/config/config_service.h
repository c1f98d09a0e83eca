// The configuration service and its maker: the way the quote codec reaches the configuration
// library. Both live for the process and count no references.
#pragma once

#include <cstddef>
#include <cstdint>

#include "quotekit/config/config_interfaces.h"

namespace tcore2 {

class CConfigManaged;
class CConfigIoC;

// Kind of file by the ending after the last "." (a dot that is the path's first character does not
// count): ".xml" and ".fgc" are XML, ".ini" is ini, anything else (or no ending) is unsupported.
// Endings are compared case-sensitively.
enum class ConfigFileKind { Xml, Ini, Unsupported };
ConfigFileKind ConfigFileKindOf(const char* path);

// The process-wide service, created on first use and never destroyed. Answers only the id
// "com.corvane.tcore.config". Creation is not locked: make the first call before starting threads
// that use it (the quote session does so when it makes its message factory).
ICfgSvr* GetConfigService();

class CConfigService final : public ICfgSvr {
 public:
  CConfigService();
  CConfigService(const CConfigService&) = delete;
  CConfigService& operator=(const CConfigService&) = delete;

  int32_t QueryInterface(const char* iid, void** object) override;
  int32_t AddRef() override { return 0; }
  int32_t Release() override { return 0; }
  ICfgObjMaker* GetMaker() override;

  // The management and inversion-of-control objects the service owns (not reachable through its
  // QueryInterface).
  CConfigManaged* managed() const { return managed_; }
  CConfigIoC* ioc() const { return ioc_; }

 private:
  CConfigManaged* managed_;
  CConfigIoC* ioc_;
};

// Stateless; trees it hands out carry one reference that the caller releases.
class CConfigMaker final : public ICfgObjMaker {
 public:
  CConfigMaker() = default;
  CConfigMaker(const CConfigMaker&) = delete;
  CConfigMaker& operator=(const CConfigMaker&) = delete;

  int32_t QueryInterface(const char* iid, void** object) override;
  int32_t AddRef() override { return 0; }
  int32_t Release() override { return 0; }
  IWCfgObj* CreateNode(const char* name) override;
  IRCfgObj* LoadFile(const char* path, const char* section) override;
  int32_t SaveFile(IRCfgObj* node, const char* path) override;
  IRCfgObj* LoadMemory(const void* data, size_t length, const char* section) override;
  int32_t SaveMemory(IRCfgObj* node, char** buffer, size_t* length) override;
  void FreeMemory(void* buffer) override;
};

// Answers "com.corvane.tcore.Manager" (itself) and "com.corvane.tcore.config" (its service), each
// with a reference added; "com.corvane.tcore.IoC" is passed to the service, which refuses it.
// Destroyed when its count returns to 0.
class CConfigManaged final : public IManager {
 public:
  explicit CConfigManaged(ICfgSvr* owner) : owner_(owner) {}
  CConfigManaged(const CConfigManaged&) = delete;
  CConfigManaged& operator=(const CConfigManaged&) = delete;

  int32_t QueryInterface(const char* iid, void** object) override;
  int32_t AddRef() override { return ++refCount_; }
  int32_t Release() override;
  int32_t Reserved1(void*, void*) override { return 0; }
  int32_t Reserved2(void*) override { return 0; }
  int32_t Reserved3(void*, void*, void*, void*) override { return 0; }

 private:
  ~CConfigManaged() = default;
  int32_t refCount_ = 0;
  ICfgSvr* owner_;
};

// As CConfigManaged with the roles of "com.corvane.tcore.IoC" and "com.corvane.tcore.Manager" swapped.
class CConfigIoC final : public IIoC {
 public:
  explicit CConfigIoC(ICfgSvr* owner) : owner_(owner) {}
  CConfigIoC(const CConfigIoC&) = delete;
  CConfigIoC& operator=(const CConfigIoC&) = delete;

  int32_t QueryInterface(const char* iid, void** object) override;
  int32_t AddRef() override { return ++refCount_; }
  int32_t Release() override;
  int32_t Reserved1(void*, void*) override { return 0; }
  int32_t Reserved2(void*, void*) override { return 0; }

 private:
  ~CConfigIoC() = default;
  int32_t refCount_ = 0;
  ICfgSvr* owner_;
};

}  // namespace tcore2
