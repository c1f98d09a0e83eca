/*
 * Runs a local HTTPS server that takes log posts, judges them, answers as it was told to and keeps
 * what it received for the caller to look at. Each post is read whole, parsed without the lock,
 * then given its number and its answer under the lock, and only then held back, dropped or
 * answered. The server's handlers and the caller's methods share one state under one mutex, and a
 * condition variable tells both sides of new posts, releases and the stop.
 */
#include "peers/log/log_peer.h"

#include <httplib.h>
#include <stdlib.h>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <filesystem>
#include <mutex>

#include "peers/http/body_reading.h"
#include "peers/http/http_gate.h"
#include "peers/http/http_peer.h"
#include "peers/http/peer_certificates.h"

namespace logpeer {
namespace {

// The first field of that name, or null. The pointer leads into `fields` and holds only as long as
// they are not changed.
const std::string* field(const FormFields& fields, const std::string& name) {
  for (const auto& [key, value] : fields) {
    if (key == name) return &value;
  }
  return nullptr;
}

// What reading a post's body came to: 200 when it was read, 400 when it cannot be, or the status of
// the refusal when the server has no memory to read it (post.problem says which).
int readPost(LogPost& post) {
  // Asks for the memory before the work that needs it. A busy gate gives 503, any other refusal
  // 413.
  auto room = [&post](size_t bytes) {
    const tavi::HttpGate::Room granted = tavi::HttpGate::reserve(bytes);
    if (granted == tavi::HttpGate::Room::Granted) return 200;
    post.problem = "no memory to read it";
    return granted == tavi::HttpGate::Room::Busy ? 503 : 413;
  };
  // The fields decoded are no longer than the body.
  if (const int status = room(post.body.size()); status != 200) return status;
  std::optional<FormFields> fields = readForm(post.body, &post.problem);
  if (!fields) return 400;
  post.fields = std::move(*fields);
  // Each of the four must come exactly once: a repeated one is refused rather than one of its
  // values chosen. Other fields are let through and stay in post.fields.
  for (const char* name : {"appKey", "secretCode", "platform", "event"}) {
    int seen = 0;
    for (const auto& [key, value] : post.fields) seen += key == name;
    if (seen != 1) {
      post.problem = std::string(seen == 0 ? "missing field " : "repeated field ") + name;
      return 400;
    }
  }
  // field() cannot return null here, since the loop above found each name once.
  post.appKey = *field(post.fields, "appKey");
  post.secretCode = *field(post.fields, "secretCode");
  post.platform = *field(post.fields, "platform");
  post.event = *field(post.fields, "event");
  // The list parsed, and the records taken from it.
  if (const int status = room(tavi::parsedJsonBytes(post.event) + post.event.size()); status != 200) return status;
  std::optional<std::vector<LogRecord>> records = readRecords(post.event, &post.problem);
  if (!records) return 400;
  post.records = std::move(*records);
  return 200;
}

// What a post holds in memory, roughly: its texts, and a node per field and record entry.
size_t postBytes(const LogPost& post) {
  constexpr size_t kNode = 64;
  size_t bytes = sizeof(LogPost) + post.method.size() + post.path.size() + post.contentType.size() + post.body.size() +
                 post.appKey.size() + post.secretCode.size() + post.platform.size() + post.event.size() +
                 post.problem.size();
  for (const auto& [key, value] : post.fields) bytes += kNode + key.size() + value.size();
  for (const LogRecord& record : post.records) {
    for (const auto& [key, value] : record) bytes += kNode + key.size() + value.size();
  }
  return bytes;
}

}  // namespace

struct LogPeer::Impl {
  std::unique_ptr<tavi::HttpGate> gate;
  // Stays -1 unless the gate started; isRunning() goes by it.
  int port = -1;
  std::string ownFolder;  // removed at the end when the peer made it
  std::string caPath;

  mutable std::mutex mutex;
  mutable std::condition_variable changed;
  // Set once, by the destructor; it ends every wait in handle().
  bool stopped = false;
  // Raised by each releaseSilent(). A silent post waits for it to differ from the value it saw on
  // arrival, so a release frees the posts already held and not those that come later.
  uint64_t silentGeneration = 0;
  LogAnswer fallback;
  std::deque<LogAnswer> scripted;
  bool recording = false;
  size_t maxRecordedBytes = kMaxRecordedBytes;
  std::deque<LogPost> received;
  // The sum of postBytes() over `received`.
  size_t recordedBytes = 0;
  uint64_t postsSeen = 0;      // since the start; numbers the posts
  // The value of postsSeen at the last clear(); counts given to the caller start from it.
  uint64_t seenAtClear = 0;
  uint64_t firstRecorded = 0;  // the number of received.front()

  void handle(LogPost post, httplib::Response& res) {
    // A post to another path is not parsed, but it is still counted, recorded and given a 404.
    const int reading = post.path == kLogStoragePath ? readPost(post) : 404;
    post.readable = reading == 200;
    LogAnswer answer;
    uint64_t number;
    uint64_t generation;  // taken with the recording, so a release right after it is not missed
    {
      std::lock_guard lock(mutex);
      generation = silentGeneration;
      // Scripted answers go out one per post in order of arrival, and an unreadable post uses one
      // up too.
      if (!scripted.empty()) {
        answer = scripted.front();
        scripted.pop_front();
      } else {
        answer = fallback;
      }
      number = postsSeen++;
      if (recording) record(post);
    }
    // Wakes waitForPosts() before the answer is sent, so that a test can see a post arrive that is
    // still held silent.
    changed.notify_all();

    // A post that could not be read gets the status of its own failure in place of the scripted
    // one.
    int status = post.readable ? answer.status : reading;
    if (answer.kind == LogAnswer::Kind::Silent) {
      std::unique_lock lock(mutex);
      changed.wait(lock, [&] { return stopped || silentGeneration != generation; });
      status = 200;
    } else if (answer.delaySeconds > 0) {
      std::unique_lock lock(mutex);
      // Sleeps the whole delay unless the peer is stopped; other notifications only make it check
      // again.
      changed.wait_for(lock, std::chrono::duration<double>(answer.delaySeconds), [&] { return stopped; });
    }

    if (answer.kind == LogAnswer::Kind::Drop) {
      // Promises 16 bytes and then fails without giving any, which breaks the answer off. The
      // return skips the status update below, so the recorded post keeps the status it was
      // recorded with.
      res.set_content_provider(16, "text/plain", [](size_t, size_t, httplib::DataSink&) { return false; });
      return;
    }
    {
      std::lock_guard lock(mutex);
      // Found by its number: older posts may have left the record since, or a clear() emptied it.
      if (number >= firstRecorded && number - firstRecorded < received.size()) {
        received[number - firstRecorded].status = status;
      }
    }
    changed.notify_all();
    res.status = status;
    res.set_content(status == 200 ? "{\"result\":\"ok\"}" : "{\"result\":\"refused\"}", "application/json");
  }

  // Needs `mutex` held.
  void record(const LogPost& post) {
    // handle() has already raised postsSeen for this post, so its own number is one less: 0 for
    // the first post of all.
    if (received.empty()) firstRecorded = postsSeen - 1;
    received.push_back(post);
    recordedBytes += postBytes(post);
    // Drops the oldest until the rest fits, but never the newest, even if it is over the limit
    // alone. With a limit of 1000, posts of 400, 500 and 300 make 1200; the first goes and 800
    // stay.
    while (received.size() > 1 && recordedBytes > maxRecordedBytes) {
      recordedBytes -= postBytes(received.front());
      received.pop_front();
      ++firstRecorded;
    }
  }

  void start(const std::string& folder, int preferredPort = 0) {
    auto certificates = tavi::PeerCertificates::keep(folder, {"127.0.0.1", "localhost"});
    // An early return here or below leaves port at -1, which is how the constructors report
    // failure.
    if (!certificates) return;
    caPath = certificates->caCertificatePath;
    tavi::HttpGate::Options options;
    options.certificatePath = certificates->serverCertificatePath;
    options.privateKeyPath = certificates->serverKeyPath;
    gate = std::make_unique<tavi::HttpGate>(options);
    httplib::Server& server = gate->routes();
    // Bodies are read whole through a content reader: the plain handlers refuse large form bodies.
    server.Post(".*", [this](const httplib::Request& req, httplib::Response& res,
                             const httplib::ContentReader& reader) {
      LogPost post;
      post.method = req.method;
      post.path = req.path;
      post.contentType = req.get_header_value("Content-Type");
      // A body refused here never reaches handle(): it is not counted or recorded and uses up no
      // scripted answer.
      if (auto refused = tavi::readBody(req, reader, kMaxBody, post.body)) {
        tavi::answerRefusal(*refused, res);
        return;
      }
      handle(std::move(post), res);
    });
    server.set_payload_max_length(kMaxBody);
    if (!gate->start(preferredPort)) return;
    port = gate->port();
  }
};

LogPeer::LogPeer() : impl_(std::make_unique<Impl>()) {
  std::string pattern = (std::filesystem::temp_directory_path() / "log_peer.XXXXXX").string();
  if (::mkdtemp(pattern.data()) == nullptr) return;
  // mkdtemp() has put the real name into `pattern` by now. Kept before start(), so that the folder
  // is removed even if the server does not come up.
  impl_->ownFolder = pattern;
  impl_->start(pattern);
}

LogPeer::LogPeer(const std::string& certificateFolder, int port) : impl_(std::make_unique<Impl>()) {
  impl_->start(certificateFolder, port);
}

LogPeer::~LogPeer() {
  {
    // Set under the lock, so that a handler about to wait cannot miss it. Held handlers must be
    // woken before the gate is stopped, and the folder goes last, once the server no longer runs
    // from it. A folder given by the caller is left alone.
    std::lock_guard lock(impl_->mutex);
    impl_->stopped = true;
  }
  impl_->changed.notify_all();
  if (impl_->gate) impl_->gate->stop();
  if (!impl_->ownFolder.empty()) {
    std::error_code ignored;
    std::filesystem::remove_all(impl_->ownFolder, ignored);
  }
}

bool LogPeer::isRunning() const { return impl_->port > 0; }
int LogPeer::port() const { return impl_->port; }
std::string LogPeer::baseUrl() const { return "https://127.0.0.1:" + std::to_string(impl_->port) + "/"; }
std::string LogPeer::caCertificatePath() const { return impl_->caPath; }

void LogPeer::setDefaultAnswer(LogAnswer answer) {
  std::lock_guard lock(impl_->mutex);
  impl_->fallback = answer;
}

void LogPeer::answerNext(LogAnswer answer) {
  std::lock_guard lock(impl_->mutex);
  impl_->scripted.push_back(answer);
}

void LogPeer::releaseSilent() {
  {
    std::lock_guard lock(impl_->mutex);
    ++impl_->silentGeneration;
  }
  impl_->changed.notify_all();
}

// Turning it off keeps what was recorded. A smaller `maxBytes` takes effect when the next post is
// recorded.
void LogPeer::setRecording(bool on, size_t maxBytes) {
  std::lock_guard lock(impl_->mutex);
  impl_->recording = on;
  impl_->maxRecordedBytes = maxBytes;
}

std::vector<LogPost> LogPeer::posts() const {
  std::lock_guard lock(impl_->mutex);
  return std::vector<LogPost>(impl_->received.begin(), impl_->received.end());
}

size_t LogPeer::postCount() const {
  std::lock_guard lock(impl_->mutex);
  // Counts posts whether or not they were recorded: 7 seen with 5 at the last clear() gives 2.
  return static_cast<size_t>(impl_->postsSeen - impl_->seenAtClear);
}

std::vector<LogRecord> LogPeer::records() const {
  std::lock_guard lock(impl_->mutex);
  std::vector<LogRecord> all;
  for (const LogPost& post : impl_->received) {
    if (post.readable) all.insert(all.end(), post.records.begin(), post.records.end());
  }
  return all;
}

std::vector<LogRecord> LogPeer::acceptedRecords() const {
  std::lock_guard lock(impl_->mutex);
  std::vector<LogRecord> all;
  for (const LogPost& post : impl_->received) {
    // The readable test is needed beside the status, as a released silent post is marked 200
    // whatever its reading came to.
    if (post.readable && post.status == 200) all.insert(all.end(), post.records.begin(), post.records.end());
  }
  return all;
}

bool LogPeer::waitForPosts(size_t count, double timeoutSeconds) const {
  std::unique_lock lock(impl_->mutex);
  // Counts as postCount() does, so posts from before the call count too; false when the time runs
  // out first.
  return impl_->changed.wait_for(lock, std::chrono::duration<double>(timeoutSeconds),
                                 [&] { return impl_->postsSeen - impl_->seenAtClear >= count; });
}

void LogPeer::clear() {
  std::lock_guard lock(impl_->mutex);
  impl_->received.clear();
  impl_->recordedBytes = 0;
  // postsSeen itself is not reset: numbers stay unique, so a post still being answered cannot
  // write its status onto one recorded after the clear. The default answer and the recording
  // switch also stay.
  impl_->seenAtClear = impl_->postsSeen;
  impl_->scripted.clear();
}

}  // namespace logpeer
