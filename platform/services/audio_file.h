// The recorder into a file and the player of a file that voice replies use, over the stand-in
// microphone of audio.h: what the microphone hears between record() and the stop is written as an
// AAC file (aac_file.h); a player decodes a file once and "plays" it on the main loop's clock, so a
// 12-second reply ends when a test has advanced the manual clock by 12 seconds. The speaker keeps
// a log of what was played, for tests.
//
// The microphone permission has the phone's four answers. It comes from setMicrophonePermission, else
// from the microphone's setting in audio.h (granted, or refused when TAVI_MICROPHONE is "denied");
// asking while it is undetermined answers with what tests set (granted by default).
//
// Main thread only; reports come on the main loop, never inside the call that caused them.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/services/aac_file.h"
#include "platform/services/audio.h"

namespace tavi {

enum class MicrophonePermission { Undetermined, Denied, Granted, Restricted };

MicrophonePermission microphonePermission();
// Tests: the permission now (nullopt: from the microphone's setting) and the answer to the next question.
void setMicrophonePermission(std::optional<MicrophonePermission> permission);
void setMicrophonePermissionAnswer(bool granted);
// Asks for the permission; `answer` comes on the main loop. Once answered, the permission is that answer.
void requestMicrophonePermission(std::function<void(bool granted)> answer);

// Records what the microphone hears into one file.
class AudioFileRecorder : public std::enable_shared_from_this<AudioFileRecorder> {
 public:
  // Called once per recording that stops: successfully = the file was written.
  using Finished = std::function<void(bool successfully)>;

  AudioFileRecorder(std::string path, AacSettings settings);
  ~AudioFileRecorder();
  AudioFileRecorder(const AudioFileRecorder&) = delete;
  AudioFileRecorder& operator=(const AudioFileRecorder&) = delete;

  const std::string& path() const { return path_; }
  void setFinished(Finished finished) { finished_ = std::move(finished); }
  // False when the file's folder does not exist.
  bool prepareToRecord() const;
  // Starts; stops by itself after `maxSeconds` (0: no limit). False without the permission, while
  // recording, or when the folder is missing.
  bool recordForDuration(double maxSeconds);
  bool isRecording() const { return microphone_.isRecording(); }
  double currentTime() const { return microphone_.currentTime(); }
  // Stops and writes the file; the report follows on the main loop.
  void stop();
  // Stops without a report and removes the file.
  void deleteRecording();

 private:
  void finish(bool write);
  std::string path_;
  AacSettings settings_;
  AudioRecorder microphone_;
  Finished finished_;
  uint64_t generation_ = 0;
};

// Plays one file's sound, decoded when made.
class AudioFilePlayer : public std::enable_shared_from_this<AudioFilePlayer> {
 public:
  // Called when the sound reaches its end (successfully) or cannot go on.
  using Finished = std::function<void(bool successfully)>;

  // nullptr (with the reason logged) when the file cannot be read as AAC.
  static std::shared_ptr<AudioFilePlayer> playerWithContentsOfFile(const std::string& path);
  ~AudioFilePlayer();
  AudioFilePlayer(const AudioFilePlayer&) = delete;
  AudioFilePlayer& operator=(const AudioFilePlayer&) = delete;

  void setFinished(Finished finished) { finished_ = std::move(finished); }
  double duration() const { return sound_.seconds(); }
  // Plays from the current time (from the start after the end). False when there is no sound.
  bool play();
  void pause();
  // Ends playing; the current time stays.
  void stop();
  bool isPlaying() const { return playing_; }
  double currentTime() const;

  // What the speaker played so far, one entry per stretch of playing (tests).
  struct Played {
    std::string path;
    double from = 0;
    double to = 0;
  };
  static std::vector<Played>& speakerLog();

 private:
  AudioFilePlayer(std::string path, PcmAudio sound) : path_(std::move(path)), sound_(std::move(sound)) {}
  void halt();
  std::string path_;
  PcmAudio sound_;
  Finished finished_;
  bool playing_ = false;
  double position_ = 0;
  double startedAt_ = 0;
  uint64_t generation_ = 0;
};

}  // namespace tavi
