/*
 * Groups users or contacts by the first letter of a text field, using ICU for both the letter and
 * the order. The work is split in two: one call stores the items, a second call names the field,
 * reads each item's text, drops it into one of 27 buckets, sorts each bucket and keeps the
 * non-empty ones with their titles. The ICU index and collator are built on first use and shared
 * from then on. The results live in the one shared manager, so the next sectioning replaces what
 * the last caller read.
 */
#include "app/zu_collation_manager.h"

#include <unicode/alphaindex.h>
#include <unicode/coll.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <mutex>

#include "app/zu_im_models.h"
#include "platform/foundation/log.h"

namespace {

// This is also the position of "#" in sectionIndexTitles(), after the 26 letters at 0 to 25, so
// the two must change together.
constexpr size_t kOtherSection = 26;  // "#"

// The pinyin index and collator, made once. Failures leave them null: every text then goes to "#"
// and sections keep their order of arrival, logged once.
struct Collation {
  std::unique_ptr<icu::AlphabeticIndex::ImmutableIndex> index;
  std::unique_ptr<icu::Collator> collator;
  std::vector<size_t> sectionOfBucket;  // bucket -> 0..25 for the letters, kOtherSection for the rest
};

const Collation& collation() {
  static Collation c;
  static std::once_flag made;
  std::call_once(made, [] {
    UErrorCode error = U_ZERO_ERROR;
    const icu::Locale chinese("zh");
    icu::AlphabeticIndex builder(chinese, error);
    // The same error code runs through both the builder and the build, so the check below catches
    // a failure of either.
    if (U_SUCCESS(error)) c.index.reset(builder.buildImmutableIndex(error));
    if (U_FAILURE(error)) {
      c.index.reset();
      tavi::logMessage(tavi::LogLevel::Warning, "Collation", std::string("no pinyin index: ") + u_errorName(error));
    }
    // ICU calls do nothing when handed a code that already holds a failure, so without this reset
    // a missing index would also cost the collator.
    error = U_ZERO_ERROR;
    c.collator.reset(icu::Collator::createInstance(chinese, error));
    if (U_FAILURE(error)) {
      c.collator.reset();
      tavi::logMessage(tavi::LogLevel::Warning, "Collation", std::string("no pinyin order: ") + u_errorName(error));
    }
    if (!c.index) return;
    for (int32_t i = 0; i < c.index->getBucketCount(); ++i) {
      const icu::AlphabeticIndex::Bucket* bucket = c.index->getBucket(i);
      size_t section = kOtherSection;
      // An ICU index also has buckets before, between and after its letters, with other label
      // types. They keep kOtherSection, and the length test comes before the first character is
      // read.
      if (bucket && bucket->getLabelType() == U_ALPHAINDEX_NORMAL && bucket->getLabel().length() == 1) {
        const UChar letter = bucket->getLabel().charAt(0);
        // Label "C" gives 'C' - 'A' = 2, the position of "C" among the titles.
        if (letter >= u'A' && letter <= u'Z') section = static_cast<size_t>(letter - u'A');
      }
      // Pushed for every bucket, letter or not, so that a position in the vector equals ICU's
      // bucket number.
      c.sectionOfBucket.push_back(section);
    }
  });
  return c;
}

size_t sectionOf(const Collation& c, const icu::UnicodeString& text) {
  if (!c.index || text.isEmpty()) return kOtherSection;
  UErrorCode error = U_ZERO_ERROR;
  const int32_t bucket = c.index->getBucketIndex(text, error);
  if (U_FAILURE(error) || bucket < 0 || static_cast<size_t>(bucket) >= c.sectionOfBucket.size()) return kOtherSection;
  return c.sectionOfBucket[static_cast<size_t>(bucket)];
}

}  // namespace

ZUCollationManager& ZUCollationManager::sharedCollationManager() {
  static ZUCollationManager manager;
  return manager;
}

const std::vector<std::string>& ZUCollationManager::sectionIndexTitles() {
  static const std::vector<std::string> titles = [] {
    std::vector<std::string> t;
    for (char letter = 'A'; letter <= 'Z'; ++letter) t.emplace_back(1, letter);
    t.emplace_back("#");
    return t;
  }();
  return titles;
}

size_t ZUCollationManager::sectionForText(std::string_view text) {
  return sectionOf(collation(), icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size()))));
}

std::string ZUCollationManager::fieldText(const tavi::Object& item, const std::string& field) {
  if (const auto* user = dynamic_cast<const ZUUserModel*>(&item)) {
    if (field == "note") return user->note ? *user->note : user->name();
    if (field == "name") return user->name();
    return {};
  }
  if (const auto* contact = dynamic_cast<const ZUContactModel*>(&item)) {
    if (field == "name") return contact->name.value_or("");
    if (field == "mobileNumber") return contact->mobileNumber.value_or("");
  }
  return {};
}

void ZUCollationManager::setUnCollatedDatas(std::vector<Item> items) { items_ = std::move(items); }

void ZUCollationManager::setCollationStringSelector(const std::optional<std::string>& field) {
  // Returns before anything is cleared, so the previous sections stay readable.
  if (!field) return;
  const Collation& c = collation();
  struct Keyed {
    Item item;
    std::string sortKey;
  };
  std::vector<std::vector<Keyed>> buckets(sectionIndexTitles().size());
  for (const auto& item : items_) {
    if (!item) continue;
    const std::string text = fieldText(*item, *field);
    const icu::UnicodeString unicode = icu::UnicodeString::fromUTF8(text);
    // The item is copied, not moved, so items_ stays whole and the same items can be sectioned
    // again by another field.
    Keyed keyed{item, {}};
    if (c.collator) {
      // The first call has no buffer and returns the number of bytes needed; the second fills a
      // string of that size.
      const int32_t length = c.collator->getSortKey(unicode, nullptr, 0);
      keyed.sortKey.resize(static_cast<size_t>(std::max(length, 0)));
      if (length > 0) {
        c.collator->getSortKey(unicode, reinterpret_cast<uint8_t*>(keyed.sortKey.data()), length);
      }
    }
    buckets[sectionOf(c, unicode)].push_back(std::move(keyed));
  }
  sections_.clear();
  titles_.clear();
  for (size_t i = 0; i < buckets.size(); ++i) {
    auto& bucket = buckets[i];
    if (bucket.empty()) continue;
    // std::string compares its bytes as unsigned values, which is the order ICU sort keys are made
    // for. Without a collator every key is empty, all compare equal, and the stable sort leaves
    // the order of arrival.
    std::stable_sort(bucket.begin(), bucket.end(), [](const Keyed& a, const Keyed& b) { return a.sortKey < b.sortKey; });
    std::vector<Item> section;
    section.reserve(bucket.size());
    for (auto& keyed : bucket) section.push_back(std::move(keyed.item));
    sections_.push_back(std::move(section));
    // Pushed in the same pass as the section, which keeps both lists equally long and index i
    // meaning the same section in each.
    titles_.push_back(sectionIndexTitles()[i]);
  }
}
