/*
 * Draws news rows and the embedded list that shows them, with a button for asking for more. The
 * row cell is shared: any table can register it through registerZUF10NewsCell, fill it with
 * renderNews and leave the selection border to it. The list view is data source and delegate of
 * its own table, serves rows from newsList_, and passes taps on through selectANewsBlock and
 * loadMoreNewsBlock. It loads nothing itself, so its owner supplies the items with setNewsList.
 */
#include "stock/zu_f10_news_base_view.h"

#include "app/uiview_shadow.h"
#include "platform/foundation/json.h"
#include "platform/ui/button.h"
#include "platform/ui/device.h"
#include "platform/ui/font.h"
#include "stock/zu_stock_layout.h"

using Json = nlohmann::ordered_json;

namespace {

const UIColor kListGrey(244.0 / 255, 244.0 / 255, 244.0 / 255, 1);

namespace zu_f10_news_base_view {

UIFont regular(CGFloat size) {
  // rfind with position 0 matches only at the start, so "8.4" counts as iOS 8 but "18.4" does not.
  // PingFang SC came with iOS 9, hence the system font before it.
  const bool ios8 = UIDevice::currentDevice().systemVersion().rfind("8.", 0) == 0;
  return ios8 ? UIFont::systemFontOfSize(size) : UIFont::fontWithName("PingFangSC-Regular", size);
}
}  // namespace zu_f10_news_base_view

}  // namespace

// ---- Row

void ZUF10NewsCell::didInit() {
  UITableViewCell::didInit();
  setBackgroundColor(kListGrey);
  contentView()->setBackgroundColor(kListGrey);
  auto box = tavi::makeUI<UIView>(CGRectZero);
  box->setBackgroundColor(UIColor::whiteColor());
  UIViewShadow::addDefaultBorderWithCorner(*box);
  contentView()->addSubview(box);
  auto title = tavi::makeUI<UILabel>(CGRectZero);
  title->setFont(zu_f10_news_base_view::regular(14));
  title->setTextColor(UIColor::colorWithHex(0x494949));
  title->setNumberOfLines(2);
  box->addSubview(title);
  auto date = tavi::makeUI<UILabel>(CGRectZero);
  date->setFont(zu_f10_news_base_view::regular(11));
  date->setTextColor(UIColor::colorWithHex(0x8e8e8e));
  box->addSubview(date);
  // These members are weak references, since the content view already owns the box and the box
  // owns the labels. That is why the other methods lock them first.
  containerView = box;
  titleLabel = title;
  dateLabel = date;
}

void ZUF10NewsCell::layoutSubviews() {
  UITableViewCell::layoutSubviews();
  // The base class lays out first, so that the content view's width is current when the row is
  // placed by it.
  zu_stock_layout::placeNewsRow(contentView()->bounds().size.width, containerView, titleLabel.lock(), dateLabel.lock());
}

void ZUF10NewsCell::renderNews(const Json& item) {
  // Both labels are written on every call, because a reused cell still holds the texts of its
  // previous row.
  if (auto l = titleLabel.lock()) l->setText(tavi::stringValue(item, "title"));
  if (auto l = dateLabel.lock()) l->setText(tavi::stringValue(item, "date"));
}

void ZUF10NewsCell::setSelected(bool selected, bool animated) {
  UITableViewCell::setSelected(selected, animated);
  auto box = containerView.lock();
  if (!box) return;
  // The lists in use set the selection style to None, so this darker border is what marks a
  // selected row. Deselecting restores the border that didInit drew.
  if (selected) {
    UIViewShadow::addDefaultBorderWithColor(*box, UIColor(135.0 / 255, 135.0 / 255, 135.0 / 255, 1), 6);
  } else {
    UIViewShadow::addDefaultBorderWithCorner(*box);
  }
}

void registerZUF10NewsCell(UITableView& table) {
  // The lists dequeue by exactly this identifier, so a table has to be registered before it asks
  // for its first cell.
  table.registerClass("ZUF10NewsCell", [](const std::string& identifier) -> UITableViewCellPtr {
    return tavi::makeUI<ZUF10NewsCell>(UITableViewCellStyle::Default, identifier);
  });
}

// ---- List

void ZUF10NewsBaseView::didInit() {
  UIView::didInit();
  auto table = tableView();
  addSubview(table);
  registerZUF10NewsCell(*table);
}

std::shared_ptr<UITableView> ZUF10NewsBaseView::tableView() {
  // The table is built on first use, and tableView_ is null until then; the other methods
  // therefore go through this accessor. sharedAs needs a view already owned by a shared_ptr, so
  // the first call cannot come from a constructor.
  if (!tableView_) {
    tableView_ = tavi::makeUI<UITableView>(bounds(), UITableViewStyle::Plain);
    tableView_->setSeparatorStyle(UITableViewCellSeparatorStyle::None);
    tableView_->setBackgroundColor(kListGrey);
    // The list does not scroll by itself; contentHeight tells how much room all its rows need.
    tableView_->setScrollEnabled(false);
    auto self = sharedAs<ZUF10NewsBaseView>();
    tableView_->setDataSource(self);
    tableView_->setDelegate(self);
  }
  return tableView_;
}

std::shared_ptr<UIView> ZUF10NewsBaseView::loadMoreFooterView() {
  // Built once and then reused with the same button. This method only returns the footer;
  // attaching it is up to the caller.
  if (!loadMoreFooterView_) {
    const CGFloat width = bounds().size.width;
    loadMoreFooterView_ = tavi::makeUI<UIView>(CGRectMake(0, 0, width, kFooterHeight));
    loadMoreFooterView_->setBackgroundColor(kListGrey);
    loadMoreButton_ = UIButton::buttonWithType(UIButtonType::Custom);
    loadMoreButton_->setFrame(CGRectMake((width - 88) / 2, (kFooterHeight - 30) / 2, 88, 30));
    // The frame centres the button for the width at creation, for example x = (375 - 88) / 2 =
    // 143.5. The flexible side margins keep it centred when the footer's width changes later.
    loadMoreButton_->setAutoresizingMask(UIViewAutoresizingFlexibleLeftMargin | UIViewAutoresizingFlexibleRightMargin);
    loadMoreButton_->setTitle(std::string(kLoadMoreTitle), UIControlStateNormal);
    loadMoreButton_->setTitleColor(UIColor(74.0 / 255, 74.0 / 255, 74.0 / 255, 1), UIControlStateNormal);
    loadMoreButton_->setBackgroundColor(UIColor(206.0 / 255, 206.0 / 255, 206.0 / 255, 1));
    loadMoreButton_->layer().setCornerRadius(4);
    loadMoreButton_->setClipsToBounds(true);
    loadMoreButton_->titleLabel()->setFont(zu_f10_news_base_view::regular(11));
    loadMoreButton_->addTarget(sharedAs<ZUF10NewsBaseView>(), &ZUF10NewsBaseView::actionLoadMoreNews,
                               UIControlEventTouchUpInside);
    loadMoreFooterView_->addSubview(loadMoreButton_);
  }
  return loadMoreFooterView_;
}

void ZUF10NewsBaseView::layoutSubviews() {
  UIView::layoutSubviews();
  tableView()->setFrame(bounds());
}

void ZUF10NewsBaseView::setNewsList(const Json& newsList) {
  // Anything but an array, such as null or an object, becomes an empty list, so the row methods
  // can index newsList_ by position.
  newsList_ = newsList.is_array() ? newsList : Json::array();
  tableView()->reloadData();
}

CGFloat ZUF10NewsBaseView::contentHeight() {
  auto table = tableView();
  // The bottom edge of the last section is the height of the rows with whatever lies above them; a
  // footer view placed below the sections is not included.
  return CGRectGetMaxY(table->rectForSection(table->numberOfSections() - 1));
}

void ZUF10NewsBaseView::actionLoadMoreNews(UIButton*) {
  if (loadMoreNewsBlock) loadMoreNewsBlock();
}

long ZUF10NewsBaseView::numberOfRowsInSection(UITableView&, long) {
  // The section is ignored because one array backs the whole table, which is why the range checks
  // below simply pass 0.
  return newsList_.is_array() ? static_cast<long>(newsList_.size()) : 0;
}

UITableViewCellPtr ZUF10NewsBaseView::cellForRowAtIndexPath(UITableView& table, const NSIndexPath& indexPath) {
  auto cell = table.dequeueReusableCellWithIdentifier("ZUF10NewsCell", indexPath);
  cell->setSelectionStyle(UITableViewCellSelectionStyle::None);
  if (auto row = std::dynamic_pointer_cast<ZUF10NewsCell>(cell);
      row && indexPath.row < numberOfRowsInSection(table, 0)) {
    row->renderNews(newsList_[static_cast<size_t>(indexPath.row)]);
  }
  return cell;
}

void ZUF10NewsBaseView::didSelectRowAtIndexPath(UITableView& table, const NSIndexPath& indexPath) {
  // The row is checked against the current newsList_, so a tap on a row that no longer exists is
  // dropped.
  if (indexPath.row < 0 || indexPath.row >= numberOfRowsInSection(table, 0)) return;
  if (selectANewsBlock) selectANewsBlock(newsList_[static_cast<size_t>(indexPath.row)]);
}

// The lists take the size of the panel's content when it shows them.
std::shared_ptr<ZUF10NewsCompanyNewsView> ZUF10NewsCompanyNewsView::create() {
  // The table also starts out empty in size, and layoutSubviews stretches it once the list gets
  // its real frame.
  return tavi::makeUI<ZUF10NewsCompanyNewsView>(CGRectZero);
}
std::shared_ptr<ZUF10CompanyInterimAnnouncementView> ZUF10CompanyInterimAnnouncementView::create() {
  return tavi::makeUI<ZUF10CompanyInterimAnnouncementView>(CGRectZero);
}
std::shared_ptr<ZUF10CompanyResearchReportView> ZUF10CompanyResearchReportView::create() {
  return tavi::makeUI<ZUF10CompanyResearchReportView>(CGRectZero);
}
