/*
 * Formats one market snapshot for display. A getter reads it through snapshot(), picks a branch by
 * marketType() or productType(), which both derive from the snapshot's stock, and passes raw
 * numbers to VTQuoteFormatUtils by way of amount(), lots() or price(). The realtime pointer is the
 * state these methods share. No computed result is kept, so a replaced snapshot shows at the next
 * call and the getters may be called in any order. leaders() wraps member snapshots in further
 * view models of this class.
 */
#include "quotekit/model/realtime_view_model.h"

#include "quotekit/model/quote_format_utils.h"
#include "quotekit/model/quote_utils.h"

namespace {

using F = VTQuoteFormatUtils;

const char* const kMissing = "--";

std::string amount(int64_t value, int64_t multiple) { return F::amountToString(value, multiple); }
// The lot size becomes unsigned here, so it must not be negative: -1 would turn into a huge
// divisor. Callers pass getHand() or 1.
std::string lots(int64_t volume, int64_t lot) { return F::amountToHand(volume, static_cast<uint64_t>(lot)); }

}  // namespace

const VTRealtime& VTRealtimeViewModel::snapshot() const {
  // One shared empty snapshot, built on first use and alive until the program ends, lets the
  // getters return a reference without testing for null. The other reference returned is valid
  // only while realtime keeps its snapshot.
  static const VTRealtime kEmpty;
  return realtime ? *realtime : kEmpty;
}

VTMarketType VTRealtimeViewModel::marketType() const {
  const VTStock* security = snapshot().stock.get();
  return security ? security->marketType() : VTMarketType::Other;
}

VTProductType VTRealtimeViewModel::productType() const {
  const VTStock* security = snapshot().stock.get();
  // A missing security counts as a plain stock, as VTStock itself answers for an empty code type.
  // The stock-only getters therefore take their normal branch then, while the breadth and fund
  // getters decline.
  return security ? security->productType() : VTProductType::Stock;
}

int32_t VTRealtimeViewModel::decimals() const {
  return VTQuoteUtils::shareInstance().getPriceDecimal(snapshot().stock.get());
}

std::string VTRealtimeViewModel::price(double value) const { return F::priceToString(value, snapshot().stock.get()); }

std::string VTRealtimeViewModel::getStockName() const {
  const VTStock* security = snapshot().stock.get();
  return security ? security->stockName : std::string();
}

std::string VTRealtimeViewModel::getStockCode() const {
  const VTStock* security = snapshot().stock.get();
  return security ? security->stockCode : std::string();
}

std::string VTRealtimeViewModel::getCodeType() const {
  const VTStock* security = snapshot().stock.get();
  return security ? security->codeType() : std::string();
}

// The numeric getters pass fields on unformatted and unchecked, so a caller sees the raw field
// value where a text getter might answer "--".
double VTRealtimeViewModel::getOpenPrice() const { return snapshot().openPrice; }
double VTRealtimeViewModel::getHighPrice() const { return snapshot().highPrice; }
double VTRealtimeViewModel::getLowPrice() const { return snapshot().lowPrice; }
double VTRealtimeViewModel::getNewPrice() const { return snapshot().newPrice; }
double VTRealtimeViewModel::getHighLimitPrice() const { return snapshot().highLimitPrice; }
double VTRealtimeViewModel::getLowLimitPrice() const { return snapshot().lowLimitPrice; }
double VTRealtimeViewModel::getPrevClosePrice() const { return snapshot().preClosePrice; }

std::string VTRealtimeViewModel::getVolume() const {
  // This tests the pointer itself because the branches below dereference it directly. A volume of
  // 0 also reads as "--", not as "0股".
  if (!realtime || realtime->volume <= 0) return kMissing;
  switch (marketType()) {
    case VTMarketType::Futures:
      return amount(realtime->volume, 1) + "手";
    // Only this market is converted to lots: 12300 shares with a hand of 100 stand for 123 lots.
    // Hong Kong and United States volumes fall to the default branch and stay in shares.
    case VTMarketType::ShanghaiShenzhen:
      return lots(realtime->volume, getHand()) + "手";
    default:
      return amount(realtime->volume, 1) + "股";
  }
}

std::string VTRealtimeViewModel::getTotalMoney() const {
  const VTRealtime& r = snapshot();
  // Small turnovers come from the floating-point field to keep their fraction: 99999.5 is printed
  // here with the security's price decimals. From 100000 on, and for zero or less, the integer
  // field is used.
  if (r.totalMoneyDouble > 0 && r.totalMoneyDouble < 100000) return F::formatDouble(r.totalMoneyDouble, decimals());
  return amount(r.totalMoney, 0);
}

std::string VTRealtimeViewModel::getCurrent() const {
  if (marketType() == VTMarketType::Futures) return amount(snapshot().current, 1);
  // Unlike getVolume(), this converts to lots in every market but futures, so Hong Kong and United
  // States figures are divided by their hand too.
  return lots(snapshot().current, getHand());
}

std::string VTRealtimeViewModel::getOutside() const {
  if (productType() != VTProductType::Stock) return kMissing;
  // Outside Shanghai and Shenzhen the divisor is 1, which leaves the count in its own unit but
  // still sends it through the lot formatter. Futures get here as well, since
  // VTStock::productType() has no class for them and answers Stock.
  return lots(snapshot().outside, marketType() == VTMarketType::ShanghaiShenzhen ? getHand() : 1);
}

std::string VTRealtimeViewModel::getInside() const {
  if (productType() != VTProductType::Stock) return kMissing;
  return lots(snapshot().inside, marketType() == VTMarketType::ShanghaiShenzhen ? getHand() : 1);
}

std::string VTRealtimeViewModel::getTotalShares() const {
  // The financial texts are passed on as the snapshot holds them. An empty one stays empty; "--"
  // only marks the wrong product class.
  return productType() == VTProductType::Stock ? snapshot().financial.totalShares : kMissing;
}

std::string VTRealtimeViewModel::getPE() const {
  return productType() == VTProductType::Stock ? snapshot().financial.PE : kMissing;
}

std::string VTRealtimeViewModel::getEPS() const {
  return productType() == VTProductType::Stock ? snapshot().financial.EPS : kMissing;
}

std::string VTRealtimeViewModel::get52WeekHigh() const { return price(snapshot().w52High); }
std::string VTRealtimeViewModel::get52WeekLow() const { return price(snapshot().w52Low); }
std::string VTRealtimeViewModel::getAfterPrice() const { return price(snapshot().popc); }

std::string VTRealtimeViewModel::getAfterPriceChange() const {
  const VTRealtime& r = snapshot();
  // The last price is the base when there is one, else the previous close. With an after-hours
  // price of 10.5 and a last price of 10 the change is 0.5.
  const double base = r.newPrice > 0 ? r.newPrice : r.preClosePrice;
  return F::formatDouble(r.popc - base, decimals());
}

std::string VTRealtimeViewModel::getAfterPriceChangePercent() const {
  const VTRealtime& r = snapshot();
  // This must stay the same base as in getAfterPriceChange(), or the change and its percentage
  // would contradict each other.
  const double base = r.newPrice > 0 ? r.newPrice : r.preClosePrice;
  // Without a last price or a previous close there is nothing to measure against.
  if (base == 0) return kMissing;
  // formatPercent() takes a fraction, not a percentage: (10.5 - 10) / 10 is passed as 0.05 for 5
  // %.
  return F::formatPercent((r.popc - base) / base);
}

std::string VTRealtimeViewModel::getNetAsset() const {
  return productType() == VTProductType::Stock ? snapshot().financial.netAsset : kMissing;
}

std::string VTRealtimeViewModel::getAmplitude() const {
  const VTRealtime& r = snapshot();
  // The previous close is the divisor, so without a positive one there is no amplitude. A high of
  // 11, a low of 10 and a previous close of 10 give 0.1, that is 10 %.
  if (r.preClosePrice <= 0) return kMissing;
  return F::formatPercent((r.highPrice - r.lowPrice) / r.preClosePrice);
}

std::string VTRealtimeViewModel::getTurnoverRate() const {
  if (productType() != VTProductType::Stock) return kMissing;
  const VTRealtime& r = snapshot();
  // A rate delivered with the snapshot wins over the derived one. It is passed on unscaled and so
  // has to be a fraction already.
  if (r.turnoverRation > 0) return F::formatPercent(r.turnoverRation);
  const double circulating = F::amountStrToValue(r.financial.circulationShares);
  // The fallback divides traded shares by circulating shares, both in single shares, so no lot
  // size enters: 5000000 / 200000000 is 0.025, or 2.5 %. Testing both values avoids a division by
  // zero and a made-up rate of 0.
  if (circulating > 0 && r.volume > 0) {
    return F::formatPercent(static_cast<float>(static_cast<double>(r.volume) / circulating));
  }
  return kMissing;
}

std::string VTRealtimeViewModel::getTotalValue() const {
  if (productType() != VTProductType::Stock) return kMissing;
  const VTRealtime& r = snapshot();
  if (!r.financial.totalValue.empty()) return r.financial.totalValue;
  // The derived value is last price times share count, cut to a whole number: 10.55 * 1000001
  // gives 10550010. The previous close does not step in, so a last price of 0 yields 0.
  return amount(static_cast<int64_t>(r.newPrice * F::amountStrToValue(r.financial.totalShares)), 1);
}

std::string VTRealtimeViewModel::getCirculationValue() const {
  if (productType() != VTProductType::Stock) return kMissing;
  const VTRealtime& r = snapshot();
  if (!r.financial.circulationValue.empty()) return r.financial.circulationValue;
  return amount(static_cast<int64_t>(r.newPrice * F::amountStrToValue(r.financial.circulationShares)), 1);
}

namespace {

// Only these two classes have members to count. The three count getters and leaders() share this
// test, so a new class with breadth needs adding here alone.
bool hasBreadth(VTProductType type) { return type == VTProductType::Index || type == VTProductType::Sector; }

}  // namespace

std::optional<std::string> VTRealtimeViewModel::getRiseCount() const {
  if (!hasBreadth(productType())) return std::nullopt;
  return amount(snapshot().riseCount, 0);
}

std::optional<std::string> VTRealtimeViewModel::getUnchangedCount() const {
  if (!hasBreadth(productType())) return std::nullopt;
  const VTRealtime& r = snapshot();
  // Unchanged members are the remainder: 2000 in total with 1200 up and 700 down leave 100. The
  // total is widened first so that the subtraction runs in 64 bits.
  return amount(static_cast<int64_t>(r.totalStocks) - r.riseCount - r.fallCount, 0);
}

std::optional<std::string> VTRealtimeViewModel::getFallCount() const {
  if (!hasBreadth(productType())) return std::nullopt;
  return amount(snapshot().fallCount, 0);
}

// The caller gets a copy of the list and may reorder or trim it without touching the snapshot.
std::vector<VTPriceVolumeItem> VTRealtimeViewModel::getBuyPriceList() const { return snapshot().buyPriceList; }
std::vector<VTPriceVolumeItem> VTRealtimeViewModel::getSellPriceList() const { return snapshot().sellPriceList; }

std::optional<std::vector<std::shared_ptr<VTRealtimeViewModel>>> VTRealtimeViewModel::leaders(
    const std::vector<std::shared_ptr<VTRealtime>>& members) const {
  if (!hasBreadth(productType()) || members.empty()) return std::nullopt;
  std::vector<std::shared_ptr<VTRealtimeViewModel>> models;
  models.reserve(members.size());
  for (const auto& member : members) {
    auto model = std::make_shared<VTRealtimeViewModel>();
    // The new model shares the member's snapshot instead of copying it, which also keeps it alive.
    // A null member gives a model that answers from the empty snapshot. The models are built anew
    // on each call, so their addresses cannot serve as identity.
    model->realtime = member;
    models.push_back(std::move(model));
  }
  return models;
}

std::optional<std::vector<std::shared_ptr<VTRealtimeViewModel>>> VTRealtimeViewModel::getRiseLeadingList() const {
  return leaders(snapshot().riseLeading);
}

std::optional<std::vector<std::shared_ptr<VTRealtimeViewModel>>> VTRealtimeViewModel::getFallLeadingList() const {
  return leaders(snapshot().fallLeading);
}

int32_t VTRealtimeViewModel::getHand() const {
  // Futures volumes already count contracts, so 1 keeps a division by the hand from changing them,
  // whatever the snapshot's own field says.
  return marketType() == VTMarketType::Futures ? 1 : snapshot().hand;
}

int32_t VTRealtimeViewModel::getTradeStatus() const { return snapshot().tradeStatus; }
int64_t VTRealtimeViewModel::getTimeStamp() const { return snapshot().timestamp; }

double VTRealtimeViewModel::getFuturesPrevSettlement() const {
  // Here 0 stands for a security that is not a future; the two getters below answer with an empty
  // text instead of "--" in that case.
  return marketType() == VTMarketType::Futures ? snapshot().prevSettlement : 0;
}

std::string VTRealtimeViewModel::getFuturesAmount() const {
  return marketType() == VTMarketType::Futures ? amount(snapshot().amount, 1) : std::string();
}

std::string VTRealtimeViewModel::getFuturesAmountDelta() const {
  return marketType() == VTMarketType::Futures ? amount(snapshot().amountDelta, 1) : std::string();
}

std::string VTRealtimeViewModel::getVolumeRatio() const {
  const float ratio = snapshot().volumeRatio;
  return ratio > 0 ? F::formatDouble(ratio, 2) : kMissing;
}

double VTRealtimeViewModel::getAveragePrice() const { return snapshot().averagePrice; }
double VTRealtimeViewModel::getWeightingAveragePrice() const { return snapshot().weightingAveragePrice; }

std::string VTRealtimeViewModel::getEntrustRate() const {
  // The snapshot carries the ratio in hundredths of a percent (2345 is 23.45 %).
  return F::formatPercent(static_cast<double>(snapshot().entrustRate) / 10000);
}

std::string VTRealtimeViewModel::getEntrustDiff() const { return lots(snapshot().entrustDiff, getHand()); }

std::string VTRealtimeViewModel::getCirculationShares() const {
  return productType() == VTProductType::Stock ? snapshot().financial.circulationShares : kMissing;
}

std::string VTRealtimeViewModel::getPBRate() const {
  return productType() == VTProductType::Stock ? snapshot().financial.PBRate : kMissing;
}

std::string VTRealtimeViewModel::getFundNetValue() const {
  // VTStock::productType() knows funds only under the Shanghai and Shenzhen prefixes ".EU" and
  // ".EM", so a fund listed elsewhere shows "--" here and in the three getters below.
  return productType() == VTProductType::Fund ? price(snapshot().fundNetValue) : kMissing;
}

std::string VTRealtimeViewModel::getIOPV() const {
  return productType() == VTProductType::Fund ? price(snapshot().iopv) : kMissing;
}

std::string VTRealtimeViewModel::getPremium() const {
  return productType() == VTProductType::Fund ? price(snapshot().premium) : kMissing;
}

std::string VTRealtimeViewModel::getPremiumRate() const {
  // The rate is not rescaled, unlike the one in getEntrustRate(): 1.2 % has to arrive as 0.012.
  return productType() == VTProductType::Fund ? F::formatPercent(snapshot().premiumRate) : kMissing;
}
