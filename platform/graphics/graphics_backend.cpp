/*
 * Plugs the Cairo and Pango drawing code into three hooks of the view toolkit: the text measurer,
 * the decoder from encoded bytes to a bitmap, and the factory for offscreen contexts. After that
 * the toolkit reaches this code through the hooks alone.
 */
#include "platform/graphics/graphics_backend.h"

#include <memory>

#include "platform/graphics/bitmap_context.h"
#include "platform/graphics/image.h"
#include "platform/graphics/text_layout.h"
#include "platform/ui/drawing_context.h"
#include "platform/ui/image.h"
#include "platform/ui/text_measure.h"

namespace {

class BitmapImageContext : public ImageContext {
 public:
  BitmapImageContext(CGSize size, CGFloat scale) : context_(size, scale) {}
  CGContext& context() override { return context_; }
  std::shared_ptr<UIImage> makeImage() override {
    return UIImage::imageWithBitmap(context_.image().toBitmap(), context_.scale());
  }

 private:
  CGBitmapContext context_;
};

}  // namespace

void CGGraphicsInstallBackend() {
  TextMeasurer::install(&PangoTextMeasurer::shared());
  UIImage::setDecoder([](const std::string& encoded) -> std::shared_ptr<const ImageBitmap> {
    std::optional<CGImage> image = CGImage::imageWithData(encoded);
    // Bytes that cannot be decoded are reported to the toolkit as a null bitmap.
    if (!image) return nullptr;
    return std::move(*image).toBitmap();
  });
  setImageContextFactory([](CGSize size, bool opaque, CGFloat scale) -> std::unique_ptr<ImageContext> {
    auto context = std::make_unique<BitmapImageContext>(size, scale);
    if (opaque) {
      context->context().setFillColor(UIColor::whiteColor());
      context->context().fillRect(CGRectMake(0, 0, size.width, size.height));
      // Left white, a later fill that sets no colour would vanish against the white ground.
      context->context().setFillColor(UIColor::blackColor());
    }
    return context;
  });
}
