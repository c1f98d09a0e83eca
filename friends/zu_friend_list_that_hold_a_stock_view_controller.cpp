/*
 * Shows one table built from a single shared array of trade records: section 0 is one row holding
 * a sideways-scrolling strip of the friends in those records, and section 1 has a row per trade.
 * The strip keeps one record per user, while the trade rows use the array as it is. Tapping an
 * avatar passes the user id from the strip's cell through a block to the screen, which pushes that
 * user's page. Cells and section heads are built in code under nib names, and those names must be
 * registered before the table or the strip asks for them.
 */
#include "friends/zu_friend_list_that_hold_a_stock_view_controller.h"

#include <any>

#include <nlohmann/json.hpp>

#include "app/uiview_passparam.h"
#include "app/uiviewcontroller_navbar.h"
#include "app/zu_screen_routes.h"
#include "platform/foundation/json.h"
#include "platform/foundation/text.h"
#include "platform/ui/button.h"
#include "platform/ui/image_view_web_cache.h"
#include "platform/ui/interface_builder.h"
#include "platform/ui/navigation_controller.h"
#include "platform/ui/window.h"
#include "quotekit/model/stock.h"
#include "quotekit/model/stock_string.h"

using Json = nlohmann::ordered_json;

namespace {

const UIColor kGrey74(74.0 / 255, 74.0 / 255, 74.0 / 255, 1);

// A value that is not an object, or lacks the key, gives 0, so callers cannot tell a missing
// number from a real 0. The contains check is needed because a const JSON object may not be
// indexed with an absent key.
long long integerOf(const Json& info, const char* key) {
  return info.is_object() && info.contains(key) ? tavi::longLongValue(info[key]) : 0;
}

namespace zu_friend_list_that_hold_a_stock_view_controller {
std::shared_ptr<UILabel> makeLabel(CGRect frame, CGFloat size, UIColor colour,
                                   NSTextAlignment alignment = NSTextAlignment::Left) {
  auto label = std::make_shared<UILabel>(frame);
  label->setFont(UIFont::fontWithName("PingFangSC-Regular", size));
  label->setTextColor(colour);
  label->setTextAlignment(alignment);
  return label;
}

// Read when a cell is built; frames worked out from it are not recomputed here if the width
// changes later.
CGFloat screenWidth() { return UIScreen::mainScreen().bounds().size.width; }
}  // namespace zu_friend_list_that_hold_a_stock_view_controller

}  // namespace

// ---- Screen

void ZUFriendListThatHoldAStockViewController::initViews() {
  ZUBaseViewController::initViews();
  // Set before the view check, so the title is given even when there is no view. Without a stock
  // both parts are empty.
  UIViewControllerNavBar::setTitle(*this, stock ? stock->stockName : "", stock ? stock->stockCode : "");
  if (!view()) return;
  // The table is created once and kept if initViews runs again; the registrations and the data
  // source are simply set anew.
  if (!tableView) {
    tableView = tavi::makeUI<UITableView>(view()->bounds(), UITableViewStyle::Grouped);
    tableView->setAutoresizingMask(UIViewAutoresizingFlexibleWidth | UIViewAutoresizingFlexibleHeight);
    view()->addSubview(tableView);
  }
  tableView->registerNib("ZUFriendListThatHoldAStockGridCell", "ZUFriendListThatHoldAStockGridCell");
  tableView->registerNib("ZUFriendListThatHoldAStockListCell", "ZUFriendListThatHoldAStockListCell");
  auto self = sharedAs<ZUFriendListThatHoldAStockViewController>();
  tableView->setDataSource(self);
  tableView->setDelegate(self);
}

// Section 0 has its one row even with no records, so the strip is then empty but present. Section
// 1 counts the records, and a null or non-array value counts as none.
long ZUFriendListThatHoldAStockViewController::numberOfRowsInSection(UITableView&, long section) {
  if (section == 0) return 1;
  return friendTransferArray && friendTransferArray->is_array() ? static_cast<long>(friendTransferArray->size()) : 0;
}

UITableViewCellPtr ZUFriendListThatHoldAStockViewController::cellForRowAtIndexPath(UITableView& table, const NSIndexPath& indexPath) {
  if (indexPath.section == 0) {
    if (auto grid = std::dynamic_pointer_cast<ZUFriendListThatHoldAStockGridCell>(
            table.dequeueReusableCellWithIdentifier("ZUFriendListThatHoldAStockGridCell", indexPath))) {
      // The block is stored in a cell inside this screen's own table. A strong pointer in it could
      // keep the screen alive through its own cell, so it holds a weak one and does nothing once
      // the screen is gone.
      std::weak_ptr<ZUFriendListThatHoldAStockViewController> weak = sharedAs<ZUFriendListThatHoldAStockViewController>();
      grid->tapUserAvatarBlock = [weak](long long userId) {
        if (auto screen = weak.lock()) screen->showTradeDynamicFromUser(userId);
      };
      // Runs whenever the table asks for this row, so the strip is rebuilt from the current
      // records each time.
      grid->setFriendTransferArray(friendTransferArray);
      return grid;
    }
  } else if (auto row = std::dynamic_pointer_cast<ZUFriendListThatHoldAStockListCell>(
                 table.dequeueReusableCellWithIdentifier("ZUFriendListThatHoldAStockListCell", indexPath))) {
    const auto index = static_cast<size_t>(indexPath.row);
    // The index is checked again here, apart from the row count, so a row beyond the present
    // records is not read.
    if (friendTransferArray && index < friendTransferArray->size()) row->renderTransferDict((*friendTransferArray)[index]);
    return row;
  }
  // Reached when a dequeued cell is not of the expected class; the table still gets a cell instead
  // of null.
  return std::make_shared<UITableViewCell>(UITableViewCellStyle::Default, "cell");
}

std::shared_ptr<UIView> ZUFriendListThatHoldAStockViewController::viewForHeaderInSection(UITableView&, long section) {
  auto head = ZUFriendListThatHoldAStockHeadView::create();
  if (head) head->render(section == 0 ? "持有该股票的好友" : "近7天好友交易记录");
  return head;
}

// An empty view 0.1 point tall: the sections have no visible footer content.
std::shared_ptr<UIView> ZUFriendListThatHoldAStockViewController::viewForFooterInSection(UITableView& table, long) {
  return std::make_shared<UIView>(CGRectMake(0, 0, table.bounds().size.width, 0.1));
}

// The setup function gives the page its user before it is pushed. Nothing happens if the route
// yields no page or this screen is not in a navigation controller.
void ZUFriendListThatHoldAStockViewController::showTradeDynamicFromUser(long long userId) {
  auto page = ZUScreenWithClass<ZUUserPageScreen>(kZUMyTradeDynamicClass, [userId](ZUUserPageScreen& s) {
    s.setFrom(1);
    s.setUserId(userId);
  });
  if (auto navigation = navigationController(); navigation && page) navigation->pushViewController(page, true);
}

// ---- Grid

void ZUFriendListThatHoldAStockCell::build() {
  // Centred in the 80-point cell: 15 + 50 + 15. The radius of 25 is half the side, and clipping
  // cuts the image to that circle.
  avatarImageView = std::make_shared<UIImageView>(CGRectMake(15, 20, 50, 50));
  avatarImageView->layer().setCornerRadius(25);
  avatarImageView->setClipsToBounds(true);
  nicknameLabel = zu_friend_list_that_hold_a_stock_view_controller::makeLabel(CGRectMake(0, 78, 80, 18), 12, kGrey74,
                                                                              NSTextAlignment::Center);
  contentView()->addSubview(avatarImageView);
  contentView()->addSubview(nicknameLabel);
}

void ZUFriendListThatHoldAStockCell::renderTransferDict(const Json& record) {
  tavi::setImageWithURL(avatarImageView,
                        tavi::stringValue(record, "user_avatar"),
                        UIImage::imageNamed("icon_avatar_default"));
  nicknameLabel->setText(tavi::stringValue(record, "nick_name"));
}

// Zero spacing puts the 80-point cells edge to edge, so the gaps between avatars come only from
// the margins inside each cell. The height of 131 is a starting value, just over the 130-point
// cells, until layoutSubviews fits the strip to the row.
void ZUFriendListThatHoldAStockGridCell::build() {
  auto layout = std::make_shared<UICollectionViewFlowLayout>();
  layout->scrollDirection = UICollectionViewScrollDirection::Horizontal;
  layout->minimumInteritemSpacing = 0;
  layout->minimumLineSpacing = 0;
  collectionView = tavi::makeUI<UICollectionView>(
      CGRectMake(0, 0, zu_friend_list_that_hold_a_stock_view_controller::screenWidth(), 131), layout);
  collectionView->setBackgroundColor(UIColor::whiteColor());
  collectionView->registerNib("ZUFriendListThatHoldAStockCell", "ZUFriendListThatHoldAStockCell");
  auto self = sharedAs<ZUFriendListThatHoldAStockGridCell>();
  collectionView->setDataSource(self);
  collectionView->setDelegate(self);
  contentView()->addSubview(collectionView);
}

// The number of distinct users, not of trades; drawing and tapping both check their index against
// it.
size_t ZUFriendListThatHoldAStockGridCell::friendCount() const {
  return solveFriendTransferArray ? solveFriendTransferArray->size() : 0;
}

void ZUFriendListThatHoldAStockGridCell::layoutSubviews() {
  // The base class goes first, so that contentView has its final bounds before the strip copies
  // them.
  UITableViewCell::layoutSubviews();
  collectionView->setFrame(contentView()->bounds());
}

// Keeps the first record of each user, in order of appearance: user ids 7, 9, 7 leave the first 7
// and the 9. The result goes into a new array, so nothing remains from an earlier call, and the
// incoming records are left untouched for the trade rows.
void ZUFriendListThatHoldAStockGridCell::setFriendTransferArray(std::shared_ptr<const Json> records) {
  friendTransferArray = std::move(records);
  solveFriendTransferArray = std::make_shared<Json>(Json::array());
  if (friendTransferArray && friendTransferArray->is_array()) {
    // The limit is on records looked at, not on friends kept, so repeated users use up places too.
    // It also bounds the inner scan, which compares each record with all those kept so far.
    for (size_t i = 0; i < friendTransferArray->size() && i < kMaxLookedAt; ++i) {
      const Json& record = (*friendTransferArray)[i];
      // Records without a user_id all read as 0, so just the first of them is kept.
      const long long id = integerOf(record, "user_id");
      bool seen = false;
      for (const auto& kept : *solveFriendTransferArray) seen = seen || integerOf(kept, "user_id") == id;
      if (!seen) solveFriendTransferArray->push_back(record);
    }
  }
  // Comes last because the reload must count and draw from the new array.
  collectionView->reloadData();
}

UICollectionViewCellPtr ZUFriendListThatHoldAStockGridCell::cellForItemAtIndexPath(UICollectionView& view, const NSIndexPath& indexPath) {
  auto cell = std::dynamic_pointer_cast<ZUFriendListThatHoldAStockCell>(
      view.dequeueReusableCellWithReuseIdentifier("ZUFriendListThatHoldAStockCell", indexPath));
  const auto item = static_cast<size_t>(indexPath.item());
  // Indexes the reduced array, where positions differ from those in the full one: with ids 7, 7, 9
  // item 1 is user 9.
  if (cell && item < friendCount()) cell->renderTransferDict((*solveFriendTransferArray)[item]);
  return cell;
}

// Uses the same reduced array as the drawing code, so the id reported belongs to the avatar that
// was tapped. Without a block, a tap has no effect.
void ZUFriendListThatHoldAStockGridCell::didSelectItemAtIndexPath(UICollectionView&, const NSIndexPath& indexPath) {
  const auto item = static_cast<size_t>(indexPath.item());
  if (tapUserAvatarBlock && item < friendCount()) {
    tapUserAvatarBlock(integerOf((*solveFriendTransferArray)[item], "user_id"));
  }
}

// ---- Trade rows

void ZUFriendListThatHoldAStockListCell::build() {
  // The right-hand labels are placed back from this width. At 375 points the direction badge spans
  // 225 to 245 and the price 250 to 360, which leaves 15 points at the right to match the avatar's
  // left margin.
  const CGFloat width = zu_friend_list_that_hold_a_stock_view_controller::screenWidth();
  avatarImageView = std::make_shared<UIImageView>(CGRectMake(15, 18, 24, 24));
  avatarImageView->layer().setCornerRadius(12);
  avatarImageView->setClipsToBounds(true);
  nameLabel = zu_friend_list_that_hold_a_stock_view_controller::makeLabel(CGRectMake(48, 10, 140, 20), 14, kGrey74);
  dateLabel = zu_friend_list_that_hold_a_stock_view_controller::makeLabel(
      CGRectMake(48, 32, 140, 16), 11, UIColor(135.0 / 255, 135.0 / 255, 135.0 / 255, 1));
  directionLabel = zu_friend_list_that_hold_a_stock_view_controller::makeLabel(
      CGRectMake(width - 150, 20, 20, 20), 12, UIColor::whiteColor(), NSTextAlignment::Center);
  directionLabel->layer().setCornerRadius(3);
  // Needed for the rounded corners to show, since the label's background colour would otherwise
  // fill the square.
  directionLabel->setClipsToBounds(true);
  priceLabel = zu_friend_list_that_hold_a_stock_view_controller::makeLabel(CGRectMake(width - 125, 20, 110, 20), 14,
                                                                           kGrey74, NSTextAlignment::Right);
  for (const std::shared_ptr<UIView>& view :
       std::vector<std::shared_ptr<UIView>>{avatarImageView, nameLabel, dateLabel, directionLabel, priceLabel}) {
    contentView()->addSubview(view);
  }
}

// Sets every label on each call, because a reused cell still carries the previous trade's texts
// and colours.
void ZUFriendListThatHoldAStockListCell::renderTransferDict(const Json& record) {
  tavi::setImageWithURL(avatarImageView,
                        tavi::stringValue(record, "user_avatar"),
                        UIImage::imageNamed("icon_avatar_default"));
  nameLabel->setText(tavi::stringValue(record, "nick_name"));
  // "score" is handled as a time in milliseconds; a record without it passes 0.
  dateLabel->setText(NSStringStock::dateStringFromMillisecond(integerOf(record, "score")));
  // Accepts whatever doubleValue can read and falls back to 0 when the key is absent, which shows
  // as "0.00 成交".
  const float price = record.is_object() && record.contains("deal_price") ? static_cast<float>(tavi::doubleValue(record["deal_price"])) : 0;
  priceLabel->setText(tavi::format("%.2f 成交", static_cast<double>(price)));
  // Only 1 counts as a buy; any other value, or none, takes the sell text and colours. A buy is
  // white on dark grey, a sell dark grey on a lighter one.
  const bool buy = integerOf(record, "entrust_bs") == 1;
  directionLabel->setText(buy ? "买" : "卖");
  directionLabel->setTextColor(buy ? UIColor::whiteColor() : kGrey74);
  directionLabel->setBackgroundColor(buy ? kGrey74 : UIColor(135.0 / 255, 135.0 / 255, 135.0 / 255, 1));
}

// ---- Head and footer

std::shared_ptr<ZUFriendListThatHoldAStockHeadView> ZUFriendListThatHoldAStockHeadView::create() {
  return tavi::InterfaceBuilder::loadObject<ZUFriendListThatHoldAStockHeadView>("ZUFriendListThatHoldAStockHeadView");
}

// Relies on titleLabel, which the registered builder creates, so a head should come from create()
// and not be constructed directly.
void ZUFriendListThatHoldAStockHeadView::render(const std::string& title) { titleLabel->setText(title); }

std::shared_ptr<ZUFriendListThatHoldAStockFooterView> ZUFriendListThatHoldAStockFooterView::create() {
  return tavi::InterfaceBuilder::loadObject<ZUFriendListThatHoldAStockFooterView>("ZUFriendListThatHoldAStockFooterView");
}

// Hands the footer itself to passParam as both the first and third argument, with an empty
// std::any: the tap carries no value of its own.
void ZUFriendListThatHoldAStockFooterView::actionTapMore() {
  auto self = sharedAs<UIView>();
  UIViewPassParam::passParam(self, std::any(), self, "");
}

// Ties each nib name to a function that builds a new object. The names are repeated as plain
// strings in initViews, the dequeue calls and the create() methods, so a rename must reach all of
// them.
void registerFriendListThatHoldAStockNibs() {
  tavi::InterfaceBuilder::registerNib("ZUFriendListThatHoldAStockGridCell", [](const std::shared_ptr<UIResponder>&) {
    auto cell = tavi::makeUI<ZUFriendListThatHoldAStockGridCell>(UITableViewCellStyle::Default, "ZUFriendListThatHoldAStockGridCell");
    cell->setSelectionStyle(UITableViewCellSelectionStyle::None);
    // build() has to run before the cell is handed out: layoutSubviews and setFriendTransferArray
    // use collectionView without a null check.
    cell->build();
    return std::vector<std::shared_ptr<tavi::Object>>{cell};
  });
  tavi::InterfaceBuilder::registerNib("ZUFriendListThatHoldAStockListCell", [](const std::shared_ptr<UIResponder>&) {
    auto cell = tavi::makeUI<ZUFriendListThatHoldAStockListCell>(UITableViewCellStyle::Default, "ZUFriendListThatHoldAStockListCell");
    cell->setSelectionStyle(UITableViewCellSelectionStyle::None);
    cell->build();
    return std::vector<std::shared_ptr<tavi::Object>>{cell};
  });
  tavi::InterfaceBuilder::registerNib("ZUFriendListThatHoldAStockCell", [](const std::shared_ptr<UIResponder>&) {
    // The width of 80 is what the avatar's margins and the name label's frame in build() count on.
    auto cell = tavi::makeUI<ZUFriendListThatHoldAStockCell>(CGRectMake(0, 0, 80, 130));
    cell->build();
    return std::vector<std::shared_ptr<tavi::Object>>{cell};
  });
  tavi::InterfaceBuilder::registerNib("ZUFriendListThatHoldAStockHeadView", [](const std::shared_ptr<UIResponder>&) {
    auto head = tavi::makeUI<ZUFriendListThatHoldAStockHeadView>(
        CGRectMake(0, 0, zu_friend_list_that_hold_a_stock_view_controller::screenWidth(), 30));
    head->setBackgroundColor(UIColor(244.0 / 255, 244.0 / 255, 244.0 / 255, 1));
    // A 20-point label placed 5 points down sits in the middle of the 30-point head.
    head->titleLabel = zu_friend_list_that_hold_a_stock_view_controller::makeLabel(
        CGRectMake(15, 5, 300, 20), 13, UIColor(117.0 / 255, 117.0 / 255, 117.0 / 255, 1));
    head->addSubview(head->titleLabel);
    return std::vector<std::shared_ptr<tavi::Object>>{head};
  });
  tavi::InterfaceBuilder::registerNib("ZUFriendListThatHoldAStockFooterView", [](const std::shared_ptr<UIResponder>&) {
    auto footer = tavi::makeUI<ZUFriendListThatHoldAStockFooterView>(
        CGRectMake(0, 0, zu_friend_list_that_hold_a_stock_view_controller::screenWidth(), 40));
    // The button covers the footer's full bounds, so a tap anywhere on the 40-point strip counts.
    auto more = tavi::makeUI<UIButton>(footer->bounds());
    more->setTitle("查看更多", UIControlStateNormal);
    more->setTitleColor(kGrey74, UIControlStateNormal);
    more->addTarget(footer, &ZUFriendListThatHoldAStockFooterView::actionTapMore, UIControlEventTouchUpInside);
    footer->addSubview(more);
    return std::vector<std::shared_ptr<tavi::Object>>{footer};
  });
}
