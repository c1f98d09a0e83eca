// The reverse geocoder, the map view and the system sounds: what the stand-ins answer, draw and
// record.
#include <gtest/gtest.h>

#include <cstdlib>

#include "platform/foundation/run_loop.h"
#include "platform/graphics/graphics_backend.h"
#include "platform/graphics/view_renderer.h"
#include "platform/services/app_settings.h"
#include "platform/services/geocoder.h"
#include "platform/services/map_view.h"
#include "platform/services/system_sound.h"
#include "platform/ui/ui_testing.h"

namespace {

using tavi::CLPlacemark;

TEST(GeocoderTest, AnswersLaterWithWhatItWasScriptedWith) {
  auto& source = tavi::GeocoderSource::shared();
  // The source may have filled itself from TAVI_PLACEMARK when first used, so it is emptied to
  // make the first request a truly unscripted one.
  source.reset();
  tavi::RunLoop::main().discardPending();
  struct Answer {
    std::vector<CLPlacemark> placemarks;
    std::optional<int> error;
    int calls = 0;
  };
  auto ask = [](Answer& answer) {
    // No one here holds on to the new geocoder; the queued answer carries it from this point. The
    // caller's Answer is captured by reference, so it has to outlive the turn of the main loop
    // that fills it.
    tavi::CLGeocoder::create()->reverseGeocodeLocation(
        tavi::CLLocation::withCoordinate(30.27, 120.15),
        [&answer](const std::vector<CLPlacemark>& placemarks, std::optional<int> error) {
          answer.placemarks = placemarks;
          answer.error = error;
          ++answer.calls;
        });
  };
  Answer none;
  ask(none);
  EXPECT_EQ(none.calls, 0) << "never inside the call";
  tavi::RunLoop::main().runPending();
  EXPECT_EQ(none.calls, 1);
  EXPECT_TRUE(none.placemarks.empty());
  EXPECT_FALSE(none.error);

  const CLPlacemark hangzhou{"中国", "浙江省", "杭州市"};
  source.setPlacemarks({hangzhou});
  Answer found;
  ask(found);
  tavi::RunLoop::main().runPending();
  EXPECT_EQ(found.placemarks, std::vector<CLPlacemark>{hangzhou});

  // The placemark set above is still in the source, so the empty list below shows that the error
  // takes precedence over it.
  source.setError(8);
  Answer failed;
  ask(failed);
  tavi::RunLoop::main().runPending();
  EXPECT_TRUE(failed.placemarks.empty());
  EXPECT_EQ(failed.error, 8);
  // Failed and empty answers count as requests too, hence three. The assertion stops the test
  // before the index below could run past the end.
  ASSERT_EQ(source.requests().size(), 3u);
  EXPECT_DOUBLE_EQ(source.requests()[0].longitude, 120.15);
  source.reset();
}

TEST(MapViewTest, DrawsItsRegionWithoutTheNetworkAndTakesNoGestures) {
  tavi::resetUIState();
  CGGraphicsInstallBackend();
  auto map = tavi::makeUI<MKMapView>(CGRectMake(0, 0, 200, 120));
  EXPECT_TRUE(map->gestureRecognizers().empty());
  const MKCoordinateRegion hangzhou{{30.2741, 120.1551}, {0.1, 0.1}};
  map->setRegion(hangzhou, false);
  // Setting an equal region again, this time animated, must still be recorded as a second entry.
  map->setRegion(hangzhou, true);
  EXPECT_EQ(map->regionsSet(), (std::vector<MKCoordinateRegion>{hangzhou, hangzhou}));
  const auto first = UIViewRenderer::imageOfView(*map, 1);
  // A second drawing of the untouched map shows that nothing random or time-based goes into it;
  // without that, the difference from the other city would prove nothing.
  const auto again = UIViewRenderer::imageOfView(*map, 1);
  map->setRegion({{31.2304, 121.4737}, {0.1, 0.1}}, false);
  const auto shanghai = UIViewRenderer::imageOfView(*map, 1);
  auto pixels = [](const CGImage& image) {
    // Copies out width times height pixels, so the comparison is of pixel values and not of image
    // objects.
    return std::vector<uint32_t>(image.data(), image.data() + image.pixelWidth() * image.pixelHeight());
  };
  EXPECT_EQ(pixels(first), pixels(again)) << "the same region draws the same streets";
  EXPECT_NE(pixels(first), pixels(shanghai)) << "another region draws another map";
}

TEST(SystemSoundTest, SoundsFromResourceFilesAreRecordedByName) {
  tavi::SystemSound::resetForTesting();
  const unsigned on = tavi::SystemSound::createWithFile("开音效.wav");
  const unsigned off = tavi::SystemSound::createWithFile("关音效.mp3");
  // A file that cannot be found gives 0, which is why the real sounds above must differ from it.
  const unsigned missing = tavi::SystemSound::createWithFile("没有这个.wav");
  EXPECT_NE(on, 0u);
  EXPECT_NE(off, 0u);
  EXPECT_NE(on, off);
  EXPECT_EQ(missing, 0u);
  tavi::SystemSound::play(on);
  tavi::SystemSound::play(missing);
  tavi::SystemSound::play(off);
  tavi::SystemSound::play(1007);  // a system sound of its own number
  // Of the four plays, two have file names and three count in all: playing 0 leaves no record,
  // while 1007 is recorded without a file.
  EXPECT_EQ(tavi::SystemSound::playedFiles(), (std::vector<std::string>{"开音效.wav", "关音效.mp3"}));
  EXPECT_EQ(tavi::SystemSound::played().size(), 3u);
  tavi::SystemSound::resetForTesting();
}

TEST(AppSettingsTest, TheSettingsAddressComesFromTheSetting) {
  ::unsetenv("TAVI_SETTINGS_URL");
  EXPECT_EQ(tavi::applicationOpenSettingsURLString(), "app-settings:");
  ::setenv("TAVI_SETTINGS_URL", "prefs:root=tavi", 1);
  // The new value shows within the same process, so the variable has to be read on each call and
  // not remembered from the first.
  EXPECT_EQ(tavi::applicationOpenSettingsURLString(), "prefs:root=tavi");
  ::unsetenv("TAVI_SETTINGS_URL");
}

}  // namespace
