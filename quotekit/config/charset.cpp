/*
 * Finds out which names iconv accepts for UTF-8 and for a local Chinese character set, and keeps
 * the first working pair for the process.
 */
#include "quotekit/config/charset.h"

#include <iconv.h>

namespace tcore2 {

CharsetChoice ProbeCharsets(const std::function<bool(const char* from, const char* to)>& canConvert) {
  struct Candidate {
    const char* name;
    const char* label;
  };
  // hp15CN is HP-UX's name for the same set; the declaration must use a label parsers know.
  static constexpr Candidate kCandidates[] = {
      {"GB18030", "GB18030"}, {"GBK", "GBK"}, {"hp15CN", "GBK"}, {"GB2312", "GB2312"}};
  for (const char* utf8 : {"utf-8", "UTF-8", "utf8"}) {
    for (const Candidate& candidate : kCandidates) {
      if (canConvert(candidate.name, utf8)) return {utf8, candidate.name, candidate.label};
    }
  }
  return {"ISO-8859-1", "ISO-8859-1", "ISO-8859-1"};
}

const CharsetChoice& ProcessCharsets() {
  // The static local gives the single, thread-safe probe. iconv_open takes the target first, hence
  // the swapped arguments.
  static const CharsetChoice choice = ProbeCharsets([](const char* from, const char* to) {
    iconv_t cd = iconv_open(to, from);
    // iconv_open reports failure as -1, not as null.
    if (cd == reinterpret_cast<iconv_t>(-1)) return false;
    iconv_close(cd);
    return true;
  });
  return choice;
}

}  // namespace tcore2
