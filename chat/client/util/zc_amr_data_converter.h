// Voice conversion between AMR-NB in the single-channel AMR storage format ("#!AMR\n" and frames,
// also unwrapped from a 3GP container) and 8 kHz 16-bit mono PCM in a WAV file image.
//
// Stateless; every call makes and releases its own codec, so calls may run on any thread at once.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

class ZCAMRDataConverter {
 public:
  static ZCAMRDataConverter& sharedAMRDataConverter();

  // The WAV image (48-byte header, then 320 bytes per frame); the AMR data itself when not even one
  // frame can be read; nullopt for no data or data without the magic (after the 3GP attempt).
  [[nodiscard]] std::optional<std::string> decodeAMRToWAVE(const std::optional<std::string>& data) const;
  // AMR-NB file data from raw PCM, a WAV image (from its "data" chunk) or a Core Audio Format file,
  // at the configured mode (`mode` 0..7 overrides it). nullopt for no data or no samples.
  [[nodiscard]] std::optional<std::string> encodeWAVEToAMR(const std::optional<std::string>& data, int channels, int bitsPerSample,
                                             int mode = -1) const;

  // Size of one stored frame of type 0..7, header byte included; 0 for other types.
  static int frameSize(int frameType);
  // "#!AMR\n" and the payload of the second box of a 3GP file; the data unchanged otherwise.
  static std::string extract3gp(const std::string& data);
};
