// Stand-in for the camera's capture session as a code scanner uses it: a video device (present and
// permitted as CameraSettings of image_picker.h say), its input, a metadata output reading codes of
// the asked types, the session that runs them, and a preview layer showing what the camera sees.
//
// What the camera sees is a picture on CameraScene: tests show one, and at first use the environment's
// TAVI_CAMERA_PICTURE names a picture file. Whenever a picture is shown, and when a session starts
// while one is on the scene, every running session reads it with zbar: the part of the picture inside
// its output's rect of interest (normalised: (0, 0, 1, 1) the whole picture), codes of the output's
// types only; the codes found reach the output's delegate on the main loop's next turn, in zbar's
// order. A stopped session reads nothing.
//
// A running session learns the format of what its camera gives when it starts with a picture on the
// scene and whenever another picture is shown: it then posts
// AVCaptureInputPortFormatDescriptionDidChangeNotification on the default notification centre (the
// sender its input), before it reads the picture, so an observer can set the output's rect of
// interest from the preview layer first.
//
// Main thread only, except readCodes (any thread).
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/ui/geometry.h"
#include "platform/ui/view.h"

class CGImage;

inline constexpr const char* AVCaptureInputPortFormatDescriptionDidChangeNotification =
    "AVCaptureInputPortFormatDescriptionDidChangeNotification";

inline constexpr const char* AVMetadataObjectTypeQRCode = "org.iso.QRCode";
inline constexpr const char* AVMetadataObjectTypeEAN13Code = "org.gs1.EAN-13";
inline constexpr const char* AVMetadataObjectTypeEAN8Code = "org.gs1.EAN-8";
inline constexpr const char* AVMetadataObjectTypeCode128Code = "org.iso.Code128";

struct AVMetadataMachineReadableCodeObject {
  std::string type;  // one of the AVMetadataObjectType names
  std::string stringValue;
};

class AVCaptureDevice {
 public:
  // The camera; nullptr when the phone has none.
  static std::shared_ptr<AVCaptureDevice> defaultVideoDevice();
};

class AVCaptureDeviceInput {
 public:
  // nullptr without a device, or when the camera's permission is denied.
  static std::shared_ptr<AVCaptureDeviceInput> deviceInputWithDevice(const std::shared_ptr<AVCaptureDevice>& device);
};

class AVCaptureMetadataOutput;

class AVCaptureMetadataOutputObjectsDelegate {
 public:
  virtual ~AVCaptureMetadataOutputObjectsDelegate() = default;
  virtual void captureOutputDidOutputMetadataObjects(AVCaptureMetadataOutput& output,
                                                     const std::vector<AVMetadataMachineReadableCodeObject>& objects) = 0;
};

class AVCaptureMetadataOutput {
 public:
  void setMetadataObjectsDelegate(const std::shared_ptr<AVCaptureMetadataOutputObjectsDelegate>& delegate) {
    delegate_ = delegate;
  }
  std::shared_ptr<AVCaptureMetadataOutputObjectsDelegate> delegate() const { return delegate_.lock(); }
  std::vector<std::string> metadataObjectTypes;
  CGRect rectOfInterest = CGRectMake(0, 0, 1, 1);

 private:
  std::weak_ptr<AVCaptureMetadataOutputObjectsDelegate> delegate_;
};

class AVCaptureSession : public std::enable_shared_from_this<AVCaptureSession> {
 public:
  std::string sessionPreset = "AVCaptureSessionPresetHigh";
  bool canAddInput(const std::shared_ptr<AVCaptureDeviceInput>& input) const { return input && !input_; }
  void addInput(const std::shared_ptr<AVCaptureDeviceInput>& input);
  bool canAddOutput(const std::shared_ptr<AVCaptureMetadataOutput>& output) const { return output && !output_; }
  void addOutput(const std::shared_ptr<AVCaptureMetadataOutput>& output);
  std::shared_ptr<AVCaptureMetadataOutput> output() const { return output_; }
  std::shared_ptr<AVCaptureDeviceInput> input() const { return input_; }
  void startRunning();
  void stopRunning();
  bool isRunning() const { return running_; }
  ~AVCaptureSession();

 private:
  friend class CameraScene;
  // Announces the picture's format, then reads it.
  void see(const CGImage& picture);
  void read(const CGImage& picture);
  std::shared_ptr<AVCaptureDeviceInput> input_;
  std::shared_ptr<AVCaptureMetadataOutput> output_;
  bool running_ = false;
};

enum class AVLayerVideoGravity { ResizeAspect, ResizeAspectFill, Resize };

// Shows the scene's picture filling its bounds by its gravity.
class AVCaptureVideoPreviewLayer : public CALayer {
 public:
  explicit AVCaptureVideoPreviewLayer(std::shared_ptr<AVCaptureSession> session) : session_(std::move(session)) {}
  std::shared_ptr<AVCaptureSession> session() const { return session_; }
  AVLayerVideoGravity videoGravity = AVLayerVideoGravity::ResizeAspectFill;
  // The part of the picture a rectangle of this layer shows, normalised to the picture (what an
  // output's rect of interest takes); the layer's own bounds when no picture is on the scene.
  CGRect metadataOutputRectOfInterestForRect(CGRect rect) const;
  void drawInContext(CGContext& context) override;

 private:
  std::shared_ptr<AVCaptureSession> session_;
};

class CameraScene {
 public:
  // Puts the picture in front of the camera (replacing the last one) and every running session
  // reads it.
  static void show(const CGImage& picture);
  static void clear();
  static std::optional<CGImage> picture();
  static void resetForTesting();
};

namespace tavi {
// The codes of the given types (AVMetadataObjectType names; all four when empty) in the picture, in
// zbar's order.
std::vector<AVMetadataMachineReadableCodeObject> readCodes(const CGImage& picture,
                                                           const std::vector<std::string>& types = {});
}  // namespace tavi
