#include "peers/http/http_peer.h"

#include <httplib.h>


#include <charconv>
#include <strings.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <fstream>
#include <mutex>
#include <nlohmann/json.hpp>
#include <sstream>

#include "peers/http/body_reading.h"
#include "peers/http/http_gate.h"
#include "peers/http/request_framing.h"
#include "platform/foundation/clock_wait.h"
#include "platform/foundation/json.h"

namespace tavi {
namespace {

bool sameName(const std::string& a, const std::string& b) { return ::strcasecmp(a.c_str(), b.c_str()) == 0; }

// How a server answers a request it has no memory to take now (503), or ever (413).
BodyRefusal noRoom(HttpGate::Room room) {
  if (room == HttpGate::Room::Busy) return BodyRefusal{503, "the server is busy: try again shortly"};
  return BodyRefusal{413, "the request is larger than the server takes"};
}

// Roughly what a JSON text takes in memory once parsed (nlohmann::ordered_json), counted without
// building it: a value's slot, doubled for the growth of the container holding it; a heap block for
// each container and text value; an object member's key; and the characters of texts too long to
// sit in their string. Past a syntax error, what was counted up to it.
class JsonFootprint final : public nlohmann::json_sax<nlohmann::ordered_json> {
 public:
  size_t bytes = 0;

  bool null() override { return slot(); }
  bool boolean(bool) override { return slot(); }
  bool number_integer(number_integer_t) override { return slot(); }
  bool number_unsigned(number_unsigned_t) override { return slot(); }
  bool number_float(number_float_t, const string_t&) override { return slot(); }
  bool string(string_t& text) override {
    bytes += kBlock + characters(text.size());
    return slot();
  }
  bool binary(binary_t& data) override {
    bytes += kBlock + data.size();
    return slot();
  }
  bool start_object(std::size_t) override {
    bytes += kBlock;
    return slot();
  }
  bool key(string_t& text) override {
    bytes += 2 * sizeof(std::string) + characters(text.size());
    return true;
  }
  bool end_object() override { return true; }
  bool start_array(std::size_t) override {
    bytes += kBlock;
    return slot();
  }
  bool end_array() override { return true; }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override { return false; }

 private:
  static constexpr size_t kBlock = 48;  // a heap block of a few words, with the allocator's own
  bool slot() {
    bytes += 2 * sizeof(nlohmann::ordered_json);
    return true;
  }
  static size_t characters(size_t length) { return length < 16 ? 0 : length + 1 + kBlock; }
};

std::string lastComponent(const std::string& path) {
  auto slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

size_t parsedJsonBytes(std::string_view text) {
  JsonFootprint footprint;
  (void)nlohmann::ordered_json::sax_parse(text, &footprint);  // a broken text is counted up to its fault
  return footprint.bytes;
}

// ---------------------------------------------------------------------------------------------
// PeerRequest

std::string PeerRequest::header(const std::string& name) const {
  for (const auto& [key, value] : headers) {
    if (sameName(key, name)) return value;
  }
  return {};
}

bool PeerRequest::hasHeader(const std::string& name) const {
  for (const auto& [key, value] : headers) {
    if (sameName(key, name)) return true;
  }
  return false;
}

std::string PeerRequest::param(const std::string& name) const {
  auto it = params.find(name);
  return it == params.end() ? std::string() : it->second;
}

const PeerPart* PeerRequest::part(const std::string& name) const {
  for (const auto& p : parts) {
    if (p.name == name) return &p;
  }
  return nullptr;
}

nlohmann::ordered_json PeerRequest::json(BodyRefusal* refusal) const {
  const nlohmann::ordered_json discarded(nlohmann::ordered_json::value_t::discarded);
  // What the parsed body will hold is held beside what the gate counts itself: room first.
  if (const HttpGate::Room room = HttpGate::reserve(parsedJsonBytes(body)); room != HttpGate::Room::Granted) {
    if (refusal) *refusal = noRoom(room);
    return discarded;
  }
  std::string error;
  std::optional<nlohmann::ordered_json> parsed = parseJson(body, &error);
  if (parsed) return std::move(*parsed);
  if (refusal) *refusal = BodyRefusal{400, "the body is not JSON: " + error};
  return discarded;
}

// ---------------------------------------------------------------------------------------------
// PeerAnswer

PeerAnswer PeerAnswer::json(const nlohmann::ordered_json& value, int status) {
  PeerAnswer answer;
  answer.status = status;
  // Texts from outside (a reason quoting a broken body) may not be UTF-8: replaced, not thrown on.
  answer.body = jsonString(value);
  return answer;
}

PeerAnswer PeerAnswer::text(std::string body, std::string contentType, int status) {
  PeerAnswer answer;
  answer.status = status;
  answer.body = std::move(body);
  answer.contentType = std::move(contentType);
  return answer;
}

PeerAnswer PeerAnswer::sharing(std::shared_ptr<const std::string> kept, std::string contentType) {
  PeerAnswer answer;
  answer.kept = std::move(kept);
  answer.contentType = std::move(contentType);
  return answer;
}

PeerAnswer PeerAnswer::failure(int status) {
  return text("server failure", "text/plain", status);
}

PeerAnswer PeerAnswer::dropped() {
  PeerAnswer answer = text("dropped", "text/plain");
  answer.cutAfter = 0;
  return answer;
}

PeerAnswer PeerAnswer::silent() {
  PeerAnswer answer = text("", "text/plain");
  answer.delay = 24 * 3600.0;  // the destructor releases it
  return answer;
}

FirstPartVerdict FirstPartVerdict::vouched(std::string sender) {
  FirstPartVerdict verdict;
  verdict.kind = Kind::Vouched;
  verdict.sender = std::move(sender);
  return verdict;
}

FirstPartVerdict FirstPartVerdict::refused(Refusal refusal) {
  FirstPartVerdict verdict;
  verdict.kind = Kind::Refused;
  verdict.refusal = std::move(refusal);
  return verdict;
}

FirstPartVerdict FirstPartVerdict::refused(const PeerAnswer& answer) {
  if (!answer.headers.empty() || answer.delay > 0 || answer.clockDelay > 0 || answer.cutAfter || answer.unknownLength) {
    return refused(Refusal{500, "text/plain", "a refusal from the first part is only a status, a type and a body"});
  }
  return refused(Refusal{answer.status, answer.contentType, answer.kept ? *answer.kept : answer.body});
}

// ---------------------------------------------------------------------------------------------
// HttpPeer

struct HttpPeer::Impl {
  std::unique_ptr<HttpGate> gate;
  int port = -1;
  bool tls = false;

  mutable std::mutex mutex;
  std::condition_variable stopping;
  bool stopped = false;
  // Answers held by the installed clock wait on it; stop() ends the holds.
  ClockCondition clockHold;
  std::atomic<bool> clockHoldEnded{false};
  std::map<std::pair<std::string, std::string>, Responder> routes;  // (method or "*", path)
  std::map<std::string, Responder> functions;
  Responder fallback;
  std::map<std::string, std::shared_ptr<const FirstPartCheck>, std::less<>> firstPartChecks;  // by path
  bool recording = false;
  size_t maxRecordedBytes = kMaxRecordedBytes;
  std::deque<PeerRequest> received;
  size_t recordedBytes = 0;
  size_t receivedTotal = 0;

  Responder find(const std::string& method, const std::string& path) {
    std::lock_guard lock(mutex);
    const std::string lookupMethod = method == "HEAD" ? "GET" : method;
    if (auto it = routes.find({lookupMethod, path}); it != routes.end()) return it->second;
    if (auto it = routes.find({"*", path}); it != routes.end()) return it->second;
    if (auto it = functions.find(lastComponent(path)); it != functions.end()) return it->second;
    return fallback;
  }

  // The gate's judge: an upload to a path with a check of its first part is judged by that check.
  HttpGate::Verdict judgeFirstPart(const HttpGate::Arrival& arrival) {
    using Kind = HttpGate::Verdict::Kind;
    HttpGate::Verdict verdict;
    verdict.kind = Kind::AsAnyOther;
    std::shared_ptr<const FirstPartCheck> check;
    {
      std::lock_guard lock(mutex);
      const auto it = firstPartChecks.find(arrival.target.substr(0, arrival.target.find('?')));
      if (arrival.method != "POST" || it == firstPartChecks.end()) return verdict;
      check = it->second;
    }
    const FirstFormPart part = firstFormPart(headerValue(arrival.head, "Content-Type").value_or(""), arrival.body);
    if (part.state != FirstFormPart::State::Whole) {
      if (part.state == FirstFormPart::State::Coming) verdict.kind = Kind::Later;
      return verdict;
    }
    FirstPartVerdict judged = (*check)(part.name, part.content);
    switch (judged.kind) {
      case FirstPartVerdict::Kind::AsAnyOther:
        break;
      case FirstPartVerdict::Kind::Vouched:
        verdict.kind = Kind::Vouched;
        verdict.sender = std::move(judged.sender);
        break;
      case FirstPartVerdict::Kind::Refused:
        verdict.kind = Kind::Refused;
        verdict.status = judged.refusal.status;
        verdict.contentType = std::move(judged.refusal.contentType);
        verdict.body = std::move(judged.refusal.body);
        // Never handled, it is still a request: a test asserting that no upload was sent once passed
        // when one was refused here. Read as a request only when recorded: a refusal is answered on
        // the gate's one thread, where every connection waits.
        keep([&] { return arrived(arrival, part); });
        break;
    }
    return verdict;
  }

  // An upload refused by its first part, as far as it came: its head and that part.
  static PeerRequest arrived(const HttpGate::Arrival& arrival, const FirstFormPart& part) {
    PeerRequest r;
    r.method = arrival.method;
    r.target = arrival.target;
    const size_t query = r.target.find('?');
    r.path = httplib::detail::decode_url(r.target.substr(0, query), false);
    if (query != std::string::npos) {
      httplib::Params params;
      httplib::detail::parse_query_text(r.target.substr(query + 1), params);
      for (auto& [key, value] : params) r.params.emplace(key, std::move(value));
    }
    forEachHeader(arrival.head, [&r](std::string_view name, std::string_view value) {
      r.headers.emplace_back(std::string(name), std::string(value));
    });
    r.parts.push_back(PeerPart{std::string(part.name), "", "", std::string(part.content)});
    return r;
  }

  // Counts a request, and records it while recording: only then is it built, by `build()`.
  template <typename Build>
  void keep(Build build) {
    std::lock_guard lock(mutex);
    ++receivedTotal;
    if (!recording) return;
    received.push_back(build());
    recordedBytes += size(received.back());
    while (received.size() > 1 && recordedBytes > maxRecordedBytes) {
      recordedBytes -= size(received.front());
      received.pop_front();
    }
  }

  // The request as the library read it; its body and parts are moved, not copied.
  static PeerRequest record(httplib::Request&& req) {
    PeerRequest r;
    r.method = req.method;
    r.path = req.path;
    r.target = req.target;
    for (const auto& [key, value] : req.params) r.params.emplace(key, value);
    for (const auto& [key, value] : req.headers) r.headers.emplace_back(key, value);
    r.body = std::move(req.body);
    for (auto& [name, file] : req.files) {
      r.parts.push_back(PeerPart{file.name, file.filename, file.content_type, std::move(file.content)});
    }
    return r;
  }

  // What a request holds in memory, roughly: its texts, and a node per parameter, header and part.
  static size_t size(const PeerRequest& r) {
    constexpr size_t kNode = 64;
    size_t bytes = sizeof(PeerRequest) + r.method.size() + r.path.size() + r.target.size() + r.body.size();
    for (const auto& [key, value] : r.params) bytes += kNode + key.size() + value.size();
    for (const auto& [key, value] : r.headers) bytes += kNode + key.size() + value.size();
    for (const auto& p : r.parts) bytes += kNode + p.name.size() + p.filename.size() + p.contentType.size() + p.content.size();
    return bytes;
  }

  void handle(PeerRequest request, httplib::Response& res) {
    keep([&request] { return request; });
    Responder responder = find(request.method, request.path);
    PeerAnswer answer = responder ? responder(request) : PeerAnswer::json({{"error", "no fixture"}}, 404);

    if (answer.delay > 0) {
      std::unique_lock lock(mutex);
      stopping.wait_for(lock, std::chrono::duration<double>(answer.delay), [this] { return stopped; });
    }
    if (answer.clockDelay > 0) {
      std::unique_lock lock(clockHold.mutex());
      // The request this answers counts as work in flight for the client that sent it. While the
      // answer waits for the manual clock, that work waits for time itself, as a queued task in a
      // timed wait does: held as a unit, the wait gives the request's count back until the clock
      // passes the deadline, which steppers are offered like a timer.
      PendingWork::ScopedUnit unit;
      clockHold.waitFor(lock, answer.clockDelay, [this] { return clockHoldEnded.load(); });
    }

    // Left unset for a plain success, so the server library answers a Range request with 206;
    // a body of unknown length is always sent whole.
    res.status = answer.status == 200 && !answer.unknownLength ? -1 : answer.status;
    for (const auto& [key, value] : answer.headers) res.set_header(key, value);
    // The library answers nothing at all for a provided body of no bytes: an empty one goes as it is.
    if (answer.kept && answer.kept->empty()) answer.kept.reset();
    if (!answer.cutAfter && !answer.unknownLength && !answer.kept) {
      // Moved, not copied: a large answer is held once while it is written.
      res.body = std::move(answer.body);
      res.set_header("Content-Type", answer.contentType);
      return;
    }
    std::shared_ptr<const std::string> body =
        answer.kept ? std::move(answer.kept) : std::make_shared<const std::string>(std::move(answer.body));
    if (!answer.cutAfter && !answer.unknownLength) {
      // Written from where it is kept, once the gate has taken the answer's head and charged it.
      res.set_content_provider(body->size(), answer.contentType,
                               [body](size_t offset, size_t length, httplib::DataSink& sink) {
                                 return sink.write(body->data() + offset, length);
                               });
    } else if (answer.cutAfter) {
      size_t cut = std::min(*answer.cutAfter, body->size());
      auto sent = std::make_shared<size_t>(0);
      res.set_content_provider(body->size(), answer.contentType,
                               [body, cut, sent](size_t offset, size_t length, httplib::DataSink& sink) {
                                 if (*sent >= cut) return false;  // closes the connection mid-answer
                                 size_t n = std::min(length, cut - *sent);
                                 sink.write(body->data() + offset, n);
                                 *sent += n;
                                 return *sent < cut || n == length;
                               });
    } else {
      res.set_chunked_content_provider(answer.contentType, [body](size_t offset, httplib::DataSink& sink) {
        if (offset < body->size()) {
          // Two chunks at least, so the client sees the body arrive in chunks.
          size_t n = std::max<size_t>(1, std::min(body->size() - offset, (body->size() + 1) / 2));
          sink.write(body->data() + offset, n);
        } else {
          sink.done();
        }
        return true;
      });
    }
  }
};

HttpPeer::HttpPeer() : HttpPeer(Options{}) {}

HttpPeer::HttpPeer(const Options& options) : impl_(std::make_unique<Impl>()) {
  HttpGate::Options gateOptions;
  gateOptions.certificatePath = options.certificatePath;
  gateOptions.privateKeyPath = options.privateKeyPath;
  gateOptions.maxServingBytes = options.maxServingBytes;
  impl_->gate = std::make_unique<HttpGate>(gateOptions);
  httplib::Server& server = impl_->gate->routes();

  Impl* impl = impl_.get();
  impl_->gate->judgeArrivals([impl](const HttpGate::Arrival& arrival) { return impl->judgeFirstPart(arrival); });
  auto handler = [impl](const httplib::Request& req, httplib::Response& res) {
    impl->handle(Impl::record(httplib::Request(req)), res);
  };
  // Bodies are read through a content reader: the plain handlers refuse form bodies above 8 KB,
  // and the usage log posts bigger ones.
  const size_t maxBody = options.maxRequestBody;
  auto bodyHandler = [impl, maxBody](const httplib::Request& req, httplib::Response& res,
                                     const httplib::ContentReader& reader) {
    httplib::Request full = req;
    std::vector<httplib::MultipartFormData> parts;
    if (auto refused = readBody(req, reader, maxBody, full.body, &parts)) {
      answerRefusal(*refused, res);
      return;
    }
    for (auto& part : parts) full.files.emplace(part.name, std::move(part));
    if (req.get_header_value("Content-Type").rfind("application/x-www-form-urlencoded", 0) == 0) {
      httplib::detail::parse_query_text(full.body, full.params);
    }
    impl->handle(Impl::record(std::move(full)), res);
  };
  server.Get(".*", handler);
  server.Post(".*", bodyHandler);
  server.Put(".*", bodyHandler);
  server.Patch(".*", bodyHandler);
  server.Delete(".*", handler);
  server.Options(".*", handler);
  // A body too large is refused unread; the gate bounds silent and stalled connections.
  server.set_payload_max_length(options.maxRequestBody);

  if (!impl->gate->start(options.port)) return;
  impl->port = impl->gate->port();
  impl->tls = impl->gate->tls();
}

HttpPeer::~HttpPeer() { stop(); }

void HttpPeer::stop() {
  {
    std::lock_guard lock(impl_->mutex);
    impl_->stopped = true;
  }
  impl_->stopping.notify_all();
  {
    std::lock_guard lock(impl_->clockHold.mutex());
    impl_->clockHoldEnded = true;
  }
  impl_->clockHold.notifyAll();
  impl_->gate->stop();
}

bool HttpPeer::isRunning() const { return impl_->port > 0; }
int HttpPeer::port() const { return impl_->port; }

std::string HttpPeer::baseUrl() const { return baseUrlWithHost("127.0.0.1"); }

std::string HttpPeer::baseUrlWithHost(const std::string& host) const {
  return std::string(impl_->tls ? "https://" : "http://") + host + ":" + std::to_string(impl_->port);
}

void HttpPeer::on(const std::string& method, const std::string& path, PeerAnswer answer) {
  on(method, path, [answer](const PeerRequest&) { return answer; });
}

void HttpPeer::on(const std::string& method, const std::string& path, Responder responder) {
  std::lock_guard lock(impl_->mutex);
  impl_->routes[{method, path}] = std::move(responder);
}

void HttpPeer::onFunction(const std::string& functionName, PeerAnswer answer) {
  onFunction(functionName, [answer](const PeerRequest&) { return answer; });
}

void HttpPeer::onFunction(const std::string& functionName, Responder responder) {
  std::lock_guard lock(impl_->mutex);
  impl_->functions[functionName] = std::move(responder);
}

void HttpPeer::setDefault(PeerAnswer answer) {
  setDefault([answer](const PeerRequest&) { return answer; });
}

void HttpPeer::setDefault(Responder responder) {
  std::lock_guard lock(impl_->mutex);
  impl_->fallback = std::move(responder);
}

void HttpPeer::onFirstPart(const std::string& path, FirstPartCheck check) {
  std::lock_guard lock(impl_->mutex);
  impl_->firstPartChecks[path] = std::make_shared<const FirstPartCheck>(std::move(check));
}

bool HttpPeer::loadFixtures(const std::string& jsonText) {
  auto fixtures = nlohmann::ordered_json::parse(jsonText, nullptr, false);
  if (fixtures.is_discarded() || !fixtures.is_object()) return false;
  for (const auto& [key, value] : fixtures.items()) {
    auto space = key.find(' ');
    if (space != std::string::npos) {
      on(key.substr(0, space), key.substr(space + 1), PeerAnswer::json(value));
    } else {
      onFunction(key, PeerAnswer::json(value));
    }
  }
  return true;
}

bool HttpPeer::loadFixtureFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::stringstream text;
  text << in.rdbuf();
  return loadFixtures(text.str());
}

void HttpPeer::setRecording(bool on, size_t maxBytes) {
  std::lock_guard lock(impl_->mutex);
  impl_->recording = on;
  impl_->maxRecordedBytes = maxBytes;
}

std::vector<PeerRequest> HttpPeer::requests() const {
  std::lock_guard lock(impl_->mutex);
  return std::vector<PeerRequest>(impl_->received.begin(), impl_->received.end());
}

size_t HttpPeer::requestCount() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->receivedTotal;
}

std::optional<PeerRequest> HttpPeer::lastRequest() const {
  std::lock_guard lock(impl_->mutex);
  if (impl_->received.empty()) return std::nullopt;
  return impl_->received.back();
}

std::vector<PeerRequest> HttpPeer::requestsFor(const std::string& functionNameOrPath) const {
  std::vector<PeerRequest> matching;
  std::lock_guard lock(impl_->mutex);
  for (const auto& r : impl_->received) {
    if (r.path == functionNameOrPath || lastComponent(r.path) == functionNameOrPath) matching.push_back(r);
  }
  return matching;
}

void HttpPeer::clearRequests() {
  std::lock_guard lock(impl_->mutex);
  impl_->received.clear();
  impl_->recordedBytes = 0;
  impl_->receivedTotal = 0;
}

// ---------------------------------------------------------------------------------------------
// Reading bodies

std::optional<BodyRefusal> readBody(const httplib::Request& request, const httplib::ContentReader& reader,
                                    size_t maxBody, std::string& body,
                                    std::vector<httplib::MultipartFormData>* parts) {
  const std::string announced = request.get_header_value("Content-Length");
  uint64_t length = 0;
  const auto parsed = std::from_chars(announced.data(), announced.data() + announced.size(), length);
  const bool lengthKnown = parsed.ec == std::errc() && !announced.empty();
  bool tooLarge = parsed.ec == std::errc::result_out_of_range || length > maxBody;
  HttpGate::Room room = HttpGate::Room::Granted;
  if (!tooLarge && lengthKnown) room = HttpGate::reserve(static_cast<size_t>(length));
  size_t taken = 0;
  auto within = [&](size_t piece) {
    taken += piece;
    tooLarge = tooLarge || taken > maxBody;
    if (!tooLarge && !lengthKnown && room == HttpGate::Room::Granted) room = HttpGate::reserve(piece);
    return !tooLarge && room == HttpGate::Room::Granted;
  };
  if (tooLarge || room != HttpGate::Room::Granted) {
    // Not read at all.
  } else if (parts != nullptr && request.is_multipart_form_data()) {
    reader(
        [&](const httplib::MultipartFormData& header) {
          parts->push_back(header);
          return true;
        },
        [&](const char* data, size_t piece) {
          if (!within(piece)) return false;
          if (!parts->empty()) parts->back().content.append(data, piece);
          return true;
        });
  } else {
    reader([&](const char* data, size_t piece) {
      if (!within(piece)) return false;
      body.append(data, piece);
      return true;
    });
  }
  if (tooLarge) return BodyRefusal{413, "the body is larger than the server takes"};
  if (room != HttpGate::Room::Granted) return noRoom(room);
  return std::nullopt;
}

void answerRefusal(const BodyRefusal& refusal, httplib::Response& response) {
  response.status = refusal.status;
  if (refusal.status == 503) response.set_header("Retry-After", "1");
  response.set_header("Connection", "close");
  response.set_content(jsonString(nlohmann::ordered_json{{"error", refusal.why}}), "application/json");
}

}  // namespace tavi
