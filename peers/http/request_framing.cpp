/*
 * Finds where an HTTP request ends while its bytes arrive in pieces, and reads headers and the
 * first form part out of text already held. `append` collects bytes until findHeadEnd meets the
 * blank line; judgeHead then chooses between no body, a counted body and chunks. Later calls
 * compare sizes or go on with scanChunks. Both scans keep their place in scan_, which moves only
 * past complete lines or chunks. Each request ends with whole_ set, joined by refused_ when it
 * broke a rule or a limit, and further bytes are then ignored.
 */
#include "peers/http/request_framing.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstdint>
#include <functional>
#include <optional>
#include <utility>

namespace tavi {
namespace {

// More than any chunk-size line a client writes.
constexpr size_t kMostChunkLine = 1024;

// Sizes are compared first because std::equal reads as many characters of `b` as `a` has. The
// casts matter because tolower is undefined for negative char values.
bool equalsIgnoringCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

// A carriage return is dropped only at the back, where cutting a line at its newline leaves it.
std::string_view trimmed(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r')) text.remove_suffix(1);
  return text;
}

// A header line of a whole head: where the line starts and ends (past its newline), its name and its
// value.
struct HeaderLine {
  size_t begin = 0;
  size_t end = 0;
  std::string_view name;
  std::string_view value;
};

// The first header line of a whole head for which `found` is true, walking them in order; a line
// without a colon is none.
template <typename Found>
std::optional<HeaderLine> findHeader(std::string_view head, Found found) {
  // Starting at the first newline skips the request line. In "GET / HTTP/1.1\r\nHost: a\r\n\r\n"
  // the Host line has begin 16 and end 25, its newline included, so erasing that range removes the
  // line whole.
  size_t at = head.find('\n');
  while (at != std::string_view::npos && at + 1 < head.size()) {
    const size_t begin = at + 1;
    at = head.find('\n', begin);
    const size_t end = at == std::string_view::npos ? head.size() : at + 1;
    const std::string_view line = head.substr(begin, (at == std::string_view::npos ? head.size() : at) - begin);
    const size_t colon = line.find(':');
    if (colon == std::string_view::npos) continue;
    const HeaderLine header{begin, end, trimmed(line.substr(0, colon)), trimmed(line.substr(colon + 1))};
    if (found(header)) return header;
  }
  return std::nullopt;
}

// The first header of that name, as the library takes the first.
std::optional<HeaderLine> headerIn(std::string_view head, std::string_view name) {
  return findHeader(head, [name](const HeaderLine& header) { return equalsIgnoringCase(header.name, name); });
}

// The field a part's header line names: "Content-Disposition: form-data; name=\"<name>\"", the name
// first after the kind, as the library reads it.
std::optional<std::string_view> formFieldName(std::string_view line) {
  static constexpr std::string_view kHeader = "content-disposition:";
  static constexpr std::string_view kKind = "form-data";
  static constexpr std::string_view kName = "name=\"";
  if (line.size() < kHeader.size() || !equalsIgnoringCase(line.substr(0, kHeader.size()), kHeader)) return std::nullopt;
  std::string_view rest = trimmed(line.substr(kHeader.size()));
  if (rest.size() < kKind.size() || !equalsIgnoringCase(rest.substr(0, kKind.size()), kKind)) return std::nullopt;
  rest = trimmed(rest.substr(kKind.size()));
  if (rest.empty() || rest.front() != ';') return std::nullopt;
  rest = trimmed(rest.substr(1));
  if (rest.size() < kName.size() || !equalsIgnoringCase(rest.substr(0, kName.size()), kName)) return std::nullopt;
  rest.remove_prefix(kName.size());
  // The name runs to the next quote, with no escapes. An empty name still counts as a name; a
  // missing closing quote gives none.
  const size_t quote = rest.find('"');
  if (quote == std::string_view::npos) return std::nullopt;
  return rest.substr(0, quote);
}

}  // namespace

// A header that is present but empty gives an empty view, not nullopt. The view points into `head`
// and lasts no longer than its text.
std::optional<std::string_view> headerValue(std::string_view head, std::string_view name) {
  const auto line = headerIn(head, name);
  if (!line) return std::nullopt;
  return line->value;
}

void forEachHeader(std::string_view head, const std::function<void(std::string_view, std::string_view)>& take) {
  // Answering false each time keeps findHeader walking to the end, so repeated headers are all
  // passed on, in order.
  findHeader(head, [&take](const HeaderLine& header) {
    take(header.name, header.value);
    return false;
  });
}

FirstFormPart firstFormPart(std::string_view contentType, std::string_view body) {
  FirstFormPart part;
  static constexpr std::string_view kForm = "multipart/form-data";
  static constexpr std::string_view kBoundary = "boundary=";
  const size_t keyword = contentType.find(kBoundary);
  if (contentType.size() < kForm.size() || !equalsIgnoringCase(contentType.substr(0, kForm.size()), kForm) ||
      keyword == std::string_view::npos) {
    part.state = FirstFormPart::State::NotAForm;
    return part;
  }
  std::string_view boundary = contentType.substr(keyword + kBoundary.size());
  // A value of "ab" in quotes followed by "; x=y" is cut at the semicolon and then loses its
  // quotes, leaving ab.
  boundary = boundary.substr(0, boundary.find(';'));
  if (boundary.size() >= 2 && boundary.front() == '"' && boundary.back() == '"') {
    boundary = boundary.substr(1, boundary.size() - 2);
  }
  if (boundary.empty()) {
    part.state = FirstFormPart::State::NotAForm;
    return part;
  }
  const std::string delimiter = "--" + std::string(boundary);
  // The line break after the delimiter keeps the closing "--ab--", or a longer boundary that
  // starts the same, from passing as the opening of a part.
  size_t at = body.find(delimiter + "\r\n");
  if (at == std::string_view::npos) return part;
  at += delimiter.size() + 2;
  std::optional<std::string_view> name;
  for (;;) {
    const size_t end = body.find("\r\n", at);
    if (end == std::string_view::npos) return part;
    const std::string_view line = body.substr(at, end - at);
    at = end + 2;
    if (line.empty()) break;
    if (!name) name = formFieldName(line);
  }
  // The part's headers are complete, so more bytes could not supply a name.
  if (!name) {
    part.state = FirstFormPart::State::NotAForm;
    return part;
  }
  // The line break before the next delimiter belongs to the delimiter, not to the content. A part
  // with nothing in it gives empty content.
  const size_t end = body.find("\r\n" + delimiter, at);
  if (end == std::string_view::npos) return part;
  part.state = FirstFormPart::State::Whole;
  part.name = *name;
  part.content = body.substr(at, end - at);
  return part;
}

void RequestFraming::append(std::string_view bytes) {
  if (whole_) return;
  request_.append(bytes);
  // Zero means the head has not ended yet; a head that was found is never empty.
  if (headLength_ == 0) {
    if (!findHeadEnd()) {
      // A head of exactly kMostHeadBytes passes, since its end is found before this test; without
      // an end at that size it must grow past the limit.
      if (request_.size() >= kMostHeadBytes) {
        request_.resize(kMostHeadBytes);
        refuse();
      }
      return;
    }
    if (headLength_ > kMostHeadBytes) {
      // Found at once in a piece that brought it whole: refused as it would be if it had trickled.
      request_.resize(kMostHeadBytes);
      refuse();
      return;
    }
    // This may finish the request at once. Otherwise body bytes that came in the same piece are
    // handled below.
    judgeHead();
    if (whole_) return;
  }
  if (!chunked_) {
    if (request_.size() >= wholeLength_) {
      // Bytes past the counted body are dropped.
      request_.resize(wholeLength_);
      whole_ = true;
    }
    return;
  }
  switch (scanChunks()) {
    case Chunks::Whole:
      request_.resize(scan_);
      whole_ = true;
      return;
    case Chunks::Malformed:
      refuse();
      return;
    case Chunks::Partial:
      return;
  }
}

// True at most once for a request, as asking clears the flag.
bool RequestFraming::askedToGoOn() { return std::exchange(goOn_, false); }

void RequestFraming::refuse() {
  whole_ = true;
  refused_ = true;
}

bool RequestFraming::findHeadEnd() {
  for (;;) {
    const size_t newline = request_.find('\n', scan_);
    if (newline == std::string::npos) return false;
    const size_t length = newline - scan_;
    // The first line never counts as blank, so a request may open with an empty line. For "GET /
    // HTTP/1.1\r\n\r" followed later by "\n", scan_ waits at 16 and the head length becomes 18.
    const bool blank = scan_ > 0 && (length == 0 || (length == 1 && request_[scan_] == '\r'));
    scan_ = newline + 1;
    if (blank) {
      headLength_ = scan_;
      return true;
    }
  }
}

void RequestFraming::judgeHead() {
  const std::string_view head(request_.data(), headLength_);
  const auto encoding = headerIn(head, "Transfer-Encoding");
  const auto length = headerIn(head, "Content-Length");
  uint64_t bodyLength = 0;
  // Chunked encoding wins over a Content-Length sent beside it.
  if (encoding && equalsIgnoringCase(encoding->value, "chunked")) {
    chunked_ = true;
  } else if (length) {
    const std::string_view text = length->value;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), bodyLength);
    // The whole value must be digits: "12abc", "-1", an empty value and a number too large for 64
    // bits are all refused.
    if (error != std::errc() || end != text.data() + text.size() || bodyLength > bodyLimit_) {
      // The head is all the routes need to refuse it.
      request_.resize(headLength_);
      refuse();
      return;
    }
  }
  if (!chunked_ && bodyLength == 0) {
    request_.resize(headLength_);
    whole_ = true;
    return;
  }
  if (const auto expect = headerIn(head, "Expect"); expect && equalsIgnoringCase(expect->value, "100-continue")) {
    const size_t lineLength = expect->end - expect->begin;
    // Erasing moves the text that `head` and the header views point into, so they are not read
    // after this. The head length shrinks with it, before the body's start and end are worked out
    // below.
    request_.erase(expect->begin, lineLength);
    headLength_ -= lineLength;
    goOn_ = true;
  }
  scan_ = headLength_;
  wholeLength_ = headLength_ + static_cast<size_t>(bodyLength);
}

// Takes one size line with its data, or one trailer line, per turn. After the head,
// "5\r\nhello\r\n0\r\n\r\n" moves scan_ by 10, then to 13 at the zero chunk, and to 15 at the
// blank line, where the request ends. Partial leaves scan_ at the unfinished chunk, whose size
// line is read again next time.
RequestFraming::Chunks RequestFraming::scanChunks() {
  const std::string& r = request_;
  for (;;) {
    // Framing counts too: tiny chunks with long extensions must not hold more than the limit.
    if (scan_ - headLength_ > bodyLimit_) return Chunks::Malformed;
    const size_t newline = r.find('\n', scan_);
    if (newline == std::string::npos) {
      return r.size() - scan_ > kMostChunkLine ? Chunks::Malformed : Chunks::Partial;
    }
    // A line past the bound is refused whether it came whole or still comes.
    if (newline - scan_ > kMostChunkLine) return Chunks::Malformed;
    std::string_view line(r.data() + scan_, newline - scan_);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (trailers_) {
      scan_ = newline + 1;
      if (line.empty()) return Chunks::Whole;
      continue;
    }
    // Extensions after a semicolon are ignored: "1a;x=y" reads as hexadecimal 1a, 26 bytes.
    line = trimmed(line.substr(0, line.find(';')));
    uint64_t size = 0;
    const auto [end, error] = std::from_chars(line.data(), line.data() + line.size(), size, 16);
    // Subtracting avoids the overflow that adding could bring, and chunkBytes_ never exceeds the
    // limit because each size passed this test. With a limit of 100 and 90 taken, a chunk of 20 is
    // refused.
    if (line.empty() || error != std::errc() || end != line.data() + line.size() || size > bodyLimit_ - chunkBytes_) {
      return Chunks::Malformed;
    }
    if (size == 0) {
      // From here lines are trailers, passed over until a blank one.
      trailers_ = true;
      scan_ = newline + 1;
      continue;
    }
    const size_t dataEnd = newline + 1 + static_cast<size_t>(size);
    // Waits for the data and the line break that must follow it, so the comparison below has both
    // bytes.
    if (r.size() < dataEnd + 2) return Chunks::Partial;
    if (r.compare(dataEnd, 2, "\r\n") != 0) return Chunks::Malformed;
    chunkBytes_ += static_cast<size_t>(size);
    scan_ = dataEnd + 2;
  }
}

}  // namespace tavi
