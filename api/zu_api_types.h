// What every operator API operation hands its caller: the answer (or a part of it) and an error,
// with the error domains and the one reading of an answer's failure number.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>

// Failures the operator's server reported (and the request-object style's transport failure).
inline constexpr char kZUServerErrorDomain[] = "ZUServerErrorDomain";
// Failed answers of the parameter styles; the error's userInfo is the whole answer.
inline constexpr char kZUTaviErrorDomain[] = "Tavi";
// Code of kZUServerErrorDomain for a transport failure.
inline constexpr int64_t kZUErrorTransport = -1;
// Code of kZUServerErrorDomain for a call that was not sent (a guard refused it or the base URL is
// not configured); the description names the cause.
inline constexpr int64_t kZUErrorNotSent = -2;

struct ZUError {
  std::string domain;
  int64_t code = 0;
  // The text the user was shown for it (or the transport's own description).
  std::string localizedDescription;
  // The answer, for errors of kZUTaviErrorDomain; null otherwise.
  std::shared_ptr<const nlohmann::ordered_json> userInfo;
  // The request layer has shown the person its own message for this failure already (the server's
  // reason, the network being down, the account signed in elsewhere). A screen says nothing more of
  // it: a second message at once lands over the first, and neither reads.
  bool told = false;

  // `description` longer than ZUHintTool::kMostShownCharacters is cut there with "…": a server's
  // text reaches alerts and HUDs as it came, and an alert cannot show a page of it.
  static ZUError make(std::string domain, int64_t code, std::string description);
  // A call that was not sent, with its cause.
  static ZUError notSent(std::string cause);
};

// Whether the person still has to hear of a failed call from the screen that made it: false when the
// call did not fail or the request layer has told it already.
inline bool ZUFailureUntold(const std::optional<ZUError>& error) { return error && !error->told; }

// The sign-in in force: its access token, nothing while nobody is signed in. Every sign-in has a
// token of its own and a sign-out drops it, so an answer is for the person here only while this is
// still what it was when its call went out; one that comes later is told to nobody.
[[nodiscard]] std::optional<std::string> ZUSignInInForce();

// The answer, or the part of it an operation hands on (its data_list, verify_code ...).
using ZUResult = std::shared_ptr<const nlohmann::ordered_json>;
// Called at most once per call, on the main run loop. After an answer was judged exactly one of
// the two is present.
using ZUCompleteBlock = std::function<void(const ZUResult& result, const std::optional<ZUError>& error)>;

// The integer value of the answer's error_no: a number or a text of digits ("0", "20"); missing,
// null or anything else counts as 0. Every caller that tests an answer for success reads it here.
int64_t ZUErrorNo(const nlohmann::ordered_json& answer);
// The same reading of ext_error_no.
int64_t ZUExtErrorNo(const nlohmann::ordered_json& answer);
// True when both numbers are 0.
bool ZUAnswerSucceeded(const nlohmann::ordered_json& answer);
