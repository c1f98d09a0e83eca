// ZUPageMenuContent: the horizontally paged area under a page menu. Its pages are plain views or
// screens; screens inside it are never pushed, so the content tells them when they become and stop
// being the visible page (simulateViewDidAppear / simulateViewDidDisappear) and they run their
// refresh timers between the two. The holding screen joins content and menu: the menu's choice
// becomes setPageIndex here, a swipe that lands on another page reaches the delegate.
// Main thread only; make it with tavi::makeUI.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <variant>
#include <vector>

#include "platform/ui/scroll_view.h"
#include "platform/ui/view.h"
#include "platform/ui/view_controller.h"

class ZUBaseScrollView;
class ZUPageMenu;
class ZUPageMenuContent;

class ZUPageMenuContentDelegate {
 public:
  virtual ~ZUPageMenuContentDelegate() = default;
  virtual void pageMenuContentDidScrollToPageIndex(ZUPageMenuContent& content, long pageIndex) = 0;
};

// One page: the view, or the screen whose view it shows, filling the item.
class ZUPageMenuContentItem : public UIView {
 public:
  using Content = std::variant<std::shared_ptr<UIView>, std::shared_ptr<UIViewController>>;

  using UIView::UIView;
  // An item of the screen's size holding the content's view.
  static std::shared_ptr<ZUPageMenuContentItem> itemWithContent(Content content);

  const Content& content() const { return content_; }
  void setContent(Content content) { content_ = std::move(content); }
  // Kept for the holding screen; the layout does not use them.
  UIEdgeInsets insets() const { return insets_; }
  void setInsets(UIEdgeInsets insets) { insets_ = insets; }
  // The screen of the page, or null for a view page.
  std::shared_ptr<UIViewController> controller() const;

  void layoutSubviews() override;

 private:
  std::shared_ptr<UIView> contentView() const;

  Content content_;
  UIEdgeInsets insets_{};
};

class ZUPageMenuContent : public UIView, public UIScrollViewDelegate {
 public:
  using UIView::UIView;
  void didInit() override;

  std::weak_ptr<ZUPageMenuContentDelegate> delegate;

  // Either list builds the pages anew and selects page 0 without telling page 0 it appeared: the
  // holding screen's first setPageIndex(0) does that.
  void setViewControllers(std::vector<std::shared_ptr<UIViewController>> controllers);
  void setViews(std::vector<std::shared_ptr<UIView>> views);
  const std::vector<std::shared_ptr<UIViewController>>& viewControllers() const { return controllers_; }
  const std::vector<std::shared_ptr<UIView>>& views() const { return views_; }
  const std::vector<std::shared_ptr<ZUPageMenuContentItem>>& contentItems() const { return items_; }

  // Shows page `index` (no animation) and sends the visibility hooks. Choosing the current page
  // again wakes it only when it is page 0 or a trading home page: those restart the timer they
  // have, while other pages would start a second one. An index outside the pages changes nothing.
  void setPageIndex(long index);
  long pageIndex() const { return pageIndex_; }
  long lastPageIndex() const { return lastPageIndex_; }

  // Reads false until first set, while swiping starts allowed.
  bool enableScroll() const { return enableScroll_; }
  void setEnableScroll(bool enable);

  std::shared_ptr<ZUBaseScrollView> scrollView();
  std::shared_ptr<UIView> scrollContentView();

  // Settles a swipe on the page under the middle of the view.
  void scrollToPage(UIScrollView& scrollView);

  void layoutSubviews() override;
  void scrollViewDidEndDragging(UIScrollView& scrollView, bool decelerate) override;
  void scrollViewDidEndDecelerating(UIScrollView& scrollView) override;

 private:
  void buildPages(std::vector<ZUPageMenuContentItem::Content> contents);
  bool hasPage(long index) const { return index >= 0 && index < static_cast<long>(items_.size()); }

  std::vector<std::shared_ptr<UIViewController>> controllers_;
  std::vector<std::shared_ptr<UIView>> views_;
  std::vector<std::shared_ptr<ZUPageMenuContentItem>> items_;
  long pageIndex_ = 0;
  long lastPageIndex_ = 0;
  bool enableScroll_ = false;
  std::shared_ptr<ZUBaseScrollView> scrollView_;
  std::shared_ptr<UIView> scrollContentView_;
};

// The pages of a holding screen: the screen of each class in order (a plain base screen for a class
// not registered, so the menu keeps its places), each a child of `holder` filling its view, become
// the pages of `content`. `prepare` sees each screen with its index before it joins.
void setPageScreens(ZUPageMenuContent& content, UIViewController& holder, const std::vector<std::string>& classes,
                    const std::function<void(long, const std::shared_ptr<UIViewController>&)>& prepare = nullptr);

// Where the page content ends: above the bottom layout guide (a tab's root, over the tab bar) or
// at the bottom of the view.
enum class PageContentBottom { BottomGuide, ViewBottom };

// Pins `menu` under the top layout guide of `holder`, full width and `menuHeight` high, and `content`
// under the menu, full width, down to `bottom`.
void pinPageMenu(UIViewController& holder, ZUPageMenu& menu, ZUPageMenuContent& content, CGFloat menuHeight,
                 PageContentBottom bottom);
