// ZUPageMenu: the row of titles above a paged area. Items share the menu's width equally (alignment
// 1, the only one the client uses); the selected one is semibold, an indicator line (danceLine)
// slides under it, and a thin grey line runs along the bottom. A tap or setSelectedIndex selects an
// item and tells the delegate; a layout pass re-applies the selection without telling it. The menu
// knows nothing of the pages: its screen joins the two. Main thread only; make it with tavi::makeUI.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/ui/font.h"
#include "platform/ui/scroll_view.h"
#include "platform/ui/view.h"

class UILabel;
class UITapGestureRecognizer;
class ZUPageMenu;

class ZUPageMenuItem : public UIView {
 public:
  using UIView::UIView;
  void didInit() override;

  const std::string& title() const { return title_; }
  void setTitle(std::string title);
  std::shared_ptr<UILabel> label();
  double width() const { return width_; }
  void setWidth(double width) { width_ = width; }
  bool highlight() const { return highlight_; }
  // Semibold 13 when highlighted, regular 13 otherwise.
  void setHighlight(bool highlight);
  // Adds (once) or removes the tap recogniser that runs tapBlock.
  void validTapGesture(bool valid);
  std::function<void(ZUPageMenuItem&)> tapBlock;

 private:
  std::string title_;
  std::shared_ptr<UILabel> label_;
  std::shared_ptr<UITapGestureRecognizer> tapGesture_;
  double width_ = 0;
  bool highlight_ = false;
};

class ZUPageMenuDelegate {
 public:
  virtual ~ZUPageMenuDelegate() = default;
  virtual void pageMenuDidChoseMenuItem(ZUPageMenu& menu, ZUPageMenuItem& item, long index) = 0;
};

class ZUPageMenu : public UIView, public UIScrollViewDelegate {
 public:
  static constexpr double kMoveDuration = 0.3;

  using UIView::UIView;
  void didInit() override;

  std::weak_ptr<ZUPageMenuDelegate> delegate;
  long itemAlignment = 0;

  const std::vector<std::string>& titleArray() const { return titles_; }
  // Rebuilds the items (no delegate call) and lays the menu out at once.
  void setTitleArray(std::vector<std::string> titles);
  const UIFont& titleFont() const { return titleFont_; }
  void setTitleFont(UIFont font);
  void setTitleColor(UIColor color);
  void setDanceLineColor(UIColor color);
  double titleMargin() const { return titleMargin_; }
  void setTitleMargin(double margin);
  double titlePadding() const { return titlePadding_; }
  void setTitlePadding(double padding);

  long selectedIndex() const { return selectedIndex_; }
  // Selects the item (centred, animated) and tells the delegate. An index outside the items only
  // moves nothing (a menu without items keeps the index for its first titles).
  void setSelectedIndex(long index);
  void scrollToIndex(long index, bool centered, bool animate);
  // Selects the item nearest to a horizontal offset (always animated).
  void scrollToNearest(double offsetX, bool animate);

  const std::vector<std::shared_ptr<ZUPageMenuItem>>& menuItemArray() const { return items_; }
  std::shared_ptr<UIScrollView> scrollView() const { return scrollView_; }
  std::shared_ptr<UIView> scrollContentView() const { return contentView_; }
  std::shared_ptr<UIView> danceLine() const { return danceLine_; }
  std::shared_ptr<UIView> bottomSeperatorLine() const { return separator_; }

  void layoutSubviews() override;

 private:
  void tellDelegate(long index);

  std::vector<std::string> titles_;
  std::vector<std::shared_ptr<ZUPageMenuItem>> items_;
  UIFont titleFont_ = UIFont::systemFontOfSize(13);
  std::optional<UIColor> titleColor_;
  double titleMargin_ = 5;
  double titlePadding_ = 5;
  long selectedIndex_ = 0;
  std::shared_ptr<UIScrollView> scrollView_;
  std::shared_ptr<UIView> contentView_;
  std::shared_ptr<UIView> danceLine_;
  std::shared_ptr<UIView> separator_;
};
