// Stand-ins for the microphone and the speaker, as voice messages use them: 8 kHz, 16-bit, mono
// PCM in WAV file images (the chat library turns them into AMR-NB for the wire and back).
//
// AudioRecorder hears what the machine's "microphone" gives: the WAV file named by the setting
// TAVI_MICROPHONE_WAV (or AudioRecorder::setMicrophoneSource in tests), played in a loop, else a
// soft 440 Hz tone. A recording lasts what the clock says between record() and stop(), so tests
// record a 3-second message by advancing the manual clock. The permission comes from
// TAVI_MICROPHONE ("denied" refuses it) or setPermissionGranted.
//
// AudioPlayer plays one sound at a time. Nothing is heard: a sound plays for its duration on the
// main loop's clock and then calls its completion (finished = true); stopping, or playing another
// sound, ends it early (finished = false).
//
// Main thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace tavi {

class AudioRecorder {
 public:
  static constexpr int kSampleRate = 8000;

  static bool isPermissionGranted();
  static void setPermissionGranted(std::optional<bool> granted);
  // A WAV image the microphone plays in a loop (nothing: the setting, else the tone).
  static void setMicrophoneSource(std::optional<std::string> wav);

  // Starts recording; false without permission or while recording. With `maxSeconds` above 0 the
  // recording never holds more than that, however late it is stopped.
  bool record(double maxSeconds = 0);
  bool isRecording() const { return recording_; }
  // Seconds recorded so far.
  double currentTime() const;
  // Ends the recording: the WAV image of what was heard (nullopt when nothing was recording).
  std::optional<std::string> stop();
  // Ends it and throws it away.
  void cancel() { recording_ = false; }

 private:
  bool recording_ = false;
  double startedAt_ = 0;
  double maxSeconds_ = 0;
};

class AudioPlayer {
 public:
  static AudioPlayer& shared();

  // Plays `wav` (a WAV image); false (and no completion) when it holds no sound.
  bool play(const std::string& wav, std::function<void(bool finished)> completion);
  void stop();
  bool isPlaying() const { return task_ != 0; }
  // The seconds of sound in a WAV image; 0 when it is none.
  static double durationOf(const std::string& wav);
  // Sounds played so far (tests).
  int playCount() const { return plays_; }

 private:
  uint64_t task_ = 0;
  std::function<void(bool)> completion_;
  int plays_ = 0;
};

// Builds a WAV image of 16-bit mono samples at `sampleRate`.
std::string makeWav(const std::vector<int16_t>& samples, int sampleRate);
// The interleaved samples, rate and channels of a 16-bit WAV image; nullopt for anything else.
struct WavSamples {
  int sampleRate = 0;
  int channels = 0;
  std::vector<int16_t> samples;
};
std::optional<WavSamples> readWavSamples(const std::string& wav);

}  // namespace tavi
