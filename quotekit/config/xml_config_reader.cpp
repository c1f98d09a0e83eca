/*
 * Turns XML bytes into a CConfigNode tree by driving libxml2's SAX callbacks. Both loaders end in
 * parse, which makes its early refusals and then lends the parser a handler table whose callbacks
 * forward to one TreeBuilder. The builder compares element depth with the section path, creates
 * nodes only for the selected element and its descendants, and converts names, values and text to
 * the local character set. The first error latches: later callbacks do nothing, and the builder's
 * destructor discards the partial tree.
 */
#include "quotekit/config/xml_config_reader.h"

#include <iconv.h>
#include <libxml/parser.h>
#include <libxml/parserInternals.h>

#include <cerrno>
#include <climits>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/foundation/log.h"
#include "platform/foundation/xml_errors.h"
#include "quotekit/config/charset.h"

namespace tcore2 {
namespace {

constexpr size_t kEncodingProbeWindow = 63;

// Accepts an empty path, or one that starts with a slash and has no empty step in the middle. A
// lone "/" passes, but its single step is empty text, which no element name equals, so it selects
// nothing.
bool isValidSectionPath(const char* section) {
  if (section == nullptr) return false;
  if (section[0] == '\0') return true;
  return section[0] == '/' && std::strstr(section, "//") == nullptr;
}

// The declared encoding only has to be readable: a declaration whose closing quote lies beyond the
// first 63 bytes makes the document unreadable. The name itself changes nothing, since the parser
// decodes the document and the process locale is never touched.
bool encodingProbePasses(const char* data, size_t length) {
  std::string_view window(data, std::min(length, kEncodingProbeWindow));
  window = window.substr(0, window.find('\0'));
  constexpr std::string_view kKey = "encoding=\"";
  size_t key = window.find(kKey);
  // A key that does not fit whole in the window, or a declaration in single quotes, also counts as
  // not found and passes.
  if (key == std::string_view::npos) return true;
  // The window covers bytes 0 to 62, so a closing quote at byte 62 passes and one at byte 63
  // fails.
  return window.find('"', key + kKey.size()) != std::string_view::npos;
}

// Converts parser text (UTF-8) into the local character set; falls back to the unconverted bytes.
class Converter {
 public:
  Converter() {
    const CharsetChoice& charsets = ProcessCharsets();
    // iconv_open takes the target first, so this converts from UTF-8 to the local set.
    cd_ = iconv_open(charsets.localCharset.c_str(), charsets.utf8Name.c_str());
  }
  ~Converter() {
    if (usable()) iconv_close(cd_);
  }
  Converter(const Converter&) = delete;
  Converter& operator=(const Converter&) = delete;

  std::string convert(const char* piece, size_t length) {
    std::string result = convertWhole(piece, length);
    result.resize(std::strlen(result.c_str()));  // the text ends at its first zero byte
    return result;
  }

 private:
  bool usable() const { return cd_ != reinterpret_cast<iconv_t>(-1); }

  std::string convertWhole(const char* piece, size_t length) {
    if (!usable() || length == 0) return std::string(piece, length);
    // Gives four output bytes for each input byte plus one, so a 3-byte piece gets 13. If that
    // were too small, iconv would fail and the raw bytes would be returned.
    scratch_.resize(length * 4 + 1);
    // Puts the descriptor back in its initial state, since an earlier failed call may have stopped
    // in the middle of a sequence.
    iconv(cd_, nullptr, nullptr, nullptr, nullptr);
    char* in = const_cast<char*>(piece);
    size_t inLeft = length;
    char* out = scratch_.data();
    size_t outLeft = scratch_.size();
    // The second call has no input and writes any closing shift sequence the target needs. A
    // failure in either call drops the partial output and returns the whole piece unconverted.
    if (iconv(cd_, &in, &inLeft, &out, &outLeft) == size_t(-1) ||
        iconv(cd_, nullptr, nullptr, &out, &outLeft) == size_t(-1)) {
      return std::string(piece, length);
    }
    return std::string(scratch_.data(), size_t(out - scratch_.data()));
  }

  iconv_t cd_;
  std::vector<char> scratch_;
};

// Unless entities are substituted (which is never allowed here), the parser hands an ampersand in
// an attribute value on as the character reference "&#38;", so that a tree builder can decode it.
// Every other reference has been decoded or refused by then, so this is the only one left.
std::string decodeAmpersands(std::string_view value) {
  constexpr std::string_view kReference = "&#38;";
  std::string out;
  out.reserve(value.size());
  size_t pos = 0;
  // Replaced text is not scanned again, so "&#38;#38;" becomes "&#38;" and not a single ampersand.
  for (size_t hit; (hit = value.find(kReference, pos)) != std::string_view::npos; pos = hit + kReference.size()) {
    out.append(value.substr(pos, hit - pos));
    out.push_back('&');
  }
  out.append(value.substr(pos));
  return out;
}

bool isBlankChunk(const std::string& chunk) {
  return chunk.find_first_not_of("\n \t\r") == std::string::npos;
}

// State machine fed by the SAX callbacks. depth_ counts open elements, level_ is the depth of the
// path step awaited next (0 for paths of at most one step), active_ means nodes are being created,
// and done_ means later input is ignored. For "/r/s", level_ starts at 1, "r" moves it to 2, and
// an "s" at depth 2 becomes the root.
class TreeBuilder {
 public:
  explicit TreeBuilder(const char* section) : section_(section) {
    for (char c : section_) {
      if (c == '/') ++stepCount_;
    }
  }
  ~TreeBuilder() {
    if (root_ != nullptr) root_->DiscardUnreferenced();
  }
  TreeBuilder(const TreeBuilder&) = delete;
  TreeBuilder& operator=(const TreeBuilder&) = delete;

  bool failed() const { return error_; }
  // Ownership moves to the caller; clearing the pointer keeps the destructor from discarding the
  // tree.
  CConfigNode* takeRoot() { return std::exchange(root_, nullptr); }

  void startDocument() {
    if (error_) return;
    if (root_ != nullptr) root_->DiscardUnreferenced();
    root_ = current_ = nullptr;
    depth_ = 0;
    done_ = false;
    // With no step or one step only the document's root element can match, so building is on from
    // the start and startElement checks a single step's name at depth 1.
    active_ = stepCount_ <= 1;
    level_ = active_ ? 0 : 1;
  }

  void startElement(const xmlChar* rawName, const xmlChar** rawAttributes) {
    if (error_ || done_) return;
    std::string name = text(rawName);
    std::vector<std::pair<std::string, std::string>> attributes;
    // libxml2 passes name, value, name, value and a closing null, hence the stride of two.
    for (size_t i = 0; rawAttributes != nullptr && rawAttributes[i] != nullptr; i += 2) {
      const char* value = reinterpret_cast<const char*>(rawAttributes[i + 1]);
      std::string decoded = decodeAmpersands(value != nullptr ? value : "");
      attributes.emplace_back(text(rawAttributes[i]), converter_.convert(decoded.data(), decoded.size()));
    }

    ++depth_;
    if (depth_ == level_) {
      if (step(level_) != name) {
        // A sibling that does not match is skipped with its subtree: inside it depth_ exceeds
        // level_ while active_ is false.
        active_ = false;
      } else if (level_ == stepCount_) {
        root_ = current_ = CConfigNode::New();
        if (root_ == nullptr) return fail();
        root_->SetName(name.c_str());
        setAttributes(attributes);
        active_ = true;
      } else {
        active_ = false;
        // level_ never moves back within a document, so only children of this first match are
        // tried for the next step.
        ++level_;
      }
      return;
    }
    // An element above the awaited depth means the matched parent closed without the next step
    // inside it. For "/r/s/t", a second "s" at depth 2 while level_ is 3 ends the search.
    if (depth_ < level_) {
      done_ = true;
      return;
    }
    if (depth_ == 1 && stepCount_ == 1 && step(1) != name) {
      done_ = true;
      active_ = false;
    }
    if (!active_) return;
    if (root_ == nullptr) {
      root_ = current_ = CConfigNode::New();
      if (root_ == nullptr) return fail();
      root_->SetName(name.c_str());
    } else {
      CConfigNode* child = current_->AddChildNode(name.c_str());
      if (child == nullptr) return fail();
      current_ = child;
    }
    setAttributes(attributes);
  }

  void endElement() {
    if (error_ || done_) return;
    // Skipped elements are counted too, or depth_ would drift from the real nesting and later path
    // steps would be compared at the wrong depth.
    --depth_;
    if (!active_) return;
    // Only the selected root has no parent, so closing it completes the tree and whatever follows
    // is ignored.
    if (current_->parent() == nullptr) {
      active_ = false;
      done_ = true;
    } else {
      current_ = current_->parent();
    }
  }

  void characters(const xmlChar* chunk, int length) {
    if (error_ || done_ || !active_ || length <= 0) return;
    std::string converted = converter_.convert(reinterpret_cast<const char*>(chunk), size_t(length));
    if (isBlankChunk(converted)) return;
    const char* old = current_->GetText();
    if (old == nullptr) {
      current_->SetText(converted.c_str(), 0);
    } else {
      // The joined copy is complete before SetText runs, so the pointer from GetText is no longer
      // needed when the text changes.
      std::string joined = std::string(old) + converted;
      current_->SetText(joined.c_str(), 0);
    }
  }

  // Logs the parser's message, cut at 1023 bytes and without trailing line ends, then latches the
  // failure. A recoverable error refuses the document just as a fatal one does.
  void error(const char* prefix, const char* format, va_list args) {
    char message[1024];
    std::vsnprintf(message, sizeof message, format, args);
    std::string line = std::string(prefix) + message;
    while (!line.empty() && line.back() == '\n') line.pop_back();
    TAVI_LOG(Warning, "config", line);
    fail();
  }

 private:
  void fail() { error_ = true; }

  std::string text(const xmlChar* raw) {
    const char* piece = raw != nullptr ? reinterpret_cast<const char*>(raw) : "";
    return converter_.convert(piece, std::strlen(piece));
  }

  // The text between the n-th "/" of the section path and the next one.
  std::string_view step(int n) const {
    std::string_view path(section_);
    size_t start = 0;
    // For "/a/b", step(2) passes the slashes at 0 and 2 and yields "b"; asking for more steps than
    // there are slashes yields empty text.
    for (int i = 0; i < n; ++i) {
      start = path.find('/', start);
      if (start == std::string_view::npos) return {};
      ++start;
    }
    size_t end = path.find('/', start);
    return path.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
  }

  void setAttributes(const std::vector<std::pair<std::string, std::string>>& attributes) {
    for (const auto& [name, value] : attributes) current_->SetAttr(name.c_str(), value.c_str());
  }

  Converter converter_;
  bool error_ = false;
  CConfigNode* root_ = nullptr;
  CConfigNode* current_ = nullptr;
  std::string section_;
  int depth_ = 0;
  int level_ = 0;
  int stepCount_ = 0;
  bool active_ = false;
  bool done_ = false;
};

TreeBuilder* builderOf(void* context) { return static_cast<TreeBuilder*>(context); }

void onStartDocument(void* context) { builderOf(context)->startDocument(); }
void onEndDocument(void*) {}
void onStartElement(void* context, const xmlChar* name, const xmlChar** attributes) {
  builderOf(context)->startElement(name, attributes);
}
void onEndElement(void* context, const xmlChar*) { builderOf(context)->endElement(); }
void onCharacters(void* context, const xmlChar* chunk, int length) {
  builderOf(context)->characters(chunk, length);
}
void onError(void* context, const char* format, ...) {
  va_list args;
  va_start(args, format);
  builderOf(context)->error("XML parse error: ", format, args);
  va_end(args);
}
void onFatalError(void* context, const char* format, ...) {
  va_list args;
  va_start(args, format);
  builderOf(context)->error("XML parse fatal error: ", format, args);
  va_end(args);
}

CConfigNode* parse(const char* data, size_t length, const char* section) {
  tavi::quietXmlErrors();
  if (!isValidSectionPath(section)) return nullptr;
  if (!encodingProbePasses(data, length)) return nullptr;
  // libxml2 takes the size as an int, so a larger value would not survive the cast below.
  if (length > size_t(INT_MAX)) return nullptr;

  TreeBuilder builder(section);
  xmlInitParser();
  xmlParserCtxtPtr context = xmlCreateMemoryParserCtxt(data, int(length));
  if (context == nullptr) return nullptr;
  // Only the callbacks below: with no entity declaration or lookup handler, a document that relies
  // on any entity of its own fails instead of being expanded, and no external subset is loaded.
  xmlSAXHandler handler{};
  handler.startDocument = onStartDocument;
  handler.endDocument = onEndDocument;
  // The handler's initialized field stays 0, so libxml2 uses these SAX1 element callbacks, with
  // prefixed names and a flat attribute array.
  handler.startElement = onStartElement;
  handler.endElement = onEndElement;
  handler.characters = onCharacters;
  handler.error = onError;
  handler.fatalError = onFatalError;
  // Kept so that it can be put back before the context is freed: xmlFreeParserCtxt releases the
  // table it finds, and ours lives on the stack.
  xmlSAXHandlerPtr defaultHandler = context->sax;
  context->sax = &handler;
  xmlCtxtUseOptions(context, XML_PARSE_NONET);
  // This pointer reaches the callbacks as their context argument, which builderOf casts back.
  context->userData = &builder;

  int result = xmlParseDocument(context);
  bool wellFormed = context->wellFormed != 0;
  context->sax = defaultHandler;
  // Without our own entity handlers libxml2 keeps a declared entity in a document of its own making,
  // which the context does not free (found by the xml_config fuzz target).
  if (context->myDoc != nullptr) {
    xmlFreeDoc(context->myDoc);
    context->myDoc = nullptr;
  }
  xmlFreeParserCtxt(context);

  // A section that was not found is no error here; takeRoot then simply returns null.
  if (result < 0 || !wellFormed || builder.failed()) return nullptr;
  return builder.takeRoot();
}

}  // namespace

CConfigNode* CXmlConfigReader::LoadFile(const char* path, const char* section) {
  if (!isValidSectionPath(section) || path == nullptr) return nullptr;
  // Binary mode hands the parser the exact bytes, so the probe's offsets and the declared encoding
  // still apply.
  std::ifstream file(path, std::ios::binary);
  if (!file) return nullptr;
  std::string data((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  if (file.bad()) return nullptr;
  return parse(data.data(), data.size(), section);
}

CConfigNode* CXmlConfigReader::LoadMemory(const void* data, size_t length, const char* section) {
  if (!isValidSectionPath(section)) return nullptr;
  // Null data counts as zero bytes whatever length says, and the literal below still gives the
  // probe a valid pointer.
  if (data == nullptr) length = 0;
  return parse(static_cast<const char*>(data) != nullptr ? static_cast<const char*>(data) : "", length, section);
}

}  // namespace tcore2
