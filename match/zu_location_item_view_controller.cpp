/*
 * Builds a plain table in initViews and acts as its data source and delegate, so the table calls
 * back here for its cells and its header. The cells come from the registered nib and are handed
 * over with no data set. The header carries the button whose tap dismisses the screen.
 */
#include "match/zu_location_item_view_controller.h"

#include "match/zu_location_item_view.h"
#include "platform/ui/button.h"
#include "platform/ui/window.h"

namespace {
constexpr const char* kPrototypeCellId = "cellID";
}  // namespace

ZULocationItemViewController::ZULocationItemViewController() : ZUBaseViewController() {}

void ZULocationItemViewController::initViews() {
  ZUBaseViewController::initViews();
  view()->setBackgroundColor(UIColor::whiteColor());
  auto table = tavi::makeUI<UITableView>(view()->bounds(), UITableViewStyle::Plain);
  table->setAutoresizingMask(UIViewAutoresizingFlexibleWidth | UIViewAutoresizingFlexibleHeight);
  table->registerNib("ZULocationItemTableViewCell", kPrototypeCellId);
  auto self = sharedAs<ZULocationItemViewController>();
  table->setDataSource(self);
  table->setDelegate(self);
  view()->addSubview(table);
  tableView = table;
}

UITableViewCellPtr ZULocationItemViewController::cellForRowAtIndexPath(UITableView& table, const NSIndexPath& indexPath) {
  // The plain cell stands in when the queue yields nothing, so the table gets a cell for each row
  // it asks for.
  if (auto cell = table.dequeueReusableCellWithIdentifier(kPrototypeCellId, indexPath)) return cell;
  return std::make_shared<UITableViewCell>(UITableViewCellStyle::Default, kPrototypeCellId);
}

std::shared_ptr<UIView> ZULocationItemViewController::viewForHeaderInSection(UITableView& table, long) {
  const CGFloat w = table.bounds().size.width;
  // The button keeps its own small frame inside a header of the full width.
  auto header = tavi::makeUI<UIView>(CGRectMake(0, 0, w, kHeaderHeight));
  // In a table 375 points wide the button starts at x 167.5 and ends at 207.5, which centres it.
  // Each call makes a new button, so backButton() returns the one of the latest header.
  backButton_ = tavi::makeUI<UIButton>(CGRectMake(w / 2 - 20, 20, 40, 30));
  backButton_->setBackgroundColor(UIColor::orangeColor());
  backButton_->addTarget(sharedAs<ZULocationItemViewController>(), &ZULocationItemViewController::backAction,
                         UIControlEventTouchUpInside);
  header->addSubview(backButton_);
  return header;
}

void ZULocationItemViewController::backAction() { dismissViewControllerAnimated(true); }
