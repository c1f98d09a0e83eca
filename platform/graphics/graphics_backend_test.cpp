/*
 * Checks the installed hooks from the toolkit's side: measuring, decoding and offscreen drawing
 * must give what the drawing classes give when used directly. Both tests install the backend
 * first, since UIImage has no decoder of its own until then.
 */
#include "platform/graphics/graphics_backend.h"

#include <gtest/gtest.h>

#include "platform/graphics/bitmap_context.h"
#include "platform/graphics/image.h"
#include "platform/graphics/text_layout.h"
#include "platform/ui/drawing_context.h"
#include "platform/ui/image.h"
#include "platform/ui/text_measure.h"

namespace {

TEST(GraphicsBackendTest, ViewsMeasureDecodeAndDrawOffscreenThroughTheBackend) {
  CGGraphicsInstallBackend();
  UIFont font = UIFont::systemFontOfSize(12);
  EXPECT_EQ(TextMeasurer::current().widthOfLine("abc", font), CGTextLayout::widthOfLine("abc", font));

  CGImage red = CGImage::imageWithColor(UIColor::redColor(), {4, 3});
  std::shared_ptr<UIImage> image = UIImage::imageWithData(*red.pngData());
  ASSERT_TRUE(image && image->bitmap());
  EXPECT_EQ(image->bitmap()->width, 4);
  // The round trip through PNG must return identical pixels, so the comparison is exact.
  EXPECT_EQ(image->bitmap()->pixels, red.toBitmap()->pixels);

  UIGraphicsBeginImageContextWithOptions({10, 10}, true, 2);
  CGContext* context = UIGraphicsGetCurrentContext();
  ASSERT_NE(context, nullptr);
  context->setFillColor(UIColor::blueColor());
  context->fillRect(CGRectMake(0, 0, 5, 10));
  std::shared_ptr<UIImage> drawn = UIGraphicsGetImageFromCurrentImageContext();
  UIGraphicsEndImageContext();
  ASSERT_TRUE(drawn && drawn->bitmap());
  CGImage pixels = CGImage::fromBitmap(*drawn->bitmap(), drawn->scale());
  EXPECT_EQ(pixels.pixelWidth(), 20);
  // These coordinates are pixels: at scale 2 the fill of 5 points covers columns 0 to 9, so column
  // 15 still shows the ground.
  EXPECT_EQ(pixels.pixelAt(2, 2), UIColor::blueColor());
  EXPECT_EQ(pixels.pixelAt(15, 2), UIColor::whiteColor());  // opaque contexts start white
}

// A resizable image keeps its caps when a context draws it into a larger rectangle.
TEST(GraphicsBackendTest, ResizableImagesKeepTheirCapsWhenDrawn) {
  CGGraphicsInstallBackend();
  CGBitmapContext frame({10, 10}, 1);
  frame.setFillColor(UIColor::redColor());
  frame.fillRect(CGRectMake(0, 0, 10, 10));
  frame.setFillColor(UIColor::whiteColor());
  frame.fillRect(CGRectMake(2, 2, 6, 6));
  std::shared_ptr<UIImage> image =
      UIImage::imageWithData(*frame.image().pngData())->resizableImageWithCapInsets(UIEdgeInsetsMake(2, 2, 2, 2));
  CGBitmapContext c({40, 20}, 1);
  c.drawImage(*image, CGRectMake(0, 0, 40, 20));
  EXPECT_EQ(c.pixelAt({1, 10}), UIColor::redColor());
  // The left cap covers x from 0 to 2, so 4 is already in the middle. Plain stretching by four
  // would widen the border to 8 and leave this point red.
  EXPECT_EQ(c.pixelAt({4, 10}), UIColor::whiteColor());
  EXPECT_EQ(c.pixelAt({38.5, 10}), UIColor::redColor());
}

}  // namespace
