/*
 * Builds server errors and puts their text before the user as toasts, with the return value
 * telling the caller whether one was shown.
 */
#include "api/zu_net_error_manager.h"

#include "app/zu_hint_tool.h"

ZUNetErrorManager& ZUNetErrorManager::manager() {
  static ZUNetErrorManager instance;
  return instance;
}

ZUError ZUNetErrorManager::errorFromErrorCode(int64_t code, const std::string& errorInfo) const {
  return ZUError::make(kZUServerErrorDomain, code, errorInfo);
}

bool ZUNetErrorManager::preDealWithError(const ZUError& error) const {
  if (error.code == 0) return false;
  // Checked before the text, so code 20 shows its message even without one from the server.
  if (error.code == 20) {
    ZUHintTool::tool().showTextHUD("您的账号已经在其他设备登录", 3.0f);
    return true;
  }
  if (error.localizedDescription.empty()) return false;
  ZUHintTool::tool().showTextHUD(error.localizedDescription, 1.5f);
  return true;
}
