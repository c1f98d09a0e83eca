// Voice files of inquiry replies: AAC in an MPEG-4 container, written from 16-bit PCM and read back
// into 16-bit PCM (libavcodec, libavformat, libswresample).
//
// Reading accepts MPEG-4 containers holding AAC only: the files come from other users through the
// server, and nothing else of the media libraries' many formats is offered to them. Any thread; the
// functions share no state.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tavi {

// Interleaved 16-bit samples.
struct PcmAudio {
  int sampleRate = 0;
  int channels = 0;
  std::vector<int16_t> samples;

  size_t frames() const { return channels > 0 ? samples.size() / static_cast<size_t>(channels) : 0; }
  double seconds() const { return sampleRate > 0 ? static_cast<double>(frames()) / sampleRate : 0; }
};

// What a recording is written as.
struct AacSettings {
  int sampleRate = 16000;
  int channels = 2;
  int64_t bitRate = 64000;
};

// Writes `pcm` (any rate, one or two channels) as an AAC file with `settings`, converting rate and
// channels; replaces the file. False, with the reason logged and nothing left at `path`, when the
// PCM is empty or malformed or the file cannot be written.
[[nodiscard]] bool writeAacFile(const std::string& path, const PcmAudio& pcm, const AacSettings& settings = {});

// The decoded sound of an AAC file at its own rate and channels; nullopt for a missing file or one
// that is not AAC in an MPEG-4 container.
std::optional<PcmAudio> readAacFile(const std::string& path);

// Seconds of sound in an AAC file (a path, or an "http://" address read with a 5 s time-out), from
// its container; 0 when it cannot be read.
double aacFileDuration(const std::string& path);

}  // namespace tavi
