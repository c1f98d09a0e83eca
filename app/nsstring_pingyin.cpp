/*
 * Turns text into pinyin initials by converting it to UTF-16 and indexing a letter table by code
 * point. The whole-string form cuts the text into pieces and sends each through the single-letter
 * form.
 */
#include "app/nsstring_pingyin.h"

#include "app/pinyin_table.h"
#include "platform/foundation/text.h"

namespace {

bool hasPinyinLetter(char16_t unit) {
  return unit >= tavi::kPinyinFirstCodePoint && unit <= tavi::kPinyinLastCodePoint;
}

std::string letterOf(char16_t unit) {
  // Needs hasPinyinLetter to hold first, since the index is unchecked; U+4E00 reads entry 0.
  return std::string(1, tavi::kPinyinFirstLetters[unit - tavi::kPinyinFirstCodePoint]);
}

}  // namespace

std::string NSStringPingYin::pinyinFirstLetter(std::string_view text) {
  std::u16string units = tavi::toUtf16(text);
  if (!units.empty() && hasPinyinLetter(units[0])) return letterOf(units[0]);
  return std::string(text);
}

std::string NSStringPingYin::firstLettersOfString(std::string_view text) {
  std::u16string units = tavi::toUtf16(text);
  std::string letters;
  for (size_t i = 0; i < units.size(); ++i) {
    // A high surrogate takes the next unit along, so the pair is converted back to UTF-8 together.
    size_t n = (units[i] >= 0xD800 && units[i] <= 0xDBFF && i + 1 < units.size()) ? 2 : 1;
    letters += pinyinFirstLetter(tavi::fromUtf16(std::u16string_view(units).substr(i, n)));
    i += n - 1;
  }
  return tavi::toUpper(letters);
}
