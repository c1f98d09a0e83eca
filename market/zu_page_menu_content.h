// ZUPageMenuContent: a horizontally paged area, one page per controller (or plain view) side by side,
// page 0 shown first. It tells the controller of the page it leaves simulateViewDidDisappear and the
// one it shows simulateViewDidAppear (showing the current page again repeats the call only for page
// 0), and tells its delegate where a swipe of the user settled.
//
// The pages move by their frames (page i at (i - shown page) x width), never by a scroll offset, so
// constraint layouts inside the pages are solved in unscrolled coordinates. A horizontal swipe of
// more than a third of the width, or a quick flick, moves one page. Main thread only; make it with
// tavi::makeUI.
#pragma once

#include <memory>
#include <vector>

#include "platform/ui/view.h"
#include "platform/ui/view_controller.h"

class ZUPageMenuContent;
class UIGestureRecognizer;
class UIPanGestureRecognizer;

class ZUPageMenuContentDelegate {
 public:
  virtual ~ZUPageMenuContentDelegate() = default;
  virtual void pageMenuContentDidScrollToPageIndex(ZUPageMenuContent& content, long index) = 0;
};

class ZUPageMenuContent : public UIView {
 public:
  static constexpr double kFlickSpeed = 500;

  using UIView::UIView;
  void didInit() override;

  std::weak_ptr<ZUPageMenuContentDelegate> delegate;

  void setViewControllers(std::vector<std::shared_ptr<UIViewController>> controllers);
  void setViews(std::vector<std::shared_ptr<UIView>> views);
  const std::vector<std::shared_ptr<UIViewController>>& viewControllers() const { return controllers_; }
  // Shows page `index` (ignored outside the pages); does not tell the delegate.
  void setPageIndex(long index);
  long pageIndex() const { return pageIndex_; }
  void setEnableScroll(bool enable) { enableScroll_ = enable; }
  bool enableScroll() const { return enableScroll_; }

  // The end of a user's horizontal swipe: `translation` points moved (negative: towards the next
  // page) at `velocity` points per second. Settles on a page and tells the delegate when it changed.
  void swipeEnded(double translation, double velocity);

  void layoutSubviews() override;
  // The paging pan begins only for a mostly horizontal movement, so the pages' own vertical
  // scrolling keeps its drags.
  bool gestureRecognizerShouldBegin(UIGestureRecognizer& recognizer) override;

 private:
  void place(std::vector<std::shared_ptr<UIView>> views);
  void showPage(long index, bool byUser);
  void handlePan(UIGestureRecognizer* recognizer);

  std::vector<std::shared_ptr<UIViewController>> controllers_;
  std::vector<std::shared_ptr<UIView>> pages_;
  std::shared_ptr<UIPanGestureRecognizer> pan_;
  long pageIndex_ = 0;
  bool enableScroll_ = true;
};
