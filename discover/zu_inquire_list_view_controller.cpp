/*
 * Shows one user's inquiries as cards, the signed-in user's own or another's, and leads from a
 * card to its detail page. Each appearance asks the server again; the answer replaces `inquires`,
 * and rows are filled from it just before they are displayed. A card dragged to the left uncovers
 * a delete button, whose tap travels from the cell through its delegate to the screen, which asks
 * first and then deletes. A tap opens the detail at once for own, paid or closed inquiries;
 * otherwise it lays a pay button over the row, which starts the listen-in flow. The interface
 * builders at the end must be registered before the screen or its cells are loaded.
 */
#include "discover/zu_inquire_list_view_controller.h"

#include <algorithm>
#include <cmath>

#include "api/zu_https_request_manager.h"
#include "api/zu_request_manager.h"
#include "account/profile/zu_profile_manager.h"
#include "app/nsstring_addition.h"
#include "app/zu_sign_in_alerts.h"
#include "platform/foundation/text.h"
#include "quotekit/views/rise_fall_colors.h"
#include "app/uiviewcontroller_navbar.h"
#include "app/zu_hint_tool.h"
#include "app/zu_screen_routes.h"
#include "app/zu_view_controller_factory.h"
#include "discover/zu_cell_control_box.h"
#include "discover/zu_discover_listen_in.h"
#include "discover/zu_discover_view_kit.h"
#include "platform/foundation/dispatch.h"
#include "platform/foundation/json.h"
#include "platform/foundation/log.h"
#include "platform/ui/alert.h"
#include "platform/ui/button.h"
#include "platform/ui/image.h"
#include "platform/ui/image_view.h"
#include "platform/ui/image_view_web_cache.h"
#include "platform/ui/interface_builder.h"
#include "platform/ui/label.h"
#include "platform/ui/navigation_controller.h"
#include "platform/ui/target_action.h"
#include "platform/ui/window.h"

namespace {

using Json = nlohmann::ordered_json;
using discover_kit::kDark;
using discover_kit::label;
using discover_kit::rgb;

// The builder of the cell and `placeCard` both use these margins, so the first layout leaves the
// card where it was built. In a row 320 points wide the card is 304 wide, and it is 11 points
// lower than the row.
constexpr CGFloat kCardInset = 8;
constexpr CGFloat kCardTop = 10;
constexpr CGFloat kCardBottom = 1;
constexpr CGFloat kTopHalfHeight = 92;
constexpr CGFloat kAskAreaHeight = 60;
// Serves both as the text shown and as the value compared with in `displayCellWithInfo`, so the
// two must stay the same string.
constexpr const char* kFinished = "已完成";

// The count patterns use %d, which takes a 32-bit int, hence the narrowing here.
int32_t count32(const Json& inquiry, const char* key) { return static_cast<int32_t>(tavi::integerValue(inquiry, key)); }

std::string withCount(const char* pattern, int32_t value) { return tavi::format(pattern, value); }

// The string form is the key for payments, running deletions and finding a row again. Requests
// send the record's own `track_id` value instead, so its JSON type is kept.
std::string trackIdOf(const Json& inquiry) { return tavi::stringValue(inquiry, "track_id"); }

}  // namespace

// =============================================================================================
// A row

void ZUInquireListTableViewCell::awakeFromNib() {
  auto content = contentView();
  // The action holds no reference to the cell, because the recogniser belongs to the cell's own
  // content view and a strong one would keep the cell alive for ever.
  auto pan = std::make_shared<UIPanGestureRecognizer>(
      tavi::bindActionUnretained(this, &ZUInquireListTableViewCell::handlePan));
  // Being the delegate lets `gestureRecognizerShouldBegin` turn down vertical drags.
  pan->setDelegate(sharedAs<ZUInquireListTableViewCell>());
  content->addGestureRecognizer(pan);

  auto item = CellControlItem::initWithTitle(std::nullopt, UIImage::imageNamed("cellDelBtn"), UIColor::clearColor());
  controlBox = CellControlBox::initWithItem({item});
  // The cell owns the box and the box owns this block, so the block may hold the cell only weakly.
  // It reads `info` at the time of the tap, which gives the inquiry the reused cell shows now.
  std::weak_ptr<ZUInquireListTableViewCell> weak = sharedAs<ZUInquireListTableViewCell>();
  controlBox->setControlSelectedBlock([weak](long) {
    auto self = weak.lock();
    if (!self) return;
    auto delegate = self->cellDelegate.lock();
    if (delegate && delegate->respondsToDidTapedOnDeleteButton()) delegate->didTapedOnDeleteButtonWithInfo(self->info);
  });
  // At index 0 the box lies beneath the card and comes into sight only when the card is moved
  // aside.
  content->insertSubview(controlBox, 0);
  // Remembers the colour from the interface file, since a finished inquiry turns the label grey
  // and the same cell may show a running one later.
  if (auto time = timeLabel.lock()) runningTimeColor = time->textColor();
}

// The base class lays out first so that the content bounds read here are current. Placing the card
// from `offsetX` again keeps an opened row open through a layout pass.
void ZUInquireListTableViewCell::layoutSubviews() {
  UITableViewCell::layoutSubviews();
  const CGRect content = contentView()->bounds();
  // The box is 40 points square, 20 inside the right edge; its one 60-point item reaches the edge.
  controlBox->setFrame(CGRectMake(content.size.width - 20 - 40, content.size.height / 2 - 20, 40, 40));
  placeCard();
}

// The position comes from `offsetX` alone, so whoever changes the offset must call this
// afterwards. In a row 320 points wide, an offset of -60 puts the card's left edge at -52 with its
// width still 304.
void ZUInquireListTableViewCell::placeCard() {
  auto card = shaowBackView.lock();
  if (!card) return;
  const CGRect content = contentView()->bounds();
  card->setFrame(CGRectMake(kCardInset + offsetX, kCardTop, content.size.width - 2 * kCardInset,
                            content.size.height - kCardTop - kCardBottom));
}

// Closes the row without animation. A reused cell would otherwise appear opened for an inquiry
// nobody dragged.
void ZUInquireListTableViewCell::initConstraint() {
  offsetX = 0;
  placeCard();
}

// A screen 320 points wide gets five portraits, one of 375 or more gets six.
size_t ZUInquireListTableViewCell::portraitSlots() { return discover_kit::screenWidth() < 375 ? 5 : 6; }

// Fills every label on each call, since the cell may have shown another inquiry before. `me` says
// whether the list is the user's own; only then are the time and its caption shown.
void ZUInquireListTableViewCell::displayCellWithInfo(const Json& inquiry, bool me) {
  info = inquiry;
  if (auto l = stockLabel.lock()) {
    l->setText("#" + tavi::stringValue(inquiry, "track_stockcode") + tavi::stringValue(inquiry, "track_stockname") + "#");
  }
  // The question's own line breaks would spend the row's two lines on its first line and a blank one.
  if (auto l = contentLabel.lock()) l->setText(tavi::oneLine(tavi::stringValue(inquiry, "track_content")));
  if (auto l = answerCountLabel.lock()) l->setText(withCount("%d人回答:", count32(inquiry, "total_count")));
  if (auto l = goodLabel.lock()) l->setText(withCount("看好:%d", count32(inquiry, "up_count")));
  if (auto l = badLabel.lock()) l->setText(withCount("看衰:%d", count32(inquiry, "down_count")));
  if (auto l = normalLabel.lock()) l->setText(withCount("无感:%d", count32(inquiry, "normal_count")));
  // Must be set before `cellStyleConfig` at the end, which builds the portraits from it.
  user_avastars = tavi::arrayValue(inquiry, "user_avastars");

  auto time = timeLabel.lock();
  auto caption = restTimeLabel.lock();
  if (time && caption) {
    if (me) {
      // Status 0 to 2 counts as running. From 3 on the finished text is shown without looking at
      // the times.
      const bool running = tavi::integerValue(inquiry, "track_status") < 3;
      // Whole seconds, as the server's milliseconds cut down.
      const auto seconds = [&](const char* key) { return static_cast<double>(tavi::integerValue(inquiry, key) / 1000); };
      time->setText(running ? NSStringAddition::timeStringWithBeginTimeEndTime(seconds("create_time"), seconds("valid_time"))
                            : kFinished);
      // Compares the text and not the status, so an inquiry whose status still says running is
      // also styled as finished if its time string reads so.
      const bool finished = time->text() == kFinished;
      caption->setHidden(finished);
      time->setTextColor(finished ? rgb(67, 67, 67) : runningTimeColor);
      time->setHidden(false);
    } else {
      time->setHidden(true);
      caption->setHidden(true);
    }
  }
  cellStyleConfig();
}

void ZUInquireListTableViewCell::cellStyleConfig() {
  auto strip = portraitsBackView.lock();
  if (strip) {
    // Works on a copy of the list, because removing a view changes the strip's own list during the
    // loop. Without the removal, portraits of the previous inquiry would remain.
    for (auto view : std::vector<std::shared_ptr<UIView>>(strip->subviews())) view->removeFromSuperview();
    const size_t slots = portraitSlots();
    const CGFloat side = strip->bounds().size.height;
    // On a screen 320 points wide the strip is 260 wide, so five slots are 52 apart and the
    // 30-point portraits start at 0, 52, 104, 156 and 208.
    const CGFloat step = strip->bounds().size.width / static_cast<CGFloat>(slots);
    // Eight portraits with five slots show the first five, two show two, and an empty list leaves
    // the strip empty.
    const size_t shown = std::min(slots, user_avastars.size());
    for (size_t i = 0; i < shown; ++i) {
      auto portrait = tavi::makeUI<UIImageView>(CGRectMake(static_cast<CGFloat>(i) * step, 0, side, side));
      // Half the side as radius, together with the clipping, makes the square picture a circle.
      portrait->layer().setCornerRadius(side / 2);
      portrait->setClipsToBounds(true);
      tavi::setImageWithURL(portrait, tavi::stringValue(user_avastars[i]), UIImage::imageNamed("icon_avatar_default"));
      strip->addSubview(portrait);
    }
    if (auto more = moreImageView.lock()) {
      const CGRect f = strip->frame();
      more->setFrame(CGRectMake(f.origin.x + f.size.width, f.origin.y + 10, 14, 4));
    }
  }
  if (auto card = shaowBackView.lock()) {
    card->layer().setCornerRadius(5);
    card->layer().setShadowColor(rgb(74, 74, 74));
    card->layer().setShadowOpacity(0.5f);
    card->layer().setShadowRadius(5);
    card->layer().setShadowOffset(CGSizeMake(2, 2));
    // The shadow is drawn outside the card's bounds, so clipping would cut it off.
    card->setClipsToBounds(false);
  }
}

// The pan begins only if it is more horizontal than vertical, which leaves vertical drags to the
// table's scrolling. A movement of (12, 5) begins it; (5, 12) and an even (8, 8) do not.
bool ZUInquireListTableViewCell::gestureRecognizerShouldBegin(UIGestureRecognizer& recognizer) {
  auto* pan = dynamic_cast<UIPanGestureRecognizer*>(&recognizer);
  if (!pan) return true;
  const CGPoint t = pan->translationInView(contentView().get());
  return std::fabs(t.x) > std::fabs(t.y);
}

// The translation counts from the start of the gesture, so each event applies just the difference
// from the last one, kept in `panStartPoint`. Translations of -10 and then -25 add -10 and -15,
// which leaves a closed row at -25.
void ZUInquireListTableViewCell::handlePan(UIPanGestureRecognizer* pan) {
  if (!pan) return;
  const CGPoint translation = pan->translationInView(contentView().get());
  switch (pan->state()) {
    case UIGestureRecognizerState::Began:
      // Read before the first `updateOffsetX` moves the card, so it is the centre from before this
      // drag.
      if (auto card = shaowBackView.lock()) originPoint = card->center();
      // The card follows the finger from where it went down, the few points the recogniser waits
      // for before it begins included, so a row moves as far as it was dragged.
      panStartPoint = CGPointZero;
      updateOffsetX(translation.x - panStartPoint.x);
      break;
    case UIGestureRecognizerState::Changed:
      updateOffsetX(translation.x - panStartPoint.x);
      break;
    case UIGestureRecognizerState::Ended:
      // No further movement is added on release; the row settles by the offset reached so far.
      animatePosition();
      break;
    case UIGestureRecognizerState::Cancelled: {
      std::weak_ptr<UIView> card = shaowBackView;
      const CGPoint back = originPoint;
      UIView::animateWithDuration(0.1, [card, back] {
        if (auto c = card.lock()) c->setCenter(back);
      });
      break;
    }
    default:
      break;
  }
  panStartPoint = translation;
}

void ZUInquireListTableViewCell::updateOffsetX(CGFloat delta) {
  // The offset never goes above 0, so a card cannot be dragged to the right of its closed place.
  // Movement beyond that is dropped: after 30 points too far, a turn of 10 to the left moves the
  // card at once to -10.
  offsetX = std::min<CGFloat>(offsetX + delta, 0);
  placeCard();
}

void ZUInquireListTableViewCell::animatePosition() {
  // An offset exactly at the threshold opens the row. The target is set before the animation
  // starts, so `placeCard` inside it moves the card to its final place.
  offsetX = offsetX > kOpenThreshold ? 0 : kOpenOffset;
  std::weak_ptr<ZUInquireListTableViewCell> weak = sharedAs<ZUInquireListTableViewCell>();
  UIView::animateWithDuration(0.3, 0, 0.5, 0, 0, [weak] {
    if (auto self = weak.lock()) self->placeCard();
  }, {});
}

// =============================================================================================
// The screen

void ZUInquireListViewController::initViews() {
  if (isOwnList()) {
    UIViewControllerNavBar::setCustomTitle(*this, "我的打听");
    if (auto button = inquireButton.lock()) button->setHidden(false);
  } else {
    UIViewControllerNavBar::setCustomTitle(*this, "TA的打听");
    if (auto button = inquireButton.lock()) button->setHidden(true);
    // The interface file ends the table 60 points above the bottom to leave room for the ask
    // button. With the button hidden, offset 0 lets the table fill that room.
    if (tableBottomConstraint) tableBottomConstraint->setOffset(0);
  }
  UIViewControllerNavBar::addLeftBarButtonItem(
      *this, UIImage::imageNamed("icon_nav_Back-1"),
      tavi::bindAction(sharedAs<ZUBaseViewController>(), &ZUBaseViewController::actionBack));
  if (auto table = tableView.lock()) {
    // The name must match the one registered at the end of this file, and the identifier the one
    // `cellForRowAtIndexPath` asks for.
    table->registerNib("ZUInquireListTableViewCell", kCellIdentifier);
    table->setTableFooterView(tavi::makeUI<UIView>(CGRectZero));
  }
}

// Asking on each appearance also brings in changes made on the pages opened from here, such as a
// new inquiry.
void ZUInquireListViewController::viewWillAppear(bool animated) {
  ZUBaseViewController::viewWillAppear(animated);
  requestInquireListData();
}

void ZUInquireListViewController::requestInquireListData() {
  const std::string userId =
      isOwnList() ? ZUProfileManager::manager().userId().value_or("") : otherUserId.value_or("");
  std::weak_ptr<ZUInquireListViewController> weak = sharedAs<ZUInquireListViewController>();
  ZURequestManager::manager().requestNodeUserWithFunctionName(
      "func_track_query", nullptr, Json{{"user_id", userId}, {"sort_type", 0}},
      [weak](const ZUResult& answer, const std::optional<ZUError>& error) {
        auto self = weak.lock();
        // After a failure the rows already shown are kept.
        if (!self || error || !answer) return;
        const auto& list = tavi::arrayValue(*answer, "data_list");
        if (list.empty()) {
          ZUHintTool::tool().showTextHUD(self->isOwnList() ? "您还没有打听" : "他还没有打听", 1.5f, self->view());
          return;
        }
        // The rows change now but the table reloads in a later turn of the main queue. Code that
        // takes an index from the table therefore checks it against `inquires` first.
        self->inquires = list;
        tavi::dispatchMain([weak] {
          auto again = weak.lock();
          if (!again) return;
          if (auto table = again->tableView.lock()) table->reloadData();
        });
      });
}

// Connects the cell only; its content is filled in `willDisplayCell`. The cast relies on
// `initViews` having registered this cell type under the identifier.
UITableViewCellPtr ZUInquireListViewController::cellForRowAtIndexPath(UITableView& table, const NSIndexPath& indexPath) {
  auto cell = std::dynamic_pointer_cast<ZUInquireListTableViewCell>(
      table.dequeueReusableCellWithIdentifier(kCellIdentifier, indexPath));
  cell->setCellDelegate(sharedAs<ZUInquireListViewController>());
  cell->setSelectionStyle(UITableViewCellSelectionStyle::None);
  return cell;
}

void ZUInquireListViewController::willDisplayCell(UITableView&, const UITableViewCellPtr& cell, const NSIndexPath& indexPath) {
  auto row = std::dynamic_pointer_cast<ZUInquireListTableViewCell>(cell);
  const auto at = static_cast<size_t>(indexPath.row);
  if (!row || at >= inquires.size()) return;
  // Clears what a reused cell may carry over: first the open position, then the old content, then
  // the pay cover. A cover left in place would still pay for the inquiry it was made for.
  row->initConstraint();
  row->displayCellWithInfo(inquires[at], isOwnList());
  if (auto cover = payCoverOf(*row)) cover->removeFromSuperview();
}

// One of three is enough: the server's mark, a payment known to `payments_`, or a status of 4 or
// more. The payment record covers the time until a list read again carries the mark.
bool ZUInquireListViewController::opensWithoutPaying(const Json& inquiry) const {
  return tavi::integerValue(inquiry, "track_eavesdropd") == 1 || payments_.wasPaidFor(trackIdOf(inquiry)) ||
         tavi::integerValue(inquiry, "track_status") > 3;
}

void ZUInquireListViewController::didSelectRowAtIndexPath(UITableView& table, const NSIndexPath& indexPath) {
  const auto at = static_cast<size_t>(indexPath.row);
  if (at >= inquires.size()) return;
  // A copy, because the array may be replaced by a new answer while the inquiry is still in use.
  const Json inquiry = inquires[at];
  if (isOwnList() || opensWithoutPaying(inquiry)) return enterTrackControllerWithInquireinfo(inquiry);
  auto cell = table.cellForRowAtIndexPath(indexPath);
  // There is no cell if the row is off screen, and a row already covered gets no second cover on
  // another tap.
  if (cell && !payCoverOf(*cell)) addPayCover(*cell, inquiry);
}

// Looks through the direct subviews of the content view, where `addPayCover` puts the cover, and
// gives null if the row has none.
std::shared_ptr<UIView> ZUInquireListViewController::payCoverOf(UITableViewCell& cell) {
  for (const auto& view : cell.contentView()->subviews()) {
    if (view->tag() == ZUInquireListTableViewCell::kPayCoverTag) return view;
  }
  return nullptr;
}

void ZUInquireListViewController::addPayCover(UITableViewCell& cell, const Json& inquiry) {
  auto row = dynamic_cast<ZUInquireListTableViewCell*>(&cell);
  auto card = row ? row->shaowBackView.lock() : nullptr;
  const CGSize size = card ? card->bounds().size : cell.contentView()->bounds().size;
  auto cover = tavi::makeUI<UIView>(CGRectMake(0, 0, size.width, size.height));
  cover->setBackgroundColor(UIColor(1, 1, 1, 0.5));
  cover->setTag(ZUInquireListTableViewCell::kPayCoverTag);
  // With 25 points free on each side, a card 304 wide gets a button of 254. The corner radius of
  // 19 set below is half the height of 38, which rounds the ends fully.
  auto pay = discover_kit::textButton(*cover, CGRectMake(25, 65, size.width - 50, 38), "付费偷听", 15, kDark);
  pay->setBackgroundColor(UIColor::clearColor());
  pay->layer().setBorderColor(kDark);
  pay->layer().setBorderWidth(0.5);
  pay->layer().setCornerRadius(19);
  std::weak_ptr<ZUInquireListViewController> weak = sharedAs<ZUInquireListViewController>();
  pay->addTarget(tavi::bindBlock("eavesDropAction",
                                 [weak, inquiry](tavi::Object*) {
                                   auto self = weak.lock();
                                   if (!self) return;
                                   // `eavesDropAction` takes no argument and reads the inquiry
                                   // from this field, so it must be set first. The block keeps its
                                   // own copy, which stays with this cover even if the list
                                   // changes.
                                   self->eavesdropInfo = inquiry;
                                   self->eavesDropAction();
                                 }),
                 UIControlEventTouchUpInside);
  cell.contentView()->addSubview(cover);
}

void ZUInquireListViewController::eavesDropAction() {
  // Copied out of the field, since a tap on another cover would change it while the steps below
  // still wait for an answer.
  const Json inquiry = eavesdropInfo;
  std::weak_ptr<ZUInquireListViewController> weak = sharedAs<ZUInquireListViewController>();
  ZUListenInPlace place = discover::listenInPlace();
  place.title = "付费偷听";
  place.message = [](int64_t price) { return "是否支付 " + std::to_string(price) + "塔豆 打听此消息"; };
  place.confirmFirst = true;
  place.pay = [weak, inquiry](int64_t price, std::function<void(bool taken)> answered) {
    // If the screen has gone, nothing is paid and `answered` is not called.
    if (auto self = weak.lock()) self->payToListen(inquiry, price, std::move(answered));
  };
  place.open = [weak, inquiry] {
    if (auto self = weak.lock()) self->enterTrackControllerWithInquireinfo(inquiry);
  };
  // Whether the inquiry opens free is worked out again here, because the cover may be older than a
  // payment or a newly read list.
  ZUListenIn(sharedAs<UIViewController>(), payments_, trackIdOf(inquiry), opensWithoutPaying(inquiry), std::move(place));
}

void ZUInquireListViewController::payToListen(const Json& inquiry, int64_t price, std::function<void(bool taken)> answered) {
  std::weak_ptr<ZUInquireListViewController> weak = sharedAs<ZUInquireListViewController>();
  // The price is sent as `mod_count`, and a record without a `track_id` sends null for it.
  // `answered` hears true exactly when no error came back, and nothing if the screen has gone
  // meanwhile.
  ZURequestManager::manager().requestNodeUserWithFunctionName(
      "func_track_eavesdrop", nullptr, Json{{"track_id", inquiry.value("track_id", Json())}, {"mod_count", price}},
      [weak, inquiry, answered = std::move(answered)](const ZUResult&, const std::optional<ZUError>& error) {
        auto self = weak.lock();
        if (!self) return;
        // A refusal the request layer told already reads in its toast alone.
        if (ZUFailureUntold(error)) ZUHintTool::tool().showTextHUD("偷听失败", 1.5f, self->view());
        if (answered) answered(!error);
      });
}

void ZUInquireListViewController::enterTrackControllerWithInquireinfo(const Json& inquiry) {
  // The ids are set while the screen is being made, before it is pushed. The other user's id is
  // passed on only when this list has one.
  auto detail = ZUScreenWithClass<ZUCheckInquireScreen>(kZUCheckInquireClass, [&](ZUCheckInquireScreen& screen) {
    screen.setTrackId(trackIdOf(inquiry));
    if (otherUserId) screen.setOtherUserId(*otherUserId);
  });
  auto navigation = navigationController();
  if (detail && navigation) navigation->pushViewController(detail, true);
}

void ZUInquireListViewController::actionInquireBtn() {
  auto navigation = navigationController();
  auto ask = ZUViewControllerFactory::viewControllerWithClass(kZUInquireClass);
  if (ask && navigation) navigation->pushViewController(ask, true);
}

void ZUInquireListViewController::didTapedOnDeleteButtonWithInfo(const Json& info) {
  const std::string trackId = trackIdOf(info);
  // While a deletion of this inquiry is under way, a further tap does not even bring up the
  // question.
  if (deletingTracks.count(trackId)) return;
  std::weak_ptr<ZUInquireListViewController> weak = sharedAs<ZUInquireListViewController>();
  const auto alert = ZUBaseViewController::showAlertMessage(
      "是否要删除打听", "确定", "取消",
      [weak, info, trackId](int index) {
        auto self = weak.lock();
        // Only the button with index 1 deletes. The id is entered here and not at the tap, so two
        // open alerts for one inquiry are possible; the second confirmation finds the id present
        // and sends nothing.
        if (!self || index != 1 || !self->deletingTracks.insert(trackId).second) return;
        ZUHttpsRequestManager::manager().requestDeleteInquireWithInfo(
            Json{{"track_id", info.value("track_id", Json())}},
            [weak, trackId](const ZUResult&, const std::optional<ZUError>& error) {
              auto strong = weak.lock();
              if (!strong) return;
              // Taken out before the error is looked at, so that a failed deletion can be tried
              // again.
              strong->deletingTracks.erase(trackId);
              if (error) {
                // Shown only if the failure has not been told to the user already, which avoids
                // two messages for one error.
                if (!error->told) ZUHintTool::tool().showTextHUD("删除失败", 1.5f, strong->view());
                return;
              }
              // The row is found again by its inquiry: a list read again while the request was under
              // way may have moved it, and a place remembered from the tap would remove another row.
              auto& rows = strong->inquires;
              auto it = std::find_if(rows.begin(), rows.end(), [&](const Json& r) { return trackIdOf(r) == trackId; });
              // A list read in the meantime may already lack the inquiry, and then there is no row
              // to remove.
              if (it == rows.end()) return;
              const long row = static_cast<long>(it - rows.begin());
              // The row number is taken before this, since erasing makes the iterator invalid. The
              // record must go before the table is told, because the table expects its data source
              // to have the reduced count by then.
              rows.erase(it);
              if (auto table = strong->tableView.lock()) {
                table->deleteRowsAtIndexPaths({NSIndexPath::indexPathForRow(row, 0)}, UITableViewRowAnimation::Left);
              }
            });
      },
      sharedAs<UIViewController>());
  // Ties the question to the session, so it does not stay open for an account that has signed out.
  ZUSignInAlerts::closeAtSignOut(alert);
}

// =============================================================================================
// Interface files

void registerZUInquireListNibs() {
  tavi::InterfaceBuilder::registerNib("ZUInquireListViewController", [](const std::shared_ptr<UIResponder>& owner) {
    const CGRect screen = UIScreen::mainScreen().bounds();
    auto root = tavi::makeUI<UIView>(screen);
    root->setBackgroundColor(discover_kit::kBackground);
    auto table = tavi::makeUI<UITableView>(CGRectZero, UITableViewStyle::Plain);
    table->setBackgroundColor(discover_kit::kBackground);
    table->setSeparatorStyle(UITableViewCellSeparatorStyle::None);
    root->addSubview(table);
    auto ask = discover_kit::textButton(*root, CGRectZero, "我要打听", 16, UIColor::whiteColor());
    ask->setBackgroundColor(discover_kit::kBlue);
    // Filled inside the block below and handed to the owner afterwards, so that `initViews` can
    // change this one offset later.
    std::shared_ptr<tavi::Constraint> bottom;
    tavi::makeConstraints(table, [&](tavi::ConstraintMaker& make) {
      make.top().left().right().equalTo(root);
      bottom = make.bottom().equalTo(root).offset(-kAskAreaHeight).handle();
    });
    tavi::makeConstraints(ask, [&](tavi::ConstraintMaker& make) {
      make.left().right().bottom().equalTo(root);
      make.height().equalTo(kAskAreaHeight);
    });
    // Connections are made only for an owner of this type; the views are built and returned either
    // way.
    if (auto screenOwner = std::dynamic_pointer_cast<ZUInquireListViewController>(owner)) {
      screenOwner->tableView = table;
      screenOwner->inquireButton = ask;
      screenOwner->tableBottomConstraint = bottom;
      table->setDataSource(std::shared_ptr<UITableViewDataSource>(screenOwner));
      table->setDelegate(std::shared_ptr<UITableViewDelegate>(screenOwner));
      ask->addTarget(tavi::bindAction(screenOwner, &ZUInquireListViewController::actionInquireBtn),
                     UIControlEventTouchUpInside);
      screenOwner->setView(root);
    }
    return std::vector<std::shared_ptr<tavi::Object>>{root};
  });

  tavi::InterfaceBuilder::registerNib("ZUInquireListTableViewCell", [](const std::shared_ptr<UIResponder>&) {
    auto cell = discover_kit::makeCell<ZUInquireListTableViewCell>("ZUInquireListTableViewCell",
                                                                   ZUInquireListViewController::kRowHeight);
    cell->setSelectionStyle(UITableViewCellSelectionStyle::None);
    // Same size as `placeCard` works out for a closed row, so nothing jumps at the first layout.
    const CGFloat w = cell->bounds().size.width - 2 * kCardInset;
    const CGFloat h = ZUInquireListViewController::kRowHeight - kCardTop - kCardBottom;
    auto card = tavi::makeUI<UIView>(CGRectMake(kCardInset, kCardTop, w, h));
    card->setBackgroundColor(UIColor::whiteColor());
    cell->contentView()->addSubview(card);
    // The cell's fields for its parts are weak pointers; the view tree keeps the parts alive, so
    // each is added to its parent.
    cell->shaowBackView = card;

    auto top = tavi::makeUI<UIView>(CGRectMake(0, 0, w, kTopHalfHeight));
    card->addSubview(top);
    cell->topSubView = top;
    // With a card 304 wide the caption spans 154 to 210 and the time 212 to 292, 12 points from
    // the edge. The stock label ends at 146, so the three do not overlap.
    auto caption = label(*top, CGRectMake(w - 150, 12, 56, 18), 11, discover_kit::kGrey);
    caption->setText("剩余时间");
    caption->setTextAlignment(NSTextAlignment::Right);
    cell->restTimeLabel = caption;
    // `awakeFromNib` saves this red as the colour for inquiries still running.
    auto time = label(*top, CGRectMake(w - 92, 12, 80, 18), 13, rgb(255, 77, 85));
    time->setTextAlignment(NSTextAlignment::Right);
    cell->timeLabel = time;
    cell->stockLabel = label(*top, CGRectMake(12, 12, w - 170, 18), 15, discover_kit::kBlue);
    auto question = label(*top, CGRectMake(12, 38, w - 24, 44), 14, kDark);
    question->setNumberOfLines(2);
    cell->contentLabel = question;

    auto bottom = tavi::makeUI<UIView>(CGRectMake(0, kTopHalfHeight, w, h - kTopHalfHeight));
    bottom->setBackgroundColor(rgb(250, 250, 250));
    card->addSubview(bottom);
    cell->bottomSubView = bottom;
    cell->answerCountLabel = label(*bottom, CGRectMake(12, 6, 90, 18), 13, kDark);
    // The three opinions share what the margins and the 90-point answer count leave: on a
    // 304-point card, 190 / 3, about 63 each, from 102 to 292.
    const CGFloat opinionWidth = (w - 24 - 90) / 3;
    cell->goodLabel = label(*bottom, CGRectMake(102, 6, opinionWidth, 18), 12, tavi::kRiseColor);
    cell->badLabel = label(*bottom, CGRectMake(102 + opinionWidth, 6, opinionWidth, 18), 12, tavi::kFallColor);
    cell->normalLabel = label(*bottom, CGRectMake(102 + 2 * opinionWidth, 6, opinionWidth, 18), 12, discover_kit::kGrey);
    for (auto l : {cell->goodLabel.lock(), cell->badLabel.lock(), cell->normalLabel.lock()}) {
      l->setTextAlignment(NSTextAlignment::Right);
    }
    // Leaves 20 points at the right for the "more" picture. The height of 30 is also the side of
    // each portrait in `cellStyleConfig`.
    auto strip = tavi::makeUI<UIView>(CGRectMake(12, 30, w - 24 - 20, 30));
    bottom->addSubview(strip);
    cell->portraitsBackView = strip;
    auto more = tavi::makeUI<UIImageView>(UIImage::imageNamed("more"));
    // Starts where the strip ends, at the place `cellStyleConfig` works out again from the strip's
    // frame: 30 + 10 = 40 from the top.
    more->setFrame(CGRectMake(12 + strip->frame().size.width, 40, 14, 4));
    bottom->addSubview(more);
    cell->moreImageView = more;
    return std::vector<std::shared_ptr<tavi::Object>>{cell};
  });
}
