// Every picture the client's code names is in resources/: a name the code asks for that no file
// answers shows a blank where a person expects an icon, and nothing else would say so.
//
// The names are read from the code's text: each string given to UIImage::imageNamed (a ternary's
// two names included), and every "icon_…" string anywhere, since tables of icon names reach
// imageNamed through a variable. A string joined to others with + must begin, end or sit inside
// some picture's name, as it stands in the join; a name made by a format or another call is not
// read. Tests are left out: they name pictures that are missing on purpose.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "platform/foundation/files.h"

namespace resource_names_test {
namespace {

namespace fs = std::filesystem;

// Where a string stands in a name joined with +.
enum class Part { Whole, Prefix, Suffix, Middle };

struct NamedPicture {
  std::string name;
  Part part;
};

// The picture names of resources/, as imageNamed takes them: the path below resources/ without the
// scale mark and the extension ("icon_add", "ZephCloud.bundle/chat_voice").
std::set<std::string> pictureNames(const fs::path& resources) {
  std::set<std::string> names;
  for (const auto& entry : fs::recursive_directory_iterator(resources)) {
    if (!entry.is_regular_file()) continue;
    const std::string ext = entry.path().extension().string();
    if (ext != ".png" && ext != ".jpg" && ext != ".jpeg" && ext != ".gif") continue;
    std::string name = fs::relative(entry.path(), resources).replace_extension().generic_string();
    for (const char* scale : {"@2x", "@3x"}) {
      if (name.ends_with(scale)) name.resize(name.size() - 3);
    }
    names.insert(name);
  }
  return names;
}

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// The string literals of `args` (the text between imageNamed's parentheses) that stand at its top
// level: the argument itself, a ternary's branches, the pieces of a + join.
std::vector<NamedPicture> literalsOfArgument(std::string_view args) {
  std::vector<NamedPicture> found;
  int depth = 0;
  for (size_t i = 0; i < args.size(); ++i) {
    const char c = args[i];
    if (c == '(' || c == '[' || c == '{') ++depth;
    if (c == ')' || c == ']' || c == '}') --depth;
    if (c != '"') continue;
    size_t end = i + 1;
    while (end < args.size() && args[end] != '"') end += args[end] == '\\' ? 2 : 1;
    if (depth == 0) {
      size_t before = i, after = end + 1;
      while (before > 0 && isBlank(args[before - 1])) --before;
      while (after < args.size() && isBlank(args[after])) ++after;
      const bool joinedBefore = before > 0 && args[before - 1] == '+';
      const bool joinedAfter = after < args.size() && args[after] == '+';
      const Part part = joinedBefore && joinedAfter ? Part::Middle
                        : joinedBefore               ? Part::Suffix
                        : joinedAfter                ? Part::Prefix
                                                     : Part::Whole;
      found.push_back({std::string(args.substr(i + 1, end - i - 1)), part});
    }
    i = end;
  }
  return found;
}

// The text between the parentheses that open at `open`.
std::string_view parenthesised(std::string_view text, size_t open) {
  int depth = 0;
  for (size_t i = open; i < text.size(); ++i) {
    if (text[i] == '"') {
      ++i;
      while (i < text.size() && text[i] != '"') i += text[i] == '\\' ? 2 : 1;
      continue;
    }
    if (text[i] == '(') ++depth;
    if (text[i] == ')' && --depth == 0) return text.substr(open + 1, i - open - 1);
  }
  return text.substr(open + 1);
}

std::vector<NamedPicture> picturesNamedIn(std::string_view code) {
  std::vector<NamedPicture> named;
  constexpr std::string_view kCall = "imageNamed(";
  for (size_t at = code.find(kCall); at != std::string_view::npos; at = code.find(kCall, at + 1)) {
    for (auto& picture : literalsOfArgument(parenthesised(code, at + kCall.size() - 1))) named.push_back(std::move(picture));
  }
  constexpr std::string_view kIcon = "\"icon_";
  for (size_t at = code.find(kIcon); at != std::string_view::npos; at = code.find(kIcon, at + 1)) {
    const size_t end = code.find('"', at + 1);
    if (end == std::string_view::npos) break;
    std::string name(code.substr(at + 1, end - at - 1));
    // A name a table completes with a number ("icon_rank_medal_" + 1).
    const bool prefix = name.ends_with('_') || name.ends_with('-');
    named.push_back({std::move(name), prefix ? Part::Prefix : Part::Whole});
  }
  return named;
}

bool isAnswered(const NamedPicture& picture, const std::set<std::string>& names) {
  if (picture.name.empty()) return true;  // "no picture", as a ternary's other branch
  if (picture.name.find('\\') != std::string::npos) return true;  // escapes: not a file name
  return std::any_of(names.begin(), names.end(), [&](const std::string& name) {
    switch (picture.part) {
      case Part::Whole: return name == picture.name;
      case Part::Prefix: return name.starts_with(picture.name);
      case Part::Suffix: return name.ends_with(picture.name);
      case Part::Middle: return name.find(picture.name) != std::string::npos;
    }
    return false;
  });
}

TEST(ResourceNamesTest, ReadingTheCodeFindsEachKindOfName) {
  const std::string code = R"(
    UIImage::imageNamed("icon_add");
    UIImage::imageNamed(on ? "goodSel" : "");
    UIImage::imageNamed("a000" + std::to_string(i));
    UIImage::imageNamed(std::string(bundle) + ".bundle/" + name);
    UIImage::imageNamed(tavi::format("frame%d", i));
    UIImage::imageNamed(tavi::stringValue(json, "image"));
    const char* kIcons[] = {"icon_one", "icon_rank_"};
  )";
  std::vector<std::pair<std::string, Part>> read;
  for (const auto& picture : picturesNamedIn(code)) read.emplace_back(picture.name, picture.part);
  const std::vector<std::pair<std::string, Part>> expected = {
      {"icon_add", Part::Whole}, {"goodSel", Part::Whole}, {"", Part::Whole},       {"a000", Part::Prefix},
      {".bundle/", Part::Middle}, {"icon_add", Part::Whole}, {"icon_one", Part::Whole}, {"icon_rank_", Part::Prefix},
  };
  EXPECT_EQ(read, expected);
  const std::set<std::string> names = {"icon_add", "a0001", "ZephCloud.bundle/x"};
  EXPECT_TRUE(isAnswered({"a000", Part::Prefix}, names));
  EXPECT_TRUE(isAnswered({".bundle/", Part::Middle}, names));
  EXPECT_FALSE(isAnswered({"goodSel", Part::Whole}, names));
  EXPECT_FALSE(isAnswered({"icon_ad", Part::Whole}, names)) << "a whole name matches whole";
}

TEST(ResourceNamesTest, EveryPictureTheCodeNamesIsInResources) {
  const fs::path tree = tavi::sourceTreePath("");
  const std::set<std::string> names = pictureNames(tree / "resources");
  ASSERT_GT(names.size(), 100u) << "resources/ read from " << tree;
  std::map<std::string, std::set<std::string>> missing;  // name, the files naming it
  size_t read = 0;
  for (auto it = fs::recursive_directory_iterator(tree); it != fs::recursive_directory_iterator(); ++it) {
    const fs::path& path = it->path();
    const std::string leaf = path.filename().string();
    if (it->is_directory() && (leaf.starts_with('.') || leaf.starts_with("build") || leaf == "peers" || leaf == "resources")) {
      it.disable_recursion_pending();
      continue;
    }
    const std::string ext = path.extension().string();
    if (!it->is_regular_file() || (ext != ".cpp" && ext != ".h") || leaf.ends_with("_test.cpp") ||
        leaf.ends_with("_testing.h") || leaf.ends_with("_test_support.h")) {
      continue;
    }
    const auto code = tavi::readFile(path.string());
    ASSERT_TRUE(code) << path;
    for (const auto& picture : picturesNamedIn(*code)) {
      ++read;
      if (!isAnswered(picture, names)) missing[picture.name].insert(fs::relative(path, tree).generic_string());
    }
  }
  EXPECT_GT(read, 150u) << "the code's picture names were read";
  for (const auto& [name, files] : missing) {
    std::string where;
    for (const auto& file : files) where += " " + file;
    ADD_FAILURE() << "\"" << name << "\" is named in" << where << " but resources/ has no such picture";
  }
}

}  // namespace
}  // namespace resource_names_test
