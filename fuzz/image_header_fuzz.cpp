// The headers of pictures from outside (album files, downloads, chat pictures): the size and the
// camera's orientation read without decoding, before any pixels are asked for.
#include <cstdlib>

#include "fuzz/fuzz_support.h"
#include "platform/ui/image.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  int width = 0, height = 0;
  if (UIImage::readPixelSize(bytes, &width, &height) && (width <= 0 || height <= 0)) std::abort();
  const UIImageOrientation orientation = UIImage::readOrientation(bytes);
  if (orientation < UIImageOrientation::Up || orientation > UIImageOrientation::RightMirrored) std::abort();
  return 0;
}
