// The A-Z sections of users and contacts: the pinyin initial decides, titles stay beside their
// sections.
#include "app/zu_collation_manager.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "app/zu_im_models.h"

namespace {

TEST(ZUCollationManagerTest, SectionsFollowThePinyinInitialAndKeepTitlesBesideTheirSections) {
  // Every user gets the same id "1", since sectioning reads the note alone here.
  auto user = [](const std::string& note) {
    auto model = std::make_shared<ZUUserModel>(std::string("1"), note, std::nullopt);
    return std::static_pointer_cast<tavi::Object>(model);
  };
  struct Case {
    std::string text, section;
  };
  // The cases cover a Chinese character, both letter cases, an accented letter, and texts that
  // must fall to "#": a leading digit, a sign, an empty text and an emoji.
  const Case cases[] = {{"张三", "Z"}, {"Zed", "Z"}, {"zed", "Z"}, {"阿明", "A"}, {"Émile", "E"},
                        {"3号", "#"},  {"+86", "#"}, {"", "#"},     {"😀", "#"}};
  for (const auto& c : cases) {
    EXPECT_EQ(ZUCollationManager::sectionIndexTitles()[ZUCollationManager::sectionForText(c.text)], c.section) << c.text;
  }
  EXPECT_EQ(ZUCollationManager::sectionIndexTitles().size(), 27u);

  auto& manager = ZUCollationManager::sharedCollationManager();
  std::vector<ZUCollationManager::Item> items;
  // "Amy" goes to A, "3号" to "#", and the other four to Z, which gives three titles and a Z
  // section of four.
  for (const char* text : {"zed", "3号", "张三", "Amy", "赵六", "Zed"}) items.push_back(user(text));
  manager.setUnCollatedDatas(items);
  manager.setCollationStringSelector("note");
  ASSERT_EQ(manager.finalSectionTitles(), (std::vector<std::string>{"A", "Z", "#"}));
  ASSERT_EQ(manager.finalSections().size(), manager.finalSectionTitles().size());
  std::vector<std::string> z;
  for (const auto& item : ZUCollationManager::typed<ZUUserModel>(manager.finalSections()[1])) z.push_back(*item->note);
  // The size check matters for the order check below: a missing text gets the position z.size(),
  // so a lost "赵六" would still compare as later.
  ASSERT_EQ(z.size(), 4u);
  const auto at = [&](const std::string& text) { return std::find(z.begin(), z.end(), text) - z.begin(); };
  EXPECT_LT(at("张三"), at("赵六")) << "zhang before zhao: the pinyin order within a section";

  manager.setCollationStringSelector(std::nullopt);
  EXPECT_EQ(manager.finalSections().size(), 3u) << "no field changes nothing";
  // An empty list must clear the old result, not leave the three sections from before.
  manager.setUnCollatedDatas({});
  manager.setCollationStringSelector("note");
  EXPECT_TRUE(manager.finalSections().empty());
  EXPECT_TRUE(manager.finalSectionTitles().empty());
}

}  // namespace
