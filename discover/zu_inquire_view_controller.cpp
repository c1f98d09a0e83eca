/*
 * Runs the form that asks chosen friends about a stock at a price per friend, and builds that
 * form's views in code. selectedFriends drives the strip, the total and the payment; its first
 * entry is the plus tile, so real friends start at index 1. A change of price or friends passes
 * through isBalanceEnough, which refreshes integrationSpend, the figure later shown in the payment
 * alert and sent to the server. Sending runs in fixed steps: confirm, check the remaining count,
 * start the inquiry, store its track id, send the chat messages, leave the screen. sending_ spans
 * both requests so that a second tap cannot start another payment. Server callbacks hold the
 * screen weakly and do no further work on it once it is gone.
 */
#include "discover/zu_inquire_view_controller.h"

#include <algorithm>
#include <nlohmann/json.hpp>

#include "account/profile/zu_profile_manager.h"
#include "api/zu_https_request_manager.h"
#include "api/zu_request_manager.h"
#include "app/nsstring_verify.h"
#include "app/uiviewcontroller_navbar.h"
#include "app/zu_base_navigation_controller.h"
#include "app/zu_core_data_im_manager.h"
#include "app/zu_hint_tool.h"
#include "app/zu_im_models.h"
#include "app/zu_screen_routes.h"
#include "app/zu_sign_in_alerts.h"
#include "app/zu_stock_code_text.h"
#include "app/zu_text_field.h"
#include "discover/zu_discover_chat.h"
#include "discover/zu_discover_events.h"
#include "discover/zu_discover_view_kit.h"
#include "platform/foundation/dispatch.h"
#include "platform/foundation/json.h"
#include "platform/foundation/log.h"
#include "platform/foundation/text.h"
#include "platform/ui/alert.h"
#include "platform/ui/image.h"
#include "platform/ui/image_view_web_cache.h"
#include "platform/ui/interface_builder.h"
#include "platform/ui/navigation_controller.h"
#include "platform/ui/target_action.h"
#include "quote/zu_q7_data_manager.h"
#include "quotekit/model/stock.h"
#include "usagelog/usage_events.h"

using namespace discover_kit;

namespace {

using Json = nlohmann::ordered_json;
const UIColor kBorder(74.0 / 255, 74.0 / 255, 74.0 / 255, 1);
const UIColor kChosen = rgb(200, 200, 200);
// Each price becomes a button title, and costChoiceAction parses the title back into a number, so
// these must stay plain decimals. The first one has to equal the starting integrationSpendPer in
// initViews, because the first button starts out selected.
constexpr int kPrices[] = {10, 20, 50};

void border(UIView& view) {
  view.layer().setBorderWidth(0.5);
  view.layer().setBorderColor(kBorder);
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Interface files

void ZUInquireCollectionViewCell::render(const ZUInquireFriend& user) {
  if (auto portrait = portraitImageView.lock()) {
    // "plus" is the marker ensurePlaceholder stores as the portrait address; it selects the
    // bundled image instead of a web load.
    if (user.portraitUri == "plus") {
      tavi::setImageWithoutURL(portrait, UIImage::imageNamed("plus"));
    } else {
      tavi::setImageWithURL(portrait, user.portraitUri, nullptr);
    }
  }
  // A note wins over the name. The plus tile has neither, so its label is set to empty text, which
  // also clears what a reused cell showed before.
  if (auto l = nameLabel.lock()) l->setText(user.note.empty() ? user.name : user.note);
}

// Registers builders under nib names; the views are made when a nib is loaded. initViews refers to
// the cell by the same name, so a rename has to be made in both places.
void registerZUInquireNibs() {
  tavi::InterfaceBuilder::registerNib("ZUInquireCollectionViewCell", [](const std::shared_ptr<UIResponder>&) {
    auto cell = tavi::makeUI<ZUInquireCollectionViewCell>(CGRectMake(0, 0, 60, 60));
    cell->setBackgroundColor(UIColor(1, 1, 1, 1));
    cell->contentView()->setBackgroundColor(UIColor(1, 1, 1, 1));
    // Centred in the 60-point cell: 13 + 34 + 13. The radius of 17 is half the side, which makes a
    // circle, and the flexible side margins keep it centred when initLayouts gives the cell
    // another width.
    auto portrait = tavi::makeUI<UIImageView>(CGRectMake(13, 2, 34, 34));
    portrait->layer().setCornerRadius(17);
    portrait->setClipsToBounds(true);
    portrait->setAutoresizingMask(UIViewAutoresizingFlexibleLeftMargin | UIViewAutoresizingFlexibleRightMargin);
    cell->contentView()->addSubview(portrait);
    cell->portraitImageView = portrait;
    auto name = label(*cell->contentView(), CGRectMake(0, 40, 60, 16), 11, kDark);
    name->setTextAlignment(NSTextAlignment::Center);
    name->setAutoresizingMask(UIViewAutoresizingFlexibleWidth);
    cell->nameLabel = name;
    return std::vector<std::shared_ptr<tavi::Object>>{cell};
  });

  tavi::InterfaceBuilder::registerNib("ZUInquireViewController", [](const std::shared_ptr<UIResponder>& owner) {
    auto root = tavi::makeUI<UIView>(UIScreen::mainScreen().bounds());
    root->setBackgroundColor(kBackground);
    const CGFloat w = root->bounds().size.width;
    // The send button keeps its place under the panel where the screen is tall enough and sits along
    // the bottom of a shorter one; the panel then gives up the spare room below its last row (at 400).
    const CGFloat sendY = std::min<CGFloat>(530, root->bounds().size.height - 54);
    // The 84 is the panel's top at 74 plus a gap of 10 above the button. On a screen 568 high the
    // button sits at 514 and the panel is 430 high, ending at 504; at 667 they get their full 530
    // and 440.
    auto panel = box(*root, CGRectMake(10, 74, w - 20, std::min<CGFloat>(440, sendY - 84)));
    panel->layer().setCornerRadius(10);
    panel->setClipsToBounds(true);
    const CGFloat pw = w - 20;
    auto caption = label(*panel, CGRectMake(15, 12, pw - 30, 20), 15, kDark);
    caption->setText("向好友打听一支股票");
    auto field = tavi::makeUI<ZUTextField>(CGRectMake(15, 40, pw - 30, 34));
    field->setPlaceholder("输入股票代码");
    // The field draws its own border (border()), so its text needs room from it.
    field->setLeftView(std::make_shared<UIView>(CGRectMake(0, 0, 8, 34)));
    field->setLeftViewMode(UITextFieldViewMode::Always);
    panel->addSubview(field);
    auto question = tavi::makeUI<UITextView>(CGRectMake(15, 84, pw - 30, 90));
    question->setTextContainerInset({8, 8, 8, 8});
    panel->addSubview(question);
    auto friendsCaption = label(*panel, CGRectMake(15, 184, pw - 30, 18), 13, kGrey);
    friendsCaption->setText("选择好友（最多10人）");
    auto layout = std::make_shared<UICollectionViewFlowLayout>();
    auto strip = tavi::makeUI<UICollectionView>(CGRectMake(15, 206, pw - 30, 122), layout);
    strip->setBackgroundColor(UIColor(1, 1, 1, 1));
    panel->addSubview(strip);
    auto priceCaption = label(*panel, CGRectMake(15, 338, 90, 30), 13, kGrey);
    priceCaption->setText("每人塔豆");
    std::vector<std::weak_ptr<UIButton>> prices;
    // The buttons are 54 wide in steps of 64, so they start at 100, 164 and 228 with gaps of 10.
    for (size_t i = 0; i < std::size(kPrices); ++i) {
      auto price = textButton(*panel, CGRectMake(100 + i * 64, 338, 54, 30), std::to_string(kPrices[i]), 14, kDark);
      prices.push_back(price);
    }
    auto balance = label(*panel, CGRectMake(15, 380, pw / 2 - 15, 20), 13, kGrey);
    auto spend = label(*panel, CGRectMake(pw / 2, 380, pw / 2 - 15, 20), 13, rgb(255, 77, 85));
    spend->setTextAlignment(NSTextAlignment::Right);
    auto send = textButton(*root, CGRectMake(10, sendY, w - 20, 44), "发送打听", 17, UIColor(1, 1, 1, 1));
    send->setBackgroundColor(rgb(255, 77, 85));
    send->layer().setCornerRadius(4);
    // Another kind of owner gets no outlets, only the returned root. The outlets used by the
    // screen's methods are weak, so the view tree under root, handed over by setView, is what
    // keeps the controls alive.
    if (auto screen = std::dynamic_pointer_cast<ZUInquireViewController>(owner)) {
      screen->backView = panel;
      screen->inquireLabel = caption;
      screen->targetTextField = field;
      screen->questionDetailTextView = question;
      screen->inventFriendCollection = strip;
      screen->spendButtons = prices;
      screen->balanceLabel = balance;
      screen->spendLabel = spend;
      screen->sendButton = send;
      screen->setView(root);
    }
    return std::vector<std::shared_ptr<tavi::Object>>{root};
  });
}

// ---------------------------------------------------------------------------------------------
// Loading

void ZUInquireViewController::initViews() {
  setTitle("打听");
  // Both amounts are set before setViewStyle prints the total, and the 10 matches the button that
  // is selected further down.
  integrationSpend = 0;
  integrationSpendPer = 10;
  ensurePlaceholder();
  UIViewControllerNavBar::addLeftBarButtonItem(
      *this, UIImage::imageNamed("icon_nav_Back-1"),
      tavi::bindAction(sharedAs<ZUBaseViewController>(), &ZUBaseViewController::actionBack));
  auto self = sharedAs<ZUInquireViewController>();
  if (auto field = targetTextField.lock()) field->setDelegate(self);
  if (auto question = questionDetailTextView.lock()) question->setDelegate(self);
  if (auto strip = inventFriendCollection.lock()) {
    // The reuse name "invent cell" must match the one cellForItemAtIndexPath asks for.
    strip->registerNib("ZUInquireCollectionViewCell", "invent cell");
    strip->setDataSource(self);
    strip->setDelegate(self);
  }
  for (const auto& weak : spendButtons) {
    if (auto button = weak.lock()) {
      button->addTarget(tavi::bindAction(self, &ZUInquireViewController::costChoiceAction), UIControlEventTouchUpInside);
    }
  }
  if (auto send = sendButton.lock()) {
    send->addTarget(tavi::bindAction(self, &ZUInquireViewController::sendInquire), UIControlEventTouchUpInside);
  }
  // The list comes from the nib registry as a plain view. After this block searchView is either a
  // real search list, hidden on top of the form, or null; showSearchView relies on that and does
  // nothing for null.
  searchView = tavi::InterfaceBuilder::loadObject<UIView>(kZUTradeProcessSearchViewNib);
  if (auto list = std::dynamic_pointer_cast<ZUTradeProcessSearchList>(searchView)) {
    list->setDelegate(self);
    searchView->setHidden(true);
    view()->addSubview(searchView);
  } else {
    searchView.reset();
    TAVI_LOG(Warning, "discover", "the stock search list is not registered; typed codes find nothing");
  }
  for (size_t i = 0; i < spendButtons.size(); ++i) {
    auto button = spendButtons[i].lock();
    if (!button) continue;
    border(*button);
    button->layer().setCornerRadius(2);
    button->setSelected(i == 0);
    button->setBackgroundColor(i == 0 ? kChosen : UIColor(1, 1, 1, 1));
  }
  // Paints the form at once with the balance held so far; the answer to requestBalance paints it
  // again.
  setViewStyle();
  requestBalance();
}

// Fits five tiles to a row from the strip's current width, so it has to run once that width is
// known. On a screen 375 wide the strip is 325: (325 - 12) / 5 gives 62.6, and five tiles with
// four gaps of 2 take 321. Two rows of 60 and one gap of 2 fill the strip's height of 122.
void ZUInquireViewController::initLayouts() {
  auto strip = inventFriendCollection.lock();
  if (!strip) return;
  auto layout = std::make_shared<UICollectionViewFlowLayout>();
  layout->itemSize = CGSizeMake((strip->bounds().size.width - 12) / 5, 60);
  layout->minimumLineSpacing = 2;
  layout->minimumInteritemSpacing = 2;
  strip->setCollectionViewLayout(layout);
}

void ZUInquireViewController::viewWillAppear(bool animated) {
  ZUBaseViewController::viewWillAppear(animated);
  // Reported at each appearance of the screen, not once per instance.
  ZUDiscoverSendEvent(tavi::kUsageEventAsking);
}

// Keeps the rule that index 0 is the plus tile. The other methods depend on it when they skip the
// first entry or treat item 0 as the add button.
void ZUInquireViewController::ensurePlaceholder() {
  if (selectedFriends.empty()) selectedFriends.push_back(ZUInquireFriend{"", "", "", "plus"});
}

// Returns a copy without the plus tile, so callers may keep it while selectedFriends changes. The
// size test also covers an empty list, where begin() + 1 would be invalid.
std::vector<ZUInquireFriend> ZUInquireViewController::chosenFriends() const {
  return selectedFriends.size() <= 1 ? std::vector<ZUInquireFriend>{}
                                     : std::vector<ZUInquireFriend>(selectedFriends.begin() + 1, selectedFriends.end());
}

// Code and name joined by a space, as the field shows a chosen stock; before a choice the text is
// empty. The editing methods use codeOf to get back to the code alone.
std::string ZUInquireViewController::stockText() const { return stockCode.empty() ? "" : stockCode + " " + stockName; }

// Writes the form from the stored values. It runs at load and again when the balance arrives, so
// it must stay repeatable.
void ZUInquireViewController::setViewStyle() {
  if (auto field = targetTextField.lock()) {
    field->setText(stockText());
    border(*field);
    field->setEnabled(true);
  }
  if (auto question = questionDetailTextView.lock()) border(*question);
  if (auto l = balanceLabel.lock()) l->setText("塔豆余额" + std::to_string(integrationBalance) + "豆");
  if (auto l = spendLabel.lock()) l->setText("共计花费" + std::to_string(integrationSpend) + "豆");
}

void ZUInquireViewController::requestBalance() {
  // Over the form, not the window: a slow answer must not keep the bar's back button from the person.
  auto hud = ZUHintTool::tool().showHUD("获取塔豆数量…", 1e6f, view());
  std::weak_ptr<ZUInquireViewController> weak = sharedAs<ZUInquireViewController>();
  ZURequestManager::manager().requestNodeUserWithFunctionName(
      "func_user_point_query", nullptr, Json::object(),
      [weak, hud](const ZUResult& answer, const std::optional<ZUError>& error) {
        // The overlay is hidden before the screen is checked, so it goes away on failure and also
        // when the screen has already closed.
        if (hud) hud->hideAnimated(true);
        auto strong = weak.lock();
        if (!strong) return;
        // A transport error, a missing answer and a non-zero error number all count as failure,
        // and the balance then keeps its earlier value.
        if (error || !answer || ZUErrorNo(*answer) != 0) {
          ZUHintTool::tool().showTextHUD("获取塔豆失败", 1.5f);
          return;
        }
        strong->integrationBalance = static_cast<int32_t>(tavi::integerValue(*answer, "current_amount"));
        strong->setViewStyle();
      });
}

// ---------------------------------------------------------------------------------------------
// Price and friends

bool ZUInquireViewController::isBalanceEnough() {
  // More than a query: it also stores the new total, and callers count on that. Three friends at
  // 20 set integrationSpend to 60 even when the balance is 50 and the result is false. With no
  // friends the total is 0.
  integrationSpend = integrationSpendPer * static_cast<int32_t>(chosenFriends().size());
  return integrationBalance >= integrationSpend;
}

void ZUInquireViewController::updateIntegrationDisplay() {
  // Must come before the label is written, since this call refreshes the total the label prints.
  const bool enough = isBalanceEnough();
  if (!enough) showAlertWithMessage("余额不足");
  // The label always shows the total the payment will ask, also when it is above the balance.
  if (auto l = spendLabel.lock()) l->setText("共计花费" + std::to_string(integrationSpend) + "豆");
}

void ZUInquireViewController::costChoiceAction(UIButton* button) {
  // A tap on the price already chosen changes nothing, so it does not raise the balance alert
  // again.
  if (!button || button->isSelected()) return;
  // The buttons act as one group: the tapped one is selected and the others are cleared in the
  // same pass.
  for (const auto& weak : spendButtons) {
    auto other = weak.lock();
    if (!other) continue;
    const bool chosen = other.get() == button;
    other->setSelected(chosen);
    other->setBackgroundColor(chosen ? kChosen : UIColor(1, 1, 1, 1));
  }
  // The price is read from the title, so "20" becomes 20; a button without a title counts as 0.
  integrationSpendPer = static_cast<int32_t>(std::strtol(button->titleForState(UIControlStateNormal).value_or("0").c_str(), nullptr, 10));
  updateIntegrationDisplay();
}

UICollectionViewCellPtr ZUInquireViewController::cellForItemAtIndexPath(UICollectionView& view, const NSIndexPath& indexPath) {
  auto cell = std::dynamic_pointer_cast<ZUInquireCollectionViewCell>(
      view.dequeueReusableCellWithReuseIdentifier("invent cell", indexPath));
  // The strip's item numbers are indexes into selectedFriends, plus tile included. An item past
  // the end leaves the cell unrendered instead of reading outside the list.
  if (cell && indexPath.item() < static_cast<long>(selectedFriends.size())) {
    cell->render(selectedFriends[static_cast<size_t>(indexPath.item())]);
  }
  return cell;
}

void ZUInquireViewController::didSelectItemAtIndexPath(UICollectionView& view, const NSIndexPath& indexPath) {
  const long item = indexPath.item();
  // Item 0 opens the friend picker; a tap on a friend's tile removes that friend.
  if (item == 0) {
    const long chosen = static_cast<long>(chosenFriends().size());
    if (chosen >= kMaxFriends) {
      ZUHintTool::tool().showTextHUD("打听不能超过10个人", 1.5f);
      return;
    }
    // The picker is told who is already chosen and how many they are, because its result is
    // appended to the present list and does not replace it.
    std::vector<std::shared_ptr<ZUUserModel>> exist;
    for (const auto& f : chosenFriends()) exist.push_back(std::make_shared<ZUUserModel>(f.userId, f.name, f.portraitUri));
    // The setup lambda uses local variables by reference, so it has to run before this method
    // returns.
    auto picker = ZUScreenWithClass<ZUBuildNewGroupScreen>(kZUBuildNewGroupClass, [&](ZUBuildNewGroupScreen& screen) {
      screen.setModelsExit(exist);
      screen.setDelegate(sharedAs<ZUInquireViewController>());
      screen.setCountOfPre(chosen);
      screen.setIsTrack(true);
    });
    if (!picker) return;
    auto navigation = tavi::makeUI<ZUBaseNavigationController>();
    navigation->setViewControllers({picker}, false);
    presentViewController(navigation, true);
    return;
  }
  if (item >= static_cast<long>(selectedFriends.size())) return;
  // The list shrinks before the view is told, because a collection view expects its data source to
  // hold the new count already when items are deleted.
  selectedFriends.erase(selectedFriends.begin() + item);
  view.deleteItemsAtIndexPaths({indexPath});
  updateIntegrationDisplay();
}

void ZUInquireViewController::viewControllerDidSelectedItem(ZUBuildNewGroupViewController&,
                                                           const std::vector<std::shared_ptr<ZUUserModel>>& items) {
  if (items.empty()) return;
  for (const auto& item : items) {
    if (!item) continue;
    selectedFriends.push_back(ZUInquireFriend{item->userId.value_or(""), item->name(), item->note.value_or(""),
                                              item->portraitUri.value_or("")});
  }
  // The verdict is taken for the full list and kept, since the next call may raise the alert and
  // the total is worked out anew below. With a balance of 50 at 20 each, a third friend makes 60:
  // the alert appears, that friend is dropped and the label ends at 40.
  const bool enough = isBalanceEnough();
  updateIntegrationDisplay();
  // Too dear: the last friend of the list is taken off again.
  if (!enough && selectedFriends.size() > 1) {
    selectedFriends.pop_back();
    // The total follows the friends that stay, so the payment asks what the label says.
    isBalanceEnough();
    if (auto l = spendLabel.lock()) l->setText("共计花费" + std::to_string(integrationSpend) + "豆");
  }
  // Reloaded last, so the strip shows the list after any removal.
  if (auto strip = inventFriendCollection.lock()) strip->reloadData();
}

// ---------------------------------------------------------------------------------------------
// Stock field, search list and question

bool ZUInquireViewController::shouldChangeCharactersInRange(UITextField& field, tavi::Utf16Range range,
                                                           const std::string& replacement) {
  if (!NSStringVerify::checkStockCode(replacement)) return false;
  const std::string& text = field.text();
  // The field still holds the old text here, so the text after the edit is put together by hand.
  // With "6000", the cursor at its end and "1" typed, the result is "60001". Offsets are UTF-16
  // units, as in the range.
  const std::string result = tavi::utf16Prefix(text, range.location) + replacement +
                             tavi::utf16SubstringFrom(text, range.end());
  // Cut to six so that the query text can equal the trimmed field text, which searchStockCode
  // compares when the answer arrives.
  searchStockCode(tavi::utf16Prefix(result, 6));
  std::weak_ptr<UITextField> weakField = std::dynamic_pointer_cast<UITextField>(field.sharedAs<UIView>());
  // The edit takes effect only after this method returns true, so trimming has to wait a moment;
  // done here, it would work on the old text.
  tavi::dispatchAfter(0.1, [weakField] {
    if (auto f = weakField.lock()) f->setText(ZUStockCodeText::codeOf(f->text()));
  });
  return true;
}

void ZUInquireViewController::textFieldDidBeginEditing(UITextField& field) {
  // A chosen stock shows as code and name. The name is taken off for editing, and the search
  // starts at once with the code.
  const std::string code = ZUStockCodeText::codeOf(field.text());
  if (code != field.text()) field.setText(code);
  searchStockCode(field.text());
}

void ZUInquireViewController::textFieldDidEndEditing(UITextField& field) {
  // While the list is open the typed text stays. Otherwise the field goes back to the chosen
  // stock, or to empty when there is none.
  if (!isKeepShowSearchView) field.setText(stockText());
}

void ZUInquireViewController::searchStockCode(const std::string& text) {
  // Empty text starts no search and leaves the list as it is.
  if (text.empty()) return;
  // The list slides in only when it is not already open, so further typing does not restart the
  // animation.
  if (!isKeepShowSearchView) showSearchView();
  std::weak_ptr<UIView> weakList = searchView;
  std::weak_ptr<UITextField> weakField = targetTextField;
  ZUQ7DataManager::manager().queryStocks(text, 0, [weakList, weakField, text](std::shared_ptr<VTStockList> stocks) {
    if (!stocks) return;
    // The answer comes on the quote session's thread, and may come after the answer to a later
    // text: one for a text the field no longer holds is dropped. The field is cut to six code
    // characters a moment after each change.
    tavi::dispatchMain([weakList, weakField, stocks, text] {
      auto field = weakField.lock();
      // Without a field there is nothing to compare, and the check on the list below decides
      // whether the answer is used.
      if (field && ZUStockCodeText::codeOf(field->text()) != text) return;
      if (auto list = std::dynamic_pointer_cast<ZUTradeProcessSearchList>(weakList.lock())) {
        list->renderSearchStockList(*stocks);
      }
    });
  });
}

void ZUInquireViewController::showSearchView() {
  if (!searchView) return;
  const CGRect bounds = view()->bounds();
  // The list comes up to just below the stock field: over the field it would hide the code being
  // typed and where the typing goes.
  CGFloat top = 50;
  if (auto field = targetTextField.lock(); field && field->superview()) {
    // Field and list have different parents, so the field's bottom edge is converted to the
    // screen's view. At the built positions that is 74 + 40 + 34 = 148; the 50 is a lower limit
    // and the fallback without a field.
    top = std::max(top, CGRectGetMaxY(field->convertRectToView(field->bounds(), view().get())));
  }
  const CGFloat height = bounds.size.height - top;
  searchView->setHidden(false);
  isKeepShowSearchView = true;
  // Placed just below the bottom edge first, to give the animation its starting point.
  searchView->setFrame(CGRectMake(0, bounds.size.height, bounds.size.width, height));
  std::weak_ptr<UIView> list = searchView;
  UIView::animateWithDuration(0.3, [list, bounds, top, height] {
    if (auto l = list.lock()) l->setFrame(CGRectMake(0, top, bounds.size.width, height));
  });
}

void ZUInquireViewController::tradeProcessSearchViewDidChoseStock(const std::shared_ptr<VTStock>& stock) {
  if (!stock) return;
  stockCode = stock->stockCode;
  stockName = stock->stockName;
  stockType = stock->codeType();
  if (auto field = targetTextField.lock()) field->setText(stockText());
  // Cleared before editing ends, because textFieldDidEndEditing writes the chosen stock into the
  // field only when this flag is false.
  isKeepShowSearchView = false;
  view()->endEditing(true);
  if (searchView) searchView->setHidden(true);
}

bool ZUInquireViewController::shouldChangeTextInRange(UITextView& view, tavi::Utf16Range range,
                                                     const std::string& replacement) {
  // Compares the whole replacement, so a sign is refused when it is entered by itself.
  for (const char* refused : {"•", "¥", "£", "€"}) {
    if (replacement == refused) return false;
  }
  // The length after the edit, in UTF-16 units: 10 units with 3 replaced by 5 give 12. The range
  // is capped at the text length because the subtraction is unsigned and would wrap round.
  const size_t length = tavi::utf16Length(view.text()) - std::min(range.length, tavi::utf16Length(view.text())) +
                        tavi::utf16Length(replacement);
  return length <= kMaxQuestion;
}

// ---------------------------------------------------------------------------------------------
// Sending

void ZUInquireViewController::sendInquire() {
  // Only asks for confirmation; nothing is sent until the person agrees. Friends are checked
  // before the alert and the stock after it, in requestInquire.
  if (sending_) return;
  if (chosenFriends().empty()) {
    ZUHintTool::tool().showTextHUD("请选择打听好友", 1.5f);
    return;
  }
  auto alert = UIAlertController::alertControllerWithTitle(
      "支付", std::to_string(integrationSpend) + "塔豆，打听此消息", UIAlertControllerStyle::Alert);
  alert->addAction(UIAlertAction::actionWithTitle("取消", UIAlertActionStyle::Cancel));
  std::weak_ptr<ZUInquireViewController> weak = sharedAs<ZUInquireViewController>();
  alert->addAction(UIAlertAction::actionWithTitle("确定", UIAlertActionStyle::Default, [weak](UIAlertAction&) {
    if (auto strong = weak.lock()) strong->requestInquire();
  }));
  presentViewController(alert, true);
  ZUSignInAlerts::closeAtSignOut(alert);
}

void ZUInquireViewController::requestInquire() {
  auto field = targetTextField.lock();
  // Typed text alone is not enough: the request carries stockCode, which is filled when a stock is
  // picked from the list.
  if (!field || field->text().empty() || stockCode.empty()) {
    ZUHintTool::tool().showTextHUD("请输入需要打听的股票", 1.0f);
    return;
  }
  if (sending_) return;
  // Set before the first request and held through the second. It is cleared here when asking is
  // refused, and otherwise by the answer to startInquiry.
  sending_ = true;
  // The waiting overlay stays until the start answers.
  ZUHintTool::tool().showHUD("发送打听", 1e6f, view());
  std::weak_ptr<ZUInquireViewController> weak = sharedAs<ZUInquireViewController>();
  ZUHttpsRequestManager::manager().requestInquireCountWithInfo(
      Json::object(), [weak](const ZUResult& answer, const std::optional<ZUError>& error) {
        auto strong = weak.lock();
        if (!strong) return;
        const bool canAsk = !error && answer && tavi::integerValue(*answer, "num") > 0;
        if (!canAsk) {
          strong->sending_ = false;
          ZUHintTool::tool().hideHUDInView(strong->view());
          // This text appears only when the server answered without a usable count; after a failed
          // request the overlay just closes.
          if (!error && answer) ZUHintTool::tool().showTextHUD("今天已经没有打听次数了", 1.5f);
          return;
        }
        strong->startInquiry();
      });
}

void ZUInquireViewController::startInquiry() {
  Json users = Json::array();
  for (const auto& f : chosenFriends()) users.push_back(f.userId);
  std::string question;
  if (auto q = questionDetailTextView.lock()) question = q->text();
  // Three friends at 20 give three ids, mod_total 60 and mod_avg 20. The two agree because each
  // change of price or friends refreshes integrationSpend before control returns to the form.
  const Json params{{"user_list", users},          {"track_stockcode", stockCode},
                    {"track_stockname", stockName}, {"mod_total", integrationSpend},
                    {"mod_avg", integrationSpendPer}, {"effective_time", 360},
                    {"track_content", question},    {"track_stocktype", stockType}};
  std::weak_ptr<ZUInquireViewController> weak = sharedAs<ZUInquireViewController>();
  ZUHttpsRequestManager::manager().requestSendInquireWithInfo(
      params, [weak](const ZUResult& answer, const std::optional<ZUError>& error) {
        auto strong = weak.lock();
        if (!strong) return;
        strong->sending_ = false;
        ZUHintTool::tool().hideHUDInView(strong->view());
        if (error || !answer) {
          // The text used when the server gives no reason; a non-empty error_info takes its place.
          std::string text = "余额不足";
          if (error && error->userInfo) {
            const std::string info = tavi::stringValue(*error->userInfo, "error_info");
            if (!info.empty()) text = info;
          }
          ZUHintTool::tool().showTextHUD(text, 1.0f);
          return;
        }
        ZUHintTool::tool().showTextHUD("发送成功", 1.0f);
        ZUDiscoverSendEvent(tavi::kUsageEventAsked);
        // Stored before announce, since each chat message carries this id.
        strong->trackId = tavi::stringValue(*answer, "track_id");
        strong->announce(strong->chosenFriends());
        if (auto navigation = strong->navigationController()) navigation->popViewControllerAnimated(true);
      });
}

// Five at once and the rest a second later; the later batch reads the screen as it is then.
void ZUInquireViewController::announce(const std::vector<ZUInquireFriend>& friends) {
  // Captures nothing and takes the screen as an argument, so the delayed call can hold its own
  // copy and use it after this method has returned.
  auto send = [](ZUInquireViewController& screen, const std::vector<ZUInquireFriend>& batch) {
    std::vector<std::string> users;
    for (const auto& f : batch) users.push_back(f.userId);
    std::string question;
    if (auto q = screen.questionDetailTextView.lock()) question = q->text();
    auto& profile = ZUProfileManager::manager();
    ZUDiscoverSendInquiry(users, Json{{"title", kTitle}, {"trackId", screen.trackId}, {"stockName", screen.stockName},
                                      {"stockCode", screen.stockCode}, {"stockType", screen.stockType},
                                      {"content", question}, {"userId", profile.userId().value_or("")},
                                      {"userName", profile.nickName().value_or("")},
                                      {"portrait", profile.userAvatar().value_or("")}});
  };
  // A list that fits the first batch goes out in one call. With eight friends, five are sent now
  // and three a second later.
  if (friends.size() <= kFirstBatch) return send(*this, friends);
  send(*this, std::vector<ZUInquireFriend>(friends.begin(), friends.begin() + kFirstBatch));
  const std::vector<ZUInquireFriend> rest(friends.begin() + kFirstBatch, friends.end());
  // Held strongly, unlike in the request callbacks: the caller pops the screen right after this,
  // and the second batch still needs its stock, question and track id. The friends of that batch
  // are copied now, so later changes to the strip do not affect them.
  auto keep = sharedAs<ZUInquireViewController>();
  tavi::dispatchAfter(1.0, [keep, rest, send] { send(*keep, rest); });
}
