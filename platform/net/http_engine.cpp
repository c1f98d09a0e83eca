#include "platform/net/http_engine.h"

#include <curl/curl.h>
#include <strings.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <thread>

#include "platform/foundation/log.h"
#include "platform/foundation/process_exit.h"

namespace tavi::net_detail {
namespace {

constexpr const char* kTag = "net";

double realSeconds() {
  using namespace std::chrono;
  return duration<double>(steady_clock::now().time_since_epoch()).count();
}

bool isRedirect(long status) {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

bool hasSchemeIgnoringCase(std::string_view url, std::string_view scheme) {
  return url.size() > scheme.size() && url[scheme.size()] == ':' &&
         ::strncasecmp(url.data(), scheme.data(), scheme.size()) == 0;
}

struct Transfer {
  uint64_t id = 0;
  CURL* easy = nullptr;
  curl_slist* headerList = nullptr;
  HttpRequest request;
  TransferOptions options;
  TransferHandlers handlers;
  HttpResponse head;
  bool headDelivered = false;
  bool writeFailed = false;
  bool tooLarge = false;
  bool hasLocation = false;
  bool insecureRedirect = false;
  std::string location;
  int64_t bodyBytes = 0;
  double started = 0;
  double lastActivity = 0;
  curl_off_t lastSent = -1;
  curl_off_t lastReceived = -1;
  char errorBuffer[CURL_ERROR_SIZE] = {};

  ~Transfer() {
    if (easy != nullptr) curl_easy_cleanup(easy);
    if (headerList != nullptr) curl_slist_free_all(headerList);
  }
};

size_t onHeader(char* buffer, size_t size, size_t count, void* user) {
  auto* t = static_cast<Transfer*>(user);
  size_t length = size * count;
  t->lastActivity = realSeconds();
  std::string_view line(buffer, length);
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);

  if (line.substr(0, 5) == "HTTP/") {
    // A new answer begins (after an interim 1xx or a redirect that is being followed).
    t->head = HttpResponse{};
    t->hasLocation = false;
    t->location.clear();
    auto space = line.find(' ');
    if (space != std::string_view::npos) {
      t->head.statusCode = std::strtol(std::string(line.substr(space + 1)).c_str(), nullptr, 10);
    }
    return length;
  }
  if (line.empty()) {
    long status = t->head.statusCode;
    bool interim = status < 200 || (isRedirect(status) && t->hasLocation);
    // A secure request never goes on in the clear: what it carries (a token in its address, its
    // body) would follow it to the plain address. A relative location keeps the secure scheme.
    if (isRedirect(status) && t->hasLocation && hasSchemeIgnoringCase(t->request.url, "https") &&
        hasSchemeIgnoringCase(t->location, "http")) {
      t->insecureRedirect = true;
      return 0;
    }
    if (!interim && !t->headDelivered) {
      // Refused before any body is read when the server announces more than the limit. An encoded
      // body's length says nothing of its decoded size, which onData counts.
      const int64_t announced = t->head.contentLength();
      const auto encoding = t->head.header("Content-Encoding");
      if (t->options.maxBodyBytes > 0 && announced > t->options.maxBodyBytes &&
          (!encoding || ::strcasecmp(encoding->c_str(), "identity") == 0) && t->request.method != "HEAD") {
        t->tooLarge = true;
        return 0;
      }
      char* effective = nullptr;
      curl_easy_getinfo(t->easy, CURLINFO_EFFECTIVE_URL, &effective);
      t->head.url = effective != nullptr ? effective : t->request.url;
      t->headDelivered = true;
      if (t->handlers.response) t->handlers.response(t->head);
    }
    return length;
  }
  auto colon = line.find(':');
  if (colon == std::string_view::npos) return length;  // a folded line or junk: not a header
  std::string name(line.substr(0, colon));
  std::string_view value = line.substr(colon + 1);
  while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.remove_prefix(1);
  while (!value.empty() && (value.back() == ' ' || value.back() == '\t')) value.remove_suffix(1);
  if (::strcasecmp(name.c_str(), "Location") == 0) {
    t->hasLocation = true;
    t->location = std::string(value);
  }
  t->head.headers.emplace_back(std::move(name), std::string(value));
  return length;
}

size_t onData(char* buffer, size_t size, size_t count, void* user) {
  auto* t = static_cast<Transfer*>(user);
  size_t length = size * count;
  t->lastActivity = realSeconds();
  if (!t->headDelivered) return length;  // the body of an interim answer
  t->bodyBytes += static_cast<int64_t>(length);
  if (t->options.maxBodyBytes > 0 && t->bodyBytes > t->options.maxBodyBytes) {
    t->tooLarge = true;
    return 0;
  }
  if (t->handlers.data && !t->handlers.data(std::string_view(buffer, length))) {
    t->writeFailed = true;
    return 0;
  }
  return length;
}

int onProgress(void* user, curl_off_t, curl_off_t received, curl_off_t sendTotal, curl_off_t sent) {
  auto* t = static_cast<Transfer*>(user);
  if (received != t->lastReceived) {
    t->lastReceived = received;
    t->lastActivity = realSeconds();
  }
  if (sent != t->lastSent) {
    t->lastSent = sent;
    t->lastActivity = realSeconds();
    if (t->handlers.uploadProgress && sent > 0) t->handlers.uploadProgress(sent, sendTotal > 0 ? sendTotal : -1);
  }
  return 0;
}

void applyMethodAndBody(Transfer& t) {
  const std::string& method = t.request.method;
  CURL* e = t.easy;
  if (method == "GET") {
    curl_easy_setopt(e, CURLOPT_HTTPGET, 1L);
    return;
  }
  if (method == "HEAD") {
    curl_easy_setopt(e, CURLOPT_NOBODY, 1L);
    return;
  }
  if (method != "POST") curl_easy_setopt(e, CURLOPT_CUSTOMREQUEST, method.c_str());
  if (method == "POST" || method == "PUT" || method == "PATCH" || !t.request.body.empty()) {
    curl_easy_setopt(e, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(t.request.body.size()));
    curl_easy_setopt(e, CURLOPT_POSTFIELDS, t.request.body.data());
  }
}

bool validHeaderName(const std::string& name) {
  if (name.empty()) return false;
  for (unsigned char c : name) {
    if (c <= 32 || c >= 127 || c == ':' || c == ';') return false;
  }
  return true;
}

bool configure(Transfer& t) {
  t.easy = curl_easy_init();
  if (t.easy == nullptr) return false;
  CURL* e = t.easy;
  curl_easy_setopt(e, CURLOPT_PRIVATE, &t);
  curl_easy_setopt(e, CURLOPT_URL, t.request.url.c_str());
  // Outside input may reach a URL (a link in a message); it must never open a file or another protocol.
  curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, "http,https");
  // A secure request is followed to secure addresses only (see onHeader for the clear error).
  curl_easy_setopt(e, CURLOPT_REDIR_PROTOCOLS_STR,
                   hasSchemeIgnoringCase(t.request.url, "https") ? "https" : "http,https");
  curl_easy_setopt(e, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(e, CURLOPT_MAXREDIRS, 10L);
  curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(e, CURLOPT_ACCEPT_ENCODING, "");
  curl_easy_setopt(e, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(e, CURLOPT_SSL_VERIFYHOST, 2L);
  if (!t.options.caBundle.empty()) {
    curl_easy_setopt(e, CURLOPT_CAINFO, t.options.caBundle.c_str());
    // The bundle named is the whole trust. Without a certificate folder beside it, the engine's one
    // transfer handle keeps the bundle parsed once for every connection; with one, each new
    // connection parsed the whole bundle again and kept its copy while it stayed open (a few
    // hundred kilobytes each, tens of megabytes over a visit).
    curl_easy_setopt(e, CURLOPT_CAPATH, nullptr);
  }
  long timeoutMs = static_cast<long>(t.options.timeout * 1000.0);
  if (timeoutMs > 0) curl_easy_setopt(e, CURLOPT_CONNECTTIMEOUT_MS, timeoutMs);
  curl_easy_setopt(e, CURLOPT_ERRORBUFFER, t.errorBuffer);
  curl_easy_setopt(e, CURLOPT_HEADERFUNCTION, onHeader);
  curl_easy_setopt(e, CURLOPT_HEADERDATA, &t);
  curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, onData);
  curl_easy_setopt(e, CURLOPT_WRITEDATA, &t);
  curl_easy_setopt(e, CURLOPT_XFERINFOFUNCTION, onProgress);
  curl_easy_setopt(e, CURLOPT_XFERINFODATA, &t);
  curl_easy_setopt(e, CURLOPT_NOPROGRESS, 0L);
  applyMethodAndBody(t);

  for (const auto& [name, rawValue] : t.request.headers) {
    // Header text may come from outside (a token, a user's name): a line break in it would end the
    // header and start one of the caller's choosing, so breaks are dropped and bad names skipped.
    if (!validHeaderName(name)) continue;
    std::string value;
    for (char c : rawValue) {
      if (c != '\r' && c != '\n' && c != '\0') value += c;
    }
    // "Name;" is libcurl's way of sending a header with an empty value.
    std::string line = value.empty() ? name + ";" : name + ": " + value;
    t.headerList = curl_slist_append(t.headerList, line.c_str());
  }
  // No "Expect: 100-continue" round trip before larger bodies.
  t.headerList = curl_slist_append(t.headerList, "Expect:");
  curl_easy_setopt(e, CURLOPT_HTTPHEADER, t.headerList);
  return true;
}

}  // namespace

HttpError errorForCurlCode(int curlCode, const std::string& detail, const std::string& url) {
  HttpError error;
  error.domain = kURLErrorDomain;
  error.failingUrl = url;
  switch (static_cast<CURLcode>(curlCode)) {
    case CURLE_OPERATION_TIMEDOUT:
      error.code = kURLErrorTimedOut;
      error.description = "The request timed out.";
      break;
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY:
      error.code = kURLErrorCannotFindHost;
      error.description = "A server with the specified hostname could not be found.";
      break;
    case CURLE_COULDNT_CONNECT:
      error.code = kURLErrorCannotConnectToHost;
      error.description = "Could not connect to the server.";
      break;
    case CURLE_URL_MALFORMAT:
      error.code = kURLErrorBadURL;
      error.description = "bad URL";
      break;
    case CURLE_UNSUPPORTED_PROTOCOL:
      error.code = kURLErrorUnsupportedURL;
      error.description = "unsupported URL";
      break;
    case CURLE_TOO_MANY_REDIRECTS:
      error.code = kURLErrorTooManyRedirects;
      error.description = "too many HTTP redirects";
      break;
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CACERT_BADFILE:
      error.code = kURLErrorServerCertificateUntrusted;
      error.description = "The certificate for this server is invalid.";
      break;
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
      error.code = kURLErrorSecureConnectionFailed;
      error.description = "An SSL error has occurred and a secure connection to the server cannot be made.";
      break;
    case CURLE_WRITE_ERROR:
      error.code = kURLErrorCannotWriteToFile;
      error.description = "The file could not be written.";
      break;
    case CURLE_FILESIZE_EXCEEDED:
      error.code = kURLErrorDataLengthExceedsMaximum;
      error.description = "The answer is larger than allowed.";
      break;
    case CURLE_BAD_CONTENT_ENCODING:
      error.code = kURLErrorCannotDecodeContentData;
      error.description = "The answer's content encoding could not be decoded.";
      break;
    // libcurl reports a header line or head too long to keep as out of memory: the server's fault.
    case CURLE_OUT_OF_MEMORY:
    case CURLE_WEIRD_SERVER_REPLY:
    case CURLE_HTTP2:
    case CURLE_HTTP2_STREAM:
    case CURLE_RANGE_ERROR:
      error.code = kURLErrorBadServerResponse;
      error.description = "The server's answer could not be read.";
      break;
    case CURLE_GOT_NOTHING:
    case CURLE_RECV_ERROR:
    case CURLE_SEND_ERROR:
    case CURLE_PARTIAL_FILE:
      error.code = kURLErrorNetworkConnectionLost;
      error.description = "The network connection was lost.";
      break;
    default:
      error.code = kURLErrorUnknown;
      error.description = curl_easy_strerror(static_cast<CURLcode>(curlCode));
      break;
  }
  if (!detail.empty()) error.description += " (" + detail + ")";
  return error;
}

namespace {

// The error of a transfer that the end of the process cut short (or that came after it).
HttpError exitingError(const std::string& url) {
  return HttpError{kURLErrorDomain, kURLErrorCancelled, "The process is exiting; the request was not completed.", url};
}

}  // namespace

struct HttpEngine::Impl {
  CURLM* multi = nullptr;
  std::mutex mutex;  // guards the two queues, `stopping` and `thread`
  std::deque<std::unique_ptr<Transfer>> toStart;
  std::deque<uint64_t> toCancel;
  bool stopping = false;  // the process exits: every transfer fails and the thread ends
  std::thread thread;
  std::atomic<uint64_t> nextId{1};
  // Network thread only.
  std::map<uint64_t, std::unique_ptr<Transfer>> active;

  void run() {
    while (takeCommands()) {
      int running = 0;
      curl_multi_perform(multi, &running);
      finishDone();
      expireIdle();
      curl_multi_poll(multi, nullptr, 0, waitMilliseconds(), nullptr);
    }
    // Whoever waits on a transfer (a synchronous request, a sender thread) hears of its end now.
    for (auto& [id, t] : active) {
      curl_multi_remove_handle(multi, t->easy);
      finish(*t, exitingError(t->request.url));
    }
    active.clear();
  }

  void askToStop() {
    {
      std::lock_guard lock(mutex);
      stopping = true;
    }
    curl_multi_wakeup(multi);
  }

  void waitForThread() {
    std::thread ending;
    {
      std::lock_guard lock(mutex);
      ending = std::move(thread);
    }
    joinUnlessCurrent(std::move(ending));
  }

  // False once the thread is to end: the transfers not started yet have failed then.
  bool takeCommands() {
    std::deque<std::unique_ptr<Transfer>> starting;
    std::deque<uint64_t> cancelling;
    bool ending;
    {
      std::lock_guard lock(mutex);
      starting.swap(toStart);
      cancelling.swap(toCancel);
      ending = stopping;
    }
    if (ending) {
      for (auto& t : starting) finish(*t, exitingError(t->request.url));
      return false;
    }
    for (auto& t : starting) {
      uint64_t id = t->id;
      if (!configure(*t)) {
        finish(*t, HttpError{kURLErrorDomain, kURLErrorUnknown, "cannot make a transfer", t->request.url});
        continue;
      }
      t->lastActivity = t->started = realSeconds();
      curl_multi_add_handle(multi, t->easy);
      active.emplace(id, std::move(t));
    }
    for (uint64_t id : cancelling) {
      auto it = active.find(id);
      if (it == active.end()) continue;
      curl_multi_remove_handle(multi, it->second->easy);
      active.erase(it);
    }
    return true;
  }

  void finishDone() {
    int left = 0;
    while (CURLMsg* message = curl_multi_info_read(multi, &left)) {
      if (message->msg != CURLMSG_DONE) continue;
      Transfer* t = nullptr;
      curl_easy_getinfo(message->easy_handle, CURLINFO_PRIVATE, reinterpret_cast<char**>(&t));
      CURLcode code = message->data.result;
      curl_multi_remove_handle(multi, message->easy_handle);
      auto it = active.find(t->id);
      std::unique_ptr<Transfer> owned = std::move(it->second);
      active.erase(it);
      if (code == CURLE_OK) {
        if (!owned->headDelivered) {
          long status = 0;
          curl_easy_getinfo(owned->easy, CURLINFO_RESPONSE_CODE, &status);
          owned->head.statusCode = status;
          owned->head.url = owned->request.url;
        }
        finish(*owned, std::nullopt);
      } else if (owned->insecureRedirect) {
        finish(*owned, HttpError{kURLErrorDomain, kURLErrorSecureConnectionRequired,
                                 "A secure (https) request was redirected to an insecure (http) address; "
                                 "the redirect was not followed.",
                                 owned->request.url});
      } else if (owned->tooLarge) {
        finish(*owned, errorForCurlCode(CURLE_FILESIZE_EXCEEDED,
                                        "limit " + std::to_string(owned->options.maxBodyBytes) + " bytes",
                                        owned->request.url));
      } else {
        CURLcode reported = owned->writeFailed ? CURLE_WRITE_ERROR : code;
        finish(*owned, errorForCurlCode(reported, owned->errorBuffer, owned->request.url));
      }
    }
  }

  // The home platform's time-out counts idle time, not the whole transfer, so a long download
  // that keeps moving never times out; libcurl only knows whole-transfer limits, hence this check.
  // The deadline bounds the whole transfer, so a body trickling in byte by byte still ends.
  void expireIdle() {
    double now = realSeconds();
    for (auto it = active.begin(); it != active.end();) {
      Transfer& t = *it->second;
      if ((t.options.timeout > 0 && now - t.lastActivity >= t.options.timeout) ||
          (t.options.deadline > 0 && now - t.started >= t.options.deadline)) {
        std::unique_ptr<Transfer> owned = std::move(it->second);
        it = active.erase(it);
        curl_multi_remove_handle(multi, owned->easy);
        finish(*owned, errorForCurlCode(CURLE_OPERATION_TIMEDOUT, "", owned->request.url));
      } else {
        ++it;
      }
    }
  }

  int waitMilliseconds() {
    long curlWait = -1;
    curl_multi_timeout(multi, &curlWait);
    // With no transfer the thread sleeps until a command wakes it (curl_multi_wakeup), instead of
    // waking the process every second for nothing.
    const double bound = active.empty() ? 60.0 : 1.0;
    double wait = curlWait < 0 ? bound : curlWait / 1000.0;
    double now = realSeconds();
    for (const auto& [id, t] : active) {
      if (t->options.timeout > 0) wait = std::min(wait, t->lastActivity + t->options.timeout - now);
      if (t->options.deadline > 0) wait = std::min(wait, t->started + t->options.deadline - now);
    }
    wait = std::clamp(wait, 0.0, bound);
    return static_cast<int>(wait * 1000.0) + (wait > 0 ? 1 : 0);
  }

  static void finish(Transfer& t, const std::optional<HttpError>& error) {
    if (error) {
      TAVI_LOG(Info, kTag, redact(t.request.method + " " + t.request.url + " failed: " + error->description));
    }
    if (t.handlers.done) t.handlers.done(t.head, error);
  }
};

HttpEngine& HttpEngine::shared() {
  // Never destroyed: the network thread ends when the process exits, and callers may still start
  // transfers then (they fail at once).
  static HttpEngine* engine = new HttpEngine();
  return *engine;
}

HttpEngine::HttpEngine() : impl_(new Impl) {
  curl_global_init(CURL_GLOBAL_DEFAULT);
  impl_->multi = curl_multi_init();
  Impl* impl = impl_;
  {
    std::lock_guard lock(impl->mutex);
    impl->thread = std::thread([impl] { impl->run(); });
  }
  // Registered after libcurl and its TLS library are set up, so the thread ends before they are
  // torn down at exit.
  endAtExit([impl] { impl->askToStop(); }, [impl] { impl->waitForThread(); });
}

uint64_t HttpEngine::start(HttpRequest request, TransferOptions options, TransferHandlers handlers) {
  auto t = std::make_unique<Transfer>();
  t->id = impl_->nextId.fetch_add(1);
  TAVI_LOG(Debug, kTag, redact(request.method + " " + request.url));
  t->request = std::move(request);
  t->options = std::move(options);
  t->handlers = std::move(handlers);
  uint64_t id = t->id;
  {
    std::lock_guard lock(impl_->mutex);
    if (!impl_->stopping) {
      impl_->toStart.push_back(std::move(t));
    }
  }
  if (t) {
    Impl::finish(*t, exitingError(t->request.url));  // no network thread to carry it any more
    return id;
  }
  curl_multi_wakeup(impl_->multi);
  return id;
}

void HttpEngine::cancel(uint64_t transferId) {
  {
    std::lock_guard lock(impl_->mutex);
    for (auto it = impl_->toStart.begin(); it != impl_->toStart.end(); ++it) {
      if ((*it)->id == transferId) {
        impl_->toStart.erase(it);
        return;
      }
    }
    impl_->toCancel.push_back(transferId);
  }
  curl_multi_wakeup(impl_->multi);
}

}  // namespace tavi::net_detail
