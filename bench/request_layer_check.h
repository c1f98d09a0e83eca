// What a benchmark timing calls through the operator API's request layer must never time: a call the
// layer did not send (nobody signed in, no base URL, a guard) or one the server refused for the
// sign-in (1006 请先登录, 20 signed in elsewhere). Either completes without the round trip its name
// promises, a thousand times faster, and would pass for a figure. Every benchmark that hands the
// request layer a completion judges what it received here.
#pragma once

#include <benchmark/benchmark.h>

#include <cstdint>
#include <optional>
#include <string>

#include "api/zu_api_types.h"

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

}  // namespace bench_fixtures
