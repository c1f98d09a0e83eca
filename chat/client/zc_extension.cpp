/*
 * Keeps a table of module loaders by class name and forwards the client's news to the loaded
 * modules. Loaders have to be registered before loadAllExtensionModules(), which runs them once; a
 * later registration changes the table but loads nothing. loadersMutex guards the table and mutex_
 * the module list. Calls into modules run on a copy of the list with neither lock held, so a
 * module may call the manager back.
 */
#include "chat/client/zc_extension.h"

#include <map>

#include "chat/client/zc_log_manager.h"
#include "platform/foundation/text.h"

namespace {

std::mutex loadersMutex;
// Made on first use, so a registration during static initialisation finds it ready. Hold
// loadersMutex while using the returned map.
std::map<std::string, ZCLibExtensionManager::Loader>& loaders() {
  static std::map<std::string, ZCLibExtensionManager::Loader> map = {
      {"ZCLogManager", [] { return ZCLogManager::loadZephExtensionModule(); }},
  };
  return map;
}

}  // namespace

ZCLibExtensionManager& ZCLibExtensionManager::sharedManager() {
  static ZCLibExtensionManager* manager = new ZCLibExtensionManager();
  return *manager;
}

void ZCLibExtensionManager::registerModuleClass(const std::string& name, Loader loader) {
  std::lock_guard<std::mutex> lock(loadersMutex);
  loaders()[name] = std::move(loader);
}

void ZCLibExtensionManager::loadAllExtensionModules() {
  std::vector<Loader> found;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (loaded_) return;
    // Set before loading, so a second caller returns at once, even if the modules are not in the
    // list yet.
    loaded_ = true;
  }
  for (const auto& name : tavi::split(tavi::replace(kModuleList, " ", ""), ",")) {
    std::lock_guard<std::mutex> lock(loadersMutex);
    auto it = loaders().find(name);
    // Copied out and run after the lock is released, as a loader may itself register a class.
    if (it != loaders().end()) found.push_back(it->second);
  }
  for (const auto& load : found) {
    // A loader may answer null; then nothing is added.
    if (auto module = load()) {
      std::lock_guard<std::mutex> lock(mutex_);
      modules_.push_back(module);
    }
  }
}

std::vector<std::shared_ptr<ZCLibExtensionModule>> ZCLibExtensionManager::moduleList() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return modules_;
}

void ZCLibExtensionManager::each(const std::function<void(ZCLibExtensionModule&)>& call) {
  for (const auto& module : moduleList()) call(*module);
}

std::vector<std::string> ZCLibExtensionManager::getSignalMessageClassList() {
  std::vector<std::string> names;
  each([&](ZCLibExtensionModule& module) {
    auto more = module.getSignalMessageClassList();
    names.insert(names.end(), more.begin(), more.end());
  });
  return names;
}

bool ZCLibExtensionManager::didHoldReceivedMessage(const std::shared_ptr<ZCMessage>& message, bool isOffline) {
  for (const auto& module : moduleList()) {
    if (module->didHoldReceivedMessage(message, isOffline)) return true;
  }
  return false;
}

void ZCLibExtensionManager::notifyAppKey(const std::string& appKey) {
  each([&](ZCLibExtensionModule& m) { m.setAppKey(appKey); });
}
void ZCLibExtensionManager::notifyConfiguration(const std::shared_ptr<ZCNaviDataInfo>& info) {
  each([&](ZCLibExtensionModule& m) { m.setConfiguration(info); });
}
void ZCLibExtensionManager::notifyUserId(const std::string& userId) {
  each([&](ZCLibExtensionModule& m) { m.setUserId(userId); });
}
void ZCLibExtensionManager::notifyCurrentToken(const std::string& token) {
  each([&](ZCLibExtensionModule& m) { m.setCurrentToken(token); });
}
void ZCLibExtensionManager::notifyConnectionStatusChanged(int64_t status) {
  each([&](ZCLibExtensionModule& m) { m.notifyConnectionStatusChanged(status); });
}
void ZCLibExtensionManager::notifyLogoutEvent() {
  each([](ZCLibExtensionModule& m) { m.notifyLogoutEvent(); });
}
