// Tells when an HTTP/1.1 request that arrives in pieces has come whole: first its head (up to the
// blank line), then its body, by the length the head announces or chunk by chunk. It only frames:
// what the request says is the server library's to read once it is whole.
//
// What the routes would refuse anyway counts as whole at once, so that it is answered rather than
// waited for: a head longer than kMostHeadBytes, a length that is not a number or is past the body
// limit, chunks framed wrongly or adding up past it. A client that asks to be told to go on before
// it sends its body ("Expect: 100-continue") has the header taken out of the request, and
// askedToGoOn() says so once: whoever reads the connection tells the client, not the routes.
//
// Fed the same bytes, it comes to the same request whatever pieces they came in. Not thread-safe.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace tavi {

// The value of the first header of that name (case-insensitive, trimmed) in a whole head (request
// or status line first, then header lines), as the server library takes the first; nullopt when
// there is none.
std::optional<std::string_view> headerValue(std::string_view head, std::string_view name);
// Each header of a whole head in order, its name and value trimmed as headerValue() reads them.
void forEachHeader(std::string_view head,
                   const std::function<void(std::string_view name, std::string_view value)>& take);

// The first part of a multipart/form-data body (by `contentType`, the request's Content-Type) from
// what came of the body, read as the server library reads a form: past anything before the first
// "--boundary" line, the part's header lines up to a blank one, its name from a Content-Disposition
// "form-data; name=..." header, its content up to the next boundary line.
struct FirstFormPart {
  enum class State {
    Coming,    // not whole in what came
    NotAForm,  // no form's boundary in `contentType`, or the part's headers came without a name
    Whole,
  };
  State state = State::Coming;
  // When whole: views into the body given.
  std::string_view name;
  std::string_view content;
};
FirstFormPart firstFormPart(std::string_view contentType, std::string_view body);

class RequestFraming {
 public:
  // More than any head the routes take; the library refuses it once it is passed on.
  static constexpr size_t kMostHeadBytes = 64 * 1024;

  // `bodyLimit`: the longest body the routes take.
  explicit RequestFraming(size_t bodyLimit) : bodyLimit_(bodyLimit) {}

  // Takes the next bytes of the connection. Nothing is taken once the request is whole (the
  // connection carries one request), and what came with the last piece past its end is dropped.
  void append(std::string_view bytes);

  bool whole() const { return whole_; }
  // Whole only as far as the routes need to refuse it (see above).
  bool refused() const { return refused_; }
  bool headWhole() const { return headLength_ > 0; }
  // Once the head is whole: its length (the body follows it in request()), and whether the body
  // comes in chunks rather than by its length.
  size_t headLength() const { return headLength_; }
  bool chunked() const { return chunked_; }
  // Once the head is whole and the body comes by its length: the whole request's length.
  size_t wholeLength() const { return wholeLength_; }
  // True once, after the head that asked came whole.
  bool askedToGoOn();
  // The request as far as it came (without an "Expect: 100-continue" line).
  const std::string& request() const { return request_; }
  std::string takeRequest() { return std::move(request_); }

 private:
  enum class Chunks { Partial, Whole, Malformed };
  // Moves past the head's lines that came whole; true once the blank line that ends it has come.
  bool findHeadEnd();
  // Reads the whole head: how the body is framed, and whether there is one.
  void judgeHead();
  Chunks scanChunks();
  void refuse();

  size_t bodyLimit_;
  std::string request_;
  size_t scan_ = 0;         // where the next line of the head, or the next chunk, starts
  size_t headLength_ = 0;   // 0 until the head is whole
  size_t wholeLength_ = 0;  // head and body, once the head tells (not for a chunked body)
  bool chunked_ = false;
  size_t chunkBytes_ = 0;   // the data of the chunks read so far
  bool trailers_ = false;   // past a chunked body's last chunk
  bool whole_ = false;
  bool refused_ = false;
  bool goOn_ = false;
};

}  // namespace tavi
