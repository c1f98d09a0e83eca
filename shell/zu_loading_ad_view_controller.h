// ZULoadingADViewController: the launch screen. It plays the logo, fades in the three title images,
// signs the user out once on the first start of a new version, starts the start-up chain and, 2 s
// after its views were built, hands the window to the tab screen (signed in) or the sign-in screen
// (signed out; the guide pages before it on the first start of a home in a window, see
// ZUGuidePageViewController::isDueAtLaunch). A tap makes the same decision at once. While it lives
// it shows the chain's progress ("\n<task> Done", "\nAll Done"). Main thread only.
#pragma once

#include <memory>
#include <string>

#include "app/zu_base_view_controller.h"
#include "shell/zu_manager_initialize_tool.h"

class UIImage;
class UIImageView;
class UILabel;

class ZULoadingADViewController : public ZUBaseViewController,
                                  public ZUManagerInitializeToolDelegate {
 public:
  static constexpr double kHandOverDelay = 2.0;
  static constexpr double kLogoDuration = 2.0;
  static constexpr double kTitleDelays[3] = {0.8, 1.2, 1.6};
  static constexpr double kTitleFade = 0.4;

  ~ZULoadingADViewController() override;

  std::weak_ptr<UILabel> infoLabel;
  std::weak_ptr<UIImageView> logoImageView;
  std::weak_ptr<UIImageView> title1ImageView;
  std::weak_ptr<UIImageView> title2ImageView;
  std::weak_ptr<UIImageView> title3ImageView;

  void viewDidLoad() override;
  void initDatas() override;
  void initViews() override;
  void viewDidAppear(bool animated) override;

  void managerInitializeToolDidFinish(const std::string& taskClass) override;
  void managerInitializeToolDidAllFinished(ZUManagerInitializeTool& tool) override;
  void actionShowMain();

  // An image read from the resources folder by its exact file name (no cache).
  static std::shared_ptr<UIImage> imageWithName(const std::string& name);

 private:
  void appendInfo(const std::string& text);
};

// The launch screen's interface file and class name.
void registerLoadingADViewController();
