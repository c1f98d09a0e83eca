/*
 * Runs menus, profiles and article contents from JSON text to their fields, and menu items on to
 * the commands they send. The inputs mix valid entries with wrong types, so the tests also fix
 * what is skipped, what is kept and where nesting stops.
 */
#include "chat/messages/zc_public_service_messages.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "chat/messages/zc_json_testing.h"
#include "chat/messages/zc_user_models.h"

using json = nlohmann::ordered_json;
using zctest::PayloadIs;

// The menu has a group "m1" holding the click item "c1", and next to it the view item "m2", so one
// settings text covers the three item types.
TEST(ZCPublicServiceTest, ProfileFromSettingsAndMenuCommands) {
  ZCPublicServiceProfile profile;
  profile.name = "Acct";
  profile.initContent(std::string(
      R"({"introduction":"a","follow":1,"isGlobal":0,"menu":[{"id":"m1","name":"News","type":0,)"
      R"("children":[{"id":"c1","name":"Top","type":2}]},{"id":"m2","name":"Site","type":1,"url":"u"}]})"));
  EXPECT_EQ(profile.introduction, "a");
  EXPECT_TRUE(profile.isFollowed());
  EXPECT_FALSE(profile.isGlobal());
  // The settings text has no name, so the one set beforehand has to survive.
  EXPECT_EQ(profile.name, "Acct");
  ASSERT_TRUE(profile.menu);
  ASSERT_EQ(profile.menu->menuItems.size(), 2u);
  const auto& group = profile.menu->menuItems[0];
  ASSERT_EQ(group.subMenuItems.size(), 1u);
  EXPECT_EQ(group.subMenuItems[0].id, "c1");

  auto click = ZCPublicServiceCommandMessage::messageFromMenuItem(group.subMenuItems[0]);
  EXPECT_TRUE(PayloadIs(click->encode(), R"({"cmd":"CLICK","data":"c1"})"));
  auto view = ZCPublicServiceCommandMessage::messageFromMenuItem(profile.menu->menuItems[1]);
  EXPECT_TRUE(PayloadIs(view->encode(), R"({"cmd":"VIEW","data":"u"})"));
  // A group has no command to send, so the result must be null.
  EXPECT_FALSE(ZCPublicServiceCommandMessage::messageFromMenuItem(group));
  EXPECT_TRUE(PayloadIs(ZCPublicServiceCommandMessage::messageWithCommand("entry", std::nullopt)->encode(),
                        R"({"cmd":"entry"})"));

  ZCPublicServiceProfile empty;
  // An empty menu array must leave the menu unset, not set to a menu without items.
  empty.initContent(std::string(R"({"menu":[]})"));
  EXPECT_FALSE(empty.menu);
  // Must return without an exception and without setting a field.
  empty.initContent(std::string("not json"));
  EXPECT_FALSE(empty.introduction);

  // A group without children has an empty sub-menu; a menu nested beyond the cap stops there.
  json deep = json::parse(R"({"id":"g","type":0})");
  EXPECT_TRUE(ZCPublicServiceMenuItem::menuItemFromJsonDic(deep).subMenuItems.empty());
  // Each round wraps the previous value as the single child of a new group, giving 51 levels with
  // "g49" outermost.
  for (int i = 0; i < 50; ++i) deep = json{{"id", "g" + std::to_string(i)}, {"type", 0}, {"children", json::array({deep})}};
  int levels = 0;
  auto item = ZCPublicServiceMenuItem::menuItemFromJsonDic(deep);
  // Follows the first child down until there is none. With the cap of 8 the walk ends at "g42":
  // "g49" is level 1 and each step lowers the number by one.
  for (const ZCPublicServiceMenuItem* walk = &item; walk; walk = walk->subMenuItems.empty() ? nullptr : &walk->subMenuItems[0]) {
    ++levels;
  }
  EXPECT_EQ(levels, ZCPublicServiceMenuItem::kMaxDepth);
}

// The flags arrive in two forms, a JSON true and the text "YES", and both must count as true. The
// coordinates and the account type are absent and must stay 0.
TEST(ZCPublicServiceTest, ProfileFromProperties) {
  auto profile = ZCPublicServiceProfile::publicServiceWithProperties(
      json::parse(R"({"name":"N","descriptions":"d","userID":"id1","followed":true,"isGlobal":"YES"})"));
  EXPECT_EQ(profile->publicServiceId, "id1");
  EXPECT_EQ(profile->introduction, "d");
  EXPECT_TRUE(profile->followed);
  EXPECT_TRUE(profile->global);
  EXPECT_EQ(profile->location.latitude, 0);
  EXPECT_EQ(profile->publicServiceType, 0u);
  ASSERT_TRUE(profile->jsonDict);
}

TEST(ZCPublicServiceTest, Articles) {
  ZCPublicServiceRichContentMessage single;
  // The leading 5 is no article and must be passed over; the second object shows that reading
  // stops after the first usable one.
  single.decodeWithData(std::string(
      R"({"articles":[5,{"title":"t","digest":"d","picurl":"p","url":"u"},{"title":"x"}],"extra":"e"})"));
  ASSERT_TRUE(single.richConent);
  EXPECT_EQ(single.richConent->title, "t");
  EXPECT_EQ(single.richConent->imageURL, "p");
  EXPECT_EQ(single.extra, "e");
  // Article contents are not sent by the client, so encoding gives nothing even when the fields
  // are filled.
  EXPECT_FALSE(single.encode());

  ZCPublicServiceMultiRichContentMessage multi;
  EXPECT_TRUE(multi.richConents.empty());
  // The text between the two objects is dropped without leaving a gap, so "b" moves to index 1.
  multi.decodeWithData(std::string(R"({"articles":[{"title":"a"},"x",{"title":"b"}],"user":{"id":"s","name":"S"}})"));
  ASSERT_EQ(multi.richConents.size(), 2u);
  EXPECT_EQ(multi.richConents[1].title, "b");
  ASSERT_TRUE(multi.senderUserInfo);
  // Reuses the filled message on purpose: a new one would have an empty list anyway and would not
  // show that decoding replaces it.
  multi.decodeWithData(std::string("{}"));
  EXPECT_TRUE(multi.richConents.empty());
}
