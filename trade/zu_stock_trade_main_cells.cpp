/*
 * Builds, fills and lays out the table cells and the holdings header of a stock trading page.
 * Builder functions, registered by class name, create each view with its labels and buttons,
 * mostly at zero size, and hook them up as outlets; layoutSubviews later sets the frames from the
 * real width. The view tree keeps the subviews alive while the cells hold weak outlets, so each
 * use locks one first and skips it if it is gone. Render methods write account and holding data
 * into the labels, and button taps go out to a weakly held delegate. Registration has to come
 * before loading a view by name.
 */
#include "trade/zu_stock_trade_main_cells.h"

#include <nlohmann/json.hpp>

#include "account/profile/zu_profile_manager.h"
#include "app/uiview_shadow.h"
#include "platform/foundation/json.h"
#include "platform/foundation/text.h"
#include "platform/ui/button.h"
#include "platform/ui/image.h"
#include "platform/ui/image_view.h"
#include "platform/ui/interface_builder.h"
#include "platform/ui/label.h"
#include "platform/ui/view_frame.h"
#include "quotekit/model/stock_string.h"
#include "trade/zu_account_balance_info_model.h"
#include "trade/zu_trade_common.h"

namespace {

using trade::rgb;

// Starting width for freshly built views. It need not match the device, because the layoutSubviews
// methods work from the current bounds.
constexpr CGFloat kWidth = 375;
const UIColor kDark = rgb(51, 51, 51);
const UIColor kGrey = rgb(135, 135, 135);

// The four columns of a holding and of the holdings' header: name and value, amounts, prices, ratio.
struct Columns {
  CGFloat x[4];
  CGFloat w[4];
};
// Splits the width left between a 20 point left and a 10 point right margin. The shares add up to
// 1, so the last column ends at the right margin: a width of 375 leaves 345, giving columns that
// start at 20, 123.5, 202.85 and 282.2, the last one 82.8 wide and ending at 365. Holding rows and
// their header both use this, which keeps captions above their values.
Columns columnsFor(CGFloat width) {
  Columns c{};
  const CGFloat left = 20, right = 10;
  const CGFloat usable = width - left - right;
  const CGFloat share[4] = {0.30f, 0.23f, 0.23f, 0.24f};
  CGFloat x = left;
  for (int i = 0; i < 4; ++i) {
    c.x[i] = x;
    c.w[i] = usable * share[i];
    x += c.w[i];
  }
  return c;
}

// Gives a new cell its starting frame and turns off the highlight on selection. The content view
// takes the cell's bounds, not its frame, so it starts at the cell's own origin. The same cell is
// handed back, not a copy.
std::shared_ptr<UITableViewCell> cellOf(const std::shared_ptr<UITableViewCell>& cell, CGFloat height) {
  cell->setFrame(CGRectMake(0, 0, kWidth, height));
  cell->contentView()->setFrame(cell->bounds());
  cell->setSelectionStyle(UITableViewCellSelectionStyle::None);
  return cell;
}

// ---- Interface files

std::vector<std::shared_ptr<tavi::Object>> buildTradeBar(const std::shared_ptr<UIResponder>&) {
  auto cell = tavi::makeUI<ZUStockTradeMainTradeControlBarCell>(UITableViewCellStyle::Default,
                                                                ZUStockTradeMainTradeControlBarCell::kClassName);
  cellOf(cell, 62);
  cell->contentView()->setBackgroundColor(UIColor::whiteColor());
  // One row per button. The member pointers let a single loop attach a different handler and fill
  // a different outlet for each button, so a handler and its outlet must stay paired within a row.
  struct Item {
    const char* title;
    const char* mark;
    UIColor color;
    void (ZUStockTradeMainTradeControlBarCell::*action)();
    std::weak_ptr<UIButton> ZUStockTradeMainTradeControlBarCell::*outlet;
  };
  const Item items[] = {
      {"买入", "买", trade::riseColor(), &ZUStockTradeMainTradeControlBarCell::actionBuy,
       &ZUStockTradeMainTradeControlBarCell::buyButton},
      {"卖出", "卖", rgb(74, 144, 226), &ZUStockTradeMainTradeControlBarCell::actionSell,
       &ZUStockTradeMainTradeControlBarCell::sellButton},
      {"撤单", "撤", trade::orangeColor(), &ZUStockTradeMainTradeControlBarCell::actionWithDraw,
       &ZUStockTradeMainTradeControlBarCell::withDrawButton},
      {"查询", "查", trade::fallColor(), &ZUStockTradeMainTradeControlBarCell::actionSearch,
       &ZUStockTradeMainTradeControlBarCell::searchButton},
  };
  for (const auto& item : items) {
    auto button = trade::makeButton(CGRectZero, item.title, 13, kDark);
    // The top inset pushes the title down to leave room for the round mark above it.
    button->setTitleEdgeInsets(UIEdgeInsets{30, 0, 0, 0});
    auto mark = trade::makeLabel(CGRectMake(0, 8, 26, 26), 13, UIColor::whiteColor(), NSTextAlignment::Center);
    mark->setText(item.mark);
    mark->setBackgroundColor(item.color);
    // Half of the 26 point side, which turns the square label into a circle; clipping makes the
    // background follow it.
    mark->layer().setCornerRadius(13);
    mark->setClipsToBounds(true);
    // The mark lies on top of the button, so it must let touches through for the button to receive
    // them.
    mark->setUserInteractionEnabled(false);
    button->addSubview(mark);
    button->addTarget(cell, item.action, UIControlEventTouchUpInside);
    // The content view takes ownership here; the outlet assigned next only observes the button.
    cell->contentView()->addSubview(button);
    (*cell).*item.outlet = button;
  }
  return {cell};
}

std::vector<std::shared_ptr<tavi::Object>> buildSecretBar(const std::shared_ptr<UIResponder>&) {
  auto cell = tavi::makeUI<ZUStockTradeMainSecretControlBarCell>(UITableViewCellStyle::Default,
                                                                 ZUStockTradeMainSecretControlBarCell::kClassName);
  cellOf(cell, 40);
  cell->contentView()->setBackgroundColor(UIColor::whiteColor());
  auto transfer = trade::makeButton(CGRectZero, "银证转账", 14, kDark);
  // Both buttons share one handler, and the tag is what tells the delegate which of them was
  // tapped.
  transfer->setTag(ZUStockTradeMainSecretControlBarCell::kBankTransferTag);
  auto password = trade::makeButton(CGRectZero, "修改交易密码", 14, kDark);
  password->setTag(ZUStockTradeMainSecretControlBarCell::kTradePasswordTag);
  for (const auto& button : {transfer, password}) {
    button->addTarget(cell, &ZUStockTradeMainSecretControlBarCell::actionButton, UIControlEventTouchUpInside);
    cell->contentView()->addSubview(button);
  }
  auto line = std::make_shared<UIView>(CGRectZero);
  line->setBackgroundColor(rgb(229, 229, 229));
  // The divider has no outlet; layoutSubviews finds it again by this tag.
  line->setTag(1);
  cell->contentView()->addSubview(line);
  cell->transferButton = transfer;
  cell->passwordButton = password;
  return {cell};
}

std::vector<std::shared_ptr<tavi::Object>> buildHoldCell(const std::shared_ptr<UIResponder>&) {
  auto cell = tavi::makeUI<ZUStockTradeMainMyHoldCell>(UITableViewCellStyle::Default,
                                                       ZUStockTradeMainMyHoldCell::kClassName);
  cellOf(cell, 40);
  auto content = cell->contentView();
  // Creates a label without a frame and adds it to the content view, which keeps it alive once the
  // returned pointer has been stored in a weak outlet.
  auto add = [&](CGFloat size, UIColor color, NSTextAlignment alignment) {
    auto label = trade::makeLabel(CGRectZero, size, color, alignment);
    content->addSubview(label);
    return label;
  };
  cell->stockNameLabel = add(14, kDark, NSTextAlignment::Left);
  cell->stockCodeLabel = add(11, kGrey, NSTextAlignment::Left);
  cell->currentAmountLabel = add(13, kDark, NSTextAlignment::Right);
  cell->enableAmountLabel = add(11, kGrey, NSTextAlignment::Right);
  cell->lastPriceLabel = add(13, kDark, NSTextAlignment::Right);
  cell->costPriceLabel = add(11, kGrey, NSTextAlignment::Right);
  auto ratio = add(13, UIColor::whiteColor(), NSTextAlignment::Center);
  ratio->layer().setCornerRadius(3);
  ratio->setClipsToBounds(true);
  ratio->setAdjustsFontSizeToFitWidth(true);
  cell->profitRatioLabel = ratio;
  auto heavy = add(9, UIColor::whiteColor(), NSTextAlignment::Center);
  heavy->setText("重");
  heavy->setBackgroundColor(trade::orangeColor());
  heavy->layer().setCornerRadius(2);
  heavy->setClipsToBounds(true);
  // Stays hidden until renderStock meets a row that is flagged as heavily held.
  heavy->setHidden(true);
  cell->heavilyHoldLabel = heavy;
  auto line = std::make_shared<UIView>(CGRectZero);
  line->setBackgroundColor(rgb(240, 240, 240));
  line->setTag(1);
  content->addSubview(line);
  return {cell};
}

std::vector<std::shared_ptr<tavi::Object>> buildInfoCell(const std::shared_ptr<UIResponder>&) {
  auto cell = tavi::makeUI<ZUStockTradeMainInfoCell>(UITableViewCellStyle::Default, ZUStockTradeMainInfoCell::kClassName);
  cellOf(cell, 166);
  auto content = cell->contentView();
  content->setBackgroundColor(UIColor::whiteColor());
  auto top = std::make_shared<UIView>(CGRectMake(0, 0, kWidth, ZUStockTradeMainInfoCell::kTopHeight));
  top->setBackgroundColor(rgb(250, 250, 250));
  content->addSubview(top);
  cell->topView = top;
  // Captions never change after this, so they get a tag instead of an outlet. Tags 12 to 15 must
  // keep the order of the values array in layoutSubviews, which pairs each caption with its figure
  // by position.
  auto caption = [&](const char* text, int tag) {
    auto label = trade::makeLabel(CGRectZero, 11, kGrey, NSTextAlignment::Left);
    label->setText(text);
    label->setTag(tag);
    content->addSubview(label);
  };
  auto value = [&](CGFloat size, UIColor color) {
    auto label = trade::makeLabel(CGRectZero, size, color, NSTextAlignment::Left);
    content->addSubview(label);
    return label;
  };
  caption("总盈亏(元)", 10);
  caption("今日盈亏(元)", 11);
  caption("总市值", 12);
  caption("总资产", 13);
  caption("可用资金", 14);
  caption("可取资金", 15);
  cell->sumIncomeBalance = value(24, trade::flatColor());
  auto today = value(15, UIColor::whiteColor());
  today->setTextAlignment(NSTextAlignment::Center);
  today->layer().setCornerRadius(3);
  today->setClipsToBounds(true);
  cell->todayIncomeBalance = today;
  cell->marketValue = value(14, kDark);
  cell->assetValue = value(14, kDark);
  cell->enableBalance = value(14, kDark);
  cell->fetchBalance = value(14, kDark);
  return {cell};
}

std::vector<std::shared_ptr<tavi::Object>> buildHoldHead(const std::shared_ptr<UIResponder>&) {
  auto head = tavi::makeUI<ZUStockTradeMainMyHoldHeadView>(CGRectMake(0, 0, kWidth, 60));
  head->setBackgroundColor(UIColor::whiteColor());
  auto title = trade::makeLabel(CGRectZero, 14, kDark, NSTextAlignment::Left);
  title->setText("我的持仓");
  title->setTag(1);
  head->addSubview(title);
  // Caption tags run from 10 to 13, that is 10 plus the column index, which is how layoutSubviews
  // matches them to columns.
  int tag = 10;
  for (const char* caption : {"名称/市值", "持仓/可用", "现价/成本", "盈亏比例"}) {
    auto label = trade::makeLabel(CGRectZero, 12, kGrey, tag == 10 ? NSTextAlignment::Left : NSTextAlignment::Right);
    label->setText(caption);
    label->setTag(tag++);
    head->addSubview(label);
  }
  auto line = std::make_shared<UIView>(CGRectZero);
  line->setBackgroundColor(rgb(229, 229, 229));
  line->setTag(2);
  head->addSubview(line);
  return {head};
}

}  // namespace

// Ties each name to its builder. Must run before any of these views is loaded by name.
void registerStockTradeMainCellNibs() {
  tavi::InterfaceBuilder::registerNib(ZUStockTradeMainTradeControlBarCell::kClassName, buildTradeBar);
  tavi::InterfaceBuilder::registerNib(ZUStockTradeMainSecretControlBarCell::kClassName, buildSecretBar);
  tavi::InterfaceBuilder::registerNib(ZUStockTradeMainMyHoldCell::kClassName, buildHoldCell);
  tavi::InterfaceBuilder::registerNib(ZUStockTradeMainInfoCell::kClassName, buildInfoCell);
  // The header is registered under a literal that create() repeats, so the two have to be changed
  // together.
  tavi::InterfaceBuilder::registerNib("ZUStockTradeMainMyHoldHeadView", buildHoldHead);
}

// ---- Trade bar

void ZUStockTradeMainTradeControlBarCell::process(long index) {
  if (auto d = delegate.lock()) d->stockTradeMainTradeControlBarCellShouldProcess(index);
}

void ZUStockTradeMainTradeControlBarCell::layoutSubviews() {
  UITableViewCell::layoutSubviews();
  const CGFloat width = contentView()->bounds().size.width / 4;
  int i = 0;
  // The index advances only for buttons that still exist, so a missing one leaves no hole and the
  // rest close up to the left. At a width of 375 each slot is 93.75 wide.
  for (const auto* outlet : {&buyButton, &sellButton, &withDrawButton, &searchButton}) {
    auto button = outlet->lock();
    if (!button) continue;
    button->setFrame(CGRectMake(width * i++, 0, width, 62));
    if (!button->subviews().empty()) {
      for (const auto& sub : button->subviews()) {
        // A button's own title is a label too, so it has to be excluded or it would be moved onto
        // the mark's place. The mark is centred: (93.75 - 26) / 2 puts it at 33.875.
        if (std::dynamic_pointer_cast<UILabel>(sub) && sub != button->titleLabel()) {
          sub->setFrame(CGRectMake((width - 26) / 2, 8, 26, 26));
        }
      }
    }
  }
}

// ---- Transfer and password bar

void ZUStockTradeMainSecretControlBarCell::awakeFromNib() {
  UITableViewCell::awakeFromNib();
  auto content = contentView();
  content->layer().setShadowColor(UIColor::blackColor());
  content->layer().setShadowRadius(2);
  content->layer().setShadowOpacity(0.1f);
  content->layer().setShadowOffset(CGSizeMake(0, 3));
  // The shadow falls outside the content view's bounds, so clipping would cut it off.
  content->setClipsToBounds(false);
}

void ZUStockTradeMainSecretControlBarCell::actionButton(UIButton* button) {
  if (auto d = delegate.lock(); d && button) d->bankTransferAndChangePassword(button->tag());
}

void ZUStockTradeMainSecretControlBarCell::layoutSubviews() {
  UITableViewCell::layoutSubviews();
  const CGFloat half = contentView()->bounds().size.width / 2;
  if (auto b = transferButton.lock()) b->setFrame(CGRectMake(0, 0, half, 40));
  if (auto b = passwordButton.lock()) b->setFrame(CGRectMake(half, 0, half, 40));
  // Sits on the border between the two halves, with 10 points free above and below in the 40 point
  // bar.
  if (auto line = contentView()->viewWithTag(1)) line->setFrame(CGRectMake(half, 10, 0.5, 20));
}

// ---- Holding

void ZUStockTradeMainMyHoldCell::renderStock(const nlohmann::ordered_json& row) {
  // Set on every render, in both directions, so a reused cell does not keep the badge of its
  // previous row.
  if (auto l = heavilyHoldLabel.lock()) l->setHidden(tavi::integerValue(row, "heavily_hold") != 1);
  if (auto l = stockNameLabel.lock()) l->setText(tavi::stringValue(row, "stock_name"));
  // Despite its name this label shows the market value, which is what the first column's caption
  // announces for the lower line.
  if (auto l = stockCodeLabel.lock()) {
    const float value = static_cast<float>(tavi::doubleValue(row, "market_value"));
    l->setText(NSStringStock::getFormatValue(tavi::format("%0.2f", value)));
  }
  if (auto l = currentAmountLabel.lock()) l->setText(trade::countOf(row, "current_amount"));
  if (auto l = enableAmountLabel.lock()) l->setText(trade::countOf(row, "enable_amount"));
  if (auto l = lastPriceLabel.lock()) l->setText(tavi::format("%.2f", static_cast<float>(tavi::doubleValue(row, "last_price"))));
  if (auto l = costPriceLabel.lock()) l->setText(tavi::format("%.2f", static_cast<float>(tavi::doubleValue(row, "cost_price"))));
  if (auto l = profitRatioLabel.lock()) {
    const float income = static_cast<float>(tavi::doubleValue(row, "income_balance"));
    const float cost = static_cast<float>(tavi::doubleValue(row, "cost_price"));
    const long amount = static_cast<long>(tavi::integerValue(row, "current_amount"));
    // Guards the division below: a zero amount, or a cost that is zero or negative, shows a flat
    // 0.00% instead.
    if (cost > 0 && amount != 0) {
      // Profit divided by what the position cost. An income of 150 on 100 shares at a cost of 10
      // gives 150 / (10 * 100) = 0.15, shown as 15.00%. The colour is picked from this unrounded
      // ratio, not from the text.
      const double ratio = static_cast<double>(income) / (static_cast<double>(cost) * static_cast<double>(amount));
      l->setText(tavi::format("%.2f%%", ratio * 100));
      l->setBackgroundColor(trade::profitColor(ratio));
    } else {
      l->setText("0.00%");
      l->setBackgroundColor(trade::flatColor());
    }
    l->setTextColor(UIColor::whiteColor());
  }
  // Keeps a private copy, so the cell does not depend on the caller's row staying alive. Each
  // render installs a new object, so anyone still holding the earlier pointer keeps the earlier
  // row unchanged.
  tapHoldDict = std::make_shared<const nlohmann::ordered_json>(row);
}

void ZUStockTradeMainMyHoldCell::layoutSubviews() {
  UITableViewCell::layoutSubviews();
  const CGFloat width = contentView()->bounds().size.width;
  const Columns c = columnsFor(width);
  tavi::setFrameIfAlive(stockNameLabel, CGRectMake(c.x[0], 3, c.w[0], 19));
  tavi::setFrameIfAlive(stockCodeLabel, CGRectMake(c.x[0], 21, c.w[0], 16));
  tavi::setFrameIfAlive(currentAmountLabel, CGRectMake(c.x[1], 3, c.w[1], 19));
  tavi::setFrameIfAlive(enableAmountLabel, CGRectMake(c.x[1], 21, c.w[1], 16));
  tavi::setFrameIfAlive(lastPriceLabel, CGRectMake(c.x[2], 3, c.w[2], 19));
  tavi::setFrameIfAlive(costPriceLabel, CGRectMake(c.x[2], 21, c.w[2], 16));
  // Inset by 10 on the left so that the coloured badge stands clear of the price column.
  tavi::setFrameIfAlive(profitRatioLabel, CGRectMake(c.x[3] + 10, 8, c.w[3] - 10, 24));
  // Fits in the left margin: it ends at 17, before the name column starts at 20.
  tavi::setFrameIfAlive(heavilyHoldLabel, CGRectMake(4, 5, 13, 13));
  if (auto line = contentView()->viewWithTag(1)) line->setFrame(CGRectMake(0, 39.5, width, 0.5));
}

// ---- Summary

void ZUStockTradeMainInfoCell::awakeFromNib() {
  UITableViewCell::awakeFromNib();
  for (const auto* label : {&sumIncomeBalance, &todayIncomeBalance, &marketValue, &assetValue, &enableBalance, &fetchBalance}) {
    if (auto l = label->lock()) {
      l->setAdjustsFontSizeToFitWidth(true);
      l->setMinimumScaleFactor(0.5);
    }
  }
  UIViewShadow::addDefaultShadow(*contentView());
}

// Stores the mode and rebuilds the strip's icon and title. It does not refresh the figures, and
// renderMainAssetInfo reads the mode for the withdrawable amount, so set the mode before
// rendering.
void ZUStockTradeMainInfoCell::setIsTradeOrSimulator(bool isTrade) {
  isTradeOrSimulator_ = isTrade;
  auto top = topView.lock();
  if (!top) return;
  // Clears the previous icon and title, so repeated calls do not pile them up. The loop walks a
  // copy of the list because each removal changes the view's own.
  for (auto subviews = top->subviews(); const auto& sub : subviews) sub->removeFromSuperview();
  auto icon = std::make_shared<UIImageView>(CGRectMake(0, 0, 14, 14));
  icon->setImage(UIImage::imageNamed(isTrade ? "icon_trader_1" : "icon_simulation"));
  auto label = trade::makeLabel(CGRectZero, 10, kGrey, NSTextAlignment::Right);
  if (!isTrade) {
    label->setText("模拟炒股区");
  } else {
    const std::string& account = ZUProfileManager::manager().currentAccount();
    // Shows the first three and last two characters with a fixed run of seven stars between, so
    // 12345678 becomes 123*******78. An account of three characters or fewer leaves the title
    // empty.
    if (account.size() > 3) {
      label->setText(tavi::format("汇岚证券  %s*******%s", account.substr(0, 3).c_str(),
                                  account.substr(account.size() - 2).c_str()));
    }
  }
  // Must come before placeTitle, which takes the label's size as it finds it.
  label->sizeToFit();
  top->addSubview(icon);
  top->addSubview(label);
  titleLabel_ = label;
  titleIcon_ = icon;
  placeTitle();
}

// Aligns the title to the right edge of the strip with the icon to its left, both centred
// vertically. In a strip 375 wide, a title 60 wide starts at 305 and the icon at 286. Does nothing
// until setIsTradeOrSimulator has created both views.
void ZUStockTradeMainInfoCell::placeTitle() {
  auto top = topView.lock();
  auto label = titleLabel_.lock();
  auto icon = titleIcon_.lock();
  if (!top || !label || !icon) return;
  const CGRect strip = top->bounds();
  const CGSize size = label->frame().size;
  label->setFrame(CGRectMake(strip.size.width - 10 - size.width, (strip.size.height - size.height) / 2, size.width,
                             size.height));
  const CGRect l = label->frame();
  icon->setFrame(CGRectMake(l.origin.x - 5 - 14, l.origin.y + (l.size.height - 14) / 2, 14, 14));
}

void ZUStockTradeMainInfoCell::renderMainAssetInfo(const ZUAccountBalanceInfoModel* model) {
  // Stands in for a null model, so every figure is still rewritten and a reused cell does not show
  // the previous account's numbers.
  const ZUAccountBalanceInfoModel empty;
  const ZUAccountBalanceInfoModel& m = model ? *model : empty;
  auto set = [](const std::weak_ptr<UILabel>& label, const std::string& value) {
    if (auto l = label.lock()) l->setText(NSStringStock::getFormatValue(value));
  };
  set(marketValue, m.marketValue);
  set(assetValue, m.assetBalance);
  set(enableBalance, m.enableBalance);
  if (auto l = fetchBalance.lock()) {
    // The simulated account has nothing to withdraw.
    l->setText(isTradeOrSimulator_ ? NSStringStock::getFormatValue(m.fetchBalance) : "0");
  }
  set(sumIncomeBalance, m.sumIncomeBalance);
  // The sign comes from the model's raw string, not from the formatted text. Empty or non-numeric
  // text parses as 0 and takes the colour for zero. The total is coloured through its text, while
  // today's figure below keeps white text on a coloured background.
  if (auto l = sumIncomeBalance.lock()) l->setTextColor(trade::profitColor(std::strtof(m.sumIncomeBalance.c_str(), nullptr)));
  set(todayIncomeBalance, m.todayIncomeBalance);
  if (auto l = todayIncomeBalance.lock()) {
    l->setBackgroundColor(trade::profitColor(std::strtof(m.todayIncomeBalance.c_str(), nullptr)));
  }
}

void ZUStockTradeMainInfoCell::layoutSubviews() {
  UITableViewCell::layoutSubviews();
  auto content = contentView();
  const CGFloat width = content->bounds().size.width;
  if (auto top = topView.lock()) top->setFrame(CGRectMake(0, 0, width, kTopHeight));
  // Has to follow the strip's new frame, since the title is positioned from the strip's bounds.
  placeTitle();
  // At a width of 375 this is 172.5, so the second column starts at 202.5.
  const CGFloat half = (width - 30) / 2;
  auto place = [&](int tag, CGRect frame) {
    if (auto v = content->viewWithTag(tag)) v->setFrame(frame);
  };
  place(10, CGRectMake(15, 40, half, 16));
  place(11, CGRectMake(15 + half + 15, 40, half, 16));
  if (auto l = sumIncomeBalance.lock()) l->setFrame(CGRectMake(15, 58, half, 30));
  // The width is capped at 120 to keep the coloured background from filling the whole column.
  if (auto l = todayIncomeBalance.lock()) l->setFrame(CGRectMake(15 + half + 15, 60, std::min<CGFloat>(half, 120), 26));
  const CGFloat quarter = (width - 30) / 4;
  // Same order as caption tags 12 to 15. At a width of 375 a quarter is 86.25, so the pairs start
  // at 15, 101.25, 187.5 and 273.75, each 4 points narrower than its slot to leave a gap.
  const std::weak_ptr<UILabel>* values[] = {&marketValue, &assetValue, &enableBalance, &fetchBalance};
  for (int i = 0; i < 4; ++i) {
    place(12 + i, CGRectMake(15 + quarter * i, 104, quarter - 4, 16));
    if (auto l = values[i]->lock()) l->setFrame(CGRectMake(15 + quarter * i, 124, quarter - 4, 22));
  }
}

// ---- Holdings header

std::shared_ptr<ZUStockTradeMainMyHoldHeadView> ZUStockTradeMainMyHoldHeadView::create() {
  return tavi::InterfaceBuilder::loadObject<ZUStockTradeMainMyHoldHeadView>("ZUStockTradeMainMyHoldHeadView");
}

void ZUStockTradeMainMyHoldHeadView::layoutSubviews() {
  UIView::layoutSubviews();
  const CGFloat width = bounds().size.width;
  if (auto title = viewWithTag(1)) title->setFrame(CGRectMake(15, 0, width - 30, 30));
  if (auto line = viewWithTag(2)) line->setFrame(CGRectMake(0, 30, width, 0.5));
  // Same column split as the holding rows, so captions line up when the header and the rows are
  // equally wide.
  const Columns c = columnsFor(width);
  for (int i = 0; i < 4; ++i) {
    if (auto caption = viewWithTag(10 + i)) caption->setFrame(CGRectMake(c.x[i], 30, c.w[i], 30));
  }
}
