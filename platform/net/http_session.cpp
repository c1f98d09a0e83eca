#include "platform/net/http_session.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <unordered_map>
#include <nlohmann/json.hpp>

#include "platform/foundation/clock_wait.h"
#include "platform/foundation/files.h"
#include "platform/foundation/json.h"
#include "platform/foundation/log.h"
#include "platform/foundation/run_loop.h"
#include "platform/net/http_engine.h"
#include "platform/net/http_result_check.h"
#include "platform/net/multipart_form_data.h"

namespace tavi {

using net_detail::HttpEngine;

struct HttpTask::State {
  uint64_t id = 0;
  std::atomic<bool> cancelled{false};
  std::atomic<bool> finished{false};
  std::atomic<uint64_t> transfer{0};
  // Open while the request counts as pending work for manual-clock stepping; closed exactly once.
  std::atomic<bool> pending{false};
  std::weak_ptr<HttpSession> session;

  void endPending() {
    if (pending.exchange(false)) PendingWork::end();
  }
};

namespace {

// Every task whose blocks may still run, whichever session started it (a session may go before its
// tasks): those running, and those whose answer is in but waits on its delivery loop.
struct EveryTask {
  std::mutex mutex;
  std::unordered_map<uint64_t, std::weak_ptr<HttpTask::State>> running;
};
EveryTask& everyTask() {
  static auto* tasks = new EveryTask;
  return *tasks;
}

void leaveEveryTask(uint64_t taskId) {
  auto& every = everyTask();
  std::lock_guard lock(every.mutex);
  every.running.erase(taskId);
}

// Goes with the completion's delivery, run or dropped unrun (its loop ended or torn down first), and
// takes the task off the process's list: whoever keeps the task keeps its state, so a dropped
// delivery's entry would otherwise stay listed until the next cancelEveryTask.
class DeliveryTicket {
 public:
  explicit DeliveryTicket(uint64_t taskId) : taskId_(taskId) {}
  ~DeliveryTicket() { leaveEveryTask(taskId_); }
  DeliveryTicket(const DeliveryTicket&) = delete;
  DeliveryTicket& operator=(const DeliveryTicket&) = delete;

 private:
  const uint64_t taskId_;
};

}  // namespace

void HttpSession::ended(const HttpTask::State& state) {
  if (auto session = state.session.lock()) session->forget(state.id);
  leaveEveryTask(state.id);
}

void HttpTask::cancel() {
  if (state_->cancelled.exchange(true)) return;
  if (uint64_t transfer = state_->transfer.load()) HttpEngine::shared().cancel(transfer);
  HttpSession::ended(*state_);
  state_->endPending();
}

bool HttpTask::isCancelled() const { return state_->cancelled.load(); }
bool HttpTask::isFinished() const { return state_->finished.load() || state_->cancelled.load(); }

// ---------------------------------------------------------------------------------------------

HttpSessionConfiguration HttpSessionConfiguration::jsonClient() {
  HttpSessionConfiguration configuration;
  configuration.acceptableContentTypes = {"application/json", "text/html"};
  configuration.parseJson = true;
  return configuration;
}

// One request of a session, with everything its blocks need. Engine handlers fill it on the network
// thread; the delivery loop only sees copies posted to it.
struct HttpSession::Job {
  HttpRequest request;
  HttpCompletion completion;
  HttpProgressBlock uploadProgress;
  HttpProgressBlock downloadProgress;
  std::shared_ptr<RunLoop> loop;
  std::shared_ptr<HttpTask::State> state;

  // Network thread only.
  std::string body;
  int64_t received = 0;
  int64_t expected = -1;

  // Downloads.
  bool toFile = false;
  std::string path;
  int64_t resumeOffset = 0;
  int fd = -1;
  bool opened = false;  // the destination was opened (and truncated) for this answer
  bool writeFailed = false;
  bool longerThanAnnounced = false;
  bool identityEncoding = true;
  bool bodyToFile = false;
  bool rangeMismatch = false;

  ~Job() {
    if (fd >= 0) ::close(fd);
  }

  void post(std::function<void()> block) {
    auto taskState = state;
    loop->post([taskState, block = std::move(block)] {
      if (!taskState->cancelled.load()) block();
    });
  }
};

std::shared_ptr<HttpSession> HttpSession::make(HttpSessionConfiguration configuration) {
  return std::shared_ptr<HttpSession>(new HttpSession(std::move(configuration)));
}

HttpSession::HttpSession(HttpSessionConfiguration configuration) : configuration_(std::move(configuration)) {}

HttpSession::~HttpSession() = default;

namespace {

// "bytes 100-199/1000" gives 100; -1 when the header has another form.
int64_t firstByteOfContentRange(const std::string& contentRange) {
  const std::string prefix = "bytes ";
  if (contentRange.compare(0, prefix.size(), prefix) != 0) return -1;
  size_t i = prefix.size();
  int64_t first = 0;
  bool digits = false;
  for (; i < contentRange.size() && contentRange[i] >= '0' && contentRange[i] <= '9'; ++i) {
    if (first > (INT64_MAX - 9) / 10) return -1;
    first = first * 10 + (contentRange[i] - '0');
    digits = true;
  }
  return digits && i < contentRange.size() && contentRange[i] == '-' ? first : -1;
}

net_detail::TransferOptions transferOptions(const HttpSessionConfiguration& configuration, const HttpRequest& request,
                                            bool toFile) {
  net_detail::TransferOptions options;
  options.timeout = request.timeout > 0 ? request.timeout : configuration.timeout;
  options.deadline = request.deadline > 0 ? request.deadline : configuration.deadline;
  options.maxBodyBytes = request.maxResponseBytes > 0 ? request.maxResponseBytes
                         : toFile                     ? configuration.maxDownloadBytes
                                                      : configuration.maxResponseBytes;
  options.caBundle = configuration.caBundlePath.empty() ? defaultCABundle() : configuration.caBundlePath;
  return options;
}

void addAcceptHeader(const HttpSessionConfiguration& configuration, HttpRequest& request) {
  if (configuration.acceptableContentTypes.empty() || request.header("Accept")) return;
  std::string accept;
  for (const auto& type : configuration.acceptableContentTypes) {
    if (!accept.empty()) accept += ", ";
    accept += type;
  }
  request.setHeader("Accept", accept);
}

bool isOverLimit(const std::optional<HttpError>& error) {
  return error && error->domain == kURLErrorDomain && error->code == kURLErrorDataLengthExceedsMaximum;
}

}  // namespace

std::shared_ptr<HttpTask> HttpSession::start(const std::shared_ptr<Job>& job) {
  static std::atomic<uint64_t> nextTaskId{1};
  auto state = std::make_shared<HttpTask::State>();
  state->id = nextTaskId.fetch_add(1);
  state->session = weak_from_this();
  job->state = state;
  job->loop = configuration_.deliveryLoop ? configuration_.deliveryLoop : RunLoop::mainRef();
  addAcceptHeader(configuration_, job->request);
  auto task = std::make_shared<HttpTask>(state);

  net_detail::TransferHandlers handlers;
  HttpSessionConfiguration configuration = configuration_;
  handlers.response = [job, configuration](const HttpResponse& head) {
    int64_t length = head.contentLength();
    if (!job->toFile) {
      job->expected = length;
      return;
    }
    job->bodyToFile = net_detail::statusAcceptable(configuration, head.statusCode);
    if (!job->bodyToFile) return;
    const auto encoding = head.header("Content-Encoding");
    job->identityEncoding = !encoding || *encoding == "identity";
    int64_t start = 0;
    if (head.statusCode == 206 && job->resumeOffset > 0) {
      start = job->resumeOffset;
      auto range = head.header("Content-Range");
      // Bytes from anywhere but the offset would be spliced into the wrong place of the file.
      if (!range || firstByteOfContentRange(*range) != start) {
        job->bodyToFile = false;
        job->rangeMismatch = true;
        return;
      }
      int64_t complete = completeLengthFromContentRange(*range);
      job->expected = complete >= 0 ? complete : (length >= 0 ? start + length : -1);
    } else {
      job->expected = length;
    }
    job->fd = ::open(job->path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    job->opened = job->fd >= 0;
    if (job->fd < 0 || ::ftruncate(job->fd, start) != 0 || ::lseek(job->fd, start, SEEK_SET) != start) {
      job->writeFailed = true;
    }
    job->received = start;
  };
  handlers.data = [job](std::string_view chunk) {
    if (job->toFile && job->bodyToFile) {
      if (job->writeFailed) return false;
      // Bytes past the announced length would be spliced onto a complete file.
      if (job->identityEncoding && job->expected >= 0 &&
          job->received + static_cast<int64_t>(chunk.size()) > job->expected) {
        job->longerThanAnnounced = true;
        return false;
      }
      const char* p = chunk.data();
      size_t left = chunk.size();
      while (left > 0) {
        ssize_t n = ::write(job->fd, p, left);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
          job->writeFailed = true;
          return false;
        }
        p += n;
        left -= static_cast<size_t>(n);
      }
    } else {
      job->body.append(chunk);
    }
    job->received += static_cast<int64_t>(chunk.size());
    // A download's progress is the file's; an error page that stays in memory does not count.
    if (job->downloadProgress && (!job->toFile || job->bodyToFile)) {
      HttpProgress progress{job->received, job->expected};
      job->post([job, progress] { job->downloadProgress(progress); });
    }
    return true;
  };
  if (job->uploadProgress) {
    handlers.uploadProgress = [job](int64_t sent, int64_t total) {
      HttpProgress progress{sent, total};
      job->post([job, progress] { job->uploadProgress(progress); });
    };
  }
  handlers.done = [job, configuration](const HttpResponse& head, const std::optional<HttpError>& transportError) {
    std::optional<HttpError> error = transportError;
    if (job->toFile) {
      if (job->fd >= 0) {
        ::close(job->fd);
        job->fd = -1;
      }
      // Cut off at the size limit, the file can never be completed: resuming would run into the
      // same limit. What it holds is only a disk filled for nothing.
      if (job->opened && isOverLimit(transportError) && !removeItem(job->path)) {
        TAVI_LOG(Warning, "net", "a download cut off at its size limit was not removed");
      }
      if (job->longerThanAnnounced) {
        error = HttpError{kURLErrorDomain, kURLErrorDataLengthExceedsMaximum,
                          "The answer is longer than the length the server announced.", job->request.url};
      }
      if (!error && job->writeFailed) {
        error = HttpError{kURLErrorDomain, kURLErrorCannotWriteToFile, "The file could not be written.", job->request.url};
      }
      if (!error && job->rangeMismatch) {
        error = HttpError{kHttpResponseErrorDomain, kURLErrorBadServerResponse,
                          "The server answered another range than the one asked for.", job->request.url};
      }
    }
    // An answer cut off at its limit is no answer: nothing of it is handed on.
    if (isOverLimit(error)) std::string().swap(job->body);
    HttpResult result = net_detail::checkedResult(configuration, head, std::move(job->body), error,
                                                  /*parseBody=*/!job->toFile);
    if (job->toFile) result.filePath = job->path;
    auto state = job->state;
    auto ticket = std::make_shared<DeliveryTicket>(state->id);
    job->loop->post([job, state, ticket, result = std::move(result)] {
      ended(*state);
      if (state->cancelled.load()) return;
      state->finished.store(true);
      if (job->completion) job->completion(result);
      job->completion = nullptr;
      job->uploadProgress = nullptr;
      job->downloadProgress = nullptr;
    });
    // Off the session's running list before it stops counting as pending work: a manual-clock step
    // may move on the moment it stops, and whoever waits for the list to empty must find it empty by
    // then. The process's list keeps it until the completion ran (or its delivery was dropped), so
    // cancelEveryTask still reaches an answer on its way.
    if (auto session = state->session.lock()) session->forget(state->id);
    state->endPending();
  };

  {
    std::lock_guard lock(mutex_);
    running_.push_back(state);
  }
  {
    auto& every = everyTask();
    std::lock_guard lock(every.mutex);
    every.running.emplace(state->id, state);
  }
  state->pending.store(true);
  PendingWork::begin();
  net_detail::TransferOptions options = transferOptions(configuration_, job->request, job->toFile);
  uint64_t transfer = HttpEngine::shared().start(job->request, std::move(options), std::move(handlers));
  state->transfer.store(transfer);
  if (state->cancelled.load()) HttpEngine::shared().cancel(transfer);  // cancelled while starting
  return task;
}

void HttpSession::forget(uint64_t taskId) {
  std::lock_guard lock(mutex_);
  std::erase_if(running_, [taskId](const auto& state) { return state->id == taskId; });
}

std::shared_ptr<HttpTask> HttpSession::dataTask(HttpRequest request, HttpCompletion completion,
                                                HttpProgressBlock uploadProgress, HttpProgressBlock downloadProgress) {
  auto job = std::make_shared<Job>();
  job->request = std::move(request);
  job->completion = std::move(completion);
  job->uploadProgress = std::move(uploadProgress);
  job->downloadProgress = std::move(downloadProgress);
  return start(job);
}

std::shared_ptr<HttpTask> HttpSession::uploadTask(HttpRequest request, const MultipartFormData& form,
                                                  HttpCompletion completion, HttpProgressBlock uploadProgress) {
  request.method = "POST";
  request.body = form.body();
  request.setHeader("Content-Type", form.contentType());
  return dataTask(std::move(request), std::move(completion), std::move(uploadProgress));
}

std::shared_ptr<HttpTask> HttpSession::downloadTask(HttpRequest request, std::string destinationPath,
                                                    int64_t resumeOffset, HttpCompletion completion,
                                                    HttpProgressBlock progress) {
  auto job = std::make_shared<Job>();
  int64_t existing = fileSize(destinationPath);
  job->resumeOffset = std::max<int64_t>(0, std::min(resumeOffset, existing));
  if (job->resumeOffset > 0) {
    request.setHeader("Range", "bytes=" + std::to_string(job->resumeOffset) + "-");
  }
  job->request = std::move(request);
  job->completion = std::move(completion);
  job->downloadProgress = std::move(progress);
  job->toFile = true;
  job->path = std::move(destinationPath);
  return start(job);
}

HttpResult HttpSession::sendSynchronous(HttpRequest request) {
  if (RunLoop::isMainThread()) {
    HttpResult refused;
    refused.error = HttpError{kURLErrorDomain, kURLErrorSynchronousOnMainThread,
                              "A synchronous request may not block the main thread.", request.url};
    return refused;
  }
  addAcceptHeader(configuration_, request);

  struct Waiter {
    std::mutex mutex;
    std::condition_variable done;
    bool finished = false;
    std::string body;
    HttpResult result;
  };
  auto waiter = std::make_shared<Waiter>();
  net_detail::TransferHandlers handlers;
  handlers.data = [waiter](std::string_view chunk) {
    waiter->body.append(chunk);  // the network thread alone touches it until `done`
    return true;
  };
  HttpSessionConfiguration configuration = configuration_;
  handlers.done = [waiter, configuration](const HttpResponse& head, const std::optional<HttpError>& error) {
    if (isOverLimit(error)) std::string().swap(waiter->body);
    HttpResult result = net_detail::checkedResult(configuration, head, std::move(waiter->body), error, true);
    {
      std::lock_guard lock(waiter->mutex);
      waiter->result = std::move(result);
      waiter->finished = true;
    }
    waiter->done.notify_all();
  };
  net_detail::TransferOptions options = transferOptions(configuration_, request, /*toFile=*/false);
  HttpEngine::shared().start(std::move(request), std::move(options), std::move(handlers));
  // A real wait on purpose: the engine's time-out ends it, whatever clock the process installed.
  std::unique_lock lock(waiter->mutex);
  waiter->done.wait(lock, [&] { return waiter->finished; });
  return std::move(waiter->result);
}

void HttpSession::cancelAll() {
  std::vector<std::shared_ptr<HttpTask::State>> states;
  {
    std::lock_guard lock(mutex_);
    states = running_;
  }
  for (auto& state : states) HttpTask(state).cancel();
}

void HttpSession::cancelEveryTask() {
  std::vector<std::shared_ptr<HttpTask::State>> states;
  {
    auto& every = everyTask();
    std::lock_guard lock(every.mutex);
    std::erase_if(every.running, [&states](const auto& entry) {
      auto state = entry.second.lock();
      if (state) states.push_back(std::move(state));
      return !state;
    });
  }
  for (auto& state : states) HttpTask(state).cancel();
}

size_t HttpSession::everyTaskCount() {
  auto& every = everyTask();
  std::lock_guard lock(every.mutex);
  return every.running.size();
}

size_t HttpSession::runningTaskCount() const {
  std::lock_guard lock(mutex_);
  return running_.size();
}

}  // namespace tavi
