/*
 * Shows a scrolling list of rows with optional headers, footers, swipe buttons and an index strip,
 * creating cells just for the rows in view. Answers from the data source and delegate are turned
 * into a table of vertical positions, built when first needed after an invalidation; the layout
 * pass compares it with the bounds, sends cells that left to a pool and asks for those that
 * arrive. A change to data or heights therefore has to invalidate the geometry before the next
 * layout. Touches lead to selection, to a row's swipe or to the index strip, and each reads the
 * same positions and visible-cell map. Cells arrange their own labels, image, accessory and
 * separator.
 */
#include "platform/ui/table_view.h"

#include <algorithm>

#include "platform/foundation/log.h"
#include "platform/ui/button.h"
#include "platform/ui/target_action.h"
#include "platform/ui/drawing_context.h"
#include "platform/ui/image_view.h"
#include "platform/ui/interface_builder.h"
#include "platform/ui/label.h"
#include "platform/ui/text_measure.h"
#include "platform/ui/window.h"

namespace {

constexpr CGFloat kAccessoryWidth = UITableViewCell::kAccessoryWidth;
// Used as the left margin of a cell, the gap between its image and text, the space right of the
// text and the space right of a custom accessory view.
constexpr CGFloat kCellMargin = 15;

// The header or footer the table makes for a section title. It alone lays out its label: a view the
// delegate gives keeps its own layout, labels included.
class TitleHeaderFooterView : public UIView {
 public:
  using UIView::UIView;
  void layoutSubviews() override {
    UIView::layoutSubviews();
    const CGSize size = bounds().size;
    for (const auto& sub : subviews()) sub->setFrame(CGRectMake(kCellMargin, 0, size.width - 2 * kCellMargin, size.height));
  }
};
// The standard accessory a row of the type shows at its right edge: a grey chevron for a row that
// leads on, a tinted check mark for a chosen row. It draws only; the tap belongs to the cell.
class AccessoryMarkView : public UIView {
 public:
  explicit AccessoryMarkView(UITableViewCellAccessoryType type) : UIView(CGRectZero), type_(type) {
    setUserInteractionEnabled(false);
    setBackgroundColor(UIColor::clearColor());
  }
  // layoutAccessoryMark compares this with the cell's current type to learn whether the mark has
  // to be replaced; a mark keeps the type it was built with.
  UITableViewCellAccessoryType type() const { return type_; }
  bool drawsContent() const override { return true; }
  void drawRect(CGContext& context, CGRect) override {
    const CGRect b = bounds();
    const CGFloat midY = CGRectGetMidY(b);
    // Both marks are measured back from this point, so they stay at the right edge whatever the
    // width. In a box 44 high midY is 22: the check mark starts 13 left of the point at 22, dips
    // to 26.5 and rises to 17.
    const CGFloat right = CGRectGetMaxX(b) - kMarkRightMargin;
    context.setLineCap(CGLineCap::Round);
    context.setLineJoin(CGLineJoin::Round);
    context.beginPath();
    if (type_ == UITableViewCellAccessoryType::Checkmark) {
      context.setStrokeColor(UIColor::colorWithRed(0, 122 / 255.0, 1, 1));
      context.setLineWidth(2);
      context.moveToPoint(right - 13, midY);
      context.addLineToPoint(right - 8.5, midY + 4.5);
      context.addLineToPoint(right, midY - 5);
    } else {
      context.setStrokeColor(UIColor::colorWithRed(199 / 255.0, 199 / 255.0, 204 / 255.0, 1));
      context.setLineWidth(2);
      context.moveToPoint(right - 6.5, midY - 6.5);
      context.addLineToPoint(right, midY);
      context.addLineToPoint(right - 6.5, midY + 6.5);
    }
    context.strokePath();
  }

 private:
  static constexpr CGFloat kMarkRightMargin = 16;
  UITableViewCellAccessoryType type_;
};

// A detail button has no mark of its own here; the disclosure kinds show the chevron.
bool hasAccessoryMark(UITableViewCellAccessoryType type) {
  // A type left out here gets no mark, yet UITableViewCell::layoutSubviews still keeps
  // kAccessoryWidth free for it, because that code tests only for None.
  return type == UITableViewCellAccessoryType::Checkmark || type == UITableViewCellAccessoryType::DisclosureIndicator ||
         type == UITableViewCellAccessoryType::DetailDisclosureButton;
}

constexpr UIColor kDefaultSeparatorColor{200 / 255.0, 199 / 255.0, 204 / 255.0, 1};
// A one-letter index stays this wide, so a finger finds it; wider titles get this much either side.
constexpr CGFloat kIndexMinWidth = 15;
constexpr CGFloat kIndexSidePadding = 3;
// Between two titles' lines, while they fit.
constexpr CGFloat kIndexTitleGap = 2;

}  // namespace

// ---- UITableViewIndex

UITableViewIndex::UITableViewIndex() : UIView(CGRectZero) {}

// Measuring and drawing both take the font from here, so the strip's width, the title heights and
// the drawn glyphs agree.
UIFont UITableViewIndex::font() const { return UIFont::boldSystemFontOfSize(kFontSize); }

void UITableViewIndex::setTitles(std::vector<std::string> titles) {
  // refreshSectionIndex hands the titles over at each geometry computation. Leaving early on equal
  // titles keeps chosen_, so a finger resting on the strip does not choose its title a second
  // time, and saves a redraw.
  if (titles == titles_) return;
  titles_ = std::move(titles);
  chosen_ = -1;
  setNeedsDisplay();
}

void UITableViewIndex::setTitleColor(const UIColor& color) {
  titleColor_ = color;
  setNeedsDisplay();
}

void UITableViewIndex::setFillColor(std::optional<UIColor> color) {
  fillColor_ = color;
  setNeedsDisplay();
}

CGFloat UITableViewIndex::preferredWidth() const {
  CGFloat widest = 0;
  const auto& measurer = TextMeasurer::current();
  for (const auto& t : titles_) widest = std::max(widest, measurer.widthOfLine(t, font()));
  return std::max(kIndexMinWidth, std::ceil(widest) + 2 * kIndexSidePadding);
}

// Each title gets a line plus the gap, or an equal share of the height when that is less. With
// 14-point lines, 26 titles want 26 * 16 = 416; in a strip 364 high each gets 364 / 26 = 14. The
// check for no titles also keeps the division from dividing by zero.
CGFloat UITableViewIndex::titleHeight() const {
  if (titles_.empty()) return 0;
  const CGFloat line = TextMeasurer::current().lineHeight(font()) + kIndexTitleGap;
  return std::min(line, bounds().size.height / static_cast<CGFloat>(titles_.size()));
}

// The titles stand as one block in the middle of the strip: ten titles of 16 in a height of 400
// take 160, so the block starts 120 below the top.
CGFloat UITableViewIndex::stackTop() const {
  return bounds().origin.y + (bounds().size.height - titleHeight() * static_cast<CGFloat>(titles_.size())) / 2;
}

CGRect UITableViewIndex::rectForTitleAtIndex(long index) const {
  const CGFloat h = titleHeight();
  return CGRectMake(bounds().origin.x, stackTop() + h * static_cast<CGFloat>(index), bounds().size.width, h);
}

// A finger above or below the block counts as on the first or last title; -1 comes back only when
// there are no titles or no height. With the block at 120 and titles 16 high, y = 150 gives
// floor(30 / 16) = 1, and y = 50 gives -5, clamped to 0.
long UITableViewIndex::indexAtY(CGFloat y) const {
  const CGFloat h = titleHeight();
  if (titles_.empty() || h <= 0) return -1;
  const auto i = static_cast<long>(std::floor((y - stackTop()) / h));
  return std::clamp(i, 0L, static_cast<long>(titles_.size()) - 1);
}

void UITableViewIndex::drawRect(CGContext& context, CGRect) {
  const CGRect b = bounds();
  if (fillColor_) {
    context.setFillColor(*fillColor_);
    context.fillRect(b);
  }
  // The line height without the gap: the text box is centred on its share by it. With a share of
  // 10 and a line of 14, the box starts 2 points above the share and ends 2 below.
  const CGFloat line = TextMeasurer::current().lineHeight(font());
  TextDrawingAttributes attributes{font(), titleColor_, NSTextAlignment::Center};
  for (size_t i = 0; i < titles_.size(); ++i) {
    // Centred on its share of the height; a share smaller than a line lets lines meet rather than
    // cut the glyphs.
    const CGRect share = rectForTitleAtIndex(static_cast<long>(i));
    context.drawText(titles_[i], CGRectMake(share.origin.x, CGRectGetMidY(share) - line / 2, share.size.width, line), attributes);
  }
}

// Shared by the start and the movement of a touch. Only the first touch of the set counts, and the
// handler hears of a title when it differs from the last one chosen.
void UITableViewIndex::follow(const UITouchSet& touches) {
  if (touches.empty()) return;
  const long i = indexAtY(touches.front()->locationInView(this).y);
  // Each title once as the finger passes it, so the rows do not jump back and forth within one.
  if (i < 0 || i == chosen_) return;
  chosen_ = i;
  if (choose_) choose_(i);
}

void UITableViewIndex::touchesBegan(const UITouchSet& touches, UIEvent*) {
  // Starting from -1 makes the first title under a new finger count as a change, so follow reports
  // it even when it equals the one chosen last.
  chosen_ = -1;
  follow(touches);
}

void UITableViewIndex::touchesMoved(const UITouchSet& touches, UIEvent*) { follow(touches); }

void UITableViewIndex::touchesEnded(const UITouchSet&, UIEvent*) { chosen_ = -1; }

void UITableViewIndex::touchesCancelled(const UITouchSet&, UIEvent*) { chosen_ = -1; }

// ---- UITableViewCell

UITableViewCell::UITableViewCell(UITableViewCellStyle style, std::string reuseIdentifier)
    : UIView(CGRectMake(0, 0, 320, 44)), style_(style), reuseIdentifier_(std::move(reuseIdentifier)) {
  setBackgroundColor(UIColor::whiteColor());
}

// Made on first use, by the label and image accessors or by layout. A background view holds index
// 0, so the content goes in at 1 then, and at 0 otherwise, to stay above it.
std::shared_ptr<UIView> UITableViewCell::contentView() {
  if (!contentView_) {
    contentView_ = tavi::makeUI<UIView>(bounds());
    insertSubview(contentView_, backgroundView_ ? 1 : 0);
  }
  return contentView_;
}

// A child of the cell rather than of the content view, so the line can run below the accessory
// too. It has no size until layoutSubviews places it.
std::shared_ptr<UIView> UITableViewCell::separatorView() {
  if (!separator_) {
    separator_ = tavi::makeUI<UIView>(CGRectZero);
    separator_->setBackgroundColor(kDefaultSeparatorColor);
    addSubview(separator_);
  }
  return separator_;
}

// Asking for the label creates it and adds it to the content view. It starts with an empty frame,
// so a layout is requested to give it its place; the detail label and the image view work the same
// way.
std::shared_ptr<UILabel> UITableViewCell::textLabel() {
  if (!textLabel_) {
    textLabel_ = tavi::makeUI<UILabel>(CGRectZero);
    contentView()->addSubview(textLabel_);
    setNeedsLayout();
  }
  return textLabel_;
}

std::shared_ptr<UILabel> UITableViewCell::detailTextLabel() {
  // The Default style has no second label, so callers must be ready for null here.
  if (style_ == UITableViewCellStyle::Default) return nullptr;
  if (!detailTextLabel_) {
    detailTextLabel_ = tavi::makeUI<UILabel>(CGRectZero);
    detailTextLabel_->setTextColor(UIColor::colorWithWhite(0.56, 1));
    contentView()->addSubview(detailTextLabel_);
    setNeedsLayout();
  }
  return detailTextLabel_;
}

std::shared_ptr<UIImageView> UITableViewCell::imageView() {
  if (!imageView_) {
    imageView_ = tavi::makeUI<UIImageView>(CGRectZero);
    contentView()->addSubview(imageView_);
    setNeedsLayout();
  }
  return imageView_;
}

// The view keeps the size it arrives with; layoutSubviews only positions it. Passing null takes
// the old view away and lets the mark of the accessory type come back at the next layout.
void UITableViewCell::setAccessoryView(std::shared_ptr<UIView> view) {
  if (accessoryView_) accessoryView_->removeFromSuperview();
  accessoryView_ = std::move(view);
  if (accessoryView_) addSubview(accessoryView_);
  setNeedsLayout();
}

void UITableViewCell::setBackgroundView(std::shared_ptr<UIView> view) {
  if (backgroundView_) backgroundView_->removeFromSuperview();
  backgroundView_ = std::move(view);
  // Index 0 puts it beneath a content view that may already be there.
  if (backgroundView_) insertSubview(backgroundView_, 0);
  setNeedsLayout();
}

// The selected flag is stored even with selection style None; that style only keeps the selected
// background from showing. The background goes directly above the ordinary one and below the
// content, and is taken out again on deselection.
void UITableViewCell::setSelected(bool selected, bool /*animated*/) {
  selected_ = selected;
  if (selectedBackgroundView_) {
    if (selected && selectionStyle_ != UITableViewCellSelectionStyle::None) {
      // The selected background is sized here and not in layoutSubviews. The table's layoutRows
      // calls setSelected after setFrame on each pass, which keeps the two sizes in step.
      selectedBackgroundView_->setFrame(bounds());
      insertSubview(selectedBackgroundView_, backgroundView_ ? 1 : 0);
    } else {
      selectedBackgroundView_->removeFromSuperview();
    }
  }
}

void UITableViewCell::setHighlighted(bool highlighted, bool /*animated*/) {
  highlighted_ = highlighted;
}

void UITableViewCell::layoutSubviews() {
  UIView::layoutSubviews();
  CGSize size = bounds().size;
  // Room kept at the right: a custom view's width plus a margin, else the fixed width for a type
  // other than None, else nothing. The content view is narrowed by it, so the text ends before the
  // accessory.
  CGFloat accessory = accessoryView_ ? accessoryView_->bounds().size.width + kCellMargin
                      : accessoryType_ != UITableViewCellAccessoryType::None ? kAccessoryWidth
                                                                              : 0;
  if (backgroundView_) backgroundView_->setFrame(bounds());
  auto content = contentView();
  content->setFrame(CGRectMake(0, 0, size.width - accessory, size.height));
  if (accessoryView_) {
    CGSize a = accessoryView_->bounds().size;
    accessoryView_->setFrame(CGRectMake(size.width - kCellMargin - a.width, (size.height - a.height) / 2, a.width, a.height));
  }
  layoutAccessoryMark();
  CGFloat x = kCellMargin;
  CGFloat width = content->bounds().size.width;
  // An image view without an image takes no room. In a cell 320 wide without accessory, an image
  // 29 wide moves the text to x = 15 + 29 + 15 = 59 and leaves it 320 - 59 - 15 = 246.
  if (imageView_ && imageView_->image()) {
    CGSize i = imageView_->image()->size();
    imageView_->setFrame(CGRectMake(kCellMargin, (size.height - i.height) / 2, i.width, i.height));
    x += i.width + kCellMargin;
  }
  CGFloat textWidth = std::max<CGFloat>(0, width - x - kCellMargin);
  // Only the Subtitle style with both labels present stacks them, each in half the height.
  // Otherwise both labels share one full-height rectangle, and the detail text is set to the right
  // so the two read as a pair on one line.
  if (textLabel_ && detailTextLabel_ && style_ == UITableViewCellStyle::Subtitle) {
    textLabel_->setFrame(CGRectMake(x, 0, textWidth, size.height / 2));
    detailTextLabel_->setFrame(CGRectMake(x, size.height / 2, textWidth, size.height / 2));
  } else {
    if (textLabel_) textLabel_->setFrame(CGRectMake(x, 0, textWidth, size.height));
    if (detailTextLabel_) {
      detailTextLabel_->setTextAlignment(NSTextAlignment::Right);
      detailTextLabel_->setFrame(CGRectMake(x, 0, textWidth, size.height));
    }
  }
  if (separator_) {
    // One device pixel in points: 0.5 on a screen of scale 2.
    CGFloat line = 1 / UIScreen::mainScreen().scale();
    separator_->setFrame(CGRectMake(separatorInset_.left, size.height - line,
                                    std::max<CGFloat>(0, size.width - separatorInset_.left - separatorInset_.right), line));
    // This has to come after layoutAccessoryMark, which brings the mark to the front; in the other
    // order the mark would cover the line.
    bringSubviewToFront(separator_);
  }
}

std::shared_ptr<UIView> UITableViewCell::makeAccessoryMark(UITableViewCellAccessoryType type) {
  return hasAccessoryMark(type) ? tavi::makeUI<AccessoryMarkView>(type) : nullptr;
}

// A custom accessory view takes precedence over the type's mark. The mark is kept from layout to
// layout and rebuilt only when the type has changed; when no mark is due, the old one is removed
// and released.
void UITableViewCell::layoutAccessoryMark() {
  if (accessoryView_ || !hasAccessoryMark(accessoryType_)) {
    if (accessoryMark_) accessoryMark_->removeFromSuperview();
    accessoryMark_.reset();
    return;
  }
  // The static cast relies on accessoryMark_ holding nothing but what makeAccessoryMark builds.
  // Storing another kind of view there would break the call to type().
  auto* mark = static_cast<AccessoryMarkView*>(accessoryMark_.get());
  if (!mark || mark->type() != accessoryType_) {
    if (accessoryMark_) accessoryMark_->removeFromSuperview();
    accessoryMark_ = makeAccessoryMark(accessoryType_);
  }
  const CGSize size = bounds().size;
  accessoryMark_->setFrame(CGRectMake(size.width - kAccessoryWidth, 0, kAccessoryWidth, size.height));
  // Over a background view, under the separator.
  if (accessoryMark_->superview().get() != this) addSubview(accessoryMark_);
  bringSubviewToFront(accessoryMark_);
}

std::string UITableViewCell::debugDescription() const {
  std::string out = UIView::debugDescription();
  if (!reuseIdentifier_.empty()) out += " reuse=" + reuseIdentifier_;
  if (selected_) out += " selected";
  return out;
}

// ---- UITableView

UITableView::UITableView(CGRect frame, UITableViewStyle style) : UIScrollView(frame), style_(style) {
  // Lets the list give under the finger even when its rows do not fill the height.
  setAlwaysBounceVertical(true);
  // A list is opaque as on the phone: a plain one white, a grouped one the grouped grey, so a list
  // brought in front of another never lets the rows behind it show through.
  setBackgroundColor(style_ == UITableViewStyle::Grouped ? UIColor::colorWithRed(239 / 255.0, 239 / 255.0, 244 / 255.0, 1)
                                                         : UIColor::whiteColor());
}

void UITableView::setDataSource(const std::shared_ptr<UITableViewDataSource>& dataSource) {
  dataSource_ = dataSource;
  // The cells, selection and positions on hand came from the previous source, so everything is
  // asked for again.
  reloadData();
}

void UITableView::setDelegate(const std::shared_ptr<UITableViewDelegate>& delegate) {
  tableDelegate_ = delegate;
  // One object serves both roles: the scroll view part gets the same delegate for its scrolling
  // calls. Heights may come from the delegate as well, so the positions are computed anew.
  UIScrollView::setDelegate(delegate);
  invalidateGeometry();
}

// The view's own height decides how much room it gets, so it should be sized before it is handed
// over; computeGeometry sets its origin and width. A height changed later is picked up at the next
// geometry computation.
void UITableView::setTableHeaderView(std::shared_ptr<UIView> view) {
  if (tableHeaderView_) tableHeaderView_->removeFromSuperview();
  tableHeaderView_ = std::move(view);
  if (tableHeaderView_) addSubview(tableHeaderView_);
  invalidateGeometry();
}

void UITableView::setTableFooterView(std::shared_ptr<UIView> view) {
  if (tableFooterView_) tableFooterView_->removeFromSuperview();
  tableFooterView_ = std::move(view);
  if (tableFooterView_) addSubview(tableFooterView_);
  invalidateGeometry();
}

// ---- registration and reuse

void UITableView::registerClass(const std::string& reuseIdentifier, CellFactory factory) {
  cellFactories_[reuseIdentifier] = std::move(factory);
}

// Stores a factory that loads the nib for each new cell and gives the cell the registered
// identifier, replacing one set in the nib. A failed load passes null on to the caller.
// Registering the same identifier again replaces the earlier factory, whichever way it was
// registered.
void UITableView::registerNib(const std::string& nibName, const std::string& reuseIdentifier) {
  cellFactories_[reuseIdentifier] = [nibName](const std::string& identifier) {
    auto cell = tavi::InterfaceBuilder::loadObject<UITableViewCell>(nibName);
    if (cell) cell->setReuseIdentifier(identifier);
    return cell;
  };
}

// Takes the cell pooled last and lets it prepare for reuse before it is handed out. Null means the
// pool has none, and the caller makes its own; registered factories are not consulted by this
// overload.
UITableViewCellPtr UITableView::dequeueReusableCellWithIdentifier(const std::string& reuseIdentifier) {
  auto it = pool_.find(reuseIdentifier);
  if (it == pool_.end() || it->second.empty()) return nullptr;
  auto cell = it->second.back();
  it->second.pop_back();
  cell->prepareForReuse();
  return cell;
}

UITableViewCellPtr UITableView::dequeueReusableCellWithIdentifier(const std::string& reuseIdentifier,
                                                                  const NSIndexPath&) {
  // The pool comes first, the registered factory second. The index path plays no part in the
  // choice. Null is still possible: when nothing is registered, or when the factory gives none.
  if (auto cell = dequeueReusableCellWithIdentifier(reuseIdentifier)) return cell;
  auto factory = cellFactories_.find(reuseIdentifier);
  if (factory == cellFactories_.end() || !factory->second) {
    TAVI_LOG(Error, "ui", "no cell registered for reuse identifier \"" + reuseIdentifier + "\"");
    return nullptr;
  }
  auto cell = factory->second(reuseIdentifier);
  // Without an identifier enqueue would not pool the cell, so a factory that leaves it empty gets
  // it filled in here.
  if (cell && cell->reuseIdentifier().empty()) cell->setReuseIdentifier(reuseIdentifier);
  return cell;
}

// The cell is out of the view, deselected and unhighlighted before it enters the pool, so the next
// row does not inherit those states. A cell without an identifier is not pooled.
void UITableView::enqueue(const UITableViewCellPtr& cell) {
  cell->removeFromSuperview();
  cell->setSelected(false, false);
  cell->setHighlighted(false, false);
  if (!cell->reuseIdentifier().empty()) pool_[cell->reuseIdentifier()].push_back(cell);
}

void UITableView::dropAllVisible() {
  auto d = tableDelegate();
  // The map is moved out before any delegate call, so a delegate that asks the table about visible
  // cells finds none, and the loop walks a container those calls cannot change.
  auto shown = std::move(visible_);
  visible_.clear();
  for (const auto& [ip, cell] : shown) {
    enqueue(cell);
    if (d) d->didEndDisplayingCell(*this, cell, ip);
  }
  // Kept header and footer views are forgotten too, so that titles and delegate views are asked
  // for again instead of being served from the maps.
  for (auto* map : {&headers_, &footers_}) {
    for (const auto& [s, v] : *map) v->removeFromSuperview();
    map->clear();
  }
}

// ---- data

long UITableView::numberOfSections() { return static_cast<long>(geometry().size()); }

// A section outside the range, negative included, has 0 rows, so callers can test a row against
// the count without checking the section first.
long UITableView::numberOfRowsInSection(long section) {
  const auto& g = geometry();
  return section >= 0 && section < static_cast<long>(g.size()) ? static_cast<long>(g[section].rowHeights.size()) : 0;
}

void UITableView::invalidateGeometry() {
  // An open swipe belongs to an index path, and after a change that path may name another row, so
  // the row is closed first.
  closeSwipedRow();
  geometryValid_ = false;
  setNeedsLayout();
}

// Nothing is fetched at once: the next layout, or the first question about the geometry, asks the
// data source again. The insert, delete and partial reload methods lay out before they return.
void UITableView::reloadData() {
  dropAllVisible();
  selected_.clear();
  invalidateGeometry();
}

// Cells, headers and footers of the named sections are given up, so the layout at the end asks for
// them again; cells of other sections stay under their index paths. The selection is kept. The
// animation is recorded, and the new state appears at once.
void UITableView::reloadSections(const std::set<long>& sections, UITableViewRowAnimation animation) {
  lastAnimation_ = animation;
  auto d = tableDelegate();
  for (auto it = visible_.begin(); it != visible_.end();) {
    if (sections.count(it->first.section)) {
      enqueue(it->second);
      if (d) d->didEndDisplayingCell(*this, it->second, it->first);
      it = visible_.erase(it);
    } else {
      ++it;
    }
  }
  for (long s : sections) {
    for (auto* map : {&headers_, &footers_}) {
      if (auto it = map->find(s); it != map->end()) {
        it->second->removeFromSuperview();
        map->erase(it);
      }
    }
  }
  invalidateGeometry();
  layoutIfNeeded();
}

void UITableView::reloadRowsAtIndexPaths(const std::vector<NSIndexPath>& indexPaths, UITableViewRowAnimation animation) {
  lastAnimation_ = animation;
  auto d = tableDelegate();
  for (const auto& ip : indexPaths) {
    auto it = visible_.find(ip);
    // A row out of view has no cell to replace; its cell is asked for when it scrolls in. Its
    // height is still renewed, as the whole geometry is recomputed below.
    if (it == visible_.end()) continue;
    enqueue(it->second);
    if (d) d->didEndDisplayingCell(*this, it->second, ip);
    visible_.erase(it);
  }
  invalidateGeometry();
  layoutIfNeeded();
}

// Moves the selection along with the rows, for one inserted (+1) or deleted (-1) row. With rows 2
// and 5 selected, an insertion at 2 gives 3 and 6, while deleting row 2 drops it and turns 5 into
// 4. Rows before the change and other sections stay as they are.
void UITableView::shiftSelection(long section, long fromRow, long delta) {
  std::set<NSIndexPath> moved;
  for (const auto& ip : selected_) {
    if (ip.section == section && ip.row >= fromRow) {
      if (delta < 0 && ip.row == fromRow) continue;  // the deleted row
      moved.insert({ip.section, ip.row + delta});
    } else {
      moved.insert(ip);
    }
  }
  selected_ = std::move(moved);
}

void UITableView::insertRowsAtIndexPaths(const std::vector<NSIndexPath>& indexPaths, UITableViewRowAnimation animation) {
  lastAnimation_ = animation;
  auto sorted = indexPaths;
  std::sort(sorted.begin(), sorted.end());
  // Ascending order, because the paths name places after the insertion. With row 2 selected and
  // rows inserted at 1 and 3, the first step makes it 3 and the second 4, which is where the old
  // row ends up.
  for (const auto& ip : sorted) shiftSelection(ip.section, ip.row, +1);
  // The visible cells are keyed by index path, and the rows after the change now have other paths,
  // so none of the cells is kept. The data source must already give the new counts, since the
  // layout below asks for them before this method returns.
  dropAllVisible();
  invalidateGeometry();
  layoutIfNeeded();
}

void UITableView::deleteRowsAtIndexPaths(const std::vector<NSIndexPath>& indexPaths, UITableViewRowAnimation animation) {
  lastAnimation_ = animation;
  auto sorted = indexPaths;
  std::sort(sorted.rbegin(), sorted.rend());
  // Descending order, because the paths name places before the deletion. With row 4 selected and
  // rows 1 and 3 deleted, it becomes 3 and then 2. Ascending, it would become 3 first and then be
  // dropped as the deleted row 3.
  for (const auto& ip : sorted) shiftSelection(ip.section, ip.row, -1);
  dropAllVisible();
  invalidateGeometry();
  layoutIfNeeded();
}

// ---- geometry

CGFloat UITableView::automaticHeaderFooterHeight(bool header, long section) {
  auto d = tableDelegate();
  auto ds = dataSource();
  std::shared_ptr<UIView> view = d ? (header ? d->viewForHeaderInSection(*this, section) : d->viewForFooterInSection(*this, section))
                                   : nullptr;
  if (view) {
    // Finding the height also stores the view: makeHeaderFooter later takes it from this map. A
    // different view left from an earlier answer is removed from the table first.
    auto& slot = (header ? headers_ : footers_)[section];
    if (slot && slot != view) slot->removeFromSuperview();
    slot = view;
    return view->bounds().size.height > 0 ? view->bounds().size.height : 22;
  }
  auto title = ds ? (header ? ds->titleForHeaderInSection(*this, section) : ds->titleForFooterInSection(*this, section))
                  : std::nullopt;
  if (!title) return 0;
  if (style_ == UITableViewStyle::Plain) return 22;
  return header ? 28 : 18;
}

void UITableView::computeGeometry() {
  // Set before the delegate and data source are asked, so a question they put back to the table
  // does not start a second computation. Until the loop ends, such a question sees just the
  // sections finished so far.
  geometryValid_ = true;
  sections_.clear();
  auto ds = dataSource();
  auto d = tableDelegate();
  CGFloat width = bounds().size.width;
  CGFloat y = 0;
  if (tableHeaderView_) {
    CGFloat h = tableHeaderView_->bounds().size.height;
    tableHeaderView_->setFrame(CGRectMake(0, 0, width, h));
    y = h;
  }
  long count = ds ? ds->numberOfSectionsInTableView(*this) : 0;
  for (long s = 0; s < count; ++s) {
    Section section;
    section.top = y;
    auto answered = d ? d->heightForHeaderInSection(*this, s) : std::nullopt;
    // The delegate's answer comes first, then the table's own height unless it is negative, then
    // the automatic one. Footers follow the same order.
    bool automatic = !answered && sectionHeaderHeight_ < 0;
    // Called even when the height is already decided, because the call is also what stores the
    // delegate's header view for makeHeaderFooter.
    CGFloat automaticHeight = automaticHeaderFooterHeight(true, s);
    section.headerHeight = answered ? *answered : automatic ? automaticHeight : sectionHeaderHeight_;
    y += section.headerHeight;
    // The data source is not null here: without one the section count is 0 and the loop does not
    // run.
    long rows = ds->numberOfRowsInSection(*this, s);
    for (long r = 0; r < rows; ++r) {
      auto h = d ? d->heightForRowAtIndexPath(*this, {s, r}) : std::nullopt;
      // Positions are running sums in content coordinates. With a first section at 0, a header of
      // 22 and two rows of 44, the row tops are 22 and 66 and the footer starts at 110.
      section.rowTops.push_back(y);
      section.rowHeights.push_back(h ? *h : rowHeight_);
      y += section.rowHeights.back();
    }
    answered = d ? d->heightForFooterInSection(*this, s) : std::nullopt;
    automatic = !answered && sectionFooterHeight_ < 0;
    automaticHeight = automaticHeaderFooterHeight(false, s);
    section.footerHeight = answered ? *answered : automatic ? automaticHeight : sectionFooterHeight_;
    y += section.footerHeight;
    section.bottom = y;
    sections_.push_back(std::move(section));
  }
  if (tableFooterView_) {
    CGFloat h = tableFooterView_->bounds().size.height;
    tableFooterView_->setFrame(CGRectMake(0, y, width, h));
    y += h;
  }
  setContentSize(CGSizeMake(width, y));
  // The index titles are read again with each computation, so the strip follows the sections. This
  // comes last, when the positions are complete.
  refreshSectionIndex();
}

const std::vector<UITableView::Section>& UITableView::geometry() {
  if (!geometryValid_) computeGeometry();
  return sections_;
}

// The rectangle is in content coordinates and leaves out any swipe offset. A path outside the data
// gives CGRectZero.
CGRect UITableView::rectForRowAtIndexPath(const NSIndexPath& ip) {
  const auto& g = geometry();
  if (ip.section < 0 || ip.section >= static_cast<long>(g.size())) return CGRectZero;
  const auto& s = g[ip.section];
  if (ip.row < 0 || ip.row >= static_cast<long>(s.rowHeights.size())) return CGRectZero;
  return CGRectMake(0, s.rowTops[ip.row], bounds().size.width, s.rowHeights[ip.row]);
}

CGRect UITableView::rectForSection(long section) {
  const auto& g = geometry();
  if (section < 0 || section >= static_cast<long>(g.size())) return CGRectZero;
  return CGRectMake(0, g[section].top, bounds().size.width, g[section].bottom - g[section].top);
}

// This is the header's resting place; in a plain table placeHeadersAndFooters may move the view
// itself away from it to keep it in sight.
CGRect UITableView::rectForHeaderInSection(long section) {
  // Called before sections_ is read directly, because rectForSection goes through geometry() and
  // so brings outdated positions up to date. The footer method depends on the same order.
  CGRect r = rectForSection(section);
  if (section < 0 || section >= static_cast<long>(sections_.size())) return CGRectZero;
  r.size.height = sections_[section].headerHeight;
  return r;
}

CGRect UITableView::rectForFooterInSection(long section) {
  CGRect r = rectForSection(section);
  if (section < 0 || section >= static_cast<long>(sections_.size())) return CGRectZero;
  r.origin.y = sections_[section].bottom - sections_[section].footerHeight;
  r.size.height = sections_[section].footerHeight;
  return r;
}

// Only y is compared, in content coordinates. Each row owns its top edge but not its bottom: for
// rows at 22 to 66 and 66 to 110, y = 66 is the second row. A point on a header or footer, or
// beyond the rows, gives no path.
std::optional<NSIndexPath> UITableView::indexPathForRowAtPoint(CGPoint point) {
  const auto& g = geometry();
  for (size_t s = 0; s < g.size(); ++s) {
    for (size_t r = 0; r < g[s].rowTops.size(); ++r) {
      if (point.y >= g[s].rowTops[r] && point.y < g[s].rowTops[r] + g[s].rowHeights[r]) {
        return NSIndexPath{static_cast<long>(s), static_cast<long>(r)};
      }
    }
  }
  return std::nullopt;
}

// ---- layout

void UITableView::layoutSubviews() {
  UIScrollView::layoutSubviews();
  if (!geometryValid_) computeGeometry();
  layoutRows();
}

void UITableView::didScroll() {
  closeSwipedRow();
  // With outdated positions nothing is laid out here; invalidateGeometry has already asked for a
  // layout, which computes them first.
  if (geometryValid_) layoutRows();
}

void UITableView::styleSeparator(UITableViewCell& cell) {
  auto line = cell.separatorView();
  line->setHidden(separatorStyle_ == UITableViewCellSeparatorStyle::None);
  line->setBackgroundColor(separatorColor_.value_or(kDefaultSeparatorColor));
  // A table without an inset of its own leaves the cell's inset alone.
  if (separatorInset_) cell.setSeparatorInset(*separatorInset_);
}

void UITableView::layoutRows() {
  // Setting frames and calling the data source or delegate can lead back here while visible_ is
  // half renewed. The flag turns such a nested pass away; it is cleared at the end of the pass.
  if (laying_) return;
  laying_ = true;
  const auto& g = geometry();
  auto ds = dataSource();
  auto d = tableDelegate();
  // The origin of a scroll view's bounds is its content offset, so this rectangle can be compared
  // with the row positions directly.
  CGRect area = bounds();
  CGFloat top = area.origin.y, bottom = area.origin.y + area.size.height;
  // Rows that left go back to the pool first, so the rows that arrive can reuse their cells.
  std::vector<std::pair<NSIndexPath, CGRect>> wanted;
  // Without a data source nothing is wanted, so the shown cells all go to the pool and the loop
  // that calls ds does not run.
  for (size_t s = 0; s < g.size() && ds; ++s) {
    if (g[s].bottom <= top || g[s].top >= bottom) continue;
    for (size_t r = 0; r < g[s].rowTops.size(); ++r) {
      CGFloat y = g[s].rowTops[r], h = g[s].rowHeights[r];
      // A row that only touches the edge is out of view, and a row without height gets no cell.
      if (y + h <= top || y >= bottom || h <= 0) continue;
      wanted.push_back({{static_cast<long>(s), static_cast<long>(r)}, CGRectMake(0, y, area.size.width, h)});
    }
  }
  for (auto it = visible_.begin(); it != visible_.end();) {
    bool stays = std::any_of(wanted.begin(), wanted.end(), [&](const auto& w) { return w.first == it->first; });
    if (stays) {
      ++it;
      continue;
    }
    enqueue(it->second);
    if (d) d->didEndDisplayingCell(*this, it->second, it->first);
    it = visible_.erase(it);
  }
  // The new map is filled beside the old one, which is looked up for cells that stay, and replaces
  // it after the loop. A row the data source gave no cell for is missing from it and so is asked
  // for again at the next pass.
  std::map<NSIndexPath, UITableViewCellPtr> shown;
  for (const auto& [ip, frame] : wanted) {
    UITableViewCellPtr cell;
    bool fresh = false;
    if (auto it = visible_.find(ip); it != visible_.end()) {
      cell = it->second;
    } else {
      cell = ds->cellForRowAtIndexPath(*this, ip);
      fresh = true;
      if (!cell) {
        TAVI_LOG(Error, "ui", "the data source gave no cell for a row");
        continue;
      }
    }
    // The offset is 0 or negative, so a swiped row slides left: at -80 its last 80 points of width
    // uncover the buttons.
    cell->setFrame(swipedRow_ == ip ? CGRectOffset(frame, swipeOffset_, 0) : frame);
    styleSeparator(*cell);
    if (cell->superview().get() != this) {
      // Index 0 keeps arriving rows beneath the headers, the footers and the index strip.
      insertSubview(cell, 0);
      attachRowSwipe(*cell);
    }
    if (swipeButtons_ && swipedRow_ == ip) {
      swipeButtons_->setFrame(CGRectMake(area.size.width - swipeWidth_, frame.origin.y, swipeWidth_, frame.size.height));
      // Inserted at the bottom, after the cell, so the strip lies under the row and shows only
      // where the row has slid away.
      if (swipeButtons_->superview().get() != this) insertSubview(swipeButtons_, 0);
    }
    // The table's set decides, not the cell: a pooled cell comes back deselected, and a selected
    // row that scrolls in is marked here.
    cell->setSelected(selected_.count(ip) != 0, false);
    shown[ip] = cell;
    // Told once, when a row gets its cell, not at each pass. The frame and selection are already
    // set, and the cell's layout follows, so what the delegate changes is laid out in the same
    // pass.
    if (fresh && d) d->willDisplayCell(*this, cell, ip);
    cell->layoutIfNeeded();
  }
  visible_ = std::move(shown);
  // The order matters: headers and footers come to the front over the rows, and then the index
  // strip over them.
  placeHeadersAndFooters();
  placeSectionIndex();
  laying_ = false;
}

std::shared_ptr<UIView> UITableView::makeHeaderFooter(bool header, long section) {
  auto& map = header ? headers_ : footers_;
  // Finds the view the delegate gave, stored by automaticHeaderFooterHeight, or a title view built
  // earlier. A title view is therefore built once and its text stays until a reload forgets it.
  if (auto it = map.find(section); it != map.end()) return it->second;
  auto ds = dataSource();
  auto title = ds ? (header ? ds->titleForHeaderInSection(*this, section) : ds->titleForFooterInSection(*this, section))
                  : std::nullopt;
  if (!title) return nullptr;
  auto v = tavi::makeUI<TitleHeaderFooterView>(CGRectZero);
  v->setBackgroundColor(UIColor::colorWithRed(247 / 255.0, 247 / 255.0, 247 / 255.0, 1));
  auto label = tavi::makeUI<UILabel>(CGRectZero);
  label->setText(*title);
  v->addSubview(label);
  map[section] = v;
  return v;
}

void UITableView::placeHeadersAndFooters() {
  CGRect area = bounds();
  CGFloat visibleTop = area.origin.y + contentInset().top;
  CGFloat visibleBottom = area.origin.y + area.size.height - contentInset().bottom;
  bool pinned = style_ == UITableViewStyle::Plain;
  for (size_t i = 0; i < sections_.size(); ++i) {
    const Section& s = sections_[i];
    long section = static_cast<long>(i);
    bool onScreen = s.bottom > area.origin.y && s.top < area.origin.y + area.size.height;
    for (bool header : {true, false}) {
      CGFloat h = header ? s.headerHeight : s.footerHeight;
      auto& map = header ? headers_ : footers_;
      std::shared_ptr<UIView> view = onScreen && h > 0 ? makeHeaderFooter(header, section) : nullptr;
      // A view that is not needed leaves the table but stays in its map, ready for when the
      // section scrolls back.
      if (!view) {
        if (auto it = map.find(section); it != map.end()) it->second->removeFromSuperview();
        continue;
      }
      CGFloat y;
      if (header) {
        y = s.top;
        // A plain table keeps the header at the visible top until its section runs out. For a
        // section from 0 to 500 with a header of 22 and no footer, a visible top of 200 puts it at
        // 200; at 490 it stops at 478, as if pushed out by the next section.
        if (pinned) y = std::min(std::max(s.top, visibleTop), s.bottom - s.footerHeight - h);
      } else {
        y = s.bottom - h;
        // The mirror case: the footer holds to the visible bottom but does not rise over its own
        // header. For a section from 0 to 500 with both 22 high, a visible bottom of 300 puts it
        // at 278, and it goes no higher than 22.
        if (pinned) y = std::max(std::min(y, visibleBottom - h), s.top + s.headerHeight);
      }
      // The section being in view does not mean that its header or footer is, so the final
      // position is tested as well.
      if (y + h <= area.origin.y || y >= area.origin.y + area.size.height) {
        view->removeFromSuperview();
        continue;
      }
      view->setFrame(CGRectMake(0, y, area.size.width, h));
      if (view->superview().get() != this) addSubview(view);
      bringSubviewToFront(view);
    }
  }
}

UITableViewCellPtr UITableView::cellForRowAtIndexPath(const NSIndexPath& indexPath) {
  // Outdated positions are laid out first, so the answer fits the current data. Null is normal for
  // a row that is out of view.
  if (!geometryValid_) layoutIfNeeded();
  auto it = visible_.find(indexPath);
  return it == visible_.end() ? nullptr : it->second;
}

std::vector<UITableViewCellPtr> UITableView::visibleCells() {
  if (!geometryValid_) layoutIfNeeded();
  std::vector<UITableViewCellPtr> out;
  for (const auto& [ip, cell] : visible_) out.push_back(cell);
  return out;
}

std::optional<NSIndexPath> UITableView::indexPathForCell(const UITableViewCell& cell) {
  for (const auto& [ip, c] : visible_) {
    if (c.get() == &cell) return ip;
  }
  return std::nullopt;
}

std::shared_ptr<UIView> UITableView::headerViewForSection(long section) {
  auto it = headers_.find(section);
  // The map also keeps views that have scrolled away, so the superview test limits the answer to
  // those now in the table.
  return it != headers_.end() && it->second->superview().get() == this ? it->second : nullptr;
}

std::shared_ptr<UIView> UITableView::footerViewForSection(long section) {
  auto it = footers_.find(section);
  return it != footers_.end() && it->second->superview().get() == this ? it->second : nullptr;
}

void UITableView::scrollToRowAtIndexPath(const NSIndexPath& indexPath, UITableViewScrollPosition position, bool animated) {
  CGRect row = rectForRowAtIndexPath(indexPath);
  CGFloat height = bounds().size.height;
  UIEdgeInsets inset = contentInset();
  CGPoint offset = contentOffset();
  switch (position) {
    // The row goes just below the top inset: a row at 440 with an inset of 64 gives an offset of
    // 376. For Bottom, a row ending at 484 in a table 400 high with a bottom inset of 49 gives 484
    // - 400 + 49 = 133.
    case UITableViewScrollPosition::Top: offset.y = row.origin.y - inset.top; break;
    case UITableViewScrollPosition::Middle: offset.y = CGRectGetMidY(row) - height / 2; break;
    case UITableViewScrollPosition::Bottom: offset.y = CGRectGetMaxY(row) - height + inset.bottom; break;
    case UITableViewScrollPosition::None: scrollRectToVisible(row, animated); return;
  }
  CGPoint min = minimumContentOffset(), max = maximumContentOffset();
  // Keeps rows near either end from scrolling the content past its limits; such a row ends up as
  // close to the wanted place as the limits allow.
  offset.y = std::clamp(offset.y, min.y, max.y);
  setContentOffset(offset, animated);
}

// ---- selection

std::optional<NSIndexPath> UITableView::indexPathForSelectedRow() const {
  if (selected_.empty()) return std::nullopt;
  // With several rows selected this is the first in index path order.
  return *selected_.begin();
}

// Selection from code: the delegate's selection methods are not called, unlike in selectRowByUser.
// A row out of view is just entered in the set, and layoutRows marks its cell when it appears.
void UITableView::selectRowAtIndexPath(const NSIndexPath& indexPath, bool animated, UITableViewScrollPosition position) {
  if (!allowsMultipleSelection_) {
    for (const auto& ip : selected_) {
      if (auto c = cellForRowAtIndexPath(ip)) c->setSelected(false, animated);
    }
    selected_.clear();
  }
  selected_.insert(indexPath);
  if (auto c = cellForRowAtIndexPath(indexPath)) c->setSelected(true, animated);
  if (position != UITableViewScrollPosition::None) scrollToRowAtIndexPath(indexPath, position, animated);
}

void UITableView::deselectRowAtIndexPath(const NSIndexPath& indexPath, bool animated) {
  selected_.erase(indexPath);
  if (auto c = cellForRowAtIndexPath(indexPath)) c->setSelected(false, animated);
}

// The delegate is asked whether the row may highlight, then which row to select; it may name
// another row or none. Rows that lose the selection are reported before the new one. The result is
// false when nothing was selected, which includes a tap that deselects a row in a
// multiple-selection table.
bool UITableView::selectRowByUser(const NSIndexPath& indexPath) {
  if (!allowsSelection_ || (editing_ && !allowsSelectionDuringEditing_) || indexPath.section >= numberOfSections() ||
      indexPath.row >= numberOfRowsInSection(indexPath.section)) {
    return false;
  }
  auto d = tableDelegate();
  if (d && !d->shouldHighlightRowAtIndexPath(*this, indexPath)) return false;
  if (allowsMultipleSelection_ && selected_.count(indexPath)) {
    deselectRowAtIndexPath(indexPath, false);
    if (d) d->didDeselectRowAtIndexPath(*this, indexPath);
    return false;
  }
  std::optional<NSIndexPath> target = d ? d->willSelectRowAtIndexPath(*this, indexPath) : indexPath;
  if (!target) return false;
  if (!allowsMultipleSelection_) {
    // A copy, because deselectRowAtIndexPath erases from selected_ while this loop runs.
    auto previous = selected_;
    for (const auto& ip : previous) {
      // A tap on the row already selected keeps it selected without a deselect call, yet
      // didSelectRowAtIndexPath is told again below.
      if (ip == *target) continue;
      deselectRowAtIndexPath(ip, false);
      if (d) d->didDeselectRowAtIndexPath(*this, ip);
    }
  }
  selected_.insert(*target);
  if (auto c = cellForRowAtIndexPath(*target)) c->setSelected(true, false);
  if (d) d->didSelectRowAtIndexPath(*this, *target);
  return true;
}

// ---- editing

void UITableView::setEditing(bool editing, bool /*animated*/) {
  // The flag has its effect elsewhere: rowMaySwipe refuses swipes while it is set, and
  // selectRowByUser refuses taps unless selection during editing is allowed.
  editing_ = editing;
  setNeedsLayout();
}

// An empty list means that the row does not swipe. The data source must allow editing; then the
// delegate's actions give the titles, and failing those a single delete button appears if the data
// source can commit a deletion and the style is Delete.
std::vector<std::string> UITableView::swipeActionTitles(const NSIndexPath& indexPath) {
  auto ds = dataSource();
  auto d = tableDelegate();
  if (!ds || indexPath.section >= numberOfSections() || indexPath.row >= numberOfRowsInSection(indexPath.section)) {
    return {};
  }
  if (!ds->canEditRowAtIndexPath(*this, indexPath)) return {};
  std::vector<std::string> titles;
  if (d) {
    for (const auto& a : d->editActionsForRowAtIndexPath(*this, indexPath)) titles.push_back(a->title());
  }
  if (!titles.empty()) return titles;
  auto style = d ? d->editingStyleForRowAtIndexPath(*this, indexPath) : UITableViewCellEditingStyle::Delete;
  if (!ds->respondsToCommitEditingStyle() || style != UITableViewCellEditingStyle::Delete) return {};
  auto title = d ? d->titleForDeleteConfirmationButtonForRowAtIndexPath(*this, indexPath) : std::nullopt;
  // The system's own title, in the only language this client speaks.
  return {title.value_or("删除")};
}

bool UITableView::chooseSwipeAction(const NSIndexPath& indexPath, const std::string& title) {
  // The row closes first, and the titles are asked for afterwards, so the choice is checked
  // against the row as it is now. A title no longer offered gives false and does nothing.
  closeSwipedRow();
  auto titles = swipeActionTitles(indexPath);
  if (std::find(titles.begin(), titles.end(), title) == titles.end()) return false;
  if (auto d = tableDelegate()) {
    for (const auto& a : d->editActionsForRowAtIndexPath(*this, indexPath)) {
      // Actions are told apart by title, so the first one with the title is performed. With no
      // match the title is the default delete button's, and the data source commits the deletion.
      if (a->title() == title) {
        a->perform(indexPath);
        return true;
      }
    }
  }
  if (auto ds = dataSource()) ds->commitEditingStyle(*this, UITableViewCellEditingStyle::Delete, indexPath);
  return true;
}

namespace table_view {
constexpr CGFloat kSwipeButtonMinWidth = 74;
constexpr CGFloat kSwipeButtonPadding = 15;  // each side of a button's title
const UIColor kDestructiveRed(1, 59.0 / 255, 48.0 / 255, 1);
const UIColor kNormalGrey(199.0 / 255, 199.0 / 255, 204.0 / 255, 1);
}  // namespace table_view

// Builds the strip of buttons but does not add it to the table; layoutRows does that once
// swipedRow_ names the row. The total width is kept as the limit for the row's movement.
CGFloat UITableView::showSwipeButtons(const NSIndexPath& row) {
  using namespace table_view;
  if (swipeButtons_) swipeButtons_->removeFromSuperview();
  struct Shown {
    std::string title;
    UIColor colour;
  };
  std::vector<Shown> shown;
  auto d = tableDelegate();
  const auto titles = swipeActionTitles(row);
  const auto actions = d ? d->editActionsForRowAtIndexPath(*this, row) : std::vector<std::shared_ptr<UITableViewRowAction>>{};
  for (const auto& title : titles) {
    UIColor colour = kDestructiveRed;
    for (const auto& action : actions) {
      if (action->title() != title) continue;
      // The action's own colour wins, then grey for the Normal style and red for the others. A
      // default delete title matches no action and stays red.
      colour = action->backgroundColor().value_or(action->style() == UITableViewRowAction::Style::Normal ? kNormalGrey : kDestructiveRed);
      break;
    }
    shown.push_back({title, colour});
  }
  const UIFont font = UIFont::systemFontOfSize(15);
  std::vector<CGFloat> widths;
  CGFloat total = 0;
  for (const auto& s : shown) {
    // A title 30 wide needs 60 and is raised to 74; one of 60.2 gets 61 + 30 = 91.
    widths.push_back(std::max(kSwipeButtonMinWidth, std::ceil(TextMeasurer::current().widthOfLine(s.title, font)) + 2 * kSwipeButtonPadding));
    total += widths.back();
  }
  const CGFloat height = rectForRowAtIndexPath(row).size.height;
  swipeButtons_ = tavi::makeUI<UIView>(CGRectMake(0, 0, total, height));
  // The first button stands rightmost, next to the row's end.
  CGFloat x = total;
  // Weak, because the table holds the strip, the strip its buttons and each button this block; a
  // strong pointer would close the circle and keep the table alive.
  std::weak_ptr<UITableView> weak = sharedAs<UITableView>();
  for (size_t i = 0; i < shown.size(); ++i) {
    // Buttons are placed from the right: with widths 74 and 91 the total is 165, so the first
    // stands at 91 and the second at 0.
    x -= widths[i];
    auto button = tavi::makeUI<UIButton>(CGRectMake(x, 0, widths[i], height));
    button->setBackgroundColor(shown[i].colour);
    button->setTitle(shown[i].title, UIControlStateNormal);
    button->setTitleColor(UIColor::whiteColor(), UIControlStateNormal);
    button->titleLabel()->setFont(font);
    // layoutRows sets the strip to the row's current height on each pass, and this makes the
    // buttons follow.
    button->setAutoresizingMask(UIViewAutoresizingFlexibleHeight);
    button->addTarget(tavi::bindBlock("swipe " + shown[i].title,
                                      [weak, row, title = shown[i].title](tavi::Object*) {
                                        // A row gone meanwhile has no such button: nothing is chosen.
                                        if (auto table = weak.lock()) (void)table->chooseSwipeAction(row, title);
                                      }),
                      UIControlEventTouchUpInside);
    swipeButtons_->addSubview(button);
  }
  swipeWidth_ = total;
  return total;
}

void UITableView::closeSwipedRow() {
  if (!swipedRow_ && !swipeButtons_) return;
  // The path is copied and the state cleared before the delegate is told, so a delegate that
  // reloads the table in its answer meets the early return above instead of closing the row twice.
  const auto closed = swipedRow_;
  swipedRow_.reset();
  swipeOpen_ = false;
  swipeOffset_ = 0;
  swipeWidth_ = 0;
  if (swipeButtons_) swipeButtons_->removeFromSuperview();
  // Kept until the next close: the button whose tap closed the row is still answering that tap.
  retiredSwipeButtons_ = std::move(swipeButtons_);
  setNeedsLayout();
  if (auto d = closed ? tableDelegate() : nullptr) d->didEndEditingRowAtIndexPath(*this, *closed);
}

// ---- section index

std::vector<std::string> UITableView::sectionIndexTitles() {
  auto ds = dataSource();
  return ds ? ds->sectionIndexTitlesForTableView(*this) : std::vector<std::string>{};
}

bool UITableView::selectSectionIndexTitle(const std::string& title) {
  auto titles = sectionIndexTitles();
  // With repeated titles the first one is taken.
  auto it = std::find(titles.begin(), titles.end(), title);
  return it != titles.end() && scrollToSectionIndex(titles, static_cast<long>(it - titles.begin()));
}

bool UITableView::scrollToSectionIndex(const std::vector<std::string>& titles, long index) {
  auto ds = dataSource();
  if (!ds || index < 0 || index >= static_cast<long>(titles.size())) return false;
  // The data source maps a title to its section, so there may be fewer titles than sections. An
  // answer outside the sections leaves the rows in place and gives false.
  long section = ds->sectionForSectionIndexTitle(*this, titles[index], index);
  if (section < 0 || section >= numberOfSections()) return false;
  CGPoint offset = contentOffset();
  CGPoint min = minimumContentOffset(), max = maximumContentOffset();
  // Puts the section's top just below the top inset: at 1200 with an inset of 64 the offset is
  // 1136, held within the scroll limits.
  offset.y = std::clamp(rectForSection(section).origin.y - contentInset().top, min.y, max.y);
  setContentOffset(offset, false);
  return true;
}

void UITableView::setSectionIndexColor(std::optional<UIColor> color) {
  sectionIndexColor_ = color;
  // Before the strip exists the colour is just kept; refreshSectionIndex applies it when it makes
  // the strip. The background colour works the same way.
  if (index_) index_->setTitleColor(sectionIndexColor_.value_or(tintColor()));
}

void UITableView::setSectionIndexBackgroundColor(std::optional<UIColor> color) {
  sectionIndexBackgroundColor_ = color;
  if (index_) index_->setFillColor(sectionIndexBackgroundColor_);
}

void UITableView::refreshSectionIndex() {
  auto titles = sectionIndexTitles();
  // A table that has never had index titles gets no strip. Once made, the strip is kept and merely
  // hidden while there are no titles.
  if (titles.empty() && !index_) return;
  if (!index_) {
    index_ = tavi::makeUI<UITableViewIndex>();
    index_->setTitleColor(sectionIndexColor_.value_or(tintColor()));
    index_->setFillColor(sectionIndexBackgroundColor_);
    // Weak for the same reason as in the swipe buttons: the table holds the strip and the strip
    // holds this handler.
    std::weak_ptr<UITableView> weak = sharedAs<UITableView>();
    index_->setChooseHandler([weak](long i) {
      auto table = weak.lock();
      if (!table || !table->index_) return;
      // A title the data source no longer leads anywhere leaves the rows where they are.
      (void)table->scrollToSectionIndex(table->index_->titles(), i);
    });
    addSubview(index_);
  }
  index_->setTitles(std::move(titles));
  index_->setHidden(index_->titles().empty());
  // The width depends on the titles, so the strip is placed again after they are set.
  placeSectionIndex();
}

void UITableView::placeSectionIndex() {
  if (!index_ || index_->isHidden()) return;
  // Over the visible area (inside the insets bars take), not the content: it stays while rows scroll.
  const CGRect area = bounds();
  const UIEdgeInsets inset = contentInset();
  const CGFloat width = std::min(index_->preferredWidth(), area.size.width);
  index_->setFrame(CGRectMake(area.origin.x + area.size.width - width, area.origin.y + inset.top, width,
                              std::max<CGFloat>(0, area.size.height - inset.top - inset.bottom)));
  bringSubviewToFront(index_);
}

// ---- touches

void UITableView::touchesBegan(const UITouchSet& touches, UIEvent*) {
  touchedRow_.reset();
  touchClosedSwipe_ = false;
  if (touches.empty()) return;
  if (swipedRow_) {
    // The touch that closes an open row does nothing else.
    closeSwipedRow();
    touchClosedSwipe_ = true;
    return;
  }
  auto row = indexPathForRowAtPoint(touches.front()->locationInView(this));
  // Without touchedRow_ the end of the touch selects nothing, so leaving here, or on the
  // delegate's refusal below, settles the whole touch.
  if (!allowsSelection_ || !row) return;
  auto d = tableDelegate();
  if (d && !d->shouldHighlightRowAtIndexPath(*this, *row)) return;
  touchedRow_ = row;
  if (auto cell = cellForRowAtIndexPath(*row)) cell->setHighlighted(true, false);
}

// A moving finger changes neither touchedRow_ nor the highlight. touchesEnded compares the row
// under the lifted finger, so a finger that strays and comes back still taps.
void UITableView::touchesMoved(const UITouchSet&, UIEvent*) {}

void UITableView::touchesEnded(const UITouchSet& touches, UIEvent*) {
  if (touchClosedSwipe_) {
    touchClosedSwipe_ = false;
    return;
  }
  // Copied and cleared before the selection runs, because the delegate's answer to a tap may
  // change the table and nothing of this touch should remain by then.
  auto row = touchedRow_;
  touchedRow_.reset();
  if (!row || touches.empty()) return;
  if (auto cell = cellForRowAtIndexPath(*row)) cell->setHighlighted(false, false);
  // A row the delegate declines stays unselected: that is the tap's whole answer.
  if (indexPathForRowAtPoint(touches.front()->locationInView(this)) == row) (void)selectRowByUser(*row);
}

// ---- a row's swipe

// Each row's own pan: it begins for a finger that starts on a row offering buttons and moves
// towards the left, further sideways than up or down, and fails for any other movement, so the
// table's scrolling, a pager around it and the row's tap each get what is theirs. Being the row's,
// it sees the touch before any scroll view around the table does.
class UITableView::RowSwipeGestureRecognizer : public UIPanGestureRecognizer {
 public:
  explicit RowSwipeGestureRecognizer(const std::shared_ptr<UITableView>& table) : table_(table) {
    addTarget(tavi::bindAction(table, &UITableView::handleRowSwipe));
  }
  // attachRowSwipe uses this to tell this table's recognizer from one that another table put on
  // the cell.
  std::shared_ptr<UITableView> table() const { return table_.lock(); }

  void touchesBegan(const UITouchSet& touches, UIEvent* event) override {
    UIPanGestureRecognizer::touchesBegan(touches, event);
    if (state() != UIGestureRecognizerState::Possible) return;
    auto table = table_.lock();
    auto cell = std::dynamic_pointer_cast<UITableViewCell>(view());
    // Failing at the first touch, on a row without buttons, leaves the whole movement to the other
    // recognizers.
    if (!table || !cell || !table->rowMaySwipe(*cell)) setState(UIGestureRecognizerState::Failed);
  }
  void touchesMoved(const UITouchSet& touches, UIEvent* event) override {
    if (state() == UIGestureRecognizerState::Possible) {
      const CGPoint at = locationInView(nullptr);
      const CGPoint delta{at.x - startPoint().x, at.y - startPoint().y};
      // The base class is called by name to learn whether the finger has moved far enough at all.
      // The override below is also false for a movement that is still too short, and failing on
      // that would end the swipe before its direction is known.
      if (UIPanGestureRecognizer::shouldBeginWithMovement(delta) && !leftwards(delta)) {
        setState(UIGestureRecognizerState::Failed);
        return;
      }
    }
    UIPanGestureRecognizer::touchesMoved(touches, event);
  }

 protected:
  bool shouldBeginWithMovement(CGPoint delta) const override {
    return UIPanGestureRecognizer::shouldBeginWithMovement(delta) && leftwards(delta);
  }

 private:
  // (-12, 5) counts as leftwards; (-5, -5) does not, since the sideways part must be the larger
  // one.
  static bool leftwards(CGPoint delta) { return delta.x < 0 && std::abs(delta.x) > std::abs(delta.y); }
  std::weak_ptr<UITableView> table_;
};

void UITableView::attachRowSwipe(UITableViewCell& cell) {
  // A cell keeps its recognizer while it is in the pool, so a reused cell arrives with one. The
  // check keeps a second from being added, which would handle the same swipe twice.
  for (const auto& r : cell.gestureRecognizers()) {
    if (auto swipe = std::dynamic_pointer_cast<RowSwipeGestureRecognizer>(r); swipe && swipe->table().get() == this) return;
  }
  cell.addGestureRecognizer(std::make_shared<RowSwipeGestureRecognizer>(sharedAs<UITableView>()));
}

bool UITableView::rowMaySwipe(const UITableViewCell& cell) {
  if (editing_ || swipedRow_) return false;  // a touch on a table with a row open only closes it
  auto row = indexPathForCell(cell);
  return row && !swipeActionTitles(*row).empty();
}

void UITableView::handleRowSwipe(UIGestureRecognizer* recognizer) {
  auto* pan = dynamic_cast<UIPanGestureRecognizer*>(recognizer);
  if (!pan) return;
  switch (pan->state()) {
    case UIGestureRecognizerState::Began: {
      auto cell = std::dynamic_pointer_cast<UITableViewCell>(pan->view());
      auto row = cell ? indexPathForCell(*cell) : std::nullopt;
      // Without a row swipedRow_ stays empty, and the later states of this pan return at their own
      // checks.
      if (!row) return;
      // The swipe takes the touch over from the tap: the highlight goes, and clearing touchedRow_
      // keeps the end of the touch from selecting the row.
      if (touchedRow_) {
        if (auto touched = cellForRowAtIndexPath(*touchedRow_)) touched->setHighlighted(false, false);
        touchedRow_.reset();
      }
      swipedRow_ = row;
      (void)showSwipeButtons(*swipedRow_);  // the width is kept in swipeWidth_
      if (auto d = tableDelegate()) d->willBeginEditingRowAtIndexPath(*this, *row);
      [[fallthrough]];
    }
    case UIGestureRecognizerState::Changed:
      // Tested even right after Began, because the delegate call there may have reloaded the table
      // and so closed the row.
      if (!swipedRow_ || swipeOpen_) return;
      // The row follows the finger between closed and fully open. With buttons 165 wide, a pan of
      // -200 gives -165 and one of 20 to the right gives 0.
      swipeOffset_ = std::clamp<CGFloat>(pan->translationInView(this).x, -swipeWidth_, 0);
      layoutRows();
      break;
    case UIGestureRecognizerState::Ended:
      if (!swipedRow_ || swipeOpen_) return;
      // Let go past half the buttons: the row stays open over them.
      if (-swipeOffset_ > swipeWidth_ / 2) {
        // With buttons 165 wide the limit is 82.5: let go at -90 the row opens fully, at -80 it
        // closes.
        swipeOpen_ = true;
        swipeOffset_ = -swipeWidth_;
        layoutRows();
      } else {
        closeSwipedRow();
      }
      break;
    case UIGestureRecognizerState::Cancelled:
      // A swipe broken off midway closes the row; one that is already open stays open.
      if (swipedRow_ && !swipeOpen_) closeSwipedRow();
      break;
    default:
      break;
  }
}

bool UITableView::gestureRecognizerShouldBegin(UIGestureRecognizer& recognizer) {
  if (&recognizer == panGestureRecognizer().get() && index_) {
    for (const auto& touch : recognizer.trackedTouches()) {
      // A drag that started on the index strip runs through its titles, so the table's own pan
      // must not begin for it and scroll the rows at the same time.
      if (touch->view() == index_) return false;
    }
  }
  return UIScrollView::gestureRecognizerShouldBegin(recognizer);
}

void UITableView::touchesCancelled(const UITouchSet&, UIEvent*) {
  // A cancelled touch gets no touchesEnded, so the flag is cleared here; left set, it would
  // swallow the end of a later touch. The highlight goes too, and nothing is selected.
  touchClosedSwipe_ = false;
  if (touchedRow_) {
    if (auto cell = cellForRowAtIndexPath(*touchedRow_)) cell->setHighlighted(false, false);
  }
  touchedRow_.reset();
}
