// Stand-in for the system's short sounds: a numbered sound made from a sound file of the
// application's resources, played without waiting. Nothing is heard here: the sounds played are kept
// in order, by number and by file name, for tests, and written to the debug log. Main thread only.
#pragma once

#include <string>
#include <vector>

namespace tavi {

class SystemSound {
 public:
  // A sound for the resource file of that full name ("开音效.wav"); 0 (nothing made, logged) when
  // the resources have no such file.
  static unsigned createWithFile(const std::string& fileName);
  // Plays a sound by its number; 0 plays nothing.
  static void play(unsigned soundId);
  // The numbers played, oldest first, and the file names of those made from files.
  static const std::vector<unsigned>& played();
  static std::vector<std::string> playedFiles();
  static void resetForTesting();
};

}  // namespace tavi
