/*
 * Round-trips texts through the QR writer and reader, both straight from the generated picture and
 * from a scaled copy on a larger page, and checks that pictures without a code give no text.
 */
#include "platform/services/qr_code.h"

#include <gtest/gtest.h>

#include "platform/graphics/image.h"

namespace {

TEST(QRCodeTest, TheTextOfACodeIsReadBackFromItsPictureAsAPersonWouldShowIt) {
  const std::string texts[] = {"TaVi:10086", "http://127.0.0.1/share?id=7&name=%E7%94%B2", "塔维"};
  for (const auto& text : texts) {
    SCOPED_TRACE(text);
    CGImage code = tavi::qrCodeImage(text, 4);
    ASSERT_FALSE(code.isNull());
    EXPECT_EQ(tavi::qrCodeTextInImage(code), text);
    // Scaled up inside a larger photo of a white page.
    CGImage page = CGImage::imageWithColor(UIColor(1, 1, 1, 1), CGSizeMake(400, 400));
    CGImage scaled = code.scaledToSize(CGSizeMake(300, 300));
    for (int y = 0; y < scaled.pixelHeight(); ++y) {
      // Copies the code 50 pixels in from the left and top; 50 + 300 + 50 fills the 400-pixel
      // page, whose row length is the 400 in the index.
      for (int x = 0; x < scaled.pixelWidth(); ++x) page.data()[(y + 50) * 400 + x + 50] = scaled.data()[y * scaled.pixelWidth() + x];
    }
    EXPECT_EQ(tavi::qrCodeTextInImage(page), text);
  }
}

TEST(QRCodeTest, APictureWithoutACodeHasNoText) {
  EXPECT_FALSE(tavi::qrCodeTextInImage(CGImage::imageWithColor(UIColor(0.3, 0.6, 0.9, 1), CGSizeMake(120, 80))));
  EXPECT_FALSE(tavi::qrCodeTextInImage(CGImage()));
}

}  // namespace
