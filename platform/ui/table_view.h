// UITableView and UITableViewCell: a vertical list of sections and rows that asks its data source
// for the rows it shows and reuses the cells of rows scrolled away.
//
// What callers may rely on:
//  - Cells are asked for (cellForRowAtIndexPath) only for rows inside the visible area, when the
//    table lays out (layoutIfNeeded or the queued pass) or scrolls; a cell leaving the area goes to
//    the reuse pool of its identifier and comes back from dequeue… after prepareForReuse.
//  - Heights: the delegate's answer, else rowHeight (44) / sectionHeaderHeight / sectionFooterHeight.
//    An automatic header or footer height is 0 without a title or view; with a title 22 in the plain
//    style and 28 (header) / 18 (footer) in the grouped style; with a view, the view's height.
//  - reloadData, reload/insert/delete of rows and sections ask the data source again at once for
//    the counts and relay out; the animation kind is recorded (lastRowAnimation) and nothing waits.
//    Selection is kept for rows that still exist after inserts and deletes (their index paths
//    move), and dropped by reloadData.
//  - Plain style: a section's header sticks to the top of the visible area and its footer to the
//    bottom while the section is on screen.
//  - A person's tap (selectRowByUser, which the row's tap and the test helpers call) asks
//    willSelectRowAtIndexPath, deselects the former row (didDeselect) when single selection, then
//    selects and tells didSelectRowAtIndexPath. selectRowAtIndexPath by code tells nobody.
//  - Swipe: editActions from the delegate when it gives any, else one delete button (title from
//    titleForDeleteConfirmationButton, else "删除") when the data source commits editing and the
//    row's editing style is delete. Choosing the delete button calls commitEditingStyle. A finger
//    dragging such a row towards the left (further sideways than up or down) moves the row with it,
//    over its buttons, which stand side by side at the row's right end (the first rightmost); let
//    go past half their width the row stays open, else it closes. A tap on a button closes the row
//    and chooses that button; any other touch on the table, a scroll, a reload or a change of rows
//    closes the row and does nothing else. While editing no row is swiped. The swipe is a pan
//    recogniser on each row's cell: it sees the finger before the table's scrolling and before any
//    scroll view around the table, so a leftward drag that starts on a row that offers buttons is
//    the row's, in a pager too; every other drag is left to the scroll views. The delegate hears
//    willBeginEditingRowAtIndexPath as the swipe begins and didEndEditingRowAtIndexPath as the row
//    closes.
//  - Section index: when the data source gives index titles, they stand in a narrow strip along the
//    right edge (UITableViewIndex), centred in the visible height and fixed there while the rows
//    scroll; a finger down on it, or dragged along it, scrolls to the section of the title under
//    the finger. Without titles there is no strip.
//  - Main thread only.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/ui/font.h"
#include "platform/ui/scroll_view.h"

class UILabel;
class UIImageView;

struct NSIndexPath {
  long section = 0;
  long row = 0;
  static NSIndexPath indexPathForRow(long row, long section) { return {section, row}; }
  static NSIndexPath indexPathForItem(long item, long section) { return {section, item}; }
  long item() const { return row; }
  auto operator<=>(const NSIndexPath&) const = default;
};

enum class UITableViewStyle { Plain, Grouped };
enum class UITableViewRowAnimation { Fade, Right, Left, Top, Bottom, None, Middle, Automatic = 100 };
enum class UITableViewScrollPosition { None, Top, Middle, Bottom };
enum class UITableViewCellStyle { Default, Value1, Value2, Subtitle };
enum class UITableViewCellSelectionStyle { None, Blue, Gray, Default };
enum class UITableViewCellAccessoryType { None, DisclosureIndicator, DetailDisclosureButton, Checkmark, DetailButton };
enum class UITableViewCellSeparatorStyle { None, SingleLine, SingleLineEtched };
enum class UITableViewCellEditingStyle { None, Delete, Insert };
inline constexpr CGFloat UITableViewAutomaticDimension = -1;

class UITableViewCell : public UIView {
 public:
  // The room a cell keeps at its right edge for its accessory.
  static constexpr CGFloat kAccessoryWidth = 33;
  // The mark a cell of `type` draws in that room: the chevron of a row that leads on, the check mark
  // of a chosen one; nullptr for a type without one. For a row made of other views that reads as a
  // cell: give it the row's right kAccessoryWidth points and its height, and the mark stands where a
  // cell's would. It draws only; a touch goes through it to what lies under it.
  static std::shared_ptr<UIView> makeAccessoryMark(UITableViewCellAccessoryType type);

  explicit UITableViewCell(UITableViewCellStyle style = UITableViewCellStyle::Default, std::string reuseIdentifier = {});

  UITableViewCellStyle style() const { return style_; }
  const std::string& reuseIdentifier() const { return reuseIdentifier_; }
  void setReuseIdentifier(std::string identifier) { reuseIdentifier_ = std::move(identifier); }
  // Subviews of a cell go here (made on first use).
  std::shared_ptr<UIView> contentView();
  // Made on first use; the detail label exists for every style but Default (nullptr there).
  std::shared_ptr<UILabel> textLabel();
  std::shared_ptr<UILabel> detailTextLabel();
  std::shared_ptr<UIImageView> imageView();

  UITableViewCellAccessoryType accessoryType() const { return accessoryType_; }
  void setAccessoryType(UITableViewCellAccessoryType type) { accessoryType_ = type; setNeedsLayout(); }
  std::shared_ptr<UIView> accessoryView() const { return accessoryView_; }
  void setAccessoryView(std::shared_ptr<UIView> view);
  UITableViewCellSelectionStyle selectionStyle() const { return selectionStyle_; }
  void setSelectionStyle(UITableViewCellSelectionStyle style) { selectionStyle_ = style; }
  std::shared_ptr<UIView> backgroundView() const { return backgroundView_; }
  void setBackgroundView(std::shared_ptr<UIView> view);
  std::shared_ptr<UIView> selectedBackgroundView() const { return selectedBackgroundView_; }
  void setSelectedBackgroundView(std::shared_ptr<UIView> view) { selectedBackgroundView_ = std::move(view); }

  bool isSelected() const { return selected_; }
  void setSelected(bool selected) { setSelected(selected, false); }
  virtual void setSelected(bool selected, bool animated);
  bool isHighlighted() const { return highlighted_; }
  virtual void setHighlighted(bool highlighted, bool animated);

  // Where the line under the cell starts and ends (left and right insets).
  UIEdgeInsets separatorInset() const { return separatorInset_; }
  void setSeparatorInset(UIEdgeInsets inset) { separatorInset_ = inset; setNeedsLayout(); }
  // The line under the cell (hidden when the table shows no separators).
  std::shared_ptr<UIView> separatorView();

  // Called before the cell comes back from the reuse pool.
  virtual void prepareForReuse() {}
  void layoutSubviews() override;
  std::string debugDescription() const override;

 private:
  void layoutAccessoryMark();

  UITableViewCellStyle style_;
  std::string reuseIdentifier_;
  std::shared_ptr<UIView> contentView_;
  std::shared_ptr<UILabel> textLabel_;
  std::shared_ptr<UILabel> detailTextLabel_;
  std::shared_ptr<UIImageView> imageView_;
  std::shared_ptr<UIView> accessoryView_;
  std::shared_ptr<UIView> backgroundView_;
  std::shared_ptr<UIView> selectedBackgroundView_;
  std::shared_ptr<UIView> separator_;
  // The drawn chevron or check mark of the accessory type, while no accessory view stands there.
  std::shared_ptr<UIView> accessoryMark_;
  UITableViewCellAccessoryType accessoryType_ = UITableViewCellAccessoryType::None;
  UITableViewCellSelectionStyle selectionStyle_ = UITableViewCellSelectionStyle::Default;
  UIEdgeInsets separatorInset_{0, 15, 0, 0};
  bool selected_ = false;
  bool highlighted_ = false;
};

using UITableViewCellPtr = std::shared_ptr<UITableViewCell>;

class UITableView;

// A button shown when a row is swiped.
class UITableViewRowAction : public tavi::Object {
 public:
  enum class Style { Default, Destructive = Default, Normal };
  using Handler = std::function<void(UITableViewRowAction& action, const NSIndexPath& indexPath)>;
  UITableViewRowAction(Style style, std::string title, Handler handler)
      : style_(style), title_(std::move(title)), handler_(std::move(handler)) {}
  static std::shared_ptr<UITableViewRowAction> rowActionWithStyle(Style style, std::string title, Handler handler) {
    return std::make_shared<UITableViewRowAction>(style, std::move(title), std::move(handler));
  }
  Style style() const { return style_; }
  const std::string& title() const { return title_; }
  std::optional<UIColor> backgroundColor() const { return backgroundColor_; }
  void setBackgroundColor(std::optional<UIColor> color) { backgroundColor_ = color; }
  void perform(const NSIndexPath& indexPath) {
    if (handler_) handler_(*this, indexPath);
  }

 private:
  Style style_;
  std::string title_;
  Handler handler_;
  std::optional<UIColor> backgroundColor_;
};

class UITableViewDataSource {
 public:
  virtual ~UITableViewDataSource() = default;
  virtual long numberOfSectionsInTableView(UITableView&) { return 1; }
  virtual long numberOfRowsInSection(UITableView&, long section) = 0;
  virtual UITableViewCellPtr cellForRowAtIndexPath(UITableView&, const NSIndexPath& indexPath) = 0;
  virtual std::optional<std::string> titleForHeaderInSection(UITableView&, long /*section*/) { return std::nullopt; }
  virtual std::optional<std::string> titleForFooterInSection(UITableView&, long /*section*/) { return std::nullopt; }
  // True when the data source deletes rows a person swiped (it overrides commitEditingStyle).
  virtual bool respondsToCommitEditingStyle() const { return false; }
  virtual void commitEditingStyle(UITableView&, UITableViewCellEditingStyle, const NSIndexPath&) {}
  virtual bool canEditRowAtIndexPath(UITableView&, const NSIndexPath&) { return true; }
  virtual std::vector<std::string> sectionIndexTitlesForTableView(UITableView&) { return {}; }
  virtual long sectionForSectionIndexTitle(UITableView&, const std::string& /*title*/, long index) { return index; }
};

// Optional calls; an empty optional or nullptr means "not answered".
class UITableViewDelegate : public UIScrollViewDelegate {
 public:
  virtual std::optional<CGFloat> heightForRowAtIndexPath(UITableView&, const NSIndexPath&) { return std::nullopt; }
  virtual std::optional<CGFloat> heightForHeaderInSection(UITableView&, long) { return std::nullopt; }
  virtual std::optional<CGFloat> heightForFooterInSection(UITableView&, long) { return std::nullopt; }
  virtual std::shared_ptr<UIView> viewForHeaderInSection(UITableView&, long) { return nullptr; }
  virtual std::shared_ptr<UIView> viewForFooterInSection(UITableView&, long) { return nullptr; }
  virtual void willDisplayCell(UITableView&, const UITableViewCellPtr&, const NSIndexPath&) {}
  virtual void didEndDisplayingCell(UITableView&, const UITableViewCellPtr&, const NSIndexPath&) {}
  virtual bool shouldHighlightRowAtIndexPath(UITableView&, const NSIndexPath&) { return true; }
  // The row to select instead, or nullopt to select none.
  virtual std::optional<NSIndexPath> willSelectRowAtIndexPath(UITableView&, const NSIndexPath& indexPath) { return indexPath; }
  virtual void didSelectRowAtIndexPath(UITableView&, const NSIndexPath&) {}
  virtual void didDeselectRowAtIndexPath(UITableView&, const NSIndexPath&) {}
  virtual UITableViewCellEditingStyle editingStyleForRowAtIndexPath(UITableView&, const NSIndexPath&) {
    return UITableViewCellEditingStyle::Delete;
  }
  virtual std::optional<std::string> titleForDeleteConfirmationButtonForRowAtIndexPath(UITableView&, const NSIndexPath&) {
    return std::nullopt;
  }
  virtual std::vector<std::shared_ptr<UITableViewRowAction>> editActionsForRowAtIndexPath(UITableView&, const NSIndexPath&) {
    return {};
  }
  // A finger began swiping the row (its buttons come out), and the row swiped closed again, whatever
  // closed it (a chosen button too: then before the choice is made). Keep the row's data as shown in
  // between: a reload closes the row under the finger.
  virtual void willBeginEditingRowAtIndexPath(UITableView&, const NSIndexPath&) {}
  virtual void didEndEditingRowAtIndexPath(UITableView&, const NSIndexPath&) {}
};

// The strip of section index titles a table floats along its right edge. The table makes, places
// and feeds it; a person's touch on it names the title under the finger.
class UITableViewIndex : public UIView {
 public:
  static constexpr CGFloat kFontSize = 11;
  using ChooseHandler = std::function<void(long index)>;

  UITableViewIndex();
  const std::vector<std::string>& titles() const { return titles_; }
  void setTitles(std::vector<std::string> titles);
  void setTitleColor(const UIColor& color);
  void setFillColor(std::optional<UIColor> color);
  void setChooseHandler(ChooseHandler handler) { choose_ = std::move(handler); }
  // The width the titles need.
  CGFloat preferredWidth() const;
  // Where title `index` stands (own coordinates): its share of the stack, centred in the strip.
  CGRect rectForTitleAtIndex(long index) const;
  // The title at `y` (own coordinates), the nearest end one above or below the stack; -1 without titles.
  long indexAtY(CGFloat y) const;

  void drawRect(CGContext& context, CGRect rect) override;
  bool drawsContent() const override { return true; }
  void touchesBegan(const UITouchSet& touches, UIEvent* event) override;
  void touchesMoved(const UITouchSet& touches, UIEvent* event) override;
  void touchesEnded(const UITouchSet& touches, UIEvent* event) override;
  void touchesCancelled(const UITouchSet& touches, UIEvent* event) override;

 private:
  UIFont font() const;
  // The height each title takes: a line, less when the titles would not fit in the strip.
  CGFloat titleHeight() const;
  CGFloat stackTop() const;
  void follow(const UITouchSet& touches);

  std::vector<std::string> titles_;
  UIColor titleColor_ = UIColor::blackColor();
  std::optional<UIColor> fillColor_;
  ChooseHandler choose_;
  long chosen_ = -1;
};

class UITableView : public UIScrollView {
 public:
  using CellFactory = std::function<UITableViewCellPtr(const std::string& reuseIdentifier)>;

  explicit UITableView(CGRect frame, UITableViewStyle style = UITableViewStyle::Plain);
  UITableViewStyle style() const { return style_; }

  std::shared_ptr<UITableViewDataSource> dataSource() const { return dataSource_.lock(); }
  void setDataSource(const std::shared_ptr<UITableViewDataSource>& dataSource);
  std::shared_ptr<UITableViewDelegate> tableDelegate() const { return tableDelegate_.lock(); }
  // Also the scroll view's delegate.
  void setDelegate(const std::shared_ptr<UITableViewDelegate>& delegate);

  CGFloat rowHeight() const { return rowHeight_; }
  void setRowHeight(CGFloat height) { rowHeight_ = height; invalidateGeometry(); }
  CGFloat estimatedRowHeight() const { return estimatedRowHeight_; }
  void setEstimatedRowHeight(CGFloat height) { estimatedRowHeight_ = height; }
  CGFloat sectionHeaderHeight() const { return sectionHeaderHeight_; }
  void setSectionHeaderHeight(CGFloat height) { sectionHeaderHeight_ = height; invalidateGeometry(); }
  CGFloat sectionFooterHeight() const { return sectionFooterHeight_; }
  void setSectionFooterHeight(CGFloat height) { sectionFooterHeight_ = height; invalidateGeometry(); }
  std::shared_ptr<UIView> tableHeaderView() const { return tableHeaderView_; }
  void setTableHeaderView(std::shared_ptr<UIView> view);
  std::shared_ptr<UIView> tableFooterView() const { return tableFooterView_; }
  void setTableFooterView(std::shared_ptr<UIView> view);

  UITableViewCellSeparatorStyle separatorStyle() const { return separatorStyle_; }
  void setSeparatorStyle(UITableViewCellSeparatorStyle style) { separatorStyle_ = style; setNeedsLayout(); }
  std::optional<UIColor> separatorColor() const { return separatorColor_; }
  void setSeparatorColor(std::optional<UIColor> color) { separatorColor_ = color; setNeedsLayout(); }
  std::optional<UIEdgeInsets> separatorInset() const { return separatorInset_; }
  // Applied to every cell when set.
  void setSeparatorInset(UIEdgeInsets inset) { separatorInset_ = inset; setNeedsLayout(); }

  // ---- registration and reuse
  void registerClass(const std::string& reuseIdentifier, CellFactory factory);
  // Cells from the interface file `nibName` (its first top-level object).
  void registerNib(const std::string& nibName, const std::string& reuseIdentifier);
  // A pooled cell, or nullptr when none waits (nothing is made).
  UITableViewCellPtr dequeueReusableCellWithIdentifier(const std::string& reuseIdentifier);
  // A pooled cell, else a new one from the registration; nullptr (logged) when nothing is registered.
  UITableViewCellPtr dequeueReusableCellWithIdentifier(const std::string& reuseIdentifier, const NSIndexPath& indexPath);

  // ---- data
  void reloadData();
  void reloadSections(const std::set<long>& sections, UITableViewRowAnimation animation);
  void reloadRowsAtIndexPaths(const std::vector<NSIndexPath>& indexPaths, UITableViewRowAnimation animation);
  void insertRowsAtIndexPaths(const std::vector<NSIndexPath>& indexPaths, UITableViewRowAnimation animation);
  void deleteRowsAtIndexPaths(const std::vector<NSIndexPath>& indexPaths, UITableViewRowAnimation animation);
  void beginUpdates() {}
  void endUpdates() { layoutIfNeeded(); }
  std::optional<UITableViewRowAnimation> lastRowAnimation() const { return lastAnimation_; }

  long numberOfSections();
  long numberOfRowsInSection(long section);

  // ---- geometry and visible rows (content coordinates)
  CGRect rectForRowAtIndexPath(const NSIndexPath& indexPath);
  CGRect rectForSection(long section);
  CGRect rectForHeaderInSection(long section);
  CGRect rectForFooterInSection(long section);
  std::optional<NSIndexPath> indexPathForRowAtPoint(CGPoint point);
  // The visible cell of the row; nullptr when the row is not on screen.
  UITableViewCellPtr cellForRowAtIndexPath(const NSIndexPath& indexPath);
  // Top to bottom.
  std::vector<UITableViewCellPtr> visibleCells();
  std::optional<NSIndexPath> indexPathForCell(const UITableViewCell& cell);
  std::shared_ptr<UIView> headerViewForSection(long section);
  std::shared_ptr<UIView> footerViewForSection(long section);
  void scrollToRowAtIndexPath(const NSIndexPath& indexPath, UITableViewScrollPosition position, bool animated);

  // ---- selection
  bool allowsSelection() const { return allowsSelection_; }
  void setAllowsSelection(bool on) { allowsSelection_ = on; }
  bool allowsMultipleSelection() const { return allowsMultipleSelection_; }
  void setAllowsMultipleSelection(bool on) { allowsMultipleSelection_ = on; }
  std::optional<NSIndexPath> indexPathForSelectedRow() const;
  std::vector<NSIndexPath> indexPathsForSelectedRows() const { return {selected_.begin(), selected_.end()}; }
  void selectRowAtIndexPath(const NSIndexPath& indexPath, bool animated, UITableViewScrollPosition position);
  void deselectRowAtIndexPath(const NSIndexPath& indexPath, bool animated);
  // What a person's tap on the row does (see the header comment). False when nothing was selected.
  [[nodiscard]] bool selectRowByUser(const NSIndexPath& indexPath);

  // ---- editing
  // While editing, a tap selects nothing unless allowsSelectionDuringEditing is on; a row's delete
  // control leads to the same delete button as a swipe (chooseSwipeAction).
  bool isEditing() const { return editing_; }
  void setEditing(bool editing, bool animated);
  bool allowsSelectionDuringEditing() const { return allowsSelectionDuringEditing_; }
  void setAllowsSelectionDuringEditing(bool on) { allowsSelectionDuringEditing_ = on; }
  // The buttons a swipe on the row shows, in order; empty when the row cannot be swiped.
  std::vector<std::string> swipeActionTitles(const NSIndexPath& indexPath);
  // A swipe on the row then a tap on the button titled `title`. False when there is no such button.
  [[nodiscard]] bool chooseSwipeAction(const NSIndexPath& indexPath, const std::string& title);

  // ---- section index
  std::vector<std::string> sectionIndexTitles();
  // A tap on the index entry: scrolls the section to the top. False when there is no such entry.
  [[nodiscard]] bool selectSectionIndexTitle(const std::string& title);
  // The titles' colour (the tint colour when unset) and the strip's fill (none when unset).
  std::optional<UIColor> sectionIndexColor() const { return sectionIndexColor_; }
  void setSectionIndexColor(std::optional<UIColor> color);
  std::optional<UIColor> sectionIndexBackgroundColor() const { return sectionIndexBackgroundColor_; }
  void setSectionIndexBackgroundColor(std::optional<UIColor> color);

  void layoutSubviews() override;
  // A finger on a row highlights it; lifting it on the same row selects it (selectRowByUser);
  // a drag that the scroll view or the row's swipe takes cancels the touch, and nothing is selected.
  void touchesBegan(const UITouchSet& touches, UIEvent* event) override;
  void touchesMoved(const UITouchSet& touches, UIEvent* event) override;
  void touchesEnded(const UITouchSet& touches, UIEvent* event) override;
  void touchesCancelled(const UITouchSet& touches, UIEvent* event) override;
  // A finger on the section index moves through the titles; it does not drag the rows.
  bool gestureRecognizerShouldBegin(UIGestureRecognizer& recognizer) override;

 protected:
  void didScroll() override;

 private:
  struct Section {
    CGFloat top = 0;
    CGFloat headerHeight = 0;
    std::vector<CGFloat> rowTops;
    std::vector<CGFloat> rowHeights;
    CGFloat footerHeight = 0;
    CGFloat bottom = 0;
  };
  void invalidateGeometry();
  void computeGeometry();
  const std::vector<Section>& geometry();
  CGFloat automaticHeaderFooterHeight(bool header, long section);
  std::shared_ptr<UIView> makeHeaderFooter(bool header, long section);
  void layoutRows();
  void placeHeadersAndFooters();
  void enqueue(const UITableViewCellPtr& cell);
  void styleSeparator(UITableViewCell& cell);
  void shiftSelection(long section, long fromRow, long delta);
  void dropAllVisible();
  void refreshSectionIndex();
  void placeSectionIndex();
  [[nodiscard]] bool scrollToSectionIndex(const std::vector<std::string>& titles, long index);
  // The swiped row's buttons behind it, made for `row`; their width together.
  CGFloat showSwipeButtons(const NSIndexPath& row);
  // Puts a swiped or open row back in place and takes its buttons away.
  void closeSwipedRow();
  // A row's swipe is a recogniser of its cell (see the header comment), given to each cell the table
  // shows; it asks the table whether the row may swipe and moves it through handleRowSwipe.
  class RowSwipeGestureRecognizer;
  void attachRowSwipe(UITableViewCell& cell);
  bool rowMaySwipe(const UITableViewCell& cell);
  void handleRowSwipe(UIGestureRecognizer* recognizer);

  UITableViewStyle style_;
  std::weak_ptr<UITableViewDataSource> dataSource_;
  std::weak_ptr<UITableViewDelegate> tableDelegate_;
  CGFloat rowHeight_ = 44;
  CGFloat estimatedRowHeight_ = 0;
  CGFloat sectionHeaderHeight_ = UITableViewAutomaticDimension;
  CGFloat sectionFooterHeight_ = UITableViewAutomaticDimension;
  std::shared_ptr<UIView> tableHeaderView_;
  std::shared_ptr<UIView> tableFooterView_;
  UITableViewCellSeparatorStyle separatorStyle_ = UITableViewCellSeparatorStyle::SingleLine;
  std::optional<UIColor> separatorColor_;
  std::optional<UIEdgeInsets> separatorInset_;
  std::map<std::string, CellFactory> cellFactories_;
  std::map<std::string, std::vector<UITableViewCellPtr>> pool_;
  std::map<NSIndexPath, UITableViewCellPtr> visible_;
  std::map<long, std::shared_ptr<UIView>> headers_;
  std::map<long, std::shared_ptr<UIView>> footers_;
  std::set<NSIndexPath> selected_;
  std::vector<Section> sections_;
  bool geometryValid_ = false;
  bool allowsSelection_ = true;
  bool allowsMultipleSelection_ = false;
  bool editing_ = false;
  bool allowsSelectionDuringEditing_ = false;
  bool laying_ = false;
  std::optional<UITableViewRowAnimation> lastAnimation_;
  std::optional<NSIndexPath> touchedRow_;
  // A finger's swipe: the row it moves (or left open), how far (0 or less), the buttons' width
  // together and the view holding them; a touch that only closed an open row does nothing more.
  std::optional<NSIndexPath> swipedRow_;
  bool swipeOpen_ = false;
  CGFloat swipeOffset_ = 0;
  CGFloat swipeWidth_ = 0;
  std::shared_ptr<UIView> swipeButtons_;
  std::shared_ptr<UIView> retiredSwipeButtons_;
  bool touchClosedSwipe_ = false;
  std::shared_ptr<UITableViewIndex> index_;
  std::optional<UIColor> sectionIndexColor_;
  std::optional<UIColor> sectionIndexBackgroundColor_;
};

using UITableViewPtr = std::shared_ptr<UITableView>;
