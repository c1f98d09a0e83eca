/*
 * Lets the user choose stocks from the account's holdings and search around the current position
 * for people who hold the same ones. The holdings answer fills userStockArray_, and the choice
 * refers to it by index: one flag per holding, shared with the carousel, and chosenOrder_, which
 * keeps the indexes in the order of choosing. Carousel taps and tag deletions must keep those two
 * in step before the collection redraws, with tags in section 0 and found users in section 1. A
 * find runs from the chosen codes through the position and the request to answerFind, and a tap on
 * a found user lays a card over the screen. The views come from builders registered at the end,
 * which must be registered before any view is loaded.
 */
#include "match/zu_match_stock_view_controller.h"

#include <algorithm>
#include <cmath>
#include <nlohmann/json.hpp>

#include "account/profile/zu_profile_manager.h"
#include "api/zu_https_request_manager.h"
#include "platform/foundation/text.h"
#include "quotekit/views/rise_fall_colors.h"
#include "app/uilabel_size.h"
#include "app/uiviewcontroller_navbar.h"
#include "app/zu_hint_tool.h"
#include "app/zu_screen_routes.h"
#include "app/zu_location_manager.h"
#include "match/zu_match_common.h"
#include "platform/foundation/dispatch.h"
#include "platform/foundation/json.h"
#include "platform/ui/button.h"
#include "platform/ui/constraint.h"
#include "platform/ui/constraint_maker.h"
#include "platform/ui/image.h"
#include "platform/ui/image_view.h"
#include "platform/ui/image_view_web_cache.h"
#include "platform/ui/interface_builder.h"
#include "platform/ui/label.h"
#include "platform/ui/navigation_controller.h"
#include "platform/ui/window.h"
#include "trade/trade_routes.h"

using zumatch::grey;

namespace {

using Json = nlohmann::ordered_json;
namespace zu_match_stock_view_controller {
constexpr float kHintDelay = 2;
}  // namespace zu_match_stock_view_controller
// An upper limit for the waiting message; answerFind and the branch without a position both take
// it down sooner.
constexpr float kFindingDelay = 10;
constexpr int kFriendAddChannel = 1;
// "昨日收益：" is five characters; the figure that follows is coloured.
constexpr size_t kIncomeFigureStart = 5;

}  // namespace

// ---- The tag of a chosen stock

void ZUMatchStockTagCollectionViewCell::awakeFromNib() {
  UICollectionViewCell::awakeFromNib();
  if (auto box = boxView.lock()) zumatch::border(*box, grey(228), 1, 6);
}

void ZUMatchStockTagCollectionViewCell::render(const std::string& name) {
  if (auto label = stockNameLabel.lock()) label->setText(name);
}

// Hands over the cell itself and no index, because a tag's position changes as others are deleted;
// the controller looks the position up when the tap comes.
void ZUMatchStockTagCollectionViewCell::actionDelete() {
  if (deleteBlock) deleteBlock(*this);
}

// ---- A user found

void ZUMatchStockUserCollectionViewCell::renderUserDict(const Json& user) {
  if (auto label = nameLabel.lock()) label->setText(tavi::stringValue(user, "nick_name"));
  if (auto avatar = avatarImageView.lock()) {
    tavi::setImageWithURL(avatar, tavi::stringValue(user, "user_avatar"), UIImage::imageNamed("icon_avatar_default"));
  }
  // Only a value of 0 gives the female mark. A record without the field falls through to the male
  // one, like any other number.
  const auto* sex = tavi::jsonFind(user, "sex");
  sexIconName = sex && tavi::integerValue(*sex) == 0 ? "icon_female" : "icon_male";
  if (auto icon = sexIcon.lock()) icon->setImage(UIImage::imageNamed(sexIconName));
}

// The grid's cells are a third of the screen's width square (115 points at 375, 96 at 320). The
// avatar, the name and the sex mark keep their places in a cell of 115 and move up and shrink with a
// smaller one, so that the name stays inside it; the width only centres the avatar and widens the name.
void ZUMatchStockUserCollectionViewCell::layoutSubviews() {
  UICollectionViewCell::layoutSubviews();
  auto box = boxView.lock();
  auto avatar = avatarImageView.lock();
  auto name = nameLabel.lock();
  auto sex = sexIcon.lock();
  // The outlets are weak, so each one is locked and checked before anything is placed; a cell that
  // lacks one keeps the frames it had.
  if (!box || !avatar || !name || !sex) return;
  constexpr CGFloat kFullSide = 115;
  const CGSize size = box->bounds().size;
  // Capped at 1, so a cell taller than 115 does not enlarge its content. For a height of 96 the
  // scale is about 0.835: the avatar's side becomes 47, its top 13 and the name's top 67, so the
  // 20-point name ends at 87, inside the cell.
  const CGFloat scale = std::min<CGFloat>(1, size.height / kFullSide);
  const CGFloat side = std::round(56 * scale);
  avatar->setFrame(CGRectMake((size.width - side) / 2, std::round(16 * scale), side, side));
  // Half the side makes the avatar a circle. The side depends on the cell's size, so the radius
  // has to be set again with each layout.
  avatar->layer().setCornerRadius(side / 2);
  const CGFloat nameY = std::round(80 * scale);
  // The name runs from 8 to 23 points short of the right edge, exactly where the sex mark begins.
  // In a cell 115 wide that is 8 to 92, with the mark from 92 to 106. Change 31 and 23 together.
  name->setFrame(CGRectMake(8, nameY, size.width - 31, 20));
  sex->setFrame(CGRectMake(size.width - 23, nameY + 3, 14, 14));
}

std::shared_ptr<ZUMatchUserEmptyView> ZUMatchUserEmptyView::create() {
  return tavi::InterfaceBuilder::loadObject<ZUMatchUserEmptyView>("ZUMatchUserEmptyView");
}

// ---- The card of a user

ZUMatchStockUserInfoAlertView::~ZUMatchStockUserInfoAlertView() = default;

std::shared_ptr<ZUMatchStockUserInfoAlertView> ZUMatchStockUserInfoAlertView::create() {
  return tavi::InterfaceBuilder::loadObject<ZUMatchStockUserInfoAlertView>("ZUMatchStockUserInfoAlertView");
}

// Returns null when the card cannot be loaded. The caller on this screen drops the returned
// pointer, so the card lives through its place in the host's view tree until actionCancel removes
// it. The card covers the host's whole bounds, which puts its dimmed background over everything
// beneath.
std::shared_ptr<ZUMatchStockUserInfoAlertView> ZUMatchStockUserInfoAlertView::showInView(UIViewController& controller,
                                                                                      const Json& userInfoDict) {
  auto card = create();
  if (!card) return nullptr;
  card->setUserInfoDict(userInfoDict);
  auto host = controller.view();
  card->setFrame(host->bounds());
  host->addSubview(card);
  return card;
}

// Before a record is set this gives a shared null value, so a lookup such as the one in
// actionMatchUser finds no field and needs no check of its own. The reference to a real record
// lasts until the next setUserInfoDict, which replaces the object.
const nlohmann::ordered_json& ZUMatchStockUserInfoAlertView::userInfoDict() const {
  static const Json none;
  return userInfoDict_ ? *userInfoDict_ : none;
}

void ZUMatchStockUserInfoAlertView::awakeFromNib() {
  UIView::awakeFromNib();
  if (auto box = infoBoxView.lock()) {
    box->layer().setCornerRadius(6);
    box->setClipsToBounds(true);
  }
  // The mark stays hidden until a friend request has been answered without an error.
  if (auto matched = matchedImageView.lock()) matched->setHidden(true);
  // Half of the button's 30-point height, which rounds its ends fully; the same holds for the
  // cancel button below.
  if (auto button = matchButton.lock()) button->layer().setCornerRadius(15);
  if (auto button = cancelButton.lock()) {
    button->layer().setCornerRadius(15);
    button->layer().setBorderWidth(1);
    button->layer().setBorderColor(grey(117));
  }
  if (auto avatar = avatarImageView.lock()) {
    zumatch::border(*avatar, UIColor(1, 1, 1, 0.5), 4, 50);
  }
}

// Keeps its own copy of the record, since the controller may replace its list of found users while
// the card is open, and actionMatchUser reads the id later.
void ZUMatchStockUserInfoAlertView::setUserInfoDict(const Json& record) {
  userInfoDict_ = std::make_unique<Json>(record);
  if (auto avatar = avatarImageView.lock()) tavi::setImageWithURL(avatar, tavi::stringValue(record, "user_avatar"), nullptr);
  if (auto label = nicknameLabel.lock()) label->setText(tavi::stringValue(record, "nick_name"));
  if (auto label = profileLabel.lock()) label->setText(tavi::oneLine(tavi::stringValue(record, "profile")));
  if (auto label = stockNameLabel.lock()) label->setText("重仓股票：" + tavi::stringValue(record, "stock_name"));
  if (auto label = incomeLabel.lock()) {
    const float ratio = zumatch::incomeRatio(record);
    NSMutableAttributedString income("昨日收益：" + zumatch::percentText(ratio * 100));
    const UIColor colour = tavi::changeColor(ratio, grey(206));
    TextAttributes figure;
    figure.foregroundColor = colour;
    // The range is a start and a length, so the length must leave out the five characters before
    // the figure. With a six-character figure the text is 11 long and the range is {5, 6}. Each of
    // the five label characters is a single UTF-16 unit, which is why counting characters works
    // here; a changed label needs a changed kIncomeFigureStart.
    income.addAttributes(figure, tavi::Utf16Range{kIncomeFigureStart, income.length() - kIncomeFigureStart});
    label->setAttributedText(income);
  }
}

// Sends the request for the record on show and reveals the mark when the answer carries no error.
// A record without user_id sends nothing. The card is captured weakly because the user may close
// it before the answer arrives.
void ZUMatchStockUserInfoAlertView::actionMatchUser() {
  const auto* id = tavi::jsonFind(userInfoDict(), "user_id");
  if (!id) return;
  std::weak_ptr<ZUMatchStockUserInfoAlertView> weak = sharedAs<ZUMatchStockUserInfoAlertView>();
  ZUHttpsRequestManager::manager().requestFriendAddWithToUserId(
      tavi::integerValue(*id), kFriendAddChannel, [weak](const ZUResult&, const std::optional<ZUError>& error) {
        auto self = weak.lock();
        if (!self || error) return;
        if (auto matched = self->matchedImageView.lock()) matched->setHidden(false);
      });
}

void ZUMatchStockUserInfoAlertView::actionCancel() { removeFromSuperview(); }

// ---- The screen

ZUMatchStockViewController::ZUMatchStockViewController()
    : ZUBaseViewController("ZUMatchStockViewController"),
      userStockArray_(std::make_unique<Json>(Json::array())),
      userStockChoseStatusArray_(std::make_shared<ZUMatchChoseStatusArray>()),
      findUserArray_(std::make_unique<Json>(Json::array())) {}

ZUMatchStockViewController::~ZUMatchStockViewController() = default;

// Created on first use and then kept, so the blocks, the constraints and the later redraws all
// reach the same carousel.
std::shared_ptr<ZUMatchStockHoldCollectionViewCell> ZUMatchStockViewController::stockHoldView() {
  if (!stockHoldView_) stockHoldView_ = ZUMatchStockHoldCollectionViewCell::create();
  return stockHoldView_;
}

std::shared_ptr<UICollectionView> ZUMatchStockViewController::collectionView() {
  if (!collectionView_) {
    auto layout = std::make_shared<UICollectionViewLeftAlignedLayout>();
    // userCellSize relies on these gaps to fit three cells in a row; widening them without
    // changing it pushes the third cell to the next line.
    layout->minimumInteritemSpacing = 0.5;
    layout->minimumLineSpacing = 0.5;
    collectionView_ = tavi::makeUI<UICollectionView>(CGRectZero, layout);
    collectionView_->setBackgroundColor(grey(244));
    const UIEdgeInsets inset{10, 15, 0, 15};
    collectionView_->setContentInset(inset);
    // This platform's flow layout lines up items over the whole width and leaves the content inset
    // out of it; the right inset keeps the lines within the width the insets leave.
    layout->sectionInset = UIEdgeInsets{0, 0, 0, inset.left + inset.right};
    auto self = sharedAs<ZUMatchStockViewController>();
    collectionView_->setDataSource(self);
    collectionView_->setDelegate(self);
  }
  return collectionView_;
}

std::shared_ptr<ZUMatchUserEmptyView> ZUMatchStockViewController::matchUserEmptyView() {
  if (!matchUserEmptyView_) matchUserEmptyView_ = ZUMatchUserEmptyView::create();
  return matchUserEmptyView_;
}

// Starts the choice afresh and asks for the holdings. The new flag array is empty until the answer
// sizes it, so choseOneStock ignores any index that arrives before then.
void ZUMatchStockViewController::initDatas() {
  userStockChoseStatusArray_ = std::make_shared<ZUMatchChoseStatusArray>();
  chosenOrder_.clear();
  requestHoldings();
}

void ZUMatchStockViewController::initViews() {
  setTitle("Match相同股票");
  UIViewControllerNavBar::addLeftBarButtonItem(
      *this, UIImage::imageNamed("icon_nav_Back-1"),
      tavi::bindAction(sharedAs<ZUBaseViewController>(), &ZUBaseViewController::actionBack));
  if (auto button = findButton.lock()) {
    button->layer().setCornerRadius(20);
    button->setClipsToBounds(true);
    // Nothing can be searched or traded until the holdings are known; requestHoldings shows the
    // button when its answer comes without an error.
    button->setHidden(true);
  }
  auto carousel = stockHoldView();
  // The controller owns the carousel and the carousel owns these blocks, so a strong capture would
  // form a cycle that keeps both alive.
  std::weak_ptr<ZUMatchStockViewController> weak = sharedAs<ZUMatchStockViewController>();
  carousel->actionChoseOneStockBlock = [weak](long index) {
    if (auto self = weak.lock()) self->choseOneStock(index);
  };
  carousel->actionTradeQuickOpenBlock = [weak] {
    if (auto self = weak.lock()) self->actionTradeQuickOpen();
  };
  carousel->actionTradeLoginBlock = [weak] {
    if (auto self = weak.lock()) self->actionTradeLogin();
  };
  view()->addSubview(carousel);
  auto collection = collectionView();
  view()->addSubview(collection);
  // The empty view is a child of the collection and covers its cells while it is visible, so each
  // change to the choice or the results must also decide whether to hide it.
  if (auto empty = matchUserEmptyView()) collection->addSubview(empty);
  // Both cell kinds must be registered before the collection first dequeues one. The identifiers
  // double as the names under which the builders are registered below.
  collection->registerNib(ZUMatchStockTagCollectionViewCell::kIdentifier, ZUMatchStockTagCollectionViewCell::kIdentifier);
  collection->registerNib(ZUMatchStockUserCollectionViewCell::kIdentifier, ZUMatchStockUserCollectionViewCell::kIdentifier);
}

// Pins the carousel under the top guide and the collection under the carousel. Both views must
// already be in the view tree, which initViews sees to, because constraints can only join views
// with a common ancestor.
void ZUMatchStockViewController::initLayouts() {
  std::weak_ptr<UIView> weakView = view();
  auto guide = tavi::topLayoutGuide(sharedAs<UIViewController>());
  tavi::makeConstraints(stockHoldView(), [weakView, guide](tavi::ConstraintMaker& make) {
    auto v = weakView.lock();
    if (!v) return;
    make.top().equalTo(tavi::anchor(guide, NSLayoutAttribute::Bottom));
    make.left().right().equalTo(v);
    make.height().equalTo(kCarouselHeight);
  });
  // The collection starts where the carousel ends, so that no bar above the view hides its first
  // row, and leaves the bottom to the find button.
  std::weak_ptr<UIView> weakCarousel = stockHoldView();
  tavi::makeConstraints(collectionView(), [weakView, weakCarousel](tavi::ConstraintMaker& make) {
    auto v = weakView.lock();
    auto carousel = weakCarousel.lock();
    if (!v || !carousel) return;
    make.top().equalTo(tavi::anchor(carousel, NSLayoutAttribute::Bottom));
    make.left().right().equalTo(v);
    // The strip left free is kBottomHeight tall, the same constant from which the find button's
    // place is worked out in its builder, so the two cannot overlap when the constant changes.
    make.bottom().equalTo(tavi::anchor(v, NSLayoutAttribute::Bottom)).offset(-kBottomHeight);
  });
  // The empty view fills the collection as the collection's frame follows its constraints.
  if (auto empty = matchUserEmptyView()) {
    empty->setFrame(collectionView()->bounds());
    empty->setAutoresizingMask(UIViewAutoresizingFlexibleWidth | UIViewAutoresizingFlexibleHeight);
  }
}

// Asks for the account's holdings and sets the screen up for one of two cases: with holdings the
// carousel and tags are redrawn for choosing, and without any the bottom button leads to trading.
// The answer may come after the screen is gone, hence the weak pointer.
void ZUMatchStockViewController::requestHoldings() {
  auto& profile = ZUProfileManager::manager();
  const std::string account = profile.simulatorAccount().value_or("");
  std::weak_ptr<ZUMatchStockViewController> weak = sharedAs<ZUMatchStockViewController>();
  ZUHttpsRequestManager::manager().requestUserStockQueryWithCompanyId(
      profile.simulatorCompanyId().value_or(""), account, account, ZUProfileManager::simulatorTradePassword(),
      [weak](const ZUResult& result, const std::optional<ZUError>& error) {
        auto self = weak.lock();
        // After an error the earlier list and choice stay as they were, and a button that has not
        // been shown yet stays hidden.
        if (!self || error) return;
        auto button = self->findButton.lock();
        if (button) button->setHidden(false);
        // An answer that is missing or is not an array counts as an empty list and takes the path
        // for no holdings.
        const Json list = result && result->is_array() ? *result : Json::array();
        *self->userStockArray_ = list;
        // The entries are indexes into the list just replaced; kept, they would point at other
        // stocks or past the end.
        self->chosenOrder_.clear();
        if (!list.empty()) {
          // The flags must match the new list in number before the carousel receives them, since
          // both are addressed by the same index. The array is filled in place and shared, so a
          // change made on either side is seen by the other.
          self->userStockChoseStatusArray_->assign(list.size(), false);
          self->stockHoldView()->renderUserStockArray(list, self->userStockChoseStatusArray_);
          self->collectionView()->reloadSections({0});
          return;
        }
        self->stockHoldView()->renderUserStockArray(list, self->userStockChoseStatusArray_);
        if (button) {
          button->setTitle("去交易", UIControlStateNormal);
          // The button no longer finds: a tap that also ran the find would warn "请选择股票"
          // over the trade screen it opens.
          button->removeTarget(self.get(), &ZUMatchStockViewController::actionFind, UIControlEventTouchUpInside);
          button->addTarget(self, &ZUMatchStockViewController::actionTrade, UIControlEventTouchUpInside);
        }
      });
}

// Copies the chosen holdings in the order they were chosen, not in list order: with chosenOrder_
// {2, 0} the result is holding 2 followed by holding 0.
nlohmann::ordered_json ZUMatchStockViewController::chosedUserStockArray() const {
  Json chosen = Json::array();
  for (size_t held : chosenOrder_) chosen.push_back((*userStockArray_)[held]);
  return chosen;
}

void ZUMatchStockViewController::setFindTitle(const std::string& title) {
  if (auto button = findButton.lock()) button->setTitle(title, UIControlStateNormal);
}

// Brings chosenOrder_ into line with a flag that must already have its new value, since this
// method reads the flag and does not change it. A set flag appends the holding and a cleared one
// removes it. Starting from {3}, choosing 1 gives {3, 1}, and then clearing 3 leaves {1}. An index
// outside either array is ignored.
void ZUMatchStockViewController::choseOneStock(long index) {
  const auto i = static_cast<size_t>(index);
  if (index < 0 || i >= userStockChoseStatusArray_->size() || i >= userStockArray_->size()) return;
  if ((*userStockChoseStatusArray_)[i]) {
    chosenOrder_.push_back(i);
  } else {
    // Removes by value: i is the holding's index, not its position in chosenOrder_.
    std::erase(chosenOrder_, i);
  }
  if (!userStockChoseStatusArray_->empty()) matchUserEmptyView()->setHidden(true);
  // After a find the title shows a count, which no longer fits once the choice has changed.
  setFindTitle("寻找");
  // Only the tags are redrawn; people found earlier stay in section 1 until the next answer or
  // until the last tag is deleted.
  collectionView()->reloadSections({0});
}

void ZUMatchStockViewController::deleteTagAtIndex(long index) {
  // The tap's position may be gone by the time the queued deletion runs (two quick taps).
  if (index < 0 || static_cast<size_t>(index) >= chosenOrder_.size()) return;
  // The index is a tag's position and has to be turned into a holding's index before the flag is
  // cleared. With chosenOrder_ {4, 1} and index 0, flag 4 is cleared and {1} remains. The value
  // must be read before the erase, which moves the later entries down.
  const size_t held = chosenOrder_[static_cast<size_t>(index)];
  if (held < userStockChoseStatusArray_->size()) (*userStockChoseStatusArray_)[held] = false;
  chosenOrder_.erase(chosenOrder_.begin() + index);
  // The carousel shares the flags but is not told that one changed, so it has to be redrawn to
  // drop its mark.
  stockHoldView()->reloadData();
  collectionView()->reloadData();
  setFindTitle("寻找");
  // Without a chosen stock the people found no longer answer any question, so they are cleared and
  // the hint to choose a stock returns.
  if (chosenOrder_.empty()) {
    *findUserArray_ = Json::array();
    collectionView()->reloadData();
    matchUserEmptyView()->setHidden(false);
  } else {
    matchUserEmptyView()->setHidden(true);
  }
}

// Stops an empty choice here, so the request always carries at least one stock.
void ZUMatchStockViewController::actionFind() {
  if (chosenOrder_.empty()) {
    ZUHintTool::tool().showTextHUD("请选择股票", zu_match_stock_view_controller::kHintDelay, view());
    return;
  }
  requestFindUserOfStock();
}

// Gathers the codes, waits for a position and then sends the search. The codes are copied into the
// block, so a tag deleted while the position is awaited does not change the search already begun.
void ZUMatchStockViewController::requestFindUserOfStock() {
  Json codes = Json::array();
  for (size_t held : chosenOrder_) codes.push_back(tavi::stringValue((*userStockArray_)[held], "stock_code"));
  ZUHintTool::tool().showTextHUDWithIndicator("正在查找...", kFindingDelay, view());
  auto& location = ZULocationManager::sharedLocationManager();
  location.startLocation();
  std::weak_ptr<ZUMatchStockViewController> weak = sharedAs<ZUMatchStockViewController>();
  location.setGetLocationBlock([weak, codes](double longitude, double latitude) {
    auto self = weak.lock();
    if (!self) return;
    // A zero in either coordinate counts as no position. The waiting message is taken down here
    // because answerFind, which otherwise does it, will not run.
    if (longitude == 0 || latitude == 0) {
      ZUHintTool::tool().hideHUDInView(self->view());
      zumatch::answerNoPosition(self);
      return;
    }
    // The inner block takes the weak pointer again and not self, so a pending request does not
    // keep a closed screen alive.
    ZUHttpsRequestManager::manager().requestUserListOfMatchStockWithStocks(
        codes, longitude, latitude, kFindDistance, [weak](const ZUResult& result, const std::optional<ZUError>& error) {
          if (auto screen = weak.lock()) screen->answerFind(result, error);
        });
  });
}

// Ends a find in every case. An error, a missing result or one that is not an array all become an
// empty list, so the old people disappear and the button reports 0. Only section 1 is redrawn, as
// the tags have not changed.
void ZUMatchStockViewController::answerFind(const ZUResult& result, const std::optional<ZUError>& error) {
  ZUHintTool::tool().hideHUDInView(view());
  *findUserArray_ = !error && result && result->is_array() ? *result : Json::array();
  collectionView()->reloadSections({1});
  setFindTitle(tavi::format("共找到%li人", static_cast<long>(findUserArray_->size())));
  // Hidden even when nobody was found: the hint asks for a choice of stock, and one has been made.
  // The count in the button's title is then what tells the user.
  matchUserEmptyView()->setHidden(true);
}

// Does nothing if the screen could not be made or this controller is not inside a navigation
// controller, so callers can pass on a factory's result unchecked.
void ZUMatchStockViewController::pushScreen(const std::shared_ptr<UIViewController>& screen) {
  auto nav = navigationController();
  if (screen && nav) nav->pushViewController(screen, true);
}

// Takes over the bottom button from actionFind once the holdings come back empty.
void ZUMatchStockViewController::actionTrade() {
  pushScreen(ZUScreenWithClass<ZUTradeProcessScreen>(kZUTradeProcessClass,
                                                     [](ZUTradeProcessScreen& s) { s.setSelectedTabIndex(0); }));
}

void ZUMatchStockViewController::actionTradeLogin() {
  auto& profile = ZUProfileManager::manager();
  pushScreen(ZUScreenWithClass<ZUTradeLoginScreen>(kZUTradeLoginClass, [&](ZUTradeLoginScreen& s) {
    s.setFundAccount(profile.currentAccount());
    s.setCompanyId(profile.currentCompanyId());
  }));
}

void ZUMatchStockViewController::actionTradeQuickOpen() {
  pushScreen(ZUViewControllerFactory::viewControllerWithClass(kZUQuickOpenAccountClass));
}

// ---- The collection

long ZUMatchStockViewController::numberOfItemsInSection(UICollectionView&, long section) {
  // Section 0 counts the chosen stocks and section 1 the people found. Both counts come straight
  // from the arrays the cells read, so a change to either array needs a reload of its section.
  if (section == 0) return static_cast<long>(chosenOrder_.size());
  if (section == 1) return static_cast<long>(findUserArray_->size());
  return 0;
}

UICollectionViewCellPtr ZUMatchStockViewController::cellForItemAtIndexPath(UICollectionView& view,
                                                                            const NSIndexPath& indexPath) {
  const auto item = static_cast<size_t>(indexPath.item());
  if (indexPath.section == 0) {
    auto cell = std::dynamic_pointer_cast<ZUMatchStockTagCollectionViewCell>(
        view.dequeueReusableCellWithReuseIdentifier(ZUMatchStockTagCollectionViewCell::kIdentifier, indexPath));
    // An item beyond the current data returns the cell unfilled instead of reading past the end.
    if (!cell || item >= chosenOrder_.size()) return cell;
    // Two steps lead to the name: the tag's position gives the holding's index, and that gives the
    // record.
    cell->render(tavi::stringValue((*userStockArray_)[chosenOrder_[item]], "stock_name"));
    std::weak_ptr<ZUMatchStockViewController> weak = sharedAs<ZUMatchStockViewController>();
    std::weak_ptr<UICollectionView> weakCollection = collectionView();
    // Set again each time a cell is dequeued, because cells are reused for other tags. The
    // position is looked up at the tap and not captured here, since deleting an earlier tag shifts
    // the rest. The collection is held weakly because it owns the cells that own this block.
    cell->deleteBlock = [weak, weakCollection](ZUMatchStockTagCollectionViewCell& tag) {
      auto collection = weakCollection.lock();
      auto path = collection ? collection->indexPathForCell(tag) : std::nullopt;
      if (!path) return;
      const long index = path->item();
      // Queued rather than run at once: the deletion reloads the collection, which may reuse this
      // very cell and replace the block while it is still running.
      tavi::dispatchMain([weak, index] {
        if (auto self = weak.lock()) self->deleteTagAtIndex(index);
      });
    };
    return cell;
  }
  auto cell = std::dynamic_pointer_cast<ZUMatchStockUserCollectionViewCell>(
      view.dequeueReusableCellWithReuseIdentifier(ZUMatchStockUserCollectionViewCell::kIdentifier, indexPath));
  if (cell && item < findUserArray_->size()) cell->renderUserDict((*findUserArray_)[item]);
  return cell;
}

void ZUMatchStockViewController::didSelectItemAtIndexPath(UICollectionView&, const NSIndexPath& indexPath) {
  const auto item = static_cast<size_t>(indexPath.item());
  if (indexPath.section == 0) {
    // The carousel counts by holding, so the tag's position is translated through chosenOrder_
    // first.
    if (item < chosenOrder_.size()) stockHoldView()->showCardAtIndex(static_cast<long>(chosenOrder_[item]));
    return;
  }
  if (indexPath.section == 1 && item < findUserArray_->size()) {
    ZUMatchStockUserInfoAlertView::showInView(*this, (*findUserArray_)[item]);
  }
}

std::optional<CGSize> ZUMatchStockViewController::sizeForItemAtIndexPath(UICollectionView&, const NSIndexPath& indexPath) {
  const auto item = static_cast<size_t>(indexPath.item());
  if (indexPath.section == 0) {
    if (item >= chosenOrder_.size()) return CGSizeZero;
    return tagSize(tavi::stringValue((*userStockArray_)[chosenOrder_[item]], "stock_name"));
  }
  if (indexPath.section == 1) return userCellSize(view()->bounds().size.width, indexPath.item());
  return CGSizeZero;
}

// The font must be the one the tag's label uses, or the measured width will not fit. Of the cell's
// width, 4 points lie outside the box, 12 before the name and 26 under the delete button, 42 in
// all, so adding 52 leaves the name 10 to spare. A name 40 wide gives a cell of 92 and a label of
// 50.
CGSize ZUMatchStockViewController::tagSize(const std::string& name) {
  const CGSize size = UILabelSize::sizeofString(name, UIFont::systemFontOfSize(14));
  return CGSizeMake(size.width + 52, size.height + 12);
}

// The 30 points are the collection's left and right insets of 15 each and must change with them.
// The height is the rounded column for all three cells, so a row stays even although the third
// cell differs in width.
CGSize ZUMatchStockViewController::userCellSize(CGFloat viewWidth, long item) {
  const CGFloat width = viewWidth - 30;
  // Whole points in single precision, the third column taking what is left less the two gaps.
  const CGFloat column = std::floor(static_cast<float>(width / 3));
  // For a view 375 wide the row has 345 points: two columns of 115 and a third of 113.5, which
  // with two gaps of 0.5 make 344.5. At 320 it is 96, 96 and 96.5, or 289.5 of 290. The half point
  // left over keeps the third cell from wrapping.
  const CGFloat itemWidth = item % 3 == 2 ? width - 2 * column - 1.5 : column;
  return CGSizeMake(itemWidth, column);
}

// ---- The interface files

void registerZUMatchStockViewControllerNibs() {
  // The create methods and the collection find these builders by name, so this must have run
  // before the screen is built. The carousel's own builders are included because the screen cannot
  // do without them.
  registerZUMatchStockHoldCollectionViewCellNibs();
  tavi::InterfaceBuilder::registerNib(ZUMatchStockTagCollectionViewCell::kIdentifier, [](const std::shared_ptr<UIResponder>&) {
    auto cell = tavi::makeUI<ZUMatchStockTagCollectionViewCell>(CGRectMake(0, 0, 100, 32));
    auto box = tavi::makeUI<UIView>(CGRectMake(0, 3, 96, 26));
    box->setBackgroundColor(UIColor::whiteColor());
    box->setAutoresizingMask(UIViewAutoresizingFlexibleWidth | UIViewAutoresizingFlexibleHeight);
    auto name = zumatch::label(CGRectMake(12, 0, 58, 26), UIFont::systemFontOfSize(14), grey(74));
    name->setAutoresizingMask(UIViewAutoresizingFlexibleWidth | UIViewAutoresizingFlexibleHeight);
    auto remove = zumatch::button(CGRectMake(70, 0, 26, 26), "×", UIFont::systemFontOfSize(16), grey(135));
    // Only the left margin stretches, so the delete button stays at the box's right edge, while
    // the name's flexible width takes up any growth of the cell.
    remove->setAutoresizingMask(UIViewAutoresizingFlexibleLeftMargin);
    box->addSubview(name);
    box->addSubview(remove);
    cell->contentView()->addSubview(box);
    // The outlets are weak and do not keep their views alive; the subview tree does. Each view
    // must therefore be added to its parent before the local pointers go out of scope.
    cell->boxView = box;
    cell->stockNameLabel = name;
    remove->addTarget(cell, &ZUMatchStockTagCollectionViewCell::actionDelete, UIControlEventTouchUpInside);
    return std::vector<std::shared_ptr<tavi::Object>>{cell};
  });
  tavi::InterfaceBuilder::registerNib(ZUMatchStockUserCollectionViewCell::kIdentifier, [](const std::shared_ptr<UIResponder>&) {
    auto cell = tavi::makeUI<ZUMatchStockUserCollectionViewCell>(CGRectMake(0, 0, 115, 115));
    auto box = tavi::makeUI<UIView>(CGRectMake(0, 0, 115, 115));
    box->setBackgroundColor(UIColor::whiteColor());
    box->setAutoresizingMask(UIViewAutoresizingFlexibleWidth | UIViewAutoresizingFlexibleHeight);
    // Placed by the cell's layoutSubviews at the size the grid gives it.
    auto avatar = tavi::makeUI<UIImageView>(CGRectZero);
    avatar->setClipsToBounds(true);
    auto name = zumatch::label(CGRectZero, zumatch::pingFang(13), grey(74), 1);
    auto sex = tavi::makeUI<UIImageView>(CGRectZero);
    for (const auto& view : std::vector<std::shared_ptr<UIView>>{avatar, name, sex}) box->addSubview(view);
    cell->contentView()->addSubview(box);
    cell->boxView = box;
    cell->avatarImageView = avatar;
    cell->nameLabel = name;
    cell->sexIcon = sex;
    return std::vector<std::shared_ptr<tavi::Object>>{cell};
  });
  tavi::InterfaceBuilder::registerNib("ZUMatchUserEmptyView", [](const std::shared_ptr<UIResponder>&) {
    const CGFloat w = UIScreen::mainScreen().bounds().size.width;
    auto view = tavi::makeUI<ZUMatchUserEmptyView>(CGRectMake(0, 0, w, 300));
    view->setBackgroundColor(grey(244));
    auto hint = zumatch::label(CGRectMake(0, 90, w, 20), zumatch::pingFang(14), grey(135), 1);
    hint->setText("选择上方的持仓股，寻找持有相同股票的人");
    hint->setAutoresizingMask(UIViewAutoresizingFlexibleWidth);
    view->addSubview(hint);
    return std::vector<std::shared_ptr<tavi::Object>>{view};
  });
  tavi::InterfaceBuilder::registerNib("ZUMatchStockUserInfoAlertView", [](const std::shared_ptr<UIResponder>&) {
    const CGRect screen = UIScreen::mainScreen().bounds();
    const CGFloat w = screen.size.width;
    auto card = tavi::makeUI<ZUMatchStockUserInfoAlertView>(screen);
    card->setBackgroundColor(UIColor(0, 0, 0, 0.5));
    const CGFloat boxWidth = 280, boxHeight = 300;
    // Centred across the screen and set 30 points below the middle to make room for the avatar
    // above. On a screen of 375 by 667 the box starts at 47.5, 213.5 and the avatar at 137.5,
    // 163.5.
    auto box = tavi::makeUI<UIView>(CGRectMake((w - boxWidth) / 2, (screen.size.height - boxHeight) / 2 + 30, boxWidth, boxHeight));
    box->setBackgroundColor(UIColor::whiteColor());
    box->setAutoresizingMask(UIViewAutoresizingFlexibleLeftMargin | UIViewAutoresizingFlexibleRightMargin |
                             UIViewAutoresizingFlexibleTopMargin | UIViewAutoresizingFlexibleBottomMargin);
    // The avatar sits on the box's top edge, half above it.
    auto avatar = tavi::makeUI<UIImageView>(CGRectMake((w - 100) / 2, box->frame().origin.y - 50, 100, 100));
    // The same mask as the box, so both shift alike when showInView resizes the card to its host
    // and the avatar keeps its place on the edge.
    avatar->setAutoresizingMask(box->autoresizingMask());
    // The avatar's lower half covers the first 50 points of the box, so the text starts at 60.
    auto nickname = zumatch::label(CGRectMake(15, 60, boxWidth - 30, 24), zumatch::pingFangSemibold(17), grey(51), 1);
    auto profile = zumatch::label(CGRectMake(15, 88, boxWidth - 30, 36), zumatch::pingFang(12), grey(135), 1);
    profile->setNumberOfLines(2);
    auto stock = zumatch::label(CGRectMake(15, 136, boxWidth - 30, 20), zumatch::pingFang(14), grey(74), 1);
    auto income = zumatch::label(CGRectMake(15, 162, boxWidth - 30, 20), zumatch::pingFang(14), grey(74), 1);
    auto matched = tavi::makeUI<UIImageView>(CGRectMake(boxWidth - 70, 10, 60, 60));
    matched->setImage(UIImage::imageNamed("icon_check"));
    auto match = zumatch::button(CGRectMake(20, 206, boxWidth - 40, 30), "Match TA", zumatch::pingFang(15), UIColor::whiteColor());
    match->setBackgroundColor(zumatch::rgb(255, 136, 26));
    auto cancel = zumatch::button(CGRectMake(20, 248, boxWidth - 40, 30), "取消", zumatch::pingFang(15), grey(117));
    for (const auto& view : std::vector<std::shared_ptr<UIView>>{nickname, profile, stock, income, matched, match, cancel}) {
      box->addSubview(view);
    }
    card->addSubview(box);
    // A child of the card and not of the box, because awakeFromNib makes the box clip its content
    // and the upper half would be cut off. It is added after the box so that it is drawn in front.
    card->addSubview(avatar);
    card->infoBoxView = box;
    card->avatarImageView = avatar;
    card->nicknameLabel = nickname;
    card->profileLabel = profile;
    card->stockNameLabel = stock;
    card->incomeLabel = income;
    card->matchedImageView = matched;
    card->matchButton = match;
    card->cancelButton = cancel;
    match->addTarget(card, &ZUMatchStockUserInfoAlertView::actionMatchUser, UIControlEventTouchUpInside);
    cancel->addTarget(card, &ZUMatchStockUserInfoAlertView::actionCancel, UIControlEventTouchUpInside);
    return std::vector<std::shared_ptr<tavi::Object>>{card};
  });
  tavi::InterfaceBuilder::registerNib("ZUMatchStockViewController", [](const std::shared_ptr<UIResponder>& owner) {
    const CGRect screen = UIScreen::mainScreen().bounds();
    auto root = tavi::makeUI<UIView>(screen);
    root->setBackgroundColor(grey(244));
    // The button begins 10 points into the strip that initLayouts leaves below the collection. Its
    // flexible top margin keeps its distance from the bottom when the root view changes height.
    auto find = zumatch::button(CGRectMake(15, screen.size.height - ZUMatchStockViewController::kBottomHeight + 10,
                                           screen.size.width - 30, 40),
                                "寻找", zumatch::pingFang(16), UIColor::whiteColor());
    find->setBackgroundColor(zumatch::rgb(255, 136, 26));
    find->setAutoresizingMask(UIViewAutoresizingFlexibleWidth | UIViewAutoresizingFlexibleTopMargin);
    root->addSubview(find);
    // The outlet, the tap action and the view belong to the controller that loads this layout;
    // with an owner of another type the root is returned without being connected to anything.
    if (auto screenOwner = std::dynamic_pointer_cast<ZUMatchStockViewController>(owner)) {
      screenOwner->findButton = find;
      find->addTarget(screenOwner, &ZUMatchStockViewController::actionFind, UIControlEventTouchUpInside);
      screenOwner->setView(root);
    }
    return std::vector<std::shared_ptr<tavi::Object>>{root};
  });
}
