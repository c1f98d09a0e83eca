/*
 * Runs the detector over a table of texts, checking kind, value and byte position of each item in
 * order, and checks UTF-16 ranges separately after non-ASCII text.
 */
#include "chat/kit/zc_data_detector.h"

#include <gtest/gtest.h>

namespace {

TEST(ZCDataDetectorTest, LinksAndPhoneNumbersAreFoundWhereTheyStandAndNowhereElse) {
  struct Case {
    const char* text;
    std::vector<std::pair<unsigned, std::string>> found;  // kind, value
  };
  const unsigned link = ZCDetectedItem::kLink, phone = ZCDetectedItem::kPhoneNumber;
  // The length limits are tried from outside: 6 digits and 16 digits give nothing, while 11 give a
  // number. The full-width comma ends the first link because it is not ASCII.
  const Case cases[] = {
      {"看这个http://a.cn/x?y=1，好吗", {{link, "http://a.cn/x?y=1"}}},
      {"HTTPS://A.CN/Path.", {{link, "HTTPS://A.CN/Path"}}},
      {"去 www.tavi.cn 看", {{link, "http://www.tavi.cn"}}},
      {"(see https://x.org/a_(b))", {{link, "https://x.org/a_(b"}}},
      {"http:// alone", {}},
      {"ftp://files.cn/a", {}},
      {"电话13800138000找我", {{phone, "13800138000"}}},
      {"call +86 138-0013-8000 now", {{phone, "+8613800138000"}}},
      {"code 123456 is short", {}},
      {"order A13800138000 is no number", {}},
      {"1234567890123456 is too long", {}},
      {"both www.x.cn/13800138000 and 010-12345678", {{link, "http://www.x.cn/13800138000"}, {phone, "01012345678"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    auto items = ZCDetectLinksAndPhoneNumbers(c.text);
    // Stops here on a wrong count, so the loop below never indexes past either list.
    ASSERT_EQ(items.size(), c.found.size());
    for (size_t i = 0; i < items.size(); ++i) {
      EXPECT_EQ(items[i].kind, c.found[i].first);
      EXPECT_EQ(items[i].value, c.found[i].second);
      EXPECT_EQ(std::string(c.text).substr(items[i].byteStart, items[i].byteLength), items[i].text);
    }
  }
}

TEST(ZCDataDetectorTest, RangesCountUtf16UnitsBeforeTheItem) {
  // "看😀" is one BMP character and one astral one: three UTF-16 units before the link.
  auto items = ZCDetectLinksAndPhoneNumbers("看😀http://a.cn");
  ASSERT_EQ(items.size(), 1u);
  EXPECT_EQ(items[0].range.location, 3u);
  // Eleven ASCII characters make 11 units. The link starts 3 units in but 7 bytes in, as the two
  // characters before it take 3 and 4 bytes.
  EXPECT_EQ(items[0].range.length, 11u);
}

}  // namespace
