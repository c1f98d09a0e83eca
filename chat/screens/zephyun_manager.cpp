#include "chat/screens/zephyun_manager.h"

ZephYunManager& ZephYunManager::shareZYManager() {
  static ZephYunManager manager;
  return manager;
}

void ZephYunManager::loginToZCIM() { initializeDone(); }

void ZephYunManager::sendStockMessageToUsers(const std::vector<ZUContactUserModel>& users,
                                             const std::string& stockName, const std::string& stockCode,
                                             const std::string& stockType, const std::string& stockPrice) {
  for (const auto& user : users) {
    outbox_.push_back({user.userId, stockName, stockCode, stockType, stockPrice, kStockPushContent});
  }
}
