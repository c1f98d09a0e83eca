// Where a test program leaves what it writes for a person to look at (pictures of screens, of
// charts): its own folder in the build tree, whatever folder it was started from, so a run from the
// checkout's root leaves nothing there. Tests only.
#pragma once

#include <string>

#include "platform/foundation/files.h"

namespace tavi {

// `name` in the folder of the running program, the folders it names made; an absolute path stays as
// it is.
inline std::string testOutputPath(const std::string& name) {
  const std::string path = !name.empty() && name.front() == '/' ? name : joinPath(executableFolder(), name);
  (void)makeDirectories(parentPath(path));  // a folder that cannot be made fails the write, which its caller checks
  return path;
}

}  // namespace tavi
