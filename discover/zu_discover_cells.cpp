/*
 * Fills and builds the rows, headers and empty view of the discover lists, and turns their taps
 * into callbacks. The register functions near the end give the interface builder one factory per
 * class; a factory creates the view, adds its subviews, stores them in weak outlets and wires the
 * buttons. awakeFromNib then applies styling that depends on those outlets, and a render method
 * copies one record into the subviews and keeps the ids or flags that a later tap reports. Tap
 * handlers do not change the look of their own cell: they pass on the wanted new state, and the
 * next render shows the result. ZUDiscoverDynamicCell joins these steps for mixed lists by
 * choosing the row type from the record. registerDiscoverCellNibs has to run before a view is
 * loaded by its name.
 */
#include "discover/zu_discover_cells.h"

#include "discover/zu_discover_view_kit.h"

#include <algorithm>

#include "app/uiview_passparam.h"
#include "app/uiview_shadow.h"
#include "platform/foundation/json.h"
#include "platform/foundation/text.h"
#include "platform/ui/button.h"
#include "platform/ui/font.h"
#include "platform/ui/image.h"
#include "platform/ui/image_view.h"
#include "platform/ui/image_view_web_cache.h"
#include "platform/ui/interface_builder.h"
#include "platform/ui/label.h"
#include "platform/ui/scroll_view.h"
#include "platform/ui/target_action.h"
#include "platform/ui/window.h"
#include "quotekit/model/realtime.h"
#include "quotekit/model/stock.h"
#include "quotekit/model/stock_string.h"

using namespace discover_kit;

void ZUDiscoverAddCardBorder(UIView& view, CGFloat radius) {
  UIViewShadow::addDefaultBorderWithColor(view, rgb(206, 204, 206), radius);
}

std::string ZUDiscoverRelativeTime(const nlohmann::ordered_json& record, const char* key) {
  // The time goes through a double, which holds whole milliseconds exactly up to 2^53, far beyond
  // present-day values of about 1.7e12.
  return NSStringStock::distanceTimeWithBeforeTime(tavi::doubleValue(record, key));
}

// ---------------------------------------------------------------------------------------------
// Menu row

void ZUDiscoverMenuCell::actionDayIncomeSort() {
  // An unset std::function throws std::bad_function_call when called, so the handler tests it
  // first and a tap on an unconfigured cell does nothing.
  if (tapDayIncomeBlock) tapDayIncomeBlock();
}
void ZUDiscoverMenuCell::actionNews() {
  if (tapNews) tapNews();
}
void ZUDiscoverMenuCell::actionInquire() {
  if (tapInquireBlock) tapInquireBlock();
}

// ---------------------------------------------------------------------------------------------
// Index strip

void ZUDiscoverIndexCell::awakeFromNib() {
  setBackgroundColor(UIColor(0, 0, 0, 0));
  // Outlets are weak because the view tree owns the subviews; lock() gives null when the outlet
  // was not filled or its view is gone, and the setup is then skipped.
  if (auto grid = stockIndexesView.lock()) {
    ZUDiscoverAddCardBorder(*grid);
    // Matches the 80 point height that registerIndexCells gives both the row and the grid, so one
    // line of items fills the cell. Change the three together.
    grid->setItemHeight(80);
    grid->setShowShandow(false);
    grid->setShouldShowHeader(false);
    grid->setDelegate(sharedAs<ZUDiscoverIndexCell>());
  }
}

void ZUDiscoverIndexCell::renderIndexRealtimeArray(const std::vector<std::shared_ptr<VTRealtime>>* realtimes) {
  // A null pointer leaves the grid showing what it had, whereas an empty vector still replaces the
  // data, with a section that has no items.
  if (!realtimes) return;
  if (auto grid = stockIndexesView.lock()) grid->setDatas({{"指数", *realtimes}});
}

void ZUDiscoverIndexCell::stockIndexesViewDidChoseStockRealtime(ZUStockIndexesView&,
                                                                const std::shared_ptr<VTRealtime>& realtime) {
  // Only the stock is passed on, not the quote object that was tapped; a null quote is dropped
  // here so that it is not dereferenced.
  if (tapIndexBlock && realtime) tapIndexBlock(realtime->stock);
}

// ---------------------------------------------------------------------------------------------
// A user's trades

void ZUDiscoverDynamicTradeCell::awakeFromNib() {
  if (auto b = boxView.lock()) ZUDiscoverAddCardBorder(*b);
  if (auto avatar = avatarImageView.lock()) {
    // Half of the 36 point side set in registerTradeCell, which makes the picture a circle. The
    // radius alone would not cut the image, hence the clipping on the next line.
    avatar->layer().setCornerRadius(18);
    avatar->setClipsToBounds(true);
  }
}

// Table rows are reused, so every outlet written here is set for every record, including the empty
// and hidden cases; otherwise a row could keep text or slots from the user it showed before.
void ZUDiscoverDynamicTradeCell::render(const nlohmann::ordered_json& record, bool isAttention) {
  userId = tavi::integerValue(record, "user_id");
  if (auto l = nameLabel.lock()) l->setText(tavi::stringValue(record, "nick_name"));
  if (auto avatar = avatarImageView.lock()) tavi::setImageWithURL(avatar, tavi::stringValue(record, "user_avatar"), nullptr);
  const auto& transfers = tavi::arrayValue(record, "user_transfer_vos");
  if (auto l = tradeInfoLabel.lock()) {
    // The time of the first transfer stands for the whole row and is read from its "score" field.
    // The empty check must come first, since front() on an empty array is not allowed.
    l->setText(transfers.empty() ? std::string()
                                 : ZUDiscoverRelativeTime(transfers.front(), "score") + " 进行了交易");
  }
  if (auto list = stockListView.lock()) {
    // The row has three fixed slots, tagged 100 to 102, and the transfers fill them in order. With
    // two transfers, slots 0 and 1 are shown and filled while slot 2 is hidden; transfers from the
    // fourth on are not shown.
    for (long i = 0; i < 3; ++i) {
      auto slot = list->viewWithTag(kStockSlotTag + i);
      if (!slot) continue;
      const bool shown = static_cast<size_t>(i) < transfers.size();
      // Set in both directions, because a slot hidden for an earlier record has to come back when
      // the reused row gets more transfers.
      slot->setHidden(!shown);
      if (!shown) continue;
      const auto& transfer = transfers[static_cast<size_t>(i)];
      // Looked up from the slot and not from the list: the name and code tags are the same in all
      // three slots, so a search from the list would find the first slot's label each time.
      if (auto name = std::dynamic_pointer_cast<UILabel>(slot->viewWithTag(kStockNameTag))) {
        name->setText(tavi::stringValue(transfer, "stock_name"));
      }
      if (auto code = std::dynamic_pointer_cast<UILabel>(slot->viewWithTag(kStockCodeTag))) {
        code->setText(tavi::stringValue(transfer, "stock_code"));
      }
    }
  }
  // Hidden for zero, one or two transfers and visible from three on.
  if (auto more = moreButton.lock()) more->setHidden(transfers.size() < 3);
  // The selected flag is the row's only record of whether the user is followed: it picks the
  // button title and is what actionAttention negates.
  if (auto button = attentionButton.lock()) button->setSelected(isAttention);
}

void ZUDiscoverDynamicTradeCell::actionAttention() {
  auto button = attentionButton.lock();
  // Reports the state wanted, not the present one: a selected button sends false, an unselected
  // one true. The button is left as it is, so whoever handles the callback has to render the row
  // again to show the change.
  if (attentionUserTransferBlock && button) attentionUserTransferBlock(userId, !button->isSelected());
}

// ---------------------------------------------------------------------------------------------
// An inquiry

void ZUDiscoverDynamicInquireCell::awakeFromNib() {
  if (auto b = boxView.lock()) ZUDiscoverAddCardBorder(*b);
  if (auto button = touTingButton.lock()) {
    button->layer().setBorderWidth(1);
    button->layer().setBorderColor(kDark);
    // Half of the button's 36 point height from registerInquireCell, giving fully rounded ends.
    button->layer().setCornerRadius(18);
  }
  if (auto avatar = avatarImageView.lock()) {
    avatar->layer().setCornerRadius(18);
    avatar->setClipsToBounds(true);
  }
}

void ZUDiscoverDynamicInquireCell::render(const nlohmann::ordered_json& record) {
  if (auto l = nickNameLabel.lock()) l->setText(tavi::stringValue(record, "nick_name"));
  if (auto avatar = avatarImageView.lock()) tavi::setImageWithURL(avatar, tavi::stringValue(record, "track_avastar"), nullptr);
  if (auto l = infoLabel.lock()) l->setText(ZUDiscoverRelativeTime(record, "create_time") + " 打听完一只股票");
  if (auto l = totalCountLabel.lock()) l->setText(tavi::format("%lli人回答:", tavi::longLongValue(record, "total_count")));
  if (auto strip = iconScrollView.lock()) {
    // Walks a copy of the subview list, because removeFromSuperview changes the list itself and
    // would upset a loop running over it. Clearing first also keeps a reused row from piling new
    // icons on the old ones.
    for (auto view : std::vector<std::shared_ptr<UIView>>(strip->subviews())) view->removeFromSuperview();
    const auto& avatars = tavi::arrayValue(record, "user_avastars");
    CGFloat x = 0;
    for (const auto& address : avatars) {
      // The 5 point top offset centres a 30 point icon in the 40 point strip. Icons start 40
      // points apart, which leaves a gap of 10 between them.
      auto icon = tavi::makeUI<UIImageView>(CGRectMake(x, 5, kIconSize, kIconSize));
      icon->layer().setCornerRadius(kIconSize / 2);
      icon->setClipsToBounds(true);
      tavi::setImageWithURL(icon, tavi::stringValue(address), UIImage::imageNamed("icon_avatar_default"));
      strip->addSubview(icon);
      x += kIconStep;
    }
    // Three avatars sit at x 0, 40 and 80 and give a content width of 120, so the last one, ending
    // at 110, keeps its 10 point gap. The height equals the strip's own, which leaves only
    // sideways scrolling; no avatars give width 0.
    strip->setContentSize(CGSizeMake(kIconStep * static_cast<CGFloat>(avatars.size()), 40));
  }
  // Both ids are kept for actionInquire, which runs long after the record reference may have
  // ended.
  tractId = tavi::integerValue(record, "track_id");
  toUserId = tavi::integerValue(record, "user_id");
}

void ZUDiscoverDynamicInquireCell::actionInquire() {
  if (tapListenInBlock) tapListenInBlock(tractId, toUserId);
}

void ZUDiscoverDynamicInquireCell::actionAttention() {
  if (tapAttentionBlock) tapAttentionBlock();
}

// ---------------------------------------------------------------------------------------------
// A news channel

void ZUDiscoverNewsCell::awakeFromNib() {
  setBackgroundColor(UIColor(0, 0, 0, 0));
  setShowBorder(true);
}

void ZUDiscoverNewsCell::setShowBorder(bool show) {
  // The flag is stored before the container is looked up, so it records the request even when
  // there is no container to draw on.
  showBorder = show;
  auto container = containerView.lock();
  if (!container) return;
  if (show) {
    ZUDiscoverAddCardBorder(*container);
  } else {
    // Turns the border off by drawing a fully transparent one with radius 0 over the same setting,
    // so the two branches can be switched back and forth on one container.
    UIViewShadow::addDefaultBorderWithColor(*container, UIColor(0, 0, 0, 0), 0);
  }
}

void ZUDiscoverNewsCell::renderNews(const nlohmann::ordered_json& record, bool subscribed) {
  // A full copy of the record, so that actionSubscribed can still read the channel id after the
  // caller's list has been replaced.
  newsDict = record;
  isSubscribed = subscribed;
  if (auto icon = iconImageView.lock()) tavi::setImageWithURL(icon, tavi::stringValue(record, "channel_index_avastar"), nullptr);
  if (auto l = titleLabel.lock()) l->setText(tavi::stringValue(record, "channel_title"));
  if (auto l = contentLabel.lock()) l->setText(tavi::stringValue(record, "channel_last_article"));
  if (auto l = readLabel.lock()) l->setText(tavi::format("%lli已读", tavi::longLongValue(record, "article_readcount")));
  if (auto l = dateLabel.lock()) l->setText(ZUDiscoverRelativeTime(record, "create_time"));
  if (auto button = subscribeButton.lock()) {
    // The icon shows the present state, a check for subscribed and a plus for not, while a tap
    // asks for the opposite one.
    button->setImage(UIImage::imageNamed(subscribed ? "icon_check" : "icon_add"), UIControlStateNormal);
  }
}

void ZUDiscoverNewsCell::actionSubscribed() {
  // With isSubscribed true the callback gets false, a request to unsubscribe. The flag itself
  // changes only through renderNews, so a second tap before the next render sends the same request
  // again.
  if (tapNewsSubscribeBlock) tapNewsSubscribeBlock(tavi::integerValue(newsDict, "channel_id"), !isSubscribed);
}

// ---------------------------------------------------------------------------------------------
// Headers and the empty view

std::shared_ptr<ZUDiscoverTitleHeader> ZUDiscoverTitleHeader::create() {
  // The name must match the one registered in registerHeaders, and that registration has to come
  // first.
  return tavi::InterfaceBuilder::loadObject<ZUDiscoverTitleHeader>("ZUDiscoverTitleHeader");
}

void ZUDiscoverTitleHeader::awakeFromNib() {
  // Cuts off the content when a table gives the header less than its built height of 44 points, so
  // that it does not draw over the rows below.
  setClipsToBounds(true);
  if (auto container = containerView.lock()) ZUDiscoverAddCardBorder(*container, 4);
}

void ZUDiscoverTitleHeader::renderTitle(const std::string& title, const std::string& subTitle, bool hasMoreButton,
                                        long inSection) {
  // Kept so that actionMore can tell its handler which section was tapped; one handler can then
  // serve several headers.
  section = inSection;
  if (auto l = titleLabel.lock()) l->setText(title);
  if (auto l = subTitleLabel.lock()) l->setText(subTitle);
  if (auto more = moreButton.lock()) more->setHidden(!hasMoreButton);
}

void ZUDiscoverTitleHeader::actionMore() {
  if (tapMoreBlock) tapMoreBlock(section);
}

void ZUDiscoverMoreDateHeadView::didInit() {
  UIView::didInit();
  setBackgroundColor(rgb(244, 244, 244));
  // This view builds its label itself and holds it strongly. The render methods use the pointer
  // without a check, so didInit must have run before them.
  dateLabel = tavi::makeUI<UILabel>(bounds());
  // Both dimensions are flexible, so the label follows the view when a table resizes it after
  // creation.
  dateLabel->setAutoresizingMask(UIViewAutoresizingFlexibleWidth | UIViewAutoresizingFlexibleHeight);
  dateLabel->setTextAlignment(NSTextAlignment::Center);
  dateLabel->setTextColor(kGrey);
  dateLabel->setFont(UIFont::fontWithName("PingFangSC-Regular", 13));
  dateLabel->setText("abc");
  addSubview(dateLabel);
}

void ZUDiscoverMoreDateHeadView::renderDateString(const std::string& text) { dateLabel->setText(text); }
void ZUDiscoverMoreDateHeadView::renderDate() { dateLabel->setText("abc"); }

std::shared_ptr<ZUMoreNewsEmptyView> ZUMoreNewsEmptyView::create() {
  return tavi::InterfaceBuilder::loadObject<ZUMoreNewsEmptyView>("ZUMoreNewsEmptyView");
}

void ZUMoreNewsEmptyView::actionGoSubscribe() {
  if (tapSubscribeBlock) tapSubscribeBlock();
}

// ---------------------------------------------------------------------------------------------
// Spare views

std::shared_ptr<ZUDiscoverTableSectionHeader> ZUDiscoverTableSectionHeader::create() {
  return tavi::InterfaceBuilder::loadObject<ZUDiscoverTableSectionHeader>("ZUDiscoverTableSectionHeader");
}

void ZUDiscoverTableSectionHeader::renderTitle(const std::string& title) {
  if (auto l = titleLabel.lock()) l->setText(title);
  if (auto more = moreButton.lock()) more->setHidden(true);
}

void ZUDiscoverTableSectionHeader::renderTitleWithMoreAccessoryInSection(const std::string& title, long inSection) {
  if (auto l = titleLabel.lock()) l->setText(title);
  section = inSection;
}

void ZUDiscoverTableSectionHeader::actionMore() {
  // The delegate is held weakly, so the header does not keep its screen alive, and a tap after the
  // screen is gone does nothing.
  if (auto d = delegate.lock()) d->discoverTableSectionHeaderShouldMoreInSection(*this, section);
}

void ZUDiscoverStockIndexesCell::awakeFromNib() {
  if (auto grid = stockIndexesView.lock()) {
    // Equal to the height of the box built in registerIndexCells; that row is 96 points high, 86
    // plus a margin of 5 above and below.
    grid->setItemHeight(86);
    grid->setShowShandow(true);
    grid->setDelegate(sharedAs<ZUDiscoverStockIndexesCell>());
    grid->setShouldShowHeader(false);
  }
}

void ZUDiscoverStockIndexesCell::renderRealtimeArray(const std::vector<std::shared_ptr<VTRealtime>>* realtimes) {
  if (!realtimes) return;
  if (auto grid = stockIndexesView.lock()) grid->setDatas({{"指数", *realtimes}});
}

void ZUDiscoverStockIndexesCell::stockIndexesViewDidChoseStockRealtime(ZUStockIndexesView&,
                                                                       const std::shared_ptr<VTRealtime>& realtime) {
  // Unlike ZUDiscoverIndexCell, this cell has no callback to set: the stock leaves through
  // UIViewPassParam, with the cell itself as the first and third arguments.
  if (realtime) UIViewPassParam::passParam(sharedAs<UIView>(), realtime->stock, sharedAs<UIView>(), "0");
}

void ZUDiscoverNewsInfoCell::awakeFromNib() {
  if (auto b = boxView.lock()) UIViewShadow::addDefaultBorderWithCorner(*b);
  if (auto avatar = avatarImageView.lock()) {
    // On the 30 point picture of registerNewsCells this rounds only the corners, whereas the 18
    // point radius of the dynamic rows makes a circle.
    avatar->layer().setCornerRadius(8);
    avatar->setClipsToBounds(true);
  }
}

void ZUDiscoverNewsInfoCell::render(const nlohmann::ordered_json& record) {
  if (auto l = authorLabel.lock()) l->setText(tavi::stringValue(record, "channel_title"));
  if (auto l = dateLabel.lock()) l->setText(ZUDiscoverRelativeTime(record, "create_time"));
  if (auto l = readCountLabel.lock()) l->setText(tavi::format("%lli已读", tavi::longLongValue(record, "article_readcount")));
  if (auto avatar = avatarImageView.lock()) {
    tavi::setImageWithURL(avatar, tavi::stringValue(record, "channel_avastar"), UIImage::imageNamed("icon_avatar_default"));
  }
}

// ---------------------------------------------------------------------------------------------
// Interface files

namespace {

using Objects = std::vector<std::shared_ptr<tavi::Object>>;

void registerMenuCell() {
  tavi::InterfaceBuilder::registerNib("ZUDiscoverMenuCell", [](const std::shared_ptr<UIResponder>&) {
    auto cell = makeCell<ZUDiscoverMenuCell>("ZUDiscoverMenuCell", 85);
    auto content = cell->contentView();
    content->setBackgroundColor(UIColor(1, 1, 1, 1));
    UIViewShadow::addDefaultDownShadow(*content);
    const CGFloat w = cell->bounds().size.width;
    // The three arrays are read with one index, so entry i of each must belong to the same button.
    // The buttons vector is filled in this order too.
    const char* titles[] = {"收益排行", "资讯频道", "问问好友"};
    const char* icons[] = {"icon_discover_income", "icon_discover_news", "icon_discover_inquire"};
    void (ZUDiscoverMenuCell::*actions[])() = {&ZUDiscoverMenuCell::actionDayIncomeSort, &ZUDiscoverMenuCell::actionNews,
                                                &ZUDiscoverMenuCell::actionInquire};
    for (int i = 0; i < 3; ++i) {
      // Splits the width into equal thirds. For a width of 360 the buttons start at 0, 120 and
      // 240, and the icon at 360 / 6 - 18 = 42, so its 36 points are centred in the 120.
      const CGFloat x = w * i / 3;
      auto button = tavi::makeUI<UIButton>(CGRectMake(x, 0, w / 3, 85));
      auto icon = tavi::makeUI<UIImageView>(CGRectMake(w / 6 - 18, 12, 36, 36));
      icon->setImage(UIImage::imageNamed(icons[i]));
      // Lets touches on the picture reach the button beneath it instead of ending at the icon.
      icon->setUserInteractionEnabled(false);
      button->addSubview(icon);
      auto title = label(*button, CGRectMake(0, 54, w / 3, 20), 13, kDark);
      title->setText(titles[i]);
      title->setTextAlignment(NSTextAlignment::Center);
      // Bound to a plain pointer, because the cell owns the button through its view tree and a
      // strong reference back would keep both alive forever. The binding is therefore valid only
      // while the cell exists.
      button->addTarget(tavi::bindActionUnretained(cell.get(), actions[i]), UIControlEventTouchUpInside);
      content->addSubview(button);
      cell->buttons.push_back(button);
    }
    return Objects{cell};
  });
}

void registerIndexCells() {
  tavi::InterfaceBuilder::registerNib("ZUDiscoverIndexCell", [](const std::shared_ptr<UIResponder>&) {
    auto cell = makeCell<ZUDiscoverIndexCell>("ZUDiscoverIndexCell", 80);
    auto grid = tavi::makeUI<ZUStockIndexesView>(CGRectMake(10, 0, cell->bounds().size.width - 20, 80));
    grid->setAutoresizingMask(UIViewAutoresizingFlexibleWidth);
    // Adding the grid to the content view is what keeps it alive: the outlet set next is weak, and
    // the local pointer ends with this lambda.
    cell->contentView()->addSubview(grid);
    // awakeFromNib works through this outlet, so it has to be filled before the cell is returned.
    cell->stockIndexesView = grid;
    return Objects{cell};
  });
  tavi::InterfaceBuilder::registerNib("ZUDiscoverStockIndexesCell", [](const std::shared_ptr<UIResponder>&) {
    auto cell = makeCell<ZUDiscoverStockIndexesCell>("ZUDiscoverStockIndexesCell", 96);
    auto b = box(*cell->contentView(), CGRectMake(10, 5, cell->bounds().size.width - 20, 86));
    auto grid = tavi::makeUI<ZUStockIndexesView>(b->bounds());
    grid->setAutoresizingMask(UIViewAutoresizingFlexibleWidth);
    b->addSubview(grid);
    cell->boxView = b;
    cell->stockIndexesView = grid;
    return Objects{cell};
  });
}

void registerTradeCell() {
  tavi::InterfaceBuilder::registerNib("ZUDiscoverDynamicTradeCell", [](const std::shared_ptr<UIResponder>&) {
    auto cell = makeCell<ZUDiscoverDynamicTradeCell>("ZUDiscoverDynamicTradeCell", 130);
    // The card is inset 10 points on each side, and the positions below are relative to it. For a
    // 320 point cell bw is 300: the name runs from 58 to 208 and the follow button from 220 to
    // 288.
    const CGFloat bw = cell->bounds().size.width - 20;
    auto b = box(*cell->contentView(), CGRectMake(10, 5, bw, 120));
    cell->boxView = b;
    cell->avatarImageView = imageView(*b, CGRectMake(12, 12, 36, 36));
    auto name = label(*b, CGRectMake(58, 12, bw - 150, 20), 15, kDark);
    cell->nameLabel = name;
    cell->tradeInfoLabel = label(*b, CGRectMake(58, 32, bw - 150, 18), 12, kGrey);
    auto follow = textButton(*b, CGRectMake(bw - 80, 16, 68, 26), "+ 订阅", 13, kBlue);
    // Titles are kept per state, so render only has to set the selected flag to switch both the
    // text and its colour.
    follow->setTitle(std::string("已订阅"), UIControlStateSelected);
    follow->setTitleColor(kGrey, UIControlStateSelected);
    follow->layer().setBorderWidth(0.5);
    follow->layer().setBorderColor(rgb(206, 204, 206));
    follow->layer().setCornerRadius(13);
    follow->addTarget(tavi::bindActionUnretained(cell.get(), &ZUDiscoverDynamicTradeCell::actionAttention),
                      UIControlEventTouchUpInside);
    cell->attentionButton = follow;
    auto list = tavi::makeUI<UIView>(CGRectMake(12, 60, bw - 70, 48));
    b->addSubview(list);
    cell->stockListView = list;
    // With bw 300 the list is 230 wide and ends at 242, just before the "more" button at 244. Each
    // slot gets about 76.7 points, of which 6 stay free as the gap to the next.
    const CGFloat slotWidth = (bw - 70) / 3;
    for (long i = 0; i < 3; ++i) {
      auto slot = tavi::makeUI<UIView>(CGRectMake(slotWidth * static_cast<CGFloat>(i), 0, slotWidth - 6, 48));
      // These tags are the contract with render, which finds slots and labels by tag alone; a slot
      // without its tag would be skipped silently.
      slot->setTag(ZUDiscoverDynamicTradeCell::kStockSlotTag + i);
      slot->setBackgroundColor(rgb(248, 248, 248));
      auto stockName = label(*slot, CGRectMake(6, 6, slotWidth - 18, 18), 13, kDark);
      stockName->setTag(ZUDiscoverDynamicTradeCell::kStockNameTag);
      auto stockCode = label(*slot, CGRectMake(6, 26, slotWidth - 18, 16), 11, kGrey);
      stockCode->setTag(ZUDiscoverDynamicTradeCell::kStockCodeTag);
      list->addSubview(slot);
    }
    cell->moreButton = textButton(*b, CGRectMake(bw - 56, 70, 48, 28), "更多 >", 12, kGrey);
    return Objects{cell};
  });
}

void registerInquireCell() {
  tavi::InterfaceBuilder::registerNib("ZUDiscoverDynamicInquireCell", [](const std::shared_ptr<UIResponder>&) {
    auto cell = makeCell<ZUDiscoverDynamicInquireCell>("ZUDiscoverDynamicInquireCell", 185);
    const CGFloat bw = cell->bounds().size.width - 20;
    auto b = box(*cell->contentView(), CGRectMake(10, 5, bw, 175));
    cell->boxView = b;
    cell->avatarImageView = imageView(*b, CGRectMake(12, 12, 36, 36));
    cell->nickNameLabel = label(*b, CGRectMake(58, 12, bw - 70, 20), 15, kDark);
    cell->infoLabel = label(*b, CGRectMake(58, 32, bw - 70, 18), 12, kGrey);
    cell->totalCountLabel = label(*b, CGRectMake(12, 62, bw - 24, 18), 13, kDark);
    // The 40 point height has to agree with the content height set in render, and the icon offset
    // there assumes it as well.
    auto strip = tavi::makeUI<UIScrollView>(CGRectMake(12, 82, bw - 24, 40));
    strip->setShowsHorizontalScrollIndicator(false);
    b->addSubview(strip);
    cell->iconScrollView = strip;
    auto listen = textButton(*b, CGRectMake(bw / 2 - 60, 128, 120, 36), "偷听", 15, kDark);
    listen->addTarget(tavi::bindActionUnretained(cell.get(), &ZUDiscoverDynamicInquireCell::actionInquire),
                      UIControlEventTouchUpInside);
    cell->touTingButton = listen;
    return Objects{cell};
  });
}

void registerNewsCells() {
  tavi::InterfaceBuilder::registerNib("ZUDiscoverNewsCell", [](const std::shared_ptr<UIResponder>&) {
    auto cell = makeCell<ZUDiscoverNewsCell>("ZUDiscoverNewsCell", 130);
    const CGFloat bw = cell->bounds().size.width - 20;
    auto container = box(*cell->contentView(), CGRectMake(10, 5, bw, 120));
    cell->containerView = container;
    cell->iconImageView = imageView(*container, CGRectMake(12, 12, 48, 48));
    // Ends at bw - 50, which leaves 8 points before the subscribe button at bw - 42.
    cell->titleLabel = label(*container, CGRectMake(70, 12, bw - 120, 20), 15, kDark);
    auto content = label(*container, CGRectMake(70, 36, bw - 82, 40), 13, rgb(102, 102, 102));
    content->setNumberOfLines(2);
    cell->contentLabel = content;
    cell->readLabel = label(*container, CGRectMake(70, 90, 120, 18), 12, kGrey);
    // Right aligned and ending at bw - 12, so dates of different length share the right margin
    // that the subscribe button also keeps.
    auto date = label(*container, CGRectMake(bw - 152, 90, 140, 18), 12, kGrey);
    date->setTextAlignment(NSTextAlignment::Right);
    cell->dateLabel = date;
    auto subscribe = tavi::makeUI<UIButton>(CGRectMake(bw - 42, 10, 30, 30));
    subscribe->addTarget(tavi::bindActionUnretained(cell.get(), &ZUDiscoverNewsCell::actionSubscribed),
                         UIControlEventTouchUpInside);
    container->addSubview(subscribe);
    cell->subscribeButton = subscribe;
    return Objects{cell};
  });
  tavi::InterfaceBuilder::registerNib("ZUDiscoverNewsInfoCell", [](const std::shared_ptr<UIResponder>&) {
    auto cell = makeCell<ZUDiscoverNewsInfoCell>("ZUDiscoverNewsInfoCell", 100);
    const CGFloat bw = cell->bounds().size.width - 20;
    auto b = box(*cell->contentView(), CGRectMake(10, 5, bw, 90));
    cell->boxView = b;
    cell->avatarImageView = imageView(*b, CGRectMake(12, 12, 30, 30));
    cell->authorLabel = label(*b, CGRectMake(50, 12, bw - 160, 18), 14, kDark);
    cell->dateLabel = label(*b, CGRectMake(bw - 110, 12, 100, 18), 12, kGrey);
    cell->contentLabel = label(*b, CGRectMake(12, 44, bw - 24, 20), 13, kDark);
    cell->readCountLabel = label(*b, CGRectMake(12, 66, 120, 18), 12, kGrey);
    return Objects{cell};
  });
}

void registerHeaders() {
  tavi::InterfaceBuilder::registerNib("ZUDiscoverTitleHeader", [](const std::shared_ptr<UIResponder>&) {
    const CGFloat w = screenWidth();
    auto header = tavi::makeUI<ZUDiscoverTitleHeader>(CGRectMake(0, 0, w, 44));
    header->setBackgroundColor(rgb(244, 244, 244));
    auto container = box(*header, CGRectMake(10, 8, w - 20, 36));
    header->containerView = container;
    auto title = label(*container, CGRectMake(12, 8, 90, 20), 15, kDark);
    title->setFont(UIFont::boldSystemFontOfSize(15));
    header->titleLabel = title;
    header->subTitleLabel = label(*container, CGRectMake(84, 10, 140, 18), 11, kGrey);
    // Measured inside the container, which is w - 20 wide: starting 64 points before its right
    // edge with a width of 56 leaves a margin of 8.
    auto more = textButton(*container, CGRectMake(w - 20 - 64, 4, 56, 28), "更多 >", 13, kGrey);
    more->addTarget(tavi::bindActionUnretained(header.get(), &ZUDiscoverTitleHeader::actionMore),
                    UIControlEventTouchUpInside);
    header->moreButton = more;
    return Objects{header};
  });
  tavi::InterfaceBuilder::registerNib("ZUMoreNewsEmptyView", [](const std::shared_ptr<UIResponder>&) {
    // Its owner places it 320 x 320; the message and the button stay centred in any size.
    auto empty = tavi::makeUI<ZUMoreNewsEmptyView>(CGRectMake(0, 0, 320, 320));
    empty->setBackgroundColor(rgb(244, 244, 244));
    auto text = label(*empty, CGRectMake(0, 120, 320, 24), 15, kGrey);
    text->setText("还没有订阅任何频道");
    text->setTextAlignment(NSTextAlignment::Center);
    text->setAutoresizingMask(UIViewAutoresizingFlexibleWidth);
    auto go = textButton(*empty, CGRectMake(100, 160, 120, 36), "去订阅", 15, UIColor(1, 1, 1, 1));
    go->setAutoresizingMask(UIViewAutoresizingFlexibleLeftMargin | UIViewAutoresizingFlexibleRightMargin);
    go->setBackgroundColor(kBlue);
    go->layer().setCornerRadius(18);
    go->addTarget(tavi::bindActionUnretained(empty.get(), &ZUMoreNewsEmptyView::actionGoSubscribe),
                  UIControlEventTouchUpInside);
    empty->subscribeButton = go;
    return Objects{empty};
  });
  tavi::InterfaceBuilder::registerNib("ZUDiscoverTableSectionHeader", [](const std::shared_ptr<UIResponder>&) {
    const CGFloat w = screenWidth();
    auto header = tavi::makeUI<ZUDiscoverTableSectionHeader>(CGRectMake(0, 0, w, 36));
    header->setBackgroundColor(UIColor(1, 1, 1, 1));
    header->titleLabel = label(*header, CGRectMake(12, 8, w - 100, 20), 15, kDark);
    auto more = textButton(*header, CGRectMake(w - 70, 4, 60, 28), "更多 >", 13, kGrey);
    more->addTarget(tavi::bindActionUnretained(header.get(), &ZUDiscoverTableSectionHeader::actionMore),
                    UIControlEventTouchUpInside);
    header->moreButton = more;
    return Objects{header};
  });
  tavi::InterfaceBuilder::registerNib("ZUDiscoverTableBaseCell", [](const std::shared_ptr<UIResponder>&) {
    auto cell = makeCell<ZUDiscoverTableBaseCell>("ZUDiscoverTableBaseCell", 60);
    cell->boxView = box(*cell->contentView(), CGRectMake(10, 5, cell->bounds().size.width - 20, 50));
    return Objects{cell};
  });
}

}  // namespace

void registerDiscoverCellNibs() {
  registerMenuCell();
  registerIndexCells();
  registerTradeCell();
  registerInquireCell();
  registerNewsCells();
  registerHeaders();
}

bool ZUDiscoverIsTrackDynamic(const nlohmann::ordered_json& record) {
  // A record whose type is missing reads as "" and so counts as a trade, as does any value other
  // than an exact "Track".
  return tavi::stringValue(record, "dynamic_type") == "Track";
}

UITableViewCellPtr ZUDiscoverDynamicCell(UITableView& table, const NSIndexPath& indexPath,
                                         const nlohmann::ordered_json& record, bool followed,
                                         std::function<void(int64_t trackId, int64_t userId, bool heard)> listenIn,
                                         std::function<void(int64_t userId, bool follow)> follow) {
  // The casts below are used without a null check, so the table must have both identifiers
  // registered with their matching cell classes.
  if (ZUDiscoverIsTrackDynamic(record)) {
    auto cell = std::dynamic_pointer_cast<ZUDiscoverDynamicInquireCell>(
        table.dequeueReusableCellWithIdentifier("ZUDiscoverDynamicInquireCell", indexPath));
    cell->render(record);
    const bool heard = tavi::integerValue(record, "track_eavesdropd") != 0;
    // The heard flag is captured by value for this record, and the assignment replaces the
    // callback of the row's previous use. The listenIn argument is called without a test, so it
    // must not be empty.
    cell->tapListenInBlock = [listenIn, heard](int64_t trackId, int64_t userId) { listenIn(trackId, userId, heard); };
    return cell;
  }
  auto cell = std::dynamic_pointer_cast<ZUDiscoverDynamicTradeCell>(
      table.dequeueReusableCellWithIdentifier("ZUDiscoverDynamicTradeCell", indexPath));
  cell->render(record, followed);
  // The follow argument may be empty, because actionAttention tests the block before calling it.
  // It is assigned on every use of the row, which also drops the callback left from an earlier
  // one.
  cell->attentionUserTransferBlock = std::move(follow);
  return cell;
}
