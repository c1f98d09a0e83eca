/*
 * Converts between text and QR pictures in both directions. Reading flattens the image to 8-bit
 * grey and lets zbar scan it; writing has libqrencode build the module grid and paints each module
 * as a square of pixels. Neither direction keeps state between calls.
 */
#include "platform/services/qr_code.h"

#include <qrencode.h>
#include <zbar.h>

#include <vector>

#include "platform/graphics/image.h"

namespace tavi {

using namespace zbar;  // the C interface sits in this namespace when compiled as C++

std::optional<std::string> qrCodeTextInImage(const CGImage& image) {
  if (image.isNull()) return std::nullopt;
  const int width = image.pixelWidth(), height = image.pixelHeight();
  // Grey levels of the picture over white (a transparent pixel reads as paper).
  std::vector<unsigned char> grey(static_cast<size_t>(width) * height);
  const uint32_t* pixels = image.data();
  for (size_t i = 0; i < grey.size(); ++i) {
    const uint32_t p = pixels[i];
    const double alpha = (p >> 24) / 255.0;
    // The colour channels are used as already multiplied by alpha, so only the white share is
    // added: pixel 0 has alpha 0 and becomes 255 in each channel, which is white.
    const double r = (p >> 16 & 0xFF) + 255 * (1 - alpha), g = (p >> 8 & 0xFF) + 255 * (1 - alpha),
                 b = (p & 0xFF) + 255 * (1 - alpha);
    grey[i] = static_cast<unsigned char>(std::min(255.0, 0.299 * r + 0.587 * g + 0.114 * b));
  }
  zbar_image_scanner_t* scanner = zbar_image_scanner_create();
  // Switches every symbology off first, then QR alone back on; the reverse order would disable QR
  // too.
  zbar_image_scanner_set_config(scanner, ZBAR_NONE, ZBAR_CFG_ENABLE, 0);
  zbar_image_scanner_set_config(scanner, ZBAR_QRCODE, ZBAR_CFG_ENABLE, 1);
  // The bytes as coded: phones write UTF-8, which a guess at another character set would garble.
  zbar_image_scanner_set_config(scanner, ZBAR_QRCODE, ZBAR_CFG_BINARY, 1);
  zbar_image_t* frame = zbar_image_create();
  zbar_image_set_format(frame, zbar_fourcc('Y', '8', '0', '0'));
  zbar_image_set_size(frame, static_cast<unsigned>(width), static_cast<unsigned>(height));
  // The null cleanup handler leaves the buffer with the vector, so grey must outlive the frame,
  // which is destroyed before the function returns.
  zbar_image_set_data(frame, grey.data(), grey.size(), nullptr);
  std::optional<std::string> text;
  if (zbar_scan_image(scanner, frame) > 0) {
    for (const zbar_symbol_t* symbol = zbar_image_first_symbol(frame); symbol; symbol = zbar_symbol_next(symbol)) {
      if (zbar_symbol_get_type(symbol) == ZBAR_QRCODE) {
        text = std::string(zbar_symbol_get_data(symbol), zbar_symbol_get_data_length(symbol));
        break;
      }
    }
  }
  zbar_image_destroy(frame);
  zbar_image_scanner_destroy(scanner);
  return text;
}

CGImage qrCodeImage(const std::string& text, int moduleSize) {
  // Version 0 lets the library choose the smallest symbol that fits the text at level M.
  QRcode* code = QRcode_encodeString8bit(text.c_str(), 0, QR_ECLEVEL_M);
  if (!code) return {};
  const int quiet = 4;
  const int modules = code->width + 2 * quiet;
  CGImage image(modules * moduleSize, modules * moduleSize);
  uint32_t* pixels = image.data();
  for (int y = 0; y < image.pixelHeight(); ++y) {
    for (int x = 0; x < image.pixelWidth(); ++x) {
      // At 4 pixels a module, x from 0 to 15 gives mx from -4 to -1, the quiet zone, and x = 16
      // starts module 0. The range tests below must come before the data lookup, whose lowest bit
      // marks a dark module.
      const int mx = x / moduleSize - quiet, my = y / moduleSize - quiet;
      const bool dark = mx >= 0 && my >= 0 && mx < code->width && my < code->width &&
                        (code->data[my * code->width + mx] & 1);
      pixels[static_cast<size_t>(y) * image.pixelWidth() + x] = dark ? 0xFF000000u : 0xFFFFFFFFu;
    }
  }
  QRcode_free(code);
  return image;
}

}  // namespace tavi
