/*
 * Builds the ranking's headers, rows and placeholder in code and fills them from the server's
 * JSON. registerDayIncomeRankNibs files one builder under each class name and the create functions
 * load by that name, so registration has to come first. A builder makes the subviews, which their
 * parents own, and leaves weak pointers in the view's public fields; rendering and styling go
 * through those and skip any that are gone. The simulated header and the row also keep the JSON
 * they were drawn from, and a later tap is answered from that copy through a block set from
 * outside.
 */
#include "discover/ranking/zu_day_income_rank_views.h"

#include <cstdlib>

#include "quotekit/views/rise_fall_colors.h"
#include "discover/zu_discover_view_kit.h"
#include "platform/foundation/json.h"
#include "platform/foundation/text.h"
#include "platform/ui/button.h"
#include "platform/ui/gesture.h"
#include "platform/ui/image.h"
#include "platform/ui/image_view.h"
#include "platform/ui/image_view_web_cache.h"
#include "platform/ui/interface_builder.h"
#include "platform/ui/label.h"
#include "platform/ui/target_action.h"

namespace {

using Json = nlohmann::ordered_json;
using Objects = std::vector<std::shared_ptr<tavi::Object>>;
using discover_kit::kDark;
using discover_kit::label;
using discover_kit::rgb;

namespace zu_day_income_rank_views {
// Has to hold the nicknames, the lowest parts buildHead places: they run from 122 to 142.
constexpr CGFloat kHeadHeight = 176;
}  // namespace zu_day_income_rank_views
// The row's fixed offsets depend on this: the portrait's top of 12 is (60 - 36) / 2 and the
// diamond's 22 is (60 - 16) / 2.
constexpr CGFloat kRowHeight = 60;

// Adds a picture to `parent`, which keeps it alive once the returned pointer is dropped. A null
// `name` leaves it without an image.
std::shared_ptr<UIImageView> picture(UIView& parent, CGRect frame, const char* name) {
  auto view = tavi::makeUI<UIImageView>(frame);
  if (name) view->setImage(UIImage::imageNamed(name));
  parent.addSubview(view);
  return view;
}

}  // namespace

UIColor ZUDayIncomeRankColorOfPlace(long long place) {
  switch (place) {
    case 1: return rgb(255, 77, 85);
    case 2: return rgb(251, 108, 115);
    case 3: return rgb(255, 161, 166);
    default: return UIColor::blackColor();
  }
}

// The sign is taken before rounding to two decimals, so 0.00001 still reads "+0.00%" in the rise
// colour; only an exact zero, which a null ratio also gives, is grey "0.00%".
ZUDayIncomeRatioText ZUDayIncomeRatioTextOf(const Json& ratio) {
  // The server's fraction read as a 32-bit float, as the ranking always showed it.
  const float percent = static_cast<float>(tavi::doubleValue(ratio)) * 100;
  if (percent > 0) return {tavi::format("+%.2f%%", static_cast<double>(percent)), tavi::kRiseColor};
  return {tavi::format("%.2f%%", static_cast<double>(percent)), percent < 0 ? tavi::kFallColor : rgb(74, 74, 74)};
}

// ---------------------------------------------------------------------------------------------
// Headers

void ZUDayIncomeRankHeadBase::awakeFromNib() {
  // Pointers to the fields in place order, so index 0 is the first place with the larger portrait.
  const std::weak_ptr<UIImageView>* avatars[] = {&rank1Avatar, &rank2Avatar, &rank3Avatar};
  for (size_t i = 0; i < 3; ++i) {
    auto avatar = avatars[i]->lock();
    if (!avatar) continue;
    // Half the portrait's side as buildHead sets it (72 and 54), which makes a circle; the sizes
    // have to change together.
    avatar->layer().setCornerRadius(i == 0 ? 36 : 27);
    // The corner radius alone does not cut the image; clipping to it does.
    if (roundsPortraits()) avatar->setClipsToBounds(true);
  }
}

void ZUDayIncomeRankHeadBase::renderRanking(const Json& answer) {
  if (auto l = myRankLabel.lock()) l->setText(tavi::format("我的排名:%lli", tavi::longLongValue(answer, "my_rank")));
  // The label's text is the only store of this count: updateUpvoteCountWithOffset reads it back
  // from there.
  if (auto l = myUpvoteCountLabel.lock()) l->setText(tavi::stringValue(answer, "my_upvote_count"));
  const auto& list = tavi::arrayValue(answer, "data_list");
  const std::weak_ptr<UIImageView>* avatars[] = {&rank1Avatar, &rank2Avatar, &rank3Avatar};
  const std::weak_ptr<UILabel>* nicknames[] = {&rank1Nickname, &rank2Nickname, &rank3Nickname};
  for (size_t k = 0; k < 3 && k < list.size(); ++k) {
    if (auto avatar = avatars[k]->lock()) {
      tavi::setImageWithURL(avatar, tavi::stringValue(list[k], "user_avastar"),
                            roundsPortraits() ? UIImage::imageNamed("icon_avatar_default") : nullptr);
    }
    if (auto nick = nicknames[k]->lock()) nick->setText(tavi::stringValue(list[k], "nick_name"));
  }
}

std::shared_ptr<ZUSimulatorDayIncomeRankHeadView> ZUSimulatorDayIncomeRankHeadView::create() {
  return tavi::InterfaceBuilder::loadObject<ZUSimulatorDayIncomeRankHeadView>("ZUSimulatorDayIncomeRankHeadView");
}

void ZUSimulatorDayIncomeRankHeadView::renderRanking(const Json& answer) {
  ZUDayIncomeRankHeadBase::renderRanking(answer);
  // Kept for the taps: actionShowUserDynamic looks the user up here, since the views themselves
  // hold no user ids.
  simulatorRankingDict = answer;
}

void ZUSimulatorDayIncomeRankHeadView::actionShowUserDynamic(long tag) {
  // Tag 101 gives index 1, the second entry. Before the first answer, or for a place the last
  // answer had no entry for (tag 102 with two entries), the index is past the list and the tap
  // does nothing.
  const long index = tag - kFirstPlaceTag;
  const auto& list = tavi::arrayValue(simulatorRankingDict, "data_list");
  if (index < 0 || static_cast<size_t>(index) >= list.size()) return;
  if (tapAtAvatarBlock) tapAtAvatarBlock(tavi::longLongValue(list[static_cast<size_t>(index)], "user_id"));
}

void ZUSimulatorDayIncomeRankHeadView::updateUpvoteCountWithOffset(long long offset) {
  auto l = myUpvoteCountLabel.lock();
  if (!l) return;
  // The shown text is parsed, changed and written back: "12" with -1 becomes "11", and an empty
  // label counts as 0. The next renderRanking replaces the result with the server's count.
  l->setText(tavi::format("%lli", std::atoll(l->text().c_str()) + offset));
}

std::shared_ptr<ZURealDayIncomeRankHeadView> ZURealDayIncomeRankHeadView::create() {
  return tavi::InterfaceBuilder::loadObject<ZURealDayIncomeRankHeadView>("ZURealDayIncomeRankHeadView");
}

// ---------------------------------------------------------------------------------------------
// A ranked user

void ZUDayIncomeRankCell::renderRankingInfoDict(const Json& entry, const Json& upvote) {
  // Kept so that actionTapDiamond can tell which way the next tap goes. The labels and pictures
  // below are set on each call, with defaults for missing values, so a row used again for another
  // user shows nothing of the one before.
  upvoteDict = upvote;
  const long long count = upvote.is_object() ? tavi::longLongValue(upvote, "upvote_count") : 0;
  const bool upvoted = upvote.is_object() && tavi::longLongValue(upvote, "upvote_status") == 1;
  const long long place = tavi::longLongValue(entry, "user_rank");
  if (auto l = rankNumLabel.lock()) {
    l->setText(tavi::format("%lli", place));
    l->setTextColor(ZUDayIncomeRankColorOfPlace(place));
  }
  if (auto l = incomeRatioLabel.lock()) {
    // The key is checked first because operator[] on a const JSON object requires it to exist;
    // without it a null goes in and shows as "0.00%".
    const auto ratio = ZUDayIncomeRatioTextOf(entry.is_object() && entry.contains("income_ratio") ? entry["income_ratio"] : Json());
    l->setText(ratio.text);
    l->setTextColor(ratio.color);
  }
  if (auto avatar = avatarImageView.lock()) {
    tavi::setImageWithURL(avatar, tavi::stringValue(entry, "user_avastar"), UIImage::imageNamed("icon_avatar_default"));
    // Half of the 36-point portrait the row's builder makes.
    avatar->layer().setCornerRadius(18);
    avatar->setClipsToBounds(true);
  }
  if (auto l = nicknameLabel.lock()) l->setText(tavi::stringValue(entry, "nick_name"));
  if (auto l = upvoteCountLabel.lock()) l->setText(tavi::format("%lli", count));
  if (auto d = diamodImageView.lock()) d->setImage(UIImage::imageNamed(upvoted ? "icon_diamond_orange" : "icon_diamond_gray"));
  // Both the row and its content view have to be clear for what lies behind the list to show
  // through.
  setBackgroundColor(UIColor::clearColor());
  contentView()->setBackgroundColor(UIColor::clearColor());
}

// Picks the block from the status last rendered and does not change that status itself. Until the
// row is rendered again or upvoteDict is updated, another tap calls the same block; status 1 leads
// to upvoteNotLikeBlock, anything else to upvoteLikeBlock.
void ZUDayIncomeRankCell::actionTapDiamond() {
  const bool upvoted = upvoteDict.is_object() && tavi::longLongValue(upvoteDict, "upvote_status") == 1;
  auto& block = upvoted ? upvoteNotLikeBlock : upvoteLikeBlock;
  if (block) block(*this);
}

// ---------------------------------------------------------------------------------------------
// The real page's placeholder

std::shared_ptr<ZUDayIncomeRankNotLoginRealView> ZUDayIncomeRankNotLoginRealView::create() {
  return tavi::InterfaceBuilder::loadObject<ZUDayIncomeRankNotLoginRealView>("ZUDayIncomeRankNotLoginRealView");
}

// Works on the buttons the builder stored, so those fields have to be set before this runs.
void ZUDayIncomeRankNotLoginRealView::awakeFromNib() {
  for (auto button : {loginButton.lock(), openButton.lock()}) {
    if (!button) continue;
    button->layer().setCornerRadius(6);
    button->layer().setBorderColor(UIColor::blackColor());
    button->layer().setBorderWidth(1);
  }
}

void ZUDayIncomeRankNotLoginRealView::actionLoginTradeAccount() {
  // An empty std::function throws when called, so a tap without a block set is dropped here.
  if (loginTradeAccountBlock) loginTradeAccountBlock();
}

void ZUDayIncomeRankNotLoginRealView::actionOpenTradeAccount() {
  if (openTradeAccountBlock) openTradeAccountBlock();
}

// ---------------------------------------------------------------------------------------------
// Interface files

namespace {

// The header of either page: own place and upvotes along the top, the first place in the middle
// (its portrait 72 points), the second to its left and the third to its right (54 points), each
// with its badge below the portrait and the nickname under that.
template <class Head>
std::shared_ptr<Head> buildHead(const char* badge) {
  // The places are worked out once from the screen's width at build time; only the upvotes and
  // their diamond are told to follow the right edge later.
  const CGFloat w = discover_kit::screenWidth();
  auto head = tavi::makeUI<Head>(CGRectMake(0, 0, w, zu_day_income_rank_views::kHeadHeight));
  head->setBackgroundColor(UIColor::clearColor());
  head->setAutoresizingMask(UIViewAutoresizingFlexibleWidth);
  head->myRankLabel = label(*head, CGRectMake(15, 8, w / 2 - 15, 20), 13, kDark);
  auto diamond = picture(*head, CGRectMake(w - 70, 10, 16, 16), "icon_diamond_orange");
  diamond->setAutoresizingMask(UIViewAutoresizingFlexibleLeftMargin);
  auto upvotes = label(*head, CGRectMake(w - 50, 8, 40, 20), 13, kDark);
  upvotes->setAutoresizingMask(UIViewAutoresizingFlexibleLeftMargin);
  head->myUpvoteCountLabel = upvotes;

  struct Place {
    CGFloat centreX, side, top;
  };
  // In place order: middle, left, right. The smaller portraits start 18 points lower, so all three
  // end at 106 (34 + 72 and 52 + 54) and their badges and nicknames line up.
  const Place places[] = {{w / 2, 72, 34}, {w / 6, 54, 52}, {w * 5 / 6, 54, 52}};
  std::weak_ptr<UIImageView>* avatars[] = {&head->rank1Avatar, &head->rank2Avatar, &head->rank3Avatar};
  std::weak_ptr<UILabel>* nicknames[] = {&head->rank1Nickname, &head->rank2Nickname, &head->rank3Nickname};
  std::vector<std::shared_ptr<UIImageView>> badges;
  for (size_t k = 0; k < 3; ++k) {
    const Place& p = places[k];
    auto avatar = discover_kit::imageView(*head, CGRectMake(p.centreX - p.side / 2, p.top, p.side, p.side));
    *avatars[k] = avatar;
    // The badge images are numbered from 1: "icon_rank_medal_" gives "icon_rank_medal_1" for the
    // first place.
    const std::string name = std::string(badge) + std::to_string(k + 1);
    // Added after the portrait so that it lies on top, covering its last 10 points: from 96 to
    // 120, just above the nickname at 122.
    badges.push_back(picture(*head, CGRectMake(p.centreX - 12, p.top + p.side - 10, 24, 24), name.c_str()));
    // A third of the width less 4 points on each side: at a width of 360 the second place's name
    // runs from 4 to 116 and the first's from 124 to 236.
    auto nick = label(*head, CGRectMake(p.centreX - w / 6 + 4, p.top + p.side + 16, w / 3 - 8, 20), 13, kDark);
    nick->setTextAlignment(NSTextAlignment::Center);
    *nicknames[k] = nick;
    // Both headers carry the tags, but only the simulated one reads them, as its tap's place.
    avatar->setTag(ZUSimulatorDayIncomeRankHeadView::kFirstPlaceTag + static_cast<long>(k));
  }
  // Has to be decided at compile time: the medal fields exist only in the simulated header and the
  // crown fields only in the real one.
  if constexpr (std::is_same_v<Head, ZUSimulatorDayIncomeRankHeadView>) {
    head->rank1Medal = badges[0];
    head->rank2Medal = badges[1];
    head->rank3Medal = badges[2];
    for (const auto& avatar : {head->rank1Avatar.lock(), head->rank2Avatar.lock(), head->rank3Avatar.lock()}) {
      // Image views ignore touches by default, so the recognizer would never fire without this.
      avatar->setUserInteractionEnabled(true);
      const long tag = avatar->tag();
      // The header owns the portrait, which owns the recognizer and its block; a strong pointer in
      // the block would close that circle and the header would never be freed.
      std::weak_ptr<ZUSimulatorDayIncomeRankHeadView> weak = head;
      avatar->addGestureRecognizer(std::make_shared<UITapGestureRecognizer>(tavi::bindBlock(
          "actionShowUserDynamic", [weak, tag](tavi::Object*) {
            if (auto self = weak.lock()) self->actionShowUserDynamic(tag);
          })));
    }
  } else {
    head->rank1Crown = badges[0];
    head->rank2Crown = badges[1];
    head->rank3Crown = badges[2];
  }
  return head;
}

}  // namespace

// The names have to match those the create functions load. Each builder makes a fresh set of views
// per call and hands back the top one, which keeps the rest alive.
void registerDayIncomeRankNibs() {
  tavi::InterfaceBuilder::registerNib("ZUSimulatorDayIncomeRankHeadView", [](const std::shared_ptr<UIResponder>&) {
    return Objects{buildHead<ZUSimulatorDayIncomeRankHeadView>("icon_rank_medal_")};
  });
  tavi::InterfaceBuilder::registerNib("ZURealDayIncomeRankHeadView", [](const std::shared_ptr<UIResponder>&) {
    return Objects{buildHead<ZURealDayIncomeRankHeadView>("icon_rank_crown_")};
  });
  tavi::InterfaceBuilder::registerNib("ZUDayIncomeRankCell", [](const std::shared_ptr<UIResponder>&) {
    auto cell = discover_kit::makeCell<ZUDayIncomeRankCell>("ZUDayIncomeRankCell", kRowHeight);
    // The list stands 8 points inside the screen's sides.
    const CGFloat w = discover_kit::screenWidth() - 16;
    cell->setFrame(CGRectMake(0, 0, w, kRowHeight));
    auto content = cell->contentView();
    // The parts are placed for the row's width: a content view still as wide as the screen would
    // take the difference off the nickname, which its flexible width gives up once the row lays out.
    content->setFrame(cell->bounds());
    auto place = label(*content, CGRectMake(0, 0, 36, kRowHeight), 17, UIColor::blackColor());
    place->setTextAlignment(NSTextAlignment::Center);
    cell->rankNumLabel = place;
    cell->avatarImageView = discover_kit::imageView(*content, CGRectMake(40, 12, 36, 36));
    // Takes what the fixed columns leave: 84 points on the left and 136 on the right. On a
    // 375-point screen w is 359, so the name is 139 wide and ends at 223, 4 points before the
    // ratio.
    auto nick = label(*content, CGRectMake(84, 0, w - 84 - 136, kRowHeight), 14, kDark);
    nick->setAutoresizingMask(UIViewAutoresizingFlexibleWidth);
    cell->nicknameLabel = nick;
    auto ratio = label(*content, CGRectMake(w - 132, 0, 72, kRowHeight), 15, kDark);
    ratio->setTextAlignment(NSTextAlignment::Right);
    ratio->setAutoresizingMask(UIViewAutoresizingFlexibleLeftMargin);
    cell->incomeRatioLabel = ratio;
    auto diamond = picture(*content, CGRectMake(w - 56, 22, 16, 16), "icon_diamond_gray");
    diamond->setAutoresizingMask(UIViewAutoresizingFlexibleLeftMargin);
    diamond->setUserInteractionEnabled(true);
    // Bound to the bare cell pointer, since the cell owns the diamond and a strong one would keep
    // both alive for good. This holds as long as the diamond stays inside its own cell.
    diamond->addGestureRecognizer(std::make_shared<UITapGestureRecognizer>(
        tavi::bindActionUnretained(cell.get(), &ZUDayIncomeRankCell::actionTapDiamond)));
    cell->diamodImageView = diamond;
    auto upvotes = label(*content, CGRectMake(w - 36, 0, 32, kRowHeight), 14, discover_kit::kGrey);
    upvotes->setAutoresizingMask(UIViewAutoresizingFlexibleLeftMargin);
    cell->upvoteCountLabel = upvotes;
    return Objects{cell};
  });
  tavi::InterfaceBuilder::registerNib("ZUDayIncomeRankNotLoginRealView", [](const std::shared_ptr<UIResponder>&) {
    const CGFloat w = discover_kit::screenWidth();
    auto view = tavi::makeUI<ZUDayIncomeRankNotLoginRealView>(CGRectMake(0, 0, w, 400));
    view->setBackgroundColor(discover_kit::kBackground);
    auto text = label(*view, CGRectMake(20, 150, w - 40, 22), 15, discover_kit::kGrey);
    text->setText("实盘榜只收录实盘账户的收益");
    text->setTextAlignment(NSTextAlignment::Center);
    text->setAutoresizingMask(UIViewAutoresizingFlexibleWidth);
    // The two buttons stand 10 points either side of the middle, each 120 wide; the flexible
    // margins on both sides let them move with the width without stretching.
    auto login = discover_kit::textButton(*view, CGRectMake(w / 2 - 130, 200, 120, 40), "登录实盘账户", 15, kDark);
    auto open = discover_kit::textButton(*view, CGRectMake(w / 2 + 10, 200, 120, 40), "开通实盘账户", 15, kDark);
    for (const auto& b : {login, open}) b->setAutoresizingMask(UIViewAutoresizingFlexibleLeftMargin | UIViewAutoresizingFlexibleRightMargin);
    // The view owns its buttons, so a bare pointer back to it is enough here and makes no
    // ownership circle.
    login->addTarget(tavi::bindActionUnretained(view.get(), &ZUDayIncomeRankNotLoginRealView::actionLoginTradeAccount),
                     UIControlEventTouchUpInside);
    open->addTarget(tavi::bindActionUnretained(view.get(), &ZUDayIncomeRankNotLoginRealView::actionOpenTradeAccount),
                    UIControlEventTouchUpInside);
    // Set before the view is handed back, because awakeFromNib finds the buttons to outline
    // through these fields.
    view->loginButton = login;
    view->openButton = open;
    return Objects{view};
  });
}
