// DnSearchView: a ready-made stock-search panel: a 44-point search bar over a result table, typed
// into with the code keyboard (one DnKeyboardView shared by the process). The owner supplies the
// rows as the table's data source and hears every typed change of the search text and every
// selected row through the view's delegate.
//
// The shared keyboard reports to the search view that most recently was made or moved into a
// window. Main thread only; make the views with tavi::makeUI.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/ui/bars.h"
#include "platform/ui/table_view.h"
#include "quotekit/keyboard/dn_keyboard_view.h"

class UITextField;
class DnSearchView;

// A search bar whose inner text field takes a custom keyboard and colours.
class DnSearchBar : public UISearchBar {
 public:
  using UISearchBar::UISearchBar;
  // The view itself when it is a text field, else the first one depth first; null when none.
  static std::shared_ptr<UITextField> findTextFieldInView(const std::shared_ptr<UIView>& view);
  // The inner text field, found once and kept.
  std::shared_ptr<UITextField> textField();
  void setInputView(std::shared_ptr<UIView> view);
  void setTextFieldBackgroundColor(const UIColor& color);
  void setTextColor(const UIColor& color);

 private:
  std::weak_ptr<UITextField> textField_;
};

class DnSearchViewDelegate {
 public:
  virtual ~DnSearchViewDelegate() = default;
  // The search text after a change by typing or deleting.
  virtual void searchTextDidChange(const std::string& /*text*/) {}
  virtual void searchViewUserSelectedRowAtIndexPath(DnSearchView& /*view*/, const NSIndexPath& /*indexPath*/) {}
};

class DnSearchView : public UIView,
                     public UISearchBarDelegate,
                     public UITableViewDelegate,
                     public DnKeyboardDelegate {
 public:
  explicit DnSearchView(CGRect frame);
  void didInit() override;
  ~DnSearchView() override;

  // The process's keyboard, made on first use with the frame (0, 0, width, 216).
  static std::shared_ptr<DnKeyboardView> sharedKeyboard(double width);
  // Drops the shared keyboard (tests; a change of screen size).
  static void releaseSharedKeyboard();

  std::shared_ptr<DnSearchViewDelegate> delegate() const { return delegate_.lock(); }
  void setDelegate(std::weak_ptr<DnSearchViewDelegate> delegate) { delegate_ = std::move(delegate); }
  std::shared_ptr<UITableViewDataSource> dataSource() const { return dataSource_.lock(); }
  void setDataSource(const std::shared_ptr<UITableViewDataSource>& dataSource);

  void setSearchBarBackgroundColor(const UIColor& color);
  void setInputViewBackgroundColor(const UIColor& color);
  void setInputViewTextColor(const UIColor& color);
  void setSeparaterLineColor(const UIColor& color);
  // Hands the prefixes to the shared keyboard.
  void setStockPrefixes(std::vector<std::string> prefixes);
  void reloadData();
  void clearSearchField();

  void setFrame(CGRect frame) override;
  // Into a window: takes the shared keyboard and opens it.
  void didMoveToWindow() override;

  std::shared_ptr<DnSearchBar> searchBar() const { return searchBar_; }
  std::shared_ptr<UITableView> tableView() const { return tableView_; }

  // Search bar.
  void textDidChange(UISearchBar& searchBar, const std::string& searchText) override;
  bool searchBarShouldEndEditing(UISearchBar&) override { return true; }
  // Table.
  std::optional<CGFloat> heightForHeaderInSection(UITableView&, long) override { return 1; }
  std::optional<CGFloat> heightForRowAtIndexPath(UITableView&, const NSIndexPath&) override { return 44; }
  void didSelectRowAtIndexPath(UITableView& table, const NSIndexPath& indexPath) override;
  void scrollViewWillBeginDragging(UIScrollView&) override;
  // Keyboard.
  void keyTapWithType(int32_t keyType, const std::string& inputText) override;

 private:
  std::shared_ptr<DnSearchBar> searchBar_;
  std::shared_ptr<UITableView> tableView_;
  std::weak_ptr<DnSearchViewDelegate> delegate_;
  std::weak_ptr<UITableViewDataSource> dataSource_;
  std::optional<UIColor> searchBarBackgroundColor_, inputViewBackgroundColor_, inputViewTextColor_;
};
