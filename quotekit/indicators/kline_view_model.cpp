/*
 * Holds one K-line series for a chart and answers questions about its bars, moving averages,
 * scales and indicators by bar index. setStockKline() is the entry point: it swaps the shared bar
 * list, drops the cached indicators and recomputes the averages at once, while an indicator is
 * computed only when first asked for. The price scales read bars and averages together, so the
 * averages must match the current list. Missing data is answered with 0, a null pointer or
 * FLT_MAX, not with an error.
 */
#include "quotekit/indicators/kline_view_model.h"

#include <algorithm>
#include <cfloat>

#include "quotekit/indicators/bar_lanes.h"
#include "quotekit/model/quote_format_utils.h"

namespace {

// The position of a period here is also its slot in maDataList_. initMA() names the three slots
// one by one, so adding a period means extending its argument lists too.
constexpr std::array<int32_t, 3> kMAPeriods = {5, 10, 30};

// Maps a period to its slot, for example 10 to 1. A period that is not kept gives -1, which
// callers must test before using it as an index.
int maSlot(int32_t period) {
  for (size_t slot = 0; slot < kMAPeriods.size(); ++slot) {
    if (kMAPeriods[slot] == period) return static_cast<int>(slot);
  }
  return -1;
}

}  // namespace

// A null series leaves a null bar list and empty averages. The indicators are reset because they
// hold the old list and its outputs; a caller that still owns one keeps it alive with the old
// values. initMA() comes last since it reads stockDatas_.
void VTKlineViewModel::setStockKline(std::shared_ptr<VTStockKline> stockKline) {
  stockKline_ = std::move(stockKline);
  stockDatas_ = stockKline_ ? stockKline_->klineDatas : nullptr;
  klineMACD_.reset();
  klineKDJ_.reset();
  klinePSY_.reset();
  klineRSI_.reset();
  klineASI_.reset();
  klineVR_.reset();
  klineBOLL_.reset();
  klineOBV_.reset();
  klineDMA_.reset();
  klineVOL_.reset();
  klineWR_.reset();
  klineBIAS_.reset();
  klineCCI_.reset();
  initMA();
}

// The shared bounds check for the single-bar getters. The index is signed so that a caller may
// pass one below the first bar and get null. The pointer refers into the bar list and is good only
// while that list is held and unchanged.
const VTStockKlineItem* VTKlineViewModel::bar(int64_t index) const {
  if (!stockDatas_ || index < 0 || static_cast<uint64_t>(index) >= stockDatas_->size()) return nullptr;
  return &(*stockDatas_)[static_cast<size_t>(index)];
}

// ---- Moving averages ----

void VTKlineViewModel::initMA() {
  const uint64_t n = getDataSize();
  // Every entry is written below, so a series as long as the one before keeps its lists as they are.
  maDataList_.resize(kMAPeriods.size());
  for (std::vector<float>& list : maDataList_) list.resize(n);
  // The lists are already resized at this point, so an empty series leaves three empty lists
  // behind. The address of bar 0 taken below needs at least one bar.
  if (n == 0) return;
  // The same sums getMaPrice() makes, several bars at a time.
  vt_indicator::newestFirstAverages(&(*stockDatas_)[0].closePrice, sizeof(VTStockKlineItem), n,
                                    {kMAPeriods[0], kMAPeriods[1], kMAPeriods[2]},
                                    {maDataList_[0].data(), maDataList_[1].data(), maDataList_[2].data()});
}

// Averages the closes of the `period` bars ending at `index`, or gives 0 while the window is not
// full. With period 5, index 3 gives 0 and index 4 sums bars 4 down to 0.
float VTKlineViewModel::getMaPrice(int32_t period, int32_t index) const {
  if (getDataSize() == 0 || period < 1 || index < period - 1 || bar(index) == nullptr) return 0;
  const VTStockKlineItemList& bars = *stockDatas_;
  float sum = 0;
  // Each addition is made in double and rounded to float, newest bar first. Another order or a
  // double sum could change the last bits and part from the lists initMA() fills.
  for (int32_t j = index; j > index - period; --j) sum = static_cast<float>(sum + bars[j].closePrice);
  return sum / static_cast<float>(period);
}

// Reads a stored average, or gives 0 for a period that is not kept or an index past the end.
// Testing the first list is enough, because initMA() gives the lists one common length.
float VTKlineViewModel::getMA(int32_t period, uint64_t index) const {
  const int slot = maSlot(period);
  if (slot < 0 || maDataList_.empty() || maDataList_[0].empty() || index >= maDataList_[0].size()) return 0;
  return maDataList_[slot][index];
}

// Returns a pointer into the view model, not a copy. A later setStockKline() resizes and rewrites
// that same list in place, so the values behind the pointer change with the series.
const std::vector<float>* VTKlineViewModel::getMAList(int32_t period) const {
  const int slot = maSlot(period);
  if (slot < 0 || maDataList_.empty()) return nullptr;
  return &maDataList_[slot];
}

// A `to` past the end gives 0 instead of being clamped. When `from` lies beyond `to`, only bar
// `to` is examined: 9 and 4 read bar 4 alone. Starting from a list value keeps a negative top
// correct.
float VTKlineViewModel::getMATopValueIn(const std::vector<float>* list, int32_t from, int32_t to) {
  if (list == nullptr || from < 0 || to < 0 || static_cast<size_t>(to) >= list->size()) return 0;
  float top = (*list)[std::min(from, to)];
  for (int32_t i = std::min(from, to); i <= to; ++i) top = std::max(top, (*list)[i]);
  return top;
}

// Follows the range rules of getMATopValueIn(). A 0 in the list counts as a value here, so a range
// reaching into such entries can have 0 as its bottom, unlike getMinMaValue().
float VTKlineViewModel::getMABottomValueIn(const std::vector<float>* list, int32_t from, int32_t to) {
  if (list == nullptr || from < 0 || to < 0 || static_cast<size_t>(to) >= list->size()) return 0;
  float bottom = (*list)[std::min(from, to)];
  for (int32_t i = std::min(from, to); i <= to; ++i) bottom = std::min(bottom, (*list)[i]);
  return bottom;
}

float VTKlineViewModel::getMATopValue(int32_t period, int32_t from, int32_t to) const {
  return getMATopValueIn(getMAList(period), from, to);
}

float VTKlineViewModel::getMABottomValue(int32_t period, int32_t from, int32_t to) const {
  return getMABottomValueIn(getMAList(period), from, to);
}

float VTKlineViewModel::getMaxMaValue(uint64_t index) const {
  if (maDataList_.empty() || index >= maDataList_[0].size()) return 0;
  float top = 0;
  for (const std::vector<float>& list : maDataList_) top = std::max(top, list[index]);
  return top;
}

// Smallest average of one bar, passing over zeros, which stand for windows not yet full. Averages
// of 10.2, 10.5 and 0 give 10.2; if all are 0 the answer is 0.
float VTKlineViewModel::getMinMaValue(uint64_t index) const {
  if (maDataList_.empty() || index >= maDataList_[0].size()) return 0;
  float bottom = 0;
  for (const std::vector<float>& list : maDataList_) {
    const float value = list[index];
    // A `bottom` of 0 means that nothing has been found yet, so the first nonzero average is taken
    // whatever its size.
    if (value != 0 && (bottom == 0 || value < bottom)) bottom = value;
  }
  return bottom;
}

// ---- Scales ----

double VTKlineViewModel::getTopPriceFrom(uint64_t from, uint64_t to) const {
  const uint64_t n = getDataSize();
  if (n == 0) return 0;
  const uint64_t last = to < n ? to : n - 1;
  // A start past the end falls back to bar 0, so with 60 bars the range 70 to 80 covers the whole
  // series. A start beyond `to` but within the bars examines nothing and leaves 0.
  const uint64_t start = from < n ? from : 0;
  double top = 0;
  for (uint64_t i = start; i <= last; ++i) {
    const VTStockKlineItem& item = (*stockDatas_)[i];
    // The averages take part so that their lines fit within the price scale. The cast is needed
    // because the braced list must hold a single type.
    top = std::max({top, item.highPrice, item.openPrice, item.closePrice, static_cast<double>(getMaxMaValue(i))});
  }
  return top;
}

// Clamps its range as getTopPriceFrom() does, but a range that examines no bar gives FLT_MAX,
// while an empty series gives 0.
double VTKlineViewModel::getBottomPriceFrom(uint64_t from, uint64_t to) const {
  const uint64_t n = getDataSize();
  if (n == 0) return 0;
  const uint64_t last = to < n ? to : n - 1;
  const uint64_t start = from < n ? from : 0;
  double bottom = FLT_MAX;
  for (uint64_t i = start; i <= last; ++i) {
    const VTStockKlineItem& item = (*stockDatas_)[i];
    // A low of 0 means the bar has none, and taking it would pull the scale down to zero.
    if (item.lowPrice < bottom && item.lowPrice > 0) bottom = item.lowPrice;
    if (item.openPrice < bottom) bottom = item.openPrice;
    if (item.closePrice < bottom) bottom = item.closePrice;
    const double ma = getMinMaValue(i);
    // getMinMaValue() answers 0 when no average exists for the bar, so that answer must not become
    // the bottom.
    if (ma < bottom && ma > 0) bottom = ma;
  }
  return bottom;
}

float VTKlineViewModel::getTopDealAmountDuringDaysFrom(uint64_t from, uint64_t to) const {
  if (to < from) return 0;
  const uint64_t n = getDataSize();
  float top = 0;
  // The end is cut at the last bar, but a start past the end finds nothing and gives 0, with no
  // fallback to bar 0. Volumes are compared as float, so those above 16,777,216 may be rounded.
  for (uint64_t i = from; i <= to && i < n; ++i) top = std::max(top, static_cast<float>((*stockDatas_)[i].volume));
  return top;
}

// FLT_MAX means no bar was examined, which keeps it apart from a true bottom of 0 made by a bar
// without volume.
float VTKlineViewModel::getBottomDealAmountDuringDaysFrom(int32_t from, int32_t to) const {
  if (to < from) return FLT_MAX;
  const int64_t n = static_cast<int64_t>(getDataSize());
  float bottom = FLT_MAX;
  // A negative start is raised to bar 0. The 64-bit signed counter lets a negative `to` end the
  // loop at once, where an unsigned comparison would turn it into a huge bound.
  for (int64_t i = std::max<int64_t>(from, 0); i <= to && i < n; ++i) {
    bottom = std::min(bottom, static_cast<float>((*stockDatas_)[i].volume));
  }
  return bottom;
}

// ---- The current bar ----

float VTKlineViewModel::getClosePrice(int32_t index) const {
  // The double price is rounded to float on return. A missing bar gives 0, which callers cannot
  // tell from a stored 0.
  const VTStockKlineItem* item = bar(index);
  return item ? static_cast<float>(item->closePrice) : 0;
}

float VTKlineViewModel::getOpenPrice(int32_t index) const {
  const VTStockKlineItem* item = bar(index);
  return item ? static_cast<float>(item->openPrice) : 0;
}

float VTKlineViewModel::getHighPrice() const {
  const VTStockKlineItem* item = bar(currentIndex_);
  return item ? static_cast<float>(item->highPrice) : 0;
}

float VTKlineViewModel::getLowPrice() const {
  const VTStockKlineItem* item = bar(currentIndex_);
  return item ? static_cast<float>(item->lowPrice) : 0;
}

int64_t VTKlineViewModel::getTotalDealAmount() const {
  const VTStockKlineItem* item = bar(currentIndex_);
  return item ? item->volume : 0;
}

int64_t VTKlineViewModel::getTotalDealAmountOfMoney() const {
  const VTStockKlineItem* item = bar(currentIndex_);
  return item ? item->money : 0;
}

int32_t VTKlineViewModel::getDate() const {
  const VTStockKlineItem* item = bar(currentIndex_);
  return item ? item->date : 0;
}

// The change is a fraction, not a percentage: closes of 10 and then 10.5 give 0.05. The first bar
// has nothing to compare with and gives 0.
double VTKlineViewModel::getUpDownPercent() const {
  if (currentIndex_ < 1) return 0;
  const VTStockKlineItem* item = bar(currentIndex_);
  const VTStockKlineItem* previous = bar(currentIndex_ - 1);
  // A previous bar without a close would show an endless change.
  if (item == nullptr || previous == nullptr || previous->closePrice == 0) return 0;
  return item->closePrice / previous->closePrice - 1;
}

std::string VTKlineViewModel::getUpDownPercentStr() const {
  // Separates the first bar, which has no change to show, from a later bar whose change is really
  // 0.
  if (currentIndex_ == 0) return "--";
  return VTQuoteFormatUtils::formatPercent(getUpDownPercent());
}

// ---- Indicators ----

template <class Indicator>
std::shared_ptr<Indicator> VTKlineViewModel::indicator(std::shared_ptr<Indicator>& field) {
  // The reference is to the member itself, so the object made here stays cached until
  // setStockKline() resets it. A null bar list is accepted and gives empty outputs. Periods
  // changed at class level do not reach an object already cached until it is computed again.
  if (!field) field = std::make_shared<Indicator>(stockDatas_);
  return field;
}

// The getters hand out the cached object itself, so callers share it, and a setKlineData() by one
// of them is seen by the others.
std::shared_ptr<VTKlineMACD> VTKlineViewModel::getKlineMACD() { return indicator(klineMACD_); }
std::shared_ptr<VTKlineKDJ> VTKlineViewModel::getKlineKDJ() { return indicator(klineKDJ_); }
std::shared_ptr<VTKlinePSY> VTKlineViewModel::getKlinePSY() { return indicator(klinePSY_); }
std::shared_ptr<VTKlineRSI> VTKlineViewModel::getKlineRSI() { return indicator(klineRSI_); }
std::shared_ptr<VTKlineASI> VTKlineViewModel::getKlineASI() { return indicator(klineASI_); }
std::shared_ptr<VTKlineVR> VTKlineViewModel::getKlineVR() { return indicator(klineVR_); }
std::shared_ptr<VTKlineBOLL> VTKlineViewModel::getKlineBOLL() { return indicator(klineBOLL_); }
std::shared_ptr<VTKlineOBV> VTKlineViewModel::getKlineOBV() { return indicator(klineOBV_); }
std::shared_ptr<VTKlineDMA> VTKlineViewModel::getKlineDMA() { return indicator(klineDMA_); }
std::shared_ptr<VTKlineVOL> VTKlineViewModel::getKlineVOL() { return indicator(klineVOL_); }
std::shared_ptr<VTKlineWR> VTKlineViewModel::getKlineWR() { return indicator(klineWR_); }
std::shared_ptr<VTKlineBIAS> VTKlineViewModel::getKlineBIAS() { return indicator(klineBIAS_); }
std::shared_ptr<VTKlineCCI> VTKlineViewModel::getKlineCCI() { return indicator(klineCCI_); }
