#include "chat/screens/zephyun_manager.h"

ZephYunManager& ZephYunManager::shareZYManager() {
  static ZephYunManager manager;
  return manager;
}

void ZephYunManager::loginToZCIM() { initializeDone(); }
