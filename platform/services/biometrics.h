// Stand-in for the device-owner check by fingerprint: a context that says whether the check can run
// and runs it. What the "finger" does comes from a setting: BiometricSettings (tests), or at first
// use the environment variable TAVI_BIOMETRICS ("none": no sensor or nothing enrolled; "match"; any
// other value or unset: "mismatch").
//
// Threads: main thread only; the reply comes later on the main run loop, never inside the call.
#pragma once

#include <functional>
#include <optional>
#include <string>

namespace tavi {

enum class LAPolicy { DeviceOwnerAuthenticationWithBiometrics = 1 };

struct LAError {
  int code = 0;          // -1 failed match, -2 cancelled by the user, -7 nothing enrolled
  std::string description;
};

enum class BiometricState { NotAvailable, Match, Mismatch };

struct BiometricSettings {
  static BiometricState state();
  static void setState(BiometricState state);
  // How many checks were run (evaluatePolicy calls that reached the sensor).
  static int evaluations();
  static void resetForTesting();
};

class LAContext {
 public:
  // False with the error (-7) when no sensor or no enrolled finger is there.
  bool canEvaluatePolicy(LAPolicy policy, LAError* error) const;
  // Shows the prompt with `localizedReason`; `reply(success, error)` later.
  void evaluatePolicy(LAPolicy policy, const std::string& localizedReason,
                      std::function<void(bool success, std::optional<LAError> error)> reply) const;
};

}  // namespace tavi
