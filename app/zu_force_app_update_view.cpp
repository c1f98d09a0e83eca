/*
 * Builds the update overlay in code, registers that builder under an interface file name and fills
 * the loaded view. create() registers the builder if need be and loads the view; awakeFromNib then
 * rounds the box and puts a blurred picture of the window behind it. renderVersionNum supplies the
 * texts and the address, which is kept until the download button asks for it. The view should be
 * created before it is added to the window, so that the picture shows the screen without the
 * overlay.
 */
#include "app/zu_force_app_update_view.h"

#include "app/uiimage_create.h"
#include "app/uiview_shadow.h"
#include "platform/foundation/log.h"
#include "platform/foundation/text.h"
#include "platform/graphics/view_renderer.h"
#include "platform/ui/button.h"
#include "platform/ui/image_view.h"
#include "platform/ui/interface_builder.h"
#include "platform/ui/label.h"
#include "platform/ui/text_input.h"
#include "platform/ui/window.h"

namespace {

// Registration, the check for it and loading all use this name and must agree on it.
constexpr const char* kInterfaceFile = "ZUForceAppUpdateView";
constexpr double kBoxWidth = 280;
constexpr double kBoxHeight = 300;

// The box centred on the screen: version at the top, what is new below it, the two buttons at the
// bottom.
std::vector<std::shared_ptr<tavi::Object>> buildOverlay(const std::shared_ptr<UIResponder>&) {
  // Every position below starts from the screen as it is at load time; the autoresizing masks
  // adapt the parts if the size changes later.
  const CGRect screen = UIScreen::mainScreen().bounds();
  auto overlay = tavi::makeUI<ZUForceAppUpdateView>(screen);
  overlay->setAutoresizingMask(UIViewAutoresizingFlexibleWidth | UIViewAutoresizingFlexibleHeight);

  auto background = tavi::makeUI<UIImageView>(screen);
  background->setAutoresizingMask(UIViewAutoresizingFlexibleWidth | UIViewAutoresizingFlexibleHeight);
  // Added before the box, since later subviews lie on top: the picture must stay behind.
  overlay->addSubview(background);
  // The overlay's links to its parts are weak; the view tree owns them, which is why later code
  // locks each one before use.
  overlay->bgImageView = background;

  // On a screen of 375 by 667 the box starts at (47.5, 183.5).
  auto box = tavi::makeUI<UIView>(CGRectMake((screen.size.width - kBoxWidth) / 2, (screen.size.height - kBoxHeight) / 2,
                                             kBoxWidth, kBoxHeight));
  box->setBackgroundColor(UIColor::whiteColor());
  // All four margins give way and the size does not, so the box stays centred at 280 by 300.
  box->setAutoresizingMask(UIViewAutoresizingFlexibleLeftMargin | UIViewAutoresizingFlexibleRightMargin |
                           UIViewAutoresizingFlexibleTopMargin | UIViewAutoresizingFlexibleBottomMargin);
  overlay->addSubview(box);
  overlay->boxView = box;

  auto version = tavi::makeUI<UILabel>(CGRectMake(20, 20, kBoxWidth - 40, 24));
  version->setFont(UIFont::boldSystemFontOfSize(17));
  version->setTextAlignment(NSTextAlignment::Center);
  box->addSubview(version);
  overlay->versionLabel = version;

  // 300 - 56 - 64 leaves 180 points, from 56 to 236, which ends 12 above the buttons at 248.
  // Longer text scrolls inside.
  auto info = tavi::makeUI<UITextView>(CGRectMake(20, 56, kBoxWidth - 40, kBoxHeight - 56 - 64));
  info->setEditable(false);
  info->setFont(UIFont::systemFontOfSize(14));
  info->setTextColor(UIColor::darkGrayColor());
  box->addSubview(info);
  overlay->infoTextView = info;

  auto addButton = [&](const char* title, double x, UIColor color, void (ZUForceAppUpdateView::*action)()) {
    auto button = UIButton::buttonWithType(UIButtonType::Custom);
    // Each button is (280 - 50) / 2 = 115 wide. The first spans 20 to 135, the second 145 to 260,
    // leaving 20 at either side and 10 between.
    button->setFrame(CGRectMake(x, kBoxHeight - 52, (kBoxWidth - 50) / 2, 36));
    button->setTitle(title, UIControlStateNormal);
    button->setTitleColor(UIColor::whiteColor(), UIControlStateNormal);
    button->setBackgroundColor(color);
    button->layer().setCornerRadius(4);
    button->addTarget(tavi::bindAction(overlay, action), UIControlEventTouchUpInside);
    box->addSubview(button);
  };
  addButton("关闭", 20, UIColor::lightGrayColor(), &ZUForceAppUpdateView::actionClose);
  addButton("下载", 30 + (kBoxWidth - 50) / 2, UIColor(1, 135.0 / 255, 0, 1), &ZUForceAppUpdateView::actionDownload);
  return {overlay};
}

}  // namespace

void ZUForceAppUpdateView::registerInterfaceFile() { tavi::InterfaceBuilder::registerNib(kInterfaceFile, buildOverlay); }

std::shared_ptr<ZUForceAppUpdateView> ZUForceAppUpdateView::create() {
  // Registers only when the name is still free, so a builder registered earlier is kept and
  // callers need no set-up step.
  if (!tavi::InterfaceBuilder::hasNib(kInterfaceFile)) registerInterfaceFile();
  return tavi::InterfaceBuilder::loadObject<ZUForceAppUpdateView>(kInterfaceFile);
}

void ZUForceAppUpdateView::awakeFromNib() {
  UIView::awakeFromNib();
  if (auto box = boxView.lock()) {
    box->layer().setCornerRadius(6);
    UIViewShadow::addDefaultBorderWithCorner(*box);
    UIViewShadow::addDefaultShadow(*box);
  }
  // The screen behind, blurred: a picture of the window as it is now.
  auto window = UIApplication::sharedApplication().keyWindow();
  auto background = bgImageView.lock();
  // Without a window or a picture the overlay still works, only with nothing drawn behind the box.
  if (!window || !background) return;
  // Drawn at scale 1 and wrapped at scale 1 below, so the image keeps the window's size in points.
  CGImage snapshot = UIViewRenderer::imageOfView(*window, 1);
  if (snapshot.isNull()) return;
  background->setImage(UIImageCreate::addBlurEffect(UIImage::imageWithBitmap(snapshot.toBitmap(), 1)));
}

void ZUForceAppUpdateView::renderVersionNum(const std::string& version, const std::string& information,
                                            const std::string& downloadUrl) {
  // Stored as it came; it is judged only when the download button is tapped.
  downloadUrl_ = downloadUrl;
  if (auto label = versionLabel.lock()) label->setText("新版本：" + version);
  if (auto info = infoTextView.lock()) info->setText(information);
}

void ZUForceAppUpdateView::actionClose() { removeFromSuperview(); }

// The address comes with a push: only a web address is opened, never another application's scheme.
void ZUForceAppUpdateView::actionDownload() {
  // Schemes ignore letter case, so "HTTPS" is compared as "https". Without a colon, find gives
  // npos and the whole text is taken, which the test for "://" then refuses.
  const std::string scheme = tavi::toLower(downloadUrl_.substr(0, downloadUrl_.find(':')));
  // Both conditions are needed: "http:x" has the right scheme but no "://", and another scheme may
  // well have "://".
  if (downloadUrl_.find("://") == std::string::npos || (scheme != "http" && scheme != "https")) {
    TAVI_LOG(Warning, "APNS", "update address is not a web address, not opened");
    return;
  }
  // A failure is only logged; the overlay stays either way, so the user can try again or close it.
  if (!UIApplication::sharedApplication().openURL(downloadUrl_)) {
    TAVI_LOG(Warning, "APNS", "nothing opens the update address");
  }
}
