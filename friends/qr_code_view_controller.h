// QRCodeViewController: "扫一扫", the QR scanner. It reads a code from the camera (through the
// 180 × 180 window of a dimmed view) or from an album picture and sorts its text: the application's
// own code ("TaVi" then one character, then the user id) and web links ("http…") close the scanner,
// and only after it is gone its opener's block gets the user id or the whole link; any other text
// shows "不属于塔维炒股的二维码" and the camera keeps scanning. "我的二维码" pushes the own code's screen.
//
// Presented by its opener as the root of a navigation controller of its own, after
// scanQRAtDelegateController. The class also reads the text of a QR code in any picture and renders
// QR pictures. Main thread only.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "app/zu_base_view_controller.h"
#include "friends/friends_routes.h"
#include "platform/foundation/notification_center.h"
#include "platform/services/capture_session.h"
#include "platform/services/image_picker.h"
#include "platform/ui/geometry.h"

class UIButton;
class UIImage;
class UILabel;
class UINavigationBar;

class QRCodeViewController : public ZUBaseViewController,
                             public ZUQRCodeScanner,
                             public AVCaptureMetadataOutputObjectsDelegate,
                             public UIImagePickerControllerDelegate {
 public:
  using ZUBaseViewController::ZUBaseViewController;
  ~QRCodeViewController() override;

  static constexpr double kScanLineSeconds = 2.0;

  std::shared_ptr<AVCaptureSession> session;
  std::function<void(const std::string& text)> scanResultCompleteBlock;
  std::shared_ptr<UILabel> scanIndicater;
  std::shared_ptr<AVCaptureMetadataOutput> output;
  CGRect cropRect = CGRectZero;
  std::shared_ptr<AVCaptureVideoPreviewLayer> previewLayer;
  std::shared_ptr<UIButton> albumButton;
  std::shared_ptr<UIButton> myQRCodeButton;

  // Keeps the block (when given), then checks the camera's permission and starts the camera.
  void scanQRAtDelegateController(std::shared_ptr<UIViewController> controller,
                                  std::function<void(const std::string& text)> completeBlock) override;
  // Asks the photo library's permission, then on the main queue tells whether the camera and the
  // photo library are not denied (restricted and undecided count as allowed).
  void checkAuthorizateCamera(std::function<void(bool camera, bool photos)> block);
  // The album picker over the scanner, when the phone has a photo library.
  void album();
  // Pushes the own code's screen onto the scanner's navigation controller.
  void showMyQRCode();

  void initViews() override;
  void viewWillAppear(bool animated) override;
  void viewWillDisappear(bool animated) override;

  void captureOutputDidOutputMetadataObjects(AVCaptureMetadataOutput& output,
                                             const std::vector<AVMetadataMachineReadableCodeObject>& objects) override;
  void imagePickerControllerDidFinishPickingMediaWithInfo(UIImagePickerController& picker,
                                                          const UIImagePickerMediaInfo& info) override;
  void imagePickerControllerDidCancel(UIImagePickerController& picker) override;

  // What a scanned text is.
  enum class TextKind { OwnCode, WebLink, Other };
  // An own code carries a user id after "TaVi" and one more character; a text starting with "TaVi"
  // with nothing after those five characters holds no user and counts as another kind.
  static TextKind kindOfText(const std::string& text);
  // The text of the first QR code in the picture, unsorted; nothing when it has none.
  static std::optional<std::string> stringFromImage(const UIImage& image);
  // The same work, holding the picture's bytes or pixels and nothing else, to be run on any thread.
  static std::function<std::optional<std::string>()> codeReading(const UIImage& image);
  // A black-on-white QR picture of `text`, `width` points square at the screen's scale, with the
  // application's logo at the centre (a sixth of the logo picture's own width). The colour is not
  // used. nullptr when the text cannot be encoded.
  static std::shared_ptr<UIImage> createQRForString(const std::string& text, const UIColor& color, CGFloat width);

 private:
  void startCamera();
  // Sorts a read text; true when it closed the scanner for the opener.
  bool handOver(const std::string& text);

  tavi::NotificationCenter::Token formatObserver_;
  bool handedOver_ = false;
  // The navigation bar's look before the scanner darkened it, given back when the scanner leaves
  // (a screen pushed over it, or the scanner closed), so no other screen inherits the dark bar.
  struct BarLook {
    std::weak_ptr<UINavigationBar> bar;
    std::shared_ptr<UIImage> image;
    std::optional<UIColor> colour;
  };
  std::optional<BarLook> barBefore_;
};
