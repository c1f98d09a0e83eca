// ZUCustomPushRefreshFooter: the load-more footer of the market's lists. A 50-point strip with a
// centred activity indicator at the end of a scroll view's content; pulling past the end by its
// height starts refreshing, which runs the refreshing block once until endRefreshing. With
// automatic hiding on it hides while its list has no rows. The owner forwards the end of the user's
// drag and tells it the row count after each reload. Main thread only.
#pragma once

#include <functional>
#include <memory>

#include "platform/ui/scroll_view.h"
#include "platform/ui/simple_controls.h"

class ZUCustomPushRefreshFooter : public UIView {
 public:
  static constexpr CGFloat kHeight = 50;

  using UIView::UIView;
  static std::shared_ptr<ZUCustomPushRefreshFooter> footerWithRefreshingBlock(std::function<void()> block);

  // Puts the footer under the content of `scrollView`.
  void attachTo(const std::shared_ptr<UIScrollView>& scrollView);
  void setAutomaticallyHidden(bool on) { automaticallyHidden_ = on; }
  // The list now has `rows` rows: follows the content's end, and hides for none when asked to.
  void listDidReload(long rows);
  // The user lifted the finger: starts refreshing when the content was pulled past its end.
  void scrollViewDidEndDragging(UIScrollView& scrollView);

  void beginRefreshing();
  void endRefreshing();
  bool isRefreshing() const { return refreshing_; }

 private:
  void follow();

  std::function<void()> block_;
  std::weak_ptr<UIScrollView> scrollView_;
  std::shared_ptr<UIActivityIndicatorView> indicator_;
  bool automaticallyHidden_ = false;
  bool refreshing_ = false;
};
