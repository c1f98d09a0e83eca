// ZUCollationManager: the one A-Z sectioning of users and contacts (the friends list, the friend
// picker, the address-book contacts and the chat's contact picker). A caller hands it the items and
// the text field that decides their section, then reads the non-empty sections and their titles.
//
// The collation is the Chinese one whatever the language of the phone (the client's lists are
// Chinese): 27 sections "A" to "Z" then "#". A text starting with a Chinese character goes to the
// letter of its pinyin reading, one starting with a Latin letter (either case, accents aside) to that
// letter, anything else (digits, signs, an empty text) to "#". Within a section the items follow the
// collation's order of the field (pinyin for Chinese), equal texts keeping the order they came in.
//
// Fields: "note" (a user's remark, its name when it has none) and "name" (a user's name or a
// contact's name). Items are ZUUserModel or ZUContactModel objects; another item or field reads as
// the empty text. Shared by every caller and holding the last result: main thread only, each caller
// setting items and field and reading the result in one go.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tavi {
class Object;
}

class ZUCollationManager {
 public:
  using Item = std::shared_ptr<tavi::Object>;

  static ZUCollationManager& sharedCollationManager();

  // The items to section at the next setCollationStringSelector; nothing is computed yet.
  void setUnCollatedDatas(std::vector<Item> items);
  // Sections the items by the field; a missing field changes nothing.
  void setCollationStringSelector(const std::optional<std::string>& field);
  // The non-empty sections in collation order, and their titles (one per section).
  const std::vector<std::vector<Item>>& finalSections() const { return sections_; }
  const std::vector<std::string>& finalSectionTitles() const { return titles_; }

  // The collation's 27 titles, "A" to "Z" then "#".
  static const std::vector<std::string>& sectionIndexTitles();
  // The position of a text's section among them.
  static size_t sectionForText(std::string_view text);
  // The text of an item's field.
  static std::string fieldText(const tavi::Object& item, const std::string& field);

  // A typed copy of a section (the items of another type dropped).
  template <class T>
  static std::vector<std::shared_ptr<T>> typed(const std::vector<Item>& section) {
    std::vector<std::shared_ptr<T>> out;
    for (const auto& item : section) {
      if (auto t = std::dynamic_pointer_cast<T>(item)) out.push_back(std::move(t));
    }
    return out;
  }

  ZUCollationManager(const ZUCollationManager&) = delete;
  ZUCollationManager& operator=(const ZUCollationManager&) = delete;

 private:
  ZUCollationManager() = default;
  std::vector<Item> items_;
  std::vector<std::vector<Item>> sections_;
  std::vector<std::string> titles_;
};
