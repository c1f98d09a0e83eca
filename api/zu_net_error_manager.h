// ZUNetErrorManager: the error objects and messages of the named-function client.
// Main thread only.
#pragma once

#include <cstdint>
#include <string>

#include "api/zu_api_types.h"

class ZUNetErrorManager {
 public:
  static ZUNetErrorManager& manager();

  // ZUServerErrorDomain with the code and the text as description (empty when none).
  ZUError errorFromErrorCode(int64_t code, const std::string& errorInfo) const;
  // Shows what the error means to the user: nothing for code 0; "您的账号已经在其他设备登录" for 3 s
  // for code 20; otherwise the description for 1.5 s when it has text. True when it showed one.
  [[nodiscard]] bool preDealWithError(const ZUError& error) const;

  ZUNetErrorManager(const ZUNetErrorManager&) = delete;
  ZUNetErrorManager& operator=(const ZUNetErrorManager&) = delete;

 private:
  ZUNetErrorManager() = default;
};
