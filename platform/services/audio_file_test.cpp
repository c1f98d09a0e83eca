// Voice reply files: AAC written and read back, the recorder's limit and the player's pause.
#include "platform/services/audio_file.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "platform/foundation/clock.h"
#include "platform/foundation/files.h"
#include "platform/foundation/run_loop.h"

namespace {

// A sine with the same value in each channel of a frame, interleaved. Its peak of 8000 lies well
// outside the band of 2000 either way that pitch() ignores. `seconds` counts frames, so two
// channels give twice as many samples.
std::vector<int16_t> tone(double hz, int rate, double seconds, int channels = 1) {
  std::vector<int16_t> out;
  const auto frames = static_cast<size_t>(seconds * rate);
  for (size_t i = 0; i < frames; ++i) {
    const auto v = static_cast<int16_t>(8000 * std::sin(2 * M_PI * hz * static_cast<double>(i) / rate));
    for (int c = 0; c < channels; ++c) out.push_back(v);
  }
  return out;
}

// Rising swings of the first channel through a band around zero, per second: the tone's pitch
// (the band keeps the coder's faint noise from counting).
double pitch(const tavi::PcmAudio& pcm) {
  std::vector<size_t> rises;
  bool low = false;
  for (size_t i = 0; i < pcm.frames(); ++i) {
    // Frame i starts at i * channels in the interleaved samples.
    const int16_t v = pcm.samples[i * pcm.channels];
    if (v < -2000) low = true;
    // A rise counts only after a dip below the band, so wavering near the upper edge adds no
    // second one.
    if (low && v > 2000) {
      rises.push_back(i);
      low = false;
    }
  }
  if (rises.size() < 2) return 0;
  // The number of rises less one is the number of whole periods between the first and the last.
  // Rises at frames 10, 46 and 83 at 16 kHz give 2 * 16000 / 73, about 438 Hz.
  return static_cast<double>(rises.size() - 1) * pcm.sampleRate / static_cast<double>(rises.back() - rises.front());
}

// Gives each test a home directory and a clock of its own. Permission, microphone source, speaker
// log and main loop outlive a test, so the destructor puts them back; its body runs before the
// members are destroyed, while the manual clock and the home are still in place.
class AudioFileTest : public ::testing::Test {
 protected:
  ~AudioFileTest() override {
    tavi::setMicrophonePermission(std::nullopt);
    tavi::AudioRecorder::setMicrophoneSource(std::nullopt);
    tavi::AudioFilePlayer::speakerLog().clear();
    tavi::RunLoop::main().discardPending();
  }
  std::string path(const std::string& name) const { return tavi::joinPath(tavi::homeDirectory(), name); }
  tavi::ScopedTemporaryHome home_;
  tavi::ScopedManualClock clock_;
};

TEST_F(AudioFileTest, PcmComesBackFromTheFileAtTheRecordingsRateLengthAndPitch) {
  struct Case {
    int rate, channels;
    double seconds;
  };
  // The settings are left at their default of 16 kHz stereo, so the first case is converted up in
  // rate and channels, the second passes unchanged and the third is converted down in rate. All
  // write to the same path, which also exercises replacing a file.
  for (const Case c : {Case{8000, 1, 2.5}, Case{16000, 2, 1.0}, Case{44100, 2, 0.3}}) {
    const std::string file = path("reply.aac");
    ASSERT_TRUE(tavi::writeAacFile(file, {c.rate, c.channels, tone(440, c.rate, c.seconds, c.channels)}));
    const std::string bytes = tavi::readFile(file).value_or("");
    // An MPEG-4 file opens with a box whose first four bytes are its size, so the type begins at
    // offset 4.
    EXPECT_EQ(bytes.substr(4, 4), "ftyp") << "an MPEG-4 container, whatever the name says";
    auto pcm = tavi::readAacFile(file);
    ASSERT_TRUE(pcm) << c.rate;
    EXPECT_EQ(pcm->sampleRate, 16000);
    EXPECT_EQ(pcm->channels, 2);
    // The encoder works in frames of 1024 samples: the end may carry part of one more.
    EXPECT_NEAR(pcm->seconds(), c.seconds, 1024.0 / 16000) << c.rate;
    EXPECT_NEAR(tavi::aacFileDuration(file), c.seconds, 1024.0 / 16000) << c.rate;
    EXPECT_NEAR(pitch(*pcm), 440, 15) << c.rate;
    // 64 kbit/s: about 8 kB a second, never the 64 kB of the PCM.
    EXPECT_LT(bytes.size(), static_cast<size_t>(10000 * c.seconds + 2000)) << c.rate;
  }
}

TEST_F(AudioFileTest, NothingButAacInAnMpeg4FileIsRead) {
  const std::string missing = path("missing.aac");
  EXPECT_FALSE(tavi::readAacFile(missing));
  EXPECT_EQ(tavi::aacFileDuration(missing), 0);
  const std::string wav = path("voice.aac");
  // Valid sound in the wrong container: the refusal has to come from the content, as the name ends
  // like a real reply's.
  ASSERT_TRUE(tavi::writeFileAtomically(wav, tavi::makeWav(tone(440, 8000, 1), 8000)));
  EXPECT_FALSE(tavi::readAacFile(wav)) << "a WAV file under the reply's name";
  EXPECT_EQ(tavi::aacFileDuration(wav), 0);
  const std::string cut = path("cut.aac");
  ASSERT_TRUE(tavi::writeAacFile(cut, {8000, 1, tone(440, 8000, 1)}));
  // Forty bytes keep the opening of a good file but not the second of sound it described.
  ASSERT_TRUE(tavi::writeFileAtomically(cut, tavi::readFile(cut)->substr(0, 40)));
  EXPECT_FALSE(tavi::readAacFile(cut)) << "a truncated file";
  EXPECT_EQ(tavi::aacFileDuration("http://127.0.0.1:1/reply.aac"), 0) << "nobody answers there";
}

// Whether a library whose file name begins with `name` is mapped into this process.
bool libraryMapped(const std::string& name) {
  // The slash ties the name to the start of a file name, and leaving the end open admits version
  // suffixes. If the map cannot be read the answer is false, which the test below notices in its
  // "after" check.
  const std::optional<std::string> maps = tavi::readFile("/proc/self/maps");
  return maps && maps->find("/" + name) != std::string::npos;
}

// The media libraries and those they bring (about 12 MB of a window's memory) come with the first
// voice, not with the program. Looked at in a process of its own, where no earlier test wrote one.
TEST_F(AudioFileTest, TheMediaLibrariesLoadWithTheFirstVoice) {
  // The threadsafe style starts the test program anew for the child. A plain fork would inherit
  // libraries that earlier tests had already loaded, and "before" would be true.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        const bool before = libraryMapped("libavcodec.so") || libraryMapped("libavformat.so");
        const bool written = tavi::writeAacFile(path("first.aac"), {8000, 1, tone(440, 8000, 1)});
        const bool read = tavi::readAacFile(path("first.aac")).has_value();
        const bool after = libraryMapped("libavcodec.so") && libraryMapped("libavformat.so");
        std::fprintf(stderr, "mapped before %d, written %d, read %d, mapped after %d\n", before, written, read, after);
        std::exit(!before && written && read && after ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "mapped before 0, written 1, read 1, mapped after 1");
}

TEST_F(AudioFileTest, NoSoundOrNoFolderWritesNothing) {
  EXPECT_FALSE(tavi::writeAacFile(path("empty.aac"), {8000, 1, {}}));
  // Three samples cannot be split into whole frames of two channels.
  EXPECT_FALSE(tavi::writeAacFile(path("odd.aac"), {8000, 2, {1, 2, 3}}));
  EXPECT_FALSE(tavi::writeAacFile(path("no/folder/x.aac"), {8000, 1, tone(440, 8000, 1)}));
  EXPECT_FALSE(tavi::fileExists(path("empty.aac")));
  EXPECT_FALSE(tavi::fileExists(path("odd.aac")));
}

TEST_F(AudioFileTest, TheRecorderStopsItselfAtItsLimitAndReportsLikeAManualStop) {
  tavi::setMicrophonePermission(tavi::MicrophonePermission::Granted);
  auto recorder = std::make_shared<tavi::AudioFileRecorder>(path("answer.aac"), tavi::AacSettings{});
  std::vector<bool> reports;
  // Collecting each report, not just the last, lets the test tell one report from two and a
  // success from a failure.
  recorder->setFinished([&](bool ok) { reports.push_back(ok); });
  ASSERT_TRUE(recorder->recordForDuration(60));
  EXPECT_FALSE(recorder->recordForDuration(60)) << "already recording";
  // Half a second short of the limit, then half a second past it, so the stop is pinned to the 60
  // s mark without resting on an exact instant.
  tavi::RunLoop::main().runFor(59.5);
  EXPECT_TRUE(recorder->isRecording());
  tavi::RunLoop::main().runFor(1.0);
  EXPECT_FALSE(recorder->isRecording());
  EXPECT_EQ(reports, (std::vector<bool>{true}));
  // The tolerance is just above one encoder frame, 1024 / 16000 = 0.064 s.
  EXPECT_NEAR(tavi::aacFileDuration(recorder->path()), 60, 0.07);

  ASSERT_TRUE(recorder->recordForDuration(60));
  tavi::RunLoop::main().runFor(3.0);
  recorder->stop();
  // Still the one report of the first recording, because the second is only posted so far.
  EXPECT_EQ(reports.size(), 1u) << "the report comes on the main loop";
  // Moves the time to 63 s after the start, past the limit that was scheduled for 60 s.
  tavi::RunLoop::main().runFor(60);
  EXPECT_EQ(reports, (std::vector<bool>{true, true})) << "the earlier limit does not stop it again";
  EXPECT_NEAR(tavi::aacFileDuration(recorder->path()), 3, 0.07);

  ASSERT_TRUE(recorder->recordForDuration(60));
  recorder->deleteRecording();
  // Runs past the limit of the deleted recording, whose timer is still pending and must find
  // itself stale.
  tavi::RunLoop::main().runFor(61);
  EXPECT_EQ(reports.size(), 2u) << "a deleted recording is not reported";
  EXPECT_FALSE(tavi::fileExists(recorder->path()));

  // Stopped long after its limit without the loop having run (its owner freed mid-recording).
  ASSERT_TRUE(recorder->recordForDuration(60));
  // Moves the clock alone, so the limit's timer gets no chance to run and stop() has to cope with
  // the gap itself. The cap keeps the sound at 60 s, or 480000 samples, instead of the 8e12 that a
  // billion seconds would ask for.
  clock_.clock().advance(1e9);
  EXPECT_DOUBLE_EQ(recorder->currentTime(), 60);
  EXPECT_NO_THROW(recorder->stop());
  EXPECT_NEAR(tavi::aacFileDuration(recorder->path()), 60, 0.07);
}

TEST_F(AudioFileTest, NoPermissionOrNoFolderRecordsNothing) {
  tavi::setMicrophonePermission(tavi::MicrophonePermission::Denied);
  auto recorder = std::make_shared<tavi::AudioFileRecorder>(path("a.aac"), tavi::AacSettings{});
  EXPECT_FALSE(recorder->recordForDuration(60));
  // With the permission granted, the missing folder is the only reason left for the next recorder
  // to refuse.
  tavi::setMicrophonePermission(tavi::MicrophonePermission::Granted);
  auto homeless = std::make_shared<tavi::AudioFileRecorder>(path("gone/a.aac"), tavi::AacSettings{});
  EXPECT_FALSE(homeless->prepareToRecord());
  EXPECT_FALSE(homeless->recordForDuration(60));

  // Asking while undetermined: the answer comes later and stays.
  tavi::setMicrophonePermission(tavi::MicrophonePermission::Undetermined);
  // The default answer is yes, so a no shows that the set answer is really used.
  tavi::setMicrophonePermissionAnswer(false);
  std::optional<bool> answer;
  tavi::requestMicrophonePermission([&](bool granted) { answer = granted; });
  // Checks that the optional is still empty, not that the answer is no; the comparison with false
  // after the loop has run checks the value.
  EXPECT_FALSE(answer);
  tavi::RunLoop::main().runPending();
  EXPECT_EQ(answer, false);
  EXPECT_EQ(tavi::microphonePermission(), tavi::MicrophonePermission::Denied);
}

TEST_F(AudioFileTest, APausedPlayerResumesWhereItStoppedAndReportsTheEndOnce) {
  const std::string file = path("play.aac");
  ASSERT_TRUE(tavi::writeAacFile(file, {8000, 1, tone(440, 8000, 4)}));
  auto player = tavi::AudioFilePlayer::playerWithContentsOfFile(file);
  ASSERT_TRUE(player);
  int ends = 0;
  // A failure adds 100, so a total of 1 can only mean a single successful end.
  player->setFinished([&](bool ok) { ends += ok ? 1 : 100; });
  const double length = player->duration();
  ASSERT_NEAR(length, 4, 0.07);
  ASSERT_TRUE(player->play());
  tavi::RunLoop::main().runFor(1.5);
  player->pause();
  EXPECT_NEAR(player->currentTime(), 1.5, 1e-6);
  // Long enough to pass the end scheduled by the first play(), about 2.5 s away when the player
  // was paused.
  tavi::RunLoop::main().runFor(10);
  EXPECT_EQ(ends, 0) << "paused, the old end does not come";
  ASSERT_TRUE(player->play());
  // Stops 0.1 s before the new end, then goes 0.1 s beyond it, which shows that the resumed
  // stretch lasts for the remainder and not for the whole sound.
  tavi::RunLoop::main().runFor(length - 1.5 - 0.1);
  EXPECT_EQ(ends, 0);
  tavi::RunLoop::main().runFor(0.2);
  EXPECT_EQ(ends, 1);
  EXPECT_FALSE(player->isPlaying());
  const auto& log = tavi::AudioFilePlayer::speakerLog();
  // One entry for the stretch ended by the pause and one for the stretch ended by the sound
  // itself; the second has to start where the first left off.
  ASSERT_EQ(log.size(), 2u);
  EXPECT_NEAR(log[0].to, 1.5, 1e-6);
  EXPECT_NEAR(log[1].from, 1.5, 1e-6);
  EXPECT_NEAR(log[1].to, length, 1e-6);

  EXPECT_FALSE(tavi::AudioFilePlayer::playerWithContentsOfFile(path("none.aac")));
}

}  // namespace
