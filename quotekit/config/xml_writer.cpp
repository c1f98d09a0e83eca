/*
 * Writes a configuration tree as XML, either to a file with line breaks and tabs or to a malloc'd
 * buffer without them. Both entry points emit a declaration and then give writeNode a callback
 * that takes the element piece by piece. Each sink latches its first failure and ignores later
 * pieces, so writeNode checks nothing and the entry points judge the outcome at the end. Text goes
 * out in the bytes the tree supplies, with no character set conversion.
 */
#include "quotekit/config/xml_writer.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "quotekit/config/charset.h"

namespace tcore2 {
namespace {

constexpr size_t kInitialMemoryCapacity = 164;
constexpr size_t kMemoryGrowth = 100;

// Line ends and tabs in an attribute value would come back as spaces, so there they travel as
// character references too.
void escapeInto(std::string& out, std::string_view text, bool attribute) {
  for (char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += attribute ? "&quot;" : "\""; break;
      case '\r': out += attribute ? "&#13;" : "\r"; break;
      case '\n': out += attribute ? "&#10;" : "\n"; break;
      case '\t': out += attribute ? "&#9;" : "\t"; break;
      default: out += c;
    }
  }
}

std::string escaped(const char* text, bool attribute) {
  std::string out;
  // A null text gives an empty string, because a string_view must not be built from a null
  // pointer.
  if (text != nullptr) escapeInto(out, text, attribute);
  return out;
}

// Calls `put` with each piece of the element in order; `indented` adds the line breaks and tabs of
// the file form.
template <typename Put>
void writeNode(IRCfgObj* node, int depth, bool indented, Put&& put) {
  const char* name = node->GetName() != nullptr ? node->GetName() : "";
  if (indented) {
    put("\r\n");
    for (int i = 0; i < depth; ++i) put("\t");
  }
  put("<");
  put(name);
  for (uint32_t i = 0; const char* attribute = node->GetAttrName(i); ++i) {
    put(" ");
    put(attribute);
    put("=\"");
    put(escaped(node->GetAttr(attribute), true));
    put("\"");
  }
  IRCfgObj* child = node->GetFirstChild();
  const bool hasChildren = child != nullptr;
  const char* text = node->GetText();
  // Text that is empty but not null does not take the short form: it gives <a></a>.
  if (!hasChildren && text == nullptr) {
    put("/>");
    return;
  }
  put(">");
  // Text goes ahead of the children, so "one<b/>two", which the reader stores as "onetwo", is
  // written as onetwo<b/>.
  if (text != nullptr) put(escaped(text, false));
  for (; child != nullptr; child = child->GetNextSibling()) writeNode(child, depth + 1, indented, put);
  // Only an element with children gets its end tag on a new line; otherwise the added line break
  // would become part of its text.
  if (hasChildren && indented) {
    put("\r\n");
    for (int i = 0; i < depth; ++i) put("\t");
  }
  put("</");
  put(name);
  put(">");
}

// A malloc'd buffer that grows by 100 bytes, or to the needed size plus 100 for a large piece.
class MemoryBuffer {
 public:
  ~MemoryBuffer() { std::free(data_); }
  bool reserveInitial() {
    data_ = static_cast<char*>(std::malloc(kInitialMemoryCapacity));
    capacity_ = data_ != nullptr ? kInitialMemoryCapacity : 0;
    if (data_ != nullptr) data_[0] = '\0';
    return data_ != nullptr;
  }
  bool append(std::string_view piece) {
    if (failed_) return false;
    // Equality also grows the buffer, because one byte is kept for the closing zero: 164 bytes
    // hold 163 characters.
    if (used_ + piece.size() >= capacity_) {
      size_t shortfall = used_ + piece.size() - capacity_;
      // With 160 of 164 bytes used, a 10-byte piece is 6 over and gives 264; a 300-byte piece is
      // 296 over and gives 460 + 100 = 560.
      size_t capacity = shortfall < kMemoryGrowth ? capacity_ + kMemoryGrowth : used_ + piece.size() + kMemoryGrowth;
      char* grown = static_cast<char*>(std::realloc(data_, capacity));
      // A failed realloc leaves the old block valid, so data_ keeps it and the destructor frees
      // it.
      if (grown == nullptr) {
        failed_ = true;
        return false;
      }
      data_ = grown;
      capacity_ = capacity;
    }
    std::memcpy(data_ + used_, piece.data(), piece.size());
    used_ += piece.size();
    data_[used_] = '\0';
    return true;
  }
  bool failed() const { return failed_; }
  size_t size() const { return used_; }
  // The caller takes over the block and must release it with std::free; the destructor then frees
  // null, which does nothing.
  char* release() {
    char* data = data_;
    data_ = nullptr;
    return data;
  }

 private:
  char* data_ = nullptr;
  size_t used_ = 0;
  size_t capacity_ = 0;
  bool failed_ = false;
};

std::string declaration(const char* format) {
  char text[64];
  std::snprintf(text, sizeof text, format, ProcessCharsets().declaredEncoding.c_str());
  return text;
}

}  // namespace

// Returns 0 on success, -1 for a null argument or an exception, and otherwise the errno value of
// the first failure.
int32_t CXmlWriter::Write(IRCfgObj* node, const char* path) {
  if (node == nullptr || path == nullptr) return -1;
  std::FILE* file = std::fopen(path, "w+");
  if (file == nullptr) return errno;
  int error = 0;
  auto put = [&](std::string_view piece) {
    if (error == 0 && !piece.empty() && std::fwrite(piece.data(), 1, piece.size(), file) != piece.size()) {
      // EIO covers a short write that left errno at 0, which would otherwise read as success.
      error = errno != 0 ? errno : EIO;
    }
  };
  try {
    put(declaration("<?xml version=\"1.0\" encoding=\"%s\"?>"));
    writeNode(node, 0, true, put);
  } catch (...) {
    std::fclose(file);
    return -1;
  }
  // A full disk shows only when the buffered tail is flushed; reporting success then would lose
  // the file silently.
  if (std::fflush(file) != 0 && error == 0) error = errno != 0 ? errno : EIO;
  // fclose stands first in the condition so that it runs even after an earlier error, whose code
  // is kept.
  if (std::fclose(file) != 0 && error == 0) error = errno != 0 ? errno : EIO;
  return error;
}

int32_t CXmlWriter::WriteMemory(IRCfgObj* node, char** buffer, size_t* length) {
  // Both outputs are cleared before any check, so each failure return leaves null and 0 behind.
  if (buffer != nullptr) *buffer = nullptr;
  if (length != nullptr) *length = 0;
  if (node == nullptr || buffer == nullptr) return -1;
  MemoryBuffer out;
  if (!out.reserveInitial()) return -1;
  try {
    out.append(declaration("<?xml  version=\"1.0\" encoding=\"%s\"?>"));
    writeNode(node, 0, false, [&](std::string_view piece) { out.append(piece); });
  } catch (...) {
    return -1;
  }
  if (out.failed()) return -1;
  // The length leaves out the closing zero byte that the buffer also holds.
  if (length != nullptr) *length = out.size();
  *buffer = out.release();
  return 0;
}

}  // namespace tcore2
