/*
 * Builds and parses WAV images, and simulates a microphone and a speaker on top of them. A
 * recorder notes only when it started; the samples are made at the stop, from the elapsed time. A
 * player works out a sound's duration from its header and schedules the end on the main loop.
 * Permission and microphone source are process-wide settings shared by all recorders.
 */
#include "platform/services/audio.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "platform/foundation/clock.h"
#include "platform/foundation/files.h"
#include "platform/foundation/log.h"
#include "platform/foundation/run_loop.h"

namespace tavi {
namespace {

// Three states: true, false, or empty, which leaves the decision to the environment.
std::optional<bool>& permissionSetting() {
  static std::optional<bool> granted;
  return granted;
}

std::optional<std::string>& sourceSetting() {
  static std::optional<std::string> wav;
  return wav;
}

void putU32(std::string& out, uint32_t v) {
  // Lowest byte first, as RIFF wants it: 8000 (0x1F40) becomes 40 1F 00 00.
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>(v >> (8 * i)));
}
void putU16(std::string& out, uint16_t v) {
  out.push_back(static_cast<char>(v));
  out.push_back(static_cast<char>(v >> 8));
}
uint32_t getU32(const std::string& in, size_t at) {
  uint32_t v = 0;
  // The cast to uint8_t keeps bytes of 0x80 and above from being sign-extended into the higher
  // bits. Callers must make sure that four bytes exist at `at`.
  for (int i = 3; i >= 0; --i) v = v << 8 | static_cast<uint8_t>(in[at + i]);
  return v;
}
uint16_t getU16(const std::string& in, size_t at) {
  return static_cast<uint16_t>(static_cast<uint8_t>(in[at]) | static_cast<uint8_t>(in[at + 1]) << 8);
}

struct WavInfo {
  int rate = 0;
  int channels = 0;
  int bits = 0;
  size_t dataStart = 0;
  size_t dataLength = 0;
};

// The format and the sample data of a RIFF WAV image; nothing for anything else.
std::optional<WavInfo> readWav(const std::string& wav) {
  if (wav.size() < 12 || wav.compare(0, 4, "RIFF") != 0 || wav.compare(8, 4, "WAVE") != 0) return std::nullopt;
  WavInfo info;
  size_t at = 12;
  while (at + 8 <= wav.size()) {
    const std::string id = wav.substr(at, 4);
    const size_t length = getU32(wav, at + 4);
    const size_t body = at + 8;
    if (id == "fmt " && body + 16 <= wav.size()) {
      info.channels = getU16(wav, body + 2);
      info.rate = static_cast<int>(getU32(wav, body + 4));
      info.bits = getU16(wav, body + 14);
    } else if (id == "data") {
      info.dataStart = body;
      // The length field may claim more than the image holds, so it is cut to the bytes present.
      info.dataLength = std::min(length, wav.size() - body);
      break;
    }
    // Chunks are padded to an even size: a body of 5 bytes moves `at` on by 8 + 5 + 1 = 14.
    at = body + length + (length & 1);
  }
  // A start of 0 means that no data chunk was found, since a real one begins at 20 or later. The
  // walk ends at the data, so a format chunk behind it is not seen.
  if (info.rate <= 0 || info.channels <= 0 || info.bits <= 0 || info.dataStart == 0) return std::nullopt;
  return info;
}

// What the microphone hears: the looped source's samples, else a soft tone.
std::vector<int16_t> microphoneSamples(size_t count) {
  std::optional<std::string> source = sourceSetting();
  if (!source) {
    if (const char* path = std::getenv("TAVI_MICROPHONE_WAV")) source = readFile(path);
  }
  std::vector<int16_t> loop;
  if (source) {
    if (auto info = readWav(*source); info && info->bits == 16) {
      // Steps a whole frame at a time and keeps the first channel: 2 bytes for mono, 4 for stereo.
      for (size_t i = 0; i + 1 < info->dataLength; i += 2 * static_cast<size_t>(info->channels)) {
        loop.push_back(static_cast<int16_t>(getU16(*source, info->dataStart + i)));
      }
    }
  }
  std::vector<int16_t> samples(count);
  for (size_t i = 0; i < count; ++i) {
    // A source that is missing, unreadable or not 16-bit leaves the loop empty, which selects the
    // tone and also avoids a modulo by zero.
    samples[i] = loop.empty() ? static_cast<int16_t>(3000 * std::sin(2 * M_PI * 440.0 * static_cast<double>(i) / AudioRecorder::kSampleRate))
                              : loop[i % loop.size()];
  }
  return samples;
}

}  // namespace

std::string makeWav(const std::vector<int16_t>& samples, int sampleRate) {
  std::string wav = "RIFF";
  const uint32_t dataBytes = static_cast<uint32_t>(samples.size() * 2);
  // The RIFF size leaves out its own 8-byte head: 4 for "WAVE", 24 for the format chunk, 8 for the
  // data head, then the samples. Three samples give 36 + 6 = 42.
  putU32(wav, 36 + dataBytes);
  wav += "WAVEfmt ";
  putU32(wav, 16);
  putU16(wav, 1);  // PCM
  putU16(wav, 1);  // mono
  putU32(wav, static_cast<uint32_t>(sampleRate));
  // Bytes per second, two for each mono sample: 16000 at 8 kHz. The next two fields are the bytes
  // per frame and the bits per sample.
  putU32(wav, static_cast<uint32_t>(sampleRate * 2));
  putU16(wav, 2);
  putU16(wav, 16);
  wav += "data";
  putU32(wav, dataBytes);
  for (int16_t sample : samples) putU16(wav, static_cast<uint16_t>(sample));
  return wav;
}

std::optional<WavSamples> readWavSamples(const std::string& wav) {
  auto info = readWav(wav);
  if (!info || info->bits != 16) return std::nullopt;
  WavSamples out{info->rate, info->channels, {}};
  out.samples.reserve(info->dataLength / 2);
  // The bound needs both bytes of a sample, so an odd last byte is dropped.
  for (size_t i = 0; i + 1 < info->dataLength; i += 2) {
    out.samples.push_back(static_cast<int16_t>(getU16(wav, info->dataStart + i)));
  }
  return out;
}

bool AudioRecorder::isPermissionGranted() {
  if (permissionSetting()) return *permissionSetting();
  const char* setting = std::getenv("TAVI_MICROPHONE");
  return !(setting && std::string(setting) == "denied");
}

void AudioRecorder::setPermissionGranted(std::optional<bool> granted) { permissionSetting() = granted; }

void AudioRecorder::setMicrophoneSource(std::optional<std::string> wav) { sourceSetting() = std::move(wav); }

bool AudioRecorder::record(double maxSeconds) {
  if (recording_ || !isPermissionGranted()) return false;
  recording_ = true;
  startedAt_ = Clock::current().now();
  maxSeconds_ = maxSeconds;
  return true;
}

double AudioRecorder::currentTime() const {
  if (!recording_) return 0;
  const double elapsed = Clock::current().now() - startedAt_;
  // A stop that comes late (a screen freed mid-recording, a clock that jumped) must not size the
  // sound by the whole gap: that asks for more memory than there is.
  return maxSeconds_ > 0 ? std::min(elapsed, maxSeconds_) : elapsed;
}

std::optional<std::string> AudioRecorder::stop() {
  if (!recording_) return std::nullopt;
  // Must be read before the flag is cleared, because currentTime() gives 0 when not recording.
  const double seconds = currentTime();
  recording_ = false;
  // A clock set back would give a negative time, which must not be cast to size_t. Three seconds
  // make 24000 samples.
  const auto count = static_cast<size_t>(std::max(0.0, seconds) * kSampleRate);
  return makeWav(microphoneSamples(count), kSampleRate);
}

AudioPlayer& AudioPlayer::shared() {
  static AudioPlayer player;
  return player;
}

double AudioPlayer::durationOf(const std::string& wav) {
  auto info = readWav(wav);
  if (!info) return 0;
  // For 8 kHz, 16-bit mono this is 16000, so 48000 bytes of data last 3 seconds.
  const double bytesPerSecond = static_cast<double>(info->rate) * info->channels * (info->bits / 8.0);
  return bytesPerSecond > 0 ? static_cast<double>(info->dataLength) / bytesPerSecond : 0;
}

bool AudioPlayer::play(const std::string& wav, std::function<void(bool finished)> completion) {
  const double duration = durationOf(wav);
  if (duration <= 0) {
    logMessage(LogLevel::Info, "Audio", "nothing to play");
    return false;
  }
  // Comes after the duration check, so a refused sound leaves the current one playing, and before
  // the new completion is stored, so the old one gets its `false`.
  stop();
  ++plays_;
  completion_ = std::move(completion);
  task_ = RunLoop::main().scheduleAfter(duration, [this] {
    // The state is cleared before the completion is called, so that it sees a stopped player and
    // may start the next sound without having its completion wiped.
    task_ = 0;
    auto done = std::move(completion_);
    completion_ = nullptr;
    if (done) done(true);
  });
  return true;
}

void AudioPlayer::stop() {
  if (task_ == 0) return;
  RunLoop::main().unschedule(task_);
  task_ = 0;
  auto done = std::move(completion_);
  completion_ = nullptr;
  if (done) done(false);
}

}  // namespace tavi
