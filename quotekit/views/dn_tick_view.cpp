/*
 * Fills a scrolling list with one row per deal. DnTickView stores the deals and reloads its table,
 * which then asks back for the row count and for the cells, and each cell formats its own deal.
 * The lot size comes from a snapshot that is stored separately and triggers no reload, so it has
 * to be set before the deals for the rows to fill on that load.
 */
#include "quotekit/views/dn_tick_view.h"

#include <cstdio>
#include <map>

#include "platform/ui/constraint.h"
#include "platform/ui/label.h"
#include "quotekit/model/quote_format_utils.h"
#include "quotekit/model/quote_utils.h"
#include "quotekit/model/realtime_view_model.h"
#include "quotekit/model/view_model.h"
#include "quotekit/views/chart_drawing.h"

using dn_chart::uiColor;

namespace {

// Were the autoresizing mask still translated, its constraints would compete with the ones didInit
// activates.
std::shared_ptr<UILabel> cellLabel(NSTextAlignment alignment) {
  auto label = std::make_shared<UILabel>();
  label->setTranslatesAutoresizingMaskIntoConstraints(false);
  label->setFont(UIFont::systemFontOfSize(9));
  label->setBackgroundColor(UIColor::clearColor());
  label->setTextAlignment(alignment);
  return label;
}

}  // namespace

CvTickListCell::CvTickListCell(UITableViewCellStyle style, std::string reuseIdentifier)
    : UITableViewCell(style, std::move(reuseIdentifier)) {
  setBackgroundColor(UIColor::clearColor());
}

void CvTickListCell::didInit() {
  UITableViewCell::didInit();
  timeLabel_ = cellLabel(NSTextAlignment::Left);
  timeLabel_->setTextColor(uiColor(dn_chart::hexColor("#8e8e8e")));
  priceLabel_ = cellLabel(NSTextAlignment::Left);
  volumeLabel_ = cellLabel(NSTextAlignment::Right);
  volumeLabel_->setAdjustsFontSizeToFitWidth(true);
  std::shared_ptr<UIView> content = contentView();
  content->addSubview(timeLabel_);
  content->addSubview(priceLabel_);
  content->addSubview(volumeLabel_);
  const std::map<std::string, std::shared_ptr<UIView>> views = {
      {"_timeLabel", timeLabel_}, {"_priceLabel", priceLabel_}, {"_volumeLabel", volumeLabel_}};
  // The time takes points 5 to 33, so prices start at 38, and volumes end 5 short of the right
  // edge. The bracketed names must match the keys of views.
  for (const char* format : {"H:|-5-[_timeLabel(28)]-5-[_priceLabel]-5-[_volumeLabel]-5-|", "V:|-1-[_timeLabel]-1-|",
                             "V:|-1-[_priceLabel]-1-|", "V:|-1-[_volumeLabel]-1-|"}) {
    NSLayoutConstraint::activateConstraints(NSLayoutConstraint::constraintsWithVisualFormat(format, 0, {}, views));
  }
}

void CvTickListCell::setTickItem(const VTStockTickItem& item, const VTRealtimeViewModel* viewModel) {
  // Returns before the deal is stored, so a reused cell keeps its earlier deal and texts.
  if (!viewModel) return;
  tickItem_ = item;
  char time[16];
  // The time is packed as HHMMSSmmm: 93015123 / 10000000 is 9, and the remainder 3015123 / 100000
  // is 30, giving 09:30.
  std::snprintf(time, sizeof time, "%02d:%02d", item.time / 10000000, item.time % 10000000 / 100000);
  timeLabel_->setText(time);
  const double preClose = stockInfo_ ? stockInfo_->preClosePrice : 0;
  priceLabel_->setText(VTQuoteFormatUtils::priceToString(item.price, stockInfo_.get()));
  priceLabel_->setTextColor(uiColor(VTQuoteUtils::getColorWithPrevPrice(preClose, item.price)));
  const int32_t hand = viewModel->getHand();
  volumeLabel_->setText(item.volume < hand ? "<1"
                                           : VTQuoteFormatUtils::amountToHand(item.volume, static_cast<uint64_t>(hand)));
  const VTQuoteUtils& utils = VTQuoteUtils::shareInstance();
  // Independent of the price colour: a deal below the previous close can still show its volume in
  // the rise colour.
  volumeLabel_->setTextColor(uiColor(item.tradeFlag != 0 ? utils.riseColor() : utils.fallColor()));
}

DnTickView::DnTickView(CGRect frame) : UIView(frame) {}

void DnTickView::didInit() {
  UIView::didInit();
  tickListView_ = tavi::makeUI<UITableView>(frame(), UITableViewStyle::Plain);
  tickListView_->setSeparatorColor(UIColor::clearColor());
  tickListView_->setBackgroundColor(UIColor::clearColor());
  tickListView_->setShowsVerticalScrollIndicator(false);
  // sharedAs needs a shared owner, which does not exist yet during construction, so the wiring
  // sits here and not in the constructor.
  std::shared_ptr<DnTickView> self = sharedAs<DnTickView>();
  tickListView_->setDataSource(self);
  tickListView_->setDelegate(self);
  addSubview(tickListView_);
}

void DnTickView::setFrame(CGRect frame) {
  UIView::setFrame(frame);
  // The frame can be set before didInit has made the list.
  if (tickListView_) tickListView_->setFrame(bounds());
}

void DnTickView::setViewModel(std::shared_ptr<VTTickViewModel> viewModel) {
  viewModel_ = std::move(viewModel);
  tickListView_->reloadData();
  const uint64_t count = viewModel_ ? viewModel_->dataCount() : 0;
  // An empty load leaves firstLoad set, so the scroll waits for the first deals; later loads do
  // not scroll. The count check also keeps count - 1 from wrapping at 0.
  if (firstLoad && count > 0) {
    tickListView_->layoutIfNeeded();
    tickListView_->scrollToRowAtIndexPath(NSIndexPath::indexPathForRow(static_cast<long>(count - 1), 0),
                                          UITableViewScrollPosition::Bottom, false);
    firstLoad = false;
  }
}

long DnTickView::numberOfRowsInSection(UITableView&, long) {
  return viewModel_ ? static_cast<long>(viewModel_->dataCount()) : 0;
}

UITableViewCellPtr DnTickView::cellForRowAtIndexPath(UITableView& table, const NSIndexPath& indexPath) {
  auto cell = std::dynamic_pointer_cast<CvTickListCell>(table.dequeueReusableCellWithIdentifier(CvTickListCell::kReuseIdentifier));
  // New cells carry kReuseIdentifier by default, the same name the dequeue above asks for.
  if (!cell) cell = tavi::makeUI<CvTickListCell>();
  if (!viewModel_ || !viewModel_->dealDetails || !viewModel_->dealDetails->dealItems) return cell;
  const std::vector<VTStockTickItem>& deals = *viewModel_->dealDetails->dealItems;
  // The negative check comes first, as the cast would turn -1 into a huge index.
  if (indexPath.row < 0 || static_cast<size_t>(indexPath.row) >= deals.size()) return cell;
  // The stock goes in before the deal, because setTickItem reads it for the price format and the
  // previous close.
  cell->setStockInfo(viewModel_->stock());
  cell->setTickItem(deals[static_cast<size_t>(indexPath.row)], realtime_.get());
  return cell;
}
