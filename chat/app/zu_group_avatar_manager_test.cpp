// The group avatar composer: places, pixels of the composition, each avatar fetched once, only web
// addresses fetched, overlapping calls each answered once with their own picture, and the address
// rules.
#include "chat/app/zu_group_avatar_manager.h"

#include <gtest/gtest.h>

#include "account/profile/zu_profile_manager.h"
#include "api/api_test_support.h"
#include "app/zu_im_models.h"
#include "peers/http/http_peer.h"
#include "platform/foundation/clock.h"
#include "platform/foundation/dispatch.h"
#include "platform/foundation/files.h"
#include "platform/foundation/test_output_testing.h"
#include "platform/graphics/graphics_backend.h"
#include "platform/graphics/image.h"
#include "platform/ui/image.h"
#include "platform/ui/image_view_web_cache.h"
#include "platform/ui/ui_testing.h"
#include "platform/ui/window.h"

namespace {

const UIColor kRed(1, 0, 0, 1), kGreen(0, 0.6, 0, 1), kBlue(0, 0, 1, 1);

// Starts each test with no known avatars, an empty web image cache and a local HTTP peer that
// answers with plain-coloured pictures, so the colour of a single pixel tells which portrait was
// drawn there.
class GroupAvatarTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { CGGraphicsInstallBackend(); }
  GroupAvatarTest() {
    tavi::resetUIState();
    // Fixes the scale of the composed bitmap, so the 180-point canvas has 360 pixels a side.
    UIScreen::mainScreen().setScale(2);
    // The composer is one object for the whole process; without this, avatars and counts of an
    // earlier test would carry over.
    ZUGroupAvatarManager::manager().resetForTesting();
    tavi::WebImageCache::shared().clear();
    for (const auto& [name, colour] : {std::pair{"red", kRed}, {"green", kGreen}, {"blue", kBlue}}) {
      http_.on("GET", std::string("/") + name + ".png",
               tavi::PeerAnswer::text(*CGImage::imageWithColor(colour, CGSizeMake(60, 60)).pngData(), "image/png"));
    }
    // An answer that arrives but cannot be decoded as a picture, for the default avatar.
    http_.on("GET", "/text", tavi::PeerAnswer::text("no picture", "text/plain"));
  }
  std::string url(const std::string& name) const { return http_.baseUrl() + "/" + name; }

  // Composes and waits (the downloads run on worker threads, the completion on the main loop).
  std::vector<std::shared_ptr<UIImage>> compose(const std::vector<std::string>& urls) {
    std::vector<std::shared_ptr<UIImage>> images;
    ZUGroupAvatarManager::manager().mixImagesWithUrls(urls, [&](std::shared_ptr<UIImage> image) { images.push_back(image); });
    // Stops at the first picture; the runPending after it lets a second delivery that is already
    // queued show up, which is why callers check that the size is 1.
    EXPECT_TRUE(tavi::RunLoop::main().runUntil([&] { return !images.empty(); }, 10));
    tavi::RunLoop::main().runPending();
    return images;
  }
  // Takes points and reads pixels: (40, 130) at scale 2 is pixel (80, 260).
  static UIColor pixel(const std::shared_ptr<UIImage>& image, CGFloat x, CGFloat y) {
    const CGImage cg = CGImage::fromBitmap(*image->bitmap(), image->scale());
    return cg.pixelAt(static_cast<int>(x * cg.scale()), static_cast<int>(y * cg.scale()));
  }
  // Allows 0.05 per channel for drawing and PNG rounding; alpha is not compared.
  static bool near(UIColor a, UIColor b) {
    return std::abs(a.red() - b.red()) < 0.05 && std::abs(a.green() - b.green()) < 0.05 && std::abs(a.blue() - b.blue()) < 0.05;
  }

  // The waits for downloads that should not come step this clock instead of the real one.
  tavi::ScopedManualClock clock_;
  tavi::ScopedTemporaryHome home_;
  tavi::HttpPeer http_;
};

// The coordinates are all multiples of 1/8, which floating point holds exactly, so the derived
// places such as 8 + 93.5 - 20 can be compared with ==.
TEST_F(GroupAvatarTest, OneTwoAndThreeAvatarsTakeTheirPlaces) {
  EXPECT_EQ(ZUGroupAvatarManager::positionForCount(1), std::vector<CGRect>{CGRectMake(10, 2, 163, 163)});
  EXPECT_EQ(ZUGroupAvatarManager::positionForCount(2),
            (std::vector<CGRect>{CGRectMake(8, 22.375, 93.5, 93.5), CGRectMake(81.5, 67.125, 93.5, 93.5)}));
  EXPECT_EQ(ZUGroupAvatarManager::positionForCount(3),
            (std::vector<CGRect>{CGRectMake(8, 75.5, 89.5, 89.5), CGRectMake(87.5, 75.5, 89.5, 89.5),
                                 CGRectMake(46.75, 2, 89.5, 89.5)}));
  EXPECT_TRUE(ZUGroupAvatarManager::positionForCount(0).empty());
  EXPECT_TRUE(ZUGroupAvatarManager::positionForCount(4).empty());
}

TEST_F(GroupAvatarTest, TheCompositionIsWhiteWithRoundBorderedPortraitsTheLaterOnTop) {
  auto three = compose({url("red.png"), url("green.png"), url("blue.png")});
  ASSERT_EQ(three.size(), 1u);
  const auto& image = three[0];
  // The size is in points, whatever the screen's scale.
  EXPECT_EQ(image->size(), CGSizeMake(180, 180));
  struct Probe {
    const char* where;
    CGFloat x, y;
    UIColor colour;
  };
  // The places give the expected colours. The left square starts at (8, 75.5) with its centre at
  // (52.75, 120.25) and radius 44.75; (10, 77) is about 61 from that centre, so the canvas shows.
  // The top portrait starts at y 2 with a 2-point border, so y 3 lies in the border.
  const Probe probes[] = {
      {"canvas corner", 2, 178, UIColor(1, 1, 1, 1)},
      {"inside the first portrait", 40, 130, kRed},
      {"inside the second portrait", 140, 130, kGreen},
      {"the top one covers both bottom ones", 91, 80, kBlue},
      {"outside the circle, inside its square", 10, 77, UIColor(1, 1, 1, 1)},
      {"on the white border of the top portrait", 91.5, 3, UIColor(1, 1, 1, 1)},
  };
  for (const auto& p : probes) {
    EXPECT_TRUE(near(pixel(image, p.x, p.y), p.colour)) << p.where;
  }
  // The written files are for looking at; only the pixel checks judge the drawing.
  ASSERT_TRUE(CGImage::fromBitmap(*image->bitmap(), 2).writePNG(tavi::testOutputPath("group_avatar_three.png")));
  // Red and green are known from the first composition, so this one draws from the kept futures.
  auto two = compose({url("red.png"), url("green.png")});
  ASSERT_TRUE(CGImage::fromBitmap(*two[0]->bitmap(), 2).writePNG(tavi::testOutputPath("group_avatar_two.png")));
  // x 30 lies left of the second portrait, which starts at 81.5, and x 150 right of the first,
  // which ends at 101.5, so each probe meets one portrait only.
  EXPECT_TRUE(near(pixel(two[0], 30, 60), kRed));
  EXPECT_TRUE(near(pixel(two[0], 150, 120), kGreen));
  auto one = compose({url("blue.png")});
  ASSERT_TRUE(CGImage::fromBitmap(*one[0]->bitmap(), 2).writePNG(tavi::testOutputPath("group_avatar_one.png")));
  // Close to the centre of the single portrait, 10 + 163 / 2 = 91.5 and 2 + 163 / 2 = 83.5.
  EXPECT_TRUE(near(pixel(one[0], 91, 83), kBlue));
  EXPECT_TRUE(tavi::WebImageCache::shared().imageForURL(url("blue.png"))) << "image views elsewhere find it";
}

TEST_F(GroupAvatarTest, EachAvatarIsFetchedOnceAndOnlyWebAddressesAreFetched) {
  // The fourth and fifth addresses are cut off before any fetch, so "text" is still unknown when
  // the last composition below asks for it.
  compose({url("red.png"), url("green.png"), url("blue.png"), url("red2.png"), url("text")});
  EXPECT_EQ(http_.requestCount(), 3u) << "only the first three";
  compose({url("blue.png"), url("red.png")});
  EXPECT_EQ(http_.requestCount(), 3u) << "known avatars compose without the network";
  auto odd = compose({"file:///etc/passwd", "ftp://127.0.0.1/a.png", url("text")});
  // Three downloads from the first call plus "text"; the file and ftp addresses get their empty
  // answer without being counted.
  EXPECT_EQ(ZUGroupAvatarManager::manager().downloadCount(), 4u) << "of the three only the web address";
  ASSERT_EQ(odd.size(), 1u);
  // The point lies inside the left portrait, which belongs to the file address, so anything but
  // white there is the default picture.
  EXPECT_FALSE(near(pixel(odd[0], 30, 130), UIColor(1, 1, 1, 1))) << "the default picture stands in";
}

TEST_F(GroupAvatarTest, OverlappingCompositionsEachGetTheirOwnPictureOnce) {
  std::vector<std::shared_ptr<UIImage>> first, second;
  auto& composer = ZUGroupAvatarManager::manager();
  composer.mixImagesWithUrls({url("red.png")}, [&](std::shared_ptr<UIImage> image) { first.push_back(image); });
  // Issued before the main loop runs again, so the first composition cannot have completed yet and
  // the two really overlap.
  composer.mixImagesWithUrls({url("green.png"), url("blue.png")}, [&](std::shared_ptr<UIImage> image) { second.push_back(image); });
  ASSERT_TRUE(tavi::RunLoop::main().runUntil([&] { return !first.empty() && !second.empty(); }, 10));
  // Goes on running after both have answered, so that a second call of either block would be seen
  // in the sizes below.
  tavi::RunLoop::main().runFor(0.2);
  ASSERT_EQ(first.size(), 1u);
  ASSERT_EQ(second.size(), 1u);
  EXPECT_TRUE(near(pixel(first[0], 91, 83), kRed));
  EXPECT_TRUE(near(pixel(second[0], 30, 60), kGreen));

  int calls = 0;
  composer.mixImagesWithUrls({}, [&](std::shared_ptr<UIImage>) { ++calls; });
  // nullptr becomes an empty std::function, which the composer turns away before it looks at the
  // addresses.
  composer.mixImagesWithUrls({url("red.png")}, nullptr);
  // Nothing signals that a block was not called, so the loop runs for a while before the count is
  // read.
  tavi::RunLoop::main().runFor(0.2);
  EXPECT_EQ(calls, 0);
}

// The rule is a static function of its arguments, so these cases need neither the fixture nor a
// peer.
TEST(GroupAvatarRulesTest, ANewPictureIsNeededForSmallGroupsOrWhenTheFirstThreeChange) {
  // Members get the ids "1" to `count` in order, so the first three are "1", "2" and "3".
  auto members = [](int count) {
    std::vector<std::shared_ptr<ZUGroupMemberModel>> list;
    for (int i = 1; i <= count; ++i) {
      auto member = std::make_shared<ZUGroupMemberModel>();
      member->uId = std::to_string(i);
      list.push_back(member);
    }
    return list;
  };
  // The two makers return the common base type, so the cases go through both casts: users are
  // matched by userId, members by uId.
  auto user = [](const std::string& id) -> std::shared_ptr<tavi::Object> { return std::make_shared<ZUUserModel>(id, "n", std::nullopt); };
  auto member = [](const std::string& id) -> std::shared_ptr<tavi::Object> {
    auto m = std::make_shared<ZUGroupMemberModel>();
    m->uId = id;
    return m;
  };
  struct Case {
    const char* name;
    std::vector<std::shared_ptr<tavi::Object>> users;
    int count;
    bool isAdd;
    bool update;
  };
  // The cases sit on both sides of the limits: removing from 3 always needs a new picture,
  // removing from 4 only for one of the first three. "01" must not match the member "1".
  const Case cases[] = {
      {"adding to a group of 2", {user("9")}, 2, true, true},
      {"adding to a group of 5, not among the first three", {user("9")}, 5, true, false},
      {"adding one who is among the first three", {user("2")}, 5, true, true},
      {"removing from a group of 3", {member("3")}, 3, false, true},
      {"removing from a group of 4, not among the first three", {member("4")}, 4, false, false},
      {"removing the first member of a group of 4", {member("1")}, 4, false, true},
      {"ids compare as exact text", {user("01")}, 5, true, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ZUGroupAvatarManager::needUpdateGroupAvatarWithUsers(c.users, members(c.count), c.isAdd), c.update) << c.name;
  }
}

TEST(GroupAvatarRulesTest, AStoredAddressIsShownWithTheCurrentTokenUnlessItIsAPicture) {
  tavi::ScopedTemporaryHome home;
  // Supplies the base address from which both the built addresses and the operator's origin are
  // taken, so it must be in place before the calls below.
  tavi::ScopedMainBundle bundle(api_testing::infoWithHosts("https://api.example"));
  // "now" differs from the stored "old", so a replaced last part can be told from one left alone.
  ZUProfileManager::manager().setAccessToken(std::string("now"));
  EXPECT_EQ(ZUGroupAvatarManager::groupAvatarWithOssid("file-9"), "https://api.example/user/func_file_download/file-9/now");
  struct Case {
    std::optional<std::string> stored;
    std::string shown;
  };
  // An address ending in "/" has an empty last part, which the token fills. "icon_avatar_default"
  // has no "://", hence no origin, and comes back as it is.
  const Case cases[] = {
      {"https://api.example/user/func_file_download/file-9/old", "https://api.example/user/func_file_download/file-9/now"},
      {"http://cdn.example/a/b.png", "http://cdn.example/a/b.png"},
      {"https://api.example/user/func_file_download/file-9/", "https://api.example/user/func_file_download/file-9/now"},
      {std::nullopt, ""},
      // The token never leaves for another host, nor replaces a host that has no path.
      {"https://evil.example/avatar/42", "https://evil.example/avatar/42"},
      {"https://api.example.evil/avatar/42", "https://api.example.evil/avatar/42"},
      {"https://api.example", "https://api.example"},
      {"icon_avatar_default", "icon_avatar_default"},
  };
  for (const auto& c : cases) EXPECT_EQ(ZUGroupAvatarManager::portraitUriWithString(c.stored), c.shown) << c.stored.value_or("");
  // The profile manager outlives this test, so the token set above must not stay for the next one.
  ZUProfileManager::manager().resetSessionForTesting();
}

}  // namespace
