/*
 * Checks the static image, text, path and Base64 helpers, the reading of the local configuration
 * from a property list, and the file logger. Each test builds its own input and shares no
 * variables with the others. Those that write files create a ScopedTemporaryHome first and ask for
 * the home directory afterwards, so expected paths and files lie in that temporary home. Where
 * several inputs obey one rule, a table of cases is walked, with a trace line naming the case that
 * failed.
 */
#include "chat/client/util/zc_utilities.h"

#include <gtest/gtest.h>

#include "chat/client/util/zc_local_configuration.h"
#include "chat/client/util/zc_logger.h"
#include "platform/foundation/compression.h"
#include "platform/foundation/files.h"
#include "platform/foundation/plist.h"

// Blanks and line ends are skipped and missing padding is accepted, but a foreign character, data
// after the padding or one left-over character refuses the whole text. "QUI" holds 18 bits, of
// which 16 make "AB"; a lone "Q" holds 6, less than one byte.
TEST(ZCUtilitiesTest, Base64Decoding) {
  struct Case {
    std::optional<std::string> text;
    std::optional<std::string> bytes;
  } cases[] = {
      {"QUJD", "ABC"},       {"Q U\nJD", "ABC"}, {"QUI", "AB"},          {"QUI=", "AB"},
      {"QQ", "A"},           {"Q", std::nullopt}, {"QU*D", std::nullopt}, {"QQ==QkM=", std::nullopt},
      {"", ""},              {std::nullopt, std::nullopt}, {"QUJ\xC3\xA9", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text.value_or("(missing)"));
    EXPECT_EQ(ZCUtilities::dataWithBase64EncodedString(c.text), c.bytes);
  }
  EXPECT_EQ(ZCUtilities::base64EncodedStringFrom("AB"), "QUI=");
  EXPECT_EQ(ZCUtilities::base64EncodedStringFrom("A"), "QQ==");
  EXPECT_EQ(ZCUtilities::base64EncodedStringFrom(""), "");
  std::string all;
  // Takes in the zero byte and those above 127. 256 bytes leave one over after 85 groups of three,
  // so the round trip covers double padding too.
  for (int i = 0; i < 256; ++i) all.push_back(static_cast<char>(i));
  EXPECT_EQ(ZCUtilities::dataWithBase64EncodedString(ZCUtilities::base64EncodedStringFrom(all)), all);
}

// The bound is 240 x 240 in each case. For 300 x 200 the factors are 0.8 and 1.2; the smaller one
// keeps the picture inside and gives 240 x 160. In the last case 41.67 must come out as 42, so the
// fraction is not cut off.
TEST(ZCUtilitiesTest, Thumbnails) {
  struct Case {
    int w, h, tw, th;
  } cases[] = {
      {300, 200, 240, 160},   // aspect fit
      {1000, 400, 240, 100},  // ratio 2.5: scaled by 0.25 to 250 x 100, cut to the middle 240
      {400, 1000, 100, 240},  // tall
      {480, 200, 100, 42},    // ratio exactly 2.4: 100 x 41.67, not cut
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h));
    CGImage thumb = ZCUtilities::generateThumbnail(CGImage(c.w, c.h), CGSize{240, 240});
    EXPECT_EQ(thumb.pixelWidth(), c.tw);
    EXPECT_EQ(thumb.pixelHeight(), c.th);
  }
  EXPECT_TRUE(ZCUtilities::generateThumbnail(CGImage(), CGSize{240, 240}).isNull());
  CGImage fitted = ZCUtilities::scaleToSize(CGSize{100, 50}, CGImage(10, 10));
  EXPECT_EQ(fitted.pixelWidth(), 100);
  EXPECT_EQ(fitted.pixelHeight(), 50);
}

TEST(ZCUtilitiesTest, ScaledPicturesFillTheirCanvasOrSitCentredOnAClearOne) {
  const CGImage red = CGImage::imageWithColor(UIColor::redColor(), CGSize{20, 10});
  struct Scaled {
    float scale;
    int w, h;
  } scaled[] = {{0.5f, 10, 5}, {2.5f, 50, 25}, {1.0f, 20, 10}};
  for (const Scaled& c : scaled) {
    SCOPED_TRACE(c.scale);
    CGImage image = ZCUtilities::scaleImage(red, c.scale);
    ASSERT_EQ(image.pixelWidth(), c.w);
    ASSERT_EQ(image.pixelHeight(), c.h);
    // Two opposite corners and the middle must be opaque. At scale 2.5 they are (0,0), (49,24) and
    // (25,12); a picture drawn too small or shifted would leave a corner clear.
    for (auto [x, y] : {std::pair{0, 0}, {c.w - 1, c.h - 1}, {c.w / 2, c.h / 2}}) {
      EXPECT_NEAR(image.pixelAt(x, y).alpha(), 1.0, 0.01) << x << "," << y;
    }
  }

  // The picture keeps its aspect inside the target: drawn at the smaller factor, from the whole
  // part of the free room halved; the rest stays clear.
  struct Fitted {
    int pw, ph, W, H;
    // For 10 x 10 in 100 x 50 the factors are 10 and 5. The smaller gives 50 x 50, which leaves 50
    // free across, and half of that is x0 = 25.
    int x0, y0, dw, dh;  // where the picture lands
  } fitted[] = {
      {10, 10, 100, 50, 25, 0, 50, 50},  // factor 5, centred across
      {10, 20, 40, 40, 10, 0, 20, 40},   // factor 2, tall
      {30, 10, 45, 45, 0, 15, 45, 15},   // factor 1.5, wide, centred down
  };
  for (const Fitted& c : fitted) {
    SCOPED_TRACE(std::to_string(c.pw) + "x" + std::to_string(c.ph));
    const CGImage picture = CGImage::imageWithColor(UIColor::redColor(), CGSize{double(c.pw), double(c.ph)});
    CGImage canvas = ZCUtilities::scaleToSize(CGSize{double(c.W), double(c.H)}, picture);
    ASSERT_EQ(canvas.pixelWidth(), c.W);
    ASSERT_EQ(canvas.pixelHeight(), c.H);
    const int midX = c.x0 + c.dw / 2, midY = c.y0 + c.dh / 2;
    EXPECT_NEAR(canvas.pixelAt(c.x0, midY).alpha(), 1.0, 0.01);
    // The last pixel still inside the picture, (74,49) in the first case; the checks below begin
    // one pixel outside its edges.
    EXPECT_NEAR(canvas.pixelAt(c.x0 + c.dw - 1, c.y0 + c.dh - 1).alpha(), 1.0, 0.01);
    // pixelAt answers clear outside the canvas, so the edges of a picture that fills a side pass too.
    EXPECT_EQ(canvas.pixelAt(c.x0 - 1, midY).alpha(), 0.0);
    EXPECT_EQ(canvas.pixelAt(c.x0 + c.dw, midY).alpha(), 0.0);
    EXPECT_EQ(canvas.pixelAt(midX, c.y0 - 1).alpha(), 0.0);
    EXPECT_EQ(canvas.pixelAt(midX, c.y0 + c.dh).alpha(), 0.0);
  }
  EXPECT_TRUE(ZCUtilities::scaleToSize(CGSize{0, 10}, red).isNull());
  EXPECT_TRUE(ZCUtilities::scaleToSize(CGSize{10, 10}, CGImage()).isNull());
}

TEST(ZCUtilitiesTest, CompressionScalesOnlyWhenTheTargetIsSmaller) {
  CGImage image(100, 100);
  auto own = ZCUtilities::compressedImageAndScalingSizePercent(image, CGSize{200, 200}, 0.5f);
  // The target is as wide as the picture, so the fitting factor is min(1, 2) = 1 and the pixels
  // stay 100 x 100.
  auto scaled = ZCUtilities::compressedImageAndScalingSizePercent(image, CGSize{100, 200}, 0.5f);
  ASSERT_TRUE(own && scaled);
  int w = 0, h = 0;
  ASSERT_TRUE(UIImage::readPixelSize(*scaled, &w, &h));
  EXPECT_EQ(w, 100);
  EXPECT_EQ(h, 100);
  EXPECT_FALSE(ZCUtilities::compressedImageAndScalingSizePercent(CGImage(), CGSize{1, 1}, 0.5f));
}

TEST(ZCUtilitiesTest, Paths) {
  tavi::ScopedTemporaryHome home;
  EXPECT_TRUE(ZCUtilities::isLocalPath("FILE:///a"));
  EXPECT_TRUE(ZCUtilities::isLocalPath("~/a"));
  EXPECT_FALSE(ZCUtilities::isLocalPath("a/b"));
  EXPECT_FALSE(ZCUtilities::isLocalPath(""));
  EXPECT_TRUE(ZCUtilities::isRemoteUrl("HTTPS://x"));
  EXPECT_TRUE(ZCUtilities::isRemoteUrl("ftp://x"));
  EXPECT_FALSE(ZCUtilities::isRemoteUrl(""));
  std::string home_ = tavi::homeDirectory();
  // The part from "Documents/" on is kept and put below the present home, so a stored path still
  // works after the home directory has moved.
  EXPECT_EQ(ZCUtilities::getCorrectedFilePath("/old/Documents/a.jpg"), tavi::joinPath(home_, "Documents/a.jpg"));
  // The path is cut at Library, not at the later Documents, which would give Documents/a.jpg.
  EXPECT_EQ(ZCUtilities::getCorrectedFilePath("/old/Library/Documents/a.jpg"),
            tavi::joinPath(home_, "Library/Documents/a.jpg"));
  EXPECT_EQ(ZCUtilities::getCorrectedFilePath("/old/other/a.jpg"), "/old/other/a.jpg");
  // Correcting twice changes nothing more.
  std::string once = ZCUtilities::getCorrectedFilePath("/tmp/gone.jpg");
  EXPECT_EQ(once, tavi::joinPath(home_, "tmp/gone.jpg"));
  EXPECT_EQ(ZCUtilities::getCorrectedFilePath(once), once);
  // A remote address is returned as it stands, although it contains /Documents/.
  EXPECT_EQ(ZCUtilities::getCorrectedFilePath("http://x/Documents/a"), "http://x/Documents/a");
  std::string existing = tavi::joinPath(home_, "here.txt");
  ASSERT_TRUE(tavi::writeFileAtomically(existing, "x"));
  EXPECT_EQ(ZCUtilities::getCorrectedFilePath(existing), existing);
  EXPECT_EQ(ZCUtilities::zephImageCacheDirectory(), tavi::joinPath(tavi::cachesDirectory(), "ZephCloud"));
  EXPECT_EQ(ZCUtilities::deviceModelName("iPhone7,2"), "iPhone 6 (A1549/A1586)");
  EXPECT_EQ(ZCUtilities::deviceModelName("x86_64"), "iPhone Simulator");
  EXPECT_EQ(ZCUtilities::deviceModelName("Pixel"), "Pixel");
}

TEST(ZCLocalConfigurationTest, ReadingRules) {
  ZCLocalConfiguration defaults;
  EXPECT_EQ(defaults.voiceEncodeBitRate, 5);
  EXPECT_EQ(defaults.thumbnailWidth, 240u);
  EXPECT_EQ(defaults.maxReconnectTimer, 64u);
  EXPECT_TRUE(defaults.csSuspendWhenLeave);
  EXPECT_EQ(defaults.fileMessageRelativePath, "Documents/MyFile");

  auto file = tavi::parsePlist(R"(<?xml version="1.0" encoding="UTF-8"?>
<plist version="1.0"><dict>
<key>Voice</key><dict><key>AudioEncodingBitRate</key><integer>12200</integer></dict>
<key>Image</key><dict><key>ImageWidth</key><integer>0</integer><key>ThumbnailQuality</key><real>0.5</real></dict>
<key>Connection</key><dict><key>MaxReconnectTimer</key><integer>-3</integer></dict>
<key>Message</key><dict><key>MinReceiveInterval</key><integer>-1</integer></dict>
<key>CustomerService</key><dict></dict>
<key>File</key><dict><key>RelativePath</key><string></string></dict>
</dict></plist>)");
  ASSERT_TRUE(file);
  ZCLocalConfiguration read(file->asDictionary());
  // The bit rate in the file is turned into a small number: 12200 gives 7. The 8000 read at the
  // end gives 5, the same as the default.
  EXPECT_EQ(read.voiceEncodeBitRate, 7);
  EXPECT_EQ(read.imageWidth, 0u);
  EXPECT_FLOAT_EQ(read.thumbnailQuality, 0.5f);
  // The negative -3 is refused and the default of 64 stays, whereas the negative interval checked
  // next becomes 0.
  EXPECT_EQ(read.maxReconnectTimer, 64u);
  EXPECT_EQ(read.minMessageReceiveInterval, 0u);
  EXPECT_TRUE(read.csSuspendWhenLeave);
  EXPECT_FALSE(read.forceKeepAlive);
  EXPECT_EQ(read.fileMessageRelativePath, "Documents/MyFile");

  auto other = tavi::parsePlist(R"(<plist version="1.0"><dict><key>Voice</key><dict>
<key>AudioEncodingBitRate</key><integer>8000</integer></dict></dict></plist>)");
  EXPECT_EQ(ZCLocalConfiguration(other->asDictionary()).voiceEncodeBitRate, 5);
}

TEST(ZCLoggerTest, FileAndConsoleFollowTheirSwitches) {
  tavi::ScopedTemporaryHome home;
  std::string dir = tavi::joinPath(tavi::homeDirectory(), "logs");
  ZCLogger logger(dir);
  // With both files missing the log data is just the two headings.
  EXPECT_EQ(tavi::inflate(logger.getExistingLog(), tavi::CompressionFormat::Gzip),
            "[SDK LOG]\n\n\n[STACK LOG]\n");
  logger.startLog();
  // The last argument, not the level, decides whether a line goes to the file: this one at level 4
  // is saved, the next at level 7 is not.
  logger.log("saved event", 4, true);
  logger.log("unsaved misuse", 7, false);
  logger.flush();
  auto text = tavi::readFile(logger.logFilePath());
  ASSERT_TRUE(text);
  EXPECT_NE(text->find(" saved event\n"), std::string::npos);
  EXPECT_EQ(text->find("unsaved misuse"), std::string::npos);
  // From here on lines are saved whatever their own flag says.
  logger.setSaveAllLog(true);
  logger.log("every line", 2, false);
  logger.stopLog();
  // Marked for saving, yet dropped, because the log has been stopped.
  logger.log("after stop", 2, true);
  auto all = tavi::inflate(logger.getExistingLog(), tavi::CompressionFormat::Gzip);
  ASSERT_TRUE(all);
  EXPECT_NE(all->find("every line"), std::string::npos);
  EXPECT_EQ(all->find("after stop"), std::string::npos);
  logger.resetLogFile();
  EXPECT_EQ(tavi::readFile(logger.logFilePath()), "");
  EXPECT_EQ(tavi::readFile(logger.stackLogFilePath()), "\n");
}

TEST(ZCUtilitiesTextTest, DrawingSizeWrapsAndCutsAtTheHeight) {
  UIFont font = UIFont::systemFontOfSize(10);
  EXPECT_EQ(ZCUtilities::getTextDrawingSize("", font, CGSize{100, 100}).width, 0);
  CGSize one = ZCUtilities::getTextDrawingSize("abc", font, CGSize{100, 100});
  EXPECT_GT(one.width, 0);
  // "abc" fits into the width, so this is the height of one line, the unit for the checks below.
  CGFloat line = one.height;
  CGSize wrapped = ZCUtilities::getTextDrawingSize("aaaa bbbb cccc dddd", font, CGSize{30, 1000});
  EXPECT_LE(wrapped.width, 30);
  EXPECT_GT(wrapped.height, line);
  // Room for one and a half lines holds one whole line, so the height is that of a full line and
  // not the 1.5 allowed.
  CGSize cut = ZCUtilities::getTextDrawingSize("aaaa bbbb cccc dddd", font, CGSize{30, line * 1.5});
  EXPECT_EQ(cut.height, line);
}
