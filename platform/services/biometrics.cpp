/*
 * Answers the fingerprint check from one process-wide setting, guarded by a mutex. The environment
 * supplies it on the first read unless setState came earlier, and it then holds until changed or
 * reset. LAContext keeps no state: evaluatePolicy first asks canEvaluatePolicy, then reads the
 * setting, and passes either outcome to dispatchMain.
 */
#include "platform/services/biometrics.h"

#include <atomic>
#include <cstdlib>
#include <mutex>
#include <string_view>

#include "platform/foundation/dispatch.h"

namespace tavi {

namespace {

std::mutex settingsMutex;
std::optional<BiometricState> configured;
std::atomic<int> evaluationCount{0};

BiometricState fromEnvironment() {
  const char* value = std::getenv("TAVI_BIOMETRICS");
  if (!value) return BiometricState::Mismatch;
  const std::string_view text(value);
  if (text == "none") return BiometricState::NotAvailable;
  if (text == "match") return BiometricState::Match;
  return BiometricState::Mismatch;
}

}  // namespace

BiometricState BiometricSettings::state() {
  std::lock_guard lock(settingsMutex);
  if (!configured) configured = fromEnvironment();
  return *configured;
}

void BiometricSettings::setState(BiometricState state) {
  std::lock_guard lock(settingsMutex);
  configured = state;
}

int BiometricSettings::evaluations() { return evaluationCount.load(); }

void BiometricSettings::resetForTesting() {
  std::lock_guard lock(settingsMutex);
  // Emptying the setting makes the next state() call read the environment again.
  configured.reset();
  evaluationCount = 0;
}

bool LAContext::canEvaluatePolicy(LAPolicy, LAError* error) const {
  if (BiometricSettings::state() != BiometricState::NotAvailable) return true;
  if (error) *error = LAError{-7, "No fingerprint is enrolled."};
  return false;
}

void LAContext::evaluatePolicy(LAPolicy policy, const std::string&,
                               std::function<void(bool, std::optional<LAError>)> reply) const {
  LAError error;
  if (!canEvaluatePolicy(policy, &error)) {
    if (reply) dispatchMain([reply, error] { reply(false, error); });
    return;
  }
  // Counted even when there is no reply to call, but not when the policy check failed.
  ++evaluationCount;
  // Decided now and captured by value, so a setState before the reply runs does not alter this
  // check.
  const bool match = BiometricSettings::state() == BiometricState::Match;
  if (!reply) return;
  dispatchMain([reply, match] {
    if (match) {
      reply(true, std::nullopt);
    } else {
      reply(false, LAError{-1, "Application retry limit exceeded."});
    }
  });
}

}  // namespace tavi
