/*
 * Builds and fills the views of a trade dynamics page: a profile head over a cover picture, cells
 * for summary figures, transfers, holdings and favourite stocks, and the section heads and empty
 * views around them. registerTradeDynamicViewNibs ties view names to factories, so it has to run
 * before a create() or a dequeue asks for one of those names. The outer list cells own an inner
 * table or collection, serve as its data source and delegate, keep the last list they accepted and
 * reload; inner cells then draw one entry at a time. Taps leave through blocks set by the owner or
 * through notifications. Covers arrive asynchronously, and a request counter shared by the head's
 * methods decides which one may still appear.
 */
#include "friends/dynamics/zu_my_trade_dynamic_views.h"

#include <any>
#include <cmath>

#include <nlohmann/json.hpp>

#include "account/profile/zu_profile_manager.h"
#include "api/zu_https_request_manager.h"
#include "api/zu_request_manager.h"
#include "platform/foundation/text.h"
#include "quotekit/views/rise_fall_colors.h"
#include "app/uiimage_create.h"
#include "app/uiview_badge.h"
#include "app/uiview_shadow.h"
#include "platform/foundation/json.h"
#include "platform/foundation/notification_center.h"
#include "platform/ui/gesture.h"
#include "platform/ui/image_view_web_cache.h"
#include "platform/ui/interface_builder.h"
#include "platform/ui/window.h"
#include "quotekit/model/quote_utils.h"
#include "quotekit/model/realtime.h"
#include "quotekit/model/stock.h"
#include "quotekit/views/uilabel_stock_style.h"

using Json = nlohmann::ordered_json;

namespace {

// UIColor takes its channels as fractions from 0 to 1, hence the division of each 8-bit value by
// 255.0; 63 becomes about 0.247. The decimal point matters, as an integer division would give 0.
const UIColor kDark(63.0 / 255, 69.0 / 255, 63.0 / 255, 1);
const UIColor kGrey(117.0 / 255, 117.0 / 255, 117.0 / 255, 1);
const UIColor kPageGrey(244.0 / 255, 244.0 / 255, 244.0 / 255, 1);

std::shared_ptr<UILabel> makeLabel(CGRect frame, CGFloat size, UIColor colour,
                                   NSTextAlignment alignment = NSTextAlignment::Left) {
  auto label = std::make_shared<UILabel>(frame);
  label->setFont(UIFont::fontWithName("PingFangSC-Regular", size));
  label->setTextColor(colour);
  label->setTextAlignment(alignment);
  return label;
}

CGFloat screenWidth() { return UIScreen::mainScreen().bounds().size.width; }

// Ties a name to a factory for table cells. The same name becomes the cell's reuse identifier, so
// it has to match the text used at dequeue. The lambda keeps only the pointer to the name, which
// must therefore outlive the registration, as a string literal does. build() follows makeUI
// because the build methods call sharedAs, which needs an object already owned by a shared
// pointer.
template <class Cell>
void registerCellNib(const char* name) {
  tavi::InterfaceBuilder::registerNib(name, [name](const std::shared_ptr<UIResponder>&) {
    auto cell = tavi::makeUI<Cell>(UITableViewCellStyle::Default, name);
    cell->setSelectionStyle(UITableViewCellSelectionStyle::None);
    cell->build();
    return std::vector<std::shared_ptr<tavi::Object>>{cell};
  });
}

// The counterpart for collection cells, which are made from a frame. 88 by 100 is only a starting
// size: the labels are laid out for 88 points and stretch when the collection gives the item its
// real width.
template <class Cell>
void registerItemNib(const char* name) {
  tavi::InterfaceBuilder::registerNib(name, [](const std::shared_ptr<UIResponder>&) {
    auto cell = tavi::makeUI<Cell>(CGRectMake(0, 0, 88, 100));
    cell->build();
    return std::vector<std::shared_ptr<tavi::Object>>{cell};
  });
}

// "%.2f" in Shanghai and Shenzhen, "%.3f" elsewhere.
std::string priceText(const VTRealtime& quote) {
  // A quote without a stock has no market to ask about and takes the three-decimal form. A price
  // of 12.5 reads 12.50 for a mainland stock and 12.500 otherwise.
  const bool aShare = quote.stock && VTQuoteUtils::getMarketType(quote.stock->codeType()) == VTMarketType::ShanghaiShenzhen;
  return tavi::format(aShare ? "%.2f" : "%.3f", quote.newPrice);
}

// The change is held as a fraction, so it is multiplied by 100 for display: 0.0123 becomes 1.23%.
// The colouring works from the whole quote, not from the text just set.
void showChange(UILabel& label, const VTRealtime& quote) {
  label.setText(tavi::format("%.2f%%", static_cast<double>(quote.priceChangePercent) * 100));
  UILabelStockStyle::settingAppearance2WithStockRealtime(label, &quote);
}

}  // namespace

UIColor ZUDynamicSignColor(double value, UIColor zero) { return tavi::changeColor(value, zero); }

// ---- Head

std::shared_ptr<ZUMyTradeDynamicTopHead> ZUMyTradeDynamicTopHead::create() {
  // The registered factory runs build() before handing the head over, so the subviews exist by the
  // time a caller renders into them.
  return tavi::InterfaceBuilder::loadObject<ZUMyTradeDynamicTopHead>("ZUMyTradeDynamicTopHead");
}

// The observer was registered under the raw this pointer, so the entry has to go before that
// address stops being valid.
ZUMyTradeDynamicTopHead::~ZUMyTradeDynamicTopHead() { tavi::NotificationCenter::defaultCenter().removeObserver(this); }

// Needs an object already held by a shared pointer, because sharedAs is used below. Run it once
// per head: another run would add a second set of subviews, a second tap recognizer and a second
// observer.
void ZUMyTradeDynamicTopHead::build() {
  const CGFloat width = screenWidth();
  setFrame(CGRectMake(0, 0, width, 180));
  setClipsToBounds(true);
  backgroundImageView = std::make_shared<UIImageView>(bounds());
  backgroundImageView->setAutoresizingMask(UIViewAutoresizingFlexibleWidth | UIViewAutoresizingFlexibleHeight);
  backgroundImageView->setContentMode(UIViewContentMode::ScaleAspectFill);
  // Under the picture (and while it loads) a dark ground keeps the white texts readable.
  backgroundImageView->setBackgroundColor(UIColor(63.0 / 255, 69.0 / 255, 63.0 / 255, 1));
  // The avatar is centred across the width: at 320 points it starts at 118. A radius of 42 is half
  // of 84, which turns the square into a circle, and clipping makes the picture follow that edge.
  avatarImageView = std::make_shared<UIImageView>(CGRectMake((width - 84) / 2, 24, 84, 84));
  avatarImageView->layer().setCornerRadius(42);
  avatarImageView->setClipsToBounds(true);
  avatarImageView->layer().setBorderWidth(3);
  avatarImageView->layer().setBorderColor(UIColor::whiteColor());
  nicknameLabel = makeLabel(CGRectMake(20, 116, width - 40, 24), 17, UIColor::whiteColor(), NSTextAlignment::Center);
  profileLabel = makeLabel(CGRectMake(20, 142, width - 40, 20), 13, UIColor::whiteColor(), NSTextAlignment::Center);
  // Later subviews are drawn over earlier ones, so the background has to come first or it would
  // cover the avatar and the texts.
  for (const std::shared_ptr<UIView>& view :
       std::vector<std::shared_ptr<UIView>>{backgroundImageView, avatarImageView, nicknameLabel, profileLabel}) {
    addSubview(view);
  }
  auto self = sharedAs<ZUMyTradeDynamicTopHead>();
  // The recognizer sits on the head itself, so a tap on the avatar or the texts also counts as a
  // request to change the background.
  addGestureRecognizer(std::make_shared<UITapGestureRecognizer>(
      tavi::bindAction(self, &ZUMyTradeDynamicTopHead::actionChangeBackgroundImage)));
  // The notification handler holds the head weakly. A strong pointer stored in the centre would
  // keep the head alive, and the destructor that removes the observer would never run.
  std::weak_ptr<ZUMyTradeDynamicTopHead> weak = self;
  tavi::NotificationCenter::defaultCenter().addObserver(this, kZUUpdateBackgroundNotification, nullptr,
                                                        [weak](const tavi::Notification& n) {
                                                          if (auto head = weak.lock()) head->updateBacgroundImage(n);
                                                        });
}

void ZUMyTradeDynamicTopHead::actionChangeBackgroundImage() {
  if (changeBackgroundImageBlock) changeBackgroundImageBlock();
}

// Shows an image that is already at hand, blurring it on the calling thread. Raising the counter
// first makes any download or queued blur still under way fail its comparison later, so it cannot
// replace this picture. If the blur yields nothing, the plain image is used.
void ZUMyTradeDynamicTopHead::showBlurred(const std::shared_ptr<UIImage>& image) {
  ++coverRequest_;
  auto blurred = image ? UIImageCreate::addBlurEffect(image) : nullptr;
  fadeIn(blurred ? blurred : image);
}

// The new image is set while alpha goes to 0, which gives the animation a starting point and lets
// the dark ground show through for a moment. The block holds the image view itself, not the head,
// so the view lasts as long as the block does.
void ZUMyTradeDynamicTopHead::fadeIn(const std::shared_ptr<UIImage>& image) {
  backgroundImageView->setImage(image);
  backgroundImageView->setAlpha(0);
  auto view = backgroundImageView;
  UIView::animateWithDuration(0.2, [view] { view->setAlpha(1); });
}

// The cover is blurred off the main thread; a cover asked for since then wins.
void ZUMyTradeDynamicTopHead::blurAndShow(const std::shared_ptr<UIImage>& image, uint64_t request) {
  // request is the number loadBackground drew for this cover. It is passed along, not read again,
  // because the counter may have moved on by the time the blur is done.
  std::weak_ptr<ZUMyTradeDynamicTopHead> weak = sharedAs<ZUMyTradeDynamicTopHead>();
  // The comparison is repeated here although loadBackground made it already, since another cover
  // can be asked for during the blur. If request 4 finishes when the counter stands at 5, its
  // picture is dropped.
  const bool queued = UIImageCreate::blurOnPictureQueue(image, [weak, request](UIImagePtr blurred) {
    auto head = weak.lock();
    if (head && head->coverRequest_ == request) head->fadeIn(blurred);
  });
  // When the queue does not take the job its callback cannot be counted on, so the unblurred
  // picture is shown at once.
  if (!queued) fadeIn(image);
}

// An uploaded picture on the operator's host is fetched with the token of the moment as its last
// segment; the token goes to no other host and into no cache key.
std::string backgroundLoadingAddress(const std::string& address) {
  // Cuts an address down to its scheme and host. The search for the closing slash starts 3
  // characters past the scheme, beyond "://", whose own slashes would otherwise end the cut too
  // early. Without a path, find returns npos and substr keeps the whole text; without a scheme the
  // result is empty.
  auto originOf = [](const std::string& text) {
    const size_t scheme = text.find("://");
    return scheme == std::string::npos ? std::string() : text.substr(0, text.find('/', scheme + 3));
  };
  const std::string origin = originOf(address);
  // Takes the text after the final slash. If there is no slash, npos + 1 wraps to 0 and the whole
  // address is taken.
  const std::string last = address.substr(address.rfind('/') + 1);
  // The address goes back unchanged if it has no scheme, lies on another origin, ends in a segment
  // with a dot, or has nothing after its origin but a slash. The test for an empty origin is
  // needed: with no base URL configured the other side is empty too, and two empty texts would
  // compare equal.
  if (origin.empty() || origin != originOf(ZUHttpsRequestManager::hostBaseUrl().value_or("")) ||
      last.find('.') != std::string::npos || address.size() <= origin.size() + 1) {
    return address;
  }
  return address + "/" + ZUProfileManager::manager().accessToken().value_or("");
}

// Draws a new request number, which outdates every cover asked for earlier. The loader gets two
// addresses: the one to fetch from, which may end in a token, and the plain one, which stays the
// same for a picture when the token changes.
void ZUMyTradeDynamicTopHead::loadBackground(const std::string& address) {
  const uint64_t request = ++coverRequest_;
  std::weak_ptr<ZUMyTradeDynamicTopHead> weak = sharedAs<ZUMyTradeDynamicTopHead>();
  tavi::loadImageWithURL(backgroundLoadingAddress(address), address, [weak, request](std::shared_ptr<UIImage> image) {
    auto head = weak.lock();
    // A null image leaves the present cover alone, and so does a result whose number is no longer
    // the latest or whose head is gone.
    if (head && image && head->coverRequest_ == request) head->blurAndShow(image, request);
  });
}

// Fills the head from one user record. The texts and avatar placeholder are set at once, while a
// remote cover follows later through loadBackground. Each call takes a new cover request, so on
// quick repeated calls only the last cover counts.
void ZUMyTradeDynamicTopHead::renderUserInfo(const Json& info) {
  tavi::setImageWithURL(avatarImageView, tavi::stringValue(info, "user_avatar"), UIImage::imageNamed("icon_avatar_default"));
  nicknameLabel->setText(tavi::stringValue(info, "nick_name"));
  profileLabel->setText(tavi::oneLine(tavi::stringValue(info, "profile")));
  const std::string background = tavi::stringValue(info, "backgroud");
  // rfind with position 0 can match only at the very start, which makes it a prefix test. Anything
  // else, an empty text included, leads to the bundled picture.
  if (background.rfind("http://", 0) == 0 || background.rfind("https://", 0) == 0) {
    loadBackground(background);
  } else {
    showBlurred(UIImage::imageNamed("Group 11"));
  }
}

void ZUMyTradeDynamicTopHead::updateBacgroundImage(const tavi::Notification& notification) {
  // Only the signed-in user's own head takes a new background.
  if (!followsBackgroundUpdates) return;
  // The pointer form of any_cast gives null on a type mismatch where the reference form would
  // throw. The sender has to post a std::string; a string literal would be held as const char* and
  // ignored here.
  if (const auto* address = std::any_cast<std::string>(&notification.object())) loadBackground(*address);
}

// ---- Brief info

void ZUMyTradeDynamicBriefInfoCell::build() {
  // Three equal columns share the width: at 320 points each is about 106.7 wide and they start at
  // 0, 106.7 and 213.3. Each figure stands at y 18 with its caption below it at y 50.
  const CGFloat third = screenWidth() / 3;
  setFrame(CGRectMake(0, 0, screenWidth(), 84));
  const char* titles[] = {"仓位", "收益率", "打听"};
  for (int i = 0; i < 3; ++i) {
    contentView()->addSubview(makeLabel(CGRectMake(third * i, 50, third, 20), 12, kGrey, NSTextAlignment::Center));
    // back() is the caption added one line earlier, which is what makes the static cast valid.
    // Adding another view between these two statements would break that.
    std::static_pointer_cast<UILabel>(contentView()->subviews().back())->setText(titles[i]);
  }
  stockRatioLabel = makeLabel(CGRectMake(0, 18, third, 28), 20, kDark, NSTextAlignment::Center);
  incomeRatioLabel = makeLabel(CGRectMake(third, 18, third, 28), 20, kDark, NSTextAlignment::Center);
  inquireNumLabel = makeLabel(CGRectMake(third * 2, 18, third, 28), 20, kDark, NSTextAlignment::Center);
  // The button covers the whole third column and is added after the labels, so it lies on top and
  // takes touches on the figure as well as on the caption.
  inquireButton = tavi::makeUI<UIButton>(CGRectMake(third * 2, 0, third, 84));
  inquireButton->addTarget(sharedAs<ZUMyTradeDynamicBriefInfoCell>(), &ZUMyTradeDynamicBriefInfoCell::actionShowInquireList,
                           UIControlEventTouchUpInside);
  for (const std::shared_ptr<UIView>& view :
       std::vector<std::shared_ptr<UIView>>{stockRatioLabel, incomeRatioLabel, inquireNumLabel, inquireButton}) {
    contentView()->addSubview(view);
  }
}

void ZUMyTradeDynamicBriefInfoCell::renderStockRatio(double ratio) {
  // The ratio is a fraction, so 0.256 is shown as 25.60%. The sign picks the colour, and the light
  // grey passed along is the one meant for zero.
  stockRatioLabel->setText(tavi::format("%.2f%%", ratio * 100));
  stockRatioLabel->setTextColor(ZUDynamicSignColor(ratio, UIColor(206.0 / 255, 206.0 / 255, 206.0 / 255, 1)));
}

void ZUMyTradeDynamicBriefInfoCell::renderIncomeRatio(double ratio) {
  incomeRatioLabel->setText(tavi::format("%.2f%%", ratio * 100));
  incomeRatioLabel->setTextColor(ZUDynamicSignColor(ratio, UIColor(206.0 / 255, 206.0 / 255, 206.0 / 255, 1)));
}

void ZUMyTradeDynamicBriefInfoCell::renderInquireNum(long long count) { inquireNumLabel->setText(tavi::format("%li", static_cast<long>(count))); }

void ZUMyTradeDynamicBriefInfoCell::actionShowInquireList() {
  // The block is optional; without one a tap has no effect.
  if (showInquireListBlock) showInquireListBlock();
}

// ---- Transfers

void ZUMyTradeDynamicTransferTableCell::build() {
  // The 20 points taken off match the inner table, which ZUMyTradeDynamicTransferCell insets by 10
  // on either side. If one changes, the other has to follow, or the right-hand button no longer
  // lines up with the edge.
  const CGFloat width = screenWidth() - 20;
  setFrame(CGRectMake(0, 0, width, 44));
  entrustDirectionLabel = makeLabel(CGRectMake(12, 12, 20, 20), 12, UIColor::whiteColor(), NSTextAlignment::Center);
  entrustDirectionLabel->layer().setCornerRadius(3);
  entrustDirectionLabel->setClipsToBounds(true);
  stockNameLabel = makeLabel(CGRectMake(40, 6, 110, 18), 14, kDark);
  stockCodeLabel = makeLabel(CGRectMake(40, 24, 110, 14), 11, kGrey);
  // On a 320 point screen width is 300, so the price runs from 150 to 210 and the button starts at
  // 224. The label takes up whatever a wider screen adds.
  dealPriceLabel = makeLabel(CGRectMake(150, 12, width - 240, 20), 13, kDark, NSTextAlignment::Right);
  // A price of four figures and its 成交 are wider than the room left at 320 points.
  dealPriceLabel->setAdjustsFontSizeToFitWidth(true);
  // Shrinking stops at 0.7 of the font size, here from 13 to 9.1 points; a text still too wide
  // after that is cut.
  dealPriceLabel->setMinimumScaleFactor(0.7);
  orderButton = tavi::makeUI<UIButton>(CGRectMake(width - 76, 10, 64, 24));
  orderButton->setTitle("跟买", UIControlStateNormal);
  orderButton->setTitleColor(UIColor::whiteColor(), UIControlStateNormal);
  orderButton->setBackgroundColor(UIColor(255.0 / 255, 77.0 / 255, 85.0 / 255, 1));
  // Half of the height of 24, which rounds both ends fully.
  orderButton->layer().setCornerRadius(12);
  orderButton->setClipsToBounds(true);
  orderButton->addTarget(sharedAs<ZUMyTradeDynamicTransferTableCell>(), &ZUMyTradeDynamicTransferTableCell::actionBuy,
                         UIControlEventTouchUpInside);
  for (const std::shared_ptr<UIView>& view : std::vector<std::shared_ptr<UIView>>{
           entrustDirectionLabel, stockNameLabel, stockCodeLabel, dealPriceLabel, orderButton}) {
    contentView()->addSubview(view);
  }
}

void ZUMyTradeDynamicTransferTableCell::renderTransferDict(const Json& transfer) {
  // The cell keeps its own copy because the buy button may be tapped long after this call, when
  // the list may have been replaced. Rendering a reused cell replaces the copy, so a tap reports
  // the row now on display.
  transferDict = std::make_shared<const Json>(transfer);
  // contains has to come before the lookup, since operator[] on a const JSON object is undefined
  // for a missing key. Only the value 1 counts as a purchase; any other value, a missing key or a
  // non-object is drawn as 卖.
  const bool buy = transfer.is_object() && transfer.contains("entrust_bs") && tavi::integerValue(transfer["entrust_bs"]) == 1;
  // Text, ground and text colour are set for both directions, because a reused cell still carries
  // the look of its former row.
  entrustDirectionLabel->setText(buy ? "买" : "卖");
  entrustDirectionLabel->setBackgroundColor(buy ? UIColor(74.0 / 255, 74.0 / 255, 74.0 / 255, 1)
                                                : UIColor(216.0 / 255, 216.0 / 255, 216.0 / 255, 1));
  entrustDirectionLabel->setTextColor(buy ? UIColor::whiteColor() : UIColor::blackColor());
  stockNameLabel->setText(tavi::stringValue(transfer, "stock_name"));
  stockCodeLabel->setText(tavi::stringValue(transfer, "stock_code"));
  // The same check before lookup as for the direction; a record without a price shows 0.00成交.
  const float price = transfer.is_object() && transfer.contains("deal_price")
                          ? static_cast<float>(tavi::doubleValue(transfer["deal_price"])) : 0.0f;
  dealPriceLabel->setText(tavi::format("%.2f成交", static_cast<double>(price)));
}

// Posts the row's whole record as the notification's object and leaves the buying to whoever
// observes it. Before the first render there is no record and a tap does nothing.
void ZUMyTradeDynamicTransferTableCell::actionBuy() {
  if (transferDict) tavi::NotificationCenter::defaultCenter().post(kZUBuyStockNotification, nullptr, *transferDict);
}

void ZUMyTradeDynamicTransferCell::build() {
  setBackgroundColor(kPageGrey);
  contentView()->setBackgroundColor(kPageGrey);
  tableView = tavi::makeUI<UITableView>(CGRectMake(10, 0, screenWidth() - 20, 44));
  // The inner table does not scroll, so the cell's height has to hold all its rows; those beyond
  // it would be out of reach.
  tableView->setScrollEnabled(false);
  UIViewShadow::addDefaultBorderWithCorner(*tableView);
  // An empty footer stops UITableView from drawing separator lines for blank rows below the last
  // transfer.
  tableView->setTableFooterView(std::make_shared<UIView>(CGRectZero));
  // The nib name has to be one registered in registerTradeDynamicViewNibs, and the identifier the
  // one cellForRowAtIndexPath asks for.
  tableView->registerNib("ZUMyTradeDynamicTransferTableCell", "ZUMyTradeDynamicTransferTableCell");
  auto self = sharedAs<ZUMyTradeDynamicTransferCell>();
  tableView->setDataSource(self);
  tableView->setDelegate(self);
  contentView()->addSubview(tableView);
}

// build() could only guess a height of one row. Once the cell has its real size, the table is
// stretched to it: a content view of 320 by 132 gives a table of 300 by 132 at x 10.
void ZUMyTradeDynamicTransferCell::layoutSubviews() {
  UITableViewCell::layoutSubviews();
  const CGRect bounds = contentView()->bounds();
  tableView->setFrame(CGRectMake(10, 0, bounds.size.width - 20, bounds.size.height));
}

// Null, non-array and empty lists are turned away, and the rows shown before stay. Since only
// arrays are stored, the row methods below can use size() and an index without checking the type
// again.
void ZUMyTradeDynamicTransferCell::renderUserTransfer(const ZUJsonList& transfers) {
  if (!transfers || !transfers->is_array() || transfers->empty()) return;
  userTransferArray = transfers;
  tableView->reloadData();
}

long ZUMyTradeDynamicTransferCell::numberOfRowsInSection(UITableView&, long) {
  return userTransferArray ? static_cast<long>(userTransferArray->size()) : 0;
}

UITableViewCellPtr ZUMyTradeDynamicTransferCell::cellForRowAtIndexPath(UITableView& table, const NSIndexPath& indexPath) {
  auto cell = std::dynamic_pointer_cast<ZUMyTradeDynamicTransferTableCell>(
      table.dequeueReusableCellWithIdentifier("ZUMyTradeDynamicTransferTableCell", indexPath));
  // The table must be given a cell, so a plain one stands in when the dequeued object is not of
  // the expected type.
  if (!cell) return std::make_shared<UITableViewCell>(UITableViewCellStyle::Default, "cell");
  cell->setSelectionStyle(UITableViewCellSelectionStyle::None);
  if (userTransferArray && indexPath.row < static_cast<long>(userTransferArray->size())) {
    cell->renderTransferDict((*userTransferArray)[static_cast<size_t>(indexPath.row)]);
  }
  return cell;
}

// ---- Holdings

void ZUMyTradeDynamicStockHoldTableCell::build() {
  const CGFloat width = screenWidth() - 20;
  setFrame(CGRectMake(0, 0, width, 30));
  stockNameLabel = makeLabel(CGRectMake(12, 5, 90, 20), 13, kDark);
  stockCodeLabel = makeLabel(CGRectMake(104, 5, 70, 20), 12, kGrey);
  maskLabel = makeLabel(CGRectMake(176, 8, 30, 14), 10, UIColor::whiteColor(), NSTextAlignment::Center);
  maskLabel->setText("重仓");
  maskLabel->setBackgroundColor(UIColor(255.0 / 255, 153.0 / 255, 0, 1));
  maskLabel->layer().setCornerRadius(3);
  maskLabel->setClipsToBounds(true);
  // Hidden until renderTradeBaseInfo decides for the row.
  maskLabel->setHidden(true);
  changeRateLabel = makeLabel(CGRectMake(width - 92, 5, 80, 20), 13, kDark, NSTextAlignment::Right);
  // Stands in for the change until a first quote is drawn into this cell.
  changeRateLabel->setText("--");
  for (const std::shared_ptr<UIView>& view :
       std::vector<std::shared_ptr<UIView>>{stockNameLabel, stockCodeLabel, maskLabel, changeRateLabel}) {
    contentView()->addSubview(view);
  }
}

// Draws what is known before a quote arrives. The mark is switched in both directions, as a reused
// cell may have had it visible.
void ZUMyTradeDynamicStockHoldTableCell::renderTradeBaseInfo(const Json& holding, bool isMostHold) {
  stockNameLabel->setText(tavi::stringValue(holding, "stock_name"));
  stockCodeLabel->setText(tavi::stringValue(holding, "stock_code"));
  maskLabel->setHidden(!isMostHold);
}

// Must run after renderTradeBaseInfo, because the quote's name and code are meant to replace those
// of the holding. A quote without a stock leaves them as they are and updates only the change.
void ZUMyTradeDynamicStockHoldTableCell::renderTradeRealtime(const VTRealtime& realtime) {
  if (realtime.stock) {
    stockNameLabel->setText(realtime.stock->stockName);
    stockCodeLabel->setText(realtime.stock->stockCode);
  }
  showChange(*changeRateLabel, realtime);
}

void ZUMyTradeDynamicStockHoldTableCell::setHighlighted(bool highlighted, bool animated) {
  UITableViewCell::setHighlighted(highlighted, animated);
  // Blinks only when the highlight begins; the call that ends it passes false and just goes
  // through the base class.
  if (highlighted) UIViewBlink::showBlink(contentView(), 2);
}

void ZUMyTradeDynamicStockHoldCell::build() {
  tableView = tavi::makeUI<UITableView>(CGRectMake(10, 0, screenWidth() - 20, 30));
  tableView->setScrollEnabled(false);
  UIViewShadow::addDefaultBorderWithCorner(*tableView);
  tableView->registerNib("ZUMyTradeDynamicStockHoldTableCell", "ZUMyTradeDynamicStockHoldTableCell");
  auto self = sharedAs<ZUMyTradeDynamicStockHoldCell>();
  tableView->setDataSource(self);
  tableView->setDelegate(self);
  contentView()->addSubview(tableView);
}

void ZUMyTradeDynamicStockHoldCell::layoutSubviews() {
  UITableViewCell::layoutSubviews();
  const CGRect bounds = contentView()->bounds();
  tableView->setFrame(CGRectMake(10, 0, bounds.size.width - 20, bounds.size.height));
}

// Holdings and quotes are stored separately and may arrive in either order, each causing a reload.
// The row count comes from the holdings, so quotes alone show nothing.
void ZUMyTradeDynamicStockHoldCell::renderStockTradeBaseInfo(const ZUJsonList& holdings) {
  tradeStockBaseInfoArray = holdings;
  tableView->reloadData();
}

// Quotes are matched to holdings by position: entry 2 is drawn in row 2 whatever stock it names.
// The list must therefore keep the order of the holdings, with a null entry where a quote is
// lacking.
void ZUMyTradeDynamicStockHoldCell::renderStockRealtimeArray(const ZURealtimeList& quotes) {
  tradeStockRealtimeArray = quotes;
  tableView->reloadData();
}

long ZUMyTradeDynamicStockHoldCell::numberOfRowsInSection(UITableView&, long) {
  // Unlike the transfer list, this one is stored unchecked, so the type is tested here; a
  // non-array gives 0 rows.
  return tradeStockBaseInfoArray && tradeStockBaseInfoArray->is_array() ? static_cast<long>(tradeStockBaseInfoArray->size()) : 0;
}

std::shared_ptr<UIView> ZUMyTradeDynamicStockHoldCell::viewForHeaderInSection(UITableView& table, long) {
  return std::make_shared<UIView>(CGRectMake(0, 0, table.bounds().size.width, 5));
}

UITableViewCellPtr ZUMyTradeDynamicStockHoldCell::cellForRowAtIndexPath(UITableView& table, const NSIndexPath& indexPath) {
  auto cell = std::dynamic_pointer_cast<ZUMyTradeDynamicStockHoldTableCell>(
      table.dequeueReusableCellWithIdentifier("ZUMyTradeDynamicStockHoldTableCell", indexPath));
  if (!cell) return std::make_shared<UITableViewCell>(UITableViewCellStyle::Default, "cell");
  cell->setSelectionStyle(UITableViewCellSelectionStyle::None);
  const auto row = static_cast<size_t>(indexPath.row);
  if (tradeStockBaseInfoArray && row < tradeStockBaseInfoArray->size()) {
    // The heavy-holding mark goes to the first row by position alone, with no figures compared, so
    // the order of the list decides who gets it.
    cell->renderTradeBaseInfo((*tradeStockBaseInfoArray)[row], row == 0);
  }
  // The quote comes second so that it overwrites the base texts. A shorter list or a null entry
  // leaves the row with its holding data.
  if (tradeStockRealtimeArray && row < tradeStockRealtimeArray->size() && (*tradeStockRealtimeArray)[row]) {
    cell->renderTradeRealtime(*(*tradeStockRealtimeArray)[row]);
  }
  return cell;
}

// Reports the tapped stock through tapStockBlock. The stock from the quote is preferred; otherwise
// one is put together from the holding, so rows respond before quotes have arrived.
void ZUMyTradeDynamicStockHoldCell::didSelectRowAtIndexPath(UITableView&, const NSIndexPath& indexPath) {
  if (!tapStockBlock) return;
  const auto row = static_cast<size_t>(indexPath.row);
  if (tradeStockRealtimeArray && row < tradeStockRealtimeArray->size() && (*tradeStockRealtimeArray)[row] &&
      (*tradeStockRealtimeArray)[row]->stock) {
    tapStockBlock((*tradeStockRealtimeArray)[row]->stock);
    return;
  }
  // Before its quote, the holding's own code and type still name the stock.
  if (!tradeStockBaseInfoArray || row >= tradeStockBaseInfoArray->size()) return;
  const Json& holding = (*tradeStockBaseInfoArray)[row];
  auto stock = std::make_shared<VTStock>();
  stock->stockCode = tavi::stringValue(holding, "stock_code");
  stock->stockName = tavi::stringValue(holding, "stock_name");
  stock->setCodeType(tavi::stringValue(holding, "stock_type"));
  // Both the code and the type are needed to name a stock, so a holding that lacks either does not
  // react to the tap.
  if (!stock->stockCode.empty() && !stock->codeType().empty()) tapStockBlock(stock);
}

// ---- Favourite stocks

void ZUMyTradeDynamicMyFavoriteStockInnerCell::build() {
  const CGFloat width = screenWidth() - 20;
  setFrame(CGRectMake(0, 0, width, 40));
  stockNameLabel = makeLabel(CGRectMake(12, 4, 100, 18), 14, kDark);
  stockCodeLabel = makeLabel(CGRectMake(12, 22, 100, 14), 11, kGrey);
  // With a width of 300 the price ends at 200 and the change at 288. Both are right aligned, which
  // keeps the figures of successive rows flush in their columns.
  lastPriceLabel = makeLabel(CGRectMake(width / 2 - 40, 10, 90, 20), 14, kDark, NSTextAlignment::Right);
  changeRateLabel = makeLabel(CGRectMake(width - 92, 10, 80, 20), 14, kDark, NSTextAlignment::Right);
  for (const std::shared_ptr<UIView>& view :
       std::vector<std::shared_ptr<UIView>>{stockNameLabel, stockCodeLabel, lastPriceLabel, changeRateLabel}) {
    contentView()->addSubview(view);
  }
}

void ZUMyTradeDynamicMyFavoriteStockInnerCell::renderStockRealtime(const VTRealtime& realtime) {
  // Name and code are emptied when the quote has no stock, so that a reused cell does not show its
  // former stock beside new figures.
  stockNameLabel->setText(realtime.stock ? realtime.stock->stockName : "");
  stockCodeLabel->setText(realtime.stock ? realtime.stock->stockCode : "");
  lastPriceLabel->setText(priceText(realtime));
  showChange(*changeRateLabel, realtime);
}

void ZUMyTradeDynamicMyFavoriteStockInnerCell::setHighlighted(bool highlighted, bool animated) {
  UITableViewCell::setHighlighted(highlighted, animated);
  if (highlighted) UIViewBlink::showBlink(sharedAs<UIView>(), 2);
}

void ZUMyTradeDynamicMyFavoriteStockCell::build() {
  tableView = tavi::makeUI<UITableView>(CGRectMake(10, 0, screenWidth() - 20, 40));
  tableView->setScrollEnabled(false);
  UIViewShadow::addDefaultBorderWithCorner(*tableView);
  // Turns off the separators, which also leaves no lines below the last row, so no empty footer is
  // needed as in the transfer table.
  tableView->setSeparatorStyle(UITableViewCellSeparatorStyle::None);
  tableView->registerNib("ZUMyTradeDynamicMyFavoriteStockInnerCell", "ZUMyTradeDynamicMyFavoriteStockInnerCell");
  auto self = sharedAs<ZUMyTradeDynamicMyFavoriteStockCell>();
  tableView->setDataSource(self);
  tableView->setDelegate(self);
  contentView()->addSubview(tableView);
}

void ZUMyTradeDynamicMyFavoriteStockCell::layoutSubviews() {
  UITableViewCell::layoutSubviews();
  const CGRect bounds = contentView()->bounds();
  tableView->setFrame(CGRectMake(10, 0, bounds.size.width - 20, bounds.size.height));
}

// The pointer is swapped before the reload, as the row methods read the list from the member. A
// null list clears the table.
void ZUMyTradeDynamicMyFavoriteStockCell::renderFavoriteStockRealtimeArray(const ZURealtimeList& quotes) {
  favStockRealtimeArray = quotes;
  tableView->reloadData();
}

long ZUMyTradeDynamicMyFavoriteStockCell::numberOfRowsInSection(UITableView&, long) {
  return favStockRealtimeArray ? static_cast<long>(favStockRealtimeArray->size()) : 0;
}

UITableViewCellPtr ZUMyTradeDynamicMyFavoriteStockCell::cellForRowAtIndexPath(UITableView& table, const NSIndexPath& indexPath) {
  auto cell = std::dynamic_pointer_cast<ZUMyTradeDynamicMyFavoriteStockInnerCell>(
      table.dequeueReusableCellWithIdentifier("ZUMyTradeDynamicMyFavoriteStockInnerCell", indexPath));
  if (!cell) return std::make_shared<UITableViewCell>(UITableViewCellStyle::Default, "cell");
  cell->setSelectionStyle(UITableViewCellSelectionStyle::None);
  const auto row = static_cast<size_t>(indexPath.row);
  if (favStockRealtimeArray && row < favStockRealtimeArray->size() && (*favStockRealtimeArray)[row]) {
    cell->renderStockRealtime(*(*favStockRealtimeArray)[row]);
  }
  return cell;
}

void ZUMyTradeDynamicMyFavoriteStockCell::didSelectRowAtIndexPath(UITableView&, const NSIndexPath& indexPath) {
  const auto row = static_cast<size_t>(indexPath.row);
  // A row whose quote is null still counts as a row, so it can be tapped; nothing is posted for
  // it.
  if (!favStockRealtimeArray || row >= favStockRealtimeArray->size() || !(*favStockRealtimeArray)[row]) return;
  // Favourites report a tap by notification, with the quote's stock pointer as the object, where
  // the holdings cell uses a block.
  tavi::NotificationCenter::defaultCenter().post(kZUStockDetailNotification, nullptr, (*favStockRealtimeArray)[row]->stock);
}

void ZUMyTradeDynamicMyFavStockCollectionCell::build() {
  setBackgroundColor(UIColor::whiteColor());
  stockNameLabel = makeLabel(CGRectMake(0, 14, 88, 18), 14, kDark, NSTextAlignment::Center);
  stockCodeLabel = makeLabel(CGRectMake(0, 32, 88, 14), 11, kGrey, NSTextAlignment::Center);
  lastPriceLabel = makeLabel(CGRectMake(0, 52, 88, 18), 14, kDark, NSTextAlignment::Center);
  changeRateLabel = makeLabel(CGRectMake(0, 72, 88, 16), 12, kDark, NSTextAlignment::Center);
  for (const std::shared_ptr<UIView>& view :
       std::vector<std::shared_ptr<UIView>>{stockNameLabel, stockCodeLabel, lastPriceLabel, changeRateLabel}) {
    // The frames assume the factory's width of 88, but items get theirs from
    // sizeForItemAtIndexPath, for instance 75. The flexible width keeps the centred texts in the
    // middle.
    view->setAutoresizingMask(UIViewAutoresizingFlexibleWidth);
    contentView()->addSubview(view);
  }
}

void ZUMyTradeDynamicMyFavStockCollectionCell::renderStockRealtime(const VTRealtime& realtime) {
  stockNameLabel->setText(realtime.stock ? realtime.stock->stockName : "");
  stockCodeLabel->setText(realtime.stock ? realtime.stock->stockCode : "");
  lastPriceLabel->setText(priceText(realtime));
  showChange(*changeRateLabel, realtime);
}

void ZUMyTradeDynamicMyFavStockCollectionCell::setHighlighted(bool highlighted) {
  UICollectionViewCell::setHighlighted(highlighted);
  if (highlighted) UIViewBlink::showBlink(sharedAs<UIView>(), 2);
}

// A tile without data or an action of its own; its tap is handled in didSelectItemAtIndexPath of
// the cell that owns the collection.
void ZUMyTradeDynamicMyFavStockAddCollectionCell::build() {
  setBackgroundColor(UIColor::whiteColor());
  auto plus = makeLabel(CGRectMake(0, 30, 88, 40), 30, kGrey, NSTextAlignment::Center);
  plus->setText("+");
  plus->setAutoresizingMask(UIViewAutoresizingFlexibleWidth);
  contentView()->addSubview(plus);
}

void ZUMyTradeDynamicMyFavStockCell::build() {
  // Left alignment keeps a short last row packed to the left. The item spacing of 0.5 set below is
  // part of the sum in sizeForItemAtIndexPath, so the two have to change together.
  auto layout = std::make_shared<UICollectionViewLeftAlignedLayout>();
  layout->minimumInteritemSpacing = 0.5;
  layout->minimumLineSpacing = 0.5;
  layout->sectionInset = UIEdgeInsets{};
  collectionView = tavi::makeUI<UICollectionView>(CGRectMake(10, 0, screenWidth() - 20, 100), layout);
  collectionView->setBackgroundColor(UIColor::whiteColor());
  collectionView->setScrollEnabled(false);
  UIViewShadow::addDefaultBorderWithCorner(*collectionView);
  collectionView->registerNib("ZUMyTradeDynamicMyFavStockCollectionCell", "ZUMyTradeDynamicMyFavStockCollectionCell");
  collectionView->registerNib("ZUMyTradeDynamicMyFavStockAddCollectionCell", "ZUMyTradeDynamicMyFavStockAddCollectionCell");
  auto self = sharedAs<ZUMyTradeDynamicMyFavStockCell>();
  collectionView->setDataSource(self);
  collectionView->setDelegate(self);
  contentView()->addSubview(collectionView);
}

void ZUMyTradeDynamicMyFavStockCell::layoutSubviews() {
  UITableViewCell::layoutSubviews();
  const CGRect bounds = contentView()->bounds();
  collectionView->setFrame(CGRectMake(10, 0, bounds.size.width - 20, bounds.size.height));
}

// fromType has to be stored before the reload, because it decides whether the item count includes
// the add tile.
void ZUMyTradeDynamicMyFavStockCell::renderFavoriteStockRealtimeArray(const ZURealtimeList& quotes, long long fromType) {
  from = fromType;
  favStockRealtimeArray = quotes;
  collectionView->reloadData();
}

long ZUMyTradeDynamicMyFavStockCell::numberOfItemsInSection(UICollectionView&, long) {
  const long quotes = favStockRealtimeArray ? static_cast<long>(favStockRealtimeArray->size()) : 0;
  // Only when from is 0 is a tile for adding a stock put after the quotes. Six quotes then give 7
  // items, and a null list gives just that tile; with any other value the counts are 6 and 0.
  return quotes + (from == 0 ? 1 : 0);
}

UICollectionViewCellPtr ZUMyTradeDynamicMyFavStockCell::cellForItemAtIndexPath(UICollectionView& view, const NSIndexPath& indexPath) {
  const auto item = static_cast<size_t>(indexPath.item());
  const size_t quotes = favStockRealtimeArray ? favStockRealtimeArray->size() : 0;
  // Indices from the number of quotes upward belong to the add tile. This return also covers a
  // null list, whose count is 0, so the list can be dereferenced below.
  if (item >= quotes) return view.dequeueReusableCellWithReuseIdentifier("ZUMyTradeDynamicMyFavStockAddCollectionCell", indexPath);
  auto cell = std::dynamic_pointer_cast<ZUMyTradeDynamicMyFavStockCollectionCell>(
      view.dequeueReusableCellWithReuseIdentifier("ZUMyTradeDynamicMyFavStockCollectionCell", indexPath));
  if (cell && (*favStockRealtimeArray)[item]) cell->renderStockRealtime(*(*favStockRealtimeArray)[item]);
  return cell;
}

std::optional<CGSize> ZUMyTradeDynamicMyFavStockCell::sizeForItemAtIndexPath(UICollectionView&, const NSIndexPath& indexPath) {
  const CGFloat row = screenWidth() - 20;
  // Four items fill a row, the first three rounded down to whole points. The fourth takes the
  // remainder less the three gaps of 0.5. At a screen width of 375 the row is 355: w is 88 and the
  // fourth item 355 - 264 - 1.5 = 89.5. Without the 1.5 the fourth item would no longer fit and
  // would wrap.
  const CGFloat w = std::floor(static_cast<float>(row / 4));
  const CGFloat width = indexPath.item() % 4 == 3 ? row - 3 * w - 1.5 : w;
  return CGSizeMake(width, 100);
}

void ZUMyTradeDynamicMyFavStockCell::didSelectItemAtIndexPath(UICollectionView&, const NSIndexPath& indexPath) {
  const auto item = static_cast<size_t>(indexPath.item());
  const size_t quotes = favStockRealtimeArray ? favStockRealtimeArray->size() : 0;
  // The same boundary as in cellForItemAtIndexPath, so the tile drawn as the plus sign is the one
  // that asks for a new stock.
  if (item >= quotes) {
    tavi::NotificationCenter::defaultCenter().post(kZUAddNewStockNotification);
    return;
  }
  // A tile with a null quote has no stock to open, and tapping it does nothing.
  if ((*favStockRealtimeArray)[item]) {
    tavi::NotificationCenter::defaultCenter().post(kZUStockDetailNotification, nullptr, (*favStockRealtimeArray)[item]->stock);
  }
}

// ---- Heads and empty views

std::shared_ptr<ZUMyTradeDynamicTitleHead> ZUMyTradeDynamicTitleHead::create() {
  return tavi::InterfaceBuilder::loadObject<ZUMyTradeDynamicTitleHead>("ZUMyTradeDynamicTitleHead");
}

// titleLabel is made by the registered factory, not by a constructor here, so the head has to come
// from create() before a title is set.
void ZUMyTradeDynamicTitleHead::renderTitle(const std::string& title) { titleLabel->setText(title); }

std::shared_ptr<ZUMyTradeDynamicStockHoldTableHead> ZUMyTradeDynamicStockHoldTableHead::create() {
  return tavi::InterfaceBuilder::loadObject<ZUMyTradeDynamicStockHoldTableHead>("ZUMyTradeDynamicStockHoldTableHead");
}

std::shared_ptr<ZUDynamicEmptyView> ZUDynamicEmptyView::create() {
  return tavi::InterfaceBuilder::loadObject<ZUDynamicEmptyView>("ZUDynamicEmptyView");
}

// Makes the label on the first call and returns the same one afterwards. It takes the view's
// bounds at that moment, and the flexible mask keeps it filling the view later.
std::shared_ptr<UILabel> ZUMyTradeEmptyView::infoLabel() {
  if (!infoLabel_) {
    infoLabel_ = makeLabel(bounds(), 13, UIColor(229.0 / 255, 229.0 / 255, 229.0 / 255, 1), NSTextAlignment::Center);
    infoLabel_->setAutoresizingMask(UIViewAutoresizingFlexibleWidth | UIViewAutoresizingFlexibleHeight);
    addSubview(infoLabel_);
  }
  return infoLabel_;
}

// Lays a new empty view over the whole of the given view and returns it, or null if there is no
// view. A repeated call adds another one, so the caller needs the returned pointer to take it away
// again.
std::shared_ptr<ZUMyTradeEmptyView> ZUMyTradeEmptyView::showEmptyViewIn(const std::shared_ptr<UIView>& view,
                                                                        const std::string& tips) {
  if (!view) return nullptr;
  auto empty = tavi::makeUI<ZUMyTradeEmptyView>(view->bounds());
  empty->setAutoresizingMask(UIViewAutoresizingFlexibleWidth | UIViewAutoresizingFlexibleHeight);
  empty->infoLabel()->setText(tips);
  view->addSubview(empty);
  return empty;
}

// Run this before the first create() or dequeue. The names are plain text that must agree with the
// create() functions and the registerNib calls in the outer cells; a misspelt one is found only at
// run time. The factories return vectors because a nib may hold several top-level objects.
void registerTradeDynamicViewNibs() {
  tavi::InterfaceBuilder::registerNib("ZUMyTradeDynamicTopHead", [](const std::shared_ptr<UIResponder>&) {
    auto head = tavi::makeUI<ZUMyTradeDynamicTopHead>(CGRectMake(0, 0, screenWidth(), 180));
    head->build();
    return std::vector<std::shared_ptr<tavi::Object>>{head};
  });
  tavi::InterfaceBuilder::registerNib("ZUMyTradeDynamicTitleHead", [](const std::shared_ptr<UIResponder>&) {
    auto head = tavi::makeUI<ZUMyTradeDynamicTitleHead>(CGRectMake(0, 0, screenWidth(), 40));
    head->setBackgroundColor(kPageGrey);
    // The head is 40 high and the white panel starts at y 10, which leaves a strip of page grey
    // above it and 10 points on either side, in line with the inset tables.
    head->contentView = std::make_shared<UIView>(CGRectMake(10, 10, screenWidth() - 20, 30));
    head->contentView->setBackgroundColor(UIColor::whiteColor());
    head->contentView->setAutoresizingMask(UIViewAutoresizingFlexibleWidth);
    UIViewShadow::addDefaultBorderWithColor(*head->contentView, UIColor(216.0 / 255, 216.0 / 255, 216.0 / 255, 1), 0);
    head->titleLabel = makeLabel(CGRectMake(12, 0, 200, 30), 14, kDark);
    head->contentView->addSubview(head->titleLabel);
    head->addSubview(head->contentView);
    return std::vector<std::shared_ptr<tavi::Object>>{head};
  });
  tavi::InterfaceBuilder::registerNib("ZUMyTradeDynamicStockHoldTableHead", [](const std::shared_ptr<UIResponder>&) {
    // Just a strip 5 points high with no content, so there is no build step.
    return std::vector<std::shared_ptr<tavi::Object>>{tavi::makeUI<ZUMyTradeDynamicStockHoldTableHead>(CGRectMake(0, 0, screenWidth(), 5))};
  });
  tavi::InterfaceBuilder::registerNib("ZUDynamicEmptyView", [](const std::shared_ptr<UIResponder>&) {
    auto empty = tavi::makeUI<ZUDynamicEmptyView>(CGRectMake(0, 0, screenWidth(), 300));
    empty->setBackgroundColor(kPageGrey);
    auto label = makeLabel(CGRectMake(0, 60, screenWidth(), 20), 14, kGrey, NSTextAlignment::Center);
    label->setText("暂无交易动态");
    label->setAutoresizingMask(UIViewAutoresizingFlexibleWidth);
    empty->addSubview(label);
    return std::vector<std::shared_ptr<tavi::Object>>{empty};
  });
  // Outer and inner cells both need an entry: the page asks for the outer name, and the table
  // inside that cell then asks for the inner one.
  registerCellNib<ZUMyTradeDynamicBriefInfoCell>("ZUMyTradeDynamicBriefInfoCell");
  registerCellNib<ZUMyTradeDynamicTransferCell>("ZUMyTradeDynamicTransferCell");
  registerCellNib<ZUMyTradeDynamicTransferTableCell>("ZUMyTradeDynamicTransferTableCell");
  registerCellNib<ZUMyTradeDynamicStockHoldCell>("ZUMyTradeDynamicStockHoldCell");
  registerCellNib<ZUMyTradeDynamicStockHoldTableCell>("ZUMyTradeDynamicStockHoldTableCell");
  registerCellNib<ZUMyTradeDynamicMyFavoriteStockCell>("ZUMyTradeDynamicMyFavoriteStockCell");
  registerCellNib<ZUMyTradeDynamicMyFavoriteStockInnerCell>("ZUMyTradeDynamicMyFavoriteStockInnerCell");
  registerCellNib<ZUMyTradeDynamicMyFavStockCell>("ZUMyTradeDynamicMyFavStockCell");
  // Collection cells go through the other helper, as they are constructed from a frame and not
  // from a style and an identifier.
  registerItemNib<ZUMyTradeDynamicMyFavStockCollectionCell>("ZUMyTradeDynamicMyFavStockCollectionCell");
  registerItemNib<ZUMyTradeDynamicMyFavStockAddCollectionCell>("ZUMyTradeDynamicMyFavStockAddCollectionCell");
}

// Asks the server how the given user relates to the signed-in one and passes on the number it
// answers with. The id travels as text.
void askFriendRelation(long long userId, std::function<void(long long relation)> answered) {
  ZURequestManager::manager().requestNodeUserWithFunctionName(
      "func_is_friend_ship", nlohmann::ordered_json(), nlohmann::ordered_json{{"to_user_id", std::to_string(userId)}},
      [answered = std::move(answered)](const ZUResult& result, const std::optional<ZUError>& error) {
        // On an error or a reply without is_friend the callback is not called at all, so a caller
        // must not wait for it to end a loading state. The callback itself has to be set, since
        // calling an empty std::function throws.
        if (error || !result || !result->is_object() || !result->contains("is_friend")) return;
        answered(tavi::integerValue((*result)["is_friend"]));
      });
}
