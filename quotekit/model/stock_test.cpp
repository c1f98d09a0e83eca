/*
 * Checks how a stock takes in its code type and what is derived from it. The setter normalises the
 * written text and keeps the first non-empty one aside; market, market type and product type are
 * then read from the normalised form. The dictionary form must survive a round trip and is refused
 * without a code or code type. The last two tests cover the classification helpers, which take a
 * bare code type or a stock and differ from each other in case handling and fallbacks.
 */
#include "quotekit/model/stock.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "quotekit/model/quote_utils.h"

namespace {

// Goes through the setter, so the helpers tested below see the normalised code type rather than
// the raw argument.
std::shared_ptr<VTStock> stockWithType(const std::string& codeType) {
  auto stock = std::make_shared<VTStock>();
  stock->setCodeType(codeType);
  return stock;
}

struct CodeTypeCase {
  const char* written;
  const char* codeType;
  const char* market;
  VTMarketType marketType;
  VTProductType productType;
};

TEST(VTStockTest, NormalisesAndClassifiesCodeTypes) {
  // Names without a dot are normalised regardless of case: Czce becomes XZCE and neeq becomes
  // NEEQ. Text with a dot stays as written, and the market is the part before the dot, including a
  // dash suffix such as XHKG-M. Suffixes match as a whole, so XSHE.D is a bond but XSHE.DX a plain
  // stock. The sector prefix beats the index suffix: XBHS.MRI is a sector.
  const CodeTypeCase cases[] = {
      {"sz", "XSHE", "XSHE", VTMarketType::ShanghaiShenzhen, VTProductType::Stock},
      {"ss", "XSHG", "XSHG", VTMarketType::ShanghaiShenzhen, VTProductType::Stock},
      {"hk", "XHKG", "XHKG", VTMarketType::HongKong, VTProductType::Stock},
      {"dce", "XDCE", "XDCE", VTMarketType::Futures, VTProductType::Stock},
      {"Czce", "XZCE", "XZCE", VTMarketType::Futures, VTProductType::Stock},
      {"xnys", "XNYS", "XNYS", VTMarketType::UnitedStates, VTProductType::Stock},
      {"neeq", "NEEQ", "NEEQ", VTMarketType::ShanghaiShenzhen, VTProductType::Stock},
      {"XHKG-M.es", "XHKG-M.es", "XHKG-M", VTMarketType::HongKong, VTProductType::Stock},
      {"XSHG.d", "XSHG.d", "XSHG", VTMarketType::ShanghaiShenzhen, VTProductType::Bond},
      {"XSHG.MRI", "XSHG.MRI", "XSHG", VTMarketType::ShanghaiShenzhen, VTProductType::Index},
      {"XBHS.HY", "XBHS.HY", "XBHS", VTMarketType::ShanghaiShenzhen, VTProductType::Sector},
      {"XBHS.MRI", "XBHS.MRI", "XBHS", VTMarketType::ShanghaiShenzhen, VTProductType::Sector},
      {"XBUS", "XBUS", "XBUS", VTMarketType::UnitedStates, VTProductType::Sector},
      {"XSHE.EM.ETF", "XSHE.EM.ETF", "XSHE", VTMarketType::ShanghaiShenzhen, VTProductType::Fund},
      {"XSHE.D", "XSHE.D", "XSHE", VTMarketType::ShanghaiShenzhen, VTProductType::Bond},
      {"XSHE.DX", "XSHE.DX", "XSHE", VTMarketType::ShanghaiShenzhen, VTProductType::Stock},
      {"XHKG-M.DB", "XHKG-M.DB", "XHKG-M", VTMarketType::HongKong, VTProductType::Bond},
      {"XSHG.ESA", "XSHG.ESA", "XSHG", VTMarketType::ShanghaiShenzhen, VTProductType::Stock},
      {"CFFE.IF", "CFFE.IF", "CFFE", VTMarketType::Futures, VTProductType::Stock},
      {"LSE.X", "LSE.X", "LSE", VTMarketType::Other, VTProductType::Stock},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.written);
    auto stock = stockWithType(c.written);
    EXPECT_EQ(stock->codeType(), c.codeType);
    EXPECT_EQ(stock->originalCodeType(), c.written);
    EXPECT_EQ(stock->market(), c.market);
    EXPECT_EQ(stock->marketType(), c.marketType);
    EXPECT_EQ(stock->productType(), c.productType);
  }
}

TEST(VTStockTest, OriginalCodeTypeIsTheFirstNonEmptyWrite) {
  VTStock stock;
  EXPECT_EQ(stock.marketType(), VTMarketType::Other);
  // An empty write does not use up the slot for the original, so the later "hk" still counts as
  // the first.
  stock.setCodeType("");
  EXPECT_EQ(stock.codeType(), "");
  EXPECT_EQ(stock.originalCodeType(), "");
  stock.setCodeType("hk");
  stock.setCodeType("XHKG-M.ES");
  // The second write replaces the current code type but leaves the original alone.
  EXPECT_EQ(stock.originalCodeType(), "hk");
  EXPECT_EQ(stock.codeType(), "XHKG-M.ES");
}

TEST(VTStockTest, DictionaryFormRoundTrip) {
  VTStock stock;
  stock.stockCode = "600000";
  stock.setCodeType("XSHG.ESA");
  stock.stockName = "浦发银行";
  // Comparing the dump also fixes the key order, since ordered_json keeps insertion order. The
  // previous close, not set yet, is absent from the text.
  EXPECT_EQ(stock.jsonObject().dump(),
            R"({"stockCode":"600000","codeType":"XSHG.ESA","stockName":"浦发银行"})");

  stock.preClosePrice = 10.5;
  auto back = VTStock::stockFromJson(stock.jsonObject());
  // Stops the test here when no stock came back, as the next lines dereference it.
  ASSERT_TRUE(back);
  EXPECT_EQ(back->stockCode, "600000");
  EXPECT_EQ(back->codeType(), "XSHG.ESA");
  EXPECT_EQ(back->stockName, "浦发银行");
  EXPECT_DOUBLE_EQ(back->preClosePrice, 10.5);

  auto shortName = VTStock::stockFromJson(nlohmann::ordered_json{{"stockCode", "1"}, {"codeType", "ss"}});
  ASSERT_TRUE(shortName);
  EXPECT_EQ(shortName->codeType(), "XSHG");
  // Reading from a dictionary upper-cases the code type before it is recorded, whereas the setter
  // alone keeps "ss" as written.
  EXPECT_EQ(shortName->originalCodeType(), "SS");
  // Keys missing from the dictionary leave the defaults: 0 for the close and an empty name.
  EXPECT_EQ(shortName->preClosePrice, 0);
  EXPECT_EQ(shortName->stockName, "");
}

TEST(VTStockTest, DictionaryWithoutCodeOrCodeTypeGivesNoStock) {
  // A null value and an array are refused as well as objects that lack a key; below, a key with
  // empty text counts as missing.
  EXPECT_FALSE(VTStock::stockFromJson(nlohmann::ordered_json()));
  EXPECT_FALSE(VTStock::stockFromJson(nlohmann::ordered_json::array()));
  EXPECT_FALSE(VTStock::stockFromJson(nlohmann::ordered_json{{"stockCode", "600000"}}));
  EXPECT_FALSE(VTStock::stockFromJson(nlohmann::ordered_json{{"stockCode", ""}, {"codeType", "XSHG"}}));
  EXPECT_FALSE(VTStock::stockFromJson(nlohmann::ordered_json{{"stockCode", "600000"}, {"codeType", ""}}));
}

TEST(VTQuoteUtilsClassificationTest, MarketTypeAndCategoryDifferInCaseAndFallback) {
  struct Case {
    const char* codeType;
    VTMarketType marketType;
    VTMarketType category;
  };
  // The market type ignores case and gives Other for a prefix it does not know. The category is
  // case-sensitive and falls back to Shanghai and Shenzhen: xhkg-m.es is Hong Kong by the first
  // and lands in the fallback by the second. Empty text is Other for both.
  const Case cases[] = {
      {"xshe.esa", VTMarketType::ShanghaiShenzhen, VTMarketType::ShanghaiShenzhen},
      {"xhkg-m.es", VTMarketType::HongKong, VTMarketType::ShanghaiShenzhen},
      {"XHKG-M.ES", VTMarketType::HongKong, VTMarketType::HongKong},
      {"NEEQ.ESA", VTMarketType::Other, VTMarketType::ShanghaiShenzhen},
      {"XBUS.HY", VTMarketType::UnitedStates, VTMarketType::UnitedStates},
      {"XNAS.ES", VTMarketType::UnitedStates, VTMarketType::UnitedStates},
      {"CCFX.IF", VTMarketType::Futures, VTMarketType::Futures},
      {"XBHK.HY", VTMarketType::HongKong, VTMarketType::HongKong},
      {"", VTMarketType::Other, VTMarketType::Other},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.codeType);
    EXPECT_EQ(VTQuoteUtils::getMarketType(c.codeType), c.marketType);
    EXPECT_EQ(VTQuoteUtils::getStockCategoryByType(c.codeType), c.category);
    // The stock overload must agree with the text overload on the stock's own, normalised code
    // type, so that is what is compared, not the table's text.
    EXPECT_EQ(VTQuoteUtils::getStockCategory(stockWithType(c.codeType).get()),
              VTQuoteUtils::getStockCategoryByType(stockWithType(c.codeType)->codeType()));
  }
  EXPECT_EQ(VTQuoteUtils::getStockCategory(nullptr), VTMarketType::Other);
}

TEST(VTQuoteUtilsClassificationTest, ProductTests) {
  struct Case {
    const char* codeType;
    bool index, block, debenture, fund;
  };
  // The four tests are independent of each other, so XBHS.MRI is both index and block. They also
  // differ from the stock's product type: a bare XBUS is a sector there but no block here. EM
  // alone makes no fund; it needs ETF or LOF behind it.
  const Case cases[] = {
      {"XSHE.MRI", true, false, false, false},
      {"xshe.mri", true, false, false, false},
      {"XBUS.HY", false, true, false, false},
      {"XBUS", false, false, false, false},
      {"XBHS.MRI", true, true, false, false},
      {"XSHG.D", false, false, true, false},
      {"xhkg-m.db", false, false, true, false},
      {"XSHE.DX", false, false, false, false},
      {"xshg.eu", false, false, false, true},
      {"XSHG.EUX", false, false, false, false},
      {"XSHG.EM", false, false, false, false},
      {"XSHG.EM.ETF", false, false, false, true},
      {"XSHE.EM.LOF", false, false, false, true},
      {"XSHG.ESA", false, false, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.codeType);
    auto stock = stockWithType(c.codeType);
    EXPECT_EQ(VTQuoteUtils::isIndex(stock.get()), c.index);
    EXPECT_EQ(VTQuoteUtils::isBlock(stock.get()), c.block);
    EXPECT_EQ(VTQuoteUtils::isDebenture(stock.get()), c.debenture);
    EXPECT_EQ(VTQuoteUtils::isFund(stock.get()), c.fund);
  }
  EXPECT_FALSE(VTQuoteUtils::isIndex(nullptr));
  EXPECT_FALSE(VTQuoteUtils::isBlock(nullptr));
}

}  // namespace
