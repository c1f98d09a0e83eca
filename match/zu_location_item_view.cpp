/*
 * Shows the users near the signed-in user as a table on a blurred sheet that slides between two
 * heights, and draws the expanding rings of a search animation. Loading the sheet starts a request
 * with the profile's position; the answer sets userNumber and nearbyInfo_, and the reload turns
 * them into user rows or a single "nobody" row. Taps travel from a row through its blocks to the
 * blocks of the list, which its owner sets. The interface files at the end have to be registered
 * before the list is created. The rings are independent of the list and run on a timer of their
 * own.
 */
#include "match/zu_location_item_view.h"

#include <cmath>
#include <algorithm>
#include <nlohmann/json.hpp>

#include "account/profile/zu_profile_manager.h"
#include "api/zu_request_manager.h"
#include "app/zu_hint_tool.h"
#include "match/zu_match_common.h"
#include "platform/foundation/json.h"
#include "platform/foundation/log.h"
#include "platform/foundation/text.h"
#include "platform/foundation/timer.h"
#include "platform/ui/button.h"
#include "platform/ui/drawing_context.h"
#include "platform/ui/image.h"
#include "platform/ui/image_view.h"
#include "platform/ui/image_view_web_cache.h"
#include "platform/ui/interface_builder.h"
#include "platform/ui/label.h"
#include "platform/ui/window.h"

using zumatch::grey;

namespace {

using Json = nlohmann::ordered_json;
// Each identifier is used when the nib is registered with the table, when the cell is built and
// when it is dequeued; the three have to agree.
constexpr const char* kCellId = "cellID";
constexpr const char* kNobodyCellId = "nobodyCell";

}  // namespace

// The sign is tested before rounding: a ratio of 0.0523 gives "+5.23%" in red, -0.012 gives
// "-1.20%" in green, and 0.00001 still gives a red "+0.00%". Only the positive case adds its sign
// by hand, since the format writes the minus itself. Exactly zero is black and has no percent
// sign. Red for a gain follows the convention of the Chinese stock market.
ZULocationIncome locationIncome(const Json& user) {
  const float f = zumatch::incomeRatio(user) * 100;
  if (f < 0) return {tavi::format("%.2f%%", static_cast<double>(f)), UIColor::greenColor()};
  if (f > 0) return {tavi::format("+%.2f%%", static_cast<double>(f)), UIColor::redColor()};
  return {"0.00", UIColor::blackColor()};
}

std::string locationDistance(const Json& user) {
  // The value is turned into text and then read as an integer, so a number and its text form take
  // the same path. A record without "distance" shows "0m".
  const auto* value = tavi::jsonFind(user, "distance");
  const long metres = value ? static_cast<long>(tavi::integerValue(Json(tavi::stringValue(*value)))) : 0;
  return std::to_string(metres) + "m";
}

// ---- Rows

ZULocationItemTableViewCell::~ZULocationItemTableViewCell() = default;

void ZULocationItemTableViewCell::awakeFromNib() {
  UITableViewCell::awakeFromNib();
  // The slight transparency lets the blur behind the table show through the row.
  setBackgroundColor(UIColor(1, 1, 1, 0.8));
  // The radii are half the heights set in the interface file, 40 for the button and 48 for the
  // picture, which makes round ends and a circle. The picture also has to clip, because a corner
  // radius alone does not cut off an image's corners.
  if (auto match = matchBtn.lock()) match->layer().setCornerRadius(20);
  if (auto icon = iconBtn.lock()) icon->layer().setCornerRadius(24);
  if (auto image = iconImage.lock()) {
    image->layer().setCornerRadius(24);
    image->setClipsToBounds(true);
  }
  setSelectionStyle(UITableViewCellSelectionStyle::None);
}

// Places the row from the right edge inwards, so the fixed-width button and distance keep their
// size and the name and stock absorb the difference between screens. At width 320 the button
// starts at 220 and the distance at 152, leaving the name 72 points; at 375 they start at 275 and
// 207, and the name gets 127.
void ZULocationItemTableViewCell::layoutSubviews() {
  UITableViewCell::layoutSubviews();
  const CGFloat w = contentView()->bounds().size.width;
  const CGFloat matchX = w - 100;
  const CGFloat textEnd = matchX - 8;
  if (auto button = matchBtn.lock()) button->setFrame(CGRectMake(matchX, 24, 85, 40));
  const CGFloat distanceX = textEnd - 60;
  if (auto label = distanceLabel.lock()) label->setFrame(CGRectMake(distanceX, 18, 60, 22));
  // The name ends 5 points before the distance; the floor of 0 prevents a negative width in a very
  // narrow cell.
  if (auto label = nameLabel.lock()) label->setFrame(CGRectMake(75, 18, std::max<CGFloat>(0, distanceX - 5 - 75), 22));
  // The income keeps 70 points (a signed percentage with two decimals); the stock takes the rest, up to 100.
  const CGFloat stockWidth = std::clamp<CGFloat>(textEnd - 75 - 70, 0, 100);
  // At width 320 the stock gets 212 - 75 - 70 = 67 points and the income starts at 142 with 70; at
  // 375 the stock stops at its limit of 100 and the income gets 92.
  if (auto label = stockLabel.lock()) label->setFrame(CGRectMake(75, 48, stockWidth, 20));
  if (auto label = incomeLabel.lock()) {
    label->setFrame(CGRectMake(75 + stockWidth, 48, std::max<CGFloat>(0, textEnd - 75 - stockWidth), 20));
  }
}

// Does nothing until cellForRowAtIndexPath has supplied both the block and the record.
void ZULocationItemTableViewCell::iconBtnAction() {
  if (iconBlock2 && userInfoDict) iconBlock2(*userInfoDict);
}

void ZULocationItemTableViewCell::matchBtnAction() {
  if (!matchBlock) return;
  // The record's own "user_id" is preferred because it keeps the JSON type the server sent, such
  // as a number; the userId field is the fallback and is always text.
  const Json* delivered = userInfoDict ? tavi::jsonFind(*userInfoDict, "user_id") : nullptr;
  matchBlock(delivered ? *delivered : Json(userId), matchBtn.lock());
}

void ZULocationNobodyTableViewCell::awakeFromNib() {
  UITableViewCell::awakeFromNib();
  setBackgroundColor(UIColor(1, 1, 1, 0.8));
  setSelectionStyle(UITableViewCellSelectionStyle::None);
}

// ---- The list

ZULocationItemView::~ZULocationItemView() = default;

// Needs registerZULocationItemViewNibs() to have run, since the view is built by the function
// registered there under this name.
std::shared_ptr<ZULocationItemView> ZULocationItemView::create() {
  return tavi::InterfaceBuilder::loadObject<ZULocationItemView>("ZULocationItemView");
}

void ZULocationItemView::awakeFromNib() {
  UIView::awakeFromNib();
  auto self = std::static_pointer_cast<ZULocationItemView>(shared_from_this());
  if (auto table = tableView.lock()) {
    // The blur goes in at index 0, behind the table, and resizes with the view just as the table
    // does, so the two stay aligned when actionBack() changes the frame.
    auto blur = zumatch::lightBlurView(table->frame());
    blur->setAutoresizingMask(UIViewAutoresizingFlexibleWidth | UIViewAutoresizingFlexibleHeight);
    insertSubview(blur, 0);
    table->registerNib("ZULocationItemTableViewCell", kCellId);
    table->registerNib("ZULocationNobodyTableViewCell", kNobodyCellId);
    table->setDataSource(self);
    table->setDelegate(self);
  }
  requestNearbyUserNumberWithCompleteBlock(nullptr);
  // True means the sheet is at its full height, so the first press of the arrow slides it down.
  tableShow = true;
}

// Asks the server for the users around the stored position. Both coordinates are needed: without
// them the method ends at the hint, with no request sent and completion not called. Otherwise
// completion runs once the request is answered, whether it succeeded or failed.
void ZULocationItemView::requestNearbyUserNumberWithCompleteBlock(std::function<void()> completion) {
  auto& profile = ZUProfileManager::manager();
  const auto latitude = profile.userLatitude();
  const auto longitude = profile.userLongitude();
  if (!latitude || !longitude) {
    ZUHintTool::tool().showTextHUD("获取不到您的定位，请开启定位服务", 2);
    return;
  }
  // The answer may arrive after the list has gone, so the callback holds it weakly; completion
  // runs even then.
  std::weak_ptr<ZULocationItemView> weak = std::static_pointer_cast<ZULocationItemView>(shared_from_this());
  ZURequestManager::manager().requestNodeUserWithFunctionName(
      "func_query_nearby_user", nullptr, Json{{"user_lat", *latitude}, {"user_lng", *longitude}, {"distance", "10000"}},
      [weak, completion](const ZUResult& result, const std::optional<ZUError>& error) {
        auto self = weak.lock();
        const Json answer = zumatch::answerCopy(result);
        // error_no may come as a number or as its text.
        const auto users = !error && ZUErrorNo(answer) == 0 ? zumatch::dataList(answer, "func_query_nearby_user") : std::nullopt;
        // A transport error, a nonzero error_no or an answer without the list leaves users empty.
        // The rows on screen then stay as they were and a warning is logged.
        if (self && users) {
          self->userNumber = static_cast<long>(users->size());
          // An empty answer sets userNumber to 0 but leaves the former records in nearbyInfo_. The
          // row methods therefore test userNumber first, and the count has to be set before the
          // reload reads it.
          if (self->userNumber != 0) self->nearbyInfo_.assign(users->begin(), users->end());
          if (auto table = self->tableView.lock()) table->reloadData();
        } else if (!users) {
          tavi::logMessage(tavi::LogLevel::Warning, "Match",
                           "error : the nearby list failed" + (error ? ": " + error->localizedDescription : std::string()));
        }
        if (completion) completion();
      });
}

// Calls completion as soon as the request has been started, so it does not mean that new rows have
// arrived; those appear with the reload in the answer.
void ZULocationItemView::refetchNearbyListWithCompleteBlock(std::function<void()> completion) {
  requestNearbyUserNumberWithCompleteBlock(nullptr);
  if (completion) completion();
}

// Toggles the sheet between its two positions, measured from the screen. With a height of 667 and
// a topInset of 64, sliding down puts the top at 667 - 351 = 316 with a height of 601, and sliding
// up puts it at 64 with a height of 557.
void ZULocationItemView::actionBack() {
  const CGRect screen = UIScreen::mainScreen().bounds();
  const CGFloat w = screen.size.width, h = screen.size.height;
  auto self = std::static_pointer_cast<ZULocationItemView>(shared_from_this());
  // The direction is copied before the animation, because tableShow is flipped at the end of this
  // method without waiting for the 0.3 seconds to pass.
  const bool slideDown = tableShow;
  const CGFloat top = topInset;
  UIView::animateWithDuration(0.3, [self, slideDown, w, h, top] {
    self->setFrame(slideDown ? CGRectMake(0, h - 351, w, h - 66) : CGRectMake(0, top, w, h - 46 - top));
  });
  if (backBtn) backBtn->setImage(UIImage::imageNamed(slideDown ? "icon_arrow_up" : "icon_arrow_down"), UIControlStateNormal);
  tableShow = !slideDown;
}

// With no users the table still has one row, which carries the "nobody" note; the row height and
// the cell follow the same test.
long ZULocationItemView::numberOfRowsInSection(UITableView&, long) { return userNumber != 0 ? userNumber : 1; }

std::optional<CGFloat> ZULocationItemView::heightForRowAtIndexPath(UITableView&, const NSIndexPath&) {
  return userNumber != 0 ? kRowHeight : kNobodyRowHeight;
}

std::shared_ptr<UIView> ZULocationItemView::viewForHeaderInSection(UITableView&, long) {
  const CGFloat w = UIScreen::mainScreen().bounds().size.width;
  auto header = tavi::makeUI<UIView>(CGRectMake(0, 0, w, kHeaderHeight));
  header->setBackgroundColor(UIColor(1, 1, 1, 0.9));
  // Every call makes a new button and stores it in backBtn, so that actionBack() changes the arrow
  // of the header built last.
  backBtn = tavi::makeUI<UIButton>(CGRectMake(w / 2 - 25, 10, 50, 40));
  backBtn->setImage(UIImage::imageNamed("icon_arrow_down"), UIControlStateNormal);
  backBtn->addTarget(std::static_pointer_cast<ZULocationItemView>(shared_from_this()), &ZULocationItemView::actionBack,
                     UIControlEventTouchUpInside);
  header->addSubview(backBtn);
  return header;
}

UITableViewCellPtr ZULocationItemView::cellForRowAtIndexPath(UITableView& table, const NSIndexPath& indexPath) {
  // Both tests are needed: userNumber is 0 while nearbyInfo_ may still hold earlier users, and the
  // index check keeps the access below within the array.
  if (userNumber == 0 || static_cast<size_t>(indexPath.row) >= nearbyInfo_.size()) {
    return table.dequeueReusableCellWithIdentifier(kNobodyCellId, indexPath);
  }
  auto cell = std::dynamic_pointer_cast<ZULocationItemTableViewCell>(table.dequeueReusableCellWithIdentifier(kCellId, indexPath));
  if (!cell) return table.dequeueReusableCellWithIdentifier(kNobodyCellId, indexPath);
  const Json& user = nearbyInfo_[static_cast<size_t>(indexPath.row)];
  if (auto label = cell->distanceLabel.lock()) label->setText(locationDistance(user));
  if (auto label = cell->nameLabel.lock()) label->setText(tavi::stringValue(user, "nick_name"));
  if (auto label = cell->stockLabel.lock()) label->setText(tavi::stringValue(user, "stock_name"));
  if (auto label = cell->incomeLabel.lock()) {
    const auto income = locationIncome(user);
    label->setText(income.text);
    label->setTextColor(income.colour);
  }
  if (auto image = cell->iconImage.lock())
    tavi::setImageWithURL(image, tavi::stringValue(user, "user_avatar"), nullptr);
  cell->userId = tavi::stringValue(user, "user_id");
  // The row keeps its own copy of the record, so its taps do not depend on nearbyInfo_, which the
  // next answer replaces.
  cell->userInfoDict = std::make_unique<Json>(user);
  const auto* flag = tavi::jsonFind(user, "match_send_flag");
  // A flag of 1 means a request to this user is already waiting. Title and enabled state are set
  // in both cases because a reused cell still carries those of its previous user.
  const bool waiting = flag && tavi::integerValue(*flag) == 1;
  if (auto match = cell->matchBtn.lock()) {
    match->setTitle(waiting ? "等待中..." : "Match", UIControlStateNormal);
    match->setEnabled(!waiting);
  }
  // The list owns its table, which holds the cells, so a strong reference here would form a cycle.
  // The list's own block is looked up at the tap, which lets the owner set or change it after the
  // rows were made.
  std::weak_ptr<ZULocationItemView> weak = std::static_pointer_cast<ZULocationItemView>(shared_from_this());
  cell->iconBlock2 = [weak](const Json& record) {
    auto self = weak.lock();
    if (self && self->iconBlock) self->iconBlock(record);
  };
  cell->matchBlock = [weak](const Json& userId, const std::shared_ptr<UIButton>& button) {
    auto self = weak.lock();
    if (self && self->matchBlock) self->matchBlock(userId, button);
  };
  return cell;
}

// ---- The rings

ZULocationSearchAnimateView::ZULocationSearchAnimateView(CGRect frame) : UIView(frame) {
  setBackgroundColor(UIColor::clearColor());
  // The rings are only drawn, so touches pass through to the views beneath.
  setUserInteractionEnabled(false);
}

ZULocationSearchAnimateView::~ZULocationSearchAnimateView() {
  if (timer_) timer_->invalidate();
}

// Starting twice keeps the running timer, so the rings never advance at double speed. Starting
// also needs the view to be owned by a shared_ptr.
void ZULocationSearchAnimateView::animate(bool on) {
  if (on) {
    if (timer_) return;
    std::weak_ptr<ZULocationSearchAnimateView> weak = std::static_pointer_cast<ZULocationSearchAnimateView>(shared_from_this());
    // The timer holds the view weakly and stops itself once the view is gone.
    timer_ = tavi::Timer::scheduledTimer(0.03, true, [weak](tavi::Timer& t) {
      if (auto self = weak.lock()) {
        self->tick();
      } else {
        t.invalidate();
      }
    });
    return;
  }
  // Clearing timer_ is what allows a later start. count_ is kept, so the rings continue from where
  // they stopped.
  if (timer_) timer_->invalidate();
  timer_.reset();
}

// Advances the rings by one point and wraps at an eighth of the width, the distance between two
// rings. At width 320 the count runs from 0 to 39, a cycle of 40 ticks or about 1.2 seconds. Below
// a width of 8 the wrap would be 0, so the count stays at 0 instead of dividing by it.
void ZULocationSearchAnimateView::tick() {
  const long wrap = static_cast<long>(bounds().size.width / 8);
  count_ = wrap > 0 ? (count_ + 1) % wrap : 0;
  setNeedsDisplay();
}

// Draws four circles q apart, each c points beyond its resting radius. At width 320 q is 40: the
// radii are 40, 80, 120 and 160 at c = 0, and 60, 100, 140 and 180 at c = 20.
void ZULocationSearchAnimateView::drawRect(CGContext& context, CGRect) {
  const CGRect b = bounds();
  const float q = static_cast<float>(b.size.width * 0.5 * 0.25);
  const float c = static_cast<float>(count_);
  const CGPoint centre = CGPointMake(b.size.width / 2, b.size.height / 2 - 20);
  // As c goes from 0 to q, each ring fades and thickens to exactly the values with which the next
  // one starts: the first goes from alpha 1 and width 2 to 0.7 and 3, where the second begins. The
  // last fades to 0. This hides the jump when count_ wraps, so changing one row means adjusting
  // its neighbours.
  struct Ring {
    float alpha, width;
  } rings[] = {{0.3f * (q - c) / q + 0.7f, c / q + 2},
               {0.3f * (q - c) / q + 0.4f, c / q + 3},
               {0.2f * (q - c) / q + 0.2f, c / q + 4},
               {0.2f * (q - c) / q, c / q + 5}};
  for (int i = 1; i <= 4; ++i) {
    const float radius = c + static_cast<float>(i) * q;
    context.setStrokeColor(UIColor(0, 155.0 / 255, 1, rings[i - 1].alpha));
    context.setLineWidth(rings[i - 1].width);
    context.addEllipseInRect(CGRectMake(centre.x - radius, centre.y - radius, 2 * radius, 2 * radius));
    context.strokePath();
  }
}

// ---- The interface files

void registerZULocationItemViewNibs() {
  tavi::InterfaceBuilder::registerNib("ZULocationItemTableViewCell", [](const std::shared_ptr<UIResponder>&) {
    // The width is read when a cell is built, not at registration. The frames here are starting
    // values; layoutSubviews() recomputes those of the labels and the match button from the cell's
    // real width.
    const CGFloat w = UIScreen::mainScreen().bounds().size.width;
    auto cell = tavi::makeUI<ZULocationItemTableViewCell>(UITableViewCellStyle::Default, kCellId);
    cell->setFrame(CGRectMake(0, 0, w, ZULocationItemView::kRowHeight));
    auto content = cell->contentView();
    auto image = tavi::makeUI<UIImageView>(CGRectMake(15, 20, 48, 48));
    image->setBackgroundColor(grey(216));
    // An empty button over the picture with the same frame; it is added after the picture so that
    // it lies on top and receives the taps.
    auto icon = tavi::makeUI<UIButton>(CGRectMake(15, 20, 48, 48));
    auto name = zumatch::label(CGRectMake(75, 18, w - 250, 22), zumatch::pingFang(16), grey(51));
    auto distance = zumatch::label(CGRectMake(w - 175, 18, 60, 22), zumatch::pingFang(12), grey(135), 2);
    auto stock = zumatch::label(CGRectMake(75, 48, 100, 20), zumatch::pingFang(13), grey(117));
    auto income = zumatch::label(CGRectMake(175, 48, w - 300, 20), zumatch::pingFang(13), grey(117));
    auto match = zumatch::button(CGRectMake(w - 100, 24, 85, 40), "Match", zumatch::pingFang(14), UIColor::whiteColor());
    match->setBackgroundColor(zumatch::rgb(61, 217, 150));
    // Keeps the "等待中..." title white while the button is disabled.
    match->setTitleColor(UIColor::whiteColor(), UIControlStateDisabled);
    for (const auto& v : std::vector<std::shared_ptr<UIView>>{image, icon, name, distance, stock, income, match}) content->addSubview(v);
    // The outlets are weak, so it is the content view that keeps these views alive; they have to
    // be added to it before the function ends.
    cell->iconImage = image;
    cell->iconBtn = icon;
    cell->nameLabel = name;
    cell->distanceLabel = distance;
    cell->stockLabel = stock;
    cell->incomeLabel = income;
    cell->matchBtn = match;
    icon->addTarget(cell, &ZULocationItemTableViewCell::iconBtnAction, UIControlEventTouchUpInside);
    match->addTarget(cell, &ZULocationItemTableViewCell::matchBtnAction, UIControlEventTouchUpInside);
    return std::vector<std::shared_ptr<tavi::Object>>{cell};
  });
  tavi::InterfaceBuilder::registerNib("ZULocationNobodyTableViewCell", [](const std::shared_ptr<UIResponder>&) {
    const CGFloat w = UIScreen::mainScreen().bounds().size.width;
    auto cell = tavi::makeUI<ZULocationNobodyTableViewCell>(UITableViewCellStyle::Default, kNobodyCellId);
    cell->setFrame(CGRectMake(0, 0, w, ZULocationItemView::kNobodyRowHeight));
    auto note = zumatch::label(CGRectMake(0, 160, w, 24), zumatch::pingFang(16), grey(135), 1);
    note->setText("附近暂时没有人");
    cell->contentView()->addSubview(note);
    return std::vector<std::shared_ptr<tavi::Object>>{cell};
  });
  tavi::InterfaceBuilder::registerNib("ZULocationItemView", [](const std::shared_ptr<UIResponder>&) {
    const CGRect screen = UIScreen::mainScreen().bounds();
    auto view = tavi::makeUI<ZULocationItemView>(screen);
    view->setBackgroundColor(UIColor::clearColor());
    auto table = tavi::makeUI<UITableView>(view->bounds(), UITableViewStyle::Plain);
    // The table follows the view's size, so the frames set by actionBack() reach it without
    // further layout code.
    table->setAutoresizingMask(UIViewAutoresizingFlexibleWidth | UIViewAutoresizingFlexibleHeight);
    table->setBackgroundColor(UIColor::clearColor());
    // As in UIKit, an empty footer keeps a plain table from drawing separators below its last row.
    table->setTableFooterView(tavi::makeUI<UIView>(CGRectZero));
    view->addSubview(table);
    // awakeFromNib() attaches the blur, the row nibs and the delegates through this outlet, so it
    // has to be set before the view is returned.
    view->tableView = table;
    return std::vector<std::shared_ptr<tavi::Object>>{view};
  });
}
