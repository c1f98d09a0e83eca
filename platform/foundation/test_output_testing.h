// Where a test program leaves what it writes for a person to look at (pictures of screens, of
// charts): its own folder in the build tree, whatever folder it was started from, so a run from the
// checkout's root leaves nothing there. Tests only.
#pragma once

#include <filesystem>
#include <string>
#include <system_error>

namespace tavi {

// `name` in the folder of the running program, the folders it names made; an absolute path stays as
// it is.
inline std::string testOutputPath(const std::string& name) {
  std::filesystem::path path(name);
  if (path.is_relative()) {
    std::error_code error;
    const std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe", error);
    if (!error) path = program.parent_path() / path;
  }
  std::error_code error;  // a folder that cannot be made fails the write, which its caller checks
  std::filesystem::create_directories(path.parent_path(), error);
  return path.string();
}

}  // namespace tavi
