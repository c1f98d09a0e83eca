/*
 * Gathers logs when the navigation configuration asks for them and uploads them at intervals.
 * setConfiguration() starts or stops the logger and a repeating main-loop timer; each expiry stops
 * the logger, reads its log on a background queue, posts it as a multipart form and then resumes
 * writing. The mutex guards the account values, the enabled flag and the timer number, and is
 * released before methods that take it again are called. Two times in the user defaults carry the
 * collecting window and the upload interval across launches.
 */
#include "chat/client/zc_log_manager.h"

#include <random>

#include "chat/client/util/zc_logger.h"
#include "chat/client/zc_navi.h"
#include "platform/foundation/bundle.h"
#include "platform/foundation/clock.h"
#include "platform/foundation/dispatch.h"
#include "platform/foundation/run_loop.h"
#include "platform/foundation/user_defaults.h"
#include "platform/net/http_session.h"

namespace {

constexpr char kAlphabet[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
constexpr char kCatchTimeKey[] = "zcLogCatchTime";
constexpr char kStartTimeKey[] = "zcLogStartTime";

double now() { return tavi::Clock::current().now(); }

}  // namespace

// ---- Uploader ----

ZCLogUploader::ZCLogUploader() : boundary_(getRandomString(32)) {}

std::string ZCLogUploader::getRandomString(size_t count) {
  // The generator is shared by all callers and is not thread-safe, so each string is drawn under
  // the lock.
  static std::mutex mutex;
  static std::mt19937 random(std::random_device{}());
  std::lock_guard<std::mutex> lock(mutex);
  // The distribution includes both ends and sizeof counts the closing null: 62 characters give a
  // size of 63 and a highest index of 61.
  std::uniform_int_distribution<size_t> pick(0, sizeof(kAlphabet) - 2);
  std::string out;
  for (size_t i = 0; i < count; ++i) out.push_back(kAlphabet[pick(random)]);
  return out;
}

// Device token "abc" at 1700000000000 gives "abc_1700000000000.gzip". A missing or empty token is
// replaced by 22 random characters, so the name still has a prefix.
std::string ZCLogUploader::fileName(const std::optional<std::string>& deviceToken, int64_t milliseconds) {
  std::string prefix = deviceToken && !deviceToken->empty() ? *deviceToken : getRandomString(22);
  return prefix + "_" + std::to_string(milliseconds) + ".gzip";
}

// The pieces are joined by length, so zero bytes in the compressed data pass through whole.
std::string ZCLogUploader::body(const std::string& fileName, const std::string& data) const {
  // The data is followed by exactly one line end before the closing delimiter: a second one would
  // land inside the gzip file the server stores.
  return "--" + boundary_ + "\r\n" + "Content-Disposition: form-data; name=\"fileLog\"; filename=\"" + fileName +
         "\"\r\n" + "Content-Type: application/octet-stream\r\n" + "\r\n" + data + "\r\n--" + boundary_ + "--\r\n";
}

void ZCLogUploader::uploadFileWithURL(const std::string& url, const std::string& data, const std::string& appKey,
                                      const std::optional<std::string>& token,
                                      std::function<void(long, int)> completion) {
  // One session serves every upload; it is made on the first call.
  static std::shared_ptr<tavi::HttpSession> session = [] {
    tavi::HttpSessionConfiguration configuration;
    configuration.acceptableStatusRanges.clear();
    return tavi::HttpSession::make(configuration);
  }();
  std::string name = fileName(tavi::UserDefaults::standard().stringForKey("zcDeviceToken"),
                              tavi::Clock::current().nowMilliseconds());
  // The header must name the very boundary that body() writes, so both take it from boundary_,
  // which is drawn once per uploader.
  tavi::HttpRequest request =
      tavi::HttpRequest::post(url, body(name, data), "multipart/form-data; boundary=" + boundary_);
  request.timeout = 60;
  request.setHeader("ZC-App-Key", appKey);
  if (token) request.setHeader("ZC-User-Token", *token);
  request.setHeader("Accept-Encoding", "gzip");
  session->dataTask(std::move(request), [completion](const tavi::HttpResult& result) {
    if (!completion) return;
    // An error that comes with a status code is reported by that status, with 0 as the error. Only
    // an error without a status gives (0, error code).
    if (result.error && result.response.statusCode == 0) {
      completion(0, result.error->code);
    } else {
      completion(result.response.statusCode, 0);
    }
  });
}

// ---- Module ----

std::shared_ptr<ZCLogManager> ZCLogManager::loadZephExtensionModule() {
  // Made once, on the first call, which is also when the server address is read from the bundle.
  static std::shared_ptr<ZCLogManager> module = [] {
    std::string url = tavi::Bundle::main().currentEnvironmentString("ZCLogServer").value_or("");
    return std::make_shared<ZCLogManager>(ZCLogger::sharedLogger(), url);
  }();
  return module;
}

ZCLogManager::ZCLogManager(ZCLogger& logger, std::string uploadUrl) : logger_(logger), uploadUrl_(std::move(uploadUrl)) {}

ZCLogManager::~ZCLogManager() {
  // A scheduled block could no longer lock its weak pointer by now; this takes it off the run loop
  // as well.
  if (timerTask_ != 0) tavi::RunLoop::main().unschedule(timerTask_);
}

void ZCLogManager::setAppKey(const std::string& appKey) {
  std::lock_guard<std::mutex> lock(mutex_);
  appKey_ = appKey;
}

void ZCLogManager::setUserId(const std::string& userId) {
  std::lock_guard<std::mutex> lock(mutex_);
  userId_ = userId;
}

void ZCLogManager::setCurrentToken(const std::string& token) {
  std::lock_guard<std::mutex> lock(mutex_);
  token_ = token;
}

// The token is the user's sign-in to chat: an upload before the next sign-in must not present it.
void ZCLogManager::notifyLogoutEvent() {
  std::lock_guard<std::mutex> lock(mutex_);
  userId_.reset();
  token_.reset();
}

bool ZCLogManager::logEnabled() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return logEnabled_;
}

bool ZCLogManager::isUploadTimerScheduled() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return timerTask_ != 0;
}

// May be called again with each new configuration. A null info counts as asking for no logs.
void ZCLogManager::setConfiguration(const std::shared_ptr<ZCNaviDataInfo>& info) {
  auto& defaults = tavi::UserDefaults::standard();
  bool wanted = info && (info->uploadErrorLog || info->uploadAllLog);
  if (!wanted) {
    // Forgetting the catch time lets a later configuration that asks for logs open a new
    // collecting window.
    defaults.removeObjectForKey(kCatchTimeKey);
    (void)defaults.synchronize();  // a failed write is logged by the store, and the next change writes again
    // The flag is changed under the lock and acted on after it: cancelTimer() takes the same
    // mutex, which is not recursive, and would deadlock inside the block.
    bool wasOn;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      wasOn = logEnabled_;
      logEnabled_ = false;
    }
    if (wasOn) {
      logger_.stopLog();
      cancelTimer();
    }
    return;
  }
  // Passed on before the early return, so a change between error logs and all logs also reaches a
  // logger that is already running.
  logger_.setSaveAllLog(info->uploadAllLog);
  if (logEnabled()) return;
  double current = now();
  int64_t caught = static_cast<int64_t>(defaults.doubleForKey(kCatchTimeKey));
  // A stored time below 1 counts as none, and the window opens now. Once it is older than
  // kCollectDays nothing is started, on later launches too, until a configuration without either
  // flag removes the key.
  if (caught < 1) {
    defaults.setDouble(current, kCatchTimeKey);
    (void)defaults.synchronize();  // a failed write is logged by the store, and the next change writes again
  } else if (current - static_cast<double>(caught) > kCollectDays) {
    return;
  }
  {
    std::lock_guard<std::mutex> lock(mutex_);
    logEnabled_ = true;
  }
  logger_.startLog();
  int64_t started = static_cast<int64_t>(defaults.doubleForKey(kStartTimeKey));
  // The first start only notes the time. If the noted time is already more than kUploadInterval
  // old, a pass is queued at once, without waiting for the timer to run its full length.
  if (started < 1) {
    defaults.setDouble(current, kStartTimeKey);
    (void)defaults.synchronize();  // a failed write is logged by the store, and the next change writes again
  } else if (current - static_cast<double>(started) > kUploadInterval) {
    tavi::dispatchMain([weak = weak_from_this()] {
      if (auto self = weak.lock()) self->onUploadTimerExpired();
    });
  }
  scheduleTimer();
}

void ZCLogManager::scheduleTimer() {
  // Dropping the earlier task first keeps a repeated call from leaving two timers running.
  cancelTimer();
  std::weak_ptr<ZCLogManager> weak = weak_from_this();
  uint64_t task = tavi::RunLoop::main().scheduleAfter(kUploadInterval, [weak] {
    if (auto self = weak.lock()) {
      {
        // This task has fired, so its number is cleared before scheduleTimer() would try to cancel
        // it. The inner scope frees the mutex that scheduleTimer() needs.
        std::lock_guard<std::mutex> lock(self->mutex_);
        self->timerTask_ = 0;
      }
      // The next round is set before the upload starts, so it does not depend on how this one
      // ends.
      self->scheduleTimer();
      self->onUploadTimerExpired();
    }
  });
  std::lock_guard<std::mutex> lock(mutex_);
  timerTask_ = task;
}

void ZCLogManager::cancelTimer() {
  uint64_t task;
  {
    // The number is taken and cleared in one step, so of two concurrent callers only one
    // unschedules the task.
    std::lock_guard<std::mutex> lock(mutex_);
    task = timerTask_;
    timerTask_ = 0;
  }
  if (task != 0) tavi::RunLoop::main().unschedule(task);
}

// One upload pass. The logger stays stopped until finish runs, so every path from here on has to
// end in finish.
void ZCLogManager::onUploadTimerExpired() {
  if (!logEnabled()) return;
  logger_.stopLog();
  std::string appKey;
  std::optional<std::string> token;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    appKey = appKey_;
    token = token_;
  }
  std::weak_ptr<ZCLogManager> weak = weak_from_this();
  // The log is reset while the logger is still stopped, and writing resumes only if logging was
  // not turned off during the upload. The start time moves on only after an accepted upload, so
  // after a failure the interval still counts from the earlier time.
  auto finish = [weak](bool accepted) {
    auto self = weak.lock();
    if (!self) return;
    if (accepted) self->logger_.resetLogFile();
    if (self->logEnabled()) self->logger_.startLog();
    if (accepted) {
      tavi::UserDefaults::standard().setDouble(now(), kStartTimeKey);
      // A failed write is logged by the store, and the next change writes again.
      (void)tavi::UserDefaults::standard().synchronize();
    }
  };
  // With no address to send to, the pass ends as not accepted: the log is kept and writing
  // resumes.
  if (uploadUrl_.empty()) {
    finish(false);
    return;
  }
  std::string url = uploadUrl_;
  ZCLogger* logger = &logger_;
  // Reading the log is kept off the main thread. The block holds the manager only weakly, through
  // finish.
  tavi::dispatchGlobal([url, appKey, token, logger, finish] {
    std::string data = logger->getExistingLog();
    auto uploader = std::make_shared<ZCLogUploader>();
    // The completion captures the uploader, which keeps it alive until the answer arrives.
    uploader->uploadFileWithURL(url, data, appKey, token, [finish, uploader](long status, int) {
      // Only an accepted upload lets the logs go; any other answer keeps them for the next pass.
      finish(status >= 200 && status < 300);
    });
  });
}
