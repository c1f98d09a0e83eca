// The realtime view model: one snapshot as the values and texts of the quote panels. Each getter
// decides from the security's market and product class whether its figure applies and answers
// "--" (or an empty text, or nothing) when it does not. Without a snapshot every getter answers as
// for an empty one.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "quotekit/model/view_model.h"

class VTRealtimeViewModel : public VTViewModel {
 public:
  std::string getStockName() const;
  std::string getStockCode() const;
  std::string getCodeType() const;
  double getOpenPrice() const;
  double getHighPrice() const;
  double getLowPrice() const;
  double getNewPrice() const;
  double getHighLimitPrice() const;
  double getLowLimitPrice() const;
  double getPrevClosePrice() const;

  // Shanghai and Shenzhen in lots of getHand() shares with "手", futures in contracts with "手",
  // other markets in shares with "股".
  std::string getVolume() const;
  std::string getTotalMoney() const;
  std::string getCurrent() const;
  std::string getOutside() const;
  std::string getInside() const;

  std::string getTotalShares() const;
  std::string getPE() const;
  std::string getEPS() const;
  std::string get52WeekHigh() const;
  std::string get52WeekLow() const;
  std::string getAfterPrice() const;
  // The after-hours price against the last price, or against the previous close without one;
  // "--" for the percentage when neither is known.
  std::string getAfterPriceChange() const;
  std::string getAfterPriceChangePercent() const;
  std::string getNetAsset() const;
  std::string getAmplitude() const;
  std::string getTurnoverRate() const;
  std::string getTotalValue() const;
  std::string getCirculationValue() const;

  // Breadth of an index or sector; nothing for other securities.
  std::optional<std::string> getRiseCount() const;
  std::optional<std::string> getUnchangedCount() const;
  std::optional<std::string> getFallCount() const;

  std::vector<VTPriceVolumeItem> getBuyPriceList() const;
  std::vector<VTPriceVolumeItem> getSellPriceList() const;
  // One new view model per leading member of an index or sector; nothing for other securities or
  // when the snapshot has no leaders.
  std::optional<std::vector<std::shared_ptr<VTRealtimeViewModel>>> getRiseLeadingList() const;
  std::optional<std::vector<std::shared_ptr<VTRealtimeViewModel>>> getFallLeadingList() const;

  // Shares per lot; 1 for futures.
  int32_t getHand() const;
  int32_t getTradeStatus() const;
  int64_t getTimeStamp() const;
  double getFuturesPrevSettlement() const;
  std::string getFuturesAmount() const;
  std::string getFuturesAmountDelta() const;
  std::string getVolumeRatio() const;
  double getAveragePrice() const;
  double getWeightingAveragePrice() const;
  // The order imbalance ratio, read in the snapshot's unit (hundredths of a percent).
  std::string getEntrustRate() const;
  std::string getEntrustDiff() const;
  std::string getCirculationShares() const;
  std::string getPBRate() const;
  std::string getFundNetValue() const;
  std::string getIOPV() const;
  std::string getPremium() const;
  std::string getPremiumRate() const;

 private:
  const VTRealtime& snapshot() const;
  VTMarketType marketType() const;
  VTProductType productType() const;
  int32_t decimals() const;
  std::string price(double value) const;
  std::optional<std::vector<std::shared_ptr<VTRealtimeViewModel>>> leaders(
      const std::vector<std::shared_ptr<VTRealtime>>& members) const;
};
