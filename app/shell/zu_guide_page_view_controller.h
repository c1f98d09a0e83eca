// ZUGuidePageViewController: four full-screen pictures ("guide_1" … "guide_4") to swipe through,
// with an enter button on the last that leads to sign-in. Nothing opens it yet; the factory can
// (showGuidePageViewController). ZULoadingPage1/2ViewController are plain screens of the frame.
// Main thread only.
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
