/*
 * Resolves the folders the program keeps its data in and does its file work through POSIX calls,
 * reporting failed calls by false, nullopt, -1 or an empty list. The folder functions start from
 * homeDirectory(), which asks the in-process override before the environment, and try to create
 * their folder on each call. Whole-file writes go to a temporary sibling renamed over the target,
 * while AppendFile keeps one descriptor open. ScopedTemporaryHome replaces both the override and
 * TAVI_HOME and puts back what it found, so nested instances must end in reverse order of
 * creation.
 */
#include "platform/foundation/files.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <random>

namespace tavi {
namespace {

// The home installed by ScopedTemporaryHome. Leaked on purpose: stores flushed during static
// destruction may still ask for it.
struct HomeOverride {
  // Guards `path` alone; homeDirectory() copies the string while holding it, so a later change of
  // override cannot disturb a caller's result.
  std::mutex mutex;
  std::optional<std::string> path;
};

HomeOverride& homeOverride() {
  static HomeOverride* override = new HomeOverride;
  return *override;
}

// A variable set to an empty string counts as unset. The value is copied because a later setenv
// may invalidate the pointer getenv returned.
std::optional<std::string> environment(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr || *value == '\0') return std::nullopt;
  return std::string(value);
}

std::string subfolderOfHome(std::string_view relative) {
  std::string path = joinPath(homeDirectory(), relative);
  // Documented: the path is given even when it cannot be made; the caller's first write reports it.
  (void)makeDirectories(path);
  return path;
}

// write() may take only part of the data, so the loop drops what was written and goes on with the
// rest. After false, a first part may already be in the file.
bool writeAll(int fd, std::string_view data) {
  while (!data.empty()) {
    ssize_t n = ::write(fd, data.data(), data.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    data.remove_prefix(static_cast<size_t>(n));
  }
  return true;
}

// Yields something like "1234.0.9f3a": the process id separates processes, the counter separates
// calls within one, and the random part covers a reused process id. The generator is per thread,
// so it needs no lock.
std::string uniqueSuffix() {
  static std::atomic<uint64_t> counter{0};
  thread_local std::mt19937_64 random(std::random_device{}());
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "%d.%llu.%llx", static_cast<int>(::getpid()),
                static_cast<unsigned long long>(counter.fetch_add(1)),
                static_cast<unsigned long long>(random()));
  return buffer;
}

}  // namespace

std::string homeDirectory() {
  {
    HomeOverride& override = homeOverride();
    std::lock_guard<std::mutex> lock(override.mutex);
    if (override.path) return *override.path;
  }
  // TAVI_HOME is used as it stands, whereas the others are bases: XDG_DATA_HOME=/d gives /d/tavi.
  if (auto home = environment("TAVI_HOME")) return *home;
  if (auto data = environment("XDG_DATA_HOME")) return joinPath(*data, "tavi");
  if (auto user = environment("HOME")) return joinPath(*user, ".local/share/tavi");
  return "/tmp/tavi";
}

std::string executableFolder() {
  char buffer[4096];
  ssize_t n = ::readlink("/proc/self/exe", buffer, sizeof buffer - 1);
  if (n <= 0) return {};
  // readlink() writes no terminator, so the length has to come from its result.
  return parentPath(std::string_view(buffer, static_cast<size_t>(n)));
}

std::string documentsDirectory() { return subfolderOfHome("Documents"); }
std::string libraryDirectory() { return subfolderOfHome("Library"); }
std::string cachesDirectory() { return subfolderOfHome("Library/Caches"); }
std::string temporaryDirectory() { return subfolderOfHome("tmp"); }

// Joins with exactly one slash: "/a//" and "/b" give "/a/b", so a leading slash in `component`
// does not make it replace the base. When one side is empty the other comes back unchanged.
std::string joinPath(std::string_view base, std::string_view component) {
  if (base.empty()) return std::string(component);
  if (component.empty()) return std::string(base);
  std::string result(base);
  while (result.size() > 1 && result.back() == '/') result.pop_back();
  while (!component.empty() && component.front() == '/') component.remove_prefix(1);
  if (result != "/") result += '/';
  result += component;
  return result;
}

// "/a/b/" gives "/a", "/a" gives "/" and "a" gives ".". Both "/" and "." are their own parent,
// which is what ends the recursion in makeDirectories().
std::string parentPath(std::string_view path) {
  while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
  size_t slash = path.rfind('/');
  if (slash == std::string_view::npos) return ".";
  if (slash == 0) return "/";
  return std::string(path.substr(0, slash));
}

// lstat() looks at the link itself, so a dangling symbolic link exists here, though isDirectory()
// follows links.
bool fileExists(const std::string& path) {
  struct stat info;
  return ::lstat(path.c_str(), &info) == 0;
}

bool isDirectory(const std::string& path) {
  struct stat info;
  return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

bool makeDirectories(const std::string& path, unsigned mode) {
  if (path.empty()) return false;
  if (isDirectory(path)) return true;
  std::string parent = parentPath(path);
  // Builds from the top down: for /a/b/c with only /a present, the nested call makes /a/b before
  // this one makes /a/b/c.
  if (parent != path && !isDirectory(parent) && !makeDirectories(parent, mode)) return false;
  if (::mkdir(path.c_str(), static_cast<mode_t>(mode)) == 0) return true;
  // Another thread or process may have made it in between.
  return errno == EEXIST && isDirectory(path);
}

std::optional<std::string> readFile(const std::string& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  struct stat info;
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    ::close(fd);
    return std::nullopt;
  }
  std::string content;
  // The size is only a hint for the allocation. Reading goes on to end of file, so a file that
  // grows meanwhile or reports size 0 is still read through.
  content.reserve(static_cast<size_t>(info.st_size));
  char buffer[65536];
  for (;;) {
    ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0) {
      if (errno == EINTR) continue;
      ::close(fd);
      return std::nullopt;
    }
    if (n == 0) break;
    content.append(buffer, static_cast<size_t>(n));
  }
  ::close(fd);
  return content;
}

// A reader of `path` sees the old content or the new, never a mixture, and a failed write leaves
// the old file in place. With parentMode 0 a missing folder is a failure instead of being created.
bool writeFileAtomically(const std::string& path, std::string_view data, const AtomicWriteOptions& options) {
  if (path.empty() || path.back() == '/') return false;
  std::string folder = parentPath(path);
  if (!isDirectory(folder)) {
    if (options.parentMode == 0 || !makeDirectories(folder, options.parentMode)) return false;
  }
  // The temporary file sits in the target's folder so that the rename never crosses file systems.
  std::string temporary = path + ".tmp." + uniqueSuffix();
  int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, static_cast<mode_t>(options.mode));
  if (fd < 0) return false;
  // The umask trims the mode given to open(), for example 0666 to 0644 under 022; fchmod() sets
  // the exact mode.
  bool ok = ::fchmod(fd, static_cast<mode_t>(options.mode)) == 0 && writeAll(fd, data);
  // The data must reach the disk before the rename, or a crash could leave the final name on
  // incomplete content.
  if (ok && options.sync) ok = ::fsync(fd) == 0;
  // close() stands first so that it runs even after an earlier failure; behind `ok &&` it would be
  // skipped and the descriptor leaked.
  ok = (::close(fd) == 0) && ok;
  if (ok) ok = ::rename(temporary.c_str(), path.c_str()) == 0;
  if (!ok) {
    ::unlink(temporary.c_str());
    return false;
  }
  if (options.sync) {
    // Makes the rename itself durable.
    int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
      ::fsync(dir);
      ::close(dir);
    }
  }
  return true;
}

int64_t fileSize(const std::string& path) {
  struct stat info;
  if (::stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return -1;
  return static_cast<int64_t>(info.st_size);
}

// Something already missing counts as removed. Because of lstat(), a link to a folder is unlinked
// and the folder it points to is left alone.
bool removeItem(const std::string& path) {
  struct stat info;
  if (::lstat(path.c_str(), &info) != 0) return errno == ENOENT;
  if (!S_ISDIR(info.st_mode)) return ::unlink(path.c_str()) == 0 || errno == ENOENT;
  bool ok = true;
  // The call comes before `&& ok`, so one entry that cannot be removed does not stop the attempts
  // on the others.
  for (const std::string& name : contentsOfDirectory(path)) ok = removeItem(joinPath(path, name)) && ok;
  return (::rmdir(path.c_str()) == 0 || errno == ENOENT) && ok;
}

std::vector<std::string> contentsOfDirectory(const std::string& path) {
  std::vector<std::string> names;
  DIR* dir = ::opendir(path.c_str());
  if (dir == nullptr) return names;
  while (struct dirent* entry = ::readdir(dir)) {
    std::string_view name(entry->d_name);
    if (name == "." || name == "..") continue;
    names.emplace_back(name);
  }
  ::closedir(dir);
  // readdir() gives no useful order; sorting by bytes makes the result repeatable, with "B" before
  // "a".
  std::sort(names.begin(), names.end());
  return names;
}

AppendFile::~AppendFile() { close(); }

// -1 means no file is held. Taking the descriptor away from `other` keeps two destructors from
// closing the same number.
AppendFile::AppendFile(AppendFile&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }

AppendFile& AppendFile::operator=(AppendFile&& other) noexcept {
  if (this != &other) {
    close();
    fd_ = other.fd_;
    other.fd_ = -1;
  }
  return *this;
}

std::optional<AppendFile> AppendFile::open(const std::string& path, unsigned mode) {
  if (!makeDirectories(parentPath(path))) return std::nullopt;
  // O_APPEND puts each write at the current end of the file, even when another descriptor has
  // extended it. The mode matters only when the file is created.
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, static_cast<mode_t>(mode));
  if (fd < 0) return std::nullopt;
  return AppendFile(fd);
}

bool AppendFile::append(std::string_view data) { return fd_ >= 0 && writeAll(fd_, data); }

bool AppendFile::flush() { return fd_ >= 0 && ::fsync(fd_) == 0; }

void AppendFile::close() {
  if (fd_ >= 0) {
    ::close(fd_);
    fd_ = -1;
  }
}

ScopedTemporaryHome::ScopedTemporaryHome() {
  // In memory when the system offers it: tests write stores and settings that sync to disk, and on a
  // busy disk those syncs, not the tests, would set the pace.
  std::string base = environment("TMPDIR").value_or(isDirectory("/dev/shm") ? "/dev/shm" : "/tmp");
  std::string pattern = joinPath(base, "tavi-home-XXXXXX");
  // mkdtemp() replaces the X's in place, so it needs a writable, terminated copy.
  std::vector<char> buffer(pattern.begin(), pattern.end());
  buffer.push_back('\0');
  if (::mkdtemp(buffer.data()) != nullptr) {
    path_ = buffer.data();
  } else {
    // Still isolate the test, even if the folder must be made on first use.
    path_ = pattern.substr(0, pattern.size() - 6) + uniqueSuffix();
    (void)makeDirectories(path_, 0700);  // a test writing there fails and says so
  }
  HomeOverride& override = homeOverride();
  {
    std::lock_guard<std::mutex> lock(override.mutex);
    previousOverride_ = override.path;
    override.path = path_;
  }
  previousEnv_ = environment("TAVI_HOME");
  ::setenv("TAVI_HOME", path_.c_str(), 1);
}

ScopedTemporaryHome::~ScopedTemporaryHome() {
  HomeOverride& override = homeOverride();
  {
    std::lock_guard<std::mutex> lock(override.mutex);
    // The previous home is back before the folder is deleted, so homeDirectory() stops handing out
    // this path first.
    override.path = previousOverride_;
  }
  if (previousEnv_) {
    ::setenv("TAVI_HOME", previousEnv_->c_str(), 1);
  } else {
    ::unsetenv("TAVI_HOME");
  }
  (void)removeItem(path_);  // a scratch folder left in the temporary folder harms nothing
}

std::string sourceTreePath(std::string_view relative) {
  // A non-empty TAVI_SOURCE_DIR at run time takes precedence over the path compiled in.
  if (const char* tree = std::getenv("TAVI_SOURCE_DIR"); tree && *tree) return joinPath(tree, relative);
  // Given on this file alone, so the rest of the tree compiles the same in any checkout (ccache).
  return joinPath(TAVI_BUILT_FROM_SOURCE_DIR, relative);
}

}  // namespace tavi
