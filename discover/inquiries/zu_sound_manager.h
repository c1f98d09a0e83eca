// ZUSoundManager: records and plays one voice file of an inquiry reply. The reply panel records the
// user's answer into its file and plays it back before sending; the inquiry detail plays replies it
// downloaded. Files are AAC in an MPEG-4 container, 16 kHz, two channels, 64 kbit/s; a recording
// stops by itself at 60 s.
//
// Errors are not reported: a file that cannot be played is logged ("error <path>") and playing it
// does nothing; a recorder that cannot be made does nothing. The delegate hears of a recording that
// stopped and was written, and of a playback that reached its end; nothing else.
//
// Main thread only; the reports come on the main loop.
#pragma once

#include <memory>
#include <string>

#include "platform/services/aac_file.h"

namespace tavi {
class AudioFilePlayer;
class AudioFileRecorder;
}  // namespace tavi

class ZUSoundManagerDelegate {
 public:
  virtual ~ZUSoundManagerDelegate() = default;
  virtual void playerDidFinishPlaying() {}
  virtual void recorderDidFinishRecording() {}
};

class ZUSoundManager : public std::enable_shared_from_this<ZUSoundManager> {
 public:
  static constexpr double kMaxRecordSeconds = 60.0;

  // Stores the two paths; nothing is opened yet. Either may be empty.
  ZUSoundManager(std::string sourceUrl, std::string destination);
  ~ZUSoundManager();
  ZUSoundManager(const ZUSoundManager&) = delete;
  ZUSoundManager& operator=(const ZUSoundManager&) = delete;

  std::string sourceUrl;
  std::string destination;
  std::weak_ptr<ZUSoundManagerDelegate> delegate;

  [[nodiscard]] const std::string& playPath() const { return sourceUrl; }
  // What recordings are written as.
  [[nodiscard]] static tavi::AacSettings settings();

  // Decodes the source file as it is now (a file that changes must be prepared again).
  void prepareToPlayAudio();
  // A new recorder for the destination.
  void prepareToRecordAudio();
  // Records for at most 60 s.
  void recordAudio();
  // Stops the recording and keeps the file.
  void saveAudio();
  // Stops the recording and deletes the file.
  void cancelCurrentAudio();
  // Plays, or pauses when playing; the next call resumes where it paused.
  void playSound();
  void stopSound();
  [[nodiscard]] bool isPlaying() const;
  [[nodiscard]] bool isRecording() const;

  // Seconds of the prepared source; 0 before preparing or without a file.
  [[nodiscard]] double duration() const;
  // Seconds played of the prepared source (where a paused play resumes).
  [[nodiscard]] double currentTime() const;
  // Seconds of the media at `path`: text that begins with "file://" or "http://" is a URL, any
  // other a file path; 0 when it cannot be read.
  [[nodiscard]] static double durationWithPath(const std::string& path);

 private:
  std::shared_ptr<tavi::AudioFilePlayer> player_;
  std::shared_ptr<tavi::AudioFileRecorder> recorder_;
  std::string assetPath_;
  bool hasAsset_ = false;
};
