/*
 * Two tables share one set of data source and delegate methods, which tell them apart by comparing
 * the table's address with the two members. Cells take their titles from the matching array and
 * their colour from the matching index. A tap stores the new index, tells the delegate if it still
 * exists, and reloads that table alone. didInit creates both tables, so it has to run before any
 * layout.
 */
#include "stock/zu_kline_config_view.h"

#include "platform/ui/font.h"
#include "platform/ui/label.h"

void ZUKlineConfigView::didInit() {
  UIView::didInit();
  candleModeTitleArray = {"不复权", "前复权", "后复权"};
  idxTypeTitleArray = {"成交量", "KDJ", "MACD", "PSY", "RSI", "ASI", "VR",
                       "BOLL", "OBV", "DMA", "VOL-CV", "WR", "BIAS", "CCI"};
  // shared_from_this needs the view to be owned by a shared_ptr already, so this can't move into a
  // constructor.
  auto self = std::dynamic_pointer_cast<ZUKlineConfigView>(shared_from_this());
  auto makeList = [&] {
    auto table = tavi::makeUI<UITableView>(CGRectZero);
    table->setDataSource(self);
    table->setDelegate(self);
    table->setSeparatorStyle(UITableViewCellSeparatorStyle::None);
    table->setBackgroundColor(UIColor::colorWithHex(0xf4f4f4));
    table->setTableFooterView(tavi::makeUI<UIView>(CGRectZero));
    table->registerClass("Cell", [](const std::string& identifier) -> UITableViewCellPtr {
      return tavi::makeUI<UITableViewCell>(UITableViewCellStyle::Default, identifier);
    });
    addSubview(table);
    return table;
  };
  candleModeTableView = makeList();
  idxTypeTableView = makeList();
}

void ZUKlineConfigView::layoutSubviews() {
  UIView::layoutSubviews();
  const CGSize size = bounds().size;
  candleModeTableView->setFrame(CGRectMake(0, 0, size.width, kCandleListHeight));
  // The lower list takes what is left: a view 300 high gives it 210, while one 60 high gives it 0
  // instead of -30.
  idxTypeTableView->setFrame(CGRectMake(0, kCandleListHeight, size.width, std::max<CGFloat>(0, size.height - kCandleListHeight)));
}

long ZUKlineConfigView::numberOfRowsInSection(UITableView& table, long) {
  if (&table == candleModeTableView.get()) return static_cast<long>(candleModeTitleArray.size());
  if (&table == idxTypeTableView.get()) return static_cast<long>(idxTypeTitleArray.size());
  return 0;
}

UITableViewCellPtr ZUKlineConfigView::cellForRowAtIndexPath(UITableView& table, const NSIndexPath& indexPath) {
  auto cell = table.dequeueReusableCellWithIdentifier("Cell", indexPath);
  const bool candle = &table == candleModeTableView.get();
  const auto& titles = candle ? candleModeTitleArray : idxTypeTitleArray;
  const long marked = candle ? curCandleModeIndex : curIdxTypeIndex;
  cell->setSelectionStyle(UITableViewCellSelectionStyle::None);
  cell->setBackgroundColor(UIColor::colorWithHex(0xf4f4f4));
  auto label = cell->textLabel();
  label->setText(indexPath.row < static_cast<long>(titles.size()) ? titles[indexPath.row] : std::string());
  label->setFont(UIFont::fontWithName("PingFangSC-Regular", 10));
  label->setTextColor(UIColor::colorWithHex(indexPath.row == marked ? 0xff4d55 : 0x878787));
  return cell;
}

void ZUKlineConfigView::didSelectRowAtIndexPath(UITableView& table, const NSIndexPath& indexPath) {
  auto target = delegate.lock();
  if (&table == candleModeTableView.get()) {
    // The mark changes before the delegate is called, so a delegate that reads it sees the new
    // row. Tapping the marked row again still reports it.
    curCandleModeIndex = indexPath.row;
    if (target) target->klineConfigViewChoseCandleMode(indexPath.row);
  } else if (&table == idxTypeTableView.get()) {
    curIdxTypeIndex = indexPath.row;
    if (target) target->klineConfigViewChoseIdxType(indexPath.row);
  }
  table.reloadData();
}
