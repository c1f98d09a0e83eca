/*
 * Checks the folder lookup, the path helpers and the file operations against the real file system.
 * Tests that write files first create a ScopedTemporaryHome and build their paths under it, so its
 * destructor removes what they leave. ScopedEnv does the same for environment variables, and both
 * rely on objects being destroyed in reverse order to undo nested changes. ASSERT guards steps
 * whose failure would make the checks after them meaningless, as it ends the test at once; EXPECT
 * records a failure and goes on.
 */
#include "platform/foundation/files.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>

namespace tavi {
namespace files_test {

// Sets or clears an environment variable for one test and puts it back afterwards.
class ScopedEnv {
 public:
  // A null `value` clears the variable; "" sets it to an empty text, which is a different case for
  // the code under test.
  ScopedEnv(const char* name, const char* value) : name_(name) {
    // Copied into a string at once, because the pointer from getenv may no longer be valid after
    // setenv or unsetenv changes the variable.
    if (const char* old = std::getenv(name)) old_ = old;
    if (value) {
      ::setenv(name, value, 1);
    } else {
      ::unsetenv(name);
    }
  }
  ~ScopedEnv() {
    if (old_) {
      ::setenv(name_, old_->c_str(), 1);
    } else {
      ::unsetenv(name_);
    }
  }

 private:
  // Held as a bare pointer, so the name must outlive the object; the tests pass literals.
  const char* name_;
  // Empty when the variable was not set, which tells the destructor to clear it instead of
  // restoring a text.
  std::optional<std::string> old_;
};

// The mask drops the file type bits of st_mode and keeps the permissions with the set-id and
// sticky bits, so a regular file with 0600 compares equal to 0600.
unsigned modeOf(const std::string& path) {
  struct stat info;
  EXPECT_EQ(::stat(path.c_str(), &info), 0) << path;
  return info.st_mode & 07777;
}

TEST(FilesTest, HomeFollowsTheOverrideThenTheEnvironmentInOrder) {
  {
    ScopedEnv home("TAVI_HOME", "/x/home");
    ScopedEnv xdg("XDG_DATA_HOME", "/x/data");
    EXPECT_EQ(homeDirectory(), "/x/home");
    // Declared last and so destroyed first, before ScopedEnv puts its variables back. Both change
    // $TAVI_HOME, so the order matters.
    ScopedTemporaryHome scoped;
    EXPECT_EQ(homeDirectory(), scoped.path());
  }
  {
    ScopedEnv home("TAVI_HOME", nullptr);
    ScopedEnv xdg("XDG_DATA_HOME", "/x/data");
    EXPECT_EQ(homeDirectory(), "/x/data/tavi");
  }
  {
    ScopedEnv home("TAVI_HOME", nullptr);
    // Set but empty counts as unset: the lookup must go on to $HOME and not yield "/tavi".
    ScopedEnv xdg("XDG_DATA_HOME", "");
    ScopedEnv user("HOME", "/x/user");
    EXPECT_EQ(homeDirectory(), "/x/user/.local/share/tavi");
  }
}

TEST(FilesTest, ScopedHomesNestRestoreAndClean) {
  // Declared outside the scopes so that the paths can still be checked after the homes are
  // destroyed.
  std::string outer;
  std::string inner;
  {
    ScopedTemporaryHome first;
    outer = first.path();
    EXPECT_TRUE(isDirectory(outer));
    {
      ScopedTemporaryHome second;
      inner = second.path();
      EXPECT_NE(inner, outer);
      EXPECT_EQ(homeDirectory(), inner);
      EXPECT_EQ(std::string(std::getenv("TAVI_HOME")), inner);
      EXPECT_EQ(documentsDirectory(), inner + "/Documents");
      EXPECT_TRUE(isDirectory(inner + "/Documents"));
      EXPECT_EQ(cachesDirectory(), inner + "/Library/Caches");
      EXPECT_EQ(temporaryDirectory(), inner + "/tmp");
    }
    EXPECT_FALSE(fileExists(inner));
    EXPECT_EQ(homeDirectory(), outer);
  }
  EXPECT_FALSE(fileExists(outer));
}

TEST(FilesTest, PathHelpers) {
  struct Case {
    // "a//" with "b/c" shows that a run of slashes at the seam shrinks to one, while the slash
    // inside the component stays.
    std::string base, component, joined;
  } joins[] = {
      {"a", "b", "a/b"}, {"a/", "/b", "a/b"}, {"/", "b", "/b"}, {"", "b", "b"}, {"a", "", "a"}, {"a//", "b/c", "a/b/c"},
  };
  for (const auto& c : joins) EXPECT_EQ(joinPath(c.base, c.component), c.joined) << c.base << " + " << c.component;

  struct Parent {
    // A trailing slash does not count as a part of its own: "/a/b/" gives "/a", not "/a/b". The
    // root is its own parent.
    std::string path, parent;
  } parents[] = {{"a/b/c", "a/b"}, {"c", "."}, {"/c", "/"}, {"/a/b/", "/a"}, {"/", "/"}};
  for (const auto& c : parents) EXPECT_EQ(parentPath(c.path), c.parent) << c.path;
}

TEST(FilesTest, AtomicWriteReplacesWholeFileWithExactModeAndLeavesNoTemporary) {
  ScopedTemporaryHome home;
  std::string path = joinPath(home.path(), "deep/er/file.txt");

  // Neither "deep" nor "er" exists yet, so this also covers the creation of parents. The text is
  // 26 bytes against the 6 of "second", so writing over it without replacing the file would leave
  // a tail.
  ASSERT_TRUE(writeFileAtomically(path, "first content that is long"));
  ASSERT_TRUE(writeFileAtomically(path, "second", {.mode = 0600, .sync = false}));
  EXPECT_EQ(readFile(path), "second");
  EXPECT_EQ(fileSize(path), 6);
  EXPECT_EQ(modeOf(path), 0600u);  // exact, though the umask usually leaves 0644 alone too
  // A temporary file left in the folder would show up here as a second name.
  EXPECT_EQ(contentsOfDirectory(parentPath(path)), std::vector<std::string>{"file.txt"});

  // Binary content with NUL bytes survives.
  std::string binary("a\0b\xff", 4);
  ASSERT_TRUE(writeFileAtomically(path, binary));
  EXPECT_EQ(readFile(path), binary);
}

TEST(FilesTest, FailedAtomicWriteKeepsTheOldFile) {
  ScopedTemporaryHome home;
  std::string folder = joinPath(home.path(), "locked");
  std::string path = joinPath(folder, "keep.txt");
  ASSERT_TRUE(writeFileAtomically(path, "old"));

  // With parentMode 0 the missing folder is an error and is not created.
  EXPECT_FALSE(writeFileAtomically(joinPath(home.path(), "missing/x"), "y", {.parentMode = 0}));
  EXPECT_FALSE(writeFileAtomically(folder + "/", "y"));
  // A path whose "folder" is a regular file cannot be written.
  EXPECT_FALSE(writeFileAtomically(path + "/inner", "y"));

  if (::geteuid() != 0) {  // root writes anywhere
    // Renaming over a file needs write permission on its folder, not on the file, so locking the
    // folder is what makes the write fail. The permission is given back afterwards so that the
    // home can be removed.
    ASSERT_EQ(::chmod(folder.c_str(), 0500), 0);
    EXPECT_FALSE(writeFileAtomically(path, "new"));
    ::chmod(folder.c_str(), 0700);
  }
  EXPECT_EQ(readFile(path), "old");
  EXPECT_EQ(contentsOfDirectory(folder), std::vector<std::string>{"keep.txt"});
}

TEST(FilesTest, ReadsAndSizesOnlyRegularFiles) {
  ScopedTemporaryHome home;
  EXPECT_EQ(readFile(joinPath(home.path(), "none")), std::nullopt);
  EXPECT_EQ(readFile(home.path()), std::nullopt);
  EXPECT_EQ(fileSize(home.path()), -1);
  EXPECT_EQ(fileSize(joinPath(home.path(), "none")), -1);
  std::string empty = joinPath(home.path(), "empty");
  ASSERT_TRUE(writeFileAtomically(empty, ""));
  // An empty file yields a present, empty string; nullopt is kept for failure, just as size 0
  // differs from -1.
  EXPECT_EQ(readFile(empty), "");
  EXPECT_EQ(fileSize(empty), 0);
}

TEST(FilesTest, RemoveTreeDoesNotFollowLinks) {
  ScopedTemporaryHome home;
  std::string outside = joinPath(home.path(), "outside");
  ASSERT_TRUE(writeFileAtomically(joinPath(outside, "precious"), "x"));
  std::string tree = joinPath(home.path(), "tree");
  ASSERT_TRUE(writeFileAtomically(joinPath(tree, "a/b/c.txt"), "c"));
  ASSERT_TRUE(makeDirectories(joinPath(tree, "empty/folder")));
  // The link lies two levels down, so the removal meets it while walking the tree and not as the
  // path it was given.
  ASSERT_EQ(::symlink(outside.c_str(), joinPath(tree, "a/link").c_str()), 0);

  EXPECT_TRUE(removeItem(tree));
  EXPECT_FALSE(fileExists(tree));
  EXPECT_TRUE(fileExists(joinPath(outside, "precious")));
  EXPECT_TRUE(removeItem(tree));  // nothing there is not a failure
}

TEST(FilesTest, MakeDirectoriesIsIdempotentAndFailsOverAFile) {
  ScopedTemporaryHome home;
  std::string folder = joinPath(home.path(), "a/b/c");
  EXPECT_TRUE(makeDirectories(folder));
  EXPECT_TRUE(makeDirectories(folder));
  EXPECT_TRUE(isDirectory(folder));
  std::string file = joinPath(home.path(), "file");
  ASSERT_TRUE(writeFileAtomically(file, "x"));
  // A regular file stands where a parent folder is needed; the call must fail and leave the file
  // as it is.
  EXPECT_FALSE(makeDirectories(joinPath(file, "sub")));
  EXPECT_FALSE(isDirectory(file));
}

TEST(FilesTest, AppendFileAppendsAcrossHandles) {
  ScopedTemporaryHome home;
  std::string path = joinPath(home.path(), "logs/app.log");
  {
    auto file = AppendFile::open(path);
    ASSERT_TRUE(file.has_value());
    EXPECT_TRUE(file->append("one\n"));
    AppendFile moved = std::move(*file);
    // The optional still holds a value after the move, so the call is valid; the handle inside it
    // has given up its descriptor.
    EXPECT_FALSE(file->isOpen());
    EXPECT_TRUE(moved.append("two\n"));
    EXPECT_TRUE(moved.flush());
  }
  // `moved` was closed at the end of the block. Opening the path again must keep the two lines
  // already there.
  auto again = AppendFile::open(path);
  ASSERT_TRUE(again.has_value());
  EXPECT_TRUE(again->append("three\n"));
  again->close();
  // Appending to a closed handle returns false, and the final content shows that nothing was
  // written.
  EXPECT_FALSE(again->append("lost"));
  EXPECT_EQ(readFile(path), "one\ntwo\nthree\n");
}

}  // namespace files_test
}  // namespace tavi
