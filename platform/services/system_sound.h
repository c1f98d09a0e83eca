// Stand-in for the system's short sounds (the ding of a new message). Nothing is heard here: the
// sounds played are kept in order, for tests, and written to the debug log. Main thread only.
#pragma once

#include <vector>

namespace tavi {

class SystemSound {
 public:
  static void play(unsigned soundId);
  static const std::vector<unsigned>& played();
  static void resetForTesting();
};

}  // namespace tavi
