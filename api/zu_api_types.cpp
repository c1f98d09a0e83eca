/*
 * Builds the errors the API operations report and reads an answer's two failure numbers. Success
 * needs both to read 0, so {"error_no": 0, "ext_error_no": 7} is a failure.
 */
#include "api/zu_api_types.h"

#include <nlohmann/json.hpp>

#include "account/profile/zu_profile_manager.h"
#include "app/zu_hint_tool.h"
#include "platform/foundation/json.h"
#include "platform/foundation/text.h"

ZUError ZUError::make(std::string domain, int64_t code, std::string description) {
  ZUError error;
  error.domain = std::move(domain);
  error.code = code;
  error.localizedDescription = tavi::prefixWithEllipsis(description, ZUHintTool::kMostShownCharacters);
  return error;
}

ZUError ZUError::notSent(std::string cause) { return make(kZUServerErrorDomain, kZUErrorNotSent, std::move(cause)); }

int64_t ZUErrorNo(const nlohmann::ordered_json& answer) { return tavi::integerValue(answer, "error_no"); }

int64_t ZUExtErrorNo(const nlohmann::ordered_json& answer) { return tavi::integerValue(answer, "ext_error_no"); }

bool ZUAnswerSucceeded(const nlohmann::ordered_json& answer) {
  return ZUErrorNo(answer) == 0 && ZUExtErrorNo(answer) == 0;
}

// Compared at send time and again at answer time; two empty readings count as the same sign-in.
std::optional<std::string> ZUSignInInForce() { return ZUProfileManager::manager().accessToken(); }
