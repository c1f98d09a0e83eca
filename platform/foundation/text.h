// Text helpers with the phone's semantics. Texts are UTF-8 std::string; wherever the phone counted
// (field limits, counters, ranges) the count is in UTF-16 code units, so "at most 16 characters"
// means the same here as it did there. Composed characters, case mapping and regular expressions
// go through ICU.
//
// Every function here is stateless and safe to call from any thread. None throws.
//
// Malformed UTF-8 (a stray continuation byte, a truncated sequence, an encoded surrogate) is read
// as one U+FFFD per bad sequence: it counts as one UTF-16 unit, cuts keep its bytes as they were,
// and conversions and case mappings write U+FFFD for it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

namespace tavi {

// ---------------------------------------------------------------------------------------------
// UTF-16 view of UTF-8 text

// A range in UTF-16 units, as the phone's ranges were.
struct Utf16Range {
  std::size_t location = 0;
  std::size_t length = 0;
  std::size_t end() const { return location + length; }
  bool operator==(const Utf16Range&) const = default;
};

// Number of UTF-16 code units of `text`: 1 per character of the basic plane, 2 per character
// beyond it (most emoji), 1 per malformed sequence.
std::size_t utf16Length(std::string_view text);

// Appends the UTF-8 form of one code point; a surrogate or a value past U+10FFFF becomes U+FFFD.
void appendUtf8(std::string& out, char32_t codePoint);

// Conversions. fromUtf16 writes a lone surrogate as U+FFFD.
std::u16string toUtf16(std::string_view text);
std::string fromUtf16(std::u16string_view text);

// The part of `text` covering UTF-16 units [location, location + length). The range is clamped
// to the text (a location past the end gives ""). A cut never splits a surrogate pair: where the
// start falls inside a pair, that character is left out; where the end falls inside a pair, that
// character is left out too. So the result never holds more units than asked for.
std::string utf16Substring(std::string_view text, std::size_t location, std::size_t length);
// The first `maxUnits` UTF-16 units of `text` (a field limit), by the same rule.
std::string utf16Prefix(std::string_view text, std::size_t maxUnits);
// Everything from UTF-16 unit `location` on, by the same rule.
std::string utf16SubstringFrom(std::string_view text, std::size_t location);

// ---------------------------------------------------------------------------------------------
// Composed characters (extended grapheme clusters: a base with its combining marks, an emoji with
// its modifiers and joiners, a flag, a CR LF pair)

// The composed characters of `text`, in order.
std::vector<std::string> composedCharacters(std::string_view text);
// Number of composed characters (what a person counts as characters).
std::size_t composedCharacterCount(std::string_view text);
// `text` as it is when it has at most `maxCharacters` composed characters; else its first
// `maxCharacters` followed by "…". No character is split.
std::string prefixWithEllipsis(std::string_view text, std::size_t maxCharacters);
// Calls `visit(character, range)` for each composed character with its UTF-16 range; stops early
// when `visit` returns false. `character` points into `text`.
void forEachComposedCharacter(std::string_view text,
                              const std::function<bool(std::string_view, Utf16Range)>& visit);
// The UTF-16 range of the composed character that contains UTF-16 unit `index`. An index at or
// past the end gives {utf16Length(text), 0}.
Utf16Range rangeOfComposedCharacterSequence(std::string_view text, std::size_t index);

// ---------------------------------------------------------------------------------------------
// Comparing and searching

enum CompareOptions : unsigned {
  kLiteralCompare = 0,
  kCaseInsensitive = 1u << 0,       // full Unicode case folding ("ß" matches "SS")
  kDiacriticInsensitive = 1u << 1,  // "é" matches "e"; marks are compared after canonical decomposition
};

// True when `needle` occurs in `haystack` under `options`. The empty needle is never contained
// (as on the phone).
bool contains(std::string_view haystack, std::string_view needle, unsigned options = kLiteralCompare);

// Byte-exact prefix and suffix tests. The empty prefix or suffix is never matched (as on the phone).
bool hasPrefix(std::string_view text, std::string_view prefix);
bool hasSuffix(std::string_view text, std::string_view suffix);

// ---------------------------------------------------------------------------------------------
// Transforming

enum class TrimSet {
  Whitespace,             // spaces and tabs (Unicode space separators and U+0009)
  WhitespaceAndNewlines,  // the above plus line and paragraph breaks (LF, VT, FF, CR, NEL, U+2028/9)
};
// `text` without leading and trailing characters of `set`.
std::string trim(std::string_view text, TrimSet set = TrimSet::WhitespaceAndNewlines);
// True when trim would give "" (without making the copy).
bool isBlank(std::string_view text, TrimSet set = TrimSet::WhitespaceAndNewlines);
// The one line a list row or a one-line label shows for a text that may hold line breaks: the
// conversation rows' latest message and draft, the chat-record search's hits, a person's signature
// (typed in a text view, so it may span lines), an inquiry's question in its list. Any thread.
// `text` read on one line: each run of line breaks (\n, \r\n, \r, the Unicode line and paragraph
// separators, next-line), with the blanks and tabs beside it, becomes one space; breaks at either end
// are dropped with their blanks, so a text that is only breaks gives the empty text. Everything else
// is kept as it is, byte for byte; the label cuts what does not fit its width.
std::string oneLine(std::string_view text);
// The lines of `text` as a label lays them out: split at every line break oneLine knows, each break
// one split (\r\n too) and left out. A text pasted from elsewhere breaks its lines with any of them.
// "" gives one empty line; a break at the end gives an empty last line.
std::vector<std::string> splitLines(std::string_view text);

// Unicode case mapping, locale-independent ("ß" upper-cases to "SS").
std::string toUpper(std::string_view text);
std::string toLower(std::string_view text);

// Pieces between occurrences of `separator`, empty pieces kept: split("a,,b", ",") is
// {"a", "", "b"}, split("", ",") is {""}. An empty separator gives {text}.
std::vector<std::string> split(std::string_view text, std::string_view separator);

// `text` with every non-overlapping occurrence of `target` (left to right) replaced. An empty
// target leaves the text unchanged.
std::string replace(std::string_view text, std::string_view target, std::string_view replacement);

// ---------------------------------------------------------------------------------------------
// Percent and form encoding (RFC 3986)

enum class PercentSet {
  Unreserved,  // ALPHA DIGIT - . _ ~ : everything else is escaped (a query value or a path segment)
  UrlQueryAllowed,  // unreserved, sub-delims, ":" "@" "/" "?" (a whole query)
  UrlPathAllowed,   // unreserved, sub-delims, ":" "@" "/" (a whole path)
};
// Every byte of `text` outside `allowed` as "%XX" with upper-case hex digits.
std::string percentEncode(std::string_view text, PercentSet allowed = PercentSet::Unreserved);
// `text` with "%XX" escapes decoded. nullopt when an escape is malformed ("%4", "%zz") or when the
// decoded bytes are not valid UTF-8 (as the phone answered nil).
[[nodiscard]] std::optional<std::string> percentDecode(std::string_view text);

// application/x-www-form-urlencoded: ALPHA DIGIT * - . _ stay, a space becomes "+", every other
// byte is "%XX".
std::string formEncode(std::string_view text);
// Joins pairs as "k1=v1&k2=v2", both sides form-encoded, in the given order.
std::string formEncode(const std::vector<std::pair<std::string, std::string>>& pairs);
// Inverse of formEncode(text): "+" is a space, then percent-decoding; nullopt as percentDecode.
[[nodiscard]] std::optional<std::string> formDecode(std::string_view text);

// ---------------------------------------------------------------------------------------------
// Numbers from the longest numeric prefix, as the phone's text-to-number coercions read them:
// leading white space is skipped, then an optional sign and as many digits as form a number;
// whatever follows is ignored. No number gives 0. Integers that overflow clamp to the type's
// limits ("99999999999" as int is 2147483647).
//   intValueOf("12abc") == 12   doubleValueOf(" 3.5x") == 3.5   intValueOf("abc") == 0
int intValueOf(std::string_view text);
long long longLongValueOf(std::string_view text);
// The phone's NSInteger: 64 bits here.
std::int64_t integerValueOf(std::string_view text);
// Accepts digits, one ".", and an exponent ("1e3", "-2.5E-2"). Overflow gives ±infinity, underflow
// 0; "inf" and "nan" are not numbers here (0).
double doubleValueOf(std::string_view text);
float floatValueOf(std::string_view text);
// True when, after white space, an optional sign and leading zeros, the text starts with a digit
// 1-9 or with one of "Y", "y", "T", "t".
bool boolValueOf(std::string_view text);

// ---------------------------------------------------------------------------------------------
// printf-like formatting with "%@" for texts.
//
// Understands %[n$][flags][width][.precision][length]conversion with the conversions
// d i u o x X c C f F e E g G a A s S @ p and %%, flags "-+ 0#'", "*" widths and precisions, and
// the length modifiers hh h l ll q z t j L (which only matter for the wrap-around of a negative
// value given to u, o, x, X: "%x" of -1 is "ffffffff", "%lx" of -1 is "ffffffffffffffff").
//
// Arguments are type-checked at run time instead of trusted, so a mismatch never reads the wrong
// memory:
//  - a number given to a number conversion is converted (a double to %d truncates toward zero,
//    an integer to %f widens);
//  - anything given to %@ or %s prints as its natural text (%@ of 5 is "5", of 2.5 is "2.5");
//  - a text given to a number conversion is read by its numeric prefix (intValueOf/doubleValueOf);
//  - a missing argument prints "(null)" for %@ and %s and 0 for numbers, as a nil object did;
//    extra arguments are ignored; a null const char* prints "(null)".
// Width and precision of %@ and %s count UTF-16 units and never split a character.
// An unknown conversion is copied to the output as written.
class FormatArg {
 public:
  enum class Kind { Signed, Unsigned, Double, Text, Null };

  template <class T, std::enable_if_t<std::is_integral_v<T> && std::is_signed_v<T>, int> = 0>
  FormatArg(T value) : kind_(Kind::Signed), signed_(static_cast<long long>(value)) {}
  template <class T, std::enable_if_t<std::is_integral_v<T> && !std::is_signed_v<T>, int> = 0>
  FormatArg(T value) : kind_(Kind::Unsigned), unsigned_(static_cast<unsigned long long>(value)) {}
  template <class T, std::enable_if_t<std::is_enum_v<T>, int> = 0>
  FormatArg(T value) : FormatArg(static_cast<std::underlying_type_t<T>>(value)) {}
  FormatArg(bool value) : kind_(Kind::Signed), signed_(value ? 1 : 0) {}
  FormatArg(double value) : kind_(Kind::Double), double_(value) {}
  FormatArg(float value) : kind_(Kind::Double), double_(value) {}
  FormatArg(long double value) : kind_(Kind::Double), double_(static_cast<double>(value)) {}
  FormatArg(std::string_view value) : kind_(Kind::Text), text_(value) {}
  FormatArg(const std::string& value) : kind_(Kind::Text), text_(value) {}
  FormatArg(const char* value) : kind_(value ? Kind::Text : Kind::Null), text_(value ? value : "") {}
  FormatArg(std::nullptr_t) : kind_(Kind::Null) {}
  // Other pointers print their address with %p and %@ (a char pointer is a text, above).
  FormatArg(const void* value)
      : kind_(value ? Kind::Unsigned : Kind::Null), unsigned_(reinterpret_cast<std::uintptr_t>(value)), pointer_(true) {}

  Kind kind() const { return kind_; }
  long long signedValue() const { return signed_; }
  unsigned long long unsignedValue() const { return unsigned_; }
  double doubleValue() const { return double_; }
  std::string_view textValue() const { return text_; }
  bool isPointer() const { return pointer_; }

 private:
  Kind kind_;
  long long signed_ = 0;
  unsigned long long unsigned_ = 0;
  double double_ = 0;
  std::string_view text_;
  bool pointer_ = false;
};

// The arguments are read during the call only; texts are not copied.
std::string formatArgs(std::string_view format, const FormatArg* args, std::size_t count);

template <class... Args>
std::string format(std::string_view fmt, const Args&... args) {
  if constexpr (sizeof...(Args) == 0) {
    return formatArgs(fmt, nullptr, 0);
  } else {
    const FormatArg list[] = {FormatArg(args)...};
    return formatArgs(fmt, list, sizeof...(Args));
  }
}

// ---------------------------------------------------------------------------------------------
// Regular expressions (ICU syntax, which the phone's predicates and expressions used)

enum RegexOptions : unsigned {
  kRegexDefault = 0,
  kRegexCaseInsensitive = 1u << 0,
};

// True when `pattern` matches the whole of `text` (a "SELF MATCHES" predicate). An invalid pattern
// matches nothing.
bool regexMatches(std::string_view pattern, std::string_view text, unsigned options = kRegexDefault);
// True when `pattern` matches somewhere in `text`. An invalid pattern matches nothing.
bool regexFind(std::string_view pattern, std::string_view text, unsigned options = kRegexDefault);
// `text` with every match replaced by `replacement` ("$1" refers to a group). An invalid pattern
// leaves the text unchanged.
std::string regexReplace(std::string_view text, std::string_view pattern, std::string_view replacement,
                         unsigned options = kRegexDefault);

}  // namespace tavi
