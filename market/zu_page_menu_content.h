// ZUPageMenuContent: a horizontally paged area, one page per controller (or plain view) side by side,
// page 0 shown first. It tells the controller of the page it leaves simulateViewDidDisappear and the
// one it shows simulateViewDidAppear (showing the current page again repeats the call only for page
// 0), and tells its delegate where a swipe of the user settled. Main thread only; make it with
// tavi::makeUI.
#pragma once

#include <memory>
#include <vector>

#include "platform/ui/scroll_view.h"
#include "platform/ui/view_controller.h"

class ZUPageMenuContent;

class ZUPageMenuContentDelegate {
 public:
  virtual ~ZUPageMenuContentDelegate() = default;
  virtual void pageMenuContentDidScrollToPageIndex(ZUPageMenuContent& content, long index) = 0;
};

class ZUPageMenuContent : public UIView, public UIScrollViewDelegate {
 public:
  using UIView::UIView;
  void didInit() override;

  std::weak_ptr<ZUPageMenuContentDelegate> delegate;

  void setViewControllers(std::vector<std::shared_ptr<UIViewController>> controllers);
  void setViews(std::vector<std::shared_ptr<UIView>> views);
  const std::vector<std::shared_ptr<UIViewController>>& viewControllers() const { return controllers_; }
  // Shows page `index` (ignored outside the pages); does not tell the delegate.
  void setPageIndex(long index);
  long pageIndex() const { return pageIndex_; }
  void setEnableScroll(bool enable);
  std::shared_ptr<UIScrollView> scrollView() const { return scrollView_; }

  void layoutSubviews() override;
  void scrollViewDidEndDecelerating(UIScrollView& scrollView) override;
  void scrollViewDidEndDragging(UIScrollView& scrollView, bool decelerate) override;

 private:
  void place(std::vector<std::shared_ptr<UIView>> views);
  void settle(UIScrollView& scrollView);
  void showPage(long index, bool byUser);

  std::shared_ptr<UIScrollView> scrollView_;
  std::vector<std::shared_ptr<UIViewController>> controllers_;
  std::vector<std::shared_ptr<UIView>> pages_;
  long pageIndex_ = 0;
};
