// Helpers shared by the sources of the API clients. Internal to api/.
#pragma once

#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "api/zu_api_types.h"
#include "platform/net/http_session.h"
#include "platform/net/http_types.h"

namespace zu_api {

extern const char kTag[];

// The HTTP client's error as the callers see it (without the failing URL, which may carry a token).
ZUError fromHttpError(const tavi::HttpError& error);
// The transport failure of a data task: its error, or an answer that is not a JSON object.
[[nodiscard]] std::optional<ZUError> transportFailure(const tavi::HttpResult& result);
// Calls the block when there is one.
void complete(const ZUCompleteBlock& block, ZUResult result, std::optional<ZUError> error);
// Logs the cause and completes with a kZUErrorNotSent error.
void completeNotSent(const ZUCompleteBlock& block, const std::string& cause);
// Whether a call that acts for the signed-in user may go: false once they signed out (a page left
// on screen for the second before the sign-in screen asks for them). Such a call is not sent: it
// completes with a kZUErrorNotSent error marked told, as there is nobody to tell, and shows nothing,
// so the message the sign-out left (您的账号已经在其他设备登录) is the one that reads.
[[nodiscard]] bool mayActForTheUser(const std::string& function, const ZUCompleteBlock& block);
// Judges a task's outcome for the caller's block; `sameSignIn`: the sign-in the call went out under
// is still the one in force.
using ZUJudge = std::function<void(const tavi::HttpResult& result, const ZUCompleteBlock& block, bool sameSignIn)>;
// The completion of a task sent under the sign-in in force now. When that sign-in has ended by the
// time the outcome comes, nobody here made the call: `judge` hears `sameSignIn` false and shows
// nothing, and the caller hears its failure marked told, as there is nobody left to tell, so no words
// of its own land over what the sign-out said ("您的账号已经在其他设备登录", in the second before the
// sign-in screen).
[[nodiscard]] tavi::HttpCompletion underSignInInForce(ZUCompleteBlock block, ZUJudge judge);
ZUResult share(nlohmann::ordered_json value);
std::string profileText(const std::optional<std::string>& value);

}  // namespace zu_api
