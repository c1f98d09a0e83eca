// ZUHintTool: the one way screens show short messages (a text toast) and busy overlays (the
// hopping mascot with a grey text on a clear ground; the mascot over a message on the toast's box).
//
// What callers may rely on:
//  - Every show first hides the tool's overlay already shown in the host view, so one is seen at
//    a time per view. The overlay is on screen at once; 0.2 s later the tool shows it again and
//    asks it to hide `delay` seconds after that, so its visible time is counted from 0.2 s after
//    the call. Hiding it earlier (hideHUDInView, a tap where addTapDismiss applies) cancels that
//    step: it does not come back.
//  - A hidden overlay, toast or mascot, leaves its host view when its fade-out ends.
//  - The forms without a view use the application delegate's window (not necessarily the key
//    window); the forms without a delay use 0.5 s. A nil host shows nothing (nullptr).
//  - The returned overlay is the caller's to keep or drop; the host view owns it while shown.
//  - A text of more than kMostShownCharacters composed characters shows its first ones and "…":
//    a server's page of text would cover the whole window, cut at top and bottom.
//  - Main thread only. No operation reports failure.
#pragma once

#include <cstddef>
#include <memory>
#include <string>

#include "platform/ui/progress_overlay.h"

class UIGestureRecognizer;
class UIImageView;

class ZUHintTool {
 public:
  static constexpr float kDefaultDelay = 0.5f;
  // Seconds from the call to the moment the overlay's own visible time starts.
  static constexpr double kShowStep = 0.2;
  // The still image of the mascot; frames 2 … 9 of "透明塔鸡蹦跶160-160000%d@2x.png" are its animation.
  static constexpr const char* kMascotImage = "透明塔鸡蹦跶160-1600002@2x.png";
  // The most characters of a text that reach the screen (toasts, error alerts).
  static constexpr std::size_t kMostShownCharacters = 80;

  static ZUHintTool& tool();

  tavi::ProgressOverlayPtr showTextHUD(const std::string& text);
  tavi::ProgressOverlayPtr showTextHUD(const std::string& text, float delay);
  // A text-only toast in the 15-point system font.
  tavi::ProgressOverlayPtr showTextHUD(const std::string& text, float delay, const std::shared_ptr<UIView>& view);

  tavi::ProgressOverlayPtr showHUD(const std::string& text);
  tavi::ProgressOverlayPtr showHUD(const std::string& text, float delay);
  // The mascot overlay: the eight-frame animation over the text in grey, nothing dimmed.
  tavi::ProgressOverlayPtr showHUD(const std::string& text, float delay, const std::shared_ptr<UIView>& view);

  // The mascot overlay of showHUD on the toast's box, the text in the toast's letters: a message told
  // over whatever screen shows (the network lost, a request's failure) reads apart from its texts.
  tavi::ProgressOverlayPtr showTextBottomHUD(const std::string& text, float delay);
  tavi::ProgressOverlayPtr showTextBottomHUD(const std::string& text, float delay, const std::shared_ptr<UIView>& view);
  // Exactly the mascot overlay of showHUD, whatever the name says.
  tavi::ProgressOverlayPtr showTextHUDWithIndicator(const std::string& text);
  tavi::ProgressOverlayPtr showTextHUDWithIndicator(const std::string& text, float delay);
  tavi::ProgressOverlayPtr showTextHUDWithIndicator(const std::string& text, float delay,
                                                    const std::shared_ptr<UIView>& view);

  // Hides, animated, the tool's overlay shown in the view (nothing when there is none).
  void hideHUDInView(const std::shared_ptr<UIView>& view);
  void hideHUD();
  // A tap on `view` (an overlay) hides it.
  void addTapDismiss(const std::shared_ptr<UIView>& view);
  void dismissHUD(UIGestureRecognizer* recognizer);

  // The application delegate's window, the host of the forms without a view.
  static std::shared_ptr<UIView> mainWindow();

  ZUHintTool(const ZUHintTool&) = delete;
  ZUHintTool& operator=(const ZUHintTool&) = delete;

 private:
  ZUHintTool() = default;
  static std::shared_ptr<UIImageView> mascotView();
  tavi::ProgressOverlayPtr showMascot(const std::string& text, float delay, const std::shared_ptr<UIView>& view,
                                      bool onToastsBox);
};
