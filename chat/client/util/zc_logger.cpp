/*
 * Writes log lines to the console and to a file, and packs or empties the log files on request.
 * log() decides on the calling thread, from atomic flags, where a line goes; the file part is
 * handed to a serial queue. The file descriptor belongs to that queue: setLoging() opens and
 * closes it there, and writeFile() uses it there. Work that must have finished before the caller
 * goes on uses sync instead of async.
 */
#include "chat/client/util/zc_logger.h"

#include <fcntl.h>
#include <unistd.h>

#include "chat/client/util/zc_utilities.h"
#include "chat/engine/engine_api.h"
#include "platform/foundation/clock.h"
#include "platform/foundation/compression.h"
#include "platform/foundation/date.h"
#include "platform/foundation/dispatch.h"
#include "platform/foundation/files.h"
#include "platform/foundation/log.h"

namespace {

void truncateTo(const std::string& path, std::string_view text) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) return;
  if (!text.empty() && ::write(fd, text.data(), text.size()) < 0) {
  }
  ::close(fd);
}

}  // namespace

ZCLogger& ZCLogger::sharedLogger() {
  static ZCLogger* logger = [] {
    auto* made = new ZCLogger(ZCUtilities::zephImageCacheDirectory());
    made->setLoging(false);
    return made;
  }();
  return *logger;
}

// The paths are built from directory_, not from the parameter, which has already been moved from.
// This relies on directory_ being declared before them in the class.
ZCLogger::ZCLogger(std::string directory)
    : directory_(std::move(directory)),
      logFilePath_(tavi::joinPath(directory_, "zc.log")),
      stackLogFilePath_(tavi::joinPath(directory_, "zcprotocol.log")),
      queue_(std::make_unique<tavi::SerialQueue>("zi.dadododar.idazuvUriza")) {}

ZCLogger::~ZCLogger() {
  // The queued blocks capture this. Waiting on the serial queue lets them finish before the
  // members go away, and the descriptor is closed after the last queued line.
  queue_->sync([this] {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  });
}

void ZCLogger::log(const std::string& text, uint64_t level, bool save) {
  // Saving all lines replaces only the per-line save flag; nothing is queued while file logging is
  // off. The time is taken here, so it is the time of the call and not of the later write.
  if (loging_ && (save || saveAllLog_)) {
    writeFile(getTime() + " " + text + "\n");
  }
  // With the default threshold of 5, a level 4 line stays off the console. If the threshold is
  // lowered it appears as Info, while 5 maps to Warning and 6 and above to Error.
  if (level >= consoleLogLevel_) {
    tavi::LogLevel console = level >= 6 ? tavi::LogLevel::Error
                             : level >= 5 ? tavi::LogLevel::Warning
                                          : tavi::LogLevel::Info;
    tavi::logMessage(console, "ZephCloud", "[ZephCloud]" + text);
  }
}

void ZCLogger::setLoging(bool on) {
  zc_engine_set_logging(on ? 1 : 0);
  loging_ = on;
  // The flag changes at once but the file follows in queue order, so lines queued before a
  // switch-off are still written before the close. Testing fd_ makes a repeated switch-on keep the
  // open file.
  queue_->async([this, on] {
    if (on && fd_ < 0) {
      (void)tavi::makeDirectories(directory_);  // a missing folder shows as the open failing below
      fd_ = ::open(logFilePath_.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    } else if (!on && fd_ >= 0) {
      ::close(fd_);
      fd_ = -1;
    }
  });
}

void ZCLogger::writeFile(const std::string& text) {
  queue_->async([this, text] {
    if (fd_ < 0) return;
    size_t done = 0;
    while (done < text.size()) {
      // write may accept only part of the text, so the loop continues from where it stopped. An
      // error or a zero result drops the rest of this line.
      ssize_t n = ::write(fd_, text.data() + done, text.size() - done);
      if (n <= 0) return;
      done += static_cast<size_t>(n);
    }
  });
}

void ZCLogger::flush() { queue_->sync([] {}); }

std::string ZCLogger::getExistingLog() {
  std::string all = "[SDK LOG]\n";
  queue_->sync([&] {
    if (auto sdk = tavi::readFile(logFilePath_)) all += *sdk;
    all += "\n\n[STACK LOG]\n";
    if (auto stack = tavi::readFile(stackLogFilePath_)) all += *stack;
  });
  // Compression runs after the queue is released, so it does not hold up waiting log lines. If it
  // fails the result is an empty string.
  return tavi::gzip(all).value_or(std::string());
}

void ZCLogger::resetLogFile() {
  queue_->sync([this] {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    (void)tavi::makeDirectories(directory_);  // a missing folder shows as the truncation failing below
    truncateTo(logFilePath_, "");
    // Emptied in place: the engine may hold the protocol log open.
    truncateTo(stackLogFilePath_, "\n");
  });
}

std::string ZCLogger::getTime() {
  return tavi::formatDate(tavi::Clock::current().now(), "MM-dd HH:mm:ss.SSS");
}

void ZCLog(const std::string& text, uint64_t level, bool save) { ZCLogger::sharedLogger().log(text, level, save); }
