// The pinyin first-letter table behind NSStringPingYin.
#pragma once

namespace tavi {

inline constexpr char16_t kPinyinFirstCodePoint = 0x4E00;
inline constexpr char16_t kPinyinLastCodePoint = 0x9FA5;
// kPinyinLastCodePoint − kPinyinFirstCodePoint + 1 lower-case letters and a terminating zero.
extern const char kPinyinFirstLetters[];

}  // namespace tavi
