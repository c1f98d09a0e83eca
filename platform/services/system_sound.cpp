#include "platform/services/system_sound.h"

#include <string>

#include "platform/foundation/log.h"

namespace tavi {
namespace {

std::vector<unsigned>& sounds() {
  static std::vector<unsigned> played;
  return played;
}

}  // namespace

void SystemSound::play(unsigned soundId) {
  sounds().push_back(soundId);
  logMessage(LogLevel::Debug, "Sound", "system sound " + std::to_string(soundId));
}

const std::vector<unsigned>& SystemSound::played() { return sounds(); }

void SystemSound::resetForTesting() { sounds().clear(); }

}  // namespace tavi
