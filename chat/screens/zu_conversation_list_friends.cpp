// The chat tab beyond its conversations: the segmented switch to the friends table, the friend
// search, the remark editor, the function panel and pop-up menu and the screens they open, and the
// QR scan with its friendship check.
#include <nlohmann/json.hpp>

#include "account/profile/zu_profile_manager.h"
#include "api/zu_https_request_manager.h"
#include "api/zu_request_manager.h"
#include "app/uiviewcontroller_navbar.h"
#include "app/zu_base_navigation_controller.h"
#include "app/zu_base_web_view_controller.h"
#include "app/zu_contact_access.h"
#include "app/zu_core_data_im_manager.h"
#include "app/zu_hint_tool.h"
#include "app/zu_im_models.h"
#include "app/zu_screen_routes.h"
#include "chat/app/zu_friends_table_view_cell.h"
#include "chat/screens/zu_build_new_group_view_controller.h"
#include "chat/screens/zu_conversation_list_view_controller.h"
#include "friends/friends_routes.h"
#include "match/match_routes.h"
#include "platform/foundation/dispatch.h"
#include "platform/foundation/json.h"
#include "platform/foundation/log.h"
#include "platform/foundation/text.h"
#include "platform/ui/bar_item.h"
#include "platform/ui/bars.h"
#include "platform/ui/button.h"
#include "platform/ui/image.h"
#include "platform/ui/interface_builder.h"
#include "platform/ui/navigation_controller.h"
#include "platform/ui/simple_controls.h"
#include "platform/ui/window.h"

namespace {

namespace zu_conversation_list_friends {
constexpr const char* kTag = "ZUConversationListViewController";
}  // namespace zu_conversation_list_friends
using Json = nlohmann::ordered_json;

namespace zu_conversation_list_friends {
// Takes a level from 0 to 255 and uses it for all three channels; 244 gives about 0.957.
UIColor grey(double level) { return UIColor(level / 255, level / 255, level / 255, 1); }
}  // namespace zu_conversation_list_friends

// Builds either of the two searches. The same owner becomes results updater, search delegate and
// bar delegate of both, so its callbacks have to find out which search they serve:
// updateSearchResultsForSearchController goes by socialHomeMode, didDismissSearchController by the
// controller's address.
std::shared_ptr<UISearchController> makeSearchController(const std::shared_ptr<UIViewController>& results,
                                                         const std::shared_ptr<ZUConversationListViewController>& owner) {
  auto search = tavi::makeUI<UISearchController>(results);
  search->setSearchResultsUpdater(std::static_pointer_cast<UISearchResultsUpdating>(owner));
  search->setDelegate(std::static_pointer_cast<UISearchControllerDelegate>(owner));
  search->setSearchBarDelegate(std::static_pointer_cast<UISearchBarDelegate>(owner));
  search->setHidesNavigationBarDuringPresentation(true);
  search->searchBar()->setFrame(CGRectMake(0, 0, UIScreen::mainScreen().bounds().size.width, 44));
  search->searchBar()->setBackgroundColor(zu_conversation_list_friends::grey(244));
  return search;
}

}  // namespace

// The order is a contract: itemDidSelected switches on the position in this list, and
// showPopFunctionView derives the picture names from it. Moving, adding or removing a title means
// changing both the switch and the numbered pictures.
const std::vector<std::string>& ZUConversationListViewController::functionTitles() {
  static const std::vector<std::string> titles{"发起群聊", "扫一扫", "塔维口令", "相同股票", "附近的人", "手机联系人"};
  return titles;
}

// ---- Views made on first use

std::shared_ptr<UISegmentedControl> ZUConversationListViewController::segmentedControl() {
  if (segmentedControl_) return segmentedControl_;
  segmentedControl_ = tavi::makeUI<UISegmentedControl>(std::vector<std::string>{"消息", "我的好友"});
  segmentedControl_->setSelectedSegmentIndex(0);
  segmentedControl_->setTintColor(UIColor::darkGrayColor());
  // The controller owns the control and the control keeps the block, so a strong reference here
  // would keep both alive forever. The selected index is read when the block runs, not when it is
  // made.
  std::weak_ptr<ZUConversationListViewController> weak = sharedAs<ZUConversationListViewController>();
  segmentedControl_->addTarget(tavi::bindBlock("actionSegmentedControlChanged", [weak](tavi::Object*) {
                                 auto list = weak.lock();
                                 if (list) list->actionSegmentedControlChanged(list->segmentedControl_->selectedSegmentIndex());
                               }),
                               UIControlEventValueChanged);
  return segmentedControl_;
}

// The friend list belongs to the shared instance, not to this controller; the table, the search
// and reloadFriendData all work on that one object.
std::shared_ptr<ZUFriendsDataSource> ZUConversationListViewController::friendsDataSource() {
  return ZUFriendsDataSource::sharedInstance();
}

// Builds the table on the first call and returns the same one afterwards. The first call also
// creates the friend search and its results screen, because the search bar sits in the table's
// header. The table is not added to a parent here; that is left to the caller.
std::shared_ptr<UITableView> ZUConversationListViewController::friendsTableView() {
  if (friendsTableView_) return friendsTableView_;
  const CGRect screen = UIScreen::mainScreen().bounds();
  // On a screen 667 points high the table is 554 high.
  friendsTableView_ = tavi::makeUI<UITableView>(CGRectMake(0, 0, screen.size.width, screen.size.height - 113));
  // The header takes its size from the bar, which makeSearchController has already set to the
  // screen's width and 44 points, so the bar fills it.
  auto header = tavi::makeUI<UIView>(friendSearchController()->searchBar()->frame());
  header->addSubview(friendSearchController()->searchBar());
  friendsTableView_->setTableHeaderView(header);
  // Registered before the data source is attached, so that the cell identifier is known by the
  // time rows are asked for.
  friendsTableView_->registerNib(ZUFriendsTableViewCell::kNib, "cell");
  friendsDataSource()->showInTable(friendsTableView_, std::static_pointer_cast<ZUFriendDataSourceDelegate>(
                                                         sharedAs<ZUConversationListViewController>()));
  // An empty footer keeps the table from drawing separator lines for empty rows below the last
  // friend.
  friendsTableView_->setTableFooterView(std::make_shared<UIView>(CGRectZero));
  friendsTableView_->setSectionIndexBackgroundColor(UIColor::clearColor());
  friendsTableView_->setSectionIndexColor(UIColor(74.0 / 255, 74.0 / 255, 74.0 / 255, 1));
  // The table starts hidden, so it must not claim the status bar tap either;
  // actionSegmentedControlChanged hands that over when the friends are shown.
  friendsTableView_->setScrollsToTop(false);
  friendsTableView_->setHidden(true);
  // In front of the conversations, it must hide them wholly.
  friendsTableView_->setBackgroundColor(UIColor::whiteColor());
  return friendsTableView_;
}

// Separate from the conversation search although built alike: each has its own results screen, and
// didDismissSearchController tells them apart by comparing pointers.
std::shared_ptr<UISearchController> ZUConversationListViewController::friendSearchController() {
  if (!friendSearchController_) {
    friendSearchController_ = makeSearchController(searchResltController(), sharedAs<ZUConversationListViewController>());
  }
  return friendSearchController_;
}

std::shared_ptr<UISearchController> ZUConversationListViewController::conversationSearchController() {
  if (!conversationSearchController_) {
    conversationSearchController_ = makeSearchController(conversationResultController(), sharedAs<ZUConversationListViewController>());
  }
  return conversationSearchController_;
}

// Made once and kept, so the results screen given to the search controller is the same one that
// updateSearchResultsForSearchController refreshes.
std::shared_ptr<ZUConversationSearchResultViewController> ZUConversationListViewController::conversationResultController() {
  if (!conversationResults_) {
    conversationResults_ = ZUConversationSearchResultViewController::createInstance();
    conversationResults_->setDelegate(
        std::static_pointer_cast<ZUConversationSearchResultDelegate>(sharedAs<ZUConversationListViewController>()));
  }
  return conversationResults_;
}

// Made once, like the conversation results; its delegate is this controller, which gets the chosen
// friend in selectedResultInfo.
std::shared_ptr<ZUChatFriendResultsController> ZUConversationListViewController::searchResltController() {
  if (!friendResults_) {
    friendResults_ = tavi::makeUI<ZUChatFriendResultsController>();
    friendResults_->delegate = std::static_pointer_cast<ZUChatFriendResultsDelegate>(sharedAs<ZUConversationListViewController>());
  }
  return friendResults_;
}

void ZUConversationListViewController::reloadFriendData() { friendsDataSource()->reloadFriendData(); }

// ---- Switching views

void ZUConversationListViewController::actionSegmentedControlChanged(long index) {
  // Index 0 means the conversations; any other index means the friends.
  const bool friends = index != 0;
  // This mode outlives the switch: the search callbacks read it to decide which list to search and
  // whether a chosen friend counts.
  socialHomeMode = friends ? 1 : 0;
  if (friends) {
    view()->bringSubviewToFront(friendsTableView());
  } else {
    view()->sendSubviewToBack(friendsTableView());
  }
  // UIKit scrolls to the top on a status bar tap only if a single scroll view on screen allows it,
  // so exactly one of the two tables may have this set at a time.
  conversationListTableView->setScrollsToTop(!friends);
  friendsTableView()->setScrollsToTop(friends);
  friendsTableView()->setHidden(!friends);
  // The page not shown draws nothing: its rows and its search field never show through.
  conversationListTableView->setHidden(friends);
}

// ---- The friends table

void ZUConversationListViewController::didSelectedAtIndexPath(const NSIndexPath& indexPath,
                                                              const std::shared_ptr<ZUUserModel>& model) {
  // Section 0 holds fixed entries and no friends, so the model is ignored there: row 0 opens the
  // received matches, row 1 the group list, and any other row does nothing. In the other sections
  // the model decides whose page opens.
  if (indexPath.section == 0) {
    if (indexPath.row == 0) return pushHidingBottomBar(ZUViewControllerFactory::viewControllerWithClass(kZUReceivedNewMatchClass));
    if (indexPath.row == 1) return pushHidingBottomBar(ZUViewControllerFactory::viewControllerWithClass("ZUGroupListViewController"));
    return;
  }
  joinChatWithUserInfo(model);
}

// First half of editing a remark. The editor hands back only a text, so the friend is remembered
// in noteUserModel for controllerFreshText to know whose remark it is.
void ZUConversationListViewController::didSelectNoteWithModel(const std::shared_ptr<ZUUserModel>& model) {
  if (!model) return;
  noteUserModel = model;
  auto editor = tavi::makeUI<ZUAlterTextViewController>();
  editor->delegate = std::static_pointer_cast<ZUAlterTextViewControllerDelegate>(sharedAs<ZUConversationListViewController>());
  // A friend without a remark starts with an empty field.
  editor->oldNickname = model->note.value_or("");
  editor->setTitle("备注");
  if (auto navigation = navigationController()) navigation->pushViewController(editor, true);
}

// Second half of editing a remark: sends the text to the server and only after success updates the
// stored user, reloads the table and closes the editor. Nothing local changes before the answer,
// so a failed request leaves the old remark standing.
void ZUConversationListViewController::controllerFreshText(ZUAlterTextViewController& controller,
                                                           const std::string& freshText) {
  if (!noteUserModel) return;
  // The same object is sent as the request and later given to refreshZephcloudCacheWithInfo, so
  // its keys must suit both.
  const Json info{{"to_user_id", noteUserModel->userId.value_or("")},
                  {"setting_key", kRemarkKey},
                  {"setting_value", freshText}};
  std::weak_ptr<ZUConversationListViewController> weak = sharedAs<ZUConversationListViewController>();
  // The answer may come after either screen has gone, so both are held weakly and checked
  // separately: the stored remark is still updated when only the editor has disappeared.
  std::weak_ptr<UIViewController> editor = controller.sharedAs<UIViewController>();
  ZUHttpsRequestManager::manager().requestUpdateFriendSettingWithInfo(
      info, [weak, editor, info](const ZUResult&, const std::optional<ZUError>& error) {
        auto list = weak.lock();
        if (!list || error) return;  // the editor stays open; the client has shown why
        ZUHintTool::tool().showTextHUD(kSetSuccess, 1.5f);
        // The store comes before the reload; the other way round, the reload could still show the
        // old remark.
        list->refreshZephcloudCacheWithInfo(info);
        list->reloadFriendData();
        if (auto screen = editor.lock()) {
          if (auto navigation = screen->navigationController()) navigation->popViewControllerAnimated(true);
        }
      });
}

// Repeats an accepted setting in the local store. A user who is not stored is left out rather than
// created. Only the remark key changes a field: with that key and the value "Li" the user's note
// becomes "Li", and an empty value leaves an empty note, not an absent one.
void ZUConversationListViewController::refreshZephcloudCacheWithInfo(const Json& info) {
  auto user = ZUCoreDataIMManager::manager().findUserByID(tavi::stringValue(info, "to_user_id"));
  if (!user) return;
  if (tavi::stringValue(info, "setting_key") == kRemarkKey) user->note = tavi::stringValue(info, "setting_value");
  ZUCoreDataIMManager::manager().insertUesr(user);
}

// ---- Friend search

void ZUConversationListViewController::updateSearchResultsForSearchController(UISearchController& controller) {
  const std::string text = controller.searchBar()->text();
  // Returning before searchText is touched keeps the last term typed when the field is emptied,
  // and didDismissSearchController still asks for that term.
  if (text.empty()) return;
  searchText = text;
  // Outside the friends mode the results screen does the searching itself; the loop that follows
  // is for friends only.
  if (socialHomeMode != 1) return conversationResultController()->refreshResultWithSearchText(text);
  std::vector<std::shared_ptr<ZUUserModel>> found;
  for (const auto& user : friendsDataSource()->friendData()) {
    // A friend matches when the name contains the text anywhere, whatever the case: "an" finds
    // both "Anna" and "Dan". The order of the friend list is kept.
    if (tavi::contains(user->name(), text, tavi::kCaseInsensitive)) found.push_back(user);
  }
  std::weak_ptr<ZUChatFriendResultsController> results = searchResltController();
  // The results are set in a later turn of the main queue, by which time the screen may be gone,
  // hence the weak reference. The block is mutable so that the found list can be moved on instead
  // of copied.
  tavi::dispatchMain([results, found = std::move(found)]() mutable {
    if (auto list = results.lock()) list->setResultDatasource(std::move(found));
  });
}

// Only notes the chosen friend and closes the search. The page is opened by
// didDismissSearchController, so that it is pushed once the search has left the screen. Outside
// the friends mode the choice is ignored.
void ZUConversationListViewController::selectedResultInfo(const std::shared_ptr<ZUUserModel>& user) {
  if (socialHomeMode != 1) return;
  resultInfo = user;
  friendSearchController()->setActive(false);
}

// The search is dismissed after a cancel too; this flag tells didDismissSearchController that
// nothing was chosen, and is cleared there.
void ZUConversationListViewController::searchBarCancelButtonClicked(UISearchBar&) { searchCanceled = true; }

void ZUConversationListViewController::didDismissSearchController(UISearchController& controller) {
  // Nothing opens without a search term or after a cancel. The flag is reset on this path so that
  // one cancel does not silence the next search.
  if (!searchText || searchText->empty() || searchCanceled) {
    searchCanceled = false;
    return;
  }
  // The stored members are compared, not the accessors, because an accessor would build a search
  // controller that was never used just to compare it.
  if (&controller == conversationSearchController_.get()) return openChosenRecordResult();
  if (&controller == friendSearchController_.get() && resultInfo) {
    enterUserDetailViewWithUserId(resultInfo->userId.value_or(""));
  }
}

// Opens the friend's page rather than a chat; a null user is ignored.
void ZUConversationListViewController::joinChatWithUserInfo(const std::shared_ptr<ZUUserModel>& user) {
  if (user) enterUserDetailViewWithUserId(user->userId.value_or(""));
}

void ZUConversationListViewController::enterUserDetailViewWithUserId(const std::string& userId) {
  // The page wants the id as a number, while the comparison with the signed-in user is made on the
  // text.
  const long long id = tavi::integerValue(Json(userId));
  const bool mine = userId == ZUProfileManager::manager().userId().value_or("");
  // The block refers to the local id and mine, so it may run only during this call. The page gets
  // 0 as its origin for the user's own id and 1 for anyone else's.
  pushHidingBottomBar(ZUScreenWithClass<ZUUserPageScreen>(kZUMyTradeDynamicClass, [&](ZUUserPageScreen& page) {
    page.setUserId(id);
    page.setFrom(mine ? 0 : 1);
  }));
}

// The common way to push a screen from this tab. Callers may pass on the result of a factory
// unchecked, since a null controller, or a list outside a navigation controller, makes this do
// nothing.
void ZUConversationListViewController::pushHidingBottomBar(const std::shared_ptr<UIViewController>& controller) {
  auto navigation = navigationController();
  if (!controller || !navigation) return;
  // Has to be set before the push, because the navigation controller reads it while pushing.
  controller->setHidesBottomBarWhenPushed(true);
  navigation->pushViewController(controller, true);
}

// ---- The function panel and the pop-up menu

void ZUConversationListViewController::updateNavigationRightItem() {
  // Sets up the two right-hand buttons: first the one that opens the function panel, then the one
  // for the pop-up menu. showPopMenu relies on the menu's button being the last.
  std::weak_ptr<ZUConversationListViewController> weak = sharedAs<ZUConversationListViewController>();
  UIViewControllerNavBar::addRightBarButtonItem(*this, UIImage::imageNamed("popMenuBtn"),
                                                tavi::bindBlock("showPopFunctionView", [weak](tavi::Object*) {
                                                  if (auto list = weak.lock()) list->showPopFunctionView();
                                                }));
  addPopMenuBarItem();
}

void ZUConversationListViewController::redoRightBarItemWithImageName(const std::string& imageName) {
  // addPopMenuBarItem appends to whatever buttons exist, so the old ones have to go before the
  // pair is built again.
  UIViewControllerNavBar::removeRightBarButton(*this);
  std::weak_ptr<ZUConversationListViewController> weak = sharedAs<ZUConversationListViewController>();
  // Only the picture changes between open and closed. The action stays the same, because
  // showPopFunctionView itself decides whether to open or close.
  UIViewControllerNavBar::addRightBarButtonItem(*this, UIImage::imageNamed(imageName),
                                                tavi::bindBlock("showPopFunctionView", [weak](tavi::Object*) {
                                                  if (auto list = weak.lock()) list->showPopFunctionView();
                                                }));
  addPopMenuBarItem();
}

void ZUConversationListViewController::addPopMenuBarItem() {
  // Without it nothing would open the menu, and with it the add-friend screen, at all.
  auto button = UIButton::buttonWithType(UIButtonType::Custom);
  button->setImage(UIImage::imageNamed(kPopMenuButtonImage), UIControlStateNormal);
  button->setFrame(CGRectMake(0, 0, 35, 44));
  std::weak_ptr<ZUConversationListViewController> weak = sharedAs<ZUConversationListViewController>();
  // The button is kept by the navigation item of this controller, so the block holds the
  // controller weakly to avoid a cycle.
  button->addTarget(tavi::bindBlock("showPopMenu", [weak](tavi::Object*) {
                      if (auto list = weak.lock()) list->showPopMenu();
                    }),
                    UIControlEventTouchUpInside);
  // Works on a copy of the list: the items already there are kept, the new one goes to the end,
  // and the whole list is set again.
  auto items = navigationItem().rightBarButtonItems();
  items.push_back(std::make_shared<UIBarButtonItem>(button));
  navigationItem().setRightBarButtonItems(std::move(items));
}

// Opens the panel or, if one is open, closes it with its animation. functionView and isOpenPopView
// change together here, in itemDidSelected and in tapForDismissFunctionView, and the button's
// picture follows them.
void ZUConversationListViewController::showPopFunctionView() {
  std::vector<std::shared_ptr<UIImage>> images;
  // The pictures are numbered from 1, so title k belongs to picture k + 1: the six titles use
  // function_image1 to function_image6.
  for (size_t k = 0; k < functionTitles().size(); ++k) images.push_back(UIImage::imageNamed(tavi::format("function_image%d", static_cast<int>(k + 1))));
  if (functionView) {
    if (!isOpenPopView) return;
    functionView->dismissFunctionView();
    // The reference is dropped while the items are still rising; the window keeps the panel until
    // it removes itself, and the next press opens a new one.
    functionView = nullptr;
    isOpenPopView = false;
    redoRightBarItemWithImageName("popMenuBtn");
    return;
  }
  functionView = ZUConversationFunctionView::showInView(view(), images, functionTitles());
  functionView->setDelegate(std::static_pointer_cast<ZUConversationFunctionViewDelegate>(sharedAs<ZUConversationListViewController>()));
  isOpenPopView = true;
  redoRightBarItemWithImageName("popMenuDelBtn");
}

// Clears the panel away first and only then opens the screen, so state and button are right
// whatever the chosen action does.
void ZUConversationListViewController::itemDidSelected(long index) {
  isOpenPopView = false;
  // Removed at once, without the rising animation. The panel sits on the window and not in this
  // controller's view, so it would otherwise stay in front of the screen that opens.
  if (functionView) functionView->removeFromSuperview();
  functionView = nullptr;
  redoRightBarItemWithImageName("popMenuBtn");
  // The numbers are positions in functionTitles: index 3, "相同股票", leads to matchSameStock. An
  // index outside 0 to 5 only closes the panel.
  switch (index) {
    case 0: return buildNewGroupConversation();
    case 1: return scanQR();
    case 2: return matchCodeAddFriend();
    case 3: return matchSameStock();
    case 4: return matchLocationPerson();
    case 5: return phoneContactAddFriend();
    default: return;
  }
}

// The panel is already closing itself when it reports a background tap, so only the state and the
// button are reset here.
void ZUConversationListViewController::tapForDismissFunctionView() {
  isOpenPopView = false;
  functionView = nullptr;
  redoRightBarItemWithImageName("popMenuBtn");
}

void ZUConversationListViewController::showPopMenu() {
  popmenu = tavi::makeUI<ZUPopMenuViewController>(std::vector<std::string>{"发起群聊", "添加好友", "扫一扫"},
                                                   std::vector<std::string>{"groupChatIcon", "newFriend", "scanShape"});
  popmenu->setDelegate(std::static_pointer_cast<ZUPopMenuControllerDelegate>(sharedAs<ZUConversationListViewController>()));
  popmenu->setModalPresentationStyle(UIModalPresentationStyle::Popover);
  const auto& right = navigationItem().rightBarButtonItems();
  // The last item is the one appended by addPopMenuBarItem, and its button is the custom view. Its
  // place can be worked out only while it is on a window; otherwise sourceRect stays empty and the
  // menu falls back to the top right.
  if (auto source = right.empty() ? nullptr : right.back()->customView(); source && source->window()) {
    // A null target view means window coordinates, which is what sourceRect expects. It is set
    // before presenting so that the first layout can use it.
    popmenu->sourceRect = source->convertRectToView(source->bounds(), nullptr);
  }
  presentViewController(popmenu, true);
}

void ZUConversationListViewController::popMenuViewController(ZUPopMenuViewController& menu, long index) {
  // The menu has to go first: a controller that is still presenting one screen cannot present
  // another, and both the group picker and the scanner are presented from here.
  menu.dismissViewControllerAnimated(false);
  // These positions follow the menu's own titles and not the panel's: 1 adds a friend here but
  // scans in itemDidSelected. Anything other than 0 or 1 starts the scan.
  if (index == 1) return addNewFriend();
  if (index == 0) return buildNewGroupConversation();
  scanQR();
}

// Reached from both the panel and the menu. The picker is presented in a navigation controller of
// its own, so its screens do not join this tab's stack.
void ZUConversationListViewController::buildNewGroupConversation() {
  auto picker = tavi::makeUI<ZUBuildNewGroupViewController>();
  picker->setDelegate(std::static_pointer_cast<ZUBuildNewGroupViewControllerDelegate>(sharedAs<ZUConversationListViewController>()));
  picker->isBuildGroup = true;
  presentViewController(tavi::makeUI<ZUBaseNavigationController>(picker), true);
}

// Like the three match methods after it, this passes the factory's result straight on; if there is
// no such screen, pushHidingBottomBar does nothing.
void ZUConversationListViewController::addNewFriend() {
  pushHidingBottomBar(ZUViewControllerFactory::viewControllerWithClass(kZUAddNewFriendClass));
}
void ZUConversationListViewController::matchCodeAddFriend() {
  pushHidingBottomBar(ZUViewControllerFactory::viewControllerWithClass(kZUMatchWordClass));
}
void ZUConversationListViewController::matchSameStock() {
  pushHidingBottomBar(ZUViewControllerFactory::viewControllerWithClass(kZUMatchSameStockClass));
}
void ZUConversationListViewController::matchLocationPerson() {
  pushHidingBottomBar(ZUViewControllerFactory::viewControllerWithClass(kZULocationClass));
}
void ZUConversationListViewController::phoneContactAddFriend() {
  // Without access the contacts screen could show nobody: the user is asked (or told how to allow
  // it) instead, and the contacts open only once the prompt is answered with a grant.
  if (!ZUContactAccess::isAuthorization()) {
    std::weak_ptr<ZUConversationListViewController> weak = sharedAs<ZUConversationListViewController>();
    return ZUContactAccess::contactAuthorization([weak] {
      // The controller may be gone by the time the user answers the prompt, in which case no
      // screen is pushed.
      if (auto self = weak.lock()) self->pushContacts();
    });
  }
  pushContacts();
}

void ZUConversationListViewController::pushContacts() {
  pushHidingBottomBar(ZUScreenWithClass<ZUContactScreen>(kZUContactClass, [](ZUContactScreen& screen) { screen.setType(0); }));
}

// ---- QR scan

void ZUConversationListViewController::scanQR() {
  // The scanner's callback runs long after this method has returned, so it holds the list weakly;
  // a code read after the list has gone is dropped.
  std::weak_ptr<ZUConversationListViewController> weak = sharedAs<ZUConversationListViewController>();
  auto scanner = ZUScreenWithClass<ZUQRCodeScanner>(kQRCodeViewControllerClass, [weak](ZUQRCodeScanner& qr) {
    qr.scanQRAtDelegateController(nullptr, [weak](const std::string& text) {
      if (auto list = weak.lock()) list->handleScannedText(text);
    });
  });
  // Without a scanner screen the request ends quietly, before an empty navigation controller could
  // be presented.
  if (!scanner) return;
  presentViewController(tavi::makeUI<ZUBaseNavigationController>(scanner), true);
}

void ZUConversationListViewController::handleScannedText(const std::string& text) {
  // A text that begins with "http" is opened as a web page, which covers "https" as well. The test
  // respects case, and every other text is taken to be a user id.
  if (text.rfind("http", 0) == 0) {
    auto web = tavi::makeUI<ZUBaseWebViewController>();
    web->urlString = text;
    if (auto navigation = navigationController()) navigation->pushViewController(web, true);
    return;
  }
  std::weak_ptr<ZUConversationListViewController> weak = sharedAs<ZUConversationListViewController>();
  // Asks the server how the scanned user stands to the signed-in one; the is_friend value in the
  // answer selects the page.
  ZURequestManager::manager().requestNodeUserWithFunctionName(
      "func_is_friend_ship", Json(), Json{{"to_user_id", text}},
      [weak, text](const ZUResult& answer, const std::optional<ZUError>& error) {
        auto list = weak.lock();
        // Success is read from the answer's error_info text and not from the error alone. The
        // answer is tested for presence before it is read, so the order of these conditions
        // matters.
        if (!list || error || !answer || tavi::stringValue(*answer, "error_info") != "成功") return;
        // The list lies open while the friendship is asked after the scanner closed: a person who went
        // on from it meanwhile (a second tap on the picked photo lands on a conversation) keeps that
        // screen, not the scanned user's page pushed over it.
        if (!isTopOfItsNavigation(*list)) return;
        const std::string status = tavi::stringValue(*answer, "is_friend");
        list->friendType = status;
        const long long id = tavi::integerValue(Json(text));
        // Status "0" goes through the factory and does not use the scanned id, unlike the two
        // branches that follow.
        if (status == "0") return ZUViewControllerFactory::factory().showMyTradeDynamicViewController();
        if (status == "1") {
          // The scanned id, whether or not the friend is stored yet.
          return list->pushHidingBottomBar(ZUScreenWithClass<ZUUserPageScreen>(kZUMyTradeDynamicClass, [id](ZUUserPageScreen& page) {
            page.setUserId(id);
            page.setFrom(1);
          }));
        }
        // Every status other than "0" and "1" ends here, an empty one included. Only "2" sets the
        // match flag to 1; a "3", for example, gives 0. The block takes id and status by value, so
        // it does not depend on this callback's locals.
        list->pushHidingBottomBar(ZUScreenWithClass<ZUStrangerPageScreen>(kZUStrangerDynamicClass, [id, status](ZUStrangerPageScreen& page) {
          page.setUserId(id);
          page.setMatchFlag(status == "2" ? 1 : 0);
        }));
      });
}
