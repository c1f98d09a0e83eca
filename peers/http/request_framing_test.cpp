// The framing of an arriving request, fed each case at once and byte by byte: the same bytes come to
// the same judgement however they arrive. So does the reading of a form's first part.
#include "peers/http/request_framing.h"

#include <gtest/gtest.h>

#include <string>

namespace tavi {
namespace {

TEST(RequestFramingTest, TheSameBytesFrameAlikeAtOnceAndByteByByte) {
  const std::string post = "POST /a HTTP/1.1\r\nHost: h\r\n";
  const std::string chunked = post + "Transfer-Encoding: chunked\r\n\r\n";
  struct Case {
    const char* name;
    std::string bytes;
    bool whole;
    bool refused;
    std::string request;  // what the routes get, when whole and not refused
    bool goOn = false;
    size_t limit = 100;  // of the body
  } cases[] = {
      {"no body", "GET /a HTTP/1.1\r\nHost: h\r\n\r\n", true, false, "GET /a HTTP/1.1\r\nHost: h\r\n\r\n"},
      {"by length, and no more", post + "Content-Length: 5\r\n\r\nhelloEXTRA", true, false,
       post + "Content-Length: 5\r\n\r\nhello"},
      {"by length, not yet", post + "Content-Length: 5\r\n\r\nhel", false, false, ""},
      {"chunks and a trailer", chunked + "5\r\nhello\r\n6;x=1\r\n world\r\n0\r\nT: t\r\n\r\n", true, false,
       chunked + "5\r\nhello\r\n6;x=1\r\n world\r\n0\r\nT: t\r\n\r\n"},
      {"told to go on", post + "Expect: 100-continue\r\nContent-Length: 2\r\n\r\nhi", true, false,
       post + "Content-Length: 2\r\n\r\nhi", true},
      {"a length past the limit", post + "Content-Length: 101\r\n\r\n", true, true, ""},
      {"a length that is no number", post + "Content-Length: 1x\r\n\r\n", true, true, ""},
      {"a chunk size that is no number", chunked + "zz\r\nhello\r\n", true, true, ""},
      {"chunks past the limit", chunked + "40\r\n" + std::string(64, 'a') + "\r\n40\r\n" + std::string(64, 'b') + "\r\n",
       true, true, ""},
      // Once judged by the piece it came in: a long line was refused only while it trickled.
      {"a chunk line past its bound", chunked + "6;" + std::string(1100, 'x') + "\r\nhello!\r\n0\r\n\r\n", true, true, "",
       false, 4096},
      {"a head past its bound", post + "X: " + std::string(RequestFraming::kMostHeadBytes, 'x') + "\r\n\r\n", true, true,
       ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RequestFraming atOnce(c.limit);
    atOnce.append(c.bytes);
    RequestFraming byteByByte(c.limit);
    for (const char byte : c.bytes) byteByByte.append(std::string_view(&byte, 1));
    for (RequestFraming* framing : {&atOnce, &byteByByte}) {
      EXPECT_EQ(framing->whole(), c.whole);
      EXPECT_EQ(framing->refused(), c.refused);
      EXPECT_EQ(framing->askedToGoOn(), c.goOn);
      if (c.whole && !c.refused) {
        EXPECT_EQ(framing->request(), c.request);
      }
    }
  }
}

// A form's first part read from the body's first bytes as they come: while it is not whole it is
// still coming, never misread from a part of it, and once whole every longer piece reads the same.
TEST(RequestFramingTest, AFormsFirstPartIsReadOnlyOnceWholeHoweverFarTheBodyCame) {
  using State = FirstFormPart::State;
  const std::string field = "--B\r\nContent-Disposition: form-data; name=\"access_token\"\r\n\r\nat-1\r\n";
  const std::string file = "--B\r\nContent-Disposition: form-data; name=\"file\"; filename=\"f\"\r\n\r\nxyz\r\n--B--\r\n";
  struct Case {
    const char* name;
    std::string contentType;
    std::string body;
    State state;
    std::string partName;
    std::string content;
  } cases[] = {
      {"as the client sends it", "multipart/form-data; boundary=B", field + file, State::Whole, "access_token", "at-1"},
      {"a file first", "multipart/form-data; boundary=B", file, State::Whole, "file", "xyz"},
      {"a quoted boundary and a preamble", "Multipart/Form-Data; boundary=\"B\"; charset=utf-8", "preamble\r\n" + field + file,
       State::Whole, "access_token", "at-1"},
      {"a line break in the content", "multipart/form-data; boundary=B",
       "--B\r\nContent-Type: text/plain\r\ncontent-disposition:form-data;name=\"a\"\r\n\r\n1\r\n--2\r\n" + file,
       State::Whole, "a", "1\r\n--2"},
      {"not whole", "multipart/form-data; boundary=B", field + "--", State::Coming, "", ""},
      {"no name", "multipart/form-data; boundary=B", "--B\r\nContent-Disposition: form-data; filename=\"f\"\r\n\r\nx\r\n--B--",
       State::NotAForm, "", ""},
      {"no boundary", "multipart/form-data", field + file, State::NotAForm, "", ""},
      {"not a form", "application/octet-stream; boundary=B", field + file, State::NotAForm, "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const FirstFormPart whole = firstFormPart(c.contentType, c.body);
    EXPECT_EQ(whole.state, c.state);
    EXPECT_EQ(whole.name, c.partName);
    EXPECT_EQ(whole.content, c.content);
    bool said = false;
    for (size_t length = 0; length <= c.body.size(); ++length) {
      const FirstFormPart part = firstFormPart(c.contentType, std::string_view(c.body).substr(0, length));
      if (part.state == State::Coming && !said) continue;
      said = true;
      ASSERT_EQ(part.state, c.state) << length << " bytes";
      ASSERT_EQ(part.name, c.partName) << length << " bytes";
      ASSERT_EQ(part.content, c.content) << length << " bytes";
    }
  }
}

}  // namespace
}  // namespace tavi
