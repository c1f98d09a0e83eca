/*
 * Turns a list of trade records into one line about a friend and one line of totals. The first
 * usable record supplies the avatar and name, while the buyer and seller counts run over the whole
 * list, so the two passes have different limits. The builder at the end makes the subviews and
 * hands them to the view as weak pointers; create() loads by the same name under which that
 * builder is registered. A tap only runs the caller's tapBlock.
 */
#include "stock/zu_stock_detail_friend_trade_info_view.h"

#include <algorithm>
#include <map>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/uiview_shadow.h"
#include "platform/foundation/json.h"
#include "platform/foundation/text.h"
#include "platform/ui/image_view_web_cache.h"
#include "platform/ui/font.h"
#include "platform/ui/gesture.h"
#include "platform/ui/image.h"
#include "platform/ui/interface_builder.h"

using Json = nlohmann::ordered_json;

namespace {

// The integer value of a number or of a text of digits; nothing for anything else.
std::optional<long long> integerOf(const Json& value) {
  // Fractions pass this test too and are cut toward zero, so 12.9 gives 12.
  if (value.is_number()) return value.get<long long>();
  if (value.is_string()) {
    try {
      size_t used = 0;
      const std::string text = value.get<std::string>();
      long long n = std::stoll(text, &used);
      return n;
    } catch (...) {
      // std::stoll throws on text without a leading number and on a value too large for long long.
      // Both end as "no value", so a bad record cannot break the rendering.
      return std::nullopt;
    }
  }
  return std::nullopt;
}

}  // namespace

std::shared_ptr<ZUStockDetailFriendTradeInfoView> ZUStockDetailFriendTradeInfoView::create() {
  return tavi::InterfaceBuilder::loadObject<ZUStockDetailFriendTradeInfoView>("ZUStockDetailFriendTradeInfoView");
}

void ZUStockDetailFriendTradeInfoView::awakeFromNib() {
  UIView::awakeFromNib();
  UIViewShadow::addDefaultShadow(*this);
  if (auto avatar = avatarImageView.lock()) {
    // The radius is half the 44-point side given in the builder, which together with clipping
    // makes the picture a circle. Change the two together.
    avatar->layer().setCornerRadius(22);
    avatar->setClipsToBounds(true);
    avatar->layer().setBorderWidth(2);
    avatar->layer().setBorderColor(UIColor::colorWithHex(0x878787));
  }
  addGestureRecognizer(std::make_shared<UITapGestureRecognizer>(
      tavi::bindAction(sharedAs<ZUStockDetailFriendTradeInfoView>(), &ZUStockDetailFriendTradeInfoView::actionTap)));
}

// The two lines run from beside the avatar to 15 points short of the right edge.
void ZUStockDetailFriendTradeInfoView::layoutSubviews() {
  UIView::layoutSubviews();
  // 79 is the 64-point left edge plus the 15-point right margin, so a width of 320 gives 241. The
  // builder makes the view 0 wide, which would give -79 without the clamp.
  const CGFloat lineWidth = std::max<CGFloat>(0, bounds().size.width - 79);
  if (auto label = nicknameLabel.lock()) label->setFrame(CGRectMake(64, 10, lineWidth, 20));
  if (auto label = transferInfoLabel.lock()) label->setFrame(CGRectMake(64, 32, lineWidth, 18));
}

// Both early returns come before any label is touched, so a list with no object among the scanned
// records also leaves the previous content standing.
void ZUStockDetailFriendTradeInfoView::renderFriendTransfer(const std::shared_ptr<const Json>& records) {
  if (!records || !records->is_array() || records->empty()) return;
  // Distinct friends by their integer id, among the first records.
  std::vector<const Json*> distinct;
  std::vector<long long> seen;
  // Records that are not objects are skipped but still use up the scan limit.
  for (size_t i = 0; i < records->size() && i < kDistinctScan; ++i) {
    const Json& record = (*records)[i];
    if (!record.is_object()) continue;
    auto id = record.contains("user_id") ? integerOf(record["user_id"]) : std::nullopt;
    // Records without a readable id all share key 0 and count as one friend. Ids 7, "7", missing
    // and "x" give keys 7, 7, 0, 0, hence two distinct entries.
    const long long key = id.value_or(0);
    if (std::find(seen.begin(), seen.end(), key) != seen.end()) continue;
    seen.push_back(key);
    // These pointers lead into the array owned by `records`, so they must not outlive this call.
    distinct.push_back(&record);
  }
  if (distinct.empty()) return;
  // Buyers and sellers over every record; one friend may be both.
  std::map<std::string, std::pair<long, long>> counters;
  for (const Json& record : *records) {
    if (!record.is_object()) continue;
    // The key here is the text from stringValue, not the integer key of the scan above.
    auto& counter = counters[tavi::stringValue(record, "user_id")];
    auto bs = record.contains("entrust_bs") ? integerOf(record["entrust_bs"]) : std::nullopt;
    if (bs && *bs == 1) {
      ++counter.first;
    } else {
      // A value other than 1, or a missing or unreadable one, counts as a sale.
      ++counter.second;
    }
  }
  long buyers = 0, sellers = 0;
  for (const auto& [id, counter] : counters) {
    // Each comparison adds 0 or 1, so a friend counts once a side however often they traded. If A
    // bought three times and sold once and B sold twice, the result is 1 buyer and 2 sellers.
    buyers += counter.first > 0;
    sellers += counter.second > 0;
  }
  const Json& first = *distinct.front();
  avatarURL = tavi::stringValue(first, "user_avatar");
  if (auto avatar = avatarImageView.lock()) tavi::setImageWithURL(avatar, avatarURL, UIImage::imageNamed("icon_avatar_default"));
  if (auto label = nicknameLabel.lock()) label->setText(tavi::stringValue(first, "nick_name") + " 最近交易了该股票");
  if (auto label = transferInfoLabel.lock()) label->setText(tavi::format("%li位好友买入 | %li位好友卖出", buyers, sellers));
}

void ZUStockDetailFriendTradeInfoView::actionTap(UIGestureRecognizer*) {
  // Calling an empty std::function throws, so a view without a block ignores taps.
  if (tapBlock) tapBlock();
}

void registerZUStockDetailFriendTradeInfoViewNib() {
  tavi::InterfaceBuilder::registerNib("ZUStockDetailFriendTradeInfoView", [](const std::shared_ptr<UIResponder>&) {
    auto root = tavi::makeUI<ZUStockDetailFriendTradeInfoView>(CGRectMake(0, 0, 0, 60));
    root->setBackgroundColor(UIColor::whiteColor());
    auto avatar = tavi::makeUI<UIImageView>(CGRectMake(10, 8, 44, 44));
    root->addSubview(avatar);
    auto nickname = tavi::makeUI<UILabel>(CGRectZero);
    nickname->setFont(UIFont::fontWithName("PingFangSC-Regular", 14));
    nickname->setTextColor(UIColor::colorWithHex(0x494949));
    root->addSubview(nickname);
    auto info = tavi::makeUI<UILabel>(CGRectZero);
    info->setFont(UIFont::fontWithName("PingFangSC-Regular", 12));
    info->setTextColor(UIColor::colorWithHex(0x8e8e8e));
    root->addSubview(info);
    // The outlets are weak: the root's subview list is what keeps these three alive.
    root->avatarImageView = avatar;
    root->nicknameLabel = nickname;
    root->transferInfoLabel = info;
    return std::vector<std::shared_ptr<tavi::Object>>{root};
  });
}
