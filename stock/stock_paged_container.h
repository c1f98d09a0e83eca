// StockPagedContainer: the horizontally paged container of the stock detail screen, one page per
// controller side by side, page 0 shown first. It does what the screen asks of the shell's paged
// container: show a page, switch paging by the user on and off, tell the delegate where a swipe
// settled, and send simulateViewDidAppear / simulateViewDidDisappear to the pages it shows and
// leaves. Main thread only; make it with tavi::makeUI.
#pragma once

#include <memory>
#include <vector>

#include "platform/ui/scroll_view.h"
#include "platform/ui/view_controller.h"

class StockPagedContainer;

class StockPagedContainerDelegate {
 public:
  virtual ~StockPagedContainerDelegate() = default;
  // A swipe of the user settled on another page.
  virtual void pageContainerDidScrollToPageIndex(StockPagedContainer& /*container*/, long /*index*/) {}
};

class StockPagedContainer : public UIView, public UIScrollViewDelegate {
 public:
  using UIView::UIView;
  void didInit() override;

  std::weak_ptr<StockPagedContainerDelegate> delegate;

  void setViewControllers(std::vector<std::shared_ptr<UIViewController>> controllers);
  const std::vector<std::shared_ptr<UIViewController>>& viewControllers() const { return controllers_; }
  // Shows page `index` (ignored outside the pages); does not tell the delegate.
  void setPageIndex(long index);
  long pageIndex() const { return pageIndex_; }
  void setEnableScroll(bool enable);
  bool enableScroll() const;
  std::shared_ptr<UIScrollView> scrollView() const { return scrollView_; }

  void layoutSubviews() override;
  void scrollViewDidEndDecelerating(UIScrollView& scrollView) override;

 private:
  void showPage(long index, bool byUser);

  std::shared_ptr<UIScrollView> scrollView_;
  std::vector<std::shared_ptr<UIViewController>> controllers_;
  long pageIndex_ = 0;
};
