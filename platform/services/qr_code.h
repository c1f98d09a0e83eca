// QR codes in pictures: reading the text of one (the system's detector does it on the phone; here
// zbar) and making the picture of one (libqrencode). Plain functions; any thread.
#pragma once

#include <optional>
#include <string>

class CGImage;

namespace tavi {

// The text of the first QR code found in the picture; nothing when it holds none.
std::optional<std::string> qrCodeTextInImage(const CGImage& image);
// A black-on-white QR code of `text`, `moduleSize` pixels a module, with a quiet zone of four
// modules; the null image when the text cannot be encoded.
CGImage qrCodeImage(const std::string& text, int moduleSize = 4);

}  // namespace tavi
