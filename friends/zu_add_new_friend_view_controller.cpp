/*
 * Runs the screen for adding friends: a table of three ways to find people, under a search bar
 * that looks a person up by mobile number. Choosing the search result checks the typed number,
 * keeps it in mobileNo and closes the search; the request goes out from the dismissal callback,
 * unless the search was cancelled. The answer opens a friend's page or a stranger's page,
 * depending on whether the returned user id is among the stored friends. Each request takes a
 * number from lookUps_, by which late answers are recognised and dropped.
 */
#include "friends/zu_add_new_friend_view_controller.h"

#include <nlohmann/json.hpp>

#include "account/profile/zu_profile_manager.h"
#include "api/zu_https_request_manager.h"
#include "app/nsstring_verify.h"
#include "app/zu_common_table_view_cell.h"
#include "app/zu_core_data_im_manager.h"
#include "app/zu_hint_tool.h"
#include "app/zu_im_models.h"
#include "app/zu_screen_routes.h"
#include "friends/friends_routes.h"
#include "friends/zu_contact_manager.h"
#include "platform/foundation/dispatch.h"
#include "platform/foundation/json.h"
#include "platform/foundation/text.h"
#include "platform/ui/interface_builder.h"
#include "platform/ui/text_input.h"
#include "platform/ui/navigation_controller.h"
#include "platform/ui/window.h"

namespace {

constexpr const char* kNotFound = "该好友还未来到塔维的世界";
namespace zu_add_new_friend_view_controller {
constexpr float kHintSeconds = 1.5f;
}  // namespace zu_add_new_friend_view_controller

}  // namespace

// Must run before the screen is loaded by its class name. The builder hands the table and the root
// view to the owner only if it is this screen; for another owner the views are still returned,
// just not connected.
void registerAddNewFriendNib() {
  tavi::InterfaceBuilder::registerNib(kZUAddNewFriendClass, [](const std::shared_ptr<UIResponder>& owner) {
    auto root = std::make_shared<UIView>(UIScreen::mainScreen().bounds());
    root->setBackgroundColor(UIColor(244.0 / 255, 244.0 / 255, 244.0 / 255, 1));
    auto table = tavi::makeUI<UITableView>(root->bounds(), UITableViewStyle::Grouped);
    table->setAutoresizingMask(UIViewAutoresizingFlexibleWidth | UIViewAutoresizingFlexibleHeight);
    root->addSubview(table);
    if (auto screen = std::dynamic_pointer_cast<ZUAddNewFriendViewController>(owner)) {
      screen->tableView = table;
      screen->setView(root);
    }
    return std::vector<std::shared_ptr<tavi::Object>>{root};
  });
}

// The three lists are read by the same row number and must stay equally long, since the cell code
// checks the row against items alone. Their order must also match the row numbers in
// didSelectRowAtIndexPath: a row inserted here without a change there opens the wrong screen.
void ZUAddNewFriendViewController::initDatas() {
  items = {"MATCH一下", "手机联系人", "口令加好友"};
  itemImages = {"matchIcon", "contactIcon", "matchPwd"};
  imageBackColor = {UIColor(63.0 / 255, 69.0 / 255, 63.0 / 255, 1), UIColor(255.0 / 255, 175.0 / 255, 50.0 / 255, 1),
                    UIColor(255.0 / 255, 77.0 / 255, 85.0 / 255, 1)};
}

void ZUAddNewFriendViewController::initViews() {
  ZUBaseViewController::initViews();
  setTitle("添加好友");
  if (!tableView) return;
  auto self = sharedAs<ZUAddNewFriendViewController>();
  tableView->setDataSource(self);
  tableView->setDelegate(self);
  tableView->setTableFooterView(std::make_shared<UIView>(CGRectZero));
  ensureSearchController();
}

// Builds the search once and returns at once while it exists. The result list comes first because
// the search controller is constructed around it. This screen then serves as updater, delegate and
// search bar delegate, which is how the typed text, the cancel button and the dismissal all reach
// the methods below.
void ZUAddNewFriendViewController::ensureSearchController() {
  if (searchController) return;
  resultController = ZUSearchResultViewController::createInstance();
  resultController->setResultCellType(2);
  resultController->setDelegate(sharedAs<ZUAddNewFriendViewController>());
  searchController = tavi::makeUI<UISearchController>(resultController);
  auto self = sharedAs<ZUAddNewFriendViewController>();
  searchController->setSearchResultsUpdater(self);
  searchController->setDelegate(self);
  searchController->setSearchBarDelegate(self);
  searchController->setHidesNavigationBarDuringPresentation(true);
  auto bar = searchController->searchBar();
  bar->setPlaceholder("手机号码");
  bar->searchField()->setKeyboardType(UIKeyboardType::PhonePad);
  bar->setBarTintColor(UIColor(244.0 / 255, 244.0 / 255, 244.0 / 255, 1));
  bar->setFrame(CGRectMake(0, 0, UIScreen::mainScreen().bounds().size.width, 44));
  if (tableView) tableView->setTableHeaderView(bar);
}

void ZUAddNewFriendViewController::viewWillDisappear(bool animated) {
  ZUBaseViewController::viewWillDisappear(animated);
  // The search stays while the pushed page is on top; it goes with the screen itself.
  if (!navigationController() && searchController) {
    // The search is closed before both controllers are released. Callbacks that come later find
    // null pointers, which is why updateSearchResultsForSearchController and selectedResultInfo
    // test them first.
    searchController->setActive(false);
    searchController.reset();
    resultController.reset();
  }
}

UITableViewCellPtr ZUAddNewFriendViewController::cellForRowAtIndexPath(UITableView& table, const NSIndexPath& indexPath) {
  auto cell = ZUCommonTableViewCell::commonCellWithTableview(table, ZUCommonTableViewCell::kFirst);
  if (!cell) return std::make_shared<UITableViewCell>(UITableViewCellStyle::Default, "cell");
  // A negative row turns into a huge unsigned number, so the single comparison below rejects it as
  // well as one past the end.
  const auto row = static_cast<size_t>(indexPath.row);
  if (row >= items.size()) return cell;
  if (auto label = cell->mytextLabel.lock()) label->setText(items[row]);
  if (auto thumb = cell->thumb.lock()) {
    thumb->setImage(UIImage::imageNamed(itemImages[row]));
    thumb->setBackgroundColor(imageBackColor[row]);
  }
  cell->setAccessoryType(UITableViewCellAccessoryType::DisclosureIndicator);
  return cell;
}

void ZUAddNewFriendViewController::pushContacts() {
  push(ZUScreenWithClass<ZUContactScreen>(kZUContactClass, [](ZUContactScreen& s) { s.setType(0); }));
}

// Does nothing when the screen could not be made or this one is no longer in a navigation
// controller, so callers pass the factory's result unchecked. The bottom bar flag is set before
// the push because it is the push that reads it.
void ZUAddNewFriendViewController::push(const std::shared_ptr<UIViewController>& screen) {
  auto navigation = navigationController();
  if (!screen || !navigation) return;
  screen->setHidesBottomBarWhenPushed(true);
  navigation->pushViewController(screen, true);
}

void ZUAddNewFriendViewController::didSelectRowAtIndexPath(UITableView& table, const NSIndexPath& indexPath) {
  table.deselectRowAtIndexPath(indexPath, true);
  switch (indexPath.row) {
    case 0:
      push(ZUViewControllerFactory::viewControllerWithClass("ZUMatchViewController"));
      break;
    case 1:
      if (ZUContactManager::isAuthorization()) {
        pushContacts();
      } else {
        // Allowed at the prompt, the contacts open as if the row were tapped again.
        std::weak_ptr<ZUAddNewFriendViewController> weak = sharedAs<ZUAddNewFriendViewController>();
        ZUContactManager::contactAuthorization([weak] {
          if (auto self = weak.lock()) self->pushContacts();
        });
      }
      break;
    case 2:
      push(ZUViewControllerFactory::viewControllerWithClass("ZUMatchCodeViewController"));
      break;
    default:
      break;
  }
}

// The list shows one row that echoes the input, so typing 138 gives "您要搜索:138". The row is set at
// once and again from the main queue with the text captured now. Queued updates run in order, so
// after fast typing the last text is the one that remains.
void ZUAddNewFriendViewController::updateSearchResultsForSearchController(UISearchController& controller) {
  const std::string text = "您要搜索:" + controller.searchBar()->text();
  if (!resultController) return;
  resultController->setResultDatasource(std::vector<Item>{text});
  std::weak_ptr<ZUSearchResultViewController> weak = resultController;
  tavi::dispatchMain([weak, text] {
    if (auto list = weak.lock()) list->setResultDatasource(std::vector<Item>{text});
  });
}

// The chosen row is ignored because its text carries the prompt in front of the number; the number
// is read from the search bar. An invalid number or the user's own brings a hint and leaves the
// search open for correction.
void ZUAddNewFriendViewController::selectedResultInfo(const std::optional<Item>&) {
  if (!searchController) return;
  const std::string text = searchController->searchBar()->text();
  if (!NSStringVerify::verfiyPhoneNumber(text)) {
    ZUHintTool::tool().showTextHUD("请输入正确的手机号码", zu_add_new_friend_view_controller::kHintSeconds);
  } else if (text == ZUProfileManager::manager().mobile_no().value_or("")) {
    ZUHintTool::tool().showTextHUD("股市里不光只有自己，快去结识更多朋友吧",
                                         zu_add_new_friend_view_controller::kHintSeconds);
  } else {
    // Stored before the search is closed, because didDismissSearchController reads it to start the
    // request.
    mobileNo = text;
    searchController->setActive(false);
  }
}

void ZUAddNewFriendViewController::searchBarCancelButtonClicked(UISearchBar&) { searchCanceled = true; }

// Cancelling also ends in a dismissal, and the cancel callback comes first, so the flag tells the
// two apart. It is cleared here so that one cancel suppresses one look-up and not the next.
void ZUAddNewFriendViewController::didDismissSearchController(UISearchController&) {
  if (!searchCanceled && !mobileNo.empty()) lookUpMobile(mobileNo);
  searchCanceled = false;
}

void ZUAddNewFriendViewController::lookUpMobile(const std::string& mobile) {
  std::weak_ptr<ZUAddNewFriendViewController> weak = sharedAs<ZUAddNewFriendViewController>();
  // If a second look-up starts while the first is under way, lookUps_ is 2 when the first answer
  // arrives with its 1, and that answer is dropped.
  const uint64_t lookUp = ++lookUps_;
  ZUHttpsRequestManager::manager().requestUserInfoWithModile(
      mobile, [weak, mobile, lookUp](const ZUResult& result, const std::optional<ZUError>& error) {
        auto self = weak.lock();
        if (!self) return;
        // Comes before the check for a stale answer, so a late reply takes the HUD down too.
        ZUHintTool::tool().hideHUDInView(self->view());
        // A slow answer finds the person elsewhere, or looking up again: a page opened now would
        // cover the screen they went on to, or come twice.
        if (lookUp != self->lookUps_ || !isTopOfItsNavigation(*self)) return;
        if (error && error->told) return;  // the request layer gave the server's reason
        if (error && error->domain == kZUServerErrorDomain && error->code == kZUErrorTransport) {
          // No answer says nothing of the number: "not here yet" would send a friend's number away.
          ZUHintTool::tool().showTextHUD(error->localizedDescription, zu_add_new_friend_view_controller::kHintSeconds);
          return;
        }
        // Points into the result and is valid only during this callback. The last entry of
        // data_list is used; an error not handled above, a missing or empty list, or an entry
        // without user_id all end in the not-found hint.
        const nlohmann::ordered_json* last = nullptr;
        if (!error && result) {
          auto list = result->find("data_list");
          if (list != result->end() && list->is_array() && !list->empty()) last = &list->back();
        }
        if (!last || !last->is_object() || !last->contains("user_id")) {
          ZUHintTool::tool().showTextHUD(kNotFound, zu_add_new_friend_view_controller::kHintSeconds);
          return;
        }
        self->openUserPage(tavi::stringValue(*last, "user_id"), mobile);
      });
}

// Decides by the user id from the server, not by the number. A stored friend opens the page that
// takes an id; everyone else opens the stranger's page, which is given the searched number
// instead, hence the early return when that is empty.
void ZUAddNewFriendViewController::openUserPage(const std::string& userId, const std::string& mobile) {
  if (mobile.empty()) return;
  // Whether this is a friend goes by who the server says has the number now: a friend's stored
  // number may be one they have left since the friends list came, or none (a friend made on
  // 新的Match or by a match word is stored without it).
  if (auto friendModel = ZUCoreDataIMManager::manager().findFriendByID(userId)) {
    const long long id = tavi::longLongValueOf(friendModel->userId.value_or(""));
    push(ZUScreenWithClass<ZUUserPageScreen>(kZUMyTradeDynamicClass, [id](ZUUserPageScreen& s) {
      s.setUserId(id);
      s.setFrom(1);
    }));
    return;
  }
  push(ZUScreenWithClass<ZUStrangerPageScreen>(kZUStrangerDynamicClass,
                                               [&](ZUStrangerPageScreen& s) { s.setMobile(mobile); }));
}
