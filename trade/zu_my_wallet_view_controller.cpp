/*
 * Shows the wallet: a bean balance, a row of gift cards to swipe and the paged list of bean
 * records. The builders at the top assemble each view in code under a nib name, and
 * registerMyWalletNibs must run before any of those names is loaded. The balance cell fetches its
 * own figure when it wakes, while the controller fetches the records page by page, gathers them in
 * userArray_ and reloads the table. The position of the last row received leads to the next page.
 * Callbacks hold weak pointers, so an answer that outlives its view is dropped.
 */
#include "trade/zu_my_wallet_view_controller.h"

#include <nlohmann/json.hpp>

#include "account/profile/zu_profile_manager.h"
#include "api/zu_api_types.h"
#include "api/zu_https_request_manager.h"
#include "api/zu_request_manager.h"
#include "app/uiview_shadow.h"
#include "app/uiviewcontroller_navbar.h"
#include "app/zu_base_web_view_controller.h"
#include "app/zu_custom_refresh.h"
#include "platform/foundation/date.h"
#include "platform/foundation/json.h"
#include "platform/foundation/log.h"
#include "platform/foundation/text.h"
#include "platform/ui/alert.h"
#include "platform/ui/button.h"
#include "platform/ui/image.h"
#include "platform/ui/image_view.h"
#include "platform/ui/interface_builder.h"
#include "platform/ui/label.h"
#include "platform/ui/navigation_controller.h"
#include "platform/ui/target_action.h"
#include "platform/ui/window.h"
#include "trade/zu_trade_common.h"

using Json = nlohmann::ordered_json;

namespace {

using trade::rgb;

// The section numbers are the order on screen; the row, height, header and footer methods of the
// controller all branch on them and have to agree.
constexpr long kBalanceSection = 0;
constexpr long kGiftSection = 1;
constexpr long kRecordSection = 2;
const UIColor kWalletGrey = rgb(247, 247, 247);
const UIColor kBorder = rgb(206, 204, 206);

// The three gift cards of a carousel, shared by the gift row of the wallet and the carousel row.
class GiftCarousel : public CarouselViewDataSource, public CarouselViewDelegate {
 public:
  // Must match the number of entries in kGifts below; the index there is wrapped with % 3, so a
  // larger count would repeat titles.
  long numberOfItemsInCarousel(CarouselView&) override { return 3; }
  std::shared_ptr<UIView> carouselViewForItemAtIndex(CarouselView&, long index, const std::shared_ptr<UIView>&) override {
    auto card = ZUMyWalletGiftView::create();
    // The frame repeats the 300 x 180 that buildGift lays its labels out for, and the width that
    // carouselItemWidth reports.
    card->setFrame(CGRectMake(0, 0, 300, 180));
    static const char* const kGifts[] = {"话费充值卡 50元", "视频会员月卡", "财经杂志年刊"};
    if (auto title = card->titleLabel.lock()) title->setText(kGifts[index % 3]);
    card->render();
    return card;
  }
  std::optional<CGFloat> carouselItemWidth(CarouselView&) override { return 300; }
  std::optional<CATransform3D> carouselItemTransformForOffset(CarouselView&, CGFloat offset, const CATransform3D& base) override {
    // Cards are 300 wide and stand 330 apart, which leaves a gap of 30. The centre card (offset 0)
    // stays where it is; the next one (offset 1) moves 330 to the right and 5 back, the previous
    // one (offset -1) 330 to the left and also 5 back.
    return CATransform3DTranslate(base, 330 * offset, 0, -std::abs(5 * offset));
  }
};

// Source and delegate are set before reloadData, which needs them to ask for the cards. The frame
// is still empty here; the owning cell sets it in layoutSubviews.
std::shared_ptr<CarouselView> makeGiftCarousel(const std::shared_ptr<GiftCarousel>& source) {
  auto carousel = tavi::makeUI<CarouselView>(CGRectZero);
  carousel->setDataSource(source);
  carousel->setDelegate(source);
  carousel->setPagingEnabled(true);
  carousel->setScrollSpeed(0.5);
  carousel->setPerspective(-0.02);
  carousel->setClipsToBounds(true);
  carousel->reloadData();
  return carousel;
}

// Adding the label to its parent is what keeps it alive: the outlets the builders fill are weak
// and would be empty once the builder returns.
std::shared_ptr<UILabel> label(UIView& parent, CGFloat size, UIColor color, NSTextAlignment alignment) {
  auto l = trade::makeLabel(CGRectZero, size, color, alignment);
  parent.addSubview(l);
  return l;
}

std::vector<std::shared_ptr<tavi::Object>> buildHeader(const std::shared_ptr<UIResponder>&) {
  auto header = tavi::makeUI<ZUMyWalletHeaderView>(CGRectMake(0, 0, 375, 220));
  header->setBackgroundColor(trade::orangeColor());
  auto caption = label(*header, 14, UIColor(1, 1, 1, 0.8), NSTextAlignment::Center);
  caption->setText("塔豆余额");
  // layoutSubviews finds the caption again by this tag, as the header has no outlet for it.
  caption->setTag(1);
  auto balance = label(*header, 35, UIColor::whiteColor(), NSTextAlignment::Center);
  balance->setFont(UIFont::systemFontOfSize(35));
  // Stays on screen until requestPoints gets a good answer, and for good if it gets none.
  balance->setText("0");
  balance->setTintColor(UIColor::whiteColor());
  header->modLabel = balance;
  auto help = trade::makeButton(CGRectZero, "什么是塔豆？", 13, UIColor::whiteColor());
  help->layer().setBorderColor(UIColor::whiteColor());
  help->layer().setBorderWidth(0.5);
  // Half the height of 26 that layoutSubviews gives the button, so its ends are round.
  help->layer().setCornerRadius(13);
  help->addTarget(header, &ZUMyWalletHeaderView::actionModIncome, UIControlEventTouchUpInside);
  header->addSubview(help);
  header->helpButton = help;
  return {header};
}

std::vector<std::shared_ptr<tavi::Object>> buildModCell(const std::shared_ptr<UIResponder>&) {
  // The identifier must be the one that initViews registers for this nib and cellForRowAtIndexPath
  // dequeues with; the same holds for "Cell" and "RecordCell".
  auto cell = tavi::makeUI<ZUModHeaderCell>(UITableViewCellStyle::Default, "ModHeaderCell");
  cell->setFrame(CGRectMake(0, 0, 375, 220));
  cell->setSelectionStyle(UITableViewCellSelectionStyle::None);
  return {cell};
}

std::vector<std::shared_ptr<tavi::Object>> buildSection(const std::shared_ptr<UIResponder>&) {
  auto header = tavi::makeUI<ZUWalletSectionHeaderView>(CGRectMake(0, 0, 375, 30));
  auto container = std::make_shared<UIView>(CGRectZero);
  container->setBackgroundColor(UIColor::whiteColor());
  header->addSubview(container);
  header->containerView = container;
  auto title = label(*container, 14, rgb(51, 51, 51), NSTextAlignment::Left);
  header->titleLabel = title;
  return {header};
}

std::vector<std::shared_ptr<tavi::Object>> buildGift(const std::shared_ptr<UIResponder>&) {
  auto gift = tavi::makeUI<ZUMyWalletGiftView>(CGRectMake(0, 0, 300, 180));
  gift->setBackgroundColor(rgb(255, 246, 236));
  gift->layer().setCornerRadius(8);
  auto title = label(*gift, 18, rgb(51, 51, 51), NSTextAlignment::Center);
  title->setFrame(CGRectMake(0, 40, 300, 30));
  gift->titleLabel = title;
  auto cost = label(*gift, 13, rgb(135, 135, 135), NSTextAlignment::Center);
  cost->setFrame(CGRectMake(0, 76, 300, 20));
  cost->setText("500 塔豆");
  auto button = trade::makeButton(CGRectMake(100, 116, 100, 30), "兑换", 14, UIColor::darkGrayColor());
  button->addTarget(gift, &ZUMyWalletGiftView::actionExchange, UIControlEventTouchUpInside);
  gift->addSubview(button);
  gift->button = button;
  return {gift};
}

std::vector<std::shared_ptr<tavi::Object>> buildPreGift(const std::shared_ptr<UIResponder>&) {
  auto cell = tavi::makeUI<ZUMyWalletPreGiftCell>(UITableViewCellStyle::Default, "Cell");
  cell->setFrame(CGRectMake(0, 0, 375, 200));
  auto container = std::make_shared<UIView>(CGRectZero);
  container->setBackgroundColor(UIColor::whiteColor());
  cell->contentView()->addSubview(container);
  cell->containerView = container;
  return {cell};
}

std::vector<std::shared_ptr<tavi::Object>> buildRecord(const std::shared_ptr<UIResponder>&) {
  auto cell = tavi::makeUI<ZURecordTableViewCell>(UITableViewCellStyle::Default, "RecordCell");
  cell->setFrame(CGRectMake(0, 0, 375, 100));
  auto container = std::make_shared<UIView>(CGRectZero);
  container->setBackgroundColor(UIColor::whiteColor());
  cell->contentView()->addSubview(container);
  cell->containerView = container;
  cell->time = label(*container, 12, rgb(155, 155, 155), NSTextAlignment::Left);
  cell->text = label(*container, 15, rgb(51, 51, 51), NSTextAlignment::Left);
  cell->bean = label(*container, 22, trade::orangeColor(), NSTextAlignment::Right);
  auto circle = std::make_shared<UIImageView>(CGRectZero);
  container->addSubview(circle);
  cell->circle = circle;
  return {cell};
}

std::vector<std::shared_ptr<tavi::Object>> buildCarouselCell(const std::shared_ptr<UIResponder>&) {
  auto cell = tavi::makeUI<ZUMyWalletTableViewCell>(UITableViewCellStyle::Default, "ZUMyWalletTableViewCell");
  cell->setFrame(CGRectMake(0, 0, 375, 200));
  auto host = std::make_shared<UIView>(CGRectMake(0, 10, 375, 180));
  cell->contentView()->addSubview(host);
  cell->cellView = host;
  return {cell};
}

}  // namespace

// The names are the link between the builders and their users: InterfaceBuilder::loadObject in the
// views and registerNib in initViews look them up as text, so renaming one means changing both
// sides.
void registerMyWalletNibs() {
  tavi::InterfaceBuilder::registerNib("ZUMyWalletHeaderView", buildHeader);
  tavi::InterfaceBuilder::registerNib("ZUModHeaderCell", buildModCell);
  tavi::InterfaceBuilder::registerNib("ZUWalletSectionHeaderView", buildSection);
  tavi::InterfaceBuilder::registerNib("ZUMyWalletGiftView", buildGift);
  tavi::InterfaceBuilder::registerNib("ZUMyWalletPreGiftCell", buildPreGift);
  tavi::InterfaceBuilder::registerNib("ZURecordTableViewCell", buildRecord);
  tavi::InterfaceBuilder::registerNib("ZUMyWalletTableViewCell", buildCarouselCell);
}

// ---------------------------------------------------------------------------------------------
// Views

void ZUMyWalletHeaderView::layoutSubviews() {
  UIView::layoutSubviews();
  const CGFloat width = bounds().size.width;
  if (auto caption = viewWithTag(1)) caption->setFrame(CGRectMake(0, 50, width, 20));
  if (auto l = modLabel.lock()) l->setFrame(CGRectMake(0, 78, width, 48));
  // Centres the 110-wide button: at a width of 375 its left edge is (375 - 110) / 2 = 132.5.
  if (auto b = helpButton.lock()) b->setFrame(CGRectMake((width - 110) / 2, 150, 110, 26));
}

void ZUModHeaderCell::awakeFromNib() {
  UITableViewCell::awakeFromNib();
  headerView = tavi::InterfaceBuilder::loadObject<ZUMyWalletHeaderView>("ZUMyWalletHeaderView");
  if (!headerView) return;
  headerView->setFrame(contentView()->bounds());
  headerView->setAutoresizingMask(UIViewAutoresizingFlexibleWidth | UIViewAutoresizingFlexibleHeight);
  contentView()->addSubview(headerView);
  // The cell owns headerView, which owns this block; a strong pointer to the cell would close a
  // cycle and neither would be freed.
  std::weak_ptr<ZUModHeaderCell> weak = sharedAs<ZUModHeaderCell>();
  headerView->modIncomeBlock = [weak] {
    // cellBlock is looked up at the tap and not copied now, because the controller sets it only
    // after the cell has been dequeued.
    if (auto self = weak.lock(); self && self->cellBlock) self->cellBlock();
  };
  requestPoints();
}

// Asks for the balance once per call. No answer or an error number other than 0 leaves the label
// as it is, so an earlier figure is not wiped out by a failure.
void ZUModHeaderCell::requestPoints() {
  std::weak_ptr<ZUMyWalletHeaderView> weak = headerView;
  ZURequestManager::manager().requestNodeUserWithFunctionName(
      "func_user_point_query", nullptr, nullptr, [weak](const ZUResult& result, const std::optional<ZUError>&) {
        auto header = weak.lock();
        if (!header || !result || ZUErrorNo(*result) != 0) return;
        if (auto l = header->modLabel.lock()) l->setText(tavi::format("%ld", static_cast<long>(tavi::integerValue(*result, "current_amount"))));
      });
}

std::shared_ptr<ZUWalletSectionHeaderView> ZUWalletSectionHeaderView::create() {
  return tavi::InterfaceBuilder::loadObject<ZUWalletSectionHeaderView>("ZUWalletSectionHeaderView");
}

void ZUWalletSectionHeaderView::awakeFromNib() {
  UIView::awakeFromNib();
  setBackgroundColor(kWalletGrey);
  // The card laid out below is 8 points taller than this view; without clipping, that part would
  // be drawn outside the header.
  setClipsToBounds(true);
  if (auto container = containerView.lock()) UIViewShadow::addDefaultBorderWithColor(*container, kBorder, 4);
}

void ZUWalletSectionHeaderView::layoutSubviews() {
  UIView::layoutSubviews();
  const CGSize size = bounds().size;
  // The card's rounded top shows; its bottom runs on into the rows below.
  if (auto container = containerView.lock()) container->setFrame(CGRectMake(10, 0, size.width - 20, size.height + 8));
  // The title lies inside the card, which is size.width - 20 wide; 12 points on either side leave
  // size.width - 44.
  if (auto title = titleLabel.lock()) title->setFrame(CGRectMake(12, 0, size.width - 44, size.height));
}

std::shared_ptr<ZUMyWalletGiftView> ZUMyWalletGiftView::create() {
  return tavi::InterfaceBuilder::loadObject<ZUMyWalletGiftView>("ZUMyWalletGiftView");
}

void ZUMyWalletGiftView::awakeFromNib() {
  UIView::awakeFromNib();
  if (auto b = button.lock()) {
    // Half the button's height of 30 set in buildGift, giving round ends.
    b->layer().setCornerRadius(15);
    b->layer().setBorderWidth(1);
    b->layer().setBorderColor(UIColor::darkGrayColor());
  }
}

// Exchanging is not offered: the tap only shows a notice, and no request is sent.
void ZUMyWalletGiftView::actionExchange(UIButton*) {
  auto alert = tavi::makeUI<UIAlertView>(std::nullopt, std::string("暂不支持兑换，敬请期待"), nullptr, std::string("确定"),
                                         std::vector<std::string>{});
  alert->show();
}

// Built on first use, which is the first layout pass. The cell passes itself as source and
// delegate through shared_from_this(), so a shared_ptr must already own it; calling this from a
// constructor would throw.
std::shared_ptr<CarouselView> ZUMyWalletTableViewCell::carousel() {
  if (!carousel_) {
    carousel_ = tavi::makeUI<CarouselView>(CGRectZero);
    carousel_->setDataSource(std::dynamic_pointer_cast<CarouselViewDataSource>(shared_from_this()));
    carousel_->setDelegate(std::dynamic_pointer_cast<CarouselViewDelegate>(shared_from_this()));
    carousel_->setPagingEnabled(true);
    carousel_->setScrollSpeed(0.5);
    // Same settings as makeGiftCarousel; change both to keep the two carousels alike.
    carousel_->setPerspective(-0.02);
    carousel_->setClipsToBounds(true);
    carousel_->reloadData();
    if (auto host = cellView.lock()) host->addSubview(carousel_);
  }
  return carousel_;
}

void ZUMyWalletTableViewCell::layoutSubviews() {
  UITableViewCell::layoutSubviews();
  carousel()->setFrame(CGRectMake(0, 0, UIScreen::mainScreen().bounds().size.width, 180));
}

std::shared_ptr<UIView> ZUMyWalletTableViewCell::carouselViewForItemAtIndex(CarouselView& carousel, long index,
                                                                           const std::shared_ptr<UIView>& reusing) {
  // GiftCarousel has no state, so a temporary one can answer for the cell. The card it returns is
  // shared and outlives it.
  GiftCarousel source;
  return source.carouselViewForItemAtIndex(carousel, index, reusing);
}

std::optional<CATransform3D> ZUMyWalletTableViewCell::carouselItemTransformForOffset(CarouselView& carousel, CGFloat offset,
                                                                                  const CATransform3D& base) {
  GiftCarousel source;
  return source.carouselItemTransformForOffset(carousel, offset, base);
}

// Hiding paints the border in a clear colour instead of removing it. The flag is stored even when
// there is no container to draw on.
void ZUMyWalletPreGiftCell::setShowBorder(bool show) {
  showBorder_ = show;
  if (auto container = containerView.lock()) UIViewShadow::addDefaultBorderWithColor(*container, show ? kBorder : UIColor::clearColor(), 0);
}

void ZUMyWalletPreGiftCell::awakeFromNib() {
  UITableViewCell::awakeFromNib();
  setBackgroundColor(UIColor::clearColor());
  contentView()->setBackgroundColor(UIColor::clearColor());
  setShowBorder(true);
  // The row's content: the gift cards to swipe through.
  auto source = std::make_shared<GiftCarousel>();
  auto carousel = makeGiftCarousel(source);
  carousel->setAccessibilityIdentifier("gifts");
  if (auto container = containerView.lock()) container->addSubview(carousel);
  // Kept with the cell because the carousel goes on asking its source for cards while it is
  // swiped, long after this local pointer is gone.
  giftSource_ = source;
}

void ZUMyWalletPreGiftCell::layoutSubviews() {
  UITableViewCell::layoutSubviews();
  const CGSize size = contentView()->bounds().size;
  auto container = containerView.lock();
  if (!container) return;
  container->setFrame(CGRectMake(10, 0, size.width - 20, size.height));
  // The carousel is reached as a subview of the container, so a further view added there would get
  // this same frame. The row is 200 high: 10 above, 180 of cards, 10 below.
  for (const auto& sub : container->subviews()) sub->setFrame(CGRectMake(0, 10, size.width - 20, 180));
}

void ZURecordTableViewCell::setShowBorder(bool show) {
  showBorder_ = show;
  if (auto container = containerView.lock()) UIViewShadow::addDefaultBorderWithColor(*container, show ? kBorder : UIColor::clearColor(), 0);
}

void ZURecordTableViewCell::awakeFromNib() {
  UITableViewCell::awakeFromNib();
  setBackgroundColor(UIColor::clearColor());
  contentView()->setBackgroundColor(UIColor::clearColor());
  setSelectionStyle(UITableViewCellSelectionStyle::None);
  setShowBorder(true);
}

void ZURecordTableViewCell::layoutSubviews() {
  UITableViewCell::layoutSubviews();
  const CGSize size = contentView()->bounds().size;
  auto container = containerView.lock();
  if (!container) return;
  container->setFrame(CGRectMake(10, 0, size.width - 20, size.height));
  const CGFloat width = size.width - 20;
  // The dot is centred on the time line: 22 + 6 and 18 + 10 both give 28. Its left edge is 16
  // points inside the card, as is the right edge of the amount (width - 130 + 114 = width - 16).
  if (auto c = circle.lock()) c->setFrame(CGRectMake(16, 22, 12, 12));
  if (auto l = time.lock()) l->setFrame(CGRectMake(36, 18, width - 150, 20));
  if (auto l = text.lock()) l->setFrame(CGRectMake(36, 48, width - 150, 24));
  if (auto l = bean.lock()) l->setFrame(CGRectMake(width - 130, 30, 114, 36));
}

// Sets the dot, sign and colour for both kinds of record, because a reused cell still shows those
// of its last row.
void ZURecordTableViewCell::render(const Json& record) {
  // occur_time is in milliseconds and formatDate takes seconds. The fixed zone gives the same day
  // on every device: 57600000 becomes 57600 s, which is 16:00 UTC on the first day of 1970 but
  // midnight in Shanghai, so "1970.01.02" is shown.
  const double seconds = tavi::doubleValue(record, "occur_time") / 1000;
  if (auto l = time.lock()) l->setText(tavi::formatDate(seconds, "yyyy.MM.dd", "Asia/Shanghai"));
  if (auto l = text.lock()) l->setText(tavi::stringValue(record, "mod_source"));
  // Only mod_type 0 counts as received; any other value is shown as spent. An amount of "25" reads
  // "+25" in orange with type 0 and "-25" in green with type 1.
  const bool received = tavi::integerValue(record, "mod_type") == 0;
  const std::string amount = tavi::stringValue(record, "mod_amount");
  if (auto c = circle.lock()) c->setImage(UIImage::imageNamed(received ? "icon_wallet_orange" : "icon_wallet_green"));
  if (auto l = bean.lock()) {
    l->setText((received ? "+" : "-") + amount);
    l->setTextColor(received ? UIColor(1.0, 0.5, 0, 1) : rgb(80, 202, 112));
  }
}

// ---------------------------------------------------------------------------------------------
// Screen

const Json& ZUMyWalletViewController::userArray() const {
  // Stands in until initDatas has made the array, so callers always get a valid reference and the
  // table counts 0 records.
  static const Json empty = Json::array();
  return userArray_ ? *userArray_ : empty;
}

void ZUMyWalletViewController::initDatas() {
  // The array has to exist before the request goes out, since pageArrived writes through this
  // pointer without a check. It uses tableView_ in the same way, so initViews must have run by the
  // time an answer arrives.
  userArray_ = std::make_shared<Json>(Json::array());
  requestPage(true);
}

void ZUMyWalletViewController::initViews() {
  setTitle("我的钱包");
  UIViewControllerNavBar::addLeftBarButtonItem(*this, UIImage::imageNamed("icon_nav_Back-2"),
                                               tavi::bindAction(sharedAs<ZUBaseViewController>(), &ZUBaseViewController::actionBack));
  view()->setBackgroundColor(kWalletGrey);
  tableView_ = tavi::makeUI<UITableView>(view()->bounds(), UITableViewStyle::Plain);
  tableView_->setBackgroundColor(kWalletGrey);
  tableView_->setSeparatorStyle(UITableViewCellSeparatorStyle::None);
  tableView_->registerNib("ZUModHeaderCell", "ModHeaderCell");
  tableView_->registerNib("ZUMyWalletPreGiftCell", "Cell");
  tableView_->registerNib("ZURecordTableViewCell", "RecordCell");
  tableView_->setDataSource(sharedAs<ZUMyWalletViewController>());
  tableView_->setDelegate(sharedAs<ZUMyWalletViewController>());
  view()->addSubview(tableView_);
  // Comes after addSubview, so the table is already in the view tree when it is pinned.
  trade::pinUnderNavigationBar(*this, tableView_);
  // The controller keeps footer_, and footer_ keeps the block; a strong pointer here would keep
  // the screen alive for ever.
  std::weak_ptr<ZUMyWalletViewController> weak = sharedAs<ZUMyWalletViewController>();
  footer_ = tavi::RefreshComponent::make<ZUCustomPushRefreshFooter>([weak] {
    auto self = weak.lock();
    if (!self) return;
    self->loadMoreDatas();
    // Ended at once: the answer may take its time, the footer does not wait for it.
    self->footer_->endRefreshing();
  });
  tableView_->addSubview(footer_);
}

void ZUMyWalletViewController::loadMoreDatas() {
  // Before the first page there is no position to ask after: the pull waits for it.
  if (!firstPageAnswered_) {
    // Only a flag, so several early pulls end in a single request once the first page is in.
    pullWaiting_ = true;
    return;
  }
  // No position means that no page has been received well, as after a failed first request; there
  // is nothing to continue from and the pull sends nothing.
  if (!positionStr_) return;
  requestPage(false);
}

// The first page is asked for with a null body, later ones with the stored position. With first
// false, positionStr_ must hold a value, because it is dereferenced unchecked; loadMoreDatas sees
// to that.
void ZUMyWalletViewController::requestPage(bool first) {
  const Json body = first ? Json(nullptr) : Json{{"position_str", *positionStr_}};
  std::weak_ptr<ZUMyWalletViewController> weak = sharedAs<ZUMyWalletViewController>();
  ZURequestManager::manager().requestNodeUserWithFunctionName(
      "func_user_mod_water", nullptr, body, [weak, first](const ZUResult& result, const std::optional<ZUError>& error) {
        auto self = weak.lock();
        if (!self) return;
        if (result && ZUErrorNo(*result) == 0) {
          // Has to run before the waiting pull is replayed below, since it stores the position
          // that the replayed request sends.
          self->pageArrived(first, *result);
        } else {
          TAVI_LOG(Warning, "trade", "error : " + (error ? error->localizedDescription : std::string("no answer")));
        }
        if (first) {
          // Set after a failure too, so that later pulls are no longer parked in pullWaiting_.
          self->firstPageAnswered_ = true;
          if (self->pullWaiting_) {
            // Cleared before the call, so one waiting pull is replayed just once.
            self->pullWaiting_ = false;
            self->loadMoreDatas();
          }
        }
      });
}

// Takes in one good answer. A first page replaces the records, a later one is appended: 20 rows
// followed by 5 leave 25 in userArray_, while userNumber_ holds only the 5 of the latest page. An
// empty later page changes neither the records nor the position.
void ZUMyWalletViewController::pageArrived(bool first, const Json& answer) {
  const Json& rows = trade::dataList(answer, "func_user_mod_water");
  userNumber_ = static_cast<long long>(rows.size());
  if (!rows.empty()) {
    if (first) *userArray_ = Json::array();
    for (const auto& row : rows) userArray_->push_back(row);
    // The next request continues from the last row, so the rows must stay in the order the server
    // sent them.
    positionStr_ = tavi::stringValue(rows.back(), "position_str");
  } else if (first) {
    // Gives the position a value even without rows, so a later pull passes the check in
    // loadMoreDatas and asks again.
    positionStr_ = std::string();
  }
  tableView_->reloadData();
}

void ZUMyWalletViewController::openHelp() {
  const auto base = ZUHttpsRequestManager::hostBaseUrl();
  const auto token = ZUProfileManager::manager().accessToken();
  // Without a host there is no address to build, and the tap does nothing.
  if (!base) return;
  auto web = tavi::makeUI<ZUBaseWebViewController>();
  web->setTitle("帮助中心");
  web->urlString = *base + "/user/html/help/question_detail.html?helpindex=6&access_token=" + token.value_or("");
  web->setHidesBottomBarWhenPushed(true);
  if (auto navigation = navigationController()) navigation->pushViewController(web, false);
}

long ZUMyWalletViewController::numberOfRowsInSection(UITableView&, long section) {
  return section == kRecordSection ? static_cast<long>(userArray().size()) : 1;
}

UITableViewCellPtr ZUMyWalletViewController::cellForRowAtIndexPath(UITableView& table, const NSIndexPath& indexPath) {
  if (indexPath.section == kBalanceSection) {
    auto cell = std::dynamic_pointer_cast<ZUModHeaderCell>(table.dequeueReusableCellWithIdentifier("ModHeaderCell", indexPath));
    std::weak_ptr<ZUMyWalletViewController> weak = sharedAs<ZUMyWalletViewController>();
    // Set on every dequeue, so a reused cell calls this controller. The weak pointer keeps the
    // cell, which the table holds, from holding the controller in turn.
    cell->cellBlock = [weak] {
      if (auto self = weak.lock()) self->openHelp();
    };
    return cell;
  }
  if (indexPath.section == kGiftSection) return table.dequeueReusableCellWithIdentifier("Cell", indexPath);
  auto cell = std::dynamic_pointer_cast<ZURecordTableViewCell>(table.dequeueReusableCellWithIdentifier("RecordCell", indexPath));
  // The const operator[] of the JSON array does not check its index, so a row past the end has to
  // be caught here; such a cell is returned without being rendered.
  if (indexPath.row < static_cast<long>(userArray().size())) cell->render(userArray()[static_cast<size_t>(indexPath.row)]);
  return cell;
}

// These repeat the heights the cells are built with: 220 for the balance header, 200 for 180 of
// cards with 10 above and below, 100 for a record.
std::optional<CGFloat> ZUMyWalletViewController::heightForRowAtIndexPath(UITableView&, const NSIndexPath& indexPath) {
  if (indexPath.section == kBalanceSection) return 220;
  if (indexPath.section == kGiftSection) return 200;
  return 100;
}

std::optional<CGFloat> ZUMyWalletViewController::heightForHeaderInSection(UITableView&, long section) {
  return section == kBalanceSection ? 0 : 30;
}

std::optional<CGFloat> ZUMyWalletViewController::heightForFooterInSection(UITableView&, long section) {
  return section == kBalanceSection ? 10 : 20;
}

std::shared_ptr<UIView> ZUMyWalletViewController::viewForHeaderInSection(UITableView&, long section) {
  // Goes with the height of 0 that heightForHeaderInSection gives this section.
  if (section == kBalanceSection) return nullptr;
  auto header = ZUWalletSectionHeaderView::create();
  if (auto title = header->titleLabel.lock()) title->setText(section == kGiftSection ? "兑换礼品" : "塔豆记录");
  return header;
}

// An empty clear view: the table's grey shows through as a gap, 10 high under the balance and 20
// under the other sections.
std::shared_ptr<UIView> ZUMyWalletViewController::viewForFooterInSection(UITableView&, long) {
  auto footer = std::make_shared<UIView>(CGRectZero);
  footer->setBackgroundColor(UIColor::clearColor());
  return footer;
}
