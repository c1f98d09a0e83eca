/*
 * Runs the screen on which people nearby find each other by holding down an icon. A long press
 * starts the radar and a search by position; the users found go into one list, which feeds the
 * icon row, the card row and the radar alike. A "match_friend" notification replaces that list
 * with the person who asked. The status records which of the two happened last and so decides
 * whether the add button sends a request or accepts one. Server answers come back through weak
 * pointers, so a closed screen is left alone. The functions at the end build the cells and the
 * view tree in code.
 */
#include "match/zu_match_face_to_face_view_controller.h"

#include <algorithm>
#include <nlohmann/json.hpp>

#include "api/zu_https_request_manager.h"
#include "app/uiview_shadow.h"
#include "app/uiviewcontroller_navbar.h"
#include "app/zu_hint_tool.h"
#include "app/zu_location_manager.h"
#include "platform/foundation/text.h"
#include "match/zu_match_common.h"
#include "match/zu_match_radar_view.h"
#include "platform/foundation/json.h"
#include "platform/ui/button.h"
#include "platform/ui/gesture.h"
#include "platform/ui/image.h"
#include "platform/ui/image_view.h"
#include "platform/ui/image_view_web_cache.h"
#include "platform/ui/interface_builder.h"
#include "platform/ui/label.h"
#include "platform/ui/navigation_controller.h"
#include "platform/ui/window.h"

using zumatch::grey;

namespace {

using Json = nlohmann::ordered_json;
// Each id serves both as the name the nib is registered under and as the reuse identifier, so
// initViews, cellForItemAtIndexPath and the builders at the end must agree on it.
constexpr const char* kIconCellId = "ZUMatchRadarIconCell";
constexpr const char* kCardCellId = "ZUMatchRadarCardCell";
constexpr int32_t kFaceToFaceChannel = 1;

// A record without an id gives 0, which the callers pass on like an ordinary id.
int64_t userIdOf(const Json& record) {
  const auto* value = tavi::jsonFind(record, "user_id");
  return value ? tavi::integerValue(*value) : 0;
}

}  // namespace

// ---- Cells

void ZUMatchRadarIconCell::awakeFromNib() {
  UICollectionViewCell::awakeFromNib();
  // 15 is half of the 30-point avatar made in the nib, and the two should change together. The
  // outlet is weak, so it is locked before use and skipped when unset.
  if (auto avatar = avatarImageView.lock()) UIViewShadow::addAvatarDefaultBorder(*avatar, 15);
}

void ZUMatchRadarIconCell::renderUser(const Json& user) {
  if (auto avatar = avatarImageView.lock())
    tavi::setImageWithURL(avatar, tavi::stringValue(user, "user_avatar"),
                          UIImage::imageNamed("icon_avatar_default"));
}

// Defaulted here, where the full JSON type is included: userInfoDict is a unique_ptr to it, and
// deleting it needs the complete type.
ZUMatchRadarCardCell::~ZUMatchRadarCardCell() = default;

void ZUMatchRadarCardCell::awakeFromNib() {
  UICollectionViewCell::awakeFromNib();
  layer().setCornerRadius(6);
  setClipsToBounds(true);
  if (auto avatar = avatarImageView.lock()) UIViewShadow::addAvatarDefaultBorder(*avatar, 22);
  // A radius of 15 on buttons 30 points high gives fully round ends.
  for (auto button : {cancelButton.lock(), addButton.lock()}) {
    if (button) zumatch::border(*button, grey(74), 1, 15);
  }
  // The "request sent" label stays hidden until renderUser is told that the user is matched.
  if (auto matched = matchedInfoLabel.lock()) matched->setHidden(true);
}

void ZUMatchRadarCardCell::renderUser(const Json& user, bool isMatched) {
  // The cell keeps its own copy, so its buttons report the record it shows even after the screen's
  // list has changed.
  userInfoDict = std::make_unique<Json>(user);
  if (auto avatar = avatarImageView.lock()) {
    // Only the two lower-case prefixes mark a web address; other text, an empty one included, is
    // treated as a file id.
    const std::string value = tavi::stringValue(user, "user_avatar");
    // A file id goes through the download function, whose address carries the access token: it is
    // made for this load only.
    const bool web = value.starts_with("http://") || value.starts_with("https://");
    tavi::setImageWithURL(avatar, web ? value : ZUHttpsRequestManager::manager().fileDownloadUrl(value),
                          UIImage::imageNamed("icon_avatar_default"));
  }
  if (auto label = nicknameLabel.lock()) label->setText(tavi::stringValue(user, "nick_name"));
  if (auto label = profileLabel.lock()) label->setText(tavi::oneLine(tavi::stringValue(user, "profile")));
  // The ratio is a fraction, so 0.0523 shows as "5.23%", and a missing one shows as "0.00%".
  if (auto label = stockInfoLabel.lock()) {
    label->setText(tavi::format("重仓股票：%@  昨日收益：%.2f%%", tavi::stringValue(user, "stock_code"),
                                static_cast<double>(zumatch::incomeRatio(user) * 100)));
  }
  // Set in both directions, because a reused cell may still show the label of the user it held
  // before.
  if (auto matched = matchedInfoLabel.lock()) matched->setHidden(!isMatched);
}

// Before the first renderUser there is no record, and the delegate is weak and may be gone; in
// both cases the tap does nothing. The delegate receives a reference to the cell's own record,
// which the next renderUser replaces, so it must copy what it needs later.
void ZUMatchRadarCardCell::actionCancel() {
  if (auto d = delegate.lock(); d && userInfoDict) d->matchRadarCardCellCancelMatchedUser(*this, *userInfoDict);
}

void ZUMatchRadarCardCell::actionAdd() {
  if (auto d = delegate.lock(); d && userInfoDict) d->matchRadarCardCellAddMatchedUser(*this, *userInfoDict);
}

// ---- The screen

ZUMatchFaceToFaceViewController::ZUMatchFaceToFaceViewController() : ZUBaseViewController("ZUMatchFaceToFaceViewController") {}

// The observer is empty if initViews never ran, hence the test.
ZUMatchFaceToFaceViewController::~ZUMatchFaceToFaceViewController() {
  if (friendObserver_) tavi::NotificationCenter::defaultCenter().removeObserver(friendObserver_);
}

// Forgets the matched ids too, so users asked earlier no longer carry the "request sent" label.
void ZUMatchFaceToFaceViewController::initDatas() {
  foundUserArray_.clear();
  matchedUserIdArray_.clear();
  status_ = Status::FoundNearby;
}

void ZUMatchFaceToFaceViewController::initViews() {
  auto self = std::static_pointer_cast<ZUMatchFaceToFaceViewController>(shared_from_this());
  setAutomaticallyAdjustsScrollViewInsets(false);
  setTitle("塔维口令");
  UIViewControllerNavBar::addLeftBarButtonItem(*this, UIImage::imageNamed("icon_nav_Back-1"),
                                               tavi::bindAction(std::static_pointer_cast<ZUBaseViewController>(self), &ZUBaseViewController::actionBack));
  const CGRect screen = UIScreen::mainScreen().bounds();
  // The radar covers the whole screen, so its place in the stack matters: directly above the
  // background it stays under the caption, the rows and the icon, which must remain visible and
  // touchable. Without a background it goes to the very bottom for the same reason.
  radarView_ = tavi::makeUI<ZUMatchRadarView>(CGRectMake(0, 0, screen.size.width, screen.size.height));
  radarView_->initViews();
  if (auto background = bgImageView.lock()) {
    view()->insertSubviewAbove(radarView_, background);
  } else {
    view()->insertSubview(radarView_, 0);
  }
  if (auto icon = matchIcon.lock()) {
    // Image views ignore touches by default, and without this the long press would never be
    // recognised.
    icon->setUserInteractionEnabled(true);
    icon->addGestureRecognizer(std::make_shared<UILongPressGestureRecognizer>(tavi::bindAction(self, &ZUMatchFaceToFaceViewController::actionLongPress)));
  }
  if (auto icons = iconCollectionView.lock()) {
    icons->setBackgroundColor(UIColor::clearColor());
    // The nib has to be registered before the collection asks for its first cell, since dequeuing
    // looks it up by this identifier.
    icons->registerNib(kIconCellId, kIconCellId);
    icons->setDataSource(std::static_pointer_cast<UICollectionViewDataSource>(self));
    icons->setDelegate(std::static_pointer_cast<UICollectionViewDelegate>(self));
  }
  if (auto layout = iconFlowLayout.lock()) {
    layout->minimumInteritemSpacing = 0;
    layout->minimumLineSpacing = 0;
    layout->sectionInset = UIEdgeInsets{};
    // insetForSectionAtIndex centres the row by counting 40 points per user with no gaps, so this
    // width and the zero spacing above must change together with it.
    layout->itemSize = CGSizeMake(40, 30);
  }
  if (auto cards = cardCollectionView.lock()) {
    cards->setBackgroundColor(UIColor::clearColor());
    cards->setPagingEnabled(true);
    cards->registerNib(kCardCellId, kCardCellId);
    cards->setDataSource(std::static_pointer_cast<UICollectionViewDataSource>(self));
    cards->setDelegate(std::static_pointer_cast<UICollectionViewDelegate>(self));
  }
  if (auto layout = cardFlowLayout.lock()) {
    layout->scrollDirection = UICollectionViewScrollDirection::Horizontal;
    layout->minimumInteritemSpacing = 0;
    layout->minimumLineSpacing = 0;
    layout->sectionInset = UIEdgeInsets{};
    // The same size as the card built in the nib, whose labels and buttons have fixed positions.
    layout->itemSize = CGSizeMake(280, 200);
  }
  // The chat manager announces a request without data as "match_friend", with the sender's record.
  std::weak_ptr<ZUMatchFaceToFaceViewController> weak = self;
  // The handler captures the screen weakly: a strong capture would keep the screen alive through
  // the notification centre, and the destructor that removes the observer would never run.
  friendObserver_ = tavi::NotificationCenter::defaultCenter().addObserver(this, "match_friend", nullptr, [weak](const tavi::Notification& n) {
    if (auto screen = weak.lock()) screen->friendAddRequest(n);
  });
  // Comes last because step0Setting uses the radar view without checking it, so the view must
  // exist by then.
  step0Setting();
}

// The bar is hidden only while this screen is showing; viewWillDisappear brings it back for the
// screen that follows.
void ZUMatchFaceToFaceViewController::viewWillAppear(bool animated) {
  ZUBaseViewController::viewWillAppear(animated);
  if (auto nav = navigationController()) nav->setNavigationBarHidden(true, animated);
}

void ZUMatchFaceToFaceViewController::viewWillDisappear(bool animated) {
  ZUBaseViewController::viewWillDisappear(animated);
  if (auto nav = navigationController()) nav->setNavigationBarHidden(false, animated);
}

// ---- Steps

void ZUMatchFaceToFaceViewController::moveTopPhone(CGFloat offset) {
  // The offset is recorded even when the view is missing and there is nothing to animate.
  topPhoneOffset_ = offset;
  auto top = topPhoneView.lock();
  if (!top) return;
  UIView::animateWithDuration(1.0, [top, offset] {
    // The offset is an absolute y position, not a distance, so repeating a call does not move the
    // view further. The view is 200 points high, so -200 puts it just above the screen's top edge
    // and 0 brings it back.
    CGRect f = top->frame();
    f.origin.y = offset;
    top->setFrame(f);
  });
}

// The resting state before the first press: the caption shows, the rows and the radar do not. It
// is set without animation.
void ZUMatchFaceToFaceViewController::step0Setting() {
  if (auto top = topPhoneView.lock()) top->setHidden(false);
  for (auto v : {iconsView.lock(), cardsView.lock()}) {
    if (v) v->setHidden(true);
  }
  radarView_->setHidden(true);
}

// The state while the icon is held: as in step0Setting, but the caption slides out of the top.
void ZUMatchFaceToFaceViewController::step1Setting() {
  if (auto top = topPhoneView.lock()) top->setHidden(false);
  for (auto v : {iconsView.lock(), cardsView.lock()}) {
    if (v) v->setHidden(true);
  }
  radarView_->setHidden(true);
  moveTopPhone(-200);
}

// The state after the icon is released or a request has arrived: the rows appear and the caption
// slides back. It leaves the radar's visibility alone. It also works without step1Setting before
// it, as when friendAddRequest calls it; the caption then simply stays at 0.
void ZUMatchFaceToFaceViewController::step2Setting() {
  if (auto top = topPhoneView.lock()) top->setHidden(false);
  for (auto v : {iconsView.lock(), cardsView.lock()}) {
    if (v) v->setHidden(false);
  }
  moveTopPhone(0);
}

// Began comes once when the press is recognised and Ended when the finger lifts; other states,
// such as Changed while the finger moves, do nothing. Lifting the finger does not cancel the
// search, so an answer that comes later still fills the rows.
void ZUMatchFaceToFaceViewController::actionLongPress(UIGestureRecognizer* recognizer) {
  if (!recognizer) return;
  if (recognizer->state() == UIGestureRecognizerState::Began) {
    step1Setting();
    radarView_->startRadar();
    requstNearbyUsers();
  } else if (recognizer->state() == UIGestureRecognizerState::Ended) {
    step2Setting();
    radarView_->stopRadar();
  }
}

// ---- Searching

void ZUMatchFaceToFaceViewController::requstNearbyUsers() {
  auto& location = ZULocationManager::sharedLocationManager();
  location.startLocation();
  std::weak_ptr<ZUMatchFaceToFaceViewController> weak = std::static_pointer_cast<ZUMatchFaceToFaceViewController>(shared_from_this());
  // The location manager is shared and outlives this screen, so the block holds the screen weakly
  // and sends no request once it is gone.
  location.setGetLocationBlock([weak](double longitude, double latitude) {
    if (!weak.lock()) return;
    ZUHttpsRequestManager::manager().requstNearbyUsersWithMatchFlag(
        2, longitude, latitude, 60, [weak, longitude, latitude](const ZUResult& result, const std::optional<ZUError>&) {
          auto self = weak.lock();
          if (!self) return;
          // A 0 in either coordinate stands for having no position: the answer is dropped, and the
          // rows keep what they showed.
          if (longitude == 0 || latitude == 0) {
            ZUHintTool::tool().hideHUDInView(self->view());
            zumatch::answerNoPosition(self);
            return;
          }
          // Resets the status after an earlier friend request, so that the add button sends new
          // requests to the users of this search instead of accepting.
          self->status_ = Status::FoundNearby;
          self->foundUserArray_.clear();
          // The result itself must be the array here, not an object around it. An error or another
          // shape leaves the list empty, which clears the rows and the radar.
          if (result && result->is_array()) self->foundUserArray_.assign(result->begin(), result->end());
          self->reloadRows();
          self->showMatchUsersInRadar();
        });
  });
}

// Clears first, so that users of an earlier search do not remain among the new ones.
void ZUMatchFaceToFaceViewController::showMatchUsersInRadar() {
  radarView_->clearMatchUsers();
  radarView_->renderMatchUsers(foundUserArray_);
}

// Both rows read foundUserArray_, so they are reloaded together; otherwise one of them would go on
// counting items the list no longer has.
void ZUMatchFaceToFaceViewController::reloadRows() {
  if (auto icons = iconCollectionView.lock()) icons->reloadData();
  if (auto cards = cardCollectionView.lock()) cards->reloadData();
}

void ZUMatchFaceToFaceViewController::friendAddRequest(const tavi::Notification& notification) {
  // The pointer form of any_cast gives null instead of throwing when the notification carries
  // nothing or another type, and the notification is then ignored. The type must match exactly: an
  // ordinary nlohmann::json would not be accepted.
  const auto* sender = std::any_cast<Json>(&notification.object());
  if (!sender) return;
  // Copied because the record belongs to the notification, and it is needed later, when accepting
  // the request stores the sender as a friend.
  tobeAddUserInfoDict_ = std::make_unique<Json>(*sender);
  status_ = Status::RequestArrived;
  std::weak_ptr<ZUMatchFaceToFaceViewController> weak = std::static_pointer_cast<ZUMatchFaceToFaceViewController>(shared_from_this());
  // The sender's full record is fetched and becomes the only entry of the list. If the call fails,
  // the list ends up empty rather than keeping the users found before.
  ZUHttpsRequestManager::manager().requestUserInfoWithUserId(userIdOf(*sender), [weak](const ZUResult& result, const std::optional<ZUError>& error) {
    auto self = weak.lock();
    if (!self) return;
    self->foundUserArray_.clear();
    if (!error && result) self->foundUserArray_.push_back(*result);
    self->reloadRows();
  });
  // Runs without waiting for the answer: the rows appear at once and are reloaded when the record
  // arrives.
  step2Setting();
}

// ---- Rows

long ZUMatchFaceToFaceViewController::numberOfItemsInSection(UICollectionView&, long) { return static_cast<long>(foundUserArray_.size()); }

// Centres the icons by pushing the row in from the left. On a screen 375 points wide, 3 users take
// 120, and (375 - 120) / 2 gives 127 in whole numbers. With 10 users the difference is negative,
// and the limit of 0 lets the row start at the edge and scroll.
std::optional<UIEdgeInsets> ZUMatchFaceToFaceViewController::insetForSectionAtIndex(UICollectionView&, long) {
  const long width = static_cast<long>(UIScreen::mainScreen().bounds().size.width);
  const long left = std::max<long>(0, (width - static_cast<long>(foundUserArray_.size()) * 40) / 2);
  return UIEdgeInsets{0, static_cast<CGFloat>(left), 0, 0};
}

// Serves both rows, which are told apart by comparing addresses. The two casts below then fill
// whichever kind of cell came back.
UICollectionViewCellPtr ZUMatchFaceToFaceViewController::cellForItemAtIndexPath(UICollectionView& view, const NSIndexPath& indexPath) {
  const bool icons = &view == iconCollectionView.lock().get();
  auto cell = view.dequeueReusableCellWithReuseIdentifier(icons ? kIconCellId : kCardCellId, indexPath);
  // An index outside the list gives the cell back unfilled instead of reading past the end.
  if (!cell || indexPath.item() < 0 || static_cast<size_t>(indexPath.item()) >= foundUserArray_.size()) return cell;
  const Json& user = foundUserArray_[static_cast<size_t>(indexPath.item())];
  if (auto icon = std::dynamic_pointer_cast<ZUMatchRadarIconCell>(cell)) icon->renderUser(user);
  if (auto card = std::dynamic_pointer_cast<ZUMatchRadarCardCell>(cell)) {
    const int64_t id = userIdOf(user);
    // Matched users are remembered by id and not by row, so the label stays with the right person
    // after rows are removed or a new search brings the same user back.
    card->renderUser(user, std::find(matchedUserIdArray_.begin(), matchedUserIdArray_.end(), id) != matchedUserIdArray_.end());
    // Set at each dequeue, since a fresh cell has no delegate yet and its buttons do nothing
    // without one.
    card->delegate = std::static_pointer_cast<ZUMatchFaceToFaceViewController>(shared_from_this());
  }
  return cell;
}

// Tapping an icon brings up the card with the same index; taps on cards are ignored. The card view
// is as wide as the screen, so at 375 points index 2 scrolls to x = 750.
void ZUMatchFaceToFaceViewController::didSelectItemAtIndexPath(UICollectionView& view, const NSIndexPath& indexPath) {
  if (&view != iconCollectionView.lock().get()) return;
  const CGFloat w = UIScreen::mainScreen().bounds().size.width;
  if (auto cards = cardCollectionView.lock()) cards->scrollRectToVisible(CGRectMake(indexPath.item() * w, 0, w, 200), true);
}

// Removes the user from this screen only; no request goes to the server, so a later search can
// bring the same user back.
void ZUMatchFaceToFaceViewController::matchRadarCardCellCancelMatchedUser(ZUMatchRadarCardCell& cell, const Json&) {
  auto cards = cardCollectionView.lock();
  // The row is looked up at the moment of the tap, because earlier removals shift the indexes. A
  // cell that is no longer in the collection has no path, and nothing is removed.
  const auto path = cards ? cards->indexPathForCell(cell) : std::nullopt;
  if (!path || static_cast<size_t>(path->item()) >= foundUserArray_.size()) return;
  // The list must shrink before the items are deleted: a collection view compares its item count
  // with the data source after a deletion, and a mismatch is an error. Both rows lose the same
  // index, as they show the same list.
  foundUserArray_.erase(foundUserArray_.begin() + path->item());
  cards->deleteItemsAtIndexPaths({*path});
  if (auto icons = iconCollectionView.lock()) icons->deleteItemsAtIndexPaths({*path});
}

// An id added twice does no harm, since the list is only searched for a first hit. The icon row
// shows no matched state and needs no reload.
void ZUMatchFaceToFaceViewController::markMatched(int64_t userId) {
  matchedUserIdArray_.push_back(userId);
  if (auto cards = cardCollectionView.lock()) cards->reloadData();
}

void ZUMatchFaceToFaceViewController::matchRadarCardCellAddMatchedUser(ZUMatchRadarCardCell&, const Json& user) {
  // The id is taken by value now, because `user` belongs to the cell, which may show someone else
  // by the time the answer arrives.
  const int64_t id = userIdOf(user);
  std::weak_ptr<ZUMatchFaceToFaceViewController> weak = std::static_pointer_cast<ZUMatchFaceToFaceViewController>(shared_from_this());
  // The status is read at the tap, so a notification that comes while the call is running does not
  // change how this tap is handled.
  if (status_ == Status::FoundNearby) {
    ZUHttpsRequestManager::manager().requestFriendAddWithToUserId(id, kFaceToFaceChannel, [weak, id](const ZUResult&, const std::optional<ZUError>& error) {
      auto self = weak.lock();
      // On an error nothing changes and the user can tap again; the label and the chat command
      // wait until the server has taken the request.
      if (!self || error) return;
      self->markMatched(id);
      zumatch::sendAddFriendCommand(std::to_string(id));
    });
    return;
  }
  // Reached when the user shown is the one who asked, so the request is answered instead of a new
  // one being sent.
  ZUHttpsRequestManager::manager().requestAddOrRefuseFriendWithToUserId(id, 1, [weak, id](const ZUResult&, const std::optional<ZUError>& error) {
    auto self = weak.lock();
    if (!self || error) return;
    self->markMatched(id);
    // Stores the record that came with the notification, not the one fetched for the card.
    if (self->tobeAddUserInfoDict_) zumatch::storeNewFriend(*self->tobeAddUserInfoDict_);
  });
}

// ---- The interface files

void registerZUMatchFaceToFaceViewControllerNib() {
  // Registers builders that run each time the nib is loaded, so this function has to be called
  // before the screen or its rows are created. Each builder returns its top-level object.
  tavi::InterfaceBuilder::registerNib(kIconCellId, [](const std::shared_ptr<UIResponder>&) {
    auto cell = tavi::makeUI<ZUMatchRadarIconCell>(CGRectMake(0, 0, 40, 30));
    cell->setReuseIdentifier(kIconCellId);
    auto avatar = tavi::makeUI<UIImageView>(CGRectMake(5, 0, 30, 30));
    cell->contentView()->addSubview(avatar);
    // The outlet is weak, and it is the content view that keeps the avatar alive; without the
    // addSubview above, the image view would be gone when the builder returns.
    cell->avatarImageView = avatar;
    return std::vector<std::shared_ptr<tavi::Object>>{cell};
  });
  tavi::InterfaceBuilder::registerNib(kCardCellId, [](const std::shared_ptr<UIResponder>&) {
    auto cell = tavi::makeUI<ZUMatchRadarCardCell>(CGRectMake(0, 0, 280, 200));
    cell->setReuseIdentifier(kCardCellId);
    auto content = cell->contentView();
    content->setBackgroundColor(UIColor::whiteColor());
    auto avatar = tavi::makeUI<UIImageView>(CGRectMake(15, 15, 44, 44));
    auto name = zumatch::label(CGRectMake(70, 15, 200, 22), zumatch::pingFang(16), grey(51));
    auto profile = zumatch::label(CGRectMake(70, 40, 200, 18), zumatch::pingFang(12), grey(135));
    auto stock = zumatch::label(CGRectMake(15, 80, 250, 20), zumatch::pingFang(13), grey(74));
    auto matched = zumatch::label(CGRectMake(15, 110, 250, 20), zumatch::pingFang(13), zumatch::rgb(61, 217, 150));
    // The text is fixed here; renderUser only shows or hides the label.
    matched->setText("已发送好友请求");
    auto cancel = zumatch::button(CGRectMake(25, 148, 100, 30), "忽略", zumatch::pingFang(14), grey(74));
    auto add = zumatch::button(CGRectMake(155, 148, 100, 30), "加好友", zumatch::pingFang(14), grey(74));
    for (const auto& v : std::vector<std::shared_ptr<UIView>>{avatar, name, profile, stock, matched, cancel, add}) content->addSubview(v);
    cell->avatarImageView = avatar;
    cell->nicknameLabel = name;
    cell->profileLabel = profile;
    cell->stockInfoLabel = stock;
    cell->matchedInfoLabel = matched;
    cell->cancelButton = cancel;
    cell->addButton = add;
    // The buttons call the cell, which passes the tap on to its delegate together with its record.
    cancel->addTarget(cell, &ZUMatchRadarCardCell::actionCancel, UIControlEventTouchUpInside);
    add->addTarget(cell, &ZUMatchRadarCardCell::actionAdd, UIControlEventTouchUpInside);
    return std::vector<std::shared_ptr<tavi::Object>>{cell};
  });
  tavi::InterfaceBuilder::registerNib("ZUMatchFaceToFaceViewController", [](const std::shared_ptr<UIResponder>& owner) {
    const CGRect screen = UIScreen::mainScreen().bounds();
    const CGFloat w = screen.size.width, h = screen.size.height;
    auto root = tavi::makeUI<UIView>(screen);
    auto background = tavi::makeUI<UIImageView>(root->bounds());
    background->setBackgroundColor(zumatch::rgb(40, 120, 200));
    // The height of 200 is what step1Setting relies on when it slides this view to -200 to take it
    // off the screen.
    auto top = tavi::makeUI<UIView>(CGRectMake(0, 0, w, 200));
    auto topCaption = zumatch::label(CGRectMake(0, 60, w, 24), zumatch::pingFang(17), UIColor::whiteColor(), 1);
    topCaption->setText("和身边的朋友同时按住");
    top->addSubview(topCaption);
    auto iconsBox = tavi::makeUI<UIView>(CGRectMake(0, 110, w, 30));
    auto iconLayout = std::make_shared<UICollectionViewFlowLayout>();
    iconLayout->scrollDirection = UICollectionViewScrollDirection::Horizontal;
    auto icons = tavi::makeUI<UICollectionView>(iconsBox->bounds(), iconLayout);
    iconsBox->addSubview(icons);
    auto cardsBox = tavi::makeUI<UIView>(CGRectMake(0, 160, w, 200));
    auto cardLayout = std::make_shared<UICollectionViewCoverFlowLayout>();
    auto cards = tavi::makeUI<UICollectionView>(cardsBox->bounds(), cardLayout);
    cardsBox->addSubview(cards);
    auto bottom = tavi::makeUI<UIView>(CGRectMake(0, h - 140, w, 140));
    // Centred across the width: on a 375-point screen the left edge lies at 147.5.
    auto icon = tavi::makeUI<UIImageView>(CGRectMake((w - 80) / 2, 20, 80, 80));
    icon->setImage(UIImage::imageNamed("icon_match_face"));
    bottom->addSubview(icon);
    // The order sets what lies on top. The background comes first, and initViews later slips the
    // radar in right above it. The two rows overlap the lower part of the caption view, from 110
    // and 160 points down, so they have to follow it to receive touches.
    for (const auto& v : std::vector<std::shared_ptr<UIView>>{background, top, iconsBox, cardsBox, bottom}) root->addSubview(v);
    // With an owner of another type, or none, the views are still built and returned, but no
    // outlet is set.
    if (auto screenOwner = std::dynamic_pointer_cast<ZUMatchFaceToFaceViewController>(owner)) {
      screenOwner->bgImageView = background;
      screenOwner->topPhoneView = top;
      screenOwner->iconsView = iconsBox;
      screenOwner->cardsView = cardsBox;
      screenOwner->bottomPhoneView = bottom;
      screenOwner->matchIcon = icon;
      screenOwner->iconCollectionView = icons;
      screenOwner->iconFlowLayout = iconLayout;
      screenOwner->cardCollectionView = cards;
      screenOwner->cardFlowLayout = cardLayout;
      // The screen's outlets are weak, so it is this root view that keeps the whole tree alive for
      // as long as the screen holds it.
      screenOwner->setView(root);
    }
    return std::vector<std::shared_ptr<tavi::Object>>{root};
  });
}
