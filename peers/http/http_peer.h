// A local HTTP(S) server for tests: it listens on 127.0.0.1 on a port the system picks, answers
// from canned answers chosen by method and path (or by the operator function named by the last path
// component), can delay, cut off or fail an answer, and records the requests it receives when a test
// asks. Connections are accepted and held by an HttpGate (http_gate.h), so silent clients cost no
// serving thread.
//
// It is test infrastructure and shares no code with the client's encoders: query strings, form
// bodies and multipart bodies are taken apart by the HTTP server library's own parsers, so a test
// that reads a recorded request checks the client's encoding against an independent reading.
//
// Threads: the server answers on threads of its own. Every public operation may be called from any
// thread; canned answers may be changed while requests are being served.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tavi {

using PeerHeaders = std::vector<std::pair<std::string, std::string>>;

// One part of a multipart/form-data body as the server parsed it.
struct PeerPart {
  std::string name;
  std::string filename;     // empty for a plain field
  std::string contentType;  // empty when the part named none
  std::string content;
};

// Why a request's body could not be taken as JSON, as the answer a server gives: 400 for a body that
// is not JSON or nests deeper than 512 levels (the client's own parser stops there too); 503 when
// the server has no memory for it now, 413 when it never will (HttpGate::reserve).
struct BodyRefusal {
  int status = 0;
  std::string why;
};

// Roughly what a JSON text takes in memory once parsed (as nlohmann::ordered_json), counted without
// building it: what a server asks HttpGate::reserve() for before it parses a text from outside.
size_t parsedJsonBytes(std::string_view text);

// One request as the server received it.
struct PeerRequest {
  std::string method;
  std::string path;    // without the query, percent escapes decoded
  std::string target;  // the request target exactly as sent (path and query)
  // Query parameters and, for a form body, its fields, decoded; repeated names keep every value.
  std::multimap<std::string, std::string> params;
  PeerHeaders headers;
  std::string body;  // empty for multipart bodies, which are recorded as parts
  std::vector<PeerPart> parts;

  // First header of that name (case-insensitive), or "" when absent.
  std::string header(const std::string& name) const;
  bool hasHeader(const std::string& name) const;
  // First value of a query or form parameter, or "" when absent.
  std::string param(const std::string& name) const;
  // First part of that name, or nullptr.
  const PeerPart* part(const std::string& name) const;
  // The body read as JSON; a discarded (is_discarded()) value when it cannot be taken, and then
  // `refusal` (when given) says how to answer. A body from outside goes through here, never through
  // an unbounded parse: nesting without end exhausted a serving thread's stack.
  nlohmann::ordered_json json(BodyRefusal* refusal = nullptr) const;
};

// What the server answers.
struct PeerAnswer {
  int status = 200;
  std::string body;
  // A body the server keeps anyway (a stored file), served from there in place of `body`: nothing is
  // copied of it before the gate has room for the answer, and nothing at all when it has none.
  std::shared_ptr<const std::string> kept;
  std::string contentType = "application/json";
  PeerHeaders headers;
  // Real seconds to wait before answering (a slow server for time-out tests).
  double delay = 0;
  // Seconds by the installed clock to wait before answering, after `delay`. Under a manual clock the
  // answer goes once the test's clock passes it: a stepping test moves time there at once instead of
  // waiting in real time for a request that looks in flight. The wait stands in for the request the
  // client counts as work in flight, so a client that stops counting it early (a cancel while it is
  // held) leaves the count short until the answer goes: held answers are for requests left to finish.
  double clockDelay = 0;
  // Sends the status line, the headers (with the full Content-Length) and only this many body bytes,
  // then closes the connection: a connection lost in the middle of an answer.
  std::optional<size_t> cutAfter;
  // Sends the body without a Content-Length (chunked), so the client cannot know its length.
  bool unknownLength = false;

  static PeerAnswer json(const nlohmann::ordered_json& value, int status = 200);
  static PeerAnswer text(std::string body, std::string contentType = "text/plain", int status = 200);
  static PeerAnswer sharing(std::shared_ptr<const std::string> kept, std::string contentType);
  // A server failure: status 500 (or the one given) with a short text body.
  static PeerAnswer failure(int status = 500);
  // A dropped answer: the head announces a body, then the connection closes before any of it.
  static PeerAnswer dropped();
  // No answer at all until the peer stops: the client's time-out has to end the wait.
  static PeerAnswer silent();
};

// What a server makes of the first part of an upload's form while the rest of its body still comes
// (HttpPeer::onFirstPart).
struct FirstPartVerdict {
  enum class Kind {
    AsAnyOther,  // the upload comes whole and is answered as any other
    // From someone the server knows, `sender` (a user's id, or the token itself where every client is
    // handed the same one): among the last the server closes to make room, as one of that sender's
    // first few uploads (HttpGate::kVouchedPerSender) under way, and its others after every unvouched.
    Vouched,
    Refused,  // answered at once with `refusal`; the rest is dropped
  };
  // All a refusal is answered with: the gate writes it itself, on the thread every connection waits
  // on, so no headers, no delay and no cut answer. A status other than 200 (an answer saying why in
  // its body) or 400 to 599 is answered 500.
  struct Refusal {
    int status = 400;
    std::string contentType = "application/json";
    std::string body;
  };
  Kind kind = Kind::AsAnyOther;
  std::string sender;
  Refusal refusal;

  static FirstPartVerdict vouched(std::string sender);
  static FirstPartVerdict refused(Refusal refusal);
  // As the whole upload would be answered: the answer's status, content type and body. One that
  // asks for more (headers, a delay, a cut, a body of unknown length) is a 500 saying so, rather
  // than an answer that silently lost part of itself.
  static FirstPartVerdict refused(const PeerAnswer& answer);
};

class HttpPeer {
 public:
  using Responder = std::function<PeerAnswer(const PeerRequest&)>;

  struct Options {
    // Serve HTTPS with this certificate chain and key (PEM files); plain HTTP when empty.
    std::string certificatePath;
    std::string privateKeyPath;
    // Request bodies past this size are refused (413) without being read or recorded.
    size_t maxRequestBody = 64u * 1024 * 1024;
    // What requests being served and answers not yet taken may hold together (HttpGate's bound):
    // the body as it came and as read, its JSON once parsed, the answer.
    size_t maxServingBytes = 256u * 1024 * 1024;
    // The port to listen on when it is free; otherwise (and for 0) one the system picks.
    int port = 0;
  };
  static constexpr size_t kMaxRecordedBytes = 64u * 1024 * 1024;

  // Binds 127.0.0.1 (on options.port when free, else on a free port) and starts serving at once;
  // isRunning() tells whether it worked.
  HttpPeer();
  explicit HttpPeer(const Options& options);
  // Stops serving; an answer being delayed is released at once.
  ~HttpPeer();
  // The same, while the peer still stands: an owner whose responders reach into its other members
  // stops serving before any of them goes. Idempotent.
  void stop();
  HttpPeer(const HttpPeer&) = delete;
  HttpPeer& operator=(const HttpPeer&) = delete;

  bool isRunning() const;
  int port() const;
  // "http://127.0.0.1:<port>" (https for a TLS peer), without a trailing slash.
  std::string baseUrl() const;
  // The same with "localhost" as host, for host-name checks against a certificate.
  std::string baseUrlWithHost(const std::string& host) const;

  // Canned answers. A later call for the same key replaces the earlier one. Lookup order: the exact
  // method and path, then any method with that path ("*"), then the function name (the last path
  // component, any method), then the default. The method is upper case ("GET", "POST"); HEAD is
  // answered by the GET entry.
  void on(const std::string& method, const std::string& path, PeerAnswer answer);
  void on(const std::string& method, const std::string& path, Responder responder);
  void onFunction(const std::string& functionName, PeerAnswer answer);
  void onFunction(const std::string& functionName, Responder responder);
  // What an unmatched request gets; by default 404 with {"error":"no fixture"}. A responder answers
  // every path of a family itself (a path that carries ids and tokens), without a route for each.
  void setDefault(PeerAnswer answer);
  void setDefault(Responder responder);

  // Judges an upload (a multipart form POSTed to `path`, as sent, any query aside) by its form's
  // first part as soon as that has come whole, before the rest of the body: `check` gets the part's
  // name and content. It runs on the thread where every connection waits while it runs, so it only
  // looks up what the server knows (under a lock its handlers hold briefly at most). A body whose
  // first part has not come whole within its first HttpGate::kJudgedBytes is not judged, and one
  // still coming is looked at again once it has doubled. Replaces an earlier check of that path.
  using FirstPartCheck = std::function<FirstPartVerdict(std::string_view name, std::string_view content)>;
  void onFirstPart(const std::string& path, FirstPartCheck check);

  // Fixtures from a JSON object whose keys are "METHOD /path" or a bare function name and whose
  // values are the JSON bodies answered with status 200. False (nothing loaded) when the text is not
  // such an object.
  bool loadFixtures(const std::string& jsonText);
  bool loadFixtureFile(const std::string& path);

  // Recording is off by default, so a long-running server keeps nothing. While on, the newest
  // requests are kept within `maxBytes` (the newest one whatever its size).
  void setRecording(bool on, size_t maxBytes = kMaxRecordedBytes);
  // The recorded requests, oldest first.
  std::vector<PeerRequest> requests() const;
  // Every request since the start or the last clearRequests(), recorded or not. An upload refused
  // by its first part (onFirstPart) counts too, and is recorded as far as it came: its head and that
  // part, by name and content.
  size_t requestCount() const;
  std::optional<PeerRequest> lastRequest() const;
  // Requests whose path ends with "/<functionName>" (or equals the path given).
  std::vector<PeerRequest> requestsFor(const std::string& functionNameOrPath) const;
  void clearRequests();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace tavi
