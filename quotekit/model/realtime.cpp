/*
 * Builds one-string dumps of the realtime models with printf-style formatting, each opening with
 * the type name and the object's address. The dumps cover a selection of members: the snapshot's
 * text has neither its price queues nor its financial figures, so an absent member says nothing
 * about its value.
 */
#include "quotekit/model/realtime.h"

#include "platform/foundation/text.h"

// PBRate, totalValue and circulationValue are not part of the text.
std::string VTFinancialItem::description() const {
  return tavi::format("<<VTFinancialItem: %p> totalShares:%s, circulationShares:%s, netAsset:%s, ROE:%s, PE:%s, "
                      "EPS:%s, stockHolders:%s>",
                      static_cast<const void*>(this), totalShares.c_str(), circulationShares.c_str(), netAsset.c_str(),
                      ROE.c_str(), PE.c_str(), EPS.c_str(), stockHolders.c_str());
}

std::string VTPriceVolumeItem::description() const {
  // The cast makes the argument match %llu, as uint64_t is a different type on some platforms.
  return tavi::format("<<VTPriceVolumeItem: %p> price:%f, volume:%llu>", static_cast<const void*>(this), price,
                      static_cast<unsigned long long>(volume));
}

std::string VTRealtime::description() const {
  // A snapshot may have no stock; its three texts are then empty and the labels stay.
  const std::string code = stock ? stock->stockCode : "";
  const std::string codeType = stock ? stock->codeType() : "";
  const std::string name = stock ? stock->stockName : "";
  std::string out = tavi::format("<<VTRealtime: %p> code:%s", static_cast<const void*>(this), code.c_str());
  out += "\n,codetype:" + codeType + "\n,name:" + name;
  out += tavi::format("\n,timestamp:%lld\n,trade minutes:%d", static_cast<long long>(timestamp), tradeMinutes);
  out += tavi::format("\n,open:%f\n,high:%f\n,low:%f\n,new:%f\n,close:%f\n,preclose:%f", openPrice, highPrice, lowPrice,
                      newPrice, closePrice, preClosePrice);
  out += tavi::format("\n,volume:%lld\n,totalmoney:%lld\n,current:%lld\n,totalbuy:%lld\n,totalsell:%lld",
                      static_cast<long long>(volume), static_cast<long long>(totalMoney),
                      static_cast<long long>(current), static_cast<long long>(totalBuy),
                      static_cast<long long>(totalSell));
  out += tavi::format("\n,hand:%d\n,price change:%f\n,price change percent:%f\n,rise speed:%d", hand,
                      static_cast<double>(priceChange), static_cast<double>(priceChangePercent), riseSpeed);
  out += tavi::format("\n,w52 high:%f\n,w52 low:%f\n,popc:%f\n>", w52High, w52Low, popc);
  return out;
}
