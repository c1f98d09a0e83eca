/*
 * Tests the shared application object (URL schemes, state changes, badge) and UIImage, from
 * measuring a file header to letting decoded pixels go. The name cache and the decoder hook
 * outlive a single call, so the image tests clear the one or unset the other when they end. Image
 * data comes from two helpers that write just enough of a header to give a size; where pixels are
 * needed, a decoder hook makes them up and counts its calls.
 */
#include <gtest/gtest.h>

#include "platform/foundation/bundle.h"
#include "platform/foundation/files.h"
#include "platform/foundation/notification_center.h"
#include "platform/ui/image.h"
#include "platform/ui/ui_test_fixture.h"

namespace {

class ApplicationTest : public UITestBase {};

TEST_F(ApplicationTest, UrlSchemesDecideWhatCanBeOpened) {
  auto& app = UIApplication::sharedApplication();
  std::vector<std::string> handed;
  app.registerURLScheme("weixin", [&](const std::string& url) {
    handed.push_back(url);
    return true;
  });
  EXPECT_TRUE(app.canOpenURL("weixin://"));
  // The scheme is matched without regard to case, and what follows it plays no part in the answer.
  EXPECT_TRUE(app.canOpenURL("WeiXin://app/callback"));
  EXPECT_FALSE(app.canOpenURL("mqq://"));
  EXPECT_FALSE(app.canOpenURL("weixin"));  // no scheme at all
  EXPECT_TRUE(app.openURL("weixin://app/callback"));
  EXPECT_FALSE(app.openURL("sinaweibo://"));
  EXPECT_EQ(handed, std::vector<std::string>{"weixin://app/callback"});
  EXPECT_EQ(app.openedURLs(), (std::vector<std::string>{"weixin://app/callback", "sinaweibo://"}));
  app.setApplicationIconBadgeNumber(-3);
  EXPECT_EQ(app.applicationIconBadgeNumber(), 0);
}

TEST_F(ApplicationTest, StateChangesPassThroughInactiveWithTheirNotifications) {
  struct Delegate : UIApplicationDelegate {
    std::vector<std::string> calls;
    void applicationWillResignActive(UIApplication&) override { calls.push_back("resign"); }
    void applicationDidEnterBackground(UIApplication&) override { calls.push_back("background"); }
    void applicationWillEnterForeground(UIApplication&) override { calls.push_back("foreground"); }
    void applicationDidBecomeActive(UIApplication&) override { calls.push_back("active"); }
  };
  auto delegate = std::make_shared<Delegate>();
  auto& app = UIApplication::sharedApplication();
  app.setDelegate(delegate);
  std::vector<std::string> names;
  auto token = tavi::NotificationCenter::defaultCenter().addObserverForName(
      "", &app, [&](const tavi::Notification& n) { names.push_back(n.name()); });
  // Two callbacks for one call: Active to Background passes Inactive, so resign comes before
  // background. The way back mirrors it, foreground before active.
  app.setApplicationState(UIApplicationState::Background);
  app.setApplicationState(UIApplicationState::Active);
  // The block holds `names` by reference, so it is taken off before that local goes.
  tavi::NotificationCenter::defaultCenter().removeObserver(token);
  EXPECT_EQ(delegate->calls, (std::vector<std::string>{"resign", "background", "foreground", "active"}));
  EXPECT_EQ(names, (std::vector<std::string>{"UIApplicationWillResignActiveNotification",
                                             "UIApplicationDidEnterBackgroundNotification",
                                             "UIApplicationWillEnterForegroundNotification",
                                             "UIApplicationDidBecomeActiveNotification"}));
}

// A PNG signature and header of the given pixel size (enough to be measured, not decoded).
std::string pngHeader(uint32_t w, uint32_t h) {
  // The length is given because the literal holds zero bytes, at which a plain C string would end:
  // 8 signature bytes, 4 of chunk length and 4 of chunk type make 16.
  std::string d("\x89PNG\r\n\x1a\n\0\0\0\x0dIHDR", 16);
  for (uint32_t v : {w, h}) {
    // Most significant byte first: 320 is 0x140 and becomes 00 00 01 40.
    for (int shift = 24; shift >= 0; shift -= 8) d.push_back(static_cast<char>((v >> shift) & 0xFF));
  }
  return d + std::string("\x08\x06\0\0\0", 5);
}

// A JPEG with an APP0 segment before the frame header.
std::string jpegHeader(uint16_t w, uint16_t h) {
  // The APP0 length of 4 counts its own two bytes and the two of filler, so a reader must skip by
  // it to reach the frame header that holds the size.
  std::string d("\xFF\xD8\xFF\xE0\x00\x04zz\xFF\xC0\x00\x11\x08", 13);
  // Height comes first here, the other way round from the PNG header.
  for (uint16_t v : {h, w}) {
    d.push_back(static_cast<char>(v >> 8));
    d.push_back(static_cast<char>(v & 0xFF));
  }
  return d + std::string(12, '\0');
}

TEST_F(ApplicationTest, ImagesByNameTakeTheirScaleFromTheFileAndMissingOnesAStandIn) {
  tavi::ScopedTemporaryHome home;
  std::string resources = tavi::joinPath(home.path(), "resources");
  ASSERT_TRUE(tavi::makeDirectories(resources));
  ASSERT_TRUE(tavi::writeFileAtomically(tavi::joinPath(resources, "icon_nav_backBtn@2x.png"), pngHeader(44, 40)));
  ASSERT_TRUE(tavi::writeFileAtomically(tavi::joinPath(resources, "frame-1@2x.png"), pngHeader(320, 320)));
  ASSERT_TRUE(tavi::writeFileAtomically(tavi::joinPath(resources, "photo.jpg"), jpegHeader(640, 480)));
  tavi::ScopedMainBundle bundle(std::make_unique<tavi::Bundle>(resources));
  // An image cached earlier under the same name would hide the files just written.
  UIImage::clearNamedCache();

  auto back = UIImage::imageNamed("icon_nav_backBtn");
  // 44x40 pixels at the scale of 2 taken from `@2x` make 22x20 points. `photo` has no suffix, so
  // its pixels count one to one.
  EXPECT_EQ(back->size(), CGSizeMake(22, 20));
  EXPECT_EQ(back->scale(), 2);
  EXPECT_FALSE(back->isPlaceholder());
  EXPECT_EQ(UIImage::imageNamed("icon_nav_backBtn"), back);  // cached
  EXPECT_EQ(UIImage::imageNamed("frame-1@2x.png")->size(), CGSizeMake(160, 160));
  EXPECT_EQ(UIImage::imageNamed("photo")->size(), CGSizeMake(640, 480));

  auto missing = UIImage::imageNamed("no_such_image");
  ASSERT_TRUE(missing);
  EXPECT_TRUE(missing->isPlaceholder());
  EXPECT_EQ(missing->size(), UIImage::kPlaceholderSize);
  EXPECT_EQ(UIImage::imageNamed(""), nullptr);
  EXPECT_EQ(UIImage::imageWithData("not an image"), nullptr);

  auto stretchy = back->resizableImageWithCapInsets({4.4, 17.6, 4.4, 4.4}, UIImageResizingMode::Stretch);
  EXPECT_EQ(stretchy->capInsets().left, 17.6);
  EXPECT_EQ(stretchy->size(), back->size());
  EXPECT_EQ(back->capInsets(), UIEdgeInsetsZero);  // the original is unchanged
  UIImage::clearNamedCache();
}

TEST_F(ApplicationTest, DecoderHookSuppliesPixelsOnce) {
  int decodes = 0;
  UIImage::setDecoder([&](const std::string&) {
    ++decodes;
    auto bitmap = std::make_shared<ImageBitmap>();
    bitmap->width = 2;
    bitmap->height = 2;
    bitmap->pixels.assign(4, 0xFF00FF00u);
    return std::shared_ptr<const ImageBitmap>(bitmap);
  });
  auto image = UIImage::imageWithData(pngHeader(2, 2));
  ASSERT_TRUE(image->bitmap());
  image->bitmap();
  EXPECT_EQ(decodes, 1);
  UIImage::setDecoder({});
}

// Decoded pixels stay while drawing passes ask for them and are let go once passes stop asking: a
// picture on a screen left behind does not hold its pixels for good. Asked for again, it decodes
// again to the same pixels; pixels someone still holds, or an image made from pixels, stay; an image
// gone takes its pixels along.
TEST_F(ApplicationTest, DecodedPixelsLastWhileDrawnAndAreLetGoAfter) {
  int decodes = 0;
  UIImage::setDecoder([&](const std::string&) -> std::shared_ptr<const ImageBitmap> {
    ++decodes;
    auto bitmap = std::make_shared<ImageBitmap>();
    bitmap->width = 2;
    bitmap->height = 2;
    bitmap->pixels.assign(4, 0xFF00FF00u);
    return bitmap;
  });
  auto drawn = UIImage::imageWithData(pngHeader(2, 2));
  // A weak reference, so the test watches the pixels without keeping them: the temporary returned
  // here dies with the statement.
  std::weak_ptr<const ImageBitmap> pixels = drawn->bitmap();
  for (int pass = 0; pass < 5; ++pass) {
    UIImage::beginDrawingPass();
    ASSERT_EQ(drawn->bitmap(), pixels.lock());
  }
  EXPECT_EQ(decodes, 1) << "drawn in every pass, decoded once";

  UIImage::beginDrawingPass();
  UIImage::beginDrawingPass();
  EXPECT_FALSE(pixels.expired()) << "kept through the two passes after the last that drew it";
  // Third pass begun since the last request: last asked for in pass 5, the pixels outlive the
  // start of 6 and 7 and go at 8.
  UIImage::beginDrawingPass();
  EXPECT_TRUE(pixels.expired());
  auto again = drawn->bitmap();
  ASSERT_TRUE(again);
  pixels = again;
  EXPECT_EQ(decodes, 2);
  EXPECT_EQ(again->pixels, std::vector<uint32_t>(4, 0xFF00FF00u));

  // Pixels held elsewhere are not decoded anew; made pixels and failed decodes stay as they are.
  auto made = UIImage::imageWithBitmap(std::make_shared<ImageBitmap>(*again));
  // Made while the first decoder is set, yet it fails below with the second: the hook runs at the
  // first request for pixels, not when the image is made.
  auto broken = UIImage::imageWithData(pngHeader(2, 2));
  UIImage::setDecoder([&](const std::string&) -> std::shared_ptr<const ImageBitmap> {
    ++decodes;
    return nullptr;
  });
  EXPECT_EQ(broken->bitmap(), nullptr);
  for (int pass = 0; pass < 4; ++pass) UIImage::beginDrawingPass();
  // Four passes would have dropped the pixels, but `again` still holds them, so the image hands
  // back the same object.
  EXPECT_EQ(drawn->bitmap(), again);
  EXPECT_TRUE(made->bitmap());
  EXPECT_EQ(broken->bitmap(), nullptr);
  EXPECT_EQ(decodes, 3) << "only the broken image's one try";

  // An image that goes takes its pixels along, with no pass to let them go (no window).
  again.reset();
  // `made` got a copy of the bitmap, so `again` and `drawn` were the last to hold this one.
  drawn.reset();
  EXPECT_TRUE(pixels.expired());
  UIImage::setDecoder({});
}

}  // namespace
