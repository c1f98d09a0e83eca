/*
 * Finds the user's position, asks the server for people near it and shows them as cards, up to ten
 * at a time. The full answer stays in receviedMatchs_; the cards come either straight from it or
 * from a copied page, and displayMatchs() and page() hide that difference. currentIndex_ is the
 * centred card counted from 1, and currentPage_ is the number of pages already shown. The panel's
 * two choices both end in removeCurrentCard(), ignoring at once and adding only after the server
 * agrees. Callbacks hold the screen weakly and do nothing once it is gone.
 */
#include "match/zu_nearby_people_view_controller.h"

#include <algorithm>
#include <nlohmann/json.hpp>

#include "api/zu_https_request_manager.h"
#include "app/uiviewcontroller_navbar.h"
#include "app/zu_hint_tool.h"
#include "app/zu_location_manager.h"
#include "match/zu_match_common.h"
#include "platform/foundation/bundle.h"
#include "platform/foundation/dispatch.h"
#include "platform/foundation/json.h"
#include "platform/foundation/text.h"
#include "platform/services/app_settings.h"
#include "platform/ui/button.h"
#include "platform/ui/image.h"
#include "platform/ui/image_view.h"
#include "platform/ui/image_view_web_cache.h"
#include "platform/ui/interface_builder.h"
#include "platform/ui/label.h"
#include "platform/ui/navigation_controller.h"
#include "platform/ui/view_frame.h"
#include "platform/ui/window.h"

using zumatch::grey;

namespace {

using Json = nlohmann::ordered_json;
// A list up to this size is shown directly; a longer one is cut into copied pages.
constexpr size_t kPageSize = 10;
constexpr float kHintDelay = 1.5;

// Longitude (the first part) and latitude (the last) of "<longitude>,<latitude>".
std::pair<std::string, std::string> lngLat(const std::string& position) {
  const auto parts = tavi::split(position, ",");
  // Guards front() and back(), which must not be called on an empty vector.
  if (parts.empty()) return {};
  return {parts.front(), parts.back()};
}

}  // namespace

// ---- The card

void ZUNeabyPeopleCollectionViewCell::layoutSubviews() {
  // Sets the frames anew from the actual cell size, because the layout's item size differs from
  // the 267 by 400 the cell is built with.
  UICollectionViewCell::layoutSubviews();
  const CGSize size = contentView()->bounds().size;
  const CGFloat w = size.width, h = size.height;
  tavi::setFrameIfAlive(backgroupdImageView, CGRectMake(0, 0, w, h));
  tavi::setFrameIfAlive(portraitImageView, CGRectMake((w - 100) / 2, 20, 100, 100));
  // Sits in the portrait's lower right corner: at w = 267 both end at x = 183.5, and 98 + 22
  // equals the portrait's lower edge at 120.
  tavi::setFrameIfAlive(genderImageView, CGRectMake((w + 100) / 2 - 22, 98, 22, 22));
  tavi::setFrameIfAlive(nameLabel, CGRectMake(10, 130, w - 20, 24));
  tavi::setFrameIfAlive(desLabel, CGRectMake(10, 158, w - 20, 20));
  tavi::setFrameIfAlive(positionLabel, CGRectMake(10, 186, w / 2 - 15, 20));
  tavi::setFrameIfAlive(incomeLabel, CGRectMake(w / 2 + 5, 186, w / 2 - 15, 20));
  // The map takes at most 180 points at the bottom, never the lines above it.
  const CGFloat mapTop = std::max<CGFloat>(216, h - 180);
  tavi::setFrameIfAlive(mapImageView, CGRectMake(0, mapTop, w, std::max<CGFloat>(0, h - mapTop)));
}

// Puts the user's own position first and the other person's after a "|". A person without a
// position leaves a map with only the user's own marker.
std::string ZUNeabyPeopleCollectionViewCell::mapUrlWithPosition(const std::string& position, const std::string& myPosition) {
  const auto [myLng, myLat] = lngLat(myPosition);
  std::string markers = myLng + "," + myLat;
  if (!position.empty()) {
    const auto [lng, lat] = lngLat(position);
    markers += "|" + lng + "," + lat;
  }
  return zumatch::staticMapUrl(markers, 13);
}

// Runs each time a card is about to be shown, since a reused cell still carries the previous
// person's data.
void ZUNeabyPeopleCollectionViewCell::displayWithModel(const Json& user, const std::string& myPosition) {
  showPerson(user);
  if (auto map = mapImageView.lock()) {
    tavi::setImageWithURL(map,
                          mapUrlWithPosition(tavi::stringValue(user, "position_str"), myPosition),
                          UIImage::imageNamed("icon_avatar_default"));
  }
}

// ---- The screen

ZUNearbyPeopleViewController::ZUNearbyPeopleViewController() : ZUBaseViewController("ZUNearbyPeopleViewController") {}
ZUNearbyPeopleViewController::~ZUNearbyPeopleViewController() = default;

// Returns a reference, so the case with no page yet needs an empty list that outlives the call;
// the static one serves for that.
const std::vector<nlohmann::ordered_json>& ZUNearbyPeopleViewController::displayMatchs() const {
  static const std::vector<Json> none;
  if (pageIsWholeList_) return receviedMatchs_;
  return displayMatchs_ ? *displayMatchs_ : none;
}

// The writable counterpart of displayMatchs(). In whole-list mode an erase changes receviedMatchs_
// itself; otherwise it changes only the page's copy, which is created here if needed.
std::vector<nlohmann::ordered_json>& ZUNearbyPeopleViewController::page() {
  if (pageIsWholeList_) return receviedMatchs_;
  if (!displayMatchs_) displayMatchs_ = std::make_unique<std::vector<Json>>();
  return *displayMatchs_;
}

void ZUNearbyPeopleViewController::initViews() {
  ZUBaseViewController::initViews();
  auto self = std::static_pointer_cast<ZUNearbyPeopleViewController>(shared_from_this());
  setTitle("附近的人");
  currentIndex_ = 0;
  currentPage_ = 0;
  if (auto panel = operationPanelView.lock()) {
    panel->delegate = std::static_pointer_cast<ZUOperationViewDelegate>(self);
    // There is nobody to add or ignore yet; the panel appears when the first people arrive.
    panel->setHidden(true);
  }
  UIViewControllerNavBar::addRightBarButtonItem(*this, nullptr, std::string("换一批"), zumatch::pingFang(16), grey(74),
                                                tavi::bindAction(self, &ZUNearbyPeopleViewController::nextPage));
  // The first name is the interface file registered below, and the identifier is the one used for
  // dequeuing; both must match the registration.
  strip_.hookUp(cardCollectionView.lock().get(), coverFlowLayout.lock().get(), "ZUNeabyPeopleCollectionViewCell",
                ZUNeabyPeopleCollectionViewCell::kIdentifier, self);
  requestNearbyUsers();
}

void ZUNearbyPeopleViewController::viewWillLayoutSubviews() {
  ZUBaseViewController::viewWillLayoutSubviews();
  // Drops the cached layout, so that the cards are measured again for the new bounds.
  if (auto layout = coverFlowLayout.lock()) layout->invalidateLayout();
}

void ZUNearbyPeopleViewController::viewDidLayoutSubviews() {
  ZUBaseViewController::viewDidLayoutSubviews();
  // Done after layout, when the collection view has its final size.
  strip_.fit(cardCollectionView.lock().get(), coverFlowLayout.lock().get());
}

void ZUNearbyPeopleViewController::setPanelHidden(bool hidden) {
  if (auto panel = operationPanelView.lock()) panel->setHidden(hidden);
}

// ---- Asking

void ZUNearbyPeopleViewController::requestNearbyUsers() {
  ZUHintTool::tool().showHUD("定位中…", kHintDelay, view());
  auto& location = ZULocationManager::sharedLocationManager();
  location.startLocation();
  // The location manager is shared and can outlive this screen, so its block must not own the
  // screen.
  std::weak_ptr<ZUNearbyPeopleViewController> weak = std::static_pointer_cast<ZUNearbyPeopleViewController>(shared_from_this());
  location.setGetLocationBlock([weak](double longitude, double latitude) {
    auto self = weak.lock();
    if (!self) return;
    // A position of exactly 0, 0 is taken as "no position" and leads to the request to turn on
    // GPS.
    if (longitude == 0 && latitude == 0) {
      self->showGPSWarning();
      return;
    }
    ZUHintTool::tool().hideHUDInView(self->view());
    // Longitude first, the order in which lngLat() reads it; %f writes six decimals, so 113.934
    // becomes "113.934000".
    self->myPostion_ = tavi::format("%f,%f", longitude, latitude);
    ZUHintTool::tool().showHUD("搜索附近的人", kHintDelay, self->view());
    const Json body{{"match_flag", "2"}, {"distance", "10000"}, {"user_lat", latitude}, {"user_lng", longitude}};
    ZUHttpsRequestManager::manager().requestNearbyUsersWithInfo(body, [weak](const ZUResult& result, const std::optional<ZUError>& error) {
      auto screen = weak.lock();
      if (!screen) return;
      ZUHintTool::tool().hideHUDInView(screen->view());
      // An error, a missing list and an empty list all end in the same hint, and cards already on
      // show are left in place.
      const auto users = error ? std::nullopt : zumatch::dataList(zumatch::answerCopy(result), "func_query_nearby_user");
      if (!users || users->empty()) {
        ZUHintTool::tool().showTextHUD("附近没有人", kHintDelay);
        return;
      }
      screen->receviedMatchs_.assign(users->begin(), users->end());
      // The paging state has to be reset before nextPage(). A tap on the button before the answer
      // may already have counted a page, and with currentPage_ above 0 a short list would only
      // bring the "no more" hint.
      screen->pageIsWholeList_ = false;
      screen->displayMatchs_.reset();
      screen->currentIndex_ = 1;
      screen->currentPage_ = 0;
      screen->setPanelHidden(false);
      screen->nextPage();
    });
  });
}

// Both buttons leave the screen, as there is nothing to show without a position; index 1 opens the
// system settings first, provided they can be opened.
void ZUNearbyPeopleViewController::showGPSWarning() {
  std::weak_ptr<ZUNearbyPeopleViewController> weak = std::static_pointer_cast<ZUNearbyPeopleViewController>(shared_from_this());
  ZUBaseViewController::showAlertMessage(
      "为了提供快速和精准的Match服务，塔维炒股需要开始GPS", std::string("去开启"), std::string("取消"),
      [weak](int index) {
        if (index == 1 && UIApplication::sharedApplication().canOpenURL(tavi::applicationOpenSettingsURLString())) {
          zumatch::openApplicationSettings();
        }
        auto self = weak.lock();
        if (self && self->navigationController()) self->navigationController()->popViewControllerAnimated(true);
      },
      std::static_pointer_cast<UIViewController>(shared_from_this()));
}

// ---- Pages

void ZUNearbyPeopleViewController::nextPage() {
  // currentPage_ counts the pages shown, so it is also the zero-based index of the next one. After
  // the last page a hint appears and the cards stay; it does not start over.
  const size_t n = receviedMatchs_.size();
  auto collection = cardCollectionView.lock();
  if (n <= kPageSize) {
    if (currentPage_ > 0) {
      ZUHintTool::tool().showTextHUD("没有更多了", kHintDelay);
      return;
    }
    // From here on the cards come from receviedMatchs_ itself, without a copy.
    pageIsWholeList_ = true;
    currentPage_ += 1;
  } else {
    // Rounds up: 23 people give 2 full pages plus one for the remaining 3, so 3 pages.
    const size_t pages = n / kPageSize + (n % kPageSize ? 1 : 0);
    if (static_cast<size_t>(currentPage_) >= pages) {
      ZUHintTool::tool().showTextHUD("没有更多了", kHintDelay);
      return;
    }
    // The new page starts at its first card, so a choice on the panel must refer to that one.
    currentIndex_ = 1;
    pageIsWholeList_ = false;
    displayMatchs_.reset();
    // Reloads while the page is empty, so the collection view lets go of the old cards before the
    // new ones are filled in.
    if (collection) collection->reloadData();
    const size_t p = static_cast<size_t>(currentPage_);
    currentPage_ += 1;
    displayMatchs_ = std::make_unique<std::vector<Json>>();
    // With 23 people and p = 2 this copies the entries 20 to 22; the check against n ends the last
    // page early.
    for (size_t i = p * kPageSize; i < n && i < p * kPageSize + kPageSize; ++i) displayMatchs_->push_back(receviedMatchs_[i]);
  }
  // Needed because removeCurrentCard() hides the panel when it takes away a page's last card.
  if (!displayMatchs().empty()) setPanelHidden(false);
  if (!collection) return;
  collection->reloadData();
  std::weak_ptr<UICollectionView> weakCollection = collection;
  // Goes back to the first card once the reload has had time to settle. The weak pointer covers a
  // screen closed within that half second.
  tavi::dispatchAfter(0.5, [weakCollection] {
    if (auto c = weakCollection.lock()) c->setContentOffset(CGPointZero, false);
  });
}

long ZUNearbyPeopleViewController::numberOfItemsInSection(UICollectionView&, long) {
  return static_cast<long>(displayMatchs().size());
}

// Only provides the cell; its content is set in willDisplayCell(), just before it appears.
UICollectionViewCellPtr ZUNearbyPeopleViewController::cellForItemAtIndexPath(UICollectionView& view, const NSIndexPath& indexPath) {
  auto cell = view.dequeueReusableCellWithReuseIdentifier(ZUNeabyPeopleCollectionViewCell::kIdentifier, indexPath);
  if (cell) cell->setTag(indexPath.item());
  return cell;
}

void ZUNearbyPeopleViewController::willDisplayCell(UICollectionView&, const UICollectionViewCellPtr& cell, const NSIndexPath& indexPath) {
  auto card = std::dynamic_pointer_cast<ZUNeabyPeopleCollectionViewCell>(cell);
  const auto& users = displayMatchs();
  // The list may have become shorter since the cell was asked for, so the index is checked against
  // the current one.
  if (card && indexPath.item() >= 0 && static_cast<size_t>(indexPath.item()) < users.size()) {
    card->displayWithModel(users[static_cast<size_t>(indexPath.item())], myPostion_);
  }
}

void ZUNearbyPeopleViewController::scrollViewDidEndDecelerating(UIScrollView& scroll) {
  auto collection = cardCollectionView.lock();
  if (!collection) return;
  const CGRect b = scroll.bounds();
  // The bounds' origin is the scroll offset, so this is the middle of the visible part in content
  // coordinates: an offset of 300 and a width of 375 give x = 487.5.
  const CGPoint centre = CGPointMake(b.origin.x + b.size.width / 2, b.origin.y + b.size.height / 2);
  const auto path = collection->indexPathForItemAtPoint(centre);
  // Turns the item into a count from 1, so item 2 gives 3. With no card under the centre it falls
  // back to the first.
  currentIndex_ = 1 + (path ? path->item() : 0);
}

// ---- The panel

void ZUNearbyPeopleViewController::operationviewResult(bool add) {
  if (displayMatchs().empty()) return;
  // Back to a zero-based index; max() covers the 0 that initViews() sets.
  const size_t at = static_cast<size_t>(std::max<long>(currentIndex_ - 1, 0));
  if (at >= displayMatchs().size()) return;
  // Ignoring is purely local: the card goes and the server is not told.
  if (!add) {
    ZUHintTool::tool().showTextHUD("已忽视", kHintDelay);
    removeCurrentCard();
    return;
  }
  // A copy, so that it does not depend on the page.
  const Json user = displayMatchs()[at];
  // Keeps the id in the type the server sent, number or text. The contains() check is required,
  // since reading a missing key from a const object is not allowed.
  const Json toUserId = user.contains("user_id") ? user["user_id"] : Json("");
  std::weak_ptr<ZUNearbyPeopleViewController> weak = std::static_pointer_cast<ZUNearbyPeopleViewController>(shared_from_this());
  ZUHttpsRequestManager::manager().requestAddFriendWithInfo(
      Json{{"to_user_id", toUserId}, {"source_channel", "2"}}, [weak, toUserId](const ZUResult&, const std::optional<ZUError>& error) {
        auto self = weak.lock();
        if (!self) return;
        // The card stays on a refusal, so the user can try again.
        if (error) {
          ZUHintTool::tool().showTextHUD(zumatch::refusalText(*error), kHintDelay);
          return;
        }
        // Sent only after the server has accepted the request, with the id turned into text.
        zumatch::sendAddFriendCommand(tavi::stringValue(toUserId));
        ZUHintTool::tool().showTextHUD("勾搭成功", kHintDelay);
        self->removeCurrentCard();
      });
}

void ZUNearbyPeopleViewController::removeCurrentCard() {
  // On a list of more than ten this erases from the copied page only. receviedMatchs_ keeps its
  // length and order, so the later pages don't shift and nobody is skipped.
  auto& users = page();
  const size_t at = static_cast<size_t>(std::max<long>(currentIndex_ - 1, 0));
  if (at >= users.size()) return;
  // The data must shrink before the collection view is told, because it compares its item count
  // with the data source after a deletion.
  users.erase(users.begin() + static_cast<long>(at));
  if (auto collection = cardCollectionView.lock()) collection->deleteItemsAtIndexPaths({NSIndexPath::indexPathForItem(static_cast<long>(at), 0)});
  const long count = static_cast<long>(users.size());
  // Keeps the index on an existing card: removing the third of 3 leaves 2 and moves the index to
  // 2, while removing the first of 3 leaves it at 1, now the next person. An empty page goes back
  // to 1.
  if (currentIndex_ >= count) currentIndex_ = count == 0 ? 1 : count;
  if (users.empty()) setPanelHidden(true);
}

// ---- The interface files

void registerZUNearbyPeopleViewControllerNib() {
  tavi::InterfaceBuilder::registerNib("ZUNeabyPeopleCollectionViewCell", [](const std::shared_ptr<UIResponder>&) {
    // Only a starting size; layoutSubviews() places the views again for the size the layout gives.
    const CGFloat w = 267, h = 400;
    auto card = tavi::makeUI<ZUNeabyPeopleCollectionViewCell>(CGRectMake(0, 0, w, h));
    // Must be the identifier that cellForItemAtIndexPath() asks for.
    card->setReuseIdentifier(ZUNeabyPeopleCollectionViewCell::kIdentifier);
    auto content = card->contentView();
    auto background = tavi::makeUI<UIImageView>(card->bounds());
    background->setBackgroundColor(UIColor::whiteColor());
    background->setAutoresizingMask(UIViewAutoresizingFlexibleWidth | UIViewAutoresizingFlexibleHeight);
    auto portrait = tavi::makeUI<UIImageView>(CGRectMake((w - 100) / 2, 20, 100, 100));
    auto gender = tavi::makeUI<UIImageView>(CGRectMake((w + 100) / 2 - 22, 98, 22, 22));
    auto name = zumatch::label(CGRectMake(10, 130, w - 20, 24), zumatch::pingFang(18), grey(51), 1);
    auto des = zumatch::label(CGRectMake(10, 158, w - 20, 20), zumatch::pingFang(13), grey(135), 1);
    auto stock = zumatch::label(CGRectMake(10, 186, w / 2 - 15, 20), zumatch::pingFang(14), grey(74), 2);
    auto income = zumatch::label(CGRectMake(w / 2 + 5, 186, w / 2 - 15, 20), zumatch::pingFang(14), grey(74), 0);
    auto map = tavi::makeUI<UIImageView>(CGRectMake(0, h - 180, w, 180));
    map->setContentMode(UIViewContentMode::ScaleAspectFill);
    map->setClipsToBounds(true);
    map->setAutoresizingMask(UIViewAutoresizingFlexibleWidth | UIViewAutoresizingFlexibleTopMargin);
    // The background comes first, so that it lies behind the others.
    for (const auto& v : std::vector<std::shared_ptr<UIView>>{background, portrait, gender, name, des, stock, income, map}) content->addSubview(v);
    card->backgroupdImageView = background;
    card->portraitImageView = portrait;
    card->genderImageView = gender;
    card->nameLabel = name;
    card->desLabel = des;
    card->positionLabel = stock;
    card->incomeLabel = income;
    card->mapImageView = map;
    return std::vector<std::shared_ptr<tavi::Object>>{card};
  });
  tavi::InterfaceBuilder::registerNib("ZUNearbyPeopleViewController", [](const std::shared_ptr<UIResponder>& owner) {
    const CGRect screen = UIScreen::mainScreen().bounds();
    const CGFloat w = screen.size.width, h = screen.size.height;
    auto root = tavi::makeUI<UIView>(screen);
    auto background = tavi::makeUI<UIImageView>(root->bounds());
    background->setBackgroundColor(zumatch::rgb(40, 160, 170));
    auto layout = std::make_shared<UICollectionViewCoverFlowLayout>();
    // Leaves 64 points above and 100 below. With h = 667 the strip is 503 high and ends at 567;
    // the panel starts at 577 and ends 20 points above the screen's bottom.
    const CGFloat collectionHeight = h - 64 - 100;
    // At w = 375 a card is 281.25 wide, which leaves room for its neighbours at both sides.
    layout->itemSize = CGSizeMake(w * 0.75, collectionHeight * 0.9);
    auto collection = tavi::makeUI<UICollectionView>(CGRectMake(0, 64, w, collectionHeight), layout);
    collection->setBackgroundColor(UIColor::clearColor());
    collection->setShowsHorizontalScrollIndicator(false);
    auto panel = ZUOperationView::createWithTrack(CGRectMake(0, h - 90, w, 70));
    root->addSubview(background);
    root->addSubview(collection);
    root->addSubview(panel);
    // The outlets are set before setView(), so they are ready when the screen gets its view.
    if (auto screenOwner = std::dynamic_pointer_cast<ZUNearbyPeopleViewController>(owner)) {
      screenOwner->backgroundImageView = background;
      screenOwner->cardCollectionView = collection;
      screenOwner->coverFlowLayout = layout;
      screenOwner->operationPanelView = panel;
      screenOwner->setView(root);
    }
    return std::vector<std::shared_ptr<tavi::Object>>{root};
  });
}
