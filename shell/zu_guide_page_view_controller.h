// ZUGuidePageViewController: four full-screen pictures ("guide_1" … "guide_4") to swipe through,
// with an enter button on the last that leads to sign-in. The launch screen's hand-over shows it once
// per home, on a signed-out start in a window (isDueAtLaunch). ZULoadingPage1/2ViewController are
// plain screens of the frame. Main thread only.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/ui/scroll_view.h"
#include "platform/ui/view_controller.h"

class UIButton;
class UIImageView;

class ZUGuidePageViewController : public UIViewController, public UIScrollViewDelegate {
 public:
  static constexpr int kPageCount = 4;

  using UIViewController::UIViewController;
  void loadView() override;
  void viewDidLoad() override;
  void viewWillAppear(bool animated) override;
  void scrollViewDidScroll(UIScrollView& scrollView) override;

  // The defaults key set once the guide has been shown in this home.
  static constexpr const char* kShownKey = "ZUGuidePageShown";
  // Whether a signed-out launch shows the guide: the first start of a home whose client a person sees in a
  // window (tavi::applicationHasWindow), as phone apps greet a new user. Tests, shots and driven tours are
  // no person's and so keep their start on the sign-in screen, whatever home they bring.
  static bool isDueAtLaunch();
  // Keeps the guide from being shown at a later launch of this home.
  static void markShown();

  static std::shared_ptr<UIImageView> pageWithImageName(const std::string& name);
  void showEnterButtons(bool show);
  void actionEnter();

  std::weak_ptr<UIScrollView> scrollView;
  std::weak_ptr<UIButton> enterButton;
  const std::vector<std::shared_ptr<UIImageView>>& pages() const { return pages_; }
  long pageIndex() const { return pageIndex_; }

 private:
  std::vector<std::shared_ptr<UIImageView>> pages_;
  long pageIndex_ = 0;
};

class ZULoadingPage1ViewController : public UIViewController {
 public:
  using UIViewController::UIViewController;
};

class ZULoadingPage2ViewController : public UIViewController {
 public:
  using UIViewController::UIViewController;
};

void registerGuidePages();
