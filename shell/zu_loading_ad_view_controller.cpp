/*
 * Builds the launch screen's views in code and picks the screen that follows it. The builder gives
 * the owner weak references to its views, which the rest of the class locks before each use.
 * initDatas compares a stored version marker and starts the start-up chain with this screen as its
 * delegate; initViews plays the logo and sets the hand-over timer. The two run independently: the
 * chain's reports only add text to the log label, and the hand-over does not wait for them.
 */
#include "shell/zu_loading_ad_view_controller.h"

#include <algorithm>

#include "account/profile/zu_profile_manager.h"
#include "app/zu_view_controller_factory.h"
#include "platform/foundation/bundle.h"
#include "platform/foundation/class_registry.h"
#include "platform/foundation/dispatch.h"
#include "platform/foundation/files.h"
#include "platform/foundation/log.h"
#include "platform/foundation/text.h"
#include "platform/foundation/user_defaults.h"
#include "platform/ui/gesture.h"
#include "platform/ui/image.h"
#include "platform/ui/image_view.h"
#include "platform/ui/interface_builder.h"
#include "platform/ui/label.h"
#include "platform/ui/window.h"
#include "shell/zu_guide_page_view_controller.h"

namespace {

// The hand-over holds no reference to the screen: it runs even when the screen is gone. A signed-out start
// that is due the guide shows it first; its enter button leads on to sign-in.
void handOver() {
  auto& factory = ZUViewControllerFactory::factory();
  // The sign-in check comes first, so a signed-in start neither shows the guide nor marks it as
  // shown.
  if (ZUProfileManager::manager().isUserLogin()) {
    factory.showMainViewController();
  } else if (ZUGuidePageViewController::isDueAtLaunch()) {
    // Marked before it is shown, so the next signed-out start goes to sign-in even if the user
    // never taps enter.
    ZUGuidePageViewController::markShown();
    factory.showGuidePageViewController();
  } else {
    factory.showLoginViewController();
  }
}

// The owner's fields are weak: after this returns, the views live only because the root holds them
// as subviews and the owner holds the root.
std::vector<std::shared_ptr<tavi::Object>> buildLaunchScreen(const std::shared_ptr<UIResponder>& owner) {
  auto root = std::make_shared<UIView>(UIScreen::mainScreen().bounds());
  const CGFloat w = root->bounds().size.width;
  root->setBackgroundColor(UIColor::whiteColor());
  auto logo = std::make_shared<UIImageView>(CGRectMake((w - 160) / 2, 150, 160, 160));
  logo->setContentMode(UIViewContentMode::ScaleAspectFit);
  std::shared_ptr<UIImageView> titles[3];
  for (int i = 0; i < 3; ++i) {
    // The tops are 340, 384 and 428, so the last title ends at 464, 16 points above the log.
    titles[i] = std::make_shared<UIImageView>(CGRectMake((w - 240) / 2, 340 + i * 44, 240, 36));
    titles[i]->setContentMode(UIViewContentMode::ScaleAspectFit);
  }
  // The start-up log runs from under the titles to near the bottom: 160 points where the screen has
  // them, what is left above an 8-point margin on a shorter one (its four lines need about 60).
  const CGFloat infoHeight = std::min<CGFloat>(160, root->bounds().size.height - 480 - 8);
  // A 667-point-high screen has 179 points left, so the label gets 160; a 568-point one has 80
  // left and gets 80.
  auto info = std::make_shared<UILabel>(CGRectMake(15, 480, w - 30, infoHeight));
  // Zero means no line limit, which the log needs because it grows by a line per report.
  info->setNumberOfLines(0);
  info->setFont(UIFont::systemFontOfSize(11));
  info->setTextColor(UIColor(0.6, 0.6, 0.6, 1));
  info->setTextAlignment(NSTextAlignment::Center);
  root->addSubview(logo);
  for (const auto& title : titles) root->addSubview(title);
  root->addSubview(info);
  if (auto launch = std::dynamic_pointer_cast<ZULoadingADViewController>(owner)) {
    launch->logoImageView = logo;
    launch->title1ImageView = titles[0];
    launch->title2ImageView = titles[1];
    launch->title3ImageView = titles[2];
    launch->infoLabel = info;
    launch->setView(root);
  }
  return {root};
}

}  // namespace

// Ends a logo run still in progress and releases its frames; the lock covers a logo that is
// already gone.
ZULoadingADViewController::~ZULoadingADViewController() {
  if (auto logo = logoImageView.lock()) {
    logo->stopAnimating();
    logo->setAnimationImages({});
  }
}

void ZULoadingADViewController::viewDidLoad() {
  ZUBaseViewController::viewDidLoad();
  // The screen owns the view, which owns the recognizer, so a strong capture here would be a cycle
  // that keeps the screen alive.
  std::weak_ptr<ZULoadingADViewController> weak = sharedAs<ZULoadingADViewController>();
  auto tap = std::make_shared<UITapGestureRecognizer>(tavi::bindBlock("actionShowMain", [weak](tavi::Object*) {
    if (auto self = weak.lock()) self->actionShowMain();
  }));
  view()->addGestureRecognizer(tap);
}

void ZULoadingADViewController::initDatas() {
  const auto* version = tavi::Bundle::main().objectForInfoDictionaryKey("CFBundleShortVersionString");
  const std::string versionText = version && version->isString() ? version->asString() : "";
  auto& defaults = tavi::UserDefaults::standard();
  // The version text is both key and value, so each version has its own marker: "1.0.0" is stored
  // under "1.0.0".
  const auto marker = defaults.objectForKey(versionText);
  tavi::logMessage(tavi::LogLevel::Info, "launch", "version " + versionText + (marker ? " started before" : " first start"));
  if (!marker) {
    // Must come before initializeManagers, which checks the sign-in state first and would
    // otherwise start the chain for the old user.
    ZUProfileManager::manager().userLogout();
    (void)defaults.setObject(versionText, versionText);  // a text: never refused
    (void)defaults.synchronize();
  }
  auto& tool = ZUManagerInitializeTool::manager();
  // Set before the chain starts, because a signed-out run reports all finished inside the
  // initializeManagers call.
  tool.delegate = std::static_pointer_cast<ZUManagerInitializeToolDelegate>(sharedAs<ZULoadingADViewController>());
  tool.initializeManagers();
}

void ZULoadingADViewController::initViews() {
  // No back button on the launch screen: the base screen's initViews is not called.
  std::vector<std::shared_ptr<UIImage>> frames;
  // Loads logo2_00002.png to logo2_00017.png, 16 frames in 2 s or 0.125 s each. A missing file is
  // skipped rather than stored as null.
  for (int i = 2; i <= 17; ++i) {
    if (auto frame = imageWithName(tavi::format("logo2_%05d.png", i))) frames.push_back(frame);
  }
  if (auto logo = logoImageView.lock()) {
    logo->setAnimationImages(frames);
    logo->setAnimationDuration(kLogoDuration);
    logo->setAnimationRepeatCount(1);
    // The still image is the last frame, so the logo rests there once its single run ends.
    logo->setImage(imageWithName("logo2_00017.png"));
    logo->startAnimating();
  }
  for (const auto& title : {title1ImageView, title2ImageView, title3ImageView}) {
    if (auto view = title.lock()) view->setAlpha(0);
  }
  tavi::dispatchAfter(kHandOverDelay, handOver);
}

void ZULoadingADViewController::viewDidAppear(bool animated) {
  ZUBaseViewController::viewDidAppear(animated);
  const std::weak_ptr<UIImageView> titles[3] = {title1ImageView, title2ImageView, title3ImageView};
  for (int i = 0; i < 3; ++i) {
    // Each timer captures its title weakly and not the screen. The last fade starts at 1.6 s and
    // lasts 0.4 s, ending just as the hand-over is due.
    tavi::dispatchAfter(kTitleDelays[i], [title = titles[i]] {
      auto view = title.lock();
      if (!view) return;
      UIView::animateWithDuration(kTitleFade, [view] { view->setAlpha(1); });
    });
  }
}

// A tap makes the hand-over's decision early: a signed-out user must not reach the tabs, whose
// appearance would empty a kept notification without routing it.
void ZULoadingADViewController::actionShowMain() { handOver(); }

void ZULoadingADViewController::managerInitializeToolDidFinish(const std::string& taskClass) {
  appendInfo("\n" + taskClass + " Done");
}

void ZULoadingADViewController::managerInitializeToolDidAllFinished(ZUManagerInitializeTool&) { appendInfo("\nAll Done"); }

// Text is added to what the label already shows; a report that comes after the label is gone is
// dropped.
void ZULoadingADViewController::appendInfo(const std::string& text) {
  if (auto label = infoLabel.lock()) label->setText(label->text() + text);
}

// Gives null for a missing file, which the frame loop in initViews relies on to skip it.
std::shared_ptr<UIImage> ZULoadingADViewController::imageWithName(const std::string& name) {
  const std::string path = tavi::joinPath(tavi::Bundle::main().resourcePath(), name);
  return tavi::fileExists(path) ? UIImage::imageWithContentsOfFile(path) : nullptr;
}

void registerLoadingADViewController() {
  tavi::registerClass<ZULoadingADViewController>("ZULoadingADViewController", "ZUBaseViewController");
  tavi::InterfaceBuilder::registerNib("ZULoadingADViewController", buildLaunchScreen);
}
