/*
 * Converts voice data between AMR-NB and 8 kHz PCM with the opencore-amrnb codec. Decoding checks
 * the magic, tries to unwrap a 3GP container when it is absent, then walks the frames and puts a
 * WAV header before the collected samples. Encoding finds where the samples start, turns blocks of
 * input into 160 mono 16-bit samples and appends the encoded frames to the magic. The byte helpers
 * fix the byte order, so the results do not depend on the host's.
 */
#include "chat/client/util/zc_amr_data_converter.h"

#include <opencore-amrnb/interf_dec.h>
#include <opencore-amrnb/interf_enc.h>

#include <cstring>

#include "chat/client/util/zc_local_configuration.h"
#include "chat/client/util/zc_logger.h"
#include "platform/foundation/text.h"

namespace {

constexpr char kMagic[] = "#!AMR\n";
// Leaves out the terminating zero of the array, which must not get into the file or the prefix
// test.
constexpr size_t kMagicSize = 6;
// One AMR-NB frame covers 20 ms, which is 160 samples at 8000 Hz, or 320 bytes as 16-bit PCM.
constexpr int kSamplesPerFrame = 160;

// The caller must make sure that four bytes exist at the position. Going through unsigned char
// matters: where char is signed, a byte such as 0xFF would otherwise widen to a negative value and
// spoil the higher bytes.
uint32_t bigEndian32(const std::string& data, size_t at) {
  return (static_cast<uint32_t>(static_cast<unsigned char>(data[at])) << 24) |
         (static_cast<uint32_t>(static_cast<unsigned char>(data[at + 1])) << 16) |
         (static_cast<uint32_t>(static_cast<unsigned char>(data[at + 2])) << 8) |
         static_cast<uint32_t>(static_cast<unsigned char>(data[at + 3]));
}

uint64_t bigEndian64(const std::string& data, size_t at) {
  return (static_cast<uint64_t>(bigEndian32(data, at)) << 32) | bigEndian32(data, at + 4);
}

uint32_t littleEndian32(const std::string& data, size_t at) {
  return static_cast<uint32_t>(static_cast<unsigned char>(data[at])) |
         (static_cast<uint32_t>(static_cast<unsigned char>(data[at + 1])) << 8) |
         (static_cast<uint32_t>(static_cast<unsigned char>(data[at + 2])) << 16) |
         (static_cast<uint32_t>(static_cast<unsigned char>(data[at + 3])) << 24);
}

void putLittle32(std::string& out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}

void putLittle16(std::string& out, uint16_t v) {
  out.push_back(static_cast<char>(v & 0xFF));
  out.push_back(static_cast<char>(v >> 8));
}

// A storage-format frame header: padding bits clear and a speech frame type.
bool isSpeechHeader(unsigned char byte) { return (byte & 0x83) == 0 && ((byte >> 3) & 0x0F) <= 7; }

// Builds a 48-byte header. The RIFF size leaves out its own first 8 bytes, hence 40 plus the
// samples: one frame of 320 bytes gives 360.
std::string wavHeader(uint32_t sampleBytes) {
  std::string out = "RIFF";
  putLittle32(out, 40 + sampleBytes);
  out += "WAVEfmt ";
  // The format chunk holds the 16 bytes of plain PCM fields and 4 zero bytes, 20 in all; the
  // offsets of "data" at 40 and of the samples at 48 follow from this.
  putLittle32(out, 20);
  putLittle16(out, 1);
  putLittle16(out, 1);
  putLittle32(out, 8000);
  putLittle32(out, 16000);
  putLittle16(out, 2);
  putLittle16(out, 16);
  putLittle32(out, 0);
  out += "data";
  putLittle32(out, sampleBytes);
  return out;
}

// Where the samples start: after the "data" chunk head of a Core Audio Format file whose first chunks
// are "desc", "free", "data", or of a WAV image; else at 0.
size_t samplesStart(const std::string& data) {
  if (tavi::hasPrefix(data, "caff")) {
    static const char* kOrder[] = {"desc", "free", "data"};
    // Chunks begin after the 8-byte file header, with a 4-byte type and an 8-byte size each. With
    // "desc" and "free" of 4 bytes each, the position goes 8, 24, 40, and the samples start at 52.
    size_t at = 8;
    for (int i = 0; i < 3; ++i) {
      if (at + 12 > data.size() || data.compare(at, 4, kOrder[i]) != 0) return 0;
      uint64_t size = bigEndian64(data, at + 4);
      if (i == 2) return at + 12;
      // The size is checked before it is added, so a huge value cannot wrap the position. The
      // "data" chunk has returned by then, so its size plays no part.
      if (size == 0 || size > data.size()) return 0;
      at += 12 + static_cast<size_t>(size);
    }
    return 0;
  }
  // A RIFF header is not audio: begin at the "data" chunk.
  if (data.size() >= 12 && data.compare(0, 4, "RIFF") == 0 && data.compare(8, 4, "WAVE") == 0) {
    size_t at = 12;
    while (at + 8 <= data.size()) {
      uint32_t size = littleEndian32(data, at + 4);
      if (data.compare(at, 4, "data") == 0) return at + 8;
      // RIFF chunks are padded to an even length: a chunk of 5 bytes advances by 8 + 5 + 1 = 14.
      at += 8 + static_cast<size_t>(size) + (size & 1);
    }
    // Without a "data" chunk the end of the data is returned, which the encoder treats as having
    // no samples.
    return data.size();
  }
  return 0;
}

}  // namespace

ZCAMRDataConverter& ZCAMRDataConverter::sharedAMRDataConverter() {
  static ZCAMRDataConverter converter;
  return converter;
}

int ZCAMRDataConverter::frameSize(int frameType) {
  static const int kSizes[] = {13, 14, 16, 18, 20, 21, 27, 32};
  return frameType >= 0 && frameType <= 7 ? kSizes[frameType] : 0;
}

std::string ZCAMRDataConverter::extract3gp(const std::string& data) {
  if (data.size() < 50 || data.compare(4, 4, "ftyp") != 0) {
    ZCLog("not android 3gp", 2);
    return data;
  }
  // The first box's size is where the second box starts, rounded down to a multiple of 4 and at
  // least 16: 26 gives 24, and 10 gives 16.
  size_t second = bigEndian32(data, 0) & ~size_t{3};
  if (second < 16) second = 16;
  // This check keeps both the read of the box size and the subtraction in the cap below within the
  // data.
  if (second + 8 > data.size()) return data;
  uint32_t boxSize = bigEndian32(data, second);
  // A box size counts its own 8-byte head, so 72 means 64 bytes of payload; 8 or less gives an
  // empty payload.
  size_t payload = boxSize > 8 ? boxSize - 8 : 0;
  payload = std::min(payload, data.size() - second - 8);
  return std::string(kMagic, kMagicSize) + data.substr(second + 8, payload);
}

std::optional<std::string> ZCAMRDataConverter::decodeAMRToWAVE(const std::optional<std::string>& input) const {
  if (!input || input->empty()) return std::nullopt;
  std::string data = *input;
  if (!tavi::hasPrefix(data, std::string_view(kMagic, kMagicSize))) data = extract3gp(data);
  // extract3gp hands back unchanged what it cannot unwrap, so the second test is what rejects data
  // that is neither format.
  if (!tavi::hasPrefix(data, std::string_view(kMagic, kMagicSize))) return std::nullopt;

  // Every frame is read by its own header (a recording may change mode); bytes that are no speech
  // header between frames are skipped, and a frame that ends exactly at the end of the data is kept.
  auto frameAt = [&](size_t at) -> int {
    if (at + 1 >= data.size() + 1 || at >= data.size()) return 0;
    unsigned char header = static_cast<unsigned char>(data[at]);
    // The frame type sits in bits 3 to 6: header 0x3C gives type 7 and 32 bytes, while 0xFF gives
    // type 15, which has no size here and so counts as no frame.
    int size = frameSize((header >> 3) & 0x0F);
    if (size == 0 || (header & 0x80) || at + static_cast<size_t>(size) > data.size()) return 0;
    return size;
  };
  size_t at = kMagicSize;
  // The prefix test guarantees at least 6 bytes, so the subtraction cannot wrap. For a 3GP input,
  // the data returned here is the unwrapped form.
  if (data.size() - at < 2 || frameAt(at) == 0) return data;

  void* decoder = Decoder_Interface_init();
  std::string samples;
  short pcm[kSamplesPerFrame];
  int frames = 0;
  while (at < data.size()) {
    int size = isSpeechHeader(static_cast<unsigned char>(data[at])) ? frameAt(at) : 0;
    if (size == 0) {
      // Moving on by one byte finds the next header after junk and also guarantees that the loop
      // ends.
      ++at;
      continue;
    }
    // The pointer includes the header byte, from which the decoder learns the mode; the last
    // argument 0 marks the frame as good.
    Decoder_Interface_Decode(decoder, reinterpret_cast<const unsigned char*>(data.data() + at), pcm, 0);
    for (short s : pcm) putLittle16(samples, static_cast<uint16_t>(s));
    ++frames;
    at += static_cast<size_t>(size);
  }
  Decoder_Interface_exit(decoder);
  ZCLog(tavi::format("frame = %d", frames), 2);
  return wavHeader(static_cast<uint32_t>(samples.size())) + samples;
}

std::optional<std::string> ZCAMRDataConverter::encodeWAVEToAMR(const std::optional<std::string>& input, int channels,
                                                              int bitsPerSample, int mode) const {
  if (!input) return std::nullopt;
  const std::string& data = *input;
  size_t at = samplesStart(data);
  // Covers empty input as well as a header with nothing after it, and keeps the first subtraction
  // in the loop condition from wrapping.
  if (at >= data.size()) return std::nullopt;
  // A mode outside 0 to 7, such as the default -1, falls back to the configured one, and if that
  // is out of range too, to 5.
  if (mode < 0 || mode > 7) mode = ZCLocalConfiguration::sharedInstance().voiceEncodeBitRate;
  if (mode < 0 || mode > 7) mode = 5;
  // Input bytes for one frame: 320 for 16-bit mono, 640 for 16-bit stereo.
  size_t frameInput = static_cast<size_t>(channels) * static_cast<size_t>(bitsPerSample / 8) * kSamplesPerFrame;
  std::string out(kMagic, kMagicSize);
  // A block size of zero, from no channels or fewer than 8 bits, would keep the loop from
  // advancing, so the result is the bare magic.
  if (frameInput == 0) return out;

  // The argument 0 turns discontinuous transmission off, so silence is encoded as ordinary speech
  // frames too.
  void* encoder = Encoder_Interface_init(0);
  short pcm[kSamplesPerFrame];
  unsigned char frame[64];
  auto byteAt = [&](size_t i) { return static_cast<unsigned char>(data[i]); };
  auto sampleAt = [&](size_t i) { return static_cast<int16_t>(byteAt(i) | (byteAt(i + 1) << 8)); };
  // The second condition keeps the position within the data after each step, so the subtraction
  // stays valid. For 1000 bytes of 16-bit mono, blocks start at 0, 320 and 640, and the last 40
  // bytes are dropped.
  while (data.size() - at >= 320 && at + frameInput <= data.size()) {
    for (int i = 0; i < kSamplesPerFrame; ++i) {
      if (bitsPerSample == 8) {
        // Unsigned 8-bit PCM has its zero at 128.
        size_t byte = at + static_cast<size_t>(i) * static_cast<size_t>(channels);
        // Scaling by 256 fills the 16-bit range: 0 becomes -32768, 128 becomes 0 and 255 becomes
        // 32512. With several channels, the first one is used.
        pcm[i] = static_cast<short>((static_cast<int>(byteAt(byte)) - 128) * 256);
      } else if (channels == 2) {
        size_t base = at + static_cast<size_t>(i) * 4;
        int16_t sum = static_cast<int16_t>(static_cast<uint16_t>(sampleAt(base) + sampleAt(base + 2)));
        pcm[i] = static_cast<short>(sum >> 1);
      } else {
        // Mono input steps by 2 bytes; with more than two channels, the step skips to the next
        // sample of the first channel.
        pcm[i] = sampleAt(at + static_cast<size_t>(i) * 2 * static_cast<size_t>(channels));
      }
    }
    int n = Encoder_Interface_Encode(encoder, static_cast<Mode>(mode), pcm, frame, 0);
    // The encoder's output already starts with the frame's header byte, so it can be appended as
    // it is.
    if (n > 0) out.append(reinterpret_cast<const char*>(frame), static_cast<size_t>(n));
    at += frameInput;
  }
  Encoder_Interface_exit(encoder);
  return out;
}
