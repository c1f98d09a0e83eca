/*
 * Runs the row of actions under a stock: buy, sell, ask-friends and the watch-list switch. The
 * first three end in a call to the delegate, buy and sell after passing mayTrade. The watch-list
 * button sends a request instead, and a successful answer changes the local store first and the
 * button second. showFavourite sets that button's title and action together, and requesting_ holds
 * back a second change until the first is answered.
 */
#include "stock/zu_trend_bottom_bar_view.h"

#include <algorithm>
#include <tuple>
#include <vector>

#include <nlohmann/json.hpp>

#include "account/profile/zu_profile_manager.h"
#include "api/zu_https_request_manager.h"
#include "app/zu_core_data_busi_manager.h"
#include "app/zu_hint_tool.h"
#include "platform/foundation/log.h"
#include "platform/ui/alert.h"
#include "platform/ui/font.h"
#include "platform/ui/label.h"
#include "platform/ui/interface_builder.h"
#include "quotekit/model/stock.h"

std::shared_ptr<ZUTrendBottomBarView> ZUTrendBottomBarView::create() {
  return tavi::InterfaceBuilder::loadObject<ZUTrendBottomBarView>("ZUTrendBottomBarView");
}

void ZUTrendBottomBarView::awakeFromNib() {
  UIView::awakeFromNib();
  for (const auto& outlet : {buyButton, sellButton, daTingButton}) {
    // 19 is half the 38-point height set in layoutSubviews, which gives the buttons round ends;
    // change the two together.
    if (auto button = outlet.lock()) button->layer().setCornerRadius(19);
  }
  if (auto sell = sellButton.lock()) {
    // White on the bar's white background, so the border is what outlines this button.
    sell->setBackgroundColor(UIColor::whiteColor());
    sell->layer().setBorderWidth(1);
    sell->layer().setBorderColor(UIColor(1, 136.0 / 255, 26.0 / 255, 1));
  }
}

// The watch-list button keeps the room its longer title needs; buy, sell and ask-friends share what
// is left in their 80:80:90 proportions.
void ZUTrendBottomBarView::layoutSubviews() {
  UIView::layoutSubviews();
  constexpr CGFloat kFavWidth = 88, kTop = 6, kHeight = 38;
  const CGFloat width = bounds().size.width;
  // 37 is the fixed space: 10 at the left, gaps of 8, 8 and 6, and 5 at the right. 250 is 80 + 80
  // + 90. At width 375 the share is 250 / 250 = 1 and the watch-list button spans 282 to 370; at
  // 320 it is 0.78, giving widths of 62.4, 62.4 and 70.2.
  const CGFloat share = std::max<CGFloat>(0, width - kFavWidth - 37) / 250;
  CGFloat x = 10;
  for (const auto& [outlet, part, gap] : {std::tuple{buyButton, 80, 8}, std::tuple{sellButton, 80, 8},
                                          std::tuple{daTingButton, 90, 6}}) {
    if (auto button = outlet.lock()) button->setFrame(CGRectMake(x, kTop, part * share, kHeight));
    // Advances even when a button is gone, so the others keep their places.
    x += part * share + gap;
  }
  if (auto fav = addFavButton.lock()) fav->setFrame(CGRectMake(x, kTop, kFavWidth, kHeight));
}

void ZUTrendBottomBarView::setStock(std::shared_ptr<VTStock> stock) {
  stock_ = std::move(stock);
  // A null stock counts as not stored, so the button then offers to add.
  showFavourite(isStored(stock_));
}

bool ZUTrendBottomBarView::isStored(const std::shared_ptr<VTStock>& stock) {
  return stock && ZUCoreDataBusiManager::manager().findStockByCodeType(stock->stockCode, stock->codeType()) != nullptr;
}

// A screen pushed over the stock's page (the search, the watch list) may have added or removed the
// stock: back on the page, the button shows what the store holds now. A request under way sets it
// when answered.
void ZUTrendBottomBarView::didMoveToWindow() {
  UIView::didMoveToWindow();
  if (window() && stock_ && !requesting_) showFavourite(isStored(stock_));
}

void ZUTrendBottomBarView::showFavourite(bool favourite) {
  auto button = addFavButton.lock();
  if (!button) return;
  auto self = sharedAs<ZUTrendBottomBarView>();
  // The old action comes off before the new one goes on; otherwise a tap after a change would run
  // both the add and the delete.
  button->removeTarget(this, std::string(), UIControlEventTouchUpInside);
  button->setTitle(std::string(favourite ? kDeleteTitle : kAddTitle), UIControlStateNormal);
  if (favourite) {
    button->addTarget(self, &ZUTrendBottomBarView::actionDelFavStock, UIControlEventTouchUpInside);
  } else {
    button->addTarget(self, &ZUTrendBottomBarView::actionAddFavStock, UIControlEventTouchUpInside);
  }
}

// Tells the user the reason itself, so callers just return on false. The account is tested before
// the market, so a user without one sees the alert whatever the stock.
bool ZUTrendBottomBarView::mayTrade() {
  if (ZUProfileManager::manager().simulatorAccount().value_or("").empty()) {
    auto alert = tavi::makeUI<UIAlertView>(std::string("提示"), std::string(kNoAccount), nullptr, std::string("确定"),
                                           std::vector<std::string>{});
    alert->show();
    return false;
  }
  // The conditional yields a temporary string, which this reference keeps alive to the end of the
  // function. With no stock it is empty and fails the prefix test below.
  const std::string& type = stock_ ? stock_->codeType() : std::string();
  if (!type.starts_with("XSHG") && !type.starts_with("XSHE")) {
    ZUHintTool::tool().showTextHUD(kNotYet, 1.0f);
    return false;
  }
  return true;
}

void ZUTrendBottomBarView::actionBuy(UIButton*) {
  if (!mayTrade()) return;
  if (auto target = delegate.lock()) target->trendBottomBarViewShouldBuy(*this);
}

void ZUTrendBottomBarView::actionSell(UIButton*) {
  if (!mayTrade()) return;
  if (auto target = delegate.lock()) target->trendBottomBarViewShouldSell(*this);
}

// Skips mayTrade, so asking friends works without an account and for other markets.
void ZUTrendBottomBarView::actionDaTing(UIButton*) {
  if (auto target = delegate.lock()) target->trendBottomBarViewShouldDaTing(*this);
}

void ZUTrendBottomBarView::actionAddFavStock(UIButton*) { requestAddFavStockWithStockCode(stock_); }
void ZUTrendBottomBarView::actionDelFavStock(UIButton*) { requestDeleteFavStockWithStockCode(stock_); }

// The answer comes on the main thread. The store and the button change in that same turn, and only
// then does the bar take taps again: a tap in between would have sent the same change a second time
// and stored the stock twice.
void ZUTrendBottomBarView::requestAddFavStockWithStockCode(const std::shared_ptr<VTStock>& stock) {
  // One flag serves both add and delete, so a delete can't overtake an add still under way. The
  // extra tap is dropped, not queued.
  if (!stock || requesting_) return;
  requesting_ = true;
  std::weak_ptr<ZUTrendBottomBarView> weak = sharedAs<ZUTrendBottomBarView>();
  // The parameter refers to stock_ when called from the button, but the callback captures its own
  // copy of the pointer. A setStock during the request therefore doesn't change which stock gets
  // stored.
  ZUHttpsRequestManager::manager().requestAddFavStockWithStockCode(
      stock->stockCode, stock->codeType(), [weak, stock](const ZUResult&, const std::optional<ZUError>& error) {
        auto self = weak.lock();
        // Cleared before the error test, so after a failure the button works again with its title
        // unchanged.
        if (self) self->requesting_ = false;
        if (error) return;
        (void)ZUCoreDataBusiManager::manager().insertStock(*stock);  // false: stored already, by another screen
        // The store has been updated by now even if the bar is gone; just the button and the hint
        // need the bar.
        if (!self) return;
        self->showFavourite(true);
        ZUHintTool::tool().showTextHUD(kAdded);
      });
}

// Mirrors the add: same flag, same captured stock, same order of store, button and hint.
void ZUTrendBottomBarView::requestDeleteFavStockWithStockCode(const std::shared_ptr<VTStock>& stock) {
  if (!stock || requesting_) return;
  requesting_ = true;
  std::weak_ptr<ZUTrendBottomBarView> weak = sharedAs<ZUTrendBottomBarView>();
  ZUHttpsRequestManager::manager().requestDeleteFavStockWithStockCode(
      stock->stockCode, stock->codeType(), [weak, stock](const ZUResult&, const std::optional<ZUError>& error) {
        auto self = weak.lock();
        if (self) self->requesting_ = false;
        if (error) return;
        // A stock missing from the store is logged and no more: the request succeeded, so the
        // button still turns to add.
        if (!ZUCoreDataBusiManager::manager().deleteStock(*stock)) {
          TAVI_LOG(Warning, "stock", "removed favourite not found in the local store: " + stock->stockCode);
        }
        if (!self) return;
        self->showFavourite(false);
        ZUHintTool::tool().showTextHUD(kDeleted);
      });
}

void registerZUTrendBottomBarViewNib() {
  tavi::InterfaceBuilder::registerNib("ZUTrendBottomBarView", [](const std::shared_ptr<UIResponder>&) {
    // Built with no width; until the owner sets one, the clamp in layoutSubviews keeps the shared
    // buttons at width 0. The height of 50 is the 38-point buttons with 6 above and below.
    auto root = tavi::makeUI<ZUTrendBottomBarView>(CGRectMake(0, 0, 0, 50));
    root->setBackgroundColor(UIColor::whiteColor());
    // Adds the button to the bar without a frame, since layoutSubviews places it through its
    // outlet.
    auto button = [&](const char* title, UIColor background, UIColor text) {
      auto b = UIButton::buttonWithType(UIButtonType::Custom);
      b->setTitle(std::string(title), UIControlStateNormal);
      b->setTitleColor(text, UIControlStateNormal);
      b->titleLabel()->setFont(UIFont::fontWithName("PingFangSC-Regular", 14));
      b->setBackgroundColor(background);
      root->addSubview(b);
      return b;
    };
    const UIColor orange(1, 136.0 / 255, 26.0 / 255, 1);
    auto buy = button("买入", orange, UIColor::whiteColor());
    auto sell = button("卖出", UIColor::whiteColor(), orange);
    auto ask = button("问问好友", UIColor::colorWithHex(0x199fdd), UIColor::whiteColor());
    // Gets no action here, unlike the other three: showFavourite attaches add or delete once a
    // stock is set.
    auto fav = button(ZUTrendBottomBarView::kAddTitle, UIColor::clearColor(), UIColor::colorWithHex(0x494949));
    buy->addTarget(root, &ZUTrendBottomBarView::actionBuy, UIControlEventTouchUpInside);
    sell->addTarget(root, &ZUTrendBottomBarView::actionSell, UIControlEventTouchUpInside);
    ask->addTarget(root, &ZUTrendBottomBarView::actionDaTing, UIControlEventTouchUpInside);
    root->buyButton = buy;
    root->sellButton = sell;
    root->daTingButton = ask;
    root->addFavButton = fav;
    return std::vector<std::shared_ptr<tavi::Object>>{root};
  });
}
