// The chat library's one logger. Every line goes to the console when its level reaches the console
// threshold, and to "zc.log" in the library's cache directory when file logging is on and the line
// asks to be saved (or every line is saved). Levels: 2 details, 4 events, 5 warnings, 6 errors,
// 7 misuse. Never log a chat token or a message payload.
//
// Threads: every operation may be called from any thread. File work (opening, writing, closing,
// emptying) runs in call order on the serial queue "zi.dadododar.idazuvUriza", so switching logging
// off or emptying the files never overtakes a line queued before it.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

namespace tavi {
class SerialQueue;
}

class ZCLogger {
 public:
  // The process's logger over zephImageCacheDirectory(); made on first use with file logging off,
  // which also switches the engine's protocol log off.
  static ZCLogger& sharedLogger();
  // A logger over `directory` (tests); the singleton uses the library's cache directory.
  explicit ZCLogger(std::string directory);
  ~ZCLogger();
  ZCLogger(const ZCLogger&) = delete;
  ZCLogger& operator=(const ZCLogger&) = delete;

  void log(const std::string& text, uint64_t level, bool save);

  void startLog() { setLoging(true); }
  void stopLog() { setLoging(false); }
  void setLoging(bool on);
  bool loging() const { return loging_; }
  void setConsoleLogLevel(uint64_t level) { consoleLogLevel_ = level; }
  uint64_t consoleLogLevel() const { return consoleLogLevel_; }
  void setSaveAllLog(bool saveAll) { saveAllLog_ = saveAll; }
  bool saveAllLog() const { return saveAllLog_; }

  const std::string& logFilePath() const { return logFilePath_; }
  const std::string& stackLogFilePath() const { return stackLogFilePath_; }

  // gzip of "[SDK LOG]\n" + zc.log + "\n\n[STACK LOG]\n" + zcprotocol.log (a missing file adds
  // nothing). Waits for the lines already queued.
  std::string getExistingLog();
  // Empties both files (zcprotocol.log keeps a single "\n").
  void resetLogFile();
  // Local time "MM-dd HH:mm:ss.SSS".
  static std::string getTime();
  // Appends `text` to zc.log on the logger queue.
  void writeFile(const std::string& text);
  // Waits until the queued file work has run (tests).
  void flush();

 private:
  std::string directory_;
  std::string logFilePath_;
  std::string stackLogFilePath_;
  std::atomic<bool> loging_{false};
  std::atomic<uint64_t> consoleLogLevel_{5};
  std::atomic<bool> saveAllLog_{false};
  int fd_ = -1;  // logger queue only
  std::unique_ptr<tavi::SerialQueue> queue_;
};

// Shorthand for ZCLogger::sharedLogger().log(text, level, save).
void ZCLog(const std::string& text, uint64_t level, bool save = false);
