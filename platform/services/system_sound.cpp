/*
 * Numbers sound files and logs what is played in place of making a sound. createWithFile ties a
 * new number to a file name, play appends numbers to one ordered list, and playedFiles joins that
 * list with the names. All of it lives in one process-wide state that resetForTesting empties,
 * except for the number counter.
 */
#include "platform/services/system_sound.h"

#include <map>

#include "platform/foundation/bundle.h"
#include "platform/foundation/log.h"

namespace tavi {
namespace {

// Numbers of the sounds made from files start above the system's own sound numbers.
constexpr unsigned kFirstFileSound = 4096;

struct Sounds {
  std::vector<unsigned> played;
  std::map<unsigned, std::string> files;
  unsigned next = kFirstFileSound;
};

Sounds& sounds() {
  static Sounds state;
  return state;
}

}  // namespace

unsigned SystemSound::createWithFile(const std::string& fileName) {
  // Splits at the last dot, so "a.b.wav" gives name "a.b" and type "wav"; a name without a dot
  // gets an empty type.
  const auto dot = fileName.rfind('.');
  const std::string name = dot == std::string::npos ? fileName : fileName.substr(0, dot);
  const std::string type = dot == std::string::npos ? std::string() : fileName.substr(dot + 1);
  if (!Bundle::main().pathForResource(name, type)) {
    logMessage(LogLevel::Warning, "Sound", "no sound file " + fileName);
    return 0;
  }
  auto& state = sounds();
  // A number is used up only once the file is found. Creating the same file twice gives two
  // numbers, such as 4096 and 4097.
  const unsigned id = state.next++;
  state.files[id] = fileName;
  return id;
}

void SystemSound::play(unsigned soundId) {
  if (soundId == 0) return;
  sounds().played.push_back(soundId);
  logMessage(LogLevel::Debug, "Sound", "system sound " + std::to_string(soundId));
}

const std::vector<unsigned>& SystemSound::played() { return sounds().played; }

std::vector<std::string> SystemSound::playedFiles() {
  std::vector<std::string> files;
  for (unsigned id : sounds().played) {
    // Numbers not made from a file are skipped, so after playing 5 and 4096 this list has one name
    // while played() has two numbers.
    auto it = sounds().files.find(id);
    if (it != sounds().files.end()) files.push_back(it->second);
  }
  return files;
}

void SystemSound::resetForTesting() {
  // The counter keeps running, so a number handed out before the reset does not come to mean
  // another file.
  sounds().played.clear();
  sounds().files.clear();
}

}  // namespace tavi
