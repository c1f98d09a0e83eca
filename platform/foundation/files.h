// The application's folders and the file operations the client needs. Every operation reports
// failure as a value (false, nullopt, -1); none throws. All functions are safe from any thread;
// two threads writing the same path at once get one of the two contents, never a mix.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tavi {

// The application's home: the folder installed by a ScopedTemporaryHome if one is alive, else
// $TAVI_HOME, else $XDG_DATA_HOME/tavi, else ~/.local/share/tavi. Read at every call (never cached),
// so a test that installs a new home is seen at once. The folder is not created here.
std::string homeDirectory();
// The folder of the running program; empty when it cannot be read.
std::string executableFolder();
// <home>/Documents, <home>/Library, <home>/Library/Caches and <home>/tmp. Each is created (with its
// parents) when asked for; the path is returned even when creating it failed.
std::string documentsDirectory();
std::string libraryDirectory();
std::string cachesDirectory();
std::string temporaryDirectory();

// Joins two path parts with exactly one "/" between them. An empty part yields the other.
std::string joinPath(std::string_view base, std::string_view component);
// The folder part of a path ("a/b/c" -> "a/b", "c" -> ".", "/c" -> "/").
std::string parentPath(std::string_view path);

bool fileExists(const std::string& path);   // anything at the path (file, folder, ...)
bool isDirectory(const std::string& path);  // a folder (links followed)

// Creates the folder and any missing parents with `mode` (umask applies). True when the folder
// exists afterwards, including when it already existed.
[[nodiscard]] bool makeDirectories(const std::string& path, unsigned mode = 0755);

// The whole content of a regular file; nullopt when it is missing or unreadable.
[[nodiscard]] std::optional<std::string> readFile(const std::string& path);

struct AtomicWriteOptions {
  // Permission bits of the new file, applied exactly (umask does not reduce them).
  unsigned mode = 0644;
  // Flush the data to the disk before the rename. Without it the file is still never seen half
  // written, but a power loss may leave the previous content.
  bool sync = true;
  // Create missing parent folders with this mode (0 = fail when the parent is missing).
  unsigned parentMode = 0755;
};

// Replaces the file at `path` with `data` so that readers see either the old or the new content:
// writes a temporary file in the same folder, flushes it, and renames it over the target. On
// failure the target is untouched and no temporary file is left behind.
[[nodiscard]] bool writeFileAtomically(const std::string& path, std::string_view data,
                                       const AtomicWriteOptions& options = {});

// Size in bytes of a regular file; -1 when missing or not a regular file.
[[nodiscard]] int64_t fileSize(const std::string& path);

// Removes a file or a whole folder tree (links are removed, not followed). True when nothing is
// left at the path, including when nothing was there.
[[nodiscard]] bool removeItem(const std::string& path);

// Names (not paths) of the entries of a folder, sorted, without "." and ".."; empty on failure.
std::vector<std::string> contentsOfDirectory(const std::string& path);

// A file opened for appending (log files). Each append() is one write call, so lines written by
// several handles of the same file never interleave within a line. Movable, not copyable; closes on
// destruction. Not for use by two threads at once.
class AppendFile {
 public:
  AppendFile() = default;
  ~AppendFile();
  AppendFile(AppendFile&& other) noexcept;
  AppendFile& operator=(AppendFile&& other) noexcept;
  AppendFile(const AppendFile&) = delete;
  AppendFile& operator=(const AppendFile&) = delete;

  // Opens (creating with `mode` if missing) for appending; missing parent folders are created.
  [[nodiscard]] static std::optional<AppendFile> open(const std::string& path, unsigned mode = 0644);

  bool isOpen() const { return fd_ >= 0; }
  [[nodiscard]] bool append(std::string_view data);
  [[nodiscard]] bool flush();  // fsync
  void close();

 private:
  explicit AppendFile(int fd) : fd_(fd) {}
  int fd_ = -1;
};

// A path inside the source tree ("quotekit/codec/testdata/x.xml"), for tests, benchmarks and local
// runs that read fixtures or resources from the checkout: $TAVI_SOURCE_DIR when set (ctest sets it),
// else the tree this library was built from. Never used for anything the client ships.
std::string sourceTreePath(std::string_view relative);

// Test helper: makes a fresh empty folder under the system's temporary folder and installs it as
// the application's home (see homeDirectory) for the lifetime of the object; the destructor puts the
// previous home back and removes the folder. Also sets $TAVI_HOME so child processes agree. Nest
// them only in stack order. Create it before starting threads that read the home.
class ScopedTemporaryHome {
 public:
  ScopedTemporaryHome();
  ~ScopedTemporaryHome();
  ScopedTemporaryHome(const ScopedTemporaryHome&) = delete;
  ScopedTemporaryHome& operator=(const ScopedTemporaryHome&) = delete;

  const std::string& path() const { return path_; }

 private:
  std::string path_;
  std::optional<std::string> previousOverride_;
  std::optional<std::string> previousEnv_;
};

}  // namespace tavi
