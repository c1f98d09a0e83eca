// The local servers' reading of a request as it arrives: the gate frames it piece by piece
// (RequestFraming), then the server library reads the whole request as the routes do. Fed in other
// pieces, the same bytes must frame to the same request.
#include <httplib.h>

#include <cstdlib>

#include "fuzz/fuzz_support.h"
#include "peers/http/memory_stream.h"
#include "peers/http/request_framing.h"

namespace {

// The library's reading of one request held in memory, with routes that take bodies as the local
// servers do (through a content reader) and answer.
class MemoryRoutes : public httplib::Server {
 public:
  MemoryRoutes() {
    auto reading = [](const httplib::Request& req, httplib::Response& res, const httplib::ContentReader& reader) {
      size_t taken = 0;
      if (req.is_multipart_form_data()) {
        reader([](const httplib::MultipartFormData&) { return true; },
               [&taken](const char*, size_t length) { return (taken += length) < (1u << 20); });
      } else {
        reader([&taken](const char*, size_t length) { return (taken += length) < (1u << 20); });
      }
      res.set_content(std::to_string(taken), "text/plain");
    };
    Post(".*", reading);
    Put(".*", reading);
    Get(".*", [](const httplib::Request& req, httplib::Response& res) { res.set_content(req.path, "text/plain"); });
    set_payload_max_length(1u << 20);
  }
  void read(std::string request) {
    tavi::MemoryStream stream(std::move(request));
    bool closed = false;
    (void)process_request(stream, /*close_connection=*/true, closed, nullptr);  // any answer will do
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::Input input(data, size);
  // A small limit, so that bodies and chunks past it are reached too.
  const size_t bodyLimit = 1 + input.byte() * 16u;
  const size_t piece = 1 + input.byte() % 64;
  const std::string_view bytes = input.rest();

  tavi::RequestFraming atOnce(bodyLimit);
  atOnce.append(bytes);
  tavi::RequestFraming inPieces(bodyLimit);
  for (size_t at = 0; at < bytes.size(); at += piece) inPieces.append(bytes.substr(at, piece));

  if (atOnce.whole() != inPieces.whole() || atOnce.refused() != inPieces.refused() ||
      atOnce.headWhole() != inPieces.headWhole() || atOnce.askedToGoOn() != inPieces.askedToGoOn()) {
    std::abort();
  }
  if (atOnce.whole() && !atOnce.refused() && atOnce.request() != inPieces.request()) std::abort();
  if (atOnce.request().size() > bytes.size()) std::abort();
  if (atOnce.whole()) {
    static MemoryRoutes routes;
    routes.read(atOnce.takeRequest());
  }
  return 0;
}
