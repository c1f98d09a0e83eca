/*
 * Asks for the daily income ranking and shows it on one of two child pages, simulated or real,
 * under a segmented switch. Choosing a segment sends a request, and its answer goes to the page it
 * was asked for, which joins the screen at that moment and redraws header and list; a failed
 * request is passed on as null JSON and empties the page. The simulated page also remembers the
 * upvotes tapped on it, one server switch per user, and lays them over later answers. The real
 * page just displays, and hides under a placeholder while it has no entries. The interface files
 * registered at the end must be in place before these views load.
 */
#include "discover/ranking/zu_day_income_rank_view_controller.h"

#include "account/profile/zu_profile_manager.h"
#include "api/zu_https_request_manager.h"
#include "app/uiview_shadow.h"
#include "app/uiviewcontroller_navbar.h"
#include "app/zu_hint_tool.h"
#include "app/zu_screen_routes.h"
#include "discover/ranking/zu_day_income_rank_views.h"
#include "discover/zu_discover_view_kit.h"
#include "friends/friends_routes.h"
#include "platform/foundation/json.h"
#include "platform/foundation/log.h"
#include "platform/ui/image.h"
#include "platform/ui/image_view.h"
#include "platform/ui/image_view_web_cache.h"
#include "platform/ui/interface_builder.h"
#include "platform/ui/navigation_controller.h"
#include "platform/ui/simple_controls.h"
#include "platform/ui/target_action.h"
#include "platform/ui/window.h"

namespace {

using Json = nlohmann::ordered_json;

// The background, the list's top edge and the header all use this height, so they stay in line
// when it changes.
constexpr CGFloat kHeadHeight = 176;
// The bottom of the top layout guide: the status and navigation bars the page's view lies under.
constexpr CGFloat kTopGuide = 64;
// Serves both as the interface file's name and as the reuse identifier, so registering and
// dequeuing must use the same constant.
constexpr const char* kCell = "ZUDayIncomeRankCell";
constexpr const char* kNotOpenYet = "尚未开通实盘，敬请等待";

// Gives 0 when there is no user id, and also when the text does not start with a number.
long long signedInUserId() {
  return std::atoll(ZUProfileManager::manager().userId().value_or("0").c_str());
}

// A page: its background picture and its list below the header's place.
template <class Page>
void registerPageNib(const char* name) {
  // The builder runs when a page loads its view, not at registration, so the screen's size is read
  // at that time. If the owner is not a `Page`, the views are still built but nothing is connected
  // to them.
  tavi::InterfaceBuilder::registerNib(name, [](const std::shared_ptr<UIResponder>& owner) {
    const CGRect screen = UIScreen::mainScreen().bounds();
    auto root = tavi::makeUI<UIView>(screen);
    root->setBackgroundColor(discover_kit::kBackground);
    // Reaches from the top of the screen to the header's lower edge, 64 + 176 = 240 points, so it
    // lies behind both the bars and the header.
    auto background = tavi::makeUI<UIImageView>(CGRectMake(0, 0, screen.size.width, kTopGuide + kHeadHeight));
    background->setAutoresizingMask(UIViewAutoresizingFlexibleWidth);
    background->setContentMode(UIViewContentMode::ScaleAspectFill);
    // A picture scaled to fill can be larger than its frame; without clipping it would spill over
    // the list.
    background->setClipsToBounds(true);
    root->addSubview(background);
    // Starts where the header ends, with 8 points free on either side: on a screen 375 wide the
    // list is 359 wide.
    auto table = tavi::makeUI<UITableView>(
        CGRectMake(8, kTopGuide + kHeadHeight, screen.size.width - 16, screen.size.height - kTopGuide - kHeadHeight),
        UITableViewStyle::Plain);
    table->setAutoresizingMask(UIViewAutoresizingFlexibleWidth | UIViewAutoresizingFlexibleHeight);
    table->setBackgroundColor(UIColor::whiteColor());
    table->setRowHeight(60);
    root->addSubview(table);
    if (auto page = std::dynamic_pointer_cast<Page>(owner)) {
      // The page holds its list and background weakly, so they live through the root view, which
      // has both as subviews by now.
      page->tableView = table;
      page->bgImageView = background;
      table->setDataSource(std::shared_ptr<UITableViewDataSource>(page));
      table->setDelegate(std::shared_ptr<UITableViewDelegate>(page));
      // The frames already leave room for the bars; an automatic inset would push the rows down a
      // second time.
      page->setAutomaticallyAdjustsScrollViewInsets(false);
      page->setView(root);
    }
    return std::vector<std::shared_ptr<tavi::Object>>{root};
  });
}

// What both pages do when their view loads: the rows' interface file, the list's border and the
// header across the top.
void buildPage(UITableView& table, UIView& root, const std::shared_ptr<UIView>& head) {
  // Has to come before the first reload, since the rows are dequeued under this name.
  table.registerNib(kCell, kCell);
  UIViewShadow::addDefaultBorderWithCorner(table);
  // Fills the gap left above the list, from 64 down to 240, and follows the width of the root.
  head->setFrame(CGRectMake(0, kTopGuide, root.bounds().size.width, kHeadHeight));
  head->setAutoresizingMask(UIViewAutoresizingFlexibleWidth);
  root.addSubview(head);
}

std::shared_ptr<UIView> clearFooter(CGFloat height) {
  auto footer = tavi::makeUI<UIView>(CGRectMake(0, 0, 0, height));
  footer->setBackgroundColor(UIColor::clearColor());
  return footer;
}

}  // namespace

// =============================================================================================
// The simulated page

void ZUDayIncomeRankSimulatorViewController::initViews() {
  // Without the interface file there is no list, and nothing is set up.
  auto table = tableView.lock();
  if (!table) return;
  buildPage(*table, *view(), simulatorRankHeadView());
  // An empty footer view stops a plain table from drawing separator lines for rows it does not
  // have.
  table->setTableFooterView(tavi::makeUI<UIView>(CGRectZero));
}

// Made on first use, so it can be filled whether or not the view has loaded. The page owns the
// header and the header owns the block, so the block holds the page weakly; a strong pointer would
// keep both alive for good.
std::shared_ptr<ZUSimulatorDayIncomeRankHeadView> ZUDayIncomeRankSimulatorViewController::simulatorRankHeadView() {
  if (!head_) {
    head_ = ZUSimulatorDayIncomeRankHeadView::create();
    std::weak_ptr<ZUDayIncomeRankSimulatorViewController> weak = sharedAs<ZUDayIncomeRankSimulatorViewController>();
    head_->setTapAtAvatarBlock([weak](long long userId) {
      if (auto self = weak.lock()) self->openUser(userId);
    });
  }
  return head_;
}

// Takes over a new answer, with null standing for a failed request and giving an empty list. The
// header is drawn from the answer first and corrected afterwards, because the offsets below count
// from the number it has just shown; the list is reloaded last, when the upvotes are final.
void ZUDayIncomeRankSimulatorViewController::setSimulatorRankingDict(const Json& answer) {
  simulatorRankingDict = answer;
  simulatorRankingList = tavi::arrayValue(answer, "data_list");
  // Runs parallel to `simulatorRankingList`, one item per row at the same index. Upvotes change
  // here, while the list keeps the server's numbers.
  upvoteStatusArray = Json::array();
  for (const auto& entry : simulatorRankingList) {
    upvoteStatusArray.push_back(Json{{"upvote_count", tavi::longLongValue(entry, "upvote_count")},
                                     {"upvote_status", tavi::longLongValue(entry, "upvote_status")}});
  }
  simulatorRankHeadView()->renderRanking(answer);
  // The answer may have left the server before a tap made here reached it: a tapped user's row shows
  // the tap, counted on top of the others' upvotes the answer gives.
  const long long me = signedInUserId();
  for (size_t at = 0; at < simulatorRankingList.size(); ++at) {
    const long long userId = tavi::longLongValue(simulatorRankingList[at], "user_id");
    auto tapped = upvotes_.find(userId);
    if (tapped == upvotes_.end()) continue;
    const long long was = tavi::longLongValue(upvoteStatusArray[at], "upvote_status") == 1 ? 1 : 0;
    const long long now = tapped->second.isOn() ? 1 : 0;
    if (was == now) continue;
    // Moves the count by the difference between the tap and the answer. An answer of 5 upvotes
    // without this user's, while the switch is on, becomes 5 + 1 - 0 = 6; an answer of 5 that
    // still counts an upvote taken back becomes 5 + 0 - 1 = 4. When both agree, the loop has
    // already gone on and nothing is counted twice.
    upvoteStatusArray[at] = Json{{"upvote_count", tavi::longLongValue(upvoteStatusArray[at], "upvote_count") + now - was},
                                 {"upvote_status", now}};
    // The header counts the upvotes the signed-in user has received, so it moves just for that
    // user's own row.
    if (userId == me) simulatorRankHeadView()->updateUpvoteCountWithOffset(now - was);
  }
  if (auto table = tableView.lock()) table->reloadData();
}

UITableViewCellPtr ZUDayIncomeRankSimulatorViewController::cellForRowAtIndexPath(UITableView& table,
                                                                                 const NSIndexPath& indexPath) {
  auto cell = std::dynamic_pointer_cast<ZUDayIncomeRankCell>(table.dequeueReusableCellWithIdentifier(kCell, indexPath));
  const auto at = static_cast<size_t>(indexPath.row);
  // A row without an upvote item gets null JSON in its place, so the index never runs past the
  // shorter array.
  cell->renderRankingInfoDict(simulatorRankingList[at], at < upvoteStatusArray.size() ? upvoteStatusArray[at] : Json());
  cell->setSelectionStyle(UITableViewCellSelectionStyle::None);
  // Cells are reused, so the blocks are set again each time. They hold the page weakly, because
  // the page's view leads through the table back to the cell, and they receive the cell instead of
  // a row number, which could be out of date by the time of a tap.
  std::weak_ptr<ZUDayIncomeRankSimulatorViewController> weak = sharedAs<ZUDayIncomeRankSimulatorViewController>();
  cell->upvoteLikeBlock = [weak](ZUDayIncomeRankCell& row) {
    if (auto self = weak.lock()) self->upvote(row, true);
  };
  cell->upvoteNotLikeBlock = [weak](ZUDayIncomeRankCell& row) {
    if (auto self = weak.lock()) self->upvote(row, false);
  };
  return cell;
}

std::shared_ptr<UIView> ZUDayIncomeRankSimulatorViewController::viewForFooterInSection(UITableView&, long) {
  return clearFooter(0);
}

// Turns a tap into a shown state and a request. The row is looked up from the cell at the time of
// the tap, and a cell that has left the table, or a row beyond the current data, is ignored.
void ZUDayIncomeRankSimulatorViewController::upvote(ZUDayIncomeRankCell& cell, bool like) {
  auto table = tableView.lock();
  if (!table) return;
  const auto indexPath = table->indexPathForCell(cell);
  if (!indexPath) return;
  const auto at = static_cast<size_t>(indexPath->row);
  if (at >= simulatorRankingList.size() || at >= upvoteStatusArray.size()) return;
  const long long userId = tavi::longLongValue(simulatorRankingList[at], "user_id");
  auto tapped = upvotes_.find(userId);
  // The first tap on a user makes the switch, starting from the state shown before the tap; it
  // must therefore exist before `showUpvote` overwrites that state. It is kept from then on, which
  // lets `setSimulatorRankingDict` know about taps an answer may have missed.
  if (tapped == upvotes_.end()) {
    std::weak_ptr<ZUDayIncomeRankSimulatorViewController> weak = sharedAs<ZUDayIncomeRankSimulatorViewController>();
    ZUServerSwitch toggle(
        tavi::longLongValue(upvoteStatusArray[at], "upvote_status") == 1,
        [userId](bool on, std::function<void(bool)> done) {
          requestIncomeRankingLikeToUserId(userId, on ? 1 : 0, std::move(done));
        },
        [weak, userId](bool on) {
          if (auto self = weak.lock()) self->showUpvote(userId, on);
        });
    tapped = upvotes_.emplace(userId, std::move(toggle)).first;
  }
  // The row changes before the request is started. In the other order, a refusal reported straight
  // from `turn` would be painted over by the tap.
  showUpvote(userId, like);
  tapped->second.turn(like);
}

// Shows one user's upvote as on or off, both for a tap and for a correction from the switch. It
// can be called again with the same state: a row that already agrees is skipped, so the count
// moves by at most one per change of state.
void ZUDayIncomeRankSimulatorViewController::showUpvote(long long userId, bool on) {
  const long long now = on ? 1 : 0;
  bool changed = false;
  for (size_t at = 0; at < simulatorRankingList.size() && at < upvoteStatusArray.size(); ++at) {
    if (tavi::longLongValue(simulatorRankingList[at], "user_id") != userId) continue;
    const long long was = tavi::longLongValue(upvoteStatusArray[at], "upvote_status") == 1 ? 1 : 0;
    if (was == now) continue;
    // Count and status are replaced together, so a reload cannot show one without the other. With
    // 7 upvotes, turning on gives 8, and turning off again gives 7.
    upvoteStatusArray[at] = Json{{"upvote_count", tavi::longLongValue(upvoteStatusArray[at], "upvote_count") + now - was},
                                 {"upvote_status", now}};
    if (userId == signedInUserId()) simulatorRankHeadView()->updateUpvoteCountWithOffset(now - was);
    changed = true;
  }
  // Nothing to redraw when the user is no longer in the list or the state was already right.
  if (!changed) return;
  if (auto table = tableView.lock()) table->reloadData();
}

void ZUDayIncomeRankSimulatorViewController::requestIncomeRankingLikeToUserId(long long userId, int like,
                                                                             std::function<void(bool)> done) {
  ZUHttpsRequestManager::manager().requestIncomeRankingLikeToUserId(
      userId, like, [done = std::move(done)](const ZUResult& answer, const std::optional<ZUError>& error) {
        if (error) {
          TAVI_LOG(Info, "discover", "upvote failed: " + error->localizedDescription);
        } else if (answer) {
          TAVI_LOG(Info, "discover", tavi::jsonString(*answer));
        }
        // The absence of an error is what counts as success, even when the answer has no body; an
        // empty `done` is allowed.
        if (done) done(!error);
      });
}

void ZUDayIncomeRankSimulatorViewController::didSelectRowAtIndexPath(UITableView&, const NSIndexPath& indexPath) {
  const auto at = static_cast<size_t>(indexPath.row);
  if (at < simulatorRankingList.size()) openUser(tavi::longLongValue(simulatorRankingList[at], "user_id"));
}

// Used by the rows and by the header's portraits alike. The page is told `from` 0 for the
// signed-in user and 1 for anyone else, and nothing opens if there is no page or no navigation
// stack.
void ZUDayIncomeRankSimulatorViewController::openUser(long long userId) {
  auto page = ZUScreenWithClass<ZUUserPageScreen>(kZUMyTradeDynamicClass, [&](ZUUserPageScreen& screen) {
    screen.setUserId(userId);
    screen.setFrom(userId == signedInUserId() ? 0 : 1);
  });
  // The page is a child of the ranking screen: the stack is the ranking screen's.
  auto parent = parentViewController();
  auto navigation = parent ? parent->navigationController() : navigationController();
  if (page && navigation) navigation->pushViewController(page, true);
}

// =============================================================================================
// The real page

void ZUDayIncomeRankRealViewController::initViews() {
  auto table = tableView.lock();
  if (!table) return;
  buildPage(*table, *view(), realRankHeadView());
  // Added after the header and the list, so it lies above both when shown. It starts hidden, and
  // `setRealRankingDict` decides about it once there is an answer.
  auto placeholder = notLoginRealView();
  placeholder->setFrame(view()->bounds());
  placeholder->setAutoresizingMask(UIViewAutoresizingFlexibleWidth | UIViewAutoresizingFlexibleHeight);
  placeholder->setHidden(true);
  view()->addSubview(placeholder);
}

// Unlike the simulated header, it gets no tap block here, so its portraits are not connected to
// user pages.
std::shared_ptr<ZURealDayIncomeRankHeadView> ZUDayIncomeRankRealViewController::realRankHeadView() {
  if (!head_) head_ = ZURealDayIncomeRankHeadView::create();
  return head_;
}

std::shared_ptr<ZUDayIncomeRankNotLoginRealView> ZUDayIncomeRankRealViewController::notLoginRealView() {
  if (!placeholder_) {
    placeholder_ = ZUDayIncomeRankNotLoginRealView::create();
    // The page owns the placeholder and through it these blocks, so they hold the page weakly.
    std::weak_ptr<ZUDayIncomeRankRealViewController> weak = sharedAs<ZUDayIncomeRankRealViewController>();
    placeholder_->loginTradeAccountBlock = [weak] {
      if (auto self = weak.lock()) self->loginTradeAccount();
    };
    placeholder_->openTradeAccountBlock = [weak] {
      if (auto self = weak.lock()) self->openTradeAccount();
    };
  }
  return placeholder_;
}

// Shows a new answer. Null JSON from a failed request gives an empty list, so it brings up the
// same placeholder as a ranking without entries.
void ZUDayIncomeRankRealViewController::setRealRankingDict(const Json& answer) {
  realRankingDict = answer;
  realRankingList = tavi::arrayValue(answer, "data_list");
  realRankHeadView()->renderRanking(answer);
  if (auto background = bgImageView.lock()) {
    tavi::setImageWithURL(background, tavi::stringValue(answer, "winner_background"),
                          UIImage::imageNamed("icon_completeRegister_bg"));
  }
  notLoginRealView()->setHidden(!realRankingList.empty());
  if (auto table = tableView.lock()) table->reloadData();
}

UITableViewCellPtr ZUDayIncomeRankRealViewController::cellForRowAtIndexPath(UITableView& table, const NSIndexPath& indexPath) {
  auto cell = std::dynamic_pointer_cast<ZUDayIncomeRankCell>(table.dequeueReusableCellWithIdentifier(kCell, indexPath));
  // Null JSON takes the place of the upvote item, so a row shows 0 and a gray diamond even when
  // its entry brings 9 upvotes.
  cell->renderRankingInfoDict(realRankingList[static_cast<size_t>(indexPath.row)], Json());
  // With no blocks set, a tap on the diamond has nothing to call, and no request leaves this page.
  cell->upvoteLikeBlock = nullptr;
  cell->upvoteNotLikeBlock = nullptr;
  return cell;
}

std::shared_ptr<UIView> ZUDayIncomeRankRealViewController::viewForFooterInSection(UITableView&, long) {
  // Leaves clear space as high as one row, 60 points, below the last entry.
  return clearFooter(60);
}

void ZUDayIncomeRankRealViewController::loginTradeAccount() { ZUHintTool::tool().showTextHUD(kNotOpenYet, 2.0f, view()); }

void ZUDayIncomeRankRealViewController::openTradeAccount() { ZUHintTool::tool().showTextHUD(kNotOpenYet, 2.0f, view()); }

// =============================================================================================
// The screen

void ZUDayIncomeRankViewController::initViews() {
  // Set before the switch, which would otherwise be replaced by the text title.
  UIViewControllerNavBar::setCustomTitle(*this, "模拟榜");
  // The switch takes the title's place; its first item reads the same.
  navigationItem().setTitleView(segmentedControl());
  UIViewControllerNavBar::addLeftBarButtonItem(
      *this, UIImage::imageNamed("icon_nav_Back-1"),
      tavi::bindAction(sharedAs<ZUBaseViewController>(), &ZUBaseViewController::actionBack));
  // Comes last, since it loads both pages' views and sends the first request, for the simulated
  // ranking.
  setSelectedSegmentIndex(0);
}

std::shared_ptr<UISegmentedControl> ZUDayIncomeRankViewController::segmentedControl() {
  if (!segmented_) {
    segmented_ = tavi::makeUI<UISegmentedControl>(std::vector<std::string>{"模拟榜", "实盘榜"});
    segmented_->setFrame(CGRectMake(0, 0, 160, 28));
    // Agrees with the page `initViews` opens. The action is attached afterwards, so building the
    // switch asks for nothing.
    segmented_->setSelectedSegmentIndex(0);
    segmented_->setTintColor(UIColor(0.33, 0.33, 0.33, 1));
    segmented_->addTarget(tavi::bindAction(sharedAs<ZUDayIncomeRankViewController>(),
                                           &ZUDayIncomeRankViewController::actionSegmentedSelected),
                          UIControlEventValueChanged);
  }
  return segmented_;
}

// Kept for the life of the screen, so the tapped upvotes and the last list survive a visit to the
// other page.
std::shared_ptr<ZUDayIncomeRankSimulatorViewController> ZUDayIncomeRankViewController::simulatorVC() {
  if (!simulator_) simulator_ = tavi::makeUI<ZUDayIncomeRankSimulatorViewController>();
  return simulator_;
}

std::shared_ptr<ZUDayIncomeRankRealViewController> ZUDayIncomeRankViewController::realVC() {
  if (!real_) real_ = tavi::makeUI<ZUDayIncomeRankRealViewController>();
  return real_;
}

void ZUDayIncomeRankViewController::actionSegmentedSelected() { setSelectedSegmentIndex(segmentedControl()->selectedSegmentIndex()); }

// Adds a page the first time its answer arrives and returns early afterwards. The controller
// becomes a child before its view is added and is told so after, the order UIKit expects; being a
// child is also what lets `openUser` find the screen's navigation stack.
void ZUDayIncomeRankViewController::placePage(const std::shared_ptr<ZUBaseViewController>& page) {
  if (page->view()->isDescendantOfView(view().get())) return;
  addChildViewController(page);
  page->view()->setFrame(view()->bounds());
  page->view()->setAutoresizingMask(UIViewAutoresizingFlexibleWidth | UIViewAutoresizingFlexibleHeight);
  view()->addSubview(page->view());
  page->didMoveToParentViewController(sharedAs<UIViewController>());
}

// Shows a page at once and asks for its ranking, also when that page is already showing, which
// serves as a reload. It does not move the segmented control. An index other than 0 shows the real
// page, but one outside 0 and 1 sends no request.
void ZUDayIncomeRankViewController::setSelectedSegmentIndex(long index) {
  simulatorVC()->view()->setHidden(index != 0);
  realVC()->view()->setHidden(index == 0);
  if (index != 0 && index != 1) return;
  ZUHintTool::tool().showHUD("", 10.0f, view());
  std::weak_ptr<ZUDayIncomeRankViewController> weak = sharedAs<ZUDayIncomeRankViewController>();
  // Remembered with the request, so an answer that comes after another switch still fills the page
  // it belongs to, hidden or not.
  const bool simulated = index == 0;
  ZUHttpsRequestManager::manager().requestIncomeRatioRankingWithSimulated(
      simulated, [weak, simulated](const ZUResult& answer, const std::optional<ZUError>& error) {
        auto self = weak.lock();
        // The screen may have been closed while the request was on its way; the answer is then
        // dropped.
        if (!self) return;
        ZUHintTool::tool().hideHUDInView(self->view());
        // An error or a missing answer becomes null JSON, which both pages read as an empty
        // ranking, so old rows do not stay behind.
        const Json shown = (!error && answer) ? *answer : Json();
        if (simulated) {
          // The page is put on the screen before it gets its data, so the list reloads at its
          // final size.
          self->placePage(self->simulatorVC());
          self->simulatorVC()->setSimulatorRankingDict(shown);
        } else {
          self->placePage(self->realVC());
          self->realVC()->setRealRankingDict(shown);
        }
      });
}

void registerZUDayIncomeRankNibs() {
  registerPageNib<ZUDayIncomeRankSimulatorViewController>("ZUDayIncomeRankSimulatorViewController");
  registerPageNib<ZUDayIncomeRankRealViewController>("ZUDayIncomeRankRealViewController");
  // The screen itself is just a coloured root; the two pages are laid over it by `placePage`.
  tavi::InterfaceBuilder::registerNib("ZUDayIncomeRankViewController", [](const std::shared_ptr<UIResponder>& owner) {
    auto root = tavi::makeUI<UIView>(UIScreen::mainScreen().bounds());
    root->setBackgroundColor(discover_kit::kBackground);
    if (auto screen = std::dynamic_pointer_cast<ZUDayIncomeRankViewController>(owner)) screen->setView(root);
    return std::vector<std::shared_ptr<tavi::Object>>{root};
  });
  // The rows and headers that the pages use have interface files of their own, registered along
  // with these.
  registerDayIncomeRankNibs();
}
