#include "peers/quote/demo_market.h"

#include <string>
#include <vector>

namespace quotepeer {

namespace {

struct Security {
  const char* code;
  const char* codeType;
  const char* name;
  int64_t price;  // scaled by 1000
  int64_t preClose;
};

const std::vector<Security>& securities() {
  static const std::vector<Security> all = {
      {"600000", "XSHG.ESA", "浦发银行", 10230, 10150},  {"600519", "XSHG.ESA", "贵州茅台", 1688000, 1702500},
      {"000001", "XSHE.ESA", "平安银行", 11450, 11300},  {"000001", "XSHG.MRI", "上证指数", 3245670, 3231020},
      {"399001", "XSHE.MRI", "深证成指", 10456780, 10398110}, {"00700", "XHKG-M.ES", "腾讯控股", 388400, 385000},
  };
  return all;
}

std::string marketOf(const std::string& codeType) { return codeType.substr(0, codeType.find('.')); }

const Security* findSecurity(const std::string& code, const std::string& codeType) {
  for (const auto& s : securities()) {
    if (code == s.code && marketOf(codeType) == marketOf(s.codeType)) return &s;
  }
  return nullptr;
}

PeerRecord snapshotOf(const Security& s) {
  PeerRecord r;
  r.set(48, s.code).set(55, s.name).set(167, s.codeType);
  r.set(10178, 1765700000).set(10135, "TRADE").set(140, s.preClose).set(10018, s.preClose);
  r.set(31, s.price).set(332, s.price + s.price / 100).set(333, s.price - s.price / 100).set(10204, s.preClose);
  r.set(387, 12345600).set(8504, 98765432100).set(30, 1200);
  r.set(20037, s.price - s.preClose).set(20038, (s.price - s.preClose) * 10000 / s.preClose);
  r.set(20035, s.price * 8 / 10).set(20036, s.price * 12 / 10).set(20039, s.preClose);
  r.set(72, 100).set(97, 123).set(46, 215).set(34, 1050).set(99, 5000).set(10043, 500000).set(10044, 480000);
  r.set(95, 1234);
  const bool breadth = std::string(s.codeType).find(".MRI") != std::string::npos;
  if (breadth) {
    r.set(124, 1200).set(125, 800).set(126, 2100);
    r.group(1009).push_back(PeerRecord().set(48, "600000").set(55, "浦发银行").set(167, "XSHG.ESA").set(31, 10230).set(20038, 79));
    r.group(1010).push_back(PeerRecord().set(48, "600519").set(55, "贵州茅台").set(167, "XSHG.ESA").set(31, 1688000).set(20038, -83));
  } else {
    r.set(20028, s.preClose * 11 / 10).set(20029, s.preClose * 9 / 10).set(20033, 6000000).set(20034, 6345600);
    r.set(20064, 12345).set(112, 1520).set(91, 300000000000).set(111, 290000000000).set(20063, 29352000000);
    r.set(110, 28100000000).set(45, 650);
    for (int level = 1; level <= 5; ++level) {
      r.group(10068).push_back(PeerRecord().set(20067, s.price - 10 * level).set(39, 1000 * level));
      r.group(10069).push_back(PeerRecord().set(20067, s.price + 10 * level).set(39, 900 * level));
    }
  }
  return r;
}

std::vector<PeerRecord> rankedSnapshots(int64_t count) {
  std::vector<PeerRecord> out;
  for (const auto& s : securities()) {
    if (count > 0 && static_cast<int64_t>(out.size()) >= count) break;
    out.push_back(snapshotOf(s));
  }
  return out;
}

}  // namespace

PeerRecord demoSnapshot(const std::string& code, const std::string& codeType) {
  if (const Security* s = findSecurity(code, codeType)) return snapshotOf(*s);
  return PeerRecord().set(48, code).set(167, codeType);
}

std::optional<PeerRecord> demoAnswer(const PeerRequest& request) {
  const PeerRecord& q = request.body;
  PeerRecord a;
  switch (request.function) {
    case 2002:
      for (const auto& market : q.records(30065)) {
        const std::string code = market.text(20018);
        PeerRecord m;
        m.set(20018, code).set(230, 20261214).set(75, 20261214).set(20021, 0).set(128, "UTC+8");
        const bool mainland = code == "XSHG" || code == "XSHE";
        m.set(20019, code == "XSHG" ? "上海证券交易所" : code == "XSHE" ? "深圳证券交易所" : code);
        if (mainland) {
          for (const char* type : {"ESA", "MRI"}) {
            PeerRecord t;
            t.set(167, type).set(20023, std::string(type) == "ESA" ? "A股" : "指数");
            t.set(71, 2).set(20024, 1000).set(75, 20261214);
            t.group(20025).push_back(PeerRecord().set(20026, 930).set(20027, 1130));
            t.group(20025).push_back(PeerRecord().set(20026, 1300).set(20027, 1500));
            m.group(20022).push_back(std::move(t));
          }
        }
        a.group(30065).push_back(std::move(m));
      }
      return a;
    case 3001:
      for (const auto& stock : q.records(20030)) a.group(20030).push_back(demoSnapshot(stock.text(48), stock.text(167)));
      return a;
    case 3002: {
      const std::string text = q.text(48);
      auto& found = a.group(20030);
      for (const auto& s : securities()) {
        const std::string code = s.code, name = s.name;
        if (!text.empty() && (code.rfind(text, 0) == 0 || name.find(text) != std::string::npos)) {
          found.push_back(PeerRecord().set(48, s.code).set(55, s.name).set(167, s.codeType));
        }
      }
      return a;
    }
    case 5001:
    case 8001:
      a.group(20030) = rankedSnapshots(q.integer(20047));
      return a;
    case 8002:
      a.group(20030).push_back(demoSnapshot("000001", "XSHG.MRI"));
      return a;
    case 6001: {
      a.set(48, q.text(48)).set(167, q.text(167));
      int64_t volume = 0, money = 0;
      const int times[] = {930, 931, 932, 933};
      for (int i = 0; i < 4; ++i) {
        volume += 100 + 50 * i;
        money += 10230 * (100 + 50 * i);
        a.group(20043).push_back(
            PeerRecord().set(44, 10200 + 10 * i).set(49, 10210).set(50, 10215).set(10014, times[i]).set(387, volume).set(8504, money));
      }
      return a;
    }
    case 6002:
      a.set(48, q.text(48)).set(167, q.text(167)).set(20044, q.integer(20044));
      for (int i = 0; i < 3; ++i) {
        a.group(20050).push_back(PeerRecord()
                                     .set(10204, 10200 + 20 * i)
                                     .set(10018, 10150 + 20 * i)
                                     .set(333, 10100 + 20 * i)
                                     .set(332, 10300 + 20 * i)
                                     .set(8504, 1000000 * (i + 1))
                                     .set(387, 10000 * (i + 1))
                                     .set(20041, 20261210 + i)
                                     .set(10014, 1500));
      }
      return a;
    case 6005:
      a.set(48, q.text(48)).set(167, q.text(167));
      for (int i = 0; i < 3; ++i) {
        a.group(106).push_back(PeerRecord().set(44, 10230 + i).set(387, 100 * (i + 1)).set(20014, 93000000 + 1000 * i).set(109, i % 2));
      }
      return a;
    default:
      return std::nullopt;
  }
}

}  // namespace quotepeer
