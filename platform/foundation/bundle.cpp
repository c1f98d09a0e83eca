/*
 * Finds the application's resources folder, loads its Info.plist and looks up files, environment
 * entries and localized texts in it. Bundle::main() returns the bundle held in one atomic pointer,
 * or the standard bundle when that is null; ScopedMainBundle swaps the pointer and later puts the
 * former value back. A localized lookup goes through table(), which on first use reads the file,
 * parses it with StringsReader or as a property list, and keeps the result under tablesMutex_. The
 * information dictionary is filled by the constructor and not changed afterwards, so reading it
 * needs no lock.
 */
#include "platform/foundation/bundle.h"

#include <atomic>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/foundation/files.h"
#include "platform/foundation/text.h"

namespace tavi {
namespace {

// A function-local static is built on first use, so static initializers elsewhere may already call
// main(). Null means that nothing is installed; the pointer owns nothing.
std::atomic<Bundle*>& installedMain() {
  static std::atomic<Bundle*> installed{nullptr};
  return installed;
}

PlistDictionary readInfoDictionary(const std::string& resourcePath) {
  auto info = readPlistFile(joinPath(resourcePath, "Info.plist"));
  if (info && info->isDictionary()) return std::move(*info->mutableDictionary());
  return {};
}

// Holds only a view, so the text must outlive the reader; the results are copies. at_ moves
// forward only, and any syntax error ends the whole read with nullopt.
class StringsReader {
 public:
  explicit StringsReader(std::string_view text) : text_(text) {
    if (text_.substr(0, 3) == "\xEF\xBB\xBF") text_.remove_prefix(3);
  }

  std::optional<PlistDictionary> read() {
    PlistDictionary result;
    for (;;) {
      if (!skipSpaceAndComments()) return std::nullopt;
      // The end of the text is accepted only here, between entries; anywhere else it is a syntax
      // error.
      if (at_ >= text_.size()) return result;
      auto key = token();
      if (!key || !skipSpaceAndComments()) return std::nullopt;
      std::optional<std::string> value;
      if (peek() == ';') {
        value = key;  // "key"; stands for "key" = "key";
      } else {
        if (peek() != '=') return std::nullopt;
        ++at_;
        if (!skipSpaceAndComments()) return std::nullopt;
        value = token();
        if (!value || !skipSpaceAndComments()) return std::nullopt;
      }
      if (peek() != ';') return std::nullopt;
      ++at_;
      result.set(std::move(*key), std::move(*value));
    }
  }

 private:
  // At the end this gives '\0', which matches none of the expected characters, so truncated input
  // fails without a separate length check.
  char peek() const { return at_ < text_.size() ? text_[at_] : '\0'; }

  // False on an unterminated block comment.
  bool skipSpaceAndComments() {
    while (at_ < text_.size()) {
      char c = text_[at_];
      if (std::isspace(static_cast<unsigned char>(c))) {
        ++at_;
      } else if (text_.substr(at_, 2) == "//") {
        size_t end = text_.find('\n', at_);
        at_ = end == std::string_view::npos ? text_.size() : end + 1;
      } else if (text_.substr(at_, 2) == "/*") {
        size_t end = text_.find("*/", at_ + 2);
        if (end == std::string_view::npos) return false;
        at_ = end + 2;
      } else {
        break;
      }
    }
    return true;
  }

  // A slash counts as bare, so "//" inside a bare token belongs to the token; comments are
  // recognised only between tokens.
  static bool isBare(char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || std::strchr("_$+/:.-", c) != nullptr;
  }

  std::optional<std::string> token() {
    if (peek() == '"') return quoted();
    size_t start = at_;
    while (at_ < text_.size() && isBare(text_[at_])) ++at_;
    if (at_ == start) return std::nullopt;
    return std::string(text_.substr(start, at_ - start));
  }

  // Takes one to maxDigits digits and stops at the first other character, so the short form \U41
  // gives 0x41. No digit at all is an error.
  std::optional<uint32_t> hexDigits(size_t maxDigits) {
    uint32_t value = 0;
    size_t count = 0;
    while (count < maxDigits && at_ < text_.size() && std::isxdigit(static_cast<unsigned char>(text_[at_]))) {
      char c = static_cast<char>(std::tolower(static_cast<unsigned char>(text_[at_])));
      value = value * 16 + static_cast<uint32_t>(c <= '9' ? c - '0' : c - 'a' + 10);
      ++at_;
      ++count;
    }
    if (count == 0) return std::nullopt;
    return value;
  }

  std::optional<std::string> quoted() {
    ++at_;  // opening quote
    std::string out;
    uint32_t pendingHigh = 0;  // a high surrogate waiting for its low half
    // A high surrogate not followed directly by its low half becomes U+FFFD. This runs before
    // anything else is appended, which keeps the replacement in its right place.
    auto flushHigh = [&] {
      if (pendingHigh) appendUtf8(out, 0xFFFD);
      pendingHigh = 0;
    };
    while (at_ < text_.size()) {
      char c = text_[at_++];
      if (c == '"') {
        flushHigh();
        return out;
      }
      if (c != '\\') {
        flushHigh();
        out += c;
        continue;
      }
      if (at_ >= text_.size()) return std::nullopt;
      char e = text_[at_++];
      if (e == 'U' || e == 'u') {
        auto unit = hexDigits(4);
        if (!unit) return std::nullopt;
        if (*unit >= 0xD800 && *unit <= 0xDBFF) {
          flushHigh();
          pendingHigh = *unit;
        } else if (*unit >= 0xDC00 && *unit <= 0xDFFF) {
          if (pendingHigh) {
            // For \UD83D\UDE00: 0x10000 + (0x3D << 10) + 0x200 = 0x1F600, one character from two
            // escapes.
            appendUtf8(out, 0x10000 + ((pendingHigh - 0xD800) << 10) + (*unit - 0xDC00));
            pendingHigh = 0;
          } else {
            appendUtf8(out, 0xFFFD);
          }
        } else {
          flushHigh();
          appendUtf8(out, *unit);
        }
        continue;
      }
      flushHigh();
      if (e >= '0' && e <= '7') {
        uint32_t value = static_cast<uint32_t>(e - '0');
        // At most two more digits follow the first, so \101 is 1*64 + 0*8 + 1 = 65, "A". The value
        // is appended as a code point, not as a raw byte.
        for (int k = 0; k < 2 && at_ < text_.size() && text_[at_] >= '0' && text_[at_] <= '7'; ++k) {
          value = value * 8 + static_cast<uint32_t>(text_[at_++] - '0');
        }
        appendUtf8(out, value);
        continue;
      }
      switch (e) {
        case 'n': out += '\n'; break;
        case 't': out += '\t'; break;
        case 'r': out += '\r'; break;
        case 'a': out += '\a'; break;
        case 'b': out += '\b'; break;
        case 'f': out += '\f'; break;
        case 'v': out += '\v'; break;
        default: out += e;  // \" \' \\ and anything else stand for themselves
      }
    }
    return std::nullopt;  // unterminated
  }

  std::string_view text_;
  size_t at_ = 0;
};

}  // namespace

// info_ is read from the member, not from the moved-from parameter; this relies on resourcePath_
// being declared before info_.
Bundle::Bundle(std::string resourcePath)
    : resourcePath_(std::move(resourcePath)), info_(readInfoDictionary(resourcePath_)) {}

Bundle::Bundle(std::string resourcePath, PlistDictionary infoDictionary)
    : resourcePath_(std::move(resourcePath)), info_(std::move(infoDictionary)) {}

std::string Bundle::defaultResourcePath() {
  // An empty variable counts as unset. A set one is taken as it is, with no check that the folder
  // exists.
  if (const char* configured = std::getenv("TAVI_RESOURCES"); configured && *configured) return configured;
  std::string executable = executableFolder();
  if (!executable.empty()) {
    std::string beside = joinPath(parentPath(executable), "resources");
    if (isDirectory(beside)) return beside;
  }
  std::string source = sourceTreePath("resources");
  if (isDirectory(source)) return source;
  return "resources";
}

Bundle& Bundle::main() {
  // The standard bundle is not built while another is installed, so its folder is chosen at the
  // first call that finds none.
  if (Bundle* installed = installedMain().load()) return *installed;
  // Leaked on purpose: readers may run during static destruction.
  static Bundle* standard = new Bundle(defaultResourcePath());
  return *standard;
}

std::optional<std::string> Bundle::pathForResource(std::string_view name, std::string_view type) const {
  if (name.empty()) return std::nullopt;
  std::string file(name);
  if (!type.empty()) {
    file += '.';
    file += type;
  }
  std::string path = joinPath(resourcePath_, file);
  if (!fileExists(path)) return std::nullopt;
  return path;
}

// With {"current": "test", "test": "T"} under `key` this returns "T". The result is a copy, so it
// does not depend on the bundle's lifetime.
std::optional<PlistValue> Bundle::currentEnvironmentValue(std::string_view key) const {
  const PlistValue* environments = info_.find(key);
  if (!environments || !environments->isDictionary()) return std::nullopt;
  const PlistValue* current = environments->find("current");
  if (!current || !current->isString()) return std::nullopt;
  const PlistValue* entry = environments->find(current->asString());
  if (!entry) return std::nullopt;
  return *entry;
}

std::optional<std::string> Bundle::currentEnvironmentString(std::string_view key) const {
  auto entry = currentEnvironmentValue(key);
  if (!entry || !entry->isString()) return std::nullopt;
  return entry->asString();
}

// The returned reference points into tables_ and holds only while the caller keeps the lock, since
// dropLoadedTables() may clear the map.
const PlistDictionary& Bundle::table(const std::string& name) const {
  // Called with tablesMutex_ held.
  auto found = tables_.find(name);
  if (found != tables_.end()) return found->second;
  PlistDictionary strings;
  for (const char* folder : {"", "zh-Hans.lproj", "Base.lproj", "en.lproj"}) {
    std::string path = joinPath(joinPath(resourcePath_, folder), name + ".strings");
    auto text = readFile(path);
    if (!text) continue;
    std::string_view start = *text;
    while (!start.empty() && std::isspace(static_cast<unsigned char>(start.front()))) start.remove_prefix(1);
    // A leading "<" marks the XML form. The trimmed view serves only this test; the parsers get
    // the full text.
    if (start.substr(0, 1) == "<") {
      auto plist = parsePlist(*text);
      if (plist && plist->isDictionary()) strings = std::move(*plist->mutableDictionary());
    } else if (auto parsed = parseStringsFile(*text)) {
      strings = std::move(*parsed);
    }
    // The first readable file ends the search even if it did not parse. A malformed or missing
    // table is kept as an empty one, so it is not read again and its keys fall back.
    break;
  }
  return tables_.emplace(name, std::move(strings)).first->second;
}

std::string Bundle::localizedStringForKey(std::string_view key, std::string_view value, std::string_view tableName) const {
  std::string name = tableName.empty() ? "Localizable" : std::string(tableName);
  {
    std::lock_guard<std::mutex> lock(tablesMutex_);
    const PlistValue* found = table(name).find(key);
    // The text is copied before the lock is released, because the table may be dropped right
    // after.
    if (found && found->isString()) return found->asString();
  }
  return std::string(value.empty() ? key : value);
}

std::optional<PlistDictionary> parseStringsFile(std::string_view text) { return StringsReader(text).read(); }

// bundle_ is declared before previous_, so it already owns the bundle when its address is
// exchanged in. A null bundle makes main() fall back to the standard one.
ScopedMainBundle::ScopedMainBundle(std::unique_ptr<Bundle> bundle)
    : bundle_(std::move(bundle)), previous_(installedMain().exchange(bundle_.get())) {}

ScopedMainBundle::ScopedMainBundle(PlistDictionary infoDictionary)
    : ScopedMainBundle(std::make_unique<Bundle>(Bundle::defaultResourcePath(), std::move(infoDictionary))) {}

void Bundle::dropLoadedTables() {
  std::lock_guard<std::mutex> lock(tablesMutex_);
  tables_.clear();
}

ScopedMainBundle::~ScopedMainBundle() {
  // The former pointer goes back first, so that new lookups no longer find this bundle before its
  // tables are dropped and it is retired.
  installedMain().store(previous_);
  if (!bundle_) return;
  static std::mutex retiredMutex;
  // The vector is never deleted, so retired bundles also outlive static destruction, when a late
  // thread may still read one.
  static auto* retired = new std::vector<std::unique_ptr<Bundle>>();
  bundle_->dropLoadedTables();
  std::lock_guard<std::mutex> lock(retiredMutex);
  retired->push_back(std::move(bundle_));
}

}  // namespace tavi
