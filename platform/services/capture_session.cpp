/*
 * Plays a camera from a single shared scene, which holds the picture, a scaled preview of it and
 * weak pointers to the running sessions. Showing a picture and starting a session both lead to
 * see(), which posts the format notification and then calls read(); that crops, decodes at once
 * and posts the codes to the main loop. The preview layer draws the same picture and converts its
 * own rectangles into the normalised ones that read() crops by. The scene has no lock, so its
 * users must stay on one thread.
 */
#include "platform/services/capture_session.h"

#include <zbar.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <mutex>

#include "platform/foundation/notification_center.h"
#include "platform/foundation/run_loop.h"
#include "platform/graphics/image.h"
#include "platform/services/image_picker.h"
#include "platform/ui/drawing_context.h"
#include "platform/ui/image.h"
#include "platform/ui/window.h"

namespace {

using namespace zbar;  // the C interface sits in this namespace when compiled as C++

// `preview` belongs to the current `picture` at `previewSize`. Drawing compares only the size, so
// whoever replaces the picture must also reset the preview, or the old one would go on showing.
struct Scene {
  std::optional<CGImage> picture;
  // The picture as the preview shows it, scaled once to the size it is drawn at: each frame drew a
  // camera's 12-megapixel picture by copying it, writing it out as a PNG and reading that back, which
  // held the main thread for seconds a frame.
  std::shared_ptr<UIImage> preview;
  CGSize previewSize = CGSizeZero;
  // Weak, so that the scene does not keep sessions alive; expired entries are skipped by show()
  // and swept out by stopRunning().
  std::vector<std::weak_ptr<AVCaptureSession>> running;
  bool environmentRead = false;
};

Scene& scene() {
  static Scene instance;
  if (!instance.environmentRead) {
    // Set once and not undone by clear() or resetForTesting(), so the environment's picture does
    // not come back after either.
    instance.environmentRead = true;
    if (const char* file = std::getenv("TAVI_CAMERA_PICTURE"); file && *file) {
      instance.picture = CGImage::imageWithContentsOfFile(file);
    }
  }
  return instance;
}

struct Symbology {
  const char* type;
  zbar_symbol_type_t symbol;
};
// Used both ways: to switch on the asked types in zbar and to name the symbols it finds.
constexpr Symbology kSymbologies[] = {{AVMetadataObjectTypeQRCode, ZBAR_QRCODE},
                                      {AVMetadataObjectTypeEAN13Code, ZBAR_EAN13},
                                      {AVMetadataObjectTypeEAN8Code, ZBAR_EAN8},
                                      {AVMetadataObjectTypeCode128Code, ZBAR_CODE128}};

// The picture's part inside a normalised rectangle, at least one pixel.
CGImage part(const CGImage& picture, CGRect normalised) {
  const CGRect whole = CGRectMake(0, 0, 1, 1);
  const CGRect r = CGRectIntersection(normalised, whole);
  // A rectangle that is empty or wholly outside gives the whole picture, not nothing. Otherwise
  // (0.5, 0.5, 1, 1) is first cut to (0.5, 0.5, 0.5, 0.5), which in a 400 by 200 picture is 200 by
  // 100 at (200, 100).
  if (CGRectIsNull(r) || r.size.width <= 0 || r.size.height <= 0 || CGRectEqualToRect(r, whole)) return picture;
  const CGSize size = picture.size();
  return picture.cropped(CGRectMake(r.origin.x * size.width, r.origin.y * size.height,
                                    std::max<CGFloat>(1, r.size.width * size.width),
                                    std::max<CGFloat>(1, r.size.height * size.height)));
}

// Where a picture of `size` shows in `bounds` by the gravity.
CGRect shownRect(CGSize size, CGRect bounds, AVLayerVideoGravity gravity) {
  if (gravity == AVLayerVideoGravity::Resize || size.width <= 0 || size.height <= 0) return bounds;
  const CGFloat sx = bounds.size.width / size.width, sy = bounds.size.height / size.height;
  // For a 200 by 100 picture in 100 by 100 bounds the scales are 0.5 and 1. Filling takes 1 and
  // gives 200 by 100 at x = -50, beyond the bounds; fitting takes 0.5 and gives 100 by 50 at y =
  // 25.
  const CGFloat scale = gravity == AVLayerVideoGravity::ResizeAspectFill ? std::max(sx, sy) : std::min(sx, sy);
  const CGFloat w = size.width * scale, h = size.height * scale;
  return CGRectMake(bounds.origin.x + (bounds.size.width - w) / 2, bounds.origin.y + (bounds.size.height - h) / 2, w, h);
}

}  // namespace

std::shared_ptr<AVCaptureDevice> AVCaptureDevice::defaultVideoDevice() {
  return CameraSettings::hasCamera() ? std::make_shared<AVCaptureDevice>() : nullptr;
}

std::shared_ptr<AVCaptureDeviceInput> AVCaptureDeviceInput::deviceInputWithDevice(
    const std::shared_ptr<AVCaptureDevice>& device) {
  if (!device || CameraSettings::authorizationStatus() == AVAuthorizationStatus::Denied) return nullptr;
  return std::make_shared<AVCaptureDeviceInput>();
}

AVCaptureSession::~AVCaptureSession() = default;

void AVCaptureSession::addInput(const std::shared_ptr<AVCaptureDeviceInput>& input) {
  // The first input stays; a later one is ignored without a report.
  if (canAddInput(input)) input_ = input;
}

void AVCaptureSession::addOutput(const std::shared_ptr<AVCaptureMetadataOutput>& output) {
  if (canAddOutput(output)) output_ = output;
}

void AVCaptureSession::startRunning() {
  if (running_ || !input_) return;
  // Set before see(), because read() does nothing for a session that is not running. The session
  // must be owned by a shared_ptr, or shared_from_this() in see() throws.
  running_ = true;
  auto& s = scene();
  s.running.push_back(weak_from_this());
  if (s.picture) see(*s.picture);
}

void AVCaptureSession::stopRunning() {
  running_ = false;
  auto& list = scene().running;
  list.erase(std::remove_if(list.begin(), list.end(),
                            [this](const std::weak_ptr<AVCaptureSession>& w) {
                              auto s = w.lock();
                              return !s || s.get() == this;
                            }),
             list.end());
}

void AVCaptureSession::see(const CGImage& picture) {
  // Observers run inside the post and may release the last outside reference to this session.
  auto keep = shared_from_this();
  tavi::NotificationCenter::defaultCenter().post(AVCaptureInputPortFormatDescriptionDidChangeNotification, input_.get());
  read(picture);
}

void AVCaptureSession::read(const CGImage& picture) {
  // Checked after the notification, since an observer may have stopped the session.
  if (!running_ || !output_) return;
  auto codes = tavi::readCodes(part(picture, output_->rectOfInterest), output_->metadataObjectTypes);
  if (codes.empty()) return;
  std::weak_ptr<AVCaptureSession> weak = weak_from_this();
  tavi::RunLoop::main().post([weak, codes = std::move(codes)] {
    auto self = weak.lock();
    // The session may have been stopped or destroyed between the scan and this turn; its codes are
    // then dropped.
    if (!self || !self->running_ || !self->output_) return;
    if (auto delegate = self->output_->delegate()) delegate->captureOutputDidOutputMetadataObjects(*self->output_, codes);
  });
}

CGRect AVCaptureVideoPreviewLayer::metadataOutputRectOfInterestForRect(CGRect rect) const {
  const auto& picture = scene().picture;
  const CGRect shown = picture ? shownRect(picture->size(), bounds(), videoGravity) : bounds();
  if (shown.size.width <= 0 || shown.size.height <= 0) return CGRectMake(0, 0, 1, 1);
  // With a 200 by 100 picture filling a 100 by 100 layer, the shown rectangle is (-50, 0, 200,
  // 100), so the whole layer maps to (0.25, 0, 0.5, 1). The result is not clamped to 0..1; part()
  // cuts it.
  return CGRectMake((rect.origin.x - shown.origin.x) / shown.size.width, (rect.origin.y - shown.origin.y) / shown.size.height,
                    rect.size.width / shown.size.width, rect.size.height / shown.size.height);
}

void AVCaptureVideoPreviewLayer::drawInContext(CGContext& context) {
  auto& s = scene();
  if (!s.picture) return;
  const CGRect shown = shownRect(s.picture->size(), bounds(), videoGravity);
  if (shown.size.width <= 0 || shown.size.height <= 0) return;
  if (!s.preview || s.previewSize != shown.size) {
    // At the screen's pixels, never more than the picture has.
    const CGFloat screenScale = std::max<CGFloat>(1, UIScreen::mainScreen().scale());
    const CGFloat width = std::min<CGFloat>(s.picture->pixelWidth(), std::ceil(shown.size.width * screenScale));
    const CGFloat height = std::min<CGFloat>(s.picture->pixelHeight(), std::ceil(shown.size.height * screenScale));
    CGImage scaled = s.picture->scaledToSize(CGSizeMake(width / s.picture->scale(), height / s.picture->scale()));
    // The second argument is pixels per drawn point: 400 pixels shown 200 points wide give 2, and
    // a picture of only 300 pixels gives 1.5.
    s.preview = UIImage::imageWithBitmap(std::move(scaled).toBitmap(), width / shown.size.width);
    s.previewSize = shown.size;
  }
  if (!s.preview) return;
  context.saveGState();
  // An aspect-filled picture reaches past the bounds and has to be clipped to them.
  context.addRect(bounds());
  context.clip();
  context.drawImage(*s.preview, shown);
  context.restoreGState();
}

void CameraScene::show(const CGImage& picture) {
  auto& s = scene();
  s.picture = picture;
  s.preview.reset();
  // Goes over a copy, because observers called from see() may start or stop sessions and so change
  // the list.
  for (const auto& weak : std::vector<std::weak_ptr<AVCaptureSession>>(s.running)) {
    if (auto session = weak.lock()) session->see(picture);
  }
}

void CameraScene::clear() {
  scene().picture.reset();
  scene().preview.reset();
}

std::optional<CGImage> CameraScene::picture() { return scene().picture; }

void CameraScene::resetForTesting() {
  auto& s = scene();
  s.picture.reset();
  s.preview.reset();
  s.running.clear();
}

namespace tavi {

std::vector<AVMetadataMachineReadableCodeObject> readCodes(const CGImage& picture, const std::vector<std::string>& types) {
  std::vector<AVMetadataMachineReadableCodeObject> found;
  if (picture.isNull()) return found;
  const int width = picture.pixelWidth(), height = picture.pixelHeight();
  // Grey levels over white paper (a transparent pixel reads as paper).
  std::vector<unsigned char> grey(static_cast<size_t>(width) * height);
  const uint32_t* pixels = picture.data();
  for (size_t i = 0; i < grey.size(); ++i) {
    const uint32_t p = pixels[i];
    const unsigned a = p >> 24;
    // Adding 255 - a lays a premultiplied colour over white: opaque black stays 0 and a fully
    // transparent pixel becomes 255.
    const unsigned r = (p >> 16 & 0xFF) + (255 - a), g = (p >> 8 & 0xFF) + (255 - a), b = (p & 0xFF) + (255 - a);
    // The weights add up to 256, so the shift brings white back to 255; the cap holds channels
    // that exceed their alpha.
    grey[i] = static_cast<unsigned char>(std::min(255u, (r * 77 + g * 150 + b * 29) >> 8));
  }
  zbar_image_scanner_t* scanner = zbar_image_scanner_create();
  // Everything is switched off first, so only the symbologies enabled below are looked for.
  zbar_image_scanner_set_config(scanner, ZBAR_NONE, ZBAR_CFG_ENABLE, 0);
  for (const auto& s : kSymbologies) {
    const bool wanted = types.empty() || std::find(types.begin(), types.end(), s.type) != types.end();
    if (wanted) zbar_image_scanner_set_config(scanner, s.symbol, ZBAR_CFG_ENABLE, 1);
  }
  // The bytes as coded: phones write UTF-8, which a guess at another character set would garble.
  zbar_image_scanner_set_config(scanner, ZBAR_QRCODE, ZBAR_CFG_BINARY, 1);
  zbar_image_t* frame = zbar_image_create();
  zbar_image_set_format(frame, zbar_fourcc('Y', '8', '0', '0'));
  zbar_image_set_size(frame, static_cast<unsigned>(width), static_cast<unsigned>(height));
  // With no cleanup handler zbar does not free the bytes: `grey` owns them and must outlive the
  // scan.
  zbar_image_set_data(frame, grey.data(), grey.size(), nullptr);
  if (zbar_scan_image(scanner, frame) > 0) {
    for (const zbar_symbol_t* symbol = zbar_image_first_symbol(frame); symbol; symbol = zbar_symbol_next(symbol)) {
      for (const auto& s : kSymbologies) {
        if (zbar_symbol_get_type(symbol) == s.symbol) {
          // Built with the explicit length, as binary data may contain zero bytes, and copied
          // before the frame is destroyed.
          found.push_back({s.type, std::string(zbar_symbol_get_data(symbol), zbar_symbol_get_data_length(symbol))});
        }
      }
    }
  }
  zbar_image_destroy(frame);
  zbar_image_scanner_destroy(scanner);
  return found;
}

}  // namespace tavi
