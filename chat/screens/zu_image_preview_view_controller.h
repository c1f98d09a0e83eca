// ZUImagePreviewViewController: pictures by address, a page each, side by side in a pager, with the
// title "n/count" and a button that chooses the picture on screen. The opener sets the addresses,
// the first page and the completion (chat_routes.h), then pushes it.
//
//   - The pager starts on pageIndex (without animation); every scroll makes the page under the middle
//     the current one (pageIndex) and retitles "%li/%li"; the first title is "1/%lu".
//   - actionChoseOne hands the address on screen to the completion and pops the screen; without a
//     completion it does nothing.
//   - The navigation bar hides while the preview is on screen (its own back button stands in the
//     title bar) and shows again when it leaves; the screen adjusts no scroll insets.
//   - A page zooms from 1 to 2.
//
// Main thread only.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/zu_base_view_controller.h"
#include "chat/screens/chat_routes.h"
#include "platform/ui/scroll_view.h"

class UIImageView;
class UILabel;
class UIButton;

class ZUImagePreviewView : public UIView, public UIScrollViewDelegate {
 public:
  using UIView::UIView;
  void didInit() override;
  void layoutSubviews() override;
  void setImageUrl(const std::string& url);

  std::string imageUrl;
  std::shared_ptr<UIScrollView> scrollView;
  std::shared_ptr<UIImageView> bgImageView;

  std::shared_ptr<UIView> viewForZoomingInScrollView(UIScrollView&) override;
};

class ZUImagePreviewViewController : public ZUBaseViewController,
                                     public ZUImagePreviewScreen,
                                     public UIScrollViewDelegate {
 public:
  static constexpr const char* kChoose = "设为背景";

  using ZUBaseViewController::ZUBaseViewController;

  std::vector<std::string> imageUrlArray;
  long long pageIndex = 0;
  std::function<void(const std::string&)> choseBlock;
  std::vector<std::shared_ptr<ZUImagePreviewView>> previewArray;

  std::weak_ptr<UILabel> titleLabel;
  std::weak_ptr<UIScrollView> outerScrollView;
  std::weak_ptr<UIView> outerScrollContentView;
  std::weak_ptr<UIView> bottomView;
  std::weak_ptr<UIButton> settingButton;
  std::weak_ptr<UIButton> backButton;

  void setImageUrlArray(std::vector<std::string> urls) override { imageUrlArray = std::move(urls); }
  void setPageIndex(long long index) override { pageIndex = index; }
  void setChoseBlock(std::function<void(const std::string&)> block) override { choseBlock = std::move(block); }

  void actionChoseOne();

  void initDatas() override;
  void initViews() override;
  void initLayouts() override;
  void viewWillAppear(bool animated) override;
  void viewWillDisappear(bool animated) override;
  void scrollViewDidScroll(UIScrollView& scrollView) override;
};

// Registers the preview's interface file.
void registerZUImagePreviewViewControllerNib();
