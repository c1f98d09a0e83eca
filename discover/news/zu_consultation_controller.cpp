/*
 * Shows channel groups as a carousel, a strip of buttons and a set of paged tables that all follow
 * one selected index. Groups are requested first and fill the header; their channels are then
 * requested group by group, and the tables are built after the last answer. From then on the
 * position in the arrays is the link between group, card, button and page. Whichever view the user
 * moves, the change goes through setSelectIndex, which brings the others along. Subscribing
 * changes the stored channel data and reloads the tables from it.
 */
#include "discover/news/zu_consultation_controller.h"

#include <cmath>

#include "account/profile/zu_profile_manager.h"
#include "api/zu_https_request_manager.h"
#include "app/zu_hint_tool.h"
#include "app/zu_view_controller_factory.h"
#include "discover/discover_routes.h"
#include "discover/news/zu_consultation_details_view_controller.h"
#include "discover/zu_discover_events.h"
#include "discover/zu_discover_view_kit.h"
#include "platform/foundation/json.h"
#include "platform/foundation/log.h"
#include "platform/foundation/text.h"
#include "platform/foundation/user_defaults.h"
#include "platform/ui/interface_builder.h"
#include "platform/ui/navigation_controller.h"
#include "platform/ui/target_action.h"
#include "usagelog/usage_events.h"

using namespace discover_kit;

namespace {

using Json = nlohmann::ordered_json;

const UIColor kStripGrey = rgb(135, 135, 135);
// Height of the screen's own top bar. The header starts at this y, and the page tables are placed
// from it as well.
constexpr CGFloat kTop = 64;

namespace zu_consultation_controller {
std::string token() { return ZUProfileManager::manager().accessToken().value_or(""); }
}  // namespace zu_consultation_controller

// In the place of the screen's busy overlay. A refusal the request layer told already reads in its
// toast alone: the busy overlay only goes.
void showError(const std::shared_ptr<UIView>& view, const ZUError& error) {
  if (error.told) return ZUHintTool::tool().hideHUDInView(view);
  ZUHintTool::tool().showTextHUD(error.localizedDescription, 2.0f, view);
}

}  // namespace

void registerZUConsultationControllerNib() {
  tavi::InterfaceBuilder::registerNib("ZUConsultationController", [](const std::shared_ptr<UIResponder>& owner) {
    auto root = tavi::makeUI<UIView>(UIScreen::mainScreen().bounds());
    root->setBackgroundColor(kBackground);
    // The view is handed over only when the owner is this screen; for another owner the root is
    // merely returned in the list.
    if (auto screen = std::dynamic_pointer_cast<ZUConsultationController>(owner)) screen->setView(root);
    return std::vector<std::shared_ptr<tavi::Object>>{root};
  });
}

// ---------------------------------------------------------------------------------------------
// Building

void ZUConsultationController::initViews() {
  view()->setBackgroundColor(kBackground);
  if (auto bar = ZUConsultationAttentionView::create(1)) {
    bar->setFrame(CGRectMake(0, 0, screenWidth(), kTop));
    if (auto title = bar->titleInfoLabel.lock()) title->setText("全部类型");
    if (auto share = bar->shareItem.lock()) share->setHidden(true);
    // The screen owns the view that holds the bar, so a strong pointer in the bar's block would
    // keep the screen alive for good.
    std::weak_ptr<ZUConsultationController> weak = sharedAs<ZUConsultationController>();
    bar->backBlock = [weak] {
      auto strong = weak.lock();
      if (!strong) return;
      if (auto navigation = strong->navigationController()) navigation->popViewControllerAnimated(true);
    };
    view()->addSubview(bar);
  }
  ZUHintTool::tool().showTextHUDWithIndicator("", 10.0f, view());
  requestGroups();
}

void ZUConsultationController::viewWillAppear(bool animated) {
  ZUBaseViewController::viewWillAppear(animated);
  // Done at each appearance and not once in initViews, so the bar is hidden again on return from a
  // pushed page that shows it. This screen draws its own bar instead.
  if (auto navigation = navigationController()) navigation->setNavigationBarHidden(true, false);
}

// Fills three arrays in step, so that index i means the same group in each of them. The header
// needs only these and is built at once, while the tables wait for the channel requests that start
// here with group 0.
void ZUConsultationController::requestGroups() {
  std::weak_ptr<ZUConsultationController> weak = sharedAs<ZUConsultationController>();
  ZUHttpsRequestManager::manager().requestConsultingClassificationQueryWithToken(
      zu_consultation_controller::token(), [weak](const ZUResult& answer, const std::optional<ZUError>& error) {
        auto strong = weak.lock();
        if (!strong) return;
        if (error || !answer) return showError(strong->view(), error.value_or(ZUError{}));
        strong->dataArray = tavi::arrayValue(*answer, "data_list");
        if (strong->dataArray.empty()) return;
        for (const auto& group : strong->dataArray) {
          strong->titleArray.push_back(tavi::stringValue(group, "group_name"));
          strong->titleImageArray.push_back(tavi::stringValue(group, "group_avastar"));
          strong->groupIdArrary.push_back(tavi::stringValue(group, "channel_group_id"));
        }
        strong->buildHeader();
        strong->currentIndex = 0;
        strong->requestChannelsOfCurrentGroup();
      });
}

// One group after the other, so the pages come in group order; the pages are built after the last.
void ZUConsultationController::requestChannelsOfCurrentGroup() {
  std::weak_ptr<ZUConsultationController> weak = sharedAs<ZUConsultationController>();
  // at() throws for an index out of range. Both callers make sure of it: one starts at 0 after the
  // empty check, the other compares with the size before calling again.
  const std::string& groupId = groupIdArrary.at(static_cast<size_t>(currentIndex));
  ZUHttpsRequestManager::manager().requestConsultingClassificationDetailsWithToken(
      zu_consultation_controller::token(), groupId,
      [weak](const ZUResult& answer, const std::optional<ZUError>& error) {
        auto strong = weak.lock();
        if (!strong) return;
        if (error || !answer) return showError(strong->view(), error.value_or(ZUError{}));
        // Appending is correct only because one request runs at a time: entry i then belongs to
        // group i. A failed answer returns above and ends the chain, so the pages are built only
        // when each group has answered.
        strong->dataListArray.push_back(tavi::arrayValue(*answer, "data_list"));
        strong->currentIndex += 1;
        // With three groups the index goes 0, 1, 2; the third answer raises it to 3, the
        // comparison fails and the pages are built.
        if (strong->currentIndex < static_cast<long>(strong->groupIdArrary.size())) {
          return strong->requestChannelsOfCurrentGroup();
        }
        ZUHintTool::tool().hideHUDInView(strong->view());
        strong->buildPages();
      });
}

// Three buttons and the four gaps around them fill the screen width exactly. If the buttons were
// 80 wide on a screen of 320, the gap would be (320 - 240) / 4 = 20.
CGFloat ZUConsultationController::stripGap() { return (screenWidth() - 3 * kStripButtonWidth) / 4; }

void ZUConsultationController::buildHeader() {
  const CGFloat w = screenWidth();
  auto header = tavi::makeUI<UIView>(CGRectMake(0, kTop, w, kExpandedHeight));
  // Collapsing moves the cards up beyond the header's top edge; without clipping they would be
  // drawn over the bar.
  header->setClipsToBounds(true);
  header->setBackgroundColor(rgb(239, 239, 244));
  view()->addSubview(header);
  headerView = header;

  auto cards = tavi::makeUI<CarouselView>(CGRectMake(0, 0, w, 203));
  cards->setBackgroundColor(kDark);
  cards->setClipsToBounds(true);
  cards->setPagingEnabled(true);
  cards->setScrollSpeed(0.5);
  cards->setPerspective(-0.02);
  // The data source and delegate must be set before reloadData, which asks them for the cards.
  cards->setDataSource(sharedAs<ZUConsultationController>());
  cards->setDelegate(sharedAs<ZUConsultationController>());
  header->addSubview(cards);
  carousel = cards;
  cards->reloadData();

  const CGFloat gap = stripGap();
  auto strip = tavi::makeUI<UIScrollView>(CGRectMake(0, 203, w, kCollapsedHeight));
  strip->setBackgroundColor(UIColor(1, 1, 1, 1));
  strip->setTag(36);
  strip->setShowsHorizontalScrollIndicator(false);
  strip->setShowsVerticalScrollIndicator(false);
  stripButtons.clear();
  for (size_t i = 0; i < titleArray.size(); ++i) {
    // Each button takes one width plus one gap. With a width of 80 and a gap of 20 they start at
    // 20, 120, 220 and so on.
    auto button = textButton(*strip, CGRectMake(gap + i * (kStripButtonWidth + gap), 0, kStripButtonWidth, 36),
                             titleArray[i], 12, kStripGrey);
    // The tag is the group index. Other methods use it directly as a position in stripButtons, so
    // it must match the order of insertion.
    button->setTag(static_cast<long>(i));
    button->setSelected(i == 0);
    button->addTarget(tavi::bindAction(sharedAs<ZUConsultationController>(), &ZUConsultationController::actionStripButton),
                      UIControlEventTouchUpInside);
    stripButtons.push_back(button);
  }
  // n buttons have n + 1 gaps, hence the one extra gap. Four buttons of 80 with gaps of 20 give 4
  // * 100 + 20 = 420.
  strip->setContentSize(CGSizeMake(titleArray.size() * (kStripButtonWidth + gap) + gap, kCollapsedHeight));
  // Two points high from y 34, so it ends level with the 36 point buttons, and it starts under the
  // first one.
  auto line = tavi::makeUI<UIView>(CGRectMake(gap, 34, kStripButtonWidth, 2));
  line->setBackgroundColor(kStripGrey);
  strip->addSubview(line);
  underline = line;
  header->addSubview(strip);
  stripView = strip;
}

// Runs once the channels of the last group are in. The tables take the space from the expanded
// header down to the bottom of the screen, and collapseHeader later computes their frame in the
// same way.
void ZUConsultationController::buildPages() {
  const CGRect bounds = UIScreen::mainScreen().bounds();
  const CGFloat top = kTop + kExpandedHeight;
  pageTableViews = tavi::makeUI<PageTableViews>(CGRectMake(0, top, bounds.size.width, bounds.size.height - top));
  Json pages = Json::array();
  for (const auto& page : dataListArray) pages.push_back(page);
  pageTableViews->initWithData(pages);
  pageTableViews->setDelegate(sharedAs<ZUConsultationController>());
  view()->addSubview(pageTableViews);
  // Comes last because the row callbacks find their page through pageTableViews and need both its
  // data and its delegate in place.
  pageTableViews->reloadData();
}

// ---------------------------------------------------------------------------------------------
// Selecting a group

void ZUConsultationController::setSelectIndex(long index) {
  // This also ends the feedback loop: a view moved from here reports its new index back, and that
  // call finds the index already selected. The field must therefore be set before the views are
  // moved.
  if (index == selectIndex) return;
  selectIndex = index;
  if (auto cards = carousel.lock(); cards && cards->currentItemIndex() != index) cards->scrollToItemAtIndex(index, true);
  // The highlighted button is looked up in the strip itself, because selectIndex already holds the
  // new value. -1 means that none is highlighted.
  long selectedTag = -1;
  for (const auto& weak : stripButtons) {
    auto button = weak.lock();
    if (button && button->isSelected()) selectedTag = button->tag();
  }
  if (selectedTag != index) {
    if (selectedTag >= 0) {
      if (auto button = stripButtons[static_cast<size_t>(selectedTag)].lock()) button->setSelected(false);
    }
    moveStripTo(index);
  }
  if (pageTableViews && pageTableViews->currentIndex() != index) pageTableViews->moveToPage(index);
}

// Highlights a button, scrolls the strip to it and slides the underline below it. It does not
// clear the previous highlight; setSelectIndex does that before calling.
void ZUConsultationController::moveStripTo(long index) {
  if (index < 0 || index >= static_cast<long>(stripButtons.size())) return;
  auto button = stripButtons[static_cast<size_t>(index)].lock();
  auto strip = stripView.lock();
  if (!button || !strip) return;
  button->setSelected(true);
  const CGFloat step = kStripButtonWidth + stripGap();
  const long last = static_cast<long>(stripButtons.size()) - 1;
  CGFloat x = 0;
  // Aims to put the button in the middle of the three visible ones, except at the ends. With five
  // buttons and a step of 100, indexes 0 and 1 give 0, index 2 gives 100, index 3 gives 200, and
  // index 4 gives 200 as well, since a further step would scroll past the content.
  if (index <= 1) {
    x = 0;
  } else if (index == last) {
    x = (index - 2) * step;
  } else {
    x = (index - 1) * step;
  }
  strip->setContentOffset(CGPointMake(x, 0), true);
  // The animation gets a weak pointer, so it neither keeps the underline alive nor touches it
  // after it is gone.
  std::weak_ptr<UIView> line = underline;
  const CGFloat centre = button->frame().origin.x + kStripButtonWidth / 2;
  UIView::animateWithDuration(0.2, [line, centre] {
    if (auto l = line.lock()) l->setFrame(CGRectMake(centre - kStripButtonWidth / 2, 34, kStripButtonWidth, 2));
  });
}

void ZUConsultationController::actionStripButton(UIButton* button) {
  if (!button) return;
  // Must be set before the selection changes. The carousel then scrolls across the cards in
  // between, and carouselCurrentItemIndexDidChange has to ignore those.
  isCLickMenu = true;
  setSelectIndex(button->tag());
  // setSelectIndex returns early for the group already selected. This call still brings its button
  // back into view if the strip was scrolled away by hand.
  moveStripTo(button->tag());
}

void ZUConsultationController::didPage(long page) { setSelectIndex(page); }

std::shared_ptr<UIView> ZUConsultationController::carouselViewForItemAtIndex(CarouselView&, long index,
                                                                              const std::shared_ptr<UIView>& reusingView) {
  auto card = std::dynamic_pointer_cast<ZUCarouselBoxView>(reusingView);
  // The cast gives null both for a missing view and for one of another type, and either way a new
  // card is made.
  if (!card) card = ZUCarouselBoxView::create();
  // A negative index becomes a huge unsigned number, so the single comparison below rejects it too
  // and the card is left unrendered.
  const auto i = static_cast<size_t>(index);
  if (i < titleArray.size()) card->render(titleImageArray[i], titleArray[i]);
  return card;
}

std::optional<CATransform3D> ZUConsultationController::carouselItemTransformForOffset(CarouselView&, CGFloat offset,
                                                                                      const CATransform3D& base) {
  // Spreads the cards by their distance from the centre. Offset 0 stays in place, offset 1 moves
  // 240 right and 10 back, offset -0.5 moves 120 left and 5 back; fabs makes both sides recede
  // alike.
  return CATransform3DTranslate(base, offset * 240, 0, -std::fabs(offset * 10));
}

// A change made by swiping the carousel selects the group directly. After a tap in the strip,
// changes are ignored until the carousel reaches the highlighted button: going from 0 to 3, cards
// 1 and 2 are skipped, and card 3 clears the flag.
void ZUConsultationController::carouselCurrentItemIndexDidChange(CarouselView& view) {
  const long current = view.currentItemIndex();
  if (!isCLickMenu) return setSelectIndex(current);
  long selectedTag = 0;
  for (const auto& weak : stripButtons) {
    auto button = weak.lock();
    if (button && button->isSelected()) selectedTag = button->tag();
  }
  if (current == selectedTag) isCLickMenu = false;
}

// ---------------------------------------------------------------------------------------------
// Collapsing and expanding the header

void ZUConsultationController::scrollViewWillBeginDragging(UIScrollView& scroll) {
  // Remembers where the drag began, which scrollViewDidScroll uses as its reference. Scroll views
  // that are not tables are left out in both methods.
  if (dynamic_cast<UITableView*>(&scroll)) offSetY_S = scroll.contentOffset().y;
}

void ZUConsultationController::scrollViewDidScroll(UIScrollView& scroll) {
  if (!dynamic_cast<UITableView*>(&scroll)) return;
  auto header = headerView.lock();
  const CGFloat y = scroll.contentOffset().y;
  if (!header || y == offSetY_S) return;
  // The direction is measured from the start of the drag, not from the previous event. A drag
  // begun at 100 that went to 150 and came back to 120 still counts as down. Down means a growing
  // offset, that is, content moving up.
  DraggingDown = y - offSetY_S > 0;
  const CGFloat height = header->frame().size.height;
  // The height serves as the collapsed or expanded state, and the exact comparison works because
  // the frames set here use these same two constants. The margin of 10 keeps small movements from
  // switching it.
  if (height == kExpandedHeight && y > 10 && DraggingDown) collapseHeader(true);
  // An offset below -10 exists only while the table is pulled beyond its top, so scrolling back up
  // within the list does not expand the header.
  if (height == kCollapsedHeight && y < -10 && !DraggingDown) collapseHeader(false);
}

// Changes the frames of header, cards, strip and tables in one animation, so the tables grow or
// shrink by just what the header gives up or takes back.
void ZUConsultationController::collapseHeader(bool collapse) {
  std::weak_ptr<ZUConsultationController> weak = sharedAs<ZUConsultationController>();
  UIView::animateWithDuration(0.4, 0, UIViewAnimationOptions{}, [weak, collapse] {
    auto strong = weak.lock();
    if (!strong) return;
    const CGRect screen = UIScreen::mainScreen().bounds();
    const CGFloat w = screen.size.width;
    const CGFloat height = collapse ? kCollapsedHeight : kExpandedHeight;
    if (auto header = strong->headerView.lock()) header->setFrame(CGRectMake(0, kTop, w, height));
    if (auto cards = strong->carousel.lock()) cards->setFrame(CGRectMake(0, collapse ? -kExpandedHeight : 0, w, 203));
    if (auto strip = strong->stripView.lock()) {
      strip->setFrame(CGRectMake(0, collapse ? 0 : kExpandedHeight, w, kCollapsedHeight));
    }
    // The tables may not exist yet, since the header is built while the channel requests are still
    // running.
    if (strong->pageTableViews) {
      const CGFloat top = kTop + height;
      strong->pageTableViews->setFrame(CGRectMake(0, top, w, screen.size.height - top));
    }
  }, {});
}

// ---------------------------------------------------------------------------------------------
// Page tables

long ZUConsultationController::numberOfRowsInSection(UITableView& table, long) {
  // One object serves the tables of all the pages, so the table passed in decides which group's
  // rows are meant. An unknown table gets 0 rows.
  const long page = pageTableViews ? pageTableViews->tableViewIndexWith(table) : -1;
  if (page < 0 || page >= static_cast<long>(dataListArray.size())) return 0;
  return static_cast<long>(dataListArray[static_cast<size_t>(page)].size());
}

UITableViewCellPtr ZUConsultationController::cellForRowAtIndexPath(UITableView& table, const NSIndexPath& indexPath) {
  auto cell = ZUConsultationCell::create();
  cell->setSelectionStyle(UITableViewCellSelectionStyle::None);
  cell->delegate = sharedAs<ZUConsultationController>();
  const long page = pageTableViews ? pageTableViews->tableViewIndexWith(table) : -1;
  // The same checks as for the row count; a cell asked for outside the data comes back without
  // content.
  if (page >= 0 && page < static_cast<long>(dataListArray.size())) {
    const Json& rows = dataListArray[static_cast<size_t>(page)];
    if (indexPath.row < static_cast<long>(rows.size())) cell->render(rows[static_cast<size_t>(indexPath.row)]);
  }
  return cell;
}

void ZUConsultationController::selectedItemForCell(ZUConsultationCell& cell) {
  if (!pageTableViews) return;
  auto table = pageTableViews->currentTabelview();
  if (!table) return;
  // The row is looked up at the moment of the tap, in the table of the current page. It is then
  // paired with selectIndex, so this relies on the page and the selected index being in step.
  auto indexPath = table->indexPathForCell(cell);
  if (!indexPath) return;
  subscribe(selectIndex, indexPath->row);
}

// Sends the opposite of the channel's present state and changes the list only after the request
// has succeeded.
void ZUConsultationController::subscribe(long group, long row) {
  if (group < 0 || group >= static_cast<long>(dataListArray.size())) return;
  const Json& rows = dataListArray[static_cast<size_t>(group)];
  if (row < 0 || row >= static_cast<long>(rows.size())) return;
  const Json& channel = rows[static_cast<size_t>(row)];
  // handleSubscriptionState stores this field as the number 1 or 0, so the comparison relies on
  // stringValue giving a number as text.
  const std::string function = tavi::stringValue(channel, "channel_subscribed") == "1" ? kUnsubscribe : kSubscribe;
  const std::string id = tavi::stringValue(channel, "channel_id");
  // insert reports false when the id is already in the set, so a second tap on a channel whose
  // request is still running is dropped and cannot be counted twice.
  if (!channelsAnswering.insert(id).second) return;
  std::weak_ptr<ZUConsultationController> weak = sharedAs<ZUConsultationController>();
  // The id is sent as the JSON value that was received, keeping its type; the text form above
  // serves only as the key of the set.
  ZUHttpsRequestManager::manager().requestConsultingSubscriptionWithToken(
      zu_consultation_controller::token(), channel.contains("channel_id") ? channel["channel_id"] : Json(""), function,
      [weak, group, row, function, id](const ZUResult&, const std::optional<ZUError>& error) {
        auto strong = weak.lock();
        if (!strong) return;
        // Removed before the error check, so a failed request can be tried again.
        strong->channelsAnswering.erase(id);
        if (error) return showError(strong->view(), *error);
        strong->handleSubscriptionState(group, row, function);
        const bool subscribed = function == kSubscribe;
        ZUHintTool::tool().showTextHUD(subscribed ? "订阅成功" : "取消订阅成功", 1.0f, strong->view());
        if (subscribed) ZUDiscoverSendEvent(tavi::kUsageEventSubscriber);
      });
}

// Applies a completed change to the stored channel and reloads the tables. Subscribing turns a
// count of 12 into 13 and the flag into 1; another function name turns 12 into 11 and the flag
// into 0. It does not look at the old state, so callers must pass only real changes.
void ZUConsultationController::handleSubscriptionState(long group, long row, const std::string& functionName) {
  if (group < 0 || group >= static_cast<long>(dataListArray.size())) return;
  Json& rows = dataListArray[static_cast<size_t>(group)];
  if (row < 0 || row >= static_cast<long>(rows.size())) return;
  Json& channel = rows[static_cast<size_t>(row)];
  const bool subscribe = functionName == kSubscribe;
  const int64_t count = tavi::integerValue(channel, "channel_subscribe_count");
  channel["channel_subscribe_count"] = subscribe ? count + 1 : count - 1;
  channel["channel_subscribed"] = subscribe ? 1 : 0;
  if (pageTableViews) pageTableViews->reloadData();
}

void ZUConsultationController::didSelectRowAtIndexPath(UITableView&, const NSIndexPath& indexPath) {
  if (selectIndex < 0 || selectIndex >= static_cast<long>(dataListArray.size())) return;
  const Json& rows = dataListArray[static_cast<size_t>(selectIndex)];
  if (indexPath.row >= static_cast<long>(rows.size())) return;
  channelId = tavi::stringValue(rows[static_cast<size_t>(indexPath.row)], "channel_id");
  auto& defaults = tavi::UserDefaults::standard();
  // The place is stored as text, such as "2" and "5" for group 2, row 5, and
  // refreshConsultationList reads it back. The || stops at the first failure; the page is opened
  // all the same.
  if (!defaults.setObject(tavi::PlistValue(tavi::format("%ld", selectIndex)), "selectIndex") ||
      !defaults.setObject(tavi::PlistValue(tavi::format("%ld", indexPath.row)), "indexRow") || !defaults.synchronize()) {
    TAVI_LOG(Warning, "discover", "the opened channel's place could not be stored; its page cannot correct the list");
  }
  auto details = std::dynamic_pointer_cast<ZUConsultationDetailsViewController>(
      ZUViewControllerFactory::viewControllerWithClass(kZUConsultationDetailsClass));
  if (!details) return;
  details->setChannel_id(channelId);
  std::weak_ptr<ZUConsultationController> weak = sharedAs<ZUConsultationController>();
  // Set before the push, so the page has it from the start. The weak pointer keeps the page from
  // holding this screen alive.
  details->setBackRefreshBlock([weak](const std::string& functionName) {
    if (auto strong = weak.lock()) strong->refreshConsultationList(functionName);
  });
  if (auto navigation = navigationController()) navigation->pushViewController(details, true);
}

// The channel's page reports the last function its own button sent. Subscribing and unsubscribing
// there leaves the state as it was, so only a change of state is applied: counting it blindly would
// lower the count for a subscribe-then-unsubscribe.
void ZUConsultationController::refreshConsultationList(const std::string& functionName) {
  auto& defaults = tavi::UserDefaults::standard();
  // A missing entry reads as "-1", which the range checks below turn into no change at all.
  const long group = std::strtol(defaults.stringForKey("selectIndex").value_or("-1").c_str(), nullptr, 10);
  const long row = std::strtol(defaults.stringForKey("indexRow").value_or("-1").c_str(), nullptr, 10);
  if (group < 0 || group >= static_cast<long>(dataListArray.size())) return;
  const Json& rows = dataListArray[static_cast<size_t>(group)];
  if (row < 0 || row >= static_cast<long>(rows.size())) return;
  const bool subscribed = tavi::stringValue(rows[static_cast<size_t>(row)], "channel_subscribed") == "1";
  // Equal means the list already shows the outcome. If the row is unsubscribed with a count of 12
  // and the last function was kSubscribe, the two differ and the count becomes 13.
  if (subscribed == (functionName == kSubscribe)) return;
  handleSubscriptionState(group, row, functionName);
}
