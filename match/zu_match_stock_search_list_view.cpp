/*
 * Lists the users a search returned in an overlay that slides between full screen, a strip at the
 * bottom and a hidden place below. renderSearchList keeps each record and its request state in two
 * parallel vectors, which the table reads by row, and a row's taps come back through blocks set
 * when its cell is dequeued. A successful friend request writes the new state into the vector and
 * reloads the table. All slides share one serial number, which decides whose ending counts. The
 * interface files at the end build the views and wire the buttons, so they must be registered
 * before create() is called.
 */
#include "match/zu_match_stock_search_list_view.h"

#include <algorithm>
#include <cmath>
#include <nlohmann/json.hpp>

#include "api/zu_request_manager.h"
#include "quotekit/views/rise_fall_colors.h"
#include "match/zu_match_common.h"
#include "platform/foundation/json.h"
#include "platform/ui/button.h"
#include "platform/ui/image.h"
#include "platform/ui/image_view.h"
#include "platform/ui/image_view_web_cache.h"
#include "platform/ui/interface_builder.h"
#include "platform/ui/label.h"
#include "platform/ui/window.h"

namespace {

using Json = nlohmann::ordered_json;
using zumatch::grey;

// A row's gaps: between the stock's name and the income, and before the Match button.
constexpr CGFloat kGapAfterName = 4;
constexpr CGFloat kGapBeforeButton = 8;

}  // namespace

// ---- A row

ZUMatchStockSearchListCell::~ZUMatchStockSearchListCell() = default;

void ZUMatchStockSearchListCell::awakeFromNib() {
  UITableViewCell::awakeFromNib();
  if (auto button = matchButton.lock()) {
    // 18 is half the button's height of 36, which makes its ends half circles.
    button->layer().setCornerRadius(18);
    button->setClipsToBounds(true);
  }
  // A clear row, on a table that is clear too, lets the overlay's blur show through as the list's
  // ground.
  setBackgroundColor(UIColor::clearColor());
}

void ZUMatchStockSearchListCell::layoutSubviews() {
  UITableViewCell::layoutSubviews();
  auto stock = stockNameLabel.lock();
  auto income = incomeRatioLabel.lock();
  auto button = matchButton.lock();
  // Without all three views there is nothing to divide, and the frames from the interface file
  // stay.
  if (!stock || !income || !button) return;
  // A share's name is four characters, but a fund's or a bond's is longer ("沪深300ETF"): a fixed
  // width cut it at every phone width. The name takes what it needs, leaving the income its own
  // room first, and the income reaches to the button.
  const CGSize any = CGSizeMake(10000, 10000);
  const CGFloat left = stock->frame().origin.x;
  // On a 320-point screen the button starts at 220, so the income must end at 212. With the name
  // starting at 70 and an income needing 50, the name may take up to 212 - 70 - 4 - 50 = 88
  // points. A name of 64 keeps its 64 and the income gets 74; a name of 100 is cut to 88 and the
  // income gets exactly its 50.
  const CGFloat end = button->frame().origin.x - kGapBeforeButton;
  // Rounded up, because a label even a fraction of a point narrower than its text would cut it.
  const CGFloat incomeNeeds = std::ceil(income->sizeThatFits(any).width);
  // The income wins when both cannot fit: the name shrinks first, down to zero but not below.
  const CGFloat name = std::max<CGFloat>(
      0, std::min(std::ceil(stock->sizeThatFits(any).width), end - left - kGapAfterName - incomeNeeds));
  CGRect frame = stock->frame();
  frame.size.width = name;
  stock->setFrame(frame);
  frame = income->frame();
  frame.origin.x = left + name + kGapAfterName;
  frame.size.width = std::max<CGFloat>(0, end - frame.origin.x);
  income->setFrame(frame);
}

// Fills a row that may have shown another user before, so whatever depends on the record or the
// state has to be set again here, the button's look and its enabled flag included.
void ZUMatchStockSearchListCell::renderSearchDict(const Json& record, long flag) {
  // A copy is kept because the tap handlers read user_id from it later. userDict() dereferences
  // this pointer, so it may be called only after a first render.
  userDict_ = std::make_unique<Json>(record);
  matchFlag = flag;
  if (auto avatar = avatarImageView.lock())
    tavi::setImageWithURL(avatar, tavi::stringValue(record, "user_avatar"), nullptr);
  if (auto name = nicknameLabel.lock()) name->setText(tavi::stringValue(record, "nick_name"));
  if (auto stock = stockNameLabel.lock()) stock->setText(tavi::stringValue(record, "stock_name"));
  // The ratio is a fraction, so 0.0123 becomes 1.23 and reads "1.23%".
  if (auto income = incomeRatioLabel.lock()) income->setText(zumatch::percentText(zumatch::incomeRatio(record) * 100));
  // The widths in layoutSubviews follow from the texts just set; without a new layout a reused row
  // would keep the widths of its former user.
  setNeedsLayout();
  auto button = matchButton.lock();
  if (!button) return;
  // Each branch sets the same four things, title, ground, title colour and enabled, so none is
  // left over from an earlier state. State 0 is the only one that accepts a tap.
  if (flag == 0) {
    button->setTitle("Match", UIControlStateNormal);
    button->setBackgroundColor(grey(74));
    button->setTitleColor(UIColor::whiteColor(), UIControlStateNormal);
    button->setEnabled(true);
  } else if (flag == 1) {
    button->setTitle("等待中...", UIControlStateNormal);
    button->setBackgroundColor(grey(155));
    button->setTitleColor(UIColor::whiteColor(), UIControlStateNormal);
    button->setEnabled(false);
  } else {
    // Any state other than 0 and 1 lands here, not just 2.
    button->setTitle("已添加", UIControlStateNormal);
    button->setBackgroundColor(UIColor::clearColor());
    button->setTitleColor(grey(117), UIControlStateNormal);
    button->setEnabled(false);
  }
  // A disabled button keeps the colour of its state.
  button->setTitleColor(button->titleColorForState(UIControlStateNormal), UIControlStateDisabled);
}

// Does nothing until the row has been rendered and a block set. The button is disabled in the
// other states, so a tap gets here only from state 0.
void ZUMatchStockSearchListCell::actionMatch() {
  if (tapMatchUserBlock && userDict_) {
    tapMatchUserBlock(tavi::integerValue(*userDict_, "user_id"), ZUMatchStockSearchListView::kSourceChannel);
  }
}

// Unlike the match button, this works in every request state, and it hands on the state the row
// was last rendered with.
void ZUMatchStockSearchListCell::actionShowUserDynamic() {
  if (tapShowDynamicBlock && userDict_) tapShowDynamicBlock(tavi::integerValue(*userDict_, "user_id"), matchFlag);
}

// ---- The overlay

ZUMatchStockSearchListView::~ZUMatchStockSearchListView() = default;

std::shared_ptr<ZUMatchStockSearchListView> ZUMatchStockSearchListView::create() {
  return tavi::InterfaceBuilder::loadObject<ZUMatchStockSearchListView>("ZUMatchStockSearchListView");
}

void ZUMatchStockSearchListView::awakeFromNib() {
  UIView::awakeFromNib();
  auto self = std::static_pointer_cast<ZUMatchStockSearchListView>(shared_from_this());
  if (auto table = tableView.lock()) {
    // The one identifier serves both as the interface file's name and as the reuse key that
    // cellForRowAtIndexPath asks for.
    table->registerNib(ZUMatchStockSearchListCell::kIdentifier, ZUMatchStockSearchListCell::kIdentifier);
    // As in UIKit, a footer of no size keeps a plain table from drawing separators for empty rows
    // below the last one.
    table->setTableFooterView(tavi::makeUI<UIView>(CGRectZero));
    table->setDataSource(self);
    table->setDelegate(self);
  }
  // The ground while the overlay is up, over the chips of the chosen stocks; collapsed to its strip,
  // the overlay is white.
  auto ground = zumatch::lightBlurView(bounds());
  ground->setAutoresizingMask(UIViewAutoresizingFlexibleWidth | UIViewAutoresizingFlexibleHeight);
  // Starts invisible; showInView fades it in and showInViewBottom fades it out along with their
  // slides.
  ground->setAlpha(0);
  // Index 0 puts the blur behind the control button and the table, which the interface file has
  // already added.
  insertSubview(ground, 0);
  ground_ = ground;
}

// Moves only the top edge; the x position and the size stay. `animations` may be null, but `done`
// is called unchecked, so callers must pass one. The closures hold the overlay strongly, which
// keeps it alive until the slide has ended.
void ZUMatchStockSearchListView::slideTo(CGFloat top, std::function<void()> animations, std::function<void()> done) {
  auto self = std::static_pointer_cast<ZUMatchStockSearchListView>(shared_from_this());
  // Only the last slide started settles the status: a hide still running must not hide the
  // overlay that a later search brought up.
  const unsigned serial = ++slideSerial_;
  UIView::animateWithDuration(
      kSlideDuration,
      [self, top, animations] {
        CGRect frame = self->frame();
        frame.origin.y = top;
        self->setFrame(frame);
        if (animations) animations();
      },
      [self, serial, done](bool) {
        // Say hide() took serial 1 and showInView() took 2 before it ended: the first ending finds
        // 1 against 2 and is skipped, so the overlay stays visible with the status of the second.
        if (serial == self->slideSerial_) done();
      });
}

void ZUMatchStockSearchListView::showInView(const std::shared_ptr<UIView>& view) {
  // Made visible before the slide starts, or the movement would not be seen.
  setHidden(false);
  // Added only when it has another parent or none. A null view leaves the overlay where it is.
  if (view && superview() != view) view->addSubview(std::static_pointer_cast<UIView>(shared_from_this()));
  std::weak_ptr<ZUMatchStockSearchListView> weak = std::static_pointer_cast<ZUMatchStockSearchListView>(shared_from_this());
  slideTo(
      0,
      [weak] {
        auto self = weak.lock();
        // The white ground set by a collapse is not reset here; the blur at full alpha lies over
        // it.
        if (auto ground = self ? self->ground_.lock() : nullptr) ground->setAlpha(1);
      },
      [weak] {
        auto self = weak.lock();
        if (!self) return;
        self->status = 0;
        if (auto button = self->controlButton.lock()) button->setImage(UIImage::imageNamed("icon_arrow_down"), UIControlStateNormal);
      });
}

// The target is measured from the screen's height, so the strip lands at the bottom when the
// superview fills the screen: on a height of 667 the top edge goes to 599, leaving 68 points in
// view.
void ZUMatchStockSearchListView::showInViewBottom() {
  const CGFloat height = UIScreen::mainScreen().bounds().size.height;
  std::weak_ptr<ZUMatchStockSearchListView> weak = std::static_pointer_cast<ZUMatchStockSearchListView>(shared_from_this());
  slideTo(
      height - kStripHeight,
      [weak] {
        auto self = weak.lock();
        if (!self) return;
        // The blur fades away during this slide, so the strip needs a solid ground of its own.
        self->setBackgroundColor(UIColor::whiteColor());
        if (auto ground = self->ground_.lock()) ground->setAlpha(0);
      },
      [weak] {
        auto self = weak.lock();
        if (!self) return;
        self->status = 1;
        if (auto button = self->controlButton.lock()) button->setImage(UIImage::imageNamed("icon_arrow_up"), UIControlStateNormal);
      });
}

void ZUMatchStockSearchListView::hide() {
  const CGFloat height = UIScreen::mainScreen().bounds().size.height;
  std::weak_ptr<ZUMatchStockSearchListView> weak = std::static_pointer_cast<ZUMatchStockSearchListView>(shared_from_this());
  // The overlay is marked hidden only once it has left the screen; doing so earlier would make it
  // vanish instead of sliding out.
  slideTo(height, nullptr, [weak] {
    auto self = weak.lock();
    if (!self) return;
    self->setHidden(true);
    self->status = 2;
  });
}

void ZUMatchStockSearchListView::actionShowOrHide() {
  // The status changes when a slide ends, so a tap during a slide acts on the status from before
  // it.
  if (status != 1) {
    showInViewBottom();
    return;
  }
  // Coming back up needs a parent to slide in; a detached overlay stays as it is.
  if (auto parent = superview()) showInView(parent);
}

// The two vectors are cleared and filled together, so the state at an index always belongs to the
// record at that index. Anything but an array, null included, leaves an empty list.
void ZUMatchStockSearchListView::renderSearchList(const Json& users) {
  matchFlagList_.clear();
  searchResults_.clear();
  if (users.is_array()) {
    for (const auto& record : users) {
      const Json* friendStatus = tavi::jsonFind(record, "friend_status");
      const Json* sendFlag = tavi::jsonFind(record, "match_send_flag");
      // Friendship outranks the sent flag: friend_status 1 gives 2 even when match_send_flag is 1.
      // Otherwise the sent flag is taken as it stands, and a record without it counts as 0.
      const long flag = friendStatus && tavi::integerValue(*friendStatus) == 1 ? 2
                        : sendFlag                                             ? static_cast<long>(tavi::integerValue(*sendFlag))
                                                                               : 0;
      matchFlagList_.push_back(flag);
      searchResults_.push_back(record);
    }
  }
  if (auto table = tableView.lock()) table->reloadData();
}

void ZUMatchStockSearchListView::requestMatchUser(long long userId, long sourceChannel, const NSIndexPath& indexPath) {
  auto self = std::static_pointer_cast<ZUMatchStockSearchListView>(shared_from_this());
  ZURequestManager::manager().requestNodeUserWithFunctionName(
      "func_friend_add", nullptr, Json{{"source_channel", sourceChannel}, {"to_user_id", userId}},
      [self, userId, indexPath](const ZUResult&, const std::optional<ZUError>& error) {
        if (error) return;  // the client has shown the server's message
        // The list can be rendered anew while the request is under way, so the row remembered from
        // the tap is checked against the present size before it is written to.
        if (indexPath.row >= 0 && indexPath.row < static_cast<long>(self->matchFlagList_.size())) {
          self->matchFlagList_[static_cast<size_t>(indexPath.row)] = 1;
        }
        // The reload renders the row again with state 1, which is what changes the title and
        // disables the button.
        if (auto table = self->tableView.lock()) table->reloadData();
        // Reached only when the server has accepted the request, so a refused one sends no chat
        // command.
        zumatch::sendAddFriendCommand(std::to_string(userId));
      });
}

long ZUMatchStockSearchListView::numberOfRowsInSection(UITableView&, long) { return static_cast<long>(searchResults_.size()); }

UITableViewCellPtr ZUMatchStockSearchListView::cellForRowAtIndexPath(UITableView& table, const NSIndexPath& indexPath) {
  auto cell = std::dynamic_pointer_cast<ZUMatchStockSearchListCell>(
      table.dequeueReusableCellWithIdentifier(ZUMatchStockSearchListCell::kIdentifier, indexPath));
  if (!cell) return nullptr;
  cell->setSelectionStyle(UITableViewCellSelectionStyle::None);
  // The table is held by the overlay's view tree and the cells by the table, so a strong capture
  // in a cell's block would form a cycle and keep the overlay alive.
  std::weak_ptr<ZUMatchStockSearchListView> weak = std::static_pointer_cast<ZUMatchStockSearchListView>(shared_from_this());
  // Set on every dequeue, because a reused cell still carries the block with its former row's
  // index path.
  cell->tapMatchUserBlock = [weak, indexPath](long long userId, long channel) {
    if (auto self = weak.lock()) self->requestMatchUser(userId, channel, indexPath);
  };
  cell->tapShowDynamicBlock = [weak](long long userId, long flag) {
    auto self = weak.lock();
    // The screen's block is looked up at the moment of the tap, so it may be set or changed after
    // the rows were made.
    if (self && self->tapShowUserDynamic) self->tapShowUserDynamic(userId, flag);
  };
  const size_t row = static_cast<size_t>(indexPath.row);
  cell->renderSearchDict(searchResults_.at(row), matchFlagList_.at(row));
  return cell;
}

// ---- The interface files

void registerZUMatchStockSearchListViewNibs() {
  tavi::InterfaceBuilder::registerNib(ZUMatchStockSearchListCell::kIdentifier, [](const std::shared_ptr<UIResponder>&) {
    // The width is read each time a cell is built, not at registration, so cells follow the screen
    // size of that moment.
    const CGFloat w = UIScreen::mainScreen().bounds().size.width;
    auto cell = tavi::makeUI<ZUMatchStockSearchListCell>(UITableViewCellStyle::Default, ZUMatchStockSearchListCell::kIdentifier);
    // The height must agree with the 72 that heightForRowAtIndexPath returns.
    cell->setFrame(CGRectMake(0, 0, w, 72));
    auto content = cell->contentView();
    auto avatar = tavi::makeUI<UIImageView>(CGRectMake(15, 14, 44, 44));
    avatar->layer().setCornerRadius(22);
    avatar->setClipsToBounds(true);
    avatar->setBackgroundColor(grey(216));
    auto name = zumatch::label(CGRectMake(70, 14, w - 190, 22), UIFont::systemFontOfSize(15), grey(51));
    // The row's layout gives the name and the income their widths from their texts.
    auto stock = zumatch::label(CGRectMake(70, 38, 64, 18), UIFont::systemFontOfSize(12), grey(117));
    // 138 is the name's start of 70 plus its 64 and the gap of 4. The width ends 8 points before
    // the button, which on a 320-point screen leaves 74.
    auto income = zumatch::label(CGRectMake(138, 38, w - 100 - 8 - 138, 18), UIFont::systemFontOfSize(12), tavi::kRiseColor);
    // The user's page opens from the whole row but the button.
    auto profile = tavi::makeUI<UIButton>(CGRectMake(0, 0, w - 110, 72));
    auto match = zumatch::button(CGRectMake(w - 100, 18, 85, 36), "Match", UIFont::systemFontOfSize(14), UIColor::whiteColor());
    // Order matters: the profile button comes after the avatar and the texts, so it lies over them
    // and takes their touches. The content view also has to own the views, since the cell's own
    // pointers to them are weak.
    for (const auto& v : std::vector<std::shared_ptr<UIView>>{avatar, name, stock, income, profile, match}) content->addSubview(v);
    cell->avatarImageView = avatar;
    cell->nicknameLabel = name;
    cell->stockNameLabel = stock;
    cell->incomeRatioLabel = income;
    cell->matchButton = match;
    match->addTarget(cell, &ZUMatchStockSearchListCell::actionMatch, UIControlEventTouchUpInside);
    profile->addTarget(cell, &ZUMatchStockSearchListCell::actionShowUserDynamic, UIControlEventTouchUpInside);
    return std::vector<std::shared_ptr<tavi::Object>>{cell};
  });
  tavi::InterfaceBuilder::registerNib("ZUMatchStockSearchListView", [](const std::shared_ptr<UIResponder>&) {
    const CGRect screen = UIScreen::mainScreen().bounds();
    // Starts one full screen down, so the first showInView slides it up from below the edge.
    auto view = tavi::makeUI<ZUMatchStockSearchListView>(CGRectMake(0, screen.size.height, screen.size.width, screen.size.height));
    auto control = tavi::makeUI<UIButton>(CGRectMake(0, 0, screen.size.width, ZUMatchStockSearchListView::kStripHeight));
    control->setImage(UIImage::imageNamed("icon_arrow_down"), UIControlStateNormal);
    auto table = tavi::makeUI<UITableView>(
        CGRectMake(0, ZUMatchStockSearchListView::kStripHeight, screen.size.width,
                   screen.size.height - ZUMatchStockSearchListView::kStripHeight),
        UITableViewStyle::Plain);
    table->setBackgroundColor(UIColor::clearColor());
    view->addSubview(control);
    view->addSubview(table);
    view->controlButton = control;
    view->tableView = table;
    control->addTarget(view, &ZUMatchStockSearchListView::actionShowOrHide, UIControlEventTouchUpInside);
    return std::vector<std::shared_ptr<tavi::Object>>{view};
  });
}
