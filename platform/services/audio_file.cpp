/*
 * Records the simulated microphone into AAC files and plays such files back in clock time. A
 * recording runs through AudioRecorder; at its end the WAV image is unpacked, encoded and written,
 * and the result is posted to the main loop. Recorder and player both number their runs, so a
 * timer left over from an earlier run finds another number and does nothing. Their timers hold
 * weak pointers, so objects must be owned by a shared_ptr for limits and ends to work.
 */
#include "platform/services/audio_file.h"

#include <algorithm>

#include "platform/foundation/clock.h"
#include "platform/foundation/dispatch.h"
#include "platform/foundation/files.h"
#include "platform/foundation/log.h"

namespace tavi {
namespace {

constexpr const char* kTag = "audio";

std::optional<MicrophonePermission>& permissionOverride() {
  static std::optional<MicrophonePermission> permission;
  return permission;
}
bool& permissionAnswer() {
  static bool granted = true;
  return granted;
}

std::string folderOf(const std::string& path) {
  const auto slash = path.find_last_of('/');
  // "a/b.aac" gives "a", "/b.aac" gives "/", and a bare "b.aac" gives ".".
  return slash == std::string::npos ? std::string(".") : (slash == 0 ? std::string("/") : path.substr(0, slash));
}

}  // namespace

MicrophonePermission microphonePermission() {
  if (permissionOverride()) return *permissionOverride();
  return AudioRecorder::isPermissionGranted() ? MicrophonePermission::Granted : MicrophonePermission::Denied;
}

void setMicrophonePermission(std::optional<MicrophonePermission> permission) {
  permissionOverride() = permission;
  if (permission) {
    // Keeps the underlying microphone in step. It knows only yes and no, so Undetermined and
    // Restricted refuse recording too.
    AudioRecorder::setPermissionGranted(*permission == MicrophonePermission::Granted);
  } else {
    AudioRecorder::setPermissionGranted(std::nullopt);
    permissionAnswer() = true;
  }
}

void setMicrophonePermissionAnswer(bool granted) { permissionAnswer() = granted; }

void requestMicrophonePermission(std::function<void(bool granted)> answer) {
  bool granted = microphonePermission() == MicrophonePermission::Granted;
  if (microphonePermission() == MicrophonePermission::Undetermined) {
    granted = permissionAnswer();
    // Stored before the answer is delivered, so a second request gets the same one without asking
    // again.
    setMicrophonePermission(granted ? MicrophonePermission::Granted : MicrophonePermission::Denied);
  }
  dispatchMain([answer = std::move(answer), granted] {
    if (answer) answer(granted);
  });
}

// --- recorder --------------------------------------------------------------------------------

AudioFileRecorder::AudioFileRecorder(std::string path, AacSettings settings)
    : path_(std::move(path)), settings_(settings) {}

AudioFileRecorder::~AudioFileRecorder() = default;

bool AudioFileRecorder::prepareToRecord() const { return isDirectory(folderOf(path_)); }

bool AudioFileRecorder::recordForDuration(double maxSeconds) {
  // The microphone comes last because its call starts the recording; the checks before it change
  // nothing.
  if (isRecording() || !prepareToRecord() || !microphone_.record(maxSeconds)) return false;
  const uint64_t generation = ++generation_;
  if (maxSeconds > 0) {
    std::weak_ptr<AudioFileRecorder> weak = weak_from_this();
    dispatchAfter(maxSeconds, [weak, generation] {
      // Fails once the recorder is gone. The number check stops an old limit from ending a newer
      // recording: stopped at 3 s and restarted, the file must not be cut when the first 60 s are
      // over.
      auto self = weak.lock();
      if (self && self->generation_ == generation && self->isRecording()) self->finish(true);
    });
  }
  return true;
}

void AudioFileRecorder::stop() {
  if (isRecording()) finish(true);
}

void AudioFileRecorder::deleteRecording() {
  // Makes the pending limit stale; cancelling the microphone directly instead of calling finish()
  // is what keeps the report away.
  ++generation_;
  microphone_.cancel();
  if (fileExists(path_) && !removeItem(path_)) TAVI_LOG(Warning, kTag, "cannot remove " + path_);
}

void AudioFileRecorder::finish(bool write) {
  ++generation_;
  auto wav = microphone_.stop();
  bool written = false;
  if (write && wav) {
    // The microphone hands over a WAV image, while the encoder wants bare samples with their rate
    // and channels.
    if (auto heard = readWavSamples(*wav)) {
      written = writeAacFile(path_, PcmAudio{heard->sampleRate, heard->channels, std::move(heard->samples)}, settings_);
    }
  }
  std::weak_ptr<AudioFileRecorder> weak = weak_from_this();
  // The handler is looked up when the report runs, so one set or replaced after the stop is the
  // one called.
  dispatchMain([weak, written] {
    auto self = weak.lock();
    if (self && self->finished_) self->finished_(written);
  });
}

// --- player ----------------------------------------------------------------------------------

std::shared_ptr<AudioFilePlayer> AudioFilePlayer::playerWithContentsOfFile(const std::string& path) {
  auto sound = readAacFile(path);
  if (!sound || sound->frames() == 0) {
    TAVI_LOG(Warning, kTag, "no sound in " + path);
    return nullptr;
  }
  return std::shared_ptr<AudioFilePlayer>(new AudioFilePlayer(path, std::move(*sound)));
}

AudioFilePlayer::~AudioFilePlayer() = default;

std::vector<AudioFilePlayer::Played>& AudioFilePlayer::speakerLog() {
  static std::vector<Played> log;
  return log;
}

double AudioFilePlayer::currentTime() const {
  if (!playing_) return position_;
  // `position_` is where this stretch began; the time since then is added, capped at the end in
  // case the timer runs late.
  return std::min(duration(), position_ + (Clock::current().now() - startedAt_));
}

bool AudioFilePlayer::play() {
  if (playing_) return true;
  if (duration() <= 0) return false;
  if (position_ >= duration()) position_ = 0;
  playing_ = true;
  startedAt_ = Clock::current().now();
  const uint64_t generation = ++generation_;
  std::weak_ptr<AudioFilePlayer> weak = weak_from_this();
  // Only the remainder is waited for: a 4 s sound resumed at 1.5 s ends after 2.5 s.
  dispatchAfter(duration() - position_, [weak, generation] {
    auto self = weak.lock();
    if (!self || self->generation_ != generation || !self->playing_) return;
    // Halting first logs the stretch and lets the handler see a stopped player, which it may start
    // again.
    self->halt();
    // Puts the position exactly on the end, so that the next play() begins at 0.
    self->position_ = self->duration();
    if (self->finished_) self->finished_(true);
  });
  return true;
}

void AudioFilePlayer::halt() {
  // Taken before any field changes, since currentTime() depends on `playing_` and `position_`. The
  // new generation then makes the pending end stale.
  const double now = currentTime();
  speakerLog().push_back(Played{path_, position_, now});
  position_ = now;
  playing_ = false;
  ++generation_;
}

void AudioFilePlayer::pause() {
  if (playing_) halt();
}

void AudioFilePlayer::stop() { pause(); }

}  // namespace tavi
