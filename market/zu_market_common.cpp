/*
 * Gives the market screens their shared pieces: a repeating refresh, quote labels and texts, stock
 * comparison, lenient reading of ranking entries, and ways to push screens and pin views. A quote
 * row is filled in two steps, with the name and code set here and the price and change left to the
 * caller. Opening a stock goes from pushStockDetail through stockDetailScreen to push, which logs
 * and gives up when there is no screen or no navigation controller. RepeatingRefresh keeps a timer
 * between calls; the rest are free functions.
 */
#include "market/zu_market_common.h"

#include <algorithm>
#include <nlohmann/json.hpp>

#include "app/zu_screen_routes.h"
#include "platform/foundation/log.h"
#include "platform/foundation/text.h"
#include "platform/foundation/timer.h"
#include "platform/ui/constraint.h"
#include "platform/ui/constraint_maker.h"
#include "platform/ui/label.h"
#include "platform/ui/navigation_controller.h"
#include "platform/ui/scroll_view.h"
#include "platform/ui/view_controller.h"
#include "quotekit/model/ascii_text.h"
#include "quotekit/model/quote_utils.h"
#include "quotekit/model/realtime.h"
#include "quotekit/model/stock.h"
#include "stock/stock_routes.h"

namespace market {

// Drops a running timer first, so one object never has two going. The callback reports whether to
// go on: returning false ends the timer from inside its own tick, which lets a refresh end once
// its owner is gone.
void RepeatingRefresh::start(double interval, std::function<bool()> refresh) {
  stop();
  timer_ = tavi::Timer::scheduledTimer(interval, true, [refresh = std::move(refresh)](tavi::Timer& t) {
    if (!refresh()) t.invalidate();
  });
  // A repeating timer would otherwise wait one full interval before its first tick.
  timer_->fire();
}

void RepeatingRefresh::stop() {
  if (timer_) timer_->invalidate();
  timer_.reset();
}

UIColor rgb(double r, double g, double b) { return UIColor(r / 255, g / 255, b / 255, 1); }

UIFont regularFont(CGFloat size) { return UIFont::fontWithName("PingFangSC-Regular", size); }

std::shared_ptr<UILabel> makeLabel(CGRect frame, CGFloat size, UIColor color, NSTextAlignment alignment) {
  auto label = std::make_shared<UILabel>(frame);
  label->setFont(regularFont(size));
  label->setTextColor(color);
  label->setTextAlignment(alignment);
  return label;
}

// Places the labels from both edges: at width 375 the price spans 165 to 260 and the change 275 to
// 360. Their flexible left margins keep those distances from the right edge when the row is
// resized.
QuoteRowLabels addQuoteRowLabels(UIView& content, CGFloat width, CGFloat height) {
  QuoteRowLabels row;
  row.name = makeLabel(CGRectMake(15, 4, 150, height / 2 - 2), 15, rgb(51, 51, 51), NSTextAlignment::Left);
  row.code = makeLabel(CGRectMake(15, height / 2 + 1, 150, height / 2 - 5), 11, rgb(153, 153, 153),
                       NSTextAlignment::Left);
  row.price = makeLabel(CGRectMake(width - 210, 0, 95, height), 15, rgb(51, 51, 51), NSTextAlignment::Right);
  row.change = makeLabel(CGRectMake(width - 100, (height - 26) / 2, 85, 26), 14, UIColor::whiteColor(),
                         NSTextAlignment::Center);
  row.price->setAutoresizingMask(UIViewAutoresizingFlexibleLeftMargin);
  row.change->setAutoresizingMask(UIViewAutoresizingFlexibleLeftMargin);
  for (const auto& label : {row.name, row.code, row.price, row.change}) content.addSubview(label);
  return row;
}

std::optional<QuoteRowLabels> quoteRowWithNameAndCode(const std::weak_ptr<UILabel>& name,
                                                      const std::weak_ptr<UILabel>& code,
                                                      const std::weak_ptr<UILabel>& price,
                                                      const std::weak_ptr<UILabel>& change, const VTRealtime* realtime) {
  QuoteRowLabels row{name.lock(), code.lock(), price.lock(), change.lock()};
  if (!realtime || !row.name || !row.code || !row.price || !row.change) return std::nullopt;
  // A quote without a stock clears both texts, so a reused cell does not keep the previous stock's
  // name.
  row.name->setText(realtime->stock ? realtime->stock->stockName : std::string());
  row.code->setText(realtime->stock ? realtime->stock->stockCode : std::string());
  return row;
}

std::shared_ptr<UIView> makeQuoteListHead(const std::shared_ptr<UIView>& head, CGFloat width, const char* nameCaption) {
  head->setFrame(CGRectMake(0, 0, width, 30));
  head->setBackgroundColor(rgb(245, 245, 245));
  auto name = makeLabel(CGRectMake(15, 0, 150, 30), 12, rgb(135, 135, 135), NSTextAlignment::Left);
  // The same offsets as in addQuoteRowLabels, so that the captions stand over their columns;
  // change both together.
  auto price = makeLabel(CGRectMake(width - 210, 0, 95, 30), 12, rgb(135, 135, 135), NSTextAlignment::Right);
  auto change = makeLabel(CGRectMake(width - 100, 0, 85, 30), 12, rgb(135, 135, 135), NSTextAlignment::Center);
  name->setText(nameCaption);
  price->setText("最新价");
  change->setText("涨跌幅");
  price->setAutoresizingMask(UIViewAutoresizingFlexibleLeftMargin);
  change->setAutoresizingMask(UIViewAutoresizingFlexibleLeftMargin);
  head->setAutoresizingMask(UIViewAutoresizingFlexibleWidth);
  for (const auto& label : {name, price, change}) head->addSubview(label);
  return head;
}

std::string priceText(const VTRealtime& realtime) {
  const bool twoDecimals = realtime.stock && VTQuoteUtils::getMarketType(realtime.stock->codeType()) ==
                                                 VTMarketType::ShanghaiShenzhen;
  return tavi::format(twoDecimals ? "%.2f" : "%.3f", realtime.newPrice);
}

std::string changeRateText(const VTRealtime& realtime) {
  // The stored change is a fraction: 0.0123 becomes 1.23 and prints as 1.23%.
  const float percent = realtime.priceChangePercent * 100.0f;
  return tavi::format("%.2f%%", static_cast<double>(percent));
}

std::shared_ptr<VTStock> stockOf(const std::string& code, const std::string& codeType) {
  return VTStock::stockFromJson(nlohmann::ordered_json{{"stockCode", code}, {"codeType", codeType}});
}

bool sameStock(const VTStock& a, const VTStock& b) {
  // Both parts have to match, since a code such as 000001 is used in both Shanghai and Shenzhen.
  // Only the code type is compared without regard to case.
  return a.stockCode == b.stockCode && quotekit::equalsIgnoringAsciiCase(a.codeType(), b.codeType());
}

// Adds the page's rows in order, leaving out rows with no stock and those already listed, whose
// older quote stays. Each row is checked against the list as it grows, so a stock repeated within
// the page goes in once. The list itself must hold no null pointers, because the check
// dereferences them.
void appendUnlisted(std::vector<std::shared_ptr<VTRealtime>>& rows,
                    const std::vector<std::shared_ptr<VTRealtime>>& page) {
  for (const auto& row : page) {
    if (!row || !row->stock) continue;
    const bool listed = std::any_of(rows.begin(), rows.end(), [&](const std::shared_ptr<VTRealtime>& r) {
      return r->stock && sameStock(*r->stock, *row->stock);
    });
    if (!listed) rows.push_back(row);
  }
}

// A missing key and a value that is not a number, such as the text "387", both give 0.
long entryInteger(const nlohmann::ordered_json& entry, const char* key) {
  auto it = entry.find(key);
  return it != entry.end() && it->is_number() ? it->get<long>() : 0;
}

std::vector<std::string> splitCodes(const std::string& text) {
  auto pieces = tavi::split(text, ",");
  // Empty pieces go, so "SS.esa,,SZ.esa" gives two codes and an empty text gives none.
  std::erase(pieces, std::string());
  return pieces;
}

void push(UIViewController& from, const std::shared_ptr<UIViewController>& screen, bool hidesBottomBar) {
  auto navigation = from.navigationController();
  if (!screen || !navigation) {
    TAVI_LOG(Warning, "market", std::string("not pushed: ") + (screen ? "no navigation stack" : "no such screen"));
    return;
  }
  // The navigation controller looks at this flag during the push, so it has to be set before.
  screen->setHidesBottomBarWhenPushed(hidesBottomBar);
  navigation->pushViewController(screen, true);
}

void pushStockDetail(UIViewController& from, const std::shared_ptr<VTStock>& stock, bool hidesBottomBar,
                     bool isFromSearch) {
  if (!stock) return;
  push(from, stockDetailScreen(stock, isFromSearch), hidesBottomBar);
}

std::shared_ptr<UIViewController> stockDetailScreen(const std::shared_ptr<VTStock>& stock, bool isFromSearch) {
  return ZUScreenWithClass<ZUStockDetailScreen>(kZUStockDetailClass, [&](ZUStockDetailScreen& screen) {
    screen.setStock(stock);
    screen.setIsFromSearch(isFromSearch);
  });
}

void pinScrollContent(const std::shared_ptr<UIView>& host, const std::shared_ptr<UIScrollView>& scroll,
                      const std::shared_ptr<UIView>& content, CGFloat height) {
  std::weak_ptr<UIView> weakHost = host;
  std::weak_ptr<UIView> weakScroll = scroll;
  tavi::makeConstraints(scroll, [weakHost](tavi::ConstraintMaker& make) {
    if (auto h = weakHost.lock()) make.edges().equalTo(h);
  });
  tavi::makeConstraints(content, [weakScroll, height](tavi::ConstraintMaker& make) {
    auto s = weakScroll.lock();
    if (!s) return;
    make.top().left().equalTo(s);
    // Matching the scroll view's width rules out sideways scrolling; the height is the caller's
    // sum, since nothing here measures the subviews.
    make.width().equalTo(s);
    make.height().equalTo(height);
  });
  scroll->setContentSize(CGSizeMake(0, height));
}

void pinCardUnderNavigationBar(UIViewController& screen, const std::shared_ptr<UIView>& card) {
  std::weak_ptr<UIView> weak = screen.view();
  auto guide = tavi::topLayoutGuide(screen.sharedAs<UIViewController>());
  tavi::makeConstraints(card, [weak, guide](tavi::ConstraintMaker& make) {
    auto v = weak.lock();
    if (!v) return;
    make.top().equalTo(tavi::anchor(guide, NSLayoutAttribute::Bottom)).offset(10);
    make.left().equalTo(v).offset(10);
    make.right().bottom().equalTo(v).offset(-10);
  });
}

}  // namespace market
