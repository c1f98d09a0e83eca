/*
 * Pins the JSON text of the extended-data record by exact string comparison, its tolerance of bad
 * input, and the name text of the detail profile.
 */
#include "chat/client/zc_user_data.h"

#include <gtest/gtest.h>

TEST(ZCUserDataTest, EncodesSetGroupsAndFieldsOnly) {
  ZCUserData data;
  EXPECT_EQ(data.encode(), "{}");
  data.accountInfo.emplace().userName = "u";
  EXPECT_EQ(data.encode(), R"({"accountInfo":{"userName":"u"}})");
  ZCUserData personal;
  // The group is set but holds no field, which must stay distinct from a group that was never set.
  personal.personalInfo.emplace();
  EXPECT_EQ(personal.encode(), R"({"personalInfo":{}})");
}

TEST(ZCUserDataTest, DecodesWhatItEncodesAndNeverFails) {
  // In turn: no text, empty text, text that is not JSON, and valid JSON that is not an object.
  for (std::optional<std::string> text : {std::optional<std::string>(), std::optional<std::string>(""),
                                          std::optional<std::string>("x"), std::optional<std::string>("[1]")}) {
    auto data = ZCUserData::decodeWithJsonString(text);
    EXPECT_EQ(data.encode(), "{}");
  }
  // One group is an empty object and so becomes set, one is a plain string and is ignored, and the
  // rest are absent.
  auto partial = ZCUserData::decodeWithJsonString(std::string(R"({"clientInfo":{},"extra":"e","accountInfo":"x"})"));
  EXPECT_TRUE(partial.clientInfo);
  EXPECT_FALSE(partial.clientInfo->os);
  EXPECT_EQ(partial.extra, "e");
  EXPECT_FALSE(partial.personalInfo);
  EXPECT_FALSE(partial.accountInfo);

  std::string full =
      R"({"personalInfo":{"realName":"R","sex":"m","birthday":"b","age":"3","job":"j","portraitUri":"p","comment":"c"},)"
      R"("accountInfo":{"userName":"u","nickName":"n","appUserId":"a"},)"
      R"("contactInfo":{"tel":"t","email":"e","address":"ad","qq":"q","weiBo":"wb","weiXin":"wx"},)"
      R"("clientInfo":{"network":"wifi","carrier":"c","systemVersion":"1","os":"linux","device":"d",)"
      R"("mobilePhoneManufacturers":"m"},"appVersion":"1.0","extra":"x"})";
  // Key order counts in this comparison, so the text above lists its keys in the order encode()
  // adds them.
  EXPECT_EQ(ZCUserData::decodeWithJsonString(full).encode(), full);
}

TEST(ZCUserDataTest, DetailProfileRendersItsName) {
  EXPECT_EQ(ZCDetailUserInfo("u1", "abc", std::nullopt).jsonString(), R"({"name":"abc"})");
  EXPECT_EQ(ZCDetailUserInfo("u1", std::nullopt, std::nullopt).jsonString(), R"({"name":""})");
}
