#include "chat/client/util/zc_amr_data_converter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

namespace {

const std::string kMagic = "#!AMR\n";

std::string speech(int samples, int bits = 16, int channels = 1) {
  std::string out;
  for (int i = 0; i < samples; ++i) {
    double v = std::sin(i * 2 * M_PI * 300 / 8000.0) * 0.4 + std::sin(i * 2 * M_PI * 1100 / 8000.0) * 0.2;
    for (int c = 0; c < channels; ++c) {
      if (bits == 8) {
        out.push_back(static_cast<char>(128 + static_cast<int>(v * 127)));
      } else {
        auto s = static_cast<int16_t>(v * 32767);
        out.push_back(static_cast<char>(s & 0xFF));
        out.push_back(static_cast<char>((s >> 8) & 0xFF));
      }
    }
  }
  return out;
}

uint32_t le32(const std::string& data, size_t at) {
  uint32_t v = 0;
  std::memcpy(&v, data.data() + at, 4);
  return v;
}

// A hand-made frame of type `mode`: its header byte (type in bits 3-6, quality bit set) and zeros.
std::string frame(int mode) {
  std::string out(ZCAMRDataConverter::frameSize(mode), '\0');
  out[0] = static_cast<char>((mode << 3) | 0x04);
  return out;
}

std::vector<size_t> frameSizes(const std::string& amr) {
  std::vector<size_t> sizes;
  size_t at = kMagic.size();
  while (at < amr.size()) {
    int size = ZCAMRDataConverter::frameSize((static_cast<unsigned char>(amr[at]) >> 3) & 0x0F);
    if (size == 0) break;
    sizes.push_back(static_cast<size_t>(size));
    at += static_cast<size_t>(size);
  }
  EXPECT_EQ(at, amr.size());
  return sizes;
}

const auto& converter = ZCAMRDataConverter::sharedAMRDataConverter;

}  // namespace

TEST(ZCAMRDataConverterTest, FrameSizesFollowTheStorageFormat) {
  const int expected[] = {13, 14, 16, 18, 20, 21, 27, 32};
  for (int mode = 0; mode < 8; ++mode) EXPECT_EQ(ZCAMRDataConverter::frameSize(mode), expected[mode]);
  EXPECT_EQ(ZCAMRDataConverter::frameSize(15), 0);
}

TEST(ZCAMRDataConverterTest, EncodesEveryModeWithItsFrameSize) {
  std::string pcm = speech(1600);
  for (int mode = 0; mode < 8; ++mode) {
    SCOPED_TRACE(mode);
    auto amr = converter().encodeWAVEToAMR(pcm, 1, 16, mode);
    ASSERT_TRUE(amr);
    EXPECT_EQ(amr->substr(0, 6), kMagic);
    auto sizes = frameSizes(*amr);
    ASSERT_EQ(sizes.size(), 10u);
    for (size_t s : sizes) EXPECT_EQ(s, static_cast<size_t>(ZCAMRDataConverter::frameSize(mode)));
  }
  // The default mode is 5 (7950 bit/s).
  EXPECT_EQ(frameSizes(*converter().encodeWAVEToAMR(pcm, 1, 16))[0], 21u);
}

TEST(ZCAMRDataConverterTest, InputLayouts) {
  // 1,000 bytes of 16-bit mono: three frames, the last 40 bytes dropped.
  EXPECT_EQ(frameSizes(*converter().encodeWAVEToAMR(std::string(1000, '\0'), 1, 16, 7)).size(), 3u);
  // Stereo 16-bit: a last frame with fewer than 640 bytes left is not taken.
  EXPECT_EQ(frameSizes(*converter().encodeWAVEToAMR(speech(160 * 2 + 100, 16, 2), 2, 16, 7)).size(), 2u);
  // 8-bit input is centred on 128: silence at 128 encodes like 16-bit silence.
  auto silent8 = converter().encodeWAVEToAMR(std::string(1600, '\x80'), 1, 8, 7);
  auto silent16 = converter().encodeWAVEToAMR(std::string(3200, '\0'), 1, 16, 7);
  ASSERT_TRUE(silent8 && silent16);
  EXPECT_EQ(silent8->substr(0, 6 + 32 * 5), silent16->substr(0, 6 + 32 * 5));
  EXPECT_FALSE(converter().encodeWAVEToAMR(std::nullopt, 1, 16));
  EXPECT_FALSE(converter().encodeWAVEToAMR(std::string(), 1, 16));
}

TEST(ZCAMRDataConverterTest, WavAndCoreAudioHeadersAreNotEncodedAsAudio) {
  std::string samples = speech(1600);
  auto plain = converter().encodeWAVEToAMR(samples, 1, 16, 7);
  auto wav = converter().decodeAMRToWAVE(plain);
  ASSERT_TRUE(wav);
  // Re-encoding the decoder's WAV image starts at its "data" chunk: same frame count as raw PCM of the
  // same length.
  auto again = converter().encodeWAVEToAMR(wav, 1, 16, 7);
  EXPECT_EQ(frameSizes(*again).size(), (wav->size() - 48) / 320);

  auto chunk = [](const char* type, uint64_t size) {
    std::string out(type, 4);
    for (int i = 7; i >= 0; --i) out.push_back(static_cast<char>((size >> (8 * i)) & 0xFF));
    return out;
  };
  std::string caff = std::string("caff") + std::string(4, '\0') + chunk("desc", 4) + "dddd" + chunk("free", 4) +
                     "ffff" + chunk("data", samples.size()) + samples;
  EXPECT_EQ(*converter().encodeWAVEToAMR(caff, 1, 16, 7), *plain);
  std::string misordered = std::string("caff") + std::string(4, '\0') + chunk("free", 4) + "ffff" +
                           chunk("desc", 4) + "dddd" + chunk("data", samples.size()) + samples;
  EXPECT_EQ(frameSizes(*converter().encodeWAVEToAMR(misordered, 1, 16, 7)).size(), misordered.size() / 320);
}

TEST(ZCAMRDataConverterTest, DecodesWhatItEncodes) {
  auto amr = converter().encodeWAVEToAMR(speech(8000), 1, 16, 7);
  auto wav = converter().decodeAMRToWAVE(amr);
  ASSERT_TRUE(wav);
  ASSERT_EQ(wav->size(), 48u + 50 * 320);
  EXPECT_EQ(wav->substr(0, 4), "RIFF");
  EXPECT_EQ(le32(*wav, 4), 40u + 50 * 320);
  EXPECT_EQ(wav->substr(8, 8), "WAVEfmt ");
  EXPECT_EQ(le32(*wav, 16), 20u);
  EXPECT_EQ(le32(*wav, 24), 8000u);
  EXPECT_EQ(le32(*wav, 28), 16000u);
  EXPECT_EQ(wav->substr(40, 4), "data");
  EXPECT_EQ(le32(*wav, 44), 50u * 320);
  // The decoded speech carries energy (the codec is lossy, so no sample-exact comparison).
  double energy = 0;
  for (size_t i = 48; i + 1 < wav->size(); i += 2) {
    auto s = static_cast<int16_t>(static_cast<unsigned char>((*wav)[i]) | ((*wav)[i + 1] << 8));
    energy += std::abs(s);
  }
  EXPECT_GT(energy / 8000, 1000);
}

TEST(ZCAMRDataConverterTest, DecodingHandMadeFiles) {
  // Only the magic, or a first frame without speech: handed back unchanged.
  EXPECT_EQ(converter().decodeAMRToWAVE(kMagic), kMagic);
  std::string noData = kMagic + std::string(1, static_cast<char>(15 << 3)) + "xx";
  EXPECT_EQ(converter().decodeAMRToWAVE(noData), noData);
  EXPECT_FALSE(converter().decodeAMRToWAVE(std::string()));
  EXPECT_FALSE(converter().decodeAMRToWAVE(std::string("garbage")));

  // Frames of different modes, junk between them, the last frame ending at the end: all four read.
  std::string mixed = kMagic + frame(7) + "\xFF\xFF" + frame(5) + frame(0) + frame(7);
  auto wav = converter().decodeAMRToWAVE(mixed);
  ASSERT_TRUE(wav);
  EXPECT_EQ(le32(*wav, 44), 4u * 320);
}

TEST(ZCAMRDataConverterTest, ThreeGpContainers) {
  std::string payload = frame(7) + frame(7);
  auto box = [](uint32_t size, const char* type) {
    std::string out;
    for (int i = 3; i >= 0; --i) out.push_back(static_cast<char>((size >> (8 * i)) & 0xFF));
    return out + type;
  };
  std::string file = box(24, "ftyp") + std::string(16, '3') + box(8 + payload.size(), "mdat") + payload;
  ASSERT_GE(file.size(), 50u);
  EXPECT_EQ(ZCAMRDataConverter::extract3gp(file), kMagic + payload);
  auto wav = converter().decodeAMRToWAVE(file);
  ASSERT_TRUE(wav);
  EXPECT_EQ(le32(*wav, 44), 2u * 320);
  // 49 bytes: not taken apart, and then no magic.
  EXPECT_FALSE(converter().decodeAMRToWAVE(file.substr(0, 49)));
}
