#include "quotekit/model/realtime.h"

#include <cstdio>

namespace {

std::string format(const char* pattern, auto... args) {
  int size = std::snprintf(nullptr, 0, pattern, args...);
  std::string out(static_cast<size_t>(size), '\0');
  std::snprintf(out.data(), out.size() + 1, pattern, args...);
  return out;
}

}  // namespace

std::string VTFinancialItem::description() const {
  return format("<<VTFinancialItem: %p> totalShares:%s, circulationShares:%s, netAsset:%s, ROE:%s, PE:%s, EPS:%s, "
                "stockHolders:%s>",
                static_cast<const void*>(this), totalShares.c_str(), circulationShares.c_str(), netAsset.c_str(),
                ROE.c_str(), PE.c_str(), EPS.c_str(), stockHolders.c_str());
}

std::string VTPriceVolumeItem::description() const {
  return format("<<VTPriceVolumeItem: %p> price:%f, volume:%llu>", static_cast<const void*>(this), price,
                static_cast<unsigned long long>(volume));
}

std::string VTRealtime::description() const {
  const std::string code = stock ? stock->stockCode : "";
  const std::string codeType = stock ? stock->codeType() : "";
  const std::string name = stock ? stock->stockName : "";
  std::string out = format("<<VTRealtime: %p> code:%s", static_cast<const void*>(this), code.c_str());
  out += "\n,codetype:" + codeType + "\n,name:" + name;
  out += format("\n,timestamp:%lld\n,trade minutes:%d", static_cast<long long>(timestamp), tradeMinutes);
  out += format("\n,open:%f\n,high:%f\n,low:%f\n,new:%f\n,close:%f\n,preclose:%f", openPrice, highPrice, lowPrice,
                newPrice, closePrice, preClosePrice);
  out += format("\n,volume:%lld\n,totalmoney:%lld\n,current:%lld\n,totalbuy:%lld\n,totalsell:%lld",
                static_cast<long long>(volume), static_cast<long long>(totalMoney), static_cast<long long>(current),
                static_cast<long long>(totalBuy), static_cast<long long>(totalSell));
  out += format("\n,hand:%d\n,price change:%f\n,price change percent:%f\n,rise speed:%d", hand,
                static_cast<double>(priceChange), static_cast<double>(priceChangePercent), riseSpeed);
  out += format("\n,w52 high:%f\n,w52 low:%f\n,popc:%f\n>", w52High, w52Low, popc);
  return out;
}
