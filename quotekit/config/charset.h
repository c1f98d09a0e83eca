// The character sets shared by the XML reader and writer: the reader converts every text from
// UTF-8 into the local multibyte set, and the writer declares that set in its XML declaration.
#pragma once

#include <functional>
#include <string>

namespace tcore2 {

struct CharsetChoice {
  std::string utf8Name;          // the name under which iconv knows UTF-8
  std::string localCharset;      // what the reader converts text into
  std::string declaredEncoding;  // the label the writer declares
};

// Tries "utf-8", "UTF-8", "utf8" in turn and, for each, the local candidates GB18030, GBK, hp15CN
// and GB2312; the first pair for which `canConvert(from candidate, to utf8)` holds wins. With none,
// all three become "ISO-8859-1" (text then passes through unconverted).
CharsetChoice ProbeCharsets(const std::function<bool(const char* from, const char* to)>& canConvert);

// The process-wide choice, probed once with iconv on first use and fixed afterwards. Thread-safe.
const CharsetChoice& ProcessCharsets();

}  // namespace tcore2
