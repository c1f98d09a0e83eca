/*
 * Shows an array of JSON news items as boxed rows with a title and a date. renderF10 replaces the
 * stored array and reloads the table, whose data source methods read that array by row. A tap
 * posts the chosen item as "TapF10" and leaves opening it to whoever observes that. The table is
 * built in the registered interface builder and gets its cell class and delegate in awakeFromNib.
 */
#include "stock/zu_stock_detail_f10_list_view.h"

#include "app/uiview_shadow.h"
#include "platform/foundation/json.h"
#include "platform/foundation/notification_center.h"
#include "platform/ui/font.h"
#include "platform/ui/interface_builder.h"
#include "stock/zu_stock_layout.h"

using Json = nlohmann::ordered_json;

void ZUStockDetailF10Cell::didInit() {
  UITableViewCell::didInit();
  auto content = contentView();
  auto box = tavi::makeUI<UIView>(CGRectZero);
  box->setBackgroundColor(UIColor::whiteColor());
  // The border belongs to this inner box and not to the cell. The title and time are the box's
  // subviews, so their frames are relative to the box.
  UIViewShadow::addDefaultBorderWithCorner(*box);
  content->addSubview(box);
  auto title = tavi::makeUI<UILabel>(CGRectZero);
  title->setFont(UIFont::fontWithName("PingFangSC-Regular", 14));
  title->setTextColor(UIColor::colorWithHex(0x494949));
  title->setNumberOfLines(2);
  box->addSubview(title);
  auto time = tavi::makeUI<UILabel>(CGRectZero);
  time->setFont(UIFont::fontWithName("PingFangSC-Regular", 11));
  time->setTextColor(UIColor::colorWithHex(0x8e8e8e));
  box->addSubview(time);
  boxView = box;
  titleLabel = title;
  timeLabel = time;
}

void ZUStockDetailF10Cell::layoutSubviews() {
  UITableViewCell::layoutSubviews();
  // Box and labels are placed together from the content width, as all three start with empty
  // frames.
  zu_stock_layout::placeNewsRow(contentView()->bounds().size.width, boxView, titleLabel.lock(), timeLabel.lock());
}

void ZUStockDetailF10Cell::renderNews(const Json& item) {
  if (auto l = titleLabel.lock()) l->setText(tavi::stringValue(item, "title"));
  if (auto l = timeLabel.lock()) l->setText(tavi::stringValue(item, "date"));
}

std::shared_ptr<ZUStockDetailF10ListView> ZUStockDetailF10ListView::create() {
  return tavi::InterfaceBuilder::loadObject<ZUStockDetailF10ListView>("ZUStockDetailF10ListView");
}

void ZUStockDetailF10ListView::awakeFromNib() {
  UIView::awakeFromNib();
  auto table = tableView.lock();
  if (!table) return;
  table->registerClass("ZUStockDetailF10Cell", [](const std::string& identifier) -> UITableViewCellPtr {
    return tavi::makeUI<ZUStockDetailF10Cell>(UITableViewCellStyle::Default, identifier);
  });
  auto self = sharedAs<ZUStockDetailF10ListView>();
  table->setDataSource(self);
  table->setDelegate(self);
}

void ZUStockDetailF10ListView::layoutSubviews() {
  UIView::layoutSubviews();
  if (auto table = tableView.lock()) table->setFrame(bounds());
}

// Anything but an array becomes an empty one. This matters because size() also counts an object's
// keys and gives 1 for a string, which would produce rows that can't be read by index.
void ZUStockDetailF10ListView::renderF10(const Json& items) {
  f10NewsArray = items.is_array() ? items : Json::array();
  if (auto table = tableView.lock()) table->reloadData();
}

long ZUStockDetailF10ListView::numberOfRowsInSection(UITableView&, long) { return static_cast<long>(f10NewsArray.size()); }

UITableViewCellPtr ZUStockDetailF10ListView::cellForRowAtIndexPath(UITableView& table, const NSIndexPath& indexPath) {
  auto cell = table.dequeueReusableCellWithIdentifier("ZUStockDetailF10Cell", indexPath);
  // The row is filled only if the cell has the registered type and the index is still inside the
  // array.
  if (auto row = std::dynamic_pointer_cast<ZUStockDetailF10Cell>(cell);
      row && indexPath.row < static_cast<long>(f10NewsArray.size())) {
    row->renderNews(f10NewsArray[indexPath.row]);
  }
  return cell;
}

void ZUStockDetailF10ListView::didSelectRowAtIndexPath(UITableView&, const NSIndexPath& indexPath) {
  if (indexPath.row < 0 || indexPath.row >= static_cast<long>(f10NewsArray.size())) return;
  // Posts a copy of the item, so the observer's value doesn't depend on the array, which the next
  // renderF10 replaces.
  tavi::NotificationCenter::defaultCenter().post("TapF10", this, Json(f10NewsArray[indexPath.row]));
}

void registerZUStockDetailF10ListViewNib() {
  tavi::InterfaceBuilder::registerNib("ZUStockDetailF10ListView", [](const std::shared_ptr<UIResponder>&) {
    auto root = tavi::makeUI<ZUStockDetailF10ListView>(CGRectMake(0, 0, 0, 75));
    auto table = tavi::makeUI<UITableView>(root->bounds());
    table->setSeparatorStyle(UITableViewCellSeparatorStyle::None);
    // The table doesn't scroll, so rows beyond the view's height stay out of reach until the owner
    // makes the view taller.
    table->setScrollEnabled(false);
    table->setBackgroundColor(UIColor(244.0 / 255, 244.0 / 255, 244.0 / 255, 1));
    root->addSubview(table);
    root->tableView = table;
    return std::vector<std::shared_ptr<tavi::Object>>{root};
  });
}
