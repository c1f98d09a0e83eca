/*
 * Works on UTF-8 strings while counting positions in UTF-16 units, and also compares, trims,
 * encodes, parses and formats them. Code that needs characters rather than bytes goes through
 * nextCodePoint(), where a malformed sequence counts as one U+FFFD; decode() builds on it to make
 * an ICU string plus a table back to byte offsets. Cutting and character walking return bytes of
 * the original text, whereas case changes and successful regex replacements are converted back
 * from ICU, so malformed input comes out of those as U+FFFD. Formatting parses each conversion
 * itself and hands snprintf only numbers of a known type. There is no mutable global state, and
 * failures show in return values, not in exceptions thrown here.
 */
#include "platform/foundation/text.h"

#include <unicode/brkiter.h>
#include <unicode/locid.h>
#include <unicode/normalizer2.h>
#include <unicode/regex.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utf16.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <cfloat>
#include <charconv>
#include <climits>
#include <cmath>
#include <cstdio>
#include <limits>
#include <memory>

namespace tavi {
namespace {

constexpr char32_t kReplacement = 0xFFFD;

// Reads one code point at `offset`, advancing it; a malformed sequence reads as U+FFFD.
char32_t nextCodePoint(std::string_view text, std::size_t& offset) {
  const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
  const int32_t length = static_cast<int32_t>(text.size());
  int32_t i = static_cast<int32_t>(offset);
  UChar32 c;
  // U8_NEXT moves i past what it read even when the sequence is malformed, and then sets c
  // negative. Loops over this function rely on that progress to end.
  U8_NEXT(bytes, i, length, c);
  offset = static_cast<std::size_t>(i);
  return c < 0 ? kReplacement : static_cast<char32_t>(c);
}

// Code points above U+FFFF take a surrogate pair in UTF-16. Every unit count here rests on this,
// so it must agree with how ICU stores the same code point.
std::size_t unitsOf(char32_t c) { return c > 0xFFFF ? 2 : 1; }

// UTF-16 form of `text` with, for each UTF-16 unit boundary, the byte offset where it starts
// (offsets[i] for unit i; offsets.back() == text.size()). The low half of a pair maps to the
// offset of the character's first byte.
struct Decoded {
  // The two members are built in step: offsets holds one entry per unit plus the closing one. For
  // "a😀" there are three units and the offsets are 0, 1, 1, 5.
  icu::UnicodeString units;
  std::vector<std::size_t> offsets;
};

Decoded decode(std::string_view text) {
  Decoded d;
  // A UTF-8 sequence has at least as many bytes as its UTF-16 form has units, so this reservation
  // covers every entry and the closing one.
  d.offsets.reserve(text.size() + 1);
  std::size_t offset = 0;
  while (offset < text.size()) {
    const std::size_t start = offset;
    const char32_t c = nextCodePoint(text, offset);
    d.units.append(static_cast<UChar32>(c));
    for (std::size_t k = 0; k < unitsOf(c); ++k) d.offsets.push_back(start);
  }
  // The closing entry lets a caller look up the end of the last character the same way as any
  // other boundary.
  d.offsets.push_back(text.size());
  return d;
}

icu::UnicodeString toUnicode(std::string_view text) { return decode(text).units; }

std::string toUtf8(const icu::UnicodeString& s) {
  std::string out;
  s.toUTF8String(out);
  return out;
}

// Byte range of UTF-16 units [from, to) under the rule "never half a pair": a start inside a pair
// moves past it, an end inside a pair moves back before it.
std::string_view cut(std::string_view text, std::size_t from, std::size_t to) {
  // Walks from the start, because a unit index has no direct byte position in UTF-8. In "a😀b" the
  // pair holds units 1 and 2: the range [2, 4) gives "b", and [0, 2) gives "a". The result is a
  // view into `text` and lives only as long as it does.
  std::size_t unit = 0;
  std::size_t offset = 0;
  std::size_t startByte = text.size();
  bool started = false;
  while (offset < text.size()) {
    const std::size_t charStart = offset;
    const std::size_t units = unitsOf(nextCodePoint(text, offset));
    // The start is settled before the end is tested, so an empty range returns an empty view
    // instead of running on.
    if (!started && unit >= from) {
      startByte = charStart;
      started = true;
    }
    // This character would reach beyond `to`, so the cut ends before it. That is also what keeps a
    // pair whole when `to` falls between its halves.
    if (unit + units > to) {
      if (!started) return {};
      return text.substr(startByte, charStart - startByte);
    }
    unit += units;
  }
  if (!started) return {};
  return text.substr(startByte);
}

// U+000A to U+000D covers line feed, vertical tab, form feed and carriage return; the rest are
// next line, line separator and paragraph separator.
bool isNewline(UChar32 c) {
  return (c >= 0x0A && c <= 0x0D) || c == 0x85 || c == 0x2028 || c == 0x2029;
}

bool inTrimSet(UChar32 c, TrimSet set) {
  // u_isblank accepts the tab and the Unicode space separators, the no-break space among them, but
  // no line breaks. Those count only in the wider set.
  if (u_isblank(c)) return true;
  return set == TrimSet::WhitespaceAndNewlines && isNewline(c);
}

// The comparable form of a text for contains(): canonical decomposition, then the options.
icu::UnicodeString comparable(std::string_view text, unsigned options) {
  icu::UnicodeString s = toUnicode(text);
  // Both sides of a comparison must pass through here with the same options, or equal texts would
  // get different forms.
  if (options & kCaseInsensitive) s.foldCase(U_FOLD_CASE_DEFAULT);
  UErrorCode status = U_ZERO_ERROR;
  const icu::Normalizer2* nfd = icu::Normalizer2::getNFDInstance(status);
  if (U_SUCCESS(status)) {
    icu::UnicodeString normalized = nfd->normalize(s, status);
    // If the normalizer fails, the text is compared in the form it has so far rather than being
    // dropped.
    if (U_SUCCESS(status)) s = normalized;
  }
  // This needs the decomposed text: a precomposed "é" is a single letter, and only after
  // decomposition is it "e" followed by a non-spacing mark that can be left out.
  if (options & kDiacriticInsensitive) {
    icu::UnicodeString stripped;
    for (int32_t i = 0; i < s.length();) {
      const UChar32 c = s.char32At(i);
      if (u_charType(c) != U_NON_SPACING_MARK) stripped.append(c);
      i += U16_LENGTH(c);
    }
    s = stripped;
  }
  return s;
}

// Skips white space; returns the offset of the first other byte.
std::size_t skipSpace(std::string_view text) {
  std::size_t offset = 0;
  while (offset < text.size()) {
    std::size_t next = offset;
    const char32_t c = nextCodePoint(text, next);
    // Unlike the blanks-only trim set, this property includes line breaks, so a number may follow
    // a newline.
    if (!u_isUWhiteSpace(static_cast<UChar32>(c))) break;
    offset = next;
  }
  return offset;
}

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// Reads optional white space, one sign and then digits, stopping at the first other character: "
// -12px" gives -12, and text without digits gives 0. A value out of range sticks at the nearest
// limit instead of wrapping.
template <class Int>
Int integerPrefix(std::string_view text) {
  std::size_t i = skipSpace(text);
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
    negative = text[i] == '-';
    ++i;
  }
  using Limits = std::numeric_limits<Int>;
  // Accumulate on the negative side, which holds one more value than the positive side.
  Int value = 0;
  bool overflow = false;
  for (; i < text.size() && isDigit(text[i]); ++i) {
    const Int digit = static_cast<Int>(text[i] - '0');
    // Once out of range, the remaining digits are still consumed but no longer change the result.
    if (overflow) continue;
    // Tests before multiplying, since signed overflow is undefined. For a 32-bit int at
    // -214748364, the digit 8 gives a bound of -214748364 and is accepted, reaching -2147483648;
    // the digit 9 gives -214748363 and counts as overflow.
    if (value < (Limits::min() + digit) / 10) {
      overflow = true;
      continue;
    }
    value = value * 10 - digit;
  }
  if (overflow) return negative ? Limits::min() : Limits::max();
  if (negative) return value;
  // The minimum has no positive counterpart, so a positive text of that size becomes the maximum
  // rather than being negated.
  return value == Limits::min() ? Limits::max() : static_cast<Int>(-value);
}

// ---------------------------------------------------------------------------------------------
// format

struct Spec {
  std::string flags;
  // In both numbers -1 means "not given", which differs from 0: a precision of 0 cuts a text
  // argument to nothing, while -1 leaves it whole.
  int width = -1;
  int precision = -1;
  // The length modifier is never passed on to snprintf. It only tells asUnsigned() how far to
  // narrow a negative value.
  std::string length;
  char conversion = 0;
};

// Hands out the arguments of one format call. It borrows the array, which must outlive it.
class ArgReader {
 public:
  ArgReader(const FormatArg* args, std::size_t count) : args_(args), count_(count) {}
  // The next argument in order, or the n-th (1-based) when `position` > 0. nullptr when missing.
  const FormatArg* take(int position) {
    // An explicit position leaves next_ alone, so numbered conversions do not shift the unnumbered
    // ones. next_ goes on counting past the end, where each further request yields nullptr.
    std::size_t index = position > 0 ? static_cast<std::size_t>(position - 1) : next_++;
    return index < count_ ? &args_[index] : nullptr;
  }

 private:
  const FormatArg* args_;
  std::size_t count_;
  std::size_t next_ = 0;
};

// Converts whatever was passed to an integer, so a conversion that does not match its argument
// still has a defined result: missing and null arguments give 0, and text is parsed for its
// leading number.
long long asSigned(const FormatArg* arg) {
  if (!arg) return 0;
  switch (arg->kind()) {
    case FormatArg::Kind::Signed: return arg->signedValue();
    case FormatArg::Kind::Unsigned: return static_cast<long long>(arg->unsignedValue());
    case FormatArg::Kind::Double: {
      const double d = arg->doubleValue();
      // Converting NaN or an out-of-range double to an integer is undefined, so these cases are
      // settled before the cast. The bound is 2^63, because LLONG_MAX itself has no exact double;
      // hence >= and not >.
      if (std::isnan(d)) return 0;
      if (d >= 9.2233720368547758e18) return LLONG_MAX;
      if (d <= -9.2233720368547758e18) return LLONG_MIN;
      return static_cast<long long>(d);
    }
    case FormatArg::Kind::Text: return longLongValueOf(arg->textValue());
    case FormatArg::Kind::Null: return 0;
  }
  return 0;
}

double asDouble(const FormatArg* arg) {
  if (!arg) return 0;
  switch (arg->kind()) {
    case FormatArg::Kind::Signed: return static_cast<double>(arg->signedValue());
    case FormatArg::Kind::Unsigned: return static_cast<double>(arg->unsignedValue());
    case FormatArg::Kind::Double: return arg->doubleValue();
    case FormatArg::Kind::Text: return doubleValueOf(arg->textValue());
    case FormatArg::Kind::Null: return 0;
  }
  return 0;
}

// Value for u o x X: negative values wrap within the width the length modifier names.
unsigned long long asUnsigned(const FormatArg* arg, const std::string& length) {
  // An argument that is already unsigned is returned in full, whatever the length modifier says.
  if (arg && arg->kind() == FormatArg::Kind::Unsigned) return arg->unsignedValue();
  const long long v = asSigned(arg);
  if (v >= 0) return static_cast<unsigned long long>(v);
  // With -1 and %x, "hh" gives ff, "h" gives ffff, no modifier gives ffffffff, and any other
  // modifier gives sixteen f digits.
  if (length == "hh") return static_cast<unsigned char>(v);
  if (length == "h") return static_cast<unsigned short>(v);
  if (length.empty()) return static_cast<unsigned int>(v);
  return static_cast<unsigned long long>(v);
}

// The text of an argument for %@ and %s, chosen by the argument's own kind, so numbers can be
// printed with these conversions too.
std::string naturalText(const FormatArg* arg) {
  if (!arg) return "(null)";
  char buffer[64];
  switch (arg->kind()) {
    case FormatArg::Kind::Signed: return std::to_string(arg->signedValue());
    case FormatArg::Kind::Unsigned:
      if (arg->isPointer()) {
        std::snprintf(buffer, sizeof buffer, "0x%llx", arg->unsignedValue());
        return buffer;
      }
      return std::to_string(arg->unsignedValue());
    case FormatArg::Kind::Double: {
      const double d = arg->doubleValue();
      if (std::isnan(d)) return "nan";
      if (std::isinf(d)) return d > 0 ? "inf" : "-inf";
      // Without a precision, to_chars writes the shortest digits that read back as the same
      // double: 0.1 prints as "0.1". It adds no terminating NUL, so the string is built from the
      // returned end pointer.
      auto result = std::to_chars(buffer, buffer + sizeof buffer, d);
      return std::string(buffer, result.ptr);
    }
    case FormatArg::Kind::Text: return std::string(arg->textValue());
    case FormatArg::Kind::Null: return "(null)";
  }
  return {};
}

// Pads text conversions here rather than through snprintf, which would count bytes. The width is
// in UTF-16 units, so "é" with width 3 gets two spaces. Only the '-' flag matters; a '0' flag
// still pads with spaces.
void appendPadded(std::string& out, std::string_view body, const Spec& spec) {
  const std::size_t units = utf16Length(body);
  const std::size_t width = spec.width > 0 ? static_cast<std::size_t>(spec.width) : 0;
  const std::size_t pad = width > units ? width - units : 0;
  const bool left = spec.flags.find('-') != std::string::npos;
  if (!left) out.append(pad, ' ');
  out.append(body);
  if (left) out.append(pad, ' ');
}

// Builds a C format for one number conversion from parts we checked, so the argument type always
// matches what the format says.
std::string cFormat(const Spec& spec, const char* length, char conversion) {
  std::string f = "%";
  for (char flag : spec.flags) {
    if (flag != '\'') f += flag;  // grouping depends on the C locale; the phone printed none here
  }
  if (spec.width >= 0) f += std::to_string(spec.width);
  if (spec.precision >= 0) f += "." + std::to_string(spec.precision);
  // `length` has to name the type of the value given to printNumber(): "ll" for the 64-bit
  // integers and "" for double. The modifier from the caller's format must not be used here.
  f += length;
  f += conversion;
  return f;
}

// `cformat` must come from cFormat() with a length and conversion that fit T, since snprintf
// cannot check them.
template <class T>
std::string printNumber(const std::string& cformat, T value) {
  char small[128];
  const int n = std::snprintf(small, sizeof small, cformat.c_str(), value);
  if (n < 0) return {};
  // snprintf returns the full length without the NUL, even when it had to cut. Up to 127
  // characters fit in the small buffer; from 128 on the number is printed again into a string of
  // the right size, with one extra byte for the NUL that is then dropped.
  if (static_cast<std::size_t>(n) < sizeof small) return std::string(small, static_cast<std::size_t>(n));
  std::string big(static_cast<std::size_t>(n) + 1, '\0');
  std::snprintf(big.data(), big.size(), cformat.c_str(), value);
  big.resize(static_cast<std::size_t>(n));
  return big;
}

// Widths beyond this are treated as a mistake rather than a request for a huge allocation.
constexpr int kMaxWidth = 4096;

// Reads digits at `i`; -1 when there are none.
int readNumber(std::string_view fmt, std::size_t& i) {
  if (i >= fmt.size() || !isDigit(fmt[i])) return -1;
  long value = 0;
  while (i < fmt.size() && isDigit(fmt[i])) {
    // Clamping at every digit keeps a long run of digits from overflowing: "99999" ends as 4096.
    value = std::min<long>(value * 10 + (fmt[i] - '0'), kMaxWidth);
    ++i;
  }
  return static_cast<int>(value);
}

// Reads "n$" after a number already read at `i`; returns the position or 0.
int readPosition(std::string_view fmt, std::size_t& i) {
  // Works on a copy of the index, which is stored only when the '$' is found. In "%05d" the digits
  // are not followed by '$', so they stay unread and are taken as flag and width instead.
  std::size_t j = i;
  const int n = readNumber(fmt, j);
  if (n > 0 && j < fmt.size() && fmt[j] == '$') {
    i = j + 1;
    return n;
  }
  return 0;
}

// Keeps the sign, because a negative width from an argument asks for left alignment.
int clampWidth(long long v) { return static_cast<int>(std::clamp<long long>(v, -kMaxWidth, kMaxWidth)); }

}  // namespace

void appendUtf8(std::string& out, char32_t c) {
  // Surrogates and values above U+10FFFF have no UTF-8 form, so they are replaced here, which
  // spares callers the check.
  if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) c = kReplacement;
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    // Three bytes carry 4, 6 and 6 bits: U+20AC becomes E2 82 AC.
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

// ---------------------------------------------------------------------------------------------
// UTF-16 view

std::size_t utf16Length(std::string_view text) {
  std::size_t units = 0;
  std::size_t offset = 0;
  while (offset < text.size()) units += unitsOf(nextCodePoint(text, offset));
  return units;
}

std::u16string toUtf16(std::string_view text) {
  const icu::UnicodeString s = toUnicode(text);
  return std::u16string(reinterpret_cast<const char16_t*>(s.getBuffer()), static_cast<std::size_t>(s.length()));
}

std::string fromUtf16(std::u16string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    char32_t c = text[i++];
    if (c >= 0xD800 && c <= 0xDBFF && i < text.size() && text[i] >= 0xDC00 && text[i] <= 0xDFFF) {
      // Joins a pair: D83D DE00 gives 0x10000 + 0xF400 + 0x200 = U+1F600. The second half is
      // consumed here, and only after the condition has shown that it exists and is a low
      // surrogate.
      c = 0x10000 + ((c - 0xD800) << 10) + (text[i++] - 0xDC00);
    }
    appendUtf8(out, c);  // a lone surrogate becomes U+FFFD there
  }
  return out;
}

std::string utf16Substring(std::string_view text, std::size_t location, std::size_t length) {
  // Saturates instead of wrapping, so a very large length means "to the end of the text".
  const std::size_t end = length > SIZE_MAX - location ? SIZE_MAX : location + length;
  return std::string(cut(text, location, end));
}

std::string utf16Prefix(std::string_view text, std::size_t maxUnits) {
  return std::string(cut(text, 0, maxUnits));
}

std::string utf16SubstringFrom(std::string_view text, std::size_t location) {
  return std::string(cut(text, location, SIZE_MAX));
}

// ---------------------------------------------------------------------------------------------
// Composed characters

void forEachComposedCharacter(std::string_view text,
                              const std::function<bool(std::string_view, Utf16Range)>& visit) {
  // Visits the characters as a reader sees them, so a letter with its combining marks is one
  // visit. Each gets a view into `text` and its UTF-16 range, in order and without gaps, until the
  // visitor returns false.
  if (text.empty() || !visit) return;
  Decoded d = decode(text);
  UErrorCode status = U_ZERO_ERROR;
  std::unique_ptr<icu::BreakIterator> it(icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
  if (U_FAILURE(status) || !it) {
    // Without break data, each code point stands alone rather than losing the text.
    for (int32_t i = 0; i < d.units.length();) {
      const int32_t n = U16_LENGTH(d.units.char32At(i));
      const std::size_t from = d.offsets[static_cast<std::size_t>(i)];
      const std::size_t to = d.offsets[static_cast<std::size_t>(i + n)];
      if (!visit(text.substr(from, to - from), {static_cast<std::size_t>(i), static_cast<std::size_t>(n)})) return;
      i += n;
    }
    return;
  }
  // The iterator works on d.units, and its positions are unit indexes into d.offsets. That is why
  // `d` has to stay alive and unchanged for the whole walk.
  it->setText(d.units);
  int32_t start = it->first();
  for (int32_t end = it->next(); end != icu::BreakIterator::DONE; start = end, end = it->next()) {
    const std::size_t from = d.offsets[static_cast<std::size_t>(start)];
    const std::size_t to = d.offsets[static_cast<std::size_t>(end)];
    const Utf16Range range{static_cast<std::size_t>(start), static_cast<std::size_t>(end - start)};
    if (!visit(text.substr(from, to - from), range)) return;
  }
}

std::vector<std::string> composedCharacters(std::string_view text) {
  std::vector<std::string> out;
  forEachComposedCharacter(text, [&](std::string_view c, Utf16Range) {
    // Copies each piece, because the view refers to the caller's text.
    out.emplace_back(c);
    return true;
  });
  return out;
}

std::size_t composedCharacterCount(std::string_view text) {
  std::size_t count = 0;
  forEachComposedCharacter(text, [&](std::string_view, Utf16Range) {
    ++count;
    return true;
  });
  return count;
}

std::string prefixWithEllipsis(std::string_view text, std::size_t maxCharacters) {
  std::size_t count = 0;
  std::size_t kept = 0;  // bytes of the first maxCharacters characters
  bool longer = false;
  forEachComposedCharacter(text, [&](std::string_view character, Utf16Range) {
    // Stops at the first character beyond the limit, so a long text is not walked to its end. A
    // text of exactly maxCharacters comes back unchanged, and the ellipsis is added on top of the
    // limit: "abcd" with 3 gives "abc…".
    if (count == maxCharacters) {
      longer = true;
      return false;
    }
    ++count;
    // The visited view points into `text`, so the pointer difference is the byte offset where this
    // character ends.
    kept = static_cast<std::size_t>(character.data() + character.size() - text.data());
    return true;
  });
  if (!longer) return std::string(text);
  return std::string(text.substr(0, kept)) + "…";
}

Utf16Range rangeOfComposedCharacterSequence(std::string_view text, std::size_t index) {
  // This stays the answer when `index` is at or past the end: an empty range at the end of the
  // text.
  Utf16Range found{utf16Length(text), 0};
  forEachComposedCharacter(text, [&](std::string_view, Utf16Range range) {
    // Ranges arrive in order, so the first one that ends after `index` is the one containing it.
    if (index < range.end()) {
      found = range;
      return false;
    }
    return true;
  });
  return found;
}

// ---------------------------------------------------------------------------------------------
// Comparing

bool contains(std::string_view haystack, std::string_view needle, unsigned options) {
  // An empty needle is never contained; hasPrefix() and hasSuffix() treat empty arguments the same
  // way.
  if (needle.empty()) return false;
  // The literal comparison works on raw bytes without ICU, so a precomposed and a decomposed "é"
  // differ here, though they match in the other modes.
  if (options == kLiteralCompare) return haystack.find(needle) != std::string_view::npos;
  const icu::UnicodeString h = comparable(haystack, options);
  const icu::UnicodeString n = comparable(needle, options);
  if (n.isEmpty()) return false;  // a needle of marks alone, with marks ignored
  return h.indexOf(n) >= 0;
}

bool hasPrefix(std::string_view text, std::string_view prefix) {
  return !prefix.empty() && text.substr(0, prefix.size()) == prefix;
}

bool hasSuffix(std::string_view text, std::string_view suffix) {
  return !suffix.empty() && text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

// ---------------------------------------------------------------------------------------------
// Transforming

bool isBlank(std::string_view text, TrimSet set) {
  // An empty text counts as blank.
  std::size_t offset = 0;
  while (offset < text.size()) {
    if (!inTrimSet(static_cast<UChar32>(nextCodePoint(text, offset)), set)) return false;
  }
  return true;
}

std::string trim(std::string_view text, TrimSet set) {
  std::size_t begin = 0;
  while (begin < text.size()) {
    std::size_t next = begin;
    if (!inTrimSet(static_cast<UChar32>(nextCodePoint(text, next)), set)) break;
    begin = next;
  }
  // Walk forward remembering where the last kept character ends; avoids decoding backwards.
  std::size_t end = begin;
  std::size_t offset = begin;
  while (offset < text.size()) {
    const char32_t c = nextCodePoint(text, offset);
    // In " a b " the start is 1 and `end` becomes 2 after "a", then 4 after "b"; the last space
    // does not move it, so the result is "a b". A text of trimmed characters only leaves both at
    // its end and gives an empty string.
    if (!inTrimSet(static_cast<UChar32>(c), set)) end = offset;
  }
  return std::string(text.substr(begin, end - begin));
}

std::string toUpper(std::string_view text) {
  icu::UnicodeString s = toUnicode(text);
  // The root locale keeps the result independent of the user's language; Turkish rules, for
  // instance, would map "i" differently. The length can change, as "ß" becomes "SS".
  s.toUpper(icu::Locale::getRoot());
  return toUtf8(s);
}

std::string toLower(std::string_view text) {
  icu::UnicodeString s = toUnicode(text);
  s.toLower(icu::Locale::getRoot());
  return toUtf8(s);
}

std::vector<std::string> split(std::string_view text, std::string_view separator) {
  // An empty separator would be found at every position without moving forward, so the text is
  // returned as one piece.
  if (separator.empty()) return {std::string(text)};
  std::vector<std::string> pieces;
  std::size_t start = 0;
  for (std::size_t at = text.find(separator); at != std::string_view::npos; at = text.find(separator, start)) {
    pieces.emplace_back(text.substr(start, at - start));
    start = at + separator.size();
  }
  // The rest after the last separator is added even when empty: "a,b," gives "a", "b" and "", and
  // an empty text gives one empty piece.
  pieces.emplace_back(text.substr(start));
  return pieces;
}

std::string replace(std::string_view text, std::string_view target, std::string_view replacement) {
  if (target.empty()) return std::string(text);
  std::string out;
  out.reserve(text.size());
  std::size_t start = 0;
  for (std::size_t at = text.find(target); at != std::string_view::npos; at = text.find(target, start)) {
    out.append(text.substr(start, at - start));
    out.append(replacement);
    // The search goes on behind the match in the original text, so inserted text is not searched
    // again: replacing "aa" with "b" in "aaa" gives "ba".
    start = at + target.size();
  }
  out.append(text.substr(start));
  return out;
}

// ---------------------------------------------------------------------------------------------
// Percent and form encoding

namespace {

bool isUnreserved(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
         c == '_' || c == '~';
}

bool isSubDelim(unsigned char c) {
  return std::string_view("!$&'()*+,;=").find(static_cast<char>(c)) != std::string_view::npos;
}

// '%' is in none of the sets, so text that is already encoded gets encoded again: "%20" becomes
// "%2520". The path set differs from the query set only in escaping '?', which would otherwise end
// the path.
bool allowedIn(unsigned char c, PercentSet set) {
  if (isUnreserved(c)) return true;
  switch (set) {
    case PercentSet::Unreserved: return false;
    case PercentSet::UrlQueryAllowed: return isSubDelim(c) || c == ':' || c == '@' || c == '/' || c == '?';
    case PercentSet::UrlPathAllowed: return isSubDelim(c) || c == ':' || c == '@' || c == '/';
  }
  return false;
}

constexpr char kHexUpper[] = "0123456789ABCDEF";

void appendEscape(std::string& out, unsigned char c) {
  out += '%';
  out += kHexUpper[c >> 4];
  out += kHexUpper[c & 0x0F];
}

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

bool isValidUtf8(std::string_view text) {
  const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
  const int32_t length = static_cast<int32_t>(text.size());
  for (int32_t i = 0; i < length;) {
    UChar32 c;
    U8_NEXT(bytes, i, length, c);
    if (c < 0) return false;
  }
  return true;
}

}  // namespace

std::string percentEncode(std::string_view text, PercentSet allowed) {
  std::string out;
  out.reserve(text.size());
  // Works byte by byte, so a character outside ASCII becomes one escape per byte: "é" gives
  // "%C3%A9".
  for (char ch : text) {
    const auto c = static_cast<unsigned char>(ch);
    if (allowedIn(c, allowed)) {
      out += ch;
    } else {
      appendEscape(out, c);
    }
  }
  return out;
}

std::optional<std::string> percentDecode(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '%') {
      out += text[i];
      continue;
    }
    // Both hex digits must be present; "%4" at the end of the text fails the whole decoding.
    if (i + 2 >= text.size()) return std::nullopt;
    const int high = hexValue(text[i + 1]);
    const int low = hexValue(text[i + 2]);
    if (high < 0 || low < 0) return std::nullopt;
    out += static_cast<char>(high * 16 + low);
    i += 2;
  }
  // Checked on the complete result, because one character may be spread over several escapes.
  // "%C3%A9" passes, while "%FF" alone gives nullopt.
  if (!isValidUtf8(out)) return std::nullopt;
  return out;
}

std::string formEncode(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char ch : text) {
    const auto c = static_cast<unsigned char>(ch);
    // This set differs from the percent sets: '*' stays as it is and '~' is escaped. A literal '+'
    // is escaped as well, since a bare one stands for a space.
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '*' || c == '-' ||
        c == '.' || c == '_') {
      out += ch;
    } else if (c == ' ') {
      out += '+';
    } else {
      appendEscape(out, c);
    }
  }
  return out;
}

std::string formEncode(const std::vector<std::pair<std::string, std::string>>& pairs) {
  std::string out;
  for (const auto& [key, value] : pairs) {
    // After the first pair `out` holds at least its '=', so this test separates pairs correctly
    // even when keys and values are empty.
    if (!out.empty()) out += '&';
    out += formEncode(key);
    out += '=';
    out += formEncode(value);
  }
  return out;
}

std::optional<std::string> formDecode(std::string_view text) {
  std::string spaced(text);
  // Must come before the percent decoding, or a plus sign that was escaped would turn into a
  // space: "a+b%2Bc" gives "a b+c".
  std::replace(spaced.begin(), spaced.end(), '+', ' ');
  return percentDecode(spaced);
}

// ---------------------------------------------------------------------------------------------
// Numbers

int intValueOf(std::string_view text) { return integerPrefix<int>(text); }
long long longLongValueOf(std::string_view text) { return integerPrefix<long long>(text); }
std::int64_t integerValueOf(std::string_view text) { return integerPrefix<std::int64_t>(text); }

double doubleValueOf(std::string_view text) {
  // Finds the extent of the number first and gives from_chars exactly that part. This keeps "inf",
  // "nan" and hexadecimal from being read as such ("0x1F" gives 0), and the sign is taken off here
  // because from_chars accepts no leading '+'.
  std::size_t i = skipSpace(text);
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
    negative = text[i] == '-';
    ++i;
  }
  const std::size_t start = i;
  std::size_t digits = 0;
  while (i < text.size() && isDigit(text[i])) ++i, ++digits;
  if (i < text.size() && text[i] == '.') {
    ++i;
    while (i < text.size() && isDigit(text[i])) ++i, ++digits;
  }
  if (digits == 0) return 0;
  if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
    std::size_t j = i + 1;
    if (j < text.size() && (text[j] == '+' || text[j] == '-')) ++j;
    // An exponent counts only if a digit follows; in "2em" the number ends before the "e" and the
    // result is 2.
    if (j < text.size() && isDigit(text[j])) {
      while (j < text.size() && isDigit(text[j])) ++j;
      i = j;
    }
  }
  double value = 0;
  const auto result = std::from_chars(text.data() + start, text.data() + i, value, std::chars_format::general);
  if (result.ec == std::errc::result_out_of_range) {
    // from_chars leaves the value alone; tell overflow from underflow by the exponent's sign.
    const std::string_view number = text.substr(start, i - start);
    const std::size_t e = number.find_first_of("eE");
    const bool tiny = e != std::string_view::npos && e + 1 < number.size() && number[e + 1] == '-';
    // "1e999" becomes infinity and "1e-999" becomes 0; the sign is applied afterwards.
    value = tiny ? 0.0 : HUGE_VAL;
  }
  return negative ? -value : value;
}

float floatValueOf(std::string_view text) {
  const double d = doubleValueOf(text);
  // Converting a double beyond float's range is undefined, so such values become infinity before
  // the cast.
  if (d > FLT_MAX) return HUGE_VALF;
  if (d < -FLT_MAX) return -HUGE_VALF;
  return static_cast<float>(d);
}

bool boolValueOf(std::string_view text) {
  std::size_t i = skipSpace(text);
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
  while (i < text.size() && text[i] == '0') ++i;
  if (i >= text.size()) return false;
  const char c = text[i];
  return (c >= '1' && c <= '9') || c == 'Y' || c == 'y' || c == 'T' || c == 't';
}

// ---------------------------------------------------------------------------------------------
// format

std::string formatArgs(std::string_view fmt, const FormatArg* args, std::size_t count) {
  // Copies literal text up to each '%', then reads position, flags, width, precision, length and
  // conversion in that order. Arguments carry their own kind, so a wrong or missing one changes
  // the printed value but is not read as another type.
  std::string out;
  out.reserve(fmt.size() + 16 * count);
  ArgReader reader(args, count);
  std::size_t i = 0;
  while (i < fmt.size()) {
    const std::size_t percent = fmt.find('%', i);
    if (percent == std::string_view::npos) {
      out.append(fmt.substr(i));
      break;
    }
    out.append(fmt.substr(i, percent - i));
    i = percent + 1;
    if (i < fmt.size() && fmt[i] == '%') {
      out += '%';
      ++i;
      continue;
    }

    Spec spec;
    const int position = readPosition(fmt, i);
    while (i < fmt.size() && std::string_view("-+ 0#'").find(fmt[i]) != std::string_view::npos) spec.flags += fmt[i++];
    if (i < fmt.size() && fmt[i] == '*') {
      ++i;
      // Star arguments are taken before the value they apply to, as in C: "%*d" with 5 and 42
      // prints 42 in a field of five.
      const int widthPosition = readPosition(fmt, i);
      const long long w = asSigned(reader.take(widthPosition));
      // A negative width means left alignment within its absolute value, so -8 acts like "%-8d".
      if (w < 0) spec.flags += '-';
      // Clamped before the sign is dropped: LLONG_MIN has no positive counterpart.
      const int clamped = clampWidth(w);
      spec.width = clamped < 0 ? -clamped : clamped;
    } else {
      spec.width = readNumber(fmt, i);
    }
    if (i < fmt.size() && fmt[i] == '.') {
      ++i;
      if (i < fmt.size() && fmt[i] == '*') {
        ++i;
        const int precisionPosition = readPosition(fmt, i);
        const long long p = asSigned(reader.take(precisionPosition));
        // A negative precision argument counts as none at all, whereas a '.' without digits means
        // 0.
        spec.precision = p < 0 ? -1 : clampWidth(p);
      } else {
        const int p = readNumber(fmt, i);
        spec.precision = p < 0 ? 0 : p;
      }
    }
    while (i < fmt.size() && std::string_view("hlqztjL").find(fmt[i]) != std::string_view::npos) spec.length += fmt[i++];
    if (i >= fmt.size()) {
      // The format ended inside a conversion, so it is copied out as written: "50%" stays "50%".
      out.append(fmt.substr(percent));
      break;
    }
    spec.conversion = fmt[i++];

    switch (spec.conversion) {
      case 'd':
      case 'i': {
        const FormatArg* arg = reader.take(position);
        // Values above LLONG_MAX would turn negative in asSigned(), so they are printed as
        // unsigned.
        if (arg && arg->kind() == FormatArg::Kind::Unsigned && arg->unsignedValue() > LLONG_MAX) {
          out += printNumber(cFormat(spec, "ll", 'u'), arg->unsignedValue());
        } else {
          out += printNumber(cFormat(spec, "ll", 'd'), asSigned(arg));
        }
        break;
      }
      case 'u':
      case 'o':
      case 'x':
      case 'X':
        out += printNumber(cFormat(spec, "ll", spec.conversion), asUnsigned(reader.take(position), spec.length));
        break;
      case 'f':
      case 'F':
      case 'e':
      case 'E':
      case 'g':
      case 'G':
      case 'a':
      case 'A':
        out += printNumber(cFormat(spec, "", spec.conversion), asDouble(reader.take(position)));
        break;
      case 'c':
      case 'C': {
        const FormatArg* arg = reader.take(position);
        std::string one;
        if (arg && arg->kind() == FormatArg::Kind::Text) {
          forEachComposedCharacter(arg->textValue(), [&](std::string_view c, Utf16Range) {
            // Takes the first composed character with all its marks and stops. An empty text
            // leaves `one` empty, so only padding is written.
            one = std::string(c);
            return false;
          });
        } else {
          // Keeps 21 bits, enough for every code point. A negative or too large value can still
          // land above U+10FFFF, and appendUtf8() then writes U+FFFD.
          appendUtf8(one, static_cast<char32_t>(asUnsigned(arg, "l") & 0x1FFFFF));
        }
        appendPadded(out, one, spec);
        break;
      }
      case 'p': {
        const FormatArg* arg = reader.take(position);
        char buffer[32];
        std::snprintf(buffer, sizeof buffer, "0x%llx", asUnsigned(arg, "l"));
        appendPadded(out, buffer, spec);
        break;
      }
      case 's':
      case 'S':
      case '@': {
        std::string body = naturalText(reader.take(position));
        // For text the precision is a maximum in UTF-16 units, and a surrogate pair is not split,
        // so the result may be one unit shorter.
        if (spec.precision >= 0) body = utf16Prefix(body, static_cast<std::size_t>(spec.precision));
        appendPadded(out, body, spec);
        break;
      }
      default:
        // An unknown conversion is copied out with its flags and width, and takes no value
        // argument.
        out.append(fmt.substr(percent, i - percent));
        break;
    }
  }
  return out;
}

// ---------------------------------------------------------------------------------------------
// Regular expressions

namespace {

// Returns nullptr when the pattern does not compile. The matcher keeps a reference to `input`
// rather than a copy, so callers hold the string in a local variable that outlives it.
std::unique_ptr<icu::RegexMatcher> makeMatcher(std::string_view pattern, const icu::UnicodeString& input,
                                               unsigned options) {
  UErrorCode status = U_ZERO_ERROR;
  uint32_t flags = 0;
  if (options & kRegexCaseInsensitive) flags |= UREGEX_CASE_INSENSITIVE;
  auto matcher = std::make_unique<icu::RegexMatcher>(toUnicode(pattern), input, flags, status);
  if (U_FAILURE(status)) return nullptr;
  return matcher;
}

}  // namespace

bool regexMatches(std::string_view pattern, std::string_view text, unsigned options) {
  const icu::UnicodeString input = toUnicode(text);
  auto matcher = makeMatcher(pattern, input, options);
  if (!matcher) return false;
  UErrorCode status = U_ZERO_ERROR;
  // The pattern has to cover the whole text here, whereas regexFind() accepts a match anywhere in
  // it.
  const bool matched = matcher->matches(status);
  return U_SUCCESS(status) && matched;
}

bool regexFind(std::string_view pattern, std::string_view text, unsigned options) {
  const icu::UnicodeString input = toUnicode(text);
  auto matcher = makeMatcher(pattern, input, options);
  if (!matcher) return false;
  UErrorCode status = U_ZERO_ERROR;
  const bool found = matcher->find(0, status);
  return U_SUCCESS(status) && found;
}

std::string regexReplace(std::string_view text, std::string_view pattern, std::string_view replacement,
                         unsigned options) {
  const icu::UnicodeString input = toUnicode(text);
  auto matcher = makeMatcher(pattern, input, options);
  if (!matcher) return std::string(text);
  UErrorCode status = U_ZERO_ERROR;
  // The replacement follows ICU's syntax: $1 inserts the first group, and a literal dollar sign
  // needs a backslash. If the replacement is malformed or the pattern does not compile, the text
  // comes back unchanged.
  const icu::UnicodeString result = matcher->replaceAll(toUnicode(replacement), status);
  if (U_FAILURE(status)) return std::string(text);
  return toUtf8(result);
}

namespace {
// The length of the line break that begins at `at`, 0 for none.
size_t lineBreakLength(std::string_view text, size_t at) {
  // `at` must lie before the end of the text, since rest[0] is read below.
  const std::string_view rest = text.substr(at);
  // Tested before the single characters, so that "\r\n" counts as one break and not two.
  if (rest.starts_with("\r\n")) return 2;
  if (rest[0] == '\n' || rest[0] == '\r' || rest[0] == '\v' || rest[0] == '\f') return 1;
  if (rest.starts_with("\xC2\x85")) return 2;                                            // next line
  if (rest.starts_with("\xE2\x80\xA8") || rest.starts_with("\xE2\x80\xA9")) return 3;  // line, paragraph
  return 0;
}

bool isBlankChar(char c) { return c == ' ' || c == '\t'; }

}  // namespace

std::string oneLine(std::string_view text) {
  std::string line;
  line.reserve(text.size());
  size_t at = 0;
  while (at < text.size()) {
    size_t length = lineBreakLength(text, at);
    if (length == 0) {
      // Copying single bytes cannot split a break, as the multi-byte ones start with a lead byte
      // that does not occur inside another character.
      line += text[at++];
      continue;
    }
    // A run of breaks: the blanks already kept before it go with it, and so do those after it.
    while (!line.empty() && isBlankChar(line.back())) line.pop_back();
    // Takes the whole run, including blank lines, so that it yields a single space: "a \r\n\n b"
    // becomes "a b".
    while (at < text.size() && (length = lineBreakLength(text, at)) != 0) {
      at += length;
      while (at < text.size() && isBlankChar(text[at])) ++at;
    }
    // Breaks at the very start or end of the text leave no space behind.
    if (!line.empty() && at < text.size()) line += ' ';
  }
  return line;
}

std::vector<std::string> splitLines(std::string_view text) {
  // Starts with one line, so an empty text gives one empty line, and a text ending in a break
  // gives an empty last line.
  std::vector<std::string> lines(1);
  size_t at = 0;
  while (at < text.size()) {
    if (const size_t length = lineBreakLength(text, at); length != 0) {
      lines.emplace_back();
      at += length;
    } else {
      lines.back() += text[at++];
    }
  }
  return lines;
}

}  // namespace tavi
