/*
 * Builds a tree from an ini file in one pass over its lines. For a whole file the root exists
 * before the loop and each header adds a child to it; for one section the root stays null until
 * the wanted header is found and then takes the keys itself. Key lines go to the current node, and
 * while that is null they are dropped.
 */
#include "quotekit/config/ini_config_reader.h"

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>

namespace tcore2 {
namespace {

constexpr int kLinePieceSize = 500;  // 499 bytes and the terminator

// Cuts line feeds, carriage returns and spaces but not tabs. Text made only of those gives an
// empty view.
std::string_view trimTrailing(std::string_view text) {
  size_t end = text.find_last_not_of("\n\r ");
  return end == std::string_view::npos ? std::string_view() : text.substr(0, end + 1);
}

struct FileCloser {
  void operator()(std::FILE* file) const { std::fclose(file); }
};

}  // namespace

CConfigNode* CIniConfigReader::Load(const char* path, const char* section) {
  if (path == nullptr || section == nullptr) return nullptr;
  const bool wholeFile = section[0] == '\0';
  if (!wholeFile && section[0] != '/') return nullptr;
  const std::string_view sectionName = wholeFile ? std::string_view() : std::string_view(section + 1);

  std::unique_ptr<std::FILE, FileCloser> file(std::fopen(path, "rb"));
  if (!file) return nullptr;

  CConfigNode* root = nullptr;
  if (wholeFile) {
    root = CConfigNode::New();
    if (root == nullptr || root->SetName(path) != 0) {
      if (root != nullptr) root->DiscardUnreferenced();
      return nullptr;
    }
  }
  CConfigNode* current = nullptr;
  char piece[kLinePieceSize];
  while (std::fgets(piece, sizeof piece, file.get()) != nullptr) {
    std::string_view line = trimTrailing(piece);
    // The size is tested first because front() and back() are undefined on an empty view. "[]"
    // passes and yields an empty name.
    if (line.size() >= 2 && line.front() == '[' && line.back() == ']') {
      std::string name(trimTrailing(line.substr(1, line.size() - 2)));
      if (wholeFile) {
        current = root->AddChildNode(name.c_str());
      } else if (root != nullptr) {
        break;  // the header after the selected section ends it
      } else if (name == sectionName) {
        root = current = CConfigNode::New();
        if (root != nullptr) root->SetName(name.c_str());
      }
      continue;
    }
    if (line.empty() || line.front() == ';' || line.front() == '#') continue;
    // Splits at the first equals sign, so "path=a=b" gives the key "path" and the value "a=b".
    size_t equals = line.find('=');
    if (equals == std::string_view::npos || current == nullptr) continue;
    std::string key(trimTrailing(line.substr(0, equals)));
    std::string value(trimTrailing(line.substr(equals + 1)));
    current->SetAttr(key.c_str(), value.c_str());
  }
  return root;
}

}  // namespace tcore2
