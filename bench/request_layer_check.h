// What a benchmark timing calls through the operator API's request layer must never time: a call the
// layer did not send (nobody signed in, no base URL, a guard) or one the server refused for the
// sign-in (1006 请先登录, 20 signed in elsewhere). Either completes without the round trip its name
// promises, hundreds of times faster, and would pass for a figure. Every benchmark that hands the
// request layer a completion judges what it received here; one whose screens call for the user signs
// the demo user in here first.
#pragma once

#include <benchmark/benchmark.h>

#include <cstdint>
#include <optional>
#include <string>

#include "account/profile/zu_profile_manager.h"
#include "api/zu_api_types.h"
#include "api/zu_https_request_manager.h"
#include "peers/api/api_peer.h"
#include "platform/foundation/crypto.h"
#include "platform/foundation/run_loop.h"

namespace bench_fixtures {

// The server's refusals of a call made for nobody: 1006 for a token it never gave or that signed
// out, 20 for one a newer sign-in of the same user replaced.
inline constexpr int64_t kSignInFirst = 1006;
inline constexpr int64_t kSignedInElsewhere = 20;

// Why `error`, what a call's completion received, means the call was not measured; "" when it was
// answered. Both API clients complete a call they did not send with kZUErrorNotSent in
// kZUServerErrorDomain, and a refusal with its error_no as the code, in that domain or the
// parameter styles' kZUTaviErrorDomain.
inline std::string unmeasuredCall(const std::optional<ZUError>& error) {
  if (!error) return {};
  const std::string said = error->localizedDescription.empty() ? "" : " (" + error->localizedDescription + ")";
  const bool fromTheServer = error->domain == kZUServerErrorDomain || error->domain == kZUTaviErrorDomain;
  if (error->domain == kZUServerErrorDomain && error->code == kZUErrorNotSent) return "the call was not sent" + said;
  if (fromTheServer && error->code == kSignInFirst) return "the call was refused 1006, nobody signed in" + said;
  if (fromTheServer && error->code == kSignedInElsewhere) return "the call was refused 20, signed in elsewhere" + said;
  return "the call failed: " + error->domain + " " + std::to_string(error->code) + said;
}

// True when the call was answered; otherwise stops the run with the reason (no figure is printed for
// it) and answers false, and the caller leaves its loop. Any failure stops it: a benchmark hands a
// completion only to calls it expects answered.
[[nodiscard]] inline bool answeredAsMeasured(benchmark::State& state, const std::optional<ZUError>& error) {
  if (!error) return true;
  if (!state.error_occurred()) state.SkipWithError(unmeasuredCall(error).c_str());
  return false;
}

// The world's first user signed in to `peer` as the sign-in screen signs in, with the token the
// server gave: the request layer sends nothing for the user while nobody is signed in, and the server
// answers only a token it gave. False, the run stopped, when the sign-in was not answered within 10 s
// or was refused. Needs the main bundle's HostBaseUrl to name `peer`.
[[nodiscard]] inline bool signInDemoUser(benchmark::State& state, const tavi::ApiPeer& peer) {
  bool done = false;
  ZUResult answer;
  std::optional<ZUError> outcome;
  ZUHttpsRequestManager::manager().requestLoginWithMobile(
      peer.firstUserSignIn().mobile, tavi::md5HexUpper(tavi::ApiPeer::kDemoPassword),
      [&](const ZUResult& result, const std::optional<ZUError>& error) {
        answer = result;
        outcome = error;
        done = true;
      });
  if (!tavi::RunLoop::main().runUntil([&] { return done; }, 10.0)) {
    if (!state.error_occurred()) state.SkipWithError("the sign-in was not answered");
    return false;
  }
  if (!answeredAsMeasured(state, outcome)) return false;
  ZUProfileManager::manager().saveUserInfoFromDictionary(*answer);
  return true;
}

}  // namespace bench_fixtures
