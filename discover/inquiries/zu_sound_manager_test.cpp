// The voice recorder and player of inquiry replies on the manual clock and the stand-in microphone.
#include "discover/inquiries/zu_sound_manager.h"

#include <gtest/gtest.h>

#include "platform/foundation/clock.h"
#include "platform/foundation/files.h"
#include "platform/foundation/run_loop.h"
#include "platform/services/audio_file.h"

namespace {

// Counts the reports, so a test can tell a missing report from a repeated one.
struct Reports : ZUSoundManagerDelegate {
  int recorded = 0;
  int played = 0;
  void recorderDidFinishRecording() override { ++recorded; }
  void playerDidFinishPlaying() override { ++played; }
};

class SoundManagerTest : public ::testing::Test {
 protected:
  SoundManagerTest() { tavi::setMicrophonePermission(tavi::MicrophonePermission::Granted); }
  // The permission and the main loop are shared by the whole process. Both are reset here so that
  // neither a setting nor a queued callback reaches the next test; this body runs before the home
  // and clock members are destroyed.
  ~SoundManagerTest() override {
    tavi::setMicrophonePermission(std::nullopt);
    tavi::RunLoop::main().discardPending();
  }
  std::string path(const std::string& name) const { return tavi::joinPath(tavi::homeDirectory(), name); }
  // A manager recording into `file` and playing it, reporting to `reports`.
  std::shared_ptr<ZUSoundManager> manager(const std::string& file) {
    // The same path serves as source and destination, so what a test records is what it then
    // plays.
    auto m = std::make_shared<ZUSoundManager>(file, file);
    m->delegate = reports_;
    return m;
  }
  tavi::ScopedTemporaryHome home_;
  tavi::ScopedManualClock clock_;
  std::shared_ptr<Reports> reports_ = std::make_shared<Reports>();
};

TEST_F(SoundManagerTest, ARecordingStopsByItselfAtSixtySecondsAndIsReportedAsAManualStopIs) {
  const std::string file = path("answer.aac");
  auto sound = manager(file);
  sound->prepareToRecordAudio();
  sound->recordAudio();
  tavi::RunLoop::main().runFor(4);
  sound->saveAudio();
  // The report of a stop arrives through the main loop, so the loop has to run before the count is
  // checked.
  tavi::RunLoop::main().runPending();
  EXPECT_EQ(reports_->recorded, 1);
  EXPECT_NEAR(ZUSoundManager::durationWithPath(file), 4, 0.07);

  sound->prepareToRecordAudio();
  sound->recordAudio();
  // One second past the limit, with no call to saveAudio: the recorder has to end by itself, which
  // brings the count from 1 to 2.
  tavi::RunLoop::main().runFor(61);
  EXPECT_FALSE(sound->isRecording());
  EXPECT_EQ(reports_->recorded, 2);
  sound->prepareToPlayAudio();
  EXPECT_NEAR(sound->duration(), 60, 0.07);
  // What the file holds is what it was made for.
  auto pcm = tavi::readAacFile(file);
  ASSERT_TRUE(pcm);
  EXPECT_EQ(pcm->sampleRate, ZUSoundManager::settings().sampleRate);
  EXPECT_EQ(pcm->channels, 2);

  sound->prepareToRecordAudio();
  sound->recordAudio();
  sound->cancelCurrentAudio();
  // Runs past the 60 second limit once more, so that a late automatic stop of the cancelled
  // recording would show up as a third report.
  tavi::RunLoop::main().runFor(61);
  EXPECT_EQ(reports_->recorded, 2) << "a cancelled recording is not reported";
  EXPECT_FALSE(tavi::fileExists(file));
}

TEST_F(SoundManagerTest, PlayingTogglesAndResumesWhereItPaused) {
  const std::string file = path("reply.aac");
  auto sound = manager(file);
  sound->prepareToRecordAudio();
  sound->recordAudio();
  tavi::RunLoop::main().runFor(5);
  sound->saveAudio();
  tavi::RunLoop::main().runPending();
  sound->prepareToPlayAudio();
  sound->playSound();
  tavi::RunLoop::main().runFor(2);
  sound->playSound();
  EXPECT_FALSE(sound->isPlaying());
  // Ten seconds pass while paused; if the pause did not hold, the five second file would reach its
  // end here.
  tavi::RunLoop::main().runFor(10);
  EXPECT_EQ(reports_->played, 0);
  sound->playSound();
  EXPECT_TRUE(sound->isPlaying());
  // Two seconds were played before the pause, so this reaches 4.9 of 5 seconds, and the 0.2 that
  // follow go past the end.
  tavi::RunLoop::main().runFor(2.9);
  EXPECT_EQ(reports_->played, 0) << "three seconds were left";
  tavi::RunLoop::main().runFor(0.2);
  EXPECT_EQ(reports_->played, 1);
  // Stopped before its end: no report.
  sound->playSound();
  sound->stopSound();
  tavi::RunLoop::main().runFor(10);
  EXPECT_EQ(reports_->played, 1);
}

TEST_F(SoundManagerTest, DurationsOfMissingFilesAndOfUrls) {
  auto missing = manager(path("none.aac"));
  EXPECT_EQ(missing->duration(), 0) << "before preparing";
  missing->prepareToPlayAudio();
  EXPECT_EQ(missing->duration(), 0);
  missing->playSound();
  EXPECT_FALSE(missing->isPlaying());

  const std::string file = path("three.aac");
  // 3 * 8000 samples in one channel at 8000 Hz make three seconds.
  ASSERT_TRUE(tavi::writeAacFile(file, {8000, 1, std::vector<int16_t>(3 * 8000, 1000)}));
  struct Case {
    std::string text;
    double seconds;
  };
  const Case cases[] = {{file, 3}, {"file://" + file, 3}, {"file:/" + file, 0}, {"http://127.0.0.1:1" + file, 0}, {"", 0}};
  for (const auto& c : cases) EXPECT_NEAR(ZUSoundManager::durationWithPath(c.text), c.seconds, 0.07) << c.text;
}

TEST_F(SoundManagerTest, WithoutTheMicrophoneNothingIsRecorded) {
  // Overrides the permission the fixture's constructor granted; the manager is prepared only
  // afterwards.
  tavi::setMicrophonePermission(tavi::MicrophonePermission::Denied);
  auto sound = manager(path("denied.aac"));
  sound->prepareToRecordAudio();
  sound->recordAudio();
  EXPECT_FALSE(sound->isRecording());
  sound->saveAudio();
  tavi::RunLoop::main().runFor(1);
  EXPECT_EQ(reports_->recorded, 0);
}

}  // namespace
