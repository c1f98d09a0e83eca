// The microphone and speaker stand-ins as voice messages use them, and the photo album.
#include "platform/services/audio.h"

#include <gtest/gtest.h>

#include "platform/foundation/clock.h"
#include "platform/foundation/files.h"
#include "platform/foundation/run_loop.h"
#include "platform/graphics/image.h"
#include "platform/graphics/picture_queue.h"
#include "platform/services/photo_album.h"
#include "platform/ui/ui_testing.h"

namespace {

// The destructor body runs before clock_ is destroyed, so the player stops while the manual clock
// is still in place. Pending tasks are discarded last, which covers whatever stopping leaves on
// the loop; by then the test body's locals, which callbacks capture by reference, are already
// gone.
class AudioTest : public ::testing::Test {
 protected:
  ~AudioTest() override {
    tavi::AudioRecorder::setPermissionGranted(std::nullopt);
    tavi::AudioRecorder::setMicrophoneSource(std::nullopt);
    tavi::AudioPlayer::shared().stop();
    tavi::RunLoop::main().discardPending();
  }
  tavi::ScopedManualClock clock_;
};

TEST_F(AudioTest, ARecordingLastsWhatTheClockSaysAndHoldsTheMicrophonesSound) {
  // Four samples at 8000 per second are half a millisecond of sound, so a recording of 2.5 seconds
  // has to repeat them.
  const std::vector<int16_t> source = {100, -100, 200, -200};
  tavi::AudioRecorder::setMicrophoneSource(tavi::makeWav(source, 8000));
  tavi::AudioRecorder recorder;
  ASSERT_TRUE(recorder.record());
  EXPECT_FALSE(recorder.record()) << "already recording";
  clock_.clock().advance(2.5);
  EXPECT_DOUBLE_EQ(recorder.currentTime(), 2.5);
  auto wav = recorder.stop();
  ASSERT_TRUE(wav);
  EXPECT_DOUBLE_EQ(tavi::AudioPlayer::durationOf(*wav), 2.5);
  // A 44-byte header, then 2.5 s * 8000 = 20000 samples of two bytes each: 40044 bytes.
  EXPECT_EQ(wav->size(), 44u + 2 * 20000);
  // Sample 5 is source[5 % 4], which is -100, or 0xFF9C in 16 bits; the low byte comes first.
  // Without the cast a signed char would compare as a negative number.
  EXPECT_EQ(static_cast<uint8_t>((*wav)[44 + 2 * 5]), 0x9C) << "the source loops: sample 5 is -100";
  EXPECT_FALSE(recorder.stop()) << "nothing recording any more";

  tavi::AudioRecorder::setPermissionGranted(false);
  EXPECT_FALSE(recorder.record());
}

TEST_F(AudioTest, ASoundPlaysForItsDurationAndAnotherOneEndsItEarly) {
  auto& player = tavi::AudioPlayer::shared();
  std::vector<std::string> ends;
  // 16000 samples at 8000 per second last two seconds. The clock steps below reach 1.9 and then
  // 2.1, one on each side of the end.
  const std::string two = tavi::makeWav(std::vector<int16_t>(16000, 0), 8000);
  ASSERT_TRUE(player.play(two, [&](bool finished) { ends.push_back(finished ? "a done" : "a stopped"); }));
  tavi::advanceClock(1.9);
  EXPECT_TRUE(player.isPlaying());
  tavi::advanceClock(0.2);
  EXPECT_FALSE(player.isPlaying());
  ASSERT_TRUE(player.play(two, [&](bool finished) { ends.push_back(finished ? "b done" : "b stopped"); }));
  // Starting c while b plays ends b with finished == false. The loop is not turned between here
  // and the check of `ends`, so both "stopped" reports have to come from within play() and stop()
  // themselves.
  ASSERT_TRUE(player.play(two, [&](bool finished) { ends.push_back(finished ? "c done" : "c stopped"); }));
  player.stop();
  EXPECT_EQ(ends, (std::vector<std::string>{"a done", "b stopped", "c stopped"}));
  EXPECT_FALSE(player.play("not a sound", nullptr));
  EXPECT_FALSE(player.play(tavi::makeWav({}, 8000), nullptr)) << "no samples";
}

// A camera's photo takes long to encode: the main thread hands it over and goes on, and the outcomes
// come in the order saved, each with its own file.
TEST(PhotoAlbumTest, APictureIsWrittenOffTheMainThreadAndTheOutcomesComeInOrder) {
  tavi::ScopedTemporaryHome home;
  tavi::Semaphore busy;
  // This job occupies the picture queue until the semaphore is signalled, so both saves below have
  // to wait behind it.
  tavi::pictureQueue().async([&] { busy.wait(); });
  std::vector<std::string> outcomes;
  for (int side : {4, 6}) {
    // `side` is captured by value because the loop variable is gone when the outcome arrives; the
    // two sizes also tell the saved files apart.
    tavi::PhotoAlbum::saveImage(CGImage::imageWithColor(UIColor(0, 0, 1, 1), CGSizeMake(side, side)),
                                [&, side](std::optional<std::string> error) {
                                  outcomes.push_back(error.value_or(std::to_string(side)));
                                });
  }
  tavi::RunLoop::main().runPending();
  EXPECT_TRUE(tavi::PhotoAlbum::savedImages().empty()) << "nothing written on the main thread";
  EXPECT_TRUE(outcomes.empty());

  busy.signal();
  // drain() has to come before runPending(): the jobs must finish before their outcomes are on the
  // main loop to be run.
  tavi::pictureQueue().drain();
  tavi::RunLoop::main().runPending();
  EXPECT_EQ(outcomes, (std::vector<std::string>{"4", "6"}));
  const auto saved = tavi::PhotoAlbum::savedImages();
  ASSERT_EQ(saved.size(), 2u);
  EXPECT_EQ(CGImage::imageWithContentsOfFile(saved[0])->pixelWidth(), 4);
  EXPECT_EQ(CGImage::imageWithContentsOfFile(saved[1])->pixelWidth(), 6);
}

TEST(PhotoAlbumTest, APictureIsSavedAsAFileAndAnUnwritableAlbumReportsWhy) {
  tavi::ScopedTemporaryHome home;
  // Three states are told apart for the first save: "not yet" means no reply, nullopt means
  // success, and other text is the error.
  std::optional<std::string> outcome = "not yet";
  tavi::PhotoAlbum::saveImage(CGImage::imageWithColor(UIColor(1, 0, 0, 1), CGSizeMake(4, 4)),
                              [&](std::optional<std::string> error) { outcome = error; });
  EXPECT_EQ(outcome, "not yet") << "the outcome comes on the next turn";
  tavi::pictureQueue().drain();
  tavi::RunLoop::main().runPending();
  EXPECT_FALSE(outcome);
  ASSERT_EQ(tavi::PhotoAlbum::savedImages().size(), 1u);
  EXPECT_EQ(CGImage::imageWithContentsOfFile(tavi::PhotoAlbum::savedImages()[0])->pixelWidth(), 4);

  // An ordinary file takes the folder's place, so no picture can be written beneath it. The
  // outcome is nullopt from the first save, so a value afterwards shows that an error was
  // reported.
  const std::string blocked = tavi::joinPath(tavi::homeDirectory(), "blocked");
  ASSERT_TRUE(tavi::writeFileAtomically(blocked, "a file where the album would be"));
  tavi::PhotoAlbum::setFolder(blocked);
  tavi::PhotoAlbum::saveImage(CGImage::imageWithColor(UIColor(1, 0, 0, 1), CGSizeMake(4, 4)),
                              [&](std::optional<std::string> error) { outcome = error; });
  tavi::pictureQueue().drain();
  tavi::RunLoop::main().runPending();
  EXPECT_TRUE(outcome);
  outcome = "not yet";
  tavi::PhotoAlbum::saveImage(CGImage(), [&](std::optional<std::string> error) { outcome = error; });
  tavi::pictureQueue().drain();
  tavi::RunLoop::main().runPending();
  EXPECT_TRUE(outcome) << "a picture without pixels";
  // The folder is set through a static call and would otherwise carry over into later tests.
  tavi::PhotoAlbum::setFolder(std::nullopt);
}

}  // namespace
