/*
 * Reads a code from the camera or an album photo and gives its text to the opener once; it also
 * draws QR pictures. Both ways of reading end in handOver, which accepts the application's own
 * code or a web link, sets handedOver_, stops the camera and calls the opener's block after the
 * dismissal. The camera starts through scanQRAtDelegateController, which asks for permission
 * first. Permission, camera format and photo callbacks hold the screen weakly, as it may be gone
 * when they run. Photos are read on the picture queue, and their result returns to the main
 * thread.
 */
#include "friends/qr_code_view_controller.h"

#include <algorithm>

#include "app/uiimage_create.h"
#include "app/uiviewcontroller_navbar.h"
#include "app/zu_hint_tool.h"
#include "app/zu_view_controller_factory.h"
#include "platform/foundation/dispatch.h"
#include "platform/graphics/image.h"
#include "platform/graphics/picture_queue.h"
#include "platform/services/photo_library.h"
#include "platform/services/qr_code.h"
#include "platform/ui/button.h"
#include "platform/ui/drawing_context.h"
#include "platform/ui/image.h"
#include "platform/ui/interface_builder.h"
#include "platform/ui/label.h"
#include "platform/ui/navigation_controller.h"
#include "platform/ui/shape_layer.h"
#include "platform/ui/window.h"

namespace {

constexpr CGFloat kCropSide = 180;
// The scanner's bar is opaque, so on the phone its view begins below the status and navigation
// bars; this toolkit lays every screen under them, so the scanner's content moves down by them.
constexpr CGFloat kBarsHeight = 64;
// 64 + 100 = 164, so the window spans 164 to 344 and the hint below it starts at 352.
constexpr CGFloat kCropTop = kBarsHeight + 100;
constexpr CGFloat kBarHeight = 87;
constexpr const char* kOtherCode = "不属于塔维炒股的二维码";
constexpr const char* kOwnCodePrefix = "TaVi";
// "TaVi" and the separator before the user id.
constexpr size_t kOwnCodeHead = 5;

namespace qr_code_view_controller {
CGFloat screenWidth() { return UIScreen::mainScreen().bounds().size.width; }
}  // namespace qr_code_view_controller

CGRect scanLineRect() {
  return CGRectMake((qr_code_view_controller::screenWidth() - kCropSide) / 2, kCropTop, kCropSide, 1);
}

std::shared_ptr<UIButton> barButton(CGRect frame, const char* title) {
  auto button = tavi::makeUI<UIButton>(frame);
  button->setBackgroundColor(UIColor::blackColor());
  button->setTitle(title, UIControlStateNormal);
  button->setTitleColor(UIColor::whiteColor(), UIControlStateNormal);
  return button;
}

}  // namespace

// Takes the observer out of the shared notification centre, and stops a camera still running, as
// when the user leaves without a code.
QRCodeViewController::~QRCodeViewController() {
  if (formatObserver_) tavi::NotificationCenter::defaultCenter().removeObserver(formatObserver_);
  if (session) session->stopRunning();
}

// ---- loading

// The back button is the scanner's own, added when it appears (not the base screen's).
void QRCodeViewController::initViews() {
  setTitle("扫一扫");
  auto root = view();
  root->setBackgroundColor(UIColor::blackColor());
  const CGRect screen = UIScreen::mainScreen().bounds();
  // On a screen 375 wide the window starts at (375 - 180) / 2 = 97.5. The same rectangle cuts the
  // hole in the dimming and later limits where codes are read.
  cropRect = CGRectMake((screen.size.width - kCropSide) / 2, kCropTop, kCropSide, kCropSide);

  // Everything but the window is dimmed.
  auto mask = std::make_shared<CAShapeLayer>();
  UIBezierPath path = UIBezierPath::bezierPathWithRect(root->bounds());
  path.appendRect(cropRect);
  mask->setFrame(root->bounds());
  mask->setPath(path);
  // A point inside the window lies in both rectangles, an even count, and stays clear; a point
  // outside lies in one and is dimmed.
  mask->setFillRule(CAShapeLayerFillRule::EvenOdd);
  mask->setFillColor(UIColor(0, 0, 0, 0.5));
  root->layer().addSublayer(mask);

  scanIndicater = tavi::makeUI<UILabel>(scanLineRect());
  scanIndicater->setBackgroundColor(UIColor(90.0 / 255, 204.0 / 255, 122.0 / 255, 1));
  root->addSubview(scanIndicater);

  auto hint = tavi::makeUI<UILabel>(CGRectMake(0, CGRectGetMaxY(cropRect) + 8, screen.size.width, 20));
  hint->setText("将二维码对入取景框,即可自动扫描");
  hint->setTextAlignment(NSTextAlignment::Center);
  hint->setTextColor(UIColor(155.0 / 255, 155.0 / 255, 155.0 / 255, 1));
  hint->setFont(UIFont::fontWithName("PingFangSC-Regular", 13));
  root->addSubview(hint);

  auto bar = tavi::makeUI<UIView>(CGRectMake(0, screen.size.height - kBarHeight, screen.size.width, kBarHeight));
  bar->setBackgroundColor(UIColor::whiteColor());
  const CGFloat half = screen.size.width / 2;
  albumButton = barButton(CGRectMake(0, 0, half, kBarHeight), "从相册选择");
  // The half point left between the buttons shows the white bar as a dividing line: at 375 wide
  // the first ends at 187.5 and the second runs from 188 to 375.
  myQRCodeButton = barButton(CGRectMake(half + 0.5, 0, half - 0.5, kBarHeight), "我的二维码");
  auto self = sharedAs<QRCodeViewController>();
  albumButton->addTarget(self, &QRCodeViewController::album, UIControlEventTouchUpInside);
  myQRCodeButton->addTarget(self, &QRCodeViewController::showMyQRCode, UIControlEventTouchUpInside);
  bar->addSubview(albumButton);
  bar->addSubview(myQRCodeButton);
  root->addSubview(bar);
}

void QRCodeViewController::viewWillAppear(bool animated) {
  ZUBaseViewController::viewWillAppear(animated);
  if (auto navigation = navigationController()) {
    const UIColor grey(74.0 / 255, 74.0 / 255, 74.0 / 255, 1);
    auto bar = navigation->navigationBar();
    // A second call without a disappearance in between would otherwise save the scanner's own grey
    // as the look to restore.
    if (!barBefore_) {
      barBefore_ = BarLook{bar, bar->backgroundImage(UIBarPosition::Any, UIBarMetrics::Default), bar->backgroundColor()};
    }
    bar->setBackgroundImage(UIImageCreate::imageFromColor(grey, CGSizeMake(1, 1), 0), UIBarPosition::Any,
                            UIBarMetrics::Default);
    // This toolkit's bar draws no background picture; its colour shows the same.
    bar->setBackgroundColor(grey);
  }
  auto title = tavi::makeUI<UILabel>(CGRectMake(0, 0, 120, 44));
  title->setText("扫一扫");
  title->setTextAlignment(NSTextAlignment::Center);
  title->setTextColor(UIColor::whiteColor());
  title->setFont(UIViewControllerNavBar::titleFont(17));
  UIViewControllerNavBar::addCustomNavBarTitleView(*this, title);
  UIViewControllerNavBar::addLeftBarButtonItem(
      *this, UIImage::imageNamed("icon_back_item"),
      tavi::bindAction(sharedAs<ZUBaseViewController>(), &ZUBaseViewController::actionBack));

  if (!scanIndicater) return;
  // The animation leaves the frame at its end position, so a new appearance first puts the line
  // back at the top.
  scanIndicater->setFrame(scanLineRect());
  std::weak_ptr<UILabel> line = scanIndicater;
  // The line moves from 164 to 344 and back at a steady speed, without end. The block holds the
  // label weakly, so the animation does not keep it alive.
  UIView::animateWithDuration(
      kScanLineSeconds, 0, UIViewAnimationOptionCurveLinear | UIViewAnimationOptionRepeat | UIViewAnimationOptionAutoreverse,
      [line] {
        if (auto l = line.lock()) l->setFrame(CGRectOffset(scanLineRect(), 0, kCropSide));
      },
      {});
}

void QRCodeViewController::viewWillDisappear(bool animated) {
  ZUBaseViewController::viewWillDisappear(animated);
  // This also runs when another page is pushed over the scanner, so that page gets the bar in its
  // former look. The reset at the end lets the next appearance save the look anew.
  if (!barBefore_) return;
  if (auto bar = barBefore_->bar.lock()) {
    bar->setBackgroundImage(barBefore_->image, UIBarPosition::Any, UIBarMetrics::Default);
    bar->setBackgroundColor(barBefore_->colour);
  }
  barBefore_.reset();
}

// ---- camera

void QRCodeViewController::scanQRAtDelegateController(std::shared_ptr<UIViewController>,
                                                      std::function<void(const std::string& text)> completeBlock) {
  // An empty block leaves the one set before in place. Of the two permissions only the camera's
  // decides here; a refused photo library does not stop the scan.
  if (completeBlock) scanResultCompleteBlock = std::move(completeBlock);
  std::weak_ptr<QRCodeViewController> weak = sharedAs<QRCodeViewController>();
  checkAuthorizateCamera([weak](bool camera, bool) {
    auto self = weak.lock();
    if (!self) return;
    if (!camera) {
      ZUHintTool::tool().showTextHUD("请到 设置>隐私>相机 开启相机权限.", 2.0f);
      return;
    }
    self->startCamera();
  });
}

// Asks for the photo library, then reads both permissions on the main thread, since the system may
// answer on another one. A status other than Denied counts as yes, so a camera the user was not
// yet asked about passes.
void QRCodeViewController::checkAuthorizateCamera(std::function<void(bool camera, bool photos)> block) {
  PHPhotoLibrary::requestAuthorization([block = std::move(block)](PHAuthorizationStatus) {
    tavi::dispatchMain([block] {
      if (!block) return;
      block(AVCaptureDeviceAuthorizationStatusForVideo() != AVAuthorizationStatus::Denied,
            PHPhotoLibrary::authorizationStatus() != PHAuthorizationStatus::Denied);
    });
  });
}

void QRCodeViewController::startCamera() {
  auto input = AVCaptureDeviceInput::deviceInputWithDevice(AVCaptureDevice::defaultVideoDevice());
  // Without a camera the session stays unset, which the other methods check for; the album can
  // still be used.
  if (!input) return;
  output = std::make_shared<AVCaptureMetadataOutput>();
  output->setMetadataObjectsDelegate(sharedAs<QRCodeViewController>());
  session = std::make_shared<AVCaptureSession>();
  session->sessionPreset = "AVCaptureSessionPresetHigh";
  if (session->canAddInput(input)) session->addInput(input);
  if (session->canAddOutput(output)) session->addOutput(output);
  // Set after the output joined the session, as AVFoundation offers an output's code types only
  // then. Bar codes are read too; a product's digits end as TextKind::Other and bring the hint
  // about a foreign code.
  output->metadataObjectTypes = {AVMetadataObjectTypeQRCode, AVMetadataObjectTypeEAN13Code,
                                 AVMetadataObjectTypeEAN8Code, AVMetadataObjectTypeCode128Code};
  previewLayer = std::make_shared<AVCaptureVideoPreviewLayer>(session);
  previewLayer->videoGravity = AVLayerVideoGravity::ResizeAspectFill;
  previewLayer->setFrame(view()->layer().bounds());
  // Index 0 puts the camera's picture beneath the dimming, the line and the buttons.
  view()->layer().insertSublayer(previewLayer, 0);
  // Only the window reads codes, once the camera's picture format is known.
  std::weak_ptr<QRCodeViewController> weak = sharedAs<QRCodeViewController>();
  auto& centre = tavi::NotificationCenter::defaultCenter();
  if (formatObserver_) centre.removeObserver(formatObserver_);
  formatObserver_ = centre.addObserverForName(AVCaptureInputPortFormatDescriptionDidChangeNotification, input.get(),
                                              [weak](const tavi::Notification&) {
                                                auto self = weak.lock();
                                                if (!self || !self->output || !self->previewLayer) return;
                                                self->output->rectOfInterest =
                                                    self->previewLayer->metadataOutputRectOfInterestForRect(self->cropRect);
                                              });
  // Started last, so the observer is in place before the format notification can come.
  session->startRunning();
}

void QRCodeViewController::captureOutputDidOutputMetadataObjects(
    AVCaptureMetadataOutput&, const std::vector<AVMetadataMachineReadableCodeObject>& objects) {
  // The camera may deliver the code again before the screen is gone, and handedOver_ drops those
  // repeats. Of several codes in one delivery the first decides.
  if (objects.empty() || handedOver_) return;
  if (!handOver(objects.front().stringValue)) ZUHintTool::tool().showTextHUD(kOtherCode, 1.5f);
}

// "TaVi:10086" has 10 characters, more than the head's 5, and is an own code; a bare "TaVi:" has
// no id after it and is Other. "http" matches https links as well. Upper and lower case count as
// different.
QRCodeViewController::TextKind QRCodeViewController::kindOfText(const std::string& text) {
  if (text.starts_with(kOwnCodePrefix)) return text.size() > kOwnCodeHead ? TextKind::OwnCode : TextKind::Other;
  if (text.starts_with("http")) return TextKind::WebLink;
  return TextKind::Other;
}

bool QRCodeViewController::handOver(const std::string& text) {
  const TextKind kind = kindOfText(text);
  if (kind == TextKind::Other) return false;
  // Set before the dismissal, so a code arriving while the screen closes is not handed over again.
  // From "TaVi:10086" the opener gets "10086"; a link goes whole.
  handedOver_ = true;
  if (session) session->stopRunning();
  const std::string handed = kind == TextKind::OwnCode ? text.substr(kOwnCodeHead) : text;
  // The block is copied out because the screen may be destroyed by the time the dismissal
  // completes.
  auto block = scanResultCompleteBlock;
  // With a navigation controller around the scanner, that is what gets dismissed; a scanner
  // presented bare dismisses itself.
  auto closing = navigationController();
  std::shared_ptr<UIViewController> presented = closing ? std::static_pointer_cast<UIViewController>(closing)
                                                        : sharedAs<UIViewController>();
  // The opener pushes what the code leads to onto its own stack, so it hears only once we are gone.
  presented->dismissViewControllerAnimated(false, [block, handed] {
    if (block) block(handed);
  });
  return true;
}

// ---- album

void QRCodeViewController::album() {
  if (!UIImagePickerController::isSourceTypeAvailable(UIImagePickerControllerSourceType::PhotoLibrary)) return;
  auto picker = tavi::makeUI<UIImagePickerController>();
  picker->setSourceType(UIImagePickerControllerSourceType::PhotoLibrary);
  picker->setAllowsEditing(false);
  picker->setDelegate(sharedAs<QRCodeViewController>());
  presentViewController(picker, true);
}

void QRCodeViewController::imagePickerControllerDidFinishPickingMediaWithInfo(UIImagePickerController& picker,
                                                                              const UIImagePickerMediaInfo& info) {
  std::function<std::optional<std::string>()> reading;
  // The reading is prepared here and carries its own bytes or pixels, so the queue needs neither
  // the picker nor the image. Without an image it stays empty, which later counts as no code
  // found.
  if (info.originalImage) reading = codeReading(*info.originalImage);
  std::weak_ptr<QRCodeViewController> weak = sharedAs<QRCodeViewController>();
  // The scanner's own dismissal must wait until the picker above it is gone. A phone's photo takes a
  // large part of a second to read: that is done on the picture queue while the scanner answers.
  picker.dismissViewControllerAnimated(false, [weak, reading = std::move(reading)] {
    tavi::pictureQueue().async([weak, reading] {
      std::optional<std::string> text = reading ? reading() : std::nullopt;
      tavi::dispatchMain([weak, text] {
        auto self = weak.lock();
        // A code the camera read meanwhile, or an earlier photo's, was handed over already.
        if (!self || self->handedOver_) return;
        if (!text) {
          ZUHintTool::tool().showTextHUD("未识别的图片", 1.5f);
        } else if (!self->handOver(*text)) {
          ZUHintTool::tool().showTextHUD(kOtherCode, 1.5f);
        }
      });
    });
  });
}

void QRCodeViewController::imagePickerControllerDidCancel(UIImagePickerController& picker) {
  picker.dismissViewControllerAnimated(true);
}

// ---- own code

void QRCodeViewController::showMyQRCode() {
  auto navigation = navigationController();
  auto screen = ZUViewControllerFactory::viewControllerWithClass("ZUQRCodeInfoViewController");
  if (navigation && screen) navigation->pushViewController(screen, true);
}

// ---- QR pictures

std::function<std::optional<std::string>()> QRCodeViewController::codeReading(const UIImage& image) {
  // A picture from a file is read at about the size of a frame the camera's scanner reads: a code
  // a person photographed reads there as well, and a camera's photo read whole took most of a
  // second and 48 MB.
  constexpr CGFloat kFrameSide = 1920;
  // File data is decoded inside the returned function, so a caller that runs it on the picture
  // queue keeps the decoding off the main thread too.
  if (!image.encodedData().empty()) {
    return [bytes = image.encodedData()]() -> std::optional<std::string> {
      auto picture = CGImage::imageWithData(bytes, CGImageFit::Within, CGSizeMake(kFrameSide, kFrameSide));
      return picture ? tavi::qrCodeTextInImage(*picture) : std::nullopt;
    };
  }
  // A picture without file data is read from its pixels at their full size; without pixels the
  // answer is that no code was found.
  return [pixels = image.bitmap(), scale = image.scale()]() -> std::optional<std::string> {
    if (!pixels) return std::nullopt;
    return tavi::qrCodeTextInImage(CGImage::fromBitmap(*pixels, scale));
  };
}

std::optional<std::string> QRCodeViewController::stringFromImage(const UIImage& image) { return codeReading(image)(); }

std::shared_ptr<UIImage> QRCodeViewController::createQRForString(const std::string& text, const UIColor&, CGFloat width) {
  // Whole pixels a module, so the modules stay sharp when the picture is drawn at its side.
  const CGImage probe = tavi::qrCodeImage(text, 1);
  if (probe.isNull() || width <= 0) return nullptr;
  const CGFloat scale = UIScreen::mainScreen().scale();
  // The probe has one pixel a module, so its width counts the modules across. With width 200,
  // scale 2 and a probe 29 wide, 400 / 29 = 13.8 is cut to 13: the code is made 377 pixels wide
  // and then drawn into 400. A width too small for one pixel a module still gives 1.
  const int moduleSize = std::max(1, static_cast<int>(width * scale / probe.pixelWidth()));
  auto bitmap = tavi::qrCodeImage(text, moduleSize).toBitmap();
  if (!bitmap) return nullptr;
  auto modules = UIImage::imageWithBitmap(bitmap, scale);
  UIGraphicsBeginImageContextWithOptions(CGSizeMake(width, width), false, 0);
  if (CGContext* context = UIGraphicsGetCurrentContext()) {
    context->drawImage(*modules, CGRectMake(0, 0, width, width));
    if (auto logo = UIImage::imageNamed("logo2_00057"); logo && !logo->isPlaceholder()) {
      // A sixth of the logo's own width, not of the code's: a logo 180 wide is drawn 30 wide, and
      // on a code 200 wide it starts at 85.
      const CGFloat side = logo->size().width / 6;
      context->drawImage(*logo, CGRectMake((width - side) / 2, (width - side) / 2, side, side));
    }
  }
  // The picture must be taken before the context ends. The end also runs when no context was
  // available, to match the begin above.
  auto picture = UIGraphicsGetImageFromCurrentImageContext();
  UIGraphicsEndImageContext();
  return picture;
}
