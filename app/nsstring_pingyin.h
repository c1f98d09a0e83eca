// Pinyin first letters of Chinese text, for sorting and searching by name. Stateless; any thread.
#pragma once

#include <string>
#include <string_view>

class NSStringPingYin {
 public:
  NSStringPingYin() = delete;

  // The lower-case first letter of the pinyin of the text's first UTF-16 unit when it lies in
  // U+4E00 … U+9FA5; otherwise the whole text unchanged ("" stays "").
  static std::string pinyinFirstLetter(std::string_view text);
  // Every UTF-16 unit of the text through pinyinFirstLetter (a surrogate pair kept together),
  // joined and upper-cased: "中国abc" gives "ZGABC".
  static std::string firstLettersOfString(std::string_view text);
};
